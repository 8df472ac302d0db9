// The soil model's block "[unsatzon_model]" of the state file (core/statefile.h): the
// runoff on its way through the flow-time zones and the linear storages of direct runoff and
// interflow of every subbasin, with the configuration it was written under.
//
//   [unsatzon_model]
//   Z (number of subasins)
//   code_1<TAB>..code_Z<TAB>(code)
//   six lines of Z values, each ended by its comment: kelsqd [min], kelsqi [min], drainage
//     density [1/m], kelsqlat [1/m], max. base flow [mm per step], surface runoff fraction of
//     snow melt [-]: compared with the configuration, never taken over
//   T (number of tracers) to P (number of processes that wrote the state files): the flow-time
//     lines of soil/statefilezones.h
//   year month day hour (the end of the step that the state belongs to)
//   G (start-state grids written with the state), then G lines "registry fingerprint name"
//   <empty line>
//
// Reading compares, in this order and with these labels (each a mismatch, code 71): the
// subbasin count ("number of subbasins"), every code ("subbasin code"), the six lines value by
// value ("m" for kelsqd, "kelsqi", "flussdichte", "kelsqlat", "Q0", "SR_Anteil"; a stored 0
// agrees with 0 only, any other value within 1e-5 relative), then the flow-time lines as
// soil/statefilezones.h says. Any other missing or corrupt value stops with its own name and the
// line.
//
// The date and the start-state grids are additions of this program, as is the process count of
// the flow-time lines: the date tells which steps the state continues (a run that does not
// start with the step after it is refused by the soil model), the grid records tie the grids
// and stacks of the start state to the file (core/startstate.h). A file without them, written
// before they were recorded, is refused with that reason.
#pragma once

#include "core/calendar.h"
#include "core/startstate.h"
#include "soil/statefilezones.h"

#include <vector>

namespace torrix {

class StateFileText;
class StateFileReader;

// The block as the soil model holds it; every per-subbasin array has index 0 unused. The
// flow-time part's subbasin count is the block's.
struct SoilStateBlock : FlowTimeState {
  std::vector<double> subbasinCode;          // zone code per subbasin index
  std::vector<double> kelsqd;                // [min]
  std::vector<double> kelsqi;                // [min]
  std::vector<double> channelNetworkDensity; // [1/m]
  std::vector<double> kelsqlat;              // [1/m]
  std::vector<double> qbReductionFactor;     // [mm per step]
  std::vector<double> SnowRunoff_fraction;   // [-]
  ModelDate date;                            // end of the step that the state belongs to
  std::vector<StartStateRecord> startGrids;  // start-state grids written with the state

  // Arrays for Z subbasins, T tracers and the zone counts maxzeit[1..Z], all values 0.
  void Shape(int subbasins, int tracerCount, const std::vector<int>& zoneCounts);
};

// Appends the block, header to empty line.
void WriteSoilStateBlock(const SoilStateBlock& block, StateFileText& out);

// Reads the block from the line after its header into model's zone records and storages,
// checking everything against model's configuration (see above). What was read before a
// failure stays in model; the failure's code ends the run.
void ReadSoilStateBlock(StateFileReader& in, SoilStateBlock& model);

// Reads only the block's date and start-state records into model, passing over its other lines
// by the counts they hold (read control 3 takes none of the block's values, but the grids it
// reads must still belong to the state's moment).
void ReadSoilStateMoment(StateFileReader& in, SoilStateBlock& model);

} // namespace torrix
