// The interpolation kernels: inverse distance, nearest station and regression values, the
// three-segment elevation regression fitted to the stations, the rotation of the anisotropy,
// the limits of a fresh value and the scenario values.
#include "meteo/interpolation_kernels.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace torrix {

namespace {

// Month lengths of the scenario day values (February always 28).
constexpr int kScenarioMonthLength[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

} // namespace

double InverseDistanceValue(const StationPoints& s, const IdwSettings& idw, ValueBound bound,
                            double x, double y, double* w) {
  const double* v = s.values;
  const double* sx = s.x;
  const double* sy = s.y;
  const int n = s.n;
  const double lowest = -bound.bound;
  const double limit = idw.maxDistance;
  double sum = 0.0, weighted = 0.0;
  if (idw.weightClass == 2000) {
    for (int i = 1; i <= n; ++i) {
      const double dx = sx[i] - x, dy = sy[i] - y;
      double d2 = dx * dx + dy * dy;
      d2 = d2 == 0.0 ? 1.0 : d2;
      const double ws = (v[i] >= lowest && d2 <= limit) ? 1.0 / d2 : 0.0;
      if (w) w[i] = ws;
      sum += ws;
      weighted += ws > 0.0 ? ws * v[i] : 0.0;
    }
  } else if (idw.weightClass == 1000) {
    for (int i = 1; i <= n; ++i) {
      const double dx = sx[i] - x, dy = sy[i] - y;
      double d2 = dx * dx + dy * dy;
      d2 = d2 == 0.0 ? 1.0 : d2;
      const double d = std::sqrt(d2);
      const double ws = (v[i] >= lowest && d <= limit) ? 1.0 / d : 0.0;
      if (w) w[i] = ws;
      sum += ws;
      weighted += ws > 0.0 ? ws * v[i] : 0.0;
    }
  } else {
    const double p = idw.exponent;
    for (int i = 1; i <= n; ++i) {
      double ws = 0.0;
      if (v[i] >= lowest) {
        const double dx = sx[i] - x, dy = sy[i] - y;
        double d2 = dx * dx + dy * dy;
        d2 = d2 == 0.0 ? 1.0 : d2;
        const double d = std::sqrt(d2);
        if (d <= limit) ws = std::pow(d, -p);
      }
      if (w) w[i] = ws;
      sum += ws;
      weighted += ws > 0.0 ? ws * v[i] : 0.0;
    }
  }
  return sum == 0.0 ? bound.Missing() : weighted / sum;
}

double AnisotropicInverseDistanceValue(const StationPoints& s, const double* xr, const double* yr,
                                       const IdwSettings& idw, ValueBound bound, double x, double y,
                                       double* w) {
  const double* v = s.values;
  const double ratio = idw.anisotropyRatio;
  const double lowest = -bound.bound;
  const double limit = idw.maxDistance;
  double sum = 0.0, weighted = 0.0;
  for (int i = 1; i <= s.n; ++i) {
    double ws = 0.0;
    if (v[i] >= lowest) {
      const double dx = (xr[i] - x) * ratio, dy = yr[i] - y;
      double d2 = dx * dx + dy * dy;
      d2 = d2 == 0.0 ? 1.0 : d2;
      if (idw.weightClass == 2000) {
        if (d2 <= limit) ws = 1.0 / d2;
      } else {
        const double d = std::sqrt(d2);
        if (d <= limit) ws = idw.weightClass == 1000 ? 1.0 / d : std::pow(d, -idw.exponent);
      }
    }
    if (w) w[i] = ws;
    sum += ws;
    weighted += ws > 0.0 ? ws * v[i] : 0.0;
  }
  return sum == 0.0 ? bound.Missing() : weighted / sum;
}

double NearestStationValue(const StationPoints& s, ValueBound bound, double x, double y,
                           double* w) {
  double best = 1e20;
  double result = bound.Missing();
  for (int i = 1; i <= s.n; ++i) {
    const double v = s.values[i];
    if (!bound.Valid(v)) continue;
    const double dx = s.x[i] - x;
    const double dy = s.y[i] - y;
    const double d2 = dx * dx + dy * dy;
    if (w) w[i] = d2;
    if (d2 <= best) result = v; // of equally near stations the last one
    best = std::min(best, d2);
  }
  return result;
}

double NearestStationLapseRateValue(const StationPoints& s, ValueBound bound,
                                    const LapseRateSettings& lapse, double x, double y, double z) {
  // The inversion height counts only with a lapse rate above it.
  const bool inversion = lapse.upperLapseRate > -9998.0;
  const double height = inversion ? lapse.inversionHeight : -9999.0;
  const double upper = inversion ? lapse.upperLapseRate : -9999.0;
  const double rate = lapse.lapseRate;
  double best = 1e20;
  double result = bound.Missing();
  for (int i = 1; i <= s.n; ++i) {
    const double v = s.values[i];
    if (!bound.Valid(v)) continue;
    const double dx = s.x[i] - x;
    const double dy = s.y[i] - y;
    const double d2 = dx * dx + dy * dy;
    if (!(d2 < best)) continue; // of equally near stations the first one
    const double zs = s.altitude[i];
    double r;
    if (height <= -9998.0)
      r = v + (z - zs) * rate;
    else if (zs <= height)
      r = z <= height ? v + (z - zs) * rate : v + (height - zs) * rate + (z - height) * upper;
    else
      r = z > height ? v + (z - zs) * upper : v + (height - zs) * upper + (z - height) * rate;
    if (lapse.zeroStaysZero && v == 0.0) r = 0.0;
    result = r;
    best = d2;
  }
  return result;
}

double RegressionValue(const regressionrecord& r, ValueBound bound, double nodata, double x,
                       double y, double z) {
  const double N = bound.bound;
  if (r.a[1] < -N) return bound.Missing();
  const int j = z > r.h2 ? 3 : (z >= r.h1 ? 2 : 1);
  if (r.a[j] < -N || r.b[j] < -N) return bound.Missing();
  const bool trend = r.c0 >= -N && r.cx >= -N && r.cy >= -N && x != nodata && y != nodata;
  if (trend) {
    const double plane = r.c0 + r.cx * x + r.cy * y;
    return j == 1 ? plane + r.b[1] * z : plane - r.a[1] + r.a[j] + r.b[j] * z;
  }
  return r.a[j] + r.b[j] * z;
}

double StationMethodValue(const StationMethod& m, double x, double y, double xr, double yr,
                          double z, double* w) {
  const double missing = m.bound.Missing();
  auto idw = [&]() {
    return m.idw.anisotropyRatio < 1.0
               ? AnisotropicInverseDistanceValue(m.stations, m.xRotated, m.yRotated, m.idw, m.bound,
                                                 xr, yr, w)
               : InverseDistanceValue(m.stations, m.idw, m.bound, x, y, w);
  };
  auto regression = [&]() { return RegressionValue(*m.regression, m.bound, m.nodata, x, y, z); };
  switch (m.method) {
  case 1:
    return idw();
  case 2:
  case 10:
    return regression();
  case 3:
  case 11: {
    const double i = idw();
    const double g = regression();
    return i == missing ? g : (g == missing ? i : m.idwFraction * i + (1.0 - m.idwFraction) * g);
  }
  case 4:
    return NearestStationValue(m.stations, m.bound, x, y, w);
  case 12:
    return NearestStationLapseRateValue(m.stations, m.bound, m.lapse, x, y, z);
  default: // 9: a grid list has no station values
    return missing;
  }
}

double Determinant3x3(const double* c1, const double* c2, const double* c3) {
  return c1[1] * c2[2] * c3[3] + c2[1] * c3[2] * c1[3] + c3[1] * c1[2] * c2[3] -
         c1[3] * c2[2] * c3[1] - c2[3] * c3[2] * c1[1] - c1[2] * c3[3] * c2[1];
}

namespace {

// "Valid" is strict here: a value of exactly -N takes no part in the fit.
bool FitsRegression(double v, double N) {
  return v > -N;
}

// Sums of the stations of one altitude class.
struct ClassSums {
  double n = 0.0, z = 0.0, v = 0.0, zz = 0.0, vz = 0.0, zmin = 0.0, zmax = 0.0;
  void Add(double zs, double vs) {
    if (n == 0.0) {
      zmin = zmax = zs;
    } else {
      zmin = std::min(zmin, zs);
      zmax = std::max(zmax, zs);
    }
    n += 1.0;
    z += zs;
    v += vs;
    zz += zs * zs;
    vz += vs * zs;
  }
  // One point at the class's mean altitude and mean value.
  void Collapse() {
    const double mz = z / n, mv = v / n;
    n = 1.0;
    z = mz;
    v = mv;
    zz = mz * mz;
    vz = mv * mz;
    zmin = zmax = mz;
  }
};

// The classes below (k1) and above (k2) the lower inversion.
struct AltitudeClasses {
  ClassSums k1, k2;
};

// The two lines: below the inversion (a1, b1) and above it (a2, b2).
struct ClassLines {
  double a1, b1, a2, b2;
};

// The valid stations sorted into the two classes; the stations next to the lower inversion
// may serve both. A class whose stations lie within the cluster range, or all at one altitude,
// is one point; two single points are one class, or none above when they are too close.
AltitudeClasses SortIntoClasses(const StationPoints& f, double N,
                                const RegressionFitSettings& fit) {
  const double Il = fit.lowerInversion, C = fit.clusterRange;
  AltitudeClasses c;
  ClassSums& k1 = c.k1;
  ClassSums& k2 = c.k2;
  const int n = f.n;
  const double* alt = f.altitude;
  const double* val = f.values;
  for (int s = 1; s <= n; ++s)
    if (FitsRegression(val[s], N)) (alt[s] <= Il ? k1 : k2).Add(alt[s], val[s]);

  double zAbove = 1e9, zBelow = -1e8;
  for (int s = 1; s <= n; ++s) {
    if (alt[s] > Il && alt[s] < zAbove) zAbove = alt[s];
    if (alt[s] < Il && alt[s] > zBelow) zBelow = alt[s];
  }
  for (int s = 1; s <= n; ++s) {
    if (!FitsRegression(val[s], N)) continue;
    if (alt[s] == zBelow && (fit.overlap > 0 || k2.n == 1.0)) k2.Add(alt[s], val[s]);
    if (alt[s] == zAbove && (fit.overlap > 0 || k1.n == 1.0)) k1.Add(alt[s], val[s]);
  }

  for (ClassSums* k : {&k1, &k2})
    if (k->n > 1.0 && (k->zmax - k->zmin < C || k->zmax == k->zmin)) k->Collapse();

  if (k1.n == 1.0 && k2.n == 1.0) {
    if (k2.zmax - k1.zmin < C || k2.z == k1.z) {
      k2 = ClassSums{};
    } else {
      ClassSums both = k1;
      both.n = 2.0;
      both.z += k2.z;
      both.v += k2.v;
      both.zz += k2.zz;
      both.vz += k2.vz;
      both.zmin = std::min(k1.zmin, k2.zmin);
      both.zmax = std::max(k1.zmax, k2.zmax);
      k1 = k2 = both;
    }
  }
  return c;
}

// Least-squares line of a class of more than one point; all points at one altitude (which
// the clustering already merges) give the mean as a level line.
void LeastSquaresLine(const ClassSums& k, double& a, double& b) {
  const double S = k.zz - k.z * k.z / k.n;
  if (S > 0.0 && std::isfinite(S)) {
    b = (k.vz - k.z * k.v / k.n) / S;
    a = (k.v - b * k.z) / k.n;
  } else {
    b = 0.0;
    a = k.v / k.n;
  }
}

// The lines of both classes: a class of one point takes its level, or the line through it and
// the other class's line at the lower inversion; an empty class continues the other one.
ClassLines LinesOfClasses(const AltitudeClasses& c, double Il, double missing) {
  const ClassSums& k1 = c.k1;
  const ClassSums& k2 = c.k2;
  ClassLines l{missing, missing, missing, missing};
  double& a1 = l.a1;
  double& b1 = l.b1;
  double& a2 = l.a2;
  double& b2 = l.b2;
  if (k1.n > 1.0) LeastSquaresLine(k1, a1, b1);
  if (k2.n > 1.0) LeastSquaresLine(k2, a2, b2);

  if (k1.n == 0.0) {
    if (k2.n == 1.0) {
      a1 = a2 = k2.v;
      b1 = b2 = 0.0;
    } else {
      a1 = a2;
      b1 = b2;
    }
  } else if (k1.n == 1.0) {
    const double z1 = k1.z, v1 = k1.v;
    if (k2.n == 0.0) {
      a1 = a2 = v1;
      b1 = b2 = 0.0;
    } else if (z1 != Il) {
      b1 = ((b2 * Il + a2) - v1) / (Il - z1);
      a1 = (b2 - b1) * Il + a2;
    } else {
      // The point lies on the inversion: the lower line continues the upper one.
      a1 = a2;
      b1 = b2;
    }
  } else {
    if (k2.n == 0.0) {
      a2 = a1;
      b2 = b1;
    } else if (k2.n == 1.0) {
      const double z2 = k2.z, v2 = k2.v;
      if (z2 != Il) {
        b2 = ((b1 * Il + a1) - v2) / (Il - z2);
        a2 = (b1 - b2) * Il + a1;
      } else {
        a2 = a1;
        b2 = b1;
      }
    }
  }
  return l;
}

// Where the lines cross; outside the inversion layer (with its tolerance) the layer is the
// middle segment. Fills out's bounds and segments; a lapse rate replaces the upper slope.
void SegmentsOfLines(const ClassLines& l, double N, const RegressionFitSettings& fit,
                     regressionrecord& out) {
  const double Il = fit.lowerInversion, Iu = fit.upperInversion, T = fit.tolerance;
  const double a1 = l.a1, b1 = l.b1, a2 = l.a2, b2 = l.b2;
  double h2 = (a2 <= -N || b2 == b1) ? Il : (a2 - a1) / (b1 - b2);
  double h1 = 0.0;
  if (!std::isfinite(h2) || h2 < Il - T || h2 > Iu + T) {
    h2 = Iu;
    h1 = Il;
  }
  out.h1 = h1;
  out.h2 = h2;
  out.a[3] = a2;
  out.b[3] = b2;
  if (h1 > 0.0) {
    out.a[1] = a1;
    out.b[1] = b1;
    // h2 - h1 = Iu - Il > 0 (refused otherwise at set-up).
    out.b[2] = (out.b[3] * h2 + out.a[3] - a1 - b1 * h1) / (h2 - h1);
    out.a[2] = (b1 - out.b[2]) * h1 + a1;
  } else {
    out.a[2] = a1;
    out.b[2] = b1;
    out.a[1] = a1;
    out.b[1] = 0.0;
  }
  if (fit.lapseRate > -9998.0) {
    out.a[3] = (out.b[3] * h2 + out.a[3]) - fit.lapseRate * h2;
    out.b[3] = fit.lapseRate;
  }
}

// Trend of the residuals: the plane q = c0 + cx x + cy y by least squares. It is fitted about
// the stations' mean position, which gives the same plane without the cancellation of sums of
// squared map coordinates; with three stations or fewer, or stations on one line, the trend
// stays missing.
void ResidualTrend(const StationPoints& f, double N, double missing, regressionrecord& out) {
  const int n = f.n;
  const double* alt = f.altitude;
  const double* val = f.values;
  const double h1 = out.h1, h2 = out.h2;
  out.c0 = out.cx = out.cy = missing;
  double count = 0.0, mx = 0.0, my = 0.0, mq = 0.0;
  std::vector<double> q(static_cast<std::size_t>(n + 1), 0.0);
  for (int s = 1; s <= n; ++s) {
    if (!FitsRegression(val[s], N)) continue;
    const double zs = alt[s];
    const int j = zs > h2 ? 3 : (zs >= h1 ? 2 : 1);
    q[static_cast<std::size_t>(s)] = val[s] - (out.a[j] + out.b[j] * zs) + out.a[1];
    count += 1.0;
    mx += f.x[s];
    my += f.y[s];
    mq += q[static_cast<std::size_t>(s)];
  }
  if (count <= 3.0) return;
  mx /= count;
  my /= count;
  mq /= count;
  double sxx = 0.0, sxy = 0.0, syy = 0.0, sxq = 0.0, syq = 0.0;
  for (int s = 1; s <= n; ++s) {
    if (!FitsRegression(val[s], N)) continue;
    const double dx = f.x[s] - mx;
    const double dy = f.y[s] - my;
    const double dq = q[static_cast<std::size_t>(s)] - mq;
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
    sxq += dx * dq;
    syq += dy * dq;
  }
  const double c1[4] = {0.0, count, 0.0, 0.0};
  const double c2[4] = {0.0, 0.0, sxx, sxy};
  const double c3[4] = {0.0, 0.0, sxy, syy};
  const double cq[4] = {0.0, 0.0, sxq, syq};
  const double D = Determinant3x3(c1, c2, c3);
  // Collinear stations: the determinant vanishes up to rounding.
  if (!(std::fabs(D) > 1e-12 * count * sxx * syy) || !std::isfinite(D)) return;
  const double cx = Determinant3x3(c1, cq, c3) / D;
  const double cy = Determinant3x3(c1, c2, cq) / D;
  const double c0 = mq - cx * mx - cy * my;
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(c0)) return;
  out.c0 = c0;
  out.cx = cx;
  out.cy = cy;
}

} // namespace

void FitStationRegression(const StationPoints& f, ValueBound bound,
                          const RegressionFitSettings& fit, regressionrecord& out) {
  const double N = bound.bound;
  const double missing = bound.Missing();
  const AltitudeClasses classes = SortIntoClasses(f, N, fit);
  if (classes.k1.n == 0.0 && classes.k2.n == 0.0) {
    // No valid station: no regression this step.
    out = regressionrecord{};
    for (int j = 1; j <= 3; ++j)
      out.a[j] = out.b[j] = missing;
    out.h1 = out.h2 = missing;
    out.c0 = out.cx = out.cy = missing;
    return;
  }
  SegmentsOfLines(LinesOfClasses(classes, fit.lowerInversion, missing), N, fit, out);
  ResidualTrend(f, N, missing, out);
}

RotatedPoint RotateAbout(double x, double y, double x0, double y0, double slope) {
  const double dx = x - x0, dy = y - y0;
  const double r = std::sqrt(dx * dx + dy * dy);
  const double phi = dx != 0.0 ? std::atan2(dy, dx) : (dy > 0.0 ? kRightAngle : -kRightAngle);
  return {r * std::cos(phi - slope) + x0, r * std::sin(phi - slope) + y0};
}

double ScaledAndLimited(double v, const ValueLimits& limits, bool* limited) {
  v *= limits.scale;
  const bool below = v < limits.lower, above = !below && v > limits.upper;
  if (below)
    v = limits.lowerReplacement;
  else if (above)
    v = limits.upperReplacement;
  if (limited) *limited = below || above;
  return v;
}

double WithScenario(double v, int scenarioMethod, double s, double nodata) {
  // A monthly scenario grid without a value at the cell leaves the value as it is.
  if ((scenarioMethod == 5 || scenarioMethod == 6) && s == nodata) return v;
  return scenarioMethod == 1 || scenarioMethod == 6 ? v + s : v * s;
}

double ScenarioDayValue(const ScenarioRow& row, int day, int month) {
  auto v = [&](int m) { return row[static_cast<std::size_t>(m + 2)]; };
  const int d = day, m = month;
  if (d < 16) {
    const int p = m == 1 ? 12 : m - 1;
    const double L = kScenarioMonthLength[p];
    return v(m) * (d + L - 16) / L + v(p) * (16 - d) / L;
  }
  const int q = m == 12 ? 1 : m + 1;
  const double L = kScenarioMonthLength[m];
  return v(q) * (d - 15) / L + v(m) * (L + 15 - d) / L;
}

double NearestScenarioValue(const ScenarioRow* rows, int count, double x, double y) {
  if (count < 1) return 0.0;
  double best = 1e15, value = 0.0;
  for (int r = 1; r <= count; ++r) {
    const ScenarioRow& p = rows[r];
    const double dx = p[1] - x, dy = p[2] - y;
    const double d2 = dx * dx + dy * dy;
    if (d2 <= best) {
      best = d2;
      value = p[15];
    }
  }
  return value;
}

} // namespace torrix
