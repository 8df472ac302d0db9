// Statistics of the listed grids: a per-zone table for every listed grid whose line names a
// statistics file ("statfile", with its "statcode"), summed over the own cells of every process.
#include "app/defltuzr.h"

#include "core/gridtable.h"
#include "core/zonalstatistic.h"

#include <utility>

namespace {

constexpr int kPrecision = 5; // decimals of the table values

} // namespace

void defaultini::CreateGridListStatistics() {
  FreeGridListStatistics();
  std::vector<int> listed(1, 2); // the elevation model, then the listed grids
  listed.insert(listed.end(), lists.listedGrids.begin(), lists.listedGrids.end());
  for (int index : listed) {
    const gridentry& entry = gridTable[index];
    if (entry.list.statisticsFileName.empty()) continue;
    if (!zoneTable.zoneRecords) AllocError(1);
    GridListStatistics item;
    item.index = index;
    item.zones.assign(zoneTable.zoneRecords, zoneTable.zoneRecords + zoneTable.zoneCount + 1);
    for (zonerecord& zone : item.zones)
      zone.n = zone.sx = 0.0;
    int status = 0;
    item.table = std::make_unique<zonalstatistic>(
        &status, log, statisticsRegistry, statisticsCapacity, RelCellArea, nrows, ncols,
        item.zones.data(), zoneTable.zoneCount, entry.list.statisticsCode, kPrecision,
        entry.list.statisticsFileName, gridFiles.DefaultOutputDirectory, 0, nullptr);
    if (status != 0) throw status;
    gridListStatistics.push_back(std::move(item));
    zonalstatistic& table = *gridListStatistics.back().table;
    // Process 0 writes the header; a file it cannot open stops every process.
    Collectively(true, [&] {
      table.WriteHeader(entry.registryName, "(default)", statisticsRegistry, statisticsCapacity);
    });
  }
}

void defaultini::ResetGridListStatistics() {
  for (GridListStatistics& item : gridListStatistics)
    item.table->ResetSums();
}

void defaultini::AddGridListStatistics() {
  // Only the cells a process owns count: process 0 holds the listed grids whole, and their
  // cells of other processes are not kept current there.
  std::vector<zonalstatistic::GridSum> sums;
  for (GridListStatistics& item : gridListStatistics)
    sums.push_back({item.table.get(), gridTable[item.index].data, {}});
  zonalstatistic::AddGrids(zonalstatistic::CellsOf(*this, sharedGrids.zoneGrid), sums);
}

void defaultini::WriteGridListStatistics(long hour, long day, long month, long year) {
  for (GridListStatistics& item : gridListStatistics)
    item.table->MPIReduce(year, month, day, hour, 1);
}

void defaultini::FlushBuffers() {
  for (GridListStatistics& item : gridListStatistics)
    item.table->FlushBuffers();
}

void defaultini::FreeGridListStatistics() {
  for (GridListStatistics& item : gridListStatistics)
    item.table->Free();
  gridListStatistics.clear();
}
