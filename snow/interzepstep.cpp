// interzeptionsmodellklasse: the time step. The grids are resolved at set-up; the cell loop of
// core/cellloop.h runs the cells, the bucket of interception_kernels.h computes them.
#include "snow/interzep.h"

#include "core/cellloop.h"
#include "core/zonalstatistic.h"

#include <algorithm>

void interzeptionsmodellklasse::RunTimeStep(long hour, long day, long month, long year) {
  teilmodellklasse::RunTimeStep(hour, day, month, year);
  if (flowControl == 0) return;
  for (Table& t : tables)
    t.statistics->ResetSums();
  ComputeCells();
  CollectStatistics(year, month, day, hour);
  for (int k = 0; k <= layerCount; ++k) {
    const Layer& L = layers[static_cast<std::size_t>(k)];
    WriteGridOutput(L.throughfallIndex, 1, 0);
    WriteGridOutput(L.evaporationIndex, 1, 0);
    WriteGridOutput(L.storageIndex, 1, 0);
  }
}

void interzeptionsmodellklasse::ComputeCells() {
  namespace ic = torrix::interception;
  const ic::Evaporation how = ic::EvaporationOfMethod(method);
  const int n = layerCount;
  const double nd = nodata;
  const double thickness = settings.maxWaterLayer;
  const std::vector<double>& perLeafArea = capacityPerLeafArea;
  const double process = processNumber;
  Layer* const L = layers.data();

  torrix::ForEachRow(torrix::BandCells(*this), [&](int r, int first, int last) {
    std::vector<ic::LayerState> state(static_cast<std::size_t>(n));
    for (int c = first; c <= last; ++c) {
      if (zoneGrid[r][c] == nd || (MPIRegions && MPIRegions[r][c] != process)) {
        for (int k = 0; k <= n; ++k)
          L[k].evaporation[r][c] = L[k].throughfall[r][c] = nd;
        continue;
      }
      const double g = glacierGrid ? std::clamp(glacierGrid[r][c], 0.0, 1.0) : 0.0;
      const double P = inputGrid[r][c] == nd ? 0.0 : inputGrid[r][c];
      if (g < 1.0) {
        for (int k = 1; k <= n; ++k) {
          ic::LayerState& s = state[static_cast<std::size_t>(k - 1)];
          const double code = L[k].landuse[r][c];
          const double lai = L[k].leafArea[r][c];
          const double cover = L[k].cover[r][c];
          s.present = code > nd && lai != nd && cover != nd;
          const int entry = static_cast<int>(code);
          const double given =
              s.present && entry >= 1 && entry < static_cast<int>(perLeafArea.size())
                  ? perLeafArea[static_cast<std::size_t>(entry)]
                  : -1.0;
          s.capacity = s.present ? ic::LayerCapacity(given, thickness, lai) : 0.0;
          s.cover = s.present ? cover : 0.0;
          s.storage = s.present ? L[k].storage[r][c] : 0.0;
          s.potentialTranspiration = L[k].potentialTranspiration[r][c];
          s.potentialInterception = L[k].potentialInterception[r][c];
        }
        const ic::CellTotals totals = ic::InterceptCell(P, how, state.data(), n);
        for (int k = 1; k <= n; ++k) {
          const ic::LayerState& s = state[static_cast<std::size_t>(k - 1)];
          L[k].storage[r][c] = s.storage;
          L[k].evaporation[r][c] = s.evaporation;
          L[k].throughfall[r][c] = s.throughfall;
          L[k].potentialTranspiration[r][c] = s.potentialTranspiration;
        }
        L[0].storage[r][c] = totals.storage;
        L[0].evaporation[r][c] = totals.evaporation;
        L[0].throughfall[r][c] = totals.throughfall;
        if (n == 1)
          L[0].potentialTranspiration[r][c] = L[1].potentialTranspiration[r][c];
        else
          L[0].potentialTranspiration[r][c] -= totals.transpirationTaken;
      }
      if (g >= 0.99999) {
        // A glacier cell intercepts nothing; its water is the glacier model's.
        for (int k = 0; k <= n; ++k)
          L[k].storage[r][c] = L[k].evaporation[r][c] = L[k].throughfall[r][c] = 0.0;
      }
    }
  });
}

void interzeptionsmodellklasse::CollectStatistics(long year, long month, long day, long hour) {
  for (int k = 0; k <= layerCount; ++k) {
    const Layer& L = layers[static_cast<std::size_t>(k)];
    double** const grids[3] = {L.evaporation, L.storage, L.throughfall};
    for (int i = 0; i < 3; ++i) {
      zonalstatistic& t = *tables[static_cast<std::size_t>(3 * k + i)].statistics;
      if (!glacierGrid) {
        t.AddGrid(grids[i], zoneGrid, zoneIndex, maxZoneCode, columnRanges, firstRow, lastRow,
                  MPIRegions, processNumber);
      } else {
        // The glacier share counts as zero interception in the zone means.
        const torrix::CellSpan cells = torrix::OwnCells(*this);
        for (int r = cells.firstRow; r <= cells.lastRow; ++r) {
          const torrix::ColumnRange columns = torrix::ColumnsOf(cells, r);
          for (int c = columns.first; c <= columns.last; ++c) {
            if (zoneGrid[r][c] == nodata || (MPIRegions && MPIRegions[r][c] != processNumber))
              continue;
            const int code = static_cast<int>(zoneGrid[r][c]);
            if (code < 0 || code > maxZoneCode) continue;
            const int zone = zoneIndex[code];
            const double g = std::clamp(glacierGrid[r][c], 0.0, 1.0);
            if (g < 1.0) t.AddValue(r, c, zone, grids[i][r][c], 1.0 - g);
            if (g > 0.0) t.AddValue(r, c, zone, 0.0, g);
          }
        }
      }
      t.MPIReduce(year, month, day, hour, 1);
    }
  }
}
