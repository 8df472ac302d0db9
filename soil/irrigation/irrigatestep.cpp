// irrigationclass: one time step. Process 0 decides for every cell of the grid, as the
// subbasins' settlement needs every cell's demand before any cell can receive its water: the
// grids it reads are gathered to it, and the grids it changes go back to their owners. The
// tables then sum the own cells of every process, as any table does.
#include "soil/irrigation/irrigate.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridexchange.h"
#include "core/gridtable.h"
#include "core/zonalstatistic.h"
#include "soil/irrigation/irrigation_kernels.h"
#include "tables/irrigationtable.h"

#include <algorithm>
#include <cstddef>
#include <optional>

irrigationclass::RowRange irrigationclass::HeldRows(const gridentry& entry) const {
  // An entry registered without its rows holds the band, as every grid of a module does.
  if (entry.lastRow < 1 || entry.lastRow < entry.firstRow) return {firstRow, lastRow};
  return {entry.firstRow, entry.lastRow};
}

int irrigationclass::SubbasinOf(double zoneValue) const {
  const int code = static_cast<int>(zoneValue);
  return code >= 0 && code <= zoneTable.maxZoneCode ? zoneTable.zoneIndex[code] : 0;
}

void irrigationclass::RunTimeStep(long hour, long day, long month, long year) {
  if (!Runs()) return;
  // Only process 0 holds the routing's arrays (the routing runs there alone); a failure there
  // ends the run on every process.
  if (processNumber == 0 && (!maxirrig || !maxirrigFromReservoirs || !routingTargets)) {
    *log << "FATAL: if irrigation is modelled, also routing has to be modelled!\n(" << name
         << ": the routing's arrays were not handed over before the first step)"
         << "[end-entry]";
    throw kRoutingMissingCode;
  }
  teilmodellklasse::RunTimeStep(hour, day, month, year);
  // The soil's concentrations are linked when the modules are; a module made without that
  // link looks them up now, on every process alike.
  if (tracerCount > 0) LinkUnsatzonTracerStorage();
  for (Table& t : tables)
    t.statistics->ResetSums();
  for (std::size_t t = 1; t < moduleTracers.size(); ++t)
    moduleTracers[t].statistics->ResetSums();
  GatherWholeGrids();
  if (processNumber == 0) DecideOnProcessZero(month, day);
  ScatterChangedGrids();
  // "irrigation_amounts" is the soil model's grid, written once per step by its own write code
  // (IRRIG-Grids); a second write here would count every step twice in its period sums.
  SumTables(hour, day, month, year);
  SumTracerTables(hour, day, month, year);
}

void irrigationclass::GatherWholeGrids() {
  for (WholeGrid& g : grids)
    GatherWholeGrid(g);
  for (std::size_t t = 1; t < tracerGrids.size(); ++t)
    for (WholeGrid* g : {&tracerGrids[t].input, &tracerGrids[t].outflow, &tracerGrids[t].soil})
      GatherWholeGrid(*g);
}

void irrigationclass::GatherWholeGrid(WholeGrid& g) {
  const torrix::GridLayout layout = Layout();
  const bool decomposed = !torrix::Undecomposed(layout);
  g.whole = nullptr;
  if (g.index <= 0) return;
  const gridentry& e = gridTable[g.index];
  double** band = e.data;
  const RowRange rows = HeldRows(e);
  if (!decomposed || (processNumber == 0 && rows.first <= 1 && rows.last >= nrows)) {
    // Process 0 holds it whole already: the others' cells come into it in place.
    g.whole = band;
    torrix::GatherGridStrips(layout, band);
    return;
  }
  // The copy lives from step to step: no whole grid is made anew in every step.
  if (processNumber == 0 && !g.copy) g.copy = AllocMatrix(1, nrows, 1, ncols, nrows);
  torrix::GatherWholeGridInto(layout, band, g.copy);
  if (processNumber == 0) g.whole = g.copy;
}

void irrigationclass::ScatterChangedGrids() {
  const torrix::GridLayout layout = Layout();
  std::vector<const WholeGrid*> changed{&grids[kPrecipitation], &grids[kAmounts]};
  for (std::size_t t = 1; t < tracerGrids.size(); ++t)
    changed.push_back(&tracerGrids[t].outflow);
  for (const WholeGrid* g : changed) {
    double** band = gridTable[g->index].data;
    torrix::ScatterWholeGrid(layout, processNumber == 0 && g->copy ? g->copy : band, band);
  }
}

void irrigationclass::SumWithdrawals() {
  double** zones = grids[kZones].whole;
  double** amounts = grids[kAmounts].whole;
  double** codes = grids[kCodes].whole;
  double** weights = grids[kCellWeights].whole;
  const double nd = nodata;
  for (zonerecord& record : withdrawal)
    record.n = record.sx = record.RelCellSum = 0.0;
  // Serial, in row order: the sums are those of any thread count and any decomposition.
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) {
      if (!(zones[r][c] > nd)) continue;
      const int s = SubbasinOf(zones[r][c]);
      if (s < 1) continue;
      const bool surface =
          torrix::OriginOf(torrix::IrrigationRuleOf(irrigationTable, codes[r][c])) ==
          torrix::kSurfaceWater;
      const double w = weights && weights[r][c] > nd ? weights[r][c] : 1.0;
      zonerecord& record = withdrawal[static_cast<std::size_t>(s)];
      record.n += 1.0;
      record.sx += surface ? amounts[r][c] * w : 0.0;
      record.RelCellSum += w;
    }
}

void irrigationclass::DecideOnProcessZero(long month, long day) {
  double** zones = grids[kZones].whole;
  double** precipitation = grids[kPrecipitation].whole;
  double** amounts = grids[kAmounts].whole;
  double** soilWater = grids[kSoilWater].whole;
  double** low = grids[kLowThreshold].whole;
  double** high = grids[kHighThreshold].whole;
  double** ratio = grids[kEtRatio].whole;
  double** pumping = grids[kPumping].whole;
  double** rootDepth = grids[kRootDepth].whole;
  double** codes = grids[kCodes].whole;
  const std::vector<irrigation_table_entry>* table = irrigationTable;
  const double nd = nodata;
  const torrix::IrrigationStep step{month, day, timeInterval};
  // Every cell of the grid: process 0 holds the whole grids, its column ranges need not say
  // where the other processes' cells are.
  torrix::CellSpan whole;
  whole.firstRow = 1;
  whole.lastRow = nrows;
  whole.ncols = ncols;
  whole.log = log;

  // Each cell's demand from its own values.
  torrix::ForEachRow(whole, [&](int r, int first, int last) {
    for (int c = first; c <= last; ++c) {
      if (!(zones[r][c] > nd)) {
        amounts[r][c] = nd;
        continue;
      }
      const irrigation_table_entry* rule = torrix::IrrigationRuleOf(table, codes[r][c]);
      if (!rule) {
        amounts[r][c] = 0.0;
        continue;
      }
      torrix::IrrigationCell cell;
      cell.previous = amounts[r][c];
      cell.soilWater = soilWater[r][c];
      cell.lowThreshold = low[r][c];
      cell.highThreshold = high[r][c];
      cell.etRatio = ratio[r][c];
      cell.rootDepth = rootDepth[r][c];
      cell.maxPumping = pumping[r][c];
      amounts[r][c] = torrix::CellIrrigation(*rule, cell, step);
    }
  });

  // The subbasins' demand of surface water against the reservoirs and rivers.
  SumWithdrawals();
  torrix::IrrigationNetwork net;
  net.subbasins = zoneTable.zoneCount;
  net.tributaries = routingTargets[0];
  net.receiving = routingTargets[1];
  net.zones = withdrawal.data();
  net.links = riverLinks;
  net.dt = timeInterval;
  const torrix::SurfaceWaterDelivery delivery =
      torrix::DeliverSurfaceWater(net, withdrawal.data(), maxirrig[0], maxirrigFromReservoirs[0]);
  if (delivery.shortage) {
    const std::vector<double>& factor = delivery.factor;
    torrix::ForEachRow(whole, [&](int r, int first, int last) {
      for (int c = first; c <= last; ++c) {
        if (!(zones[r][c] > nd)) continue;
        const int s = SubbasinOf(zones[r][c]);
        if (s < 1 ||
            torrix::OriginOf(torrix::IrrigationRuleOf(table, codes[r][c])) != torrix::kSurfaceWater)
          continue;
        amounts[r][c] *= factor[static_cast<std::size_t>(s)];
      }
    });
    SumWithdrawals();
  }

  // The water of every cell falls as rain, carrying the tracers mixed into it.
  MixTracersOnProcessZero();
  torrix::ForEachRow(whole, [&](int r, int first, int last) {
    for (int c = first; c <= last; ++c)
      if (zones[r][c] > nd) precipitation[r][c] += amounts[r][c];
  });
}

void irrigationclass::SumTables(long hour, long day, long month, long year) {
  const torrix::CellSpan cells = torrix::OwnCells(*this);
  double** amounts = gridTable[grids[kAmounts].index].data;
  double** codes = gridTable[grids[kCodes].index].data;
  const std::vector<irrigation_table_entry>* table = irrigationTable;
  double** gw = groundwaterShare;
  double** sw = surfaceShare;
  torrix::ForEachCell(cells, [&](int r, int c) {
    const int origin = torrix::OriginOf(torrix::IrrigationRuleOf(table, codes[r][c]));
    gw[r][c] = origin == torrix::kGroundwater ? amounts[r][c] : 0.0;
    sw[r][c] = origin == torrix::kSurfaceWater ? amounts[r][c] : 0.0;
  });
  zonalstatistic::AddGrids(zonalstatistic::CellsOf(*this, zoneGrid),
                           {{tables[0].statistics.get(), gw, std::nullopt},
                            {tables[1].statistics.get(), sw, std::nullopt}});
  for (Table& t : tables)
    t.statistics->MPIReduce(year, month, day, hour, 1);
}

void irrigationclass::MixTracersOnProcessZero() {
  double** zones = grids[kZones].whole;
  double** precipitation = grids[kPrecipitation].whole;
  double** amounts = grids[kAmounts].whole;
  double** codes = grids[kCodes].whole;
  double** weights = grids[kCellWeights].whole;
  const std::vector<irrigation_table_entry>* table = irrigationTable;
  const double nd = nodata;
  for (int t = 1; t < static_cast<int>(tracerGrids.size()); ++t) {
    const TracerGrids& g = tracerGrids[static_cast<std::size_t>(t)];
    double** input = g.input.whole;
    double** outflow = g.outflow.whole;
    double** soil = g.soil.whole;
    const double* river = maxirrig[t]; // [subbasin] concentration of the river water
    zonalstatistic* statistics = moduleTracers[static_cast<std::size_t>(t)].statistics;
    // Serial, in row order: the sums are those of any thread count and any decomposition. Only
    // this process adds to the table, so its sums over the processes are its own.
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) {
        if (!(zones[r][c] > nd)) continue;
        const double P = precipitation[r][c];
        const double IRR = amounts[r][c];
        const double cIn = input[r][c] == nd ? 0.0 : input[r][c];
        const int s = SubbasinOf(zones[r][c]);
        double& F = outflow[r][c];
        if (IRR > 0.0) {
          switch (torrix::OriginOf(torrix::IrrigationRuleOf(table, codes[r][c]))) {
          case torrix::kGroundwater:
            F = WeightedMean(cIn, soil ? soil[r][c] : 0.0, P, IRR);
            break;
          case torrix::kSurfaceWater:
            F = WeightedMean(cIn, s >= 1 ? river[s] : 0.0, P, IRR);
            break;
          default: // water of no origin: the concentration stays as it was
            break;
          }
        } else {
          F = P > 0.0 ? cIn : 0.0;
        }
        if (s < 1) continue;
        // The table's mean is its value sum over its area-weighted weight sum: the cell's
        // relative area goes into the weight, handed without a cell.
        const double a = weights && weights[r][c] > nd ? weights[r][c] : 1.0;
        statistics->AddValue(0, 0, s, F, (P + IRR) * a);
      }
  }
}

void irrigationclass::SumTracerTables(long hour, long day, long month, long year) {
  std::vector<GridOutput> outputs;
  for (std::size_t t = 1; t < moduleTracers.size(); ++t) {
    moduleTracers[t].statistics->MPIReduce(year, month, day, hour, 1);
    outputs.push_back({this, moduleTracers[t].fluxGridIndex});
  }
  WriteGridOutputs(outputs);
}
