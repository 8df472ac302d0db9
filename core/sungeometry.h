// Sun geometry that needs no module: formulas behind teilmodellklasse's sun operations that
// the radiation kernels share (meteo/exposition.h).
#pragma once

#include <cmath>

namespace torrix {

// A surface's slope angle s and aspect a (clockwise from north, the way it faces) as the
// cosine of incidence takes them: cos s, sin s cos a, sin s sin a. They stay the same from step
// to step, so a module that computes many steps forms them once.
struct SlopeTerms {
  double cosSlope = 1.0;
  double sinSlopeCosAspect = 0.0;
  double sinSlopeSinAspect = 0.0;
};
inline SlopeTerms SlopeTermsOf(double aspect, double slope) {
  const double s = std::sin(slope);
  return {std::cos(slope), s * std::cos(aspect), s * std::sin(aspect)};
}

// Cosine of incidence of the sun (zenith angle z, azimuth A) on the surface:
// cos z cos s + sin z sin s cos(A - a), the cosine of the difference expanded. A flat surface
// (cos s = 1, sin s = 0) gives exactly cos z.
inline double CosIncidenceOf(double cosZenith, double sinZenith, double cosAzimuth,
                             double sinAzimuth, const SlopeTerms& t) {
  return cosZenith * t.cosSlope +
         sinZenith * (cosAzimuth * t.sinSlopeCosAspect + sinAzimuth * t.sinSlopeSinAspect);
}

// Cosine of the angle between the directions (azimuth a, zenith angle b) and (azimuth c,
// zenith angle d) [rad]: for a slope normal (aspect, slope angle) and the sun (azimuth, zenith
// angle) the cosine of incidence.
inline double CosAngleBetween(double a, double b, double c, double d) {
  return CosIncidenceOf(std::cos(d), std::sin(d), std::cos(c), std::sin(c), SlopeTermsOf(a, b));
}

// The dark parts of a window of clock hours [start, end] (end = start + length, or a day for
// steps longer than a day) for sunrise and sunset in 0..24 h.
struct DarkHours {
  double beforeSunrise = 0.0; // from the window's start to sunrise [h]
  double afterSunset = 0.0;   // from sunset to the window's end, or the whole length [h]
};

// Sunset after sunrise is an ordinary day; sunset at or before sunrise (after normalising to
// 0..24) is a day that runs over midnight of the clock. A window wholly in the dark counts
// its full length after sunset.
inline DarkHours DarkHoursOfWindow(double sunrise, double sunset, double start, double end,
                                   double length) {
  DarkHours dark;
  dark.beforeSunrise = start <= sunrise && sunrise < end ? sunrise - start : 0.0;
  if (sunset > sunrise) {
    if (sunrise < end && end < sunset)
      dark.afterSunset = 0.0; // the window ends in daylight
    else if (start < sunset && sunset < end)
      dark.afterSunset = end - sunset; // sunset inside the window
    else
      dark.afterSunset = length; // dark from start to end
  } else {
    if (sunset > end)
      dark.afterSunset = 0.0;
    else if (sunset > start)
      dark.afterSunset = end - sunset;
    else if (sunrise > end)
      dark.afterSunset = length;
    else
      dark.afterSunset = 0.0;
  }
  return dark;
}

} // namespace torrix
