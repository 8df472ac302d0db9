// The temperature pre-run of "[SpinUp]" on the example basin: refused without soil heat transfer;
// with it, the files it writes and the start temperatures the regular run takes.
#include "core/gridtable.h"
#include "soil/unsatzon.h"
#include "tests/support/apprun.h"
#include "tests/support/settingcases.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using torrix::test::AllTexts;
using torrix::test::AppRun;
using torrix::test::ExampleTenDays;
using torrix::test::ForEachBasinCell;
using torrix::test::Replaced;
using torrix::test::SettingCase;

// The example's control text with the temperature as its first meteorological input (the
// pre-run interpolates that one alone) and a "[SpinUp]" that asks for the pre-run and then runs
// of the time range (0: none).
std::string WithTemperaturePreRun(std::string control, int runs = 1) {
  control = Replaced(control,
                     "[meteo_names]\nprecipitation\ntemperature_max\ntemperature_min\n"
                     "temperature\n",
                     "[meteo_names]\ntemperature\nprecipitation\ntemperature_max\n"
                     "temperature_min\n");
  return control +
         "\n[SpinUp]\n2   switch: the time range once, with response units\n"
         "1 " +
         std::to_string(runs) +
         "   temperature pre-run, runs\n"
         "1   grids defining the response units\nslope_angle 10 lin\n";
}

TEST(TemperaturePreRunSettings, RefusedWithTheirCodeAndMessage) {
  torrix::test::RunSettingCases({
      {"a pre-run without soil heat transfer (set nothing before)",
       WithTemperaturePreRun(torrix::test::WithoutHeatTransfer(ExampleTenDays())), 1040,
       "heat transfer model not active in unsatzon_model. This is required for pre-SpinUp! "
       "([SpinUp] asks for the temperature pre-run, but [heat_transfer] of "},
  });
}

// The pre-run alone (no run of the time range after it) over the example's ten days: it writes
// the degree-days, the mean air temperature and the soil temperatures, and the module keeps these
// for the first step of the regular run instead of the profile its set-up owed.
TEST(TemperaturePreRun, WritesItsFilesAndTheRegularRunStartsFromThem) {
  AppRun run(WithTemperaturePreRun(ExampleTenDays(), 0), true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  unsatzonmodellklasse& soil = *run.app->soil;
  EXPECT_TRUE(soil.heat.initialTemperaturesPending);
  ASSERT_EQ(run.app->run(), 0) << AllTexts(run);
  EXPECT_FALSE(soil.heat.initialTemperaturesPending);
  EXPECT_TRUE(run.Said("pre-SpinUp reached end of defined time range. Soil-temperatures are going "
                       "to be set now."));
  for (const char* name :
       {"FreezingDegreeDays", "thawingDegreeDays", "DailyTemperature", "AnnualTemperature"})
    EXPECT_EQ(soil.FindGrid(name, false), 0) << name;
  EXPECT_FALSE(std::filesystem::exists(run.File("out/DailyTemperature")));

  const int n = soil.maxLayerCount;
  const int stackIndex = soil.FindGrid("Soil_Temperature_Stack", true);
  ASSERT_GT(stackIndex, 0);
  double*** T = soil.gridTable[stackIndex].stack;
  double** annual = nullptr;
  soil.ReadGrid(run.File("out/AnnualTemperature").c_str(), &annual, {.allocate = true});
  double** freezing = nullptr;
  soil.ReadGrid(run.File("out/FreezingDegreeDays").c_str(), &freezing, {.allocate = true});
  double** thawing = nullptr;
  soil.ReadGrid(run.File("out/thawingDegreeDays").c_str(), &thawing, {.allocate = true});
  double*** written = nullptr;
  ASSERT_EQ(soil.ReadStack(run.File("out/Soil_Temperature_Stack").c_str(), &written, false), n);
  // One step a day for ten days: thawing less freezing degree-days are the sum of the daily
  // means, ten times the mean. The mean lies at the surface (permafrost) or in layer 1 (none).
  ForEachBasinCell(soil, [&](int r, int c) {
    ASSERT_GE(freezing[r][c], 0.0);
    ASSERT_GE(thawing[r][c], 0.0);
    ASSERT_NEAR(thawing[r][c] - freezing[r][c], 10.0 * annual[r][c], 1e-9) << r << " " << c;
    ASSERT_TRUE(T[r][c][0] == annual[r][c] || T[r][c][1] == annual[r][c]) << r << " " << c;
    for (int k = 0; k <= n; ++k)
      ASSERT_EQ(written[r][c][k], T[r][c][k]) << r << " " << c << " " << k;
  });

  // The first step of the regular run keeps them.
  soil.PrepareTimeStep(24, 1, 1, 2012);
  ForEachBasinCell(soil, [&](int r, int c) {
    for (int k = 0; k <= n; ++k)
      ASSERT_EQ(T[r][c][k], written[r][c][k]) << r << " " << c << " " << k;
  });
  for (double** g : {annual, freezing, thawing})
    soil.FreeMatrix(g, soil.firstRow, soil.lastRow, 1, soil.ncols);
  soil.Free3DMatrix(written, soil.firstRow, soil.lastRow);
  run.app->ClearMemory();
}

} // namespace
