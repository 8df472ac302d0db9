// The zone table: what the zone rankings make of a zone grid, and what every cell loop and
// zonal statistics table works with.
//
// Zone records are indexed 0..zone count: record i >= 1 describes the zone with the i-th
// smallest code, record 0 the whole basin. The zone index table maps a zone code 0..32767 to
// its position 1..zone count (0 for a code that does not occur). The column ranges give, for
// every grid row 0..nrows, the first and last column whose zone-grid value is not nodata,
// (0, -1) for a row without such a cell; cell loops run over these ranges only.
#pragma once

// One zone (subbasin) of a zone ranking; five doubles, in this order, so that a record array
// travels between processes as plain doubles.
struct zonerecord {
  double n;          // weight sum of the zone's cells (cell count without a weight grid)
  double sx;         // weighted value sum; after a ranking the number of cells
  double zonenwert;  // zone code (the zone-grid value)
  double rel;        // share of the zone in the total weight; record 0: total area [km2]
  double RelCellSum; // area-weighted weight sum
};
static_assert(sizeof(zonerecord) == 5 * sizeof(double), "zonerecord travels as 5 doubles");

namespace torrix {

// Columns of one grid row that hold zone-grid values.
struct ColumnRange {
  int first = 0; // first valid column, 0 in a row without one
  int last = -1; // last valid column, -1 in a row without one
};

} // namespace torrix
