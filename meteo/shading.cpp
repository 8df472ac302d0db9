#include "meteo/shading.h"

#include "core/cellloop.h"
#include "core/constants.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace torrix {

namespace {

// Rays a thread follows one after the other: 32 neighbouring cells span four cache lines of a
// grid row, so that only the lines at a bundle's edges are written by two threads.
constexpr int kRaysPerBundle = 32;

// How every ray of one sun position moves.
struct RayPlan {
  int columnStep = 0;    // -1 or +1: column change of a step away from the sun
  int rowStep = 0;       // -1 or +1: row change
  bool eastWest = false; // one column per step (else one row per step)
  int denominator = 0;   // of the line stepping: the grid's extent along the major axis
  int increment = 0;     // minor-axis advance per step, in units of 1 / denominator
  double drop = 0.0;     // sinking of the ray per step [m]
};

RayPlan PlanRays(int nrows, int ncols, double cellsize, double azimuth, double elevation) {
  RayPlan plan;
  int columnDirection = 0, rowDirection = 0; // towards the sun's quadrant
  // The quadrants are bounded with the pi of the sun's azimuth (core/sungeometry.cpp), so that
  // an azimuth exactly on a bound falls where the azimuth's own rounding puts it.
  if (azimuth <= kGeometryHalfPi) {
    columnDirection = 1, rowDirection = 1;
  } else if (azimuth <= kGeometryPi) {
    columnDirection = 1, rowDirection = -1;
  } else if (azimuth <= 3.0 * kGeometryHalfPi) {
    columnDirection = -1, rowDirection = -1;
  } else {
    columnDirection = -1, rowDirection = 1;
  }
  plan.columnStep = -columnDirection;
  plan.rowStep = rowDirection;
  const double s = std::sin(azimuth), c = std::cos(azimuth);
  const double rise = std::tan(elevation);
  plan.eastWest = std::fabs(c) <= 0.707106781; // cos 45 degrees, to the model's 9 digits
  // The ratio of the minor to the major advance is taken to a billionth: at exactly 45 degrees
  // sin / cos rounds just below 1, and a plain truncation would bend the ray off the diagonal
  // by one cell every `denominator` steps.
  auto truncate = [](double x) { return static_cast<int>(x + 1e-9 * (1.0 + x)); };
  if (plan.eastWest) {
    plan.denominator = ncols;
    plan.increment = truncate(std::fabs(ncols * c / s));
    plan.drop = std::fabs(cellsize / s) * rise;
  } else {
    plan.denominator = nrows;
    plan.increment = truncate(std::fabs(nrows * s / c));
    plan.drop = std::fabs(cellsize / c) * rise;
  }
  return plan;
}

// A ray of the family that starts along the sun's edge of the minor axis (see ShadeTerrain),
// other than the one from the corner, meets cells that the rays started nearer the sun meet
// later in the ordered sweep: shared says so, and the ray then marks only the cells no such
// ray reaches.
// shadow null: only the bits are set. AtomicBits: other sweeps set other bits of the same words
// at the same time.
template <bool AtomicBits>
void FollowRay(const TerrainGrids& t, const RayPlan& plan, int row, int column, bool shared,
               double** shadow, const ShadowBits* bits) {
  double height = t.elevation[row][column];
  int error = -(plan.denominator / 2);
  for (;;) {
    if (plan.eastWest) {
      column += plan.columnStep;
      error += plan.increment;
      if (error >= 0) {
        row += plan.rowStep;
        error -= plan.denominator;
      }
    } else {
      row += plan.rowStep;
      error += plan.increment;
      if (error >= 0) {
        column += plan.columnStep;
        error -= plan.denominator;
      }
    }
    if (row < 1 || row > t.nrows || column < 1 || column > t.ncols) return;
    // Entering on a cell without elevation, a ray east-west keeps that value until it meets
    // one with data; north-south it sinks from it. Either way it never shades before that.
    if (!plan.eastWest || height > t.nodata) height -= plan.drop;
    if (t.zones[row][column] == t.nodata) continue;
    const bool marks = !shared || error + plan.increment >= 0;
    const double ground = t.elevation[row][column];
    if (height > ground) {
      if (marks) {
        if (shadow) shadow[row][column] = 1.0;
        // The one ray of this sweep that marks a cell is the only one of it to touch the word.
        if (bits && row >= bits->firstRow && row <= bits->lastRow) {
          std::uint64_t& word = bits->words[(row - bits->firstRow) * bits->stride + column];
          if constexpr (AtomicBits)
            std::atomic_ref<std::uint64_t>(word).fetch_or(bits->mask, std::memory_order_relaxed);
          else
            word |= bits->mask;
        }
      }
    } else {
      if (marks && shadow) shadow[row][column] = 0.0;
      height = ground;
    }
  }
}

// The sun's side of a sweep: the edge row and edge column the rays enter through.
int NearRow(const TerrainGrids& t, const RayPlan& plan) {
  return plan.rowStep > 0 ? 1 : t.nrows;
}
int NearColumn(const TerrainGrids& t, const RayPlan& plan) {
  return plan.columnStep < 0 ? t.ncols : 1;
}

// Marks the basin cells of the near row and the near column lit.
void LightNearEdges(const TerrainGrids& t, const RayPlan& plan, double** shadow) {
  const int nearRow = NearRow(t, plan), nearColumn = NearColumn(t, plan);
  for (int column = 1; column <= t.ncols; ++column)
    if (t.zones[nearRow][column] != t.nodata) shadow[nearRow][column] = 0.0;
  for (int row = 1; row <= t.nrows; ++row)
    if (t.zones[row][nearColumn] != t.nodata) shadow[row][nearColumn] = 0.0;
}

// The rays a sweep follows: nrows - 1 from the near column, then ncols from the near row.
int RayCount(const TerrainGrids& t) {
  return t.nrows - 1 + t.ncols;
}
int BundleCount(const TerrainGrids& t) {
  return (RayCount(t) - 1) / kRaysPerBundle + 1;
}

// Follows the rays of one bundle of a sweep (see ShadeTerrain for the order they stand for).
template <bool AtomicBits>
void FollowBundle(const TerrainGrids& t, const RayPlan& plan, int bundle, double** shadow,
                  const ShadowBits* bits) {
  const int nearRow = NearRow(t, plan), nearColumn = NearColumn(t, plan);
  const int last = std::min(RayCount(t), (bundle + 1) * kRaysPerBundle) - 1;
  for (int ray = bundle * kRaysPerBundle; ray <= last; ++ray) {
    if (ray < t.nrows - 1) {
      const int row = plan.rowStep > 0 ? t.nrows - ray : 1 + ray;
      // On the minor axis's sun edge when the rays step by rows.
      FollowRay<AtomicBits>(t, plan, row, nearColumn, !plan.eastWest, shadow, bits);
    } else {
      const int i = ray - (t.nrows - 1);
      const int column = plan.columnStep < 0 ? 1 + i : t.ncols - i;
      FollowRay<AtomicBits>(t, plan, nearRow, column, plan.eastWest && column != nearColumn, shadow,
                            bits);
    }
  }
}

// `count` bundles spanned as the rows of a cell loop: the cells a bundle meets, at most, let
// the loop run in parallel where a grid would.
CellSpan BundleSpan(const TerrainGrids& t, int count) {
  CellSpan bundles;
  bundles.firstRow = 0;
  bundles.lastRow = count - 1;
  bundles.ncols = kRaysPerBundle * std::max(t.nrows, t.ncols);
  return bundles;
}

} // namespace

void ShadeTerrain(const TerrainGrids& terrain, double azimuth, double elevation, double** shadow,
                  const ShadowBits* bits) {
  if (terrain.nrows < 1 || terrain.ncols < 1) return;
  const RayPlan plan = PlanRays(terrain.nrows, terrain.ncols, terrain.cellsize, azimuth, elevation);
  // The ordered sweep: every other row, from the far edge towards the near one, from its edge
  // column (rays 0 .. nrows - 2); then the near edge row, from the side away from the sun
  // towards it (the rest). The last mark a cell gets stands.
  //
  // The rays run in parallel and still leave that mark. All rays step alike, so a ray started
  // s cells along the major axis from the sun's edge is that edge's ray moved by s, and the
  // rays from the major axis's sun edge (its other cells moved along the minor axis) never
  // meet one another. Those from the minor axis's sun edge meet one another only: at a cell
  // that several reach, the ray started farthest along the major axis towards the sun goes
  // last in the order and came the most steps; it is the one whose next step leaves the
  // cell's line on the minor axis, or the corner ray. Each ray marks exactly the cells it
  // would have marked last, so no two write one cell and no cell depends on the threads.
  //
  // Neighbouring rays run side by side and mark neighbouring cells, often of one cache line:
  // a thread takes a bundle of them, so that threads do not write into one another's lines at
  // every step (which made the sweep slower on 8 threads than on one), and the rays of a bundle
  // find the cells of their neighbour still in the cache.
  //
  // Every basin cell off the two near edges is reached by a ray: a cell k steps from the near
  // column lies on the ray from that column's row off(k) back, where off(k), the minor-axis
  // advance after k steps, grows by at most one a step; where that row is outside the grid, a
  // ray from the near row that reached the cell's row after fewer steps does. So the sweep
  // marks every cell once the near edges, whose cells only start rays, are lit beforehand
  // (a ray that reaches one of them later marks it anew): no pass over the grid clears it.
  LightNearEdges(terrain, plan, shadow);
  ForEachRow(BundleSpan(terrain, BundleCount(terrain)),
             [&terrain, &plan, shadow, bits](int bundle, int, int) {
               FollowBundle<false>(terrain, plan, bundle, shadow, bits);
             });
}

void ShadeTerrainForSuns(const TerrainGrids& terrain, const std::vector<SweepSun>& suns,
                         double** shadow, const ShadowBits& bits) {
  if (terrain.nrows < 1 || terrain.ncols < 1 || suns.empty()) return;
  std::vector<RayPlan> plans;
  std::vector<ShadowBits> sunBits(suns.size(), bits);
  for (std::size_t k = 0; k < suns.size(); ++k) {
    plans.push_back(PlanRays(terrain.nrows, terrain.ncols, terrain.cellsize, suns[k].azimuth,
                             suns[k].elevation));
    sunBits[k].mask = suns[k].mask;
  }
  if (shadow) LightNearEdges(terrain, plans.back(), shadow);
  // Every bundle of every sweep is a task of its own: the tasks of a short sweep fill in where
  // those of a long one would leave threads idle.
  const int perSun = BundleCount(terrain);
  const int lastSun = static_cast<int>(suns.size()) - 1;
  ForEachRow(BundleSpan(terrain, perSun * static_cast<int>(suns.size())), [&](int task, int, int) {
    const int k = task / perSun;
    FollowBundle<true>(terrain, plans[static_cast<std::size_t>(k)], task % perSun,
                       k == lastSun ? shadow : nullptr, &sunBits[static_cast<std::size_t>(k)]);
  });
}

} // namespace torrix
