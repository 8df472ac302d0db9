// The land-use parameter grids of the defaults: made at start-up, updated at the end of every
// model day with the dynamic phenology, against an independent script of the phenology
// models, and on the real watershed with hourly steps.
#include "app/defltuzr.h"
#include "core/gridtable.h"
#include "tables/landusetable.h"
#include "tests/support/landusefixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <omp.h>

namespace {

using torrix::test::AprilTemperature;
using torrix::test::ControlParts;
using torrix::test::ControlText;
using torrix::test::DataFile;
using torrix::test::DiagCapture;
using torrix::test::GoldenGrid;
using torrix::test::GridText;
using torrix::test::HandGrid;
using torrix::test::kAlbedoGrid;
using torrix::test::kAprilGolden;
using torrix::test::LanduseControlText;
using torrix::test::R;
using torrix::test::RunTenAprilDays;
using torrix::test::SetupRun;
using torrix::test::SmallControlBasin;
using torrix::test::SoilLine;
using torrix::test::ThrownCode;
using torrix::test::WriteFile;
using torrix::test::WriteLanduseInputs;
using torrix::test::WriteSmall;
using torrix::test::ZoneCellHash;

constexpr double kNodata = -9999.0;

using torrix::test::Hex;

// --- The phenology of five land uses against tests/data/phenology/phenology.py -------------

// The land uses of the script, in the same order.
std::string PhenologyTable() {
  auto entry = [](int code, const std::string& method, const std::string& keys) {
    return std::to_string(code) + " type" + std::to_string(code) + " { method = " + method +
           "; RootDist = 1.0; TReduWet = 0.95; Albedo = 0.2 0.2 0.2 0.2 0.2; rsc = 50 50 50 50 "
           "50; Z0 = 0.1 0.1 0.1 0.1 0.1; VCF = 0.5 0.5 0.5 0.5 0.5; RootDepth = 0.5 0.5 0.5 0.5 "
           "0.5; AltDep = 0 0 0 0 0; F* = 150; DP1_t1_dorm = 40; maxStartJDforDP1 = 150; " +
           keys + " }\n";
  };
  const std::string seasons = "JulDays = 30 -1 20 300 366; LAI = 1 2 4 3 1;";
  const std::string dp4 =
      "HReduDry = 3.45; DP1_T_Bf = 0; JDReset_TStart = 330; " + seasons +
      " DP4_t0_dorm = 270; DP4_t1_dorm = 50; DP4_T0 = 5; DP4_T1 = 3; DP4_Par_a = 400; DP4_Par_b "
      "= -50; DP4_T_xylstop = 10; DP4_t_xs1 = 240; DP4_SPSLF = 4;";
  return "[landuse_table]\n5\n" +
         entry(1, "DynamicPhenology_1",
               "HReduDry = 100; StressFactorDynPhen = 0.5; DP1_T_Bf = 0; JDReset_TStart = 300; " +
                   seasons) +
         entry(2, "DynamicPhenology_2",
               "HReduDry = 3.45; DP1_T_Bf = 0; JDReset_TStart = 300; " + seasons +
                   " DP2_t0_dorm = 280; DP2_t1_dorm = 45; DP2_T_Bf = 0; DP2_T_Bc = 3; DP2_Par_a "
                   "= 300; DP2_Par_b = -0.01; DP2_Offset_1 = -3.4; DP2_Offset_2 = 12;") +
         entry(3, "DynamicPhenology_3",
               "HReduDry = 3.45; DP1_T_Bf = 2; JDReset_TStart = 300; JulDays = 1 120 170 250 "
               "366; LAI = 1 3 5 2 1; ForcingThreshold = -1 60 900 -1 -1;") +
         entry(4, "DynamicPhenology_4", dp4) + entry(5, "DynamicPhenology_4", dp4) +
         "[soil_table]\n1\n" + SoilLine(1) + "[irrigation]\n0\n";
}

// One day of the script's table: the values of land uses 1 to 5.
struct ExpectedDay {
  int year = 0, month = 0, day = 0;
  double temperature = 0.0;
  // Per land use: Pheno_start, forcing, chilling, requirement, levels 0 .. 5, LAI, leaf fall.
  std::vector<std::vector<double>> landuse;
};

std::vector<ExpectedDay> ReadExpected() {
  std::ifstream in(DataFile("phenology/expected.txt"));
  std::vector<ExpectedDay> days;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    ExpectedDay d;
    int index = 0;
    words >> index >> d.year >> d.month >> d.day >> d.temperature;
    d.landuse.assign(6, std::vector<double>(12));
    for (int code = 1; code <= 5; ++code)
      for (double& value : d.landuse[static_cast<std::size_t>(code)])
        words >> value;
    if (words) days.push_back(d);
  }
  return days;
}

bool Close(double got, double expected) {
  return std::abs(got - expected) <= 1e-9 * std::max(1.0, std::abs(expected));
}

TEST(LanduseGrids, PhenologyFollowsTheIndependentScriptOfTheModels) {
  const std::vector<ExpectedDay> expected = ReadExpected();
  ASSERT_EQ(expected.size(), 731u); // 2000 and 2001, one step per day
  // The hand-made grids outlive the defaults that find them.
  HandGrid start(3, 10, -1.0), chilling(3, 10, 0.0), temperature(3, 10, 0.0), theta(3, 10, 120.0);
  ControlParts parts = SmallControlBasin();
  parts.standardGrids = {"lu.asc landuse 0", kAlbedoGrid};
  parts.tables = PhenologyTable();
  SetupRun run(ControlText(parts));
  WriteSmall(run);
  WriteFile(run.File("lu.asc"), GridText({R({1, 2, 1, 3}), R({}), R({4, 5, 1, 2})}));
  // A season in progress: no start day anywhere, and land use 5 without chilling state.
  ASSERT_EQ(run.Run(14), 0);
  defaultini& d = run.d();
  chilling.Grid()[3][2] = -1.0;
  start.Register(d, "Pheno_start1");
  chilling.Register(d, "SumOfChillingUnits1");
  ASSERT_EQ(run.Run(), 0);
  ASSERT_TRUE(run.done);
  temperature.Register(d, "temperature");
  theta.Register(d, "MeanThetaInRootZone");

  double** phenoStart = run.Grid("Pheno_start1");
  double** forcing = run.Grid("SumOfForcingUnits1");
  double** chill = run.Grid("SumOfChillingUnits1");
  double** requirement = run.Grid("FStar_ForcingThreshold1");
  double** lai = run.Grid("leaf_area_index1");
  double** leafFall = run.Grid("StartDayOfLeaveFall");
  const gridentry& startTimes =
      run.table[static_cast<std::size_t>(run.Index("MultipleStartTimes1"))];
  ASSERT_EQ(phenoStart, start.Grid()); // adopted, not made
  ASSERT_NE(startTimes.stack, nullptr);
  ASSERT_EQ(startTimes.levelCount, 6);

  struct Cell {
    int row, column, code;
  };
  const Cell cells[] = {{1, 1, 1}, {1, 2, 2}, {1, 4, 3}, {3, 1, 4},
                        {3, 2, 5}, {3, 3, 1}, {3, 4, 2}};
  const char* names[] = {"Pheno_start",          "SumOfForcingUnits",
                         "SumOfChillingUnits",   "FStar_ForcingThreshold",
                         "MultipleStartTimes 0", "MultipleStartTimes 1",
                         "MultipleStartTimes 2", "MultipleStartTimes 3",
                         "MultipleStartTimes 4", "MultipleStartTimes 5",
                         "leaf_area_index",      "StartDayOfLeaveFall"};
  int mismatches = 0;
  for (const ExpectedDay& e : expected) {
    for (int row = 1; row <= 3; ++row)
      for (int column = 1; column <= 10; ++column)
        temperature.Grid()[row][column] = e.temperature;
    d.UpdateLanduseParameters(23, e.day, e.month, e.year, 1440);
    for (const Cell& c : cells) {
      const double* s = startTimes.stack[c.row][c.column];
      const double got[12] = {phenoStart[c.row][c.column],
                              forcing[c.row][c.column],
                              chill[c.row][c.column],
                              requirement[c.row][c.column],
                              s[0],
                              s[1],
                              s[2],
                              s[3],
                              s[4],
                              s[5],
                              lai[c.row][c.column],
                              leafFall[c.row][c.column]};
      const std::vector<double>& want = e.landuse[static_cast<std::size_t>(c.code)];
      for (int k = 0; k < 12 && mismatches < 10; ++k)
        if (!Close(got[k], want[static_cast<std::size_t>(k)])) {
          ++mismatches;
          ADD_FAILURE() << names[k] << " of land use " << c.code << " at " << c.row << "/"
                        << c.column << " on " << e.day << "." << e.month << "." << e.year << ": "
                        << got[k] << ", the script " << want[static_cast<std::size_t>(k)];
        }
    }
  }
  // Every method did move: a start in both years, the leaf fall of method 6, the sample day of
  // method 5 moved by forcing.
  EXPECT_EQ(expected.back().landuse[4][11], 0.0); // reset again in November
  EXPECT_EQ(mismatches, 0);
}

TEST(LanduseGrids, DynamicPhenologyWithoutATemperatureGridStopsTheDay) {
  ControlParts parts = SmallControlBasin();
  parts.standardGrids = {"lu.asc landuse 0", kAlbedoGrid};
  parts.tables = PhenologyTable();
  SetupRun run(ControlText(parts));
  WriteSmall(run);
  WriteFile(run.File("lu.asc"), GridText({R({1, 2, 1, 3}), R({}), R({4, 5, 1, 2})}));
  ASSERT_EQ(run.Run(), 0);
  EXPECT_EQ(ThrownCode([&] { run.d().UpdateLanduseParameters(5, 1, 1, 2000, 60); }), 33);
  const std::vector<std::string> lines = run.diag.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            DiagCapture::Line(0, "could not find grid with label \"temperature\". \nThis grid must "
                                 "be present (either by interpolating or by reading or as "
                                 "standard grid) for using dynamic phenology"));
}

// A table without dynamic phenology makes no phenology grid and needs no temperature.
TEST(LanduseGrids, WithoutDynamicPhenologyNoStateGrids) {
  SetupRun run(ControlText(torrix::test::RichBasin()));
  torrix::test::WriteRichInputs(run);
  ASSERT_EQ(run.Run(), 0);
  defaultini& d = run.d();
  for (const char* name : {"TemperatureAVG", "StartDayOfLeaveFall", "TemperatureMOVAVG7",
                           "Pheno_start1", "SumOfForcingUnits2", "MultipleStartTimes1"})
    EXPECT_EQ(run.Index(name), 0) << name;
  for (const char* name :
       {"root_depth1", "root_depth2", "VegetationDuration2", "SurfaceEvaporationResistance"})
    EXPECT_GT(run.Index(name), 0) << name;
  EXPECT_EQ(ThrownCode([&] { d.UpdateLanduseParameters(23, 1, 1, 2000, 60); }), 0);
  EXPECT_EQ(d.landuse.endStackIndex, 0);
}

// Grids read under a parameter's name are adopted: the cells of a land use whose mask leaves
// the parameter to the grid keep their values (raised to the least root depth), the others
// take the table's; a vegetation start already given survives. The start days of the sample
// days stop at each land use's own count and go to the end-of-run stack.
TEST(LanduseGrids, AdoptedGridsKeepWhatTheMaskLeavesThem) {
  ControlParts parts = SmallControlBasin();
  parts.standardGrids = {"lu.asc landuse 0", "albedo.asc albedo 0 readcode = 0 defaultValue = 0.3",
                         "root.asc root_depth1 0",
                         "vs.asc VegetationStart1 0 readcode = 0 defaultValue = 50"};
  const std::string lists = "Albedo = 0.2 0.2 0.2 0.2 0.2; rsc = 50 50 50 50 50; LAI = 1 2 4 3 1; "
                            "Z0 = 0.1 0.1 0.1 0.1 0.1; VCF = 0.5 0.5 0.5 0.5 0.5; RootDepth = 0.5 "
                            "0.5 0.5 0.5 0.5; AltDep = 0 0 0 0 0;";
  parts.tables =
      "[landuse_table]\n2\n1 grass { method = VariableDayCount; RootDist = 1; TReduWet = 0.95; "
      "HReduDry = 3.45; useInternalParameters = 10111110; JulDays = 1 120 240 366; Albedo = 0.25 "
      "0.25 0.25 0.25; rsc = 50 50 50 50; LAI = 1 2 4 1; Z0 = 0.1 0.1 0.1 0.1; VCF = 0.5 0.5 0.5 "
      "0.5; RootDepth = 0.4 0.4 0.4 0.4; AltDep = 0 0 0 0; }\n"
      "2 wood { method = DynamicPhenology_4; RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; "
      "JulDays = 30 -1 20 300 366; " +
      lists +
      " F* = 100; DP1_t1_dorm = 90; DP1_T_Bf = 0; JDReset_TStart = 92; maxStartJDforDP1 = 150; "
      "DP4_t0_dorm = 280; DP4_t1_dorm = 90; DP4_T0 = 8; DP4_T1 = 5; DP4_Par_a = 50; DP4_Par_b = "
      "-5; DP4_T_xylstop = 5; DP4_t_xs1 = 250; DP4_SPSLF = 4; }\n[soil_table]\n1\n" +
      SoilLine(1) + "[irrigation]\n0\n";
  SetupRun run(ControlText(parts));
  WriteSmall(run);
  WriteFile(run.File("lu.asc"), GridText({R({1, 2, 1, 1}), R({}), R({2, 1, 2, 1})}));
  WriteFile(run.File("root.asc"),
            GridText({R({0.7, 0.6, 1, 0.005}), R({}), R({0.8, 0.005, 0.6, 0.9})}));
  ASSERT_EQ(run.Run(), 0);
  defaultini& d = run.d();
  double** root = run.Grid("root_depth1");
  double** albedo = run.Grid("albedo");
  double** start = run.Grid("VegetationStart1");
  double** lai = run.Grid("leaf_area_index1");
  ASSERT_EQ(run.Index("root_depth1"), 5); // the listed grid, adopted
  struct Cell {
    int row, column;
    double root, albedo, lai;
  };
  const Cell cells[] = {{1, 1, 0.7, 0.3, 1.0}, {1, 2, 0.5, 0.2, 1.0},  {1, 4, 0.01, 0.3, 1.0},
                        {3, 1, 0.5, 0.2, 1.0}, {3, 2, 0.01, 0.3, 1.0}, {3, 3, 0.5, 0.2, 1.0},
                        {3, 4, 0.9, 0.3, 1.0}};
  for (const Cell& c : cells) {
    EXPECT_EQ(root[c.row][c.column], c.root) << c.row << "/" << c.column;
    EXPECT_EQ(albedo[c.row][c.column], c.albedo) << c.row << "/" << c.column;
    EXPECT_EQ(lai[c.row][c.column], c.lai) << c.row << "/" << c.column;
    EXPECT_EQ(start[c.row][c.column], 50.0) << c.row << "/" << c.column;
  }
  // Outside the basin the layer grids hold nodata, the albedo its value.
  EXPECT_EQ(lai[1][3], kNodata);
  EXPECT_EQ(start[2][5], kNodata);
  EXPECT_EQ(albedo[1][3], kNodata); // filled with nodata outside the zone grid, not touched
  // Grass has four sample days, the table's largest count is five.
  const gridentry& times = run.table[static_cast<std::size_t>(run.Index("MultipleStartTimes1"))];
  ASSERT_EQ(times.levelCount, 6);
  EXPECT_EQ(std::vector<double>(times.stack[1][1], times.stack[1][1] + 7),
            (std::vector<double>{0, 1, 120, 240, 366, kNodata, 0}));
  EXPECT_EQ(std::vector<double>(times.stack[1][2], times.stack[1][2] + 7),
            (std::vector<double>{0, 30, -1, 20, 300, 366, 0}));
  EXPECT_EQ(d.landuse.endStackIndex, run.Index("MultipleStartTimes1"));
  d.DeleteModule();
  double*** back = nullptr;
  modelobject reader(run.diag.Stream(), "", false, false, "", "", nullptr, nullptr, nullptr, 0,
                     nullptr);
  reader.ncols = 10;
  reader.nrows = 3;
  reader.cellsize = 100;
  reader.nodata = kNodata;
  ASSERT_EQ(reader.ReadStack(run.File("MultipleStartTimes1_End").c_str(), &back, true), 6);
  EXPECT_EQ(std::vector<double>(back[3][2], back[3][2] + 7),
            (std::vector<double>{0, 1, 120, 240, 366, kNodata, 0}));
  reader.Free3DMatrix(back, 1, 3);
}

// --- Ten April days on the real watershed with hourly steps -------------------------------

// The hash of every grid of the golden list.
std::vector<std::uint64_t> Hashes(SetupRun& run) {
  defaultini& d = run.d();
  std::vector<std::uint64_t> hashes;
  for (const GoldenGrid& g : kAprilGolden) {
    double** grid = run.Grid(g.registryName);
    hashes.push_back(grid ? ZoneCellHash(grid, run.Grid("[zone_grid]"), d.nrows, d.ncols, d.nodata)
                          : 0);
  }
  return hashes;
}

// The parameter grids after the ten days with the threads given.
std::vector<std::uint64_t> AprilHashes(int threads) {
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  SetupRun run(LanduseControlText());
  WriteLanduseInputs(run);
  EXPECT_EQ(run.Run(), 0);
  HandGrid temperature(run.d().nrows, run.d().ncols, 0.0);
  temperature.Register(run.d(), "temperature");
  RunTenAprilDays(run.d(), temperature.Grid());
  std::vector<std::uint64_t> hashes = Hashes(run);
  run.d().DeleteModule();
  hashes.push_back(
      torrix::test::TextHash(torrix::test::ReadFile(run.File("MultipleStartTimes1_End"))));
  omp_set_num_threads(before);
  return hashes;
}

TEST(LanduseGrids, TenAprilDaysGiveTheSameGridsWithOneAndEightThreads) {
  const std::vector<std::uint64_t> one = AprilHashes(1);
  const std::vector<std::uint64_t> eight = AprilHashes(8);
  for (std::size_t k = 0; k < std::size(kAprilGolden); ++k) {
    EXPECT_EQ(Hex(eight[k]), Hex(one[k])) << kAprilGolden[k].registryName;
    EXPECT_EQ(Hex(one[k]), Hex(kAprilGolden[k].hash)) << kAprilGolden[k].registryName;
  }
  EXPECT_EQ(Hex(eight.back()), Hex(one.back()));
  EXPECT_EQ(Hex(one.back()), Hex(torrix::test::kAprilEndStackHash));
}

TEST(LanduseGrids, HourlyStepsChangeTheParametersAtTheEndOfTheDayOnly) {
  SetupRun run(LanduseControlText());
  WriteLanduseInputs(run);
  ASSERT_EQ(run.Run(), 0);
  defaultini& d = run.d();
  HandGrid temperature(d.nrows, d.ncols, 0.0);
  temperature.Register(d, "temperature");
  ASSERT_EQ(d.landuse.landuseLayerCount, 2);

  // Parameters that only the end of a day may change (the duration counts every step).
  std::vector<const GoldenGrid*> parameters;
  for (const GoldenGrid& g : kAprilGolden)
    if (std::string(g.registryName).rfind("VegetationDuration", 0) != 0) parameters.push_back(&g);
  auto parameterHash = [&] {
    std::uint64_t hash = 0;
    for (const GoldenGrid* g : parameters)
      hash = hash * 31 + ZoneCellHash(run.Grid(g->registryName), run.Grid("[zone_grid]"), d.nrows,
                                      d.ncols, d.nodata);
    return hash;
  };
  std::uint64_t last = parameterHash();
  std::vector<int> started, ended; // days whose end raised the flags of the grid table
  int changedDays = 0;
  RunTenAprilDays(d, temperature.Grid(), [&](int day, int hour) {
    const std::uint64_t now = parameterHash();
    if (hour != 23) {
      EXPECT_EQ(Hex(now), Hex(last)) << day << " April, hour " << hour;
    } else if (now != last) {
      ++changedDays;
    }
    last = now;
    int raised = 0, entries = 0;
    for (int index = 1; index < kGridTableLimit; ++index) {
      gridentry& e = run.table[static_cast<std::size_t>(index)];
      if (e.registryName.empty()) continue;
      ++entries;
      raised += e.vegetationPeriodStarted + 2 * e.vegetationPeriodEnded;
      e.vegetationPeriodStarted = e.vegetationPeriodEnded = 0;
    }
    if (raised == entries) started.push_back(day * 100 + hour);
    if (raised == 2 * entries) ended.push_back(day * 100 + hour);
    EXPECT_TRUE(raised == 0 || raised == entries || raised == 2 * entries) << day << "/" << hour;
  });
  EXPECT_EQ(changedDays, 10);
  // Day 93 of 2000 is 2 April, day 100 is 9 April.
  EXPECT_EQ(started, std::vector<int>{223});
  EXPECT_EQ(ended, std::vector<int>{923});

  // Grass (layer 1 of meadow, layer 2 of forest and field): its period runs from day 95 to
  // day 98, each a day later per 200 m above 400 m; the duration counts the steps from the
  // end of the first day to the end of the last: 1 + 2 x 24 + 23.
  double** zones = run.Grid("[zone_grid]");
  long grassCells = 0;
  for (int layer = 1; layer <= 2; ++layer) {
    const std::string k = std::to_string(layer);
    double** codes = d.landuse.landuseGrids[static_cast<std::size_t>(layer)];
    double** start = run.Grid(("VegetationStart" + k).c_str());
    double** stop = run.Grid(("VegetationStop" + k).c_str());
    double** duration = run.Grid(("VegetationDuration" + k).c_str());
    for (int row = 1; row <= d.nrows; ++row)
      for (int column = 1; column <= d.ncols; ++column) {
        if (zones[row][column] == kNodata || codes[row][column] != 1.0) continue;
        const double shift =
            std::trunc((d.sharedGrids.elevationModel[row][column] - 400.0) * 0.005);
        ASSERT_EQ(start[row][column], 95.0 + shift) << row << "/" << column;
        ASSERT_EQ(stop[row][column], 98.0 + shift) << row << "/" << column;
        ASSERT_EQ(duration[row][column], 72.0) << row << "/" << column;
        ++grassCells;
      }
  }
  EXPECT_EQ(grassCells, torrix::test::kBasinCells);

  // The parameters are those of the table for 10 April at the cell; the seven-day mean is
  // that of the last seven daily means.
  const std::vector<landuse_table_entry>& table = *d.parameterTables.landuseTable;
  double** leaf = run.Grid("leaf_area_index2");
  double** canopy = run.Grid("SurfaceCanopyResistance2");
  double** weekly = run.Grid("TemperatureMOVAVG7");
  for (int row = 1; row <= d.nrows; ++row)
    for (int column = 1; column <= d.ncols; ++column) {
      if (zones[row][column] == kNodata || d.landuse.landuseGrids[2][row][column] != 1.0) continue;
      const double h = d.sharedGrids.elevationModel[row][column];
      ASSERT_EQ(leaf[row][column], table[1].LAIAtJulianDay(d.log, 101, 2, row, column, h));
      ASSERT_EQ(canopy[row][column], table[1].RscAtDate(d.log, 10, 4, 2000, 2, row, column, h));
      double sum = 0.0;
      for (int day = 4; day <= 10; ++day) {
        double mean = 0.0;
        for (int hour = 0; hour <= 23; ++hour)
          mean += 60 * AprilTemperature(h, day, hour) / 1440.0;
        sum += mean;
      }
      ASSERT_NEAR(weekly[row][column], sum / 7.0, 1e-9);
    }
  // The wood started its season within the ten days on the lower cells, not yet on the
  // higher ones.
  double** phenoStart = run.Grid("Pheno_start1");
  int startedCells = 0, waitingCells = 0;
  for (int row = 1; row <= d.nrows; ++row)
    for (int column = 1; column <= d.ncols; ++column) {
      if (zones[row][column] == kNodata || d.landuse.landuseGrids[1][row][column] != 2.0) continue;
      const double day = phenoStart[row][column];
      ASSERT_TRUE(day == -1.0 || (day >= 93.0 && day <= 101.0)) << row << "/" << column;
      (day > 0.0 ? startedCells : waitingCells) += 1;
    }
  EXPECT_GT(startedCells, 0);
  EXPECT_GT(waitingCells, 0);
}

// Cells of one land use and altitude shift share the day's values, found once per cell: a
// cell whose land use or altitude changes during the run takes the values of its new land use
// and altitude on the very day of the change and after it.
TEST(LanduseGrids, ACellWhoseLandUseOrAltitudeChangesTakesItsNewValues) {
  SetupRun run(LanduseControlText());
  WriteLanduseInputs(run);
  ASSERT_EQ(run.Run(), 0);
  defaultini& d = run.d();
  HandGrid temperature(d.nrows, d.ncols, 0.0);
  temperature.Register(d, "temperature");
  double** zones = run.Grid("[zone_grid]");
  double** codes = d.landuse.landuseGrids[1];
  // Two grass cells of layer 1 (the meadow): one becomes crop, one rises by 500 m.
  std::vector<std::pair<int, int>> grass;
  for (int row = 1; row <= d.nrows && grass.size() < 2; ++row)
    for (int column = 1; column <= d.ncols && grass.size() < 2; ++column)
      if (zones[row][column] != kNodata && codes[row][column] == 1.0)
        grass.emplace_back(row, column);
  ASSERT_EQ(grass.size(), 2u);
  const auto [recodedRow, recodedColumn] = grass[0];
  const auto [raisedRow, raisedColumn] = grass[1];

  const std::vector<landuse_table_entry>& table = *d.parameterTables.landuseTable;
  double** leaf = run.Grid("leaf_area_index1");
  double** cover = run.Grid("vegetation_coverage_degree1");
  double** root = run.Grid("root_depth1");
  double** canopy = run.Grid("SurfaceCanopyResistance1");
  double** albedo = run.Grid("albedo");
  auto expectOwnValues = [&](int row, int column, int day) {
    const landuse_table_entry& e = table[static_cast<std::size_t>(codes[row][column])];
    const double h = d.sharedGrids.elevationModel[row][column];
    const int julianDay = 91 + day; // 1 April 2000 is day 92
    EXPECT_EQ(leaf[row][column], e.LAIAtJulianDay(d.log, julianDay, 1, row, column, h)) << day;
    EXPECT_EQ(cover[row][column], e.VCFAtJulianDay(d.log, julianDay, 1, row, column, h)) << day;
    EXPECT_EQ(root[row][column], e.RootDepthAtJulianDay(d.log, julianDay, 1, row, column, h));
    EXPECT_EQ(canopy[row][column], e.RscAtDate(d.log, day, 4, 2000, 1, row, column, h)) << day;
    EXPECT_EQ(albedo[row][column], e.AlbedoAtJulianDay(d.log, julianDay, 1, row, column, h));
  };
  for (int day = 1; day <= 6; ++day) {
    if (day == 4) {
      codes[recodedRow][recodedColumn] = 3.0;
      d.sharedGrids.elevationModel[raisedRow][raisedColumn] += 500.0;
    }
    d.UpdateLanduseParameters(23, day, 4, 2000, 1440);
    expectOwnValues(recodedRow, recodedColumn, day);
    expectOwnValues(raisedRow, raisedColumn, day);
  }
  // The changes moved the values: the crop's and the raised grass's differ from the grass's
  // that the two cells had before.
  const landuse_table_entry& meadow = table[1];
  const double h = d.sharedGrids.elevationModel[raisedRow][raisedColumn] - 500.0;
  EXPECT_NE(leaf[raisedRow][raisedColumn],
            meadow.LAIAtJulianDay(d.log, 97, 1, raisedRow, raisedColumn, h));
  EXPECT_NE(leaf[recodedRow][recodedColumn],
            meadow.LAIAtJulianDay(d.log, 97, 1, recodedRow, recodedColumn,
                                  d.sharedGrids.elevationModel[recodedRow][recodedColumn]));
}

} // namespace
