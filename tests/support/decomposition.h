// A domain decomposition for tests: a zone grid given in memory or from a test-data grid, the
// defaults that decompose it, and the expected owner of every cell worked out independently.
#pragma once

#include "app/defltuzr.h"
#include "core/columnranges.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "tests/support/asciigrid.h"
#include "tests/support/diagcapture.h"
#include "tests/support/testsupport.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace torrix::test {

// A zone grid: rows 1 .. nrows, columns 1 .. ncols, row-major.
struct ZoneFixture {
  int ncols = 0, nrows = 0;
  double nodata = -9999.0;
  std::vector<double> values;

  // One string per row: '.' is nodata, any other character a zone code of 1.
  static ZoneFixture FromRows(const std::vector<std::string>& rows) {
    ZoneFixture z;
    z.nrows = static_cast<int>(rows.size());
    z.ncols = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    for (const std::string& row : rows)
      for (char c : row)
        z.values.push_back(c == '.' ? z.nodata : 1.0);
    return z;
  }
  static ZoneFixture FromAscii(const AsciiGrid& grid) {
    ZoneFixture z;
    z.ncols = grid.ncols;
    z.nrows = grid.nrows;
    z.nodata = grid.nodata;
    z.values = grid.values;
    return z;
  }
  double At(int row, int column) const {
    return values[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(ncols) +
                  static_cast<std::size_t>(column - 1)];
  }
  bool Valid(int row, int column) const { return At(row, column) > nodata; }
  long ValidCells() const {
    long n = 0;
    for (double v : values)
      n += v > nodata ? 1 : 0;
    return n;
  }
};

// Speed files of the processes, in rank order; none: the benchmark decides.
using SpeedFiles = std::vector<std::optional<std::string>>;

// The zones of the real watershed's region grid.
inline ZoneFixture RegionZones() {
  static const ZoneFixture zones =
      ZoneFixture::FromAscii(ReadAsciiGrid(DataFile("basin/region_zones.asc")));
  return zones;
}

// Rows padded with nodata to a width: a strip-table row needs room for the runs of every
// owner and gap of its grid row.
inline ZoneFixture PaddedZones(std::vector<std::string> rows, std::size_t width) {
  for (std::string& row : rows)
    row.resize(width, '.');
  return ZoneFixture::FromRows(rows);
}

// The owner of every cell (-1 for nodata) when the valid cells in row-major order are cut into
// runs of the given sizes, the first run to the highest process.
inline std::vector<int> ExpectedOwners(const ZoneFixture& z, const std::vector<long>& shares) {
  std::vector<int> owners(z.values.size(), -1);
  int owner = static_cast<int>(shares.size()) - 1;
  long left = shares.empty() ? 0 : shares.back();
  for (std::size_t i = 0; i < z.values.size(); ++i) {
    if (!(z.values[i] > z.nodata)) continue;
    while (left == 0 && owner > 0)
      left = shares[static_cast<std::size_t>(--owner)];
    owners[i] = owner;
    --left;
  }
  return owners;
}

// The shares of N cells for processes with the given times (speed 1 / t, or 1 for t <= 0):
// N x weight rounded, the rest to the last process.
inline std::vector<long> WeightedShares(long cells, const std::vector<double>& times) {
  std::vector<double> speeds;
  double sum = 0.0;
  for (double t : times) {
    speeds.push_back(t > 0.0 ? 1.0 / t : 1.0);
    sum += speeds.back();
  }
  std::vector<long> shares;
  long assigned = 0;
  for (double s : speeds) {
    shares.push_back(static_cast<long>(std::floor(static_cast<double>(cells) * s / sum + 0.4999)));
    assigned += shares.back();
  }
  shares.back() += cells - assigned;
  return shares;
}

// Runs CreateMPIRegions for a zone grid on every process. Each process works in its own
// scratch directory, holding "MpiSpeedFactor.dat" with its entry of speedFiles (none when the
// entry is absent or empty).
class Decomposition {
public:
  Decomposition(const ZoneFixture& zones,
                const std::vector<std::optional<std::string>>& speedFiles = {})
      : zones(zones), table(kGridTableSize), dir_("decomposition"),
        previous_(std::filesystem::current_path()) {
    const std::size_t rank = static_cast<std::size_t>(px::Rank());
    if (rank < speedFiles.size() && speedFiles[rank])
      WriteFile(dir_.File("MpiSpeedFactor.dat"), *speedFiles[rank]);
    std::filesystem::current_path(dir_.Path());
    int status = -1;
    defaults = std::make_unique<defaultini>(&status, diag.Stream(), "");
    defaultini& d = *defaults;
    d.gridTable = table.data();
    d.ncols = zones.ncols;
    d.nrows = zones.nrows;
    d.nodata = zones.nodata;
    d.cellsize = 100.0;
    // Process 0 has read the zone grid; the others know only its name so far.
    if (d.processNumber == 0) {
      zoneGrid_ = d.AllocMatrix(1, zones.nrows, 1, zones.ncols, zones.nrows);
      for (int r = 1; r <= zones.nrows; ++r)
        for (int c = 1; c <= zones.ncols; ++c)
          zoneGrid_[r][c] = zones.At(r, c);
    }
    d.RegisterGrid(1, "zones.asc", zoneGrid_, nullptr, 1, "[zone_grid]", 0, 1, zones.nrows);
  }

  ~Decomposition() {
    defaultini& d = *defaults;
    for (const char* name : {"MPIRegions", "MPIHelper", "MPIHalo"}) {
      const int index = d.FindGrid(name, true);
      if (index <= 0) continue;
      gridentry& e = table[static_cast<std::size_t>(index)];
      d.FreeMatrix(e.data, e.firstRow, e.lastRow, 1, d.ncols);
    }
    d.FreeMatrix(zoneGrid_, 1, zones.nrows, 1, zones.ncols);
    for (int index = 1; index < kGridTableLimit; ++index)
      d.ReleaseGrid(index);
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  Decomposition(const Decomposition&) = delete;
  Decomposition& operator=(const Decomposition&) = delete;

  // Decomposes; returns the code thrown, or 0 after pointing the defaults' exchange fields at
  // the results and giving them the column ranges of their rows.
  int Run() {
    defaultini& d = *defaults;
    const int code =
        ThrownCode([&] { d.CreateMPIRegions(counts, sendList, receiveList, firstBand, lastBand); });
    if (code != 0) return code;
    d.partition.cellsPerProcess = counts.data();
    d.partition.haloSendList = &sendList;
    d.partition.haloReceiveList = &receiveList;
    double** whole = d.AllocMatrix(1, zones.nrows, 1, zones.ncols, zones.nrows);
    for (int r = 1; r <= zones.nrows; ++r)
      for (int c = 1; c <= zones.ncols; ++c)
        whole[r][c] = zones.At(r, c);
    ranges = ComputeColumnRanges(whole, zones.nrows, zones.ncols, zones.nodata);
    d.FreeMatrix(whole, 1, zones.nrows, 1, zones.ncols);
    if (d.processNumber != 0)
      for (int r = 0; r <= zones.nrows; ++r)
        if (r < firstBand || r > lastBand) ranges[static_cast<std::size_t>(r)] = ColumnRange{};
    d.zoneTable.columnRanges = ranges.data();
    return 0;
  }

  // Rows held by this process: all on process 0, else the band and one row above and below.
  int WindowFirst() const {
    return defaults->processNumber == 0 ? 1 : (firstBand >= 2 ? firstBand - 1 : firstBand);
  }
  int WindowLast() const {
    return defaults->processNumber == 0 ? zones.nrows
                                        : (lastBand < zones.nrows ? lastBand + 1 : lastBand);
  }

  ZoneFixture zones;
  DiagCapture diag;
  std::vector<gridentry> table;
  std::unique_ptr<defaultini> defaults;
  std::vector<long> counts;
  std::vector<halorecord> sendList, receiveList;
  int firstBand = 0, lastBand = 0;
  std::vector<ColumnRange> ranges;

private:
  ScratchDir dir_;
  std::filesystem::path previous_;
  double** zoneGrid_ = nullptr;
};

} // namespace torrix::test
