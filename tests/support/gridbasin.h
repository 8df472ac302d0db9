// The grid table of a small basin of rows x cols cells for a module's tests: the grids a test
// registers, whole (rows 1..rows, as one process holds them), each in the next free entry,
// owned here and freed with the basin. A module's fixture derives from it and adds its zones,
// tables and settings.
#pragma once

#include "core/gridtable.h"
#include "core/memory_handling.h"

#include <functional>
#include <string>
#include <vector>

namespace torrix::test {

struct GridBasin {
  std::vector<gridentry> table = std::vector<gridentry>(kGridTableSize);
  memory_handling memory;
  std::vector<double**> grids;
  int rows, cols;

  GridBasin(int nrows, int ncols) : rows(nrows), cols(ncols) {}
  ~GridBasin() {
    for (double** g : grids)
      memory.FreeMatrix(g, 1, rows, 1, cols);
  }
  GridBasin(const GridBasin&) = delete;
  GridBasin& operator=(const GridBasin&) = delete;

  // A grid of the value of every cell (row, column from 1), under its registry name.
  double** Add(const std::string& registryName, const std::function<double(int, int)>& value) {
    double** g = memory.AllocMatrix(1, rows, 1, cols, rows);
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c)
        g[r][c] = value(r, c);
    grids.push_back(g);
    int i = 1;
    while (!table[static_cast<std::size_t>(i)].IsFree())
      ++i;
    gridentry& e = table[static_cast<std::size_t>(i)];
    e.registryName = registryName;
    e.fileName = registryName + ".asc";
    e.data = g;
    e.firstRow = 1;
    e.lastRow = rows;
    return g;
  }
  double** Add(const std::string& registryName, double value) {
    return Add(registryName, [value](int, int) { return value; });
  }
  // The grid of that registry name; null when none.
  double** Grid(const std::string& registryName) {
    for (gridentry& e : table)
      if (e.registryName == registryName) return e.data;
    return nullptr;
  }
  // Hides the grid of that name from every lookup.
  void Rename(const std::string& registryName) {
    for (gridentry& e : table)
      if (e.registryName == registryName) e.registryName += "_hidden";
  }
};

} // namespace torrix::test
