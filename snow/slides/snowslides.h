// Snow slides and deposition over whole grids: snow leaves a cell on a slope of at least
// minSlideSlope as the share slideMassFrac of its pack, travels to the four direct neighbours of
// the same zone in the shares of "slidefraction1" to "slidefraction4" (above, left, right,
// below), is deposited there up to the cell's maximum deposition, and what exceeds it travels
// on when that cell's turn comes. Cells are handled from the highest to the lowest, so that one
// pass carries snow as far down as it goes; what arrives in a cell handled before stays there.
// The moved snow lands at the end of the pass: a cell's pack gains its deposition and the snow
// still moving in it, with its liquid share kept.
//
// With a glacier pack the cell is two packs, the part without glacier (weight 1 - f) and the
// glacier's own (weight f, f the glacier fraction clipped to 0..1); each sets its share of the
// cell's slide in motion, and each gains the full landing per unit of its area, so the cell's
// snow, (1 - f) W + f W_g, is conserved through the pass.
//
// A maximum deposition below 0, computed or given, counts as 0: nothing deposits there and all
// that arrives moves on; a negative maximum would make the snow moving on exceed what came and
// leave the cell's deposition negative. A share below 0 (or nodata) counts as 0 for the same
// reason: what it sent would be taken from the other neighbours.
//
// All grids are whole (rows 1..nrows, columns 1..ncols, indexed from 1). No file, stream, grid
// table or process exchange.
#pragma once

#include <vector>

namespace torrix::snow {

// A cell of the grid.
struct GridCell {
  int row = 0;
  int col = 0;
};

// The cells with data (zone value not nodata), highest elevation first; of equal elevations the
// one later in row-major order comes first (a stable ascending sort walked from its top).
std::vector<GridCell> ElevationOrder(const double* const* zones, const double* const* elevation,
                                     int nrows, int ncols, double nodata);

// The maximum deposition of a cell computed from its slope [deg]: factor (1 - slope / maxSlope),
// 0 where that falls below 0 (slopes beyond maxSlope) [mm].
double ComputedMaxDeposition(double slope, double factor, double maxSlope);

struct SlideSettings {
  double minSlideSlope = 30.0; // slopes of at least this set snow in motion [deg]
  double slideMassFrac = 0.01; // share of a pack that slides per step [-]
};

// The grids of one pass, whole, as row pointers.
struct SlideGrids {
  int nrows = 0, ncols = 0;
  double nodata = -9999.0;
  // Read.
  const double* const* zones = nullptr;           // zone of every cell; nodata outside
  const double* const* shares[4] = {};            // slidefraction1..4: above, left, right, below
  const double* const* slope = nullptr;           // slope_angle [deg]
  const double* const* maxDeposition = nullptr;   // [mm]
  const double* const* glacierFraction = nullptr; // [-]; null: no glacier in any cell
  // The pack without glacier [mm], changed in place.
  double** total = nullptr;
  double** liquid = nullptr;
  double** solid = nullptr;
  // The glacier's own pack [mm]; null (all three) when there is none.
  double** glacierTotal = nullptr;
  double** glacierLiquid = nullptr;
  double** glacierSolid = nullptr;
  // Written [mm]: snow set in motion in the cell, snow in motion that stayed in it, snow
  // deposited in it; nodata outside the zones.
  double** inputMass = nullptr;
  double** mobileMass = nullptr;
  double** deposition = nullptr;
};

// One pass of slides and deposition over the cells in order (ElevationOrder).
void SlideSnow(const SlideSettings& settings, const std::vector<GridCell>& order, SlideGrids& g);

} // namespace torrix::snow
