// Channel hydraulics of the discharge routing: normal flow in a compound profile (a rectangular
// main channel between rectangular flood plains), the waterlevel-discharge table of a channel
// (wqtab) and its look-up, and the recession factors of the channel storages. Free functions
// over plain structs; no file, stream or module, so that tests call them from tables.
//
// Literature: Strickler's form of the Gauckler-Manning formula, v = kSt R^(2/3) S^(1/2), for
// uniform flow in a rectangular section (Chow 1959, Open-Channel Hydraulics, ch. 5 and 6), with
// the discharge shared between main channel and flood plains by equal water levels (the divided
// channel method, Chow 1959, sec. 6-7); the linear storage with the exact recession factor
// exp(-dt/k) of a step dt (Dooge 1973, Linear theory of hydrologic systems, ch. 3).
//
// Decisions:
//  - The roughness coefficients of the routing descriptions (labelled "Manning coefficient",
//    m^(1/3)/s) are Strickler coefficients kSt = 1/n: they multiply R^0.66667 S^0.5. A channel
//    of natural bed takes values of 20 to 40, not Manning's n of 0.025 to 0.05.
//  - The storage constants k are hours, as labelled: the recession factor of one routing step
//    of dt minutes is exp(-dt / 60 / k). With the hourly step the routing is made for this is
//    exp(-1/k), the factor of a step; a daily step no longer reads k as days.
//  - The catchment area of a channel is the whole area that drains into its upper end: for a
//    tributary the tributary's catchment at its outlet, for a combined tributary the sum over
//    its subbasins, for an inflow the area its discharge is referred to. It only turns the
//    specific discharges of the table into m3/s. The length is measured along the channel from
//    that upper end (the tributary's outlet, the junction, the inflow point) to the outlet of
//    the routing subbasin the channel belongs to.
#pragma once

#include <vector>

namespace torrix {

// The ten values of a channel in a routing description, in their order.
struct ChannelParameters {
  double storageMain = 0.0;    // storage constant of the main channel [h]
  double storageFlood = 0.0;   // storage constant of the flood plains [h]
  double widthMain = 0.0;      // [m]
  double widthFlood = 0.0;     // [m]
  double depthMain = 0.0;      // bank-full depth of the main channel [m]
  double stricklerMain = 0.0;  // roughness of the main channel, Strickler [m^(1/3)/s]
  double stricklerFlood = 0.0; // of the flood plains [m^(1/3)/s]
  double slope = 0.0;          // [m/m]
  double length = 0.0;         // [m]
  double area = 0.0;           // catchment area draining into the channel [km2]
};

// The ten values of a channel, in the order of ChannelParameters: the indices of the tables
// below.
enum ChannelKey {
  kStorageMain,
  kStorageFlood,
  kWidthMain,
  kWidthFlood,
  kDepth,
  kStricklerMain,
  kStricklerFlood,
  kSlope,
  kLength,
  kArea
};

// The keys of the ten values, for messages, in the order of ChannelParameters.
extern const char* const kChannelKeys[10];

// The lower bound that replaces a value that is not positive, in the order of kChannelKeys;
// the slope's is 0.0316 squared, as the tables take the root's bound 0.0316.
extern const double kChannelLowerBounds[10];
// The value of p of a key (an index into kChannelKeys).
double ChannelValue(const ChannelParameters& p, int key);
// The keys of the values of p that are not positive, which the lower bounds replace.
std::vector<int> KeysBelowBounds(const ChannelParameters& p);

// The parameters with every value that is not positive replaced by its lower bound: storage
// constants 0.01 h, widths and depth 0.1 m, roughness 1.0, slope 0.001 (its root 0.0316, the
// bound as the model writes it), length 1 m, area 0.000001 km2.
ChannelParameters WithLowerBounds(const ChannelParameters& p);
// The square root of the slope a table is built with (0.0316 at the lower bound).
double SqrtSlope(const ChannelParameters& p);

// Strickler's velocity kSt R^0.66667 S^(1/2) [m/s] of a Strickler coefficient [m^(1/3)/s], a
// hydraulic radius (or the depth of wide shallow flow) [m] and the root of the slope; the
// exponent 0.66667 (not 2/3) as the model writes it, for channels and the surface alike.
inline constexpr double kStricklerExponent = 0.66667;
double StricklerVelocity(double strickler, double radius, double sqrtSlope);

// Uniform flow in one rectangular section.
struct SectionFlow {
  double depth = 0.0;    // [m]
  double radius = 0.0;   // hydraulic radius [m]
  double velocity = 0.0; // [m/s]
};

// Fixed-point solution of Strickler's formula for discharge [m3/s] in a rectangle of width [m]:
// from the velocity guess u, area Q/u, depth area/width, radius area/(2 depth + width) and the
// velocity kSt radius^0.66667 sqrtSlope, until two velocities differ by no more than tolerance
// times the velocity or after maxIterations rounds. A guess of 0 gives 0 at once. The exponent
// 0.66667 (not 2/3) stays as the model writes it. The iteration contracts by at most 2/3 per
// round (wide channel); the tables iterate to 1e-10 (at most 200 rounds), not to an absolute
// 0.005 m/s, which leaves slow flows (0.1 m/s) some percent off their normal depth.
SectionFlow ManningVelocity(double strickler, double sqrtSlope, double tolerance, double discharge,
                            double width, double guess, int maxIterations);

// Normal flow of a discharge in the compound profile: the main channel alone until its depth
// exceeds the bank-full depth, then the discharge moved in slabs between main channel and flood
// plains until the two water levels agree within 0.01 m (at most 50 rounds).
struct CompoundFlow {
  double Qm = 0.0, Qf = 0.0;   // discharge of main channel and flood plains [m3/s]
  SectionFlow main, flood;     // flood: all 0 while the water stays in the main channel
  double MeanVelocity() const; // flow-weighted [m/s]
  double FloodShare() const;   // Qf / (Qm + Qf)
};
// guess: first velocity of the main channel [m/s]; the last table point's result is a good one.
CompoundFlow NormalFlowCompound(const ChannelParameters& p, double sqrtSlope, double discharge,
                                double guess);

// How the table of a channel is laid out.
struct WQTableSettings {
  double qMin = 0.0;     // smallest specific discharge [l/s/km2], > 0
  double qMax = 0.0;     // largest [l/s/km2], >= qMin
  int intervals = 0;     // N >= 1: points 1 .. N + 1
  double timeStep = 0.0; // routing step dt [min]
  int subIntervals = 0;  // n >= 1 per routing step
};

// The waterlevel-discharge table of one channel. Arrays over points hold N + 2 values, used at
// j = 1 .. N + 1, ascending in discharge.
struct wqtab {
  int points = 0;                 // N + 1
  double qMin = 0.0;              // [l/s/km2]
  double logStep = 0.0;           // ln(qMax / qMin) / N
  std::vector<double> q;          // specific discharge [l/s/km2]
  std::vector<double> qmm;        // the same [mm per routing step]
  std::vector<double> Q;          // discharge of the channel [m3/s]
  std::vector<double> v;          // flow-weighted mean velocity [m/s]
  std::vector<double> vm;         // main channel [m/s]
  std::vector<double> vf;         // flood plains [m/s], 0 while dry
  std::vector<double> t;          // travel time through the channel [h]
  std::vector<double> Rm;         // hydraulic radius of the main channel [m]
  std::vector<double> Rf;         // of the flood plains [m]
  std::vector<double> dm;         // water depth in the main channel [m]
  std::vector<double> df;         // on the flood plains [m]
  std::vector<int> delta;         // translation of one sub-channel [sub-intervals]
  std::vector<double> floodShare; // Qf / (Qm + Qf)
  int nsub = 1;                   // sub-channels
  int maxDelta = 0;               // largest delta
  int bufferLength = 0; // (maxDelta + n) nsub: translation buffer beyond its first n + 1 places
};

// What stops a table from being built: the parameter to blame (an index into kChannelKeys),
// the table point and the value found there.
struct ChannelFault {
  int key = -1;       // -1: none
  int point = 0;      // table point j
  double value = 0.0; // the velocity [m/s] or travel time [h] that is not usable
  bool Failed() const { return key >= 0; }
};

// Longest translation buffer a channel may have [positions]: a channel whose travel time at
// the smallest discharge needs more is refused rather than made to hold years of sub-intervals.
constexpr int kMaxTranslationBuffer = 1000000;

// Builds the table of the channel p (lower bounds applied) for the settings, from point N + 1
// down to 1, then the sub-channels and translations. A point whose main-channel or flood-plain
// velocity is not a finite positive number blames the roughness of that part; a travel time
// that is not finite, or a translation buffer beyond kMaxTranslationBuffer, the length.
ChannelFault BuildWQTable(const ChannelParameters& p, const WQTableSettings& s, wqtab& table);

// Table point j of a discharge q [mm per step of dt minutes]: q as l/s/km2 (at least 1e-7)
// lies in (q[j-1], q[j]]; 1 below the table, N + 1 above it, 1 when qMin = qMax.
int WQTableIndex(const wqtab& table, double q, double timeStep);

// Recession factor exp(-dt / 60 / k) of a storage constant k [h] over a step of dt [min].
double RecessionFactor(double storageHours, double timeStep);
// The storage constant [h] that a factor stands for: 0 for a factor of 1, -9999 for one <= 0.
double StorageConstant(double factor, double timeStep);

} // namespace torrix
