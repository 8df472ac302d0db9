// The soil table: one record per soil type with its layering, the van Genuchten-Mualem
// parameters of every layer and the look-up tables built from them.
//
// Control file, section [soil_table] (required): the count n on the line after the header,
// then n entries, each starting on a new line, in one of two formats (mixable):
//   old one-line entry:
//     code name FCap mSB ksat_topmodel suction
//       (model version 2 goes on:) method(=1) theta_sat theta_res alpha Par_n layers d
//       maxratio kReduction
//   keyed entry (method MultipleHorizons), over any number of lines:
//     code name { method = MultipleHorizons; layers = 2 3; ksat = 1e-5 2e-6; ... }
//   A line holding "MultipleHorizons", "method" or "{" opens a keyed entry, which runs to the
//   line holding "}". Every soil type must have the same number of layers.
//
// Units: ksat and ksat_topmodel [m/s], thickness and depths [m], alpha [1/m], suction [m];
// PMacroThresh and MacroCapacity are written in mm/h and kept in m/s. Per-layer arrays are
// indexed 0..nLayers with layer 1 at the top; index 0 carries the values of the top horizon
// (of the one layer of an old entry) and is otherwise unused.
//
// Hydraulic functions (van Genuchten 1980, Mualem 1976), per layer, with
//   Se(h) = (1 / (1 + (alpha h)^n))^m,  theta(h) = theta_r + (theta_s - theta_r) Se(h),
//   K_rel(Se) = Se^tau (1 - (1 - Se^(1/m))^m)^2,
// are tabulated at 30 fixed suctions when the entry is read; the look-ups interpolate
// linearly between table points (one bisection, no power function). The freezing tables
// (1000 intervals from 0 to freezeRange) are filled by the soil model's constructor with
// BuildFreezingTables. Only the two builders write; every other operation only reads the
// record and writes the caller's arrays, so the soil model calls them from many threads at
// once on the same record.
//
// Values no soil can have are refused with the soil type, the key, the value, its line and the
// allowed range: ksat below 0, theta_sat above 1, theta_res at or above theta_sat, alpha at or
// below 0, Par_n at or below 1 (m = 1 - 1/n would be 0 or less: the layer would never drain, or
// hold more water than its pores), and a column of more than kMaxSoilLayers layers or deeper
// than kMaxSoilDepth.
//
// Failures: "FATAL: ..." on the diagnostics stream, then the int code: 29 keyed entries, 30 old
// entries and unequal layer counts, 17 a missing section (see ReadSoilTable).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class diagstream;
namespace torrix {
struct SectionReader;
}

struct soil_table_entry {
  static constexpr int kTablePoints = 30;     // points of the suction and conductivity tables
  static constexpr int kFreezePoints = 1000;  // intervals of the freezing tables
  static constexpr int kGrainSizeClasses = 7; // sand, silt, clay, stones 1 to 4
  static constexpr int kSiltingUpParameters = 11;
  // Suction of the table points 1..30 [m], the same for every layer (index 0 carries none).
  static constexpr int kFieldCapacityPoint = 22; // the point at 3.45 m
  static constexpr std::array<double, kTablePoints + 1> kSuctionPoints = {
      0.0,  0.0, 0.0005, 0.001, 0.002, 0.005, 0.007, 0.01,  0.02, 0.03, 0.05,
      0.07, 0.1, 0.15,   0.2,   0.3,   0.4,   0.6,   0.8,   1.2,  1.6,  2.6,
      3.45, 6.9, 20.0,   35.0,  50.0,  75.0,  100.0, 125.0, 150.0};

  soil_table_entry() = default;
  explicit soil_table_entry(int entryCode) : code(entryCode) {}

  std::string name;                  // soil type name (one word)
  int code = 0;                      // soil type code; element 0 of a table: the number of entries
  int method = 0;                    // old entries: 1 (van Genuchten); keyed entries leave 0
  double FCap = 0.0;                 // TOPMODEL usable field capacity [% by volume]
  double mSB = 0.0;                  // TOPMODEL value mSB [% by volume]
  double FCapRange = 0.0;            // (mSB - FCap) * 0.01 [-]
  double ksat_topmodel = 0.0;        // TOPMODEL saturated conductivity [m/s]
  double suction = 0.0;              // TOPMODEL suction value
  int nKrelPoints = kTablePoints;    // points of the theta to relative-conductivity table
  int nSuctionPoints = kTablePoints; // points of the suction to theta table
  int nLayers = 0;                   // number of layers
  int nHorizons = -1;                // horizons of a keyed entry; -1 until "layers" is read
  std::vector<int> horizonLayers;    // layers per horizon [1..nHorizons], [0] their sum
  // Per layer 0..nLayers, each of kTablePoints + 1 values (BuildHydraulicTables).
  std::vector<std::vector<double>> thetaForKrel;   // theta column of the conductivity table [-]
  std::vector<std::vector<double>> kRel;           // relative conductivity column [-]
  std::vector<std::vector<double>> thetaAtSuction; // theta column of the suction table [-]
  std::vector<std::vector<double>> suctionPoints;  // suction column [m]
  // Per layer 0..nLayers: 1 when thetaAtSuction does not rise over 1..30 (then a content has one
  // interval, and a hint of the hinted SuctionFromTheta can be trusted), else 0.
  std::vector<unsigned char> thetaAtSuctionFalling;
  // Per layer 0..nLayers: ThetaFromSuction at table point kFieldCapacityPoint (3.45 m), the soil
  // model's field capacity, read in every pass of its iteration.
  std::vector<double> thetaAtFieldCapacity;
  // Per layer 0..nLayers.
  std::vector<double> ksat;        // saturated hydraulic conductivity [m/s]
  std::vector<double> thickness;   // layer thickness [m]
  std::vector<double> theta_sat;   // saturated water content [-]
  std::vector<double> theta_res;   // residual water content [-]
  std::vector<double> Par_n;       // van Genuchten n [-]
  std::vector<double> Par_m;       // van Genuchten m [-]
  std::vector<double> alpha;       // van Genuchten alpha [1/m]
  std::vector<double> Par_tau;     // Mualem tau [-]
  std::vector<double> k_recession; // recession of ksat with depth inside a horizon [1/m]
  double kReduction = 0.0;         // old entries: recession factor of ksat with depth [1/m]
  double maxratio = 0.0;           // value maxratio [-]
  double EvapMaxDepth = 0.1;       // depth reached by soil evaporation [m]
  double MaxInterflowDepth = 2.0;  // depth down to which k_recession applies [m]
  double ThicknessScaling = 1.0;   // factor applied to all thicknesses [-]
  double totalDepth = 0.0;         // sum of the thicknesses of layers 1..nLayers [m]
  double PMacroThresh = 1.0;       // precipitation threshold of macropore flow [m/s]
  double MacroCapacity = 0.0;      // macropore capacity [m/s]
  double MacroDepth = 0.0;         // macropore depth [m]
  double CapacityRedu = 1.0;       // reduction of the macropore capacity [-]
  // Fractions sand, silt, clay, stones 1 to 4 [-].
  std::array<double, kGrainSizeClasses> GrainSizeDist = {0.3333, 0.3333, 0.3334, 0.0,
                                                         0.0,    0.0,    0.0};
  std::array<double, kSiltingUpParameters> SU_PAR = {}; // silting-up parameters 0 to 10
  // Thermal values per layer 0..nLayers; -1.0 means not given (the soil model fills them in).
  std::vector<double> DryHeatCapacity;   // heat capacity of the dry soil [J/(kg K)]
  std::vector<double> DryDensity;        // density of the dry soil [kg/m3]
  std::vector<double> DryThermalConduct; // thermal conductivity of the dry soil [W/(m K)]
  double KMinFrozenSoil = -1.0;          // minimum conductivity of frozen soil [m/s]
  double lnKMinFrozenSoil = -20.0;       // its natural logarithm
  double freezeRange = -10.0;            // lowest temperature of the freezing tables [degC]
  // Per layer 0..nLayers, filled once by the soil model with heat transfer on (after the
  // thermal defaults), then only read: the saturated conductivity factors lambda_s^(1 - theta_s)
  // and lambda_w^theta_s [W/(m K)] of the geometric-mean mixing. Empty without heat transfer.
  std::vector<double> heatSolidFactor, heatWaterFactor;
  std::vector<double> heatSolidLog;  // (1 - theta_s) ln(lambda_s), the solid factor's logarithm
  int nFreezePoints = kFreezePoints; // intervals of the freezing tables
  // Per layer 0..nLayers, each of nFreezePoints + 1 values (filled by BuildFreezingTables).
  std::vector<std::vector<double>> unfrozenTable;         // unfrozen share of the water [-]
  std::vector<std::vector<double>> unfrozenSlopeTable;    // its slope over temperature [1/K]
  std::vector<std::vector<double>> temperatureShiftTable; // freezing-point shift [K], <= 0

  double* GetKsat() { return ksat.data(); }
  // KMinFrozenSoil [m/s] and its logarithm; 0 and below have none, and take -27.631 (the
  // logarithm of about 1e-12).
  void SetMinFrozenConductivity(double value) {
    KMinFrozenSoil = value;
    lnKMinFrozenSoil = value > 0.0 ? std::log(value) : -27.631;
  }

  // Sets nLayers and allocates the per-layer arrays for layers 0..nLayers (values 0, thermal
  // values -1.0), the per-layer table columns (empty) and the freezing tables (zeros).
  void AllocateLayers(int layers);
  // Fills the four 30-point tables of the layer from its van Genuchten parameters.
  void BuildHydraulicTables(int layer);
  // The three look-ups are defined below, in the header: they run in the innermost loops of
  // the Richards iteration, where a call per look-up cost more than the look-up itself.
  // Suction at water content theta [m]: 0 at or above theta_s, 150 at or below theta_r.
  double SuctionFromTheta(int layer, double theta) const;
  // The same value, bit for bit; hint holds the table interval of an earlier look-up of the
  // layer (0: none) and comes back with this one's. The limiter's bisection looks up contents
  // that rarely leave their interval, and a kept interval skips the search.
  double SuctionFromTheta(int layer, double theta, int& hint) const;
  // ThetaFromSuction(layer, kSuctionPoints[kFieldCapacityPoint]), bit for bit; from the value
  // kept by BuildHydraulicTables when there is one (NaN marks a layer not built yet).
  double FieldCapacityContent(int layer) const {
    const auto l = static_cast<std::size_t>(layer);
    if (l < thetaAtFieldCapacity.size() && !std::isnan(thetaAtFieldCapacity[l]))
      return thetaAtFieldCapacity[l];
    return ThetaFromSuction(layer, kSuctionPoints[kFieldCapacityPoint]); // NaN: not built
  }
  // Relative conductivity at min(theta, thetaCap), 0..1.
  double RelConductivityFromTheta(int layer, double theta, double thetaCap) const;
  // Water content at a suction head [m]: theta_s at or below 0, theta_r from 150 m on.
  double ThetaFromSuction(int layer, double head) const;

  // Fills the freezing tables of the layer; factor scales the temperature (the soil model's
  // dTModFactor).
  void BuildFreezingTables(int layer, double factor);
  // Per layer 1..nLayers: unfrozen share of the water at temperature T [degC] and water
  // content theta. Nothing when T is null.
  void UnfrozenFraction(double* out, const double* T, const double* theta) const;
  // The same for one layer.
  double UnfrozenFractionOfLayer(int layer, double T, double theta) const;
  // Per layer 1..nLayers: slope of the unfrozen share over temperature [1/K].
  void UnfrozenFractionSlope(double* out, const double* T, const double* theta) const;
  // Shift of the freezing point at the relative water content [K], >= 0.
  double TemperatureShift(int layer, double relativeContent) const;
  // Per layer 1..nLayers: conductivity of partly frozen soil [m/s] (ksat without unfrozen).
  void FrozenConductivity(double* out, const double* unfrozen, const double* theta,
                          const double* thetaRef) const;
  // Per layer 1..nLayers: volumetric heat capacity
  //   water a (liquid b + (1 - liquid) e(T)) + DryDensity DryHeatCapacity + extra,
  // e(T) going linearly from c at 0 degC to d at -20 degC.
  void LayerHeatCapacities(const double* T, double* out, const double* liquid, const double* extra,
                           const double* water, double a, double b, double c, double d) const;
  // The same for one layer without extra: the sensible heat capacity of its soil, water and ice.
  double LayerHeatCapacity(int layer, double T, double liquid, double water, double a, double b,
                           double c, double d) const;
};

namespace torrix::soiltable_detail {

// Index k in 1..29 with column[k] > x >= column[k + 1], for a column falling over 1..30 and
// column[1] > x >= column[30].
inline int BracketFalling(const double* column, double x) {
  int lo = 1;
  int hi = soil_table_entry::kTablePoints;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (column[mid] > x)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

// Index k in 1..29 with column[k] < x <= column[k + 1], for a rising column and
// column[1] < x <= column[30].
inline int BracketRising(const double* column, double x) {
  int lo = 1;
  int hi = soil_table_entry::kTablePoints;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (column[mid] < x)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

} // namespace torrix::soiltable_detail

// The look-ups only read the record, never allocate, and let a NaN argument through as NaN so
// that the finite checks after the soil model's loops find it.
inline double soil_table_entry::SuctionFromTheta(int layer, double theta) const {
  constexpr int last = kTablePoints;
  const double* th = thetaAtSuction[static_cast<std::size_t>(layer)].data();
  const double* h = suctionPoints[static_cast<std::size_t>(layer)].data();
  if (theta <= th[last]) return h[last];
  if (theta >= th[1]) return 0.0;
  const int k = torrix::soiltable_detail::BracketFalling(th, theta);
  const double w = (theta - th[k + 1]) / (th[k] - th[k + 1]);
  return w * h[k] + (1.0 - w) * h[k + 1];
}

inline double soil_table_entry::SuctionFromTheta(int layer, double theta, int& hint) const {
  constexpr int last = kTablePoints;
  const auto l = static_cast<std::size_t>(layer);
  const double* th = thetaAtSuction[l].data();
  const double* h = suctionPoints[l].data();
  if (theta <= th[last]) return h[last];
  if (theta >= th[1]) return 0.0;
  int k = hint;
  // In a column that does not rise only one interval holds the content, the one the bisection
  // finds; otherwise the bisection decides.
  const bool falling = l < thetaAtSuctionFalling.size() && thetaAtSuctionFalling[l] != 0;
  if (!(falling && k >= 1 && k < last && th[k] > theta && theta >= th[k + 1]))
    k = torrix::soiltable_detail::BracketFalling(th, theta);
  hint = k;
  const double w = (theta - th[k + 1]) / (th[k] - th[k + 1]);
  return w * h[k] + (1.0 - w) * h[k + 1];
}

inline double soil_table_entry::RelConductivityFromTheta(int layer, double theta,
                                                         double thetaCap) const {
  constexpr int last = kTablePoints;
  const double* th = thetaForKrel[static_cast<std::size_t>(layer)].data();
  const double* kr = kRel[static_cast<std::size_t>(layer)].data();
  const double x = std::isnan(thetaCap) || thetaCap < theta ? thetaCap : theta;
  if (x < th[last]) return kr[last];
  if (x >= th[1]) return 1.0;
  const int k = torrix::soiltable_detail::BracketFalling(th, x);
  const double w = (x - th[k + 1]) / (th[k] - th[k + 1]);
  return w * kr[k] + (1.0 - w) * kr[k + 1];
}

inline double soil_table_entry::ThetaFromSuction(int layer, double head) const {
  constexpr int last = kTablePoints;
  const double* th = thetaAtSuction[static_cast<std::size_t>(layer)].data();
  const double* h = suctionPoints[static_cast<std::size_t>(layer)].data();
  if (head >= h[last]) return th[last];
  if (!(head > 0.0)) return std::isnan(head) ? head : th[0];
  const int k = torrix::soiltable_detail::BracketRising(h, head);
  const double d = h[k + 1] - h[k];
  if (d < 0.001) return th[k]; // the first intervals are too short to interpolate over
  const double w = (head - h[k]) / d;
  return w * th[k + 1] + (1.0 - w) * th[k];
}

namespace torrix {

// A soil column holds at most this many layers and reaches at most this deep. The soil model
// keeps every layer of every cell in memory (2003 layers of the example basin took 3.3 GB), so
// the bound is checked before anything is sized by it. 100 m: the unsaturated zone of a river
// basin lies above its groundwater, which the groundwater model holds; what lies deeper is
// aquifer. 500 layers: the top 5 m in layers of 1 cm, finer than the soil cores that the van
// Genuchten parameters are measured on.
constexpr int kMaxSoilLayers = 500;
constexpr double kMaxSoilDepth = 100.0; // [m]

// Where an entry stands, for the messages that refuse one of its values: the component whose
// control file holds the entry, and the offset of the entry's first byte in it. Without a
// reader the messages name no line.
struct SoilEntryPlace {
  const torrix::SectionReader* reader = nullptr;
  long offset = 0;
};

// Reads [soil_table] from the control file of reader (positioned anywhere; the section is
// searched from the top) and returns the table: element 0 holds the count in its code,
// elements 1..n the entries in file order.
std::unique_ptr<std::vector<soil_table_entry>> ReadSoilTable(const torrix::SectionReader& reader,
                                                             int modelVersion);
// One keyed entry: text from the entry's first line to the line holding "}". Code 29.
void ParseSoilEntry(soil_table_entry& entry, diagstream* log, std::string& text,
                    const std::string& method, const SoilEntryPlace& place = {});
// One old one-line entry. Code 30.
void ParseSoilEntryOldFormat(soil_table_entry& entry, diagstream* log, const std::string& line,
                             int modelVersion, const SoilEntryPlace& place = {});

} // namespace torrix
