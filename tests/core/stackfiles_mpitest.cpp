// Stack files shared among processes, on 1 to 4 processes: binary stacks written by all
// processes together byte for byte as the shared-memory build writes them, read back by all
// together or by process 0 and scattered; ASCII stacks read and scattered; failures that every
// process throws alike.
//
// The reference: a component of one process (OneProcessModel, processCount 1) writes and reads
// through the one-process path, the code of the shared-memory build (it calls nothing of the
// process-exchange layer).
#include "app/defltuzr.h"
#include "core/procexchange.h"
#include "tests/support/filecases.h"
#include "tests/support/shareddir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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
using torrix::test::ThrownCode;
using torrix::test::WriteFile;
using torrix::test::ZoneCase;
using torrix::test::ZoneFixture;

class SharedStackFiles : public DecomposedFiles {
protected:
  SharedStackFiles() : DecomposedFiles("stackfiles") {}
  // The rows a read leaves with this process: all with one process or on process 0 keeping
  // the stack whole, else the band.
  std::pair<int, int> Held(bool keepWhole) const {
    const modelobject& o = *d->defaults;
    if (px::Size() == 1 || (px::Rank() == 0 && keepWhole)) return {1, o.nrows};
    return {o.firstRow, o.lastRow};
  }
  // Cells of rows first..last for which bad(row, column) holds.
  long Count(int first, int last, const std::function<bool(int, int)>& bad) const {
    long n = 0;
    for (int r = first; r <= last; ++r)
      for (int c = 1; c <= d->zones.ncols; ++c)
        n += bad(r, c) ? 1 : 0;
    return n;
  }
  // The value of a cell and level in the whole stack: the cell values in the basin, nodata
  // elsewhere.
  double Whole(int r, int c, int level) const {
    return d->zones.Valid(r, c) ? CellValue(r, c, level) : d->zones.nodata;
  }
  double*** WholeStack(int levels) {
    double*** s = one->Stack(levels);
    for (int r = 1; r <= d->zones.nrows; ++r)
      for (int c = 1; c <= d->zones.ncols; ++c)
        for (int l = 0; l <= levels; ++l)
          s[r][c][l] = Whole(r, c, l);
    return s;
  }
  // Reads a stack and checks what each process holds: every cell of its rows when it read
  // them itself, else its own cells, and nodata in levels above 0 of the others' cells.
  void ReadBack(const std::string& file, int levels, bool keepWhole, bool readTogether) {
    defaultini& o = *d->defaults;
    const int rank = px::Rank(), size = px::Size();
    double*** back = nullptr;
    int numlevels = -1;
    ASSERT_EQ(ThrownCode([&] { numlevels = o.ReadStack(file.c_str(), &back, keepWhole); }), 0);
    EXPECT_EQ(numlevels, levels);
    const auto [first, last] = Held(keepWhole);
    EXPECT_EQ(Count(0, o.nrows, [&](int r, int) { return (r >= first && r <= last) != !!back[r]; }),
              0)
        << "rows held: " << first << " to " << last;
    const bool itself = size == 1 || rank == 0 || readTogether;
    EXPECT_EQ(Count(first, last,
                    [&](int r, int c) {
                      for (int l = 0; l <= levels; ++l) {
                        const double v = back[r][c][l];
                        if (itself || Owner(r, c) == rank) {
                          if (v != Whole(r, c, l)) return true;
                        } else if (l > 0 && v != o.nodata) {
                          return true;
                        }
                      }
                      return false;
                    }),
              0);
    o.Free3DMatrix(back, first, last);
  }
};

// Every process writes the cells of its run, and the cells without data up to the next run
// (rows that no process holds as nodata): the file is the one-process file, byte for byte,
// also where it replaces an older, longer file. Read back together and through process 0.
TEST_P(SharedStackFiles, BinaryStacksWrittenTogetherAsByOneProcess) {
  defaultini& o = *d->defaults;
  const int rank = px::Rank();
  const ZoneFixture& z = d->zones;
  for (const int levels : {0, 3}) {
    for (const bool doublePrecision : {true, false}) {
      SCOPED_TRACE(std::to_string(levels) +
                   (doublePrecision ? " levels, double" : " levels, single"));
      const std::string written = dir->File("w.stk"), byOne = dir->File("one.stk");
      if (rank == 0) {
        one->object.WriteStack(byOne.c_str(), WholeStack(levels), levels, false, doublePrecision);
        WriteFile(written, std::string(ReadFile(byOne).size() * 2 + 100, 'x'));
      }
      px::Barrier();
      // The processes hold their band; what they hold of others' cells is not theirs to write.
      double*** s = o.Alloc3DMatrix(o.firstRow, o.lastRow, 1, o.ncols, levels, o.nrows);
      for (int r = o.firstRow; r <= o.lastRow; ++r)
        for (int c = 1; c <= o.ncols; ++c)
          for (int l = 0; l <= levels; ++l)
            s[r][c][l] = !z.Valid(r, c) ? o.nodata : Owner(r, c) == rank ? Whole(r, c, l) : -5.0;
      EXPECT_EQ(
          ThrownCode([&] { o.WriteStack(written.c_str(), s, levels, false, doublePrecision); }), 0);
      o.Free3DMatrix(s, o.firstRow, o.lastRow);
      if (rank == 0) {
        const std::string a = ReadFile(byOne), b = ReadFile(written);
        EXPECT_EQ(a.size(), b.size());
        EXPECT_TRUE(a == b) << "the files differ";
      }
      px::Barrier();
      ReadBack(written, levels, false, true);
      ReadBack(written, levels, true, false);
    }
  }
}

// ASCII stacks are read by process 0 and scattered, a stack without levels above 0 too.
TEST_P(SharedStackFiles, AsciiStacksReadAndScattered) {
  const int rank = px::Rank();
  for (const int levels : {0, 2}) {
    SCOPED_TRACE(levels);
    const std::string file = dir->File("a.stk");
    if (rank == 0) one->object.WriteStack(file.c_str(), WholeStack(levels), levels, true, true);
    px::Barrier();
    ReadBack(file, levels, false, false);
    ReadBack(file, levels, true, false);
  }
}

// A failure that process 0 finds, or all, is thrown by every process with the same code; the
// processes go on together afterwards.
TEST_P(SharedStackFiles, FailuresAreThrownByAll) {
  defaultini& o = *d->defaults;
  const int rank = px::Rank();
  const std::string good = dir->File("good.stk"), shifted = dir->File("shifted.stk");
  if (rank == 0) {
    one->object.WriteStack(good.c_str(), WholeStack(1), 1, false, true);
    // Half a cell off in x: a grid would pass, a stack does not.
    one->object.xllcorner += 0.5;
    one->object.WriteStack(shifted.c_str(), WholeStack(1), 1, false, true);
    one->object.xllcorner -= 0.5;
  }
  px::Barrier();
  auto read = [&](const std::string& file) {
    double*** back = nullptr;
    const int code = ThrownCode([&] { o.ReadStack(file.c_str(), &back, false); });
    const auto [first, last] = Held(false);
    if (back) o.Free3DMatrix(back, first, last);
    return code;
  };
  const std::string absent = dir->File("absent.stk");
  EXPECT_EQ(read(absent), 21);
  if (rank == 0) {
    EXPECT_EQ(d->diag.Lines().back(), DiagCapture::Line(0, "error opening " + absent));
  }
  EXPECT_EQ(read(shifted), 24);

  const std::string nowhere = dir->File("no/such/dir.stk");
  double*** s = o.Alloc3DMatrix(o.firstRow, o.lastRow, 1, o.ncols, 1, o.nrows);
  EXPECT_EQ(ThrownCode([&] { o.WriteStack(nowhere.c_str(), s, 1, false, true); }), 26);
  if (rank == 0) {
    EXPECT_EQ(d->diag.Lines().back(), DiagCapture::Line(0, "error opening " + nowhere));
  }
  o.Free3DMatrix(s, o.firstRow, o.lastRow);
  EXPECT_EQ(read(good), 0);
}

INSTANTIATE_TEST_SUITE_P(Decomposition, SharedStackFiles,
                         ::testing::ValuesIn(torrix::test::ZoneCases()));

} // namespace
