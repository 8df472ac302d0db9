// The sub-intervals a step splits into between sunrise and sunset, and the sun position and
// clear-sky beam of one.
#include "meteo/exposition.h"

#include <cmath>

namespace torrix {

std::vector<SubInterval> SplitStep(double sunrise, double sunset, double stepEnd, double stepHours,
                                   int splittings) {
  std::vector<SubInterval> intervals;
  if (splittings < 1) return intervals;
  const double length = stepHours / splittings;
  const double rise = std::fmod(sunrise + 24.0, 24.0);
  const double set = std::fmod(sunset + 24.0, 24.0);
  const double first = stepEnd - stepHours + length / 2.0;
  intervals.reserve(static_cast<std::size_t>(splittings));
  for (int i = 0; i < splittings; ++i) {
    SubInterval s;
    // From the first midpoint, not by adding lengths up: the last sub-interval ends on the
    // step's end, whatever the rounding of the additions.
    s.midpoint = first + i * length;
    const double start = s.midpoint - length / 2.0, end = s.midpoint + length / 2.0;
    const DarkHours dark = DarkHoursOfWindow(rise, set, start, end, length);
    double nf = (dark.beforeSunrise + dark.afterSunset) / length;
    if (nf > 1.0) nf -= 1.0;
    s.nightFraction = nf;
    s.night = nf > 0.95 || 1.0 - nf < 0.05;
    s.sunHour = s.midpoint + dark.beforeSunrise - length * nf / 2.0;
    intervals.push_back(s);
  }
  return intervals;
}

SunBeam BeamOfSubInterval(const SubInterval& interval, double hours, double azimuth,
                          double elevation, double halfPi) {
  SunBeam sun;
  if (interval.night) return sun;
  sun.azimuth = azimuth;
  sun.cosAzimuth = std::cos(azimuth);
  sun.sinAzimuth = std::sin(azimuth);
  sun.elevation = elevation;
  sun.zenith = halfPi - elevation;
  sun.cosZenith = std::cos(sun.zenith);
  sun.sinZenith = std::sin(sun.zenith);
  // At or below the lowest elevation the sub-interval adds nothing; 1 / cos z, which grows
  // without bound there, is never formed.
  if (elevation > kLowestSunElevation)
    sun.clearSky = kSolarConstant * hours * (1.0 - interval.nightFraction) *
                   std::pow(kClearSkyTransmissivity, 0.9 / sun.cosZenith);
  return sun;
}

} // namespace torrix
