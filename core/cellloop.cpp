#include "core/cellloop.h"

#include "core/diagstream.h"
#include "core/modelobject.h"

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
  return span;
}

CellSpan OwnCells(const modelobject& object) {
  CellSpan span = BandCells(object);
  span.owners = object.partition.MPIRegions;
  return span;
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
