// A managed river: an intake at 5 feeds an internal inflow of 8, whose outlet holds a reservoir
// that pays an external abstraction. The pairing of the intake with its inflow at set-up, and
// the water of the whole network conserved step by step with 1 and 8 threads.
#include "core/subbasintables.h"
#include "routing/abfluss.h"
#include "routing/reservoir/abstraction.h"
#include "routing/reservoir/reservoir.h"
#include "routing/routingelement.h"
#include "tests/routing/routingbasin.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using torrix::test::Fatal;
using torrix::test::InDirectory;
using torrix::test::kChannel;
using torrix::test::Made;
using torrix::test::Make;
using torrix::test::RoutingBasin;
using torrix::test::Section;
using torrix::test::ThrownCode;
using torrix::test::ToTheOutlet;

// 5 (40 km2) takes half its flow above 0.05 mm per hour, at most 100 mm, into inflow 1 of 8
// (its channel of 20 km2, kChannel). 8 (60 km2) stores its outflow in reservoir 1, which starts
// with 200000 m3, releases 1 m3/s when empty up to 20 m3/s at 1e6 m3, and pays abstraction 2:
// 0.3 of what it holds, at most 1 m3/s, leaving the model.
const std::string kManagedRiver =
    "TG 5 (area= 40, factor= 1.0)\nOL 3 " + kChannel + "\nSUMTRIB 4&6 " + kChannel +
    "\nAL 1 = intern 0.05 0.5 100 mm)\nTG 8 (area= 60, factor= 1.0)\nOL 5 " + kChannel + "\nOL 7 " +
    kChannel + "\nZL 1 = intern " + kChannel +
    "\nSP 1 file= res1.txt V0= 200000 C0= 0 0 0 0 0 0 0 0 0\nAL 2 = extern taken.txt 0 0.3 1 "
    "m3/s)\n";
const std::string kManagedRules = "[abstraction_rule_reservoir_1]\n2\n0 1\n1e6 20\n";

TEST(ManagedRiver, AnInternalInflowIsPairedWithTheIntakeThatFeedsIt) {
  // The ZL and AL lines of the network, each case changed; code 0: it sets up.
  struct Case {
    const char* what;
    std::string intake; // in 5
    std::string inflow; // in 8
    int code;
  };
  const std::string feeds = "AL 1 = intern 0.05 0.5 100 mm)\n";
  const std::string receives = "ZL 1 = intern " + kChannel + "\n";
  const std::vector<Case> cases = {
      {"paired", feeds, receives, 0},
      {"no intake feeds it", "", receives, 302},
      {"intake and inflow in one routing subbasin", "", receives + feeds, 301},
      {"an intake that feeds nothing", feeds, "", 303},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoutingBasin basin;
    InDirectory cd(basin.dir.Path());
    const std::string network = "TG 5 (area= 40, factor= 1.0)\nOL 3 " + kChannel +
                                "\nSUMTRIB 4&6 " + kChannel + "\n" + c.intake +
                                "TG 8 (area= 60, factor= 1.0)\nOL 5 " + kChannel + "\nOL 7 " +
                                kChannel + "\n" + c.inflow;
    const Made m = Make(basin, Section(ToTheOutlet(network)));
    ASSERT_EQ(m.status, 0) << Fatal(basin);
    torrix::SubbasinFlowTableStore qg;
    qg.Allocate(0, 12);
    m.module->SetQg(qg.Table());
    EXPECT_EQ(ThrownCode([&] { m.module->InitRouting(); }), c.code) << Fatal(basin);
    if (c.code != 0) {
      EXPECT_NE(Fatal(basin).find("Error in connecting internal abstractions with internal"),
                std::string::npos)
          << Fatal(basin);
      continue;
    }
    // The intake learns 8's subbasin, the slot of 8's first tributary 5 and 8's areas.
    const AL_class& intake = *m.module->routingElements[0]->abstractions[1];
    EXPECT_EQ(intake.linkedZone, 8);
    EXPECT_EQ(intake.linkedSlot, 5);
    EXPECT_EQ(intake.linkedCatchmentArea, 60.0);
    m.module->DeleteModule();
  }
}

TEST(ManagedRiver, TheWaterOfTheNetworkIsConservedWithAnyThreadCount) {
  std::vector<double> results[2];
  const int threads[2] = {1, 8};
  for (int t = 0; t < 2; ++t) {
    omp_set_num_threads(threads[t]);
    RoutingBasin basin;
    InDirectory cd(basin.dir.Path());
    const Made m = Make(basin, Section(ToTheOutlet(kManagedRiver)) + kManagedRules);
    ASSERT_EQ(m.status, 0) << Fatal(basin);
    abflussmodellklasse& module = *m.module;
    routingclass& five = *module.routingElements[0];
    routingclass& eight = *module.routingElements[1];
    const SP_class& reservoir = *eight.reservoirs[0];
    torrix::SubbasinFlowTableStore qg;
    qg.Allocate(0, 12);
    auto runoff = [](int step, int s) {
      return 0.2 * (1.0 + std::sin(step / 3.0 + s)) + (step % 29 == 4 ? 3.0 : 0.0);
    };
    for (int s = 1; s <= 12; ++s)
      qg.Table()[0][s] = runoff(0, s);
    module.SetQg(qg.Table());
    module.InitRouting();
    // The passes charge the reservoir nothing.
    EXPECT_EQ(reservoir.Volume(), 200000.0);

    // [mm x km2] = 1000 m3: the channels (an inflow's over its 20 km2) and the reservoir.
    auto stored = [&] { return reservoir.Volume() / 1000.0 + torrix::test::ChannelWater(module); };
    double before = stored();
    double intakeTotal = 0.0;
    for (int step = 1; step <= 120; ++step) {
      for (int s = 1; s <= 12; ++s)
        qg.Table()[0][s] = runoff(step, s);
      module.RunTimeStep(step % 24 + 1, 1 + step / 24, 1, 2001);
      double in = 0.0;
      for (int s = 1; s <= 12; ++s)
        in += runoff(step, s) * 10.0;
      // The reservoir holds far more than 3600 m3: abstraction 2 takes its 1 m3/s, which is
      // 0.06 mm per hour over 60 km2, and the reservoir pays exactly that.
      EXPECT_NEAR(eight.stepAbstraction, 0.06, 1e-12) << "step " << step;
      EXPECT_NEAR(reservoir.terms[torrix::kAbstr].m3, 3600.0, 1e-5) << "step " << step;
      const double abstracted = eight.stepAbstraction * eight.OutletArea();
      intakeTotal += five.stepAbstraction;
      const double out = module.flowTable[12] * module.routingElements.back()->OutletArea();
      const double now = stored();
      // The intake's water leaves 5 as mm over 40 km2 and reaches 8 as m3/s, converted with
      // the model's 16.6666667 for 50 / 3: the two ways agree to 2e-9.
      EXPECT_NEAR(in, out + abstracted + (now - before), 1e-8 * in) << "step " << step;
      before = now;
      results[t].push_back(module.flowTable[12]);
      results[t].push_back(reservoir.Volume());
    }
    EXPECT_GT(intakeTotal, 1.0); // the intake took water
    module.DeleteModule();
  }
  omp_set_num_threads(omp_get_num_procs());
  EXPECT_EQ(results[0], results[1]);
}

} // namespace
