// The soil heat of a column (soil/heat/heattransfer.h): conduction against the analytic solutions
// of a half-space (a daily surface wave, a step change of the surface) and the freezing and
// thawing fronts of Neumann's solution, with values from tests/data/soil/heat_analytic.py; the
// heat balance of every kind of step; heat carried by water; and the edge cases of the sub-step
// count, the thaw depth, the conductivity, the latent term and the limits, one table.
#include "soil/heat/heattransfer.h"
#include "tables/soiltable.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

namespace {

using torrix::HeatBoundaries;
using torrix::HeatCarryingWater;

std::size_t Level(int k) {
  return static_cast<std::size_t>(k);
}

// Keys and values of tests/data/soil/heat_analytic.txt.
std::map<std::string, double> AnalyticHeat() {
  return torrix::test::ScriptValues("soil/heat_analytic.txt");
}

// What a soil is made of.
struct Composition {
  double lambdaSolid = 2.5; // dry conductivity [W/(m K)]
  double rhoDry = 1600.0;   // [kg/m3]
  double cDry = 800.0;      // [J/(kg K)]
  double thetaSat = 0.4;    // [-]
  double thetaRes = 0.0;    // [-]
  double alpha = 10.0;      // of the freezing curve [1/m]
  double n = 4.0;           // of the freezing curve [-]
  double factor = 1.0;      // temperature factor of the freezing curve [-]
};

// The composition and water of the analytic cases.
Composition AnalyticSoil(std::map<std::string, double>& v) {
  return {v["lambda_solid"], v["rho_dry"], v["c_dry"], v["theta_sat"], 0.0,
          v["alpha"],        v["n"],       v["factor"]};
}

torrix::SoilHeatParameters AnalyticParameters(std::map<std::string, double>& v, int method) {
  torrix::SoilHeatParameters p;
  p.method = method;
  p.lambdaWater = v["lambda_water"];
  p.lambdaIce = v["lambda_ice"];
  p.latentHeat = v["latent"];
  p.rhoWater = v["rho_water"];
  p.cWater = v["c_water"];
  p.cIce0 = p.cIce20 = v["c_ice"]; // one ice capacity at every temperature
  return p;
}

// A column of one soil (or two, layer by layer) with its contents, temperatures and heat
// arrays; the surface at height 0.
struct HeatSoil {
  soil_table_entry soil;
  int n = 0;
  std::vector<double> theta, z, T;
  torrix::SoilHeatParameters parameters;
  torrix::HeatCellInput cell;
  torrix::HeatWork work;

  HeatSoil(const std::vector<double>& thickness, const std::vector<Composition>& layers,
           double water, double temperature, const torrix::SoilHeatParameters& p = {})
      : n(static_cast<int>(thickness.size())), parameters(p), work(n) {
    soil.AllocateLayers(n);
    theta.assign(Level(n) + 1, water);
    T.assign(Level(n) + 1, temperature);
    z.assign(Level(n) + 1, 0.0);
    for (int k = 0; k <= n; ++k) {
      const std::size_t i = Level(k);
      const Composition& c = layers[std::min(i, layers.size() - 1)];
      soil.thickness[i] = thickness[k == 0 ? 0 : i - 1];
      soil.theta_sat[i] = c.thetaSat;
      soil.theta_res[i] = c.thetaRes;
      soil.alpha[i] = c.alpha;
      soil.Par_n[i] = c.n;
      soil.Par_m[i] = 1.0 - 1.0 / c.n;
      soil.DryThermalConduct[i] = c.lambdaSolid;
      soil.DryDensity[i] = c.rhoDry;
      soil.DryHeatCapacity[i] = c.cDry;
      if (k > 0) {
        soil.BuildFreezingTables(k, c.factor);
        z[i] = z[i - 1] - soil.thickness[i];
      }
    }
    torrix::SaturatedConductivityFactors(soil, parameters.lambdaWater);
  }
  HeatSoil(int layers, double dz, const Composition& c, double water, double temperature,
           const torrix::SoilHeatParameters& p = {})
      : HeatSoil(std::vector<double>(Level(layers), dz), {c}, water, temperature, p) {}

  torrix::HeatColumn Column() const { return {&soil, &parameters, &cell, theta.data(), z.data()}; }
  void Step(double dt, const HeatCarryingWater& water = {}) {
    torrix::HeatStep(Column(), water, dt, T.data(), work);
  }
  double Dz(int k) const { return soil.thickness[Level(k)]; }
  // Layer whose centre lies at depth [m].
  int LayerAt(double depth) const { return static_cast<int>(std::lround(depth / Dz(1) + 0.5)); }
  // Heat of the layers against 0 degC with the capacities of the last step [J/m2].
  double Heat(const std::vector<double>& temperatures) const {
    double h = 0.0;
    for (int k = 1; k <= n; ++k)
      h += Dz(k) * work.capacity[Level(k)] * temperatures[Level(k)];
    return h;
  }
};

// A daily wave of the air over a saturated unfrozen soil: after eight days, at three depths,
// its amplitude is A exp(-z/d) and it lags by (z/d)/omega, within 5 % (damping depth d =
// sqrt(2 kappa / omega), Carslaw and Jaeger 1959, section 2.6). Layers of 2 cm down to 1.2 m
// (ten damping depths), steps of 2 min (explicit) and 5 min (implicit); the explicit step takes the
// air at the start of its step, the implicit one at its end.
TEST(SoilHeatAnalytic, SurfaceWaveIsDampedAndLagged) {
  std::map<std::string, double> v = AnalyticHeat();
  const double mean = v["sin_mean"], amplitude = v["sin_amplitude"], period = v["sin_period"];
  const double omega = 2.0 * std::numbers::pi / period;
  struct Case {
    int method;
    double dt; // [s], within the explicit step's stability
  } cases[] = {{10, 120.0}, {11, 300.0}};
  for (const auto [method, dt] : cases) {
    const int perPeriod = static_cast<int>(period / dt);
    HeatSoil s(60, 0.02, AnalyticSoil(v), v["theta_sat"], mean, AnalyticParameters(v, method));
    s.cell.lowerBoundary = mean;
    std::vector<double> sine(3, 0.0), cosine(3, 0.0);
    for (int step = 0; step < 8 * perPeriod; ++step) {
      const double air = method < 11 ? step * dt : (step + 1) * dt; // [s]
      s.cell.airTemperature = mean + amplitude * std::sin(omega * air);
      s.Step(dt);
      if (step < 7 * perPeriod) continue;
      const double t = (step + 1) * dt;
      for (int i = 0; i < 3; ++i) {
        const double dev = s.T[Level(s.LayerAt(v["sin_depth_" + std::to_string(i)]))] - mean;
        sine[Level(i)] += 2.0 / perPeriod * dev * std::sin(omega * t);
        cosine[Level(i)] += 2.0 / perPeriod * dev * std::cos(omega * t);
      }
    }
    for (int i = 0; i < 3; ++i) {
      const std::string at = std::to_string(i);
      const double a = std::hypot(sine[Level(i)], cosine[Level(i)]);
      const double lag = std::atan2(-cosine[Level(i)], sine[Level(i)]) / omega;
      EXPECT_NEAR(a, v["sin_amplitude_" + at], 0.05 * v["sin_amplitude_" + at])
          << "method " << method << ", depth " << v["sin_depth_" + at];
      EXPECT_NEAR(lag, v["sin_lag_" + at], 0.05 * v["sin_lag_" + at])
          << "method " << method << ", depth " << v["sin_depth_" + at];
    }
  }
}

// The surface of an unsaturated unfrozen soil jumps from 5 to 20 degC: after a day the
// temperatures follow Ts + (Ti - Ts) erf(z / (2 sqrt(kappa t))) within 1 % of the jump, at
// four depths (Carslaw and Jaeger 1959, section 2.4). Layers of 1 cm down to 1 m, steps of
// 30 s.
TEST(SoilHeatAnalytic, StepChangeFollowsTheErrorFunction) {
  std::map<std::string, double> v = AnalyticHeat();
  const double initial = v["step_initial"], surface = v["step_surface"];
  for (int method : {10, 11}) {
    HeatSoil s(100, 0.01, AnalyticSoil(v), v["step_theta"], initial, AnalyticParameters(v, method));
    s.cell.lowerBoundary = initial;
    s.cell.airTemperature = surface;
    const double dt = 30.0;
    for (int step = 0; step < static_cast<int>(v["step_time"] / dt); ++step)
      s.Step(dt);
    for (int i = 0; i < 4; ++i) {
      const std::string at = std::to_string(i);
      EXPECT_NEAR(s.T[Level(s.LayerAt(v["step_depth_" + at]))], v["step_temperature_" + at],
                  0.01 * std::fabs(surface - initial))
          << "method " << method << ", depth " << v["step_depth_" + at];
    }
  }
}

// A saturated soil at 2 degC under an air of -5 degC freezes from the top, and a frozen one at
// -2 degC under 5 degC thaws: the front, where the profile crosses the freezing temperature,
// follows Neumann's two-phase solution X = 2 g sqrt(kappa t) (Carslaw and Jaeger 1959, section
// 11.2) within 5 % after 5 and 10 days. The soil freezes over a range (a tenth of a degree
// around -0.11 degC) where the solution has it freeze at once; the latent heat enters as an
// apparent capacity, evaluated at the start of each step. A column of 2 m: layers of 2 cm and
// steps of 1 min (explicit), or 1 cm and 5 min (implicit). The thaw front is the thaw depth of the
// column.
TEST(SoilHeatAnalytic, FreezingAndThawingFrontsFollowNeumann) {
  std::map<std::string, double> v = AnalyticHeat();
  struct Case {
    const char* name; // freeze or thaw
    int method;
    double dz; // [m]
    double dt; // [s]
  } cases[] = {{"freeze", 10, 0.02, 60.0},
               {"freeze", 11, 0.01, 300.0},
               {"thaw", 10, 0.02, 60.0},
               {"thaw", 11, 0.01, 300.0}};
  for (const Case& c : cases) {
    const std::string name = c.name;
    const double initial = v[name + "_initial"];
    HeatSoil s(static_cast<int>(2.0 / c.dz + 0.5), c.dz, AnalyticSoil(v), v["theta_sat"], initial,
               AnalyticParameters(v, c.method));
    s.cell.lowerBoundary = initial;
    s.cell.airTemperature = v[name + "_surface"];
    double t = 0.0;
    for (int i = 0; i < 2; ++i) {
      const double until = v[name + "_time_" + std::to_string(i)];
      for (; t < until - c.dt / 2.0; t += c.dt)
        s.Step(c.dt);
      double front = 0.0; // [m]
      if (name == "thaw") {
        front = -torrix::ThawDepth(s.Column(), s.T.data(), s.n, s.work).thawDepth;
      } else {
        std::vector<double> Tf(Level(s.n) + 1);
        torrix::FreezingTemperatures(s.soil, 0.5, Tf.data());
        for (int k = 1; k < s.n && front == 0.0; ++k)
          if (s.T[Level(k)] <= Tf[Level(k)] && Tf[Level(k)] < s.T[Level(k + 1)])
            front =
                (k - 0.5 + (Tf[Level(k)] - s.T[Level(k)]) / (s.T[Level(k + 1)] - s.T[Level(k)])) *
                s.Dz(1);
      }
      const double expected = v[name + "_front_" + std::to_string(i)];
      EXPECT_NEAR(front, expected, 0.05 * expected)
          << name << ", method " << c.method << ", day " << until / 86400.0;
    }
  }
}

// The heat of one step closes to rounding against what crossed the column's boundaries: the
// interior fluxes leave one layer and enter the next. The column: six unsaturated layers of
// two soils and different thicknesses and contents, from 1 to 9 degC, under 20 degC air with an
// n-factor of 0.8 above 3 degC at the bottom. What crosses [J/m2 per s]: conduction through
// the surface 2 lambda1/dz1 (Tair nf - T1) and the bottom 2 lambda_n/dz_n (Tlow - T_n), at the
// old temperatures (explicit) or the new ones (implicit), with the heat-flux boundary HF + 2
// lambda_n/dz_n (Told_n - T_n); water flowing through at one rate brings c_w |q| of the
// temperature it enters with and takes it at the temperature of the layer it leaves.
TEST(SoilHeatBalance, EveryStepClosesWithWhatCrossedItsBoundaries) {
  const Composition loam{1.8, 1500.0, 850.0, 0.45, 0.05};
  const Composition sand{4.0, 1700.0, 750.0, 0.38, 0.03};
  const std::vector<double> dz{0.05, 0.1, 0.1, 0.2, 0.3, 0.5};
  const double cw = torrix::kWaterHeatPerVolume, dt = 600.0, nf = 0.8;
  struct Case {
    const char* name;
    int method;
    double q;        // one water flux through every boundary, up + [m/s]
    bool heatFlux;   // lower boundary by heat flux
    double heatFlow; // HF [W/m2]
  } cases[] = {{"explicit conduction", 10, 0.0, false, 0.0},
               {"implicit conduction", 11, 0.0, false, 0.0},
               {"heat-flux boundary", 11, 0.0, true, 12.0},
               {"water seeping down", 12, -3e-6, false, 0.0},
               {"water rising", 12, 2e-6, false, 0.0}};
  for (const Case& c : cases) {
    torrix::SoilHeatParameters p;
    p.method = c.method;
    p.heatFluxBoundary = c.heatFlux;
    HeatSoil s(dz, {loam, loam, loam, sand}, 0.2, 0.0, p);
    for (int k = 1; k <= s.n; ++k) {
      s.theta[Level(k)] = 0.12 + 0.03 * k;
      s.T[Level(k)] = 1.0 + 1.6 * (k - 1);
    }
    s.cell.airTemperature = 20.0;
    s.cell.nFactorAtDate = nf;
    s.cell.lowerBoundary = 3.0;
    s.cell.lowerHeatFlux = c.heatFlow;
    s.work.nFactor = torrix::SurfaceNFactor(p, s.cell);
    std::vector<double> q(Level(s.n) + 1, c.q);
    const std::vector<double> before = s.T;
    s.Step(dt, {q.data(), nullptr, 0.0});
    const std::vector<double>& at = c.method < 11 ? before : s.T; // the fluxes' temperatures
    const double lambda1 = s.work.lambda[1], lambdaN = s.work.lambda[Level(s.n)];
    const double surfaceTemperature = 20.0 * nf;
    double crossed = 2.0 * lambda1 / dz[0] * (surfaceTemperature - at[1]); // [W/m2]
    const double bottom = 2.0 * lambdaN / dz.back();
    crossed += c.heatFlux ? c.heatFlow + bottom * (before[Level(s.n)] - s.T[Level(s.n)])
                          : bottom * (3.0 - at[Level(s.n)]);
    if (c.q < 0.0) crossed += cw * -c.q * (surfaceTemperature - s.T[Level(s.n)]);
    if (c.q > 0.0) crossed += cw * c.q * (3.0 - s.T[1]);
    const double change = s.Heat(s.T) - s.Heat(before);
    EXPECT_NEAR(change, crossed * dt, 1e-9 * std::fabs(crossed * dt)) << c.name;
    EXPECT_GT(std::fabs(change), 1e4) << c.name; // heat moved
  }
}

// Insulated on both sides (the air and the lower boundary at the temperatures of the layers
// next to them, every step), a column keeps its heat while its profile evens out: 20000
// explicit steps of 2 min with the limits on, the heat within 1e-11 of what it was.
TEST(SoilHeatBalance, InsulatedColumnKeepsItsHeat) {
  torrix::SoilHeatParameters p;
  p.method = 10;
  HeatSoil s({0.05, 0.1, 0.1, 0.2, 0.3}, {Composition{}}, 0.25, 0.0, p);
  for (int k = 1; k <= s.n; ++k)
    s.T[Level(k)] = k % 2 ? 12.0 + k : 3.0 * k;
  s.Step(0.0); // the capacities
  const double start = s.Heat(s.T);
  for (int step = 0; step < 20000; ++step) {
    s.cell.airTemperature = s.T[1];
    s.cell.lowerBoundary = s.T[Level(s.n)];
    s.Step(120.0);
  }
  EXPECT_NEAR(s.Heat(s.T), start, 1e-11 * start);
  const auto [low, high] = std::minmax_element(s.T.begin() + 1, s.T.end());
  EXPECT_LT(*high - *low, 0.01);
}

// No conduction, a steady stream of water at one temperature: every layer relaxes to the
// temperature of the water entering it (the surface's, air x n-factor; the macropore water's,
// 0 degC under snow; the lower boundary's for water rising from below the column). The flux
// array ends at q[n]: a NaN after it would show in the temperatures. Before the stream has
// reached the bottom, the heat it brought is c_w |q| (T_in - T_start) t, a front at c_w |q| t /
// C below the surface.
TEST(SoilHeatWater, SteadyStreamRelaxesEveryLayerToItsTemperature) {
  const int n = 50;
  const double dz = 0.1, C = 2.5e6, dt = 3600.0, start = 15.0; // [m], [J/(m3 K)], [s], [degC]
  struct Case {
    const char* name;
    double q; // through every boundary, up + [m/s]
    double M; // macropore inflow of every layer [m/s]
    double target;
  } cases[] = {{"infiltration from the surface", -2e-6, 0.0, 8.0 * 0.5},
               {"macropore water under snow", 0.0, 1e-6, 0.0},
               {"water rising from below", 2e-6, 0.0, 7.0}};
  for (const Case& c : cases) {
    const std::size_t size = Level(n) + 1;
    std::vector<double> lambda(size, 0.0), cap(size, C), d(size, dz), T(size, start);
    std::vector<double> a(size), b(size), cc(size), rhs(size), x(size);
    std::vector<double> q(size + 1, c.q), M(size, c.M);
    q[size] = std::numeric_limits<double>::quiet_NaN();
    HeatBoundaries boundaries;
    boundaries.airTemperature = 8.0;
    boundaries.nFactor = 0.5;
    boundaries.lowerTemperature = 7.0;
    const HeatCarryingWater water{q.data(), M.data(), 0.0};
    for (int step = 1; step <= 3000; ++step) {
      torrix::ImplicitHeatStep(n, lambda.data(), cap.data(), d.data(), T.data(), boundaries, &water,
                               dt, a.data(), b.data(), cc.data(), rhs.data(), x.data());
      std::copy(x.begin() + 1, x.end(), T.begin() + 1);
      if (step == 5 && c.q < 0.0) {
        double deficit = 0.0; // [m] of soil brought to the water's temperature
        for (int k = 1; k <= n; ++k)
          deficit += dz * (start - T[Level(k)]) / (start - c.target);
        EXPECT_NEAR(deficit, torrix::kWaterHeatPerVolume * -c.q * 5 * dt / C, 1e-12) << c.name;
      }
    }
    for (int k = 1; k <= n; ++k)
      ASSERT_NEAR(T[Level(k)], c.target, 1e-6) << c.name << ", layer " << k;
  }
}

// The edge cases, each a value against its hand-worked figure. Soil of the sub-step counts and
// the thaw depth: five saturated layers of 0.1 m (conductivity 2.5^0.6 x 0.5562^0.4 =
// 1.37043 W/(m K), capacity 0.4 x 4.187e6 + 1600 x 800 = 2.9548e6 J/(m3 K)) freezing by alpha
// 10, n 4: the liquid share (1 + (10 |T|)^4)^-0.75 is 0.508 at -0.11 and 0.431 at -0.12 degC,
// so the freezing temperature (the first table point at or below one half) is -0.12 degC.
TEST(SoilHeat, EdgeCases) {
  const Composition soil;
  auto column = [&](std::vector<double> T, double lower) {
    HeatSoil s(5, 0.1, soil, soil.thetaSat, 0.0);
    for (int k = 1; k <= 5; ++k)
      s.T[Level(k)] = T[Level(k - 1)];
    s.cell.lowerBoundary = lower;
    return s;
  };
  auto heatSubSteps = [&](HeatSoil s, double air) {
    s.cell.airTemperature = air;
    return static_cast<double>(torrix::HeatSubSteps(s.Column(), s.T.data(), 3600.0, s.work));
  };
  auto thaw = [&](HeatSoil s, double groundwater) {
    s.cell.frozenInGroundwater = true;
    return torrix::ThawDepth(s.Column(), s.T.data(), groundwater, s.work);
  };
  // Layer 2 of a layered column: 1.2 W/(m K) dry, 0.5 pores: 1.2^0.5 x 0.5562^0.5 = 0.81697.
  auto saturatedConductivity = [&](int layer, double liquid) {
    Composition second = soil;
    second.lambdaSolid = 1.2;
    second.thetaSat = 0.5;
    HeatSoil s({0.1, 0.1}, {soil, soil, second}, 0.0, 5.0);
    s.theta = {0.0, 0.395, 0.495};
    std::vector<double> f(3, liquid), lambda(3, 0.0);
    torrix::ThermalConductivity(s.soil, f.data(), s.theta.data(), 0.5562, 2.33, lambda.data());
    return lambda[Level(layer)];
  };
  auto latent = [](double theta, double thetaRes, double slope) {
    std::vector<double> t{0, theta}, r{0, thetaRes}, s{0, slope};
    torrix::LatentHeatTerm(1, t.data(), r.data(), 334000.0, 1000.0, s.data());
    return s[1];
  };
  // Layer 2 of three after a change of dT with the fluxes G[1] (its top) and G[2] (its
  // bottom), the old temperatures Told[1..3], the air at 30 degC and the lower boundary at -30.
  auto limited = [](std::vector<double> Told, double top, double bottom, double dT, bool limit) {
    std::vector<double> T = Told, G{0.0, top, bottom, 0.0}, change{0.0, 0.0, dT, 0.0};
    torrix::ApplyTemperatureChange(3, T.data(), Told.data(), change.data(), G.data(), limit, -30.0,
                                   30.0);
    return T[2];
  };
  // Layer 1 of three, the air above it.
  auto limitedByAir = [](double air) {
    std::vector<double> Told{0, 0.0, 7.0, 7.0}, T = Told, G{-1.0, 1.0, 0.0, 0.0},
                                                change{0, 20.0, 0, 0};
    torrix::ApplyTemperatureChange(3, T.data(), Told.data(), change.data(), G.data(), true, 7.0,
                                   air);
    return T[1];
  };
  // The lowest layer of an implicit step with the heat-flux boundary and HF, less the same
  // step with the lower boundary's temperature HF dz / (2 lambda) + Told[n].
  auto heatFluxBoundary = [](double HF) {
    const int n = 3;
    std::vector<double> lambda{0, 1.0, 1.5, 2.0}, C(4, 2e6), dz{0, 0.1, 0.2, 0.4},
        Told{0, 1.0, 4.0, 9.0}, a(4), b(4), c(4), d(4), x(4), y(4);
    HeatBoundaries flux{-5.0, 1.0, 99.0, true, HF};
    HeatBoundaries temperature{-5.0, 1.0, HF * 0.4 / (2.0 * 2.0) + 9.0, false, 0.0};
    torrix::ImplicitHeatStep(n, lambda.data(), C.data(), dz.data(), Told.data(), flux, nullptr,
                             3600.0, a.data(), b.data(), c.data(), d.data(), x.data());
    torrix::ImplicitHeatStep(n, lambda.data(), C.data(), dz.data(), Told.data(), temperature,
                             nullptr, 3600.0, a.data(), b.data(), c.data(), d.data(), y.data());
    return x[3] - y[3];
  };
  // A column of one layer: 0.2 m, 1 W/(m K), 2e6 J/(m3 K), 5 degC under -5 degC air above 9
  // degC; both couplings 2 dt lambda / (dz^2 C) = 0.09 over an hour.
  auto oneLayer = [](int method) {
    std::vector<double> lambda{0, 1.0}, C{0, 2e6}, dz{0, 0.2}, T{0, 5.0},
        Told = T, a(2), b(2), c(2), d(2), G(2), change(2);
    if (method >= 11) {
      torrix::ImplicitHeatStep(1, lambda.data(), C.data(), dz.data(), Told.data(),
                               {-5.0, 1.0, 9.0, false, 0.0}, nullptr, 3600.0, a.data(), b.data(),
                               c.data(), d.data(), T.data());
      return T[1];
    }
    torrix::HeatFluxes(1, lambda.data(), dz.data(), Told.data(), 9.0, -5.0, 1.0, G.data());
    torrix::TemperatureChange(1, G.data(), dz.data(), C.data(), 3600.0 * 30.0, change.data());
    torrix::ApplyTemperatureChange(1, T.data(), Told.data(), change.data(), G.data(), true, 9.0,
                                   -5.0);
    return T[1];
  };
  auto nFactor = [](double atDate, double freezing, double thawing, double air) {
    torrix::SoilHeatParameters p;
    p.nFactorFreezing = 0.7;
    p.nFactorThawing = 0.9;
    torrix::HeatCellInput cell;
    cell.nFactorAtDate = atDate;
    cell.nFactorFreezing = freezing;
    cell.nFactorThawing = thawing;
    cell.airTemperature = air;
    return torrix::SurfaceNFactor(p, cell);
  };
  auto counts = [](int heat, int water) { return torrix::CombineSubSteps(heat, water); };

  struct Case {
    const char* name;
    std::function<double()> value;
    double expected;
    double tolerance = 0.0;
  } cases[] = {
      // Sub-step counts over T0 = 3600 s, 60 s to 1800 s.
      {"no trial change: the longest sub-step alone, 2",
       [&] {
         return heatSubSteps(column({5, 5, 5, 5, 5}, 5.0), 5.0);
       },
       2},
      {"air at layer 1's temperature, layer 1 changing: down to the shortest, 60",
       [&] {
         return heatSubSteps(column({5, 10, 10, 10, 10}, 10.0), 5.0);
       },
       60},
      // Layer 1 of 0.05 m changes by 2 T0 kappa / dz^2 (Tair - T1) = 1.3357 x 10 K over T0;
      // a quarter of the 10 K per sub-step takes 5.34, so 6 sub-steps.
      {"air 10 K above a 5 cm top layer: the quarter rule, 6",
       [&] {
         HeatSoil s(5, 0.05, soil, soil.thetaSat, 5.0);
         s.cell.lowerBoundary = 5.0;
         return heatSubSteps(s, 15.0);
       },
       6},
      {"n_h 7, n_w 3: n_h 9", [&] { return counts(7, 3).heat; }, 9},
      {"n_h 7, n_w 3: r_h 3", [&] { return counts(7, 3).ratio; }, 3},
      {"n_h 7, n_w 3: n_w 3", [&] { return counts(7, 3).water; }, 3},
      {"n_h 5, n_w 3: n_h 5", [&] { return counts(5, 3).heat; }, 5},
      {"n_h 5, n_w 3: n_w 5", [&] { return counts(5, 3).water; }, 5},
      {"n_h 5, n_w 3: r_h 1", [&] { return counts(5, 3).ratio; }, 1},
      {"n_h 2, n_w 1 (fixed cell sub-step): n_w 2", [&] { return counts(2, 1).water; }, 2},
      // Thaw depth.
      {"frozen from the top, warm below: 0 m",
       [&] {
         return thaw(column({-3, -1, 2, 4, 5}, 5.0), 1).thawDepth;
       },
       0.0},
      {"thawed everywhere, lower boundary at -1: the whole 0.5 m",
       [&] {
         return thaw(column({5, 4, 3, 2, 1}, -1.0), 1).thawDepth;
       },
       -0.5, 1e-15},
      // Between the centres of layers 2 (0.15 m) and 3 (0.25 m): 0.15 + 0.1 x 2.12 / 4.
      {"thawed to between layers 2 and 3: -0.203 m",
       [&] {
         return thaw(column({4, 2, -2, -3, -4}, -5.0), 1).thawDepth;
       },
       -0.203, 1e-12},
      {"frozen below the groundwater table from layer 4: layers 4 and 5, 0.2 m",
       [&] {
         return thaw(column({4, 2, -2, -3, -4}, -5.0), 4.0).frozenInGroundwater;
       },
       0.2, 1e-15},
      {"freezing temperature: -0.12 degC",
       [&] {
         HeatSoil s = column({0, 0, 0, 0, 0}, 0.0);
         torrix::FreezingTemperatures(s.soil, 0.5, s.work.freezing.data());
         return s.work.freezing[3];
       },
       -0.12, 1e-15},
      {"a freezing curve above one half down to -10 degC: freezes at -10",
       [&] {
         Composition hardly = soil;
         hardly.alpha = 0.01;
         HeatSoil s(2, 0.1, hardly, 0.4, 0.0);
         torrix::FreezingTemperatures(s.soil, 0.5, s.work.freezing.data());
         return s.work.freezing[2];
       },
       -10.0},
      // Conductivity of a saturated (air-filled pores below 0.01) unfrozen layer: its own
      // solid x water factor, whatever the water content and from a liquid share of 0.99.
      {"saturated unfrozen layer 1: 1.37043", [&] { return saturatedConductivity(1, 1.0); },
       1.3704286, 1e-6},
      {"saturated unfrozen layer 2 of another soil: 0.81697",
       [&] { return saturatedConductivity(2, 1.0); }, 0.8169700, 1e-6},
      {"liquid share 0.995 counts as unfrozen", [&] { return saturatedConductivity(2, 0.995); },
       0.8169700, 1e-6},
      // Latent term.
      {"dry layer (at its residual content): no latent heat",
       [&] { return latent(0.05, 0.05, 3.0); }, 0.0},
      {"below its residual content: no latent heat", [&] { return latent(0.04, 0.05, 3.0); }, 0.0},
      {"slope 2 / K, 0.1 of water: 2 x 334000 x 1000 x 0.1",
       [&] { return latent(0.15, 0.05, 2.0); }, 6.68e7, 1e-3},
      // Limits of the explicit change.
      {"heat in through both boundaries: not above the warmer neighbour",
       [&] {
         return limited({0, 10, 0, 6}, -1, 1, 50, true);
       },
       10},
      {"heat out through both: not below the colder neighbour",
       [&] {
         return limited({0, 4, 10, 6}, 1, -1, -50, true);
       },
       4},
      {"heat passing down: not above the upper neighbour",
       [&] {
         return limited({0, 8, 5, 2}, -1, -1, 10, true);
       },
       8},
      {"heat passing up: not above the lower neighbour",
       [&] {
         return limited({0, 2, 5, 8}, 1, 1, 10, true);
       },
       8},
      {"within the limits: the change as it is",
       [&] {
         return limited({0, 8, 5, 2}, -1, -1, 2, true);
       },
       7},
      {"without limits: the change as it is",
       [&] {
         return limited({0, 10, 0, 6}, -1, 1, 50, false);
       },
       50},
      {"layer 1 gaining from both sides: not above the warmer of air and layer 2",
       [&] { return limitedByAir(3.0); }, 7},
      {"layer 1 gaining from both sides under warmer air: the air",
       [&] { return limitedByAir(12.0); }, 12},
      // Even temperatures with the surface's equal stay.
      {"T everywhere and air x n-factor equal: no change",
       [&] {
         HeatSoil s = column({4, 4, 4, 4, 4}, 4.0);
         s.cell.airTemperature = 8.0;
         s.work.nFactor = 0.5;
         s.parameters.method = 10;
         s.Step(3600.0);
         double most = 0.0;
         for (int k = 1; k <= 5; ++k)
           most = std::max(most, std::fabs(s.T[Level(k)] - 4.0));
         return most;
       },
       0.0},
      // Implicit step, heat-flux boundary.
      {"HF 0: the lowest layer's old temperature as boundary",
       [&] { return heatFluxBoundary(0.0); }, 0.0},
      {"HF 15 W/m2: HF dz / (2 lambda) above it", [&] { return heatFluxBoundary(15.0); }, 0.0,
       1e-14},
      // One layer.
      {"one layer, implicit: (5 - 0.09 x 5 + 0.09 x 9) / 1.18", [&] { return oneLayer(11); },
       5.36 / 1.18, 1e-12},
      // Over 30 h the explicit change, 0.09 x 30 x (-10 + 4) = -16.2 K, would cool the layer
      // below the air; it loses heat through the top and gains through the bottom (heat
      // passing up), so only the lower boundary bounds it from above: 5 - 16.2.
      {"one layer, explicit: heat passing up is bounded from above only",
       [&] { return oneLayer(10); }, 5.0 - 16.2, 1e-12},
      // n-factor of the surface.
      {"land use's value at the date", [&] { return nFactor(0.6, 0.4, 0.3, -5.0); }, 0.6},
      {"0 at the date is a value", [&] { return nFactor(0.0, 0.4, 0.3, -5.0); }, 0.0},
      {"none at the date, freezing: the land use's freezing value",
       [&] { return nFactor(-1.0, 0.4, 0.3, -5.0); }, 0.4},
      {"none at the date, thawing: the land use's thawing value",
       [&] { return nFactor(-1.0, 0.4, 0.3, 0.0); }, 0.3},
      {"none in the land use, freezing: the default", [&] { return nFactor(-1, -1, -1, -0.1); },
       0.7},
      {"none in the land use, thawing: the default", [&] { return nFactor(-1, -1, -1, 2.0); }, 0.9},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(c.value(), c.expected, c.tolerance) << c.name;
}

} // namespace
