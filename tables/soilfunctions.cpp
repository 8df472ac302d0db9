// Hydraulic and thermal functions of soil_table_entry: the tables and their look-ups.
//
// The look-ups run inside the soil model's cell loops, many threads at once on one record:
// they only read the record, never allocate, and let a NaN argument through as NaN so that
// the finite checks after the loops find it.
#include "tables/soiltable.h"

#include <cmath>

// Fills the van Genuchten and freezing tables of a soil record and answers questions about water,
// ice, conductivity and heat from them. AllocateLayers has to come first, since it sizes the
// vectors that BuildHydraulicTables and BuildFreezingTables index by layer; both builders also
// need the layer's alpha, Par_n and Par_m. The freezing look-ups take a temperature, move it
// towards 0 by TemperatureShift according to how wet the layer is, and interpolate in the unfrozen
// or slope table at the moved temperature. The loops over layers start at 1; index 0 is an extra
// slot.
static_assert(soil_table_entry::kSuctionPoints[1] == 0.0 &&
                  soil_table_entry::kSuctionPoints[22] == 3.45 &&
                  soil_table_entry::kSuctionPoints[soil_table_entry::kTablePoints] == 150.0,
              "suction points 1..30 run from 0 over 3.45 (point 22) to 150 m");

namespace {

constexpr int kLast = soil_table_entry::kTablePoints;

// The freezing table at position u (0..points) between the pair of points around it; a
// position outside uses the first or last pair.
double InterpolateFreezing(const double* table, int points, double u) {
  if (std::isnan(u)) return u;
  const double whole = std::trunc(u);
  const double fraction = u - whole;
  int k = 0;
  if (whole >= points)
    k = points - 1;
  else if (whole >= 0.0)
    k = static_cast<int>(whole);
  return table[k + 1] * fraction + table[k] * (1.0 - fraction);
}

} // namespace

// The vectors get layers + 1 elements so that layer numbers index them directly. A second call
// wipes what was read or built, so it belongs ahead of the readers and table builders.
void soil_table_entry::AllocateLayers(int layers) {
  nLayers = layers;
  const std::size_t size = static_cast<std::size_t>(layers) + 1;
  for (std::vector<double>* values :
       {&ksat, &thickness, &theta_sat, &theta_res, &Par_n, &Par_m, &alpha, &Par_tau, &k_recession})
    values->assign(size, 0.0);
  for (std::vector<double>* values : {&DryHeatCapacity, &DryDensity, &DryThermalConduct})
    values->assign(size, -1.0);
  for (std::vector<std::vector<double>>* tables :
       {&thetaForKrel, &kRel, &thetaAtSuction, &suctionPoints})
    tables->assign(size, {});
  thetaAtSuctionFalling.assign(size, 0);
  thetaAtFieldCapacity.clear(); // until BuildHydraulicTables FieldCapacityContent looks it up
  const std::vector<double> freezing(static_cast<std::size_t>(nFreezePoints) + 1, 0.0);
  for (std::vector<std::vector<double>>* tables :
       {&unfrozenTable, &unfrozenSlopeTable, &temperatureShiftTable})
    tables->assign(size, freezing);
}

// Takes the effective saturation se at each suction point and derives from it the water content
// and, by Mualem's model, the conductivity relative to ksat. ksat itself is not read, so it may
// change afterwards without a rebuild; a change of the six parameters below needs one.
void soil_table_entry::BuildHydraulicTables(int layer) {
  const double ts = theta_sat[layer];
  const double tr = theta_res[layer];
  const double n = Par_n[layer];
  const double m = Par_m[layer];
  const double a = alpha[layer];
  const double tau = Par_tau[layer];
  std::vector<double>& h = suctionPoints[layer];
  std::vector<double>& thetaS = thetaAtSuction[layer];
  std::vector<double>& thetaK = thetaForKrel[layer];
  std::vector<double>& k = kRel[layer];
  h.assign(kSuctionPoints.begin(), kSuctionPoints.end());
  thetaS.assign(kLast + 1, 0.0);
  thetaK.assign(kLast + 1, 0.0);
  k.assign(kLast + 1, 0.0);
  thetaS[0] = thetaK[0] = ts;
  thetaS[kLast] = thetaK[kLast] = tr;
  k[kLast] = 0.0;
  for (int j = 1; j < kLast; ++j) {
    // With a = 1, n = 2, m = 0.5, ts = 0.4 and tr = 0.1, the point at 3.45 m gives se = (1 /
    // 12.9)^0.5 = 0.278 and a content of 0.1 + 0.3 * 0.278 = 0.184. At suction 0 se is 1, so the
    // content is ts and k is 1.
    const double se = std::pow(1.0 / (1.0 + std::pow(a * h[j], n)), m);
    thetaS[j] = thetaK[j] = tr + (ts - tr) * se;
    const double mualem = 1.0 - std::pow(1.0 - std::pow(se, 1.0 / m), m);
    k[j] = std::pow(se, tau) * mualem * mualem;
  }
  bool falling = true;
  for (int j = 1; j < kLast; ++j)
    falling = falling && thetaS[j] >= thetaS[j + 1]; // false on a NaN
  if (thetaAtSuctionFalling.size() <= static_cast<std::size_t>(layer))
    thetaAtSuctionFalling.resize(static_cast<std::size_t>(layer) + 1, 0);
  thetaAtSuctionFalling[static_cast<std::size_t>(layer)] = falling ? 1 : 0;
  const double fieldCapacity = ThetaFromSuction(layer, kSuctionPoints[kFieldCapacityPoint]);
  if (thetaAtFieldCapacity.size() <= static_cast<std::size_t>(layer))
    thetaAtFieldCapacity.resize(static_cast<std::size_t>(layer) + 1, std::nan(""));
  thetaAtFieldCapacity[static_cast<std::size_t>(layer)] = fieldCapacity;
}

// Tabulates the layer for temperatures from 0 down to freezeRange, which is below 0. factor turns
// a temperature into a suction, which then goes through the same van Genuchten curve as in
// BuildHydraulicTables.
void soil_table_entry::BuildFreezingTables(int layer, double factor) {
  const int points = nFreezePoints;
  const double range = freezeRange;
  const double step = range / points;
  const double a = alpha[layer];
  const double n = Par_n[layer];
  const double m = Par_m[layer];
  std::vector<double>& unfrozen = unfrozenTable[layer];
  std::vector<double>& slope = unfrozenSlopeTable[layer];
  std::vector<double>& shift = temperatureShiftTable[layer];
  unfrozen.assign(static_cast<std::size_t>(points) + 1, 0.0);
  slope.assign(static_cast<std::size_t>(points) + 1, 0.0);
  shift.assign(static_cast<std::size_t>(points) + 1, 0.0);
  unfrozen[0] = 1.0;
  slope[0] = 0.0;
  double steepest = 0.0; // S
  double xPeak = 0.0;    // temperature of the first steepest slope [degC]
  for (int k = 1; k <= points; ++k) {
    const double x = k * step;
    const double hh = std::fabs(factor * x) * a;
    const double hn = std::pow(hh, n);
    unfrozen[k] = std::pow(1.0 / (1.0 + hn), m);
    slope[k] = m * n * a * factor * std::pow(hh, n - 1.0) * std::pow(1.0 + hn, -1.0 - m);
    if (slope[k] > steepest) {
      steepest = slope[k];
      xPeak = x;
    }
  }
  // The slope y = k S / N rises with k, so the last index below N whose slope still reaches y
  // can only move towards 0: one pass over the slopes serves the whole table.
  int j = points - 1;
  // Here k stands for the relative content k / points: t is the temperature beyond the peak at
  // which the slope has dropped to that share of its maximum. A dry layer has a low y, hence a
  // colder t and a larger shift.
  for (int k = 0; k <= points; ++k) {
    const double y = k * steepest / points;
    double t = range;
    // If the slope at the cold end still reaches y, t stays at freezeRange. The negated
    // comparisons count a NaN as not reaching y, and j > 0 then ends the walk.
    if (!(slope[points] >= y)) {
      while (j > 0 && !(slope[j] >= y))
        --j;
      const double span = slope[j] - slope[j + 1];
      const double w = span != 0.0 ? (y - slope[j + 1]) / span : 1.0;
      t = w * j * step + (1.0 - w) * (j + 1) * step;
    }
    // Temperatures are below 0, so t >= xPeak means no colder than the peak. Between xPeak and 1.3
    // xPeak the last branch comes to half of t - xPeak and meets the middle branch at 0.15 xPeak:
    // for xPeak = -1, t = -1.2 gives -0.1 and t = -2 gives -0.85.
    if (t >= xPeak)
      shift[k] = 0.0;
    else if (t < 1.2999999999999998 * xPeak)
      shift[k] = t - 1.15 * xPeak;
    else
      shift[k] =
          t - (1.0 + 0.1499999999999999 * (t - xPeak) / (0.2999999999999998 * xPeak)) * xPeak;
  }
}

double soil_table_entry::TemperatureShift(int layer, double relativeContent) const {
  const double* table = temperatureShiftTable[layer].data();
  const int points = nFreezePoints;
  const double r = relativeContent * points;
  if (std::isnan(r)) return r;
  if (r <= -1.0) return std::fabs(table[0]); // truncates to an index below 0
  if (r >= points) return std::fabs(table[points]);
  // A content slightly below 0 truncates to k = 0 with a negative f and extends the first pair.
  // With 100 points, a relative content of 0.255 gives r = 25.5, the mean of entries 25 and 26.
  const int k = static_cast<int>(r);
  const double f = r - k;
  return std::fabs((1.0 - f) * table[k] + f * table[k + 1]);
}

double soil_table_entry::UnfrozenFractionOfLayer(int layer, double T, double theta) const {
  if (T > 0.0) return 1.0;
  const double range = freezeRange;
  if (T <= range) return 0.0;
  const double q = (theta - theta_res[layer]) / (theta_sat[layer] - theta_res[layer]);
  // The shift is 0 or positive here, so shifted stays above range and its table position falls
  // between 0 and points. With a range of -5 and 100 points, a shifted temperature of -0.5 is
  // position 10.
  const double shifted = T + TemperatureShift(layer, q);
  if (shifted >= 0.0) return 1.0;
  const int points = nFreezePoints;
  return InterpolateFreezing(unfrozenTable[layer].data(), points, shifted * points / range);
}

void soil_table_entry::UnfrozenFraction(double* out, const double* T, const double* theta) const {
  if (!T) return;
  for (int i = 1; i <= nLayers; ++i)
    out[i] = UnfrozenFractionOfLayer(i, T[i], theta[i]);
}

// Uses the same shift as UnfrozenFractionOfLayer, so that slope and fraction belong to the same
// point of the curve. A layer that the shift lifts to 0 or above keeps slope 0.
void soil_table_entry::UnfrozenFractionSlope(double* out, const double* T,
                                             const double* theta) const {
  if (!T) return;
  const double range = freezeRange;
  const int points = nFreezePoints;
  for (int i = 1; i <= nLayers; ++i) {
    out[i] = 0.0;
    if (!(T[i] <= 0.0 && T[i] >= range)) continue;
    const double q = (theta[i] - theta_res[i]) / (theta_sat[i] - theta_res[i]);
    const double shifted = T[i] + TemperatureShift(i, q);
    if (shifted < 0.0)
      out[i] = InterpolateFreezing(unfrozenSlopeTable[i].data(), points, shifted * points / range);
  }
}

void soil_table_entry::FrozenConductivity(double* out, const double* unfrozen, const double* theta,
                                          const double* thetaRef) const {
  for (int i = 1; i <= nLayers; ++i) {
    if (!unfrozen) {
      out[i] = ksat[i];
      continue;
    }
    double w = theta[i] / thetaRef[i];
    if (w <= 0.0) w = 0.001;
    if (w > 1.0) w = 1.0;
    double k = ksat[i] * RelConductivityFromTheta(i, theta[i], 1.0);
    // The logarithm below needs a positive argument, and the relative conductivity is 0 at the dry
    // end of the table.
    if (k <= 0.0) k = 1e-23;
    const double g = (1.0 - unfrozen[i]) * w;
    // Interpolates between k and the minimum on a log scale: k = 1e-6, a minimum of 1e-12 and g =
    // 0.5 give 1e-9. Without ice g is 0 and k comes back.
    out[i] = std::exp(std::log(k) * (1.0 - g) + g * lnKMinFrozenSoil);
  }
}

double soil_table_entry::LayerHeatCapacity(int layer, double T, double liquid, double water,
                                           double a, double b, double c, double d) const {
  double ice = c; // heat capacity of ice at the layer's temperature
  // The value for ice runs linearly from c at 0 degC to d at -20 degC; at -5 degC it is 0.75 c +
  // 0.25 d.
  if (T < -20.0)
    ice = d;
  else if (T < 0.0)
    ice = c * (1.0 + T / 20.0) + d * (-T / 20.0);
  return water * a * (liquid * b + (1.0 - liquid) * ice) +
         DryDensity[layer] * DryHeatCapacity[layer];
}

void soil_table_entry::LayerHeatCapacities(const double* T, double* out, const double* liquid,
                                           const double* extra, const double* water, double a,
                                           double b, double c, double d) const {
  for (int i = 1; i <= nLayers; ++i)
    out[i] = LayerHeatCapacity(i, T[i], liquid[i], water[i], a, b, c, d) + extra[i];
}
