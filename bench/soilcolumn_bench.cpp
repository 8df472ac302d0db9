// The soil column step: 100,000 cells (316 x 317) of a 10-layer column through one day of
// hourly steps, with the model's Richards iteration, root water uptake, macropores and base
// flow. Four soil types and a hilly terrain vary the water contents and groundwater layers;
// half of the hours bring rain. The figure to read is cell-steps per second per thread, with 1
// and 8 OpenMP threads (run under taskset to pin the cores), without soil heat and with it by
// the explicit (10) and the implicit method with heat carried by water (12): a winter day whose
// air swings between -8 and 2 degC over soils that start at 1 degC (frozen ground, heat
// sub-steps from the trial step).
//
// SoilColumnWinter: the soil step with heat over a winter that freezes and thaws the ground, on a
// small part of the basin, one thread (below).
//
// SoilColumnStartMonth: the start-up month of a run in daily steps of one soil sub-step each
// (as the whole-model region, bench/wholemodel): a smaller basin of the same soils from the
// start state that the soil model computes from ini_gw_level 2 (contents in hydrostatic
// equilibrium above a table at the top of layer 6), 31 days, then 29 more. It counts the
// Richards passes per cell-step of each period (passes_first_month, passes_next_month).
#include "bench/terrain.h"
#include "core/cellloop.h"
#include "soil/columnstep.h"
#include "soil/initialstate.h"
#include "tables/soiltable.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int kRows = 316, kCols = 317, kLayers = 10, kHours = 24;

struct SoilType {
  double thetaRes, thetaSat, alpha, n, ksat; // alpha [1/m], ksat [m/s]
};

soil_table_entry MakeSoil(const SoilType& t) {
  const double thickness[kLayers] = {0.05, 0.1, 0.1, 0.15, 0.2, 0.2, 0.3, 0.4, 0.5, 1.0};
  soil_table_entry soil;
  soil.AllocateLayers(kLayers);
  for (int k = 0; k <= kLayers; ++k) {
    const std::size_t i = static_cast<std::size_t>(k);
    soil.thickness[i] = k == 0 ? 0.0 : thickness[k - 1];
    soil.theta_sat[i] = t.thetaSat;
    soil.theta_res[i] = t.thetaRes;
    soil.alpha[i] = t.alpha;
    soil.Par_n[i] = t.n;
    soil.Par_m[i] = 1.0 - 1.0 / t.n;
    soil.Par_tau[i] = 0.5;
    soil.ksat[i] = t.ksat;
    soil.DryThermalConduct[i] = 2.0;
    soil.DryDensity[i] = 1500.0;
    soil.DryHeatCapacity[i] = 800.0;
    soil.BuildHydraulicTables(k);
    if (k > 0) soil.BuildFreezingTables(k, 1.22);
  }
  torrix::SaturatedConductivityFactors(soil, torrix::SoilHeatParameters{}.lambdaWater);
  soil.maxratio = 100.0;
  soil.EvapMaxDepth = 0.2;
  soil.PMacroThresh = 2e-6;
  soil.MacroCapacity = 5e-6;
  soil.MacroDepth = 0.5;
  soil.CapacityRedu = 0.8;
  return soil;
}

struct Basin {
  std::vector<soil_table_entry> soils;
  std::vector<int> type;                 // per cell
  std::vector<double> theta, h, q, z, T; // per cell, levels 0..kLayers
  std::vector<double> level, thetaGw, distance;

  Basin() {
    const SoilType types[] = {{0.065, 0.41, 7.5, 1.89, 1.2e-5},
                              {0.078, 0.43, 3.6, 1.56, 2.9e-6},
                              {0.067, 0.45, 2.0, 1.41, 1.25e-6},
                              {0.095, 0.41, 1.9, 1.31, 7.2e-7}};
    for (const SoilType& t : types)
      soils.push_back(MakeSoil(t));
    const std::size_t cells = static_cast<std::size_t>(kRows) * kCols;
    const std::size_t L = kLayers + 1;
    type.resize(cells);
    theta.resize(cells * L);
    h.resize(cells * L);
    q.assign(cells * L, 0.0);
    z.resize(cells * L);
    T.assign(cells * L, 1.0);
    level.resize(cells);
    thetaGw.resize(cells);
    distance.resize(cells);
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        const std::size_t i = static_cast<std::size_t>(r) * kCols + c;
        const torrix::bench::TerrainCell t = torrix::bench::Hills(r + 1, c + 1, 100.0);
        type[i] = static_cast<int>(i % 4);
        const soil_table_entry& s = soils[static_cast<std::size_t>(type[i])];
        const double wet = 0.3 + 0.6 * (t.elevation - 0.0) / 1200.0;
        double* zz = &z[i * L];
        zz[0] = t.elevation;
        const int G = 4 + static_cast<int>(i % 6);
        for (int k = 1; k <= kLayers; ++k) {
          const std::size_t kk = static_cast<std::size_t>(k);
          zz[k] = zz[k - 1] - s.thickness[kk];
          theta[i * L + kk] =
              k > G ? s.theta_sat[kk] : s.theta_res[kk] + wet * (s.theta_sat[kk] - s.theta_res[kk]);
          h[i * L + kk] = (zz[k - 1] + zz[k]) / 2.0;
        }
        level[i] = G;
        thetaGw[i] = s.ThetaFromSuction(G, torrix::kFieldCapacitySuction);
        distance[i] = zz[G] - zz[0];
      }
  }

  // The column of cell i (its slot in the arrays above) over one step, its state written back.
  void Step(std::size_t i, torrix::ColumnInput& in, torrix::ColumnWork& work,
            const torrix::ColumnIteration& iteration) {
    const std::size_t L = kLayers + 1;
    in.soilType = type[i];
    in.soil = &soils[static_cast<std::size_t>(type[i])];
    torrix::ColumnState s;
    s.theta = &theta[i * L];
    s.h = &h[i * L];
    s.q = &q[i * L];
    s.z = &z[i * L];
    s.temperature = &T[i * L];
    s.groundwaterLevel = level[i];
    s.thetaInGwLevel = thetaGw[i];
    s.groundwaterDistance = distance[i];
    torrix::ColumnFluxes f;
    torrix::ComputeColumn(in, s, work, iteration, f);
    benchmark::DoNotOptimize(f.directflow);
    level[i] = s.groundwaterLevel;
    thetaGw[i] = s.thetaInGwLevel;
    distance[i] = s.groundwaterDistance;
  }
};

// A column input over one land use on every cell, with its potential transpiration [mm per step]
// and step [s]; the landuse vector holds what the input points to.
torrix::ColumnInput OneLanduseInput(std::vector<torrix::LanduseLayerInput>& landuse,
                                    double potentialTranspiration, double stepSeconds) {
  landuse.assign(2, torrix::LanduseLayerInput{});
  landuse[1].present = true;
  landuse[1].uptake = {1.0, 0.95, 0.0};
  landuse[1].HReduDry = 30.0;
  landuse[1].rootDepth = 0.6;
  landuse[1].vegetationCover = 0.7;
  landuse[1].potentialTranspiration = potentialTranspiration;
  torrix::ColumnInput in;
  in.n = kLayers;
  in.stepSeconds = stepSeconds;
  in.landuse = &landuse;
  in.kelsqlat = 1.0;
  in.qbReduction = 0.02;
  in.cellsize = 100.0;
  in.tangensBeta = 0.1;
  in.channelNetworkDensity = 0.002;
  return in;
}

void SoilColumnDay(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0)); // of heat transfer; 0 off
  const int threads = static_cast<int>(state.range(1));
  torrix::SoilHeatParameters heat;
  heat.method = method;
  omp_set_num_threads(threads);
  Basin basin;
  torrix::CellSpan span;
  span.firstRow = 1;
  span.lastRow = kRows;
  span.ncols = kCols;
  const torrix::HydraulicIteration iteration;
  for (auto _ : state) {
    for (int hour = 0; hour < kHours; ++hour) {
      const double rain = hour % 2 == 0 ? 1.5 : 0.0; // [mm per hour]
      const double air = -3.0 - 5.0 * std::cos(2.0 * std::numbers::pi * (hour - 2) / 24.0);
      torrix::ForEachRow(span, [&](int row, int first, int last) {
        torrix::ColumnWork work(kLayers, 1);
        std::vector<torrix::LanduseLayerInput> landuse;
        torrix::ColumnInput in = OneLanduseInput(landuse, 0.15, 3600.0);
        in.potentialEvaporation = 0.05;
        in.waterInput = rain;
        in.heat = method > 0;
        in.heatParameters = &heat;
        in.heatCell.airTemperature = air;
        in.heatCell.lowerBoundary = 4.0;
        for (int c = first; c <= last; ++c) {
          const std::size_t i = static_cast<std::size_t>(row - 1) * kCols + (c - 1);
          in.row = row;
          in.col = c;
          basin.Step(i, in, work, iteration);
        }
      });
    }
  }
  const double cellSteps = static_cast<double>(kRows) * kCols * kHours;
  state.counters["cell_steps_per_s_per_thread"] = benchmark::Counter(
      cellSteps * static_cast<double>(state.iterations()) / threads, benchmark::Counter::kIsRate);
  state.counters["cell_steps_per_s"] = benchmark::Counter(
      cellSteps * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(SoilColumnDay)
    ->ArgNames({"heat", "threads"})
    ->ArgsProduct({{0, 10, 12}, {1, 8}})
    ->Args({0, 6})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A winter of hourly steps on the first kWinterRows x kWinterCols cells, one thread, heat by
// the explicit (10), the implicit (11) and the implicit method with heat carried by water (12):
// the air's daily mean falls from 2 to -12 degC and rises again over kWinterDays days, with a
// daily swing of 4 degC, and 1 mm of rain every sixth hour; the soils start at 1 degC. Frozen
// ground forms, deepens and thaws again, so that the heat steps cross the freezing range. The
// figure to read is cell-steps per second.
constexpr int kWinterRows = 20, kWinterCols = 20, kWinterDays = 60;

void SoilColumnWinter(benchmark::State& state) {
  torrix::SoilHeatParameters heat;
  heat.method = static_cast<int>(state.range(0));
  omp_set_num_threads(1);
  Basin basin;
  const torrix::HydraulicIteration iteration;
  torrix::ColumnWork work(kLayers, 1);
  std::vector<torrix::LanduseLayerInput> landuse;
  torrix::ColumnInput in = OneLanduseInput(landuse, 0.02, 3600.0);
  in.subStepCount = 24;
  in.heat = true;
  in.heatParameters = &heat;
  in.heatCell.lowerBoundary = 4.0;
  const std::size_t L = kLayers + 1;
  const std::vector<double> T = basin.T, theta = basin.theta, h = basin.h, q = basin.q;
  const std::vector<double> level = basin.level, thetaGw = basin.thetaGw;
  const std::vector<double> distance = basin.distance;
  for (auto _ : state) {
    state.PauseTiming();
    basin.T = T, basin.theta = theta, basin.h = h, basin.q = q;
    basin.level = level, basin.thetaGw = thetaGw, basin.distance = distance;
    state.ResumeTiming();
    for (int hour = 0; hour < 24 * kWinterDays; ++hour) {
      const double day = hour / 24.0;
      in.heatCell.airTemperature = -5.0 +
                                   7.0 * std::cos(2.0 * std::numbers::pi * day / kWinterDays) -
                                   2.0 * std::cos(2.0 * std::numbers::pi * (day - 0.1));
      in.waterInput = hour % 6 == 0 ? 1.0 : 0.0;
      for (int r = 1; r <= kWinterRows; ++r)
        for (int c = 1; c <= kWinterCols; ++c) {
          const std::size_t i = static_cast<std::size_t>(r - 1) * kCols + (c - 1);
          in.row = r;
          in.col = c;
          basin.Step(i, in, work, iteration);
        }
    }
  }
  benchmark::DoNotOptimize(basin.T[L]);
  const double cellSteps = static_cast<double>(kWinterRows) * kWinterCols * 24 * kWinterDays;
  state.counters["cell_steps_per_s"] = benchmark::Counter(
      cellSteps * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(SoilColumnWinter)
    ->ArgNames({"heat"})
    ->Args({10})
    ->Args({11})
    ->Args({12})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The model's iteration, counting its passes.
class CountingIteration : public torrix::ColumnIteration {
public:
  torrix::RichardsOutcome Iterate(torrix::RichardsColumn& column) const override {
    const torrix::RichardsOutcome r = torrix::IterateRichards(column);
    passes_.fetch_add(r.iterations, std::memory_order_relaxed);
    return r;
  }
  long long Take() const { return passes_.exchange(0); }

private:
  mutable std::atomic<long long> passes_{0};
};

constexpr int kStartRows = 60, kStartCols = 60;

// The start state of the soil model from ini_gw_level 2 on every cell of a basin.
void StartState(Basin& basin) {
  const std::size_t L = kLayers + 1;
  const int m = torrix::UnsaturatedLayersFromDivisor(kLayers, 2.0);
  for (std::size_t i = 0; i < static_cast<std::size_t>(kStartRows) * kStartCols; ++i) {
    const soil_table_entry& s = basin.soils[static_cast<std::size_t>(basin.type[i])];
    double* z = &basin.z[i * L];
    double* theta = &basin.theta[i * L];
    torrix::InitialWaterContents(s, s.thickness.data(), z, kLayers, m, 0.0, theta);
    torrix::HydraulicHeads(s, z, theta, kLayers, &basin.h[i * L]);
    const torrix::GroundwaterFound g =
        torrix::ScanGroundwater(z, theta, s.theta_sat.data(), kLayers);
    basin.level[i] = g.level;
    basin.distance[i] = g.distance;
    basin.thetaGw[i] = g.thetaAbove;
    std::fill(&basin.q[i * L], &basin.q[i * L] + L, 0.0);
  }
}

// Days first..last of daily steps over the start basin; rain of 6 mm every third day.
void StartMonthDays(Basin& basin, const torrix::ColumnIteration& iteration, int first, int last) {
  torrix::CellSpan span;
  span.firstRow = 1;
  span.lastRow = kStartRows;
  span.ncols = kStartCols;
  for (int day = first; day <= last; ++day) {
    torrix::ForEachRow(span, [&](int row, int firstCol, int lastCol) {
      torrix::ColumnWork work(kLayers, 1);
      std::vector<torrix::LanduseLayerInput> landuse;
      torrix::ColumnInput in = OneLanduseInput(landuse, 0.8, 86400.0);
      in.potentialEvaporation = 0.3;
      in.waterInput = day % 3 == 0 ? 6.0 : 0.0;
      for (int c = firstCol; c <= lastCol; ++c) {
        const std::size_t i = static_cast<std::size_t>(row - 1) * kStartCols + (c - 1);
        in.row = row;
        in.col = c;
        basin.Step(i, in, work, iteration);
      }
    });
  }
}

void SoilColumnStartMonth(benchmark::State& state) {
  omp_set_num_threads(1);
  Basin basin; // the first kStartRows x kStartCols cells of its arrays
  const CountingIteration iteration;
  const double cells = static_cast<double>(kStartRows) * kStartCols;
  double first = 0.0, next = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    StartState(basin);
    iteration.Take();
    state.ResumeTiming();
    StartMonthDays(basin, iteration, 1, 31);
    first += static_cast<double>(iteration.Take()) / (cells * 31.0);
    StartMonthDays(basin, iteration, 32, 60);
    next += static_cast<double>(iteration.Take()) / (cells * 29.0);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["passes_first_month"] = first / runs;
  state.counters["passes_next_month"] = next / runs;
}

BENCHMARK(SoilColumnStartMonth)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
