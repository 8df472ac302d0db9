// Penman-Monteith for layered vegetation: the per-cell numerics of evapotranspiration method 1.
//
// Free functions over plain structs, no grids, files or processes, so that tests can call them
// from tables of published cases.
//
// Air (T air temperature [degC], p air pressure [hPa], e vapour pressure [hPa]):
//   es(T) = 6.1078 exp(17.269 T / (T + 237.3))                     saturation (Magnus-Tetens)
//   slope = 25029 exp(17.26 T / (T + 237.3)) / (T + 237.3)^2        [hPa/K]
//   lambda = 2500.8 - 2.372 T                                       latent heat [J/g]
//   gamma = 1.6158 p / lambda                                       [hPa/K], cp/0.622 of dry air
//   p = 1013 exp(-z / (29.33 T + 7991))                             barometric, z [m]
//   energy per mm of water = 694.67 - 0.6589 T                      [Wh/m2 per mm]
// The saturation, slope and pressure follow the forms of FAO-56 (Allen et al. 1998, eqs. 7,
// 11, 13); the psychrometric constant uses the heat capacity of dry air (1.005 J/g/K) and a
// latent heat that falls with temperature, so it lies about 1.2 % below FAO-56's 0.665e-3 p.
//
// Layers k = 1..N from the top. The net radiation reaching the top (R_in, [mm] of evaporation
// equivalent) is absorbed after Beer's law, A_k = VCF_k R_in,k (1 - exp(-k_ext LAI_k)), and
// the rest passes down; the soil under the lowest layer gets what the lowest layer passes.
//   top, net radiation given:  R_in = RN x fraction / energy per mm (its share of the step)
//   top, otherwise:            RL = (0.48 - 0.065 sqrt(e)) (C0 + (1 - C0) s) fraction
//                                   sigma_h (T + 273.15)^4
//                              day R_in = 0.9 (RNS - RL) / energy, night R_in = -RL / energy
// Aerodynamic resistance of the top layer (Thom and Oliver 1977; wind u at the reference
// height of 20 m): ra = 4.72 ln(20 / z0)^2 / (1 + 0.54 u), or 25 / (1 + 0.54 u) above z0 = 2 m;
// each lower layer adds LAI_scale x the leaf area of the layers above it.
// Canopy resistance: day rsc / (1 - 0.6^(LAI VCF)), night 1 / (0.0004 LAI VCF); 2500 s/m
// without leaves, 0 with rsc = 0.
// Penman-Monteith with r = slope / gamma and the aerodynamic term
//   E_a = fraction x step [min] x 60 x 0.216876 x VPD / (T + 273.15) / ra        [mm]
//   transpiration = (r A + E_a) / (r + 1 + rc / ra)
//   interception  = (r A + E_a) / (r + 1 + ri / ra)
//   soil          = (r R_pass + E_a) / (r + 1 + rse / ra)     lowest layer only
// An open-water cell (lowest layer over a lake) evaporates (r (A + R_pass) + E_a) / (r + 1),
// with no interception or soil evaporation.
#pragma once

#include <cstddef>
#include <span>

namespace torrix::et {

// Constants of the evapotranspiration (the values of the module's header).
inline constexpr double kReferencePressure = 1013.0;    // [hPa]
inline constexpr double kScaleHeight = 7991.0;          // of the pressure at 0 degC [m]
inline constexpr double kScaleHeightPerKelvin = 29.33;  // [m/K]
inline constexpr double kZeroCelsius = 273.15;          // [K]
inline constexpr double kEmissivityBase = 0.48;         // net longwave emissivity ...
inline constexpr double kEmissivityVapour = 0.065;      // ... minus this x sqrt(e [hPa])
inline constexpr double kEnergyPerMm = 694.67;          // [Wh/m2 per mm] at 0 degC ...
inline constexpr double kEnergyPerMmPerKelvin = 0.6589; // ... minus this per K
inline constexpr double kNoGroundHeatShare = 0.9;       // of the daytime net radiation
inline constexpr double kLatentHeat = 2500.8;           // [J/g] at 0 degC ...
inline constexpr double kLatentHeatPerKelvin = 2.372;   // ... minus this per K
inline constexpr double kPsychrometricFactor = 1.6158;  // cp / 0.622 [J/g/K]
inline constexpr double kTallRoughness = 2.0;           // z0 above which ra is 25/(1+0.54u) [m]
inline constexpr double kTallResistance = 25.0;         // [s/m]
inline constexpr double kWindCoefficient = 0.54;        // [s/m]
inline constexpr double kReferenceHeight = 20.0;        // of the wind speed [m]
inline constexpr double kResistanceCoefficient = 4.72;  // [s/m]
inline constexpr double kNightLeafConductance = 0.0004; // [m/s]
inline constexpr double kCanopyFactorBase = 0.6;
inline constexpr double kAerodynamicFactor = 0.216876; // rho cp over lambda and the psychrometer
inline constexpr double kLeaflessResistance = 2500.0;  // [s/m]
inline constexpr double kStefanBoltzmann = 5.67e-8;    // [W/m2/K4]
// Smallest roughness length that enters the aerodynamic resistance (open water is about
// 1e-4 m): a missing or zero roughness never makes a resistance of zero or below.
inline constexpr double kMinRoughness = 1.0e-4; // [m]

double SaturationVapourPressure(double t);        // [hPa], t [degC]
double SaturationSlope(double t);                 // [hPa/K]
double LatentHeat(double t);                      // [J/g]
double PsychrometricConstant(double p, double t); // [hPa/K], p [hPa]
double BarometricPressure(double z, double t);    // [hPa], z [m]
double EnergyPerMillimetre(double t);             // [Wh/m2 per mm]
// The saturation vapour pressure and r = SaturationSlope / PsychrometricConstant at t [degC] and
// p [hPa] as the layer loop computes them: one exponential for both and r as one quotient, equal
// to the separate forms to a few units of the last bit.
struct SaturationTerms {
  double pressure = 0.0;       // es [hPa]
  double slopeOverGamma = 0.0; // r [-]
};
SaturationTerms SaturationAndRatio(double t, double p);
// Vapour pressure from relative humidity rh (0..1) [hPa].
inline double VapourPressureFromHumidity(double es, double rh) {
  return es * rh;
}
// Always positive for any z0 and u (u below 0 counts as calm) [s/m].
double AerodynamicResistance(double z0, double u);
// [s/m]; lai and vcf below 0 count as 0.
double CanopyResistance(double lai, double vcf, double rsc, bool day);

// One vegetation layer of a cell.
struct VegetationLayer {
  bool present = false;                // the layer has a land use at the cell
  double leafAreaIndex = 0.0;          // [m2/m2]
  double cover = 0.0;                  // vegetation cover fraction [-]
  double canopyResistance = 0.0;       // rsc [s/m]
  double interceptionResistance = 0.0; // ri [s/m]
  double roughness = 0.0;              // z0 [m]
};

// What the cell's air and surface give to both parts of the step.
struct CellAir {
  bool pressureGiven = false;
  double pressure = 0.0;  // [hPa], when given
  double elevation = 0.0; // [m], for the pressure otherwise
  bool vapourPressureGiven = false;
  double vapourPressure = 0.0;     // [hPa], when given
  double humidity = 0.0;           // relative (0..1), otherwise
  double windSpeed = 0.0;          // at the reference height [m/s]
  double soilResistance = 0.0;     // rse [s/m]
  double extinction = 0.3;         // k_ext [-]
  double laiScale = 10.0;          // added resistance per unit of leaf area above [s/m]
  bool openWater = false;          // the lowest layer lies over a lake
  double openWaterRoughness = 0.0; // [m]
};

// One part (day or night) of the step.
struct StepPart {
  bool day = true;
  double temperature = 0.0; // [degC]
  double fraction = 0.0;    // share of the step
  double stepMinutes = 0.0; // [min]
  bool netRadiationGiven = false;
  double netRadiation = 0.0;   // RN of the whole step, exposition-corrected [Wh/m2]
  double netShortwave = 0.0;   // RNS of the step [Wh/m2]
  double diffuseShare = 0.0;   // C0 [-]
  double sunshine = 0.0;       // relative sunshine duration s [-]
  double longwaveFactor = 0.0; // sigma x step [h] [Wh/m2/K4]
};

// The results of one layer in one part [mm, or mm of evaporation equivalent].
struct LayerPart {
  double transpiration = 0.0;
  double interception = 0.0;
  double soil = 0.0;       // lowest layer only
  double received = 0.0;   // R_in
  double absorbed = 0.0;   // A
  double passedDown = 0.0; // R_pass
  double clipped = 0.0;    // R_in - A - R_pass: radiation that nothing receives (night)
  double ra = 0.0;         // aerodynamic resistance [s/m]
};

// Net radiation at the top of the vegetation for the part [mm of evaporation equivalent].
double TopRadiation(const StepPart& part, double vapourPressure);

// What the layers of a cell keep through both parts of the step.
struct LayerGeometry {
  bool present = false;
  bool top = false;    // the first layer with a land use: it receives the net radiation
  bool lowest = false; // the last one: the soil lies under it
  bool openWater = false;
  double absorbedShare = 0.0;          // VCF (1 - exp(-k_ext LAI))
  double ra = 0.0;                     // aerodynamic resistance [s/m]
  double rcDay = 0.0, rcNight = 0.0;   // canopy resistance [s/m]
  double interceptionResistance = 0.0; // [s/m]
};
// The terms of a layer that follow from its own parameters alone (after the open-water
// substitution): the same for every cell of one land use, whatever its weather.
struct LayerTerms {
  double absorbedShare = 0.0;        // VCF (1 - exp(-k_ext LAI))
  double rcDay = 0.0, rcNight = 0.0; // canopy resistance [s/m]
  double raNumerator = 0.0;          // ra of a top layer times the wind term (1 + 0.54 u) [s/m]
};
// The last parameters of one layer and their terms. Neighbouring cells mostly share their land
// use, so a cell loop keeps one per layer and recomputes the terms only when a parameter differs
// in some bit: the terms are those of a fresh computation, bit for bit.
struct LayerMemo {
  bool valid = false;
  double key[5] = {}; // LAI, VCF, rsc, z0, k_ext
  LayerTerms terms;
};
// memo empty, or one element per layer kept from cell to cell.
void LayerGeometries(std::span<const VegetationLayer> layers, const CellAir& air,
                     std::span<LayerGeometry> out, std::span<LayerMemo> memo = {});

// Computes every layer of one part; out has one element per layer.
void PenmanMonteithPart(std::span<const LayerGeometry> geometry, const CellAir& air,
                        const StepPart& part, std::span<LayerPart> out);
// The same from the layers (for tests; allocates).
void PenmanMonteithPart(std::span<const VegetationLayer> layers, const CellAir& air,
                        const StepPart& part, std::span<LayerPart> out);

// The step of one cell: the parts with a share of 0.01 or more are computed and added.
struct LayerStep {
  double transpiration = 0.0; // max(0, night + day) [mm]
  double interception = 0.0;  // max(0, night + day) [mm]
};
struct CellStep {
  double transpiration = 0.0; // layer 0: the layers' transpiration and the soil's, once [mm]
  double interception = 0.0;  // layer 0: the layers' interception evaporation [mm]
  double soil = 0.0;          // max(0, night + day) [mm]
};
// geometry and scratch hold at least layers.size() elements; out one per layer; memo is empty
// or holds one element per layer, kept from cell to cell.
CellStep PenmanMonteithCell(std::span<const VegetationLayer> layers, const CellAir& air,
                            const StepPart& night, const StepPart& day,
                            std::span<LayerGeometry> geometry, std::span<LayerPart> scratch,
                            std::span<LayerStep> out, std::span<LayerMemo> memo = {});

} // namespace torrix::et
