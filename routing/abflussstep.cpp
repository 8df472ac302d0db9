// The time step and the links of the discharge routing.
#include "core/diagstream.h"
#include "core/gridexchange.h"
#include "core/procexchange.h"
#include "core/startstate.h"
#include "routing/abfluss.h"
#include "routing/inflowlinks.h"
#include "routing/lake/lakeelement.h"
#include "routing/reservoir/abstraction.h"
#include "routing/reservoir/reservoir.h"
#include "routing/riverirrigation.h"
#include "routing/routingelement.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kNoRunoffCode = 43;
} // namespace

// The table is read again through qg[0][s] at each step, so it must stay valid for the whole run.
// An empty table or an empty first row ends in the FATAL message and a thrown int, but not when
// the routing is off.
void abflussmodellklasse::SetQg(subbasinflowtable table) {
  if (flowControl == 0) return;
  if (!table || !table[0]) {
    *log << "FATAL: No valid discharges for discharge routing!\nYou have to run the model "
            "including at least precipitation interpolation and soil model\nif discharges are "
            "wished."
         << "[end-entry]";
    throw kNoRunoffCode;
  }
  qg = table;
}

// Prepares the elements in a fixed order: discharges into the flow table, tables attached,
// sub-intervals filled, internal links made, channel storages set. Then it routes the initial
// discharges until the channels have had time to fill.
void abflussmodellklasse::InitRouting() {
  if (flowControl == 0) return;
  // Passing null is the way to raise the FATAL message of SetQg when no discharges were handed
  // over before.
  if (!qg) SetQg(nullptr);
  const int slots = Slots();
  std::fill(flowTable.begin(), flowTable.end(), 0.0);
  std::fill(concentrationValues.begin(), concentrationValues.end(), 0.0);
  for (int s = 1; s <= zoneTable.zoneCount; ++s)
    flowTable[static_cast<std::size_t>(s)] = qg[0][s];
  TakeInputConcentrations();

  // The elements receive raw pointers into this object's vectors. A vector that is resized after
  // AttachFlowTables would leave them with dangling pointers.
  routingclass::FlowTables tables;
  tables.flowTable = flowTable.data();
  tables.subIntervalFlows = subIntervalFlows.data();
  tables.abfrel = abfrelRows;
  // CompareWithObserved shifts the entries of this pointer array in place, so the elements see the
  // moved window without being attached again. Route runs before that shift, so slot 10 is then
  // the place of the step's own record.
  tables.observedWindow = observedTable ? observedWindow : nullptr;
  tables.observedColumn = settings.observedColumn.data();
  tables.observedUnit = settings.outputUnit;
  tables.channelMode = channelModeFlag;
  tables.riverLinks = riverLinks;
  // Index 1 selects the amounts from reservoirs, index 0 those from the river. Within each, row 0
  // is the water and the rows from 1 on are the tracers' concentrations.
  tables.maxirrigFromReservoirs = maxirrigRows[1][0];
  tables.withdrawal = withdrawalTable;
  tables.maxirrig = maxirrigRows[0][0];
  tables.irrigationBooked = irrigationBooked.data();
  if (routedTracers > 0) {
    tables.concentration = concentration.data();
    tables.subIntervalConcentration = subIntervalConcentration.data();
    tables.maxirrigConcentration = maxirrigRows[0].data();
    tables.maxirrigFromReservoirsConcentration = maxirrigRows[1].data();
  }
  for (auto& element : routingElements)
    element->AttachFlowTables(tables);

  auto spread = [&] { SpreadOverSubIntervals(slots); };
  spread();
  *log << "checking connection of internal inflows and abstractions"
       << "[end-entry]";
  LinkInternalInflows();
  for (auto& element : routingElements)
    element->InitChannelStorages();

  // Passes: the longest travel time of each element at the smallest discharge, in steps.
  long hours = 0;
  // Adding up the longest time of each element treats them as one chain, which covers a path
  // through any part of the network. Fractions of an hour are cut off for each channel.
  for (const auto& element : routingElements) {
    long longest = 0;
    for (int k = 1; k <= element->Channels(); ++k)
      longest =
          std::max(longest, static_cast<long>(element->channels[static_cast<std::size_t>(k)].t[1]));
    hours += longest;
  }
  // timeInterval is in minutes. Two elements with 5 and 3 hours give 8 hours: 8 passes at 60
  // minutes, 6 at 90 (5.33 rounded up) and 1 at 1440.
  const long passes =
      std::max(1L, static_cast<long>(std::ceil(static_cast<double>(hours) * 60.0 / timeInterval)));
  // The set-up above is needed in either case; the passes that fill the channels run only when
  // readGridsControl is 0.
  if (readGridsControl != 0) return;

  *log << "routing the initialization discharges (" << passes << " times)"
       << "[end-entry]";
  std::string dots;
  // Route leaves routed discharges in the flow table. The subbasins' own discharges are put back
  // after each pass, so that the next one starts from the same input instead of routing the result
  // again.
  std::vector<double> saved(flowTable.begin(), flowTable.begin() + zoneTable.zoneCount + 1);
  for (long pass = 1; pass <= passes; ++pass) {
    spread();
    for (auto& element : routingElements)
      element->Route(0, 0, 0, 0);
    dots += ".";
    std::copy(saved.begin() + 1, saved.end(), flowTable.begin() + 1);
    // The subbasins' concentrations come back with their water.
    TakeInputConcentrations();
  }
  *log << dots << "[end-entry]";
}

// Describes the elements as plain codes, modes and places, lets the free function of the same name
// match them, and turns the returned indices back into objects. This works because elements and
// abstractions are added in the order of routingElements and abstractionView with none left out.
void abflussmodellklasse::LinkInternalInflows() {
  std::vector<torrix::LinkElement> network;
  for (const auto& element : routingElements) {
    torrix::LinkElement& e = network.emplace_back();
    e.tgCode = element->tgCode;
    // The element's inflow arrays count from 1, the list built from them from 0.
    for (int z = 1; z <= element->zlCount; ++z) {
      const auto i = static_cast<std::size_t>(z);
      e.inflows.push_back({element->zlNumbers[i], element->zlModes[i],
                           element->places[static_cast<std::size_t>(element->InflowChannel(z))]});
    }
    for (const AL_class* al : element->abstractionView)
      e.abstractions.push_back({al->code, al->mode, al->place});
  }
  for (const torrix::InflowLink& link : torrix::LinkInternalInflows(network, log)) {
    const routingclass& receiver = *routingElements[link.inflowElement];
    receiver.LinkAbstraction(
        *routingElements[link.abstractionElement]->abstractionView[link.abstraction]);
  }
}

// The elements hold their own copies of the table pointers, so setting withdrawalTable alone would
// not reach them. Must follow InitRouting, which attaches the tables. With a null withdrawal
// RunTimeStep leaves out its irrigation steps.
void abflussmodellklasse::SetIrrigationWithdrawal(irrigationwithdrawal* withdrawal) {
  if (flowControl == 0) return;
  withdrawalTable = withdrawal;
  for (auto& element : routingElements) {
    element->tables.withdrawal = withdrawal;
    element->tables.maxirrig = maxirrigRows[0][0];
    element->tables.irrigationBooked = irrigationBooked.data();
    if (routedTracers > 0) element->tables.maxirrigConcentration = maxirrigRows[0].data();
  }
}

void abflussmodellklasse::SetRiverLinkRecords(riverlinkrecord* records) {
  if (flowControl == 0) return;
  riverLinks = records;
  // The records must be in the element's tables before SetRiverflowTable is called. Elements are
  // numbered from 1 there, so the first one in the vector is number 1.
  for (std::size_t k = 0; k < routingElements.size(); ++k) {
    routingElements[k]->tables.riverLinks = records;
    routingElements[k]->SetRiverflowTable(static_cast<int>(k + 1));
  }
}

// Null tells the caller that the routing is off; the three getters below answer in the same way.
double** abflussmodellklasse::GetMaxIrrig() {
  return flowControl != 0 ? maxirrigRows[0].data() : nullptr;
}

double** abflussmodellklasse::GetMaxIrrigFromReservoirs() {
  return flowControl != 0 ? maxirrigRows[1].data() : nullptr;
}

int** abflussmodellklasse::GetRoutingTarget() {
  return flowControl != 0 ? routingTargetRows.data() : nullptr;
}

double** abflussmodellklasse::GetAbfrel() {
  return flowControl != 0 ? abfrelRows : nullptr;
}

// Returns flowControl, so a result of 0 tells the caller that the unit was not taken.
int abflussmodellklasse::SetOutputUnit(int unit) {
  if (flowControl != 0) settings.outputUnit = unit;
  return flowControl;
}

// Turns mm per step into m3/s for unit 1 and returns the depth for any other unit. One mm on one
// km2 is 1000 m3, or 16.6666667 m3/s if it runs off within a minute. The abfrel factors form the
// area: 3.6 mm from 1 km2 in 60 minutes give 3.6 * 16.6666667 / 60 = 1 m3/s. abfrel[1][i] must not
// be 0.
double abflussmodellklasse::RoutedValue(int s) const {
  const auto i = static_cast<std::size_t>(s);
  const double depth = flowTable[i];
  if (settings.outputUnit != 1) return depth;
  return depth * abfrel[0][0] * abfrel[0][i] * 16.6666667 / timeInterval / abfrel[1][i];
}

// On process 0 a step gathers the lake cells, loads runoff and inflows, routes element by element,
// checks the result, offers water for irrigation, writes the statistics and scatters the ponds.
void abflussmodellklasse::RunTimeStep(long hour, long day, long month, long year) {
  // Every process with lakes takes part in their exchange; process 0 alone routes.
  const bool lakes = lakeModel != 0 && configuredFlowControl >= 1 &&
                     lakeExchange.Has(torrix::DischargeRoutingGrid::lakeCodes);
  // The gathering and the scattering are joint calls of the processes. The others therefore make
  // the same two calls in the same order and skip just what lies between them.
  if (lakes) GatherLakeCells();
  if (processNumber != 0) {
    if (lakes) ScatterLakePonding();
    return;
  }
  if (flowControl == 0) return;
  teilmodellklasse::RunTimeStep(hour, day, month, year);
  if (withdrawalTable) {
    torrix::PrepareRiverWithdrawals(withdrawalTable, zoneTable.zoneCount, maxirrigRows[1][0],
                                    maxirrigRows[0][0], irrigationBooked.data());
    // PrepareRiverWithdrawals is given the water rows alone, so the concentrations of the previous
    // step are cleared here. Index 0 of the row is cleared with the subbasins.
    for (int t = 1; t <= routedTracers; ++t)
      std::fill(maxirrigRows[0][static_cast<std::size_t>(t)],
                maxirrigRows[0][static_cast<std::size_t>(t)] + zoneTable.zoneCount + 1, 0.0);
  }
  if (!qg) SetQg(nullptr);
  const int slots = Slots();
  for (int s = 1; s <= zoneTable.zoneCount; ++s)
    flowTable[static_cast<std::size_t>(s)] = qg[0][s];
  TakeInputConcentrations();
  // The inflows enter their slots before the sub-interval copies.
  for (auto& element : routingElements)
    element->ReadInflows(flowTable.data(), routedTracers > 0 ? concentration.data() : nullptr, year,
                         month, day, hour);
  SpreadOverSubIntervals(slots);
  for (auto& element : routingElements) {
    element->Route(year, month, day, hour);
    if (riverLinks) element->UpdateRiverflowTable();
  }
  // Stands before the irrigation, the statistics and the scattering, so that a NaN or an infinity
  // stops the run before it is passed on to them.
  CheckRoutedFinite();
  if (withdrawalTable) {
    torrix::IrrigationNetwork network;
    network.tributaries = routingTarget[0].data();
    network.receiving = routingTarget[1].data();
    network.element = routingTarget[2].data();
    network.subbasins = zoneTable.zoneCount;
    // Needs the amounts of this step's routing, so it follows the element loop, while
    // PrepareRiverWithdrawals comes before it.
    torrix::OfferRiverWaterDownstream(withdrawalTable, network, maxirrigRows[0][0]);
  }
  // Puts the observed values into the statistics table, so it must come before WriteStatisticsRows
  // closes the step.
  CompareWithObserved(hour, day, month, year);
  WriteStatisticsRows(hour, day, month, year);
  WriteTracerRows(hour, day, month, year);
  if (lakes) ScatterLakePonding();
}

// Looks at the subbasin outlets, slots 1 to zoneCount of the flow table, and throws at the first
// value that is not finite; later subbasins are then not reported.
void abflussmodellklasse::CheckRoutedFinite() const {
  for (int s = 1; s <= zoneTable.zoneCount; ++s) {
    if (std::isfinite(flowTable[static_cast<std::size_t>(s)])) continue;
    *log << "FATAL: the routed discharge of " << name << " at the outlet of subbasin "
         << static_cast<int>(zoneTable.zoneRecords[s].zonenwert)
         << " is not finite (NaN or infinity) after the step of "
         << torrix::StateDateText(currentDate)
         << "; the run stops before a state is written from it"
         << "[end-entry]";
    throw torrix::kNotFiniteCode;
  }
}

// The sums are reset first and each subbasin adds a single value of weight 1.0, so nothing of the
// previous step enters the row.
void abflussmodellklasse::WriteStatisticsRows(long hour, long day, long month, long year) {
  if (!routingStatistics) return;
  routingStatistics->ResetSums();
  for (int s = 1; s <= zoneTable.zoneCount; ++s)
    routingStatistics->AddValue(0, 0, s, RoutedValue(s), 1.0);
  routingStatistics->EndOfStep(year, month, day, hour);
}

void abflussmodellklasse::FlushBuffers() {
  if (flowControl == 0) return;
  if (routingStatistics) routingStatistics->FlushBuffers();
  for (std::size_t t = 1; t < moduleTracers.size(); ++t)
    if (moduleTracers[t].statistics) moduleTracers[t].statistics->FlushBuffers();
  for (auto& element : routingElements)
    element->FlushElementOutputs();
}

// Every process must call this, because the counting and the scattering are joint calls. It comes
// before the first RunTimeStep, which relies on the cell counts, the resolved grids and the tracer
// bands made here.
void abflussmodellklasse::InitLakeModelMPI(int interceptionBeforeSnow) {
  if (configuredFlowControl < 1) return;
  // The constructor left the lakes of these processes after its first lines.
  if (processNumber != 0) TakeLakeSettings();
  if (lakeModel == 0) return;
  const int processes = processCount;
  lakeCellsPerMPIRank.assign(static_cast<std::size_t>(processes + 1), 0);
  // The lake switch was taken with the grid "lake_codes" found (TakeLakeSettings).
  using Id = torrix::DischargeRoutingGrid;
  lakeInput = interceptionBeforeSnow != 0 ? Id::inputAfterSnow : Id::inputAfterInterception;
  // The grids must be named with Need before Resolve looks them up. Of the two possible input
  // grids just the chosen one is asked for.
  for (Id id :
       {Id::lakeCodes, Id::ponding, Id::transpiration, Id::fluxExt, Id::baseflow, lakeInput})
    lakeExchange.Need(id);
  lakeExchange.Resolve(*this);

  // The own lake cells, as the exchange finds them.
  const auto own = static_cast<long>(OwnLakeCells(lakeExchange[Id::lakeCodes]).size());
  std::vector<long> mine(static_cast<std::size_t>(processes), 0);
  // Each process fills its own place and leaves the others 0, so the sum gives every process the
  // whole list. Own counts of 4, 0 and 7 add up to (4, 0, 7).
  mine[static_cast<std::size_t>(processNumber)] = own;
  torrix::px::AllReduce(mine.data(), lakeCellsPerMPIRank.data(), mine.size(),
                        torrix::px::Type::Long, torrix::px::Op::Sum);
  for (int p = 0; p < processes; ++p)
    *log << "DEBUG: lakeCellsPerMPIRank[" << p << "] "
         << lakeCellsPerMPIRank[static_cast<std::size_t>(p)] << "[end-entry]";
  // Has to wait for the cell counts, which the scatter uses to know how many cells go to which
  // process.
  ScatterLakeGrid(Id::ponding);

  // The tracers: every process finds the soil's stacks (process 0 did at set-up); the lakes that
  // took their volumes from the ponding grid take the concentrations of its water, and the
  // others' start concentrations go to the owners of their cells.
  lakeTracerIndex.resize(static_cast<std::size_t>(configuredTracers + 1), 0);
  lakeTracerBand.assign(static_cast<std::size_t>(configuredTracers + 1), nullptr);
  for (int t = 1; t <= configuredTracers; ++t) {
    const auto i = static_cast<std::size_t>(t);
    lakeTracerIndex[i] = TracerStorageIndex(t);
    // Rows count from 1 and columns from 0, so a row has ncols + 1 values to clear. Cells that are
    // not own lake cells keep this 0 until an exchange writes them.
    lakeTracerBand[i] = AllocMatrix(1, nrows, 0, ncols, nrows);
    for (int r = 1; r <= nrows; ++r)
      std::fill(lakeTracerBand[i][r], lakeTracerBand[i][r] + ncols + 1, 0.0);
  }
  if (configuredTracers < 1) return;
  // The lakes read the concentrations from process 0's whole grids, so the gathering must be
  // finished before VolumeFromPondingGrid.
  if (readGridsControl != 0) {
    GatherLakeTracers();
    for (auto& element : routingElements)
      for (torrix::Lake* lake : element->Lakes())
        lake->VolumeFromPondingGrid();
  }
  ScatterLakeTracers();
}

// Lists the lake cells of this process row by row, by ascending column. A cell counts when its
// code is above nodata and the owner grid, if there is one, names this process; without that test,
// cells in rows shared by two processes would count twice.
std::vector<std::pair<int, int>> abflussmodellklasse::OwnLakeCells(double** codes) {
  std::vector<std::pair<int, int>> cells;
  // The owner grid of the decomposition; null when the grid is not divided: all cells are own.
  double** owner = partition.MPIRegions;
  for (int r = firstRow; r <= lastRow; ++r) {
    // Without column ranges the whole row from 1 to ncols is searched. The lower limit of 1 below
    // keeps column 0 out even if a range begins there.
    const torrix::ColumnRange range =
        zoneTable.columnRanges ? zoneTable.columnRanges[r] : torrix::ColumnRange{1, ncols};
    for (int c = std::max(range.first, 1); c <= range.last; ++c)
      if (codes[r][c] > nodata && (!owner || static_cast<int>(owner[r][c]) == processNumber))
        cells.emplace_back(r, c);
  }
  return cells;
}

// The exchange works on flat grids, so layer 0 of each tracer's stack is first copied into a band
// grid. Process 0 receives the result in its whole grid.
void abflussmodellklasse::GatherLakeTracers() {
  double** codes = lakeExchange[torrix::DischargeRoutingGrid::lakeCodes];
  if (!codes) return;
  const std::vector<std::pair<int, int>> own = OwnLakeCells(codes);
  const bool root = processNumber == 0;
  for (int t = 1; t < static_cast<int>(lakeTracerBand.size()); ++t) {
    const auto i = static_cast<std::size_t>(t);
    double*** stack = gridTable[lakeTracerIndex[i]].stack;
    double** band = lakeTracerBand[i];
    // A process without the stack sends zeros instead of skipping the tracer; leaving out the
    // joint call would put the processes out of step.
    for (const auto& [r, c] : own)
      band[r][c] = stack ? stack[r][c][0] : 0.0;
    double** whole =
        root && i < lakeGrids.tracerLevel0.size() ? lakeGrids.tracerLevel0[i] : nullptr;
    torrix::GatherRegionVector(Layout(), band, codes, lakeCellsPerMPIRank.data(), whole,
                               torrix::grids::kLakeCodes);
  }
}

// The way back of GatherLakeTracers: layer 0 of the stacks takes the lakes' concentrations, in the
// process's own lake cells alone, so the soil's other cells keep their values.
void abflussmodellklasse::ScatterLakeTracers() {
  double** codes = lakeExchange[torrix::DischargeRoutingGrid::lakeCodes];
  if (!codes) return;
  const std::vector<std::pair<int, int>> own = OwnLakeCells(codes);
  const bool root = processNumber == 0;
  for (int t = 1; t < static_cast<int>(lakeTracerBand.size()); ++t) {
    const auto i = static_cast<std::size_t>(t);
    // Process 0 sends from its whole grid; the others receive into their band.
    double** from = root && i < lakeGrids.tracerLevel0.size() && lakeGrids.tracerLevel0[i]
                        ? lakeGrids.tracerLevel0[i]
                        : lakeTracerBand[i];
    torrix::ScatterRegionVector(Layout(), from, codes, lakeCellsPerMPIRank.data(),
                                torrix::grids::kLakeCodes);
    double*** stack = gridTable[lakeTracerIndex[i]].stack;
    // Stands after the scatter on purpose: a process without the stack must still take part in the
    // joint call.
    if (!stack) continue;
    for (const auto& [r, c] : own)
      stack[r][c][0] = from[r][c];
  }
}

void abflussmodellklasse::GatherLakeCells() {
  long* counts = lakeCellsPerMPIRank.data();
  const bool root = processNumber == 0;
  // Process 0 keeps whole copies of the band grids; the ponding grid is whole there.
  using Id = torrix::DischargeRoutingGrid;
  auto gather = [&](Id id, double** target) {
    torrix::GatherRegionVector(Layout(), lakeExchange[id], lakeExchange[Id::lakeCodes], counts,
                               target, torrix::grids::kLakeCodes);
  };
  // A null target means that no separate copy is filled.
  gather(Id::ponding, nullptr);
  gather(Id::transpiration, root ? lakeTranspiration : nullptr);
  // The two optional grids are exchanged as a pair; if one is absent, the other is not gathered
  // either.
  if (lakeExchange.Has(Id::fluxExt) && lakeExchange.Has(Id::baseflow)) {
    gather(Id::fluxExt, root ? lakeFluxExt : nullptr);
    gather(Id::baseflow, root ? lakeBaseflow : nullptr);
  }
  gather(lakeInput, root ? precOnLakesGrid : nullptr);
  GatherLakeTracers();
}

// Sends out the ponds before the first time step, under the same condition as RunTimeStep, so that
// the processes agree on whether the exchange takes place.
void abflussmodellklasse::ShareLakePonding() {
  if (lakeModel != 0 && configuredFlowControl >= 1 &&
      lakeExchange.Has(torrix::DischargeRoutingGrid::lakeCodes))
    ScatterLakePonding();
}

// Ponding and tracers go out together, so that the owners of the cells hold water and
// concentrations of the same state.
void abflussmodellklasse::ScatterLakePonding() {
  ScatterLakeGrid(torrix::DischargeRoutingGrid::ponding);
  ScatterLakeTracers();
}

// The values are given as functions that call the getters, not as their present results. They
// capture this, so the object must outlive their use.
void abflussmodellklasse::GiveHandOvers(torrix::HandOvers& handOvers) {
  handOvers.Give<bool>("routing on", [this] { return GetFlowControl() > 0; });
  handOvers.Give<double**>("maxirrig", [this] { return GetMaxIrrig(); });
  handOvers.Give<double**>("maxirrigFromReservoirs",
                           [this] { return GetMaxIrrigFromReservoirs(); });
  handOvers.Give<int**>("routing targets", [this] { return GetRoutingTarget(); });
  handOvers.Give<double**>("abfrel", [this] { return GetAbfrel(); });
}

std::vector<torrix::HandOver> abflussmodellklasse::HandOversTaken() {
  using torrix::HandOvers;
  constexpr auto made = torrix::HandOverTime::modelMade;
  return {
      {made, 80, "interception first",
       [this](const HandOvers& given) {
         InitLakeModelMPI(given.Take<int>("interception first", name));
       }},
      // The runoff of the surface routing when it runs, else the soil model's; the network
      // connected once the lakes are known; the irrigation's withdrawal.
      {made, 130, "Qg, irrigation withdrawal",
       [this](const HandOvers& given) {
         if (GetFlowControl() <= 0) return;
         SetQg(given.Take<bool>("surface routing on", name)
                   ? given.Take<subbasinflowtable>("surface routing Qg", name)
                   : given.Take<subbasinflowtable>("Qg", name));
         InitRouting();
         SetIrrigationWithdrawal(given.Take<irrigationwithdrawal*>("irrigation withdrawal", name));
       }},
      // The soil model's river links and its state file, whose block "[routing_model]" the
      // routing reads; then the lakes' ponds shared.
      {made, 150, "river link records, state file",
       [this](const HandOvers& given) {
         // The state file is read after InitRouting has run at 130; its warm-up passes would
         // otherwise route on from the restored storages and change them.
         if (GetFlowControl() > 0) {
           SetRiverLinkRecords(given.Take<riverlinkrecord*>("river link records", name));
           ReadStorageFile(given.Take<const char*>("state file", name),
                           given.Take<int>("state read control", name));
         }
         // Stands outside the test of the routing because processes that do not route must still
         // receive their ponds.
         ShareLakePonding();
       }},
  };
}

// lakeExchange[id] is the source on process 0 and the target on the other processes. The lake
// codes and the counts from InitLakeModelMPI say which cells go where, so both must be known
// before the call.
void abflussmodellklasse::ScatterLakeGrid(torrix::DischargeRoutingGrid id) {
  torrix::ScatterRegionVector(Layout(), lakeExchange[id],
                              lakeExchange[torrix::DischargeRoutingGrid::lakeCodes],
                              lakeCellsPerMPIRank.data(), torrix::grids::kLakeCodes);
}
