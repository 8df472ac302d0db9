// Land-use parameters: the daily update of the parameter grids on a basin of one million cells
// (1000 x 1000) with the example basin's three land uses (VariableDayCount, sample days shifted
// by 0.025 days per metre of altitude) and elevations from 200 m to 1400 m, one model day per
// iteration, the days of a year in turn.
// The figure to read is cell_updates_per_second: cells whose parameters of the day are set,
// over the wall time of the update, with 1 and with 8 OpenMP threads.
#include "app/defltuzr.h"
#include "core/diagstream.h"
#include "core/gridtable.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 1000; // cells per row and rows

// The land-use table of the example basin (examples/basin/basin.ctl).
constexpr const char* kLanduseTable = R"([landuse_table]
3
1 deciduous_forest { method = VariableDayCount; RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;
  JulDays   = 1     105   135   258   305   366;
  Albedo    = 0.13  0.13  0.18  0.18  0.13  0.13;
  rsc       = 250   250   100   100   250   250;
  LAI       = 0.5   0.5   5.0   5.0   0.5   0.5;
  Z0        = 1.5   1.5   2.0   2.0   1.5   1.5;
  VCF       = 0.95  0.95  0.95  0.95  0.95  0.95;
  RootDepth = 1.5   1.5   1.5   1.5   1.5   1.5;
  AltDep    = 0.0   0.025 0.025 -0.025 -0.025 0.0; }
2 pasture { method = VariableDayCount; RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;
  JulDays   = 1     75    120   280   320   366;
  Albedo    = 0.23  0.23  0.23  0.23  0.23  0.23;
  rsc       = 150   150   70    70    150   150;
  LAI       = 1.0   1.0   2.88  2.88  1.0   1.0;
  Z0        = 0.01  0.01  0.015 0.015 0.01  0.01;
  VCF       = 0.8   0.8   1.0   1.0   0.8   0.8;
  RootDepth = 0.6   0.6   0.6   0.6   0.6   0.6;
  AltDep    = 0.0   0.025 0.025 -0.025 -0.025 0.0; }
3 maize { method = VariableDayCount; RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;
  JulDays   = 1     120   145   185   230   270   366;
  Albedo    = 0.18  0.18  0.20  0.23  0.23  0.18  0.18;
  rsc       = 200   200   100   70    70    200   200;
  LAI       = 0.0   0.0   1.0   4.5   4.5   0.0   0.0;
  Z0        = 0.01  0.01  0.03  0.25  0.25  0.01  0.01;
  VCF       = 0.05  0.05  0.3   0.9   0.9   0.05  0.05;
  RootDepth = 0.1   0.1   0.3   1.0   1.0   0.1   0.1;
  AltDep    = 0.0   0.0   0.0   0.0   0.0   0.0   0.0; }
[soil_table]
1
1 sand 20 35 1e-5 300 1 0.43 0.045 14.5 2.68 5 0.3 1000 0.5
[irrigation]
0
)";

// An ASCII grid of kSide x kSide cells whose values value(row, column) gives.
template <class Value> void WriteGrid(const std::string& path, Value&& value) {
  std::ofstream out(path);
  out << "ncols " << kSide << "\nnrows " << kSide
      << "\nxllcorner 700000\nyllcorner 4000000\ncellsize 100\nNODATA_value -9999\n";
  char text[32];
  for (int r = 1; r <= kSide; ++r) {
    for (int c = 1; c <= kSide; ++c) {
      std::snprintf(text, sizeof text, "%.6g ", static_cast<double>(value(r, c)));
      out << text;
    }
    out << "\n";
  }
}

class Bench {
public:
  Bench() : table_(kGridTableSize) {
    char pattern[] = "/tmp/torrix_bench_XXXXXX";
    dir_ = mkdtemp(pattern);
    // Four subbasins in the quadrants; land uses in stripes; a slope with small hills.
    WriteGrid(dir_ + "/zones.asc",
              [](int r, int c) { return 1 + (r > kSide / 2) * 2 + (c > kSide / 2); });
    WriteGrid(dir_ + "/dem.asc", [](int r, int c) {
      return 200.0 + 1200.0 * (r + c) / (2.0 * kSide) +
             30.0 * std::sin(0.05 * r) * std::cos(0.07 * c);
    });
    WriteGrid(dir_ + "/landuse.asc", [](int r, int c) { return 1 + (r / 7 + c / 11) % 3; });
    std::ofstream control(dir_ + "/basin.ctl");
    control << "[output_interval]\n24\n0\n0\n0\n\n[output_list]\n0\n"
            << "[coordinates]\n36.5\n-84.2\n-90\n0\n[meteo_data_count]\n0\n[meteo_names]\n"
            << "[model_time]\n24\n1\n1\n2012\n24\n31\n12\n2012\n[radiation_correction]\n0\n"
            << "[zone_grid]\nzones.asc\n[elevation_model]\ndem.asc\n[standard_grids]\n2\n"
            << "landuse.asc landuse 0\nalbedo albedo 0 readcode = 0 defaultValue = 0.2\n"
            << "[variable_grids]\n0\n"
            << kLanduseTable << "[region_transition_distance]\n1000\n";
    control.close();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    log_ = std::make_unique<diagstream>(dir_ + "/diag.xml", 0);
    int status = -1;
    defaults_ = std::make_unique<defaultini>(&status, log_.get(), dir_ + "/basin.ctl", nullptr, 200,
                                             2, table_.data());
    bool done = false;
    try {
      for (int k = 0; k < 24 && !done && status == 0; ++k)
        defaults_->InitStep(&done);
    } catch (int code) {
      std::fprintf(stderr, "set-up failed with code %d (see %s/diag.xml)\n", code, dir_.c_str());
      std::abort();
    }
    if (status != 0 || !done) std::abort();
    // The first day finds the cells' classes; the days measured reuse them.
    defaults_->UpdateLanduseParameters(24, 1, 1, 2012, 1440);
  }
  ~Bench() {
    defaults_.reset();
    log_.reset();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  defaultini& Defaults() { return *defaults_; }

private:
  std::string dir_;
  std::filesystem::path previous_;
  std::vector<gridentry> table_;
  std::unique_ptr<diagstream> log_;
  std::unique_ptr<defaultini> defaults_;
};

void DailyLanduseUpdate(benchmark::State& state) {
  static Bench bench;
  const int threads = static_cast<int>(state.range(0));
  omp_set_num_threads(threads);
  defaultini& d = bench.Defaults();
  static const int kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 1, day = 1;
  for (auto _ : state) {
    d.UpdateLanduseParameters(24, day, month, 2012, 1440);
    if (++day > kMonthDays[month - 1]) {
      day = 1;
      month = month % 12 + 1;
    }
  }
  const double cells = static_cast<double>(kSide) * kSide;
  state.counters["cell_updates_per_second"] = benchmark::Counter(
      cells * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["threads"] = threads;
}
BENCHMARK(DailyLanduseUpdate)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
