// The groundwater solver of one sub-step against analytic solutions (steady flow with recharge
// between two fixed heads, a pumped well in a confined aquifer), hand-worked cases of its rules,
// the balance of every cell over a run, and heads that do not depend on the thread count.
#include "soil/groundwater/gwflowsolver.h"
#include "tests/soil/gwflowaquifer.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace {

using torrix::AquiferLayerGrids;
using torrix::test::AquiferStack;

constexpr double kNd = AquiferStack::kNodata;

// ---------------------------------------------------------------------------------------------
// Steady flow between two fixed heads with uniform recharge q: T h'' = -q, so
//   h(x) = h0 + (hL - h0) x / L + q x (L - x) / (2 T).
// The second difference of a parabola is exact, so the cell heads must match it to the
// solver's convergence; a sub-step of 1e15 s leaves the storage term below 1e-11 m.
TEST(GroundwaterSolverAnalytic, SteadyFlowWithRechargeMatchesTheParabola) {
  const int n = 51;
  const double dx = 20.0, length = (n - 1) * dx;
  const double h0 = 10.0, hL = 5.0, q = 1e-8, T = 50.0 * 2e-5;
  AquiferStack s(1, n, 1, dx);
  // Water stands above the layer's top (the surface at 0 m): confined, T = b k throughout.
  s.Fill(s.aquifer.grids.elevation, 0.0);
  s.Fill(s.aquifer.grids.distance, 10.0);
  AquiferLayerGrids& L = s.Layer(1);
  s.Fill(L.top, 0.0);
  s.Fill(L.thickness, 50.0);
  s.Fill(L.kx, 2e-5);
  s.Fill(L.ky, 2e-5);
  s.Fill(L.storage, 1e-4);
  s.Fill(L.fixedInflow, q);
  L.fixedHead[1][1] = h0;
  L.fixedHead[1][n] = hL;
  s.aquifer.settings.dt = 1e15;
  s.aquifer.settings.sor = 1.9;
  s.aquifer.settings.maxError = 0.0;
  s.aquifer.settings.maxIterations = 20000;
  s.Step();
  for (int c = 1; c <= n; ++c) {
    const double x = (c - 1) * dx;
    const double expected = h0 + (hL - h0) * x / length + q * x * (length - x) / (2.0 * T);
    EXPECT_NEAR(L.head[1][c], expected, 1e-8) << "column " << c;
  }
  // The mound in the middle: q L^2 / (8 T) = 1.25 m above the straight line.
  EXPECT_NEAR(L.head[1][26], 7.5 + 1.25, 1e-8);
}

// ---------------------------------------------------------------------------------------------
// Theis (1935): drawdown s = Q / (4 pi T) W(u), u = r^2 S / (4 T t), with the well function
// W(u) = E1(u) computed here on its own: the power series (Abramowitz and Stegun 5.1.11) below
// u = 1, the continued fraction (5.1.22, evaluated as in Press et al., Numerical Recipes,
// sec. 6.3) above.
double WellFunction(double u) {
  constexpr double kEuler = 0.57721566490153286;
  if (u <= 1.0) {
    double sum = 0.0, term = 1.0;
    for (int k = 1; k < 60; ++k) {
      term *= -u / k;
      sum -= term / k;
    }
    return -kEuler - std::log(u) + sum;
  }
  double b = u + 1.0, c = 1e300, d = 1.0 / b, h = d;
  for (int i = 1; i < 1000; ++i) {
    const double a = -static_cast<double>(i) * i;
    b += 2.0;
    d = 1.0 / (a * d + b);
    c = b + a / c;
    const double step = c * d;
    h *= step;
    if (std::fabs(step - 1.0) < 1e-15) break;
  }
  return h * std::exp(-u);
}

TEST(GroundwaterSolverAnalytic, WellFunctionGivesThePublishedDrawdown) {
  // Q = 0.01 m3/s, T = 1e-3 m2/s, S = 1e-4: 7.857 m at r = 10 m after one day.
  const double u = 10.0 * 10.0 * 1e-4 / (4.0 * 1e-3 * 86400.0);
  EXPECT_NEAR(0.01 / (4.0 * std::numbers::pi * 1e-3) * WellFunction(u), 7.857, 0.0005);
  // Tabulated values of W(u) (Abramowitz and Stegun, table 5.1; Kruseman and de Ridder).
  EXPECT_NEAR(WellFunction(1e-2), 4.0379, 5e-5);
  EXPECT_NEAR(WellFunction(0.5), 0.5598, 5e-5);
  EXPECT_NEAR(WellFunction(1.0), 0.21938, 5e-6);
  EXPECT_NEAR(WellFunction(2.0), 0.048901, 5e-7);
  EXPECT_NEAR(WellFunction(5.0), 1.1483e-3, 5e-8);
}

// The pumped well after one day. With S = 1e-4 its drawdown reaches well beyond a kilometre (at
// 1.5 km Theis still gives 0.33 m), so the grid is scaled to that: 10 m cells, 301 x 301 (a
// square of 3010 m), the well in the middle cell, 24 implicit sub-steps of an hour. What is
// assumed near the well: its rate is drawn evenly from its one cell of 10 m x 10 m (a fixed
// inflow of -Q / A), so the heads of that cell and its nearest neighbours are not heads at a
// distance from a well of finite radius; from 5 cells (50 m) on the cell heads follow Theis.
// The grid's closed edges reflect the drawdown: the analytic value is the sum of the Theis
// drawdowns of the well and of its mirror images across the edges (method of images: wells at
// multiples of 3010 m in both directions), ring by ring until a ring adds less than 1e-9 m.
// The images add 1.3 % at 50 m, 3 % at 300 m and a fifth at 1 km; the comparison runs out to the
// edges.
TEST(GroundwaterSolverAnalytic, PumpedWellMatchesTheis) {
  const int n = 301, middle = 151;
  const double dx = 10.0, Q = 0.01, T = 1e-3, S = 1e-4, day = 86400.0, start = 50.0;
  AquiferStack s(n, n, 1, dx);
  // The aquifer's top at the surface (0 m), heads 50 m above it: confined, T = 100 m x 1e-5.
  s.Fill(s.aquifer.grids.elevation, 0.0);
  s.Fill(s.aquifer.grids.distance, start);
  AquiferLayerGrids& L = s.Layer(1);
  s.Fill(L.top, 0.0);
  s.Fill(L.thickness, 100.0);
  s.Fill(L.kx, 1e-5);
  s.Fill(L.ky, 1e-5);
  s.Fill(L.storage, S);
  L.fixedInflow[middle][middle] = -Q / (dx * dx);
  torrix::AquiferSettings& settings = s.aquifer.settings;
  settings.dt = 3600.0;
  settings.sor = 1.93;
  settings.maxError = 1e-6;
  settings.maxIterations = 2000;
  for (int step = 0; step < 24; ++step) {
    s.Step();
    ASSERT_LT(s.work.reports[1].iterations, settings.maxIterations) << "step " << step;
    s.ReportLayerOneBack();
  }
  const double side = n * dx, scale = Q / (4.0 * std::numbers::pi * T),
               uPerSquare = S / (4.0 * T * day);
  auto theis = [&](double x, double y) {
    double drawdown = 0.0;
    for (int ring = 0;; ++ring) {
      double added = 0.0;
      for (int i = -ring; i <= ring; ++i)
        for (int j = -ring; j <= ring; ++j) {
          if (std::max(std::abs(i), std::abs(j)) != ring) continue;
          const double xw = x - i * side, yw = y - j * side;
          added += scale * WellFunction((xw * xw + yw * yw) * uPerSquare);
        }
      drawdown += added;
      if (added < 1e-9) return drawdown;
    }
  };
  int compared = 0;
  // Along a row, a column and the diagonal, and cells off them, from 5 cells out to the edge.
  for (int k = 5; k <= middle - 1; ++k)
    for (const auto& [dr, dc] :
         std::vector<std::pair<int, int>>{{0, k}, {-k, 0}, {k, k}, {k / 2, k}, {-k, -(k / 3)}}) {
      const double expected = theis(dc * dx, dr * dx);
      const double drawdown = start - L.head[middle + dr][middle + dc];
      EXPECT_NEAR(drawdown, expected, 0.02 * expected) << "cell " << dr << ", " << dc;
      ++compared;
    }
  EXPECT_EQ(compared, 5 * 146);
  // 5 cells from the well: Theis alone gives 5.296 m, with the images 5.367 m.
  EXPECT_NEAR(start - L.head[middle][middle + 5], 5.367, 0.02 * 5.367);
}

// ---------------------------------------------------------------------------------------------
// The iteration: sweep counts, one red-black sweep worked by hand, the adaptive factor.

// Three cells in a row, heads 10 m above a top at 0 m (T = 10 m x 1e-4 = 1e-3 m2/s), A = 100 m2,
// S / dt = 0.036 / 3600 = 1e-5 1/s, so A S / dt = 1e-3 m2/s = T. Cell 1 receives 2e-5 m/s.
AquiferStack ThreeCellRow() {
  AquiferStack s(1, 3, 1, 10.0);
  s.Fill(s.aquifer.grids.elevation, 0.0);
  s.Fill(s.aquifer.grids.distance, 10.0);
  AquiferLayerGrids& L = s.Layer(1);
  s.Fill(L.top, 0.0);
  s.Fill(L.storage, 0.036);
  L.fixedInflow[1][1] = 2e-5;
  s.aquifer.settings.maxError = 0.0;
  return s;
}

TEST(GroundwaterSolverIteration, MaxiterBoundsTheSweepsAndOneSweepIsRedThenBlack) {
  struct Case {
    int maxIterations;
    double maxError;
    int sweeps; // -1: converged before the limit
  };
  const Case cases[] = {
      {1, 0.0, 1},     // maxiter 1: one sweep, whatever the change
      {0, 0.0, 1},     // at least one sweep
      {3, 0.0, 3},     // not converged: every allowed sweep
      {500, 1e-6, -1}, // converged: stops below the limit with a change of at most maxerror
  };
  for (const Case& k : cases) {
    AquiferStack s = ThreeCellRow();
    s.aquifer.settings.maxIterations = k.maxIterations;
    s.aquifer.settings.maxError = k.maxError;
    s.Step();
    const torrix::LayerReport& report = s.work.reports[1];
    if (k.sweeps > 0) {
      EXPECT_EQ(report.iterations, k.sweeps) << "maxiter " << k.maxIterations;
    } else {
      EXPECT_LT(report.iterations, k.maxIterations);
      EXPECT_LE(report.lastChange, k.maxError);
    }
  }
  // One sweep by hand. Red cells (row + column even) first, from the start heads of 10 m:
  //   cell 1: (A S/dt 10 + T 10 + A q) / (T + A S/dt) = (0.01 + 0.01 + 0.002) / 0.002 = 11
  //   cell 3: (0.01 + 0.01) / 0.002 = 10
  // then the black cell 2 from the new red heads: (0.01 + 0.011 + 0.01) / 0.003 = 10.3333...
  AquiferStack s = ThreeCellRow();
  s.aquifer.settings.maxIterations = 1;
  s.Step();
  EXPECT_NEAR(s.Layer(1).head[1][1], 11.0, 1e-12);
  EXPECT_NEAR(s.Layer(1).head[1][2], 31.0 / 3.0, 1e-12);
  EXPECT_NEAR(s.Layer(1).head[1][3], 10.0, 1e-12);
  // The largest change of that sweep: 1 m at cell 1, a confined cell, counted a fifth.
  EXPECT_NEAR(s.work.reports[1].lastChange, 0.2, 1e-12);
}

TEST(GroundwaterSolverIteration, AdaptiveFactorIsClampedToOneAndTwo) {
  // One cell alone (no interfaces): its update is h* = hOld + q dt / S = 10 + 2e-5 x 3600 /
  // 0.072 = 11. The factor w = 1 + (h* - h) / (h - hIt); 1 when hIt = h; w <= 0 gives 1 and
  // w > 2 gives 2; the new head is h + w (h* - h).
  struct Case {
    const char* name;
    double h, hIt;
    double factor;
  };
  const Case cases[] = {
      {"h_it = h", 10.5, 10.5, 1.0},
      {"-0.5 becomes 1", 10.25, 10.75, 1.0}, // 1 + 0.75 / -0.5
      {"3.7 becomes 2", 10.46, 10.26, 2.0},  // 1 + 0.54 / 0.2
      {"1.5 stays", 10.5, 9.5, 1.5},         // 1 + 0.5 / 1
  };
  for (const Case& k : cases) {
    AquiferStack s(1, 1, 1, 10.0);
    AquiferLayerGrids& L = s.Layer(1);
    s.Fill(L.storage, 0.072);
    L.fixedInflow[1][1] = 2e-5;
    L.headOld[1][1] = 10.0;
    L.head[1][1] = k.h;
    L.headIter[1][1] = k.hIt;
    s.aquifer.settings.sor = 0.0;
    s.aquifer.settings.maxIterations = 1;
    torrix::TransmissivityLoop(s.aquifer, 1);
    const torrix::LayerReport& report = torrix::IterateLayer(s.aquifer, 1, s.work, {});
    EXPECT_NEAR(L.head[1][1], k.h + k.factor * (11.0 - k.h), 1e-12) << k.name;
    EXPECT_NEAR(report.Factor(s.aquifer.settings), k.factor, 1e-12) << k.name;
    EXPECT_EQ(L.headIter[1][1], k.h) << k.name;
  }
}

TEST(GroundwaterSolverIteration, ZeroDenominatorKeepsTheHeadAndIsCounted) {
  // The middle cell of three has no storage and its neighbours lie under glacier: nothing
  // determines its head, which stays, and the iteration counts it.
  AquiferStack s(1, 3, 1, 10.0);
  double** glacier = s.Grid(0.0);
  glacier[1][1] = glacier[1][3] = 1.0;
  s.aquifer.grids.glacier = glacier;
  s.Layer(1).storage[1][2] = 0.0;
  EXPECT_TRUE(torrix::StorageCoefficientAllowsZeroDenominator(0.0));
  EXPECT_TRUE(torrix::StorageCoefficientAllowsZeroDenominator(-1e-3));
  EXPECT_FALSE(torrix::StorageCoefficientAllowsZeroDenominator(1e-6));
  s.Step();
  EXPECT_EQ(s.work.reports[1].zeroDenominators, 1);
  EXPECT_EQ(s.Layer(1).head[1][2], 98.0);
  EXPECT_EQ(s.Layer(1).balance[1][2], 0.0);
}

// ---------------------------------------------------------------------------------------------
// Transmissivity of the interface between a west and an east cell, and, turned by a right
// angle, between a north and a south cell. Layer 1, the cells' tops at 100 m unless given.

struct Side {
  double head = 105.0; // above top + 0.01: the full thickness counts
  double top = 100.0;
  double thickness = 10.0;
  double k = 1e-4;
  double zone = 1.0;
  double glacier = 0.0;
};

struct InterfaceCase {
  const char* name;
  Side west, east;
  double expected; // [m2/s], worked out in the comment of the case
  int flowControl = 1;
  double frozen = kNd;    // frozen thickness of both cells [m]
  double thawDepth = kNd; // thaw depth of both cells [m, either sign]
};

const InterfaceCase kInterfaceCases[] = {
    {"both full: 10 m x 1e-4", {}, {}, 1e-3},
    {"harmonic mean of 1e-3 and 3e-3", {}, {.k = 3e-4}, 2.0 * 1e-3 * 3e-3 / 4e-3},
    {"unconfined west, 5 m saturated", {.head = 95.0}, {}, 2.0 * 5e-4 * 1e-3 / 1.5e-3},
    // The west cell's head lies below its bottom (90 m): dry. Water flows in from the wet east
    // cell (9 m saturated), which lends its transmissivity: the mean of 9e-4 and 9e-4.
    {"dry west, wet east higher", {.head = 85.0}, {.head = 99.0}, 9e-4},
    {"dry east, wet west higher", {.head = 99.0}, {.head = 85.0}, 9e-4},
    // The dry west cell (bottom 90 m) stands higher than the wet east cell (top 80 m, 5 m
    // saturated): a dry cell passes nothing on.
    {"dry west higher than wet east", {.head = 89.5}, {.head = 75.0, .top = 80.0}, 0.0},
    {"zones 1 and 2, flow control 1", {}, {.zone = 2.0}, 1e-3, 1},
    {"zones 1 and 2, flow control 3", {}, {.zone = 2.0}, 0.0, 3},
    {"same zone, flow control 3", {}, {}, 1e-3, 3},
    {"glacier 0.3 on the west cell", {.glacier = 0.3}, {}, 0.0},
    {"glacier 0.3 on the east cell", {}, {.glacier = 0.3}, 0.0},
    {"east cell outside the zones", {}, {.zone = kNd}, 0.0},
    // Unconfined at 95 m with 10 m thickness: 5 m saturated; 2 m frozen leave 3 m; a thaw depth
    // of 7 m below the top leaves 2 m.
    {"frozen 2 m", {.head = 95.0}, {.head = 95.0}, 3e-4, 1, 2.0},
    {"thawed to 7 m", {.head = 95.0}, {.head = 95.0}, 2e-4, 1, kNd, -7.0},
    {"thawed below the layer", {.head = 95.0}, {.head = 95.0}, 5e-4, 1, kNd, -12.0},
    // The snow model's permafrost thaw depth is positive downwards: the same 7 m.
    {"thawed to 7 m, counted downwards", {.head = 95.0}, {.head = 95.0}, 2e-4, 1, kNd, 7.0},
};

void SetSide(AquiferStack& s, int r, int c, const Side& side) {
  AquiferLayerGrids& L = s.Layer(1);
  L.head[r][c] = side.head;
  L.top[r][c] = side.top;
  L.thickness[r][c] = side.thickness;
  L.kx[r][c] = L.ky[r][c] = side.k;
  s.aquifer.grids.zones[r][c] = side.zone;
  s.aquifer.grids.glacier[r][c] = side.glacier;
}

TEST(GroundwaterSolverTransmissivity, InterfaceRules) {
  for (const InterfaceCase& k : kInterfaceCases) {
    for (const bool rows : {false, true}) {
      AquiferStack s(rows ? 2 : 1, rows ? 1 : 2, 1, 10.0);
      s.aquifer.settings.flowControl = k.flowControl;
      s.aquifer.grids.glacier = s.Grid(0.0);
      if (k.frozen != kNd) s.aquifer.grids.frozen = s.Grid(k.frozen);
      if (k.thawDepth != kNd) s.aquifer.grids.thawDepth = s.Grid(k.thawDepth);
      SetSide(s, 1, 1, k.west);
      SetSide(s, rows ? 2 : 1, rows ? 1 : 2, k.east);
      torrix::TransmissivityLoop(s.aquifer, 1);
      const AquiferLayerGrids& L = s.Layer(1);
      const double t = rows ? L.transY[1][1] : L.transX[1][1];
      EXPECT_NEAR(t, k.expected, 1e-15) << k.name << (rows ? " (north-south)" : " (west-east)");
      // Nothing across the grid's edge.
      EXPECT_EQ(rows ? L.transY[2][1] : L.transX[1][2], 0.0) << k.name;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Leakage between layer 1 (head ha) and layer 2 (head hb, top topB): at most 1 m of head
// difference counts; coefficient 1e-6 1/s; positive upwards.
TEST(GroundwaterSolverLeakage, HeadDifferenceCountsAtMostOneMetre) {
  struct Case {
    const char* name;
    double ha, hb, topB, expected;
  };
  const Case cases[] = {
      {"10 m higher below: up, 1 m counts", 100.0, 110.0, 105.0, 1e-6},
      {"10 m higher above, lower confined: down, 1 m counts", 110.0, 100.0, 95.0, -1e-6},
      {"0.5 m higher above, lower confined", 100.5, 100.0, 95.0, -5e-7},
      {"lower unconfined: down by the upper head above its top", 105.25, 100.0, 105.0, -2.5e-7},
      {"lower unconfined, upper 5 m above its top: 1 m counts", 110.0, 100.0, 105.0, -1e-6},
      {"lower unconfined, upper head below its top: nothing", 104.5, 100.0, 105.0, 0.0},
  };
  for (const Case& k : cases) {
    AquiferStack s(1, 1, 2, 10.0);
    s.Layer(1).head[1][1] = k.ha;
    s.Layer(2).head[1][1] = k.hb;
    s.Layer(2).top[1][1] = k.topB;
    s.Layer(1).leakageCoefficient[1][1] = 1e-6;
    torrix::LeakageLoop(s.aquifer, 1);
    EXPECT_NEAR(s.Layer(1).leakage[1][1], k.expected, 1e-18) << k.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Glacier cells, fixed heads and the start of the sub-step.

// Three cells in a row, the table at 96, 98 and 97 m: a glacier fraction of 0.3 on the middle
// cell closes its interfaces while it is still solved; 1 takes it out of the solve.
TEST(GroundwaterSolverCells, GlacierClosesInterfacesOrRemovesTheCell) {
  for (const double fraction : {0.3, 1.0}) {
    AquiferStack s(1, 3, 1, 10.0);
    s.aquifer.grids.distance[1][1] = -4.0;
    s.aquifer.grids.distance[1][3] = -3.0;
    double** glacier = s.Grid(0.0);
    glacier[1][2] = fraction;
    s.aquifer.grids.glacier = glacier;
    AquiferLayerGrids& L = s.Layer(1);
    L.fixedInflow[1][2] = 1e-6; // the middle cell alone: its head rises q dt / S = 0.018 m
    L.headOld[1][2] = L.head[1][2] = 50.0;
    s.aquifer.grids.baseflow[1][2] = 7.0;
    s.Step();
    const std::string name = "glacier " + std::to_string(fraction);
    EXPECT_EQ(L.transX[1][1], 0.0) << name;
    EXPECT_EQ(L.transX[1][2], 0.0) << name;
    if (fraction < 1.0) {
      EXPECT_NEAR(L.head[1][2], 98.0 + 1e-6 * 3600.0 / 0.2, 1e-12) << name;
      EXPECT_NEAR(s.aquifer.grids.baseflow[1][2], -1e-6, 1e-18) << name; // it gained q
      // The outer cells, cut off from each other, keep their levels.
      EXPECT_NEAR(L.head[1][1], 96.0, 1e-12) << name;
      EXPECT_NEAR(L.head[1][3], 97.0, 1e-12) << name;
    } else {
      EXPECT_EQ(L.head[1][2], 50.0) << name; // neither prepared nor solved
      EXPECT_EQ(L.fluxX[1][1], 0.0) << name;
      EXPECT_EQ(L.fluxX[1][2], 0.0) << name;
      EXPECT_EQ(L.fluxY[1][2], 0.0) << name;
      EXPECT_EQ(s.aquifer.grids.baseflow[1][2], 0.0) << name;
      EXPECT_EQ(L.balance[1][2], 0.0) << name;
    }
  }
}

TEST(GroundwaterSolverCells, LayerOneStartsFromTheSoilModelsTable) {
  // Elevation 100 m. Ponding counts where the table is within 1 mm of the surface, the
  // silting-up storage where no ponds are used and it holds water.
  struct Case {
    const char* name;
    double distance;
    bool ponds, silting;
    double expected;
  };
  const Case cases[] = {
      {"table 2 m down", -2.0, true, false, 98.0},
      {"table at 0.5 mm, ponds", -0.0005, true, false, 100.0 - 0.0005 + 0.04},
      {"table at 2 mm, ponds", -0.002, true, false, 100.0 - 0.002},
      {"table at 0.5 mm, silting-up storage", -0.0005, false, true, 100.0 - 0.0005 + 0.03},
      {"table at 0.5 mm, ponds and silting-up storage", -0.0005, true, true, 100.0 - 0.0005 + 0.04},
  };
  for (const Case& k : cases) {
    AquiferStack s(1, 1, 1, 10.0);
    s.aquifer.grids.distance[1][1] = k.distance;
    if (k.ponds) s.aquifer.grids.pond = s.Grid(40.0);      // [mm]
    if (k.silting) s.aquifer.grids.silting = s.Grid(30.0); // [mm]
    AquiferLayerGrids& L = s.Layer(1);
    L.headOld[1][1] = 97.0;
    torrix::PrepareLayer(s.aquifer, 1);
    EXPECT_NEAR(L.head[1][1], k.expected, 1e-12) << k.name;
    EXPECT_EQ(L.headOld[1][1], L.head[1][1]) << k.name;
    EXPECT_EQ(L.headIter[1][1], L.head[1][1]) << k.name;
    EXPECT_EQ(L.headOldOld[1][1], 97.0) << k.name;
  }
}

// ---------------------------------------------------------------------------------------------
// A closed aquifer of two layers over several sub-steps: holes in the zone grid, varying
// conductivity and elevation, the lower layer partly confined and partly not (its storage
// coefficient then is layer 1's), time weight 0.6, leakage between the layers.
AquiferStack ClosedTwoLayers(int nrows, int ncols) {
  AquiferStack s(nrows, ncols, 2, 25.0);
  torrix::AquiferSharedGrids& g = s.aquifer.grids;
  s.Fill(g.zones, [](int r, int c) { return (r * 7 + c * 3) % 11 == 0 ? kNd : 1.0 + (c > 9); });
  s.Fill(g.elevation, [](int r, int c) { return 100.0 + 0.3 * r - 0.2 * c; });
  s.Fill(g.distance, [](int r, int c) { return -1.0 - 2.5 * std::fabs(std::sin(0.7 * r + c)); });
  for (int l = 1; l <= 2; ++l) {
    AquiferLayerGrids& L = s.Layer(l);
    s.Fill(L.kx, [l](int r, int c) { return 1e-4 * (1.0 + 0.8 * std::sin(r * 1.3 + c + l)); });
    s.Fill(L.ky, [l](int r, int c) { return 2e-4 * (1.0 + 0.7 * std::cos(r + 0.9 * c - l)); });
  }
  s.Fill(s.Layer(1).top, [&g](int r, int c) { return g.elevation[r][c]; });
  s.Fill(s.Layer(1).storage, 0.15);
  s.Fill(s.Layer(2).storage, 0.02);
  s.Fill(s.Layer(2).top, [&g](int r, int c) { return g.elevation[r][c] - 10.0; });
  // Lower heads around the lower layer's top: some cells confined, some not.
  s.Fill(s.Layer(2).head,
         [&g](int r, int c) { return g.elevation[r][c] - 10.0 + 2.0 * std::sin(r + 2.0 * c); });
  s.Fill(s.Layer(1).leakageCoefficient, 2e-6);
  s.aquifer.settings.alpha = 0.6;
  s.aquifer.settings.sor = 1.4;
  s.aquifer.settings.dt = 86400.0;
  s.aquifer.settings.maxError = 0.0;
  s.aquifer.settings.maxIterations = 3000;
  return s;
}

// The water stored in a cell's layer changes by Se A (h - hOld) [m3], Se the layer's storage
// coefficient where the sub-step starts confined (hOld >= top), else layer 1's.
double StorageChange(AquiferStack& s, int l, int r, int c) {
  const AquiferLayerGrids& L = s.Layer(l);
  const double se = L.headOld[r][c] >= L.top[r][c] ? L.storage[r][c] : s.Layer(1).storage[r][c];
  const double area = s.aquifer.settings.cellSize * s.aquifer.settings.cellSize;
  return se * area * (L.head[r][c] - L.headOld[r][c]);
}

TEST(GroundwaterSolverBalance, ClosedAquiferBalancesEveryCellAndSubStep) {
  AquiferStack s = ClosedTwoLayers(14, 17);
  // Fixed heads in both layers never change.
  s.Layer(1).fixedHead[3][5] = 97.0;
  s.Layer(2).fixedHead[9][11] = 86.0;
  int unconfined = 0, confined = 0;
  for (int step = 1; step <= 5; ++step) {
    s.Step();
    double gained = 0.0, moved = 0.0, largest = 0.0;
    for (int l = 1; l <= 2; ++l) {
      const AquiferLayerGrids& L = s.Layer(l);
      for (int r = 1; r <= s.nrows(); ++r)
        for (int c = 1; c <= s.ncols(); ++c) {
          if (s.aquifer.grids.zones[r][c] == kNd) {
            EXPECT_EQ(L.head[r][c], kNd);
            continue;
          }
          if (L.fixedHead[r][c] != kNd) {
            EXPECT_EQ(L.head[r][c], L.fixedHead[r][c]);
            EXPECT_EQ(L.headOld[r][c], L.fixedHead[r][c]);
            EXPECT_EQ(L.headOldOld[r][c], L.fixedHead[r][c]);
            continue; // a fixed head takes or gives what its neighbours need
          }
          (L.headOld[r][c] >= L.top[r][c] ? confined : unconfined) += l == 2;
          largest = std::max(largest, std::fabs(L.balance[r][c]));
          gained += StorageChange(s, l, r, c);
          moved += std::fabs(StorageChange(s, l, r, c));
        }
    }
    // Per cell, to rounding [mm per sub-step] of water levels that moved by metres.
    EXPECT_LT(largest, 1e-9) << "step " << step;
    // Counted independently of the balance grid: what the free cells gained came from the two
    // fixed-head cells, whose neighbours' flows the balance of those cells shows.
    // (A fixed-head cell's balance is minus the net inflow from its neighbours.)
    const double area = s.aquifer.settings.cellSize * s.aquifer.settings.cellSize;
    const double fixedSupply =
        (s.Layer(1).balance[3][5] + s.Layer(2).balance[9][11]) / 1000.0 * area;
    EXPECT_NEAR(gained, fixedSupply, 1e-9 * moved) << "step " << step;
    EXPECT_GT(moved, 100.0) << "step " << step; // water did move [m3]
    s.ReportLayerOneBack();
  }
  EXPECT_GT(unconfined, 0);
  EXPECT_GT(confined, 0);
}

TEST(GroundwaterSolverBalance, FixedInflowShowsInTheBalance) {
  // The balance holds the storage change that the lateral and vertical flows do not explain:
  // at a cell with a fixed inflow q, q dt x 1000 mm; nowhere else anything.
  AquiferStack s = ClosedTwoLayers(10, 12);
  const double q = 3e-7, dt = s.aquifer.settings.dt;
  s.Layer(2).fixedInflow[5][6] = q;
  s.Step();
  double gained = 0.0;
  for (int l = 1; l <= 2; ++l)
    for (int r = 1; r <= s.nrows(); ++r)
      for (int c = 1; c <= s.ncols(); ++c) {
        if (s.aquifer.grids.zones[r][c] == kNd) continue;
        const double expected = (l == 2 && r == 5 && c == 6) ? q * dt * 1000.0 : 0.0;
        EXPECT_NEAR(s.Layer(l).balance[r][c], expected, 1e-9) << l << " " << r << " " << c;
        gained += StorageChange(s, l, r, c);
      }
  const double area = s.aquifer.settings.cellSize * s.aquifer.settings.cellSize;
  EXPECT_NEAR(gained, q * dt * area, 1e-9 * q * dt * area);
}

TEST(GroundwaterSolverBalance, ExchangeWithTheSoilModelIsLayerOnesRelease) {
  // "baseflow": the rate at which layer 1 released water, (hOld - h) S1 / dt, positive when
  // it lost water; in a closed single-layer aquifer it sums to zero over the cells.
  AquiferStack s = ClosedTwoLayers(10, 12);
  s.Fill(s.Layer(1).leakageCoefficient, 0.0);
  s.Step();
  double released = 0.0, gross = 0.0;
  const AquiferLayerGrids& L = s.Layer(1);
  for (int r = 1; r <= s.nrows(); ++r)
    for (int c = 1; c <= s.ncols(); ++c) {
      if (s.aquifer.grids.zones[r][c] == kNd) continue;
      const double expected = (L.headOld[r][c] - L.head[r][c]) * 0.15 / s.aquifer.settings.dt;
      EXPECT_DOUBLE_EQ(s.aquifer.grids.baseflow[r][c], expected);
      released += s.aquifer.grids.baseflow[r][c];
      gross += std::fabs(s.aquifer.grids.baseflow[r][c]);
    }
  EXPECT_GT(gross, 1e-7);
  EXPECT_NEAR(released, 0.0, 1e-9 * gross);
}

// ---------------------------------------------------------------------------------------------
// Heads and every written grid are the same, bit for bit, with one thread and with eight, on a
// grid large enough for the cell loop to run in parallel.
TEST(GroundwaterSolverThreads, ResultsDoNotDependOnTheThreadCount) {
  const int nrows = 150, ncols = 160;
  static_assert(150L * 160L >= torrix::kParallelCells);
  for (const double sor : {1.6, 0.0}) {
    std::vector<std::vector<double>> results[2];
    for (const int threads : {1, 8}) {
      const int before = omp_get_max_threads();
      omp_set_num_threads(threads);
      AquiferStack s = ClosedTwoLayers(nrows, ncols);
      s.aquifer.settings.sor = sor;
      s.aquifer.settings.maxError = 1e-9;
      s.Layer(2).fixedInflow[70][80] = -2e-5;
      for (int step = 0; step < 3; ++step) {
        s.Step();
        s.ReportLayerOneBack();
      }
      omp_set_num_threads(before);
      std::vector<std::vector<double>>& out = results[threads == 1 ? 0 : 1];
      for (int l = 1; l <= 2; ++l) {
        const AquiferLayerGrids& L = s.Layer(l);
        for (double** g : {L.head, L.headIter, L.balance, L.fluxX, L.fluxY, L.leakage})
          for (int r = 1; r <= nrows; ++r)
            out.emplace_back(g[r] + 1, g[r] + 1 + ncols);
        EXPECT_GT(s.work.reports[l].iterations, 5);
      }
      for (int r = 1; r <= nrows; ++r)
        out.emplace_back(s.aquifer.grids.baseflow[r] + 1, s.aquifer.grids.baseflow[r] + 1 + ncols);
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    for (std::size_t i = 0; i < results[0].size(); ++i)
      ASSERT_EQ(std::memcmp(results[0][i].data(), results[1][i].data(),
                            results[0][i].size() * sizeof(double)),
                0)
          << "sor " << sor << ", row block " << i;
  }
}

} // namespace
