// Potential evapotranspiration by Hamon, Wendling and Haude, and the radiation and sunshine
// terms every method uses: free functions over plain values, no grids, files or processes.
//
// Units: temperatures [degC], vapour pressures [hPa], radiation [Wh/m2 per step], results of
// Hamon, Wendling and Haude [mm per day].
//
//   Hamon (1961):    ETP = 2 x 0.1651 x PEC x fd x 216.7 es(T) / (T + 273.3)
//                    (2 fd the day length in units of 12 h, 216.7 es / (T + 273.3) the
//                    saturated vapour density [g/m3]; PEC the monthly factor)
//   Wendling (1975): ETP = (0.36 R (1.1 - albedo) + 93 fk) (T + 22) / (150 (T + 123))
//                    (0.36 turns Wh/m2 into J/cm2; fk the coast factor)
//   Haude (1955):    ETP = min(7, fh es(T14) (1 - rh)), es over water above 0 degC and over
//                    ice below (Magnus forms of the WMO, 6.11 hPa at 0 degC)
//
// Clear-sky radiation of the daylight part of a step, summed over n sub-intervals of length
// dt [h] with the cosine of the sun's zenith angle c_i at their middles:
//   RG0 = sum 1367 dt tau^(p / 1013 / c_i) c_i
// Sub-intervals with the sun at or below the horizon add nothing.
// Ratio of global to clear-sky radiation from the relative sunshine s: x = C0 + C1 s + C2 s^2
// + C3 s^3 (C0 the diffuse share); its inverse s = CS0 + CS1 x + CS2 x^2 + CS3 x^3 above the
// threshold x0 (0 below). Cloudiness: min(1, 0.997 + 0.4473 x - 1.4059 x^2).
#pragma once

#include <span>

namespace torrix::et {

inline constexpr double kSolarConstant = 1367.0;  // [W/m2]
inline constexpr double kLowSun = 0.017;          // cosine below which no clear sky is computed
inline constexpr double kHaudeLimit = 7.0;        // [mm per day]
inline constexpr double kRadiationLimit = 1260.0; // largest radiation per daylight hour [Wh/m2]

// Real roots of x^2 + p x + q = 0: returns 2 (x1 < x2), 1 (x1 = x2) or 0 (both 0).
int SolveQuadratic(double* x1, double* x2, double p, double q);

// The sunshine threshold x0 in [0, 1] of the coefficients CS0..CS3: the extremum of the cubic,
// or the root of the quadratic or linear form. Returns 0, 1 when CS1 = CS2 = CS3 = 0, or 2
// when no value lies in [0, 1].
int SunshineThreshold(const double cs[4], double* x0);

// A day's value of a monthly table held as t[0..13] (t[0] = December, t[13] = January):
// for day <= 15 the line from (before, t[month - 1]) to (15, t[month]), later the line from
// (16, t[month]) to (monthLength + after, t[month + 1]).
double MonthlyValue(const double table[14], int day, int month, int monthLength, double before,
                    double after);
// Hamon's factor: before -15, after +16; the temperature amplitude: before -15.5, after +15.
double HamonFactorOfDay(const double pec[14], int day, int month, int monthLength);
double AmplitudeOfDay(const double amplitude[14], int day, int month, int monthLength);

double Hamon(double pec, double dayFraction, double t);
// Hamon in two stages for a step's cells: the factor of the step, then a cell's value at t; the
// product is Hamon's to the bit.
double HamonStepFactor(double pec, double dayFraction);
double HamonOfFactor(double factor, double t);
double Wendling(double radiation, double albedo, double coastFactor, double t);
double HaudeSaturation(double t); // [hPa]
// rh relative humidity at 14 h (0..1).
double Haude(double fh, double t14, double rh);

// Number of sub-intervals of the daylight hours L [h] (at least one while L > 0) and their
// length; never divides by zero.
struct SubIntervals {
  int count = 0;
  double length = 0.0; // [h]
};
SubIntervals DaylightSubIntervals(double daylightHours);
// Clear-sky transmissivity of the day: tauMean + tauAmplitude cos(2 J' pi / 365) with
// J' = (month - 1) 30.5 + 10 + day.
double Transmissivity(double mean, double amplitude, int day, int month);
// RG0 [Wh/m2] from the cosines of the sub-intervals; 0 when the middle one is at most kLowSun.
double ClearSkyRadiation(std::span<const double> cosines, double length, double tau,
                         double pressure);

double RatioFromSunshine(const double c[4], double s);
double SunshineFromRatio(const double cs[4], double x0, double x);
double Cloudiness(double x, bool overOne);

// Daily split of the mean temperature (steps of more than 720 min):
// f = x A_d exp(-z / H); day T + (dayShare + v) f, night Tnight - (1 - dayShare - v) f.
struct DayNight {
  double day = 0.0;   // [degC]
  double night = 0.0; // [degC]
};
DayNight SplitDailyTemperature(double t, double tNight, double x, double amplitude, double z,
                               double scaleHeight, double dayShare, double seasonal);

} // namespace torrix::et
