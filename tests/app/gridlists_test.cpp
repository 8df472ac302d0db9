// Grid lists of the defaults: standard-grid lines of both forms, the sub-step count, variable
// grids, their output once per step, and time-variant grids read again by date.
#include "app/defltuzr.h"
#include "core/calendar.h"
#include "core/gridtable.h"
#include "tests/support/diagcapture.h"
#include "tests/support/setupfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using torrix::test::BasicSetupRun;
using torrix::test::ControlParts;
using torrix::test::ControlText;
using torrix::test::DiagCapture;
using torrix::test::GridText;
using torrix::test::R;
using torrix::test::ScratchDir;
using torrix::test::SetupRun;
using torrix::test::SmallControlBasin;
using torrix::test::ThrownCode;
using torrix::test::WriteFile;
using torrix::test::WriteSmall;

constexpr double kNodata = -9999.0;

// The text must equal a whole captured message at that level, inner line breaks included; a part
// of a message is not enough.
bool HasLine(const DiagCapture& diag, int level, const std::string& text) {
  const std::vector<std::string> lines = diag.Lines();
  return std::find(lines.begin(), lines.end(), DiagCapture::Line(level, text)) != lines.end();
}

// What a standard-grid line gives its entry.
struct Fields {
  // The initial values of these fields are what a line with just two names and fill code 0 leaves
  // behind, so a case sets only what its keys change.
  int fillCode = 0;
  int readCode = 1;
  double defaultValue = 0.0;
  int writeCode = 0;
  std::string outputName; // base file name ("" when the line names none)
  std::string statisticsFileName;
  int statisticsCode = 0;
  // Both -1 values together with the empty unit mean that the line gives no periodicity.
  int periodCount = -1;
  std::string periodUnit;
  int periodStep = -1;
  // It turns false only when the line has a periodicity too; "persistent = 0 5" alone leaves it
  // true and the hold count 0.
  bool persistent = true;
  int holdCount = 0;
};

// The count is kept apart from the lines so that a case can make the two disagree. A code other
// than 0 is the one thrown by ReadGridDefinitions, and then only the message is compared, not the
// fields.
struct ListCase {
  const char* name;
  std::string lines; // after the count
  int count;
  int code;
  Fields fields;       // of the first grid, when code is 0
  std::string message; // the FATAL line (without "FATAL: "), when code is not 0
};

void PrintTo(const ListCase& c, std::ostream* os) {
  *os << c.name;
}

// The bare name basin.ctl appears here because the test constructs its defaultini with that name
// and opens the real file in the scratch directory itself. The expected text therefore does not
// depend on where that directory lies.
std::string ControlFileError(const std::string& text, const std::string& line) {
  return "error in control file, " + text + "; basin.ctl ([standard_grids]: \"" + line +
         "\")\nnot found!";
}

class StandardGridLines : public testing::TestWithParam<ListCase> {};

// ReadGridDefinitions is called alone, without a full setup run, so the test provides what it
// needs: the grid table and an open control file. The grids named in the control file need not
// exist, since only their entries are filled.
TEST_P(StandardGridLines, FillTheirEntries) {
  const ListCase& c = GetParam();
  ScratchDir dir("lists");
  const std::string control = dir.File("basin.ctl");
  WriteFile(control, "[zone_grid]\nzones.asc\n[elevation_model]\ndem.asc\n[standard_grids]\n" +
                         std::to_string(c.count) + "\n" + c.lines);
  DiagCapture diag;
  std::vector<gridentry> table(kGridTableSize);
  int status = -1;
  defaultini d(&status, diag.Stream(), "basin.ctl", nullptr, 0, 2, table.data());
  d.controlFile = std::fopen(control.c_str(), "r");
  ASSERT_NE(d.controlFile, nullptr);
  const int code = ThrownCode([&] { d.ReadGridDefinitions(); });
  std::fclose(d.controlFile);
  // The test opened and closed the file itself, so the object must not keep the stale pointer.
  d.controlFile = nullptr;
  EXPECT_EQ(code, c.code);
  // These entries are checked before the error branch: both sections are read ahead of the
  // standard grids, so they are filled even when the list is refused.
  EXPECT_EQ(table[1].fileName, "zones.asc");
  EXPECT_EQ(table[1].registryName, "[zone_grid]");
  EXPECT_EQ(table[2].fileName, "dem.asc");
  EXPECT_EQ(table[2].registryName, "[elevation_model]");
  if (c.code != 0) {
    EXPECT_TRUE(HasLine(diag, 0, c.message)) << c.message;
    return;
  }
  EXPECT_EQ(d.lists.standardGridCount, std::max(c.count, 0));
  EXPECT_EQ(d.lists.listedGridCount, std::max(c.count, 0));
  // With a count of 0 there is no first grid to compare, and entry 3 must have stayed free.
  if (c.count < 1) {
    EXPECT_TRUE(table[3].fileName.empty());
    return;
  }
  const gridentry& e = table[3];
  const gridlistsettings& l = e.list;
  const Fields& f = c.fields;
  EXPECT_EQ(l.fillCode, f.fillCode);
  EXPECT_EQ(l.readCode, f.readCode);
  EXPECT_EQ(l.defaultValue, f.defaultValue);
  EXPECT_EQ(l.writeCode, f.writeCode);
  EXPECT_EQ(e.baseFileName, f.outputName);
  EXPECT_EQ(l.statisticsFileName, f.statisticsFileName);
  EXPECT_EQ(l.statisticsCode, f.statisticsCode);
  EXPECT_EQ(l.periodCount, f.periodCount);
  EXPECT_EQ(l.periodUnit, f.periodUnit);
  EXPECT_EQ(l.periodStep, f.periodStep);
  EXPECT_EQ(l.persistent, f.persistent);
  EXPECT_EQ(l.holdCount, f.holdCount);
  // The counters of the periodicity start from the same values whatever the line says; only
  // ReadTimeVariantGrids has reason to move them later.
  EXPECT_EQ(l.unitsPassed, 0);
  EXPECT_EQ(l.stepsInUnit, 0);
  EXPECT_EQ(l.lastDateValue, 9999);
}

Fields Periodic(int count, const char* unit, int step, bool persistent, int hold) {
  Fields f;
  f.periodCount = count;
  f.periodUnit = unit;
  f.periodStep = step;
  f.persistent = persistent;
  f.holdCount = hold;
  return f;
}

// Each value differs from the initial one in Fields, so a key that is skipped or stored in the
// wrong place fails the comparison.
Fields AllKeys() {
  Fields f;
  f.fillCode = 2;
  f.readCode = 0;
  f.defaultValue = 2.5;
  f.writeCode = 21;
  f.outputName = "out.asc";
  f.statisticsFileName = "lai.sta";
  f.statisticsCode = 3;
  return f;
}

Fields FillCode(int code) {
  Fields f;
  f.fillCode = code;
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Grids, StandardGridLines,
    testing::Values(
        ListCase{"OldForm", "soil.asc soil_types 0\n", 1, 0, Fields{}, ""},
        ListCase{"KeyedForm", "soil.asc soil_types fillcode = 0 readcode = 1\n", 1, 0, Fields{},
                 ""},
        ListCase{"KeysInAnyOrder",
                 "lai.asc lai readcode = 0 defaultValue = 2.5 fillcode = 2 writecode = 21 "
                 "statcode = 3 statfile = lai.sta outname = out.asc\n",
                 1, 0, AllKeys(), ""},
        ListCase{"FillCodeKeyOverridesTheThirdWord", "x.asc x 1 fillcode = 2\n", 1, 0, FillCode(2),
                 ""},
        ListCase{"BlankLinesSkipped", "\n   \nx.asc x 1\n", 1, 0, FillCode(1), ""},
        ListCase{"Periodicity", "lu.asc landuse 0 periodicity = 1 Y 3\n", 1, 0,
                 Periodic(1, "Y", 3, true, 0), ""},
        ListCase{"PeriodicityAndPersistence",
                 "lu.asc landuse 0 persistent = 0 5 periodicity = 2 D 1\n", 1, 0,
                 Periodic(2, "D", 1, false, 5), ""},
        ListCase{"PersistenceWithoutPeriodicityIgnored", "lu.asc landuse 0 persistent = 0 5\n", 1,
                 0, Fields{}, ""},
        ListCase{"CountZero", "", 0, 0, Fields{}, ""},
        ListCase{"NoFillCode", "soil.asc soil_types\n", 1, 17, Fields{},
                 ControlFileError("\nerror reading the fillcode for standard grid 1 (found neither "
                                  "in old nor in new style standard grid definition) in\n",
                                  "soil.asc soil_types")},
        ListCase{"NoIdentifier", "soil.asc\n", 1, 17, Fields{},
                 ControlFileError("\nerror reading a grid name or identifier 1 in\n", "soil.asc")},
        ListCase{"SecondLineMissing", "soil.asc soil_types 0\n", 2, 17, Fields{},
                 "error in control file, \nerror reading a grid name or identifier 2 in\n; "
                 "basin.ctl\nnot found!"},
        ListCase{"CountLargerThanTheLines", "soil.asc soil_types 0\n\n[variable_grids]\n0\n", 2, 17,
                 Fields{},
                 "error in control file, [standard_grids] counts 2 grids, but lists 1 before "
                 "the section [variable_grids] at line 9 of basin.ctl: the count must equal the "
                 "number of grid lines"},
        ListCase{"CountSmallerThanTheLines",
                 "soil.asc soil_types 0\nq.asc gw_boundary_fix_q_1 0\n[variable_grids]\n", 1, 17,
                 Fields{},
                 "error in control file, [standard_grids] counts 1 grids, but lists more: the "
                 "grid line \"q.asc gw_boundary_fix_q_1 0\" at line 8 of basin.ctl: the count "
                 "must equal the number of grid lines"},
        ListCase{"CountZeroWithALine", "soil.asc soil_types 0\n", 0, 17, Fields{},
                 "error in control file, [standard_grids] counts 0 grids, but lists more: the "
                 "grid line \"soil.asc soil_types 0\" at line 7 of basin.ctl: the count must "
                 "equal the number of grid lines"},
        ListCase{"NegativeCount", "", -1, 17, Fields{},
                 "error in control file, [standard_grids] counts -1 grids: the count must be 0 "
                 "or above (in basin.ctl)"},
        ListCase{"ExactCountBeforeTheNextSection", "x.asc x 1\n\n[variable_grids]\n0\n", 1, 0,
                 FillCode(1), ""},
        ListCase{"UnreadableKeyValue", "x.asc x 0 readcode = one\n", 1, 17, Fields{},
                 ControlFileError("\nerror reading the value of \"readcode\" for standard grid "
                                  "1 in\n",
                                  "x.asc x 0 readcode = one")},
        ListCase{"UnreadablePeriodicity", "x.asc x 0 periodicity = 1 D\n", 1, 17, Fields{},
                 ControlFileError("\nerror reading the value of \"periodicity\" for standard "
                                  "grid 1 in\n",
                                  "x.asc x 0 periodicity = 1 D")}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(SubSteps, CountOrOne) {
  struct Case {
    std::string section;
    int code;
    int count;
    // It is empty for "three" as well: that value cannot be read as a number, so the range message
    // with a number in it does not apply.
    std::string refused = {}; // the count named in the FATAL message, when refused
  };
  const std::string substeps = "[soil_surface_groundwater_substeps]\n";
  // A missing section gives 1 sub-step. The upper limit 1440 is itself accepted, and 0, negative
  // and huge counts are refused with 17.
  for (const Case& c : {Case{"", 0, 1}, Case{substeps + "3\n", 0, 3},
                        Case{substeps + "three\n", 17, 0}, Case{substeps + "1440\n", 0, 1440},
                        // No sub-step: the soil model never runs; billions of them hang the run.
                        Case{substeps + "0\n", 17, 0, "0"}, Case{substeps + "-4\n", 17, 0, "-4"},
                        Case{substeps + "2147483647\n", 17, 0, "2147483647"}}) {
    ScratchDir dir("substeps");
    WriteFile(dir.File("basin.ctl"), "[model_time]\n1\n" + c.section);
    DiagCapture diag;
    int status = -1;
    defaultini d(&status, diag.Stream(), dir.File("basin.ctl"));
    // It starts at 0, which no accepted case expects, so a call that returns nothing useful is
    // noticed.
    int count = 0;
    EXPECT_EQ(ThrownCode([&] { count = d.ReadSubSteps(); }), c.code) << c.section;
    if (c.code == 0) {
      EXPECT_EQ(count, c.count) << c.section;
    }
    if (!c.refused.empty()) {
      EXPECT_TRUE(HasLine(diag, 0,
                          "error in control file, section [soil_surface_groundwater_substeps], "
                          "\"sub step counter\" " +
                              c.refused + " at line 4 of " + dir.File("basin.ctl") +
                              " is refused: the soil model, surface routing and groundwater run "
                              "1 to 1440 sub-steps per model step; with none they never run"))
          << c.section;
    }
    // ReadSubSteps must leave no open control file behind, after a refusal as well as after a
    // success.
    EXPECT_EQ(d.controlFile, nullptr);
  }
}

// Records what would be written by write code.
class RecordingDefaults : public defaultini {
public:
  using defaultini::defaultini;
  // The digit is copied at the moment of the call, because the entry may hold another write code
  // by the time the test looks at it.
  struct Call {
    int index;
    int onesDigit; // of the entry at the call
  };
  // The base method is not called, so no output file is written; the index and the digit are all
  // that remains of the call.
  void WriteGridOutput(int index, int distributed, int noPeriodOutput) override {
    EXPECT_EQ(distributed, 1);
    EXPECT_EQ(noPeriodOutput, 0);
    calls.push_back({index, gridTable[index].onesDigit});
  }
  std::vector<Call> calls;
};

// Behind its name line a variable grid has two more lines, the write code and the read flag. So
// "first" has write code 1 and is filled with its default 2.5, while "second" has write code 2 and
// is read from v2.asc.
ControlParts WithVariableGrids() {
  ControlParts p = SmallControlBasin();
  p.standardGrids = {"lai.asc lai 0 readcode = 0 defaultValue = 1.5 writecode = 11"};
  p.variableGrids = {"v1.asc first 0 2.5\n1\n0\n", "v2.asc second 0 0\n2\n1\n"};
  return p;
}

TEST(VariableGrids, FollowTheDecompositionGridsAndAreReadOrFilled) {
  SetupRun run(ControlText(WithVariableGrids()));
  WriteSmall(run);
  // The third row starts with 5, 6, 7, 8, so a grid really read from this file holds 7 at row 3,
  // column 3.
  WriteFile(run.File("v2.asc"), GridText({R({1, 2, 3, 4}, 0), R({}, 0), R({5, 6, 7, 8}, 0)}));
  ASSERT_EQ(run.Run(), 0);
  defaultini& d = run.d();
  // The decomposition took the entries behind the standard grids; the variable grids come
  // after them and leave them be.
  const int helper = run.Index("MPIHalo");
  // Entries 1 to 3 are the zone grid, the elevation model and the one standard grid, lai; the
  // decomposition starts right behind them at 4 and ends with MPIHalo.
  EXPECT_EQ(run.Index("MPIRegions"), 4);
  EXPECT_EQ(run.table[4].data, d.partition.MPIRegions);
  EXPECT_EQ(d.lists.variableGrids, (std::vector<int>{helper + 1, helper + 2}));
  EXPECT_EQ(run.Index("first"), helper + 1);
  EXPECT_EQ(run.Index("second"), helper + 2);
  EXPECT_EQ(d.lists.variableGridCount, 2);
  // The flags are counted from 1, so element 0 is a filler and the other two belong to "first" and
  // "second". The list variableGrids above has no such filler.
  EXPECT_EQ(d.lists.variableReadFlags, (std::vector<int>{0, 0, 1}));
  double** first = run.Grid("first");
  // The default fills only part of the array: cells such as row 1, column 3 hold nodata instead of
  // 2.5.
  EXPECT_EQ(first[1][1], 2.5);
  EXPECT_EQ(first[1][3], kNodata);
  EXPECT_EQ(first[2][1], kNodata);
  double** second = run.Grid("second");
  EXPECT_EQ(second[3][3], 7.0);
  EXPECT_EQ(run.table[static_cast<std::size_t>(helper + 2)].onesDigit, 2);
  EXPECT_EQ(run.table[static_cast<std::size_t>(helper + 1)].onesDigit, 1);
  // One standard grid, two variable grids and the eight derived grids, whose names the output test
  // further down spells out, make 11.
  EXPECT_EQ(d.lists.listedGridCount, 1 + 2 + 8);
}

TEST(VariableGrids, AnIncompleteLineStopsTheRun) {
  ControlParts p = SmallControlBasin();
  // The default value behind the fill code is missing. The remaining two lines are in order, so
  // the refusal can only come from the name line.
  p.variableGrids = {"v1.asc first 0\n1\n0\n"};
  SetupRun run(ControlText(p));
  WriteSmall(run);
  EXPECT_EQ(run.Run(), 17);
  // A full setup run names the control file with the suffix _0.$$$ in its message, unlike the
  // direct calls of ReadGridDefinitions above.
  EXPECT_TRUE(HasLine(run.diag, 0,
                      "error in control file, \nfile for vargrid 1 or the identifier or the "
                      "fillcode or the defaultvalue in ; " +
                          run.File("basin.ctl") +
                          "_0.$$$ ([variable_grids]: \"v1.asc first 0\") "
                          "not found!"));
}

TEST(GridOutput, DerivedGridsOnceAtStartAndEveryListedGridOncePerStep) {
  // The setup run is built around the recording class, so the calls made during setup are captured
  // too, and not just those the test makes itself.
  BasicSetupRun<RecordingDefaults> run(ControlText(WithVariableGrids()));
  WriteSmall(run);
  WriteFile(run.File("v2.asc"), GridText({R({}, 0), R({}, 0), R({}, 0)}));
  ASSERT_EQ(run.Run(), 0);
  RecordingDefaults& d = run.d();
  // At the start every derived grid is written once, by a write code of 1.
  std::vector<int> written;
  for (const RecordingDefaults::Call& call : d.calls) {
    EXPECT_EQ(call.onesDigit, 1) << call.index;
    written.push_back(call.index);
  }
  std::vector<int> derived;
  // The order of the names matters, since the two vectors are compared element by element: it is
  // the order in which the setup writes the grids.
  for (const char* grid : {"CellSizeX", "CellSizeY", "RelCellArea", "CoordX", "CoordY",
                           "slope_aspect", "slope_angle", "regression_weights1"})
    derived.push_back(run.Index(grid));
  EXPECT_EQ(written, derived);

  // The calls of the setup are dropped here; otherwise the derived grids would be counted twice
  // below.
  d.calls.clear();
  // The arguments are hour, day, month and year, while dateindex takes the year first: 7, 2, 3,
  // 2000 is hour 7 of 2 March 2000. Both calls together make up the output of one step.
  d.WriteAllVariableGrids(7, 2, 3, 2000);
  d.WriteVariableGrids(7, 2, 3, 2000);
  EXPECT_EQ(torrix::dateindex(d.currentDate), torrix::dateindex(2000, 3, 2, 7));
  std::map<int, int> times;
  for (const RecordingDefaults::Call& call : d.calls)
    ++times[call.index];
  // Entry 2, the elevation model, is written with the step although listedGrids does not contain
  // it, so it is added by hand.
  std::vector<int> listed{2};
  listed.insert(listed.end(), d.lists.listedGrids.begin(), d.lists.listedGrids.end());
  // Equal sizes rule out a write of some unlisted entry. The check has to come before the loop,
  // because times[index] inserts a zero for an index that is not there.
  EXPECT_EQ(times.size(), listed.size());
  for (int index : listed)
    EXPECT_EQ(times[index], 1) << run.table[static_cast<std::size_t>(index)].registryName;
  // The variable grids come last, in their own call.
  ASSERT_GE(d.calls.size(), 2u);
  EXPECT_EQ(d.calls[d.calls.size() - 2].index, run.Index("first"));
  EXPECT_EQ(d.calls.back().index, run.Index("second"));
}

// ---------------------------------------------------------------------------------------------
// Time-variant grids.

struct Step {
  // The order is the argument order of ReadTimeVariantGrids, hour first; Dated takes the year
  // first.
  long hour, day, month, year;
  bool read; // the grid is read from the file of this date
};

struct PeriodCase {
  const char* name;
  std::string keys; // behind "tv.asc tv 0 "
  std::vector<Step> steps;
};

void PrintTo(const PeriodCase& c, std::ostream* os) {
  *os << c.name;
}

// Hourly steps 1 .. 24 of days first .. last of January 2000; reads at hour 1 of the days in
// readDays.
std::vector<Step> Hourly(int first, int last, std::vector<int> readDays) {
  std::vector<Step> steps;
  for (int day = first; day <= last; ++day)
    for (int hour = 1; hour <= 24; ++hour)
      steps.push_back(
          {hour, day, 1, 2000, hour == 1 && std::count(readDays.begin(), readDays.end(), day) > 0});
  return steps;
}

// Daily steps (hour 24) from the date on for count days; reads on the dates listed (day,
// month, year).
std::vector<Step> Daily(long day, long month, long year, int count,
                        std::vector<std::array<long, 3>> reads) {
  std::vector<Step> steps;
  for (int k = 0; k < count; ++k) {
    const bool read =
        std::find(reads.begin(), reads.end(), std::array<long, 3>{day, month, year}) != reads.end();
    steps.push_back({24, day, month, year, read});
    // The month length comes with the year, so February 2000 has 29 days. Eighty days from 1
    // January thus end on 20 March (31 + 29 + 20), just late enough to include the read of 15
    // March.
    if (++day > torrix::DaysInMonth(month, year)) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
  return steps;
}

std::string Dated(long year, long month, long day, long hour) {
  char text[64];
  // Fixed widths with leading zeros make the suffix: 15 January 2000, hour 24, gives
  // tv.asc_2000011524.
  std::snprintf(text, sizeof text, "tv.asc_%04ld%02ld%02ld%02ld", year, month, day, hour);
  return text;
}

class TimeVariantGrids : public testing::TestWithParam<PeriodCase> {};

// The schedule is tested through the values: after each step the grid must hold the number of the
// last file due, or 1 as long as none was due. Files exist for due dates only, so both a missed
// and a surplus read are caught.
TEST_P(TimeVariantGrids, AreReadOnTheirDates) {
  const PeriodCase& c = GetParam();
  ControlParts p = SmallControlBasin();
  p.standardGrids = {"tv.asc tv 0 " + c.keys};
  SetupRun run(ControlText(p));
  WriteSmall(run);
  WriteFile(run.File("tv.asc"), GridText({R({}, 1), R({}, 1), R({}, 1)}));
  // Every file due holds its own number; a read of a date not due finds no file and fails.
  for (std::size_t k = 0; k < c.steps.size(); ++k) {
    const Step& s = c.steps[k];
    if (!s.read) continue;
    // The number is tied to the step, for example 126 for step 26, so a file read at the wrong
    // time cannot look right by chance.
    const double value = 100.0 + static_cast<double>(k);
    WriteFile(run.File(Dated(s.year, s.month, s.day, s.hour)),
              GridText({R({}, value), R({}, value), R({}, value)}));
  }
  ASSERT_EQ(run.Run(), 0);
  defaultini& d = run.d();
  // The pointer is fetched once before the steps, so each read has to refill the same array and
  // may not replace it.
  double** tv = run.Grid("tv");
  double expected = 1.0;
  for (std::size_t k = 0; k < c.steps.size(); ++k) {
    const Step& s = c.steps[k];
    // The first bad step ends the test, since the steps after it depend on the counters it left.
    ASSERT_EQ(ThrownCode([&] { d.ReadTimeVariantGrids(s.hour, s.day, s.month, s.year); }), 0)
        << "step " << k;
    if (s.read) {
      expected = 100.0 + static_cast<double>(k);
      EXPECT_EQ(run.table[static_cast<std::size_t>(run.Index("tv"))].list.datedFileName,
                Dated(s.year, s.month, s.day, s.hour));
    }
    ASSERT_EQ(tv[3][2], expected) << "step " << k << ": " << s.day << "." << s.month << "."
                                  << s.year << " " << s.hour << "h";
    // The file's value holds beyond the basin too: fill code 0 applies no zone grid.
    ASSERT_EQ(tv[1][5], expected);
  }
}

// The three values are a number of units, the unit, and the step within the last unit: "2 D 1"
// reads in the first hour of every second day. A year's months count from the start of the run: "1
// Y 3" reads on 1 March when starting in January, but on 1 July when starting in May, as May is
// month one. The 430 days from 1 January 2000 reach 5 March 2001, far enough for the second yearly
// read. Only the capital letters work as units; "days" never triggers a read.
INSTANTIATE_TEST_SUITE_P(
    Periods, TimeVariantGrids,
    testing::Values(
        PeriodCase{"HourlyEveryDay", "periodicity = 1 D 1", Hourly(1, 3, {1, 2, 3})},
        PeriodCase{"HourlyEverySecondDay", "periodicity = 2 D 1", Hourly(1, 4, {2, 4})},
        PeriodCase{"HourlyThirdHour", "periodicity = 1 H 3",
                   [] {
                     // Element 2 is hour 3 of the first day and element 26 (24 + 2) is hour 3 of
                     // the second, so the count of hours begins anew each day.
                     std::vector<Step> steps = Hourly(1, 2, {});
                     steps[2].read = steps[26].read = true;
                     return steps;
                   }()},
        PeriodCase{"DailyFifteenthOfEveryMonth", "periodicity = 1 M 15",
                   Daily(1, 1, 2000, 80, {{15, 1, 2000}, {15, 2, 2000}, {15, 3, 2000}})},
        PeriodCase{"DailyStepsReadADayUnitOnce", "periodicity = 1 D 1",
                   Daily(1, 1, 2000, 10, {{1, 1, 2000}})},
        PeriodCase{"ThirdMonthFromJanuary", "periodicity = 1 Y 3",
                   Daily(1, 1, 2000, 430, {{1, 3, 2000}, {1, 3, 2001}})},
        PeriodCase{"ThirdMonthCountedFromMay", "periodicity = 1 Y 3",
                   Daily(1, 5, 2000, 120, {{1, 7, 2000}})},
        PeriodCase{"LowerCaseUnitNeverCounts", "periodicity = 1 days 1", Hourly(1, 2, {})}),
    [](const testing::TestParamInfo<PeriodCase>& info) { return std::string(info.param.name); });

TEST(TimeVariantGrids, AValueNotPersistentHoldsForItsStepsThenTheInitialValuesReturn) {
  ControlParts p = SmallControlBasin();
  // The 3 behind "persistent = 0" is the number of steps a value holds, the step of the read
  // included.
  p.standardGrids = {"tv.asc tv 0 periodicity = 1 D 1 persistent = 0 3"};
  SetupRun run(ControlText(p));
  WriteSmall(run);
  // Row 3, column 2 starts with 6, the number that must return when the hold is over.
  WriteFile(run.File("tv.asc"), GridText({R({1, 2, 3, 4}), R({}), R({5, 6, 7, 8})}));
  for (int day : {1, 2})
    WriteFile(run.File(Dated(2000, 1, day, 1)),
              GridText({R({}, 10.0 * day), R({}, 10.0 * day), R({}, 10.0 * day)}));
  ASSERT_EQ(run.Run(), 0);
  defaultini& d = run.d();
  double** tv = run.Grid("tv");
  std::vector<double> seen, outside;
  for (int day = 1; day <= 2; ++day)
    for (int hour = 1; hour <= 5; ++hour) {
      d.ReadTimeVariantGrids(hour, day, 1, 2000);
      seen.push_back(tv[3][2]);
      outside.push_back(tv[1][5]);
    }
  // Each day reads at hour 1 and holds through hour 3; hours 4 and 5 show the initial 6 again. The
  // second day repeats the pattern with 20, so the hold count must start afresh with each read.
  EXPECT_EQ(seen, (std::vector<double>{10, 10, 10, 6, 6, 20, 20, 20, 6, 6}));
  // The initial values come back within the rows' column ranges; beyond them the value read
  // stays.
  EXPECT_EQ(outside, (std::vector<double>{10, 10, 10, 10, 10, 20, 20, 20, 20, 20}));
}

} // namespace
