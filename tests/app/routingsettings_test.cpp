// Routing settings that a user can get wrong on the example basin: a list of routing
// descriptions cut short, channel values that the lower bounds replace, observed discharge
// that cannot be compared, and a lake without a grid it needs. Each ends with its FATAL code or
// runs with its WARNING.
#include "tests/routing/examplelake.h"
#include "tests/support/settingcases.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using torrix::test::ExampleTenDays;
using torrix::test::ExampleThreeDays;
using torrix::test::Replaced;
using torrix::test::SettingCase;

// The channel of subbasins 72 and 74 into 70 (line 617 of the example) with the values changed,
// each change a pair of from and to.
std::string WithChannelValues(const std::vector<std::pair<std::string, std::string>>& changes) {
  const std::string channel = "SUMTRIB 72&74 (k_main= 1, k_flood= 4, width_main= 10.4, "
                              "width_flood= 104, depth= 0.76, n_main= 30, n_flood= 15, slope= "
                              "0.0099, length= 883, area= 22.19)";
  std::string changed = channel;
  for (const auto& [from, to] : changes)
    changed = Replaced(changed, from, to);
  // Told at set-up: a day of the example suffices.
  return Replaced(Replaced(ExampleThreeDays(), "$set $endday = 3", "$set $endday = 1"), channel,
                  changed);
}

// The example's first lastDay days with observed discharge in observed.txt, column `column` for
// the outlet 66. The file is read and checked at set-up: a day shows its warning, two a file
// that ends before the run does.
std::string WithObserved(int column, int lastDay = 1) {
  return Replaced(
      Replaced(ExampleThreeDays(), "$set $endday = 3", "$set $endday = " + std::to_string(lastDay)),
      "none    observed discharge file (none yet: no comparison)\n0       number of "
      "column descriptors (subbasin and column of the observed file)",
      "observed.txt    observed discharge file\n1       number of column "
      "descriptors\n66 " +
          std::to_string(column));
}

// Daily records of one gauge from first to last day of January of year, at hour 24 as the
// model's steps.
std::string Records(int year, int first, int last) {
  std::string text = "observed discharge [m3/s]\nYY MM DD HH 66\n";
  for (int day = first; day <= last; ++day)
    text += std::to_string(year) + " 1 " + std::to_string(day) + " 24 2.5\n";
  return text;
}

TEST(RoutingSettings, AListCutShortIsRefusedNamingWhatItLeavesOut) {
  torrix::test::RunSettingCases({
      {"a blank line before TG 68 ends the list",
       Replaced(ExampleTenDays(), "TG 68 (", "\nTG 68 ("), 41,
       "the subbasins 66, 68, 70, 72, 74, 82 of the zone grid do not reach the outlet (subbasin "
       "76, the last description); the list of routing descriptions ended at line 621 of "
       "basin.ctl"},
      {"an empty list", Replaced(ExampleTenDays(), "TG 70 (", "\nTG 70 ("), 41,
       "the subbasins 66, 68, 70, 72, 74, 76, 78, 80, 82 of the zone grid do not reach the outlet "
       "(the list holds no description); the list of routing descriptions ended at line 616 of "
       "basin.ctl"},
  });
}

TEST(RoutingSettings, ChannelValuesTheBoundsReplaceAreWarnedOf) {
  // The channel of 72 and 74 is channel 1 of routing subbasin 70. Each value is checked on its
  // own and none stops the set-up: one run with all of them out of bounds tells of each.
  const std::string channel = "routing subbasin 70, channel 1: the ";
  const std::string bound = ", not a positive number; its lower bound ";
  torrix::test::RunSettingCase(
      {"every value of a channel out of its bounds",
       WithChannelValues({{"k_main= 1", "k_main= 0"},
                          {"k_flood= 4", "k_flood= -4"},
                          {"width_main= 10.4", "width_main= 0"},
                          {"width_flood= 104", "width_flood= 0"},
                          {"depth= 0.76", "depth= 0"},
                          {"n_main= 30", "n_main= 0"},
                          {"n_flood= 15", "n_flood= -15"},
                          {"slope= 0.0099", "slope= 0"},
                          {"length= 883", "length= 0"},
                          {"area= 22.19", "area= 0"}}),
       0,
       channel + "storage constant of the main channel is 0" + bound + "0.01 is taken instead",
       {},
       {channel + "storage constant of the flood plains is -4" + bound + "0.01 is taken instead",
        channel + "width of the main channel is 0" + bound + "0.1 is taken instead",
        channel + "width of the flood plains is 0" + bound + "0.1 is taken instead",
        channel + "depth of the main channel is 0" + bound + "0.1 is taken instead",
        channel + "Manning coefficient of the main channel is 0" + bound + "1 is taken instead",
        channel + "Manning coefficient of the flood plains is -15" + bound + "1 is taken instead",
        channel + "slope is 0, not a positive number; its square root takes the lower bound "
                  "0.0316 instead",
        channel + "channel length is 0" + bound + "1 is taken instead",
        channel + "catchment area of the channel is 0" + bound + "1e-06 is taken instead"}});
}

TEST(RoutingSettings, ObservedDischargeThatCannotBeComparedIsWarnedOf) {
  torrix::test::RunSettingCases({
      {"observed file missing", WithObserved(1), 0,
       "observed discharge: the file observed.txt cannot be opened; the subbasins 66 (column 1) "
       "of the column descriptors are not compared"},
      {"observed file of another year",
       WithObserved(1),
       0,
       "observed.txt holds no record of the start of the run, 1.1.2012 24h (its records run from "
       "1.1.2011 24h to 20.1.2011 24h); the comparison begins with the record of the start date, "
       "so no step is compared",
       {{"observed.txt", Records(2011, 1, 20)}}},
      {"observed column past the end of the records",
       WithObserved(3),
       0,
       "subbasin 66 is given column 3 of observed.txt, but its records hold 1 value column(s); "
       "the subbasin is not compared",
       {{"observed.txt", Records(2012, 1, 20)}}},
      {"observed file shorter than the run",
       WithObserved(1, 2),
       0,
       "observed.txt ends with the record of 1.1.2012 24h, before the end of the run, 2.1.2012 "
       "24h; the later steps are not compared",
       {{"observed.txt", Records(2012, 1, 1)}}},
      {"observed file empty",
       WithObserved(1),
       0,
       "the file observed.txt holds no record (no line begins with a date); routing is done "
       "without comparison, the subbasins 66 (column 1) are not compared",
       {{"observed.txt", ""}}},
  });
}

// The first lines of a table: its three header lines and rows of days.
std::string FirstLines(const std::string& text, int count) {
  std::istringstream in(text);
  std::string line, kept;
  for (int i = 0; i < count && std::getline(in, line); ++i)
    kept += line + "\n";
  return kept;
}

TEST(RoutingSettings, AWholeListRoutesTheExampleAsItsReference) {
  // The reference holds the example's four years; its first three days must come out unchanged
  // from the three-day run, whose list reaches the outlet.
  torrix::test::ScratchDir dir("routing-whole");
  torrix::test::CopyExample(dir.Path());
  torrix::test::WriteFile(dir.File("basin.ctl"), ExampleThreeDays());
  const torrix::test::CommandResult run = torrix::test::RunCommand(
      "cd " + torrix::test::ShellQuote(dir.Path()) + " && OMP_NUM_THREADS=2 " + TORRIX_VZO_BIN +
      " basin.ctl -diagfile:d.xml </dev/null 2>&1");
  ASSERT_EQ(run.status, 0) << run.output.substr(0, 6000);
  const torrix::test::CommandResult reference = torrix::test::RunCommand(
      "gzip -dc " +
      torrix::test::ShellQuote(std::string(TORRIX_EXAMPLES) + "/basin/reference/discharge.tab.gz"));
  ASSERT_EQ(reference.status, 0);
  const std::string routed = torrix::test::ReadFile(dir.File("out/discharge.tab"));
  EXPECT_EQ(FirstLines(routed, 6), FirstLines(reference.output, 6));
  EXPECT_EQ(FirstLines(routed, 7), FirstLines(routed, 6)) << "more than three days";
}

TEST(RoutingSettings, AGridTheLakesNeedIsNamedWhenItIsMissing) {
  const std::string control = torrix::test::ExampleWithLake();
  torrix::test::ScratchDir example("lakegrids");
  torrix::test::CopyExample(example.Path());
  torrix::test::WriteLakeGrids(example.Path());
  const std::string ponding = torrix::test::ReadFile(example.File("max_ponding.asc"));
  const std::string lake = torrix::test::ReadFile(example.File("lake_66.asc"));
  const std::vector<torrix::test::SettingCase> cases = {
      {"evapotranspiration (and the interception that needs it) off: no real_transpiration0",
       Replaced(Replaced(control, "[evapotranspiration]\n1 ", "[evapotranspiration]\n0 "),
                "[interception_model]\n1 ", "[interception_model]\n0 "),
       33,
       "real_transpiration0 not found in memory",
       {{"max_ponding.asc", ponding}, {"lake_66.asc", lake}}},
      {"no max_ponding_storage in the grid lists (the soil model's ponds find it missing)",
       Replaced(control, "max_ponding_storage   0", "max_ponding_elsewhere   0"),
       33,
       "max_ponding_storage not found in memory",
       {{"max_ponding.asc", ponding}, {"lake_66.asc", lake}}},
  };
  torrix::test::RunSettingCases(cases);
}

} // namespace
