// Release and abstraction rules: the section reader, the blend over the year (continuous over
// the turn of the year), week-day and hour windows, the receiving caps of abstractions, and
// the reservoir's release in sub-steps with the abstractions it pays, whose water closes.
#include "routing/reservoir/abstraction.h"
#include "routing/reservoir/rules.h"
#include "tests/support/diagcapture.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::RuleTables;
using torrix::test::DiagCapture;
using torrix::test::ScratchDir;
using torrix::test::WriteFile;

// Reads the section "[abstraction_rule_reservoir_1]" made of body.
struct RuleFile {
  ScratchDir dir{"rules"};
  DiagCapture diag;

  RuleTables Read(const std::string& body,
                  const std::string& header = "[abstraction_rule_reservoir_1]") {
    const std::string control = dir.File("rules.ctl");
    WriteFile(control,
              "[routing_model]\n1\n[abstraction_rule_reservoir_1]\n" + body + "\n[next_section]\n");
    std::FILE* f = std::fopen(control.c_str(), "r");
    struct Closer {
      std::FILE* f;
      ~Closer() { std::fclose(f); }
    } closer{f};
    return torrix::ReadRuleSection(f, control, header, "reservoir 1", *diag.Stream());
  }
};

TEST(RuleSection, ReadsTablesAnchorDaysAndOptions) {
  RuleFile s;
  const RuleTables t = s.Read("3 1 182\n"
                              "0 0 1\n"
                              "1e6 10 11\n"
                              "2e6 20 31\n"
                              "TargetCap = 15 25\n"
                              "WeekDays = 12345\n"
                              "start_hour = 8 0\n"
                              "stop_hour = 17 24\n"
                              "a comment line\n"
                              "TableIndex = Volume\n");
  EXPECT_EQ(t.rows, 3);
  ASSERT_EQ(t.tables, 2);
  EXPECT_EQ(t.anchorDay[1], 1);
  EXPECT_EQ(t.anchorDay[2], 182);
  EXPECT_EQ(t.y[2][3], 31);
  EXPECT_DOUBLE_EQ(t.slope[1][1], 1e-5);
  EXPECT_DOUBLE_EQ(t.slope[2][2], 2e-5);
  EXPECT_EQ(t.slope[2][3], 0.0);
  EXPECT_EQ(t.targetCap[2], 25);
  EXPECT_EQ(t.weekDays[1], 12345);
  EXPECT_EQ(t.weekDays[2], -1); // fewer values than tables: the default stays
  EXPECT_EQ(t.startHour[1], 8);
  EXPECT_EQ(t.stopHour[2], 24);
  EXPECT_FALSE(t.flowIndexed);

  // A capacity for the first table alone leaves the second without a cap.
  const RuleTables firstCapped = s.Read("2 1 182\n0 0 0\n1 1 1\nTargetCap = 15\n");
  EXPECT_EQ(firstCapped.targetCap[1], 15);
  EXPECT_EQ(firstCapped.targetCap[2], -1);

  const RuleTables one = s.Read("2\n0 0\n100 50\nTableIndex = Flow\n");
  EXPECT_EQ(one.tables, 1);
  EXPECT_EQ(one.anchorDay[1], 1);
  EXPECT_TRUE(one.flowIndexed);
  EXPECT_EQ(one.targetCap[1], -1);
  // Flow-indexed: the table column holds the index values, the first column the results: at
  // 25 the result is 0 + (25 - 0) x 100 / 50.
  EXPECT_DOUBLE_EQ(torrix::RuleLookup(one, {1, 1, 1.0}, 25.0), 50.0);
}

TEST(RuleSection, Errors) {
  struct Case {
    const char* what;
    const char* body;
    const char* header;
    int expected;
    const char* message;
  };
  const Case cases[] = {
      {"section missing", "2\n0 0\n1 1\n", "[abstraction_rule_reservoir_2]", 34,
       "section [abstraction_rule_reservoir_2] not found in control file"},
      {"word on the first line", "2 rows\n0 0\n1 1\n", "[abstraction_rule_reservoir_1]", 17,
       "anchor days"},
      {"anchor days not increasing", "2 182 1\n0 0 0\n1 1 1\n", "[abstraction_rule_reservoir_1]",
       17, "increasing anchor days"},
      {"short row", "2 1 182\n0 0 0\n1 1\n", "[abstraction_rule_reservoir_1]", 17,
       "row 2: an index value and 2 table value(s)"},
      {"day digit 8", "2\n0 0\n1 1\nWeekDays = 128\n", "[abstraction_rule_reservoir_1]", 17,
       "WeekDays"},
      {"negative hour", "2\n0 0\n1 1\nstart_hour = -3\n", "[abstraction_rule_reservoir_1]", 17,
       "start_hour"},
      // Tables no reservoir or river can have.
      {"volumes that fall", "3\n0 0\n5e6 1\n3e6 2\n", "[abstraction_rule_reservoir_1]", 17,
       "line 7 of"},
      {"volumes that fall (rule)", "3\n0 0\n5e6 1\n3e6 2\n", "[abstraction_rule_reservoir_1]", 17,
       "row 3: a first column that rises from row to row (3e+06 after 5e+06), not \"3e6 2\""},
      {"a volume twice", "2\n1e6 0\n1e6 2\n", "[abstraction_rule_reservoir_1]", 17,
       "row 2: a first column that rises from row to row (1e+06 after 1e+06)"},
      {"negative release", "2 1 182\n0 0 0\n1e6 -2 1\n", "[abstraction_rule_reservoir_1]", 17,
       "row 2: volumes, flows and releases of 0 or more, not \"1e6 -2 1\""},
      {"negative volume", "2\n-1 5\n1e9 5\n", "[abstraction_rule_reservoir_1]", 17,
       "row 1: volumes, flows and releases of 0 or more"},
      {"flow-indexed volumes that fall", "3\n0 0\n1 5e6\n2 3e6\nTableIndex = Flow\n",
       "[abstraction_rule_reservoir_1]", 17, "line 7 of"},
      {"flow-indexed volumes that fall (rule)", "3\n0 0\n1 5e6\n2 3e6\nTableIndex = Flow\n",
       "[abstraction_rule_reservoir_1]", 17,
       "table 1 of a flow-indexed section (\"TableIndex = Flow\"): volumes that rise from row to "
       "row, 3e+06 in row 3 after 5e+06"},
      {"negative capacity", "2\n0 0\n1 1\nTargetCap = -5\n", "[abstraction_rule_reservoir_1]", 17,
       "line 7 of"},
      {"negative capacity (rule)", "2 1 182\n0 0 0\n1 1 1\nTargetCap = 10 -5\n",
       "[abstraction_rule_reservoir_1]", 17,
       "TargetCap: one capacity of 0 m3/s or more per table, not \"TargetCap = 10 -5\""},
      {"week days without hours", "2\n0 0\n1 1\nWeekDays = 12345\n",
       "[abstraction_rule_reservoir_1]", 17,
       "table 1: start_hour and stop_hour for the WeekDays (without them the window never opens)"},
      {"stop before start", "2\n0 0\n1 1\nWeekDays = 12345\nstart_hour = 17\nstop_hour = 8\n",
       "[abstraction_rule_reservoir_1]", 17, "line 9 of"},
      {"stop before start (rule)",
       "2\n0 0\n1 1\nWeekDays = 12345\nstart_hour = 17\nstop_hour = 8\n",
       "[abstraction_rule_reservoir_1]", 17,
       "table 1: a stop_hour not before the start_hour, not \"start_hour = 17, stop_hour = 8\""},
      {"section twice", "2\n0 0\n1 1\n\n[abstraction_rule_reservoir_1]\n2\n0 0\n1 2\n",
       "[abstraction_rule_reservoir_1]", 17, "the section stands twice, at line 3 of"},
      {"section twice (second place)",
       "2\n0 0\n1 1\n\n[abstraction_rule_reservoir_1]\n2\n0 0\n1 2\n",
       "[abstraction_rule_reservoir_1]", 17, " and at line 8 of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RuleFile s;
    int thrown = 0;
    try {
      s.Read(c.body, c.header);
    } catch (int code) {
      thrown = code;
    }
    EXPECT_EQ(thrown, c.expected);
    const std::vector<std::string> fatal = s.diag.Lines(0);
    ASSERT_EQ(fatal.size(), 1u);
    EXPECT_NE(fatal[0].find(diagstream::EscapeForFile(c.message)), std::string::npos) << fatal[0];
  }
}

TEST(RuleBlend, ContinuousOverTheYear) {
  RuleFile s;
  // Two constant tables at anchor days 1 and 182: 100 m3/s and 284 m3/s.
  const RuleTables t = s.Read("2 1 182\n0 100 284\n1e9 100 284\n");
  auto at = [&](int month, int day) {
    return torrix::RuleLookup(t, torrix::BlendForDay(t, torrix::RuleDayOfYear(month, day)), 5e8);
  };
  struct Case {
    int month, day;
    double expected; // by hand: a straight line between the anchor days
  };
  const Case cases[] = {
      {1, 1, 100},                     // anchor of table 1
      {2, 29, 100 + 184 * 59.0 / 181}, // day 60 by February of 28 days: 1 March
      {3, 1, 100 + 184 * 59.0 / 181},
      {7, 1, 284}, // day 182
      {12, 31,
       100 + 184 * 1.0 / 184}, // back towards table 1 over the 184 days to next year's day 1
      {10, 1, 284 - 184 * 92.0 / 184}, // day 274
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.day) + "." + std::to_string(c.month));
    EXPECT_NEAR(at(c.month, c.day), c.expected, 1e-9);
  }
  // 31 December to 1 January is one ordinary day's step.
  EXPECT_NEAR(at(1, 1) - at(12, 31), at(12, 31) - at(12, 30), 1e-9);
  EXPECT_EQ(torrix::RuleDayOfYear(3, 1), 60);
}

TEST(RuleWindow, OpenOnlyOnTheGivenWeekDaysAndHours) {
  RuleFile s;
  const RuleTables t = s.Read("2\n0 0\n1 1\nWeekDays = 12345\nstart_hour = 8\nstop_hour = 17\n");
  const RuleTables always = s.Read("2\n0 0\n1 1\n");
  struct Case {
    long year, month, day, hour;
    int weekDay;
    bool open;
  };
  const Case cases[] = {
      {2024, 1, 1, 8, 1, true},                              // Monday 1 January 2024
      {2024, 1, 1, 7, 1, false},                             // before the first hour
      {2024, 1, 1, 17, 1, true},                             // the last hour belongs to the window
      {2024, 1, 1, 18, 1, false}, {2024, 1, 5, 12, 5, true}, // Friday
      {2024, 1, 6, 12, 6, false},                            // Saturday
      {2024, 1, 7, 12, 7, false},                            // Sunday
      {2024, 1, 8, 0, 7, false},                             // hour 0 belongs to the Sunday before
      {2000, 1, 1, 24, 6, false},                            // hour 24 to its own day, a Saturday
      {2000, 2, 29, 9, 2, true},                             // Tuesday in a leap year
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.day) + "." + std::to_string(c.month) + "." +
                 std::to_string(c.year) + " " + std::to_string(c.hour));
    EXPECT_EQ(torrix::RuleWeekDay(c.year, c.month, c.day, c.hour), c.weekDay);
    EXPECT_EQ(torrix::RuleWindowOpen(t, 1, c.year, c.month, c.day, c.hour), c.open);
    EXPECT_TRUE(torrix::RuleWindowOpen(always, 1, c.year, c.month, c.day, c.hour));
  }
  // The initialisation passes have no date: closed.
  EXPECT_FALSE(torrix::RuleWindowOpen(always, 1, 0, 0, 0, 0));
}

TEST(RuleAbstraction, ReceivingRiverCapsInternalAbstractions) {
  RuleFile s;
  // 5 m3/s whatever the river carries.
  const RuleTables capped = s.Read("2\n0 5\n1000 5\nTargetCap = 10\n");
  const RuleTables uncapped = s.Read("2\n0 5\n1000 5\n");
  struct Case {
    const RuleTables* t;
    double receiving; // [m3/s]; negative: no receiving tributary
    double expected;
  };
  const Case cases[] = {
      {&capped, 8, 2},   // 10 - 8
      {&capped, 12, 0},  // the receiving river is full
      {&capped, -1, 5},  // no tributary at the receiving element: no cap
      {&uncapped, 8, 5}, // a capacity not given does not block
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(torrix::RiverRuleAbstraction(*c.t, 6, 1, 50, c.receiving), c.expected, 1e-12);
    EXPECT_NEAR(torrix::VolumeRuleAbstraction(*c.t, 2024, 6, 3, 12, 500, c.receiving), c.expected,
                1e-12);
  }
}

const char* const kReleaseTable = "3\n0 0\n1e6 10\n2e6 20\n";

// A reservoir whose release grows by 1e-5 m3/s per m3 (10 m3/s at 1e6 m3, 20 at 2e6), with
// an abstraction of mode 8 that takes 2e-6 m3/s per m3.
struct Reservoir {
  ScratchDir dir{"reservoir"};
  DiagCapture diag;
  RuleTables rules;
  AL_class al;

  explicit Reservoir(const std::string& options = "", const std::string& table = kReleaseTable) {
    const std::string control = dir.File("r.ctl");
    WriteFile(control, "[abstraction_rule_reservoir_1]\n" + table + options +
                           "\n[abstraction_rule_abstraction_2]\n2\n0 0\n1e6 2\n");
    std::FILE* f = std::fopen(control.c_str(), "r");
    rules = torrix::ReadRuleSection(f, control, "[abstraction_rule_reservoir_1]", "reservoir 1",
                                    *diag.Stream());
    al.Init(diag.Stream(), nullptr, 0, 1, "", dir.Path() + "/", 36.0, 1.0, 60.0);
    std::istringstream text("= intern_with_rule_from_reservoir");
    al.ReadModus(2, text, "line 1", 2024, 1, 1, 1);
    al.ReadRules(f, control);
    std::fclose(f);
  }
};

TEST(ReservoirRelease, ByTableWindowCapAndSubSteps) {
  struct Case {
    const char* what;
    const char* options;
    const char* table;              // null: the one of the fixture
    double volume, inflow, subStep; // [m3], [m3/s], [s]
    long day, hour;                 // January 2024 (1st a Monday)
    double expected;                // mean release [m3/s]
  };
  const double keep = 1.0 - 60 * 1e-5; // share of the volume one sub-step of 60 s keeps
  const Case cases[] = {
      {"one sub-step", "", nullptr, 5e5, 0, 3600, 1, 12, 5},
      {"sub-step longer than the routing step", "", nullptr, 5e5, 0, 7200, 1, 12, 5},
      // 60 sub-steps of 60 s: Q_s = 1e-5 V_s, V_s+1 = V_s (1 - 6e-4): a geometric mean.
      {"60 sub-steps", "", nullptr, 5e5, 0, 60, 1, 12,
       1e-5 * 5e5 * (1 - std::pow(keep, 60)) / (60 * 6e-4)},
      {"empty", "", nullptr, 0, 0, 3600, 1, 12, 0},
      {"window closed on Saturday", "WeekDays = 12345\nstart_hour = 8\nstop_hour = 17\n", nullptr,
       5e5, 0, 3600, 6, 12, 0},
      {"window open on Friday", "WeekDays = 12345\nstart_hour = 8\nstop_hour = 17\n", nullptr, 5e5,
       0, 3600, 5, 12, 5},
      // Above the table's last volume a plain reservoir passes its inflow, window or not.
      {"full, window closed", "WeekDays = 12345\nstart_hour = 8\nstop_hour = 17\n", nullptr, 2.5e6,
       3, 3600, 6, 12, 3},
      {"full, capped", "TargetCap = 2\n", nullptr, 2.5e6, 3, 3600, 1, 12, 2},
      {"capped below the table", "TargetCap = 2\n", nullptr, 5e5, 0, 3600, 1, 12, 2},
      // The table would release 5 m3/s for an hour from 1000 m3: all there is, no more.
      {"more than it holds", "", "2\n0 5\n1e6 5\n", 1000, 0, 3600, 1, 12, 1000.0 / 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reservoir r(c.options, c.table ? c.table : kReleaseTable);
    const torrix::ReservoirRelease out = torrix::EvaluateReservoirRules(
        r.rules, c.volume, c.inflow, 60.0, c.subStep, {}, nullptr, 2024, 1, c.day, c.hour);
    EXPECT_NEAR(out.release, c.expected, 1e-9 * (1 + c.expected));
    EXPECT_GE(out.volume, 0.0);
  }
}

TEST(ReservoirRelease, AbstractionFromTheReservoirClosesTheBalance) {
  struct Case {
    const char* what;
    double volume, inflow, subStep;
    long month; // 0: an initialisation pass
  };
  const Case cases[] = {
      {"one sub-step", 5e5, 1, 3600, 1},
      {"sixty sub-steps", 5e5, 1, 60, 1},
      {"filling over the table", 1.99e6, 50, 60, 1},
      {"initialisation pass", 5e5, 1, 60, 0},
      {"nearly empty", 50, 0, 60, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reservoir r;
    AL_class* elements[] = {&r.al};
    const torrix::ReservoirRelease out = torrix::EvaluateReservoirRules(
        r.rules, c.volume, c.inflow, 60.0, c.subStep, elements, nullptr, 2024, c.month, 1, 12);
    const double abstraction = r.al.values[0];
    // In + volume = out + abstraction + volume left, over the hour.
    EXPECT_NEAR(c.volume + 3600 * c.inflow, 3600 * (out.release + abstraction) + out.volume,
                1e-9 * c.volume);
    EXPECT_GE(out.volume, 0.0);
    EXPECT_GE(abstraction, 0.0);
    if (c.month == 0) {
      EXPECT_EQ(abstraction, 0.0);
    }
  }
  // One sub-step by hand: V' = 5e5 + 3600 -> release 5.036 m3/s, V = 503600 - 18129.6 = 485470.4,
  // abstraction 2e-6 x 485470.4 m3/s.
  Reservoir r;
  AL_class* elements[] = {&r.al};
  const torrix::ReservoirRelease out = torrix::EvaluateReservoirRules(
      r.rules, 5e5, 1, 60.0, 3600, elements, nullptr, 2024, 1, 1, 12);
  EXPECT_NEAR(out.release, 5.036, 1e-12);
  EXPECT_NEAR(r.al.values[0], 2e-6 * 485470.4, 1e-12);
}

} // namespace
