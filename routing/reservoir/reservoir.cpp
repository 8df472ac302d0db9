// SP_class: the reservoir's parameters from its routing description, its rules, the balance of
// a step with its release and abstractions, and its output table.
#include "routing/reservoir/reservoir.h"

#include "core/diagstream.h"
#include "core/gridfileio.h"
#include "core/modulekit.h"
#include "core/outputbuffer.h"
#include "core/signals.h"
#include "core/stringtools.h"
#include "core/tracerdefinition.h"
#include "routing/reservoir/abstraction.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

namespace {

// Holds a reservoir's volume in state[0] and its tracer concentrations behind it, and carries them
// from step to step. Init sizes these arrays and sets the log, so it precedes ReadParameters,
// which fills them from the description and sets up the row buffer. Balance withdraws water, asks
// the rules for the release and leaves the step's sums in terms. StoreOutputRow copies state and
// terms into the buffer, which FlushBuffers appends to the table; OpenOutputTable has to run
// before that, since it empties the file.
constexpr int kInitialConcentrations = 9; // "C0 =" always holds nine, whatever the tracers

// The next number of text from pos on (white space skipped); false when there is none.
bool NextNumber(const std::string& text, std::size_t& pos, double& value) {
  // The cast matters because isspace is undefined for negative char values, which letters beyond
  // ASCII can have.
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
    ++pos;
  if (pos >= text.size()) return false;
  const char* begin = text.c_str() + pos;
  char* end = nullptr;
  value = std::strtod(begin, &end);
  // strtod also accepts "nan" and "inf", and turns 1e999 into infinity; isfinite refuses all of
  // these. On failure value may already be overwritten.
  if (end == begin || !std::isfinite(value)) return false;
  pos += static_cast<std::size_t>(end - begin);
  return true;
}

} // namespace

SP_class::~SP_class() {
  // Writes the rows still held. FlushBuffers can throw, and an exception that leaves a destructor
  // ends the program, hence the wrapper.
  torrix::ReleaseInDestructor([this] { FlushBuffers(1); });
}

void SP_class::ExpandFileName(const std::string& directory, std::string& name) {
  torrix::ExpandFileName(directory, name);
}

void SP_class::Init(diagstream& stream, int count, const tracerdefinition* tracers,
                    int subbasinCode, const std::string& directory) {
  log = &stream;
  tracerCount = count;
  ownCode = subbasinCode;
  outputDirectory = directory;
  // Index 0 has no name, because entry 0 of state is the volume; tracers count from 1.
  tracerNames.assign(static_cast<std::size_t>(count + 1), std::string());
  for (int t = 1; t <= count && tracers; ++t)
    tracerNames[static_cast<std::size_t>(t)] = tracers[t].name;
  // A factor of 1 leaves the concentration as it is in Balance.
  decay.assign(static_cast<std::size_t>(count + 1), 1.0);
  state.assign(static_cast<std::size_t>(count + 1), 0.0);
}

// Needs the log from Init and ends in a throw; ReadParameters relies on this and goes on without
// checking again.
void SP_class::DescriptionFault(const std::string& what) const {
  *log << "FATAL: for reservoir " << code << ": " << what << " (SP " << code
       << " of routing subbasin " << ownCode << ", " << place << ")"
       << "[end-entry]";
  throw torrix::kReservoirDescriptionCode;
}

void SP_class::ReadParameters(int reservoirCode, const std::string& text, std::size_t position,
                              const std::string& where) {
  code = reservoirCode;
  place = where;
  // The value of key: behind the first '=' after its next occurrence behind the code.
  auto valueStart = [&](const char* key, bool required) -> std::size_t {
    const std::string shown = std::string("no \"") + key + " =\" found!";
    // Searching the whole text first tells a key that is absent from one that stands only before
    // the code. The first is a fault only when the key is required, the second for an optional key
    // too.
    if (text.find(key) == std::string::npos) {
      if (required) DescriptionFault(shown);
      return std::string::npos;
    }
    const std::size_t at = text.find(key, position);
    if (at == std::string::npos)
      DescriptionFault(shown + " The keys follow the reservoir's code in the order file, V0, "
                               "C0, dTmin");
    const std::size_t eq = text.find('=', at);
    if (eq == std::string::npos) DescriptionFault(shown);
    return eq + 1;
  };

  std::size_t pos = valueStart("file", true);
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
    ++pos;
  // A name that ends the text has no blank behind it, so the end is cut to the text's size. With
  // nothing behind "=", the name comes out empty and is refused below.
  const std::size_t end = std::min(text.find_first_of(" \t\r\n", pos), text.size());
  fileName = text.substr(pos, end - pos);
  if (fileName.empty()) DescriptionFault("\"file =\" names no file");
  ExpandFileName(outputDirectory, fileName);

  pos = valueStart("V0", true);
  double volume = 0.0;
  if (!NextNumber(text, pos, volume))
    DescriptionFault("\"V0 =\" is not followed by a number (the initial volume [m3])");
  if (volume < 0.0)
    DescriptionFault(torrix::FormatText("the initial volume V0 is %g m3; a volume is never "
                                        "negative",
                                        volume));

  pos = valueStart("C0", true);
  // All nine values are read and checked, also those of tracers the model does not use.
  double c0[kInitialConcentrations] = {};
  for (int t = 0; t < kInitialConcentrations; ++t)
    if (!NextNumber(text, pos, c0[t]))
      DescriptionFault(torrix::FormatText("\"C0 =\" holds %d number(s); the initial "
                                          "concentrations of the nine tracers are needed",
                                          t));
  for (int t = 0; t < kInitialConcentrations; ++t)
    if (c0[t] < 0.0)
      DescriptionFault(torrix::FormatText("the initial concentration of tracer %d in \"C0 =\" is "
                                          "%g; a concentration is never negative",
                                          t + 1, c0[t]));
  state[0] = volume;
  // With two tracers, only the first two of the nine values are kept; a tenth tracer would stay at
  // the 0 set by Init.
  for (int t = 1; t <= tracerCount && t <= kInitialConcentrations; ++t)
    state[static_cast<std::size_t>(t)] = c0[t - 1];

  // Holds when the description has no "dTmin".
  dTmin = 60.0;
  pos = valueStart("dTmin", false);
  if (pos != std::string::npos &&
      (!NextNumber(text, pos, dTmin) || !(dTmin > 0.0) || !std::isfinite(dTmin)))
    DescriptionFault("\"dTmin =\" is not followed by a positive number (the sub-step of the "
                     "rules [s])");
  // Sub-steps below a second would only multiply the work of every step (a day at 1e-6 s
  // would never end).
  if (dTmin < 1.0)
    DescriptionFault(torrix::FormatText("\"dTmin =\" is %g s; the sub-step of the rules lasts 1 s "
                                        "or more",
                                        dTmin));

  capacity = torrix::TableBufferRows(RowValues() + 1);
  // One flat array in which row r begins at r * RowWidth(). Row 0 stays unused, so rows 1 to
  // capacity need capacity + 1 places.
  rows.assign(static_cast<std::size_t>(capacity + 1) * RowWidth(), 0.0);
  stored = 0;
}

void SP_class::ReadRules(FILE* controlFile, const std::string& controlFileName) {
  const std::string header = "[abstraction_rule_reservoir_" + std::to_string(code) + "]";
  rules = torrix::ReadRuleSection(controlFile, controlFileName, header,
                                  "reservoir " + std::to_string(code), *log);
}

double SP_class::EvaluateRules(double** subIntervalFlows, double inflow, double dt,
                               std::span<AL_class* const> abstractions, long year, long month,
                               long day, long hour) {
  date[0] = year;
  date[1] = month;
  date[2] = day;
  date[3] = hour;
  // Declared here so that a pointer to it, should RuleLevels return one, stays valid during the
  // whole evaluation.
  torrix::LakeLevels levels;
  return torrix::EvaluateReservoirRules(rules, Volume(), inflow, dt, dTmin, abstractions,
                                        subIntervalFlows, year, month, day, hour,
                                        RuleLevels(levels))
      .release;
}

// A plain reservoir has no level table, and the null pointer tells the rule evaluation so.
const torrix::LakeLevels* SP_class::RuleLevels(torrix::LakeLevels&) const {
  return nullptr;
}

double SP_class::LevelFromVolume(double) const {
  return 0.0;
}

void SP_class::TakeCellInputs(double) {}

void SP_class::CloseBalance(double, double, double, bool) {}

double SP_class::WeightedMean(double a, double b, double wa, double wb) {
  // Weights count by their size, whatever their sign. Concentration 2 in 300 m3 and 10 in 100 m3
  // give (600 + 1000) / 400 = 4; two empty volumes give 0 instead of a division by zero.
  const double w = std::fabs(wa) + std::fabs(wb);
  return w == 0.0 ? 0.0 : (std::fabs(wa) * a + std::fabs(wb) * b) / w;
}

// The order of the withdrawals is their priority: irrigation, the given abstraction, the mode 8
// abstractions, then the release. dt is in minutes, inflow in m3/s, irrigation and abstraction in
// m3.
void SP_class::Balance(double dt, double irrigation, double abstraction, double** subIntervalFlows,
                       const double* inflowConcentrations, double inflow,
                       std::span<AL_class* const> abstractions, long year, long month, long day,
                       long hour) {
  using namespace torrix;
  const double dts = 60.0 * dt;
  // An undated pass still works out Qout, but adds no inflow, removes no release and leaves the
  // concentrations alone.
  const bool dated = year > 0;
  // A reference, so what TakeVolumeAbstractions takes from state[0] shows in V at once.
  double& V = state[0];
  terms = {};
  terms[kQin].m3 = dts * inflow;
  terms[kQin].m3s = inflow;
  TakeCellInputs(dts);

  // Irrigation first, then the abstractions, each as far as the volume holds it.
  terms[kIrrig].m3 = std::clamp(irrigation, 0.0, std::max(V, 0.0));
  // Subtracted before the next clamp, so that the abstraction sees what is left: of 100 m3, an
  // irrigation of 70 leaves 30 for an abstraction of 50.
  V -= terms[kIrrig].m3;
  double abstracted = std::clamp(abstraction, 0.0, std::max(V, 0.0));
  V -= abstracted;

  date[0] = year;
  date[1] = month;
  date[2] = day;
  date[3] = hour;
  if (dated)
    for (int t = 1; t <= tracerCount; ++t) {
      double& c = state[static_cast<std::size_t>(t)];
      c *= decay[static_cast<std::size_t>(t)];
      // V does not hold the step's inflow yet; mixing after it is added would count that water
      // twice. Without inflow concentrations the inflow dilutes as clean water with 0.
      c = WeightedMean(c, inflowConcentrations ? inflowConcentrations[t] : 0.0, V, terms[kQin].m3);
    }

  // Has to come before TakeVolumeAbstractions, which pays the mode 8 amounts that this evaluation
  // leaves in values[0]. The inflow is passed separately because V does not contain it yet.
  Qout = EvaluateRules(subIntervalFlows, inflow, dt, abstractions, year, month, day, hour);

  if (dated) {
    // Added before the withdrawals below, so that they can draw on the step's inflow too.
    V += dts * inflow;
    abstracted += TakeVolumeAbstractions(dt, abstractions);
  }
  // The release leaves from the water held, never more, never below 0.
  Qout = std::clamp(Qout, 0.0, std::max(V, 0.0) / dts);
  if (dated) V -= dts * Qout;
  // Emptying the reservoir divides by dts and multiplies again, and rounding could leave a tiny
  // negative volume.
  V = std::max(V, 0.0);
  CloseBalance(V, abstracted, dts, dated);

  terms[kAbstr].m3 = abstracted;
  terms[kQout].m3s = Qout;
  terms[kQout].m3 = dts * Qout;
  for (int k = 0; k < kReservoirTerms; ++k) {
    BalanceTerm& x = terms[static_cast<std::size_t>(k)];
    // 500 m3 on 10000 m2 are 50 mm; without an area the depth is 0.
    x.mm = area > 0.0 ? x.m3 / area * 1000.0 : 0.0;
    // The inflow and release keep the rates set above; the other rates follow from the volumes,
    // 7200 m3 in an hour being 2 m3/s.
    if (k != kQin && k != kQout) x.m3s = x.m3 / dts;
  }
}

double SP_class::TakeVolumeAbstractions(double dt, std::span<AL_class* const> abstractions) {
  // The rule evaluation simulates its own volume; what the balance holds may be less, and the
  // receiving inflows get only what was paid.
  const double dts = 60.0 * dt;
  double taken = 0.0;
  for (AL_class* al : abstractions) {
    if (!al || al->mode != 8 || al->values.empty()) continue;
    // A reference, so the amount really paid replaces the one the rules asked for.
    double& a = al->values[0];
    // Earlier elements are served first. With 3600 m3 and a step of 3600 s, wishes of 0.6 and 0.7
    // m3/s are paid with 0.6 and 0.4.
    a = std::clamp(a, 0.0, std::max(state[0], 0.0) / dts);
    state[0] -= dts * a;
    taken += dts * a;
  }
  return taken;
}

std::string SP_class::HeaderLine() const {
  // The names stand in the index order of terms, and the units below in the order m3, mm, m3s;
  // StoreOutputRow writes its values in the same order. A change to one needs the same change in
  // the other, or the columns no longer fit their titles.
  static const char* const kTerms[torrix::kReservoirTerms] = {"Qin",  "Qout", "Irrig", "QGW", "ETR",
                                                              "PREC", "dV",   "Abstr", "Err"};
  std::string line = "YY\tMM\tDD\tHH\tW[m]\tA[m2]\tV[m3]";
  for (const char* term : kTerms)
    for (const char* unit : {"[m3]", "[mm]", "[m3s]"})
      line += std::string("\t") + term + unit;
  for (int t = 1; t <= tracerCount; ++t)
    line += "\t" + tracerNames[static_cast<std::size_t>(t)];
  return line;
}

void SP_class::OpenOutputTable() {
  torrix::SigintHold hold;
  std::FILE* out = std::fopen(fileName.c_str(), "w");
  if (!out) {
    *log << "FATAL: error opening " << fileName << " for reservoir " << code << " (SP " << code
         << " of routing subbasin " << ownCode << ", " << place << ")"
         << "[end-entry]";
    throw torrix::kReservoirTableCreateCode;
  }
  const std::string header = HeaderLine();
  std::fprintf(out, "%s\nreservoir_%d\n%s\n", header.c_str(), code, header.c_str());
  // Asked before fclose, after which the stream may not be used. fclose has its own check because
  // buffered text may fail only when it is written out there.
  const bool failed = std::ferror(out) != 0;
  if (std::fclose(out) != 0 || failed) torrix::WriteFileError(*log, fileName, 1);
}

void SP_class::StoreOutputRow(long year, long month, long day, long hour) {
  if (month < 1 || capacity < 1) return; // the initialisation passes write no rows
  // Keeps the index below within the buffer when an earlier flush threw and left it full.
  if (stored >= capacity) FlushBuffers(1);
  ++stored;
  // The values that follow have to fill exactly RowWidth() places, or they run into the next row.
  double* row = rows.data() + static_cast<std::size_t>(stored) * RowWidth();
  *row++ = static_cast<double>(year);
  *row++ = static_cast<double>(month);
  *row++ = static_cast<double>(day);
  *row++ = static_cast<double>(hour);
  *row++ = LevelFromVolume(Volume()); // 0 for a plain reservoir
  *row++ = area;
  *row++ = Volume();
  for (const torrix::BalanceTerm& x : terms) {
    *row++ = x.m3;
    *row++ = x.mm;
    *row++ = x.m3s;
  }
  for (int t = 1; t <= tracerCount; ++t)
    *row++ = state[static_cast<std::size_t>(t)];
  // Writes as soon as the last row is filled, whereas AL_class waits for the next row to arrive.
  if (stored >= capacity) FlushBuffers(1);
}

void SP_class::FlushBuffers(int force) {
  if (force < 1 || stored < 1) return;
  torrix::SigintHold hold;
  std::FILE* out = std::fopen(fileName.c_str(), "a+");
  if (!out) {
    *log << "FATAL: error opening reservoir file " << fileName << " (SP " << code
         << " of routing subbasin " << ownCode << ", " << place << ")"
         << "[end-entry]";
    throw torrix::kReservoirTableAppendCode;
  }
  for (long r = 1; r <= stored; ++r) {
    const double* row = rows.data() + static_cast<std::size_t>(r) * RowWidth();
    std::fprintf(out, "%2.0lf\t%2.0lf\t%2.0lf\t%2.0lf", row[0], row[1], row[2], row[3]);
    // The date goes out without decimals and the rest with six significant digits, so a volume of
    // 1234567 appears as 1.23457e+06.
    for (std::size_t j = 4; j < RowWidth(); ++j)
      std::fprintf(out, "\t%lg", row[j]);
    std::fputc('\n', out);
  }
  const bool failed = std::ferror(out) != 0;
  if (std::fclose(out) != 0 || failed) torrix::WriteFileError(*log, fileName, 2);
  torrix::AnnounceTableWrite(*log, fileName, stored, RowValues());
  // Cleared after the write; if the file cannot be opened, the rows stay held.
  stored = 0;
}
