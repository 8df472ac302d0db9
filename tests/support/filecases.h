// What the tests of grid and stack files shared among processes have in common: the zone grids
// they decompose, the test values of a cell, and a component of one process (the
// shared-memory build's way of reading and writing) whose results the processes must match.
#pragma once

#include "core/columnranges.h"
#include "core/gridtable.h"
#include "core/modelobject.h"
#include "tests/support/asciigrid.h"
#include "tests/support/decomposition.h"
#include "tests/support/diagcapture.h"
#include "tests/support/shareddir.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace torrix::test {

// Holes, rows of several runs, an empty row; narrow bands of one or two rows.
inline ZoneFixture SmallBasin() {
  return PaddedZones({"..xxx", ".xxxxx", "xx.xxxx", "", ".xxx.xx", "xxxxxxxx", "..x..xx"}, 16);
}

// Runs of equal length separated by empty rows, with empty rows in front and behind: with
// equal speeds and up to four processes, bands end and begin across rows that no one owns.
inline ZoneFixture EmptyRowsBetweenRuns() {
  return PaddedZones({"", "xxxx", "", "", "xxxx", "", "xxxx", "", "xxxx", ""}, 8);
}

struct ZoneCase {
  const char* name;
  ZoneFixture (*zones)();
  SpeedFiles speedFiles;
};

inline void PrintTo(const ZoneCase& c, std::ostream* os) {
  *os << c.name;
}

inline const std::vector<ZoneCase>& ZoneCases() {
  static const std::vector<ZoneCase> cases = {
      {"region zones, equal speed", RegionZones, SpeedFiles(4, "1")},
      {"region zones, unequal speed", RegionZones, SpeedFiles{"4", "1", "3", "2"}},
      {"small basin", SmallBasin, SpeedFiles(4, "1")},
      {"empty rows between runs", EmptyRowsBetweenRuns, SpeedFiles(4, "1")},
  };
  return cases;
}

// The test value of a cell and level: distinct everywhere, exact in single precision.
inline double CellValue(int row, int column, int level = 0) {
  return row * 1000.0 + column + 0.5 + 0.25 * level;
}

// A component of one process on the geometry of a decomposition's defaults, holding the zone
// grid whole as grid-table entry 1 and the column ranges of all rows.
class OneProcessModel {
public:
  OneProcessModel(const modelobject& like, const ZoneFixture& zones)
      : table(kGridTableSize),
        object(diag.Stream(), "", false, false, "", "", nullptr, nullptr, nullptr, 0, nullptr) {
    object.name = like.name;
    object.processNumber = 0;
    object.processCount = 1;
    object.ncols = like.ncols;
    object.nrows = like.nrows;
    object.firstRow = 1;
    object.lastRow = like.nrows;
    object.xllcorner = like.xllcorner;
    object.yllcorner = like.yllcorner;
    object.cellsize = like.cellsize;
    object.nodata = like.nodata;
    object.gridTable = table.data();
    zoneGrid = object.AllocMatrix(1, zones.nrows, 1, zones.ncols, zones.nrows);
    for (int r = 1; r <= zones.nrows; ++r)
      for (int c = 1; c <= zones.ncols; ++c)
        zoneGrid[r][c] = zones.At(r, c);
    table[1].fileName = "zones.asc";
    table[1].registryName = "[zone_grid]";
    table[1].data = zoneGrid;
    ranges = ComputeColumnRanges(zoneGrid, zones.nrows, zones.ncols, zones.nodata);
    object.zoneTable.columnRanges = ranges.data();
  }
  ~OneProcessModel() {
    for (double** g : grids)
      object.FreeMatrix(g, 1, object.nrows, 1, object.ncols);
    for (double*** s : stacks)
      object.Free3DMatrix(s, 1, object.nrows);
    object.FreeMatrix(zoneGrid, 1, object.nrows, 1, object.ncols);
  }
  OneProcessModel(const OneProcessModel&) = delete;
  OneProcessModel& operator=(const OneProcessModel&) = delete;

  // A whole grid, freed with the model.
  double** Grid() {
    grids.push_back(object.AllocMatrix(1, object.nrows, 1, object.ncols, object.nrows));
    return grids.back();
  }
  double*** Stack(int levels) {
    stacks.push_back(object.Alloc3DMatrix(1, object.nrows, 1, object.ncols, levels, object.nrows));
    return stacks.back();
  }

  DiagCapture diag;
  std::vector<gridentry> table;
  modelobject object;
  double** zoneGrid = nullptr;
  std::vector<ColumnRange> ranges;
  std::vector<double**> grids;
  std::vector<double***> stacks;
};

// The fixture of the file tests over the zone cases: the case's decomposition, the owner that
// every cell should have, the one-process reference and a folder that all processes share.
// Collective: every process sets it up and tears it down.
class DecomposedFiles : public ::testing::TestWithParam<ZoneCase> {
protected:
  explicit DecomposedFiles(std::string folder) : folder_(std::move(folder)) {}
  void SetUp() override {
    d = std::make_unique<Decomposition>(GetParam().zones(), GetParam().speedFiles);
    ASSERT_EQ(d->Run(), 0);
    owners = ExpectedOwners(d->zones, d->counts);
    one = std::make_unique<OneProcessModel>(*d->defaults, d->zones);
    dir = std::make_unique<SharedDir>(folder_);
  }
  void TearDown() override {
    one.reset();
    dir.reset();
    d.reset();
  }
  int Owner(int row, int column) const {
    return owners[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(d->zones.ncols) +
                  static_cast<std::size_t>(column - 1)];
  }

  std::unique_ptr<Decomposition> d;
  std::vector<int> owners;
  std::unique_ptr<OneProcessModel> one;
  std::unique_ptr<SharedDir> dir;

private:
  std::string folder_;
};

} // namespace torrix::test
