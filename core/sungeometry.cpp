// The sun geometry of teilmodellklasse.
//
// Angles go from degrees to radians through the base's pi (torrix::kSunPi), so that every
// module sees the same rounding. Cosines that rounding pushes past 1 (the sun in the zenith, a
// pole) are held to [-1, 1] before acos, so that no geometry turns into NaN.
#include "core/sungeometry.h"
#include "core/calendar.h"
#include "core/constants.h"
#include "core/teilmod.h"

#include <algorithm>
#include <cmath>

double teilmodellklasse::SolarDeclination(long day, int month) {
  const int dayOfYear = torrix::DayOfYear(day, month, currentDate.year);
  return -23.4 * std::cos((dayOfYear + 10) / torrix::kDaysPerRadianOfYear);
}

double teilmodellklasse::EquationOfTime(long day, int month) {
  // Straight from the month's first day to the next month's first day.
  const double length = torrix::DaysInMonth(month, currentDate.year);
  return (length - day + 1) / length * equationOfTimeTable[month] / torrix::kMinutesPerHour +
         (day - 1) / length * equationOfTimeTable[month + 1] / torrix::kMinutesPerHour;
}

double teilmodellklasse::SunElevation(long day, int month, double latitudeDeg, double longitudeDeg,
                                      double hour) {
  const double eot = EquationOfTime(day, month);
  const double declination = SolarDeclination(day, month) * pi / 180.0;
  const double meanSolarTime = (referenceMeridian - longitudeDeg) / (-15.0) + hour;
  const double cosHourAngle = std::cos(((12.0 - (meanSolarTime + eot)) * 15.0 / 180.0) * pi);
  const double phi = latitudeDeg * pi / 180.0;
  const double q = std::clamp(std::sin(phi) * std::sin(declination) +
                                  std::cos(phi) * std::cos(declination) * cosHourAngle,
                              -1.0, 1.0);
  const double zenith = std::acos(q) * 180.0 / pi;
  return q >= 0.0 ? 90.0 - zenith : zenith - 90.0;
}

void teilmodellklasse::SunPosition(long day, int month, double* azimuth, double* elevation,
                                   double latitudeDeg, double longitudeDeg, double hour) {
  const double lat = std::fmod(latitudeDeg, 360.0);
  const double lon = std::fmod(longitudeDeg, 360.0);
  const double eot = EquationOfTime(day, month);
  const double declination = SolarDeclination(day, month) * pi / 180.0;
  const double trueSolarTime =
      std::fmod((referenceMeridian - lon) / (-15.0) + hour + eot + 24.0, 24.0);
  const double cosHourAngle = std::cos(((12.0 - trueSolarTime) / 12.0) * pi);
  const double phi = lat * pi / 180.0;
  const double q = std::clamp(std::sin(phi) * std::sin(declination) +
                                  std::cos(phi) * std::cos(declination) * cosHourAngle,
                              -1.0, 1.0);
  const double s = std::sqrt(1.0 - q * q);
  // With the sun in the zenith or nadir the azimuth is undefined; it is taken as south.
  const double a = s > 0.0 ? (std::sin(declination) * std::cos(phi) -
                              std::sin(phi) * std::cos(declination) * cosHourAngle) /
                                 s
                           : 1.0;
  *elevation = pi * 0.5 - std::acos(q);
  *azimuth = a > -1.0 && a < 1.0 ? std::acos(a) : torrix::kGeometryPi;
  if (trueSolarTime > 12.0) *azimuth = 2.0 * torrix::kGeometryPi - *azimuth;
}

double teilmodellklasse::CosIncidenceAngle(double a, double b, double c, double d) {
  return torrix::CosAngleBetween(a, b, c, d);
}

double teilmodellklasse::PolarArgument(long day, int month, double latitudeDeg) {
  const double declination = SolarDeclination(day, month) * pi / 180.0;
  const double phi = std::fmod(latitudeDeg, 360.0) * pi / 180.0;
  return (std::sin(phi) / std::cos(phi)) * (std::sin(declination) / std::cos(declination));
}

void teilmodellklasse::SunriseSunset(long day, int month, double* sunrise, double* sunset,
                                     double latitudeDeg, double longitudeDeg) {
  const double eot = EquationOfTime(day, month);
  const double x = PolarArgument(day, month, latitudeDeg);
  if (!(std::fabs(x) <= 1.0)) {
    *sunrise = 24.0;
    *sunset = 0.0;
    return;
  }
  // Sunrise in solar hours; noon is 12.
  const double h = x == 0.0 ? 6.0 : (12.0 / pi) * std::acos(x);
  const double clockShift = (referenceMeridian - std::fmod(longitudeDeg, 360.0)) / 15.0 - eot;
  *sunrise = h + clockShift;
  *sunset = 24.0 - h + clockShift;
}

void teilmodellklasse::ComputeDaylightFraction() {
  const long day = currentDate.day;
  const int month = static_cast<int>(currentDate.month);
  SunriseSunset(day, month, &sunriseHour, &sunsetHour, latitude, longitude);

  const double stepHours = timeInterval / torrix::kMinutesPerHour;
  const bool longStep = timeInterval > torrix::kMinutesPerDay;
  const double end = currentDate.hour + minToIntEndHours;
  const double start = longStep ? end - 24.0 : end - stepHours;
  const double rise = std::fmod(sunriseHour + 24.0, 24.0);
  const double set = std::fmod(sunsetHour + 24.0, 24.0);
  sunriseHour = rise;
  sunsetHour = set;

  // Beyond the polar circles sunrise and sunset say nothing; the season decides.
  const double polar = PolarArgument(day, month, latitude);
  if (polar > 1.0) { // midnight sun
    darkBeforeSunrise = darkAfterSunset = 0.0;
    nightFraction = 0.0;
    dayFraction = 1.0;
    nightStep = 0;
    return;
  }
  if (polar < -1.0) { // polar night
    darkBeforeSunrise = 0.0;
    darkAfterSunset = stepHours;
    nightFraction = 1.0;
    dayFraction = 0.0;
    nightStep = 1;
    return;
  }

  const torrix::DarkHours dark = torrix::DarkHoursOfWindow(rise, set, start, end, stepHours);
  darkBeforeSunrise = dark.beforeSunrise;
  darkAfterSunset = dark.afterSunset;
  double fraction = (darkBeforeSunrise + darkAfterSunset) / (longStep ? 24.0 : stepHours);
  if (fraction > 1.0) fraction -= 1.0;
  nightFraction = fraction;
  if (fraction > 0.95) {
    dayFraction = 0.0;
    nightFraction = 1.0;
    nightStep = 1;
  } else {
    dayFraction = 1.0 - fraction;
    nightStep = dayFraction < 0.05 ? 1 : 0;
  }
}
