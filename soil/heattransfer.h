// Soil heat transfer of a cell: the layer kernels (conductivity, latent heat, fluxes, explicit
// and implicit temperature steps) and the heat sub-steps of a cell's column step with its thaw
// depth. Free functions over one cell's arrays; no file, stream or grid table.
//
// Column conventions (as soil/soilflux.h): arrays over levels 0..n, layers k = 1..n from the
// surface down; dz [m], theta [m3/m3], T [degC], lambda [W/(m K)], C [J/(m3 K)], heat flux G[k]
// through the bottom of layer k [W/m2], G[0] at the surface, positive upwards (the sign of the
// water fluxes).
#pragma once

#include <vector>

struct soil_table_entry;

namespace torrix {

// The values of [heat_transfer] that the cell step uses.
struct SoilHeatParameters {
  int method = 0;               // below 11 explicit; 11 implicit conduction; 12 and above with
                                // heat carried by water
  double lambdaWater = 0.5562;  // [W/(m K)]
  double lambdaIce = 2.33;      // [W/(m K)]
  double latentHeat = 334000.0; // [J/kg]
  double rhoWater = 1000.0;     // [kg/m3]
  double cWater = 4187.0;       // [J/(kg K)]
  double cIce0 = 2090.0;        // [J/(kg K)] at 0 degC
  double cIce20 = 1940.0;       // [J/(kg K)] at -20 degC
  double shortestStep = 60.0;   // [s], above 0
  double longestStep = 1800.0;  // [s], above 0
  double nFactorFreezing = 1.0; // default n-factors of the surface [-]
  double nFactorThawing = 1.0;
  double frozenShare = 0.5;      // liquid share at a layer's freezing temperature [-]
  bool heatFluxBoundary = false; // "HeatFlux_Lower_Boundary_Condition" exists
};

// The per-layer saturated conductivity factors of a soil type, filled once when the soil model
// prepares its table (after the thermal defaults): solid lambda_s^(1 - theta_s), water
// lambda_w^theta_s, for layers 1..nLayers (soil_table_entry::heatSolidFactor, heatWaterFactor).
void SaturatedConductivityFactors(soil_table_entry& soil, double lambdaWater);

// What one cell brings to its heat step.
struct HeatCellInput {
  double airTemperature = 0.0;      // "temperature" [degC]
  double lowerBoundary = 0.0;       // "T_Lower_Boundary_Condition" [degC]
  double lowerHeatFlux = 0.0;       // "HeatFlux_Lower_Boundary_Condition" [W/m2]
  double nFactorAtDate = -1.0;      // of the cell's first land use at the date; < 0 none
  double nFactorFreezing = -1.0;    // of that land use; < 0 none
  double nFactorThawing = -1.0;     // of that land use; < 0 none
  bool snowGrid = false;            // "snowstorage_solid" exists
  double snowSolid = 0.0;           // its value [mm]
  bool frozenInGroundwater = false; // "frozenSoilInGroundwater" is kept (groundwater model)
};

// Heat arrays of one row's thread, levels 0..n each; values do not carry from cell to cell
// except the n-factor.
struct HeatWork {
  explicit HeatWork(int n);
  std::vector<double> liquid;        // f: liquid share of the water [-], what the iteration takes
  std::vector<double> lambda;        // thermal conductivity [W/(m K)]
  std::vector<double> latent;        // latent-heat term [J/(m3 K)]
  std::vector<double> capacity;      // heat capacity [J/(m3 K)]
  std::vector<double> flux;          // G [W/m2]
  std::vector<double> change;        // temperature change of a heat step [K]
  std::vector<double> start;         // T at the start of the heat step [degC]
  std::vector<double> trial;         // copy for the trial step of the sub-step count [degC]
  std::vector<double> slope;         // slope of the liquid share [1/K]
  std::vector<double> a, b, c, d, x; // tridiagonal system of the implicit step
  std::vector<double> freezing;      // Tf: freezing temperature of each layer [degC]
  double nFactor = 1.0;              // of the surface, kept from cell to cell of a row [-]
  int subSteps = 1;                  // n_h of the module sub-step
  int ratio = 1;                     // r_h: heat steps per water sub-step
  double stepSeconds = 0.0;          // length of a heat step [s]
};

} // namespace torrix
