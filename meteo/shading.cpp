#include "meteo/shading.h"

#include "core/cellloop.h"
#include "core/constants.h"

#include <algorithm>
#include <cmath>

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
        shadow[row][column] = 1.0;
        // The one ray that marks a cell is the only one to touch its word.
        if (bits && row >= bits->firstRow && row <= bits->lastRow)
          bits->words[(row - bits->firstRow) * bits->stride + column] |= bits->mask;
      }
    } else {
      if (marks) shadow[row][column] = 0.0;
      height = ground;
    }
  }
}

// Marks the basin cells of the near row and the near column lit.
void LightNearEdges(const TerrainGrids& t, int nearRow, int nearColumn, double** shadow) {
  for (int column = 1; column <= t.ncols; ++column)
    if (t.zones[nearRow][column] != t.nodata) shadow[nearRow][column] = 0.0;
  for (int row = 1; row <= t.nrows; ++row)
    if (t.zones[row][nearColumn] != t.nodata) shadow[row][nearColumn] = 0.0;
}

} // namespace

void ShadeTerrain(const TerrainGrids& terrain, double azimuth, double elevation, double** shadow,
                  const ShadowBits* bits) {
  if (terrain.nrows < 1 || terrain.ncols < 1) return;
  const RayPlan plan = PlanRays(terrain.nrows, terrain.ncols, terrain.cellsize, azimuth, elevation);
  // The sun's side: the edge row and edge column the rays enter through.
  const int nearRow = plan.rowStep > 0 ? 1 : terrain.nrows;
  const int nearColumn = plan.columnStep < 0 ? terrain.ncols : 1;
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
  LightNearEdges(terrain, nearRow, nearColumn, shadow);
  const int nrays = terrain.nrows - 1 + terrain.ncols;
  CellSpan bundles;
  bundles.firstRow = 0;
  bundles.lastRow = (nrays - 1) / kRaysPerBundle;
  // The cells a bundle meets, at most: a sweep runs in parallel where a grid would.
  bundles.ncols = kRaysPerBundle * std::max(terrain.nrows, terrain.ncols);
  ForEachRow(bundles,
             [&terrain, &plan, nearRow, nearColumn, nrays, shadow, bits](int bundle, int, int) {
               const int last = std::min(nrays, (bundle + 1) * kRaysPerBundle) - 1;
               for (int ray = bundle * kRaysPerBundle; ray <= last; ++ray) {
                 if (ray < terrain.nrows - 1) {
                   const int row = plan.rowStep > 0 ? terrain.nrows - ray : 1 + ray;
                   // On the minor axis's sun edge when the rays step by rows.
                   FollowRay(terrain, plan, row, nearColumn, !plan.eastWest, shadow, bits);
                 } else {
                   const int i = ray - (terrain.nrows - 1);
                   const int column = plan.columnStep < 0 ? 1 + i : terrain.ncols - i;
                   FollowRay(terrain, plan, nearRow, column, plan.eastWest && column != nearColumn,
                             shadow, bits);
                 }
               }
             });
}

} // namespace torrix
