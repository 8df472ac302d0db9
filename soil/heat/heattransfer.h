// Soil heat transfer of a cell: the layer kernels (conductivity, latent heat, fluxes, explicit
// and implicit temperature steps) and the heat sub-steps of a cell's column step with its thaw
// depth. Free functions over one cell's arrays; no file, stream or grid table.
//
// Column conventions (as soil/soilflux.h): arrays over levels 0..n, layers k = 1..n from the
// surface down; dz [m], theta [m3/m3], T [degC], lambda [W/(m K)], C [J/(m3 K)], heat flux G[k]
// through the bottom of layer k [W/m2], G[0] at the surface, positive upwards (the sign of the
// water fluxes); water fluxes q [m/s], positive upwards.
//
// The physics: conduction between layer centres (Fourier), with the surface at the air
// temperature times the n-factor half a layer above the centre of layer 1 (Lunardini 1978,
// Theory of n-factors and correlation of data, Proc. 3rd Int. Conf. on Permafrost) and
// the lower boundary half a layer below layer n. The conductivity mixes solid, water, ice and
// air geometrically (Johansen 1975, Thermal conductivity of soils, PhD thesis, Trondheim; the
// geometric mean of Woodside and Messmer 1961, J. Appl. Phys. 32, 1688-1706). Freezing and
// thawing enter as an apparent heat capacity, the latent heat times the slope of the liquid
// share over temperature (Williams 1964, Unfrozen water content of frozen soils and soil
// moisture suction, Geotechnique 14(3); the freezing curve is the soil table's), and a step
// that freezes or thaws ends where the layer's enthalpy holds the heat it brought (the
// enthalpy form of the latent heat, Voller and Swaminathan 1991, General source-based method
// for solidification phase change, Numer. Heat Transfer B 19, 175-189). Heat
// carried by water (method 12 and above) is upwind: every layer moves towards the temperature
// of the water entering it, c_w q_in (T_in - T_k), implicit in T_k (Patankar 1980, Numerical
// Heat Transfer and Fluid Flow, ch. 5). The implicit step is backward Euler with the Thomas
// algorithm for the tridiagonal system.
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
  // An implicit step across the freezing range: the heat each layer took up so far [J/m3], the
  // temperatures that hold it [degC], their liquid shares [-], slopes of the shares [1/K] and
  // apparent capacities [J/(m3 K)], and the start temperatures of the next solve [degC].
  std::vector<double> taken, consistent, stepShare, stepSlope, stepCapacity, base;
  double nFactor = 1.0;     // of the surface, kept from cell to cell of a row [-]
  int subSteps = 1;         // n_h of the module sub-step
  int ratio = 1;            // r_h: heat steps per water sub-step
  double stepSeconds = 0.0; // length of a heat step [s]
};

// The volumetric heat capacity of the water that carries heat between layers, a fixed value
// of the model whatever [heat_transfer] gives for water [J/(m3 K)].
constexpr double kWaterHeatPerVolume = 4.187e6;

// Conductivity per layer 1..n of the soil record (n = soil.nLayers) at liquid share f and
// contents theta, lambdaWater and lambdaIce [W/(m K)]: geometric mean of solid, water and ice
// over the pore space, plus air (0.0262 W/(m K)) in the air-filled pores; a layer with less
// than 0.01 of air-filled pores counts as saturated and, unfrozen (f >= 0.99), conducts its
// saturated factors solid x water. Reads soil.heatSolidFactor and heatWaterFactor
// (SaturatedConductivityFactors), never writes the record.
void ThermalConductivity(const soil_table_entry& soil, const double* liquid, const double* theta,
                         double lambdaWater, double lambdaIce, double* lambda);

// The latent part of the apparent heat capacity, per layer 1..n: slope[k] (the slope of the
// liquid share over temperature [1/K]) becomes slope latentHeat rhoWater (theta - thetaRes)
// [J/(m3 K)], 0 for a layer without water above its residual content.
void LatentHeatTerm(int n, const double* theta, const double* thetaRes, double latentHeat,
                    double rhoWater, double* slope);

// Conductive fluxes G[0..n] [W/m2] at temperatures T: the surface at airTemperature x nFactor,
// the bottom at lowerTemperature, each half a layer from the centre of its layer; between two
// layers the conductivity of the upper one over the distance of their centres.
void HeatFluxes(int n, const double* lambda, const double* dz, const double* T,
                double lowerTemperature, double airTemperature, double nFactor, double* G);

// Explicit temperature change of every layer over dt [s]: dT[k] = dt (G[k] - G[k-1]) / (dz C).
void TemperatureChange(int n, const double* G, const double* dz, const double* C, double dt,
                       double* dT);

// T[k] += dT[k] for k = n down to 1. With limit, the new value is bounded by the old
// temperatures of the neighbours (lowerTemperature below layer n, airTemperature above layer
// 1) by the direction of the heat through the layer: out through both boundaries not below
// the colder neighbour, in through both not above the warmer one, down through it not above
// the upper neighbour, up through it not above the lower one.
void ApplyTemperatureChange(int n, double* T, const double* Told, const double* dT, const double* G,
                            bool limit, double lowerTemperature, double airTemperature);

// The boundaries of a heat step.
struct HeatBoundaries {
  double airTemperature = 0.0;   // T_air [degC]
  double nFactor = 1.0;          // of the surface [-]
  double lowerTemperature = 0.0; // T_low [degC]
  bool heatFlux = false;         // the lower boundary is a heat flux (implicit step only)
  double lowerHeatFlux = 0.0;    // HF, up + [W/m2]
};

// Water that carries heat in an implicit step (method 12 and above).
struct HeatCarryingWater {
  const double* q = nullptr;         // fluxes through the layer bottoms, q[0] surface, up +,
                                     // levels 0..n [m/s]
  const double* M = nullptr;         // macropore inflow of each layer, >= 0 [m/s]; null none
  double macroporeTemperature = 0.0; // of the macropore water [degC]
};

// Backward-Euler step of dt [s]: the tridiagonal system a x[k-1] + b x[k] + c x[k+1] = d of
// conduction (as HeatFluxes, at the new temperatures) and, with water, the upwind heat of the
// water entering each layer: through its top when q[k-1] < 0 (water from above, at the surface
// at airTemperature x nFactor), through its bottom when q[k] > 0 (from below, below layer n at
// the lower boundary's temperature), and from the macropores. With the heat-flux boundary the
// lower boundary's temperature is HF dz[n] / (2 lambda[n]) + Told[n]. a, b, c, d: work arrays
// of levels 0..n; x: the new temperatures of layers 1..n.
void ImplicitHeatStep(int n, const double* lambda, const double* C, const double* dz,
                      const double* Told, const HeatBoundaries& boundaries,
                      const HeatCarryingWater* water, double dt, double* a, double* b, double* c,
                      double* d, double* x);

// One cell's column as its heat steps see it.
struct HeatColumn {
  const soil_table_entry* soil = nullptr; // n = soil->nLayers layers
  const SoilHeatParameters* parameters = nullptr;
  const HeatCellInput* cell = nullptr;
  const double* theta = nullptr; // contents [m3/m3]
  const double* z = nullptr;     // heights of the layer bottoms, z[0] the surface [m]
};

// The n-factor of the surface: the land use's value at the date; when negative its freezing
// (air below 0 degC) or thawing value; when still negative the default of [heat_transfer].
double SurfaceNFactor(const SoilHeatParameters& parameters, const HeatCellInput& cell);

// The heat properties at temperatures T: liquid share, conductivity, latent term and heat
// capacity per layer into w.
void PrepareHeat(const HeatColumn& column, const double* T, HeatWork& w);

// Heat sub-steps of an interval [s] from an explicit trial step over all of it: as many as keep
// the change of layer 1 per sub-step within a quarter of the air-soil difference, unless a
// sub-step would drop to the shortest one, and no sub-step longer than the longest. The trial
// is discarded; w keeps the properties at T (the liquid share the first iteration takes). The
// bounds of the parameters must be above 0 (set-up refuses others), which ends the count.
int HeatSubSteps(const HeatColumn& column, const double* T, double interval, HeatWork& w);

// Water and heat sub-steps of a module sub-step together.
struct SubStepCounts {
  int water = 1; // n_w
  int heat = 1;  // n_h
  int ratio = 1; // r_h: heat steps per water sub-step
};

// n_h <= 2 n_w: both take the larger count, one heat step per water sub-step; otherwise n_h
// rises to the next multiple of n_w above it, n_h / n_w heat steps per water sub-step.
SubStepCounts CombineSubSteps(int heat, int water);

// The temperature at which layer k of the column, at T0 [degC], holds heat [J/m3] more. The
// heat of a layer against unfrozen water at 0 degC, as its capacity counts it: its soil at the
// dry capacity, the liquid share of its water at cWater and the rest as ice at the ice's
// capacity of its temperature (cIce0 at 0 degC to cIce20 at -20 degC), less the latent heat of
// the ice as the latent-heat term counts it, L rho_w (theta - theta_res) (1 - liquid share). Its
// slope over the temperature is the layer's apparent capacity (the latent heat at the freezing
// temperature: L + (c_w - c_i) T).
// liquid0: the liquid share at T0 (UnfrozenFraction). Found to the heat of 1e-5 K at the
// layer's least capacity; guess: a temperature near it (the apparent capacity's), NaN none.
// Exact for a layer that stays unfrozen.
double TemperatureOfHeat(const HeatColumn& column, int k, double T0, double liquid0, double heat,
                         double guess);

// One heat step of dt [s] at the present contents: the properties (PrepareHeat) at T, then the
// explicit step with its limits (method below 11) or the implicit one (11 and above; water
// carries heat from 12 on). T levels 1..n change, level 0 keeps its value. water: the fluxes of
// the water sub-step (used from method 12 on).
//
// The apparent capacity of one temperature misses the latent heat of a step that crosses the
// freezing range (a tenth of a degree for a sharp freezing curve) at once, so every layer whose
// water freezes or thaws within the step holds the heat that the step brings it at the
// temperature that holds it, latent heat included (TemperatureOfHeat): the explicit step holds
// the heat of its fluxes, C dT; the implicit one solves again from there, at the apparent
// capacities of the temperatures reached, until its fluxes are those of the temperatures that
// hold their heat (at most 20 solves, to 1e-3 K; the heat closes with the fluxes of the last
// solve whatever their number). A column that stays unfrozen takes the step as before.
void HeatStep(const HeatColumn& column, const HeatCarryingWater& water, double dt, double* T,
              HeatWork& w);

// The freezing temperature of every layer 1..nLayers of the soil [degC]: where its liquid share
// (the frozen-soil table) first falls to the threshold, the lowest table temperature when it
// never does; out[0] = out[1].
void FreezingTemperatures(const soil_table_entry& soil, double threshold, double* out);

// Thaw depth and frozen soil below the groundwater table after a cell's heat steps.
struct ThawState {
  double thawDepth = 0.0;           // [m], negative below the surface, 0 not thawed
  double frozenInGroundwater = 0.0; // frozen thickness below the groundwater table [m]
};

// The deepest place where the profile crosses from above to at or below its freezing
// temperature (between two layer centres, linearly; below layer n when the lower boundary is
// at or below it: the profile's depth); with the groundwater table the frozen thickness below
// it: layers from the groundwater layer groundwaterLevel down whose bottom lies below the thaw
// depth and whose temperature is at or below freezing. w.freezing takes the freezing
// temperatures.
ThawState ThawDepth(const HeatColumn& column, const double* T, double groundwaterLevel,
                    HeatWork& w);

} // namespace torrix
