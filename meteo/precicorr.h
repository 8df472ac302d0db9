// precicorrclass: correction of measured precipitation for the catch loss of the gauges, by
// wind speed and by rain or snow (a factor linear in the wind speed, one constant and slope for
// rain and one for snow). Without the regional superposition it corrects the station values
// before the interpolation, with it the interpolated grid "precipitation".
//
// A model object, not a time-stepped module: its switch is the first line of its section,
//   [precipitation_correction]
//   do_it fuer                  int, 0 switches the correction off
// followed (when the module is built) by the threshold temperature [deg C] and the constants
// and slopes for rain and snow.
//
// Not available in this version (core/notavailable.h): the class reads the switch and does
// nothing while it is 0; any other value ends the construction with code 1102. Errors of the
// reading: 28 control file not opened, 17 section or switch missing, 11 file not closed.
#pragma once

#include "core/modelobject.h"

#include <string>
#include <vector>

class meteointerpol;
namespace torrix {
struct ModuleContext;
}

class precicorrclass : public modelobject {
public:
  // section: "precipitation_correction". inputs and meteoNames: the meteorological inputs and
  // their names by position 1..meteoCount (element 0 unused). regionCount: regions of the
  // regression region grid. *status 0, the code of a failure, or 103 for any other exception.
  precicorrclass(int* status, const torrix::ModuleContext& context, meteointerpol** inputs,
                 const std::vector<std::string>& meteoNames, int meteoCount, int regionCount);

  void DeleteModule() override;
  // Corrects the current station precipitation before the interpolation; nothing while off.
  virtual void CorrectStations();
  // Corrects the interpolated "precipitation" grid of the own cells; nothing while off.
  virtual void CorrectGrid();
  // The highest elevation of the elevation model [m].
  virtual void SetMaxElevation(double elevation);

  int do_it = 0;             // 0: correction off
  double maxElevation = 0.0; // of the model area [m]
};
