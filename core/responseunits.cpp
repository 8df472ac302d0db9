// The values of a response unit's master cell copied to its member cells after a module's cell
// loop.
#include "core/responseunits.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/hrurecord.h"
#include "core/modelobject.h"
#include "core/procexchange.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace torrix {

namespace {

// Whether the module computes the cell: one of its own cells with a zone.
bool ComputedHere(const CellSpan& cells, double** zones, double nodata, int row, int column) {
  if (row < cells.firstRow || row > cells.lastRow) return false;
  const ColumnRange range = ColumnsOf(cells, row);
  return column >= range.first && column <= range.last && zones[row][column] != nodata &&
         (!cells.owners || cells.owners[row][column] == cells.process);
}

} // namespace

void CopyMemberCells(const modelobject& module, double** zones, double** units, double** masters,
                     const std::vector<double**>& grids, const std::vector<double***>& stacks,
                     int levels) {
  if (module.SpinUp == 0 || !units || !masters) return;
  const std::vector<hrurecord*>* table = module.hruData;
  const long unitCount = table ? static_cast<long>(table->size()) - 1 : 0;
  const double nodata = module.nodata;
  const CellSpan cells = OwnCells(module);
  const double own = cells.process;
  double** const owners = cells.owners;

  // A member of a master computed here reads the master's cells. The others read the table of
  // every unit's master values, a row per unit: a slot per grid (a null grid's stays unused)
  // and levels + 1 per stack. Each process sends the rows of the masters it computes; process 0
  // collects them and hands the whole table to all, so that a member takes its master's values
  // wherever the master lies, and the same values with any number of processes.
  const std::size_t levelCount = static_cast<std::size_t>(levels) + 1;
  const std::size_t width = grids.size() + stacks.size() * levelCount;
  const std::size_t rows = static_cast<std::size_t>(unitCount) + 1;
  const bool distributed = px::Size() > 1;
  std::vector<char> here(rows, 0), served(rows, 0);
  std::vector<double> values;
  std::vector<double> mine; // unit id, then its row, for each master computed here
  for (std::size_t u = 1; u < rows; ++u) {
    const hrurecord* record = (*table)[u];
    if (!record || !ComputedHere(cells, zones, nodata, record->masterRow, record->masterColumn))
      continue;
    here[u] = served[u] = 1;
    if (!distributed) continue;
    const int mr = record->masterRow, mc = record->masterColumn;
    mine.push_back(static_cast<double>(u));
    for (double** grid : grids)
      mine.push_back(grid ? grid[mr][mc] : 0.0);
    for (double*** stack : stacks)
      mine.insert(mine.end(), stack[mr][mc], stack[mr][mc] + levelCount);
  }
  if (distributed) {
    values.assign(rows * width, 0.0);
    std::vector<double> all;
    std::vector<std::size_t> counts;
    px::Gather(mine, all, counts, 0);
    for (std::size_t at = 0; at + width < all.size(); at += width + 1) {
      const std::size_t u = static_cast<std::size_t>(all[at]);
      std::copy(all.begin() + static_cast<std::ptrdiff_t>(at + 1),
                all.begin() + static_cast<std::ptrdiff_t>(at + 1 + width),
                values.begin() + static_cast<std::ptrdiff_t>(u * width));
      served[u] = 1;
    }
    px::Broadcast(served, 0);
    px::Broadcast(values, 0);
  }

  // Masters are no members (their master grid holds a value): a row writes only its own
  // members, so rows run in parallel. Each row keeps its first member that no process serves;
  // the lowest of them is reported.
  struct Unserved {
    int column = 0; // 0: none in the row
    long unit = 0;
    const hrurecord* record = nullptr;
  };
  std::vector<Unserved> unserved(
      static_cast<std::size_t>(std::max(0, cells.lastRow - cells.firstRow + 1)));
  ForEachRow(cells, [&](int row, int first, int last) {
    const double* zone = zones[row];
    const double* master = masters[row];
    const double* unitRow = units[row];
    const double* owner = owners ? owners[row] : nullptr;
    for (int c = first; c <= last; ++c) {
      if (zone[c] == nodata || (owner && owner[c] != own) || master[c] != nodata) continue;
      const long unit = static_cast<long>(unitRow[c]);
      const bool inTable = unit >= 1 && unit <= unitCount;
      const std::size_t u = inTable ? static_cast<std::size_t>(unit) : 0;
      if (!inTable || !served[u]) {
        unserved[static_cast<std::size_t>(row - cells.firstRow)] = {
            c, unit, inTable ? (*table)[u] : nullptr};
        return;
      }
      if (here[u]) {
        const int mr = (*table)[u]->masterRow, mc = (*table)[u]->masterColumn;
        for (double** grid : grids)
          if (grid) grid[row][c] = grid[mr][mc];
        for (double*** stack : stacks)
          std::copy(stack[mr][mc], stack[mr][mc] + levelCount, stack[row][c]);
        continue;
      }
      const double* slot = &values[u * width];
      for (std::size_t g = 0; g < grids.size(); ++g)
        if (grids[g]) grids[g][row][c] = slot[g];
      for (std::size_t s = 0; s < stacks.size(); ++s)
        std::copy(slot + grids.size() + s * levelCount, slot + grids.size() + (s + 1) * levelCount,
                  stacks[s][row][c]);
    }
  });

  int failure = 0;
  for (std::size_t i = 0; i < unserved.size() && failure == 0; ++i) {
    const Unserved& u = unserved[i];
    if (u.column == 0) continue;
    const int row = cells.firstRow + static_cast<int>(i);
    const int mr = u.record ? u.record->masterRow : 0, mc = u.record ? u.record->masterColumn : 0;
    *module.log << "FATAL: the cell in row " << row << ", column " << u.column << " of "
                << module.name << " belongs to the hydrologic response unit " << u.unit
                << (u.record ? ", whose master cell (row " + std::to_string(mr) + ", column " +
                                   std::to_string(mc) + ") is computed by no process"
                             : ", which is not in the response-unit table of " +
                                   std::to_string(unitCount) + " units")
                << "[end-entry]";
    failure = kResponseUnitCode;
  }
  failure = px::AgreedFailure(failure);
  if (failure != 0) throw failure;
}

} // namespace torrix
