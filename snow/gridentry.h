// The grid-table entry a resolved grid stands in. The grid contract hands back the grid; its
// registry name (which names the tracers' concentration of a water input) and its file and
// rows (which a refusal names) stay in the entry.
#pragma once

#include "core/gridtable.h"
#include "core/modelobject.h"

namespace torrix::snow {

// The first entry that holds grid, among the entries a look-up searches (those before the
// first free one); null when none does.
inline const gridentry* EntryOf(const modelobject& module, double** grid) {
  if (!module.gridTable || !grid) return nullptr;
  for (int index = 1; index < kGridTableLimit && !module.gridTable[index].IsFree(); ++index)
    if (module.gridTable[index].data == grid) return &module.gridTable[index];
  return nullptr;
}

} // namespace torrix::snow
