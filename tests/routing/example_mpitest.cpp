// The example basin's routing descriptions (switched on in the example) set up by the application
// with 1 to 4 processes (the routing on process 0 alone), then two months of synthetic runoff
// routed to the outlet: the discharges of every subbasin are those of one process (the hash that
// this program gives with one process), and the nine subbasins reach the outlet.
#include "core/subbasintables.h"
#include "routing/abfluss.h"
#include "routing/routingelement.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using torrix::test::AppRun;
using torrix::test::ReadFile;
using torrix::test::Replaced;

// FNV-1a over the bytes of the values.
struct Hash {
  std::uint64_t value = 0xcbf29ce484222325ULL;
  void Add(double v) {
    unsigned char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    for (unsigned char b : bytes) {
      value ^= b;
      value *= 0x100000001b3ULL;
    }
  }
};

constexpr std::uint64_t kOneProcessHash = 0x58a48f375818796ULL;

TEST(ExampleRouting, SetsUpAndRoutesAsOneProcess) {
  std::string control = ReadFile(std::string(TORRIX_EXAMPLES) + "/basin/basin.ctl");
  control = Replaced(control, "$set $endyear = 2015", "$set $endyear = 2012");
  control = Replaced(control, "$set $endmonth = 12", "$set $endmonth = 1");
  control = Replaced(control, "$set $endday = 31", "$set $endday = 3");
  // Each process runs in a directory of its own here: no file is written by all together.
  const std::string written = "1                      its write code (1: written)";
  for (std::size_t at = control.find(written); at != std::string::npos; at = control.find(written))
    control.replace(at, 1, "0");
  AppRun run(control, true);
  ASSERT_EQ(run.Build(), 0);
  abflussmodellklasse& routing = *run.app->routing;
  const bool root = routing.processNumber == 0;
  ASSERT_EQ(routing.GetFlowControl(), root ? 1 : 0);

  torrix::SubbasinFlowTableStore qg;
  qg.Allocate(0, routing.zoneCount);
  Hash hash;
  double in = 0.0, out = 0.0; // [mm x km2]
  if (root) {
    ASSERT_EQ(routing.routingElements.size(), 4u);
    routing.SetQg(qg.Table());
    routing.InitRouting();
  }
  const routingclass* outlet = root ? routing.routingElements.back().get() : nullptr;
  for (int step = 1; step <= 60; ++step) {
    for (int s = 1; s <= routing.zoneCount; ++s)
      qg.Table()[0][s] = step <= 20 ? 2.0 + std::sin(step + s) : 0.0; // mm per day
    routing.RunTimeStep(24, 1 + (step - 1) % 31, 1 + (step - 1) / 31, 2012);
    if (!root) continue;
    for (int s = 1; s <= routing.zoneCount; ++s) {
      hash.Add(routing.flowTable[static_cast<std::size_t>(s)]);
      in += qg.Table()[0][s] * routing.abfrel[0][0] * routing.zoneRecords[s].rel;
    }
    out +=
        routing.flowTable[static_cast<std::size_t>(routing.zoneIndex[66])] * outlet->OutletArea();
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
