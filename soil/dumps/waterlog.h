// The soil water of the soil model in the run logs, a part that unsatzonmodellklasse holds: at
// the start and at the end of the run, the water of the control point's soil column [mm] in the
// log of the process that owns its cell, and on process 0 the mean soil water content of all
// cells, of their glacier-free and of their glacierized shares [m3/m2] in "modell_0.log"; at the
// end an INFO line with the layers found below their residual content over the run.
//
// What it takes from the soil model is a SoilWaterLogHost: the model's band grids (its base and
// the kit that holds "theta"), the soil types, the glacier share and the control point.
#pragma once

#include "soil/bandgrids.h"

#include <optional>

namespace torrix {

// What the water log takes from the soil model that holds it.
struct SoilWaterLogHost {
  SoilBandGrids grids;          // the model's: its base and kit
  double** soilTypes = nullptr; // "soil_types": the record of the soil table
  double** glacier = nullptr;   // the glacier share [-]; null without glaciers
  int controlRow = 0, controlCol = 0;
};

class SoilWaterLog {
public:
  // The lines of the start of the run (collective).
  void WriteStart(const SoilWaterLogHost& host) const;
  // The lines of the end of the run, with the layers this process found below their residual
  // content (collective).
  void WriteEnd(const SoilWaterLogHost& host, long layersBelowResidual) const;

private:
  // The water of the control point's soil column [mm], when the point is set and this process
  // owns its cell; nothing otherwise.
  std::optional<double> ControlPointWater(const SoilWaterLogHost& host) const;
};

} // namespace torrix
