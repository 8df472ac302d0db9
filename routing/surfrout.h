// surfaceroutingclass: surface flow along the flow paths with travel times, and the linear
// storages of direct runoff and interflow of every subbasin when it takes the runoff
// concentration over from the soil model.
//
// Not available in this version (core/notavailable.h): the class reads
//   [SurfaceRoutingModel]   flow control parameter for, time interval for (module base)
// and does nothing while its flow control is 0: GetQg gives null, the setters store nothing,
// InitTracerGrids makes no tracer grids, FinishModel only releases the module base. Any other
// flow control ends the construction with code 1109.
//
// What the module will provide: the runoff table Qg of every subbasin for the discharge routing
// (core/subbasintables.h) and the block "[SurfaceRoutingModel]" of the state file.
#pragma once

#include "core/subbasintables.h"
#include "core/teilmod.h"

#include <string>

struct statisticsregistry;
struct tracerdefinition;
namespace torrix {
struct ModuleContext;
}

class surfaceroutingclass : public teilmodellklasse {
public:
  // section: "SurfaceRoutingModel"; the settings carry the sub-step count. *status 0, the code
  // of a failure of the constructor body, or 103 for any other exception; a failure of the
  // module base is thrown.
  surfaceroutingclass(int* status, const torrix::ModuleContext& context);

  // The module's tracer grids; *status 0. None while off.
  void InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                       statisticsregistry* registry, int capacity) override;
  // One sub-step of the surface flow; nothing while off.
  void RunTimeStep(long hour, long day, long month, long year) override;

  virtual void SetQBb(subbasinflowtable qbb); // the soil model's base flow table
  virtual void SetKelsqd(double* kelsqd);     // recession constant of direct runoff [min]
  virtual void SetKelsqi(double* kelsqi);     // recession constant of interflow [min]
  // Runoff per tracer and subbasin for the discharge routing; null while off.
  virtual subbasinflowtable GetQg();
  // Module base time step and statistics reset; nothing while off.
  virtual void PrepareTimeStep(long hour, long day, long month, long year);
  // Linear-storage outflow per subbasin and statistics; nothing while off.
  virtual void FinishTimeStep(long hour, long day, long month, long year);
  void FlushBuffers() override;
  // End of the run: writes the block "[SurfaceRoutingModel]" of the state file when
  // initialised (appended when the routing or the soil model wrote before it) and releases the
  // module.
  virtual void FinishModel(bool appendToStateFile);
};
