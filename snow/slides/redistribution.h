// Snow slides and deposition, a part of the snow model for its methods 6, 7, 8, 9, 12, 14.
// The set-up looks up "slidefraction1" to "slidefraction4" [-] (shares to the neighbours above,
// left, right, below) and "slope_angle" [deg], registers "input_mass", "mobile_mass" and
// "deposition" [mm] with their tables, and on process 0 takes "max_deposition" [mm] (when the
// grid lists give it, else maxDepositionFactor (1 - slope / maxDepositionSlope), below 0 taken
// as 0) and the elevation order. The step gathers the packs to process 0, which moves the snow
// over whole grids (snowslides.h), and scatters the packs and the three grids back.
//
// The input grids of the grid lists are whole on process 0, as are the zone grid and the
// elevation model; the module's own grids are the band of each process, so process 0 keeps
// whole copies of the grids it moves snow in.
//
// The glacier packs ("TotalSnowStorage_onGlacier", "LiquidSnowStorage_onGlacier",
// "SolidSnowStorage_onGlacier", with the fraction "GlacierizedCells", else "ice_firn") take
// part when all of them exist. They are looked up at the first step, when the glacier model has
// registered them, and exchanged with every glacier method: a pack process 0 held from an
// earlier exchange would make the slides depend on the number of processes.
#pragma once

#include "snow/slides/snowslides.h"
#include "snow/snowsettings.h"

#include <vector>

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
