// The soil model's Richards iteration of one cell sub-step and its layer hydraulics: hydraulic
// heads, the conductivity between two layers, the Darcy fluxes with interflow and tile drainage,
// the clay layer, permafrost, and the limiter that keeps a flux from reversing the heads of the
// two layers it joins. Free functions over plain arrays of one cell's column (conventions of
// soil/soilflux.h: layers 1..n from the top, arrays 0..n, fluxes positive upwards, z[k] the
// height of the bottom of layer k); no file, stream, grid table or process exchange. The column
// step of a cell (soil/columnstep.h, torrix::IterateRichards) calls the iteration.
//
// The iteration is a Picard (fixed-point) iteration of a cell-centred finite-difference form of
// the Richards equation: per pass, heads from the suction at the mean of the start content and
// the iterate, Darcy fluxes between layer centres, new contents from the layer balances
//   theta_new[k] = theta0[k] + tau / d[k] (q[k] - q[k-1] - QI[k] - snk[k] + src[k])
// (torrix::UpdateLayerContents with its repair of layers leaving theta_res..theta_sat), and an
// under-relaxed iterate (torrix::MaxContentChange). The bottom of the column is closed (q[n] = 0).
//
// Literature: Richards (1931), Capillary conduction of liquids through porous mediums, Physics
// 1, 318-333; the Picard iteration as in Celia, Bouloutas and Zarba (1990), A general mass-
// conservative numerical solution for the unsaturated flow equation, Water Resources Research
// 26(7), 1483-1496; tile drainage spacing after Hooghoudt (1940), Bijdragen tot de kennis van
// eenige natuurkundige grootheden van den grond, Versl. Landbouwk. Onderz. 46; interflow
// proportional to slope and channel density as in Beven and Kirkby (1979), A physically based,
// variable contributing area model of basin hydrology, Hydrological Sciences Bulletin 24(1).
#pragma once

#include "soil/layerupdate.h"
#include "soil/riverexchange.h"

struct soil_table_entry;

namespace torrix {

// Suction at which a layer counts as at field capacity [m]: above it no interflow leaves the
// layer and base flow and roots stop taking from it.
constexpr double kFieldCapacitySuction = 3.45;

// One cell's column as the iteration sees it; arrays 0..n.
struct HydraulicColumn {
  const soil_table_entry* soil = nullptr; // curves of the cell's soil type (layers 1..n)
  int n = 0;                              // layers
  const double* d = nullptr;              // thickness [m]
  const double* thetaSat = nullptr;       // saturated content [m3/m3]
  const double* thetaRes = nullptr;       // residual content [m3/m3]
  const double* ksat = nullptr;           // saturated conductivity of this sub-step [m/s]
  const double* z = nullptr;              // height of the bottom of layer k, z[0] surface [m]
  const double* liquid = nullptr;         // liquid-water share of layer k [-]; null: 1
  double maxratio = 0.0; // largest ratio of the relative conductivities of two neighbouring
                         // layers [-]; 0 or less: no limit
};

// The cell's values the heads and fluxes read.
struct HydraulicCell {
  double groundwaterLevel = 1.0;    // G: layer holding the groundwater table (real; floor used)
  double groundwaterDistance = 0.0; // table below the surface, negative below [m]
  int clayLayer = 0;                // layer of the clay horizon; 0: none
  double kSatClay = 0.0;            // saturated conductivity of the clay horizon [m/s]
  double channelDensity = 0.0;      // channel length per area of the subbasin [1/m]
  double tanBeta = 0.0;             // tangent of the slope [-]
  int drainageLevel = 0;            // layer that holds the tiles; 0: no tile drainage
  double drainageDistance = 0.0;    // distance between the tiles [m]; 0 or less: none
  double cellsize = 0.0;            // [m]
  bool topFrozen = false;           // layer 1 lies below the thaw depth
  double reducedKSat = 1e-9;        // conductivity of frozen soil [m/s]
  // The cell's river (soil/riverexchange.h), exchanged in every pass; null: no river exchange
  // (src and snk stay as handed in).
  const RiverCell* river = nullptr;
};

// Saturated conductivities of the sub-step: ks[k], except that every layer whose bottom lies
// deeper than thawDepth [m] below the surface takes reducedKSat. Without a thaw depth
// (hasThawDepth false) out = ks. Returns whether layer 1 is frozen.
bool PermafrostConductivities(int n, const double* ks, const double* d, bool hasThawDepth,
                              double thawDepth, double reducedKSat, double* out);

// The last layer of a computed range that starts at layer start: extended downwards while
// layer + 1 <= n exchanges water with the river (src or snk above 0).
int ExtendComputedRange(int start, int n, const double* src, const double* snk);

// Hydraulic heads of pass it (0 the first of the sub-step) for layers 1..min(L + 2, n - 1),
// L = the range from max(floor(G), lowerBound); the head of layer n is never written. On pass 0
// psi0[k] takes the suction of theta0 (reused by later passes). Above the groundwater layer
// h = zm - mean suction (of theta0 and thetaIt); in the groundwater layer the table's height
// when it lies inside the layer; below, hydrostatic from the groundwater layer where its head
// stands above the layer's middle. Returns the mean suction of the last layer worked [m], 0
// when none.
double ComputeHeads(const HydraulicColumn& column, const HydraulicCell& cell, int it,
                    int lowerBound, const double* src, const double* snk, double* psi0,
                    const double* theta0, const double* thetaIt, double* h);

// Conductivity across the bottom of layer k [m/s] from the mean contents of layers k and k + 1
// (of the start content and the iterate): the clay rule, the unsaturated rules above the
// groundwater table (relative conductivities on layer k's curve, their ratio limited by
// maxratio; thickness-weighted harmonic mean next to the table, the larger one above it) and
// the saturated conductivity below it.
double LayerConductivity(const HydraulicColumn& column, const HydraulicCell& cell, int k,
                         double meanUpper, double meanLower);

// Tile drainage rate [m/s] of a layer: min(drainable, 2 kr ks d / distance * cellsize /
// distance). drainable: water above field capacity as a rate [m/s]; kr relative conductivity
// [-]; ks [m/s]; d thickness [m]; distance between the tiles [m]; cellsize [m]. A distance of
// 0 or less, or not finite (nodata), means no drainage: 0. Never negative.
double TileDrainage(double drainable, double kr, double ks, double d, double distance,
                    double cellsize);

// The flux limiter of boundary k (1..n-1): qk, the flux across the bottom of layer k, cut so that
// the trial contents of layers k and k + 1 after tau [s] (from the start contents thetaUpper
// and thetaLower and the fluxes qAbove = q[k-1], qk, qBelow = q[k+1]) do not overfill layer k
// from below and do not turn their heads against the present heads h[k], h[k+1] by more than
// 1 mm; a cut flux is found by bisection on a factor common to qk and QI[k] (QI[k] is scaled in
// place) of at most 51 passes. Where the crossing grows or shrinks steadily with the factor and
// the heads still cross at 2^-51, the bisection's end, qk and QI[k] are scaled by 2^-51 at once,
// bit for bit as after all its passes. A boundary next to a layer without thickness is returned
// unchanged.
double LimitLayerFlux(const HydraulicColumn& column, double thetaUpper, double thetaLower,
                      double qAbove, double qk, double qBelow, double tau, int k, double* QI,
                      const double* h);

// The fluxes of one pass: q[0] = -qIn (input rate qIn [m/s], downward positive; capped at
// reducedKSat when layer 1 is frozen), the Darcy fluxes of the boundaries 1..min(L, n - 1)
// (L from max(floor(G) + 1, lowerBound), n - 1 when the river range reaches n), the interflow
// and tile drainage of the layers above the groundwater layer, then the limiter from the top.
// A boundary of a layer without thickness carries nothing. Returns the tile drainage rate of
// the pass [m/s] (already part of QI at the drainage layer).
double ComputeFluxes(const HydraulicColumn& column, const HydraulicCell& cell, double qIn,
                     double tau, int lowerBound, const double* src, const double* snk,
                     const double* theta0, const double* thetaIt, const double* h, double* q,
                     double* QI);

// Tolerances of the iteration.
struct IterationLimits {
  double maxError = 1e-5;       // largest change of a content that ends it [m3/m3]; x5 from
                                // pass 21 on
  double maxIterations = 100.0; // most passes (a real number as read)
};

// What the iteration hands back besides the arrays.
struct IterationResult {
  int iterations = 0;      // passes made
  double lastChange = 0.0; // largest content change of the last pass [m3/m3]
  double drainage = 0.0;   // tile drainage rate [m/s]
  double gwin = 0.0;       // river infiltration into the column [m/s]
  double gwex = 0.0;       // exfiltration from the column into the river [m/s]
  double suction = 0.0;    // mean suction returned by the heads of the last pass [m]
  LayerUpdateStatus update = LayerUpdateStatus::kDone; // of the last pass
};

// The Richards iteration of one cell sub-step of tau [s]. theta0: the start contents; theta:
// in the start contents, out the contents of the last pass; thetaIt: the iterate (in: the start
// contents); h: heads (h[n] as the caller left it); q and QI are set here (0 where not
// computed); src and snk the river source and sink rates (in/out, may be corrected by the layer
// update); psi0 and thetaWork: scratch of n + 1. Passes until the largest change is within the
// tolerance or maxIterations passes are made; at least one pass.
IterationResult RichardsIteration(const HydraulicColumn& column, const HydraulicCell& cell,
                                  const IterationLimits& limits, double qIn, double tau,
                                  int lowerBound, const double* theta0, double* theta,
                                  double* thetaIt, double* h, double* q, double* QI, double* src,
                                  double* snk, double* psi0, double* thetaWork);

} // namespace torrix
