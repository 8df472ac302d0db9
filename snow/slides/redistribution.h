// Snow slides and deposition, a part of the snow model for its methods 6, 7, 8, 9, 12, 14.
// The set-up looks up the shares and the slope, registers the three mass grids with their
// tables, and on process 0 takes "max_deposition" when the grid lists give it, else
// maxDepositionFactor (1 - slope / maxDepositionSlope), below 0 taken as 0, and the elevation
// order. The step gathers the packs to process 0, which moves the snow over whole grids
// (snowslides.h), and scatters the packs and the three grids back.
// Grids (torrix::kSnowSlideGrids):
//   "slidefraction{}" (-, input) 1 to 4: shares to the neighbours above, left, right, below
//   "slope_angle" (deg, input)
//   "max_deposition" (mm, optional) process 0
//   "TotalSnowStorage_onGlacier" (mm, optional) the glacier packs, at the first step
//   "LiquidSnowStorage_onGlacier" (mm, optional) the same
//   "SolidSnowStorage_onGlacier" (mm, optional) the same
//   "GlacierizedCells" (-, optional) the glacier fraction, at the first step
//   "ice_firn" (-, optional) the glacier fraction without "GlacierizedCells"
//   "input_mass" (mm, output) snow set in motion in the cell
//   "mobile_mass" (mm, output) snow in motion that stayed in it
//   "deposition" (mm, output) snow deposited in it
//
// The input grids of the grid lists are whole on process 0, as are the zone grid and the
// elevation model; the module's own grids are the band of each process, so process 0 keeps
// whole copies of the grids it moves snow in.
//
// The glacier packs take part when all of them and a fraction exist. They are looked up at the
// first step, when the glacier model has registered them, and exchanged with every glacier
// method: a pack process 0 held from an earlier exchange would make the slides depend on the
// number of processes.
#pragma once

#include "core/gridcontract.h"
#include "core/gridnames.h"
#include "snow/gridnames.h"
#include "snow/slides/snowslides.h"
#include "snow/snowsettings.h"

#include <array>
#include <vector>

namespace torrix {

enum class SnowSlideGrid {
  shares,
  slope,
  maxDeposition,
  glacierTotal,
  glacierLiquid,
  glacierSolid,
  glacierized,
  iceFirn,
  inputMass,
  mobileMass,
  deposition,
  count
};
inline constexpr std::array<GridSpec, 11> kSnowSlideGrids{{
    Grid(SnowSlideGrid::shares, grids::kSlideFraction, "-", GridRole::input),
    Grid(SnowSlideGrid::slope, grids::kSlopeAngle, "deg", GridRole::input),
    Grid(SnowSlideGrid::maxDeposition, grids::kMaxDeposition, "mm", GridRole::optional),
    Grid(SnowSlideGrid::glacierTotal, grids::kTotalSnowStorageOnGlacier, "mm", GridRole::optional),
    Grid(SnowSlideGrid::glacierLiquid, grids::kLiquidSnowStorageOnGlacier, "mm",
         GridRole::optional),
    Grid(SnowSlideGrid::glacierSolid, grids::kSolidSnowStorageOnGlacier, "mm", GridRole::optional),
    Grid(SnowSlideGrid::glacierized, grids::kGlacierizedCells, "-", GridRole::optional),
    Grid(SnowSlideGrid::iceFirn, grids::kIceFirn, "-", GridRole::optional),
    Grid(SnowSlideGrid::inputMass, snowgrids::kInputMass, "mm", GridRole::output),
    Grid(SnowSlideGrid::mobileMass, snowgrids::kMobileMass, "mm", GridRole::output),
    Grid(SnowSlideGrid::deposition, snowgrids::kDeposition, "mm", GridRole::output),
}};
static_assert(InIdOrder(kSnowSlideGrids));

} // namespace torrix

namespace torrix::snow {

// The grids the slides register [mm].
struct SlideMassGrids {
  double** inputMassGrid = nullptr;  // input_mass: snow set in motion in the cell
  double** mobileMassGrid = nullptr; // mobile_mass: snow in motion that stayed in it
  double** depositionGrid = nullptr; // deposition: snow deposited in it
};

class Redistribution {
public:
  explicit Redistribution(const PartKit& kit) : kit_(kit), base_(kit.base) {}
  Redistribution(const Redistribution&) = delete;
  Redistribution& operator=(const Redistribution&) = delete;

  // Nothing for a method without slides. total, liquid, solid: the snow model's pack grids.
  void SetUp(int method, const SnowModelSettings& settings, double** total, double** liquid,
             double** solid);
  bool On() const { return slides.on; }
  // Moves the snow of the step (collective).
  void Redistribute();
  // Frees the whole copies; a second call does nothing.
  void Release();
  const SlideMassGrids& Masses() const { return masses_; }

private:
  void ResolveGlacierPacks();

  // Whole grids of process 0 and the band grids they copy (null when absent).
  enum SlideGrid {
    kTotal,
    kLiquid,
    kSolid,
    kGlacierTotal,
    kGlacierLiquid,
    kGlacierSolid,
    kGlacierFraction,
    kInputMass,
    kMobileMass,
    kDeposition,
    kSlideGridCount
  };
  struct Slides {
    bool on = false;
    bool glacierResolved = false;     // glacier packs looked up (first step)
    std::vector<GridCell> order;      // process 0: highest cell first
    double** shares[4] = {};          // slidefraction1..4 [-]
    double** slope = nullptr;         // slope_angle [deg]
    double** maxDeposition = nullptr; // process 0, whole [mm]
    bool ownMaxDeposition = false;    // computed here, not given as a grid
    double** band[kSlideGridCount] = {};
    double** whole[kSlideGridCount] = {}; // process 0, rows 1..nrows
  } slides;

  PartKit kit_;
  teilmodellklasse& base_;
  SlideSettings slideSettings_{};
  SlideMassGrids masses_;
};

} // namespace torrix::snow
