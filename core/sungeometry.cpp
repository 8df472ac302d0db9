// The sun geometry of the basin.
//
// Angles go from degrees to radians through the model's pi (torrix::kSunPi), so that every
// module sees the same rounding. Cosines that rounding pushes past 1 (the sun in the zenith, a
// pole) are held to [-1, 1] before acos, so that no geometry turns into NaN.
#include "core/sungeometry.h"

#include <algorithm>
#include <cmath>

namespace torrix {

// The 10 days added to the day of the year put the lowest value, -23.4 degrees, at 21 December,
// ten days before the year's day 0. The cosine then climbs to +23.4 half a turn later, in June.
double SunGeometry::SolarDeclination(long day, int month, long year) const {
  const int dayOfYear = DayOfYear(day, month, year);
  return -23.4 * std::cos((dayOfYear + 10) / kDaysPerRadianOfYear);
}

// Both weights are shares of the month and add up to 1. For 16 January the table gives 16/31 *
// -3.2 + 15/31 * -13.6 = -8.2 minutes, or about -0.14 h. December reads entry 13, so month must
// stay within 1..12.
double SunGeometry::EquationOfTime(long day, int month, long year) const {
  // Straight from the month's first day to the next month's first day.
  const double length = DaysInMonth(month, year);
  return (length - day + 1) / length * equationOfTimeTable[month] / kMinutesPerHour +
         (day - 1) / length * equationOfTimeTable[month + 1] / kMinutesPerHour;
}

double SunGeometry::SunElevation(long day, int month, long year, double latitudeDeg,
                                 double longitudeDeg, double hour) const {
  const double eot = EquationOfTime(day, month, year);
  const double declination = SolarDeclination(day, month, year) * pi / 180.0;
  // Each 15 degrees east of the reference meridian put the sun one hour ahead of the clock: at
  // longitude 10 with meridian 15, clock hour 12 is 11.67 solar. The hour needs no wrapping here,
  // since only its cosine is used.
  const double meanSolarTime = (referenceMeridian - longitudeDeg) / (-15.0) + hour;
  const double cosHourAngle = std::cos(((12.0 - (meanSolarTime + eot)) * 15.0 / 180.0) * pi);
  const double phi = latitudeDeg * pi / 180.0;
  const double q = std::clamp(std::sin(phi) * std::sin(declination) +
                                  std::cos(phi) * std::cos(declination) * cosHourAngle,
                              -1.0, 1.0);
  const double zenith = std::acos(q) * 180.0 / pi;
  // A negative q means a zenith angle above 90 degrees; zenith 100 gives 10, the depression as a
  // magnitude.
  return q >= 0.0 ? 90.0 - zenith : zenith - 90.0;
}

void SunGeometry::SunPosition(long day, int month, long year, double* azimuth, double* elevation,
                              double latitudeDeg, double longitudeDeg, double hour) const {
  const double lat = std::fmod(latitudeDeg, 360.0);
  const double lon = std::fmod(longitudeDeg, 360.0);
  const double eot = EquationOfTime(day, month, year);
  const double declination = SolarDeclination(day, month, year) * pi / 180.0;
  // Wrapped into 0..24, unlike in SunElevation, because the test for the afternoon below compares
  // the hour itself. Adding 24 first keeps fmod from returning a negative hour just after
  // midnight: -0.5 becomes 23.5.
  const double trueSolarTime =
      std::fmod((referenceMeridian - lon) / (-15.0) + hour + eot + 24.0, 24.0);
  const double cosHourAngle = std::cos(((12.0 - trueSolarTime) / 12.0) * pi);
  const double phi = lat * pi / 180.0;
  const double q = std::clamp(std::sin(phi) * std::sin(declination) +
                                  std::cos(phi) * std::cos(declination) * cosHourAngle,
                              -1.0, 1.0);
  // Sine of the zenith angle, the divisor of the azimuth's cosine. The clamp on q keeps the root's
  // argument from going negative.
  const double s = std::sqrt(1.0 - q * q);
  // With the sun in the zenith or nadir the azimuth is undefined; it is taken as south.
  const double a = s > 0.0 ? (std::sin(declination) * std::cos(phi) -
                              std::sin(phi) * std::cos(declination) * cosHourAngle) /
                                 s
                           : 1.0;
  *elevation = pi * 0.5 - std::acos(q);
  *azimuth = a > -1.0 && a < 1.0 ? std::acos(a) : kGeometryPi;
  // acos only covers 0..pi, the eastern half of the sky, so afternoon angles are mirrored to the
  // west.
  if (trueSolarTime > 12.0) *azimuth = 2.0 * kGeometryPi - *azimuth;
}

// At latitude 50 and declination 23.4 this is 1.19 * 0.43 = 0.52; at latitude 70 it is 1.19, a day
// without sunset.
double SunGeometry::PolarArgument(long day, int month, long year, double latitudeDeg) const {
  const double declination = SolarDeclination(day, month, year) * pi / 180.0;
  const double phi = std::fmod(latitudeDeg, 360.0) * pi / 180.0;
  return (std::sin(phi) / std::cos(phi)) * (std::sin(declination) / std::cos(declination));
}

void SunGeometry::SunriseSunset(long day, int month, long year, double* sunrise, double* sunset,
                                double latitudeDeg, double longitudeDeg) const {
  const double eot = EquationOfTime(day, month, year);
  const double x = PolarArgument(day, month, year, latitudeDeg);
  // Written as a negation so that a NaN argument also takes this exit instead of reaching acos.
  if (!(std::fabs(x) <= 1.0)) {
    *sunrise = 24.0;
    *sunset = 0.0;
    return;
  }
  // Sunrise in solar hours; noon is 12.
  const double h = x == 0.0 ? 6.0 : (12.0 / pi) * std::acos(x);
  // Turns solar into clock hours, the reverse of the shift in SunPosition. An argument of 0.52
  // gives sunrise near 3.9 and sunset near 20.1 solar time. The shifted hours may leave 0..24;
  // DaylightOfStep wraps them.
  const double clockShift = (referenceMeridian - std::fmod(longitudeDeg, 360.0)) / 15.0 - eot;
  *sunrise = h + clockShift;
  *sunset = 24.0 - h + clockShift;
}

Daylight SunGeometry::DaylightOfStep(const ModelDate& date, double stepMinutes,
                                     double minToIntEndHours) const {
  const long day = date.day;
  const int month = static_cast<int>(date.month);
  Daylight d;
  SunriseSunset(day, month, date.year, &d.sunriseHour, &d.sunsetHour, latitude, longitude);

  const double stepHours = stepMinutes / kMinutesPerHour;
  // A step longer than a day is judged by its last 24 hours, and its dark hours are later divided
  // by 24 instead of the step length.
  const bool longStep = stepMinutes > kMinutesPerDay;
  const double end = date.hour + minToIntEndHours;
  const double start = longStep ? end - 24.0 : end - stepHours;
  const double rise = std::fmod(d.sunriseHour + 24.0, 24.0);
  const double set = std::fmod(d.sunsetHour + 24.0, 24.0);
  d.sunriseHour = rise;
  d.sunsetHour = set;

  // Beyond the polar circles sunrise and sunset say nothing; the season decides.
  const double polar = PolarArgument(day, month, date.year, latitude);
  if (polar > 1.0) { // midnight sun
    d.darkBeforeSunrise = d.darkAfterSunset = 0.0;
    d.nightFraction = 0.0;
    d.dayFraction = 1.0;
    d.nightStep = 0;
    return d;
  }
  if (polar < -1.0) { // polar night
    d.darkBeforeSunrise = 0.0;
    d.darkAfterSunset = stepHours;
    d.nightFraction = 1.0;
    d.dayFraction = 0.0;
    d.nightStep = 1;
    return d;
  }

  // With sunrise 4, sunset 20 and a window 0..24, 4 hours are dark on each side, so the dark share
  // is 8/24.
  const DarkHours dark = DarkHoursOfWindow(rise, set, start, end, stepHours);
  d.darkBeforeSunrise = dark.beforeSunrise;
  d.darkAfterSunset = dark.afterSunset;
  double fraction = (d.darkBeforeSunrise + d.darkAfterSunset) / (longStep ? 24.0 : stepHours);
  // When sunset comes before sunrise on the clock, both dark parts overlap by a full window.
  // Sunset 1 and sunrise 7 in 0..24 give 7 + 23 = 30 hours, a share of 1.25; less 1 it is 0.25,
  // the 6 hours between them.
  if (fraction > 1.0) fraction -= 1.0;
  d.nightFraction = fraction;
  // A step with more than 95 % darkness is rounded to a full night, so a share of 0.96 leaves no
  // daylight at all, while 0.9 keeps a day share of 0.1.
  if (fraction > 0.95) {
    d.dayFraction = 0.0;
    d.nightFraction = 1.0;
    d.nightStep = 1;
  } else {
    d.dayFraction = 1.0 - fraction;
    d.nightStep = d.dayFraction < 0.05 ? 1 : 0;
  }
  return d;
}

} // namespace torrix
