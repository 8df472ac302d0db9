// The soil model's settings: its section "[unsatzon_model]" with the per-subbasin block, and
// the sections "[heat_transfer]", "[unsatzon_tuning]" and "[permafrost]" as the soil model reads
// them, with units. Nothing else: grids, tables and the state live in unsatzonmodellklasse.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace torrix {

// A file name and write code of one output line (or line pair) of the section.
struct SoilOutputName {
  std::string fileName;
  int writeCode = 0;
};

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

// "[heat_transfer]" (absent or a first value of 0 or less: off, defaults stand).
struct SoilHeatSettings {
  int heatTransferMode = 0;          // above 0: heat transfer on
  int heatTransferMethod = 0;        // " method of heat transfer modelling "
  double dTModLowBoundBase = 12.0;   // lower-boundary temperature at elevation 0 [degC]
  double dTModLapseRate = -0.007;    // its change with elevation [K/m]
  double dTModCDrySoil = 800.0;      // specific heat capacity of dry soil [J/(kg K)]
  double dTModRhoDrySoil = 1500.0;   // density of dry soil [kg/m3]
  double dTModLamDrySoil = 0.58;     // thermal conductivity of dry soil [W/(m K)]
  double dTModKmin = 1e-10;          // minimum conductivity of frozen soil [m/s]
  double dTModLamWat = 0.5562;       // thermal conductivity of water [W/(m K)]
  double dTModLamIce = 2.33;         // thermal conductivity of ice [W/(m K)]
  double dTModCWater = 4187.0;       // specific heat capacity of water [J/(kg K)]
  double dTModCIce20 = 1940.0;       // of ice at -20 degC [J/(kg K)]
  double dTModCIce0 = 2090.0;        // of ice at 0 degC [J/(kg K)]
  double dTModLatHeat = 334000.0;    // latent heat of fusion [J/kg]
  double dTModRhoWater = 1000.0;     // density of water [kg/m3]
  double dTModFactor = 1.22;         // temperature factor of the freezing tables [-]
  double dTModSEForStat = 0.5;       // liquid share that marks a layer frozen [-]
  double dTModShortestStep = 60.0;   // shortest heat sub-step [s]
  double dTModLongestStep = 1800.0;  // longest heat sub-step [s]
  double dTModNFactorFreezing = 1.0; // n-factor of the surface temperature, freezing [-]
  double dTModNFactorThawing = 1.0;  // n-factor of the surface temperature, thawing [-]
  std::string temperatureFileName;   // control-point table of soil temperatures
  SoilOutputName thawStatistics;     // thaw-depth statistics
  SoilOutputName temperatureStack;   // "Soil_Temperature_Stack"
  SoilOutputName thawDepthGrid;      // "ThawDepthTMod"
  // "[permafrost]", read only with heat transfer off and the grids "PermafrostThawDepth",
  // "SnowFreeDaysGrid" and "ThawCoeffPermaFrost" present.
  double reducedKSat = 1e-9;   // "reduced k_sat (in m/s)": conductivity of frozen soil [m/s]
  bool permafrostRead = false; // the section was read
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
  // "[heat_transfer]" and "[permafrost]" belong to the soil heat (soil/soilheat.h).
  double maxError = 1e-5;       // "max_error" of [unsatzon_tuning]: bound of the iteration [-]
  double maxIterations = 100.0; // "max_iterations" of [unsatzon_tuning]
  int lakeFlowControl = 0;      // first value of "[lake_model]" when "lake_codes" exists
  int lakeInitMethod = 0;       // its second value: 1 or 2
};

} // namespace torrix
