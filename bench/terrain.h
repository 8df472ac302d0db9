// A synthetic terrain for the radiation benchmarks: smooth hills of up to 1200 m relief with
// slopes and aspects of every direction, its slope and aspect from the analytic gradient.
#pragma once

#include "core/constants.h"

#include <cmath>

namespace torrix::bench {

struct TerrainCell {
  double elevation; // [m]
  double slope;     // [deg]
  double aspect;    // the way the slope faces, clockwise from north [deg]
};

// The cell of row r (from the north) and column c of cells of the given size [m].
inline TerrainCell Hills(int r, int c, double cellsize) {
  const double k1 = 2 * kPi / 137.0, k2 = 2 * kPi / 173.0, k3 = 2 * kPi / 311.0;
  const double z =
      600.0 + 400.0 * std::sin(k1 * c) * std::cos(k2 * r) + 200.0 * std::sin(k3 * (r + c));
  // Per cell east (+c) and south (+r), then per metre east and north.
  const double dzdc =
      400.0 * k1 * std::cos(k1 * c) * std::cos(k2 * r) + 200.0 * k3 * std::cos(k3 * (r + c));
  const double dzdr =
      -400.0 * k2 * std::sin(k1 * c) * std::sin(k2 * r) + 200.0 * k3 * std::cos(k3 * (r + c));
  const double east = dzdc / cellsize, north = -dzdr / cellsize;
  const double slope = std::atan(std::sqrt(east * east + north * north)) * 180.0 / kPi;
  double aspect = std::atan2(-east, -north) * 180.0 / kPi;
  if (aspect < 0.0) aspect += 360.0;
  return {z, slope, aspect};
}

} // namespace torrix::bench
