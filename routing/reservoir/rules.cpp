// Release and abstraction rules (routing/reservoir/rules.h).
#include "routing/reservoir/rules.h"

#include "core/calendar.h"
#include "core/diagstream.h"
#include "core/stringtools.h"
#include "routing/reservoir/abstraction.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace torrix {

namespace {

constexpr int kSectionMissingCode = 34;
constexpr int kMalformedCode = 17;
constexpr int kDaysOfYear = 365;
// A year without 29 February: the rule tables belong to days of a year of 365 days.
constexpr long kCommonYear = 1;

// The section as it is being read, for messages.
struct SectionCursor {
  const std::string& controlFileName;
  const std::string& header;
  const std::string& owner;
  diagstream& log;
  long line = 0; // of the copy, from 1

  [[noreturn]] void Fail(const std::string& what, const std::string& text) const {
    log << "FATAL: error in control file, section " << header << " (the rules of " << owner << "), "
        << ControlFileLine(controlFileName, line) << ": " << what << ", not \"" << Trimmed(text)
        << "\"[end-entry]";
    throw kMalformedCode;
  }
};

std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::size_t at = 0;
  while (true) {
    at = text.find_first_not_of(" \t\r\n", at);
    if (at == std::string::npos) return tokens;
    const std::size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
    tokens.push_back(text.substr(at, end - at));
    at = end;
  }
}

bool ReadSectionLine(FILE* file, std::string& line, SectionCursor& c) {
  if (!ReadLine(file, line)) return false;
  ++c.line;
  return true;
}

// Positions the file on the line after the header; returns the header's line. A second copy
// of the section would be read by no one: which of the two the user meant cannot be told.
long FindRuleSection(FILE* file, SectionCursor& c) {
  std::rewind(file);
  c.line = 0;
  std::string line;
  long first = 0;
  long body = 0; // where the first copy's rows begin
  while (ReadSectionLine(file, line, c)) {
    if (FirstWord(line) != c.header) continue;
    if (first == 0) {
      first = c.line;
      body = std::ftell(file);
      continue;
    }
    c.log << "FATAL: error in control file, " << c.header << "; the section stands twice, at "
          << ControlFileLine(c.controlFileName, first) << " and at "
          << ControlFileLine(c.controlFileName, c.line) << " (the rules of " << c.owner
          << "); only one copy of a section may stand in a control file[end-entry]";
    throw kMalformedCode;
  }
  if (first == 0) {
    c.log << "FATAL: section " << c.header << " not found in control file " << c.controlFileName
          << " (the rules of " << c.owner << ")[end-entry]";
    throw kSectionMissingCode;
  }
  std::clearerr(file);
  std::fseek(file, body, SEEK_SET);
  c.line = first;
  return first;
}

void ReadFirstLine(FILE* file, RuleTables& t, SectionCursor& c) {
  std::string line;
  if (!ReadSectionLine(file, line, c)) c.Fail("the number of rows and anchor days", "");
  const std::vector<std::string> tokens = Tokens(line);
  if (tokens.empty() || !ParseInt(tokens[0], t.rows) || t.rows < 1)
    c.Fail("the number of table rows (at least 1) first", line);
  t.tables = tokens.size() > 1 ? static_cast<int>(tokens.size()) - 1 : 1;
  t.anchorDay.assign(static_cast<std::size_t>(t.tables + 1), 0);
  t.anchorDay[1] = 1;
  for (std::size_t k = 1; k < tokens.size(); ++k) {
    int day = 0;
    if (!ParseInt(tokens[k], day) || day < 1 || day > kDaysOfYear ||
        (k > 1 && day <= t.anchorDay[k - 1]))
      c.Fail("numbers only: the rows, then increasing anchor days of 1 to 365", line);
    t.anchorDay[k] = day;
  }
}

void ReadRows(FILE* file, RuleTables& t, SectionCursor& c) {
  const auto n = static_cast<std::size_t>(t.rows);
  const auto kk = static_cast<std::size_t>(t.tables);
  t.x.assign(n + 1, 0.0);
  t.y.assign(kk + 1, std::vector<double>(n + 1, 0.0));
  std::string line;
  for (std::size_t i = 1; i <= n; ++i) {
    if (!ReadSectionLine(file, line, c))
      c.Fail("row " + std::to_string(i) + " of " + std::to_string(n), "");
    const std::vector<std::string> tokens = Tokens(line);
    bool ok = tokens.size() >= kk + 1 && ParseDouble(tokens[0], t.x[i]);
    for (std::size_t k = 1; ok && k <= kk; ++k)
      ok = ParseDouble(tokens[k], t.y[k][i]);
    if (!ok)
      c.Fail("row " + std::to_string(i) + ": an index value and " + std::to_string(kk) +
                 " table value(s)",
             line);
    // Volumes, flows and releases are amounts of water: none is negative.
    bool negative = t.x[i] < 0.0;
    for (std::size_t k = 1; k <= kk; ++k)
      negative = negative || t.y[k][i] < 0.0;
    if (negative)
      c.Fail("row " + std::to_string(i) + ": volumes, flows and releases of 0 or more", line);
    if (i > 1 && !(t.x[i] > t.x[i - 1]))
      c.Fail("row " + std::to_string(i) + ": a first column that rises from row to row (" +
                 FormatText("%g after %g", t.x[i], t.x[i - 1]) + ")",
             line);
  }
}

// A flow-indexed table looks its volumes up in the table columns: they must rise too, or the
// search from the top would find the wrong row.
void CheckIndexColumns(const RuleTables& t, const SectionCursor& c, long firstLine) {
  if (!t.flowIndexed) return;
  for (std::size_t k = 1; k <= static_cast<std::size_t>(t.tables); ++k)
    for (std::size_t i = 2; i <= static_cast<std::size_t>(t.rows); ++i)
      if (!(t.y[k][i] > t.y[k][i - 1]))
        SectionCursor{c.controlFileName, c.header, c.owner, c.log, firstLine + static_cast<long>(i)}
            .Fail(FormatText("table %zu of a flow-indexed section (\"TableIndex = Flow\"): volumes "
                             "that rise from row to row, %g in row %zu after %g",
                             k, t.y[k][i], i, t.y[k][i - 1]),
                  "TableIndex = Flow");
}

// Lines of the option keys, for messages (0: not given).
struct OptionLines {
  long weekDays = 0, startHour = 0, stopHour = 0;
};

// The options of each table: a window of week days needs the hours it opens, which follow one
// another.
void CheckOptions(const RuleTables& t, const SectionCursor& c, const OptionLines& at) {
  auto fail = [&](long line, const std::string& what, const std::string& text) {
    SectionCursor{c.controlFileName, c.header, c.owner, c.log, line}.Fail(what, text);
  };
  for (std::size_t k = 1; k <= static_cast<std::size_t>(t.tables); ++k) {
    const std::string table = "table " + std::to_string(k) + ": ";
    if (t.weekDays[k] != -1 && (t.startHour[k] < 0 || t.stopHour[k] < 0))
      fail(at.weekDays,
           table + "start_hour and stop_hour for the WeekDays (without them the window never "
                   "opens)",
           FormatText("WeekDays = %ld", t.weekDays[k]));
    if (t.startHour[k] > t.stopHour[k] && t.stopHour[k] >= 0)
      fail(at.stopHour, table + "a stop_hour not before the start_hour",
           FormatText("start_hour = %d, stop_hour = %d", t.startHour[k], t.stopHour[k]));
  }
}

// The values of an option line after its first "=", at most one per table; a line with
// fewer leaves the other tables at their defaults.
template <typename T, typename Parse>
void ReadOption(const std::string& line, std::vector<T>& field, const RuleTables& t,
                const SectionCursor& c, const std::string& what, Parse parse) {
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) c.Fail("\"=\" and " + what, line);
  const std::vector<std::string> tokens = Tokens(line.substr(eq + 1));
  for (std::size_t k = 1; k <= static_cast<std::size_t>(t.tables) && k <= tokens.size(); ++k)
    if (!parse(tokens[k - 1], field[k])) c.Fail(what, line);
}

void ReadOptions(FILE* file, RuleTables& t, SectionCursor& c, OptionLines& at) {
  const auto kk = static_cast<std::size_t>(t.tables);
  t.targetCap.assign(kk + 1, -1.0);
  t.weekDays.assign(kk + 1, -1);
  t.startHour.assign(kk + 1, -1);
  t.stopHour.assign(kk + 1, -1);
  auto hour = [](const std::string& s, int& h) { return ParseInt(s, h) && h >= 0 && h <= 24; };
  auto days = [](const std::string& s, long& d) {
    if (s.empty() || s.size() > 7 || s.find_first_not_of("1234567") != std::string::npos)
      return false;
    d = std::stol(s);
    return true;
  };
  std::string line;
  while (ReadSectionLine(file, line, c)) {
    if (line.find('[') != std::string::npos || line == "\n" || line == "\r\n") return;
    if (line.find("TargetCap") != std::string::npos) {
      // A capacity is never negative; a table the line gives no value keeps the default.
      ReadOption(line, t.targetCap, t, c, "TargetCap: one capacity of 0 m3/s or more per table",
                 [](const std::string& text, double& cap) {
                   return ParseDouble(text, cap) && cap >= 0.0;
                 });
    } else if (line.find("WeekDays") != std::string::npos) {
      ReadOption(line, t.weekDays, t, c, "WeekDays: per table the day digits 1 (Monday) to 7",
                 days);
      at.weekDays = c.line;
    } else if (line.find("start_hour") != std::string::npos) {
      ReadOption(line, t.startHour, t, c, "start_hour: one hour of 0 to 24 per table", hour);
      at.startHour = c.line;
    } else if (line.find("stop_hour") != std::string::npos) {
      ReadOption(line, t.stopHour, t, c, "stop_hour: one hour of 0 to 24 per table", hour);
      at.stopHour = c.line;
    } else if (line.find("TableIndex") != std::string::npos) {
      const std::size_t eq = line.find('=');
      t.flowIndexed = eq != std::string::npos && line.find("Flow", eq) != std::string::npos;
    }
  }
}

void ComputeSlopes(RuleTables& t) {
  const auto n = static_cast<std::size_t>(t.rows);
  t.slope.assign(static_cast<std::size_t>(t.tables + 1), std::vector<double>(n + 1, 0.0));
  for (std::size_t k = 1; k <= static_cast<std::size_t>(t.tables); ++k)
    for (std::size_t i = 1; i < n; ++i) {
      const double dx = t.x[i + 1] - t.x[i];
      const double dy = t.y[k][i + 1] - t.y[k][i];
      const double num = t.flowIndexed ? dx : dy;
      const double den = t.flowIndexed ? dy : dx;
      t.slope[k][i] = den == 0.0 ? 0.0 : num / den;
    }
}

// The table value that applies above the first column's last row: that of the options'
// table alone.
double TopValue(const RuleTables& t, int k) {
  return t.y[static_cast<std::size_t>(k)][static_cast<std::size_t>(t.rows)];
}

// Caps an abstraction by what the receiving river can still carry: its capacity less the flow
// it already has. A capacity that was not given (negative) caps nothing.
double CapByReceiving(const RuleTables& t, int k, double r, double receiving) {
  const double cap = t.targetCap[static_cast<std::size_t>(k)];
  if (receiving >= 0.0 && cap >= 0.0 && r + receiving > cap) r = std::max(0.0, cap - receiving);
  return std::max(0.0, r);
}

} // namespace

int RuleDayOfYear(long month, long day) {
  return DayOfYear(day, month, kCommonYear);
}

RuleBlend BlendForDay(const RuleTables& t, int dayOfYear) {
  const int kk = t.tables;
  if (kk <= 1) return {1, 1, 1.0};
  const auto anchor = [&](int k) { return static_cast<double>(t.anchorDay[k]); };
  const double d = dayOfYear;
  // From the last anchor day the blend runs towards table 1 of the next year.
  const double wrap = anchor(1) + kDaysOfYear - anchor(kk);
  if (d <= anchor(1)) return {kk, 1, (d + kDaysOfYear - anchor(kk)) / wrap};
  for (int k = 2; k <= kk; ++k)
    if (d <= anchor(k)) return {k - 1, k, (d - anchor(k - 1)) / (anchor(k) - anchor(k - 1))};
  return {kk, 1, (d - anchor(kk)) / wrap};
}

int RuleWeekDay(long year, long month, long day, long hour) {
  // Day 0 of the hour count, 1 January of year 1, was a Monday.
  const long hours = HourNumber(ModelDate{hour - 1, day, month, year});
  const long days = hours >= 0 ? hours / 24 : (hours - 23) / 24;
  return static_cast<int>(((days % 7) + 7) % 7) + 1;
}

bool RuleWindowOpen(const RuleTables& t, int k, long year, long month, long day, long hour) {
  if (month < 1) return false;
  const auto i = static_cast<std::size_t>(k);
  if (t.weekDays[i] == -1) return true;
  const char digit = static_cast<char>('0' + RuleWeekDay(year, month, day, hour));
  return std::to_string(t.weekDays[i]).find(digit) != std::string::npos && t.startHour[i] <= hour &&
         hour <= t.stopHour[i];
}

double RuleLookup(const RuleTables& t, const RuleBlend& b, double v) {
  const auto lo = static_cast<std::size_t>(b.lower);
  const auto up = static_cast<std::size_t>(b.upper);
  const double w = b.weight;
  auto y = [&](std::size_t i) { return w * t.y[up][i] + (1.0 - w) * t.y[lo][i]; };
  auto slope = [&](std::size_t i) { return w * t.slope[up][i] + (1.0 - w) * t.slope[lo][i]; };
  for (std::size_t i = static_cast<std::size_t>(t.rows) - 1; i >= 1; --i) {
    if (t.flowIndexed) {
      if (y(i) < v) return t.x[i] + (v - y(i)) * slope(i);
    } else if (t.x[i] < v) {
      return y(i) + (v - t.x[i]) * slope(i);
    }
  }
  return 0.0;
}

RuleTables ReadRuleSection(FILE* controlFile, const std::string& controlFileName,
                           const std::string& header, const std::string& owner, diagstream& log) {
  SectionCursor c{controlFileName, header, owner, log};
  const long headerLine = FindRuleSection(controlFile, c);
  RuleTables t;
  ReadFirstLine(controlFile, t, c);
  ReadRows(controlFile, t, c);
  OptionLines at;
  ReadOptions(controlFile, t, c, at);
  CheckIndexColumns(t, c, headerLine + 1);
  CheckOptions(t, c, at);
  ComputeSlopes(t);
  return t;
}

double RiverRuleAbstraction(const RuleTables& t, long month, long day, double q, double receiving) {
  const RuleBlend b = BlendForDay(t, RuleDayOfYear(month, day));
  const bool above = !t.flowIndexed && q > t.x[static_cast<std::size_t>(t.rows)];
  const double r = above ? TopValue(t, b.upper) : RuleLookup(t, b, q);
  return CapByReceiving(t, b.upper, r, receiving);
}

double VolumeRuleAbstraction(const RuleTables& t, long year, long month, long day, long hour,
                             double volume, double receiving) {
  if (month < 1) return 0.0;
  const RuleBlend b = BlendForDay(t, RuleDayOfYear(month, day));
  if (!RuleWindowOpen(t, b.upper, year, month, day, hour)) return 0.0;
  const bool above = !t.flowIndexed && volume > t.x[static_cast<std::size_t>(t.rows)];
  const double r = above ? TopValue(t, b.upper) : RuleLookup(t, b, volume);
  return CapByReceiving(t, b.upper, r, receiving);
}

ReservoirRelease EvaluateReservoirRules(const RuleTables& t, double volume, double inflow,
                                        double dt, double subStep,
                                        std::span<AL_class* const> abstractions,
                                        double** subIntervalFlows, long year, long month, long day,
                                        long hour, const LakeLevels* lake) {
  const RuleBlend b = BlendForDay(t, RuleDayOfYear(month, day));
  const auto k = static_cast<std::size_t>(b.upper);
  const bool open = RuleWindowOpen(t, b.upper, year, month, day, hour);
  const double stepSeconds = 60.0 * dt;
  // A sub-step longer than the routing step becomes the routing step, so that a coarse rule
  // sub-step does not silence the release.
  long n = subStep > 0.0 ? static_cast<long>(std::floor(stepSeconds / subStep)) : 0;
  double h = subStep;
  if (n < 1) {
    n = 1;
    h = stepSeconds;
  }
  const double top = t.x[static_cast<std::size_t>(t.rows)];
  std::vector<double> taken(abstractions.size(), 0.0); // [m3] per element
  ReservoirRelease result;
  double v = volume;
  for (long s = 1; s <= n; ++s) {
    const double filled = v + inflow * h;
    double q = 0.0;
    if (!t.flowIndexed && filled > top) {
      // Above the table the window does not hold: a plain reservoir passes its inflow, a lake
      // the table's extrapolation, or its inflow once it stands high above the table.
      q = inflow;
      if (lake) {
        q = RuleLookup(t, b, filled);
        if (lake->levelOf(filled) > lake->referenceLevel + kLakeOverflowHeight && inflow > q)
          q = inflow;
      }
    } else if (open)
      q = RuleLookup(t, b, filled);
    if (t.targetCap[k] > 0.0) q = std::min(q, t.targetCap[k]);
    // The release of a sub-step is never negative and takes at most what the reservoir holds.
    q = std::clamp(q, 0.0, std::max(filled, 0.0) / h);
    v = filled - q * h;
    result.release += q / static_cast<double>(n);
    for (std::size_t e = 0; e < abstractions.size(); ++e) {
      AL_class* al = abstractions[e];
      if (al->mode != 8) continue;
      const double a =
          std::clamp(al->EvaluateRules(subIntervalFlows, year, month, day, hour, v) * h, 0.0,
                     std::max(v, 0.0));
      v -= a;
      taken[e] += a;
    }
  }
  for (std::size_t e = 0; e < abstractions.size(); ++e)
    if (abstractions[e]->mode == 8) abstractions[e]->values[0] = taken[e] / stepSeconds;
  result.volume = v;
  return result;
}

} // namespace torrix
