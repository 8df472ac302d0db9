// The one loop over the cells of a process.
//
// Every computation that visits the cells of a grid runs through these loops, so that the
// choice between threads and one thread, the handling of a failure inside the loop and the
// order in which partial results are added exist once:
//   - rows run in parallel (OpenMP) when the loop holds at least kParallelCells cells, on the
//     calling thread below. Each thread owns a band of consecutive rows holding an equal share of
//     the cells, the same band in every loop over the same cells: a module then finds in the
//     thread's own caches the cells that the module before it computed there, where rows handed
//     out at random cost two to three times as long in the loops that mostly move data. A thread
//     done with its band takes the rows the others have not begun (RowBands);
//   - nothing leaves the parallel region by exception: each row stops at its first failure, the
//     loop keeps the failure of the lowest cell in row-major order (the same whatever the thread
//     count) and raises it after the region: an int code as it was thrown, any other exception
//     as kOtherFailureCode after a "FATAL: ..." message naming the cell;
//   - a module's loop watches the floating-point exceptions (invalid operation, division by zero,
//     overflow) of its cells: each thread clears its own flags when it starts and tests them after
//     every cell (the cell form) or row (the row forms); after the region the module reports the
//     earliest cell in row-major order that raised one (teilmodellklasse::ReportLoopFPE), the
//     same cell whatever the thread count. A NaN or infinity goes on into the grids: the time
//     loop's check of the state grids stops the run when one reaches them;
//   - a sum over the loop is made of one partial per row, added in row order, so that it does
//     not depend on the thread count nor, across processes, on which process holds a row.
//   - sums into several independent targets that must take their cells in row order run as
//     lanes, one per target, in parallel with each other.
//
// A body must touch its own cell (or row) only; everything else it reads is shared read-only.
//
// Use, in a module's step with its grids resolved before the loop:
//
//   const torrix::CellSpan cells = torrix::OwnCells(*this);
//   double* const* melt = meltGrid;
//   torrix::ForEachCell(cells, [melt, factor](int row, int col) { melt[row][col] *= factor; });
//
//   const long missing = torrix::SumOverRows(cells, 0L, [&](int row, int first, int last) {
//     long n = 0;
//     for (int col = first; col <= last; ++col) n += ...;
//     return n;
//   });
#pragma once

#include "core/columnranges.h"
#include "core/constants.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <vector>

class diagstream;
class modelobject;
class teilmodellklasse;

namespace torrix {

// Loops over fewer cells than this run on the calling thread: waking the threads would cost
// more than the loop.
constexpr long kParallelCells = 20000;

// The code of OwnCells asked by a component that holds no owner grid while several processes
// run: it would compute its neighbours' cells (beside the decomposition's 120 to 123).
constexpr int kNoOwnerGridCode = 124;

// The cells a loop visits: rows firstRow .. lastRow, in each row the row's column range clipped
// to 1 .. ncols (all of 1 .. ncols without ranges). With an ownership grid the cell form visits
// only the cells whose owner equals process (a row whose owner row is null has none); the row
// forms hand the whole column range and leave ownership to the body.
struct CellSpan {
  int firstRow = 1;
  int lastRow = 0;
  int ncols = 0;
  const ColumnRange* ranges = nullptr; // [row]; null: columns 1 .. ncols
  double** owners = nullptr;           // "MPIRegions", the process of each cell; null: all own
  double process = 0.0;                // this process's value in owners
  diagstream* log = nullptr;           // where a failure that is no int code is reported
  teilmodellklasse* module = nullptr;  // reports the floating-point errors of the cells; null: none
};

// The cells object computes: its band of rows within 1 .. nrows, its column ranges and only the
// cells it owns by "MPIRegions" (its partition, from the run settings); when object is a module,
// the floating-point errors of its cells are reported by it. Without an owner grid
// every band cell is its own with one process; with several that would be a neighbour's cells
// too, so it writes a FATAL message naming object and throws kNoOwnerGridCode.
CellSpan OwnCells(const modelobject& object);
// The same rows and columns, without the ownership test (the cells of the band).
CellSpan BandCells(const modelobject& object);

// Whether a loop over span runs on several threads.
inline bool RunsInParallel(const CellSpan& span) {
  return static_cast<long>(span.lastRow - span.firstRow + 1) * static_cast<long>(span.ncols) >=
         kParallelCells;
}

// The columns of row in span; last < first for a row without cells.
inline ColumnRange ColumnsOf(const CellSpan& span, int row) {
  if (!span.ranges) return {1, span.ncols};
  return {std::max(span.ranges[row].first, 1), std::min(span.ranges[row].last, span.ncols)};
}

// The first failure of a loop. Record it from inside a catch block; the earliest cell in
// row-major order is kept, whichever thread records first.
class CellLoopFailure {
public:
  // column 0: somewhere in the row (a row form's body failed).
  void Record(int row, int column) noexcept;
  // Throws the kept failure, as described at the top; nothing when none was recorded.
  void Raise(diagstream* log) const;

private:
  bool failed_ = false;
  int row_ = 0;
  int column_ = 0;
  std::exception_ptr failure_;
};

// Whether the calling thread raised a floating-point error (invalid operation, division by zero,
// overflow) since its flags were last cleared; clears them.
bool TakeFloatingPointErrors() noexcept;

// The earliest cell of a loop, in row-major order, whose computation raised a floating-point
// error. Flags belong to each thread: every thread that runs cells of the loop calls Begin before
// its first cell, then Check after each cell or row.
class FloatingPointCells {
public:
  explicit FloatingPointCells(bool watched) : watched_(watched) {}
  // Forgets what the calling thread raised before the loop.
  void Begin() const noexcept;
  // Keeps the cell (column 0: the row as a whole) when the calling thread raised an error since
  // its last Begin or Check.
  void Check(int row, int column) noexcept {
    if (watched_ && TakeFloatingPointErrors()) Record(row, column);
  }
  // Has module report the kept cell; nothing when none was kept.
  void Report(teilmodellklasse* module) const;

private:
  void Record(int row, int column) noexcept;
  bool watched_;
  bool found_ = false;
  int row_ = 0;
  int column_ = 0;
};

// The rows of a parallel loop over span, as the threads take them: bands of consecutive rows with
// about the same number of cells (the width of their column ranges), one per thread. Next gives a
// thread the rows of its own band in order, then the rows still left in the others, each row to
// exactly one thread whatever the team's size; one thread alone takes every row in row order.
class RowBands {
public:
  // Bands for the threads a parallel region would start now.
  explicit RowBands(const CellSpan& span);
  RowBands(const CellSpan& span, int bands);
  // The next row for the calling thread (its number in the team) into row; false when every row
  // is taken. cursor: the band the thread is taking from, -1 before its first call.
  bool Next(int thread, int& cursor, int& row) noexcept;

private:
  // Each on a cache line of its own: all threads take rows at once.
  struct alignas(64) Band {
    std::atomic<int> next{0};
    int end = 0; // one past the band's last row
  };
  std::vector<Band> bands_;
};

// The calling thread's number in its team (0 outside a parallel region).
int TeamThread();

// rowBody(row, columns, column, errors) for every row of span that holds cells; rowBody keeps
// column at the cell it is working on (0: somewhere in the row), which names a failure, and may
// check errors after each cell (else the row is checked as a whole).
template <class RowBody> void ForEachSpanRow(const CellSpan& span, RowBody&& rowBody) {
  CellLoopFailure failure;
  FloatingPointCells errors(span.module != nullptr);
  auto runRow = [&span, &rowBody, &failure, &errors](int row) {
    const ColumnRange columns = ColumnsOf(span, row);
    if (columns.last < columns.first) return;
    int column = 0;
    try {
      rowBody(row, columns, column, errors);
    } catch (...) {
      failure.Record(row, column);
    }
    errors.Check(row, 0);
  };
  if (!RunsInParallel(span)) {
    errors.Begin();
    for (int row = span.firstRow; row <= span.lastRow; ++row)
      runRow(row);
  } else {
    RowBands bands(span);
#pragma omp parallel default(none) shared(bands, runRow, errors)
    {
      errors.Begin();
      const int thread = TeamThread();
      int cursor = -1, row = 0;
      while (bands.Next(thread, cursor, row))
        runRow(row);
    }
  }
  errors.Report(span.module);
  failure.Raise(span.log);
}

// body(row, firstColumn, lastColumn) for every row of span that holds cells.
template <class Body> void ForEachRow(const CellSpan& span, Body&& body) {
  ForEachSpanRow(span, [&body](int row, const ColumnRange& columns, int&, FloatingPointCells&) {
    body(row, columns.first, columns.last);
  });
}

// body(row, column) for every cell of span (only the own cells when span has owners).
template <class Body> void ForEachCell(const CellSpan& span, Body&& body) {
  ForEachSpanRow(span, [&span, &body](int row, const ColumnRange& columns, int& column,
                                      FloatingPointCells& errors) {
    const double* owner = span.owners ? span.owners[row] : nullptr;
    if (span.owners && !owner) return;
    for (column = columns.first; column <= columns.last; ++column)
      if (!owner || owner[column] == span.process) {
        body(row, column);
        errors.Check(row, column);
      }
  });
}

// body(lane, row, firstColumn, lastColumn) for lanes 0 .. lanes - 1, each over the rows of span
// that hold cells in row order: for sums into independent targets (statistics tables, zone
// records), one lane per target, that must take their cells in row order. Lanes run in parallel
// with one another (when span would and there are several); a lane touches its own target only.
// A failure stops its lane; the one of the lowest row is raised after the loop (column 0).
template <class Body> void ForEachLaneInRowOrder(const CellSpan& span, int lanes, Body&& body) {
  CellLoopFailure failure;
  FloatingPointCells errors(span.module != nullptr);
  const bool parallel = lanes > 1 && RunsInParallel(span);
#pragma omp parallel for schedule(dynamic, 1) default(none)                                        \
    shared(span, body, failure, errors, lanes) if (parallel)
  for (int lane = 0; lane < lanes; ++lane) {
    errors.Begin();
    for (int row = span.firstRow; row <= span.lastRow; ++row) {
      const ColumnRange columns = ColumnsOf(span, row);
      if (columns.last < columns.first) continue;
      try {
        body(lane, row, columns.first, columns.last);
      } catch (...) {
        failure.Record(row, 0);
        break;
      }
      errors.Check(row, 0);
    }
  }
  errors.Report(span.module);
  failure.Raise(span.log);
}

// The sum of body(row, firstColumn, lastColumn) over the rows of span that hold cells: one
// partial per row, added in row order from zero. T needs copying and +=.
template <class T, class Body> T SumOverRows(const CellSpan& span, T zero, Body&& body) {
  if (span.lastRow < span.firstRow) return zero;
  std::vector<T> partial(static_cast<std::size_t>(span.lastRow - span.firstRow + 1), zero);
  const int first = span.firstRow;
  ForEachRow(span, [&partial, &body, first](int row, int c0, int c1) {
    partial[static_cast<std::size_t>(row - first)] = body(row, c0, c1);
  });
  T total = zero;
  for (const T& rowSum : partial)
    total += rowSum;
  return total;
}

} // namespace torrix
