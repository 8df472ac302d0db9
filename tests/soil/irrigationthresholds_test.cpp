// What the soil model keeps for the irrigation of a cell: the thresholds of a rule on the
// retention curve of layer 2 of the soil, the root zone's water at the start and the ratio of
// real to potential transpiration. Water contents are those of
// tests/data/soil/irrigationthresholds.py (its output irrigationthresholds.txt).
#include "soil/irrigationthresholds.h"
#include "tables/irrigationtable.h"
#include "tables/soiltable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace irrigationthresholds_test {

struct VanGenuchten {
  double thetaSat, thetaRes, alpha, n;
};
constexpr VanGenuchten kSiltLoam{0.45, 0.067, 2.0, 1.41};
constexpr VanGenuchten kSandyLoam{0.41, 0.065, 7.5, 1.89};
constexpr VanGenuchten kClayLoam{0.41, 0.095, 1.9, 1.31};

// A column of layers of 0.1 m: layer 1 of top, the others of below.
soil_table_entry Column(const VanGenuchten& top, const VanGenuchten& below, int n) {
  soil_table_entry soil(1);
  soil.AllocateLayers(n);
  for (int k = 0; k <= n; ++k) {
    const std::size_t i = static_cast<std::size_t>(k);
    const VanGenuchten& p = k <= 1 ? top : below;
    soil.thickness[i] = k == 0 ? 0.0 : 0.1;
    soil.theta_sat[i] = p.thetaSat;
    soil.theta_res[i] = p.thetaRes;
    soil.alpha[i] = p.alpha;
    soil.Par_n[i] = p.n;
    soil.Par_m[i] = 1.0 - 1.0 / p.n;
    soil.Par_tau[i] = 0.5;
    soil.BuildHydraulicTables(k);
  }
  return soil;
}

irrigation_table_entry Rule(int method, double psiDry, double psiWet) {
  irrigation_table_entry rule(1);
  rule.method = method;
  rule.origin = 1;
  rule.psi_dry = psiDry;
  rule.psi_wet = psiWet;
  return rule;
}

// The thresholds follow layer 2 whatever layer 1 is, at the rule's suctions (between the soil
// table's points, beyond its last one, at 0), method 4 at the land use's dry-stress suction.
TEST(IrrigationThresholds, WaterContentsOfLayerTwoAtTheRulesSuctions) {
  struct Case {
    const char* what;
    VanGenuchten top, below;
    int layers;
    irrigation_table_entry rule;
    double hReduDry;  // [m]
    double low, high; // [-], from irrigationthresholds.txt
  } cases[] = {
      {"suction window on silt loam", kClayLoam, kSiltLoam, 3, Rule(3, 3.45, 0.6), 2.0,
       0.23731036771073288, 0.36787958394784859},
      {"between table points on sandy loam", kSiltLoam, kSandyLoam, 3, Rule(3, 10.0, 1.0), 2.0,
       0.07379769171892793, 0.12369745888686402},
      {"schedule beyond 150 m and at 0 on clay loam", kSandyLoam, kClayLoam, 4, Rule(1, 200.0, 0.0),
       2.0, 0.095, 0.41},
      {"ratio rule: the land use's dry stress, not psi_wet", kClayLoam, kSiltLoam, 3,
       Rule(4, 0.0, 0.6), 2.0, 0.45, 0.27831451098112392},
      {"ratio rule at 3.45 m on sandy loam", kSiltLoam, kSandyLoam, 2, Rule(4, 1.0, 0.6), 3.45,
       0.12369745888686402, 0.084051060469889347},
      {"a soil of one layer: its own curve", kSiltLoam, kSiltLoam, 1, Rule(3, 2.0, 1.0), 0.0,
       0.27831451098112392, 0.3311254733478417},
  };
  for (const Case& c : cases) {
    const soil_table_entry soil = Column(c.top, c.below, c.layers);
    const torrix::IrrigationThresholds t = torrix::IrrigationThresholdsOf(soil, c.rule, c.hReduDry);
    EXPECT_NEAR(t.low, c.low, 1e-12) << c.what;
    EXPECT_NEAR(t.high, c.high, 1e-12) << c.what;
  }
}

// The root zone's mean water content over the root depth, partial layers by their share; the
// top layer's content without roots; its suction read back on layer 1's curve.
TEST(IrrigationThresholds, RootZoneWaterAtTheStart) {
  const soil_table_entry soil = Column(kSiltLoam, kClayLoam, 3);
  const torrix::SoilLayers column{3, soil.thickness.data(), soil.theta_sat.data(),
                                  soil.theta_res.data()};
  const double thetaAt06 = 0.36787958394784859; // silt loam at 0.6 m (a table point)
  const double even[4] = {0.45, thetaAt06, thetaAt06, thetaAt06};
  const double layered[4] = {0.45, 0.40, 0.30, 0.20};
  struct Case {
    const char* what;
    const double* theta;
    double rootDepth; // [m]
    double content;   // [-]
    double suction;   // [m]; negative: not checked
  } cases[] = {
      {"even column", even, 0.25, thetaAt06, 0.6},
      {"one and a half layers", layered, 0.15, (0.1 * 0.40 + 0.05 * 0.30) / 0.15, -1.0},
      // A range to the column's bottom ends 1e-8 m above it.
      {"the whole column", layered, 0.3, (0.1 * 0.40 + 0.1 * 0.30 + (0.1 - 1e-8) * 0.20) / 0.3,
       -1.0},
      {"no roots: layer 1", layered, 0.0, 0.40, -1.0},
  };
  for (const Case& c : cases) {
    const torrix::RootZoneWater w =
        torrix::StartRootZoneWater(soil, column, c.theta, c.rootDepth, -9999.0);
    EXPECT_NEAR(w.meanContent, c.content, 1e-12) << c.what;
    EXPECT_NEAR(w.suction, soil.SuctionFromTheta(1, c.content), 1e-9) << c.what;
    if (c.suction >= 0.0) {
      EXPECT_NEAR(w.suction, c.suction, 1e-9) << c.what;
    }
  }
}

TEST(IrrigationThresholds, RatioOfRealToPotentialTranspiration) {
  struct Case {
    const char* what;
    double sbHigh, sb1;
    std::vector<double> real, potential; // [mm], element 0 unused
    double expected;
  } cases[] = {
      {"dry soil, one layer", 0.35, 0.30, {9.0, 1.5}, {9.0, 3.0}, 0.5},
      {"dry soil, two layers summed", 0.35, 0.30, {0.0, 1.0, 0.5}, {0.0, 2.0, 4.0}, 0.25},
      {"wet soil: 1 whatever the transpiration", 0.30, 0.30, {0.0, 0.1}, {0.0, 3.0}, 1.0},
      {"no potential transpiration", 0.35, 0.30, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 1.0},
      {"no threshold (nodata): wet", -9999.0, 0.30, {0.0, 0.1}, {0.0, 3.0}, 1.0},
  };
  for (const Case& c : cases) {
    const int m = static_cast<int>(c.real.size()) - 1;
    EXPECT_DOUBLE_EQ(
        torrix::TranspirationRatio(c.sbHigh, c.sb1, c.real.data(), c.potential.data(), m),
        c.expected)
        << c.what;
  }
}

} // namespace irrigationthresholds_test
