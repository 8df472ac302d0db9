// ShadedTerrain shading against the analytic shadows of a wall and of a pillar on flat ground.
//
// A wall of height H casts a shadow whose reach perpendicular to the wall is H / tan(e) times
// the share of the sun's horizontal direction perpendicular to the wall: a cell at the
// perpendicular distance d behind the wall is shaded exactly when the sun ray through it
// meets the wall below its top, d / |cos(a)| tan(e) < H for a wall across the north-south
// direction (the sun's azimuth a, elevation e). The expected shadows are computed here from
// that geometry, cell by cell, not from the sweep.
#include "core/memory_handling.h"
#include "meteo/shading.h"
#include "tests/support/asciigrid.h"

#include <gtest/gtest.h>

#include "core/constants.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <omp.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using torrix::kPi;
constexpr double kShadingNodata = -9999.0;

double ShadingRadians(double degrees) {
  return degrees * kPi / 180.0;
}

// A flat square basin at elevation 0 with grids for the sweep.
struct ShadedTerrain {
  memory_handling memory;
  int n;
  double cellsize = 10.0;
  double** elevation;
  double** zones;
  double** shadow;

  explicit ShadedTerrain(int size) : n(size) {
    elevation = memory.AllocMatrix(1, n, 1, n, n);
    zones = memory.AllocMatrix(1, n, 1, n, n);
    shadow = memory.AllocMatrix(1, n, 1, n, n);
    for (int r = 1; r <= n; ++r)
      for (int c = 1; c <= n; ++c) {
        zones[r][c] = 1;
        shadow[r][c] = -1; // untouched
      }
  }
  ~ShadedTerrain() {
    memory.FreeMatrix(elevation, 1, n, 1, n);
    memory.FreeMatrix(zones, 1, n, 1, n);
    memory.FreeMatrix(shadow, 1, n, 1, n);
  }
  void Shade(double azimuthDeg, double elevationDeg) {
    torrix::TerrainGrids t;
    t.nrows = t.ncols = n;
    t.cellsize = cellsize;
    t.nodata = kShadingNodata;
    t.elevation = elevation;
    t.zones = zones;
    torrix::ShadeTerrain(t, ShadingRadians(azimuthDeg), ShadingRadians(elevationDeg), shadow);
  }
};

struct SunCase {
  double azimuth; // [deg] clockwise from north
  double elevation;
};

// Every quadrant, both sides of each diagonal, and the diagonals themselves.
const SunCase kSuns[] = {{20, 25},  {45, 25},  {70, 30},  {110, 20}, {135, 25}, {160, 35},
                         {200, 25}, {225, 30}, {250, 15}, {290, 25}, {315, 25}, {340, 20}};

TEST(Shading, WallCastsTheAnalyticShadowInEveryQuadrant) {
  const int n = 61, mid = 31;
  const double height = 87.0; // [m], chosen so that no cell lies exactly on the shadow's edge
  for (const SunCase& sun : kSuns) {
    const double a = ShadingRadians(sun.azimuth), tanE = std::tan(ShadingRadians(sun.elevation));
    // The sweep steps one row per step where the sun stands more north or south than east or
    // west: a wall along a row then meets every ray at one step. Otherwise a wall along a column.
    const bool wallAlongRow = std::fabs(std::cos(a)) > std::fabs(std::sin(a)) - 1e-12;
    ShadedTerrain t(n);
    for (int i = 1; i <= n; ++i) {
      if (wallAlongRow)
        t.elevation[mid][i] = height;
      else
        t.elevation[i][mid] = height;
    }
    t.Shade(sun.azimuth, sun.elevation);

    // Cells behind the wall, far enough from the grid's sides that the ray back to the sun
    // meets the wall inside the grid.
    const double across = wallAlongRow ? std::fabs(std::cos(a)) : std::fabs(std::sin(a));
    const double along = wallAlongRow ? std::fabs(std::sin(a)) : std::fabs(std::cos(a));
    // The side of the wall away from the sun: south (+rows) for a sun in the north, east
    // (+columns) for a sun in the west.
    const int behind = wallAlongRow ? (std::cos(a) > 0 ? 1 : -1) : (std::sin(a) > 0 ? -1 : 1);
    int checked = 0, shaded = 0;
    for (int d = 1; d < mid - 1; ++d) {
      const double distance = d * t.cellsize / across; // along the sun's horizontal direction
      const bool expectShade = distance * tanE < height;
      const int reach = static_cast<int>(std::ceil(d * along / across)) + 1;
      for (int i = 1 + reach; i <= n - reach; ++i) {
        const int r = wallAlongRow ? mid + behind * d : i;
        const int c = wallAlongRow ? i : mid + behind * d;
        ++checked;
        shaded += expectShade;
        EXPECT_EQ(t.shadow[r][c], expectShade ? 1.0 : 0.0)
            << "sun " << sun.azimuth << "/" << sun.elevation << " cell " << r << "," << c
            << " distance " << d;
      }
    }
    EXPECT_GT(checked, 100) << sun.azimuth;
    EXPECT_GT(shaded, 20) << sun.azimuth;
    // On the sun's side of the wall and on the wall itself nothing is shaded.
    for (int d = 0; d < mid - 1; ++d) {
      const int r = wallAlongRow ? mid - behind * d : mid;
      const int c = wallAlongRow ? mid : mid - behind * d;
      EXPECT_NE(t.shadow[r][c], 1.0) << "sun " << sun.azimuth << " cell " << r << "," << c;
    }
  }
}

TEST(Shading, PillarShadowFollowsTheExactDiagonals) {
  // A pillar in the middle of a 21 x 21 grid; with the sun on a diagonal its shadow runs
  // cell by cell along the opposite diagonal, each step sqrt(2) cells long, and nowhere else.
  const int n = 21, mid = 11;
  const double height = 98.0; // reaches 9 diagonal cells at 35 degrees
  for (double azimuth : {45.0, 135.0, 225.0, 315.0}) {
    ShadedTerrain t(n);
    t.elevation[mid][mid] = height;
    const double elevation = 35.0;
    t.Shade(azimuth, elevation);
    const double a = ShadingRadians(azimuth);
    const int rowAway = std::cos(a) > 0 ? 1 : -1;    // sun in the north: shadow to the south
    const int columnAway = std::sin(a) > 0 ? -1 : 1; // sun in the east: shadow to the west
    std::set<std::pair<int, int>> expected;
    for (int k = 1; k < mid; ++k)
      if (k * t.cellsize * std::sqrt(2.0) * std::tan(ShadingRadians(elevation)) < height)
        expected.insert({mid + rowAway * k, mid + columnAway * k});
    EXPECT_EQ(expected.size(), 9u);
    for (int r = 1; r <= n; ++r)
      for (int c = 1; c <= n; ++c) {
        if (r == 1 || r == n || c == 1 || c == n) continue; // start cells are not marked
        EXPECT_EQ(t.shadow[r][c], expected.count({r, c}) ? 1.0 : 0.0)
            << "sun " << azimuth << " cell " << r << "," << c;
      }
  }
}

TEST(Shading, CellsOutsideTheBasinNeitherMarkedNorBlocking) {
  // A ridge outside the basin (zone nodata) casts no shadow and keeps its own mark.
  const int n = 15;
  ShadedTerrain t(n);
  for (int r = 1; r <= n; ++r) {
    t.elevation[r][5] = 500.0;
    t.zones[r][5] = kShadingNodata;
  }
  t.Shade(270.0, 20.0); // sun in the west
  // Row n is the edge row facing the sun, whose every cell starts a ray of its own.
  for (int r = 2; r < n; ++r) {
    EXPECT_EQ(t.shadow[r][5], -1.0) << r;
    for (int c = 6; c <= n; ++c)
      EXPECT_EQ(t.shadow[r][c], 0.0) << r << "," << c;
  }
  // Inside the basin the same ridge shades the cells behind it.
  for (int r = 1; r <= n; ++r)
    t.zones[r][5] = 1;
  t.Shade(270.0, 20.0);
  for (int r = 2; r < n; ++r)
    EXPECT_EQ(t.shadow[r][6], 1.0) << r;
}

// The sweep as its header describes it, one ray after the other in the stated order, each
// marking every cell it meets: nrows - 1 rays from the sun's edge column, from the far
// edge row towards the near one, then the near edge row from the side away from the sun.
// Kept here as the reference for the sweep that runs its rays in parallel.
void OrderedSweep(int nrows, int ncols, double cellsize, double** elevation, double** zones,
                  double azimuth, double elevationAngle, double** shadow) {
  int columnDirection = 0, rowDirection = 0;
  const double halfPi = torrix::kGeometryHalfPi, pi = torrix::kGeometryPi;
  if (azimuth <= halfPi) {
    columnDirection = 1, rowDirection = 1;
  } else if (azimuth <= pi) {
    columnDirection = 1, rowDirection = -1;
  } else if (azimuth <= 3.0 * halfPi) {
    columnDirection = -1, rowDirection = -1;
  } else {
    columnDirection = -1, rowDirection = 1;
  }
  const int columnStep = -columnDirection, rowStep = rowDirection;
  const double s = std::sin(azimuth), c = std::cos(azimuth), rise = std::tan(elevationAngle);
  const bool eastWest = std::fabs(c) <= 0.707106781;
  auto truncate = [](double x) { return static_cast<int>(x + 1e-9 * (1.0 + x)); };
  const int denominator = eastWest ? ncols : nrows;
  const int increment =
      eastWest ? truncate(std::fabs(ncols * c / s)) : truncate(std::fabs(nrows * s / c));
  const double drop = (eastWest ? std::fabs(cellsize / s) : std::fabs(cellsize / c)) * rise;
  auto ray = [&](int row, int column) {
    double height = elevation[row][column];
    int error = -(denominator / 2);
    for (;;) {
      if (eastWest) {
        column += columnStep;
        error += increment;
        if (error >= 0) row += rowStep, error -= denominator;
      } else {
        row += rowStep;
        error += increment;
        if (error >= 0) column += columnStep, error -= denominator;
      }
      if (row < 1 || row > nrows || column < 1 || column > ncols) return;
      if (!eastWest || height > kShadingNodata) height -= drop;
      if (zones[row][column] == kShadingNodata) continue;
      if (height > elevation[row][column]) {
        shadow[row][column] = 1.0;
      } else {
        shadow[row][column] = 0.0;
        height = elevation[row][column];
      }
    }
  };
  const int nearRow = rowStep > 0 ? 1 : nrows;
  const int nearColumn = columnStep < 0 ? ncols : 1;
  for (int i = 0; i < nrows - 1; ++i)
    ray(rowStep > 0 ? nrows - i : 1 + i, nearColumn);
  for (int i = 0; i < ncols; ++i)
    ray(nearRow, columnStep < 0 ? 1 + i : ncols - i);
}

// Rough terrain with holes, on a grid that is not square and large enough for the rays to run
// on several threads.
struct RoughTerrain {
  static constexpr int nrows = 140, ncols = 171;
  memory_handling memory;
  double** elevation = memory.AllocMatrix(1, nrows, 1, ncols, ncols);
  double** zones = memory.AllocMatrix(1, nrows, 1, ncols, ncols);
  torrix::TerrainGrids terrain;

  RoughTerrain() {
    std::uint32_t seed = 12345u;
    auto random = [&seed] { // [0, 1)
      seed = seed * 1664525u + 1013904223u;
      return static_cast<double>(seed >> 8) / 16777216.0;
    };
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) {
        elevation[r][c] = 300.0 + 80.0 * std::sin(r * 0.11) * std::cos(c * 0.07) + 25.0 * random();
        // Holes: a block outside the basin and scattered single cells, some without elevation.
        const bool hole = (r > 60 && r < 75 && c > 20 && c < 50) || random() < 0.03;
        zones[r][c] = hole ? kShadingNodata : 1.0;
        if (hole && random() < 0.5) elevation[r][c] = kShadingNodata;
      }
    terrain.nrows = nrows;
    terrain.ncols = ncols;
    terrain.cellsize = 10.0;
    terrain.nodata = kShadingNodata;
    terrain.elevation = elevation;
    terrain.zones = zones;
  }
  ~RoughTerrain() {
    memory.FreeMatrix(elevation, 1, nrows, 1, ncols);
    memory.FreeMatrix(zones, 1, nrows, 1, ncols);
  }
  double** Grid(double value) {
    double** g = memory.AllocMatrix(1, nrows, 1, ncols, ncols);
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c)
        g[r][c] = value;
    return g;
  }
  void Free(double** g) { memory.FreeMatrix(g, 1, nrows, 1, ncols); }
};

// The bits of a band of rows, as a process keeps them.
struct BandBits {
  std::vector<std::uint64_t> words;
  torrix::ShadowBits bits;
  BandBits(int firstRow, int lastRow, int ncols, std::uint64_t initial) {
    bits.firstRow = firstRow;
    bits.lastRow = lastRow;
    bits.stride = ncols + 1;
    words.assign(static_cast<std::size_t>(lastRow - firstRow + 1) * (ncols + 1), initial);
    bits.words = words.data();
  }
};

TEST(Shading, ParallelRaysLeaveTheMarksOfTheOrderedSweep) {
  // Where rays from the sun's edge row and column cross, overlap and part, a ray that marked a
  // cell it does not own in the order, or a race, shows as a cell whose mark (or shadow bit)
  // differs from the ordered sweep's.
  RoughTerrain t;
  const int nrows = t.nrows, ncols = t.ncols;
  double** expected = t.Grid(-1.0);
  double** shadow = t.Grid(-1.0);
  const double suns[][2] = {{0.0, 20.0},   {13.0, 8.0},   {44.99, 30.0}, {45.0, 5.0},
                            {46.0, 60.0},  {89.0, 3.0},   {90.0, 10.0},  {120.0, 15.0},
                            {135.0, 12.0}, {170.0, 40.0}, {180.0, 25.0}, {200.0, 6.0},
                            {225.0, 20.0}, {260.0, 2.0},  {270.0, 35.0}, {300.0, 9.0},
                            {315.0, 18.0}, {330.0, 50.0}, {359.0, 11.0}};
  const int saved = omp_get_max_threads();
  for (const auto& sun : suns) {
    const double azimuth = ShadingRadians(sun[0]), elevationAngle = ShadingRadians(sun[1]);
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c)
        expected[r][c] = -1.0;
    OrderedSweep(nrows, ncols, t.terrain.cellsize, t.elevation, t.zones, azimuth, elevationAngle,
                 expected);
    // The ordered sweep leaves alone the cells its rays only start from: lit. Any other basin
    // cell left alone would be one that the grid's clearing before a sweep used to hide.
    int unreachedInside = 0;
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c)
        if (t.zones[r][c] != kShadingNodata && expected[r][c] == -1.0) {
          expected[r][c] = 0.0;
          unreachedInside += r > 1 && r < nrows && c > 1 && c < ncols;
        }
    EXPECT_EQ(unreachedInside, 0) << "sun " << sun[0] << "/" << sun[1];
    for (int threads : {1, 4}) {
      omp_set_num_threads(threads);
      for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c)
          shadow[r][c] = -1.0;
      // Bit 0 of an earlier sweep stays.
      BandBits band(31, 117, ncols, 1u);
      band.bits.mask = std::uint64_t{1} << 5;
      torrix::ShadeTerrain(t.terrain, azimuth, elevationAngle, shadow, &band.bits);
      int differing = 0, shaded = 0, wrongBits = 0;
      for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c) {
          differing += shadow[r][c] != expected[r][c];
          shaded += expected[r][c] == 1.0;
          if (r < band.bits.firstRow || r > band.bits.lastRow) continue;
          const std::uint64_t word =
              band.words[static_cast<std::size_t>(r - band.bits.firstRow) * (ncols + 1) +
                         static_cast<std::size_t>(c)];
          wrongBits += word != (expected[r][c] == 1.0 ? (1u | band.bits.mask) : 1u);
        }
      EXPECT_EQ(differing, 0) << "sun " << sun[0] << "/" << sun[1] << ", " << threads << " threads";
      EXPECT_EQ(wrongBits, 0) << "sun " << sun[0] << "/" << sun[1] << ", " << threads << " threads";
      EXPECT_GT(shaded, 0) << "sun " << sun[0] << "/" << sun[1];
    }
  }
  omp_set_num_threads(saved);
  t.Free(expected);
  t.Free(shadow);
}

TEST(Shading, SweepsOfAGroupTogetherLeaveWhatTheyLeaveOneAfterTheOther) {
  // The sun of a day, morning to evening, in every quadrant; each sweep has its own bit (bit 0
  // set beforehand stays). Together, the sweeps run side by side and set bits of the same words
  // at once: a lost bit shows as a word that differs from the sweeps' one after the other.
  RoughTerrain t;
  const int ncols = t.ncols;
  std::vector<torrix::SweepSun> suns;
  for (int k = 0; k < 12; ++k)
    suns.push_back({ShadingRadians(60.0 + 20.0 * k),
                    ShadingRadians(4.0 + 3.0 * (k < 6 ? k : 11 - k)), std::uint64_t{1} << (k + 1)});
  double** sequential = t.Grid(-1.0);
  BandBits expected(1, t.nrows, ncols, 1u);
  for (const torrix::SweepSun& sun : suns) {
    expected.bits.mask = sun.mask;
    torrix::ShadeTerrain(t.terrain, sun.azimuth, sun.elevation, sequential, &expected.bits);
  }
  const int saved = omp_get_max_threads();
  for (int threads : {1, 4}) {
    omp_set_num_threads(threads);
    for (const bool withGrid : {true, false}) {
      double** shadow = t.Grid(-1.0);
      BandBits together(1, t.nrows, ncols, 1u);
      torrix::ShadeTerrainForSuns(t.terrain, suns, withGrid ? shadow : nullptr, together.bits);
      EXPECT_EQ(together.words, expected.words) << threads << " threads";
      // The grid holds the last sweep's marks, or stays as it was.
      double** last = withGrid ? t.Grid(-1.0) : nullptr;
      if (last) torrix::ShadeTerrain(t.terrain, suns.back().azimuth, suns.back().elevation, last);
      int differing = 0;
      for (int r = 1; r <= t.nrows; ++r)
        for (int c = 1; c <= ncols; ++c)
          differing += shadow[r][c] != (last ? last[r][c] : -1.0);
      EXPECT_EQ(differing, 0) << threads << " threads, " << (withGrid ? "with" : "without")
                              << " the grid";
      if (last) t.Free(last);
      t.Free(shadow);
    }
  }
  omp_set_num_threads(saved);
  t.Free(sequential);
}

// The sweep of a group of suns by shares of rows, one after the other as the processes of a run
// would do it: the first pass of every share, the heights passed on from share to share in the
// sun's direction, the rays that came in shaded again. cuts: the first row of every share but
// the first, rising; equal cuts make empty shares.
void SweepInShares(const torrix::TerrainGrids& terrain, const std::vector<int>& cuts,
                   const std::vector<torrix::SweepSun>& suns, double** shadow,
                   const torrix::ShadowBits& bits) {
  std::vector<torrix::SweepShare> shares;
  int first = 1;
  for (int cut : cuts) {
    shares.push_back({first, cut - 1});
    first = cut;
  }
  shares.push_back({first, terrain.nrows});
  const std::size_t rays = static_cast<std::size_t>(torrix::SweepRayCount(terrain));
  std::vector<std::vector<torrix::ShareExits>> exits(shares.size());
  for (std::size_t p = 0; p < shares.size(); ++p)
    torrix::ShadeShare(terrain, shares[p], suns, shadow, bits, &exits[p]);
  // entering[p][k]: the heights with which sun k's rays come into share p.
  std::vector<std::vector<std::vector<double>>> entering(
      shares.size(), std::vector<std::vector<double>>(suns.size()));
  for (std::size_t k = 0; k < suns.size(); ++k) {
    const bool south = torrix::SweepRowStep(suns[k].azimuth) > 0;
    std::vector<double> heights;
    for (std::size_t i = 0; i < shares.size(); ++i) {
      const std::size_t p = south ? i : shares.size() - 1 - i;
      entering[p][k] = heights;
      std::vector<double> leaving(rays);
      torrix::PassOnHeights(terrain, suns[k], exits[p][k],
                            heights.empty() ? nullptr : heights.data(), leaving.data());
      // An empty share passes nothing on: the heights go on to the next.
      if (shares[p].lastRow >= shares[p].firstRow) heights = leaving;
    }
  }
  for (std::size_t p = 0; p < shares.size(); ++p) {
    std::vector<const double*> in;
    for (std::size_t k = 0; k < suns.size(); ++k)
      in.push_back(entering[p][k].empty() ? nullptr : entering[p][k].data());
    torrix::ReshadeShare(terrain, shares[p], suns, in, shadow, bits);
  }
}

// The watershed of the region benchmark: 328 x 311 cells of 100 m, ridges up to the grid's
// edges and a basin boundary with gaps.
struct RegionTerrain {
  torrix::test::AsciiGrid dem =
      torrix::test::ReadAsciiGrid(std::string(TORRIX_EXAMPLES) + "/../bench/region/dem.asc");
  torrix::test::AsciiGrid zoneValues =
      torrix::test::ReadAsciiGrid(std::string(TORRIX_EXAMPLES) + "/../bench/region/zones.asc");
  std::vector<std::vector<double>> elevationRows, zoneRows;
  std::vector<const double*> elevation, zones;
  torrix::TerrainGrids terrain;

  RegionTerrain() {
    elevationRows.assign(static_cast<std::size_t>(dem.nrows) + 1, {});
    zoneRows.assign(static_cast<std::size_t>(dem.nrows) + 1, {});
    elevation.assign(static_cast<std::size_t>(dem.nrows) + 1, nullptr);
    zones.assign(static_cast<std::size_t>(dem.nrows) + 1, nullptr);
    for (int r = 1; r <= dem.nrows; ++r) {
      const std::size_t i = static_cast<std::size_t>(r);
      elevationRows[i].assign(static_cast<std::size_t>(dem.ncols) + 1, dem.nodata);
      zoneRows[i].assign(static_cast<std::size_t>(dem.ncols) + 1, dem.nodata);
      for (int c = 1; c <= dem.ncols; ++c) {
        elevationRows[i][static_cast<std::size_t>(c)] = dem.At(r, c);
        zoneRows[i][static_cast<std::size_t>(c)] = zoneValues.At(r, c);
      }
      elevation[i] = elevationRows[i].data();
      zones[i] = zoneRows[i].data();
    }
    terrain.nrows = dem.nrows;
    terrain.ncols = dem.ncols;
    terrain.cellsize = dem.cellsize;
    terrain.nodata = dem.nodata;
    terrain.elevation = elevation.data();
    terrain.zones = zones.data();
  }
};

TEST(Shading, SharesOfRowsLeaveTheMarksOfTheWholeSweep) {
  // Rays that come into a share with the wrong height, or are followed again where their first
  // pass was wrong, or not where it was right, show as marks or bits that differ from the sweep
  // over the whole grid. The suns stand near the quadrants' bounds (where the rays run along a
  // row or column, or turn from east-west to north-south stepping), low (long shadows that
  // cross several shares) and high (rays that sink below the nodata value). The shares cut the
  // grid in 1 to 4 parts, one of them empty.
  RegionTerrain region;
  RoughTerrain rough;
  // One bit a sun: 57 suns.
  const double azimuths[] = {0.2,   30.0,  44.99, 45.0,  46.0,  89.8,  90.0,  90.2,  134.0, 179.9,
                             180.0, 180.1, 226.0, 269.8, 270.0, 270.2, 300.0, 315.0, 359.9};
  const double elevations[] = {1.2, 12.0, 70.0};
  std::vector<torrix::SweepSun> suns;
  for (double a : azimuths)
    for (double e : elevations)
      suns.push_back({ShadingRadians(a), ShadingRadians(e), std::uint64_t{1} << suns.size()});
  struct Case {
    const char* name;
    const torrix::TerrainGrids* terrain;
    std::vector<int> cuts;
  };
  const Case cases[] = {
      {"region whole", &region.terrain, {}},
      {"region 2", &region.terrain, {170}},
      {"region 3", &region.terrain, {2, 200}},
      {"region 4", &region.terrain, {90, 91, 240}},
      {"region 4, one empty", &region.terrain, {120, 120, 327}},
      {"rough 3", &rough.terrain, {50, 68}},
      {"rough 4", &rough.terrain, {1 + 1, 70, 139}},
  };
  const int saved = omp_get_max_threads();
  for (const Case& c : cases) {
    const torrix::TerrainGrids& t = *c.terrain;
    std::vector<double> wholeCells(static_cast<std::size_t>(t.nrows + 1) * (t.ncols + 1), -1.0);
    std::vector<double*> whole(static_cast<std::size_t>(t.nrows) + 1);
    for (int r = 1; r <= t.nrows; ++r)
      whole[static_cast<std::size_t>(r)] =
          wholeCells.data() + static_cast<std::size_t>(r) * (t.ncols + 1);
    BandBits expected(1, t.nrows, t.ncols, 0u);
    torrix::ShadeTerrainForSuns(t, suns, whole.data(), expected.bits);
    for (int threads : {1, 4}) {
      omp_set_num_threads(threads);
      std::vector<double> shareCells(wholeCells.size(), -1.0);
      std::vector<double*> shadow(whole.size());
      for (int r = 1; r <= t.nrows; ++r)
        shadow[static_cast<std::size_t>(r)] =
            shareCells.data() + static_cast<std::size_t>(r) * (t.ncols + 1);
      BandBits bits(1, t.nrows, t.ncols, 0u);
      SweepInShares(t, c.cuts, suns, shadow.data(), bits.bits);
      long wrongBits = 0;
      for (std::size_t i = 0; i < bits.words.size(); ++i)
        wrongBits += bits.words[i] != expected.words[i];
      EXPECT_EQ(wrongBits, 0) << c.name << ", " << threads << " threads";
      EXPECT_EQ(shareCells, wholeCells) << c.name << ", " << threads << " threads";
    }
    // Each sun below 20 degrees shades some cells, and each leaves some lit.
    std::uint64_t any = 0, all = ~std::uint64_t{0}, low = 0;
    for (const torrix::SweepSun& sun : suns)
      if (sun.elevation < ShadingRadians(20.0)) low |= sun.mask;
    for (int r = 2; r < t.nrows; ++r)
      for (int col = 2; col < t.ncols; ++col)
        if (t.zones[r][col] != t.nodata) {
          const std::uint64_t w =
              expected.words[static_cast<std::size_t>(r - 1) * (t.ncols + 1) + col];
          any |= w;
          all &= w;
        }
    EXPECT_EQ(any & low, low) << c.name;
    EXPECT_EQ(all, 0u) << c.name;
  }
  omp_set_num_threads(saved);
}

} // namespace
