// interzeptionsmodellklasse: the time step. The grids are resolved at set-up; the cell loop of
// core/cellloop.h runs the cells, the bucket of interception_kernels.h computes them.
#include "snow/interzep.h"

#include "core/cellloop.h"
#include "core/tracerbucket.h"
#include "core/tracerdefinition.h"
#include "core/zonalstatistic.h"

#include <algorithm>
#include <optional>
#include <vector>

// Runs one interception step in a fixed order: clear the sums, compute the cells, reduce the
// tables, write the grids, then do the same for the tracers. The base class step comes first, and
// with flowControl 0 afterwards nothing here is reset, computed or written.
void interzeptionsmodellklasse::RunTimeStep(long hour, long day, long month, long year) {
  teilmodellklasse::RunTimeStep(hour, day, month, year);
  if (flowControl == 0) return;
  // The sums must be cleared before ComputeCells, because without glaciers the rows are added to
  // them while the cells are being computed.
  for (Table& t : tables)
    t.statistics->ResetSums();
  for (std::size_t t = 1; t < moduleTracers.size(); ++t)
    moduleTracers[t].statistics->ResetSums();
  // Without glaciers the tables take the grids as they are: each row is summed as soon as it
  // is computed, while it is in the cache, without a pass of their own.
  std::optional<zonalstatistic::RowPass> rows;
  // With a glacier grid rows stays empty, ComputeCells gets a null pointer and CollectStatistics
  // does the summing with the glacier share as weight.
  if (!glacierGrid) {
    std::vector<zonalstatistic::GridSum> sums;
    // Layer 0 is the total of the cell, 1 to layerCount are the single layers. Each has three
    // tables in the order of StatisticsGrid, so table 3 * k + i = 7 is layer 2 (k = 2), storage (i
    // = 1).
    for (int k = 0; k <= layerCount; ++k)
      for (int i = 0; i < 3; ++i)
        sums.push_back({tables[static_cast<std::size_t>(3 * k + i)].statistics.get(),
                        StatisticsGrid(k, i),
                        {}});
    rows.emplace(zonalstatistic::CellsOf(*this, zoneGrid), sums);
  }
  ComputeCells(rows ? &*rows : nullptr);
  // The row pass has to end before CollectStatistics, which reduces the sums it feeds.
  if (rows) rows->End();
  CollectStatistics(year, month, day, hour);
  std::vector<GridOutput> outputs;
  for (int k = 0; k <= layerCount; ++k) {
    const Layer& L = layers[static_cast<std::size_t>(k)];
    for (int index : {L.throughfallIndex, L.evaporationIndex, L.storageIndex})
      outputs.push_back({this, index});
  }
  WriteGridOutputs(outputs);
  CollectTracerStatistics(year, month, day, hour);
}

// Computes the band row by row. For each cell the layer grids are loaded into state, InterceptCell
// works on state in place, and the results go back to the layers, to the totals in layer 0 and to
// the tracers. A finished row is handed to tableRows if there is one.
void interzeptionsmodellklasse::ComputeCells(zonalstatistic::RowPass* tableRows) {
  namespace ic = torrix::interception;
  const ic::Evaporation how = ic::EvaporationOfMethod(method);
  const int n = layerCount;
  const double nd = nodata;
  const double thickness = settings.maxWaterLayer;
  const std::vector<double>& perLeafArea = capacityPerLeafArea;
  const double process = processNumber;
  Layer* const L = layers.data();
  torrix::ForEachRow(torrix::BandCells(*this), [&](int r, int first, int last) {
    std::vector<TracerRow> tracers = TracerRows(r);
    // Row pointers of every layer, hoisted: the cells of a row touch these only.
    struct LayerRow {
      const double *landuse, *leafArea, *cover, *potentialInterception;
      double *potentialTranspiration, *storage, *evaporation, *throughfall;
    };
    std::vector<LayerRow> rows(static_cast<std::size_t>(n) + 1);
    for (int k = 0; k <= n; ++k) {
      const Layer& layer = L[k];
      // Layer 0 has no land use, leaf area or cover, so these pointers are null there; loops that
      // read them must start at k = 1.
      rows[static_cast<std::size_t>(k)] = {k > 0 ? layer.landuse[r] : nullptr,
                                           k > 0 ? layer.leafArea[r] : nullptr,
                                           k > 0 ? layer.cover[r] : nullptr,
                                           layer.potentialInterception[r],
                                           layer.potentialTranspiration[r],
                                           layer.storage[r],
                                           layer.evaporation[r],
                                           layer.throughfall[r]};
    }
    const LayerRow* R = rows.data();
    const double* zone = zoneGrid[r];
    const double* owner = partition.MPIRegions ? partition.MPIRegions[r] : nullptr;
    const double* glacier = glacierGrid ? glacierGrid[r] : nullptr;
    const double* input = inputGrid[r];
    // Entry k - 1 holds layer k. The vector is reused for all cells of the row, so every input
    // field has to be set again for each cell, also for an absent layer.
    std::vector<ic::LayerState> state(static_cast<std::size_t>(n));
    for (int c = first; c <= last; ++c) {
      // A cell outside the zones or belonging to another process gets nodata as evaporation and
      // throughfall; its storage and its tracer stores are left as they are.
      if (zone[c] == nd || (owner && owner[c] != process)) {
        for (int k = 0; k <= n; ++k)
          R[k].evaporation[c] = R[k].throughfall[c] = nd;
        continue;
      }
      const double g = glacier ? std::clamp(glacier[c], 0.0, 1.0) : 0.0;
      const double P = input[c] == nd ? 0.0 : input[c];
      // The layers are computed as if the cell had no ice, also at g = 0.3; the glacier share
      // enters only as a weight in CollectStatistics. At g = 1 the computation is skipped.
      if (g < 1.0) {
        for (int k = 1; k <= n; ++k) {
          ic::LayerState& s = state[static_cast<std::size_t>(k - 1)];
          const double code = R[k].landuse[c];
          const double lai = R[k].leafArea[c];
          const double cover = R[k].cover[c];
          s.present = code > nd && lai != nd && cover != nd;
          const int entry = static_cast<int>(code);
          // The land use code indexes the capacity table, whose entry 0 is not used. With a table
          // of size 5 the codes 1 to 4 find a value; any other code, or an absent layer, gives
          // -1.0 instead of reading outside the table.
          const double given =
              s.present && entry >= 1 && entry < static_cast<int>(perLeafArea.size())
                  ? perLeafArea[static_cast<std::size_t>(entry)]
                  : -1.0;
          // An absent layer enters with zero capacity, cover and storage, so water left in its
          // grid is not carried into the cell's balance.
          s.capacity = s.present ? ic::LayerCapacity(given, thickness, lai) : 0.0;
          s.cover = s.present ? cover : 0.0;
          s.storage = s.present ? R[k].storage[c] : 0.0;
          s.potentialTranspiration = R[k].potentialTranspiration[c];
          s.potentialInterception = R[k].potentialInterception[c];
        }
        // The tracer sees the cell's layers as one bucket: what falls through the gaps of every
        // layer leaves at once, the rest of the throughfall spills from the bucket.
        double storageBefore = 0.0, gaps = 1.0;
        for (const ic::LayerState& layer : state) {
          storageBefore += layer.storage;
          if (layer.present) gaps *= 1.0 - std::clamp(layer.cover, 0.0, 1.0);
        }
        const ic::CellTotals totals = ic::InterceptCell(P, how, state.data(), n);
        torrix::tracer::InterceptionWater water;
        water.input = P;
        water.direct = P * gaps;
        water.storage = storageBefore;
        // With 3 mm direct and a throughfall of 4.5 mm the overflow is 1.5 mm; the lower bound
        // keeps it from turning negative when the throughfall is below the direct share.
        water.overflow = std::max(0.0, totals.throughfall - water.direct);
        for (TracerRow& t : tracers) {
          // A tracer without an input grid, or with nodata in this cell, comes in with
          // concentration 0.
          const double cIn = t.input && t.input[c] != nd ? t.input[c] : 0.0;
          const torrix::tracer::Release release =
              torrix::tracer::InterceptionStep(t.rule, t.store[c], cIn, water);
          t.store[c] = release.store;
          t.flux[c] = release.outflowConc;
        }
        for (int k = 1; k <= n; ++k) {
          const ic::LayerState& s = state[static_cast<std::size_t>(k - 1)];
          R[k].storage[c] = s.storage;
          R[k].evaporation[c] = s.evaporation;
          R[k].throughfall[c] = s.throughfall;
          R[k].potentialTranspiration[c] = s.potentialTranspiration;
        }
        R[0].storage[c] = totals.storage;
        R[0].evaporation[c] = totals.evaporation;
        R[0].throughfall[c] = totals.throughfall;
        // A single layer passes its remaining potential transpiration on as the cell's value;
        // otherwise what the layers took is subtracted from the cell's own value.
        if (n == 1)
          R[0].potentialTranspiration[c] = R[1].potentialTranspiration[c];
        else
          R[0].potentialTranspiration[c] -= totals.transpirationTaken;
      }
      // The limit lies just below 1, so a cell with g = 0.999995 is computed above and then set to
      // zero here. The potential transpiration is not touched.
      if (g >= 0.99999) {
        // A glacier cell intercepts nothing; its water is the glacier model's.
        for (int k = 0; k <= n; ++k)
          R[k].storage[c] = R[k].evaporation[c] = R[k].throughfall[c] = 0.0;
        for (TracerRow& t : tracers)
          t.store[c] = t.flux[c] = 0.0;
      }
    }
    // This comes after the column loop because the sums read the finished values of the row.
    if (tableRows) tableRows->Row(r, first, last);
  });
}

// The order evaporation, storage, throughfall is the one tables is indexed with; changing it here
// alone would put values into the wrong table.
double** interzeptionsmodellklasse::StatisticsGrid(int k, int i) const {
  const Layer& L = layers[static_cast<std::size_t>(k)];
  double** const grids[3] = {L.evaporation, L.storage, L.throughfall};
  return grids[i];
}

void interzeptionsmodellklasse::CollectStatistics(long year, long month, long day, long hour) {
  for (int k = 0; k <= layerCount; ++k) {
    for (int i = 0; i < 3; ++i) {
      zonalstatistic& t = *tables[static_cast<std::size_t>(3 * k + i)].statistics;
      if (glacierGrid) {
        double** const grid = StatisticsGrid(k, i);
        // The glacier share counts as zero interception in the zone means.
        const torrix::CellSpan cells = torrix::OwnCells(*this);
        for (int r = cells.firstRow; r <= cells.lastRow; ++r) {
          const torrix::ColumnRange columns = torrix::ColumnsOf(cells, r);
          for (int c = columns.first; c <= columns.last; ++c) {
            // The same cells are left out as in ComputeCells, where they were set to nodata.
            if (zoneGrid[r][c] == nodata ||
                (partition.MPIRegions && partition.MPIRegions[r][c] != processNumber))
              continue;
            const int code = static_cast<int>(zoneGrid[r][c]);
            // The zone code is used as an index into zoneIndex, so codes outside 0 to maxZoneCode
            // are dropped first.
            if (code < 0 || code > zoneTable.maxZoneCode) continue;
            const int zone = zoneTable.zoneIndex[code];
            const double g = std::clamp(glacierGrid[r][c], 0.0, 1.0);
            if (g < 1.0) t.AddValue(r, c, zone, grid[r][c], 1.0 - g);
            if (g > 0.0) t.AddValue(r, c, zone, 0.0, g);
          }
        }
      }
      t.MPIReduce(year, month, day, hour, 1);
    }
  }
}

// Sums the tracer stores into their tables, reduces them and writes the store and flux grids. It
// needs the layer 0 storage of this step, so it runs after ComputeCells.
void interzeptionsmodellklasse::CollectTracerStatistics(long year, long month, long day,
                                                        long hour) {
  double** const storage = layers[0].storage;
  AddTracerTableValues(
      [&](int t, int r, int c) {
        // A concentration weighs with the bucket's water, an amount with the cell.
        const bool evaporating = tracerDefinitions[t].evaporating == 1;
        // Weighting by water gives the mixed concentration: 2 mm at 10 and 8 mm at 5 give (20 +
        // 40) / 10 = 6, not the plain mean of 7.5.
        return TracerTableValue{moduleTracers[static_cast<std::size_t>(t)].storageGrid[r][c],
                                evaporating ? storage[r][c] : 1.0};
      },
      [&](int r, int c) { // not computed
        return glacierGrid && glacierGrid[r] && glacierGrid[r][c] >= 1.0;
      });
  std::vector<GridOutput> outputs;
  // Tracers are counted from 1, here as in the reset at the start of the step; entry 0 is passed
  // over.
  for (std::size_t t = 1; t < moduleTracers.size(); ++t) {
    moduleTracers[t].statistics->MPIReduce(year, month, day, hour, 1);
    outputs.push_back({this, moduleTracers[t].storageGridIndex});
    outputs.push_back({this, moduleTracers[t].fluxGridIndex});
  }
  WriteGridOutputs(outputs);
}
