// The kernels of the temperature pre-run (soil/heat/soiltemperatureprerun.h): the end of a day, the
// degree-days, the period, the reference layers, the conductivities, TTOP and the start
// profile, against hand-computed values and tests/data/soil/prerun_profile.py (its output
// prerun_profile.txt).
#include "soil/heat/soiltemperatureprerun.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Relative tolerance against the script: the same formulas in another order of operations.
constexpr double kScriptTolerance = 1e-12;

void ExpectClose(double actual, double expected, const std::string& what) {
  EXPECT_NEAR(actual, expected, kScriptTolerance * std::max(1.0, std::fabs(expected))) << what;
}

// One line of prerun_profile.txt: its kind, its words before the first "|" and the numbers
// after each "|".
struct DataLine {
  std::string kind;
  std::vector<std::string> head;
  std::vector<std::vector<double>> parts;
};

std::vector<DataLine> ReadProfileData() {
  std::istringstream in(torrix::test::ReadFile(torrix::test::DataFile("soil/prerun_profile.txt")));
  std::vector<DataLine> lines;
  for (std::string text; std::getline(in, text);) {
    if (text.empty() || text[0] == '#') continue;
    std::istringstream words(text);
    DataLine line;
    words >> line.kind;
    for (std::string word; words >> word;) {
      if (word == "|")
        line.parts.emplace_back();
      else if (line.parts.empty())
        line.head.push_back(word);
      else
        line.parts.back().push_back(std::stod(word));
    }
    lines.push_back(line);
  }
  return lines;
}

// A column of the data file: arrays over levels 0..n as the kernels take them.
struct ColumnData {
  int n = 0;
  std::vector<double> thickness, thetaSat, theta, lambdaSolid, height;

  torrix::PreRunColumn Column() const {
    torrix::PreRunColumn c;
    c.n = n;
    c.thickness = thickness.data();
    c.thetaSat = thetaSat.data();
    c.theta = theta.data();
    c.lambdaSolid = lambdaSolid.data();
    c.height = height.data();
    return c;
  }
};

std::map<std::string, ColumnData> Columns(const std::vector<DataLine>& lines) {
  std::map<std::string, ColumnData> columns;
  for (const DataLine& line : lines) {
    if (line.kind != "column") continue;
    ColumnData c;
    c.n = std::stoi(line.head.at(1));
    const std::vector<double>& v = line.parts.at(0);
    const auto n = static_cast<std::size_t>(c.n);
    for (std::vector<double>* target : {&c.thickness, &c.thetaSat, &c.theta, &c.lambdaSolid})
      target->assign(1, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
      c.thickness.push_back(v.at(k));
      c.thetaSat.push_back(v.at(n + k));
      c.theta.push_back(v.at(2 * n + k));
      c.lambdaSolid.push_back(v.at(3 * n + k));
    }
    c.height = line.parts.at(1);
    columns[line.head.at(0)] = c;
  }
  return columns;
}

TEST(TemperaturePreRunKernels, EndOfDay) {
  const struct {
    long hour;
    double shiftHours; // min_to_int_end [h]
    bool ends;
  } cases[] = {
      {24, 0.0, true}, // hourly or daily steps without shift: the step of hour 24
      {23, 0.0, false}, {1, 0.0, false}, {0, 0.0, false},
      {23, 1.0, true}, // data hour 23 with the step ending an hour later
      {23, 1.5, true}, // whole hours of 90 min: 1
      {22, 1.5, false}, {24, 0.5, true}, {23, 0.5, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(torrix::EndsDay(c.hour, c.shiftHours), c.ends) << c.hour << " + " << c.shiftHours;
}

TEST(TemperaturePreRunKernels, DayMeansIntoDegreeDays) {
  const struct {
    double mean, freezing, thawing; // [degC], the sums after [degC d] from 10 and 20
  } cases[] = {
      {-2.5, 12.5, 20.0},
      {3.0, 10.0, 23.0},
      {0.0, 10.0, 20.0}, // exactly 0 counts as thawing and adds 0
  };
  for (const auto& c : cases) {
    double freezing = 10.0, thawing = 20.0;
    torrix::AddDayMean(c.mean, freezing, thawing);
    EXPECT_EQ(freezing, c.freezing) << c.mean;
    EXPECT_EQ(thawing, c.thawing) << c.mean;
  }
  // A day of hourly steps at -2 and +2 degC: its mean is exactly 0, neither sum moves.
  double daySum = 0.0, freezing = 0.0, thawing = 0.0;
  int steps = 0;
  for (long hour = 1; hour <= 24; ++hour) {
    daySum += hour % 2 ? -2.0 : 2.0;
    ++steps;
    if (torrix::EndsDay(hour, 0.0)) torrix::AddDayMean(daySum / steps, freezing, thawing);
  }
  EXPECT_EQ(steps, 24);
  EXPECT_EQ(freezing, 0.0);
  EXPECT_EQ(thawing, 0.0);
}

TEST(TemperaturePreRunKernels, AgainstTheScript) {
  const std::vector<DataLine> lines = ReadProfileData();
  const std::map<std::string, ColumnData> columns = Columns(lines);
  std::map<std::string, int> counts;
  for (const DataLine& line : lines) {
    const std::string what = line.kind + " " + [&] {
      std::string h;
      for (const std::string& word : line.head)
        h += word + " ";
      return h;
    }();
    ++counts[line.kind];
    if (line.kind == "layers") {
      const int n = std::stoi(line.head.at(0));
      std::vector<double> thickness{0.0};
      for (int k = 1; k <= n; ++k)
        thickness.push_back(std::stod(line.head.at(static_cast<std::size_t>(k))));
      const torrix::ReferenceLayers r = torrix::FindReferenceLayers(thickness.data(), n);
      EXPECT_EQ(r.kd, static_cast<int>(line.parts.at(0).at(0))) << what;
      EXPECT_EQ(r.kr, static_cast<int>(line.parts.at(0).at(1))) << what;
    } else if (line.kind == "period") {
      ExpectClose(torrix::PreRunPeriod(std::stol(line.head.at(0)), std::stod(line.head.at(1))),
                  line.parts.at(0).at(0), what);
    } else if (line.kind == "conductivity") {
      const std::vector<double> v{std::stod(line.head.at(0)), std::stod(line.head.at(1)),
                                  std::stod(line.head.at(2)), std::stod(line.head.at(3))};
      ExpectClose(torrix::LayerConductivity(v[0], v[1], v[2], v[3]), line.parts.at(0).at(0), what);
    } else if (line.kind == "profile") {
      const ColumnData& c = columns.at(line.head.at(0));
      const int kd = std::stoi(line.head.at(1));
      const double meanTemperature = std::stod(line.head.at(2)), ttop = std::stod(line.head.at(3));
      const double heatFlux = std::stod(line.head.at(4));
      std::vector<double> T(static_cast<std::size_t>(c.n) + 1, -77.0);
      T[0] = std::stod(line.head.at(5));
      torrix::TemperatureProfile(c.Column(), kd, meanTemperature, ttop, heatFlux, T.data());
      const std::vector<double>& expected = line.parts.at(0);
      ASSERT_EQ(expected.size(), T.size()) << what;
      for (std::size_t k = 0; k < T.size(); ++k)
        ExpectClose(T[k], expected[k], what + "level " + std::to_string(k));
    } else if (line.kind == "year") {
      // A synthetic year of hourly steps, summed as the module sums them.
      const ColumnData& c = columns.at(line.head.at(0));
      const std::vector<double>& e = line.parts.at(0);
      double freezing = 0.0, thawing = 0.0, annual = 0.0, daySum = 0.0;
      long steps = 0;
      int daySteps = 0;
      for (std::size_t season = 0; season < 2; ++season) {
        const int days = std::stoi(line.head.at(1 + 3 * season));
        const double mean = std::stod(line.head.at(2 + 3 * season));
        const double amplitude = std::stod(line.head.at(3 + 3 * season));
        for (int day = 0; day < days; ++day)
          for (long hour = 1; hour <= 24; ++hour) {
            const double t = hour % 2 ? mean + amplitude : mean - amplitude;
            daySum += t;
            annual += t;
            ++daySteps;
            ++steps;
            if (torrix::EndsDay(hour, 0.0)) {
              torrix::AddDayMean(daySum / daySteps, freezing, thawing);
              daySum = 0.0;
              daySteps = 0;
            }
          }
      }
      ExpectClose(freezing, e.at(0), what + "FDD");
      ExpectClose(thawing, e.at(1), what + "TDD");
      torrix::PreRunClimate climate;
      climate.meanTemperature = annual / static_cast<double>(steps);
      climate.freezingDegreeDays = freezing;
      climate.thawingDegreeDays = thawing;
      climate.periodDays = torrix::PreRunPeriod(steps, 60.0);
      climate.nFactorFreezing = std::stod(line.head.at(7));
      climate.nFactorThawing = std::stod(line.head.at(8));
      climate.heatFlux = std::stod(line.head.at(9));
      ExpectClose(climate.meanTemperature, e.at(2), what + "Tmean");
      ExpectClose(climate.periodDays, e.at(3), what + "P");
      std::vector<double> T(static_cast<std::size_t>(c.n) + 1, -77.0);
      T[0] = std::stod(line.head.at(10));
      const torrix::PreRunProfile p =
          torrix::InitialTemperatureProfile(c.Column(), climate, T.data());
      EXPECT_EQ(p.layers.kd, static_cast<int>(e.at(4))) << what;
      EXPECT_EQ(p.layers.kr, static_cast<int>(e.at(5))) << what;
      ExpectClose(p.ttop, e.at(6), what + "TTOP");
      EXPECT_EQ(p.permafrost, e.at(6) < 0.0) << what;
      ASSERT_EQ(e.size(), 7 + T.size()) << what;
      for (std::size_t k = 0; k < T.size(); ++k)
        ExpectClose(T[k], e.at(7 + k), what + "level " + std::to_string(k));
    }
  }
  EXPECT_EQ(counts["column"], 2);
  EXPECT_EQ(counts["layers"], 8);
  EXPECT_EQ(counts["period"], 5);
  EXPECT_EQ(counts["conductivity"], 6);
  EXPECT_EQ(counts["profile"], 5);
  EXPECT_EQ(counts["year"], 3);
}

// Hand-computed columns of solid rock (theta_s = theta = 0): the conductivity is the dry one,
// thawed or frozen alike.
TEST(TemperaturePreRunKernels, RockColumnsByHand) {
  constexpr int n = 5;
  const std::vector<double> thickness{0.0, 0.5, 0.5, 0.5, 0.5, 0.5};
  const std::vector<double> zero(n + 1, 0.0);
  const std::vector<double> lambda(n + 1, 3.0);
  const std::vector<double> height{100.0, 99.5, 99.0, 98.5, 98.0, 97.5};
  torrix::PreRunColumn column;
  column.n = n;
  column.thickness = thickness.data();
  column.thetaSat = zero.data();
  column.theta = zero.data();
  column.lambdaSolid = lambda.data();
  column.height = height.data();
  EXPECT_EQ(torrix::LayerConductivity(0.0, 0.0, 3.0, 0.5562), 3.0);
  EXPECT_EQ(torrix::LayerConductivity(0.0, 0.0, 3.0, 2.33), 3.0);
  // Layers of 0.5 m reach 1 m at the second: kd = 2, kr = 1.
  const torrix::ReferenceLayers r = torrix::FindReferenceLayers(thickness.data(), n);
  EXPECT_EQ(r.kd, 2);
  EXPECT_EQ(r.kr, 1);

  const struct {
    const char* what;
    double freezing, thawing, nF, nT, heatFlux;
    bool permafrost;
    std::vector<double> T; // [0..n] (level 0 before: 9)
  } cases[] = {
      // Equal sums with equal conductivities: TTOP = 0, no permafrost; the flux of 0.06 W/m2
      // warms each layer below the first by 0.5 x 0.06 / 3 = 0.01 K.
      {"TTOP 0", 900.0, 900.0, 1.0, 1.0, 0.06, false, {9.0, 0.0, 0.01, 0.02, 0.03, 0.04}},
      // TTOP = (1 x 730 - 1 x 1460) / 365 = -2 at kd = 2; above it the line to Tmean = -2 at
      // the surface; below it -2 + 0.5 x 0.3 / 3 = -1.95, -1.9, -1.85.
      {"permafrost", 1460.0, 730.0, 1.0, 1.0, 0.3, true, {-2.0, -2.0, -2.0, -1.95, -1.9, -1.85}},
      // n-factors: TTOP = (0.5 x 1460 - 2 x 730) / 365 = -2 again.
      {"n-factors", 730.0, 1460.0, 2.0, 0.5, 0.3, true, {2.0, 0.0, -2.0, -1.95, -1.9, -1.85}},
  };
  for (const auto& c : cases) {
    torrix::PreRunClimate climate;
    climate.freezingDegreeDays = c.freezing;
    climate.thawingDegreeDays = c.thawing;
    climate.meanTemperature = (c.thawing - c.freezing) / 365.0;
    climate.periodDays = 365.0;
    climate.nFactorFreezing = c.nF;
    climate.nFactorThawing = c.nT;
    climate.heatFlux = c.heatFlux;
    std::vector<double> T(n + 1, -77.0);
    T[0] = 9.0;
    const torrix::PreRunProfile p = torrix::InitialTemperatureProfile(column, climate, T.data());
    EXPECT_EQ(p.permafrost, c.permafrost) << c.what;
    for (int k = 0; k <= n; ++k)
      EXPECT_NEAR(T[static_cast<std::size_t>(k)], c.T[static_cast<std::size_t>(k)], 1e-12)
          << c.what << " level " << k;
  }
}

} // namespace
