// The soil model's settings: its section "[unsatzon_model]" with the per-subbasin block, and
// the section "[unsatzon_tuning]" as the soil model reads them, with units ("[heat_transfer]"
// and "[permafrost]" are the soil heat's, soil/heat/soilheatsettings.h). Nothing else: grids,
// tables and the state live in unsatzonmodellklasse.
#pragma once

#include "soil/outputname.h"

#include <array>
#include <string>
#include <vector>

namespace torrix {

// The statistics lines of "[unsatzon_model]", in the order of the section.
enum class SoilStatistic {
  QDRAIN,
  GWSTAND,
  GWN,
  SB_1,
  SB_2,
  ROOT,
  INFEX,
  POND,
  QD,
  QI,
  QB,
  Qg,
  GWIN,
  GWEX,
  MACRO,
  INFILT,
  Count
};

// The grid and stack line pairs of "[unsatzon_model]", in the order of the section.
enum class SoilGrid {
  SB05,
  SB1_,
  WURZ,
  Theta,
  hh,
  hgeo,
  q_unten,
  GWSTAND,
  GWtheta,
  GWN,
  GWLEVEL,
  QDRAIN,
  Satt,
  INFEX,
  QD,
  QI,
  DELTAGW,
  GWIN,
  GWEX,
  POND,
  GWNUprise,
  GWNPercol,
  MACROPORE,
  IRRIG,
  Count
};

// The single-point tables of the control point, in the order of the section.
enum class SoilPointTable { Qbottom, Theta, hhyd, Otherdata, etr, interflow, Count };

// Per subbasin index s = 1..zone count (element 0 holds none). A subbasin left out of the
// code row takes the values of the next lower listed code.
struct SubbasinParameters {
  std::vector<int> subbasinCode;             // zone code of each index
  std::vector<double> kelsqd;                // recession constant of direct runoff [min]
  std::vector<double> kelsqi;                // recession constant of interflow [min]
  std::vector<double> channelNetworkDensity; // drainage density of the channels [1/m]
  std::vector<double> kelsqlat;              // 1 / the length scale read [m]: [1/m]; 0 off
  std::vector<double> qbReductionFactor;     // base flow reduction "QB-Red.Faktor" [mm per step]
  std::vector<double> SnowRunoff_fraction;   // share of snow melt that runs off directly [-]
  std::vector<bool> listed;                  // the code stood in the code row
};

struct SoilModelSettings {
  int method = 0;             // " methode of ": 2 fixed sub-step, 3 dynamic sub-step
  int surfaceInteraction = 0; // exchange with rivers: 0 none, 1 and 2 its variants
  int pondMode = 0;           // 1: ponding with "max_ponding_storage"
  int drainageMode = 0;       // 1: tile drainage with "drainage_depth", "drainage_distance"
  int clayMode = 0;           // 1: clay layer with "clay_depth"
  double kSatClay = 0.0;      // saturated conductivity of the clay layer [m/s]
  double iniGwLevel = 0.0;    // divisor of the initial groundwater layer [-]
  std::array<SoilOutputName, static_cast<int>(SoilStatistic::Count)> statistics;
  std::array<SoilOutputName, static_cast<int>(SoilGrid::Count)> grids;
  int controlRow = 0, controlCol = 0; // control point; row 0: none
  std::array<std::string, static_cast<int>(SoilPointTable::Count)> pointFiles;
  SubbasinParameters subbasins;
  int storageReadControl = 0;       // 1 and 3 read, 2 read the groundwater table, others compute
  std::string storageFileName;      // as read; the module appends "_<process>"
  double dParameterMinStep = 0.0;   // method 3: shortest dynamic sub-step [s]
  SoilOutputName subStepStatistics; // method 3
  SoilOutputName subStepGrid;       // method 3: "number_of_substeps"
  // "[heat_transfer]" and "[permafrost]" belong to the soil heat (soil/heat/soilheatsettings.h).
  double maxError = 1e-5;       // "max_error" of [unsatzon_tuning]: bound of the iteration [-]
  double maxIterations = 100.0; // "max_iterations" of [unsatzon_tuning]
  int lakeFlowControl = 0;      // first value of "[lake_model]" when "lake_codes" exists
  int lakeInitMethod = 0;       // its second value: 1 or 2
};

} // namespace torrix
