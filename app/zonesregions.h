// The zone table and the regression regions of the defaults (app/zones.cpp). The modelobject
// fields of the zone table point into ZoneTables.
#pragma once

#include "core/columnranges.h"
#include "core/regionrecord.h"
#include "core/zonerecord.h"

#include <vector>

namespace torrix {

struct ZoneTables {
  std::vector<zonerecord> zoneRecordTable; // [0..zoneCount]
  std::vector<int> zoneIndexTable;         // [0..maxZoneCode]
  std::vector<ColumnRange> rangeTable;     // [0..nrows]
};

struct RegressionRegions {
  static constexpr int kRegionLimit = 30;
  std::vector<regionrecord> regionRecords; // [0..regionCount]
  std::vector<int> regionIndex;            // region code -> position [0..maxRegionCode]
  int regionCount = 0;
  int maxRegionCode = 0;
  double transitionDistance = 0.0; // [map units]
  int regionGridIndex = 0;
  double** regionGrid = nullptr;     // "regression_regions"
  double** regionWeights1 = nullptr; // "regression_weights1"
  double** regionGrid2 = nullptr;
  double** regionWeights2 = nullptr;
  double** regionGrid3 = nullptr;
  double** regionWeights3 = nullptr;
};

} // namespace torrix
