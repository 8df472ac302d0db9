// The grid contracts of the meteo library's modules and parts, for the test that holds each
// header's grid list to its table.
#pragma once

#include "core/gridcontract.h"
#include "meteo/etpetr.h"
#include "meteo/expokorr.h"
#include "meteo/meteoint.h"
#include "meteo/precicorr.h"
#include "meteo/superpos.h"

#include <vector>

namespace torrix {

inline std::vector<GridContract> MeteoGridContracts() {
  return {
      {"meteo/etpetr.h", "kEvapotranspirationGrids", kEvapotranspirationGrids},
      {"meteo/expokorr.h", "kRadiationCorrectionGrids", kRadiationCorrectionGrids},
      {"meteo/meteoint.h", "kInterpolationGrids", kInterpolationGrids},
      {"meteo/precicorr.h", "kCatchCorrectionGrids", kCatchCorrectionGrids},
      {"meteo/superpos.h", "kSuperpositionGrids", kSuperpositionGrids},
  };
}

} // namespace torrix
