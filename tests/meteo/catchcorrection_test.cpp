// The catch correction factors against hand values, and the refit of the elevation regression
// against the least-squares line of a known curve.
//
// A least-squares line through q(z) = c2 z^2 + c1 z + c0, sampled at n equally spaced
// elevations with mean m and variance v = step^2 (n^2 - 1) / 12, has the slope c1 + 2 c2 m
// and the intercept c0 + c2 (v - m^2) (the cubic moment of symmetric samples vanishes).
// With a factor 1 + alpha z on a segment a + b z, c2 = alpha b, c1 = b + alpha a, c0 = a.
#include "meteo/catchcorrection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>

namespace {

torrix::CatchCorrectionSettings Settings() {
  torrix::CatchCorrectionSettings s;
  s.doIt = 1;
  s.thresholdTemperature = 0.5;
  s.rainConstant = 1.05;
  s.rainSlope = 0.02;
  s.snowConstant = 1.2;
  s.snowSlope = 0.1;
  return s;
}

TEST(CatchCorrection, FactorsAtAboveAndBelowTheThreshold) {
  const torrix::CatchCorrectionSettings s = Settings();
  struct Case {
    double T, W;
    bool tValid, wValid;
    double expected;
  } cases[] = {
      {5.0, 0.0, true, true, 1.05},    // rain, calm: the constant alone
      {5.0, 4.0, true, true, 1.13},    // rain, windy: 0.02 * 4 + 1.05
      {0.6, 4.0, true, true, 1.13},    // just above the threshold: rain
      {0.5, 4.0, true, true, 1.6},     // at the threshold: snow, 0.1 * 4 + 1.2
      {0.5, 0.0, true, true, 1.2},     // snow, calm
      {-8.0, 7.5, true, true, 1.95},   // snow, windy
      {-8.0, -9999, true, false, 1.2}, // snow, wind missing: calm
      {-9999, 4.0, false, true, 1.13}, // temperature missing: rain
      {-9999, -9999, false, false, 1.05},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(torrix::CatchFactorOfValues(s, c.T, c.tValid, c.W, c.wValid), c.expected, 1e-12)
        << c.T << " deg C, " << c.W << " m/s";
  EXPECT_NEAR(torrix::CatchFactor(s, 0.5, 2.0), 1.4, 1e-12);
  EXPECT_NEAR(torrix::CatchFactor(s, 0.51, 2.0), 1.09, 1e-12);
}

// The factor F(z) = 1 + alpha z, counting its calls.
struct LinearFactor {
  double alpha;
  int calls = 0;
  std::function<double(double)> Function() {
    return [this](double z) {
      ++calls;
      return 1.0 + alpha * z;
    };
  }
};

TEST(CatchCorrection, RefitOfTheMiddleAndUpperSegments) {
  // h1 = 0: segment 2 over [0, 1000] (mean 500, variance 1e5), segment 3 over
  // [1000, max(2000, 3000)] (mean 2000, variance 4e5); alpha = 1e-4.
  torrix::ElevationRegression r;
  r.h1 = 0.0;
  r.h2 = 1000.0;
  r.a[1] = 2.0, r.b[1] = 0.004;
  r.a[2] = 2.0, r.b[2] = 0.004;
  r.a[3] = 5.0, r.b[3] = 0.001;
  LinearFactor f{1e-4};
  ASSERT_EQ(torrix::RefitForCatch(r, 3000.0, f.Function()), torrix::RefitOutcome::Refitted);
  EXPECT_NEAR(r.b[2], 0.004 + 1e-4 * 2.0 + 2 * 1e-4 * 0.004 * 500, 1e-12);  // 0.0046
  EXPECT_NEAR(r.a[2], 2.0 + 1e-4 * 0.004 * (1e5 - 500.0 * 500), 1e-9);      // 1.94
  EXPECT_NEAR(r.b[3], 0.001 + 1e-4 * 5.0 + 2 * 1e-4 * 0.001 * 2000, 1e-12); // 0.0019
  EXPECT_NEAR(r.a[3], 5.0 + 1e-4 * 0.001 * (4e5 - 2000.0 * 2000), 1e-9);    // 4.64
  // The two corrected lines still meet at 1000 m.
  EXPECT_NEAR(r.h2, (1.94 - 4.64) / (0.0019 - 0.0046), 1e-6);
  EXPECT_EQ(r.h1, 0.0);
  EXPECT_EQ(r.a[1], 2.0); // segment 1 untouched
  EXPECT_EQ(f.calls, 2 * torrix::kRefitSamples);
}

TEST(CatchCorrection, RefitOfTheLowerSegmentJoinsTheMiddle) {
  // A constant factor scales each refitted segment; the middle one then runs from segment 1's
  // end at h1 to segment 3's start at h2.
  torrix::ElevationRegression r;
  r.h1 = 500.0;
  r.h2 = 1500.0;
  r.a[1] = 1.0, r.b[1] = 0.002;
  r.a[2] = 9.0, r.b[2] = 9.0;
  r.a[3] = 4.0, r.b[3] = 0.001;
  ASSERT_EQ(torrix::RefitForCatch(r, 2000.0, [](double) { return 1.2; }),
            torrix::RefitOutcome::Refitted);
  EXPECT_NEAR(r.a[1], 1.2, 1e-12);
  EXPECT_NEAR(r.b[1], 0.0024, 1e-15);
  EXPECT_NEAR(r.a[3], 4.8, 1e-9);
  EXPECT_NEAR(r.b[3], 0.0012, 1e-15);
  EXPECT_NEAR(r.b[2], ((0.0012 * 1500 + 4.8) - (0.0024 * 500 + 1.2)) / 1000.0, 1e-12); // 0.0042
  EXPECT_NEAR(r.a[2], (0.0024 - 0.0042) * 500 + 1.2, 1e-9);                            // 0.3
  EXPECT_EQ(r.h1, 500.0);
  EXPECT_EQ(r.h2, 1500.0);
}

TEST(CatchCorrection, RefitEdgeCases) {
  auto regression = [](double h1, double h2, double b1, double b2, double b3) {
    torrix::ElevationRegression r;
    r.h1 = h1, r.h2 = h2;
    r.a[1] = 1.0, r.a[2] = 2.0, r.a[3] = 3.0;
    r.b[1] = b1, r.b[2] = b2, r.b[3] = b3;
    return r;
  };
  // h2 at or below 0: nothing to sample over; untouched, the factor never asked.
  for (double h2 : {0.0, -250.0}) {
    torrix::ElevationRegression r = regression(0.0, h2, 0.0, 0.001, 0.002);
    LinearFactor f{1e-4};
    EXPECT_EQ(torrix::RefitForCatch(r, 3000.0, f.Function()), torrix::RefitOutcome::NoUpperBound);
    EXPECT_EQ(r.h2, h2);
    EXPECT_EQ(r.a[2], 2.0);
    EXPECT_EQ(r.b[2], 0.001);
    EXPECT_EQ(f.calls, 0);
  }
  // Upper segment just below the highest cell: a fixed number of samples over [h2, 2 h2].
  {
    torrix::ElevationRegression r = regression(0.0, 2000.0, 0.0, 0.001, 0.002);
    LinearFactor f{0.0};
    torrix::RefitForCatch(r, 2000.000001, f.Function());
    EXPECT_EQ(f.calls, 2 * torrix::kRefitSamples);
    EXPECT_NEAR(r.b[3], 0.002, 1e-15);
  }
  // No upper slope, or h2 at the highest cell: segment 3 stays.
  for (auto [b3, highest] : {std::pair{0.0, 3000.0}, std::pair{0.002, 1000.0}}) {
    torrix::ElevationRegression r = regression(0.0, 1000.0, 0.0, 0.001, b3);
    LinearFactor f{1e-4};
    torrix::RefitForCatch(r, highest, f.Function());
    EXPECT_EQ(r.a[3], 3.0);
    EXPECT_EQ(r.b[3], b3);
    EXPECT_EQ(f.calls, torrix::kRefitSamples);
  }
  // Without h1, slopes of segments 2 and 3 within 0.0001 of each other: h2 stays.
  {
    torrix::ElevationRegression r = regression(0.0, 1000.0, 0.0, 0.001, 0.00105);
    LinearFactor f{0.0};
    torrix::RefitForCatch(r, 3000.0, f.Function());
    EXPECT_EQ(r.h2, 1000.0);
  }
  // h1 at or above h2: no middle segment to join; nothing divides by h2 - h1.
  for (double h1 : {600.0, 800.0}) {
    torrix::ElevationRegression r = regression(h1, 600.0, 0.002, 0.001, 0.003);
    LinearFactor f{1e-4};
    torrix::RefitForCatch(r, 3000.0, f.Function());
    EXPECT_EQ(r.a[2], 2.0);
    EXPECT_EQ(r.b[2], 0.001);
    EXPECT_TRUE(std::isfinite(r.a[1]) && std::isfinite(r.b[1]));
    EXPECT_TRUE(std::isfinite(r.a[3]) && std::isfinite(r.b[3]));
  }
}

} // namespace
