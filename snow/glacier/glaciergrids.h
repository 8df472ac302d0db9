// The glaciers' grid contract: every grid the part looks up, owns or writes (the list in
// snow/glacier/glaciers.h says when each one is used).
#pragma once

#include "core/gridcontract.h"
#include "core/gridnames.h"
#include "snow/gridnames.h"

#include <array>

namespace torrix {

// Gives the glacier code one table of its grids: an id here and, at the same position in
// kGlacierGrids, the grid's name, unit and role. An id added or moved here therefore needs the
// same change in the table. The entry count stands last and is no grid; it yields the table's
// size. The two switch ids name the same grids as iceFirn and glacierized, but with the role
// optional instead of input.
enum class GlacierGrid {
  iceFirnSwitch,
  glacierizedSwitch,
  iceFirn,
  glacierized,
  glacierCodes,
  debris,
  radiation,
  subbasins,
  meltFirn,
  meltIce,
  firnStack,
  massBalance,
  oldMassBalance,
  solidOnGlacier,
  liquidOnGlacier,
  totalOnGlacier,
  surfaceTemperatureOnGlacier,
  packTemperatureOnGlacier,
  glacierizedOld,
  glacierCodesOld,
  meltOnGlacier,
  evaporationOnGlacier,
  count
};

// The size is taken from the enum, so a table with more entries than ids does not compile. Entries
// must keep the order of the ids, whatever their role.
inline constexpr std::array<GridSpec, static_cast<std::size_t>(GlacierGrid::count)> kGlacierGrids{{
    Grid(GlacierGrid::iceFirnSwitch, grids::kIceFirn, "-", GridRole::optional),
    Grid(GlacierGrid::glacierizedSwitch, grids::kGlacierizedCells, "-", GridRole::optional),
    Grid(GlacierGrid::iceFirn, grids::kIceFirn, "-", GridRole::input),
    Grid(GlacierGrid::glacierized, grids::kGlacierizedCells, "-", GridRole::input),
    Grid(GlacierGrid::glacierCodes, grids::kGlacierCodes, "-", GridRole::input),
    Grid(GlacierGrid::debris, grids::kDebrisOnGlaciers, "-", GridRole::optional),
    Grid(GlacierGrid::radiation, grids::kGlobalRadiation, "Wh/m2", GridRole::input,
         grids::kIeffMax),
    Grid(GlacierGrid::subbasins, grids::kZonegridSoilmodel, "-", GridRole::optional),
    Grid(GlacierGrid::meltFirn, snowgrids::kMeltFromFirn, "mm", GridRole::output),
    Grid(GlacierGrid::meltIce, snowgrids::kMeltFromIce, "mm", GridRole::output),
    Grid(GlacierGrid::firnStack, grids::kFirnWEStack, "mm", GridRole::owned),
    Grid(GlacierGrid::massBalance, grids::kGlacierMassBalance, "mm", GridRole::owned),
    Grid(GlacierGrid::oldMassBalance, grids::kOldGlacierMassBalance, "mm", GridRole::owned),
    Grid(GlacierGrid::solidOnGlacier, grids::kSolidSnowStorageOnGlacier, "mm", GridRole::owned),
    Grid(GlacierGrid::liquidOnGlacier, grids::kLiquidSnowStorageOnGlacier, "mm", GridRole::owned),
    Grid(GlacierGrid::totalOnGlacier, grids::kTotalSnowStorageOnGlacier, "mm", GridRole::owned),
    Grid(GlacierGrid::surfaceTemperatureOnGlacier, grids::kSurftempOnGlacier, "K", GridRole::owned),
    Grid(GlacierGrid::packTemperatureOnGlacier, grids::kSnowtempOnGlacier, "K", GridRole::owned),
    Grid(GlacierGrid::glacierizedOld, grids::kGlacierizedCellsOld, "-", GridRole::output),
    Grid(GlacierGrid::glacierCodesOld, snowgrids::kGlacierCodesOld, "-", GridRole::output),
    Grid(GlacierGrid::meltOnGlacier, snowgrids::kSnowMeltOnGlacier, "mm", GridRole::output),
    Grid(GlacierGrid::evaporationOnGlacier, grids::kSnowEvaporationOnGlacier, "mm",
         GridRole::output),
}};
// Stops the build when an entry does not stand at the place of its id, as after an insertion in
// only one of the two lists.
static_assert(InIdOrder(kGlacierGrids));

} // namespace torrix
