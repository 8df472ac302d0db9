// Surface routing: one hourly model step (one sub-step of the soil model) over a basin of one
// million cells (1000 x 1000 cells of 100 m): the step's start (the flow-time zones move), the
// routing sub-steps that carry the direct runoff from cell to cell down the terrain (flow
// paths of method 1, Strickler velocities over three land uses), the accounting of the river
// cells and the interflow into the zones, and the step's end (linear storages, Qg, statistics
// tables of the runoff and of the surface storage).
//
// The terrain: ten parallel valleys 10 km apart running south, their sides falling 2 m per
// cell towards the valley line and the valley lines 0.2 m per cell towards the south, with
// hills of up to 20 m laid over them. The valley lines are rivers (river_depth and river_width
// above 0): 10,000 river cells. Every step starts from the same wet surface, the storage that
// three hourly steps of 2 to 6 mm of direct runoff left behind, to which the soil model adds
// the step's 2 to 6 mm (directflow = SurfStorSiltingUp + input).
//
// Routing sub-steps between 10 s and 600 s, chosen by the module from the fastest flow of the
// step's first pass; the count that ran is the counter "substeps", their length "substep_s"
// [s], the mean surface storage at the step's start "storage_mm" [mm]. The figure to read is
// "cell_substeps", routing sub-steps x own cells per second, with 1, 2, 4 and 8 OpenMP
// threads (pin the cores with taskset; more threads than cores oversubscribe them).
#include "bench/squarebasin.h"
#include "core/runsettings.h"
#include "routing/surface/surfrout.h"
#include "tables/landusetable.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using torrix::bench::kSide;

constexpr int kValleySpacing = 100; // cells between the valley lines
constexpr int kWarmUpSteps = 3;     // steps that wet the surface before the timing

// The elevation [m] of row r (from the north) and column c.
double Elevation(int r, int c) {
  const int valleyOffset = (c - 1) % kValleySpacing - kValleySpacing / 2; // 0 on a valley line
  const double across = 2.0 * std::abs(valleyOffset);                     // 2 m per cell
  const double along = 0.2 * (kSide - r);                                 // 0.2 m per cell
  const double k1 = 2 * std::numbers::pi / 137.0, k2 = 2 * std::numbers::pi / 173.0;
  return 200.0 + along + across + 20.0 * std::sin(k1 * c) * std::cos(k2 * r);
}

bool IsRiver(int, int c) {
  return (c - 1) % kValleySpacing == kValleySpacing / 2;
}

// The direct runoff the soil model hands on in a step [mm], 2 to 6 mm in a fixed pattern.
double Input(int r, int c) {
  return 2.0 + (r * 7 + c * 3) % 5;
}

std::string Section() {
  return "[SurfaceRoutingModel]\n"
         "1        flow control parameter for\n"
         "60       time interval for\n"
         "1        method for flowpath-calculation\n"
         "qdsr.tab 2001   name of the statistics for direct runoff\n"
         "qisr.tab 2001   interflow\n"
         "qbsr.tab 2001   baseflow\n"
         "qgsr.tab 2001   total runoff\n"
         "velocity      name of the surface-routing-velocity-stack,\n"
         "0        Writegrid for surface-routing-velocity-stack,\n"
         "fluxes        name of the surface-routing-fluxes-stack,\n"
         "0        Writegrid for surface-routing-fluxes-stack,\n"
         "0.001    maximum iteration error for A_NL [m] in\n"
         "20       maximum iteration steps for A_NL in\n"
         "0.0001   maximum iteration error [m/s] for velocity in\n"
         "20       maximum iteration steps for velocity in\n"
         "10       minimum sub time step [s] in\n"
         "600      maximum sub time step [s] in\n"
         "0.01     minimum flow depth to take into account the roughness of the crops [m] in\n"
         "1        Concentration factor [1/1] in\n"
         "0        read control parameter for storage grids for\n"
         "storage.tab 2001\n"
         "state    name of the storage content file\n"
         "[end]\n";
}

class Bench {
public:
  Bench() {
    basin_.AddGrid("[zone_grid]", [](int, int) { return 1.0; });
    basin_.AddGrid("[elevation_model]", Elevation);
    // Three land uses in patches of 23 x 31 cells: Strickler values 10, 15 and 25.
    basin_.AddGrid("landuse1", [](int r, int c) { return 1.0 + (r / 23 + c / 31) % 3; });
    basin_.AddGrid("vegetation_coverage_degree1", [](int, int) { return 0.8; });
    basin_.AddGrid("soil_types", [](int, int) { return 1.0; });
    storage_ = basin_.AddGrid("SurfStorSiltingUp", [](int, int) { return 0.0; });
    directflow_ = basin_.AddGrid("directflow", [](int, int) { return 0.0; });
    basin_.AddGrid("interflow", [](int, int) { return 0.1; });
    basin_.AddGrid("river_depth", [](int r, int c) { return IsRiver(r, c) ? 1.2 : -9999.0; });
    basin_.AddGrid("river_width", [](int r, int c) { return IsRiver(r, c) ? 12.0 : -9999.0; });
    basin_.AddGrid("river_links", [](int r, int c) { return IsRiver(r, c) ? 1.0 : -9999.0; });
    basin_.WriteControl(Section());

    const double strickler[] = {10.0, 15.0, 25.0};
    landuses_.resize(4);
    for (int k = 1; k <= 3; ++k) {
      landuses_[static_cast<std::size_t>(k)].SR_cultivation = 3;
      landuses_[static_cast<std::size_t>(k)].SR_K_ST = strickler[k - 1];
    }
    torrix::RunSettings& s = basin_.settings;
    s.landuseTable = &landuses_;
    s.subStepCount = 1;
    s.startDate = {1, 1, 6, 2012};
    s.endDate = {24, 30, 6, 2012};
    s.DefaultOutputDirectory = s.InitialStateDirectory = basin_.File("");
    int status = -1;
    module_ = std::make_unique<surfaceroutingclass>(&status, basin_.Context("SurfaceRoutingModel"));
    if (status != 0) std::abort();
    module_->InitTracerGrids(&status, 0, nullptr, nullptr, 0);
    if (status != 0) std::abort();
    module_->SetQBb(qbb_.data());
    module_->SetKelsqd(kelsqd_.data());
    module_->SetKelsqi(kelsqi_.data());

    for (int k = 0; k < kWarmUpSteps; ++k) {
      Start();
      Step(k + 1);
    }
    wet_.resize(static_cast<std::size_t>(kSide + 1) * (kSide + 1));
    for (int r = 1; r <= kSide; ++r)
      for (int c = 1; c <= kSide; ++c) {
        wet_[Index(r, c)] = storage_[r][c];
        meanWet_ += storage_[r][c] / (static_cast<double>(kSide) * kSide);
      }
  }
  ~Bench() { module_->FinishModel(false); }

  // The step's start: the wet surface of the warm-up and the soil model's direct runoff on it.
  void Start() {
    const bool restore = !wet_.empty();
    for (int r = 1; r <= kSide; ++r)
      for (int c = 1; c <= kSide; ++c) {
        if (restore) storage_[r][c] = wet_[Index(r, c)];
        directflow_[r][c] = storage_[r][c] + Input(r, c);
      }
  }
  void Step(long hour) {
    module_->PrepareTimeStep(hour, 1, 6, 2012);
    module_->RunTimeStep(hour, 1, 6, 2012);
    module_->FinishTimeStep(hour, 1, 6, 2012);
  }
  int RoutingSubSteps() const { return module_->RoutingSubSteps(); }
  double SubStepSeconds() const { return module_->SubStepSeconds(); }
  double MeanWetStorage() const { return meanWet_; }

private:
  static std::size_t Index(int r, int c) {
    return static_cast<std::size_t>(r) * (kSide + 1) + static_cast<std::size_t>(c);
  }

  torrix::bench::SquareBasin basin_;
  std::vector<landuse_table_entry> landuses_;
  double** storage_ = nullptr;
  double** directflow_ = nullptr;
  std::vector<double> wet_; // the surface storage after the warm-up [mm]
  double meanWet_ = 0.0;    // its mean [mm]
  // The soil model's base flow and recession constants of subbasin 1.
  std::vector<double> qbbValues_ = std::vector<double>(2, 0.05);
  std::vector<double*> qbb_{qbbValues_.data()};
  std::vector<double> kelsqd_{0.0, 600.0}, kelsqi_{0.0, 6000.0}; // [min]
  std::unique_ptr<surfaceroutingclass> module_;
};

void SurfaceRoutingStep(benchmark::State& state) {
  static Bench bench;
  const int threads = static_cast<int>(state.range(0));
  omp_set_num_threads(threads);
  double cellSubSteps = 0.0;
  long hour = 1;
  for (auto _ : state) {
    state.PauseTiming(); // the soil model's part of the step is set outside the timing
    bench.Start();
    state.ResumeTiming();
    bench.Step(hour++ % 24 + 1);
    cellSubSteps += static_cast<double>(bench.RoutingSubSteps()) * kSide * kSide;
  }
  state.counters["cell_substeps"] = benchmark::Counter(cellSubSteps, benchmark::Counter::kIsRate);
  state.counters["substeps"] = bench.RoutingSubSteps();
  state.counters["substep_s"] = bench.SubStepSeconds();
  state.counters["storage_mm"] = bench.MeanWetStorage();
  state.counters["threads"] = threads;
}
BENCHMARK(SurfaceRoutingStep)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
