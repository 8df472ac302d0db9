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
// Rows run from north (row 1) to south, columns from west (column 1) to east; the azimuth is
// clockwise from north [rad]. Cells outside the basin (zone nodata) are passed over: they are
// not marked and do not lift or stop a ray.
#pragma once

#include <cstdint>
#include <vector>

namespace torrix {

// The whole grid as process 0 holds it, rows and columns from 1.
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

} // namespace torrix
