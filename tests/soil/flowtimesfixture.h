// The example basin with the soil model on and a travel-time grid "flow_times" made from a
// pattern whose zones a test knows without the model's rule.
#pragma once

#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/asciigrid.h"
#include "tests/support/testsupport.h"

#include <map>
#include <sstream>
#include <string>
#include <utility>

namespace torrix::test {

// The control text with the grid "flow_times" read from flow_times.asc.
inline std::string WithFlowTimes(std::string control) {
  return WithStandardGrids(control, "flow_times.asc    flow_times         0\n");
}

// The travel time of a cell of the fixture [s]: p * 25000 s with p = (row + 2 column) % 11, so
// that with a step of one day (86400 s) p = 0..3 lie in zone 1 (p = 0 at the outlet, 0 s), p =
// 4..6 (100000 to 150000 s) in zone 2 and p = 7..10 (175000 s and more) in zone 3.
inline int Pattern(int row, int col) {
  return (row + 2 * col) % 11;
}
inline int ExpectedZone(int row, int col) {
  const int p = Pattern(row, col);
  return p <= 3 ? 1 : (p <= 6 ? 2 : 3);
}

// Writes flow_times.asc over the cells of zones.asc; bad holds cells to overwrite.
inline void WriteFlowTimes(const AppRun& run,
                           const std::map<std::pair<int, int>, double>& bad = {}) {
  const torrix::test::AsciiGrid zones = torrix::test::ReadAsciiGrid(run.File("zones.asc"));
  std::ostringstream out;
  out.precision(17);
  out << "ncols " << zones.ncols << "\nnrows " << zones.nrows << "\nxllcorner " << zones.xllcorner
      << "\nyllcorner " << zones.yllcorner << "\ncellsize " << zones.cellsize << "\nNODATA_value "
      << zones.nodata << "\n";
  for (int r = 1; r <= zones.nrows; ++r) {
    for (int c = 1; c <= zones.ncols; ++c) {
      double t = zones.At(r, c) == zones.nodata ? zones.nodata : Pattern(r, c) * 25000.0;
      if (auto it = bad.find({r, c}); it != bad.end()) t = it->second;
      out << t << (c < zones.ncols ? " " : "\n");
    }
  }
  torrix::test::WriteFile(run.File("flow_times.asc"), out.str());
}

// The example (its four runoff tables are written every step: code 2001, every subbasin and
// the total, one step per row) with a base-flow reduction of 1.5 mm (codes 66..80) and 2.5 mm
// (82) per step.
inline std::string ExampleWithRunoffTables() {
  // A base flow of its own per subbasin, nearly independent of the table's depth (100 m); the
  // soil model's own base flow needs the groundwater off.
  return Replaced(Replaced(WithoutGroundwater(ExampleThreeDays()),
                           "2   2                  QB-Red.Faktor",
                           "1.5 2.5                QB-Red.Faktor"),
                  "1   1                  kelsqlat", "100 100                kelsqlat");
}

} // namespace torrix::test
