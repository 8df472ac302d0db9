// Radiation correction: terrain shading and the slope correction of a terrain of one million
// cells (1000 x 1000 of 100 m, hills of up to 1200 m relief at 47 N), one daily step of 24
// hourly parts on 21 June (the longest day: most parts in the sun) per iteration, with
// temperature correction (method 2). The figure to read is cells_per_second: basin cells over
// the wall time of a step, with 1 and with 6 OpenMP threads (run it under taskset on six
// cores). The shading sweep runs on one thread whatever the count (every process sweeps the
// whole grid); ShadingOfAStep times the sweeps of such a day alone. The distributed counterpart,
// one step under mpirun, is bench_radcorr_mpi.
#include "bench/terrain.h"
#include "core/columnranges.h"
#include "core/constants.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/memory_handling.h"
#include "core/modulecontext.h"
#include "core/runsettings.h"
#include "core/statisticsregistry.h"
#include "core/zonerecord.h"
#include "meteo/expokorr.h"
#include "meteo/shading.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 1000; // cells per row and rows

class Bench {
public:
  Bench() {
    char pattern[] = "/tmp/torrix_bench_XXXXXX";
    dir_ = mkdtemp(pattern);
    log_ = std::make_unique<diagstream>(dir_ + "/diag.xml", 0);
    const char* names[] = {"[zone_grid]",  "[elevation_model]", "MPIRegions",
                           "slope_aspect", "slope_angle",       "temperature"};
    for (int k = 0; k < 6; ++k) {
      grids_[k] = memory_.AllocMatrix(1, kSide, 1, kSide, kSide);
      gridentry& e = table_[static_cast<std::size_t>(k + 1)];
      e.registryName = e.fileName = names[k];
      e.data = grids_[k];
      e.firstRow = 1;
      e.lastRow = kSide;
    }
    for (int r = 1; r <= kSide; ++r)
      for (int c = 1; c <= kSide; ++c) {
        const torrix::bench::TerrainCell t = torrix::bench::Hills(r, c, 100.0);
        grids_[0][r][c] = 1;
        grids_[1][r][c] = t.elevation;
        grids_[2][r][c] = 0;
        grids_[3][r][c] = t.aspect;
        grids_[4][r][c] = t.slope;
        grids_[5][r][c] = 12.0;
      }
    ranges_ = torrix::ComputeColumnRanges(grids_[0], kSide, kSide, -9999);

    std::ofstream control(dir_ + "/control.txt_0.$$$");
    control << "[radiation_correction]\n1\n1440\n2\ntkorr\n0\n2.0\nexkorr\n0\nshadow\n0\n1\n24\n";
    control.close();

    settings_.gridTable = table_.data();
    settings_.zoneIndex = zoneIndex_.data();
    settings_.zoneRecords = zones_.data();
    settings_.columnRanges = ranges_.data();
    settings_.zoneCount = 1;
    settings_.maxZoneCode = 1;
    settings_.ncols = settings_.nrows = kSide;
    settings_.firstRow = 1;
    settings_.lastRow = kSide;
    settings_.cellsize = 100.0;
    settings_.latitude = 47.0;
    settings_.longitude = settings_.referenceMeridian = 15.0;
    settings_.startDate = {24, 1, 1, 2012};
    settings_.endDate = {24, 31, 12, 2012};
    settings_.outputInterval = 24;
    int status = -1;
    torrix::ModuleContext context;
    context.log = log_.get();
    context.registry = registry_.data();
    context.section = "radiation_correction";
    context.controlFileName = dir_ + "/control.txt_0.$$$";
    context.settings = &settings_;
    module_ = std::make_unique<expokorrklasse>(&status, context);
    if (status != 0) std::abort();
  }
  ~Bench() {
    module_->DeleteModule();
    module_.reset();
    for (double** g : grids_)
      memory_.FreeMatrix(g, 1, kSide, 1, kSide);
    log_.reset();
    std::filesystem::remove_all(dir_);
  }
  expokorrklasse& Module() { return *module_; }
  double** Grid(int k) { return grids_[k]; }

private:
  std::string dir_;
  std::unique_ptr<diagstream> log_;
  memory_handling memory_;
  std::vector<gridentry> table_ = std::vector<gridentry>(kGridTableSize);
  std::vector<statisticsregistry> registry_ =
      std::vector<statisticsregistry>(kStatisticsRegistryRecords);
  double** grids_[6] = {};
  std::vector<torrix::ColumnRange> ranges_;
  std::vector<int> zoneIndex_{0, 1};
  std::vector<zonerecord> zones_{{0, 0, 0, 100, 0}, {0, 0, 1, 1, 0}};
  torrix::RunSettings settings_;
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

// The shading sweeps of the step's sunlit parts alone (one thread).
void ShadingOfAStep(benchmark::State& state) {
  Bench& bench = TheBench();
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
}
BENCHMARK(ShadingOfAStep)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
