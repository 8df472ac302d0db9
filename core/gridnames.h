// The names of the grids that pass between the libraries (or come from the application's
// standard grids), one constant per name: a module's grid contract (core/gridcontract.h) and
// every lookup take the name from here, so that a misspelt name fails to compile instead of
// reading as "absent". A name that one library alone registers and reads stands in that
// library's own names header.
#pragma once

namespace torrix::grids {

// Gives each shared grid name a compile-time character array. The constants hold only text:
// registering a grid, finding it and filling in a number happen where they are used. Because they
// are inline, every source file that includes them shares one definition. They are arrays, so ==
// between two of them compares addresses; compare the characters or a std::string instead. The
// text is the key and follows no single style of capitals and underscores, so it can't be worked
// out from the constant's name.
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
// The square brackets are characters of the name itself; "elevation_model" without them is a
// different string.
inline constexpr char kElevationModel[] = "[elevation_model]";
inline constexpr char kETR2ETP[] = "ETR2ETP";
inline constexpr char kFlowTimes[] = "flow_times";
inline constexpr char kFrozenSoilInGroundwater[] = "frozenSoilInGroundwater";
inline constexpr char kGlacierCodes[] = "GlacierCodes";
inline constexpr char kGlacierizedCells[] = "GlacierizedCells";
// The old grid is marked by a suffix here but by a prefix in "OldGlacierMassBalance", so no common
// rule turns a current name into its old one.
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
// The same text results from putting 0 into the braces of kInterceptionEvaporationLayer, so both
// constants can lead to one grid. Change the two together, or code using the fixed name and code
// using the family will part. The other fixed names ending in 0 pair with their families likewise:
// "pot_transpiration{}", "real_transpiration{}" and "throughfall{}".
inline constexpr char kInterceptionEvaporation0[] = "interception_evaporation0";
inline constexpr char kLakeCodes[] = "lake_codes";
// Equals kLanduseLayer with 1 in the braces, as "root_depth1" equals kRootDepthLayer with 1; each
// pair must keep the same spelling.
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
// The suffix "_onGlacier" starts its second word in lower case, unlike the constant, and the part
// before it needn't match the name without the suffix: "snow_evaporation" stands beside
// "SnowEvaporation_onGlacier".
inline constexpr char kSnowEvaporationOnGlacier[] = "SnowEvaporation_onGlacier";
inline constexpr char kSnowFreeDaysGrid[] = "SnowFreeDaysGrid";
inline constexpr char kSoilTemperatureStack[] = "Soil_Temperature_Stack";
inline constexpr char kSoilTypes[] = "soil_types";
inline constexpr char kSolidSnowStorageOnGlacier[] = "SolidSnowStorage_onGlacier";
inline constexpr char kSunshineDuration[] = "sunshine_duration";
inline constexpr char kSurfaceRoutingWeights[] = "SurfaceRoutingWeights";
inline constexpr char kSurfacetemperature[] = "surfacetemperature";
inline constexpr char kSurfStorSiltingUp[] = "SurfStorSiltingUp";
// Also the beginning of "temperature_14" and "temperature_night", so these names can be told apart
// only by comparing them whole, not by prefix.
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

// The meteo library's and the interception model's: grids they make or read that other
// libraries make or read too. A name with "{}" stands for a family (one grid per land-use
// layer or tracer, the number in place of the braces).
inline constexpr char kInterceptionEvaporationLayer[] = "interception_evaporation{}";
// The braces are plain characters until a caller replaces them: layer 2 gives
// "interception_storage2". Looked up unfilled, the text equals none of the numbered names, and a
// printf-style format leaves the braces as they are.
inline constexpr char kInterceptionStorageLayer[] = "interception_storage{}";
// Here the number goes in the middle, so tracer 3 gives "concflux_tracer_3_irrigation"; appending
// a number to the end can't build this name.
inline constexpr char kIrrigationConcentration[] = "concflux_tracer_{}_irrigation";
// Without a number this is a name of its own, not a member of the "landuse{}" family: no number in
// the braces produces it.
inline constexpr char kLanduse[] = "landuse";
inline constexpr char kLanduseLayer[] = "landuse{}";
// Three forms stand side by side: the bare name, the fixed name for 1, and the family. Filling the
// family with 1 gives the second, never the first. The vegetation coverage names follow the same
// pattern.
inline constexpr char kLeafAreaIndex[] = "leaf_area_index";
inline constexpr char kLeafAreaIndex1[] = "leaf_area_index1";
inline constexpr char kLeafAreaIndexLayer[] = "leaf_area_index{}";
inline constexpr char kPotentialEvaporation[] = "potential_evaporation";
inline constexpr char kPotentialInterceptionEvapLayer[] = "potential_InterceptionEvap{}";
inline constexpr char kPotTranspirationLayer[] = "pot_transpiration{}";
inline constexpr char kRealEvaporation[] = "real_evaporation";
inline constexpr char kRealTranspirationLayer[] = "real_transpiration{}";
// The first regions name has no number while the first weights name ends in 1. A loop that appends
// 1 to 3 would therefore build all the weights names but miss this one.
inline constexpr char kRegressionRegions[] = "regression_regions";
inline constexpr char kRegressionRegions2[] = "regression_regions2";
inline constexpr char kRegressionRegions3[] = "regression_regions3";
inline constexpr char kRegressionWeights1[] = "regression_weights1";
inline constexpr char kRegressionWeights2[] = "regression_weights2";
inline constexpr char kRegressionWeights3[] = "regression_weights3";
inline constexpr char kRootDepthLayer[] = "root_depth{}";
inline constexpr char kRoughnessLengthLayer[] = "RoughnessLength{}";
inline constexpr char kSurfaceCanopyResistanceLayer[] = "SurfaceCanopyResistance{}";
// Has no braces although the resistance names around it do, so it names one grid rather than one
// per layer.
inline constexpr char kSurfaceEvaporationResistance[] = "SurfaceEvaporationResistance";
inline constexpr char kSurfaceIntercepResistanceLayer[] = "SurfaceIntercepResistance{}";
inline constexpr char kThroughfallLayer[] = "throughfall{}";
inline constexpr char kVegetationCoverageDegree[] = "vegetation_coverage_degree";
inline constexpr char kVegetationCoverageDegree1[] = "vegetation_coverage_degree1";
inline constexpr char kVegetationCoverageDegreeLayer[] = "vegetation_coverage_degree{}";

// The snow library's grids that other libraries or the start state read.
inline constexpr char kDaysSnow[] = "days_snow";
// The output code passes an entry's registry name to IsStartStateGrid and, if it says yes, writes
// the values to read back as the same doubles. Respelling a name can thus affect the precision of
// a file as well as lookups.
inline constexpr char kFirnWEStack[] = "firn_WE_stack";
inline constexpr char kLiquidSnowStorageOnGlacier[] = "LiquidSnowStorage_onGlacier";
inline constexpr char kOldGlacierMassBalance[] = "OldGlacierMassBalance";
// A family too, although the constant lacks the "Layer" ending: the braces must be filled before
// the name matches a single grid.
inline constexpr char kSlideFraction[] = "slidefraction{}";
inline constexpr char kSnowAge[] = "snow_age";
inline constexpr char kSnowStorageTotal[] = "snow_storage_total";
inline constexpr char kSnowstorageLiquid[] = "snowstorage_liquid";
inline constexpr char kSnowstorageSolid[] = "snowstorage_solid";
inline constexpr char kSnowtemp[] = "snowtemp";
inline constexpr char kSnowtempOnGlacier[] = "snowtemp_onGlacier";
inline constexpr char kSurftemp[] = "surftemp";
inline constexpr char kSurftempOnGlacier[] = "surftemp_onGlacier";
inline constexpr char kTotalSnowStorageOnGlacier[] = "TotalSnowStorage_onGlacier";

// Read by the routing library, made by others.
inline constexpr char kConcQD[] = "_CONC_QD_{}_";
// The underscores at both ends belong to the name: number 1 gives "_CONC_QI_1_".
inline constexpr char kConcQI[] = "_CONC_QI_{}_";
inline constexpr char kConcStorSiltingUp[] = "concstor_tracer_{}_SiltingUpModel";
inline constexpr char kConcStorUnsatzon[] = "concstor_tracer_{}_unsatzon_model";
inline constexpr char kDirectflow[] = "directflow";
inline constexpr char kInterflow[] = "interflow";
inline constexpr char kRiverDepth[] = "river_depth";
inline constexpr char kRiverWidth[] = "river_width";
// The soil library's grids that others make or read too.
inline constexpr char kCellSizeX[] = "CellSizeX";
inline constexpr char kCellSizeY[] = "CellSizeY";
inline constexpr char kGroundwaterRecharge[] = "groundwater_recharge";
inline constexpr char kIrrigationAmounts[] = "irrigation_amounts";
inline constexpr char kIrrigationCodes[] = "irrigation_codes";

} // namespace torrix::grids
