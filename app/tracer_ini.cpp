// tracer_ini_class: the [substance_transport] section read into one definition per tracer, with
// the checks of every item of a tracer's line.
#include "app/tracer_ini.h"

#include "core/diagstream.h"
#include "core/modulekit.h"
#include "core/sectionreader.h"
#include "core/stringtools.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::size_t npos = std::string::npos;
constexpr int kLineError = 56; // an item of a tracer line missing or unreadable

const char* const kSection = "[substance_transport]";

// The conversions of the scanf family on text from pos on: leading white space skipped, false
// when nothing can be read; *end (when given) is the position behind what was read.
bool ScanDouble(const std::string& text, std::size_t pos, double& value,
                std::size_t* end = nullptr) {
  if (pos >= text.size()) return false;
  const char* start = text.c_str() + pos;
  char* stop = nullptr;
  const double read = std::strtod(start, &stop);
  if (stop == start) return false;
  value = read;
  if (end) *end = pos + static_cast<std::size_t>(stop - start);
  return true;
}

bool ScanInt(const std::string& text, std::size_t pos, int& value) {
  if (pos >= text.size()) return false;
  const char* start = text.c_str() + pos;
  char* stop = nullptr;
  errno = 0;
  const long read = std::strtol(start, &stop, 10);
  if (stop == start || errno == ERANGE || read < INT_MIN || read > INT_MAX) return false;
  value = static_cast<int>(read);
  return true;
}

bool ScanWord(const std::string& text, std::size_t pos, std::string& word,
              std::size_t* end = nullptr) {
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (pos < text.size() && blank(text[pos]))
    ++pos;
  if (pos >= text.size()) return false;
  std::size_t stop = pos;
  while (stop < text.size() && !blank(text[stop]))
    ++stop;
  word = text.substr(pos, stop - pos);
  if (end) *end = stop;
  return true;
}

// The first 3 characters of the line's first word, A-Z in lower case, padded with '_'.
std::string TracerName(const std::string& line) {
  std::string word;
  ScanWord(line, 0, word);
  std::string name = word.substr(0, 3);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  name.resize(3, '_');
  return name;
}

} // namespace

tracer_ini_class::tracer_ini_class(int* status, const torrix::ModuleContext& context,
                                   int* tracerCountOut, tracerdefinition** definitionsOut)
    : modelobject(context) {
  int result = 0;
  torrix::GuardConstruction(&result, *this, [&] {
    name = "tracer_ini";
    ReadSection();
  });
  if (result == 0) {
    if (tracerCountOut) *tracerCountOut = tracerCount;
    if (definitionsOut) *definitionsOut = tracers.data();
  } else {
    tracers.clear();
    tracerCount = 0;
  }
  if (status) *status = result;
}

void tracer_ini_class::Fatal(const std::string& message, int code) {
  *log << "FATAL: " << message << "[end-entry]";
  throw code;
}

void tracer_ini_class::ReadSection() {
  torrix::ControlSection file(log, controlFileName, name, controlFile);
  file.FindSection(kSection, true);

  std::string line;
  int declared = 0;
  const std::string countKey = std::string(" number of tracers in ") + kSection;
  ReadParameter(controlFile, "%i", &declared, countKey.c_str(), line);
  if (declared > kMaxTracers)
    Fatal("not more than 9 tracer species are allowed at one time (they need a very lot of "
          "memory!)",
          58);
  const int count = std::max(declared, 0);

  std::vector<tracerdefinition> records(static_cast<std::size_t>(count) + 1);
  for (int i = 1; i <= count; ++i) {
    *log << "reading parameters for tracer " << i << " ..."
         << "[end-entry]";
    // A missing line reads as an empty one, which fails at its first item.
    torrix::ReadLine(controlFile, line);
    tracerdefinition& tracer = records[static_cast<std::size_t>(i)];
    tracer.name = TracerName(line);
    for (int j = 1; j < i; ++j) {
      const std::string& earlier = records[static_cast<std::size_t>(j)].name;
      if (earlier != tracer.name) continue;
      Fatal("\n----------- ERROR in substance_transport ---------\n\nsubstance #" +
                std::to_string(i) + " and substance #" + std::to_string(j) +
                " have the same\nfirst 3 chars (lowercase) in its name (" + tracer.name + " <-> " +
                earlier + ")\n\n--------------------------------------------------\n",
            59);
    }
    ReadTracer(i, declared, line, tracer);
    *log << "done."
         << "[end-entry]";
  }

  file.Close();
  tracers = std::move(records);
  tracerCount = count;
}

void tracer_ini_class::ReadTracer(int i, int n, const std::string& line, tracerdefinition& tracer) {
  const std::string number = std::to_string(i);
  auto fail = [&](const std::string& message) { Fatal(message, kLineError); };

  // One of two key words: 1 for the word, 0 for the word with "non_" in front.
  auto flag = [&](const std::string& word, const char* ending) {
    if (line.find(word) == npos)
      fail("error reading parameters for tracer " + number + ":\n need a key word \"" + word +
           "\" or \"non_" + word + "\"\n(may be, the number of tracers (" + std::to_string(n) +
           ") is wrong?" + ending);
    return line.find("non_" + word) == npos ? 1 : 0;
  };
  // The position behind the first '=' after the key word.
  auto valueStart = [&](const std::string& key, const std::string& keyMissing) {
    const std::size_t at = line.find(key);
    if (at == npos) fail(keyMissing);
    const std::size_t equals = line.find('=', at);
    if (equals == npos)
      fail("error reading " + key + " for tracer " + number + ": no \"" + key + " =\" found!");
    return equals + 1;
  };
  auto needKeyWord = [&](const std::string& key) {
    return "error reading parameters for tracer " + number + ":\nneed a key word \"" + key +
           " = xxxx\"";
  };
  // An item after its text "<key> =".
  auto textStart = [&](const std::string& key) {
    const std::size_t at = line.find(key + " =");
    if (at == npos)
      fail("error reading " + key + " for tracer " + number + ":\nneed a key word \"" + key +
           " = xxxx\"");
    return at + key.size() + 2;
  };
  auto unreadable = [&](const std::string& key) {
    fail("error reading " + key + " for tracer " + number + "!");
  };
  // "inf", "nan" and numbers beyond a double are read as such; no value here may be one.
  auto finite = [&](const std::string& key, double value) {
    if (!std::isfinite(value))
      fail("error reading " + key + " for tracer " + number + ": " + std::to_string(value) +
           " is not a finite number");
  };

  tracer.radioactive = flag("radioactive", "\n");
  if (tracer.radioactive == 1) {
    const std::size_t at = valueStart("half_time", "error in tracer_info_table tracer " + number +
                                                       ": need a \"half_time = xxxx d\" sequence!");
    double days = 0.0;
    std::size_t end = 0;
    std::string unit;
    if (!ScanDouble(line, at, days, &end) || !ScanWord(line, end, unit))
      fail("error reading half_time for tracer " + number);
    if (unit != "d")
      fail("error reading half_time for tracer " + number + ": no \"d\" for measure found!");
    // Also a half time that is no number: the decay divides by it.
    if (!(days > 0.0))
      fail("error in half_time for tracer " + number + ": must be greater than 0!");
    finite("half_time", days);
    tracer.half_time = days;
  } else {
    tracer.half_time = -9999.0;
  }

  tracer.evaporating = flag("evaporating", "");

  if (!ScanDouble(line, valueStart("min_conc", needKeyWord("min_conc")), tracer.min_conc))
    fail("error reading min_conc for tracer " + number);
  finite("min_conc", tracer.min_conc);

  // Without a number, or without a word behind it, the unit is kg/kg.
  std::string unit = "kg/kg";
  std::size_t end = 0;
  if (ScanDouble(line, valueStart("max_conc", needKeyWord("max_conc")), tracer.max_conc, &end)) {
    std::string word;
    if (ScanWord(line, end, word)) unit = word;
    finite("max_conc", tracer.max_conc);
  }
  if (unit != "mg/l" && unit != "g/l" && unit != "kg/kg" && unit != "Kg/Kg")
    fail("error reading max_conc for tracer " + number +
         ":\nwrong measure (only mg/l, g/l or kg/kg resp. no measure are allowed!)\nread here: " +
         unit);

  if (!ScanDouble(line, valueStart("soilini", needKeyWord("soilini")), tracer.soilini))
    unreadable("soilini");
  if (!ScanDouble(line, valueStart("gwini", needKeyWord("gwini")), tracer.gwini))
    unreadable("gwini");
  finite("soilini", tracer.soilini);
  finite("gwini", tracer.gwini);
  // The soil and the groundwater start with these concentrations: below 0 a mass of the
  // substance would be missing from the start, and would leave with the water as more water.
  for (const auto& [key, value] : {std::pair<const char*, double>{"min_conc", tracer.min_conc},
                                   {"soilini", tracer.soilini},
                                   {"gwini", tracer.gwini}})
    if (value < 0.0)
      fail("error in " + std::string(key) + " for tracer " + number + ": " +
           torrix::FormatText("%.10g", value) + " is refused; a concentration is 0 or more");

  if (!ScanInt(line, textStart("statcode"), tracer.statcode)) unreadable("statcode");
  if (!ScanInt(line, textStart("gridcode"), tracer.gridcode)) unreadable("gridcode");
  if (!ScanWord(line, textStart("path"), tracer.path)) unreadable("path");
  if (!ScanWord(line, textStart("statext"), tracer.statext)) unreadable("statext");
  if (!ScanWord(line, textStart("gridext"), tracer.gridext)) unreadable("gridext");
}

void tracer_ini_class::DeleteModule() {
  std::vector<tracerdefinition>().swap(tracers);
  tracerCount = 0;
  modelobject::DeleteModule();
}
