// meteointerpol: the inputs together. The model date of a step is the date of the first
// input; every other input must stand at the same date. Each input checks its own rows (meteo
// files); whether the inputs agree, and which file lacks a row when they do not, only shows
// when they are compared after every one of them has moved on.
#include "meteo/meteoint.h"

#include "core/diagstream.h"

#include <algorithm>

namespace {

std::string DateText(const torrix::ModelDate& d) {
  return std::to_string(d.day) + "." + std::to_string(d.month) + "." + std::to_string(d.year) +
         " " + std::to_string(d.hour) + " h";
}

// "<name> (<file>, line <n>) at <date>" for each input of the list.
std::string Describe(const std::vector<meteointerpol*>& inputs, bool current) {
  std::string text;
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const meteointerpol& m = *inputs[k];
    text += (k == 0                   ? ""
             : k + 1 == inputs.size() ? " and "
                                      : ", ") +
            m.name + " (" + m.Position() + ", " + DateText(current ? m.currentDate : m.lastDate) +
            ")";
  }
  return text;
}

} // namespace

std::string meteointerpol::Position() const {
  if (method == 2) return regression.fileName;
  if (files.empty()) return "";
  const stationfile& f = files[0];
  return f.fileName + ", line " + std::to_string(f.line);
}

void meteointerpol::CheckInputsTogether(const std::vector<meteointerpol*>& inputs) {
  std::vector<meteointerpol*> all, ranOut, goOn;
  for (meteointerpol* m : inputs)
    if (m) all.push_back(m);
  if (all.empty()) return;
  for (meteointerpol* m : all)
    (m->endOfData && m->dataRanOut ? ranOut : goOn).push_back(m);
  meteointerpol& first = *all.front();
  diagstream* log = first.log;
  const std::string endText = DateText(first.endDate);

  if (!ranOut.empty() && goOn.empty()) {
    // Control files may give an end date beyond their data and let the data end the run.
    if (!first.endReported)
      *log << "WARNING: the data end before the end date " << endText << " of [model_time] in "
           << first.controlFileName << ": the last row of " << Describe(ranOut, false)
           << "; the run ends with that date"
           << "[end-entry]";
    for (meteointerpol* m : all)
      m->endReported = true;
    return;
  }
  if (!ranOut.empty()) {
    *log << "FATAL: the data of " << Describe(ranOut, false) << " end before the end date "
         << endText << " of [model_time] in " << first.controlFileName << ", while "
         << Describe(goOn, true) << " go on: a file cut short, or an end row (0 0 0) too early"
         << "[end-entry]";
    throw 52;
  }

  // Every input goes on, or has reached the end date: all at one date.
  auto index = [](const meteointerpol* m) { return torrix::dateindex(m->currentDate); };
  const meteointerpol* earliest = *std::min_element(
      all.begin(), all.end(),
      [&](const meteointerpol* a, const meteointerpol* b) { return index(a) < index(b); });
  std::vector<meteointerpol*> behind, ahead;
  for (meteointerpol* m : all)
    (index(m) == index(earliest) ? behind : ahead).push_back(m);
  if (ahead.empty()) return;
  *log << "FATAL: the inputs are at different dates: " << Describe(ahead, true)
       << (ahead.size() == 1 ? " has" : " have") << " no row for "
       << DateText(earliest->currentDate) << ", the date of " << Describe(behind, true)
       << ": every file needs one row per date, the same dates in all"
       << "[end-entry]";
  throw 52;
}
