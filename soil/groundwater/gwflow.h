// gwflowclass: multi-layer groundwater flow. The heads of a stack of aquifer layers on the model
// grid, solved every sub-step layer by layer from the time-weighted two-dimensional flow equation
// with leakage between neighbouring layers; layer 1 is the soil column of the soil model, reset
// every sub-step to the water table the soil model reports, and the water it releases goes back
// to the soil model as "baseflow". The tracers of "[substance_transport]" ride on the water the
// solve moves. Set-up in gwflowsetup.cpp, the sub-step in gwflowstep.cpp, outputs and links in
// gwflowoutput.cpp, the formulas in gwflowsolver.h and gwtracers.h.
//
// Control-file section "[groundwater_flow]", one value per line, the rest of a line a comment:
//   flow control parameter for, time interval for [min]          (module base; 3 = no lateral
//                                    exchange between cells of different zones)
//   method in                        read, selects nothing
//   maxiter in                       largest number of sweeps per layer and sub-step
//   maxerror_allowed in [m]          convergence limit of the largest head change, and the
//                                    threshold of an oscillating cell
//   alpha in [-]                     time weight of the new heads (1 implicit, 0 explicit)
//   sor-parameter in [-]             relaxation factor; 0 or less: adaptive factor
//   grid read parameter in           1: heads and start-of-sub-step heads from their files
//   number of layers in              n, 1 or more
//   control_row/column for control point fluxes in   row and column, 1..nrows and 1..ncols,
//                                    or 0 0 (row 0: no control point)
//   name of the control point file   the control-point table, in the output directory
//   pond flag (optional)             a line beginning with 1 (ponds used when the soil model
//                                    registers "ponding_storage") or 0; any other line is no
//                                    pond-flag line and is read as the next one
//   then per layer l = 1..n: name of grid with hydraulic heads in, Writegrid (hydraulic heads)
//   in, name of grid with x-transmissivities in, Writegrid x-transmissivities in, name of grid
//   with y-transmissivities in, Writegrid y-transmissivities in, name of grid with balances in,
//   Writegrid balances in. The transmissivity lines name the flux grids, which are written;
//   the start-of-sub-step heads are written under the heads name with "_old" before its
//   extension (h1.asc: h1_old.asc), by the heads' write code.
// "[lake_model]" (from the context): flow control parameter for, initialization method for (1
// or 2), checked only.
//
// The grids below are looked up at set-up ("{}": the aquifer layer l = 1..n); the grids
// registered hold the rows of the band and one more on each side where marked *.
// Grids (torrix::kGroundwaterGrids, soil/groundwater/gwflowgrids.h):
//   "[elevation_model]" (m, input)
//   "groundwater_recharge" (mm, input) must exist, not read
//   "groundwater_distance" (m, input) signed: elevation + distance is the water table
//   "soil_types" (-, input)
//   "baseflow" (m/s, input) written: layer 1's released water, positive when it lost water
//   "CellSizeX" (m, input) with a "RelCellArea" grid
//   "CellSizeY" (m, input) with a "RelCellArea" grid
//   "GlacierizedCells" (-, optional) the glacier share 0..1
//   "ice_firn" (-, optional) the glacier share 0..1 without "GlacierizedCells"
//   "aquifer_thickness_{}" (m, input) layer 1's is replaced by the soil profile's depth
//   "gw_k_x_{}" (m/s, input)
//   "gw_k_y_{}" (m/s, input)
//   "gw_storage_coeff_{}" (-, input)
//   "gw_boundary_fix_h_{}" (m, input) nodata: free
//   "gw_boundary_fix_q_{}" (m/s, input) nodata: none
//   "gw_kolmation_{}" (1/s, input) for l < n
//   "ponding_storage" (mm, optional) with the pond flag, and for the lakes
//   "PermafrostThawDepth" (m, optional) with "SnowFreeDaysGrid" and "ThawCoeffPermaFrost"
//   "SnowFreeDaysGrid" (d, optional) with the two others: the permafrost's thaw depth
//   "ThawCoeffPermaFrost" (m/sqrt(d), optional) with the two others: the permafrost's thaw depth
//   "ThawDepthTMod" (m, optional) the soil heat's thaw depth, without the permafrost's
//   "frozenSoilInGroundwater" (m, input) with "ThawDepthTMod"
//   "SurfStorSiltingUp" (mm, optional) when no "DirectRunoffSiltingUp"
//   "DirectRunoffSiltingUp" (mm, optional) a silting-up module that makes runoff
//   "lake_codes" (-, input) with the lakes
//   "gw_head_{}" (m, owned)* heads line
//   "gw_head_old_{}" (m, owned)* heads line, at the start of the sub-step
//   "gw_head_old_old_{}" (m, output)* registered twice: the heads of the sub-step before,
//     and (the band's rows) the iteration heads
//   "gw_transmissivity_x_{}" (m2/s, output)*
//   "gw_transmissivity_y_{}" (m2/s, output)*
//   "gw_flow_x_{}" (m/s, output)* x line, Darcy velocity
//   "gw_flow_y_{}" (m/s, output)* y line, Darcy velocity
//   "gw_balance{}" (mm, output) per sub-step, balances line
//   "gw_leakage_{}" (m/s, output)* upwards from l + 1
//   "aquifer_upper_limit{}" (m, output)*
// Control-point table: a header line, then one row per sub-step of the heads of the control cell
// and its four neighbours (-8888 beyond the grid) and the cell's "baseflow" for every layer.
//
// Tracers (InitTracerGrids), per tracer t = 1..T of the definitions and layer l = 1..n:
//   "concstor_tracer_<t>_layer_<l>_groundwater_flow"* the concentration C_l [tracer unit per m3
//     of water], every kind of tracer alike; file "<path><name:3><l>grou.<gridext>" (the whole
//     gridext), write code gridcode; with grid read parameter 1 read from that file (a start
//     state), else gwini in own cells and nodata in the other cells. The soil model reads and
//     writes layer 1's.
//   a statistics table "<path><name:3>grou<l>.<statext>" (the whole statext), statcode,
//     precision 99, title "tracer concentration for tracer <t> in layer <l> (<name>) ": per zone
//     the mean of the layer's new concentrations C* over the active cells of the last sub-step
//     of a step (weighted by "RelCellArea" when present), summed over every process.
// and per tracer, after its layers, "concflux_tracer_<t>_groundwater_flow"* (file the same name,
// write code 0): C* of layer 1, nodata where nothing was mixed. The decay factor is the
// module's own, for its sub-step (time interval / sub-step count).
//
// Errors at set-up: 8 and 9 the control point outside the grid (a column 0 with a row is
// refused too), 11 closing the control file, 12 the grid table full, 17 a line that cannot be
// read, or a value of the section no aquifer can have (number of layers 1 to 100, maxiter 1 to
// 100000, maxerror_allowed 0 or above, alpha within 0 and 1, sor-parameter below 2), 28 and 214
// the lake settings, 33 a grid missing, 62 the control-point table not created, 216 a grid value
// no aquifer can have in a cell of the basin (a storage coefficient not above 0, a negative
// conductivity, thickness of a layer below the first, or leakage coefficient). WARNINGs: a
// maxerror_allowed of 0 or above 1 m, a sor-parameter below 0 (adaptive, as 0), a grid read
// parameter other than 0 and 1. Tracers (through the status of InitTracerGrids): 12 the grid table
// full ("no free grid left 1000"), the grid reader's codes, the status of a statistics table not
// made. In a run: 65 the control-point table not opened for appending, 217 the solver diverged (a
// sweep moved a head by more than 10 km, or to NaN or infinity), naming the layer, the cell and the
// date.
#pragma once

#include "core/handovers.h"
#include "core/modulekit.h"
#include "core/startstate.h"
#include "core/subbasintables.h"
#include "core/teilmod.h"
#include "soil/groundwater/gwflowgrids.h"
#include "soil/groundwater/gwflowsolver.h"
#include "soil/groundwater/gwtracers.h"
#include "soil/pointtables.h"

#include <memory>
#include <string>
#include <vector>

struct statisticsregistry;
struct tracerdefinition;
namespace torrix {
struct ModuleContext;
}

namespace torrix {

// A value of an aquifer grid that no aquifer can have in a cell of the basin: a storage
// coefficient not above 0 (the cell's update would divide by zero where none of its interfaces
// conducts), a negative conductivity, layer thickness or leakage coefficient.
constexpr int kGroundwaterStorageCode = 216;
// The solver diverged: the last sweep of a layer moved a head by more than
// kDivergedHeadChange, or to a value that is not finite.
constexpr int kGroundwaterDivergedCode = 217;
// No head of a basin moves by 10 km in one sweep: a change beyond it is a solve running away.
constexpr double kDivergedHeadChange = 1.0e4;

// The eight lines of one aquifer layer.
struct GroundwaterLayerFiles {
  std::string heads;    // heads grid file
  int headsCode = 0;    // its write code (also of the start-of-sub-step heads)
  std::string xFlux;    // file of the x-flux grid ("x-transmissivities" line)
  int xFluxCode = 0;    // its write code
  std::string yFlux;    // file of the y-flux grid
  int yFluxCode = 0;    // its write code
  std::string balance;  // balance grid file
  int balanceCode = 0;  // its write code
  std::string oldHeads; // start-of-sub-step heads file, derived from heads
};

// The section "[groundwater_flow]" as read.
struct GroundwaterSettings {
  int method = 0;               // read, selects nothing
  int maxiter = 0;              // sweeps per layer and sub-step, at most
  double maxerrorAllowed = 0.0; // convergence limit and oscillation threshold [m]
  double alpha = 0.0;           // time weight of the new heads [-]
  double sorParameter = 0.0;    // relaxation factor [-]; 0 or less: adaptive
  int gridReadParameter = 0;    // 1: heads from their files
  int layerCount = 0;           // n
  int controlRow = 0;           // of the control point; 0: none
  int controlColumn = 0;
  std::string controlPointFile;              // with the output directory in front
  int pondFlag = 0;                          // 1: the pond-flag line reads 1
  bool pondFlagLine = false;                 // the section holds a pond-flag line
  std::vector<GroundwaterLayerFiles> layers; // [1..layerCount]
};

// The start-of-sub-step head file of a heads file: "_old" before the extension of the file's own
// name (h1.asc: h1_old.asc, head1: head1_old; a '.' of a folder is no extension).
std::string OldHeadFileName(const std::string& heads);

} // namespace torrix

class gwflowclass : public teilmodellklasse {
public:
  // section: "groundwater_flow"; the settings carry the sub-step count and the soil model's
  // zone table. *status 0, the code of a failure of the constructor body, or 103 for any other
  // exception; a failure of the module base is thrown.
  gwflowclass(int* status, const torrix::ModuleContext& context);
  ~gwflowclass() override;

  // Writes the control-point rows still buffered when the module is initialised, releases
  // the grids and the buffer.
  void DeleteModule() override;
  // Makes the grids and tables of n tracers (definitions[1..n], see above); nothing while off.
  // *status 0, or the code of a failure (what was made for the tracers is released then).
  void InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                       statisticsregistry* registry, int capacity) override;
  // Releases the tracer grids, their entries and the tables; nothing while off or without
  // tracers.
  void ClearTracers() override;
  // One sub-step (the date was stored by PrepareTimeStep): the solve, the tracers, the
  // control-point row; nothing while off.
  void RunTimeStep(long hour, long day, long month, long year) override;

  // Takes the lake switch of "[lake_model]" from the context and checks it against the pond
  // settings.
  virtual void InitLakes();
  // Transmissivities of the interfaces of every layer, from the current heads.
  virtual void ComputeTransmissivities();
  // Appends the buffered control-point rows to the table; nothing when none are buffered.
  virtual void WriteControlPointBuffer();
  // Darcy velocities of every layer from the new heads.
  virtual void ComputeFluxes();
  // One sweep over layer l (a red and a black half, the halo exchanged before each); the largest
  // weighted head change of this process's cells [m]. Sets the sum and count of the adaptive
  // factors. Collective.
  virtual double RelaxationSweep(int l);
  // The own cells of layer l whose head turned back beyond maxerror_allowed, on this process;
  // sets the oscillation sum and maximum [m].
  virtual double CountOscillations(int l);
  // Stores the date and writes the time line.
  virtual void PrepareTimeStep(long hour, long day, long month, long year);
  // Writes the grids of the step by their write codes and the tracer tables' rows (collective).
  virtual void FinishTimeStep(long hour, long day, long month, long year);
  virtual void SetQg(subbasinflowtable qg);                   // the soil model's runoff table
  virtual void SetRiverLinkRecords(riverlinkrecord* records); // the soil model's, per subbasin
  // What it hands the other modules and what it takes from them at set-up, at its places in
  // the model's order (core/handovers.h).
  void GiveHandOvers(torrix::HandOvers& handOvers);
  std::vector<torrix::HandOver> HandOversTaken();
  // What it tells of its start for the WARNING of a run that mixes starts (core/startstate.h).
  torrix::StartStateNote StartStateNote();
  void FlushBuffers() override;

  // The grids of one aquifer layer. Handles point into the grid table; owned grids are the
  // module's (rows of the band, one more on each side except the iteration heads and balance).
  struct Layer {
    double** thickness = nullptr;               // "aquifer_thickness_l" [m]
    double** kx = nullptr;                      // "gw_k_x_l" [m/s]
    double** ky = nullptr;                      // "gw_k_y_l" [m/s]
    double** storage = nullptr;                 // "gw_storage_coeff_l" [-]
    double** fixedHead = nullptr;               // "gw_boundary_fix_h_l" [m]
    double** fixedInflow = nullptr;             // "gw_boundary_fix_q_l" [m/s]
    double** leakageCoefficient = nullptr;      // "gw_kolmation_l" [1/s]; null for the bottom layer
    torrix::OwnedGrid* head = nullptr;          // [m]
    torrix::OwnedGrid* oldHead = nullptr;       // at the start of the sub-step [m]
    torrix::OwnedGrid* previousHead = nullptr;  // at the start of the sub-step before [m]
    torrix::OwnedGrid* iterationHead = nullptr; // before the sweep before [m]
    torrix::OwnedGrid* tx = nullptr;            // interface to the east [m2/s]
    torrix::OwnedGrid* ty = nullptr;            // interface to the south [m2/s]
    torrix::OwnedGrid* xFlux = nullptr;         // [m/s]
    torrix::OwnedGrid* yFlux = nullptr;         // [m/s]
    torrix::OwnedGrid* balance = nullptr;       // [mm per sub-step]
    torrix::OwnedGrid* leakage = nullptr;       // from layer l + 1 up into l [m/s]
    torrix::OwnedGrid* top = nullptr;           // top elevation [m]
  };

  torrix::GroundwaterSettings settings;
  std::vector<Layer> layers; // [1..n]

  // Handles of the step (grid-table data).
  double** elevation = nullptr;      // [m]
  double** recharge = nullptr;       // "groundwater_recharge", not read
  double** distance = nullptr;       // "groundwater_distance" [m]
  double** soilTypes = nullptr;      // "soil_types"
  double** baseflow = nullptr;       // written [m/s]
  double** cellSizeX = nullptr;      // [m]; null: cellsize
  double** cellSizeY = nullptr;      // [m]; null: cellsize
  double** glacier = nullptr;        // glacier fraction [0..1]; null: none
  double** pond = nullptr;           // "ponding_storage" [mm]; null: none
  double** lakeCodes = nullptr;      // set by InitLakes, not read
  double** thawDepth = nullptr;      // [m, negative downwards]; null: none
  double** frozenSoil = nullptr;     // frozen thickness [m]; null: none
  double** siltingStorage = nullptr; // "SurfStorSiltingUp" [mm]; null: none

  int pondsUsed = 0;                     // 1: pond flag 1 and "ponding_storage" exists
  int adaptive = 0;                      // 1: adaptive relaxation factor
  int lakeFlowControl = 0;               // of "[lake_model]", checked only
  int lakeInitialization = 0;            // of "[lake_model]", checked only
  double factorSum = 0.0;                // adaptive factors of the last RelaxationSweep [-]
  double factorCount = 0.0;              // and their number
  long oscillationCount = 0;             // cells of the last CountOscillations, this process
  double oscillationSum = 0.0;           // their head changes [m]
  double oscillationMax = 0.0;           // [m]
  subbasinflowtable qgTable = nullptr;   // handed over, not read
  riverlinkrecord* riverLinks = nullptr; // handed over, not read
  std::unique_ptr<torrix::PointTableBuffer> controlPoint; // rows of the control cell
  // The grids and values of the solve, resolved once at set-up, and its work arrays.
  torrix::Aquifer aquifer;
  torrix::SweepWork sweepWork;
  torrix::ProcessLinks processLinks; // made once with the grids: the solve's halo exchange and
                                     // reductions (empty with one process)

  // What the module keeps of tracer t (tracerLayers[t - 1]).
  struct TracerLayers {
    std::vector<torrix::OwnedGrid*> concentration; // C_l [1..n]
    torrix::OwnedGrid* mixed = nullptr;            // C* of layer 1, registered
    std::vector<torrix::OwnedTable> tables;        // [1..n]
  };
  std::vector<TracerLayers> tracerLayers;
  std::vector<torrix::AquiferTracer> aquiferTracers; // the same grids for the kernels

private:
  void ReadControlSection();
  void ReadPondFlag();
  void ReadLayerLines();
  void CheckControlPoint();
  void LookUpGrids();
  void CheckAquiferGrids();
  // After a sub-step: stops the run (kGroundwaterDivergedCode) when a layer's solve diverged.
  void CheckConvergence();
  void SetLayerOneThickness();
  void RegisterGrids();
  void SetInitialHeads();
  void FillStartGrids();
  void OpenControlPointTable();
  void ResolveAquifer();
  // The halo exchange and the reductions over the processes of the solve.
  torrix::ProcessLinks Links();
  // The progress entry of every layer (at the output interval) and the cells that kept their
  // head for a zero denominator (always).
  void ReportLayers();
  // The water table that layer 1 starts a sub-step from [m].
  double GroundwaterLevel(int row, int col) const;
  // The row of the control-point table after a sub-step.
  void RecordControlPoint();
  // The grids and table of tracer t (1..tracerCount) in layer l.
  void MakeTracerLayer(int t, int l, const tracerdefinition& definition,
                       statisticsregistry* registry, int capacity);
  // The new concentration grids of tracer t, after its layers.
  void MakeMixedGrids(int t);
  // The rows of the tracer tables of layer l, from the last sub-step's C* (collective).
  void WriteTracerLayer(int l);
  void ReleaseTracers();
  void ReleaseAll();

  torrix::OwnedGrids ownedGrids{*this, "no free grid (gridmaxanzahl must be larger than 1000)!\n"};
  torrix::OwnedGrids tracerGrids{*this, "no free grid left 1000"};
  long haloFirst = 0, haloLast = 0; // the band and one row more on each side within the grid
};
