// Tracers in the discharge routing: the tracer tables (names, title, "%.6g", none without
// tracers), the tracer mass of a network with a joined tributary, internal and external
// inflows, abstractions and a reservoir closing step by step, a uniform concentration staying
// uniform through it, a reservoir's start concentrations and decay, the concentrations of the
// water the rivers and the reservoir offer the irrigation, and a lake that takes its tracer
// from the soil model's surface store and gives it back (a stack registered by hand).
#include "core/columnranges.h"
#include "core/subbasintables.h"
#include "routing/abfluss.h"
#include "routing/reservoir/abstraction.h"
#include "routing/reservoir/reservoir.h"
#include "routing/routingelement.h"
#include "tests/routing/routingbasin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::test::Fatal;
using torrix::test::InDirectory;
using torrix::test::kChannel;
using torrix::test::Made;
using torrix::test::RoutingBasin;
using torrix::test::Section;
using torrix::test::ToTheOutlet;

// The basin's tracers: "chl" and "uni", both conservative, tables every step in "out/".
void TwoTracers(RoutingBasin& basin) {
  basin.tracers.assign(3, tracerdefinition{});
  const char* names[3] = {"", "chl", "uni"};
  for (int t = 1; t <= 2; ++t) {
    tracerdefinition& d = basin.tracers[static_cast<std::size_t>(t)];
    d.name = names[t];
    d.half_time = -9999.0;
    d.path = "out/";
    d.statext = "table";
    d.statcode = 2001;
  }
}

Made MakeTraced(RoutingBasin& basin, const std::string& content, int tracers) {
  Made m;
  const std::string file = basin.ControlFile(content);
  m.thrown = torrix::test::ThrownCode([&] {
    m.module = std::make_unique<abflussmodellklasse>(
        &m.status, basin.Context("routing_model", file), 0, tracers, basin.tracers.data());
  });
  return m;
}

// 3 enters 5 through OL, 4 and 6 through one SUMTRIB channel; 5 and 7 enter 8.
const std::string kTracerNetwork =
    "TG 5 (area= 40, factor= 1.0)\nOL 3 " + kChannel + "\nSUMTRIB 4&6 " + kChannel +
    "\nTG 8 (area= 60, factor= 1.0)\nOL 5 " + kChannel + "\nOL 7 " + kChannel + "\n";

TEST(RoutingTracers, EachTracerHasItsTableAndNoTracerNone) {
  for (int tracers : {0, 2}) {
    SCOPED_TRACE(tracers);
    RoutingBasin basin;
    TwoTracers(basin);
    InDirectory cd(basin.dir.Path());
    std::filesystem::create_directory("out");
    Made m = MakeTraced(basin, Section(ToTheOutlet(kTracerNetwork)), tracers);
    ASSERT_EQ(m.status, 0) << Fatal(basin);
    torrix::SubbasinFlowTableStore qg;
    qg.Allocate(tracers, 12);
    for (int s = 1; s <= 12; ++s) {
      qg.Table()[0][s] = 0.2;
      for (int t = 1; t <= tracers; ++t)
        qg.Table()[t][s] = t == 1 ? 1.0 / 3.0 : 2.0 / 3.0 * s;
    }
    m.module->SetQg(qg.Table());
    m.module->InitRouting();
    for (int step = 1; step <= 3; ++step)
      m.module->RunTimeStep(step, 1, 1, 2001);
    m.module->FlushBuffers();
    if (tracers == 0) {
      EXPECT_TRUE(std::filesystem::is_empty("out"));
      m.module->DeleteModule();
      continue;
    }
    // "%s%.3s%.5s.%.3s": path, tracer, module, extension cut to three characters.
    for (const char* file : {"out/chlrouti.tab", "out/unirouti.tab"})
      ASSERT_TRUE(std::filesystem::exists(file)) << file;
    std::istringstream table(torrix::test::ReadFile("out/chlrouti.tab"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(table, line);)
      lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u); // three header lines, three steps
    EXPECT_EQ(lines[1], "tracer concentration for tracer 1 (chl) _submodel:routing_model");
    // Subbasin 1 has no channel of its own: its slot keeps its runoff's 1/3, printed "%.6g".
    std::istringstream row(lines[5]);
    std::vector<std::string> fields;
    for (std::string f; std::getline(row, f, '\t');)
      fields.push_back(f);
    ASSERT_GE(fields.size(), 5u);
    EXPECT_EQ(fields[4], "0.333333");
    // Every subbasin and its outlets carry the uniform 1/3.
    for (std::size_t j = 4; j < 4 + 12; ++j)
      EXPECT_NEAR(std::stod(fields[j]), 1.0 / 3.0, 1e-6) << j;
    std::istringstream second(torrix::test::ReadFile("out/unirouti.tab"));
    std::string title;
    std::getline(second, title);
    std::getline(second, title);
    EXPECT_EQ(title, "tracer concentration for tracer 2 (uni) _submodel:routing_model");
    m.module->DeleteModule();
  }
}

// The managed river of tests/routing/managedriver_test.cpp (intake in 5 feeding inflow 1 of 8,
// whose reservoir pays an external abstraction), with an external inflow 2 of 9 whose file
// holds the tracers from its column 6 on (value columns 2 and 3), and two tracers: tracer 1 at
// concentrations that change with subbasin and step, tracer 2 at 1 everywhere.
const std::string kTracedRiver =
    "TG 5 (area= 40, factor= 1.0)\nOL 3 " + kChannel + "\nSUMTRIB 4&6 " + kChannel +
    "\nAL 1 = intern 0.05 0.5 100 mm)\nTG 8 (area= 60, factor= 1.0)\nOL 5 " + kChannel + "\nOL 7 " +
    kChannel + "\nZL 1 = intern " + kChannel +
    "\nSP 1 file= res1.txt V0= 200000 C0= 4 1 0 0 0 0 0 0 0\nAL 2 = extern taken.txt 0 0.3 1 "
    "m3/s)\nTG 9 (area= 10, factor= 1.0)\nZL 2 = extern inflow.txt 1 6 " +
    kChannel + "\n";
const std::string kTracedRules = "[abstraction_rule_reservoir_1]\n2\n0 1\n1e6 20\n";

TEST(RoutingTracers, TheNetworkKeepsItsTracerMassAndAUniformConcentration) {
  RoutingBasin basin;
  TwoTracers(basin);
  basin.settings.startDate = {1, 1, 1, 2001};
  InDirectory cd(basin.dir.Path());
  std::filesystem::create_directory("out");
  const int steps = 150;
  auto date = [](int step) {
    return std::pair<int, int>{(step - 1) % 24 + 1, 1 + (step - 1) / 24};
  };
  // [m3/s], as the file holds it.
  auto external = [](int step) {
    return std::stod(std::to_string(0.5 + 0.4 * std::sin(step / 4.0)));
  };
  auto externalConc = [](int step) { return step % 9 == 5 ? -9999.0 : 6.0 + step % 3; };
  std::string file = "inflow [m3/s], a column, chl, uni\n";
  for (int step = 1; step <= steps; ++step)
    file += "2001 1 " + std::to_string(date(step).second) + " " + std::to_string(date(step).first) +
            " " + std::to_string(external(step)) + " 77 " + std::to_string(externalConc(step)) +
            " 1\n";
  torrix::test::WriteFile(basin.dir.File("inflow.txt"), file);
  Made m = MakeTraced(basin, Section(ToTheOutlet(kTracedRiver)) + kTracedRules, 2);
  ASSERT_EQ(m.status, 0) << Fatal(basin);
  abflussmodellklasse& module = *m.module;
  routingclass& five = *module.routingElements[0];
  routingclass& eight = *module.routingElements[1];
  const SP_class& reservoir = *eight.reservoirs[0];
  EXPECT_EQ(reservoir.state, (std::vector<double>{200000.0, 4.0, 1.0}));

  torrix::SubbasinFlowTableStore qg;
  qg.Allocate(2, 12);
  auto runoff = [](int step, int s) {
    return 0.2 * (1.0 + std::sin(step / 3.0 + s)) + (step % 29 == 4 ? 3.0 : 0.0);
  };
  auto runoffConc = [](int step, int s) { return 1.0 + 0.5 * s + 3.0 * ((step / 7 + s) % 2); };
  auto setRunoff = [&](int step) {
    for (int s = 1; s <= 12; ++s) {
      qg.Table()[0][s] = runoff(step, s);
      qg.Table()[1][s] = runoffConc(step, s);
      qg.Table()[2][s] = 1.0;
    }
  };
  setRunoff(0);
  module.SetQg(qg.Table());
  module.InitRouting();

  // [mm x km2 x concentration]: the channels (an inflow's over its 20 km2) and the reservoir.
  auto held = [&](int t) {
    double amount = reservoir.Volume() / 1000.0 * reservoir.state[static_cast<std::size_t>(t)];
    for (const auto& e : module.routingElements)
      for (int k = 1; k <= e->Channels(); ++k)
        amount += e->ChannelTracer(k, t) * e->ChannelInputArea(k);
    return amount;
  };
  const double start = held(1);
  double before = start, totalIn = 0.0, totalOut = 0.0, intake = 0.0, abstracted = 0.0;
  for (int step = 1; step <= steps; ++step) {
    setRunoff(step);
    const double volume = reservoir.Volume(), concentration = reservoir.state[1];
    module.RunTimeStep(date(step).first, date(step).second, 1, 2001);
    double in = 0.0;
    for (int s = 1; s <= 12; ++s)
      in += runoff(step, s) * 10.0 * runoffConc(step, s);
    // The external inflow's m3/s x 3.6 [mm x km2], at its file's concentration (-9999: 0).
    in += external(step) * 3.6 * std::max(externalConc(step), 0.0);
    // The intake's water leaves 5 as mm over 40 km2 and reaches 8 as m3/s, converted with the
    // model's 16.6666667 for 50 / 3: the water it gains on the way carries its tracer too.
    const double a = five.stepAbstraction;
    const double arrived =
        routingclass::ConvertM3sToMm(routingclass::ConvertMmToM3s(a, 40.0, 60.0), 20.0, 60.0) *
        20.0;
    in += (arrived - a * 40.0) * five.elementFlow[1];
    intake += a;
    // So does the water 8's outlet hands its reservoir as m3/s, 3.6 x 16.6666667 / 60 x its mm
    // over 60 km2, at the concentration the reservoir's mixing took in.
    const auto& terms = reservoir.terms;
    const double qin = terms[torrix::kQin].m3;
    const double kept = volume - terms[torrix::kIrrig].m3 - terms[torrix::kAbstr].m3;
    const double cin = (reservoir.state[1] * (kept + qin) - kept * concentration) / qin;
    in += (qin / 1000.0 - terms[torrix::kQin].m3s * 60.0 / 16.6666667) * cin;
    // Abstraction 2 leaves the model at the reservoir's concentration.
    const double out = module.flowTable[12] * module.routingElements.back()->OutletArea() *
                           module.concentration[1][12] +
                       reservoir.terms[torrix::kAbstr].m3 / 1000.0 * eight.elementFlow[1];
    abstracted += reservoir.terms[torrix::kAbstr].m3;
    const double now = held(1);
    ASSERT_NEAR(in, out + (now - before), 1e-12 * std::max(in, 1.0)) << "step " << step;
    totalIn += in;
    totalOut += out;
    before = now;
    // The uniform tracer: 1 in every slot, channel lane and the reservoir.
    for (int s = 1; s <= 12; ++s)
      ASSERT_NEAR(module.concentration[2][s], 1.0, 1e-12) << "step " << step << " slot " << s;
    ASSERT_NEAR(reservoir.state[2], 1.0, 1e-12);
  }
  EXPECT_GT(intake, 1.0);
  EXPECT_GT(abstracted, 0.0);
  EXPECT_NEAR(held(1) - start, totalIn - totalOut, 1e-9 * std::max(totalIn, start));
  // The external inflow's slot holds its file's concentration of the last step.
  EXPECT_EQ(module.concentration[1][12 + 2], externalConc(steps));
  module.DeleteModule();
}

TEST(RoutingTracers, AReservoirStartsAtC0AndDecaysByTheRoutingStep) {
  // No inflow and no release: a tracer of one day's half-life halves in 24 hourly steps, a
  // conservative one keeps its C0; the slot below the reservoir carries its concentrations.
  RoutingBasin basin;
  TwoTracers(basin);
  basin.tracers[1].radioactive = 1;
  basin.tracers[1].half_time = 1.0;
  InDirectory cd(basin.dir.Path());
  std::filesystem::create_directory("out");
  Made m = MakeTraced(basin,
                      Section(ToTheOutlet("TG 9 (area= 10, factor= 1)\nSP 1 file= res1.txt V0= "
                                          "5e5 C0= 3 7 1 1 1 1 1 1 1\n")) +
                          "[abstraction_rule_reservoir_1]\n2\n0 0\n1e9 0\n",
                      2);
  ASSERT_EQ(m.status, 0) << Fatal(basin);
  const SP_class& reservoir = *m.module->routingElements[0]->reservoirs[0];
  EXPECT_EQ(reservoir.decay[2], 1.0);
  EXPECT_NEAR(reservoir.decay[1], 0.9715319, 5e-8);
  torrix::SubbasinFlowTableStore qg;
  qg.Allocate(2, 12);
  m.module->SetQg(qg.Table());
  m.module->InitRouting();
  // The passes change neither volume nor concentrations.
  EXPECT_EQ(reservoir.state, (std::vector<double>{5e5, 3.0, 7.0}));
  for (int step = 1; step <= 24; ++step)
    m.module->RunTimeStep(step, 1, 1, 2001);
  EXPECT_EQ(reservoir.Volume(), 5e5);
  // 1.442695041111 for 1 / ln 2 leaves 1.5 (1 + 1e-10).
  EXPECT_NEAR(reservoir.state[1], 1.5, 1e-9);
  EXPECT_EQ(reservoir.state[2], 7.0);
  EXPECT_EQ(m.module->concentration[1][9], reservoir.state[1]);
  m.module->FlushBuffers();
  // The reservoir table names the tracers and ends its rows with their concentrations.
  std::istringstream table(torrix::test::ReadFile("res1.txt"));
  std::string header, row;
  std::getline(table, header);
  EXPECT_EQ(header.substr(header.size() - 8), "\tchl\tuni");
  for (std::string line; std::getline(table, line);)
    row = line;
  EXPECT_EQ(row.substr(row.rfind('\t') - 3), "1.5\t7");
  m.module->DeleteModule();
}

TEST(RoutingTracers, TheIrrigationOffersCarryTheirWatersConcentrations) {
  // Subbasins 1, 2, 3 of 20, 30, 50 km2 with runoff of 1 mm per step at 3, 5 and 7; 1 enters 2,
  // 2 enters 3, whose outlet holds a reservoir; demands of 0.3, 0.1 and 0.2 mm per step. In
  // steady state (tests/routing/routingstep_test.cpp for the water): 1 is offered its runoff at
  // 3; 2's outlet mixes its 30 mm x km2 at 5 with 14 from 1 at 3; 3's outlet its 50 at 7 with
  // the 41 that 2 let go. A withdrawal changes no concentration, so the reservoir fills at 3's.
  RoutingBasin basin{100.0, {0.2, 0.3, 0.5}};
  TwoTracers(basin);
  InDirectory cd(basin.dir.Path());
  std::filesystem::create_directory("out");
  const std::string network = "TG 2 (area= 50, factor= 1.0)\nOL 1 " + kChannel +
                              "\nTG 3 (area= 100, factor= 0.5)\nOL 2 " + kChannel +
                              "\nSP 1 file= res1.txt V0= 200000 C0= 0 0 0 0 0 0 0 0 0\n";
  Made m = MakeTraced(basin,
                      Section(network, "10 10000 30 4", "0  column descriptors\n", "0") +
                          "[abstraction_rule_reservoir_1]\n2\n0 1\n1e6 20\n",
                      2);
  ASSERT_EQ(m.status, 0) << Fatal(basin);
  abflussmodellklasse& module = *m.module;
  torrix::SubbasinFlowTableStore qg;
  qg.Allocate(2, 3);
  for (int s = 1; s <= 3; ++s) {
    qg.Table()[0][s] = 1.0;
    qg.Table()[1][s] = 1.0 + 2.0 * s;
    qg.Table()[2][s] = 1.0;
  }
  std::vector<zonerecord> withdrawal{basin.zones};
  module.SetQg(qg.Table());
  module.InitRouting();
  module.SetIrrigationWithdrawal(withdrawal.data());
  const double demand[4] = {0.0, 0.3, 0.1, 0.2};
  for (int step = 1; step <= 400; ++step) {
    for (int s = 1; s <= 3; ++s) {
      withdrawal[static_cast<std::size_t>(s)].sx = 2.0 * demand[s];
      withdrawal[static_cast<std::size_t>(s)].RelCellSum = 2.0;
    }
    module.RunTimeStep(step % 24 + 1, 1 + step / 24, 1, 2001);
  }
  double** river = module.GetMaxIrrig();
  double** reservoirs = module.GetMaxIrrigFromReservoirs();
  const double at2 = (30.0 * 5.0 + 14.0 * 3.0) / 44.0;
  const double at3 = (50.0 * 7.0 + 41.0 * at2) / 91.0;
  EXPECT_NEAR(river[0][1], 1.0, 1e-9); // the water as routingstep_test has it
  EXPECT_EQ(river[1][1], 3.0);
  EXPECT_NEAR(river[1][2], at2, 1e-9);
  EXPECT_NEAR(river[1][3], at3, 1e-9);
  EXPECT_NEAR(reservoirs[1][3], at3, 1e-9);
  EXPECT_EQ(reservoirs[1][3], module.routingElements[1]->reservoirs[0]->state[1]);
  for (int s = 1; s <= 3; ++s)
    EXPECT_NEAR(river[2][s], 1.0, 1e-12) << s;
  EXPECT_NEAR(reservoirs[2][3], 1.0, 1e-12);
  module.DeleteModule();
}

// The module basin's 2 x 3 cells, zone 7 on four of them, as routing subbasin 7 with lake 5 on
// the cells (1, 2) and (1, 3): bottoms 100 m, full at 102 m. The soil model's grids and its
// stack of tracer 1 (levels 0..2) are registered by hand; the test plays the soil model.
struct LakeBasin {
  RoutingBasin basin;
  InDirectory cd{basin.dir.Path()};
  std::vector<torrix::ColumnRange> ranges = std::vector<torrix::ColumnRange>(3, {1, 3});
  std::vector<double**> grids;
  std::vector<double> stackValues = std::vector<double>(3 * 4 * 3, 0.0);
  std::vector<double*> stackCells = std::vector<double*>(3 * 4, nullptr);
  std::vector<double**> stackRows = std::vector<double**>(3, nullptr);
  Made m;

  double** Register(int index, const char* name, double value) {
    double** g = basin.memory.AllocMatrix(1, 2, 0, 3, 2);
    for (int r = 1; r <= 2; ++r)
      std::fill(g[r], g[r] + 4, value);
    basin.table[static_cast<std::size_t>(index)].registryName = name;
    basin.table[static_cast<std::size_t>(index)].fileName = name;
    basin.table[static_cast<std::size_t>(index)].data = g;
    grids.push_back(g);
    return g;
  }
  explicit LakeBasin(int readGrids) {
    TwoTracers(basin);
    basin.settings.columnRanges = ranges.data();
    std::filesystem::create_directory("out");
    Register(2, "[elevation_model]", 100.0);
    double** codes = Register(3, "lake_codes", -9999.0);
    codes[1][2] = codes[1][3] = 5.0;
    double** full = Register(4, "max_ponding_storage", 0.0);
    full[1][2] = full[1][3] = 2000.0;
    Register(5, "ponding_storage", 0.0);
    Register(6, "real_transpiration0", 0.0);
    Register(7, "precipitation", 0.0);
    for (int r = 1; r <= 2; ++r) {
      stackRows[static_cast<std::size_t>(r)] = stackCells.data() + r * 4;
      for (int c = 0; c <= 3; ++c)
        stackCells[static_cast<std::size_t>(r * 4 + c)] = stackValues.data() + (r * 4 + c) * 3;
    }
    gridentry& stack = basin.table[8];
    stack.registryName = stack.fileName = "concstor_tracer_1_unsatzon_model";
    stack.stack = stackRows.data();
    stack.levelCount = 2;
    if (readGrids != 0) {
      // The ponds and the soil's surface store before the run: 500 and 1500 mm with amounts
      // of concentration 2 and 6.
      Pond(2) = 500.0;
      Pond(3) = 1500.0;
      Level0(2) = 1000.0;
      Level0(3) = 9000.0;
    }
    m = MakeTraced(basin,
                   Section(ToTheOutlet("TG 7 (area= 10, factor= 1)\nSP 5 file= lake5.txt V0= "
                                       "20000 C0= 3 0 0 0 0 0 0 0 0\n")) +
                       "[abstraction_rule_reservoir_5]\n2\n0 0\n1e9 0\n[lake_model]\n1  flow "
                       "control parameter for\n1  initialization method for\n0.08  albedo\n"
                       "0.001  z0\n" +
                       std::to_string(readGrids) + "  readgrids for\n",
                   1);
  }
  ~LakeBasin() {
    m.module.reset();
    for (double** g : grids)
      basin.memory.FreeMatrix(g, 1, 2, 0, 3);
  }
  double& Pond(int c) { return basin.table[5].data[1][c]; }
  double& Level0(int c) { return stackRows[1][c][0]; }
  const SP_class& Lake() const { return *m.module->routingElements[0]->reservoirs[0]; }
};

TEST(RoutingTracers, ALakeTakesItsTracerFromTheSoilsSurfaceStoreAndGivesItBack) {
  for (int readGrids : {0, 1}) {
    SCOPED_TRACE(readGrids);
    LakeBasin b(readGrids);
    ASSERT_EQ(b.m.status, 0) << Fatal(b.basin);
    abflussmodellklasse& module = *b.m.module;
    ASSERT_TRUE(b.Lake().IsLake());
    module.InitLakeModelMPI(0);
    // Read from the grids: all of the ponds' water and tracer, (1000 + 9000) / 2000 mm. Else the
    // lake's 20000 m3 at C0 = 3 lie 1 m deep on both cells: 3 x 1000 mm of tracer on each.
    const double c0 = readGrids != 0 ? 5.0 : 3.0;
    EXPECT_NEAR(b.Lake().Volume(), 20000.0, 1e-9);
    EXPECT_NEAR(b.Lake().state[1], c0, 1e-12);
    if (readGrids == 0) {
      for (int c : {2, 3})
        EXPECT_NEAR(b.Level0(c), 3000.0, 1e-9) << c;
    }
    torrix::SubbasinFlowTableStore qg;
    qg.Allocate(1, 12);
    module.SetQg(qg.Table());
    module.InitRouting();
    // The soil model's step: 10 mm of rain at concentration 4 on each lake cell, into its ponds
    // and its surface store; no inflow, no release.
    for (int c : {2, 3}) {
      b.basin.table[7].data[1][c] = 10.0;
      b.Pond(c) += 10.0;
      b.Level0(c) += 40.0;
    }
    module.RunTimeStep(1, 1, 1, 2001);
    // 20200 m3 at (20000 c0 + 200 x 4) / 20200, spread flat: 1010 mm on each cell, its tracer
    // the lake's concentration times it.
    const double c = (20000.0 * c0 + 200.0 * 4.0) / 20200.0;
    EXPECT_NEAR(b.Lake().Volume(), 20200.0, 1e-9);
    EXPECT_NEAR(b.Lake().state[1], c, 1e-12);
    for (int cell : {2, 3}) {
      EXPECT_NEAR(b.Pond(cell), 1010.0, 1e-9) << cell;
      EXPECT_NEAR(b.Level0(cell), 1010.0 * c, 1e-9) << cell;
    }
    EXPECT_NEAR(module.concentration[1][7], c, 1e-12);
    module.DeleteModule();
  }
}

} // namespace
