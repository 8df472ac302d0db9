// The column numerics against cases worked out by hand (the arithmetic is written out in
// each expected value), with the edge cases that decide where the water goes.
#include "soil/soilflux.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::DepthIntegralMode;
using torrix::SoilLayers;

constexpr double kNodata = -9999.0;

// A column indexed 0..n like the soil model's arrays (element 0 unused).
struct Column {
  std::vector<double> dz, thetaSat, thetaMin;
  SoilLayers Layers() const {
    return {static_cast<int>(dz.size()) - 1, dz.data(), thetaSat.data(), thetaMin.data()};
  }
};

// Three layers 0.1, 0.2 and 0.3 m thick, the surface at 1.0 m.
Column ThreeLayers() {
  return {{0.0, 0.1, 0.2, 0.3}, {0.0, 0.40, 0.45, 0.40}, {0.0, 0.05, 0.05, 0.05}};
}
const std::vector<double> kHeights = {1.0, 0.9, 0.7, 0.4}; // z[0..3] [m]

TEST(DarcyFlux, Cases) {
  struct Case {
    double k, hUp, hLow, dUp, dLow, expected;
  };
  const Case cases[] = {
      {1e-5, 2.0, 1.0, 0.2, 0.3, 1e-5 * (1.0 - 2.0) / 0.25}, // higher upper head: downwards
      {1e-5, 1.5, 1.5, 0.2, 0.3, 0.0},                       // equal heads
      {1e-6, 1.0, 1.5, 0.1, 0.1, 1e-6 * 0.5 / 0.1},          // higher lower head: upwards
      {0.0, 3.0, 1.0, 0.1, 0.1, 0.0},                        // no conductivity
      {1e-5, 2.0, 1.0, 0.0, 0.0, 0.0},                       // no thickness: no flux, no NaN
  };
  for (const Case& c : cases)
    EXPECT_NEAR(torrix::DarcyFlux(c.k, c.hUp, c.hLow, c.dUp, c.dLow), c.expected,
                1e-15 * std::fabs(c.expected) + 1e-30)
        << c.k << " " << c.hUp << " " << c.hLow;
  EXPECT_LT(torrix::DarcyFlux(1e-5, 2.0, 1.0, 0.2, 0.3), 0.0);
  EXPECT_GT(torrix::DarcyFlux(1e-5, 1.0, 2.0, 0.2, 0.3), 0.0);
}

TEST(DepthIntegral, Cases) {
  const Column c = ThreeLayers();
  const std::vector<double> v = {0.0, 0.30, 0.25, 0.20};
  const auto amount = DepthIntegralMode::kAmount;
  const auto relative = DepthIntegralMode::kRelativeContent;
  struct Case {
    DepthIntegralMode mode;
    double from, to, expected;
  };
  const Case cases[] = {
      // whole column, to the column depth less 1e-8
      {amount, 0.0, 9999.0, 0.1 * 0.30 + 0.2 * 0.25 + (0.3 - 1e-8) * 0.20},
      {amount, 0.0, 5.0, 0.1 * 0.30 + 0.2 * 0.25 + (0.3 - 1e-8) * 0.20},
      {amount, 0.0, 0.2, 0.1 * 0.30 + 0.1 * 0.25},
      {amount, 0.15, 0.25, 0.25 * (0.25 - 0.15)}, // inside one layer: v (to - from)
      {amount, 0.05, 0.45, 0.05 * 0.30 + 0.2 * 0.25 + 0.15 * 0.20},
      {amount, -0.00005, 0.1, 0.1 * 0.30},   // a top just above the surface is allowed
      {amount, 0.0, 0.1 + 5e-9, 0.1 * 0.30}, // a sliver of layer 2 does not count
      {amount, 0.1 + 5e-9, 0.3, 0.2 * 0.25}, // a from-depth that close to a top is the top
      {relative, 0.0, 0.3, (0.30 / 0.40 * 0.1 + 0.25 / 0.45 * 0.2) / 0.3},
      {relative, 0.12, 0.2, 0.25 / 0.45}, // inside one layer: v / theta_sat
      {amount, 0.2, 0.2, 1.0},            // empty range
      {relative, 0.3, 0.3 + 5e-9, 1.0},   // thinner than 1e-8
      {amount, 0.0, 0.0, kNodata},        // to-depth <= 0
      {amount, 0.0, -1.0, kNodata},
      {amount, -0.001, 0.3, kNodata}, // from-depth above the surface
  };
  for (const Case& k : cases)
    EXPECT_NEAR(torrix::DepthIntegral(c.Layers(), v.data(), k.mode, k.from, k.to, kNodata),
                k.expected, 1e-15)
        << k.from << " .. " << k.to;
}

TEST(DepthIntegral, LayerWithoutThicknessAddsNothing) {
  const Column c{{0.0, 0.1, 0.0, 0.3}, {0.0, 0.4, 0.0, 0.4}, {0.0, 0.05, 0.0, 0.05}};
  const std::vector<double> v = {0.0, 0.2, 0.3, 0.1};
  EXPECT_NEAR(
      torrix::DepthIntegral(c.Layers(), v.data(), DepthIntegralMode::kAmount, 0.0, 9999.0, kNodata),
      0.1 * 0.2 + (0.3 - 1e-8) * 0.1, 1e-15);
  const double mean = torrix::DepthIntegral(c.Layers(), v.data(),
                                            DepthIntegralMode::kRelativeContent, 0.0, 0.4, kNodata);
  // 0.4 m is the column depth: the range ends 1e-8 above it.
  EXPECT_NEAR(mean, (0.2 / 0.4 * 0.1 + 0.1 / 0.4 * (0.3 - 1e-8)) / (0.4 - 1e-8), 1e-15);
}

// Capacities with MacroCapacity 1e-5 m/s and CapacityRedu 0.5 at the centres 0.05 and 0.2 m.
const double kCapacity1 = 1e-5 * std::pow(0.5, 0.05);
const double kCapacity2 = 1e-5 * std::pow(0.5, 0.2);

struct MacroporeRun {
  Column column = ThreeLayers();
  std::vector<double> theta = {0.0, 0.30, 0.30, 0.30};
  std::vector<double> K = {0.0, -1.0, -1.0, -1.0};
  std::vector<double> M = {0.0, -1.0, -1.0, -1.0};
  double P = 0.0;
  double total = 0.0;
  MacroporeRun(double input, double macroDepth, double dt) : P(input) {
    const torrix::MacroporeSoil soil{1e-6, 1e-5, macroDepth, 0.5};
    total = torrix::MacroporeInfiltration(P, soil, column.Layers(), K.data(), theta.data(),
                                          M.data(), dt * 1000.0);
  }
};

TEST(MacroporeInfiltration, Cases) {
  // Input at the threshold: nothing happens.
  {
    MacroporeRun r(1e-6, 0.25, 3600.0);
    EXPECT_EQ(r.total, 0.0);
    EXPECT_EQ(r.P, 1e-6);
    EXPECT_EQ(r.theta[1], 0.30);
    EXPECT_EQ(r.M[1], -1.0);
  }
  // Large input over an hour: the available 1e-5 m/s (36 mm) fills layer 2 (30 mm free, the
  // deepest the macropores reach) first, the remaining 6 mm go to layer 1.
  {
    MacroporeRun r(1e-4, 0.25, 3600.0);
    EXPECT_NEAR(r.K[1], kCapacity1, 1e-20);
    EXPECT_NEAR(r.K[2], kCapacity2, 1e-20);
    EXPECT_EQ(r.K[3], -1.0); // centre 0.45 m below MacroDepth: not reached
    EXPECT_EQ(r.theta[2], 0.45);
    EXPECT_NEAR(r.M[2], 30.0 / 3.6e6, 1e-20);
    EXPECT_NEAR(r.M[1], 6.0 / 3.6e6, 1e-20);
    EXPECT_NEAR(r.theta[1], 0.30 + 6.0 / 100.0, 1e-15);
    EXPECT_EQ(r.theta[3], 0.30);
    EXPECT_NEAR(r.total, 36.0, 1e-12);
    EXPECT_NEAR(r.P, 1e-4 - 1e-5, 1e-20);
  }
  // A minute: layer 2 takes its capacity, layer 1 the rest of the 1e-5 m/s.
  {
    MacroporeRun r(1e-4, 0.25, 60.0);
    EXPECT_NEAR(r.M[2], kCapacity2, 1e-20);
    EXPECT_NEAR(r.theta[2], 0.30 + kCapacity2 * 6e4 / 200.0, 1e-15);
    EXPECT_NEAR(r.M[1], 1e-5 - kCapacity2, 1e-20);
    EXPECT_NEAR(r.total, 1e-5 * 6e4, 1e-12);
  }
  // Macropores shallower than half the first layer reach nothing.
  {
    MacroporeRun r(1e-4, 0.04, 3600.0);
    EXPECT_EQ(r.total, 0.0);
    EXPECT_EQ(r.P, 1e-4);
  }
}

TEST(MacroporeInfiltration, WaterIsCounted) {
  for (double dt : {60.0, 900.0, 3600.0, 86400.0}) {
    for (double input : {2e-6, 5e-6, 1e-4}) {
      MacroporeRun r(input, 0.6, dt);
      double stored = 0.0;
      for (int k = 1; k <= 3; ++k) {
        stored += (r.theta[k] - 0.30) * r.column.dz[k] * 1000.0;
        EXPECT_LE(r.theta[k], r.column.thetaSat[k]);
      }
      EXPECT_NEAR(stored, r.total, 1e-12 * r.total + 1e-15) << dt << " " << input;
      EXPECT_NEAR((input - r.P) * dt * 1000.0, r.total, 1e-12 * r.total + 1e-15);
    }
  }
}

// One vegetation layer on ThreeLayers with RootDist 1, an hour's step, PT 1e-7 and PE 2e-8 m/s.
struct UptakeRun {
  Column column = ThreeLayers();
  std::vector<double> theta = {0.0, 0.30, 0.30, 0.30};
  std::vector<double> thetaDry = {0.0, 0.15, 0.15, 0.15};
  // One element more than the column, to see that nothing is written past layer n.
  std::vector<double> fraction = std::vector<double>(5, -7.0);
  std::vector<double> T = std::vector<double>(5, -7.0);
  std::vector<double> E = std::vector<double>(5, -7.0);
  std::vector<double> sum = std::vector<double>(5, 0.0);
  std::vector<double> rho = std::vector<double>(5, -7.0);
  torrix::RootUptakeParameters landuse{1.0, 0.95, 0.0};
  torrix::EvapotranspirationDemand demand{1e-7, 2e-8, 0.8, 0.25, 0.1, 3600.0, 3};
  int m = 0;
  void Run() {
    m = torrix::DistributeEvapotranspiration(
        landuse, demand, column.Layers(), thetaDry.data(), theta.data(), kHeights.data(),
        {fraction.data(), T.data(), E.data(), sum.data(), rho.data()});
  }
};

TEST(DistributeEvapotranspiration, UnstressedRootsAndEvaporation) {
  UptakeRun r;
  r.Run();
  // R 0.25: layer 1 whole (centre 0.05, c/R 0.2), layer 2 down to 0.25 (0.15 m, centre 0.175).
  const double w1 = (1 - 0.2) * (1 + 0.2) * (0.1 / 0.25);
  const double w2 = (1 - 0.7) * (1 + 0.7) * (0.15 / 0.25);
  EXPECT_EQ(r.m, 2);
  EXPECT_NEAR(r.fraction[1], 0.4, 1e-12);
  EXPECT_NEAR(r.fraction[2], 0.6, 1e-12);
  EXPECT_NEAR(r.rho[1], w1 / (w1 + w2), 1e-12);
  EXPECT_NEAR(r.rho[2], w2 / (w1 + w2), 1e-12);
  EXPECT_NEAR(r.T[1], 0.8 * 1e-7 * w1 / (w1 + w2), 1e-20);
  EXPECT_NEAR(r.T[2], 0.8 * 1e-7 * w2 / (w1 + w2), 1e-20);
  EXPECT_EQ(r.T[3], -7.0); // not reached by the roots
  // Evaporation from layer 1 only (EvapMaxDepth 0.1): s = 0.25, (1 - s^2) PE.
  EXPECT_NEAR(r.E[1], (1 - 0.0625) * 2e-8, 1e-22);
  EXPECT_EQ(r.E[2], -7.0);
  EXPECT_NEAR(r.sum[0], r.E[1], 1e-22);
  EXPECT_NEAR(r.sum[1] + r.sum[2], 0.8 * 1e-7, 1e-20);
}

TEST(DistributeEvapotranspiration, WeightsSumToOne) {
  for (double R : {0.05, 0.1, 0.17, 0.25, 0.3, 0.45, 0.6, 2.0}) {
    for (double shape : {-0.5, 0.0, 1.0, 3.0}) {
      UptakeRun r;
      r.demand.rootDepth = R;
      r.landuse.RootDist = shape;
      r.Run();
      double sum = 0.0;
      for (int k = 1; k <= r.m; ++k)
        sum += r.rho[k];
      EXPECT_NEAR(sum, 1.0, 1e-14) << R << " " << shape;
      EXPECT_GE(r.demand.rootDepth, 0.1);
      EXPECT_LE(r.m, 3);
    }
  }
}

TEST(DistributeEvapotranspiration, ShallowRootsTakeTheFirstLayer) {
  UptakeRun r;
  r.demand.rootDepth = 0.05;
  r.Run();
  EXPECT_EQ(r.demand.rootDepth, 0.1); // written back
  // The root bottom lies 1e-5 below layer 1: layer 2 is reached with a sliver of no weight.
  EXPECT_EQ(r.m, 2);
  EXPECT_NEAR(r.rho[1], 1.0, 1e-12);
  EXPECT_NEAR(r.rho[2], 0.0, 1e-12);
  EXPECT_EQ(r.fraction[1], 1.0);
}

TEST(DistributeEvapotranspiration, StressMovesUptake) {
  const double w1 = (1 - 0.2) * (1 + 0.2) * 0.4;
  const double w2 = (1 - 0.7) * (1 + 0.7) * 0.6;
  const double r1 = w1 / (w1 + w2), r2 = w2 / (w1 + w2);
  // Half-dry layer 1 (f = (0.1 - 0.05) / (0.15 - 0.05) = 0.5): half its share goes down.
  {
    UptakeRun r;
    r.theta[1] = 0.10;
    r.Run();
    EXPECT_NEAR(r.rho[1], 0.5 * r1, 1e-12);
    EXPECT_NEAR(r.rho[2], r2 + 0.5 * r1, 1e-12);
  }
  // Below the groundwater's layer a stressed share is not handed down, nor does it become
  // evaporation demand: the soil evaporates its potential soil evaporation only.
  {
    UptakeRun r;
    r.theta[1] = 0.10;
    r.demand.groundwaterLayer = 1;
    r.Run();
    EXPECT_NEAR(r.rho[2], r2, 1e-12);
    const double s = (0.40 - 0.10) / 0.40;
    EXPECT_NEAR(r.E[1], (1 - s * s) * 2e-8, 1e-22);
  }
  // Wet layer 2 (theta 0.44 above 0.95 * 0.45): f = (0.45 - 0.44) / (0.45 - 0.4275); it is the
  // last root layer, so the rest is evaporation demand.
  {
    UptakeRun r;
    r.theta[2] = 0.44;
    r.Run();
    const double f = (0.45 - 0.44) / (0.45 - 0.4275);
    EXPECT_NEAR(r.rho[2], f * r2, 1e-12);
    EXPECT_NEAR(r.rho[1], r1, 1e-12);
  }
  // Completely dry layer 1 with R 0.12 (f = 0): hands down twice layer 2's share, the rest of
  // its share is not transpired.
  {
    UptakeRun r;
    r.theta[1] = 0.04;
    r.demand.rootDepth = 0.12;
    r.Run();
    const double v1 = (1 - 0.05 / 0.12) * (1 + 0.05 / 0.12) * (0.1 / 0.12);
    const double e2 = 0.9 - (1.0 - 0.12 - 1e-5) - 1e-5; // the 0.02 m of layer 2 above R
    const double c2 = 0.12 - e2 / 2;
    const double v2 = (1 - c2 / 0.12) * (1 + c2 / 0.12) * (e2 / 0.12);
    const double s1 = v1 / (v1 + v2), s2 = v2 / (v1 + v2);
    ASSERT_GT(s1, 2 * s2);
    EXPECT_EQ(r.rho[1], 0.0);
    EXPECT_NEAR(r.rho[2], 3 * s2, 1e-12);
    EXPECT_NEAR(r.T[1] + r.T[2], 0.8 * 1e-7 * 3 * s2, 1e-20);
    // Layer 1 at 0.04 lies below its residual content 0.05: it evaporates nothing.
    EXPECT_EQ(r.E[1], 0.0);
  }
}

TEST(DistributeEvapotranspiration, EvaporationWalkEndsAtTheLastLayer) {
  UptakeRun r;
  r.demand.EvapMaxDepth = 5.0; // deeper than the 0.6 m column
  r.demand.PE = 1e-6;
  r.Run();
  double W = 1e-6;
  double total = 0.0;
  for (int k = 1; k <= 3; ++k) {
    const double s = (r.column.thetaSat[k] - 0.30) / r.column.thetaSat[k];
    const double e = (1 - s * s) * W;
    EXPECT_NEAR(r.E[k], e, 1e-20) << k;
    total += e;
    W -= e;
  }
  EXPECT_EQ(r.E[4], -7.0); // nothing past layer n
  EXPECT_NEAR(r.sum[0], total, 1e-20);
}

TEST(DistributeEvapotranspiration, NearlyEmptyLayerGivesWhatItHolds) {
  // Layer 1 holds 0.0001 * 0.1 m; an hour of (T VCF + e) takes more, so the layer gives
  // (1 - VCF) theta dz / dt.
  UptakeRun r;
  r.theta[1] = 0.0001;
  r.thetaDry[1] = 0.0;
  r.column.thetaMin[1] = 0.0;
  r.demand.PE = 1e-5;
  r.Run();
  EXPECT_NEAR(r.E[1], (1 - 0.8) * 0.0001 * 0.1 / 3600.0, 1e-22);
}

// Cases worked through by tests/data/soil/rootuptake.py from the rules in its header: layers
// at or below their residual content give nothing, a stress loss is never evaporated, no
// potential soil evaporation (Hamon) means no soil evaporation, and a layer just above its
// residual content gives at most a share of what it holds there.
TEST(DistributeEvapotranspiration, AgainstWorkedCases) {
  std::istringstream in(torrix::test::ReadFile(torrix::test::DataFile("soil/rootuptake.txt")));
  std::map<std::string, std::vector<double>> columns; // n, dz, theta_s, theta_r, surface
  int cases = 0;
  auto read = [](std::istringstream& words, std::size_t count) {
    std::vector<double> v(count);
    for (double& x : v)
      words >> x;
    return v;
  };
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind, name, bar;
    words >> kind >> name;
    if (kind == "column") {
      int n = 0;
      words >> n;
      std::vector<double> v = read(words, 3 * static_cast<std::size_t>(n) + 1);
      v.insert(v.begin(), n);
      ASSERT_TRUE(words) << line;
      columns[name] = v;
      continue;
    }
    if (kind != "case") continue;
    std::string columnName;
    words >> bar >> columnName;
    ASSERT_EQ(columns.count(columnName), 1u) << line;
    const std::vector<double>& cv = columns[columnName];
    const int n = static_cast<int>(cv[0]);
    const std::size_t N = static_cast<std::size_t>(n);
    Column column{{0.0}, {0.0}, {0.0}};
    std::vector<double> z = {cv[3 * N + 1]};
    for (std::size_t k = 0; k < N; ++k) {
      column.dz.push_back(cv[1 + k]);
      column.thetaSat.push_back(cv[1 + N + k]);
      column.thetaMin.push_back(cv[1 + 2 * N + k]);
      z.push_back(z.back() - cv[1 + k]);
    }
    std::vector<double> theta = read(words, N), dry = read(words, N);
    theta.insert(theta.begin(), 0.0);
    dry.insert(dry.begin(), 0.0);
    torrix::RootUptakeParameters landuse;
    torrix::EvapotranspirationDemand demand;
    words >> landuse.RootDist >> landuse.TReduWet >> landuse.LimitReduWet >> demand.PT >>
        demand.PE >> demand.VCF >> demand.rootDepth >> demand.EvapMaxDepth >> demand.dt >>
        demand.groundwaterLayer >> bar;
    int m = 0;
    double rootDepth = 0.0;
    words >> m >> rootDepth;
    const std::vector<double> rho = read(words, static_cast<std::size_t>(m)),
                              T = read(words, static_cast<std::size_t>(m)), E = read(words, N);
    ASSERT_TRUE(words) << line;

    std::vector<double> fraction(N + 1, 0.0), outT(N + 1, 0.0), outE(N + 1, 0.0), sum(N + 1, 0.0),
        outRho(N + 1, 0.0);
    const int got = torrix::DistributeEvapotranspiration(
        landuse, demand, column.Layers(), dry.data(), theta.data(), z.data(),
        {fraction.data(), outT.data(), outE.data(), sum.data(), outRho.data()});
    ASSERT_EQ(got, m) << name;
    EXPECT_NEAR(demand.rootDepth, rootDepth, 1e-15) << name;
    for (int k = 1; k <= m; ++k) {
      const std::size_t K = static_cast<std::size_t>(k);
      EXPECT_NEAR(outRho[K], rho[K - 1], 1e-12) << name << ", layer " << k;
      EXPECT_NEAR(outT[K], T[K - 1], 1e-12 * std::abs(T[K - 1]) + 1e-24) << name << ", " << k;
    }
    for (int k = 1; k <= n; ++k) {
      const std::size_t K = static_cast<std::size_t>(k);
      EXPECT_NEAR(outE[K], E[K - 1], 1e-12 * std::abs(E[K - 1]) + 1e-24) << name << ", " << k;
      // A layer at or below its residual content gives nothing at all.
      if (theta[K] <= column.thetaMin[K]) {
        EXPECT_EQ(outE[K], 0.0) << name << ", layer " << k;
      }
    }
    if (demand.PE == 0.0) {
      EXPECT_EQ(sum[0], 0.0) << name;
    }
    ++cases;
  }
  EXPECT_GE(cases, 10);
}

TEST(DistributeEvapotranspiration, ColumnWithoutThickness) {
  Column c{{0.0, 0.0, 0.0}, {0.0, 0.4, 0.4}, {0.0, 0.05, 0.05}};
  std::vector<double> theta = {0.0, 0.3, 0.3}, dry = {0.0, 0.1, 0.1}, z = {1.0, 1.0, 1.0};
  std::vector<double> a(3, 0.0), T(3, 0.0), E(3, 0.0), sum(3, 0.0), rho(3, 0.0);
  torrix::EvapotranspirationDemand demand{1e-7, 2e-8, 0.8, 0.0, 0.1, 3600.0, 3};
  const int m = torrix::DistributeEvapotranspiration(
      {1.0, 0.95, 0.0}, demand, c.Layers(), dry.data(), theta.data(), z.data(),
      {a.data(), T.data(), E.data(), sum.data(), rho.data()});
  EXPECT_EQ(m, 0);
  for (double v : {E[1], E[2], sum[0], sum[1]})
    EXPECT_EQ(v, 0.0);
}

TEST(AvailableGroundwater, Cases) {
  const Column c = ThreeLayers();
  const std::vector<double> limit = {0.0, 0.15, 0.20, 0.10};
  struct Case {
    int groundwaterLayer;
    double expected; // [mm]
  };
  const Case cases[] = {
      {1, 1000 * (0.1 * (0.40 - 0.15) + 0.2 * (0.45 - 0.20))},
      {0, 1000 * (0.1 * (0.40 - 0.15) + 0.2 * (0.45 - 0.20))},
      {2, 1000 * 0.2 * (0.45 - 0.20)},
      {3, 0.0}, // the last layer is not counted
      {7, 0.0},
  };
  for (const Case& k : cases)
    EXPECT_NEAR(torrix::AvailableGroundwater(c.Layers(), limit.data(), k.groundwaterLayer),
                k.expected, 1e-12)
        << k.groundwaterLayer;
}

} // namespace
