// Grid files shared among processes, on 1 to 4 processes: ReadGrid's collective binary reads
// and its read-and-scatter path (ASCII, GIF, hole filling, grids kept whole), the band that
// process 0 keeps, halo rows, failures that every process throws alike, and binary grids
// written from 1 to 4 processes byte for byte as the shared-memory build writes them.
//
// The reference: on every process a component of one process (OneProcessModel, processCount
// 1) reads and writes the same files through the one-process path, which is the code the
// shared-memory build runs (it calls nothing of the process-exchange layer).
#include "app/defltuzr.h"
#include "core/gridfile.h"
#include "core/procexchange.h"
#include "tests/support/filecases.h"
#include "tests/support/shareddir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace px = torrix::px;
using torrix::test::CellValue;
using torrix::test::DecomposedFiles;
using torrix::test::Decomposition;
using torrix::test::DiagCapture;
using torrix::test::ExpectedOwners;
using torrix::test::OneProcessModel;
using torrix::test::ReadFile;
using torrix::test::SharedDir;
using torrix::test::ThrownCode;
using torrix::test::WriteFile;
using torrix::test::ZoneCase;
using torrix::test::ZoneFixture;

// The values of the test grid file: the cell values inside the basin except a few holes, a
// few values outside it, the file's nodata elsewhere.
bool Hole(int r, int c) {
  return (r * 7 + c * 3) % 53 == 0;
}
double FileValue(const ZoneFixture& z, int r, int c) {
  if (z.Valid(r, c)) return Hole(r, c) ? -9999.0 : CellValue(r, c);
  return (r + c) % 11 == 0 ? CellValue(r, c) : -9999.0;
}

std::string Number(double v) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

std::string AsciiFile(int ncols, int nrows, const std::function<double(int, int)>& value) {
  std::string text = "ncols " + std::to_string(ncols) + "\nnrows " + std::to_string(nrows) +
                     "\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n";
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c)
      text += Number(value(r, c)) + (c < ncols ? " " : "\n");
  }
  return text;
}

std::string BinaryFile(int ncols, int nrows, bool single,
                       const std::function<double(int, int)>& value) {
  std::vector<double> values{
      static_cast<double>(ncols), static_cast<double>(nrows), 0, 0, 100, -9999, 0, 0, 0, 0, 0, 0};
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c)
      values.push_back(value(r, c));
  std::string bytes;
  for (double v : values) {
    if (single) {
      const float f = static_cast<float>(v);
      bytes.append(reinterpret_cast<const char*>(&f), sizeof f);
    } else {
      bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
  }
  return bytes;
}

class SharedGridFiles : public DecomposedFiles {
protected:
  SharedGridFiles() : DecomposedFiles("gridfiles") {}
  void SetUp() override {
    DecomposedFiles::SetUp();
    if (HasFatalFailure()) return;
    const ZoneFixture& z = d->zones;
    auto value = [&](int r, int c) { return FileValue(z, r, c); };
    files["ascii"] = dir->File("g.asc");
    files["double"] = dir->File("g.dbl");
    files["single"] = dir->File("g.sgl");
    files["gif"] = torrix::test::DataFile("gif/magick_256colour.gif");
    if (px::Rank() == 0) {
      WriteFile(files["ascii"], AsciiFile(z.ncols, z.nrows, value));
      WriteFile(files["double"], BinaryFile(z.ncols, z.nrows, false, value));
      WriteFile(files["single"], BinaryFile(z.ncols, z.nrows, true, value));
    }
    // The image lies over the grid with cells of its own size.
    for (modelobject* o : {static_cast<modelobject*>(d->defaults.get()), &one->object})
      o->SetGifGeoreference(nullptr, 1500, 2500, 130);
    px::Barrier();
  }
  // The rows this process holds after a read: everything with one process or on process 0
  // when it keeps the grid whole, else the band, widened by one row with halo rows.
  std::pair<int, int> Held(bool keepWhole, bool haloRows) const {
    const modelobject& o = *d->defaults;
    // One process holds its band too (rows without cells left out), unless it keeps the whole.
    if (px::Rank() == 0 && keepWhole) return {1, o.nrows};
    if (!haloRows) return {o.firstRow, o.lastRow};
    return {std::max(1, o.firstRow - 1), std::min(o.nrows, o.lastRow + 1)};
  }
  // Cells of rows first..last for which bad(row, column) holds.
  long Count(int first, int last, const std::function<bool(int, int)>& bad) const {
    long n = 0;
    for (int r = first; r <= last; ++r)
      for (int c = 1; c <= d->zones.ncols; ++c)
        n += bad(r, c) ? 1 : 0;
    return n;
  }
  // The grid as the one-process path reads it.
  double** OneProcessRead(const std::string& file, int fillMode, bool fromNeighbours,
                          double fillValue) {
    double** grid = nullptr;
    EXPECT_EQ(ThrownCode([&] {
                one->object.ReadGrid(file.c_str(), &grid,
                                     {.fillMode = fillMode,
                                      .allocate = true,
                                      .fillFromNeighbours = fromNeighbours,
                                      .fillValue = fillValue});
              }),
              0)
        << file;
    if (grid) one->grids.push_back(grid);
    return grid;
  }

  std::map<std::string, std::string> files;
};

struct ReadCase {
  const char* what;
  const char* form;
  int fillMode;
  bool fromNeighbours, keepWhole, haloRows, allocate;
  double fillValue;
};

// Every form and way of reading gives each process what the one-process read gives at the
// cells it is to have: all rows it holds when it read them itself (binary without hole
// filling, or process 0), else its own cells and, with halo rows, its halo cells.
TEST_P(SharedGridFiles, ReadLikeOneProcess) {
  const ReadCase cases[] = {
      {"double read together, halo rows", "double", 0, false, false, true, true, 0},
      {"single read together into the caller's grid", "single", 0, false, false, false, false, 0},
      {"double kept whole by process 0, halo rows", "double", 0, false, true, true, true, 0},
      {"ascii scattered, halo rows", "ascii", 0, false, false, true, true, 0},
      {"ascii holes from neighbours into the caller's grid", "ascii", 1, true, false, true, false,
       0},
      {"double holes take a value", "double", 2, false, false, false, true, 273.16},
      {"single holes take a value, kept whole, caller's grid", "single", 1, false, true, false,
       false, -3},
      {"gif scattered, halo rows", "gif", 0, false, false, true, true, 0},
  };
  defaultini& o = *d->defaults;
  const ZoneFixture& z = d->zones;
  const int rank = px::Rank(), size = px::Size();
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string& file = files[c.form];
    double** expected = OneProcessRead(file, c.fillMode, c.fromNeighbours, c.fillValue);
    ASSERT_NE(expected, nullptr);
    const auto [first, last] = Held(c.keepWhole, c.haloRows);
    const double initial = c.allocate ? o.nodata : -7.0;
    double** given = nullptr;
    if (!c.allocate) {
      given = o.AllocMatrix(first, last, 1, o.ncols, o.nrows);
      for (int r = first; r <= last; ++r)
        for (int col = 1; col <= o.ncols; ++col)
          given[r][col] = initial;
    }
    double** grid = given;
    const int code = ThrownCode([&] {
      o.ReadGrid(file.c_str(), &grid,
                 {.fillMode = c.fillMode,
                  .allocate = c.allocate,
                  .verbose = true,
                  .fillFromNeighbours = c.fromNeighbours,
                  .keepWhole = c.keepWhole,
                  .haloRows = c.haloRows,
                  .fillValue = c.fillValue});
    });
    ASSERT_EQ(code, 0);
    if (!c.allocate) {
      EXPECT_EQ(grid, given) << "the caller's grid is filled, not replaced";
    }
    EXPECT_EQ(Count(0, o.nrows, [&](int r, int) { return (r >= first && r <= last) != !!grid[r]; }),
              0)
        << "rows held: " << first << " to " << last;

    const bool binary = std::string(c.form) == "double" || std::string(c.form) == "single";
    const bool scattered = size > 1 && !(binary && c.fillMode == 0 && !c.keepWhole);
    EXPECT_EQ(Count(first, last,
                    [&](int r, int col) {
                      const double v = grid[r][col], want = expected[r][col];
                      if (!scattered || (rank == 0 && !c.haloRows)) return v != want;
                      const bool halo = c.haloRows && o.decomposition.MPIHalo[r][col] >= 0.0;
                      if (Owner(r, col) == rank || halo || (rank == 0 && z.Valid(r, col)))
                        return v != want;
                      // The others' cells stay as they were, and a halo run that spans cells
                      // between two halo cells brings the peer's copy of them.
                      return v != initial && v != want;
                    }),
              0);
    o.FreeMatrix(grid, first, last, 1, o.ncols);
  }
  // Process 0 alone tells what it reads.
  if (rank == 0) {
    const std::vector<std::string> lines = d->diag.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        DiagCapture::Line(4, "reading " + files["ascii"] + " for defaults...")),
              lines.end());
  }
}

// A failure that one process finds is thrown by all with the same code, and the processes go
// on together afterwards.
TEST_P(SharedGridFiles, FailuresAreThrownByAll) {
  defaultini& o = *d->defaults;
  const int rank = px::Rank(), size = px::Size();
  const ZoneFixture& z = d->zones;
  auto value = [&](int r, int c) { return r <= z.nrows ? FileValue(z, r, c) : -9999.0; };
  const std::string taller = dir->File("taller.dbl"), letter = dir->File("letter.asc"),
                    cut = dir->File("cut.dbl");
  std::string letterWord; // the word that the letter spoils
  if (rank == 0) {
    WriteFile(taller, BinaryFile(z.ncols, z.nrows + 1, false, value));
    std::string text = AsciiFile(z.ncols, z.nrows, value);
    // Row 3, column 7: the seventh word of the ninth line.
    std::size_t at = 0;
    for (int line = 1; line < 9; ++line)
      at = text.find('\n', at) + 1;
    for (int word = 1; word < 7; ++word)
      at = text.find(' ', at) + 1;
    letterWord = "x" + text.substr(at, text.find_first_of(" \n", at) - at);
    text.insert(at, "x");
    WriteFile(letter, text);
    const std::string whole = ReadFile(files["double"]);
    WriteFile(cut, whole.substr(0, 96 + (whole.size() - 96) / 2));
  }
  px::Barrier();

  // What a read allocates: the process's band, with one process too.
  const int band = o.firstRow, bandLast = o.lastRow;
  auto read = [&](const std::string& file, bool allocate, double** given) {
    double** grid = given;
    const int code = ThrownCode([&] { o.ReadGrid(file.c_str(), &grid, {.allocate = allocate}); });
    if (allocate && grid) o.FreeMatrix(grid, band, bandLast, 1, o.ncols);
    return code;
  };
  const struct Case {
    const char* what;
    std::string file;
    int code;
    std::string message; // process 0's last FATAL message
  } cases[] = {
      {"missing", dir->File("absent.asc"), 21,
       "still error opening " + dir->File("absent.asc") + " - no retry."},
      {"measures", taller, 24, ""},
      {"letter", letter, 22,
       "error reading ascii grid " + letter + " in ASCII-Format in row 3, col 7: \"" + letterWord +
           "\" is not a number"},
      {"cut binary", cut, 22, "error reading double grid " + cut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read(c.file, true, nullptr), c.code);
    if (rank == 0 && !c.message.empty()) {
      const std::vector<std::string> lines = d->diag.Lines();
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), DiagCapture::Line(0, c.message));
    }
  }

  // The last process gives no grid to read into, the others do.
  double** mine = o.AllocMatrix(band, bandLast, 1, o.ncols, o.nrows);
  double** given = rank == size - 1 ? nullptr : mine;
  for (const char* form : {"double", "ascii"}) {
    SCOPED_TRACE(form);
    EXPECT_EQ(read(files[form], false, given), 22);
  }
  if (rank == size - 1) {
    const std::vector<std::string> lines = d->diag.Lines();
    if (rank == 0) {
      EXPECT_EQ(lines.back(),
                DiagCapture::Line(0, "error reading grid " + files["ascii"] +
                                         " no memory allocated (pointer given to function is "
                                         "NULL)"));
    }
  }
  EXPECT_EQ(read(files["double"], false, mine), 0);
  o.FreeMatrix(mine, band, bandLast, 1, o.ncols);
  EXPECT_EQ(read(files["ascii"], true, nullptr), 0);
}

// With noDistribution only process 0 opens the file; it keeps its band unless it keeps the
// grid whole, the others make their band of nodata. Nothing is shared, not even a failure.
TEST_P(SharedGridFiles, NoDistributionReadsOnProcessZeroAlone) {
  defaultini& o = *d->defaults;
  const int rank = px::Rank();
  double** expected = OneProcessRead(files["ascii"], 0, false, 0.0);
  const auto [first, last] = Held(false, true);
  double** grid = nullptr;
  ASSERT_EQ(ThrownCode([&] {
              o.ReadGrid(files["ascii"].c_str(), &grid,
                         {.allocate = true, .noDistribution = true, .haloRows = true});
            }),
            0);
  EXPECT_EQ(
      Count(first, last,
            [&](int r, int c) { return grid[r][c] != (rank == 0 ? expected[r][c] : o.nodata); }),
      0);
  o.FreeMatrix(grid, first, last, 1, o.ncols);

  const std::string absent = dir->File("absent.asc");
  grid = nullptr;
  EXPECT_EQ(ThrownCode([&] {
              o.ReadGrid(absent.c_str(), &grid, {.allocate = true, .noDistribution = true});
            }),
            rank == 0 ? 21 : 0);
  if (rank != 0) o.FreeMatrix(grid, o.firstRow, o.lastRow, 1, o.ncols);
}

// Binary grids gathered to process 0 and written there are, header statistics included, the
// bytes that one process writes from the whole grid; every process reads them back.
TEST_P(SharedGridFiles, BinaryGridsWrittenAsByOneProcess) {
  defaultini& o = *d->defaults;
  const int rank = px::Rank();
  const ZoneFixture& z = d->zones;
  auto whole = [&](int r, int c) { return z.Valid(r, c) ? CellValue(r, c) : o.nodata; };
  // The processes hold their own cells; what they hold of other cells is not theirs to give.
  double** grid = o.AllocMatrix(d->WindowFirst(), d->WindowLast(), 1, o.ncols, o.nrows);
  for (int r = d->WindowFirst(); r <= d->WindowLast(); ++r)
    for (int c = 1; c <= o.ncols; ++c)
      grid[r][c] = !z.Valid(r, c) ? o.nodata : Owner(r, c) == rank ? CellValue(r, c) : -5.0;
  // Cell weights, held whole by process 0.
  double** weights = nullptr;
  double** reference = nullptr;
  if (rank == 0) {
    weights = one->Grid();
    reference = one->Grid();
    for (int r = 1; r <= o.nrows; ++r)
      for (int c = 1; c <= o.ncols; ++c) {
        weights[r][c] = z.Valid(r, c) ? 0.5 + ((3 * r + c) % 5) * 0.25 : o.nodata;
        reference[r][c] = whole(r, c);
      }
    o.RelCellArea = weights;
    one->object.RelCellArea = weights;
  }

  double** gathered = o.MPIGatherGridStrips(0, grid);
  for (const bool doublePrecision : {true, false}) {
    SCOPED_TRACE(doublePrecision ? "double" : "single");
    const std::string written = dir->File(doublePrecision ? "w.dbl" : "w.sgl");
    if (rank == 0) {
      const std::string byOne = dir->File(doublePrecision ? "one.dbl" : "one.sgl");
      one->object.WriteGrid(byOne.c_str(), reference, false, doublePrecision);
      o.WriteGrid(written.c_str(), gathered ? gathered : grid, false, doublePrecision);
      const std::string a = ReadFile(byOne), b = ReadFile(written);
      EXPECT_EQ(a.size(), b.size());
      EXPECT_TRUE(a == b) << "the files differ";
    }
    px::Barrier();
    double** back = nullptr;
    ASSERT_EQ(ThrownCode([&] {
                o.ReadGrid(written.c_str(), &back, {.allocate = true, .haloRows = true});
              }),
              0);
    const auto [first, last] = Held(false, true);
    EXPECT_EQ(Count(first, last, [&](int r, int c) { return back[r][c] != whole(r, c); }), 0);
    o.FreeMatrix(back, first, last, 1, o.ncols);
  }
  if (gathered) o.FreeMatrix(gathered, 1, o.nrows, 1, o.ncols);
  o.FreeMatrix(grid, d->WindowFirst(), d->WindowLast(), 1, o.ncols);
  o.RelCellArea = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Decomposition, SharedGridFiles,
                         ::testing::ValuesIn(torrix::test::ZoneCases()));

// The blocks of a collective transfer: every process makes as many calls as the one with the
// most blocks, whatever its own count (none for one of them); values cross block borders whole
// units at a time, and singles are narrowed and widened.
TEST(SharedFileBlocks, UnequalCountsInSmallBlocks) {
  const int rank = px::Rank(), size = px::Size();
  SharedDir dir("blocks");
  auto count = [](int p) { return p == 1 ? std::size_t{0} : std::size_t(6 + 4 * p); };
  auto first = [&](int p) {
    std::int64_t at = torrix::kFileHeaderValues;
    for (int q = 0; q < p; ++q)
      at += static_cast<std::int64_t>(count(q));
    return at;
  };
  auto value = [](int p, std::size_t i) { return p * 100.0 + static_cast<double>(i) + 0.5; };
  for (const torrix::GridFormat format : {torrix::GridFormat::Double, torrix::GridFormat::Single}) {
    SCOPED_TRACE(static_cast<int>(format));
    const std::string name = dir.File("blocks.bin");
    px::File file;
    ASSERT_TRUE(px::OpenFile(name, px::FileMode::CreateTruncate, file));
    std::vector<std::size_t> filled;
    EXPECT_TRUE(torrix::WriteValuesTogether(
        file, format, first(rank), count(rank), 2,
        [&](std::size_t at, double* values, std::size_t n) {
          filled.push_back(n);
          for (std::size_t k = 0; k < n; ++k)
            values[k] = value(rank, at + k);
        },
        3));
    for (std::size_t n : filled)
      EXPECT_EQ(n % 2, 0u) << "blocks hold whole units";
    EXPECT_TRUE(px::CloseFile(file));
    px::Barrier();

    ASSERT_TRUE(px::OpenFile(name, px::FileMode::Read, file));
    const int next = (rank + 1) % size;
    std::vector<double> back(count(next), -1.0);
    EXPECT_EQ(torrix::ReadValuesTogether(
                  file, format, first(next), back.size(), 1,
                  [&](std::size_t at, const double* values, std::size_t n) {
                    std::copy_n(values, n, back.begin() + static_cast<std::ptrdiff_t>(at));
                  },
                  4),
              back.size());
    for (std::size_t i = 0; i < back.size(); ++i)
      EXPECT_EQ(back[i], value(next, i)) << i;
    // Past the end: the values the file holds, and no block after the short one.
    const std::size_t beyond = rank == 0 ? 9 : 0;
    std::size_t handed = 0;
    EXPECT_EQ(torrix::ReadValuesTogether(
                  file, format, first(size) - 5, beyond, 1,
                  [&](std::size_t, const double*, std::size_t n) { handed += n; }, 4),
              rank == 0 ? 5u : 0u);
    EXPECT_EQ(handed, rank == 0 ? 4u : 0u);
    EXPECT_TRUE(px::CloseFile(file));
  }
}

} // namespace
