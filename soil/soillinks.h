// What the soil model hands to the other modules while the application links them: its
// per-subbasin runoff tables Qg, QD, QI and QBb, the river-link records and the choice of its
// water-input grid. The records themselves are in core/subbasintables.h, under the routing.
//
// Failures: a runoff table asked for before it exists ends with
//   "FATAL: <name>[0] not initialized (may be, tracer module not linked? -> programmers error!)"
// (row 0 missing) or "FATAL: <name> not initialized (...)" (table missing), code 57. No water
// input grid among the three candidates: code 33 of the grid look-up.
#pragma once

#include "core/subbasintables.h"

#include <array>
#include <vector>

class diagstream;
class modelobject;

namespace torrix {

// The tables the soil model owns for the other modules, from InitTracerGrids to ClearTracers.
struct SoilModelTables {
  SubbasinFlowTableStore Qg;  // total runoff leaving each subbasin [mm per step]
  SubbasinFlowTableStore QD;  // direct runoff [mm per step]
  SubbasinFlowTableStore QI;  // interflow [mm per step]
  SubbasinFlowTableStore QBb; // base flow [mm per step]
  // The linear storages of direct runoff and interflow: row 0 the outflow of the last step
  // [mm per step], rows t >= 1 the tracer concentration in it. The storages' state.
  SubbasinFlowTableStore QDStorage, QIStorage;
  // The glacier runoff of every subbasin index 0..subbasins [mm per step over the subbasin],
  // which the snow model's glacier storages set each step; 0 where it sets none. The total
  // runoff adds it.
  std::vector<double> glacierRunoff;
  // One record per subbasin index 0..subbasins; only with the groundwater module, else empty.
  std::vector<riverlinkrecord> riverLinks;

  // The four runoff tables and the two storages with (tracers + 1) rows of (subbasins + 1) zeros;
  // the river links when groundwaterActive.
  void Allocate(int tracers, int subbasins, bool groundwaterActive);
  void Release();
  riverlinkrecord* RiverLinks() { return riverLinks.empty() ? nullptr : riverLinks.data(); }
};

// The rule of every runoff-table getter: null while the module is off (no message); the table
// when it and its row 0 exist; otherwise the fatal message naming the table (name "Qg", "QD",
// "QI" or "QBb") and code 57.
subbasinflowtable CheckedFlowTable(bool moduleActive, subbasinflowtable table, const char* name,
                                   diagstream* log);

// The water-input candidates in the order tried: with interception before snow
// "snowcover_outflow", "throughfall0", "precipitation"; else "throughfall0" first.
std::array<const char*, 3> InputGridCandidates(bool interceptionBeforeSnow);

// The grid-table index of the first candidate present (code 33 when none is).
int FindInputGrid(modelobject& object, bool interceptionBeforeSnow);

} // namespace torrix
