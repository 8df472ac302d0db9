// The station mesh: its orientation from mutual nearest neighbours, its spacing, the corner
// stations around a cell, the mesh built from them and the bilinear value inside one mesh cell.
#include "meteo/stationmesh.h"

#include "core/constants.h"

#include <algorithm>

#include <array>
#include <cmath>
#include <deque>
#include <vector>

namespace torrix {

namespace {

// Finds the regular pattern in a set of stations and interpolates inside it. The angle is taken
// from the plain coordinates, and the later steps work on arrays that the caller has turned by it.
// The mean distances measured there set the size of the search boxes, with which both the corner
// look-up and the column walk step from one station to the next. The corner numbers found for a
// cell finally select the values that Bilinear weighs. Nothing is kept between calls.
constexpr int kDirectionClasses = 18;      // classes of 10 degrees over -90 .. 90
constexpr double kMutualPreference = 1.01; // a mutual neighbour must be 1 % nearer (in d2)
constexpr double kTurnedMeshRatio = 0.995; // b/a of a turned mesh: below 1 switches rotation on
constexpr double kNoSlope = 0.001;         // [degrees]
constexpr double kUnsetDistance = -1000.0; // a neighbour distance below this is unset [m]

// The station nearest to each station; see EstimateMeshOrientation for the mutual rule.
std::vector<int> NearestNeighbours(const double* x, const double* y, int n) {
  // Entries are filled as i rises, so while station i is handled only lower stations can point at
  // it; the later ones still hold 0 and count as ordinary neighbours.
  std::vector<int> neighbour(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 1; i <= n; ++i) {
    int chosen = 0, candidate = 0;
    double chosenD2 = 0.0, candidateD2 = 0.0;
    for (int j = 1; j <= n; ++j) {
      if (j == i) continue;
      const double dx = x[j] - x[i], dy = y[j] - y[i];
      const double d2 = dx * dx + dy * dy;
      if (chosen != 0 && d2 >= chosenD2) continue;
      // A pair of stations would otherwise count its one direction twice.
      if (neighbour[j] == i) {
        candidate = j;
        candidateD2 = d2;
      } else {
        chosen = j;
        chosenD2 = d2;
      }
    }
    // The station held back wins when no other is left or when it is clearly nearer. If its d2 is
    // 100, another station at 100.5 is kept, but one at 102 gives way to it. Two stations on their
    // own therefore choose each other.
    if (candidate != 0 && (chosen == 0 || chosenD2 > kMutualPreference * candidateD2))
      chosen = candidate;
    neighbour[i] = chosen;
  }
  return neighbour;
}

// The direction of (dx, dy) as an undirected axis [degrees], -90 .. 90.
double AxisDirection(double dx, double dy) {
  // atan2 covers -180 .. 180, so directions beyond a quarter turn are moved by half a turn, which
  // makes both ends of a line agree: (-1, 1) gives 135 and becomes -45, the same as (1, -1).
  double a = std::atan2(dy, dx);
  if (a > kGeometryHalfPi)
    a -= kGeometryPi;
  else if (a < -kGeometryHalfPi)
    a += kGeometryPi;
  return a * kGeometryDegreesPerRadian;
}

// The class of a direction: class 0 holds -5 .. 5 degrees, class k the 10 degrees around 10 k
// (taken modulo 180).
int DirectionClass(double a) {
  // The 360 in the offset keeps the value positive and the 5 centres the classes. Both forms of a
  // vertical line meet: 90 gives 95 and class 9, -90 gives 275, so 27 % 18 = 9.
  return static_cast<int>(std::trunc(std::fmod(a + 365.0, 360.0) / 10.0)) % kDirectionClasses;
}

} // namespace

MeshOrientation EstimateMeshOrientation(const double* x, const double* y, int n) {
  const std::vector<int> neighbour = NearestNeighbours(x, y, n);
  std::vector<double> direction(static_cast<std::size_t>(n) + 1, 0.0);
  std::vector<int> directionClass(static_cast<std::size_t>(n) + 1, -1);
  std::array<int, kDirectionClasses> histogram{};
  for (int i = 1; i <= n; ++i) {
    const int j = neighbour[i];
    if (j == 0) continue;
    direction[i] = AxisDirection(x[j] - x[i], y[j] - y[i]);
    directionClass[i] = DirectionClass(direction[i]);
    ++histogram[directionClass[i]];
  }
  int dominant = 0;
  for (int k = 1; k < kDirectionClasses; ++k)
    if (histogram[k] > histogram[dominant]) dominant = k;

  double sum = 0.0;
  int count = 0;
  for (int i = 1; i <= n; ++i) {
    if (directionClass[i] != dominant) continue;
    // On 0 .. 180 the directions -90 and 90 both become 90 and no longer cancel in the sum. Class
    // 0 lies across the seam: -3 turns into 177 and has to return to -3, or its mean with 3 would
    // be 90 instead of 0.
    double a = std::fmod(direction[i] + 360.0, 180.0);
    if (dominant == 0) {
      if (a > 5.0)
        a -= 180.0;
      else if (a < -5.0)
        a += 180.0;
    }
    if (a >= 10.0 * dominant - 5.0 && a <= 10.0 * dominant + 5.0) {
      sum += a;
      ++count;
    }
  }
  MeshOrientation o;
  // Without neighbours dominant is still 0 while each station keeps class -1, so nothing was
  // summed and the division must not be reached.
  if (count == 0) return o;
  double slope = sum / count;
  // A mean of 88 comes from neighbours along the columns and becomes -2, the tilt of the rows.
  if (slope > 45.0) slope -= 90.0; // the mesh's other axis
  if (std::fabs(slope) > kNoSlope) {
    o.slope = slope;
    o.ratio = kTurnedMeshRatio;
  }
  return o;
}

MeshSpacing AverageStationDistances(const double* xr, const double* yr, int n) {
  double horizontalSum = 0.0, verticalSum = 0.0;
  int horizontalCount = 0, verticalCount = 0;
  for (int i = 1; i <= n; ++i) {
    double horizontal = -9999.0, vertical = -9999.0;
    for (int j = 1; j <= n; ++j) {
      if (j == i) continue;
      const double dx = xr[j] - xr[i], dy = yr[j] - yr[i];
      const double d = std::sqrt(dx * dx + dy * dy);
      // Only neighbours to the north or east count, so a pair is measured from one of its ends. A
      // station at the same place has dx = dy = 0 and passes neither test, which keeps a zero
      // distance out of the means.
      if (std::fabs(dy) > std::fabs(dx) && dy > 0.0) {
        if (vertical < kUnsetDistance || vertical > d) vertical = d;
      } else if (std::fabs(dy) <= std::fabs(dx) && dx > 0.0) {
        if (horizontal < kUnsetDistance || horizontal > d) horizontal = d;
      }
    }
    // A station on the east border has no neighbour there and must not enter the mean: one row at
    // x = 0, 10, 20 gives H = 20 / 2 = 10 and leaves V unset.
    if (horizontal >= kUnsetDistance) {
      horizontalSum += horizontal;
      ++horizontalCount;
    }
    if (vertical >= kUnsetDistance) {
      verticalSum += vertical;
      ++verticalCount;
    }
  }
  MeshSpacing s;
  if (horizontalCount > 0) s.horizontal = horizontalSum / horizontalCount;
  if (verticalCount > 0) s.vertical = verticalSum / verticalCount;
  return s;
}

int FindStationInBox(const double* xr, const double* yr, int n, double x0, double y0, double dx1,
                     double dx2, double dy1, double dy2) {
  for (int s = 1; s <= n; ++s)
    if (x0 + dx1 < xr[s] && xr[s] < x0 + dx2 && y0 + dy1 < yr[s] && yr[s] < y0 + dy2) return s;
  return 0;
}

int AnyNonZero(const int* flags, int m) {
  for (int i = 1; i <= m; ++i)
    if (flags[i] != 0) return 1;
  return 0;
}

namespace {

// The boxes of one spacing step from a known corner.
struct CornerSearch {
  // The index and the arrays are borrowed. The index must have been built from these same arrays,
  // because the station numbers it returns are used as subscripts into them.
  const StationIndex& index;
  const double* xr;
  const double* yr;
  double h, v, t; // H [m], V [m], tolerance [-]

  int Box(int from, double dx1, double dx2, double dy1, double dy2) const {
    // Passing 0 on lets searches be chained without a test after each one, and element 0 is never
    // read.
    if (from == 0) return 0;
    return index.FirstInBox(xr[from] + dx1, xr[from] + dx2, yr[from] + dy1, yr[from] + dy2);
  }
  // With h = 100, v = 80 and t = 0.25 the box spans -125 .. -75 in x and -20 .. 20 in y from the
  // known station. If either spacing is unset at -9999, the lower bound exceeds the upper one in
  // all four boxes.
  int Left(int from) const { return Box(from, -(1 + t) * h, -(1 - t) * h, -t * v, t * v); }
  int Right(int from) const { return Box(from, (1 - t) * h, (1 + t) * h, -t * v, t * v); }
  int Below(int from) const { return Box(from, -t * h, t * h, -(1 + t) * v, -(1 - t) * v); }
  int Above(int from) const { return Box(from, -t * h, t * h, (1 - t) * v, (1 + t) * v); }
};

} // namespace

StationIndex MeshStationIndex(const double* xr, const double* yr, int n, double horizontal,
                              double vertical) {
  return StationIndex(xr, yr, n, std::max(horizontal, vertical));
}

MeshCorners LookUpCorners(const double* xr, const double* yr, int n, double cellX, double cellY,
                          double horizontal, double vertical, double tolerance) {
  // The index built here serves one call and ends with it; the result holds station numbers, not
  // references into it.
  return LookUpCorners(MeshStationIndex(xr, yr, n, horizontal, vertical), xr, yr, cellX, cellY,
                       horizontal, vertical, tolerance);
}

MeshCorners LookUpCorners(const StationIndex& index, const double* xr, const double* yr,
                          double cellX, double cellY, double horizontal, double vertical,
                          double tolerance) {
  MeshCorners c;
  const int nearest = index.Nearest(cellX, cellY);
  if (nearest == 0) return c;
  const CornerSearch find{index, xr, yr, horizontal, vertical, tolerance};
  const double dx = xr[nearest] - cellX, dy = yr[nearest] - cellY;
  // Two corners are searched from the nearest station itself and only the one diagonally opposite
  // goes through another corner, so one missing neighbour costs at most that corner and the
  // opposite one.
  if (dx > 0.0 && dy > 0.0) {
    c.upperRight = nearest;
    c.upperLeft = find.Left(nearest);
    c.lowerLeft = find.Below(c.upperLeft);
    c.lowerRight = find.Below(nearest);
  } else if (dx > 0.0) {
    c.lowerRight = nearest;
    c.lowerLeft = find.Left(nearest);
    c.upperLeft = find.Above(c.lowerLeft);
    c.upperRight = find.Above(nearest);
  } else if (dy <= 0.0) {
    c.lowerLeft = nearest;
    c.upperLeft = find.Above(nearest);
    c.upperRight = find.Right(c.upperLeft);
    c.lowerRight = find.Right(nearest);
  } else {
    c.upperLeft = nearest;
    c.lowerLeft = find.Below(nearest);
    c.lowerRight = find.Right(c.lowerLeft);
    c.upperRight = find.Right(nearest);
  }
  return c;
}

std::optional<StationMesh> BuildStationMesh(const double* xr, const double* yr, int n,
                                            double horizontal, double vertical, double tolerance) {
  const StationIndex index = MeshStationIndex(xr, yr, n, horizontal, vertical);
  const CornerSearch find{index, xr, yr, horizontal, vertical, tolerance};
  std::vector<int> free(static_cast<std::size_t>(n) + 1, 1);
  free[0] = 0;
  std::vector<std::deque<int>> columns;
  while (AnyNonZero(free.data(), n)) {
    int start = 0;
    // Taking the westernmost free station each time is what orders the columns from west to east.
    // Each pass uses up at least this station, so the outer loop ends.
    for (int s = 1; s <= n; ++s)
      if (free[s] && (start == 0 || xr[s] < xr[start])) start = s;
    free[start] = 0;
    // The front of the deque is the north end: from start 5 with 8 below and 2 above it the column
    // becomes 2, 5, 8. Each step is measured from the station just found, so a column may bend
    // gradually.
    std::deque<int> column{start};
    // The walk stops at the first station in the box that is taken already, even when a free
    // one lies in the same box: a column never jumps over another column's station.
    for (int s = find.Below(start); s != 0 && free[s]; s = find.Below(s)) {
      column.push_back(s);
      free[s] = 0;
    }
    for (int s = find.Above(start); s != 0 && free[s]; s = find.Above(s)) {
      column.push_front(s);
      free[s] = 0;
    }
    columns.push_back(std::move(column));
  }

  StationMesh mesh;
  // An empty mesh is a valid result here and differs from the missing value for unequal columns.
  if (columns.empty()) return mesh;
  const std::size_t length = columns.front().size();
  for (const std::deque<int>& column : columns)
    if (column.size() != length) return std::nullopt;
  mesh.rows = static_cast<int>(length);
  mesh.columns = static_cast<int>(columns.size());
  const std::size_t cells = length * columns.size();
  mesh.station.resize(cells);
  mesh.x.resize(cells);
  mesh.y.resize(cells);
  for (std::size_t j = 0; j < columns.size(); ++j)
    for (std::size_t i = 0; i < length; ++i) {
      const int s = columns[j][i];
      // This layout has to match StationMesh::Index, which counts from 1: with 3 columns, i = 1
      // and j = 2 give k = 5, the element S(2, 3) reads.
      const std::size_t k = i * columns.size() + j;
      mesh.station[k] = s;
      mesh.x[k] = xr[s];
      mesh.y[k] = yr[s];
    }
  return mesh;
}

std::optional<double> Bilinear(const MeshCorners& corners, const double* xr, const double* yr,
                               const double* values, ValueBound bound, double x, double y) {
  auto present = [&](int s) { return s != 0 && bound.Valid(values[s]) ? s : 0; };
  const int ur = present(corners.upperRight), ul = present(corners.upperLeft);
  const int ll = present(corners.lowerLeft), lr = present(corners.lowerRight);
  // This must come before the division: a single station used for all four corners has dx = 0 and
  // would lose its value below.
  if (ur == ul && ul == ll && ll == lr) {
    if (ur == 0) return std::nullopt;
    return values[ur];
  }
  if (ur == 0 || ul == 0 || ll == 0 || lr == 0) return std::nullopt;
  const double dx = xr[ur] - xr[ul], dy = yr[ll] - yr[ul];
  if (dx == 0.0 || dy == 0.0) return std::nullopt;
  // dy is negative when the lower left lies south, so w grows from 0 at the top to 1 at the
  // bottom. For UL (0, 100), UR (100, 100), LL (0, 0) and the point (25, 75), u = w = 0.25 and the
  // weights are 0.5625, 0.1875, 0.1875 and 0.0625.
  const double u = (x - xr[ul]) / dx, w = (y - yr[ul]) / dy;
  return (1 - u) * (1 - w) * values[ul] + u * (1 - w) * values[ur] + (1 - u) * w * values[ll] +
         u * w * values[lr];
}

} // namespace torrix
