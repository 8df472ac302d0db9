// The formulas of the silting-up of the soil surface, as free functions over plain values with
// units: raindrops on bare soil deliver kinetic energy; the energy summed over a rain event
// lowers the infiltration capacity of the surface from an initial to a final value, the faster
// the more the soil is disposed to silt, and what arrives faster than the sealed surface takes
// in runs off.
//
// Literature:
//   - energy per mm of rain: e = 11.89 + 8.73 log10(I) [J/(m2 mm)], I in mm/h, constant above
//     76.2 mm/h (Wischmeier and Smith 1978, Predicting rainfall erosion losses, USDA
//     Agriculture Handbook 537, in metric units);
//   - mean grain diameter: the geometric mean of the class means, each class mean the geometric
//     mean of its bounds (clay 0.04..2, silt 2..63, sand 63..2000, stones 2000..6300 and three
//     decades above) [um];
//   - infiltration capacity: an exponential decline with the event's energy from I_0 to I_inf,
//     the rate C_v (the silting disposition) and I_inf as power laws of the grain diameter, the
//     sand percentage and the days since tillage, empirical, with the parameters A to H below.
//
// The digits of the class means and of the defaults A to H are the model's own and must stay
// bit for bit as they are: the results of earlier runs are compared with them.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace torrix::silting {

// Parameters A to H of the infiltration-capacity law (methods 1 and 2).
struct Parameters {
  double A = 65.0;  // initial infiltration capacity I_0 [mm/h]
  double B = 12.2;  // factor of the final infiltration capacity I_inf [mm/h]
  double C = 0.52;  // exponent of the mean grain diameter in I_inf [-]
  double D = -0.64; // exponent of the sand percentage in I_inf [-]
  double E = 0.013; // factor of the silting disposition C_v [m2/J]
  double F = -1.03; // exponent of the sand percentage in C_v [-]
  double G = 0.7;   // exponent of the mean grain diameter in C_v [-]
  double H = -0.19; // exponent of the time since tillage in C_v [-]
};

// Grain-size fractions of a soil [-] (sum 1), in the order of the soil table's GrainSizeDist:
// sand, silt, clay, stones 1 to 4.
using GrainSizes = std::array<double, 7>;

// Rain at or below this intensity is a rain pause and carries no energy [mm/h].
constexpr double kPauseIntensity = 0.05;
// At or above this intensity the energy per mm of rain no longer grows [mm/h].
constexpr double kMaxEnergyIntensity = 76.2;
// The energy per mm of rain from that intensity on [J/(m2 mm)].
constexpr double kMaxEnergyPerMm = 28.33;
// The first tillage day d_0 of a land use without tillage days, and the bound below which
// d_0 means "none".
constexpr int kNoTillage = -9999;
constexpr int kNoTillageBound = -9997;
// The time since tillage on the day of a tillage [d] (0 would make C_v infinite).
constexpr double kTillageDayTime = 0.3;

// Mean grain diameter D_g [um] of the fractions.
double MeanGrainDiameter(const GrainSizes& fractions);

// Rain intensity [mm/h] of the water of a step [mm per step] of dt [min].
double RainIntensity(double water, double dt);

// Energy per mm of rain e [J/(m2 mm)] at the intensity I [mm/h].
double EnergyPerMm(double intensity);

// Final infiltration capacity I_inf [mm/h] = B D_g^C (100 sand)^D; D_g [um], sand [-].
double FinalInfiltrationCapacity(const Parameters& p, double grainDiameter, double sand);

// Silting disposition C_v [m2/J] = E (100 sand)^F D_g^G T^H for T > 0, else 0; T [d].
double SiltingDisposition(const Parameters& p, double sand, double grainDiameter,
                          double tillageTime);

// The rain pause [d] after a step of intensity I [mm/h] and dt [min]: it grows by dt / 1440
// when I is a pause, else it starts again at 0.
double RainPauseAfter(double rainPause, double intensity, double dt);

// Whether a land use has tillage days: d_0 at or above kNoTillageBound.
inline bool HasTillage(int firstDay) {
  return firstDay >= kNoTillageBound;
}

// The days d_0..d_m of a land use's tillage (d_1..d_m the days of the year in the table's
// order, d_0 = d_m - 366): null or d_0 below kNoTillageBound when none.
// Time since tillage T [d] on the day of year: 0 without tillage; else the day minus the last
// d_j (in the list's order) that is not after it (d_0 when every day is after it), 0 becoming
// kTillageDayTime.
double TimeSinceTillage(int count, const int* days, int dayOfYear);

// The kinetic energy of the event [J/m2] after a step: 0 when T <= 0; otherwise the energy of
// the step, I e (1 - cover) dt / 60, added to KE while the rain pause RP [d] is shorter than the
// zone's minimum RPmin [d], or alone (a new event) once it is not.
double EventEnergy(double energy, double tillageTime, double rainPause, double minimumPause,
                   double intensity, double energyPerMm, double cover, double dt);

// Infiltration capacity of the step V [mm per step] = (I_inf + (I_0 - I_inf) exp(-C_v KE)) dt / 60.
double StepCapacity(double initialCapacity, double finalCapacity, double disposition, double energy,
                    double dt);

// The water of a cell in a step [mm]: the input P and the surface storage S go in; the input
// keeps what the surface takes in, the rest is the direct runoff, and the storage is empty (its
// water is now in the input, and must not be counted again).
struct Water {
  double input = 0.0;        // P [mm per step]
  double storage = 0.0;      // S [mm]
  double directRunoff = 0.0; // Q_D [mm per step]
};
// With tillage, Q_D = P + S - min(V, P + S); without, no runoff. Always P_after + S_after + Q_D
// = P + S.
Water SealedSurfaceWater(double input, double storage, double capacity, bool tillage);

// The minimum rain pauses of the zones from the listed codes and their values (lines of the
// section): each zone (codes ascending, index 1..n; index 0 unused) takes the value of the
// largest listed code at or below its own code, a zone below every listed code the value of
// the smallest one. listed[i] is the zone's code where it is listed, -1 where it takes the
// value of a lower zone, 0 where nothing was set for it (below every listed code).
struct RainPauseTable {
  std::vector<double> minimum; // [d], [0..n]
  std::vector<int> listed;     // [0..n]
};
// zoneCodes[1..n]; codes and values of the same size, at least one.
RainPauseTable AssignRainPauses(const std::vector<int>& zoneCodes, const std::vector<int>& codes,
                                const std::vector<double>& values);

// The expressions of a block's text (between its braces): cut at every ';', each without
// blanks, tabs, carriage returns and newlines, in order; the text after the last ';' is
// dropped. Empty when the text holds no ';'.
std::vector<std::string> CutExpressions(const std::string& text);

// The index of the first expression that assigns the infiltration capacity (holds "V="); the
// expressions before it give C_v, I_inf, I_0 and e. expressions.size() when none does.
std::size_t FirstCapacityExpression(const std::vector<std::string>& expressions);

} // namespace torrix::silting
