// Grid files: reading and writing a grid of one million cells (1000 x 1000) in each form.
// The figure to read is bytes_per_second (the file's size over the time of one read or
// write); the files stay in the page cache, so reads measure parsing and copying.
#include "bench/squarebasin.h"
#include "core/modelobject.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using torrix::bench::kSide;

enum Form { kAscii = 0, kDouble = 1, kSingle = 2 };

// A model of 1000 x 1000 cells of 100 m with a terrain-like grid (two decimals, a tenth of the
// cells nodata), and a scratch directory for its files.
class Bench {
public:
  Bench() {
    object_ = std::make_unique<modelobject>(run_.Log(), "", false, false, "", "", nullptr, nullptr,
                                            nullptr, 0, nullptr);
    modelobject& o = *object_;
    o.name = "bench";
    o.ncols = o.nrows = kSide;
    o.firstRow = 1;
    o.lastRow = kSide;
    o.xllcorner = 738800;
    o.yllcorner = 4045500;
    o.cellsize = 100;
    o.nodata = -9999;
    grid_ = o.AllocMatrix(1, kSide, 1, kSide, kSide);
    for (int row = 1; row <= kSide; ++row)
      for (int col = 1; col <= kSide; ++col)
        grid_[row][col] =
            (row * 7 + col * 13) % 10 == 0 ? -9999 : 250 + ((row * 131 + col * 71) % 90000) / 100.0;
  }
  ~Bench() {
    object_->FreeMatrix(grid_, 1, kSide, 1, kSide);
    object_.reset();
  }
  modelobject& Object() { return *object_; }
  double** Grid() { return grid_; }
  std::string File(Form form) const { return run_.File("grid" + std::to_string(form)); }
  void Write(Form form) {
    object_->WriteGrid(File(form).c_str(), grid_, form == kAscii, form == kDouble);
  }

private:
  torrix::bench::ScratchRun run_;
  std::unique_ptr<modelobject> object_;
  double** grid_ = nullptr;
};

Bench& Shared() {
  static Bench bench;
  return bench;
}

void ReadGrid(benchmark::State& state, Form form) {
  Bench& b = Shared();
  b.Write(form);
  const std::string file = b.File(form);
  double** grid = b.Object().AllocMatrix(1, kSide, 1, kSide, kSide);
  for (auto _ : state) {
    b.Object().ReadGrid(file.c_str(), &grid, 0, false, false, false, false, false, false, 0.0);
    benchmark::DoNotOptimize(grid[kSide][kSide]);
  }
  b.Object().FreeMatrix(grid, 1, kSide, 1, kSide);
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size(file)));
}

void WriteGrid(benchmark::State& state, Form form) {
  Bench& b = Shared();
  for (auto _ : state)
    b.Write(form);
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size(b.File(form))));
}

BENCHMARK_CAPTURE(ReadGrid, ascii, kAscii)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadGrid, double, kDouble)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadGrid, single, kSingle)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteGrid, ascii, kAscii)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteGrid, double, kDouble)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteGrid, single, kSingle)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
