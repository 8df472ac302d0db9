// The soil model's grids and stacks hashed as one process holds them: each process's band is
// gathered on process 0, which adds the basin's cells in row-major order (every level of a
// stack, 0 to maxLayerCount). Collective; the hash changes on process 0 only.
#pragma once

#include "soil/unsatzon.h"
#include "tests/support/bithash.h"

namespace torrix::test {

inline void HashWholeGrid(unsatzonmodellklasse& soil, int index, double** grid, BitHash& hash) {
  double** whole = soil.MPIGatherGridStrips(index, grid);
  double** cells = whole ? whole : grid;
  if (soil.processNumber == 0)
    for (int r = 1; r <= soil.nrows; ++r)
      for (int c = 1; c <= soil.ncols; ++c)
        if (soil.zoneGrid[r][c] != soil.nodata) hash.Add(cells[r][c]);
  if (whole) soil.FreeMatrix(whole, 1, soil.nrows, 1, soil.ncols);
}

inline void HashWholeStack(unsatzonmodellklasse& soil, int index, double*** stack, BitHash& hash) {
  double*** whole = soil.MPISyncStack(index, stack);
  double*** cells = whole ? whole : stack;
  if (soil.processNumber == 0)
    for (int r = 1; r <= soil.nrows; ++r)
      for (int c = 1; c <= soil.ncols; ++c)
        if (soil.zoneGrid[r][c] != soil.nodata)
          for (int k = 0; k <= soil.maxLayerCount; ++k)
            hash.Add(cells[r][c][k]);
  if (whole) soil.Free3DMatrix(whole, 1, soil.nrows);
}

} // namespace torrix::test
