// GridLayout: what the grid and stack helpers need to know of the model grid and its
// decomposition, handed to them as an argument (modelobject::Layout() makes it from a
// component's fields). It owns nothing: the grids and lists it points to belong to the
// application's decomposition (app/mpiregions.cpp) and zone table.
#pragma once

#include <string>
#include <vector>

class diagstream;
struct halorecord;
namespace torrix {
struct ColumnRange;
}

namespace torrix {

struct GridLayout {
  // The model grid.
  int ncols = 0, nrows = 0;
  double xllcorner = 0.0, yllcorner = 0.0; // lower-left corner [m]
  double cellsize = 0.0;                   // [m]
  double nodata = 0.0;                     // nodata value of all grids
  // The decomposition: this process, its band of rows, the owner of every cell
  // ("MPIRegions"), the strip table ("MPIHelper"), the valid columns per row [0..nrows] and
  // the halo runs. Null pointers: not (yet) decomposed.
  int processNumber = 0;
  int processCount = 1;
  int firstRow = 0, lastRow = 0;
  double** owners = nullptr;
  double** strips = nullptr;
  const ColumnRange* columnRanges = nullptr;
  const std::vector<halorecord>* haloSends = nullptr;
  const std::vector<halorecord>* haloReceives = nullptr;
  // Where messages go, and the component named in them.
  diagstream* log = nullptr;
  std::string owner;
};

} // namespace torrix
