// Meteorological input: inverse distance weighting (weight 2) of one variable from 50 stations
// onto a basin of one million cells (1000 x 1000), one full time step per iteration.
// The figure to read is evaluations_per_second: cell-station evaluations (cells x stations)
// over the wall time of a step, with 1 and with 8 OpenMP threads.
#include "core/columnranges.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/memory_handling.h"
#include "core/modulecontext.h"
#include "core/regionrecord.h"
#include "core/runsettings.h"
#include "core/statisticsregistry.h"
#include "core/zonerecord.h"
#include "meteo/meteoint.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 1000;   // cells per row and rows
constexpr int kStations = 50; // stations of the station file

class Bench {
public:
  Bench() {
    char pattern[] = "/tmp/torrix_bench_XXXXXX";
    dir_ = mkdtemp(pattern);
    log_ = std::make_unique<diagstream>(dir_ + "/diag.xml", 0);
    const double xll = 700000, yll = 4000000, cellsize = 100;
    const char* names[] = {"[zone_grid]", "[elevation_model]", "MPIRegions", "CoordX",
                           "CoordY",      "RelCellArea"};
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
        grids_[0][r][c] = 1;
        grids_[1][r][c] = 200 + (r + c) % 700;
        grids_[2][r][c] = 0;
        grids_[3][r][c] = xll + (c - 0.5) * cellsize;
        grids_[4][r][c] = yll + (kSide - r + 0.5) * cellsize;
        grids_[5][r][c] = 1;
      }
    ranges_ = torrix::ComputeColumnRanges(grids_[0], kSide, kSide, -9999);

    std::ofstream stations(dir_ + "/stations.txt");
    std::string z = "YY MM DD HH", x = z, y = z, values = "2012 1 1 12";
    for (int s = 0; s < kStations; ++s) {
      z += " " + std::to_string(300 + 10 * s);
      x += " " + std::to_string(xll + 2000.0 * (s % 7) * 7 + 531.0 * s);
      y += " " + std::to_string(yll + 1900.0 * (s % 5) * 10 + 377.0 * s);
      values += " " + std::to_string(0.5 * (s % 13));
    }
    stations << "stations\n" << z << "\n" << x << "\n" << y << "\n" << values << "\n";
    stations.close();
    std::ofstream control(dir_ + "/control.txt_0.$$$");
    control << "[precipitation]\n1\n"
            << dir_ << "/stations.txt\nnone\nresult.asc\n0\n1.0\n"
            << "stat.txt 0\n9999\n2.0\n0.5\n200000\n0\n1\n0\n0\n10000\n10000\n0\n";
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
    settings_.xllcorner = xll;
    settings_.yllcorner = yll;
    settings_.cellsize = cellsize;
    settings_.startDate = {12, 1, 1, 2012};
    settings_.endDate = {12, 31, 12, 2012};
    settings_.outputInterval = 24;
    int status = -1;
    torrix::ModuleContext context;
    context.log = log_.get();
    context.registry = registry_.data();
    context.section = "precipitation";
    context.controlFileName = dir_ + "/control.txt_0.$$$";
    context.settings = &settings_;
    interpolation_ = std::make_unique<meteointerpol>(&status, context, torrix::RegionTable{});
    if (status != 0) std::abort();
  }
  ~Bench() {
    interpolation_->DeleteModule();
    interpolation_.reset();
    for (double** g : grids_)
      memory_.FreeMatrix(g, 1, kSide, 1, kSide);
    log_.reset();
    std::filesystem::remove_all(dir_);
  }
  meteointerpol& Interpolation() { return *interpolation_; }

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
  std::unique_ptr<meteointerpol> interpolation_;
};

void InverseDistanceStep(benchmark::State& state) {
  static Bench bench;
  const int threads = static_cast<int>(state.range(0));
  omp_set_num_threads(threads);
  meteointerpol& m = bench.Interpolation();
  for (auto _ : state)
    m.InterpolateTimeStep(12, 1, 1, 2012);
  const double evaluations = static_cast<double>(kSide) * kSide * kStations;
  state.counters["evaluations_per_second"] = benchmark::Counter(
      evaluations * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["threads"] = threads;
}
BENCHMARK(InverseDistanceStep)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
