// The set-up of the flow-time zones that a module's runoff passes on its way to the subbasin
// outlets (soil/flowtimezones.h holds the records and their kernels). The soil model and the
// surface routing set up the same zones from the same grid, so that the runoff of a cell takes
// as many steps to the outlet in either module; only the texts they write differ.
//
// Grids: the module's zone grid (grid-table entry 1) for the subbasin of a cell and "RelCellArea"
// for its weight (the value where it is above nodata, else 1), both as the module base holds
// them, and a grid of flow-time zone numbers, 1..K of the cell's subbasin, passed in (the soil
// model's "flow_times" once it has turned the travel times into zones). The integer part of a
// value is its zone.
//
// Run log "modell_0.log" (process 0 appends): the heading and, per subbasin, the line
// "TG\t%4d\t(%3d\tZonen):" with the subbasin code and K, then "\t%5.3f" per zone share; without
// zone numbers the module's line that no distribution is calculated. A log that cannot be opened
// is a WARNING on the module's stream, and the set-up goes on.
//
// Errors, thrown by every process alike: code 6 for a basin cell without a zone number of 1 or
// more ("FATAL: in flow-travel-time grid <file>: the cell at row ...", written by the process
// that computes the cell) and for a subbasin without a counted cell ("FATAL: all
// cells in <file>, subbasin <code> are NODATA!"); code 61 for a subbasin whose zone 1 has no cell
// ("FATAL: in flow-travel-time grid: the first time zone of subbasin <index> has no cells!").
// Process 0 writes the last two, which every process finds in the sums of the whole basin.
#pragma once

#include "soil/flowtimezones.h"

#include <string>
#include <vector>

class teilmodellklasse;

namespace torrix {

// An entry on the module's stream: before + the run log's name + after; before begins with its
// level word ("WARNING: ").
struct RunLogWarning {
  std::string before;
  std::string after;
};

// What a module writes while it sets up its zones.
struct FlowTimeZoneTexts {
  std::string counting;          // diagnostics entry, one "." per band row follows
  std::string shares;            // run-log heading above the zone shares
  RunLogWarning sharesLogFailed; // when the run log cannot be opened for the shares
  std::string noGrid;            // run-log line without zone numbers
  RunLogWarning noGridLogFailed; // when the run log cannot be opened for that line
};

// Sets up maxzeit, QD and QI for tracers 0..tracerCount of module's subbasins 1..S (S the zone
// count of module.zoneTable; index 0 of maxzeit and of every tracer's subbasins stays empty).
// Collective: every process calls it, with the same arguments but its own cells, in the same
// order, and every process throws the same code.
//
// zoneNumbers (rows of the module's band; null: no grid) holds the flow-time zone of every
// cell; zoneNumbersFile names it in messages.
//   maxzeit[s]  the largest zone among the own cells of subbasin s, the maximum over the
//               processes (without a grid 1)
//   QD[t][s], QI[t][s]  records 0..maxzeit[s], zonenwert k and rel the zone's share of the
//               subbasin's weight (without a grid rel 1 in record 1, nothing else)
//   QD[0][s], QI[0][s]  the weights (n, RelCellSum) of all zones summed over the processes and
//               pre-filled: record k holds the weight of zones k..K, so that the outlet zone
//               divides by the whole subbasin from the first step on; n of the QD records 0.
//               The pre-fill is held by process 0 alone (the others hold 0): process 0 holds the
//               records, to which every process adds its cells in turn (RunningRecords).
void SetUpFlowTimeZones(const teilmodellklasse& module, const double* const* zoneNumbers,
                        const std::string& zoneNumbersFile, int tracerCount,
                        const FlowTimeZoneTexts& texts, std::vector<double>& maxzeit,
                        FlowTimeTable& QD, FlowTimeTable& QI);

// Every record of every tracer's and subbasin's records of QD and QI, for the sums that the
// processes continue in the order of the cells (px::SumInCellOrder): with them process 0 holds
// every record of the whole basin, the other processes none.
std::vector<zonerecord*> RunningRecords(FlowTimeTable& QD, FlowTimeTable& QI);

} // namespace torrix
