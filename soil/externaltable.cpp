// A cell's column moved to the groundwater table an external model delivers: the layers filled
// to saturation or drained to field capacity, and the water this took or gave.
#include "soil/externaltable.h"

#include <algorithm>

namespace torrix {

namespace {

// The layer whose range [z[k], z[k-1]] holds level (a level on a boundary belongs to the layer
// above it); n below the column.
int LayerHolding(const double* z, int n, double level) {
  for (int k = 1; k < n; ++k)
    if (level >= z[k]) return k;
  return n;
}

// Layer k to saturation; returns the water it took [m].
double Saturate(const SoilLayers& column, int k, double* theta) {
  const double taken = (column.thetaSat[k] - theta[k]) * column.dz[k];
  theta[k] = column.thetaSat[k];
  return taken;
}

// Layer k takes w [m] spread over its thickness, at most up to saturation; returns what it took.
double Fill(const SoilLayers& column, int k, double w, double* theta) {
  const double before = theta[k];
  theta[k] = std::min(before + w / column.dz[k], column.thetaSat[k]);
  return (theta[k] - before) * column.dz[k];
}

// Layer k gives w [m] spread over its thickness; returns w.
double Drain(const SoilLayers& column, int k, double w, double* theta) {
  theta[k] -= w / column.dz[k];
  return w;
}

// The water the field-capacity rule frees per metre of table in layer k [-].
double Drainable(const SoilLayers& column, const double* thetaFc, int k) {
  return column.thetaSat[k] - thetaFc[k];
}

} // namespace

TableTakeover TakeOverTable(const SoilLayers& column, const double* thetaFc, const double* z,
                            int oldLayer, double oldLevel, double newLevel, double* theta) {
  const int n = column.n;
  TableTakeover t;
  const double E = std::max(newLevel, z[n]);
  t.level = E;
  const double L = std::clamp(oldLevel, z[n], z[0]);
  const int g = oldLayer >= 1 && oldLayer <= n ? oldLayer : LayerHolding(z, n, L);
  double W = 0.0; // [m], positive into the column
  int j = g;
  if (L <= E) {
    if (g > 1 && E > z[g - 1]) {
      j = g - 1;
      while (j >= 2 && E > z[j - 1])
        --j;
      W = Saturate(column, g, theta);
      for (int k = g - 1; k > j; --k)
        W += Saturate(column, k, theta);
    }
    if (E > z[0])
      W += Saturate(column, j, theta); // j is 1: the surface caps the rise
    else if (j == g)
      W = Fill(column, g, (E - L) * (column.thetaSat[g] - theta[g]), theta);
    else
      W += Fill(column, j, (E - z[j]) * (column.thetaSat[j] - theta[j]), theta);
  } else {
    while (z[j] > E) // ends at n at the latest: E is at least z[n]
      ++j;
    if (j == g) {
      W = -Drain(column, g, (L - E) * Drainable(column, thetaFc, g), theta);
    } else {
      W = -Drain(column, g, (L - z[g]) * Drainable(column, thetaFc, g), theta);
      for (int k = g + 1; k < j; ++k)
        W -= Drain(column, k, Drainable(column, thetaFc, k) * column.dz[k], theta);
      W -= Drain(column, j, (z[j - 1] - E) * Drainable(column, thetaFc, j), theta);
    }
  }
  t.balance = W * 1000.0;
  t.layer = j;
  return t;
}

} // namespace torrix
