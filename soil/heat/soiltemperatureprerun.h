// The soil temperatures of a temperature-only pre-run: freezing and thawing degree-days from the
// air temperature, and the start profile of a cell from the mean annual air temperature and the
// temperature at the top of permafrost (TTOP). Free functions over one cell's values; no file,
// stream or grid table (the module side is soil/heat/soilheatprerun.h).
//
// Degree-days: the mean air temperature of a day adds -mean to the freezing sum when it is below
// 0 and the mean to the thawing sum otherwise [degC d].
//
// TTOP after Smith and Riseborough (1996, Permafrost Periglac. Process. 7, 301-309):
//   TTOP = (nT lambda_t TDD - nF lambda_f FDD) / (lambda_f P),
// the n-factors nT and nF carrying air to surface temperature, lambda_t and lambda_f the thawed
// and frozen conductivity of the reference layer kr and P the period of the sums [d]. Below 0
// the ground holds permafrost: its top, the layer kd near 1 m, is at TTOP, the layers above run
// linearly in height to the mean air temperature at the surface and the layers below warm by
// the heat flux from below, G d / lambda per layer (Fourier's law). Without permafrost the
// profile starts at the mean air temperature in layer 1 and warms the same way.
//
// Conductivity of a layer: the geometric mean of solid and fluid (Johansen 1975) over the share
// f = 1 - theta_s + theta of solid and fluid, plus air in the empty pores:
//   lambda = (theta_s - theta) 0.0262 + f lambda_s^((1 - theta_s)/f) lambda_fluid^(theta/f).
//
// Column conventions (as soil/heat/heattransfer.h): arrays over levels 0..n, layers k = 1..n from
// the surface down; thickness [m], theta [m3/m3], T [degC], lambda [W/(m K)], heights [m a.s.l.].
#pragma once

namespace torrix {

inline constexpr double kAirConductivity = 0.0262;       // [W/(m K)]
inline constexpr double kGeothermalHeatFlux = 0.06;      // default flux from below [W/m2]
inline constexpr double kPermafrostReferenceDepth = 1.0; // depth of the layer kd [m]

// Whether a step ends its day: hour + the whole hours of the time shift min_to_int_end [h]
// make 24.
bool EndsDay(long hour, double minToIntEndHours);

// Adds the mean air temperature of a day [degC] to the freezing or thawing sum [degC d]; a mean
// of exactly 0 counts as thawing (and adds nothing).
void AddDayMean(double dayMean, double& freezingDegreeDays, double& thawingDegreeDays);

// The period P of steps of stepMinutes each [d], counting 365 days to 525600 minutes.
double PreRunPeriod(long steps, double stepMinutes);

// The layers of a column for TTOP: kd the first layer whose bottom lies 1 m (or deeper) below
// the surface, the last layer when none does; kr = kd / 3, at least 1.
struct ReferenceLayers {
  int kd = 1;
  int kr = 1;
};
// thickness[1..n] [m].
ReferenceLayers FindReferenceLayers(const double* thickness, int n);

// Conductivity of a layer [W/(m K)] with the fluid in its pores water (thawed) or ice (frozen).
double LayerConductivity(double thetaSat, double theta, double lambdaSolid, double lambdaFluid);

// The degree-day sums of a cell and what carries them into the ground.
struct PreRunClimate {
  double meanTemperature = 0.0;          // Tmean, mean air temperature of the pre-run [degC]
  double freezingDegreeDays = 0.0;       // FDD [degC d]
  double thawingDegreeDays = 0.0;        // TDD [degC d]
  double periodDays = 365.0;             // P [d], above 0
  double nFactorFreezing = 1.0;          // nF [-]
  double nFactorThawing = 1.0;           // nT [-]
  double heatFlux = kGeothermalHeatFlux; // G, from below [W/m2]
};

// TTOP [degC] from the sums and the conductivities of the reference layer.
double TopOfPermafrost(const PreRunClimate& climate, double lambdaThawed, double lambdaFrozen);

// One cell's soil column.
struct PreRunColumn {
  int n = 0;
  const double* thickness = nullptr;   // [1..n] [m]
  const double* thetaSat = nullptr;    // [1..n] [-]
  const double* theta = nullptr;       // [1..n] water content [-]
  const double* lambdaSolid = nullptr; // [1..n] dry-soil conductivity [W/(m K)]
  const double* height = nullptr;      // [0..n] level heights, [0] the surface [m]
  double lambdaWater = 0.5562;         // [W/(m K)]
  double lambdaIce = 2.33;             // [W/(m K)]
};

// The profile T[0..n] of a column whose top of permafrost, in layer kd, is at ttop (none when
// ttop is 0 or above; T[0] then keeps its value).
void TemperatureProfile(const PreRunColumn& column, int kd, double meanTemperature, double ttop,
                        double heatFlux, double* T);

// What the start profile of a cell came from.
struct PreRunProfile {
  ReferenceLayers layers;
  double ttop = 0.0; // [degC]
  bool permafrost = false;
};
// The start profile T[0..n] of a cell: its reference layers, TTOP and TemperatureProfile.
PreRunProfile InitialTemperatureProfile(const PreRunColumn& column, const PreRunClimate& climate,
                                        double* T);

} // namespace torrix
