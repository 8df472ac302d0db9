// The grid contracts of the snow library's modules and parts, for the test that holds each
// header's grid list to its table.
#pragma once

#include "core/gridcontract.h"
#include "snow/interzep.h"

#include <vector>

namespace torrix {

inline std::vector<GridContract> SnowGridContracts() {
  return {
      {"snow/interzep.h", "kInterceptionGrids", kInterceptionGrids},
  };
}

} // namespace torrix
