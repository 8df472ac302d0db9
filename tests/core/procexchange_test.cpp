// The process exchange in the shared-memory build: one process, whose exchanges move nothing
// except the copy of mask cells into a target grid.
#include "core/columnranges.h"
#include "core/gridtable.h"
#include "core/halorecord.h"
#include "core/modelobject.h"
#include "core/procexchange.h"
#include "core/zonerecord.h"
#include "tests/support/diagcapture.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace torrix {
// Checks the one-process build of the exchange layer: column ranges, requests, zone sums, the
// model object's exchanges and files at 64-bit offsets. OneProcess builds a small decomposition of
// three rows and five columns, enters its grids in a shared grid table and takes them down again.
// The exchange tests find a grid's index with FindGrid, call the exchange and compare the cells
// with those written before. The file test writes, closes and reopens one file, so that what it
// reads back comes from a second opening.
void PrintTo(const ColumnRange& r, std::ostream* os) {
  *os << "(" << r.first << ", " << r.last << ")";
}
} // namespace torrix

namespace {

namespace px = torrix::px;
using torrix::ColumnRange;
using torrix::test::DiagCapture;
using torrix::test::ThrownCode;

// Short so that the grid tables below stay readable; OneProcess sets the same value as the model
// object's nodata.
constexpr double n = -9999.0;

// A range holds 1-based columns, both ends included, and a row without data gives (0, -1).
TEST(ColumnRanges, FirstAndLastColumnNotNodataPerRow) {
  const std::vector<std::vector<double>> rows = {
      {n, n, n, n, n},      // no data: (0, -1)
      {n, 3, n, 4, n},      // the gap between counts in
      {1, n, n, n, 2},      // the edges
      {n, n, -10000, n, n}, // below nodata is not nodata
      {0, 0, 0, 0, 0},      // zero is data
  };
  memory_handling memory;
  // The rows run from 1 to 6, one more than the table has, to leave a row for the null pointer
  // case.
  double** grid = memory.AllocMatrix(1, 6, 1, 5, 6);
  // The table counts from 0 and the grid from 1, so rows[0] fills grid[1].
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (int c = 1; c <= 5; ++c)
      grid[r + 1][c] = rows[r][static_cast<std::size_t>(c - 1)];
  // Kept so that the pointer can be put back before FreeMatrix, which would otherwise not see this
  // row.
  double* sixth = grid[6];
  grid[6] = nullptr; // a row this process does not hold
  // Six rows give seven entries, because entry 0 is an empty range that lets a row number serve as
  // index. Row 2 has data in columns 2 and 4 and gives (2, 4).
  EXPECT_EQ(torrix::ComputeColumnRanges(grid, 6, 5, n),
            (std::vector<ColumnRange>{{0, -1}, {0, -1}, {2, 4}, {1, 5}, {3, 3}, {1, 5}, {0, -1}}));
  grid[6] = sixth;
  memory.FreeMatrix(grid, 1, 6, 1, 5);
  // Without a grid the size still follows the row count: 2 rows give 3 entries.
  EXPECT_EQ(torrix::ComputeColumnRanges(nullptr, 2, 5, n).size(), 3u);
}

TEST(ProcessExchange, OneProcessHasNothingToWaitForAndReductionsCopy) {
  EXPECT_FALSE(px::IsDistributedBuild());
  EXPECT_FALSE(px::Request().Pending());
  // Neither default request is pending, yet WaitAll must still empty the list as it does after a
  // real wait.
  std::vector<px::Request> none(2);
  px::WaitAll(none);
  EXPECT_TRUE(none.empty());
  const std::vector<zonerecord> zones{{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}};
  std::vector<zonerecord> sums(2);
  // With a single process the sum is its own record, so the zone code and share must arrive along
  // with the summed fields.
  px::ReduceZoneSums(zones.data(), sums.data(), 2, 0);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(sums[i].n, zones[i].n);
    EXPECT_EQ(sums[i].sx, zones[i].sx);
    EXPECT_EQ(sums[i].zonenwert, zones[i].zonenwert);
    EXPECT_EQ(sums[i].rel, zones[i].rel);
    EXPECT_EQ(sums[i].RelCellSum, zones[i].RelCellSum);
  }
}

// EXPECT_DEATH runs each call in a child process, so the fatal end does not stop the test program.
// Process 0 is the caller itself: even a message to itself is refused here. The parentheses are
// escaped because the expected text is a regular expression.
TEST(ProcessExchangeDeathTest, AMessageInARunOfOneProcessIsAFault) {
  double value = 1.0;
  EXPECT_DEATH(px::Send(&value, 1, 0, 3),
               "FATAL: Send with process 0 \\(tag 3\\) in a run of one process");
  EXPECT_DEATH(px::StartReceive(&value, 1, 0, 5),
               "FATAL: StartReceive with process 0 \\(tag 5\\) in a run of one process");
}

// One process with the grids of a decomposition: process 0 owns every valid cell.
struct OneProcess {
  // Declared before the model object, which takes the stream when it is constructed and is
  // destroyed before it.
  DiagCapture diag;
  // The model object gets a plain pointer to these entries, so the vector must keep its size while
  // the fixture lives.
  std::vector<gridentry> table = std::vector<gridentry>(kGridTableSize);
  modelobject o{diag.Stream(), "", false, false, "", "", nullptr, nullptr, nullptr, 0, nullptr};
  // Entry 0 is unused; rows 1 and 3 match the cells of MPIRegions that are not nodata, and row 2
  // is empty.
  std::vector<ColumnRange> ranges{{0, -1}, {2, 4}, {0, -1}, {1, 3}};
  std::vector<long> counts{7};
  // One empty list serves as both the send and the receive list, as there is no neighbour.
  std::vector<halorecord> noHalo;
  // Grids in the order Grid made them, kept for freeing. MPIRegions and MPIHelper come first, so a
  // test's first own grid is grids[2].
  std::vector<double**> grids;
  double*** stack = nullptr;

  OneProcess() {
    o.gridTable = table.data();
    o.ncols = 5;
    o.nrows = 3;
    o.nodata = n;
    o.firstRow = 1;
    o.lastRow = 3;
    o.zoneTable.columnRanges = ranges.data();
    o.partition.cellsPerProcess = counts.data();
    o.partition.haloSendList = &noHalo;
    o.partition.haloReceiveList = &noHalo;
    o.partition.MPIRegions =
        Grid("MPIRegions", {{n, 0, 0, 0, n}, {n, n, n, n, n}, {0, 0, 0, n, n}});
    o.partition.MPIHelper = Grid("MPIHelper", {{1, 0, 3, n, 1}, {5, 0, 0, 0, 0}, {0, 0, 3, n, 2}});
    stack = o.Alloc3DMatrix(1, 3, 1, 5, 2, 3);
    // A marker cell that shows later whether a stack exchange touched the stack.
    stack[1][2][1] = 8.0;
    // Index 4 is fixed, while Grid takes the first free index. With 1 and 2 in use, a test's own
    // grids get 3, then 5 and 6.
    o.RegisterGrid(4, "layers.stack", nullptr, stack, 2, "layers", 0, 1, 3);
  }
  // The table entries go before the matrices they point to. Indices 1 to 6 cover the largest test,
  // so ReleaseGrid is also called for entries that a smaller test left unused.
  ~OneProcess() {
    for (int i = 1; i <= 6; ++i)
      o.ReleaseGrid(i);
    for (double** g : grids)
      o.FreeMatrix(g, 1, 3, 1, 5);
    o.Free3DMatrix(stack, 1, 3);
  }
  // Copies a 0-based table into a 1-based grid and registers it under its name; the fixture frees
  // it.
  double** Grid(const char* name, const std::vector<std::vector<double>>& rows) {
    double** g = o.AllocMatrix(1, 3, 1, 5, 3);
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 5; ++c)
        g[r][c] = rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
    // An empty file name marks a free entry. The search starts at 1 and relies on the table having
    // one left.
    int index = 1;
    while (!table[static_cast<std::size_t>(index)].fileName.empty())
      ++index;
    o.RegisterGrid(index, name, g, nullptr, 1, name, 0, 1, 3);
    grids.push_back(g);
    return g;
  }
  // Columns 1 to 5 of each row, as a 0-based table that can be compared with the literals.
  static std::vector<std::vector<double>> Rows(double** g) {
    std::vector<std::vector<double>> rows;
    for (int r = 1; r <= 3; ++r)
      rows.emplace_back(g[r] + 1, g[r] + 6);
    return rows;
  }
};

TEST(ProcessExchange, OneProcessMovesNothing) {
  OneProcess p;
  const std::vector<std::vector<double>> values{{n, 1, 2, 3, n}, {n, n, n, n, n}, {4, 5, 6, n, n}};
  double** g = p.Grid("values", values);
  const int index = p.o.FindGrid("values", true);
  p.o.MPIScatterGrid(index, nullptr);
  p.o.MPIGatherGrid(index, nullptr);
  EXPECT_EQ(p.o.MPIGatherGridStrips(index, nullptr), nullptr);
  p.o.MPIExchangeHalo(index, nullptr);
  EXPECT_EQ(OneProcess::Rows(g), values);
  EXPECT_EQ(ThrownCode([&] { p.o.MPIScatterStack(0, p.stack, 0); }), 0)
      << "no level count is needed when nothing moves";
  p.o.MPIScatterStack(4, nullptr, 0);
  p.o.MPIGatherStack(4, nullptr);
  // The null result means that no separate synchronised stack was made.
  EXPECT_EQ(p.o.MPISyncStack(4, nullptr), nullptr);
  p.o.MPIExchangeHaloStack(4, 0, nullptr);
  EXPECT_EQ(p.stack[1][2][1], 8.0);
  EXPECT_TRUE(p.diag.Lines().empty());

  // The second argument is the highest zone index, not a count, so 1 covers both zones.
  std::vector<zonerecord> zones{{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}};
  p.o.MPIReduceZoneSums(zones.data(), 1, true);
  EXPECT_EQ(zones[1].n, 6);
  EXPECT_EQ(zones[1].sx, 7);
  EXPECT_EQ(zones[1].RelCellSum, 10);
}

// With one process the gather of mask cells copies them into a target, within the column
// ranges; without a target nothing happens, and the scatter does nothing.
TEST(ProcessExchange, OneProcessCopiesMaskCellsIntoTheTarget) {
  OneProcess p;
  const std::vector<std::vector<double>> values{{9, 1, 2, 3, 9}, {9, 9, 9, 9, 9}, {4, 5, 6, 9, 9}};
  p.Grid("values", values);
  // Mask cells: row 1 columns 3 and 5 (5 lies outside the row's range), row 3 column 1.
  p.Grid("mask", {{n, n, 1, n, 1}, {1, n, n, n, n}, {0, n, n, n, n}});
  // The value 7 occurs nowhere in the source grid, so every copied cell stands out.
  double** target = p.Grid("target", {{7, 7, 7, 7, 7}, {7, 7, 7, 7, 7}, {7, 7, 7, 7, 7}});
  const int valueIndex = p.o.FindGrid("values", true), maskIndex = p.o.FindGrid("mask", true);
  p.o.MPIScatterRegionVector(valueIndex, maskIndex, p.counts.data());
  p.o.MPIGatherRegionVector(valueIndex, maskIndex, p.counts.data(), nullptr);
  EXPECT_EQ(OneProcess::Rows(p.grids[2]), values);
  p.o.MPIGatherRegionVector(valueIndex, maskIndex, p.counts.data(), target);
  // Row 1 column 3 receives 2. Column 5 lies outside the range 2 to 4, and row 2 has an empty
  // range, so their mask cells copy nothing. The mask value 0 in row 3 counts as a mask cell and
  // brings 4.
  EXPECT_EQ(OneProcess::Rows(target),
            (std::vector<std::vector<double>>{{7, 7, 2, 7, 7}, {7, 7, 7, 7, 7}, {4, 7, 7, 7, 7}}));
}

// The one-process layer's files: POSIX reads and writes at 64-bit offsets, a file made anew
// over an older, longer one, short reads at the end, and failures reported, not fatal.
TEST(ProcessFiles, OneProcessReadsAndWritesAtOffsets) {
  torrix::test::ScratchDir dir("pxfiles");
  const std::string name = dir.File("f.bin");
  torrix::test::WriteFile(name, std::string(4096, 'x'));
  px::File file;
  EXPECT_FALSE(file.IsOpen());
  // Closing a file that was never opened reports failure.
  EXPECT_FALSE(px::CloseFile(file));
  ASSERT_TRUE(px::OpenFile(name, px::FileMode::CreateTruncate, file));
  const std::vector<float> header{1.5f, -9999.0f};
  const std::vector<double> values{0.25, -3.0, 1e300};
  // 5 GiB plus 8 bytes does not fit in 32 bits, so a shortened offset would land elsewhere.
  const std::int64_t far = (std::int64_t{5} << 30) + 8;
  EXPECT_TRUE(px::WriteAt(file, 0, header.data(), header.size()));
  EXPECT_TRUE(px::WriteAtAll(file, 8, values.data(), values.size()));
  EXPECT_TRUE(px::WriteAtAll(file, far, values.data(), 1));
  // Writing no values succeeds and must leave the header at offset 0 as it is.
  EXPECT_TRUE(px::WriteAtAll(file, 0, values.data(), 0));
  EXPECT_TRUE(px::CloseFile(file));
  EXPECT_EQ(std::filesystem::file_size(name), static_cast<std::uintmax_t>(far + 8));

  ASSERT_TRUE(px::OpenFile(name, px::FileMode::Read, file));
  std::vector<float> singles(2);
  EXPECT_EQ(px::ReadAtAll(file, 0, singles.data(), 2), 2u);
  EXPECT_EQ(singles, header);
  std::vector<double> back(3);
  EXPECT_EQ(px::ReadAtAll(file, 8, back.data(), 3), 3u);
  EXPECT_EQ(back, values);
  // The header takes bytes 0 to 7 and the three doubles 8 to 31, so 32 is the first byte of the
  // hole. Had the old content survived, it would read as letters here.
  EXPECT_EQ(px::ReadAtAll(file, 32, back.data(), 1), 1u);
  EXPECT_EQ(back[0], 0.0); // the hole of the sparse file
  // Three values are asked for, but the file ends after one.
  EXPECT_EQ(px::ReadAtAll(file, far, back.data(), 3), 1u);
  EXPECT_EQ(back[0], 0.25);
  EXPECT_FALSE(px::WriteAt(file, 0, values.data(), 1)); // opened for reading
  EXPECT_TRUE(px::CloseFile(file));

  EXPECT_FALSE(px::OpenFile(dir.File("absent"), px::FileMode::Read, file));
  EXPECT_FALSE(px::OpenFile(dir.File("no/dir/f"), px::FileMode::CreateTruncate, file));
  EXPECT_FALSE(file.IsOpen());
  // Reading through a file that is not open gives a count of 0.
  EXPECT_EQ(px::ReadAtAll(file, 0, back.data(), 1), 0u);
  EXPECT_EQ(px::AgreedFailure(5), 5);
}

} // namespace
