// The radiation correction module on small terrains: its grids, the factor of flat and shaded
// cells, the temperature correction, computing every n-th step, and results that do not depend
// on the number of threads.
#include "core/gridtable.h"
#include "meteo/expokorr.h"
#include "meteo/exposition.h"
#include "tests/meteo/meteofixture.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using torrix::test::MeteoBasin;

constexpr double kNodata = -9999.0;

// A terrain of ncols x nrows cells of 100 m at 47 N (local clock = mean solar time), with the
// grids the set-up makes for the radiation correction and a temperature grid.
struct Terrain {
  std::unique_ptr<MeteoBasin> basin;
  double** aspect = nullptr;
  double** slope = nullptr;
  double** temperature = nullptr;

  Terrain(int ncols, int nrows, const std::vector<double>& dem, const std::vector<double>& slopes,
          const std::vector<double>& aspects) {
    basin = std::make_unique<MeteoBasin>(ncols, nrows, 0.0, 0.0, 100.0,
                                         std::vector<double>(dem.size(), 1.0), dem);
    MeteoBasin& b = *basin;
    aspect = b.Grid();
    slope = b.Grid();
    temperature = b.Grid();
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) {
        const std::size_t k = static_cast<std::size_t>((r - 1) * ncols + (c - 1));
        slope[r][c] = slopes[k];
        aspect[r][c] = aspects[k];
        temperature[r][c] = 2.0;
      }
    b.Register(b.FirstFree(), "slope_aspect", aspect);
    b.Register(b.FirstFree(), "slope_angle", slope);
    b.Register(b.FirstFree(), "temperature", temperature);
    b.settings.latitude = 47.0;
    b.settings.longitude = 15.0;
    b.settings.referenceMeridian = 15.0;
    b.settings.startDate = {24, 15, 12, 2001};
  }

  // The section; method, every n-th step, splittings, the time step [min] and the shadow
  // grid's write code.
  std::unique_ptr<expokorrklasse> Make(int* status, int flow = 1, int method = 2, int every = 1,
                                       int splittings = 24, int minutes = 1440,
                                       int shadowCode = 0) {
    const std::string text =
        "[radiation_correction]\n" + std::to_string(flow) + "\n" + std::to_string(minutes) + "\n" +
        std::to_string(method) + "\ntkorr.asc\n0\n2.0\nexkorr.asc\n0\n" +
        basin->dir.File("shadow.asc") + "\n" + std::to_string(shadowCode) + "\n" +
        std::to_string(every) + "\n" + std::to_string(splittings) + "\n";
    const std::string file = basin->ControlFile(text);
    return std::make_unique<expokorrklasse>(
        status, torrix::test::ContextFor(basin->diag.Stream(), "radiation_correction", file,
                                         basin->settings, basin->registry.data()));
  }
  double** Grid(const char* name) {
    for (int i = 1; i < kGridTableLimit; ++i)
      if (basin->table[static_cast<std::size_t>(i)].registryName == name)
        return basin->table[static_cast<std::size_t>(i)].data;
    return nullptr;
  }
};

// 30 x 8 cells, flat at 500 m, with a wall of 900 m across row 7 (the sun of a December day at
// 47 N stays in the south, below 20 degrees: the wall shades the rows north of it all day, away
// from the grid's sides where the low sun enters beside the wall), a 30 degree south slope in
// row 2, column 9, and a 30 degree north slope in row 3, column 9.
Terrain WallTerrain() {
  const int ncols = 30, nrows = 8;
  std::vector<double> dem(ncols * nrows, 500.0), slopes(ncols * nrows, 0.0),
      aspects(ncols * nrows, 0.0);
  for (int c = 1; c <= ncols; ++c)
    dem[static_cast<std::size_t>(6 * ncols + c - 1)] = 900.0;
  slopes[1 * ncols + 8] = 30.0, aspects[1 * ncols + 8] = 180.0;
  slopes[2 * ncols + 8] = 30.0, aspects[2 * ncols + 8] = 0.0;
  return Terrain(ncols, nrows, dem, slopes, aspects);
}

TEST(RadiationCorrection, GridsAndTheirHandOver) {
  for (int flow : {1, 2}) {
    Terrain t = WallTerrain();
    int status = -1;
    auto m = t.Make(&status, flow);
    ASSERT_EQ(status, 0) << testing::PrintToString(t.basin->diag.Lines());
    for (const char* name :
         {"radiation_correction", "Shadow", "Ieff_max", "corr_temperature", "temperature_night"})
      EXPECT_NE(t.Grid(name), nullptr) << name;
    // Only a flow control of exactly 1 hands the factor on.
    EXPECT_EQ(m->GetRadiationCorrectionGrid(),
              flow == 1 ? t.Grid("radiation_correction") : nullptr);
    m->DeleteModule();
    for (const char* name :
         {"radiation_correction", "Shadow", "Ieff_max", "corr_temperature", "temperature_night"})
      EXPECT_EQ(t.Grid(name), nullptr) << name;
  }
  // Hourly steps keep no night temperature; methods 1 and 3 no corrected temperature.
  Terrain t = WallTerrain();
  int status = -1;
  auto m = t.Make(&status, 1, 1, 1, 1, 60);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(t.Grid("temperature_night"), nullptr);
  EXPECT_EQ(t.Grid("corr_temperature"), nullptr);
  m->DeleteModule();
  // A night temperature of the station records is the one every lookup finds: no copy is made
  // behind it, and a step leaves it as it was.
  Terrain n = WallTerrain();
  double** night = n.basin->Grid();
  for (int r = 1; r <= 8; ++r)
    for (int c = 1; c <= 30; ++c)
      night[r][c] = -3.0;
  n.basin->Register(n.basin->FirstFree(), "temperature_night", night);
  auto k = n.Make(&status);
  ASSERT_EQ(status, 0) << testing::PrintToString(n.basin->diag.Lines());
  int copies = 0;
  for (int i = 1; i < kGridTableLimit; ++i)
    copies += n.basin->table[static_cast<std::size_t>(i)].registryName == "temperature_night";
  EXPECT_EQ(copies, 1);
  k->RunTimeStep(24, 15, 12, 2001);
  EXPECT_EQ(night[4][10], -3.0);
  k->DeleteModule();
  EXPECT_EQ(n.Grid("temperature_night"), night);
}

TEST(RadiationCorrection, OffReadsNothingMoreAndDoesNothing) {
  // Flow control 0 with a daily step: the rest of the section is not read (here it is absent),
  // no grid of the module is made, nothing is handed on, a step changes nothing.
  Terrain t = WallTerrain();
  const std::string file = t.basin->ControlFile("[radiation_correction]\n0\n60\n");
  int status = -1;
  expokorrklasse m(&status, torrix::test::ContextFor(t.basin->diag.Stream(), "radiation_correction",
                                                     file, t.basin->settings));
  ASSERT_EQ(status, 0) << testing::PrintToString(t.basin->diag.Lines());
  EXPECT_EQ(m.GetRadiationCorrectionGrid(), nullptr);
  for (const char* name :
       {"radiation_correction", "Shadow", "Ieff_max", "corr_temperature", "temperature_night"})
    EXPECT_EQ(t.Grid(name), nullptr) << name;
  m.RunTimeStep(24, 15, 12, 2001);
  EXPECT_EQ(t.temperature[5][15], 2.0);
  m.DeleteModule();
}

TEST(RadiationCorrection, FlatShadedAndSlopedCellsOfADecemberDay) {
  for (int method : {1, 2, 3, 4}) {
    Terrain t = WallTerrain();
    int status = -1;
    auto m = t.Make(&status, 1, method);
    ASSERT_EQ(status, 0);
    m->RunTimeStep(24, 15, 12, 2001);
    double** f = t.Grid("radiation_correction");
    const bool shading = method <= 2;
    // South of the wall and on it: flat and lit all day, exactly 1.
    for (int c = 1; c <= 30; ++c) {
      EXPECT_EQ(f[8][c], 1.0) << method << " column " << c;
      EXPECT_EQ(f[7][c], 1.0) << method << " column " << c;
    }
    // North of it: in the wall's shadow all day (0), or as flat ground without shading.
    EXPECT_EQ(f[5][15], shading ? 0.0 : 1.0) << method;
    EXPECT_EQ(f[1][16], shading ? 0.0 : 1.0) << method;
    // Without shading the south slope gets more, the north slope (30 degrees, steeper than the
    // sun ever rises) nothing.
    if (!shading) {
      EXPECT_GT(f[2][9], 2.0) << method;
      EXPECT_EQ(f[3][9], 0.0) << method;
    }
    // The shadow of the last sub-interval (after sunset: nothing shaded), never any shadow
    // without shading.
    double** shadow = t.Grid("Shadow");
    for (int r = 1; r <= 8; ++r)
      for (int c = 1; c <= 30; ++c)
        EXPECT_EQ(shadow[r][c], 0.0) << r << "," << c;
    // The effective radiation of a flat lit cell is the horizontal sum of the day [Wh/m2].
    EXPECT_EQ(t.Grid("Ieff_max")[8][2], m->horizontalSum);
    EXPECT_GT(m->horizontalSum, 1000.0);
    // Temperature: T + c ln(f) w with c = 2, w = 0.5; ln 0.2 for a factor at or below 0.2.
    double** corrected = t.Grid("corr_temperature");
    if (method == 2 || method == 4) {
      EXPECT_DOUBLE_EQ(corrected[8][2], 2.0);
      if (method == 2) {
        EXPECT_DOUBLE_EQ(corrected[5][15], 2.0 - 1.6094);
      }
    } else {
      EXPECT_EQ(corrected, nullptr);
    }
    m->DeleteModule();
  }
}

TEST(RadiationCorrection, StepsWithoutSunAndEveryNthStep) {
  // An hourly step at midnight: no sun, factor 0, temperature unchanged.
  {
    Terrain t = WallTerrain();
    int status = -1;
    auto m = t.Make(&status, 1, 2, 1, 1, 60);
    ASSERT_EQ(status, 0);
    m->RunTimeStep(1, 15, 12, 2001);
    EXPECT_EQ(m->horizontalSum, 0.0);
    EXPECT_EQ(t.Grid("radiation_correction")[8][2], 0.0);
    EXPECT_EQ(t.Grid("corr_temperature")[8][2], 2.0);
    m->DeleteModule();
  }
  // Every second step: the factor holds between, the temperature correction follows the
  // temperature of every step and is never applied twice.
  Terrain t = WallTerrain();
  int status = -1;
  auto m = t.Make(&status, 1, 2, 2);
  ASSERT_EQ(status, 0);
  double** f = t.Grid("radiation_correction");
  double** corrected = t.Grid("corr_temperature");
  double** night = t.Grid("temperature_night");
  m->RunTimeStep(24, 15, 12, 2001);
  EXPECT_EQ(f[5][15], 0.0);
  EXPECT_DOUBLE_EQ(corrected[5][15], 2.0 - 1.6094);
  for (int step = 0; step < 3; ++step) {
    t.temperature[5][15] = 5.0 + step;
    t.temperature[8][2] = 5.0 + step;
    f[8][2] = 0.75; // a value only a computing step replaces
    m->RunTimeStep(24, 16 + step, 12, 2001);
    EXPECT_EQ(night[5][15], 5.0 + step) << step;
    EXPECT_DOUBLE_EQ(corrected[5][15], 5.0 + step - 1.6094) << step;
    if (step % 2 == 0) { // steps 2 and 4 hold the factor
      EXPECT_EQ(f[8][2], 0.75) << step;
      EXPECT_DOUBLE_EQ(corrected[8][2], 5.0 + step + 2.0 * std::log(0.75) * 0.5) << step;
    } else {
      EXPECT_EQ(f[8][2], 1.0) << step;
      EXPECT_DOUBLE_EQ(corrected[8][2], 5.0 + step) << step;
    }
  }
  m->DeleteModule();
}

TEST(RadiationCorrection, SameResultsOnOneAndEightThreadsAndWithTheShadowWritten) {
  // Hills of 60 x 50 cells with slopes and aspects of every direction. The sweeps of a step's
  // sub-intervals run one after the other when the shadow grid is written after each, else
  // together: both leave the same grids, a daily step (the last sub-interval in the night) and
  // a morning hour (all of them sunlit, the sun low) alike.
  const int ncols = 60, nrows = 50;
  std::vector<double> dem, slopes, aspects;
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) {
      dem.push_back(800.0 + 300.0 * std::sin(0.21 * c) * std::cos(0.17 * r) + 2.0 * r);
      slopes.push_back(std::fmod(7.0 * r + 3.0 * c, 45.0));
      aspects.push_back(std::fmod(37.0 * r + 11.0 * c, 360.0));
    }
  struct Run {
    int threads, shadowCode, minutes, hour;
  };
  const Run runs[] = {{1, 0, 1440, 24}, {8, 0, 1440, 24}, {1, 1, 1440, 24},
                      {1, 0, 60, 8},    {8, 0, 60, 8},    {1, 1, 60, 8}};
  std::vector<std::vector<double>> results;
  double shadedInTheMorning = 0.0;
  for (const Run& run : runs) {
    omp_set_num_threads(run.threads);
    Terrain t(ncols, nrows, dem, slopes, aspects);
    int status = -1;
    auto m = t.Make(&status, 1, 2, 1, run.minutes == 60 ? 6 : 24, run.minutes, run.shadowCode);
    ASSERT_EQ(status, 0) << testing::PrintToString(t.basin->diag.Lines());
    m->RunTimeStep(run.hour, 20, 3, 2001);
    std::vector<double> values;
    for (const char* name : {"radiation_correction", "Ieff_max", "corr_temperature", "Shadow"})
      for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c)
          values.push_back(t.Grid(name)[r][c]);
    if (run.minutes == 60)
      for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c)
          shadedInTheMorning += t.Grid("Shadow")[r][c];
    results.push_back(values);
    m->DeleteModule();
  }
  omp_set_num_threads(omp_get_num_procs());
  for (std::size_t k : {1u, 2u})
    EXPECT_TRUE(results[0] == results[k]) << "daily run " << k;
  for (std::size_t k : {4u, 5u})
    EXPECT_TRUE(results[3] == results[k]) << "hourly run " << k;
  EXPECT_GT(shadedInTheMorning, 0.0);
  // Some cells shaded for a while, none beyond the slope gain.
  double lowest = 1e9, highest = 0.0;
  for (std::size_t k = 0; k < results[0].size() / 4; ++k) {
    lowest = std::min(lowest, results[0][k]);
    highest = std::max(highest, results[0][k]);
  }
  EXPECT_LT(lowest, 0.5);
  EXPECT_GT(highest, 1.2);
  EXPECT_LE(highest, torrix::kMostSlopeGain);
}

TEST(RadiationCorrection, FewerThanOneSplittingIsRefused) {
  Terrain t = WallTerrain();
  int status = -1;
  auto m = t.Make(&status, 1, 2, 1, 0);
  EXPECT_EQ(status, 17);
  EXPECT_EQ(t.Grid("radiation_correction"), nullptr);
  EXPECT_EQ(m->controlFile, nullptr);
}

} // namespace
