// Per-subbasin tables that the soil water and irrigation modules hand to surface routing,
// groundwater, snow and the discharge routing while the application links the modules.
//
// Subbasin index s = 1..number of subbasins is the position that the zone ranking of
// "zonegrid_soilmodel" gives a zone code (core/zonetable.h); index 0 holds no subbasin. The
// producer owns every table and frees it at the end of the run; receivers keep the pointer and
// never free it. The records live in the core, under every module library: snow and the
// routing receive them but do not depend on the soil library that makes them.
#pragma once

#include "core/zonetable.h"

#include <vector>

// Runoff per tracer and subbasin, table[t][s]: t = 0 the water [mm per step over the
// subbasin], t = 1..number of tracers the tracer of that number (as its producer defines it).
// (tracers + 1) row pointers, each row (subbasins + 1) doubles, zero-filled when made. The soil
// model's Qg (total runoff), QD (direct runoff), QI (interflow) and QBb (base flow) are such
// tables; so is the Qg of the surface routing.
using subbasinflowtable = double**;

// The river channel linked to the river cells of one subbasin: what the discharge routing puts
// in it each step, and what river infiltration and irrigation take out. One record per
// subbasin index, a contiguous zero-filled array owned by the soil model.
struct riverlinkrecord {
  double flows[10] = {};     // t = 0: the subbasin's routing input [mm per step]; t >= 1 tracers
  double discharge = 0.0;    // of the linked channel [m3/s]
  double velocity = 0.0;     // flow velocity at that discharge [m/s]
  double area = 0.0;         // for conversions between mm per step and m3/s [km2]
  double infiltration = 0.0; // taken by river infiltration in this step [m3/s]
  // River infiltration the channel could not give in its step, as it carried less than the
  // cells took: the channel owes it and gives it with the next step's take; the cells' share of
  // the channel leaves it aside [m3/s].
  double owed = 0.0;
  int TG = 0;      // routing element holding the channel; 0: no river link
  int channel = 0; // channel within that element, from 1
};

// The irrigation module's surface-water withdrawal per subbasin, one record per subbasin index:
// the zone record of its surface-water statistics (n cells counted, sx the irrigation summed
// [mm per step] weighted by RelCellArea, zonenwert the zone code, rel the area share, record 0
// the total area [km2], RelCellSum the weight sum). sx / RelCellSum is the mean demand
// [mm per step]; the discharge routing rewrites sx with what the rivers can deliver.
using irrigationwithdrawal = zonerecord;

namespace torrix {

// Owner of one subbasinflowtable: the rows live in one block, so the pointer handed out stays
// valid until Release, whatever the receivers do with it.
class SubbasinFlowTableStore {
public:
  // (tracers + 1) zero-filled rows of (subbasins + 1) values; a second call starts afresh.
  void Allocate(int tracers, int subbasins);
  void Release();
  subbasinflowtable Table() { return rows_.empty() ? nullptr : rows_.data(); }
  int Rows() const { return static_cast<int>(rows_.size()); }
  int Columns() const { return columns_; }

private:
  std::vector<double> values_;
  std::vector<double*> rows_;
  int columns_ = 0;
};

} // namespace torrix
