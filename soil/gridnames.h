// The names of the grids that the soil library alone registers and reads, one constant per name
// (the names that pass between the libraries are in core/gridnames.h). A name holding "{}"
// stands for a family: one grid per layer or tracer, its number in place of the braces.
#pragma once

namespace torrix::grids {

// The temperature pre-run of the soil heat.
inline constexpr char kAnnualTemperature[] = "AnnualTemperature";
inline constexpr char kDailyTemperature[] = "DailyTemperature";
inline constexpr char kFreezingDegreeDays[] = "FreezingDegreeDays";
inline constexpr char kThawingDegreeDays[] = "thawingDegreeDays";

// The soil model's root zone and pumping, which the irrigation takes.
inline constexpr char kMaxPumping[] = "Max_Pumping";
inline constexpr char kSB1Grid[] = "SB_1_grid";
inline constexpr char kSBHighGrid[] = "SBHIGH_grid";
inline constexpr char kSBLowGrid[] = "SBLOW_grid";

// The river bed's leakage coefficient, which the soil model's river links read.
inline constexpr char kKolmation[] = "kolmation";

// The tracers of the soil model: the base flow's concentration it makes, and what it reads of
// the groundwater model and the silting-up model.
inline constexpr char kConcQB[] = "_CONC_QB_{}_";
inline constexpr char kConcStorGroundwaterLayer1[] = "concstor_tracer_{}_layer_1_groundwater_flow";
inline constexpr char kConcFluxSiltingUp[] = "concflux_tracer_{}_SiltingUpModel";

// The silting-up model's state.
inline constexpr char kKineticEnergy[] = "KineticEnergy";
inline constexpr char kRainPause[] = "RainPause";
inline constexpr char kSiltingUpDisposition[] = "SiltingUpDisposition";
inline constexpr char kTimeSinceLastSoilTillage[] = "TimeSinceLastSoilTillage";

// The groundwater model's aquifer layers: the grids of the grid lists, then its own.
inline constexpr char kAquiferThickness[] = "aquifer_thickness_{}";
inline constexpr char kGwKX[] = "gw_k_x_{}";
inline constexpr char kGwKY[] = "gw_k_y_{}";
inline constexpr char kGwStorageCoeff[] = "gw_storage_coeff_{}";
inline constexpr char kGwBoundaryFixH[] = "gw_boundary_fix_h_{}";
inline constexpr char kGwBoundaryFixQ[] = "gw_boundary_fix_q_{}";
inline constexpr char kGwKolmation[] = "gw_kolmation_{}";
inline constexpr char kGwHead[] = "gw_head_{}";
inline constexpr char kGwHeadOld[] = "gw_head_old_{}";
inline constexpr char kGwHeadOldOld[] = "gw_head_old_old_{}";
inline constexpr char kGwTransmissivityX[] = "gw_transmissivity_x_{}";
inline constexpr char kGwTransmissivityY[] = "gw_transmissivity_y_{}";
inline constexpr char kGwFlowX[] = "gw_flow_x_{}";
inline constexpr char kGwFlowY[] = "gw_flow_y_{}";
inline constexpr char kGwBalance[] = "gw_balance{}";
inline constexpr char kGwLeakage[] = "gw_leakage_{}";
inline constexpr char kAquiferUpperLimit[] = "aquifer_upper_limit{}";

} // namespace torrix::grids
