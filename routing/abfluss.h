// abflussmodellklasse: the discharge routing. Routes the runoff of the subbasins through the
// river channels (waterlevel-discharge tables, translation and retention) to the discharge at
// every subbasin outlet. The routing is set up and computed on process 0 alone; on the others
// the module reads its first two lines and stays off.
//
// Control-file section [routing_model] (positional; the rest of a line is a comment):
//   1  flow control parameter for   0 off, 1 on, 2 on with gauged tributaries taking their
//                                   observed discharge (module base)
//   2  time interval for            routing step [min] (module base)
//   3  qMin qMax N n                smallest and largest specific discharge of the
//                                   waterlevel-discharge tables [l/s/km2] (0 < qMin <= qMax),
//                                   table intervals N (a whole number, 1 .. 10000), time
//                                   sub-intervals n per routing step (1 .. 1000), on this line
//   4  statistics file name and write code ("name of the Qstatfiles for ")
//   5  observed discharge file ("name of spec.discharge files for ")
//   6  number of column descriptors ("number column descriptors for")
//   7 .. 6+n  subbasin code and column of the observed discharge file, one pair per line
//   7+n  R-square start offset in steps
//   8+n ...   the routing descriptions (routing/routingdescriptions.h), from upstream to
//             downstream, ended by the first line without a keyword
// Also read: line 3 of [output_interval] (0 routed discharge in mm per step, 1 in m3/s). The
// context brings [lake_model], taken when the grid "lake_codes" exists.
// Grids (torrix::kDischargeRoutingGrids, routing/abflussgrids.h), with the lake model (below):
//   "lake_codes" (-, input) the lake cells, by their lake's code
//   "max_ponding_storage" (mm, input) at set-up: the full level above the bottom
//   "zonegrid_soilmodel" (-, optional) at set-up: the lakes' subbasins (the zone grid without it)
//   "ponding_storage" or "ponding_storage_top" (mm, input) the lakes' water
//   "real_transpiration0" (mm, input) the open water's evaporation
//   "q_downext" (m/s, optional) with "baseflow" the exchange with the groundwater (both or none)
//   "baseflow" (m/s, optional)
//   "snowcover_outflow" or "throughfall0" or "precipitation" (mm, input) the water input of the
//     lake cells when interception runs before snow
//   "throughfall0" or "snowcover_outflow" or "precipitation" (mm, input) the same otherwise
//   "concstor_tracer_{}_unsatzon_model" (conc x mm, input) per tracer, the soil model's stack:
//     its level 0 (routing/lake/lake.h)
//   "PrecOnLakes" (mm, output) registered at the first free entry (write code 0): the lake
//     cells' water input of the step
// The lakes' bottoms are entry 2 of the grid table ("[elevation_model]").
// Files written: the waterlevel-discharge tables "wq_table.%.3d" and "wq_tabZL.%.3d" of every
// channel, in the working directory (routing/routingelement.h).
//
// Step (routing/abflussstep.cpp), on process 0: the input runoff Qg of every subbasin [mm per
// step] goes into the flow table; the routing elements route in description order, upstream
// first, each writing its routed outflow into its subbasin's slot for the elements downstream;
// the river-link records get the channels' flows; the routed discharge is compared with the
// observations (routing/abflussobserved.cpp) and written as a statistics row per step: per
// subbasin the routed depth [mm per step] or, with unit 1 of [output_interval],
// depth x A abfrel[0][s] x 16.6666667 / dt / area factor [m3/s] (A the basin's area [km2], dt
// the step [min]).
//
// Tracers (the definitions 1..T the constructor is given): their concentrations of the input
// runoff (Qg rows t >= 1) travel through the network beside the water (routing/routingelement.h),
// channels and reservoirs decaying by the factor of one routing step, which the routing keeps for
// itself (the definitions are read only: a factor written into them would be the last module's,
// for another module's step). Per tracer a statistics
// table (core/zonalstatistic.h, precision 99: values "%.6g") "%s%.3s%.5s.%.3s" of the tracer's
// path, its name, "routi" (the module's name) and its statistics extension, titled
// "tracer concentration for tracer %d (%s) " (number, name), with the tracer's statistics code,
// one row per step of the routed concentration of every subbasin (process 0, no reduction). The
// tables are made by the constructor (InitTracerGrids, before the descriptions: the reservoirs
// need the tracers), written by FlushBuffers after the routing's table and released by
// ClearTracers; without tracers there is none. The irrigation offers maxirrig and
// maxirrigFromReservoirs hold the concentrations of their water in rows 1..T.
// Set-up links (its HandOversTaken): SetQg, InitRouting (channel storages from the set-up
// runoff, then N passes of it through the network, N the sum over the elements of their
// longest travel time at the smallest table discharge, in steps, at least 1),
// SetRiverLinkRecords.
// Files written: the statistics table of line 4 (core/zonalstatistic.h, precision 5, with the
// goodness-of-fit blocks at the end of the run when the observed file was read).
//
// Observed discharge (line 5, read by core/recordtable.h, opened as named): year month day
// hour and one column per gauge, in the unit of the statistics (mm per step or m3/s). Each
// step's routed value is compared with the record of the same date position, and with the
// records up to ten steps before and after it, for the fit blocks; sums start after the
// R-square offset. A file that cannot be opened leaves the routing without comparison (INFO;
// a WARNING when column descriptors ask for one), and so does a file without a record
// (WARNING). A WARNING also says when a descriptor's column lies beyond the file's columns (that
// subbasin is not compared), when the file holds no record of the run's start date (no step is
// compared) and when its last record comes before the run's end.
// A subbasin's value in the statistics registry's observed record is the observation of the
// step itself. With flow control 2 a gauged tributary enters its channel with its observation.
//
// Reservoirs (SP, routing/reservoir/reservoir.h) stand at the outlet of their routing subbasin, one
// after the other; each reads its rules "[abstraction_rule_reservoir_<code>]" after all
// descriptions and writes its reservoir table. Two reservoirs with one code are refused (35, naming
// both).
//
// Inflows (ZL): a constant, the water of an internal abstraction elsewhere in the network, or an
// external file (routing/inflowfile.h) bring water into a routing subbasin through a channel of
// their own (routing/routingelement.h); the external ones enter their slots of the flow table
// before the sub-interval copies of the step. At set-up every internal inflow is paired with
// the abstraction that feeds it (routing/inflowlinks.h), before the channels are filled.
//
// Lakes: with a grid "lake_codes" and the switch of [lake_model] on (its first line; its fifth,
// "readgrids for ", says whether the lakes take their volumes from the ponding grid as read),
// every reservoir is a lake (routing/lake/lakeelement.h). It reads the grids listed above, the
// water input of the lake cells into "PrecOnLakes". Every process takes part: the lake cells'
// values are gathered to process 0 before the routing, and their new ponding storage is sent back
// after it, so that the ponding grid is the same whatever the number of processes. A process's own
// lake cells are those of its band that the owner grid of its partition (which the context's run
// settings hand the module) gives it; all of the band's without a decomposition. With tracers the
// lakes also read and write level 0 of the soil model's stacks "concstor_tracer_<t>_unsatzon_model"
// (routing/lake/lake.h), gathered and sent back with the ponding (at set-up they are gathered when
// the lakes take their volumes from the grids, else sent the lakes' start concentrations). Missing
// grids: code 33, all that one look-up misses in one message.
//
// Irrigation (SetIrrigationWithdrawal; routing/riverirrigation.h): with the irrigation model's
// withdrawal table, every dated step first turns its sums into each subbasin's demand on the
// rivers [mm per step over the subbasin] (less what the reservoirs pay) and clears maxirrig;
// the routing elements take the demands where the tributaries enter their channels and at
// their outlets, once per subbasin and step and never more than the water running there, and
// offer the irrigation model the river water found (maxirrig); at the end of the step the
// water each routing subbasin took is offered again to every subbasin downstream of it. The
// last reservoir of an element pays maxirrigFromReservoirs of its subbasin and then tells its
// volume there. The initialisation passes take nothing; without a table maxirrig is left alone.
//
// Errors ("FATAL: ..." and the code): 17 section lines (also the values of line 3 out of
// range, a negative flow control parameter), 38, 40, 41, 42 the routing descriptions
// (routing/routingdescriptions.h), 42 also an inflow number described twice (naming both
// lines), 17 an abstraction code given twice (naming both lines), 34, 35, 37 the reservoirs
// (routing/reservoir/reservoir.h), 36 to 39 an external inflow file, 300 to 303 the pairing of
// internal inflows and abstractions, 41 also a subbasin of the zone grid whose water does not reach
// the outlet, the routing subbasin of the last description (naming the subbasins and the line that
// ended the list; an empty list only with a zone grid of one subbasin, which is its own
// outlet), a column descriptor whose code is no subbasin, a subbasin that flows into two
// channels (their translation buffers would be one), a catchment area that differs from the
// zone grid's by more than 1 % (routing/routingelement.h); 17 a channel whose parameters give
// no finite velocity or travel time, or no recession (naming the
// routing subbasin, the channel and the key), an area factor that is not positive; 12 grid
// table full; 43 no input runoff (SetQg); 201, 202 a malformed observed file; 103 (status
// only) any other exception during construction. The sub-channels of a
// channel cannot overlap: their segments are as long as the largest translation of the table
// (routing/channel_step.h).
#pragma once

#include "core/handovers.h"
#include "core/subbasintables.h"
#include "core/teilmod.h"
#include "core/zonalstatistic.h"
#include "routing/abflussgrids.h"
#include "routing/lake/lake.h"

#include <memory>
#include <string>
#include <vector>

namespace torrix {
struct ModuleContext;

// The section [routing_model] as read.
struct RoutingSettings {
  double minSpecificDischarge = 0.0; // of the w-q tables [l/s/km2]
  double maxSpecificDischarge = 0.0; // [l/s/km2]
  int wqIntervals = 0;               // N
  int subIntervals = 0;              // per routing step
  std::string statisticsFileName;
  int statisticsWriteCode = 0;
  std::string observedFileName;
  std::vector<int> observedColumn; // per subbasin index; 0 none
  int rsquareOffset = 0;           // [steps]
  int outputUnit = 0;              // 0 mm per step, 1 m3/s
};
} // namespace torrix

class recordtable;
class routingclass;

class abflussmodellklasse : public teilmodellklasse {
public:
  // section: "routing_model"; the settings carry the soil model's zone table, and
  // storageReadControl is the soil model's; tracers 1..tracerCount of definitions (null: none).
  // *status 0, the code of a failure of the constructor body, or 103 for any other exception; a
  // failure of the module base is thrown.
  abflussmodellklasse(int* status, const torrix::ModuleContext& context, int storageReadControl,
                      int tracerCount = 0, tracerdefinition* definitions = nullptr);
  ~abflussmodellklasse() override;

  // Releases the routing elements, the tracer tables and the grid "PrecOnLakes".
  void DeleteModule() override;
  // The tracer tables (see above), on process 0 with the routing on; *status 0, a table's code,
  // or 103. The decay and the flow tables' tracer rows come with them.
  void InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                       statisticsregistry* registry, int capacity) override;
  // Writes and frees the tracer tables; a second call does nothing. The routing goes on carrying
  // the tracers (its state block still holds them).
  void ClearTracers() override;
  // Discharge routing of the step (see above); nothing while off.
  void RunTimeStep(long hour, long day, long month, long year) override;

  virtual int CountSubstring(const char* text, const char* token);
  // The input runoff per tracer and subbasin (of the surface routing or the soil model).
  virtual void SetQg(subbasinflowtable qg);
  // Prepares the lakes of "[lake_model]"; nothing without lakes.
  virtual void InitLakeModelMPI(int interceptionBeforeSnow);
  // Hands the lake cells' ponds as process 0 set them (from the lakes' volumes of the state
  // file) to the processes that own the cells (collective).
  void ShareLakePonding();
  // Fills the flow tables with the set-up runoff, the channel storages, and routes it through
  // the network (see above).
  virtual void InitRouting();
  // The irrigation model's withdrawal table, per subbasin index (null: none), kept and handed
  // to every routing element; its sx is rewritten each dated step (see above).
  virtual void SetIrrigationWithdrawal(irrigationwithdrawal* withdrawal);
  virtual void SetRiverLinkRecords(riverlinkrecord* records); // per subbasin index
  // The block "[routing_model]" of the state file (routing/statefilerouting.h). Keeps the name
  // for the end of the run (none: the soil model is off); reads the block when the read control
  // is neither 0, 2 nor 4 (64 file missing, 71 block missing or content).
  virtual void ReadStorageFile(const char* stateFileName, int storageReadControl);
  // Writes the block as a new file under the kept name ("storage.ftz" without one); called by
  // DeleteModule when the routing is on and initialised. Code 64 when it cannot be written.
  virtual void WriteStorageFile();
  // Water deliverable for irrigation from rivers, [tracer][subbasin]: row 0 [mm per step over
  // the subbasin], rows 1..T its concentrations; null while off.
  virtual double** GetMaxIrrig();
  // Water the last reservoir of a routing subbasin holds for irrigation, [tracer][subbasin]: row
  // 0 [mm per step over the outlet's area], rows 1..T the reservoir's concentrations; the
  // irrigation model writes into row 0 what the reservoir pays in the next step. Null while off.
  virtual double** GetMaxIrrigFromReservoirs();
  // [0] tributary subbasins, [1] receiving subbasin, [2] routing element; null while off.
  virtual int** GetRoutingTarget();
  // [0] area shares ([0][0] total area [km2]), [1] area factors; null while off.
  virtual double** GetAbfrel();
  // What it hands the other modules and what it takes from them at set-up, at its places in
  // the model's order (core/handovers.h).
  void GiveHandOvers(torrix::HandOvers& handOvers);
  std::vector<torrix::HandOver> HandOversTaken();
  // Sets the unit of the routed discharge (0 mm per step, 1 m3/s); returns the flow control.
  virtual int SetOutputUnit(int unit);
  void FlushBuffers() override;
  // Takes the routing's share of [lake_model] from the context: the lake switch and
  // "readgrids for ".
  virtual void TakeLakeSettings();

  torrix::RoutingSettings settings;
  std::vector<std::unique_ptr<routingclass>> routingElements; // [0..routingCount - 1]
  // [0] tributaries in description order, 0-ended (2 nz + 1); [1][s] the subbasin s flows
  // into; [2][s] the routing element number of s (0: none).
  std::vector<int> routingTarget[3];
  // [0][0] basin area [km2], [0][s] area fraction, [1][s] area factor (CheckAreas).
  std::vector<double> abfrel[2];

  // Flow tables (water): slots 1..nz subbasins, then the inflows; [mm per step over the slot].
  // The routing elements read and write them during the step.
  subbasinflowtable qg = nullptr;                  // input runoff [t][s] of its producer
  std::vector<double> flowTable;                   // the step's value per slot
  std::vector<double*> subIntervalFlows;           // [0..n] row pointers into subIntervalValues
  riverlinkrecord* riverLinks = nullptr;           // the soil model's, [0..nz]; null: none
  irrigationwithdrawal* withdrawalTable = nullptr; // the irrigation model's, [0..nz]; null: none
  // Tracers 1..routedTracers beside the water ([0] unused): the concentrations of the slots.
  int routedTracers = 0;
  std::vector<double*> concentration;             // [t][slot] into concentrationValues
  std::vector<double**> subIntervalConcentration; // [t][1..n][slot]
  int Slots() const { return zoneTable.zoneCount + networkCounts[4] + 1; }
  // The routed value of subbasin s in the statistics' unit (see above).
  double RoutedValue(int s) const;
  // Stops the run when a subbasin's routed value is not finite: "FATAL: ..." naming the module,
  // the subbasin and the date, code torrix::kNotFiniteCode (process 0 alone routes).
  void CheckRoutedFinite() const;

  // Statistics and observed discharge (routing/abflussobserved.cpp).
  std::unique_ptr<routstatistic> routingStatistics;
  double* observedWindow[zonalstatistic::kShifts] = {}; // slot k: shift k - 10
  int comparisonStepCount = 0;
  fitrecord* linearFit[zonalstatistic::kShifts] = {};

private:
  statisticsregistry* registry = nullptr;
  int registryCapacity = 0;
  int configuredFlowControl = 0;         // the flow control of the section on every process
  int channelModeFlag = 0;               // 1 with flow control 2
  int readGridsControl = 0;              // the soil model's storage read control
  int lakeModel = 0;                     // the lake switch of [lake_model]
  std::vector<long> lakeCellsPerMPIRank; // lake cells of each process; empty: no lakes
  // The band grids of the lake exchange (InitLakeModelMPI); lakeCodes null: no exchange.
  torrix::GridSet<torrix::DischargeRoutingGrid> lakeExchange{torrix::kDischargeRoutingGrids};
  torrix::DischargeRoutingGrid lakeInput = torrix::DischargeRoutingGrid::inputAfterInterception;
  // Process 0: the lakes' grids, with whole copies of the other modules' band grids.
  torrix::LakeGrids lakeGrids;
  double** lakeTranspiration = nullptr; // [mm per step], rows 1..nrows
  double** lakeFluxExt = nullptr;       // [m/s]
  double** lakeBaseflow = nullptr;      // [m/s]
  void SetUpLakeGrids();
  // The lake cells' values of every process to process 0; its ponding back to the owners.
  void GatherLakeCells();
  void ScatterLakePonding();
  // One band grid of the exchange from process 0 to the owners of the lake cells.
  void ScatterLakeGrid(torrix::DischargeRoutingGrid id);
  // Level 0 of the tracers' stacks at the own lake cells to process 0's whole grids, and back.
  void GatherLakeTracers();
  void ScatterLakeTracers();
  // The lake cells this process computes (in its band, owned), in row order.
  std::vector<std::pair<int, int>> OwnLakeCells(double** codes);
  int configuredTracers = 0;            // the tracers of the run, on every process
  std::vector<int> lakeTracerIndex;     // [t] grid-table index of the soil's stack
  int TracerStorageIndex(int tracer);   // the index of tracer's stack; code 33 without it
  std::vector<double**> lakeTracerBand; // [t] the own lake cells' level 0, rows 1..nrows
  // Counts of the whole network: routing subbasins and keyword occurrences.
  int networkCounts[7] = {}; // elements, OL, SUMTRIB, &, ZL, AL, SP
  double* abfrelRows[2] = {};
  double** precOnLakesGrid = nullptr; // "PrecOnLakes", rows 1..nrows
  int precOnLakesIndex = 0;
  std::string stateFileName; // given by the soil model; empty: none
  bool stateFileNamed = false;
  std::vector<double> subIntervalValues;       // [1..n] x slots
  std::vector<double> concentrationValues;     // T x slots
  std::vector<double> subIntervalConcValues;   // T x n x slots
  std::vector<double*> subIntervalConcRows;    // T x (n + 1) row pointers
  std::vector<double> maxirrigValues[2];       // river, reservoirs: (T + 1) x [0..nz]
  std::vector<double*> maxirrigRows[2];        // [t] rows of each
  std::vector<unsigned char> irrigationBooked; // [0..nz] 1: withdrawn in this step
  std::vector<int*> routingTargetRows;         // GetRoutingTarget's three rows
  std::vector<zonerecord> statisticsZones;     // the table's own zone records
  int statisticsRegistryIndex = -1;
  std::unique_ptr<recordtable> observedTable; // null: no file
  int observedColumnCount = 0;
  std::vector<double> observedValues;                  // 21 x (observedColumnCount + 1)
  int observedDate[4] = {};                            // year, month, day, hour of the reader
  long observedSlotDate[zonalstatistic::kShifts] = {}; // dateindex of each slot's record; 0 none
  bool warnedObservedDate = false;
  bool shortFileWarned = false;        // the file's end or its missing start date was told
  int observedEndCount = 10;           // passes beyond the end of the file
  std::vector<fitrecord> fitValues[2]; // linear, logarithmic: 21 x (nz + 1)
  fitrecord* logFit[zonalstatistic::kShifts] = {};

  void ReadSection();
  void OpenStatistics();
  // The flow tables of every tracer (routing/routingtracers.cpp), with the water's slots.
  void AllocateTracerTables(std::size_t slots);
  // The routed concentrations of the step into the tracer tables (process 0, no reduction).
  void WriteTracerRows(long hour, long day, long month, long year);
  // The subbasins' concentrations of the input runoff (qg rows t >= 1) into their slots.
  void TakeInputConcentrations();
  // The step's values of slots 1..slots - 1, water and concentrations, into every sub-interval.
  void SpreadOverSubIntervals(int slots);
  void OpenObservedFile();
  // "code (column c), ..." of the subbasins with a column of the observed file; empty: none.
  std::string ComparedSubbasins() const;
  // Once: the observed file ended before the run's end date (WARNING).
  void WarnObservedFileShort();
  void CompareWithObserved(long hour, long day, long month, long year);
  void WriteStatisticsRows(long hour, long day, long month, long year);
  void CloseStatistics();
  void ReadDescriptions(const torrix::ModuleContext& context);
  // Pairs every internal abstraction with the internal inflow it feeds (routing/inflowlinks.h,
  // codes 300 to 303).
  void LinkInternalInflows();
  // Every subbasin of the zone grid must reach the outlet through the descriptions (41).
  void CheckOutletReached(const std::string& endPlace);
  void ReleaseAll();
};
