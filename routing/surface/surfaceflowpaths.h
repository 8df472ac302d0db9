// Flow paths of the surface routing (surfaceroutingclass): where the water on a cell's surface
// goes. For one cell and one routing sub time step, the slope and aspect of the surface, the
// cell's class, and the shares of the outflow towards the eight neighbours with the dominant
// direction; once at set-up, the plan curvature of the terrain, which switches the lateral
// spreading off where the flow converges. Free functions over plain structs; no file, stream,
// grid table or process exchange: the shell gathers a cell's 3 x 3 window from its row-pointer
// grids with GatherSurfaceWindow and calls the kernels per own cell inside its cell loop.
//
// Directions (the flow direction number): 1 north (row - 1), 2 north-east, 3 east (column + 1),
// 4 south-east, 5 south (row + 1), 6 south-west, 7 west, 8 north-west; direction k has the
// aspect (k - 1) * 45 degrees, clockwise from north. Index 0 of every per-direction array is
// the cell itself (or unused).
//
// Flow-path methods: 1 terrain, aspect sector and both adjacent directions (drops to every
// lower neighbour where no aspect applies); 2 terrain, main direction only (steepest lower
// neighbour); 3 and 4 as 1 and 2 on the water surface (elevation plus water depth); 5 as 4,
// with the fixed roughness of surfacehydraulics.h.
//
// Literature: flow spread over several lower neighbours, Quinn et al. (1991), The prediction
// of hillslope flow paths for distributed hydrological modelling using digital terrain models,
// Hydrological Processes 5, 59-79 (the drop shares are their weights without the contour-length
// factor); an aspect split between the directions next to it, Tarboton (1997), Water
// Resources Research 33, 309-319, here over the main direction of the aspect's 45-degree sector
// and both its neighbours by the sines and cosines of the angles; the plan curvature is the
// contour curvature of the local quadratic surface of Zevenbergen and Thorne (1987),
// Quantitative analysis of land surface topography, Earth Surface Processes and Landforms 12,
// 47-56 (their D, E, F, G, H), without the normalising power of the gradient, since only its
// sign is used.
//
// Failures: the kernels never throw and never write messages. A share that is not a finite
// number is returned as a SurfaceRoutingFault (code 99); the shell raises it after the cell
// loop, naming the cell and the quantity.
#pragma once

#include <array>

namespace torrix {

// Digits as the model writes them; changing any moves the shares and the routed water.
inline constexpr double kSlopeDiagonal = 1.414;      // diagonal distance / cell size, slopes
inline constexpr double kWeightDiagonal = 1.4142135; // the same in shares and hydraulics
inline constexpr double kFlowRadiansPerDegree = 0.017453;
inline constexpr double kFlowDegreesPerRadian = 57.29577951307855;

// Row and column offsets of direction k (index 0: the cell itself).
inline constexpr int kDirectionRow[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};
inline constexpr int kDirectionColumn[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
// The direction opposite k = 1..8 (from the neighbour back to the cell).
constexpr int OppositeDirection(int k) {
  return (k + 3) % 8 + 1;
}

// Cell classes: a river cell routes nothing over its surface; an interior cell (all eight
// neighbours inside the zones, not on the grid's border) follows its aspect; any other cell,
// and an interior one whose aspect shares all vanished, follows the drops.
enum SurfaceCellClass { kUnclassifiedCell = 0, kRiverCell = 1, kInteriorCell = 2, kBorderCell = 3 };

// Ways a kernel result is not usable. Each has a text for the shell's message
// (SurfaceQuantityName).
enum class SurfaceQuantity {
  kNone,
  kShare,                // a share after its division by the sum
  kVelocity,             // velocity [m/s]: the iterated value, or the guess the depth divides by
  kOutflow,              // outflow towards a direction [m3/s]
  kStricklerCoefficient, // the roughness result [m^(1/3)/s]
  kStricklerValue,       // the land use's K, not positive where it divides
  kResidueCover,         // 0 (with a positive exponent) under cultivation 1
  kRoughnessCoefficient, // the first coefficient of cultivation 1 not positive
  kCropDistance,         // crop distance across or along the rows not positive
  kFlowDepth,            // flow depth not positive where a root or power of it divides
  kWakeLength,           // the wake length A_NL
  kDepthRatio,           // the depth-ratio iteration: q^2 - 1 = 0
  kLandUse,              // no land use where the roughness is needed
  kSubStepBound,         // minSubStep or maxSubStep not positive where it divides
};
const char* SurfaceQuantityName(SurfaceQuantity quantity);

// A kernel's failure: code 99 (the code of the model's floating-point check), which quantity,
// the direction (0: the cell as a whole) and up to three values that show it (for a share:
// share, sum; for a direction's hydraulics: share, velocity, outflow; for an operand: the
// operand and what it divided).
struct SurfaceRoutingFault {
  int code = 0; // 0: none
  SurfaceQuantity quantity = SurfaceQuantity::kNone;
  int direction = 0;
  double values[3] = {0.0, 0.0, 0.0};
  bool Failed() const { return code != 0; }
};
inline constexpr int kSurfaceFaultCode = 99;

// What the flow-path and hydraulic kernels see of one cell: its 3 x 3 window, indexed by
// direction (0 the cell).
struct SurfaceWindow {
  double cellSize = 0.0;       // [m]
  bool interior = false;       // row and column strictly inside the grid
  std::array<double, 9> dem{}; // terrain [m]; the nodata value off the grid
  // Water depth that raises the surface [m]: methods 3 to 5 the cell's totalInput and that of
  // each inside neighbour, else 0; methods 1 and 2 all 0.
  std::array<double, 9> depth{};
  double totalInput = 0.0;      // the cell's water depth, whatever the method [m]
  std::array<bool, 9> onGrid{}; // within rows 1..nrows and columns 1..ncols
  std::array<bool, 9> inside{}; // on the grid and zone value > 0
  std::array<bool, 9> inZone{}; // on the grid and zone value not nodata
  // Surface elevation of direction d [m]: dem plus depth.
  double Surface(int d) const { return dem[d] + depth[d]; }
};

// The window of cell (row, col) from row-pointer grids indexed [row][col] from 1: dem
// ("[elevation_model]") [m], totalInput ("SurfaceRoutingTotalInput") [m] and the zone grid;
// rows row - 1 .. row + 1 that lie in 1..nrows must be addressable (the halo rows of
// totalInput). method: the flow-path method 1 to 5 (decides the depths).
SurfaceWindow GatherSurfaceWindow(double** dem, double** totalInput, double** zone, double nodata,
                                  int nrows, int ncols, int row, int col, int method,
                                  double cellSize);

struct SlopeAndAspect {
  // Largest drop towards a neighbour [m/m]; for a border cell on a tie the slope angle of the
  // central differences [degrees]. The caller uses a border cell's slope only as 0 or not.
  double slope = 0.0;
  double aspect = 0.0; // [degrees clockwise from north]
  int cellClass = kUnclassifiedCell;
};

// Slope, aspect and class of a cell. riverCell: the cell's river depth and width both > 0;
// it gets class 1 with slope and aspect 0. Ties: when more than one of the drops towards
// directions 2 to 8 equals the largest, the aspect (and for a border cell the slope) comes from
// central differences, a missing neighbour of a border cell mirrored from its opposite.
SlopeAndAspect ComputeSlopeAndAspect(const SurfaceWindow& w, bool riverCell);

// The shares of one cell as the stacks hold them: weights levels 1..8 and 0, velocity level 0.
struct FlowWeights {
  std::array<double, 9> share{}; // [1..8] fraction of the outflow [-]; [0] unused
  int dominant = 0;              // dominant direction 1..8, 0 none
  // Shares (of 8) that changed by at most 0.01 since the previous routing sub time step; 0 at
  // k = 0. The hydraulics reuse a cell's velocities when it is 8.
  int stableCount = 0;
};

// The shares of a cell for routing sub time step k (from 0 within one call of the step).
// weights holds the previous values on entry; a river cell (class 1) and any class other than 2
// or 3 keep them. An interior cell whose aspect shares all vanish becomes class 3 (cellClass is
// written). slope and aspect: ComputeSlopeAndAspect's. planCurvature: the cell's value; a
// positive one keeps the side directions of methods 1 and 3 out. The aspect's shares: cos d to
// the main direction k (d the aspect's angle past k, -22.5 <= d < 22.5, a = 45 - |d|), and to
// the side the aspect leans to sin a cos d, to the other cos a cos d, so that the nearer side
// gets the smaller share, as the model has it. The shell writes the water level (level 9 of
// the velocity stack, surface storage / 1000 + dem [m]) itself.
SurfaceRoutingFault ComputeFlowWeights(const SurfaceWindow& w, int method, int& cellClass, int k,
                                       double slope, double aspect, double planCurvature,
                                       FlowWeights& weights);

// The stability count of shares now after shares before (levels 1..8): how many changed by at
// most 0.01; 0 at k = 0.
int CountStableShares(const std::array<double, 9>& now, const std::array<double, 9>& before, int k);

// Plan curvature [1/m] of a 3 x 3 window of terrain z [m], row by row from the north-west
// (z[0] north-west, z[1] north, z[2] north-east, z[3] west, z[4] the cell, ... z[8]
// south-east); cellSize L [m]. nodata when any value is nodata, 0 on a flat window. The sign:
// positive where the contour lines bend round a valley (converging flow), negative on a spur.
double ComputePlanCurvature(const std::array<double, 9>& z, double cellSize, double nodata);

// The same for cell (row, col) of a row-pointer grid dem [m] (rows row - 1 .. row + 1 in
// 1..nrows addressable): nodata on the first and last row and column of the grid.
double PlanCurvatureAt(double** dem, int nrows, int ncols, int row, int col, double cellSize,
                       double nodata);

// Sets grid[row][col] to the mean of its neighbours (of the eight, those on the grid) whose
// value is not nodata; unchanged when there is none. Returns the value it holds afterwards.
double FillFromNeighbours(double** grid, int nrows, int ncols, int row, int col, double nodata);

} // namespace torrix
