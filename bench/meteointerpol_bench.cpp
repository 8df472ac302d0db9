// Meteorological input onto a basin of one million cells (1000 x 1000):
// - inverse distance weighting (weight 2) of one variable from 50 stations, one full time step
//   per iteration; the figure to read is evaluations_per_second: cell-station evaluations
//   (cells x stations) over the wall time of a step, with 1 and with 8 OpenMP threads;
// - a station mesh of 100 x 100 stations (10,000), turned by 10 degrees and spaced 12 cells,
//   that covers the whole basin: the set-up of a bilinear (method 5) and of a spline (method 7)
//   input, which finds every cell's corner stations or the mesh's columns, and one time step of
//   each, with 8 threads. The set-up should stay well under a minute, the step under 0.1 s.
#include "bench/squarebasin.h"
#include "core/regionrecord.h"
#include "core/runsettings.h"
#include "meteo/meteoint.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

using torrix::bench::kSide;
constexpr int kStations = 50; // stations of the station file of the inverse-distance input
constexpr double kXll = 700000, kYll = 4000000, kCellSize = 100; // [m]

// The station mesh: kMeshSide x kMeshSide stations kMeshSpacing apart, turned by kMeshAngle
// about the basin's centre; at this spacing and angle the turned mesh still covers every cell,
// so that no cell falls back to the inverse distances over all 10,000 stations.
constexpr int kMeshSide = 100;
constexpr double kMeshSpacing = 1200.0; // [m], 12 cells
constexpr double kMeshAngle = 10.0;     // [degrees]

// GCC 12 at -O3 warns of overlapping copies in "literal" + std::string, which cannot overlap
// (its bug 105329): a false warning in every line of the two station files.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"

// The station file "stations.txt" of the inverse-distance input.
std::string ScatteredStations(const torrix::bench::SquareBasin& basin) {
  std::ofstream stations(basin.File("stations.txt"));
  std::string z = "YY MM DD HH", x = z, y = z, values = "2012 1 1 12";
  for (int s = 0; s < kStations; ++s) {
    z += " " + std::to_string(300 + 10 * s);
    x += " " + std::to_string(kXll + 2000.0 * (s % 7) * 7 + 531.0 * s);
    y += " " + std::to_string(kYll + 1900.0 * (s % 5) * 10 + 377.0 * s);
    values += " " + std::to_string(0.5 * (s % 13));
  }
  stations << "stations\n" << z << "\n" << x << "\n" << y << "\n" << values << "\n";
  return basin.File("stations.txt");
}

// The station file "mesh.txt" of the turned mesh, written row by row from the south-west; the
// values a smooth field of a few millimetres.
std::string MeshStations(const torrix::bench::SquareBasin& basin) {
  std::ofstream stations(basin.File("mesh.txt"));
  std::string z = "YY MM DD HH", x = z, y = z, values = "2012 1 1 12";
  const double half = kCellSize * torrix::bench::kSide / 2.0;
  const double cx = kXll + half, cy = kYll + half;
  const double a = kMeshAngle * 3.14159265358979323846 / 180.0;
  const double origin = -(kMeshSide - 1) * kMeshSpacing / 2.0;
  for (int j = 0; j < kMeshSide; ++j)
    for (int i = 0; i < kMeshSide; ++i) {
      const double u = origin + i * kMeshSpacing, v = origin + j * kMeshSpacing;
      z += " " + std::to_string(300 + (i + j) % 500);
      x += " " + std::to_string(cx + u * std::cos(a) - v * std::sin(a));
      y += " " + std::to_string(cy + u * std::sin(a) + v * std::cos(a));
      values += " " + std::to_string(2.0 + std::sin(0.1 * i) + std::cos(0.07 * j));
    }
  stations << "stations\n" << z << "\n" << x << "\n" << y << "\n" << values << "\n";
  return basin.File("mesh.txt");
}
#pragma GCC diagnostic pop

// Set up with method 1 on the scattered stations, or with method 5 or 7 on the mesh.
class Bench {
public:
  explicit Bench(int method = 1) {
    const double xll = kXll, yll = kYll, cellsize = kCellSize;
    basin_.AddGrid("[zone_grid]", [](int, int) { return 1.0; });
    basin_.AddGrid("[elevation_model]", [](int r, int c) { return 200 + (r + c) % 700; });
    basin_.AddGrid("MPIRegions", [](int, int) { return 0.0; });
    basin_.AddGrid("CoordX", [&](int, int c) { return xll + (c - 0.5) * cellsize; });
    basin_.AddGrid("CoordY", [&](int r, int) { return yll + (kSide - r + 0.5) * cellsize; });
    basin_.AddGrid("RelCellArea", [](int, int) { return 1.0; });

    const std::string file = method == 1 ? ScatteredStations(basin_) : MeshStations(basin_);
    basin_.WriteControl("[precipitation]\n" + std::to_string(method) + "\n" + file +
                        "\nnone\nresult.asc\n0\n1.0\n"
                        "stat.txt 0\n9999\n2.0\n0.5\n200000\n0\n1\n0\n0\n10000\n10000\n0\n");

    torrix::RunSettings& s = basin_.settings;
    s.xllcorner = xll;
    s.yllcorner = yll;
    s.cellsize = cellsize;
    s.startDate = {12, 1, 1, 2012};
    s.endDate = {12, 31, 12, 2012};
  }
  // Builds the input (the set-up that the mesh benchmarks time).
  void SetUp() {
    int status = -1;
    interpolation_ = std::make_unique<meteointerpol>(&status, basin_.Context("precipitation"),
                                                     torrix::RegionTable{});
    if (status != 0) std::abort();
  }
  ~Bench() {
    if (!interpolation_) return;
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
  static const bool ready = (bench.SetUp(), true);
  (void)ready;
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

constexpr int kMeshThreads = 8;

// The set-up of a mesh input of method state.range(0) on a fresh basin per iteration; the
// basin's grids and station file are not timed.
void MeshSetUp(benchmark::State& state) {
  omp_set_num_threads(kMeshThreads);
  for (auto _ : state) {
    state.PauseTiming();
    auto bench = std::make_unique<Bench>(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    bench->SetUp();
    state.PauseTiming();
    bench.reset();
    state.ResumeTiming();
  }
  state.counters["method"] = static_cast<double>(state.range(0));
  state.counters["threads"] = kMeshThreads;
}
BENCHMARK(MeshSetUp)->Arg(5)->Arg(7)->Iterations(1)->Repetitions(3)->UseRealTime()->Unit(
    benchmark::kSecond);

// One time step of a mesh input of method state.range(0), set up once.
template <int Method> void MeshStep(benchmark::State& state) {
  static Bench bench(Method);
  static const bool ready = (omp_set_num_threads(kMeshThreads), bench.SetUp(), true);
  (void)ready;
  omp_set_num_threads(kMeshThreads);
  meteointerpol& m = bench.Interpolation();
  for (auto _ : state)
    m.InterpolateTimeStep(12, 1, 1, 2012);
  state.counters["threads"] = kMeshThreads;
}
BENCHMARK_TEMPLATE(MeshStep, 5)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(MeshStep, 7)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
