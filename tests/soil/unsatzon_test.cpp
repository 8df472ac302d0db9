// The soil model's set-up on the example basin (examples/basin) with the module switched on:
// its section and the per-subbasin values, the refusals of bad sections with their codes and
// messages, the start state it computes and writes, reading that state back, and the stop at
// its first step. And the module switched off.
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/hrurecord.h"
#include "soil/unsatzon.h"
#include "tables/soiltable.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/moduletest.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using torrix::test::AllTexts;
using torrix::test::AppRun;
using torrix::test::ExampleThreeDays;
using torrix::test::ForEachBasinCell;
using torrix::test::ReadFile;
using torrix::test::Replaced;
using torrix::test::ThrownCode;
using torrix::test::WithGlaciers;
using torrix::test::WithoutSnow;

bool SaidPart(const AppRun& run, const std::string& part) {
  return run.SaidPart(part);
}

TEST(SoilModelOnTheExample, SetsUpWritesItsStartStateAndRunsItsSteps) {
  // Without the lakes, whose cells start saturated.
  AppRun run(torrix::test::WithoutLakes(ExampleThreeDays()), true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  unsatzonmodellklasse& soil = *run.app->soil;
  EXPECT_EQ(soil.flowControl, 1);
  EXPECT_EQ(soil.maxLayerCount, 8);
  EXPECT_EQ(soil.zoneTable.zoneCount, 9);
  EXPECT_EQ(soil.GetStorageFileName(), std::string("storage.ftz_0"));
  // Without a grid of its own the subbasins are the model's zones.
  EXPECT_GT(soil.FindGrid("zonegrid_soilmodel", false), 0);
  EXPECT_TRUE(SaidPart(run, "file unsatzon, compiled at "));
  // The example has no flow-time grid.
  EXPECT_TRUE(SaidPart(run, "There was no flow travel time grid for surface runoff"));

  // ini_gw_level 2 with 8 layers (3 of 0.1 m over 5 of 0.3 m): four unsaturated layers, the
  // table at the top of layer 5, 0.6 m below the surface; layers 5 to 8 saturated.
  const auto* theta = soil.Owned("theta");
  const auto* distance = soil.Owned("groundwater_distance");
  const auto* level = soil.Owned("groundwater_level");
  const auto* heights = soil.Owned("geodetic_heads");
  ASSERT_TRUE(theta && distance && level && heights);
  double** soilTypes = soil.gridTable[soil.FindGrid("soil_types", false)].data;
  int cells = 0;
  ForEachBasinCell(soil, [&](int r, int c) {
    ++cells;
    const soil_table_entry& entry =
        (*soil.parameterTables.soilTable)[static_cast<std::size_t>(soilTypes[r][c])];
    EXPECT_EQ(level->grid[r][c], 5) << r << " " << c;
    EXPECT_NEAR(distance->grid[r][c], -0.6, 1e-9) << r << " " << c;
    EXPECT_NEAR(heights->stack[r][c][0] - heights->stack[r][c][8], 1.8, 1e-9);
    for (int k = 1; k <= 4; ++k) {
      EXPECT_LT(theta->stack[r][c][k], entry.theta_sat[static_cast<std::size_t>(k)]);
      EXPECT_GT(theta->stack[r][c][k], entry.theta_res[static_cast<std::size_t>(k)]);
    }
    for (int k = 5; k <= 8; ++k)
      EXPECT_EQ(theta->stack[r][c][k], entry.theta_sat[static_cast<std::size_t>(k)]);
  });
  EXPECT_EQ(cells, 15066);

  // The state grids and stacks with write code 1 are written at set-up.
  for (const char* file : {"out/theta", "out/hydraulic_heads", "out/geodetic_heads",
                           "out/gw_distance", "out/gw_level", "out/gw_theta"})
    EXPECT_TRUE(std::filesystem::exists(run.File(file))) << file;
  EXPECT_FALSE(std::filesystem::exists(run.File("out/q_down")));
  const std::string log = ReadFile(run.File("modell_0.log"));
  EXPECT_NE(log.find("mean soil water content for all cells at model-start: "), std::string::npos);

  // Three days of steps keep every content within its bounds.
  EXPECT_EQ(ThrownCode([&] { run.app->run(); }), 0) << AllTexts(run);
  int outside = 0;
  ForEachBasinCell(soil, [&](int r, int c) {
    const soil_table_entry& entry =
        (*soil.parameterTables.soilTable)[static_cast<std::size_t>(soilTypes[r][c])];
    for (int k = 1; k <= 8; ++k) {
      const double t = theta->stack[r][c][k];
      if (t < 0.0 || t > entry.theta_sat[static_cast<std::size_t>(k)] + 0.001) ++outside;
    }
  });
  EXPECT_EQ(outside, 0);
}

// The grids that only a reader after the step needs (the layer fluxes, percolation, capillary
// rise, ...) are made with the example's control point and left out without it; the state and
// the fluxes that other modules take are the same either way.
TEST(SoilModelOnTheExample, GridsKeptOnlyForAReaderChangeNoResult) {
  std::vector<std::vector<double>> results;
  for (bool controlPoint : {true, false}) {
    std::string control = ExampleThreeDays();
    if (!controlPoint)
      control = Replaced(control, "182 82                 control point row and column",
                         "0 0                    control point row and column");
    AppRun run(control, true);
    ASSERT_EQ(run.Build(), 0) << AllTexts(run);
    ASSERT_EQ(ThrownCode([&] { run.app->run(); }), 0) << AllTexts(run);
    const unsatzonmodellklasse& soil = *run.app->soil;
    for (const char* kept :
         {"q_down", "Percolation", "Capillar_Uprise", "ROOTgrid", "macropore_infiltration",
          "infiltration_excess", "total_infiltration", "infiltration_saturation"})
      EXPECT_EQ(soil.Owned(kept) != nullptr, controlPoint) << kept;
    std::vector<double> values;
    ForEachBasinCell(soil, [&](int r, int c) {
      for (const char* stack : {"theta", "hydraulic_heads"})
        for (int k = 0; k <= 8; ++k)
          values.push_back(soil.Owned(stack)->stack[r][c][k]);
      for (const char* grid : {"groundwater_distance", "directflow", "interflow", "baseflow",
                               "groundwater_recharge", "SB_2_grid", "q_downext"})
        values.push_back(soil.Owned(grid)->grid[r][c]);
    });
    results.push_back(values);
  }
  ASSERT_EQ(results[0].size(), results[1].size());
  EXPECT_TRUE(results[0] == results[1]);
}

// Three days of steps with 1 and with 8 threads give the same state and fluxes.
TEST(SoilModelOnTheExample, StepsDoNotDependOnTheThreads) {
  std::vector<std::vector<double>> results;
  for (int threads : {1, 8}) {
    omp_set_num_threads(threads);
    AppRun run(ExampleThreeDays(), true);
    ASSERT_EQ(run.Build(), 0) << AllTexts(run);
    ASSERT_EQ(ThrownCode([&] { run.app->run(); }), 0) << AllTexts(run);
    const unsatzonmodellklasse& soil = *run.app->soil;
    std::vector<double> values;
    ForEachBasinCell(soil, [&](int r, int c) {
      for (const char* stack : {"theta", "hydraulic_heads", "q_down"})
        for (int k = 0; k <= 8; ++k)
          values.push_back(soil.Owned(stack)->stack[r][c][k]);
      for (const char* grid : {"groundwater_distance", "directflow", "interflow", "baseflow",
                               "groundwater_recharge", "SB_2_grid"})
        values.push_back(soil.Owned(grid)->grid[r][c]);
    });
    results.push_back(values);
  }
  omp_set_num_threads(omp_get_num_procs());
  ASSERT_EQ(results[0].size(), results[1].size());
  EXPECT_TRUE(results[0] == results[1]);
}

// A state written at set-up and read back (read control 1) gives the same start; so do the soil
// temperatures after their initial profile, which the run that reads them keeps.
TEST(SoilModelOnTheExample, TheWrittenStartStateReadBackIsTheSame) {
  // baseflow with write code 1 (as the example writes it), so that the state file records the
  // grid written below.
  const std::string written = torrix::test::WithoutLakes(ExampleThreeDays());
  AppRun first(written, true);
  ASSERT_EQ(first.Build(), 0) << AllTexts(first);
  unsatzonmodellklasse& soil = *first.app->soil;
  // An air temperature that differs from cell to cell, then the initial profile that the first
  // step sets (the state file keeps the moment of the set-up).
  double** air = soil.gridTable[soil.GetGridIndex("temperature")].data;
  ForEachBasinCell(soil, [&](int r, int c) { air[r][c] = 0.01 * r - 0.02 * c; });
  ASSERT_TRUE(soil.heat.initialTemperaturesPending);
  soil.heat.SetInitialProfile(soil.HeatHost());
  const std::string dir = first.File("out/");
  std::string control = written;
  for (const char* name : {"theta", "hydraulic_heads", "geodetic_heads", "gw_distance", "gw_level",
                           "gw_theta", "baseflow", "soil_temperature"})
    control = Replaced(control, std::string("\n") + name + " ", "\n" + dir + name + " ");
  control = torrix::test::WithSoilStateRead(control, 1);
  // baseflow is read with the state: written by the first run as a zero grid.
  first.app->soil->WriteGrid((dir + "baseflow").c_str(), first.app->soil->Owned("baseflow")->grid,
                             false, true);
  soil.WriteStackOutput(soil.Owned("Soil_Temperature_Stack")->index);
  // Read control 1 also reads the state file: the first run's runoff in transit, none yet.
  first.app->soil->WriteStorageFile(false);
  control = Replaced(control, "\nstorage.ftz ", "\n" + dir + "storage.ftz ");
  // The file holds the soil model's block alone: the routing, which would look for its own
  // block first, stays off (the restart test reads both).
  control = torrix::test::WithRouting(control, false);
  {
    AppRun second(control, true);
    ASSERT_EQ(second.Build(), 0) << AllTexts(second);
    const unsatzonmodellklasse& a = *first.app->soil;
    const unsatzonmodellklasse& b = *second.app->soil;
    int differing = 0;
    ForEachBasinCell(a, [&](int r, int c) {
      for (const char* stack : {"theta", "hydraulic_heads", "geodetic_heads"})
        for (int k = 0; k <= 8; ++k)
          if (a.Owned(stack)->stack[r][c][k] != b.Owned(stack)->stack[r][c][k]) ++differing;
      for (const char* grid : {"groundwater_distance", "groundwater_level", "Theta_in_GWLEVEL"})
        if (a.Owned(grid)->grid[r][c] != b.Owned(grid)->grid[r][c]) ++differing;
    });
    EXPECT_EQ(differing, 0);
    // The temperatures read are no longer owed a profile: the first step keeps them.
    EXPECT_FALSE(b.heat.initialTemperaturesPending);
    second.app->soil->PrepareTimeStep(24, 2, 1, 2012);
    int temperatures = 0, differingTemperatures = 0;
    ForEachBasinCell(a, [&](int r, int c) {
      for (int k = 0; k <= 8; ++k, ++temperatures)
        if (a.Owned("Soil_Temperature_Stack")->stack[r][c][k] !=
            b.Owned("Soil_Temperature_Stack")->stack[r][c][k])
          ++differingTemperatures;
    });
    EXPECT_EQ(temperatures, 15066 * 9);
    EXPECT_EQ(differingTemperatures, 0);
  }
}

TEST(SoilModelOnTheExample, ResultsDoNotDependOnTheThreads) {
  std::vector<std::vector<double>> states;
  for (int threads : {1, 8}) {
    omp_set_num_threads(threads);
    AppRun run(ExampleThreeDays(), true);
    ASSERT_EQ(run.Build(), 0) << AllTexts(run);
    const unsatzonmodellklasse& soil = *run.app->soil;
    std::vector<double> values;
    ForEachBasinCell(soil, [&](int r, int c) {
      for (int k = 0; k <= 8; ++k)
        values.push_back(soil.Owned("hydraulic_heads")->stack[r][c][k]);
      values.push_back(soil.Owned("Theta_in_GWLEVEL")->grid[r][c]);
    });
    states.push_back(values);
    EXPECT_EQ(ReadFile(run.File("modell_0.log")).empty(), false);
  }
  omp_set_num_threads(omp_get_num_procs());
  EXPECT_EQ(states[0], states[1]);
}

// Per-subbasin values: a subbasin left out of the code row takes those of the next lower code.
TEST(SoilModelOnTheExample, SubbasinsLeftOutTakeTheValuesOfTheNextLowerCode) {
  std::string control = ExampleThreeDays();
  control = Replaced(control, "66  82                 subbasin codes",
                     "66 70\n 82                 subbasin codes");
  control = Replaced(control, "10  10                 kelsqd", "0.0005 2 3   kelsqd");
  control = Replaced(control, "100 100                kelsqi", "1 2 3   kelsqi");
  control = Replaced(control, "0.002 0.002            channel", "0.001 0.002 0.003   channel");
  control = Replaced(control, "1   1                  kelsqlat", "4 -1 8   kelsqlat");
  control = Replaced(control, "2   2                  QB-Red", "0.1 0.2 0.3   QB-Red");
  control = Replaced(control, "0   0                  SnowRunoff", "0.5 0.6 0.7   SnowRunoff");
  AppRun run(control, true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  unsatzonmodellklasse& soil = *run.app->soil;
  const torrix::SubbasinParameters& p = soil.settings.subbasins;
  // Codes 66, 68 | 70 .. 80 | 82 take the values of 66, 70 and 82.
  const int codes[] = {66, 68, 70, 72, 74, 76, 78, 80, 82};
  const int column[] = {0, 0, 1, 1, 1, 1, 1, 1, 2};
  const double kelsqd[] = {0.06, 120.0, 180.0}; // [min]; below 0.001 h: 0.06 min
  const double kelsqi[] = {60.0, 120.0, 180.0};
  const double density[] = {0.001, 0.002, 0.003};
  const double kelsqlat[] = {0.25, 0.0, 0.125}; // reciprocal; negative: 0
  const double reduction[] = {0.1, 0.2, 0.3};
  const double snow[] = {0.5, 0.6, 0.7};
  for (int s = 1; s <= 9; ++s) {
    const std::size_t i = static_cast<std::size_t>(s);
    const int k = column[s - 1];
    EXPECT_EQ(p.subbasinCode[i], codes[s - 1]);
    EXPECT_DOUBLE_EQ(p.kelsqd[i], kelsqd[k]) << codes[s - 1];
    EXPECT_DOUBLE_EQ(soil.GetKelsqd()[i], kelsqd[k]) << codes[s - 1];
    EXPECT_DOUBLE_EQ(soil.GetKelsqi()[i], kelsqi[k]) << codes[s - 1];
    EXPECT_DOUBLE_EQ(p.channelNetworkDensity[i], density[k]) << codes[s - 1];
    EXPECT_DOUBLE_EQ(p.kelsqlat[i], kelsqlat[k]) << codes[s - 1];
    EXPECT_DOUBLE_EQ(p.qbReductionFactor[i], reduction[k]) << codes[s - 1];
    EXPECT_DOUBLE_EQ(p.SnowRunoff_fraction[i], snow[k]) << codes[s - 1];
  }
}

// Bad sections: each one edit of the example with the soil model on, its code and a piece of
// its FATAL message.
TEST(SoilModelOnTheExample, BadSectionsStopTheSetUpWithTheirCodeAndMessage) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> edits;
    int code;
    std::string message;
  };
  const std::string method = "2       method: 2 finite differences";
  const std::string codes = "66  82                 subbasin codes";
  const std::string point = "182 82                 control point";
  const Case cases[] = {
      {"method 1",
       {{method, "1 method"}},
       91,
       "in modul unsatzon_model:\ninvalid method (1)\npossible values are:\n 2 for Finite "
       "Differences with fixed timestep\n 3 for Finite Differences with dynamically calculated "
       "timestep\n"},
      {"method 3 without its lines",
       {{method, "3 method"}},
       17,
       "error in control file, minimum dynamic time step in secounds [unsatzon_model]; "
       "unsatzon_modelnot found!"},
      {"control row",
       {{point, "300 5 point"}},
       8,
       "in modul unsatzon_model:\nrow index (300) for output-cell must be between 1 and 219 "
       "(Input as row col) or 0 0 "},
      {"control column",
       {{point, "5 -1 point"}},
       9,
       "in modul unsatzon_model:\ncolumn index (-1) for output-cell must be between 1 and 222 "
       "(Input as row col) "},
      {"unreadable value",
       {{"1e-8    saturated conductivity", "wet saturated"}},
       17,
       "error in control file,  k_sat. for clay  [unsatzon_model]; unsatzon_modelnot found!"},
      {"code of no subbasin",
       {{codes, "66 67 82"}},
       10,
       "error! there is no code 67 (from basin.ctl_0.$$$) for a subbasin in unsatzon_model\n"
       "possible error by using the same parameters"},
      // The comment after the codes is read as the next code.
      {"code row without the largest code",
       {{codes, "66 80 subbasin codes"}},
       10,
       "error reading code[80] for unsatzon_model\n"},
      {"code row running into the values",
       {{codes + ": the lowest and the largest (66 to 80 share the values of 66)", "66 80"}},
       10,
       "error! there is no code 10 (from basin.ctl_0.$$$) for a subbasin in unsatzon_model"},
      {"code row from a higher code",
       {{codes, "68 82"}},
       10,
       "error! the code 68 (from basin.ctl_0.$$$) for a subbasin in unsatzon_model is not in "
       "ascending order after the lowest subbasin code 66"},
      {"fractional code", {{codes, "66 1.5"}}, 10, "error reading code[66] for unsatzon_model\n"},
      {"unreadable value of a row",
       {{"10  10                 kelsqd", "10 ten"}},
       10,
       "error reading kelsqd[82] for unsatzon_model\npossible error"},
      {"kelsqlat of 0",
       {{"1   1                  kelsqlat", "1 0     kelsqlat"}},
       10,
       "kelsqlat[82] is 0 for unsatzon_model in basin.ctl_0.$$$: the lateral length scale [m] "
       "must be above 0"},
      {"river exchange is set up (its grids are looked up with the groundwater model)",
       {{"0       surface water interaction", "2 surface"}},
       0,
       ""},
      {"ini_gw_level of 1",
       {{"2       ini_gw_level", "1 ini"}},
       92,
       "\" ini_gw_level  [unsatzon_model]\" is 1 in basin.ctl_0.$$$: the first groundwater table "
       "lies in layer floor((8 - 1) / ini_gw_level) + 2, which must be one of the 8 soil "
       "layers"},
      {"ponding without its grid",
       {{"0       ponding", "1 ponding"}},
       33,
       "max_ponding_storage not found in memory"},
      {"lakes without ponding",
       {{"soils.asc ", "lakes lake_codes 0 readcode = 0 defaultValue = -1\nsoils.asc "},
        {"[standard_grids]\n10\n", "[standard_grids]\n11\n"},
        {"[irrigation]", "[lake_model]\n1   flow control parameter\n1440\n[irrigation]"}},
       215,
       "pond_use must be set in unsatzon_model\nfor using the [lake_model]"},
      {"a layer of no thickness",
       {{"thickness = 0.1 0.3", "thickness = 0.1 0.0"}},
       30,
       "has layer 4 of thickness 0 m; every layer must be thicker than 0 for unsatzon_model"},
      {"a start state not found", {{"0                      read control", "1 read"}}, 21, ""},
      {"no Richards iteration (the soil water never moves)",
       {{"[irrigation]", "[unsatzon_tuning]\n  max_iterations = 0\n\n[irrigation]"}},
       17,
       "section [unsatzon_tuning], \"max_iterations\" 0 at line "},
      {"Richards iterations without end",
       {{"[irrigation]", "[unsatzon_tuning]\nmax_iterations = 2147483647\n\n[irrigation]"}},
       17,
       "\"max_iterations\" 2147483647 at line "},
      {"a negative Richards bound",
       {{"[irrigation]", "[unsatzon_tuning]\nmax_error = -1e-5\n\n[irrigation]"}},
       17,
       "section [unsatzon_tuning], \"max_error\" -1e-05 at line "},
  };
  for (const Case& c : cases) {
    std::string control = torrix::test::WithoutLakes(ExampleThreeDays());
    for (const auto& [from, to] : c.edits)
      control = Replaced(control, from, to);
    AppRun run(control, true);
    EXPECT_EQ(run.Build(), c.code) << c.what << "\n" << AllTexts(run);
    if (!c.message.empty()) {
      EXPECT_TRUE(SaidPart(run, c.message)) << c.what << "\n" << AllTexts(run);
    }
  }
}

// The optional sections: tuning lines up to the first empty line, a heat-transfer section that
// is off, and the permafrost conductivity, read when its three grids exist.
TEST(SoilModelOnTheExample, OptionalSectionsAndTheirDefaults) {
  // The snow model refuses permafrost until it is built; the soil model reads it without snow.
  std::string control = WithoutSnow(ExampleThreeDays());
  control = Replaced(control, "[irrigation]",
                     "[unsatzon_tuning]\n  max_iterations = 250\nsomething else\n"
                     "\tmax_error=2e-6\n\nmax_error = 1\n"
                     "[permafrost]\n1\n0.5\n0.5\nthaw.tab 0\n3e-8   reduced k_sat (in m/s)\n"
                     "[irrigation]");
  control = torrix::test::WithStandardGrids(
      control, "p1 PermafrostThawDepth 0 readcode = 0 defaultValue = 1\n"
               "p2 SnowFreeDaysGrid 0 readcode = 0 defaultValue = 100\n"
               "p3 ThawCoeffPermaFrost 0 readcode = 0 defaultValue = 0.1\n");
  // The example's heat section switched off, with other numbers on the lines that follow.
  control = Replaced(control, "1                      heat transfer (0: off)\n12 ", "0   off\n11 ");
  control = Replaced(control, "12.0                   dTModLowBoundBase", "99   dTModLowBoundBase");
  AppRun run(control, true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  const torrix::SoilModelSettings& s = run.app->soil->settings;
  const torrix::SoilHeatSettings& heat = run.app->soil->heat.settings;
  EXPECT_EQ(s.maxIterations, 250.0);
  EXPECT_EQ(s.maxError, 2e-6);
  EXPECT_EQ(heat.heatTransferMode, 0);
  EXPECT_EQ(heat.heatTransferMethod, 0);
  EXPECT_EQ(heat.dTModLowBoundBase, 12.0);
  EXPECT_TRUE(heat.permafrostRead);
  EXPECT_EQ(heat.reducedKSat, 3e-8);

  // Without the sections and grids the defaults stand.
  AppRun plain(ExampleThreeDays(), true);
  ASSERT_EQ(plain.Build(), 0) << AllTexts(plain);
  const torrix::SoilModelSettings& d = plain.app->soil->settings;
  EXPECT_EQ(d.maxIterations, 100.0);
  EXPECT_EQ(d.maxError, 1e-5);
  EXPECT_FALSE(plain.app->soil->heat.settings.permafrostRead);
  EXPECT_EQ(plain.app->soil->heat.settings.reducedKSat, 1e-9);
}

TEST(SoilModelNames, TagBeforeTheExtension) {
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {{"sb2.txt", "sb2_immo.txt"},
               {"out/sb2", "out/sb2_immo"},
               {"sb2", "sb2_immo"},
               {"run.1/sb2", "run.1/sb2_immo"},
               {"a.b.tab", "a.b_immo.tab"}};
  for (const auto& c : cases)
    EXPECT_EQ(torrix::InsertBeforeExtension(c.name, "_immo"), c.expected) << c.name;
}

// With dynamic glaciers the table of glacier resizing takes the SB_2 name, also without a dot.
TEST(SoilModelOnTheExample, DynamicGlaciersOpenTheGlacierResizingTable) {
  const std::string control =
      Replaced(WithGlaciers("0.5"), "sb_2.tab               2001", "sb2 2001");
  AppRun run(control, true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  EXPECT_TRUE(std::filesystem::exists(run.File("out/sb2")));
  const std::string table = ReadFile(run.File("out/sb2_immo"));
  EXPECT_NE(table.find("immobilised or mobilised soil water by glacier resizing"),
            std::string::npos)
      << table;
  // Half of every cell under glacier: the glacier share holds saturated soil.
  const std::string log = ReadFile(run.File("modell_0.log"));
  EXPECT_NE(log.find("mean soil water content for partly or completely glacierized cells at "
                     "model-start: "),
            std::string::npos);
  EXPECT_EQ(log.find("glacierized cells at model-start: 0.000000"), std::string::npos) << log;
}

// A step's runoff reaches the records of its subbasins and flow-time zones: each cell adds its
// direct runoff, interflow and base flow times its relative area, sub-step count and glacier-free
// share, and its glacier share adds its area without water.
TEST(SoilModelOnTheExample, CellsAddTheirRunoffAndGlacierShareToTheSubbasinRecords) {
  constexpr double kGlacier = 0.25;
  AppRun run(WithGlaciers("0.25"), true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  unsatzonmodellklasse& soil = *run.app->soil;
  soil.PrepareTimeStep(0, 1, 1, 2012);
  // Records start empty, so that they hold this step's cells only.
  for (auto* table : {&soil.zoneFZT_QD, &soil.zoneFZT_QI})
    for (auto& zones : (*table)[0])
      std::fill(zones.begin(), zones.end(), zonerecord{});
  std::fill(soil.baseflowZones.begin(), soil.baseflowZones.end(), zonerecord{});
  soil.RunTimeStep(0, 1, 1, 2012);

  const double N = std::max(1, soil.subStepCount);
  const auto flows = {soil.Owned("directflow"), soil.Owned("interflow"), soil.Owned("baseflow")};
  // Per flow (QD, QI, base flow), subbasin and flow-time zone: n, sx and RelCellSum.
  std::map<std::tuple<int, int, int>, zonerecord> expected;
  double water = 0.0;
  ForEachBasinCell(soil, [&](int r, int c) {
    const int s = soil.zoneTable.zoneIndex[static_cast<int>(soil.zoneGrid[r][c])];
    const double a = soil.RelativeCellArea(r, c);
    int flow = 0;
    for (const auto* grid : flows) {
      zonerecord& z = expected[{flow, s, flow < 2 ? soil.FlowTimeZoneOf(r, c) : 0}];
      z.n += 1.0;
      z.sx += grid->grid[r][c] * a * (1.0 - kGlacier) * N;
      z.RelCellSum += a;
      water += std::abs(grid->grid[r][c]);
      ++flow;
    }
  });
  EXPECT_GT(water, 0.0);
  for (const auto& [key, z] : expected) {
    const auto [flow, s, k] = key;
    SCOPED_TRACE(testing::Message() << "flow " << flow << ", subbasin " << s << ", zone " << k);
    const std::size_t sk = static_cast<std::size_t>(s);
    const zonerecord& got =
        flow == 2
            ? soil.baseflowZones[sk]
            : (flow == 0 ? soil.zoneFZT_QD : soil.zoneFZT_QI)[0][sk][static_cast<std::size_t>(k)];
    EXPECT_NEAR(got.n, z.n, 1e-9);
    EXPECT_NEAR(got.RelCellSum, z.RelCellSum, 1e-9 * z.RelCellSum);
    EXPECT_NEAR(got.sx, z.sx, 1e-12 * std::max(1.0, std::abs(z.sx)));
  }
}

// Switched off: the section's first two lines are read, nothing is made, nothing handed out.
TEST(SoilModelOff, ReadsItsSwitchAndDoesNothing) {
  torrix::test::ModuleBasin basin;
  const std::string file =
      basin.ControlFile("[unsatzon_model]\n0  flow control parameter for\n60\nnot read\n");
  basin.settings.subStepCount = 3;
  int status = -1;
  unsatzonmodellklasse u(&status, basin.Context("unsatzon_model", file));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(u.controlFile, nullptr);
  EXPECT_EQ(u.GetSubStepCount(), 3);
  // The zone table the application hands to irrigation, groundwater and routing.
  EXPECT_EQ(u.zoneTable.zoneIndex, basin.zoneIndex.data());
  u.UpdateAvailableWaterGrid();
  u.SelectInputGrid(1);
  u.SetDumpMode(true, false, true);
  EXPECT_TRUE(u.dumpMode);
  EXPECT_FALSE(u.closeAfterDump);
  EXPECT_TRUE(u.repairAfterDump);
  int tracerStatus = -1;
  u.InitTracerGrids(&tracerStatus, 1, basin.tracers.data(), nullptr, 200);
  EXPECT_EQ(tracerStatus, 0);
  EXPECT_EQ(u.GetQBb(), nullptr);
  EXPECT_EQ(u.GetKelsqd(), nullptr);
  EXPECT_EQ(u.GetKelsqi(), nullptr);
  EXPECT_EQ(u.GetQg(), nullptr);
  EXPECT_EQ(u.GetRiverLinkRecords(), nullptr);
  EXPECT_EQ(u.GetStorageFileName(), nullptr);
  u.PrepareTimeStep(24, 1, 1, 2001);
  for (int i = 0; i < 3; ++i)
    u.RunTimeStep(24, 1, 1, 2001);
  u.FinishTimeStep(24, 1, 1, 2001);
  u.FlushBuffers();
  u.FinishModel(false);
  EXPECT_TRUE(basin.RegisteredGrids().empty());
}

} // namespace

namespace {

// A control point: one row per sub-step in each of its tables (the example's 4 a day), written at
// the end of the run, the Otherdata table with 18 values and 6 per land-use layer, the contents
// those of the cell after the last.
TEST(SoilModelOnTheExample, ControlPointTablesGetARowPerSubStep) {
  AppRun run(Replaced(ExampleThreeDays(), "182 82                 control point row and column",
                      "100 100                control point row and column"),
             true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  ASSERT_EQ(ThrownCode([&] { run.app->run(); }), 0) << AllTexts(run);
  const unsatzonmodellklasse& soil = *run.app->soil;
  const int layers = soil.maxLayerCount;
  const int landuse = soil.landuseLayerCount;
  const double lastTheta1 = soil.Owned("theta")->stack[100][100][1];
  const double* lastTemperatures = soil.Owned("Soil_Temperature_Stack")->stack[100][100];
  run.app->soil->FlushBuffers();
  struct Table {
    const char* file;
    int values;
  } tables[] = {{"point_theta.txt", layers},      {"point_qbottom.txt", layers},
                {"point_hhyd.txt", layers},       {"point_interflow.txt", layers},
                {"point_etr.txt", layers + 1},    {"point_other.txt", 6 * landuse + 18},
                {"point_temperature.txt", layers}};
  for (const Table& t : tables) {
    std::istringstream in(ReadFile(run.File(std::string("out/") + t.file)));
    std::string line;
    std::getline(in, line); // header
    std::vector<std::string> rows;
    while (std::getline(in, line))
      rows.push_back(line);
    ASSERT_EQ(rows.size(), 3u * 4u) << t.file;
    std::istringstream words(rows.back());
    std::vector<double> values;
    for (double v; words >> v;)
      values.push_back(v);
    ASSERT_EQ(values.size(), static_cast<std::size_t>(4 + t.values)) << t.file << ": " << rows[2];
    EXPECT_EQ(values[0], 2012) << t.file;
    EXPECT_EQ(values[2], 3) << t.file;
    if (std::string(t.file) == "point_theta.txt") {
      EXPECT_NEAR(values[4], lastTheta1, 1e-5);
    }
    // The soil temperatures of the heat section's table, layer by layer.
    if (std::string(t.file) == "point_temperature.txt") {
      for (int k = 1; k <= layers; ++k) {
        EXPECT_NEAR(values[static_cast<std::size_t>(3 + k)], lastTemperatures[k],
                    1e-5 * std::max(1.0, std::abs(lastTemperatures[k])))
            << k;
      }
    }
  }
  EXPECT_EQ(ReadFile(run.File("out/point_temperature.txt")).substr(0, 61),
            "YY\tMM\tDD\tHH\ttemper[100][100][1]\t[2]\t[3]\t[4]\t[5]\t[6]\t[7]\t[8]\t\n");
}

} // namespace

namespace {

// Hydrologic-response-unit mode: only the master cells are computed, every member cell of a
// unit takes its master's state and fluxes.
TEST(SoilModelOnTheExample, MemberCellsOfAResponseUnitTakeTheirMastersResults) {
  AppRun run(ExampleThreeDays() + "[SpinUp]\n3\n0 1\n1\nslope_angle 10 lin\n", true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  ASSERT_EQ(ThrownCode([&] { run.app->run(); }), 0) << AllTexts(run);
  unsatzonmodellklasse& soil = *run.app->soil;
  double** units = soil.gridTable[soil.FindGrid("HydrologicResponseUnits", false)].data;
  double** masters = soil.gridTable[soil.FindGrid("MasterHydrologicResponseUnits", false)].data;
  const std::vector<hrurecord*>& list = *soil.hruData;
  int members = 0, differing = 0;
  ForEachBasinCell(soil, [&](int r, int c) {
    if (masters[r][c] != soil.nodata) return;
    ++members;
    const hrurecord& unit = *list[static_cast<std::size_t>(units[r][c])];
    const int mr = unit.masterRow, mc = unit.masterColumn;
    for (const char* stack : {"theta", "Soil_Temperature_Stack"})
      for (int k = 0; k <= 8; ++k)
        if (soil.Owned(stack)->stack[r][c][k] != soil.Owned(stack)->stack[mr][mc][k]) ++differing;
    for (const char* grid : {"directflow", "groundwater_distance", "SB_2_grid"})
      if (soil.Owned(grid)->grid[r][c] != soil.Owned(grid)->grid[mr][mc]) ++differing;
  });
  EXPECT_GT(members, 1000);
  EXPECT_EQ(differing, 0);
}

} // namespace
