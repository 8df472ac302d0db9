// New layer contents with the repair of over- and under-saturated layers, the largest content
// change of an iteration pass, and the groundwater recharge of a sub-step.
#include "soil/layerupdate.h"

#include <algorithm>
#include <cmath>

namespace torrix {

namespace {

// How far a content may pass a bound by rounding before the layer counts as over- or
// under-saturated [m3/m3]. Recomputing a repaired layer from its fluxes lands on the bound only
// to a few units of the last place; compared exactly, such a layer would be "repaired" again
// and again until the passes run out. Moving a content this far changes a layer's water by at
// most 1e-14 of its thickness.
constexpr double kContentTolerance = 1e-14;

// The last layer of the walk: from start on, the first layer below which no layer exchanges
// water with the river, then two more, within 1..n. 0 when the column has no layer.
int LastLayerOfWalk(int start, const SoilLayers& column, const LayerExchange& x) {
  int k0 = start;
  while (k0 < column.n && (x.C[k0 + 1] > 0.0 || x.B[k0 + 1] > 0.0))
    ++k0;
  return std::min(k0 + 2, column.n);
}

double Balance(int k, const SoilLayers& column, const double* thetaOld, const LayerExchange& x,
               double dt) {
  return thetaOld[k] + (x.q[k] - x.q[k - 1] - x.A[k] - x.B[k] + x.C[k]) * dt / column.dz[k];
}

// Takes up to r from an exchange rate: what the rate cannot give is returned.
double TakeFrom(double& rate, double r) {
  if (rate < r) {
    r -= rate;
    rate = 0.0;
    return r;
  }
  rate -= r;
  return 0.0;
}

// Takes r from B, lowering the exfiltration sum by what B loses; returns what is left of r.
double TakeFromExfiltration(double& B, double& SB, double r) {
  const double before = B;
  const double left = TakeFrom(B, r);
  SB -= before - B;
  return left;
}

// Moves the excess rate of an over-saturated layer k into its boundary fluxes or, with river
// coupling, out of its river infiltration.
void RepairExcess(int k, double excess, bool riverCoupling, LayerExchange& x) {
  double* q = x.q;
  double& C = x.C[k];
  // Cuts the river infiltration by a negative flux f, which then becomes 0.
  auto cutRiverInfiltration = [&](double& f) {
    if (f < 0.0 && riverCoupling && C > 0.0) {
      C += f;
      x.SC += f;
      f = 0.0;
    }
  };
  if (q[k - 1] > 0.0 && q[k] >= 0.0) {
    q[k] -= excess;
    cutRiverInfiltration(q[k]);
  } else if (q[k - 1] > 0.0) {
    if (riverCoupling && C > 0.0) {
      if (C < excess) {
        x.SC -= C;
        C = 0.0;
      } else {
        C -= excess;
        x.SC -= excess;
      }
    }
  } else if (q[k] > 0.0) {
    q[k - 1] += excess;
    if (q[k - 1] > 0.0) {
      q[k] -= q[k - 1];
      q[k - 1] = 0.0;
      cutRiverInfiltration(q[k]);
    }
  } else {
    q[k - 1] += excess;
    if (q[k - 1] > 0.0 && riverCoupling && C > 0.0) {
      if (C < q[k - 1]) {
        q[k - 1] -= C;
        x.SC -= C;
        C = 0.0;
      } else {
        C -= q[k - 1];
        x.SC -= q[k - 1];
        q[k - 1] = 0.0;
      }
    }
  }
}

// A flux f past the point where the layer's deficit is met, taken out of its interflow or,
// with exfiltration coupling, its exfiltration; false when neither can give it.
bool TakeOvershoot(int k, double& f, bool exfiltrationCoupling, LayerExchange& x) {
  if (x.A[k] > 0.0) {
    f = TakeFrom(x.A[k], f);
    return true;
  }
  if (exfiltrationCoupling && x.B[k] > 0.0) {
    f = TakeFromExfiltration(x.B[k], x.SB, f);
    return true;
  }
  return false;
}

// Fills the deficit rate of an under-saturated layer k from its boundary fluxes, its interflow
// or its exfiltration.
void RepairDeficit(int k, double deficit, bool exfiltrationCoupling, LayerExchange& x) {
  double* q = x.q;
  if (q[k - 1] <= 0.0 && q[k] <= 0.0) {
    q[k] += deficit;
    if (q[k] > 0.0 && !TakeOvershoot(k, q[k], exfiltrationCoupling, x)) q[k] = 0.0;
  } else if (q[k - 1] > 0.0 && q[k] > 0.0) {
    q[k - 1] -= deficit;
    if (q[k - 1] < 0.0) {
      double overshoot = -q[k - 1];
      if (TakeOvershoot(k, overshoot, exfiltrationCoupling, x)) q[k - 1] = -overshoot;
    }
  } else if (q[k - 1] <= 0.0) {
    if (x.A[k] > 0.0)
      x.A[k] = std::max(x.A[k] - deficit, 0.0);
    else if (exfiltrationCoupling && x.B[k] > 0.0)
      TakeFromExfiltration(x.B[k], x.SB, deficit);
  } else {
    q[k - 1] -= deficit;
    if (q[k - 1] < 0.0) {
      q[k] -= q[k - 1];
      q[k - 1] = 0.0;
      if (q[k] > 0.0) TakeOvershoot(k, q[k], exfiltrationCoupling, x);
    }
  }
}

} // namespace

LayerUpdateStatus UpdateLayerContents(int passLimit, const ColumnCoupling& coupling,
                                      const SoilLayers& column, const double* thetaOld,
                                      double* thetaNew, LayerExchange& x, double dt) {
  const int m =
      LastLayerOfWalk(std::max(coupling.groundwaterLayer + 3, coupling.firstLayer), column, x);
  if (m < 1) return LayerUpdateStatus::kDone;
  for (int k = 1; k <= m; ++k)
    if (!(column.dz[k] > 0.0)) return LayerUpdateStatus::kZeroThickness;

  bool changed = true;
  for (int pass = 0; pass < passLimit && changed; ++pass) {
    changed = false;
    for (int k = m; k >= 1; --k) {
      thetaNew[k] = Balance(k, column, thetaOld, x, dt);
      if (thetaNew[k] > column.thetaSat[k] + kContentTolerance) {
        changed = true;
        RepairExcess(k, (thetaNew[k] - column.thetaSat[k]) * column.dz[k] / dt,
                     coupling.riverCoupling, x);
        continue;
      }
      if (thetaNew[k] < column.thetaMin[k] - kContentTolerance) {
        changed = true;
        double deficit;
        if (thetaOld[k] > column.thetaMin[k])
          deficit = (column.thetaMin[k] - thetaNew[k]) * column.dz[k] / dt;
        else if (thetaOld[k] > thetaNew[k])
          deficit = (thetaOld[k] - thetaNew[k]) * column.dz[k] / dt;
        else
          deficit = -x.q[k];
        RepairDeficit(k, deficit, coupling.exfiltrationCoupling, x);
      }
      if (x.A[k] < 0.0) {
        // An interflow cannot feed the layer; dropping it changes the balance just computed.
        x.A[k] = 0.0;
        changed = true;
      }
    }
  }
  if (!changed) {
    // Within the tolerance of a bound is on the bound.
    for (int k = 1; k <= m; ++k) {
      if (thetaNew[k] > column.thetaSat[k])
        thetaNew[k] = column.thetaSat[k];
      else if (thetaNew[k] < column.thetaMin[k])
        thetaNew[k] = column.thetaMin[k];
    }
    return LayerUpdateStatus::kDone;
  }
  // The passes ran out while fluxes still moved: contents that match the fluxes handed back.
  for (int k = 1; k <= m; ++k)
    thetaNew[k] = Balance(k, column, thetaOld, x, dt);
  return LayerUpdateStatus::kPassLimitReached;
}

double MaxContentChange(int iteration, const ColumnCoupling& coupling, const SoilLayers& column,
                        const double* thetaOld, double* thetaIt, double* thetaAvg,
                        const LayerExchange& x, long long& relaxationCount, double dt) {
  if (iteration > 3) relaxationCount = iteration - 3;
  const int m =
      LastLayerOfWalk(std::max(coupling.groundwaterLayer, coupling.firstLayer), column, x);
  double largest = 0.0;
  for (int k = 1; k <= m; ++k) {
    if (!(column.dz[k] > 0.0)) continue;
    const double fresh = Balance(k, column, thetaOld, x, dt);
    largest = std::max(largest, std::fabs(thetaIt[k] - fresh));
    if (iteration < 4)
      thetaAvg[k] = (fresh + thetaIt[k]) / 2.0;
    else
      thetaAvg[k] = (static_cast<double>(relaxationCount) * thetaAvg[k] + fresh) /
                    static_cast<double>(relaxationCount + 1);
    thetaIt[k] = fresh;
  }
  return largest;
}

double GroundwaterRecharge(const GroundwaterLevels& levels, const SoilLayers& column,
                           const double* z, const double* theta, const double* thetaOld,
                           const double* X, const LayerExchange& x, const GroundwaterCell& cell,
                           double dt, double F) {
  const int i = levels.oldLayer;
  const int j = levels.newLayer;
  if (cell.externalTable) return j > 1 ? -x.q[j - 1] * F : -0.0;

  const double* D = column.dz;
  const double* thetaSat = column.thetaSat;
  const double L0 = levels.oldLevel;
  const double L1 = levels.newLevel;
  double R = 0.0; // storage change of the layers the table passed [mm]
  const bool inside = i >= 1 && i <= column.n && j >= 1 && j <= column.n;
  if (inside && i < j) {
    R = (z[i] - L0) * (thetaSat[i] - theta[i]) * 1000.0;
    for (int k = i + 1; k <= j; ++k)
      R -= D[k] * (thetaOld[k] - theta[k]) * 1000.0;
  } else if (inside && i > j) {
    for (int k = j + 1; k <= i; ++k)
      R += (theta[k] - thetaOld[k]) * D[k] * 1000.0;
    const double inflowShare = D[j] > 0.0 ? dt * X[j] / D[j] : 0.0;
    R += (L1 - z[j]) * (thetaSat[j] - (theta[j] - inflowShare)) * 1000.0;
  } else if (inside && L0 >= L1) {
    const double u = z[i - 1] - L1;
    if (u != 0.0)
      R = (L1 - L0) * (thetaSat[i] - (D[i] * theta[i] - (L1 - z[i]) * thetaSat[i]) / u) * 1000.0;
  } else if (inside) {
    const double u = z[i - 1] - L0;
    if (u != 0.0)
      R = (L1 - L0) * (thetaSat[i] - (D[i] * thetaOld[i] - (L0 - z[i]) * thetaSat[i]) / u) * 1000.0;
  }
  if (cell.groundwaterModelActive) return (cell.baseflow + X[0] + x.SB - x.SC) * F + R;
  return (cell.baseflow + X[0]) * F + R;
}

} // namespace torrix
