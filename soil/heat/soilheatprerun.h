// The temperature pre-run of the soil heat: torrix::SoilHeat::PreSpinUp and
// InitSoilTemperatures (soil/heat/soilheatprerun.cpp); the formulas are in
// soil/heat/soiltemperatureprerun.h.
//
// With "[SpinUp]" asking for it, the application runs the time range once with the air
// temperature alone before the regular run. Every step, each own cell (zone not nodata, owned
// by this process) adds its "temperature" [degC] to the day's and the run's sums; at the end of
// a day (hour + the whole hours of min_to_int_end = 24) the day's mean goes into the freezing
// or thawing degree-days. After the last step every own cell gets its start profile in
// "Soil_Temperature_Stack" from the mean air temperature and TTOP, and the module keeps it: the
// regular run starts from it instead of the profile the set-up owes.
//
// Besides the module's stacks "theta" and "geodetic_heads", it takes and makes:
// Grids (torrix::kTemperaturePreRunGrids):
//   "temperature" (degC, optional) the air, summed every step; code 1040 without it
//   "landuse1" (-, optional) the n-factors of its land-use record (negative:
//     dTModNFactorFreezing and dTModNFactorThawing of [heat_transfer])
//   "soil_types" (-, input) per layer thickness [m], theta_s and DryThermalConduct [W/(m K)]
//   "HeatFlux_Lower_Boundary_Condition" (W/m2, optional) 0.06 without it
//   "Soil_Temperature_Stack" (degC, owned) the soil heat's stack, which it sets and writes
//   "FreezingDegreeDays" (degC d, output) work grid
//   "thawingDegreeDays" (degC d, output) work grid
//   "DailyTemperature" (degC, output) work grid: the sum of the day's steps
//   "AnnualTemperature" (degC, output) work grid: the sum of all steps, the mean after the
//     pre-run
//
// The work grids are registered at the first step, each at the next free grid-table entry with
// its name as file name and write code 0, over the band's rows (0 on own cells, nodata
// elsewhere). After the last step "FreezingDegreeDays", "thawingDegreeDays" and
// "AnnualTemperature" are written as grid files and "Soil_Temperature_Stack" as a stack file
// (levels 0..n) under these names in the output directory, in the run's output form; then the
// work grids and their entries are released.
//
// Codes: 1040 heat transfer off (the first value of [heat_transfer] not above 0, or the
// section absent) or no grid "temperature"; 12 a full grid table; 33 no
// "Soil_Temperature_Stack"; 21 to 27 the files.
#pragma once

#include "core/gridcontract.h"
#include "core/gridnames.h"
#include "core/modulekit.h"
#include "soil/gridnames.h"

class modelobject;

namespace torrix {

enum class TemperaturePreRunGrid {
  air,
  landuse,
  soilTypes,
  lowerHeatFlux,
  temperatures,
  freezingDegreeDays,
  thawingDegreeDays,
  dailyTemperature,
  annualTemperature,
  count
};
inline constexpr std::array<GridSpec, 9> kTemperaturePreRunGrids{{
    Grid(TemperaturePreRunGrid::air, grids::kTemperature, "degC", GridRole::optional),
    Grid(TemperaturePreRunGrid::landuse, grids::kLanduse1, "-", GridRole::optional),
    Grid(TemperaturePreRunGrid::soilTypes, grids::kSoilTypes, "-", GridRole::input),
    Grid(TemperaturePreRunGrid::lowerHeatFlux, grids::kHeatFluxLowerBoundaryCondition, "W/m2",
         GridRole::optional),
    Grid(TemperaturePreRunGrid::temperatures, grids::kSoilTemperatureStack, "degC",
         GridRole::owned),
    Grid(TemperaturePreRunGrid::freezingDegreeDays, grids::kFreezingDegreeDays, "degC d",
         GridRole::output),
    Grid(TemperaturePreRunGrid::thawingDegreeDays, grids::kThawingDegreeDays, "degC d",
         GridRole::output),
    Grid(TemperaturePreRunGrid::dailyTemperature, grids::kDailyTemperature, "degC",
         GridRole::output),
    Grid(TemperaturePreRunGrid::annualTemperature, grids::kAnnualTemperature, "degC",
         GridRole::output),
}};
static_assert(InIdOrder(kTemperaturePreRunGrids));

// The code of a temperature pre-run without heat transfer.
inline constexpr int kPreRunWithoutHeatCode = 1040;

// The sums of a pre-run, from its first step to the start temperatures.
struct TemperaturePreRun {
  // Registers the four work grids (code 12 when the grid table is full).
  explicit TemperaturePreRun(modelobject& module);
  // Frees the work grids still held (a pre-run that stopped), leaving their entries: the grid
  // table may be gone by then.
  ~TemperaturePreRun();
  TemperaturePreRun(const TemperaturePreRun&) = delete;
  TemperaturePreRun& operator=(const TemperaturePreRun&) = delete;

  OwnedGrids grids;
  double** freezingDegreeDays = nullptr; // "FreezingDegreeDays" [degC d]
  double** thawingDegreeDays = nullptr;  // "thawingDegreeDays" [degC d]
  double** dailyTemperature = nullptr;   // "DailyTemperature": sum over the day's steps [degC]
  double** annualTemperature = nullptr;  // "AnnualTemperature": sum over all steps [degC]
  int daySteps = 0;                      // steps of the current day
  int totalSteps = 0;                    // steps of the pre-run
};

} // namespace torrix
