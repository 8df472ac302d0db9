// irrigationclass: how much water each irrigated cell receives in a step and where it comes
// from. The rule of a cell is the entry of the irrigation table that its value in
// "irrigation_codes" selects: a schedule of days and amounts, or irrigation on demand when the
// root zone dries out or the ratio of real to potential evapotranspiration falls (the formulas
// in soil/irrigation/irrigation_kernels.h). Groundwater is limited by the soil model's largest
// pumping per cell; surface water per subbasin by what the reservoirs and rivers of the discharge
// routing can deliver, and the river withdrawals are booked on the soil model's river-link records.
// The water of a cell is added to "precipitation", so that every later module of the step takes it
// as rain. Set-up in irrigatesetup.cpp, the step in irrigatestep.cpp.
//
// Control-file section "[irrigation]", one value per line, the rest of a line a comment:
//   flow control parameter for, time interval for [min]   (module base; the flow control is
//                                                          also the irrigation table's switch)
//   Name des GWSTANDstatfiles fuer   file, code of the groundwater table, titled
//                                    "irrigation water amount from groundwater [mm]"
//   Name des GWSTANDstatfiles fuer   file, code of the surface-water table, titled
//                                    "irrigation water amount from  surface water [mm]"
// Both tables: precision 4, every cell of a subbasin counted (0 where the cell takes no water
// of that origin).
//
// Grids (torrix::kIrrigationGrids), looked up at set-up, code 33 with every missing name:
//   "precipitation" (mm, input) per step, changed
//   "irrigation_amounts" (mm, input) per step, IRR of every cell, written and kept from step
//     to step
//   "SB_1_grid" (m3/m3, input) the root zone's soil water
//   "SBLOW_grid" (m3/m3, input) the lower threshold of the root zone's soil water
//   "SBHIGH_grid" (m3/m3, input) the upper threshold of the root zone's soil water
//   "ETR2ETP" (-, input)
//   "Max_Pumping" (mm, input) per step
//   "root_depth1" (m, input)
//   "irrigation_codes" (-, input) the position of the cell's rule in the irrigation table
//   "RelCellArea" (-, optional) the cell's weight
// Besides, the zone grid (entry 1). Nothing is registered.
//
// Processes: process 0 decides for every cell of the grid. Every grid above is gathered to it
// before the step and "precipitation" and "irrigation_amounts" scattered back after it, so that
// a run on several processes equals the run on one (a grid that process 0 holds whole is
// gathered in place, any other into a whole copy of the module's).
//
// The withdrawal table (GetIrrigationWithdrawal, core/subbasintables.h) is the module's own
// array of records, filled by process 0 in every step whatever the statistics codes: per
// subbasin the cells counted, the surface-water irrigation summed (RelCellArea-weighted), the
// zone code, the area share (record 0: the basin [km2]) and the weight sum. After a step with a
// shortage it holds what the cells receive. The routing's maxirrig row 0 leaves the step
// holding the delivery ratio of each subbasin, maxirrigFromReservoirs row 0 the reservoirs'
// share.
//
// Tracers: per tracer t the module base's "concflux_tracer_<t>_irrigation", the concentration
// of the rain with the irrigation water in it, which the modules that take "precipitation" take
// with it (core/tracertools.h), and its table; the storage grid of the base is not used (the
// module holds no water). Looked up: the rain's concentration "concflux_tracer_<t>_input"
// (InitTracerGrids) and the soil's "concstor_tracer_<t>_unsatzon_model" (the concentration of
// its water, LinkUnsatzonTracerStorage), code 33 when missing. Process 0 mixes, for every cell
// of a zone, the rain P at its concentration with the irrigation IRR at that of its origin: the
// soil's for groundwater, the river's of the cell's subbasin (maxirrig row t) for surface water;
// without irrigation the rain's concentration where it rains, else 0. The table of a tracer is
// the mean concentration of P + IRR. The groundwater pumped for irrigation takes no tracer out
// of the soil: that is the soil model's to book (it does not).
//
// Spin-up ([SpinUp] switch 1): the module builds nothing beyond its base; RunTimeStep,
// InitTracerGrids, ClearTracers, LinkUnsatzonTracerStorage, FlushBuffers and DeleteModule
// return at once. The setters and GetIrrigationWithdrawal (null) behave as when active.
//
// Errors: 11 closing the control file, 17 a line that cannot be read, 33 grids missing, the
// statistics tables' codes, 60 a routing array that is null on process 0 while the module is on
// (the routing is off; the routing runs on process 0 alone, so the other processes have none of
// its arrays and need none).
#pragma once

#include "core/gridcontract.h"
#include "core/gridnames.h"
#include "core/handovers.h"
#include "core/modulekit.h"
#include "core/subbasintables.h"
#include "core/teilmod.h"
#include "soil/gridnames.h"

#include <string>
#include <vector>

struct gridentry;
struct irrigation_table_entry;
struct statisticsregistry;
struct tracerdefinition;
namespace torrix {
struct ModuleContext;
}

namespace torrix {

enum class IrrigationGrid {
  precipitation,
  amounts,
  soilWater,
  lowThreshold,
  highThreshold,
  etRatio,
  pumping,
  rootDepth,
  codes,
  cellWeights,
  count
};
inline constexpr std::array<GridSpec, 10> kIrrigationGrids{{
    Grid(IrrigationGrid::precipitation, grids::kPrecipitation, "mm", GridRole::input),
    Grid(IrrigationGrid::amounts, grids::kIrrigationAmounts, "mm", GridRole::input),
    Grid(IrrigationGrid::soilWater, grids::kSB1Grid, "m3/m3", GridRole::input),
    Grid(IrrigationGrid::lowThreshold, grids::kSBLowGrid, "m3/m3", GridRole::input),
    Grid(IrrigationGrid::highThreshold, grids::kSBHighGrid, "m3/m3", GridRole::input),
    Grid(IrrigationGrid::etRatio, grids::kETR2ETP, "-", GridRole::input),
    Grid(IrrigationGrid::pumping, grids::kMaxPumping, "mm", GridRole::input),
    Grid(IrrigationGrid::rootDepth, grids::kRootDepth1, "m", GridRole::input),
    Grid(IrrigationGrid::codes, grids::kIrrigationCodes, "-", GridRole::input),
    Grid(IrrigationGrid::cellWeights, grids::kRelCellArea, "-", GridRole::optional),
}};
static_assert(InIdOrder(kIrrigationGrids));

// The section "[irrigation]" beyond the module base's lines, as read.
struct IrrigationSettings {
  struct Table {
    std::string file; // as read (the table puts the output directory in front)
    int code = 0;     // statistics code; below 1001: off
  };
  Table groundwater;  // "irrigation water amount from groundwater [mm]"
  Table surfaceWater; // "irrigation water amount from  surface water [mm]"
};

} // namespace torrix

class irrigationclass : public teilmodellklasse {
public:
  // section: "irrigation"; the settings carry the soil model's zone table and the irrigation
  // table. *status 0, the code of a failure of the constructor body, or 103 for any other
  // exception; a failure of the module base is thrown.
  irrigationclass(int* status, const torrix::ModuleContext& context);
  ~irrigationclass() override;

  // Frees the tables (their rows written), the withdrawal records and the whole copies; then
  // the module base.
  void DeleteModule() override;
  // The base's tracer grids and tables, and the rain's concentration of every tracer (*status
  // 33 when one is missing).
  void InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                       statisticsregistry* registry, int capacity) override;
  // The base's, and the links to the soil's concentrations.
  void ClearTracers() override;
  // Irrigation of the step; nothing while off or in spin-up. Collective.
  void RunTimeStep(long hour, long day, long month, long year) override;

  virtual void SetQg(subbasinflowtable qg); // the soil model's runoff table; kept, not read
  // The surface-water withdrawal per subbasin index [0..zones]; null while off.
  virtual irrigationwithdrawal* GetIrrigationWithdrawal();
  virtual void SetRiverLinkRecords(riverlinkrecord* records); // the soil model's, per subbasin
  // The routing's water deliverable for irrigation from rivers and from reservoirs,
  // [tracer][subbasin] ([mm per step] for t = 0). With tracers, maxirrig rows 1..n hold the
  // concentrations of the river water of each subbasin, which surface-water irrigation brings.
  // Code 60 for a null array while on.
  virtual void SetMaxIrrigationArrays(double** maxirrig, double** maxirrigFromReservoirs);
  // The routing's targets: [0] tributary subbasins, [1] receiving subbasin of each subbasin,
  // [2] routing element of each subbasin. Code 60 for null while on.
  virtual void SetRoutingTargets(int** routingTargets);
  // The routing's area table abfrel; kept, not read. Code 60 for null while on.
  virtual void SetAbfrel(double** abfrel);
  // The soil model's concentration grid "concstor_tracer_<t>_unsatzon_model" of every tracer
  // (code 33 when one is missing); nothing without tracers, off or in spin-up.
  virtual void LinkUnsatzonTracerStorage();
  // What it hands the other modules and what it takes from them at set-up, at its places in
  // the model's order (core/handovers.h).
  void GiveHandOvers(torrix::HandOvers& handOvers);
  std::vector<torrix::HandOver> HandOversTaken();
  // Writes the buffered rows of both tables (collective).
  void FlushBuffers() override;

  const torrix::IrrigationSettings& Settings() const { return settings; }
  // Whether the module runs its steps (on and not in spin-up).
  bool Runs() const { return flowControl != 0 && SpinUp != 1; }

private:
  // A grid of the table as process 0 reads it whole in the step.
  struct WholeGrid {
    int index = 0;            // grid-table entry
    double** whole = nullptr; // process 0: rows 1..nrows during the step
    double** copy = nullptr;  // process 0: the module's whole copy; null: gathered in place
  };
  enum GridSlot {
    kPrecipitation,
    kAmounts,
    kSoilWater,
    kLowThreshold,
    kHighThreshold,
    kEtRatio,
    kPumping,
    kRootDepth,
    kCodes,
    kZones,
    kCellWeights, // "RelCellArea"; index 0 without it
    kGridSlots
  };
  struct Table : torrix::OwnedTable {};
  struct RowRange {
    long first = 0, last = 0;
  };
  static constexpr int kRoutingMissingCode = 60;

  void ReadControlSection();
  void LookUpGrids();
  void ReleaseAll();
  void ReleaseTracerGrids();
  // Refuses a null routing array while on: the message's first line, its detail, code 60.
  void RequireRouting(const void* array, const char* firstLine, const char* detail) const;

  // The step's grids on process 0 (collective); the changed ones back to their owners.
  void GatherWholeGrids();
  void GatherWholeGrid(WholeGrid& grid);
  void ScatterChangedGrids();
  // Every tracer's concentration of P + IRR and its zone sums, before IRR joins P (process 0).
  void MixTracersOnProcessZero();
  // The tracers' tables of the step and their grids' output (collective).
  void SumTracerTables(long hour, long day, long month, long year);
  // The demand of every cell on process 0, the subbasins' settlement and the water added.
  void DecideOnProcessZero(long month, long day);
  // The withdrawal records from the cells' surface-water irrigation (process 0).
  void SumWithdrawals();
  // Both tables from the own cells after the scatter (collective).
  void SumTables(long hour, long day, long month, long year);
  int SubbasinOf(double zoneValue) const;
  // The rows a grid-table entry holds on this process.
  RowRange HeldRows(const gridentry& entry) const;

  torrix::IrrigationSettings settings;
  statisticsregistry* registry = nullptr; // the open statistics tables; not owned
  int registryCapacity = 0;
  const std::vector<irrigation_table_entry>* irrigationTable = nullptr; // not owned
  std::vector<Table> tables;                                            // groundwater, surface
  WholeGrid grids[kGridSlots];
  // Per tracer [1..n]: the rain's concentration, the module's outflow and the soil's.
  struct TracerGrids {
    WholeGrid input, outflow, soil;
  };
  std::vector<TracerGrids> tracerGrids;
  bool soilTracersLinked = false;
  // Own cells' irrigation by origin for the tables [mm per step], band rows.
  double** groundwaterShare = nullptr;
  double** surfaceShare = nullptr;
  // The irrigationwithdrawal table [0..zones].
  std::vector<zonerecord> withdrawal;

  // Handed over by the soil model and the routing; not owned.
  subbasinflowtable Qg = nullptr;
  riverlinkrecord* riverLinks = nullptr;
  double** maxirrig = nullptr;
  double** maxirrigFromReservoirs = nullptr;
  int** routingTargets = nullptr;
  double** abfrel = nullptr;
};
