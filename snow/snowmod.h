// schneemodellklasse: the snow cover (rain/snow separation, melt methods, redistribution,
// permafrost thaw depth) and static and dynamic glaciers with firn.
//
// Not available in this version (core/notavailable.h): the class reads
//   [snow_model]   flow control parameter for, time interval for (module base)
// and does nothing while its flow control is 0: GetMethod gives 0, GetSolidSnowStorage null,
// the setters store nothing, InitTracerGrids makes no tracer grids. Any other flow control ends
// the construction with code 1105.
//
// What the module will provide: the grids "snowstorage_solid" and "snowcover_outflow" [mm], the
// glacier runoff entered into the soil model's Qg, and the block "[snow_model]" of the state
// file (the last block of the file).
#pragma once

#include "core/subbasintables.h"
#include "core/teilmod.h"

#include <string>

struct statisticsregistry;
struct tracerdefinition;
namespace torrix {
struct ModuleContext;
}

class schneemodellklasse : public teilmodellklasse {
public:
  // section: "snow_model". *status 0, the code of a failure of the constructor body, or 103 for
  // any other exception; a failure of the module base is thrown.
  schneemodellklasse(int* status, const torrix::ModuleContext& context);

  // Appends the block "[snow_model]" to the state file when initialised; releases the grids.
  void DeleteModule() override;
  // The module's tracer grids; *status 0. None while off.
  void InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                       statisticsregistry* registry, int capacity) override;
  void ClearTracers() override;
  // Snow and glaciers of the step; nothing while off.
  void RunTimeStep(long hour, long day, long month, long year) override;

  virtual void SetRadiationCorrectionGrid(double** grid); // factor grid of radiation correction
  virtual double** GetSolidSnowStorage();                 // "snowstorage_solid"; null while off
  virtual int GetMethod();                                // the snow method; 0 while off
  // Chooses the water input once: "throughfall" layer 0 of the interception when
  // interceptionBeforeSnow is set, the precipitation grid otherwise.
  virtual void SelectInputGrid(int interceptionBeforeSnow);
  // Prepares the lake cells of the section (the application passes "[lake_model]").
  virtual void InitLakes(const std::string& lakeSection);
  // The soil model's runoff table, into which the glacier runoff goes; marks the module
  // initialised when it is on.
  virtual void SetQg(subbasinflowtable qg);
  // Reads the block "[snow_model]" of the state file when storageReadControl asks for it.
  virtual void ReadStorageFile(const char* stateFileName, int storageReadControl);
  void FlushBuffers() override;
};
