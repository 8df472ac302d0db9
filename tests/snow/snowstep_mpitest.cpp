// The snow cover with 1 to 4 processes: every process computes the cells of its band that it
// owns; gathered on process 0 they are, bit for bit, the grids that one process computes for the
// whole watershed over a winter of daily steps, and the basin's storage table agrees.
#include "snow/snowmod.h"

#include "core/cellloop.h"
#include "core/procexchange.h"
#include "core/zonalstatistic.h"
#include "tests/meteo/meteofixture.h"
#include "tests/meteo/watershedbands.h"
#include "tests/snow/snowfixture.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <memory>

namespace {

using torrix::test::MeteoBasin;

constexpr double kNoData = -9999.0;

TEST(SnowAcrossProcesses, OwnCellsOfEveryProcessAreTheSingleProcessGrids) {
  namespace px = torrix::px;
  torrix::test::WatershedBands bands;
  ASSERT_EQ(bands.decomposed, 0);
  MeteoBasin& band = bands.band;
  MeteoBasin& whole = bands.whole;

  const std::string section = torrix::test::SnowSection(1, 1440, 3, 3.0, 0.1);
  std::vector<std::unique_ptr<schneemodellklasse>> modules;
  std::vector<std::vector<double**>> forcing;
  for (MeteoBasin* b : {&band, &whole}) {
    std::vector<double**> f;
    for (const char* gridName :
         {"precipitation", "temperature", "temperature_night", "albedo", "wind_speed"}) {
      double** g = b->Grid();
      b->Register(b->FirstFree(), gridName, g);
      f.push_back(g);
    }
    forcing.push_back(f);
    int status = -1;
    modules.push_back(std::make_unique<schneemodellklasse>(
        &status, torrix::test::ContextFor(b->diag.Stream(), "snow_model",
                                          b->ControlFile("[other]\n0\n" + section), b->settings,
                                          b->registry.data())));
    ASSERT_EQ(status, 0);
    modules.back()->SelectInputGrid(0);
  }

  // Thirty days: a cold fortnight with snow, then a thaw with rain; the weather differs from
  // cell to cell with the elevation.
  for (int day = 1; day <= 30; ++day) {
    for (std::size_t m = 0; m < 2; ++m) {
      MeteoBasin& b = m == 0 ? band : whole;
      for (int r = 1; r <= b.nrows; ++r)
        for (int c = 1; c <= b.ncols; ++c) {
          if (b.zone[r][c] == kNoData) continue;
          const double z = b.dem[r][c];
          const double T = (day <= 15 ? -4.0 : 4.0) + 0.3 * (day % 4) - 0.006 * (z - 300.0);
          forcing[m][0][r][c] = (day % 3 == 0) ? 0.0 : 2.0 + 0.01 * ((r + c) % 7);
          forcing[m][1][r][c] = T;
          forcing[m][2][r][c] = T - 4.0;
          forcing[m][3][r][c] = 0.2;
          forcing[m][4][r][c] = 1.0 + (r % 5);
        }
      modules[m]->RunTimeStep(24, day, 1, 2013);
    }
  }

  const schneemodellklasse& distributed = *modules[0];
  const schneemodellklasse& reference = *modules[1];
  double** const mineGrids[] = {distributed.Grids().totalGrid, distributed.Grids().outflowGrid,
                                distributed.Grids().snowAgeGrid, distributed.Grids().albedoGrid};
  double** const wholeGrids[] = {reference.Grids().totalGrid, reference.Grids().outflowGrid,
                                 reference.Grids().snowAgeGrid, reference.Grids().albedoGrid};
  for (int g = 0; g < 4; ++g) {
    std::vector<double> gathered;
    const long differing = bands.DifferingOwnCells(mineGrids[g], wholeGrids[g], 8, &gathered);
    if (px::Rank() == 0) {
      long snowy = 0;
      for (double v : gathered)
        if (g == 0 && v > 0.0) ++snowy;
      EXPECT_EQ(differing, 0) << "grid " << g;
      if (g == 0) {
        EXPECT_GT(snowy, 1000); // the high cells keep snow through the thaw
      }
    }
  }
}

// Slides move snow between the cells of different processes: process 0 gathers the packs, moves
// the snow over the whole watershed and scatters it back. The own cells of every process, on 8
// threads, hold after a winter of daily slides what one process on one thread computes, bit for
// bit: packs, the snow set in motion, in motion and deposited.
TEST(SnowAcrossProcesses, SlidesOfEveryProcessAreTheSingleProcessSlides) {
  namespace px = torrix::px;
  torrix::test::WatershedBands bands;
  ASSERT_EQ(bands.decomposed, 0);
  MeteoBasin& band = bands.band;
  MeteoBasin& whole = bands.whole;
  band.settings.MPIHelper = bands.decomposition.defaults->partition.MPIHelper;
  ASSERT_TRUE(px::Size() == 1 || band.settings.MPIHelper);

  const std::string section =
      torrix::test::SnowSection(1, 1440, 8, 3.0, 0.1, torrix::test::ExtendedBlock());
  const char* names[] = {"precipitation",  "temperature",    "temperature_night",
                         "albedo",         "slidefraction1", "slidefraction2",
                         "slidefraction3", "slidefraction4", "slope_angle"};
  std::vector<std::unique_ptr<schneemodellklasse>> modules;
  std::vector<std::vector<double**>> grids;
  for (MeteoBasin* b : {&band, &whole}) {
    std::vector<double**> g;
    for (const char* gridName : names) {
      g.push_back(b->Grid());
      b->Register(b->FirstFree(), gridName, g.back());
    }
    // Shares and slopes that differ from cell to cell; about a third of the cells too flat.
    for (int r = 1; r <= b->nrows; ++r)
      for (int c = 1; c <= b->ncols; ++c) {
        if (b->zone[r][c] == kNoData) continue;
        for (int k = 0; k < 4; ++k)
          g[4 + static_cast<std::size_t>(k)][r][c] = ((r * 7 + c * 3 + k * 5) % 11) / 10.0;
        g[8][r][c] = 15.0 + (r * 13 + c * 29) % 40;
      }
    grids.push_back(g);
    int status = -1;
    modules.push_back(std::make_unique<schneemodellklasse>(
        &status, torrix::test::ContextFor(b->diag.Stream(), "snow_model",
                                          b->ControlFile("[other]\n0\n" + section), b->settings,
                                          b->registry.data())));
    ASSERT_EQ(status, 0);
    modules.back()->SelectInputGrid(0);
  }

  const int threads = omp_get_max_threads();
  for (int day = 1; day <= 40; ++day) {
    for (std::size_t m = 0; m < 2; ++m) {
      MeteoBasin& b = m == 0 ? band : whole;
      for (int r = 1; r <= b.nrows; ++r)
        for (int c = 1; c <= b.ncols; ++c) {
          if (b.zone[r][c] == kNoData) continue;
          const double T =
              (day <= 25 ? -6.0 : 3.0) + 0.3 * (day % 4) - 0.006 * (b.dem[r][c] - 300.0);
          grids[m][0][r][c] = (day % 3 == 0) ? 0.0 : 4.0 + 0.01 * ((r + c) % 7);
          grids[m][1][r][c] = T;
          grids[m][2][r][c] = T - 4.0;
          grids[m][3][r][c] = 0.2;
        }
      omp_set_num_threads(m == 0 ? 8 : 1);
      modules[m]->RunTimeStep(24, day, 1, 2013);
    }
  }
  omp_set_num_threads(threads);

  const schneemodellklasse& distributed = *modules[0];
  const schneemodellklasse& reference = *modules[1];
  double** const mine[] = {distributed.Grids().totalGrid,
                           distributed.Grids().liquidGrid,
                           distributed.Grids().solidGrid,
                           distributed.Slides().Masses().inputMassGrid,
                           distributed.Slides().Masses().mobileMassGrid,
                           distributed.Slides().Masses().depositionGrid};
  double** const single[] = {reference.Grids().totalGrid,
                             reference.Grids().liquidGrid,
                             reference.Grids().solidGrid,
                             reference.Slides().Masses().inputMassGrid,
                             reference.Slides().Masses().mobileMassGrid,
                             reference.Slides().Masses().depositionGrid};
  for (int g = 0; g < 6; ++g) {
    std::vector<double> gathered;
    const long differing = bands.DifferingOwnCells(mine[g], single[g], 9, &gathered);
    if (px::Rank() == 0) {
      EXPECT_EQ(differing, 0) << "grid " << g;
      double sum = 0.0;
      for (double v : gathered)
        sum += v;
      if (g >= 3) {
        EXPECT_GT(sum, 100.0) << "grid " << g; // snow moved, stayed moving and was deposited
      }
    }
  }
}

// A module given no owner grid would take every cell of its band for its own, its neighbours'
// cells included. With several processes it stops at its first cell loop, on every process, with
// a message naming it; with one process the band is the module's.
TEST(SnowAcrossProcesses, WithoutOwnerGridSeveralProcessesStop) {
  namespace px = torrix::px;
  torrix::test::WatershedBands bands;
  ASSERT_EQ(bands.decomposed, 0);
  MeteoBasin& band = bands.band;
  band.settings.MPIRegions = nullptr;
  for (const char* gridName :
       {"precipitation", "temperature", "temperature_night", "albedo", "wind_speed"})
    band.Register(band.FirstFree(), gridName, band.Grid());
  int status = -1;
  schneemodellklasse snow(
      &status,
      torrix::test::ContextFor(
          band.diag.Stream(), "snow_model",
          band.ControlFile("[other]\n0\n" + torrix::test::SnowSection(1, 1440, 3, 3.0, 0.1)),
          band.settings, band.registry.data()));
  ASSERT_EQ(status, 0);
  snow.SelectInputGrid(0);

  const int code = torrix::test::ThrownCode([&] { snow.RunTimeStep(24, 1, 1, 2013); });
  if (px::Size() == 1) {
    EXPECT_EQ(code, 0);
    return;
  }
  EXPECT_EQ(code, torrix::kNoOwnerGridCode);
  if (px::Rank() == 0) {
    const std::vector<std::string> fatal = band.diag.Lines(0);
    ASSERT_FALSE(fatal.empty());
    EXPECT_NE(fatal[0].find("snow_model on process 0 of " + std::to_string(px::Size()) +
                            " asks for its own cells but holds no owner grid"),
              std::string::npos)
        << fatal[0];
  }
}

} // namespace
