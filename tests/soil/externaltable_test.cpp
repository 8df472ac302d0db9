// Taking over an external groundwater table: the column of one cell against hand-computed
// cases, the water of every takeover against the change of the column's content, and the
// soil model's takeover on the example basin (cells without a value, outside the zones, levels
// below the column).
#include "core/gridtable.h"
#include "soil/externaltable.h"
#include "soil/unsatzon.h"
#include "tables/soiltable.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/moduletest.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using torrix::SoilLayers;
using torrix::TableTakeover;
using torrix::TakeOverTable;

// Three layers of 0.2, 0.3 and 0.5 m under a surface at 100 m; saturated contents 0.45, 0.40,
// 0.35 and contents at field capacity 0.30, 0.25, 0.20.
struct ThreeLayers {
  std::array<double, 4> dz{0.0, 0.2, 0.3, 0.5};
  std::array<double, 4> thetaSat{0.0, 0.45, 0.40, 0.35};
  std::array<double, 4> thetaRes{0.0, 0.05, 0.05, 0.05};
  std::array<double, 4> thetaFc{0.0, 0.30, 0.25, 0.20};
  std::array<double, 4> z{100.0, 99.8, 99.5, 99.0};
  SoilLayers Layers() const { return {3, dz.data(), thetaSat.data(), thetaRes.data()}; }
};

// The water of the column [mm].
double ColumnWater(const ThreeLayers& s, const std::array<double, 4>& theta) {
  double w = 0.0;
  for (int k = 1; k <= 3; ++k)
    w += theta[k] * s.dz[k] * 1000.0;
  return w;
}

struct TakeoverCase {
  const char* what;
  std::array<double, 4> theta;    // layers 1..3 before
  int oldLayer;                   // groundwater_level
  double oldLevel;                // groundwater_distance + z[0] [m]
  double delivered;               // GWTableExtern [m]
  std::array<double, 4> expected; // layers 1..3 after
  double balance;                 // [mm]
  int layer;
  double level; // [m]
};

// Worked by hand from the rules, d the thickness, ts and tf the saturated and field-capacity
// contents of a layer; amounts in m of water.
const TakeoverCase kCases[] = {
    // 0.1 m up in layer 2: 0.1 (0.40 - 0.36) = 0.004; 0.36 + 0.004 / 0.3.
    {"rise within a layer",
     {0, 0.32, 0.36, 0.35},
     2,
     99.6,
     99.7,
     {0, 0.32, 0.36 + 0.004 / 0.3, 0.35},
     4.0,
     2,
     99.7},
    // 0.15 m down in layer 2: 0.15 (0.40 - 0.25) = 0.0225; 0.36 - 0.0225 / 0.3 = 0.285.
    {"fall within a layer",
     {0, 0.32, 0.36, 0.35},
     2,
     99.7,
     99.55,
     {0, 0.32, 0.285, 0.35},
     -22.5,
     2,
     99.55},
    // From 99.2 (layer 3) to 99.9 (layer 1): layer 3 to saturation 0.5 (0.35 - 0.33) = 0.010,
    // layer 2 0.3 (0.40 - 0.36) = 0.012, layer 1 (99.9 - 99.8)(0.45 - 0.32) = 0.013, i.e.
    // 0.32 + 0.013 / 0.2 = 0.385. Together 35 mm (39 mm if layer 3 counted the whole rise of
    // 0.7 m with its deficit of 0.02).
    {"rise across layers",
     {0, 0.32, 0.36, 0.33},
     3,
     99.2,
     99.9,
     {0, 0.385, 0.40, 0.35},
     35.0,
     1,
     99.9},
    // Up to the surface from layer 2: 0.012 for layer 2, layer 1 (100 - 99.8)(0.13) = 0.026,
    // which saturates it.
    {"rise across layers to the surface",
     {0, 0.32, 0.36, 0.35},
     2,
     99.6,
     100.0,
     {0, 0.45, 0.40, 0.35},
     38.0,
     1,
     100.0},
    // From 99.9 (layer 1) to 99.3 (layer 3): layer 1 (99.9 - 99.8)(0.45 - 0.30) = 0.015,
    // 0.42 - 0.075; layer 2 whole 0.3 (0.40 - 0.25) = 0.045, 0.40 - 0.15; layer 3
    // (99.5 - 99.3)(0.35 - 0.20) = 0.03, 0.35 - 0.06. Together 90 mm.
    {"fall across layers",
     {0, 0.42, 0.40, 0.35},
     1,
     99.9,
     99.3,
     {0, 0.345, 0.25, 0.29},
     -90.0,
     3,
     99.3},
    // To the bottom of layer 2: it belongs to layer 2, which drains (99.8 - 99.5)(0.15).
    {"fall onto a layer boundary",
     {0, 0.42, 0.40, 0.35},
     1,
     99.9,
     99.5,
     {0, 0.345, 0.25, 0.35},
     -60.0,
     2,
     99.5},
    // Delivered at 97 m, below the column's bottom at 99 m: cut to 99; layer 2 drains
    // (99.6 - 99.5)(0.15) = 0.015, layer 3 (99.5 - 99.0)(0.15) = 0.075.
    {"level below the column",
     {0, 0.32, 0.40, 0.35},
     2,
     99.6,
     97.0,
     {0, 0.32, 0.35, 0.20},
     -90.0,
     3,
     99.0},
    {"level unchanged", {0, 0.32, 0.36, 0.35}, 2, 99.6, 99.6, {0, 0.32, 0.36, 0.35}, 0.0, 2, 99.6},
    // The start state without a table above the bottom layer: layer 0, the table at the
    // bottom. Counted from the layer holding it, layer 3: 0.2 (0.35 - 0.25) = 0.02.
    {"old layer 0, table at the bottom",
     {0, 0.30, 0.30, 0.25},
     0,
     99.0,
     99.2,
     {0, 0.30, 0.30, 0.29},
     20.0,
     3,
     99.2},
    // Above the surface: layer 1 saturated, 0.2 (0.45 - 0.40) = 0.01; the level stays.
    {"level above the surface, from layer 1",
     {0, 0.40, 0.40, 0.35},
     1,
     99.9,
     100.5,
     {0, 0.45, 0.40, 0.35},
     10.0,
     1,
     100.5},
    // From layer 3 above the surface: 0.010 + 0.012 + 0.2 (0.45 - 0.32) = 0.048.
    {"level above the surface, from layer 3",
     {0, 0.32, 0.36, 0.33},
     3,
     99.2,
     100.4,
     {0, 0.45, 0.40, 0.35},
     48.0,
     1,
     100.4},
    // The level taken over above the surface falls into layer 1: the column drains from its
    // surface, (100 - 99.9)(0.15) = 0.015.
    {"old level above the surface",
     {0, 0.45, 0.40, 0.35},
     1,
     100.5,
     99.9,
     {0, 0.375, 0.40, 0.35},
     -15.0,
     1,
     99.9},
    // Below the bottom before and after: nothing changes but the level, cut to the bottom.
    {"below the column before and after",
     {0, 0.30, 0.30, 0.25},
     3,
     98.5,
     98.0,
     {0, 0.30, 0.30, 0.25},
     0.0,
     3,
     99.0},
};

TEST(ExternalTableTakeover, MovesTheTableAndBooksTheWater) {
  const ThreeLayers soil;
  for (const TakeoverCase& c : kCases) {
    SCOPED_TRACE(c.what);
    std::array<double, 4> theta = c.theta;
    const TableTakeover t = TakeOverTable(soil.Layers(), soil.thetaFc.data(), soil.z.data(),
                                          c.oldLayer, c.oldLevel, c.delivered, theta.data());
    for (int k = 1; k <= 3; ++k)
      EXPECT_NEAR(theta[k], c.expected[k], 1e-12) << "layer " << k;
    EXPECT_NEAR(t.balance, c.balance, 1e-9);
    EXPECT_NEAR(t.balance, ColumnWater(soil, theta) - ColumnWater(soil, c.theta), 1e-9);
    EXPECT_EQ(t.layer, c.layer);
    EXPECT_DOUBLE_EQ(t.level, c.level);
  }
}

// Every old level of a consistent column (saturated below the table, the layer of the table
// partly, drier above) moved to levels from above the surface to below the column, in steps of
// 5 cm: the balance is the change of the column's water, no layer goes above saturation, and
// the new layer holds the new level.
TEST(ExternalTableTakeover, BalanceIsTheChangeOfTheColumnsWater) {
  const ThreeLayers soil;
  int rises = 0, falls = 0, across = 0;
  for (int g = 1; g <= 3; ++g)
    for (double share : {0.0, 0.3, 0.7, 1.0}) {
      const double oldLevel = soil.z[g] + share * soil.dz[g];
      std::array<double, 4> before{};
      for (int k = 1; k <= 3; ++k) {
        const double unsaturated = soil.thetaFc[k] + 0.02 * k;
        if (k > g) before[k] = soil.thetaSat[k];
        if (k < g) before[k] = unsaturated;
        if (k == g) before[k] = share * soil.thetaSat[k] + (1.0 - share) * unsaturated;
      }
      for (int step = 0; step <= 50; ++step) {
        const double delivered = 100.6 - 0.05 * step;
        std::array<double, 4> theta = before;
        const TableTakeover t = TakeOverTable(soil.Layers(), soil.thetaFc.data(), soil.z.data(), g,
                                              oldLevel, delivered, theta.data());
        SCOPED_TRACE("layer " + std::to_string(g) + " at " + std::to_string(oldLevel) + " to " +
                     std::to_string(delivered));
        EXPECT_NEAR(t.balance, ColumnWater(soil, theta) - ColumnWater(soil, before), 1e-9);
        for (int k = 1; k <= 3; ++k)
          EXPECT_LE(theta[k], soil.thetaSat[k] + 1e-15) << "layer " << k;
        ASSERT_GE(t.layer, 1);
        ASSERT_LE(t.layer, 3);
        EXPECT_LE(t.level, t.layer == 1 ? std::max(delivered, soil.z[0]) : soil.z[t.layer - 1]);
        EXPECT_GE(t.level, soil.z[t.layer]);
        (delivered >= oldLevel ? rises : falls) += 1;
        across += t.layer != g;
      }
    }
  EXPECT_GT(rises, 50);
  EXPECT_GT(falls, 50);
  EXPECT_GT(across, 100);
}

using torrix::test::AppRun;
using torrix::test::ExampleThreeDays;
using torrix::test::ForEachBasinCell;

// The soil model of the example (8 layers, 1.8 m, the table 0.6 m below the surface at the top
// of layer 5) takes over a table delivered per cell: by the cell's place a rise into layer 1, a
// fall into layer 7, a level 3 m below the surface, no value; one basin cell of the zone grid
// made nodata.
TEST(ExternalTableTakeover, SoilModelTakesOverTheDeliveredTable) {
  // Without the lakes, whose cells keep their table at the surface.
  AppRun run(torrix::test::WithoutLakes(ExampleThreeDays()), true);
  ASSERT_EQ(run.Build(), 0);
  unsatzonmodellklasse& soil = *run.app->soil;
  EXPECT_FALSE(soil.externalGWTableActive);
  const double nd = soil.nodata;
  double** external = soil.Owned("GWTableExtern")->grid;
  double** balance = soil.Owned("Balance")->grid;
  double** baseflow = soil.Owned("baseflow")->grid;
  double** distance = soil.Owned("groundwater_distance")->grid;
  double** level = soil.Owned("groundwater_level")->grid;
  double*** theta = soil.Owned("theta")->stack;
  double*** heights = soil.Owned("geodetic_heads")->stack;
  double** soilTypes = soil.gridTable[soil.FindGrid("soil_types", false)].data;
  const int n = soil.maxLayerCount;
  ASSERT_EQ(n, 8);

  enum Kind { kRise, kFall, kBelow, kNone, kKinds };
  const double depth[kKinds] = {-0.05, -1.35, -3.0, 0.0}; // below the surface [m]
  struct Cell {
    int r = 0, c = 0;
  };
  std::vector<Cell> cells;
  std::vector<double> waterBefore;
  std::vector<std::vector<double>> thetaBefore;
  ForEachBasinCell(soil, [&](int r, int c) {
    const Kind kind = static_cast<Kind>((r + c) % kKinds);
    external[r][c] = kind == kNone ? nd : heights[r][c][0] + depth[kind];
    baseflow[r][c] = 0.5;
    cells.push_back({r, c});
    thetaBefore.emplace_back(theta[r][c], theta[r][c] + n + 1);
  });
  ASSERT_GT(cells.size(), 100u);
  // A cell of the basin taken out of the zones: it must come out nodata.
  const Cell outside = cells[cells.size() / 2];
  const double zoneOfOutside = soil.zoneGrid[outside.r][outside.c];
  soil.zoneGrid[outside.r][outside.c] = nd;

  soil.ApplyExternalGWTable(1440);
  soil.zoneGrid[outside.r][outside.c] = zoneOfOutside;
  EXPECT_TRUE(soil.externalGWTableActive);

  int counted[kKinds] = {};
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const int r = cells[i].r, c = cells[i].c;
    SCOPED_TRACE("row " + std::to_string(r) + ", column " + std::to_string(c));
    const double* z = heights[r][c];
    if (r == outside.r && c == outside.c) {
      EXPECT_EQ(balance[r][c], nd);
      EXPECT_EQ(baseflow[r][c], nd);
      EXPECT_EQ(distance[r][c], nd);
      continue;
    }
    const Kind kind = static_cast<Kind>((r + c) % kKinds);
    ++counted[kind];
    double change = 0.0;
    const soil_table_entry& entry =
        (*soil.parameterTables.soilTable)[static_cast<std::size_t>(soilTypes[r][c])];
    for (int k = 1; k <= n; ++k)
      change += (theta[r][c][k] - thetaBefore[i][static_cast<std::size_t>(k)]) *
                entry.thickness[static_cast<std::size_t>(k)] * 1000.0;
    EXPECT_NEAR(balance[r][c], change, 1e-9);
    if (kind == kNone) {
      EXPECT_EQ(balance[r][c], 0.0);
      EXPECT_EQ(external[r][c], nd);
      EXPECT_EQ(baseflow[r][c], 0.5);
      for (int k = 0; k <= n; ++k)
        EXPECT_EQ(theta[r][c][k], thetaBefore[i][static_cast<std::size_t>(k)]);
      continue;
    }
    EXPECT_EQ(baseflow[r][c], 0.0);
    auto sat = [&](int k) { return entry.theta_sat[static_cast<std::size_t>(k)]; };
    auto fc = [&](int k) { return entry.FieldCapacityContent(k); };
    auto d = [&](int k) { return entry.thickness[static_cast<std::size_t>(k)]; };
    auto was = [&](int k) { return thetaBefore[i][static_cast<std::size_t>(k)]; };
    if (kind == kRise) {
      // From the top of layer 5 to 5 cm below the surface: layer 5 is already full, layers 4 to
      // 2 fill, layer 1 takes (0.1 - 0.05) of its deficit.
      double expected = 0.0;
      for (int k = 2; k <= 5; ++k)
        expected += (sat(k) - was(k)) * d(k);
      expected += 0.05 * (sat(1) - was(1));
      EXPECT_NEAR(balance[r][c], expected * 1000.0, 1e-9);
      EXPECT_GT(balance[r][c], 0.0);
      EXPECT_EQ(level[r][c], 1);
      EXPECT_NEAR(distance[r][c], -0.05, 1e-9);
    } else if (kind == kFall) {
      // From 0.6 m (top of layer 5) to 1.35 m (in layer 7, 0.15 m below its top): layers 5 and
      // 6 drain whole, layer 7 half of itself, each by theta_s - theta_fc.
      const double expected =
          (sat(5) - fc(5)) * d(5) + (sat(6) - fc(6)) * d(6) + 0.15 * (sat(7) - fc(7));
      EXPECT_NEAR(balance[r][c], -expected * 1000.0, 1e-9);
      EXPECT_EQ(level[r][c], 7);
      EXPECT_NEAR(distance[r][c], -1.35, 1e-9);
    } else {
      // 3 m below the surface, under the column of 1.8 m: cut to its bottom, layers 5 to 8 drain.
      double expected = 0.0;
      for (int k = 5; k <= 8; ++k)
        expected += (sat(k) - fc(k)) * d(k);
      EXPECT_NEAR(balance[r][c], -expected * 1000.0, 1e-9);
      EXPECT_EQ(level[r][c], 8);
      EXPECT_EQ(external[r][c], z[n]);
      EXPECT_NEAR(distance[r][c], -1.8, 1e-9);
    }
  }
  for (int kind = 0; kind < kKinds; ++kind)
    EXPECT_GT(counted[kind], 20) << "kind " << kind;
}

} // namespace
