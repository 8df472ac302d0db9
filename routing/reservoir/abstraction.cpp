// The abstraction element (routing/reservoir/abstraction.h).
#include "routing/reservoir/abstraction.h"

#include "core/constants.h"
#include "core/diagstream.h"
#include "core/gridfileio.h"
#include "core/outputbuffer.h"
#include "core/recordtable.h"
#include "core/signals.h"
#include "core/stringtools.h"
#include "core/tracerdefinition.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

// Turns an abstraction's description into a mode with its limits, file names and links, then
// yields the water taken in each routing step. Init comes first, because ReadModus needs the area,
// time step, tracer count and directories; ReadRules follows ReadModus, because it needs the mode
// and code. ComputeAbstraction adds each result to the caller's running total, so elements called
// one after another share the same river flow. Modes with a table collect rows through
// StoreOutputRow, and FlushBuffers appends them behind the header that OpenTable wrote.
constexpr int kMalformedCode = 17;
constexpr int kMissingRulesCode = 34;
constexpr int kOpenCode = 37;
constexpr int kStartDateCode = 38;
constexpr int kModeCode = 44;
constexpr int kAppendCode = 65;
constexpr int kValueCode = 201; // a value of a record that no file can hold (core/recordtable.h)
// Values at or below this are missing (the files write -9999).
constexpr double kMissingBelow = -9998.0;
constexpr long kInputBufferBytes = 1000000;

struct ModeWord {
  const char* word;
  int mode;
};
// ReadModus compares whole words, so "intern" does not catch "intern_with_rule" and the order is
// free. The numbers are tested again in ComputeAbstraction, Internal() and WritesTable(); a new
// mode has to be entered there too.
constexpr ModeWord kModes[] = {{"intern", 3},           {"extern", 4},
                               {"from_file", 5},        {"intern_with_rule", 6},
                               {"extern_with_rule", 7}, {"intern_with_rule_from_reservoir", 8}};

// The last word of a description may touch its closing bracket: "intern)" becomes "intern". A word
// that begins with ")" becomes empty, which ReadModus reports as a missing name or an unknown
// mode.
std::string CutAtBracket(std::string word) {
  const std::size_t at = word.find(')');
  if (at != std::string::npos) word.erase(at);
  return word;
}

// Reads the description behind the element's code.
struct DescriptionText {
  std::string text;
  // The members only move pos forward, so ReadModus has to ask for values in the order in which
  // the description gives them.
  std::size_t pos = 0;

  // Behind the next occurrence of token; false when there is none.
  bool Skip(const std::string& token) {
    const std::size_t at = text.find(token, pos);
    if (at == std::string::npos) return false;
    pos = at + token.size();
    return true;
  }
  std::string Word() {
    const std::size_t begin = text.find_first_not_of(" \t\r\n", pos);
    if (begin == std::string::npos) {
      pos = text.size();
      return {};
    }
    // A word that ends the text has no blank behind it; the min then sets pos to the end instead
    // of npos, which keeps the next search or Number() within the text.
    pos = std::min(text.find_first_of(" \t\r\n", begin), text.size());
    return text.substr(begin, pos - begin);
  }
  bool Number(double& value) {
    const char* begin = text.c_str() + pos;
    char* end = nullptr;
    value = std::strtod(begin, &end);
    // Nothing was converted, so pos stays where it was. A number stops at its first foreign
    // character: "0.5)" gives 0.5 and leaves ")" for the next Word().
    if (end == begin) return false;
    pos += static_cast<std::size_t>(end - begin);
    return true;
  }
};

} // namespace

// Defined here and not in the header, because the unique_ptr to recordtable needs the complete
// type, which the header only declares.
AL_class::AL_class() = default;
AL_class::~AL_class() = default;

// Throws with or without a log, and callers rely on it not returning. ReadModus sets code and
// place before its first check so that the message can name them.
void AL_class::Fail(const std::string& what, int errorCode) const {
  if (log)
    *log << "FATAL: " << what << " (abstraction AL " << code << " of routing subbasin " << ownCode
         << ", " << place << ")[end-entry]";
  throw errorCode;
}

std::string AL_class::ExpandFileName(const std::string& directory, const std::string& name) {
  std::string expanded = name;
  torrix::ExpandFileName(directory, expanded);
  return expanded;
}

void AL_class::Init(diagstream* stream, const std::vector<tracerdefinition>* tracerList,
                    int tracerCount, int subbasinCode, const std::string& inputDir,
                    const std::string& outputDir, double area, double divisor, double step) {
  log = stream;
  tracers = tracerList;
  ntracer = tracerCount;
  ownCode = subbasinCode;
  inputDirectory = inputDir;
  outputDirectory = outputDir;
  areaValue = area;
  areaDivisor = divisor;
  dt = step;
  // One entry more than there are tracers, so that values[0] exists even without tracers; SP_class
  // skips an element whose values are empty.
  values.assign(static_cast<std::size_t>(ntracer + 1), 0.0);
}

void AL_class::ReadModus(int elementCode, std::istream& description, const std::string& where,
                         long y, long m, long d, long h) {
  code = elementCode;
  place = where;
  DescriptionText c{std::string(std::istreambuf_iterator<char>(description), {})};
  if (!c.Skip("=")) Fail("\"=\" and the mode of the abstraction are missing", kMalformedCode);
  const std::string word = CutAtBracket(c.Word());
  mode = 0;
  for (const ModeWord& m8 : kModes)
    if (word == m8.word) mode = m8.mode;
  if (mode == 0)
    Fail("the modus \"" + word + "\" is not supported for abstraction " + std::to_string(code),
         kModeCode);

  if (mode == 4 || mode == 7) outputFile = CutAtBracket(c.Word());
  // Each "=" is an anchor: "input_file = q.txt column = 2 output = o.txt" gives q.txt, 2 and
  // o.txt. The words before the second and third "=" are passed over unchecked.
  if (mode == 5) {
    if (!c.Skip("input_file") || !c.Skip("=")) Fail("\"input_file =\" is missing", kMalformedCode);
    inputFile = CutAtBracket(c.Word());
    double column = 0.0;
    if (!c.Skip("=") || !c.Number(column))
      Fail("the input column (\"= <column>\" behind the input file) is missing", kMalformedCode);
    // 1.5 fails because its floor is 1; a NaN fails too, as it is unequal to itself.
    if (column < 0.0 || column != std::floor(column))
      Fail(torrix::FormatText("the input column is %g; the value columns behind the date are "
                              "counted from 0",
                              column),
           kMalformedCode);
    inputColumn = static_cast<int>(column);
    if (!c.Skip("=")) Fail("\"= <table file>\" behind the input column is missing", kMalformedCode);
    outputFile = CutAtBracket(c.Word());
  }
  if ((WritesTable() && outputFile.empty()) || (mode == 5 && inputFile.empty()))
    Fail("a file name is missing", kMalformedCode);

  Qmin = fraction = Qmax = 0.0;
  if (mode == 3 || mode == 4) {
    if (!c.Number(Qmin) || !c.Number(fraction) || !c.Number(Qmax))
      Fail("three numbers, Qmin, fraction and Qmax, are missing behind the mode", kMalformedCode);
    // A share above 1 takes more than the flow above Qmin, a negative one puts water in; a
    // negative Qmin or Qmax turns the limits around.
    if (!(fraction >= 0.0 && fraction <= 1.0))
      Fail(torrix::FormatText("the share of the flow above Qmin is %g; it lies within 0 to 1",
                              fraction),
           kMalformedCode);
    if (Qmin < 0.0 || Qmax < 0.0)
      Fail(torrix::FormatText("Qmin %g and Qmax %g: the flow left in the river and the largest "
                              "abstraction are 0 or more",
                              Qmin, Qmax),
           kMalformedCode);
    if (Qmax == 0.0 || fraction == 0.0)
      *log << "WARNING: abstraction AL " << code << " of routing subbasin " << ownCode << ", "
           << place << ": " << (fraction == 0.0 ? "a share of 0" : "a Qmax of 0")
           << " takes nothing[end-entry]";
    // Without a unit word the limits stay in mm per step. The search is for a part of the word, so
    // "[m3/s]" counts as well.
    const std::string unit = CutAtBracket(c.Word());
    if (unit.find("m^3/s") != std::string::npos || unit.find("m3/s") != std::string::npos ||
        unit.find("m3s") != std::string::npos) {
      // Converted once, with the area and step given to Init, so that ComputeAbstraction can
      // compare the limits directly with flows in mm. For example, 2 m3/s over 72 km2 in 60 min
      // are 7200 m3, or 0.1 mm. The fraction has no unit and stays as read.
      Qmin = torrix::CubicMetresPerSecondToMm(Qmin, Area(), dt);
      Qmax = torrix::CubicMetresPerSecondToMm(Qmax, Area(), dt);
    }
  }
  // Files are opened after the whole description has passed its checks. The table comes last
  // because opening it empties an existing file, which should not happen when the start date is
  // missing from the input.
  if (mode == 5) OpenInput(y, m, d, h);
  if (WritesTable()) OpenTable();
}

void AL_class::OpenInput(long y, long m, long d, long h) {
  input = std::make_unique<recordtable>();
  input->Open(inputFile, 0, kInputBufferBytes, log);
  if (input->State() == recordtable::kNoFile)
    Fail("error opening " + inputFile + " for abstraction " + std::to_string(code), kOpenCode);
  // The loop moves on before it looks, so the index starts one before record 0.
  input->SetIndex(-1);
  while (true) {
    input->Next();
    if (input->State() == recordtable::kPastEnd || input->State() == recordtable::kReadError)
      Fail(torrix::FormatText("starting date %ld.%ld.%ld, %ld. h in ", d, m, y, h) + inputFile +
               " not found.",
           kStartDateCode);
    int ry = 0, rm = 0, rd = 0, rh = 0;
    input->GetDate(ry, rm, rd, rh);
    // 85 becomes 1985 and 100 becomes 2000, while 2003 stays.
    if (ry <= 999) ry += 1900;
    // The hour has to match as well; no nearest record is taken. The table is left on the matching
    // record, which the first step reads before it moves on.
    if (ry == y && rm == m && rd == d && rh == h) return;
  }
}

void AL_class::OpenTable() {
  outputFile = ExpandFileName(outputDirectory, outputFile);
  std::string header = "YY\tMM\tDD\tHH\tm^3/s";
  for (int t = 1; t <= ntracer && tracers && t < static_cast<int>(tracers->size()); ++t)
    header += "\t" + (*tracers)[static_cast<std::size_t>(t)].name;
  {
    torrix::SigintHold hold;
    std::FILE* out = std::fopen(outputFile.c_str(), "w");
    if (!out)
      Fail("error opening " + outputFile + " for abstraction " + std::to_string(code), kOpenCode);
    std::fprintf(out, "%s\nabstraction_%d\n%s\n", header.c_str(), code, header.c_str());
    std::fclose(out);
  }
  // Row 0 stays unused, so stored is both the number of rows held and the index of the last one. A
  // row has 4 date values, the abstraction and ntracer values: 7 for two tracers.
  rows.assign(static_cast<std::size_t>(torrix::TableBufferRows(ntracer + 1)) + 1,
              std::vector<double>(static_cast<std::size_t>(ntracer + 5), 0.0));
  stored = 0;
}

void AL_class::StoreOutputRow(long y, long m, long d, long h, const double* rowValues) {
  if (!WritesTable()) return;
  // With 5 rows allocated, 1 to 4 can be filled; the next call finds 4 + 1 >= 5, writes them out
  // and starts again at row 1.
  if (stored + 1 >= rows.size()) FlushBuffers(1);
  std::vector<double>& row = rows[++stored];
  row[0] = static_cast<double>(y);
  row[1] = static_cast<double>(m);
  row[2] = static_cast<double>(d);
  row[3] = static_cast<double>(h);
  for (int t = 0; t <= ntracer; ++t)
    row[static_cast<std::size_t>(t + 4)] = rowValues[t];
}

void AL_class::FlushBuffers(int force) {
  // A force below 1 writes nothing, however full the buffer is.
  if (force < 1 || !WritesTable() || stored == 0) return;
  torrix::SigintHold hold;
  std::FILE* out = std::fopen(outputFile.c_str(), "a+");
  if (!out) {
    if (log) *log << "FATAL: error opening reservoir file " << outputFile << "[end-entry]";
    throw kAppendCode;
  }
  for (std::size_t r = 1; r <= stored; ++r) {
    const std::vector<double>& row = rows[r];
    std::fprintf(out, "%2.0lf\t%2.0lf\t%2.0lf\t%2.0lf", row[0], row[1], row[2], row[3]);
    for (std::size_t v = 4; v < row.size(); ++v)
      std::fprintf(out, "\t%lg", row[v]);
    std::fputc('\n', out);
  }
  std::fclose(out);
  if (log) torrix::AnnounceTableWrite(*log, outputFile, static_cast<long>(stored), ntracer + 1);
  // Reached after the rows are written; when the file cannot be opened, the exception leaves them
  // in the buffer.
  stored = 0;
}

void AL_class::ReadRules(FILE* controlFile, const std::string& controlFileName) {
  if (mode < 6 || mode > 8) return;
  // ReadRuleSection takes the log by reference, so a null pointer cannot be passed on.
  if (!log) throw kMissingRulesCode;
  rules = torrix::ReadRuleSection(
      controlFile, controlFileName, "[abstraction_rule_abstraction_" + std::to_string(code) + "]",
      "abstraction AL " + std::to_string(code) + " of routing subbasin " + std::to_string(ownCode),
      *log);
}

void AL_class::SetInflowLink(int zone, int slot, double catchment, double factor, double area) {
  linkedZone = zone;
  linkedSlot = slot;
  linkedCatchmentArea = catchment;
  linkedAreaFactor = factor;
  linkedArea = area;
}

// Works in mm per step over the outlet's area. available stays unchanged, and taken grows by the
// returned amount, which leaves less for the next element.
double AL_class::ComputeAbstraction(const double* flowTable, double& taken, double& available,
                                    long y, long m, long d, long h) {
  year = y;
  month = m;
  day = d;
  hour = h;
  const double rest = available - taken;
  double a = 0.0;
  switch (mode) {
  case 3:
  case 4: {
    // The share is taken of the whole flow, not of the rest, so it does not depend on earlier
    // elements. With available 10, taken 0, Qmin 2, fraction 0.5 and Qmax 3, a0 is 4 and Qmax cuts
    // it to 3.
    double a0 = rest >= Qmin ? (available - Qmin) * fraction : 0.0;
    // Keeps Qmin in the river after all elements so far. In the same example with taken 6, the
    // rest is 4, so a0 falls from 4 to 2. A rest below Qmin makes a0 negative, and the max below
    // turns that into 0.
    if (rest - a0 < Qmin) a0 = rest - Qmin;
    a = std::min(Qmax, std::max(0.0, a0));
    break;
  }
  case 5: {
    const double v = input->GetValue(inputColumn);
    // A missing record (-9999) takes nothing, told at the first; any other negative value
    // would put water in.
    if (v <= kMissingBelow && !missingTold && m > 0 && log) {
      missingTold = true;
      *log << "WARNING: "
           << torrix::FormatText("the abstraction of %ld.%ld.%ld, %ld. h in %s (column %d) is "
                                 "missing (%g): the step takes nothing, as every step whose "
                                 "value is missing (told once)",
                                 d, m, y, h, inputFile.c_str(), inputColumn, v)
           << " (abstraction AL " << code << " of routing subbasin " << ownCode << ", " << place
           << ")[end-entry]";
    }
    if (v < 0.0 && v > kMissingBelow)
      Fail(
          torrix::FormatText("the abstraction of %ld.%ld.%ld, %ld. h in %s (column %d) is %g m3/s; "
                             "an abstraction takes water and is never negative",
                             d, m, y, h, inputFile.c_str(), inputColumn, v),
          kValueCode);
    // A missing value becomes a negative amount here and is raised to 0 at the end.
    a = std::min(rest, torrix::CubicMetresPerSecondToMm(v, Area(), dt));
    // Undated passes have month 0 and read the start record again and again; moving on there would
    // shift the series against the dates.
    if (m > 0) input->Next();
    break;
  }
  case 6:
  case 7:
    // The rules see the full river flow, while the result is held to what earlier elements left.
    a = std::min(rest, RuleAbstraction(flowTable, y, m, d, h,
                                       torrix::MmToCubicMetresPerSecond(available, Area(), dt)));
    break;
  // Mode 8 ends here with 0, because its water leaves through the reservoir's balance and must not
  // be taken twice.
  default:
    break;
  }
  // An abstraction takes water; a negative value (a missing record, a river already below
  // what earlier elements took) would put water in.
  a = std::max(0.0, a);
  taken += a;
  return a;
}

double AL_class::RuleAbstraction(const double* flowTable, long y, long m, long d, long h,
                                 double q) {
  year = y;
  month = m;
  day = d;
  hour = h;
  // The flow of the receiving tributary in m3/s; -1 stands for no link or no table, since 0 would
  // be a real flow.
  const double receiving =
      linkedSlot >= 1 && flowTable
          ? torrix::MmToCubicMetresPerSecond(flowTable[linkedSlot], linkedArea, dt)
          : -1.0;
  return torrix::CubicMetresPerSecondToMm(torrix::RiverRuleAbstraction(rules, m, d, q, receiving),
                                          Area(), dt);
}

// Returns m3/s, unlike RuleAbstraction, which returns mm per step.
double AL_class::EvaluateRules(double** subIntervalFlows, long y, long m, long d, long h,
                               double volume) {
  year = y;
  month = m;
  day = d;
  hour = h;
  // The receiving flow is that of the first sub-interval; -1 again means that there is none.
  const double receiving =
      linkedSlot >= 1 && subIntervalFlows
          ? torrix::MmToCubicMetresPerSecond(subIntervalFlows[1][linkedSlot], linkedArea, dt)
          : -1.0;
  return torrix::VolumeRuleAbstraction(rules, y, m, d, h, volume, receiving);
}
