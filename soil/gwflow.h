// gwflowclass: multi-layer groundwater flow, with its exchange with the soil model and the
// rivers.
//
// Not available in this version (core/notavailable.h): the class reads
//   [groundwater_flow]   flow control parameter for, time interval for (module base)
// and does nothing while its flow control is 0; InitTracerGrids makes no tracer grids, the
// setters store nothing. Any other flow control ends the construction with code 1111.
//
// What the module will provide: the groundwater heads of every aquifer layer, the base flow
// written into the soil model's "baseflow" grid every sub-step, and per-layer tracer
// concentrations. With it on, the application sets the soil model's groundwater switch.
#pragma once

#include "core/subbasintables.h"
#include "core/teilmod.h"

#include <string>

struct statisticsregistry;
struct tracerdefinition;
namespace torrix {
struct ModuleContext;
}

class gwflowclass : public teilmodellklasse {
public:
  // section: "groundwater_flow"; the settings carry the sub-step count and the soil model's
  // zone table. *status 0, the code of a failure of the constructor body, or 103 for any other
  // exception; a failure of the module base is thrown.
  gwflowclass(int* status, const torrix::ModuleContext& context);

  void DeleteModule() override;
  // Per tracer and layer concentration grids; *status 0. None while off.
  void InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                       statisticsregistry* registry, int capacity) override;
  void ClearTracers() override;
  // One sub-step of the groundwater flow; nothing while off.
  void RunTimeStep(long hour, long day, long month, long year) override;

  virtual void SetRiverLinkRecords(riverlinkrecord* records); // the soil model's, per subbasin
  virtual void SetQg(subbasinflowtable qg);                   // the soil model's runoff table
  // Step preparation; nothing while off.
  virtual void PrepareTimeStep(long hour, long day, long month, long year);
  // Grid output and statistics of the step; nothing while off.
  virtual void FinishTimeStep(long hour, long day, long month, long year);
  void FlushBuffers() override;
};
