// The bicubic spline interpolation from a station mesh: the one-dimensional spline against the
// worked examples of Burden and Faires, and the whole interpolation against linear fields,
// which a natural spline reproduces exactly, on meshes turned by 0 and 30 degrees.
#include "meteo/splines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kSplineNodata = -9999.0;
const double kSplinePi = std::acos(-1.0);

// A row-pointer matrix [0..rows][0..cols], as the model's grids and the mesh are held.
struct SplineMatrix {
  std::vector<double> data;
  std::vector<double*> rows;
  SplineMatrix(long nRows, long nCols, double fill)
      : data(static_cast<std::size_t>((nRows + 1) * (nCols + 1)), fill),
        rows(static_cast<std::size_t>(nRows + 1)) {
    for (long r = 0; r <= nRows; ++r)
      rows[static_cast<std::size_t>(r)] = data.data() + r * (nCols + 1);
  }
  double* operator[](long r) { return rows[static_cast<std::size_t>(r)]; }
  double** Rows() { return rows.data(); }
};

// A regular mesh in the turned frame: station [i][j] at (x0 + (j - 1) dx, y0 + (n - i) dy).
struct RegularSplineMesh {
  long n, m;
  double x0, y0, dx, dy;
  SplineMatrix x{n, m, 0.0}, y{n, m, 0.0};
  RegularSplineMesh(long rows, long cols, double xSouthWest, double ySouthWest, double stepX,
                    double stepY)
      : n(rows), m(cols), x0(xSouthWest), y0(ySouthWest), dx(stepX), dy(stepY) {
    for (long i = 1; i <= n; ++i)
      for (long j = 1; j <= m; ++j) {
        x[i][j] = x0 + static_cast<double>(j - 1) * dx;
        y[i][j] = y0 + static_cast<double>(n - i) * dy;
      }
  }
  torrix::SplineMesh View() { return {x.Rows(), y.Rows(), n, m, dx, dy}; }
};

// A model grid whose cell centres are turned by -angle about its lower-left corner, with the
// zone grid 1 everywhere except where a test clears it.
struct SplineModelGrid {
  long nrows, ncols;
  double xll, yll, cellSize;
  SplineMatrix xt{nrows, ncols, 0.0}, yt{nrows, ncols, 0.0}, zones{nrows, ncols, 1.0};
  SplineModelGrid(long rows, long cols, double x, double y, double size, double angle)
      : nrows(rows), ncols(cols), xll(x), yll(y), cellSize(size) {
    const double c = std::cos(angle), s = std::sin(angle);
    for (long r = 1; r <= nrows; ++r)
      for (long col = 1; col <= ncols; ++col) {
        const double ex = (static_cast<double>(col) - 0.5) * cellSize;
        const double ny = (static_cast<double>(nrows - r) + 0.5) * cellSize;
        xt[r][col] = xll + ex * c + ny * s;
        yt[r][col] = yll - ex * s + ny * c;
      }
  }
  torrix::SplineGrid View(long firstRow = 1, long lastRow = -1) {
    return {nrows,     ncols,     firstRow,    lastRow < 0 ? nrows : lastRow,
            xll,       yll,       cellSize,    kSplineNodata,
            xt.Rows(), yt.Rows(), zones.Rows()};
  }
};

// The smallest object on which the one-dimensional operations can be called.
struct TinySplines {
  RegularSplineMesh mesh{2, 1, 0.0, 0.0, 1.0, 1.0};
  SplineModelGrid grid{1, 1, 0.0, 0.0, 1.0, 0.0};
  std::ostringstream messages;
  TSplines splines{mesh.View(), grid.View(), 0.0, messages};
};

// Burden and Faires, Numerical Analysis, 9th ed., section 3.5: the cubic splines through
// (0, 1), (1, e), (2, e^2), (3, e^3); Example 2 natural, Example 4 clamped with f'(0) = 1,
// f'(3) = e^3. S_j(x) = a_j + b_j (x - j) + c_j (x - j)^2 + d_j (x - j)^3 as printed (five
// decimals); the second derivative at knot j is 2 c_j.
struct TextbookSpline {
  const char* name;
  double slopeFirst, slopeLast;
  double a[3], b[3], c[4], d[3];
};
const TextbookSpline kTextbookSplines[] = {
    {"natural",
     TSplines::kNatural,
     TSplines::kNatural,
     {1.0, 2.71828, 7.38906},
     {1.46600, 2.22285, 8.80977},
     {0.0, 0.75685, 5.83007, 0.0},
     {0.25228, 1.69107, -1.94336}},
    {"clamped",
     1.0,
     std::exp(3.0),
     {1.0, 2.71828, 7.38906},
     {1.0, 2.71016, 7.32652},
     {0.44468, 1.26548, 3.35087, 9.40815},
     {0.27360, 0.69513, 2.01909}},
};

TEST(SplinesOneDimension, SecondDerivativesAndValuesMatchTheTextbookExamples) {
  TinySplines tiny;
  // Entries 0..5: knots 1..4 at x = 0..3, entry 5 the end marker below every threshold.
  const std::vector<double> x{0.0, 0.0, 1.0, 2.0, 3.0, 0.0};
  std::vector<double> y{0.0, 1.0, std::exp(1.0), std::exp(2.0), std::exp(3.0), kSplineNodata};
  for (const TextbookSpline& s : kTextbookSplines) {
    SCOPED_TRACE(s.name);
    std::vector<double> y2(6, kSplineNodata);
    tiny.splines.ComputeSecondDerivatives(s.slopeFirst, s.slopeLast, x, y, 1, 4, y2);
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(y2[static_cast<std::size_t>(k + 1)], 2.0 * s.c[k], 2e-5);
    y2[5] = kSplineNodata;
    long klo = 1, khi = 1;
    // Ascending and then descending points: the hunt starts from the last bracket.
    for (double p : {0.0, 0.25, 0.5, 0.99, 1.0, 1.5, 2.0, 2.5, 2.999, 1.2, 0.1}) {
      const int j = std::min(static_cast<int>(p), 2);
      const double t = p - j;
      const double book = s.a[j] + s.b[j] * t + s.c[j] * t * t + s.d[j] * t * t * t;
      EXPECT_NEAR(tiny.splines.Evaluate1D(p, kSplineNodata, -1.0, x, y, klo, khi, y2, 4), book,
                  5e-5)
          << "x = " << p;
    }
  }
}

// Points the spline has no value for get the default: before the first knot, on or beyond
// the last one (its bracket reaches the end marker), and where a knot of the bracket is
// missing.
TEST(SplinesOneDimension, PointsWithoutABracketOfValidKnotsGetTheDefault) {
  TinySplines tiny;
  const std::vector<double> x{0.0, 0.0, 1.0, 2.0, 3.0, 0.0};
  const std::vector<double> y{0.0, 2.0, 4.0, kSplineNodata, 8.0, kSplineNodata};
  const std::vector<double> y2{0.0, 0.0, 0.0, 0.0, 0.0, kSplineNodata};
  struct Case {
    double point, expected;
  };
  const Case cases[] = {{-0.5, -1.0}, {0.0, 2.0},  {0.5, 3.0},  {0.999, 3.998}, {1.0, -1.0},
                        {1.5, -1.0},  {2.0, -1.0}, {2.5, -1.0}, {3.0, -1.0},    {7.0, -1.0}};
  long klo = 1, khi = 1;
  for (const Case& c : cases) {
    EXPECT_NEAR(tiny.splines.Evaluate1D(c.point, kSplineNodata, -1.0, x, y, klo, khi, y2, 4),
                c.expected, 1e-12)
        << "x = " << c.point;
  }
}

TEST(SplinesOneDimension, EqualAbscissaeStopWithCode82AndTheirMessage) {
  TinySplines tiny;
  // Knots 1 and 2 at x = 0 and 1, and the entry after the last knot at x = 1 with a value.
  const std::vector<double> x{0.0, 0.0, 1.0, 1.0};
  const std::vector<double> y{0.0, 5.0, 6.0, 7.0};
  const std::vector<double> y2{0.0, 0.0, 0.0, 0.0};
  long klo = 1, khi = 1;
  try {
    tiny.splines.Evaluate1D(1.5, kSplineNodata, -1.0, x, y, klo, khi, y2, 2);
    FAIL() << "no code";
  } catch (int code) {
    EXPECT_EQ(code, 82);
  }
  EXPECT_EQ(tiny.messages.str(), "The two input coordinates 1 (index 2) \n"
                                 "and 1 (index 3) for the 1-D-Splineevaluation are the same!\n");
}

// Setup2D along a column with missing values: independent natural splines. The upper run is
// the textbook's e^y at y = 3, 2, 1, 0 (listed north to south), the next run two stations; the
// last value stands alone, which makes no spline: it counts as missing.
TEST(SplinesMesh, AMissingValueSplitsItsColumnIntoIndependentNaturalSplines) {
  RegularSplineMesh mesh(9, 1, 100.0, -5.0, 1.0, 1.0);
  SplineModelGrid grid(1, 1, 0.0, 0.0, 1.0, 0.0);
  std::ostringstream messages;
  TSplines splines(mesh.View(), grid.View(), 0.0, messages);
  SplineMatrix v(9, 1, 0.0), y2(9, 1, 123.0);
  const double values[] = {std::exp(3.0), std::exp(2.0), std::exp(1.0), 1.0, -9999.0,
                           4.0,           9.0,           -9999.0,       16.0};
  for (long i = 1; i <= 9; ++i)
    v[i][1] = values[i - 1];
  splines.Setup2D(v.Rows(), y2.Rows());
  const double expected[] = {0.0, 2.0 * 5.83007, 2.0 * 0.75685, 0.0,          kSplineNodata,
                             0.0, 0.0,           kSplineNodata, kSplineNodata};
  for (long i = 1; i <= 9; ++i)
    EXPECT_NEAR(y2[i][1], expected[i - 1], 2e-5) << "row " << i;
}

// What a cell should get, from the geometry the header states: the value of the field at the
// sample point of its sub-grid cell, or nodata where that point lies outside the mesh (a
// sample on the northern or eastern edge has no bracket).
struct SplineExpectation {
  bool hasValue = false;
  double x = 0.0, y = 0.0; // sample point in the turned frame [m]
};
SplineExpectation ExpectedSample(const RegularSplineMesh& mesh, double cs, double xt, double yt) {
  const double xmin = mesh.x0, xmax = mesh.x0 + static_cast<double>(mesh.m - 1) * mesh.dx;
  const double ymin = mesh.y0, ymax = mesh.y0 + static_cast<double>(mesh.n - 1) * mesh.dy;
  const long nr = static_cast<long>((ymax - ymin) / cs + 0.49999) + 1;
  const long nc = static_cast<long>((xmax - xmin) / cs + 0.49999) + 1;
  const long r = nr - static_cast<long>(std::trunc((yt - ymin) / cs + 0.4999));
  const long c = static_cast<long>(std::trunc((xt - xmin) / cs)) + 1;
  if (r < 1 || r > nr || c < 1 || c > nc) return {};
  const double sx = xmin + (static_cast<double>(c) - 0.5) * cs;
  const double sy = ymin + static_cast<double>(nr - r) * cs;
  return {sx < xmax && sy < ymax, sx, sy};
}

struct LinearFieldCase {
  const char* name;
  double angleDegrees;
  double a, b, c; // the field a + b x + c y on the turned frame [-], [1/m], [1/m]
  bool zones;     // with a zone grid; without, the cells with data are those with coordinates
};
const LinearFieldCase kLinearFields[] = {
    {"unturned", 0.0, 5.0, 0.002, -0.003, true},
    {"turned by 30 degrees", 30.0, -2.0, -0.004, 0.001, true},
    {"unturned, rising to the north-east, without zones", 0.0, 0.5, 0.01, 0.02, false},
    {"turned by 30 degrees, without zones", 30.0, 3.0, 0.003, 0.005, false},
};

// The mesh: 5 x 7 stations 230 m apart north-south and 170 m east-west, its south-west
// corner 230 m east and 150 m north of the grid's corner; the grid 14 x 16 cells of 100 m.
RegularSplineMesh LinearFieldMesh(double xll, double yll) {
  return RegularSplineMesh(5, 7, xll + 230.0, yll + 150.0, 170.0, 230.0);
}

void FillLinearField(RegularSplineMesh& mesh, SplineMatrix& v, const LinearFieldCase& f) {
  for (long i = 1; i <= mesh.n; ++i)
    for (long j = 1; j <= mesh.m; ++j)
      v[i][j] = f.a + f.b * mesh.x[i][j] + f.c * mesh.y[i][j];
}

TEST(SplinesMesh, ALinearFieldIsReproducedInsideTheMeshAndNodataOutside) {
  for (const LinearFieldCase& f : kLinearFields) {
    SCOPED_TRACE(f.name);
    const double angle = f.angleDegrees * kSplinePi / 180.0;
    SplineModelGrid grid(14, 16, 1000.0, 2000.0, 100.0, angle);
    // Cells without data, one inside the mesh.
    if (f.zones) {
      grid.zones[5][6] = grid.zones[1][1] = kSplineNodata;
    } else {
      grid.xt[5][6] = grid.yt[1][1] = kSplineNodata;
    }
    RegularSplineMesh mesh = LinearFieldMesh(grid.xll, grid.yll);
    SplineMatrix v(mesh.n, mesh.m, 0.0), y2(mesh.n, mesh.m, 0.0), out(14, 16, 777.0);
    FillLinearField(mesh, v, f);
    std::ostringstream messages;
    torrix::SplineGrid view = grid.View();
    if (!f.zones) view.zones = nullptr;
    TSplines splines(mesh.View(), view, angle, messages);
    splines.Setup2D(v.Rows(), y2.Rows());
    splines.Evaluate2D(v.Rows(), y2.Rows(), out.Rows());

    const double xmax = mesh.x0 + 6.0 * mesh.dx, ymax = mesh.y0 + 4.0 * mesh.dy;
    int withValue = 0, farOutside = 0, wellInside = 0;
    for (long r = 1; r <= 14; ++r)
      for (long c = 1; c <= 16; ++c) {
        const double xt = grid.xt[r][c], yt = grid.yt[r][c];
        const SplineExpectation e = ExpectedSample(mesh, 100.0, xt, yt);
        const bool zone =
            grid.zones[r][c] != kSplineNodata && xt != kSplineNodata && yt != kSplineNodata;
        if (zone && e.hasValue) {
          ++withValue;
          EXPECT_NEAR(out[r][c], f.a + f.b * e.x + f.c * e.y, 1e-9) << r << " " << c;
          // The sample lies near the cell: within a cell inside the mesh, and within one and a
          // half where the truncation takes a cell just west or south of the mesh to its edge.
          EXPECT_LE(std::abs(e.x - xt), 150.0);
          EXPECT_LE(std::abs(e.y - yt), 150.0);
        } else {
          EXPECT_EQ(out[r][c], kSplineNodata) << r << " " << c;
        }
        // Independent of the sub-grid's rounding: well inside has a value, far outside none.
        const double margin = 150.0;
        if (zone && xt > mesh.x0 + margin && xt < xmax - margin && yt > mesh.y0 + margin &&
            yt < ymax - margin) {
          ++wellInside;
          EXPECT_NE(out[r][c], kSplineNodata) << r << " " << c;
        }
        if (xt < mesh.x0 - margin || xt > xmax + margin || yt < mesh.y0 - margin ||
            yt > ymax + margin) {
          ++farOutside;
          EXPECT_EQ(out[r][c], kSplineNodata) << r << " " << c;
        }
      }
    EXPECT_GT(withValue, 40);
    EXPECT_GT(wellInside, 20);
    EXPECT_GT(farOutside, 10);
  }
}

// A missing station inside the mesh: the sub-grid rows between its northern and southern
// neighbours have no column value there, and along those rows the cells between the columns
// on either side get nodata; every other cell keeps the linear field.
TEST(SplinesMesh, AMissingStationLeavesNodataNextToItAndTheFieldElsewhere) {
  const LinearFieldCase& f = kLinearFields[0];
  SplineModelGrid grid(14, 16, 1000.0, 2000.0, 100.0, 0.0);
  RegularSplineMesh mesh = LinearFieldMesh(grid.xll, grid.yll);
  SplineMatrix v(mesh.n, mesh.m, 0.0), y2(mesh.n, mesh.m, 0.0), out(14, 16, 777.0);
  FillLinearField(mesh, v, f);
  const long mi = 3, mj = 4;
  v[mi][mj] = -9999.0;
  std::ostringstream messages;
  TSplines splines(mesh.View(), grid.View(), 0.0, messages);
  splines.Setup2D(v.Rows(), y2.Rows());
  EXPECT_EQ(y2[mi][mj], kSplineNodata);
  splines.Evaluate2D(v.Rows(), y2.Rows(), out.Rows());

  int nextToIt = 0;
  for (long r = 1; r <= 14; ++r)
    for (long c = 1; c <= 16; ++c) {
      const SplineExpectation e = ExpectedSample(mesh, 100.0, grid.xt[r][c], grid.yt[r][c]);
      const bool hole = e.y >= mesh.y[mi + 1][mj] && e.y < mesh.y[mi - 1][mj] &&
                        e.x >= mesh.x[1][mj - 1] && e.x < mesh.x[1][mj + 1];
      if (e.hasValue && !hole) {
        EXPECT_NEAR(out[r][c], f.a + f.b * e.x + f.c * e.y, 1e-9) << r << " " << c;
      } else {
        nextToIt += e.hasValue ? 1 : 0;
        EXPECT_EQ(out[r][c], kSplineNodata) << r << " " << c;
      }
    }
  EXPECT_GE(nextToIt, 12);
}

// A process holding a band of rows: its window and transfer cover its rows only, the values
// there are those of the whole grid, and the rows it does not hold are not written.
TEST(SplinesMesh, ABandOfRowsGetsTheWholeGridsValuesAndNothingElse) {
  const LinearFieldCase& f = kLinearFields[1];
  const double angle = f.angleDegrees * kSplinePi / 180.0;
  SplineModelGrid grid(14, 16, 1000.0, 2000.0, 100.0, angle);
  RegularSplineMesh mesh = LinearFieldMesh(grid.xll, grid.yll);
  SplineMatrix v(mesh.n, mesh.m, 0.0), y2(mesh.n, mesh.m, 0.0);
  FillLinearField(mesh, v, f);
  std::ostringstream messages;
  TSplines whole(mesh.View(), grid.View(), angle, messages);
  SplineMatrix all(14, 16, 777.0);
  whole.Setup2D(v.Rows(), y2.Rows());
  whole.Evaluate2D(v.Rows(), y2.Rows(), all.Rows());
  for (const auto& band : {std::pair<long, long>{1, 5}, {6, 9}, {10, 14}}) {
    TSplines part(mesh.View(), grid.View(band.first, band.second), angle, messages);
    EXPECT_GE(part.Window().rmin, whole.Window().rmin);
    EXPECT_LE(part.Window().rmax, whole.Window().rmax);
    SplineMatrix out(14, 16, 777.0);
    part.Evaluate2D(v.Rows(), y2.Rows(), out.Rows());
    for (long r = 1; r <= 14; ++r)
      for (long c = 1; c <= 16; ++c) {
        if (r >= band.first && r <= band.second)
          EXPECT_EQ(out[r][c], all[r][c]) << r << " " << c;
        else
          EXPECT_EQ(out[r][c], 777.0) << r << " " << c;
      }
  }
}

} // namespace
