// The surface routing module on small basins: its section and sub-step bounds, its set-up
// failures, the water balance of every routing call, a tilted plane under constant rain against
// the kinematic wave, and the flow-time zones with the linear storages behind them.
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/memory_handling.h"
#include "core/runsettings.h"
#include "core/tracerdefinition.h"
#include "routing/surface/surfrout.h"
#include "tables/landusetable.h"
#include "tests/support/appcontrol.h"
#include "tests/support/diagcapture.h"
#include "tests/support/gridbasin.h"
#include "tests/support/modulecontext.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using torrix::test::DiagCapture;
using torrix::test::Replaced;
using torrix::test::WriteFile;

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// A basin of rows x cols cells, zone code 7 everywhere (subbasin 1), the grids the module looks
// up, one land use of Strickler value K on every cell; the soil model's grids are plain grids
// that a test sets as the soil model would.
struct SurfaceBasin : torrix::test::GridBasin {
  DiagCapture diag;
  torrix::test::ScratchDir dir{"surfrout"};
  std::vector<int> zoneIndex{0, 0, 0, 0, 0, 0, 0, 1}; // zone code 7 is subbasin 1
  std::vector<zonerecord> zones;
  std::vector<landuse_table_entry> landuses = std::vector<landuse_table_entry>(2);
  std::vector<tracerdefinition> tracers = std::vector<tracerdefinition>(2);
  torrix::RunSettings settings;

  SurfaceBasin(int nrows, int ncols, double cellSize, int subSteps,
               const std::function<double(int, int)>& elevation)
      : GridBasin(nrows, ncols) {
    const double n = static_cast<double>(nrows * ncols);
    zones = {{0, 0, 0, 0, 0}, {n, n, 7, 1, n}};
    Add("[zone_grid]", 7.0);
    Add("[elevation_model]", elevation);
    Add("landuse1", 1.0);
    Add("vegetation_coverage_degree1", 1.0);
    Add("soil_types", 1.0);
    Add("SurfStorSiltingUp", 0.0);
    Add("directflow", 0.0);
    Add("interflow", 0.0);
    Add("river_depth", 0.0);
    Add("river_width", 0.0);
    Add("river_links", 0.0);
    landuses[1].SR_cultivation = 3;
    landuses[1].SR_K_ST = 10.0;
    settings.gridTable = table.data();
    settings.zoneIndex = zoneIndex.data();
    settings.zoneRecords = zones.data();
    settings.zoneCount = 1;
    settings.maxZoneCode = 7;
    settings.ncols = ncols;
    settings.nrows = nrows;
    settings.firstRow = 1;
    settings.lastRow = nrows;
    settings.cellsize = cellSize;
    settings.endDate = {24, 31, 12, 2001};
    settings.landuseTable = &landuses;
    settings.WriteAsciiGrids = true;
    settings.InitialStateDirectory = dir.Path() + "/";
    settings.DefaultOutputDirectory = dir.Path() + "/";
    settings.subStepCount = subSteps;
    tracers[1].name = "chl";
  }

  // The soil model's grids of tracers 1..n, each 0; definitions[t] as the test wants them.
  void AddTracers(int n) {
    tracers.resize(static_cast<std::size_t>(n) + 1);
    for (int t = 1; t <= n; ++t) {
      Add("_CONC_QD_" + std::to_string(t) + "_", 0.0);
      Add("_CONC_QI_" + std::to_string(t) + "_", 0.0);
      if (tracers[static_cast<std::size_t>(t)].name.empty())
        tracers[static_cast<std::size_t>(t)].name = "tr" + std::to_string(t);
    }
  }

  // Every cell of a registered grid takes the value.
  void Fill(const std::string& registryName, const std::function<double(int, int)>& value) {
    double** g = Grid(registryName);
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c)
        g[r][c] = value(r, c);
  }

  // Cells of column col become river cells.
  void RiverColumn(int col) {
    for (int r = 1; r <= rows; ++r) {
      Grid("river_depth")[r][col] = 1.0;
      Grid("river_width")[r][col] = 5.0;
    }
  }

  // The section with a time interval of 60 min.
  static std::string Section(int method = 2, double minSubStep = 1, double maxSubStep = 10) {
    return "[other]\n1\n\n[SurfaceRoutingModel]\n"
           "1        flow control parameter for\n"
           "60       time interval for\n" +
           std::to_string(method) +
           "        method for flowpath-calculation\n"
           "qdsr.tab 0   name of the statistics for direct runoff\n"
           "qisr.tab 0   interflow\n"
           "qbsr.tab 0   baseflow\n"
           "qgsr.tab 0   total runoff\n"
           "velocity.stk  name of the surface-routing-velocity-stack,\n"
           "0        Writegrid for surface-routing-velocity-stack,\n"
           "fluxes.stk    name of the surface-routing-fluxes-stack,\n"
           "0        Writegrid for surface-routing-fluxes-stack,\n"
           "0.001    maximum iteration error for A_NL [m] in\n"
           "20       maximum iteration steps for A_NL in\n"
           "1e-7     maximum iteration error [m/s] for velocity in\n"
           "100      maximum iteration steps for velocity in\n" +
           Number(minSubStep) + "        minimum sub time step [s] in\n" + Number(maxSubStep) +
           "        maximum sub time step [s] in\n"
           "0.01     minimum flow depth to take into account the roughness of the crops [m] in\n"
           "1        Concentration factor [1/1] in\n"
           "0        read control parameter for storage grids for\n"
           "storage.tab 0\n"
           "state    name of the storage content file\n"
           "[end]\n";
  }
  std::unique_ptr<surfaceroutingclass> Make(const std::string& control, int* status) {
    WriteFile(dir.File("control.txt_0.$$$"), control);
    return std::make_unique<surfaceroutingclass>(
        status, torrix::test::ContextFor(diag.Stream(), "SurfaceRoutingModel",
                                         dir.File("control.txt_0.$$$"), settings));
  }
  std::string Messages() const {
    std::string all;
    for (const std::string& line : diag.Lines())
      all += line + "\n";
    return all;
  }
  // Whether a message of the level (0 FATAL, 2 WARNING, 3 INFO) holds part.
  bool SaidAt(int level, const std::string& part) const {
    const std::string escaped = diagstream::EscapeForFile(part);
    for (const std::string& line : diag.Lines(level))
      if (line.find(escaped) != std::string::npos) return true;
    return false;
  }
  bool Said(const std::string& part) const {
    const std::string escaped = diagstream::EscapeForFile(part);
    for (const std::string& line : diag.Lines())
      if (line.find(escaped) != std::string::npos) return true;
    return false;
  }
};

// The module set up with its zones and tables, and the soil model's base flow and recession
// constants it is linked to.
struct LinkedModule {
  std::unique_ptr<surfaceroutingclass> module;
  // The soil model's base flow [t][s]: the water [mm per step], then each tracer's
  // concentration.
  std::vector<std::vector<double>> qbbValues;
  std::vector<double*> qbb;
  std::vector<double> kelsqd{0.0, 600.0}, kelsqi{0.0, 600.0};

  LinkedModule(SurfaceBasin& b, const std::string& control, int tracers = 0)
      : qbbValues(static_cast<std::size_t>(tracers) + 1, std::vector<double>(2, 0.0)) {
    for (std::vector<double>& row : qbbValues)
      qbb.push_back(row.data());
    int status = -1;
    module = b.Make(control, &status);
    EXPECT_EQ(status, 0) << b.Messages();
    module->InitTracerGrids(&status, tracers, b.tracers.data(), nullptr, 200);
    EXPECT_EQ(status, 0) << b.Messages();
    module->SetQBb(qbb.data());
    module->SetKelsqd(kelsqd.data());
    module->SetKelsqi(kelsqi.data());
  }
  ~LinkedModule() {
    if (module) module->FinishModel(false);
  }
};

TEST(SurfaceRoutingSetUp, SubStepBoundsAreWholeFractionsOfTheSubStep) {
  const struct {
    int subSteps;    // per hour
    double min, max; // as written [s]
    double wantMin, wantMax;
    bool info, warning;
  } cases[] = {
      {1, 1, 1000, 1, 1200, true, false},      // 3600 / 3 = 1200 s
      {1, 7000, 7200, 3600, 3600, true, true}, // both longer than the step
      {4, 10, 900, 10, 900, false, false},     // 900 s sub-steps
      {60, 7, 10, 6, 10, false, true},         // 60 / 8 = 7.5 s, whole: 60 / 8
  };
  for (const auto& c : cases) {
    SurfaceBasin b(3, 4, 10.0, c.subSteps, [](int, int col) { return 10.0 - col; });
    int status = -1;
    auto m = b.Make(SurfaceBasin::Section(2, c.min, c.max), &status);
    ASSERT_EQ(status, 0) << b.Messages();
    const torrix::SurfaceHydraulicsSettings& h = m->Settings().hydraulics;
    const double T = 3600.0 / c.subSteps;
    EXPECT_DOUBLE_EQ(h.maxSubStep, c.wantMax) << c.max;
    EXPECT_DOUBLE_EQ(h.minSubStep, c.min == 7 ? T / 8 : c.wantMin) << c.min;
    EXPECT_EQ(b.SaidAt(3, "longest allowed subtimestep changed from"), c.info);
    EXPECT_EQ(b.SaidAt(2, "shortest allowed subtimestep changed from"), c.warning);
    m->FinishModel(false);
  }
}

// Switched off, the module reads nothing beyond its base lines, registers no grid, gives no Qg
// and goes through a step and the end of the run doing nothing.
TEST(SurfaceRoutingSetUp, OffDoesNothing) {
  SurfaceBasin b(3, 4, 10.0, 1, [](int, int col) { return 10.0 - col; });
  const int grids = static_cast<int>(b.grids.size());
  int status = -1;
  auto m = b.Make(
      Replaced(SurfaceBasin::Section(), "1        flow control", "0        flow control") + "",
      &status);
  ASSERT_EQ(status, 0) << b.Messages();
  m->InitTracerGrids(&status, 1, b.tracers.data(), nullptr, 200);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(m->GetQg(), nullptr);
  m->PrepareTimeStep(24, 1, 1, 2001);
  m->RunTimeStep(24, 1, 1, 2001);
  m->FinishTimeStep(24, 1, 1, 2001);
  m->FlushBuffers();
  int registered = 0;
  for (const gridentry& e : b.table)
    registered += e.IsFree() ? 0 : 1;
  EXPECT_EQ(registered, grids);
  m->FinishModel(false);
}

TEST(SurfaceRoutingSetUp, SectionAsReadAndItsStorageLine) {
  SurfaceBasin b(3, 4, 10.0, 1, [](int, int col) { return 10.0 - col; });
  int status = -1;
  std::string control = Replaced(SurfaceBasin::Section(3), "qgsr.tab 0", "qgsr.tab 2001");
  auto m = b.Make(control, &status);
  ASSERT_EQ(status, 0) << b.Messages();
  const torrix::SurfaceRoutingSettings& s = m->Settings();
  EXPECT_EQ(s.flowPathMethod, 3);
  EXPECT_EQ(s.qg.file, "qgsr.tab");
  EXPECT_EQ(s.qg.code, 2001);
  EXPECT_EQ(s.storage.file, "storage.tab");
  EXPECT_EQ(s.storageFileName, "state_0");
  EXPECT_EQ(s.hydraulics.maxIterVelocity, 100);
  EXPECT_EQ(m->controlFile, nullptr);
  m->FinishModel(false);

  // Without the storage table's line the table is off and the next line is the state file's.
  SurfaceBasin b2(3, 4, 10.0, 1, [](int, int col) { return 10.0 - col; });
  auto m2 = b2.Make(Replaced(SurfaceBasin::Section(3), "storage.tab 0\n", ""), &status);
  ASSERT_EQ(status, 0) << b2.Messages();
  EXPECT_EQ(m2->Settings().storage.code, 0);
  EXPECT_EQ(m2->Settings().storageFileName, "state_0");
  m2->FinishModel(false);
}

TEST(SurfaceRoutingSetUp, FailuresNameTheirCause) {
  const struct {
    std::function<void(SurfaceBasin&, std::string&)> change;
    int code;
    const char* message;
  } cases[] = {
      {[](SurfaceBasin&, std::string& c) {
         c = Replaced(c, "2        method for", "6        method for");
       },
       10, "wrong method (6) read for SurfaceRoutingModel"},
      {[](SurfaceBasin&, std::string& c) {
         c = Replaced(c, "2        method for", "0        method for");
       },
       10, "\"method for flowpath-calculation \" at line 7 of "},
      {[](SurfaceBasin& b, std::string&) { b.Add("GlacierCodes", 1.0); }, 2,
       "Surface routing module cannot be used when glacier model is active"},
      {[](SurfaceBasin& b, std::string&) { b.Rename("SurfStorSiltingUp"); }, 33,
       "SurfStorSiltingUp"},
      // Every grid one look-up misses is named at once, a layer's by its number.
      {[](SurfaceBasin& b, std::string&) {
         b.Rename("landuse1");
         b.Rename("SurfStorSiltingUp");
       },
       33, "landuse1, SurfStorSiltingUp not found in memory"},
      {[](SurfaceBasin& b, std::string&) {
         b.Rename("interflow");
         b.Rename("river_links");
       },
       33, "interflow, river_links not found in memory"},
      {[](SurfaceBasin&, std::string& c) {
         c = Replaced(c, "100      maximum iteration steps for velocity", "x  maximum");
       },
       17, "maximum iteration steps for velocity in [SurfaceRoutingModel]"},
      {[](SurfaceBasin&, std::string& c) {
         c = Replaced(c, "1        minimum sub time step", "0        minimum sub time step");
       },
       17, "a routing sub time step lasts more than 0 s"},
      // Values no surface can have: the section, key, line and value are named.
      {[](SurfaceBasin&, std::string& c) {
         c = Replaced(c, "100      maximum iteration steps for velocity",
                      "0  maximum iteration "
                      "steps for velocity");
       },
       17, "\"maximum iteration steps for velocity in \" 0 at line 19 of "},
      {[](SurfaceBasin&, std::string& c) {
         c = Replaced(c, "20       maximum iteration steps for A_NL",
                      "2147483647 maximum "
                      "iteration steps for A_NL");
       },
       17, "\"maximum iteration steps for A_NL in \" 2147483647 at line 17 of "},
      {[](SurfaceBasin&, std::string& c) {
         c = Replaced(c, "1e-7     maximum iteration error [m/s]",
                      "-1e-7 maximum iteration error "
                      "[m/s]");
       },
       17, "is refused: the error bound of an iteration is above 0 m/s"},
      {[](SurfaceBasin&, std::string& c) {
         c = Replaced(c, "0.001    maximum iteration error for A_NL",
                      "0 maximum iteration error "
                      "for A_NL");
       },
       17, "\"maximum iteration error for A_NL [m] in \" 0 at line 16 of "},
      {[](SurfaceBasin&, std::string& c) {
         c = Replaced(c, "10        maximum sub time step", "0.5        maximum sub time step");
       },
       17, "is refused: the longest sub time step is at least the shortest, 1 s"},
      {[](SurfaceBasin&, std::string& c) {
         c = Replaced(c, "0.01     minimum flow depth", "-0.01     minimum flow depth");
       },
       17, "is refused: a flow depth is 0 m or more"},
      {[](SurfaceBasin&, std::string& c) {
         c = Replaced(c, "1        Concentration factor", "0        Concentration factor");
       },
       17, "\"Concentration factor [1/1] in \" 0 at line 23 of "},
      {[](SurfaceBasin&, std::string& c) {
         c = Replaced(c, "1        Concentration factor", "0.5      Concentration factor");
       },
       0, "\"Concentration factor [1/1] in \" 0.5 at line 23 of "},
      {[](SurfaceBasin&, std::string& c) {
         c = Replaced(c, "1        Concentration factor", "0.5      Concentration factor");
       },
       0, " is taken as 1: the flow concentrates into rills only by a factor above 1"},
      {[](SurfaceBasin&, std::string& c) {
         c = Replaced(c, "0        read control parameter", "2        read control parameter");
       },
       17, "is refused: 0 (start without the state block) or 1 (read it)"},
  };
  for (const auto& c : cases) {
    SurfaceBasin b(3, 4, 10.0, 1, [](int, int col) { return 10.0 - col; });
    std::string control = SurfaceBasin::Section();
    c.change(b, control);
    int status = -1;
    auto m = b.Make(control, &status);
    EXPECT_EQ(status, c.code) << c.message;
    // A refusal is the FATAL, a value that is only unusual a WARNING.
    EXPECT_TRUE(b.SaidAt(c.code == 0 ? 2 : 0, c.message)) << b.Messages();
    m->FinishModel(false);
  }
}

// A plane of n cells of length cs falling east with slope s into a river column, Strickler K:
// under constant rain i the kinematic wave reaches its equilibrium outflow i L (L = n cs per
// unit width) at the time of concentration t_c = (L / (K sqrt s))^0.6 i^-0.4 (Eagleson 1970,
// Dynamic Hydrology, ch. 15; Singh 1996, Kinematic Wave Modeling in Water Resources, ch. 3),
// the outflow rising as K sqrt(s) (i t)^(5/3) per unit width before it.
TEST(SurfaceRoutingStep, TiltedPlaneFollowsTheKinematicWaveAndKeepsItsWater) {
  constexpr int kCells = 20, kRows = 3;
  constexpr double cs = 10.0, slope = 0.01, K = 10.0;
  constexpr double rainMmPerHour = 50.0;
  constexpr int kSubSteps = 60; // 60 s sub-steps of the soil model
  SurfaceBasin b(kRows, kCells + 1, cs, kSubSteps,
                 [&](int, int col) { return slope * cs * (kCells + 1 - col); });
  b.RiverColumn(kCells + 1);
  LinkedModule linked(b, SurfaceBasin::Section(2, 1, 10));
  surfaceroutingclass& m = *linked.module;
  double** stor = b.Grid("SurfStorSiltingUp");
  double** direct = b.Grid("directflow");

  const double i = rainMmPerHour / 1000.0 / 3600.0; // [m/s]
  const double L = kCells * cs;
  const double tc = std::pow(L / (K * std::sqrt(slope)), 0.6) * std::pow(i, -0.4);
  const double qEquilibrium = i * L;                       // [m2/s]
  const double rainPerSubStep = rainMmPerHour / kSubSteps; // [mm]
  const double T = 60.0;
  double t = 0.0, tHalf = -1.0, atTc = -1.0;
  for (int call = 0; t < 3.0 * tc; ++call) {
    if (call % kSubSteps == 0) m.PrepareTimeStep(1, 1, 1, 2001);
    // The soil model takes the surface storage as input and, infiltrating nothing, returns it
    // with the rain as its direct runoff.
    double before = 0.0;
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCells + 1; ++c) {
        direct[r][c] = stor[r][c] + rainPerSubStep;
        before += direct[r][c];
      }
    m.RunTimeStep(1, 1, 1, 2001);
    t += T;
    double after = 0.0, river = 0.0;
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCells + 1; ++c) {
        EXPECT_GE(stor[r][c], 0.0);
        after += stor[r][c] + direct[r][c];
      }
    // Water is conserved in every call, to rounding.
    ASSERT_NEAR(after, before, 1e-12 * before) << "call " << call;
    // The middle row's outflow per unit width (the river cell holds the rain on it as well).
    river = (direct[2][kCells + 1] - rainPerSubStep) / 1000.0 * cs * cs / T / cs;
    const double share = river / qEquilibrium;
    if (tHalf < 0.0 && share >= 0.5) tHalf = t;
    if (atTc < 0.0 && t >= tc) atTc = share;
    if (call % kSubSteps == kSubSteps - 1) m.FinishTimeStep(1, 1, 1, 2001);
    if (t >= 3.0 * tc - T) {
      EXPECT_NEAR(share, 1.0, 1e-3) << "t " << t;
    }
  }
  // Half the equilibrium flows out at (1/2)^(3/5) t_c = 0.66 t_c on the kinematic wave; the
  // explicit cell-to-cell scheme, with the rain falling at the start of each minute, is within
  // 10 % of that time, and delivers most of the equilibrium at t_c.
  EXPECT_NEAR(tHalf / tc, std::pow(0.5, 0.6), 0.1) << "tc " << tc;
  EXPECT_GT(atTc, 0.85);
}

// A velocity iteration cut at one pass ends above its bound: told once, with the first cell in
// row-major order and the date, however many cells and calls end so; with its 100 passes the
// tilted plane converges and nothing is told.
TEST(SurfaceRoutingStep, AVelocityIterationAtItsLimitIsToldOnce) {
  const std::string told = "the velocity iteration of the cell at row ";
  for (const int passes : {1, 100}) {
    SurfaceBasin b(3, 6, 10.0, 1, [&](int, int col) { return 0.1 * (6 - col); });
    b.RiverColumn(6);
    LinkedModule linked(b,
                        Replaced(SurfaceBasin::Section(2, 1, 10),
                                 "100      maximum iteration steps for velocity",
                                 std::to_string(passes) + " maximum iteration steps for velocity"));
    double** stor = b.Grid("SurfStorSiltingUp");
    for (int hour = 1; hour <= 3; ++hour) {
      linked.module->PrepareTimeStep(hour, 1, 1, 2001);
      b.Fill("directflow", [&](int r, int c) { return stor[r][c] + 5.0; });
      linked.module->RunTimeStep(hour, 1, 1, 2001);
      linked.module->FinishTimeStep(hour, 1, 1, 2001);
    }
    int count = 0;
    for (const std::string& line : b.diag.Lines(2))
      if (line.find(told) != std::string::npos) ++count;
    if (passes == 100) {
      EXPECT_EQ(count, 0) << b.Messages();
      continue;
    }
    EXPECT_EQ(count, 1) << b.Messages();
    EXPECT_TRUE(b.SaidAt(2, told + "1, column 1 ended on 1.1.2001 1 h after 1 passes "
                                   "(\"maximum iteration steps for velocity\") with a change still "
                                   "above 1e-07 m/s"))
        << b.Messages();
  }
}

// Four river cells, two in flow-time zone 1 and two in zone 2: a pulse of 10 mm on every cell
// in the first step reaches the outlet half in that step (zone 1, over the weight of all four
// cells, zone 2 pre-filled) and half in the next; behind it the linear storage of 600 min in
// hourly steps keeps exp(-1) = 0.367879 of its outflow after ten more steps.
TEST(SurfaceRoutingZones, PulseThroughTheZonesAndTheLinearStorage) {
  SurfaceBasin b(2, 2, 10.0, 1, [](int, int) { return 100.0; });
  b.RiverColumn(1);
  b.RiverColumn(2);
  b.Add("flow_times", [](int r, int) { return r == 1 ? 1.0 : 2.0; });
  LinkedModule linked(b, SurfaceBasin::Section());
  surfaceroutingclass& m = *linked.module;
  ASSERT_EQ(m.maxzeit.size(), 2u);
  EXPECT_EQ(m.maxzeit[1], 2.0);
  double** direct = b.Grid("directflow");
  std::vector<double> inflow, outflow;
  for (int step = 0; step < 12; ++step) {
    m.PrepareTimeStep(step, 1, 1, 2001);
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 2; ++c)
        direct[r][c] = step == 0 ? 10.0 : 0.0;
    m.RunTimeStep(step, 1, 1, 2001);
    m.FinishTimeStep(step, 1, 1, 2001);
    outflow.push_back(m.GetQg()[0][1]);
  }
  // QDd of the pulse: 5 (1 - e) then 5 (1 - e) e + 5 (1 - e), then the recession.
  const double e = std::exp(-60.0 / 600.0);
  EXPECT_NEAR(outflow[0], 5.0 * (1.0 - e), 1e-12);
  EXPECT_NEAR(outflow[1], 5.0 * (1.0 - e) * e + 5.0 * (1.0 - e), 1e-12);
  EXPECT_NEAR(outflow[11] / outflow[1], 0.367879, 1e-6);
}

TEST(SurfaceRoutingZones, MissingStateFileWarnsAndKeepsTheZonesOfTheSetUp) {
  SurfaceBasin b(2, 2, 10.0, 1, [](int, int) { return 100.0; });
  b.RiverColumn(1);
  const std::string control =
      Replaced(SurfaceBasin::Section(), "0        read control", "1        read control");
  LinkedModule linked(b, control);
  EXPECT_TRUE(
      b.SaidAt(2, "error opening storage content file " + b.dir.Path() +
                      "/state_0. This means that the actual model run will not initialize the "
                      "flow travel time zones for direct runoff and interflow."))
      << b.Messages();
  EXPECT_EQ(linked.module->zoneFZT_QD[0][1][1].rel, 1.0);
}

// The state written at the end of one run is the state the next run starts from.
TEST(SurfaceRoutingZones, StateBlockCarriesTheZonesAndStorages) {
  SurfaceBasin b(2, 2, 10.0, 1, [](int, int) { return 100.0; });
  b.RiverColumn(1);
  b.RiverColumn(2);
  b.Add("flow_times", [](int r, int) { return r == 1 ? 1.0 : 2.0; });
  double** direct = b.Grid("directflow");
  auto run = [&](surfaceroutingclass& m, int from, int to, std::vector<double>& out) {
    for (int step = from; step < to; ++step) {
      m.PrepareTimeStep(step, 1, 1, 2001);
      for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 2; ++c)
          direct[r][c] = 3.0 + step * r + c;
      m.RunTimeStep(step, 1, 1, 2001);
      m.FinishTimeStep(step, 1, 1, 2001);
      out.push_back(m.GetQg()[0][1]);
    }
  };
  std::vector<double> whole, parts;
  {
    LinkedModule one(b, SurfaceBasin::Section());
    run(*one.module, 0, 6, whole);
  }
  {
    LinkedModule first(b, SurfaceBasin::Section());
    run(*first.module, 0, 3, parts);
  }
  {
    const std::string control =
        Replaced(SurfaceBasin::Section(), "0        read control", "1        read control");
    LinkedModule second(b, control);
    run(*second.module, 3, 6, parts);
  }
  EXPECT_EQ(parts, whole);
}

// The soil model as the tracer tests need it, once per call: it takes the surface storage at
// the concentration of the silting-up grid, adds the rain at the rain's concentration,
// infiltrates nothing and returns the sum as its direct flow at the mixed concentration.
struct SoilStandIn {
  SurfaceBasin& b;
  double** stor;
  double** direct;
  double** concQD;
  double** silting;
  explicit SoilStandIn(SurfaceBasin& basin)
      : b(basin), stor(b.Grid("SurfStorSiltingUp")), direct(b.Grid("directflow")),
        concQD(b.Grid("_CONC_QD_1_")), silting(b.Grid("concstor_tracer_1_SiltingUpModel")) {}

  // Returns the tracer mass of the rain [conc x mm].
  double Step(const std::function<double(int, int)>& rain,
              const std::function<double(int, int)>& rainConc) {
    double mass = 0.0;
    for (int r = 1; r <= b.rows; ++r)
      for (int c = 1; c <= b.cols; ++c) {
        const double p = rain(r, c), cp = rainConc(r, c);
        const double water = stor[r][c] + p;
        direct[r][c] = water;
        concQD[r][c] = water > 0.0 ? (stor[r][c] * silting[r][c] + p * cp) / water : 0.0;
        mass += p * cp;
      }
    return mass;
  }
  // The tracer on the surface and, separately, the tracer that reached the river cells.
  double Surface() const {
    double m = 0.0;
    for (int r = 1; r <= b.rows; ++r)
      for (int c = 1; c <= b.cols; ++c)
        m += stor[r][c] * silting[r][c];
    return m;
  }
  double River() const {
    double m = 0.0;
    for (int r = 1; r <= b.rows; ++r)
      for (int c = 1; c <= b.cols; ++c)
        m += direct[r][c] * concQD[r][c];
    return m;
  }
};

// The routing of a hill with a valley on 150 x 150 cells (rows run on several threads) gives
// the same grids, water and tracer, on one thread and on eight.
TEST(SurfaceRoutingStep, ResultsDoNotDependOnTheThreadCount) {
  auto run = [](int threads) {
    SurfaceBasin b(150, 150, 20.0, 4, [](int r, int c) {
      return 200.0 + 30.0 * std::sin(r * 0.05) * std::cos(c * 0.04) + 0.02 * std::abs(c - 75);
    });
    b.RiverColumn(75);
    b.AddTracers(1);
    b.Fill("interflow", [](int r, int c) { return 0.01 * ((r + c) % 3); });
    b.Fill("_CONC_QI_1_", [](int r, int) { return 0.1 * r; });
    LinkedModule linked(b, SurfaceBasin::Section(1, 1, 60), 1);
    linked.qbbValues[0][1] = 0.3;
    linked.qbbValues[1][1] = 2.0;
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    SoilStandIn soil(b);
    std::vector<double> values;
    for (int call = 0; call < 4; ++call) {
      linked.module->PrepareTimeStep(call, 1, 1, 2001);
      soil.Step([&](int r, int c) { return call == 0 ? 5.0 + (r * 7 + c * 3) % 11 : 0.0; },
                [](int r, int c) { return 1.0 + (r * c) % 13; });
      linked.module->RunTimeStep(call, 1, 1, 2001);
      linked.module->FinishTimeStep(call, 1, 1, 2001);
      values.insert(values.end(), {linked.module->GetQg()[0][1], linked.module->GetQg()[1][1]});
    }
    omp_set_num_threads(before);
    for (int r = 1; r <= 150; ++r)
      for (int c = 1; c <= 150; ++c)
        values.insert(values.end(),
                      {soil.stor[r][c], soil.direct[r][c], soil.silting[r][c], soil.concQD[r][c]});
    return values;
  };
  const std::vector<double> one = run(1);
  EXPECT_EQ(run(8), one);
}

// Down the water surface (method 3) a wet cell's shares follow the water; once the soil model
// has taken all the water in (every window dry), the shares, their dominant direction and the
// velocities are again those of the terrain, as in a module that never saw water. The rain
// falls on the second call, on cells whose windows were dry in the first.
TEST(SurfaceRoutingStep, SharesReturnToTheTerrainsWhereTheWindowsDry) {
  auto run = [](bool wet) {
    SurfaceBasin b(12, 12, 20.0, 1, [](int r, int c) {
      return 100.0 + 3.0 * std::sin(r * 0.7) * std::cos(c * 0.5) + 0.2 * c;
    });
    b.RiverColumn(12);
    LinkedModule linked(b, SurfaceBasin::Section(3, 1, 3600));
    surfaceroutingclass& m = *linked.module;
    double** direct = b.Grid("directflow");
    double** stor = b.Grid("SurfStorSiltingUp");
    for (int call = 0; call < 4; ++call) {
      m.PrepareTimeStep(call, 1, 1, 2001);
      // A hollow-filling rain on the second call; then the soil takes in what stands.
      for (int r = 1; r <= 12; ++r)
        for (int c = 1; c <= 12; ++c)
          direct[r][c] = wet && call == 1 ? 20.0 + (r * 5 + c * 3) % 7 : 0.0;
      if (call > 1)
        for (int r = 1; r <= 12; ++r)
          std::fill(stor[r] + 1, stor[r] + 13, 0.0);
      m.RunTimeStep(call, 1, 1, 2001);
      m.FinishTimeStep(call, 1, 1, 2001);
    }
    std::vector<double> values;
    for (const char* name : {"SurfaceRoutingWeights", "SurfaceRoutingVelocity"}) {
      const int index = m.FindGrid(name, true);
      EXPECT_GT(index, 0) << name;
      double*** stack = m.gridTable[index].stack;
      for (int r = 1; r <= 12; ++r)
        for (int c = 1; c <= 12; ++c)
          for (int k = 0; k <= 8; ++k)
            values.push_back(stack[r][c][k]);
    }
    return values;
  };
  const std::vector<double> dry = run(false);
  EXPECT_EQ(run(true), dry);
}

// The grids a tracer needs: the soil model's two are required; the silting-up grid is taken
// when the silting-up model has registered it, else made under a file name of its own (never
// the module's own storage grid's), with the tracer's write code, and released with the
// tracers.
TEST(SurfaceRoutingTracers, SetUpTakesOrMakesItsGrids) {
  const struct {
    bool qd, qi, silting;
    int code;
    const char* message;
  } cases[] = {
      {true, true, false, 0, ""},
      {true, true, true, 0, ""},
      {false, true, false, 33, "_CONC_QD_1_ not found in memory"},
      {true, false, false, 33, "_CONC_QI_1_ not found in memory"},
      {false, false, false, 33, "_CONC_QD_1_, _CONC_QI_1_ not found in memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    SurfaceBasin b(3, 4, 10.0, 1, [](int, int col) { return 10.0 - col; });
    b.tracers[1].path = "out/";
    b.tracers[1].gridext = "ascii";
    b.tracers[1].gridcode = 3;
    b.AddTracers(1);
    if (!c.qd) b.Rename("_CONC_QD_1_");
    if (!c.qi) b.Rename("_CONC_QI_1_");
    double** own = c.silting ? b.Add("concstor_tracer_1_SiltingUpModel", 4.0) : nullptr;
    int status = -1;
    auto m = b.Make(SurfaceBasin::Section(), &status);
    ASSERT_EQ(status, 0);
    m->InitTracerGrids(&status, 1, b.tracers.data(), nullptr, 200);
    EXPECT_EQ(status, c.code);
    if (c.code != 0) {
      EXPECT_TRUE(b.SaidAt(0, c.message)) << b.Messages();
      m->FinishModel(false);
      continue;
    }
    int entries = 0;
    const gridentry* silting = nullptr;
    const gridentry* storage = nullptr;
    for (const gridentry& e : b.table) {
      if (e.registryName == "concstor_tracer_1_SiltingUpModel") {
        ++entries;
        silting = &e;
      }
      if (e.registryName == "concstor_tracer_1_SurfaceRoutingModel") storage = &e;
    }
    EXPECT_EQ(entries, 1);
    ASSERT_TRUE(silting && storage);
    EXPECT_EQ(storage->fileName, "out/chlSurfa.asc");
    if (c.silting) {
      EXPECT_EQ(silting->data, own);
    } else {
      EXPECT_EQ(silting->fileName, "out/chlSilti.asc");
      EXPECT_EQ(silting->onesDigit, 3);
      EXPECT_EQ(silting->data[2][3], 0.0);
    }
    m->ClearTracers();
    EXPECT_EQ(b.Grid("concstor_tracer_1_SiltingUpModel"), own);
    EXPECT_EQ(b.Grid("concstor_tracer_1_SurfaceRoutingModel"), nullptr);
    m->FinishModel(false);
  }
}

// A 5 x 5 plane falling east and north into a river column (the water spread over the
// directions next to the aspect), under rain for two hours and none in the third, four
// sub-steps an hour: the tracer that the rain brings is on the surface or has reached the
// river, to rounding, in every call and over the run; a rain of one concentration on every
// cell, with interflow and base flow of that concentration, gives that concentration to every
// wet cell, to the river's direct runoff and to Qg.
TEST(SurfaceRoutingTracers, TiltedPlaneKeepsItsTracerAndAUniformOneStaysUniform) {
  constexpr double kUniform = 2.5;
  for (const bool uniform : {false, true}) {
    SCOPED_TRACE(uniform ? "uniform" : "mixed");
    SurfaceBasin b(5, 5, 10.0, 4, [](int r, int c) { return 0.1 * (6 - c) + 0.06 * r; });
    b.RiverColumn(5);
    b.AddTracers(1);
    auto conc = [&](int r, int c) { return uniform ? kUniform : 1.0 + (r * 7 + c * 3) % 5; };
    b.Fill("interflow", [](int r, int) { return 0.05 * r; });
    b.Fill("_CONC_QI_1_", [&](int r, int c) { return uniform ? kUniform : 0.5 * (r + c); });
    LinkedModule linked(b, SurfaceBasin::Section(1, 1, 10), 1);
    linked.qbbValues[0][1] = 0.2;
    linked.qbbValues[1][1] = uniform ? kUniform : 9.0;
    surfaceroutingclass& m = *linked.module;
    SoilStandIn soil(b);
    double in = 0.0, out = 0.0;
    int riverCells = 0;
    for (int call = 0; call < 12; ++call) {
      if (call % 4 == 0) m.PrepareTimeStep(call / 4, 1, 1, 2001);
      const double rain = call < 8 ? 5.0 + call % 3 : 0.0; // [mm per sub-step]
      const double before = soil.Surface();
      const double added = soil.Step([&](int r, int) { return rain * (0.8 + 0.1 * r); }, conc);
      m.RunTimeStep(call / 4, 1, 1, 2001);
      const double river = soil.River();
      ASSERT_NEAR(soil.Surface() + river, before + added, 1e-12 * (before + added))
          << "call " << call;
      in += added;
      out += river;
      for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 5; ++c) {
          EXPECT_GE(soil.silting[r][c], 0.0);
          if (!uniform) continue;
          if (soil.stor[r][c] > 0.0) {
            EXPECT_NEAR(soil.silting[r][c], kUniform, 1e-12 * kUniform);
          }
          if (c == 5 && soil.direct[r][c] > 0.0) {
            EXPECT_NEAR(soil.concQD[r][c], kUniform, 1e-12 * kUniform);
            ++riverCells;
          }
        }
      if (call % 4 == 3) {
        m.FinishTimeStep(call / 4, 1, 1, 2001);
        ASSERT_GT(m.GetQg()[0][1], 0.0);
        if (uniform) {
          EXPECT_NEAR(m.GetQg()[1][1], kUniform, 1e-12 * kUniform);
        }
      }
    }
    EXPECT_GT(out, 0.3 * in);
    EXPECT_GT(soil.Surface(), 0.0);
    EXPECT_LE(std::fabs(soil.Surface() + out - in), 1e-9 * in);
    if (uniform) {
      EXPECT_GT(riverCells, 8 * 5); // every river cell while it rains
    }
  }
}

// A radioactive tracer with a half-life of one day, on a flat basin without rivers where the
// water stays: each call decays it once by the share of its own sub-step, so it halves in a
// day whatever the sub-steps, and in hourly calls keeps exp(-1/24/1.442695041111) per call.
TEST(SurfaceRoutingTracers, DecayOncePerCallOverTheSubStep) {
  for (const int N : {1, 4, 24}) {
    SCOPED_TRACE(N);
    SurfaceBasin b(3, 3, 10.0, N, [](int, int) { return 100.0; });
    b.tracers[1].radioactive = 1;
    b.tracers[1].half_time = 1.0;
    b.AddTracers(1);
    LinkedModule linked(b, SurfaceBasin::Section(2, 1, 60), 1);
    SoilStandIn soil(b);
    for (int call = 0; call < 24 * N; ++call) {
      soil.Step([&](int, int) { return call == 0 ? 10.0 : 0.0; }, [](int, int) { return 1.0; });
      linked.module->RunTimeStep(call / N, 1, 1, 2001);
      if (call == 0 && N == 1) {
        EXPECT_NEAR(soil.silting[2][2], 0.9715319, 1e-7);
      }
      if (call == 0) {
        EXPECT_NEAR(soil.silting[2][2], std::exp(-1.0 / (24.0 * N) / 1.442695041111), 1e-15);
      }
    }
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 3; ++c) {
        EXPECT_NEAR(soil.stor[r][c], 10.0, 1e-12);
        // The mean life of the half-life as the model takes it: half to 1e-10.
        EXPECT_NEAR(soil.silting[r][c], 0.5, 1e-9);
      }
  }
}

// Four river cells, two in flow-time zone 1 at concentration 2 and two in zone 2 at 6, a pulse
// of 10 mm each in the first step, 2 mm of interflow at 4 from the zone-1 cells, and a base flow
// of 0.5 mm at 10. The records carry the water-weighted concentrations to the outlet, zone 2's
// a step later; the direct-runoff storage mixes them by its water, (6 + 2 e) / (1 + e), and
// keeps that once no more flows in; the interflow storage keeps 4; Qg mixes the three parts by
// their water.
TEST(SurfaceRoutingTracers, FlowTimeRecordsAndStoragesMixByWater) {
  SurfaceBasin b(2, 2, 10.0, 1, [](int, int) { return 100.0; });
  b.RiverColumn(1);
  b.RiverColumn(2);
  b.Add("flow_times", [](int r, int) { return r == 1 ? 1.0 : 2.0; });
  b.AddTracers(1);
  LinkedModule linked(b, SurfaceBasin::Section(), 1);
  linked.qbbValues[0][1] = 0.5;
  linked.qbbValues[1][1] = 10.0;
  surfaceroutingclass& m = *linked.module;
  double** direct = b.Grid("directflow");
  double** concQD = b.Grid("_CONC_QD_1_");
  double** inter = b.Grid("interflow");
  double** concQI = b.Grid("_CONC_QI_1_");
  const double e = std::exp(-60.0 / 600.0);
  for (int step = 0; step < 4; ++step) {
    m.PrepareTimeStep(step, 1, 1, 2001);
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 2; ++c) {
        direct[r][c] = step == 0 ? 10.0 : 0.0;
        concQD[r][c] = r == 1 ? 2.0 : 6.0;
        inter[r][c] = step == 0 && r == 1 ? 2.0 : 0.0;
        concQI[r][c] = 4.0;
      }
    m.RunTimeStep(step, 1, 1, 2001);
    EXPECT_DOUBLE_EQ(concQD[1][1], step == 0 ? 2.0 : 0.0);
    EXPECT_DOUBLE_EQ(concQD[2][1], step == 0 ? 6.0 : 0.0);
    m.FinishTimeStep(step, 1, 1, 2001);
    if (step == 0) {
      // Zone 2 waits with its weights: concentration x water, and the water.
      const zonerecord& z2 = m.zoneFZT_QD[1][1][2];
      EXPECT_DOUBLE_EQ(z2.sx, 2 * 6.0 * 10.0);
      EXPECT_DOUBLE_EQ(z2.RelCellSum, 20.0);
      EXPECT_DOUBLE_EQ(z2.n, 20.0);
    }
    const double qdd =
        step == 0 ? 5.0 * (1.0 - e) : 5.0 * (1.0 - e) * (1.0 + e) * std::pow(e, step - 1);
    const double qii = (1.0 - e) * std::pow(e, step);
    const double cd = step == 0 ? 2.0 : (6.0 + 2.0 * e) / (1.0 + e);
    const double want = (0.5 * 10.0 + qii * 4.0 + qdd * cd) / (0.5 + qii + qdd);
    EXPECT_NEAR(m.GetQg()[0][1], 0.5 + qii + qdd, 1e-12) << step;
    EXPECT_NEAR(m.GetQg()[1][1], want, 1e-12) << step;
    EXPECT_EQ(m.moduleTracers[1].zoneSums[1].sx, m.GetQg()[1][1]);
  }
}

// A run continued from the state block and the silting-up grid that the run before left gives
// the run that did not stop, the tracer included.
TEST(SurfaceRoutingTracers, ContinuedRunTakesItsTracerState) {
  SurfaceBasin b(3, 4, 10.0, 2, [](int r, int c) { return 0.2 * (5 - c) + 0.01 * r; });
  b.RiverColumn(4);
  b.Add("flow_times", [](int r, int) { return r == 3 ? 2.0 : 1.0; });
  b.tracers[1].gridcode = 1;
  b.AddTracers(1);
  auto run = [&](surfaceroutingclass& m, int from, int to, std::vector<double>& out) {
    SoilStandIn soil(b);
    for (int step = from; step < to; ++step) {
      m.PrepareTimeStep(step, 1, 1, 2001);
      for (int sub = 0; sub < 2; ++sub) {
        soil.Step([&](int r, int c) { return step < 3 ? 1.0 + r + c : 0.0; },
                  [&](int r, int) { return 1.0 + r + step; });
        m.RunTimeStep(step, 1, 1, 2001);
      }
      m.FinishTimeStep(step, 1, 1, 2001);
      out.insert(out.end(), {m.GetQg()[0][1], m.GetQg()[1][1], soil.Surface()});
    }
  };
  std::vector<double> whole, parts;
  {
    LinkedModule one(b, SurfaceBasin::Section(), 1);
    run(*one.module, 0, 6, whole);
  }
  b.Fill("SurfStorSiltingUp", [](int, int) { return 0.0; });
  {
    LinkedModule first(b, SurfaceBasin::Section(), 1);
    run(*first.module, 0, 3, parts);
  }
  {
    const std::string control =
        Replaced(SurfaceBasin::Section(), "0        read control", "1        read control");
    LinkedModule second(b, control, 1);
    run(*second.module, 3, 6, parts);
  }
  EXPECT_GT(whole[3 * 4 + 1], 0.0);
  EXPECT_EQ(parts, whole);
}

} // namespace
