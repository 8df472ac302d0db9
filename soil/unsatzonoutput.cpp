// unsatzonmodellklasse: the output at a flush and at the end of the run: the buffered table
// rows, the state block and the run logs' soil water of the end of the run (through the parts
// of soil/dumps/), and the release.
#include "core/diagstream.h"
#include "core/zonalstatistic.h"
#include "soil/unsatzon.h"

void unsatzonmodellklasse::FlushBuffers() {
  if (flowControl == 0) return;
  for (OwnedStatistics& s : statistics_)
    s.Flush();
  for (SoilTracer& tracer : soilTracers)
    tracer.statistics.Flush();
  FlushPointTables();
}

void unsatzonmodellklasse::FinishModel(bool routingActive) {
  // A state file that cannot be written ends the run, but only after the end log, whose sums
  // every process takes part in.
  int failure = 0;
  // A soil model switched on with -1 runs as with 1, so it leaves its block as well: the next
  // run, started from the state, needs it.
  if (flowControl != 0 && initialised) {
    try {
      WriteStorageFile(routingActive);
    } catch (int code) {
      failure = code;
    }
  }
  if (flowControl != 0 && initialised) waterLog_.WriteEnd(WaterLogHost(), layersBelowResidual_);
  // Free writes what the tables still buffer.
  ReleaseAll(true);
  teilmodellklasse::DeleteModule();
  if (failure != 0) throw failure;
}
