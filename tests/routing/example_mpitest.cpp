// The example basin's routing descriptions (switched on in the example) set up by the application
// with 1 to 4 processes (the routing on process 0 alone), then two months of synthetic runoff
// routed to the outlet: the discharges of every subbasin are those of one process (the hash that
// this program gives with one process), and the nine subbasins reach the outlet.
#include "core/subbasintables.h"
#include "routing/abfluss.h"
#include "routing/routingelement.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/bithash.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

using torrix::test::AppRun;

constexpr std::uint64_t kOneProcessHash = 0x58a48f375818796ULL;

TEST(ExampleRouting, SetsUpAndRoutesAsOneProcess) {
  // Each process runs in a directory of its own here: no file is written by all together.
  const std::string control = torrix::test::WithoutSoilGrids(
      torrix::test::WithRouting(torrix::test::ExampleThreeDays(), true));
  AppRun run(control, true);
  ASSERT_EQ(run.Build(), 0);
  abflussmodellklasse& routing = *run.app->routing;
  const bool root = routing.processNumber == 0;
  ASSERT_EQ(routing.GetFlowControl(), root ? 1 : 0);

  torrix::SubbasinFlowTableStore qg;
  qg.Allocate(0, routing.zoneTable.zoneCount);
  torrix::test::BitHash hash;
  double in = 0.0, out = 0.0; // [mm x km2]
  if (root) {
    ASSERT_EQ(routing.routingElements.size(), 4u);
    routing.SetQg(qg.Table());
    routing.InitRouting();
  }
  const routingclass* outlet = root ? routing.routingElements.back().get() : nullptr;
  for (int step = 1; step <= 60; ++step) {
    for (int s = 1; s <= routing.zoneTable.zoneCount; ++s)
      qg.Table()[0][s] = step <= 20 ? 2.0 + std::sin(step + s) : 0.0; // mm per day
    routing.RunTimeStep(24, 1 + (step - 1) % 31, 1 + (step - 1) / 31, 2012);
    if (!root) continue;
    for (int s = 1; s <= routing.zoneTable.zoneCount; ++s) {
      hash.Add(routing.flowTable[static_cast<std::size_t>(s)]);
      in += qg.Table()[0][s] * routing.abfrel[0][0] * routing.zoneTable.zoneRecords[s].rel;
    }
    out += routing.flowTable[static_cast<std::size_t>(routing.zoneTable.zoneIndex[66])] *
           outlet->OutletArea();
  }
  if (root) {
    EXPECT_EQ(outlet->tgCode, 66);
    EXPECT_NEAR(outlet->OutletArea(), 150.66, 1e-9);
    // Forty days after the last runoff nearly all of it has left the basin.
    EXPECT_NEAR(out, in, 1e-3 * in);
    EXPECT_EQ(hash.value, kOneProcessHash) << std::hex << "0x" << hash.value << " with " << std::dec
                                           << routing.processCount << " processes";
  }
}

} // namespace
