// Kernels of the precipitation correction (precicorrclass): the catch loss of a gauge grows
// with the wind speed and is larger for snow than for rain, so the measured amount P is raised
// by a factor linear in the wind speed W,
//   F = rainSlope W + rainConstant    when the air temperature T lies above the threshold,
//   F = snowSlope W + snowConstant    otherwise (T at the threshold counts as snow),
// a straight-line simplification of the wind dependence of gauge catch reported by Sevruk
// (1982, WMO Operational Hydrology Report 21) and by the WMO solid precipitation
// intercomparison (Goodison, Louie and Yang 1998, WMO/TD-No. 872); the constants and slopes
// are set per basin.
//
// The station form of the correction also refits the three-segment elevation regression of
// the regression methods to the corrected amounts: each refitted segment is sampled at a
// fixed number of elevations, the samples corrected and a straight line fitted by least
// squares. No grids, files or processes here.
#pragma once

#include <functional>

namespace torrix {

// The section [precipitation_correction].
struct CatchCorrectionSettings {
  int doIt = 0;                      // 0: correction off
  double thresholdTemperature = 0.0; // above it rain, at or below it snow [deg C]
  double rainConstant = 1.0;         // [-]
  double rainSlope = 0.0;            // [1 / (m/s)]
  double snowConstant = 1.0;         // [-]
  double snowSlope = 0.0;            // [1 / (m/s)]
};

// The factor for air temperature T [deg C] and wind speed W [m/s].
inline double CatchFactor(const CatchCorrectionSettings& s, double temperature, double wind) {
  return temperature > s.thresholdTemperature ? s.rainSlope * wind + s.rainConstant
                                              : s.snowSlope * wind + s.snowConstant;
}

// The factor where temperature or wind may be missing: a missing temperature counts as rain
// (threshold + 1), a missing wind as calm (0), at the stations and on the grid alike.
inline double CatchFactorOfValues(const CatchCorrectionSettings& s, double temperature,
                                  bool temperatureValid, double wind, bool windValid) {
  return CatchFactor(s, temperatureValid ? temperature : s.thresholdTemperature + 1.0,
                     windValid ? wind : 0.0);
}

// The three-segment elevation regression: segment 1 below h1, 2 from h1 to h2, 3 above h2;
// segment i is a[i] + b[i] z.
struct ElevationRegression {
  double h1 = 0.0, h2 = 0.0; // [m]
  double a[4] = {};          // intercepts [mm], elements 1..3
  double b[4] = {};          // slopes [mm/m], elements 1..3
};

// Elevations sampled per refitted segment, ends included.
constexpr int kRefitSamples = 11;

enum class RefitOutcome {
  Refitted,     // the coefficients hold the corrected regression
  NoUpperBound, // h2 <= 0: nothing to sample over; the regression is left as it was
};

// Corrects the regression r for the catch loss: factorAt(z) gives the factor at elevation z
// [m]. Segment 1 is refitted over [0, h1] when h1 > 0 and b1 != 0, else segment 2 over
// [0, h2]; segment 3 over [h2, max(2 h2, highest)] when b3 != 0 and h2 < highest (the highest
// cell of the model [m]). Then the segments are joined: with h1 > 0 segment 2 becomes the line
// from segment 1's end at h1 to segment 3's start at h2 (when h2 > h1); otherwise h2 moves to
// where segments 2 and 3 meet, when their slopes differ by more than 0.0001. h1 never changes.
RefitOutcome RefitForCatch(ElevationRegression& r, double highest,
                           const std::function<double(double z)>& factorAt);

} // namespace torrix
