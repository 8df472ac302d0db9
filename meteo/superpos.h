// RegionalSuperposition: grids that blend several input grids region by region (each output
// cell the sum of its inputs weighted by the cell's region), placed after the interpolation of
// the meteorological inputs. With it switched on the precipitation correction works on the
// interpolated grid instead of the stations.
//
// Not available in this version (core/notavailable.h): the class reads
//   [RegionalSuperposition]   flow control parameter for, time interval for (module base)
// and does nothing while its flow control is 0. Any other flow control ends the construction
// with code 1101. The application does not examine this module's status, so the constructor
// throws its failures as well.
//
// What the module will provide: one output grid per entity of its section, registered under the
// entity's name, and a statistics table per entity.
#pragma once

#include "core/teilmod.h"

#include <string>

namespace torrix {
struct ModuleContext;
}

class RegionalSuperposition : public teilmodellklasse {
public:
  // section: "RegionalSuperposition". *status 0, or the code of the failure, which is also
  // thrown; a failure of the module base is thrown only.
  RegionalSuperposition(int* status, const torrix::ModuleContext& context);

  void DeleteModule() override;
  // Superposes every entity for the date; nothing while off.
  void RunTimeStep(long hour, long day, long month, long year) override;
  // Every entity collects its statistics of the step; nothing while off.
  virtual void CollectStatistics();
  // Every entity writes its buffered statistics rows; nothing while off.
  void FlushBuffers() override;
};
