// A column's start state: layer bottoms, how many layers are unsaturated, water contents, heads,
// the groundwater found in the profile and the drainage level.
#include "soil/initialstate.h"

#include "tables/soiltable.h"

#include <cmath>

namespace torrix {

void LayerBottoms(double surface, const double* thickness, int n, double* z) {
  z[0] = surface;
  for (int k = 1; k <= n; ++k)
    z[k] = z[k - 1] - thickness[k];
}

int UnsaturatedLayersFromDivisor(int n, double divisor) {
  if (n < 2 || !std::isfinite(divisor) || !(divisor > 0.0)) return -1;
  // The integer part of floor(..) + 1.4999: the rounding the stored states were made with.
  const double m = std::trunc(std::floor((n - 1) / divisor) + 1.4999);
  if (m > n - 1) return -1;
  return static_cast<int>(m);
}

int UnsaturatedLayersFromTable(const double* z, int n, double groundwaterDistance) {
  const double depth = -groundwaterDistance;
  for (int k = 0; k < n; ++k)
    if (depth <= z[0] - z[k + 1]) return k;
  return n;
}

void InitialWaterContents(const soil_table_entry& soil, const double* thickness, const double* z,
                          int n, int m, double tableHeight, double* theta) {
  theta[0] = soil.theta_sat[1];
  const double reference = m < n ? z[m + 1] + thickness[m + 1] / 2.0 : tableHeight;
  for (int k = 1; k <= m && k <= n; ++k)
    theta[k] = soil.ThetaFromSuction(k, (z[k] + thickness[k] / 2.0) - reference);
  for (int k = m + 1; k <= n; ++k)
    theta[k] = soil.theta_sat[k];
}

void HydraulicHeads(const soil_table_entry& soil, const double* z, const double* theta, int n,
                    double* h) {
  h[0] = z[0];
  for (int k = 1; k <= n; ++k)
    h[k] = (z[k - 1] + z[k]) / 2.0 - soil.SuctionFromTheta(k, theta[k]);
}

GroundwaterFound ScanGroundwater(const double* z, const double* theta, const double* thetaSat,
                                 int n) {
  GroundwaterFound found;
  found.thetaAbove = theta[1];
  found.distance = z[n] - z[0];
  // 0: below the first unsaturated layer met from the bottom not yet decided; 1: inside a run
  // of saturated layers; 2: the run has ended, no layer above it counts.
  int flag = 0;
  for (int k = n - 1; k >= 1; --k) {
    if (theta[k] > 0.9995 * thetaSat[k] && flag != 2) {
      found.distance = z[k - 1] - z[0];
      found.level = k;
      found.thetaAbove = theta[k - 1];
      flag = 1;
    } else if (flag == 1) {
      flag = 2;
    } else if (flag == 0 && thetaSat[k] != theta[n]) {
      flag = 2;
    }
  }
  return found;
}

int DrainageLevel(const double* z, int n, double depth) {
  for (int k = 0; k <= n; ++k)
    if (z[0] - z[k] >= depth - 0.01) return k;
  return n;
}

} // namespace torrix
