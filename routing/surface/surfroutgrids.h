// The grid contract of the surface routing (routing/surface/surfrout.h lists it in words).
#pragma once

#include "core/gridcontract.h"
#include "core/gridnames.h"
#include "routing/gridnames.h"

#include <array>

namespace torrix {

// Names the grids that the surface routing exchanges and ties each to its shared grid name, unit
// and role in one compile-time table. An enumerator's value is meant to be its position in that
// table, so the two lists have to change together. The roles separate grids that are read,
// optional, delivered or owned by the routing.
enum class SurfaceRoutingGrid {
  hydrologicResponseUnits,
  glacierizedCells,
  glacierCodes,
  elevation,
  landuse,
  vegetationCoverage,
  soilTypes,
  surfaceStorage,
  // AccountCells counts a nodata cell here as 0 mm, so it adds no interflow but still enters its
  // zone's record with its area.
  directflow,
  interflow,
  riverDepth,
  riverWidth,
  riverLinks,
  // The cell value, cut to an integer, picks the flow-time zone in AccountCells; without the grid,
  // every counted cell falls into zone 1.
  flowTimes,
  velocity,
  fluxes,
  weights,
  totalInput,
  planCurvature,
  qIn,
  qOut,
  criticalShearStress,
  // In river cells AccountCells divides this by the direct runoff in place: 6 with 3 mm of water
  // becomes 2, and a cell without water gets 0.
  concQD,
  concQI,
  concSiltingUp,
  // Stays last so that its value equals the number of grids, now 25.
  count
};

// The size is written out: a 26th entry would not compile, while a missing one would leave an
// empty entry at the end.
inline constexpr std::array<GridSpec, 25> kSurfaceRoutingGrids{{
    Grid(SurfaceRoutingGrid::hydrologicResponseUnits, grids::kHydrologicResponseUnits, "-",
         GridRole::optional),
    Grid(SurfaceRoutingGrid::glacierizedCells, grids::kGlacierizedCells, "-", GridRole::optional),
    Grid(SurfaceRoutingGrid::glacierCodes, grids::kGlacierCodes, "-", GridRole::optional),
    Grid(SurfaceRoutingGrid::elevation, grids::kElevationModel, "m", GridRole::input),
    Grid(SurfaceRoutingGrid::landuse, grids::kLanduseLayer, "-", GridRole::input),
    Grid(SurfaceRoutingGrid::vegetationCoverage, grids::kVegetationCoverageDegreeLayer, "-",
         GridRole::input),
    Grid(SurfaceRoutingGrid::soilTypes, grids::kSoilTypes, "-", GridRole::input),
    Grid(SurfaceRoutingGrid::surfaceStorage, grids::kSurfStorSiltingUp, "mm", GridRole::input),
    Grid(SurfaceRoutingGrid::directflow, grids::kDirectflow, "mm", GridRole::input),
    Grid(SurfaceRoutingGrid::interflow, grids::kInterflow, "mm", GridRole::input),
    Grid(SurfaceRoutingGrid::riverDepth, grids::kRiverDepth, "m", GridRole::input),
    Grid(SurfaceRoutingGrid::riverWidth, grids::kRiverWidth, "m", GridRole::input),
    Grid(SurfaceRoutingGrid::riverLinks, grids::kRiverLinks, "-", GridRole::input),
    Grid(SurfaceRoutingGrid::flowTimes, grids::kFlowTimes, "-", GridRole::optional),
    Grid(SurfaceRoutingGrid::velocity, grids::kSurfaceRoutingVelocity, "m/s", GridRole::owned),
    Grid(SurfaceRoutingGrid::fluxes, grids::kSurfaceRoutingFluxes, "m3/s", GridRole::output),
    Grid(SurfaceRoutingGrid::weights, grids::kSurfaceRoutingWeights, "-", GridRole::output),
    Grid(SurfaceRoutingGrid::totalInput, grids::kSurfaceRoutingTotalInput, "m", GridRole::output),
    Grid(SurfaceRoutingGrid::planCurvature, grids::kPlancurvature, "1/m", GridRole::output),
    Grid(SurfaceRoutingGrid::qIn, grids::kSurfaceRoutingQIn, "mm", GridRole::output),
    Grid(SurfaceRoutingGrid::qOut, grids::kSurfaceRoutingQOut, "mm", GridRole::output),
    Grid(SurfaceRoutingGrid::criticalShearStress, grids::kCriticalShearStress, "N/m2",
         GridRole::output),
    Grid(SurfaceRoutingGrid::concQD, grids::kConcQD, "conc", GridRole::input),
    Grid(SurfaceRoutingGrid::concQI, grids::kConcQI, "conc", GridRole::input),
    Grid(SurfaceRoutingGrid::concSiltingUp, grids::kConcStorSiltingUp, "conc", GridRole::owned),
}};
// Stops the build when the order check fails, for instance after two rows are swapped.
static_assert(InIdOrder(kSurfaceRoutingGrids));

} // namespace torrix
