// The cell loop's machinery: the cells of a process and of its band, the row bands the threads
// share, and the floating-point errors and first failure that a loop records and raises after it.
#include "core/cellloop.h"

#include "core/diagstream.h"
#include "core/modelobject.h"
#include "core/teilmod.h"

#include <omp.h>

#include <cfenv>
#include <string>

namespace torrix {

CellSpan BandCells(const modelobject& object) {
  CellSpan span;
  span.firstRow = std::max(object.firstRow, 1);
  span.lastRow = std::min(object.lastRow, object.nrows);
  span.ncols = object.ncols;
  span.ranges = object.zoneTable.columnRanges;
  span.process = object.processNumber;
  span.log = object.log;
  // A report changes only the module's floating-point flag, which is atomic for that purpose.
  span.module = const_cast<teilmodellklasse*>(dynamic_cast<const teilmodellklasse*>(&object));
  return span;
}

CellSpan OwnCells(const modelobject& object) {
  CellSpan span = BandCells(object);
  span.owners = object.partition.MPIRegions;
  if (!span.owners && object.processCount > 1) {
    *object.log << "FATAL: " << object.name << " on process " << object.processNumber << " of "
                << object.processCount
                << " asks for its own cells but holds no owner grid (\"MPIRegions\"); it would "
                   "compute the cells of the other processes as well"
                << "[end-entry]";
    throw kNoOwnerGridCode;
  }
  return span;
}

RowBands::RowBands(const CellSpan& span) : RowBands(span, omp_get_max_threads()) {}

RowBands::RowBands(const CellSpan& span, int bands)
    : bands_(static_cast<std::size_t>(std::max(bands, 1))) {
  const long count = static_cast<long>(bands_.size());
  auto width = [&span](int row) {
    const ColumnRange columns = ColumnsOf(span, row);
    return std::max(0L, static_cast<long>(columns.last) - columns.first + 1);
  };
  long total = 0;
  for (int row = span.firstRow; row <= span.lastRow; ++row)
    total += width(row);
  // Band b begins at the first row with b / count of the cells before it.
  long band = 0, before = 0;
  bands_[0].next.store(span.firstRow, std::memory_order_relaxed);
  for (int row = span.firstRow; row <= span.lastRow; ++row) {
    while (band + 1 < count && before * count >= (band + 1) * total) {
      bands_[static_cast<std::size_t>(band)].end = row;
      bands_[static_cast<std::size_t>(++band)].next.store(row, std::memory_order_relaxed);
    }
    before += width(row);
  }
  while (band + 1 < count) {
    bands_[static_cast<std::size_t>(band)].end = span.lastRow + 1;
    bands_[static_cast<std::size_t>(++band)].next.store(span.lastRow + 1,
                                                        std::memory_order_relaxed);
  }
  bands_.back().end = span.lastRow + 1;
}

bool RowBands::Next(int thread, int& cursor, int& row) noexcept {
  const int count = static_cast<int>(bands_.size());
  if (cursor < 0) cursor = thread % count;
  // A band's counter only grows: a row is handed out once, and a taken band stays taken.
  for (int tried = 0; tried < count; ++tried) {
    Band& band = bands_[static_cast<std::size_t>(cursor)];
    const int next = band.next.fetch_add(1, std::memory_order_relaxed);
    if (next < band.end) {
      row = next;
      return true;
    }
    cursor = (cursor + 1) % count;
  }
  return false;
}

int TeamThread() {
  return omp_get_thread_num();
}

namespace {
// The floating-point exceptions that count as an error of a cell computation. Inexact and
// underflow results are ordinary arithmetic.
constexpr int kFloatingPointErrors = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
} // namespace

bool TakeFloatingPointErrors() noexcept {
  if (!std::fetestexcept(kFloatingPointErrors)) return false;
  std::feclearexcept(kFloatingPointErrors);
  return true;
}

void FloatingPointCells::Begin() const noexcept {
  if (watched_) std::feclearexcept(kFloatingPointErrors);
}

void FloatingPointCells::Record(int row, int column) noexcept {
#pragma omp critical(torrix_cell_loop_fpe)
  {
    if (!found_ || row < row_ || (row == row_ && column < column_)) {
      found_ = true;
      row_ = row;
      column_ = column;
    }
  }
}

void FloatingPointCells::Report(teilmodellklasse* module) const {
  if (found_ && module) module->ReportLoopFPE(row_, column_);
}

void CellLoopFailure::Record(int row, int column) noexcept {
  // Failures are rare, and the loop is over once one happened: one lock for all loops is enough.
#pragma omp critical(torrix_cell_loop_failure)
  {
    if (!failed_ || row < row_ || (row == row_ && column < column_)) {
      failed_ = true;
      row_ = row;
      column_ = column;
      failure_ = std::current_exception();
    }
  }
}

void CellLoopFailure::Raise(diagstream* log) const {
  if (!failed_) return;
  std::string what = "an exception that is no error code";
  try {
    std::rethrow_exception(failure_);
  } catch (int) {
    throw;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  if (log) {
    *log << "FATAL: unexpected exception in the cell loop at row " << row_;
    if (column_ > 0) *log << ", column " << column_;
    *log << ": " << what << "[end-entry]";
  }
  throw kOtherFailureCode;
}

} // namespace torrix
