// The soil column's start state, per cell: layer heights, water contents in hydrostatic
// equilibrium above a first groundwater table, hydraulic heads and the groundwater level found
// in the profile. Free functions over plain arrays, indexed from layer 1 at the top to n at the
// bottom (index 0: the soil surface), so that a test can call them with a soil of its own.
//
// Layers above the table hold the water content that the van Genuchten retention curve of the
// layer (van Genuchten 1980; tables/soiltable.h) gives at a suction equal to the height of the
// layer's middle above the reference: with no flow, the suction head grows by one metre per
// metre above the water table (hydrostatic equilibrium, e.g. Hillel 1998, Environmental Soil
// Physics, ch. 7). Layers below it are saturated.
#pragma once

struct soil_table_entry;

namespace torrix {

// z[0] = surface [m], z[k] = z[k-1] - thickness[k]: the bottom of layer k [m], k = 1..n.
void LayerBottoms(double surface, const double* thickness, int n, double* z);

// The number m of unsaturated layers from the divisor "ini_gw_level" (the layer m + 1 holds
// the first table): floor((n - 1) / divisor) + 1. Returns -1 when the divisor gives no layer
// inside the profile to refer to (m > n - 1, a divisor of 1 or less, not a finite number).
int UnsaturatedLayersFromDivisor(int n, double divisor);

// The number m of unsaturated layers for a groundwater table at groundwaterDistance [m,
// negative below the surface]: the smallest k from 0 on for which the table lies no deeper
// than the bottom of layer k + 1. A table below the profile gives n.
int UnsaturatedLayersFromTable(const double* z, int n, double groundwaterDistance);

// theta[0..n] of one cell: theta[0] = theta_sat of layer 1; layers 1..m at the suction of the
// height of their middle above the reference; layers m + 1..n saturated. The reference is
// the middle of layer m + 1 for m < n, and the table at tableHeight [m a.s.l.] for m = n.
void InitialWaterContents(const soil_table_entry& soil, const double* thickness, const double* z,
                          int n, int m, double tableHeight, double* theta);

// h[0..n]: h[0] = z[0]; h[k] = middle of layer k minus the suction at theta[k] [m].
void HydraulicHeads(const soil_table_entry& soil, const double* z, const double* theta, int n,
                    double* h);

// Where the profile's water says the groundwater table lies.
struct GroundwaterFound {
  int level = 0;           // layer at whose top the table lies; 0 none found above layer n
  double distance = 0.0;   // of the table from the surface [m], negative below it
  double thetaAbove = 0.0; // water content of the layer above it [-]
};
// Scans layers n - 1 up to 1: the uppermost of the saturated layers (content above 0.9995
// theta_sat) that are joined to the bottom layer or to one another. Without one the table is at
// the profile's bottom and thetaAbove is theta[1].
GroundwaterFound ScanGroundwater(const double* z, const double* theta, const double* thetaSat,
                                 int n);

// The first level k from 0 on whose bottom lies at least depth - 0.01 m below the surface; n
// when the drain lies below the profile.
int DrainageLevel(const double* z, int n, double depth);

} // namespace torrix
