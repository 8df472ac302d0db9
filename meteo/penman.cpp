// Penman-Monteith by vegetation layers: the air and saturation terms, the aerodynamic and canopy
// resistances, the radiation at the top of the canopy and the evaporation of a part of a step.
#include "meteo/penman.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace torrix::et {

double SaturationVapourPressure(double t) {
  return 6.1078 * std::exp(17.269 * t / (t + 237.3));
}

double SaturationSlope(double t) {
  const double d = t + 237.3;
  return 25029.0 * std::exp(17.26 * t / d) / (d * d);
}

double LatentHeat(double t) {
  return kLatentHeat - kLatentHeatPerKelvin * t;
}

double PsychrometricConstant(double p, double t) {
  return kPsychrometricFactor * p / LatentHeat(t);
}

double BarometricPressure(double z, double t) {
  return kReferencePressure * std::exp(-z / (kScaleHeightPerKelvin * t + kScaleHeight));
}

double EnergyPerMillimetre(double t) {
  return kEnergyPerMm - kEnergyPerMmPerKelvin * t;
}

namespace {

// 0.6^(LAI VCF) as an exponential, which costs a fraction of a general power.
const double logCanopyFactorBase = std::log(kCanopyFactorBase);

// The forms the cell loop calls, inlined there; the exported functions below are the same.
// ra = numerator / wind term: the numerator depends on the roughness alone.
inline double AerodynamicNumerator(double z0) {
  if (z0 > kTallRoughness) return kTallResistance;
  const double l = std::log(kReferenceHeight / std::max(z0, kMinRoughness));
  return kResistanceCoefficient * l * l;
}

inline double WindTerm(double u) {
  return 1.0 + kWindCoefficient * std::max(u, 0.0);
}

inline double Aerodynamic(double z0, double u) {
  return AerodynamicNumerator(z0) / WindTerm(u);
}

inline double Canopy(double lai, double vcf, double rsc, bool day) {
  lai = std::max(lai, 0.0);
  vcf = std::max(vcf, 0.0);
  if (lai > 0.0 && vcf > 0.0 && rsc > 0.0)
    return day ? rsc / (1.0 - std::exp(logCanopyFactorBase * (lai * vcf)))
               : 1.0 / (kNightLeafConductance * lai * vcf);
  return rsc > 0.0 ? kLeaflessResistance : 0.0;
}

// exp(x) for |x| <= kSmallArgument by its series to x^6: the next term is at most 2e-18 of the
// value, a fiftieth of the last bit.
constexpr double kSmallArgument = 0.01;
inline double ExpOfSmall(double x) {
  return 1.0 + x * (1.0 + x * (1.0 / 2 +
                               x * (1.0 / 6 + x * (1.0 / 24 + x * (1.0 / 120 + x * (1.0 / 720))))));
}

// Both from one exponential: the slope's exponent 17.26 t / (t + 237.3) differs from the
// pressure's 17.269 t / (t + 237.3) by -0.009 t / (t + 237.3), at most 0.01 in size from -100
// to 1000 degC, whose exponential is its short series there.
inline SaturationTerms Saturation(double t, double p) {
  const double d = t + 237.3;
  const double growth = std::exp(17.269 * t / d);
  const double step = -0.009 * t / d;
  const double slopeGrowth =
      std::fabs(step) <= kSmallArgument ? growth * ExpOfSmall(step) : std::exp(17.26 * t / d);
  SaturationTerms out;
  out.pressure = 6.1078 * growth;
  out.slopeOverGamma = 25029.0 * slopeGrowth * LatentHeat(t) / (d * d * kPsychrometricFactor * p);
  return out;
}

inline LayerTerms Terms(double lai, double vcf, double rsc, double z0, double extinction) {
  LayerTerms t;
  t.absorbedShare = vcf * (1.0 - std::exp(-extinction * lai));
  t.rcDay = Canopy(lai, vcf, rsc, true);
  t.rcNight = Canopy(lai, vcf, rsc, false);
  t.raNumerator = AerodynamicNumerator(z0);
  return t;
}

inline const LayerTerms& RememberedTerms(LayerMemo& memo, double lai, double vcf, double rsc,
                                         double z0, double extinction) {
  const double key[5] = {lai, vcf, rsc, z0, extinction};
  // Bits, not values: 0 and -0 or two NaNs must not stand for each other.
  if (!memo.valid || std::memcmp(key, memo.key, sizeof key) != 0) {
    std::memcpy(memo.key, key, sizeof key);
    memo.terms = Terms(lai, vcf, rsc, z0, extinction);
    memo.valid = true;
  }
  return memo.terms;
}

inline double Top(const StepPart& part, double vapourPressure) {
  const double energy = EnergyPerMillimetre(part.temperature);
  // A measured net radiation covers the whole step: each part takes its own share of it.
  if (part.netRadiationGiven) return part.netRadiation * part.fraction / energy;
  const double tk = part.temperature + kZeroCelsius;
  const double longwave =
      (kEmissivityBase - kEmissivityVapour * std::sqrt(std::max(vapourPressure, 0.0))) *
      (part.diffuseShare + (1.0 - part.diffuseShare) * part.sunshine) * part.fraction *
      part.longwaveFactor * tk * tk * tk * tk;
  return part.day ? kNoGroundHeatShare * (part.netShortwave - longwave) / energy
                  : -longwave / energy;
}

} // namespace

double AerodynamicResistance(double z0, double u) {
  return Aerodynamic(z0, u);
}

double CanopyResistance(double lai, double vcf, double rsc, bool day) {
  return Canopy(lai, vcf, rsc, day);
}

SaturationTerms SaturationAndRatio(double t, double p) {
  return Saturation(t, p);
}

double TopRadiation(const StepPart& part, double vapourPressure) {
  return Top(part, vapourPressure);
}

void LayerGeometries(std::span<const VegetationLayer> layers, const CellAir& air,
                     std::span<LayerGeometry> out, std::span<LayerMemo> memo) {
  std::size_t lowest = layers.size();
  for (std::size_t k = 0; k < layers.size(); ++k)
    if (layers[k].present) lowest = k;
  bool top = true;
  double ra1 = 0.0;      // of the first layer with a land use [s/m]
  double laiAbove = 0.0; // leaf area of the present layers above [m2/m2]
  double laiPrevious = 0.0;
  for (std::size_t k = 0; k < layers.size(); ++k) {
    LayerGeometry& g = out[k];
    g = LayerGeometry{};
    const VegetationLayer& v = layers[k];
    if (!v.present) continue;
    g.present = true;
    g.top = top;
    g.lowest = k == lowest;
    g.openWater = air.openWater && g.lowest;
    double lai = std::max(v.leafAreaIndex, 0.0), vcf = std::max(v.cover, 0.0);
    double rsc = v.canopyResistance, z0 = v.roughness;
    if (g.openWater) {
      lai = vcf = rsc = 0.0;
      z0 = air.openWaterRoughness;
    }
    if (!top) laiAbove += laiPrevious;
    laiPrevious = lai;
    // Open water has lai = vcf = rsc = 0 here, which makes both canopy resistances 0.
    const LayerTerms terms = memo.empty()
                                 ? Terms(lai, vcf, rsc, z0, air.extinction)
                                 : RememberedTerms(memo[k], lai, vcf, rsc, z0, air.extinction);
    g.absorbedShare = terms.absorbedShare;
    if (top) ra1 = terms.raNumerator / WindTerm(air.windSpeed);
    g.ra = top ? ra1 : ra1 + air.laiScale * laiAbove;
    g.rcDay = terms.rcDay;
    g.rcNight = terms.rcNight;
    g.interceptionResistance = v.interceptionResistance;
    top = false;
  }
}

void PenmanMonteithPart(std::span<const LayerGeometry> geometry, const CellAir& air,
                        const StepPart& part, std::span<LayerPart> out) {
  const double t = part.temperature;
  const double p = air.pressureGiven ? air.pressure : BarometricPressure(air.elevation, t);
  const SaturationTerms saturation = Saturation(t, p);
  const double es = saturation.pressure;
  const double e =
      air.vapourPressureGiven ? air.vapourPressure : VapourPressureFromHumidity(es, air.humidity);
  const double r = saturation.slopeOverGamma;
  const double vpd = std::max(0.0, es - e);
  // The aerodynamic term times ra, the same for every layer [mm s/m].
  const double aerodynamicTerm =
      part.fraction * part.stepMinutes * 60.0 * kAerodynamicFactor * vpd / (t + kZeroCelsius);

  double radiation = 0.0; // passed down by the layers above [mm]
  for (std::size_t k = 0; k < geometry.size(); ++k) {
    LayerPart& o = out[k];
    o = LayerPart{};
    const LayerGeometry& g = geometry[k];
    if (!g.present) continue;
    const double received = g.top ? Top(part, e) : radiation;
    const double absorbed = g.absorbedShare * received;
    const double passed = std::max(0.0, received - absorbed);
    radiation = passed;
    const double ra = g.ra;
    // Four quotients by ra per layer: one division, then products.
    const double perRa = 1.0 / ra;
    const double aerodynamic = aerodynamicTerm * perRa;
    o.received = received;
    o.absorbed = absorbed;
    o.passedDown = passed;
    o.clipped = received - absorbed - passed;
    o.ra = ra;
    if (g.openWater) {
      o.transpiration = (r * (absorbed + passed) + aerodynamic) / (r + 1.0);
      continue;
    }
    const double rc = part.day ? g.rcDay : g.rcNight;
    o.transpiration = (r * absorbed + aerodynamic) / (r + 1.0 + rc * perRa);
    o.interception = (r * absorbed + aerodynamic) / (r + 1.0 + g.interceptionResistance * perRa);
    if (g.lowest) o.soil = (r * passed + aerodynamic) / (r + 1.0 + air.soilResistance * perRa);
  }
}

void PenmanMonteithPart(std::span<const VegetationLayer> layers, const CellAir& air,
                        const StepPart& part, std::span<LayerPart> out) {
  std::vector<LayerGeometry> geometry(layers.size());
  LayerGeometries(layers, air, geometry);
  PenmanMonteithPart(geometry, air, part, out);
}

CellStep PenmanMonteithCell(std::span<const VegetationLayer> layers, const CellAir& air,
                            const StepPart& night, const StepPart& day,
                            std::span<LayerGeometry> geometry, std::span<LayerPart> scratch,
                            std::span<LayerStep> out, std::span<LayerMemo> memo) {
  constexpr double kSmallestShare = 0.01;
  const std::size_t n = layers.size();
  for (std::size_t k = 0; k < n; ++k)
    out[k] = LayerStep{};
  double soil = 0.0;
  CellStep cell;
  LayerGeometries(layers, air, geometry.first(n), memo.empty() ? memo : memo.first(n));
  for (const StepPart* part : {&night, &day}) {
    if (part->fraction < kSmallestShare) continue;
    PenmanMonteithPart(geometry.first(n), air, *part, scratch.first(n));
    for (std::size_t k = 0; k < n; ++k) {
      out[k].transpiration += scratch[k].transpiration;
      out[k].interception += scratch[k].interception;
      soil += scratch[k].soil;
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    out[k].transpiration = std::max(0.0, out[k].transpiration);
    out[k].interception = std::max(0.0, out[k].interception);
    cell.transpiration += out[k].transpiration;
    cell.interception += out[k].interception;
  }
  // Dew is no water input of this module: the soil evaporation is not negative either.
  cell.soil = std::max(0.0, soil);
  cell.transpiration += cell.soil;
  return cell;
}

} // namespace torrix::et
