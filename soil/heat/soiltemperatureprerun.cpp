// The soil temperatures of a temperature-only pre-run; see soil/heat/soiltemperatureprerun.h.
#include "soil/heat/soiltemperatureprerun.h"

#include "core/constants.h"
#include "core/interpolate.h"

#include <algorithm>
#include <cmath>

namespace torrix {

namespace {

// Slack of the summed thickness against the reference depth: ten layers of 0.1 m sum to
// 0.9999999999999999 m in binary and still reach 1 m.
constexpr double kDepthSlack = 1e-9; // [m]
constexpr double kDaysPerYear = 365.0;
constexpr double kMinutesPerYear = kDaysPerYear * kMinutesPerDay; // 525600

} // namespace

// The cast drops the fraction of the shift before the comparison: hour 23 with a shift of 1.0 h or
// 1.5 h gives 24 and ends the day, while a shift of 0.5 h counts as 0.
bool EndsDay(long hour, double minToIntEndHours) {
  return hour + static_cast<long>(minToIntEndHours) == static_cast<long>(kHoursPerDay);
}

void AddDayMean(double dayMean, double& freezingDegreeDays, double& thawingDegreeDays) {
  if (dayMean >= 0.0)
    thawingDegreeDays += dayMean;
  else
    freezingDegreeDays -= dayMean;
}

// The count becomes a double before the product, so a long run does not overflow an integer. 8760
// steps of 60 min make 525600 min, which is 365 days.
double PreRunPeriod(long steps, double stepMinutes) {
  return static_cast<double>(steps) * stepMinutes / kMinutesPerYear * kDaysPerYear;
}

ReferenceLayers FindReferenceLayers(const double* thickness, int n) {
  ReferenceLayers r;
  r.kd = n;
  double depth = 0.0;
  for (int k = 1; k <= n; ++k) {
    depth += thickness[k];
    if (depth >= kPermafrostReferenceDepth - kDepthSlack) {
      r.kd = k;
      break;
    }
  }
  // Integer division: kd = 10 gives kr = 3, while kd = 1 or 2 gives 0, which the maximum lifts to
  // 1 because element 0 is no layer.
  r.kr = std::max(1, r.kd / 3);
  return r;
}

double LayerConductivity(double thetaSat, double theta, double lambdaSolid, double lambdaFluid) {
  const double f = 1.0 - thetaSat + theta;
  return (thetaSat - theta) * kAirConductivity +
         f * std::pow(lambdaSolid, (1.0 - thetaSat) / f) * std::pow(lambdaFluid, theta / f);
}

double TopOfPermafrost(const PreRunClimate& climate, double lambdaThawed, double lambdaFrozen) {
  return (climate.nFactorThawing * lambdaThawed * climate.thawingDegreeDays -
          climate.nFactorFreezing * lambdaFrozen * climate.freezingDegreeDays) /
         (lambdaFrozen * climate.periodDays);
}

void TemperatureProfile(const PreRunColumn& column, int kd, double meanTemperature, double ttop,
                        double heatFlux, double* T) {
  const int n = column.n;
  auto lambda = [&column](int k, double fluid) {
    return LayerConductivity(column.thetaSat[k], column.theta[k], column.lambdaSolid[k], fluid);
  };
  if (ttop < 0.0) {
    T[kd] = ttop;
    for (int k = kd + 1; k <= n; ++k) {
      // The layer's own temperature is not known yet, so the one above, already set by this
      // downward loop, decides between water and ice.
      const double fluid = T[k - 1] > 0.0 ? column.lambdaWater : column.lambdaIce;
      T[k] = T[k - 1] + column.thickness[k] * heatFlux / lambda(k, fluid);
    }
    const double* h = column.height;
    for (int k = kd - 1; k >= 0; --k)
      T[k] = LinearInterpolate(h[kd], ttop, h[0], meanTemperature, h[k]);
  } else {
    // Nothing is frozen here, so every layer conducts with water. A layer of 0.5 m at 1.5 W/(m K)
    // under 0.06 W/m2 is 0.02 K warmer than the one above.
    T[1] = meanTemperature;
    for (int k = 2; k <= n; ++k)
      T[k] = T[k - 1] + column.thickness[k] * heatFlux / lambda(k, column.lambdaWater);
  }
}

PreRunProfile InitialTemperatureProfile(const PreRunColumn& column, const PreRunClimate& climate,
                                        double* T) {
  PreRunProfile p;
  p.layers = FindReferenceLayers(column.thickness, column.n);
  const int kr = p.layers.kr;
  const double thawed = LayerConductivity(column.thetaSat[kr], column.theta[kr],
                                          column.lambdaSolid[kr], column.lambdaWater);
  const double frozen = LayerConductivity(column.thetaSat[kr], column.theta[kr],
                                          column.lambdaSolid[kr], column.lambdaIce);
  p.ttop = TopOfPermafrost(climate, thawed, frozen);
  p.permafrost = p.ttop < 0.0;
  TemperatureProfile(column, p.layers.kd, climate.meanTemperature, p.ttop, climate.heatFlux, T);
  return p;
}

} // namespace torrix
