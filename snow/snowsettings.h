// The section "[snow_model]" as read, and what a part of the snow model (glaciers, permafrost,
// slides) is handed to set itself up: the module base, the module's owned grids and where its
// statistics tables go. A part never sees the snow model's class.
#pragma once

#include "snow/snowphysics.h"

#include <functional>
#include <string>

class teilmodellklasse;
struct statisticsregistry;

namespace torrix {

class OwnedGrids;

// One grid the module writes: its file and write code from the section.
struct SnowGridFile {
  std::string fileName;
  int writeCode = 0;
};
// One statistics table of the section.
struct SnowTableFile {
  std::string fileName;
  int code = 0;
};

// The section "[snow_model]" as read.
struct SnowModelSettings {
  snow::SnowSettings physics; // method, thresholds, factors, albedo range, long-wave factors
  double z0 = 0.0;            // roughness length of the snow surface [m]
  double RMFMIN = 0.0;        // smallest radiation melt factor of the year [mm/(deg C d)]
  double RMFMAX = 0.0;        // largest [mm/(deg C d)]
  SnowGridFile rain, snow, snowDays, snowAge, outflow, meltOnly, solid, liquid, total;
  SnowTableFile rainTable, snowTable, snowDaysTable, snowAgeTable, albedoTable, outflowTable,
      meltOnlyTable, totalTable;
  int storageReadControl = 0; // 1: storage grids start from their files
  // Methods above 4.
  SnowGridFile packTemperature, surfaceTemperature, inputMass, mobileMass, deposition;
  SnowTableFile packTemperatureTable, surfaceTemperatureTable, inputMassTable, mobileMassTable,
      depositionTable;
  double maxDepositionSlope = 55.0; // [deg]
  double maxDepositionFactor = 1.0; // [-]
  double minSlideSlope = 30.0;      // [deg]
  double slideMassFrac = 0.01;      // [-]
};

namespace snow {

// The code of a refused line of a part's section ("[ice_firn]", "[permafrost]").
constexpr int kGlacierSectionCode = 80;

// What a part of the snow model works with.
struct PartKit {
  teilmodellklasse& base; // geometry, grid table, control-file readers, process exchange
  OwnedGrids& grids;      // the module's owned grids: a part registers its own among them
  statisticsregistry* registry = nullptr;
  int registryCapacity = 0;
  // Adds a statistics table over the module's zones that sums grid, among the module's tables
  // in the order of the calls (the module writes and releases them).
  std::function<void(const SnowTableFile& file, const char* title, int precision, double** grid)>
      addTable;
};

} // namespace snow
} // namespace torrix
