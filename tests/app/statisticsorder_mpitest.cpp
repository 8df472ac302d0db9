// Statistics tables summed over 1 to 4 processes: the table of a real decomposition, whatever
// the speed files make of the split, and of a scattered ownership is byte-identical to the one
// a single process writes from the whole grid. The values span many orders of magnitude and the
// tables print 17 decimals, so that any other order of the additions shows in the text.
#include "app/defltuzr.h"
#include "core/columnranges.h"
#include "core/procexchange.h"
#include "core/zonalstatistic.h"
#include "tests/support/decomposition.h"
#include "tests/support/diagcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace px = torrix::px;
using torrix::test::Decomposition;
using torrix::test::DiagCapture;
using torrix::test::ReadFile;
using torrix::test::RegionZones;
using torrix::test::SpeedFiles;
using torrix::test::ZoneFixture;

constexpr double kNodata = -9999.0;
constexpr int kSteps = 3;

// One zone over every cell: its runs cross from one process to the next in mid-row.
ZoneFixture OneZone() {
  ZoneFixture z = RegionZones();
  for (double& v : z.values)
    if (v > z.nodata) v = 5.0;
  return z;
}

// A value of a cell and step, from 1e-3 to 1e6 and of either sign; a few cells hold none.
double StatisticsValue(int row, int column, int step) {
  if ((row * 7 + column * 3) % 97 == 0) return kNodata;
  const double wave = std::sin(0.37 * row + 0.11 * column * step);
  return wave * std::pow(10.0, (row * 31 + column * 17 + step) % 10 - 3);
}

// The relative area of a cell, none (nodata) on a few.
double Weight(int row, int column) {
  if ((row + 2 * column) % 53 == 0) return kNodata;
  return 0.5 + 0.5 * std::cos(0.05 * row * column);
}

struct SplitCase {
  const char* name;
  ZoneFixture (*zones)();
  SpeedFiles speedFiles;
  bool scattered; // owners (row + column) mod processes instead of the decomposition's
};

void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.name;
}

const SplitCase kSplitCases[] = {
    {"region zones, equal speed", RegionZones, SpeedFiles(4, "1"), false},
    {"region zones, unequal speed", RegionZones, SpeedFiles{"4", "1", "3", "2"}, false},
    {"region zones, one fast process", RegionZones, SpeedFiles{"9", "9", "1", "9"}, false},
    {"one zone, unequal speed", OneZone, SpeedFiles{"1", "3", "2", "5"}, false},
    {"one zone, speed from the benchmark", OneZone, SpeedFiles{}, false},
    {"region zones, scattered owners", RegionZones, SpeedFiles(4, "1"), true},
};

class StatisticsAcrossProcesses : public ::testing::TestWithParam<SplitCase> {};

TEST_P(StatisticsAcrossProcesses, TablesAreByteIdenticalToOneProcess) {
  Decomposition dec(GetParam().zones(), GetParam().speedFiles);
  ASSERT_EQ(dec.Run(), 0);
  defaultini& d = *dec.defaults;
  const ZoneFixture& z = dec.zones;
  const int nrows = z.nrows, ncols = z.ncols;

  // Every process holds the whole grids; each adds only its own cells.
  double** zoneGrid = d.AllocMatrix(1, nrows, 1, ncols, nrows);
  double** weights = d.AllocMatrix(1, nrows, 1, ncols, nrows);
  double** values = d.AllocMatrix(1, nrows, 1, ncols, nrows);
  double** scattered = d.AllocMatrix(1, nrows, 1, ncols, nrows);
  std::map<int, int> codes;
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) {
      zoneGrid[r][c] = z.At(r, c);
      weights[r][c] = Weight(r, c);
      scattered[r][c] = z.Valid(r, c) ? (r + c) % d.processCount : kNodata;
      if (z.Valid(r, c)) codes[static_cast<int>(z.At(r, c))] = 0;
    }
  std::vector<int> zoneIndex(static_cast<std::size_t>(codes.rbegin()->first) + 1, 0);
  std::vector<zonerecord> spreadZones(1), singleZones(1);
  for (auto& [code, index] : codes) {
    index = static_cast<int>(spreadZones.size());
    zoneIndex[static_cast<std::size_t>(code)] = index;
    zonerecord record;
    record.zonenwert = code;
    spreadZones.push_back(record);
    singleZones.push_back(record);
  }
  const int zoneCount = static_cast<int>(codes.size());
  // The valid columns of every row (the decomposition leaves other processes' rows empty).
  const std::vector<torrix::ColumnRange> ranges =
      torrix::ComputeColumnRanges(zoneGrid, nrows, ncols, z.nodata);
  const int maxCode = codes.rbegin()->first;

  DiagCapture diag;
  int err = -1;
  zonalstatistic spread(&err, diag.Stream(), nullptr, 0, weights, nrows, ncols, spreadZones.data(),
                        zoneCount, 2001, 17, "spread.tab", "", 0, nullptr);
  ASSERT_EQ(err, 0);
  zonalstatistic single(&err, diag.Stream(), nullptr, 0, weights, nrows, ncols, singleZones.data(),
                        zoneCount, 2001, 17, "single.tab", "", 0, nullptr);
  ASSERT_EQ(err, 0);
  const bool byRows = !GetParam().scattered;
  for (int step = 1; step <= kSteps; ++step) {
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c)
        values[r][c] = StatisticsValue(r, c, step);
    spread.ResetSums();
    spread.AddGrid(values, zoneGrid, zoneIndex.data(), maxCode, ranges.data(),
                   byRows ? d.firstRow : 1, byRows ? d.lastRow : nrows,
                   byRows ? d.partition.MPIRegions : scattered, d.processNumber, kNodata);
    spread.MPIReduce(2001, 6, step, 24, 1);
    if (d.processNumber != 0) continue;
    // The expectation: process 0 alone over the whole grid, without any exchange.
    single.ResetSums();
    single.AddGrid(values, zoneGrid, zoneIndex.data(), maxCode, ranges.data(), 1, nrows, nullptr, 0,
                   kNodata);
    single.MPIReduce(2001, 6, step, 24, 0);
  }
  spread.FlushBuffers();
  single.FlushBuffers();
  spread.Free();
  single.Free();
  for (double** g : {zoneGrid, weights, values, scattered})
    d.FreeMatrix(g, 1, nrows, 1, ncols);
  if (d.processNumber != 0) return;
  const std::string table = ReadFile("spread.tab");
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), kSteps);
  EXPECT_EQ(table, ReadFile("single.tab")) << d.processCount << " processes";
}

INSTANTIATE_TEST_SUITE_P(Splits, StatisticsAcrossProcesses, ::testing::ValuesIn(kSplitCases));

} // namespace
