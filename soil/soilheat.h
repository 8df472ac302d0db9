// The soil heat of the soil model, a part that unsatzonmodellklasse holds: its sections, the
// frozen ground that the Richards iteration of a cell sees, and the soil-temperature operations
// around the time loop.
//
// Sections (read by the module's constructor, the control file reopened for each):
//   [heat_transfer]  optional; absent or a first value of 0 or less: off, the defaults of
//     torrix::SoilHeatSettings stand. Then " method of heat transfer modelling ", two values
//     not used, the 19 parameters " dTModLowBoundBase " to " dTModNFactorThawing ", "Name of the
//     temperature-file in " (gets the output directory in front), "name of the temperstatfiles
//     in " (file and code), "name of the temper-stacks in ", "Writecode temper in ", "name of
//     the thawdepth-grid (heat-tr.mod.) in ", "Writecode thawdepth (heat-tr.mod.) in ".
//   [permafrost]  read only with heat transfer off and the grids "PermafrostThawDepth",
//     "SnowFreeDaysGrid" and "ThawCoeffPermaFrost" present: three values and a file line not
//     used, then "reduced k_sat (in m/s)".
//
// Grids looked up once per step: "PermafrostThawDepth" [m below the surface], optional. Where it
// holds a value above nodata, every layer whose bottom lies deeper conducts reducedKSat [m/s]
// (1e-9 without [permafrost]) in the Richards iteration, whether or not [permafrost] was read.
//
// Heat transfer itself is not in this version: the module refuses a first value of
// [heat_transfer] above 0 at set-up (code 1100). It belongs here: the temperature stack
// "Soil_Temperature_Stack" and the grid "ThawDepthTMod" with the start temperatures, the
// liquid-water share per layer that the iteration takes (ColumnInput), the heat sub-steps of the
// cell step, the temperature pre-run and the temperature table of the control point. The
// state file's block of the module holds nothing of the soil heat.
#pragma once

#include "soil/soilheatprerun.h"
#include "soil/unsatzonsettings.h"

#include <memory>

class modelobject;
class unsatzonmodellklasse;

namespace torrix {

struct ColumnInput;

class SoilHeat {
public:
  SoilHeatSettings settings; // [heat_transfer] and [permafrost] as read

  // [heat_transfer] from the module's open control file (code 17 for a line that cannot be
  // read).
  void ReadHeatTransferSection(modelobject& module);
  // Whether [permafrost] is read: heat transfer off and its three grids present.
  bool ReadsPermafrostSection(modelobject& module) const;
  // [permafrost] from the module's open control file; the section must exist.
  void ReadPermafrostSection(modelobject& module);

  // Once per step, before the cell loop.
  void ResolveStepGrids(modelobject& module);
  // The frozen ground of a cell for its column step.
  void FillCellInput(int row, int col, double nodata, ColumnInput& in) const;

  // One step of the temperature pre-run at the step's hour (code 1040 without heat transfer),
  // and the start temperatures it leaves (soil/soilheatprerun.h).
  void PreSpinUp(unsatzonmodellklasse& module, long hour);
  void InitSoilTemperatures(unsatzonmodellklasse& module);

  // The set-up owes the start profile of "Soil_Temperature_Stack" (not read from a file); the
  // temperature pre-run pays it.
  bool initialTemperaturesPending = false;

private:
  double** thawDepth_ = nullptr; // "PermafrostThawDepth" [m]; null when absent
  // The sums of the temperature pre-run, from its first step to its end.
  std::unique_ptr<TemperaturePreRun> preRun_;
};

} // namespace torrix
