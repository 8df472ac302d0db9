// Output accounting over a real decomposition of the example watershed, on 1 to 4 processes:
// statistics tables summed from each process's own cells are the same files as the tables that
// process 0 writes alone from the whole grid (the single-process path of the shared-memory
// program), and grids written by write code are gathered whole.
#include "app/defltuzr.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "core/zonalstatistic.h"
#include "tests/support/asciigrid.h"
#include "tests/support/decomposition.h"
#include "tests/support/diagcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace px = torrix::px;
using torrix::test::AsciiGrid;
using torrix::test::DataFile;
using torrix::test::Decomposition;
using torrix::test::ReadAsciiGrid;
using torrix::test::ReadFile;
using torrix::test::ScratchDir;
using torrix::test::ZoneFixture;

// A cell's value at step k and its relative area: multiples of powers of two, so that sums over
// any grouping of the cells are exact and the tables do not depend on the order of additions.
double Value(int k, int r, int c) {
  return (r % 7) * 0.25 + (c % 5) * 0.5 + k * 0.125;
}
double AccountingWeight(int r, int c) {
  return 0.5 + 0.25 * ((r + c) % 3);
}

class OutputAccounting : public ::testing::Test {
protected:
  void SetUp() override {
    zones = ZoneFixture::FromAscii(ReadAsciiGrid(DataFile("basin/zones.asc")));
    d = std::make_unique<Decomposition>(zones, std::vector<std::optional<std::string>>(4, "1"));
    ASSERT_EQ(d->Run(), 0);
    defaultini& o = *d->defaults;
    // The zone ranking, made by hand: codes in ascending order, shares of the cells.
    std::set<int> codes;
    for (double v : zones.values)
      if (v > zones.nodata) codes.insert(static_cast<int>(v));
    maxCode = *codes.rbegin();
    zoneIndex.assign(static_cast<std::size_t>(maxCode) + 1, 0);
    records.assign(codes.size() + 1, zonerecord{});
    records[0].zonenwert = 1.0;
    records[0].rel = zones.ValidCells() * 0.01;
    int k = 0;
    for (int code : codes) {
      zoneIndex[static_cast<std::size_t>(code)] = ++k;
      records[static_cast<std::size_t>(k)].zonenwert = code;
      long cells = 0;
      for (double v : zones.values)
        cells += v == code ? 1 : 0;
      records[static_cast<std::size_t>(k)].rel =
          static_cast<double>(cells) / static_cast<double>(zones.ValidCells());
    }
    zoneCount = k;
    // Every process knows the zone grid and the cell areas whole; the values are its own.
    zoneGrid = o.AllocMatrix(1, o.nrows, 1, o.ncols, o.nrows);
    weights = o.AllocMatrix(1, o.nrows, 1, o.ncols, o.nrows);
    values = o.AllocMatrix(1, o.nrows, 1, o.ncols, o.nrows);
    for (int r = 1; r <= o.nrows; ++r)
      for (int c = 1; c <= o.ncols; ++c) {
        zoneGrid[r][c] = zones.At(r, c);
        weights[r][c] = AccountingWeight(r, c);
      }
  }
  void TearDown() override {
    defaultini& o = *d->defaults;
    for (double** g : {zoneGrid, weights, values})
      o.FreeMatrix(g, 1, o.nrows, 1, o.ncols);
    d.reset();
  }
  void Fill(int k) {
    for (int r = 1; r <= zones.nrows; ++r)
      for (int c = 1; c <= zones.ncols; ++c)
        values[r][c] = Value(k, r, c);
  }

  ZoneFixture zones;
  std::unique_ptr<Decomposition> d;
  std::vector<zonerecord> records;
  std::vector<int> zoneIndex;
  int zoneCount = 0, maxCode = 0;
  double** zoneGrid = nullptr;
  double** weights = nullptr;
  double** values = nullptr;
};

TEST_F(OutputAccounting, TablesOfEveryKindAreTheSingleProcessTables) {
  defaultini& o = *d->defaults;
  const int rank = px::Rank();
  ScratchDir dir("tables");
  struct Case {
    int code;
    int precision;
    std::vector<int> list; // element 0: the count
  } cases[] = {{1001, 99, {0}}, {2002, 5, {0}},         {3003, 7, {0}},
               {4001, 4, {0}},  {5001, 6, {2, 70, 80}}, {6002, 3, {1, 66}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<zonerecord> shared = records, alone = records;
    int err = -1;
    const std::string name = std::to_string(c.code);
    zonalstatistic distributed(&err, d->diag.Stream(), nullptr, 0, weights, o.nrows, o.ncols,
                               shared.data(), zoneCount, c.code, c.precision,
                               dir.File(name + "_shared.txt"), "", c.list[0], c.list.data());
    ASSERT_EQ(err, 0);
    zonalstatistic single(&err, d->diag.Stream(), nullptr, 0, weights, o.nrows, o.ncols,
                          alone.data(), zoneCount, c.code, c.precision,
                          dir.File(name + "_alone.txt"), "", c.list[0], c.list.data());
    ASSERT_EQ(err, 0);
    distributed.WriteHeader("unsatzon_model", "soil moisture", nullptr, 0);
    single.WriteHeader("unsatzon_model", "soil moisture", nullptr, 0);
    for (int k = 1; k <= 6; ++k) {
      Fill(k);
      distributed.ResetSums();
      distributed.AddGrid(values, zoneGrid, zoneIndex.data(), maxCode, o.zoneTable.columnRanges, 1,
                          o.nrows, o.partition.MPIRegions, rank);
      distributed.MPIReduce(2005, 1, 1, k, 1);
      single.ResetSums();
      if (rank == 0)
        single.AddGrid(values, zoneGrid, zoneIndex.data(), maxCode, o.zoneTable.columnRanges, 1,
                       o.nrows, nullptr, 0);
      single.MPIReduce(2005, 1, 1, k, 0);
    }
    distributed.Free();
    single.Free();
    if (rank == 0) {
      const std::string table = ReadFile(dir.File(name + "_shared.txt"));
      EXPECT_EQ(table, ReadFile(dir.File(name + "_alone.txt")));
      EXPECT_GT(std::count(table.begin(), table.end(), '\n'), 4);
    } else {
      EXPECT_EQ(shared[1].n, 0.0); // the others keep zeros after the reduction
    }
  }
}

TEST_F(OutputAccounting, GridsAndStacksAreGatheredWhole) {
  defaultini& o = *d->defaults;
  const int rank = px::Rank();
  ScratchDir dir("grids");
  o.gridFiles.DefaultOutputDirectory = dir.Path() + "/";
  o.gridFiles.WriteAsciiGrids = true;
  o.SetEndDate(2005, 1, 1, 3);
  const int first = d->WindowFirst(), last = d->WindowLast();
  double** grid = o.AllocMatrix(first, last, 1, o.ncols, o.nrows);
  constexpr int kLevels = 2;
  double*** stack = o.Alloc3DMatrix(first, last, 1, o.ncols, kLevels, o.nrows);
  int index = 1;
  while (!d->table[static_cast<std::size_t>(index)].fileName.empty())
    ++index;
  o.RegisterGrid(index, "c.asc", grid, nullptr, 1, "c", 352, first, last);
  o.RegisterGrid(index + 1, "layers.stk", nullptr, stack, kLevels, "layers", 1, first, last);
  // Each process fills only its own cells and, as the modules do, nodata outside the basin; the
  // cells of the others hold a marker that must not show.
  auto own = [&](int r, int c) {
    return o.partition.MPIRegions
               ? o.partition.MPIRegions[r] && o.partition.MPIRegions[r][c] == rank
               : zones.Valid(r, c);
  };
  auto marker = [&](int r, int c) { return zones.Valid(r, c) ? -77.0 : o.nodata; };
  for (int k = 1; k <= 3; ++k) {
    o.currentDate = {k, 1, 1, 2005};
    for (int r = first; r <= last; ++r)
      for (int c = 1; c <= o.ncols; ++c) {
        grid[r][c] = own(r, c) ? Value(k, r, c) : marker(r, c);
        for (int l = 0; l <= kLevels; ++l)
          stack[r][c][l] = own(r, c) ? Value(k, r, c) + l : marker(r, c);
      }
    o.WriteGridOutput(index, 1, 0);
    o.WriteStackOutput(index + 1);
  }
  o.ReleaseGrid(index + 1);
  o.ReleaseGrid(index);
  o.FreeMatrix(grid, first, last, 1, o.ncols);
  o.Free3DMatrix(stack, first, last);
  if (rank != 0) return;

  auto expectGrid = [&](const std::string& file, auto expected) {
    SCOPED_TRACE(file);
    const AsciiGrid g = ReadAsciiGrid(dir.File(file));
    long wrong = 0;
    for (int r = 1; r <= o.nrows; ++r)
      for (int c = 1; c <= o.ncols; ++c) {
        const double want = zones.Valid(r, c) ? expected(r, c) : o.nodata;
        if (std::fabs(g.At(r, c) - want) > 1e-5 * std::fabs(want)) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  };
  expectGrid("c.asc", [](int r, int c) { return Value(3, r, c); });
  expectGrid("c_20050101.002", [](int r, int c) { return Value(2, r, c); });
  expectGrid("c.mit", [](int r, int c) { return Value(2, r, c); }); // mean of steps 1 to 3
  expectGrid("c.min", [](int r, int c) { return Value(1, r, c); });
  expectGrid("c.max", [](int r, int c) { return Value(3, r, c); });

  std::istringstream in(ReadFile(dir.File("layers.stk")));
  std::string line;
  for (int k = 0; k < 12; ++k)
    std::getline(in, line);
  EXPECT_EQ(line, "numlevels\t2");
  long wrong = 0;
  for (int r = 1; r <= o.nrows; ++r)
    for (int c = 1; c <= o.ncols; ++c)
      for (int l = 0; l <= kLevels; ++l) {
        double v = 0.0;
        in >> v;
        if (v != (zones.Valid(r, c) ? Value(3, r, c) + l : o.nodata)) ++wrong;
      }
  EXPECT_EQ(wrong, 0);
}

} // namespace
