// The first and last column of every row whose zone-grid value is not nodata.
#include "core/columnranges.h"

namespace torrix {

std::vector<ColumnRange> ComputeColumnRanges(double** grid, int nrows, int ncols, double nodata) {
  std::vector<ColumnRange> ranges(static_cast<std::size_t>(nrows > 0 ? nrows : 0) + 1);
  if (!grid) return ranges;
  for (int row = 1; row <= nrows; ++row) {
    const double* r = grid[row];
    if (!r) continue;
    ColumnRange& range = ranges[static_cast<std::size_t>(row)];
    for (int col = 1; col <= ncols; ++col) {
      if (r[col] == nodata) continue;
      if (range.first == 0) range.first = col;
      range.last = col;
    }
  }
  return ranges;
}

} // namespace torrix
