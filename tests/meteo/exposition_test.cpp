// The exposition kernels of the radiation correction against published and independent values.
//
// References:
//   Duffie, J. A. and Beckman, W. A., Solar Engineering of Thermal Processes, Example 1.6.1:
//     Madison (43 N), 13 February, 10:30 solar time, a surface tilted 45 degrees and facing
//     15 degrees west of south: cos(theta) = 0.817, theta = 35 degrees.
//   tests/data/exposition/slope_factors.py: daily clear-sky factors of sloped surfaces at 47 N
//     on 15 December, integrated minute by minute with Spencer's sun position and a vector
//     angle of incidence (its output is slope_factors.txt).
#include "core/sungeometry.h"
#include "meteo/exposition.h"

#include <gtest/gtest.h>

#include "core/constants.h"

#include <cmath>
#include <vector>

namespace {

using torrix::kPi;
double Radians(double degrees) {
  return degrees * kPi / 180.0;
}

TEST(Exposition, IncidenceAsDuffieBeckmanExample161) {
  // The sun from the textbook's own formulas (eqs. 1.6.5 and 1.6.6): latitude 43, declination
  // -14, hour angle -22.5 degrees.
  const double phi = Radians(43), delta = Radians(-14), omega = Radians(-22.5);
  const double cosZenith =
      std::cos(phi) * std::cos(delta) * std::cos(omega) + std::sin(phi) * std::sin(delta);
  const double zenith = std::acos(cosZenith);
  const double solarAzimuth = // from south, west positive
      -std::fabs(std::acos((cosZenith * std::sin(phi) - std::sin(delta)) /
                           (std::sin(zenith) * std::cos(phi))));
  torrix::SubInterval day; // a daylit sub-interval
  const torrix::SunBeam sun =
      torrix::BeamOfSubInterval(day, 1.0, kPi + solarAzimuth, kPi / 2 - zenith, kPi / 2);
  // The surface faces 15 degrees west of south: aspect 195 degrees from north.
  const double cosTheta =
      torrix::CosIncidence(sun, torrix::SlopeTermsOf(Radians(195), Radians(45)));
  EXPECT_NEAR(cosTheta, 0.817, 0.0005);
  EXPECT_NEAR(std::acos(cosTheta) * 180 / kPi, 35.0, 0.5);
}

// The sun geometry of the model on one day.
struct ModelSun {
  torrix::SunGeometry geometry;
  long day;
  int month;
  long year;

  ModelSun(double latitude, int d, int m, long y) : day(d), month(m), year(y) {
    geometry.latitude = latitude;
    geometry.longitude = geometry.referenceMeridian = 15.0;
  }

  // The beams of a daily step ending at 24 h, split into `splittings` sub-intervals.
  std::vector<torrix::SunBeam> DailyBeams(int splittings) const {
    double sunrise = 0, sunset = 0;
    geometry.SunriseSunset(day, month, year, &sunrise, &sunset, geometry.latitude,
                           geometry.longitude);
    std::vector<torrix::SunBeam> beams;
    for (const torrix::SubInterval& s :
         torrix::SplitStep(sunrise, sunset, 24.0, 24.0, splittings)) {
      double azimuth = 0, elevation = 0;
      if (!s.night)
        geometry.SunPosition(day, month, year, &azimuth, &elevation, geometry.latitude,
                             geometry.longitude, s.sunHour);
      beams.push_back(
          torrix::BeamOfSubInterval(s, 24.0 / splittings, azimuth, elevation, geometry.pi * 0.5));
    }
    return beams;
  }
};

// The day's factor of an unshaded cell, summed as the module sums it.
double DayFactor(const std::vector<torrix::SunBeam>& beams, double slopeDeg, double aspectDeg,
                 double pi) {
  double onSlope = 0.0, onFlat = 0.0;
  for (const torrix::SunBeam& sun : beams) {
    onFlat += torrix::DirectOnFlat(sun);
    onSlope += torrix::DirectOnSlope(
        sun,
        torrix::CosIncidence(sun, torrix::SlopeTermsOf(aspectDeg * pi / 180, slopeDeg * pi / 180)),
        false, false);
  }
  return torrix::ExpositionFactor(onSlope, onFlat);
}

TEST(Exposition, DailyFactorsAgainstIndependentIntegration) {
  struct Case {
    double slope, aspect; // [deg]
    double expected;      // slope_factors.txt
  } cases[] = {
      {30, 0, 0.0000}, {30, 90, 0.9599}, {30, 180, 2.4935}, {30, 270, 0.9599}, {45, 135, 2.2947}};
  ModelSun sun(47.0, 15, 12, 2001);
  const std::vector<torrix::SunBeam> beams = sun.DailyBeams(24);
  // Hourly sub-intervals against a minute-by-minute integral, and the model's declination and
  // equation of time against Spencer's series: within 2 %.
  for (const Case& c : cases)
    EXPECT_NEAR(DayFactor(beams, c.slope, c.aspect, sun.geometry.pi), c.expected,
                0.02 * std::max(c.expected, 1.0))
        << c.slope << " deg facing " << c.aspect;
  // At 47 N in December a 30 degree north slope is below 1, a south slope above.
  EXPECT_LT(DayFactor(beams, 30, 0, sun.geometry.pi), 1.0);
  EXPECT_GT(DayFactor(beams, 30, 180, sun.geometry.pi), 1.0);
}

TEST(Exposition, FlatCellGetsExactlyOne) {
  for (int month : {3, 6, 12}) {
    ModelSun sun(47.0, 21, month, 2001);
    for (int splittings : {1, 5, 24, 96}) {
      const std::vector<torrix::SunBeam> beams = sun.DailyBeams(splittings);
      for (double aspect : {0.0, 95.0, 180.0, 359.0})
        EXPECT_EQ(DayFactor(beams, 0.0, aspect, sun.geometry.pi), 1.0)
            << "month " << month << ", " << splittings << " splittings, aspect " << aspect;
    }
  }
}

TEST(Exposition, SubIntervalsOfAStep) {
  // Daily step ending at 24 h in hourly parts; sunrise 7.3 h, sunset 16.7 h.
  const std::vector<torrix::SubInterval> day = torrix::SplitStep(7.3, 16.7, 24.0, 24.0, 24);
  ASSERT_EQ(day.size(), 24u);
  EXPECT_DOUBLE_EQ(day[0].midpoint, 0.5);
  EXPECT_DOUBLE_EQ(day[23].midpoint, 23.5);
  EXPECT_TRUE(day[0].night);
  EXPECT_TRUE(day[6].night); // 6..7 h
  // 7..8 h: dark until 7.3; the sun is taken in the middle of 7.3..8.
  EXPECT_FALSE(day[7].night);
  EXPECT_NEAR(day[7].nightFraction, 0.3, 1e-12);
  EXPECT_NEAR(day[7].sunHour, 7.65, 1e-12);
  EXPECT_NEAR(day[12].nightFraction, 0.0, 1e-12);
  EXPECT_DOUBLE_EQ(day[12].sunHour, 12.5);
  // 16..17 h: light until 16.7; middle of 16..16.7.
  EXPECT_NEAR(day[16].nightFraction, 0.3, 1e-12);
  EXPECT_NEAR(day[16].sunHour, 16.35, 1e-12);
  EXPECT_TRUE(day[17].night);
  // 7..8 h with sunrise at 7.97: 97 % dark counts as night.
  EXPECT_TRUE(torrix::SplitStep(7.97, 16.7, 24.0, 24.0, 24)[7].night);
  // Sunrise 24 and sunset 0 (no sunrise that day): both normalise to 0 and every part is
  // daylight; only the sun's elevation can then keep the beam away.
  for (const torrix::SubInterval& s : torrix::SplitStep(24.0, 0.0, 24.0, 24.0, 4)) {
    EXPECT_FALSE(s.night);
    EXPECT_EQ(s.nightFraction, 0.0);
  }
  // An hourly step ending at 13 h in one part.
  const std::vector<torrix::SubInterval> hour = torrix::SplitStep(7.3, 16.7, 13.0, 1.0, 1);
  ASSERT_EQ(hour.size(), 1u);
  EXPECT_DOUBLE_EQ(hour[0].midpoint, 12.5);
}

TEST(Exposition, BeamAndSlopeTerms) {
  torrix::SubInterval day;
  day.nightFraction = 0.25;
  const double halfPi = 3.141592653 / 2;
  // Sun 30 degrees high: I0 = 1367 * 2 h * 0.75 * 0.86^(0.9 / cos 60).
  const torrix::SunBeam sun = torrix::BeamOfSubInterval(day, 2.0, 3.0, Radians(30), halfPi);
  EXPECT_NEAR(sun.clearSky, 1367 * 2 * 0.75 * std::pow(0.86, 1.8), 1e-6);
  EXPECT_NEAR(torrix::DirectOnFlat(sun), sun.clearSky * 0.5, 1e-6);
  // In shadow, facing away or at a grazing angle: nothing.
  EXPECT_EQ(torrix::DirectOnSlope(sun, 0.7, true, false), 0.0);
  EXPECT_EQ(torrix::DirectOnSlope(sun, -0.3, false, false), 0.0);
  EXPECT_EQ(torrix::DirectOnSlope(sun, 0.0, false, false), 0.0);
  // Overcast: as a horizontal surface, unless facing away.
  EXPECT_EQ(torrix::DirectOnSlope(sun, 0.9, false, true), torrix::DirectOnFlat(sun));
  EXPECT_EQ(torrix::DirectOnSlope(sun, -0.1, false, true), 0.0);

  // A steep slope facing a sun 5 degrees high: at most 5 times the horizontal beam.
  const torrix::SunBeam low = torrix::BeamOfSubInterval(day, 1.0, 3.0, Radians(5), halfPi);
  EXPECT_NEAR(torrix::DirectOnSlope(low, 0.95, false, false), 5 * torrix::DirectOnFlat(low), 1e-9);

  // At or below 0.017 rad, and at night, the sub-interval adds nothing to any cell: the air
  // mass term is never formed, so nothing turns into infinity or NaN.
  for (double elevation : {0.017, 0.0, -0.2, -1.5}) {
    const torrix::SunBeam b = torrix::BeamOfSubInterval(day, 1.0, 3.0, elevation, halfPi);
    EXPECT_FALSE(b.Shines()) << elevation;
    EXPECT_EQ(torrix::DirectOnFlat(b), 0.0);
    EXPECT_EQ(torrix::DirectOnSlope(b, 0.8, false, false), 0.0);
  }
  torrix::SubInterval night;
  night.night = true;
  const torrix::SunBeam dark = torrix::BeamOfSubInterval(night, 1.0, 3.0, Radians(30), halfPi);
  EXPECT_FALSE(dark.Shines());
  EXPECT_EQ(dark.cosZenith, 1.0);
}

TEST(Exposition, FactorAndTemperature) {
  EXPECT_EQ(torrix::ExpositionFactor(3.0, 2.0), 1.5);
  EXPECT_EQ(torrix::ExpositionFactor(3.0, 0.0), 0.0);
  struct Case {
    double T, f, horizontal, c, w, expected;
  } cases[] = {
      {10, 2.0, 100, 2.0, 0.5, 10 + 2.0 * 0.6931471805599453 * 0.5}, // brighter: warmer
      {10, 0.5, 100, 2.0, 0.8, 10 - 2.0 * 0.6931471805599453 * 0.8}, // darker: cooler
      {10, 1.0, 100, 2.0, 0.5, 10},                                  // flat: unchanged
      {10, 0.1, 100, 2.0, 0.5, 10 - 2.0 * 1.6094 * 0.5},             // floor at ln 0.2
      {10, 0.0, 100, 2.0, 0.5, 10 - 2.0 * 1.6094 * 0.5},             // never lit
      {10, 0.0, 0.0, 2.0, 0.5, 10},                                  // no sun in the step
  };
  for (const Case& c : cases)
    EXPECT_NEAR(torrix::CorrectedTemperature(c.T, c.f, c.horizontal, c.c, c.w), c.expected, 1e-12)
        << c.f;
}

} // namespace
