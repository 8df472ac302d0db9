// irrigationclass: construction (the section into the settings, the grids it looks up, the
// withdrawal records and the statistics tables), the hand-overs of the soil model and the
// routing, and the release at the end of a run. The step is in irrigatestep.cpp.
#include "soil/irrigate.h"

#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/modulecontext.h"
#include "core/moduleinputs.h"
#include "core/runsettings.h"

#include <cstddef>

namespace {

// Thrown in InitTracerGrids when the module is on and the run carries at least one tracer.
constexpr int kIrrigationTracerCode = 1100;
constexpr int kIrrigationPrecision = 4;
constexpr const char* kRoutingFirstLine =
    "FATAL: if irrigation is modelled, also routing has to be modelled!";

} // namespace

irrigationclass::irrigationclass(int* status, const torrix::ModuleContext& context)
    : teilmodellklasse(context, true), registry(context.registry),
      registryCapacity(context.registryCapacity) {
  // ReleaseAll goes along with the body because a throw can leave the set-up half done; it tests
  // each pointer, so it can run at any stage.
  torrix::GuardConstruction(status, *this, &irrigationclass::ReleaseAll, [&] {
    if (flowControl == 0) return;
    // A spin-up run needs the control file closed but builds nothing, so the tables and the
    // withdrawal records stay empty.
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
    // The copy keeps the other fields of the zone records, record 0 included; the count and the
    // sums start at zero because they belong to irrigation, not to the soil model.
    for (zonerecord& record : withdrawal)
      record.n = record.sx = record.RelCellSum = 0.0;
    groundwaterShare = AllocMatrix(firstRow, lastRow, 1, ncols, nrows);
    surfaceShare = AllocMatrix(firstRow, lastRow, 1, ncols, nrows);
    // Room for both tables up front, so that adding the second does not move the first, which is
    // already open.
    tables.reserve(2);
    for (const auto* t : {&settings.groundwater, &settings.surfaceWater}) {
      // The table joins the vector before it is opened, so ReleaseAll reaches it even if Open
      // throws.
      tables.emplace_back();
      tables.back().Open(*this, registry, registryCapacity, t->file, t->code, kIrrigationPrecision,
                         t == &settings.groundwater
                             ? "irrigation water amount from groundwater [mm]"
                             : "irrigation water amount from  surface water [mm]",
                         name);
    }
    // Set last, so it is not reached when an earlier step throws.
    initialised = 1;
  });
}

// After DeleteModule this finds empty vectors and null pointers, so the second release does
// nothing.
irrigationclass::~irrigationclass() {
  ReleaseAll();
}

void irrigationclass::ReadControlSection() {
  std::string line;
  // Both lines carry the same key, so only their order in the section tells them apart:
  // groundwater first, then surface water.
  const std::string key = "Name des GWSTANDstatfiles fuer " + sectionHeader;
  for (auto* t : {&settings.groundwater, &settings.surfaceWater})
    ReadParameterPair(controlFile, "%s%d", &t->file, &t->code, key.c_str(), line);
}

void irrigationclass::LookUpGrids() {
  // The order must follow GridSlot, since the position of a name is its slot: "ETR2ETP" at
  // position 5 fills kEtRatio.
  static constexpr const char* kNames[] = {
      "precipitation", "irrigation_amounts", "SB_1_grid",   "SBLOW_grid",      "SBHIGH_grid",
      "ETR2ETP",       "Max_Pumping",        "root_depth1", "irrigation_codes"};
  // Catches a name added or dropped, but not two names swapped.
  static_assert(std::size(kNames) == kZones);
  // Every missing name in one message.
  torrix::ModuleInputs required;
  // Sized before the loop so that the addresses given to Take stay valid. The pointers serve this
  // check alone; what the module keeps is the table index.
  std::vector<double**> found(std::size(kNames), nullptr);
  for (std::size_t i = 0; i < std::size(kNames); ++i)
    required.Take(kNames[i], &found[i]);
  required.Resolve(*this);
  for (std::size_t i = 0; i < std::size(kNames); ++i)
    grids[i].index = FindGrid(kNames[i], false);
  grids[kZones].index = 1;
  const int weights = FindGrid("RelCellArea", false);
  // Index 0 stands for no weight grid, so any result that is not positive is brought to 0.
  grids[kCellWeights].index = weights > 0 ? weights : 0;
}

// Can be called repeatedly: whatever is freed is also cleared or set to null.
void irrigationclass::ReleaseAll() {
  for (Table& t : tables)
    t.Free();
  tables.clear();
  for (WholeGrid& g : grids) {
    // Without a copy, whole may point at a grid gathered in place, which this module does not own,
    // so only the copy is freed.
    if (g.copy) FreeMatrix(g.copy, 1, nrows, 1, ncols);
    g.copy = g.whole = nullptr;
  }
  if (groundwaterShare) FreeMatrix(groundwaterShare, firstRow, lastRow, 1, ncols);
  if (surfaceShare) FreeMatrix(surfaceShare, firstRow, lastRow, 1, ncols);
  groundwaterShare = surfaceShare = nullptr;
  // The pointer handed out by GetIrrigationWithdrawal is invalid from here on.
  withdrawal.clear();
  withdrawal.shrink_to_fit();
}

void irrigationclass::DeleteModule() {
  // In spin-up even the base's DeleteModule is left out; a module that is off still goes through
  // it.
  if (flowControl != 0 && SpinUp == 1) return;
  ReleaseAll();
  teilmodellklasse::DeleteModule();
}

void irrigationclass::InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                                      statisticsregistry* tracerRegistry, int capacity) {
  *status = 0;
  if (flowControl != 0 && SpinUp == 1) return;
  *status = torrix::ConstructionCode([&] {
    // With n = 0 an active module passes this test and goes on to the base's set-up.
    if (flowControl != 0 && n > 0) {
      *log << "FATAL: " << name << " does not carry tracers in this version: set the number of "
           << "tracers of [substance_transport] to 0, or switch the irrigation off"
           << "[end-entry]";
      throw kIrrigationTracerCode;
    }
    if (flowControl == 0) return;
    int baseStatus = 0;
    teilmodellklasse::InitTracerGrids(&baseStatus, n, definitions, tracerRegistry, capacity);
    // The base reports by a status, this body by throwing; the rethrow lets its code end up in
    // *status.
    if (baseStatus != 0) throw baseStatus;
  });
}

void irrigationclass::ClearTracers() {
  // Off, the call still reaches the base; only spin-up stops it.
  if (flowControl != 0 && SpinUp == 1) return;
  teilmodellklasse::ClearTracers();
}

void irrigationclass::LinkUnsatzonTracerStorage() {
  // No tracer is carried (InitTracerGrids refuses them): there is no storage grid to bind.
}

void irrigationclass::FlushBuffers() {
  if (!Runs()) return;
  for (Table& t : tables)
    t.Flush();
}

void irrigationclass::RequireRouting(const void* array, const char* firstLine,
                                     const char* detail) const {
  // The discharge routing runs on process 0 alone and hands its arrays only there; the other
  // processes need none, as every decision that reads them is made on process 0.
  if (array || processNumber != 0) return;
  *log << firstLine << detail << "[end-entry]";
  // The setters call this before they store, so a refused array leaves the earlier pointer in
  // place.
  throw kRoutingMissingCode;
}

void irrigationclass::SetQg(subbasinflowtable qg) {
  if (flowControl != 0) Qg = qg;
}

irrigationwithdrawal* irrigationclass::GetIrrigationWithdrawal() {
  // The test for an empty vector covers spin-up, where the flow control is on but no records were
  // built; data() alone need not be null then.
  return flowControl != 0 && !withdrawal.empty() ? withdrawal.data() : nullptr;
}

void irrigationclass::SetRiverLinkRecords(riverlinkrecord* records) {
  if (flowControl != 0) riverLinks = records;
}

void irrigationclass::SetMaxIrrigationArrays(double** river, double** reservoirs) {
  if (flowControl == 0) return;
  // Both arrays are tested before either is stored, so the pair is never half replaced.
  RequireRouting(river, kRoutingFirstLine, "\n(Adress of array maxirrig[] is NULL\n");
  RequireRouting(reservoirs, kRoutingFirstLine,
                 "\n(Adress of array maxirrigFromReservoirs[] is NULL\n");
  maxirrig = river;
  maxirrigFromReservoirs = reservoirs;
}

void irrigationclass::SetRoutingTargets(int** targets) {
  if (flowControl == 0) return;
  RequireRouting(targets, "FATAL: if irrigation is modelled, also routing has to be modelled! ",
                 "\n(Adress of array routing-target is NULL)\n");
  routingTargets = targets;
}

void irrigationclass::SetAbfrel(double** areas) {
  if (flowControl == 0) return;
  RequireRouting(areas, kRoutingFirstLine, " \n(Adress of array abfrel is NULL)\n");
  abfrel = areas;
}
