// The temperature pre-run of the soil model on the example basin (soil/heat/soilheatprerun.h): the
// work grids at free grid-table entries, the degree-day sums of a year of steps, the start
// profile of every cell, the files written and the release; and a grid table that is full.
#include "core/gridtable.h"
#include "soil/unsatzon.h"
#include "tables/soiltable.h"
#include "tests/support/apprun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using torrix::test::AllTexts;
using torrix::test::AppRun;
using torrix::test::ExampleThreeDays;
using torrix::test::ForEachBasinCell;
using torrix::test::ThrownCode;

// The example's soil model, which runs with heat transfer on, and its temperature stack.
class HeatedSoil {
public:
  explicit HeatedSoil(AppRun& run) : soil(*run.app->soil) {}

  // Sets the air temperature of every cell of the basin.
  void SetAirTemperature(double t) {
    double** grid = soil.gridTable[soil.FindGrid("temperature", false)].data;
    ForEachBasinCell(soil, [&](int r, int c) { grid[r][c] = t; });
  }
  double*** Stack() const { return soil.Owned("Soil_Temperature_Stack")->stack; }

  unsatzonmodellklasse& soil;
};

// Registers a placeholder grid under name at the first free entry; returns its index.
int Placeholder(unsatzonmodellklasse& soil, double** grid, const std::string& name) {
  return soil.RegisterAtFreeEntry(name.c_str(), grid, nullptr, 1, name.c_str(), 0, soil.firstRow,
                                  soil.lastRow);
}

TEST(SoilTemperaturePreRun, AYearOfStepsGivesTheStartProfileAndItsFiles) {
  AppRun run(ExampleThreeDays(), true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  HeatedSoil heated(run);
  unsatzonmodellklasse& soil = heated.soil;
  const int n = soil.maxLayerCount;

  // A heat flux from below of 0 in the even columns, of 0.06 W/m2 in the odd ones.
  double** heatFlux = soil.AllocMatrix(soil.firstRow, soil.lastRow, 0, soil.ncols, soil.nrows);
  ForEachBasinCell(soil, [&](int r, int c) { heatFlux[r][c] = c % 2 ? 0.06 : 0.0; });
  const int heatFluxIndex = Placeholder(soil, heatFlux, "HeatFlux_Lower_Boundary_Condition");

  // A hole in the grid table before a taken entry: the work grids take the hole and then the
  // entries after the taken one, each the next free entry.
  double** placeholder = soil.AllocMatrix(soil.firstRow, soil.lastRow, 0, soil.ncols, soil.nrows);
  const int hole = Placeholder(soil, placeholder, "hole");
  const int taken = Placeholder(soil, placeholder, "taken");
  soil.ReleaseGrid(hole);

  // Day 1 in two steps (-20 at hour 12, 2 at hour 24: a day mean of -9), days 2 to 200 at -9,
  // days 201 to 365 at 4 degC: FDD 200 x 9 = 1800, TDD 165 x 4 = 660, 366 steps of a day each
  // (P = 366 d) summing to -20 + 2 - 199 x 9 + 165 x 4 = -1149.
  heated.SetAirTemperature(-20.0);
  soil.PreSpinUp(12, 1, 1, 2012);
  EXPECT_EQ(soil.FindGrid("FreezingDegreeDays", false), hole);
  EXPECT_EQ(soil.FindGrid("thawingDegreeDays", false), taken + 1);
  EXPECT_EQ(soil.FindGrid("DailyTemperature", false), taken + 2);
  EXPECT_EQ(soil.FindGrid("AnnualTemperature", false), taken + 3);
  EXPECT_EQ(soil.gridTable[hole].fileName, "FreezingDegreeDays");
  for (int day = 1; day <= 365; ++day) {
    heated.SetAirTemperature(day == 1 ? 2.0 : (day <= 200 ? -9.0 : 4.0));
    soil.PreSpinUp(24, 1, 1, 2012);
  }
  double** freezing = soil.gridTable[hole].data;
  double** thawing = soil.gridTable[taken + 1].data;
  double** daily = soil.gridTable[taken + 2].data;
  int cells = 0;
  ForEachBasinCell(soil, [&](int r, int c) {
    ++cells;
    ASSERT_EQ(freezing[r][c], 1800.0) << r << " " << c;
    ASSERT_EQ(thawing[r][c], 660.0) << r << " " << c;
    ASSERT_EQ(daily[r][c], 0.0) << r << " " << c;
  });
  EXPECT_EQ(cells, 15066);

  soil.InitSoilTemperatures();
  EXPECT_FALSE(soil.heat.initialTemperaturesPending);
  for (const char* name :
       {"FreezingDegreeDays", "thawingDegreeDays", "DailyTemperature", "AnnualTemperature"})
    EXPECT_EQ(soil.FindGrid(name, false), 0) << name;
  EXPECT_TRUE(soil.gridTable[hole].IsFree());
  EXPECT_TRUE(soil.gridTable[taken + 1].IsFree());

  // Every cell: the mean air temperature -1149 / 366 at the surface, a straight line in height
  // down to the top of permafrost (frozen ground conducts better than thawed: with n-factors
  // of 1 and FDD > TDD, TTOP < 0) in layer 6, the first to reach 1 m (3 x 0.1 m + 3 x 0.3 m),
  // and from there warmer downwards by the flux from below, or the same without one.
  const double meanTemperature = -1149.0 / 366.0;
  double*** T = heated.Stack();
  double*** h = soil.Owned("geodetic_heads")->stack;
  ForEachBasinCell(soil, [&](int r, int c) {
    const double* t = T[r][c];
    ASSERT_NEAR(t[0], meanTemperature, 1e-12) << r << " " << c;
    ASSERT_LT(t[6], 0.0) << r << " " << c;
    const double slope = (t[6] - t[0]) / (h[r][c][6] - h[r][c][0]);
    for (int k = 1; k < 6; ++k)
      ASSERT_NEAR(t[k], t[0] + slope * (h[r][c][k] - h[r][c][0]), 1e-12) << r << " " << c;
    for (int k = 7; k <= n; ++k)
      if (c % 2)
        ASSERT_GT(t[k], t[k - 1]) << r << " " << c << " " << k;
      else
        ASSERT_EQ(t[k], t[k - 1]) << r << " " << c << " " << k;
  });

  // The files, in the example's output form (binary doubles), read back as they were.
  double** annual = nullptr;
  soil.ReadGrid(run.File("out/AnnualTemperature").c_str(), &annual, {.allocate = true});
  double** freezingBack = nullptr;
  soil.ReadGrid(run.File("out/FreezingDegreeDays").c_str(), &freezingBack, {.allocate = true});
  double** thawingBack = nullptr;
  soil.ReadGrid(run.File("out/thawingDegreeDays").c_str(), &thawingBack, {.allocate = true});
  double*** stackBack = nullptr;
  EXPECT_EQ(soil.ReadStack(run.File("out/Soil_Temperature_Stack").c_str(), &stackBack, false), n);
  ForEachBasinCell(soil, [&](int r, int c) {
    ASSERT_NEAR(annual[r][c], meanTemperature, 1e-12) << r << " " << c;
    ASSERT_EQ(freezingBack[r][c], 1800.0) << r << " " << c;
    ASSERT_EQ(thawingBack[r][c], 660.0) << r << " " << c;
    for (int k = 0; k <= n; ++k)
      ASSERT_EQ(stackBack[r][c][k], T[r][c][k]) << r << " " << c << " " << k;
  });
  EXPECT_FALSE(std::filesystem::exists(run.File("out/DailyTemperature")));
  for (double** g : {annual, freezingBack, thawingBack})
    soil.FreeMatrix(g, soil.firstRow, soil.lastRow, 0, soil.ncols);
  soil.Free3DMatrix(stackBack, soil.firstRow, soil.lastRow);
  soil.ReleaseGrid(taken);
  soil.FreeMatrix(placeholder, soil.firstRow, soil.lastRow, 0, soil.ncols);
  soil.ReleaseGrid(heatFluxIndex);
  soil.FreeMatrix(heatFlux, soil.firstRow, soil.lastRow, 0, soil.ncols);
}

TEST(SoilTemperaturePreRun, AFullGridTableStopsTheFirstStep) {
  AppRun run(ExampleThreeDays(), true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  HeatedSoil heated(run);
  unsatzonmodellklasse& soil = heated.soil;
  // Two entries left: the third work grid finds none.
  double** placeholder = soil.AllocMatrix(soil.firstRow, soil.lastRow, 0, soil.ncols, soil.nrows);
  std::vector<int> placeholders;
  while (soil.FreeGridEntry() < kGridTableLimit - 2)
    placeholders.push_back(
        Placeholder(soil, placeholder, "placeholder" + std::to_string(placeholders.size())));
  EXPECT_EQ(ThrownCode([&] { soil.PreSpinUp(24, 1, 1, 2012); }), 12);
  EXPECT_EQ(run.Texts().back(), "no more free grids in memory, (max. 1000)!");
  // The two grids made are released with their entries.
  EXPECT_EQ(soil.FreeGridEntry(), kGridTableLimit - 2);
  for (auto it = placeholders.rbegin(); it != placeholders.rend(); ++it)
    soil.ReleaseGrid(*it);
  soil.FreeMatrix(placeholder, soil.firstRow, soil.lastRow, 0, soil.ncols);
}

} // namespace
