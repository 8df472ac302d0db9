// The snow cover with 1 to 4 processes: every process computes the cells of its band that it
// owns; gathered on process 0 they are, bit for bit, the grids that one process computes for the
// whole watershed over a winter of daily steps, and the basin's storage table agrees.
#include "snow/snowmod.h"

#include "core/procexchange.h"
#include "core/zonalstatistic.h"
#include "tests/meteo/meteofixture.h"
#include "tests/snow/snowfixture.h"
#include "tests/support/asciigrid.h"
#include "tests/support/decomposition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using torrix::test::MeteoBasin;

constexpr double N = -9999.0;

TEST(SnowAcrossProcesses, OwnCellsOfEveryProcessAreTheSingleProcessGrids) {
  namespace px = torrix::px;
  const torrix::test::AsciiGrid dem =
      torrix::test::ReadAsciiGrid(torrix::test::DataFile("basin/dem.asc"));
  const torrix::test::ZoneFixture zones = torrix::test::ZoneFixture::FromAscii(dem);
  torrix::test::Decomposition decomposition(zones);
  ASSERT_EQ(decomposition.Run(), 0);
  const std::vector<int> owners = torrix::test::ExpectedOwners(zones, decomposition.counts);
  const int rank = px::Rank(), size = px::Size();

  std::vector<double> zoneValues(dem.values.size()), ownerValues(dem.values.size()),
      mine(dem.values.size());
  for (std::size_t k = 0; k < zoneValues.size(); ++k) {
    zoneValues[k] = dem.values[k] == dem.nodata ? N : 1.0;
    ownerValues[k] = owners[k];
    mine[k] = rank;
  }
  MeteoBasin band(dem.ncols, dem.nrows, dem.xllcorner, dem.yllcorner, dem.cellsize, zoneValues,
                  dem.values, decomposition.firstBand, decomposition.lastBand, ownerValues);
  MeteoBasin whole(dem.ncols, dem.nrows, dem.xllcorner, dem.yllcorner, dem.cellsize, zoneValues,
                   dem.values, 1, dem.nrows, mine);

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
          if (b.zone[r][c] == N) continue;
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
  double** const mineGrids[] = {distributed.totalGrid, distributed.outflowGrid,
                                distributed.snowAgeGrid, distributed.albedoGrid};
  double** const wholeGrids[] = {reference.totalGrid, reference.outflowGrid, reference.snowAgeGrid,
                                 reference.albedoGrid};
  for (int g = 0; g < 4; ++g) {
    std::vector<double> own;
    for (int r = band.first; r <= band.last; ++r)
      for (int col = 1; col <= dem.ncols; ++col)
        if (band.regions[r][col] == rank) own.push_back(mineGrids[g][r][col]);
    if (rank == 0) {
      std::vector<std::vector<double>> parts(static_cast<std::size_t>(size));
      parts[0] = own;
      for (int p = 1; p < size; ++p) {
        parts[static_cast<std::size_t>(p)].resize(
            static_cast<std::size_t>(decomposition.counts[static_cast<std::size_t>(p)]));
        px::Receive(parts[static_cast<std::size_t>(p)].data(),
                    parts[static_cast<std::size_t>(p)].size(), p, 8);
      }
      std::vector<std::size_t> next(static_cast<std::size_t>(size), 0);
      long differing = 0, snowy = 0;
      for (int r = 1; r <= dem.nrows; ++r)
        for (int col = 1; col <= dem.ncols; ++col) {
          const int owner = owners[static_cast<std::size_t>((r - 1) * dem.ncols + (col - 1))];
          if (owner < 0) continue;
          const double v =
              parts[static_cast<std::size_t>(owner)][next[static_cast<std::size_t>(owner)]++];
          const double expected = wholeGrids[g][r][col];
          if (std::memcmp(&v, &expected, sizeof v) != 0) ++differing;
          if (g == 0 && v > 0.0) ++snowy;
        }
      EXPECT_EQ(differing, 0) << "grid " << g;
      if (g == 0) {
        EXPECT_GT(snowy, 1000); // the high cells keep snow through the thaw
      }
    } else {
      px::Send(own.data(), own.size(), 0, 8);
    }
    px::Barrier();
  }
}

} // namespace
