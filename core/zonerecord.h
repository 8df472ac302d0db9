// zonerecord: the per-zone record of the zone rankings, the statistics tables and the flow-time
// zones, and its sum over processes.
#pragma once

struct zonerecord {
  double n = 0.0;          // weight sum
  double sx = 0.0;         // weighted value sum
  double zonenwert = 0.0;  // zone code
  double rel = 0.0;        // the zone's share of the total weight; record 0: total area [km2]
  double RelCellSum = 0.0; // area-weighted weight sum
};

// Records travel between processes as five consecutive doubles.
static_assert(sizeof(zonerecord) == 5 * sizeof(double));

// The reduction of zone records over processes: adds n, sx and RelCellSum of count records of
// in to those of inout; zonenwert and rel describe the zone and are left alone.
inline void ZoneSumOp(const zonerecord* in, zonerecord* inout, int count) {
  for (int i = 0; i < count; ++i) {
    inout[i].n += in[i].n;
    inout[i].sx += in[i].sx;
    inout[i].RelCellSum += in[i].RelCellSum;
  }
}
