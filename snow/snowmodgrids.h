// The snow model's grid contract: every grid it looks up, owns or writes (the list in
// snow/snowmod.h says when each one is used).
#pragma once

#include "core/gridcontract.h"
#include "core/gridnames.h"
#include "snow/gridnames.h"

#include <array>

namespace torrix {

// Ties an id for each grid of the snow model to a table row that holds its registry name, unit,
// role and fallback names. The ids serve as typed keys: the snow module builds its GridSet from
// the table and addresses the rows of its cells by id. The enum and the table must therefore
// change together, with a new id placed before the closing count, which sizes the array, and its
// row at the same position. Inputs come first, then the owned storages, then the outputs.
enum class SnowGrid {
  albedo,
  landuse,
  throughfall,
  precipitation,
  temperature,
  nightTemperature,
  wind,
  vapourPressure,
  depositionIndex,
  cloudiness,
  humidity,
  radiation,
  surfaceTemperature,
  snowEvaporation,
  lake,
  hru,
  hruMaster,
  irrigationConcentration,
  solid,
  liquid,
  total,
  snowDays,
  snowAge,
  packTemperature,
  surfaceTemperatureOfPack,
  snowFraction,
  rainFraction,
  outflow,
  meltOnly,
  count
};

// Names after the role are fallbacks in order of preference: the temperature tries the corrected
// grid, then the plain one, then that of 14 h. Two rows are easily confused: surfaceTemperature is
// an optional input in degC, surfaceTemperatureOfPack the module's own grid in K.
inline constexpr std::array<GridSpec, static_cast<std::size_t>(SnowGrid::count)> kSnowModelGrids{{
    Grid(SnowGrid::albedo, grids::kAlbedo, "-", GridRole::input),
    Grid(SnowGrid::landuse, grids::kLanduse1, "-", GridRole::optional),
    Grid(SnowGrid::throughfall, grids::kThroughfall0, "mm", GridRole::input, grids::kPrecipitation),
    Grid(SnowGrid::precipitation, grids::kPrecipitation, "mm", GridRole::input),
    Grid(SnowGrid::temperature, grids::kCorrTemperature, "degC", GridRole::input,
         grids::kTemperature, grids::kTemperature14),
    Grid(SnowGrid::nightTemperature, grids::kTemperatureNight, "degC", GridRole::input),
    Grid(SnowGrid::wind, grids::kWindSpeed, "m/s", GridRole::input),
    Grid(SnowGrid::vapourPressure, grids::kVaporPressure, "hPa", GridRole::input),
    Grid(SnowGrid::depositionIndex, grids::kDepositionIndex, "-", GridRole::input),
    Grid(SnowGrid::cloudiness, grids::kCloudiness, "-", GridRole::input),
    Grid(SnowGrid::humidity, grids::kAirHumidity, "-", GridRole::input),
    Grid(SnowGrid::radiation, grids::kAspectCorrectedGlobalRadiation, "Wh/m2", GridRole::input),
    Grid(SnowGrid::surfaceTemperature, grids::kSurfacetemperature, "degC", GridRole::optional),
    Grid(SnowGrid::snowEvaporation, grids::kSnowEvaporation, "mm", GridRole::optional),
    Grid(SnowGrid::lake, grids::kLakeCodes, "-", GridRole::input),
    Grid(SnowGrid::hru, grids::kHydrologicResponseUnits, "-", GridRole::input),
    Grid(SnowGrid::hruMaster, grids::kMasterHydrologicResponseUnits, "-", GridRole::input),
    Grid(SnowGrid::irrigationConcentration, grids::kIrrigationConcentration, "conc",
         GridRole::optional),
    Grid(SnowGrid::solid, grids::kSnowstorageSolid, "mm", GridRole::owned),
    Grid(SnowGrid::liquid, grids::kSnowstorageLiquid, "mm", GridRole::owned),
    Grid(SnowGrid::total, grids::kSnowStorageTotal, "mm", GridRole::owned),
    Grid(SnowGrid::snowDays, grids::kDaysSnow, "d", GridRole::owned),
    Grid(SnowGrid::snowAge, grids::kSnowAge, "d", GridRole::owned),
    Grid(SnowGrid::packTemperature, grids::kSnowtemp, "K", GridRole::owned),
    Grid(SnowGrid::surfaceTemperatureOfPack, grids::kSurftemp, "K", GridRole::owned),
    Grid(SnowGrid::snowFraction, snowgrids::kSnowFraction, "mm", GridRole::output),
    Grid(SnowGrid::rainFraction, snowgrids::kRainFraction, "mm", GridRole::output),
    Grid(SnowGrid::outflow, grids::kSnowcoverOutflow, "mm", GridRole::output),
    Grid(SnowGrid::meltOnly, snowgrids::kMeltFromSnowcover, "mm", GridRole::output),
}};
// std::array accepts fewer initialisers than its size and fills the rest with defaults, so the
// size alone does not prove that rows and ids match; this stops the build when the order differs.
static_assert(InIdOrder(kSnowModelGrids));

} // namespace torrix
