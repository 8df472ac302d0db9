// The silting-up formulas against tests/data/soil/siltingup.py (an independent script of the
// written formulas) and against values worked by hand: the energy of rain at its bounds, the
// rain pause, the days since tillage around the tillage days, the event's energy, the water
// of a sealed surface, the zones' rain pauses and the cutting of an expression block.
#include "soil/siltingup/siltingup_kernels.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

namespace sk = torrix::silting;
using torrix::test::ScriptCases;

constexpr const char* kSiltScript = "soil/siltingup.txt";

void ExpectSiltClose(double actual, double expected, const std::string& what) {
  EXPECT_NEAR(actual, expected, 1e-13 * std::max(1.0, std::fabs(expected))) << what;
}

sk::Parameters ParameterSet(double s) {
  if (s == 1.0) return {};
  return {50.0, 10.0, 0.5, -0.6, 0.02, -1.0, 0.6, -0.2};
}

TEST(SiltingUpKernels, FormulasAgainstScript) {
  const auto grains = ScriptCases(kSiltScript, "grain");
  ASSERT_FALSE(grains.empty());
  for (const auto& g : grains) {
    const sk::GrainSizes f{g[0], g[1], g[2], g[3], g[4], g[5], g[6]};
    ExpectSiltClose(sk::MeanGrainDiameter(f), g[7], "grain diameter");
  }
  const auto energies = ScriptCases(kSiltScript, "energy");
  ASSERT_FALSE(energies.empty());
  for (const auto& e : energies)
    ExpectSiltClose(sk::EnergyPerMm(e[0]), e[1], "energy at " + std::to_string(e[0]));
  const auto laws = ScriptCases(kSiltScript, "law");
  ASSERT_FALSE(laws.empty());
  for (const auto& l : laws) {
    const sk::Parameters p = ParameterSet(l[0]);
    const double dg = sk::MeanGrainDiameter({l[1], l[2], l[3], l[4], l[5], l[6], l[7]});
    ExpectSiltClose(sk::FinalInfiltrationCapacity(p, dg, l[1]), l[9], "I_inf");
    ExpectSiltClose(sk::SiltingDisposition(p, l[1], dg, l[8]), l[10],
                    "C_v at T " + std::to_string(l[8]));
  }
  const auto capacities = ScriptCases(kSiltScript, "capacity");
  ASSERT_FALSE(capacities.empty());
  for (const auto& c : capacities)
    ExpectSiltClose(sk::StepCapacity(c[0], c[1], c[2], c[3], c[4]), c[5], "V");
}

TEST(SiltingUpKernels, RainAtItsBounds) {
  // The energy per mm: none in a pause, 28.33 from 76.2 mm/h on, 11.89 at 1 mm/h.
  struct Case {
    double intensity, energy;
  };
  for (const Case& c : {Case{0.0, 0.0}, Case{0.05, 0.0}, Case{1.0, 11.89}, Case{10.0, 20.62},
                        Case{76.2, 28.33}, Case{500.0, 28.33}})
    EXPECT_NEAR(sk::EnergyPerMm(c.intensity), c.energy, 1e-12) << c.intensity;
  // A step of at most 0.05 dt / 60 mm is a pause: the pause grows by dt / 1440.
  struct Pause {
    double water, dt, before, after;
  };
  for (const Pause& p : {Pause{0.0125, 15.0, 0.5, 0.5 + 15.0 / 1440.0},
                         Pause{0.0126, 15.0, 0.5, 0.0}, Pause{0.05, 60.0, 0.0, 60.0 / 1440.0},
                         Pause{0.0, 1440.0, 2.0, 3.0}, Pause{3.0, 60.0, 7.0, 0.0}}) {
    const double I = sk::RainIntensity(p.water, p.dt);
    EXPECT_DOUBLE_EQ(sk::RainPauseAfter(p.before, I, p.dt), p.after) << p.water << " " << p.dt;
  }
}

TEST(SiltingUpKernels, TimeSinceTillage) {
  // Tillage on days 100 and 250; d_0 = 250 - 366 is the last tillage of the year before.
  const int days[] = {-116, 100, 250};
  const int unordered[] = {-266, 250, 100};
  const int none[] = {sk::kNoTillage};
  struct Case {
    const int* days;
    int count, doy;
    double T;
  };
  const Case cases[] = {
      {days, 2, 1, 117.0},       // before the first tillage: from d_0
      {days, 2, 99, 215.0},      //
      {days, 2, 100, 0.3},       // the day of a tillage
      {days, 2, 101, 1.0},       //
      {days, 2, 250, 0.3},       //
      {days, 2, 366, 116.0},     // after the last: from d_m
      {unordered, 2, 120, 20.0}, // the last in the list's order not after the day
      {unordered, 2, 50, 316.0}, //
      {none, 0, 120, 0.0},       // no tillage days
      {nullptr, 0, 120, 0.0},    //
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(sk::TimeSinceTillage(c.count, c.days, c.doy), c.T) << c.doy;
  EXPECT_FALSE(sk::HasTillage(sk::kNoTillage));
  EXPECT_TRUE(sk::HasTillage(-116));
}

TEST(SiltingUpKernels, EventEnergy) {
  // I e (1 - cover) dt / 60 with I = 10 mm/h, e = 20.62, cover 0.25, dt 30 min: 77.325.
  const double step = 10.0 * 20.62 * 0.75 * 0.5;
  struct Case {
    double energy, T, pause, minimum, intensity, e, expected;
  };
  const Case cases[] = {
      {100.0, 21.0, 0.0, 0.5, 10.0, 20.62, 100.0 + step}, // the event goes on
      {100.0, 21.0, 0.4, 0.5, 10.0, 20.62, 100.0 + step}, // a pause shorter than the minimum
      {100.0, 21.0, 0.5, 0.5, 10.0, 20.62, step},         // the minimum reached: a new event
      {100.0, 21.0, 0.5, 0.5, 0.0, 0.0, 0.0},             // a dry step that ends the event
      {100.0, 0.0, 0.0, 0.5, 10.0, 20.62, 0.0},           // no tillage: none
  };
  for (const Case& c : cases)
    EXPECT_NEAR(sk::EventEnergy(c.energy, c.T, c.pause, c.minimum, c.intensity, c.e, 0.25, 30.0),
                c.expected, 1e-12)
        << c.energy << " " << c.pause;
}

TEST(SiltingUpKernels, SealedSurfaceWaterCloses) {
  struct Case {
    double P, S, V;
    bool tillage;
    double runoff;
  };
  const Case cases[] = {
      {10.0, 0.0, 4.0, true, 6.0},  {3.0, 2.0, 4.0, true, 1.0},   {3.0, 0.5, 4.0, true, 0.0},
      {30.0, 5.0, 0.0, true, 35.0}, {30.0, 5.0, 1.0, false, 0.0}, {0.0, 0.0, 3.0, true, 0.0},
  };
  for (const Case& c : cases) {
    const sk::Water w = sk::SealedSurfaceWater(c.P, c.S, c.V, c.tillage);
    EXPECT_DOUBLE_EQ(w.directRunoff, c.runoff) << c.P << " " << c.S;
    EXPECT_EQ(w.storage, 0.0);
    EXPECT_DOUBLE_EQ(w.input + w.storage + w.directRunoff, c.P + c.S);
  }
}

TEST(SiltingUpKernels, RainPausesOfTheZones) {
  const std::vector<int> zones{0, 1, 3, 5, 8};
  struct Case {
    std::vector<int> codes;
    std::vector<double> values;
    std::vector<double> minimum;
    std::vector<int> listed;
  };
  const Case cases[] = {
      // The smallest and the largest code: every zone below the largest takes the first.
      {{1, 8}, {0.4, 0.9}, {0, 0.4, 0.4, 0.4, 0.9}, {0, 1, -1, -1, 8}},
      // Starting above the smallest code: the zones below take the first listed value.
      {{3, 8}, {0.2, 0.9}, {0, 0.2, 0.2, 0.2, 0.9}, {0, 0, 3, -1, 8}},
      {{1, 3, 5, 8}, {0.1, 0.2, 0.3, 0.4}, {0, 0.1, 0.2, 0.3, 0.4}, {0, 1, 3, 5, 8}},
      {{8}, {0.7}, {0, 0.7, 0.7, 0.7, 0.7}, {0, 0, 0, 0, 8}},
  };
  for (const Case& c : cases) {
    const sk::RainPauseTable t = sk::AssignRainPauses(zones, c.codes, c.values);
    EXPECT_EQ(t.minimum, c.minimum) << c.codes.front();
    EXPECT_EQ(t.listed, c.listed) << c.codes.front();
  }
}

TEST(SiltingUpKernels, ExpressionsOfABlock) {
  struct Case {
    std::string text;
    std::vector<std::string> expressions;
    std::size_t capacity;
  };
  const Case cases[] = {
      {" Z = 0.013 * K ;\n\tW = 11.89 +\r\n 8.73*P;\n V = (Y + X) * R / 60;\n",
       {"Z=0.013*K", "W=11.89+8.73*P", "V=(Y+X)*R/60"},
       2},
      {"Z=1;V=2;W=3", {"Z=1", "V=2"}, 1}, // the text after the last ";" is dropped
      {"Z=1;W=2;", {"Z=1", "W=2"}, 2},    // no capacity: all before it
      {"Z = 1 ", {}, 0},                  // no ";": no expressions
      {"", {}, 0},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> e = sk::CutExpressions(c.text);
    EXPECT_EQ(e, c.expressions) << c.text;
    EXPECT_EQ(sk::FirstCapacityExpression(e), c.capacity) << c.text;
  }
}

} // namespace
