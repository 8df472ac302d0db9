// Normal flow in a compound channel profile, the building of a channel's waterlevel-discharge
// table with its look-up, and the recession factors of the channel storages.
#include "routing/channel_hydraulics.h"

#include "core/constants.h"

#include <algorithm>
#include <cmath>

namespace torrix {

namespace {
// Relative: the model's absolute 0.005 m/s leaves slow flows percent off their normal depth.
constexpr double kVelocityTolerance = 1e-10;
// At a contraction of 2/3 per round an error needs about 57 rounds to shrink by a factor of 1e-10,
// so 200 leaves room for a poor first guess.
constexpr int kManningIterations = 200;
constexpr double kLevelTolerance = 0.01; // main channel and flood plains agree [m]
constexpr int kSharingRounds = 50;
constexpr double kSqrtSlopeBound = 0.0316; // root of the slope's lower bound, as written
// l/s/km2 of 1 mm per routing step of 1 min; the model's rounding of 1e6 / 60.
constexpr double kMmPerStepToSpecific = 16666.668;
constexpr double kSpecificToMmPerHour = 0.0036; // 1 l/s/km2 = 0.0036 mm/h
// Keeps the logarithm in WQTableIndex finite when the discharge is zero.
constexpr double kSmallestSpecific = 1e-7;      // [l/s/km2]

// Infinity would pass a plain test for > 0, so finiteness is tested as well; NaN fails too.
bool UsableVelocity(double v) {
  return std::isfinite(v) && v > 0.0;
}
} // namespace

const char* const kChannelKeys[10] = {"storage constant of the main channel",
                                      "storage constant of the flood plains",
                                      "width of the main channel",
                                      "width of the flood plains",
                                      "depth of the main channel",
                                      "Manning coefficient of the main channel",
                                      "Manning coefficient of the flood plains",
                                      "slope",
                                      "channel length",
                                      "catchment area of the channel"};

// The slope's entry is the square of its root's bound 0.0316, the value the tables are built
// with.
constexpr double kSlopeBound = kSqrtSlopeBound * kSqrtSlopeBound;
const double kChannelLowerBounds[10] = {0.01, 0.01, 0.1,         0.1, 0.1,
                                        1.0,  1.0,  kSlopeBound, 1.0, 0.000001};

// The array must list the members in the order of ChannelKey; key indexes it directly and must lie
// in 0 to 9.
double ChannelValue(const ChannelParameters& p, int key) {
  const double values[10] = {p.storageMain, p.storageFlood,  p.widthMain,      p.widthFlood,
                             p.depthMain,   p.stricklerMain, p.stricklerFlood, p.slope,
                             p.length,      p.area};
  return values[key];
}

std::vector<int> KeysBelowBounds(const ChannelParameters& p) {
  std::vector<int> keys;
  // The negated comparison also reports NaN, which a test for <= 0 would miss.
  for (int key = 0; key < 10; ++key)
    if (!(ChannelValue(p, key) > 0.0)) keys.push_back(key);
  return keys;
}

// A positive value is kept even when it is smaller than its bound: a width of 0.05 m stays 0.05,
// while a width of 0 or NaN becomes 0.1.
ChannelParameters WithLowerBounds(const ChannelParameters& p) {
  auto bound = [&](int key) {
    const double value = ChannelValue(p, key);
    return value > 0.0 ? value : kChannelLowerBounds[key];
  };
  ChannelParameters b;
  b.storageMain = bound(kStorageMain);
  b.storageFlood = bound(kStorageFlood);
  b.widthMain = bound(kWidthMain);
  b.widthFlood = bound(kWidthFlood);
  b.depthMain = bound(kDepth);
  b.stricklerMain = bound(kStricklerMain);
  b.stricklerFlood = bound(kStricklerFlood);
  b.slope = p.slope; // its root takes the bound (SqrtSlope)
  b.length = bound(kLength);
  b.area = bound(kArea);
  return b;
}

double SqrtSlope(const ChannelParameters& p) {
  return p.slope > 0.0 ? std::sqrt(p.slope) : kSqrtSlopeBound;
}

double StricklerVelocity(double strickler, double radius, double sqrtSlope) {
  return strickler * std::pow(radius, kStricklerExponent) * sqrtSlope;
}

SectionFlow ManningVelocity(double strickler, double sqrtSlope, double tolerance, double discharge,
                            double width, double guess, int maxIterations) {
  SectionFlow f;
  double u = guess;
  for (int i = 0; i < maxIterations; ++i) {
    // A velocity of zero or NaN gives an area of 0 instead of entering the division; the round
    // then finds v = 0.
    const double area = u > 0.0 ? discharge / u : 0.0;
    f.depth = area / width;
    const double perimeter = 2.0 * f.depth + width;
    double v = 0.0;
    f.radius = 0.0;
    if (perimeter > 0.0) {
      f.radius = area / perimeter;
      if (f.radius > 0.0) v = StricklerVelocity(strickler, f.radius, sqrtSlope);
    }
    f.velocity = v;
    // With <= rather than <, u = v = 0 ends the loop. Depth and radius were derived from u and the
    // velocity from them, so the three belong together within the tolerance once this holds.
    if (std::fabs(u - v) <= tolerance * v) break;
    u = v;
  }
  return f;
}

// Flows of 3 and 1 m3/s at 1.5 and 0.5 m/s give 0.75 * 1.5 + 0.25 * 0.5 = 1.25 m/s. A total of
// zero gives NaN, which BuildWQTable reports as a fault.
double CompoundFlow::MeanVelocity() const {
  const double total = Qm + Qf;
  return Qm / total * main.velocity + Qf / total * flood.velocity;
}

double CompoundFlow::FloodShare() const {
  return Qf / (Qm + Qf);
}

CompoundFlow NormalFlowCompound(const ChannelParameters& p, double sqrtSlope, double discharge,
                                double guess) {
  CompoundFlow c;
  c.Qm = discharge;
  c.main = ManningVelocity(p.stricklerMain, sqrtSlope, kVelocityTolerance, c.Qm, p.widthMain, guess,
                           kManningIterations);
  if (!(c.main.depth > p.depthMain)) return c;
  // The water stands above the banks: move slabs between the two parts until their levels meet.
  double h = c.main.depth;
  // The flood plains need a positive first velocity: from 0 the slab moved below would be 0 and
  // ManningVelocity would stay at 0.
  c.flood.velocity = c.main.velocity;
  for (int round = 0; round < kSharingRounds; ++round) {
    const double before = h;
    // Mean of the two water levels, both measured from the bed of the main channel. With a
    // bank-full depth of 2 m, a main depth of 3 m and dry plains it is (0 + 3 + 2) / 2 = 2.5 m, so
    // the plains get 0.5 m.
    const double level = (c.flood.depth + before + p.depthMain) / 2.0;
    h = level;
    c.flood.depth = level - p.depthMain;
    const double dh = std::fabs(before - level);
    // The smaller of the two slabs is moved, and what one part loses the other gains, so Qm + Qf
    // keeps the discharge apart from rounding.
    const double moved =
        std::min(p.widthMain * dh * c.main.velocity, p.widthFlood * dh * c.flood.velocity);
    if (before > level) {
      c.Qm -= moved;
      c.Qf += moved;
    } else {
      c.Qm += moved;
      c.Qf -= moved;
    }
    c.main = ManningVelocity(p.stricklerMain, sqrtSlope, kVelocityTolerance, c.Qm, p.widthMain,
                             c.main.velocity, kManningIterations);
    c.flood = ManningVelocity(p.stricklerFlood, sqrtSlope, kVelocityTolerance, c.Qf, p.widthFlood,
                              c.flood.velocity, kManningIterations);
    h = c.main.depth;
    if (std::fabs(h - c.flood.depth - p.depthMain) <= kLevelTolerance) break;
  }
  return c;
}

// The table is reset first and may be left partly filled when a fault is returned, so the result
// must be checked with Failed() before the table is used.
ChannelFault BuildWQTable(const ChannelParameters& given, const WQTableSettings& s, wqtab& table) {
  const ChannelParameters p = WithLowerBounds(given);
  const double sqrtSlope = SqrtSlope(given);
  const int points = s.intervals + 1;
  const auto size = static_cast<std::size_t>(points + 1);
  table = wqtab{};
  table.points = points;
  table.qMin = s.qMin;
  // For qMin = 1, qMax = 1000 and 3 intervals the step is ln(1000) / 3 = 2.303, which puts the
  // points at 1, 10, 100 and 1000.
  table.logStep = std::log(s.qMax / s.qMin) / s.intervals;
  for (std::vector<double>* a :
       {&table.q, &table.qmm, &table.Q, &table.v, &table.vm, &table.vf, &table.t, &table.Rm,
        &table.Rf, &table.dm, &table.df, &table.floodShare})
    a->assign(size, 0.0);
  table.delta.assign(size, 0);

  ChannelFault fault;
  // Starts one step above qMax because the loop subtracts a step before it uses the value.
  double lnq = std::log(s.qMax) + table.logStep;
  double guess = 1.0;
  for (int j = points; j >= 1; --j) {
    lnq -= table.logStep;
    const double q = std::exp(lnq);
    table.q[j] = q;
    table.qmm[j] = q * kSpecificToMmPerHour * s.timeStep / kMinutesPerHour;
    table.Q[j] = q / 1000.0 * p.area;
    const CompoundFlow c = NormalFlowCompound(p, sqrtSlope, table.Q[j], guess);
    guess = c.main.velocity;
    table.vm[j] = c.main.velocity;
    table.vf[j] = c.flood.velocity;
    table.Rm[j] = c.main.radius;
    table.Rf[j] = c.flood.radius;
    table.dm[j] = c.main.depth;
    table.df[j] = c.flood.depth;
    table.v[j] = c.MeanVelocity();
    table.floodShare[j] = c.FloodShare();
    table.t[j] = p.length / table.v[j] / 3600.0;
    // The first fault found, at the largest discharge, is the one kept: an unusable velocity is
    // also the guess for the next point and could spoil the points after it.
    if (fault.Failed()) continue;
    if (!UsableVelocity(c.main.velocity) || !std::isfinite(c.Qm))
      fault = {kStricklerMain, j, c.main.velocity};
    else if (c.Qf > 0.0 && !UsableVelocity(c.flood.velocity))
      fault = {kStricklerFlood, j, c.flood.velocity};
    else if (!UsableVelocity(table.v[j]))
      fault = {kStricklerMain, j, table.v[j]};
    else if (!std::isfinite(table.t[j]) || !(table.t[j] > 0.0))
      fault = {kLength, j, table.t[j]};
  }
  if (fault.Failed()) return fault;

  // Sub-channels: one sub-channel's travel time may vary by one routing step over the table.
  const double stepHours = s.timeStep / kMinutesPerHour;
  const double slowest = table.t[1], fastest = table.t[points];
  int nsub = 1;
  // For travel times from 1.5 to 5 h and a step of 1 h, three parts still differ by 1.17 h and
  // four by 0.875 h, so nsub becomes 4.
  while (fastest / nsub + stepHours < slowest / nsub) {
    if (++nsub > kMaxTranslationBuffer) return {kLength, 1, slowest};
  }
  table.nsub = nsub;
  int largest = 0;
  for (int j = 1; j <= points; ++j) {
    const double positions = table.t[j] / nsub / s.timeStep * kMinutesPerHour * s.subIntervals;
    // Tested before the cast, since converting a double beyond the range of int is undefined; the
    // negation also catches NaN. For 5 h, 4 sub-channels, a step of 60 min and 4 sub-intervals the
    // position is 5.
    if (!(positions < kMaxTranslationBuffer)) return {kLength, j, table.t[j]};
    table.delta[j] = static_cast<int>(positions);
    largest = std::max(largest, table.delta[j]);
  }
  // Computed in double so that the product cannot overflow int before it is compared with the
  // limit.
  const double length = (static_cast<double>(largest) + s.subIntervals) * nsub;
  if (length > kMaxTranslationBuffer) return {kLength, 1, table.t[1]};
  table.maxDelta = largest;
  table.bufferLength = static_cast<int>(length);
  return {};
}

int WQTableIndex(const wqtab& table, double q, double timeStep) {
  // Converts the depth per step to the table's unit: 1 mm in 60 min is about 277.8 l/s/km2.
  const double specific = std::max(kSmallestSpecific, kMmPerStepToSpecific / timeStep * q);
  int j = 1;
  if (table.logStep > 0.0) {
    const double position = std::ceil(std::log(specific / table.qMin) / table.logStep);
    // The limits are compared as doubles, so the cast sees only values between 1 and the number of
    // points.
    j = !(position >= 1.0)         ? 1 // also a discharge that is no number
        : position >= table.points ? table.points
                                   : static_cast<int>(position);
  }
  return std::min(j, table.points);
}

// For k = 2 h and a step of 60 min the factor is exp(-0.5) = 0.607, the part of the outflow that
// carries over to the next step. storageHours must not be 0, which WithLowerBounds ensures.
double RecessionFactor(double storageHours, double timeStep) {
  return std::exp(-timeStep / kMinutesPerHour / storageHours);
}

// Inverse of RecessionFactor: 0.607 at 60 min gives back about 2 h. The two special cases come
// first because the logarithm is not finite at 0 and is a zero divisor at 1.
double StorageConstant(double factor, double timeStep) {
  if (factor <= 0.0) return -9999.0;
  if (factor == 1.0) return 0.0;
  return -timeStep / kMinutesPerHour / std::log(factor);
}

} // namespace torrix
