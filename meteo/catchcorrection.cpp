// The elevation regression refitted to catch-corrected amounts: each segment sampled from low to
// high, its corrected values fitted by a least-squares line.
#include "meteo/catchcorrection.h"

#include <algorithm>
#include <cmath>

namespace torrix {

namespace {

// Least-squares line through the corrected segment (factor times the segment's own line),
// sampled at kRefitSamples elevations from low to high (low < high).
void RefitSegment(ElevationRegression& r, int segment, double low, double high,
                  const std::function<double(double z)>& factorAt) {
  double n = 0.0, sz = 0.0, szz = 0.0, sp = 0.0, szp = 0.0;
  const double step = (high - low) / (kRefitSamples - 1);
  for (int j = 0; j < kRefitSamples; ++j) {
    const double z = j == kRefitSamples - 1 ? high : low + j * step;
    const double p = factorAt(z) * (r.b[segment] * z + r.a[segment]);
    n += 1.0;
    sz += z;
    szz += z * z;
    sp += p;
    szp += z * p;
  }
  // Distinct elevations: the denominator is positive.
  r.b[segment] = (n * szp - sz * sp) / (n * szz - sz * sz);
  r.a[segment] = (sp - sz * r.b[segment]) / n;
}

} // namespace

RefitOutcome RefitForCatch(ElevationRegression& r, double highest,
                           const std::function<double(double z)>& factorAt) {
  // Every refit below samples over an interval that ends or begins at h2 (or lies below h1 <
  // h2): without a positive h2 there is none.
  if (!(r.h2 > 0.0)) return RefitOutcome::NoUpperBound;
  if (r.h1 > 0.0 && r.b[1] != 0.0)
    RefitSegment(r, 1, 0.0, r.h1, factorAt);
  else
    RefitSegment(r, 2, 0.0, r.h2, factorAt);
  if (r.b[3] != 0.0 && r.h2 < highest)
    RefitSegment(r, 3, r.h2, std::max(2.0 * r.h2, highest), factorAt);

  if (r.h1 > 0.0) {
    // A middle segment of no length (h2 at or below h1) has no slope to join with.
    if (r.h2 > r.h1) {
      r.b[2] = ((r.b[3] * r.h2 + r.a[3]) - (r.b[1] * r.h1 + r.a[1])) / (r.h2 - r.h1);
      r.a[2] = (r.b[1] - r.b[2]) * r.h1 + r.a[1];
    }
  } else if (std::fabs(r.b[3] - r.b[2]) > 0.0001) {
    r.h2 = (r.a[2] - r.a[3]) / (r.b[3] - r.b[2]);
  }
  return RefitOutcome::Refitted;
}

} // namespace torrix
