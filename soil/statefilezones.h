// The flow-time part of a state-file block (core/statefile.h): the runoff on its way through the
// flow-time zones (soil/flowtimezones.h) and the linear storages of direct runoff and interflow
// of every subbasin. The soil model's block "[unsatzon_model]" (soil/statefilesoil.h) and the
// surface routing's "[SurfaceRoutingModel]" (soil/statefilesurface.h) hold the same lines:
//
//   T (number of tracers)
//   for t = 0..T: "t (0=runoff, 1...9 = tracers)", then per subbasin i = 1..Z
//     "i maxzeit_i (zone i and maxzeit)", per flow-time zone k = 1..maxzeit_i the five fields
//     n sx zonenwert rel RelCellSum of the direct-runoff record, then of the interflow record,
//     then "QDd (QDd[t][i])" and "QIi (QIi[t][i])"
//   P (number of processes that wrote the state files)
//
// Record 0 of a subbasin's zones is not written. Every value is written to be read back as the
// same double. The process count is an addition of this program (a reader that stops after the
// last QIi line never sees it): process 0's file holds the runoff of every cell on its way to
// the outlets and the others none, and each process's files go with the cells it computed, so
// files written by P processes continue only a run with P processes.
//
// Reading compares, in this order and with these labels (each a mismatch, code 71): the tracer
// count ("number of tracers"), every tracer number ("actual tracers(0=runoff)"), zone number
// ("actual zone") and zone count ("maxzeit of actual subbasin"), five fields per record ("number
// of fields for zonal statistics QD" / "... QI"), and the process count ("number of processes",
// with why). Any other missing or corrupt value stops with its own name and the line.
#pragma once

#include "core/zonerecord.h"
#include "soil/flowtimezones.h"

#include <vector>

namespace torrix {

class StateFileText;
class StateFileReader;

// The flow-time records and linear storages of one tracer (0 the water) and subbasin.
struct FlowTimeStateZones {
  std::vector<zonerecord> QD; // direct runoff per flow-time zone 0..maxzeit
  std::vector<zonerecord> QI; // interflow, the same
  double QDd = 0.0;           // last outflow of the direct-runoff storage [mm per step]; t > 0 its
                              // concentration
  double QIi = 0.0;           // last outflow of the interflow storage, the same
};

// The flow-time part of a block as a module holds it.
struct FlowTimeState {
  int tracers = 0;
  std::vector<int> maxzeit;                           // zones per subbasin index; [0] unused
  std::vector<std::vector<FlowTimeStateZones>> zones; // [t = 0..tracers][subbasin index]
  int processCount = 1;                               // processes that wrote (write) the files
  int processNumber = 0;                              // the process whose file it is

  int Subbasins() const { return static_cast<int>(maxzeit.size()) - 1; }
  // Arrays for Z subbasins, T tracers and the zone counts zoneCounts[1..Z] (missing ones 0), all
  // values 0.
  void ShapeZones(int subbasins, int tracerCount, const std::vector<int>& zoneCounts);
};

// A module's flow-time records QD, QI ([t][s][k]) and storage outflows QDd, QIi ([t][s], rows
// rows of them) into state, shaped by ShapeZones; each record array of state keeps its shape.
void StoreFlowTimeState(FlowTimeState& state, const FlowTimeTable& QD, const FlowTimeTable& QI,
                        double* const* QDd, double* const* QIi, int rows);
// The reverse: state's records 1..maxzeit and storages into the module's; record 0 is not part
// of the state and keeps its set-up value.
void TakeFlowTimeState(const FlowTimeState& state, FlowTimeTable& QD, FlowTimeTable& QI,
                       double* const* QDd, double* const* QIi, int rows);

// Appends the lines above.
void WriteFlowTimeState(const FlowTimeState& state, StateFileText& out);

// Reads the lines above into model's records and storages, checking the counts against model's
// shape and the process count against model.processCount; the file of a process other than 0
// holds no runoff on its way to the outlets. What was read before a failure stays in model; the
// failure's code ends the run.
void ReadFlowTimeState(StateFileReader& in, FlowTimeState& model);

} // namespace torrix
