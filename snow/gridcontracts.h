// The grid contracts of the snow library's modules and parts, for the test that holds each
// header's grid list to its table.
#pragma once

#include "core/gridcontract.h"
#include "snow/glacier/glaciergrids.h"
#include "snow/interzep.h"
#include "snow/permafrost.h"
#include "snow/slides/redistribution.h"
#include "snow/snowmodgrids.h"

#include <vector>

namespace torrix {

inline std::vector<GridContract> SnowGridContracts() {
  return {
      {"snow/interzep.h", "kInterceptionGrids", kInterceptionGrids},
      {"snow/snowmod.h", "kSnowModelGrids", kSnowModelGrids},
      {"snow/glacier/glaciers.h", "kGlacierGrids", kGlacierGrids},
      {"snow/permafrost.h", "kPermafrostGrids", kPermafrostGrids},
      {"snow/slides/redistribution.h", "kSnowSlideGrids", kSnowSlideGrids},
  };
}

} // namespace torrix
