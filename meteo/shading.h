// Terrain shading: which cells of a whole grid lie in the shadow of the terrain between them
// and the sun, for one sun position.
//
// Rays of sunlight are followed across the grid away from the sun, one from every cell of the
// two grid edges that face the sun. A ray enters at its start cell's elevation and sinks by
// the sun's slope, tan(elevation) times the horizontal distance, with every step. A cell below
// the ray is shaded; any other cell is lit and lifts the ray to its own elevation. The rays
// step along the grid axis nearer to their direction (one cell per step) and move on the other
// axis by integer line stepping, so that a step needs no trigonometry. Where rays from
// neighbouring start cells meet the same cell, the later ray's mark stands: the rays from the
// far edge go first, those from the edge row facing the sun last, from the side away from the
// sun towards it.
//
// The rays run in parallel (the cell loop of core/cellloop.h); each marks only the cells where
// its mark is the one that stands in that order, so the marks do not depend on the threads.
//
// Shares of rows. Each process sweeps only its own consecutive rows, a share, and the rays that
// come into it from the rows nearer the sun carry the height with which they left those rows.
// A ray's height follows h' = max(h - drop, z) at every basin cell (z its elevation) and
// h' = h - drop elsewhere; rounding and the subtraction are monotone, so the height with which a
// ray leaves a share is max(the entering height sunk by the share's steps, the height the ray
// would have had entering at minus infinity). So a sweep of a share runs in three passes:
//   1. ShadeShare: every ray in the share's rows, those that come in entering at minus infinity
//      (no other process is waited for); it leaves each ray's height and steps at the far row;
//   2. PassOnHeights: with the true entering heights of the share before it, the true leaving
//      heights for the share after it (a few subtractions a ray, no grid);
//   3. ReshadeShare: the rays that came in, again from their true heights, until they meet the
//      height they had in the first pass; from there on the first pass's marks stand.
// The shares' marks are those of the sweep over the whole grid, bit for bit. (Where a ray sinks
// below the nodata value, east-west rays stop sinking; all heights at or below it behave alike
// at every later cell, whose elevation is never below it, so the passed-on height may differ
// from the whole sweep's there without changing a mark.)
//
// Rows run from north (row 1) to south, columns from west (column 1) to east; the azimuth is
// clockwise from north [rad]. Cells outside the basin (zone nodata) are passed over: they are
// not marked and do not lift or stop a ray.
#pragma once

#include <cstdint>
#include <vector>

namespace torrix {

// The grid, rows and columns from 1; elevation and zones need to hold only the rows of the share
// swept.
struct TerrainGrids {
  int nrows = 0, ncols = 0;
  double cellsize = 0.0;                    // [m]
  double nodata = -9999.0;                  // of the elevation and zone grids
  const double* const* elevation = nullptr; // [m]
  const double* const* zones = nullptr;     // nodata outside the basin
};

// Where a sweep also records its shaded cells as one bit of a word per cell: the words of rows
// firstRow .. lastRow, stride words per row from column 0.
struct ShadowBits {
  std::uint64_t* words = nullptr;
  int firstRow = 1, lastRow = 0;
  long stride = 0;
  std::uint64_t mask = 0; // the bit of this sweep
};

// Marks shadow[row][column] 1 (shaded) or 0 (lit) for every cell of the basin (the start cells
// of the rays lit); cells outside it keep their values. With bits, every cell it marks shaded
// within their rows gets the mask set as well (other words are left alone). The sun must stand
// above the horizon (elevation > 0 rad). Call it outside parallel regions.
void ShadeTerrain(const TerrainGrids& terrain, double azimuth, double elevation, double** shadow,
                  const ShadowBits* bits = nullptr);

// A sun position of a group of sweeps, and the bit of the cells it shades.
struct SweepSun {
  double azimuth = 0.0, elevation = 0.0; // [rad]; the sun above the horizon
  std::uint64_t mask = 0;
};

// The sweeps of several sun positions, all in one parallel loop: every position sets its own
// bit in the words of bits (whose mask is not used), as ShadeTerrain would one position after
// the other, and shadow (unless null) gets the marks of the last position. Call it outside
// parallel regions.
void ShadeTerrainForSuns(const TerrainGrids& terrain, const std::vector<SweepSun>& suns,
                         double** shadow, const ShadowBits& bits);

// Rows firstRow..lastRow of the grid, swept by one process.
struct SweepShare {
  int firstRow = 1, lastRow = 0;
};

// The rays of a sweep: nrows - 1 from the sun's edge column, then ncols from its edge row; they
// are numbered in that order, and the heights passed between shares are indexed so.
int SweepRayCount(const TerrainGrids& terrain);
// The row direction of the rays: +1 to the south (sun in the north half), -1 to the north.
int SweepRowStep(double azimuth);

// What the first pass leaves per ray: for the rays that leave the share through its far row
// (into the share after it), the height [m] with which they leave and the steps they took in the
// share (steps -1: the ray does not leave that way), and whether they came in from the share
// before (else they started in the share).
struct ShareExits {
  std::vector<double> height;
  std::vector<int> steps;
  std::vector<char> entered;
};

// First pass over share for each sun, in one parallel loop: the rays that come in enter at
// minus infinity. Each sun sets its bit in bits (whose mask is not used) on the cells of bits'
// rows it shades; shadow (rows of the share, unless null) gets the marks of the last sun, its
// near edges lit. exits (unless null) gets one entry per sun. Call it outside parallel regions.
void ShadeShare(const TerrainGrids& terrain, const SweepShare& share,
                const std::vector<SweepSun>& suns, double** shadow, const ShadowBits& bits,
                std::vector<ShareExits>* exits);

// The heights [m] with which the rays leave a share into the share after it (SweepRayCount
// values, -infinity for rays that do not), from the heights with which they entered it
// (entering: as leaving of the share before; null for the first share) and its first pass's
// exits.
void PassOnHeights(const TerrainGrids& terrain, const SweepSun& sun, const ShareExits& exits,
                   const double* entering, double* leaving);

// Third pass: the rays that came into share, from their heights in entering (one list per sun,
// null for a sun whose share is the first), until they meet their first-pass heights; marks and
// bits as ShadeShare, whose marks it corrects. Call it outside parallel regions.
void ReshadeShare(const TerrainGrids& terrain, const SweepShare& share,
                  const std::vector<SweepSun>& suns, const std::vector<const double*>& entering,
                  double** shadow, const ShadowBits& bits);

} // namespace torrix
