// The zone table: what the zone rankings make of a zone grid, and what every cell loop and
// zonal statistics table works with.
//
// Zone records are indexed 0..zone count: record i >= 1 describes the zone with the i-th
// smallest code, record 0 the whole basin. The zone index table maps a zone code 0..32767 to
// its position 1..zone count (0 for a code that does not occur). The column ranges give, for
// every grid row 0..nrows, the first and last column whose zone-grid value is not nodata,
// (0, -1) for a row without such a cell; cell loops run over these ranges only.
#pragma once

#include "core/columnranges.h"
#include "core/zonerecord.h"

namespace torrix {

// A component's view of the zone table; the tables belong to the application's set-up.
struct ZoneTable {
  zonerecord* zoneRecords = nullptr;   // [0..zoneCount]
  int* zoneIndex = nullptr;            // zone code -> position [0..maxZoneCode]
  ColumnRange* columnRanges = nullptr; // valid columns per row [0..nrows]
  int zoneCount = 0;
  int maxZoneCode = 0;
};

// The zones of [output_list]: the statistics tables write rows for these only.
struct OutputList {
  int count = 0;        // zones of the list
  int* codes = nullptr; // their codes [1..count], owned by the application
};

} // namespace torrix
