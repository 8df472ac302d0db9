// Penman-Monteith for layered vegetation: the air terms against the intermediate values that
// FAO-56 publishes for its Examples 17, 18 and 19, the sun geometry of the daylight split of
// those days, and the layered numerics against their own balances.
//
// Reference: Allen, Pereira, Raes, Smith (1998), Crop evapotranspiration, FAO Irrigation and
// Drainage Paper 56, chapter 4, Examples 17 (Bangkok, April, monthly means), 18 (Uccle,
// 6 July, daily) and 19 (N'Diaye, 1 October, hourly 14-15 h and 02-03 h).
#include "core/calendar.h"
#include "core/constants.h"
#include "core/sungeometry.h"
#include "meteo/penman.h"
#include "meteo/suntable.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace torrix::et;

constexpr double kHpaPerKpa = 10.0;

// FAO-56 prints three decimals of its kPa values (two for Example 17's es): half a unit of the
// last digit, and 0.03 % for the slightly different constants of the Magnus form (6.1078 and
// 17.269 against FAO's 6.108 and 17.27, 0.02 % apart at 38 degC).
TEST(PenmanAir, SaturationVapourPressureAsFao56) {
  struct Case {
    const char* example;
    double t;   // [degC]
    double kpa; // published e0(T)
    double tolerance;
  } cases[] = {
      {"18 Tmax", 21.5, 2.564, 0.0007}, {"18 Tmin", 12.3, 1.431, 0.0007},
      {"19 14h", 38.0, 6.625, 0.0007},  {"19 02h", 28.0, 3.780, 0.0007},
      {"17 Tmax", 34.8, 5.56, 0.006},   {"17 Tmin", 25.6, 3.28, 0.006},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(SaturationVapourPressure(c.t) / kHpaPerKpa, c.kpa, c.tolerance + 3e-4 * c.kpa)
        << c.example;

  // Example 18: es = (e0(Tmax) + e0(Tmin)) / 2 = 1.997 kPa; ea from RHmax 84 % at Tmin and
  // RHmin 63 % at Tmax = 1.409 kPa; es - ea = 0.589 kPa.
  const double es18 = (SaturationVapourPressure(21.5) + SaturationVapourPressure(12.3)) / 2.0;
  const double ea18 = (VapourPressureFromHumidity(SaturationVapourPressure(12.3), 0.84) +
                       VapourPressureFromHumidity(SaturationVapourPressure(21.5), 0.63)) /
                      2.0;
  EXPECT_NEAR(es18 / kHpaPerKpa, 1.997, 0.0007);
  EXPECT_NEAR(ea18 / kHpaPerKpa, 1.409, 0.0007);
  EXPECT_NEAR((es18 - ea18) / kHpaPerKpa, 0.589, 0.0007);
  // Example 17: es 4.42 kPa; with the measured ea of 2.85 kPa, es - ea = 1.57 kPa.
  const double es17 = (SaturationVapourPressure(34.8) + SaturationVapourPressure(25.6)) / 2.0;
  EXPECT_NEAR(es17 / kHpaPerKpa, 4.42, 0.006);
  EXPECT_NEAR(es17 / kHpaPerKpa - 2.85, 1.57, 0.006);
  // Example 19: ea = e0(T) RH: 3.445 and 3.402 kPa; es - ea 3.180 and 0.378 kPa.
  const double ea14 = VapourPressureFromHumidity(SaturationVapourPressure(38.0), 0.52);
  const double ea02 = VapourPressureFromHumidity(SaturationVapourPressure(28.0), 0.90);
  EXPECT_NEAR(ea14 / kHpaPerKpa, 3.445, 0.0007 + 3e-4 * 3.445);
  EXPECT_NEAR(ea02 / kHpaPerKpa, 3.402, 0.0007);
  EXPECT_NEAR((SaturationVapourPressure(38.0) - ea14) / kHpaPerKpa, 3.180, 0.0007 + 3e-4 * 3.180);
  EXPECT_NEAR((SaturationVapourPressure(28.0) - ea02) / kHpaPerKpa, 0.378, 0.0007);
}

TEST(PenmanAir, SlopeOfSaturationCurveAsFao56) {
  struct Case {
    const char* example;
    double t;     // mean temperature [degC]
    double slope; // published [kPa/K]
  } cases[] = {
      {"17", 30.2, 0.246}, {"18", 16.9, 0.122}, {"19 14h", 38.0, 0.358}, {"19 02h", 28.0, 0.220}};
  for (const Case& c : cases)
    EXPECT_NEAR(SaturationSlope(c.t) / kHpaPerKpa, c.slope, 0.0007) << c.example;
  // The slope is the derivative of the saturation curve (17.26 in place of 17.269 keeps it
  // within 0.2 %).
  for (double t : {-20.0, 0.0, 16.9, 38.0}) {
    const double h = 1e-4;
    const double derivative =
        (SaturationVapourPressure(t + h) - SaturationVapourPressure(t - h)) / (2 * h);
    EXPECT_NEAR(SaturationSlope(t) / derivative, 1.0, 0.002) << t;
  }
}

// FAO-56 takes gamma = 0.665e-3 P (cp 1.013 kJ/kg/K of moist air, lambda 2.45 MJ/kg). The
// module uses cp/0.622 = 1.6158 J/g/K of dry air and a latent heat of 2500.8 - 2.372 T J/g:
// its gamma is 1.3 % below the printed value at 17 degC, equal near 30 degC and 0.8 % above
// it at 38 degC. The
// pressure from the elevation is FAO's to its printed digit.
TEST(PenmanAir, PsychrometricConstantAndPressureAsFao56) {
  struct Case {
    const char* example;
    double z, t;       // elevation [m], temperature [degC]
    double pressure;   // published [kPa]
    double gamma;      // published [kPa/K]
    double difference; // module / FAO - 1 from the constants above
  } cases[] = {{"17", 2.0, 30.2, 101.3, 0.0674, -0.0005},
               {"18", 100.0, 16.9, 100.1, 0.0666, -0.0129},
               {"19 14h", 8.0, 38.0, 101.2, 0.0673, 0.0079}};
  for (const Case& c : cases) {
    const double p = BarometricPressure(c.z, c.t);
    EXPECT_NEAR(p / kHpaPerKpa, c.pressure, 0.06) << c.example;
    const double gamma = PsychrometricConstant(p, c.t) / kHpaPerKpa;
    EXPECT_NEAR(gamma / c.gamma - 1.0, c.difference, 0.0025) << c.example;
    EXPECT_NEAR(gamma, c.gamma, 0.015 * c.gamma) << c.example;
  }
  // With FAO's heat capacity and latent heat the module's form is FAO's eq. 8,
  // gamma = cp P / (0.622 lambda).
  EXPECT_NEAR(PsychrometricConstant(1001.0, 16.9) * (1.013 / 1.005) * (2460.7132 / 2450.0) /
                  kHpaPerKpa,
              1.013e-3 * 100.1 / (0.622 * 2.45), 1e-5);
}

// The layer loop's fused form of the saturation pressure and r = slope / gamma: the same
// pressure, and r within a few units of the last bit of the separate forms, through the range
// where the slope's exponential comes from a series and beyond it (below about -110 degC).
TEST(PenmanAir, FusedSaturationTermsAsTheSeparateForms) {
  for (double t : {-200.0, -150.0, -101.0, -60.0, -20.0, -0.5, 0.0, 0.7, 16.9, 38.0, 60.0, 400.0})
    for (double p : {500.0, 1013.0}) {
      const SaturationTerms fused = SaturationAndRatio(t, p);
      EXPECT_EQ(fused.pressure, SaturationVapourPressure(t)) << t;
      const double r = SaturationSlope(t) / PsychrometricConstant(p, t);
      // The rounding of an exponent a moves its exponential by up to |a| units of the last
      // bit; the products and quotients add a few.
      const double exponent = 17.26 * t / (t + 237.3);
      const double tolerance = (8.0 + std::fabs(exponent)) * DBL_EPSILON;
      EXPECT_NEAR(fused.slopeOverGamma / r - 1.0, 0.0, tolerance) << t << " " << p;
    }
}

// The daylight split of the example days. Examples 17 and 18 publish the daylight hours N
// (12.31 h and 16.1 h, eq. 34) and the extraterrestrial radiation Ra (38.06 and 41.09
// MJ/m2/d, eq. 21). The module's declination differs from FAO's eq. 24 by up to 0.2 degrees
// (tests/core/sungeometry_test.cpp), which moves N by up to 0.03 h at these latitudes; Ra from
// the sun table of the step (one cosine per daylight hour, at its middle) lies within 0.5 %.
// Example 19 (local time of Greenwich at 16.25 W) has full daylight from 14 to 15 h and full
// night from 2 to 3 h.
TEST(PenmanSun, DaylightSplitOfTheExampleDays) {
  struct Case {
    const char* example;
    double latitude, longitude, meridian;
    double step;
    long hour, day, month;
    double daylightHours; // N, or the step's daylight [h]
    double ra;            // [MJ/m2 per step], 0: not published
    int nightStep;
  } cases[] = {
      {"17", 13.0 + 44.0 / 60.0, 100.5, 100.5, 1440, 24, 15, 4, 12.31, 38.06, 0},
      {"18", 50.8, 4.35, 4.35, 1440, 24, 6, 7, 16.1, 41.09, 0},
      {"19 14-15 h", 16.0 + 13.0 / 60.0, -16.25, 0.0, 60, 15, 1, 10, 1.0, 0.0, 0},
      {"19 02-03 h", 16.0 + 13.0 / 60.0, -16.25, 0.0, 60, 3, 1, 10, 0.0, 0.0, 1},
  };
  for (const Case& c : cases) {
    torrix::SunGeometry sun;
    sun.latitude = c.latitude;
    sun.longitude = c.longitude;
    sun.referenceMeridian = c.meridian;
    const torrix::ModelDate date{c.hour, c.day, c.month, 2001};
    const torrix::Daylight daylight = sun.DaylightOfStep(date, c.step, 0.0);
    EXPECT_NEAR(daylight.dayFraction * c.step / 60.0, c.daylightHours, 0.05) << c.example;
    EXPECT_EQ(daylight.nightStep, c.nightStep) << c.example;
    SunTable table;
    FillSunTable(sun, daylight, c.step, date, 0.0, table);
    EXPECT_EQ(static_cast<int>(table.cosines.size()), table.intervals.count);
    if (c.ra > 0.0) {
      const int j = torrix::DayOfYear(c.day, c.month, 2001);
      const double dr = 1.0 + 0.033 * std::cos(2.0 * torrix::kPi / 365.0 * j);
      double sum = 0.0;
      for (double cosine : table.cosines)
        sum += kSolarConstant * table.intervals.length * std::max(cosine, 0.0);
      EXPECT_NEAR(sum * 0.0036 * dr / c.ra, 1.0, 0.005) << c.example;
      // The clear-sky sum of a transparent sky is the same integral.
      EXPECT_NEAR(ClearSkyRadiation(table.cosines, table.intervals.length, 1.0, 1013.0), sum,
                  1e-9 * sum)
          << c.example;
    }
  }
}

TEST(PenmanResistance, AerodynamicAndCanopy) {
  const double u = 3.0, wind = 1.0 + 0.54 * u;
  EXPECT_DOUBLE_EQ(AerodynamicResistance(2.0, u), 4.72 * std::pow(std::log(10.0), 2) / wind);
  EXPECT_DOUBLE_EQ(AerodynamicResistance(2.01, u), 25.0 / wind);
  EXPECT_DOUBLE_EQ(AerodynamicResistance(0.1, -2.0), 4.72 * std::pow(std::log(200.0), 2));
  // No missing or zero roughness makes a resistance that is not positive and finite.
  for (double z0 : {0.0, -9999.0, 1e-12}) {
    const double ra = AerodynamicResistance(z0, u);
    EXPECT_TRUE(std::isfinite(ra) && ra > 0.0) << z0;
    EXPECT_DOUBLE_EQ(ra, AerodynamicResistance(kMinRoughness, u)) << z0;
  }

  struct Case {
    double lai, vcf, rsc;
    bool day;
    double rc;
  } cases[] = {
      {2.88, 1.0, 70.0, true, 70.0 / (1.0 - std::pow(0.6, 2.88))},
      {2.0, 0.5, 100.0, false, 1.0 / (0.0004 * 2.0 * 0.5)},
      {0.0, 1.0, 100.0, true, 2500.0},
      {0.0, 1.0, 100.0, false, 2500.0},
      {3.0, 0.0, 100.0, true, 2500.0},
      {3.0, 1.0, 0.0, true, 0.0},
      {3.0, 1.0, 0.0, false, 0.0},
      {-9999.0, -9999.0, 80.0, true, 2500.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(CanopyResistance(c.lai, c.vcf, c.rsc, c.day), c.rc, 1e-13 * c.rc)
        << c.lai << " " << c.vcf << " " << c.rsc << " " << c.day;
}

// A forest over grass on a summer day.
struct TwoLayerCanopy {
  std::vector<VegetationLayer> layers{{true, 4.0, 0.9, 100.0, 10.0, 1.5},
                                      {true, 2.0, 0.8, 70.0, 5.0, 0.05}};
  CellAir air;
  StepPart day, night;
  std::vector<LayerGeometry> geometry = std::vector<LayerGeometry>(2);
  std::vector<LayerPart> parts = std::vector<LayerPart>(2);
  std::vector<LayerStep> steps = std::vector<LayerStep>(2);
  TwoLayerCanopy() {
    air.elevation = 300.0;
    air.vapourPressureGiven = true;
    air.vapourPressure = 12.0;
    air.windSpeed = 3.0;
    air.soilResistance = 200.0;
    day.day = true;
    day.temperature = 22.0;
    day.fraction = 0.6;
    day.stepMinutes = 1440.0;
    day.netShortwave = 4500.0;
    day.diffuseShare = 0.25;
    day.sunshine = 0.6;
    day.longwaveFactor = 24.0 * kStefanBoltzmann;
    night = day;
    night.day = false;
    night.temperature = 14.0;
    night.fraction = 0.4;
  }
};

// The net radiation at the top is shared out without loss: what the layers absorb and what
// reaches the soil add up to it, per part, to rounding. At night the top layer's loss is
// negative and nothing passes down: the clipped remainder is counted, not dropped.
TEST(PenmanLayers, TwoLayersCloseTheEnergyBalance) {
  TwoLayerCanopy cell;
  for (const StepPart* part : {&cell.day, &cell.night}) {
    PenmanMonteithPart(cell.layers, cell.air, *part, cell.parts);
    const LayerPart &top = cell.parts[0], &under = cell.parts[1];
    const double e = cell.air.vapourPressure;
    EXPECT_DOUBLE_EQ(top.received, TopRadiation(*part, e));
    EXPECT_DOUBLE_EQ(under.received, top.passedDown);
    const double balance =
        top.absorbed + top.clipped + under.absorbed + under.clipped + under.passedDown;
    EXPECT_NEAR(balance, top.received, 1e-12 * std::fabs(top.received)) << part->day;
    // Beer's law within each layer.
    EXPECT_NEAR(top.absorbed, 0.9 * top.received * (1.0 - std::exp(-0.3 * 4.0)), 1e-12);
    if (part->day) {
      EXPECT_GT(top.received, 0.0);
      EXPECT_GT(under.passedDown, 0.0);
      EXPECT_EQ(top.clipped, 0.0);
      EXPECT_GT(cell.parts[1].soil, 0.0);
    } else {
      EXPECT_LT(top.received, 0.0);
      EXPECT_EQ(top.passedDown, 0.0);
      EXPECT_LT(top.clipped, 0.0);
      EXPECT_EQ(under.received, 0.0);
    }
    // The lower layer sees the top layer's resistance plus 10 s/m per unit of leaf area above.
    EXPECT_DOUBLE_EQ(top.ra, AerodynamicResistance(1.5, 3.0));
    EXPECT_DOUBLE_EQ(under.ra, top.ra + 10.0 * 4.0);
    EXPECT_EQ(top.soil, 0.0);
  }
  // Each layer's latent heat plus the sensible heat that Penman-Monteith implies gives back
  // its available energy: with r = slope / gamma and the aerodynamic term E_a,
  // lambda E (r + 1 + rc/ra) = r A + E_a, so H = A - E follows from the same A.
  PenmanMonteithPart(cell.layers, cell.air, cell.day, cell.parts);
  const double t = cell.day.temperature;
  const double p = BarometricPressure(cell.air.elevation, t);
  const double r = SaturationSlope(t) / PsychrometricConstant(p, t);
  for (std::size_t k = 0; k < 2; ++k) {
    const LayerPart& o = cell.parts[k];
    const VegetationLayer& v = cell.layers[k];
    const double rc = CanopyResistance(v.leafAreaIndex, v.cover, v.canopyResistance, true);
    const double aerodynamic = 0.6 * 1440.0 * 60.0 * kAerodynamicFactor *
                               (SaturationVapourPressure(t) - 12.0) / (t + kZeroCelsius) / o.ra;
    EXPECT_NEAR(o.transpiration * (r + 1.0 + rc / o.ra), r * o.absorbed + aerodynamic, 1e-12) << k;
  }
}

TEST(PenmanLayers, MissingLayersAndTotals) {
  TwoLayerCanopy base;
  // A missing top layer: the grass becomes the top, with its own roughness and the whole
  // radiation; nothing is counted for the missing layer.
  {
    TwoLayerCanopy cell;
    cell.layers[0].present = false;
    cell.layers[0].leafAreaIndex = -9999.0;
    PenmanMonteithPart(cell.layers, cell.air, cell.day, cell.parts);
    EXPECT_EQ(cell.parts[0].transpiration, 0.0);
    EXPECT_EQ(cell.parts[0].absorbed, 0.0);
    EXPECT_DOUBLE_EQ(cell.parts[1].ra, AerodynamicResistance(0.05, 3.0));
    EXPECT_DOUBLE_EQ(cell.parts[1].received, TopRadiation(cell.day, 12.0));
    EXPECT_GT(cell.parts[1].soil, 0.0);
  }
  // A missing layer between two: its leaf area does not count for the layer below it.
  {
    TwoLayerCanopy cell;
    cell.layers.insert(cell.layers.begin() + 1, VegetationLayer{false, -9999.0, 1.0, 50, 5, 1});
    cell.parts.resize(3);
    PenmanMonteithPart(cell.layers, cell.air, cell.day, cell.parts);
    EXPECT_DOUBLE_EQ(cell.parts[2].ra, cell.parts[0].ra + 10.0 * 4.0);
    EXPECT_DOUBLE_EQ(cell.parts[2].received, cell.parts[0].passedDown);
  }
  // A missing bottom layer: the top layer is the lowest and evaporates the soil's water.
  {
    TwoLayerCanopy cell;
    cell.layers[1].present = false;
    PenmanMonteithPart(cell.layers, cell.air, cell.day, cell.parts);
    EXPECT_GT(cell.parts[0].soil, 0.0);
    EXPECT_EQ(cell.parts[1].soil, 0.0);
  }
  // The step: night and day added and clipped per layer; the cell total counts the soil once.
  {
    TwoLayerCanopy cell;
    const CellStep step = PenmanMonteithCell(cell.layers, cell.air, cell.night, cell.day,
                                             cell.geometry, cell.parts, cell.steps);
    std::vector<LayerPart> n(2), d(2);
    PenmanMonteithPart(cell.layers, cell.air, cell.night, n);
    PenmanMonteithPart(cell.layers, cell.air, cell.day, d);
    double total = 0.0, intercepted = 0.0;
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_DOUBLE_EQ(cell.steps[k].transpiration,
                       std::max(0.0, n[k].transpiration + d[k].transpiration));
      EXPECT_DOUBLE_EQ(cell.steps[k].interception,
                       std::max(0.0, n[k].interception + d[k].interception));
      total += cell.steps[k].transpiration;
      intercepted += cell.steps[k].interception;
    }
    EXPECT_DOUBLE_EQ(step.soil, std::max(0.0, n[1].soil + d[1].soil));
    EXPECT_DOUBLE_EQ(step.transpiration, total + step.soil);
    EXPECT_DOUBLE_EQ(step.interception, intercepted);
  }
  // A share below 0.01 is not computed: a whole night step gives the night part alone.
  {
    TwoLayerCanopy cell;
    cell.day.fraction = 0.005;
    cell.night.fraction = 0.995;
    PenmanMonteithCell(cell.layers, cell.air, cell.night, cell.day, cell.geometry, cell.parts,
                       cell.steps);
    std::vector<LayerPart> n(2);
    PenmanMonteithPart(cell.layers, cell.air, cell.night, n);
    EXPECT_DOUBLE_EQ(cell.steps[1].transpiration, std::max(0.0, n[1].transpiration));
  }
}

TEST(PenmanLayers, OpenWaterNetRadiationAndSaturatedAir) {
  // Open water under the lowest layer: the whole positive radiation evaporates freely.
  {
    TwoLayerCanopy cell;
    cell.layers.resize(1);
    cell.air.openWater = true;
    cell.air.openWaterRoughness = 0.001;
    PenmanMonteithPart(cell.layers, cell.air, cell.day, cell.parts);
    const LayerPart& o = cell.parts[0];
    const double t = cell.day.temperature;
    const double r = SaturationSlope(t) / PsychrometricConstant(BarometricPressure(300.0, t), t);
    const double aerodynamic = 0.6 * 1440.0 * 60.0 * kAerodynamicFactor *
                               (SaturationVapourPressure(t) - 12.0) / (t + kZeroCelsius) / o.ra;
    EXPECT_DOUBLE_EQ(o.ra, AerodynamicResistance(0.001, 3.0));
    EXPECT_EQ(o.absorbed, 0.0);
    EXPECT_NEAR(o.transpiration, (r * o.received + aerodynamic) / (r + 1.0), 1e-12);
    EXPECT_EQ(o.interception, 0.0);
    EXPECT_EQ(o.soil, 0.0);
  }
  // A measured net radiation: the day and night parts take their own shares of it, without
  // the ground-heat factor, and together receive it once.
  {
    TwoLayerCanopy cell;
    for (StepPart* part : {&cell.day, &cell.night}) {
      part->netRadiationGiven = true;
      part->netRadiation = 3000.0;
      part->temperature = 18.0;
    }
    const double energy = EnergyPerMillimetre(18.0);
    EXPECT_DOUBLE_EQ(TopRadiation(cell.day, 12.0), 3000.0 * 0.6 / energy);
    EXPECT_DOUBLE_EQ(TopRadiation(cell.night, 12.0), 3000.0 * 0.4 / energy);
    EXPECT_NEAR(TopRadiation(cell.day, 12.0) + TopRadiation(cell.night, 12.0), 3000.0 / energy,
                1e-12);
  }
  // Air above saturation: no negative vapour deficit, only the radiation term; with free
  // evaporation that is the equilibrium evaporation r A / (r + 1).
  {
    TwoLayerCanopy cell;
    cell.layers.resize(1);
    cell.layers[0].canopyResistance = 0.0;
    cell.air.vapourPressure = 50.0;
    PenmanMonteithPart(cell.layers, cell.air, cell.day, cell.parts);
    const double t = cell.day.temperature;
    const double r = SaturationSlope(t) / PsychrometricConstant(BarometricPressure(300.0, t), t);
    EXPECT_NEAR(cell.parts[0].transpiration, r * cell.parts[0].absorbed / (r + 1.0), 1e-12);
  }
  // Humidity in place of a vapour pressure: e = es(T) rh at the part's own temperature.
  {
    TwoLayerCanopy a, b;
    a.air.vapourPressureGiven = false;
    a.air.humidity = 0.55;
    b.air.vapourPressure = 0.55 * SaturationVapourPressure(a.day.temperature);
    PenmanMonteithPart(a.layers, a.air, a.day, a.parts);
    PenmanMonteithPart(b.layers, b.air, b.day, b.parts);
    EXPECT_DOUBLE_EQ(a.parts[1].transpiration, b.parts[1].transpiration);
  }
}

// The per-layer memo of a cell loop: every cell's results are those of a fresh computation, bit
// for bit, whichever cell came before. Each cell below changes one thing against the one before
// it (a parameter, the extinction, a zero's sign, a NaN, which layer is the top, open water), or
// repeats it.
TEST(PenmanLayers, RememberedLayerTermsGiveTheFreshResults) {
  const double nan = std::nan("");
  struct Cell {
    const char* change;
    VegetationLayer top, under;
    double extinction;
    bool openWater;
  };
  const VegetationLayer forest{true, 4.0, 0.9, 100.0, 10.0, 1.5};
  const VegetationLayer grass{true, 2.0, 0.8, 70.0, 5.0, 0.05};
  auto with = [](VegetationLayer v, auto change) {
    change(v);
    return v;
  };
  const Cell cells[] = {
      {"first", forest, grass, 0.3, false},
      {"same again", forest, grass, 0.3, false},
      {"top LAI", with(forest, [](auto& v) { v.leafAreaIndex = 3.0; }), grass, 0.3, false},
      {"top cover", with(forest, [](auto& v) { v.cover = 0.7; }), grass, 0.3, false},
      {"canopy resistance", with(forest, [](auto& v) { v.canopyResistance = 0.0; }), grass, 0.3,
       false},
      {"tall roughness", with(forest, [](auto& v) { v.roughness = 2.5; }), grass, 0.3, false},
      {"extinction", forest, grass, 0.5, false},
      {"under LAI -0", forest, with(grass, [](auto& v) { v.leafAreaIndex = -0.0; }), 0.3, false},
      {"under LAI +0", forest, with(grass, [](auto& v) { v.leafAreaIndex = 0.0; }), 0.3, false},
      {"under cover NaN", forest, with(grass, [nan](auto& v) { v.cover = nan; }), 0.3, false},
      {"NaN again", forest, with(grass, [nan](auto& v) { v.cover = nan; }), 0.3, false},
      {"no top layer", with(forest, [](auto& v) { v.present = false; }), grass, 0.3, false},
      {"top back", forest, grass, 0.3, false},
      {"open water", forest, grass, 0.3, true},
      {"land again", forest, grass, 0.3, false},
  };
  TwoLayerCanopy fresh, remembered;
  std::vector<LayerMemo> memo(2);
  auto bits = [](const CellStep& c, const std::vector<LayerStep>& layers) {
    std::vector<double> v{c.transpiration, c.interception, c.soil};
    for (const LayerStep& l : layers) {
      v.push_back(l.transpiration);
      v.push_back(l.interception);
    }
    return v;
  };
  for (const Cell& cell : cells) {
    for (TwoLayerCanopy* t : {&fresh, &remembered}) {
      t->layers = {cell.top, cell.under};
      t->air.extinction = cell.extinction;
      t->air.openWater = cell.openWater;
      t->air.openWaterRoughness = 0.001;
    }
    const CellStep a = PenmanMonteithCell(fresh.layers, fresh.air, fresh.night, fresh.day,
                                          fresh.geometry, fresh.parts, fresh.steps);
    const CellStep b =
        PenmanMonteithCell(remembered.layers, remembered.air, remembered.night, remembered.day,
                           remembered.geometry, remembered.parts, remembered.steps, memo);
    const std::vector<double> x = bits(a, fresh.steps), y = bits(b, remembered.steps);
    EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(double)), 0) << cell.change;
  }
}

} // namespace
