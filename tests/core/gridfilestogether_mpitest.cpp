// Grids and text stacks written by every process together (WriteGridFileTogether,
// WriteTextStackTogether), and grids that process 0 reads for all in blocks of rows, on 1 to 4
// processes: the files are byte for byte those that one process writes from the whole grid or
// stack, the binary header's statistics included, in every form, and every process holds its
// rows as one process reads them; a failure that one process meets is thrown by all.
//
// The reference: a component of one process (OneProcessModel) reads and writes the whole grid
// through the one-process path, the code the shared-memory build runs.
#include "app/defltuzr.h"
#include "core/gridfile.h"
#include "core/gridfileio.h"
#include "core/procexchange.h"
#include "tests/support/filecases.h"
#include "tests/support/shareddir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace px = torrix::px;
using torrix::test::DecomposedFiles;
using torrix::test::Decomposition;
using torrix::test::ExpectedOwners;
using torrix::test::OneProcessModel;
using torrix::test::ReadFile;
using torrix::test::ThrownCode;
using torrix::test::ZoneCase;
using torrix::test::ZoneFixture;

// Values whose sums depend on the order in which they are added (unlike the exact test values
// of core/gridfiles_mpitest.cpp): a header summed in another order than one process's differs.
double UnevenValue(int row, int column, int level = 0) {
  return std::sin(row * 7.0 + column * 3.0 + level) * 1000.0 + row * 1e-3 + column / 7.0;
}
double Weight(int row, int column) {
  return 0.5 + ((3 * row + column) % 5) * 0.2 + 1.0 / (row + column);
}

class GridFilesTogether : public DecomposedFiles {
protected:
  GridFilesTogether() : DecomposedFiles("together") {}
  void SetUp() override {
    DecomposedFiles::SetUp();
    if (HasFatalFailure()) return;
    defaultini& o = *d->defaults;
    const ZoneFixture& z = d->zones;
    const int rank = px::Rank();
    // Each process holds its window of rows: its own cells, a value of no one's at the others'
    // cells (which must not reach the file), nodata outside the basin; the cell weights alike.
    grid = o.AllocMatrix(d->WindowFirst(), d->WindowLast(), 1, o.ncols, o.nrows);
    weights = o.AllocMatrix(d->WindowFirst(), d->WindowLast(), 1, o.ncols, o.nrows);
    for (int r = d->WindowFirst(); r <= d->WindowLast(); ++r)
      for (int c = 1; c <= o.ncols; ++c) {
        grid[r][c] = !z.Valid(r, c) ? o.nodata : Owner(r, c) == rank ? UnevenValue(r, c) : -5.0;
        weights[r][c] = z.Valid(r, c) ? Weight(r, c) : o.nodata;
      }
    o.RelCellArea = weights;
    whole = one->Grid();
    double** wholeWeights = one->Grid();
    for (int r = 1; r <= o.nrows; ++r)
      for (int c = 1; c <= o.ncols; ++c) {
        whole[r][c] = z.Valid(r, c) ? UnevenValue(r, c) : o.nodata;
        wholeWeights[r][c] = z.Valid(r, c) ? Weight(r, c) : o.nodata;
      }
    one->object.RelCellArea = wholeWeights;
  }
  void TearDown() override {
    defaultini& o = *d->defaults;
    o.RelCellArea = nullptr;
    o.FreeMatrix(grid, d->WindowFirst(), d->WindowLast(), 1, o.ncols);
    o.FreeMatrix(weights, d->WindowFirst(), d->WindowLast(), 1, o.ncols);
    DecomposedFiles::TearDown();
  }

  double** grid = nullptr;
  double** weights = nullptr;
  double** whole = nullptr;
};

// Every form, as the grid itself (WriteGrid) and as a period grid clipped to the column ranges
// (WriteGridDouble), is the file of one process; the binary files are read back by all.
TEST_P(GridFilesTogether, GridsAreTheFilesOfOneProcess) {
  const struct Case {
    const char* name;
    bool ascii, doublePrecision, exactText, clip;
    int blockRows; // rows per block of the transfers; 0: the default blocks
  } cases[] = {
      {"g.dbl", false, true, false, false, 0},  {"g.sgl", false, false, false, false, 0},
      {"c.dbl", false, true, false, true, 0},   {"g.asc", true, false, false, false, 0},
      {"x.asc", true, false, true, false, 0},   {"c.asc", true, true, false, true, 0},
      {"b.sgl", false, false, false, false, 1}, {"b.asc", true, false, false, false, 2},
  };
  defaultini& o = *d->defaults;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string written = dir->File(c.name), byOne = dir->File(std::string("one_") + c.name);
    torrix::GridFileContext context = o.FileContext();
    context.exactText = c.exactText;
    if (c.blockRows > 0) context.blockValues = static_cast<std::size_t>(c.blockRows * o.ncols);
    ASSERT_EQ(ThrownCode([&] {
                torrix::WriteGridFileTogether(o.Layout(), context, written.c_str(), grid, c.ascii,
                                              c.doublePrecision, c.clip);
              }),
              0);
    if (px::Rank() == 0) {
      torrix::GridFileContext alone = one->object.FileContext();
      alone.exactText = c.exactText;
      torrix::WriteGridFile(one->object.Layout(), alone, byOne.c_str(), whole, c.ascii,
                            c.doublePrecision, c.clip);
      const std::string a = ReadFile(byOne), b = ReadFile(written);
      EXPECT_EQ(a.size(), b.size());
      EXPECT_TRUE(a == b) << "the files differ";
    }
    px::Barrier();
  }
}

// A text stack streamed through process 0 is the file of one process.
TEST_P(GridFilesTogether, TextStacksAreTheFilesOfOneProcess) {
  defaultini& o = *d->defaults;
  const ZoneFixture& z = d->zones;
  const int rank = px::Rank();
  for (const int levels : {0, 3}) {
    SCOPED_TRACE(levels);
    double*** stack =
        o.Alloc3DMatrix(d->WindowFirst(), d->WindowLast(), 1, o.ncols, levels, o.nrows);
    double*** reference = one->Stack(levels);
    for (int r = 1; r <= o.nrows; ++r)
      for (int c = 1; c <= o.ncols; ++c)
        for (int l = 0; l <= levels; ++l) {
          const double v = UnevenValue(r, c, l);
          reference[r][c][l] = Owner(r, c) >= 0 ? v : o.nodata;
          if (r >= d->WindowFirst() && r <= d->WindowLast())
            stack[r][c][l] = !z.Valid(r, c) ? o.nodata : Owner(r, c) == rank ? v : -5.0;
        }
    const std::string written = dir->File("s.stk"), byOne = dir->File("one_s.stk");
    // Blocks of three rows when the stack has levels.
    torrix::GridFileContext context = o.FileContext();
    if (levels > 0) context.blockValues = static_cast<std::size_t>(3 * o.ncols * (levels + 1));
    ASSERT_EQ(ThrownCode([&] {
                torrix::WriteTextStackTogether(o.Layout(), context, written.c_str(), stack, levels);
              }),
              0);
    if (rank == 0) {
      one->object.WriteStack(byOne.c_str(), reference, levels, true, true);
      EXPECT_TRUE(ReadFile(byOne) == ReadFile(written)) << "the files differ";
    }
    px::Barrier();
    o.Free3DMatrix(stack, d->WindowFirst(), d->WindowLast());
  }
}

// The test file of the reads: the cells of the basin except holes (some in runs along a row
// and down a column, so that their values come from rows further off), values outside the
// basin at a few cells (masked when the file has holes), the file's nodata elsewhere.
bool Hole(const ZoneFixture& z, int r, int c) {
  return z.Valid(r, c) && ((r * 7 + c * 3) % 23 == 0 || (c % 9 == 4 && r % 6 < 3));
}
double TogetherFileValue(const ZoneFixture& z, int r, int c) {
  if (z.Valid(r, c)) return Hole(z, r, c) ? -9999.0 : UnevenValue(r, c);
  return (r + c) % 11 == 0 ? UnevenValue(r, c) : -9999.0;
}

std::string TextGridFile(const ZoneFixture& z) {
  std::string text = "ncols " + std::to_string(z.ncols) + "\nnrows " + std::to_string(z.nrows) +
                     "\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n";
  for (int r = 1; r <= z.nrows; ++r)
    for (int c = 1; c <= z.ncols; ++c)
      text += torrix::RoundTripText(TogetherFileValue(z, r, c)) + (c < z.ncols ? " " : "\n");
  return text;
}

std::string BinaryGridFile(const ZoneFixture& z, bool single) {
  std::vector<double> values{static_cast<double>(z.ncols),
                             static_cast<double>(z.nrows),
                             0,
                             0,
                             100,
                             -9999,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0};
  for (int r = 1; r <= z.nrows; ++r)
    for (int c = 1; c <= z.ncols; ++c)
      values.push_back(TogetherFileValue(z, r, c));
  std::string bytes;
  for (double v : values) {
    const float f = static_cast<float>(v);
    if (single)
      bytes.append(reinterpret_cast<const char*>(&f), sizeof f);
    else
      bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  return bytes;
}

// Grids that process 0 reads for all (text, or any form with hole filling) reach every process
// as the rows it holds, each as one process reads it, also in blocks of a few rows, across
// whose borders the holes take their values.
TEST_P(GridFilesTogether, ReadsInBlocksGiveEachProcessItsRowsAsOneProcessReadsThem) {
  defaultini& o = *d->defaults;
  const ZoneFixture& z = d->zones;
  const std::string text = dir->File("r.asc"), dbl = dir->File("r.dbl"), sgl = dir->File("r.sgl");
  if (px::Rank() == 0) {
    torrix::test::WriteFile(text, TextGridFile(z));
    torrix::test::WriteFile(dbl, BinaryGridFile(z, false));
    torrix::test::WriteFile(sgl, BinaryGridFile(z, true));
  }
  px::Barrier();
  const struct Case {
    const char* what;
    std::string file;
    int fillMode;
    bool fromNeighbours, haloRows;
    int blockRows; // 0: the default blocks
    double fillValue;
  } cases[] = {
      {"text", text, 0, false, true, 0, 0},
      {"text in blocks of two rows", text, 0, false, false, 2, 0},
      {"text, holes from neighbours", text, 1, true, true, 0, 0},
      {"text, holes from neighbours, blocks of one row", text, 1, true, true, 1, 0},
      {"double, holes from neighbours, blocks of three rows", dbl, 1, true, false, 3, 0},
      {"single, holes take a value, blocks of two rows", sgl, 2, false, true, 2, 273.16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double** expected = nullptr;
    ASSERT_EQ(ThrownCode([&] {
                one->object.ReadGrid(c.file.c_str(), &expected,
                                     {.fillMode = c.fillMode,
                                      .allocate = true,
                                      .fillFromNeighbours = c.fromNeighbours,
                                      .fillValue = c.fillValue});
              }),
              0);
    one->grids.push_back(expected);
    torrix::GridFileContext context = o.FileContext();
    if (c.blockRows > 0) context.blockValues = static_cast<std::size_t>(c.blockRows * o.ncols);
    double** grid = nullptr;
    torrix::GridReadOptions options{.fillMode = c.fillMode,
                                    .allocate = true,
                                    .fillFromNeighbours = c.fromNeighbours,
                                    .haloRows = c.haloRows,
                                    .fillValue = c.fillValue};
    ASSERT_EQ(ThrownCode([&] {
                torrix::ReadGridFile(o.Layout(), context, c.file.c_str(), &grid, options);
              }),
              0);
    const int first = c.haloRows ? std::max(1, o.firstRow - 1) : o.firstRow;
    const int last = c.haloRows ? std::min(o.nrows, o.lastRow + 1) : o.lastRow;
    long differ = 0;
    for (int r = first; r <= last; ++r)
      for (int col = 1; col <= o.ncols; ++col)
        differ += grid[r][col] != expected[r][col] ? 1 : 0;
    EXPECT_EQ(differ, 0) << "rows " << first << " to " << last;
    o.FreeMatrix(grid, first, last, 1, o.ncols);
  }
}

// A file that cannot be made or written, on process 0 alone (text) or on all (binary), ends the
// write on every process with the same code; afterwards they go on together.
TEST_P(GridFilesTogether, FailuresAreThrownByAll) {
  defaultini& o = *d->defaults;
  const std::string absent = dir->File("absent/g.bin");
  const struct Case {
    const char* what;
    std::string file;
    bool ascii, stack;
    int code;
  } cases[] = {
      {"binary grid into a missing folder", absent, false, false, 26},
      {"text grid into a missing folder", absent, true, false, 26},
      {"text grid on a full device", "/dev/full", true, false, 18},
      {"text stack on a full device", "/dev/full", true, true, 18},
  };
  double*** stack = o.Alloc3DMatrix(d->WindowFirst(), d->WindowLast(), 1, o.ncols, 1, o.nrows);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ThrownCode([&] {
                if (c.stack)
                  torrix::WriteTextStackTogether(o.Layout(), o.FileContext(), c.file.c_str(), stack,
                                                 1);
                else
                  torrix::WriteGridFileTogether(o.Layout(), o.FileContext(), c.file.c_str(), grid,
                                                c.ascii, true, false);
              }),
              c.code);
  }
  o.Free3DMatrix(stack, d->WindowFirst(), d->WindowLast());
  const std::string good = dir->File("good.dbl");
  EXPECT_EQ(ThrownCode([&] {
              torrix::WriteGridFileTogether(o.Layout(), o.FileContext(), good.c_str(), grid, false,
                                            true, false);
            }),
            0);
}

INSTANTIATE_TEST_SUITE_P(Decomposition, GridFilesTogether,
                         ::testing::ValuesIn(torrix::test::ZoneCases()));

} // namespace
