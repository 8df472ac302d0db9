// Snow and interception: one time step of the snow cover (degree-day method, hourly steps) and
// of the interception bucket (one land-use layer, evaporation against the potential
// transpiration) over a basin of one million cells (1000 x 1000), with the statistics of both.
// Half of the basin is below the rain/snow threshold, half above, so both the accumulation and
// the melt paths run. The figure to read is the time per step, with 1, 6 and 8 OpenMP threads.
#include "bench/squarebasin.h"
#include "core/runsettings.h"
#include "snow/interzep.h"
#include "snow/snowmod.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using torrix::bench::kSide;

class Bench {
public:
  Bench() {
    const char* names[] = {"[zone_grid]",
                           "[elevation_model]",
                           "MPIRegions",
                           "RelCellArea",
                           "precipitation",
                           "temperature",
                           "albedo",
                           "landuse",
                           "leaf_area_index1",
                           "vegetation_coverage_degree1",
                           "pot_transpiration0",
                           "pot_transpiration1",
                           "potential_InterceptionEvap0",
                           "potential_InterceptionEvap1"};
    for (int k = 0; k < kGrids; ++k)
      grids_[k] = basin_.AddGrid(names[k]);
    for (int r = 1; r <= kSide; ++r)
      for (int c = 1; c <= kSide; ++c) {
        const double values[kGrids] = {
            1, 200.0 + (r + c) % 700, 0, 1, 0.1 * (c % 50), 0, 0.2, 1, 3.0, 0.8, 0, 0, 0, 0};
        for (int k = 0; k < kGrids; ++k)
          grids_[k][r][c] = values[k];
      }

    std::string control =
        "[snow_model]\n1\n60\n1\n1.0\n1.0\n0.0\n0.1\n0.05\n3.0\n2\n0.5\n0.01\n1\n3\n"
        "0.45\n0.9\n";
    for (const std::string g : {"rain", "snow", "days", "age"})
      control += g + "\n0\n" + g + ".tab 0\n";
    control += "albedo.tab 0\noutflow\n0\noutflow.tab 2001\nmelt\n0\nmelt.tab 0\nsolid\n0\n"
               "liquid\n0\ntotal.tab 2001\ntotal\n0\n0\n";
    control += "[interception_model]\n1\n60\n1\nthrough\n0\nthrough.tab 2001\nievap\n0\n"
               "ievap.tab 0\nistore\n0\nistore.tab 2001\n0.3\n0\n";
    basin_.WriteControl(control);

    torrix::RunSettings& s = basin_.settings;
    s.xllcorner = 700000;
    s.yllcorner = 4000000;
    s.startDate = {12, 1, 1, 2012};
    s.endDate = {12, 31, 12, 2012};
    int status = -1;
    snow_ = std::make_unique<schneemodellklasse>(&status, basin_.Context("snow_model"));
    if (status != 0) std::abort();
    interception_ =
        std::make_unique<interzeptionsmodellklasse>(&status, basin_.Context("interception_model"));
    if (status != 0) std::abort();
    snow_->SelectInputGrid(0);
  }
  ~Bench() {
    interception_->DeleteModule();
    snow_->DeleteModule();
    interception_.reset();
    snow_.reset();
  }
  // The forcing of a step: half of the basin cold (snowing), half warm (melting), swapped
  // every other step; the potential transpiration that the bucket lowers, refilled.
  void Force(long hour) {
    const double cold = hour % 2 == 0 ? -4.0 : 3.0;
    for (int r = 1; r <= kSide; ++r)
      for (int c = 1; c <= kSide; ++c) {
        grids_[5][r][c] = r <= kSide / 2 ? cold : -cold;
        grids_[10][r][c] = grids_[11][r][c] = 0.1;
      }
  }
  void Step(long hour) {
    snow_->RunTimeStep(hour, 1, 1, 2012);
    interception_->RunTimeStep(hour, 1, 1, 2012);
  }

  static constexpr int kGrids = 14;

private:
  torrix::bench::SquareBasin basin_;
  double** grids_[kGrids] = {};
  std::unique_ptr<schneemodellklasse> snow_;
  std::unique_ptr<interzeptionsmodellklasse> interception_;
};

void SnowAndInterceptionStep(benchmark::State& state) {
  static Bench bench;
  const int threads = static_cast<int>(state.range(0));
  omp_set_num_threads(threads);
  long hour = 1;
  for (auto _ : state) {
    const long h = hour++ % 24 + 1;
    state.PauseTiming(); // the forcing of the step is set outside the timing
    bench.Force(h);
    state.ResumeTiming();
    bench.Step(h);
  }
  state.counters["cells"] = static_cast<double>(kSide) * kSide;
  state.counters["threads"] = threads;
}
BENCHMARK(SnowAndInterceptionStep)
    ->Arg(1)
    ->Arg(6)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
