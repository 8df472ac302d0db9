// The groundwater solver under mpirun: one sub-step of one layer on 1000 x 1000 cells of 100 m,
// each process its band of rows (an equal share), the halo rows exchanged between neighbouring
// processes by the process layer. Run it with 1 and 8 threads and with 1 and 4 processes, the
// processes unbound (mpirun binds one or two processes to a core each, which their threads would
// then share):
//   OMP_NUM_THREADS=1 mpirun --bind-to none -np 1 bench_gwflow     (and OMP_NUM_THREADS=8)
//   OMP_NUM_THREADS=1 mpirun --bind-to none -np 4 bench_gwflow     (and OMP_NUM_THREADS=2)
// Printed by process 0: processes and threads; the sub-step as the model runs it (iterations to
// converge, its time and its cell updates per second: sweeps x solved cells / time); then 200
// sweeps without a convergence limit, the rate of the iteration alone. Each figure is the
// shortest of three runs from the same start.
#include "core/cellloop.h"
#include "core/procexchange.h"
#include "soil/groundwater/gwflowsolver.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace px = torrix::px;

namespace {

constexpr int kSide = 1000;
constexpr double kNodata = -9999.0;
constexpr int kFixedSweeps = 200;

// The grids of this process: its band and one row around it, columns 0 .. kSide + 1.
class BandGrids {
public:
  BandGrids(int first, int last)
      : first_(std::max(first - 1, 1)), last_(std::min(last + 1, kSide)) {}

  template <class Value> double** Make(Value value) {
    const std::size_t rows = static_cast<std::size_t>(kSide) + 2;
    const std::size_t cols = static_cast<std::size_t>(kSide) + 2;
    const std::size_t held = static_cast<std::size_t>(last_ - first_ + 1);
    auto data = std::make_unique<double[]>(held * cols);
    auto pointers = std::make_unique<double*[]>(rows);
    for (int r = first_; r <= last_; ++r) {
      double* row = data.get() + static_cast<std::size_t>(r - first_) * cols;
      pointers[static_cast<std::size_t>(r)] = row;
      row[0] = row[kSide + 1] = kNodata;
      for (int c = 1; c <= kSide; ++c)
        row[c] = value(r, c);
    }
    double** grid = pointers.get();
    data_.push_back(std::move(data));
    pointers_.push_back(std::move(pointers));
    return grid;
  }

private:
  int first_, last_;
  std::vector<std::unique_ptr<double[]>> data_;
  std::vector<std::unique_ptr<double*[]>> pointers_;
};

// Hills of a few kilometres, a water table 1 to 4 m down, conductivity varying over a decade.
double Elevation(int r, int c) {
  return 500.0 + 80.0 * std::sin(r * 0.013) * std::cos(c * 0.011) + 0.05 * (r + c);
}
double Distance(int r, int c) {
  return -1.0 - 1.5 * (1.0 + std::sin(r * 0.05 + c * 0.031));
}
double Conductivity(int r, int c) {
  return 1e-4 * std::pow(10.0, std::sin(r * 0.021 + c * 0.017));
}

// The halo rows of a band, from and to the neighbouring processes.
void ExchangeRows(double** grid, int first, int last) {
  const int rank = px::Rank(), size = px::Size();
  std::vector<px::Request> requests;
  const std::size_t n = kSide;
  if (rank > 0) {
    requests.push_back(px::StartReceive(grid[first - 1] + 1, n, rank - 1, 1));
    requests.push_back(px::StartSend(grid[first] + 1, n, rank - 1, 2));
  }
  if (rank + 1 < size) {
    requests.push_back(px::StartReceive(grid[last + 1] + 1, n, rank + 1, 2));
    requests.push_back(px::StartSend(grid[last] + 1, n, rank + 1, 1));
  }
  px::WaitAll(requests);
}

} // namespace

int main(int argc, char** argv) {
  px::Init(&argc, &argv);
  const int rank = px::Rank(), size = px::Size();
  const int first = 1 + rank * kSide / size, last = (rank + 1) * kSide / size;
  BandGrids grids(first, last);
  auto constant = [](double v) { return [v](int, int) { return v; }; };

  torrix::Aquifer a;
  torrix::AquiferSettings& s = a.settings;
  s.nrows = s.ncols = kSide;
  s.nodata = kNodata;
  s.cellSize = 100.0;
  s.alpha = 1.0;
  s.sor = 1.5;
  s.maxError = 1e-5;
  s.maxIterations = 1000;
  s.dt = 3600.0;
  a.grids.zones = grids.Make(constant(1.0));
  a.grids.elevation = grids.Make(Elevation);
  a.grids.distance = grids.Make(Distance);
  a.grids.baseflow = grids.Make(constant(0.0));
  a.layers.resize(2);
  torrix::AquiferLayerGrids& L = a.layers[1];
  L.thickness = grids.Make(constant(30.0));
  L.kx = grids.Make(Conductivity);
  L.ky = grids.Make(Conductivity);
  L.storage = grids.Make(constant(0.15));
  L.fixedHead = grids.Make(constant(kNodata));
  L.fixedInflow = grids.Make(constant(kNodata));
  L.top = grids.Make(Elevation);
  for (double*** g : {&L.head, &L.headOld, &L.headOldOld, &L.headIter, &L.transX, &L.transY,
                      &L.fluxX, &L.fluxY, &L.leakage, &L.balance})
    *g = grids.Make(constant(0.0));
  a.cells.firstRow = first;
  a.cells.lastRow = last;
  a.cells.ncols = kSide;
  torrix::SweepWork work;
  torrix::AllocateSweepWork(a, work);
  torrix::ProcessLinks links;
  if (size > 1) {
    links.exchangeHalo = [first, last](double** g) { ExchangeRows(g, first, last); };
    links.maximum = [](double v) { return px::AllReduce(v, px::Op::Max); };
    links.sum = [](double v) { return px::AllReduce(v, px::Op::Sum); };
  }
  const double cells = static_cast<double>(kSide) * kSide;

  // The sub-step as the model runs it, from the same start each time.
  double step = 1e30;
  int iterations = 0;
  for (int k = 0; k < 3; ++k) {
    px::Barrier();
    const double t0 = px::WallTime();
    torrix::SolveSubStep(a, work, links);
    px::Barrier();
    step = std::min(step, px::WallTime() - t0);
    iterations = work.reports[1].iterations;
  }
  // The iteration alone, a fixed number of sweeps.
  s.maxError = -1.0;
  s.maxIterations = kFixedSweeps;
  double sweeps = 1e30;
  for (int k = 0; k < 3; ++k) {
    px::Barrier();
    const double t0 = px::WallTime();
    torrix::IterateLayer(a, 1, work, links);
    px::Barrier();
    sweeps = std::min(sweeps, px::WallTime() - t0);
  }
  if (rank == 0) {
    std::printf("processes %d, threads %d: sub-step %.3f s, %d iterations to converge, %.3g cell "
                "updates/s; %d sweeps %.3f s, %.3g cell updates/s\n",
                size, omp_get_max_threads(), step, iterations, iterations * cells / step,
                kFixedSweeps, sweeps, kFixedSweeps * cells / sweeps);
  }
  px::Finalize();
  return 0;
}
