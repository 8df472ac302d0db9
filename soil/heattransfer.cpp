// Soil heat transfer of a cell; see soil/heattransfer.h.
#include "soil/heattransfer.h"

#include "tables/soiltable.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace torrix {

// One element more than layers, so that layers keep their indices 1..n and the fluxes have element
// 0 for the surface.
HeatWork::HeatWork(int n) {
  const std::size_t s = static_cast<std::size_t>(n) + 1;
  for (std::vector<double>* v : {&liquid, &lambda, &latent, &capacity, &flux, &change, &start,
                                 &trial, &slope, &a, &b, &c, &d, &x, &freezing})
    v->assign(s, 0.0);
  // Comes after the loop, which sets this array to 0 too: a column starts fully liquid.
  liquid.assign(s, 1.0);
}

// Must run before ThermalConductivity uses the record, and again whenever theta_sat, the dry
// conductivity or lambdaWater changes, since the factors are not refreshed there.
void SaturatedConductivityFactors(soil_table_entry& soil, double lambdaWater) {
  const std::size_t size = static_cast<std::size_t>(soil.nLayers) + 1;
  soil.heatSolidFactor.assign(size, 0.0);
  soil.heatWaterFactor.assign(size, 0.0);
  soil.heatSolidLog.assign(size, 0.0);
  for (std::size_t k = 1; k < size; ++k) {
    // A dry conductivity of 0 gives a logarithm of minus infinity, which the later exponential
    // turns back into 0 while theta_sat is below 1.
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
    // From a liquid share of 0.99 on, the small rest of ice is left out, in step with the unfrozen
    // case below.
    const double ice = f < kUnfrozen ? (1.0 - f) * theta[k] * logIce : 0.0;
    // A nearly full layer is treated as holding no air, so its solid and water share is taken as
    // 1. Unfrozen, it needs only the product of the two stored factors and no exponential.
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

// Works in place: slope comes in as the change of the liquid share per kelvin and leaves as a heat
// capacity [J/(m3 K)]. A second call on the same values would scale them twice. Water at or below
// the residual content releases no latent heat.
void LatentHeatTerm(int n, const double* theta, const double* thetaRes, double latentHeat,
                    double rhoWater, double* slope) {
  for (int k = 1; k <= n; ++k) {
    const double water = theta[k] - thetaRes[k];
    slope[k] = water > 0.0 ? slope[k] * latentHeat * rhoWater * water : 0.0;
  }
}

// G[k] is the flux through the bottom of layer k, positive upward, and G[0] the one through the
// surface. The two outer fluxes span half a layer, hence the factor 2: lambda 1.5, dz 0.1 m, T[1]
// = 2 and air at -3 with n-factor 1 give 150 W/m2 out of the soil.
void HeatFluxes(int n, const double* lambda, const double* dz, const double* T,
                double lowerTemperature, double airTemperature, double nFactor, double* G) {
  G[0] = -2.0 * lambda[1] / dz[1] * (airTemperature * nFactor - T[1]);
  for (int k = 1; k < n; ++k)
    G[k] = -lambda[k] * (T[k] - T[k + 1]) / ((dz[k] + dz[k + 1]) / 2.0);
  G[n] = -2.0 * lambda[n] / dz[n] * (T[n] - lowerTemperature);
}

// A layer gains what enters through its bottom and loses what leaves through its top. With dt =
// 3600 s, dz = 0.1 m, C = 2e6 J/(m3 K) and a surplus of 50 W/m2 it warms by 0.9 K.
void TemperatureChange(int n, const double* G, const double* dz, const double* C, double dt,
                       double* dT) {
  for (int k = 1; k <= n; ++k)
    dT[k] = dt / (dz[k] * C[k]) * (G[k] - G[k - 1]);
}

// With limit set, an explicit step cannot overshoot the neighbours that drive it. Told must be a
// separate copy, because the upward loop has already changed T[k + 1] when layer k needs it.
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
    // Heat leaves on both sides here, so the cooler neighbour is the floor; the next case gains on
    // both sides and has the warmer one as ceiling. When heat passes through, the side it comes
    // from caps the warming.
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

// Solves all new temperatures together from the fluxes at the end of the step, as a tridiagonal
// system with a below, b on and c above the diagonal. x serves twice: it holds the conductances
// between layers while the rows are built, then the solution.
void ImplicitHeatStep(int n, const double* lambda, const double* C, const double* dz,
                      const double* Told, const HeatBoundaries& boundaries,
                      const HeatCarryingWater* water, double dt, double* a, double* b, double* c,
                      double* d, double* x) {
  const double surface = boundaries.airTemperature * boundaries.nFactor;
  // A given flux is turned into the temperature half a layer below that would drive it against the
  // old T[n]: 0.06 W/m2 with dz 0.5 m and lambda 1.5 lies 0.01 K above Told[n].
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
      // Water flux q is positive upward like the heat flux, so inflow from below is a positive
      // q[k] and inflow from above a negative q[k - 1].
      down += kWaterHeatPerVolume * std::max(0.0, water->q[k]) * r;
    }
    if (water && water->M) macropore = kWaterHeatPerVolume * std::max(0.0, water->M[k]) * r;
    // The outermost rows have no neighbour in the matrix; their coupling stays in b and its known
    // boundary temperature goes to the right-hand side d.
    a[k] = k > 1 ? -up : 0.0;
    c[k] = k < n ? -down : 0.0;
    b[k] = 1.0 + up + down + macropore;
    d[k] = Told[k] + macropore * (water ? water->macroporeTemperature : 0.0);
    if (k == 1) d[k] += up * surface;
    if (k == n) d[k] += down * lower;
  }
  // Forward elimination, which changes b and d, so the rows must be rebuilt for each step. No
  // pivoting is needed as b exceeds the sum of the neighbour couplings.
  for (int k = 2; k <= n; ++k) {
    const double p = a[k] / b[k - 1];
    b[k] -= p * c[k - 1];
    d[k] -= p * d[k - 1];
  }
  // From here on x holds temperatures; back substitution runs upward because each layer needs the
  // one below.
  x[n] = d[n] / b[n];
  for (int k = n - 1; k >= 1; --k)
    x[k] = (d[k] - c[k] * x[k + 1]) / b[k];
}

// The first value given wins: date, then land use, then settings. Negative means not given,
// whereas 0 is a valid factor. Air at exactly 0 degC counts as thawing.
double SurfaceNFactor(const SoilHeatParameters& parameters, const HeatCellInput& cell) {
  if (cell.nFactorAtDate >= 0.0) return cell.nFactorAtDate;
  const bool freezing = cell.airTemperature < 0.0;
  const double landuse = freezing ? cell.nFactorFreezing : cell.nFactorThawing;
  if (landuse >= 0.0) return landuse;
  return freezing ? parameters.nFactorFreezing : parameters.nFactorThawing;
}

// The order matters: conductivity needs the liquid share, and the capacities need both that share
// and the slope already converted to latent heat.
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

// Tries one explicit step over the whole interval and splits it until layer 1 changes by at most a
// quarter of its difference to the air per sub-step. T is left unchanged; w.nFactor must be set
// beforehand.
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
  // With a change of 3 K, a quarter of 1 K and an interval of 3600 s, count ends at 3. The
  // shortest step only stops further splitting, so 100 s with a limit of 60 s may still become two
  // of 50 s; the longest step holds regardless of the change.
  while ((change > quarter * count && interval / count > p.shortestStep) ||
         interval / count > p.longestStep)
    ++count;
  return count;
}

// Heat sub-steps must be a whole multiple of the water sub-steps. Heat 5 and water 3 share 5
// steps; heat 7 and water 3 give 9 heat steps, three per water step. water must be at least 1.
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

void HeatStep(const HeatColumn& column, const HeatCarryingWater& water, double dt, double* T,
              HeatWork& w) {
  const soil_table_entry& soil = *column.soil;
  const SoilHeatParameters& p = *column.parameters;
  const HeatCellInput& cell = *column.cell;
  const int n = soil.nLayers;
  const double* dz = soil.thickness.data();
  PrepareHeat(column, T, w);
  // T is overwritten layer by layer, while both schemes need the temperatures of the start of the
  // step.
  for (int k = 1; k <= n; ++k)
    w.start[static_cast<std::size_t>(k)] = T[k];
  // Methods below 11 step explicitly, 11 implicitly by conduction alone, and from 12 on the moving
  // water carries heat too.
  if (p.method < 11) {
    HeatFluxes(n, w.lambda.data(), dz, T, cell.lowerBoundary, cell.airTemperature, w.nFactor,
               w.flux.data());
    TemperatureChange(n, w.flux.data(), dz, w.capacity.data(), dt, w.change.data());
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
  ImplicitHeatStep(n, w.lambda.data(), w.capacity.data(), dz, w.start.data(), boundaries,
                   p.method >= 12 ? &water : nullptr, dt, w.a.data(), w.b.data(), w.c.data(),
                   w.d.data(), w.x.data());
  for (int k = 1; k <= n; ++k)
    T[k] = w.x[static_cast<std::size_t>(k)];
}

void FreezingTemperatures(const soil_table_entry& soil, double threshold, double* out) {
  const int points = soil.nFreezePoints;
  for (int k = 1; k <= soil.nLayers; ++k) {
    const std::vector<double>& table = soil.unfrozenTable[static_cast<std::size_t>(k)];
    // The liquid share falls with the temperature: the first point at or below the threshold
    // is found by bisection.
    const auto first = std::partition_point(table.begin() + 1, table.begin() + points + 1,
                                            [threshold](double f) { return f > threshold; });
    // If no point falls to the threshold, the search ends one past the last point, and the last
    // point is used. Of 100 points, point 20 stands for a fifth of freezeRange.
    const auto i = std::min<std::ptrdiff_t>(first - table.begin(), points);
    out[k] = static_cast<double>(i) * soil.freezeRange / points;
  }
  out[0] = out[1];
}

// The depth is a height relative to the surface, so it is negative downward. Later layers
// overwrite earlier hits: the deepest change from thawed to frozen counts.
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
    // Temperature is taken as linear between the centres: with 2 above, -1 below, a freezing
    // temperature of 0 and centres 0.05 m and 0.15 m deep, the result is about -0.117 m. The test
    // above ensures T[k] > T[k + 1], so the divisor is never 0.
    s.thawDepth = upper + (Tf[k] - T[k]) / (T[k + 1] - T[k]) * (lower - upper) - z[0];
  }
  // The loop compares pairs of layers only; a thawed last layer over a frozen lower boundary is
  // thawed down to the bottom of the profile.
  if (n >= 1 && T[n] > Tf[n] && cell.lowerBoundary <= Tf[n]) s.thawDepth = z[n] - z[0];
  // groundwaterLevel is compared with the layer number, not with a height. A frozen layer whose
  // bottom lies below the thaw depth counts with its full thickness, even when the thaw front runs
  // through it.
  if (cell.frozenInGroundwater)
    for (int k = 1; k <= n; ++k)
      if (z[0] - z[k] > -s.thawDepth && T[k] <= Tf[k] && groundwaterLevel <= k)
        s.frozenInGroundwater += soil.thickness[static_cast<std::size_t>(k)];
  return s;
}

} // namespace torrix
