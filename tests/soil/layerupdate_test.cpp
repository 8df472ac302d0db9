// The layer update with its repair passes, the relaxation of the column iteration and the
// groundwater recharge: hand-worked cases (the arithmetic written out), then water counting
// over many generated columns.
#include "soil/layerupdate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using torrix::ColumnCoupling;
using torrix::LayerExchange;
using torrix::LayerUpdateStatus;
using torrix::SoilLayers;

// A column of n layers with its fluxes, indexed 0..n like the soil model's arrays.
struct Column {
  std::vector<double> dz, thetaSat, thetaMin, thetaOld, thetaNew, q, A, B, C;
  LayerExchange x;
  explicit Column(std::vector<double> thickness)
      : dz(std::move(thickness)), thetaSat(dz.size(), 0.4), thetaMin(dz.size(), 0.05),
        thetaOld(dz.size(), 0.3), thetaNew(dz.size(), 0.0), q(dz.size(), 0.0), A(dz.size(), 0.0),
        B(dz.size(), 0.0), C(dz.size(), 0.0) {}
  int n() const { return static_cast<int>(dz.size()) - 1; }
  SoilLayers Layers() const { return {n(), dz.data(), thetaSat.data(), thetaMin.data()}; }
  LayerUpdateStatus Update(const ColumnCoupling& coupling, double dt, int passLimit = 10) {
    x.q = q.data();
    x.A = A.data();
    x.B = B.data();
    x.C = C.data();
    return torrix::UpdateLayerContents(passLimit, coupling, Layers(), thetaOld.data(),
                                       thetaNew.data(), x, dt);
  }
  // Water gained by the layers over the step [m] minus what the fluxes brought [m].
  double Imbalance(double dt) const {
    double gained = 0.0, brought = (q[n()] - q[0]) * dt;
    for (int k = 1; k <= n(); ++k) {
      gained += (thetaNew[k] - thetaOld[k]) * dz[k];
      brought -= (A[k] + B[k] - C[k]) * dt;
    }
    return gained - brought;
  }
  double Water() const {
    double w = 0.0;
    for (int k = 1; k <= n(); ++k)
      w += thetaOld[k] * dz[k];
    return w;
  }
};

Column ThreeLayers() {
  Column c({0.0, 0.1, 0.2, 0.3});
  c.thetaSat = {0.0, 0.40, 0.45, 0.40};
  return c;
}

const ColumnCoupling kNoRiver{0, 0, false, false};
const ColumnCoupling kRiver{0, 0, true, true};

TEST(UpdateLayerContents, InRangeIsTheBalanceOnly) {
  Column c = ThreeLayers();
  c.q = {0.0, -1e-5, -2e-5, -1e-5};
  EXPECT_EQ(c.Update(kNoRiver, 100.0), LayerUpdateStatus::kDone);
  EXPECT_NEAR(c.thetaNew[1], 0.3 + (-1e-5 - 0.0) * 100.0 / 0.1, 1e-15);
  EXPECT_NEAR(c.thetaNew[2], 0.3 + (-2e-5 + 1e-5) * 100.0 / 0.2, 1e-15);
  EXPECT_NEAR(c.thetaNew[3], 0.3 + (-1e-5 + 2e-5) * 100.0 / 0.3, 1e-15);
  EXPECT_EQ(c.q, (std::vector<double>{0.0, -1e-5, -2e-5, -1e-5}));
}

TEST(UpdateLayerContents, RepairCases) {
  struct Case {
    const char* what;
    ColumnCoupling coupling;
    double thetaOld3, q2, q3, C3;
    double q2After, C3After, SCAfter;
  };
  // Bottom layer 3 (0.3 m, theta_sat 0.4) over 100 s; q1 = -1e-5 above it.
  const double x1 = (0.39 + (-1e-6 + 1e-4) * 100 / 0.3 - 0.4) * 0.3 / 100; // excess, case 1
  const double x2 = (0.39 + (-1e-6 + 1e-5 + 2e-4) * 100 / 0.3 - 0.4) * 0.3 / 100;
  const Case cases[] = {
      // Downward through both boundaries: the excess goes back into the inflow from above.
      {"push back", kNoRiver, 0.39, -1e-4, -1e-6, 0.0, -1e-4 + x1, 0.0, 0.0},
      // The push reverses the inflow: with river coupling the river infiltration is cut first.
      {"cut river", kRiver, 0.39, -1e-5, -1e-6, 2e-4, 0.0, 2e-4 - (x2 - 1e-5), -(x2 - 1e-5)},
      // Without river coupling the flux turns upwards instead.
      {"turn up", kNoRiver, 0.39, -1e-5, -1e-6, 2e-4, -1e-5 + x2, 2e-4, 0.0},
  };
  for (const Case& k : cases) {
    Column c = ThreeLayers();
    c.q = {0.0, -1e-5, k.q2, k.q3};
    c.thetaOld[3] = k.thetaOld3;
    c.C[3] = k.C3;
    EXPECT_EQ(c.Update(k.coupling, 100.0), LayerUpdateStatus::kDone) << k.what;
    EXPECT_NEAR(c.q[2], k.q2After, 1e-18) << k.what;
    EXPECT_NEAR(c.C[3], k.C3After, 1e-18) << k.what;
    EXPECT_NEAR(c.x.SC, k.SCAfter, 1e-18) << k.what;
    EXPECT_NEAR(c.thetaNew[3], 0.4, 1e-14) << k.what;
    EXPECT_LE(c.thetaNew[3], 0.4) << k.what;
    EXPECT_NEAR(c.Imbalance(100.0), 0.0, 1e-12 * c.Water()) << k.what;
  }
}

TEST(UpdateLayerContents, DeficitCases) {
  // Layer 1 (0.1 m) at 0.06 drains downwards: the drainage is cut to what leaves it at 0.05.
  {
    Column c = ThreeLayers();
    c.thetaOld[1] = 0.06;
    c.q = {0.0, -2e-5, -2e-5, 0.0};
    EXPECT_EQ(c.Update(kNoRiver, 100.0), LayerUpdateStatus::kDone);
    EXPECT_NEAR(c.q[1], -2e-5 + (0.05 - 0.04) * 0.1 / 100, 1e-18);
    EXPECT_NEAR(c.thetaNew[1], 0.05, 1e-15);
  }
  // Its interflow takes what the cut drainage cannot give: y = 1.2e-5, q1 turns positive by
  // 1e-5, which comes off A1.
  {
    Column c = ThreeLayers();
    c.thetaOld[1] = 0.06;
    c.q = {0.0, -2e-6, 0.0, 0.0};
    c.A[1] = 2e-5;
    EXPECT_EQ(c.Update(kNoRiver, 100.0), LayerUpdateStatus::kDone);
    EXPECT_NEAR(c.q[1], 0.0, 1e-20);
    EXPECT_NEAR(c.A[1], 1e-5, 1e-18);
    EXPECT_NEAR(c.thetaNew[1], 0.05, 1e-15);
  }
  // Water entering from both sides but the exfiltration empties layer 2: exfiltration is cut
  // by the deficit, and the column sum with it.
  {
    Column c = ThreeLayers();
    c.thetaOld[2] = 0.06;
    c.q = {0.0, 0.0, 1e-6, 0.0};
    c.B[2] = 5e-5;
    c.x.SB = 5e-5;
    EXPECT_EQ(c.Update(kRiver, 100.0), LayerUpdateStatus::kDone);
    const double y = (0.05 - (0.06 + (1e-6 - 5e-5) * 100 / 0.2)) * 0.2 / 100;
    EXPECT_NEAR(c.B[2], 5e-5 - y, 1e-18);
    EXPECT_NEAR(c.x.SB, 5e-5 - y, 1e-18);
    EXPECT_NEAR(c.thetaNew[2], 0.05, 1e-14);
    EXPECT_NEAR(c.Imbalance(100.0), 0.0, 1e-12 * c.Water());
  }
}

TEST(UpdateLayerContents, PassLimitKeepsTheBalance) {
  // Over-saturated layer 2 losing through both boundaries, no river coupling: nothing can be
  // repaired, every pass counts as a change.
  Column c = ThreeLayers();
  c.thetaOld[2] = 0.46;
  c.q = {0.0, 1e-7, -1e-7, 0.0};
  for (int limit : {1, 3, 10}) {
    EXPECT_EQ(c.Update(kNoRiver, 100.0, limit), LayerUpdateStatus::kPassLimitReached);
    EXPECT_NEAR(c.Imbalance(100.0), 0.0, 1e-12 * c.Water());
  }
}

TEST(UpdateLayerContents, NoLayerWithoutThickness) {
  Column c({0.0, 0.1, 0.0, 0.3});
  c.q = {0.0, -1e-5, -1e-5, 0.0};
  c.thetaNew = {0.0, -1.0, -1.0, -1.0};
  EXPECT_EQ(c.Update(kNoRiver, 100.0), LayerUpdateStatus::kZeroThickness);
  EXPECT_EQ(c.thetaNew, (std::vector<double>{0.0, -1.0, -1.0, -1.0}));
  EXPECT_EQ(c.q, (std::vector<double>{0.0, -1e-5, -1e-5, 0.0}));
}

TEST(UpdateLayerContents, WalkStopsBelowTheRiverExchange) {
  // Groundwater in layer 1: the walk starts at layer 4, goes past layer 5 (river infiltration)
  // and ends two layers further, at 7 of 9: layers 8 and 9 keep their contents.
  Column c({0.0, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1});
  c.C[5] = 1e-7;
  c.thetaNew.assign(10, -1.0);
  const ColumnCoupling coupling{1, 0, false, false};
  EXPECT_EQ(c.Update(coupling, 100.0), LayerUpdateStatus::kDone);
  EXPECT_NEAR(c.thetaNew[5], 0.3 + 1e-7 * 100 / 0.1, 1e-15);
  EXPECT_EQ(c.thetaNew[7], 0.3);
  EXPECT_EQ(c.thetaNew[8], -1.0);
}

// Generated columns: with the passes done every layer lies within its bounds, and water is
// conserved to 1e-12 of the column's water whatever the outcome.
TEST(UpdateLayerContents, GeneratedColumnsStayInBoundsAndCountWater) {
  std::mt19937 random(20261214);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int done = 0;
  for (int run = 0; run < 4000; ++run) {
    const int n = 1 + run % 8;
    std::vector<double> thickness(n + 1, 0.0);
    for (int k = 1; k <= n; ++k)
      thickness[k] = 0.02 + 0.5 * unit(random);
    Column c(thickness);
    const double dt = run % 2 ? 60.0 : 3600.0;
    const double scale = 2e-6 * (1 + run % 5);
    for (int k = 1; k <= n; ++k) {
      c.thetaSat[k] = 0.3 + 0.2 * unit(random);
      c.thetaMin[k] = 0.02 + 0.1 * unit(random);
      c.thetaOld[k] = c.thetaMin[k] + (c.thetaSat[k] - c.thetaMin[k]) * unit(random);
      c.A[k] = unit(random) < 0.3 ? scale * unit(random) : 0.0;
      c.B[k] = unit(random) < 0.2 ? scale * unit(random) : 0.0;
      c.C[k] = unit(random) < 0.2 ? scale * unit(random) : 0.0;
      c.x.SB += c.B[k];
      c.x.SC += c.C[k];
    }
    for (int k = 0; k <= n; ++k)
      c.q[k] = scale * (2 * unit(random) - 1);
    const std::vector<double> B0 = c.B, C0 = c.C;
    const double SB0 = c.x.SB, SC0 = c.x.SC;
    // The groundwater at the bottom: the walk covers the whole column.
    ColumnCoupling coupling = run % 3 == 0 ? kRiver : kNoRiver;
    coupling.groundwaterLayer = n;
    const LayerUpdateStatus status = c.Update(coupling, dt);
    ASSERT_NE(status, LayerUpdateStatus::kZeroThickness);
    ASSERT_NEAR(c.Imbalance(dt), 0.0, 1e-12 * c.Water()) << run;
    double dB = 0.0, dC = 0.0;
    for (int k = 1; k <= n; ++k) {
      dB += c.B[k] - B0[k];
      dC += c.C[k] - C0[k];
    }
    EXPECT_NEAR(c.x.SB - SB0, dB, 1e-12 * scale) << run;
    EXPECT_NEAR(c.x.SC - SC0, dC, 1e-12 * scale) << run;
    if (status != LayerUpdateStatus::kDone) continue;
    ++done;
    for (int k = 1; k <= n; ++k) {
      EXPECT_GE(c.thetaNew[k], c.thetaMin[k]) << run << " layer " << k;
      EXPECT_LE(c.thetaNew[k], c.thetaSat[k]) << run << " layer " << k;
    }
  }
  // About 1 % cannot be repaired (they show the pass limit, not a loss); a repaired layer that
  // lands on its bound only to rounding must not count among them (that was 2 %).
  EXPECT_GT(done, 3900);
}

TEST(MaxContentChange, RelaxationFromTheFourthIteration) {
  // One layer of 1 m over 1 s from 0: each iteration's content is its q1.
  Column c({0.0, 1.0});
  c.thetaOld[1] = 0.0;
  std::vector<double> it = {0.0, 0.0}, avg = {0.0, 0.0};
  long long relaxation = 0;
  struct Step {
    double q1, change, average;
    long long count;
  };
  const Step steps[] = {
      {0.1, 0.1, (0.1 + 0.0) / 2, 0},       {0.2, 0.1, (0.2 + 0.1) / 2, 0},
      {0.3, 0.1, (0.3 + 0.2) / 2, 0},       {0.45, 0.15, (1 * 0.25 + 0.45) / 2, 1},
      {0.5, 0.05, (2 * 0.35 + 0.5) / 3, 2}, {0.6, 0.1, (3 * 0.4 + 0.6) / 4, 3},
  };
  int i = 0;
  for (const Step& s : steps) {
    c.q[1] = s.q1;
    c.x = {c.q.data(), c.A.data(), c.B.data(), c.C.data(), 0.0, 0.0};
    const double change = torrix::MaxContentChange(++i, kNoRiver, c.Layers(), c.thetaOld.data(),
                                                   it.data(), avg.data(), c.x, relaxation, 1.0);
    EXPECT_NEAR(change, s.change, 1e-15) << i;
    EXPECT_NEAR(it[1], s.q1, 1e-15) << i;
    EXPECT_NEAR(avg[1], s.average, 1e-15) << i;
    EXPECT_EQ(relaxation, s.count) << i;
  }
}

TEST(GroundwaterRecharge, Cases) {
  // Three layers 0.1, 0.2, 0.3 m under a surface at 1.0 m, steps of 100 s (F = 1e5).
  const std::vector<double> dz = {0.0, 0.1, 0.2, 0.3}, sat = {0.0, 0.40, 0.45, 0.40};
  const std::vector<double> res = {0.0, 0.05, 0.05, 0.05}, z = {1.0, 0.9, 0.7, 0.4};
  const std::vector<double> theta = {0.0, 0.35, 0.40, 0.38}, old = {0.0, 0.30, 0.42, 0.39};
  const SoilLayers column{3, dz.data(), sat.data(), res.data()};
  std::vector<double> q = {0.0, 0.0, -1e-6, 0.0}, none = {0.0, 0.0, 0.0, 0.0};
  std::vector<double> X = {0.0, 0.0, 1e-6, 0.0};
  const LayerExchange x{q.data(), none.data(), none.data(), none.data(), 2e-7, 1e-7};
  struct Case {
    const char* what;
    torrix::GroundwaterLevels levels;
    torrix::GroundwaterCell cell;
    double expected;
  };
  const Case cases[] = {
      {"external", {2, 3, 0.8, 0.5}, {1e-7, true, true}, 1e-6 * 1e5},
      {"deeper",
       {1, 3, 0.95, 0.5},
       {1e-7, false, false},
       1e-7 * 1e5 + (0.9 - 0.95) * (0.40 - 0.35) * 1000 -
           (0.2 * (0.42 - 0.40) + 0.3 * (0.39 - 0.38)) * 1000},
      {"deeper, groundwater model",
       {1, 3, 0.95, 0.5},
       {1e-7, true, false},
       (1e-7 + 2e-7 - 1e-7) * 1e5 + (0.9 - 0.95) * (0.40 - 0.35) * 1000 -
           (0.2 * (0.42 - 0.40) + 0.3 * (0.39 - 0.38)) * 1000},
      {"higher",
       {3, 2, 0.5, 0.8},
       {0.0, false, false},
       (0.38 - 0.39) * 0.3 * 1000 + (0.8 - 0.7) * (0.45 - (0.40 - 100 * 1e-6 / 0.2)) * 1000},
      {"falls in its layer",
       {2, 2, 0.8, 0.75},
       {0.0, false, false},
       (0.75 - 0.8) * (0.45 - (0.2 * 0.40 - (0.75 - 0.7) * 0.45) / (0.9 - 0.75)) * 1000},
      {"rises in its layer",
       {2, 2, 0.75, 0.8},
       {0.0, false, false},
       (0.8 - 0.75) * (0.45 - (0.2 * 0.42 - (0.75 - 0.7) * 0.45) / (0.9 - 0.75)) * 1000},
      {"at the top of its layer", {2, 2, 0.95, 0.9}, {1e-7, false, false}, 1e-7 * 1e5},
      {"below the column", {4, 4, 0.3, 0.2}, {1e-7, false, false}, 1e-7 * 1e5},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(torrix::GroundwaterRecharge(c.levels, column, z.data(), theta.data(), old.data(),
                                            X.data(), x, c.cell, 100.0, 1e5),
                c.expected, 1e-12)
        << c.what;
  const double top =
      torrix::GroundwaterRecharge({1, 1, 0.95, 0.95}, column, z.data(), theta.data(), old.data(),
                                  X.data(), x, {0.0, true, true}, 100.0, 1e5);
  EXPECT_EQ(top, 0.0);
  EXPECT_TRUE(std::signbit(top)); // the external table in layer 1: -0.0
}

} // namespace
