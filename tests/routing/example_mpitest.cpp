// The example basin's routing descriptions (switched on in the example) set up by the application
// with 1 to 4 processes (the routing on process 0 alone), then two months of synthetic runoff
// routed to the outlet: the discharges of every subbasin are those of one process (the hash that
// this program gives with one process), and the nine subbasins reach the outlet. The same with
// an intake, an inflow it feeds, a reservoir and an external abstraction, whose water is
// conserved every step.
#include "core/subbasintables.h"
#include "routing/abfluss.h"
#include "routing/reservoir/reservoir.h"
#include "routing/routingelement.h"
#include "tests/routing/routingbasin.h"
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
constexpr std::uint64_t kManagedOneProcessHash = 0x58ee86542cc16ff8ULL;

TEST(ExampleRouting, SetsUpAndRoutesAsOneProcess) {
  // Each process runs in a directory of its own here: no file is written by all together.
  const std::string control = torrix::test::WithoutSoilGrids(torrix::test::WithRouting(
      torrix::test::WithoutManagedRiver(torrix::test::ExampleThreeDays()), true));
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

TEST(ExampleRouting, AManagedRiverRoutesAsOneProcessAndConservesItsWater) {
  // 70 takes half its flow into inflow 1 of 68 (a channel of 10 km2); 68's outlet holds
  // reservoir 3 (1e6 m3 at the start, releasing 1 to 20 m3/s between empty and 2e6 m3), which
  // pays abstraction 2: at most 1 m3/s, leaving the model.
  const std::string channel = "(k_main= 1, k_flood= 4, width_main= 8, width_flood= 80, depth= "
                              "0.7, n_main= 30, n_flood= 15, slope= 0.005, length= 3000, "
                              "area= 10)";
  std::string control = torrix::test::WithoutSoilGrids(torrix::test::WithRouting(
      torrix::test::WithoutManagedRiver(torrix::test::ExampleThreeDays()), true));
  control =
      torrix::test::Replaced(control, "TG 76 (area=", "AL 1 = intern 0 0.5 1000 mm)\nTG 76 (area=");
  control = torrix::test::Replaced(
      control, "TG 66 (area=",
      "ZL 1 = intern " + channel +
          "\nSP 3 file= res3.txt V0= 1e6 C0= 0 0 0 0 0 0 0 0 0\nAL 2 = extern taken.txt 0 0.3 "
          "1 m3/s)\nTG 66 (area=");
  control += "\n[abstraction_rule_reservoir_3]\n2\n0 1\n2e6 20\n";
  AppRun run(control, true);
  ASSERT_EQ(run.Build(), 0);
  abflussmodellklasse& routing = *run.app->routing;
  const bool root = routing.processNumber == 0;
  ASSERT_EQ(routing.GetFlowControl(), root ? 1 : 0);
  if (!root) return;

  torrix::SubbasinFlowTableStore qg;
  qg.Allocate(0, routing.zoneTable.zoneCount);
  routing.SetQg(qg.Table());
  routing.InitRouting();
  const routingclass& outlet = *routing.routingElements.back();
  const routingclass& withReservoir = *routing.routingElements[2];
  ASSERT_EQ(withReservoir.tgCode, 68);
  const SP_class& reservoir = *withReservoir.reservoirs[0];
  // [mm x km2] = 1000 m3
  auto stored = [&] { return reservoir.Volume() / 1000.0 + torrix::test::ChannelWater(routing); };
  torrix::test::BitHash hash;
  double before = stored();
  double abstractedTotal = 0.0;
  for (int step = 1; step <= 60; ++step) {
    double in = 0.0;
    for (int s = 1; s <= routing.zoneTable.zoneCount; ++s) {
      qg.Table()[0][s] = step <= 20 ? 2.0 + std::sin(step + s) : 0.0; // mm per day
      in += qg.Table()[0][s] * routing.abfrel[0][0] * routing.zoneTable.zoneRecords[s].rel;
    }
    routing.RunTimeStep(24, 1 + (step - 1) % 31, 1 + (step - 1) / 31, 2012);
    for (int s = 1; s <= routing.zoneTable.zoneCount; ++s)
      hash.Add(routing.flowTable[static_cast<std::size_t>(s)]);
    hash.Add(reservoir.Volume());
    // At most 1 m3/s for a day, 86.4 mm x km2, all of it paid by the reservoir (to the 2e-9 of
    // the model's 16.6666667 for 50 / 3).
    const double abstracted = withReservoir.stepAbstraction * withReservoir.OutletArea();
    abstractedTotal += abstracted;
    EXPECT_LE(abstracted, 86.4 + 1e-6) << "step " << step;
    EXPECT_NEAR(reservoir.terms[torrix::kAbstr].m3 / 1000.0, abstracted, 1e-8 * abstracted)
        << "step " << step;
    const double out =
        routing.flowTable[static_cast<std::size_t>(routing.zoneTable.zoneIndex[66])] *
        outlet.OutletArea();
    const double now = stored();
    EXPECT_NEAR(in, out + abstracted + (now - before), 1e-8 * (in + before) + 1e-12)
        << "step " << step;
    before = now;
  }
  EXPECT_GT(abstractedTotal, 86.4); // more than a day's worth before the reservoir ran dry
  EXPECT_EQ(hash.value, kManagedOneProcessHash) << std::hex << "0x" << hash.value << " with "
                                                << std::dec << routing.processCount << " processes";
}

} // namespace
