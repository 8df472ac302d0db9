// The numerics of the meteorological interpolation (meteointerpol): the point methods, the
// three-segment elevation regression and its fit to station values, the anisotropy rotation,
// the corrections of a fresh value and the scenario values. Free functions over plain structs;
// no file, stream, grid table or process exchange, so that tests call them from tables of
// cases.
//
// Literature: inverse distance weighting, Shepard (1968), A two-dimensional interpolation
// function for irregularly-spaced data, Proc. 23rd ACM National Conference, 517-524; nearest
// station, Thiessen (1911), Precipitation averages for large areas, Monthly Weather Review 39,
// 1082-1084. The regression fit splits a temperature profile at an inversion layer: a
// least-squares line below the lower inversion, one above it, a linear connection through the
// layer where the two lines do not cross inside it, and a least-squares plane through the
// residuals for the horizontal trend.
//
// Values of a variable carry the unit of the variable ("unit" below); positions and altitudes
// are in the map units of the grids [m]. A station value v is valid when v >= -bound
// (ValueBound); a method without any valid station returns the missing marker -(bound + 1).
#pragma once

#include "core/constants.h"

#include <array>

// One set of regression coefficients (the file order is a1 b1 h1 a2 b2 h2 a3 b3 c0 cx cy).
// Segment j covers z < h1 (1), h1 <= z <= h2 (2) and z > h2 (3).
struct regressionrecord {
  double c0 = 0.0, cx = 0.0, cy = 0.0; // trend of the residuals: c0 + cx x + cy y [unit]
  double h1 = 0.0, h2 = 0.0;           // bounds of the middle segment [m]
  double a[4] = {};                    // intercepts of segments 1..3 [unit]
  double b[4] = {};                    // slopes of segments 1..3 [unit per m]
};

namespace torrix {

// pi / 2 [rad] to the model's digits (see core/constants.h): the bound of the anisotropy slope
// and the direction of a point straight above or below the origin.
constexpr double kRightAngle = kGeometryHalfPi;

// The nodata bound N of station values (line 8 of the section).
struct ValueBound {
  double bound = 0.0; // N [unit]
  bool Valid(double v) const { return v >= -bound; }
  double Missing() const { return -(bound + 1.0); }
};

// The stations of one file at the current step, indexed 1 .. n (element 0 unused).
struct StationPoints {
  int n = 0;
  const double* values = nullptr;   // [unit]
  const double* x = nullptr;        // [m]
  const double* y = nullptr;        // [m]
  const double* altitude = nullptr; // [m]
};

// Inverse distance weighting: weight d^-p, with d = 1 where a station lies at the point.
struct IdwSettings {
  double exponent = 2.0; // p [-]
  // floor(1000 p): 2000 and 1000 take 1 / d2 and 1 / d; 2000 compares d2 with maxDistance.
  int weightClass = 2000;
  double maxDistance = 0.0;     // stations farther away get no weight [m], class 2000 [m2]
  double anisotropyRatio = 1.0; // b/a: distances along the rotated x axis are scaled by it
};

// Nearest station corrected to the point's elevation (method 12).
struct LapseRateSettings {
  double lapseRate = -9999.0;       // [unit per m]
  double inversionHeight = -9999.0; // [m]; used only with an upper lapse rate
  double upperLapseRate = -9999.0;  // above the inversion [unit per m]; -9999: none
  bool zeroStaysZero = false;       // "P-type": a station value 0 stays 0
};

// The fit of the regression to the stations (methods 10 and 11, line 3 of the section).
struct RegressionFitSettings {
  double lowerInversion = 0.0; // Il [m]
  double upperInversion = 0.0; // Iu [m], above Il
  double tolerance = 0.0;      // T: crossings within Il - T .. Iu + T are kept [m]
  int overlap = 0;             // > 0: the stations next to Il serve both classes
  double clusterRange = 0.0;   // C: a class spanning less than this is one point [m]
  double lapseRate = -9999.0;  // fixed slope above Iu [unit per m]; -9999: fitted
};

// What a fresh value goes through: scaling, then the limits (a value below lower becomes
// lowerReplacement, otherwise one above upper becomes upperReplacement).
struct ValueLimits {
  double scale = 1.0;            // [-]
  double lower = 0.0;            // [unit]
  double lowerReplacement = 0.0; // [unit]
  double upper = 0.0;            // [unit]
  double upperReplacement = 0.0; // [unit]
};

// A scenario point: [1], [2] x, y [m]; [3] .. [14] the values of January .. December
// (additions or factors); [15] the value of the current day.
using ScenarioRow = std::array<double, 16>;

// What the station methods need at a point.
struct StationMethod {
  int method = 1; // 1, 2, 3, 4, 10, 11 or 12; others give the missing marker
  ValueBound bound;
  StationPoints stations;           // the first station file
  const double* xRotated = nullptr; // its stations in the anisotropy's rotated frame [m]
  const double* yRotated = nullptr;
  IdwSettings idw;
  double idwFraction = 0.0; // f of methods 3 and 11: f IDW + (1 - f) regression
  LapseRateSettings lapse;
  const regressionrecord* regression = nullptr; // methods 2, 3, 10, 11
  double nodata = -9999.0; // the grids' nodata value: a position of nodata has no trend
};

// The value of the station methods at (x, y, z): xr, yr the point in the rotated frame (x, y
// when b/a is 1). w, when not null, receives per station the weight (IDW) or the squared
// distance (nearest station) and holds n + 1 values.
double StationMethodValue(const StationMethod& m, double x, double y, double xr, double yr,
                          double z, double* w);

// Inverse distance weighting at (x, y) over the valid stations within the maximum distance.
double InverseDistanceValue(const StationPoints& s, const IdwSettings& idw, ValueBound bound,
                            double x, double y, double* w);
// The same with anisotropy: station positions xr, yr and the point in the rotated frame.
double AnisotropicInverseDistanceValue(const StationPoints& s, const double* xr, const double* yr,
                                       const IdwSettings& idw, ValueBound bound, double x, double y,
                                       double* w);
// The value of the nearest valid station; of equally near stations the last one.
double NearestStationValue(const StationPoints& s, ValueBound bound, double x, double y, double* w);
// The nearest valid station's value moved to elevation z by the lapse rates; of equally near
// stations the first one.
double NearestStationLapseRateValue(const StationPoints& s, ValueBound bound,
                                    const LapseRateSettings& lapse, double x, double y, double z);

// The regression at elevation z; with a trend and a position (x, y not nodata) the plane of
// the residuals replaces segment 1's intercept.
double RegressionValue(const regressionrecord& r, ValueBound bound, double nodata, double x,
                       double y, double z);
// Fits out (h1, h2, a[1..3], b[1..3], c0, cx, cy) to the valid stations (strictly above
// -bound). Without any, every coefficient is the missing marker; with three valid stations or
// fewer, or stations on one line, the trend is.
void FitStationRegression(const StationPoints& s, ValueBound bound,
                          const RegressionFitSettings& fit, regressionrecord& out);
// The determinant of the columns c1, c2, c3 (elements 1 .. 3).
double Determinant3x3(const double* c1, const double* c2, const double* c3);

// (x, y) turned by -slope [rad] about the origin (x0, y0).
struct RotatedPoint {
  double x = 0.0, y = 0.0; // [m]
};
RotatedPoint RotateAbout(double x, double y, double x0, double y0, double slope);

// Scaling and limits of a fresh value; limited (when given) tells whether a limit replaced it.
double ScaledAndLimited(double v, const ValueLimits& limits, bool* limited = nullptr);
// The scenario value s applied to v: added for scenario methods 1 and 6, a factor otherwise;
// a monthly scenario grid (methods 5, 6) without a value (s = nodata) leaves v.
double WithScenario(double v, int scenarioMethod, double s, double nodata);
// The current-day value of a scenario point on day d of month m, v(k) its value of month k:
// before the 16th v(m) (d + L - 16) / L + v(m - 1) (16 - d) / L, L the days of month m - 1;
// from the 16th on v(m + 1) (d - 15) / L + v(m) (L + 15 - d) / L, L the days of month m
// (February 28; December and January are neighbours).
double ScenarioDayValue(const ScenarioRow& row, int day, int month);
// The current-day value [15] of the nearest of rows[1 .. count] to (x, y); of equally near
// points the last one; 0 without any.
double NearestScenarioValue(const ScenarioRow* rows, int count, double x, double y);

} // namespace torrix
