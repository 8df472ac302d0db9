// Snow melt by every method, the energy balance with its warm and cold cases, the rain-snow
// split, the vapour pressures, the release of melt water and the snow days.
#include "snow/snowphysics.h"

#include <algorithm>
#include <cmath>

namespace torrix::snow {

namespace {

// Computes the snow processes of one cell from plain values and a SnowPack, without touching
// grids. SnowCellMelt adds the input to the pack, then takes a melt formula or WarmBalance above
// T0, and refreezing or ColdBalance at or below it. Its melt is only a potential amount:
// ReleaseMeltWater must follow to move it from solid to liquid and let the surplus run out.
// Amounts in mm belong to the whole step, and p is the share of the step a call covers. Pack and
// surface temperatures persist in the pack between calls, with nodata marking a pack without them.
constexpr double kRainOnSnowPerDay = 2.4; // [mm/d] input above which methods 3, 4 melt by rain
constexpr double kSearchTolerance = 0.25; // [W/m2] surface balance that counts as closed
// Counts evaluations of the balance, so the surface temperature moves at most 150 times.
constexpr int kSearchEvaluations = 151;
constexpr double kMaxSurfaceDeficit = 13.0; // [K] surface at most this below the air

// The temperatures tested here are in K, so 0 can only mean a value never set, as in a grid filled
// with zeros.
bool Unknown(double value, double nodata) {
  return value == nodata || value == 0.0;
}

double CloudCoefficient(double P, double cloudiness) {
  if (P != 0.0) return 0.24;
  if (cloudiness <= 0.2) return 0.08;
  if (cloudiness < 0.6) return 0.17;
  return 0.2;
}

// Wet-bulb temperature [deg C] by the iteration of the model (at most 15 adjustments).
double WetBulbTemperature(double T, double e, double elevation) {
  const double pa = 1013.25 * std::pow(1.0 - 0.0065 * elevation / 288.15, 5.255);
  const double x = 0.622 * e / (pa - e);
  // The argument of the logarithm reduces to e / 6.112, so Td is the dew point from the inverted
  // Magnus formula. This needs e above 0 and below the air pressure pa.
  const double L = std::log(x * pa / ((x + 0.622) * 6.112));
  const double Td = 272.62 * L / (22.46 - L);
  double Tw = (Td + 2.0 * T) / 3.0;
  double s = (T + Tw) / 2.0;
  for (int i = 0; i < 15; ++i) {
    // Vapour pressure that a wet bulb at Tw implies: saturation at Tw less a term that grows with
    // T - Tw and vanishes when both are equal.
    const double ew = 6.1115 * std::exp(22.46 * Tw / (Tw + 272.62)) -
                      0.00066 * pa * (T - Tw) * (1.0 + 0.00115 * Tw);
    if (e < ew)
      s = -s;
    else
      s = std::fabs(s) / 2.0;
    Tw += s;
    if (std::fabs(s) <= 0.025) break;
  }
  return Tw;
}

// Takes the vapour exchange V [mm] (V < 0 a loss) from the pack, solid first; returns the V
// the pack could give.
double ExchangeVapour(SnowPack& pack, double V) {
  pack.solid += V;
  if (pack.solid < 0.0) {
    pack.liquid += pack.solid;
    pack.solid = 0.0;
    if (pack.liquid < 0.0) {
      // V shrinks by what the pack lacked: solid 1, liquid 0.5 and V = -2 leave liquid at -0.5, so
      // V becomes -1.5 and the pack is empty.
      V -= pack.liquid;
      pack.liquid = 0.0;
    }
  }
  return V;
}

struct EnergyTerms {
  double e = 0.0;  // vapour pressure of the air [hPa]
  double kc = 0.0; // cloud coefficient [-]
  double fu = 0.0; // wind function [-]
  double Tk = 0.0; // air [K]
  double t = 0.0;  // step [s]
};

// The step length x.t is that of the whole step; the callers apply the share p themselves.
EnergyTerms Terms(const SnowSettings& s, const SnowWeather& w, double P) {
  EnergyTerms x;
  x.e = SaturationVapourPressure(w.temperature) * w.humidity;
  x.kc = CloudCoefficient(P, w.cloudiness);
  x.fu = 0.18 + 0.098 * w.wind;
  x.Tk = w.temperature + kMeltingPointK;
  x.t = 60.0 * s.stepMinutes;
  return x;
}

// Energy balance above the melt threshold; returns the melt of the call (the share p is in).
double WarmBalance(const SnowSettings& s, const SnowWeather& w, const InputSplit& in, double P,
                   double p, double nodata, double Tse, SnowPack& pack, double& snowEvaporation) {
  const EnergyTerms x = Terms(s, w, P);
  // Without a surface temperature input the surface is taken as melting.
  if (!w.hasSurfaceTemperature) Tse = kMeltingPointK;
  const double HL = 32.82 * x.fu * (x.e - SaturationVapourPressureIce(0.0));
  const double HS = 18.85 * x.fu * (x.Tk - Tse);
  const double c2 = w.cloudiness * w.cloudiness;
  // Sum of the fluxes in W/m2. Radiation comes as Wh/m2 per step, so 240 Wh/m2 over 1440 min count
  // as 10 W/m2. Rain and snow are whole-step amounts over whole-step seconds; p enters only when
  // the heat reaches the pack. EnBalScaling scales this sum, not the vapour exchange V.
  const double Q = ((1.0 - w.albedo) * w.radiation * 60.0 / s.stepMinutes +
                    (0.61 + 0.05 * std::sqrt(x.e)) * s.LWINcorr * kStefanBoltzmann *
                        std::pow(x.Tk, 4) * (1.0 + x.kc * c2) -
                    s.LWOUTcorr * kStefanBoltzmann * std::pow(Tse, 4) + HS + HL +
                    kHeatCapacityWater * (x.Tk - kMeltingPointK) * in.rain / x.t +
                    kHeatCapacityIce * (x.Tk - kMeltingPointK) * in.snow / x.t + 1.0) *
                   s.EnBalScaling;
  double V = HL * x.t * p / kLatentSublimation;
  double& Tp = pack.packTemperature;
  if (Q > 0.0) {
    const double tp = x.t * p;
    const double W = pack.Total();
    // The wet branch divides by the liquid, so a dry pack needs its own. Both divide by the solid,
    // which SnowCellMelt has checked to be above 0.
    if (pack.liquid <= 0.0)
      Tp += tp * Q / (kHeatCapacityIce * pack.solid);
    else
      Tp += (pack.liquid / W) * Q * tp / (kHeatCapacityWater * pack.liquid) +
            (pack.solid / W) * Q * tp / (kHeatCapacityIce * pack.solid);
  }
  double melt = 0.0;
  if (Tp > kMeltingPointK) {
    // The heat of the pack above the melting point is a whole amount of this call's share:
    // it melts (or, when the wet bulb is below 0, sublimates) without a second factor p.
    const double excess = kHeatCapacityIce * (Tp - kMeltingPointK) * pack.solid; // [J/m2]
    if (WetBulbTemperature(w.temperature, x.e, w.elevation) <= 0.0)
      V -= excess / kLatentSublimation;
    else
      melt = excess / kLatentFusion;
    Tp = kMeltingPointK;
  }
  // Only a loss changes the pack here; with condensation, pack and snowEvaporation stay as they
  // are.
  if (V < 0.0) {
    V = ExchangeVapour(pack, V);
    snowEvaporation = -V;
  }
  pack.surfaceTemperature = Tse;
  // Nodata makes SnowCellMelt set fresh start temperatures when snow returns.
  if (pack.Total() <= 0.0) pack.surfaceTemperature = pack.packTemperature = nodata;
  return melt;
}

// Energy balance at or below the melt threshold: surface temperature, vapour exchange and
// refreezing; melts nothing.
void ColdBalance(const SnowSettings& s, const SnowWeather& w, const InputSplit& in, double P,
                 double p, double nodata, double Tse, SnowPack& pack, double& snowEvaporation) {
  if (pack.solid <= 0.0) {
    pack.surfaceTemperature = pack.packTemperature = nodata;
    return;
  }
  const EnergyTerms x = Terms(s, w, P);
  const double c2 = w.cloudiness * w.cloudiness;
  // The part of the balance that does not depend on the surface temperature, computed once for the
  // whole search.
  const double fixed = (1.0 - w.albedo) * w.radiation * 60.0 / s.stepMinutes +
                       (1.0 + x.kc * c2) * (0.61 + 0.05 * std::sqrt(x.e)) * std::pow(x.Tk, 4) *
                           s.LWINcorr * kStefanBoltzmann +
                       kHeatCapacityIce * (x.Tk - kMeltingPointK) * in.snow / x.t +
                       kHeatCapacityWater * (x.Tk - kMeltingPointK) * in.rain / x.t + 1.0;
  auto latent = [&](double Ts) {
    return 32.82 * x.fu * (x.e - SaturationVapourPressureIce(Ts - kMeltingPointK));
  };
  double HL = 0.0;
  // Also stores the latent flux in HL, which the sublimation below uses. HL must belong to the
  // final Ts, so each later change of Ts recomputes it.
  auto balance = [&](double Ts) {
    HL = latent(Ts);
    return fixed - s.LWOUTcorr * kStefanBoltzmann * std::pow(Ts, 4) + 18.85 * x.fu * (x.Tk - Ts) +
           HL;
  };

  double Ts = kMeltingPointK;
  // A wet pack keeps its surface at the melting point. The limit of 2 K matches the start value:
  // air at most 2 K above melting, less 2 K, never starts above it.
  if (pack.liquid <= 0.0 && x.Tk <= kMeltingPointK + 2.0)
    Ts = w.hasSurfaceTemperature ? Tse : x.Tk - 2.0;
  double Q = 0.0;
  if (w.hasSurfaceTemperature) {
    Q = balance(Ts);
  } else {
    double step = -10.0, Qprev = 0.0;
    bool bracket = false;
    for (int evaluation = 1;; ++evaluation) {
      Q = balance(Ts);
      // With liquid in the pack the loop ends after one evaluation: Ts stays at the melting point
      // and Q drives the refreezing.
      if (std::fabs(Q) <= kSearchTolerance || pack.liquid > 0.0 || evaluation >= kSearchEvaluations)
        break;
      double factor;
      // Same sign as before: go on in the same direction, by full steps until the root is
      // enclosed, by halved ones afterwards. A negative first Q also lands here and moves Ts 10 K
      // colder.
      if ((Q >= 0.0 && Qprev > 0.0) || (Q < 0.0 && Qprev <= 0.0)) {
        factor = bracket ? 0.5 : 1.0;
      } else if (Q >= 0.0 && evaluation == 1) {
        factor = bracket ? -0.5 : -1.0;
      } else {
        // The sign changed, so step back by linear interpolation: Q from -60 to 20 after a step of
        // -10 gives r = 0.25 and a step of +2.5 K.
        const double r = std::fabs(Q / (Q - Qprev));
        factor = r < 1.0 ? -r : -0.5;
        bracket = true;
      }
      step *= factor;
      Ts += step;
      Qprev = Q;
    }
    if (x.Tk - Ts > kMaxSurfaceDeficit) {
      Ts = x.Tk - kMaxSurfaceDeficit;
      HL = latent(Ts);
    }
    if (Ts > kMeltingPointK) {
      HL = 32.82 * x.fu * (x.e - SaturationVapourPressureIce(0.0));
      Ts = kMeltingPointK;
    }
  }

  const double W = pack.Total();
  double Tp = pack.packTemperature;
  double next = Tp + 0.3 * (Ts - Tp) * 0.6 * 1000.0 * p * x.t / (kHeatCapacityIce * W * W);
  // The change grows as the pack gets thinner, so it is stopped at Ts: Tp 270, Ts 265 and a
  // computed 250 give 265.
  next = Tp <= Ts ? std::min(next, Ts) : std::max(next, Ts);
  Tp = std::min(next, kMeltingPointK);

  // Sublimation (HL < 0, dry air over the snow) takes from the pack, condensation adds to it.
  const double V = ExchangeVapour(pack, x.t * HL / kLatentSublimation * p);

  // Water [mm] that the energy deficit could freeze; positive only when Q is negative.
  const double F = -60.0 * s.stepMinutes * p * Q / kLatentFusion;
  if (F > 0.0 && pack.liquid > 0.0) {
    if (pack.liquid < F) {
      const double before = pack.Total();
      pack.solid += pack.liquid;
      // The deficit left after all liquid is frozen cools the pack, at most to 3 K below the
      // surface.
      Tp -= (F - pack.liquid) * kLatentFusion / (kHeatCapacityIce * before);
      pack.liquid = 0.0;
      Tp = std::clamp(Tp, Ts - 3.0, kMeltingPointK);
    } else {
      pack.liquid -= F;
      pack.solid += F;
    }
  }
  snowEvaporation = -V;
  pack.surfaceTemperature = Ts;
  pack.packTemperature = Tp;
  if (pack.Total() <= 0.0) pack.surfaceTemperature = pack.packTemperature = nodata;
}

} // namespace

// Must agree with the cases that call WarmBalance in SnowCellMelt, since this test decides whether
// the temperatures are prepared and whether ColdBalance runs.
bool IsEnergyBalanceMethod(int method) {
  return method == 5 || method == 6 || method == 7 || method == 11;
}
bool IsDepositionIndexMethod(int method) {
  return method == 7 || method == 9 || method == 10 || method == 11 || method == 13 || method == 14;
}
// Defined by exclusion: any number other than these four counts as a wind method.
bool IsWindMethod(int method) {
  return !(method == 1 || method == 8 || method == 9 || method == 10);
}
bool IsRedistributionMethod(int method) {
  return method == 6 || method == 7 || method == 8 || method == 9 || method == 12 || method == 14;
}

double SnowFraction(const SnowSettings& s, double T, bool forceRain) {
  if (forceRain) return 0.0;
  if (T <= s.T0R - s.transzone) return 1.0;
  if (T > s.T0R + s.transzone) return 0.0;
  // Linear across the zone: T0R 0.5, transzone 1 and T 0 give 0.75. With transzone 0 the two tests
  // above catch every T, so this never divides by zero.
  return (s.T0R + s.transzone - T) / (2.0 * s.transzone);
}

double SaturationVapourPressureIce(double T) {
  return 6.1078 * std::exp(21.874 * T / (T + 265.5));
}

// Both formulas give 6.1078 at 0 deg C, so the switch causes no jump.
double SaturationVapourPressure(double T) {
  if (T <= 0.0) return SaturationVapourPressureIce(T);
  return 6.1078 * std::exp(17.08085 * T / (T + 234.175));
}

// The mean falls on day 80 and the maximum about day 171; limits 1 and 2 give 1.5 and 2.0.
double SeasonalFactor(double minimum, double maximum, int dayOfYear) {
  return (minimum + maximum) / 2.0 +
         (maximum - minimum) / 2.0 * std::sin((dayOfYear - 80) * 0.017214206);
}

// Leap days are ignored: 29 February and 1 March both give 60.
int ModelDayOfYear(int day, int month) {
  static constexpr int kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int x = day;
  for (int m = 1; m < month && m <= 12; ++m)
    x += kMonthLength[m - 1];
  return x;
}

// The input joins the pack before any melt, so fresh snow can melt in the same call. The melt
// returned is not yet taken from the pack, whereas sublimation and refreezing already are.
double SnowCellMelt(const SnowSettings& s, const SnowWeather& w, const InputSplit& in, double P,
                    double p, double nodata, SnowPack& pack, double& snowEvaporation) {
  pack.solid += p * in.snow;
  pack.liquid += p * in.rain;
  const double n = s.StepsPerDay();
  const double T = w.temperature;
  const bool energy = IsEnergyBalanceMethod(s.method);

  double Tse = kMeltingPointK;
  if (energy) {
    const double Tk = T + kMeltingPointK;
    if (Unknown(pack.surfaceTemperature, nodata)) pack.surfaceTemperature = Tk - 3.0;
    if (w.hasSurfaceTemperature)
      pack.surfaceTemperature = w.surfaceTemperature < 100.0 ? w.surfaceTemperature + kMeltingPointK
                                                             : w.surfaceTemperature;
    // Snow cannot be warmer than its melting point, whatever the stored or given surface value
    // says.
    Tse = std::min(pack.surfaceTemperature, kMeltingPointK);
    if (Unknown(pack.packTemperature, nodata)) pack.packTemperature = std::min(Tk, kMeltingPointK);
  }

  if (T > s.T0) {
    // Rain on bare ground stays in pack.liquid; ReleaseMeltWater lets it all out, as no solid
    // means no holding capacity.
    if (pack.solid <= 0.0) {
      if (energy) pack.surfaceTemperature = pack.packTemperature = nodata;
      return 0.0;
    }
    double M = 0.0;
    switch (s.method) {
    case 1:
    case 8:
    case 9:
    case 10:
      // The factor is per day: C0 2, T 5, T0 0 and 24 steps a day give 10 / 24 = 0.42 mm.
      M = s.C0 * (T - s.T0) / n;
      break;
    case 2:
    case 12:
    case 13:
    case 14:
      M = (s.C1 + s.C2 * w.wind) * (T - s.T0) / n;
      break;
    case 3:
    case 4:
      // The daily limit is spread over the steps: 0.1 mm for hourly ones.
      if (P > kRainOnSnowPerDay / n) {
        const double c = s.C1 + s.C2 * w.wind;
        const double e = s.method == 3 ? SaturationVapourPressureIce(T) : w.vapourPressure;
        // Cold rain into dry air can make the sum negative: rain never freezes the pack here.
        M = std::max(0.0, 0.6 * T / n + c * T / n + (e - 6.11) * c / (0.662 * n) + 0.006 * P * T);
      } else {
        // Halves the effect of the terrain: a correction of 1.5 gives 1.25.
        const double kR = w.hasRadiationCorrection ? (w.radiationCorrection + 1.0) / 2.0 : 1.0;
        M = w.radiationMeltFactor * kR * (T - s.T0) / n;
      }
      break;
    case 5:
    case 6:
    case 7:
    case 11:
      // Returned directly because WarmBalance has already applied p; the other methods get it
      // below.
      return WarmBalance(s, w, in, P, p, nodata, Tse, pack, snowEvaporation);
    default:
      return 0.0;
    }
    return M * p;
  }

  if (s.method == 3 || s.method == 4) {
    // T - T0 is zero or negative here, hence the absolute value.
    const double F = std::fabs(s.CRFR * w.radiationMeltFactor * (T - s.T0) / n) * p;
    if (pack.liquid < F) {
      pack.solid += pack.liquid;
      pack.liquid = 0.0;
    } else {
      pack.liquid -= F;
      pack.solid += F;
    }
  } else if (energy) {
    ColdBalance(s, w, in, P, p, nodata, Tse, pack, snowEvaporation);
  }
  return 0.0;
}

// Capacity follows the solid left after melting: solid 10, melt 4 and CWH 0.1 leave solid 6
// holding 0.6, so 3.4 flows out.
MeltRelease ReleaseMeltWater(const SnowSettings& s, double melt, SnowPack& pack) {
  MeltRelease r;
  const double m = std::max(0.0, std::min(melt, pack.solid));
  pack.liquid += m;
  pack.solid -= m;
  const double capacity = s.CWH * pack.solid;
  if (pack.liquid > capacity) {
    r.outflow = pack.liquid - capacity;
    // With any melt the whole outflow counts, including rain that was in the pack.
    if (m > 0.0) r.meltOnly = r.outflow;
    pack.liquid = capacity;
  }
  return r;
}

double SnowDays(double total, double stepsPerDay) {
  return total > kSnowDaysThreshold ? 1.0 / stepsPerDay : 0.0;
}

// Age returns to 0 only when it is cold enough for snow, the input exceeds 1 mm in the step and
// the pack is above the threshold; otherwise it grows by the step in days.
double SnowAge(const SnowSettings& s, double age, double T, double P, double total) {
  if (T > s.T0R + s.transzone || P <= 1.0 || total <= kSnowDaysThreshold)
    return age + s.stepMinutes / 1440.0;
  return 0.0;
}

double SnowAlbedo(const SnowSettings& s, double total, double age, double T, double landuseAlbedo,
                  double threshold) {
  if (total <= threshold) return landuseAlbedo;
  // Albedo decays with age from maximum to minimum: 0.8 and 0.4 at age 10 give 0.64 when T is
  // above 0 and 0.52 otherwise.
  const double k = T > 0.0 ? -0.05 : -0.12;
  return s.ALBsnow_min + (s.ALBsnow_max - s.ALBsnow_min) * std::exp(k * age);
}

// Serves the demands in array order and leaves the unmet rest in place: solid 3 with demands 2 and
// 2 returns 3 and leaves 0 and 1. Liquid water is not touched.
double SnowEvaporationFromPack(double& solid, double* demands, int count) {
  double taken = 0.0;
  for (int i = 0; i < count; ++i) {
    if (solid <= 0.0) break;
    if (demands[i] <= 0.0) continue;
    const double e = std::min(demands[i], solid);
    taken += e;
    solid -= e;
    demands[i] -= e;
  }
  return taken;
}

} // namespace torrix::snow
