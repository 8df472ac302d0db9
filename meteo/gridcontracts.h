// The grid contracts of the meteo library's modules and parts, for the test that holds each
// header's grid list to its table.
#pragma once

#include "core/gridcontract.h"
#include "meteo/precicorr.h"

#include <vector>

namespace torrix {

inline std::vector<GridContract> MeteoGridContracts() {
  return {
      {"meteo/precicorr.h", "kCatchCorrectionGrids", kCatchCorrectionGrids},
  };
}

} // namespace torrix
