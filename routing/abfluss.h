// abflussmodellklasse: the discharge routing. Routes the runoff of the subbasins through the
// river channels (waterlevel-discharge tables, translation and retention), reservoirs, lakes
// and abstractions to the discharge at every subbasin outlet, and compares it with observed
// discharges.
//
// Not available in this version (core/notavailable.h): the class reads
//   [routing_model]   flow control parameter for, time interval for (module base)
// and does nothing while its flow control is 0: every getter gives null, the setters store
// nothing, InitLakeModelMPI prepares no lakes. Any other flow control ends the construction
// with code 1112.
//
// What the module will provide: the routed discharges [m3/s] and their statistics tables with
// goodness of fit, the arrays irrigation needs (maxirrig, maxirrigFromReservoirs, the routing
// targets, abfrel), the fills of the soil model's river-link records, and the block
// "[routing_model]" of the state file (the first block of the file; default name
// "storage.ftz").
#pragma once

#include "core/subbasintables.h"
#include "core/teilmod.h"

#include <string>

namespace torrix {
struct ModuleContext;
}

class abflussmodellklasse : public teilmodellklasse {
public:
  // section: "routing_model"; the settings carry the soil model's zone table, and
  // storageReadControl is the soil model's (1: the state file is read). *status 0, the code of
  // a failure of the constructor body, or 103 for any other exception; a failure of the module
  // base is thrown.
  abflussmodellklasse(int* status, const torrix::ModuleContext& context, int storageReadControl);

  // Writes the block "[routing_model]" of the state file when initialised; releases everything.
  void DeleteModule() override;
  // Discharge routing of the step; nothing while off.
  void RunTimeStep(long hour, long day, long month, long year) override;

  // The input runoff per tracer and subbasin (of the surface routing or the soil model).
  virtual void SetQg(subbasinflowtable qg);
  // Prepares the lakes of "[lake_model]"; nothing without lakes.
  virtual void InitLakeModelMPI(int interceptionBeforeSnow);
  // Connects the routing descriptions, abstractions and inflows; nothing while off.
  virtual void InitRouting();
  virtual void SetIrrigationWithdrawal(irrigationwithdrawal* withdrawal); // per subbasin index
  virtual void SetRiverLinkRecords(riverlinkrecord* records);             // per subbasin index
  // Reads the block "[routing_model]" of the state file when storageReadControl asks for it.
  virtual void ReadStorageFile(const char* stateFileName, int storageReadControl);
  // Water deliverable for irrigation from rivers, [tracer][subbasin]; null while off.
  virtual double** GetMaxIrrig();
  // Water deliverable for irrigation from reservoirs, [tracer][subbasin]; null while off.
  virtual double** GetMaxIrrigFromReservoirs();
  // [0] tributary subbasins, [1] receiving subbasin, [2] routing element; null while off.
  virtual int** GetRoutingTarget();
  // [0] area shares ([0][0] total area [km2]), [1] area factors; null while off.
  virtual double** GetAbfrel();
  void FlushBuffers() override;
};
