// The names of the grids that the routing library alone registers and reads (the names that
// pass between libraries stand in core/gridnames.h).
#pragma once

namespace torrix::grids {

inline constexpr char kCriticalShearStress[] = "CriticalShearStress";
inline constexpr char kPrecOnLakes[] = "PrecOnLakes";
inline constexpr char kSurfaceRoutingFluxes[] = "SurfaceRoutingFluxes";
inline constexpr char kSurfaceRoutingQIn[] = "SurfaceRoutingQIn";
inline constexpr char kSurfaceRoutingQOut[] = "SurfaceRoutingQOut";
inline constexpr char kSurfaceRoutingTotalInput[] = "SurfaceRoutingTotalInput";
inline constexpr char kSurfaceRoutingVelocity[] = "SurfaceRoutingVelocity";

} // namespace torrix::grids
