// Tracers in the groundwater: the concentration of every tracer in every aquifer layer, carried
// by the water that the solve of a sub-step (soil/groundwater/gwflowsolver.h) moves between cells
// and layers, and decayed over the sub-step. Free functions over the solver's Aquifer and plain
// row-pointer grids; no file, stream, grid table or process exchange (the halo exchange comes
// in as the solver's ProcessLinks). gwflowclass (soil/groundwater/gwflow.h) holds the grids and
// calls TransportTracers after torrix::SolveSubStep.
//
// Units: every tracer, evaporating or not, is held as a concentration C [tracer unit per m3 of
// water]: the groundwater loses no water by evaporation, and the soil model reads and writes
// layer 1's grid as a concentration.
//
// Mixing of cell (r, c) of layer l over the sub-step dt [s], all volumes [m3]:
//   V = Se A s                   stored water at the start, s = b - (top - hOld) when hOld < top,
//                                else b, never below 0; Se and A as the solve takes them
//   v_k = c_k (h~_k - h~) dt     lateral, k = north, south, east, west, c_k the conductance and
//                                h~ the time-weighted head of the solve
//   v_above = -L_l-1 A dt        from the layer above (l >= 2), v_below = L_l A dt from the layer
//                                below (l < n), L_l the leakage from l + 1 up into l
//   v_q = q A dt                 the fixed inflow
//   Q = V + sum v                the water after the sub-step
//   C* = f (C V + sum_k C_donor(k) v_k + C v_q) / Q, 0 when Q <= 0,
// with f the decay factor of the sub-step and the donor of each volume the side the water comes
// from by the sign of the volume itself: the neighbour's (other layer's) C where v > 0, the
// cell's own where v <= 0 (a test of the flux grids instead can disagree with the volume's own
// sign where alpha < 1); the fixed inflow carries the cell's own C. Every layer is mixed from
// the concentrations at the start of the sub-step, and only then do the new ones replace them:
// a layer replaced before the next is mixed would hand the vertical exchange a new
// concentration on one side and an old one on the other. The volumes are taken from the heads
// of the solve (time-weighted, with its conductances and the storage coefficient Se it uses in
// every layer), not from the final heads: v between two cells is then the same
// number with opposite signs on either side and is counted at one concentration on both: the
// tracer leaving a cell is the tracer entering its neighbour, and sum C* Q over the cells
// equals f sum C V to rounding. Since the solve balances Se A (h - hOld) = sum v, Q is the next
// sub-step's V wherever a cell stays unconfined (in a confined cell V stays Se A b while the
// solve still stores Se A (h - hOld): the tracer amount there changes with the head), up to the
// solve's residual ("gw_balance"); and layer 1 restarts every sub-step from the soil model's
// water table, so the soil-groundwater exchange is not tracer-conservative.
//
// Cells: an own cell lies in the zones and belongs to this process; an active cell is an own
// cell with glacier fraction below 1. Active cells are mixed, but a fixed-head cell keeps its
// concentration (decayed): the fixed head stands for water of an outside source. Own cells that
// are not active take no part in the flows and keep theirs (decayed); their C* is nodata, as is
// that of own cells outside the zones, whose C becomes nodata.
#pragma once

#include "soil/groundwater/gwflowsolver.h"

#include <vector>

namespace torrix {

// One tracer in the stack of layers. Vectors of layers [1..n] (element 0 not used).
struct AquiferTracer {
  // C_l [tracer unit per m3]; band+1, the halo made current by TransportTracers.
  std::vector<double**> concentration;
  // C*_l, the new concentration of the last sub-step [tracer unit per m3]; nodata in own cells
  // that were not mixed; band.
  std::vector<double**> mixed;
  double decay = 1.0; // share left after one sub-step [-] (torrix::TracerDecayFactor)
};

// The water of a cell of a layer over a sub-step [m3]: what it stored at the start, and what
// flowed in (> 0) or out (< 0) across each side.
struct CellVolumes {
  double stored = 0.0;                                     // V
  double north = 0.0, south = 0.0, east = 0.0, west = 0.0; // lateral
  double above = 0.0;                                      // from the layer above (0 in layer 1)
  double below = 0.0;       // from the layer below (0 in the bottom layer)
  double fixedInflow = 0.0; // q A dt

  // Q, the water after the sub-step.
  double Total() const {
    return stored + north + east + south + west + above + below + fixedInflow;
  }
};

// The volumes of active cell (r, c) of the layer after the solve of the sub-step (heads, start
// heads, transmissivities and leakage of the solve; neighbours read at band+1).
CellVolumes LayerCellVolumes(const Aquifer& aquifer, int layer, int r, int c);

// C*_l of every tracer in the own cells of the layer, from the C of every layer as they stand
// (one pass of the cell loop; writes only C*_l of its own cells).
void MixLayerTracers(const Aquifer& aquifer, int layer, const std::vector<AquiferTracer>& tracers);

// C_l of the own cells of the layer after every layer is mixed: C*_l in active cells, C_l
// decayed in own cells that are not active, nodata in own cells outside the zones.
void TakeMixedConcentrations(const Aquifer& aquifer, int layer,
                             const std::vector<AquiferTracer>& tracers);

// The tracer step of a sub-step, after SolveSubStep: the halo exchange of every C_l (the soil
// model writes layer 1's own cells between sub-steps), MixLayerTracers for every layer, then
// TakeMixedConcentrations for every layer. Collective through links. Nothing without tracers.
void TransportTracers(const Aquifer& aquifer, const std::vector<AquiferTracer>& tracers,
                      const ProcessLinks& links);

} // namespace torrix
