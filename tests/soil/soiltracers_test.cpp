// Tracers in the soil column: the transport of one cell sub-step against an independent script
// (tests/data/soil/tracers/column3.py, exact rational arithmetic on a three-layer column), mass
// closure and positivity over a thousand random sub-steps of consistent water, a uniform
// concentration kept under any flux, evapotranspiration, the saturated zone's mixing, and the
// column step with tracers: decay over the module sub-step whatever the cell sub-steps, the
// water bit for bit the same as without tracers, and a uniform concentration kept through
// whole runs of the column step.
#include "core/tracerdefinition.h"
#include "soil/columnstep.h"
#include "soil/layerhydraulics.h"
#include "soil/soiltracers.h"
#include "tables/soiltable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace soiltracers_test {

using torrix::ColumnTracerInputs;
using torrix::ColumnTracerOutputs;
using torrix::ColumnTracerWater;
using torrix::ColumnTracerWork;
using torrix::SaturatedZone;

std::size_t At(int k) {
  return static_cast<std::size_t>(k);
}

// The water of one sub-step over nodes 0..n, owning its arrays.
struct Water {
  explicit Water(int layers) : n(layers) {
    for (std::vector<double>* v : {&W0, &W1, &F, &macropore, &interflow, &exfiltration, &riverIn,
                                   &baseOut, &groundwaterIn, &r})
      v->assign(At(n) + 1, 0.0);
  }
  int n;
  std::vector<double> W0, W1, F, macropore, interflow, exfiltration, riverIn, baseOut,
      groundwaterIn, r; // r: evapotranspiration, for the generator only
  double input = 0, siltingUp = 0, returnFlow = 0, directFlow = 0, siltingRunoff = 0;

  ColumnTracerWater View() const {
    ColumnTracerWater w;
    w.n = n;
    w.W0 = W0.data();
    w.W1 = W1.data();
    w.F = F.data();
    w.macropore = macropore.data();
    w.interflow = interflow.data();
    w.exfiltration = exfiltration.data();
    w.riverIn = riverIn.data();
    w.baseOut = baseOut.data();
    w.groundwaterIn = groundwaterIn.data();
    w.input = input;
    w.siltingUp = siltingUp;
    w.returnFlow = returnFlow;
    w.directFlow = directFlow;
    w.siltingRunoff = siltingRunoff;
    return w;
  }
};

// ---------------------------------------------------------------------------------------------
// The independent script's cases.

using Fields = std::map<std::string, std::vector<double>>;

struct ScriptCase {
  std::string name;
  Fields in;
  std::vector<double> values, outputs; // expected: nodes 0..3; direct .. evaporated
  double cGroundwater = 0.0;
};

std::vector<ScriptCase> ReadScriptCases() {
  const std::string folder = std::string(TORRIX_TEST_DATA) + "/soil/tracers/";
  std::vector<ScriptCase> cases;
  std::ifstream in(folder + "column3_cases.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    if (!(words >> key) || key[0] == '#') continue;
    if (key == "case") {
      cases.emplace_back();
      words >> cases.back().name;
    } else if (key != "end") {
      std::vector<double>& v = cases.back().in[key];
      for (double x; words >> x;)
        v.push_back(x);
    }
  }
  std::ifstream out(folder + "column3.txt");
  std::size_t i = 0;
  while (std::getline(out, line)) {
    if (line.rfind("case ", 0) != 0) continue;
    std::replace(line.begin(), line.end(), '|', ' ');
    std::istringstream words(line);
    std::string key, name;
    words >> key >> name;
    EXPECT_LT(i, cases.size());
    if (i >= cases.size()) break;
    ScriptCase& c = cases[i++];
    EXPECT_EQ(name, c.name);
    c.values.resize(4);
    c.outputs.resize(6);
    for (double& v : c.values)
      words >> v;
    words >> c.cGroundwater;
    for (double& v : c.outputs)
      words >> v;
  }
  EXPECT_EQ(i, cases.size());
  return cases;
}

TEST(ColumnTracers, OneSubStepAsTheIndependentScriptHasIt) {
  const std::vector<ScriptCase> cases = ReadScriptCases();
  ASSERT_EQ(cases.size(), 12u);
  const double dz[] = {0.0, 0.1, 0.2, 0.3};
  for (const ScriptCase& c : cases) {
    Fields f = c.in;
    Water w(3);
    for (int k = 0; k <= 3; ++k) {
      w.W0[At(k)] = f["W0"][At(k)];
      w.W1[At(k)] = f["W1"][At(k)];
      if (k < 3) w.F[At(k)] = f["F"][At(k)];
      if (k == 0) continue;
      w.macropore[At(k)] = f["macropore"][At(k - 1)];
      w.interflow[At(k)] = f["interflow"][At(k - 1)];
      w.exfiltration[At(k)] = f["exfiltration"][At(k - 1)];
      w.riverIn[At(k)] = f["riverIn"][At(k - 1)];
      w.baseOut[At(k)] = f["baseOut"][At(k - 1)];
      w.groundwaterIn[At(k)] = f["groundwaterIn"][At(k - 1)];
    }
    const std::vector<double>& s = f["surface"];
    w.input = s[0];
    w.siltingUp = s[1];
    w.returnFlow = s[2];
    w.directFlow = s[3];
    w.siltingRunoff = s[4];
    ColumnTracerInputs inputs;
    inputs.cIn = f["conc"][0];
    inputs.cSiltingUp = f["conc"][1];
    inputs.cRiver = f["conc"][2];
    inputs.evaporating = f["tracer"][0] != 0.0;
    inputs.maxConc = f["tracer"][1];
    inputs.decay = f["tracer"][2];
    std::vector<double> theta{0.0, f["theta"][0], f["theta"][1], f["theta"][2]};
    SaturatedZone zone;
    zone.n = 3;
    zone.g = static_cast<int>(f["zone"][0]);
    zone.startLayer = static_cast<int>(f["zone"][1]);
    zone.groundwaterModel = f["zone"][2] != 0.0;
    zone.thetaSat = f["zone"][3];
    zone.poolThickness = f["zone"][4];
    zone.theta = theta.data();
    zone.dz = dz;
    std::vector<double> values = f["values"];
    double cGroundwater = f["cgw"][0];
    ColumnTracerWork work(3);
    ColumnTracerOutputs out;
    torrix::StepColumnTracer(w.View(), inputs, zone, values.data(), cGroundwater, work, out);
    auto near = [](double a, double b) {
      return std::abs(a - b) <= 1e-12 * std::max(1.0, std::abs(b));
    };
    for (int k = 0; k <= 3; ++k)
      EXPECT_PRED2(near, values[At(k)], c.values[At(k)]) << c.name << ", node " << k;
    EXPECT_PRED2(near, cGroundwater, c.cGroundwater) << c.name;
    const double got[] = {out.direct,       out.interflow,     out.baseOut,
                          out.exfiltration, out.groundwaterIn, out.evaporated};
    for (std::size_t i = 0; i < 6; ++i)
      EXPECT_PRED2(near, got[i], c.outputs[i]) << c.name << ", output " << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Random water: every node balances, W0 of a sub-step is W1 of the one before. Fluxes are often
// 0, now and then fifty times their usual size (many times a layer's water); layers run dry.

class WaterGenerator {
public:
  WaterGenerator(unsigned seed, bool evapotranspiration, bool pond)
      : rng_(seed), evapotranspiration_(evapotranspiration), pond_(pond) {}

  void Next(Water& w) {
    const int n = w.n;
    w.W0 = w.W1;
    if (!pond_) w.W0[0] = 0.0;
    for (int k = 0; k < n; ++k)
      w.F[At(k)] = (Uniform() < 0.5 ? -1.0 : 1.0) * Amount(5.0);
    for (int k = 1; k <= n; ++k) {
      w.macropore[At(k)] = k <= 2 ? Amount(2.0) : 0.0;
      w.interflow[At(k)] = Amount(1.0);
      w.exfiltration[At(k)] = Amount(0.5);
      w.baseOut[At(k)] = Amount(1.0);
      w.riverIn[At(k)] = Amount(0.5);
      w.groundwaterIn[At(k)] = Amount(1.0);
    }
    for (int k = 0; k <= n; ++k)
      w.r[At(k)] = evapotranspiration_ ? Amount(1.0) : 0.0;
    w.input = Amount(10.0);
    w.siltingUp = Amount(2.0);
    w.returnFlow = Amount(1.0);
    w.siltingRunoff = Amount(1.0);
    w.directFlow = pond_ ? Amount(5.0) : 0.0;
    for (int k = 1; k <= n; ++k) {
      const std::size_t l = At(k);
      const double down = std::max(0.0, -w.F[l - 1]), up = std::max(0.0, w.F[l - 1]);
      const double below = k < n ? w.F[l] : 0.0;
      const double in =
          w.riverIn[l] + w.groundwaterIn[l] + w.macropore[l] + down + std::max(0.0, below);
      const double out =
          w.interflow[l] + w.exfiltration[l] + w.baseOut[l] + up + std::max(0.0, -below);
      double W1 = w.W0[l] + in - out - w.r[l];
      if (W1 < 0.0) { // less evapotranspiration, then more groundwater
        const double less = std::min(w.r[l], -W1);
        w.r[l] -= less;
        W1 += less;
        if (W1 < 0.0) w.groundwaterIn[l] -= W1;
        W1 = std::max(W1, 0.0);
      } else if (Uniform() < 0.1) { // dry at the end
        if (evapotranspiration_)
          w.r[l] += W1;
        else
          w.baseOut[l] += W1;
        W1 = 0.0;
      }
      w.W1[l] = W1;
    }
    double toLayers = std::max(0.0, -w.F[0]);
    for (int k = 1; k <= n; ++k)
      toLayers += w.macropore[At(k)];
    const double in0 = w.input + w.siltingUp + w.returnFlow + std::max(0.0, w.F[0]);
    double rest = w.W0[0] + in0 - toLayers - w.r[0];
    if (pond_) rest -= w.directFlow;
    if (rest < 0.0) { // less pond evaporation, less direct flow, then more input
      const double less = std::min(w.r[0], -rest);
      w.r[0] -= less;
      rest += less;
      if (pond_) {
        const double lessDirect = std::min(w.directFlow, -rest);
        w.directFlow -= lessDirect;
        rest += lessDirect;
      }
      if (rest < 0.0) w.input -= rest;
      rest = std::max(rest, 0.0);
    }
    if (pond_) {
      w.W1[0] = rest;
    } else {
      w.directFlow = rest;
      w.W1[0] = 0.0;
    }
  }

  double Uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }

private:
  double Amount(double scale) {
    const double u = Uniform();
    if (u < 0.3) return 0.0;
    return Uniform() * scale * (Uniform() < 0.1 ? 50.0 : 1.0);
  }
  std::mt19937 rng_;
  bool evapotranspiration_, pond_;
};

const double kDz[] = {0.0, 0.1, 0.2, 0.3};

SaturatedZone ZoneOf(const Water& w, int g, std::vector<double>& theta) {
  theta.assign(At(w.n) + 1, 0.0);
  for (int k = 1; k <= w.n; ++k)
    theta[At(k)] = w.W1[At(k)] / (kDz[k] * 1000.0);
  SaturatedZone zone;
  zone.n = w.n;
  zone.g = g;
  zone.startLayer = g;
  zone.theta = theta.data();
  zone.dz = kDz;
  zone.thetaSat = 0.45;
  return zone;
}

// The tracer the column holds [conc x mm].
double Mass(const std::vector<double>& values, const std::vector<double>& water, bool evaporating) {
  double m = 0.0;
  for (std::size_t k = 0; k < values.size(); ++k)
    m += evaporating ? values[k] * water[k] : values[k];
  return m;
}

// Over 1000 sub-steps: the column's tracer at the end = at the start + what came in - what went
// out, to 1e-9 of the larger of the input and the start; no value, outflow or concentration
// below 0. The amount tracer is capped at the surface now and then, which moves the excess into
// the surface store and nowhere else; the mixing of the saturated zone moves tracer between
// layers only.
TEST(ColumnTracers, MassClosesAndNothingTurnsNegativeOverAThousandSubSteps) {
  for (const bool evaporating : {false, true})
    for (const bool pond : {false, true}) {
      const std::string name =
          std::string(evaporating ? "evaporating" : "amount") + (pond ? ", pond" : ", no pond");
      WaterGenerator water(evaporating ? 11u : 7u, true, pond);
      Water w(3);
      std::vector<double> values{0.0, 5.0, 0.0, 20.0}, theta;
      if (evaporating) values = {0.0, 0.5, 0.0, 1.0};
      ColumnTracerWork work(3);
      double in = 0.0, out = 0.0, start = 0.0;
      bool first = true;
      int capped = 0;
      for (int step = 0; step < 1000; ++step) {
        water.Next(w);
        if (first) start = Mass(values, w.W0, evaporating);
        first = false;
        ColumnTracerInputs c;
        c.cIn = 3.0 * water.Uniform();
        c.cSiltingUp = 3.0 * water.Uniform();
        c.cRiver = 3.0 * water.Uniform();
        c.evaporating = evaporating;
        c.maxConc = evaporating ? 0.0 : 2.0;
        double cGroundwater = 3.0 * water.Uniform();
        for (int k = 1; k <= 3; ++k)
          in += c.cRiver * w.riverIn[At(k)] + cGroundwater * w.groundwaterIn[At(k)];
        in += c.cIn * w.input + c.cSiltingUp * (w.siltingUp + w.siltingRunoff) +
              cGroundwater * w.returnFlow;
        ColumnTracerOutputs o;
        const int g = 1 + static_cast<int>(3.0 * water.Uniform()) % 3;
        torrix::StepColumnTracer(w.View(), c, ZoneOf(w, g, theta), values.data(), cGroundwater,
                                 work, o);
        out += o.direct + o.interflow + o.baseOut + o.exfiltration + o.evaporated;
        // Capped: the direct flow left at max_conc exactly.
        const double atCap = c.cSiltingUp * w.siltingRunoff + c.maxConc * w.directFlow;
        capped += !evaporating && w.directFlow > 0.0 && std::abs(o.direct - atCap) <= 1e-12 * atCap;
        for (int k = 0; k <= 3; ++k)
          ASSERT_GE(values[At(k)], 0.0) << name << ", step " << step << ", node " << k;
        for (double x : {o.direct, o.interflow, o.baseOut, o.exfiltration, o.evaporated})
          ASSERT_GE(x, 0.0) << name << ", step " << step;
      }
      const double end = Mass(values, w.W1, evaporating);
      EXPECT_LE(std::abs(end - start - in + out) / std::max(in, start), 1e-9) << name;
      EXPECT_GT(in, 1000.0) << name;
      if (!evaporating) {
        EXPECT_GT(capped, 10) << name;
      }
    }
}

// Every store and every inflow at one concentration: every node and every outflow keeps it
// under random fluxes, however large against the water, dry layers and a dry surface included.
// No evapotranspiration for the amount tracer (it would concentrate it); the evaporating tracer
// has it.
TEST(ColumnTracers, UniformConcentrationStaysUniformUnderAnyFlux) {
  const double c = 1.7;
  for (const bool evaporating : {false, true})
    for (const bool pond : {false, true}) {
      const std::string name =
          std::string(evaporating ? "evaporating" : "amount") + (pond ? ", pond" : ", no pond");
      WaterGenerator water(pond ? 5u : 3u, evaporating, pond);
      Water w(3);
      std::vector<double> values(4, 0.0), theta;
      ColumnTracerWork work(3);
      ColumnTracerInputs in;
      in.cIn = in.cSiltingUp = in.cRiver = c;
      in.evaporating = evaporating;
      for (int step = 0; step < 1000; ++step) {
        water.Next(w);
        if (step == 0)
          for (int k = 0; k <= 3; ++k)
            values[At(k)] = evaporating ? c : c * w.W0[At(k)];
        double cGroundwater = c;
        ColumnTracerOutputs o;
        const int g = 1 + step % 3;
        torrix::StepColumnTracer(w.View(), in, ZoneOf(w, g, theta), values.data(), cGroundwater,
                                 work, o);
        auto same = [](double got, double expected) {
          return std::abs(got - expected) <= 1e-12 * std::max(std::abs(expected), 1e-300);
        };
        for (int k = 0; k <= 3; ++k) {
          const double expected = evaporating ? c : c * w.W1[At(k)];
          ASSERT_PRED2(same, values[At(k)], expected)
              << name << ", step " << step << ", node " << k;
        }
        double interflow = 0.0, baseOut = 0.0, exfiltration = 0.0;
        for (int k = 1; k <= 3; ++k) {
          interflow += w.interflow[At(k)];
          baseOut += w.baseOut[At(k)];
          exfiltration += w.exfiltration[At(k)];
        }
        ASSERT_PRED2(same, o.direct, c * (w.directFlow + w.siltingRunoff)) << name << ", " << step;
        ASSERT_PRED2(same, o.interflow, c * interflow) << name << ", step " << step;
        ASSERT_PRED2(same, o.baseOut, c * baseOut) << name << ", step " << step;
        ASSERT_PRED2(same, o.exfiltration, c * exfiltration) << name << ", step " << step;
      }
    }
}

// ---------------------------------------------------------------------------------------------
// Evapotranspiration, by hand: one layer of 10 mm at concentration 2 loses 4 mm by
// evapotranspiration and a pond of 5 mm loses 1 mm; nothing else moves. An amount tracer stays
// (its concentration rises by W0 / W1: 10/6 and 5/4); an evaporating one keeps its
// concentration and what leaves with the water is 2 x 5 mm.
TEST(ColumnTracers, EvapotranspirationConcentratesAnAmountTracerAndTakesAnEvaporatingOne) {
  Water w(1);
  w.W0 = {5.0, 10.0};
  w.W1 = {4.0, 6.0};
  ColumnTracerWork work(1);
  for (const bool evaporating : {false, true}) {
    std::vector<double> values =
        evaporating ? std::vector<double>{2.0, 2.0} : std::vector<double>{10.0, 20.0};
    ColumnTracerInputs in;
    in.evaporating = evaporating;
    ColumnTracerOutputs o;
    torrix::TransportColumnTracer(w.View(), in, values.data(), work, o);
    if (evaporating) {
      EXPECT_DOUBLE_EQ(values[0], 2.0);
      EXPECT_DOUBLE_EQ(values[1], 2.0);
      EXPECT_DOUBLE_EQ(o.evaporated, 2.0 * 5.0);
    } else {
      EXPECT_DOUBLE_EQ(values[0], 10.0);
      EXPECT_DOUBLE_EQ(values[1], 20.0);
      EXPECT_DOUBLE_EQ(values[0] / w.W1[0], 2.0 * 5.0 / 4.0);
      EXPECT_DOUBLE_EQ(values[1] / w.W1[1], 2.0 * 10.0 / 6.0);
      EXPECT_EQ(o.evaporated, 0.0);
    }
  }
}

// The maximum concentration caps what leaves the surface only: infiltration and direct flow
// leave the surface at max_conc, the rest stays there; the layer below passes its higher
// concentration on as interflow uncapped. Without a maximum (0) all of it leaves.
TEST(ColumnTracers, MaximumConcentrationCapsTheSurfaceOutflowsOnly) {
  Water w(1);
  w.input = 10.0;
  w.F[0] = -4.0;      // infiltration
  w.directFlow = 6.0; // the rest runs off
  w.W0[1] = 20.0;
  w.interflow[1] = 4.0; // the layer keeps 20 mm
  w.W1[1] = 20.0;
  struct Case {
    double maxConc, surface, layer, direct, interflow;
  } cases[] = {
      // Rain at 5, cap 2: 8 infiltrate and 12 run off, 30 stay on the surface. The layer's
      // 100 + 8 leave in 24 mm of water, 4 of them as interflow: 18 each.
      {2.0, 30.0, 90.0, 12.0, 18.0},
      // No cap: 20 infiltrate, 30 run off. (100 + 20) / 24 = 5 in the interflow.
      {0.0, 0.0, 100.0, 30.0, 20.0},
  };
  ColumnTracerWork work(1);
  for (const Case& t : cases) {
    std::vector<double> values{0.0, 100.0};
    ColumnTracerInputs in;
    in.cIn = 5.0;
    in.maxConc = t.maxConc;
    ColumnTracerOutputs o;
    torrix::TransportColumnTracer(w.View(), in, values.data(), work, o);
    EXPECT_NEAR(values[0], t.surface, 1e-12) << t.maxConc;
    EXPECT_NEAR(values[1], t.layer, 1e-12) << t.maxConc;
    EXPECT_NEAR(o.direct, t.direct, 1e-12) << t.maxConc;
    EXPECT_NEAR(o.interflow, t.interflow, 1e-12) << t.maxConc;
  }
}

// The saturated zone, layers 2..3 (0.2 m at 0.3, 0.3 m at 0.4: U = 0.18 m), by hand. With the
// groundwater model a pool of h m at theta_sat 0.45 joins; a pool thickness below 0 counts 0;
// without water nothing changes.
TEST(ColumnTracers, SaturatedZoneMixing) {
  const double dz[] = {0.0, 0.1, 0.2, 0.3};
  struct Case {
    const char* name;
    bool evaporating, groundwater;
    double pool; // [m]
    double theta2, theta3;
    double v2, v3, cgw;  // before
    double e2, e3, ecgw; // after
  } cases[] = {
      // Amounts 30 + 60 in 180 mm: 0.5 everywhere, 60 x 0.5 and 120 x 0.5.
      {"no groundwater model", false, false, 2.0, 0.3, 0.4, 30.0, 60.0, 9.0, 30.0, 60.0, 9.0},
      // Pool 0.2 m x 0.45 = 90 mm at 2: (90 + 180) / 270 = 1.
      {"pool", false, true, 0.2, 0.3, 0.4, 30.0, 60.0, 2.0, 60.0, 120.0, 1.0},
      {"pool thickness below 0", false, true, -0.7, 0.3, 0.4, 30.0, 60.0, 2.0, 30.0, 60.0, 0.5},
      {"zone without water", false, true, 0.0, 0.0, 0.0, 3.0, 6.0, 2.0, 3.0, 6.0, 2.0},
      // Evaporating: (1 x 0.06 + 2 x 0.12 + 4 x 0.09) / 0.27.
      {"evaporating, pool", true, true, 0.2, 0.3, 0.4, 1.0, 2.0, 4.0, 0.66 / 0.27, 0.66 / 0.27,
       0.66 / 0.27},
      {"evaporating, pool thickness below 0", true, true, -3.0, 0.3, 0.4, 1.0, 2.0, 4.0, 0.3 / 0.18,
       0.3 / 0.18, 0.3 / 0.18},
  };
  for (const Case& t : cases) {
    std::vector<double> theta{0.0, 0.2, t.theta2, t.theta3};
    std::vector<double> values{7.0, 11.0, t.v2, t.v3};
    SaturatedZone zone;
    zone.n = 3;
    zone.g = 2;
    zone.theta = theta.data();
    zone.dz = dz;
    zone.thetaSat = 0.45;
    zone.groundwaterModel = t.groundwater;
    zone.poolThickness = t.pool;
    double cgw = t.cgw;
    torrix::MixSaturatedZone(zone, t.evaporating, values.data(), cgw);
    EXPECT_NEAR(values[2], t.e2, 1e-12) << t.name;
    EXPECT_NEAR(values[3], t.e3, 1e-12) << t.name;
    EXPECT_NEAR(cgw, t.ecgw, 1e-12) << t.name;
    EXPECT_EQ(values[0], 7.0) << t.name;
    EXPECT_EQ(values[1], 11.0) << t.name;
  }
}

// ---------------------------------------------------------------------------------------------
// The column step with tracers.

// No water crosses the surface or a layer boundary.
class StillColumn : public torrix::ColumnIteration {
public:
  torrix::RichardsOutcome Iterate(torrix::RichardsColumn&) const override {
    return {0, 0, 0, 1, 0};
  }
};

// A soil of van Genuchten-Mualem layers, the saturated conductivity falling with depth (so
// that interflow leaves the layers above the groundwater).
soil_table_entry MakeTracerSoil(const std::vector<double>& thickness, double thetaRes,
                                double thetaSat, double alpha, double nvg, double ksat) {
  soil_table_entry soil;
  const int n = static_cast<int>(thickness.size());
  soil.AllocateLayers(n);
  for (int k = 0; k <= n; ++k) {
    soil.thickness[At(k)] = k == 0 ? 0.0 : thickness[At(k - 1)];
    soil.theta_sat[At(k)] = thetaSat;
    soil.theta_res[At(k)] = thetaRes;
    soil.alpha[At(k)] = alpha;
    soil.Par_n[At(k)] = nvg;
    soil.Par_m[At(k)] = 1.0 - 1.0 / nvg;
    soil.Par_tau[At(k)] = 0.5;
    soil.ksat[At(k)] = ksat * std::pow(0.7, std::max(0, k - 1));
    soil.BuildHydraulicTables(k);
  }
  soil.EvapMaxDepth = 0.2;
  soil.maxratio = 100.0;
  soil.PMacroThresh = 2e-7;
  soil.MacroCapacity = 5e-6;
  soil.MacroDepth = 0.4;
  soil.CapacityRedu = 0.8;
  return soil;
}

struct TracerCell {
  soil_table_entry soil;
  std::vector<torrix::LanduseLayerInput> landuse;
  std::vector<double> theta, h, q, z;
  torrix::ColumnState state;
  torrix::ColumnInput in;
  std::vector<tracerdefinition> definitions;
  std::vector<torrix::ColumnTracerCell> tracerCells;
  std::vector<std::vector<double>> values;
  std::vector<torrix::ColumnTracerState> tracerStates;

  TracerCell(const std::vector<double>& thickness, double wetness)
      : soil(MakeTracerSoil(thickness, 0.065, 0.41, 7.5, 1.89, 2e-5)) {
    const int n = static_cast<int>(thickness.size());
    theta.assign(At(n) + 1, 0.0);
    h.assign(At(n) + 1, 0.0);
    q.assign(At(n) + 1, 0.0);
    z.assign(At(n) + 1, 300.0);
    for (int k = 1; k <= n; ++k) {
      z[At(k)] = z[At(k - 1)] - thickness[At(k - 1)];
      theta[At(k)] = 0.065 + std::min(1.0, wetness + 0.1 * k) * (0.41 - 0.065);
      h[At(k)] = (z[At(k - 1)] + z[At(k)]) / 2.0;
    }
    landuse.resize(3);
    for (int j = 1; j <= 2; ++j) {
      torrix::LanduseLayerInput& L = landuse[At(j)];
      L.present = true;
      L.uptake = {1.0, 0.95, 0.0};
      L.HReduDry = 30.0;
      L.rootDepth = j == 1 ? 0.5 : 0.2;
      L.vegetationCover = j == 1 ? 0.7 : 0.5;
    }
    state.theta = theta.data();
    state.h = h.data();
    state.q = q.data();
    state.z = z.data();
    const torrix::SoilLayers layers{n, soil.thickness.data(), soil.theta_sat.data(),
                                    soil.theta_res.data()};
    state.groundwaterLevel = torrix::GroundwaterLayer(layers, theta.data());
    state.thetaInGwLevel = soil.ThetaFromSuction(static_cast<int>(state.groundwaterLevel),
                                                 torrix::kFieldCapacitySuction);
    state.groundwaterDistance = -0.8;
    in.soil = &soil;
    in.n = n;
    in.stepSeconds = 3600.0;
    in.landuse = &landuse;
    in.kelsqlat = 1.0;
    in.qbReduction = 0.05;
    in.cellsize = 100.0;
    in.tangensBeta = 0.2;
    in.channelNetworkDensity = 0.004;
  }

  // Tracers of the given kinds, every store at concentration c.
  void AddTracers(const std::vector<tracerdefinition>& kinds, double c) {
    definitions = kinds;
    const int n = in.n;
    tracerCells.assign(kinds.size(), {});
    values.assign(kinds.size(), std::vector<double>(At(n) + 1, 0.0));
    tracerStates.assign(kinds.size(), {});
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      tracerCells[i] = {&definitions[i], c, c, c};
      for (int k = 0; k <= n; ++k) {
        const double water = k == 0 ? state.pond : Water(k);
        values[i][At(k)] = kinds[i].evaporating ? c : c * water;
      }
      tracerStates[i] = {values[i].data(), c};
    }
    in.tracers = static_cast<int>(kinds.size());
    in.tracer = tracerCells.data();
    state.tracers = tracerStates.data();
  }

  double Water(int k) const { return theta[At(k)] * soil.thickness[At(k)] * 1000.0; }
};

tracerdefinition Kind(bool evaporating, double halfTime = -9999.0) {
  tracerdefinition d;
  d.name = evaporating ? "eva" : "amo";
  d.evaporating = evaporating ? 1 : 0;
  d.radioactive = halfTime > 0.0 ? 1 : 0;
  d.half_time = halfTime;
  return d;
}

// A half-life of a day halves the tracer over a day whatever the cell sub-steps (1 or 3); an
// hourly step keeps exp(-1/24/1.442695041111) per step. Nothing moves but the input, which runs
// off carrying nothing.
TEST(ColumnStepTracers, DecayOverTheModuleSubStepWhateverTheCellSubSteps) {
  struct Case {
    double stepSeconds;
    torrix::SubStepMethod method;
    int substeps;
    double share;
  } cases[] = {
      {86400.0, torrix::SubStepMethod::kFixed, 1, 0.5},
      {86400.0, torrix::SubStepMethod::kDynamic, 3, 0.5},
      {3600.0, torrix::SubStepMethod::kFixed, 1, 0.9715319},
  };
  const StillColumn still;
  for (const Case& t : cases) {
    TracerCell cell({0.2, 0.2, 0.3, 0.3}, 0.3);
    for (torrix::LanduseLayerInput& L : cell.landuse)
      L.present = false;
    // Layers of 0.2 m at ksat 6e-6: d / Ks = 33333 s, three cell sub-steps of a day.
    cell.soil.ksat.assign(cell.soil.ksat.size(), 6e-6);
    cell.soil.MacroCapacity = 0.0;
    cell.in.stepSeconds = t.stepSeconds;
    cell.in.method = t.method;
    cell.in.waterInput = 1.0;
    cell.in.qbReduction = 0.0;
    cell.AddTracers({Kind(false, 1.0), Kind(true, 1.0)}, 2.0);
    cell.tracerCells[0].cIn = cell.tracerCells[1].cIn = 0.0;
    const std::vector<std::vector<double>> before = cell.values;
    torrix::ColumnWork work(4, 2);
    const torrix::ColumnFluxes f = torrix::ComputeColumn(cell.in, cell.state, work, still);
    ASSERT_EQ(f.substeps, t.substeps);
    for (std::size_t i = 0; i < 2; ++i)
      for (int k = 1; k <= 4; ++k)
        EXPECT_NEAR(cell.values[i][At(k)], t.share * before[i][At(k)], 5e-8 * before[i][At(k)])
            << "tracer " << i << ", layer " << k << ", " << t.substeps << " cell sub-steps";
    EXPECT_EQ(f.tracers[0].direct, 0.0);
  }
}

// The column's options in turn, as the water's balance test has them.
struct Variant {
  const char* name;
  bool ponding;
  int siltingUpKind;
  double snow;
  torrix::SubStepMethod method;
  double qbReduction;
  double exchange; // with the groundwater model: its rate, alternating in sign [m/s]
  int river;       // surface-water interaction (groundwater model only)
  bool drainage;
};

const Variant kVariants[] = {
    {"plain", false, -1, 0.0, torrix::SubStepMethod::kFixed, 0.05, 0.0, 0, false},
    {"pond, silting-up into it, snow", true, 1, 50.0, torrix::SubStepMethod::kFixed, 0.05, 0.0, 0,
     false},
    {"dynamic, silting-up runoff, base flow in", false, 0, 0.0, torrix::SubStepMethod::kDynamic,
     -0.3, 0.0, 0, false},
    {"surface store, snow, tiles", false, 1, 20.0, torrix::SubStepMethod::kDynamic, 0.2, 0.0, 0,
     true},
    {"pond, silting-up runoff into it", true, 0, 0.0, torrix::SubStepMethod::kFixed, -0.1, 0.0, 0,
     false},
    {"groundwater model", false, -1, 0.0, torrix::SubStepMethod::kDynamic, 0.0, 2e-8, 0, false},
    {"groundwater model, pond", true, -1, 0.0, torrix::SubStepMethod::kFixed, 0.0, 5e-7, 0, false},
    {"groundwater model, river", false, -1, 0.0, torrix::SubStepMethod::kFixed, 0.0, 3e-7, 2,
     false},
};

void SetUpVariant(TracerCell& cell, const Variant& v) {
  cell.in.ponding = v.ponding;
  cell.in.maxPonding = 8.0;
  cell.in.siltingUpKind = v.siltingUpKind;
  cell.in.snowStorage = v.snow;
  cell.in.snowRunoffFraction = 0.3;
  cell.in.method = v.method;
  cell.in.minStep = 300.0;
  cell.in.qbReduction = v.qbReduction;
  cell.in.conceptualBaseflow = v.exchange == 0.0;
  cell.in.groundwaterModel = v.exchange != 0.0;
  cell.in.aquiferThickness = 4.0;
  if (v.river > 0) {
    cell.in.river.interaction = v.river;
    cell.in.river.depth = 0.6;
    cell.in.river.width = 4.0;
    cell.in.river.leakage = 1e-5;
    cell.in.river.cellsize = 100.0;
    cell.in.river.linked = true;
    cell.in.river.discharge = 5.0;
    cell.in.river.velocity = 0.5;
    cell.in.river.cap = 1.0;
  }
  if (v.drainage) {
    cell.in.drainage = true;
    cell.in.drainageDistance = 10.0;
    cell.in.drainageLevel = 2;
  }
}

// Hour h of a two-day forcing: showers, a dry spell and silting-up water at noon.
void Force(TracerCell& cell, const Variant& v, int hour, bool evapotranspiration) {
  const int hh = hour % 24;
  cell.in.waterInput = hh >= 3 && hh < 9 ? 4.0 + hh : (hh == 15 ? 25.0 : 0.0);
  const double pet = evapotranspiration && hh >= 8 && hh <= 18 ? 0.3 : 0.0;
  cell.in.potentialEvaporation = 0.3 * pet;
  cell.landuse[1].potentialTranspiration = 0.6 * pet;
  cell.landuse[2].potentialTranspiration = 0.4 * pet;
  cell.in.siltingUp = v.siltingUpKind >= 0 && hh == 12 ? 3.0 : 0.0;
  cell.in.groundwaterExchange = hour % 7 == 0 ? -6.0 * v.exchange : v.exchange;
}

// The water of a column step with tracers is the water without them, bit for bit.
TEST(ColumnStepTracers, WaterIsBitForBitTheSameWithTracers) {
  const std::vector<double> thickness{0.05, 0.1, 0.15, 0.2, 0.3, 0.5};
  const torrix::HydraulicIteration model;
  for (const Variant& v : kVariants) {
    TracerCell with(thickness, 0.4), without(thickness, 0.4);
    SetUpVariant(with, v);
    SetUpVariant(without, v);
    with.AddTracers({Kind(false, 3.0), Kind(true)}, 1.5);
    with.definitions[0].max_conc = 1.0;
    torrix::ColumnWork a(6, 2), b(6, 2);
    for (int hour = 0; hour < 48; ++hour) {
      Force(with, v, hour, true);
      Force(without, v, hour, true);
      const torrix::ColumnFluxes f = torrix::ComputeColumn(with.in, with.state, a, model);
      const torrix::ColumnFluxes g = torrix::ComputeColumn(without.in, without.state, b, model);
      const std::string at = std::string(v.name) + ", hour " + std::to_string(hour);
      ASSERT_EQ(with.theta, without.theta) << at;
      ASSERT_EQ(with.h, without.h) << at;
      ASSERT_EQ(with.q, without.q) << at;
      ASSERT_EQ(with.state.pond, without.state.pond) << at;
      ASSERT_EQ(with.state.groundwaterLevel, without.state.groundwaterLevel) << at;
      ASSERT_EQ(with.state.groundwaterDistance, without.state.groundwaterDistance) << at;
      ASSERT_EQ(with.state.thetaInGwLevel, without.state.thetaInGwLevel) << at;
      const double fw[] = {f.directflow,
                           f.interflow,
                           f.baseflow,
                           f.drainage,
                           f.recharge,
                           f.macropore,
                           f.infiltrationExcess,
                           f.totalInfiltration,
                           f.realEvaporation,
                           f.riverInfiltration,
                           f.riverExfiltration,
                           f.groundwaterExchange,
                           f.SB1,
                           f.SB2};
      const double gw[] = {g.directflow,
                           g.interflow,
                           g.baseflow,
                           g.drainage,
                           g.recharge,
                           g.macropore,
                           g.infiltrationExcess,
                           g.totalInfiltration,
                           g.realEvaporation,
                           g.riverInfiltration,
                           g.riverExfiltration,
                           g.groundwaterExchange,
                           g.SB1,
                           g.SB2};
      for (std::size_t i = 0; i < std::size(fw); ++i)
        ASSERT_EQ(fw[i], gw[i]) << at << ", field " << i;
      ASSERT_EQ(f.realTranspiration, g.realTranspiration) << at;
      ASSERT_EQ(f.substeps, g.substeps) << at;
      ASSERT_EQ(f.tracers.size(), 2u);
      ASSERT_TRUE(g.tracers.empty());
    }
  }
}

// Every store, the groundwater and every input at one concentration, no evapotranspiration:
// through two days of showers in every variant the layers, the pond, the groundwater and
// every outflow (direct flow, interflow, base flow, what went to the groundwater model) keep
// it, both kinds of tracer. The column step hands the transport every flux it moved: one it
// left out would dilute or concentrate a layer.
TEST(ColumnStepTracers, UniformConcentrationThroughTheColumnStep) {
  const double c = 2.5;
  const std::vector<double> thickness{0.05, 0.1, 0.15, 0.2, 0.3, 0.5};
  const torrix::HydraulicIteration model;
  auto same = [](double got, double expected) {
    return std::abs(got - expected) <= 1e-11 * std::max(std::abs(expected), 1.0);
  };
  for (const Variant& v : kVariants) {
    TracerCell cell(thickness, 0.45);
    SetUpVariant(cell, v);
    cell.in.maxPonding = 2.0; // the pond overflows
    cell.AddTracers({Kind(false), Kind(true)}, c);
    torrix::ColumnWork work(6, 2);
    double moved = 0.0; // water through the column [mm]
    for (int hour = 0; hour < 48; ++hour) {
      Force(cell, v, hour, false);
      const torrix::ColumnFluxes f = torrix::ComputeColumn(cell.in, cell.state, work, model);
      const std::string at = std::string(v.name) + ", hour " + std::to_string(hour);
      moved += std::abs(f.directflow) + std::abs(f.interflow) + std::abs(f.baseflow);
      for (int i = 0; i < 2; ++i) {
        const bool evaporating = i == 1;
        const std::vector<double>& value = cell.values[At(i)];
        for (int k = 0; k <= 6; ++k) {
          const double water = k == 0 ? cell.state.pond : cell.Water(k);
          if (!evaporating && water <= 0.0) continue;
          ASSERT_PRED2(same, evaporating ? value[At(k)] : value[At(k)] / water, c)
              << at << ", tracer " << i << ", node " << k;
        }
        ASSERT_PRED2(same, cell.tracerStates[At(i)].cGroundwater, c) << at << ", tracer " << i;
        const torrix::ColumnTracerFluxes& t = f.tracers[At(i)];
        ASSERT_PRED2(same, t.direct, c * f.directflow) << at << ", tracer " << i;
        ASSERT_PRED2(same, t.interflow, c * f.interflow) << at << ", tracer " << i;
        ASSERT_PRED2(same, t.baseflow, c * f.baseflow) << at << ", tracer " << i;
        ASSERT_PRED2(same, t.groundwaterExchange, c * f.groundwaterExchange)
            << at << ", tracer " << i;
      }
    }
    EXPECT_GT(moved, 10.0) << v.name;
  }
}

// Without the groundwater model the column step's tracer closes: what the column holds (every
// level) changes by the input, silting-up water and a negative base flow bring, less direct
// flow, interflow and base flow, to 1e-9 over two days in every variant, with
// evapotranspiration and a cap at the surface.
TEST(ColumnStepTracers, MassClosesThroughTheColumnStep) {
  const std::vector<double> thickness{0.05, 0.1, 0.15, 0.2, 0.3, 0.5};
  const torrix::HydraulicIteration model;
  for (const Variant& v : kVariants) {
    if (v.exchange != 0.0) continue;
    TracerCell cell(thickness, 0.4);
    SetUpVariant(cell, v);
    cell.AddTracers({Kind(false)}, 0.8);
    cell.definitions[0].max_conc = 3.0;
    cell.tracerCells[0] = {&cell.definitions[0], 4.0, 6.0, 0.0};
    cell.tracerStates[0].cGroundwater = 0.5; // of the water a negative base flow brings
    torrix::ColumnWork work(6, 2);
    auto mass = [&] {
      double m = 0.0;
      for (double x : cell.values[0])
        m += x;
      return m;
    };
    const double start = mass();
    double in = 0.0, out = 0.0;
    for (int hour = 0; hour < 48; ++hour) {
      Force(cell, v, hour, true);
      const torrix::ColumnFluxes f = torrix::ComputeColumn(cell.in, cell.state, work, model);
      in += 4.0 * cell.in.waterInput + 6.0 * cell.in.siltingUp;
      const torrix::ColumnTracerFluxes& t = f.tracers[0];
      out += t.direct + t.interflow + t.baseflow;
    }
    EXPECT_LE(std::abs(mass() - start - in + out) / std::max(in, start), 1e-9) << v.name;
    EXPECT_GT(in, 100.0) << v.name;
  }
}

} // namespace soiltracers_test
