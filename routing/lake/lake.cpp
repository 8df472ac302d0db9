// The level-volume table of a lake, its flat level over the cells, and its groundwater volume.
#include "routing/lake/lake.h"

#include "core/signals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace torrix {

namespace {
constexpr double kFineStep = 0.01;   // [m]
constexpr double kMediumStep = 0.02; // [m]
constexpr double kCoarseStep = 0.05; // [m]
constexpr double kFineDepth = 4.0;   // [m] of the fine band
constexpr double kMediumDepth = 10.0;
constexpr int kFineMax = 400;
constexpr int kMediumMax = 500;
// Depths come from differences of levels: 2.5 m may arrive as 2.4999999999999. A band count
// is taken to a millionth of a step, so that such a depth gets the entries its value names.
constexpr double kCountSlack = 1e-6;
constexpr double kFluxZero = 1e-10; // [m/s]
} // namespace

LakeGeometry::LakeGeometry(std::span<const double> bottoms, double cellArea)
    : sorted_(bottoms.begin(), bottoms.end()), cellArea_(cellArea) {
  std::sort(sorted_.begin(), sorted_.end());
  prefix_.assign(sorted_.size() + 1, 0.0);
  for (std::size_t k = 0; k < sorted_.size(); ++k)
    prefix_[k + 1] = prefix_[k] + sorted_[k];
}

double LakeGeometry::VolumeAt(double level) const {
  const auto below = static_cast<std::size_t>(
      std::lower_bound(sorted_.begin(), sorted_.end(), level) - sorted_.begin());
  return cellArea_ * (static_cast<double>(below) * level - prefix_[below]);
}

double LakeGeometry::LevelOf(double volume) const {
  if (sorted_.empty() || !(cellArea_ > 0.0)) return 0.0;
  if (!(volume > 0.0)) return sorted_.front();
  const double depth = volume / cellArea_; // [m over one cell]
  // With k cells wet the level is (depth + sum of their bottoms) / k; it holds when it lies
  // between the k-th and the (k+1)-th bottom.
  const std::size_t n = sorted_.size();
  for (std::size_t k = 1; k <= n; ++k) {
    const double level = (depth + prefix_[k]) / static_cast<double>(k);
    if (k == n || level <= sorted_[k]) return level;
  }
  return sorted_.back();
}

LakeBands LakeTableBands(double depth) {
  LakeBands b;
  b.fine = depth >= kFineDepth
               ? kFineMax
               : static_cast<int>(std::floor(std::max(depth, 0.0) / kFineStep + kCountSlack));
  b.fine = std::max(b.fine, 1);
  if (depth >= kFineDepth) {
    const double below = depth - kFineDepth;
    b.medium = below >= kMediumDepth
                   ? kMediumMax
                   : static_cast<int>(std::floor(below / kMediumStep + kCountSlack));
    if (below >= kMediumDepth)
      b.coarse = static_cast<int>(std::ceil((below - kMediumDepth) / kCoarseStep - kCountSlack));
  }
  return b;
}

LakeTable BuildLakeTable(const LakeGeometry& geometry, double wmax) {
  const double bottom = geometry.Bottom();
  const LakeBands b = LakeTableBands(wmax - bottom);
  LakeTable t;
  auto add = [&](double level) {
    t.levels.push_back(level);
    t.volumes.push_back(geometry.VolumeAt(level));
  };
  for (int i = 0; i < b.fine; ++i)
    add(wmax - i * kFineStep);
  for (int j = 0; j < b.medium; ++j)
    add(wmax - kFineDepth - j * kMediumStep);
  for (int j = 0; j < b.coarse; ++j)
    add(wmax - kFineDepth - kMediumDepth - j * kCoarseStep);
  t.levels.push_back(bottom);
  t.volumes.push_back(0.0);
  return t;
}

double LakeInterpolate(const std::vector<double>& s, const std::vector<double>& r, double x) {
  const std::size_t size = s.size();
  if (size < 2) return size == 1 ? r[0] : 0.0;
  std::size_t i = 0;
  if (s[1] > x && size > 2) {
    i = 1;
    while (s[i + 1] > x && i < size - 2)
      ++i;
  }
  const double span = s[i] - s[i + 1];
  if (span == 0.0) return r[i];
  return ((s[i] - x) * r[i + 1] + (x - s[i + 1]) * r[i]) / span;
}

bool WriteLakeTable(const std::string& fileName, int code, const LakeTable& table) {
  SigintHold hold;
  std::ofstream out(fileName);
  if (!out) return false;
  char head[64];
  std::snprintf(head, sizeof head, "waterlevel-volume-table lake %d\n", code);
  out << head << "Level[m a.s.l.]\tVolume[m^3]\n";
  for (std::size_t i = 0; i < table.levels.size(); ++i)
    out << table.levels[i] << '\t' << table.volumes[i] << '\n';
  out.close();
  return !out.fail();
}

double LakeGroundwaterVolume(double qx, double baseflow, double cellArea, double stepSeconds) {
  return std::fabs(qx) > kFluxZero ? qx * cellArea * stepSeconds
                                   : -baseflow * cellArea * stepSeconds;
}

} // namespace torrix
