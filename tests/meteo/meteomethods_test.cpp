// The point value, the anisotropy set-up and the station regression of the meteorological input
// through its object, each against a computation written out here from the method's definition.
// The kernels alone are tested in interpolation_kernels_test.cpp.
#include "meteo/meteoint.h"

#include "tests/meteo/meteofixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using torrix::test::MeteoBasin;
using torrix::test::MeteoSection;
using torrix::test::SmallMeteoBasin;
using torrix::test::StationFileText;

struct Station {
  double x, y, z, v;
};

const std::vector<Station> kStations = {
    {500, 2500, 100, 4.0}, {2500, 2500, 300, 8.0}, {1500, 500, 200, 6.0}, {3500, 1500, 400, 10.0}};

// An interpolation of the method over the small basin with the stations above.
struct Fixture {
  std::unique_ptr<MeteoBasin> basin = SmallMeteoBasin();
  std::unique_ptr<meteointerpol> m;

  explicit Fixture(int method, const std::function<void(MeteoSection&)>& change = {},
                   const std::vector<Station>& stations = kStations) {
    MeteoBasin& b = *basin;
    std::vector<double> z, x, y;
    std::string row = "2012 1 1 24";
    for (const Station& s : stations) {
      z.push_back(s.z);
      x.push_back(s.x);
      y.push_back(s.y);
      row += " " + std::to_string(s.v);
    }
    b.Write("stations.txt", StationFileText(z, x, y, {row}));
    b.Write("regression.txt", "jr mo\n2012 1 1 24 10 -0.005 500 11 -0.004 1500 12 -0.006 "
                              "-10000 0 0\n");
    MeteoSection s;
    s.method = method;
    s.stationLines = {b.dir.File("stations.txt")};
    s.line3 = method <= 8 ? b.dir.File("regression.txt")
                          : (method == 12 ? "-0.0065" : "1000 1400 200 0 50");
    if (change) change(s);
    int status = -1;
    m = b.Make(s.Text(), &status);
    EXPECT_EQ(status, 0) << testing::PrintToString(b.diag.Lines());
  }
  std::vector<double>& Values() { return m->files[0].values; }
  std::vector<double> w = std::vector<double>(64, 0.0);
};

// Inverse distance weighting as defined: weight d^-p (d = 1 where the distance is 0) within
// the maximum distance, of the stations with a valid value; anisotropy scales the distance
// along the rotated x axis by b/a.
double ExpectedIdw(const std::vector<Station>& stations, double x, double y, double p,
                   double maxDistance, double thetaDegrees = 0.0, double ratio = 1.0,
                   double lowest = -9999.0) {
  const double t = thetaDegrees * std::acos(-1.0) / 180.0;
  double sum = 0.0, weighted = 0.0;
  for (const Station& s : stations) {
    if (s.v < lowest) continue;
    const double ex = s.x - x, ey = s.y - y;
    const double dx = (std::cos(t) * ex + std::sin(t) * ey) * ratio;
    const double dy = -std::sin(t) * ex + std::cos(t) * ey;
    double d = std::hypot(dx, dy);
    if (d == 0.0) d = 1.0;
    if (d > maxDistance) continue;
    sum += std::pow(d, -p);
    weighted += s.v * std::pow(d, -p);
  }
  return sum == 0.0 ? -10000.0 : weighted / sum;
}

TEST(MeteoPointMethods, AnisotropyRotatesStationsAndCellsAndShortensOneAxis) {
  Fixture f(1, [](MeteoSection& s) {
    s.slope = 30;
    s.ratio = 0.5;
  });
  MeteoBasin& b = *f.basin;
  const double t = 30.0 * std::acos(-1.0) / 180.0;
  // The rotated cell centre of row 2, column 3, about the grid origin (0, 0).
  const double x = b.CellX(3), y = b.CellY(2);
  const double xr = std::cos(t) * x + std::sin(t) * y, yr = -std::sin(t) * x + std::cos(t) * y;
  const int xIndex = f.m->xRotIndex;
  ASSERT_GT(xIndex, 0);
  EXPECT_EQ(b.table[static_cast<std::size_t>(xIndex)].registryName, "CoordXRot_temperature");
  EXPECT_EQ(b.table[static_cast<std::size_t>(f.m->yRotIndex)].registryName,
            "CoordYRot_temperature");
  EXPECT_NEAR(f.m->xRotGrid[2][3], xr, 1e-9);
  EXPECT_NEAR(f.m->yRotGrid[2][3], yr, 1e-9);
  EXPECT_EQ(f.m->xRotGrid[1][1], b.nodata);
  const double expected = ExpectedIdw(kStations, x, y, 2.0, 1e6, 30.0, 0.5);
  const stationfile& stations = f.m->files[0];
  EXPECT_NEAR(torrix::AnisotropicInverseDistanceValue(
                  {stations.n, stations.values.data(), stations.x.data(), stations.y.data(),
                   stations.altitude.data()},
                  stations.xRotated, stations.yRotated, f.m->settings.idw, f.m->settings.bound, xr,
                  yr, f.w.data()),
              expected, 1e-9);
  // An isotropic interpolation differs: the case tests something.
  EXPECT_GT(std::fabs(expected - ExpectedIdw(kStations, x, y, 2.0, 1e6)), 0.01);
  // The point value rotates the point itself.
  EXPECT_NEAR(f.m->InterpolateAtPoint(f.w.data(), x, y, 0.0), expected, 1e-9);
}

TEST(MeteoPointMethods, RegressionSegmentsAndTrend) {
  Fixture f(2);
  regressionrecord& r = f.m->regression.current;
  auto value = [&](double x, double y, double z) {
    return torrix::RegressionValue(r, f.m->settings.bound, f.m->nodata, x, y, z);
  };
  // a1 b1 h1 a2 b2 h2 a3 b3 as read: 10 -0.005 500 11 -0.004 1500 12 -0.006, no trend.
  struct Case {
    double z;
    double expected;
  };
  for (const Case& c : std::vector<Case>{{499, 10 - 0.005 * 499},
                                         {500, 11 - 0.004 * 500},   // h1 is segment 2
                                         {1500, 11 - 0.004 * 1500}, // so is h2
                                         {1501, 12 - 0.006 * 1501}})
    EXPECT_DOUBLE_EQ(value(100, 200, c.z), c.expected) << c.z;
  r.c0 = 3;
  r.cx = 0.001;
  r.cy = -0.002;
  EXPECT_DOUBLE_EQ(value(100, 200, 400), 3 + 0.1 - 0.4 - 0.005 * 400);
  EXPECT_DOUBLE_EQ(value(100, 200, 1000), 3 + 0.1 - 0.4 - 10 + 11 - 0.004 * 1000);
  // Without a position the trend is left out.
  EXPECT_DOUBLE_EQ(value(-9999, -9999, 1000), 11 - 0.004 * 1000);
  r.a[1] = -10000;
  EXPECT_EQ(value(100, 200, 1000), -10000.0);
}

TEST(MeteoPointMethods, PointValueCombinesCorrectsAndAddsScenarios) {
  // Method 3 at a station: IDW gives its value; the regression of the file at z = 200 m.
  const double g = 10 - 0.005 * 200; // below h1 = 500
  struct Case {
    const char* what;
    double maxDistance;
    bool regressionMissing;
    double expected;
  };
  const std::vector<Case> cases = {
      {"both", 1e6, false, 0.25 * ExpectedIdw(kStations, 500, 2500, 2, 1e6) + 0.75 * g},
      {"IDW missing: regression alone", 0.5, false, g},
      {"regression missing: IDW alone", 1e6, true, ExpectedIdw(kStations, 500, 2500, 2, 1e6)},
  };
  for (const Case& c : cases) {
    Fixture f(3, [&](MeteoSection& s) {
      s.fraction = 0.25;
      s.maxDistance = c.maxDistance;
    });
    if (c.regressionMissing) f.m->regression.current.a[1] = -10000;
    EXPECT_NEAR(f.m->InterpolateAtPoint(f.w.data(), 500, 2500, 200), c.expected, 1e-12) << c.what;
  }
  // Scaling, then the limits (line 14 below -> line 15, else line 16 above -> line 17), then
  // the scenario of the nearest point for the day.
  Fixture f(4, [](MeteoSection& s) {
    s.scaling = 2.0;
    s.lowerLimit = 10;
    s.lowerReplacement = 11;
    s.upperLimit = 18;
    s.upperReplacement = 17;
    s.scenario = "1\n1\n2\n0 0 1 2 3 4 5 6 7 8 9 10 11 12\n5000 5000 "
                 "10 20 30 40 50 60 70 80 90 100 110 120\n";
  });
  f.m->currentDate = {24, 16, 3, 2012};
  EXPECT_DOUBLE_EQ(f.m->InterpolateAtPoint(f.w.data(), 500, 2500, 0), 11 + (4 + 30 * 3) / 31.0);
  EXPECT_DOUBLE_EQ(f.m->InterpolateAtPoint(f.w.data(), 3500, 1500, 0), 17 + (40 + 30 * 30) / 31.0);
  f.m->currentDate = {24, 15, 3, 2012};
  EXPECT_DOUBLE_EQ(f.m->InterpolateAtPoint(f.w.data(), 2400, 2400, 0), 16 + (27 * 3 + 2) / 28.0);
  EXPECT_DOUBLE_EQ(f.m->scenariotable[1][15], (27 * 3 + 2) / 28.0);
  // A missing value is returned as it is.
  f.Values() = {-10000, -10000, -10000, -10000, -10000};
  EXPECT_EQ(f.m->InterpolateAtPoint(f.w.data(), 500, 2500, 0), -10000.0);
}

// The station regression with inversions against lines worked out by hand: below the lower
// inversion Il = 1000 m v = 10 - 0.005 z, above it lines of the cases.
constexpr double kAnyTrend = 999.0;

struct FitCase {
  const char* what;
  std::vector<Station> stations;
  double lapse;      // above the upper inversion, -9999: none
  double c0Expected; // -10000: no trend; kAnyTrend: not checked
  double h1, h2;
  double a[4], b[4];
};

std::vector<Station> Line(const std::vector<double>& z, double a, double b, double x0 = 0.0) {
  std::vector<Station> s;
  for (std::size_t i = 0; i < z.size(); ++i)
    s.push_back({x0 + 1000.0 * static_cast<double>(i), 700.0 * static_cast<double>(i * i % 5), z[i],
                 a + b * z[i]});
  return s;
}

std::vector<Station> Join(std::vector<Station> a, const std::vector<Station>& b) {
  for (const Station& s : b)
    a.push_back({s.x + 333, s.y + 1777, s.z, s.v});
  return a;
}

TEST(MeteoStationRegression, SegmentsInversionsAndTrendAgainstHandComputedLines) {
  const auto lower = Line({200, 400, 600}, 10, -0.005);
  const double cluster = 0.5 / 890.0; // slope from (110, 6) to the upper line at Il, 6.5
  const std::vector<FitCase> cases = {
      {"lines cross at 1500 m, inside the tolerance",
       Join(lower, Line({1600, 2000, 2400}, 14.5, -0.008)),
       -9999,
       10,
       0,
       1500,
       {0, 10, 10, 14.5},
       {0, 0, -0.005, -0.008}},
      {"lines cross at 3000 m: the layer joins them",
       Join(lower, Line({1600, 2000, 2400}, 13, -0.006)),
       -9999,
       10,
       1000,
       1400,
       {0, 10, 6, 13},
       {0, -0.005, -0.001, -0.006}},
      {"parallel lines: the crossing is the lower inversion",
       Join(lower, Line({1600, 2000, 2400}, 12, -0.005)),
       -9999,
       10,
       0,
       1000,
       {0, 10, 10, 12},
       {0, 0, -0.005, -0.005}},
      {"fixed lapse rate above the upper inversion",
       Join(lower, Line({1600, 2000, 2400}, 14.5, -0.008)),
       -0.0065,
       kAnyTrend,
       0,
       1500,
       {0, 10, 10, 2.5 + 0.0065 * 1500},
       {0, 0, -0.005, -0.0065}},
      {"all stations above the lower inversion",
       Line({1200, 1600, 2000, 2400}, 14.5, -0.008),
       -9999,
       14.5,
       0,
       1000,
       {0, 14.5, 14.5, 14.5},
       {0, 0, -0.008, -0.008}},
      {"three stations within the cluster range are one point",
       Join({{0, 0, 100, 5}, {3000, 100, 110, 6}, {500, 2500, 120, 7}},
            Line({1600, 2000, 2400}, 14.5, -0.008)),
       -9999,
       kAnyTrend,
       0,
       1000,
       {0, 6.5 - 1000 * cluster, 6.5 - 1000 * cluster, 14.5},
       {0, 0, cluster, -0.008}},
      {"one class at one altitude is one point",
       Join(lower, {{0, 0, 1600, 2}, {1000, 0, 1600, 3}, {2000, 900, 1600, 4}}),
       -9999,
       kAnyTrend,
       0,
       1000,
       {0, 10, 10, 0},
       {0, 0, -0.005, 0}},
      {"a single point on the inversion continues the upper line",
       Join({{0, 0, 1000, 4}, {3000, 100, 1000, 5}}, Line({1600, 2000, 2400}, 14.5, -0.008)),
       -9999,
       kAnyTrend,
       0,
       1000,
       {0, 14.5, 14.5, 14.5},
       {0, 0, -0.008, -0.008}},
      {"exactly three valid stations: no trend",
       Join({{0, 0, 200, 9}, {0, 0, 5000, -10000}}, Line({1600, 2000}, 14.5, -0.008)),
       -9999,
       -10000,
       0,
       0,
       {},
       {}},
      {"a value of exactly -N takes no part",
       Join(Join(lower, Line({1600, 2000, 2400}, 14.5, -0.008)), {{9000, 9000, 5000, -9999}}),
       -9999,
       10,
       0,
       1500,
       {0, 10, 10, 14.5},
       {0, 0, -0.005, -0.008}},
      {"stations on one line: no trend",
       {{0, 500, 200, 9},
        {1000, 500, 400, 8},
        {2000, 500, 600, 7},
        {3000, 500, 1600, 1.7},
        {4000, 500, 2000, -1.5},
        {5000, 500, 2400, -4.7}},
       -9999,
       -10000,
       0,
       1500,
       {0, 10, 10, 14.5},
       {0, 0, -0.005, -0.008}},
  };
  for (const FitCase& c : cases) {
    Fixture f(10, {}, c.stations);
    f.m->settings.fit.lapseRate = c.lapse;
    f.m->CalcRegressionFromStations(0);
    const regressionrecord& r = f.m->regression.current;
    if (c.c0Expected == -10000) {
      EXPECT_EQ(r.c0, -10000.0) << c.what;
      EXPECT_EQ(r.cx, -10000.0) << c.what;
      if (c.a[1] == 0 && c.b[2] == 0) continue; // only the trend is checked
    } else if (c.c0Expected != kAnyTrend) {
      EXPECT_NEAR(r.c0, c.c0Expected, 1e-9) << c.what;
      EXPECT_NEAR(r.cx, 0.0, 1e-12) << c.what;
      EXPECT_NEAR(r.cy, 0.0, 1e-12) << c.what;
    }
    EXPECT_NEAR(r.h1, c.h1, 1e-9) << c.what;
    EXPECT_NEAR(r.h2, c.h2, 1e-9) << c.what;
    if (std::string(c.what).find("one altitude") != std::string::npos) {
      // Line 2 from (1600, 3) to the lower line's value at Il, 5.
      const double b2 = (5.0 - 3.0) / (1000.0 - 1600.0), a2 = (-0.005 - b2) * 1000 + 10;
      EXPECT_NEAR(r.h2, 1000.0, 1e-9) << c.what; // crossing at Il itself
      EXPECT_NEAR(r.a[3], a2, 1e-12) << c.what;
      EXPECT_NEAR(r.b[3], b2, 1e-12) << c.what;
      EXPECT_NEAR(r.a[2], 10, 1e-12) << c.what;
      continue;
    }
    for (int j = 1; j <= 3; ++j) {
      EXPECT_NEAR(r.a[j], c.a[j], 1e-9) << c.what << " a" << j;
      EXPECT_NEAR(r.b[j], c.b[j], 1e-12) << c.what << " b" << j;
    }
    // Every segment meets the next one where they change.
    if (r.h1 > 0) {
      EXPECT_NEAR(r.a[1] + r.b[1] * r.h1, r.a[2] + r.b[2] * r.h1, 1e-9) << c.what;
    }
    if (std::string(c.what).find("parallel") == std::string::npos) {
      EXPECT_NEAR(r.a[2] + r.b[2] * r.h2, r.a[3] + r.b[3] * r.h2, 1e-9) << c.what;
    }
  }
}

TEST(MeteoStationRegression, NoValidStationIsNoRegression) {
  Fixture f(10, {}, {{0, 0, 100, -10000}, {10, 10, 200, 20000}});
  f.m->CalcRegressionFromStations(0);
  EXPECT_EQ(f.m->regression.current.a[1], -10000.0);
  EXPECT_EQ(f.m->InterpolateAtPoint(f.w.data(), 0, 0, 100), -10000.0);
}

TEST(MeteoStationRegression, TrendOfTheResidualsIsTheirLeastSquaresPlane) {
  // Residuals 0.001 x - 0.002 y + e with small e: the plane through them by least squares,
  // solved here by elimination on the normal equations in long double.
  std::vector<Station> s =
      Join(Line({200, 400, 600}, 10, -0.005), Line({1600, 2000, 2400}, 14.5, -0.008));
  const double e[6] = {0.3, -0.1, 0.2, -0.4, 0.1, 0.05};
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i].v += 0.001 * s[i].x - 0.002 * s[i].y + e[i];
  Fixture f(10, {}, s);
  f.m->CalcRegressionFromStations(0);
  const regressionrecord& r = f.m->regression.current;
  // Residuals of the fitted segments, plus a1.
  long double A[3][4] = {};
  for (const Station& st : s) {
    const int j = st.z > r.h2 ? 3 : (st.z >= r.h1 ? 2 : 1);
    const long double q = st.v - (r.a[j] + r.b[j] * st.z) + r.a[1];
    const long double row[3] = {1.0L, st.x, st.y};
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k)
        A[i][k] += row[i] * row[k];
      A[i][3] += row[i] * q;
    }
  }
  for (int i = 0; i < 3; ++i)
    for (int k = i + 1; k < 3; ++k) {
      const long double factor = A[k][i] / A[i][i];
      for (int l = i; l < 4; ++l)
        A[k][l] -= factor * A[i][l];
    }
  long double sol[3];
  for (int i = 2; i >= 0; --i) {
    long double v = A[i][3];
    for (int k = i + 1; k < 3; ++k)
      v -= A[i][k] * sol[k];
    sol[i] = v / A[i][i];
  }
  EXPECT_NEAR(r.c0, static_cast<double>(sol[0]), 1e-8);
  EXPECT_NEAR(r.cx, static_cast<double>(sol[1]), 1e-11);
  EXPECT_NEAR(r.cy, static_cast<double>(sol[2]), 1e-11);
  EXPECT_GT(std::fabs(r.cx), 1e-4);
}

} // namespace
