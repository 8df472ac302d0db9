// The soil model's start state on the example basin with 1 to 4 processes: gathered on process
// 0, the stacks and grids of every cell are those of one process (the hash the shared-memory
// build gives, unsatzon_test.cpp's run of the same control file).
#include "core/gridtable.h"
#include "soil/unsatzon.h"
#include "tests/soil/soilhash.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/bithash.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using torrix::test::AppRun;

// The hash of the start state of the example with the soil model and its lakes on, as one
// process computes it (this program run with one process prints it when it differs).
constexpr std::uint64_t kUnsatzonOneProcessHash = 0x71be522e1be9f668ULL;

TEST(SoilModelAcrossProcesses, StartStateIsThatOfOneProcess) {
  // Each process runs in a directory of its own here: no file is written by all together.
  const std::string control = torrix::test::WithoutSoilGrids(torrix::test::ExampleThreeDays());
  AppRun run(control, true);
  ASSERT_EQ(run.Build(), 0);
  unsatzonmodellklasse& soil = *run.app->soil;
  const bool root = soil.processNumber == 0;
  torrix::test::BitHash hash;
  for (const char* name : {"theta", "hydraulic_heads", "geodetic_heads"}) {
    const auto* s = soil.Owned(name);
    torrix::test::HashWholeStack(soil, s->index, s->stack, hash);
  }
  for (const char* name : {"groundwater_distance", "groundwater_level", "Theta_in_GWLEVEL"}) {
    const auto* g = soil.Owned(name);
    torrix::test::HashWholeGrid(soil, g->index, g->grid, hash);
  }
  if (root) {
    EXPECT_EQ(hash.value, kUnsatzonOneProcessHash) << std::hex << "0x" << hash.value << " with "
                                                   << std::dec << soil.processCount << " processes";
  }
}

} // namespace
