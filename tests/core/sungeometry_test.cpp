// The sun geometry against published values.
//
// References:
//   FAO-56: Allen, Pereira, Raes, Smith (1998), Crop evapotranspiration, FAO Irrigation and
//           Drainage Paper 56, chapter 3: eqs. 21 (extraterrestrial radiation Ra), 23 (inverse
//           relative Earth-Sun distance), 24 (declination), 25 (sunset hour angle), 34
//           (daylight hours N); Examples 8 and 9. Its Annex 2 tables 2.6 (Ra) and 2.7 (N) are
//           these equations for the 15th of each month, computed here.
//   Spencer, J.W. (1971), Fourier series representation of the position of the sun, Search
//           2(5), 172: declination and equation of time to within a few arc minutes and
//           seconds of time.
#include "core/calendar.h"
#include "core/sungeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// FAO-56 chapter 3. J is the day of the year, phi the latitude [rad].
constexpr double kSolarConstant = 0.0820; // [MJ m-2 min-1]
double FaoInverseDistance(int J) {
  return 1.0 + 0.033 * std::cos(2.0 * kPi / 365.0 * J); // eq. 23
}
double FaoDeclination(int J) {
  return 0.409 * std::sin(2.0 * kPi / 365.0 * J - 1.39); // eq. 24 [rad]
}
// Eq. 25, held to 0 and pi beyond the polar circles, as the Annex tables show 0 and 24 hours.
double FaoSunsetHourAngle(double phi, int J) {
  const double x = -std::tan(phi) * std::tan(FaoDeclination(J));
  return std::acos(std::clamp(x, -1.0, 1.0));
}
double FaoRa(double phi, int J) { // eq. 21 [MJ m-2 d-1]
  const double ws = FaoSunsetHourAngle(phi, J);
  const double d = FaoDeclination(J);
  return 24.0 * 60.0 / kPi * kSolarConstant * FaoInverseDistance(J) *
         (ws * std::sin(phi) * std::sin(d) + std::cos(phi) * std::cos(d) * std::sin(ws));
}
double FaoDaylightHours(double phi, int J) {
  return 24.0 / kPi * FaoSunsetHourAngle(phi, J); // eq. 34 [h]
}

// Spencer (1971); J is the day of the year.
double SpencerDeclination(int J) { // [deg]
  const double g = 2.0 * kPi * (J - 1) / 365.0;
  return (0.006918 - 0.399912 * std::cos(g) + 0.070257 * std::sin(g) - 0.006758 * std::cos(2 * g) +
          0.000907 * std::sin(2 * g) - 0.002697 * std::cos(3 * g) + 0.00148 * std::sin(3 * g)) *
         180.0 / kPi;
}
double SpencerEquationOfTime(int J) { // [min]
  const double g = 2.0 * kPi * (J - 1) / 365.0;
  return 229.18 * (0.000075 + 0.001868 * std::cos(g) - 0.032077 * std::sin(g) -
                   0.014615 * std::cos(2 * g) - 0.040849 * std::sin(2 * g));
}

double Radians(double degrees) {
  return degrees * kPi / 180.0;
}

// The sun of a basin in a year.
struct Sun {
  torrix::SunGeometry geometry;
  long year;

  explicit Sun(long y = 2001) : year(y) {}
  // Extraterrestrial radiation of the day from the sun position: the sine of the elevation
  // summed over the minutes of the day, times FAO's solar constant and distance.
  double Ra(double latitude, int day, int month) const {
    double sum = 0.0;
    for (int minute = 0; minute < 1440; ++minute) {
      double azimuth = 0, elevation = 0;
      geometry.SunPosition(day, month, year, &azimuth, &elevation, latitude,
                           geometry.referenceMeridian, (minute + 0.5) / 60.0);
      sum += std::max(0.0, std::sin(elevation));
    }
    const int J = torrix::DayOfYear(day, month, year);
    return kSolarConstant * FaoInverseDistance(J) * sum;
  }
};

TEST(SunGeometry, FaoReferenceReproducesItsWorkedExamples) {
  // Examples 8 and 9: 3 September (J = 246) at 20 degrees south.
  EXPECT_NEAR(FaoRa(Radians(-20), 246), 32.2, 0.05);
  EXPECT_NEAR(FaoDaylightHours(Radians(-20), 246), 11.7, 0.05);
}

// Ra and N at the latitudes of the FAO-56 Annex tables, the 15th of every month. The
// declination (a cosine of amplitude 23.4 degrees) differs from FAO's eq. 24 by up to 0.21
// degrees; that moves Ra by up to 0.25 MJ m-2 d-1 and N by up to 0.03 h at 50 degrees and
// less, and N by up to 0.2 h at 70 degrees north, where the day length reacts most strongly
// to the declination. Beyond the polar circles both give 0 or 24 hours.
TEST(SunGeometry, DaylightAndExtraterrestrialRadiationAsFao56) {
  struct Latitude {
    double degrees;
    double daylightTolerance; // [h]
  } latitudes[] = {{70, 0.25}, {50, 0.05}, {30, 0.05}, {0, 0.05}, {-30, 0.05}};
  const double radiationTolerance = 0.3; // [MJ m-2 d-1]
  Sun sun;
  for (const Latitude& lat : latitudes) {
    sun.geometry.latitude = lat.degrees;
    sun.geometry.longitude = sun.geometry.referenceMeridian;
    for (int month = 1; month <= 12; ++month) {
      const int J = torrix::DayOfYear(15, month, 2001);
      const double phi = Radians(lat.degrees);
      const double N = FaoDaylightHours(phi, J);
      EXPECT_NEAR(sun.Ra(lat.degrees, 15, month), FaoRa(phi, J), radiationTolerance)
          << lat.degrees << " deg, month " << month;

      // Daily steps ending at hour 24.
      const torrix::Daylight d = sun.geometry.DaylightOfStep({24, 15, month, 2001}, 1440, 0);
      EXPECT_NEAR(d.dayFraction * 24.0, N, lat.daylightTolerance)
          << lat.degrees << " deg, month " << month;
      EXPECT_EQ(d.nightStep, N == 0.0 ? 1 : 0) << lat.degrees << " deg, month " << month;
      double sunrise = 0, sunset = 0;
      sun.geometry.SunriseSunset(15, month, sun.year, &sunrise, &sunset, lat.degrees, 0.0);
      if (N > 0.0 && N < 24.0) {
        EXPECT_NEAR(sunset - sunrise, N, lat.daylightTolerance)
            << lat.degrees << " deg, month " << month;
      } else {
        EXPECT_EQ(sunrise, 24.0); // no sunrise or sunset that day
        EXPECT_EQ(sunset, 0.0);
      }
    }
  }
}

TEST(SunGeometry, DeclinationAgainstPublishedValues) {
  Sun sun;
  EXPECT_DOUBLE_EQ(sun.geometry.SolarDeclination(1, 1, sun.year),
                   -23.4 * std::cos(11 / 58.09155423));
  EXPECT_NEAR(sun.geometry.SolarDeclination(1, 1, sun.year), -22.98, 0.005);
  EXPECT_NEAR(sun.geometry.SolarDeclination(21, 6, sun.year), 23.40, 0.005);
  // Solstices: the published extreme is 23.44 degrees.
  EXPECT_NEAR(sun.geometry.SolarDeclination(21, 6, sun.year), 23.44, 0.1);
  EXPECT_NEAR(sun.geometry.SolarDeclination(21, 12, sun.year), -23.44, 0.1);
  // Every day: within 0.25 degrees of FAO's eq. 24 (a sine of the same kind), and within
  // 1.3 degrees of Spencer's series: a single cosine ignores the eccentric orbit, so that the
  // equinoxes come out up to two days early or late.
  for (int J = 1; J <= 365; ++J) {
    int month = 1, day = J;
    while (day > torrix::DaysInMonth(month, 2001))
      day -= torrix::DaysInMonth(month++, 2001);
    const double declination = sun.geometry.SolarDeclination(day, month, sun.year);
    EXPECT_NEAR(declination, FaoDeclination(J) * 180.0 / kPi, 0.25) << "day " << J;
    EXPECT_NEAR(declination, SpencerDeclination(J), 1.3) << "day " << J;
  }
  // The day of the year follows the calendar of the year: 1 March 2000 is day 61.
  Sun leap(2000);
  EXPECT_EQ(leap.geometry.SolarDeclination(1, 3, leap.year),
            sun.geometry.SolarDeclination(2, 3, sun.year));
}

TEST(SunGeometry, EquationOfTimeAgainstPublishedValues) {
  Sun sun;
  struct Case {
    long day;
    int month;
    long year;
    double hours;
  } cases[] = {
      {1, 2, 2001, -13.6 / 60}, {15, 2, 2001, (14.0 / 28) * -13.6 / 60 + (14.0 / 28) * -12.6 / 60},
      {1, 12, 2001, 11.3 / 60}, {31, 12, 2001, (1.0 / 31) * 11.3 / 60 + (30.0 / 31) * -3.2 / 60},
      {1, 1, 2001, -3.2 / 60},  {29, 2, 2000, (1.0 / 29) * -13.6 / 60 + (28.0 / 29) * -12.6 / 60},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(sun.geometry.EquationOfTime(c.day, c.month, c.year), c.hours)
        << c.day << "." << c.month << "." << c.year;
  // Its published extremes [min]: straight lines between the first days of the months stay
  // within 1.1 minutes of them.
  struct Extreme {
    long day;
    int month;
    double minutes;
  } extremes[] = {{11, 2, -14.2}, {14, 5, 3.7}, {26, 7, -6.5}, {3, 11, 16.4}};
  for (const Extreme& e : extremes)
    EXPECT_NEAR(sun.geometry.EquationOfTime(e.day, e.month, sun.year) * 60, e.minutes, 1.1)
        << e.day << "." << e.month;
  // Every day within 1.6 minutes of Spencer's series; the largest gap is in mid October,
  // where the curve bends most between two first days.
  for (int J = 1; J <= 365; ++J) {
    int month = 1, day = J;
    while (day > torrix::DaysInMonth(month, 2001))
      day -= torrix::DaysInMonth(month++, 2001);
    EXPECT_NEAR(sun.geometry.EquationOfTime(day, month, sun.year) * 60, SpencerEquationOfTime(J),
                1.6)
        << "day " << J;
  }
}

TEST(SunGeometry, ElevationAndPosition) {
  Sun sun;
  sun.geometry.referenceMeridian = 15;
  const double lat = 47.5, lon = 8.5;
  auto declination = [&](long day, int month) {
    return sun.geometry.SolarDeclination(day, month, sun.year);
  };
  // The two agree on the size of the angle; only the position gives a sign below the horizon.
  for (double hour = 0; hour < 24; hour += 0.5) {
    double azimuth = 0, elevation = 0;
    sun.geometry.SunPosition(21, 6, sun.year, &azimuth, &elevation, lat, lon, hour);
    const double degrees = sun.geometry.SunElevation(21, 6, sun.year, lat, lon, hour);
    EXPECT_NEAR(degrees, std::fabs(elevation) * torrix::SunGeometry::degreesPerRadian, 1e-6)
        << hour;
    EXPECT_GE(degrees, 0.0);
    EXPECT_GE(azimuth, 0.0);
    EXPECT_LE(azimuth, 2 * kPi);
  }
  double azimuth = 0, elevation = 0;
  sun.geometry.SunPosition(21, 6, sun.year, &azimuth, &elevation, lat, lon, 0.0);
  EXPECT_LT(elevation, 0.0); // midnight
  EXPECT_GT(sun.geometry.SunElevation(21, 6, sun.year, lat, lon, 0.0), 0.0);

  // Morning and afternoon mirror each other about the south at true solar noon.
  const double noon = 12.0 + (sun.geometry.referenceMeridian - lon) / 15.0 -
                      sun.geometry.EquationOfTime(21, 6, sun.year);
  for (double h : {1.0, 3.5, 6.0}) {
    double morning = 0, afternoon = 0, e1 = 0, e2 = 0;
    sun.geometry.SunPosition(21, 6, sun.year, &morning, &e1, lat, lon, noon - h);
    sun.geometry.SunPosition(21, 6, sun.year, &afternoon, &e2, lat, lon, noon + h);
    EXPECT_GT(morning, 0.0);
    EXPECT_LT(morning, kPi);
    EXPECT_NEAR(morning + afternoon, 2 * kPi, 1e-6) << h;
    EXPECT_NEAR(e1, e2, 1e-6) << h;
  }
  // At noon the sun stands due south at 90 - latitude + declination degrees.
  sun.geometry.SunPosition(21, 6, sun.year, &azimuth, &elevation, lat, lon, noon);
  EXPECT_NEAR(azimuth, kPi, 1e-3);
  EXPECT_NEAR(elevation * torrix::SunGeometry::degreesPerRadian,
              90 - lat + sun.geometry.SolarDeclination(21, 6, sun.year), 1e-3);

  // The poles give angles, never NaN.
  for (double latitude : {90.0, -90.0}) {
    for (double hour : {noon, noon + 6, noon + 12}) {
      sun.geometry.SunPosition(21, 6, sun.year, &azimuth, &elevation, latitude, lon, hour);
      EXPECT_FALSE(std::isnan(azimuth)) << latitude << " " << hour;
      EXPECT_NEAR(elevation, Radians(latitude > 0 ? declination(21, 6) : -declination(21, 6)), 1e-6)
          << hour;
      EXPECT_FALSE(std::isnan(sun.geometry.SunElevation(21, 6, sun.year, latitude, lon, hour)));
    }
  }
  // The sun in the zenith at true noon, on every day of the year: rounding carries the
  // cosine of the zenith angle past 1 on some days, which must not turn into NaN.
  sun.geometry.referenceMeridian = 0;
  for (int month = 1; month <= 12; ++month) {
    for (int day = 1; day <= torrix::DaysInMonth(month, 2001); ++day) {
      const double latitude = declination(day, month);
      const double hour = 12.0 - sun.geometry.EquationOfTime(day, month, sun.year);
      sun.geometry.SunPosition(day, month, sun.year, &azimuth, &elevation, latitude, 0.0, hour);
      EXPECT_NEAR(elevation, kPi / 2, 1e-6) << day << "." << month;
      EXPECT_FALSE(std::isnan(azimuth)) << day << "." << month;
      EXPECT_NEAR(sun.geometry.SunElevation(day, month, sun.year, latitude, 0.0, hour), 90.0, 1e-4)
          << day << "." << month;
    }
  }
}

TEST(SunGeometry, CosineOfIncidence) {
  struct Case {
    double a, b, c, d, cosine; // azimuth and zenith angle of two directions [rad]
  } cases[] = {
      {1.0, 0.0, 2.5, 0.7, std::cos(0.7)}, // horizontal surface: cosine of the sun's zenith
      {2.0, 0.6, 2.0, 0.6, 1.0},           // the same direction
      {0.0, kPi / 2, kPi / 2, kPi / 2, 0.0},
      {0.0, kPi / 4, kPi, kPi / 4, 0.0}, // slopes facing each other, 45 degrees each
  };
  for (const Case& c : cases)
    EXPECT_NEAR(torrix::CosAngleBetween(c.a, c.b, c.c, c.d), c.cosine, 1e-12);
}

TEST(SunGeometry, DaylightFractionOfTheStep) {
  struct Case {
    const char* what;
    double latitude; // [deg]
    long day, month;
    double step;          // [min]
    long hour;            // of the step's data
    double minToIntEnd;   // [min]
    double sunriseShift;  // later sunrise and sunset than 6 and 18 [h] (at the equator)
    double before, after; // dark hours before sunrise and after sunset
    double night, dayShare;
    int nightStep;
  } cases[] = {
      {"daily step", 0, 15, 3, 1440, 24, 0, 0, 6, 6, 0.5, 0.5, 0},
      {"hour before dawn", 0, 15, 3, 60, 3, 0, 0, 0, 1, 1, 0, 1},
      {"noon hour", 0, 15, 3, 60, 12, 0, 0, 0, 0, 0, 1, 0},
      {"sunrise within the hour", 0, 15, 3, 60, 7, 0, 0.5, 0.5, 0, 0.5, 0.5, 0},
      {"sunset within the hour", 0, 15, 3, 60, 18, 30, 0, 0, 0.5, 0.5, 0.5, 0},
      {"hour after dusk", 0, 15, 3, 60, 19, 0, 0, 0, 1, 1, 0, 1},
      {"a glimpse of dawn counts as night", 0, 15, 3, 60, 6, 1.8, 0, 0.97, 0, 1, 0, 1},
      {"two-day step", 0, 15, 3, 2880, 24, 0, 0, 6, 6, 0.5, 0.5, 0},
      {"polar night at noon", 70, 15, 12, 60, 12, 0, 0, 0, 1, 1, 0, 1},
      {"polar night, daily", 70, 15, 12, 1440, 24, 0, 0, 0, 24, 1, 0, 1},
      {"midnight sun at midnight", 70, 15, 6, 60, 1, 0, 0, 0, 0, 0, 1, 0},
      {"midnight sun, daily", 70, 15, 6, 1440, 24, 0, 0, 0, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    Sun sun;
    sun.geometry.latitude = c.latitude;
    sun.geometry.referenceMeridian = 15;
    // A longitude that puts the equator's sunrise at 6 + shift clock time.
    const double eot = sun.geometry.EquationOfTime(c.day, static_cast<int>(c.month), sun.year);
    sun.geometry.longitude = c.latitude == 0 ? 15 - 15 * (eot + c.sunriseShift) : 15;
    const torrix::Daylight d =
        sun.geometry.DaylightOfStep({c.hour, c.day, c.month, 2001}, c.step, c.minToIntEnd / 60.0);
    EXPECT_NEAR(d.darkBeforeSunrise, c.before, 1e-9) << c.what;
    EXPECT_NEAR(d.darkAfterSunset, c.after, 1e-9) << c.what;
    EXPECT_NEAR(d.nightFraction, c.night, 1e-9) << c.what;
    EXPECT_NEAR(d.dayFraction, c.dayShare, 1e-9) << c.what;
    EXPECT_EQ(d.nightStep, c.nightStep) << c.what;
    if (c.latitude == 0) {
      EXPECT_NEAR(d.sunriseHour, 6 + c.sunriseShift, 1e-9) << c.what;
      EXPECT_NEAR(d.sunsetHour, 18 + c.sunriseShift, 1e-9) << c.what;
    }
  }
}

} // namespace
