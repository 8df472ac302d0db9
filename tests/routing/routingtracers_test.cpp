// Tracers in the discharge routing: the tracer tables (names, title, "%.6g", none without
// tracers), the tracer mass of a network with a joined tributary, internal and external
// inflows, abstractions and a reservoir closing step by step, a uniform concentration staying
// uniform through it, and a reservoir's start concentrations and decay.
#include "core/subbasintables.h"
#include "routing/abfluss.h"
#include "routing/abstraction.h"
#include "routing/reservoir.h"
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

} // namespace
