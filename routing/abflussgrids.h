// The grid contract of the discharge routing (routing/abfluss.h lists it in words): the grids
// of its lakes, which it gathers from the other modules and hands back.
#pragma once

#include "core/gridcontract.h"
#include "core/gridnames.h"
#include "routing/gridnames.h"

#include <array>

namespace torrix {

enum class DischargeRoutingGrid {
  lakeCodes,
  maxPonding,
  zones,
  ponding,
  transpiration,
  fluxExt,
  baseflow,
  inputAfterSnow,         // interception before snow: the snow's outflow reaches the lake
  inputAfterInterception, // snow before interception: the throughfall does
  tracerStorage,
  precOnLakes,
  count
};

// The pond's last resort repeats its first name: the message of a missing pond has always named
// three.
inline constexpr std::array<GridSpec, 11> kDischargeRoutingGrids{{
    Grid(DischargeRoutingGrid::lakeCodes, grids::kLakeCodes, "-", GridRole::input),
    Grid(DischargeRoutingGrid::maxPonding, grids::kMaxPondingStorage, "mm", GridRole::input),
    Grid(DischargeRoutingGrid::zones, grids::kZonegridSoilmodel, "-", GridRole::optional),
    Grid(DischargeRoutingGrid::ponding, grids::kPondingStorage, "mm", GridRole::input,
         grids::kPondingStorageTop),
    Grid(DischargeRoutingGrid::transpiration, grids::kRealTranspiration0, "mm", GridRole::input),
    Grid(DischargeRoutingGrid::fluxExt, grids::kQDownext, "m/s", GridRole::optional),
    Grid(DischargeRoutingGrid::baseflow, grids::kBaseflow, "m/s", GridRole::optional),
    Grid(DischargeRoutingGrid::inputAfterSnow, grids::kSnowcoverOutflow, "mm", GridRole::input,
         grids::kThroughfall0, grids::kPrecipitation),
    Grid(DischargeRoutingGrid::inputAfterInterception, grids::kThroughfall0, "mm", GridRole::input,
         grids::kSnowcoverOutflow, grids::kPrecipitation),
    Grid(DischargeRoutingGrid::tracerStorage, grids::kConcStorUnsatzon, "conc x mm",
         GridRole::input),
    Grid(DischargeRoutingGrid::precOnLakes, grids::kPrecOnLakes, "mm", GridRole::output),
}};
static_assert(InIdOrder(kDischargeRoutingGrids));

} // namespace torrix
