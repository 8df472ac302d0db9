#include "core/responseunits.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/hrurecord.h"
#include "core/modelobject.h"
#include "core/procexchange.h"

#include <string>

namespace torrix {

void CopyMemberCells(const modelobject& module, double** zones, double** units, double** masters,
                     const std::vector<double**>& grids, const std::vector<double***>& stacks,
                     int levels) {
  if (module.SpinUp == 0 || !units || !masters) return;
  const std::vector<hrurecord*>* table = module.hruData;
  const long unitCount = table ? static_cast<long>(table->size()) - 1 : 0;
  const double nodata = module.nodata;
  const int firstRow = module.firstRow, lastRow = module.lastRow, ncols = module.ncols;
  const CellSpan cells = OwnCells(module);
  const double own = cells.process;
  double** const owners = cells.owners;

  // Masters are no members (their master grid holds a value): a row reads masters and writes
  // only its own members, so rows run in parallel. Each row keeps its first member that this
  // process cannot serve; the lowest of them is reported.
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
      const hrurecord* record =
          unit >= 1 && unit <= unitCount ? (*table)[static_cast<std::size_t>(unit)] : nullptr;
      const int mr = record ? record->masterRow : 0, mc = record ? record->masterColumn : 0;
      if (!record || mr < firstRow || mr > lastRow || mc < 1 || mc > ncols ||
          (owners && owners[mr][mc] != own)) {
        unserved[static_cast<std::size_t>(row - cells.firstRow)] = {c, unit, record};
        return;
      }
      for (double** grid : grids)
        if (grid) grid[row][c] = grid[mr][mc];
      for (double*** stack : stacks)
        for (int k = 0; k <= levels; ++k)
          stack[row][c][k] = stack[mr][mc][k];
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
                                   std::to_string(mc) + ") is not computed by this process"
                             : ", which is not in the response-unit table of " +
                                   std::to_string(unitCount) + " units")
                << "[end-entry]";
    failure = kResponseUnitCode;
  }
  failure = px::AgreedFailure(failure);
  if (failure != 0) throw failure;
}

} // namespace torrix
