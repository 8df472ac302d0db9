// The names of the grids that the meteo library alone makes and reads, one constant per name
// (the names that pass between libraries are in core/gridnames.h).
#pragma once

namespace torrix::grids {

inline constexpr char kAirHumidity14[] = "air_humidity_14";
inline constexpr char kAirPressure[] = "air_pressure";
inline constexpr char kDaySplitTemperature[] = "DaySplitTemperature";
inline constexpr char kNetRadiation[] = "net_radiation";
inline constexpr char kNightSplitTemperature[] = "NightSplitTemperature";
inline constexpr char kRadiationCorrection[] = "radiation_correction";
inline constexpr char kShadow[] = "Shadow";
inline constexpr char kSunshineMean[] = "SSDTemp";
inline constexpr char kVaporPressure14[] = "vapor_pressure_14";

} // namespace torrix::grids
