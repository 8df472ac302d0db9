// The process-exchange layer and the exchanges of the model object on 1 to 4 processes:
// messages, the zone-sum reduction, sums in the order of the cells, and the strip walk over
// hand-made strip tables.
#include "core/columnranges.h"
#include "core/gridtable.h"
#include "core/modelobject.h"
#include "core/procexchange.h"
#include "core/zonerecord.h"
#include "tests/support/diagcapture.h"
#include "tests/support/shareddir.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace px = torrix::px;
using torrix::test::DiagCapture;
using torrix::test::ThrownCode;

// Process 0 and every other process trade typed messages both ways, tag = the process.
TEST(ProcessExchange, BlockingMessagesBetweenProcessZeroAndEachOther) {
  const int rank = px::Rank(), size = px::Size();
  if (rank == 0) {
    for (int p = 1; p < size; ++p) {
      const std::vector<double> doubles{0.5 * p, -1.25, 1e300};
      const std::vector<long> longs{p * 10000000000L, -3};
      px::Send(doubles.data(), doubles.size(), p, p);
      px::Send(longs.data(), longs.size(), p, p);
    }
    for (int p = 1; p < size; ++p) {
      std::vector<int> back(3, 0);
      px::Receive(back.data(), back.size(), p, p + 100);
      EXPECT_EQ(back, (std::vector<int>{p, 2 * p, 3 * p}));
    }
  } else {
    std::vector<double> doubles(3, 0.0);
    std::vector<long> longs(2, 0);
    px::Receive(doubles.data(), doubles.size(), 0, rank);
    px::Receive(longs.data(), longs.size(), 0, rank);
    EXPECT_EQ(doubles, (std::vector<double>{0.5 * rank, -1.25, 1e300}));
    EXPECT_EQ(longs, (std::vector<long>{rank * 10000000000L, -3}));
    const std::vector<int> back{rank, 2 * rank, 3 * rank};
    px::Send(back.data(), back.size(), 0, rank + 100);
  }
}

// Every process sends to the next and receives from the one before, all started before one
// wait; with one process it talks to itself.
TEST(ProcessExchange, NonBlockingRingCompletesInOneWait) {
  const int rank = px::Rank(), size = px::Size();
  const int next = (rank + 1) % size, previous = (rank + size - 1) % size;
  std::vector<double> out(5000), in(5000, 0.0);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = rank * 1e4 + static_cast<double>(i);
  std::vector<int> countOut{rank}, countIn{-1};
  std::vector<px::Request> requests;
  requests.push_back(px::StartReceive(in.data(), in.size(), previous, 7));
  requests.push_back(px::StartReceive(countIn.data(), 1, previous, 8));
  requests.push_back(px::StartSend(out.data(), out.size(), next, 7));
  requests.push_back(px::StartSend(countOut.data(), 1, next, 8));
  EXPECT_TRUE(std::all_of(requests.begin(), requests.end(), [](auto& r) { return r.Pending(); }));
  px::WaitAll(requests);
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(countIn[0], previous);
  long wrong = 0;
  for (std::size_t i = 0; i < in.size(); ++i)
    wrong += in[i] != previous * 1e4 + static_cast<double>(i);
  EXPECT_EQ(wrong, 0);
  EXPECT_FALSE(px::Request().Pending());
}

std::vector<zonerecord> ZonesOf(int rank) {
  std::vector<zonerecord> zones(4);
  for (int i = 0; i < 4; ++i)
    zones[static_cast<std::size_t>(i)] = {1.0 + rank + i, 10.0 * rank - i, 66.0 + 2 * i, 0.25 * i,
                                          0.5 * (rank + 1)};
  return zones;
}

// n, sx and RelCellSum add up on process 0; the others keep zeros (RelCellSum only with all
// fields); the zone code and share are nobody's sum.
TEST(ProcessExchange, ZoneSumsReduceToProcessZero) {
  const int rank = px::Rank(), size = px::Size();
  double ranks = 0.0;
  for (int p = 0; p < size; ++p)
    ranks += p;
  for (bool allFields : {false, true}) {
    std::vector<zonerecord> zones = ZonesOf(rank);
    modelobject object(nullptr, "", false, false, "", "", nullptr, nullptr, nullptr, 0, nullptr);
    object.MPIReduceZoneSums(zones.data(), 3, allFields);
    for (int i = 0; i < 4; ++i) {
      const zonerecord& z = zones[static_cast<std::size_t>(i)];
      const zonerecord own = ZonesOf(rank)[static_cast<std::size_t>(i)];
      const bool root = rank == 0;
      EXPECT_EQ(z.n, root ? size * (1.0 + i) + ranks : 0.0) << i;
      EXPECT_EQ(z.sx, root ? 10.0 * ranks - size * i : 0.0) << i;
      EXPECT_EQ(z.RelCellSum, !allFields ? own.RelCellSum : root ? 0.5 * (ranks + size) : 0.0) << i;
      EXPECT_EQ(z.zonenwert, own.zonenwert);
      EXPECT_EQ(z.rel, own.rel);
    }
  }
}

// Cell values whose sum depends on the order they are added in: large and small magnitudes of
// both signs, so that a partial sum per process rounds where the split cuts.
std::vector<double> OrderSensitiveCells() {
  std::vector<double> cells;
  for (int i = 0; i < 23; ++i)
    cells.push_back((i % 3 == 0   ? 1e16
                     : i % 3 == 1 ? 0.1 * (i + 1)
                                  : -1e16 + 7.0 * i) *
                    (i % 5 == 0 ? -1.0 : 1.0));
  return cells;
}

// The cells of every process as the decomposition cuts them: runs in cell order, the first run
// to the highest process; share[k] is the weight of the k-th run from the first cells.
std::vector<std::pair<std::size_t, std::size_t>> RunsOf(std::size_t cellCount, int size,
                                                        const std::vector<double>& share) {
  std::vector<std::pair<std::size_t, std::size_t>> runs(static_cast<std::size_t>(size));
  double total = 0.0;
  for (int k = 0; k < size; ++k)
    total += share[static_cast<std::size_t>(k) % share.size()];
  std::size_t begin = 0;
  double before = 0.0;
  for (int k = 0; k < size; ++k) {
    before += share[static_cast<std::size_t>(k) % share.size()];
    const std::size_t end =
        k + 1 == size ? cellCount : static_cast<std::size_t>(before / total * cellCount);
    runs[static_cast<std::size_t>(size - 1 - k)] = {begin, end};
    begin = end;
  }
  return runs;
}

// Sums continued in the order of the cells have the bits of one process adding every cell,
// whatever the split; plain sums and zone records alike; process 0's start values count first.
TEST(ProcessExchange, SumsInCellOrderDoNotDependOnTheSplit) {
  const int rank = px::Rank(), size = px::Size();
  const std::vector<double> cells = OrderSensitiveCells();
  // One process's sums: a running total 0.5 that process 0 holds before, then every cell.
  double serial = 0.5, reversed = 0.5;
  for (double v : cells)
    serial += v;
  for (auto v = cells.rbegin(); v != cells.rend(); ++v)
    reversed += *v;
  ASSERT_NE(serial, reversed) << "the cells do not test the order";
  const std::vector<std::vector<double>> splits = {{1.0}, {1.0, 3.0}, {5.0, 1.0, 2.0}, {0.1, 1.0}};
  for (const std::vector<double>& split : splits) {
    const auto [first, end] = RunsOf(cells.size(), size, split)[static_cast<std::size_t>(rank)];
    auto addOwn = [&](double& sum) {
      for (std::size_t i = first; i < end; ++i)
        sum += cells[i];
    };
    for (bool everyProcess : {false, true}) {
      std::vector<double> sums{rank == 0 ? 0.5 : -3.0, rank == 0 ? 2.0 : -3.0};
      px::SumInCellOrder(
          sums,
          [&] {
            addOwn(sums[0]);
            sums[1] += static_cast<double>(end - first);
          },
          everyProcess);
      const bool holds = rank == 0 || everyProcess;
      EXPECT_EQ(sums[0], holds ? serial : 0.0) << "split " << split.size() << " " << everyProcess;
      EXPECT_EQ(sums[1], holds ? 2.0 + static_cast<double>(cells.size()) : 0.0);
    }
    zonerecord start{0.5, 0.5, 66.0, 0.25, 1.5};
    std::vector<zonerecord> zones(2, rank == 0 ? start : zonerecord{9.0, 9.0, 68.0, 0.75, 9.0});
    px::SumInCellOrder({&zones[0], &zones[1]}, [&] {
      for (zonerecord& z : zones) {
        addOwn(z.sx);
        addOwn(z.n);
        z.RelCellSum += 1.0;
      }
    });
    for (const zonerecord& z : zones) {
      EXPECT_EQ(z.sx, rank == 0 ? serial : 0.0) << "split " << split.size();
      EXPECT_EQ(z.n, rank == 0 ? serial : 0.0);
      EXPECT_EQ(z.RelCellSum, rank == 0 ? 1.5 + size : 0.0);
      EXPECT_EQ(z.zonenwert, rank == 0 ? 66.0 : 68.0);
      EXPECT_EQ(z.rel, rank == 0 ? 0.25 : 0.75);
    }
  }
}

// A model object over one grid row of six columns, with a strip table written by hand: process
// 0 holds the owner pairs, the highest process its own pairs.
struct StripRow {
  DiagCapture diag;
  std::vector<gridentry> table = std::vector<gridentry>(kGridTableSize);
  modelobject o{diag.Stream(), "", false, false, "", "", nullptr, nullptr, nullptr, 0, nullptr};
  std::vector<torrix::ColumnRange> ranges{{0, -1}, {1, 6}};
  double** grid;
  double*** stack;

  StripRow(const std::vector<double>& rootPairs, const std::vector<double>& ownPairs) {
    o.gridTable = table.data();
    o.name = "strips";
    o.ncols = 6;
    o.nrows = 1;
    o.nodata = -9999.0;
    o.zoneTable.columnRanges = ranges.data();
    const int last = px::Size() - 1, rank = px::Rank();
    // Only process 0 and the highest process hold the row.
    o.firstRow = 1;
    o.lastRow = rank == 0 || rank == last ? 1 : 0;
    o.partition.MPIRegions = o.AllocMatrix(1, 1, 1, 6, 1);
    o.partition.MPIHelper = o.AllocMatrix(1, 1, 1, 6, 1);
    const std::vector<double>& pairs = rank == 0 ? rootPairs : ownPairs;
    for (std::size_t k = 0; k < pairs.size() && k < 6; ++k)
      o.partition.MPIHelper[1][k + 1] = pairs[k];
    grid = o.AllocMatrix(1, 1, 1, 6, 1);
    stack = o.Alloc3DMatrix(1, 1, 1, 6, 1, 1);
    for (int c = 1; c <= 6; ++c) {
      grid[1][c] = rank == 0 ? c : -1.0;
      stack[1][c][0] = stack[1][c][1] = rank == 0 ? c : -1.0;
    }
    o.RegisterGrid(1, "row.stack", nullptr, stack, 1, "row", 0, 1, 1);
  }
  ~StripRow() {
    o.ReleaseGrid(1);
    o.Free3DMatrix(stack, 1, 1);
    for (double** m : {grid, o.partition.MPIRegions, o.partition.MPIHelper})
      o.FreeMatrix(m, 1, 1, 1, 6);
  }
  // The cells of the row on this process.
  std::vector<double> Cells() const { return std::vector<double>(grid[1] + 1, grid[1] + 7); }
  std::vector<double> Level(int level) const {
    std::vector<double> cells;
    for (int c = 1; c <= 6; ++c)
      cells.push_back(stack[1][c][level]);
    return cells;
  }
};

struct StripCase {
  const char* name;
  std::vector<double> rootPairs; // owner, length; q stands for the highest process
  std::vector<double> ownPairs;  // first column, length
  int rootCode, ownCode;
  std::vector<double> ownCells; // the row on the highest process after the scatter
};

void PrintTo(const StripCase& c, std::ostream* os) {
  *os << c.name;
}

constexpr double q = -1.0; // replaced by the highest process
constexpr double n = -9999.0;

const StripCase kStripCases[] = {
    {"two strips and the ending pair fill six columns",
     {q, 2, 0, 4},
     {1, 2},
     0,
     0,
     {1, 2, -1, -1, -1, -1}},
    {"three pairs fill the row of process 0: gaps stay, its strips move, then code 120",
     {q, 1, n, 1, q, 4},
     {1, 1, 3, 4},
     120,
     0,
     {1, -1, 3, 4, 5, 6}},
    {"a third strip leaves no room for the ending pair",
     {q, 2, q, 2, q, 2},
     {1, 2, 3, 2, 5, 2},
     120,
     120,
     {1, 2, 3, 4, 5, 6}},
};

class StripWalk : public ::testing::TestWithParam<StripCase> {};

// Process 0 walks its pairs from the row's first valid column, the highest process its own
// pairs; a pair beyond column ncols stops both with code 120, after the strips before it.
TEST_P(StripWalk, ScatterAndGatherFollowTheTable) {
  const StripCase& c = GetParam();
  const int rank = px::Rank(), size = px::Size();
  const double last = size - 1;
  std::vector<double> rootPairs = c.rootPairs;
  for (double& v : rootPairs)
    if (v == q) v = last;
  StripRow row(rootPairs, c.ownPairs);
  const int expected = size == 1 ? 0 : rank == 0 ? c.rootCode : rank == size - 1 ? c.ownCode : 0;

  EXPECT_EQ(ThrownCode([&] { row.o.MPIScatterGrid(0, row.grid); }), expected);
  if (size > 1 && rank == size - 1) {
    EXPECT_EQ(row.Cells(), c.ownCells);
  }
  EXPECT_EQ(ThrownCode([&] { row.o.MPIScatterStack(1, nullptr, 0); }), expected);
  if (size > 1 && rank == size - 1) {
    EXPECT_EQ(row.Level(1), c.ownCells);
  }
  // The owner changes its cells and sends them back.
  if (rank == size - 1 && rank > 0)
    for (int col = 1; col <= 6; ++col)
      row.stack[1][col][0] = row.stack[1][col][1] = row.grid[1][col] = 10.0 * col;
  EXPECT_EQ(ThrownCode([&] { row.o.MPIGatherStack(1, nullptr); }), expected);
  const std::vector<std::string> lines = row.diag.Lines();
  if (rank == 0 && expected == 120) {
    const std::vector<std::string> both{
        DiagCapture::Line(0, "MPI-Regions: to much strips to be stored in a grid row in row 1"),
        DiagCapture::Line(0, "MPI-Regions: to much strips to be stored in a grid row (in row 1)")};
    for (const std::string& message : both)
      EXPECT_NE(std::find(lines.begin(), lines.end(), message), lines.end()) << message;
  }
  if (rank == 0 && size > 1) {
    // Cells of the highest process came back; those of process 0 and the gaps stayed.
    std::vector<double> gathered = row.Level(1), expectedRow;
    for (int col = 1; col <= 6; ++col)
      expectedRow.push_back(c.ownCells[static_cast<std::size_t>(col - 1)] == -1.0 ? col
                                                                                  : 10.0 * col);
    EXPECT_EQ(gathered, expectedRow);
  }
}

INSTANTIATE_TEST_SUITE_P(ProcessExchange, StripWalk, ::testing::ValuesIn(kStripCases));

// The exchanges need a decomposition: without MPIRegions and MPIHelper they do nothing.
TEST(ProcessExchange, WithoutADecompositionNothingMoves) {
  DiagCapture diag;
  modelobject o(diag.Stream(), "", false, false, "", "", nullptr, nullptr, nullptr, 0, nullptr);
  o.ncols = 6;
  o.nrows = 1;
  o.firstRow = o.lastRow = 1;
  double** grid = o.AllocMatrix(1, 1, 1, 6, 1);
  grid[1][3] = 4.0;
  o.MPIScatterGrid(0, grid);
  o.MPIGatherGrid(0, grid);
  EXPECT_EQ(o.MPIGatherGridStrips(0, grid), nullptr);
  EXPECT_EQ(ThrownCode([&] { o.MPIScatterStack(0, nullptr, 0); }), 0);
  o.MPIExchangeHalo(0, grid);
  EXPECT_EQ(grid[1][3], 4.0);
  o.FreeMatrix(grid, 1, 1, 1, 6);
}

// --- files opened by every process -----------------------------------------------------------

namespace files {

using torrix::test::ReadFile;
using torrix::test::SharedDir;
using torrix::test::WriteFile;

// Process p writes its own slice of doubles behind a header of three singles that process 0
// writes alone; the slices differ in length, one process writes none. The file replaces an
// older, longer one. Then every process reads the slice of the next process, and one reads
// past the end of the file.
TEST(ProcessFiles, SlicesWrittenAndReadTogether) {
  const int rank = px::Rank(), size = px::Size();
  SharedDir dir("pxfiles");
  const std::string name = dir.File("slices.bin");
  if (rank == 0) WriteFile(name, std::string(1 << 16, 'x'));
  px::Barrier();

  auto length = [](int p) { return p == 1 ? std::size_t{0} : std::size_t(10 + 3 * p); };
  auto value = [](int p, std::size_t i) { return p * 1000.0 + static_cast<double>(i) + 0.125; };
  auto offset = [&](int p) {
    std::int64_t at = 3 * 4;
    for (int q = 0; q < p; ++q)
      at += static_cast<std::int64_t>(length(q)) * 8;
    return at;
  };
  std::vector<double> mine(length(rank));
  for (std::size_t i = 0; i < mine.size(); ++i)
    mine[i] = value(rank, i);

  px::File file;
  ASSERT_TRUE(px::OpenFile(name, px::FileMode::CreateTruncate, file));
  EXPECT_TRUE(file.IsOpen());
  const std::vector<float> header{1.5f, -2.0f, 3.25f};
  if (rank == 0) {
    EXPECT_TRUE(px::WriteAt(file, 0, header.data(), header.size()));
  }
  EXPECT_TRUE(px::WriteAtAll(file, offset(rank), mine.data(), mine.size()));
  EXPECT_TRUE(px::CloseFile(file));
  EXPECT_FALSE(file.IsOpen());
  px::Barrier();

  if (rank == 0) {
    const std::string bytes = ReadFile(name);
    EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), offset(size));
    std::vector<float> back(3);
    std::memcpy(back.data(), bytes.data(), 12);
    EXPECT_EQ(back, header);
  }

  ASSERT_TRUE(px::OpenFile(name, px::FileMode::Read, file));
  const int next = (rank + 1) % size;
  std::vector<double> theirs(length(next), -1.0);
  EXPECT_EQ(px::ReadAtAll(file, offset(next), theirs.data(), theirs.size()), theirs.size());
  for (std::size_t i = 0; i < theirs.size(); ++i)
    EXPECT_EQ(theirs[i], value(next, i)) << i;
  std::vector<float> singles(3, 0.0f);
  EXPECT_EQ(px::ReadAtAll(file, 0, singles.data(), rank == 0 ? 3 : 0), rank == 0 ? 3u : 0u);
  if (rank == 0) {
    EXPECT_EQ(singles, header);
  }
  // Past the end only what the file holds arrives.
  std::vector<double> tail(5, 0.0);
  const std::int64_t last = offset(size) - 2 * 8;
  EXPECT_EQ(px::ReadAtAll(file, last, tail.data(), rank == size - 1 ? 5 : 0),
            rank == size - 1 ? 2u : 0u);
  EXPECT_TRUE(px::CloseFile(file));
}

// Offsets beyond 4 GiB reach their place (the file is sparse).
TEST(ProcessFiles, OffsetsBeyondFourGibibytes) {
  const int rank = px::Rank(), size = px::Size();
  SharedDir dir("pxfiles");
  const std::string name = dir.File("far.bin");
  const std::int64_t far = (std::int64_t{5} << 30) + 4;
  px::File file;
  ASSERT_TRUE(px::OpenFile(name, px::FileMode::CreateTruncate, file));
  const double mine = 0.5 + rank;
  EXPECT_TRUE(px::WriteAtAll(file, far + 8 * rank, &mine, 1));
  EXPECT_TRUE(px::CloseFile(file));
  px::Barrier();
  ASSERT_TRUE(px::OpenFile(name, px::FileMode::Read, file));
  std::vector<double> all(static_cast<std::size_t>(size), -1.0);
  EXPECT_EQ(px::ReadAtAll(file, far, all.data(), all.size()), all.size());
  for (int p = 0; p < size; ++p)
    EXPECT_EQ(all[static_cast<std::size_t>(p)], 0.5 + p);
  double before = -1.0;
  EXPECT_EQ(px::ReadAtAll(file, far - 8, &before, 1), 1u);
  EXPECT_EQ(before, 0.0); // a hole reads as zeros
  EXPECT_TRUE(px::CloseFile(file));
}

// A file that cannot be opened is open on no process, and every process learns it.
TEST(ProcessFiles, OpenFailsOnEveryProcessAlike) {
  SharedDir dir("pxfiles");
  px::File file;
  EXPECT_FALSE(px::OpenFile(dir.File("absent.bin"), px::FileMode::Read, file));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(px::OpenFile(dir.File("no/such/dir.bin"), px::FileMode::CreateTruncate, file));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(px::AgreedFailure(px::Rank() == px::Size() - 1 ? 7 : 0), 7);
  EXPECT_EQ(px::Attempt([] { throw 42; }), 42);
  EXPECT_EQ(px::Attempt([] {}), 0);
}

} // namespace files

} // namespace
