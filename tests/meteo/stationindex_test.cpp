// The bucket index of stations gives what a scan over every station gives: the first of the
// nearest stations and the first station inside a box, for meshes with ties (regular spacing),
// duplicates, stations in one line, a single station, and points far outside.
#include "meteo/stationindex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

struct Layout {
  std::string what;
  std::vector<double> x, y; // [1..n]
  double bucket;
};

int ScanNearest(const Layout& l, double px, double py) {
  int nearest = 0;
  double best = 1e300;
  for (std::size_t s = 1; s < l.x.size(); ++s) {
    const double dx = l.x[s] - px, dy = l.y[s] - py;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d < best) {
      best = d;
      nearest = static_cast<int>(s);
    }
  }
  return nearest;
}

int ScanBox(const Layout& l, double x0, double x1, double y0, double y1) {
  for (std::size_t s = 1; s < l.x.size(); ++s)
    if (x0 < l.x[s] && l.x[s] < x1 && y0 < l.y[s] && l.y[s] < y1) return static_cast<int>(s);
  return 0;
}

std::vector<Layout> Layouts() {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> u(0.0, 10000.0);
  std::vector<Layout> layouts;
  Layout scattered{"scattered", {0.0}, {0.0}, 800.0};
  for (int k = 0; k < 300; ++k) {
    scattered.x.push_back(u(random));
    scattered.y.push_back(u(random));
  }
  layouts.push_back(scattered);
  // A regular mesh listed column by column: points halfway between nodes tie.
  Layout regular{"regular mesh", {0.0}, {0.0}, 1000.0};
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 9; ++j) {
      regular.x.push_back(1000.0 * i);
      regular.y.push_back(1000.0 * j);
    }
  layouts.push_back(regular);
  Layout duplicates = regular;
  duplicates.what = "every node twice";
  duplicates.x.insert(duplicates.x.end(), regular.x.begin() + 1, regular.x.end());
  duplicates.y.insert(duplicates.y.end(), regular.y.begin() + 1, regular.y.end());
  duplicates.bucket = -9999.0; // the index chooses its own
  layouts.push_back(duplicates);
  Layout row{
      "one row", {0.0, 0.0, 500.0, 1000.0, 1500.0}, {0.0, 200.0, 200.0, 200.0, 200.0}, -9999.0};
  layouts.push_back(row);
  layouts.push_back({"one station", {0.0, 4000.0}, {0.0, 4000.0}, 1000.0});
  layouts.push_back({"tiny buckets", regular.x, regular.y, 0.5});
  return layouts;
}

TEST(StationIndex, NearestAndBoxAsAScanOfEveryStation) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> near(-2000.0, 13000.0), far(-1e6, 1e6);
  std::uniform_real_distribution<double> side(0.0, 3000.0);
  for (const Layout& l : Layouts()) {
    const int n = static_cast<int>(l.x.size()) - 1;
    const torrix::StationIndex index(l.x.data(), l.y.data(), n, l.bucket);
    for (int q = 0; q < 4000; ++q) {
      // Points on the regular nodes' halfway lines too, where the stations tie.
      double px = q % 4 == 0 ? far(random) : near(random);
      double py = q % 4 == 0 ? far(random) : near(random);
      if (q % 3 == 1) px = 500.0 + 1000.0 * std::floor(px / 1000.0);
      if (q % 5 == 2) py = 500.0 + 1000.0 * std::floor(py / 1000.0);
      ASSERT_EQ(index.Nearest(px, py), ScanNearest(l, px, py)) << l.what << " " << px << " " << py;
      const double x1 = px + side(random), y1 = py + side(random);
      ASSERT_EQ(index.FirstInBox(px, x1, py, y1), ScanBox(l, px, x1, py, y1))
          << l.what << " " << px << " " << py;
    }
    // Empty boxes and boxes whose bounds lie on stations (strict bounds).
    EXPECT_EQ(index.FirstInBox(5.0, 5.0, -1e9, 1e9), 0) << l.what;
    EXPECT_EQ(index.FirstInBox(10.0, -10.0, -1e9, 1e9), 0) << l.what;
    EXPECT_EQ(index.FirstInBox(l.x[1], l.x[1] + 1e-9, -1e9, 1e9),
              ScanBox(l, l.x[1], l.x[1] + 1e-9, -1e9, 1e9))
        << l.what;
  }
  const torrix::StationIndex none(nullptr, nullptr, 0, 100.0);
  EXPECT_EQ(none.Nearest(0.0, 0.0), 0);
  EXPECT_EQ(none.FirstInBox(-1.0, 1.0, -1.0, 1.0), 0);
}

} // namespace
