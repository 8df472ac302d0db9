// Terrain shading: the rays of one sun position planned and followed across the grid, by shares
// of rows that pass their rays' heights on to the next share, and the same for several suns.
#include "meteo/shading.h"

#include "core/cellloop.h"
#include "core/constants.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <type_traits>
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

// Where a ray stands before a step: its cell, the error term of its line stepping and its
// height [m].
struct RayState {
  int row = 0, column = 0;
  int error = 0;
  double height = 0.0;
};

// One step away from the sun.
inline void Step(const RayPlan& plan, RayState& s) {
  if (plan.eastWest) {
    s.column += plan.columnStep;
    s.error += plan.increment;
    if (s.error >= 0) {
      s.row += plan.rowStep;
      s.error -= plan.denominator;
    }
  } else {
    s.row += plan.rowStep;
    s.error += plan.increment;
    if (s.error >= 0) {
      s.column += plan.columnStep;
      s.error -= plan.denominator;
    }
  }
}

// The sinking of a step. Entering on a cell without elevation, a ray east-west keeps that value
// until it meets one with data; north-south it sinks from it. Either way it never shades before
// that.
inline double Sink(const RayPlan& plan, double height, double nodata) {
  return !plan.eastWest || height > nodata ? height - plan.drop : height;
}

template <bool AtomicBits> void SetBit(std::uint64_t& word, std::uint64_t mask, bool on) {
  if constexpr (AtomicBits) {
    if (on)
      std::atomic_ref<std::uint64_t>(word).fetch_or(mask, std::memory_order_relaxed);
    else
      std::atomic_ref<std::uint64_t>(word).fetch_and(~mask, std::memory_order_relaxed);
  } else {
    word = on ? word | mask : word & ~mask;
  }
}

std::uint64_t* BitWord(const ShadowBits* bits, int row, int column) {
  if (!bits || row < bits->firstRow || row > bits->lastRow) return nullptr;
  return &bits->words[(row - bits->firstRow) * bits->stride + column];
}

// The sun's side of a sweep: the edge row and edge column the rays enter through.
int NearRow(const TerrainGrids& t, const RayPlan& plan) {
  return plan.rowStep > 0 ? 1 : t.nrows;
}
int NearColumn(const TerrainGrids& t, const RayPlan& plan) {
  return plan.columnStep < 0 ? t.ncols : 1;
}

// Ray `ray` of a sweep (see ShadeTerrain for the order), where it comes into share: its state
// before its first step in the share, whether it came in from the share before (its height
// then minus infinity) and whether it marks only the cells no later ray reaches (shared). False
// when it never steps into the share.
//
// A ray from the minor axis's sun edge, other than the one from the corner, meets cells that
// the rays started nearer the sun meet later in the ordered sweep: shared says so.
bool RayEntry(const TerrainGrids& t, const RayPlan& plan, const SweepShare& share, int ray,
              RayState& state, bool& entered, bool& shared) {
  int row = 0, column = 0;
  if (ray < t.nrows - 1) {
    row = plan.rowStep > 0 ? t.nrows - ray : 1 + ray;
    column = NearColumn(t, plan);
    shared = !plan.eastWest;
  } else {
    const int i = ray - (t.nrows - 1);
    row = NearRow(t, plan);
    column = plan.columnStep < 0 ? 1 + i : t.ncols - i;
    shared = plan.eastWest && column != NearColumn(t, plan);
  }
  const int firstError = -(plan.denominator / 2);
  if (row >= share.firstRow && row <= share.lastRow) {
    state = {row, column, firstError, t.elevation[row][column]};
    entered = false;
    return true;
  }
  // Rows the ray has to advance to reach the share; it moves away from the sun only.
  const long rows = plan.rowStep > 0 ? share.firstRow - row : row - share.lastRow;
  if (rows <= 0) return false;
  // All rays step alike: after k steps the minor axis has advanced m(k) = floor((e0 + k inc) /
  // den) + 1 cells, e0 the first error term (the term stays in [-den, 0) after each step), so
  // the state at any step follows without walking there.
  const long den = plan.denominator, inc = plan.increment, e0 = firstError;
  auto minorAfter = [&](long k) { return e0 + k * inc >= 0 ? (e0 + k * inc) / den + 1 : 0L; };
  long k = 0; // the first step into the share
  long columns = 0;
  if (plan.eastWest) {
    if (inc == 0 || den < 2) return false;
    k = ((rows - 1) * den - e0 + inc - 1) / inc;
    columns = k;
  } else {
    if (den < 2) return false;
    k = rows;
    columns = minorAfter(k);
  }
  const long lastColumn = column + columns * plan.columnStep;
  if (lastColumn < 1 || lastColumn > t.ncols) return false;
  const long before = k - 1;
  const long minor = minorAfter(before);
  if (plan.eastWest) {
    state.row = static_cast<int>(row + minor * plan.rowStep);
    state.column = static_cast<int>(column + before * plan.columnStep);
  } else {
    state.row = static_cast<int>(row + before * plan.rowStep);
    state.column = static_cast<int>(column + minor * plan.columnStep);
  }
  state.error = static_cast<int>(e0 + before * inc - minor * den);
  state.height = -std::numeric_limits<double>::infinity();
  entered = true;
  return true;
}

bool Outside(const TerrainGrids& t, const RayState& s) {
  return s.row < 1 || s.row > t.nrows || s.column < 1 || s.column > t.ncols;
}
bool OutsideShare(const SweepShare& share, const RayState& s) {
  return s.row < share.firstRow || s.row > share.lastRow;
}

// Follows a ray through the share, marking the cells it owns (marks: see RayEntry), and notes
// in exits (unless null) the height and steps with which it leaves through the far row.
// shadow null: only the bits are set. AtomicBits: other sweeps set other bits of the same words
// at the same time.
template <bool AtomicBits>
void FollowRay(const TerrainGrids& t, const RayPlan& plan, const SweepShare& share, int ray,
               double** shadow, const ShadowBits* bits, ShareExits* exits) {
  RayState s;
  bool entered = false, shared = false;
  if (!RayEntry(t, plan, share, ray, s, entered, shared)) return;
  const std::size_t index = static_cast<std::size_t>(ray);
  for (int steps = 0;; ++steps) {
    Step(plan, s);
    if (Outside(t, s)) return;
    if (OutsideShare(share, s)) {
      if (exits) {
        exits->height[index] = s.height;
        exits->steps[index] = steps;
        exits->entered[index] = entered;
      }
      return;
    }
    s.height = Sink(plan, s.height, t.nodata);
    if (t.zones[s.row][s.column] == t.nodata) continue;
    const bool marks = !shared || s.error + plan.increment >= 0;
    const double ground = t.elevation[s.row][s.column];
    const bool shaded = s.height > ground;
    if (!shaded) s.height = ground;
    if (!marks) continue;
    if (shadow) shadow[s.row][s.column] = shaded ? 1.0 : 0.0;
    // The one ray of this sweep that marks a cell is the only one of it to touch the word.
    if (shaded)
      if (std::uint64_t* word = BitWord(bits, s.row, s.column))
        SetBit<AtomicBits>(*word, bits->mask, true);
  }
}

// Follows a ray that came into the share from its true height `truth` beside the height of
// the first pass, until the two meet: from there on the first pass's marks stand.
template <bool AtomicBits>
void ReshadeRay(const TerrainGrids& t, const RayPlan& plan, const SweepShare& share, int ray,
                double truth, double** shadow, const ShadowBits* bits) {
  RayState s;
  bool entered = false, shared = false;
  if (!RayEntry(t, plan, share, ray, s, entered, shared) || !entered) return;
  double alone = s.height; // the first pass's
  for (;;) {
    Step(plan, s);
    if (Outside(t, s) || OutsideShare(share, s)) return;
    truth = Sink(plan, truth, t.nodata);
    alone = Sink(plan, alone, t.nodata);
    if (t.zones[s.row][s.column] != t.nodata) {
      const bool marks = !shared || s.error + plan.increment >= 0;
      const double ground = t.elevation[s.row][s.column];
      const bool shaded = truth > ground, shadedAlone = alone > ground;
      if (!shaded) truth = ground;
      if (!shadedAlone) alone = ground;
      if (marks) {
        if (shadow) shadow[s.row][s.column] = shaded ? 1.0 : 0.0;
        if (shaded != shadedAlone)
          if (std::uint64_t* word = BitWord(bits, s.row, s.column))
            SetBit<AtomicBits>(*word, bits->mask, shaded);
      }
    }
    if (truth == alone) return;
  }
}

// Marks the basin cells of the near row and the near column in the share lit.
void LightNearEdges(const TerrainGrids& t, const SweepShare& share, const RayPlan& plan,
                    double** shadow) {
  const int nearRow = NearRow(t, plan), nearColumn = NearColumn(t, plan);
  if (nearRow >= share.firstRow && nearRow <= share.lastRow)
    for (int column = 1; column <= t.ncols; ++column)
      if (t.zones[nearRow][column] != t.nodata) shadow[nearRow][column] = 0.0;
  for (int row = share.firstRow; row <= share.lastRow; ++row)
    if (t.zones[row][nearColumn] != t.nodata) shadow[row][nearColumn] = 0.0;
}

int BundleCount(const TerrainGrids& t) {
  return (SweepRayCount(t) - 1) / kRaysPerBundle + 1;
}

// The rays of one bundle, as a range of ray numbers.
std::array<int, 2> BundleRays(const TerrainGrids& t, int bundle) {
  return {bundle * kRaysPerBundle, std::min(SweepRayCount(t), (bundle + 1) * kRaysPerBundle) - 1};
}

// `count` bundles spanned as the rows of a cell loop: the cells a bundle meets, at most, let
// the loop run in parallel where a grid would.
CellSpan BundleSpan(const TerrainGrids& t, const SweepShare& share, int count) {
  CellSpan bundles;
  bundles.firstRow = 0;
  bundles.lastRow = count - 1;
  const int rows = std::max(share.lastRow - share.firstRow + 1, 1);
  bundles.ncols = kRaysPerBundle * std::max(rows, t.ncols);
  return bundles;
}

std::vector<RayPlan> PlansOf(const TerrainGrids& t, const std::vector<SweepSun>& suns) {
  std::vector<RayPlan> plans;
  for (const SweepSun& sun : suns)
    plans.push_back(PlanRays(t.nrows, t.ncols, t.cellsize, sun.azimuth, sun.elevation));
  return plans;
}

std::vector<ShadowBits> BitsOf(const std::vector<SweepSun>& suns, const ShadowBits& bits) {
  std::vector<ShadowBits> sunBits(suns.size(), bits);
  for (std::size_t k = 0; k < suns.size(); ++k)
    sunBits[k].mask = suns[k].mask;
  return sunBits;
}

// Every ray of every sun's sweep over a share: each(k, ray, marks, atomic) with the sun's index,
// the ray, the shadow grid where k is the last sun (else no grid) and whether the bits of
// several suns share a word (std::true_type then). Every bundle of every sweep is a task of its
// own: the tasks of a short sweep fill in where those of a long one would leave threads idle.
template <class Each>
void ForEachSunRay(const TerrainGrids& terrain, const SweepShare& share, std::size_t suns,
                   double** shadow, Each each) {
  const int perSun = BundleCount(terrain);
  const int lastSun = static_cast<int>(suns) - 1;
  ForEachRow(BundleSpan(terrain, share, perSun * static_cast<int>(suns)), [&](int task, int, int) {
    const std::size_t k = static_cast<std::size_t>(task / perSun);
    double** marks = static_cast<int>(k) == lastSun ? shadow : nullptr;
    const std::array<int, 2> rays = BundleRays(terrain, task % perSun);
    for (int ray = rays[0]; ray <= rays[1]; ++ray) {
      if (suns > 1)
        each(k, ray, marks, std::true_type{});
      else
        each(k, ray, marks, std::false_type{});
    }
  });
}

} // namespace

int SweepRayCount(const TerrainGrids& terrain) {
  return terrain.nrows - 1 + terrain.ncols;
}

int SweepRowStep(double azimuth) {
  // As PlanRays: rays run south when the sun stands in the north half.
  return azimuth <= kGeometryHalfPi || azimuth > 3.0 * kGeometryHalfPi ? 1 : -1;
}

void ShadeShare(const TerrainGrids& terrain, const SweepShare& share,
                const std::vector<SweepSun>& suns, double** shadow, const ShadowBits& bits,
                std::vector<ShareExits>* exits) {
  if (exits) {
    const std::size_t rays = static_cast<std::size_t>(std::max(SweepRayCount(terrain), 0));
    exits->assign(suns.size(), ShareExits{});
    for (ShareExits& e : *exits) {
      e.height.assign(rays, -std::numeric_limits<double>::infinity());
      e.steps.assign(rays, -1);
      e.entered.assign(rays, 0);
    }
  }
  if (terrain.nrows < 1 || terrain.ncols < 1 || suns.empty() || share.lastRow < share.firstRow)
    return;
  const std::vector<RayPlan> plans = PlansOf(terrain, suns);
  const std::vector<ShadowBits> sunBits = BitsOf(suns, bits);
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
  if (shadow) LightNearEdges(terrain, share, plans.back(), shadow);
  ForEachSunRay(terrain, share, suns.size(), shadow,
                [&](std::size_t k, int ray, double** marks, auto atomicBits) {
                  ShareExits* sunExits = exits ? &(*exits)[k] : nullptr;
                  FollowRay<decltype(atomicBits)::value>(terrain, plans[k], share, ray, marks,
                                                         &sunBits[k], sunExits);
                });
}

void PassOnHeights(const TerrainGrids& terrain, const SweepSun& sun, const ShareExits& exits,
                   const double* entering, double* leaving) {
  const RayPlan plan =
      PlanRays(terrain.nrows, terrain.ncols, terrain.cellsize, sun.azimuth, sun.elevation);
  const int rays = SweepRayCount(terrain);
  for (int ray = 0; ray < rays; ++ray) {
    const std::size_t i = static_cast<std::size_t>(ray);
    const int steps = exits.steps[i];
    const double alone = exits.height[i];
    if (steps < 0) {
      leaving[i] = -std::numeric_limits<double>::infinity();
      continue;
    }
    if (!exits.entered[i] || !entering) {
      leaving[i] = alone;
      continue;
    }
    // The entering height sunk step by step as the sweep sinks it; once it is no higher than
    // the first pass's height it can only stay below.
    double height = entering[i];
    for (int k = 0; k < steps && height > alone; ++k)
      height = Sink(plan, height, terrain.nodata);
    leaving[i] = std::max(height, alone);
  }
}

void ReshadeShare(const TerrainGrids& terrain, const SweepShare& share,
                  const std::vector<SweepSun>& suns, const std::vector<const double*>& entering,
                  double** shadow, const ShadowBits& bits) {
  if (terrain.nrows < 1 || terrain.ncols < 1 || suns.empty() || share.lastRow < share.firstRow)
    return;
  const std::vector<RayPlan> plans = PlansOf(terrain, suns);
  const std::vector<ShadowBits> sunBits = BitsOf(suns, bits);
  ForEachSunRay(terrain, share, suns.size(), shadow,
                [&](std::size_t k, int ray, double** marks, auto atomicBits) {
                  const double* heights = entering[k];
                  if (!heights) return;
                  ReshadeRay<decltype(atomicBits)::value>(terrain, plans[k], share, ray,
                                                          heights[static_cast<std::size_t>(ray)],
                                                          marks, &sunBits[k]);
                });
}

void ShadeTerrain(const TerrainGrids& terrain, double azimuth, double elevation, double** shadow,
                  const ShadowBits* bits) {
  ShadowBits none;
  const ShadowBits& used = bits ? *bits : none;
  ShadeShare(terrain, SweepShare{1, terrain.nrows}, {{azimuth, elevation, used.mask}}, shadow, used,
             nullptr);
}

void ShadeTerrainForSuns(const TerrainGrids& terrain, const std::vector<SweepSun>& suns,
                         double** shadow, const ShadowBits& bits) {
  ShadeShare(terrain, SweepShare{1, terrain.nrows}, suns, shadow, bits, nullptr);
}

} // namespace torrix
