// The interpolation with 1 to 4 processes: every process computes the cells of its band that
// it owns; gathered on process 0 they are the grid that one process computes for the whole
// watershed, bit for bit.
#include "meteo/meteoint.h"

#include "core/procexchange.h"
#include "tests/meteo/meteofixture.h"
#include "tests/support/asciigrid.h"
#include "tests/support/decomposition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using torrix::test::MeteoBasin;
using torrix::test::MeteoSection;
using torrix::test::StationFileText;

constexpr double N = -9999.0;

TEST(MeteoAcrossProcesses, OwnCellsOfEveryProcessAreTheSingleProcessGrid) {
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
  // The decomposition owns the cells of the band as computed here.
  for (int r = decomposition.firstBand; r <= decomposition.lastBand; ++r)
    for (int c = 1; c <= dem.ncols; ++c)
      ASSERT_EQ(band.regions[r][c], decomposition.defaults->MPIRegions[r][c]) << r << " " << c;

  // Twelve stations over the watershed, some of them missing, with an elevation profile.
  std::vector<double> z, x, y;
  std::string row = "2012 1 1 24";
  for (int k = 0; k < 12; ++k) {
    const int r = 15 + (k * 41) % 190, c = 15 + (k * 67) % 190;
    z.push_back(250 + 60 * k);
    x.push_back(band.CellX(c));
    y.push_back(band.CellY(r));
    row += k % 5 == 4 ? " -10000" : " " + std::to_string(12.0 - 0.0055 * z.back() + 0.2 * (k % 3));
  }
  for (MeteoBasin* b : {&band, &whole})
    b->Write("stations.txt", StationFileText(z, x, y, {row}));

  struct Case {
    int method;
    double slope, ratio, maxDistance;
  };
  for (const Case& c :
       std::vector<Case>{{1, 25, 0.6, 8000}, {4, 0, 1, 1e6}, {11, 0, 1, 6000}, {12, 0, 1, 1e6}}) {
    std::vector<std::unique_ptr<meteointerpol>> objects;
    for (MeteoBasin* b : {&band, &whole}) {
      MeteoSection s;
      s.name = "var" + std::to_string(c.method);
      s.method = c.method;
      s.stationLines = {b->dir.File("stations.txt")};
      s.line3 =
          c.method == 11 ? "600 1000 100 1 30" : (c.method == 12 ? "-0.006 700 0.002" : "none");
      s.slope = c.slope;
      s.ratio = c.ratio;
      s.maxDistance = c.maxDistance;
      s.scaling = 1.5;
      s.scenario = "1\n1\n2\n745000 4060000 1 2 3 4 5 6 7 8 9 10 11 12\n"
                   "755000 4050000 -1 -2 -3 -4 -5 -6 -7 -8 -9 -10 -11 -12\n";
      int status = -1;
      objects.push_back(b->Make(s.Text(), &status));
      ASSERT_EQ(status, 0) << c.method;
      meteointerpol& m = *objects.back();
      m.SetWarnings(1);
      if (c.method == 11) m.CalcRegressionFromStations(0);
      m.InterpolateTimeStep(24, 1, 1, 2012);
    }
    // The own cells of every process, in row-major order, to process 0.
    const meteointerpol& distributed = *objects[0];
    std::vector<double> own;
    for (int r = band.first; r <= band.last; ++r)
      for (int col = 1; col <= dem.ncols; ++col)
        if (band.regions[r][col] == rank) own.push_back(distributed.resultGrid[r][col]);
    if (rank == 0) {
      std::vector<std::vector<double>> parts(static_cast<std::size_t>(size));
      parts[0] = own;
      for (int p = 1; p < size; ++p) {
        parts[static_cast<std::size_t>(p)].resize(
            static_cast<std::size_t>(decomposition.counts[static_cast<std::size_t>(p)]));
        px::Receive(parts[static_cast<std::size_t>(p)].data(),
                    parts[static_cast<std::size_t>(p)].size(), p, 7);
      }
      std::vector<std::size_t> next(static_cast<std::size_t>(size), 0);
      const meteointerpol& reference = *objects[1];
      long differing = 0, valued = 0;
      for (int r = 1; r <= dem.nrows; ++r)
        for (int col = 1; col <= dem.ncols; ++col) {
          const int owner = owners[static_cast<std::size_t>((r - 1) * dem.ncols + (col - 1))];
          if (owner < 0) continue;
          const double v =
              parts[static_cast<std::size_t>(owner)][next[static_cast<std::size_t>(owner)]++];
          const double expected = reference.resultGrid[r][col];
          if (std::memcmp(&v, &expected, sizeof v) != 0) ++differing;
          if (v != N) ++valued;
        }
      EXPECT_EQ(differing, 0) << c.method;
      EXPECT_GT(valued, 10000) << c.method;
    } else {
      px::Send(own.data(), own.size(), 0, 7);
    }
    px::Barrier();
  }
}

} // namespace
