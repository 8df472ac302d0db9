// The tracers of the discharge routing (routing/abfluss.h): their statistics tables, the tracer
// rows of the flow tables and of the irrigation offers, and the rows of each step.
#include "core/diagstream.h"
#include "core/modulekit.h"
#include "core/stringtools.h"
#include "core/tracerdefinition.h"
#include "core/tracertools.h"
#include "routing/abfluss.h"

#include <algorithm>

// Gives the routing its tracers: one statistics table for each, concentration rows that run
// parallel to the flow tables, and the steps that fill, spread and write them. InitTracerGrids
// sets routedTracers, which sizes the rows in AllocateTracerTables and bounds the loops of each
// step, so it has to come first. In a step, TakeInputConcentrations loads one value per subbasin,
// SpreadOverSubIntervals copies the slots to the sub-intervals, and WriteTracerRows hands the
// subbasins' values to the statistics tables.
void abflussmodellklasse::InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                                          statisticsregistry* tableRegistry, int capacity) {
  *status = torrix::ConstructionCode([&] {
    if (flowControl == 0 || n < 1 || !definitions) return;
    tracerCount = n;
    routedTracers = n;
    tracerDefinitions = definitions;
    // Entry 0 stays unused, so that tracer t has the same index here as in the definitions.
    moduleTracers.resize(static_cast<std::size_t>(n) + 1);
    for (int t = 1; t <= n; ++t) {
      const tracerdefinition& d = definitions[t];
      moduletracer& tracer = moduleTracers[static_cast<std::size_t>(t)];
      tracer.decayFactor = torrix::TracerDecayFactor(timeInterval, d);
      tracer.zoneSums.assign(static_cast<std::size_t>(zoneTable.zoneCount) + 1, zonerecord{});
      for (int k = 0; zoneTable.zoneRecords && k <= zoneTable.zoneCount; ++k) {
        zonerecord& z = tracer.zoneSums[static_cast<std::size_t>(k)];
        z.zonenwert = zoneTable.zoneRecords[k].zonenwert;
        z.rel = zoneTable.zoneRecords[k].rel;
        z.RelCellSum = zoneTable.zoneRecords[k].RelCellSum;
      }
      // The name cuts the extension to three characters, as the module base's tables do.
      tracer.statisticsFileName = torrix::FormatText(
          "%s%.3s%.5s.%.3s", d.path.c_str(), d.name.c_str(), name.c_str(), d.statext.c_str());
      int tableStatus = 0;
      tracer.statistics = new zonalstatistic(
          &tableStatus, log, tableRegistry, capacity, nullptr, 1, 1, tracer.zoneSums.data(),
          zoneTable.zoneCount, d.statcode, 99, tracer.statisticsFileName,
          gridFiles.DefaultOutputDirectory, outputList.count, outputList.codes);
      // The table is already stored in its tracer when its status is tested, so ClearTracers also
      // finds and deletes one whose set-up failed.
      if (tableStatus != 0) throw tableStatus;
      tracer.statistics->WriteHeader(
          torrix::FormatText("tracer concentration for tracer %d (%s) ", t, d.name.c_str()), name,
          tableRegistry, capacity);
    }
  });
}

// Each pointer is cleared before its table is freed, and the emptied vector makes a second call do
// nothing.
void abflussmodellklasse::ClearTracers() {
  for (std::size_t t = 1; t < moduleTracers.size(); ++t) {
    moduletracer& tracer = moduleTracers[t];
    if (!tracer.statistics) continue;
    zonalstatistic* table = tracer.statistics;
    tracer.statistics = nullptr;
    table->Free();
    delete table;
  }
  moduleTracers.clear();
}

// Each table is one flat block with row pointers into it. With 2 tracers, 3 sub-intervals and 5
// slots, tracer 2 in sub-interval 3 starts at (1 * 3 + 3 - 1) * 5 = 25 of 30 values. Row 0 and
// sub-interval 0 stay null, as both count from 1. Resizing a value vector would leave its row
// pointers dangling, so both are rebuilt together.
void abflussmodellklasse::AllocateTracerTables(std::size_t slots) {
  const int T = routedTracers;
  const auto n = static_cast<std::size_t>(settings.subIntervals);
  const auto rows = static_cast<std::size_t>(T + 1);
  concentrationValues.assign(static_cast<std::size_t>(T) * slots, 0.0);
  subIntervalConcValues.assign(static_cast<std::size_t>(T) * n * slots, 0.0);
  subIntervalConcRows.assign(static_cast<std::size_t>(T) * (n + 1), nullptr);
  concentration.assign(rows, nullptr);
  subIntervalConcentration.assign(rows, nullptr);
  for (int t = 1; t <= T; ++t) {
    const auto i = static_cast<std::size_t>(t - 1);
    concentration[static_cast<std::size_t>(t)] = concentrationValues.data() + i * slots;
    double** r = subIntervalConcRows.data() + i * (n + 1);
    for (std::size_t j = 1; j <= n; ++j)
      r[j] = subIntervalConcValues.data() + (i * n + j - 1) * slots;
    subIntervalConcentration[static_cast<std::size_t>(t)] = r;
  }
  // The two irrigation offers cover subbasins only, without inflow slots, and here row 0 does have
  // storage.
  const auto zones = static_cast<std::size_t>(zoneTable.zoneCount + 1);
  for (int k = 0; k < 2; ++k) {
    maxirrigValues[k].assign(rows * zones, 0.0);
    maxirrigRows[k].assign(rows, nullptr);
    for (std::size_t t = 0; t < rows; ++t)
      maxirrigRows[k][t] = maxirrigValues[k].data() + t * zones;
  }
}

void abflussmodellklasse::WriteTracerRows(long hour, long day, long month, long year) {
  for (int t = 1; t <= routedTracers && static_cast<std::size_t>(t) < moduleTracers.size(); ++t) {
    zonalstatistic* table = moduleTracers[static_cast<std::size_t>(t)].statistics;
    if (!table) continue;
    // Without the reset, the values of earlier steps would be added to this step's row.
    table->ResetSums();
    for (int s = 1; s <= zoneTable.zoneCount; ++s)
      table->AddValue(0, 0, s, concentration[static_cast<std::size_t>(t)][s], 1.0);
    // Every value is process 0's: the rows need no reduction.
    table->MPIReduce(year, month, day, hour, 0);
  }
}

// Fills the subbasins' slots only; the slots above zoneCount keep their values.
void abflussmodellklasse::TakeInputConcentrations() {
  for (int t = 1; t <= routedTracers; ++t)
    for (int s = 1; s <= zoneTable.zoneCount; ++s)
      concentration[static_cast<std::size_t>(t)][s] = qg[t][s];
}

// The argument slots is one past the last slot copied: 5 copies slots 1 to 4. Every sub-interval
// gets the full step value, not a share of it, because Route takes the step's flow as the mean of
// its sub-intervals.
void abflussmodellklasse::SpreadOverSubIntervals(int slots) {
  for (int j = 1; j <= settings.subIntervals; ++j)
    std::copy(flowTable.begin() + 1, flowTable.begin() + slots, subIntervalFlows[j] + 1);
  for (int t = 1; t <= routedTracers; ++t) {
    const double* c = concentration[static_cast<std::size_t>(t)];
    for (int j = 1; j <= settings.subIntervals; ++j)
      std::copy(c + 1, c + slots, subIntervalConcentration[static_cast<std::size_t>(t)][j] + 1);
  }
}
