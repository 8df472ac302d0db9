// The exchanges of grids and stacks over a real decomposition, on 1 to 4 processes: scatter and
// gather, halo cells, stacks, value lists of mask cells.
#include "app/defltuzr.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "tests/support/asciigrid.h"
#include "tests/support/decomposition.h"
#include "tests/support/diagcapture.h"
#include "tests/support/filecases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace px = torrix::px;
using torrix::test::DataFile;
using torrix::test::Decomposition;
using torrix::test::DiagCapture;
using torrix::test::ExpectedOwners;
using torrix::test::PaddedZones;
using torrix::test::ReadAsciiGrid;
using torrix::test::RegionZones;
using torrix::test::SmallBasin;
using torrix::test::SpeedFiles;
using torrix::test::ThrownCode;
using torrix::test::ZoneFixture;

// A process of a single cell, as far from its neighbours as the grid allows.
ZoneFixture ScatteredCells() {
  return PaddedZones({"x", "", "", ".x", "", "x.x.x", "", "", "xx"}, 16);
}

// The zones member is a function, not a finished fixture, so each test builds its own zone grid
// when SetUp calls it.
struct ExchangeCase {
  const char* name;
  ZoneFixture (*zones)();
  SpeedFiles speedFiles;
};

// GoogleTest finds this overload by argument lookup and shows the case name in its reports instead
// of the raw bytes of the struct.
void PrintTo(const ExchangeCase& c, std::ostream* os) {
  *os << c.name;
}

// SpeedFiles(4, "1") gives four equal entries; the braced lists give unequal ones, so that the
// same zones are also divided unevenly. The tests take the real process count from px::Size(), so
// the same table serves runs of 1 to 4 processes.
const ExchangeCase kCases[] = {
    {"region zones, equal speed", RegionZones, SpeedFiles(4, "1")},
    {"region zones, unequal speed", RegionZones, SpeedFiles{"4", "1", "3", "2"}},
    {"small basin", SmallBasin, SpeedFiles(4, "1")},
    {"scattered cells, one process of one cell", ScatteredCells, SpeedFiles{"1", "9", "9", "9"}},
};

// The value of a cell before any exchange, distinct for every cell and level.
double Value(int row, int column, int level = 0) {
  // Row 2, column 3, level 1 gives 2003.25. Values stay distinct while columns are below 1000 and
  // levels below 4. Quarters are exact in binary, which lets the tests compare with != and no
  // tolerance.
  return row * 1000.0 + column + 0.25 * level;
}

// SetUp runs the decomposition, Grid and Stack add filled arrays to its table, and the tests pass
// the table index of such an array to the exchange under test. The fixture frees those arrays
// itself in TearDown.
class Exchanges : public ::testing::TestWithParam<ExchangeCase> {
protected:
  void SetUp() override {
    d = std::make_unique<Decomposition>(GetParam().zones(), GetParam().speedFiles);
    // The result is only stored here; each test starts by asserting that it is 0, because without
    // a decomposition neither the window nor the owners mean anything.
    code = d->Run();
    owners = ExpectedOwners(d->zones, d->counts);
  }

  void TearDown() override {
    // The arrays go first and d last: the free functions are members of d->defaults, and the
    // window that gives the row bounds is asked from d as well. The bounds must be those used for
    // allocation in Grid and Stack.
    defaultini& o = *d->defaults;
    for (double** g : grids)
      o.FreeMatrix(g, d->WindowFirst(), d->WindowLast(), 1, o.ncols);
    for (double*** s : stacks)
      o.Free3DMatrix(s, d->WindowFirst(), d->WindowLast());
    d.reset();
  }

  int Owner(int row, int column) const {
    // Rows and columns count from 1, the vector from 0 and row by row. With 16 columns, row 2,
    // column 3 is element 1 * 16 + 2 = 18.
    return owners[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(d->zones.ncols) +
                  static_cast<std::size_t>(column - 1)];
  }
  bool Halo(int row, int column) const {
    // Zero counts as a halo mark, so the test is >= 0.0 and not > 0.0. The row must lie in the
    // window of this process.
    return d->defaults->decomposition.MPIHalo[row][column] >= 0.0;
  }

  // A grid over the rows this process holds, each cell set by fill, registered under name.
  double** Grid(const char* name, const std::function<double(int, int)>& fill) {
    // Only the window's rows are allocated, so g may be indexed with rows WindowFirst() to
    // WindowLast() and columns from 1. Registration gives the array a table index, which Index
    // finds again by name; the pointer is also kept in grids so that TearDown can free it.
    defaultini& o = *d->defaults;
    double** g = o.AllocMatrix(d->WindowFirst(), d->WindowLast(), 1, o.ncols, o.nrows);
    for (int r = d->WindowFirst(); r <= d->WindowLast(); ++r)
      for (int c = 1; c <= o.ncols; ++c)
        g[r][c] = fill(r, c);
    o.RegisterGrid(FreeEntry(), name, g, nullptr, 1, name, 0, d->WindowFirst(), d->WindowLast());
    grids.push_back(g);
    return g;
  }

  // Levels run from 0 to levels inclusive, so a stack of 3 levels holds four values per cell, and
  // fill is called for each of them.
  double*** Stack(const char* name, int levels, const std::function<double(int, int, int)>& fill) {
    defaultini& o = *d->defaults;
    double*** s = o.Alloc3DMatrix(d->WindowFirst(), d->WindowLast(), 1, o.ncols, levels, o.nrows);
    for (int r = d->WindowFirst(); r <= d->WindowLast(); ++r)
      for (int c = 1; c <= o.ncols; ++c)
        for (int l = 0; l <= levels; ++l)
          s[r][c][l] = fill(r, c, l);
    // A stack is passed in the second pointer with its level count, where Grid passes its array in
    // the first pointer and a count of 1.
    o.RegisterGrid(FreeEntry(), name, nullptr, s, levels, name, 0, d->WindowFirst(),
                   d->WindowLast());
    stacks.push_back(s);
    return s;
  }

  int FreeEntry() const {
    // The search starts at 1 because index 0 stands for "no entry" in the exchange calls. An entry
    // counts as free while its file name is empty.
    int index = 1;
    while (!d->table[static_cast<std::size_t>(index)].fileName.empty())
      ++index;
    return index;
  }
  int Index(const char* name) { return d->defaults->FindGrid(name, true); }

  // Counts the cells of rows first .. last for which bad(row, column) holds.
  long Count(int first, int last, const std::function<bool(int, int)>& bad) const {
    // One number per check keeps the report short when a whole strip is wrong. The caller must
    // choose rows that bad can index: the full range 1 .. nrows is used for whole arrays and on
    // process 0 only.
    long n = 0;
    for (int r = first; r <= last; ++r)
      for (int c = 1; c <= d->zones.ncols; ++c)
        n += bad(r, c) ? 1 : 0;
    return n;
  }
  long CountHeld(const std::function<bool(int, int)>& bad) const {
    return Count(d->WindowFirst(), d->WindowLast(), bad);
  }

  std::unique_ptr<Decomposition> d;
  // It starts at -1 so that a decomposition that never ran cannot pass for a successful one.
  int code = -1;
  std::vector<int> owners;
  std::vector<double**> grids;
  std::vector<double***> stacks;
};

// Process 0 scatters, neighbours exchange their halo, process 0 gathers back: the grid is
// unchanged on process 0, every process holds its own cells, and every halo cell holds its
// owner's value.
TEST_P(Exchanges, GridScatterHaloAndGather) {
  ASSERT_EQ(code, 0);
  defaultini& o = *d->defaults;
  const int rank = px::Rank(), size = px::Size();
  const double nodata = o.nodata;
  auto original = [&](int r, int c) { return d->zones.Valid(r, c) ? Value(r, c) : nodata; };
  // As the model fills its grids: nodata outside the basin on every process. A halo run may
  // span a gap without data between two halo cells of the same peer, which then takes the
  // peer's copy.
  auto held = [&](int r, int c) {
    // Inside the basin the other processes start with -1, which Value never yields (its smallest
    // result is 1001), so a cell that was not delivered shows up.
    return rank == 0 || !d->zones.Valid(r, c) ? original(r, c) : -1.0;
  };
  double** g = Grid("values", held);
  const int index = Index("values");

  o.MPIScatterGrid(index, nullptr);
  EXPECT_EQ(CountHeld([&](int r, int c) { return Owner(r, c) == rank && g[r][c] != Value(r, c); }),
            0);
  if (rank != 0) {
    EXPECT_EQ(CountHeld([&](int r, int c) { return Owner(r, c) != rank && g[r][c] != held(r, c); }),
              0)
        << "only own cells are scattered";
  }

  o.MPIExchangeHalo(index, nullptr);
  // Own cells are checked again together with the halo, because an exchange that wrote a
  // neighbour's copy over them would be just as wrong.
  EXPECT_EQ(CountHeld([&](int r, int c) {
              return (Owner(r, c) == rank || Halo(r, c)) && g[r][c] != Value(r, c);
            }),
            0);
  if (rank == 0) {
    EXPECT_EQ(CountHeld([&](int r, int c) { return g[r][c] != original(r, c); }), 0);
  }

  // Process 0 forgets the cells of the others; the gathers bring them back.
  auto forget = [&] {
    if (rank != 0) return;
    // Process 0 holds all rows, so it can walk the full grid. Its own cells and those outside the
    // basin have no owner above 0 and are left alone; -5 is no Value, so a cell not gathered stays
    // visible.
    for (int r = 1; r <= o.nrows; ++r)
      for (int c = 1; c <= o.ncols; ++c)
        if (Owner(r, c) > 0) g[r][c] = -5.0;
  };
  forget();
  o.MPIGatherGrid(index, nullptr);
  if (rank == 0) {
    EXPECT_EQ(CountHeld([&](int r, int c) { return g[r][c] != original(r, c); }), 0);
  }

  forget();
  // The strips come back as a new full grid, on process 0 and only with more than one process;
  // elsewhere the result is null. The caller owns it and frees it with the bounds 1 .. nrows.
  double** whole = o.MPIGatherGridStrips(index, nullptr);
  if (size == 1 || rank != 0) {
    EXPECT_EQ(whole, nullptr);
  } else {
    EXPECT_NE(whole, nullptr);
    if (whole) {
      EXPECT_EQ(Count(1, o.nrows, [&](int r, int c) { return whole[r][c] != original(r, c); }), 0);
      o.FreeMatrix(whole, 1, o.nrows, 1, o.ncols);
    }
  }
}

// The same for a stack: strips of cells carry all levels, level 0 included.
TEST_P(Exchanges, StackScatterHaloGatherAndSync) {
  ASSERT_EQ(code, 0);
  defaultini& o = *d->defaults;
  const int rank = px::Rank(), size = px::Size();
  const double nodata = o.nodata;
  constexpr int kLevels = 3;
  auto original = [&](int r, int c, int l) {
    return d->zones.Valid(r, c) ? Value(r, c, l) : nodata;
  };
  double*** s = Stack("layers", kLevels, [&](int r, int c, int l) {
    return rank == 0 || !d->zones.Valid(r, c) ? original(r, c, l) : -1.0;
  });
  const int index = Index("layers");
  // A cell counts as wrong once, however many of its levels differ.
  auto wrongLevels = [&](double*** stack, int r, int c) {
    for (int l = 0; l <= kLevels; ++l)
      if (stack[r][c][l] != original(r, c, l)) return true;
    return false;
  };

  // A level count of 0 is fine here, since the entry registered by Stack already knows it.
  o.MPIScatterStack(index, nullptr, 0);
  EXPECT_EQ(CountHeld([&](int r, int c) { return Owner(r, c) == rank && wrongLevels(s, r, c); }),
            0);
  o.MPIExchangeHaloStack(index, 0, nullptr);
  EXPECT_EQ(CountHeld([&](int r, int c) {
              return (Owner(r, c) == rank || Halo(r, c)) && wrongLevels(s, r, c);
            }),
            0);

  // Without an entry the level count comes with the call.
  if (rank != 0)
    for (int r = o.firstRow; r <= o.lastRow; ++r)
      for (int c = 1; c <= o.ncols; ++c)
        if (Owner(r, c) == rank)
          for (int l = 0; l <= kLevels; ++l)
            s[r][c][l] = -1.0;
  // Index 0 names no entry, so the stack and its level count are passed directly. The own cells
  // were set to -1 just before, so the values found afterwards must come from this second scatter.
  EXPECT_EQ(ThrownCode([&] { o.MPIScatterStack(0, s, kLevels); }), 0);
  EXPECT_EQ(CountHeld([&](int r, int c) { return Owner(r, c) == rank && wrongLevels(s, r, c); }),
            0);
  // Neither an entry nor a count gives the number of levels, which stops each process with 1010. A
  // single process has nothing to send and returns normally.
  EXPECT_EQ(ThrownCode([&] { o.MPIScatterStack(0, s, 0); }), size > 1 ? 1010 : 0);

  auto forget = [&] {
    if (rank != 0) return;
    for (int r = 1; r <= o.nrows; ++r)
      for (int c = 1; c <= o.ncols; ++c)
        if (Owner(r, c) > 0)
          for (int l = 0; l <= kLevels; ++l)
            s[r][c][l] = -5.0;
  };
  forget();
  double*** whole = o.MPISyncStack(index, nullptr);
  if (size == 1 || rank != 0) {
    EXPECT_EQ(whole, nullptr);
  } else {
    // An ASSERT here would leave the test before MPIGatherStack, which the other processes still
    // call; hence EXPECT and a separate null check.
    EXPECT_NE(whole, nullptr);
    if (whole) {
      EXPECT_EQ(Count(1, o.nrows, [&](int r, int c) { return wrongLevels(whole, r, c); }), 0);
      o.Free3DMatrix(whole, 1, o.nrows);
    }
  }
  o.MPIGatherStack(index, nullptr);
  if (rank == 0) {
    EXPECT_EQ(CountHeld([&](int r, int c) { return wrongLevels(s, r, c); }), 0);
  }

  const std::vector<std::string> lines = d->diag.Lines();
  if (rank == 0 && size > 1) {
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        DiagCapture::Line(4, "re-distributing stack layers for mpi-rank 0")),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        DiagCapture::Line(4, "synchronising stack layers for mpi-rank 0")),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        DiagCapture::Line(0, "no level-count given as (optional) parameter to "
                                             "MPIScatterStack. Please report to the author.")),
              lines.end());
  }
}

// The values of the cells of a mask travel as one list per process, in cell order.
TEST_P(Exchanges, RegionVectorsOfMaskCells) {
  ASSERT_EQ(code, 0);
  defaultini& o = *d->defaults;
  const int rank = px::Rank(), size = px::Size();
  const double nodata = o.nodata;
  // The rule picks every fifth column, shifted from row to row: columns 2, 7 and 12 in row 1,
  // columns 4, 9 and 14 in row 2.
  auto inMask = [&](int r, int c) { return d->zones.Valid(r, c) && (r + 2 * c) % 5 == 0; };
  Grid("mask", [&](int r, int c) { return inMask(r, c) ? 1.0 : nodata; });
  double** v = Grid("vector values", [&](int r, int c) {
    return rank == 0 ? (d->zones.Valid(r, c) ? Value(r, c) : nodata) : -1.0;
  });
  const int valueIndex = Index("vector values"), maskIndex = Index("mask");
  // Each process works out the counts of all processes from the same zones, so sender and receiver
  // agree on the list lengths beforehand. Mask cells are valid cells and so have an owner to index
  // with.
  std::vector<long> counts(static_cast<std::size_t>(size), 0);
  for (int r = 1; r <= o.nrows; ++r)
    for (int c = 1; c <= o.ncols; ++c)
      if (inMask(r, c)) ++counts[static_cast<std::size_t>(Owner(r, c))];

  o.MPIScatterRegionVector(valueIndex, maskIndex, counts.data());
  if (rank != 0) {
    EXPECT_EQ(CountHeld([&](int r, int c) {
                // Everything but the own mask cells must still hold the -1 it was filled with,
                // halo cells included.
                const double expected = Owner(r, c) == rank && inMask(r, c) ? Value(r, c) : -1.0;
                return v[r][c] != expected;
              }),
              0);
    // The owners compute new values at their mask cells.
    for (int r = o.firstRow; r <= o.lastRow; ++r)
      for (int c = 1; c <= o.ncols; ++c)
        if (Owner(r, c) == rank && inMask(r, c)) v[r][c] += 0.5;
  }

  double** target = Grid("target", [&](int, int) { return -7.0; });
  o.MPIGatherRegionVector(valueIndex, maskIndex, counts.data(), target);
  if (rank == 0) {
    EXPECT_EQ(Count(1, o.nrows,
                    [&](int r, int c) {
                      // Three outcomes: -7 shows a cell the gather must not touch, process 0's own
                      // mask cells arrive unshifted, and cells of other owners carry the added
                      // 0.5. For a mask cell at row 2, column 4 that is 2004 or 2004.5.
                      const double expected = !inMask(r, c)      ? -7.0
                                              : Owner(r, c) == 0 ? Value(r, c)
                                                                 : Value(r, c) + 0.5;
                      return target[r][c] != expected;
                    }),
              0);
  }
  // With no target the lists go back into the registered value grid itself, so the cells outside
  // the mask keep their first values there.
  o.MPIGatherRegionVector(valueIndex, maskIndex, counts.data(), nullptr);
  if (rank == 0) {
    EXPECT_EQ(Count(1, o.nrows,
                    [&](int r, int c) {
                      const double shift = inMask(r, c) && Owner(r, c) > 0 ? 0.5 : 0.0;
                      return d->zones.Valid(r, c) && v[r][c] != Value(r, c) + shift;
                    }),
              0);
  }

  // A count that does not fit the mask stops the owner and process 0, not the others.
  std::vector<long> wrong = counts;
  // Only the last process's count is made wrong, by one. With 4 processes, ranks 0 and 3 stop with
  // 123 while ranks 1 and 2 finish with 0; a single process does not check and returns 0.
  ++wrong.back();
  const int expected = size > 1 && (rank == 0 || rank == size - 1) ? 123 : 0;
  EXPECT_EQ(ThrownCode([&] { o.MPIScatterRegionVector(valueIndex, maskIndex, wrong.data()); }),
            expected);
  EXPECT_EQ(
      ThrownCode([&] { o.MPIGatherRegionVector(valueIndex, maskIndex, wrong.data(), target); }),
      expected);
  const std::vector<std::string> lines = d->diag.Lines();
  if (rank == 0 && size > 1) {
    // The message gives both numbers: the cells really found in the mask and the count passed in,
    // which is one higher.
    const std::string tail = " cells of the mask grid mask, but the count given for it is " +
                             std::to_string(wrong.back()) + " (in defaults)";
    for (const char* operation : {"MPIScatterRegionVector", "MPIGatherRegionVector"})
      EXPECT_NE(std::find(lines.begin(), lines.end(),
                          DiagCapture::Line(0, std::string(operation) + ": process " +
                                                   std::to_string(size - 1) + " owns " +
                                                   std::to_string(counts.back()) + tail)),
                lines.end())
          << operation;
  }
}

INSTANTIATE_TEST_SUITE_P(Decomposition, Exchanges, ::testing::ValuesIn(kCases));

} // namespace
