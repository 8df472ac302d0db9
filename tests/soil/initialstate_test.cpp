// The start state of one soil column: layering, water contents in equilibrium with the first
// groundwater table, and where the scan of the profile puts the table. Water contents are
// checked against the van Genuchten curve evaluated by tests/data/soil/initialstate.py.
#include "soil/initialstate.h"
#include "tables/soiltable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A silt loam (Carsel and Parrish 1988) of n layers of the thicknesses given.
soil_table_entry SiltLoam(const std::vector<double>& thickness) {
  soil_table_entry soil(1);
  const int n = static_cast<int>(thickness.size());
  soil.AllocateLayers(n);
  for (int k = 0; k <= n; ++k) {
    const std::size_t i = static_cast<std::size_t>(k);
    soil.thickness[i] = k == 0 ? 0.0 : thickness[i - 1];
    soil.theta_sat[i] = 0.45;
    soil.theta_res[i] = 0.067;
    soil.alpha[i] = 2.0;
    soil.Par_n[i] = 1.41;
    soil.Par_m[i] = 1.0 - 1.0 / 1.41;
    soil.Par_tau[i] = 0.5;
    soil.BuildHydraulicTables(k);
  }
  return soil;
}

// Values of tests/data/soil/initialstate.txt: theta at suctions of 0.2, 0.4 and 0.6 m.
constexpr double kTheta02 = 0.42389901285759285;
constexpr double kTheta04 = 0.39356942369273845;
constexpr double kTheta06 = 0.36787958394784859;

TEST(InitialState, UnsaturatedLayersFromTheDivisor) {
  struct Case {
    int n;
    double divisor;
    int expected; // -1: refused
  } cases[] = {
      {10, 2.0, 5}, // floor(9 / 2) + 1
      {8, 3.0, 3},  // floor(7 / 3) + 1
      {8, 1.1, 7},  // the deepest start the profile allows
      {8, 1.0, -1}, // would need a layer below the profile
      {8, 0.5, -1},  {8, 0.0, -1}, {8, -2.0, -1},
      {8, NAN, -1},  {1, 5.0, -1}, // one layer leaves no layer to refer to
      {2, 100.0, 1},               // floor(1 / 100) + 1
  };
  for (const Case& c : cases)
    EXPECT_EQ(torrix::UnsaturatedLayersFromDivisor(c.n, c.divisor), c.expected)
        << c.n << " layers, divisor " << c.divisor;
}

TEST(InitialState, UnsaturatedLayersFromATable) {
  const std::vector<double> d{0.1, 0.1, 0.3, 0.3};
  double z[5];
  torrix::LayerBottoms(500.0, std::vector<double>{0.0, 0.1, 0.1, 0.3, 0.3}.data(), 4, z);
  EXPECT_NEAR(z[4], 499.2, 1e-9);
  struct Case {
    double distance; // [m], negative below the surface
    int expected;
  } cases[] = {{-0.05, 0}, {0.0, 0},   {0.3, 0},   {-0.15, 1},
               {-0.45, 2}, {-0.75, 3}, {-0.81, 4}, {-5.0, 4}};
  for (const Case& c : cases)
    EXPECT_EQ(torrix::UnsaturatedLayersFromTable(z, 4, c.distance), c.expected) << c.distance;
}

// Five layers of 0.2 m, divisor 2: m = 3, the table refers to the middle of layer 4, so the
// layers above stand 0.2, 0.4 and 0.6 m above it; the scan finds the table at the top of
// layer 4.
TEST(InitialState, ColumnInEquilibriumAboveTheTable) {
  const soil_table_entry soil = SiltLoam({0.2, 0.2, 0.2, 0.2, 0.2});
  const int n = 5;
  const int m = torrix::UnsaturatedLayersFromDivisor(n, 2.0);
  ASSERT_EQ(m, 3);
  double z[6], theta[6], h[6];
  torrix::LayerBottoms(100.0, soil.thickness.data(), n, z);
  torrix::InitialWaterContents(soil, soil.thickness.data(), z, n, m, z[n], theta);
  const double expected[6] = {0.45, kTheta06, kTheta04, kTheta02, 0.45, 0.45};
  for (int k = 0; k <= n; ++k)
    EXPECT_NEAR(theta[k], expected[k], 1e-12) << "layer " << k;

  // Heads: every layer in equilibrium has the head of the table's reference, 99.3 m.
  torrix::HydraulicHeads(soil, z, theta, n, h);
  EXPECT_DOUBLE_EQ(h[0], 100.0);
  for (int k = 1; k <= 3; ++k)
    EXPECT_NEAR(h[k], 99.3, 1e-9) << "layer " << k;
  EXPECT_NEAR(h[4], 99.3, 1e-12);
  EXPECT_NEAR(h[5], 99.1, 1e-12);

  const torrix::GroundwaterFound found =
      torrix::ScanGroundwater(z, theta, soil.theta_sat.data(), n);
  EXPECT_EQ(found.level, 4);
  EXPECT_NEAR(found.distance, -0.6, 1e-12);
  EXPECT_NEAR(found.thetaAbove, kTheta02, 1e-12);
}

// A table below the profile (read from a file): no layer is saturated, each stands in
// equilibrium with the table itself, and nothing is read beyond the last layer.
TEST(InitialState, TableBelowTheProfile) {
  const soil_table_entry soil = SiltLoam({0.2, 0.2});
  double z[3], theta[3];
  torrix::LayerBottoms(10.0, soil.thickness.data(), 2, z);
  const double distance = -0.7; // layer 2's middle 0.4 m above it, layer 1's 0.6 m
  const int m = torrix::UnsaturatedLayersFromTable(z, 2, distance);
  ASSERT_EQ(m, 2);
  torrix::InitialWaterContents(soil, soil.thickness.data(), z, 2, m, z[0] + distance, theta);
  EXPECT_NEAR(theta[1], kTheta06, 1e-12);
  EXPECT_NEAR(theta[2], kTheta04, 1e-12);
  const torrix::GroundwaterFound found =
      torrix::ScanGroundwater(z, theta, soil.theta_sat.data(), 2);
  EXPECT_EQ(found.level, 0);
  EXPECT_NEAR(found.distance, -0.4, 1e-12);
}

TEST(InitialState, GroundwaterScan) {
  const double ts[5] = {0.4, 0.4, 0.4, 0.4, 0.4};
  const double z[5] = {0.0, -0.1, -0.2, -0.3, -0.4};
  struct Case {
    const char* what;
    double theta[5];
    int level;
    double distance;
    double thetaAbove;
  } cases[] = {
      {"fully saturated", {0.4, 0.4, 0.4, 0.4, 0.4}, 1, 0.0, 0.4},
      {"saturated from layer 3", {0.4, 0.2, 0.3, 0.4, 0.4}, 3, -0.2, 0.3},
      // The bottom layer dry: the scan stops at the first unsaturated layer above it.
      {"dry bottom", {0.4, 0.4, 0.2, 0.1, 0.1}, 0, -0.4, 0.4},
      // A perched saturated layer above a dry one does not count.
      {"perched", {0.4, 0.4, 0.1, 0.4, 0.4}, 3, -0.2, 0.1},
      {"nothing saturated", {0.4, 0.2, 0.2, 0.2, 0.4}, 0, -0.4, 0.2},
  };
  for (const Case& c : cases) {
    const torrix::GroundwaterFound found = torrix::ScanGroundwater(z, c.theta, ts, 4);
    EXPECT_EQ(found.level, c.level) << c.what;
    EXPECT_NEAR(found.distance, c.distance, 1e-12) << c.what;
    EXPECT_DOUBLE_EQ(found.thetaAbove, c.thetaAbove) << c.what;
  }
}

TEST(InitialState, DrainageLevel) {
  const double z[4] = {10.0, 9.9, 9.5, 9.0};
  struct Case {
    double depth;
    int level;
  } cases[] = {{0.0, 0}, {0.011, 1}, {0.1, 1}, {0.3, 2}, {0.505, 2}, {0.52, 3}, {1.0, 3}, {5.0, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(torrix::DrainageLevel(z, 3, c.depth), c.level) << c.depth;
}

} // namespace
