// The groundwater solver over a real decomposition, on 1 to 4 processes: each process solves its
// own cells with the halo exchange and the reductions of the process layer between the
// half-sweeps, and every own cell's heads, fluxes, balances and exchange, and the tracers' new
// concentrations, equal, bit for bit, those of the whole grid solved by one process alone. Cells
// a process neither owns nor holds as halo, and rows beyond its band and one row around it, are
// NaN in its grids (the tracer concentrations are NaN even in its halo cells, which the tracer
// step must fetch itself): a value read there spoils the comparison.
#include "core/gridexchange.h"
#include "core/procexchange.h"
#include "soil/groundwater/gwflowsolver.h"
#include "soil/groundwater/gwtracers.h"
#include "tests/soil/gwflowaquifer.h"
#include "tests/support/decomposition.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace px = torrix::px;
using torrix::AquiferLayerGrids;
using torrix::test::AquiferStack;
using torrix::test::Decomposition;
using torrix::test::PaddedZones;
using torrix::test::RegionZones;
using torrix::test::SpeedFiles;
using torrix::test::ZoneFixture;

// Holes, rows of several runs, an empty row, a narrow band.
ZoneFixture HoledBasin() {
  return PaddedZones({"..xxxxxxx", ".xxxxxxxxxx", "xx.xxxx.xxxx", "", ".xxx.xxxxxxx",
                      "xxxxxxxxxxxx", "..x..xxxxx.x", "xxxxxxxxxxxx", "xxxx.xxxxxxx"},
                     24);
}

struct SolveCase {
  const char* name;
  ZoneFixture (*zones)();
  SpeedFiles speedFiles;
  double sor;
};

void PrintTo(const SolveCase& c, std::ostream* os) {
  *os << c.name;
}

const SolveCase kSolveCases[] = {
    {"region zones, equal speed", RegionZones, SpeedFiles(4, "1"), 1.5},
    {"region zones, unequal speed, adaptive factor", RegionZones, SpeedFiles{"4", "1", "3", "2"},
     0.0},
    {"holed basin", HoledBasin, SpeedFiles(4, "1"), 1.3},
};

// Two layers over the zones: varying elevation, conductivity and lower heads (some lower cells
// confined, some not), leakage between the layers, one fixed head per layer and a pumped cell.
void Describe(AquiferStack& s, const ZoneFixture& z, double sor) {
  const double nd = AquiferStack::kNodata;
  torrix::AquiferSharedGrids& g = s.aquifer.grids;
  s.Fill(g.zones, [&z](int r, int c) { return z.At(r, c); });
  s.Fill(g.elevation, [](int r, int c) { return 300.0 + 0.4 * r - 0.3 * c; });
  s.Fill(g.distance, [](int r, int c) { return -1.0 - 2.0 * std::fabs(std::sin(0.3 * r + c)); });
  for (int l = 1; l <= 2; ++l) {
    AquiferLayerGrids& L = s.Layer(l);
    s.Fill(L.kx, [l](int r, int c) { return 1e-4 * (1.0 + 0.8 * std::sin(0.7 * r + c + l)); });
    s.Fill(L.ky, [l](int r, int c) { return 2e-4 * (1.0 + 0.6 * std::cos(r - 0.4 * c + l)); });
  }
  s.Fill(s.Layer(1).top, [&g](int r, int c) { return g.elevation[r][c]; });
  s.Fill(s.Layer(2).top, [&g](int r, int c) { return g.elevation[r][c] - 10.0; });
  s.Fill(s.Layer(2).head,
         [&g](int r, int c) { return g.elevation[r][c] - 10.0 + 3.0 * std::sin(0.5 * r + c); });
  s.Fill(s.Layer(1).storage, 0.15);
  s.Fill(s.Layer(2).storage, 0.01);
  s.Fill(s.Layer(1).leakageCoefficient, 1e-6);
  std::vector<std::pair<int, int>> valid;
  for (int r = 1; r <= z.nrows; ++r)
    for (int c = 1; c <= z.ncols; ++c)
      if (z.Valid(r, c)) valid.emplace_back(r, c);
  const auto [r1, c1] = valid[valid.size() / 3];
  const auto [r2, c2] = valid[2 * valid.size() / 3];
  const auto [r3, c3] = valid[valid.size() / 2];
  s.Layer(1).fixedHead[r1][c1] = g.elevation[r1][c1] - 0.5;
  s.Layer(2).fixedHead[r2][c2] = g.elevation[r2][c2] - 14.0;
  s.Layer(2).fixedInflow[r3][c3] = -1e-4;
  s.aquifer.settings.nodata = nd;
  s.aquifer.settings.cellSize = 100.0;
  s.aquifer.settings.sor = sor;
  s.aquifer.settings.alpha = 0.8;
  s.aquifer.settings.dt = 86400.0;
  s.aquifer.settings.maxError = 1e-7;
  s.aquifer.settings.maxIterations = 400;
}

class DistributedSolve : public ::testing::TestWithParam<SolveCase> {
protected:
  void SetUp() override {
    threads_ = omp_get_max_threads();
    // Several processes share the machine's cores.
    omp_set_num_threads(2);
    d = std::make_unique<Decomposition>(GetParam().zones(), GetParam().speedFiles);
    ASSERT_EQ(d->Run(), 0);
  }
  void TearDown() override {
    d.reset();
    omp_set_num_threads(threads_);
  }

  std::unique_ptr<Decomposition> d;

private:
  int threads_ = 1;
};

TEST_P(DistributedSolve, OwnCellsEqualTheWholeGridSolvedAlone) {
  const ZoneFixture& z = d->zones;
  defaultini& o = *d->defaults;
  const int rank = px::Rank();
  double** owners = o.partition.MPIRegions;
  double** halo = o.decomposition.MPIHalo;
  const int first = d->firstBand, last = d->lastBand;

  AquiferStack whole(z.nrows, z.ncols, 2, 100.0);
  Describe(whole, z, GetParam().sor);
  AquiferStack mine(z.nrows, z.ncols, 2, 100.0);
  Describe(mine, z, GetParam().sor);
  torrix::CellSpan& span = mine.aquifer.cells;
  span.firstRow = first;
  span.lastRow = last;
  span.ranges = d->ranges.data();
  span.owners = owners;
  span.process = rank;
  torrix::AllocateSweepWork(mine.aquifer, mine.work);

  // What this process may read: its band and the rows around it; of the grids the solver
  // writes, only its own cells and its halo cells.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto held = [&](int r) { return r >= first - 1 && r <= last + 1; };
  auto ownOrHalo = [&](int r, int c) { return owners[r][c] == rank || halo[r][c] >= 0.0; };
  std::vector<double**> inputs{mine.aquifer.grids.zones, mine.aquifer.grids.elevation,
                               mine.aquifer.grids.distance};
  std::vector<double**> written{mine.aquifer.grids.baseflow};
  for (int l = 1; l <= 2; ++l) {
    AquiferLayerGrids& L = mine.Layer(l);
    for (double** g : {L.thickness, L.kx, L.ky, L.storage, L.fixedHead, L.fixedInflow, L.top})
      inputs.push_back(g);
    if (L.leakageCoefficient) inputs.push_back(L.leakageCoefficient);
    for (double** g : {L.head, L.headOld, L.headOldOld, L.headIter, L.transX, L.transY, L.fluxX,
                       L.fluxY, L.leakage, L.balance})
      written.push_back(g);
  }
  for (double** g : inputs)
    mine.Fill(g, [&](int r, int c) { return held(r) ? g[r][c] : nan; });
  for (double** g : written)
    mine.Fill(g, [&](int r, int c) { return held(r) && ownOrHalo(r, c) ? g[r][c] : nan; });

  // Two tracers whose concentrations differ from cell to cell, one decaying.
  auto addTracers = [&](AquiferStack& s, bool own) {
    std::vector<torrix::AquiferTracer> tracers(2);
    for (int t = 0; t < 2; ++t) {
      torrix::AquiferTracer& tracer = tracers[static_cast<std::size_t>(t)];
      tracer.decay = t == 0 ? 1.0 : 0.97;
      tracer.concentration.assign(3, nullptr);
      tracer.mixed.assign(3, nullptr);
      for (int l = 1; l <= 2; ++l) {
        double** C = s.Grid(0.0);
        s.Fill(C, [&](int r, int c) {
          const double value = 1.0 + t + 0.3 * r * l + 0.2 * c + std::cos(r * c + t);
          return !own || (held(r) && owners[r][c] == rank) ? value : nan;
        });
        tracer.concentration[static_cast<std::size_t>(l)] = C;
        tracer.mixed[static_cast<std::size_t>(l)] = s.Grid(own ? nan : 0.0);
      }
    }
    return tracers;
  };
  const std::vector<torrix::AquiferTracer> wholeTracers = addTracers(whole, false);
  const std::vector<torrix::AquiferTracer> mineTracers = addTracers(mine, true);

  const torrix::GridLayout layout = o.Layout();
  torrix::ProcessLinks links;
  links.exchangeHalo = [&layout](double** grid) { torrix::ExchangeGridHalo(layout, grid); };
  links.maximum = [](double v) { return px::AllReduce(v, px::Op::Max); };
  links.sum = [](double v) { return px::AllReduce(v, px::Op::Sum); };

  long compared = 0, differing = 0;
  for (int step = 1; step <= 3; ++step) {
    whole.Step();
    mine.Step(links);
    torrix::TransportTracers(whole.aquifer, wholeTracers, {});
    torrix::TransportTracers(mine.aquifer, mineTracers, links);
    for (int l = 1; l <= 2; ++l) {
      const torrix::LayerReport& a = whole.work.reports[static_cast<std::size_t>(l)];
      const torrix::LayerReport& b = mine.work.reports[static_cast<std::size_t>(l)];
      EXPECT_EQ(a.iterations, b.iterations) << "step " << step << ", layer " << l;
      EXPECT_EQ(a.lastChange, b.lastChange) << "step " << step << ", layer " << l;
      EXPECT_EQ(a.oscillations, b.oscillations) << "step " << step << ", layer " << l;
      EXPECT_GT(a.iterations, 3) << "step " << step << ", layer " << l;
    }
    std::vector<std::pair<double**, double**>> pairs{
        {whole.aquifer.grids.baseflow, mine.aquifer.grids.baseflow}};
    for (int l = 1; l <= 2; ++l) {
      const AquiferLayerGrids& W = whole.Layer(l);
      const AquiferLayerGrids& M = mine.Layer(l);
      for (const auto& pair : {std::pair{W.head, M.head},
                               {W.headIter, M.headIter},
                               {W.fluxX, M.fluxX},
                               {W.fluxY, M.fluxY},
                               {W.leakage, M.leakage},
                               {W.balance, M.balance}})
        pairs.push_back(pair);
      for (std::size_t t = 0; t < 2; ++t) {
        const std::size_t i = static_cast<std::size_t>(l);
        pairs.emplace_back(wholeTracers[t].concentration[i], mineTracers[t].concentration[i]);
        pairs.emplace_back(wholeTracers[t].mixed[i], mineTracers[t].mixed[i]);
      }
    }
    for (const auto& [a, b] : pairs)
      for (int r = first; r <= last; ++r)
        for (int c = 1; c <= z.ncols; ++c) {
          if (owners[r][c] != rank) continue;
          ++compared;
          if (std::memcmp(&a[r][c], &b[r][c], sizeof(double)) != 0) ++differing;
        }
    whole.ReportLayerOneBack();
    mine.ReportLayerOneBack();
  }
  EXPECT_GT(compared, 0) << "process " << rank;
  EXPECT_EQ(differing, 0) << "process " << rank << " of " << px::Size();
}

INSTANTIATE_TEST_SUITE_P(Layouts, DistributedSolve, ::testing::ValuesIn(kSolveCases));

} // namespace
