// Hamon, Wendling and Haude and the radiation and sunshine terms of the potential
// evapotranspiration, against the independent script tests/data/etp/potential.py (its output
// expected_potential.txt) and against the cases the model description names.
#include "core/calendar.h"
#include "core/sungeometry.h"
#include "meteo/potentialet.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace torrix::et;

// Hamon's and Haude's monthly factors of the script, wrapped as the section reader wraps them.
const double kPec[14] = {0.95, 1.0,  1.0, 1.05, 1.1, 1.15, 1.2,
                         1.2,  1.15, 1.1, 1.05, 1.0, 0.95, 1.0};
const double kFh[14] = {0.22, 0.22, 0.22, 0.22, 0.29, 0.29, 0.28,
                        0.26, 0.25, 0.23, 0.22, 0.22, 0.22, 0.22};

TEST(PotentialEvapotranspiration, HamonWendlingHaudeAsTheIndependentScript) {
  const std::string text =
      torrix::test::ReadFile(torrix::test::DataFile("etp/expected_potential.txt"));
  std::istringstream in(text);
  std::string line;
  int hamon = 0, wendling = 0, haude = 0;
  torrix::SunGeometry sun; // daily steps ending at 24 h
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::string method;
    row >> method;
    if (method == "hamon") {
      int day = 0, month = 0;
      double latitude = 0, t = 0, fd = 0, pec = 0, etp = 0;
      row >> day >> month >> latitude >> t >> fd >> pec >> etp;
      sun.latitude = latitude;
      sun.longitude = sun.referenceMeridian = 0.0;
      const torrix::Daylight daylight = sun.DaylightOfStep({24, day, month, 2001}, 1440.0, 0.0);
      EXPECT_NEAR(daylight.dayFraction, fd, 1e-9) << line;
      const double factor = HamonFactorOfDay(kPec, day, month, torrix::DaysInMonth(month, 2001));
      EXPECT_NEAR(factor, pec, 1e-12) << line;
      EXPECT_NEAR(std::max(0.0, Hamon(factor, daylight.dayFraction, t)), etp, 1e-9 * (1.0 + etp))
          << line;
      ++hamon;
    } else if (method == "wendling") {
      double r = 0, albedo = 0, fk = 0, t = 0, etp = 0;
      row >> r >> albedo >> fk >> t >> etp;
      EXPECT_NEAR(std::max(0.0, Wendling(r, albedo, fk, t)), etp, 1e-12 * (1.0 + etp)) << line;
      ++wendling;
    } else if (method == "haude") {
      int month = 0;
      double t = 0, rh = 0, etp = 0;
      row >> month >> t >> rh >> etp;
      EXPECT_NEAR(std::max(0.0, Haude(kFh[month], t, rh)), etp, 1e-12 * (1.0 + etp)) << line;
      ++haude;
    }
  }
  EXPECT_EQ(hamon, 270);
  EXPECT_EQ(wendling, 120);
  EXPECT_EQ(haude, 120);
}

TEST(PotentialEvapotranspiration, MonthlyFactorsHaudeLimitAndDaySplit) {
  // Day 15 takes the month's factor; day 16 starts from it again towards the next month;
  // January's first half comes from December.
  EXPECT_DOUBLE_EQ(HamonFactorOfDay(kPec, 15, 6, 30), kPec[6]);
  EXPECT_DOUBLE_EQ(HamonFactorOfDay(kPec, 16, 6, 30), kPec[6]);
  EXPECT_DOUBLE_EQ(HamonFactorOfDay(kPec, 17, 6, 30), kPec[6] + (kPec[7] - kPec[6]) / 30.0);
  EXPECT_DOUBLE_EQ(HamonFactorOfDay(kPec, 1, 1, 31), kPec[0] + (kPec[1] - kPec[0]) * 16.0 / 30.0);
  EXPECT_DOUBLE_EQ(AmplitudeOfDay(kPec, 15, 3, 31), kPec[3]);
  EXPECT_DOUBLE_EQ(AmplitudeOfDay(kPec, 1, 3, 31), kPec[2] + (kPec[3] - kPec[2]) * 16.5 / 30.5);
  // Haude never exceeds 7 mm per day.
  EXPECT_DOUBLE_EQ(Haude(0.5, 40.0, 0.0), 7.0);
  // The daily split moves the day up by (share + v) f and the night down by the rest.
  const DayNight split = SplitDailyTemperature(10.0, 10.0, 0.8, 10.0, 0.0, 5000.0, 0.6, 0.1);
  EXPECT_DOUBLE_EQ(split.day, 10.0 + 0.7 * 8.0);
  EXPECT_DOUBLE_EQ(split.night, 10.0 - 0.3 * 8.0);
}

TEST(PotentialEvapotranspiration, SunshineThresholdAndRadiationTerms) {
  struct Case {
    double cs[4];
    int result;
    double x0;
  } cases[] = {
      {{0.072, -0.808, 1.749, -0.239}, 0, 0.2431}, // the minimum of the cubic
      {{-0.2, 1.0, 0.0, 0.0}, 0, 0.2},
      {{0.5, 1.0, 0.0, 0.0}, 2, 0.0},
      {{0.3, 0.0, 0.0, 0.0}, 1, 0.0},
      {{-0.09, 0.0, 1.0, 0.0}, 0, 0.3}, // the quadratic's root
  };
  for (const Case& c : cases) {
    double x0 = -1.0;
    EXPECT_EQ(SunshineThreshold(c.cs, &x0), c.result) << c.cs[0];
    if (c.result == 0) {
      EXPECT_NEAR(x0, c.x0, 1e-4) << c.cs[0];
    }
  }
  double a = 0, b = 0;
  EXPECT_EQ(SolveQuadratic(&a, &b, -3.0, 2.0), 2);
  EXPECT_DOUBLE_EQ(a, 1.0);
  EXPECT_DOUBLE_EQ(b, 2.0);
  EXPECT_EQ(SolveQuadratic(&a, &b, 2.0, 1.0), 1);
  EXPECT_DOUBLE_EQ(a, -1.0);
  EXPECT_EQ(SolveQuadratic(&a, &b, 0.0, 1.0), 0);
  EXPECT_EQ(a, 0.0);

  // A measured ratio above 1 is taken as 1 by the caller; a sunshine-made ratio above 1 gives
  // no clouds.
  const double cs[4] = {-1.0 / 3.0, 4.0 / 3.0, 0.0, 0.0};
  EXPECT_DOUBLE_EQ(SunshineFromRatio(cs, 0.25, 1.0), 1.0);
  EXPECT_DOUBLE_EQ(SunshineFromRatio(cs, 0.25, 0.2), 0.0);
  EXPECT_DOUBLE_EQ(Cloudiness(1.2, true), 0.0);
  EXPECT_DOUBLE_EQ(Cloudiness(0.0, false), 0.997);
  EXPECT_DOUBLE_EQ(Cloudiness(1.0, false), 0.997 + 0.4473 - 1.4059);

  // The sub-intervals of the daylight: one for a one-minute step, one per hour for two days,
  // none without daylight; never a division by zero.
  struct Sub {
    double hours;
    int count;
  } subs[] = {{1.0 / 60.0, 1}, {0.0005, 1}, {0.0, 0}, {13.5, 14}, {48.0, 48}, {24.0005, 24}};
  for (const Sub& s : subs) {
    const SubIntervals i = DaylightSubIntervals(s.hours);
    EXPECT_EQ(i.count, s.count) << s.hours;
    if (s.count > 0) {
      EXPECT_DOUBLE_EQ(i.length * i.count, s.hours);
    }
  }
  // Sub-intervals with the sun at or below the horizon add nothing (a low sun would raise the
  // transmissivity to a huge power).
  const std::vector<double> cosines{-0.2, 0.0, 0.5, 0.8, 0.5, 0.01};
  const double tau = 0.75;
  double expected = 0.0;
  for (double c : {0.5, 0.8, 0.5, 0.01})
    expected += 1367.0 * 2.0 * std::pow(tau, 1.0 / c) * c;
  EXPECT_NEAR(ClearSkyRadiation(cosines, 2.0, tau, 1013.0), expected, 1e-9);
  EXPECT_EQ(ClearSkyRadiation(std::vector<double>{0.3, 0.017, 0.3}, 1.0, tau, 1013.0), 0.0);
  EXPECT_EQ(ClearSkyRadiation(std::vector<double>{}, 1.0, tau, 1013.0), 0.0);
}

} // namespace
