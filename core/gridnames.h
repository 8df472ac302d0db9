// The names of the grids that pass between the libraries (or come from the application's
// standard grids), one constant per name: a module's grid contract (core/gridcontract.h) and
// every lookup take the name from here, so that a misspelt name fails to compile instead of
// reading as "absent". A name that one library alone registers and reads stands in that
// library's own names header.
#pragma once

namespace torrix::grids {

inline constexpr char kAirHumidity[] = "air_humidity";
inline constexpr char kAlbedo[] = "albedo";
inline constexpr char kAquiferThickness1[] = "aquifer_thickness_1";
inline constexpr char kAspectCorrectedGlobalRadiation[] = "AspectCorrectedGlobalRadiation";
inline constexpr char kBaseflow[] = "baseflow";
inline constexpr char kCloudiness[] = "cloudiness";
inline constexpr char kCoordX[] = "CoordX";
inline constexpr char kCoordY[] = "CoordY";
inline constexpr char kCorrTemperature[] = "corr_temperature";
inline constexpr char kDebrisOnGlaciers[] = "debris_on_glaciers";
inline constexpr char kDepositionIndex[] = "deposition_index";
inline constexpr char kDirectRunoffSiltingUp[] = "DirectRunoffSiltingUp";
inline constexpr char kElevationModel[] = "[elevation_model]";
inline constexpr char kETR2ETP[] = "ETR2ETP";
inline constexpr char kFlowTimes[] = "flow_times";
inline constexpr char kFrozenSoilInGroundwater[] = "frozenSoilInGroundwater";
inline constexpr char kGlacierCodes[] = "GlacierCodes";
inline constexpr char kGlacierizedCells[] = "GlacierizedCells";
inline constexpr char kGlacierizedCellsOld[] = "GlacierizedCellsOld";
inline constexpr char kGlacierMassBalance[] = "GlacierMassBalance";
inline constexpr char kGlobalRadiation[] = "global_radiation";
inline constexpr char kGroundwaterDistance[] = "groundwater_distance";
inline constexpr char kGwKX1[] = "gw_k_x_1";
inline constexpr char kGwKY1[] = "gw_k_y_1";
inline constexpr char kHeatFluxLowerBoundaryCondition[] = "HeatFlux_Lower_Boundary_Condition";
inline constexpr char kHydrologicResponseUnits[] = "HydrologicResponseUnits";
inline constexpr char kIceFirn[] = "ice_firn";
inline constexpr char kIeffMax[] = "Ieff_max";
inline constexpr char kInterceptionEvaporation0[] = "interception_evaporation0";
inline constexpr char kLakeCodes[] = "lake_codes";
inline constexpr char kLanduse1[] = "landuse1";
inline constexpr char kMasterHydrologicResponseUnits[] = "MasterHydrologicResponseUnits";
inline constexpr char kMaxDeposition[] = "max_deposition";
inline constexpr char kMaxPondingStorage[] = "max_ponding_storage";
inline constexpr char kPermafrostThawDepth[] = "PermafrostThawDepth";
inline constexpr char kPlancurvature[] = "Plancurvature";
inline constexpr char kPondingStorage[] = "ponding_storage";
inline constexpr char kPondingStorageTop[] = "ponding_storage_top";
inline constexpr char kPotTranspiration0[] = "pot_transpiration0";
inline constexpr char kPrecipitation[] = "precipitation";
inline constexpr char kQDownext[] = "q_downext";
inline constexpr char kRealTranspiration0[] = "real_transpiration0";
inline constexpr char kRelCellArea[] = "RelCellArea";
inline constexpr char kRiverLinks[] = "river_links";
inline constexpr char kRootDepth1[] = "root_depth1";
inline constexpr char kSlopeAngle[] = "slope_angle";
inline constexpr char kSlopeAspect[] = "slope_aspect";
inline constexpr char kSnowcoverOutflow[] = "snowcover_outflow";
inline constexpr char kSnowEvaporation[] = "snow_evaporation";
inline constexpr char kSnowEvaporationOnGlacier[] = "SnowEvaporation_onGlacier";
inline constexpr char kSnowFreeDaysGrid[] = "SnowFreeDaysGrid";
inline constexpr char kSoilTemperatureStack[] = "Soil_Temperature_Stack";
inline constexpr char kSoilTypes[] = "soil_types";
inline constexpr char kSolidSnowStorageOnGlacier[] = "SolidSnowStorage_onGlacier";
inline constexpr char kSunshineDuration[] = "sunshine_duration";
inline constexpr char kSurfaceRoutingWeights[] = "SurfaceRoutingWeights";
inline constexpr char kSurfacetemperature[] = "surfacetemperature";
inline constexpr char kSurfStorSiltingUp[] = "SurfStorSiltingUp";
inline constexpr char kTemperature[] = "temperature";
inline constexpr char kTemperature14[] = "temperature_14";
inline constexpr char kTemperatureNight[] = "temperature_night";
inline constexpr char kThawCoeffPermaFrost[] = "ThawCoeffPermaFrost";
inline constexpr char kThawDepthTMod[] = "ThawDepthTMod";
inline constexpr char kThroughfall0[] = "throughfall0";
inline constexpr char kTLowerBoundaryCondition[] = "T_Lower_Boundary_Condition";
inline constexpr char kVaporPressure[] = "vapor_pressure";
inline constexpr char kWindSpeed[] = "wind_speed";
inline constexpr char kZonegridSoilmodel[] = "zonegrid_soilmodel";

// soil
inline constexpr char kCellSizeX[] = "CellSizeX";
inline constexpr char kCellSizeY[] = "CellSizeY";
inline constexpr char kGroundwaterRecharge[] = "groundwater_recharge";
inline constexpr char kIrrigationAmounts[] = "irrigation_amounts";
inline constexpr char kIrrigationCodes[] = "irrigation_codes";
inline constexpr char kLanduse[] = "landuse{}";
inline constexpr char kSnowstorageSolid[] = "snowstorage_solid";
inline constexpr char kVegetationCoverageDegree[] = "vegetation_coverage_degree{}";

} // namespace torrix::grids
