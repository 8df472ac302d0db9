// Sun geometry as a value: the sun seen from the basin's position, and the daylight of a step.
// Every module holds one (teilmodellklasse::sunGeometry) and the radiation kernels take it
// (meteo/exposition.h, meteo/suntable.h), so neither needs a module to compute the sun.
//
// Declination by a cosine of the day of the year, the equation of time by straight lines
// between its values on the first of each month, and the hour angle of sunrise from
// tan(latitude) tan(declination) as in FAO-56 (Allen et al. 1998, eqs. 25 and 34). Month
// lengths and days of the year come from the Gregorian calendar of the year passed in.
#pragma once

#include "core/calendar.h"
#include "core/constants.h"

#include <cmath>

namespace torrix {

// The daylight of one step.
struct Daylight {
  double sunriseHour = 0.0;       // local clock time, 0..24 [h]
  double sunsetHour = 0.0;        // local clock time, 0..24 [h]
  double darkBeforeSunrise = 0.0; // from step start to sunrise [h]
  double darkAfterSunset = 0.0;   // from sunset to step end [h]
  double nightFraction = 0.0;     // dark share of the step [-]
  double dayFraction = 0.0;       // daylight share of the step [-]
  int nightStep = 0;              // 1: the step counts as night
};

// The sun seen from the basin. Days 1..31, months 1..12 of the year given.
struct SunGeometry {
  double latitude = 0.0;          // of the basin [deg], north positive
  double longitude = 0.0;         // of the basin [deg], east positive
  double referenceMeridian = 0.0; // of the local time zone [deg]

  // The value of pi all sun geometry uses, and 180 / pi.
  static constexpr double pi = kSunPi;
  static constexpr double degreesPerRadian = kSunDegreesPerRadian;
  // Equation of time on the first of each month [min]; 0 = December, 13 = January.
  static constexpr double equationOfTimeTable[14] = {11.3, -3.2, -13.6, -12.6, -4.2, 2.8,  2.5,
                                                     -3.5, -6.3, -0.3,  10.0,  16.4, 11.3, -3.2};

  double SolarDeclination(long day, int month, long year) const; // [deg]
  double EquationOfTime(long day, int month, long year) const;   // true minus mean solar time [h]
  // Angle between the sun and the horizon [deg], as a magnitude: a sun below the horizon
  // gives its depression as a positive number. hour: local clock time [h].
  double SunElevation(long day, int month, long year, double latitudeDeg, double longitudeDeg,
                      double hour) const;
  // Azimuth from north through east [rad] (0..pi before solar noon, pi..2pi after) and
  // elevation [rad], negative below the horizon, at local clock hour.
  void SunPosition(long day, int month, long year, double* azimuth, double* elevation,
                   double latitudeDeg, double longitudeDeg, double hour) const;
  // Sunrise and sunset in local clock time [h]. Where the sun does not rise or set that day
  // (beyond the polar circles), sunrise 24 and sunset 0.
  void SunriseSunset(long day, int month, long year, double* sunrise, double* sunset,
                     double latitudeDeg, double longitudeDeg) const;
  // Splits the step of stepMinutes that ends at date.hour + minToIntEndHours into its dark and
  // daylight parts at the basin's position. A step of midnight sun is all day, one of polar
  // night all night.
  Daylight DaylightOfStep(const ModelDate& date, double stepMinutes, double minToIntEndHours) const;

private:
  // tan(latitude) tan(declination): above 1 the sun does not set, below -1 it does not rise.
  double PolarArgument(long day, int month, long year, double latitudeDeg) const;
};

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
