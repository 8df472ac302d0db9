// StationIndex: the stations sorted into buckets, and the nearest station and first station in a
// box found through them.
#include "meteo/stationindex.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace torrix {

namespace {
constexpr int kMaxBuckets = 1 << 22; // per axis product; beyond it the buckets grow
} // namespace

StationIndex::StationIndex(const double* x, const double* y, int n, double bucketSize)
    : x_(x), y_(y), n_(std::max(n, 0)) {
  if (n_ == 0) {
    start_.assign(2, 0);
    return;
  }
  double xMax = x[1], yMax = y[1];
  xMin_ = x[1];
  yMin_ = y[1];
  for (int s = 2; s <= n_; ++s) {
    xMin_ = std::min(xMin_, x[s]);
    yMin_ = std::min(yMin_, y[s]);
    xMax = std::max(xMax, x[s]);
    yMax = std::max(yMax, y[s]);
  }
  const double width = xMax - xMin_, height = yMax - yMin_;
  size_ = bucketSize;
  // About one station a bucket: over the area a mesh covers, or along the line of stations
  // that lie in one row or column.
  if (!(size_ > 0.0) || !std::isfinite(size_))
    size_ = std::max(std::sqrt(width * height / n_), std::max(width, height) / n_);
  size_ = std::max(size_, std::max(width, height) / kMaxBuckets * 2.0);
  if (!(size_ > 0.0)) size_ = 1.0;
  columns_ = static_cast<int>(width / size_) + 1;
  rows_ = static_cast<int>(height / size_) + 1;
  while (static_cast<long long>(columns_) * rows_ > kMaxBuckets) {
    size_ *= 2.0;
    columns_ = static_cast<int>(width / size_) + 1;
    rows_ = static_cast<int>(height / size_) + 1;
  }
  const std::size_t buckets = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
  start_.assign(buckets + 1, 0);
  std::vector<std::size_t> bucketOf(static_cast<std::size_t>(n_) + 1);
  for (int s = 1; s <= n_; ++s) {
    bucketOf[s] = static_cast<std::size_t>(Row(y[s])) * static_cast<std::size_t>(columns_) +
                  static_cast<std::size_t>(Column(x[s]));
    ++start_[bucketOf[s] + 1];
  }
  for (std::size_t b = 0; b < buckets; ++b)
    start_[b + 1] += start_[b];
  members_.resize(static_cast<std::size_t>(n_));
  std::vector<int> next(start_.begin(), start_.end() - 1);
  // Stations in ascending order, so each bucket lists its members in array order.
  for (int s = 1; s <= n_; ++s)
    members_[static_cast<std::size_t>(next[bucketOf[s]]++)] = s;
}

int StationIndex::Column(double x) const {
  const double c = std::floor((x - xMin_) / size_);
  return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(columns_ - 1)));
}

int StationIndex::Row(double y) const {
  const double r = std::floor((y - yMin_) / size_);
  return static_cast<int>(std::clamp(r, 0.0, static_cast<double>(rows_ - 1)));
}

int StationIndex::FirstInBox(double x0, double x1, double y0, double y1) const {
  if (n_ == 0 || !(x0 < x1) || !(y0 < y1)) return 0;
  int first = 0;
  for (int r = Row(y0); r <= Row(y1); ++r)
    for (int c = Column(x0); c <= Column(x1); ++c) {
      const std::size_t b = static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_) +
                            static_cast<std::size_t>(c);
      for (int k = start_[b]; k < start_[b + 1]; ++k) {
        const int s = members_[static_cast<std::size_t>(k)];
        if (first != 0 && s > first) break; // members ascend: no earlier station follows
        if (x0 < x_[s] && x_[s] < x1 && y0 < y_[s] && y_[s] < y1) {
          first = s;
          break;
        }
      }
    }
  return first;
}

int StationIndex::Nearest(double px, double py) const {
  if (n_ == 0) return 0;
  // Rings of buckets around the point's own, until no bucket outside the rings searched can
  // hold a station as near as the best one.
  const double fc = std::floor((px - xMin_) / size_), fr = std::floor((py - yMin_) / size_);
  const double lo = -1.0, hiC = columns_, hiR = rows_;
  const long pc = static_cast<long>(std::clamp(fc, lo, hiC));
  const long pr = static_cast<long>(std::clamp(fr, lo, hiR));
  int nearest = 0;
  double best = std::numeric_limits<double>::infinity();
  auto visit = [&](long r, long c) {
    if (r < 0 || c < 0 || r >= rows_ || c >= columns_) return;
    const std::size_t b = static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_) +
                          static_cast<std::size_t>(c);
    for (int k = start_[b]; k < start_[b + 1]; ++k) {
      const int s = members_[static_cast<std::size_t>(k)];
      const double dx = x_[s] - px, dy = y_[s] - py;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (d < best || (d == best && s < nearest)) {
        best = d;
        nearest = s;
      }
    }
  };
  for (long ring = 0;; ++ring) {
    const long r0 = pr - ring, r1 = pr + ring, c0 = pc - ring, c1 = pc + ring;
    for (long c = c0; c <= c1; ++c) {
      visit(r0, c);
      if (r1 != r0) visit(r1, c);
    }
    for (long r = r0 + 1; r < r1; ++r) {
      visit(r, c0);
      if (c1 != c0) visit(r, c1);
    }
    // Every bucket searched: done.
    if (r0 <= 0 && c0 <= 0 && r1 >= rows_ - 1 && c1 >= columns_ - 1) break;
    // A station outside the searched block lies at least this far from the point (the point's
    // own bucket may lie beyond the index's edge, so measure to the block's actual sides).
    const double left = px - (xMin_ + static_cast<double>(c0) * size_);
    const double right = xMin_ + static_cast<double>(c1 + 1) * size_ - px;
    const double below = py - (yMin_ + static_cast<double>(r0) * size_);
    const double above = yMin_ + static_cast<double>(r1 + 1) * size_ - py;
    double reach = std::numeric_limits<double>::infinity();
    if (c0 > 0) reach = std::min(reach, left);
    if (c1 < columns_ - 1) reach = std::min(reach, right);
    if (r0 > 0) reach = std::min(reach, below);
    if (r1 < rows_ - 1) reach = std::min(reach, above);
    if (nearest != 0 && reach > best) break;
  }
  return nearest;
}

} // namespace torrix
