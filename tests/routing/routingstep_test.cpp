// The routing time step: the unit of the routed discharge, the steady state of a network, the
// water balance of every step (with river infiltration taken out, no more than the routed input
// carries, the rest owed), the river-link records, the same results with 1 and 8 threads, the
// links, and irrigation from the rivers and reservoirs (hand values on a network of three
// subbasins).
#include "core/subbasintables.h"
#include "routing/abfluss.h"
#include "routing/reservoir/abstraction.h"
#include "routing/reservoir/reservoir.h"
#include "routing/routingelement.h"
#include "tests/routing/routingbasin.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::test::DiagCapture;
using torrix::test::Fatal;
using torrix::test::InDirectory;
using torrix::test::kChannel;
using torrix::test::Made;
using torrix::test::Make;
using torrix::test::RoutingBasin;
using torrix::test::Section;
using torrix::test::ThrownCode;
using torrix::test::ToTheOutlet;

// The values of the last row of a statistics table, after its four date columns.
std::vector<double> LastRow(const std::string& file) {
  std::istringstream in(torrix::test::ReadFile(file));
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  std::istringstream row(last);
  std::vector<double> values;
  double v = 0.0;
  for (int i = 0; row >> v; ++i)
    if (i >= 4) values.push_back(v);
  return values;
}

// 3 enters 5 through OL, 4 and 6 through one SUMTRIB channel; 5 and 7 enter 8 by their own
// channels. 5 drains 40 km2, 8 drains 60 km2 of the 120 km2 basin; the rest and 8 enter 12
// (ToTheOutlet).
const std::string kNetwork = "TG 5 (area= 40, factor= 1.0)\nOL 3 " + kChannel + "\nSUMTRIB 4&6 " +
                             kChannel + "\nTG 8 (area= 60, factor= 1.0)\nOL 5 " + kChannel +
                             "\nOL 7 " + kChannel + "\n";

TEST(RoutingStep, TheUnitOfTheRoutedDischarge) {
  // Subbasin 3 is 50 km2 of 100 km2; 9 a routing subbasin without channels of 100 / 12 km2.
  struct Case {
    const char* unit;
    const char* factor; // area factor of 9
    double expected3;   // the row's value of 3
    double expected9;
  } const cases[] = {
      // 1.2 mm over 50 km2 in 60 min: 1.2 x 50 x 1000 / 3600 m3/s.
      // (The model's 16.6666667 for 1000 / 60.)
      {"1", "1.0", 1.2 * 50.0 * 16.6666667 / 60.0, 1.2 * 100.0 / 12.0 * 16.6666667 / 60.0},
      {"0", "1.0", 1.2, 1.2},
      {"2", "1.0", 1.2, 1.2},
      // The factor halves the depth, which refers to half the area: the same m3/s.
      {"1", "0.5", 1.2 * 50.0 * 16.6666667 / 60.0, 1.2 * 100.0 / 12.0 * 16.6666667 / 60.0},
      {"0", "0.5", 1.2, 0.6},
  };
  for (const Case& c : cases) {
    RoutingBasin basin(100.0);
    basin.zones[3].rel = 0.5;
    InDirectory cd(basin.dir.Path());
    const Made m = Make(
        basin, Section(ToTheOutlet(std::string("TG 9 (area= 8.3333, factor= ") + c.factor + ")\n",
                                   100.0 * (0.5 + 11.0 / 12.0)),
                       "10 10000 30 4", "0  column descriptors\n", c.unit));
    ASSERT_EQ(m.status, 0) << Fatal(basin);
    torrix::SubbasinFlowTableStore qg;
    qg.Allocate(0, 12);
    qg.Table()[0][3] = 1.2;
    qg.Table()[0][9] = 1.2;
    m.module->SetQg(qg.Table());
    m.module->InitRouting();
    m.module->RunTimeStep(24, 1, 1, 2001);
    m.module->FlushBuffers();
    const std::vector<double> row = LastRow("Qstat.txt");
    ASSERT_EQ(row.size(), 12u) << c.unit;
    EXPECT_NEAR(row[2], c.expected3, 5e-6) << c.unit << " " << c.factor;
    EXPECT_NEAR(row[8], c.expected9, 5e-6) << c.unit << " " << c.factor;
    EXPECT_NEAR(m.module->RoutedValue(3), c.expected3, 1e-12) << c.unit;
    if (c.unit[0] == '1') {
      EXPECT_NEAR(row[2], 16.6667, 1e-4);
    }
    m.module->DeleteModule();
  }
}

// Sets the network up with the runoff qg[s] = runoff(0, s) and routes steps 1..steps.
struct NetworkRun {
  RoutingBasin basin;
  InDirectory cd{basin.dir.Path()};
  Made m;
  torrix::SubbasinFlowTableStore qg;

  explicit NetworkRun(const std::string& unit = "1") {
    m = Make(basin,
             Section(ToTheOutlet(kNetwork), "10 10000 30 4", "0  column descriptors\n", unit));
    qg.Allocate(0, 12);
  }
  abflussmodellklasse& Module() { return *m.module; }
  routingclass& Element(int k) { return *m.module->routingElements[static_cast<std::size_t>(k)]; }
  // The water in every channel [mm x km2].
  double Stored() { return torrix::test::ChannelWater(*m.module); }
};

// A run that fails because its output folder is gone still clears up its modules. The table's
// rows waiting in memory cannot reach their file then: the orderly end reports that with the
// open error's code, and a module destroyed on the way out of the failed run (no orderly end)
// ends quietly instead of aborting the program.
TEST(RoutingStep, ATableWhoseFileIsGoneFailsTheEndButNotTheClearUp) {
  for (const bool orderly : {true, false}) {
    RoutingBasin basin;
    InDirectory cd(basin.dir.Path());
    Made m = Make(basin, Section(ToTheOutlet("")));
    ASSERT_EQ(m.status, 0) << Fatal(basin);
    torrix::SubbasinFlowTableStore qg;
    qg.Allocate(0, 12);
    qg.Table()[0][3] = 1.2;
    m.module->SetQg(qg.Table());
    m.module->InitRouting();
    m.module->RunTimeStep(24, 1, 1, 2001);
    std::filesystem::remove("Qstat.txt");
    std::filesystem::create_directory("Qstat.txt"); // no file can be opened under its name
    if (orderly) {
      EXPECT_EQ(ThrownCode([&] { m.module->DeleteModule(); }), 15);
      EXPECT_NE(Fatal(basin).find("Qstat.txt"), std::string::npos) << Fatal(basin);
    }
    m.module.reset();
  }
}

TEST(RoutingStep, InSteadyStateEachOutletCarriesItsUpstreamRunoff) {
  NetworkRun run;
  ASSERT_EQ(run.m.status, 0) << Fatal(run.basin);
  for (int s = 1; s <= 12; ++s)
    run.qg.Table()[0][s] = 0.1 * s; // mm per hour over 10 km2
  run.Module().SetQg(run.qg.Table());
  run.Module().InitRouting();
  for (int step = 1; step <= 400; ++step)
    run.Module().RunTimeStep(step % 24 + 1, 1 + step / 24, 1, 2001);
  // 0.1 s mm per hour over 10 km2 is s x 1000 / 3600 m3/s.
  auto upstream = [](std::vector<int> codes) {
    double q = 0.0;
    for (int s : codes)
      q += s * 1000.0 / 3600.0;
    return q * 16.6666667 / (1000.0 / 60.0); // the model's 16.6666667 for 1000 / 60
  };
  EXPECT_NEAR(run.Module().RoutedValue(5), upstream({5, 3, 4, 6}), 1e-9 * upstream({5, 3, 4, 6}));
  EXPECT_NEAR(run.Module().RoutedValue(8), upstream({8, 5, 3, 4, 6, 7}),
              1e-9 * upstream({8, 5, 3, 4, 6, 7}));
  EXPECT_NEAR(run.Module().RoutedValue(3), upstream({3}), 1e-14);
}

TEST(RoutingStep, EveryStepClosesItsWaterBalanceWithAnyThreadCount) {
  std::vector<double> outlets[2];
  const int threads[2] = {1, 8};
  for (int t = 0; t < 2; ++t) {
    omp_set_num_threads(threads[t]);
    NetworkRun run;
    ASSERT_EQ(run.m.status, 0) << Fatal(run.basin);
    auto runoff = [](int step, int s) {
      return 0.5 * (1.0 + std::sin(step / 5.0 + s)) + (step % 37 == 3 ? 20.0 : 0.0);
    };
    for (int s = 1; s <= 12; ++s)
      run.qg.Table()[0][s] = runoff(0, s);
    run.Module().SetQg(run.qg.Table());
    run.Module().InitRouting();
    // River infiltration from the channels of 3 and 4 (the SUMTRIB channel's first slot).
    std::vector<riverlinkrecord> links(13);
    run.Module().SetRiverLinkRecords(links.data());
    EXPECT_EQ(links[3].TG, 1);
    EXPECT_EQ(links[3].channel, 1);
    EXPECT_EQ(links[6].channel, 2);
    EXPECT_EQ(links[5].TG, 2);
    EXPECT_NEAR(links[5].area, 40.0, 1e-12);
    EXPECT_EQ(links[9].TG, 3); // into the outlet 12, as 1, 2, 8, 10 and 11

    double stored = run.Stored();
    int owing = 0;
    for (int step = 1; step <= 200; ++step) {
      for (int s = 1; s <= 12; ++s)
        run.qg.Table()[0][s] = runoff(step, s);
      links[3].infiltration = 0.2; // m3/s
      links[4].infiltration = 0.1;
      const double owed = links[3].owed + links[4].owed;
      run.Module().RunTimeStep(step % 24 + 1, 1 + step / 24, 1, 2001);
      double in = 0.0;
      for (int s = 1; s <= 12; ++s)
        in += runoff(step, s) * 10.0; // mm x km2 of what drains to the outlet 12
      // What the channels gave: the booking and the last step's debt, less what they owe now.
      const double infiltrated =
          (0.2 + 0.1 + owed - links[3].owed - links[4].owed) * 3600.0 / 1000.0;
      owing += links[3].owed > 0.0;
      const double out = run.Module().flowTable[12] * run.Element(2).OutletArea();
      const double now = run.Stored();
      EXPECT_NEAR(in, out + (now - stored) + infiltrated, 1e-12 * in) << "step " << step;
      stored = now;
      outlets[t].push_back(run.Module().flowTable[8]);
      outlets[t].push_back(run.Module().flowTable[5]);
    }
    // 3's runoff falls below what the bed takes in some steps.
    EXPECT_GT(owing, 0);
    // The records hold the flows of the step and no infiltration.
    const double flow3 = run.Module().flowTable[3];
    EXPECT_EQ(links[3].flows[0], flow3);
    EXPECT_EQ(links[3].infiltration, 0.0);
    EXPECT_NEAR(links[3].discharge, flow3 * 10.0 / 3.6, 1e-6 * links[3].discharge);
    EXPECT_GT(links[3].velocity, 0.0);
  }
  omp_set_num_threads(omp_get_num_procs());
  EXPECT_EQ(outlets[0], outlets[1]);
}

// The river bed takes from a subbasin's routed input no more than each sub-interval carries;
// what the soil booked beyond that the channel owes and pays first in the next step. 1 m3/s over
// subbasin 3's 10 km2 in an hour is 0.36 mm; the step closes with what was taken.
TEST(RoutingStep, RiverInfiltrationTakesNoMoreThanTheRoutedInput) {
  struct Case {
    const char* what;
    double runoff;     // of 3 [mm per step]
    double booked;     // by the soil model [m3/s]
    double owedBefore; // from the last step [m3/s]
    double taken;      // [mm per step over 3]
    double owedAfter;  // [m3/s]
  } const cases[] = {
      {"input smaller than the booking", 0.36, 1.5, 0.0, 0.36, 0.5},
      {"input equal to the booking", 0.36, 1.0, 0.0, 0.36, 0.0},
      {"input larger than the booking", 0.36, 0.25, 0.0, 0.09, 0.0},
      {"no input", 0.0, 0.5, 0.0, 0.0, 0.5},
      {"no booking", 0.36, 0.0, 0.0, 0.0, 0.0},
      {"the debt paid with the booking", 0.36, 0.25, 0.5, 0.27, 0.0},
      {"the debt paid in part", 0.36, 0.25, 1.0, 0.36, 0.25},
  };
  for (const Case& c : cases) {
    NetworkRun run;
    ASSERT_EQ(run.m.status, 0) << Fatal(run.basin);
    run.Module().SetQg(run.qg.Table()); // no runoff anywhere
    run.Module().InitRouting();
    std::vector<riverlinkrecord> links(13);
    run.Module().SetRiverLinkRecords(links.data());
    const double stored = run.Stored();
    run.qg.Table()[0][3] = c.runoff;
    links[3].infiltration = c.booked;
    links[3].owed = c.owedBefore;
    run.Module().RunTimeStep(1, 1, 1, 2001);
    // 3's input as its channel received it, in every sub-interval.
    for (std::size_t s = 1; s < run.Module().subIntervalFlows.size(); ++s)
      EXPECT_NEAR(run.Module().subIntervalFlows[s][3], c.runoff - c.taken, 1e-12) << c.what;
    EXPECT_NEAR(links[3].owed, c.owedAfter, 1e-8) << c.what;
    EXPECT_GE(links[3].owed, 0.0) << c.what;
    const double out = run.Module().flowTable[12] * run.Element(2).OutletArea();
    EXPECT_NEAR(c.runoff * 10.0, out + (run.Stored() - stored) + c.taken * 10.0, 1e-12) << c.what;
    // The water taken and owed is what was asked [m3/s].
    EXPECT_NEAR(c.taken / 0.36 + links[3].owed, c.booked + c.owedBefore, 1e-8) << c.what;
  }
}

TEST(RoutingStep, AnAbstractionTakesItsWaterAtTheOutletAndEveryStepCloses) {
  // At 8's outlet (60 km2) half of the flow above 0.1 mm per step leaves the model, at most
  // 1 mm; its table holds the water in m3/s.
  RoutingBasin basin;
  InDirectory cd{basin.dir.Path()};
  const std::string network = "TG 5 (area= 40, factor= 1.0)\nOL 3 " + kChannel + "\nSUMTRIB 4&6 " +
                              kChannel + "\nTG 8 (area= 60, factor= 1.0)\nOL 5 " + kChannel +
                              "\nOL 7 " + kChannel + "\nAL 1 = extern taken.txt 0.1 0.5 1 mm)\n";
  Made m = Make(basin, Section(ToTheOutlet(network)));
  ASSERT_EQ(m.status, 0) << Fatal(basin);
  abflussmodellklasse& module = *m.module;
  torrix::SubbasinFlowTableStore qg;
  qg.Allocate(0, 12);
  auto runoff = [](int step, int s) { return 0.2 * (1.0 + std::sin(step / 3.0 + s)); };
  for (int s = 1; s <= 12; ++s)
    qg.Table()[0][s] = runoff(0, s);
  module.SetQg(qg.Table());
  module.InitRouting();
  auto stored = [&] { return torrix::test::ChannelWater(module); };
  double before = stored();
  std::vector<double> taken; // [mm x km2] per step
  for (int step = 1; step <= 60; ++step) {
    for (int s = 1; s <= 12; ++s)
      qg.Table()[0][s] = runoff(step, s);
    module.RunTimeStep(step % 24 + 1, 1 + step / 24, 1, 2001);
    const routingclass& e8 = *module.routingElements[1];
    taken.push_back(e8.stepAbstraction * e8.OutletArea());
    double in = 0.0;
    for (int s = 1; s <= 12; ++s)
      in += runoff(step, s) * 10.0;
    const double out = module.flowTable[12] * module.routingElements[2]->OutletArea();
    const double now = stored();
    EXPECT_NEAR(in, out + (now - before) + taken.back(), 1e-12 * in) << "step " << step;
    before = now;
  }
  EXPECT_GT(*std::max_element(taken.begin(), taken.end()), 0.0);
  module.FlushBuffers();
  // The table: three header lines, then one row per step; m3/s x 3.6 is mm x km2 per hour.
  std::istringstream table(torrix::test::ReadFile(basin.dir.File("taken.txt")));
  std::string line;
  for (int i = 0; i < 3; ++i)
    std::getline(table, line);
  EXPECT_EQ(line, "YY\tMM\tDD\tHH\tm^3/s");
  for (double t : taken) {
    ASSERT_TRUE(std::getline(table, line));
    EXPECT_NEAR(std::stod(line.substr(line.rfind('\t') + 1)) * 3.6, t, 1e-5 * (t + 1e-3));
  }
  EXPECT_FALSE(std::getline(table, line));
}

TEST(RoutingStep, DownstreamElementsRouteTheRoutedOutflowOfTheSameStep) {
  // A pulse on 3 reaches 5's outlet delayed and spread by one channel, 8's by two.
  NetworkRun run("0");
  ASSERT_EQ(run.m.status, 0) << Fatal(run.basin);
  run.Module().SetQg(run.qg.Table());
  run.Module().InitRouting();
  std::vector<double> at5, at8;
  for (int step = 1; step <= 60; ++step) {
    run.qg.Table()[0][3] = step == 1 ? 12.0 : 0.0;
    run.Module().RunTimeStep(step % 24 + 1, 1 + step / 24, 1, 2001);
    at5.push_back(run.Module().flowTable[5]);
    at8.push_back(run.Module().flowTable[8]);
  }
  auto peak = [](const std::vector<double>& v) {
    return static_cast<int>(std::max_element(v.begin(), v.end()) - v.begin());
  };
  EXPECT_LT(peak(at5), peak(at8));
  EXPECT_GT(at5[static_cast<std::size_t>(peak(at5))], at8[static_cast<std::size_t>(peak(at8))]);
  double sum5 = 0.0, sum8 = 0.0;
  for (std::size_t i = 0; i < at5.size(); ++i) {
    sum5 += at5[i] * 40.0;
    sum8 += at8[i] * 60.0;
  }
  // 12 mm over 10 km2, nearly all through both outlets in 60 hours.
  EXPECT_NEAR(sum5, 120.0, 1e-3);
  EXPECT_NEAR(sum8, 120.0, 1e-3);
}

// 8 receives a constant inflow of 2 m3/s and 9 an external one from a file, each through a
// channel of 20 km2 (kChannel).
TEST(RoutingStep, InflowsEnterTheirChannelsAndEveryStepClosesItsBalance) {
  RoutingBasin basin;
  basin.settings.startDate = {1, 1, 1, 2001};
  InDirectory cd(basin.dir.Path());
  auto external = [](int step) { return step == 5 ? -9999.0 : 1.0 + 0.5 * (step % 4); };
  std::string file = "inflow [m3/s]\n";
  for (int step = 1; step <= 20; ++step)
    file += "2001 1 1 " + std::to_string(step) + " " + std::to_string(external(step)) + "\n";
  torrix::test::WriteFile(basin.dir.File("inflow.txt"), file);
  const Made m =
      Make(basin, Section(ToTheOutlet(kNetwork + "ZL 2 = constant 2.0 " + kChannel +
                                      "\nTG 9 (area= 10, factor= 1.0)\n" +
                                      "ZL 1 = extern inflow.txt 1 1 " + kChannel + "\n")));
  ASSERT_EQ(m.status, 0) << Fatal(basin);
  abflussmodellklasse& module = *m.module;
  torrix::SubbasinFlowTableStore qg;
  qg.Allocate(0, 12);
  for (int s = 1; s <= 12; ++s)
    qg.Table()[0][s] = 0.1;
  module.SetQg(qg.Table());
  module.InitRouting();
  // Before the first step the slots hold the constant and the start record, in mm per hour
  // over 20 km2: q x 3600 / 1000 / 20.
  EXPECT_NEAR(module.flowTable[12 + 2], 2.0 * 0.18, 1e-15);
  EXPECT_NEAR(module.flowTable[12 + 1], 1.5 * 0.18, 1e-15);

  auto stored = [&] { return torrix::test::ChannelWater(module); };
  double before = stored();
  for (int step = 1; step <= 20; ++step) {
    module.RunTimeStep(step, 1, 1, 2001);
    const double q = external(step) < 0.0 ? 0.0 : external(step);
    EXPECT_NEAR(module.flowTable[12 + 1], q * 0.18, 1e-15) << "step " << step;
    // mm x km2 = 1000 m3: the runoff of 120 km2 and 3.6 x the inflows' m3/s.
    const double in = 0.1 * 120.0 + (2.0 + q) * 3.6;
    const double out = module.flowTable[12] * module.routingElements.back()->OutletArea();
    const double now = stored();
    EXPECT_NEAR(in, out + (now - before), 1e-12 * in) << "step " << step;
    before = now;
  }
  // The file holds no record for the 21st hour.
  EXPECT_EQ(ThrownCode([&] { module.RunTimeStep(21, 1, 1, 2001); }), 39);
  module.DeleteModule();
}

TEST(RoutingStep, AnInternalInflowConvertsTheAbstractedWaterInItsSlot) {
  // The abstraction of another routing subbasin writes 1.5 m3/s into slot 12 + 1 of every
  // sub-interval in the step, before 8 is routed; 8's inflow channel of 20 km2 turns it into
  // 1.5 x 0.06 x 60 / 20 = 0.27 mm per hour, which reaches the outlet of 60 km2 as 0.09.
  RoutingBasin basin;
  InDirectory cd(basin.dir.Path());
  const Made m = Make(basin, Section(ToTheOutlet(kNetwork + "ZL 1 = intern " + kChannel + "\n")));
  ASSERT_EQ(m.status, 0) << Fatal(basin);
  abflussmodellklasse& module = *m.module;
  routingclass& eight = *module.routingElements[1];
  routingclass::FlowTables tables;
  tables.flowTable = module.flowTable.data();
  tables.subIntervalFlows = module.subIntervalFlows.data();
  tables.abfrel = module.GetAbfrel();
  tables.observedColumn = module.settings.observedColumn.data();
  eight.AttachFlowTables(tables);
  EXPECT_EQ(module.flowTable[13], 0.0); // nothing until its abstraction delivers
  eight.InitChannelStorages();
  const int n = module.settings.subIntervals;
  for (int step = 1; step <= 200; ++step) {
    for (int s = 1; s <= 12; ++s)
      module.flowTable[static_cast<std::size_t>(s)] = 0.0;
    for (int j = 1; j <= n; ++j)
      std::copy(module.flowTable.begin() + 1, module.flowTable.begin() + 14,
                module.subIntervalFlows[static_cast<std::size_t>(j)] + 1);
    for (int j = 1; j <= n; ++j)
      module.subIntervalFlows[static_cast<std::size_t>(j)][13] = 1.5;
    module.flowTable[13] = 1.5;
    eight.Route(2001, 1, 1, step % 24 + 1);
    EXPECT_NEAR(module.flowTable[13], 0.27, 1e-15) << "step " << step;
  }
  EXPECT_NEAR(module.flowTable[8], 0.09, 1e-9);

  // An abstraction that feeds 8 learns 8's subbasin, the slot of its first tributary 5 and
  // the areas of its outlet.
  AL_class feeding;
  feeding.mode = 3;
  eight.LinkAbstraction(feeding);
  EXPECT_EQ(feeding.linkedZone, 8);
  EXPECT_EQ(feeding.linkedSlot, 5);
  EXPECT_EQ(feeding.linkedCatchmentArea, 60.0);
  EXPECT_EQ(feeding.linkedAreaFactor, 1.0);
  EXPECT_EQ(feeding.linkedArea, 60.0);
  module.DeleteModule();
}

TEST(RoutingStep, InitialisationPassesAndTheLinks) {
  NetworkRun run;
  ASSERT_EQ(run.m.status, 0) << Fatal(run.basin);
  for (int s = 1; s <= 12; ++s)
    run.qg.Table()[0][s] = 1.0;
  run.Module().SetQg(run.qg.Table());
  const std::size_t before = run.basin.diag.Lines(4).size();
  run.Module().InitRouting();
  const std::vector<std::string> lines = run.basin.diag.Lines(4);
  const std::vector<std::string> texts(lines.begin() + static_cast<long>(before), lines.end());
  // One pass per whole hour of each element's longest travel time at the smallest discharge
  // (5: two channels, 8: two), in steps of 60 minutes.
  long hours = 0;
  for (auto& e : run.Module().routingElements) {
    double longest = 0.0;
    for (int k = 1; k <= e->Channels(); ++k)
      longest = std::max(longest, std::floor(e->channels[static_cast<std::size_t>(k)].t[1]));
    hours += static_cast<long>(longest);
  }
  ASSERT_GT(hours, 1);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0],
            DiagCapture::Line(4, "checking connection of internal inflows and abstractions"));
  EXPECT_EQ(texts[1], DiagCapture::Line(4, "routing the initialization discharges (" +
                                               std::to_string(hours) + " times)"));
  EXPECT_EQ(texts[2], DiagCapture::Line(4, std::string(static_cast<std::size_t>(hours), '.')));
  // After the passes, 5's outlet carries its four subbasins' runoff, in mm over 40 km2.
  EXPECT_NEAR(run.Module().subIntervalFlows[1][5], 1.0, 1e-9);
  EXPECT_NE(run.Module().GetMaxIrrig(), nullptr);
  EXPECT_EQ(run.Module().GetAbfrel()[1][8], 1.0);
  EXPECT_EQ(run.Module().GetRoutingTarget()[1][7], 8);

  // The irrigation model's table reaches every element; the passes of a second set-up take
  // nothing from the rivers (a demand of 0.5 mm per step everywhere) and offer nothing.
  std::vector<zonerecord> withdrawal(run.basin.zones);
  for (int s = 1; s <= 12; ++s) {
    withdrawal[static_cast<std::size_t>(s)].sx = 1.0;
    withdrawal[static_cast<std::size_t>(s)].RelCellSum = 2.0;
  }
  run.Module().SetIrrigationWithdrawal(withdrawal.data());
  for (const auto& e : run.Module().routingElements)
    EXPECT_EQ(e->tables.withdrawal, withdrawal.data());
  run.Module().InitRouting();
  EXPECT_NEAR(run.Module().subIntervalFlows[1][5], 1.0, 1e-9);
  EXPECT_NEAR(run.Module().subIntervalFlows[1][12], 1.0, 1e-9);
  for (int s = 1; s <= 12; ++s) {
    EXPECT_EQ(run.Module().GetMaxIrrig()[0][s], 0.0) << s;
    EXPECT_EQ(withdrawal[static_cast<std::size_t>(s)].sx, 1.0) << s;
  }
  for (const auto& e : run.Module().routingElements)
    EXPECT_EQ(e->irrigationTaken, 0.0);
  EXPECT_EQ(ThrownCode([&] { run.Module().SetQg(nullptr); }), 43);
}

// Irrigation from the rivers. Subbasins 1, 2 and 3 hold 20, 30 and 50 km2 of 100 km2; 1
// enters 2 (catchment 50 km2, area factor 1), 2 enters 3 (catchment 100 km2, area factor 0.5:
// its routed mm refer to 200 km2). 1 is a plain tributary, 2 and 3 are routing subbasins.
const std::string kIrrigated = "TG 2 (area= 50, factor= 1.0)\nOL 1 " + kChannel +
                               "\nTG 3 (area= 100, factor= 0.5)\nOL 2 " + kChannel + "\n";
// The same with a reservoir at 3's outlet, 200000 m3 at the start, releasing 1 m3/s when empty
// up to 20 m3/s at 1e6 m3.
const std::string kReservoirRules = "[abstraction_rule_reservoir_1]\n2\n0 1\n1e6 20\n";
const std::string kIrrigatedWithReservoir =
    kIrrigated + "SP 1 file= res1.txt V0= 200000 C0= 0 0 0 0 0 0 0 0 0\n";
constexpr double kArea[4] = {100.0, 20.0, 30.0, 50.0}; // [km2]

struct IrrigatedRun {
  RoutingBasin basin{100.0, {0.2, 0.3, 0.5}};
  InDirectory cd{basin.dir.Path()};
  Made m;
  torrix::SubbasinFlowTableStore qg;
  std::vector<zonerecord> withdrawal{basin.zones};

  explicit IrrigatedRun(const std::string& network = kIrrigated, const std::string& after = "") {
    m = Make(basin, Section(network, "10 10000 30 4", "0  column descriptors\n", "0") + after);
    qg.Allocate(0, 3);
  }
  abflussmodellklasse& Module() { return *m.module; }
  routingclass& Element(int k) { return *m.module->routingElements[static_cast<std::size_t>(k)]; }
  // Runoff of every subbasin, then the set-up with the irrigation table.
  void SetUp(double runoff) {
    for (int s = 1; s <= 3; ++s)
      qg.Table()[0][s] = runoff;
    Module().SetQg(qg.Table());
    Module().InitRouting();
    Module().SetIrrigationWithdrawal(withdrawal.data());
  }
  // As the irrigation model leaves its sums before the routing step: two cells of weight 1
  // asking demand[s] mm per step each.
  void Ask(const std::vector<double>& demand) {
    for (int s = 1; s <= 3; ++s) {
      withdrawal[static_cast<std::size_t>(s)].sx = 2.0 * demand[static_cast<std::size_t>(s)];
      withdrawal[static_cast<std::size_t>(s)].RelCellSum = 2.0;
    }
  }
  void Step(int step) { Module().RunTimeStep(step % 24 + 1, 1 + step / 24, 1, 2001); }
  // What the network holds and what left it by irrigation in the step [mm x km2].
  double Stored() { return torrix::test::ChannelWater(*m.module); }
  double Taken() { return Element(0).irrigationTaken + Element(1).irrigationTaken; }
  double Out() { return Module().flowTable[3] * Element(1).OutletArea(); }
  double MaxIrrig(int s) { return Module().GetMaxIrrig()[0][s]; }
};

TEST(RoutingIrrigation, TheRiversPayEachDemandOncePerSubbasinAndStep) {
  // 1 mm per step of runoff everywhere; demands of 0.3, 0.1 and 0.2 mm per step over the
  // subbasins, that is 6, 3 and 10 mm x km2. In steady state:
  // - 1's channel carries 1 - 0.3 = 0.7 mm over 20 km2 (14 mm x km2); 1 is offered the 1 mm
  //   that entered the channel;
  // - 2's outlet receives 30 + 14 = 44 mm x km2 (0.88 over 50 km2), offers 44 / 30 mm over its
  //   own area and pays 3 of it: 41 mm x km2, 0.82 mm over 50 km2;
  // - 3's outlet receives 50 + 41 = 91 (0.455 over 200 km2), offers 91 / 50 = 1.82 mm, pays 10
  //   and lets 81 go (0.405 over 200 km2); 2 is a tributary of 3 that has paid already;
  // - 3 is also offered what 2 took, 0.1 mm x 30 / 50 = 0.06 mm: 1.88 mm.
  IrrigatedRun run;
  ASSERT_EQ(run.m.status, 0) << Fatal(run.basin);
  run.SetUp(1.0);
  for (int step = 1; step <= 400; ++step) {
    run.Ask({0.0, 0.3, 0.1, 0.2});
    run.Step(step);
    // Nothing clips: every step pays the whole demand, each subbasin once.
    ASSERT_NEAR(run.Element(0).irrigationTaken, 6.0 + 3.0, 1e-12) << "step " << step;
    ASSERT_NEAR(run.Element(1).irrigationTaken, 10.0, 1e-12) << "step " << step;
  }
  abflussmodellklasse& module = run.Module();
  EXPECT_NEAR(module.flowTable[2], 0.82, 1e-9);
  EXPECT_NEAR(module.flowTable[3], 0.405, 1e-9);
  for (int j = 1; j <= module.settings.subIntervals; ++j)
    EXPECT_NEAR(module.subIntervalFlows[j][3], 0.405, 1e-9) << j;
  EXPECT_NEAR(run.MaxIrrig(1), 1.0, 1e-9);
  EXPECT_NEAR(run.MaxIrrig(2), 44.0 / 30.0, 1e-9);
  EXPECT_NEAR(run.MaxIrrig(3), 1.82 + 0.06, 1e-9);
  // The table holds each subbasin's demand in mm per step.
  EXPECT_NEAR(run.withdrawal[1].sx, 0.3, 1e-15);
  EXPECT_NEAR(run.withdrawal[3].sx, 0.2, 1e-15);
}

TEST(RoutingIrrigation, AWithdrawalLargerThanTheFlowLeavesNoWaterAndNeverLess) {
  // First 100 steps of runoff that swings between 0 and 1 mm per step, each checked for flows
  // below 0 and for its water balance with what irrigation took; then 400 steps of 1 mm per
  // step everywhere, after which the outlets carry by hand (mm x km2 per step, see above):
  struct Case {
    const char* what;
    std::vector<double> demand; // [mm per step] of 1, 2, 3
    double out2;                // [mm per step over 50 km2]
    double out3;                // over 200 km2
    double taken;               // at the end [mm x km2 per step]
    double rel2 = 0.3;          // area fraction of 2 in the irrigation table
  } const cases[] = {
      // 1's channel runs dry: its 20 are taken, 2 lets its own 30 go, 3 its 80.
      {"above the runoff of 1", {0.0, 5.0, 0.0, 0.0}, 30.0 / 50.0, 80.0 / 200.0, 20.0},
      // 2's outlet pays all of its 50; 3 lets its own 50 go.
      {"above the outflow of 2", {0.0, 0.0, 5.0, 0.0}, 0.0, 50.0 / 200.0, 50.0},
      {"above the outflow of 3", {0.0, 0.0, 0.0, 5.0}, 1.0, 0.0, 100.0},
      // Clipped in some of the first steps; at the end 12 of 1's 20, 18 of the 38 at 2's
      // outlet, 30 of the 70 at 3's.
      {"near the runoff everywhere", {0.0, 0.6, 0.6, 0.6}, 20.0 / 50.0, 40.0 / 200.0, 60.0},
      // Without an area in its record 2 has nothing to convert its demand with: it pays
      // nothing and offers nothing, and 3 does not take it as a tributary either.
      {"no area in 2's record", {0.0, 0.0, 5.0, 0.0}, 1.0, 100.0 / 200.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IrrigatedRun run;
    ASSERT_EQ(run.m.status, 0) << Fatal(run.basin);
    auto runoff = [](int step, int s) { return 0.5 * (1.0 + std::sin(step / 5.0 + 2.0 * s)); };
    run.withdrawal[2].rel = c.rel2;
    run.SetUp(runoff(0, 1));
    double stored = run.Stored();
    abflussmodellklasse& module = run.Module();
    for (int step = 1; step <= 500; ++step) {
      double in = 0.0;
      for (int s = 1; s <= 3; ++s) {
        run.qg.Table()[0][s] = step <= 100 ? runoff(step, s) : 1.0;
        in += run.qg.Table()[0][s] * kArea[s];
      }
      run.Ask(c.demand);
      run.Step(step);
      for (int s = 1; s <= 3; ++s) {
        ASSERT_GE(module.flowTable[static_cast<std::size_t>(s)], 0.0) << step << " " << s;
        for (int j = 1; j <= module.settings.subIntervals; ++j)
          ASSERT_GE(module.subIntervalFlows[j][s], 0.0) << step << " " << s << " " << j;
      }
      double asked = 0.0;
      for (int s = 1; s <= 3; ++s)
        asked += c.demand[static_cast<std::size_t>(s)] * kArea[s];
      EXPECT_LE(run.Taken(), asked + 1e-12) << "step " << step;
      const double now = run.Stored();
      EXPECT_NEAR(in, run.Out() + (now - stored) + run.Taken(), 1e-12 * in) << "step " << step;
      stored = now;
    }
    EXPECT_NEAR(module.flowTable[2], c.out2, 1e-9);
    EXPECT_NEAR(module.flowTable[3], c.out3, 1e-9);
    EXPECT_NEAR(run.Taken(), c.taken, 1e-9);
    if (c.rel2 == 0.0) {
      EXPECT_EQ(run.MaxIrrig(2), 0.0);
    }
  }
}

TEST(RoutingIrrigation, TheReservoirPaysItsShareAndItsVolumeBalanceCloses) {
  // 3 asks 0.2 mm per step over its own 50 km2, 10 mm x km2; the irrigation model lets its
  // reservoir pay 0.05 mm per step of it, over the same 50 km2 (not the outlet's 200 km2, which
  // would charge the reservoir four times what the fields get): 2.5 mm x km2 = 2500 m3. The
  // river at 3's outlet pays the rest, 0.15 mm over 50 km2: 7.5 mm x km2.
  IrrigatedRun run(kIrrigatedWithReservoir, kReservoirRules);
  ASSERT_EQ(run.m.status, 0) << Fatal(run.basin);
  run.SetUp(1.0);
  abflussmodellklasse& module = run.Module();
  SP_class& reservoir = *run.Element(1).reservoirs.front();
  double stored = run.Stored();
  for (int step = 1; step <= 30; ++step) {
    run.Ask({0.0, 0.0, 0.0, 0.2});
    module.GetMaxIrrigFromReservoirs()[0][3] = 0.05; // what the irrigation model leaves there
    const double before = reservoir.Volume();
    run.Step(step);
    EXPECT_NEAR(run.Element(1).irrigationTaken, 7.5, 1e-12) << "step " << step;
    EXPECT_NEAR(run.Element(0).irrigationTaken, 0.0, 1e-12) << "step " << step;
    const double paid = reservoir.terms[torrix::kIrrig].m3;
    EXPECT_NEAR(paid, 2500.0, 1e-3) << "step " << step;
    EXPECT_NEAR(paid / 1000.0 + run.Element(1).irrigationTaken, 0.2 * 50.0, 1e-6)
        << "step " << step;
    // Its volume: what came in, less its release and the irrigation it paid [m3].
    const double qin = reservoir.terms[torrix::kQin].m3s;
    EXPECT_NEAR(reservoir.Volume(), before + 3600.0 * (qin - reservoir.Qout) - paid, 1e-9 * before)
        << "step " << step;
    // The inflow is the outlet's water after the river paid its part: 100 less 7.5 mm x km2.
    EXPECT_NEAR(qin * 3.6, 100.0 - 7.5 - (run.Stored() - stored), 1e-6) << "step " << step;
    stored = run.Stored();
    // The reservoir then tells irrigation what it holds, in mm over 3's own 50 km2.
    EXPECT_NEAR(module.GetMaxIrrigFromReservoirs()[0][3], reservoir.Volume() / 3600.0 * 3.6 / 50.0,
                1e-12)
        << "step " << step;
    EXPECT_NEAR(run.withdrawal[3].sx, 0.15, 1e-15);
  }
}

TEST(RoutingIrrigation, WithoutATableNothingChangesAndAZeroDemandChangesNoOutput) {
  // The same swinging runoff through the same network: without a table, and with one that
  // asks nothing. The statistics files are the same to the byte; without a table maxirrig
  // keeps what others wrote there.
  std::string tables[2];
  for (int withTable = 0; withTable < 2; ++withTable) {
    IrrigatedRun run;
    ASSERT_EQ(run.m.status, 0) << Fatal(run.basin);
    for (int s = 1; s <= 3; ++s)
      run.qg.Table()[0][s] = 0.4;
    run.Module().SetQg(run.qg.Table());
    run.Module().InitRouting();
    if (withTable) run.Module().SetIrrigationWithdrawal(run.withdrawal.data());
    run.Module().GetMaxIrrig()[0][2] = 7.0;
    for (int step = 1; step <= 60; ++step) {
      for (int s = 1; s <= 3; ++s)
        run.qg.Table()[0][s] = 0.5 * (1.0 + std::sin(step / 4.0 + s));
      run.Ask({0.0, 0.0, 0.0, 0.0});
      run.Step(step);
    }
    // With the table 2's outlet offers its water, in mm over its own 30 km2.
    EXPECT_NEAR(run.MaxIrrig(2), withTable ? 50.0 / 30.0 * run.Module().flowTable[2] : 7.0, 1e-12);
    run.Module().FlushBuffers();
    tables[withTable] = torrix::test::ReadFile("Qstat.txt");
  }
  EXPECT_FALSE(tables[0].empty());
  EXPECT_EQ(tables[0], tables[1]);
}

} // namespace
