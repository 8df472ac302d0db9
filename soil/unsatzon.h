// unsatzonmodellklasse: the soil model. Layered soil water by the Richards equation with
// infiltration, ponding, macropores, drainage, interflow, soil heat and frozen soil, and the
// runoff concentration of every subbasin through flow-time zones.
//
// Files: unsatzonsection.cpp (the sections), unsatzonsetup.cpp (grids, stacks, tables),
// unsatzoninit.cpp (the start state), unsatzonstep.cpp (the step: sums per subbasin, control-
// point rows), unsatzoncells.cpp (the cell loop of the column step and the takeover of an
// external groundwater table), unsatzonirrigation.cpp (the grids kept for the irrigation),
// unsatzontracers.cpp (the set-up of InitTracerGrids), unsatzon.cpp (the rest);
// soil/initialstate.h holds the formulas of the start state, soil/columnstep.h those of the
// column step of a cell, soil/layerhydraulics.h those of its Richards iteration,
// soil/pointtables.h the control-point buffers.
//
// Parts: the module composes parts that each own their lines of the sections, their grids, their
// share of the state and of the cell step, and their kernels; the module's operations that
// belong to a part forward to it. soil/heat/soilheat.h, the soil heat and frozen ground: the
// sections [heat_transfer] and [permafrost], the soil table's thermal values and freezing tables,
// the lower-boundary temperature, the stack "Soil_Temperature_Stack" with its initial profile, the
// grids "ThawDepthTMod" and "frozenSoilInGroundwater", a cell's heat input and thaw depth in the
// column step, the temperature pre-run and the start temperatures. The module keeps the outputs
// it shares with the water: the thaw-depth statistics table and the control point's table of
// soil temperatures. soil/tracers/tracerpart.h, the tracers (below): their stacks, grids, tables
// and control-point buffers, a cell's tracers in the column step and their passage through the
// subbasins' linear storages. soil/riverlinks/riverlinkpart.h, the river links: the check of
// the river bed grids, a sub-step's demands and shares of the linked channels and the booking of
// what the cells took. soil/lakes/lakepart.h, the lakes: the switch and method of
// "[lake_model]", the grid "lake_codes" and the start of the lake cells. soil/dumps/dumppart.h,
// the dumps: the dump files of a cell sub-step, the stop after them and the run-log line of an
// iteration that did not converge. soil/dumps/statedumps.h, the state dumps: the start state
// written at set-up and the module's block of the state file. soil/dumps/waterlog.h, the soil
// water in the run logs at the start and the end of the run.
//
// Control-file sections (soil/unsatzonsettings.h holds them as read):
//   [unsatzon_model]  flow control, time interval (module base); " methode of " (2 or 3),
//     " surface water interaction parameter of ", " pond parameter of ", " drainage parameter
//     of ", " clay parameter ", " k_sat. for clay  " [m/s], " ini_gw_level  "; 16 statistics
//     lines "name of the <X>statfiles in " (file and code); 24 grid and stack line pairs (file,
//     then write code); "control_row/column for control point in "; six point-table names; the
//     per-subbasin block (a code row, then kelsqd [h], kelsqi [h], channel network density
//     [1/m], kelsqlat [m], QB-Red.Faktor [mm per step], SnowRunoff_fraction [-]); "read control
//     parameter for storage grids for "; "name of the storage content file "; with method 3 the
//     shortest sub-step [s], the SUBSTEPS statistics and grid.
//   [heat_transfer], [unsatzon_tuning] ("max_error", 0 or above, "max_iterations", 1 to 1e6;
//     another value is refused naming its line, code 17), [permafrost] (only
//     "reduced k_sat (in m/s)", 0 or above, when the grids "PermafrostThawDepth",
//     "SnowFreeDaysGrid" and "ThawCoeffPermaFrost" exist), all optional; the first value of
//     [lake_model] (which the application reads for all) when the grid "lake_codes" exists.
//
// Units of the per-subbasin values. kelsqd and kelsqi are read in hours and kept in minutes
// (below 0.001 h: 0.06 min). kelsqlat is read as a length [m], the distance over which interflow
// drains laterally, and kept as its reciprocal [1/m]; a negative value switches the lateral term
// off (0), and 0 is refused (code 10): its reciprocal would be infinite. The channel network
// density is the channel length per area [1/m] (interflow leaves a layer at a rate proportional
// to it); "QB-Red.Faktor" is the base flow of a full column, which the step multiplies by
// exp(groundwater_distance x kelsqlat) [mm per step].
//
// The step (RunTimeStep, per sub-step): the column step of every own cell (soil/columnstep.h)
// writes "directflow", "interflow", "baseflow" [mm per sub-step; interflow holds the tile
// drainage], "drainage_flow", "macropore_infiltration", "groundwater_recharge",
// "Percolation", "Capillar_Uprise", "infiltration_excess", "total_infiltration" [mm],
// "real_evaporation", "real_transpiration<l>" (l = 0..L) [mm], the states "ponding_storage",
// "groundwater_level", "groundwater_distance", "Theta_in_GWLEVEL", "SB_1_grid", "SB_2_grid",
// "MeanThetaInRootZone", "ROOTgrid", "number_of_substeps" (method 3), "gw_storage_coeff_1"
// (when present), the stacks "theta", "hydraulic_heads", "q_down" and "q_downext", with heat
// transfer "Soil_Temperature_Stack" [degC], "ThawDepthTMod" [m] and, with the groundwater
// model, "frozenSoilInGroundwater" [m]; then the own cells' sums go to the flow-time records and
// statistics (the thaw depth with the weight of the whole cell, a glacier share adding none),
// and the control cell's rows to its tables (written when a buffer is full: "FATAL: \nerror
// opening file <name>", code 65). PrepareTimeStep sets the initial soil temperatures when they
// are owed.
// Zones: the subbasins are the zones of "zonegrid_soilmodel". When the control file lists no
// grid of that name, the module registers the zone grid (grid-table entry 1) under it, so that
// the subbasins of the soil model are those of the model; every module that needs
// "zonegrid_soilmodel" later finds it. The soil model's zone table is handed to irrigation,
// groundwater and the routing.
//
// Water input (torrix::FindInputGrid): with interception before snow (flag 1) the first present
// of "snowcover_outflow", "throughfall0" and "precipitation": the snow then takes the throughfall
// and its outflow is what reaches the soil. Otherwise "throughfall0" comes first: interception
// takes the snow's outflow and its throughfall reaches the soil. Code 33 when none is present.
//
// Grids looked up (code 33 when a required one is absent): per land-use layer l = 1..L
// "landuse<l>", "root_depth<l>", "vegetation_coverage_degree<l>", "leaf_area_index<l>",
// "SurfaceCanopyResistance<l>", "SurfaceIntercepResistance<l>", "RoughnessLength<l>";
// "albedo", "slope_angle", "soil_types", "[elevation_model]" (entry 2); optional
// "gw_storage_coeff_1", "gw_k_x_1", "gw_k_y_1", "snowstorage_solid", "flow_times" (INFO when
// absent), "DirectRunoffSiltingUp" or "SurfStorSiltingUp", "RelCellArea"; with the options:
// "max_ponding_storage" (pond 1, [m], held in mm after set-up), "drainage_depth" and
// "drainage_distance" (drainage 1), "clay_depth" (clay 1), "irrigation_codes" and "ETR2ETP"
// (irrigation table). The evapotranspiration module's grids are looked up by the step, with
// its other grids (ResolveStepGrids; code 33 when one is absent): "potential_evaporation" and
// "pot_transpiration<l>" (l = 0..L) [mm per step], shared evenly among the sub-steps as the
// demand on the column; "real_evaporation" and "real_transpiration<l>" [mm], which that module
// clears at the start of the step, so that each sub-step adds what the column gave up and the
// step ends with the soil's whole share. "SurfaceEvaporationResistance" only fills its column
// of the control-point rows (nodata when absent).
//
// Irrigation (with an irrigation table, [irrigation] switched on; soil/irrigationthresholds.h):
// the module registers "irrigation_amounts" [mm per model step], "Max_Pumping" [mm],
// "SBLOW_grid" and "SBHIGH_grid" [m3/m3] and, unless another module has it, "ETR2ETP" [-], and
// looks up "irrigation_codes" (a position of the irrigation table). At the start: "SB_1_grid"
// (the water between the surface and the root depth of "root_depth1" over that depth, theta of
// layer 1 without roots) and "MeanThetaInRootZone" (its suction on layer 1's curve [m]); the
// thresholds on the retention curve of layer 2 of the cell's soil, "SBLOW_grid" at the rule's
// psi_dry and "SBHIGH_grid" at its psi_wet (rules of method 4: at the dry-stress suction
// HReduDry of the land use of "landuse1"), nodata where "irrigation_codes" names no rule.
// Each sub-step: "ETR2ETP" = 1 where "SBHIGH_grid" <= "SB_1_grid", else the real over the
// potential transpiration of the land-use layers 1..L (1 without potential). After each step
// UpdateAvailableWaterGrid fills "Max_Pumping". "irrigation_amounts" is the irrigation module's
// state, carried from step to step: the soil model only reads it (lake cells of lake method 2
// get 0), and reads it with the start state under storage read control 1 and 3 (IRRIG-Grids),
// so that a continued run goes on irrigating as the run that did not stop. Without the
// groundwater model the QB statistic is the base flow less the cells' irrigation from
// groundwater (rules of origin 1), both in mm per model step. The silting-up module's direct
// runoff ("DirectRunoffSiltingUp", mm per model step) reaches the direct flow once per model
// step, 1/N of it in each of the N sub-steps.
//
// External groundwater table (coupling, ApplyExternalGWTable): the external model's level per
// cell comes in "GWTableExtern" [m a.s.l., nodata: none]; the water the takeover adds to (+) or
// takes from (-) a column goes to "Balance" [mm], nodata outside the zones.
//
// Grids and stacks registered (each at a free grid-table entry, file name and write code from
// the section): "groundwater_distance" [m, negative below the surface], "ponding_storage" [mm],
// the stacks "geodetic_heads" [m a.s.l.], "theta" [-], "hydraulic_heads" [m], "baseflow",
// "groundwater_level" [layer], "Theta_in_GWLEVEL" [-], the stack "q_down" (*) with "q_downext"
// (with "lake_codes" or as (*)), "SB_1_grid", "MeanThetaInRootZone", with irrigation
// "irrigation_amounts", "Max_Pumping", "SBLOW_grid", "SBHIGH_grid", "ETR2ETP"; "GWTableExtern",
// "Balance", "tangens_beta", "SB_2_grid", "macropore_infiltration" (*), "number_of_substeps"
// (method 3), "ROOTgrid" (*), "groundwater_recharge", "Capillar_Uprise" (*), "Percolation" (*),
// "directflow", "interflow", "infiltration_excess" (*), "total_infiltration" (*),
// "infiltration_saturation" (*), with drainage "drainage_flow", "drainage_level"; with heat
// transfer those of soil/heat/soilheat.h after the heads and after "infiltration_saturation".
// Stacks have one level per soil layer, level 0 the surface. (*): only where something reads it
// after the step (a write code not 0, its statistics table on, a control point, response-unit mode,
// or the section "[special_output]" or "[ExternalCoupling]" naming it): no other module reads
// these, and "q_down"'s layer fluxes start at 0 every cell sub-step, so without a reader they stay
// with the cell's thread.
//
// Start state (storage read control): 0 and other values computed, the groundwater layer from
// " ini_gw_level  " (the routing and snow blocks of the state file are read under any value
// but 0, 2 and 4); 1 and 3 the stacks and grids read from their files; 2 "groundwater_distance"
// (and "ponding_storage") read and the rest computed from it. A divisor that gives no layer
// inside the profile is refused (code 92); a table below the profile leaves every layer
// unsaturated in equilibrium with it. Every cell's soil type must be a record of the soil table
// (code 32) with as many layers as the stacks, none of them of zero thickness (code 30).
//
// At the end of the set-up the start state is written once, each of "theta", "geodetic_heads",
// "hydraulic_heads", "groundwater_distance", "groundwater_level", "Theta_in_GWLEVEL" and
// "ponding_storage" whose write code is not 0 under its file name (read back with read control
// 1 it gives the same start).
//
// With dynamic glaciers a statistics table of the soil water immobilised or mobilised by
// glacier resizing is written to the SB_2 file name with "_immo" before its last "." (at the end
// of a name without one), with the SB_2 write code.
//
// Runoff concentration (unsatzonzones.cpp, unsatzonrunoff.cpp; the zones' set-up in
// soil/flowtimezonesetup.h, kernels in soil/flowtimezones.h and soil/runoffconcentration.h).
// InitTracerGrids turns the travel times of "flow_times" [s] into flow-time zones, ceil(t / 60 /
// time step), at least 1 (a cell at the outlet delivers in its step); a basin cell with a
// negative or missing travel time is refused, naming the cell (code 6), as is a subbasin without
// zones (6) or without a cell in zone 1 (61). Without the grid every subbasin has one zone. Zone
// 1 of every subbasin starts pre-filled with the areas of all zones, on process 0 only, so that
// the sums over the processes count it once. The run log "modell_0.log" gets the zone shares.
// The first Qg is the mean over all cells of a subbasin of the first base flow, QB-Red.Faktor x
// exp(groundwater_distance / kelsqlat) [mm per step].
// FinishTimeStep: the water reaching the outlet zone passes a linear storage per subbasin
// (recession kelsqd, kelsqi; none with the surface routing) into QD and QI; QBb is the mean base
// flow of the step (0 when negative); Qg = QD + QI storage outflows + QBb [mm per step]. The
// tables QD, QI, QB and Qg show these values per subbasin; every table gets its row and every
// grid and stack is written when its write code makes it due.
// End of the run: the soil water content of the control point and the mean of all cells, each
// weighted by its relative area, in the run logs; every buffered row is written. An "INFO: ..."
// line gives how often a layer was found below its residual content after a cell sub-step over
// the run, summed over the processes: 0, as no flux takes water a layer does not hold.
//
// State file: storageFileName is the name read with "_<process>" appended; the module's block
// "[unsatzon_model]" (soil/statefilesoil.h) is read in InitTracerGrids with storage read
// control 1 and written by FinishModel when the module is on and initialised.
//
// Tracers (soil/tracers/tracerpart.h; InitTracerGrids with T tracers of [substance_transport],
// each moved in the column step by soil/soiltracers.h). Per tracer t = 1..T:
//   the stack "concstor_tracer_<t>_unsatzon_model", levels 0..n (level 0 the water on the
//     surface, k = 1..n the layers): amounts [conc x mm] for a tracer that does not evaporate,
//     concentrations for an evaporating one; file "<path><name:3>unsat.<gridext>" (the
//     extension whole, where the module base cuts it to three characters), write code
//     gridcode, a start-state stack. Read with the other stacks under read control 1 and 3 (a
//     stack of other than n levels: "FATAL: wrong number of levels in stack <file> (there are
//     <count> levels, it must be <n>", code 13); otherwise own cells start with soilini in the
//     layers above the groundwater layer, gwini from it down, 0 on the surface, and every other
//     cell holds nodata. Its entry's grid is the tracer's concentration: at the groundwater
//     layer after the set-up, at layer 1 after every step (an amount over the layer's water, or
//     99999.0 for a layer with theta <= 0.0001); the entry copies no stack level into it.
//   the grids "_CONC_QD_<t>_", "_CONC_QI_<t>_" and "_CONC_QB_<t>_" (no file, write code 0; own
//     cells 0, the others nodata): the concentration of the cell's direct flow, interflow and
//     base flow of the module sub-step, the tracer they carried over their water (0 without
//     water). The third is this program's: the base-flow concentration of the subbasins is
//     weighted by the same "baseflow" as their water (with the groundwater model too), so that
//     QBb[0] QBb[t] is the tracer that left.
//   the statistics table "<path><name:3>unsat.<statext>" (statcode, "%.6g"), headed "tracer
//     concentration for tracer <t> (<name>) ": the concentration of the subbasin's total runoff
//     Qg[t] per step.
//   with a control point of this process the table "<path><name:3>point.<statext>", headed
//     "YY\tMM\tDD\tHH\t<title>[<row>][<column>]" and "[k]\t" for k = 1..n ("FATAL: error
//     opening tracer concentration file <file>", code 65): each sub-step the layers'
//     concentrations (an amount over theta_k dz_k 1000, 1e9 for theta_k <= 1e-5).
// Grids read: the water input's concentration torrix::InputConcentrationName (SelectInputGrid;
// code 33 when absent), the silting-up water's, "concstor_tracer_<t>_SiltingUpModel" with the
// surface store or "concflux_tracer_<t>_SiltingUpModel" with the silting-up module's direct
// runoff (0 when absent), the river's, flows[t] of the cell's river link, and with the
// groundwater model "concstor_tracer_<t>_layer_1_groundwater_flow" (code 33 when absent), which
// every own cell's saturated zone mixes with and writes back after each module sub-step.
// Runoff concentration: the flow-time records t >= 1 add a Q c w (sx), Q w (n) and a Q w
// (RelCellSum) of the cell's direct flow (interflow) Q [mm per sub-step] and its concentration
// c (w the glacier-free share, a the relative cell area), without the factor N of the water's
// records, so that the outlet zone gives the flow-weighted concentration whatever the number
// of sub-steps; the base flow's records alike, summed over all processes' cells. The
// linear storages mix it: c = (QD0 QD[t] (1 - k) + O_old c_old k) / O, 0 when O <= 0, so a
// storage holds k / (1 - k) O c. Qg[t] = (QBb0 QBb[t] + O_I c_I + O_D c_D) / Qg[0], 0 when
// Qg[0] <= 0: the glacier runoff carries no tracer. The tracer tables show Qg[t] (each
// subbasin weighs 1 in the total), from process 0. The first Qg[t] is the base-flow-weighted
// concentration at the groundwater layer (capped at max_conc) over each subbasin's cells on
// all processes. The set-up leaves the groundwater model's layer 1 as that model starts it
// (from gwini, which the saturated layers start with too, or from its file): the soil's value
// would overwrite a continued run's state.
// ClearTracers writes the control-point rows and the statistics tables; the stacks, grids and
// runoff tables stay until FinishModel, as the state file written after ClearTracers holds
// the tracers' flow-time records and storages and fingerprints the stacks. No tracer decays in
// the flow-time records or storages.
//
// Dump mode (command line "-dumpmode", with "-closeAfterDump" or "-repairAfterDump";
// soil/soildump.h, written by the part soil/dumps/dumppart.h): a cell sub-step ending with an
// implausible water content, soil temperature or base flow writes the state it started from to
// "[heat(k)_][theta(k)_][dgw_]dump_row_<r>_col_<c>_substep_<s>_<yyyymmddhh>.dmp" in the working
// directory.
//
// Error codes: 5 run log (the line of an iteration that did not converge), 6 and 61 flow-time
// zones, 57 a runoff table asked for before it exists, 8 control row, 9 control column, 10
// per-subbasin block, 11 and 28 control file, 12 grid table, 13 stack levels, 17 control-file
// line (and heat sub-step bounds of 0 or less), 21 to 27 grid and stack files, 30 and 32 soil
// table, 33 grid missing, 62 control-point table, 65 a control-point table or dump file that
// cannot be written, 81 memory, 91 method, 92 initial groundwater, 103 any other failure, 199 a
// dump written with "-closeAfterDump", and at set-up a river cell of "river_links" whose
// "river_depth", "river_width" or "kolmation" is negative (a depth or width of 0, which shuts
// the cell's river exchange, is a WARNING), 215 "[lake_model]" (a switch other than 0 or 1,
// lakes without ponding, a method other than 1 or 2).
#pragma once

#include "core/handovers.h"
#include "core/modulekit.h"
#include "core/startstate.h"
#include "core/subbasintables.h"
#include "core/teilmod.h"
#include "soil/bandgrids.h"
#include "soil/columnstep.h"
#include "soil/dumps/dumppart.h"
#include "soil/dumps/statedumps.h"
#include "soil/dumps/waterlog.h"
#include "soil/flowtimezones.h"
#include "soil/heat/soilheat.h"
#include "soil/lakes/lakepart.h"
#include "soil/pointtables.h"
#include "soil/riverlinks/riverlinkpart.h"
#include "soil/soillinks.h"
#include "soil/tracers/tracerpart.h"
#include "soil/unsatzonsettings.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct irrigation_table_entry;
struct statisticsregistry;
struct tracerdefinition;
class zonalstatistic;
namespace torrix {
struct ModuleContext;
} // namespace torrix

namespace torrix {
// name with tag put before its last "." (the extension), or at its end when it has none.
std::string InsertBeforeExtension(const std::string& name, const std::string& tag);
} // namespace torrix

class unsatzonmodellklasse : public teilmodellklasse {
public:
  // section: "unsatzon_model"; the settings carry the sub-step count. *status 0, the code of a
  // failure of the constructor body, or 103 for any other exception; a failure of the module
  // base is thrown.
  unsatzonmodellklasse(int* status, const torrix::ModuleContext& context);
  ~unsatzonmodellklasse() override;

  // The module's tracer stacks, grids and tables (see the header comment), flow tables,
  // river-link records and, with the groundwater model, the river exchange's grids and tables
  // (SetUpRiverExchange); *status 0, or the code of a failure (103 any other). Collective.
  void InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                       statisticsregistry* registry, int capacity) override;
  // One sub-step of the soil water balance; nothing while off (soil/unsatzonstep.cpp).
  void RunTimeStep(long hour, long day, long month, long year) override;
  // Writes and empties one control-point buffer (columns first..last; last 0: 1..layers).
  void FlushPointTable(torrix::PointTableBuffer& table, int first, int last);
  // Writes and empties every control-point buffer (Ctrl-C option 3, the end of the run).
  void FlushPointTables();

  // With an irrigation table: "Max_Pumping" of every own cell, the groundwater it may pump
  // [mm], from its groundwater layer down (soil/soilflux.h, AvailableGroundwater); nodata on
  // the band's other cells. Nothing while off or without a table (soil/unsatzonirrigation.cpp).
  virtual void UpdateAvailableWaterGrid();
  // Keeps the flag and chooses the water input at the first call (see the header comment);
  // nothing while off.
  virtual void SelectInputGrid(int beforeSnow);
  // The dump options of the command line ("-dumpmode", "-closeAfterDump", "-repairAfterDump").
  virtual void SetDumpMode(bool dump, bool closeAfterDump, bool repairAfterDump);

  virtual subbasinflowtable GetQBb(); // base flow per tracer and subbasin; null while off
  virtual double* GetKelsqd(); // recession constant of direct runoff per subbasin [min]; null off
  virtual double* GetKelsqi(); // recession constant of interflow per subbasin [min]; null off
  // 1: the surface routing takes over the runoff concentration.
  virtual void SetSurfaceRoutingActive(int active);
  virtual subbasinflowtable GetQg(); // total runoff per tracer and subbasin; null while off
  // The per-subbasin glacier runoff term that the total runoff adds [mm per step], index
  // 1..subbasins; null while off or before the tables exist.
  virtual double* GetGlacierRunoff();
  virtual subbasinflowtable GetQD(); // direct runoff reaching the outlets; null while off
  virtual subbasinflowtable GetQI(); // interflow reaching the outlets; null while off
  virtual riverlinkrecord* GetRiverLinkRecords(); // one per subbasin index; null while off
  virtual const char* GetStorageFileName();       // of the state file; null while off
  virtual int GetStorageReadControl();
  // What it hands the other modules and what it takes from them at set-up, at its places in
  // the model's order (core/handovers.h).
  void GiveHandOvers(torrix::HandOvers& handOvers);
  std::vector<torrix::HandOver> HandOversTaken();
  // What it tells of its start for the WARNING of a run that mixes starts (core/startstate.h).
  torrix::StartStateNote StartStateNote();
  // The block "[unsatzon_model]" of the state file (soil/statefilesoil.h), under
  // storageFileName: written at the end of the run, after the routing's block when append is
  // true, else as a new file (code 64 when it cannot be written); read by InitTracerGrids when
  // the storage read control is 1 (64 file missing, 71 block missing or content).
  virtual void WriteStorageFile(bool append);
  // The start-state files of the run's end, fingerprinted for the state file while every
  // module still holds its grids (the tracers' storages go at their clear-up, before the state
  // is written). Collective; nothing when the soil model is off or was not set up.
  void RecordStartStateFiles();
  virtual void ReadStorageFile();
  // With read control 3: the date and start-state records of the block, checked against the
  // run's start and the grids read, without taking the block's values.
  void CheckStateFileMoment();
  // Stores the date, resets the statistics and writes the progress line; nothing while off.
  virtual void PrepareTimeStep(long hour, long day, long month, long year);
  // Runoff concentration per subbasin and statistics rows; nothing while off.
  virtual void FinishTimeStep(long hour, long day, long month, long year);
  void FlushBuffers() override;
  // End of the run: releases the module's grids, stacks and tables, then the module base.
  virtual void FinishModel(bool routingActive);
  // One step of the temperature pre-run (only the hour counts); code 1040 without heat
  // transfer (soil/heat/soilheatprerun.h).
  virtual void PreSpinUp(long hour, long day, long month, long year);
  // Sets the soil temperatures from the pre-run and writes them; nothing without a pre-run step.
  virtual void InitSoilTemperatures();
  // Takes over the groundwater table of the external model ("GWTableExtern") in every own cell
  // (soil/externaltable.h): "Balance" [mm], "groundwater_level", "groundwater_distance",
  // "baseflow" 0, and "GWTableExtern" cut to the column's bottom where it lay below; cells
  // without a value get "Balance" 0, cells outside the zones nodata. Sets
  // externalGWTableActive. The external time step is not used. Nothing while off.
  virtual void ApplyExternalGWTable(int externalTimeStep);

  int groundwaterSwitch = 0;    // 1: the groundwater module runs (taken from it at set-up)
  int surfaceRoutingActive = 0; // 1: the surface routing takes over the runoff concentration
  bool dumpMode = false;        // "-dumpmode"
  bool closeAfterDump = false;  // "-closeAfterDump"
  bool repairAfterDump = false; // "-repairAfterDump"
  // Set by the first ApplyExternalGWTable and kept for the run: the column step then books as
  // recharge the flux into the groundwater layer and takes no conceptual base flow.
  bool externalGWTableActive = false;

  torrix::SoilModelSettings settings; // the sections as read, but for those of the parts below
  // The parts of the module, each with its own sections, grids and share of the cell step.
  torrix::SoilHeat heat; // soil heat and frozen ground (soil/heat/soilheat.h)
  // What the soil heat takes from the module for its operations (soil/heat/soilheat.h).
  torrix::SoilHeatHost HeatHost();
  std::string storageFileName; // "<name read>_<process>"
  int maxLayerCount = 0;       // levels of every stack: layers of the soil table
  int landuseLayerCount = 1;   // land-use layers (1 without a multilayer table)
  int siltingUpKind = 0;       // 0 "DirectRunoffSiltingUp" (or none), 1 "SurfStorSiltingUp"
  std::string optionsTag;      // active options, for the progress line
  int inputGridIndex = 0;      // the water input chosen by SelectInputGrid (0: none)

  // The flag of the last SelectInputGrid: interception before snow.
  int interceptionBeforeSnow = 0;

  using OwnedGrid = torrix::OwnedGrid;
  // The handle of a registered grid or stack by its registry name; null when absent.
  const OwnedGrid* Owned(const std::string& registryName) const;

  // One statistics table of the module.
  struct OwnedStatistics : torrix::OwnedTable {
    // The key of its file-name line ("QD", "QI", "QB", "Qg", "GWSTAND", "SB_1_", ...; the
    // sub-step table "SUBSTEPS", the glacier-resizing table "immo").
    std::string key;
    std::string title;
  };

  // The statistics table of a key (see OwnedStatistics); null when the run has none.
  zonalstatistic* StatisticsTable(const std::string& key);

  // Runoff concentration (soil/flowtimezones.h; set up by InitTracerGrids).
  // maxzeit[s]: the flow-time zones K_s of subbasin s = 1..zoneCount [steps], a whole number
  // held as double, the same on every process; [0] unused.
  std::vector<double> maxzeit;
  // [t = 0..tracerCount][s = 1..zoneCount][k = 0..K_s] ([t][0] empty): the records of direct
  // runoff and of interflow; the cells add to zone FlowTimeZoneOf(row, col) of their subbasin.
  torrix::FlowTimeTable zoneFZT_QD, zoneFZT_QI;
  // Base flow of the step per subbasin s = 0..zoneCount: the cells add baseflow x sub-steps
  // (glacier share: 0 with weight g) with torrix::AddToZoneRecord; FinishTimeStep sums them
  // over the processes, forms QBb and empties them.
  std::vector<zonerecord> baseflowZones;
  // With an irrigation table and without the groundwater model: the cells' groundwater
  // irrigation of the step per subbasin, added like the base flow, which the QB statistic
  // shows less this; empty otherwise.
  std::vector<zonerecord> groundwaterIrrigationZones;
  // Qg, QD, QI, QBb, the two linear storages and the river links, from InitTracerGrids.
  torrix::SoilModelTables flowTables;
  // The flow-time zone of an own cell: 1 without "flow_times" or with the surface routing
  // active, else the zone that InitFlowTimeZones wrote into "flow_times" (1..maxzeit[s]).
  int FlowTimeZoneOf(int row, int col) const {
    return flowTimes_ && surfaceRoutingActive == 0 ? static_cast<int>(flowTimes_[row][col]) : 1;
  }
  // The weight of a cell in the zone sums: its "RelCellArea" value, 1 without that grid (or
  // where it holds none).
  double RelativeCellArea(int row, int col) const {
    return RelCellArea && RelCellArea[row][col] > nodata ? RelCellArea[row][col] : 1.0;
  }
  // Moves the records of both tables one zone towards the outlet (the start of a step).
  void ShiftFlowTimeZones();

  // The tracers of the module, a part with its own stacks, grids and tables
  // (soil/tracers/tracerpart.h); [1..tracerCount], [0] unused.
  using SoilTracer = torrix::SoilTracer;
  torrix::SoilTracers soilTracers{*this};
  // What the tracers take from the module for their operations (soil/tracers/tracerpart.h).
  torrix::SoilTracersHost TracersHost();
  // Control-point tables, statistics: written and freed; nothing while off. The stacks, grids
  // and runoff tables go with FinishModel (see the header comment).
  void ClearTracers() override;

private:
  struct StepGrids;
  // The flow-time zones and their shares, collectively on every process (codes 6, 61): the
  // travel times into zones, then the set-up that the surface routing shares
  // (soil/flowtimezonesetup.h).
  void InitFlowTimeZones();
  // The travel-time grid into zones, in place.
  void FlowTimesToZones();
  // The first base flow of every cell and the first Qg, the subbasins' mean base flow.
  void InitBaseflowRunoff();
  // The linear storages of one subbasin and its rows of QD, QI, QBb and Qg (process 0).
  void ConcentrateRunoff(int s);
  // The soil water in the run logs at the start and the end of the run, a part
  // (soil/dumps/waterlog.h), and what it takes from the module.
  torrix::SoilWaterLog waterLog_;
  torrix::SoilWaterLogHost WaterLogHost();

  void ReadControlSection();
  void ReadSubbasinBlock();
  void ReadTuningSection();
  // The lakes of "[lake_model]", a part (soil/lakes/lakepart.h), set up from the context's
  // section after the start state.
  torrix::SoilLakes lakes_;
  void ReopenControlFile();

  void TakeZones();
  void LookUpInputGrids();
  void CheckSoilTypes();
  void RegisterStateGrids();
  void RegisterOutputGrids();
  // Whether a grid that only this module writes, each cell's value of the last sub-step, is
  // read after the step: by its file (output), its statistics table (table, null: none), the
  // control cell's tables, the response units' member cells or the special output.
  bool ReadAfterTheStep(const std::string& registryName, const torrix::SoilOutputName& output,
                        const torrix::SoilOutputName* table) const;
  void OpenStatistics();
  void OpenStatistic(const char* key, const torrix::SoilOutputName& output, int precision,
                     const char* title);
  // With the groundwater model: the tables "re-infiltration from rivers [mm per Zone]" (GWIN)
  // and "base flow (exfiltration into rivers, only with gw-module active) [mm per Zone]" (GWEX),
  // 7 decimals, and the grids "river_infiltration" and "river_exfiltration" [mm per step]
  // (GWIN-Grids, GWEX-Grids), 0 without surface interaction.
  void SetUpRiverExchange();
  void OpenPointTables();
  void ComputeStartState();
  void ReadStartState();
  void DeriveStartGrids();
  // "SB_1_grid", "MeanThetaInRootZone", "SBLOW_grid" and "SBHIGH_grid" at the start, with an
  // irrigation table (soil/unsatzonirrigation.cpp).
  void DeriveIrrigationStartGrids();
  // The irrigation rule of a value of "irrigation_codes" (a position of the table); null for
  // nodata or a position the table does not hold.
  const irrigation_table_entry* IrrigationRuleOf(double code) const;
  // What a cell pumped from its groundwater for irrigation in a sub-step [mm per module
  // sub-step]: 0 unless its rule takes groundwater (origin 1).
  double GroundwaterIrrigationOf(int r, int c, double** amounts) const;
  // The start state written at set-up and the block of the state file, a part
  // (soil/dumps/statedumps.h), and what it takes from the module.
  torrix::SoilStateDumps stateDumps_;
  torrix::SoilStateHost StateHost();
  // Frees the module's grids, stacks and tables; with releaseEntries also their grid-table
  // entries (the application's table outlives its modules).
  void ReleaseAll(bool releaseEntries);

  // The step (soil/unsatzonstep.cpp, soil/unsatzoncells.cpp).
  StepGrids ResolveStepGrids();
  void ComputeCells(const StepGrids& g, long hour, long day, long month, long year);
  // The stages of a cell of ComputeCells: the inputs that stay the same along a row, the
  // cell's own inputs, its state before the step, and its results into the step's grids.
  torrix::ColumnInput RowInput(const StepGrids& g) const;
  void FillCellInput(const StepGrids& g, int r, int c, torrix::ColumnInput& in,
                     std::vector<torrix::LanduseLayerInput>& layers) const;
  static torrix::ColumnState CellState(const StepGrids& g, int r, int c);
  // A cell wholly under a glacier moves no water in the soil.
  void ZeroGlacierCell(const StepGrids& g, int r, int c) const;
  void StoreCellResults(const StepGrids& g, int r, int c, const torrix::ColumnFluxes& f,
                        const torrix::ColumnState& state) const;
  void CopyHRUResults(const StepGrids& g);
  // The river links of the own river cells, a part (soil/riverlinks/riverlinkpart.h), and what
  // it takes from the module.
  torrix::SoilRiverLinks riverLinks_;
  torrix::SoilRiverLinksHost RiverLinksHost();
  // The dump files and run-log lines of the cells (soil/dumps/dumppart.h).
  torrix::SoilDumps dumps_;
  void AccumulateZones(const StepGrids& g);
  void AppendControlPointRows(const StepGrids& g, long hour, long day, long month, long year);
  void FlushFullPointTables();
  // Writes and empties buffer t of pointTables_ with its columns.
  void FlushPointTableAt(std::size_t t);

  // The band grids of the module and its parts, registered in its kit (soil/bandgrids.h).
  torrix::SoilBandGrids BandGrids();
  double** InputGrid(const std::string& name, bool required);
  const soil_table_entry& SoilOf(int row, int col) const;

  // In registration order.
  torrix::OwnedGrids owned_{*this, "no more free grids in memeory, (max. 1000)!"};
  std::vector<OwnedStatistics> statistics_;
  std::vector<zonerecord> zoneTable_;
  std::vector<int> zoneIndexTable_;
  double** soilZoneGrid_ = nullptr;
  int soilZoneAliasIndex_ = 0; // the entry registered for "zonegrid_soilmodel", or 0
  long haloFirst_ = 0, haloLast_ = 0;
  double** soilTypes_ = nullptr;
  double** elevation_ = nullptr;
  double** maxPonding_ = nullptr;
  double** drainageDepth_ = nullptr;
  double** rootDepth1_ = nullptr;
  double** irrigationCodes_ = nullptr;
  double** glacierFraction_ = nullptr;
  bool dynamicGlaciers_ = false;        // "GlacierizedCells" and "GlacierMassBalance" exist
  std::vector<std::string> pointFiles_; // control-point tables made by this process
  statisticsregistry* registry_ = nullptr;
  int registryCapacity_ = 0;
  bool setUp_ = false;           // the constructor finished
  double** flowTimes_ = nullptr; // "flow_times", zone numbers after InitFlowTimeZones
  std::string flowTimesFile_;    // its file name, for messages
  // Control-point buffers by torrix::SoilPointTable, with heat transfer the soil temperatures
  // after them (kTemperaturePointTable); empty when this process has no point.
  std::vector<torrix::PointTableBuffer> pointTables_;
  static constexpr int kTemperaturePointTable = static_cast<int>(torrix::SoilPointTable::Count);
  torrix::ColumnFluxes controlFluxes_; // of the control cell in the last sub-step
  bool controlComputed_ = false;
  // Layers found below their residual content after a cell sub-step, over the run (this
  // process's cells).
  long layersBelowResidual_ = 0;
};
