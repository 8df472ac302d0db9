// regionrecord: one region of the regression region grid, and the region table that the
// set-up makes of that grid (the settings object's region ranking) and hands to the
// meteorological inputs and the regional superposition.
//
// Region records are indexed 0..region count: record i >= 1 describes the region with the i-th
// smallest code, record 0 is all zero. The region index table maps a region code 1..32767 to
// its position 1..region count (0 for a code that does not occur); at most 30 regions.
#pragma once

struct regionrecord {
  int centreRow = 0;       // mean row of the region's cells, truncated toward zero
  int centreColumn = 0;    // mean column, truncated toward zero
  double meanRow = 0.0;    // mean row, exact
  double meanColumn = 0.0; // mean column, exact
  double cellCount = 0.0;  // cells of the region inside the zone grid
};

// Records travel between processes as their bytes: two ints and three doubles, no padding.
static_assert(sizeof(regionrecord) == 2 * sizeof(int) + 3 * sizeof(double));

namespace torrix {

// The region table as one hand-over; nothing here is owned by the record. Without a region
// grid the pointers are null and the counts 0.
struct RegionTable {
  int* regionIndex = nullptr;      // region code -> position [0..maxRegionCode]
  int regionCount = 0;             // regions of the grid
  int maxRegionCode = 0;           // largest region code
  regionrecord* regions = nullptr; // [0..regionCount]
};

} // namespace torrix
