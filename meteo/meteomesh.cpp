// meteointerpol: the station meshes of methods 5 to 8 around the kernels of meteo/stationmesh.h
// and meteo/splines.h: the set-up (orientation, spacing, corner stations, columns and splines)
// and the mesh's value at a cell or a point.
#include "meteo/meteoint.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridfile.h"
#include "meteo/splines.h"

#include <iostream>
#include <string>

// Looks only at the first station file and leaves the slope and the ratio in the settings, where
// RotateStationCoordinates reads them. It therefore has to run before the rotation, and the
// rotation before the spacing and the corner search.
void meteointerpol::EstimateMeshOrientation() {
  const stationfile& f = files[0];
  // A single station has no neighbour, so neither an orientation nor a spacing.
  if (f.n < 2)
    Fail("the station mesh of interpolation method " + std::to_string(method) + " in " +
             sectionHeader + " of " + controlFileName + " needs at least 2 stations; " +
             f.fileName + " holds " + std::to_string(f.n),
         70);
  // Two stations at one place make a mesh cell of no size, which the splines and the bilinear
  // corners divide by.
  for (int a = 1; a <= f.n; ++a)
    for (int b = a + 1; b <= f.n; ++b)
      if (f.x[static_cast<std::size_t>(a)] == f.x[static_cast<std::size_t>(b)] &&
          f.y[static_cast<std::size_t>(a)] == f.y[static_cast<std::size_t>(b)])
        Fail("the stations " + std::to_string(a) + " and " + std::to_string(b) + " of " +
                 f.fileName + " (" + sectionHeader + " of " + controlFileName +
                 ") stand at one place, x " +
                 torrix::RoundTripText(f.x[static_cast<std::size_t>(a)]) + " and y " +
                 torrix::RoundTripText(f.y[static_cast<std::size_t>(a)]) +
                 ": the station mesh of interpolation method " + std::to_string(method) +
                 " needs every station at a place of its own",
             70);
  // The station arrays count from 1, and the checks above have made sure of at least two stations
  // at different places. A ratio below 1 stored here is what makes RotateStationCoordinates and
  // CreateRotatedCoordinateGrids turn the coordinates at all.
  const torrix::MeshOrientation o = torrix::EstimateMeshOrientation(f.x.data(), f.y.data(), f.n);
  settings.anisotropySlope = o.slope;
  settings.idw.anisotropyRatio = o.ratio;
}

// Measures the spacing on the rotated coordinates, so the xRotated and yRotated pointers of
// files[0] must already be set. The corner search, the mesh building and the splines all take the
// result from meshSpacing.
void meteointerpol::AverageStationDistances(int /*file*/) {
  const stationfile& f = files[0];
  *log << "calculating average horizontal and vertical distance to the next station..."
       << "[end-entry]";
  meshSpacing = torrix::AverageStationDistances(f.xRotated, f.yRotated, f.n);
  *log << "avg. horizontal distance: " << meshSpacing.horizontal << " m"
       << "[end-entry]";
  *log << "avg. vertical   distance: " << meshSpacing.vertical << " m"
       << "[end-entry]";
}

// Searches the mesh corners of each cell once, so that InterpolateBilinear only has to look them
// up for later values. The corners depend on the station places and the spacing, not on the
// measured values; a change of either needs a new call.
void meteointerpol::ChooseLookUpStations(int /*fileCount*/) {
  // A process whose band is empty (lastRow below firstRow) gets zero rows instead of a negative
  // count.
  const int rows = std::max(lastRow - firstRow + 1, 0);
  // One slot more than there are columns lets the column, counted from 1, serve as the index; slot
  // 0 of each row stays unused. With ncols 4 and firstRow 3, the cell in row 4, column 2 is at 1 *
  // 5 + 2 = 7.
  const std::size_t width = static_cast<std::size_t>(ncols) + 1;
  lookupstationgrids.assign(static_cast<std::size_t>(rows) * width, torrix::MeshCorners{});
  *log << "choosing look-up-stations...";
  const stationfile& f = files[0];
  const double* xs = f.xRotated;
  const double* ys = f.yRotated;
  const int n = f.n;
  const double H = meshSpacing.horizontal, V = meshSpacing.vertical, none = nodata;
  const int first = firstRow;
  double** zone = zones;
  // These must be the cell coordinates in the same system as the stations' xRotated and yRotated.
  // CreateRotatedCoordinateGrids switches xCells and yCells over, so it has to come first.
  double** xc = xCells;
  double** yc = yCells;
  torrix::MeshCorners* corners = lookupstationgrids.data();
  // The cells go to the threads, each writing its own cell only; the searches of all of them
  // go through one index of the stations.
  const torrix::StationIndex index = torrix::MeshStationIndex(xs, ys, n, H, V);
  // The lambda captures by value; through the pointer it shares the one index instead of copying
  // it. The index lives on this stack frame and must outlast the loop.
  const torrix::StationIndex* stations = &index;
  torrix::ForEachCell(torrix::BandCells(*this), [=](int r, int c) {
    // Cells outside the zones keep the default corners from the assign above.
    if (zone[r][c] == none) return;
    corners[static_cast<std::size_t>(r - first) * width + static_cast<std::size_t>(c)] =
        torrix::LookUpCorners(*stations, xs, ys, xc[r][c], yc[r][c], H, V);
  });
  *log << std::string(static_cast<std::size_t>(rows), '.') << "[end-entry]";
}

// Turns the stations of the file into a mesh of rows and columns, allocates the matrices the
// splines work on and builds the spline object. EvaluateSplines needs all of these, and FreeMeshes
// gives them back.
void meteointerpol::StationMeshToGrid(int file) {
  const stationfile& f = files[static_cast<std::size_t>(file)];
  // An empty result means that the stations do not form a regular mesh, which ends the run with
  // the message below.
  std::optional<torrix::StationMesh> mesh = torrix::BuildStationMesh(
      f.xRotated, f.yRotated, f.n, meshSpacing.horizontal, meshSpacing.vertical);
  if (!mesh)
    Fail("Error converting the station coordinates into a grid:\nThe actual version of "
         "Torrix-Kavel accepts only station meshs\nwith an equal number of more or less equally "
         "spaced stations\nin each column, whereas the total number of both, rows \nand columns, "
         "are each virtually unlimited\n",
         70);
  // The splines run along the columns and along the rows: each needs two points.
  if (mesh->rows < 2 || mesh->columns < 2)
    Fail("the stations of " + f.fileName + " (" + sectionHeader + " of " + controlFileName +
             ") form a mesh of " + std::to_string(mesh->rows) + " rows and " +
             std::to_string(mesh->columns) + " columns; the splines of interpolation method " +
             std::to_string(method) + " need at least 2 rows and 2 columns",
         70);
  // From here on stationMesh holds the dimensions of the four matrices; FreeMeshes reads them from
  // it again, so it must not change while the matrices exist.
  stationMesh = std::move(*mesh);
  const long n = stationMesh.rows, m = stationMesh.columns;
  meshX = AllocMatrix(1, n, 1, m, n);
  meshY = AllocMatrix(1, n, 1, m, n);
  meshValues = AllocMatrix(1, n, 1, m, n);
  meshY2 = AllocMatrix(1, n, 1, m, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= m; ++j) {
      meshX[i][j] = stationMesh.X(i, j);
      meshY[i][j] = stationMesh.Y(i, j);
    }
  // Method 8 adds a second spline surface, the factor of the elevation. Filled with nodata, it
  // counts as having no value in MeshValue until a spline result is written.
  if (method == 8) {
    secondSplineGrid = AllocMatrix(firstRow, lastRow, 1, ncols, nrows);
    for (int r = firstRow; r <= lastRow; ++r)
      for (int c = 1; c <= ncols; ++c)
        secondSplineGrid[r][c] = nodata;
  }
  const torrix::SplineMesh splineMesh{
      meshX, meshY, n, m, meshSpacing.horizontal, meshSpacing.vertical};
  const torrix::SplineGrid grid{nrows,    ncols,  firstRow, lastRow, xllcorner, yllcorner,
                                cellsize, nodata, xCells,   yCells,  zones};
  // The spline's one message (two equal abscissae) goes to the model's standard output.
  splines = std::make_unique<TSplines>(splineMesh, grid, settings.anisotropySlope, std::cout);
}

// Carries the values of one file to the cells in out. Mesh places and station numbers come from
// stationMesh, so the file must list its stations in the same order as the one the mesh was built
// from.
void meteointerpol::EvaluateSplines(int file, double** out) {
  const stationfile& f = files[static_cast<std::size_t>(file)];
  for (int i = 1; i <= stationMesh.rows; ++i)
    for (int j = 1; j <= stationMesh.columns; ++j) {
      // S(i, j) is the number of the station at row i and column j of the mesh, which is also its
      // index in the file's values.
      const double v = f.values[static_cast<std::size_t>(stationMesh.S(i, j))];
      // The splines know one missing value, whatever the section's bound.
      meshValues[i][j] = Valid(v) ? v : TSplines::kMissing;
    }
  // Setup2D comes first because Evaluate2D works with the meshY2 handed to it here; new values
  // need both calls again.
  splines->Setup2D(meshValues, meshY2);
  splines->Evaluate2D(meshValues, meshY2, out);
}

// Rejects both markers a spline cell can hold: nodata, where nothing was written, and kMissing.
// The margin of 0.01 keeps a marker that is slightly off through rounding from passing as a value.
bool meteointerpol::SplineHasValue(double v) const {
  return v != nodata && v > TSplines::kMissing + 0.01;
}

// Interpolates between the corner stations and, where they give no value, falls back on the
// inverse distance over the stations of the file. The corners were chosen among the stations of
// files[0], so the other file must hold the same stations in the same order. x and y are rotated
// coordinates.
double meteointerpol::BilinearAt(const torrix::MeshCorners& corners, double x, double y, int file,
                                 double* w) const {
  const stationfile& f = files[static_cast<std::size_t>(file)];
  const std::optional<double> v =
      torrix::Bilinear(corners, f.xRotated, f.yRotated, f.values.data(), settings.bound, x, y);
  if (v) return *v;
  const torrix::StationPoints stations{f.n, f.values.data(), f.x.data(), f.y.data(),
                                       f.altitude.data()};
  return torrix::AnisotropicInverseDistanceValue(stations, f.xRotated, f.yRotated, settings.idw,
                                                 settings.bound, x, y, w);
}

double meteointerpol::InterpolateBilinear(double x, double y, int file, int row, int column,
                                          double* w) const {
  // The same index as in ChooseLookUpStations; row must lie in this process's band and column
  // between 1 and ncols.
  const std::size_t at =
      static_cast<std::size_t>(row - firstRow) * (static_cast<std::size_t>(ncols) + 1) +
      static_cast<std::size_t>(column);
  return BilinearAt(lookupstationgrids[at], x, y, file, w);
}

// The value of a cell by methods 5 to 8. x and y are the plain coordinates, xr and yr the rotated
// ones. splineValue counts for methods 7 and 8 only, and no weights are returned.
double meteointerpol::MeshValue(const torrix::StationMethod& m, int row, int c, double x, double y,
                                double xr, double yr, double z, double splineValue) const {
  const double missing = Missing();
  // The inverse-distance value of station file `file` where the splines give none.
  auto idw = [&](int file) {
    const stationfile& f = files[static_cast<std::size_t>(file)];
    // Works on a copy, so the caller's m keeps its method and its stations while this one is set
    // to method 1 and the arrays of the wanted file.
    torrix::StationMethod i = m;
    i.method = 1;
    i.stations = {f.n, f.values.data(), f.x.data(), f.y.data(), f.altitude.data()};
    i.xRotated = f.xRotated;
    i.yRotated = f.yRotated;
    return torrix::StationMethodValue(i, x, y, xr, yr, z, nullptr);
  };
  switch (method) {
  case 5:
    return InterpolateBilinear(xr, yr, 0, row, c, nullptr);
  case 6: {
    const double gradient = InterpolateBilinear(xr, yr, 0, row, c, nullptr);
    const double residual = InterpolateBilinear(xr, yr, 1, row, c, nullptr);
    // The second file holds a change per unit of elevation: 12.0 and -0.006 at z 500 give 12.0 -
    // 3.0 = 9.0. A missing part must be caught before the sum, which would otherwise turn the
    // marker into an ordinary number.
    return gradient == missing || residual == missing ? missing : gradient + residual * z;
  }
  case 7:
    return SplineHasValue(splineValue) ? splineValue : idw(0);
  default: { // 8
    const double second = secondSplineGrid[row][c];
    // Both splines must have a value; if one lacks it, both parts come from the inverse distance,
    // so the two methods are not mixed within one cell.
    if (SplineHasValue(splineValue) && SplineHasValue(second)) return splineValue + second * z;
    // Both files, as method 6 takes them where its corners give no value: the first alone
    // would leave out the second's share of the cell's elevation.
    const double gradient = idw(0), residual = idw(1);
    return gradient == missing || residual == missing ? missing : gradient + residual * z;
  }
  }
}

// The value at a free point, which has no stored corners and no spline result. Methods 7 and 8
// therefore take the nearest station, methods 5 and 6 search the corners anew.
double meteointerpol::MeshPointValue(double x, double y, double xr, double yr, double z,
                                     double* w) const {
  const stationfile& f = files[0];
  if (method == 7 || method == 8) {
    auto nearest = [&](const stationfile& s) {
      const torrix::StationPoints stations{s.n, s.values.data(), s.x.data(), s.y.data(),
                                           s.altitude.data()};
      return torrix::NearestStationValue(stations, settings.bound, x, y, w);
    };
    const double first = nearest(f);
    // Method 7 has only the one part, and without a first value the second file need not be
    // searched.
    if (method == 7 || first == Missing()) return first;
    const double second = nearest(files[1]);
    return second == Missing() ? Missing() : first + second * z;
  }
  // Searches without the station index, which ChooseLookUpStations builds for its loop over the
  // cells only.
  const torrix::MeshCorners corners = torrix::LookUpCorners(
      f.xRotated, f.yRotated, f.n, xr, yr, meshSpacing.horizontal, meshSpacing.vertical);
  const double first = BilinearAt(corners, xr, yr, 0, w);
  if (method == 5 || first == Missing()) return first;
  const double second = BilinearAt(corners, xr, yr, 1, w);
  return second == Missing() ? Missing() : first + second * z;
}

// Releases what the mesh methods allocated. The pointers are set to null and the containers
// emptied, so a second call finds nothing left to free.
void meteointerpol::FreeMeshes() {
  // The splines were built on meshX and meshY and go before those matrices.
  splines.reset();
  for (double** g : {meshX, meshY, meshValues, meshY2})
    if (g) FreeMatrix(g, 1, stationMesh.rows, 1, stationMesh.columns);
  meshX = meshY = meshValues = meshY2 = nullptr;
  if (secondSplineGrid) FreeMatrix(secondSplineGrid, firstRow, lastRow, 1, ncols);
  secondSplineGrid = nullptr;
  // Only now may the mesh be reset, since the FreeMatrix calls above take their bounds from its
  // rows and columns.
  stationMesh = torrix::StationMesh{};
  lookupstationgrids.clear();
  lookupstationgrids.shrink_to_fit();
}
