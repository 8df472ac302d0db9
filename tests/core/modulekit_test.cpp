// The module kit: grids made by their fill, released in full, a full table named with the
// module's text, the construction guard and a table's own zone records.
#include "core/modulekit.h"

#include "core/gridtable.h"
#include "core/modelobject.h"
#include "core/zonalstatistic.h"
#include "tests/support/diagcapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using torrix::OwnedGrid;
using torrix::OwnedGrids;
using torrix::test::DiagCapture;
using torrix::test::ThrownCode;

constexpr double kKitNodata = -9999.0;

// A component on a 3 x 3 domain holding rows 1 to 2 of it; its zone grid (entry 1) has no data
// at (1, 3), and the cell (2, 2) belongs to another process.
struct KitModule {
  DiagCapture diag;
  std::vector<gridentry> entries = std::vector<gridentry>(kGridTableSize);
  modelobject object{diag.Stream(), "",      false,   false, "",     "",
                     nullptr,       nullptr, nullptr, 0,     nullptr};
  double** zones = nullptr;
  double** owners = nullptr;

  KitModule() {
    object.name = "kit_model";
    object.ncols = 3;
    object.nrows = 3;
    object.firstRow = 1;
    object.lastRow = 2;
    object.nodata = kKitNodata;
    object.gridTable = entries.data();
    zones = object.AllocMatrix(1, 3, 1, 3, 3);
    owners = object.AllocMatrix(1, 3, 1, 3, 3);
    zones[1][3] = kKitNodata;
    owners[2][2] = 1;
    object.partition.MPIRegions = owners;
    object.RegisterGrid(1, "zones.asc", zones, nullptr, 1, "[zone_grid]", 0, 1, 3);
  }
  ~KitModule() {
    for (int i = 0; i < kGridTableSize; ++i)
      object.ReleaseGrid(i);
    object.FreeMatrix(zones, 1, 3, 1, 3);
    object.FreeMatrix(owners, 1, 3, 1, 3);
  }
};

// Rows 1 to 2 of a grid, row by row.
std::vector<double> KitRows(double** grid) {
  std::vector<double> values;
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c)
      values.push_back(grid[r][c]);
  return values;
}

// Every cell with data takes the value; with OwnCells only those the process computes.
TEST(ModuleKit, MadeGridHoldsTheValueWhereItsFillSays) {
  struct Case {
    OwnedGrids::Fill fill;
    std::vector<double> expected;
  } cases[] = {
      {OwnedGrids::Fill::ZoneCells, {2.5, 2.5, kKitNodata, 2.5, 2.5, 2.5}},
      {OwnedGrids::Fill::OwnCells, {2.5, 2.5, kKitNodata, 2.5, kKitNodata, 2.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fill));
    KitModule m;
    OwnedGrids grids(m.object);
    const OwnedGrid& g = grids.Make("melt", "melt.asc", 52, 1, 2, 2.5, c.fill);
    EXPECT_EQ(KitRows(g.grid), c.expected);
    ASSERT_EQ(g.index, 2); // the first free entry
    EXPECT_EQ(m.entries[2].registryName, "melt");
    EXPECT_EQ(m.entries[2].fileName, "melt.asc");
    EXPECT_EQ(m.entries[2].data, g.grid);
    EXPECT_EQ(m.entries[2].tensDigit, 5);
    grids.Release();
  }
}

// Released from the last one back: every entry is free afterwards and the entry before them
// (the zone grid) is untouched; a second release does nothing.
TEST(ModuleKit, ReleaseFreesEveryEntryItRegistered) {
  KitModule m;
  OwnedGrids grids(m.object);
  grids.Make("a", "a.asc", 0, 1, 2, 0.0);
  OwnedGrid stack;
  stack.registryName = "b";
  stack.firstRow = 1;
  stack.lastRow = 2;
  stack.levels = 2;
  stack.stack = m.object.Alloc3DMatrix(1, 2, 0, 3, 2, 3);
  stack.companion = m.object.AllocMatrix(1, 2, 1, 3, 3);
  grids.Adopt(stack, "b.stk", 0);
  grids.Make("c", "c.asc", 0, 1, 2, 0.0);
  EXPECT_EQ(m.object.FindGrid("c", true), 4);
  ASSERT_NE(grids.Find("b"), nullptr);
  EXPECT_EQ(grids.Find("b")->index, 3);
  EXPECT_EQ(m.entries[3].levelCount, 2);
  EXPECT_EQ(grids.Find("d"), nullptr);

  grids.Release();
  for (int i = 2; i <= 4; ++i)
    EXPECT_TRUE(m.entries[i].IsFree()) << i;
  EXPECT_EQ(m.object.FindGrid("[zone_grid]", false), 1);
  EXPECT_TRUE(grids.empty());
  grids.Release();
}

// A full table is reported with the module's own text; the grid made for it is still the
// module's and goes with the release.
TEST(ModuleKit, FullTableNamesTheModulesText) {
  KitModule m;
  for (int i = 2; i < kGridTableLimit; ++i)
    m.entries[i].registryName = "taken";
  OwnedGrids grids(m.object, "no free grid left 1000");
  EXPECT_EQ(ThrownCode([&] { grids.Make("late", "late.asc", 0, 1, 2, 0.0); }), 12);
  EXPECT_EQ(m.diag.Lines(0),
            std::vector<std::string>{DiagCapture::Line(0, "no free grid left 1000")});
  ASSERT_NE(grids.Find("late"), nullptr);
  EXPECT_EQ(grids.Find("late")->index, 0);
  grids.Release();
  EXPECT_TRUE(grids.empty());
}

// The status of a construction: 0, the int code, or 103 for anything else; what a failed body
// made is released, and the control file is closed either way.
TEST(ModuleKit, GuardGivesTheStatusAndCleansUp) {
  struct Case {
    const char* what;
    void (*body)();
    int status;
  } cases[] = {
      {"returns", [] {}, 0},
      {"throws an int", [] { throw 17; }, 17},
      {"throws something else", [] { throw std::runtime_error("x"); }, torrix::kOtherFailureCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KitModule m;
    m.object.controlFile = std::tmpfile();
    ASSERT_NE(m.object.controlFile, nullptr);
    int status = -1;
    bool released = false;
    torrix::GuardConstruction(
        &status, m.object,
        [&](modelobject&) {
          released = true;
          throw 5; // the body's code is the one reported
        },
        c.body);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(released, c.status != 0);
    EXPECT_EQ(m.object.controlFile, nullptr);
  }
}

// A table copies the module's zone records, sums into its copy and says why it could not be made.
TEST(ModuleKit, TableSumsIntoItsOwnZoneRecords) {
  KitModule m;
  std::vector<zonerecord> zones(2);
  zones[1].zonenwert = 7.0;
  zones[1].rel = 1.0;
  zones[1].sx = 4.0;
  m.object.zoneTable.zoneRecords = zones.data();
  m.object.zoneTable.zoneCount = 1;

  torrix::OwnedTable off;
  off.Open(m.object, nullptr, 0, "off.txt", 0, 3, "title", "kit_model");
  ASSERT_NE(off.statistics, nullptr);
  ASSERT_EQ(off.zones.size(), 2u);
  EXPECT_EQ(off.zones[1].zonenwert, 7.0);
  EXPECT_EQ(off.zones[1].sx, 0.0); // the table starts its own sums
  EXPECT_EQ(zones[1].sx, 4.0);     // and leaves the module's alone
  off.Free();
  EXPECT_EQ(off.statistics, nullptr);
  off.Free();

  torrix::OwnedTable wrong;
  EXPECT_EQ(ThrownCode([&] {
              wrong.Open(m.object, nullptr, 0, "wrong.txt", 9002, 3, "title", "kit_model");
            }),
            1);
}

} // namespace
