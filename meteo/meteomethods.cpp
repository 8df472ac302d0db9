// meteointerpol: the point methods (inverse distance weighting, nearest station, nearest
// station with lapse rate, elevation regression), the anisotropy set-up, scenarios, the value
// at an arbitrary point and the fit of the station regression of methods 10 and 11.
//
// The regression fit follows the usual split of a temperature profile at an inversion layer:
// a least-squares line below the lower inversion, one above it, a linear connection through
// the layer where the two lines do not cross inside it, and a least-squares plane through the
// residuals for the horizontal trend.
#include "meteo/meteoint.h"

#include "core/constants.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/procexchange.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kHalfPi = torrix::kGeometryHalfPi;

// Month lengths of the scenario day values (February always 28).
constexpr int kScenarioMonthLength[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

} // namespace

double meteointerpol::InterpolateIDW(int file, double* w, double x, double y) {
  const stationfile& f = files[static_cast<std::size_t>(file)];
  const double* v = f.values.data();
  const double* sx = f.x.data();
  const double* sy = f.y.data();
  const int n = f.n;
  const double lowest = -N;
  const double limit = maxDistance;
  double sum = 0.0, weighted = 0.0;
  if (weightClass == 2000) {
    for (int s = 1; s <= n; ++s) {
      const double dx = sx[s] - x, dy = sy[s] - y;
      double d2 = dx * dx + dy * dy;
      d2 = d2 == 0.0 ? 1.0 : d2;
      const double ws = (v[s] >= lowest && d2 <= limit) ? 1.0 / d2 : 0.0;
      w[s] = ws;
      sum += ws;
      weighted += ws > 0.0 ? ws * v[s] : 0.0;
    }
  } else if (weightClass == 1000) {
    for (int s = 1; s <= n; ++s) {
      const double dx = sx[s] - x, dy = sy[s] - y;
      double d2 = dx * dx + dy * dy;
      d2 = d2 == 0.0 ? 1.0 : d2;
      const double d = std::sqrt(d2);
      const double ws = (v[s] >= lowest && d <= limit) ? 1.0 / d : 0.0;
      w[s] = ws;
      sum += ws;
      weighted += ws > 0.0 ? ws * v[s] : 0.0;
    }
  } else {
    const double p = idwWeight;
    for (int s = 1; s <= n; ++s) {
      double ws = 0.0;
      if (v[s] >= lowest) {
        const double dx = sx[s] - x, dy = sy[s] - y;
        double d2 = dx * dx + dy * dy;
        d2 = d2 == 0.0 ? 1.0 : d2;
        const double d = std::sqrt(d2);
        if (d <= limit) ws = std::pow(d, -p);
      }
      w[s] = ws;
      sum += ws;
      weighted += ws > 0.0 ? ws * v[s] : 0.0;
    }
  }
  return sum == 0.0 ? Missing() : weighted / sum;
}

double meteointerpol::InterpolateIDWAnisotropic(int file, double* w, double x, double y) {
  const stationfile& f = files[static_cast<std::size_t>(file)];
  const double* v = f.values.data();
  const double* sx = f.xRotated;
  const double* sy = f.yRotated;
  const double ratio = anisotropyRatio;
  const double lowest = -N;
  const double limit = maxDistance;
  double sum = 0.0, weighted = 0.0;
  for (int s = 1; s <= f.n; ++s) {
    double ws = 0.0;
    if (v[s] >= lowest) {
      const double dx = (sx[s] - x) * ratio, dy = sy[s] - y;
      double d2 = dx * dx + dy * dy;
      d2 = d2 == 0.0 ? 1.0 : d2;
      if (weightClass == 2000) {
        if (d2 <= limit) ws = 1.0 / d2;
      } else {
        const double d = std::sqrt(d2);
        if (d <= limit) ws = weightClass == 1000 ? 1.0 / d : std::pow(d, -idwWeight);
      }
    }
    w[s] = ws;
    sum += ws;
    weighted += ws > 0.0 ? ws * v[s] : 0.0;
  }
  return sum == 0.0 ? Missing() : weighted / sum;
}

double meteointerpol::InterpolateThiessen(int file, double* w, double x, double y) {
  const stationfile& f = files[static_cast<std::size_t>(file)];
  double best = 1e20;
  double result = Missing();
  for (int s = 1; s <= f.n; ++s) {
    const double v = f.values[static_cast<std::size_t>(s)];
    if (!Valid(v)) continue;
    const double dx = f.x[static_cast<std::size_t>(s)] - x;
    const double dy = f.y[static_cast<std::size_t>(s)] - y;
    const double d2 = dx * dx + dy * dy;
    w[s] = d2;
    if (d2 <= best) result = v; // of equally near stations the last one
    best = std::min(best, d2);
  }
  return result;
}

double meteointerpol::InterpolateThiessenLapseRate(double x, double y, double z, double lapse,
                                                   double height, double upper) {
  const stationfile& f = files[0];
  double best = 1e20;
  double result = Missing();
  for (int s = 1; s <= f.n; ++s) {
    const double v = f.values[static_cast<std::size_t>(s)];
    if (!Valid(v)) continue;
    const double dx = f.x[static_cast<std::size_t>(s)] - x;
    const double dy = f.y[static_cast<std::size_t>(s)] - y;
    const double d2 = dx * dx + dy * dy;
    if (!(d2 < best)) continue; // of equally near stations the first one
    const double zs = f.altitude[static_cast<std::size_t>(s)];
    double r;
    if (height <= -9998.0)
      r = v + (z - zs) * lapse;
    else if (zs <= height)
      r = z <= height ? v + (z - zs) * lapse : v + (height - zs) * lapse + (z - height) * upper;
    else
      r = z > height ? v + (z - zs) * upper : v + (height - zs) * upper + (z - height) * lapse;
    if (pType == 1 && v == 0.0) r = 0.0;
    result = r;
    best = d2;
  }
  return result;
}

double meteointerpol::InterpolateRegression(int row, int column, double x, double y, double z) {
  const regressionrecord& r = regression.current;
  if (r.a[1] < -N) return Missing();
  const int j = z > r.h2 ? 3 : (z >= r.h1 ? 2 : 1);
  if (r.a[j] < -N || r.b[j] < -N) return Missing();
  const bool trend = r.c0 >= -N && r.cx >= -N && r.cy >= -N && x != nodata && y != nodata;
  if (trend) {
    const double plane = r.c0 + r.cx * x + r.cy * y;
    return j == 1 ? plane + r.b[1] * z : plane - r.a[1] + r.a[j] + r.b[j] * z;
  }
  return r.a[j] + r.b[j] * z;
}

double meteointerpol::Determinant3x3(const double* c1, const double* c2, const double* c3) {
  return c1[1] * c2[2] * c3[3] + c2[1] * c3[2] * c1[3] + c3[1] * c1[2] * c2[3] -
         c1[3] * c2[2] * c3[1] - c2[3] * c3[2] * c1[1] - c1[2] * c3[3] * c2[1];
}

void meteointerpol::CalcRegressionFromStations(int file) {
  const stationfile& f = files[static_cast<std::size_t>(file)];
  regressionrecord& out = regression.current;
  const double missing = Missing();
  const double Il = lowerInversion, Iu = upperInversion, T = tolerance, C = clusterRange;
  // "Valid" is strict here: a value of exactly -N takes no part in the fit.
  auto valid = [&](double v) { return v > -N; };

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
  ClassSums k1, k2;
  const int n = f.n;
  const double* alt = f.altitude.data();
  const double* val = f.values.data();
  for (int s = 1; s <= n; ++s)
    if (valid(val[s])) (alt[s] <= Il ? k1 : k2).Add(alt[s], val[s]);

  // The stations next to the lower inversion may serve both classes.
  double zAbove = 1e9, zBelow = -1e8;
  for (int s = 1; s <= n; ++s) {
    if (alt[s] > Il && alt[s] < zAbove) zAbove = alt[s];
    if (alt[s] < Il && alt[s] > zBelow) zBelow = alt[s];
  }
  for (int s = 1; s <= n; ++s) {
    if (!valid(val[s])) continue;
    if (alt[s] == zBelow && (overlap > 0 || k2.n == 1.0)) k2.Add(alt[s], val[s]);
    if (alt[s] == zAbove && (overlap > 0 || k1.n == 1.0)) k1.Add(alt[s], val[s]);
  }

  // A class whose stations lie within the cluster range, or all at one altitude, is one point.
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

  if (k1.n == 0.0 && k2.n == 0.0) {
    // No valid station: no regression this step.
    out = regressionrecord{};
    for (int j = 1; j <= 3; ++j)
      out.a[j] = out.b[j] = missing;
    out.h1 = out.h2 = missing;
    out.c0 = out.cx = out.cy = missing;
    return;
  }

  // Least-squares line of a class of more than one point; all points at one altitude (which
  // the clustering above already merges) give the mean as a level line.
  auto fit = [&](const ClassSums& k, double& a, double& b) {
    const double S = k.zz - k.z * k.z / k.n;
    if (S > 0.0 && std::isfinite(S)) {
      b = (k.vz - k.z * k.v / k.n) / S;
      a = (k.v - b * k.z) / k.n;
    } else {
      b = 0.0;
      a = k.v / k.n;
    }
  };
  double a1 = missing, b1 = missing, a2 = missing, b2 = missing;
  if (k1.n > 1.0) fit(k1, a1, b1);
  if (k2.n > 1.0) fit(k2, a2, b2);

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

  // Where the lines cross; outside the inversion layer (with its tolerance) the layer is the
  // middle segment.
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
  if (lapseRate > -9998.0) {
    out.a[3] = (out.b[3] * h2 + out.a[3]) - lapseRate * h2;
    out.b[3] = lapseRate;
  }

  // Trend of the residuals: the plane q = c0 + cx x + cy y by least squares. It is fitted
  // about the stations' mean position, which gives the same plane without the cancellation of
  // sums of squared map coordinates; stations on one line leave the trend undefined.
  out.c0 = out.cx = out.cy = missing;
  double count = 0.0, mx = 0.0, my = 0.0, mq = 0.0;
  std::vector<double> q(static_cast<std::size_t>(n + 1), 0.0);
  for (int s = 1; s <= n; ++s) {
    if (!valid(val[s])) continue;
    const double zs = alt[s];
    const int j = zs > h2 ? 3 : (zs >= h1 ? 2 : 1);
    q[static_cast<std::size_t>(s)] = val[s] - (out.a[j] + out.b[j] * zs) + out.a[1];
    count += 1.0;
    mx += f.x[static_cast<std::size_t>(s)];
    my += f.y[static_cast<std::size_t>(s)];
    mq += q[static_cast<std::size_t>(s)];
  }
  if (count <= 3.0) return;
  mx /= count;
  my /= count;
  mq /= count;
  double sxx = 0.0, sxy = 0.0, syy = 0.0, sxq = 0.0, syq = 0.0;
  for (int s = 1; s <= n; ++s) {
    if (!valid(val[s])) continue;
    const double dx = f.x[static_cast<std::size_t>(s)] - mx;
    const double dy = f.y[static_cast<std::size_t>(s)] - my;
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

void meteointerpol::GetRegressionParameters(int k, double* h1, double* h2, double* a, double* b) {
  const bool regressionMethod = method == 2 || method == 3 || method == 10 || method == 11;
  const regressionrecord& r = regression.current;
  *h1 = regressionMethod ? r.h1 : Missing();
  *h2 = regressionMethod ? r.h2 : Missing();
  for (int j = 0; j < 4; ++j) {
    a[j] = regressionMethod ? r.a[j] : Missing();
    b[j] = regressionMethod ? r.b[j] : Missing();
  }
}

void meteointerpol::SetRegressionParameters(int k, const double* a, const double* b, double h2) {
  regressionrecord& r = regression.current;
  for (int j = 0; j < 4; ++j) {
    r.a[j] = a[j];
    r.b[j] = b[j];
  }
  r.h2 = h2;
}

void meteointerpol::RotateStationCoordinates() {
  weightClass = static_cast<int>(std::floor(1000.0 * idwWeight));
  if (anisotropySlope < -kHalfPi || anisotropySlope > kHalfPi) {
    *log << "FATAL: anisotropy slope has to range from -90 to +90 degree \n"
         << "[end-entry]";
    throw 54;
  }
  if (!(anisotropyRatio > 0.0 && anisotropyRatio <= 1.0)) {
    *log << "FATAL: ratio of anisotropy has to range from +1 to >0 liegen"
         << "[end-entry]";
    throw 54;
  }
  for (stationfile& f : files) {
    if (anisotropyRatio < 1.0) {
      const std::size_t size = static_cast<std::size_t>(f.n + 1);
      f.xRotatedData.assign(size, 0.0);
      f.yRotatedData.assign(size, 0.0);
      for (int s = 1; s <= f.n; ++s) {
        const std::size_t i = static_cast<std::size_t>(s);
        const double dx = f.x[i] - xllcorner, dy = f.y[i] - yllcorner;
        f.distance[i] = std::sqrt(dx * dx + dy * dy);
        const double phi = dx != 0.0 ? std::atan2(dy, dx) : (dy > 0.0 ? kHalfPi : -kHalfPi);
        f.xRotatedData[i] = f.distance[i] * std::cos(phi - anisotropySlope) + xllcorner;
        f.yRotatedData[i] = f.distance[i] * std::sin(phi - anisotropySlope) + yllcorner;
      }
      f.xRotated = f.xRotatedData.data();
      f.yRotated = f.yRotatedData.data();
    } else {
      f.xRotated = f.x.data();
      f.yRotated = f.y.data();
    }
  }
}

void meteointerpol::CreateRotatedCoordinateGrids() {
  if (!(anisotropyRatio < 1.0)) return;
  xRotGrid = AllocMatrix(firstRow, lastRow, 1, ncols, nrows);
  yRotGrid = AllocMatrix(firstRow, lastRow, 1, ncols, nrows);
  for (int r = firstRow; r <= lastRow; ++r)
    for (int c = 1; c <= ncols; ++c) {
      const double X = coordX[r][c], Y = coordY[r][c];
      if (X == nodata) {
        xRotGrid[r][c] = yRotGrid[r][c] = nodata;
        continue;
      }
      const double dx = X - xllcorner, dy = Y - yllcorner;
      const double rr = std::sqrt(dx * dx + dy * dy);
      const double phi = dx != 0.0 ? std::atan2(dy, dx) : (dy > 0.0 ? kHalfPi : -kHalfPi);
      xRotGrid[r][c] = rr * std::cos(phi - anisotropySlope) + xllcorner;
      yRotGrid[r][c] = rr * std::sin(phi - anisotropySlope) + yllcorner;
    }
  const std::string xName = "CoordXRot_" + name, yName = "CoordYRot_" + name;
  xRotIndex = RegisterAtFreeEntry(xName.c_str(), xRotGrid, nullptr, 1, xName.c_str(), 0, firstRow,
                                  lastRow, FullTableMessage());
  yRotIndex = RegisterAtFreeEntry(yName.c_str(), yRotGrid, nullptr, 1, yName.c_str(), 0, firstRow,
                                  lastRow, FullTableMessage());
  xCells = xRotGrid;
  yCells = yRotGrid;
}

void meteointerpol::UpdateScenarioDayValues() {
  const int m = static_cast<int>(currentDate.month);
  const int d = static_cast<int>(currentDate.day);
  if (m < 1 || m > 12) return;
  for (int r = 1; r <= SzenNum; ++r) {
    std::array<double, 16>& row = scenariotable[static_cast<std::size_t>(r)];
    auto v = [&](int month) { return row[static_cast<std::size_t>(month + 2)]; };
    if (d < 16) {
      const int p = m == 1 ? 12 : m - 1;
      const double L = kScenarioMonthLength[p];
      row[15] = v(m) * (d + L - 16) / L + v(p) * (16 - d) / L;
    } else {
      const int q = m == 12 ? 1 : m + 1;
      const double L = kScenarioMonthLength[m];
      row[15] = v(q) * (d - 15) / L + v(m) * (L + 15 - d) / L;
    }
  }
}

double meteointerpol::GetScenarioValue(int row, int column, double x, double y) {
  if (SzenMeth == 5 || SzenMeth == 6)
    return scenarioGrid && scenarioGrid[row] ? scenarioGrid[row][column] : nodata;
  if (SzenNum < 1) return 0.0;
  double best = 1e15, value = 0.0;
  for (int r = 1; r <= SzenNum; ++r) {
    const std::array<double, 16>& p = scenariotable[static_cast<std::size_t>(r)];
    const double dx = p[1] - x, dy = p[2] - y;
    const double d2 = dx * dx + dy * dy;
    if (d2 <= best) {
      best = d2;
      value = p[15];
    }
  }
  return value;
}

void meteointerpol::LoadScenarioGrid(int month) {
  const int m = ((month - 1) % 12 + 12) % 12 + 1;
  FreeScenarioGrid();
  // A later month takes the entry of the first again, unless another grid took it meanwhile.
  if (scenarioGridIndex > 0 && !gridTable[scenarioGridIndex].IsFree() &&
      gridTable[scenarioGridIndex].registryName != scenarioGridName) {
    *log << "FATAL: " << FullTableMessage() << "[end-entry]";
    throw 12;
  }
  const std::string& file = scenarioGridNames[static_cast<std::size_t>(m)];
  // Every process holds the whole grid: a point value may fall into any row.
  scenarioGrid = AllocMatrix(1, nrows, 1, ncols, nrows);
  for (int r = 1; r <= nrows; ++r)
    std::fill(scenarioGrid[r] + 1, scenarioGrid[r] + ncols + 1, nodata);
  ReadGrid(file.c_str(), &scenarioGrid, 0, false, true, false, true, false, false, nodata);
  if (processCount > 1)
    for (int r = 1; r <= nrows; ++r)
      torrix::px::Broadcast(scenarioGrid[r] + 1, static_cast<std::size_t>(ncols),
                            torrix::px::Type::Double, 0);
  if (scenarioGridIndex > 0)
    RegisterGrid(scenarioGridIndex, file.c_str(), scenarioGrid, nullptr, 1,
                 scenarioGridName.c_str(), 0, 1, nrows);
  else
    scenarioGridIndex =
        RegisterAtFreeEntry(file.c_str(), scenarioGrid, nullptr, 1, scenarioGridName.c_str(), 0, 1,
                            nrows, FullTableMessage());
  scenarioMonth = m;
}

double meteointerpol::Corrected(double v, int row, int column, double x, double y) {
  v *= scalingFactor;
  if (v < lowerLimit)
    v = lowerReplacement;
  else if (v > upperLimit)
    v = upperReplacement;
  if (SzenUse == 1) {
    const double s = GetScenarioValue(row, column, x, y);
    // A monthly scenario grid without a value at the cell leaves the value as it is.
    if (!((SzenMeth == 5 || SzenMeth == 6) && s == nodata)) {
      if (SzenMeth == 1 || SzenMeth == 6)
        v += s;
      else
        v *= s;
    }
  }
  return v;
}

double meteointerpol::FirstValidValue(int file) const {
  const stationfile& f = files[static_cast<std::size_t>(file)];
  for (int s = 1; s <= f.n; ++s)
    if (Valid(f.values[static_cast<std::size_t>(s)])) return f.values[static_cast<std::size_t>(s)];
  return Missing();
}

double meteointerpol::InterpolateAtPoint(double* w, double x, double y, double z) {
  if (SzenUse == 1 && SzenMeth != 5 && SzenMeth != 6) UpdateScenarioDayValues();
  double xr = x, yr = y;
  if (anisotropyRatio < 1.0 && x != nodata && y != nodata) {
    const double dx = x - xllcorner, dy = y - yllcorner;
    const double r = std::sqrt(dx * dx + dy * dy);
    const double phi = dx != 0.0 ? std::atan2(dy, dx) : (dy > 0.0 ? kHalfPi : -kHalfPi);
    xr = r * std::cos(phi - anisotropySlope) + xllcorner;
    yr = r * std::sin(phi - anisotropySlope) + yllcorner;
  }
  long row = nrows - static_cast<long>((y - yllcorner) / cellsize);
  long column = static_cast<long>((x - xllcorner) / cellsize) + 1;
  row = std::clamp(row, 1L, static_cast<long>(std::max(nrows, 1)));
  column = std::clamp(column, 1L, static_cast<long>(std::max(ncols, 1)));
  const int r = static_cast<int>(row), c = static_cast<int>(column);

  const double missing = Missing();
  auto idw = [&]() {
    return anisotropyRatio < 1.0 ? InterpolateIDWAnisotropic(0, w, xr, yr)
                                 : InterpolateIDW(0, w, x, y);
  };
  double value = missing;
  switch (method) {
  case 1:
    value = idw();
    break;
  case 2:
  case 10:
    value = InterpolateRegression(r, c, x, y, z);
    break;
  case 3:
  case 11: {
    const double i = idw();
    const double g = InterpolateRegression(r, c, x, y, z);
    value = i == missing ? g : (g == missing ? i : idwFraction * i + (1.0 - idwFraction) * g);
    break;
  }
  case 4:
    value = InterpolateThiessen(0, w, x, y);
    break;
  case 12: {
    const bool inversion = upperLapseRate > -9998.0;
    value = InterpolateThiessenLapseRate(x, y, z, lapseRate, inversion ? inversionHeight : -9999.0,
                                         inversion ? upperLapseRate : -9999.0);
    break;
  }
  default: // 9: a grid list has no station values
    break;
  }
  if (value == missing) return value;
  return Corrected(value, r, c, x, y);
}
