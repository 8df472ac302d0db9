// Release and abstraction rules: the tables that set a reservoir's controlled release and the
// abstraction of an abstraction element in the rule modes (routing/reservoir/abstraction.h).
//
// Sections (of the routing module's control file), one per element:
//   "[abstraction_rule_reservoir_<code>]"    every reservoir
//   "[abstraction_rule_abstraction_<code>]"  abstraction elements of modes 6, 7 and 8
// The header is the first word of its line. Layout, line by line:
//   N [anchor day 1 .. anchor day K]   N rows per table; one number alone: K = 1, anchor day 1
//   x  y_1 .. y_K                      N rows: the index value, then one result per table
//   option lines until a line with "[", an empty line or the end of the file, each
//   "key = v_1 .. v_K" with the first of these keys the line holds:
//     TargetCap [m3/s]  reservoir: largest release (0 or less: none); abstraction: capacity of
//                       the receiving river (negative, as by default: none)
//     WeekDays          digits 1 (Monday) .. 7 (Sunday), e.g. 12345; default -1: every day
//     start_hour, stop_hour   the hours of the window, both included; default -1
//     TableIndex        a value holding "Flow": the table columns hold the index values and
//                       the first column the result
// Units: reservoir tables map a volume [m3] to a release [m3/s]; abstraction tables of modes 6
// and 7 a river flow [m3/s] to an abstraction [m3/s], of mode 8 a reservoir volume [m3] to an
// abstraction [m3/s].
//
// Time of year: day d counts without leap days (day 60 is 1 March). Between two anchor days
// the two tables are blended linearly; after the last anchor day the blend runs on towards
// table 1 at its anchor day of the next year, so the rules are continuous over the turn of
// the year. The options (window, cap) are those of the table the blend runs towards.
//
// Errors: a missing section "FATAL: section <header> not found in control file ..." (34);
// a first line that is not a list of numbers, a row with fewer than K + 1 numbers, an anchor
// day outside 1..365 or not increasing, an hour outside 0..24, a negative value in a row, a
// first column that does not rise from row to row (with "TableIndex = Flow" also the table
// columns, the volumes), a negative TargetCap, WeekDays without start_hour and stop_hour, a
// stop_hour before the start_hour, and the section standing twice in the control file (17),
// each naming the section, the text and its line (both lines for a section twice).
#pragma once

#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

class AL_class;
class diagstream;

namespace torrix {

// The tables of one element as read.
struct RuleTables {
  int rows = 0;                           // N
  int tables = 0;                         // K
  std::vector<int> anchorDay;             // [1..K] day of the year of table k
  std::vector<double> x;                  // [1..N] first column
  std::vector<std::vector<double>> y;     // [1..K][1..N] table k
  std::vector<std::vector<double>> slope; // [1..K][1..N] towards the next row; 0 in row N
  std::vector<double> targetCap;          // [1..K] [m3/s]; -1 when not given
  std::vector<long> weekDays;             // [1..K] day digits; -1: every day
  std::vector<int> startHour, stopHour;   // [1..K]; -1 when not given
  bool flowIndexed = false;
};

// Which tables a date uses: weight for table `upper`, 1 - weight for table `lower`.
struct RuleBlend {
  int lower = 1;
  int upper = 1; // the table whose options hold
  double weight = 1.0;
};

// Day of the year without leap days, 1 on 1 January.
int RuleDayOfYear(long month, long day);
// The blend for a day of the year.
RuleBlend BlendForDay(const RuleTables& t, int dayOfYear);
// Week day, Monday 1 .. Sunday 7, of the calendar date at hour - 1 (hour 0 belongs to the
// day before, hour 24 to its own day).
int RuleWeekDay(long year, long month, long day, long hour);
// Whether table k lets water go at the date: open when its WeekDays is -1, else when the
// week day is one of its digits and start_hour <= hour <= stop_hour. Closed in the
// initialisation passes (month < 1).
bool RuleWindowOpen(const RuleTables& t, int k, long year, long month, long day, long hour);
// The blended table at index value v (0 at or below the first row; above the last row the
// last rows' slope goes on).
double RuleLookup(const RuleTables& t, const RuleBlend& b, double v);

// Reads the section with the header from the control file (positioned anywhere; rewound).
// controlFileName names the file in messages; owner names the element ("reservoir 3").
RuleTables ReadRuleSection(FILE* controlFile, const std::string& controlFileName,
                           const std::string& header, const std::string& owner, diagstream& log);

// Abstraction over a river flow q [m3/s] (modes 6 and 7) [m3/s]; no window. receiving: the
// flow entering the receiving element's first tributary [m3/s], negative when there is none.
double RiverRuleAbstraction(const RuleTables& t, long month, long day, double q, double receiving);
// Abstraction over a reservoir volume [m3] (mode 8) [m3/s]; 0 in the initialisation passes
// and outside the window. receiving as above.
double VolumeRuleAbstraction(const RuleTables& t, long year, long month, long day, long hour,
                             double volume, double receiving);

// The release of a plain reservoir over one routing step.
struct ReservoirRelease {
  double release = 0.0; // mean release of the step [m3/s]
  double volume = 0.0;  // the volume the rule evaluation ended with [m3]; may be negative
};
// A lake's levels for its release above the rule table: above the table's highest volume a
// lake releases the table's extrapolated release, or its inflow when that is more and its
// level stands more than 0.5 m above the reference level. The reference is the lake's level at
// the table's highest volume: the release then follows the inflow from half a metre above the
// last volume the rules manage, wherever that lies below or above the lake's full level.
struct LakeLevels {
  std::function<double(double)> levelOf; // [m a.s.l.] of a volume [m3]
  double referenceLevel = 0.0;           // [m a.s.l.]
};
constexpr double kLakeOverflowHeight = 0.5; // [m] above the reference level

// Evaluates the reservoir's rules in sub-steps of subStep [s] over the routing step dt [min]
// from volume [m3] and inflow [m3/s]. A sub-step longer than the routing step shrinks to it:
// the release still happens. lake: null for a plain reservoir, which passes its inflow above
// the table. The abstraction elements of mode 8 among `abstractions` (index
// order) take their rule abstraction after each sub-step's release and get its mean [m3/s] in
// values[0]. subIntervalFlows: the routing element's [1..n][slot] table for their receiving
// caps, null in the initial call.
ReservoirRelease EvaluateReservoirRules(const RuleTables& t, double volume, double inflow,
                                        double dt, double subStep,
                                        std::span<AL_class* const> abstractions,
                                        double** subIntervalFlows, long year, long month, long day,
                                        long hour, const LakeLevels* lake = nullptr);

} // namespace torrix
