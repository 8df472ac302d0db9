// The roughness of the surface, the velocities and outflows of a cell towards its neighbours, the
// cell's stable step and the choice of the routing sub time step.
#include "routing/surface/surfacehydraulics.h"

#include "routing/channel_hydraulics.h"

#include <algorithm>
#include <cmath>

namespace torrix {

namespace {

// Constants with the model's digits; the results follow their rounding.
constexpr double kSurfaceGravity = 9.8159;   // [m/s2]
constexpr double kUnitWeight = 9815.0;       // rho g of water [N/m3]
constexpr double kKinematicFactor = 4000000; // Re of the flow = v y * this (4 / viscosity)
constexpr double kStemFactor = 1000000;      // Re of a stem = v d * this (1 / viscosity)
constexpr double kResidueReynolds = 20000.0; // first coefficients below, second above
constexpr double kDarcyFactor = 78.5272;     // 8 g as the friction factor's relation takes it
constexpr double kSmallestStem = 0.001;      // [m]
constexpr double kFixedStrickler = 10.0;     // method 5 [m^(1/3)/s]
constexpr double kFirstGuess = 0.1;          // [m/s]
constexpr double kShallowestFlow = 0.0001;   // [m]
constexpr double kSmallestRoutedShare = 0.0001;
constexpr double kSlowestRoutedVelocity = 1e-5; // [m/s]
constexpr double kDepthRatioTolerance = 0.0001;

SurfaceRoutingFault HydraulicFault(SurfaceQuantity quantity, int direction, double a,
                                   double b = 0.0, double c = 0.0) {
  return {kSurfaceFaultCode, quantity, direction, {a, b, c}};
}

// Drag coefficient of a stem at its Reynolds number.
double StemDrag(double reynolds, double highReynoldsDrag) {
  if (reynolds < 800.0) return 3.07 * std::pow(reynolds, -0.168);
  if (reynolds < 8000.0) return 1.0;
  if (reynolds < 10000.0) return 1.2;
  return highReynoldsDrag;
}

// Friction of the stems of crops in rows (cultivation 2), lambda_P [-].
SurfaceRoutingFault StemFriction(double v, double y, double sqrtSlope, const SurfaceRoughness& r,
                                 const SurfaceHydraulicsSettings& s, double* lambda) {
  const double d = r.stemDiameter, dx = r.cropDistanceX, dy = r.cropDistanceY;
  *lambda = 0.0;
  if (d < kSmallestStem || y < s.minCropDepth) return {};
  if (!(v > 0.0)) return HydraulicFault(SurfaceQuantity::kVelocity, 0, v, y);
  if (!(y > 0.0)) return HydraulicFault(SurfaceQuantity::kFlowDepth, 0, y, v);
  if (!(dx > 0.0) || !(dy > 0.0)) return HydraulicFault(SurfaceQuantity::kCropDistance, 0, dx, dy);

  const double cw = StemDrag(v * d * kStemFactor, r.dragHighReynolds);
  double slope = sqrtSlope;
  // The drag of the stems cannot exceed the flow's driving force.
  if (cw * slope / (v * v) > 0.04) slope = v * v / cw / 25.0;

  double wakeLength = 50.0 * d;
  if (wakeLength > s.maxErrANL && s.maxIterANL > 0) {
    double previous = 0.0;
    for (int pass = 0; pass < s.maxIterANL; ++pass) {
      wakeLength = 128.9 * cw * d *
                   std::pow(1.0 + kSurfaceGravity * wakeLength * slope / (0.5 * v * v), -2.14);
      if (std::fabs(wakeLength - previous) <= s.maxErrANL) break;
      previous = wakeLength;
    }
  }
  if (!(wakeLength > 0.0) || !std::isfinite(wakeLength))
    return HydraulicFault(SurfaceQuantity::kWakeLength, 0, wakeLength, cw);
  const double wakeWidth = 0.24 * std::pow(wakeLength, 0.59) * std::pow(cw * d, 0.41);
  const double x = std::pow(wakeLength / dx, -0.48);
  const double yWake = std::pow(wakeWidth / dy, 1.1);

  double froude = v / std::sqrt(kSurfaceGravity * y);
  const double ay = 5.0 * d < dy ? dy : 5.0 * d;
  if (!(ay - d > 0.0)) return HydraulicFault(SurfaceQuantity::kCropDistance, 0, ay, d);
  const double ratio = ay / (ay - d);
  const double ratio3 = ratio * ratio * ratio;
  if (ratio3 * froude > 0.666) froude = 2.0 / (3.0 * ratio3);
  froude = std::max(froude, 0.05);

  double q = 0.6;
  for (int pass = 0; pass < s.maxIterANL; ++pass) {
    const double denominator = q * q - 1.0;
    if (denominator == 0.0) return HydraulicFault(SurfaceQuantity::kDepthRatio, 0, q, froude);
    const double next = 2.0 * froude * (q - ratio) / denominator;
    const bool done = std::fabs(q - next) <= kDepthRatioTolerance;
    q = next;
    if (done) break;
  }
  *lambda = (4.0 * y * d / (ay * dx)) *
            (1.31 * cw * (1.15 * x + 0.5 * yWake) + (2.0 / (froude * froude)) * (1.0 - q));
  return {};
}

} // namespace

SurfaceRoutingFault StricklerCoefficient(double v, double y, double sqrtSlope,
                                         const SurfaceRoughness& r,
                                         const SurfaceHydraulicsSettings& s, double* result) {
  const double k = r.strickler;
  double value = k;
  switch (r.cultivation) {
  case 1: {
    const double reynolds = v * y * kKinematicFactor;
    const std::array<double, 3>& c =
        reynolds < kResidueReynolds ? r.coefficientsLow : r.coefficientsHigh;
    const double denominator = c[0] * std::pow(100.0 * r.residueCover, c[1]);
    if (!(denominator > 0.0) || !std::isfinite(denominator)) {
      if (!(r.residueCover > 0.0))
        return HydraulicFault(SurfaceQuantity::kResidueCover, 0, r.residueCover, c[1]);
      return HydraulicFault(SurfaceQuantity::kRoughnessCoefficient, 0, c[0], c[1], denominator);
    }
    value = std::pow(reynolds, c[2]) / denominator;
    break;
  }
  case 2: {
    double lambda = 0.0;
    const SurfaceRoutingFault fault = StemFriction(v, y, sqrtSlope, r, s, &lambda);
    if (fault.Failed()) return fault;
    if (!(y > 0.0)) return HydraulicFault(SurfaceQuantity::kFlowDepth, 0, y, v);
    if (!(k > 0.0)) return HydraulicFault(SurfaceQuantity::kStricklerValue, 0, k);
    const double root = std::pow(y, 0.3333);
    const double square = kDarcyFactor / (root * (kDarcyFactor / (root * k * k) + lambda));
    value = square > 0.0 ? std::sqrt(square) : 0.001;
    break;
  }
  default:
    break;
  }
  if (!std::isfinite(value))
    return HydraulicFault(SurfaceQuantity::kStricklerCoefficient, 0, value, v, y);
  *result = value;
  return {};
}

bool ReusesVelocities(const FlowWeights& weights, int k, int M, int method) {
  return weights.stableCount >= 8 && k != 0 && k != M && method != 5;
}

namespace {

// One direction of methods 1 to 4: the velocity that carries qMax [m3/s] over the width l [m]
// at the depth it makes, found by damped fixed-point passes.
struct DirectionFlow {
  double velocity = 0.0; // [m/s]
  double depth = 0.0;    // y [m]
  double strickler = 0.0;
};

class DirectionSolver {
public:
  DirectionSolver(double qMax, double width, double sqrtSlope, const SurfaceRoughness& r,
                  const SurfaceHydraulicsSettings& s, int direction)
      : qMax_(qMax), width_(width), sqrtSlope_(sqrtSlope), r_(r), s_(s), direction_(direction) {}

  // The velocity passes from the guess, the depth of a pass being concentration times qMax /
  // (velocity width); *ran false when no pass runs (f untouched). unconverged_ becomes true when
  // the passes end at their limit with the change still above the bound.
  SurfaceRoutingFault Iterate(double guess, double concentration, DirectionFlow& f,
                              bool* ran) const {
    double a = guess, b = guess;
    *ran = false;
    bool converged = false;
    for (int pass = 0; pass < s_.maxIterVelocity && !converged; ++pass) {
      a = (a + b) / 2.0;
      if (!(a > 0.0)) return HydraulicFault(SurfaceQuantity::kVelocity, direction_, a, qMax_);
      f.depth = (qMax_ / a / width_) * concentration;
      const SurfaceRoutingFault fault = Strickler(a, f.depth, &f.strickler);
      if (fault.Failed()) return fault;
      f.velocity = StricklerVelocity(f.strickler, f.depth, sqrtSlope_);
      *ran = true;
      converged = std::fabs(b - f.velocity) <= s_.maxErrVelocity;
      a = b;
      b = f.velocity;
    }
    if (*ran && !converged) unconverged_ = true;
    return {};
  }

  // The velocity of the depth fixed at y.
  SurfaceRoutingFault AtDepth(double y, DirectionFlow& f) const {
    f.depth = y;
    SurfaceRoutingFault fault = Strickler(f.velocity, y, &f.strickler);
    if (fault.Failed()) return fault;
    f.velocity = StricklerVelocity(f.strickler, y, sqrtSlope_);
    bool converged = false;
    for (int pass = 0; pass < s_.maxIterVelocity && !converged; ++pass) {
      const double previous = f.velocity;
      fault = Strickler(previous, y, &f.strickler);
      if (fault.Failed()) return fault;
      f.velocity = StricklerVelocity(f.strickler, y, sqrtSlope_);
      converged = std::fabs(f.velocity - previous) <= s_.maxErrVelocity;
    }
    if (s_.maxIterVelocity > 0 && !converged) unconverged_ = true;
    return {};
  }

  bool Unconverged() const { return unconverged_; }

private:
  SurfaceRoutingFault Strickler(double v, double y, double* kst) const {
    SurfaceRoutingFault fault = StricklerCoefficient(v, y, sqrtSlope_, r_, s_, kst);
    fault.direction = direction_;
    return fault;
  }

  double qMax_, width_, sqrtSlope_;
  const SurfaceRoughness& r_;
  const SurfaceHydraulicsSettings& s_;
  int direction_;
  mutable bool unconverged_ = false;
};

// Velocity [m/s] and outflow [m3/s] of one direction under methods 1 to 4; guess: the
// direction's previous velocity, > 0.
SurfaceRoutingFault RoughFlow(double qMax, double width, double sqrtSlope, double totalInput,
                              double criticalShearStress, double guess, const SurfaceRoughness* r,
                              const SurfaceHydraulicsSettings& s, int direction, double* velocity,
                              double* outflow, bool* unconverged) {
  *velocity = *outflow = 0.0;
  // No head, no slope or no pass: the formulas give 0 (or 0 times a roughness without bound),
  // whatever the roughness.
  if (!(qMax > 0.0) || !(sqrtSlope > 0.0) || s.maxIterVelocity <= 0) return {};
  if (r == nullptr) return HydraulicFault(SurfaceQuantity::kLandUse, direction, qMax);
  const DirectionSolver solver(qMax, width, sqrtSlope, *r, s, direction);
  DirectionFlow f;
  bool ran = false;
  SurfaceRoutingFault fault = solver.Iterate(guess, 1.0, f, &ran);
  if (fault.Failed() || !ran) return fault;

  double concentration = 1.0;
  if (s.concentrationFactor > 1.0) {
    if (!(r->strickler > 0.0))
      return HydraulicFault(SurfaceQuantity::kStricklerValue, direction, r->strickler);
    const double cf = std::pow(f.strickler / r->strickler, 1.5);
    if (!std::isfinite(cf))
      return HydraulicFault(SurfaceQuantity::kStricklerCoefficient, direction, f.strickler,
                            r->strickler);
    if (!(kUnitWeight * f.depth * sqrtSlope * sqrtSlope * cf < criticalShearStress)) {
      concentration = s.concentrationFactor;
      fault = solver.Iterate(f.velocity, concentration, f, &ran);
      if (fault.Failed()) return fault;
    }
  }
  // The flow cannot stand deeper than the water on the cell.
  if (totalInput < f.depth / concentration) {
    fault = solver.AtDepth(concentration * totalInput, f);
    if (fault.Failed()) return fault;
  }
  if (solver.Unconverged()) *unconverged = true;
  if (f.depth < kShallowestFlow) f.depth = f.velocity = 0.0;
  *velocity = f.velocity;
  *outflow = f.velocity * width * f.depth / concentration;
  return {};
}

void KeepFirstFault(SurfaceRoutingFault& first, const SurfaceRoutingFault& fault) {
  if (fault.Failed() && !first.Failed()) first = fault;
}

} // namespace

SurfaceRoutingFault ComputeVelocitiesAndFluxes(const SurfaceWindow& w, int method, int cellClass,
                                               const FlowWeights& weights,
                                               double criticalShearStress, int k, int M,
                                               const SurfaceRoughness* roughness,
                                               const SurfaceHydraulicsSettings& s,
                                               std::array<double, 9>& velocity,
                                               std::array<double, 9>& fluxes, bool* unconverged) {
  bool ignored = false;
  if (!unconverged) unconverged = &ignored;
  if (ReusesVelocities(weights, k, M, method)) {
    if (weights.dominant > 0) fluxes[0] = fluxes[static_cast<std::size_t>(weights.dominant)];
    return {};
  }
  if (!(s.minSubStep > 0.0) || !(s.maxSubStep > 0.0))
    return HydraulicFault(SurfaceQuantity::kSubStepBound, 0, s.minSubStep, s.maxSubStep);

  SurfaceRoutingFault first;
  const double cs = w.cellSize, area = cs * cs;
  const double z0 = w.dem[0], h0 = w.depth[0], total = w.totalInput;
  bool passed = false;
  double lastHeadBound = 0.0; // dH A / maxSubStep of the last direction with a share [m3/s]
  fluxes[0] = 0.0;
  for (int i = 1; i <= 8; ++i) {
    const double share = weights.share[i];
    if (!(share > 0.0) || !(total > 0.0)) {
      velocity[i] = fluxes[i] = 0.0;
      continue;
    }
    if (!(velocity[i] > 0.0)) velocity[i] = kFirstGuess;
    const double l = i % 2 == 0 ? cs * kWeightDiagonal : cs;
    const double zD = w.Surface(i);
    double slope = 0.0, head = 0.0;
    if (cellClass == kInteriorCell) {
      // Where the neighbour's water stands above the cell's terrain, the slope of the central
      // difference through the cell.
      slope = z0 > zD ? (z0 + h0 - zD) / l : (w.Surface(OppositeDirection(i)) - zD) / (2.0 * l);
      head = z0 + h0 - zD;
    } else {
      slope = (z0 + h0 - zD) / l;
      head = z0 + h0 - w.dem[i];
    }
    const double sqrtSlope = slope > 0.0 ? std::sqrt(slope) : 0.0;
    const double a = area * share;
    const double qMax = std::min(head * a, total * a) / s.maxSubStep;
    lastHeadBound = head * a / s.maxSubStep;
    passed = true;

    double v = 0.0, q = 0.0;
    if (method == 5) {
      v = std::min(StricklerVelocity(kFixedStrickler, total, sqrtSlope), l / (20.0 * s.minSubStep));
      q = v * l * total;
    } else {
      KeepFirstFault(first, RoughFlow(qMax, l, sqrtSlope, total, criticalShearStress, velocity[i],
                                      roughness, s, i, &v, &q, unconverged));
    }
    velocity[i] = v;
    fluxes[i] = q;
    if (!std::isfinite(v))
      KeepFirstFault(first, HydraulicFault(SurfaceQuantity::kVelocity, i, share, v, q));
    else if (!std::isfinite(q))
      KeepFirstFault(first, HydraulicFault(SurfaceQuantity::kOutflow, i, share, v, q));
    fluxes[0] += q;
  }

  // No more may leave than the cell holds, nor than the head of the last direction allows.
  if (method != 5 && passed && fluxes[0] > 0.0) {
    const double bound = std::min(area * total / s.maxSubStep, lastHeadBound);
    const double ratio = bound / fluxes[0];
    if (ratio < 1.0) {
      double sum = 0.0;
      for (int i = 1; i <= 8; ++i)
        if (fluxes[i] > 0.0) {
          fluxes[i] *= ratio;
          sum += fluxes[i];
        }
      fluxes[0] = sum;
    }
  }
  if (weights.dominant > 0) fluxes[0] = fluxes[static_cast<std::size_t>(weights.dominant)];
  return first;
}

double CellStableTimeStep(const FlowWeights& weights, const std::array<double, 9>& velocity,
                          double cellSize) {
  double stable = kNoFlowTimeStep;
  for (int i = 1; i <= 8; ++i)
    if (weights.share[i] > kSmallestRoutedShare && velocity[i] > kSlowestRoutedVelocity)
      stable = std::min(stable, cellSize / velocity[i]);
  return stable;
}

namespace {

// The integer part of T / bound; 0 when the bound is not positive or the quotient not finite.
double SubStepFractions(double stepSeconds, double bound) {
  if (!(bound > 0.0)) return 0.0;
  const double quotient = stepSeconds / bound;
  return std::isfinite(quotient) ? std::trunc(quotient) : 0.0;
}

} // namespace

SubStepBounds AdjustSubStepBounds(double stepSeconds, double minSubStep, double maxSubStep) {
  SubStepBounds b;
  b.oldMinSubStep = minSubStep;
  b.oldMaxSubStep = maxSubStep;
  const double nMax = SubStepFractions(stepSeconds, maxSubStep);
  b.maxSubStep = nMax >= 1.0 ? stepSeconds / nMax : stepSeconds;
  b.maxChanged = b.maxSubStep != maxSubStep;
  const double nMin = SubStepFractions(stepSeconds, minSubStep);
  b.minSubStep = nMin > 0.0 ? stepSeconds / nMin : stepSeconds;
  b.minChanged = b.minSubStep != minSubStep;
  return b;
}

bool RoutesSubSteps(double stepSeconds, double minSubStep) {
  return stepSeconds - 0.5 * minSubStep > 0.0;
}

SubStepChoice ChooseSubStep(double stepSeconds, double stableStep, double minSubStep,
                            double maxSubStep) {
  SubStepChoice c;
  // A stable step of 0 (or below) asks for the shortest step.
  const double quotient = stableStep > 0.0 ? stepSeconds / stableStep : HUGE_VAL;
  c.dt = stepSeconds / (std::floor(quotient) + 1.0);
  if (c.dt < minSubStep)
    c.dt = minSubStep;
  else if (c.dt > maxSubStep)
    c.dt = maxSubStep;
  if (!(c.dt > 0.0)) return c;
  c.N = static_cast<long>(std::floor(stepSeconds / c.dt)) + 1;
  if (!RoutesSubSteps(stepSeconds, minSubStep)) return c;
  const double end = stepSeconds - 0.5 * minSubStep;
  double t = 0.0;
  do {
    t += c.dt;
    ++c.steps;
  } while (t < end);
  return c;
}

long NextRecomputeIndex(long k, long N, double stepSeconds, double maxSubStep) {
  const double steps = stepSeconds / maxSubStep; // of the longest length in T
  if (!(steps > 0.0) || !std::isfinite(steps)) return k;
  return static_cast<long>(std::floor(static_cast<double>(k) + static_cast<double>(N) / steps));
}

} // namespace torrix
