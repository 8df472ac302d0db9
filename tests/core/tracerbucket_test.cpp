// A tracer in the snow pack, the interception bucket and the surface water of silting-up, in one
// table: an amount tracer leaves in its share of the water, at most at its maximum
// concentration (max_conc 0: no cap), an evaporating one as a concentration mixed by weighted
// mean; every case closes its tracer (store + input = store' + outflow), and the same water with
// one concentration everywhere gives that concentration everywhere.
#include "core/tracerbucket.h"

#include "core/tracerdefinition.h"
#include "core/tracertools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

namespace tr = torrix::tracer;

enum Bucket { Snow, Interception, Silting };

// The water of a case [mm]. Snow: P input, S pack before, q1 outflow, q2 pack after.
// Interception: P input, S bucket before, q1 the part of P that misses the bucket, q2 overflow.
// Silting-up: P input, S surface water, q1 direct runoff, q2 the input left.
struct BucketWater {
  double P, S, q1, q2;
};

struct BucketCase {
  const char* what;
  Bucket bucket;
  bool evaporating;
  double maxConc;
  double decay;
  double store; // amount, or concentration (evaporating; silting-up always)
  double cIn;
  BucketWater w;
  double storeAfter, outflowConc, inputConc; // inputConc: silting-up only
  bool closes = true; // false: the cap keeps tracer back that no water is left to hold
};

struct Outcome {
  double store, outflowConc, inputConc;
};

Outcome Apply(const BucketCase& c) {
  const tr::TracerRule rule{c.evaporating, c.maxConc, c.decay};
  const BucketWater& w = c.w;
  switch (c.bucket) {
  case Snow: {
    const double filled = tr::SnowBeforeStep(rule, c.store, c.cIn, w.P, w.S);
    const tr::Release r = tr::SnowAfterStep(rule, filled, w.q1, w.q2);
    return {r.store, r.outflowConc, 0.0};
  }
  case Interception: {
    const tr::Release r = tr::InterceptionStep(rule, c.store, c.cIn, {w.P, w.q1, w.S, w.q2});
    return {r.store, r.outflowConc, 0.0};
  }
  case Silting: {
    const tr::SiltingTracer r = tr::SiltingUpStep(rule, c.store, c.cIn, {w.P, w.S, w.q1, w.q2});
    return {0.0, r.directRunoffConc, r.inputConc};
  }
  }
  return {};
}

// The water that leaves with the outflow, and the water the store holds after the step.
double OutflowWater(const BucketCase& c) {
  return c.bucket == Interception ? c.w.q1 + c.w.q2 : c.w.q1;
}
double StoredWaterAfter(const BucketCase& c) {
  switch (c.bucket) {
  case Snow:
    return c.w.q2;
  case Interception:
    return c.w.S + c.w.P - c.w.q1 - c.w.q2;
  case Silting:
    return 0.0;
  }
  return 0.0;
}
// Water that went to the air in the step (snow evaporation).
double Evaporated(const BucketCase& c) {
  if (c.bucket != Snow) return 0.0;
  return c.w.S + c.w.P - c.w.q1 - c.w.q2;
}
// Amounts [conc x mm]: a stored concentration times its water.
double StoredAmount(const BucketCase& c, double store, double water) {
  return c.evaporating || c.bucket == Silting ? store * water : store;
}

double Relative(double a, double b) {
  return std::fabs(a - b) / std::max({std::fabs(a), std::fabs(b), 1e-300});
}

const double kDay = torrix::TracerDecayFactor(1440.0, [] {
  tracerdefinition d;
  d.radioactive = 1;
  d.half_time = 1.0;
  return d;
}());
const double kHour = 0.9715319411579243; // exp(-1/24/1.442695041111)

// clang-format off
const BucketCase kCases[] = {
  // what                                      bucket        evap  max  decay  store cIn  water           store'  conc out  conc in
  // Snow: 20 stored (1 per mm), 10 mm at 2 make 40 in 30 mm; 6 mm leave with 8, at 4/3.
  {"snow, the outflow's share",                Snow,         false, 0,   1,     20,   2,  {10, 20, 6, 24}, 32,     4.0 / 3,  0},
  {"snow, a maximum above it",                 Snow,         false, 5,   1,     20,   2,  {10, 20, 6, 24}, 32,     4.0 / 3,  0},
  {"snow, capped at 1: the rest stays",        Snow,         false, 1,   1,     20,   2,  {10, 20, 6, 24}, 34,     1,        0},
  {"snow, no maximum read (-1)",               Snow,         false, -1,  1,     20,   2,  {10, 20, 6, 24}, 32,     4.0 / 3,  0},
  // 5 mm sublimate: the amount stays with less water, the outflow is richer.
  {"snow, sublimation concentrates",           Snow,         false, 0,   1,     20,   0,  {0, 20, 5, 10},  40.0 / 3, 4.0 / 3, 0},
  {"snow, evaporating: mixed",                 Snow,         true,  1,   1,     1,    4,  {10, 30, 8, 32}, 1.75,   1.75,     0},
  {"snow, no water",                           Snow,         false, 0,   1,     3,    7,  {0, 0, 0, 0},    3,      0,        0},
  {"snow, a day of a one-day half-life",       Snow,         false, 0,   kDay,  1,    0,  {0, 4, 0, 4},    kDay,   0,        0},
  {"snow, an hour, evaporating",               Snow,         true,  0,   kHour, 1,    0,  {0, 4, 0, 4},    kHour,  kHour,    0},
  // Interception: 4 mm at 1, 1 mm through the gaps; the bucket (1 mm holding 2) fills to 4 mm
  // holding 5 and spills 2 mm above its capacity, half of it.
  {"interception, the overflow's share",       Interception, false, 0,   1,     2,    1,  {4, 1, 1, 2},    2.5,    3.5 / 3,  0},
  {"interception, capped at 1",                Interception, false, 1,   1,     2,    1,  {4, 1, 1, 2},    3,      1,        0},
  {"interception, evaporating",                Interception, true,  0,   1,     2,    1,  {4, 1, 1, 2},    1.25,   3.5 / 3,  0},
  {"interception, no overflow",                Interception, false, 3,   1,     0,    2,  {1, 0, 0.25, 0}, 1.5,    2,        0},
  {"interception, all through the gaps",       Interception, false, 0,   1,     1,    3,  {2, 0.5, 2, 0},  1,      3,        0},
  {"interception, no water",                   Interception, false, 0,   1,     1,    5,  {0, 0, 0, 0},    1,      0,        0},
  {"interception, a day",                      Interception, false, 0,   kDay,  1,    0,  {0, 1, 0, 0},    kDay,   0,        0},
  {"interception, an hour, evaporating",       Interception, true,  0,   kHour, 1,    0,  {0, 1, 0, 0},    kHour,  0,        0},
  // Silting-up: 2 mm at 3 and 6 mm at 1 hold 12 in 8 mm; 4 mm run off with half.
  {"silting-up, the runoff's share",           Silting,      false, 0,   1,     3,    1,  {6, 2, 4, 4},    0,      1.5,      1.5},
  {"silting-up, capped: the input keeps it",   Silting,      false, 1,   1,     3,    1,  {6, 2, 4, 4},    0,      1,        2},
  {"silting-up, capped, no input left",        Silting,      false, 1,   1,     3,    1,  {6, 2, 8, 0},    0,      1,        0, false},
  {"silting-up, evaporating",                  Silting,      true,  1,   1,     3,    1,  {6, 2, 4, 4},    0,      1.5,      1.5},
  {"silting-up, no runoff",                    Silting,      false, 0,   1,     3,    1,  {6, 2, 0, 8},    0,      0,        1.5},
  {"silting-up, no water",                     Silting,      false, 0,   1,     3,    1,  {0, 0, 0, 0},    0,      0,        0},
  {"silting-up, an hour",                      Silting,      false, 0,   kHour, 1,    0,  {0, 1, 1, 0},    0,      kHour,    0},
  {"silting-up, a day, evaporating",           Silting,      true,  0,   kDay,  1,    0,  {0, 1, 1, 0},    0,      kDay,     kDay},
};
// clang-format on

TEST(TracerBucket, SnowInterceptionAndSiltingUp) {
  EXPECT_NEAR(kDay, 0.5, 1e-10);
  for (const BucketCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const Outcome o = Apply(c);
    EXPECT_NEAR(o.store, c.storeAfter, 1e-14);
    EXPECT_NEAR(o.outflowConc, c.outflowConc, 1e-14);
    EXPECT_NEAR(o.inputConc, c.inputConc, 1e-14);
    if (c.maxConc > 0.0 && !c.evaporating) {
      EXPECT_LE(o.outflowConc, c.maxConc + 1e-15);
    }

    // Closure: the amount before (decayed) and in = the amount after and out.
    const double waterBefore = c.w.S;
    const double before = c.bucket == Silting ? c.store * c.decay * c.w.S
                                              : StoredAmount(c, c.store * c.decay, waterBefore);
    const double in = c.cIn * c.w.P;
    const double after = StoredAmount(c, o.store, StoredWaterAfter(c));
    double out = o.outflowConc * OutflowWater(c);
    if (c.bucket == Silting) out += o.inputConc * c.w.q2;
    // An evaporating tracer leaves with the evaporated water at the store's concentration.
    if (c.evaporating) out += o.store * Evaporated(c);
    if (c.closes) {
      EXPECT_LE(Relative(before + in, after + out), 1e-14) << before + in << " " << after + out;
    } else {
      EXPECT_LT(after + out, before + in);
    }

    // The same water, one concentration everywhere and no cap: that concentration everywhere.
    if (Evaporated(c) != 0.0 && !c.evaporating) continue; // sublimation concentrates an amount
    const double conc = 2.5;
    BucketCase u = c;
    u.maxConc = 0.0;
    u.decay = 1.0;
    u.cIn = conc;
    u.store = c.evaporating || c.bucket == Silting ? conc : conc * waterBefore;
    const Outcome uo = Apply(u);
    if (OutflowWater(u) > 0.0) {
      EXPECT_LE(Relative(uo.outflowConc, conc), 1e-14);
    }
    if (c.bucket == Silting && c.w.q2 > 0.0) {
      EXPECT_LE(Relative(uo.inputConc, conc), 1e-14);
    }
    if (c.bucket != Silting) {
      const double expected = c.evaporating ? conc : conc * StoredWaterAfter(u);
      EXPECT_LE(Relative(uo.store, expected), 1e-14) << uo.store;
    }
  }
}

TEST(TracerBucket, RuleOfADefinition) {
  tracerdefinition d;
  d.evaporating = 1;
  d.max_conc = 4.0;
  const tr::TracerRule rule = tr::RuleOf(d, 0.25);
  EXPECT_TRUE(rule.evaporating);
  EXPECT_EQ(rule.maxConc, 4.0);
  EXPECT_EQ(rule.decay, 0.25);
  d.evaporating = 0;
  EXPECT_FALSE(tr::RuleOf(d, 1.0).evaporating);
  EXPECT_EQ(tr::WeightedMean(1.0, 3.0, 0.0, 0.0), 0.0);
  EXPECT_EQ(tr::WeightedMean(1.0, 3.0, 1.0, 3.0), 2.5);
}

} // namespace
