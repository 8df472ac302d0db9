// The surface routing's block "[SurfaceRoutingModel]" of the state file (core/statefile.h): the
// runoff on its way through the surface routing's flow-time zones and its linear storages of
// direct runoff and interflow of every subbasin.
//
//   [SurfaceRoutingModel]
//   Z (number of subasins)
//   T (number of tracers) to P (number of processes that wrote the state files): the flow-time
//     lines of soil/statefilezones.h, as in the soil model's block
//   <empty line>
//
// Reading compares the subbasin count ("number of subbasins", code 71), then the flow-time lines
// as soil/statefilezones.h says. The block holds no control values.
//
// A file that cannot be opened, or holds no block, is no failure: the surface routing then
// starts from the flow-time records of its set-up, after a WARNING.
#pragma once

#include "soil/statefilezones.h"

#include <string>

class diagstream;

namespace torrix {

class StateFileText;
class StateFileReader;

// Appends the block, header to empty line.
void WriteSurfaceStateBlock(const FlowTimeState& block, StateFileText& out);

// Writes the block to path (with its directory), after the file's present contents when append
// is true (core/statefile.h, WriteStateFileBlock; code 64 when it cannot be written).
void WriteSurfaceStateFile(diagstream& log, const std::string& path, const FlowTimeState& block,
                           bool append);

// Reads the block from the line after its header into model's records and storages, checking
// the counts against model's shape. What was read before a failure stays in model; the
// failure's code ends the run.
void ReadSurfaceStateBlock(StateFileReader& in, FlowTimeState& model);

// Finds the block in the state file path (with its directory) and reads it into model; true
// when it was read. A file that cannot be opened or holds no block leaves model as it is and
// returns false after the WARNING "error opening storage content file <path>. This means ..." or
// "error locking for the section [SurfaceRoutingModel] in <path>. This means ...". A block that
// does not match throws as ReadSurfaceStateBlock.
bool ReadSurfaceStateFile(diagstream& log, const std::string& path, FlowTimeState& model);

} // namespace torrix
