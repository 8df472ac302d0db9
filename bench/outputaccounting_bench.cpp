// Output accounting of one time step on a grid of one million cells (1000 x 1000, a tenth of
// them outside the basin, 100 zones): the output by write code of a grid with a period sum and
// both extremes (write code 310, a step that writes nothing), and one statistics table of every
// zone (code 2024: the step's cells summed, the processes' sums combined, a row every 24 steps).
// The argument is the number of threads; the figure to read is the time per step.
#include "bench/squarebasin.h"
#include "core/columnranges.h"
#include "core/gridtable.h"
#include "core/modelobject.h"
#include "core/zonalstatistic.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using torrix::bench::kSide;
constexpr int kZones = 100;

class Bench {
public:
  Bench() {
    object_ = std::make_unique<modelobject>(run_.Log(), "", false, false, "", run_.Path() + "/",
                                            nullptr, nullptr, nullptr, 0, nullptr);
    modelobject& o = *object_;
    o.name = "bench";
    o.ncols = o.nrows = kSide;
    o.firstRow = 1;
    o.lastRow = kSide;
    o.cellsize = 100;
    o.nodata = -9999;
    o.gridTable = table_.data();
    o.SetEndDate(2100, 1, 1, 24);
    o.currentDate = {12, 1, 6, 2005};
    zoneGrid_ = o.AllocMatrix(1, kSide, 1, kSide, kSide);
    weights_ = o.AllocMatrix(1, kSide, 1, kSide, kSide);
    grid_ = o.AllocMatrix(1, kSide, 1, kSide, kSide);
    for (int row = 1; row <= kSide; ++row)
      for (int col = 1; col <= kSide; ++col) {
        const bool outside = (row * 7 + col * 13) % 10 == 0;
        zoneGrid_[row][col] = outside ? -9999 : 1 + (row / 100) * 10 + col / 100; // 1 .. 100
        weights_[row][col] = 0.9 + 0.001 * ((row + col) % 200);
        grid_[row][col] = std::sin(0.001 * row * col) + 2.0;
      }
    o.RegisterGrid(1, "zones.asc", zoneGrid_, nullptr, 1, "[zone_grid]", 0, 1, kSide);
    o.RegisterGrid(2, "evap.asc", grid_, nullptr, 1, "evap", 310, 1, kSide);
    ranges_ = torrix::ComputeColumnRanges(zoneGrid_, kSide, kSide, -9999);
    o.zoneTable.columnRanges = ranges_.data();
    zoneIndex_.assign(kZones + 1, 0);
    zones_.assign(kZones + 1, zonerecord{});
    for (int z = 1; z <= kZones; ++z) {
      zoneIndex_[static_cast<std::size_t>(z)] = z;
      zones_[static_cast<std::size_t>(z)].zonenwert = z;
      zones_[static_cast<std::size_t>(z)].rel = 1.0 / kZones;
    }
    int err = 0;
    table_stat_ = std::make_unique<zonalstatistic>(&err, run_.Log(), nullptr, 0, weights_, kSide,
                                                   kSide, zones_.data(), kZones, 2024, 3,
                                                   "evap.stat", run_.Path() + "/", 0, nullptr);
    table_stat_->WriteHeader("bench", "evap", nullptr, 0);
  }
  ~Bench() {
    table_stat_->Free();
    modelobject& o = *object_;
    o.ReleaseGrid(2);
    o.ReleaseGrid(1);
    for (double** g : {zoneGrid_, weights_, grid_})
      o.FreeMatrix(g, 1, kSide, 1, kSide);
    object_.reset();
  }

  // One step: the grid's output by write code, then its statistics table.
  void Step() {
    GridOutput();
    Table();
  }
  void GridOutput() { object_->WriteGridOutput(2, 1, 0); }
  void Table() {
    zonalstatistic& t = *table_stat_;
    t.ResetSums();
    t.AddGrid(grid_, zoneGrid_, zoneIndex_.data(), kZones, ranges_.data(), 1, kSide, nullptr, 0);
    t.MPIReduce(2005, 6, 1, 12, 1);
  }
  double Check() const { return table_[2].periodGrid[kSide / 2][kSide / 2] + zones_[1].sx; }

private:
  torrix::bench::ScratchRun run_;
  std::unique_ptr<modelobject> object_;
  std::vector<gridentry> table_ = std::vector<gridentry>(kGridTableSize);
  std::vector<torrix::ColumnRange> ranges_;
  std::vector<int> zoneIndex_;
  std::vector<zonerecord> zones_;
  std::unique_ptr<zonalstatistic> table_stat_;
  double** zoneGrid_ = nullptr;
  double** weights_ = nullptr;
  double** grid_ = nullptr;
};

Bench& Shared() {
  static Bench bench;
  return bench;
}

// The whole step, and its two parts for where the time goes.
void OutputAccountingStep(benchmark::State& state) {
  Bench& bench = Shared();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    bench.Step();
    benchmark::DoNotOptimize(bench.Check());
  }
}
void GridOutputOnly(benchmark::State& state) {
  Bench& bench = Shared();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    bench.GridOutput();
    benchmark::DoNotOptimize(bench.Check());
  }
}
void StatisticsTableOnly(benchmark::State& state) {
  Bench& bench = Shared();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    bench.Table();
    benchmark::DoNotOptimize(bench.Check());
  }
}

BENCHMARK(OutputAccountingStep)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GridOutputOnly)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StatisticsTableOnly)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
