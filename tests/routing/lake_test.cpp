// Lakes: the level-volume table and its file for a shallow, a deep and a below-sea-level lake;
// the faults of a lake's cells; level and volume by the table against hand numbers, and the
// ponding grid that holds a spread volume without drift; the groundwater exchange in its units;
// the release above the rule table; and the storage balance of a lake over a flood wave, where
// the soil model's part (precipitation, evaporation, groundwater on the ponding) is played by
// hand; the tracers of a lake's water as level 0 of the soil model's stacks (an amount or a
// concentration), read, mixed and written back with the tracer mass kept.
#include "core/diagstream.h"
#include "routing/lake/lake.h"
#include "routing/lake/lakeelement.h"
#include "routing/reservoir/reservoir.h"
#include "routing/reservoir/rules.h"
#include "tests/routing/routingbasin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::test::Fatal;
using torrix::test::InDirectory;
using torrix::test::ReadFile;
using torrix::test::RoutingBasin;

std::vector<std::string> LakeLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Lake 5 of routing subbasin 9 on one row of cells 100 m wide; each cell its bottom [m] and its
// full level [m], the zone code 9 unless given.
struct LakeRow {
  RoutingBasin basin;
  torrix::Lake sp;
  int n = 0;
  double** grids[9] = {};
  torrix::LakeGrids g;

  LakeRow(const std::vector<double>& bottoms, const std::vector<double>& full,
          std::vector<double> zones = {}, std::vector<double> codes = {}) {
    n = static_cast<int>(bottoms.size());
    if (zones.empty()) zones.assign(bottoms.size(), 9.0);
    if (codes.empty()) codes.assign(bottoms.size(), 5.0);
    for (double**& grid : grids) {
      grid = basin.memory.AllocMatrix(1, 1, 0, n, 1);
      std::fill(grid[1], grid[1] + n + 1, 0.0);
    }
    for (int c = 1; c <= n; ++c) {
      const auto i = static_cast<std::size_t>(c - 1);
      grids[0][1][c] = codes[i];
      grids[1][1][c] = (full[i] - bottoms[i]) * 1000.0;
      grids[2][1][c] = bottoms[i];
      grids[3][1][c] = zones[i];
    }
    g = {grids[0], grids[1], grids[2], grids[3], grids[4], grids[5],
         grids[6], grids[7], grids[8], {},       {}};
    g.zoneIndex = basin.zoneIndex.data();
    g.maxZoneCode = 12;
    g.nrows = 1;
    g.ncols = n;
    g.cellsize = 100.0;
    sp.Init(*basin.diag.Stream(), 0, nullptr, 9, basin.dir.Path() + "/");
    sp.AttachLake(g);
  }
  ~LakeRow() {
    for (double** grid : grids)
      basin.memory.FreeMatrix(grid, 1, 1, 0, n);
  }
  // Reads the description and builds the lake in the scratch directory; the code thrown or 0.
  int Build(const std::string& rules = "2\n0 0\n1e6 10\n", double v0 = 0.0) {
    InDirectory cd(basin.dir.Path());
    const std::string text =
        "TG 9 (area= 10, factor= 1) SP 5 file= lake5.txt V0= " + std::to_string(v0) +
        " C0= 0 0 0 0 0 0 0 0 0";
    return torrix::test::ThrownCode([&] {
      sp.ReadParameters(5, text, text.find("SP 5") + 4, "line 10 of control.txt");
      sp.InitLake();
      sp.OpenOutputTable();
      sp.CheckStartBelowCrest();
      const std::string file = basin.ControlFile("[abstraction_rule_reservoir_5]\n" + rules);
      std::FILE* control = std::fopen(file.c_str(), "r");
      sp.ReadRules(control, file);
      std::fclose(control);
      sp.LevelToPondingGrid(sp.Volume());
    });
  }
  std::string TableFile() const { return ReadFile(basin.dir.File("W_V_Table_05.dat")); }
  double& Ponding(int c) { return grids[4][1][c]; }
};

TEST(Lake, TheTableFileHasTheBandsOfItsDepth) {
  struct Case {
    const char* what;
    std::vector<double> bottoms, full;
    std::size_t entries;
    // Lines by index after the two header lines: volume = sum of 100 m x 100 m x depth.
    std::vector<std::pair<std::size_t, std::string>> lines;
  } const cases[] = {
      {"2.5 m deep: 250 of 1 cm and the bottom",
       {100.0, 101.5, 102.5},
       {102.5, 102.5, 102.5},
       251,
       {{0, "102.5\t35000"}, {1, "102.49\t34800"}, {249, "100.01\t100"}, {250, "100\t0"}}},
      {"20 m deep: 400 of 1 cm, 500 of 2 cm, 120 of 5 cm and the bottom",
       {80.0, 100.0},
       {100.0, 100.0},
       1021,
       {{0, "100\t200000"},
        {399, "96.01\t160100"},
        {400, "96\t160000"},
        {401, "95.98\t159800"},
        {900, "86\t60000"},
        {1019, "80.05\t500"},
        {1020, "80\t0"}}},
      {"below sea level: the same bands, nothing wrapped",
       {-12.5, -10.0},
       {-10.0, -10.0},
       251,
       {{0, "-10\t25000"}, {100, "-11\t15000"}, {250, "-12.5\t0"}}},
      {"all cells at one elevation: the full level and the bottom",
       {50.0, 50.0},
       {51.0, 51.0},
       101,
       {{0, "51\t20000"}, {100, "50\t0"}}},
  };
  for (const Case& c : cases) {
    LakeRow lake(c.bottoms, c.full);
    ASSERT_EQ(lake.Build(), 0) << c.what << Fatal(lake.basin);
    const std::vector<std::string> lines = LakeLines(lake.TableFile());
    ASSERT_EQ(lines.size(), c.entries + 2) << c.what;
    EXPECT_EQ(lines[0], "waterlevel-volume-table lake 5") << c.what;
    EXPECT_EQ(lines[1], "Level[m a.s.l.]\tVolume[m^3]") << c.what;
    for (const auto& [index, text] : c.lines)
      EXPECT_EQ(lines[index + 2], text) << c.what << " entry " << index;
  }
}

TEST(Lake, CellsThatCannotFormALakeAreRefused) {
  struct Case {
    const char* what;
    std::vector<double> bottoms, full, zones, codes;
    int code;
    const char* message;
    double v0 = 0.0; // [m3]
  } const cases[] = {
      {"full levels 0.02 m apart",
       {100, 100},
       {102, 102.02},
       {},
       {},
       213,
       "MAXPOND;Value at row 1, col 2 is 102.02;but first value of dhm for this lake was 102;(SP 5 "
       "of routing subbasin 9"},
      {"full levels 0.005 m apart", {100, 100}, {102, 102.005}, {}, {}, 0, ""},
      {"a full level below the bottom",
       {100, 100},
       {102, 99.5},
       {},
       {},
       213,
       "The max_ponding_storage of its cell at row 1, col 2 is -500 mm; the depth a lake cell "
       "holds is 0 or more"},
      {"a cell in another subbasin",
       {100, 100},
       {102, 102},
       {9, 10},
       {},
       224,
       "Lake 5 must be located completely within subbasin 9. Its cell at row 1, col 2 lies in "
       "subbasin 10"},
      {"no cell carries the code",
       {100, 100},
       {102, 102},
       {},
       {4, 6},
       226,
       "reservoir 5 (SP 5 of routing subbasin 9, line 10 of control.txt): the lake model is on, "
       "but no cell of the grid"},
      // Two cells of 100 m x 100 m, 2 m deep, hold 40,000 m3 up to their full level.
      {"a start volume above the full level",
       {100, 100},
       {102, 102},
       {},
       {},
       35,
       "for reservoir 5: the initial volume V0 is 1e+12 m3, above the 40000 m3 the lake holds up "
       "to its full level of 102 m (elevation plus max_ponding_storage of its cells) (SP 5 of "
       "routing subbasin 9, line 10 of control.txt)",
       1e12},
      {"a start volume at the full level", {100, 100}, {102, 102}, {}, {}, 0, "", 40000.0},
  };
  for (const Case& c : cases) {
    LakeRow lake(c.bottoms, c.full, c.zones, c.codes);
    EXPECT_EQ(lake.Build("2\n0 0\n1e6 10\n", c.v0), c.code) << c.what;
    if (c.code != 0) {
      EXPECT_NE(Fatal(lake.basin).find(c.message), std::string::npos) << Fatal(lake.basin);
    }
  }
  // A table file that cannot be written.
  LakeRow lake({100, 100}, {102, 102});
  std::filesystem::create_directory(lake.basin.dir.File("W_V_Table_05.dat"));
  EXPECT_EQ(lake.Build(), torrix::kLakeTableFileCode);
  EXPECT_NE(Fatal(lake.basin)
                .find("error opening W_V_Table_05.dat for writing the "
                      "waterlevel-volume-relation to disk."),
            std::string::npos);
}

TEST(Lake, LevelAndVolumeFollowTheTable) {
  // Two cells at 100 m and 101 m, full at 102 m: V(W) = 1e4 m2 x ((W - 100) + (W - 101)).
  LakeRow lake({100, 101}, {102, 102});
  ASSERT_EQ(lake.Build(), 0);
  struct Case {
    double level, volume;
  } const cases[] = {
      {101.505, 20100}, // between 101.50 (20000) and 101.51 (20200)
      {100.5, 5000},    // one cell wet
      {102.0, 30000},   // full
      {103.0, 50000},   // above: the top pair's slope, 2e4 m3 per m
      {100.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(lake.sp.VolumeFromLevel(c.level), c.volume, 1e-6) << c.level;
    EXPECT_NEAR(lake.sp.LevelFromVolume(c.volume), c.level, 1e-9) << c.volume;
  }
}

TEST(Lake, ASpreadVolumeIsHeldByThePondingWithoutDrift) {
  // Bottoms that do not fall on the table's centimetres.
  const std::vector<double> bottoms{100.0,   100.003, 100.37,  100.372,
                                    101.005, 101.6,   101.601, 101.99};
  LakeRow lake(bottoms, std::vector<double>(bottoms.size(), 102.0));
  ASSERT_EQ(lake.Build(), 0);
  double sum[1] = {};
  for (double v : {1.0, 37.0, 3333.3, 12345.6, 50000.0, 97000.0, 150000.0}) {
    // The level of the table lies within its centimetre of the spread level.
    lake.sp.LevelToPondingGrid(v);
    double wet = -1e9;
    for (int c = 1; c <= lake.n; ++c)
      if (lake.Ponding(c) > 0.0)
        wet = lake.Ponding(c) / 1000.0 + bottoms[static_cast<std::size_t>(c - 1)];
    EXPECT_NEAR(lake.sp.LevelFromVolume(v), wet, 0.01) << v;
    EXPECT_NEAR(lake.sp.VolumeFromLevel(lake.sp.LevelFromVolume(v)), v, 1e-9 * v) << v;
    // Spread and read back a thousand times, as a thousand steps without water moving.
    double held = v;
    for (int step = 0; step < 1000; ++step) {
      lake.sp.LevelToPondingGrid(held);
      held = lake.sp.SumLakeGrid(sum);
    }
    EXPECT_NEAR(held, v, 1e-9 * v) << v;
  }
}

TEST(Lake, GroundwaterExchangeIsAFluxOverTheCellAndStep) {
  struct Case {
    double qx, baseflow; // [m/s]
    double m3;           // over 1e4 m2 and 3600 s
  } const cases[] = {
      {2e-7, 5e-8, 7.2}, // the surface flux, when there is one
      {-2e-7, 5e-8, -7.2},
      {0.0, 5e-8, -1.8},   // else minus the groundwater model's exchange
      {1e-11, -5e-8, 1.8}, // a flux of 1e-11 m/s counts as none
  };
  for (const Case& c : cases)
    EXPECT_NEAR(torrix::LakeGroundwaterVolume(c.qx, c.baseflow, 1e4, 3600.0), c.m3, 1e-12) << c.qx;
}

TEST(Lake, AboveTheRuleTableALakeFollowsItsInflowOnlyHighAboveIt) {
  // Release 1 m3/s at 1000 m3, extrapolated by 1e-3 m3/s per m3; the lake rises 1 m per 1000
  // m3, so the table's highest volume stands at 1 m and half a metre above it at 1500 m3.
  RoutingBasin basin;
  const std::string file = basin.ControlFile("[abstraction_rule_reservoir_5]\n2\n0 0\n1000 1\n");
  std::FILE* control = std::fopen(file.c_str(), "r");
  const torrix::RuleTables t = torrix::ReadRuleSection(
      control, file, "[abstraction_rule_reservoir_5]", "reservoir 5", *basin.diag.Stream());
  std::fclose(control);
  const torrix::LakeLevels lake{[](double v) { return v / 1000.0; }, 1.0};
  struct Case {
    double volume, inflow; // [m3], [m3/s]; one sub-step of 60 s
    double lakeRelease, plainRelease;
  } const cases[] = {
      {1200, 0, 1.2, 0},  // 1.2 m: the table's extrapolation
      {2000, 5, 5, 5},    // 2.3 m: the inflow, above the 2.3 m3/s of the table
      {2000, 1, 2.06, 1}, // 2.06 m: the table gives more than the inflow
      {500, 0, 0.5, 0.5}, // inside the table
  };
  for (const Case& c : cases) {
    for (const torrix::LakeLevels* l : {&lake, static_cast<const torrix::LakeLevels*>(nullptr)}) {
      const double r = torrix::EvaluateReservoirRules(t, c.volume, c.inflow, 1.0, 60.0, {}, nullptr,
                                                      2001, 5, 3, 7, l)
                           .release;
      EXPECT_NEAR(r, l ? c.lakeRelease : c.plainRelease, 1e-12)
          << c.volume << (l ? " lake" : " plain");
    }
  }
}

TEST(Lake, TheBalanceClosesOverAFloodWave) {
  // Four cells of a flat bottom at 100 m, full at 103 m: 4e4 m2. 1 m of water to start.
  LakeRow lake({100, 100, 100, 100}, {103, 103, 103, 103});
  ASSERT_EQ(lake.Build("2\n0 0\n1e6 10\n", 40000.0), 0);
  const double area = 4e4, dts = 3600.0;
  const double inflow[] = {0, 4, 8, 12, 16, 20, 16, 12, 8, 4, 0, 0, 0, 0};
  double peakOut = 0.0;
  for (double qin : inflow) {
    // The soil model's step: 3 mm of rain, 1 mm evaporation, the aquifer draws 1e-8 m/s.
    for (int c = 1; c <= lake.n; ++c) {
      lake.grids[5][1][c] = 1.0;  // real_transpiration0 [mm]
      lake.grids[8][1][c] = 3.0;  // PrecOnLakes [mm]
      lake.grids[6][1][c] = 0.0;  // q_downext [m/s]
      lake.grids[7][1][c] = 1e-8; // baseflow [m/s]
      lake.Ponding(c) += 3.0 - 1.0 - 1e-8 * dts * 1000.0;
    }
    const double before = lake.sp.Volume();
    lake.sp.Balance(60.0, 0.0, 0.0, nullptr, nullptr, qin, {}, 2001, 5, 3, 7);
    lake.sp.StoreOutputRow(2001, 5, 3, 7);
    // By hand: (3 - 1) mm and -0.036 mm over 4e4 m2, the inflow and the release of the step.
    const double expected = before + area * (2.0 - 0.036) / 1000.0 + dts * (qin - lake.sp.Qout);
    EXPECT_NEAR(lake.sp.Volume(), expected, 1e-6) << qin;
    double sum[1] = {};
    EXPECT_NEAR(lake.sp.SumLakeGrid(sum), lake.sp.Volume(), 1e-6);
    peakOut = std::max(peakOut, lake.sp.Qout);
  }
  EXPECT_LT(peakOut, 20.0); // the lake damps the wave
  EXPECT_GT(peakOut, 0.0);
  lake.sp.FlushBuffers(1);
  const std::vector<std::string> lines = LakeLines(ReadFile(lake.basin.dir.File("lake5.txt")));
  ASSERT_EQ(lines.size(), 3u + std::size(inflow));
  for (std::size_t i = 3; i < lines.size(); ++i) {
    std::vector<double> v;
    std::istringstream in(lines[i]);
    for (std::string f; std::getline(in, f, '\t');)
      v.push_back(std::stod(f));
    EXPECT_NEAR(v[31], 0.0, 1e-6) << "Err[m3] of row " << i;  // Err
    EXPECT_NEAR(v[5], area, 1e-9);                            // A: all cells wet
    EXPECT_NEAR(v[4], 100.0 + v[6] / area, 1e-3) << lines[i]; // W of V (six digits)
  }
}

TEST(Lake, ItsTracersAreTheSoilsSurfaceStoreAsAmountOrConcentration) {
  // Three cells at 100 m and one at 100.5 m, 1e4 m2 each. The soil model left ponds of 200,
  // 300 and 400 mm on the low cells (9000 m3) with amounts of tracer 1 (conc x mm) and
  // concentrations of tracer 2, which evaporates; 1 m3/s flows in for an hour at 2 and 5, and
  // nothing leaves: 12600 m3 at 100.42 m, the high cell dry.
  LakeRow lake({100, 100, 100, 100.5}, {103, 103, 103, 103});
  double** level0[3] = {nullptr, lake.basin.memory.AllocMatrix(1, 1, 0, 4, 1),
                        lake.basin.memory.AllocMatrix(1, 1, 0, 4, 1)};
  for (int t = 1; t <= 2; ++t)
    std::fill(level0[t][1], level0[t][1] + 5, 0.0);
  std::vector<tracerdefinition> tracers(3);
  tracers[1].name = "chl";
  tracers[2].name = "iso";
  tracers[2].evaporating = 1;
  lake.g.tracerLevel0 = {nullptr, level0[1], level0[2]};
  lake.g.evaporating = {0, 0, 1};
  lake.sp.Init(*lake.basin.diag.Stream(), 2, tracers.data(), 9, lake.basin.dir.Path() + "/");
  lake.sp.AttachLake(lake.g);
  ASSERT_EQ(lake.Build("2\n0 0\n1e6 0\n", 0.0), 0) << Fatal(lake.basin);

  const double ponds[4] = {200, 300, 400, 0};
  const double amounts[4] = {200 * 1.0, 300 * 4.0, 400 * 2.5, 0}; // conc 1, 4, 2.5
  const double concs[4] = {0.5, 1.5, 3.0, 7.0};                   // a dry cell counts nothing
  for (int c = 1; c <= 4; ++c) {
    lake.Ponding(c) = ponds[c - 1];
    level0[1][1][c] = amounts[c - 1];
    level0[2][1][c] = concs[c - 1];
  }
  double sum[3] = {};
  EXPECT_NEAR(lake.sp.SumLakeGrid(sum), 9000.0, 1e-9);
  // The water's concentrations: its tracer over its volume.
  const double c1 = (200.0 + 1200.0 + 1000.0) / 900.0;
  const double c2 = (0.5 * 200 + 1.5 * 300 + 3.0 * 400) / 900.0;
  EXPECT_NEAR(sum[1], c1, 1e-12);
  EXPECT_NEAR(sum[2], c2, 1e-12);

  const double in[3] = {0.0, 2.0, 5.0};
  lake.sp.Balance(60.0, 0.0, 0.0, nullptr, in, 1.0, {}, 2001, 5, 3, 7);
  ASSERT_NEAR(lake.sp.Volume(), 12600.0, 1e-9);
  EXPECT_EQ(lake.sp.Qout, 0.0);
  const double mixed1 = (9000.0 * c1 + 3600.0 * 2.0) / 12600.0;
  const double mixed2 = (9000.0 * c2 + 3600.0 * 5.0) / 12600.0;
  EXPECT_NEAR(lake.sp.state[1], mixed1, 1e-12);
  EXPECT_NEAR(lake.sp.state[2], mixed2, 1e-12);
  // Written back: the amount of 420 mm of water at the lake's concentration, the concentration
  // itself, nothing on the dry cell; tracer 1's mass is the lake's.
  double mass = 0.0;
  for (int c = 1; c <= 4; ++c) {
    const bool wet = c <= 3;
    EXPECT_NEAR(lake.Ponding(c), wet ? 420.0 : 0.0, 1e-9) << c;
    EXPECT_NEAR(level0[1][1][c], wet ? 420.0 * mixed1 : 0.0, 1e-9) << c;
    EXPECT_NEAR(level0[2][1][c], wet ? mixed2 : 0.0, 1e-12) << c;
    mass += level0[1][1][c] * 1e4 / 1000.0;
  }
  EXPECT_NEAR(mass, 2400.0 * 10.0 + 3600.0 * 2.0, 1e-8);
  // The volume and concentrations read back from the grids are the lake's.
  lake.sp.state = {0.0, 0.0, 0.0};
  lake.sp.VolumeFromPondingGrid();
  EXPECT_NEAR(lake.sp.state[0], 12600.0, 1e-9);
  EXPECT_NEAR(lake.sp.state[1], mixed1, 1e-12);
  EXPECT_NEAR(lake.sp.state[2], mixed2, 1e-12);
  for (int t = 1; t <= 2; ++t)
    lake.basin.memory.FreeMatrix(level0[t], 1, 1, 0, 4);
}

} // namespace
