// The lakes of the soil model, a part that unsatzonmodellklasse holds: the lake switch and the
// initialisation method of "[lake_model]" as the module context brings them, the grid
// "lake_codes" (a value of 0 or more: a lake cell), and the start of the lake cells: saturated
// soil with the groundwater at the surface; with method 2 the elevation lowered by the ponding
// capacity, slope 0, no tile drainage and no irrigation. The column step and the river links
// read the lake codes (Codes) and the switch.
//
// What it takes from the soil model is a SoilLakesHost: the model's band grids (its base and
// the kit holding "theta", "groundwater_distance", "groundwater_level", "ponding_storage",
// "drainage_level", "irrigation_amounts" and "tangens_beta"), the soil types, the elevation and
// the ponding capacity it adjusts, and whether ponding is on.
//
// Grids (torrix::kSoilLakesGrids), looked up by SetUp with the lakes on:
//   "lake_codes" (-, input) a value of 0 or more: a lake cell
//   "slope_angle" (deg, input) set to 0 on the lake cells under method 2; looked up once the
//     method is known
#pragma once

#include "core/gridcontract.h"
#include "core/gridnames.h"
#include "soil/bandgrids.h"

#include <array>

namespace torrix {

enum class SoilLakesGrid { lakeCodes, slope, count };
inline constexpr std::array<GridSpec, 2> kSoilLakesGrids{{
    Grid(SoilLakesGrid::lakeCodes, grids::kLakeCodes, "-", GridRole::input),
    Grid(SoilLakesGrid::slope, grids::kSlopeAngle, "deg", GridRole::input),
}};
static_assert(InIdOrder(kSoilLakesGrids));

// What the lakes take from the soil model that holds them.
struct SoilLakesHost {
  SoilBandGrids grids;           // the model's: its base and kit
  double** soilTypes = nullptr;  // "soil_types": the record of the soil table
  double** elevation = nullptr;  // the elevation model [m], lowered under method 2
  double** maxPonding = nullptr; // "max_ponding_storage" [mm]; null without ponding
  int pondMode = 0;              // " pond parameter of "
};

class SoilLakes {
public:
  // "[lake_model]" and the grid "lake_codes" are invalid settings for the soil model.
  static constexpr int kLakeSetting = 215;

  // The lake switch into flowControl (0 without "lake_codes", and in response-unit mode) and,
  // with the lakes on, the method into initMethod, the lake codes and the start of the lake
  // cells. Code 215: a switch other than 0 or 1, lakes without ponding, or a method other than
  // 1 or 2, each with its value and line.
  void SetUp(const SoilLakesHost& host, int& flowControl, int& initMethod);
  // "lake_codes" with the lakes on, else null.
  double** Codes() const { return codes_; }

private:
  void MarkCells(const SoilLakesHost& host, int initMethod, double** slope) const;

  double** codes_ = nullptr;
};

} // namespace torrix
