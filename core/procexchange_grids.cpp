// The modelobject operations of the process exchange of grids and stacks: each resolves its
// grid-table entry and hands the grid or stack, with the component's layout, to
// core/gridexchange.h.
#include "core/diagstream.h"
#include "core/gridexchange.h"
#include "core/gridtable.h"
#include "core/modelobject.h"
#include "core/procexchange.h"
#include "core/zonerecord.h"

#include <cstddef>
#include <string>
#include <vector>

namespace px = torrix::px;

namespace {

constexpr int kNoLevelCountCode = 1010;

// Usable indices run from 1 to kGridTableLimit - 1; index 0, which marks an unregistered grid,
// gives null like a missing table does, so callers test the pointer instead of the range.
const gridentry* Entry(const modelobject& o, int index) {
  if (!o.gridTable || index < 1 || index >= kGridTableLimit) return nullptr;
  return &o.gridTable[index];
}

double** EntryGrid(const modelobject& o, int index) {
  const gridentry* entry = Entry(o, index);
  return entry ? entry->data : nullptr;
}

double*** EntryStack(const modelobject& o, int index) {
  const gridentry* entry = Entry(o, index);
  return entry ? entry->stack : nullptr;
}

std::string RegistryName(const modelobject& o, int index) {
  const gridentry* entry = Entry(o, index);
  return entry ? entry->registryName : std::string();
}

} // namespace

// A grid passed in takes precedence over the entry's, and index is then not looked at. In an
// undecomposed run the grid stays as it is.
void modelobject::MPIScatterGrid(int index, double** grid) {
  const torrix::GridLayout layout = Layout();
  if (torrix::Undecomposed(layout)) return;
  torrix::ScatterGridStrips(layout, grid ? grid : EntryGrid(*this, index));
}

void modelobject::MPIGatherGrid(int index, double** grid) {
  const torrix::GridLayout layout = Layout();
  if (torrix::Undecomposed(layout)) return;
  torrix::GatherGridStrips(layout, grid ? grid : EntryGrid(*this, index));
}

// Null means the run is undecomposed and nothing was gathered, so the caller has to go on with the
// grid it already has.
double** modelobject::MPIGatherGridStrips(int index, double** grid) {
  const torrix::GridLayout layout = Layout();
  if (torrix::Undecomposed(layout)) return nullptr;
  return torrix::GatherWholeGrid(layout, grid ? grid : EntryGrid(*this, index), *this);
}

// The entry's levelCount replaces the levels argument: with an entry of 3 levels, a call with
// levels 10 distributes 3. The argument counts only for an index without an entry, such as 0, and
// the caller must then pass the stack too, since EntryStack finds none.
void modelobject::MPIScatterStack(int index, double*** stack, int levels) {
  const torrix::GridLayout layout = Layout();
  if (torrix::Undecomposed(layout)) return;
  if (const gridentry* entry = Entry(*this, index)) {
    levels = entry->levelCount;
    *log << "re-distributing stack " << entry->registryName << " for mpi-rank " << processNumber
         << "[end-entry]";
  } else if (levels < 1) {
    *log << "FATAL: no level-count given as (optional) parameter to MPIScatterStack. Please "
            "report to the author.[end-entry]";
    // Reached only in a decomposed run, because the undecomposed return comes first; a call that
    // lacks its level count goes unnoticed with an undecomposed layout.
    throw kNoLevelCountCode;
  }
  torrix::ScatterStackStrips(layout, stack ? stack : EntryStack(*this, index), levels);
}

// Unlike MPIScatterStack this needs a valid entry even when stack is given, as the level count
// comes from nowhere else; without one it returns silently.
void modelobject::MPIGatherStack(int index, double*** stack) {
  const torrix::GridLayout layout = Layout();
  if (torrix::Undecomposed(layout)) return;
  const gridentry* entry = Entry(*this, index);
  if (!entry) return;
  *log << "synchronising stack " << entry->registryName << " for mpi-rank " << processNumber
       << "[end-entry]";
  torrix::GatherStackStrips(layout, stack ? stack : entry->stack, entry->levelCount);
}

// Null has two causes here, an undecomposed run or an index without an entry, and the caller
// cannot tell them apart.
double*** modelobject::MPISyncStack(int index, double*** stack) {
  const torrix::GridLayout layout = Layout();
  if (torrix::Undecomposed(layout)) return nullptr;
  const gridentry* entry = Entry(*this, index);
  if (!entry) return nullptr;
  *log << "synchronising stack " << entry->registryName << " for mpi-rank " << processNumber
       << "[end-entry]";
  return torrix::GatherWholeStack(layout, stack ? stack : entry->stack, entry->levelCount, *this);
}

void modelobject::MPIExchangeHalo(int index, double** grid) {
  // A negative index skips the exchange even when a grid is given; index 0 with a grid goes ahead.
  if (index < 0) return;
  torrix::ExchangeGridHalo(Layout(), grid ? grid : EntryGrid(*this, index));
}

// The level count is the entry's, so a stack passed in must have as many levels as the entry
// states.
void modelobject::MPIExchangeHaloStack(int index, int /*ignored*/, double*** stack) {
  const gridentry* entry = Entry(*this, index);
  if (!entry) return;
  torrix::ExchangeStackHalo(Layout(), stack ? stack : entry->stack, entry->levelCount);
}

// Both grids come from the table alone; the name handed on is the mask's, and it is empty when
// maskIndex has no entry.
void modelobject::MPIScatterRegionVector(int valueIndex, int maskIndex, long* counts) {
  torrix::ScatterRegionVector(Layout(), EntryGrid(*this, valueIndex), EntryGrid(*this, maskIndex),
                              counts, RegistryName(*this, maskIndex));
}

void modelobject::MPIGatherRegionVector(int valueIndex, int maskIndex, long* counts,
                                        double** target) {
  torrix::GatherRegionVector(Layout(), EntryGrid(*this, valueIndex), EntryGrid(*this, maskIndex),
                             counts, target, RegistryName(*this, maskIndex));
}

// maxZone is inclusive: with 3, records 0 to 3 are summed, so zones must hold 4. The reduction is
// collective, so every process must pass the same maxZone and none may take the early return
// alone.
void modelobject::MPIReduceZoneSums(zonerecord* zones, int maxZone, bool allFields) {
  if (!zones || maxZone < 0) return;
  // A separate buffer is needed because the reduction's send and receive records may not overlap.
  std::vector<zonerecord> sums(static_cast<std::size_t>(maxZone) + 1);
  px::ReduceZoneSums(zones, sums.data(), sums.size(), 0);
  // Process 0 takes the sums; the others take the zeros of their untouched buffer.
  for (std::size_t i = 0; i < sums.size(); ++i) {
    zones[i].n = sums[i].n;
    zones[i].sx = sums[i].sx;
    // Without allFields, RelCellSum keeps each process's own partial sum, while n and sx are
    // already the total on process 0 and zero elsewhere.
    if (allFields) zones[i].RelCellSum = sums[i].RelCellSum;
  }
}
