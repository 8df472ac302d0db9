// Reservoirs: the reservoir table's columns and header lines; the storage balance over a
// hand-made flood, checked step by step against volumes computed by hand; an empty reservoir
// that releases nothing; irrigation and abstraction beyond the volume; no table rows in the
// initialisation passes of the routing; the reservoir's volume through the state file; and the
// faults of a reservoir's description.
#include "core/diagstream.h"
#include "routing/abfluss.h"
#include "routing/reservoir/abstraction.h"
#include "routing/reservoir/reservoir.h"
#include "routing/routingelement.h"
#include "tests/routing/routingbasin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::test::Fatal;
using torrix::test::InDirectory;
using torrix::test::Made;
using torrix::test::Make;
using torrix::test::ReadFile;
using torrix::test::RoutingBasin;
using torrix::test::Section;
using torrix::test::ToTheOutlet;
using torrix::test::WriteFile;

// A rule table that asks for 5 m3/s at every volume above 0 m3.
const std::string kFiveCubicMetres = "2\n0 5\n1e9 5\n";
const std::string kNoTracers = " C0= 0 0 0 0 0 0 0 0 0";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');)
    fields.push_back(field);
  return fields;
}

// One reservoir on its own, as a routing element sets it up: code 3 in routing subbasin 9,
// its table in the basin's scratch directory, its rules from a control file.
struct OneReservoir {
  RoutingBasin basin;
  SP_class sp;
  std::string table = basin.dir.File("res3.txt");

  OneReservoir(const std::string& afterCode, const std::string& rules, int tracers = 0) {
    const std::string text = "TG 9 (area= 10, factor= 1) SP 3" + afterCode;
    sp.Init(*basin.diag.Stream(), tracers, basin.tracers.data(), 9, basin.dir.Path() + "/");
    sp.ReadParameters(3, text, text.find("SP 3") + 4, "line 10 of control.txt");
    sp.OpenOutputTable();
    const std::string file = basin.ControlFile("[abstraction_rule_reservoir_3]\n" + rules);
    std::FILE* control = std::fopen(file.c_str(), "r");
    sp.ReadRules(control, file);
    std::fclose(control);
  }
  // One step of dt = 60 min with inflow [m3/s] and the volumes asked of it [m3].
  void Step(double inflow, long month, double irrigation = 0.0, double abstraction = 0.0,
            const double* concentrations = nullptr) {
    const long year = month > 0 ? 2001 : 0, day = month > 0 ? 3 : 0, hour = month > 0 ? 7 : 0;
    sp.Balance(60.0, irrigation, abstraction, nullptr, concentrations, inflow, {}, year, month, day,
               hour);
    sp.StoreOutputRow(year, month, day, hour);
  }
};

TEST(Reservoir, TheTableHasItsColumnsUnderThreeHeaderLines) {
  const std::string names =
      "YY\tMM\tDD\tHH\tW[m]\tA[m2]\tV[m3]\tQin[m3]\tQin[mm]\tQin[m3s]\tQout[m3]\tQout[mm]\t"
      "Qout[m3s]\tIrrig[m3]\tIrrig[mm]\tIrrig[m3s]\tQGW[m3]\tQGW[mm]\tQGW[m3s]\tETR[m3]\tETR[mm]\t"
      "ETR[m3s]\tPREC[m3]\tPREC[mm]\tPREC[m3s]\tdV[m3]\tdV[mm]\tdV[m3s]\tAbstr[m3]\tAbstr[mm]\t"
      "Abstr[m3s]\tErr[m3]\tErr[mm]\tErr[m3s]";
  struct Case {
    int tracers;
    std::string header;
  } const cases[] = {{0, names}, {1, names + "\tchl"}};
  for (const Case& c : cases) {
    OneReservoir r(" file= res3.txt V0= 1e6 C0= 2.5 0 0 0 0 0 0 0 0", kFiveCubicMetres, c.tracers);
    const double inflowConcentration[2] = {0.0, 4.0};
    r.Step(1.0, 5, 0.0, 0.0, inflowConcentration);
    r.sp.FlushBuffers(1);
    const std::vector<std::string> lines = Lines(ReadFile(r.table));
    ASSERT_EQ(lines.size(), 4u) << c.tracers;
    EXPECT_EQ(Fields(lines[0]).size(), 34u + static_cast<std::size_t>(c.tracers));
    EXPECT_EQ(lines[0], c.header);
    EXPECT_EQ(lines[1], "reservoir_3");
    EXPECT_EQ(lines[2], c.header);
    const std::vector<std::string> row = Fields(lines[3]);
    ASSERT_EQ(row.size(), 34u + static_cast<std::size_t>(c.tracers));
    EXPECT_EQ(row[0], "2001");
    EXPECT_EQ(row[1], " 5"); // right-aligned in two places
    EXPECT_EQ(row[2], " 3");
    EXPECT_EQ(row[3], " 7");
    // 1e6 m3 + 1 m3/s x 3600 s - 5 m3/s x 3600 s; no level, no area, so no mm.
    const double expected[30] = {0, 0, 985600, 3600, 0, 1, 18000, 0, 5};
    for (int j = 0; j < 30; ++j)
      EXPECT_NEAR(std::stod(row[static_cast<std::size_t>(4 + j)]), expected[j],
                  1e-5 * (1.0 + expected[j]))
          << "column " << 4 + j << ", tracers " << c.tracers;
    if (c.tracers == 1) { // 1e6 m3 at 2.5 mixed with 3600 m3 at 4
      EXPECT_NEAR(std::stod(row[34]), (1e6 * 2.5 + 3600.0 * 4.0) / (1e6 + 3600.0), 1e-5);
    }
  }
}

TEST(Reservoir, TheVolumeFollowsInflowAndReleaseOverAFlood) {
  // A triangular flood into an empty reservoir that releases 5 m3/s whenever it holds water:
  // by hand, each hour adds (Qin - 5) x 3600 m3 once it holds water, and it empties at 18000
  // m3 an hour after the flood.
  const double inflow[20] = {0, 10, 20, 30, 20, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  double expected[20] = {0, 18000, 72000, 162000, 216000, 234000};
  for (int k = 6; k < 20; ++k)
    expected[k] = std::max(0.0, 234000.0 - 18000.0 * (k - 5));
  OneReservoir r(" file= res3.txt V0= 0" + kNoTracers, kFiveCubicMetres);
  double before = 0.0, in = 0.0, out = 0.0;
  for (int k = 0; k < 20; ++k) {
    r.Step(inflow[k], 6);
    const double V = r.sp.Volume();
    EXPECT_NEAR(V, expected[k], 1e-6) << "hour " << k + 1;
    // V(t+1) = V(t) + (Qin - Qout) dt, to rounding, and the table's terms say the same.
    EXPECT_NEAR(V, before + (inflow[k] - r.sp.Qout) * 3600.0, 1e-6) << "hour " << k + 1;
    EXPECT_GE(r.sp.Qout, 0.0);
    EXPECT_DOUBLE_EQ(r.sp.terms[torrix::kQin].m3, inflow[k] * 3600.0);
    EXPECT_DOUBLE_EQ(r.sp.terms[torrix::kQout].m3, r.sp.Qout * 3600.0);
    in += r.sp.terms[torrix::kQin].m3;
    out += r.sp.terms[torrix::kQout].m3;
    before = V;
  }
  EXPECT_NEAR(in - out, r.sp.Volume(), 1e-6);
  EXPECT_NEAR(r.sp.Qout, 0.0, 1e-9); // empty again (to rounding): nothing more leaves
  r.sp.FlushBuffers(1);
  const std::vector<std::string> lines = Lines(ReadFile(r.table));
  ASSERT_EQ(lines.size(), 23u);
  for (int k = 0; k < 20; ++k)
    EXPECT_NEAR(std::stod(Fields(lines[static_cast<std::size_t>(3 + k)])[6]), expected[k],
                1e-3 + 1e-5 * expected[k])
        << "row " << k + 1;
}

TEST(Reservoir, AnEmptyReservoirReleasesNothing) {
  struct Case {
    const char* what;
    double inflow; // [m3/s]
    long month;    // 0: an initialisation pass
  } const cases[] = {
      {"initialisation pass with inflow", 10.0, 0},
      {"dated step without inflow", 0.0, 4},
  };
  for (const Case& c : cases) {
    OneReservoir r(" file= res3.txt V0= 0" + kNoTracers, kFiveCubicMetres);
    for (int step = 0; step < 3; ++step) {
      r.Step(c.inflow, c.month);
      EXPECT_EQ(r.sp.Qout, 0.0) << c.what;
      EXPECT_EQ(r.sp.Volume(), 0.0) << c.what;
    }
  }
}

TEST(Reservoir, IrrigationAndAbstractionBeyondTheVolumeLeaveItEmpty) {
  // 10000 m3 held, no inflow: the reservoir pays irrigation first, then abstractions, as far
  // as its water goes, and books what it paid.
  struct Case {
    double irrigation, abstraction;         // asked [m3]
    double paidIrrigation, paidAbstraction; // [m3]
  } const cases[] = {
      {12000, 0, 10000, 0},
      {0, 15000, 0, 10000},
      {6000, 7000, 6000, 4000},
      {-50, 10500, 0, 10000}, // nothing negative is paid back into the reservoir
  };
  for (const Case& c : cases) {
    OneReservoir r(" file= res3.txt V0= 1e4" + kNoTracers, kFiveCubicMetres);
    r.Step(0.0, 7, c.irrigation, c.abstraction);
    EXPECT_EQ(r.sp.Volume(), 0.0) << c.irrigation << " " << c.abstraction;
    EXPECT_EQ(r.sp.Qout, 0.0);
    EXPECT_DOUBLE_EQ(r.sp.terms[torrix::kIrrig].m3, c.paidIrrigation);
    EXPECT_DOUBLE_EQ(r.sp.terms[torrix::kAbstr].m3, c.paidAbstraction);
    EXPECT_DOUBLE_EQ(r.sp.terms[torrix::kAbstr].m3s, c.paidAbstraction / 3600.0);
    EXPECT_DOUBLE_EQ(1e4 - r.sp.terms[torrix::kIrrig].m3 - r.sp.terms[torrix::kAbstr].m3,
                     r.sp.Volume());
  }
}

// A reservoir whose rule evaluation finds more for its mode-8 abstraction than the balance holds
// (the two disagree, as after a change of the volume between them).
struct Overasking : SP_class {
  double EvaluateRules(double**, double, double, std::span<AL_class* const> abstractions, long,
                       long, long, long) override {
    for (AL_class* al : abstractions)
      al->values[0] = 50.0; // [m3/s]
    return 0.0;
  }
};

TEST(Reservoir, AVolumeAbstractionTakesOnlyTheWaterHeld) {
  // 1000 m3 held, 0.1 m3/s flowing in for an hour: 1360 m3 in all, released by nothing; the
  // mode-8 element asks 10 m3/s (36000 m3) of it by its rules, or 50 m3/s past them.
  for (const bool pastTheRules : {false, true}) {
    RoutingBasin basin;
    const std::string control =
        basin.ControlFile("[abstraction_rule_reservoir_3]\n2\n0 0\n1e9 0\n"
                          "[abstraction_rule_abstraction_4]\n2\n0 10\n1e9 10\n");
    std::unique_ptr<SP_class> sp =
        pastTheRules ? std::make_unique<Overasking>() : std::make_unique<SP_class>();
    sp->Init(*basin.diag.Stream(), 0, nullptr, 9, basin.dir.Path() + "/");
    const std::string text = "SP 3 file= r.txt V0= 1000" + kNoTracers;
    sp->ReadParameters(3, text, 4, "line 10 of control.txt");
    AL_class al;
    al.log = basin.diag.Stream();
    al.code = 4;
    al.mode = 8;
    al.dt = 60.0;
    al.values.assign(1, 0.0);
    std::FILE* file = std::fopen(control.c_str(), "r");
    sp->ReadRules(file, control);
    al.ReadRules(file, control);
    std::fclose(file);
    AL_class* const elements[1] = {&al};
    sp->Balance(60.0, 0.0, 0.0, nullptr, nullptr, 0.1, elements, 2001, 8, 1, 12);
    EXPECT_NEAR(sp->terms[torrix::kAbstr].m3, 1360.0, 1e-9) << pastTheRules;
    EXPECT_NEAR(al.values[0] * 3600.0, 1360.0, 1e-9) << pastTheRules; // what the inflow gets
    EXPECT_NEAR(sp->Volume(), 0.0, 1e-9) << pastTheRules;
    EXPECT_GE(sp->Volume(), 0.0);
    EXPECT_EQ(sp->Qout, 0.0);
  }
}

// Subbasin 9 (10 km2, no channel) holds reservoir 1 at its outlet; the rest drains to 12.
std::string ReservoirNetwork(const std::string& v0) {
  return Section(ToTheOutlet("TG 9 (area= 10, factor= 1)\nSP 1 file= res1.txt V0= " + v0 +
                             kNoTracers + "\n")) +
         "[abstraction_rule_reservoir_1]\n" + kFiveCubicMetres;
}

TEST(Reservoir, TheRoutingWritesRowsForDatedStepsOnly) {
  RoutingBasin basin;
  InDirectory cd(basin.dir.Path());
  const Made m = Make(basin, ReservoirNetwork("0"));
  ASSERT_EQ(m.status, 0) << Fatal(basin);
  routingclass& e9 = *m.module->routingElements[0];
  ASSERT_EQ(e9.reservoirs.size(), 1u);
  SP_class& sp = *e9.reservoirs[0];
  EXPECT_EQ(sp.Qout, 0.0); // the release at the start date, cut to the empty volume

  torrix::SubbasinFlowTableStore qg;
  qg.Allocate(0, 12);
  qg.Table()[0][9] = 1.2; // mm per hour over 10 km2: 1.2 x 10 x 1000 / 3600 m3/s
  m.module->SetQg(qg.Table());
  m.module->InitRouting();
  m.module->FlushBuffers();
  EXPECT_EQ(Lines(ReadFile("res1.txt")).size(), 3u); // the passes write no row
  EXPECT_EQ(sp.Volume(), 0.0);                       // and fill nothing
  EXPECT_EQ(sp.Qout, 0.0);

  double stored = 0.0;
  for (long hour = 1; hour <= 4; ++hour) {
    m.module->RunTimeStep(hour, 1, 1, 2001);
    EXPECT_NEAR(sp.terms[torrix::kQin].m3s, 1.2 * 10.0 * 1000.0 / 3600.0, 1e-6);
    stored += sp.terms[torrix::kQin].m3 - sp.terms[torrix::kQout].m3;
    EXPECT_NEAR(sp.Volume(), stored, 1e-6) << hour;
    // The release leaves the routing subbasin, as mm per hour over its 10 km2.
    EXPECT_NEAR(m.module->flowTable[9], sp.Qout * 3600.0 / 10.0 / 1000.0, 1e-6);
  }
  m.module->FlushBuffers();
  const std::vector<std::string> lines = Lines(ReadFile("res1.txt"));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(Fields(lines[6])[3], " 4");
  m.module->DeleteModule();
}

TEST(Reservoir, TheStateFileCarriesTheVolumeExactly) {
  RoutingBasin basin;
  InDirectory cd(basin.dir.Path());
  torrix::SubbasinFlowTableStore qg;
  qg.Allocate(0, 12);
  qg.Table()[0][9] = 1.7;
  auto setUp = [&] {
    Made m = Make(basin, ReservoirNetwork("12345.678"));
    EXPECT_EQ(m.status, 0) << Fatal(basin);
    m.module->gridFiles.DefaultOutputDirectory.clear();
    m.module->gridFiles.InitialStateDirectory.clear();
    m.module->SetQg(qg.Table());
    m.module->InitRouting();
    return m;
  };
  Made first = setUp();
  for (long hour = 1; hour <= 5; ++hour)
    first.module->RunTimeStep(hour, 1, 1, 2001);
  first.module->ReadStorageFile("state", 0); // keeps the name, reads nothing
  first.module->WriteStorageFile();
  const std::string written = ReadFile("state");
  const SP_class& a = *first.module->routingElements[0]->reservoirs[0];
  EXPECT_NE(written.find("1 (number of reservoirs)\n"), std::string::npos);

  Made second = setUp();
  const SP_class& b = *second.module->routingElements[0]->reservoirs[0];
  ASSERT_NE(a.Volume(), b.Volume());
  second.module->ReadStorageFile("state", 1);
  EXPECT_EQ(b.Volume(), a.Volume()); // bit for bit
  std::filesystem::rename("state", "first");
  second.module->WriteStorageFile();
  EXPECT_EQ(ReadFile("state"), written);
  first.module->RunTimeStep(6, 1, 1, 2001);
  second.module->RunTimeStep(6, 1, 1, 2001);
  EXPECT_EQ(b.Qout, a.Qout);
  EXPECT_EQ(b.Volume(), a.Volume());

  // A volume that cannot be a volume is refused with its line.
  const std::size_t at = written.find(" (reservoir 1)");
  const std::size_t start = written.rfind('\n', at) + 1;
  WriteFile("state", written.substr(0, start) + "-5 " + written.substr(at));
  Made third = setUp();
  const int code = torrix::test::ThrownCode([&] { third.module->ReadStorageFile("state", 1); });
  EXPECT_EQ(code, 71);
  EXPECT_NE(Fatal(basin).find("the volume of reservoir 1 is negative"), std::string::npos)
      << Fatal(basin);
}

TEST(Reservoir, ADescriptionFaultNamesTheReservoirAndItsLine) {
  const std::string good = " file= r.txt V0= 0" + kNoTracers;
  struct Case {
    const char* what;
    std::string descriptions;
    int code;
    std::vector<std::string> fatal; // pieces of the message
  } const cases[] = {
      {"one code twice",
       "TG 9 (area= 10, factor= 1)\nSP 1" + good + "\nTG 10 (area= 10, factor= 1)\nSP 1" + good +
           "\n",
       35,
       {"the reservoir code 1 is given twice: SP 1 of routing subbasin 9 (line 10 of ",
        " and SP 1 of routing subbasin 10 (line 12 of ", "[abstraction_rule_reservoir_1]"}},
      {"no file",
       "TG 9 (area= 10, factor= 1)\nSP 1 V0= 0" + kNoTracers + "\n",
       35,
       {"for reservoir 1: no \"file =\" found! (SP 1 of routing subbasin 9, line 10 of"}},
      {"no V0",
       "TG 9 (area= 10, factor= 1)\nSP 1 file= r.txt" + kNoTracers + "\n",
       35,
       {"for reservoir 1: no \"V0 =\" found!"}},
      {"no C0",
       "TG 9 (area= 10, factor= 1)\nSP 1 file= r.txt V0= 0\n",
       35,
       {"for reservoir 1: no \"C0 =\" found!"}},
      {"C0 short of nine",
       "TG 9 (area= 10, factor= 1)\nSP 1 file= r.txt V0= 0 C0= 0 0\n",
       35,
       {"\"C0 =\" holds 2 number(s)"}},
      {"negative V0",
       "TG 9 (area= 10, factor= 1)\nSP 1 file= r.txt V0= -3" + kNoTracers + "\n",
       35,
       {"the initial volume V0 is -3 m3"}},
      {"negative C0",
       "TG 9 (area= 10, factor= 1)\nSP 1 file= r.txt V0= 0 C0= 0 0 -0.5 0 0 0 0 0 0\n",
       35,
       {"the initial concentration of tracer 3 in \"C0 =\" is -0.5; a concentration is never "
        "negative (SP 1 of routing subbasin 9, line 10 of "}},
      {"dTmin 0",
       "TG 9 (area= 10, factor= 1)\nSP 1 file= r.txt V0= 0" + kNoTracers + " dTmin= 0\n",
       35,
       {"\"dTmin =\" is not followed by a positive number"}},
      {"dTmin below a second",
       "TG 9 (area= 10, factor= 1)\nSP 1 file= r.txt V0= 0" + kNoTracers + " dTmin= 1e-6\n",
       35,
       {"\"dTmin =\" is 1e-06 s; the sub-step of the rules lasts 1 s or more"}},
      {"no rule section",
       "TG 9 (area= 10, factor= 1)\nSP 2" + good + "\n",
       34,
       {"[abstraction_rule_reservoir_2]"}},
      // Legal, but the rules then run once per step of 60 minutes.
      {"dTmin longer than the step",
       "TG 9 (area= 10, factor= 1)\nSP 1" + good + " dTmin= 7200\n",
       0,
       {"reservoir 1 (SP 1 of routing subbasin 9): its dTmin of 7200 s is longer than the "
        "routing step of 3600 s; the rules are evaluated once per step"}},
  };
  for (const Case& c : cases) {
    RoutingBasin basin;
    InDirectory cd(basin.dir.Path());
    const Made m = Make(basin, Section(ToTheOutlet(c.descriptions)) +
                                   "[abstraction_rule_reservoir_1]\n" + kFiveCubicMetres);
    EXPECT_EQ(m.status, c.code) << c.what;
    // A refusal is the last FATAL, a value that is only unusual a WARNING.
    std::string said = Fatal(basin);
    if (c.code == 0)
      for (const std::string& line : basin.diag.Lines(2))
        said += line;
    for (const std::string& piece : c.fatal)
      EXPECT_NE(said.find(diagstream::EscapeForFile(piece)), std::string::npos)
          << c.what << ": " << said;
  }
}

} // namespace
