// Where the derived grids of the set-up (app/derivedgrids.cpp) are in the grid table: their
// indices (0: none) and whether the grid was listed rather than derived.
#pragma once

namespace torrix {

struct DerivedGridIndices {
  int cellSizeXIndex = 0, cellSizeYIndex = 0, relCellAreaIndex = 0;
  bool cellSizeXListed = false, cellSizeYListed = false, relCellAreaListed = false;
  int coordXIndex = 0, coordYIndex = 0;
  int slopeIndex = 0, aspectIndex = 0;
};

} // namespace torrix
