// The grid contract of the groundwater model (gwflowclass, soil/groundwater/gwflow.h, whose
// header lists the grids): the grids it looks up at set-up and the aquifer layers' grids it
// registers. A name with "{}" is one grid per aquifer layer, the layer's number in its place.
#pragma once

#include "core/gridcontract.h"
#include "core/gridnames.h"
#include "soil/gridnames.h"

#include <array>

namespace torrix {

// Ids under which the groundwater model asks for its grids. An id is also the index of its row in
// kGroundwaterGrids, which gives the name, unit and role. gwflowclass names the ids it wants with
// GridSet::Need, calls Resolve, then fetches the handles by id, with the layer number for a "{}"
// grid. The same ids give the names under which it registers its own layer grids, so a new grid
// needs an enumerator and a row at the same place.
enum class GroundwaterGrid {
  elevation,
  recharge,
  distance,
  soilTypes,
  baseflow,
  // The cell sizes are asked for only when the run has relative cell areas. Their input role
  // therefore counts only from the moment Need is called for them; the same goes for frozenSoil
  // and lakeCodes.
  cellSizeX,
  cellSizeY,
  glacierizedCells,
  iceFirn,
  thickness,
  kx,
  ky,
  storage,
  fixedHead,
  fixedInflow,
  leakageCoefficient,
  pond,
  permafrostThawDepth,
  snowFreeDays,
  thawCoefficient,
  thawDepth,
  frozenSoil,
  siltingStorage,
  siltingRunoff,
  lakeCodes,
  head,
  oldHead,
  // Serves two grids per layer: RegisterGrids uses this id for the previous heads and again for
  // the iteration heads, which have no id of their own.
  previousHead,
  transmissivityX,
  transmissivityY,
  flowX,
  flowY,
  balance,
  leakage,
  top,
  count
};

// The size 35 is the value of GroundwaterGrid::count. When a grid is added the size has to grow
// with it: a row too many does not compile, and a row too few would leave an empty entry at the
// end.
inline constexpr std::array<GridSpec, 35> kGroundwaterGrids{{
    Grid(GroundwaterGrid::elevation, grids::kElevationModel, "m", GridRole::input),
    Grid(GroundwaterGrid::recharge, grids::kGroundwaterRecharge, "mm", GridRole::input),
    Grid(GroundwaterGrid::distance, grids::kGroundwaterDistance, "m", GridRole::input),
    Grid(GroundwaterGrid::soilTypes, grids::kSoilTypes, "-", GridRole::input),
    Grid(GroundwaterGrid::baseflow, grids::kBaseflow, "m/s", GridRole::input),
    Grid(GroundwaterGrid::cellSizeX, grids::kCellSizeX, "m", GridRole::input),
    Grid(GroundwaterGrid::cellSizeY, grids::kCellSizeY, "m", GridRole::input),
    Grid(GroundwaterGrid::glacierizedCells, grids::kGlacierizedCells, "-", GridRole::optional),
    Grid(GroundwaterGrid::iceFirn, grids::kIceFirn, "-", GridRole::optional),
    Grid(GroundwaterGrid::thickness, grids::kAquiferThickness, "m", GridRole::input),
    Grid(GroundwaterGrid::kx, grids::kGwKX, "m/s", GridRole::input),
    Grid(GroundwaterGrid::ky, grids::kGwKY, "m/s", GridRole::input),
    Grid(GroundwaterGrid::storage, grids::kGwStorageCoeff, "-", GridRole::input),
    Grid(GroundwaterGrid::fixedHead, grids::kGwBoundaryFixH, "m", GridRole::input),
    Grid(GroundwaterGrid::fixedInflow, grids::kGwBoundaryFixQ, "m/s", GridRole::input),
    Grid(GroundwaterGrid::leakageCoefficient, grids::kGwKolmation, "1/s", GridRole::input),
    Grid(GroundwaterGrid::pond, grids::kPondingStorage, "mm", GridRole::optional),
    Grid(GroundwaterGrid::permafrostThawDepth, grids::kPermafrostThawDepth, "m",
         GridRole::optional),
    Grid(GroundwaterGrid::snowFreeDays, grids::kSnowFreeDaysGrid, "d", GridRole::optional),
    Grid(GroundwaterGrid::thawCoefficient, grids::kThawCoeffPermaFrost, "m/sqrt(d)",
         GridRole::optional),
    Grid(GroundwaterGrid::thawDepth, grids::kThawDepthTMod, "m", GridRole::optional),
    Grid(GroundwaterGrid::frozenSoil, grids::kFrozenSoilInGroundwater, "m", GridRole::input),
    Grid(GroundwaterGrid::siltingStorage, grids::kSurfStorSiltingUp, "mm", GridRole::optional),
    Grid(GroundwaterGrid::siltingRunoff, grids::kDirectRunoffSiltingUp, "mm", GridRole::optional),
    Grid(GroundwaterGrid::lakeCodes, grids::kLakeCodes, "-", GridRole::input),
    Grid(GroundwaterGrid::head, grids::kGwHead, "m", GridRole::owned),
    Grid(GroundwaterGrid::oldHead, grids::kGwHeadOld, "m", GridRole::owned),
    Grid(GroundwaterGrid::previousHead, grids::kGwHeadOldOld, "m", GridRole::output),
    Grid(GroundwaterGrid::transmissivityX, grids::kGwTransmissivityX, "m2/s", GridRole::output),
    Grid(GroundwaterGrid::transmissivityY, grids::kGwTransmissivityY, "m2/s", GridRole::output),
    Grid(GroundwaterGrid::flowX, grids::kGwFlowX, "m/s", GridRole::output),
    Grid(GroundwaterGrid::flowY, grids::kGwFlowY, "m/s", GridRole::output),
    Grid(GroundwaterGrid::balance, grids::kGwBalance, "mm", GridRole::output),
    Grid(GroundwaterGrid::leakage, grids::kGwLeakage, "m/s", GridRole::output),
    Grid(GroundwaterGrid::top, grids::kAquiferUpperLimit, "m", GridRole::output),
}};
// Keeps a row from sliding away from its id. With two rows swapped, a lookup by id would use the
// name, unit and role of another grid.
static_assert(InIdOrder(kGroundwaterGrids));

} // namespace torrix
