// The grid lists of the defaults (app/gridlists.cpp): the listed grids are grid-table entry 2
// and listedGrids, in the order standard, variable, land-use layer and derived grids.
#pragma once

#include <vector>

namespace torrix {

struct GridListState {
  int standardGridCount = 0;
  int listedGridCount = 0;      // entries of listedGrids
  std::vector<int> listedGrids; // grid-table indices
  int variableGridCount = 0;
  std::vector<int> variableGrids;     // their grid-table indices, in the order of the list
  std::vector<int> variableReadFlags; // [1..variableGridCount]
};

} // namespace torrix
