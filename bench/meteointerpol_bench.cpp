// Meteorological input: inverse distance weighting (weight 2) of one variable from 50 stations
// onto a basin of one million cells (1000 x 1000), one full time step per iteration.
// The figure to read is evaluations_per_second: cell-station evaluations (cells x stations)
// over the wall time of a step, with 1 and with 8 OpenMP threads.
#include "bench/squarebasin.h"
#include "core/regionrecord.h"
#include "core/runsettings.h"
#include "meteo/meteoint.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

using torrix::bench::kSide;
constexpr int kStations = 50; // stations of the station file

class Bench {
public:
  Bench() {
    const double xll = 700000, yll = 4000000, cellsize = 100;
    basin_.AddGrid("[zone_grid]", [](int, int) { return 1.0; });
    basin_.AddGrid("[elevation_model]", [](int r, int c) { return 200 + (r + c) % 700; });
    basin_.AddGrid("MPIRegions", [](int, int) { return 0.0; });
    basin_.AddGrid("CoordX", [&](int, int c) { return xll + (c - 0.5) * cellsize; });
    basin_.AddGrid("CoordY", [&](int r, int) { return yll + (kSide - r + 0.5) * cellsize; });
    basin_.AddGrid("RelCellArea", [](int, int) { return 1.0; });

    std::ofstream stations(basin_.File("stations.txt"));
    std::string z = "YY MM DD HH", x = z, y = z, values = "2012 1 1 12";
    for (int s = 0; s < kStations; ++s) {
      z += " " + std::to_string(300 + 10 * s);
      x += " " + std::to_string(xll + 2000.0 * (s % 7) * 7 + 531.0 * s);
      y += " " + std::to_string(yll + 1900.0 * (s % 5) * 10 + 377.0 * s);
      values += " " + std::to_string(0.5 * (s % 13));
    }
    stations << "stations\n" << z << "\n" << x << "\n" << y << "\n" << values << "\n";
    stations.close();
    basin_.WriteControl("[precipitation]\n1\n" + basin_.File("stations.txt") +
                        "\nnone\nresult.asc\n0\n1.0\n"
                        "stat.txt 0\n9999\n2.0\n0.5\n200000\n0\n1\n0\n0\n10000\n10000\n0\n");

    torrix::RunSettings& s = basin_.settings;
    s.xllcorner = xll;
    s.yllcorner = yll;
    s.cellsize = cellsize;
    s.startDate = {12, 1, 1, 2012};
    s.endDate = {12, 31, 12, 2012};
    int status = -1;
    interpolation_ = std::make_unique<meteointerpol>(&status, basin_.Context("precipitation"),
                                                     torrix::RegionTable{});
    if (status != 0) std::abort();
  }
  ~Bench() {
    interpolation_->DeleteModule();
    interpolation_.reset();
  }
  meteointerpol& Interpolation() { return *interpolation_; }

private:
  torrix::bench::SquareBasin basin_;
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
