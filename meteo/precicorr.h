// precicorrclass: correction of measured precipitation for the catch loss of the gauges, by
// wind speed and by rain or snow (factors: meteo/catchcorrection.h). Without
// the regional superposition the application calls CorrectStations before the interpolation:
// the current station values of the precipitation input (not of a grid list, method 9, which
// has none) are corrected with the temperature
// and wind interpolated to each gauge, and for the regression methods (2, 3, 10, 11) its
// elevation regression is refitted to corrected amounts. With the superposition it calls
// CorrectGrid after it: the interpolated grid "precipitation" is corrected cell by cell.
//
// A model object, not a time-stepped module. Section [precipitation_correction]: the six lines
// of meteo/precicorrsection.h (do_it, threshold temperature, constants and slopes), all read
// also when the correction is off.
//
// Inputs by name among the meteorological inputs: "precipitation", "temperature",
// "wind_speed". When one of the three is only a grid (not an input), the stations are not
// corrected and only CorrectGrid acts.
// Grids (torrix::kCatchCorrectionGrids), looked up when the correction is on:
//   "precipitation" (mm, input) corrected in place
//   "temperature" (degC, optional) rain or snow at the gauge
//   "wind_speed" (m/s, optional) the wind that carries the catch away
// A missing temperature (no input, or a value below the input's nodata bound, or the grid's
// nodata) counts as rain, a missing wind as calm; an invalid precipitation value stays as it is.
// The values at the gauges are computed from the station data that every process holds: they
// do not depend on the number of processes.
//
// Errors: 28 control file not opened, 17 section or line, 11 not closed, 33 no grid
// "precipitation", through the status (103 for any other exception). The refit needs an upper
// height above 0; without one it is left out, with one WARNING in the run.
#pragma once

#include "core/gridcontract.h"
#include "core/gridnames.h"
#include "core/handovers.h"
#include "core/modelobject.h"
#include "meteo/catchcorrection.h"

#include <string>
#include <vector>

class meteointerpol;
namespace torrix {
struct ModuleContext;

enum class CatchCorrectionGrid { precipitation, temperature, wind, count };
inline constexpr std::array<GridSpec, 3> kCatchCorrectionGrids{{
    Grid(CatchCorrectionGrid::precipitation, grids::kPrecipitation, "mm", GridRole::input),
    Grid(CatchCorrectionGrid::temperature, grids::kTemperature, "degC", GridRole::optional),
    Grid(CatchCorrectionGrid::wind, grids::kWindSpeed, "m/s", GridRole::optional),
}};
static_assert(InIdOrder(kCatchCorrectionGrids));
} // namespace torrix

class precicorrclass : public modelobject {
public:
  // section: "precipitation_correction". inputs and meteoNames: the meteorological inputs and
  // their names by position
  // 1..meteoCount (element 0 unused). regionCount: regions of the regression region grid.
  // *status 0, the code of a failure, or 103 for any other exception.
  precicorrclass(int* status, const torrix::ModuleContext& context, meteointerpol** inputs,
                 const std::vector<std::string>& meteoNames, int meteoCount, int regionCount);

  void DeleteModule() override;
  // Corrects the current station precipitation (and its regression) before the interpolation;
  // nothing while off. Serial; every process computes the same.
  virtual void CorrectStations();
  // Corrects the interpolated "precipitation" grid of the own cells; nothing while off.
  virtual void CorrectGrid();
  // The highest elevation of the elevation model [m].
  virtual void SetMaxElevation(double elevation);
  // What it takes from the other modules at set-up, at its places in the model's order
  // (core/handovers.h).
  std::vector<torrix::HandOver> HandOversTaken();

  torrix::CatchCorrectionSettings correction; // the section
  int& do_it = correction.doIt;               // 0: correction off
  double maxElevation = 0.0;                  // of the model area [m]

  // The meteorological inputs (not owned) and the positions of the three used, -1 if absent.
  std::vector<meteointerpol*> inputs; // [1..count]
  int precipitationPosition = -1, temperaturePosition = -1, windPosition = -1;
  bool notAllMeteorological = false; // one of the three only as a grid: no station correction
  bool temperatureMissing = false, windMissing = false;
  int precipitationMethod = 0;
  int stationCount = 0;
  std::vector<double> stationTemperatures, stationWinds; // [1..stationCount]
  torrix::ElevationRegression regression;                // working copy of regression set 1
  double** precipitationGrid = nullptr;                  // not owned
  double** temperatureGrid = nullptr;
  double** windGrid = nullptr;
  bool warnedNoUpperBound = false;

private:
  meteointerpol* Input(int position) const;
  // The input's value at the point (scaled, limited; missing below its nodata bound).
  double ValueAt(meteointerpol* input, std::vector<double>& scratch, double x, double y, double z,
                 bool& valid) const;
  void CorrectRegression(std::vector<double>& scratch);
};
