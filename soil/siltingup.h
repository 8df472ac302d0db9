// siltingupclass: sealing of the soil surface (silting-up), with its surface storage and the
// direct runoff it produces, by formulas of the section evaluated per cell.
//
// Not available in this version (core/notavailable.h): the class reads
//   [SiltingUpModel]   flow control parameter for, time interval for (module base)
// and does nothing while its flow control is 0; InitTracerGrids makes no tracer grids. Any
// other flow control ends the construction with code 1107.
//
// What the module will provide: the grids "SurfStorSiltingUp" and "DirectRunoffSiltingUp"
// [mm], added to and taken from the water input ("snowcover_outflow", "throughfall" layer 0 or
// "precipitation") before the soil model runs.
#pragma once

#include "core/teilmod.h"

#include <string>

struct statisticsregistry;
struct tracerdefinition;
namespace torrix {
struct ModuleContext;
}

class siltingupclass : public teilmodellklasse {
public:
  // section: "SiltingUpModel". *status 0, the code of a failure of the constructor body, or
  // 103 for any other exception; a failure of the module base is thrown.
  siltingupclass(int* status, const torrix::ModuleContext& context);

  void DeleteModule() override;
  // The module's tracer grids; *status 0. None while off.
  void InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                       statisticsregistry* registry, int capacity) override;
  void ClearTracers() override;
  // Silting-up of the step; nothing while off.
  void RunTimeStep(long hour, long day, long month, long year) override;

  void FlushBuffers() override;
  // Chooses the water input once, by the interception-before-snow flag.
  virtual void SelectInputGrid(int interceptionBeforeSnow);
};
