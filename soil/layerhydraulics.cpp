// The Richards iteration of one cell sub-step: heads, conductivities with permafrost, Darcy
// fluxes with tile drainage, and the limiter that keeps a flux from reversing the heads it joins.
#include "soil/layerhydraulics.h"

#include "soil/soilflux.h"
#include "tables/soiltable.h"

#include <algorithm>
#include <cmath>

namespace torrix {

static_assert(kFieldCapacitySuction ==
                  soil_table_entry::kSuctionPoints[soil_table_entry::kFieldCapacityPoint],
              "the soil table keeps the content at the field capacity suction");

namespace {

// Heads of two layers closer than this count as not crossed [m].
constexpr double kHeadTolerance = 0.001;

// Most bisection passes of the limiter.
constexpr int kLimiterPasses = 51;

// The factor on qk and QI[k] that the limiter's bisection reaches when every one of its passes
// finds the heads crossed: 1 - 1/2 - 1/4 - ... = 2^-kLimiterPasses.
constexpr double SmallestLimiterFactor() {
  double factor = 1.0;
  for (int pass = 0; pass < kLimiterPasses; ++pass)
    factor /= 2.0;
  return factor;
}
constexpr double kSmallestLimiterFactor = SmallestLimiterFactor();

// How far beyond kHeadTolerance two trial heads must cross before a crossing counts as the same
// for every factor between two that cross [m]: well above the rounding of a head (heights of a
// few thousand metres less suctions up to 150 m) and far below the tolerance.
constexpr double kCrossingMargin = 1e-9;

// Most correction passes of the layer update in one iteration pass.
constexpr int kUpdatePasses = 10;

// The pass at which the tolerance of the iteration widens, and by how much.
constexpr int kWideningPass = 21;
constexpr double kWideningFactor = 5.0;

double Liquid(const HydraulicColumn& column, int k) {
  return column.liquid ? column.liquid[k] : 1.0;
}

double MiddleHeight(const HydraulicColumn& column, int k) {
  return (column.z[k - 1] + column.z[k]) / 2.0;
}

// The layer holding the groundwater table, as a layer index within 1..n.
int GroundwaterLayer(const HydraulicColumn& column, const HydraulicCell& cell) {
  const double g = std::floor(cell.groundwaterLevel);
  if (!(g >= 1.0)) return 1;
  return static_cast<int>(std::min(g, static_cast<double>(std::max(column.n, 1))));
}

double Suction(const HydraulicColumn& column, int k, double theta) {
  return column.soil->SuctionFromTheta(k, theta);
}

double RelConductivity(const HydraulicColumn& column, int k, double theta, double cap) {
  return column.soil->RelConductivityFromTheta(k, theta, cap);
}

// The suction of one layer's curve with a hint, as soil_table_entry::SuctionFromTheta(layer,
// theta, hint) gives it bit for bit, with the layer's columns looked up once: the limiter reads
// the curve in every trial of its bisection.
class SuctionCurve {
public:
  SuctionCurve(const soil_table_entry& soil, int layer)
      : th_(soil.thetaAtSuction[static_cast<std::size_t>(layer)].data()),
        h_(soil.suctionPoints[static_cast<std::size_t>(layer)].data()),
        falling_(static_cast<std::size_t>(layer) < soil.thetaAtSuctionFalling.size() &&
                 soil.thetaAtSuctionFalling[static_cast<std::size_t>(layer)] != 0) {}

  double operator()(double theta, int& hint) const {
    constexpr int last = soil_table_entry::kTablePoints;
    if (theta <= th_[last]) return h_[last];
    if (theta >= th_[1]) return 0.0;
    int k = hint;
    if (!(falling_ && k >= 1 && k < last && th_[k] > theta && theta >= th_[k + 1]))
      k = soiltable_detail::BracketFalling(th_, theta);
    hint = k;
    const double w = (theta - th_[k + 1]) / (th_[k] - th_[k + 1]);
    return w * h_[k] + (1.0 - w) * h_[k + 1];
  }

private:
  const double* th_;
  const double* h_;
  bool falling_;
};

// Whether the limiter's crossing of boundary k moves one way only as its factor f on qk (qStart)
// and QI[k] (iStart) shrinks: the upper trial content moves with f (qStart - iStart) and the
// lower one with -f qStart, so the two heads part or close together when both have one sign
// (or either is 0), along a suction curve that does not rise with the content. The factors the
// bisection tries are powers of 2, so f qStart and f iStart are exact and the rounded trial
// contents keep that order, unless a product falls below the normal range.
bool CrossingMonotoneInFactor(const HydraulicColumn& column, int k, double qStart, double iStart) {
  const auto& falling = column.soil->thetaAtSuctionFalling;
  const auto layer = static_cast<std::size_t>(k);
  if (!(layer < falling.size() && falling[layer] != 0)) return false;
  auto exact = [](double v) { return v == 0.0 || std::isnormal(v * kSmallestLimiterFactor); };
  if (!exact(qStart) || !exact(iStart)) return false;
  const double net = qStart - iStart; // of the upper layer
  return !(net > 0.0 && qStart < 0.0) && !(net < 0.0 && qStart > 0.0);
}

} // namespace

bool PermafrostConductivities(int n, const double* ks, const double* d, bool hasThawDepth,
                              double thawDepth, double reducedKSat, double* out) {
  double bottom = 0.0;
  bool topFrozen = false;
  for (int k = 1; k <= n; ++k) {
    bottom += d[k];
    out[k] = ks[k];
    if (hasThawDepth && bottom > thawDepth) {
      out[k] = reducedKSat;
      if (k == 1) topFrozen = true;
    }
  }
  out[0] = n >= 1 ? out[1] : 0.0;
  return topFrozen;
}

int ExtendComputedRange(int start, int n, const double* src, const double* snk) {
  int last = start;
  while (last < n && (src[last + 1] > 0.0 || snk[last + 1] > 0.0))
    ++last;
  return last;
}

double ComputeHeads(const HydraulicColumn& column, const HydraulicCell& cell, int it,
                    int lowerBound, const double* src, const double* snk, double* psi0,
                    const double* theta0, const double* thetaIt, double* h) {
  const int n = column.n;
  if (n < 2) return 0.0;
  const int gi = GroundwaterLayer(column, cell);
  const int last = std::min(ExtendComputedRange(std::max(gi, lowerBound), n, src, snk) + 2, n - 1);
  const double tableHeight = column.z[0] + cell.groundwaterDistance;
  double meanSuction = 0.0;
  for (int k = 1; k <= last; ++k) {
    const double f = Liquid(column, k);
    if (it == 0) psi0[k] = Suction(column, k, theta0[k] * f);
    meanSuction = (psi0[k] + Suction(column, k, thetaIt[k] * f)) / 2.0;
    const double zm = MiddleHeight(column, k);
    h[k] = zm;
    if (k < gi) {
      h[k] = zm - meanSuction;
    } else if (k == gi && column.z[k] <= tableHeight && tableHeight <= column.z[k - 1]) {
      h[k] = tableHeight;
    } else if (h[gi] > zm) {
      h[k] = h[gi]; // hydrostatic below the table
    } else {
      h[k] = zm - meanSuction;
    }
  }
  return meanSuction;
}

double LayerConductivity(const HydraulicColumn& column, const HydraulicCell& cell, int k,
                         double meanUpper, double meanLower) {
  const double capUpper = Liquid(column, k);
  const double capLower = Liquid(column, k + 1);
  const int clay = cell.clayLayer;
  if (clay > 0 && (clay == k || clay == k + 1))
    return cell.kSatClay * RelConductivity(column, k, clay == k ? meanUpper : meanLower, capUpper);
  const double G = cell.groundwaterLevel;
  if (k > G) return column.ksat[k];

  // Both on the upper layer's curve: the lower layer's content read as the upper one's.
  double a = RelConductivity(column, k, meanUpper, capUpper);
  double b = RelConductivity(column, k, meanLower, capLower);
  const double ratio = column.maxratio;
  if (ratio > 0.0) {
    if (a > b * ratio)
      b = a / ratio;
    else if (a * ratio < b)
      a = b / ratio;
  }
  if (a == 0.0) a = b;
  if (b == 0.0) b = a;
  const double ka = a * column.ksat[k];
  const double kb = b * column.ksat[k + 1];
  if (k >= G - 1.0) {
    // Next to the table: the series conductivity of the two half layers.
    const double denominator = kb * column.d[k] + ka * column.d[k + 1];
    if (!(denominator > 0.0)) return 0.0;
    return ka * kb * (column.d[k] + column.d[k + 1]) / denominator;
  }
  return std::max(ka, kb);
}

double TileDrainage(double drainable, double kr, double ks, double d, double distance,
                    double cellsize) {
  if (!(distance > 0.0) || !std::isfinite(distance)) return 0.0;
  const double capacity = 2.0 * kr * ks * d / distance * cellsize / distance;
  const double rate = std::min(drainable, capacity);
  return rate > 0.0 ? rate : 0.0;
}

double LimitLayerFlux(const HydraulicColumn& column, double thetaUpper, double thetaLower,
                      double qAbove, double qk, double qBelow, double tau, int k, double* QI,
                      const double* h) {
  const double dUpper = column.d[k];
  const double dLower = column.d[k + 1];
  if (!(dUpper > 0.0) || !(dLower > 0.0)) return qk;
  if (qk > 0.0 && thetaUpper + (qk - QI[k] - qAbove) * tau / dUpper > column.thetaSat[k]) {
    const double rho = std::fabs((column.thetaSat[k] - thetaUpper) * dUpper / tau) / qk;
    qk = rho < 1.0 ? qk * rho : 0.0; // an undefined ratio counts as 1 or more
  }
  if (h[k] == h[k + 1]) return qk;
  const bool downward = h[k] > h[k + 1];
  const double zmUpper = MiddleHeight(column, k);
  const double zmLower = MiddleHeight(column, k + 1);
  double ha = 0.0, hb = 0.0;
  // Table intervals of the last trial contents: the bisection moves them little.
  int hintUpper = 0, hintLower = 0;
  const SuctionCurve curve(*column.soil, k); // both heads on the upper layer's curve
  const double netBelow = qBelow - QI[k + 1];
  // Whether the trial heads after tau cross against the present ones.
  auto crossed = [&](double flux, double interflow) {
    const double ta = thetaUpper + (flux - interflow - qAbove) * tau / dUpper;
    const double tb = thetaLower + (netBelow - flux) * tau / dLower;
    ha = zmUpper - curve(ta, hintUpper);
    hb = zmLower - curve(tb, hintLower);
    return downward ? hb > ha + kHeadTolerance : ha - kHeadTolerance > hb;
  };
  // How far the trial heads cross against the present ones [m].
  auto crossing = [&]() { return downward ? hb - ha : ha - hb; };
  bool state = crossed(qk, QI[k]);
  if (!state) return qk;

  const double qStart = qk;
  const double iStart = QI[k];
  if (crossing() > kHeadTolerance + kCrossingMargin &&
      CrossingMonotoneInFactor(column, k, qStart, iStart)) {
    // The bisection only ever shrinks qk and QI[k]. When the heads still cross at the smallest
    // factor it reaches, the crossing comes from the fluxes through the layers' other faces
    // (after a day's input the upper layer may stand far above the lower one whatever qk is):
    // crossed at both ends of a monotone crossing, every pass finds it crossed and the
    // bisection ends at that factor after all its passes. One trial gives the same flux.
    crossed(qStart * kSmallestLimiterFactor, iStart * kSmallestLimiterFactor);
    if (crossing() > kHeadTolerance + kCrossingMargin) {
      QI[k] = iStart * kSmallestLimiterFactor;
      return qStart * kSmallestLimiterFactor;
    }
  }
  double factor = 1.0;
  double step = -0.5;
  for (int pass = 0; pass < kLimiterPasses; ++pass) {
    factor += step;
    qk = qStart * factor;
    QI[k] = iStart * factor;
    const bool now = crossed(qk, QI[k]);
    if (!now && std::fabs(hb - ha) <= kHeadTolerance) break;
    step /= 2.0;
    if (now != state) step = -step;
    state = now;
  }
  return qk;
}

double ComputeFluxes(const HydraulicColumn& column, const HydraulicCell& cell, double qIn,
                     double tau, int lowerBound, const double* src, const double* snk,
                     const double* theta0, const double* thetaIt, const double* h, double* q,
                     double* QI) {
  const int n = column.n;
  if (cell.topFrozen && std::fabs(qIn) > cell.reducedKSat)
    qIn = std::copysign(cell.reducedKSat, qIn);
  q[0] = n >= 1 && column.d[1] > 0.0 ? -qIn : 0.0;
  if (n < 2) return 0.0;

  const int gi = GroundwaterLayer(column, cell);
  int last = ExtendComputedRange(std::max(gi + 1, lowerBound), n, src, snk);
  last = std::min(last, n - 1);
  double drainage = 0.0;
  // Mean of start content and iterate, for the conductivities.
  auto mean = [&](int k) { return (theta0[k] + thetaIt[k]) / 2.0; };
  for (int k = 1; k <= last; ++k) {
    QI[k] = 0.0;
    if (!(column.d[k] > 0.0) || !(column.d[k + 1] > 0.0)) {
      q[k] = 0.0; // a layer without thickness passes nothing
      continue;
    }
    const double K = LayerConductivity(column, cell, k, mean(k), mean(k + 1));
    q[k] = DarcyFlux(K, h[k], h[k + 1], column.d[k], column.d[k + 1]);

    if (k < gi && column.z[k] - h[k] < kFieldCapacitySuction) {
      const double fieldCapacity = column.soil->FieldCapacityContent(k);
      const double drainable = std::max(0.0, (thetaIt[k] - fieldCapacity) * column.d[k] / tau);
      const double kr = RelConductivity(column, k, thetaIt[k], Liquid(column, k));
      double interflow = 0.0;
      if (column.ksat[k + 1] < column.ksat[k])
        interflow =
            kr * column.ksat[k] * column.d[k] * cell.channelDensity * std::min(cell.tanBeta, 1.0);
      double tiles = 0.0;
      if (cell.drainageLevel == k)
        tiles = TileDrainage(drainable, kr, column.ksat[k], column.d[k], cell.drainageDistance,
                             cell.cellsize);
      interflow = std::min(interflow + tiles, drainable);
      QI[k] = interflow > 0.0 ? interflow : 0.0;
      // The tiles drain no more than leaves the layer.
      drainage += std::min(tiles, QI[k]);
    }
  }
  for (int k = 1; k <= last; ++k)
    q[k] =
        LimitLayerFlux(column, theta0[k], theta0[k + 1], q[k - 1], q[k], q[k + 1], tau, k, QI, h);
  return drainage;
}

IterationResult RichardsIteration(const HydraulicColumn& column, const HydraulicCell& cell,
                                  const IterationLimits& limits, double qIn, double tau,
                                  int lowerBound, const double* theta0, double* theta,
                                  double* thetaIt, double* h, double* q, double* QI, double* src,
                                  double* snk, double* psi0, double* thetaWork) {
  const int n = column.n;
  for (int k = 0; k <= n; ++k) {
    q[k] = 0.0;
    QI[k] = 0.0;
  }
  IterationResult result;
  const SoilLayers layers{n, column.d, column.thetaSat, column.thetaRes};
  const RiverCell* river = cell.river;
  const ColumnCoupling coupling{GroundwaterLayer(column, cell), lowerBound,
                                river && river->interaction > 1, river && river->interaction >= 1};
  RiverColumn riverColumn;
  if (river) {
    const int G = std::clamp(coupling.groundwaterLayer, 1, std::max(n, 1));
    riverColumn = {n,
                   column.d,
                   column.z,
                   column.thetaSat,
                   theta0,
                   thetaIt,
                   h,
                   G,
                   cell.groundwaterDistance,
                   n >= 1 ? column.soil->FieldCapacityContent(G) : 0.0};
  }
  double tolerance = limits.maxError;
  long long relaxation = 0;
  int it = 0;
  double change = 0.0;
  do {
    result.suction = ComputeHeads(column, cell, it, lowerBound, src, snk, psi0, theta0, thetaIt, h);
    if (river) {
      const RiverRates rates = RiverExchange(*river, riverColumn, tau, src, snk);
      result.gwin = rates.gwin;
      result.gwex = rates.gwex;
    }
    result.drainage =
        ComputeFluxes(column, cell, qIn, tau, lowerBound, src, snk, theta0, thetaIt, h, q, QI);
    ++it;
    LayerExchange x{q, QI, snk, src, result.gwex, result.gwin};
    result.update = UpdateLayerContents(kUpdatePasses, coupling, layers, theta0, thetaWork, x, tau);
    result.gwex = x.SB;
    result.gwin = x.SC;
    if (it >= kWideningPass) tolerance = kWideningFactor * limits.maxError;
    change = MaxContentChange(it, coupling, layers, theta0, theta, thetaIt, x, relaxation, tau);
  } while (!(change <= tolerance) && it < limits.maxIterations);
  // The layer update may have cut the interflow of the tile layer: the tiles drain no more
  // than leaves it.
  if (cell.drainageLevel >= 1 && cell.drainageLevel <= n)
    result.drainage = std::min(result.drainage, QI[cell.drainageLevel]);
  result.iterations = it;
  result.lastChange = change;
  return result;
}

} // namespace torrix
