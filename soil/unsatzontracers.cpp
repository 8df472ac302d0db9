// unsatzonmodellklasse: the set-up that InitTracerGrids does once the tracers are known (the
// flow-time zones, the tracers' part, the river exchange, the runoff tables and the state file)
// and the tracers' clear-up. The tracers themselves are a part (soil/tracers/tracerpart.h); the
// runoff tables, flow-time records and the state file carry every tracer t = 0..T.
#include "core/gridtable.h"
#include "soil/unsatzon.h"

#include <new>

void unsatzonmodellklasse::InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                                           statisticsregistry* /*registry*/, int /*capacity*/) {
  int result = 0;
  if (flowControl != 0) {
    try {
      tracerCount = n;
      tracerDefinitions = n > 0 ? definitions : nullptr;
      InitFlowTimeZones();
      soilTracers.SetUp(TracersHost(), definitions, registry_, registryCapacity_);
      if (groundwaterSwitch != 0) torrix::SoilRiverLinks::CheckBedGrids(RiverLinksHost());
      SetUpRiverExchange();
      // The river-link records exist whenever the module runs; the getter hands them out only
      // to a run with groundwater, which the application says only after this call.
      flowTables.Allocate(n, zoneTable.zoneCount, true);
      InitBaseflowRunoff();
      // The state file replaces the start values of the flow-time zones and storages.
      if (storageReadControl == 1) ReadStorageFile();
      // Read control 3 reads the grids and stacks and, through the routing, the routing's
      // block of the same file: the file's date and records tie them to one moment.
      if (storageReadControl == 3) CheckStateFileMoment();
    } catch (int code) {
      result = code;
    } catch (const std::bad_alloc&) {
      result = 81;
    } catch (...) {
      result = torrix::kOtherFailureCode;
    }
  }
  *status = result;
}

torrix::SoilTracersHost unsatzonmodellklasse::TracersHost() {
  return {BandGrids(), soilTypes_, settings.controlRow, settings.controlCol,
          groundwaterSwitch != 0};
}

void unsatzonmodellklasse::ClearTracers() {
  if (flowControl == 0) return;
  soilTracers.Clear(setUp_, maxLayerCount, log);
}
