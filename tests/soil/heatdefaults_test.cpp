// The soil heat of the column step at the default heat sub-steps of [heat_transfer] (60 s to
// 1800 s, the count from the trial step): a cold spell freezes a saturated soil and a warm spell
// thaws a frozen one, each closing its heat balance, latent heat included, and moving its front
// as Neumann's solution; an annual wave over an unfrozen soil keeps its damping depth. The
// references come from tests/data/soil/frost_defaults.py.
#include "soil/columnstep.h"
#include "soil/heat/heattransfer.h"
#include "tables/soiltable.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace {

std::size_t Lv(int k) {
  return static_cast<std::size_t>(k);
}

// Keys and values of tests/data/soil/frost_defaults.txt.
std::map<std::string, double> DefaultsReference() {
  return torrix::test::ScriptValues("soil/frost_defaults.txt");
}

// Moves no water: the column step's heat alone.
class NoWaterMoves : public torrix::ColumnIteration {
public:
  torrix::RichardsOutcome Iterate(torrix::RichardsColumn&) const override { return {}; }
};

// A saturated column of the reference soil, layers of one thickness, surface at height 0, in
// hourly module sub-steps (24 a day) with [heat_transfer] at its defaults but for its one ice
// capacity (the reference's).
struct SpellColumn {
  int n;
  soil_table_entry soil;
  std::vector<torrix::LanduseLayerInput> landuse;
  std::vector<double> theta, h, q, z, T;
  torrix::SoilHeatParameters parameters;
  torrix::ColumnState state;
  torrix::ColumnInput in;

  SpellColumn(std::map<std::string, double>& v, int method, int layers, double dz,
              double temperature)
      : n(layers) {
    soil.AllocateLayers(n);
    theta.assign(Lv(n) + 1, v["theta_sat"]);
    h.assign(Lv(n) + 1, 0.0);
    q.assign(Lv(n) + 1, 0.0);
    z.assign(Lv(n) + 1, 0.0);
    T.assign(Lv(n) + 1, temperature);
    for (int k = 0; k <= n; ++k) {
      const std::size_t i = Lv(k);
      soil.thickness[i] = dz;
      soil.theta_sat[i] = v["theta_sat"];
      soil.theta_res[i] = 0.0;
      soil.alpha[i] = v["alpha"];
      soil.Par_n[i] = v["n"];
      soil.Par_m[i] = 1.0 - 1.0 / v["n"];
      soil.Par_tau[i] = 0.5;
      soil.ksat[i] = 1e-6;
      soil.DryThermalConduct[i] = v["lambda_solid"];
      soil.DryDensity[i] = v["rho_dry"];
      soil.DryHeatCapacity[i] = v["c_dry"];
      soil.BuildHydraulicTables(k);
      if (k > 0) {
        soil.BuildFreezingTables(k, v["factor"]);
        z[i] = z[i - 1] - dz;
        h[i] = (z[i - 1] + z[i]) / 2.0;
      }
    }
    parameters.method = method;
    parameters.lambdaWater = v["lambda_water"];
    parameters.lambdaIce = v["lambda_ice"];
    parameters.latentHeat = v["latent"];
    parameters.rhoWater = v["rho_water"];
    parameters.cWater = v["c_water"];
    parameters.cIce0 = parameters.cIce20 = v["c_ice"];
    torrix::SaturatedConductivityFactors(soil, parameters.lambdaWater);
    landuse.resize(2);
    state.theta = theta.data();
    state.h = h.data();
    state.q = q.data();
    state.z = z.data();
    state.temperature = T.data();
    state.groundwaterLevel = 1.0;
    state.groundwaterDistance = 0.0;
    in.soil = &soil;
    in.n = n;
    in.stepSeconds = 3600.0;
    in.subStepCount = 24;
    in.landuse = &landuse;
    in.conceptualBaseflow = false;
    in.macropores = false;
    in.heat = true;
    in.heatParameters = &parameters;
    in.heatCell.lowerBoundary = temperature;
  }

  torrix::HeatColumn Column() const {
    return {&soil, &parameters, &in.heatCell, theta.data(), z.data()};
  }
  // Heat of the layers [J/m2]: sensible against 0 degC at the capacity of their water and ice,
  // less the latent heat of the ice.
  double Heat(const std::vector<double>& temperatures) const {
    std::vector<double> f(Lv(n) + 1, 1.0);
    soil.UnfrozenFraction(f.data(), temperatures.data(), theta.data());
    const torrix::SoilHeatParameters& p = parameters;
    double heat = 0.0;
    for (int k = 1; k <= n; ++k) {
      const std::size_t i = Lv(k);
      const double water = theta[i] * p.rhoWater; // [kg/m3]
      const double sensible = soil.DryDensity[i] * soil.DryHeatCapacity[i] +
                              water * (f[i] * p.cWater + (1.0 - f[i]) * p.cIce0);
      heat +=
          soil.thickness[i] * (sensible * temperatures[i] - p.latentHeat * water * (1.0 - f[i]));
    }
    return heat;
  }
  // Depth of the water that changed its phase since the shares start [m].
  double PhaseChangeDepth(const std::vector<double>& start) const {
    std::vector<double> f(Lv(n) + 1, 1.0);
    soil.UnfrozenFraction(f.data(), T.data(), theta.data());
    double depth = 0.0;
    for (int k = 1; k <= n; ++k)
      depth += soil.thickness[Lv(k)] * std::fabs(f[Lv(k)] - start[Lv(k)]);
    return depth;
  }
};

// A saturated soil of sharp freezing at 2 degC under air of -10 degC, and one frozen at -2 degC
// under air of 10 degC, for two weeks of hourly module sub-steps; 30 layers of 0.1 m over a
// lower boundary at the start temperature. Each module sub-step is the column step itself; beside
// it the same heat steps (the count of the trial over the module sub-step, combined with the one
// cell sub-step) give the heat through the surface and the bottom: conduction at the old
// temperatures (explicit) or the new ones (implicit). The layers' heat, latent heat included,
// changes by what crossed within 0.5 % of all that crossed, and the water that froze or thawed
// reaches Neumann's front within 2 %.
TEST(SoilHeatDefaults, SpellsCloseTheirHeatAndFollowNeumann) {
  std::map<std::string, double> v = DefaultsReference();
  const NoWaterMoves still;
  for (const std::string spell : {"freeze", "thaw"})
    for (int method : {10, 11}) {
      const std::string name = spell + ", method " + std::to_string(method);
      SpellColumn c(v, method, static_cast<int>(v["layers"]), v["dz"], v[spell + "_initial"]);
      c.in.heatCell.airTemperature = v[spell + "_surface"];
      torrix::ColumnWork work(c.n, 1);
      torrix::HeatWork replay(c.n);
      replay.nFactor = torrix::SurfaceNFactor(c.parameters, c.in.heatCell);
      const std::vector<double> start = c.T;
      std::vector<double> startShare(Lv(c.n) + 1, 1.0);
      c.soil.UnfrozenFraction(startShare.data(), start.data(), c.theta.data());
      std::vector<double> T = start;
      const std::vector<double> noWater(Lv(c.n) + 1, 0.0);
      const double dz1 = c.soil.thickness[1], dzn = c.soil.thickness[Lv(c.n)];
      const double air = c.in.heatCell.airTemperature, low = c.in.heatCell.lowerBoundary;
      double crossed = 0.0, exchanged = 0.0; // [J/m2]
      for (int hour = 0; hour < 24 * static_cast<int>(v["spell_days"]); ++hour) {
        const int nh = torrix::HeatSubSteps(c.Column(), T.data(), c.in.stepSeconds, replay);
        const torrix::SubStepCounts counts = torrix::CombineSubSteps(nh, 1);
        const double dt = c.in.stepSeconds / counts.heat;
        for (int s = 0; s < counts.heat; ++s) {
          const std::vector<double> before = T;
          torrix::HeatStep(c.Column(), {noWater.data(), nullptr, 0.0}, dt, T.data(), replay);
          const std::vector<double>& at = method < 11 ? before : T;
          const double top = 2.0 * replay.lambda[1] / dz1 * (air * replay.nFactor - at[1]) * dt;
          const double bottom = 2.0 * replay.lambda[Lv(c.n)] / dzn * (low - at[Lv(c.n)]) * dt;
          crossed += top + bottom;
          exchanged += std::fabs(top) + std::fabs(bottom);
        }
        torrix::ComputeColumn(c.in, c.state, work, still);
        ASSERT_EQ(c.T, T) << name << ", hour " << hour;
      }
      const double miss = c.Heat(c.T) - c.Heat(start) - crossed;
      EXPECT_LE(std::fabs(miss), 0.005 * exchanged) << name << ": miss " << miss / exchanged;
      const double front = c.PhaseChangeDepth(startShare);
      const double expected = v[spell + "_front"];
      EXPECT_NEAR(front, expected, 0.02 * expected) << name;
    }
}

// One layer of the reference soil, saturated, holds a heat at the temperature its way takes:
// unfrozen, its one capacity C_u = theta rho_w c_w + rho_dry c_dry; half its water frozen from
// 1 degC, C_u x 1 K and half the latent heat L rho_w theta, at the freezing temperature of the
// reference (within 0.01 K: the sensible heat of the range); thawed from -2 degC to 1 degC,
// C_i x 2 K + the latent heat of its ice + C_u x 1 K (within 0.05 K: the capacity changes
// within the range). No heat stays where it is. With or without a guess the same temperature.
TEST(SoilHeatDefaults, ALayerHoldsTheHeatOfItsWay) {
  std::map<std::string, double> v = DefaultsReference();
  SpellColumn c(v, 11, 1, 0.1, 0.0);
  const double water = v["theta_sat"] * v["rho_water"];
  const double unfrozen = water * v["c_water"] + v["rho_dry"] * v["c_dry"]; // [J/(m3 K)]
  const double frozen = water * v["c_ice"] + v["rho_dry"] * v["c_dry"];
  const double latent = v["latent"] * water; // [J/m3]
  std::vector<double> T{0.0, -2.0}, share(2, 1.0);
  c.soil.UnfrozenFraction(share.data(), T.data(), c.theta.data());
  struct Case {
    const char* name;
    double start;    // [degC]
    double heat;     // [J/m3]
    double expected; // [degC]
    double within;   // [K]
  } cases[] = {
      {"unfrozen", 2.0, -1.5 * unfrozen, 0.5, 1e-12},
      {"half frozen", 1.0, -(unfrozen + 0.5 * latent), v["freezing_temperature"], 0.01},
      {"thawed", -2.0, 2.0 * frozen + (1.0 - share[1]) * latent + unfrozen, 1.0, 0.05},
      {"no heat", -0.1, 0.0, -0.1, 0.0},
  };
  for (const Case& t : cases) {
    T[1] = t.start;
    c.soil.UnfrozenFraction(share.data(), T.data(), c.theta.data());
    const double guessed = torrix::TemperatureOfHeat(c.Column(), 1, t.start, share[1], t.heat,
                                                     t.start + t.heat / unfrozen);
    const double alone =
        torrix::TemperatureOfHeat(c.Column(), 1, t.start, share[1], t.heat, std::nan(""));
    EXPECT_NEAR(guessed, t.expected, t.within) << t.name;
    EXPECT_NEAR(alone, guessed, 1e-6) << t.name;
  }
}

// An annual wave of the air, 10 +- 7 degC, over the saturated soil unfrozen: 60 layers of 0.2 m
// that start on the periodic profile, in daily steps of 24 module sub-steps. Over the second
// year the amplitudes at 0.5 m and 2.5 m (of the fundamental) give a damping depth within 1 % of
// sqrt(2 kappa / omega).
TEST(SoilHeatDefaults, AnnualWaveKeepsItsDampingDepth) {
  std::map<std::string, double> v = DefaultsReference();
  const double mean = v["wave_mean"], amplitude = v["wave_amplitude"];
  const double period = v["wave_period_days"] * 86400.0, d = v["wave_damping_depth"];
  const double omega = 2.0 * std::numbers::pi / period, dz = v["wave_dz"];
  const NoWaterMoves still;
  for (int method : {10, 11}) {
    SpellColumn c(v, method, static_cast<int>(v["wave_layers"]), dz, mean);
    for (int k = 1; k <= c.n; ++k) {
      const double depth = (k - 0.5) * dz;
      c.T[Lv(k)] = mean + amplitude * std::exp(-depth / d) * std::sin(-depth / d);
    }
    torrix::ColumnWork work(c.n, 1);
    const int layer[2] = {static_cast<int>(std::lround(v["wave_depth_0"] / dz + 0.5)),
                          static_cast<int>(std::lround(v["wave_depth_1"] / dz + 0.5))};
    double sine[2] = {}, cosine[2] = {};
    const int perYear = static_cast<int>(std::lround(period / c.in.stepSeconds));
    for (int step = 0; step < 2 * perYear; ++step) {
      const double t = (step + 0.5) * c.in.stepSeconds;
      c.in.heatCell.airTemperature = mean + amplitude * std::sin(omega * t);
      torrix::ComputeColumn(c.in, c.state, work, still);
      if (step < perYear) continue;
      const double end = (step + 1) * c.in.stepSeconds;
      for (int i = 0; i < 2; ++i) {
        sine[i] += (c.T[Lv(layer[i])] - mean) * std::sin(omega * end);
        cosine[i] += (c.T[Lv(layer[i])] - mean) * std::cos(omega * end);
      }
    }
    const double ratio = std::hypot(sine[0], cosine[0]) / std::hypot(sine[1], cosine[1]);
    const double damping = (v["wave_depth_1"] - v["wave_depth_0"]) / std::log(ratio);
    EXPECT_NEAR(damping, d, 0.01 * d) << "method " << method;
  }
}

} // namespace
