// Snow cover physics of one cell and one step: the split of the water input into rain and snow,
// melt by the degree-day, temperature-wind, combination and energy-balance methods, refreezing,
// the liquid water the pack holds, age, albedo, and the snow evaporation drawn from the pack.
// Free functions over plain structs; no grid, file or process exchange.
//
// Literature:
//   degree-day and temperature-wind melt: Braun (1985), "Simulation of snowmelt-runoff in
//     lowland and lower alpine regions of Switzerland", ETH Zurich dissertation;
//   rain-on-snow combination melt: U.S. Army Corps of Engineers (1956), "Snow Hydrology",
//     as summarised by Anderson (1973), NOAA Technical Memorandum NWS HYDRO-17;
//   saturation vapour pressure over ice (Magnus form 6.1078 exp(21.874 T / (T + 265.5))) and
//     over water (6.1078 exp(17.08085 T / (T + 234.175))): Murray (1967), J. Appl. Meteor. 6;
//   energy balance of the pack (long-wave by Brunt's emissivity 0.61 + 0.05 sqrt(e), bulk
//     transfer of sensible and latent heat): Dingman (2015), "Physical Hydrology", ch. 5;
//   albedo decay with snow age: U.S. Army Corps of Engineers (1956).
//
// Units: water amounts in mm per step (1 mm = 1 kg/m2), temperatures in deg C unless stated
// [K], vapour pressures in hPa, radiation in Wh/m2 per step.
//
// Sign of the vapour exchange: V < 0 is sublimation (the pack loses |V|), V > 0 condensation
// or deposition (the pack gains V), below and above the melting point alike. The snow
// evaporation handed out is -V, a loss of the pack when positive.
#pragma once

namespace torrix::snow {

// 273.16: the melting point in K as the snow model adds it to deg C (kept to these digits).
inline constexpr double kMeltingPointK = 273.16;
inline constexpr double kStefanBoltzmann = 5.67e-8;       // [W/(m2 K4)]
inline constexpr double kLatentFusion = 337500.0;         // [J/kg] (the model's own value)
inline constexpr double kLatentSublimation = 2835500.0;   // [J/kg]
inline constexpr double kHeatCapacityIce = 2100.0;        // [J/(kg K)]
inline constexpr double kHeatCapacityWater = 4180.0;      // [J/(kg K)]
inline constexpr double kSnowDaysThreshold = 5.0;         // [mm] a pack up to this is no snow cover
inline constexpr double kAlbedoThresholdBeforeMelt = 2.5; // [mm] the albedo used by the melt

// The section's parameters that the cell physics uses.
struct SnowSettings {
  int method = 1;            // 1 .. 14 (table in snowmod.h); others melt nothing
  double T0R = 0.0;          // rain/snow threshold [deg C]
  double transzone = 0.0;    // half width of the rain/snow transition [K]
  double T0 = 0.0;           // melt threshold [deg C]
  double CWH = 0.0;          // water-holding capacity [mm liquid per mm solid]
  double CRFR = 0.0;         // refreezing coefficient [-]
  double C0 = 0.0;           // degree-day factor [mm/(deg C d)]
  double C1 = 0.0;           // constant part of the temperature-wind factor [mm/(deg C d)]
  double C2 = 0.0;           // wind part [mm s/(deg C d m)]
  double ALBsnow_min = 0.0;  // [-]
  double ALBsnow_max = 0.0;  // [-]
  double LWINcorr = 1.0;     // factor on incoming long-wave radiation [-]
  double LWOUTcorr = 1.0;    // factor on outgoing long-wave radiation [-]
  double EnBalScaling = 1.0; // factor on the warm energy balance [-]
  double stepMinutes = 60.0; // the module's time step [min]
  double StepsPerDay() const { return 1440.0 / stepMinutes; }
};

// The energy-balance methods keep pack and surface temperatures.
bool IsEnergyBalanceMethod(int method);
// Methods that scale the snowfall by the deposition index.
bool IsDepositionIndexMethod(int method);
// Methods that read the wind speed.
bool IsWindMethod(int method);
// Methods that move snow by slides and deposition.
bool IsRedistributionMethod(int method);

// State of one pack.
struct SnowPack {
  double solid = 0.0;              // S_s [mm]
  double liquid = 0.0;             // S_l [mm]
  double packTemperature = 0.0;    // T_p [K]; 0 or nodata: not known yet
  double surfaceTemperature = 0.0; // T_s [K]; 0 or nodata: not known yet
  double Total() const { return solid + liquid; }
};

// What a cell sees in one step besides its input.
struct SnowWeather {
  double temperature = 0.0;       // T [deg C]
  double wind = 0.0;              // u [m/s]
  double vapourPressure = 0.0;    // e of method 4 [hPa]
  double humidity = 0.0;          // relative humidity [0..1]
  double cloudiness = 0.0;        // [0..1]
  double radiation = 0.0;         // global radiation on the slope [Wh/m2 per step]
  double elevation = 0.0;         // [m]
  double albedo = 0.0;            // [-]
  double radiationMeltFactor = 0; // RMF(d) of methods 3 and 4 [mm/(deg C d)]
  bool hasRadiationCorrection = false;
  double radiationCorrection = 1.0; // R of the radiation correction [-]
  bool hasSurfaceTemperature = false;
  double surfaceTemperature = 0.0; // measured surface temperature [deg C, or K when >= 100]
};

// Snow and rain of the step [mm].
struct InputSplit {
  double snow = 0.0;
  double rain = 0.0;
};

// Share of snow in the input at air temperature T [0..1]; forceRain (open water) gives 0.
double SnowFraction(const SnowSettings& s, double T, bool forceRain);
// 6.1078 exp(21.874 T / (T + 265.5)) [hPa], T [deg C].
double SaturationVapourPressureIce(double T);
// Over ice at or below 0 deg C, over water above [hPa].
double SaturationVapourPressure(double T);
// (min + max)/2 + (max - min)/2 sin((x - 80) 0.017214206), x the day of the year.
double SeasonalFactor(double minimum, double maximum, int dayOfYear);
// Day of the year with February always 28 days (21 March is day 80).
int ModelDayOfYear(int day, int month);

// One call of the cell model on pack: adds p of the input, computes melt (already times the
// share p of the step), refreezing and, for the energy-balance methods, the vapour exchange.
// P is the whole water input of the step [mm] (the rain-on-snow test and the cloud term use
// it). snowEvaporation receives -V of the energy-balance methods (V: see above); the others
// leave it. nodata marks an unknown temperature.
double SnowCellMelt(const SnowSettings& s, const SnowWeather& w, const InputSplit& in, double P,
                    double p, double nodata, SnowPack& pack, double& snowEvaporation);

// The melt of the step taken from the solid storage and the water the pack cannot hold.
struct MeltRelease {
  double outflow = 0.0;  // water leaving the pack [mm]
  double meltOnly = 0.0; // the outflow when there was melt, else 0 [mm]
};
MeltRelease ReleaseMeltWater(const SnowSettings& s, double melt, SnowPack& pack);

// 1/n when the pack holds more than 5 mm, else 0 [d].
double SnowDays(double total, double stepsPerDay);
// The age after the step [d]: reset by a snowfall of more than 1 mm on a pack of more than
// 5 mm, else one step older.
double SnowAge(const SnowSettings& s, double age, double T, double P, double total);
// Albedo of a pack above threshold: decays from ALBsnow_max to ALBsnow_min with age, faster
// above 0 deg C; landuseAlbedo at or below threshold.
double SnowAlbedo(const SnowSettings& s, double total, double age, double T, double landuseAlbedo,
                  double threshold);

// Snow evaporation drawn from the solid storage: each demand in turn (transpiration of the
// layers, then soil evaporation) is met from what the pack still holds and lowered by what it
// got. Never more than the pack holds; a pack at or below 0 gives nothing. Returns the total
// taken [mm]; solid is lowered by it.
double SnowEvaporationFromPack(double& solid, double* demands, int count);

} // namespace torrix::snow
