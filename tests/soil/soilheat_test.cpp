// The soil heat in the soil model's set-up and step on the example basin (examples/basin, heat
// transfer on): the section as read and handed to the cell step, the soil table's thermal
// defaults and freezing tables, the lower boundary made or taken, the initial temperature
// profile, the heat input of a cell, the thaw-depth table, and the settings refused at set-up.
// Expected numbers: tests/data/soil/soilheat_setup.py (its output beside it).
#include "core/gridtable.h"
#include "soil/columnstep.h"
#include "soil/unsatzon.h"
#include "tables/soiltable.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/asciigrid.h"
#include "tests/support/settingcases.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::test::AllTexts;
using torrix::test::AppRun;
using torrix::test::ExampleThreeDays;
using torrix::test::ForEachBasinCell;
using torrix::test::ReadFile;
using torrix::test::Replaced;
using torrix::test::WithoutGroundwater;

// The control text with the value of the [heat_transfer] line of key (e.g. "dTModKmin") set.
std::string WithHeatValue(const std::string& control, const std::string& key,
                          const std::string& value) {
  const std::regex line("\n[^ \n]+( +" + key + ":)");
  EXPECT_TRUE(std::regex_search(control, line)) << key;
  return std::regex_replace(control, line, "\n" + value + "$1",
                            std::regex_constants::format_first_only);
}

// The nineteen values of [heat_transfer] as read, in the order of the section's lines.
std::array<double, 19> NineteenValues(const torrix::SoilHeatSettings& s) {
  return {s.dTModLowBoundBase,  s.dTModLapseRate,   s.dTModCDrySoil,
          s.dTModRhoDrySoil,    s.dTModLamDrySoil,  s.dTModKmin,
          s.dTModLamWat,        s.dTModLamIce,      s.dTModCWater,
          s.dTModCIce20,        s.dTModCIce0,       s.dTModLatHeat,
          s.dTModRhoWater,      s.dTModFactor,      s.dTModSEForStat,
          s.dTModShortestStep,  s.dTModLongestStep, s.dTModNFactorFreezing,
          s.dTModNFactorThawing};
}

const soil_table_entry& SoilType(const unsatzonmodellklasse& soil, int type) {
  return (*soil.parameterTables.soilTable)[static_cast<std::size_t>(type)];
}

// Each of the nineteen values read into its field and handed to the cell step; the soil table's
// thermal values replaced where they are negative only; the freezing tables and conductivity
// factors built with the factor and the water conductivity read; the lower boundary made from
// the elevation.
TEST(SoilHeatSetUp, ValuesReadReachTheSoilTableTheBoundaryAndTheCellStep) {
  std::string control = ExampleThreeDays();
  const struct {
    const char* key;
    const char* value;
  } values[] = {{"dTModLowBoundBase", "11.5"},  {"dTModLapseRate", "-0.006"},
                {"dTModCDrySoil", "810"},       {"dTModRhoDrySoil", "1510"},
                {"dTModLamDrySoil", "0.61"},    {"dTModKmin", "2e-10"},
                {"dTModLamWat", "0.6"},         {"dTModLamIce", "2.2"},
                {"dTModCWater", "4180"},        {"dTModCIce20", "1950"},
                {"dTModCIce0", "2100"},         {"dTModLatHeat", "333000"},
                {"dTModRhoWater", "999"},       {"dTModFactor", "2.0"},
                {"dTModSEForStat", "0.4"},      {"dTModShortestStep", "90"},
                {"dTModLongestStep", "1200.5"}, {"dTModNFactorFreezing", "0.7"},
                {"dTModNFactorThawing", "0.9"}};
  for (const auto& v : values)
    control = WithHeatValue(control, v.key, v.value);
  // Type 1 gives some thermal values (0 is one), type 3 its frozen conductivity; type 2 none.
  control = Replaced(control, "GrainSizeDist = 0.20 0.65 0.15; }\n2",
                     "GrainSizeDist = 0.20 0.65 0.15; DryDensity = 0 1400; DryHeatCapacity = -1 "
                     "900; DryThermalConduct = 2.0 -5; KMinFrozenSoil = 0; }\n2");
  control = Replaced(control, "GrainSizeDist = 0.65 0.25 0.10; }",
                     "GrainSizeDist = 0.65 0.25 0.10; KMinFrozenSoil = 1e-9; }");
  AppRun run(control, true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  unsatzonmodellklasse& soil = *run.app->soil;

  const torrix::SoilHeatSettings& s = soil.heat.settings;
  const std::array<double, 19> read = NineteenValues(s);
  for (std::size_t i = 0; i < std::size(values); ++i)
    EXPECT_EQ(read[i], std::stod(values[i].value)) << values[i].key;
  EXPECT_EQ(s.heatTransferMode, 1);
  EXPECT_EQ(s.heatTransferMethod, 12);
  EXPECT_EQ(s.temperatureStack.fileName, "soil_temperature");
  EXPECT_EQ(s.temperatureStack.writeCode, 1);
  EXPECT_EQ(s.thawStatistics.fileName, "thaw_depth.tab");
  EXPECT_EQ(s.thawDepthGrid.fileName, "thaw_depth");

  const torrix::SoilHeatParameters& p = soil.heat.Parameters();
  EXPECT_EQ(p.method, 12);
  EXPECT_EQ(p.lambdaWater, 0.6);
  EXPECT_EQ(p.lambdaIce, 2.2);
  EXPECT_EQ(p.latentHeat, 333000.0);
  EXPECT_EQ(p.rhoWater, 999.0);
  EXPECT_EQ(p.cWater, 4180.0);
  EXPECT_EQ(p.cIce0, 2100.0);
  EXPECT_EQ(p.cIce20, 1950.0);
  EXPECT_EQ(p.shortestStep, 90.0);
  EXPECT_EQ(p.longestStep, 1200.5); // a length in seconds, not cut to whole seconds
  EXPECT_EQ(p.nFactorFreezing, 0.7);
  EXPECT_EQ(p.nFactorThawing, 0.9);
  EXPECT_EQ(p.frozenShare, 0.4);
  EXPECT_FALSE(p.heatFluxBoundary);

  // Layers 1 to 3 form the top horizon, 4 to 8 the one below.
  const soil_table_entry& one = SoilType(soil, 1);
  const soil_table_entry& two = SoilType(soil, 2);
  const soil_table_entry& three = SoilType(soil, 3);
  for (int k = 1; k <= 8; ++k) {
    const std::size_t l = static_cast<std::size_t>(k);
    const bool top = k <= 3;
    EXPECT_EQ(one.DryDensity[l], top ? 0.0 : 1400.0) << k;
    EXPECT_EQ(one.DryHeatCapacity[l], top ? 810.0 : 900.0) << k;
    EXPECT_EQ(one.DryThermalConduct[l], top ? 2.0 : 0.61) << k;
    EXPECT_EQ(two.DryDensity[l], 1510.0) << k;
    EXPECT_EQ(two.DryHeatCapacity[l], 810.0) << k;
    EXPECT_EQ(two.DryThermalConduct[l], 0.61) << k;
    EXPECT_EQ(two.unfrozenTable[l].size(), 1001u) << k;
  }
  EXPECT_EQ(one.KMinFrozenSoil, 0.0);
  EXPECT_EQ(one.lnKMinFrozenSoil, -27.631);
  EXPECT_EQ(two.KMinFrozenSoil, 2e-10);
  EXPECT_NEAR(two.lnKMinFrozenSoil, -22.3327037493, 1e-9); // ln(2e-10)
  EXPECT_EQ(three.KMinFrozenSoil, 1e-9);
  // With the factor 2.0 read: the water of type 2's top layer at -10 degC.
  EXPECT_NEAR(two.unfrozenTable[1][1000], 0.220019704501579, 1e-12);
  EXPECT_NEAR(two.heatSolidFactor[1], 0.761958659800029, 1e-12);
  EXPECT_NEAR(two.heatSolidFactor[4], 0.747041283332744, 1e-12);
  EXPECT_NEAR(one.heatSolidFactor[1], 1.46408569594563, 1e-12);
  EXPECT_NEAR(two.heatWaterFactor[1], 0.794635682240204, 1e-12);

  // No lower boundary among the grids: made from each cell's surface elevation.
  const auto* lower = soil.Owned("T_Lower_Boundary_Condition");
  ASSERT_TRUE(lower);
  double** elevation = soil.gridTable[2].data;
  int cells = 0;
  ForEachBasinCell(soil, [&](int r, int c) {
    ++cells;
    EXPECT_NEAR(lower->grid[r][c], 11.5 - 0.006 * elevation[r][c], 1e-12) << r << " " << c;
  });
  EXPECT_EQ(cells, 15066);
  EXPECT_EQ(soil.gridTable[lower->index].onesDigit, 0);
}

// A first value of 0 leaves heat transfer off and every value at its default, whatever the
// lines after it hold; nothing of the soil heat is made.
TEST(SoilHeatSetUp, SectionSwitchedOffLeavesTheDefaults) {
  std::string control = Replaced(ExampleThreeDays(), "1                      heat transfer",
                                 "0                      heat transfer");
  control = WithHeatValue(control, "dTModKmin", "3e-9");
  control = WithHeatValue(control, "dTModLongestStep", "0");
  AppRun run(control, true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  const unsatzonmodellklasse& soil = *run.app->soil;
  const torrix::SoilHeatSettings& s = soil.heat.settings;
  const std::array<double, 19> read = NineteenValues(s);
  const double defaults[] = {12.0, -0.007, 800.0,  1500.0, 0.58,   1e-10, 0.5562,
                             2.33, 4187.0, 1940.0, 2090.0, 334000, 1000,  1.22,
                             0.5,  60.0,   1800.0, 1.0,    1.0};
  for (std::size_t i = 0; i < std::size(read); ++i)
    EXPECT_EQ(read[i], defaults[i]) << i;
  EXPECT_FALSE(soil.heat.On());
  EXPECT_EQ(s.heatTransferMethod, 0);
  for (const char* name : {"Soil_Temperature_Stack", "T_Lower_Boundary_Condition", "ThawDepthTMod"})
    EXPECT_EQ(soil.Owned(name), nullptr) << name;
  EXPECT_EQ(SoilType(soil, 2).DryDensity[1], -1.0);
  EXPECT_TRUE(SoilType(soil, 2).heatSolidFactor.empty());
  EXPECT_FALSE(std::filesystem::exists(run.File("out/thaw_depth.tab")));
}

// The example's elevations all set to 2000 m.
void FlattenTo2000m(const AppRun& run) {
  std::istringstream in(ReadFile(run.File("dem.asc")));
  std::string line, flat;
  for (int k = 0; k < 6 && std::getline(in, line); ++k)
    flat += line + "\n";
  for (std::string word; in >> word;)
    flat += (word == "-9999.00" ? word : std::string("2000")) + " ";
  torrix::test::WriteFile(run.File("dem.asc"), flat + "\n");
}

// At 2000 m the default lower boundary is 12.0 + (-0.007 x 2000) = -2.0 degC, made on the own
// cells and written at once as a grid file; the first step's initial profile runs from the air
// at the surface to it at the bottom of the profile, each layer at its middle.
TEST(SoilHeatSetUp, LowerBoundaryAt2000mAndTheInitialProfile) {
  // Without the lakes, whose level the flattened terrain would not match.
  AppRun run(Replaced(torrix::test::WithoutLakes(ExampleThreeDays()), "WriteAsciiGrids = 0",
                      "WriteAsciiGrids = 1"),
             true);
  FlattenTo2000m(run);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  unsatzonmodellklasse& soil = *run.app->soil;
  const auto* lower = soil.Owned("T_Lower_Boundary_Condition");
  ASSERT_TRUE(lower);
  const torrix::test::AsciiGrid written =
      torrix::test::ReadAsciiGrid(run.File("out/T_Lower_Boundary_Condition"));
  int cells = 0;
  ForEachBasinCell(soil, [&](int r, int c) {
    ++cells;
    EXPECT_NEAR(lower->grid[r][c], -2.0, 1e-12);
    EXPECT_NEAR(written.At(r, c), -2.0, 1e-12);
  });
  EXPECT_EQ(cells, 15066);
  EXPECT_EQ(written.At(1, 1), soil.nodata);

  // Until the first step the temperatures are 0 and owed their profile.
  const auto* T = soil.Owned("Soil_Temperature_Stack");
  ASSERT_TRUE(T);
  EXPECT_TRUE(soil.heat.initialTemperaturesPending);
  EXPECT_EQ(T->stack[100][100][4], 0.0);
  double** air = soil.gridTable[soil.GetGridIndex("temperature")].data;
  ForEachBasinCell(soil, [&](int r, int c) { air[r][c] = 8.0; });
  soil.PrepareTimeStep(24, 1, 1, 2012);
  const double expected[] = {-2.0,
                             7.72222222222222,
                             7.16666666666667,
                             6.61111111111111,
                             5.5,
                             3.83333333333333,
                             2.16666666666667,
                             0.5,
                             -1.16666666666667};
  // Heights near 2000 m carry rounding of some 1e-13 m into the depths.
  int differing = 0;
  ForEachBasinCell(soil, [&](int r, int c) {
    for (int k = 0; k <= 8; ++k)
      if (std::abs(T->stack[r][c][k] - expected[k]) > 1e-9) ++differing;
  });
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(T->stack[1][1][1], soil.nodata);
  // Set once: a later step leaves the temperatures to the heat transfer.
  EXPECT_FALSE(soil.heat.initialTemperaturesPending);
  ForEachBasinCell(soil, [&](int r, int c) { air[r][c] = 20.0; });
  soil.PrepareTimeStep(24, 2, 1, 2012);
  EXPECT_NEAR(T->stack[100][100][1], expected[1], 1e-9);
}

// A lower boundary among the grids is taken as it is, and so is a heat flux below the profile;
// a cell's heat input holds its air temperature, both boundaries, its snow and the n-factors
// of its first land use at the date.
TEST(SoilHeatStep, ACellTakesItsGridsAndTheNFactorsOfItsLandUseAtTheDate) {
  std::string control = torrix::test::WithStandardGrids(
      WithoutGroundwater(ExampleThreeDays()),
      "tl T_Lower_Boundary_Condition 0 readcode = 0 defaultValue = 3.5\n"
      "hf HeatFlux_Lower_Boundary_Condition 0 readcode = 0 "
      "defaultValue = 0.06\n");
  // Deciduous forest (record 1) with n-factors; pasture (2) without.
  control = Replaced(control, "  AltDep    = 0.0   0.025 0.025 -0.025 -0.025 0.0; }\n2",
                     "  AltDep    = 0.0   0.025 0.025 -0.025 -0.025 0.0;\n"
                     "  n-factor  = 0.5   0.7   0.7   0.7    0.7    0.5;\n"
                     "  nf_freezing = 0.8; nf_thawing = 1.1; }\n2");
  AppRun run(control, true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  unsatzonmodellklasse& soil = *run.app->soil;
  EXPECT_EQ(soil.Owned("T_Lower_Boundary_Condition"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(run.File("out/T_Lower_Boundary_Condition")));
  EXPECT_TRUE(soil.heat.Parameters().heatFluxBoundary);

  double** landuse = soil.gridTable[soil.GetGridIndex("landuse1")].data;
  double** air = soil.gridTable[soil.GetGridIndex("temperature")].data;
  double** snow = soil.gridTable[soil.GetGridIndex("snowstorage_solid")].data;
  int forest[2] = {0, 0}, pasture[2] = {0, 0};
  ForEachBasinCell(soil, [&](int r, int c) {
    int* cell = landuse[r][c] == 1.0 ? forest : (landuse[r][c] == 2.0 ? pasture : nullptr);
    if (cell && cell[0] == 0) {
      cell[0] = r;
      cell[1] = c;
    }
  });
  ASSERT_GT(forest[0], 0);
  ASSERT_GT(pasture[0], 0);
  air[forest[0]][forest[1]] = -3.25;
  snow[forest[0]][forest[1]] = 12.5;
  // 10 February, day 41: between the samples of days 1 (0.5) and 105 (0.7).
  soil.currentDate = {24, 10, 2, 2012};
  soil.heat.ResolveStepGrids(soil.HeatHost());
  torrix::ColumnInput in;
  soil.heat.FillCellInput(forest[0], forest[1], soil.nodata, in);
  EXPECT_TRUE(in.heat);
  EXPECT_EQ(in.heatParameters, &soil.heat.Parameters());
  EXPECT_EQ(in.heatCell.airTemperature, -3.25);
  EXPECT_EQ(in.heatCell.lowerBoundary, 3.5);
  EXPECT_EQ(in.heatCell.lowerHeatFlux, 0.06);
  EXPECT_NEAR(in.heatCell.nFactorAtDate, 0.5 + 0.2 * 40.0 / 104.0, 1e-12);
  EXPECT_EQ(in.heatCell.nFactorFreezing, 0.8);
  EXPECT_EQ(in.heatCell.nFactorThawing, 1.1);
  EXPECT_TRUE(in.heatCell.snowGrid);
  EXPECT_EQ(in.heatCell.snowSolid, 12.5);
  EXPECT_FALSE(in.heatCell.frozenInGroundwater); // no groundwater model
  soil.heat.FillCellInput(pasture[0], pasture[1], soil.nodata, in);
  EXPECT_LT(in.heatCell.nFactorAtDate, 0.0);
  EXPECT_LT(in.heatCell.nFactorFreezing, 0.0);
  EXPECT_LT(in.heatCell.nFactorThawing, 0.0);

  // The first step's profile ends at the lower boundary given.
  soil.PrepareTimeStep(24, 1, 1, 2012);
  EXPECT_EQ(soil.Owned("Soil_Temperature_Stack")->stack[forest[0]][forest[1]][0], 3.5);
}

// The thaw depth: its grid of every own cell and its table per subbasin, a row per step.
TEST(SoilHeatStep, ThawDepthGridAndTableOfEveryStep) {
  AppRun run(WithoutGroundwater(ExampleThreeDays()), true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  ASSERT_EQ(torrix::test::ThrownCode([&] { run.app->run(); }), 0) << AllTexts(run);
  const unsatzonmodellklasse& soil = *run.app->soil;
  const auto* thaw = soil.Owned("ThawDepthTMod");
  ASSERT_TRUE(thaw);
  EXPECT_EQ(soil.gridTable[thaw->index].fileName, "thaw_depth");
  EXPECT_TRUE(std::filesystem::exists(run.File("out/thaw_depth")));
  // Without the grids of a groundwater model there is no frozen thickness below its table.
  EXPECT_EQ(soil.Owned("frozenSoilInGroundwater"), nullptr);
  run.app->soil->FlushBuffers();
  std::istringstream table(ReadFile(run.File("out/thaw_depth.tab")));
  std::vector<std::string> lines;
  for (std::string line; std::getline(table, line);)
    lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u + 3u);
  EXPECT_EQ(lines[1], "soil thaw depth [m] _submodel:unsatzon_model");
  EXPECT_EQ(lines[5].substr(0, 13), "2012\t 1\t 3\t24");
}

// With the grids "gw_k_x_1" and "gw_k_y_1" the frozen thickness below the groundwater table
// starts at the depth of the profile.
TEST(SoilHeatSetUp, FrozenSoilInGroundwaterStartsAtTheProfileDepth) {
  AppRun run(torrix::test::WithStandardGrids(ExampleThreeDays(),
                                             "kx gw_k_x_1 0 readcode = 0 defaultValue = 1e-4\n"
                                             "ky gw_k_y_1 0 readcode = 0 defaultValue = 1e-4\n"),
             true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  const unsatzonmodellklasse& soil = *run.app->soil;
  const auto* frozen = soil.Owned("frozenSoilInGroundwater");
  ASSERT_TRUE(frozen);
  int differing = 0;
  ForEachBasinCell(soil, [&](int r, int c) {
    if (std::abs(frozen->grid[r][c] - 1.8) > 1e-9) ++differing;
  });
  EXPECT_EQ(differing, 0);
}

// Settings refused at set-up, one row per mistake, each with its code and message.
TEST(SoilHeatSettings, RefusedAtSetUp) {
  using torrix::test::ExampleTenDays;
  // "line <n> of basin.ctl" of the line that holds piece.
  auto lineOf = [](const std::string& control, const std::string& piece) {
    const std::size_t at = control.find(piece);
    return "line " + std::to_string(std::count(control.begin(), control.begin() + at, '\n') + 1) +
           " of basin.ctl";
  };
  const std::string shortest = WithHeatValue(ExampleTenDays(), "dTModShortestStep", "0");
  const std::string longest = WithHeatValue(ExampleTenDays(), "dTModLongestStep", "-1800");
  // No air temperature interpolated, and the modules before the soil model that need it off.
  std::string noAir = Replaced(ExampleTenDays(), "[meteo_data_count]\n6", "[meteo_data_count]\n5");
  noAir =
      Replaced(noAir, "temperature_min\ntemperature\nwind_speed", "temperature_min\nwind_speed");
  noAir = torrix::test::WithoutSnow(noAir);
  noAir = Replaced(noAir, "1       do_it", "0       do_it");
  noAir = Replaced(noAir, "[evapotranspiration]\n1 ", "[evapotranspiration]\n0 ");
  noAir = Replaced(noAir, "[interception_model]\n1 ", "[interception_model]\n0 ");
  const std::string refused = "is refused: the heat sub-steps of a cell are bounded by a length in "
                              "seconds above 0; with 0 or less their division would never end";
  // Values no soil can have, each with the rule its refusal gives.
  const struct {
    const char* what;
    const char* key;
    const char* value;
    std::string rule;
  } values[] = {
      {"a conductivity of water of -0.56 (NaN in real ET)", "dTModLamWat", "-0.56",
       "the thermal conductivity of water [W/(m K)] is above 0; 0 or less gives NaN "
       "temperatures"},
      {"a lower temperature bound of 1e6 (soil at 465,019 degC)", "dTModLowBoundBase", "1e6",
       "the temperature of the deep soil at sea level lies within -60 and 60 degC"},
      {"a lapse rate of 1 K/m", "dTModLapseRate", "1",
       "the lower boundary changes by at most 0.1 K per m of elevation (100 K per km)"},
      {"a heat capacity of water of 0", "dTModCWater", "0",
       "the heat capacity of water [J/(kg K)] is above 0; 0 divides the heat step by 0"},
      {"a density of water of 0", "dTModRhoWater", "0",
       "the density of water [kg/m3] is above 0; 0 takes the water out of the heat balance"},
      {"a negative latent heat (thaw 100 times deeper)", "dTModLatHeat", "-334000",
       "the latent heat of fusion [J/kg] is above 0; a negative one releases heat on thawing"},
      {"a freezing-curve factor of 0 (the soil never freezes)", "dTModFactor", "0",
       "the factor of the freezing curves is above 0; with 0 the soil never freezes"},
      {"a negative n-factor", "dTModNFactorFreezing", "-1",
       "an n-factor scales the air temperature to the surface's and is 0 or above"},
      {"a frozen-share threshold of 2", "dTModSEForStat", "2",
       "the liquid share that marks a frozen layer lies within 0 and 1"},
      {"a dry-soil heat capacity of 0", "dTModCDrySoil", "0",
       "a heat capacity [J/(kg K)] is above 0; it stands for every soil layer without its own"},
      {"a dry-soil density of -1", "dTModRhoDrySoil", "-1",
       "a density [kg/m3] is above 0; it stands for every soil layer without its own"},
      {"a dry-soil conductivity of 0", "dTModLamDrySoil", "0",
       "a thermal conductivity [W/(m K)] is above 0; it stands for every soil layer without its "
       "own"},
      {"a least frozen conductivity of 0", "dTModKmin", "0",
       "a conductivity of frozen soil [m/s] is above 0: its logarithm is taken"},
      {"an ice conductivity of 0", "dTModLamIce", "0",
       "the thermal conductivity of ice [W/(m K)] is above 0"},
      {"an ice heat capacity of -1940", "dTModCIce20", "-1940",
       "the heat capacity of ice [J/(kg K)] is above 0"},
      {"a shortest heat sub-step longer than the longest", "dTModShortestStep", "3600",
       "the shortest heat sub-step is at most the longest (1800 s at @longest)"},
  };
  std::vector<torrix::test::SettingCase> cases;
  for (const auto& v : values) {
    const std::string control = WithHeatValue(ExampleTenDays(), v.key, v.value);
    std::string rule = v.rule;
    if (const std::size_t at = rule.find("@longest"); at != std::string::npos)
      rule.replace(at, 8, lineOf(control, "dTModLongestStep:"));
    std::string value = v.value;
    if (value == "1e6") value = "1000000";
    cases.push_back({v.what, control, 17,
                     "section [heat_transfer], \" " + std::string(v.key) + " \" " + value + " at " +
                         lineOf(control, std::string(v.key) + ":") + " is refused: " + rule});
  }
  // A constant of nature moved by more than a fifth: legal (a calibration), but told.
  const std::string heavyWater =
      WithHeatValue(torrix::test::ExampleThreeDays(), "dTModRhoWater", "1300");
  cases.push_back(
      {"a density of water of 1300", heavyWater, 0,
       "1300 at " + lineOf(heavyWater, "dTModRhoWater:") + " is more than 20 % from nature"});
  // Dry thermal values of 0 in the soil table: a solid part without heat, mass or conduction,
  // kept as the soil table gives it, and told.
  for (const char* key : {"DryHeatCapacity", "DryDensity", "DryThermalConduct"})
    cases.push_back({std::string(key) + " of 0",
                     Replaced(torrix::test::ExampleThreeDays(), "alpha = 2.0 3.6;",
                              "alpha = 2.0 3.6; " + std::string(key) + " = 0 -1;"),
                     0,
                     std::string(key) + "&quot;: 0 in layer 1 is kept: the solid part of the "
                                        "layers with 0 adds nothing to their heat balance"});
  // The conductivity of frozen ground of [permafrost], read with the heat transfer off.
  std::string permafrost = torrix::test::WithoutSnow(ExampleTenDays());
  permafrost = Replaced(permafrost, "[irrigation]",
                        "[permafrost]\n1\n0.5\n0.5\nthaw.tab 0\n-3e-8   reduced k_sat (in m/s)\n"
                        "[irrigation]");
  permafrost = torrix::test::WithStandardGrids(
      permafrost, "p1 PermafrostThawDepth 0 readcode = 0 defaultValue = 1\n"
                  "p2 SnowFreeDaysGrid 0 readcode = 0 defaultValue = 100\n"
                  "p3 ThawCoeffPermaFrost 0 readcode = 0 defaultValue = 0.1\n");
  permafrost =
      Replaced(permafrost, "1                      heat transfer (0: off)\n12 ", "0   off\n11 ");
  cases.push_back({"a negative conductivity of frozen ground", permafrost, 17,
                   "section [permafrost], \"reduced k_sat (in m/s)\" -3e-08 at " +
                       lineOf(permafrost, "-3e-8   reduced") +
                       " is refused: a conductivity of frozen ground [m/s] is 0 or above"});
  torrix::test::RunSettingCases(cases);
  torrix::test::RunSettingCases({
      {"a shortest heat sub-step of 0 (the sub-step count of a cell never stopped growing)",
       shortest, 17,
       "section [heat_transfer], \" dTModShortestStep \" 0 at " +
           lineOf(shortest, "dTModShortestStep:") + " " + refused},
      {"a negative longest heat sub-step", longest, 17,
       "section [heat_transfer], \" dTModLongestStep \" -1800 at " +
           lineOf(longest, "dTModLongestStep:") + " " + refused},
      {"no air temperature", noAir, 33,
       "temperature not found in memory,\nThese data are needed within unsatzon_model"},
  });
}

} // namespace
