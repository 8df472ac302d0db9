// The tracers of the soil model, a part that unsatzonmodellklasse holds (its header comment
// says what each tracer's stack, grids and tables hold): one SoilTracer per tracer t = 1..T,
// with its stack, its concentration grids, its base-flow records, its statistics table and its
// control-point buffer. Files: tracerpart.cpp (set-up, release, the concentration grids, the
// water input's concentrations), tracercells.cpp (what a cell's column step reads and leaves,
// the tracers through the subbasins' linear storages, the control-point rows).
//
// What it takes from the soil model is a SoilTracersHost, handed to each operation that needs
// it: the model's band grids (its base, whose tracer records and grid table the tracers fill,
// and the kit that holds "theta" and "groundwater_level"), the soil types, the control point
// and whether the groundwater model runs. Its stacks and grids sit in a kit of their own,
// released with the model's. It hands the column step a cell's tracers (torrix::ColumnTracerCell,
// torrix::ColumnTracerState) and stores what the step moved.
//
// The list is indexed 1..T like the model's tracer records; [0] is unused, and the list is empty
// without tracers.
//
// Every tracer t = 1..T has one grid of each family below, made and looked up by SetUp, but
// for the silting-up water's, which BindInputs looks up.
// Grids (torrix::kSoilTracersGrids), one per tracer:
//   "concstor_tracer_{}_unsatzon_model" (conc x mm, owned) the stack, levels 0..n, registered
//     under the module's name; its entry's grid is the concentration at layer 1
//   "_CONC_QD_{}_" (conc, output) of the direct flow
//   "_CONC_QI_{}_" (conc, output) of the interflow
//   "_CONC_QB_{}_" (conc, output) of the base flow
//   "concstor_tracer_{}_layer_1_groundwater_flow" (conc, input) with the groundwater model only
//   "concstor_tracer_{}_SiltingUpModel" (conc, optional) the surface store's, with the surface
//     store; absent: the silting-up water carries no tracer
//   "concflux_tracer_{}_SiltingUpModel" (conc, optional) the silting-up module's direct runoff's,
//     without the surface store; absent: the silting-up water carries no tracer
#pragma once

#include "core/gridcontract.h"
#include "core/gridnames.h"
#include "core/modulekit.h"
#include "core/zonerecord.h"
#include "soil/bandgrids.h"
#include "soil/flowtimezones.h"
#include "soil/gridnames.h"
#include "soil/pointtables.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class diagstream;
class teilmodellklasse;
struct riverlinkrecord;
struct statisticsregistry;
struct tracerdefinition;

namespace torrix {

struct ColumnFluxes;
struct ColumnTracerCell;
struct ColumnTracerState;

enum class SoilTracersGrid {
  storage,
  directflow,
  interflow,
  baseflow,
  groundwater,
  siltingUpStorage,
  siltingUpFlux,
  count
};
inline constexpr std::array<GridSpec, 7> kSoilTracersGrids{{
    Grid(SoilTracersGrid::storage, grids::kConcStorUnsatzon, "conc x mm", GridRole::owned),
    Grid(SoilTracersGrid::directflow, grids::kConcQD, "conc", GridRole::output),
    Grid(SoilTracersGrid::interflow, grids::kConcQI, "conc", GridRole::output),
    Grid(SoilTracersGrid::baseflow, grids::kConcQB, "conc", GridRole::output),
    Grid(SoilTracersGrid::groundwater, grids::kConcStorGroundwaterLayer1, "conc", GridRole::input),
    Grid(SoilTracersGrid::siltingUpStorage, grids::kConcStorSiltingUp, "conc", GridRole::optional),
    Grid(SoilTracersGrid::siltingUpFlux, grids::kConcFluxSiltingUp, "conc", GridRole::optional),
}};
static_assert(InIdOrder(kSoilTracersGrids));

// What the tracers take from the soil model that holds them.
struct SoilTracersHost {
  SoilBandGrids grids;          // the model's: its base, kit ("theta", "groundwater_level")
  double** soilTypes = nullptr; // "soil_types": the record of the soil table
  int controlRow = 0, controlCol = 0;
  bool groundwater = false; // the groundwater model runs
};

// One tracer of the soil model.
struct SoilTracer {
  const tracerdefinition* definition = nullptr;
  double*** stack = nullptr;        // "concstor_tracer_<t>_unsatzon_model", levels 0..n
  double** concentration = nullptr; // that entry's grid
  double** directflow = nullptr;    // "_CONC_QD_<t>_"
  double** interflow = nullptr;     // "_CONC_QI_<t>_"
  double** baseflow = nullptr;      // "_CONC_QB_<t>_"
  double** siltingUp = nullptr;     // of the silting-up water; null: 0
  double** groundwater = nullptr;   // the groundwater model's layer 1; null without it
  // The base flow's records of the step per subbasin 0..zoneCount: sx the tracer, n and
  // RelCellSum its water (soil/flowtimezones.h); summed over the processes by the model's step.
  std::vector<zonerecord> baseflowZones;
  OwnedTable statistics;                 // Qg[t] per subbasin
  std::optional<PointTableBuffer> point; // with the control point on this process
};

// One linear storage of a subbasin as the tracers pass it: its flow-time records, the rows of
// its inflow (QD or QI) and outflow tables, its recession constant [min] and its outflow of the
// last step [mm per step].
struct TracerStorage {
  const FlowTimeTable& records;
  double** inflow;
  double** outflow;
  double recession;
  double oldOutflow;
};

class SoilTracers {
public:
  // owner: the soil model's base, which the tracers' kit registers with.
  explicit SoilTracers(teilmodellklasse& owner);

  std::size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  SoilTracer& operator[](std::size_t t) { return list_[t]; }
  const SoilTracer& operator[](std::size_t t) const { return list_[t]; }
  auto begin() { return list_.begin(); }
  auto end() { return list_.end(); }
  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }
  // The tracers of the set-up (their count, 0 without): one column-step slot each.
  int Count() const { return list_.empty() ? 0 : static_cast<int>(list_.size()) - 1; }

  // Set-up (tracerpart.cpp). A second set-up starts afresh. Per tracer, in the order of the
  // grid-table entries: its statistics table, its control-point table, its stack, then its
  // three flow grids; then the concentrations at the groundwater layer. The tables open in the
  // registry given (capacity entries).
  void SetUp(const SoilTracersHost& host, tracerdefinition* definitions,
             statisticsregistry* registry, int capacity);
  // Frees the stacks, grids and tables (their entries with releaseEntries).
  void Release(bool releaseEntries);
  // The concentration grids from the stacks of the own cells: at layer 1, or at the groundwater
  // layer (capped at max_conc) at the set-up.
  void UpdateConcentrations(const SoilTracersHost& host, bool groundwaterLayer);
  // The concentration grids of the water input (grid-table entry inputIndex, 0: none) and of the
  // silting-up water (siltingUpKind 1: the surface store, else the silting-up module's runoff).
  void BindInputs(int inputIndex, int siltingUpKind);
  // Writes the stacks and grids whose write codes make them due (collective).
  void WriteDue() { grids_.WriteDue(); }

  // The step (tracercells.cpp).
  // One cell's tracers for the column step; river: the record of the cell's river link, or null.
  void FillCell(int r, int c, double nodata, const riverlinkrecord* river, ColumnTracerCell* cells,
                ColumnTracerState* states) const;
  // What the column step moved, into the tracer grids.
  void StoreCell(int r, int c, const ColumnFluxes& f, const ColumnTracerState* states) const;
  // A cell wholly under a glacier carries no tracer.
  void ZeroCell(int r, int c) const;
  // Process 0: the tracers of subbasin s through its two linear storages (direct flow, then
  // interflow) into QD, QI, QBb and Qg rows 1..T.
  void Concentrate(int s, const TracerStorage (&storages)[2], double** QBb, double** Qg,
                   double timeInterval, bool passThrough);
  // The control cell's layer concentrations into each tracer's buffer.
  void AppendPointRows(const SoilTracersHost& host, long hour, long day, long month, long year);
  // Writes and empties the control-point buffers (all, or the full ones).
  void FlushPointTables(bool fullOnly, int layers, diagstream* log);
  // Writes and frees the control-point buffers (when written is true) and the statistics.
  void Clear(bool write, int layers, diagstream* log);

private:
  void Make(const SoilTracersHost& host, int t, const tracerdefinition& definition,
            statisticsregistry* registry, int capacity);
  void OpenPointTable(const SoilTracersHost& host, SoilTracer& tracer, int t);

  teilmodellklasse& owner_;      // the soil model's base: its tracer records and grid table
  std::vector<SoilTracer> list_; // [1..T]; [0] unused
  // The stacks and grids, released with the model's.
  OwnedGrids grids_;
};

} // namespace torrix
