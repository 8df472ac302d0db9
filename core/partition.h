// ProcessPartition: a component's view of the division of the grid among processes, made
// by the application's decomposition (app/mpiregions.cpp), which owns the grids and lists.
// Null pointers: not (yet) decomposed.
#pragma once

#include <vector>

struct halorecord;

namespace torrix {

struct ProcessPartition {
  double** MPIRegions = nullptr;   // owner process of every cell
  double** MPIHelper = nullptr;    // strip table per row
  long* cellsPerProcess = nullptr; // cells owned by each process
  std::vector<halorecord>* haloSendList = nullptr;
  std::vector<halorecord>* haloReceiveList = nullptr;
};

} // namespace torrix
