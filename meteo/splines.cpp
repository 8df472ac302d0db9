// TSplines: the bicubic spline interpolation from the station mesh onto the model grid.
#include "meteo/splines.h"

#include "meteo/interpolation_kernels.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>

namespace {

// More sub-grid rows or columns than this is a mesh far larger than any grid the model holds;
// it also keeps every index product inside a long.
constexpr double kMaxSubGridCells = 1e8;

// Where an allocation of the spline's arrays failed, for the allocation error message.
constexpr int kSplineAllocCode = 8201;

// Conditions are written as the state that must hold, so a NaN fails a comparison such as cellSize
// > 0 and is refused too.
void RequireSplineArgument(bool ok, const char* what) {
  if (!ok) throw std::invalid_argument(std::string("TSplines: ") + what);
}

} // namespace

TSplines::TSplines(const torrix::SplineMesh& stationMesh, const torrix::SplineGrid& modelGrid,
                   double angle, std::ostream& messageStream, double refinementFactor)
    : mesh(stationMesh), grid(modelGrid), messages(&messageStream), refinement(refinementFactor),
      slope(angle) {
  RequireSplineArgument(mesh.x != nullptr && mesh.y != nullptr, "the mesh coordinates are null");
  RequireSplineArgument(mesh.n >= 2 && mesh.m >= 1,
                        "a mesh needs at least two stations per column and one column");
  RequireSplineArgument(grid.cellSize > 0.0 && refinement > 0.0,
                        "the cell size and the refinement must be positive");
  // A process that holds no rows passes lastRow < firstRow, and the next check then accepts null
  // coordinate grids because no loop reads them.
  RequireSplineArgument(grid.firstRow >= 1 && grid.lastRow <= grid.nrows && grid.ncols >= 1,
                        "the rows held lie outside the grid");
  RequireSplineArgument(grid.lastRow < grid.firstRow ||
                            (grid.xTurned != nullptr && grid.yTurned != nullptr),
                        "the turned coordinate grids are null");

  const long n = mesh.n, m = mesh.m;
  // Rows count from the north and columns from the west, so [n][1] is the south-west station.
  x0 = mesh.x[n][1];
  y0 = mesh.y[n][1];
  xmin = xmax = x0;
  ymin = ymax = y0;
  // Only the outer columns give the x bounds and only the outer rows the y bounds. Interior
  // stations lie within them as long as x grows with j and y falls with i.
  for (long i = 1; i <= n; ++i) {
    xmin = std::min(xmin, mesh.x[i][1]);
    xmax = std::max(xmax, mesh.x[i][m]);
  }
  for (long j = 1; j <= m; ++j) {
    ymin = std::min(ymin, mesh.y[n][j]);
    ymax = std::max(ymax, mesh.y[1][j]);
  }
  cs = grid.cellSize / refinement;
  // Just under one half is added before truncation. A span of 1000 with cs = 100 gives 10.49999,
  // cut to 10, hence 11 rows sampled at ymin, ymin + 100 and so on up to ymax.
  const double rows = (ymax - ymin) / cs + 0.49999;
  const double cols = (xmax - xmin) / cs + 0.49999;
  // This must come before the casts, since converting a double beyond the range of long is
  // undefined. NaN fails the test as well.
  RequireSplineArgument(rows < kMaxSubGridCells && cols < kMaxSubGridCells,
                        "the mesh spans too many sub-grid cells");
  NR = static_cast<long>(rows) + 1;
  NC = static_cast<long>(cols) + 1;

  // The index functions read xmin, ymin, cs, NR and NC, so those must be set by now. Called from a
  // constructor, this virtual method runs the TSplines version even for a derived object.
  FindGridWindow();
  // Without cells with data the bounds stay crossed: NR = 5 leaves rmin = 4 and rmax = 2, a count
  // of -1 that becomes 0.
  windowRows = std::max(0L, window.rmax - window.rmin + 1);
  windowCols = std::max(0L, window.cmax - window.cmin + 1);
  meshWidth = m + 2;
  try {
    // W starts missing: a sub-grid cell of the window that holds no marked cell is never
    // evaluated, and a cell that passes the transfer's zone test alone may still land on it.
    W.assign(static_cast<std::size_t>((windowRows + 1) * (windowCols + 1)), kMissing);
    marker.assign(static_cast<std::size_t>((windowRows + 1) * (windowCols + 1)), 0);
    W1.assign(static_cast<std::size_t>((NR + 2) * meshWidth), 0.0);
    Xc.assign(static_cast<std::size_t>((NR + 2) * meshWidth), 0.0);
    const auto columnLength = static_cast<std::size_t>(n + 2);
    const auto rowLength = static_cast<std::size_t>(m + 2);
    columnX.assign(columnLength, 0.0);
    columnV.assign(columnLength, 0.0);
    columnY2.assign(columnLength, 0.0);
    runX.assign(std::max(columnLength, rowLength), 0.0);
    runY.assign(std::max(columnLength, rowLength), 0.0);
    runY2.assign(std::max(columnLength, rowLength), 0.0);
    scratch.assign(std::max(columnLength, rowLength), 0.0);
    rowY2.assign(rowLength, 0.0);
  } catch (const std::bad_alloc&) {
    AllocError(kSplineAllocCode);
  }
  // Needs both the final window and the allocated marker array, whose row width is windowCols + 1.
  MarkGridCells();
  // RotatePoint overwrites its arguments, so it works on copies and x0 and y0 keep their values.
  xOrigin = x0;
  yOrigin = y0;
  RotatePoint(slope, xOrigin, yOrigin);
}

void TSplines::RotatePoint(double angle, double& x, double& y) const {
  const torrix::RotatedPoint p = torrix::RotateAbout(x, y, grid.xll, grid.yll, angle);
  x = p.x;
  y = p.y;
}

// Picks the row whose sample line is nearest. With ymin = 0, cs = 100 and NR = 11, y = 260 gives t
// = 3.0999 and row 8, which is sampled at 300, while y = 240 gives row 9, sampled at 200. The
// range test precedes the cast and turns NaN into 0.
long TSplines::SubGridRow(double y) const {
  const double t = (y - ymin) / cs + 0.4999;
  // Truncation, not floor: a point just south of ymin still falls into row NR.
  if (!(t > -1.0 && t < static_cast<double>(NR))) return 0;
  return NR - static_cast<long>(t);
}

// No half cell is added here because columns are sampled at their centres: with xmin = 0 and cs =
// 100, x = 260 gives column 3, whose centre is 250.
long TSplines::SubGridColumn(double x) const {
  const double u = (x - xmin) / cs;
  if (!(u > -1.0 && u < static_cast<double>(NC))) return 0;
  return static_cast<long>(u) + 1;
}

// Takes sub-grid indices, not window indices. The 0 that SubGridRow or SubGridColumn returns for
// an outside point gives false, as rmin and cmin are at least 1.
bool TSplines::Marked(long r, long c) const {
  if (r < window.rmin || r > window.rmax || c < window.cmin || c > window.cmax) return false;
  return marker[At(r - window.rmin + 1, c - window.cmin + 1, windowCols + 1)] != 0;
}

bool TSplines::CellHasData(long row, long col) const {
  const double valid = grid.nodata + 0.01;
  if (!(grid.xTurned[row][col] > valid && grid.yTurned[row][col] > valid)) return false;
  return grid.zones == nullptr || grid.zones[row][col] > valid;
}

// Differs from CellHasData only when there is a zone grid: the coordinates are then not tested, so
// the caller must still check the indices it derives from them.
bool TSplines::CellHasZone(long row, long col) const {
  const double valid = grid.nodata + 0.01;
  if (grid.zones != nullptr) return grid.zones[row][col] > valid;
  return grid.xTurned[row][col] > valid && grid.yTurned[row][col] > valid;
}

void TSplines::FindGridWindow() {
  // The bounds start crossed so that the first cell found sets both the minimum and the maximum.
  window = {NR, 1, NC, 1};
  for (long row = grid.firstRow; row <= grid.lastRow; ++row) {
    for (long col = 1; col <= grid.ncols; ++col) {
      if (!CellHasData(row, col)) continue;
      const long r = SubGridRow(grid.yTurned[row][col]);
      const long c = SubGridColumn(grid.xTurned[row][col]);
      if (r == 0 || c == 0) continue;
      window.rmin = std::min(window.rmin, r);
      window.rmax = std::max(window.rmax, r);
      window.cmin = std::min(window.cmin, c);
      window.cmax = std::max(window.cmax, c);
    }
  }
  // The widening stops at the sub-grid's edges. The added rows and columns hold no marked cell,
  // because MarkGridCells uses the same data test and index functions.
  if (window.rmin > 1) --window.rmin;
  if (window.cmin > 1) --window.cmin;
  if (window.rmax < NR) ++window.rmax;
  if (window.cmax < NC) ++window.cmax;
}

void TSplines::MarkGridCells() {
  for (long row = grid.firstRow; row <= grid.lastRow; ++row) {
    for (long col = 1; col <= grid.ncols; ++col) {
      if (!CellHasData(row, col)) continue;
      const long r = SubGridRow(grid.yTurned[row][col]);
      const long c = SubGridColumn(grid.xTurned[row][col]);
      // An index of 0 falls below rmin or cmin, so this also drops points outside the sub-grid,
      // which would otherwise give a wrong array position.
      if (r < window.rmin || r > window.rmax || c < window.cmin || c > window.cmax) continue;
      marker[At(r - window.rmin + 1, c - window.cmin + 1, windowCols + 1)] = 1;
    }
  }
}

// Solves the tridiagonal system in two sweeps and writes only y2[first..last], so separate runs
// can share one array. The member scratch is overwritten by each call with more than one point.
void TSplines::ComputeSecondDerivatives(double slopeFirst, double slopeLast,
                                        std::span<const double> x, std::span<const double> y,
                                        long first, long last, std::span<double> y2) {
  RequireSplineArgument(first >= 0 && first <= last, "a spline run needs first <= last");
  const auto end = static_cast<std::size_t>(last);
  RequireSplineArgument(end < x.size() && end < y.size() && end < y2.size(),
                        "a spline run reaches beyond its arrays");
  // A single point has no interval, and the code below would read its neighbour outside the run.
  if (first == last) {
    y2[end] = 0.0;
    return;
  }
  if (scratch.size() <= end) scratch.resize(end + 1);
  double* u = scratch.data();
  const auto f = static_cast<std::size_t>(first);
  // Forward sweep of the tridiagonal system; u holds the reduced right-hand sides.
  if (slopeFirst > kNaturalSlope) {
    // During the forward sweep y2[i] holds the factor of the next unknown, not yet a derivative.
    // Zero factor and zero right-hand side make this end's second derivative 0.
    y2[f] = 0.0;
    u[f] = 0.0;
  } else {
    const double h = x[f + 1] - x[f];
    y2[f] = -0.5;
    u[f] = (3.0 / h) * ((y[f + 1] - y[f]) / h - slopeFirst);
  }
  for (std::size_t i = f + 1; i < end; ++i) {
    // For the points (0, 0), (1, 1), (2, 0) with natural ends, sig = 0.5, p = 2, jump = -2 and u =
    // -3. The back substitution then gives second derivatives 0, -3, 0.
    const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    const double p = sig * y2[i - 1] + 2.0;
    y2[i] = (sig - 1.0) / p;
    const double jump =
        (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
    u[i] = (6.0 * jump / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
  }
  // With both left at 0 the last second derivative comes out as 0, the natural end.
  double qn = 0.0, un = 0.0;
  if (!(slopeLast > kNaturalSlope)) {
    const double h = x[end] - x[end - 1];
    qn = 0.5;
    un = (3.0 / h) * (slopeLast - (y[end] - y[end - 1]) / h);
  }
  y2[end] = (un - qn * u[end - 1]) / (qn * y2[end - 1] + 1.0);
  // Back substitution from end - 1 down to first. The comparison comes before the decrement, so
  // the unsigned k does not wrap when first is 0.
  for (std::size_t k = end; k-- > f;)
    y2[k] = y2[k] * y2[k + 1] + u[k];
}

// Hunts for the bracket in both directions from the caller's klo, then evaluates the cubic on it.
// Neighbouring points in sequence therefore cost few steps, whether they rise or fall.
double TSplines::Evaluate1D(double point, double threshold, double fallback,
                            std::span<const double> x, std::span<const double> y, long& klo,
                            long& khi, std::span<const double> y2, long count) const {
  const auto need = static_cast<std::size_t>(std::max(count, 0L)) + 2;
  RequireSplineArgument(count >= 1 && x.size() >= need && y.size() >= need && y2.size() >= need,
                        "a spline evaluation needs entries 0..count + 1");
  klo = std::clamp(klo, 0L, count);
  while (klo >= 1 && x[static_cast<std::size_t>(klo)] > point)
    --klo;
  // Position 0 lies before the first abscissa: nothing there to compare.
  while (klo < count && (klo == 0 || x[static_cast<std::size_t>(klo)] <= point) &&
         x[static_cast<std::size_t>(klo + 1)] <= point)
    ++klo;
  khi = klo + 1;
  while (khi <= count && point > x[static_cast<std::size_t>(khi)])
    ++khi;
  // A point before x[1] ends with klo = 0 and returns here. A point at or beyond x[count] ends
  // with klo = count and khi = count + 1, passes this test, and is decided by the values stored at
  // count + 1.
  if (klo <= 0 || khi <= 1 || khi > count + 1 || klo > count) return fallback;
  const auto lo = static_cast<std::size_t>(klo), hi = static_cast<std::size_t>(khi);
  const double valid = threshold + 0.01;
  // The comparisons are negated as a group so that a NaN also leads to the fallback.
  if (!(y[lo] >= valid && y[hi] >= valid && y2[lo] >= valid && y2[hi] >= valid)) return fallback;
  const double h = x[hi] - x[lo];
  if (h == 0.0) {
    *messages << "The two input coordinates " << x[lo] << " (index " << klo << ") \n"
              << "and " << x[hi] << " (index " << khi
              << ") for the 1-D-Splineevaluation are the same!" << std::endl;
    // The thrown object is an int, so a handler for std::exception does not catch it.
    throw 82;
  }
  // The weights sum to 1 and the cubic terms vanish at both stations, so the curve passes through
  // their values. Between (0, 0) and (1, 1) with second derivatives 0 and -3, the point 0.5 gives
  // 0.5 + 0.1875 = 0.6875.
  const double a = (x[hi] - point) / h;
  const double b = (point - x[lo]) / h;
  return a * y[lo] + b * y[hi] +
         ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * h * h / 6.0;
}

void TSplines::Setup2D(const double* const* v, double* const* y2) {
  const long n = mesh.n;
  const double present = kMissing + 0.01;
  for (long j = 1; j <= mesh.m; ++j) {
    long i = 1;
    while (i <= n) {
      if (!(v[i][j] > present)) {
        y2[i][j] = grid.nodata;
        ++i;
        continue;
      }
      const long first = i;
      while (i <= n && v[i][j] > present)
        ++i;
      const long count = i - first;
      // One value makes no spline: it counts as missing.
      if (count == 1) {
        y2[first][j] = grid.nodata;
        continue;
      }
      // A mesh column is not contiguous in a row-pointer matrix, so the run is copied to 1..count.
      // Its abscissae fall from north to south, which leaves second derivatives unchanged when
      // both ends are natural.
      for (long k = 1; k <= count; ++k) {
        runX[static_cast<std::size_t>(k)] = mesh.y[first + k - 1][j];
        runY[static_cast<std::size_t>(k)] = v[first + k - 1][j];
      }
      ComputeSecondDerivatives(kNatural, kNatural, runX, runY, 1, count, runY2);
      for (long k = 1; k <= count; ++k)
        y2[first + k - 1][j] = runY2[static_cast<std::size_t>(k)];
    }
  }
}

// Goes from v and y2 to W1 and Xc by columns, then to W by rows, then to out. The row pass needs
// W1 from all columns, and y2 must come from Setup2D for the same v.
void TSplines::Evaluate2D(const double* const* v, const double* const* y2, double* const* out) {
  const long n = mesh.n, m = mesh.m;
  const double* const* Xp = mesh.x;
  const double* const* Yp = mesh.y;
  const double nodata = grid.nodata;

  // Every column at the y of the sub-grid rows, south to north so that the abscissae grow.
  for (long j = 1; j <= m; ++j) {
    columnX[0] = columnV[0] = columnY2[0] = nodata;
    for (long i = 1; i <= n; ++i) {
      const long k = n - i + 1;
      const auto kk = static_cast<std::size_t>(k);
      columnX[kk] = Yp[i][j] > kMissing ? Yp[i][j] : yOrigin + static_cast<double>(k - 1) * mesh.dy;
      columnV[kk] = v[i][j];
      columnY2[kk] = y2[i][j];
    }
    const auto end = static_cast<std::size_t>(n + 1);
    columnX[end] = columnV[end] = columnY2[end] = nodata;

    // The bracket is kept down the column: the first y is the northernmost, so klo climbs once and
    // then steps back as y falls.
    long klo = 1, khi = 1;
    long idx = 2;
    for (long r = 1; r <= NR; ++r) {
      const double y = ymin + static_cast<double>(NR - r) * cs;
      if (idx < n && y < Yp[idx][j]) ++idx;
      const double span = Yp[idx][j] - Yp[idx - 1][j];
      // Finds where the mesh column crosses this row, since a column need not run straight along
      // y. Between stations (10, 200) and (20, 100), y = 150 gives x = 15. Equal y values would
      // divide by zero, so the northern station's x is taken.
      const double xc =
          span != 0.0 ? Xp[idx - 1][j] + (Xp[idx][j] - Xp[idx - 1][j]) * (y - Yp[idx - 1][j]) / span
                      : Xp[idx - 1][j];
      const std::size_t at = At(r, j, meshWidth);
      Xc[at] = xc;
      // Rows outside the window are never read by the row pass.
      if (r >= window.rmin && r <= window.rmax)
        W1[at] = Evaluate1D(y, kMissing, nodata, columnX, columnV, klo, khi, columnY2, n);
    }
  }

  // Every sub-grid row of the window along x, sampled at the marked columns.
  const double present = kMissing + 0.01;
  const auto width = static_cast<std::size_t>(meshWidth);
  for (long r = window.rmin; r <= window.rmax; ++r) {
    double* w1 = W1.data() + At(r, 0, meshWidth);
    double* xc = Xc.data() + At(r, 0, meshWidth);
    const std::span<const double> xRow(xc, width), wRow(w1, width);
    // rowY2 serves all rows in turn, so without this fill a station outside the runs would keep a
    // derivative from the row before.
    std::fill(rowY2.begin(), rowY2.end(), nodata);
    long j = 1;
    while (j <= m) {
      if (!(w1[j] > present)) {
        ++j;
        continue;
      }
      const long first = j;
      while (j <= m && w1[j] > present)
        ++j;
      // One value makes no spline: its second derivative stays nodata, as a missing one's.
      if (j - 1 > first)
        ComputeSecondDerivatives(kNatural, kNatural, xRow, wRow, first, j - 1, rowY2);
    }
    // Samples at or beyond the last column's x read this entry, which lies below the threshold
    // used here and so yields kMissing.
    w1[m + 1] = nodata;

    long klo = 1, khi = 1;
    const std::uint16_t* flags = marker.data() + At(r - window.rmin + 1, 0, windowCols + 1);
    double* w = W.data() + At(r - window.rmin + 1, 0, windowCols + 1);
    for (long c = window.cmin; c <= window.cmax; ++c) {
      const long k = c - window.cmin + 1;
      // Marked entries are rewritten on each call, while unmarked ones keep the kMissing from
      // construction, so W needs no reset between calls.
      if (flags[k] == 0) continue;
      const double x = xmin + (static_cast<double>(c) - 0.5) * cs;
      w[k] = Evaluate1D(x, nodata, kMissing, xRow, wRow, klo, khi, rowY2, m);
    }
  }
  TransferToGrid(out);
}

// Copies without further interpolation, so model cells that share a sub-grid cell get the same
// value.
void TSplines::TransferToGrid(double* const* out) const {
  for (long row = grid.firstRow; row <= grid.lastRow; ++row) {
    double* o = out[row];
    const double* xt = grid.xTurned[row];
    const double* yt = grid.yTurned[row];
    for (long col = 1; col <= grid.ncols; ++col) {
      o[col] = grid.nodata;
      if (!CellHasZone(row, col)) continue;
      const long r = SubGridRow(yt[col]);
      const long c = SubGridColumn(xt[col]);
      // Also catches the index 0 of a point outside the sub-grid; the cell then keeps the nodata
      // set above.
      if (r < window.rmin || r > window.rmax || c < window.cmin || c > window.cmax) continue;
      o[col] = W[At(r - window.rmin + 1, c - window.cmin + 1, windowCols + 1)];
    }
  }
}
