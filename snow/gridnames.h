// The names of the grids that the snow library alone registers and reads, one constant per
// name (the names other libraries share are in core/gridnames.h).
#pragma once

namespace torrix::snowgrids {

inline constexpr char kDeposition[] = "deposition";
inline constexpr char kGlacierCodesOld[] = "GlacierCodesOld";
inline constexpr char kInputMass[] = "input_mass";
inline constexpr char kMeltFromFirn[] = "melt_from_firn";
inline constexpr char kMeltFromIce[] = "melt_from_ice";
inline constexpr char kMeltFromSnowcover[] = "melt_from_snowcover";
inline constexpr char kMobileMass[] = "mobile_mass";
inline constexpr char kRainFraction[] = "rain_fraction";
inline constexpr char kSnowCoverDaysGrid[] = "SnowCoverDaysGrid";
inline constexpr char kSnowFraction[] = "snow_fraction";
inline constexpr char kSnowMeltOnGlacier[] = "SnowMelt_onGlacier";

} // namespace torrix::snowgrids
