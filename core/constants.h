// The numbers of the model that more than one place uses: pi, angles, time and unit factors.
//
// New code takes kPi. The model itself was defined with two shorter values of pi, and its
// results follow their rounding: the sun geometry of every module goes through 3.141592653,
// the slope and aspect grids, the sun's azimuth and the anisotropy angle of the station
// interpolation through 3.14159265359. With std::numbers::pi in their place the slope and
// aspect grids of the example basin are no longer the same files, and the sun geometry moves
// in its 10th digit (3.141592653 is 2e-10 short of pi), so the model's digits are kept under
// names of their own. Each derived value below is the exact double of its formula (180 / kSunPi
// is the model's 57.29577952383886 bit for bit, kGeometryPi / 180 its 0.017453292519944444).
#pragma once

#include <numbers>

namespace torrix {

inline constexpr double kPi = std::numbers::pi;

// pi of the module base's sun geometry (teilmodellklasse::pi).
inline constexpr double kSunPi = 3.141592653;
inline constexpr double kSunDegreesPerRadian = 180.0 / kSunPi;
// pi of aspect, sun azimuth, anisotropy angle and the evapotranspiration's seasonal cosines.
inline constexpr double kGeometryPi = 3.14159265359;
inline constexpr double kGeometryHalfPi = kGeometryPi / 2.0;
inline constexpr double kGeometryDegreesPerRadian = 180.0 / kGeometryPi;
inline constexpr double kGeometryRadiansPerDegree = kGeometryPi / 180.0;
// Days of the year per radian of the declination's cosine, 365 / (2 pi), as the model rounds
// it (to 10 digits; the exact quotient differs in the 9th).
inline constexpr double kDaysPerRadianOfYear = 58.09155423;

// Radioactive decay: the half-life times this factor is the mean life, 1 / ln 2 as the model
// writes it; its 10th digit differs from 1 / ln 2, and every module's decay factor uses it.
inline constexpr double kMeanLifePerHalfLife = 1.442695041111;

// The code of a failure that is no int code: a cell loop's and a module constructor's.
inline constexpr int kOtherFailureCode = 103;

inline constexpr double kMinutesPerHour = 60.0;
inline constexpr double kHoursPerDay = 24.0;
inline constexpr double kMinutesPerDay = 1440.0;
inline constexpr double kSquareMetresPerSquareKilometre = 1.0e6;

// The elevations [m] that a basin's land can have, the shore of the Dead Sea and the highest
// summits with a margin: an elevation given in a section beyond them is a typing error.
inline constexpr double kLowestElevation = -500.0;
inline constexpr double kHighestElevation = 9000.0;

// Water amounts in mm per step over an area in km2 against discharges in m3/s, with the time
// step in minutes: q [m3/s] = amount * area * kMmToCubicMetresPerSecond / step and
// amount = q * step * kCubicMetresPerSecondToMm / area. The model writes the second factor
// as 16.6666667, not as 1 / 0.06: discharges and the state files written from them follow
// that rounding, so it stays as written.
inline constexpr double kCubicMetresPerSecondToMm = 0.06;
inline constexpr double kMmToCubicMetresPerSecond = 16.6666667;
// The two conversions: q [m3/s] to mm per step over area [km2], and back; step [min].
inline double CubicMetresPerSecondToMm(double q, double area, double step) {
  return q * kCubicMetresPerSecondToMm * step / area;
}
inline double MmToCubicMetresPerSecond(double amount, double area, double step) {
  return amount * area * kMmToCubicMetresPerSecond / step;
}

} // namespace torrix
