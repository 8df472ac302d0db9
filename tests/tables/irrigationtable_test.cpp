// The irrigation table: every method field by field, the schedules of the rules, entries and
// values that cannot be read, and missing sections.
#include "tables/irrigationtable.h"

#include "tests/tables/controlfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using torrix::test::ControlFile;
using torrix::test::DiagCapture;
using torrix::test::Fatal;
using torrix::test::ThrownCode;

std::string Sections(int count, const std::string& entries) {
  return "[irrigation]\n1  irrigation on\n[irrigation_table]\n" + std::to_string(count) +
         " types\n" + entries + "[next]\n";
}

// Reads the table as model version 2, the version for which these tests expect the sections to be
// looked up; version 1 is tested by a direct call. The switch is an output of the reader, so a
// caller that does not ask for it gets a local variable in its place.
std::unique_ptr<std::vector<irrigation_table_entry>> Read(ControlFile& file,
                                                          int* irrigationSwitch = nullptr) {
  int ignored = -1;
  return torrix::ReadIrrigationTable(file.reader, 2,
                                     irrigationSwitch ? *irrigationSwitch : ignored);
}

// Compared character by character as part of the FATAL message, so spelling, spaces and line
// breaks must match what the reader writes, including the newline at the end.
const std::string kHelp =
    "there are 4 possible ways to define irrigation rules:\ntwo schedule variants:\n1.: "
    "\"starting from MM DD with XX mm to MM DD with YY mm every ZZ day\"\n2.: \"starting from "
    "MM DD with XX mm AA times every ZZ days\"\n where MM and DD are Month and day, XX is the "
    "first irrigation amount \n per irrigation event in mm/day, ZZ is the time step (e.g. every "
    "4 days..),\n YY is the last irrigation amount in mm/day (it is linearly interpolated)\n and "
    "AA is a repeat counter (only in the secound format).\n The model recognises both formats by "
    "the different formats by analysing the\n key-words \"starting from\", \"to\" and "
    "\"times\"\n note: there may be defined multiple irrigation schemes in one row,\n but they "
    "have to be of the same type (1. or 2.) \n and they have to be seperated by a semicolon "
    "(;)\n 3.: irrigation control by demand (1): suction (psi) for start and end of irrigation "
    "must be provided\n 4.: irrigation control by demand (2): ratio between ETR and ETP for "
    "irrigation start must be provided\n";

// The number is the entry's position in the table, not its code: in EntriesThatCannotBeRead a
// single entry with code 2 is reported as type 1.
std::string RuleError(int entry) {
  return "irrigation description for irrigation type " + std::to_string(entry) + " is wrong " +
         kHelp;
}

// Both ways to get no table return null without a message, but they differ in the switch: a 0 in
// the file is stored, while the old version leaves the caller's value alone.
TEST(IrrigationTable, SwitchedOffOrOldModelVersionReadsNoTable) {
  ControlFile off("[irrigation]\n0\n");
  int irrigationSwitch = -1;
  EXPECT_EQ(Read(off, &irrigationSwitch), nullptr);
  EXPECT_EQ(irrigationSwitch, 0);

  // This file has no [irrigation] section, which version 2 answers with code 17. That version 1
  // stays silent shows that it does not ask for the section. The 5 is a marker that would be lost
  // if the switch were written.
  ControlFile old("[other]\n1\n");
  irrigationSwitch = 5;
  EXPECT_EQ(torrix::ReadIrrigationTable(old.reader, 1, irrigationSwitch), nullptr);
  EXPECT_EQ(irrigationSwitch, 5);
  EXPECT_TRUE(off.Lines().empty());
  EXPECT_TRUE(old.Lines().empty());
}

// One entry for each of the four methods, and a second one of method 2 for the repeat form. The
// codes run from 1 to 5 in file order, so here code and index agree.
TEST(IrrigationTable, EveryMethodFieldByField) {
  ControlFile file(Sections(
      5, "1 fixed 1 2 20.0 3.45 3\n  5 1 10.0\n  6 15 20.5\n  7 1 30\n"
         "2 rules 2 2 20 3.45 starting from 05 01 with 10 mm to 05 31 with 30 mm every 10 day\n"
         "3 window 3 1 15 3.45\n"
         "4 ratio 4 1 0.6\n"
         "5 repeat 2 1 20 3.45 starting from 12 20 with 5 mm 3 times every 7 days\n"));
  int irrigationSwitch = 0;
  const auto table = Read(file, &irrigationSwitch);
  EXPECT_EQ(irrigationSwitch, 1);
  // Entries start at index 1, so five of them need six elements. Element 0 is no entry; its code
  // holds 5, the number of entries in this file.
  ASSERT_EQ(table->size(), 6u);
  EXPECT_EQ((*table)[0].code, 5);

  const irrigation_table_entry& fixed = (*table)[1];
  EXPECT_EQ(fixed.code, 1);
  EXPECT_EQ(fixed.name, "fixed");
  EXPECT_EQ(fixed.method, 1);
  EXPECT_EQ(fixed.origin, 2);
  EXPECT_EQ(fixed.psi_dry, 20.0);
  EXPECT_EQ(fixed.psi_wet, 3.45);
  EXPECT_EQ(fixed.tabcnt, 3);
  // The event lists are counted from 1 as well: a 0 leads each list, and tabcnt does not include
  // it.
  EXPECT_EQ(fixed.month, (std::vector<long>{0, 5, 6, 7}));
  EXPECT_EQ(fixed.day, (std::vector<long>{0, 1, 15, 1}));
  EXPECT_EQ(fixed.amount, (std::vector<double>{0, 10, 20.5, 30}));

  const irrigation_table_entry& rules = (*table)[2];
  EXPECT_EQ(rules.method, 2);
  EXPECT_EQ(rules.origin, 2);
  // From 1 May in steps of 10 days come the 11th, 21st and 31st; the end date itself still counts.
  // Four events make three steps, so the amount rises from 10 to 30 by 20/3 each time: 10, 16.67,
  // 23.33, 30.
  EXPECT_EQ(rules.tabcnt, 4);
  EXPECT_EQ(rules.month, (std::vector<long>{0, 5, 5, 5, 5}));
  EXPECT_EQ(rules.day, (std::vector<long>{0, 1, 11, 21, 31}));
  ASSERT_EQ(rules.amount.size(), 5u);
  // The two ends must be exactly the amounts of the rule; the interpolated ones between them may
  // differ by rounding, hence the looser comparison there.
  EXPECT_EQ(rules.amount[1], 10.0);
  EXPECT_DOUBLE_EQ(rules.amount[2], 10.0 + 20.0 / 3);
  EXPECT_DOUBLE_EQ(rules.amount[3], 10.0 + 40.0 / 3);
  EXPECT_EQ(rules.amount[4], 30.0);

  const irrigation_table_entry& window = (*table)[3];
  EXPECT_EQ(window.method, 3);
  EXPECT_EQ(window.psi_dry, 15.0);
  // A method without a schedule leaves the lists quite empty, without even the leading 0, so index
  // 0 must not be read here.
  EXPECT_EQ(window.tabcnt, 0);
  EXPECT_TRUE(window.month.empty());

  const irrigation_table_entry& ratio = (*table)[4];
  EXPECT_EQ(ratio.method, 4);
  EXPECT_EQ(ratio.origin, 1);
  EXPECT_EQ(ratio.minETRtoETP, 0.6);
  // The line of method 4 gives no suctions; these two values are what such an entry holds without
  // any input.
  EXPECT_EQ(ratio.psi_dry, 20.0);
  EXPECT_EQ(ratio.psi_wet, 3.45);
  EXPECT_EQ(ratio.tabcnt, 0);

  const irrigation_table_entry& repeat = (*table)[5];
  EXPECT_EQ(repeat.tabcnt, 3);
  // 20 December plus 7 days is the 27th; 7 more would be the 34th, which is 3 January. The month
  // goes from 12 back to 1, and no year is kept.
  EXPECT_EQ(repeat.month, (std::vector<long>{0, 12, 12, 1}));
  EXPECT_EQ(repeat.day, (std::vector<long>{0, 20, 27, 3}));
  EXPECT_EQ(repeat.amount, (std::vector<double>{0, 5, 5, 5}));
  EXPECT_TRUE(file.Lines().empty());
}

// An expected event. The expectations count from 0 and the table from 1, so event k here is
// compared with element k + 1 there.
struct Event {
  long month, day;
  double amount;
};

struct RuleCase {
  const char* text;
  std::vector<Event> events;
};

// Checks the rule parser on its own, without a control file: dates, the number of events and the
// amounts between first and last.
TEST(IrrigationRules, Schedules) {
  // Dates follow a year of 365 days. In the first case 25 May plus 10 days is 4 June, and the next
  // step, 14 June, lies past 10 June, so two events remain. From 1 November every 30 days gives 1
  // December, 31 December and 30 January; the next date would be 1 March, past 15 February. The
  // amounts 10 to 40 then rise by 10 over three steps. 400 days from 31 January are one year and
  // 35 days: 28 to the end of February and 7 more, 7 March.
  const RuleCase cases[] = {
      {"starting from 05 25 with 10 mm to 06 10 with 10 mm every 10 day",
       {{5, 25, 10}, {6, 4, 10}}},
      // The second event would fall after the end date: the scheme's one event gets YY.
      {"starting from 05 25 with 10 mm to 06 01 with 20 mm every 10 day", {{5, 25, 20}}},
      // An interval that steps over the end month ends the scheme as well.
      {"starting from 05 25 with 10 mm to 06 10 with 20 mm every 40 day", {{5, 25, 20}}},
      // A start after the end day in the end month gives one event.
      {"starting from 05 20 with 10 mm to 05 10 with 30 mm every 5 day", {{5, 20, 30}}},
      // Across the year end.
      {"starting from 11 01 with 10 mm to 02 15 with 40 mm every 30 day",
       {{11, 1, 10}, {12, 1, 20}, {12, 31, 30}, {1, 30, 40}}},
      {"starting from 12 20 with 5 mm 3 times every 7 days", {{12, 20, 5}, {12, 27, 5}, {1, 3, 5}}},
      // A long interval moves on through as many months as it takes.
      {"starting from 01 15 with 5 mm 3 times every 45 days", {{1, 15, 5}, {3, 1, 5}, {4, 15, 5}}},
      {"starting from 01 31 with 5 mm 2 times every 400 days", {{1, 31, 5}, {3, 7, 5}}},
      // Several schemes append their events, also of the two forms.
      {"starting from 05 01 with 10 mm 2 times every 10 days; starting from 07 01 with 5 mm 2 "
       "times every 5 days",
       {{5, 1, 10}, {5, 11, 10}, {7, 1, 5}, {7, 6, 5}}},
      {"starting from 05 01 with 10 mm to 05 11 with 20 mm every 10 day; starting from 07 01 "
       "with 5 mm 2 times every 5 days (automatic)",
       {{5, 1, 10}, {5, 11, 20}, {7, 1, 5}, {7, 6, 5}}},
  };
  for (const RuleCase& c : cases) {
    DiagCapture diag;
    irrigation_table_entry entry(1);
    // The table reader is bypassed here, so the method is set by hand to that of the schedule
    // rules.
    entry.method = 2;
    torrix::ReadIrrigationRules(entry, diag.Stream(), c.text, 1);
    // These two stop the test on a mismatch, since the loop below indexes the lists by the
    // expected number of events.
    ASSERT_EQ(entry.tabcnt, static_cast<int>(c.events.size())) << c.text;
    ASSERT_EQ(entry.month.size(), c.events.size() + 1) << c.text;
    for (std::size_t k = 0; k < c.events.size(); ++k) {
      EXPECT_EQ(entry.month[k + 1], c.events[k].month) << c.text << " event " << k + 1;
      EXPECT_EQ(entry.day[k + 1], c.events[k].day) << c.text << " event " << k + 1;
      EXPECT_DOUBLE_EQ(entry.amount[k + 1], c.events[k].amount) << c.text << " event " << k + 1;
    }
    // No message may appear, not even for the word in brackets that trails the last rule.
    EXPECT_TRUE(diag.Lines().empty()) << c.text;
  }
}

// Texts that must be refused: a keyword missing or replaced, a month given as a name, an interval
// left out, and numbers that are not finite (nan, and 1e999, which is too large for a double). An
// interval or a repeat count below 1 would give no usable schedule and is named in a message of
// its own.
TEST(IrrigationRules, TextsThatCannotBeUnderstood) {
  struct Case {
    const char* text;
    // In the order written: a specific message, where there is one, comes before the general one
    // with the help text.
    std::vector<std::string> messages;
  } cases[] = {
      {"from 05 01 with 10 mm 2 times every 10 days", {RuleError(3)}},
      {"starting from 05 01 with 10 mm every 10 days", {RuleError(3)}},
      {"starting from May 1 with 10 mm 2 times every 10 days", {RuleError(3)}},
      {"starting from 05 01 10 mm 2 times every 10 days", {RuleError(3)}},
      {"starting from 05 01 with 10 mm to 05 31 with 30 mm each 10 days", {RuleError(3)}},
      {"starting from 05 01 with 10 mm 2 times", {RuleError(3)}},
      {"starting from 05 01 with nan mm 2 times every 10 days", {RuleError(3)}},
      {"starting from 05 01 with 10 mm to 05 31 with 1e999 mm every 10 days", {RuleError(3)}},
      {"starting from", {RuleError(3)}},
      {"starting from 05 01 with 10 mm to 05 31 with 30 mm every 0 day",
       {"[irrigation_table] code 3, key \"every\": the interval in days must be at least 1, not 0",
        RuleError(3)}},
      {"starting from 05 01 with 10 mm 3 times every -2 days",
       {"[irrigation_table] code 3, key \"every\": the interval in days must be at least 1, not "
        "-2",
        RuleError(3)}},
      {"starting from 05 01 with 10 mm 0 times every 2 days",
       {"[irrigation_table] code 3, key \"times\": the repeat count must be at least 1, not 0",
        RuleError(3)}},
      {"starting from 05 01 times with 10 mm every 2 days",
       {"none of the keywords \"to\" or \"times\" could be found!\n", RuleError(3)}},
  };
  for (const Case& c : cases) {
    DiagCapture diag;
    irrigation_table_entry entry(3);
    // 29 is the code thrown for content that cannot be used; a missing section gives 17 instead,
    // see MissingSections.
    EXPECT_EQ(ThrownCode([&] { torrix::ReadIrrigationRules(entry, diag.Stream(), c.text, 3); }), 29)
        << c.text;
    // Compares the whole list, so an additional message or another order fails too.
    EXPECT_EQ(diag.Lines(), Fatal(c.messages)) << c.text;
  }
}

// The limit is 50 characters. A name of exactly that length must arrive complete and leave the
// numbers after it in place; a longer one must be refused, not cut.
TEST(IrrigationTable, NamesAreReadWhole) {
  // A name of the table's full width, then one whose tail would pass for method and origin.
  const std::string fullWidth = std::string(48, 'w') + "_3";
  // 51 characters. Were the name cut at 50, the 4 left over would be read as the method and the
  // real method 1 as the origin, so that the entry would seem valid up to there with each value
  // one place off.
  const std::string tooLong = std::string(50, 'v') + "4";
  ControlFile file(Sections(1, "7 " + fullWidth + " 3 1 15 3.45\n"));
  const auto table = Read(file);
  ASSERT_EQ(table->size(), 2u);
  EXPECT_EQ((*table)[1].name, fullWidth);
  EXPECT_EQ((*table)[1].method, 3);
  EXPECT_EQ((*table)[1].origin, 1);
  EXPECT_EQ((*table)[1].psi_dry, 15.0);

  for (const std::string& entries :
       {"7 " + tooLong + " 1 2 20 3.45 0\n", "7 " + tooLong + "0 3 1 15 3.45\n"}) {
    ControlFile refused(Sections(1, entries));
    // Takes the name out of the entry: it starts after "7 " and ends before the next space. The
    // two names have 51 and 52 characters, and the message must give that length.
    const std::string name = entries.substr(2, entries.find(' ', 2) - 2);
    EXPECT_EQ(ThrownCode([&] { Read(refused); }), 29) << entries;
    EXPECT_EQ(refused.Lines(),
              Fatal({"for irrigation code 1: the name \"" + name + "\" in [irrigation_table] has " +
                     std::to_string(name.size()) + " characters; at most 50 are possible\n"}))
        << entries;
  }
}

// One bad entry per file. The messages count entries by position, so they say 1 whatever the code,
// even where the code is the word "one".
TEST(IrrigationTable, EntriesThatCannotBeRead) {
  struct Case {
    std::string entries;
    std::string message;
  } cases[] = {
      {"1 fixed\n", "for irrigation code 1: code, name, method, or origin could not be read "
                    "correctly\n"},
      {"one fixed 1 2 20 3.45 0\n",
       "for irrigation code 1: code, name, method, or origin could not be read correctly\n"},
      {"4 ratio 4 1 high\n", "for irrigation code 1: min(ETR/ETP) could not be read correctly\n"},
      {"3 window 3 1 15\n", "for irrigation code 1: psi_dry or psi_wet could not be read "
                            "correctly\n"},
      {"3 window 3 1 15 nan\n", "for irrigation code 1: psi_dry or psi_wet could not be read "
                                "correctly\n"},
      {"4 ratio 4 1 1e400\n", "for irrigation code 1: min(ETR/ETP) could not be read correctly\n"},
      {"1 fixed 1 2 20 3.45 1 5 1 inf\n",
       "for irrigation code 1 month[1] or day[1] or amount[1] could not be read\n"},
      {"1 fixed 1 2 20 3.45 many\n", "for irrigation code 1: tabcnt could not be read "
                                     "correctly\n"},
      {"1 fixed 1 2 20 3.45 -1\n", "for irrigation code 1: tabcnt must be 0 or more, not -1\n"},
      {"1 fixed 1 2 20 3.45 2 5 1 10 6 x\n",
       "for irrigation code 1 month[2] or day[2] or amount[2] could not be read\n"},
      {"1 fixed 1 2 20 3.45 2 5 1 10 6 31 10\n",
       "for irrigation code 1: event 2 falls on month 6, day 31, which is no date (month 1 to 12, "
       "day within the month)\n"},
      {"2 rules 2 2 20 3.45 every day\n", RuleError(1)},
  };
  for (const Case& c : cases) {
    ControlFile file(Sections(1, c.entries));
    EXPECT_EQ(ThrownCode([&] { Read(file); }), 29) << c.entries;
    EXPECT_EQ(file.Lines(), Fatal({c.message})) << c.entries;
  }
}

// The second file must have the switch at 1: with 0 the reader returns before it looks for the
// table, and nothing would be missing.
TEST(IrrigationTable, MissingSections) {
  ControlFile noSwitch("[other]\n1\n");
  EXPECT_EQ(ThrownCode([&] { Read(noSwitch); }), 17);
  EXPECT_EQ(noSwitch.Lines(), Fatal({"error in control file, [irrigation]; (EOF)not found!"}));
  ControlFile noTable("[irrigation]\n1\n");
  EXPECT_EQ(ThrownCode([&] { Read(noTable); }), 17);
  EXPECT_EQ(noTable.Lines(), Fatal({"error in control file, [irrigation_table]; (EOF)not found!"}));
}

// Values no field can have, refused with the entry, the key, the line and the value; dates that
// are none of the calendar are brought into it with a WARNING that names both.
TEST(IrrigationTable, ValuesNoFieldCanHave) {
  // Two kinds of outcome share this table. With code 29 the value is refused and reading ends.
  // With code 0 the entry is kept and a warning is written; events then lists the schedule, and
  // left empty it means that the entry has none.
  struct Case {
    const char* what;
    std::string entries;
    int code;            // 0: read, with the warning
    std::string message; // "@" stands for " at line 5 of <control file>" (the first entry's)
    std::vector<Event> events = {};
  } cases[] = {
      {"a negative amount of a schedule table", "1 fixed 1 2 20 3.45 2 5 1 10 6 1 -10\n", 29,
       "[irrigation_table] code 1, key \"with\"@: -10 is refused; an irrigation amount [mm/day] "
       "is 0 or more"},
      {"a negative first amount of a rule",
       "2 rules 2 2 20 3.45 starting from 05 01 with -10 mm "
       "2 times every 10 days\n",
       29,
       "[irrigation_table] code 1, key \"with\"@: -10 is refused; an irrigation amount [mm/day] "
       "is 0 or more"},
      {"a negative last amount of a rule",
       "2 rules 2 2 20 3.45 starting from 05 01 with 10 mm "
       "to 05 31 with -30 mm every 10 day\n",
       29,
       "[irrigation_table] code 1, key \"with\"@: -30 is refused; an irrigation amount [mm/day] "
       "is 0 or more"},
      {"method 5", "3 window 5 1 15 3.45\n", 29,
       "[irrigation_table] code 1, key \"method\"@: 5 is refused; the methods are 1 and 2 "
       "(schedules), 3 (demand by soil water) and 4 (demand by the ratio of real to potential "
       "evapotranspiration)"},
      {"origin 3", "3 window 3 3 15 3.45\n", 29,
       "[irrigation_table] code 1, key \"origin\"@: 3 is refused; the water comes from the "
       "groundwater (1) or from a river (2)"},
      {"a ratio of 1.5", "4 ratio 4 1 1.5\n", 29,
       "[irrigation_table] code 1, key \"min(ETR/ETP)\"@: 1.5 is refused; the ratio of real to "
       "potential evapotranspiration lies within 0 and 1"},
      {"a negative ratio", "4 ratio 4 1 -0.5\n", 29,
       "[irrigation_table] code 1, key \"min(ETR/ETP)\"@: -0.5 is refused; the ratio of real to "
       "potential evapotranspiration lies within 0 and 1"},
      {"a ratio of 0 (never irrigates)", "4 ratio 4 1 0\n", 0,
       "[irrigation_table] code 1, key \"min(ETR/ETP)\"@: 0 is no ratio that real to potential "
       "evapotranspiration falls below: the cells of this code are never irrigated"},
      {"a negative start suction", "3 window 3 1 -15 3.45\n", 29,
       "[irrigation_table] code 1, key \"psi_dry\"@: -15 is refused; a suction is 0 or more"},
      {"a negative suction", "3 window 3 1 15 -3.45\n", 29,
       "[irrigation_table] code 1, key \"psi_wet\"@: -3.45 is refused; a suction is 0 or more"},
      {"a start wetter than the end", "3 window 3 1 2 3.45\n", 29,
       "[irrigation_table] code 1, key \"psi_dry\"@: 2 is refused; irrigation starts when the "
       "soil is drier than psi_dry and stops when it is wetter than psi_wet (3.45): psi_dry is "
       "the larger suction"},
      {"a method below 1 (never irrigates)", "3 window 0 1 15 3.45\n", 0,
       "[irrigation_table] code 1, key \"method\"@: 0 is below 1: the cells of this code are "
       "never irrigated"},
      {"a schedule starting from 13 45",
       "2 rules 2 2 20 3.45 starting from 13 45 with 5 mm 1 "
       "times every 1 days\n",
       0,
       "[irrigation_table] code 1, key \"starting from\"@: month 13, day 45 is no date of the "
       "year (month 1 to 12, day within the month, February of 28 days); it is taken as month "
       "12, day 31",
       {{12, 31, 5}}},
      {"30 February",
       "2 rules 2 2 20 3.45 starting from 02 30 with 5 mm 2 times every 1 days\n",
       0,
       "[irrigation_table] code 1, key \"starting from\"@: month 2, day 30 is no date of the "
       "year (month 1 to 12, day within the month, February of 28 days); it is taken as month 2, "
       "day 28",
       {{2, 28, 5}, {3, 1, 5}}},
      {"month and day 0",
       "2 rules 2 2 20 3.45 starting from 00 00 with 5 mm 1 times every 1 "
       "days\n",
       0,
       "[irrigation_table] code 1, key \"starting from\"@: month 0, day 0 is no date of the year "
       "(month 1 to 12, day within the month, February of 28 days); it is taken as month 1, day "
       "1",
       {{1, 1, 5}}},
      {"an end on 31 June",
       "2 rules 2 2 20 3.45 starting from 06 21 with 5 mm to 06 31 with 5 "
       "mm every 10 day\n",
       0,
       "[irrigation_table] code 1, key \"to\"@: month 6, day 31 is no date of the year (month 1 "
       "to 12, day within the month, February of 28 days); it is taken as month 6, day 30",
       {{6, 21, 5}}},
  };
  for (const Case& c : cases) {
    ControlFile file(Sections(1, c.entries));
    std::string message = c.message;
    // Puts the place of the entry into the expected text. The file name is taken from the reader,
    // so the expectation follows what the reader was given. Each message needs its "@": without
    // one, replace would throw out_of_range.
    message.replace(message.find('@'), 1, " at line 5 of " + file.reader.controlFileName);
    // A refused entry leaves no table to look at, so the checks end here for it.
    if (c.code != 0) {
      EXPECT_EQ(ThrownCode([&] { Read(file); }), c.code) << c.what;
      EXPECT_EQ(file.Lines(), Fatal({message})) << c.what;
      continue;
    }
    const auto table = Read(file);
    // Exactly one message is expected; the assertion also guards the access to the first line
    // below.
    ASSERT_EQ(file.Lines().size(), 1u) << c.what;
    // Level 2 is the warning, in contrast to level 0, which Fatal uses.
    EXPECT_EQ(file.Lines()[0], DiagCapture::Line(2, message)) << c.what;
    const irrigation_table_entry& e = (*table)[1];
    // Month and day are each brought to the nearest possible value: 13 45 becomes 31 December, 00
    // 00 becomes 1 January. The schedule goes on from the corrected date, so 30 February gives 28
    // February and, a day later, 1 March. An end on 31 June counts as the 30th; from 21 June, 10
    // days lead to 1 July, so one event is left.
    ASSERT_EQ(e.tabcnt, static_cast<int>(c.events.size())) << c.what;
    for (std::size_t k = 0; k < c.events.size(); ++k) {
      EXPECT_EQ(e.month[k + 1], c.events[k].month) << c.what;
      EXPECT_EQ(e.day[k + 1], c.events[k].day) << c.what;
      EXPECT_EQ(e.amount[k + 1], c.events[k].amount) << c.what;
    }
  }
}

} // namespace
