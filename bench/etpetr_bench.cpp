// Evapotranspiration: Penman-Monteith for two vegetation layers (forest over grass) over a basin
// of one million cells (1000 x 1000), one daily step (a night and a day part per layer) per
// iteration.
//   PenmanMonteithStep: the module's whole potential step (radiation terms, daily temperature
//     split, both layers, the soil, the result grids; statistics tables off);
//   PenmanMonteithKernel: the per-cell numerics alone, over the same cells (the layer terms
//     kept along a row, as the module keeps them).
// The figure to read is cell_steps_per_second, with 1, 6 and 8 OpenMP threads. The step's CPU
// column is the time of all threads: on a machine shared with other work it shows the cost of a
// step better than the real time does.
#include "bench/squarebasin.h"
#include "core/runsettings.h"
#include "meteo/etpetr.h"
#include "meteo/penman.h"
#include "tables/multilayerlanduse.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using torrix::bench::kSide;

// Holds what the module needs for its whole life. basin_ and multilayer_ are declared before
// module_, so they are destroyed after it. The class can be neither copied nor moved, which keeps
// the table address stored in the settings valid.
class Bench {
public:
  Bench() {
    basin_.AddGrid("[zone_grid]", [](int, int) { return 1.0; });
    basin_.AddGrid("[elevation_model]", [](int r, int c) { return 200.0 + (r + c) % 700; });
    basin_.AddGrid("MPIRegions", [](int, int) { return 0.0; });
    basin_.AddGrid("temperature", [](int r, int c) { return 12.0 + 0.01 * r - 0.005 * c; });
    basin_.AddGrid("temperature_night", [](int r, int c) { return 12.0 + 0.01 * r - 0.005 * c; });
    basin_.AddGrid("vapor_pressure", [](int r, int) { return 9.0 + 0.002 * r; });
    // The product modulo 37 scatters wind speeds between 0.5 and 4.1 over neighbouring cells,
    // instead of a smooth trend along the row.
    basin_.AddGrid("wind_speed", [](int r, int c) { return 0.5 + 0.1 * ((r * c) % 37); });
    basin_.AddGrid("global_radiation", [](int r, int) { return 4000.0 + r; });
    basin_.AddGrid("sunshine_duration", [](int, int c) { return 0.2 + 0.0006 * c; });
    basin_.AddGrid("albedo", [](int, int) { return 0.18; });
    basin_.AddGrid("SurfaceEvaporationResistance", [](int, int) { return 150.0; });
    basin_.AddGrid("landuse", [](int, int) { return 1.0; });
    // Layer k reads the grids whose names end in k: 1 is the forest, 2 the grass below it.
    for (int k = 1; k <= 2; ++k) {
      const std::string K = std::to_string(k);
      const bool forest = k == 1;
      basin_.AddGrid("landuse" + K, [](int, int) { return 1.0; });
      basin_.AddGrid("leaf_area_index" + K,
                     [forest](int r, int) { return forest ? 3.0 + 0.002 * r : 2.0; });
      basin_.AddGrid("root_depth" + K, [](int, int) { return 0.5; });
      basin_.AddGrid("vegetation_coverage_degree" + K,
                     [forest](int, int) { return forest ? 0.9 : 0.8; });
      basin_.AddGrid("SurfaceCanopyResistance" + K,
                     [forest](int, int) { return forest ? 100.0 : 70.0; });
      basin_.AddGrid("SurfaceIntercepResistance" + K, [](int, int) { return 5.0; });
      basin_.AddGrid("RoughnessLength" + K, [forest](int, int) { return forest ? 1.5 : 0.05; });
    }
    multilayer_.resize(2);
    // Entry 1 carries the code that the landuse grid holds in every cell, and its two layers match
    // the two sets of numbered grids above.
    multilayer_[0].code = 1;
    multilayer_[1].code = 1;
    multilayer_[1].count = 2;
    multilayer_[1].landuseCodes = {2, 1, 2};
    basin_.WriteControl("[evapotranspiration]\n1\n1440\n1\n"
                        "1 1 1 1 1 1 1 1 1 1 1 1\n1 1 1 1 1 1 1 1 1 1 1 1\n1.0\n"
                        "etp.asc\n0\netp.tab 0\netr.asc\n0\netr.tab 0\nevap.asc\n0\nevap.tab 0\n"
                        "evar.asc\n0\nevar.tab 0\nsnow.asc\n0\nsnow.tab 0\neip.asc\n0\neip.tab 0\n"
                        "rgex.tab 0\n0.25 0.75 0 0\n-0.3333333 1.3333333 0 0\n0.75 0.05\n5000\n"
                        "9 9 9 9 9 9 9 9 9 9 9 9\n0.6 0.1\n\n");
    torrix::RunSettings& s = basin_.settings;
    s.startDate = {24, 1, 7, 2012};
    s.latitude = 47.0;
    s.longitude = 8.0;
    s.referenceMeridian = 15.0;
    s.multilayerLanduseTable = &multilayer_;
    // Starting at -1 makes a constructor that never sets the status count as a failure too.
    int status = -1;
    module_ =
        std::make_unique<verdunstungsmodellklasse>(&status, basin_.Context("evapotranspiration"));
    if (status != 0) std::abort();
  }
  ~Bench() {
    // Runs while the basin and the layer table still exist, since members are destroyed only after
    // this body.
    module_->DeleteModule();
    module_.reset();
  }
  verdunstungsmodellklasse& Module() { return *module_; }

private:
  torrix::bench::SquareBasin basin_{10000.0};
  std::vector<multilayer_landuse_entry> multilayer_;
  std::unique_ptr<verdunstungsmodellklasse> module_;
};

void PenmanMonteithStep(benchmark::State& state) {
  // Built on the first call only, outside the timed loop, and then shared by the runs with 1, 6
  // and 8 threads.
  static Bench bench;
  const int threads = static_cast<int>(state.range(0));
  omp_set_num_threads(threads);
  verdunstungsmodellklasse& m = bench.Module();
  for (auto _ : state)
    m.RunPotentialET(24, 15, 7, 2012);
  // kIsRate divides by the elapsed time, here wall time because of UseRealTime: 20 steps in one
  // second give 2e7 cell steps per second.
  state.counters["cell_steps_per_second"] = benchmark::Counter(
      static_cast<double>(kSide) * kSide * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  state.counters["threads"] = threads;
}
BENCHMARK(PenmanMonteithStep)
    ->Arg(1)
    ->Arg(6)
    ->Arg(8)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void PenmanMonteithKernel(benchmark::State& state) {
  using namespace torrix::et;
  const int threads = static_cast<int>(state.range(0));
  omp_set_num_threads(threads);
  // Allocated once outside the timing; the threads write disjoint rows of it, so they need no
  // lock.
  std::vector<double> out(static_cast<std::size_t>(kSide) * kSide);
  for (auto _ : state) {
#pragma omp parallel default(none) shared(out)
    {
      // Everything declared inside the parallel region is private to a thread. These allocations
      // recur in each iteration and are part of the measured time.
      std::vector<VegetationLayer> layers{{true, 4.0, 0.9, 100.0, 5.0, 1.5},
                                          {true, 2.0, 0.8, 70.0, 5.0, 0.05}};
      std::vector<LayerGeometry> geometry(2);
      std::vector<LayerPart> parts(2);
      std::vector<LayerStep> steps(2);
      std::vector<LayerMemo> memo(2); // as the module keeps it along a row
      CellAir air;
      air.elevation = 400.0;
      air.vapourPressureGiven = true;
      air.soilResistance = 150.0;
      StepPart day;
      day.stepMinutes = 1440.0;
      day.fraction = 0.62;
      day.diffuseShare = 0.25;
      day.longwaveFactor = 24.0 * kStefanBoltzmann;
      // The copy takes over step length, diffuse share and longwave factor, so it must follow
      // their assignment. The two fractions, 0.62 and 0.38, add up to one whole step.
      StepPart night = day;
      night.day = false;
      night.fraction = 0.38;
#pragma omp for schedule(runtime)
      for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) {
          // Only the forest's leaf area varies, from 3.0 in row 0 to 4.998 in row 999; the grass
          // keeps 2.0.
          layers[0].leafAreaIndex = 3.0 + 0.002 * r;
          air.vapourPressure = 9.0 + 0.002 * r;
          air.windSpeed = 0.5 + 0.1 * ((r * c) % 37);
          day.temperature = 16.0 + 0.01 * r - 0.005 * c;
          // Needs the day temperature of this cell, set just before: r = 200, c = 100 gives 17.5
          // by day and 10.5 by night.
          night.temperature = day.temperature - 7.0;
          day.netShortwave = 3300.0 + r;
          day.sunshine = night.sunshine = 0.2 + 0.0006 * c;
          // Night goes before day; both are StepPart, so swapped arguments would still compile.
          const CellStep cell =
              PenmanMonteithCell(layers, air, night, day, geometry, parts, steps, memo);
          out[static_cast<std::size_t>(r) * kSide + static_cast<std::size_t>(c)] =
              cell.transpiration;
        }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["cell_steps_per_second"] = benchmark::Counter(
      static_cast<double>(kSide) * kSide * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  state.counters["threads"] = threads;
}
// Without MeasureProcessCPUTime the CPU column covers the main thread only, unlike that of the
// step benchmark.
BENCHMARK(PenmanMonteithKernel)
    ->Arg(1)
    ->Arg(6)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

// Running with --benchmark_filter=Kernel never builds Bench, which is a static inside
// PenmanMonteithStep.
BENCHMARK_MAIN();
