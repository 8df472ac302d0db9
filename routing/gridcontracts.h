// The grid contracts of the routing library's modules and parts, for the test that holds each
// header's grid list to its table.
#pragma once

#include "core/gridcontract.h"
#include "routing/abflussgrids.h"
#include "routing/surface/surfroutgrids.h"

#include <vector>

namespace torrix {

inline std::vector<GridContract> RoutingGridContracts() {
  return {
      {"routing/abfluss.h", "kDischargeRoutingGrids", kDischargeRoutingGrids},
      {"routing/surface/surfrout.h", "kSurfaceRoutingGrids", kSurfaceRoutingGrids},
  };
}

} // namespace torrix
