// The straight line through two points, shared by every component that interpolates between
// sample values (the model objects, the land-use table).
#pragma once

namespace torrix {

// The line through (x1, y1) and (x2, y2) at x, also beyond the two points; y1 when x2 equals x1.
constexpr double LinearInterpolate(double x1, double y1, double x2, double y2, double x) {
  if (x2 == x1) return y1;
  return (x2 - x) / (x2 - x1) * y1 + (x - x1) / (x2 - x1) * y2;
}

} // namespace torrix
