// The zone ranking of a module with 1 to 4 processes: process 0 ranks, every process ends
// with the same tables, or with the same code. A floating-point error in a cell loop is reported
// by the process that computes the cell.
#include "core/teilmod.h"

#include "core/cellloop.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "core/runsettings.h"
#include "tests/support/diagcapture.h"
#include "tests/support/modulecontext.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using torrix::test::DiagCapture;
using torrix::test::ThrownCode;

constexpr double N = -9999.0;

struct Ranked {
  int code = -1;
  double** grid = nullptr;
  std::vector<zonerecord> zones;
  std::vector<int> index;
  int count = -1, maxCode = -1;
};

// Ranks a 2 x 4 "zonegrid_soilmodel" of the values on every process.
Ranked RankOnEveryProcess(const std::vector<double>& values) {
  DiagCapture diag;
  torrix::test::ScratchDir dir("rank");
  torrix::test::WriteFile(dir.File("control.txt"), "[test_module]\n0\n60\n");
  std::vector<gridentry> table(kGridTableSize);
  memory_handling memory;
  double** grid = memory.AllocMatrix(1, 2, 1, 4, 2);
  for (int k = 0; k < 8; ++k)
    grid[1 + k / 4][1 + k % 4] = values[k];
  table[1].registryName = "[zone_grid]";
  table[1].fileName = "zones.asc";
  table[1].data = grid;
  table[2].registryName = "zonegrid_soilmodel";
  table[2].fileName = "soilzones.asc";
  table[2].data = grid;

  std::vector<int> zoneIndex{0};
  torrix::RunSettings settings;
  settings.gridTable = table.data();
  settings.zoneIndex = zoneIndex.data();
  settings.ncols = 4;
  settings.nrows = 2;
  settings.firstRow = 1;
  settings.lastRow = 2;
  settings.cellsize = 1000.0;
  settings.nodata = N;
  teilmodellklasse module(
      torrix::test::ContextFor(diag.Stream(), "test_module", dir.File("control.txt"), settings),
      true);

  Ranked run;
  run.code = ThrownCode(
      [&] { module.RankZones(&run.grid, run.zones, run.index, &run.count, &run.maxCode); });
  EXPECT_EQ(run.grid, grid);
  memory.FreeMatrix(grid, 1, 2, 1, 4);
  return run;
}

TEST(ModuleZoneRankingAcrossProcesses, EveryProcessGetsTheTables) {
  const Ranked run = RankOnEveryProcess({N, 12, 12, 3, 40, 40, 3, N});
  ASSERT_EQ(run.code, 0);
  EXPECT_EQ(run.count, 3);
  EXPECT_EQ(run.maxCode, 40);
  ASSERT_EQ(run.index.size(), 41u);
  EXPECT_EQ(run.index[3], 1);
  EXPECT_EQ(run.index[12], 2);
  EXPECT_EQ(run.index[40], 3);
  ASSERT_EQ(run.zones.size(), 4u);
  EXPECT_DOUBLE_EQ(run.zones[0].rel, 6.0); // 6 cells of 1 km2
  for (int k = 1; k <= 3; ++k) {
    EXPECT_DOUBLE_EQ(run.zones[k].n, 2.0);
    EXPECT_DOUBLE_EQ(run.zones[k].rel, 1.0 / 3.0);
  }
  EXPECT_DOUBLE_EQ(run.zones[2].zonenwert, 12.0);
}

TEST(ModuleZoneRankingAcrossProcesses, AFailureOnProcessZeroEndsEveryProcess) {
  EXPECT_EQ(RankOnEveryProcess({N, 1, 2, 40000, 1, 1, 1, 1}).code, 3);
  EXPECT_EQ(RankOnEveryProcess({N, N, N, N, N, N, N, N}).code, 7);
}

// A division that the compiler can neither see coming nor drop.
volatile double lastQuotient = 0.0;
void DivideCell(double a, double b) {
  volatile double x = a;
  volatile double y = b;
  lastQuotient = x / y;
}

// 0/0 in cells (2, 3) and (5, 1) of a 6 x 4 basin whose rows are shared out in bands: each
// process reports the first of its own faulty cells once; process 0, which holds row 2 with any
// process count, writes the one report of its diagnostics.
TEST(ModuleFloatingPointAcrossProcesses, EachProcessReportsItsOwnFirstCell) {
  DiagCapture diag;
  torrix::test::ScratchDir dir("fpe");
  torrix::test::WriteFile(dir.File("control.txt"), "[test_module]\n0\n60\n");
  const int processes = torrix::px::Size(), self = torrix::px::Rank();
  auto owner = [processes](int row) {
    return processes > 1 && row > 2 ? 1 + (row - 3) * (processes - 1) / 4 : 0;
  };
  std::vector<gridentry> table(kGridTableSize);
  memory_handling memory;
  double** zones = memory.AllocMatrix(1, 6, 1, 4, 6);
  double** owners = memory.AllocMatrix(1, 6, 1, 4, 6);
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= 4; ++c) {
      zones[r][c] = 1.0;
      owners[r][c] = owner(r);
    }
  table[1].registryName = "[zone_grid]";
  table[1].fileName = "zones.asc";
  table[1].data = zones;
  std::vector<int> zoneIndex{0, 1};
  torrix::RunSettings settings;
  settings.gridTable = table.data();
  settings.zoneIndex = zoneIndex.data();
  settings.ncols = 4;
  settings.nrows = 6;
  settings.firstRow = 1;
  settings.lastRow = 6;
  settings.nodata = N;
  settings.MPIRegions = owners;
  teilmodellklasse module(
      torrix::test::ContextFor(diag.Stream(), "test_module", dir.File("control.txt"), settings),
      true);
  torrix::ForEachCell(torrix::OwnCells(module), [](int r, int c) {
    if ((r == 2 && c == 3) || (r == 5 && c == 1))
      DivideCell(0, 0);
    else
      DivideCell(r, c);
  });
  const bool faulty = self == owner(2) || self == owner(5);
  EXPECT_EQ(module.fpeFlag.load(), faulty ? 2 : 0) << "process " << self;
  if (self == 0) {
    EXPECT_EQ(diag.Lines(3),
              std::vector<std::string>{DiagCapture::Line(
                  3, "fpe in i1: 2, i2: 3, i3: 0, i4: 0\na1: 0 a2: 0 a3: 0 a4: 0 a5: 0 "
                     "(module test_module)")});
  }
  memory.FreeMatrix(owners, 1, 6, 1, 4);
  memory.FreeMatrix(zones, 1, 6, 1, 4);
}

} // namespace
