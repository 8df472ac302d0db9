// The snow cell physics against hand values: degree-day, temperature-wind, combination and
// radiation melt, refreezing, the split into rain and snow, seasonal factors, the vapour
// pressure over ice, albedo, and the mass balance of every method and temperature.
#include "snow/snowphysics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace sn = torrix::snow;

constexpr double kNodata = -9999.0;

sn::SnowSettings Daily(int method) {
  sn::SnowSettings s;
  s.method = method;
  s.T0R = 1.0;
  s.transzone = 1.0;
  s.T0 = 0.0;
  s.CWH = 0.0;
  s.CRFR = 0.5;
  s.C0 = 3.0;
  s.C1 = 2.0;
  s.C2 = 0.5;
  s.ALBsnow_min = 0.45;
  s.ALBsnow_max = 0.9;
  s.stepMinutes = 1440.0;
  return s;
}

double Melt(const sn::SnowSettings& s, const sn::SnowWeather& w, double P, sn::SnowPack& pack,
            double p = 1.0) {
  sn::InputSplit in;
  in.snow = sn::SnowFraction(s, w.temperature, false) * P;
  in.rain = P - in.snow;
  double e = 0.0;
  return sn::SnowCellMelt(s, w, in, P, p, kNodata, pack, e);
}

TEST(SnowPhysics, MeltByMethodAgainstHandValues) {
  struct Case {
    const char* what;
    int method;
    double stepMinutes, T, P, wind, vapour, rmf;
    bool radiation;
    double R, expected;
  };
  // (C0 3, C1 2, C2 0.5, T0 0; melt of a 100 mm dry pack, mm per step.)
  const Case cases[] = {
      {"degree-day 3 mm/degC/d at +5 degC, a day", 1, 1440, 5, 0, 0, 0, 0, false, 1, 15.0},
      {"degree-day at +5 degC, an hour", 1, 60, 5, 0, 0, 0, 0, false, 1, 15.0 / 24.0},
      {"degree-day at the threshold", 1, 1440, 0, 0, 0, 0, 0, false, 1, 0.0},
      {"degree-day below the threshold", 10, 1440, -3, 0, 0, 0, 0, false, 1, 0.0},
      {"temperature-wind (2 + 0.5 x 4) x 3", 2, 1440, 3, 0, 4, 0, 0, false, 1, 12.0},
      {"temperature-wind, an hour", 13, 60, 3, 0, 4, 0, 0, false, 1, 0.5},
      {"radiation factor 2.5 at +4 degC", 3, 1440, 4, 0, 0, 0, 2.5, false, 1, 10.0},
      {"radiation factor with correction 1.4", 4, 1440, 4, 0, 0, 0, 2.5, true, 1.4, 12.0},
      // Rain on snow, method 4: 0.6 T + c T + (e - 6.11) c / 0.662 + 0.006 P T with c = 3:
      // 0.6 x 5 + 15 + (8.11 - 6.11) x 3 / 0.662 + 0.006 x 10 x 5 = 27.363 444 1...
      {"rain on snow, vapour 8.11 hPa", 4, 1440, 5, 10, 2, 8.11, 0, false, 1,
       3.0 + 15.0 + 6.0 / 0.662 + 0.3},
      // The same sum in dry air at +0.5 degC is negative: no melt, never negative melt.
      {"rain on snow, dry and barely warm", 4, 1440, 0.5, 10, 2, 2.0, 0, false, 1, 0.0},
      {"method outside 1..14", 15, 1440, 5, 0, 0, 0, 0, false, 1, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sn::SnowSettings s = Daily(c.method);
    s.T0R = -5.0; // all input is rain here
    s.stepMinutes = c.stepMinutes;
    sn::SnowWeather w;
    w.temperature = c.T;
    w.wind = c.wind;
    w.vapourPressure = c.vapour;
    w.radiationMeltFactor = c.rmf;
    w.hasRadiationCorrection = c.radiation;
    w.radiationCorrection = c.R;
    sn::SnowPack pack;
    pack.solid = 100.0;
    EXPECT_NEAR(Melt(s, w, c.P, pack), c.expected, 1e-12);
  }
}

TEST(SnowPhysics, DegreeDayMeltsFifteenMillimetresAndReleasesThem) {
  const sn::SnowSettings s = Daily(1);
  sn::SnowWeather w;
  w.temperature = 5.0;
  sn::SnowPack pack;
  pack.solid = 100.0;
  const double melt = Melt(s, w, 0.0, pack);
  const sn::MeltRelease r = sn::ReleaseMeltWater(s, melt, pack);
  EXPECT_DOUBLE_EQ(r.outflow, 15.0);
  EXPECT_DOUBLE_EQ(r.meltOnly, 15.0);
  EXPECT_DOUBLE_EQ(pack.solid, 85.0);
  EXPECT_DOUBLE_EQ(pack.liquid, 0.0);

  // A pack holds CWH x solid of liquid water; melt beyond the solid storage is not there.
  sn::SnowSettings holding = s;
  holding.CWH = 0.1;
  sn::SnowPack small;
  small.solid = 10.0;
  const sn::MeltRelease r2 = sn::ReleaseMeltWater(holding, 15.0, small);
  EXPECT_DOUBLE_EQ(small.solid, 0.0);
  EXPECT_DOUBLE_EQ(r2.outflow, 10.0);
}

TEST(SnowPhysics, TwoHalvesOfADayAtOneTemperatureMeltAsOneCall) {
  const sn::SnowSettings s = Daily(1);
  sn::SnowWeather w;
  w.temperature = 5.0;
  sn::SnowPack one, two;
  one.solid = two.solid = 100.0;
  const double whole = Melt(s, w, 4.0, one);
  const double halves = Melt(s, w, 4.0, two, 0.3) + Melt(s, w, 4.0, two, 0.7);
  EXPECT_NEAR(halves, whole, 1e-12);
  EXPECT_NEAR(two.Total(), one.Total(), 1e-12);
}

TEST(SnowPhysics, RefreezingOfTheCombinationMethods) {
  // F = |CRFR x RMF x (T - T0)| = |0.5 x 2 x -2| = 2 mm a day.
  struct Case {
    double liquid, solidAfter, liquidAfter;
  };
  const Case cases[] = {{5.0, 12.0, 3.0}, {1.0, 11.0, 0.0}, {0.0, 10.0, 0.0}};
  for (const Case& c : cases) {
    sn::SnowSettings s = Daily(3);
    sn::SnowWeather w;
    w.temperature = -2.0;
    w.radiationMeltFactor = 2.0;
    sn::SnowPack pack;
    pack.solid = 10.0;
    pack.liquid = c.liquid;
    EXPECT_EQ(Melt(s, w, 0.0, pack), 0.0);
    EXPECT_DOUBLE_EQ(pack.solid, c.solidAfter);
    EXPECT_DOUBLE_EQ(pack.liquid, c.liquidAfter);
  }
}

TEST(SnowPhysics, RainSnowSplitSeasonalFactorAndVapourPressure) {
  const sn::SnowSettings s = Daily(1);             // T0R 1, transzone 1
  EXPECT_EQ(sn::SnowFraction(s, 2.0, false), 0.0); // exactly T0R + transzone
  EXPECT_EQ(sn::SnowFraction(s, 0.0, false), 1.0); // exactly T0R - transzone
  EXPECT_EQ(sn::SnowFraction(s, 1.0, false), 0.5);
  EXPECT_EQ(sn::SnowFraction(s, -5.0, true), 0.0); // open water takes rain

  EXPECT_DOUBLE_EQ(sn::SeasonalFactor(2, 4, sn::ModelDayOfYear(21, 3)), 3.0);
  EXPECT_NEAR(sn::SeasonalFactor(2, 4, sn::ModelDayOfYear(20, 6)), 4.0, 5e-5);
  EXPECT_NEAR(sn::SeasonalFactor(2, 4, sn::ModelDayOfYear(1, 1)), 2.0222, 5e-5);
  EXPECT_EQ(sn::ModelDayOfYear(21, 12), 355);

  // Magnus over ice: 6.1078 hPa at 0 degC, 2.5946 hPa at -10 degC (WMO tables give 2.60).
  EXPECT_DOUBLE_EQ(sn::SaturationVapourPressureIce(0.0), 6.1078);
  EXPECT_NEAR(sn::SaturationVapourPressureIce(-10.0), 2.5946, 5e-5);
  EXPECT_NEAR(sn::SaturationVapourPressure(-10.0), 2.5946, 5e-5);
  // Over water at +20 degC: 23.37 hPa in the WMO tables; this Magnus form is 0.2 % above.
  EXPECT_NEAR(sn::SaturationVapourPressure(20.0), 23.37, 0.06);
}

TEST(SnowPhysics, AgeAndAlbedo) {
  const sn::SnowSettings s = Daily(1);
  // Snowfall of more than 1 mm on a pack of more than 5 mm renews the surface.
  EXPECT_EQ(sn::SnowAge(s, 4.0, -3.0, 2.0, 20.0), 0.0);
  EXPECT_EQ(sn::SnowAge(s, 4.0, -3.0, 1.0, 20.0), 5.0);
  EXPECT_EQ(sn::SnowAge(s, 4.0, -3.0, 2.0, 5.0), 5.0);
  EXPECT_EQ(sn::SnowAge(s, 4.0, 3.0, 2.0, 20.0), 5.0);
  EXPECT_EQ(sn::SnowAlbedo(s, 5.0, 0.0, -1.0, 0.2, 5.0), 0.2);
  EXPECT_EQ(sn::SnowAlbedo(s, 2.5, 0.0, -1.0, 0.2, 2.5), 0.2);
  EXPECT_DOUBLE_EQ(sn::SnowAlbedo(s, 20.0, 0.0, -1.0, 0.2, 5.0), 0.9);
  EXPECT_NEAR(sn::SnowAlbedo(s, 20.0, 10.0, 3.0, 0.2, 5.0), 0.45 + 0.45 * std::exp(-0.5), 1e-15);
  EXPECT_NEAR(sn::SnowAlbedo(s, 20.0, 10.0, -3.0, 0.2, 5.0), 0.45 + 0.45 * std::exp(-1.2), 1e-15);
  EXPECT_EQ(sn::SnowDays(5.0, 24.0), 0.0);
  EXPECT_DOUBLE_EQ(sn::SnowDays(5.1, 24.0), 1.0 / 24.0);
}

TEST(SnowPhysics, SnowEvaporationNeverTakesMoreThanThePackHolds) {
  // Pack 2 mm; transpiration of two layers 1.5 and 1 mm, soil evaporation 0.7 mm.
  double solid = 2.0;
  double demands[3] = {1.5, 1.0, 0.7};
  EXPECT_DOUBLE_EQ(sn::SnowEvaporationFromPack(solid, demands, 3), 2.0);
  EXPECT_DOUBLE_EQ(demands[0], 0.0);
  EXPECT_DOUBLE_EQ(demands[1], 0.5);
  EXPECT_DOUBLE_EQ(demands[2], 0.7);
  EXPECT_DOUBLE_EQ(solid, 0.0);

  double plenty = 10.0;
  double small[2] = {1.5, 0.5};
  EXPECT_DOUBLE_EQ(sn::SnowEvaporationFromPack(plenty, small, 2), 2.0);
  EXPECT_DOUBLE_EQ(plenty, 8.0);

  double negative = -0.3; // a pack driven below zero elsewhere gives nothing
  double d[1] = {1.0};
  EXPECT_EQ(sn::SnowEvaporationFromPack(negative, d, 1), 0.0);
  EXPECT_EQ(d[0], 1.0);
}

// The whole step of one cell, as the module runs it: what came in is what the pack gained, what
// left it and what went to the air.
struct Balance {
  double in, change, outflow, evaporation;
};
Balance Step(const sn::SnowSettings& s, sn::SnowWeather w, double P, sn::SnowPack& pack) {
  const double before = pack.Total();
  sn::InputSplit in;
  in.snow = sn::SnowFraction(s, w.temperature, false) * P;
  in.rain = P - in.snow;
  double e = std::nan("");
  const double melt = sn::SnowCellMelt(s, w, in, P, 1.0, kNodata, pack, e);
  const sn::MeltRelease r = sn::ReleaseMeltWater(s, melt, pack);
  return {P, pack.Total() - before, r.outflow, std::isnan(e) ? 0.0 : e};
}

TEST(SnowPhysics, MassClosesForEveryMethodAndTemperature) {
  const int methods[] = {1, 2, 3, 4, 5, 10, 11, 13};
  const double temperatures[] = {-15.0, -2.0, 0.0, 0.5, 1.5, 4.0, 12.0};
  const double inputs[] = {0.0, 0.3, 8.0};
  const double packs[] = {0.0, 3.0, 150.0};
  for (int method : methods)
    for (double T : temperatures)
      for (double P : inputs)
        for (double solid : packs) {
          SCOPED_TRACE(::testing::Message()
                       << "method " << method << " T " << T << " P " << P << " pack " << solid);
          sn::SnowSettings s = Daily(method);
          s.CWH = 0.1;
          s.stepMinutes = 180.0;
          sn::SnowWeather w;
          w.temperature = T;
          w.wind = 3.0;
          w.vapourPressure = 5.0;
          w.humidity = 0.6;
          w.cloudiness = 0.4;
          w.radiation = 400.0;
          w.elevation = 800.0;
          w.albedo = 0.7;
          w.radiationMeltFactor = 2.0;
          sn::SnowPack pack;
          pack.solid = solid;
          pack.liquid = 0.05 * solid;
          const Balance b = Step(s, w, P, pack);
          EXPECT_NEAR(b.in, b.change + b.outflow + b.evaporation, 1e-12);
          EXPECT_GE(pack.solid, 0.0);
          EXPECT_GE(pack.liquid, 0.0);
          EXPECT_GE(b.outflow, 0.0);
        }
}

TEST(SnowPhysics, ColdDryAirSublimatesTheEnergyBalancePack) {
  for (int method : {5, 11}) {
    sn::SnowSettings s = Daily(method);
    s.stepMinutes = 60.0;
    sn::SnowWeather w;
    w.temperature = -10.0;
    w.humidity = 0.3; // dry air
    w.wind = 3.0;
    w.albedo = 0.8; // no radiation at all
    sn::SnowPack pack;
    pack.solid = 100.0;
    const Balance b = Step(s, w, 0.0, pack);
    EXPECT_GT(b.evaporation, 0.0) << "method " << method;
    EXPECT_LT(pack.Total(), 100.0);
    EXPECT_NEAR(b.change, -b.evaporation, 1e-12);

    // Saturated air over a surface colder than the air: condensation adds to the pack.
    w.humidity = 1.0;
    sn::SnowPack wet;
    wet.solid = 100.0;
    const Balance c = Step(s, w, 0.0, wet);
    EXPECT_LT(c.evaporation, 0.0);
    EXPECT_GT(wet.Total(), 100.0);
  }
}

TEST(SnowPhysics, WarmDryAirSublimatesAndNeverCondenses) {
  sn::SnowSettings s = Daily(5);
  s.stepMinutes = 60.0;
  sn::SnowWeather w;
  w.temperature = 2.0;
  w.humidity = 0.2;
  w.wind = 2.0;
  w.albedo = 0.8;
  sn::SnowPack pack;
  pack.solid = 50.0;
  const Balance b = Step(s, w, 0.0, pack);
  // e = 0.2 x 7.06 hPa < 6.1078 hPa: the pack loses to the air.
  EXPECT_GT(b.evaporation, 0.0);
  EXPECT_NEAR(b.in, b.change + b.outflow + b.evaporation, 1e-12);
}

// The energy balance of single cells against an independent computation of the same formulas
// (tests/data/snow/energy_balance.py writes energy_balance.txt).
TEST(SnowPhysics, EnergyBalanceAgainstTheIndependentScript) {
  std::ifstream in(std::string(TORRIX_TEST_DATA) + "/snow/energy_balance.txt");
  ASSERT_TRUE(in.good());
  int cases = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    double method, dt, T, P, humidity, wind, cloud, radiation, elevation, albedo, solid, liquid,
        share, melt, solidAfter, liquidAfter, packT, surfaceT;
    std::string evaporation;
    fields >> method >> dt >> T >> P >> humidity >> wind >> cloud >> radiation >> elevation >>
        albedo >> solid >> liquid >> share >> melt >> solidAfter >> liquidAfter >> evaporation >>
        packT >> surfaceT;
    ASSERT_TRUE(fields) << line;
    SCOPED_TRACE(line);
    sn::SnowSettings s = Daily(static_cast<int>(method));
    s.stepMinutes = dt;
    sn::SnowWeather w;
    w.temperature = T;
    w.humidity = humidity;
    w.wind = wind;
    w.cloudiness = cloud;
    w.radiation = radiation;
    w.elevation = elevation;
    w.albedo = albedo;
    sn::SnowPack pack;
    pack.solid = solid;
    pack.liquid = liquid;
    sn::InputSplit split;
    split.snow = sn::SnowFraction(s, T, false) * P;
    split.rain = P - split.snow;
    double e = std::nan("");
    const double m = sn::SnowCellMelt(s, w, split, P, share, kNodata, pack, e);
    const double tolerance = 1e-9;
    EXPECT_NEAR(m, melt, tolerance);
    EXPECT_NEAR(pack.solid, solidAfter, tolerance);
    EXPECT_NEAR(pack.liquid, liquidAfter, tolerance);
    if (evaporation == "nan")
      EXPECT_TRUE(std::isnan(e));
    else
      EXPECT_NEAR(e, std::stod(evaporation), tolerance);
    EXPECT_NEAR(pack.packTemperature, packT, 1e-9);
    EXPECT_NEAR(pack.surfaceTemperature, surfaceT, 1e-9);
    ++cases;
  }
  EXPECT_EQ(cases, 6);
}

} // namespace
