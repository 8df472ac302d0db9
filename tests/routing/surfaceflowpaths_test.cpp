// Flow paths of the surface routing on surfaces whose shares follow by hand: planes, pits,
// ridges and terraces of a few cells, and plan curvatures of quadratic surfaces, whose central
// differences are exact.
#include "routing/surface/surfaceflowpaths.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using torrix::FlowWeights;
using torrix::SurfaceWindow;

constexpr double kNodata = -9999.0;

// Row-pointer grids indexed from 1 as the model holds them: dem, water depth and zones.
struct PathGrids {
  int nrows, ncols;
  std::vector<double> demData, waterData, zoneData;
  std::vector<double*> demRows, waterRows, zoneRows;

  PathGrids(int rows, int cols, const std::function<double(int, int)>& dem)
      : nrows(rows), ncols(cols) {
    const auto cells = static_cast<std::size_t>((rows + 1) * (cols + 1));
    demData.assign(cells, kNodata);
    waterData.assign(cells, 0.0);
    zoneData.assign(cells, 1.0);
    for (int r = 0; r <= rows; ++r) {
      demRows.push_back(&demData[static_cast<std::size_t>(r * (cols + 1))]);
      waterRows.push_back(&waterData[static_cast<std::size_t>(r * (cols + 1))]);
      zoneRows.push_back(&zoneData[static_cast<std::size_t>(r * (cols + 1))]);
    }
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c)
        demRows[static_cast<std::size_t>(r)][c] = dem(r, c);
  }
  double& Dem(int r, int c) { return demRows[static_cast<std::size_t>(r)][c]; }
  double& Water(int r, int c) { return waterRows[static_cast<std::size_t>(r)][c]; }
  double& Zone(int r, int c) { return zoneRows[static_cast<std::size_t>(r)][c]; }
  SurfaceWindow Window(int r, int c, int method, double cellSize = 10.0) {
    return torrix::GatherSurfaceWindow(demRows.data(), waterRows.data(), zoneRows.data(), kNodata,
                                       nrows, ncols, r, c, method, cellSize);
  }
};

// Slope, aspect and shares of one cell, as the time step calls the kernels.
struct PathResult {
  torrix::SlopeAndAspect sa;
  int cellClass = 0;
  FlowWeights weights;
  torrix::SurfaceRoutingFault fault;
};
PathResult Route(const SurfaceWindow& w, int method, double curvature = 0.0, bool river = false,
                 int k = 0, const FlowWeights& before = {}) {
  PathResult p;
  p.sa = torrix::ComputeSlopeAndAspect(w, river);
  p.cellClass = p.sa.cellClass;
  p.weights = before;
  p.fault = torrix::ComputeFlowWeights(w, method, p.cellClass, k, p.sa.slope, p.sa.aspect,
                                       curvature, p.weights);
  return p;
}

std::string Shares(const FlowWeights& w) {
  std::string s;
  for (int k = 1; k <= 8; ++k)
    s += " " + std::to_string(w.share[static_cast<std::size_t>(k)]);
  return s + " dominant " + std::to_string(w.dominant);
}

// Rows grow to the south, columns to the east; drops per cell towards north and east.
std::function<double(int, int)> Plane(double dropNorth, double dropEast) {
  return [=](int r, int c) { return 100.0 + dropNorth * r - dropEast * c; };
}

// The aspect shares of an aspect on a direction: 1 to the main direction and sin/cos of 45
// degrees (the model's radians) to both sides, over their sum.
const double kSide45 = std::sin(45.0 * 0.017453);
const double kOther45 = std::cos(45.0 * 0.017453);
const double kSum45 = 1.0 + kSide45 + kOther45;

TEST(SurfaceFlowPaths, AspectSharesOnPlanesAndRidges) {
  struct Case {
    const char* name;
    std::function<double(int, int)> dem;
    int method;
    double curvature;
    int dominant;
    std::array<double, 9> shares; // [1..8]
    double aspect;
  };
  const double main = 1.0 / kSum45;
  const Case cases[] = {
      // Down to the north-east: the diagonal's drop over 1.414 cell sizes is the steepest.
      {"NE plane, method 1",
       Plane(0.5, 0.5),
       1,
       0.0,
       2,
       {0, kSide45 / kSum45, main, kOther45 / kSum45, 0, 0, 0, 0, 0},
       45.0},
      {"NE plane, method 3 (no water)",
       Plane(0.5, 0.5),
       3,
       -0.01,
       2,
       {0, kSide45 / kSum45, main, kOther45 / kSum45, 0, 0, 0, 0, 0},
       45.0},
      {"NE plane, method 2", Plane(0.5, 0.5), 2, 0.0, 2, {0, 0, 1, 0, 0, 0, 0, 0, 0}, 45.0},
      {"NE plane, method 4", Plane(0.5, 0.5), 4, 0.0, 2, {0, 0, 1, 0, 0, 0, 0, 0, 0}, 45.0},
      {"NE plane, method 5", Plane(0.5, 0.5), 5, 0.0, 2, {0, 0, 1, 0, 0, 0, 0, 0, 0}, 45.0},
      // Converging contours keep the water in the main direction.
      {"NE plane, method 1, positive curvature",
       Plane(0.5, 0.5),
       1,
       0.002,
       2,
       {0, 0, 1, 0, 0, 0, 0, 0, 0},
       45.0},
      {"NE plane, method 3, positive curvature",
       Plane(0.5, 0.5),
       3,
       0.002,
       2,
       {0, 0, 1, 0, 0, 0, 0, 0, 0},
       45.0},
      // Down to the west: the side directions are the diagonals.
      {"W plane, method 1",
       Plane(0.0, -1.0),
       1,
       0.0,
       7,
       {0, 0, 0, 0, 0, 0, kSide45 / kSum45, main, kOther45 / kSum45},
       270.0},
      // A ridge running north-south: east and west tie, the central differences are flat and
      // give the aspect 0; north lies level with the cell and keeps its share.
      {"N-S ridge",
       [](int, int c) { return 100.0 - std::fabs(c - 3.0); },
       1,
       0.0,
       1,
       {0, main, kOther45 / kSum45, 0, 0, 0, 0, 0, kSide45 / kSum45},
       0.0},
  };
  for (const Case& c : cases) {
    PathGrids g(5, 5, c.dem);
    const PathResult p = Route(g.Window(3, 3, c.method), c.method, c.curvature);
    EXPECT_EQ(p.sa.cellClass, torrix::kInteriorCell) << c.name;
    EXPECT_EQ(p.cellClass, torrix::kInteriorCell) << c.name;
    EXPECT_DOUBLE_EQ(p.sa.aspect, c.aspect) << c.name;
    EXPECT_EQ(p.weights.dominant, c.dominant) << c.name;
    EXPECT_FALSE(p.fault.Failed()) << c.name;
    for (int k = 1; k <= 8; ++k)
      EXPECT_NEAR(p.weights.share[static_cast<std::size_t>(k)],
                  c.shares[static_cast<std::size_t>(k)], 1e-12)
          << c.name << " direction " << k << ":" << Shares(p.weights);
  }
  // The brief form of the north-east plane: 1 / (1 + sqrt 2) and 0.7071 / (1 + sqrt 2).
  PathGrids g(5, 5, Plane(0.5, 0.5));
  const PathResult p = Route(g.Window(3, 3, 1), 1);
  EXPECT_NEAR(p.weights.share[2], 1.0 / (1.0 + std::sqrt(2.0)), 1e-4);
  EXPECT_NEAR(p.weights.share[1], 0.7071 / (1.0 + std::sqrt(2.0)), 1e-4);
  EXPECT_NEAR(p.weights.share[3], 0.7071 / (1.0 + std::sqrt(2.0)), 1e-4);
  EXPECT_NEAR(p.sa.slope, 1.0 / (10.0 * 1.414), 1e-15); // the diagonal at 1.414 cell sizes
}

TEST(SurfaceFlowPaths, SlopeAndAspectOfWindowsWithTies) {
  // Windows by direction (0 the cell, 1 north, ... 8 north-west) on 10 m cells.
  struct Case {
    const char* name;
    std::array<double, 9> z;
    int row; // 1: on the grid's first row, 2: interior
    int cellClass;
    double slope, aspect;
  };
  const Case cases[] = {
      // East and south drop alike: the central differences give the aspect,
      // 180 - atan(H / G) + 90 G / |G| with G = -0.025, H = 0.05.
      {"tie east-south",
       {10, 10, 10, 9, 10, 9, 10, 9.5, 10},
       2,
       2,
       0.1,
       180.0 - std::atan(0.05 / -0.025) * 57.29577951307855 - 90.0},
      // North ties with south alone: direction 1 does not count among the ties, the aspect
      // stays north (the central differences would give 270).
      {"north ties only with south", {10, 9, 10, 10, 10, 9, 10, 9.8, 10}, 2, 2, 0.1, 0.0},
      // First row, east and west 3 m lower: they tie, and north is mirrored from the south
      // (2 z0 - z_south): slope atan(0.1) in degrees, aspect 180.
      {"first row, tie, mirrored north",
       {10, 0, 6, 7, 6, 9, 6, 7, 0},
       1,
       3,
       std::atan(0.1) * 57.29577951307855,
       180.0},
      // A flat interior cell: every drop 0, aspect 0, slope 0.
      {"flat", {10, 10, 10, 10, 10, 10, 10, 10, 10}, 2, 2, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    PathGrids g(3, 3, [](int, int) { return 0.0; });
    const int row = c.row, col = 2;
    for (int d = 0; d <= 8; ++d) {
      const int r = row + torrix::kDirectionRow[d], cc = col + torrix::kDirectionColumn[d];
      if (r >= 1 && r <= 3) g.Dem(r, cc) = c.z[static_cast<std::size_t>(d)];
    }
    const torrix::SlopeAndAspect sa = torrix::ComputeSlopeAndAspect(g.Window(row, col, 1), false);
    EXPECT_EQ(sa.cellClass, c.cellClass) << c.name;
    EXPECT_NEAR(sa.slope, c.slope, 1e-12) << c.name;
    EXPECT_NEAR(sa.aspect, c.aspect, 1e-9) << c.name;
  }
}

TEST(SurfaceFlowPaths, AnAspectBetweenTwoDirectionsSplitsOverItsSector) {
  // The window of the east-south tie: aspect 153.43 degrees, sector 4 (south-east), d = 18.43
  // degrees past its direction, a = 45 - d. For d > 0 direction 3 takes cos a cos d and
  // direction 5 sin a cos d; the main direction cos d.
  PathGrids g(3, 3, [](int r, int c) {
    const double z[4][4] = {{0, 0, 0, 0}, {0, 10, 10, 10}, {0, 9.5, 10, 9}, {0, 10, 9, 10}};
    return z[r][c];
  });
  const PathResult p = Route(g.Window(2, 2, 1), 1);
  const double aspect = 180.0 - std::atan(0.05 / -0.025) * 57.29577951307855 - 90.0;
  ASSERT_NEAR(p.sa.aspect, aspect, 1e-12);
  const double d = (aspect - 135.0) * 0.017453, a = (45.0 - (aspect - 135.0)) * 0.017453;
  const double main = std::cos(d), before = std::cos(a) * std::cos(d),
               after = std::sin(a) * std::cos(d);
  const double sum = main + before + after;
  EXPECT_EQ(p.weights.dominant, 4);
  EXPECT_NEAR(p.weights.share[3], before / sum, 1e-12);
  EXPECT_NEAR(p.weights.share[4], main / sum, 1e-12);
  EXPECT_NEAR(p.weights.share[5], after / sum, 1e-12);
  // Mirrored about the south-east diagonal the sides change places.
  PathGrids m(3, 3, [](int r, int c) {
    const double z[4][4] = {{0, 0, 0, 0}, {0, 10, 9.5, 10}, {0, 10, 10, 9}, {0, 10, 9, 10}};
    return z[r][c];
  });
  const PathResult q = Route(m.Window(2, 2, 1), 1);
  EXPECT_NEAR(q.sa.aspect, 270.0 - aspect, 1e-9);
  EXPECT_NEAR(q.weights.share[5], before / sum, 1e-9);
  EXPECT_NEAR(q.weights.share[3], after / sum, 1e-9);
}

TEST(SurfaceFlowPaths, CellsWithoutAnAspectFollowTheDrops) {
  const double diagonal = 1.0 / 1.4142135;
  struct Case {
    const char* name;
    std::function<double(int, int)> dem;
    int row, col, method;
    int cellClass; // after the shares
    int dominant;
    std::array<double, 9> shares;
  };
  auto pit = [](int r, int c) { return r == 3 && c == 3 ? 90.0 : 100.0; };
  auto flat = [](int, int) { return 100.0; };
  const Case cases[] = {
      {"pit, method 1", pit, 3, 3, 1, 3, 0, {}},
      {"pit, method 2", pit, 3, 3, 2, 3, 0, {}},
      {"flat interior", flat, 3, 3, 1, 2, 0, {}},
      // First row of a plane down to the east: east, south-east (its drop over 1.4142135) and
      // nothing uphill.
      {"first row, method 1",
       Plane(0.0, 1.0),
       1,
       3,
       1,
       3,
       3,
       {0, 0, 0, 1.0 / (1.0 + diagonal), diagonal / (1.0 + diagonal), 0, 0, 0, 0}},
      {"first row, method 2", Plane(0.0, 1.0), 1, 3, 2, 3, 3, {0, 0, 0, 1, 0, 0, 0, 0, 0}},
      // Last column of a plane down to the south-east: only south is on the grid and lower.
      {"last column", Plane(-1.0, 1.0), 3, 5, 1, 3, 5, {0, 0, 0, 0, 0, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    PathGrids g(5, 5, c.dem);
    const PathResult p = Route(g.Window(c.row, c.col, c.method), c.method);
    EXPECT_EQ(p.cellClass, c.cellClass) << c.name;
    EXPECT_EQ(p.weights.dominant, c.dominant) << c.name;
    for (int k = 1; k <= 8; ++k)
      EXPECT_NEAR(p.weights.share[static_cast<std::size_t>(k)],
                  c.shares[static_cast<std::size_t>(k)], 1e-12)
          << c.name << " direction " << k << ":" << Shares(p.weights);
  }
}

TEST(SurfaceFlowPaths, ClassesAtZoneBordersAndRiverCells) {
  PathGrids g(5, 5, Plane(0.5, 0.5));
  // A neighbour of zone 0 is not inside, one of nodata is not in the zones at all.
  g.Zone(2, 3) = 0.0;
  g.Zone(4, 2) = kNodata;
  struct Case {
    int row, col;
    bool river;
    int cellClass;
  };
  const Case cases[] = {{3, 3, false, 3}, {4, 3, false, 3}, {2, 4, false, 3},
                        {3, 4, false, 3}, {1, 3, false, 3}, {5, 5, false, 3},
                        {4, 4, false, 2}, {4, 4, true, 1},  {1, 1, true, 1}};
  for (const Case& c : cases) {
    const torrix::SlopeAndAspect sa =
        torrix::ComputeSlopeAndAspect(g.Window(c.row, c.col, 1), c.river);
    EXPECT_EQ(sa.cellClass, c.cellClass) << c.row << "," << c.col;
  }
  // A neighbour of zone 0 takes a drop share, one of nodata none. Cell (3,3) drops to its
  // north (2,3, zone 0), north-east and east.
  const PathResult p = Route(g.Window(3, 3, 1), 1);
  EXPECT_GT(p.weights.share[1], 0.0);
  g.Zone(2, 3) = kNodata;
  const PathResult q = Route(g.Window(3, 3, 1), 1);
  EXPECT_EQ(q.weights.share[1], 0.0);

  // A river cell keeps whatever its shares were: the 0 of set-up, or anything else.
  FlowWeights before;
  before.share = {0, 0.1, 0, 0, 0, 0.9, 0, 0, 0};
  before.dominant = 5;
  before.stableCount = 4;
  const PathResult river = Route(g.Window(4, 4, 1), 1, 0.0, true, 3, before);
  EXPECT_EQ(river.cellClass, torrix::kRiverCell);
  EXPECT_EQ(river.weights.share, before.share);
  EXPECT_EQ(river.weights.dominant, 5);
  EXPECT_EQ(river.weights.stableCount, 4);
  const PathResult fresh = Route(g.Window(4, 4, 1), 1, 0.0, true);
  EXPECT_EQ(fresh.weights.share, (std::array<double, 9>{}));
}

TEST(SurfaceFlowPaths, WaterSurfaceMethodsSeeTheNeighboursWater) {
  // East lies 1 cm lower than the cell but holds 5 cm of water, every other neighbour lies
  // 5 cm higher: the terrain methods send the water east; on the water surface the cell is a
  // pit until it holds 10 cm itself.
  PathGrids g(3, 3, [](int r, int c) {
    if (r == 2 && c == 2) return 100.0;
    return r == 2 && c == 3 ? 99.99 : 100.05;
  });
  g.Water(2, 3) = 0.05;
  for (int method : {1, 2}) {
    const PathResult p = Route(g.Window(2, 2, method), method);
    EXPECT_EQ(p.weights.dominant, 3) << method;
    EXPECT_DOUBLE_EQ(p.weights.share[3], 1.0) << method; // the sides lie higher
  }
  for (int method : {3, 4, 5}) {
    const PathResult p = Route(g.Window(2, 2, method), method);
    EXPECT_EQ(p.weights.dominant, 0) << method;
    EXPECT_EQ(p.cellClass, torrix::kBorderCell) << method;
  }
  g.Water(2, 2) = 0.1;
  for (int method : {3, 4, 5}) {
    const PathResult p = Route(g.Window(2, 2, method), method);
    EXPECT_EQ(p.weights.dominant, 3) << method;
    if (method == 3) {
      EXPECT_GT(p.weights.share[2], 0.0);
    } else {
      EXPECT_DOUBLE_EQ(p.weights.share[3], 1.0) << method;
    }
  }
  // The window: depths only on the water surface and only of inside neighbours.
  g.Zone(1, 2) = 0.0;
  g.Water(1, 2) = 0.3;
  const SurfaceWindow terrain = g.Window(2, 2, 1), water = g.Window(2, 2, 3);
  EXPECT_EQ(terrain.depth, (std::array<double, 9>{}));
  EXPECT_EQ(terrain.totalInput, 0.1);
  EXPECT_EQ(water.depth[0], 0.1);
  EXPECT_EQ(water.depth[3], 0.05);
  EXPECT_EQ(water.depth[1], 0.0); // zone 0
  const SurfaceWindow corner = g.Window(1, 1, 3);
  EXPECT_FALSE(corner.onGrid[1]);
  EXPECT_EQ(corner.dem[8], kNodata);
  EXPECT_TRUE(corner.inZone[3]);
  EXPECT_FALSE(corner.inside[3]);
  EXPECT_FALSE(corner.interior);
}

TEST(SurfaceFlowPaths, StableCountComparesWithThePreviousShares) {
  PathGrids g(5, 5, Plane(0.5, 0.5));
  const PathResult first = Route(g.Window(3, 3, 1), 1, 0.0, false, 0);
  EXPECT_EQ(first.weights.stableCount, 0); // k = 0 always counts none
  const PathResult same = Route(g.Window(3, 3, 1), 1, 0.0, false, 1, first.weights);
  EXPECT_EQ(same.weights.stableCount, 8);
  // Down to the east every share moves by a sector: directions 1 to 4 change, 5 to 8 stay 0.
  PathGrids east(5, 5, Plane(0.0, 1.0));
  const PathResult turned = Route(east.Window(3, 3, 1), 1, 0.0, false, 2, first.weights);
  EXPECT_EQ(turned.weights.stableCount, 4);
  // A share that moves by less than 0.01 counts as stable, one that moves more does not.
  FlowWeights nudged = first.weights;
  nudged.share[1] += 0.009;
  nudged.share[2] -= 0.011;
  const PathResult close = Route(g.Window(3, 3, 1), 1, 0.0, false, 1, nudged);
  EXPECT_EQ(close.weights.stableCount, 7);
}

TEST(SurfaceFlowPaths, PlanCurvatureOfQuadraticSurfaces) {
  // z = s * (along the fall line) + a * (across it)^2: 2a, positive in a valley.
  struct Case {
    const char* name;
    std::function<double(double, double)> z; // of x east, y north [m]
    double expected;
  };
  const double s = 0.1;
  const double r = 1.0 / std::sqrt(2.0);
  const Case cases[] = {
      {"falling south, valley", [=](double x, double y) { return s * y + 0.003 * x * x; }, 0.006},
      {"falling west, spur", [=](double x, double y) { return s * x - 0.002 * y * y; }, -0.004},
      {"falling south-west, valley",
       [=](double x, double y) {
         const double w = (x - y) * r;
         return s * (x + y) * r + 0.004 * w * w;
       },
       0.008},
      {"plane", [=](double x, double y) { return s * x + 0.5 * s * y; }, 0.0},
      {"flat", [](double, double) { return 5.0; }, 0.0},
  };
  const double l = 10.0;
  for (const Case& c : cases) {
    std::array<double, 9> z{};
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col)
        z[static_cast<std::size_t>(row * 3 + col)] = 100.0 + c.z((col - 1) * l, (1 - row) * l);
    EXPECT_NEAR(torrix::ComputePlanCurvature(z, l, kNodata), c.expected, 1e-12) << c.name;
  }
  std::array<double, 9> holed{};
  holed.fill(3.0);
  holed[6] = kNodata;
  EXPECT_EQ(torrix::ComputePlanCurvature(holed, l, kNodata), kNodata);

  // On a grid: nodata on the border; inside, the window's value, which on the valley's axis
  // (column 3, the fall line running south) is 2a.
  PathGrids g(4, 5,
              [](int row, int col) { return 100.0 - 0.5 * row + 0.03 * (col - 3) * (col - 3); });
  for (int row = 1; row <= 4; ++row)
    for (int col = 1; col <= 5; ++col) {
      const double c = torrix::PlanCurvatureAt(g.demRows.data(), 4, 5, row, col, l, kNodata);
      if (row == 1 || row == 4 || col == 1 || col == 5) {
        EXPECT_EQ(c, kNodata) << row << "," << col;
        continue;
      }
      std::array<double, 9> z{};
      for (int r = 0; r < 3; ++r)
        for (int cc = 0; cc < 3; ++cc)
          z[static_cast<std::size_t>(r * 3 + cc)] = g.Dem(row - 1 + r, col - 1 + cc);
      EXPECT_EQ(c, torrix::ComputePlanCurvature(z, l, kNodata)) << row << "," << col;
      if (col == 3) {
        EXPECT_NEAR(c, 2.0 * 0.03 / (l * l), 1e-12) << row;
      }
    }
}

TEST(SurfaceFlowPaths, FillFromNeighboursTakesTheMeanOfValidValues) {
  PathGrids g(3, 4, [](int row, int col) { return 10.0 * row + col; });
  g.Dem(1, 1) = kNodata;
  g.Dem(2, 2) = kNodata;
  // Of (2,2)'s eight neighbours (1,1) is nodata: the mean of the other seven.
  const double mean = (12 + 13 + 21 + 23 + 31 + 32 + 33) / 7.0;
  EXPECT_DOUBLE_EQ(torrix::FillFromNeighbours(g.demRows.data(), 3, 4, 2, 2, kNodata), mean);
  EXPECT_DOUBLE_EQ(g.Dem(2, 2), mean);
  // A corner has three neighbours on the grid.
  EXPECT_DOUBLE_EQ(torrix::FillFromNeighbours(g.demRows.data(), 3, 4, 1, 1, kNodata),
                   (12 + mean + 21) / 3.0);
  // Without a valid neighbour the value stays.
  PathGrids empty(3, 3, [](int, int) { return kNodata; });
  empty.Dem(2, 2) = 7.0;
  EXPECT_EQ(torrix::FillFromNeighbours(empty.demRows.data(), 3, 3, 2, 2, kNodata), 7.0);
  empty.Dem(2, 2) = kNodata;
  EXPECT_EQ(torrix::FillFromNeighbours(empty.demRows.data(), 3, 3, 2, 2, kNodata), kNodata);
}

} // namespace
