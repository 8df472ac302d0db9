// The state of the land-use parameter grids and the dynamic phenology (defaultini's
// generateMultiLayerParameterGrids and UpdateLanduseParameters, app/landusegrids.cpp): which
// grids exist, where they are in the grid table, and what the daily update carries from one
// day to the next.
//
// Per layer k (1 .. landuseLayerCount, element 0 unused) and family, in this order, the grids
// "root_depth<k>", "vegetation_coverage_degree<k>", "leaf_area_index<k>",
// "SurfaceCanopyResistance<k>" [s/m], "SurfaceIntercepResistance<k>" [s/m],
// "RoughnessLength<k>" [m], "VegetationStart<k>" [d], "VegetationStop<k>" [d] and
// "VegetationDuration<k>" [steps]; with a dynamic phenology (methods 3 to 6) the state grids
// "SumOfForcingUnits<k>", "Pheno_start<k>" [d], "SumOfChillingUnits<k>" and
// "FStar_ForcingThreshold<k>", and with methods 5 or 6 the stacks "MultipleStartTimes<k>"
// (level 0 the forcing threshold of the running sample day, levels 1 .. S the start days of
// the sample days [d], level S + 1 zero). Single grids: "SurfaceEvaporationResistance" [s/m]
// of layer 1's land use and, with a dynamic phenology, "TemperatureAVG" (the day's mean so far
// [degC]), "StartDayOfLeaveFall" [d] and "TemperatureMOVAVG7" (the mean of the last seven
// daily means [degC], with a stack: levels 1 .. 7 the daily means, newest first, level 0 the
// cold days in a row). A grid of one of these names that is in the grid table already is
// adopted with its values; made grids cover the band with one halo row on each side (the
// stacks of start days all rows) and have write code 0 ("MultipleStartTimes" 3).
#pragma once

#include "tables/landuseclasses.h"

#include <memory>
#include <vector>

namespace torrix {

enum LanduseParameter {
  kRootDepth,
  kVegetationCover,
  kLeafAreaIndex,
  kCanopyResistance,
  kInterceptionResistance,
  kRoughness,
  kVegetationStart,
  kVegetationStop,
  kVegetationDuration,
  kLanduseParameters
};
enum PhenologyState {
  kForcingSum,
  kPhenoStart,
  kChillingSum,
  kForcingRequirement,
  kPhenologyStates
};

// The class of a band cell in the daily update (tables/landuseclasses.h), with the code and
// altitude [m] it was found for; a cell whose code or altitude has changed since evaluates
// itself that day and is classed again after the loop.
struct LanduseCellClass {
  double code = -1.0;
  double altitude = 0.0;
  int shared = -1; // the class; -1 none (the cell evaluates itself)
};

struct LanduseParameterState {
  // The land-use grids: "landuse" and one grid "landuse<k>" per layer of the multilayer table.
  int landuseLayerCount = 0;
  std::vector<double**> landuseGrids;   // [0] the "landuse" grid, [1..layers] the layer grids
  std::vector<int> landuseLayerIndices; // [1..layers] their grid-table indices
  // End-of-run stack (layer 1's "MultipleStartTimes"): table index (0: none) and the largest
  // sample-day count S of the land-use table (the stack holds levels 0 .. S + 1).
  int endStackIndex = 0;
  int endStackLevels = 0;
  std::vector<double**> parameterGrids[kLanduseParameters]; // [family][layer]
  std::vector<int> parameterIndices[kLanduseParameters];
  std::vector<double**> phenologyGrids[kPhenologyStates]; // empty without dynamic phenology
  std::vector<int> phenologyIndices[kPhenologyStates];
  std::vector<double***> startTimeStacks; // [layer]; empty without methods 5 or 6
  std::vector<int> startTimeIndices;
  double** evaporationResistance = nullptr; // "SurfaceEvaporationResistance"
  double** dailyTemperature = nullptr;      // "TemperatureAVG"
  double** leafFallStart = nullptr;         // "StartDayOfLeaveFall"
  double** weeklyTemperature = nullptr;     // "TemperatureMOVAVG7"
  double*** weeklyTemperatureStack = nullptr;
  int evaporationResistanceIndex = 0, dailyTemperatureIndex = 0, leafFallStartIndex = 0;
  int weeklyTemperatureIndex = 0;
  double** albedo = nullptr; // the listed grid "albedo"
  int albedoIndex = 0;
  bool dynamicPhenology = false;    // a land use of methods 3 to 6
  bool multipleStartTimes = false;  // a land use of methods 5 or 6
  int maxSampleDays = 0;            // S: the largest sample-day count of the table
  int movingAverageDays = 0;        // days in the seven-day mean so far (at most 7)
  double** temperature = nullptr;   // "temperature" [degC], looked up at the first update
  double** rootZoneTheta = nullptr; // "MeanThetaInRootZone" (null: none)
  // The classes of cells that share their parameters, and per layer and band cell (row-major
  // from firstRow, ncols + 1 per row) the class of the cell.
  std::unique_ptr<LanduseClasses> landuseClasses;
  std::vector<std::vector<LanduseCellClass>> landuseCellClasses; // [layer][cell]
};

} // namespace torrix
