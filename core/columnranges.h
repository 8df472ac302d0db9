// Per-row column ranges: for every grid row the first and the last column whose zone-grid value
// is not nodata. Every cell loop runs over these ranges only, and the process exchange starts
// each row's strips at the row's first column.
#pragma once

#include <vector>

namespace torrix {

struct ColumnRange {
  int first = 0; // first column holding data; 0 for a row without data
  int last = -1; // last column holding data; -1 for a row without data
  bool operator==(const ColumnRange&) const = default;
};

// The ranges of rows 0 .. nrows of the grid (row 0 and rows whose pointer is null get (0, -1)),
// columns 1 .. ncols.
std::vector<ColumnRange> ComputeColumnRanges(double** grid, int nrows, int ncols, double nodata);

} // namespace torrix
