// The soil model with an irrigation table, on the example basin (examples/basin): the grids it
// keeps for the irrigation at the start (the thresholds of each cell's rule, nodata without
// one; the groundwater a cell may pump), after a step ("ETR2ETP", the irrigation amounts left
// as the irrigation module set them) and the QB statistic less the groundwater irrigation. The
// irrigation module of this version refuses to run, and with it a run whose [irrigation] is
// on: the example is built without irrigation, and a second soil model is made on its grids
// with the run settings of the first and an irrigation table. Water contents are those of
// tests/data/soil/irrigationthresholds.py.
//
// And the silting-up module's direct runoff, once per model step with 1 and 3 sub-steps.
#include "core/gridtable.h"
#include "core/runsettings.h"
#include "core/zonetable.h"
#include "soil/unsatzon.h"
#include "tables/irrigationtable.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/asciigrid.h"
#include "tests/support/modulecontext.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::test::AllTexts;
using torrix::test::AppRun;
using torrix::test::ForEachBasinCell;
using torrix::test::ReadFile;
using torrix::test::Replaced;

constexpr double kNodata = -9999.0;

// The rules, at positions 1 to 3 of the table (the codes of the grid are positions).
std::vector<irrigation_table_entry> Rules() {
  std::vector<irrigation_table_entry> rules(4);
  rules[0].code = 3;
  auto rule = [&](int i, int method, int origin, double psiDry, double psiWet) {
    rules[static_cast<std::size_t>(i)] = irrigation_table_entry(i);
    rules[static_cast<std::size_t>(i)].method = method;
    rules[static_cast<std::size_t>(i)].origin = origin;
    rules[static_cast<std::size_t>(i)].psi_dry = psiDry;
    rules[static_cast<std::size_t>(i)].psi_wet = psiWet;
  };
  rule(1, 3, 1, 3.45, 0.01); // by soil water, from groundwater
  rule(2, 4, 2, 1.0, 0.6);   // by the transpiration ratio, from the rivers
  rule(3, 1, 2, 10.0, 1.0);  // a schedule, from the rivers
  rules[2].minETRtoETP = 0.6;
  return rules;
}

// The code of a cell: nodata, 0 (no rule), or rule 1, 2 or 3.
double CodeOf(int r, int c) {
  const int p = (7 * r + 3 * c) % 5;
  return p == 0 ? kNodata : p - 1.0;
}

// Water contents of layer 2 (the upper horizon: silt loam in soils 1 and 2, sandy loam in 3).
struct Expected {
  double low, high;
};
Expected Thresholds(int soilType, int code) {
  const bool sandy = soilType == 3;
  switch (code) {
  case 1: // 3.45 m and 0.01 m
    return sandy ? Expected{0.084051060469889347, 0.4087915400419791}
                 : Expected{0.23731036771073288, 0.44955322336192693};
  case 2: // 1.0 m and the land use's HReduDry, 3.45 m in every land use of the example
    return sandy ? Expected{0.12369745888686402, 0.084051060469889347}
                 : Expected{0.3311254733478417, 0.23731036771073288};
  case 3: // 10 m and 1.0 m
    return sandy ? Expected{0.07379769171892793, 0.12369745888686402}
                 : Expected{0.1859092716153028, 0.3311254733478417};
  default:
    return {kNodata, kNodata};
  }
}

// The run settings of a built soil model, with the irrigation table and sub-step count given.
torrix::RunSettings SettingsOf(const unsatzonmodellklasse& s,
                               std::vector<irrigation_table_entry>* rules, int subSteps) {
  torrix::RunSettings r;
  r.outputInterval = s.outputInterval;
  r.gridTable = s.gridTable;
  r.zoneIndex = s.zoneTable.zoneIndex;
  r.zoneRecords = s.zoneTable.zoneRecords;
  r.columnRanges = s.zoneTable.columnRanges;
  r.zoneCount = s.zoneTable.zoneCount;
  r.maxZoneCode = s.zoneTable.maxZoneCode;
  r.ncols = s.ncols;
  r.nrows = s.nrows;
  r.firstRow = s.firstRow;
  r.lastRow = s.lastRow;
  r.startDate = s.startDate;
  r.endDate = s.endDate;
  r.landuseTable = s.parameterTables.landuseTable;
  r.soilTable = s.parameterTables.soilTable;
  r.multilayerLanduseTable = s.parameterTables.multilayerLanduseTable;
  r.irrigationTable = rules;
  r.WriteAsciiGrids = s.gridFiles.WriteAsciiGrids;
  r.WriteDoubleGrids = s.gridFiles.WriteDoubleGrids;
  r.InitialStateDirectory = s.gridFiles.InitialStateDirectory;
  r.DefaultOutputDirectory = s.gridFiles.DefaultOutputDirectory;
  r.MPIRegions = s.partition.MPIRegions;
  r.MPIHelper = s.partition.MPIHelper;
  r.SpinUp = s.SpinUp;
  r.hruData = s.hruData;
  r.subStepCount = subSteps;
  r.minToIntEnd = s.minToIntEnd;
  r.xllcorner = s.xllcorner;
  r.yllcorner = s.yllcorner;
  r.cellsize = s.cellsize;
  r.nodata = s.nodata;
  return r;
}

// The example for three days without lakes, with the grid "irrigation_codes" of CodeOf.
struct IrrigatedExample {
  AppRun run;
  std::vector<irrigation_table_entry> rules = Rules();
  torrix::RunSettings settings;
  std::unique_ptr<unsatzonmodellklasse> soil;
  int status = -1;

  IrrigatedExample()
      : run(torrix::test::WithStandardGrids(
                torrix::test::WithoutLakes(torrix::test::ExampleThreeDays()),
                "irrigation_codes.asc irrigation_codes 0\n"),
            true) {
    torrix::test::AsciiGrid codes = torrix::test::ReadAsciiGrid(run.File("zones.asc"));
    for (int r = 1; r <= codes.nrows; ++r)
      for (int c = 1; c <= codes.ncols; ++c) {
        double& v = codes.values[static_cast<std::size_t>((r - 1) * codes.ncols + (c - 1))];
        if (v != codes.nodata) v = CodeOf(r, c);
      }
    torrix::test::WriteFile(run.File("irrigation_codes.asc"), torrix::test::AsciiGridText(codes));
  }
  // Builds the example, then the irrigated soil model on its grids; returns the build's code.
  int Build() {
    const int code = run.Build();
    if (code != 0) return code;
    const unsatzonmodellklasse& first = *run.app->soil;
    settings = SettingsOf(first, &rules, first.subStepCount);
    soil = std::make_unique<unsatzonmodellklasse>(
        &status,
        torrix::test::ContextFor(run.diag.Stream(), "unsatzon_model", first.controlFileName,
                                 settings, run.app->registry.data()));
    return status;
  }
  double** Grid(const char* name) const { return soil->gridTable[soil->GetGridIndex(name)].data; }
  int SoilType(int r, int c) const { return static_cast<int>(Grid("soil_types")[r][c]); }
};

TEST(SoilModelWithIrrigation, ThresholdsAndPumpingAtTheStart) {
  IrrigatedExample example;
  ASSERT_EQ(example.Build(), 0) << AllTexts(example.run);
  unsatzonmodellklasse& soil = *example.soil;
  EXPECT_EQ(soil.optionsTag.find("+ir,") != std::string::npos, true);
  double** low = soil.Owned("SBLOW_grid")->grid;
  double** high = soil.Owned("SBHIGH_grid")->grid;
  double** sb1 = soil.Owned("SB_1_grid")->grid;
  double** sb1Plain = example.run.app->soil->Owned("SB_1_grid")->grid;
  double** codes = example.Grid("irrigation_codes");
  int counted[4] = {};
  ForEachBasinCell(soil, [&](int r, int c) {
    const int code = codes[r][c] == kNodata ? 0 : static_cast<int>(codes[r][c]);
    ++counted[code];
    const Expected e = Thresholds(example.SoilType(r, c), code);
    EXPECT_NEAR(low[r][c], e.low, 1e-12) << r << " " << c << " code " << codes[r][c];
    EXPECT_NEAR(high[r][c], e.high, 1e-12) << r << " " << c << " code " << codes[r][c];
    // The root zone's water is set at the start only with an irrigation table.
    EXPECT_EQ(sb1Plain[r][c], 0.0);
    EXPECT_GT(sb1[r][c], 0.06);
    EXPECT_LE(sb1[r][c], 0.45);
  });
  for (int code = 0; code <= 3; ++code)
    EXPECT_GT(counted[code], 100) << code;

  // The groundwater table starts at the top of layer 5: the pumping reaches the lower
  // horizon's three 0.3 m layers above the last (loam in soils 1 and 3, clay loam in 2).
  double** pumping = soil.Owned("Max_Pumping")->grid;
  soil.UpdateAvailableWaterGrid();
  ForEachBasinCell(soil, [&](int r, int c) {
    const double expected = example.SoilType(r, c) == 2 ? 128.25585432621043 : 240.05595745585475;
    EXPECT_NEAR(pumping[r][c], expected, 1e-9) << r << " " << c;
  });
  for (int r = 1; r <= soil.nrows; ++r)
    for (int c = 1; c <= soil.ncols; ++c)
      if (soil.zoneGrid[r][c] == kNodata) {
        EXPECT_EQ(pumping[r][c], kNodata);
      }
}

// Rows 4 to the end of a statistics table (after its three header lines).
std::vector<std::vector<double>> TableRows(const std::string& path) {
  std::istringstream in(ReadFile(path));
  std::string line;
  std::vector<std::vector<double>> rows;
  for (int header = 0; header < 3 && std::getline(in, line); ++header) {
  }
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> row;
    for (double v; fields >> v;)
      row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

// One step of the irrigated soil model: "ETR2ETP" from the step's transpiration where the soil
// is drier than the upper threshold, the irrigation amounts as the irrigation module left them,
// and the QB statistic the base flow less the groundwater irrigation (rule 1 only).
TEST(SoilModelWithIrrigation, AStepKeepsTheAmountsAndTakesGroundwaterIrrigationFromQB) {
  IrrigatedExample example;
  ASSERT_EQ(example.Build(), 0) << AllTexts(example.run);
  unsatzonmodellklasse& soil = *example.soil;
  int status = -1;
  soil.InitTracerGrids(&status, 0, nullptr, example.run.app->registry.data(),
                       kStatisticsRegistryCapacity);
  ASSERT_EQ(status, 0) << AllTexts(example.run);
  ASSERT_FALSE(soil.groundwaterIrrigationZones.empty());
  soil.SelectInputGrid(0);
  const int m = soil.landuseLayerCount;
  const double potential = 3.0; // [mm per step] in every land-use layer
  double** amounts = soil.Owned("irrigation_amounts")->grid;
  ForEachBasinCell(soil, [&](int r, int c) {
    for (int j = 0; j <= m; ++j) {
      example.Grid(("pot_transpiration" + std::to_string(j)).c_str())[r][c] = potential;
      example.Grid(("real_transpiration" + std::to_string(j)).c_str())[r][c] = 0.0;
    }
    amounts[r][c] = 4.0;
  });
  const long day = soil.startDate.day, month = soil.startDate.month, year = soil.startDate.year;
  soil.PrepareTimeStep(0, day, month, year);
  for (int s = 0; s < soil.subStepCount; ++s)
    soil.RunTimeStep(0, day, month, year);
  soil.UpdateAvailableWaterGrid();
  soil.FinishTimeStep(0, day, month, year);
  soil.FlushBuffers();

  double** ratio = soil.Owned("ETR2ETP")->grid;
  double** high = soil.Owned("SBHIGH_grid")->grid;
  double** sb1 = soil.Owned("SB_1_grid")->grid;
  double** codes = example.Grid("irrigation_codes");
  const int S = soil.zoneTable.zoneCount;
  std::vector<double> pumped(static_cast<std::size_t>(S) + 1), area(pumped.size());
  int dry = 0, wet = 0;
  ForEachBasinCell(soil, [&](int r, int c) {
    EXPECT_EQ(amounts[r][c], 4.0) << r << " " << c;
    if (high[r][c] > sb1[r][c]) {
      ++dry;
      double real = 0.0;
      for (int j = 1; j <= m; ++j)
        real += example.Grid(("real_transpiration" + std::to_string(j)).c_str())[r][c];
      EXPECT_NEAR(ratio[r][c], real / (m * potential), 1e-12) << r << " " << c;
    } else {
      ++wet;
      EXPECT_EQ(ratio[r][c], 1.0) << r << " " << c;
    }
    const std::size_t s =
        static_cast<std::size_t>(soil.zoneTable.zoneIndex[static_cast<int>(soil.zoneGrid[r][c])]);
    if (codes[r][c] == 1.0) pumped[s] += 4.0 * soil.RelativeCellArea(r, c);
    area[s] += soil.RelativeCellArea(r, c);
  });
  EXPECT_GT(dry, 100);
  EXPECT_GT(wet, 100);

  const std::vector<std::vector<double>> rows = TableRows(example.run.File("out/qb.tab"));
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), 4u + S + 1);
  for (std::size_t s = 1; s <= static_cast<std::size_t>(S); ++s) {
    const double expected = soil.GetQBb()[0][s] - pumped[s] / area[s];
    EXPECT_NEAR(rows[0][3 + s], expected, 1e-6) << s;
    EXPECT_LT(expected, soil.GetQBb()[0][s] - 0.5) << s; // a fifth of the cells pump 4 mm
  }
}

// A continued run goes on irrigating as the run that did not stop: with the start state read
// (read control 1) the irrigation amounts are read with it, from the IRRIG grid's file.
TEST(SoilModelWithIrrigation, AmountsAreReadWithTheStartState) {
  IrrigatedExample example;
  ASSERT_EQ(example.Build(), 0) << AllTexts(example.run);
  unsatzonmodellklasse& first = *example.run.app->soil;
  unsatzonmodellklasse& irrigated = *example.soil;
  double** amounts = irrigated.Owned("irrigation_amounts")->grid;
  ForEachBasinCell(irrigated, [&](int r, int c) { amounts[r][c] = 0.25 * ((r + c) % 7); });
  // The state the set-up wrote (write code 1), the base flow, the soil temperatures and the
  // amounts beside it.
  const std::string dir = example.run.File("out/");
  first.WriteGrid((dir + "baseflow").c_str(), first.Owned("baseflow")->grid, false, true);
  irrigated.WriteGrid((dir + "irrigation").c_str(), amounts, false, true);
  first.WriteStackOutput(first.Owned("Soil_Temperature_Stack")->index);
  std::string control = ReadFile(example.run.File(first.controlFileName));
  for (const char* name : {"theta", "hydraulic_heads", "geodetic_heads", "gw_distance", "gw_level",
                           "gw_theta", "baseflow", "irrigation", "soil_temperature"})
    control = Replaced(control, std::string("\n") + name + " ", "\n" + dir + name + " ");
  control = torrix::test::WithSoilStateRead(control, 1);
  const std::string file = example.run.File("continued.ctl_0.$$$");
  torrix::test::WriteFile(file, control);
  int status = -1;
  unsatzonmodellklasse continued(
      &status, torrix::test::ContextFor(example.run.diag.Stream(), "unsatzon_model", file,
                                        example.settings, example.run.app->registry.data()));
  ASSERT_EQ(status, 0) << AllTexts(example.run);
  double** read = continued.Owned("irrigation_amounts")->grid;
  ForEachBasinCell(continued,
                   [&](int r, int c) { EXPECT_EQ(read[r][c], amounts[r][c]) << r << " " << c; });
}

// The silting-up module's direct runoff [mm per model step] reaches the direct flow once per
// step: the soil model's direct flow summed over the sub-steps of a step exceeds that of a run
// without it by the grid's value, with 1 and with 3 sub-steps.
TEST(SoilModelWithSiltingUp, DirectRunoffOncePerStep) {
  for (int subSteps : {1, 3}) {
    std::vector<double> summed[2];
    for (int with = 0; with < 2; ++with) {
      std::string control =
          Replaced(torrix::test::WithoutLakes(torrix::test::ExampleThreeDays()),
                   "[soil_surface_groundwater_substeps]\n4",
                   "[soil_surface_groundwater_substeps]\n" + std::to_string(subSteps));
      control = torrix::test::WithStandardGrids(
          control, std::string("su DirectRunoffSiltingUp 0 readcode = 0 defaultValue = ") +
                       (with ? "6" : "0") + "\n");
      AppRun run(control, true);
      ASSERT_EQ(run.Build(), 0) << AllTexts(run);
      unsatzonmodellklasse& soil = *run.app->soil;
      ASSERT_EQ(soil.subStepCount, subSteps);
      ASSERT_EQ(soil.siltingUpKind, 0);
      double** directflow = soil.Owned("directflow")->grid;
      ForEachBasinCell(soil, [&](int r, int c) { summed[with].push_back(0.0 * r * c); });
      const long day = soil.startDate.day, month = soil.startDate.month;
      const long year = soil.startDate.year;
      soil.PrepareTimeStep(0, day, month, year);
      for (int s = 0; s < subSteps; ++s) {
        soil.RunTimeStep(0, day, month, year);
        std::size_t i = 0;
        ForEachBasinCell(soil, [&](int r, int c) { summed[with][i++] += directflow[r][c]; });
      }
    }
    ASSERT_EQ(summed[0].size(), summed[1].size());
    for (std::size_t i = 0; i < summed[0].size(); ++i)
      ASSERT_NEAR(summed[1][i] - summed[0][i], 6.0, 1e-9) << subSteps << " sub-steps, cell " << i;
  }
}

} // namespace
