// A stack of aquifer layers in memory for the groundwater solver's tests: every grid of the
// solver over rows and columns 0 .. n + 1, the cells outside the model grid NaN so that a value
// read where none exists spoils the result, one process (no owner grid) over the whole grid.
#pragma once

#include "soil/groundwater/gwflowsolver.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

namespace torrix::test {

class AquiferStack {
public:
  static constexpr double kNodata = -9999.0;

  // nrows x ncols cells of cellSize [m], layers 1..n. Layer 1: top 100 m (the surface), 10 m
  // thick, S 0.2; deeper layers 20 m each, S 1e-3; k 1e-4 m/s; the table 2 m below the surface
  // in every layer; no fixed heads or inflows; no leakage; zone 1 everywhere.
  AquiferStack(int nrows, int ncols, int layers, double cellSize = 10.0)
      : nrows_(nrows), ncols_(ncols) {
    AquiferSettings& s = aquifer.settings;
    s.nrows = nrows;
    s.ncols = ncols;
    s.nodata = kNodata;
    s.cellSize = cellSize;
    s.flowControl = 1;
    s.maxIterations = 10000;
    s.maxError = 1e-12;
    s.alpha = 1.0;
    s.sor = 1.0;
    s.dt = 3600.0;
    AquiferSharedGrids& g = aquifer.grids;
    g.zones = Grid(1.0);
    g.elevation = Grid(100.0);
    g.distance = Grid(-2.0);
    g.baseflow = Grid(0.0);
    aquifer.layers.resize(static_cast<std::size_t>(layers) + 1);
    double top = 100.0;
    for (int l = 1; l <= layers; ++l) {
      AquiferLayerGrids& L = Layer(l);
      const double b = l == 1 ? 10.0 : 20.0;
      L.thickness = Grid(b);
      L.kx = Grid(1e-4);
      L.ky = Grid(1e-4);
      L.storage = Grid(l == 1 ? 0.2 : 1e-3);
      L.fixedHead = Grid(kNodata);
      L.fixedInflow = Grid(kNodata);
      L.leakageCoefficient = l < layers ? Grid(0.0) : nullptr;
      L.top = Grid(top);
      top -= b;
      for (double*** h : {&L.head, &L.headOld, &L.headOldOld, &L.headIter})
        *h = Grid(98.0);
      for (double*** x : {&L.transX, &L.transY, &L.fluxX, &L.fluxY, &L.leakage, &L.balance})
        *x = Grid(0.0);
    }
    aquifer.cells.firstRow = 1;
    aquifer.cells.lastRow = nrows;
    aquifer.cells.ncols = ncols;
    AllocateSweepWork(aquifer, work);
  }

  AquiferLayerGrids& Layer(int l) { return aquifer.layers[static_cast<std::size_t>(l)]; }

  // A grid of the stack's shape, value in every cell of the model grid.
  double** Grid(double value) {
    const std::size_t rows = static_cast<std::size_t>(nrows_) + 2;
    const std::size_t cols = static_cast<std::size_t>(ncols_) + 2;
    auto data = std::make_unique<double[]>(rows * cols);
    auto pointers = std::make_unique<double*[]>(rows);
    const double outside = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t r = 0; r < rows; ++r) {
      pointers[r] = data.get() + r * cols;
      for (std::size_t c = 0; c < cols; ++c) {
        const bool inside = r >= 1 && r <= rows - 2 && c >= 1 && c <= cols - 2;
        pointers[r][c] = inside ? value : outside;
      }
    }
    double** grid = pointers.get();
    data_.push_back(std::move(data));
    pointers_.push_back(std::move(pointers));
    return grid;
  }

  // Sets every cell of the model grid from f(row, column).
  template <class F> void Fill(double** grid, F&& f) {
    for (int r = 1; r <= nrows_; ++r)
      for (int c = 1; c <= ncols_; ++c)
        grid[r][c] = f(r, c);
  }
  void Fill(double** grid, double value) {
    Fill(grid, [value](int, int) { return value; });
  }

  // Layer 1 starts every sub-step from the surface and the distance the soil model reports;
  // this reports the solved head back, as the soil model would from its water table.
  void ReportLayerOneBack() {
    Fill(aquifer.grids.distance,
         [this](int r, int c) { return Layer(1).head[r][c] - aquifer.grids.elevation[r][c]; });
  }

  void Step(const ProcessLinks& links = {}) { SolveSubStep(aquifer, work, links); }

  int nrows() const { return nrows_; }
  int ncols() const { return ncols_; }

  Aquifer aquifer;
  SweepWork work;

private:
  int nrows_, ncols_;
  std::vector<std::unique_ptr<double[]>> data_;
  std::vector<std::unique_ptr<double*[]>> pointers_;
};

} // namespace torrix::test
