// The snow module's dynamic glaciers over the evaluation day on a small valley glacier: the
// area after the update is the one volume-area scaling gives for the year's melt (worked out
// here from the relation itself), the mass balance moves between cells without loss, the next
// year counts from the new balance, and the result is the same with 1 and 8 threads.
#include "snow/snowmod.h"

#include "tests/meteo/meteofixture.h"
#include "tests/snow/snowfixture.h"
#include "tests/support/appcontrol.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using torrix::test::MeteoBasin;

constexpr int kRows = 6, kCols = 5;
constexpr double kNoValue = -9999.0;
constexpr int kGlacierRows = 4; // rows 1..4 under ice, 20 cells of 100 m

struct YearRun {
  std::vector<double> fraction, balance, oldBalance, firn;
  double glacierFraction = 0.0; // the subbasin's record after the update
  std::vector<std::string> warnings;
};

// Two daily steps, 29 and 30 September (the evaluation day), at a steady temperature, no
// precipitation; ice at every glacier cell (the firn base lies above the valley).
YearRun RunYear(double temperature, int threads) {
  std::vector<double> zone(kRows * kCols, 1.0), dem(kRows * kCols);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      dem[(r - 1) * kCols + (c - 1)] = 3000.0 + 50.0 * (kRows - r) + 10.0 * c;
  MeteoBasin b(kCols, kRows, 0.0, 0.0, 100.0, zone, dem);
  std::vector<double**> weather;
  for (const char* gridName : {"precipitation", "temperature", "temperature_night", "albedo"}) {
    weather.push_back(b.Grid());
    b.Register(b.FirstFree(), gridName, weather.back());
  }
  double** fraction = b.Grid();
  double** codes = b.Grid();
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      fraction[r][c] = r <= kGlacierRows ? 1.0 : 0.0;
      codes[r][c] = r <= kGlacierRows ? 1.0 : kNoValue;
    }
  b.Register(b.FirstFree(), "GlacierizedCells", fraction);
  b.Register(b.FirstFree(), "GlacierCodes", codes);
  const std::string iceFirn = torrix::test::Replaced(torrix::test::IceFirnSection(11, "3 9000 2"),
                                                     "0.03 1.36 5 1", "28.5 1.36 3 0");
  int status = -1;
  schneemodellklasse snow(
      &status,
      torrix::test::ContextFor(
          b.diag.Stream(), "snow_model",
          b.ControlFile("[other]\n0\n" + torrix::test::SnowSection(1, 1440, 1, 3.0, 0.1) + iceFirn),
          b.settings, b.registry.data()));
  EXPECT_EQ(status, 0);
  snow.SelectInputGrid(0);
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  for (int day : {29, 30}) {
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        weather[0][r][c] = 0.0;
        weather[1][r][c] = weather[2][r][c] = temperature;
        weather[3][r][c] = 0.2;
      }
    snow.RunTimeStep(24, day, 9, 2003);
  }
  omp_set_num_threads(before);
  YearRun run;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      run.fraction.push_back(fraction[r][c]);
      run.balance.push_back(snow.GlacierPart().Grids().massBalanceGrid[r][c]);
      run.oldBalance.push_back(snow.GlacierPart().Grids().oldMassBalanceGrid[r][c]);
      run.firn.push_back(snow.GlacierPart().Grids().firnTotalGrid[r][c]);
      EXPECT_EQ(snow.GlacierPart().Grids().firnTotalGrid[r][c],
                snow.GlacierPart().Grids().firnStack[r][c][0]);
    }
  run.glacierFraction = snow.GlacierPart().Records()[1].glacierFraction;
  run.warnings = b.diag.Lines(2);
  snow.DeleteModule();
  return run;
}

TEST(GlacierYear, AreaFollowsVolumeAreaScalingOfTheYearsMelt) {
  struct Case {
    double temperature; // [deg C]
    double balance;     // of every glacier cell over the two days: DDFice 8 x (T - 0) x 2 [mm]
  };
  const Case cases[] = {{5.0, -80.0}, {2.5, -40.0}, {-3.0, 0.0}};
  const double c = 28.5, gamma = 1.36, cell = 100.0 * 100.0 / 1e6; // [km2]
  for (const Case& k : cases) {
    SCOPED_TRACE(k.temperature);
    const YearRun run = RunYear(k.temperature, 1);
    // V = c A^gamma of the 20 cells; the year's balance as ice, 0.85 water equivalent per ice.
    const double A = 20 * cell;
    const double V = c * std::pow(A, gamma);
    const double dV = 20 * k.balance / 0.85 / 1000.0 * cell;
    const double expectedArea = std::pow((V + dV) / c, 1.0 / gamma);
    double fractions = 0.0, mass = 0.0;
    for (std::size_t i = 0; i < run.fraction.size(); ++i) {
      if (run.fraction[i] <= 0.0) continue;
      fractions += run.fraction[i];
      mass += run.fraction[i] * run.balance[i];
      // The coming year counts from the balance as it stands.
      EXPECT_EQ(run.oldBalance[i], run.balance[i]);
    }
    EXPECT_NEAR(fractions * cell, expectedArea, 1e-5 * cell);
    if (k.balance == 0.0) {
      EXPECT_EQ(fractions, 20.0);
    }
    if (k.balance < 0.0) {
      EXPECT_LT(fractions, 20.0);
    }
    // What the cells that lost ice held is spread over the glacier: sum of f x balance kept.
    EXPECT_NEAR(mass, 20 * k.balance, 1e-9);
    EXPECT_NEAR(run.glacierFraction, fractions, 1e-12);
    // The ice cells' firn stays 0; the cells beside the glacier keep none.
    for (std::size_t i = 0; i < run.firn.size(); ++i)
      EXPECT_EQ(run.firn[i], i < 20 ? 0.0 : kNoValue) << i;
    EXPECT_TRUE(run.warnings.empty()) << run.warnings.front();
  }
}

TEST(GlacierYear, SameWithOneAndEightThreads) {
  const YearRun one = RunYear(5.0, 1), eight = RunYear(5.0, 8);
  for (const auto& [a, b] :
       {std::pair{&one.fraction, &eight.fraction}, std::pair{&one.balance, &eight.balance},
        std::pair{&one.oldBalance, &eight.oldBalance}, std::pair{&one.firn, &eight.firn}})
    EXPECT_EQ(std::memcmp(a->data(), b->data(), a->size() * sizeof(double)), 0);
}

} // namespace
