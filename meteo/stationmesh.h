// The geometry of stations that form a roughly regular mesh (interpolation methods 5 to 8 of
// meteointerpol): the orientation of the mesh, its average spacing along and across its axes,
// the four corner stations around a cell, the arrangement of the stations into columns, and the
// bilinear value inside one mesh cell. Free functions over plain arrays; no file, stream, grid
// table or process exchange. The shell calls them at set-up (orientation, spacing, corners per
// cell, columns) and per cell (bilinear value).
//
// Station arrays are indexed 1 .. n (element 0 unused), as everywhere in the interpolation.
// "Turned" coordinates (xr, yr) are the stations and cell centres in the frame of the mesh's
// axes, built with the slope found here (RotateAbout in interpolation_kernels.h); all of them in
// the map units of the grids [m]. Station numbers are 1 .. n; 0 means "no station".
//
// Literature: bilinear interpolation in a quadrilateral cell, e.g. Press et al. (2007),
// Numerical Recipes, 3rd ed., section 3.6.
#pragma once

#include "meteo/interpolation_kernels.h"
#include "meteo/stationindex.h"

#include <optional>
#include <vector>

namespace torrix {

// The axes of a station mesh.
struct MeshOrientation {
  double slope = 0.0; // theta: angle of the mesh's x axis against the map's x axis [degrees]
  double ratio = 1.0; // b/a of the anisotropy [-]: 0.995 for a turned mesh, 1 otherwise
};

// The orientation from the directions between neighbouring stations (plain coordinates x, y):
// every station's nearest neighbour (a neighbour that already took this station as its own is
// taken only when more than 1 % nearer in squared distance than the best other one), the
// neighbour directions counted in classes of 10 degrees over -90 .. 90, and the mean direction
// of the most frequent class (the first of equal counts). A mean above 45 degrees is the mesh's
// other axis and becomes slope - 90. |slope| <= 0.001 degrees gives {0, 1}; any other slope
// comes with ratio 0.995, just below 1, so that the interpolation builds and uses the turned
// coordinates. Fewer than 2 stations have no neighbour and give {0, 1}: such a mesh is refused
// by the caller (code 70).
MeshOrientation EstimateMeshOrientation(const double* x, const double* y, int n);

// The average spacing of a mesh in its turned frame.
struct MeshSpacing {
  double horizontal = -9999.0; // H: mean distance to the nearest station to the east [m]
  double vertical = -9999.0;   // V: mean distance to the nearest station to the north [m]
};

// H: per station the distance to the nearest station j with |dy| <= |dx| and dx > 0 (dx, dy
// = station j minus station i in the turned frame), averaged over the stations that have one.
// V likewise with |dy| > |dx| and dy > 0. -9999 where no station has one (for example V of
// stations all in one row). Distances are Euclidean, not along the axis.
MeshSpacing AverageStationDistances(const double* xr, const double* yr, int n);

// The box tolerance t of the corner and column searches, as a fraction of H and V [-].
inline constexpr double kMeshBoxTolerance = 0.25;

// The first station s (1 .. n, in array order) with x0 + dx1 < xr[s] < x0 + dx2 and
// y0 + dy1 < yr[s] < y0 + dy2, bounds strict; 0 when none. A box with dx1 >= dx2 or dy1 >= dy2
// (as from H or V = -9999) is empty.
int FindStationInBox(const double* xr, const double* yr, int n, double x0, double y0, double dx1,
                     double dx2, double dy1, double dy2);

// 1 when any of flags[1 .. m] is non-zero, else 0.
int AnyNonZero(const int* flags, int m);

// The corner stations of one cell (station numbers 1 .. n, 0 = none), in the order of the
// look-up grids.
struct MeshCorners {
  int upperRight = 0;
  int upperLeft = 0;
  int lowerLeft = 0;
  int lowerRight = 0;
};

// The corners around the cell centre (cellX, cellY) in the turned frame. The nearest station
// (the first of equally near ones) takes the corner on its side of the cell (a station level
// with the cell counts as lower, one straight above or below it as left). The others follow by
// box searches of +-t around one spacing step: from an upper right nearest station, upper left
// = left of it, lower left = below the upper left, lower right = below it; from a lower right,
// lower left = left, upper left = above the lower left, upper right = above it; from a lower
// left, upper left = above, upper right = right of the upper left, lower right = right of it;
// from an upper left, lower left = below, lower right = right of the lower left, upper right =
// right of it. A search from a corner that was not found finds nothing, so a cell beyond the
// mesh's border keeps 0 for the corners that are not there. With n = 0 every corner is 0.
MeshCorners LookUpCorners(const double* xr, const double* yr, int n, double cellX, double cellY,
                          double horizontal, double vertical, double tolerance = kMeshBoxTolerance);
// The same through an index of the stations that many cells share (MeshStationIndex): the
// searches of a cell then take a few buckets of stations instead of all of them.
MeshCorners LookUpCorners(const StationIndex& index, const double* xr, const double* yr,
                          double cellX, double cellY, double horizontal, double vertical,
                          double tolerance = kMeshBoxTolerance);
// The index of the corner searches: buckets of one spacing step (the larger of H and V).
StationIndex MeshStationIndex(const double* xr, const double* yr, int n, double horizontal,
                              double vertical);

// The stations arranged as a matrix of n rows and m columns. Indices are 1-based: row i counts
// from the north (1) to the south (n), column j from the west (1) to the east (m).
struct StationMesh {
  int rows = 0;             // n [-]
  int columns = 0;          // m [-]
  std::vector<int> station; // S: station number 1 .. count, (i - 1) * m + (j - 1)
  std::vector<double> x;    // X': turned x of that station [m], same layout
  std::vector<double> y;    // Y': turned y of that station [m], same layout

  int S(int i, int j) const { return station[Index(i, j)]; }
  double X(int i, int j) const { return x[Index(i, j)]; }
  double Y(int i, int j) const { return y[Index(i, j)]; }

private:
  std::size_t Index(int i, int j) const {
    return static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(columns) +
           static_cast<std::size_t>(j - 1);
  }
};

// The columns of the mesh. A column starts at the free station of smallest turned x (the first
// of equal ones), walks south while the box x +- t H, y - (1 + t) V .. y - (1 - t) V holds a
// station (the first one in it) that is still free, then north from its start with the box
// y + (1 - t) V .. y + (1 + t) V; columns follow from west to east until no station is free.
// No value (code 70 for the caller) when a column's length differs from the first one's. With
// n = 0 the mesh is empty (0 rows, 0 columns).
std::optional<StationMesh> BuildStationMesh(const double* xr, const double* yr, int n,
                                            double horizontal, double vertical,
                                            double tolerance = kMeshBoxTolerance);

// The bilinear value at the turned cell centre (x, y) from the corners' turned coordinates xr,
// yr and values (all indexed 1 .. n; only the corners' elements are read). A corner 0 or with
// an invalid value is absent. Four times the same present station give its value. No value,
// meaning the caller takes the anisotropic inverse-distance value, when any corner is absent or
// when x(UR) - x(UL) or y(LL) - y(UL) is 0. Otherwise with u = (x - x(UL)) / (x(UR) - x(UL)) and
// w = (y - y(UL)) / (y(LL) - y(UL)): (1-u)(1-w) v(UL) + u(1-w) v(UR) + (1-u) w v(LL) + u w v(LR).
// The lower right corner's position is not used: the cell is the rectangle of the upper left,
// upper right and lower left corners in the turned frame.
std::optional<double> Bilinear(const MeshCorners& corners, const double* xr, const double* yr,
                               const double* values, ValueBound bound, double x, double y);

} // namespace torrix
