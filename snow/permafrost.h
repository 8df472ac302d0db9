// The permafrost thaw depth, a part of the snow model: "ThawCoeffPermaFrost" with
// "PermafrostThawDepth" switches on the section "[permafrost]" (code 80 for a method other than
// 1, a Min_Snow_Age_Refreeze [d] or Max_SWE_SnowFree [mm] below 0; a WARNING above 366 d or
// 100 mm). Every cell of the snow step counts its days with and without snow and deepens or
// refreezes its thaw depth (the kernel PermafrostThaw of glacier/glaciercell.h). The thaw-depth
// statistics are one of the snow model's tables.
// Grids (torrix::kPermafrostGrids), looked up at set-up:
//   "ThawCoeffPermaFrost" (m/sqrt(d), optional) switches the part on, with the thaw depth
//   "PermafrostThawDepth" (m, optional) deepened and refrozen each step
//   "SnowFreeDaysGrid" (d, owned) taken when another module made it, else made
//   "SnowCoverDaysGrid" (d, owned) the same
//   "root_depth1" (m, input) the thaw depth limits it
#pragma once

#include "core/gridcontract.h"
#include "core/gridnames.h"
#include "snow/glacier/glaciercell.h"
#include "snow/gridnames.h"
#include "snow/snowsettings.h"

#include <array>

namespace torrix {

enum class PermafrostGrid {
  thawCoefficient,
  thawDepth,
  snowFreeDays,
  snowCoverDays,
  rootDepth,
  count
};
inline constexpr std::array<GridSpec, 5> kPermafrostGrids{{
    Grid(PermafrostGrid::thawCoefficient, grids::kThawCoeffPermaFrost, "m/sqrt(d)",
         GridRole::optional),
    Grid(PermafrostGrid::thawDepth, grids::kPermafrostThawDepth, "m", GridRole::optional),
    Grid(PermafrostGrid::snowFreeDays, grids::kSnowFreeDaysGrid, "d", GridRole::owned),
    Grid(PermafrostGrid::snowCoverDays, snowgrids::kSnowCoverDaysGrid, "d", GridRole::owned),
    Grid(PermafrostGrid::rootDepth, grids::kRootDepth1, "m", GridRole::input),
}};
static_assert(InIdOrder(kPermafrostGrids));

// The section "[permafrost]" as the snow model reads it.
struct PermafrostSection {
  int method = 1;
  snow::PermafrostSettings cell;
  SnowTableFile thawDepthTable;
  double reducedKsat = 0.0; // [m/s]
};

} // namespace torrix

namespace torrix::snow {

class Permafrost {
public:
  explicit Permafrost(const PartKit& kit) : kit_(kit) {}
  Permafrost(const Permafrost&) = delete;
  Permafrost& operator=(const Permafrost&) = delete;

  // The grids, the section and the thaw-depth table, when both switching grids are there.
  void SetUp();
  bool On() const { return snowFreeDaysGrid_ != nullptr; }
  // A cell of the step with its snow pack total [mm] after the step.
  void StepCell(int r, int c, double total, double stepsPerDay) const;

  const PermafrostSection& Settings() const { return settings_; }
  double** SnowFreeDaysGrid() const { return snowFreeDaysGrid_; }

private:
  PartKit kit_;
  PermafrostSection settings_;
  double** snowFreeDaysGrid_ = nullptr;    // SnowFreeDaysGrid [d]
  double** snowCoverDaysGrid_ = nullptr;   // SnowCoverDaysGrid [d]
  double** thawCoefficientGrid_ = nullptr; // ThawCoeffPermaFrost [m/sqrt(d)]
  double** thawDepthGrid_ = nullptr;       // PermafrostThawDepth [m]
  double** rootDepthGrid_ = nullptr;       // root_depth of layer 1 [m]
};

} // namespace torrix::snow
