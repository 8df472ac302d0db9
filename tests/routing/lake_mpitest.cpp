// A lake in the example's routing with 1 to 4 processes: its level-volume file, its reservoir
// table and the ponding of its cells after every step of a flood are those of one process (the
// hashes that this program gives with one process). Process 0 is given the time that makes its
// share the last 4000 of the basin's 15066 cells: the lake's 21 cells then lie on processes 0
// and 1, so that process 0 builds the table from its whole grids, routes cells it does not own
// and hands their owner the new ponding.
#include "core/procexchange.h"
#include "tests/routing/examplelake.h"
#include "tests/support/bithash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kLevelVolumeHash = 0xdce369102e5f499bULL;
constexpr std::uint64_t kTableHash = 0xac53cdbd39aa4229ULL;
constexpr std::uint64_t kPondingHash = 0x6af3951e3232c7daULL;

// Routes the flood with the lakes' method and checks the hashes of one process.
void RouteTheLake(int method) {
  torrix::test::AppRun run(torrix::test::ExampleWithLake(method), true);
  torrix::test::WriteLakeGrids(run.File("."), method);
  // Weights 1 / time: share0 = w0 / (w0 + n - 1) = 4000 / 15066 with the others' time 1.
  const int n = torrix::px::Size();
  const double share0 = 4000.0 / 15066.0;
  const double time0 = n > 1 ? (1.0 - share0) / (share0 * (n - 1)) : 1.0;
  torrix::test::WriteFile(run.File("MpiSpeedFactor.dat"),
                          std::to_string(torrix::px::Rank() == 0 ? time0 : 1.0) + "\n");
  ASSERT_EQ(run.Build(), 0);
  abflussmodellklasse& routing = *run.app->routing;
  torrix::test::LakeFlood flood(routing);
  long cells = 0;
  for (int p = 0; p < routing.processCount; ++p)
    cells += flood.Processes(p);
  ASSERT_EQ(cells, torrix::test::kLakeCellCount);
  if (n > 1) {
    EXPECT_EQ(flood.Processes(0), 16);
    EXPECT_EQ(flood.Processes(1), 5);
  }

  torrix::test::BitHash ponding;
  for (int day = 1; day <= 12; ++day) {
    flood.Step(day);
    const std::vector<double> held = flood.LakePonding(); // as the owners hold it
    if (!flood.Root()) continue;
    ASSERT_EQ(held.size(), static_cast<std::size_t>(torrix::test::kLakeCellCount));
    // Process 0 routed every cell; each owner holds what it was sent.
    double** codes = routing.gridTable[routing.FindGrid("lake_codes", false)].data;
    double** pond = routing.gridTable[routing.FindGrid("ponding_storage", false)].data;
    std::size_t k = 0;
    for (int r = 1; r <= routing.nrows; ++r)
      for (int c = 1; c <= routing.ncols; ++c)
        if (codes[r][c] > routing.nodata) {
          EXPECT_EQ(held[k], pond[r][c]) << "row " << r << " column " << c << " day " << day;
          ++k;
        }
    for (double v : held)
      ponding.Add(v);
    ponding.Add(flood.Lake().Volume());
    ponding.Add(flood.Lake().Qout);
  }
  routing.FlushBuffers();
  if (!flood.Root()) return;
  torrix::test::BitHash levels, table;
  levels.Add(torrix::test::ReadFile(run.File("W_V_Table_02.dat")));
  table.Add(torrix::test::ReadFile(flood.Lake().fileName));
  const std::string processes = " with method " + std::to_string(method) + " and " +
                                std::to_string(routing.processCount) + " processes";
  EXPECT_EQ(levels.value, kLevelVolumeHash) << torrix::test::Hex(levels.value) << processes;
  EXPECT_EQ(table.value, kTableHash) << torrix::test::Hex(table.value) << processes;
  EXPECT_EQ(ponding.value, kPondingHash) << torrix::test::Hex(ponding.value) << processes;
}

TEST(ExampleLake, RoutesAsOneProcess) {
  RouteTheLake(1);
}

// Method 2 lowers the surface, which shows the lake, by its ponds on every process, and process
// 0 builds the table from the lowered cells of all: the lake of the terrain again.
TEST(ExampleLake, ASurfaceLoweredByThePondsRoutesAsTheTerrain) {
  RouteTheLake(2);
}

} // namespace
