// interzeptionsmodellklasse: the interception storage of every land-use layer and the water
// that passes it.
//
// Not available in this version (core/notavailable.h): the class reads
//   [interception_model]   flow control parameter for, time interval for (module base)
// and does nothing while its flow control is 0: GetMethod gives 0 (interception after snow),
// InitTracerGrids makes no tracer grids. Any other flow control ends the construction with
// code 1106.
//
// What the module will provide: the grids "throughfall" of every land-use layer (layer 0 the
// cell total) [mm per step], which snow, silting-up and the soil model read; a method above 10
// computes interception before snow.
#pragma once

#include "core/teilmod.h"

#include <string>

struct statisticsregistry;
struct tracerdefinition;
namespace torrix {
struct ModuleContext;
}

class interzeptionsmodellklasse : public teilmodellklasse {
public:
  // section: "interception_model". *status 0, the code of a failure of the constructor body,
  // or 103 for any other exception; a failure of the module base is thrown.
  interzeptionsmodellklasse(int* status, const torrix::ModuleContext& context);

  void DeleteModule() override;
  // The module's tracer grids; *status 0. None while off.
  void InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                       statisticsregistry* registry, int capacity) override;
  void ClearTracers() override;
  // Interception of the step; nothing while off.
  void RunTimeStep(long hour, long day, long month, long year) override;

  void FlushBuffers() override;
  // The interception method, 0 while off; above 10 interception runs before snow.
  virtual int GetMethod();
};
