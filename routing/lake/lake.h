// Lakes of the discharge routing (torrix::Lake, routing/lake/lakeelement.h): stores whose water
// lies on the cells of the grid "lake_codes" that carry their code, with a flat level over them.
// This file holds what a lake computes over its cells, free of the routing element.
//
// Geometry. A lake cell's bottom is the elevation model [m a.s.l.]; its full level is the
// bottom plus "max_ponding_storage" [mm]. All cells of one lake share the full level within
// 0.01 m and hold a "max_ponding_storage" of 0 or more (code 213) and lie in the subbasin of the
// lake's routing element (code 224); a lake code that no cell carries is refused (226), naming the
// reservoir. Levels may lie below sea level: the bottom and the full level start from the first
// cell, not from fixed bounds.
//
// Level-volume table, from the full level Wmax down to the bottom (H = Wmax - bottom):
//   400 levels 1 cm apart (H >= 4 m; else floor(H / 0.01), at least 1),
//   below Wmax - 4 m up to 500 levels 2 cm apart, below Wmax - 14 m levels 5 cm apart down to
//   the bottom, and the bottom itself with volume 0. The volume of a level W is the sum over
//   the lake cells below W of cellsize^2 (W - bottom) [m3]. The table is written to
//   "W_V_Table_%02d.dat" (the code) in the working directory (code 225 when it cannot be), and
//   converts between level and volume by linear interpolation (the rules' level of a volume,
//   the level column of the reservoir table).
//
// Ponding. The lake's water is the ponding storage of its cells ("ponding_storage" [mm]). A
// volume is spread over the cells as one flat level computed from the cells themselves, not
// from the table: the spread then holds the volume exactly, so that reading it back
// (SumLakeGrid) returns it to rounding and the lake does not drift from step to step; the
// table's level lies within its resolution of that level.
//
// Tracers. The tracer of a lake's water is the soil model's surface store, level 0 of its
// stacks "concstor_tracer_<t>_unsatzon_model", on the lake cells: an amount [concentration x mm]
// of the cell's ponding water for a tracer that does not evaporate, a concentration for one that
// does. The lake reads the concentration of a cell as level 0 / ponding (0 on a dry cell) or as
// level 0 itself, and writes its own concentration back as concentration x ponding or as the
// concentration (0 on a dry cell): reading an amount as a concentration would multiply the
// lake's tracer by the depth of its ponds. SumLakeGrid's concentrations are those of all the
// lake's water (its tracer over its volume), as its volume is all of the water; so are those
// VolumeFromPondingGrid takes.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace torrix {

constexpr int kLakeLevelCode = 213;
constexpr int kLakeSubbasinCode = 224;
constexpr int kLakeTableFileCode = 225;
constexpr int kLakeWithoutCellsCode = 226;

constexpr double kLakeLevelTolerance = 0.01; // [m] full levels of one lake

// The level-volume table, from the highest level (index 0) down; the last volume is 0.
struct LakeTable {
  std::vector<double> levels;  // [m a.s.l.]
  std::vector<double> volumes; // [m3]
};

// The flat level of a volume over a set of cell bottoms, and back, exactly.
class LakeGeometry {
public:
  LakeGeometry() = default;
  // bottoms [m a.s.l.] of the lake's cells; cellArea [m2].
  LakeGeometry(std::span<const double> bottoms, double cellArea);
  double Bottom() const { return sorted_.empty() ? 0.0 : sorted_.front(); }
  // Volume below level [m3]: the sum of cellArea (level - bottom) over the cells below it.
  double VolumeAt(double level) const;
  // The level that holds volume [m3]; the lowest bottom for a volume of 0 or less.
  double LevelOf(double volume) const;

private:
  std::vector<double> sorted_; // bottoms, rising
  std::vector<double> prefix_; // [k] sum of the k lowest bottoms
  double cellArea_ = 0.0;
};

// Band sizes of the table for a depth H [m] (the bottom entry not counted).
struct LakeBands {
  int fine = 0, medium = 0, coarse = 0;
};
LakeBands LakeTableBands(double depth);
// The table from the full level Wmax over the geometry.
LakeTable BuildLakeTable(const LakeGeometry& geometry, double wmax);
// Interpolation in the table: from the falling array `searched` at x to the other array,
// extrapolated from the outermost pair beyond the ends.
double LakeInterpolate(const std::vector<double>& searched, const std::vector<double>& other,
                       double x);
// Writes the table file; false when it cannot be written.
bool WriteLakeTable(const std::string& fileName, int code, const LakeTable& table);

// The grids a lake reads and writes (not owned), whole rows 1..nrows on the routing's process.
struct ColumnRange;
struct LakeGrids {
  double** codes = nullptr;         // "lake_codes"
  double** maxPonding = nullptr;    // "max_ponding_storage" [mm]
  double** elevation = nullptr;     // "[elevation_model]" [m a.s.l.]
  double** zones = nullptr;         // "zonegrid_soilmodel": subbasin codes
  double** ponding = nullptr;       // "ponding_storage" [mm]
  double** transpiration = nullptr; // "real_transpiration0" [mm per step]
  double** fluxExt = nullptr;       // "q_downext" [m/s]; null: absent
  double** baseflow = nullptr;      // "baseflow" [m/s]; null: absent
  double** precipitation = nullptr; // "PrecOnLakes" [mm per step]
  // Tracers 1..T ([0] unused; empty: none): level 0 of the soil model's stacks at the lake
  // cells (see above), and whether each tracer evaporates (is kept as a concentration).
  std::vector<double**> tracerLevel0;
  std::vector<int> evaporating;
  const int* zoneIndex = nullptr; // subbasin code -> index [0..maxZoneCode]
  int maxZoneCode = 0;
  const ColumnRange* columnRanges = nullptr; // [0..nrows]
  int nrows = 0, ncols = 0;
  double cellsize = 0.0; // [m]
  double nodata = -9999.0;
};

// The groundwater exchange of one lake cell over a step [m3]: with both grids, the flux
// through the cell's surface qx [m/s] when it is not 0 (above 1e-10 in size), else minus the
// groundwater model's exchange baseflow [m/s]; over the cell's area [m2] and the step [s].
double LakeGroundwaterVolume(double qx, double baseflow, double cellArea, double stepSeconds);

} // namespace torrix
