// Radiation correction: terrain shading and the slope correction of a terrain of one million
// cells (1000 x 1000 of 100 m, hills of up to 1200 m relief at 47 N), one daily step of 24
// hourly parts on 21 June (the longest day: most parts in the sun) per iteration, with
// temperature correction (method 2). The figure to read is cells_per_second: basin cells over
// the wall time of a step, with 1 and with 6 OpenMP threads (run it under taskset on six
// cores). Every process sweeps the whole grid, its rays spread over the process's threads;
// ShadingOfAStep times the sweeps of such a day alone, with 1 and with 6 threads. The distributed
// counterpart, one step under mpirun, is bench_radcorr_mpi.
#include "bench/squarebasin.h"
#include "bench/terrain.h"
#include "core/constants.h"
#include "core/runsettings.h"
#include "meteo/expokorr.h"
#include "meteo/shading.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

using torrix::bench::kSide;

class Bench {
public:
  Bench() {
    for (const char* name : {"[zone_grid]", "[elevation_model]", "MPIRegions", "slope_aspect",
                             "slope_angle", "temperature"})
      basin_.AddGrid(name);
    for (int r = 1; r <= kSide; ++r)
      for (int c = 1; c <= kSide; ++c) {
        const torrix::bench::TerrainCell t = torrix::bench::Hills(r, c, 100.0);
        Grid(0)[r][c] = 1;
        Grid(1)[r][c] = t.elevation;
        Grid(2)[r][c] = 0;
        Grid(3)[r][c] = t.aspect;
        Grid(4)[r][c] = t.slope;
        Grid(5)[r][c] = 12.0;
      }
    basin_.WriteControl(
        "[radiation_correction]\n1\n1440\n2\ntkorr\n0\n2.0\nexkorr\n0\nshadow\n0\n1\n24\n");
    torrix::RunSettings& s = basin_.settings;
    s.latitude = 47.0;
    s.longitude = s.referenceMeridian = 15.0;
    int status = -1;
    module_ = std::make_unique<expokorrklasse>(&status, basin_.Context("radiation_correction"));
    if (status != 0) std::abort();
  }
  ~Bench() {
    module_->DeleteModule();
    module_.reset();
  }
  expokorrklasse& Module() { return *module_; }
  double** Grid(int k) { return basin_.Grid(k); }

private:
  torrix::bench::SquareBasin basin_;
  std::unique_ptr<expokorrklasse> module_;
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

void RadiationCorrectionStep(benchmark::State& state) {
  Bench& bench = TheBench();
  const int threads = static_cast<int>(state.range(0));
  omp_set_num_threads(threads);
  expokorrklasse& m = bench.Module();
  for (auto _ : state)
    m.RunTimeStep(24, 21, 6, 2012);
  const double cells = static_cast<double>(kSide) * kSide;
  state.counters["cells_per_second"] = benchmark::Counter(
      cells * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["threads"] = threads;
}
BENCHMARK(RadiationCorrectionStep)->Arg(1)->Arg(6)->UseRealTime()->Unit(benchmark::kMillisecond);

// The shading sweeps of the step's sunlit parts alone.
void ShadingOfAStep(benchmark::State& state) {
  Bench& bench = TheBench();
  const int threads = static_cast<int>(state.range(0));
  omp_set_num_threads(threads);
  torrix::TerrainGrids t;
  t.nrows = t.ncols = kSide;
  t.cellsize = 100.0;
  t.elevation = bench.Grid(1);
  t.zones = bench.Grid(0);
  double** shadow = bench.Module().shadowGrid;
  for (auto _ : state) {
    // Hourly sun positions of 21 June at 47 N from 5 to 19 h (15 sunlit parts).
    for (int hour = 5; hour <= 19; ++hour) {
      const double azimuth = 1.1 + (hour - 5) * (4.08 / 14.0); // about 63 to 297 degrees
      const double elevation = 0.05 + 1.0 * std::sin((hour - 4.5) / 15.0 * torrix::kPi);
      torrix::ShadeTerrain(t, azimuth, elevation, shadow);
    }
  }
  state.counters["sweeps"] = 15;
  state.counters["threads"] = threads;
}
BENCHMARK(ShadingOfAStep)->Arg(1)->Arg(6)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
