// verdunstungsmodellklasse: potential and real evapotranspiration (Penman-Monteith, Hamon,
// Wendling or Haude), evaporation from snow and from lakes.
//
// Not available in this version (core/notavailable.h): the class reads
//   [evapotranspiration]   flow control parameter for, time interval for (module base)
// and does nothing while its flow control is 0. Any other flow control ends the construction
// with code 1104. Its setters store nothing while the module is off; SetSubStepCount stores the
// count as the module base does.
//
// What the module will provide: the potential and real evapotranspiration grids of every
// land-use layer; it reads the radiation correction grid, the snow model's solid storage and
// method, and the lake cells of "[lake_model]".
#pragma once

#include "core/teilmod.h"

#include <string>

namespace torrix {
struct ModuleContext;
}

class verdunstungsmodellklasse : public teilmodellklasse {
public:
  // section: "evapotranspiration". *status 0, the code of a failure of the constructor body, or
  // 103 for any other exception; a failure of the module base is thrown.
  verdunstungsmodellklasse(int* status, const torrix::ModuleContext& context);

  void DeleteModule() override;
  void SetSubStepCount(int n) override;

  // Links made while the application builds the model; the grids may be null.
  virtual void SetRadiationCorrectionGrid(double** grid); // factor grid of radiation correction
  virtual void SetSolidSnowStorage(double** grid);        // the snow model's "snowstorage_solid"
  virtual void SetSnowMethod(int method);                 // 0 when snow is off
  // Prepares the lake cells of the section (the application passes "[lake_model]").
  virtual void InitLakes(const std::string& lakeSection);

  // Every operation of the time step does nothing while off.
  virtual void RunPotentialET(long hour, long day, long month, long year);
  virtual void RunSnowEvaporation(long hour, long day, long month, long year);
  virtual void PrepareTimeStep(long hour, long day, long month, long year);
  virtual void RunSubStep(long hour, long day, long month, long year);
  virtual void FinishTimeStep(long hour, long day, long month, long year);
  void FlushBuffers() override;
};
