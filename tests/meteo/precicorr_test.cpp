// The precipitation correction at the gauges, on the grid and of the elevation regression,
// against hand values. Settings: threshold 0.5 deg C, rain 1.05 + 0.02 W, snow 1.2 + 0.1 W.
#include "core/gridtable.h"
#include "meteo/meteoint.h"
#include "meteo/precicorr.h"
#include "tests/meteo/meteofixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using torrix::test::MeteoBasin;
using torrix::test::MeteoSection;

const char* const kSection = "[precipitation_correction]\n1   do_it\n0.5   threshold\n"
                             "1.05   rain constant\n0.02   rain slope\n1.2   snow constant\n"
                             "0.1   snow slope\n";
// The same constants without the wind terms, for runs without a wind speed.
const char* const kCalmSection = "[precipitation_correction]\n1   do_it\n0.5   threshold\n"
                                 "1.05   rain constant\n0   rain slope\n1.2   snow constant\n"
                                 "0   snow slope\n";

// The small basin with up to three inputs at the three stations of 1 January 2012:
// precipitation 10, 4 and missing; temperature 5, -3 and 0.5; wind 2, 4 and 6 m/s.
struct Gauges {
  std::unique_ptr<MeteoBasin> basin = torrix::test::SmallMeteoBasin();
  std::vector<std::unique_ptr<meteointerpol>> owned;
  std::vector<meteointerpol*> inputs{nullptr};
  std::vector<std::string> names{""};
  std::unique_ptr<precicorrclass> correction;

  void Add(const std::string& name, int method, const std::string& values,
           const std::string& line3 = "") {
    MeteoBasin& b = *basin;
    b.settings.startDate = {24, 1, 1, 2012};
    b.Write(name + ".txt", torrix::test::ThreeStations({"2012 1 1 24 " + values}));
    MeteoSection s = torrix::test::Section(b, method);
    s.name = name;
    s.stationLines = {b.dir.File(name + ".txt")};
    if (!line3.empty()) s.line3 = line3;
    int status = -1;
    owned.push_back(b.Make(s.Text(), &status));
    ASSERT_EQ(status, 0) << testing::PrintToString(b.diag.Lines());
    inputs.push_back(owned.back().get());
    names.push_back(name);
  }
  void Make(const std::string& section = kSection) {
    MeteoBasin& b = *basin;
    const std::string file = b.ControlFile(section);
    int status = -1;
    correction = std::make_unique<precicorrclass>(
        &status,
        torrix::test::ContextFor(b.diag.Stream(), "precipitation_correction", file, b.settings),
        inputs.data(), names, static_cast<int>(names.size()) - 1, 0);
    ASSERT_EQ(status, 0) << testing::PrintToString(b.diag.Lines());
    correction->SetMaxElevation(3000.0);
  }
  std::vector<double> Stations() const { return inputs[1]->files[0].values; }
};

TEST(PrecipitationCorrection, StationsRainSnowCalmAndWindy) {
  struct Case {
    bool temperature, wind;
    std::vector<double> expected; // stations 1 and 2 (3 is missing and stays)
  } cases[] = {
      {true, true, {10 * 1.09, 4 * 1.6}},   // rain at 2 m/s, snow at 4 m/s
      {true, false, {10 * 1.05, 4 * 1.2}},  // no wind input: the constants alone
      {false, true, {10 * 1.09, 4 * 1.13}}, // no temperature input: rain everywhere
      {false, false, {10 * 1.05, 4 * 1.05}},
  };
  for (const Case& c : cases) {
    Gauges g;
    g.Add("precipitation", 1, "10 4 10000");
    if (c.temperature) g.Add("temperature", 4, "5 -3 0.5");
    if (c.wind) g.Add("wind_speed", 4, "2 4 6");
    g.Make(c.wind ? kSection : kCalmSection);
    g.correction->CorrectStations();
    const std::vector<double> v = g.Stations();
    EXPECT_NEAR(v[1], c.expected[0], 1e-12) << c.temperature << c.wind;
    EXPECT_NEAR(v[2], c.expected[1], 1e-12) << c.temperature << c.wind;
    EXPECT_EQ(v[3], -10000.0);
    // The gauges' values: the temperature at the threshold (station 3) counts as snow.
    if (c.temperature) {
      EXPECT_EQ(g.correction->stationTemperatures, (std::vector<double>{0, 5, -3, 0.5}));
    }
  }
  // Off: the whole section is read and nothing changes.
  Gauges off;
  off.Add("precipitation", 1, "10 4 10000");
  std::string section = kSection;
  section.replace(section.find("1   do_it"), 1, "0");
  off.Make(section);
  off.correction->CorrectStations();
  off.correction->CorrectGrid();
  EXPECT_EQ(off.Stations(), (std::vector<double>{-10000, 10, 4, -10000}));
  EXPECT_EQ(off.correction->correction.snowSlope, 0.1);
}

TEST(PrecipitationCorrection, GridCellsWithMissingTemperatureOrWind) {
  Gauges g;
  g.Add("precipitation", 4, "10 4 10000");
  g.Add("temperature", 4, "5 -3 0.5");
  g.Add("wind_speed", 4, "2 4 6");
  g.Make();
  for (meteointerpol* input : {g.inputs[1], g.inputs[2], g.inputs[3]})
    input->InterpolateTimeStep(24, 1, 1, 2012);
  double** P = g.inputs[1]->resultGrid;
  double** T = g.inputs[2]->resultGrid;
  double** W = g.inputs[3]->resultGrid;
  // Cells: (1, 2) as the grid has it; (2, 2) without temperature: rain; (2, 3) without wind:
  // calm; (3, 1) without precipitation: stays; (3, 4) a wind far beyond any gauge's.
  P[1][2] = 8.0, T[1][2] = -2.0, W[1][2] = 5.0;
  P[2][2] = 8.0, T[2][2] = -9999.0, W[2][2] = 5.0;
  P[2][3] = 8.0, T[2][3] = -2.0, W[2][3] = -9999.0;
  P[3][1] = -9999.0;
  P[3][4] = 8.0, T[3][4] = 3.0, W[3][4] = -10000.0; // below the wind's bound -N = -9999
  g.correction->CorrectGrid();
  EXPECT_NEAR(P[1][2], 8.0 * (1.2 + 0.5), 1e-12);
  EXPECT_NEAR(P[2][2], 8.0 * (1.05 + 0.1), 1e-12);
  EXPECT_NEAR(P[2][3], 8.0 * 1.2, 1e-12);
  EXPECT_EQ(P[3][1], -9999.0);
  EXPECT_NEAR(P[3][4], 8.0 * 1.05, 1e-12);
  // The outside corner keeps its nodata.
  EXPECT_EQ(P[1][1], -9999.0);
}

TEST(PrecipitationCorrection, OnlyTheGridWhereAnInputIsOnlyAGrid) {
  // A temperature grid of the set-up, not interpolated: the stations stay, the grid is
  // corrected with it.
  Gauges g;
  g.Add("precipitation", 4, "10 4 10000");
  MeteoBasin& b = *g.basin;
  double** temperature = b.Grid();
  for (int r = 1; r <= b.nrows; ++r)
    for (int c = 1; c <= b.ncols; ++c)
      temperature[r][c] = -1.0;
  b.Register(b.FirstFree(), "temperature", temperature);
  g.Make(kCalmSection);
  EXPECT_TRUE(g.correction->notAllMeteorological);
  g.correction->CorrectStations();
  EXPECT_EQ(g.Stations(), (std::vector<double>{-10000, 10, 4, -10000}));
  g.inputs[1]->InterpolateTimeStep(24, 1, 1, 2012);
  double** P = g.inputs[1]->resultGrid;
  const double before = P[2][2];
  g.correction->CorrectGrid();
  EXPECT_NEAR(P[2][2], before * 1.2, 1e-12); // snow, no wind
}

TEST(PrecipitationCorrection, RegressionRefittedOrLeftWithOneWarning) {
  // Method 2 with segments 2 + 0.004 z up to 1000 m and 5 + 0.001 z above; without temperature
  // and wind the factor is the rain constant 1.05 at every elevation.
  {
    Gauges g;
    g.basin->Write("regression.txt", "jr mo dd hh a1 b1 h1 a2 b2 h2 a3 b3 c0 cx cy\n"
                                     "2012 1 1 24 2 0.004 0 2 0.004 1000 5 0.001 -10000 0 0\n");
    g.Add("precipitation", 2, "10 4 10000");
    g.Make(kCalmSection);
    g.correction->CorrectStations();
    const regressionrecord& r = g.inputs[1]->regression.current;
    EXPECT_NEAR(r.a[2], 2.1, 1e-9);
    EXPECT_NEAR(r.b[2], 0.0042, 1e-12);
    EXPECT_NEAR(r.a[3], 5.25, 1e-9);
    EXPECT_NEAR(r.b[3], 0.00105, 1e-12);
    EXPECT_NEAR(r.h2, 1000.0, 1e-6);
    EXPECT_EQ(r.a[1], 2.0); // segment 1 is not refitted without h1
  }
  // Upper height 0: nothing to sample over; left as it is, one WARNING however often.
  Gauges g;
  g.basin->Write("regression.txt", "jr mo dd hh a1 b1 h1 a2 b2 h2 a3 b3 c0 cx cy\n"
                                   "2012 1 1 24 2 0.004 0 2 0.004 0 5 0.001 -10000 0 0\n");
  g.Add("precipitation", 2, "10 4 10000");
  g.Make(kCalmSection);
  g.correction->CorrectStations();
  g.correction->CorrectStations();
  const regressionrecord& r = g.inputs[1]->regression.current;
  EXPECT_EQ(r.a[2], 2.0);
  EXPECT_EQ(r.h2, 0.0);
  EXPECT_EQ(g.basin->diag.Lines(2).size(), 1u);
}

} // namespace
