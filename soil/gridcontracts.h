// The grid contracts of the soil library's modules and parts, for the test that holds each
// header's grid list to its table.
#pragma once

#include "core/gridcontract.h"
#include "soil/groundwater/gwflowgrids.h"
#include "soil/heat/soilheat.h"
#include "soil/heat/soilheatprerun.h"
#include "soil/irrigation/irrigate.h"
#include "soil/lakes/lakepart.h"
#include "soil/riverlinks/riverlinkpart.h"
#include "soil/siltingup/siltingup.h"

#include <vector>

namespace torrix {

inline std::vector<GridContract> SoilGridContracts() {
  return {
      {"soil/groundwater/gwflow.h", "kGroundwaterGrids", kGroundwaterGrids},
      {"soil/heat/soilheat.h", "kSoilHeatGrids", kSoilHeatGrids},
      {"soil/heat/soilheatprerun.h", "kTemperaturePreRunGrids", kTemperaturePreRunGrids},
      {"soil/siltingup/siltingup.h", "kSiltingUpGrids", kSiltingUpGrids},
      {"soil/irrigation/irrigate.h", "kIrrigationGrids", kIrrigationGrids},
      {"soil/lakes/lakepart.h", "kSoilLakesGrids", kSoilLakesGrids},
      {"soil/riverlinks/riverlinkpart.h", "kSoilRiverLinksGrids", kSoilRiverLinksGrids},
  };
}

} // namespace torrix
