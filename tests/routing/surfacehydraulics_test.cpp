// Surface flow hydraulics against numbers computed without our code: the roughness and whole
// cells from tests/data/routing/surfacehydraulics.py (surfacehydraulics.txt), wide shallow flow
// against the closed form of Strickler's formula, and the sub time steps worked out by hand.
#include "routing/surface/surfacehydraulics.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::FlowWeights;
using torrix::SurfaceHydraulicsSettings;
using torrix::SurfaceQuantity;
using torrix::SurfaceRoughness;
using torrix::SurfaceWindow;
using Levels = std::array<double, 9>;

std::vector<std::vector<double>> HydraulicsScriptCases(const std::string& kind) {
  return torrix::test::ScriptCases("routing/surfacehydraulics.txt", kind);
}

// The script's order: cultivation K RC d dx dy cW_high a1 b1 c1 a2 b2 c2.
SurfaceRoughness RoughnessAt(const std::vector<double>& v, std::size_t at) {
  SurfaceRoughness r;
  r.cultivation = static_cast<int>(v[at]);
  r.strickler = v[at + 1];
  r.residueCover = v[at + 2];
  r.stemDiameter = v[at + 3];
  r.cropDistanceX = v[at + 4];
  r.cropDistanceY = v[at + 5];
  r.dragHighReynolds = v[at + 6];
  r.coefficientsLow = {v[at + 7], v[at + 8], v[at + 9]};
  r.coefficientsHigh = {v[at + 10], v[at + 11], v[at + 12]};
  return r;
}

bool Close(double actual, double expected, double relative) {
  return std::fabs(actual - expected) <= relative * std::fabs(expected) + 1e-15;
}

TEST(SurfaceHydraulics, StricklerCoefficientAgreesWithTheScript) {
  const auto cases = HydraulicsScriptCases("kst");
  ASSERT_EQ(cases.size(), 11u);
  for (const auto& c : cases) {
    const SurfaceRoughness r = RoughnessAt(c, 0);
    SurfaceHydraulicsSettings s;
    s.maxErrANL = c[13];
    s.maxIterANL = static_cast<int>(c[14]);
    s.minCropDepth = c[15];
    double kst = -1.0;
    const auto fault = torrix::StricklerCoefficient(c[16], c[17], c[18], r, s, &kst);
    EXPECT_FALSE(fault.Failed()) << torrix::SurfaceQuantityName(fault.quantity);
    EXPECT_TRUE(Close(kst, c[19], 1e-9)) << "cultivation " << r.cultivation << " v " << c[16]
                                         << " y " << c[17] << ": " << kst << " against " << c[19];
  }
}

// Settings of tight iterations, as the script's.
SurfaceHydraulicsSettings TightSettings() {
  SurfaceHydraulicsSettings s;
  s.maxErrANL = 0.0001;
  s.maxIterANL = 50;
  s.maxErrVelocity = 1e-9;
  s.maxIterVelocity = 200;
  s.minSubStep = 1.0;
  s.maxSubStep = 600.0;
  s.minCropDepth = 0.001;
  s.concentrationFactor = 1.0;
  return s;
}

SurfaceWindow OpenWindow(double cellSize, double totalInput) {
  SurfaceWindow w;
  w.cellSize = cellSize;
  w.interior = true;
  w.totalInput = totalInput;
  w.onGrid.fill(true);
  w.inside.fill(true);
  w.inZone.fill(true);
  return w;
}

TEST(SurfaceHydraulics, CellsAgreeWithTheScript) {
  const auto cases = HydraulicsScriptCases("cell");
  ASSERT_EQ(cases.size(), 12u);
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const auto& c = cases[n];
    const int method = static_cast<int>(c[0]);
    const int cellClass = static_cast<int>(c[1]);
    SurfaceWindow w = OpenWindow(c[2], c[3]);
    FlowWeights weights;
    for (std::size_t d = 0; d < 9; ++d) {
      w.dem[d] = c[4 + d];
      w.depth[d] = c[13 + d];
    }
    for (std::size_t k = 1; k <= 8; ++k)
      weights.share[k] = c[21 + k];
    weights.dominant = static_cast<int>(c[30]);
    const double tau = c[31];
    const SurfaceRoughness r = RoughnessAt(c, 32);
    SurfaceHydraulicsSettings s;
    s.maxErrANL = c[45];
    s.maxIterANL = static_cast<int>(c[46]);
    s.maxErrVelocity = c[47];
    s.maxIterVelocity = static_cast<int>(c[48]);
    s.minSubStep = c[49];
    s.maxSubStep = c[50];
    s.minCropDepth = c[51];
    s.concentrationFactor = c[52];
    Levels velocity{}, fluxes{};
    for (std::size_t k = 1; k <= 8; ++k)
      velocity[k] = c[52 + k];
    const auto fault = torrix::ComputeVelocitiesAndFluxes(w, method, cellClass, weights, tau, 0, 0,
                                                          &r, s, velocity, fluxes);
    EXPECT_FALSE(fault.Failed()) << "case " << n << ": "
                                 << torrix::SurfaceQuantityName(fault.quantity);
    for (std::size_t k = 1; k <= 8; ++k)
      EXPECT_TRUE(Close(velocity[k], c[60 + k], 1e-7))
          << "case " << n << " velocity " << k << ": " << velocity[k] << " against " << c[60 + k];
    for (std::size_t k = 0; k <= 8; ++k)
      EXPECT_TRUE(Close(fluxes[k], c[69 + k], 1e-7))
          << "case " << n << " outflow " << k << ": " << fluxes[k] << " against " << c[69 + k];
  }
}

// One direction of an open cell: the cell at 100 m, the neighbour in that direction lower by
// drop, share 1, the shares' dominant direction the same.
struct OneWay {
  SurfaceWindow w;
  FlowWeights weights;
  OneWay(double cellSize, double totalInput, int direction, double drop) {
    w = OpenWindow(cellSize, totalInput);
    w.dem.fill(100.0);
    w.dem[static_cast<std::size_t>(direction)] = 100.0 - drop;
    weights.share[static_cast<std::size_t>(direction)] = 1.0;
    weights.dominant = direction;
  }
};

TEST(SurfaceHydraulics, WideShallowFlowFollowsStricklersFormula) {
  // Cultivation 3: kSt = K. Unlimited, the outflow is the bound Qmax = min(dH, h) cs2 / maxSub
  // and v = K y^(2/3) S^(1/2) with y = Qmax / (v L): v = (K S^(1/2))^(3/5) (Qmax / L)^(2/5).
  // Where that depth exceeds the water h on the cell, y = h: v = K h^(2/3) S^(1/2).
  struct Case {
    double k, cellSize, total, drop, maxSub;
    int direction;
    bool limited;
  };
  const Case cases[] = {
      {20.0, 50.0, 0.01, 2.5, 600.0, 3, false},    {35.0, 25.0, 0.05, 0.2, 300.0, 5, false},
      {10.0, 100.0, 0.002, 5.0, 3600.0, 2, false}, {20.0, 50.0, 0.001, 2.5, 30.0, 3, true},
      {60.0, 10.0, 0.0005, 0.5, 10.0, 8, true},
  };
  for (const Case& c : cases) {
    OneWay cell(c.cellSize, c.total, c.direction, c.drop);
    SurfaceRoughness r;
    r.cultivation = 3;
    r.strickler = c.k;
    SurfaceHydraulicsSettings s = TightSettings();
    s.maxErrVelocity = 1e-12;
    s.maxIterVelocity = 1000;
    s.maxSubStep = c.maxSub;
    Levels velocity{}, fluxes{};
    const auto fault = torrix::ComputeVelocitiesAndFluxes(
        cell.w, 1, torrix::kBorderCell, cell.weights, 0.9, 0, 0, &r, s, velocity, fluxes);
    ASSERT_FALSE(fault.Failed());
    const double l = c.direction % 2 == 0 ? c.cellSize * 1.4142135 : c.cellSize;
    const double rootS = std::sqrt(c.drop / l);
    const double qMax = std::min(c.drop, c.total) * c.cellSize * c.cellSize / c.maxSub;
    double v = std::pow(c.k * rootS, 0.6) * std::pow(qMax / l, 0.4);
    double q = qMax;
    ASSERT_EQ(qMax / (v * l) > c.total, c.limited) << "case of K " << c.k;
    if (c.limited) {
      v = c.k * std::pow(c.total, 2.0 / 3.0) * rootS;
      q = v * l * c.total;
    }
    const auto d = static_cast<std::size_t>(c.direction);
    // 0.66667 in place of 2/3 moves the velocity by some 1e-5.
    EXPECT_NEAR(velocity[d], v, 1e-4 * v) << "K " << c.k;
    EXPECT_NEAR(fluxes[d], q, 1e-4 * q) << "K " << c.k;
    EXPECT_EQ(fluxes[0], fluxes[d]);
  }
}

TEST(SurfaceHydraulics, MethodFiveTakesTheFixedCoefficientUpToItsCap) {
  // v = 10 h^0.66667 S^(1/2), at most L / (20 minSubStep); the outflow v L h.
  struct Case {
    int direction;
    double drop, total, minSub;
    double velocity;
  };
  const double l2 = 100.0 * 1.4142135;
  const Case cases[] = {
      {1, 10.0, 0.1, 10.0, 0.5}, // 0.68 m/s capped at 100 / 200
      {3, 1.0, 0.1, 10.0, 10.0 * std::pow(0.1, 0.66667) * std::sqrt(1.1 / 100.0)},
      {4, 30.0, 0.2, 10.0, l2 / 200.0}, // capped on the diagonal
      {4, 30.0, 0.2, 1.0, 10.0 * std::pow(0.2, 0.66667) * std::sqrt(30.2 / l2)},
  };
  for (const Case& c : cases) {
    OneWay cell(100.0, c.total, c.direction, c.drop);
    cell.w.depth[0] = c.total; // the water surface
    SurfaceHydraulicsSettings s = TightSettings();
    s.minSubStep = c.minSub;
    s.maxIterVelocity = 0; // no iteration under method 5
    Levels velocity{}, fluxes{};
    // No land use: method 5 needs none.
    const auto fault = torrix::ComputeVelocitiesAndFluxes(
        cell.w, 5, torrix::kBorderCell, cell.weights, 0.9, 0, 0, nullptr, s, velocity, fluxes);
    EXPECT_FALSE(fault.Failed());
    const auto d = static_cast<std::size_t>(c.direction);
    const double l = c.direction % 2 == 0 ? l2 : 100.0;
    EXPECT_NEAR(velocity[d], c.velocity, 1e-12) << c.direction << " " << c.minSub;
    EXPECT_NEAR(fluxes[d], c.velocity * l * c.total, 1e-9);
    EXPECT_EQ(fluxes[0], fluxes[d]);
  }
}

// A cell of the script's kind with three shares, for the rules around the iterations.
struct ThreeWay {
  SurfaceWindow w;
  FlowWeights weights;
  SurfaceRoughness grass;
  SurfaceHydraulicsSettings s = TightSettings();
  ThreeWay() {
    w = OpenWindow(25.0, 0.02);
    w.dem = {50.0, 50.5, 50.0, 49.5, 49.3, 49.5, 50.0, 50.5, 50.7};
    weights.share = {0, 0, 0, 0.25, 0.5, 0.25, 0, 0, 0};
    weights.dominant = 4;
    grass.cultivation = 3;
    grass.strickler = 20.0;
  }
  torrix::SurfaceRoutingFault Run(int method, int k, int m, Levels& velocity, Levels& fluxes,
                                  double tau = 0.9, const SurfaceRoughness* r = nullptr) const {
    return torrix::ComputeVelocitiesAndFluxes(w, method, torrix::kInteriorCell, weights, tau, k, m,
                                              r ? r : &grass, s, velocity, fluxes);
  }
};

TEST(SurfaceHydraulics, StableSharesKeepTheVelocitiesBetweenRecomputations) {
  ThreeWay cell;
  Levels velocity{}, fluxes{};
  ASSERT_FALSE(cell.Run(1, 0, 0, velocity, fluxes).Failed());
  ASSERT_GT(fluxes[4], 0.0);
  // Stand-ins that a recomputation would overwrite.
  const Levels oldVelocity = {0, 0, 0, 0.7, 0.8, 0.9, 0, 0, 0};
  const Levels oldFluxes = {5.0, 0, 0, 0.1, 0.2, 0.3, 0, 0, 0};
  cell.weights.stableCount = 8;
  struct Case {
    int method, k, m;
    bool reused;
  };
  const Case cases[] = {
      {1, 3, 5, true}, {4, 3, 5, true}, {1, 0, 5, false}, {1, 5, 5, false}, {5, 3, 5, false}};
  for (const Case& c : cases) {
    Levels v = oldVelocity, q = oldFluxes;
    EXPECT_EQ(torrix::ReusesVelocities(cell.weights, c.k, c.m, c.method), c.reused);
    ASSERT_FALSE(cell.Run(c.method, c.k, c.m, v, q).Failed());
    if (c.reused) {
      EXPECT_EQ(v, oldVelocity) << c.method << " " << c.k;
      for (std::size_t d = 1; d <= 8; ++d)
        EXPECT_EQ(q[d], oldFluxes[d]);
      EXPECT_EQ(q[0], 0.2); // the dominant direction's
    } else {
      EXPECT_NE(q[4], 0.2) << c.method << " " << c.k;
    }
  }
  cell.weights.stableCount = 7;
  EXPECT_FALSE(torrix::ReusesVelocities(cell.weights, 3, 5, 1));

  // The previous velocity is the first guess: one pass from it gives a velocity that depends
  // on it, and a velocity of 0 or below starts from 0.1 m/s.
  cell.s.maxIterVelocity = 1;
  Levels fromSlow = {0, 0, 0, 0.05, 0.05, 0.05, 0, 0, 0}, fromFast = {0, 0, 0, 1, 1, 1, 0, 0, 0};
  Levels fromZero{}, fromTenth = {0, 0, 0, 0.1, 0.1, 0.1, 0, 0, 0};
  Levels q{};
  for (Levels* v : {&fromSlow, &fromFast, &fromZero, &fromTenth})
    ASSERT_FALSE(cell.Run(1, 0, 0, *v, q).Failed());
  EXPECT_GT(fromSlow[4], fromFast[4]); // a slower guess makes the flow deeper and faster
  EXPECT_EQ(fromZero, fromTenth);
}

// A velocity iteration that ends at its pass limit with its change above the bound is
// reported; the cell keeps the last pass's velocity either way, the report changes nothing.
TEST(SurfaceHydraulics, AnIterationEndingAtItsLimitIsReported) {
  const struct {
    int method, passes;
    double bound; // [m/s]
    bool atLimit;
  } cases[] = {
      {1, 200, 1e-9, false}, // converges long before
      {1, 1, 1e-9, true},    {1, 3, 1e-9, true},
      {1, 1, 10.0, false},                        // one pass within a wide bound
      {4, 2, 1e-9, true},    {5, 1, 1e-9, false}, // no iteration under method 5
  };
  for (const auto& c : cases) {
    ThreeWay cell;
    cell.s.maxIterVelocity = c.passes;
    cell.s.maxErrVelocity = c.bound;
    Levels velocity{}, fluxes{}, told{}, toldFluxes{};
    ASSERT_FALSE(cell.Run(c.method, 0, 0, velocity, fluxes).Failed());
    bool atLimit = false;
    ASSERT_FALSE(torrix::ComputeVelocitiesAndFluxes(cell.w, c.method, torrix::kInteriorCell,
                                                    cell.weights, 0.9, 0, 0, &cell.grass, cell.s,
                                                    told, toldFluxes, &atLimit)
                     .Failed());
    EXPECT_EQ(atLimit, c.atLimit) << c.method << " " << c.passes << " " << c.bound;
    EXPECT_EQ(told, velocity);
    EXPECT_EQ(toldFluxes, fluxes);
  }
}

TEST(SurfaceHydraulics, WaterThatCannotMoveStays) {
  ThreeWay cell;
  Levels velocity{}, fluxes{};
  // No pass of the velocity iteration: no depth, no outflow, under every roughness method.
  cell.s.maxIterVelocity = 0;
  for (int method : {1, 2, 3, 4}) {
    velocity = {0, 0, 0, 0.3, 0.3, 0.3, 0, 0, 0};
    fluxes.fill(1.0);
    ASSERT_FALSE(cell.Run(method, 0, 0, velocity, fluxes).Failed());
    EXPECT_EQ(fluxes, (Levels{})) << method;
    EXPECT_EQ(velocity, (Levels{})) << method;
  }
  // No water on the cell, or no share: velocity and outflow 0.
  cell.s = TightSettings();
  cell.w.totalInput = 0.0;
  velocity.fill(0.3);
  ASSERT_FALSE(cell.Run(1, 0, 0, velocity, fluxes).Failed());
  EXPECT_EQ(fluxes, (Levels{}));
  EXPECT_EQ(velocity[4], 0.0);
  EXPECT_EQ(velocity[0], 0.3); // the level that is not the cell's velocity stays
  cell.w.totalInput = 0.02;
  cell.weights.share.fill(0.0);
  cell.weights.dominant = 0;
  ASSERT_FALSE(cell.Run(1, 0, 0, velocity, fluxes).Failed());
  EXPECT_EQ(fluxes, (Levels{})); // a river cell's

  // Water surface: the east neighbour's water stands above the cell's terrain, so the slope
  // is the central difference from the west, which lies lower still: S < 0, nothing moves east
  // while south-east flows.
  ThreeWay wet;
  wet.w.dem = {10.0, 10.1, 10.0, 9.99, 9.9, 10.0, 10.0, 10.0, 10.2};
  wet.w.depth = {0.05, 0.0, 0.0, 0.03, 0.0, 0.0, 0.0, 0.0, 0.0};
  wet.w.totalInput = 0.05;
  wet.weights.share = {0, 0, 0, 0.6, 0.4, 0, 0, 0, 0};
  velocity.fill(0.0);
  ASSERT_FALSE(wet.Run(3, 0, 0, velocity, fluxes).Failed());
  EXPECT_EQ(velocity[3], 0.0);
  EXPECT_EQ(fluxes[3], 0.0);
  EXPECT_GT(fluxes[4], 0.0);
}

TEST(SurfaceHydraulics, CriticalShearStressMattersOnlyWithAConcentrationFactor) {
  for (double factor : {1.0, 0.5, 2.0}) {
    ThreeWay cell;
    cell.w.totalInput = 0.05;
    cell.s.concentrationFactor = factor;
    Levels v0{}, q0{}, v1{}, q1{};
    ASSERT_FALSE(cell.Run(1, 0, 0, v0, q0, 0.0).Failed());
    ASSERT_FALSE(cell.Run(1, 0, 0, v1, q1, 1e9).Failed());
    if (factor > 1.0) {
      EXPECT_GT(v0[4], v1[4]); // concentrated flow is deeper and faster
    } else {
      EXPECT_EQ(v0, v1) << factor;
    }
  }
}

TEST(SurfaceHydraulics, FaultsNameTheQuantityAndTheDirection) {
  struct Case {
    const char* name;
    std::function<void(ThreeWay&, SurfaceRoughness&)> change;
    int method;
    SurfaceQuantity quantity; // kNone: no fault
    int direction;
  };
  const Case cases[] = {
      {"no land use", [](ThreeWay&, SurfaceRoughness&) {}, 1, SurfaceQuantity::kLandUse, 3},
      {"no land use, no water", [](ThreeWay& t, SurfaceRoughness&) { t.w.totalInput = 0.0; }, 1,
       SurfaceQuantity::kNone, 0},
      {"no land use, method 5", [](ThreeWay&, SurfaceRoughness&) {}, 5, SurfaceQuantity::kNone, 0},
      {"residue cover 0",
       [](ThreeWay& t, SurfaceRoughness& r) {
         t.grass.cultivation = 1;
         t.grass.residueCover = 0.0;
         t.grass.coefficientsLow = {0.5, 0.3, 0.25};
         t.grass.coefficientsHigh = {0.5, 0.3, 0.25};
         r = t.grass;
       },
       1, SurfaceQuantity::kResidueCover, 3},
      {"residue cover 0, exponent 0",
       [](ThreeWay& t, SurfaceRoughness& r) {
         t.grass.cultivation = 1;
         t.grass.residueCover = 0.0;
         t.grass.coefficientsLow = {0.5, 0.0, 0.25};
         t.grass.coefficientsHigh = {0.5, 0.0, 0.25};
         r = t.grass;
       },
       1, SurfaceQuantity::kNone, 0},
      {"crop distance 0",
       [](ThreeWay& t, SurfaceRoughness& r) {
         t.grass.cultivation = 2;
         t.grass.stemDiameter = 0.01;
         t.grass.cropDistanceX = 0.0;
         t.grass.cropDistanceY = 0.2;
         r = t.grass;
       },
       1, SurfaceQuantity::kCropDistance, 3},
      {"K 0 under a concentration factor",
       [](ThreeWay& t, SurfaceRoughness& r) {
         t.grass.cultivation = 1;
         t.grass.strickler = 0.0;
         t.grass.residueCover = 0.3;
         t.grass.coefficientsLow = {0.5, 0.3, 0.25};
         t.grass.coefficientsHigh = {0.5, 0.3, 0.25};
         t.s.concentrationFactor = 2.0;
         r = t.grass;
       },
       1, SurfaceQuantity::kStricklerValue, 3},
      {"shortest sub time step 0",
       [](ThreeWay& t, SurfaceRoughness& r) {
         t.s.minSubStep = 0.0;
         r = t.grass;
       },
       5, SurfaceQuantity::kSubStepBound, 0},
  };
  for (const Case& c : cases) {
    ThreeWay cell;
    SurfaceRoughness r; // none unless the case gives one
    c.change(cell, r);
    const bool withLandUse = r.cultivation != 0 || r.strickler != 0.0;
    Levels velocity{}, fluxes{};
    const auto fault = torrix::ComputeVelocitiesAndFluxes(
        cell.w, c.method, torrix::kInteriorCell, cell.weights, 0.9, 0, 0,
        withLandUse ? &r : nullptr, cell.s, velocity, fluxes);
    if (c.quantity == SurfaceQuantity::kNone) {
      EXPECT_FALSE(fault.Failed()) << c.name << ": " << torrix::SurfaceQuantityName(fault.quantity);
      continue;
    }
    EXPECT_EQ(fault.code, 99) << c.name;
    EXPECT_EQ(fault.quantity, c.quantity)
        << c.name << ": " << torrix::SurfaceQuantityName(fault.quantity);
    EXPECT_EQ(fault.direction, c.direction) << c.name;
    for (double v : velocity)
      EXPECT_TRUE(std::isfinite(v)) << c.name;
  }
  // The roughness alone: a fault leaves the result as it was.
  SurfaceRoughness r;
  r.cultivation = 1;
  r.coefficientsLow = {0.5, 0.3, 0.25};
  double kst = -7.0;
  const auto fault = torrix::StricklerCoefficient(0.1, 0.01, 0.2, r, TightSettings(), &kst);
  EXPECT_EQ(fault.quantity, SurfaceQuantity::kResidueCover);
  EXPECT_EQ(kst, -7.0);
  EXPECT_STREQ(torrix::SurfaceQuantityName(SurfaceQuantity::kResidueCover),
               "residue cover of the land use");
}

TEST(SurfaceHydraulics, StableTimeStepOfACell) {
  struct Case {
    Levels share, velocity;
    double expected;
  };
  const Case cases[] = {
      {{0, 0.5, 0.5, 0, 0, 0, 0, 0, 0}, {0, 2.0, 0.5, 0, 0, 0, 0, 0, 0}, 25.0},
      // The diagonal counts the cell size, not the diagonal's length.
      {{0, 0, 1.0, 0, 0, 0, 0, 0, 0}, {0, 0, 4.0, 0, 0, 0, 0, 0, 0}, 12.5},
      // A share of 0.0001 or less, or a velocity of 1e-5 or less, is no flow.
      {{0, 0.0001, 0.9999, 0, 0, 0, 0, 0, 0}, {0, 50.0, 1e-5, 0, 0, 0, 0, 0, 0}, 1e36},
      {{}, {0, 3, 3, 3, 3, 3, 3, 3, 3}, 1e36},
  };
  for (const Case& c : cases) {
    FlowWeights w;
    w.share = c.share;
    EXPECT_DOUBLE_EQ(torrix::CellStableTimeStep(w, c.velocity, 50.0), c.expected);
  }
}

TEST(SurfaceHydraulics, SubStepBoundsDivideTheStep) {
  struct Case {
    double t, minSub, maxSub;
    double newMin, newMax;
    bool minChanged, maxChanged;
  };
  const Case cases[] = {
      {3600.0, 1.0, 600.0, 1.0, 600.0, false, false},
      {3600.0, 1.0, 1000.0, 1.0, 1200.0, false, true},     // 3 steps of 1200 s
      {3600.0, 7000.0, 600.0, 3600.0, 600.0, true, false}, // longer than the step
      {3600.0, 7.0, 5000.0, 3600.0 / 514.0, 3600.0, true, true},
      {900.0, 0.0, -1.0, 900.0, 900.0, true, true}, // bounds that are not positive
  };
  for (const Case& c : cases) {
    const torrix::SubStepBounds b = torrix::AdjustSubStepBounds(c.t, c.minSub, c.maxSub);
    EXPECT_DOUBLE_EQ(b.minSubStep, c.newMin) << c.minSub;
    EXPECT_DOUBLE_EQ(b.maxSubStep, c.newMax) << c.maxSub;
    EXPECT_EQ(b.minChanged, c.minChanged) << c.minSub;
    EXPECT_EQ(b.maxChanged, c.maxChanged) << c.maxSub;
    EXPECT_EQ(b.oldMinSubStep, c.minSub);
    EXPECT_EQ(b.oldMaxSubStep, c.maxSub);
  }
}

TEST(SurfaceHydraulics, SubStepFollowsTheFastestFlow) {
  struct Case {
    double t, stable, minSub, maxSub;
    double dt;
    long n, steps;
    long firstM; // M after k = 0
  };
  const Case cases[] = {
      // 2 m/s on 50 m cells: 25 s stable, 145 steps of 3600 / 145 s.
      {3600.0, 25.0, 1.0, 600.0, 3600.0 / 145.0, 146, 145, 24},
      // No flow anywhere: T, cut to the longest sub time step.
      {3600.0, 1e36, 1.0, 600.0, 600.0, 7, 6, 1},
      // Faster than the shortest allowed step: the shortest.
      {3600.0, 0.5, 2.0, 600.0, 2.0, 1801, 1800, 300},
      {600.0, 600.0, 1.0, 600.0, 300.0, 3, 2, 3},
      // A step shorter than half the shortest sub time step routes nothing.
      {0.4, 25.0, 1.0, 600.0, 1.0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    const torrix::SubStepChoice s = torrix::ChooseSubStep(c.t, c.stable, c.minSub, c.maxSub);
    EXPECT_NEAR(s.dt, c.dt, 1e-12 * c.dt) << c.stable;
    EXPECT_EQ(s.N, c.n) << c.stable;
    EXPECT_EQ(s.steps, c.steps) << c.stable;
    EXPECT_EQ(torrix::RoutesSubSteps(c.t, c.minSub), c.steps > 0);
    if (c.steps > 0) {
      EXPECT_EQ(torrix::NextRecomputeIndex(0, s.N, c.t, c.maxSub), c.firstM) << c.stable;
    }
  }
  // Then M moves on from k = M by the same N / (T / maxSubStep).
  EXPECT_EQ(torrix::NextRecomputeIndex(24, 146, 3600.0, 600.0), 48);
}

} // namespace
