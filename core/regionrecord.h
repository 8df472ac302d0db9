// regionrecord: one region of the regression region grid, made by the settings object's
// region ranking and read by the interpolations by region.
#pragma once

struct regionrecord {
  int centreRow = 0;       // mean row of the region's cells, truncated toward zero
  int centreColumn = 0;    // mean column, truncated toward zero
  double meanRow = 0.0;    // mean row
  double meanColumn = 0.0; // mean column
  double cellCount = 0.0;  // cells of the region inside the zone grid
};

// Records travel between processes as their bytes: two ints and three doubles, no padding.
static_assert(sizeof(regionrecord) == 2 * sizeof(int) + 3 * sizeof(double));
