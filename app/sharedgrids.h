// The set-up grids the defaults share with the modules through the grid table: the zone grid,
// the elevation model and where the checked code grids are.
#pragma once

namespace torrix {

struct SharedGrids {
  double** zoneGrid = nullptr;       // grid-table entry 1
  double** elevationModel = nullptr; // grid-table entry 2
  double maxElevation = 0.0;         // largest elevation of the whole grid [m]
  int landuseGridIndex = 0;          // the grid checked as "landuse" (0: none)
  int soilGridIndex = 0;
  int irrigationGridIndex = 0;
};

} // namespace torrix
