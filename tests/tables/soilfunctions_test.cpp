// The hydraulic and freezing tables of a soil record against the closed forms of van Genuchten
// and Mualem, their ends and hinted look-ups, and many threads reading one record.
#include "tables/soiltable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Van Genuchten parameters of the USDA textural classes (Carsel and Parrish 1988, Water
// Resour. Res. 24(5), 755-769, table 3), alpha converted from 1/cm to 1/m and Ks from cm/d
// to m/s.
struct SoilClass {
  const char* name;
  double thetaRes, thetaSat, alpha, n, ksat;
};
const SoilClass kClasses[] = {
    {"sand", 0.045, 0.43, 14.5, 2.68, 712.8 / 100 / 86400},
    {"loam", 0.078, 0.43, 3.6, 1.56, 24.96 / 100 / 86400},
    {"silt loam", 0.067, 0.45, 2.0, 1.41, 10.8 / 100 / 86400},
    {"clay", 0.068, 0.38, 0.8, 1.09, 4.8 / 100 / 86400},
};

// A record of two layers of the class, tables built as the reader builds them.
soil_table_entry Record(const SoilClass& c) {
  soil_table_entry e(1);
  e.AllocateLayers(2);
  for (int i = 0; i <= 2; ++i) {
    e.theta_sat[i] = c.thetaSat;
    e.theta_res[i] = c.thetaRes;
    e.alpha[i] = c.alpha;
    e.Par_n[i] = c.n;
    e.Par_m[i] = 1.0 - 1.0 / c.n;
    e.Par_tau[i] = 0.5;
    e.ksat[i] = c.ksat;
    e.BuildHydraulicTables(i);
  }
  return e;
}

// Closed forms of van Genuchten (1980) and Mualem (1976).
struct ClosedForm {
  double tr, ts, a, n, m, tau;
  explicit ClosedForm(const SoilClass& c)
      : tr(c.thetaRes), ts(c.thetaSat), a(c.alpha), n(c.n), m(1.0 - 1.0 / c.n), tau(0.5) {}
  double Se(double h) const { return std::pow(1.0 / (1.0 + std::pow(a * h, n)), m); }
  double Theta(double h) const { return tr + (ts - tr) * Se(h); }
  double Suction(double theta) const {
    const double se = (theta - tr) / (ts - tr);
    return std::pow(std::pow(se, -1.0 / m) - 1.0, 1.0 / n) / a;
  }
  double KrelOfSe(double se) const {
    const double f = 1.0 - std::pow(1.0 - std::pow(se, 1.0 / m), m);
    return std::pow(se, tau) * f * f;
  }
  double Krel(double theta) const { return KrelOfSe((theta - tr) / (ts - tr)); }
};

// Largest |f''| over [lo, hi], from second divided differences on a fine grid, with a margin
// for what the grid misses.
double CurvatureBound(const std::function<double(double)>& f, double lo, double hi) {
  const int steps = 2000;
  const double h = (hi - lo) / steps;
  double largest = 0.0;
  for (int k = 1; k < steps; ++k) {
    const double x = lo + k * h;
    largest = std::max(largest, std::fabs(f(x - h) - 2 * f(x) + f(x + h)) / (h * h));
  }
  return 1.1 * largest;
}

// Checks a look-up between two table points against the closed form: the linear interpolant
// errs by at most max|f''| / 2 (x - a)(b - x), and stays between the two table values.
void ExpectWithinInterpolationBound(const std::function<double(double)>& lookUp,
                                    const std::function<double(double)>& exact, double a, double b,
                                    const std::string& what) {
  const double lo = std::min(a, b), hi = std::max(a, b);
  const double bound = CurvatureBound(exact, lo, hi);
  for (int k = 1; k < 8; ++k) {
    const double x = lo + (hi - lo) * k / 8.0;
    const double value = lookUp(x);
    const double allowed = bound / 2 * (x - lo) * (hi - x) + 1e-14 * std::fabs(exact(x));
    EXPECT_LE(std::fabs(value - exact(x)), allowed) << what << " at " << x;
    EXPECT_GE(value, std::min(lookUp(lo), lookUp(hi))) << what << " at " << x;
    EXPECT_LE(value, std::max(lookUp(lo), lookUp(hi))) << what << " at " << x;
  }
}

TEST(HydraulicTables, EqualTheClosedFormAtTheTablePoints) {
  for (const SoilClass& c : kClasses) {
    const soil_table_entry e = Record(c);
    const ClosedForm exact(c);
    const std::vector<double>& h = e.suctionPoints[1];
    ASSERT_EQ(h, std::vector<double>(soil_table_entry::kSuctionPoints.begin(),
                                     soil_table_entry::kSuctionPoints.end()));
    EXPECT_EQ(e.thetaAtSuction[1][0], c.thetaSat);
    EXPECT_EQ(e.thetaAtSuction[1][30], c.thetaRes); // the last point carries theta_r
    EXPECT_EQ(e.thetaForKrel[1][30], c.thetaRes);
    EXPECT_EQ(e.kRel[1][30], 0.0);
    for (int j = 1; j < 30; ++j) {
      const double theta = exact.Theta(h[j]);
      EXPECT_NEAR(e.thetaAtSuction[1][j], theta, 1e-15) << c.name << " point " << j;
      EXPECT_EQ(e.thetaForKrel[1][j], e.thetaAtSuction[1][j]);
      EXPECT_NEAR(e.kRel[1][j], exact.KrelOfSe(exact.Se(h[j])), 1e-14) << c.name << " point " << j;
      // Look-ups at the points return the points.
      EXPECT_EQ(e.SuctionFromTheta(1, e.thetaAtSuction[1][j]), h[j]) << c.name << " " << j;
      EXPECT_EQ(e.RelConductivityFromTheta(1, e.thetaForKrel[1][j], 1.0), e.kRel[1][j]);
      if (j >= 4) {
        EXPECT_EQ(e.ThetaFromSuction(1, h[j]), e.thetaAtSuction[1][j]);
      }
    }
    EXPECT_EQ(e.ThetaFromSuction(1, 3.45), e.thetaAtSuction[1][22]); // field capacity
  }
}

TEST(HydraulicTables, LookUpsBetweenPointsStayWithinTheInterpolationBound) {
  for (const SoilClass& c : kClasses) {
    const soil_table_entry e = Record(c);
    const ClosedForm exact(c);
    const double* h = e.suctionPoints[1].data();
    const double* th = e.thetaAtSuction[1].data();
    // Suction intervals from 0.001 m on (the two before are flat) up to 125 m (the last
    // point is theta_r, not theta(150)).
    for (int k = 3; k <= 28; ++k)
      ExpectWithinInterpolationBound([&](double x) { return e.ThetaFromSuction(1, x); },
                                     [&](double x) { return exact.Theta(x); }, h[k], h[k + 1],
                                     std::string(c.name) + " theta(h)");
    // Water-content intervals away from saturation, where the closed forms are smooth.
    for (int k = 2; k <= 28; ++k) {
      ExpectWithinInterpolationBound([&](double x) { return e.SuctionFromTheta(1, x); },
                                     [&](double x) { return exact.Suction(x); }, th[k], th[k + 1],
                                     std::string(c.name) + " h(theta)");
      ExpectWithinInterpolationBound(
          [&](double x) { return e.RelConductivityFromTheta(1, x, 1.0); },
          [&](double x) { return exact.Krel(x); }, th[k], th[k + 1],
          std::string(c.name) + " K_rel(theta)");
    }
    // The flat intervals up to 0.001 m give the value at their start.
    EXPECT_EQ(e.ThetaFromSuction(1, 0.0003), c.thetaSat);
    EXPECT_EQ(e.ThetaFromSuction(1, 0.0008), th[2]);
  }
}

TEST(HydraulicTables, Ends) {
  const soil_table_entry e = Record(kClasses[1]);
  const double ts = 0.43, tr = 0.078;
  EXPECT_EQ(e.SuctionFromTheta(1, ts), 0.0);
  EXPECT_EQ(e.SuctionFromTheta(1, 0.5), 0.0);
  EXPECT_EQ(e.SuctionFromTheta(1, tr), 150.0);
  EXPECT_EQ(e.SuctionFromTheta(1, 0.01), 150.0);
  EXPECT_EQ(e.RelConductivityFromTheta(1, ts, 1.0), 1.0);
  EXPECT_EQ(e.RelConductivityFromTheta(1, tr, 1.0), 0.0);
  EXPECT_EQ(e.RelConductivityFromTheta(1, 0.01, 1.0), 0.0);
  EXPECT_EQ(e.ThetaFromSuction(1, 0.0), ts);
  EXPECT_EQ(e.ThetaFromSuction(1, -1.0), ts);
  EXPECT_EQ(e.ThetaFromSuction(1, 150.0), tr);
  EXPECT_EQ(e.ThetaFromSuction(1, 200.0), tr);
  // A cap below the water content is used in its place.
  EXPECT_EQ(e.RelConductivityFromTheta(1, ts, 0.3), e.RelConductivityFromTheta(1, 0.3, 1.0));
  EXPECT_LT(e.RelConductivityFromTheta(1, ts, 0.3), 1.0);
  // Not a number stays not a number, for the finite checks after the cell loops.
  const double nan = std::nan("");
  EXPECT_TRUE(std::isnan(e.SuctionFromTheta(1, nan)));
  EXPECT_TRUE(std::isnan(e.RelConductivityFromTheta(1, nan, 1.0)));
  EXPECT_TRUE(std::isnan(e.ThetaFromSuction(1, nan)));
}

// The hinted suction look-up must give the plain one's bits whatever hint it is handed: none, a
// stale one, one out of range, or the interval of the previous content. In a column that rises
// somewhere (flag 0) a content can lie in more than one interval; there the hint must not
// override the bisection. Without flags (a record built by hand) the same holds.
TEST(HydraulicTables, HintedSuctionLookUpEqualsThePlainOne) {
  const soil_table_entry falling = Record(kClasses[2]);
  ASSERT_EQ(falling.thetaAtSuctionFalling[1], 1);
  soil_table_entry unflagged = Record(kClasses[2]);
  unflagged.thetaAtSuctionFalling.clear();
  soil_table_entry rising = Record(kClasses[2]);
  std::swap(rising.thetaAtSuction[1][10], rising.thetaAtSuction[1][20]);
  rising.thetaAtSuctionFalling[1] = 0; // what the builder gives such a column
  const double nan = std::nan("");
  for (const soil_table_entry* e : {&falling, static_cast<const soil_table_entry*>(&unflagged),
                                    static_cast<const soil_table_entry*>(&rising)}) {
    int chained = 0;
    for (int i = 0; i <= 2000; ++i) {
      const double theta = 0.05 + 0.45 * i / 2000.0;
      const double plain = e->SuctionFromTheta(1, theta);
      EXPECT_EQ(e->SuctionFromTheta(1, theta, chained), plain) << theta;
      for (int hint = -1; hint <= soil_table_entry::kTablePoints + 1; ++hint) {
        int h = hint;
        EXPECT_EQ(e->SuctionFromTheta(1, theta, h), plain) << theta << " hint " << hint;
      }
    }
    int h = 12;
    EXPECT_TRUE(std::isnan(e->SuctionFromTheta(1, nan, h)));
  }
}

// The kept field capacity content is the look-up's value at 3.45 m, also for a record whose
// layers are built out of order or not yet built.
TEST(HydraulicTables, KeptFieldCapacityEqualsTheLookUp) {
  for (const SoilClass& c : kClasses) {
    const soil_table_entry e = Record(c);
    for (int k = 0; k <= 2; ++k) {
      EXPECT_EQ(e.FieldCapacityContent(k), e.ThetaFromSuction(k, 3.45)) << c.name;
      EXPECT_EQ(e.thetaAtFieldCapacity[static_cast<std::size_t>(k)], e.thetaAtSuction[k][22]);
    }
  }
  soil_table_entry e(1);
  e.AllocateLayers(2);
  for (int i = 0; i <= 2; ++i) {
    e.theta_sat[i] = 0.43;
    e.theta_res[i] = 0.078;
    e.alpha[i] = 3.6 + i;
    e.Par_n[i] = 1.56;
    e.Par_m[i] = 1.0 - 1.0 / 1.56;
    e.Par_tau[i] = 0.5;
  }
  e.BuildHydraulicTables(2);
  EXPECT_EQ(e.FieldCapacityContent(2), e.ThetaFromSuction(2, 3.45));
  e.BuildHydraulicTables(1); // layer 1 was not built when layer 2 was
  EXPECT_EQ(e.FieldCapacityContent(1), e.ThetaFromSuction(1, 3.45));
  EXPECT_NE(e.FieldCapacityContent(1), e.FieldCapacityContent(2));
}

// The builder flags a column that rises somewhere (an n below 1 makes it rise) or holds a NaN.
TEST(HydraulicTables, BuilderFlagsOnlyColumnsThatDoNotRise) {
  soil_table_entry e = Record(kClasses[0]);
  EXPECT_EQ(e.thetaAtSuctionFalling[1], 1);
  e.Par_n[1] = 0.5;
  e.Par_m[1] = 1.0 - 1.0 / 0.5;
  e.BuildHydraulicTables(1);
  EXPECT_EQ(e.thetaAtSuctionFalling[1], 0);
  e.Par_n[1] = kClasses[0].n;
  e.Par_m[1] = 1.0 - 1.0 / kClasses[0].n;
  e.BuildHydraulicTables(1);
  EXPECT_EQ(e.thetaAtSuctionFalling[1], 1);
  e.alpha[1] = std::nan("");
  e.BuildHydraulicTables(1);
  EXPECT_EQ(e.thetaAtSuctionFalling[1], 0);
}

// A loam record with its freezing tables built with the soil model's factor.
soil_table_entry FreezingRecord() {
  soil_table_entry e = Record(kClasses[1]);
  e.ksat[1] = 1e-5;
  e.ksat[2] = 2e-6;
  e.KMinFrozenSoil = 1e-9;
  e.lnKMinFrozenSoil = std::log(1e-9);
  e.DryDensity = {0.0, 1500.0, 1600.0};
  e.DryHeatCapacity = {0.0, 800.0, 850.0};
  for (int i = 1; i <= 2; ++i)
    e.BuildFreezingTables(i, 1.22);
  return e;
}

TEST(FreezingTables, ClosedFormAndShiftTable) {
  const soil_table_entry e = FreezingRecord();
  const ClosedForm exact(kClasses[1]);
  const std::vector<double>& unfrozen = e.unfrozenTable[1];
  const std::vector<double>& slope = e.unfrozenSlopeTable[1];
  const std::vector<double>& shift = e.temperatureShiftTable[1];
  ASSERT_EQ(unfrozen.size(), 1001u);
  EXPECT_EQ(unfrozen[0], 1.0);
  EXPECT_EQ(slope[0], 0.0);
  double steepest = 0.0, xPeak = 0.0;
  for (int k = 1; k <= 1000; ++k) {
    const double x = k * -0.01;
    const double hh = std::fabs(1.22 * x) * exact.a;
    EXPECT_NEAR(unfrozen[k], exact.Se(std::fabs(1.22 * x)), 1e-15) << k;
    const double expected = exact.m * exact.n * exact.a * 1.22 * std::pow(hh, exact.n - 1) *
                            std::pow(1 + std::pow(hh, exact.n), -1 - exact.m);
    EXPECT_NEAR(slope[k], expected, 1e-13 * expected) << k;
    if (slope[k] > steepest) {
      steepest = slope[k];
      xPeak = x;
    }
  }
  ASSERT_LT(xPeak, 0.0);
  // Dry soil shifts most, at the steepest slope nothing is shifted; all shifts are <= 0.
  EXPECT_DOUBLE_EQ(shift[0], -10.0 - 1.15 * xPeak);
  EXPECT_EQ(shift[1000], 0.0);
  for (int k = 0; k <= 1000; ++k)
    EXPECT_LE(shift[k], 0.0) << k;
  EXPECT_DOUBLE_EQ(e.TemperatureShift(1, 0.0), std::fabs(shift[0]));
  EXPECT_NEAR(e.TemperatureShift(1, 0.2505), std::fabs(0.5 * shift[250] + 0.5 * shift[251]), 1e-12);
  // Relative contents outside 0..1 take the first and last values.
  EXPECT_EQ(e.TemperatureShift(1, 1.5), std::fabs(shift[1000]));
  EXPECT_EQ(e.TemperatureShift(1, -1.5), std::fabs(shift[0]));
}

TEST(FreezingTables, WithoutAnySlopeEveryShiftIsTheRange) {
  soil_table_entry e = Record(kClasses[1]);
  e.alpha[1] = 0.0;
  e.BuildFreezingTables(1, 1.22);
  for (int k = 0; k <= 1000; ++k) {
    EXPECT_EQ(e.unfrozenSlopeTable[1][k], 0.0);
    EXPECT_EQ(e.temperatureShiftTable[1][k], -10.0) << k;
  }
}

TEST(FreezingTables, UnfrozenFractionAndSlope) {
  const soil_table_entry e = FreezingRecord();
  const std::vector<double>& unfrozen = e.unfrozenTable[1];
  const double ts = 0.43, tr = 0.078;
  struct Case {
    double T, theta;
    double fraction, slope;
  } cases[] = {
      {0.5, ts, 1.0, 0.0}, // above freezing
      // At the lowest table temperature the fraction is 0, while the slope is still
      // interpolated, from the last pair of points with weight 0 on the last.
      {-10.0, ts, 0.0, e.unfrozenSlopeTable[1][999]},
      {-12.0, ts, 0.0, 0.0},                                   // colder
      {-2.5, ts, unfrozen[250], e.unfrozenSlopeTable[1][250]}, // saturated: no shift
      {-1.0, tr, 1.0, 0.0}, // dry soil: the shift lifts the temperature above 0
      {-2.505, ts, 0.5 * unfrozen[250] + 0.5 * unfrozen[251],
       0.5 * e.unfrozenSlopeTable[1][250] + 0.5 * e.unfrozenSlopeTable[1][251]},
  };
  for (const Case& c : cases) {
    const double T[3] = {0.0, c.T, c.T};
    const double theta[3] = {0.0, c.theta, c.theta};
    double fraction[3] = {-1, -1, -1}, slope[3] = {-1, -1, -1};
    e.UnfrozenFraction(fraction, T, theta);
    e.UnfrozenFractionSlope(slope, T, theta);
    EXPECT_NEAR(fraction[1], c.fraction, 1e-14) << c.T << " " << c.theta;
    EXPECT_NEAR(slope[1], c.slope, 1e-12) << c.T << " " << c.theta;
    EXPECT_EQ(fraction[0], -1.0); // index 0 is no layer
  }
  double untouched[3] = {-1, -1, -1};
  e.UnfrozenFraction(untouched, nullptr, nullptr);
  e.UnfrozenFractionSlope(untouched, nullptr, nullptr);
  EXPECT_EQ(untouched[1], -1.0);
}

TEST(FreezingTables, FrozenConductivityAndHeatCapacities) {
  const soil_table_entry e = FreezingRecord();
  const double theta[3] = {0.0, 0.3, 0.3};
  const double thetaRef[3] = {0.0, 0.3, 0.6};
  double out[3] = {};
  e.FrozenConductivity(out, nullptr, theta, thetaRef);
  EXPECT_EQ(out[1], 1e-5);
  EXPECT_EQ(out[2], 2e-6);
  const double frozen[3] = {0.0, 0.0, 0.5};
  e.FrozenConductivity(out, frozen, theta, thetaRef);
  // Layer 1 wholly frozen at its reference content: the minimum conductivity.
  EXPECT_NEAR(out[1], 1e-9, 1e-21);
  // Layer 2: half frozen at half its reference content, g = 0.25.
  const double k2 = 2e-6 * e.RelConductivityFromTheta(2, 0.3, 1.0);
  EXPECT_NEAR(out[2], std::exp(0.75 * std::log(k2) + 0.25 * std::log(1e-9)), 1e-12 * out[2]);
  const double thawed[3] = {0.0, 1.0, 1.0};
  e.FrozenConductivity(out, thawed, theta, thetaRef);
  EXPECT_NEAR(out[1], 1e-5 * e.RelConductivityFromTheta(1, 0.3, 1.0), 1e-18);

  const double a = 1000, b = 4187, c = 2090, d = 1940;
  const double water[3] = {0.0, 0.3, 0.2};
  const double liquid[3] = {0.0, 0.5, 1.0};
  const double extra[3] = {0.0, 10.0, 0.0};
  struct Case {
    double T, ice;
  } cases[] = {{5.0, c}, {0.0, c}, {-10.0, (c + d) / 2}, {-20.0, d}, {-30.0, d}};
  for (const Case& k : cases) {
    const double T[3] = {0.0, k.T, k.T};
    double heat[3] = {};
    e.LayerHeatCapacities(T, heat, liquid, extra, water, a, b, c, d);
    EXPECT_DOUBLE_EQ(heat[1], 0.3 * a * (0.5 * b + 0.5 * k.ice) + 1500 * 800 + 10) << k.T;
    EXPECT_DOUBLE_EQ(heat[2], 0.2 * a * b + 1600 * 850) << k.T;
  }
}

// The soil model calls the look-ups from its cell loops, many threads on one record: the
// results must be those of a single thread, with no write to the record.
TEST(SoilFunctions, ManyThreadsAtOnceOnOneRecord) {
  const soil_table_entry e = FreezingRecord();
  const int samples = 2000;
  auto evaluate = [&](int k, std::vector<double>& r) {
    const double theta = 0.078 + (0.43 - 0.078) * k / samples;
    const double suction = 150.0 * k / samples;
    const double T[3] = {0.0, -10.0 * k / samples, 1.0 - 12.0 * k / samples};
    const double thetas[3] = {0.0, theta, 0.43 - (theta - 0.078)};
    const double ref[3] = {0.0, 0.43, 0.43};
    double fraction[3], slope[3], conductivity[3], heat[3];
    e.UnfrozenFraction(fraction, T, thetas);
    e.UnfrozenFractionSlope(slope, T, thetas);
    e.FrozenConductivity(conductivity, fraction, thetas, ref);
    e.LayerHeatCapacities(T, heat, fraction, thetas, thetas, 1000, 4187, 2090, 1940);
    r = {e.SuctionFromTheta(1, theta),
         e.RelConductivityFromTheta(2, theta, 0.4),
         e.ThetaFromSuction(1, suction),
         e.TemperatureShift(2, 1.0 * k / samples),
         fraction[1],
         fraction[2],
         slope[1],
         slope[2],
         conductivity[1],
         conductivity[2],
         heat[1],
         heat[2]};
  };
  std::vector<std::vector<double>> expected(samples + 1);
  for (int k = 0; k <= samples; ++k)
    evaluate(k, expected[k]);

  const int threadCount = 8;
  std::vector<int> mismatches(threadCount, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t)
    threads.emplace_back([&, t] {
      std::vector<double> r;
      for (int round = 0; round < 20; ++round)
        for (int k = (t * 97 + round) % (samples + 1), n = 0; n <= samples;
             ++n, k = (k + 1) % (samples + 1)) {
          evaluate(k, r);
          if (r != expected[k]) ++mismatches[t];
        }
    });
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < threadCount; ++t)
    EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

} // namespace
