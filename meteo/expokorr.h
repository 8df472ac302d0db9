// expokorrklasse: correction of radiation and temperature by slope, aspect and terrain
// shading, from the sun geometry of the module base.
//
// Not available in this version (core/notavailable.h): the class reads
//   [radiation_correction]   flow control parameter for, time interval for (module base)
// and does nothing while its flow control is 0. Any other flow control ends the construction
// with code 1103.
//
// What the module will provide: the factor grid "radiation_correction" (dimensionless), which
// evapotranspiration and snow receive through GetRadiationCorrectionGrid when the flow control
// is exactly 1.
#pragma once

#include "core/teilmod.h"

#include <string>

namespace torrix {
struct ModuleContext;
}

class expokorrklasse : public teilmodellklasse {
public:
  // section: "radiation_correction". *status 0, the code of a failure of the constructor body,
  // or 103 for any other exception; a failure of the module base is thrown.
  expokorrklasse(int* status, const torrix::ModuleContext& context);

  void DeleteModule() override;
  // Radiation and temperature correction of the step; nothing while off.
  void RunTimeStep(long hour, long day, long month, long year) override;
  // The correction factor grid; null while off.
  virtual double** GetRadiationCorrectionGrid();
};
