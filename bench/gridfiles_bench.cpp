// Grid files: reading and writing a grid of one million cells (1000 x 1000) in each form, and
// the grid and stack of one step of a regional run.
// The figure to read is bytes_per_second (the file's size over the time of one read or
// write); the files stay in the page cache, so reads measure parsing and copying.
#include "bench/squarebasin.h"
#include "core/columnranges.h"
#include "core/modelobject.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using torrix::bench::kSide;

enum Form { kAscii = 0, kDouble = 1, kSingle = 2 };

// A model object of nrows x ncols cells of 100 m that owns every row, logging into run.
std::unique_ptr<modelobject> MakeObject(torrix::bench::ScratchRun& run, int nrows, int ncols) {
  auto object = std::make_unique<modelobject>(run.Log(), "", false, false, "", "", nullptr, nullptr,
                                              nullptr, 0, nullptr);
  modelobject& o = *object;
  o.name = "bench";
  o.ncols = ncols;
  o.nrows = nrows;
  o.firstRow = 1;
  o.lastRow = nrows;
  o.xllcorner = 738800;
  o.yllcorner = 4045500;
  o.cellsize = 100;
  o.nodata = -9999;
  return object;
}

// A model of 1000 x 1000 cells of 100 m with a terrain-like grid (two decimals, a tenth of the
// cells nodata), and a scratch directory for its files.
class Bench {
public:
  Bench() {
    object_ = MakeObject(run_, kSide, kSide);
    modelobject& o = *object_;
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
    b.Object().ReadGrid(file.c_str(), &grid, {});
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

// The output of one step of a regional run: a grid of 311 x 328 doubles with the column ranges
// of a basin (the rows' ends cut off) and the cells' weights for the header statistics, and a
// stack of 10 levels, written to the same files every iteration (write code 1).
class RegionStep {
public:
  static constexpr int kCols = 311, kRows = 328, kLevels = 10;
  RegionStep() {
    object_ = MakeObject(run_, kRows, kCols);
    modelobject& o = *object_;
    ranges_.resize(kRows + 1, torrix::ColumnRange{0, -1});
    for (int row = 1; row <= kRows; ++row)
      ranges_[row] = {1 + (row * 37) % 40, kCols - (row * 53) % 45};
    o.zoneTable.columnRanges = ranges_.data();
    grid_ = o.AllocMatrix(1, kRows, 1, kCols, kRows);
    weights_ = o.AllocMatrix(1, kRows, 1, kCols, kRows);
    stack_ = o.Alloc3DMatrix(1, kRows, 1, kCols, kLevels - 1, kRows);
    for (int row = 1; row <= kRows; ++row)
      for (int col = 1; col <= kCols; ++col) {
        grid_[row][col] = 0.2 + ((row * 131 + col * 71) % 9000) / 1000.0;
        weights_[row][col] = 0.98 + ((row + col) % 5) / 100.0;
        for (int level = 0; level < kLevels; ++level)
          stack_[row][col][level] = 0.1 + 0.01 * level + ((row * 17 + col) % 300) / 1000.0;
      }
    o.RelCellArea = weights_;
  }
  ~RegionStep() {
    object_->FreeMatrix(grid_, 1, kRows, 1, kCols);
    object_->FreeMatrix(weights_, 1, kRows, 1, kCols);
    object_->Free3DMatrix(stack_, 1, kRows);
    object_.reset();
  }
  std::string File(const char* name) const { return run_.File(name); }
  void WriteGrid() { object_->WriteGridDouble(File("grid").c_str(), grid_, false, true); }
  void WriteStack() {
    object_->WriteStack(File("stack").c_str(), stack_, kLevels - 1, false, true);
  }

private:
  torrix::bench::ScratchRun run_;
  std::unique_ptr<modelobject> object_;
  std::vector<torrix::ColumnRange> ranges_;
  double** grid_ = nullptr;
  double** weights_ = nullptr;
  double*** stack_ = nullptr;
};

RegionStep& SharedRegion() {
  static RegionStep region;
  return region;
}

void WriteRegionGrid(benchmark::State& state) {
  RegionStep& r = SharedRegion();
  for (auto _ : state)
    r.WriteGrid();
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size(r.File("grid"))));
}

void WriteRegionStack(benchmark::State& state) {
  RegionStep& r = SharedRegion();
  for (auto _ : state)
    r.WriteStack();
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size(r.File("stack"))));
}

BENCHMARK_CAPTURE(ReadGrid, ascii, kAscii)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadGrid, double, kDouble)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadGrid, single, kSingle)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteGrid, ascii, kAscii)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteGrid, double, kDouble)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteGrid, single, kSingle)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteRegionGrid)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WriteRegionStack)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
