// Losing reaches on 1 to 4 processes: the example basin (examples/basin) with its rivers
// exchanging with the soil (surface water interaction 2), beds a thousand times leakier than
// the example's and 0.2 m deep, above the aquifer's table, so that the channels' water limits
// what the river cells take. After the example's first day the soil model runs
// three more days with every channel's discharge set by hand on process 0, whose routing would
// set it: the bookings on the links, the river infiltration and the soil water of every cell,
// gathered on process 0, are those of one process to the bit (the hash this program run with
// one process gives, which it prints when it differs).
#include "core/subbasintables.h"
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
using torrix::test::Replaced;

constexpr std::uint64_t kRiverExchangeOneProcessHash = 0xe78fa3b04feeb1edULL;

// The example's first day, its rivers losing water into the soil.
std::string LosingControl() {
  std::string control = torrix::test::WithoutLakes(torrix::test::ExampleThreeDays());
  control = Replaced(control, "$set $endday = 3", "$set $endday = 1");
  control =
      Replaced(control, "0       surface water interaction", "2       surface water interaction");
  return torrix::test::WithStandardGrids(control, "river_links.asc river_links 0\n"
                                                  "deep river_depth 0 readcode = 0 "
                                                  "defaultValue = 0.2\n"
                                                  "river_width.asc river_width 0\n"
                                                  "bed kolmation 0 readcode = 0 "
                                                  "defaultValue = 1e-3\n");
}

TEST(RiverExchangeAcrossProcesses, LosingReachesTakeAsOnOneProcess) {
  // Each process runs in a directory of its own here: no file is written by all together.
  AppRun run(LosingControl(), true);
  ASSERT_EQ(run.Build(), 0) << torrix::test::AllTexts(run);
  ASSERT_EQ(run.app->run(), 0) << torrix::test::AllTexts(run);
  unsatzonmodellklasse& soil = *run.app->soil;
  const bool root = soil.processNumber == 0;
  riverlinkrecord* links = soil.GetRiverLinkRecords();
  ASSERT_NE(links, nullptr);
  const int subbasins = soil.zoneTable.zoneCount;
  torrix::test::BitHash hash;
  int taking = 0, limited = 0;
  for (long day = 2; day <= 4; ++day) {
    if (root)
      for (int j = 1; j <= subbasins; ++j) {
        // Some channels carry less than their cells would take, others more.
        links[j].discharge = 0.02 * j;
        links[j].velocity = 0.5;
        links[j].infiltration = 0.0;
      }
    soil.PrepareTimeStep(24, day, 1, 2012);
    for (int s = 1; s <= soil.GetSubStepCount(); ++s)
      soil.RunTimeStep(24, day, 1, 2012);
    soil.FinishTimeStep(24, day, 1, 2012);
    if (!root) continue;
    for (int j = 1; j <= subbasins; ++j) {
      const double booked = links[j].infiltration;
      hash.Add(booked);
      EXPECT_GE(booked, 0.0) << j;
      EXPECT_LE(booked, links[j].discharge * (1.0 + 1e-12)) << j;
      taking += booked > 0.0;
      limited += booked >= links[j].discharge * (1.0 - 1e-12);
    }
  }
  for (const char* name : {"river_infiltration", "groundwater_distance"}) {
    const auto* g = soil.Owned(name);
    ASSERT_NE(g, nullptr) << name;
    torrix::test::HashWholeGrid(soil, g->index, g->grid, hash);
  }
  const auto* theta = soil.Owned("theta");
  torrix::test::HashWholeStack(soil, theta->index, theta->stack, hash);
  if (root) {
    // The beds take from most links, and empty some channels.
    EXPECT_GE(taking, 10);
    EXPECT_GE(limited, 3);
    EXPECT_EQ(hash.value, kRiverExchangeOneProcessHash)
        << torrix::test::Hex(hash.value) << " with " << soil.processCount << " processes";
  }
}

} // namespace
