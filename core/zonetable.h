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
