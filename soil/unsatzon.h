// unsatzonmodellklasse: the soil model. Layered soil water by the Richards equation with
// infiltration, ponding, macropores, drainage, interflow, soil heat and frozen soil, and the
// runoff concentration of every subbasin through flow-time zones.
//
// Not available in this version (core/notavailable.h): the class reads
//   [unsatzon_model]   flow control parameter for, time interval for (module base)
// and does nothing while its flow control is 0: every getter gives null, InitTracerGrids makes
// no tracer grids, FinishModel only releases the module base. SetSurfaceRoutingActive, SetDumpMode
// and the groundwater switch are stored also while the module is off. Any other flow control
// ends the construction with code 1108.
//
// What the module will provide: its ranking of the zones of "zonegrid_soilmodel" (the zone
// table of irrigation, groundwater and the discharge routing), the per-subbasin tables Qg, QD,
// QI, QBb and the recession constants kelsqd and kelsqi (core/subbasintables.h), the river-link
// records, the grids "groundwater_recharge", "baseflow", "directflow", "interflow" and
// "MeanThetaInRootZone", the state file (its name and its block "[unsatzon_model]") and the
// dump files.
#pragma once

#include "core/subbasintables.h"
#include "core/teilmod.h"

#include <string>

struct statisticsregistry;
struct tracerdefinition;
namespace torrix {
struct ModuleContext;
}

class unsatzonmodellklasse : public teilmodellklasse {
public:
  // section: "unsatzon_model"; the settings carry the sub-step count. *status 0, the code of a
  // failure of the constructor body, or 103 for any other exception; a failure of the module
  // base is thrown.
  unsatzonmodellklasse(int* status, const torrix::ModuleContext& context);

  // The module's tracer grids, flow tables and river-link records; *status 0. None while off.
  void InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                       statisticsregistry* registry, int capacity) override;
  // One sub-step of the soil water balance; nothing while off.
  void RunTimeStep(long hour, long day, long month, long year) override;

  // Recomputes the available-water grid of the own cells.
  virtual void UpdateAvailableWaterGrid();
  // Chooses the water input once: the first present of "snowcover_outflow", "throughfall"
  // layer 0 and "precipitation", in the order the flag gives.
  virtual void SelectInputGrid(int interceptionBeforeSnow);
  // The dump options of the command line ("-dumpmode", "-closeAfterDump", "-repairAfterDump").
  virtual void SetDumpMode(bool dump, bool closeAfterDump, bool repairAfterDump);
  virtual subbasinflowtable GetQBb(); // base flow per tracer and subbasin; null while off
  virtual double* GetKelsqd(); // recession constant of direct runoff per subbasin [min]; null off
  virtual double* GetKelsqi(); // recession constant of interflow per subbasin [min]; null off
  // 1: the surface routing takes over the runoff concentration.
  virtual void SetSurfaceRoutingActive(int active);
  virtual subbasinflowtable GetQg(); // total runoff per tracer and subbasin; null while off
  virtual riverlinkrecord* GetRiverLinkRecords(); // one per subbasin index; null while off
  virtual const char* GetStorageFileName();       // of the state file; null while off
  // Stores the date, resets the statistics and writes the progress line; nothing while off.
  virtual void PrepareTimeStep(long hour, long day, long month, long year);
  // Runoff concentration per subbasin and statistics rows; nothing while off.
  virtual void FinishTimeStep(long hour, long day, long month, long year);
  void FlushBuffers() override;
  // End of the run: writes the block "[unsatzon_model]" of the state file when initialised
  // (appended when the routing wrote before it) and releases the module.
  virtual void FinishModel(bool routingActive);
  // One heat-transfer step of the temperature pre-run; nothing while off.
  virtual void PreSpinUp(long hour, long day, long month, long year);
  // Sets the soil temperatures from the pre-run; nothing while off.
  virtual void InitSoilTemperatures();
  // Takes over the groundwater table of the external model; nothing while off.
  virtual void ApplyExternalGWTable(int externalTimeStep);

  int groundwaterSwitch = 0;    // 1: the groundwater module runs (set by the application)
  int surfaceRoutingActive = 0; // 1: the surface routing takes over the runoff concentration
  bool dumpMode = false;        // "-dumpmode"
  bool closeAfterDump = false;  // "-closeAfterDump"
  bool repairAfterDump = false; // "-repairAfterDump"
};
