// The real watershed (tests/data/basin/dem.asc, every cell of zone 1) decomposed over the
// processes of the run, as two meteorological basins on each process: band, the process's band
// with the cells owned as the decomposition owns them, and whole, the whole watershed held by the
// process alone. A module set up on both computes the own cells of band as whole computes them,
// bit for bit, when the distributed computation is sound.
#pragma once

#include "core/procexchange.h"
#include "tests/meteo/meteofixture.h"
#include "tests/support/asciigrid.h"
#include "tests/support/decomposition.h"
#include "tests/support/testsupport.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace torrix::test {

class WatershedBands {
public:
  WatershedBands()
      : dem(ReadAsciiGrid(DataFile("basin/dem.asc"))), zones(ZoneFixture::FromAscii(dem)),
        decomposition(zones), decomposed(decomposition.Run()),
        owners(ExpectedOwners(zones, decomposition.counts)),
        band(dem.ncols, dem.nrows, dem.xllcorner, dem.yllcorner, dem.cellsize, ZoneValues(dem),
             dem.values, decomposition.firstBand, decomposition.lastBand,
             std::vector<double>(owners.begin(), owners.end())),
        whole(dem.ncols, dem.nrows, dem.xllcorner, dem.yllcorner, dem.cellsize, ZoneValues(dem),
              dem.values, 1, dem.nrows, std::vector<double>(dem.values.size(), px::Rank())) {}
  WatershedBands(const WatershedBands&) = delete;
  WatershedBands& operator=(const WatershedBands&) = delete;

  // Collective: the own cells of every process's grid on band, gathered on process 0 in the
  // row-major order of the watershed's cells, compared bit for bit with single, the same grid on
  // whole. On process 0 the number of cells that differ, and in gathered (when given) the
  // gathered values; 0 and nothing elsewhere.
  long DifferingOwnCells(double** grid, double** single, int tag,
                         std::vector<double>* gathered = nullptr) const {
    const int rank = px::Rank(), size = px::Size();
    std::vector<double> own;
    for (int r = band.first; r <= band.last; ++r)
      for (int c = 1; c <= dem.ncols; ++c)
        if (band.regions[r][c] == rank) own.push_back(grid[r][c]);
    long differing = 0;
    if (rank == 0) {
      std::vector<std::vector<double>> parts(static_cast<std::size_t>(size));
      parts[0] = own;
      for (int p = 1; p < size; ++p) {
        std::vector<double>& part = parts[static_cast<std::size_t>(p)];
        part.resize(static_cast<std::size_t>(decomposition.counts[static_cast<std::size_t>(p)]));
        px::Receive(part.data(), part.size(), p, tag);
      }
      std::vector<std::size_t> next(static_cast<std::size_t>(size), 0);
      for (int r = 1; r <= dem.nrows; ++r)
        for (int c = 1; c <= dem.ncols; ++c) {
          const int owner = owners[static_cast<std::size_t>((r - 1) * dem.ncols + (c - 1))];
          if (owner < 0) continue;
          const std::size_t o = static_cast<std::size_t>(owner);
          const double v = parts[o][next[o]++];
          if (std::memcmp(&v, &single[r][c], sizeof v) != 0) ++differing;
          if (gathered) gathered->push_back(v);
        }
    } else {
      px::Send(own.data(), own.size(), 0, tag);
    }
    px::Barrier();
    return differing;
  }

  AsciiGrid dem;
  ZoneFixture zones;
  Decomposition decomposition;
  int decomposed;          // the code the decomposition threw (0: none)
  std::vector<int> owners; // the process of every cell, -1 outside, row-major
  MeteoBasin band, whole;

private:
  // Zone 1 on the watershed's cells, the basin's nodata elsewhere.
  static std::vector<double> ZoneValues(const AsciiGrid& dem) {
    std::vector<double> values(dem.values.size());
    for (std::size_t k = 0; k < values.size(); ++k)
      values[k] = dem.values[k] == dem.nodata ? -9999.0 : 1.0;
    return values;
  }
};

} // namespace torrix::test
