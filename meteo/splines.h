// TSplines: bicubic spline interpolation from a regular station mesh onto the model grid
// (interpolation methods 7 and 8 of meteointerpol).
//
// All work happens in the turned frame of the input's anisotropy slope: the mesh coordinates
// X', Y' and the model's turned cell-centre grids are given in it. Each step, Setup2D takes the
// natural-spline second derivatives along every mesh column; Evaluate2D evaluates each column
// at the y of every sub-grid row, then splines along every sub-grid row and samples it at the
// columns that hold model cells, and TransferToGrid gives each model cell the value of its
// sub-grid cell.
//
// Sub-grid: square cells of size cs = cell size / refinement over the mesh bounds xmin..xmax,
// ymin..ymax. NR = trunc((ymax - ymin) / cs + 0.49999) + 1 rows, NC = trunc((xmax - xmin) / cs
// + 0.49999) + 1 columns. A point (x, y) lies in sub-grid row NR - trunc((y - ymin) / cs +
// 0.4999) and column trunc((x - xmin) / cs) + 1 (trunc rounds towards zero, so a point up to
// about one and a half cells south of ymin or one cell west of xmin still falls into the edge
// row or column). Row r is sampled at y = ymin + (NR - r) cs; column c at the centre of the
// column, x = xmin + (c - 0.5) cs. A sample on or beyond the last abscissa of a spline (the
// northern or eastern mesh edge) gets no value.
//
// Cells with data: FindGridWindow and MarkGridCells take a cell whose zone value and both turned
// coordinates exceed nodata + 0.01 (without a zone grid, the coordinates alone);
// TransferToGrid tests the zone value alone (without a zone grid, the coordinates). Only the
// rows firstRow..lastRow that the process holds are read or written, so every process keeps
// the window of its own band.
//
// Mesh coordinates: a Y' at or below -9999 counts as missing; the column evaluation puts it
// at the turned origin's y plus (k - 1) dy, k its position from the south (cells with
// coordinates at or below the grid nodata have no data either, so the model's coordinates lie
// above it).
//
// Missing values: a mesh value at or below -9999 + 0.01 splits its column into independent
// natural splines, and the sub-grid points next to it get -9999. A run of one value between
// missing ones (or the mesh's edge) makes no spline and counts as missing. Cells outside the mesh
// get -9999 (the default of the row evaluation) or the grid nodata (outside the window).
//
// Errors: two equal abscissae in one evaluation write "The two input coordinates ..." to the
// message stream given at construction and throw code 82. Arguments that break the contract
// below (too small a mesh, arrays shorter than their count) throw std::invalid_argument.
//
// Runs serially, outside parallel regions.
//
// Literature: the cubic spline through (x_k, y_k) with its second derivatives from the
// tridiagonal system of continuous first derivatives, natural (S'' = 0) or clamped ends:
// R. L. Burden and J. D. Faires, Numerical Analysis, 9th ed., Brooks/Cole 2011, section 3.5;
// C. de Boor, A Practical Guide to Splines, Springer 1978, chapter IV.
#pragma once

#include "core/memory_handling.h"

#include <cstdint>
#include <iosfwd>
#include <span>
#include <vector>

namespace torrix {

// The station mesh, row i = position in the column counted from the north (1..n), column j
// counted from the west (1..m). Row-pointer matrices indexed [1..n][1..m]; not owned, they must
// outlive the TSplines object.
struct SplineMesh {
  const double* const* x = nullptr; // X': turned x of station [i][j] [m]
  const double* const* y = nullptr; // Y': turned y of station [i][j] [m]
  long n = 0;                       // stations per column, at least 2
  long m = 0;                       // columns, at least 1
  double dx = 0.0;                  // average station distance along x [m]
  double dy = 0.0;                  // average station distance along y [m]
};

// The model grid as the process holds it. The grids are row-pointer matrices whose rows
// firstRow..lastRow hold columns 1..ncols; not owned.
struct SplineGrid {
  long nrows = 0, ncols = 0;              // model grid size
  long firstRow = 1, lastRow = 0;         // the rows the process holds
  double xll = 0.0, yll = 0.0;            // lower-left corner of the grid [m]
  double cellSize = 0.0;                  // [m]
  double nodata = -9999.0;                // grid nodata [-]
  const double* const* xTurned = nullptr; // turned x of the cell centres [m]
  const double* const* yTurned = nullptr; // turned y of the cell centres [m]
  const double* const* zones = nullptr;   // zone grid, the mask of cells with data; may be null
};

// The sub-grid rows and columns that hold model cells, widened by one.
struct SplineWindow {
  long rmin = 0, rmax = 0, cmin = 0, cmax = 0;
};

} // namespace torrix

class TSplines : public memory_handling {
public:
  static constexpr double kMissing = -9999.0;     // the mesh's and sub-grid's missing value [-]
  static constexpr double kNaturalSlope = 9.9e29; // an end slope above it makes the end natural
  static constexpr double kNatural = 1e30;        // the end slope that asks for a natural end

  // Keeps the handles, finds the bounds, the sub-grid and the window, and marks the sub-grid
  // cells that hold model cells. angle: the anisotropy slope [rad]. messages: where the
  // evaluation writes its error text (the model's standard output). n >= 2 and m >= 1.
  TSplines(const torrix::SplineMesh& stationMesh, const torrix::SplineGrid& modelGrid, double angle,
           std::ostream& messageStream, double refinementFactor = 1.0);
  ~TSplines() override = default;
  TSplines(const TSplines&) = delete;
  TSplines& operator=(const TSplines&) = delete;

  // (x, y) turned by -angle [rad] about (xll, yll).
  virtual void RotatePoint(double angle, double& x, double& y) const;
  // Second derivatives y2[first..last] of the cubic spline through (x[k], y[k]), k = first..
  // last. A slope above kNaturalSlope makes that end natural, any other clamps it to the slope.
  // The abscissae must differ; a single point gets 0.
  virtual void ComputeSecondDerivatives(double slopeFirst, double slopeLast,
                                        std::span<const double> x, std::span<const double> y,
                                        long first, long last, std::span<double> y2);
  // The spline through x[1..count] (ascending), y and y2 at point, or fallback when the
  // bracketing interval lies outside 1..count or one of its values or second derivatives is
  // below threshold + 0.01. The arrays hold entries 0..count + 1 (entry count + 1 is read
  // for points at or beyond x[count]; give it a value below the threshold). klo and khi are
  // the bracket found, kept by the caller between calls of one column or row so that the hunt
  // starts where the last one ended.
  virtual double Evaluate1D(double point, double threshold, double fallback,
                            std::span<const double> x, std::span<const double> y, long& klo,
                            long& khi, std::span<const double> y2, long count) const;
  // y2[1..n][j]: the natural-spline second derivatives along every mesh column j with Y' as
  // abscissae, split at values v at or below -9999 + 0.01; rows outside the runs get the grid
  // nodata.
  virtual void Setup2D(const double* const* v, double* const* y2);
  // Interpolates the mesh values v (second derivatives y2 from Setup2D) onto grid, rows
  // firstRow..lastRow: every cell with data in the window gets its sub-grid value, every other
  // cell the grid nodata.
  virtual void Evaluate2D(const double* const* v, const double* const* y2, double* const* out);
  // The window over the cells with data of rows firstRow..lastRow.
  virtual void FindGridWindow();
  // Every cell of rows firstRow..lastRow with data (zone test) whose sub-grid cell lies in the
  // window takes its W value; every other cell the grid nodata.
  virtual void TransferToGrid(double* const* out) const;
  // Marks the sub-grid cell of every cell with data in the window.
  virtual void MarkGridCells();

  // The sub-grid row and column of a turned point; 0 when it lies outside 1..NR or 1..NC.
  long SubGridRow(double y) const;
  long SubGridColumn(double x) const;
  long SubGridRows() const { return NR; }
  long SubGridColumns() const { return NC; }
  double SubGridCellSize() const { return cs; }
  const torrix::SplineWindow& Window() const { return window; }
  bool Marked(long r, long c) const;
  double XMin() const { return xmin; }
  double XMax() const { return xmax; }
  double YMin() const { return ymin; }
  double YMax() const { return ymax; }

private:
  bool CellHasData(long row, long col) const;
  bool CellHasZone(long row, long col) const;
  std::size_t At(long r, long c, long width) const {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(c);
  }

  torrix::SplineMesh mesh;
  torrix::SplineGrid grid;
  std::ostream* messages;
  double refinement; // sub-grid cells per model cell along each axis [-]
  double slope;      // anisotropy slope [rad]
  double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0; // mesh bounds [m]
  double x0 = 0.0, y0 = 0.0;                             // turned coordinates of station [n][1] [m]
  double xOrigin = 0.0, yOrigin = 0.0; // (x0, y0) turned by -angle about (xll, yll) [m]
  double cs = 0.0;                     // sub-grid cell size [m]
  long NR = 0, NC = 0;                 // sub-grid rows and columns
  torrix::SplineWindow window;
  long windowRows = 0, windowCols = 0; // rmax - rmin + 1, cmax - cmin + 1

  // Row-major with row 0 and column 0 unused: W1 and Xc [1..NR + 1][0..m + 1] (column m + 1
  // holds the row's end marker), W and marker over the window [1..rows][1..cols].
  std::vector<double> W1, Xc, W;
  std::vector<std::uint16_t> marker;
  long meshWidth = 0; // m + 2
  // Column work arrays (abscissa, value, second derivative) [0..n + 1], row second
  // derivatives [0..m + 1], spline scratch.
  std::vector<double> columnX, columnV, columnY2, rowY2, runX, runY, runY2, scratch;
};
