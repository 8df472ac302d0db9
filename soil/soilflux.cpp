// The Darcy flux between two layers, the water in a depth range, macropore infiltration, root
// water uptake with soil evaporation, and the groundwater available above the pumping limit.
#include "soil/soilflux.h"

#include "core/interpolate.h"

#include <algorithm>
#include <cmath>

namespace torrix {

namespace {

// Depth tolerance of the depth walks [m]: a boundary closer than this counts as reached.
constexpr double kDepthTolerance = 1e-8;

} // namespace

double DarcyFlux(double k, double hUp, double hLow, double dUp, double dLow) {
  const double distance = (dUp + dLow) / 2.0;
  if (!(distance > 0.0)) return 0.0;
  return k * (hUp - hLow) / (-distance);
}

double DepthIntegral(const SoilLayers& column, const double* v, DepthIntegralMode mode,
                     double fromDepth, double toDepth, double nodata) {
  if (toDepth <= 0.0 || fromDepth < -0.0001) return nodata;
  double columnDepth = 0.0;
  for (int k = 1; k <= column.n; ++k)
    columnDepth += column.dz[k];
  columnDepth -= kDepthTolerance;
  if (toDepth > columnDepth || toDepth == 9999.0) toDepth = columnDepth;
  const double range = toDepth - fromDepth;
  if (range <= kDepthTolerance) return 1.0;

  double sum = 0.0;
  double top = 0.0;
  for (int k = 1; k <= column.n && top < toDepth; ++k) {
    const double bottom = top + column.dz[k];
    double lo = std::max(top, fromDepth);
    if (fromDepth - top >= 0.0 && fromDepth - top < kDepthTolerance) lo = top;
    double hi = bottom;
    if (toDepth < bottom) {
      // The partial bottom layer counts only when the range reaches into it.
      if (toDepth - top <= kDepthTolerance) break;
      hi = toDepth;
    }
    const double inside = hi - lo;
    if (inside > 0.0) {
      if (mode == DepthIntegralMode::kAmount) {
        sum += v[k] * inside;
      } else if (column.thetaSat[k] > 0.0) {
        // A range inside one layer is that layer's relative content, without rounding.
        if (fromDepth >= top && toDepth <= bottom) return v[k] / column.thetaSat[k];
        sum += v[k] / column.thetaSat[k] * inside;
      }
    }
    top = bottom;
  }
  return mode == DepthIntegralMode::kAmount ? sum : sum / range;
}

double MacroporeInfiltration(double& P, const MacroporeSoil& soil, const SoilLayers& column,
                             double* K, double* theta, double* M, double F) {
  if (P <= soil.PMacroThresh) return 0.0;
  const double* dz = column.dz;

  // The layers whose centre lies above the macropore depth, and their capacities.
  int reached = 0;
  if (column.n >= 1 && soil.MacroDepth - dz[1] / 2.0 > 0.0) {
    double bottom = 0.0;
    for (int k = 1;; ++k) {
      bottom += dz[k];
      const double centre = bottom - dz[k] / 2.0;
      K[k] = soil.MacroCapacity * std::pow(soil.CapacityRedu, centre);
      reached = k;
      if (k >= column.n || !(soil.MacroDepth - dz[k + 1] / 2.0 > bottom)) break;
    }
  }
  double w = std::min(soil.MacroCapacity, P - soil.PMacroThresh);
  if (reached == 0 || w <= 0.0) return 0.0;

  double total = 0.0; // [mm per sub-step]
  for (int k = reached; k >= 1 && w > 0.0; --k) {
    const double freeSpace = (column.thetaSat[k] - theta[k]) * dz[k] * 1000.0; // [mm]
    if (freeSpace <= 0.0) continue; // also every layer without thickness
    if (w * F > freeSpace && K[k] * F > freeSpace) {
      theta[k] = column.thetaSat[k];
      M[k] = freeSpace / F;
      w -= freeSpace / F;
      total += freeSpace;
    } else if (w > K[k]) {
      M[k] = K[k];
      theta[k] += K[k] * F / (dz[k] * 1000.0);
      w -= K[k];
      total += K[k] * F;
    } else {
      M[k] = w;
      theta[k] += w * F / (dz[k] * 1000.0);
      total += w * F;
      w = 0.0;
    }
  }
  P -= total / F;
  return total;
}

int DistributeEvapotranspiration(const RootUptakeParameters& landuse,
                                 EvapotranspirationDemand& demand, const SoilLayers& column,
                                 const double* thetaDry, const double* theta, const double* z,
                                 const EvapotranspirationLayers& out) {
  const int n = column.n;
  const double* dz = column.dz;
  const double* thetaSat = column.thetaSat;
  const double* thetaMin = column.thetaMin;
  if (n < 1) return 0;
  if (demand.rootDepth < dz[1]) demand.rootDepth = dz[1];
  const double R = demand.rootDepth;

  // Root weights falling with depth over the layers the roots reach.
  int m = 0;
  if (R > 0.0) {
    const double rootBottom = z[0] - R - 1e-5;
    double sum = 0.0;
    for (int k = 1; k <= n; ++k) {
      const bool whole = z[k] > rootBottom;
      const double e = whole ? dz[k] : z[k - 1] - rootBottom - 1e-5;
      const double centre = whole ? (z[0] - z[k]) - e / 2.0 : R - e / 2.0;
      out.layerFraction[k] = e / R;
      out.rho[k] = (1.0 - centre / R) * (1.0 + landuse.RootDist * centre / R) * e / R;
      sum += out.rho[k];
      m = k;
      if (!whole) break;
    }
    for (int k = 1; k <= m; ++k)
      out.rho[k] = sum > 0.0 ? out.rho[k] / sum : 0.0;

    // Dry and wet stress. A stressed layer above the groundwater hands its share down, up to
    // twice the share of the layer below; what no layer takes is not transpired: stress lowers
    // the uptake, and the soil's evaporation is set by its own demand alone.
    for (int k = 1; k <= m; ++k) {
      double dry = thetaDry[k];
      if (dry <= thetaMin[k]) dry = (2.0 * thetaMin[k] + thetaSat[k]) / 3.0;
      const double wet = landuse.TReduWet * thetaSat[k];
      double f = 1.0;
      if (wet < theta[k])
        f = LinearInterpolate(wet, 1.0, thetaSat[k], landuse.LimitReduWet,
                              std::min(thetaSat[k], theta[k]));
      else if (theta[k] < dry)
        f = thetaMin[k] < theta[k] ? (theta[k] - thetaMin[k]) / (dry - thetaMin[k]) : 0.0;
      if (f < 1.0) {
        const double d = (1.0 - f) * out.rho[k];
        if (k < demand.groundwaterLayer && k < m) {
          if (d <= 2.0 * out.rho[k + 1])
            out.rho[k + 1] += d;
          else
            out.rho[k + 1] *= 3.0;
        }
        out.rho[k] -= d;
      }
    }
    for (int k = 1; k <= m; ++k) {
      out.T[k] = demand.VCF * demand.PT * out.rho[k];
      out.sum[k] += out.T[k];
    }
  }

  // Soil evaporation from the top down to EvapMaxDepth, never below the last layer. A layer
  // gives only its water above theta_min: below it the soil holds no water that can leave.
  double W = demand.PE;
  double depth = 0.0;
  for (int k = 1; k <= n; ++k) {
    double e = 0.0;
    const double available = theta[k] - thetaMin[k]; // [m3/m3]
    if (thetaSat[k] > 0.0 && available > 0.0) {
      const double s = (thetaSat[k] - theta[k]) / thetaSat[k];
      e = (1.0 - s * s) * W;
      // Multiplied out, so that a layer without thickness gives nothing instead of dividing.
      const double transpired = k <= m ? out.T[k] : 0.0;
      if (available * dz[k] <= (transpired * demand.VCF + e) * demand.dt)
        e = (1.0 - demand.VCF) * available * dz[k] / demand.dt;
      e = std::min(e, W);
    }
    out.E[k] = e;
    out.sum[0] += e;
    depth += dz[k];
    if (depth >= demand.EvapMaxDepth) break;
    W -= e;
  }
  return m;
}

double AvailableGroundwater(const SoilLayers& column, const double* thetaAtPumpingLimit,
                            int groundwaterLayer) {
  double sum = 0.0;
  for (int k = std::max(groundwaterLayer, 1); k < column.n; ++k)
    sum += 1000.0 * column.dz[k] * (column.thetaSat[k] - thetaAtPumpingLimit[k]);
  return sum;
}

} // namespace torrix
