// meteointerpol: the shell around the interpolation kernels (meteo/interpolation_kernels.h)
// outside the cell loop: the regression fit of methods 10 and 11, the anisotropy set-up, the
// scenarios and the value at an arbitrary point.
#include "meteo/meteoint.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/procexchange.h"

#include <algorithm>
#include <cmath>

// Gathers the settings and the arrays of files[0] for the kernels. The regression and the station
// arrays are passed by address, so the result may be used only as long as files and their arrays
// stay in place.
torrix::StationMethod meteointerpol::PointMethod() const {
  torrix::StationMethod m;
  m.method = method;
  m.bound = settings.bound;
  m.idw = settings.idw;
  m.idwFraction = settings.idwFraction;
  m.lapse = settings.lapse;
  m.regression = &regression.current;
  m.nodata = nodata;
  // Without a station file the stations keep their default state, as there are no arrays to point
  // to.
  if (!files.empty()) {
    const stationfile& f = files[0];
    m.stations = {f.n, f.values.data(), f.x.data(), f.y.data(), f.altitude.data()};
    m.xRotated = f.xRotated;
    m.yRotated = f.yRotated;
  }
  return m;
}

// Fits the regression to the stations of one file and writes it to regression.current, the record
// PointMethod hands to the kernels; the previous fit is overwritten.
void meteointerpol::CalcRegressionFromStations(int file) {
  const stationfile& f = files[static_cast<std::size_t>(file)];
  const torrix::StationPoints stations{f.n, f.values.data(), f.x.data(), f.y.data(),
                                       f.altitude.data()};
  torrix::FitStationRegression(stations, settings.bound, settings.fit, regression.current);
}

// Other methods have no regression and get Missing() in each output, so a caller can tell this
// from real coefficients. a and b need room for four values each.
void meteointerpol::GetRegressionParameters(int k, double* h1, double* h2, double* a, double* b) {
  const bool regressionMethod = method == 2 || method == 3 || method == 10 || method == 11;
  const regressionrecord& r = regression.current;
  *h1 = regressionMethod ? r.h1 : Missing();
  *h2 = regressionMethod ? r.h2 : Missing();
  for (int j = 0; j < 4; ++j) {
    a[j] = regressionMethod ? r.a[j] : Missing();
    b[j] = regressionMethod ? r.b[j] : Missing();
  }
}

// Writes to the same record as the fit, so values computed afterwards through PointMethod use
// these coefficients; a later fit replaces them.
void meteointerpol::SetRegressionParameters(int k, const double* a, const double* b, double h2) {
  regressionrecord& r = regression.current;
  for (int j = 0; j < 4; ++j) {
    r.a[j] = a[j];
    r.b[j] = b[j];
  }
  r.h2 = h2;
}

// Checks the anisotropy settings and points xRotated and yRotated of each file at usable
// coordinates. The mesh set-up and the distance kernels read the stations through these pointers,
// so it must run before them.
void meteointerpol::RotateStationCoordinates() {
  torrix::IdwSettings& idw = settings.idw;
  const double slope = settings.anisotropySlope;
  // The exponent in thousandths as a whole number: 2.0 gives 2000 and 1.5 gives 1500.
  idw.weightClass = static_cast<int>(std::floor(1000.0 * idw.exponent));
  if (slope < -torrix::kRightAngle || slope > torrix::kRightAngle) {
    *log << "FATAL: anisotropy slope has to range from -90 to +90 degree \n"
         << "[end-entry]";
    throw 54;
  }
  // Written as a negated range so that a NaN ratio, for which each comparison is false, is refused
  // too.
  if (!(idw.anisotropyRatio > 0.0 && idw.anisotropyRatio <= 1.0)) {
    *log << "FATAL: ratio of anisotropy has to range from +1 to >0 liegen"
         << "[end-entry]";
    throw 54;
  }
  for (stationfile& f : files) {
    if (idw.anisotropyRatio < 1.0) {
      // Stations count from 1, so element 0 stays unused and the size is n + 1.
      const std::size_t size = static_cast<std::size_t>(f.n + 1);
      f.xRotatedData.assign(size, 0.0);
      f.yRotatedData.assign(size, 0.0);
      for (int s = 1; s <= f.n; ++s) {
        const std::size_t i = static_cast<std::size_t>(s);
        const double dx = f.x[i] - xllcorner, dy = f.y[i] - yllcorner;
        f.distance[i] = std::sqrt(dx * dx + dy * dy);
        // The pivot is the lower left corner of the grid, as for the cells in
        // CreateRotatedCoordinateGrids; with different pivots the distances between cells and
        // stations would be wrong.
        const torrix::RotatedPoint p =
            torrix::RotateAbout(f.x[i], f.y[i], xllcorner, yllcorner, slope);
        f.xRotatedData[i] = p.x;
        f.yRotatedData[i] = p.y;
      }
      // Taken after the assign, which may move the storage; resizing these vectors later would
      // leave the pointers dangling.
      f.xRotated = f.xRotatedData.data();
      f.yRotated = f.yRotatedData.data();
    } else {
      // A ratio of 1 treats all directions alike, so the plain coordinates serve unchanged and no
      // copy is made.
      f.xRotated = f.x.data();
      f.yRotated = f.y.data();
    }
  }
}

// With a ratio of 1 nothing is allocated, and xCells and yCells stay as they are. Otherwise it
// gives the cells the rotation that RotateStationCoordinates gives the stations.
void meteointerpol::CreateRotatedCoordinateGrids() {
  if (!(settings.idw.anisotropyRatio < 1.0)) return;
  xRotGrid = AllocMatrix(firstRow, lastRow, 1, ncols, nrows);
  yRotGrid = AllocMatrix(firstRow, lastRow, 1, ncols, nrows);
  // Every column of the band: the distance methods read the cells of the column ranges only,
  // but the grids are registered whole.
  torrix::CellSpan band = torrix::BandCells(*this);
  band.ranges = nullptr;
  double** X = coordX;
  double** Y = coordY;
  double** xr = xRotGrid;
  double** yr = yRotGrid;
  const double none = nodata, x0 = xllcorner, y0 = yllcorner, slope = settings.anisotropySlope;
  torrix::ForEachCell(band, [X, Y, xr, yr, none, x0, y0, slope](int r, int c) {
    // A cell without coordinates keeps the marker in both grids; rotating nodata would yield a
    // number that looks like a place.
    if (X[r][c] == none) {
      xr[r][c] = yr[r][c] = none;
      return;
    }
    const torrix::RotatedPoint p = torrix::RotateAbout(X[r][c], Y[r][c], x0, y0, slope);
    xr[r][c] = p.x;
    yr[r][c] = p.y;
  });
  const std::string xName = "CoordXRot_" + name, yName = "CoordYRot_" + name;
  xRotIndex = RegisterAtFreeEntry(xName.c_str(), xRotGrid, nullptr, 1, xName.c_str(), 0, firstRow,
                                  lastRow, FullTableMessage());
  yRotIndex = RegisterAtFreeEntry(yName.c_str(), yRotGrid, nullptr, 1, yName.c_str(), 0, firstRow,
                                  lastRow, FullTableMessage());
  // From here on, code reading xCells and yCells gets rotated coordinates, in step with the
  // stations' xRotated and yRotated.
  xCells = xRotGrid;
  yCells = yRotGrid;
}

// Puts the scenario value of the current day into element 15 of each table row. It must run before
// NearestScenarioValue is asked for that day; InterpolateAtPoint does so itself.
void meteointerpol::UpdateScenarioDayValues() {
  const int m = static_cast<int>(currentDate.month);
  const int d = static_cast<int>(currentDate.day);
  // A date outside months 1 to 12 leaves the earlier day values standing.
  if (m < 1 || m > 12) return;
  for (int r = 1; r <= settings.SzenNum; ++r) {
    torrix::ScenarioRow& row = scenariotable[static_cast<std::size_t>(r)];
    row[15] = torrix::ScenarioDayValue(row, d, m);
  }
}

// Scenario methods 5 and 6 read the loaded grid, the others the row of the table nearest to x and
// y. If no grid is loaded, the result is nodata.
double meteointerpol::GetScenarioValue(int row, int column, double x, double y) {
  if (settings.SzenMeth == 5 || settings.SzenMeth == 6)
    return scenarioGrid && scenarioGrid[row] ? scenarioGrid[row][column] : nodata;
  return torrix::NearestScenarioValue(scenariotable.data(), settings.SzenNum, x, y);
}

void meteointerpol::LoadScenarioGrid(int month) {
  // Wraps any month into 1 to 12: 13 becomes 1, 0 becomes 12 and -1 becomes 11. The inner + 12 is
  // needed because % keeps the sign of a negative number.
  const int m = ((month - 1) % 12 + 12) % 12 + 1;
  FreeScenarioGrid();
  // A later month takes the entry of the first again, unless another grid took it meanwhile.
  if (scenarioGridIndex > 0 && !gridTable[scenarioGridIndex].IsFree() &&
      gridTable[scenarioGridIndex].registryName != scenarioGridName) {
    *log << "FATAL: " << FullTableMessage() << "[end-entry]";
    throw 12;
  }
  const std::string& file = settings.scenarioGridNames[static_cast<std::size_t>(m)];
  // Every process holds the whole grid: a point value may fall into any row.
  scenarioGrid = AllocMatrix(1, nrows, 1, ncols, nrows);
  // Cells start as nodata, so none holds an undefined number before the file is read.
  for (int r = 1; r <= nrows; ++r)
    std::fill(scenarioGrid[r] + 1, scenarioGrid[r] + ncols + 1, nodata);
  ReadGrid(file.c_str(), &scenarioGrid, {.verbose = true, .keepWhole = true, .fillValue = nodata});
  // Process 0 sends its rows to the others, one at a time, so all processes must reach this loop
  // together.
  if (processCount > 1)
    for (int r = 1; r <= nrows; ++r)
      torrix::px::Broadcast(scenarioGrid[r] + 1, static_cast<std::size_t>(ncols),
                            torrix::px::Type::Double, 0);
  // Taking the old entry again keeps the index stable from month to month; only the first load
  // searches for a free one.
  if (scenarioGridIndex > 0)
    RegisterGrid(scenarioGridIndex, file.c_str(), scenarioGrid, nullptr, 1,
                 scenarioGridName.c_str(), 0, 1, nrows);
  else
    scenarioGridIndex =
        RegisterAtFreeEntry(file.c_str(), scenarioGrid, nullptr, 1, scenarioGridName.c_str(), 0, 1,
                            nrows, FullTableMessage());
  scenarioMonth = m;
}

// The scale and the limits come first and the scenario last, so a scenario change is not cut by
// the limits.
double meteointerpol::Corrected(double v, int row, int column, double x, double y, bool* limited) {
  v = torrix::ScaledAndLimited(v, settings.limits, limited);
  if (settings.SzenUse != 1) return v;
  return torrix::WithScenario(v, settings.SzenMeth, GetScenarioValue(row, column, x, y), nodata);
}

// Scans in file order from station 1 and gives Missing() if no value is valid or the file has no
// stations.
double meteointerpol::FirstValidValue(int file) const {
  const stationfile& f = files[static_cast<std::size_t>(file)];
  for (int s = 1; s <= f.n; ++s)
    if (Valid(f.values[static_cast<std::size_t>(s)])) return f.values[static_cast<std::size_t>(s)];
  return Missing();
}

double meteointerpol::InterpolateAtPoint(double* w, double x, double y, double z) {
  // Scenario methods 5 and 6 take their values from the grid and have no day values to refresh.
  if (settings.SzenUse == 1 && settings.SzenMeth != 5 && settings.SzenMeth != 6)
    UpdateScenarioDayValues();
  double xr = x, yr = y;
  if (settings.idw.anisotropyRatio < 1.0 && x != nodata && y != nodata) {
    const torrix::RotatedPoint p =
        torrix::RotateAbout(x, y, xllcorner, yllcorner, settings.anisotropySlope);
    xr = p.x;
    yr = p.y;
  }
  // Rows count from the top, y from the bottom: with 100 rows, cell size 10 and the corner at 0, y
  // 25 gives 100 - 2 = 98. The upper edge, y 1000, gives row 0, which the clamp brings back to 1.
  long row = nrows - static_cast<long>((y - yllcorner) / cellsize);
  long column = static_cast<long>((x - xllcorner) / cellsize) + 1;
  // Points beyond the grid take the border cell for the scenario lookup. The max with 1 keeps the
  // upper bound from falling below the lower one, which std::clamp does not allow.
  row = std::clamp(row, 1L, static_cast<long>(std::max(nrows, 1)));
  column = std::clamp(column, 1L, static_cast<long>(std::max(ncols, 1)));
  const int r = static_cast<int>(row), c = static_cast<int>(column);

  const double value = method >= 5 && method <= 8
                           ? MeshPointValue(x, y, xr, yr, z, w)
                           : torrix::StationMethodValue(PointMethod(), x, y, xr, yr, z, w);
  // A missing value goes back uncorrected, since scaling or a scenario would turn the marker into
  // an ordinary number.
  if (value == Missing()) return value;
  return Corrected(value, r, c, x, y);
}
