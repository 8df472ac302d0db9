// Soil heat transfer of a cell; see soil/heat/heattransfer.h.
#include "soil/heat/heattransfer.h"

#include "tables/soiltable.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace torrix {

HeatWork::HeatWork(int n) {
  const std::size_t s = static_cast<std::size_t>(n) + 1;
  for (std::vector<double>* v :
       {&liquid,    &lambda,    &latent,   &capacity, &flux,       &change,
        &start,     &trial,     &slope,    &a,        &b,          &c,
        &d,         &x,         &freezing, &taken,    &consistent, &stepCapacity,
        &stepShare, &stepSlope, &base})
    v->assign(s, 0.0);
  liquid.assign(s, 1.0);
}

void SaturatedConductivityFactors(soil_table_entry& soil, double lambdaWater) {
  const std::size_t size = static_cast<std::size_t>(soil.nLayers) + 1;
  soil.heatSolidFactor.assign(size, 0.0);
  soil.heatWaterFactor.assign(size, 0.0);
  soil.heatSolidLog.assign(size, 0.0);
  for (std::size_t k = 1; k < size; ++k) {
    soil.heatSolidLog[k] = (1.0 - soil.theta_sat[k]) * std::log(soil.DryThermalConduct[k]);
    soil.heatSolidFactor[k] = std::pow(soil.DryThermalConduct[k], 1.0 - soil.theta_sat[k]);
    soil.heatWaterFactor[k] = std::pow(lambdaWater, soil.theta_sat[k]);
  }
}

void ThermalConductivity(const soil_table_entry& soil, const double* liquid, const double* theta,
                         double lambdaWater, double lambdaIce, double* lambda) {
  constexpr double kAirConductivity = 0.0262; // [W/(m K)]
  constexpr double kSaturatedAir = 0.01;      // air-filled pores below which a layer is full [-]
  constexpr double kUnfrozen = 0.99;          // liquid share from which a layer is unfrozen [-]
  // The geometric mean as one exponential of the summed logarithms: the heat steps of every cell
  // call this, and three powers per layer cost more than the rest of the step.
  const double logWater = std::log(lambdaWater);
  const double logIce = std::log(lambdaIce);
  for (int k = 1; k <= soil.nLayers; ++k) {
    const std::size_t i = static_cast<std::size_t>(k);
    const double thetaSat = soil.theta_sat[i];
    const double f = liquid[k];
    const double air = thetaSat - theta[k];
    const double ice = f < kUnfrozen ? (1.0 - f) * theta[k] * logIce : 0.0;
    if (air < kSaturatedAir) {
      lambda[k] = f < kUnfrozen ? soil.heatSolidFactor[i] * std::exp(f * theta[k] * logWater + ice)
                                : soil.heatSolidFactor[i] * soil.heatWaterFactor[i];
      continue;
    }
    const double v = theta[k] + 1.0 - thetaSat;   // solid and water share of the volume
    const double logSolid = soil.heatSolidLog[i]; // (1 - theta_s) ln(lambda_s)
    lambda[k] =
        v * std::exp((logSolid + theta[k] * f * logWater + ice) / v) + kAirConductivity * air;
  }
}

void LatentHeatTerm(int n, const double* theta, const double* thetaRes, double latentHeat,
                    double rhoWater, double* slope) {
  for (int k = 1; k <= n; ++k) {
    const double water = theta[k] - thetaRes[k];
    slope[k] = water > 0.0 ? slope[k] * latentHeat * rhoWater * water : 0.0;
  }
}

void HeatFluxes(int n, const double* lambda, const double* dz, const double* T,
                double lowerTemperature, double airTemperature, double nFactor, double* G) {
  G[0] = -2.0 * lambda[1] / dz[1] * (airTemperature * nFactor - T[1]);
  for (int k = 1; k < n; ++k)
    G[k] = -lambda[k] * (T[k] - T[k + 1]) / ((dz[k] + dz[k + 1]) / 2.0);
  G[n] = -2.0 * lambda[n] / dz[n] * (T[n] - lowerTemperature);
}

void TemperatureChange(int n, const double* G, const double* dz, const double* C, double dt,
                       double* dT) {
  for (int k = 1; k <= n; ++k)
    dT[k] = dt / (dz[k] * C[k]) * (G[k] - G[k - 1]);
}

void ApplyTemperatureChange(int n, double* T, const double* Told, const double* dT, const double* G,
                            bool limit, double lowerTemperature, double airTemperature) {
  for (int k = n; k >= 1; --k) {
    T[k] += dT[k];
    if (!limit) continue;
    // A one-layer column has the air above it, as every top layer.
    const double below = k == n ? lowerTemperature : Told[k + 1];
    const double above = k == 1 ? airTemperature : Told[k - 1];
    const bool upThroughTop = G[k - 1] >= 0.0;
    const bool upThroughBottom = G[k] >= 0.0;
    if (upThroughTop && !upThroughBottom)
      T[k] = std::max(T[k], std::min(below, above));
    else if (!upThroughTop && upThroughBottom)
      T[k] = std::min(T[k], std::max(below, above));
    else if (!upThroughTop)
      T[k] = std::min(T[k], above);
    else
      T[k] = std::min(T[k], below);
  }
}

void ImplicitHeatStep(int n, const double* lambda, const double* C, const double* dz,
                      const double* Told, const HeatBoundaries& boundaries,
                      const HeatCarryingWater* water, double dt, double* a, double* b, double* c,
                      double* d, double* x) {
  const double surface = boundaries.airTemperature * boundaries.nFactor;
  const double lower = boundaries.heatFlux
                           ? boundaries.lowerHeatFlux * dz[n] / (2.0 * lambda[n]) + Told[n]
                           : boundaries.lowerTemperature;
  // Conductance of the surface, of each boundary between layers and of the lower boundary
  // [W/(m2 K)], then per layer r: the temperature change of a flux of 1 W/m2 in the step.
  for (int k = 1; k < n; ++k)
    x[k] = 2.0 * lambda[k] / (dz[k + 1] + dz[k]);
  for (int k = 1; k <= n; ++k) {
    const double r = dt / (dz[k] * C[k]); // [K per W/m2]
    // Coupling to the neighbour or boundary above and below [-].
    double up = (k > 1 ? x[k - 1] : 2.0 * lambda[1] / dz[1]) * r;
    double down = (k < n ? x[k] : 2.0 * lambda[n] / dz[n]) * r;
    double macropore = 0.0; // [-]
    if (water && water->q) {
      // Upwind: only the water entering the layer brings its temperature; the water leaving
      // takes the layer's own, which leaves the layer's temperature as it is.
      up += kWaterHeatPerVolume * std::max(0.0, -water->q[k - 1]) * r;
      down += kWaterHeatPerVolume * std::max(0.0, water->q[k]) * r;
    }
    if (water && water->M) macropore = kWaterHeatPerVolume * std::max(0.0, water->M[k]) * r;
    a[k] = k > 1 ? -up : 0.0;
    c[k] = k < n ? -down : 0.0;
    b[k] = 1.0 + up + down + macropore;
    d[k] = Told[k] + macropore * (water ? water->macroporeTemperature : 0.0);
    if (k == 1) d[k] += up * surface;
    if (k == n) d[k] += down * lower;
  }
  for (int k = 2; k <= n; ++k) {
    const double p = a[k] / b[k - 1];
    b[k] -= p * c[k - 1];
    d[k] -= p * d[k - 1];
  }
  x[n] = d[n] / b[n];
  for (int k = n - 1; k >= 1; --k)
    x[k] = (d[k] - c[k] * x[k + 1]) / b[k];
}

double SurfaceNFactor(const SoilHeatParameters& parameters, const HeatCellInput& cell) {
  if (cell.nFactorAtDate >= 0.0) return cell.nFactorAtDate;
  const bool freezing = cell.airTemperature < 0.0;
  const double landuse = freezing ? cell.nFactorFreezing : cell.nFactorThawing;
  if (landuse >= 0.0) return landuse;
  return freezing ? parameters.nFactorFreezing : parameters.nFactorThawing;
}

void PrepareHeat(const HeatColumn& column, const double* T, HeatWork& w) {
  const soil_table_entry& soil = *column.soil;
  const SoilHeatParameters& p = *column.parameters;
  soil.UnfrozenFraction(w.liquid.data(), T, column.theta);
  ThermalConductivity(soil, w.liquid.data(), column.theta, p.lambdaWater, p.lambdaIce,
                      w.lambda.data());
  soil.UnfrozenFractionSlope(w.slope.data(), T, column.theta);
  LatentHeatTerm(soil.nLayers, column.theta, soil.theta_res.data(), p.latentHeat, p.rhoWater,
                 w.slope.data());
  soil.LayerHeatCapacities(T, w.capacity.data(), w.liquid.data(), w.slope.data(), column.theta,
                           p.rhoWater, p.cWater, p.cIce0, p.cIce20);
}

int HeatSubSteps(const HeatColumn& column, const double* T, double interval, HeatWork& w) {
  const soil_table_entry& soil = *column.soil;
  const SoilHeatParameters& p = *column.parameters;
  const HeatCellInput& cell = *column.cell;
  const int n = soil.nLayers;
  PrepareHeat(column, T, w);
  HeatFluxes(n, w.lambda.data(), soil.thickness.data(), T, cell.lowerBoundary, cell.airTemperature,
             w.nFactor, w.flux.data());
  // Only the change of layer 1 counts; the trial temperatures themselves are not needed.
  TemperatureChange(n, w.flux.data(), soil.thickness.data(), w.capacity.data(), interval,
                    w.change.data());
  const double change = std::fabs(w.change[1]);
  const double quarter = std::fabs((cell.airTemperature - T[1]) * 0.25);
  int count = 1;
  while ((change > quarter * count && interval / count > p.shortestStep) ||
         interval / count > p.longestStep)
    ++count;
  return count;
}

SubStepCounts CombineSubSteps(int heat, int water) {
  SubStepCounts s;
  if (heat <= 2 * water) {
    s.water = s.heat = std::max(heat, water);
    s.ratio = 1;
  } else {
    s.water = water;
    s.heat = water * (heat / water + 1);
    s.ratio = s.heat / water;
  }
  return s;
}

namespace {

// Passes of an implicit step across the freezing range, and how near the temperatures its
// fluxes were taken at must come to those that hold its heat [K]. The heat closes whatever the
// passes; they make the fluxes those of the temperatures reached.
constexpr int kHeatStepPasses = 20;
constexpr double kHeatStepTolerance = 1e-3;
// A layer's temperature is found when its heat is within what 1e-5 K would change at its least
// capacity, or its bracket within 1e-10 K.
constexpr double kHeldHeat = 1e-5;              // [K]
constexpr double kHeldTemperatureWidth = 1e-10; // [K]

// The heat of layer k against unfrozen water at 0 degC [J/m3], the enthalpy of its soil, water
// and ice as the layer's capacity counts them: the soil at its dry capacity, the water's liquid
// share at cWater and the rest as ice at the ice's capacity of its temperature (from the
// [heat_transfer] value at 0 degC to that at -20 degC), less the latent heat of the ice as
// LatentHeatTerm counts it, latent heat x water density x (theta - theta_res) x (1 - liquid
// share). Its slope over the temperature is the layer's apparent capacity, with the latent heat
// at the temperature where the water freezes (Kirchhoff: L + (c_w - c_i) T).
class LayerHeatFrom {
public:
  LayerHeatFrom(const HeatColumn& column, int k, double T0, double f0)
      : column_(column), k_(k), p_(*column.parameters) {
    const std::size_t i = static_cast<std::size_t>(k);
    const double theta = column.theta[k];
    dry_ = column.soil->DryDensity[i] * column.soil->DryHeatCapacity[i];
    water_ = theta * p_.rhoWater;
    freezing_ = std::max(0.0, theta - column.soil->theta_res[i]) * p_.rhoWater;
    unfrozen_ = f0 == 1.0;
    heat0_ = Heat(T0, f0);
  }
  // The heat taken up from T0 to T1 [J/m3].
  double operator()(double T1) const {
    return Heat(T1, column_.soil->UnfrozenFractionOfLayer(k_, T1, column_.theta[k_])) - heat0_;
  }
  bool Unfrozen() const { return unfrozen_; }
  double UnfrozenCapacity() const { return dry_ + water_ * p_.cWater; } // [J/(m3 K)]
  double LeastCapacity() const {
    return dry_ + water_ * std::min({p_.cWater, p_.cIce0, p_.cIce20});
  }

private:
  double Heat(double T, double f) const {
    return dry_ * T + water_ * (f * p_.cWater * T + (1.0 - f) * IceHeat(T)) -
           freezing_ * (1.0 - f) * p_.latentHeat;
  }
  // Sensible heat of ice from 0 degC to T, its capacity linear from cIce0 at 0 degC to cIce20
  // at -20 degC and cIce20 below [J/kg].
  double IceHeat(double T) const {
    const double c0 = p_.cIce0, c20 = p_.cIce20;
    if (T >= 0.0) return c0 * T;
    if (T >= -20.0) return c0 * T + (c0 - c20) * T * T / 40.0;
    return -10.0 * c0 + 10.0 * c20 + c20 * T;
  }
  const HeatColumn& column_;
  int k_;
  const SoilHeatParameters& p_;
  double dry_ = 0.0, water_ = 0.0, freezing_ = 0.0; // [J/(m3 K)], [kg/m3], [kg/m3]
  bool unfrozen_ = false;
  double heat0_ = 0.0; // [J/m3]
};

// Whether layer k keeps all its water liquid at T [-].
bool Unfrozen(const HeatColumn& column, int k, double T) {
  return column.soil->UnfrozenFractionOfLayer(k, T, column.theta[k]) == 1.0;
}

} // namespace

double TemperatureOfHeat(const HeatColumn& column, int k, double T0, double liquid0, double heat,
                         double guess) {
  if (heat == 0.0 || !std::isfinite(heat)) return T0 + heat;
  const LayerHeatFrom taken(column, k, T0, liquid0);
  if (taken.Unfrozen()) {
    const double T1 = T0 + heat / taken.UnfrozenCapacity(); // one capacity while all is liquid
    if (Unfrozen(column, k, T1)) return T1;
  }
  // The heat rises with the temperature, steeply across the freezing range, gently beside it.
  // The start takes none; the way at the least capacity of the layer (all its water at the least
  // of the water's and the ice's capacities, no latent heat) takes it all: the temperature lies
  // between. Secant steps from the start and the guess, kept within what is known of that
  // bracket, and every third step a bisection once both ends are known.
  const double least = taken.LeastCapacity(); // [J/(m3 K)]
  const double far = T0 + heat / least;       // [degC]
  if (far == T0) return T0; // less heat than the last digit of the temperature shows
  const double tolerance = kHeldHeat * least; // [J/m3]
  // Below (too little heat) and above (too much): known ends have their excess, the far end
  // none yet.
  double lo = heat > 0.0 ? T0 : far, hi = heat > 0.0 ? far : T0;
  bool loKnown = heat > 0.0, hiKnown = heat < 0.0;
  double x0 = T0, f0 = -heat; // the last two points [degC], their excess heat [J/m3]
  double x1 = std::isfinite(guess) && guess > lo && guess < hi ? guess : 0.5 * (T0 + far);
  for (int pass = 0; pass < 100; ++pass) {
    const double f1 = taken(x1) - heat;
    if (std::fabs(f1) <= tolerance) return x1;
    if (f1 < 0.0) {
      lo = x1;
      loKnown = true;
    } else {
      hi = x1;
      hiKnown = true;
    }
    if (hi - lo <= kHeldTemperatureWidth) return x1;
    double next = f1 != f0 ? x1 - f1 * (x1 - x0) / (f1 - f0) : 0.5 * (lo + hi);
    if (!(next > lo && next < hi) || (loKnown && hiKnown && pass % 3 == 2)) next = 0.5 * (lo + hi);
    x0 = x1;
    f0 = f1;
    x1 = next;
  }
  return x1;
}

void HeatStep(const HeatColumn& column, const HeatCarryingWater& water, double dt, double* T,
              HeatWork& w) {
  const soil_table_entry& soil = *column.soil;
  const SoilHeatParameters& p = *column.parameters;
  const HeatCellInput& cell = *column.cell;
  const int n = soil.nLayers;
  const double* dz = soil.thickness.data();
  PrepareHeat(column, T, w);
  for (int k = 1; k <= n; ++k)
    w.start[static_cast<std::size_t>(k)] = T[k];
  if (p.method < 11) {
    HeatFluxes(n, w.lambda.data(), dz, T, cell.lowerBoundary, cell.airTemperature, w.nFactor,
               w.flux.data());
    TemperatureChange(n, w.flux.data(), dz, w.capacity.data(), dt, w.change.data());
    // The heat the fluxes bring, C dT, at the temperature that holds it with the latent heat of
    // the way there; a layer that stays unfrozen has one capacity all the way.
    for (int k = 1; k <= n; ++k) {
      const std::size_t i = static_cast<std::size_t>(k);
      if (w.liquid[i] == 1.0 && Unfrozen(column, k, T[k] + w.change[i])) continue;
      w.change[i] = TemperatureOfHeat(column, k, T[k], w.liquid[i], w.capacity[i] * w.change[i],
                                      T[k] + w.change[i]) -
                    T[k];
    }
    ApplyTemperatureChange(n, T, w.start.data(), w.change.data(), w.flux.data(), true,
                           cell.lowerBoundary, cell.airTemperature);
    return;
  }
  HeatBoundaries boundaries;
  boundaries.airTemperature = cell.airTemperature;
  boundaries.nFactor = w.nFactor;
  boundaries.lowerTemperature = cell.lowerBoundary;
  boundaries.heatFlux = p.heatFluxBoundary;
  boundaries.lowerHeatFlux = cell.lowerHeatFlux;
  const HeatCarryingWater* carried = p.method >= 12 ? &water : nullptr;
  ImplicitHeatStep(n, w.lambda.data(), w.capacity.data(), dz, w.start.data(), boundaries, carried,
                   dt, w.a.data(), w.b.data(), w.c.data(), w.d.data(), w.x.data());
  bool phaseChange = false;
  for (int k = 1; k <= n && !phaseChange; ++k)
    phaseChange = w.liquid[static_cast<std::size_t>(k)] != 1.0 ||
                  !Unfrozen(column, k, w.x[static_cast<std::size_t>(k)]);
  if (!phaseChange) {
    for (int k = 1; k <= n; ++k)
      T[k] = w.x[static_cast<std::size_t>(k)];
    return;
  }
  // The latent heat of the step exactly: each solve moves heat C (x - T) into every layer, at
  // the capacities C of the temperatures T it started from; the heat taken up so far is held at
  // the temperature that holds it, and the next solve starts from there with the capacities
  // there, until the temperatures the fluxes were taken at hold the heat the fluxes brought.
  // Whatever the passes, the heat of every layer is what the last solve moved into it.
  for (int k = 0; k <= n; ++k) {
    const std::size_t i = static_cast<std::size_t>(k);
    w.taken[i] = 0.0;
    w.consistent[i] = T[k];
    w.stepCapacity[i] = w.capacity[i];
  }
  HeatBoundaries later = boundaries;
  if (boundaries.heatFlux) {
    // The boundary's temperature comes from the layer's temperature at the start of the step.
    later.heatFlux = false;
    later.lowerTemperature =
        boundaries.lowerHeatFlux * dz[n] / (2.0 * w.lambda[static_cast<std::size_t>(n)]) + T[n];
  }
  for (int pass = 1;; ++pass) {
    double furthest = 0.0; // [K]
    for (int k = 1; k <= n; ++k) {
      const std::size_t i = static_cast<std::size_t>(k);
      w.taken[i] += w.stepCapacity[i] * (w.x[i] - w.consistent[i]);
      const double held = TemperatureOfHeat(column, k, w.start[i], w.liquid[i], w.taken[i], w.x[i]);
      furthest = std::max(furthest, std::fabs(held - w.x[i]));
      w.consistent[i] = held;
    }
    if (furthest <= kHeatStepTolerance || pass == kHeatStepPasses) break;
    soil.UnfrozenFraction(w.stepShare.data(), w.consistent.data(), column.theta);
    soil.UnfrozenFractionSlope(w.stepSlope.data(), w.consistent.data(), column.theta);
    LatentHeatTerm(n, column.theta, soil.theta_res.data(), p.latentHeat, p.rhoWater,
                   w.stepSlope.data());
    soil.LayerHeatCapacities(w.consistent.data(), w.stepCapacity.data(), w.stepShare.data(),
                             w.stepSlope.data(), column.theta, p.rhoWater, p.cWater, p.cIce0,
                             p.cIce20);
    // The solve of C (x - consistent) + taken = the heat the fluxes bring at x: the backward-Euler
    // system with consistent - taken / C in place of the start temperatures.
    for (int k = 1; k <= n; ++k) {
      const std::size_t i = static_cast<std::size_t>(k);
      w.base[i] = w.consistent[i] - w.taken[i] / w.stepCapacity[i];
    }
    ImplicitHeatStep(n, w.lambda.data(), w.stepCapacity.data(), dz, w.base.data(), later, carried,
                     dt, w.a.data(), w.b.data(), w.c.data(), w.d.data(), w.x.data());
  }
  for (int k = 1; k <= n; ++k)
    T[k] = w.consistent[static_cast<std::size_t>(k)];
}

void FreezingTemperatures(const soil_table_entry& soil, double threshold, double* out) {
  const int points = soil.nFreezePoints;
  for (int k = 1; k <= soil.nLayers; ++k) {
    const std::vector<double>& table = soil.unfrozenTable[static_cast<std::size_t>(k)];
    // The liquid share falls with the temperature: the first point at or below the threshold
    // is found by bisection.
    const auto first = std::partition_point(table.begin() + 1, table.begin() + points + 1,
                                            [threshold](double f) { return f > threshold; });
    const auto i = std::min<std::ptrdiff_t>(first - table.begin(), points);
    out[k] = static_cast<double>(i) * soil.freezeRange / points;
  }
  out[0] = out[1];
}

ThawState ThawDepth(const HeatColumn& column, const double* T, double groundwaterLevel,
                    HeatWork& w) {
  const soil_table_entry& soil = *column.soil;
  const HeatCellInput& cell = *column.cell;
  const int n = soil.nLayers;
  const double* z = column.z;
  double* Tf = w.freezing.data();
  FreezingTemperatures(soil, column.parameters->frozenShare, Tf);
  ThawState s;
  for (int k = 1; k < n; ++k) {
    if (!(T[k] > Tf[k] && Tf[k] >= T[k + 1])) continue;
    const double upper = (z[k - 1] + z[k]) / 2.0; // layer centres [m]
    const double lower = (z[k] + z[k + 1]) / 2.0;
    s.thawDepth = upper + (Tf[k] - T[k]) / (T[k + 1] - T[k]) * (lower - upper) - z[0];
  }
  if (n >= 1 && T[n] > Tf[n] && cell.lowerBoundary <= Tf[n]) s.thawDepth = z[n] - z[0];
  if (cell.frozenInGroundwater)
    for (int k = 1; k <= n; ++k)
      if (z[0] - z[k] > -s.thawDepth && T[k] <= Tf[k] && groundwaterLevel <= k)
        s.frozenInGroundwater += soil.thickness[static_cast<std::size_t>(k)];
  return s;
}

} // namespace torrix
