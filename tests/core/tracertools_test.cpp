// The decay over a module's own step, the cap at the maximum concentration and the
// concentration that goes with a module's water input.
#include "core/tracertools.h"

#include "core/tracerdefinition.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

tracerdefinition Decaying(double halfTimeDays) {
  tracerdefinition d;
  d.radioactive = 1;
  d.half_time = halfTimeDays;
  return d;
}

TEST(TracerTools, DecayHalvesInAHalfLifeWhateverTheStep) {
  // A day's half-life leaves half after a day in any number of equal steps (to the 1.5e-10 by
  // which the model's mean life per half-life, 1.442695041111, differs from 1/ln 2); the hourly
  // factor is exp(-1/24/1.442695041111).
  const tracerdefinition day = Decaying(1.0);
  struct Case {
    double minutes;
    int steps;
  } cases[] = {{1440, 1}, {720, 2}, {360, 4}, {60, 24}, {15, 96}, {1, 1440}};
  for (const Case& c : cases)
    EXPECT_NEAR(std::pow(torrix::TracerDecayFactor(c.minutes, day), c.steps), 0.5, 1e-10)
        << c.minutes;
  EXPECT_NEAR(torrix::TracerDecayFactor(60, day), 0.9715319411579243, 1e-15);
  EXPECT_NEAR(torrix::TracerDecayFactor(1440, Decaying(10.0)), std::pow(0.5, 0.1), 1e-10);
  // A tracer that does not decay keeps exactly what it has, whatever its half-life field holds.
  tracerdefinition stable;
  stable.half_time = -9999.0;
  EXPECT_EQ(torrix::TracerDecayFactor(1440, stable), 1.0);
  stable.half_time = 0.0;
  EXPECT_EQ(torrix::TracerDecayFactor(60, stable), 1.0);
}

TEST(TracerTools, OutflowCappedAtTheMaximumConcentration) {
  struct Case {
    double amount, water, maxConc, carried;
  } cases[] = {
      {6.0, 2.0, 5.0, 6.0},                          // 3 per mm: below the maximum
      {12.0, 2.0, 5.0, 10.0},                        // 6 per mm: capped at 5
      {12.0, 2.0, 0.0, 12.0},                        // no maximum read: no cap
      {12.0, 2.0, -1.0, 12.0}, {3.0, 0.0, 5.0, 0.0}, // no water carries nothing when capped
      {-1.0, 2.0, 5.0, 0.0},                         // never below 0
      {3.0, -2.0, 5.0, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(torrix::CapAtMaxConc(c.amount, c.water, c.maxConc), c.carried)
        << c.amount << " " << c.water << " " << c.maxConc;
}

TEST(TracerTools, TheInputConcentrationFollowsTheWaterInput) {
  struct Case {
    const char* water;
    bool irrigation;
    const char* concentration;
  } cases[] = {
      {"snowcover_outflow", false, "concflux_tracer_2_snow_model"},
      {"snowcover_outflow", true, "concflux_tracer_2_snow_model"},
      {"throughfall", false, "concflux_tracer_2_interception_model"},
      {"throughfall0", true, "concflux_tracer_2_interception_model"},
      {"throughfall12", false, "concflux_tracer_2_interception_model"},
      {"throughfall_x", false, "concflux_tracer_2_input"},
      {"precipitation", true, "concflux_tracer_2_irrigation"},
      {"precipitation", false, "concflux_tracer_2_input"},
      {"rain", false, "concflux_tracer_2_input"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(torrix::InputConcentrationName(2, c.water, c.irrigation), c.concentration)
        << c.water << " " << c.irrigation;
}

} // namespace
