// The irrigation module on small basins: its section and set-up failures, the routing it
// needs, a module that is off or in spin-up, one step of two subbasins against their
// reservoirs and rivers (the water each cell receives, the rain it becomes, the tables, the
// withdrawal records and the river links), irrigations on demand over several steps, and the
// same results with 1 and 8 threads.
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/tracerdefinition.h"
#include "soil/irrigation/irrigate.h"
#include "tests/soil/irrigatebasin.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using torrix::test::IrrigationBasin;
using torrix::test::ThrownCode;

constexpr long kJune15[] = {12, 15, 6, 2001}; // hour, day, month, year

TEST(IrrigationSetUp, ReadsItsTablesAndLooksUpItsGrids) {
  IrrigationBasin b(2, 4);
  int status = -1;
  auto m = b.Make(IrrigationBasin::Section(60, 1, 2001), &status);
  ASSERT_EQ(status, 0) << b.Messages();
  EXPECT_EQ(m->controlFile, nullptr);
  EXPECT_EQ(m->Settings().groundwater.file, "gw.tab");
  EXPECT_EQ(m->Settings().groundwater.code, 2001);
  EXPECT_EQ(m->Settings().surfaceWater.file, "sw.tab");
  EXPECT_TRUE(m->Runs());
  // The withdrawal table describes the subbasins; the sums wait for the first step.
  const irrigationwithdrawal* w = m->GetIrrigationWithdrawal();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w[0].rel, 36.0);
  EXPECT_EQ(w[2].zonenwert, 9.0);
  EXPECT_EQ(w[2].rel, 0.5);
  EXPECT_EQ(w[1].n + w[1].sx + w[1].RelCellSum, 0.0);
  EXPECT_FALSE(b.TableRow("groundwater").empty());
  EXPECT_FALSE(b.TableRow("surface water").empty());
  m->DeleteModule();
  EXPECT_TRUE(b.TableRow("groundwater").empty()); // freed with its registry record
}

TEST(IrrigationSetUp, Failures) {
  struct Case {
    const char* what;
    std::vector<std::string> hidden; // grids taken out of the table
    std::string control;
    int code;
    std::string message; // part of the FATAL line
  };
  const std::string ok = IrrigationBasin::Section();
  const Case cases[] = {
      {"two grids missing",
       {"SB_1_grid", "root_depth1"},
       ok,
       33,
       "SB_1_grid, root_depth1 not found"},
      {"a table line without its code",
       {},
       "[irrigation]\n1 flow control parameter for\n60 time interval for\ngw.tab\n",
       17,
       "Name des GWSTANDstatfiles fuer [irrigation]"},
      {"a statistics code of no kind", {}, IrrigationBasin::Section(60, 1, 9001), 1, ""},
  };
  for (const Case& c : cases) {
    IrrigationBasin b(2, 4);
    for (const std::string& name : c.hidden)
      b.Rename(name);
    int status = -1;
    auto m = b.Make(c.control, &status);
    EXPECT_EQ(status, c.code) << c.what << "\n" << b.Messages();
    EXPECT_EQ(m->controlFile, nullptr) << c.what;
    if (!c.message.empty()) {
      EXPECT_TRUE(b.Said(0, c.message)) << c.what << "\n" << b.Messages();
    }
  }
}

TEST(IrrigationSetUp, NeedsTheRouting) {
  struct Case {
    const char* what;
    std::function<void(irrigationclass&, IrrigationBasin&)> call;
    std::string message; // the whole FATAL text after "FATAL: "
  };
  const std::string first = "if irrigation is modelled, also routing has to be modelled!";
  const Case cases[] = {
      {"maxirrig",
       [](irrigationclass& m, IrrigationBasin& b) {
         m.SetMaxIrrigationArrays(nullptr, b.reservoirRow);
       },
       first + "\n(Adress of array maxirrig[] is NULL\n"},
      {"maxirrigFromReservoirs",
       [](irrigationclass& m, IrrigationBasin& b) {
         m.SetMaxIrrigationArrays(b.riverRow, nullptr);
       },
       first + "\n(Adress of array maxirrigFromReservoirs[] is NULL\n"},
      {"routing targets",
       [](irrigationclass& m, IrrigationBasin&) { m.SetRoutingTargets(nullptr); },
       first + " \n(Adress of array routing-target is NULL)\n"},
      {"abfrel", [](irrigationclass& m, IrrigationBasin&) { m.SetAbfrel(nullptr); },
       first + " \n(Adress of array abfrel is NULL)\n"},
  };
  for (const Case& c : cases) {
    IrrigationBasin b(2, 4);
    int status = -1;
    auto m = b.Make(IrrigationBasin::Section(), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ThrownCode([&] { c.call(*m, b); }), 60) << c.what;
    EXPECT_EQ(b.diag.Lines(0),
              std::vector<std::string>{torrix::test::DiagCapture::Line(0, c.message)})
        << c.what;
  }
  // A step without the routing's arrays.
  {
    IrrigationBasin b(2, 4);
    int status = -1;
    auto m = b.Make(IrrigationBasin::Section(), &status);
    EXPECT_EQ(ThrownCode([&] { m->RunTimeStep(12, 15, 6, 2001); }), 60);
  }
}

// Off, or in spin-up: nothing read beyond the module base, nothing made, the step changes
// nothing. Off takes no routing; in spin-up the setters check as when on.
TEST(IrrigationSetUp, OffOrSpinUpDoesNothing) {
  struct Case {
    const char* what;
    int flowControl, spinUp;
  };
  const Case cases[] = {{"off", 0, 0}, {"off in spin-up", 0, 1}, {"spin-up", 1, 1}};
  for (const Case& c : cases) {
    IrrigationBasin b(2, 4);
    b.settings.SpinUp = c.spinUp;
    b.Grid("SB_1_grid")[1][1] = 0.0; // dry
    b.Grid("irrigation_codes")[1][1] = 4.0;
    // The section ends after the module base's lines: nothing more is read.
    const std::string control = "[irrigation]\n" + std::to_string(c.flowControl) +
                                " flow control parameter for\n60 time interval for\n";
    int status = -1;
    auto m = b.Make(control, &status);
    ASSERT_EQ(status, 0) << c.what << "\n" << b.Messages();
    EXPECT_FALSE(m->Runs()) << c.what;
    EXPECT_EQ(m->controlFile, nullptr) << c.what;
    EXPECT_EQ(m->GetIrrigationWithdrawal(), nullptr) << c.what;
    const int routingNull = ThrownCode([&] { m->SetAbfrel(nullptr); });
    EXPECT_EQ(routingNull, c.flowControl != 0 ? 60 : 0) << c.what;
    m->SetRiverLinkRecords(nullptr);
    m->SetQg(nullptr);
    std::vector<tracerdefinition> tracers(2);
    m->InitTracerGrids(&status, 1, tracers.data(), nullptr, 200);
    EXPECT_EQ(status, 0) << c.what;
    m->LinkUnsatzonTracerStorage();
    m->RunTimeStep(kJune15[0], kJune15[1], kJune15[2], kJune15[3]);
    EXPECT_EQ(b.Grid("precipitation")[1][1], 0.5) << c.what;
    EXPECT_EQ(b.Grid("irrigation_amounts")[1][1], 0.0) << c.what;
    EXPECT_TRUE(b.TableRow("irrigation").empty()) << c.what;
    m->FlushBuffers();
    m->ClearTracers();
    m->DeleteModule();
    // In spin-up the module is left as it is, the base's deletion included.
    EXPECT_EQ(m->name.empty(), c.spinUp == 0 || c.flowControl == 0) << c.what;
  }
}

// One hourly step on 15 June over 2 x 4 cells (the cell at row 2, column 4 outside the basin);
// every cell rain 0.5 mm, root depth 0.5 m, SBLOW 0.2, SBHIGH 0.3, pumping 1 mm:
//   (1,1) schedule, surface: 24 x 60 / 1440 = 1         (1,3) soil water 0.1, surface: 4 1/6
//   (1,2) soil water 0.15, groundwater: 3.125 -> 1      (1,4) ETR/ETP at the minimum: 0
//   (2,1) code 0: 0                                     (2,3) ETR/ETP 0.5, SB_1 0.25: 1 1/24
//   (2,2) code 5, beyond the table: 0
// Subbasin 1 (columns 1, 2) asks 1 / 4 = 0.25 mm of surface water, subbasin 2 (the outlet)
// 125 / 24 / 3 mm. 1 mm over a subbasin (18 km2) is 5 m3/s in the hour.
TEST(IrrigationStep, TwoSubbasinsAgainstTheirWater) {
  struct Case {
    const char* what;
    double river1, river2, reservoirs1, reservoirs2;
    double f1, f2;                         // the factor of the surface-water cells of each subbasin
    double ratio1, ratio2, taken1, taken2; // maxirrig and maxirrigFromReservoirs after
    double discharge1, flows1, discharge2, flows2;
  };
  const double D2 = 125.0 / 72.0;
  const Case cases[] = {
      // 0.25 mm from the river of 1 (1.25 m3/s) out of channel 1 and channel 2, which holds
      // 1 m3/s: it stays at 0.
      {"rivers enough", 10, 10, 0, 0, 1, 1, 1, 1, 0, 0, 3.75, 0.75, 0, 0},
      // Nothing taken from the river: the records stay as the routing left them.
      {"no water", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 1, 0},
      // Subbasin 1: 0.1 from its reservoirs, 0.075 of the 0.15 from its river (0.375 m3/s):
      // factor (0.1 + 0.5 x 0.15) / 0.25. Subbasin 2: its reservoirs cover all.
      {"partly", 0.075, 0, 0.1, 2, 0.7, 1, 0.5, 1, 0.1, D2, 4.625, 0.925, 0.625, 0.0625},
  };
  for (const Case& c : cases) {
    IrrigationBasin b(2, 4, [](int r, int col) { return r == 2 && col == 4; });
    double** codes = b.Grid("irrigation_codes");
    const double code[2][4] = {{1, 2, 4, 3}, {0, 5, 3, 0}};
    for (int r = 1; r <= 2; ++r)
      for (int col = 1; col <= 4; ++col)
        codes[r][col] = code[r - 1][col - 1];
    b.Grid("SB_1_grid")[1][2] = 0.15;
    b.Grid("SB_1_grid")[1][3] = 0.1;
    b.Grid("ETR2ETP")[1][4] = 0.6;
    b.Grid("ETR2ETP")[2][3] = 0.5;
    b.river = {0, c.river1, c.river2};
    b.reservoirs = {0, c.reservoirs1, c.reservoirs2};
    b.links[1].discharge = 5.0;
    b.links[2].discharge = 1.0;
    auto m = b.Linked(IrrigationBasin::Section());
    m->RunTimeStep(kJune15[0], kJune15[1], kJune15[2], kJune15[3]);

    double** amounts = b.Grid("irrigation_amounts");
    double** rain = b.Grid("precipitation");
    const double expected[2][4] = {{c.f1 * 1.0, 1.0, c.f2 * 100 / 24.0, 0},
                                   {0, 0, c.f2 * 25 / 24.0, -9999}};
    for (int r = 1; r <= 2; ++r)
      for (int col = 1; col <= 4; ++col) {
        const double e = expected[r - 1][col - 1];
        EXPECT_NEAR(amounts[r][col], e, 1e-12) << c.what << " (" << r << "," << col << ")";
        EXPECT_EQ(rain[r][col], e < 0 ? 0.5 : 0.5 + amounts[r][col])
            << c.what << " (" << r << "," << col << ")";
      }
    // The withdrawal records: what the cells receive.
    const irrigationwithdrawal* w = m->GetIrrigationWithdrawal();
    EXPECT_EQ(w[1].n, 4.0);
    EXPECT_EQ(w[2].n, 3.0);
    EXPECT_EQ(w[2].RelCellSum, 3.0);
    EXPECT_NEAR(w[1].sx, c.f1, 1e-12) << c.what;
    EXPECT_NEAR(w[2].sx, c.f2 * 125 / 24.0, 1e-12) << c.what;
    EXPECT_NEAR(b.river[1], c.ratio1, 1e-12) << c.what;
    EXPECT_NEAR(b.river[2], c.ratio2, 1e-12) << c.what;
    EXPECT_NEAR(b.reservoirs[1], c.taken1, 1e-12) << c.what;
    EXPECT_NEAR(b.reservoirs[2], c.taken2, 1e-12) << c.what;
    EXPECT_NEAR(b.links[1].discharge, c.discharge1, 1e-12) << c.what;
    EXPECT_NEAR(b.links[1].flows[0], c.flows1, 1e-12) << c.what;
    EXPECT_NEAR(b.links[2].discharge, c.discharge2, 1e-12) << c.what;
    EXPECT_NEAR(b.links[2].flows[0], c.flows2, 1e-12) << c.what;

    // Water counted: per subbasin the rain added is what both tables show (means over the
    // subbasin's cells), and the groundwater cell is in the groundwater table only.
    const std::vector<double> gw = b.TableRow("groundwater");
    const std::vector<double> sw = b.TableRow("surface water");
    ASSERT_EQ(gw.size(), 3u) << c.what;
    ASSERT_EQ(sw.size(), 3u) << c.what;
    double added[3] = {0, 0, 0};
    for (int r = 1; r <= 2; ++r)
      for (int col = 1; col <= 4; ++col)
        if (b.Grid("[zone_grid]")[r][col] > 0) added[col <= 2 ? 1 : 2] += rain[r][col] - 0.5;
    EXPECT_NEAR(gw[0], 1.0 / 4, 1e-12) << c.what;
    EXPECT_EQ(gw[1], 0.0) << c.what;
    EXPECT_NEAR(gw[0] + sw[0], added[1] / 4, 1e-12) << c.what;
    EXPECT_NEAR(gw[1] + sw[1], added[2] / 3, 1e-12) << c.what;
    EXPECT_NEAR(gw[2] + sw[2], (added[1] + added[2]) / 7, 1e-12) << c.what;
    m->DeleteModule();
  }
}

// Irrigation of one cell over several steps, the routing's water never short.
TEST(IrrigationStep, OnDemandAcrossSteps) {
  struct Step {
    long day;
    double soilWater, pumping;
    double expected; // [mm per step]
  };
  struct Case {
    const char* what;
    int code;
    double dt; // [min]
    std::vector<Step> steps;
  };
  const double start = 100.0 / 24.0; // (0.3 - 0.1) x 500 mm a day, for an hour
  const Case cases[] = {
      {"soil water, hourly: runs until SBHIGH, no start at SBLOW",
       4,
       60,
       {{15, 0.1, 9, start},
        {15, 0.25, 9, start},
        {15, 0.2, 9, start},
        {15, 0.3, 9, 0},
        {15, 0.2, 9, 0},
        {15, 0.19, 9, 0.11 * 500 / 24}}},
      {"soil water, daily: stops once wet enough",
       4,
       1440,
       {{15, 0.1, 9, 100}, {16, 0.25, 9, 0}, {17, 0.1, 9, 100}}},
      {"groundwater: the capped amount goes on",
       2,
       60,
       {{15, 0.1, 1.0, 1.0}, {15, 0.25, 3.0, 1.0}, {15, 0.25, 0.4, 0.4}, {15, 0.3, 3.0, 0}}},
      {"schedule: every step of the day, nothing the day after",
       1,
       360,
       {{15, 0.1, 9, 6}, {15, 0.1, 9, 6}, {16, 0.1, 9, 0}}},
  };
  for (const Case& c : cases) {
    IrrigationBasin b(1, 1);
    b.Grid("irrigation_codes")[1][1] = c.code;
    b.river = {0, 1e9, 1e9};
    auto m = b.Linked(IrrigationBasin::Section(c.dt));
    int k = 0;
    for (const Step& s : c.steps) {
      ++k;
      b.Grid("SB_1_grid")[1][1] = s.soilWater;
      b.Grid("Max_Pumping")[1][1] = s.pumping;
      b.Grid("precipitation")[1][1] = 0.5;
      b.river = {0, 1e9, 1e9}; // the routing's new offer of the step
      m->RunTimeStep(12, s.day, 6, 2001);
      const double irr = b.Grid("irrigation_amounts")[1][1];
      EXPECT_NEAR(irr, s.expected, 1e-12) << c.what << ", step " << k;
      EXPECT_EQ(b.Grid("precipitation")[1][1], 0.5 + irr) << c.what << ", step " << k;
    }
    m->DeleteModule();
  }
}

// The step of TwoSubbasinsAgainstTheirWater with the rivers enough, rain of 0.5 mm at 2 (none
// on the cell at row 2, column 1), the soil's water at 6 and the rivers' at 10 (subbasin 1)
// and 20 (subbasin 2): each cell's water leaves at the mixture of the rain and its irrigation,
// groundwater at the soil's, surface water at its subbasin's river's; a cell without irrigation
// at the rain's, without rain at 0. The table of the tracer is the mean over P + IRR.
TEST(IrrigationStep, TracersMixTheRainWithTheIrrigationWater) {
  IrrigationBasin b(2, 4, [](int r, int col) { return r == 2 && col == 4; });
  double** codes = b.Grid("irrigation_codes");
  const double code[2][4] = {{1, 2, 4, 3}, {0, 5, 3, 0}};
  for (int r = 1; r <= 2; ++r)
    for (int col = 1; col <= 4; ++col)
      codes[r][col] = code[r - 1][col - 1];
  b.Grid("SB_1_grid")[1][2] = 0.15;
  b.Grid("SB_1_grid")[1][3] = 0.1;
  b.Grid("ETR2ETP")[1][4] = 0.6;
  b.Grid("ETR2ETP")[2][3] = 0.5;
  b.Grid("precipitation")[2][1] = 0.0;
  b.river = {0, 10, 10};
  b.links[1].discharge = 5.0;
  b.links[2].discharge = 1.0;
  double** rain = b.Add("concflux_tracer_1_input", 2.0);
  b.Add("concstor_tracer_1_unsatzon_model", 6.0);
  // The routing's concentrations of the river water, row 1 beside its water in row 0.
  std::vector<double> riverConc{0, 10, 20};
  double* river[2] = {b.river.data(), riverConc.data()};
  auto m = b.Linked(IrrigationBasin::Section());
  m->SetMaxIrrigationArrays(river, b.reservoirRow);
  std::vector<tracerdefinition> tracers(2);
  tracers[1].name = "chl";
  tracers[1].statcode = 2001;
  int status = -1;
  m->InitTracerGrids(&status, 1, tracers.data(), b.registry.data(), 200);
  ASSERT_EQ(status, 0) << b.Messages();
  m->LinkUnsatzonTracerStorage();
  m->RunTimeStep(kJune15[0], kJune15[1], kJune15[2], kJune15[3]);

  double** F = b.Grid("concflux_tracer_1_irrigation");
  ASSERT_NE(F, nullptr);
  auto mix = [](double irrigation, double conc) {
    return (0.5 * 2 + irrigation * conc) / (0.5 + irrigation);
  };
  const double expected[2][4] = {{mix(1, 10), mix(1, 6), mix(100 / 24.0, 20), 2},
                                 {0, 2, mix(25 / 24.0, 20), -1}};
  for (int r = 1; r <= 2; ++r)
    for (int col = 1; col <= 4; ++col)
      if (expected[r - 1][col - 1] >= 0) {
        EXPECT_NEAR(F[r][col], expected[r - 1][col - 1], 1e-12) << r << "," << col;
        EXPECT_EQ(rain[r][col], 2.0); // the rain's is only read
      }
  // Subbasin 1: 1 x 10 + 1 x 6 + 1 x 2 over its 3.5 mm; subbasin 2: the irrigated cells and 0.5
  // mm of rain.
  const std::vector<double> row = b.TableRow("tracer concentration for tracer 1 (chl) ");
  ASSERT_EQ(row.size(), 3u) << b.Messages();
  EXPECT_NEAR(row[0], (1 + 10 + 1 + 6 + 0 + 1) / 3.5, 1e-12);
  EXPECT_NEAR(row[1], (1 + 20 * 100 / 24.0 + 1 + 1 + 20 * 25 / 24.0) / (1.5 + 125 / 24.0), 1e-12);
  m->FlushBuffers();
  m->ClearTracers();
  m->DeleteModule();

  // Without the rain's or the soil's concentration: code 33, naming the grid and the module.
  for (const char* missing : {"concflux_tracer_1_input", "concstor_tracer_1_unsatzon_model"}) {
    IrrigationBasin c(2, 4);
    c.Add("concflux_tracer_1_input", 2.0);
    c.Add("concstor_tracer_1_unsatzon_model", 6.0);
    c.Rename(missing);
    auto n = c.Linked(IrrigationBasin::Section());
    n->InitTracerGrids(&status, 1, tracers.data(), c.registry.data(), 200);
    if (status == 0) status = ThrownCode([&] { n->LinkUnsatzonTracerStorage(); });
    EXPECT_EQ(status, 33) << missing;
    EXPECT_TRUE(c.Said(0, std::string(missing) + " not found in memory,\nThese data are needed "
                                                 "within irrigation"))
        << c.Messages();
    n->ClearTracers();
    n->DeleteModule();
  }
}

// 150 x 150 cells, enough for the cell loops to run on several threads: every bit of the
// results is the same with 1 and with 8.
TEST(IrrigationStep, ThreadCountDoesNotMatter) {
  struct Result {
    std::vector<double> values;
  };
  auto run = [](int threads) {
    const int previous = omp_get_max_threads();
    omp_set_num_threads(threads);
    IrrigationBasin b(150, 150, [](int r, int c) { return (r * 13 + c * 7) % 29 == 0; });
    auto fill = [&](const char* name, auto value) {
      double** g = b.Grid(name);
      for (int r = 1; r <= 150; ++r)
        for (int c = 1; c <= 150; ++c)
          g[r][c] = value(r, c);
    };
    fill("irrigation_codes", [](int r, int c) { return static_cast<double>((r * 7 + c * 3) % 6); });
    fill("SB_1_grid", [](int r, int c) { return 0.1 + 0.15 * std::fabs(std::sin(0.3 * r + c)); });
    fill("ETR2ETP", [](int r, int c) { return 0.4 + 0.5 * std::fabs(std::cos(r - 0.2 * c)); });
    fill("Max_Pumping", [](int r, int c) { return 0.5 + 0.01 * ((r + c) % 50); });
    fill("precipitation", [](int r, int c) { return 0.1 * ((r * c) % 7); });
    b.Add("RelCellArea", [](int r, int c) { return 0.9 + 0.001 * ((r * 3 + c) % 100); });
    b.links[1].discharge = 50.0;
    b.links[2].discharge = 80.0;
    Result result;
    auto m = b.Linked(IrrigationBasin::Section());
    for (int step = 0; step < 2; ++step) {
      b.river = {0, 0.3, 2.0};
      b.reservoirs = {0, 0.1, 0.0};
      m->RunTimeStep(12, 15, 6, 2001);
      for (const char* name : {"irrigation_amounts", "precipitation"})
        for (int r = 1; r <= 150; ++r)
          result.values.insert(result.values.end(), b.Grid(name)[r] + 1, b.Grid(name)[r] + 151);
      const irrigationwithdrawal* w = m->GetIrrigationWithdrawal();
      for (int s = 0; s <= 2; ++s)
        result.values.insert(result.values.end(),
                             {w[s].n, w[s].sx, w[s].RelCellSum, b.river[s], b.reservoirs[s],
                              b.links[s].discharge, b.links[s].flows[0]});
      for (const char* title : {"groundwater", "surface water"})
        for (double v : b.TableRow(title))
          result.values.push_back(v);
    }
    m->DeleteModule();
    omp_set_num_threads(previous);
    return result;
  };
  const Result one = run(1), eight = run(8);
  ASSERT_EQ(one.values.size(), eight.values.size());
  EXPECT_EQ(std::memcmp(one.values.data(), eight.values.data(), one.values.size() * sizeof(double)),
            0);
  // Something happened: some cells irrigate, some river water was short.
  double irrigated = 0.0;
  for (std::size_t i = 0; i < 150 * 150; ++i)
    irrigated += one.values[i] > 0.0 ? one.values[i] : 0.0;
  EXPECT_GT(irrigated, 100.0);
}

} // namespace
