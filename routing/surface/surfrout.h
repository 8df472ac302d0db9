// surfaceroutingclass: overland flow from cell to cell down the terrain (or the water surface),
// in place of the soil model's runoff concentration. What the soil model could not infiltrate
// (its direct runoff) moves each sub-step along flow paths with Manning-Strickler velocities
// and a land-use roughness; what reaches a river cell leaves the surface and, through the
// flow-time zones of its subbasin and two linear storages (the soil model's recession
// constants), becomes the subbasin runoff Qg that the discharge routing takes. What stays on
// the surface is the surface storage, which the soil model takes as input in its next sub-step.
// Set-up in surfroutsetup.cpp, the sub-step in surfroutstep.cpp, zones, tables, state and end
// of the run in surfroutoutput.cpp; the formulas in surfaceflowpaths.h and
// surfacehydraulics.h.
//
// Control-file section "[SurfaceRoutingModel]", one value per line, the rest of a line a
// comment:
//   flow control parameter for, time interval for [min]   (module base)
//   method for flowpath-calculation                       1..5 (surfaceflowpaths.h)
//   name of the statistics for direct runoff from surface routing (QDSR)   file, code
//   ... interflow (QISR), baseflow (QBSR), total runoff (QGSR)            file, code each
//   name of the surface-routing-velocity-stack, / Writegrid for ...        file / code
//   name of the surface-routing-fluxes-stack, / Writegrid for ...          file / code
//   maximum iteration error for A_NL [m] in, maximum iteration steps for A_NL in
//   maximum iteration error [m/s] for velocity in, maximum iteration steps for velocity in
//   minimum sub time step [s] in, maximum sub time step [s] in   made whole fractions of the
//                                    sub-step (an INFO or WARNING line when they change)
//   minimum flow depth to take into account the roughness of the crops [m] in
//   Concentration factor [1/1] in    rills deepen the flow by it where the shear stress
//                                    exceeds the critical one (1: no rills)
//   read control parameter for storage grids for   1: the state block is read
//   <file> <code>                    the surface-storage statistics table: a name and a code
//                                    alone on their line, else the table is off
//   name of the storage content file  the state file (with "_<process>" appended)
//
// Grids (torrix::kSurfaceRoutingGrids, surfroutgrids.h), in the order of their look-ups:
//   "HydrologicResponseUnits" (-, optional) in a spin-up: without it the module is off
//   "GlacierizedCells" (-, optional) refused, as glaciers are (code 2)
//   "GlacierCodes" (-, optional) refused as well
//   "[elevation_model]" (m, input)
//   "landuse{}" (-, input) every land-use layer
//   "vegetation_coverage_degree{}" (-, input) every land-use layer
//   "soil_types" (-, input)
//   "SurfStorSiltingUp" (mm, input) the surface storage
//   "directflow" (mm, input) the soil model's, per sub-step
//   "interflow" (mm, input) the soil model's, per sub-step
//   "river_depth" (m, input) a cell with depth and width above 0 is a river cell
//   "river_width" (m, input)
//   "river_links" (-, input)
//   "flow_times" (-, optional) the soil model has turned it into zone numbers
//   "SurfaceRoutingVelocity" (m/s, owned) a stack: level 0 the dominant direction, 1..8 the
//     velocity towards each direction [m/s], 9 the water level [m]
//   "SurfaceRoutingFluxes" (m3/s, output) a stack: 1..8 the outflow towards each direction, 0
//     towards the dominant one, 9 unused; band and halo rows
//   "SurfaceRoutingWeights" (-, output) a stack: 1..8 the shares, 0 the count of shares that
//     stayed within 0.01
//   "SurfaceRoutingTotalInput" (m, output) the water depth, band and halo rows
//   "Plancurvature" (1/m, output) unless registered already; band and halo rows
//   "SurfaceRoutingQIn" (mm, output) per routing step, unless registered already and only when
//     the section "[special_output]" names it (nothing else reads it)
//   "SurfaceRoutingQOut" (mm, output) the same
//   "CriticalShearStress" (N/m2, output) the same, 0.9
//   "_CONC_QD_{}_" (conc, input) per tracer (below)
//   "_CONC_QI_{}_" (conc, input) per tracer
//   "concstor_tracer_{}_SiltingUpModel" (conc, owned) per tracer, unless registered already
// The velocity and flux stacks have no level 9 when their write code is 0 and the section
// "[special_output]" does not name them. The module base's "RelCellArea" is read when present.
// Statistics tables: "Direct_Discharge_Surface_Routing", "Interflow_Surface_Routing",
// "Baseflow_Surface_Routing", "Total_Runoff_Surface_Routing" [mm per step] and
// "Surface_Storage_in_SurfaceRouting_Module" [mm].
// Tracers (t = 1..T, core/tracerdefinition.h): the water on the surface carries each tracer as
// a concentration c [conc], mass c x water [conc x mm], whether the tracer evaporates or not
// (nothing evaporates here). Grids looked up per tracer: "_CONC_QD_<t>_" and "_CONC_QI_<t>_"
// (the soil model's: the concentration of its direct flow and interflow of the sub-step; code
// 33 when missing, both in one message) and "concstor_tracer_<t>_SiltingUpModel" (the concentration
// of the surface storage, which the silting-up model registers; when it does not run, this module
// registers it itself: halo rows, 0 in the own cells, nodata elsewhere, file
// "<path><tracer:3>Silti.<gridext:3>" so that it never shares the file of the module's own
// storage grid, the tracer's grid write code, read from that file as start state with read
// control 1). Grids of the module base per tracer: "concstor_tracer_<t>_SurfaceRoutingModel"
// holds c during a call (0 between calls: the surface storage's concentration is then the
// silting-up grid), "concflux_tracer_<t>_SurfaceRoutingModel" the copy of c that the neighbours
// read during a routing sub-step. A call takes the direct flow's concentration as c and decays
// it once by the share of one sub-step (a radioactive tracer, whatever the silting-up model
// does), mixes the inflows from the neighbours' copies and the water left, and hands what
// reaches a river cell back in "_CONC_QD_<t>_" as the concentration of the cell's direct
// runoff. The flow-time records of t hold flow-weighted sums (sx the concentration x water x
// cell area, RelCellSum the water x cell area), the linear storages mix the concentration with
// their water, Qg[t] is the flow-weighted mean of the three runoff parts, and the tracer's
// statistics table shows Qg[t] per subbasin.
// State: the block "[SurfaceRoutingModel]" of the state file (soil/statefilesurface.h): the
// flow-time records and the two storages of every subbasin, for the water and every tracer;
// the surface storage itself is the grid "SurfStorSiltingUp", its tracers the grids
// "concstor_tracer_<t>_SiltingUpModel". The velocities are the first guesses of the next run's
// iterations: with read control 1 the velocity stack written at the end of the run before
// (write code 3) is read as start state when it is there, so that a continued run equals the
// run that did not stop.
//
// Directions: 1 north (row - 1), 2 north-east, 3 east (column + 1), ... 8 north-west.
//
// Errors at set-up: 2 with glaciers, 10 a method other than 1 to 5, 11 closing the control
// file, 12 the grid table full, 13 a velocity stack of another depth, 17 a line that cannot be
// read or a value no surface can have, named with its key, line and value (an iteration error
// bound not above 0, iteration steps outside 1..100000, a sub time step bound not above 0 or a
// longest one shorter than the shortest, a negative crop depth, a concentration factor not
// above 0 (below 1 a WARNING: taken as 1), a read control other than 0 or 1), 33 grids missing (all
// of one look-up in one message), 6 and 61 the flow-time zones; the module base's codes for its
// tracer grids and tables. In a run: 99 a division the hydraulics cannot make or a value that is
// not finite, naming the cell and the quantity; 57 Qg asked for before the tables exist. A velocity
// iteration that ends at its pass limit without reaching its bound goes on with its last velocity
// (the rules have no other stop) and is told once per run: a WARNING naming the first such cell in
// row-major order over all processes, the date and the two settings.
#pragma once

#include "core/handovers.h"
#include "core/modulekit.h"
#include "core/subbasintables.h"
#include "core/teilmod.h"
#include "routing/surface/surfacehydraulics.h"
#include "routing/surface/surfroutgrids.h"
#include "soil/flowtimezones.h"
#include "soil/statefilezones.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct statisticsregistry;
struct tracerdefinition;
namespace torrix {
struct ModuleContext;
}

namespace torrix {

// The section "[SurfaceRoutingModel]" as read (the sub-step bounds after their adjustment).
struct SurfaceRoutingSettings {
  int flowPathMethod = 0; // 1..5
  struct Table {
    std::string file; // as read (the table puts the output directory in front)
    int code = 0;     // statistics code; 0: off
  };
  Table qd, qi, qb, qg, storage; // QDSR, QISR, QBSR, QGSR and the surface storage
  std::string velocityFile;
  int velocityCode = 0;
  std::string fluxesFile;
  int fluxesCode = 0;
  SurfaceHydraulicsSettings hydraulics; // iteration bounds, sub-step bounds, crops, rills
  int storageReadControl = 0;           // 1: the state block is read
  std::string storageFileName;          // with "_<process>"
};

} // namespace torrix

class surfaceroutingclass : public teilmodellklasse {
public:
  // section: "SurfaceRoutingModel"; the settings carry the sub-step count. *status 0, the code
  // of a failure of the constructor body, or 103 for any other exception; a failure of the
  // module base is thrown.
  surfaceroutingclass(int* status, const torrix::ModuleContext& context);
  ~surfaceroutingclass() override;

  void SetSubStepCount(int n) override;
  // The module base's tracer grids, the flow-time zones of the water and of n tracers, the
  // tracer grids of the other modules (or its own silting-up grid), the runoff tables with
  // rows t = 0..n, then with read control 1 the state block.
  void InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                       statisticsregistry* registry, int capacity) override;
  // Writes and frees the tracer tables and frees the tracer grids. The runoff tables and the
  // flow-time records of every tracer stay for the state block of FinishModel (the application
  // clears the tracers before it writes the state); a second call does nothing.
  void ClearTracers() override;
  // One sub-step of the surface flow; nothing while off.
  void RunTimeStep(long hour, long day, long month, long year) override;

  virtual void SetQBb(subbasinflowtable qbb); // the soil model's base flow table
  virtual void SetKelsqd(double* kelsqd);     // recession constant of direct runoff [min]
  virtual void SetKelsqi(double* kelsqi);     // recession constant of interflow [min]
  // Runoff per tracer and subbasin for the discharge routing ([0] the water [mm per step],
  // [t] its concentration); null while off.
  virtual subbasinflowtable GetQg();
  // What it hands the other modules and what it takes from them at set-up, at its places in
  // the model's order (core/handovers.h).
  void GiveHandOvers(torrix::HandOvers& handOvers);
  std::vector<torrix::HandOver> HandOversTaken();
  // The module base's date and the tables' reset, then the zones' move towards the outlet.
  virtual void PrepareTimeStep(long hour, long day, long month, long year);
  // The outlet zones summed over the processes, the linear storages, Qg and the tables.
  virtual void FinishTimeStep(long hour, long day, long month, long year);
  void FlushBuffers() override;
  // End of the run: writes the block "[SurfaceRoutingModel]" of the state file when
  // initialised (appended when the routing or the soil model wrote before it) and releases the
  // module.
  virtual void FinishModel(bool appendToStateFile);

  // The settings as read (for tests).
  const torrix::SurfaceRoutingSettings& Settings() const { return settings; }
  // The routing sub-step of the last call of RunTimeStep [s] and the count of them.
  double SubStepSeconds() const { return subStepSeconds; }
  int RoutingSubSteps() const { return routingSubSteps; }

  // maxzeit[s]: the flow-time zones of subbasin s [steps]; [0] unused.
  std::vector<double> maxzeit;
  // [t][s][z]: the direct-runoff and interflow records of the flow-time zones.
  torrix::FlowTimeTable zoneFZT_QD, zoneFZT_QI;

private:
  struct StepGrids;
  struct Table : torrix::OwnedTable {};

  void ReadControlSection();
  void AdjustSubStepBounds();
  void LookUpGrids();
  void RegisterGrids();
  // With read control 1: whether the velocity stack of the run before is there (a WARNING
  // when not), and the stack read as start state (code 13 for another depth).
  bool ReadsVelocities();
  double*** ReadVelocities();
  // The plan curvature of the band (surfaceflowpaths.h), before its halo is exchanged.
  void ComputePlanCurvature();
  void OpenTables();
  void ReleaseAll();
  // The zones of every subbasin and the pre-fill (collective; codes 6, 61).
  void FlowTimeDistribution();
  // The block as the module holds it, values 0.
  torrix::FlowTimeState StateBlock() const;
  void ReadStorageFile();
  void WriteStorageFile(bool append);

  // The first fault of a row of the flow pass: the column and what failed.
  struct Fault {
    int column = 0;
    torrix::SurfaceRoutingFault fault;
  };
  // The shares, dominant direction and class of a cell on the terrain alone.
  struct TerrainShares {
    std::array<double, 9> share{};
    int dominant = 0;
    int cellClass = 0;
  };
  // fault: what the flow paths could not take (the shares are then not to be used).
  TerrainShares TerrainSharesOf(int row, int col, torrix::SurfaceRoutingFault& fault) const;
  // Every own cell's terrain tried once, its faults thrown as code 99 (collective); no cell
  // holds the terrain's shares yet.
  void CheckTerrainShares();
  bool DryWindow(int row, int col) const;
  // One pass of the flow paths and velocities over the own cells (sub-step k, recompute at M);
  // with limitDt > 0 [s] each cell's outflows are limited as LimitOutflows(limitDt) would, in
  // the same pass: once the sub-step is known, a second pass over every cell only to limit
  // them cost the threads a start and a join each sub-step.
  void FlowPassLoop(int M, int k, double limitDt);
  // The fault of the lowest row, written and thrown as code 99 on every process (collective).
  void RaiseFault(const std::vector<Fault>& faults);
  // Until it has told once: the first cell of columns[row - firstRow] (0: none) whose velocity
  // iteration ended at its limit, over every process, as a WARNING (collective).
  void TellUnconverged(const std::vector<int>& columns);
  // Scales the outflows of every own cell so that in dt [s] it sends at most its water.
  void LimitOutflows(double dt);
  // The same for one cell.
  void LimitCellOutflows(int row, int col, double dt);
  // One pass of the cells' balances with the routing step dt [s].
  void BalancePassLoop(double dt);
  // The halos of the water depth and the outflows, exchanged between the processes.
  void ExchangeHalos();
  // The shortest time any own cell's flow needs to cross it [s]; 1e36 without flow.
  double GetStableTimeStep() const;
  // The cell's inflow from its neighbours and its outflow in dt [m3].
  void CollectInAndOutflow(int row, int col, double dt, double& qIn, double& qOut) const;
  // The step's direct runoff of the river cells and the interflow into the zones.
  void AccountCells();
  // The grids of every tracer: the soil model's, the silting-up grid found or made (code 12
  // when the grid table is full, 33 a soil grid missing). Collective (the halo of a made grid).
  void LinkTracerGrids();
  // The concentration on the surface of every own cell copied for the neighbours, with the
  // halo exchanged (collective).
  void CopyTracerConcentrations();
  // The tracer inflow of a cell from its neighbours in dt [s]: the sum of each sender's outflow
  // towards the cell times the sender's concentration in copy [conc x m3].
  double TracerInflow(int row, int col, double dt, double** copy) const;
  // The outlet's concentrations through the linear storages into Qg[t] and the tracer tables'
  // records (process 0), given the water's storage outflows before the step.
  void FinishTracers(const std::vector<double>& QDdBefore, const std::vector<double>& QIiBefore);
  // A cell with a river (depth and width above 0): its water leaves the surface.
  bool IsRiverCell(int row, int col) const {
    return riverDepth[row][col] > 0.0 && riverWidth[row][col] > 0.0;
  }
  // The subbasin index of an own cell (0: none) and its weight in the zone sums.
  int SubbasinOf(int row, int col) const;
  double RelativeCellArea(int row, int col) const {
    return RelCellArea && RelCellArea[row][col] > nodata ? RelCellArea[row][col] : 1.0;
  }
  // The land use of a cell at the current date (its highest layer with a code).
  torrix::SurfaceRoughness RoughnessOf(int row, int col) const;

  torrix::SurfaceRoutingSettings settings;
  statisticsregistry* registry = nullptr; // the open statistics tables; not owned
  int registryCapacity = 0;
  torrix::OwnedGrids ownedGrids{*this, "no free grid anymore, allowed number of grids is 1000!"};
  std::vector<Table> tables; // QDSR, QISR, QBSR, QGSR, surface storage
  // The grids of the contract as last looked up; the members below keep the ones the step reads.
  torrix::GridSet<torrix::SurfaceRoutingGrid> gridSet{torrix::kSurfaceRoutingGrids};

  // Grids of other modules (band rows).
  double** dem = nullptr;              // [m]
  std::vector<double**> landuseLayers; // [1..layers]
  double** surfStor = nullptr;         // "SurfStorSiltingUp" [mm]
  double** directflow = nullptr;       // [mm per sub-step]
  double** interflow = nullptr;        // [mm per sub-step]
  double** riverDepth = nullptr;       // [m]
  double** riverWidth = nullptr;       // [m]
  double** flowTimes = nullptr;        // zone numbers; null: one zone per subbasin
  // Own grids and stacks, or grids found registered.
  double** totalInput = nullptr;          // water depth [m], halo rows
  double*** velocity = nullptr;           // [row][col][0..9]
  double*** fluxes = nullptr;             // [row][col][0..9], halo rows
  double*** weights = nullptr;            // [row][col][0..9]
  double** planCurvature = nullptr;       // halo rows
  double** qIn = nullptr;                 // [mm per routing step]; null: not kept
  double** qOut = nullptr;                // [mm per routing step]; null: not kept
  double** criticalShearStress = nullptr; // [N/m2]; null: kCriticalShearStress everywhere
  static constexpr double kCriticalShearStress = 0.9; // [N/m2] where no grid gives it
  int totalInputIndex = 0, fluxesIndex = 0;
  bool waterLevelKept = true;       // the velocities' level 9 exists (a file or the special output)
  long haloFirst = 0, haloLast = 0; // the band with its halo rows

  // Per tracer t = 1..T ([0] unused): the grids of the other modules it takes and gives back.
  struct TracerLinks {
    double** concQD = nullptr;  // "_CONC_QD_<t>_" [conc]; during a call the amount that reached
                                // the river cell [conc x mm]
    double** concQI = nullptr;  // "_CONC_QI_<t>_" [conc]
    double** silting = nullptr; // "concstor_tracer_<t>_SiltingUpModel" [conc]
  };
  std::vector<TracerLinks> tracerLinks;
  // The silting-up grids this module made itself (no silting-up model).
  torrix::OwnedGrids tracerGrids{*this, "no free grid anymore, allowed number of grids is 1000!"};

  // Per-subbasin tables [t][s].
  subbasinflowtable QBb = nullptr; // the soil model's; not owned
  double* kelsqd = nullptr;        // [min]; not owned
  double* kelsqi = nullptr;        // [min]; not owned
  torrix::SubbasinFlowTableStore QDin, QDd, QIin, QIi, Qg;

  // [(row - firstRow) * (ncols + 1) + column], made by the first flow pass: the cell's class on
  // the terrain while its weights and dominant direction are the terrain's (under methods 1 and
  // 2 always, under 3 to 5 while its window stays dry), else kNotTerrain. A window that dries
  // makes its terrain's shares again: kept per cell, they were as large as the weights.
  static constexpr std::int8_t kNotTerrain = -1;
  std::vector<std::int8_t> terrainClass;
  double subStepSeconds = 0.0; // routing sub-step of the last call [s]
  int routingSubSteps = 0;     // routing sub-steps of the last call
  bool zonesMade = false;
  bool unconvergedTold = false; // the WARNING of a velocity iteration at its limit written
};
