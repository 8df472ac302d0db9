// Kernels of the radiation and temperature correction by exposition (expokorrklasse): how a
// step splits into sub-intervals of daylight, the clear-sky direct beam of a sub-interval, the
// share of that beam a sloped cell receives, the factor of the step and the temperature
// corrected by it. No grids, files or processes: plain values in, plain values out.
//
// Clear-sky direct radiation on a surface normal to the beam, per sub-interval of L hours of
// which the share 1 - nf is daylight (Wh/m2):
//   I0 = 1367 L (1 - nf) 0.86^(0.9 / cos z)            (solar constant 1367 W/m2, a clear-sky
//                                                       transmissivity of 0.86 per air mass)
// with the air mass taken as 1 / cos z, and I0 = 0 while the sun stands at or below 0.017 rad
// (1 degree), where 1 / cos z no longer describes the path through the atmosphere.
// A cell receives I0 min(k, 5 cos z) with k its cosine of incidence on the slope (Duffie and
// Beckman, Solar Engineering of Thermal Processes, eq. 1.6.3), 0 in shadow or facing away from
// the sun, cos z under an overcast sky (relative sunshine below 0.1), where the diffuse light
// knows no slope. The factor of a step is the cell's sum over the sub-intervals divided by
// the same sum on a horizontal surface: exactly 1 on flat, unshaded ground.
//
// Angles in radians unless named in degrees; hours are clock hours of the local time.
#pragma once

#include "core/sungeometry.h"

#include <cmath>
#include <vector>

namespace torrix {

constexpr double kSolarConstant = 1367.0; // [W/m2]
constexpr double kClearSkyTransmissivity = 0.86;
constexpr double kLowestSunElevation = 0.017; // below it no direct beam is counted [rad]
constexpr double kMostSlopeGain = 5.0;        // a slope gets at most 5 times the flat beam
constexpr double kOvercastSunshine = 0.1;     // relative sunshine below it: overcast
constexpr double kLnLowestFactor = -1.6094;   // ln 0.2, for factors at or below 0.2

// One sub-interval of a step and its daylight.
struct SubInterval {
  double midpoint = 0.0;      // clock hour of its middle [h]
  double nightFraction = 0.0; // dark share [-]
  bool night = false;         // nearly all dark (over 95 %) or nearly all light missing: no sun
  double sunHour = 0.0;       // clock hour of the middle of its daylit part [h]
};

// The splittings (>= 1) sub-intervals of the step that ends at stepEnd and lasts stepHours
// [h], for the day's sunrise and sunset [h]; both are first brought to 0..24.
std::vector<SubInterval> SplitStep(double sunrise, double sunset, double stepEnd, double stepHours,
                                   int splittings);

// The sun as one sub-interval sees it.
struct SunBeam {
  double clearSky = 0.0;  // I0 [Wh/m2]; 0: the sub-interval adds nothing
  double cosZenith = 1.0; // [-]; 1 at night
  double sinZenith = 0.0; // [-]
  double zenith = 0.0;    // [rad]
  double azimuth = 0.0;   // clockwise from north [rad]
  double cosAzimuth = 1.0, sinAzimuth = 0.0;
  double elevation = 0.0; // [rad]
  bool Shines() const { return clearSky > 0.0; }
};

// The beam of a sub-interval of `hours` with the sun at (azimuth, elevation) [rad]; halfPi is
// the modules' pi / 2, so that zenith angles round as in the rest of the sun geometry. A night
// sub-interval gives no beam and cos z = 1.
SunBeam BeamOfSubInterval(const SubInterval& interval, double hours, double azimuth,
                          double elevation, double halfPi);

// Cosine of incidence of the beam on a surface (core/sungeometry.h); exactly cos z on flat
// ground.
inline double CosIncidence(const SunBeam& sun, const SlopeTerms& t) {
  return CosIncidenceOf(sun.cosZenith, sun.sinZenith, sun.cosAzimuth, sun.sinAzimuth, t);
}

// Direct radiation the cell receives in the sub-interval [Wh/m2]; 0 without a beam.
// shaded: the terrain hides the sun; overcast: relative sunshine below 0.1.
inline double DirectOnSlope(const SunBeam& sun, double cosIncidence, bool shaded, bool overcast) {
  if (!sun.Shines() || shaded || cosIncidence <= 0.0) return 0.0;
  const double k = overcast ? sun.cosZenith : cosIncidence;
  return sun.clearSky * std::fmin(k, kMostSlopeGain * sun.cosZenith);
}

// The same beam on a horizontal surface [Wh/m2].
inline double DirectOnFlat(const SunBeam& sun) {
  return sun.Shines() ? sun.clearSky * sun.cosZenith : 0.0;
}

// Factor of the step: the cell's sum over the horizontal sum; 0 when the sun never shone.
inline double ExpositionFactor(double slopeSum, double horizontalSum) {
  return horizontalSum > 0.0 ? slopeSum / horizontalSum : 0.0;
}

// Temperature corrected by the factor f [deg C]: T + c ln(max(f, 0.2)) w, with the weight w of
// the sunshine (relative sunshine, or 0.5 without it) and the scaling c [deg C]; T itself in a
// step without sun.
inline double CorrectedTemperature(double temperature, double factor, double horizontalSum,
                                   double scaling, double weight) {
  if (factor > 0.2) return temperature + scaling * std::log(factor) * weight;
  if (horizontalSum > 0.0) return temperature + scaling * kLnLowestFactor * weight;
  return temperature;
}

} // namespace torrix
