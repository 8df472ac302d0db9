// irrigationclass: construction (the section into the settings, the grids it looks up, the
// withdrawal records and the statistics tables), the hand-overs of the soil model and the
// routing, and the release at the end of a run. The step is in irrigatestep.cpp.
#include "soil/irrigation/irrigate.h"

#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/modulecontext.h"
#include "core/runsettings.h"
#include "core/tracertools.h"
#include "core/zonalstatistic.h"

#include <cstddef>

namespace {

// Sets up and tears down what the irrigation time step works on. The constructor turns grid names
// into grid-table indices and builds the subbasin records, share matrices and statistics tables;
// the tracers and the routing's pointers arrive later through separate calls. Tracer grids have to
// be sized before the soil concentrations are linked to them, and the routing arrays must be set
// on process 0 before the first step. Most entry points return early when irrigation does not run.
// Release nulls or empties what it frees, so it can be repeated.
constexpr int kIrrigationPrecision = 4;
constexpr const char* kRoutingFirstLine =
    "FATAL: if irrigation is modelled, also routing has to be modelled!";

} // namespace

// With flowControl 0 nothing is built. With SpinUp 1 only the control file is closed, so in both
// cases initialised is not set here.
irrigationclass::irrigationclass(int* status, const torrix::ModuleContext& context)
    : teilmodellklasse(context, true), registry(context.registry),
      registryCapacity(context.registryCapacity) {
  torrix::GuardConstruction(status, *this, &irrigationclass::ReleaseAll, [&] {
    if (flowControl == 0) return;
    if (SpinUp == 1) {
      CloseControlFile();
      return;
    }
    *log << "file irrigate, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
    irrigationTable = context.settings->irrigationTable;
    ReadControlSection();
    CloseControlFile();
    LookUpGrids();
    // The withdrawal records describe the soil model's subbasins; the routing indexes its
    // subbasins the same way.
    withdrawal.assign(zoneTable.zoneRecords, zoneTable.zoneRecords + zoneTable.zoneCount + 1);
    // The copied records carry the soil model's own sums, so the three accumulators are cleared.
    // Slot 0 is kept so that a subbasin number indexes its record directly: 3 subbasins give 4
    // records.
    for (zonerecord& record : withdrawal)
      record.n = record.sx = record.RelCellSum = 0.0;
    groundwaterShare = AllocMatrix(firstRow, lastRow, 1, ncols, nrows);
    surfaceShare = AllocMatrix(firstRow, lastRow, 1, ncols, nrows);
    // The order matters to the time step, which feeds tables[0] with groundwater and tables[1]
    // with surface water. Reserving both slots keeps the first table from being moved when the
    // second is added.
    tables.reserve(2);
    for (const auto* t : {&settings.groundwater, &settings.surfaceWater}) {
      tables.emplace_back();
      tables.back().Open(*this, registry, registryCapacity, t->file, t->code, kIrrigationPrecision,
                         t == &settings.groundwater
                             ? "irrigation water amount from groundwater [mm]"
                             : "irrigation water amount from  surface water [mm]",
                         name);
    }
    // Set last, so a failure in any step above leaves it untouched.
    initialised = 1;
  });
}

irrigationclass::~irrigationclass() {
  torrix::ReleaseInDestructor([this] { ReleaseAll(); });
}

void irrigationclass::ReadControlSection() {
  std::string line;
  // The section header is part of the key; the groundwater pair is read before the surface water
  // pair.
  const std::string key = "Name des GWSTANDstatfiles fuer " + sectionHeader;
  for (auto* t : {&settings.groundwater, &settings.surfaceWater})
    ReadParameterPair(controlFile, "%s%d", &t->file, &t->code, key.c_str(), line);
}

void irrigationclass::LookUpGrids() {
  using Id = torrix::IrrigationGrid;
  // The slots before the zone grid hold the contract's inputs in its order.
  static_assert(static_cast<int>(Id::cellWeights) == kZones);
  torrix::GridSet<Id> found(torrix::kIrrigationGrids);
  for (int i = 0; i < static_cast<int>(Id::count); ++i)
    found.Need(static_cast<Id>(i));
  found.Resolve(*this);
  // The step gathers and scatters by grid-table entry: the entry of each grid found.
  auto entryOf = [this](double** grid) {
    // Entry 0 stands for "not found", which the gathering skips. A null grid never enters the
    // loop, and the search ends at the first free entry, so used entries must be contiguous.
    for (int i = 1; grid && i < kGridTableLimit && !gridTable[i].IsFree(); ++i)
      if (gridTable[i].data == grid) return i;
    return 0;
  };
  for (int i = 0; i < kZones; ++i)
    grids[i].index = entryOf(found[static_cast<Id>(i)]);
  // The zone grid is not among the inputs looked up; it is taken from entry 1.
  grids[kZones].index = 1;
  // In Id, cellWeights has the same value as kZones, so the cast used in the loop above would hit
  // the zone slot. Without weights the index is 0 and the step counts each cell as 1.0.
  grids[kCellWeights].index = entryOf(found[Id::cellWeights]);
}

void irrigationclass::ReleaseAll() {
  for (Table& t : tables)
    t.Free();
  tables.clear();
  ReleaseTracerGrids();
  for (WholeGrid& g : grids) {
    // Only the copy is owned. whole may point at the grid table's own matrix, which must not be
    // freed here.
    if (g.copy) FreeMatrix(g.copy, 1, nrows, 1, ncols);
    g.copy = g.whole = nullptr;
  }
  // The bounds repeat those of the allocation: these matrices hold the band of rows, while the
  // copies above hold the whole grid.
  if (groundwaterShare) FreeMatrix(groundwaterShare, firstRow, lastRow, 1, ncols);
  if (surfaceShare) FreeMatrix(surfaceShare, firstRow, lastRow, 1, ncols);
  groundwaterShare = surfaceShare = nullptr;
  // Pointers handed out by GetIrrigationWithdrawal end their life here; later calls return null.
  withdrawal.clear();
  withdrawal.shrink_to_fit();
}

void irrigationclass::DeleteModule() {
  // In spin-up the constructor stopped before building anything, and the base class release is
  // skipped as well. With flowControl 0 it still runs.
  if (flowControl != 0 && SpinUp == 1) return;
  ReleaseAll();
  teilmodellklasse::DeleteModule();
}

void irrigationclass::InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                                      statisticsregistry* tracerRegistry, int capacity) {
  *status = 0;
  if (!Runs()) return;
  *status = torrix::ConstructionCode([&] {
    int baseStatus = 0;
    teilmodellklasse::InitTracerGrids(&baseStatus, n, definitions, tracerRegistry, capacity);
    // Throwing the base class's code skips the tracer set-up below.
    if (baseStatus != 0) throw baseStatus;
    // Tracers count from 1 and slot 0 stays unused: 2 tracers need 3 slots.
    tracerGrids.assign(static_cast<std::size_t>(tracerCount) + 1, TracerGrids{});
    for (int t = 1; t <= tracerCount; ++t) {
      TracerGrids& g = tracerGrids[static_cast<std::size_t>(t)];
      // The irrigation takes "precipitation", whose concentration is the rain's.
      g.input.index =
          GetGridIndex(torrix::InputConcentrationName(t, "precipitation", false).c_str());
      moduleTracers[static_cast<std::size_t>(t)].inputGrid = gridTable[g.input.index].data;
      // The mixing writes its resulting concentration into this flux grid, which is then scattered
      // and written out.
      g.outflow.index = moduleTracers[static_cast<std::size_t>(t)].fluxGridIndex;
    }
  });
}

void irrigationclass::ClearTracers() {
  if (!Runs()) return;
  ReleaseTracerGrids();
  teilmodellklasse::ClearTracers();
}

void irrigationclass::ReleaseTracerGrids() {
  for (TracerGrids& g : tracerGrids)
    for (WholeGrid* w : {&g.input, &g.outflow, &g.soil})
      if (w->copy) FreeMatrix(w->copy, 1, nrows, 1, ncols);
  tracerGrids.clear();
  // Cleared with the grids, so that a new set of tracers is linked again.
  soilTracersLinked = false;
}

void irrigationclass::LinkUnsatzonTracerStorage() {
  if (!Runs() || soilTracersLinked) return;
  // Makes the lookup happen once, although both the hand-over and each step with tracers call
  // this. It is set even if tracerGrids is still empty, so InitTracerGrids has to come first.
  soilTracersLinked = true;
  for (int t = 1; t <= tracerCount && t < static_cast<int>(tracerGrids.size()); ++t)
    tracerGrids[static_cast<std::size_t>(t)].soil.index =
        GetGridIndex(("concstor_tracer_" + std::to_string(t) + "_unsatzon_model").c_str());
}

void irrigationclass::FlushBuffers() {
  if (!Runs()) return;
  for (Table& t : tables)
    t.Flush();
  for (std::size_t t = 1; t < moduleTracers.size(); ++t)
    moduleTracers[t].statistics->FlushBuffers();
}

void irrigationclass::RequireRouting(const void* array, const char* firstLine,
                                     const char* detail) const {
  // The discharge routing runs on process 0 alone and hands its arrays only there; the other
  // processes need none, as every decision that reads them is made on process 0.
  if (array || processNumber != 0) return;
  *log << firstLine << detail << "[end-entry]";
  throw kRoutingMissingCode;
}

void irrigationclass::SetQg(subbasinflowtable qg) {
  if (flowControl != 0) Qg = qg;
}

irrigationwithdrawal* irrigationclass::GetIrrigationWithdrawal() {
  return flowControl != 0 && !withdrawal.empty() ? withdrawal.data() : nullptr;
}

void irrigationclass::SetRiverLinkRecords(riverlinkrecord* records) {
  if (flowControl != 0) riverLinks = records;
}

void irrigationclass::SetMaxIrrigationArrays(double** river, double** reservoirs) {
  if (flowControl == 0) return;
  RequireRouting(river, kRoutingFirstLine, "\n(Adress of array maxirrig[] is NULL\n");
  RequireRouting(reservoirs, kRoutingFirstLine,
                 "\n(Adress of array maxirrigFromReservoirs[] is NULL\n");
  // Stored only after both checks passed. Row 0 of each array limits the water delivered; row t of
  // maxirrig holds tracer t's river concentration by subbasin.
  maxirrig = river;
  maxirrigFromReservoirs = reservoirs;
}

void irrigationclass::SetRoutingTargets(int** targets) {
  if (flowControl == 0) return;
  RequireRouting(targets, "FATAL: if irrigation is modelled, also routing has to be modelled! ",
                 "\n(Adress of array routing-target is NULL)\n");
  // Row 0 holds the tributaries and row 1 the receiving subbasins, as the step passes them to the
  // network.
  routingTargets = targets;
}

void irrigationclass::SetAbfrel(double** areas) {
  if (flowControl == 0) return;
  RequireRouting(areas, kRoutingFirstLine, " \n(Adress of array abfrel is NULL)\n");
  abfrel = areas;
}

void irrigationclass::GiveHandOvers(torrix::HandOvers& handOvers) {
  handOvers.Give<irrigationwithdrawal*>("irrigation withdrawal",
                                        [this] { return GetIrrigationWithdrawal(); });
}

std::vector<torrix::HandOver> irrigationclass::HandOversTaken() {
  return {{torrix::HandOverTime::modelMade, 160,
           "river link records, Qg, tracer storage, maxirrig, routing targets, abfrel",
           [this](const torrix::HandOvers& given) {
             SetRiverLinkRecords(given.Take<riverlinkrecord*>("river link records", name));
             SetQg(given.Take<subbasinflowtable>("Qg", name));
             LinkUnsatzonTracerStorage();
             SetMaxIrrigationArrays(given.Take<double**>("maxirrig", name),
                                    given.Take<double**>("maxirrigFromReservoirs", name));
             SetRoutingTargets(given.Take<int**>("routing targets", name));
             SetAbfrel(given.Take<double**>("abfrel", name));
           }}};
}
