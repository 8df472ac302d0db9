// irrigationclass: irrigation of the cells by the rules of the irrigation table (schedules,
// or demand by soil water or by the ratio of real to potential evapotranspiration), from
// groundwater or from the rivers and reservoirs of the discharge routing.
//
// Not available in this version (core/notavailable.h): the class reads
//   [irrigation]   flow control parameter for, time interval for (module base)
// and does nothing while its flow control is 0: GetIrrigationWithdrawal gives null, the
// setters store nothing and check nothing, InitTracerGrids makes no tracer grids. Any other
// flow control ends the construction with code 1110.
//
// What the module will provide: the irrigation added to the grid "precipitation", the grid
// "irrigation_amounts" [mm per step], the withdrawal table per subbasin for the discharge
// routing (core/subbasintables.h) and two statistics tables (groundwater, surface water).
// Switched on, it needs the discharge routing (code 60 without it).
#pragma once

#include "core/subbasintables.h"
#include "core/teilmod.h"

#include <string>

struct statisticsregistry;
struct tracerdefinition;
namespace torrix {
struct ModuleContext;
}

class irrigationclass : public teilmodellklasse {
public:
  // section: "irrigation"; the settings carry the soil model's zone table. *status 0, the code
  // of a failure of the constructor body, or 103 for any other exception; a failure of the
  // module base is thrown.
  irrigationclass(int* status, const torrix::ModuleContext& context);

  void DeleteModule() override;
  // The module's tracer grids; *status 0. None while off.
  void InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                       statisticsregistry* registry, int capacity) override;
  void ClearTracers() override;
  // Irrigation of the step; nothing while off.
  void RunTimeStep(long hour, long day, long month, long year) override;

  virtual void SetQg(subbasinflowtable qg); // the soil model's runoff table
  // The surface-water withdrawal per subbasin index; null while off.
  virtual irrigationwithdrawal* GetIrrigationWithdrawal();
  virtual void SetRiverLinkRecords(riverlinkrecord* records); // the soil model's, per subbasin
  // The routing's water deliverable for irrigation from rivers and from reservoirs,
  // [tracer][subbasin] ([mm per step] for t = 0).
  virtual void SetMaxIrrigationArrays(double** maxirrig, double** maxirrigFromReservoirs);
  // The routing's targets: [0] tributary subbasins, [1] receiving subbasin of each subbasin,
  // [2] routing element of each subbasin.
  virtual void SetRoutingTargets(int** routingTargets);
  // The routing's area table abfrel: [0] area shares ([0][0] total area [km2]), [1] factors.
  virtual void SetAbfrel(double** abfrel);
  // Looks up the soil model's tracer storage grids; nothing while off.
  virtual void LinkUnsatzonTracerStorage();
  void FlushBuffers() override;
};
