// The kernels of the meteorological interpolation against numbers computed without our code:
// the cases of tests/data/meteo/interpolation_kernels.txt, written by the Python script next to
// it from the definitions of the methods, and cases worked out by hand here.
#include "meteo/interpolation_kernels.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::IdwSettings;
using torrix::StationPoints;
using torrix::ValueBound;

constexpr ValueBound kBound{9999.0}; // missing marker -10000
const double kPi = std::acos(-1.0);

// Stations as arrays indexed 1 .. n, the way the kernels read them.
struct Stations {
  std::vector<double> x{0.0}, y{0.0}, z{0.0}, v{0.0};
  void Add(double sx, double sy, double sz, double sv) {
    x.push_back(sx);
    y.push_back(sy);
    z.push_back(sz);
    v.push_back(sv);
  }
  StationPoints Points() const {
    return {static_cast<int>(x.size()) - 1, v.data(), x.data(), y.data(), z.data()};
  }
};

IdwSettings Idw(double p, double maxDistance, double ratio = 1.0) {
  IdwSettings s;
  s.exponent = p;
  s.weightClass = static_cast<int>(std::floor(1000.0 * p));
  s.maxDistance = maxDistance;
  s.anisotropyRatio = ratio;
  return s;
}

// The lines of the script's file by kind: each line's numbers after the kind word (the fit
// lines keep their name as the first word).
struct ScriptCases {
  ScriptCases() {
    std::istringstream in(
        torrix::test::ReadFile(torrix::test::DataFile("meteo/interpolation_kernels.txt")));
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string kind;
      words >> kind;
      std::vector<std::string> fields;
      for (std::string w; words >> w;)
        fields.push_back(w);
      lines.push_back({kind, fields});
    }
  }
  struct Line {
    std::string kind;
    std::vector<std::string> fields;
    double operator[](std::size_t i) const { return std::stod(fields.at(i)); }
  };
  std::vector<Line> Of(const std::string& kind) const {
    std::vector<Line> out;
    for (const Line& l : lines)
      if (l.kind == kind) out.push_back(l);
    return out;
  }
  Stations StationSet() const {
    Stations s;
    for (const Line& l : Of("station"))
      s.Add(l[0], l[1], l[2], l[3]);
    return s;
  }
  std::vector<Line> lines;
};

// Relative to the expected value, absolute near zero.
void ExpectClose(double got, double expected, double tolerance, const std::string& what) {
  EXPECT_NEAR(got, expected, tolerance * std::max(1.0, std::fabs(expected))) << what;
}

TEST(InterpolationKernels, InverseDistanceAgainstTheScript) {
  const ScriptCases cases;
  const Stations stations = cases.StationSet();
  ASSERT_EQ(stations.Points().n, 5);
  const std::vector<ScriptCases::Line> idw = cases.Of("idw");
  ASSERT_EQ(idw.size(), 10u);
  for (const ScriptCases::Line& c : idw) {
    const double got = torrix::InverseDistanceValue(stations.Points(), Idw(c[0], c[1]), kBound,
                                                    c[2], c[3], nullptr);
    ExpectClose(got, c[4], 1e-12, "idw " + c.fields[0] + " " + c.fields[1]);
  }
  // Anisotropy: the kernel takes stations and point turned about any origin by the slope.
  for (const ScriptCases::Line& c : cases.Of("anisotropic")) {
    const double slope = c[3] * kPi / 180.0;
    std::vector<double> xr(stations.x.size()), yr(stations.y.size());
    for (std::size_t s = 1; s < xr.size(); ++s) {
      const torrix::RotatedPoint p =
          torrix::RotateAbout(stations.x[s], stations.y[s], 300.0, -200.0, slope);
      xr[s] = p.x;
      yr[s] = p.y;
    }
    const torrix::RotatedPoint point = torrix::RotateAbout(c[4], c[5], 300.0, -200.0, slope);
    const double got = torrix::AnisotropicInverseDistanceValue(stations.Points(), xr.data(),
                                                               yr.data(), Idw(c[0], c[1], c[2]),
                                                               kBound, point.x, point.y, nullptr);
    ExpectClose(got, c[6], 1e-9, "anisotropic slope " + c.fields[3]);
  }
}

TEST(InterpolationKernels, NearestStationLapseRatesAndRegressionAgainstTheScript) {
  const ScriptCases cases;
  const Stations stations = cases.StationSet();
  for (const ScriptCases::Line& c : cases.Of("nearest"))
    EXPECT_EQ(torrix::NearestStationValue(stations.Points(), kBound, c[0], c[1], nullptr), c[2])
        << c[0] << " " << c[1];
  for (const ScriptCases::Line& c : cases.Of("lapse")) {
    const torrix::LapseRateSettings lapse{c[0], c[1], c[2], c[3] != 0.0};
    ExpectClose(
        torrix::NearestStationLapseRateValue(stations.Points(), kBound, lapse, c[4], c[5], c[6]),
        c[7], 1e-12, "lapse " + c.fields[1] + " " + c.fields[2] + " z " + c.fields[6]);
  }
  for (const ScriptCases::Line& c : cases.Of("regression")) {
    regressionrecord r;
    r.a[1] = c[0];
    r.b[1] = c[1];
    r.h1 = c[2];
    r.a[2] = c[3];
    r.b[2] = c[4];
    r.h2 = c[5];
    r.a[3] = c[6];
    r.b[3] = c[7];
    r.c0 = c[8];
    r.cx = c[9];
    r.cy = c[10];
    ExpectClose(torrix::RegressionValue(r, kBound, -9999.0, c[11], c[12], c[13]), c[14], 1e-12,
                "regression at z " + c.fields[13] + ", trend " + c.fields[8]);
  }
  for (const ScriptCases::Line& c : cases.Of("rotate")) {
    const torrix::RotatedPoint p = torrix::RotateAbout(c[0], c[1], c[2], c[3], c[4] * kPi / 180.0);
    ExpectClose(p.x, c[5], 1e-9, "rotate x, slope " + c.fields[4]);
    ExpectClose(p.y, c[6], 1e-9, "rotate y, slope " + c.fields[4]);
  }
}

TEST(InterpolationKernels, RegressionFitAgainstTheScript) {
  const ScriptCases cases;
  const std::vector<ScriptCases::Line>& all = cases.lines;
  int fits = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].kind != "fit") continue;
    const ScriptCases::Line& c = all[i];
    torrix::RegressionFitSettings fit;
    fit.lowerInversion = c[1];
    fit.upperInversion = c[2];
    fit.tolerance = c[3];
    fit.overlap = static_cast<int>(c[4]);
    fit.clusterRange = c[5];
    fit.lapseRate = c[6];
    const int n = static_cast<int>(c[7]);
    Stations s;
    for (int k = 1; k <= n; ++k) {
      const ScriptCases::Line& st = all.at(i + static_cast<std::size_t>(k));
      ASSERT_EQ(st.kind, "fitstation");
      s.Add(st[0], st[1], st[2], st[3]);
    }
    const ScriptCases::Line& e = all.at(i + static_cast<std::size_t>(n) + 1);
    ASSERT_EQ(e.kind, "fitexpected");
    regressionrecord r;
    torrix::FitStationRegression(s.Points(), kBound, fit, r);
    const std::string name = c.fields[0];
    const double got[11] = {r.h1,   r.h2,   r.a[1], r.a[2], r.a[3], r.b[1],
                            r.b[2], r.b[3], r.c0,   r.cx,   r.cy};
    const char* labels[11] = {"h1", "h2", "a1", "a2", "a3", "b1", "b2", "b3", "c0", "cx", "cy"};
    for (std::size_t k = 0; k < 11; ++k)
      ExpectClose(got[k], e[k], 1e-9, name + " " + labels[k]);
    ++fits;
  }
  EXPECT_EQ(fits, 3);
}

// Inverse distance weighting as defined: weight d^-p (d = 1 where the distance is 0) within
// the maximum distance, of the stations with a valid value.
TEST(InterpolationKernels, InverseDistanceWeightsAreHandedOut) {
  Stations s;
  s.Add(500, 2500, 100, 4.0);
  s.Add(2500, 2500, 300, 8.0);
  s.Add(1500, 500, 200, -10000.0);
  std::vector<double> w(4, -1.0);
  // At station 1: its distance counts as 1, station 2 is 2000 m away.
  const double v =
      torrix::InverseDistanceValue(s.Points(), Idw(2.0, 1e12), kBound, 500, 2500, w.data());
  EXPECT_EQ(w[1], 1.0);
  EXPECT_EQ(w[2], 1.0 / 4e6);
  EXPECT_EQ(w[3], 0.0);
  EXPECT_DOUBLE_EQ(v, (4.0 + 8.0 / 4e6) / (1.0 + 1.0 / 4e6));
  // The nearest station hands out squared distances of the valid stations.
  std::vector<double> d(4, -1.0);
  EXPECT_EQ(torrix::NearestStationValue(s.Points(), kBound, 1500, 2500, d.data()), 8.0);
  EXPECT_EQ(d[1], 1e6);
  EXPECT_EQ(d[2], 1e6);
  EXPECT_EQ(d[3], -1.0);
}

TEST(InterpolationKernels, NearestStationTiesAndLapseRatesByHand) {
  Stations s;
  s.Add(500, 2500, 100, 4.0);
  s.Add(2500, 2500, 300, 8.0);
  // Stations 1 and 2 are equally far from (1500, 2500): the plain method takes the later one,
  // the lapse-rate method the earlier one.
  EXPECT_EQ(torrix::NearestStationValue(s.Points(), kBound, 1500, 2500, nullptr), 8.0);
  EXPECT_EQ(torrix::NearestStationLapseRateValue(s.Points(), kBound, {-0.0065}, 1500, 2500, 100),
            4.0);

  struct Case {
    const char* what;
    double stationValue, stationAltitude, z, height, upper;
    bool pType;
    double expected;
  };
  const std::vector<Case> cases = {
      {"no inversion", 10, 500, 1500, -9999, -9999, false, 3.5},
      {"station and cell below the inversion", 10, 500, 900, 1000, 0.004, false, 10 - 0.0065 * 400},
      {"station below, cell above", 10, 500, 1500, 1000, 0.004, false,
       10 - 0.0065 * 500 + 0.004 * 500},
      {"station above, cell above", 10, 1200, 1500, 1000, 0.004, false, 10 + 0.004 * 300},
      {"station above, cell below", 10, 1200, 800, 1000, 0.004, false,
       10 + 0.004 * (1000 - 1200) + (800 - 1000) * -0.0065},
      {"P-type keeps 0", 0, 500, 1500, -9999, -9999, true, 0.0},
      {"P-type lapses other values", 2, 500, 1500, -9999, -9999, true, 2 - 6.5},
  };
  for (const Case& c : cases) {
    Stations one;
    one.Add(1000, 1000, c.stationAltitude, c.stationValue);
    const torrix::LapseRateSettings lapse{-0.0065, c.height, c.upper, c.pType};
    EXPECT_NEAR(torrix::NearestStationLapseRateValue(one.Points(), kBound, lapse, 0, 0, c.z),
                c.expected, 1e-12)
        << c.what;
  }
}

TEST(InterpolationKernels, StationMethodsCombineIdwAndRegression) {
  Stations s;
  s.Add(0, 0, 100, 4.0);
  s.Add(1000, 0, 300, 8.0);
  regressionrecord r;
  r.h1 = 500;
  r.h2 = 1500;
  r.a[1] = 10;
  r.b[1] = -0.005;
  r.a[2] = 11;
  r.b[2] = -0.004;
  r.a[3] = 12;
  r.b[3] = -0.006;
  r.c0 = r.cx = r.cy = -10000;
  torrix::StationMethod m;
  m.bound = kBound;
  m.stations = s.Points();
  m.xRotated = s.x.data();
  m.yRotated = s.y.data();
  m.idw = Idw(2.0, 1e12);
  m.idwFraction = 0.25;
  m.regression = &r;
  // Half-way between the stations IDW gives their mean, 6; the regression at 200 m gives 9.
  struct Case {
    int method;
    double expected;
  };
  for (const Case& c : std::vector<Case>{{1, 6.0},
                                         {2, 9.0},
                                         {10, 9.0},
                                         {3, 0.25 * 6.0 + 0.75 * 9.0},
                                         {11, 0.25 * 6.0 + 0.75 * 9.0},
                                         {4, 8.0}, // equally near: the later station
                                         {12, 4.0 + 100 * -0.0065},
                                         {9, -10000.0}}) {
    m.method = c.method;
    m.lapse.lapseRate = -0.0065;
    EXPECT_NEAR(torrix::StationMethodValue(m, 500, 0, 500, 0, 200, nullptr), c.expected, 1e-12)
        << "method " << c.method;
  }
  // A missing part of methods 3 and 11 leaves the other one.
  m.method = 3;
  m.idw.maxDistance = 1.0;
  EXPECT_NEAR(torrix::StationMethodValue(m, 500, 0, 500, 0, 200, nullptr), 9.0, 1e-12);
  m.idw.maxDistance = 1e12;
  r.a[1] = -10000;
  EXPECT_NEAR(torrix::StationMethodValue(m, 500, 0, 500, 0, 200, nullptr), 6.0, 1e-12);
}

TEST(InterpolationKernels, CorrectionsAndScenarioValuesByHand) {
  const torrix::ValueLimits limits{2.0, 10.0, 11.0, 18.0, 17.0};
  struct Limit {
    double v, expected;
  };
  // Scaled first (x 2), then below 10 -> 11, otherwise above 18 -> 17.
  for (const Limit& c : std::vector<Limit>{{4, 11}, {5, 10}, {6, 12}, {9, 18}, {9.5, 17}})
    EXPECT_EQ(torrix::ScaledAndLimited(c.v, limits), c.expected) << c.v;

  struct Scenario {
    int method;
    double s, expected;
  };
  for (const Scenario& c : std::vector<Scenario>{{1, 2.5, 12.5},
                                                 {6, 2.5, 12.5},
                                                 {0, 1.5, 15.0},
                                                 {3, 1.1, 11.0},
                                                 {5, 1.5, 15.0},
                                                 {5, -9999.0, 10.0}, // grid without a value
                                                 {6, -9999.0, 10.0},
                                                 {1, -9999.0, -9989.0}})
    EXPECT_DOUBLE_EQ(torrix::WithScenario(10.0, c.method, c.s, -9999.0), c.expected)
        << c.method << " " << c.s;

  // Monthly values 1 .. 12 (January 1).
  torrix::ScenarioRow row{};
  for (int m = 1; m <= 12; ++m)
    row[static_cast<std::size_t>(m + 2)] = m;
  struct Day {
    int day, month;
    double expected;
  };
  // The rule: before the 16th, v(m) (d + L - 16) / L + v(m - 1) (16 - d) / L with L the days of
  // the month before; from the 16th on, v(m + 1) (d - 15) / L + v(m) (L + 15 - d) / L with L
  // the days of the month.
  for (const Day& c : std::vector<Day>{{16, 3, 94.0 / 31.0},
                                       {15, 3, 83.0 / 28.0}, // February has 28 days
                                       {1, 3, 69.0 / 28.0},
                                       {31, 3, 109.0 / 31.0},
                                       {1, 1, 196.0 / 31.0}, // from December's 12
                                       {31, 12, 196.0 / 31.0}})
    EXPECT_NEAR(torrix::ScenarioDayValue(row, c.day, c.month), c.expected, 1e-12)
        << c.day << "." << c.month;

  std::vector<torrix::ScenarioRow> points(3);
  points[1][1] = 0;
  points[1][2] = 0;
  points[1][15] = 5;
  points[2][1] = 1000;
  points[2][2] = 0;
  points[2][15] = 7;
  EXPECT_EQ(torrix::NearestScenarioValue(points.data(), 2, 100, 50), 5.0);
  EXPECT_EQ(torrix::NearestScenarioValue(points.data(), 2, 500, 0), 7.0); // tie: the later
  EXPECT_EQ(torrix::NearestScenarioValue(points.data(), 0, 500, 0), 0.0);
}

} // namespace
