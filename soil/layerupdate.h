// The soil model's layer update: new water contents of a column from the fluxes with the repair
// of over- and under-saturated layers, the relaxation step of the column iteration, and the
// groundwater recharge of a sub-step. Free functions over one cell's arrays (column conventions
// in soil/soilflux.h); they write no message: a failure is returned as a status the caller
// reports with the cell and step.
//
// Exchange rates of a layer, all [m/s] and positive in the direction named: A[k] interflow
// (lateral outflow), B[k] exfiltration from the layer into the river, C[k] infiltration from
// the river into the layer; SB and SC the column's sums of exfiltration and river infiltration.
// The balance of layer k over the sub-step dt [s]:
//   theta_new[k] = theta_old[k] + (q[k] - q[k-1] - A[k] - B[k] + C[k]) dt / dz[k].
#pragma once

#include "soil/soilflux.h"

namespace torrix {

// The fluxes and exchange rates of one column, layers 0..n (q from 0, A, B, C from 1).
struct LayerExchange {
  double* q = nullptr; // flux through the lower boundary of layer k [m/s], upwards positive
  double* A = nullptr; // interflow [m/s]
  double* B = nullptr; // exfiltration into the river [m/s]
  double* C = nullptr; // infiltration from the river [m/s]
  double SB = 0.0;     // column sum of exfiltration [m/s]
  double SC = 0.0;     // column sum of river infiltration [m/s]
};

// How the column meets the groundwater and the river.
struct ColumnCoupling {
  int groundwaterLayer = 0;          // layer holding the groundwater table (truncated level)
  int firstLayer = 0;                // lowest start of the layer walk
  bool riverCoupling = false;        // groundwater model on and surface-water interaction 2
  bool exfiltrationCoupling = false; // groundwater model on and surface-water interaction >= 1
};

enum class LayerUpdateStatus {
  kDone,             // every layer repaired, or nothing to repair
  kPassLimitReached, // the last allowed pass still changed fluxes: a layer may lie outside
                     // [theta_min, theta_sat]; contents and fluxes still balance
  kZeroThickness,    // a layer of the walk has no thickness; nothing was changed
};

// New contents theta_new of the layers 1..m from the balance above, with repair passes (at most
// passLimit, each from layer m up to 1) that move the excess of an over-saturated layer and the
// deficit of an under-saturated one into the neighbouring fluxes, the interflow or the river
// exchange. m is two layers below the first layer, from groundwaterLayer + 3 on, under which no
// river exchange remains. The returned contents always match the returned fluxes, so water is
// conserved also when the passes run out.
LayerUpdateStatus UpdateLayerContents(int passLimit, const ColumnCoupling& coupling,
                                      const SoilLayers& column, const double* thetaOld,
                                      double* thetaNew, LayerExchange& x, double dt);

// One iteration i (1, 2, ...) of the column solver: the contents of the balance above become
// thetaIt, and thetaAvg the relaxed contents (the mean with the previous iterate for i < 4,
// from i = 4 on the running mean with weight relaxationCount = i - 3). Layers 1..m as in
// UpdateLayerContents but from groundwaterLayer on; a layer without thickness is left as it is.
// Returns the largest absolute change of a layer's content since the previous iterate.
double MaxContentChange(int iteration, const ColumnCoupling& coupling, const SoilLayers& column,
                        const double* thetaOld, double* thetaIt, double* thetaAvg,
                        const LayerExchange& x, long long& relaxationCount, double dt);

// Where the groundwater table stood at the start of the sub-step and where it stands now.
struct GroundwaterLevels {
  int oldLayer = 0;      // i: layer holding the table at the start
  int newLayer = 0;      // j: layer holding it now
  double oldLevel = 0.0; // L0 [m, geodetic]
  double newLevel = 0.0; // L1 [m, geodetic]
};

// The cell's link to the groundwater.
struct GroundwaterCell {
  double baseflow = 0.0;               // the cell's base flow [m/s]
  bool groundwaterModelActive = false; // adds SB - SC to the recharge
  bool externalTable = false;          // the table is taken over from an external model
};

// Groundwater recharge of a sub-step [mm]: the base flow and the inflow X[0] from the
// groundwater (plus SB - SC with the groundwater model) times F, plus the storage change of
// the layers the table passed. X[k] [m/s] is the inflow from the groundwater into layer k.
// With an external table, the flux out of the bottom of the layer above the table. Levels
// outside layers 1..n add no storage term.
double GroundwaterRecharge(const GroundwaterLevels& levels, const SoilLayers& column,
                           const double* z, const double* theta, const double* thetaOld,
                           const double* X, const LayerExchange& x, const GroundwaterCell& cell,
                           double dt, double F);

} // namespace torrix
