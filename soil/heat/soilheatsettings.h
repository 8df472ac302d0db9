// The soil heat's settings: the sections "[heat_transfer]" and "[permafrost]" as the soil heat
// reads them (soil/heat/soilheat.cpp), with units. Nothing else.
#pragma once

#include "soil/outputname.h"

#include <string>

namespace torrix {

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

} // namespace torrix
