// The module kit: owned grids and stacks made, read, adopted, registered, written when due and
// released, and the statistics tables a module opens, flushes and frees.
#include "core/modulekit.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridcontract.h"
#include "core/gridtable.h"
#include "core/modelobject.h"
#include "core/zonalstatistic.h"

#include <utility>

namespace torrix {

OwnedGrids::OwnedGrids(modelobject& owner, std::string fullMessage)
    : owner_(&owner), fullMessage_(std::move(fullMessage)) {}

// Makes a grid in memory over rows first to last. The record goes into the list before it is
// registered, so if Register throws, Release still finds the matrix and frees it.
OwnedGrid& OwnedGrids::Make(const std::string& registryName, const std::string& fileName,
                            int writeCode, long first, long last, double value, Fill fill,
                            const double* const* zones) {
  modelobject& o = *owner_;
  // Without zones from the caller, the matrix of grid table entry 1 decides which cells count.
  // With neither, zones stays null and both fills leave the whole grid at nodata.
  if (!zones && o.gridTable) zones = o.gridTable[1].data;
  OwnedGrid g;
  g.registryName = registryName;
  g.firstRow = first;
  g.lastRow = last;
  g.grid = o.AllocMatrix(first, last, 1, o.ncols, o.nrows);
  OwnedGrid& kept = Keep(std::move(g));
  double** const grid = kept.grid;
  const double nodata = o.nodata;
  // ZoneCells tests each cell of the allocated rows: a zone row of 3, nodata, 5 with value 0
  // becomes 0, nodata, 0. The other fill sets all rows to nodata first, then puts the value only
  // into zone cells that OwnCells covers, so the remaining allocated rows keep nodata.
  if (fill == Fill::ZoneCells) {
    for (long r = first; r <= last; ++r) {
      const double* zone = zones ? zones[r] : nullptr;
      for (int c = 1; c <= o.ncols; ++c)
        grid[r][c] = zone && zone[c] != nodata ? value : nodata;
    }
  } else {
    for (long r = first; r <= last; ++r)
      for (int c = 1; c <= o.ncols; ++c)
        grid[r][c] = nodata;
    ForEachCell(OwnCells(o), [grid, zones, nodata, value](int r, int c) {
      if (zones && zones[r][c] != nodata) grid[r][c] = value;
    });
  }
  Register(kept, fileName, writeCode);
  return kept;
}

namespace {

// A contract name the module may register: its own grids only.
std::string OwnedName(modelobject& owner, const GridSpec& spec) {
  // Inputs and optional inputs are refused with a FATAL message and a throw. As this runs while
  // the arguments of Make or Read are formed, nothing has been allocated or registered by then.
  if (spec.role == GridRole::input || spec.role == GridRole::optional) {
    *owner.log << "FATAL: " << owner.name << " registers " << std::string(spec.name)
               << ", an input of its grid contract[end-entry]";
    throw kOtherFailureCode;
  }
  return std::string(spec.name);
}

} // namespace

OwnedGrid& OwnedGrids::Make(const GridSpec& spec, const std::string& fileName, int writeCode,
                            long first, long last, double value, Fill fill,
                            const double* const* zones) {
  return Make(OwnedName(*owner_, spec), fileName, writeCode, first, last, value, fill, zones);
}

OwnedGrid& OwnedGrids::Read(const GridSpec& spec, const std::string& fileName, int writeCode,
                            double fillValue) {
  return Read(OwnedName(*owner_, spec), fileName, writeCode, fillValue);
}

// The rows are the module's firstRow to lastRow, not a range of the caller's as in Make.
OwnedGrid& OwnedGrids::Read(const std::string& registryName, const std::string& fileName,
                            int writeCode, double fillValue) {
  modelobject& o = *owner_;
  OwnedGrid g;
  g.registryName = registryName;
  g.firstRow = o.firstRow;
  g.lastRow = o.lastRow;
  OwnedGrid& kept = Keep(std::move(g));
  // ReadGrid allocates into the kept record itself, so the matrix belongs to the list as soon as
  // its pointer is set.
  o.ReadGrid(fileName.c_str(), &kept.grid,
             {.fillMode = 1, .allocate = true, .fillFromNeighbours = true, .fillValue = fillValue});
  Register(kept, fileName, writeCode, true);
  return kept;
}

// Takes over matrices made elsewhere, which Release then frees. The record must already carry its
// name, row range and, for a stack, its levels and companion, because Register passes them on
// unchanged.
OwnedGrid& OwnedGrids::Adopt(OwnedGrid grid, const std::string& fileName, int writeCode,
                             bool readAsStartState) {
  OwnedGrid& kept = Keep(std::move(grid));
  Register(kept, fileName, writeCode, readAsStartState);
  return kept;
}

OwnedGrid& OwnedGrids::Keep(OwnedGrid grid) {
  grids_.push_back(std::move(grid));
  return grids_.back();
}

void OwnedGrids::Register(OwnedGrid& kept, const std::string& fileName, int writeCode,
                          bool readAsStartState) {
  modelobject& o = *owner_;
  // A stack is entered with its companion as the matrix and its own level count, a plain grid with
  // one level. The index returned is what WriteDue and Release later use to reach the entry.
  kept.index =
      o.RegisterAtFreeEntry(fileName.c_str(), kept.stack ? kept.companion : kept.grid, kept.stack,
                            kept.stack ? kept.levels : 1, kept.registryName.c_str(), writeCode,
                            kept.firstRow, kept.lastRow, fullMessage_);
  o.gridTable[kept.index].readAsStartState = readAsStartState;
}

// Gives the first record of that name, or null if there is none. The pointer is no longer valid
// after Release.
const OwnedGrid* OwnedGrids::Find(const std::string& registryName) const {
  for (const OwnedGrid& g : grids_)
    if (g.registryName == registryName) return &g;
  return nullptr;
}

void OwnedGrids::WriteDue() {
  for (const OwnedGrid& g : grids_) {
    if (g.index <= 0) continue;
    if (g.stack)
      owner_->WriteStackOutput(g.index);
    else
      owner_->WriteGridOutput(g.index, 1, 0);
  }
}

void OwnedGrids::Release(bool releaseEntries) {
  modelobject& o = *owner_;
  // Works backwards, last made first, and gives up a table entry before freeing the memory behind
  // it. With releaseEntries false the table is left alone. Clearing the list at the end makes a
  // second call do nothing.
  for (auto it = grids_.rbegin(); it != grids_.rend(); ++it) {
    OwnedGrid& g = *it;
    if (releaseEntries && g.index > 0 && o.gridTable) o.ReleaseGrid(g.index);
    if (g.grid) o.FreeMatrix(g.grid, g.firstRow, g.lastRow, 1, o.ncols);
    if (g.stack) o.Free3DMatrix(g.stack, static_cast<int>(g.firstRow), g.lastRow);
    if (g.companion) o.FreeMatrix(g.companion, g.firstRow, g.lastRow, 1, o.ncols);
  }
  grids_.clear();
}

// Defaulted here, where zonalstatistic is a complete type, which a unique_ptr needs to delete it.
OwnedTable::OwnedTable() = default;
OwnedTable::OwnedTable(OwnedTable&&) noexcept = default;
OwnedTable& OwnedTable::operator=(OwnedTable&&) noexcept = default;
OwnedTable::~OwnedTable() = default;

void OwnedTable::Open(modelobject& owner, statisticsregistry* registry, int capacity,
                      const std::string& fileName, int code, int precision,
                      const std::string& title, const std::string& submodel) {
  const ZoneTable& z = owner.zoneTable;
  // Copies records 0 to zoneCount: with 4 zones that is 5 records, and the other Open subtracts
  // one to get 4 again.
  Open(owner, std::vector<zonerecord>(z.zoneRecords, z.zoneRecords + z.zoneCount + 1), registry,
       capacity, fileName, code, precision, title, submodel);
}

void OwnedTable::Open(modelobject& owner, const std::vector<zonerecord>& over,
                      statisticsregistry* registry, int capacity, const std::string& fileName,
                      int code, int precision, const std::string& title,
                      const std::string& submodel) {
  // The table sums into this copy, not the caller's records. Its address goes to the statistics
  // object, so the vector must not be resized while that object is in use.
  zones = over;
  const int zoneCount = static_cast<int>(zones.size()) - 1;
  // A table switched off never starts its sums; the records still must not carry the module's.
  for (zonerecord& record : zones)
    record.n = record.sx = record.RelCellSum = 0.0;
  int err = 0;
  statistics = std::make_unique<zonalstatistic>(
      &err, owner.log, registry, capacity, owner.RelCellArea, owner.nrows, owner.ncols,
      zones.data(), zoneCount, code, precision, fileName, owner.gridFiles.DefaultOutputDirectory,
      owner.outputList.count, owner.outputList.codes);
  // The constructor reports failure through err, which is thrown as an int before any header is
  // written.
  if (err != 0) throw err;
  statistics->WriteHeader(title, submodel, registry, capacity);
}

void OwnedTable::Flush() {
  if (statistics) statistics->FlushBuffers();
}

// Does nothing for a table never opened or already freed.
void OwnedTable::Free() {
  if (statistics) statistics->Free();
  statistics.reset();
}

} // namespace torrix
