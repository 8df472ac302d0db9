// The soil model's column numerics: the Darcy flux between two layers, the water in a
// depth range, the macropore infiltration and the root water uptake with soil evaporation. Free
// functions over plain arrays of one cell's column; no file, stream, grid table or process
// exchange, so that tests call them from tables of cases. The layer update with its repair, the
// relaxation of the iteration and the groundwater balance are in soil/layerupdate.h.
//
// Column conventions (shared with soil/layerupdate.h):
//   - layers k = 1..n from the surface down; every layer array has elements 0..n, element 0 is
//     used only where a function says so;
//   - dz[k] thickness [m]; theta contents [m3/m3]; theta_sat and theta_min (the soil type's
//     theta_res) the bounds of a layer [m3/m3];
//   - q[k], k = 0..n, the vertical flux through the lower boundary of layer k [m/s], q[0] the
//     flux through the surface; positive upwards: layer k receives q[k] from below and loses
//     q[k-1] through its top;
//   - z[k], k = 0..n, the geodetic height of the lower boundary of layer k [m], z[0] the soil
//     surface; heights fall with k;
//   - F = sub-step length [s] * 1000: a rate [m/s] times F is [mm per sub-step].
// A layer of zero thickness holds no water: the functions below never divide by a thickness;
// where a formula would, the layer is skipped as stated at the function.
//
// Literature: Darcy (1856), Les fontaines publiques de la ville de Dijon; Richards (1931),
// Capillary conduction of liquids through porous mediums, Physics 1, 318-333. Root water uptake
// with the water-stress reduction of Feddes, Kowalik and Zaradny (1978), Simulation of field
// water use and crop yield, Pudoc, Wageningen; root density falling with depth as in Hoffman and
// van Genuchten (1983), Soil properties and efficient water use: water management for salinity
// control, in Limitations to efficient water use in crop production, ASA, 73-85.
#pragma once

namespace torrix {

// The layering and bounds of one cell's column (the soil type's record).
struct SoilLayers {
  int n = 0;                        // number of layers
  const double* dz = nullptr;       // thickness of layer k [m], elements 0..n
  const double* thetaSat = nullptr; // saturated water content [m3/m3]
  const double* thetaMin = nullptr; // lowest admissible water content (theta_res) [m3/m3]
};

// Flux between an upper and a lower layer [m/s], positive upwards:
//   q = k (h_low - h_up) / ((d_up + d_low) / 2).
// k the conductivity between them [m/s], hUp and hLow their hydraulic heads [m], dUp and dLow
// their thicknesses [m]. Two layers without thickness exchange nothing (0).
double DarcyFlux(double k, double hUp, double hLow, double dUp, double dLow);

// What DepthIntegral sums.
enum class DepthIntegralMode {
  kAmount,          // sum of v[k] times the thickness of layer k inside the range [unit * m]
  kRelativeContent, // thickness-weighted mean of v[k] / theta_sat[k] over the range [-]
};

// A per-layer value v integrated between fromDepth and toDepth below the surface [m].
// toDepth 9999.0, or beyond the column, means the column depth minus 1e-8. toDepth <= 0 or
// fromDepth < -0.0001: nodata. A range thinner than 1e-8: 1.0. A from-depth within 1e-8 below
// a layer's top counts as that top; a partial bottom layer counts only when toDepth lies more
// than 1e-8 below its top. A layer with theta_sat <= 0 adds nothing to the relative content.
double DepthIntegral(const SoilLayers& column, const double* v, DepthIntegralMode mode,
                     double fromDepth, double toDepth, double nodata);

// The macropore parameters of a soil type.
struct MacroporeSoil {
  double PMacroThresh = 1.0;  // water input above which macropores fill [m/s]
  double MacroCapacity = 0.0; // capacity of the macropores at the surface [m/s]
  double MacroDepth = 0.0;    // depth the macropores reach [m]
  double CapacityRedu = 1.0;  // capacity factor per metre of depth [-]
};

// Macropore infiltration of one sub-step. Water input rate P [m/s] above PMacroThresh goes, up
// to MacroCapacity, into the layers whose centre lies above MacroDepth, deepest first, each
// taking at most its capacity K[k] = MacroCapacity * CapacityRedu^(centre depth) and its free
// pore space. theta[1..] rises by what a layer takes, M[k] is the rate it took [m/s], K[k] its
// capacity [m/s] (layers not reached keep the caller's M and K); P falls by the rate taken.
// Returns the water put into the macropores [mm per sub-step].
double MacroporeInfiltration(double& P, const MacroporeSoil& soil, const SoilLayers& column,
                             double* K, double* theta, double* M, double F);

// The land-use parameters of the root water uptake.
struct RootUptakeParameters {
  double RootDist = 0.0;     // shape of the root density with depth [-]
  double TReduWet = 0.95;    // share of theta_sat above which wetness stress begins [-]
  double LimitReduWet = 0.0; // uptake factor at saturation [-]
};

// One vegetation layer's demand on the column in a sub-step.
struct EvapotranspirationDemand {
  double PT = 0.0;           // potential transpiration rate [m/s]
  double PE = 0.0;           // potential soil evaporation rate [m/s]
  double VCF = 0.0;          // vegetation coverage [-]
  double rootDepth = 0.0;    // root depth R [m]; raised to dz[1] when shallower (written back)
  double EvapMaxDepth = 0.0; // depth soil evaporation reaches [m]
  double dt = 0.0;           // sub-step length [s]
  int groundwaterLayer = 0;  // layer holding the groundwater table
};

// What DistributeEvapotranspiration writes, each array over layers 0..n.
struct EvapotranspirationLayers {
  double* layerFraction = nullptr; // share of the root depth in layer k [-]
  double* T = nullptr;             // transpiration from layer k [m/s]
  double* E = nullptr;             // soil evaporation from layer k [m/s]
  double* sum = nullptr;           // running totals over vegetation layers: [0] evaporation,
                                   // [k] transpiration of layer k [m/s] (added to)
  double* rho = nullptr;           // root-distribution weights of layers 1..m [-]
};

// Root water uptake and soil evaporation of one vegetation layer. thetaDry[k] is the water
// content of layer k at the land use's suction HReduDry (the soil type's ThetaFromSuction);
// at or below theta_min it is replaced by (2 theta_min + theta_sat) / 3. Root weights fall with
// depth, are normalised to 1 and reduced by dry and wet stress; what a stressed layer above the
// groundwater cannot take goes, up to twice the share of the layer below, to that layer; the
// rest is not transpired (and never becomes soil evaporation). The soil evaporation meets the
// potential soil evaporation PE alone (none when PE is 0), each layer giving at most its water
// above theta_min. Evaporation walks down until the summed thickness reaches EvapMaxDepth,
// and stops at layer n when it never does (the demand left is not met). Returns the number m of
// layers the roots reach (0 for a column without thickness).
int DistributeEvapotranspiration(const RootUptakeParameters& landuse,
                                 EvapotranspirationDemand& demand, const SoilLayers& column,
                                 const double* thetaDry, const double* theta, const double* z,
                                 const EvapotranspirationLayers& out);

// Groundwater available for pumping in a cell [mm] (the grid "Max_Pumping"): the water between
// saturation and the content at 3.45 m suction, thetaAtPumpingLimit[k], summed over the layers
// from the groundwater's layer groundwaterLayer down to, but not including, the last layer n.
// The last layer is left out as the soil model always did; the sum starts at layer 1 when the
// groundwater lies above the column.
double AvailableGroundwater(const SoilLayers& column, const double* thetaAtPumpingLimit,
                            int groundwaterLayer);

} // namespace torrix
