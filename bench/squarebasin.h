// A square basin of kSide x kSide cells of 100 m, all of one zone, on which one module is set up
// alone as the application would set it up: its grids in the grid table, the run settings, the
// statistics registry and a control file in a scratch directory with the run log. The benchmark
// registers the grids its module looks up, writes the module's section and builds the module
// from Context(section).
#pragma once

#include "core/columnranges.h"
#include "core/gridtable.h"
#include "core/memory_handling.h"
#include "core/modulecontext.h"
#include "core/runsettings.h"
#include "core/statisticsregistry.h"
#include "core/zonerecord.h"

#include <memory>
#include <string>
#include <vector>

class diagstream;

namespace torrix::bench {

inline constexpr int kSide = 1000; // cells per row and rows

// A fresh directory under /tmp holding the run log diag.xml, removed with its content.
class ScratchRun {
public:
  ScratchRun();
  ~ScratchRun();
  ScratchRun(const ScratchRun&) = delete;
  ScratchRun& operator=(const ScratchRun&) = delete;
  const std::string& Path() const { return dir_; }
  std::string File(const std::string& name) const { return dir_ + "/" + name; }
  diagstream* Log() { return log_.get(); }

private:
  std::string dir_;
  std::unique_ptr<diagstream> log_;
};

class SquareBasin {
public:
  // The settings cover rows 1..kSide of one zone (code 1) whose record 0 holds zoneArea [km2],
  // cells of 100 m, a model time to the end of 2012 and the progress every 24 h; a benchmark
  // sets what its module needs beyond that (start date, coordinates, tables) in settings.
  explicit SquareBasin(double zoneArea = 100.0);
  ~SquareBasin();
  SquareBasin(const SquareBasin&) = delete;
  SquareBasin& operator=(const SquareBasin&) = delete;

  // A grid under name at the next grid-table entry (the first: the zone grid), each cell
  // value(row, column).
  template <class Value> double** AddGrid(const std::string& name, Value value) {
    double** g = AddGrid(name);
    for (int r = 1; r <= kSide; ++r)
      for (int c = 1; c <= kSide; ++c)
        g[r][c] = value(r, c);
    return g;
  }
  // The same, left for the caller to fill.
  double** AddGrid(const std::string& name);
  // The k-th grid added (0: the zone grid).
  double** Grid(int k) { return grids_[static_cast<std::size_t>(k)]; }

  // Writes the control file that Context names; takes the column ranges of the zone grid as it
  // is now. Call it once the grids are filled.
  void WriteControl(const std::string& text);
  // The context of a module that reads its section from the control file.
  ModuleContext Context(const char* section);
  std::string File(const std::string& name) const { return run_.File(name); }

  RunSettings settings;

private:
  ScratchRun run_;
  memory_handling memory_;
  std::vector<gridentry> table_ = std::vector<gridentry>(kGridTableSize);
  std::vector<statisticsregistry> registry_ =
      std::vector<statisticsregistry>(kStatisticsRegistryRecords);
  std::vector<double**> grids_;
  std::vector<ColumnRange> ranges_;
  std::vector<int> zoneIndex_{0, 1};
  std::vector<zonerecord> zones_;
};

} // namespace torrix::bench
