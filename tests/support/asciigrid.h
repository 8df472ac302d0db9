// A test-only reader of ESRI ASCII grids, for building test fixtures from tests/data. The
// model's own grid reader is not used here, so that these tests do not depend on it.
#pragma once

#include "tests/support/testsupport.h"

#include <cctype>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace torrix::test {

struct AsciiGrid {
  int ncols = 0, nrows = 0;
  double xllcorner = 0.0, yllcorner = 0.0, cellsize = 0.0, nodata = -9999.0;
  std::vector<double> values; // row 1 (the first line) first, then row 2, ...

  double At(int row, int column) const {
    return values[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(ncols) +
                  static_cast<std::size_t>(column - 1)];
  }
};

// The six header lines (keys in any case) and nrows x ncols values; anything else throws.
inline AsciiGrid ReadAsciiGrid(const std::string& path) {
  std::istringstream in(ReadFile(path));
  AsciiGrid grid;
  for (int k = 0; k < 6; ++k) {
    std::string key;
    double value = 0.0;
    if (!(in >> key >> value)) throw std::runtime_error("bad grid header in " + path);
    for (char& c : key)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == "ncols")
      grid.ncols = static_cast<int>(value);
    else if (key == "nrows")
      grid.nrows = static_cast<int>(value);
    else if (key == "xllcorner")
      grid.xllcorner = value;
    else if (key == "yllcorner")
      grid.yllcorner = value;
    else if (key == "cellsize")
      grid.cellsize = value;
    else if (key == "nodata_value")
      grid.nodata = value;
    else
      throw std::runtime_error("unknown grid header key " + key + " in " + path);
  }
  grid.values.resize(static_cast<std::size_t>(grid.ncols) * static_cast<std::size_t>(grid.nrows));
  for (double& v : grid.values)
    if (!(in >> v)) throw std::runtime_error("too few grid values in " + path);
  return grid;
}

// The text of an ESRI ASCII grid file holding grid, every value at round-trip precision.
inline std::string AsciiGridText(const AsciiGrid& grid) {
  char head[256];
  std::snprintf(head, sizeof head,
                "ncols %d\nnrows %d\nxllcorner %.17g\nyllcorner %.17g\ncellsize %.17g\n"
                "NODATA_value %.17g\n",
                grid.ncols, grid.nrows, grid.xllcorner, grid.yllcorner, grid.cellsize, grid.nodata);
  std::string text = head;
  for (int r = 1; r <= grid.nrows; ++r) {
    for (int c = 1; c <= grid.ncols; ++c) {
      char value[32];
      std::snprintf(value, sizeof value, c > 1 ? " %.17g" : "%.17g", grid.At(r, c));
      text += value;
    }
    text += "\n";
  }
  return text;
}

// The example's natural lake of 66 alone: code 2 of its lake_codes.asc, every other cell
// (the dam lake of 68 is code 1) nodata.
inline AsciiGrid ExampleLakeOf66(const std::string& lakeCodesFile) {
  AsciiGrid lakes = ReadAsciiGrid(lakeCodesFile);
  for (double& v : lakes.values)
    if (v != 2.0) v = lakes.nodata;
  return lakes;
}

} // namespace torrix::test
