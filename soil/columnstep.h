// The soil model's column step of one cell: one module sub-step of a layered soil column,
// divided into cell sub-steps, each with the water input, snow runoff, ponding and silting-up
// water, macropore infiltration, root water uptake and soil evaporation, the conceptual base
// flow and the groundwater layer, the Richards iteration (soil/layerhydraulics.h, called
// directly; a ColumnIteration may stand in for it), the groundwater table, recharge,
// infiltration excess and direct flow, and at its end the tracers (soil/soiltracers.h). Free
// functions over one cell's arrays (column conventions in soil/soilflux.h); no file, stream or
// grid table.
//
// Water of a cell sub-step, in mm: input + snow runoff + silting-up water
//   = change of the layers' water and the pond + direct flow + interflow (the tile drainage
//     included: the iteration adds it to the interflow of its layer) + base flow + real
//     transpiration and soil evaporation.
// Every flux is booked as the amount actually moved, so the balance closes to rounding: the
// base flow is the sum of what each cell sub-step took, the infiltration excess holds water
// the column pushes back through the surface, and the saturated-zone uptake books what the
// layers gave.
//
// Literature: the saturated-zone extraction and the field-capacity limit (3.45 m suction) follow
// the soil model's own rules; base flow from the groundwater distance as an exponential store
// (Beven and Kirkby 1979, A physically based, variable contributing area model of basin
// hydrology, Hydrological Sciences Bulletin 24, 43-69).
#pragma once

#include "soil/heat/heattransfer.h"
#include "soil/layerhydraulics.h"
#include "soil/soildump.h"
#include "soil/soilflux.h"
#include "soil/soiltracers.h"

#include <vector>

struct soil_table_entry;
struct tracerdefinition;

namespace torrix {

// What the column step hands to the Richards iteration for one cell sub-step. Arrays are over
// levels 0..n of the cell's column; q, QI, src and snk are 0 at the call, theta0 and thetaIt
// equal theta.
struct RichardsColumn {
  int row = 0, col = 0; // the cell
  int soilType = 0;     // its record of the soil table
  const soil_table_entry* soil = nullptr;
  SoilLayers layers;                  // dz, theta_sat, theta_res of the soil type
  const double* z = nullptr;          // geodetic height of each layer's bottom, z[0] surface [m]
  double* h = nullptr;                // hydraulic heads, in and out [m]
  double* q = nullptr;                // flux through each layer's bottom, q[0] surface, up + [m/s]
  double* QI = nullptr;               // interflow leaving each layer [m/s]
  double* src = nullptr;              // river water entering each layer [m/s]
  double* snk = nullptr;              // water leaving each layer to the river [m/s]
  double* psi0 = nullptr;             // scratch: start suctions [m]
  double* theta0 = nullptr;           // contents at the start of the iteration [-]
  double* thetaIt = nullptr;          // the iterate [-]
  double* theta = nullptr;            // contents, in and out [-]
  double* scratch[8] = {};            // further arrays of levels 0..n for the iteration
  double groundwaterLevel = 1.0;      // layer holding the groundwater table (whole part) [-]
  double groundwaterDistance = 0;     // table height below the surface, negative below [m]
  int deepestLayer = 1;               // deepest layer the iteration must compute, in and out
  double qIn = 0.0;                   // water offered at the surface [m/s], >= 0
  bool drainage = false;              // tile drainage on ("drainage_depth" exists)
  double drainageDistance = 0.0;      // distance between drains [m]; 0 or less: none
  int drainageLevel = 0;              // layer of the drains; 0: none
  int clayLayer = 0;                  // clay layer index, 0 none
  double kSatClay = 0.0;              // saturated conductivity of the clay layer [m/s]
  double dt = 0.0;                    // sub-step length [s]
  double tangensBeta = 0.0;           // slope [-]
  double channelNetworkDensity = 0.0; // [1/m]
  double cellsize = 0.0;              // [m]
  bool permafrost = false;            // a thaw depth applies
  double thawDepth = 0.0;             // [m]
  double reducedKSat = 1e-9;          // conductivity below the thaw depth [m/s]
  const double* liquid = nullptr;     // liquid share of each layer's water [-]; null: all 1
  double maxError = 1e-5;             // bound of the iteration [-]
  double maxIterations = 100.0;
  const RiverCell* river = nullptr; // the cell's river; null: no river exchange
};

struct RichardsOutcome {
  double drainage = 0.0;   // tile drainage rate [m/s] (already inside QI)
  double gwin = 0.0;       // river infiltration rate [m/s]
  double gwex = 0.0;       // exfiltration rate into the river [m/s]
  int iterations = 0;      // passes made
  double lastChange = 0.0; // largest content change of the last pass [-]
  double suction = 0.0;    // mean suction of the last layer of the last heads computed [m]
};

// The Richards iteration of soil/layerhydraulics.h on the column: the permafrost rule on the
// conductivities (scratch[1] holds them), tile drainage, the clay layer, the river exchange;
// no heat transfer. The column step calls it unless a stand-in is handed in.
RichardsOutcome IterateRichards(RichardsColumn& column);

// A stand-in for the Richards iteration of one cell sub-step, for tests of the column step.
// Implementations must keep the balance of every layer,
// theta_new = theta0 + dt/dz (q[k] - q[k-1] - QI[k] - snk[k] + src[k]), with q[n] = 0.
class ColumnIteration {
public:
  virtual ~ColumnIteration() = default;
  virtual RichardsOutcome Iterate(RichardsColumn& column) const = 0;
};

// IterateRichards as a ColumnIteration, to set it beside the stand-ins.
class HydraulicIteration : public ColumnIteration {
public:
  RichardsOutcome Iterate(RichardsColumn& column) const override;
};

// Passes above which an iteration counts as not converged; a cell sub-step that needed more is
// noted (ColumnFluxes::unconverged) only when the limit of passes is above it.
constexpr int kReportedPasses = 100;

// A cell sub-step whose iteration did not converge within kReportedPasses passes.
struct UnconvergedSubStep {
  int iterations = 0;      // passes made
  double lastChange = 0.0; // largest content change of the last pass [-]
};

// One land-use layer of the cell.
struct LanduseLayerInput {
  bool present = false;              // the layer's "landuse" value is above nodata
  RootUptakeParameters uptake;       // of the land-use record
  double HReduDry = 0.0;             // suction where dry stress begins [m]
  double rootDepth = 0.0;            // [m]
  double vegetationCover = 0.0;      // [-]
  double potentialTranspiration = 0; // [mm per module sub-step]
};

// How the module's sub-step divides.
enum class SubStepMethod { kFixed = 2, kDynamic = 3 };

// One tracer of the cell, as the column step reads it (soil/soiltracers.h holds the rules).
struct ColumnTracerCell {
  const tracerdefinition* definition = nullptr; // evaporating, max_conc, the decay's half-life
  double cIn = 0.0;        // concentration of the water input and the snow runoff
  double cSiltingUp = 0.0; // of the silting-up water: the surface store's (kind 1) or that of
                           // the silting-up module's direct runoff (kind 0)
  double cRiver = 0.0;     // of the river water entering the layers
};

// One tracer's state in the cell, carried from step to step.
struct ColumnTracerState {
  double* values = nullptr; // levels 0..n of its storage stack, level 0 the surface water:
                            // amounts [conc x mm], for an evaporating tracer concentrations
  // The groundwater's concentration under the cell: with the groundwater model that model's
  // layer 1, which water brought into the column carries and the saturated zone's mixing
  // renews; without it the concentration of the water a negative base flow brings (the
  // conceptual store: as the caller sets it, unchanged).
  double cGroundwater = 0.0;
};

// What one tracer carried out of the column over the module sub-step [conc x mm], booked as
// the water of ColumnFluxes is: direct flow, interflow, base flow (without the groundwater
// model net of what a negative base flow brought; with it the exfiltration and the return flow
// the layers could not hold) and what went to the groundwater model (net).
struct ColumnTracerFluxes {
  double direct = 0.0, interflow = 0.0, baseflow = 0.0, groundwaterExchange = 0.0;
};

// Everything the column step of one cell reads, with units.
struct ColumnInput {
  int row = 0, col = 0;
  int soilType = 0; // record of the soil table
  const soil_table_entry* soil = nullptr;
  int n = 0;                // layers
  double stepSeconds = 0.0; // length of the module sub-step, 60 dt / N [s]
  SubStepMethod method = SubStepMethod::kFixed;
  double minStep = 0.0;                              // shortest dynamic cell sub-step [s]
  double waterInput = 0.0;                           // [mm per module sub-step]
  double potentialEvaporation = 0;                   // [mm per module sub-step]
  double potentialTranspiration0 = 0.0;              // total of layer 0 [mm per module sub-step]
  std::vector<LanduseLayerInput>* landuse = nullptr; // layers 1..m (element 0 unused)
  double snowStorage = 0.0;                          // "snowstorage_solid" [mm]; 0 without the grid
  double snowRunoffFraction = 0.0;                   // of the subbasin [-]
  bool ponding = false;                              // "max_ponding_storage" above 0
  double maxPonding = 0.0;                           // [mm]
  int siltingUpKind = -1; // -1 none, 0 to direct flow, 1 into the surface store
  double siltingUp = 0.0; // silting-up water of the module sub-step [mm]
  bool macropores = true; // macropore infiltration allowed
  // Lakes of "[lake_model]": a lake cell under 1 mm or more of pond stands under the lake, with
  // neither macropores nor river exchange (and with a lake flow control other than 1 no cell
  // has them).
  int lakeFlowControl = 0;
  bool lakeCell = false;
  // The cell's river (interaction 0: none); its pond is set per cell sub-step.
  RiverCell river;
  double clayDepth = 0.0;         // [m]; 0 no clay layer
  double kSatClay = 0.0;          // [m/s]
  bool conceptualBaseflow = true; // no groundwater model and no external table
  // With the groundwater model: the rate at which its last sub-step drew water from the cell's
  // saturated zone (negative: brought water into it) [m/s], the cell's "baseflow" as that model
  // left it. The column gives or takes it, and what it cannot hold leaves through the surface
  // as the cell's base flow: the aquifer's water reaching the rivers. What a gaining reach of
  // the cell draws from the saturated layers is base flow too.
  bool groundwaterModel = false;
  double groundwaterExchange = 0.0;
  bool externalTable = false; // an external model's table is in force: the recharge is the
                              // flux into the groundwater layer
  double kelsqlat = 0.0;      // [1/m]
  double qbReduction = 0.0;   // [mm per model step]
  int subStepCount = 1;       // N
  bool drainage = false;
  double drainageDistance = 0.0; // [m]; 0 or less: no tiles in the cell
  int drainageLevel = 0;         // layer of the tiles; 0: none
  double tangensBeta = 0.0;
  double channelNetworkDensity = 0.0;
  double cellsize = 0.0;
  bool permafrost = false;   // a thaw depth applies to the cell
  double thawDepth = 0.0;    // [m]
  double reducedKSat = 1e-9; // [m/s]
  double maxError = 1e-5;
  double maxIterations = 100.0;
  bool storageCoefficient = false; // "gw_storage_coeff_1" exists
  // Soil heat ([heat_transfer] on): the temperatures of ColumnState advance in heat sub-steps
  // and give the iteration each layer's liquid share; off, every share is 1.
  bool heat = false;
  const SoilHeatParameters* heatParameters = nullptr;
  HeatCellInput heatCell;
  // Dump mode (soil/soildump.h): each cell sub-step is checked after its iteration and heat
  // steps; a flagged one hands out its snapshot in ColumnFluxes::dumps, then the cell stops
  // (close) or is set back (repair alone) or goes on as it is.
  DumpCellInput dump;
  // Tracers: each moves with the water at the end of every cell sub-step (StepColumnTracer of
  // soil/soiltracers.h), its state in ColumnState::tracers, its sums in ColumnFluxes::tracers.
  // The water is the same with tracers or without.
  int tracers = 0;
  const ColumnTracerCell* tracer = nullptr; // [0..tracers-1]
  // With the groundwater model: "aquifer_thickness_1" [m]; what of it lies below the column
  // joins the saturated zone's mixing.
  double aquiferThickness = 0.0;
};

// The cell's state, carried from step to step (arrays over levels 0..n: the cell's stack
// levels).
struct ColumnState {
  double* theta = nullptr;
  double* h = nullptr;
  double* q = nullptr;
  const double* z = nullptr;
  double groundwaterLevel = 1.0;        // [-]
  double thetaInGwLevel = 0.0;          // [-]
  double groundwaterDistance = 0.0;     // [m]
  double pond = 0.0;                    // [mm]
  double* temperature = nullptr;        // levels 0..n of "Soil_Temperature_Stack" [degC]; heat only
  ColumnTracerState* tracers = nullptr; // [0..ColumnInput::tracers-1], in and out
};

// Sums over the cell sub-steps of one module sub-step [mm], and the states after it.
struct ColumnFluxes {
  double directflow = 0, interflow = 0, baseflow = 0, drainage = 0;
  double recharge = 0, percolation = 0, capillaryRise = 0, macropore = 0;
  double infiltrationExcess = 0, totalInfiltration = 0, realEvaporation = 0;
  double riverInfiltration = 0, riverExfiltration = 0;
  // With the groundwater model: what the column gave to it (negative: took from it).
  double groundwaterExchange = 0;
  std::vector<double> realTranspiration; // [0..m]; [0] all layers and the soil evaporation
  double SB1 = 0, meanThetaRootZone = 0, SB2 = 0, ROOT = 0; // [-], [m], [mm], [mm]
  int substeps = 1;
  double gwStorageCoeff = 0.0; // [-]
  int maxIterations = 0;       // most passes of the iteration in a cell sub-step
  double lastChange = 0.0;     // its last change [-]
  // The cell sub-steps that did not converge, in order; the shell reports them.
  std::vector<UnconvergedSubStep> unconverged;
  // Layers found below their residual content (by more than rounding) at the end of a cell
  // sub-step, counted over the sub-steps: 0 unless a layer lost water it does not hold.
  int layersBelowResidual = 0;
  // Of the last cell sub-step [mm]: [0] soil evaporation, [k] transpiration from layer k;
  // interflow per layer; the surface flux -q[0] kappa.
  std::vector<double> etrDetail, interflowDetail;
  double infiltrationLast = 0.0;
  // Soil heat: the thaw depth [m, negative below the surface, 0 not thawed], the frozen
  // thickness below the groundwater table [m] and the heat sub-steps of the module sub-step.
  double thawDepth = 0.0;
  double frozenInGroundwater = 0.0;
  int heatSubSteps = 0;
  // Dump mode: the flagged cell sub-steps, in order; with closeAfterDump the first one ended the
  // cell.
  std::vector<DumpRecord> dumps;
  std::vector<ColumnTracerFluxes> tracers; // [0..ColumnInput::tracers-1]
};

// Arrays of one row's thread, allocated once per row for n layers and m land-use layers.
struct ColumnWork {
  ColumnWork(int n, int m);
  int n, m;
  std::vector<double> theta0, thetaIt, QI, src, snk, psi0, X, M, K, T, E, etrSum, rho, fraction,
      thetaFc, layerTranspiration, layerEvaporation, thetaStart, scratch;
  // Base flow taken from each layer in the cell sub-step [m/s] (beside X, what a negative base
  // flow brought into each).
  std::vector<double> D;
  std::vector<double> Tp, Tr; // [0..m] potential and real transpiration of a sub-step [mm]
  // Contents at the dry-stress suction of land-use layer j: row j of dryContents (levels 0..n),
  // kept while the soil record and the layer's HReduDry are drySoil[j] and drySuction[j], as
  // they mostly are from cell to cell of a row. Records must outlive the work arrays.
  std::vector<double> dryContents;
  std::vector<const soil_table_entry*> drySoil;
  std::vector<double> drySuction;
  HeatWork heat;           // soil heat arrays (sized even when heat is off)
  ColumnTracerWork tracer; // the tracers' arrays (sized even without tracers)
  // Dump mode: the snapshot of the cell sub-step; R of the cell's last root water uptake; the
  // mean suction of the iteration's last heads, kept from cell to cell of the row (0 before the
  // row's first iteration) [m].
  DumpSnapshot dumpSnapshot;
  int rootLayers = 0;
  double meanSuction = 0.0;
};

// Number of cell sub-steps of a module sub-step: 1 for the fixed method; for the dynamic one
// the module sub-step over the shortest travel time d/(kr Ks) of the layers above the
// groundwater layer (kr = 1 with water input), not shorter than minStep. With frozen ground
// (liquid, the liquid share per layer) kr is taken at a content of at most max(0.5, liquid).
int WaterSubSteps(const ColumnInput& in, const double* theta, double groundwaterLevel,
                  const double* liquid = nullptr);

// The layer of the groundwater table: the deepest layer, counting up from n, that is not full
// (theta <= 0.9995 theta_sat); 1 when all are full.
int GroundwaterLayer(const SoilLayers& column, const double* theta);

// One module sub-step of the cell. With heat (ColumnInput::heat) the temperatures of
// ColumnState advance in heat sub-steps. Their count n_h comes from one discarded explicit trial
// step over the module sub-step itself (stepSeconds, 60 dt / N), the interval the heat steps
// divide, so that the bounds of [heat_transfer] hold for the heat steps actually taken: the
// fewest steps that keep the trial's change of layer 1 per step within a quarter of the
// air-soil difference, the count growing no further once a step has come down to the shortest,
// and no step longer than the longest (torrix::HeatSubSteps). n_h is combined with the cell
// sub-steps (torrix::CombineSubSteps, which may raise either); r_h heat steps of
// stepSeconds / n_h follow the iteration of every cell sub-step, whose last liquid shares the
// next iteration takes; then the thaw depth.
//
// The count is not refined where a layer freezes or thaws. At the default bounds a heat step
// is mostly the longest, 1800 s, and one such step takes a layer across a sharp freezing range
// (a tenth of a degree) at once; the apparent capacity of its start temperature then misses the
// latent heat of the way (a seventh of the heat of a freezing winter, the front an eighth too
// deep). Steps short enough to see the range would be seconds long, and a count that depends
// on the freezing range would change what the bounds of [heat_transfer] mean. Instead every
// heat step accounts the latent heat of its way exactly (torrix::HeatStep): each layer ends at
// the temperature that holds the heat the step brought it, latent heat included, so the heat
// balance closes at any step length the bounds allow, and the count and the bounds keep their
// meaning.
ColumnFluxes ComputeColumn(const ColumnInput& in, ColumnState& state, ColumnWork& work);
// The same into out, whose arrays keep their memory (one per row in a cell loop).
void ComputeColumn(const ColumnInput& in, ColumnState& state, ColumnWork& work, ColumnFluxes& out);
// With a stand-in for the Richards iteration.
ColumnFluxes ComputeColumn(const ColumnInput& in, ColumnState& state, ColumnWork& work,
                           const ColumnIteration& iteration);
void ComputeColumn(const ColumnInput& in, ColumnState& state, ColumnWork& work,
                   const ColumnIteration& iteration, ColumnFluxes& out);

} // namespace torrix
