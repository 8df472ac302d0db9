// Hamon, Wendling and Haude, with the monthly tables, the daylight sub-intervals, the clear-sky
// radiation, sunshine and cloudiness, and the day and night temperatures of a daily step.
#include "meteo/potentialet.h"

#include "core/constants.h"
#include "meteo/penman.h"

#include <algorithm>
#include <cmath>

namespace torrix::et {

// Everything here depends on the arguments alone, so no state links the calls, but some results
// feed others. HamonFactorOfDay supplies the factor for HamonStepFactor, whose product
// HamonOfFactor completes for each temperature. DaylightSubIntervals fixes the length that
// ClearSkyRadiation multiplies into each term of its sum. SunshineThreshold finds, through
// SolveQuadratic where the form is not linear, the x0 below which SunshineFromRatio returns 0.
int SolveQuadratic(double* x1, double* x2, double p, double q) {
  const double d = p * p / 4.0 - q;
  if (d > 0.0) {
    *x1 = -p / 2.0 - std::sqrt(d);
    *x2 = -p / 2.0 + std::sqrt(d);
    return 2;
  }
  if (d == 0.0) {
    *x1 = *x2 = -p / 2.0;
    return 1;
  }
  *x1 = *x2 = 0.0;
  return 0;
}

int SunshineThreshold(const double cs[4], double* x0) {
  auto inside = [](double x) { return x >= 0.0 && x <= 1.0; };
  // *x0 is not written here, so a caller must check the return value before using it.
  if (cs[1] == 0.0 && cs[2] == 0.0 && cs[3] == 0.0) return 1;
  if (cs[3] == 0.0 && cs[2] == 0.0) {
    *x0 = -cs[0] / cs[1];
    return inside(*x0) ? 0 : 2;
  }
  double a = 0.0, b = 0.0;
  // The cubic case solves the derivative CS1 + 2 CS2 x + 3 CS3 x^2 = 0, divided by 3 CS3. With CS1
  // = 0.48, CS2 = -1.5 and CS3 = 1, p = -1 and q = 0.16, giving 0.2 and 0.8; the larger, 0.8, is
  // tried first.
  const int roots = cs[3] != 0.0
                        ? SolveQuadratic(&a, &b, 2.0 * cs[2] / (3.0 * cs[3]), cs[1] / (3.0 * cs[3]))
                        : SolveQuadratic(&a, &b, cs[1] / cs[2], cs[0] / cs[2]);
  if (roots == 2 && inside(b)) {
    *x0 = b;
    return 0;
  }
  if (roots >= 1 && inside(a)) {
    *x0 = a;
    return 0;
  }
  return 2;
}

double MonthlyValue(const double table[14], int day, int month, int monthLength, double before,
                    double after) {
  auto line = [](double x0, double y0, double x1, double y1, double x) {
    if (x1 == x0) return y0;
    return y0 * (x1 - x) / (x1 - x0) + y1 * (x - x0) / (x1 - x0);
  };
  // For Hamon's factor, day 5 weighs the previous month 1/3 and this month 2/3; days 15 and 16
  // both give table[month] exactly.
  if (day <= 15) return line(before, table[month - 1], 15.0, table[month], day);
  return line(16.0, table[month], monthLength + after, table[month + 1], day);
}

double HamonFactorOfDay(const double pec[14], int day, int month, int monthLength) {
  return MonthlyValue(pec, day, month, monthLength, -15.0, 16.0);
}

double AmplitudeOfDay(const double amplitude[14], int day, int month, int monthLength) {
  return MonthlyValue(amplitude, day, month, monthLength, -15.5, 15.0);
}

// The factors multiply from the left, so the step's part is a prefix of the product.
double HamonStepFactor(double pec, double dayFraction) {
  return 2.0 * 0.1651 * pec * dayFraction * 216.7;
}

double HamonOfFactor(double factor, double t) {
  return factor * SaturationVapourPressure(t) / (t + 273.3);
}

double Hamon(double pec, double dayFraction, double t) {
  return HamonOfFactor(HamonStepFactor(pec, dayFraction), t);
}

double Wendling(double radiation, double albedo, double coastFactor, double t) {
  return (0.36 * radiation * (1.1 - albedo) + 93.0 * coastFactor) * (t + 22.0) /
         (150.0 * (t + 123.0));
}

double HaudeSaturation(double t) {
  return t >= 0.0 ? 6.11 * std::exp(17.62 * t / (t + 243.12))
                  : 6.11 * std::exp(22.46 * t / (t + 272.46));
}

double Haude(double fh, double t14, double rh) {
  return std::min(kHaudeLimit, fh * HaudeSaturation(t14) * (1.0 - rh));
}

SubIntervals DaylightSubIntervals(double daylightHours) {
  SubIntervals s;
  if (!(daylightHours > 0.0)) return s;
  // The 0.001 h keeps rounding noise from adding an interval: 12.0005 h gives 12, not 13. Dividing
  // by the count afterwards makes the intervals fill the daylight exactly.
  s.count = std::max(1, static_cast<int>(std::ceil(daylightHours - 0.001)));
  s.length = daylightHours / s.count;
  return s;
}

double Transmissivity(double mean, double amplitude, int day, int month) {
  const double j = (month - 1) * 30.5 + 10.0 + day;
  return mean + amplitude * std::cos(2.0 * j * kGeometryPi / 365.0);
}

double ClearSkyRadiation(std::span<const double> cosines, double length, double tau,
                         double pressure) {
  if (cosines.empty() || cosines[cosines.size() / 2] <= kLowSun) return 0.0;
  double sum = 0.0;
  // A cosine of 0 would divide by zero in the exponent, and a negative one would add negative
  // radiation.
  for (double c : cosines)
    if (c > 0.0)
      sum += kSolarConstant * length * std::pow(tau, pressure / kReferencePressure / c) * c;
  return sum;
}

double RatioFromSunshine(const double c[4], double s) {
  return c[0] + c[1] * s + c[2] * s * s + c[3] * s * s * s;
}

double SunshineFromRatio(const double cs[4], double x0, double x) {
  if (x <= x0) return 0.0;
  return std::clamp(cs[0] + cs[1] * x + cs[2] * x * x + cs[3] * x * x * x, 0.0, 1.0);
}

double Cloudiness(double x, bool overOne) {
  if (overOne) return 0.0;
  // The polynomial passes 1 for small x, hence the cap; at x = 1 it is still 0.0384.
  return std::min(1.0, 0.997 + 0.4473 * x - 1.4059 * x * x);
}

DayNight SplitDailyTemperature(double t, double tNight, double x, double amplitude, double z,
                               double scaleHeight, double dayShare, double seasonal) {
  const double f = x * amplitude * std::exp(-z / scaleHeight);
  // The two shares add up to 1, so with t equal to tNight day and night differ by f: f = 8,
  // dayShare 0.5 and seasonal 0.1 give +4.8 and -3.2.
  return {t + (dayShare + seasonal) * f, tNight - ((1.0 - dayShare) - seasonal) * f};
}

} // namespace torrix::et
