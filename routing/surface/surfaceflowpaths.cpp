// The surface's slope and aspect around a cell, the shares of its outflow towards its neighbours
// and the plan curvature of the terrain.
#include "routing/surface/surfaceflowpaths.h"

#include <cmath>

namespace torrix {

namespace {

constexpr double kMissingSlope = -9999.0; // towards a neighbour outside the zones
constexpr double kSmallestShare = 0.0001; // a side share below this is none
constexpr double kSmallestDrop = 1e-5;    // [m]
constexpr double kStableShareChange = 0.01;

bool IsDiagonal(int k) {
  return k % 2 == 0;
}

// Direction k - 1 and k + 1 round the compass.
int PreviousDirection(int k) {
  return k == 1 ? 8 : k - 1;
}
int NextDirection(int k) {
  return k == 8 ? 1 : k + 1;
}

bool UsesWaterSurface(int method) {
  return method >= 3;
}
// Methods 2, 4 and 5 send everything one way.
bool SingleDirection(int method) {
  return method == 2 || method >= 4;
}

// Aspect [degrees] of the central differences G (east minus west) and H (north minus south).
double CentralAspect(double g, double h) {
  if (g == 0.0) return h > 0.0 ? 180.0 : 0.0;
  return 180.0 - std::atan(h / g) * kFlowDegreesPerRadian + 90.0 * g / std::fabs(g);
}

// Aspect sector 1..8 of an aspect [degrees]; the bounds as written, not by division, so that
// an aspect on a bound falls where the table puts it.
int AspectSector(double aspect) {
  if (aspect < 22.5 || aspect >= 337.5) return 1;
  if (aspect < 67.5) return 2;
  if (aspect < 112.5) return 3;
  if (aspect < 157.5) return 4;
  if (aspect < 202.5) return 5;
  if (aspect < 247.5) return 6;
  if (aspect < 292.5) return 7;
  return 8;
}

// Direction of the largest positive level, the lower one on equal values; 0 when none.
int LargestLevel(const std::array<double, 9>& share) {
  int best = 0;
  for (int k = 1; k <= 8; ++k)
    if (share[k] > 0.0 && (best == 0 || share[k] > share[best])) best = k;
  return best;
}

// Divides the levels by their sum; the first share that is not finite becomes the fault.
void Normalise(std::array<double, 9>& share, double sum, SurfaceRoutingFault& fault) {
  for (int k = 1; k <= 8; ++k) {
    share[k] /= sum;
    if (!std::isfinite(share[k]) && !fault.Failed())
      fault = {kSurfaceFaultCode, SurfaceQuantity::kShare, k, {share[k], sum, 0.0}};
  }
}

} // namespace

const char* SurfaceQuantityName(SurfaceQuantity quantity) {
  switch (quantity) {
  case SurfaceQuantity::kNone:
    return "none";
  case SurfaceQuantity::kShare:
    return "share of the outflow";
  case SurfaceQuantity::kVelocity:
    return "flow velocity";
  case SurfaceQuantity::kOutflow:
    return "outflow";
  case SurfaceQuantity::kStricklerCoefficient:
    return "Strickler coefficient";
  case SurfaceQuantity::kStricklerValue:
    return "Strickler value K_ST of the land use";
  case SurfaceQuantity::kResidueCover:
    return "residue cover of the land use";
  case SurfaceQuantity::kRoughnessCoefficient:
    return "roughness coefficient of the land use";
  case SurfaceQuantity::kCropDistance:
    return "crop distance of the land use";
  case SurfaceQuantity::kFlowDepth:
    return "flow depth";
  case SurfaceQuantity::kWakeLength:
    return "wake length A_NL";
  case SurfaceQuantity::kDepthRatio:
    return "depth ratio of the flow around the stems";
  case SurfaceQuantity::kLandUse:
    return "land use";
  case SurfaceQuantity::kSubStepBound:
    return "sub time step bound";
  }
  return "unknown";
}

SurfaceWindow GatherSurfaceWindow(double** dem, double** totalInput, double** zone, double nodata,
                                  int nrows, int ncols, int row, int col, int method,
                                  double cellSize) {
  SurfaceWindow w;
  w.cellSize = cellSize;
  w.interior = row > 1 && row < nrows && col > 1 && col < ncols;
  w.totalInput = totalInput[row][col];
  for (int d = 0; d <= 8; ++d) {
    const int r = row + kDirectionRow[d], c = col + kDirectionColumn[d];
    w.onGrid[d] = r >= 1 && r <= nrows && c >= 1 && c <= ncols;
    if (!w.onGrid[d]) {
      w.dem[d] = nodata;
      continue;
    }
    w.dem[d] = dem[r][c];
    w.inside[d] = zone[r][c] > 0.0;
    w.inZone[d] = zone[r][c] != nodata;
    if (UsesWaterSurface(method) && (d == 0 || w.inside[d])) w.depth[d] = totalInput[r][c];
  }
  return w;
}

SlopeAndAspect ComputeSlopeAndAspect(const SurfaceWindow& w, bool riverCell) {
  SlopeAndAspect result;
  if (riverCell) {
    result.cellClass = kRiverCell;
    return result;
  }
  bool interior = w.interior;
  for (int k = 1; k <= 8; ++k)
    interior = interior && w.inside[k];
  const double z0 = w.Surface(0);

  std::array<double, 9> s{};
  int best = 1;
  for (int k = 1; k <= 8; ++k) {
    const double distance = IsDiagonal(k) ? w.cellSize * kSlopeDiagonal : w.cellSize;
    s[k] = w.inside[k] ? (z0 - w.Surface(k)) / distance : kMissingSlope;
    if (s[k] > s[best]) best = k;
  }
  // Direction 1 does not count among the ties: a maximum shared only with north keeps its
  // sector.
  int ties = 0;
  for (int k = 2; k <= 8; ++k)
    if (s[k] == s[best]) ++ties;

  result.cellClass = interior ? kInteriorCell : kBorderCell;
  result.slope = s[best];
  result.aspect = (best - 1) * 45.0;
  if (ties <= 1) return result;

  const double twoL = 2.0 * w.cellSize;
  if (interior) {
    result.aspect =
        CentralAspect((w.Surface(3) - w.Surface(7)) / twoL, (w.Surface(1) - w.Surface(5)) / twoL);
    return result;
  }
  // A missing neighbour mirrors the terrain of its opposite through the cell.
  auto side = [&](int k) {
    const int opposite = OppositeDirection(k);
    if (w.inside[k]) return w.Surface(k);
    return w.inside[opposite] ? 2.0 * z0 - w.dem[opposite] : z0;
  };
  const double g = (side(3) - side(7)) / twoL;
  const double h = (side(1) - side(5)) / twoL;
  result.slope =
      g == 0.0 && h == 0.0 ? 0.0 : std::atan(std::sqrt(g * g + h * h)) * kFlowDegreesPerRadian;
  result.aspect = CentralAspect(g, h);
  return result;
}

SurfaceRoutingFault ComputeFlowWeights(const SurfaceWindow& w, int method, int& cellClass, int k,
                                       double slope, double aspect, double planCurvature,
                                       FlowWeights& weights) {
  SurfaceRoutingFault fault;
  if (cellClass != kInteriorCell && cellClass != kBorderCell) return fault;
  const std::array<double, 9> old = weights.share;
  std::array<double, 9>& share = weights.share;
  share.fill(0.0);
  const double z0 = w.Surface(0);

  if (cellClass == kInteriorCell && slope != 0.0) {
    const int main = AspectSector(aspect);
    weights.dominant = main;
    double d = aspect - (main - 1) * 45.0;
    if (main == 1) d = aspect > 22.5 ? aspect - 360.0 : aspect;
    const double a = 45.0 - std::fabs(d);
    const double cosD = std::cos(d * kFlowRadiansPerDegree);
    const double sinA = std::sin(a * kFlowRadiansPerDegree);
    const double cosA = std::cos(a * kFlowRadiansPerDegree);
    // The side the aspect leans to takes the sine of the smaller angle a: the model's rule,
    // kept as it is, although it gives the nearer side the smaller share.
    double before = d <= 0.0 ? sinA * cosD : cosA * cosD; // towards main - 1
    double after = d <= 0.0 ? cosA * cosD : sinA * cosD;  // towards main + 1
    if (before < kSmallestShare) before = 0.0;
    if (after < kSmallestShare) after = 0.0;
    if (SingleDirection(method)) before = after = 0.0;
    share[main] = cosD;
    // Where the contours converge the water keeps together in the main direction.
    if (planCurvature <= 0.0) {
      share[PreviousDirection(main)] = before;
      share[NextDirection(main)] = after;
    }
    for (int j = 1; j <= 8; ++j)
      if (z0 - w.Surface(j) < 0.0) share[j] = 0.0;
    double sum = 0.0;
    for (int j = 1; j <= 8; ++j)
      sum += share[j];
    if (sum != 0.0)
      Normalise(share, sum, fault);
    else
      cellClass = kBorderCell;
  }

  if (cellClass == kBorderCell || slope == 0.0) {
    for (int j = 1; j <= 8; ++j) {
      if (!w.inZone[j]) continue;
      const double drop = z0 - w.Surface(j);
      if (drop > kSmallestDrop) share[j] = IsDiagonal(j) ? drop / kWeightDiagonal : drop;
    }
    if (SingleDirection(method)) {
      const int best = LargestLevel(share);
      share.fill(0.0);
      if (best > 0) share[best] = 1.0;
    } else {
      double sum = 0.0;
      for (int j = 1; j <= 8; ++j)
        sum += share[j];
      if (sum > 0.0) Normalise(share, sum, fault);
    }
    weights.dominant = LargestLevel(share);
  }

  weights.stableCount = CountStableShares(share, old, k);
  return fault;
}

int CountStableShares(const std::array<double, 9>& now, const std::array<double, 9>& before,
                      int k) {
  int count = 0;
  if (k > 0)
    for (int j = 1; j <= 8; ++j)
      if (std::fabs(now[j] - before[j]) <= kStableShareChange) ++count;
  return count;
}

double ComputePlanCurvature(const std::array<double, 9>& z, double cellSize, double nodata) {
  for (double value : z)
    if (value == nodata) return nodata;
  const double l = cellSize;
  const double g = (z[1] - z[7]) / (2.0 * l);
  const double h = (z[5] - z[3]) / (2.0 * l);
  if (g == 0.0 && h == 0.0) return 0.0;
  const double d = ((z[1] + z[7]) / 2.0 - z[4]) / (l * l);
  const double e = ((z[3] + z[5]) / 2.0 - z[4]) / (l * l);
  const double f = (z[2] + z[6] - z[0] - z[8]) / (4.0 * l * l);
  return 2.0 * (d * h * h + e * g * g - f * g * h) / (g * g + h * h);
}

double PlanCurvatureAt(double** dem, int nrows, int ncols, int row, int col, double cellSize,
                       double nodata) {
  if (row <= 1 || row >= nrows || col <= 1 || col >= ncols) return nodata;
  std::array<double, 9> z{};
  for (int r = -1; r <= 1; ++r)
    for (int c = -1; c <= 1; ++c)
      z[static_cast<std::size_t>((r + 1) * 3 + c + 1)] = dem[row + r][col + c];
  return ComputePlanCurvature(z, cellSize, nodata);
}

double FillFromNeighbours(double** grid, int nrows, int ncols, int row, int col, double nodata) {
  double sum = 0.0;
  int count = 0;
  for (int r = row - 1; r <= row + 1; ++r)
    for (int c = col - 1; c <= col + 1; ++c) {
      if ((r == row && c == col) || r < 1 || r > nrows || c < 1 || c > ncols) continue;
      if (grid[r][c] == nodata) continue;
      sum += grid[r][c];
      ++count;
    }
  if (count > 0) grid[row][col] = sum / count;
  return grid[row][col];
}

} // namespace torrix
