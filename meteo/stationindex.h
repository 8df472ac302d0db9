// A bucket index of stations in the plane, for the searches that the station-mesh set-up makes
// for every cell: the nearest station and the first station inside a box. Both give exactly
// what a scan over all stations in their order gives (the first of equally near stations, the
// first station inside the box), in time that does not grow with the number of stations for a
// roughly regular mesh. No file, stream, grid table or process exchange.
//
// Station arrays are indexed 1 .. n (element 0 unused); coordinates in map units [m], in any
// frame (the mesh methods use the turned one).
#pragma once

#include <vector>

namespace torrix {

class StationIndex {
public:
  // An index of the n stations (x[1..n], y[1..n]) in square buckets of about bucketSize [m]; a
  // bucket size that is not positive takes one from the stations' extent, about one station a
  // bucket. The arrays must outlive the index and not change.
  StationIndex(const double* x, const double* y, int n, double bucketSize);

  // The station nearest to (px, py) by sqrt(dx^2 + dy^2), the first of equally near ones; 0
  // when there is none.
  int Nearest(double px, double py) const;

  // The first station s (in array order) with x0 < x[s] < x1 and y0 < y[s] < y1, bounds
  // strict; 0 when none (and for an empty box, x0 >= x1 or y0 >= y1).
  int FirstInBox(double x0, double x1, double y0, double y1) const;

private:
  int Column(double x) const; // bucket column of x, clamped to 0 .. columns - 1
  int Row(double y) const;
  const double* x_;
  const double* y_;
  int n_;
  double xMin_ = 0.0, yMin_ = 0.0, size_ = 1.0; // [m]
  int columns_ = 1, rows_ = 1;
  std::vector<int> start_;   // first entry of each bucket in members_, row by row; one more
  std::vector<int> members_; // station numbers, ascending within a bucket
};

} // namespace torrix
