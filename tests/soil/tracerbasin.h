// The example basin (examples/basin) for the soil model's tracers: its first three days
// without the modules whose tracers are not the soil model's (snow, interception, groundwater,
// routing and lakes) and without heat transfer, with tracers of [substance_transport] and the
// rain's concentration as grids of one value; and the steps of the soil model alone, with a
// rain and a potential evapotranspiration the test chooses.
#pragma once

#include "core/gridtable.h"
#include "soil/unsatzon.h"
#include "tests/support/appcontrol.h"
#include "tests/support/testsupport.h"

#include <cstdio>
#include <string>
#include <vector>

namespace torrix::test {

// One line of [substance_transport] (a tracer that does not decay).
struct TracerLine {
  std::string word = "Chloride"; // its name is the first three letters, lower case
  bool evaporating = false;
  double maxConc = 0.0;
  double soilini = 0.0;
  double gwini = 0.0;
  int statcode = 2001;
  int gridcode = 0;
  std::string path;
  std::string Text() const {
    char line[512];
    std::snprintf(line, sizeof line,
                  "%s non_radioactive %s min_conc = 0 max_conc = %.17g mg/l soilini = %.17g "
                  "gwini = %.17g statcode = %d gridcode = %d path = %s statext = tab gridext = "
                  "asc\n",
                  word.c_str(), evaporating ? "evaporating" : "non_evaporating", maxConc, soilini,
                  gwini, statcode, gridcode, path.empty() ? "./" : path.c_str());
    return line;
  }
};

// The control text of the tracers with the rain's concentrations inputs[t - 1], and N module
// sub-steps.
inline std::string TracerControl(const std::vector<TracerLine>& tracers,
                                 const std::vector<double>& inputs, int subSteps = 4,
                                 std::string control = ExampleThreeDays()) {
  control = WithRouting(WithoutLakes(WithoutGroundwater(WithoutSnow(control))), false);
  control = WithoutHeatTransfer(control);
  control = Replaced(control, "[interception_model]\n1 ", "[interception_model]\n0 ");
  control = Replaced(control, "[soil_surface_groundwater_substeps]\n4",
                     "[soil_surface_groundwater_substeps]\n" + std::to_string(subSteps));
  std::string lines =
      "[substance_transport]\n" + std::to_string(tracers.size()) + "       number of tracers\n";
  for (const TracerLine& t : tracers)
    lines += t.Text();
  control = Replaced(control, "[substance_transport]\n0       number of tracers\n", lines);
  std::string grids;
  for (std::size_t t = 1; t <= inputs.size(); ++t)
    grids += "ct" + std::to_string(t) + " concflux_tracer_" + std::to_string(t) +
             "_input 0 readcode = 0 defaultValue = " + std::to_string(inputs[t - 1]) + "\n";
  return WithStandardGrids(control, grids);
}

// The soil model's steps alone: the rain of a step reaches every cell as the water input, the
// potential evaporation and transpirations are the test's.
class SoilSteps {
public:
  explicit SoilSteps(unsatzonmodellklasse& soil) : soil_(soil) {
    rain_ = soil.gridTable[soil.inputGridIndex].data;
    evaporation_.push_back(soil.gridTable[soil.GetGridIndex("potential_evaporation")].data);
    for (int j = 0; j <= soil.landuseLayerCount; ++j)
      evaporation_.push_back(
          soil.gridTable[soil.GetGridIndex(("pot_transpiration" + std::to_string(j)).c_str())]
              .data);
  }
  // One model step of the given day of January 2012 with rain and pet [mm per step] on every
  // cell; afterSubStep runs after each sub-step's RunTimeStep.
  template <class AfterSubStep> void Step(int day, double rain, double pet, AfterSubStep after) {
    for (int r = soil_.firstRow; r <= soil_.lastRow; ++r)
      for (int c = 1; c <= soil_.ncols; ++c) {
        if (soil_.zoneGrid[r][c] == soil_.nodata) continue;
        rain_[r][c] = rain;
        for (double** grid : evaporation_)
          grid[r][c] = pet;
      }
    soil_.PrepareTimeStep(24, day, 1, 2012);
    for (int i = 0; i < soil_.GetSubStepCount(); ++i) {
      soil_.RunTimeStep(24, day, 1, 2012);
      after(i);
    }
    soil_.FinishTimeStep(24, day, 1, 2012);
  }
  void Step(int day, double rain, double pet) {
    Step(day, rain, pet, [](int) {});
  }

private:
  unsatzonmodellklasse& soil_;
  double** rain_ = nullptr;
  std::vector<double**> evaporation_;
};

// Calls body(row, column) for every cell of the process's band that it computes.
template <class Body> void ForEachOwnCell(const unsatzonmodellklasse& soil, Body&& body) {
  for (int r = soil.firstRow; r <= soil.lastRow; ++r)
    for (int c = 1; c <= soil.ncols; ++c)
      if (soil.IsOwnCell(r, c)) body(r, c);
}

} // namespace torrix::test
