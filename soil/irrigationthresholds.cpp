// The water contents between which a cell's irrigation works, its root zone's water at the start
// and the ratio of real to potential transpiration.
#include "soil/irrigationthresholds.h"

#include "tables/irrigationtable.h"
#include "tables/soiltable.h"

#include <algorithm>

namespace torrix {

// Derives one cell's irrigation values from its soil curves and layer arrays, keeping no state.
// Both thresholds come from the same layer's curve, chosen here by clamping the layer count to
// 1..2, so 5 layers give 2 and a count of 0 gives 1. The other functions supply the starting water
// and the transpiration ratio, with fallbacks where a divisor is not above 0.
int IrrigationThresholdLayer(const soil_table_entry& soil) {
  return std::min(2, std::max(1, soil.nLayers));
}

IrrigationThresholds IrrigationThresholdsOf(const soil_table_entry& soil,
                                            const irrigation_table_entry& rule, double hReduDry) {
  const int layer = IrrigationThresholdLayer(soil);
  IrrigationThresholds t;
  t.low = soil.ThetaFromSuction(layer, rule.psi_dry);
  t.high = soil.ThetaFromSuction(
      layer, rule.method == kIrrigationByTranspirationRatio ? hReduDry : rule.psi_wet);
  return t;
}

RootZoneWater StartRootZoneWater(const soil_table_entry& soil, const SoilLayers& column,
                                 const double* theta, double rootDepth, double nodata) {
  RootZoneWater w;
  w.meanContent = rootDepth > 0.0 ? DepthIntegral(column, theta, DepthIntegralMode::kAmount, 0.0,
                                                  rootDepth, nodata) /
                                        rootDepth
                                  : theta[1];
  // Layer 1's curve is used even when the mean spans deeper layers.
  w.suction = soil.SuctionFromTheta(1, w.meanContent);
  return w;
}

double TranspirationRatio(double sbHigh, double sb1, const double* real, const double* potential,
                          int m) {
  // Tested before the sums, so real 1 over potential 4 gives 0.25 only while sb1 is below sbHigh.
  if (sbHigh <= sb1) return 1.0;
  double realSum = 0.0, potentialSum = 0.0;
  for (int j = 1; j <= m; ++j) {
    realSum += real[j];
    potentialSum += potential[j];
  }
  return potentialSum > 0.0 ? realSum / potentialSum : 1.0;
}

} // namespace torrix
