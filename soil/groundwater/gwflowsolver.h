// The groundwater flow solver of one sub-step: heads of a stack of aquifer layers by a
// cell-centred finite-difference form of the time-weighted two-dimensional groundwater flow
// equation in each layer, vertical leakage between neighbouring layers, solved layer by layer by
// successive over-relaxation with a fixed or an adaptive factor; the Darcy fluxes, the rate at
// which layer 1 releases water to the soil model ("baseflow") and the balance of every layer.
// Free functions over plain structs of row-pointer grids; no file, stream, grid table or process
// exchange (the halo exchange and the cross-process reductions come in as callables,
// ProcessLinks). gwflowclass (soil/groundwater/gwflow.h) resolves the grids and calls SolveSubStep.
//
// Cell balance of the solve, for cell (r, c) of layer l over the sub-step dt [s]:
//   A Se (h - hOld) / dt = sum_k ck (h~k - (alpha h + (1 - alpha) hOld)) + A (L_l - L_l-1 + q)
// with A = dx dy, ck the conductance of the interface to neighbour k (dx/dy Ty north and south,
// dy/dx Tx east and west, T the harmonic mean of the two cells' transmissivities), h~k =
// (1 - alpha) hOld_k + alpha h_k, Se the storage coefficient (the layer's when the cell starts
// the sub-step confined, hOld >= top, else layer 1's), L the leakage and q the fixed inflow.
// Literature: the block-centred form as in McDonald and Harbaugh (1988), A modular
// three-dimensional finite-difference ground-water flow model, USGS TWRI 6-A1, ch. 2;
// red-black successive over-relaxation as in Young (1971), Iterative Solution of Large Linear
// Systems, Academic Press, and Saad (2003), Iterative Methods for Sparse Linear Systems, 2nd ed.,
// SIAM, sec. 4.1 and 12.4.
//
// Cells are updated red-black: the colour of (r, c) is the parity of r + c in the whole grid,
// and a half-sweep updates one colour from the heads of the other. Heads are therefore the same
// bit for bit for any thread count and any division of the rows among processes, provided the
// halo exchange runs between the half-sweeps (IterateLayer does so through the links).
//
// Use, in the module: fill an Aquifer once the grids are resolved (cells = torrix::OwnCells of
// the module), size a SweepWork with AllocateSweepWork at set-up, and every sub-step call
//   SolveSubStep(aquifer, work, links)
// with links.exchangeHalo = [this](double** g) { torrix::ExchangeGridHalo(Layout(), g); } and
// links.maximum, links.sum = px::AllReduce(value, px::Op::Max or Sum) (core/gridexchange.h,
// core/procexchange.h); then write the progress entry from work.reports.
//
// Grid rows. "band": the process's rows firstRow..lastRow of its CellSpan; "band+1": one more row
// above and below, within 1..nrows. A grid read at a neighbour cell must cover band+1 and hold
// current values in the halo cells of other processes. Columns are 1..ncols.
#pragma once

#include "core/cellloop.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace torrix {

// The grids of one aquifer layer l (1 = top). Inputs are handles to grid-table entries, read
// only; the others are the module's own grids, which the solver writes.
struct AquiferLayerGrids {
  // Inputs.
  double** thickness = nullptr;   // b, "aquifer_thickness_" [m], band+1
  double** kx = nullptr;          // "gw_k_x_" [m/s], band+1
  double** ky = nullptr;          // "gw_k_y_" [m/s], band+1
  double** storage = nullptr;     // S, "gw_storage_coeff_" [-], band
  double** fixedHead = nullptr;   // "gw_boundary_fix_h_" [m]; nodata: the cell is solved; band
  double** fixedInflow = nullptr; // q, "gw_boundary_fix_q_" [m/s], counted where above nodata;
                                  // band
  double** leakageCoefficient = nullptr; // "gw_kolmation_" [1/s], layers 1..n-1 (null for n);
                                         // band
  double** top = nullptr;                // upper limit of the layer [m], band+1
  // Written by the solver.
  double** head = nullptr;       // h [m], band+1
  double** headOld = nullptr;    // h at the start of the sub-step [m], band+1
  double** headOldOld = nullptr; // h at the start of the previous sub-step [m], band+1
  double** headIter = nullptr;   // h before the previous sweep [m], band (adaptive factor)
  double** transX = nullptr;     // Tx of the interface to (r, c + 1) [m2/s], band+1
  double** transY = nullptr;     // Ty of the interface to (r + 1, c) [m2/s], band+1
  double** fluxX = nullptr;      // Darcy velocity towards c + 1 [m/s]; nodata: no interface;
                                 // band (nothing reads it at a neighbour)
  double** fluxY = nullptr;      // Darcy velocity towards r + 1 [m/s], as fluxX; band
  double** leakage = nullptr;    // L_l, flow from layer l + 1 up into l [m/s], band+1 (0 in
                                 // layer n)
  double** balance = nullptr;    // storage change the flows do not explain [mm per sub-step],
                                 // band
};

// Grids of the whole stack (handles, read only, except baseflow).
struct AquiferSharedGrids {
  double** zones = nullptr;     // zone grid; a cell takes part where its value is above nodata;
                                // band+1
  double** elevation = nullptr; // "[elevation_model]" [m], band
  double** distance = nullptr;  // "groundwater_distance" D, signed, negative below the
                                // surface [m], band
  double** pond = nullptr;      // "ponding_storage" [mm], band; null: ponds not used
  double** silting = nullptr;   // "SurfStorSiltingUp" [mm], band; null: not used
  double** glacier = nullptr;   // glacier fraction g [-] (clamped to 0..1), band+1; null: none
  double** thawDepth = nullptr; // thaw depth P [m; its size counts], band+1; null: none
  double** frozen = nullptr;    // "frozenSoilInGroundwater" F [m], band+1; null: none (takes
                                // precedence over thawDepth when both are given)
  double** cellSizeX = nullptr; // "CellSizeX" dx [m], band; null: the grid's cell size
  double** cellSizeY = nullptr; // "CellSizeY" dy [m], band; null: the grid's cell size
  double** baseflow = nullptr;  // "baseflow": rate at which layer 1 released water [m/s],
                                // positive when it lost water; band
};

// The section's values and the grid's shape, as the solver uses them.
struct AquiferSettings {
  int nrows = 0, ncols = 0;
  double nodata = -9999.0; // nodata value of every grid
  double cellSize = 0.0;   // [m], where no cell-size grids are given
  int flowControl = 1;     // 3: no lateral exchange between cells of different zones
  int maxIterations = 1;   // maxiter: most sweeps per layer and sub-step (at least one is made)
  double maxError = 0.0;   // maxerror_allowed: the iteration stops when the largest change of a
                           // sweep is at most this [m] (a confined cell's change counts a fifth)
  double alpha = 1.0;      // time weight of the new heads [-] (1 implicit, 0 explicit)
  double sor = 1.0;        // relaxation factor [-]; 0 or less: adaptive factor per cell
  double dt = 0.0;         // sub-step: 60 x time interval [min] / sub-step count [s]
};

// Everything a sub-step reads and writes. layers[1..n]; layers[0] is not used.
struct Aquifer {
  AquiferSettings settings;
  AquiferSharedGrids grids;
  std::vector<AquiferLayerGrids> layers;
  // The process's band, column ranges and owner grid ("MPIRegions", null: every band cell is
  // this process's): torrix::OwnCells of the module. An own cell is a cell of this process
  // whose zone value is above nodata; an active cell is an own cell with g < 1.
  CellSpan cells;

  int LayerCount() const { return static_cast<int>(layers.size()) - 1; }
};

// What a sub-step needs from the other processes. An empty callable stands for one process:
// no exchange, and a reduction that returns its argument.
struct ProcessLinks {
  // Makes the halo cells of a band+1 grid current (modelobject::MPIExchangeHalo); collective.
  std::function<void(double** grid)> exchangeHalo;
  // The largest, and the sum, of value over all processes, known to every process; collective.
  std::function<double(double value)> maximum;
  std::function<double(double value)> sum;
};

// What the iteration of one layer in one sub-step did (the module's progress entry and log).
struct LayerReport {
  int iterations = 0;          // sweeps made
  double lastChange = 0.0;     // largest (weighted) change of the last sweep, all processes [m]
  double factorSum = 0.0;      // adaptive factors of the last sweep, this process: their sum
  double factorCount = 0.0;    // and their number
  long zeroDenominators = 0;   // solved cells of this process that kept their head because the
                               // denominator of their update was 0 (Se = 0 and no conductance)
  double oscillations = 0.0;   // oscillating cells, all processes
  double oscillationSum = 0.0; // sum of their last head change |h - hOld|, all processes [m]
  double oscillationMax = 0.0; // largest of those changes, all processes [m]

  // The factor the progress entry reports: the mean adaptive factor of the last sweep (0 when
  // none was taken), else the fixed SOR parameter.
  double Factor(const AquiferSettings& settings) const;
};

// One solved cell's update, fixed for the iteration of a layer in a sub-step: the new value is
//   h* = constant + north h(r-1, c) + south h(r+1, c) + east h(r, c+1) + west h(r, c-1).
struct SweepCell {
  double north = 0.0, south = 0.0, east = 0.0, west = 0.0; // alpha ck / denominator [-]
  double constant = 0.0; // the terms of the numerator that stay fixed, / denominator [m]
  std::int32_t column = 0;
  std::int32_t flags = 0; // SweepCellFlag
};

enum SweepCellFlag : std::int32_t {
  kSweepConfined = 1, // hOld >= top: the cell's change counts a fifth
  // The interface to the neighbour conducts; without it the neighbour is not read (outside the
  // zones its head may be anything).
  kSweepNorth = 2,
  kSweepSouth = 4,
  kSweepEast = 8,
  kSweepWest = 16,
};

// Work arrays of the iteration, owned by the module and made once at set-up (AllocateSweepWork);
// the iteration itself allocates nothing.
struct SweepWork {
  std::vector<SweepCell> cells;  // per band row a slot of its column range's width: the red
                                 // cells of the row, then the black ones
  std::vector<long> rowSlot;     // per band row (row - firstRow): first index of its slot
  std::vector<int> rowRed;       // per band row: red cells in the slot
  std::vector<int> rowBlack;     // per band row: black cells after them
  std::vector<double> rowChange; // per band row: largest weighted change of the sweep [m]
  std::vector<double> rowFactorSum, rowFactorCount; // per band row: adaptive factors
  std::vector<long> rowZero;                        // per band row: zero denominators
  std::vector<LayerReport> reports;                 // per layer 1..n, of the last sub-step
};

// Sizes work for the aquifer's cells and layers.
void AllocateSweepWork(const Aquifer& aquifer, SweepWork& work);

// Whether a storage coefficient can make the denominator of an update 0 (a cell without
// conductances, or alpha = 0): the module refuses such a value at set-up.
inline bool StorageCoefficientAllowsZeroDenominator(double storage) {
  return !(storage > 0.0);
}

// The terms of a cell's balance as the sweep's update and BalanceLoop take them, for whoever
// must move something with the water the solve moves (the tracers, soil/groundwater/gwtracers.h):
// the same arithmetic, so that volumes built from them are those the solve balances.

// The conductances of a cell's four interfaces [m2/s]: dx/dy Ty north and south, dy/dx Tx east
// and west; 0 where the interface does not conduct (a neighbour beyond the grid or outside the
// zones among them).
struct Conductances {
  double n = 0.0, s = 0.0, e = 0.0, w = 0.0;
  double Sum() const { return n + s + e + w; }
};
// Of cell (r, c) of the layer, from the transmissivities of the sub-step (band+1 current).
Conductances CellConductances(const Aquifer& aquifer, int layer, int r, int c);
// A = dx dy of the cell [m2].
double CellArea(const Aquifer& aquifer, int r, int c);
// The time-weighted head (1 - alpha) hOld + alpha h of the solve [m].
inline double WeightedHead(const AquiferLayerGrids& L, double alpha, int r, int c) {
  return (1.0 - alpha) * L.headOld[r][c] + alpha * L.head[r][c];
}
// Storage coefficient Se of a cell in the solve and the balance [-]: the layer's while the cell
// starts the sub-step confined (hOld >= top), else layer 1's.
double EffectiveStorage(const Aquifer& aquifer, int layer, int r, int c);
// Net vertical inflow into a cell of the layer, L_l - L_l-1 [m/s].
double LeakageInflow(const Aquifer& aquifer, int layer, int r, int c);

// The sub-step, in this order (the module then writes its control-point record):
//  1. LeakageLoop for l = 1..n-1, halo exchange of L_l;
//  2. PrepareLayer for l = 1..n, halo exchange of h, hOld, hOldOld of every layer;
//  3. halo exchange of the thaw-depth and frozen-soil grids when given;
//  4. TransmissivityLoop for l = 1..n;
//  5. per layer l: halo exchange of transX and transY, IterateLayer, CountOscillations
//     (combined over processes into the layer's report);
//  6. halo exchange of every layer's head; FluxLoop for l = 1..n;
//  7. ExchangeLoop ("baseflow");
//  8. BalanceLoop for l = 1..n.
// The reports of the layers are in work.reports.
void SolveSubStep(const Aquifer& aquifer, SweepWork& work, const ProcessLinks& links);

// The loops of the sub-step, each one pass of the cell loop over the band.

// L_l between layer l and l + 1 (l < n): k_l x the head difference, at most 1 m either way;
// downwards into an unconfined lower layer only by as much as the upper head stands above the
// lower layer's top.
// A cell of this process that is not active gets 0; other processes' cells are left alone.
void LeakageLoop(const Aquifer& aquifer, int layer);
// Start of the sub-step in active cells: hOldOld <- hOld; layer 1 from the soil model's
// groundwater level (elevation + distance, plus ponding or silting-up storage where the table
// is at the surface), deeper layers from their last heads; h, hOld and hIter alike. A fixed-head
// cell takes its fixed head as h, hOld, hOldOld and hIter here, before any transmissivity or
// sweep reads it, so that no sweep order can see it otherwise.
void PrepareLayer(const Aquifer& aquifer, int layer);
// Tx and Ty of every band cell (0 where not active), with thaw depth or frozen thickness in
// layer 1, glacier cells closed, the zone rule of flow control 3, the dry-side rules and the
// harmonic mean.
void TransmissivityLoop(const Aquifer& aquifer, int layer);
// The iteration of one layer: the sweep coefficients of the solved cells, then sweeps of a red
// and a black half, each after a halo exchange of h, until maxIterations sweeps are made or the
// largest weighted change over all processes is at most maxError. The head's halo cells are
// not current on return. Fills and returns work.reports[layer] (iterations, change, factors,
// zero denominators).
const LayerReport& IterateLayer(const Aquifer& aquifer, int layer, SweepWork& work,
                                const ProcessLinks& links);
// Oscillating own cells of the layer on this process (the change over the sub-step against
// the change over the previous one, opposite signs, both beyond maxError): count, the sum and
// the largest of |h - hOld|.
struct OscillationTotals {
  double count = 0.0;
  double sum = 0.0; // [m]
  double max = 0.0; // [m]

  // Adds the totals of further cells (in row order, for a sum independent of the threads).
  OscillationTotals& operator+=(const OscillationTotals& other) {
    count += other.count;
    sum += other.sum;
    max = max > other.max ? max : other.max;
    return *this;
  }
};
OscillationTotals CountOscillations(const Aquifer& aquifer, int layer);
// Darcy velocities of every band cell of this process: k (h - h_neighbour) / d towards the
// east and the south neighbour; nodata where the neighbour lies outside the zones, 0 at the grid
// edge, towards a cell wholly under glacier and in cells that are not active.
void FluxLoop(const Aquifer& aquifer, int layer);
// "baseflow" in own cells: (hOld - h) of layer 1 x S_1 / dt; 0 where g >= 1.
void ExchangeLoop(const Aquifer& aquifer);
// The balance of the layer in own cells [mm per sub-step]: Se (h - hOld) minus the lateral and
// vertical volumes per area, both from the same storage coefficient, heads and conductances as
// the solve (the fixed inflow is not among the flows: it shows in the balance); 0 in own cells
// that are not active. A cell of this process whose zone value is not above nodata gets nodata
// as head.
void BalanceLoop(const Aquifer& aquifer, int layer);

} // namespace torrix
