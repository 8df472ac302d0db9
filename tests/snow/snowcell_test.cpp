// The snow sequence of one cell over runs of steps against an independent computation of the
// published formulas (tests/data/snow/cell_sequence.py writes cell_sequence.txt): the split,
// the deposition index, the night and day calls of a day-long step, refreezing, the release of
// the water the pack cannot hold, snow days, age and albedo. Every step closes its water
// balance.
#include "snow/snowcell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace sn = torrix::snow;

// The settings the script uses for every sequence.
sn::SnowSettings SequenceSettings(int method, double stepMinutes) {
  sn::SnowSettings s;
  s.method = method;
  s.T0R = 1.0;
  s.transzone = 1.0;
  s.T0 = 0.0;
  s.CWH = 0.1;
  s.CRFR = 0.5;
  s.C0 = 3.0;
  s.C1 = 2.0;
  s.C2 = 0.5;
  s.ALBsnow_min = 0.45;
  s.ALBsnow_max = 0.9;
  s.stepMinutes = stepMinutes;
  return s;
}

TEST(SnowCell, SequencesAgainstTheIndependentScript) {
  std::ifstream file(std::string(TORRIX_TEST_DATA) + "/snow/cell_sequence.txt");
  ASSERT_TRUE(file.good());
  std::string current;
  sn::CellState state;
  int steps = 0;
  for (std::string line; std::getline(file, line);) {
    std::istringstream f(line);
    std::string sequence, correction;
    int method = 0, split = 0, openWater = 0;
    double dt, day, night, rmf, T, Tn, P, D, wind, vapour, landuse;
    double outflow, meltOnly, snow, rain, days, age, albedo, solid, liquid, total;
    f >> sequence >> method >> dt >> split >> day >> night >> rmf >> T >> Tn >> P >> D >> wind >>
        vapour >> correction >> landuse >> openWater >> outflow >> meltOnly >> snow >> rain >>
        days >> age >> albedo >> solid >> liquid >> total;
    ASSERT_TRUE(f) << line;
    SCOPED_TRACE(line);
    if (sequence != current) {
      current = sequence;
      state = sn::CellState();
    }
    const sn::SnowSettings s = SequenceSettings(method, dt);
    sn::CellStep step;
    step.daySplit = split != 0;
    step.dayShare = day;
    step.nightShare = night;
    step.radiationMeltFactor = rmf;
    step.nodata = -9999.0;
    sn::CellInput in;
    in.water = P;
    in.temperature = T;
    in.nightTemperature = Tn;
    in.landuseAlbedo = landuse;
    in.openWater = openWater != 0;
    in.hasDepositionIndex = D >= 0.0;
    in.depositionIndex = D;
    in.weather.wind = wind;
    in.weather.vapourPressure = vapour;
    if (correction != "nan") {
      in.weather.hasRadiationCorrection = true;
      in.weather.radiationCorrection = std::stod(correction);
    }

    const double before = state.pack.Total();
    const sn::CellResult r = sn::SnowCellStep(s, step, in, state);
    const double tolerance = 1e-9;
    EXPECT_NEAR(r.pack.release.outflow, outflow, tolerance);
    EXPECT_NEAR(r.pack.release.meltOnly, meltOnly, tolerance);
    EXPECT_NEAR(r.water.split.snow, snow, tolerance);
    EXPECT_NEAR(r.water.split.rain, rain, tolerance);
    EXPECT_NEAR(r.snowDays, days, tolerance);
    EXPECT_NEAR(state.age, age, tolerance);
    EXPECT_NEAR(r.albedo, albedo, tolerance);
    EXPECT_NEAR(state.pack.solid, solid, tolerance);
    EXPECT_NEAR(state.pack.liquid, liquid, tolerance);
    EXPECT_NEAR(r.total, total, tolerance);
    EXPECT_FALSE(r.pack.hasSnowEvaporation);
    // What came in, the raised input, left as outflow or stays in the pack.
    EXPECT_NEAR(r.water.split.snow + r.water.split.rain, r.water.input, 1e-12);
    EXPECT_NEAR(r.water.input, r.total - before + r.pack.release.outflow, 1e-12);
    ++steps;
  }
  EXPECT_GT(steps, 0);
}

} // namespace
