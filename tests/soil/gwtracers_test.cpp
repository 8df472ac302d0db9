// Tracers in the groundwater. The kernels on stacks of two layers in memory, solved by the
// groundwater solver: the tracer mass of a closed aquifer with lateral and vertical flow is kept
// in every sub-step and over a run, with its water measured from the heads alone (S A times the
// saturated thickness) and the solve's own balance residual; a uniform concentration stays
// uniform under any flow; a fixed-head cell keeps its concentration and hands it on; the threads
// change nothing. The module on the basin of gwflow_test.cpp: grid and table names, files and
// titles, the start at gwini for both kinds of tracer, the start read with grid read parameter 1,
// a full grid table, and a one-day half-life over 24 sub-steps of 60 min.
#include "core/gridtable.h"
#include "core/statisticsregistry.h"
#include "core/tracerdefinition.h"
#include "core/tracertools.h"
#include "soil/groundwater/gwflow.h"
#include "soil/groundwater/gwtracers.h"
#include "tests/soil/gwflowaquifer.h"
#include "tests/soil/gwflowbasin.h"
#include "tests/support/appcontrol.h"
#include "tests/support/setupfixture.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::AquiferLayerGrids;
using torrix::AquiferTracer;
using torrix::test::AquiferStack;

// Two layers of rows x cols cells of 50 m, a day per sub-step. Layer 1 (top 100 m, 10 m thick)
// holds its table 2 to 8 m down, layer 2 (top 90 m, 20 m thick) 5 to 9 m below its top: both
// unconfined, so that both take layer 1's storage coefficient 0.2, and the upper layer drains
// into the lower through the leakage. Two cells lie outside the zones. Tracers with
// concentrations that differ from cell to cell and layer to layer.
class TracedAquifer {
public:
  TracedAquifer(int rows, int cols, int tracerCount) : s(rows, cols, 2, 50.0) {
    const double nd = AquiferStack::kNodata;
    torrix::AquiferSharedGrids& g = s.aquifer.grids;
    s.Fill(g.zones, [](int r, int c) {
      return (r == 1 && c == 1) || (r == 4 && c == 5) ? AquiferStack::kNodata : 1.0;
    });
    s.Fill(g.distance, [rows, cols](int r, int c) {
      return -2.0 - 4.0 * r / rows - 2.0 * c / cols - 0.3 * std::sin(r + 2.0 * c);
    });
    s.Fill(s.Layer(2).head,
           [cols](int r, int c) { return 84.0 + std::sin(0.7 * r + c) - 2.0 * c / cols; });
    for (int l = 1; l <= 2; ++l) {
      AquiferLayerGrids& L = s.Layer(l);
      const double k = l == 1 ? 1e-3 : 5e-4;
      s.Fill(L.kx, [k, l](int r, int c) { return k * (1.0 + 0.5 * std::sin(r + 0.3 * c + l)); });
      s.Fill(L.ky, [k, l](int r, int c) { return k * (1.0 + 0.5 * std::cos(0.4 * r - c + l)); });
    }
    s.Fill(s.Layer(1).leakageCoefficient, 2e-7);
    s.aquifer.settings.dt = 86400.0;
    s.aquifer.settings.sor = 1.5;
    s.aquifer.settings.maxError = 1e-13;
    tracers.resize(static_cast<std::size_t>(tracerCount));
    for (int t = 0; t < tracerCount; ++t) {
      AquiferTracer& tracer = tracers[static_cast<std::size_t>(t)];
      tracer.concentration.assign(3, nullptr);
      tracer.mixed.assign(3, nullptr);
      for (int l = 1; l <= 2; ++l) {
        tracer.concentration[static_cast<std::size_t>(l)] = s.Grid(0.0);
        s.Fill(tracer.concentration[static_cast<std::size_t>(l)], [t, l](int r, int c) {
          return 1.0 + t + 0.5 * r * l + 0.25 * c + std::cos(r * c + t);
        });
        tracer.mixed[static_cast<std::size_t>(l)] = s.Grid(nd);
      }
    }
  }

  double** C(int t, int l) {
    return tracers[static_cast<std::size_t>(t)].concentration[static_cast<std::size_t>(l)];
  }
  bool Valid(int r, int c) { return s.aquifer.grids.zones[r][c] > AquiferStack::kNodata; }
  template <class F> void ForEachValid(F&& f) {
    for (int r = 1; r <= s.nrows(); ++r)
      for (int c = 1; c <= s.ncols(); ++c)
        if (Valid(r, c)) f(r, c);
  }

  // The head a layer starts the next sub-step from: layer 1 the soil model's water table.
  double StartHead(int l, int r, int c) {
    const torrix::AquiferSharedGrids& g = s.aquifer.grids;
    return l == 1 ? g.elevation[r][c] + g.distance[r][c] : s.Layer(l).head[r][c];
  }
  // The water of an unconfined cell at head h [m3].
  double Water(int l, int r, int c, double h) {
    const AquiferLayerGrids& L = s.Layer(l);
    const double area = 50.0 * 50.0, storage = s.Layer(1).storage[r][c];
    EXPECT_LT(h, L.top[r][c]) << "layer " << l << " cell " << r << " " << c << " confined";
    EXPECT_GT(L.thickness[r][c] - (L.top[r][c] - h), 0.0) << "layer " << l << " dry";
    return storage * area * (L.thickness[r][c] - (L.top[r][c] - h));
  }
  // Tracer t stored at the start of the next sub-step.
  double Mass(int t) {
    double m = 0.0;
    for (int l = 1; l <= 2; ++l)
      ForEachValid([&](int r, int c) { m += C(t, l)[r][c] * Water(l, r, c, StartHead(l, r, c)); });
    return m;
  }

  void Step(const torrix::ProcessLinks& links = {}) {
    s.Step(links);
    torrix::TransportTracers(s.aquifer, tracers, links);
  }

  AquiferStack s;
  std::vector<AquiferTracer> tracers;
};

TEST(GroundwaterTracerMixing, ClosedAquiferKeepsItsTracer) {
  TracedAquifer a(6, 7, 2);
  const double start[2] = {a.Mass(0), a.Mass(1)};
  double moved = 0.0, lateral = 0.0, vertical = 0.0;
  for (int step = 1; step <= 20; ++step) {
    const double before[2] = {a.Mass(0), a.Mass(1)};
    std::vector<double> old;
    a.ForEachValid([&](int r, int c) { old.push_back(a.C(0, 1)[r][c]); });
    a.Step();
    // The water after the sub-step from the heads and the solve's residual alone: Q = V + S A
    // (h - hOld) - balance A.
    for (int t = 0; t < 2; ++t) {
      double after = 0.0;
      for (int l = 1; l <= 2; ++l) {
        const AquiferLayerGrids& L = a.s.Layer(l);
        a.ForEachValid([&](int r, int c) {
          const double hOld = L.headOld[r][c], h = L.head[r][c];
          const double water =
              a.Water(l, r, c, hOld) + 2500.0 * (0.2 * (h - hOld) - L.balance[r][c] / 1000.0);
          after += a.tracers[static_cast<std::size_t>(t)].mixed[static_cast<std::size_t>(l)][r][c] *
                   water;
          EXPECT_EQ(
              a.C(t, l)[r][c],
              a.tracers[static_cast<std::size_t>(t)].mixed[static_cast<std::size_t>(l)][r][c]);
          if (t == 0 && l == 1) lateral = std::max(lateral, std::fabs(L.fluxX[r][c]));
          if (t == 0 && l == 1) vertical = std::max(vertical, std::fabs(L.leakage[r][c]));
        });
      }
      EXPECT_NEAR(after, before[t], 1e-12 * before[t]) << "tracer " << t << ", sub-step " << step;
    }
    std::size_t i = 0;
    a.ForEachValid(
        [&](int r, int c) { moved = std::max(moved, std::fabs(a.C(0, 1)[r][c] - old[i++])); });
    a.s.ReportLayerOneBack();
  }
  // The flows are real and changed the concentrations.
  EXPECT_GT(lateral, 1e-6);
  EXPECT_GT(vertical, 1e-7);
  EXPECT_GT(moved, 1e-3);
  for (int t = 0; t < 2; ++t)
    EXPECT_NEAR(a.Mass(t), start[t], 1e-9 * start[t]) << "tracer " << t;
}

// A uniform concentration under flows of every kind.
struct UniformCase {
  const char* what;
  double alpha, sor;
  int maxIterations;
  bool boundaries; // fixed heads and inflows
  bool glacier;    // a cell wholly and one partly under glacier
};

TEST(GroundwaterTracerMixing, UniformConcentrationStaysUniform) {
  const UniformCase cases[] = {
      {"implicit, tight", 1.0, 1.5, 10000, false, false},
      {"time-weighted, three sweeps", 0.6, 1.2, 3, false, false},
      {"fixed heads and inflows, a confined cell", 0.8, 0.0, 50, true, false},
      {"glacier cells", 1.0, 1.0, 100, false, true},
  };
  for (const UniformCase& k : cases) {
    TracedAquifer a(6, 7, 2);
    a.s.aquifer.settings.alpha = k.alpha;
    a.s.aquifer.settings.sor = k.sor;
    a.s.aquifer.settings.maxIterations = k.maxIterations;
    if (k.boundaries) {
      a.s.Layer(1).fixedHead[3][4] = 99.0;
      a.s.Layer(2).fixedHead[5][2] = 80.0;
      a.s.Layer(2).fixedInflow[2][6] = 1e-6;
      a.s.Layer(2).fixedInflow[6][6] = -1e-6;
      a.s.Layer(2).head[4][3] = 91.0; // confined
    }
    if (k.glacier) {
      a.s.aquifer.grids.glacier = a.s.Grid(0.0);
      a.s.aquifer.grids.glacier[2][3] = 1.0;
      a.s.aquifer.grids.glacier[5][5] = 0.4;
    }
    const double c0[2] = {2.5, 0.75}, f[2] = {1.0, 0.9};
    for (int t = 0; t < 2; ++t) {
      a.tracers[static_cast<std::size_t>(t)].decay = f[t];
      for (int l = 1; l <= 2; ++l)
        a.ForEachValid([&](int r, int c) { a.C(t, l)[r][c] = c0[t]; });
    }
    for (int step = 1; step <= 5; ++step) {
      a.Step();
      for (int t = 0; t < 2; ++t) {
        const double expected = c0[t] * std::pow(f[t], step);
        for (int l = 1; l <= 2; ++l)
          a.ForEachValid([&](int r, int c) {
            EXPECT_NEAR(a.C(t, l)[r][c], expected, 1e-12 * expected)
                << k.what << ": tracer " << t << ", layer " << l << ", cell " << r << " " << c
                << ", sub-step " << step;
          });
      }
      a.s.ReportLayerOneBack();
    }
    // Where the glacier covers the whole cell nothing is mixed.
    if (k.glacier) {
      EXPECT_EQ(a.tracers[0].mixed[1][2][3], AquiferStack::kNodata) << k.what;
    }
  }
}

TEST(GroundwaterTracerMixing, FixedHeadCellKeepsItsConcentrationAndHandsItOn) {
  TracedAquifer a(6, 7, 1);
  for (int l = 1; l <= 2; ++l)
    a.ForEachValid([&](int r, int c) { a.C(0, l)[r][c] = 1.0; });
  // A spring above its surroundings.
  a.s.Layer(1).fixedHead[3][4] = 99.5;
  a.C(0, 1)[3][4] = 7.0;
  for (int step = 1; step <= 5; ++step) {
    a.Step();
    a.s.ReportLayerOneBack();
  }
  EXPECT_EQ(a.C(0, 1)[3][4], 7.0);
  for (const auto& [r, c] : {std::pair{2, 4}, {4, 4}, {3, 3}, {3, 5}}) {
    EXPECT_GT(a.C(0, 1)[r][c], 1.01) << r << " " << c;
    EXPECT_LT(a.C(0, 1)[r][c], 7.0) << r << " " << c;
  }
  // Below it the lower layer takes the spring's water through the leakage.
  EXPECT_GT(a.C(0, 2)[3][4], 1.0);
}

TEST(GroundwaterTracerMixing, ThreadsChangeNothing) {
  const int threads = omp_get_max_threads();
  std::vector<std::vector<double>> results;
  for (int n : {1, 8}) {
    omp_set_num_threads(n);
    // Enough cells for the loops to run in parallel.
    TracedAquifer a(160, 130, 2);
    ASSERT_TRUE(torrix::RunsInParallel(a.s.aquifer.cells));
    a.s.aquifer.settings.maxIterations = 200;
    a.s.aquifer.settings.maxError = 1e-8;
    a.s.Layer(1).fixedHead[80][60] = 99.0;
    a.s.Layer(2).fixedInflow[100][30] = -1e-7;
    for (int step = 1; step <= 3; ++step) {
      a.Step();
      a.s.ReportLayerOneBack();
    }
    std::vector<double> values;
    for (int t = 0; t < 2; ++t)
      for (int l = 1; l <= 2; ++l)
        a.ForEachValid([&](int r, int c) {
          values.push_back(a.C(t, l)[r][c]);
          values.push_back(
              a.tracers[static_cast<std::size_t>(t)].mixed[static_cast<std::size_t>(l)][r][c]);
        });
    results.push_back(values);
  }
  omp_set_num_threads(threads);
  ASSERT_EQ(results[0].size(), results[1].size());
  EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(double)),
            0);
}

// The module on the basin of gwflow_test.cpp.

// Two tracers: a conservative one that does not evaporate and a radioactive evaporating one. A
// soil 5 m deep, so that layer 1 holds 3 m of water below the table (the basin's 1.8 m would
// leave it dry, and a cell without water takes concentration 0).
void DescribeTracers(torrix::test::GroundwaterBasin& b) {
  b.soils[1].totalDepth = 5.0;
  b.tracers.assign(3, tracerdefinition{});
  tracerdefinition& chl = b.tracers[1];
  chl.name = "chl";
  chl.half_time = -9999.0;
  chl.gwini = 2.5;
  chl.path = "tr_";
  chl.statext = "text";
  chl.gridext = "grid";
  chl.statcode = 2001;
  chl.gridcode = 21;
  tracerdefinition& o18 = b.tracers[2];
  o18.name = "o18";
  o18.radioactive = 1;
  o18.evaporating = 1;
  o18.half_time = 1.0;
  o18.gwini = 0.75;
  o18.path = "tr_";
  o18.statext = "tab";
  o18.gridext = "asc";
  o18.statcode = 2001;
}

std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(torrix::test::ReadFile(path));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

TEST(GroundwaterTracers, GridsTablesAndFiles) {
  torrix::test::GroundwaterBasin b(2);
  DescribeTracers(b);
  int status = -1;
  auto g = b.Make(b.Section(), &status);
  ASSERT_EQ(status, 0);
  const std::vector<std::string> before = b.Names();
  std::vector<statisticsregistry> registry(kStatisticsRegistryRecords);
  g->InitTracerGrids(&status, 2, b.tracers.data(), registry.data(), kStatisticsRegistryCapacity);
  ASSERT_EQ(status, 0);

  std::vector<std::string> expected = before;
  for (const char* t : {"1", "2"}) {
    for (const char* l : {"1", "2"})
      expected.push_back(std::string("concstor_tracer_") + t + "_layer_" + l + "_groundwater_flow");
    expected.push_back(std::string("concflux_tracer_") + t + "_groundwater_flow");
  }
  EXPECT_EQ(b.Names(), expected);
  const struct {
    std::size_t entry;
    const char* file;
    int onesDigit;
  } files[] = {{1, "tr_chl1grou.grid", 1},
               {2, "tr_chl2grou.grid", 1},
               {3, "concflux_tracer_1_groundwater_flow", 0},
               {4, "tr_o181grou.asc", 0},
               {6, "concflux_tracer_2_groundwater_flow", 0}};
  for (const auto& f : files) {
    const gridentry& e = b.table[before.size() + f.entry];
    EXPECT_EQ(e.fileName, f.file);
    EXPECT_EQ(e.onesDigit, f.onesDigit) << f.file;
  }

  // Both kinds start at gwini, a concentration, in every layer.
  for (int t = 1; t <= 2; ++t)
    for (int l = 1; l <= 2; ++l) {
      double** C = g->aquiferTracers[static_cast<std::size_t>(t) - 1]
                       .concentration[static_cast<std::size_t>(l)];
      for (int r = 1; r <= torrix::test::kRows; ++r)
        for (int c = 1; c <= torrix::test::kCols; ++c)
          EXPECT_EQ(C[r][c], torrix::test::InBasin(r, c)
                                 ? b.tracers[static_cast<std::size_t>(t)].gwini
                                 : torrix::test::kNodata)
              << t << " " << l << " " << r << " " << c;
    }

  // A step of two sub-steps of 30 min: the table shows the mean of the last sub-step's new
  // concentrations, the uniform start decayed twice for the radioactive tracer.
  g->SetInitialised(1);
  g->PrepareTimeStep(24, 2, 1, 2001);
  g->RunTimeStep(24, 2, 1, 2001);
  g->RunTimeStep(24, 2, 1, 2001);
  g->FinishTimeStep(24, 2, 1, 2001);
  g->FlushBuffers();
  const double f = torrix::TracerDecayFactor(30.0, b.tracers[2]);
  EXPECT_NEAR(f, std::exp(-1.0 / 48.0 / 1.442695041111), 1e-15);
  char decayed[32];
  std::snprintf(decayed, sizeof decayed, "%.6g", 0.75 * f * f);
  const struct {
    const char* file;
    const char* title;
    std::string value;
  } tables[] = {
      {"tr_chlgrou1.text", "tracer concentration for tracer 1 in layer 1 (chl) ", "2.5"},
      {"tr_chlgrou2.text", "tracer concentration for tracer 1 in layer 2 (chl) ", "2.5"},
      {"tr_o18grou1.tab", "tracer concentration for tracer 2 in layer 1 (o18) ", decayed},
      {"tr_o18grou2.tab", "tracer concentration for tracer 2 in layer 2 (o18) ", decayed},
  };
  for (const auto& t : tables) {
    const std::vector<std::string> lines = FileLines(b.dir.File(t.file));
    ASSERT_EQ(lines.size(), 4u) << t.file;
    EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\t\"7\"\ttot_average") << t.file;
    EXPECT_EQ(lines[1], std::string(t.title) + "_submodel:groundwater_flow") << t.file;
    EXPECT_EQ(lines[3], "2001\t 1\t 2\t24\t" + t.value + "\t" + t.value) << t.file;
  }

  g->ClearTracers();
  EXPECT_EQ(b.Names(), before);
  EXPECT_EQ(g->tracerCount, 0);
  g->DeleteModule();
}

TEST(GroundwaterTracers, StartReadWithGridReadParameterOne) {
  torrix::test::GroundwaterBasin b;
  DescribeTracers(b);
  std::vector<std::vector<double>> heads(torrix::test::kRows,
                                         std::vector<double>(torrix::test::kCols, 105.0));
  std::vector<std::vector<double>> conc = heads;
  for (int r = 0; r < torrix::test::kRows; ++r)
    for (int c = 0; c < torrix::test::kCols; ++c)
      conc[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = 0.125 * (r + 1) + 3.0 * c;
  torrix::test::WriteFile(b.dir.File("h1.asc"), torrix::test::GridText(heads));
  torrix::test::WriteFile(b.dir.File("h1_old.asc"), torrix::test::GridText(heads));
  torrix::test::WriteFile(b.dir.File("tr_chl1grou.grid"), torrix::test::GridText(conc));
  conc[1][2] = 42.0;
  torrix::test::WriteFile(b.dir.File("tr_o181grou.asc"), torrix::test::GridText(conc));
  int status = -1;
  auto g = b.Make(torrix::test::Replaced(b.Section(), "0        grid read", "1        grid read"),
                  &status);
  ASSERT_EQ(status, 0);
  g->InitTracerGrids(&status, 2, b.tracers.data(), nullptr, 0);
  ASSERT_EQ(status, 0);
  for (int t = 0; t < 2; ++t) {
    const gwflowclass::TracerLayers& kept = g->tracerLayers[static_cast<std::size_t>(t)];
    double** C = kept.concentration[1]->grid;
    EXPECT_EQ(C[1][1], 0.125);
    EXPECT_EQ(C[4][3], 0.5 + 6.0);
    EXPECT_EQ(C[2][3], t == 0 ? 0.25 + 6.0 : 42.0);
    EXPECT_TRUE(b.table[static_cast<std::size_t>(kept.concentration[1]->index)].readAsStartState);
  }
  g->ClearTracers();
}

TEST(GroundwaterTracers, FullGridTableReleasesWhatWasMade) {
  torrix::test::GroundwaterBasin b(2);
  DescribeTracers(b);
  int status = -1;
  auto g = b.Make(b.Section(), &status);
  ASSERT_EQ(status, 0);
  // Room for the first tracer's three grids, not for the second's.
  const std::vector<std::string> before = b.Names();
  for (std::size_t i = before.size() + 5; i < kGridTableLimit; ++i)
    b.table[i].registryName = "taken";
  g->InitTracerGrids(&status, 2, b.tracers.data(), nullptr, 0);
  EXPECT_EQ(status, 12);
  EXPECT_TRUE(b.Said("no free grid left 1000"));
  EXPECT_EQ(b.Names(), before);
  EXPECT_TRUE(g->tracerLayers.empty());
  g->DeleteModule();
}

TEST(GroundwaterTracers, OneDayHalfLifeHalvesOverTwentyFourSubStepsOfAnHour) {
  torrix::test::GroundwaterBasin b(2);
  DescribeTracers(b);
  b.settings.subStepCount = 24;
  int status = -1;
  auto g = b.Make(
      torrix::test::Replaced(b.Section(), "60       time interval", "1440     time interval"),
      &status);
  ASSERT_EQ(status, 0);
  g->InitTracerGrids(&status, 2, b.tracers.data(), nullptr, 0);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(g->aquifer.settings.dt, 3600.0);
  EXPECT_DOUBLE_EQ(g->aquiferTracers[1].decay, std::exp(-1.0 / 24.0 / 1.442695041111));
  g->PrepareTimeStep(24, 2, 1, 2001);
  for (int i = 0; i < 24; ++i)
    g->RunTimeStep(24, 2, 1, 2001);
  for (int l = 1; l <= 2; ++l)
    for (int r = 1; r <= torrix::test::kRows; ++r)
      for (int c = 1; c <= torrix::test::kCols; ++c) {
        if (!torrix::test::InBasin(r, c)) continue;
        EXPECT_NEAR(g->aquiferTracers[0].concentration[static_cast<std::size_t>(l)][r][c], 2.5,
                    1e-12)
            << l << " " << r << " " << c;
        // The half-life's constant is 1 / ln 2 to 1.5e-10.
        EXPECT_NEAR(g->aquiferTracers[1].concentration[static_cast<std::size_t>(l)][r][c], 0.375,
                    1e-10)
            << l << " " << r << " " << c;
      }
  g->ClearTracers();
}

} // namespace
