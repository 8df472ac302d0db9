// The soil heat of the soil model, a part that unsatzonmodellklasse holds: its sections, the
// grids and stacks of the soil temperatures, the frozen ground that the Richards iteration of a
// cell sees, the heat input of a cell's column step and its thaw depth, and the
// soil-temperature operations around the time loop. Files: soilheat.cpp (the sections),
// soilheatsetup.cpp (set-up), soilheatstep.cpp (the step), soilheatprerun.cpp (the
// temperature pre-run); soilheatsettings.h holds the sections as read.
//
// What it takes from the soil model is a SoilHeatHost, handed to each operation that needs
// more than the module base: the model's band grids, into whose kit the heat registers its
// grids in the model's order, and whether the groundwater model runs. It hands the column step
// a cell's frozen ground and heat input (torrix::ColumnInput) and takes back the cell's thaw
// depth (torrix::ColumnFluxes).
//
// Sections (read by the module's constructor, the control file reopened for each):
//   [heat_transfer]  optional; absent or a first value of 0 or less: off, the defaults of
//     torrix::SoilHeatSettings stand. Then " method of heat transfer modelling ", two values
//     not used, the 19 parameters " dTModLowBoundBase " to " dTModNFactorThawing ", "Name of the
//     temperature-file in " (gets the output directory in front), "name of the temperstatfiles
//     in " (file and code), "name of the temper-stacks in ", "Writecode temper in ", "name of
//     the thawdepth-grid (heat-tr.mod.) in ", "Writecode thawdepth (heat-tr.mod.) in ".
//     A value no soil can have is refused, naming the key, the value and its line (code 17):
//     " dTModLowBoundBase " outside -60..60 degC, " dTModLapseRate " outside -0.1..0.1 K/m,
//     the dry-soil defaults, " dTModKmin ", the conductivities, heat capacities, latent heat
//     and density of water and ice and " dTModFactor " not above 0, " dTModSEForStat "
//     outside 0..1, the n-factors below 0, " dTModShortestStep " and " dTModLongestStep " [s]
//     not above 0 (a cell's heat sub-steps are divided until they are no longer than the
//     longest, and that would never end), and a shortest step above the longest. A constant
//     of water or ice more than 20 % from nature's gets a WARNING.
//   [permafrost]  read only with heat transfer off and the grids "PermafrostThawDepth",
//     "SnowFreeDaysGrid" and "ThawCoeffPermaFrost" present: three values and a file line not
//     used, then "reduced k_sat (in m/s)".
//
// Grids (torrix::kSoilHeatGrids), looked up where each operation below says:
//   "PermafrostThawDepth" (m, optional) below the surface, looked up once per step
//   "SnowFreeDaysGrid" (d, optional) with the two others switches [permafrost] on
//   "ThawCoeffPermaFrost" (m/sqrt(d), optional) with the two others switches [permafrost] on
//   "temperature" (degC, input) air, at set-up and per sub-step
//   "T_Lower_Boundary_Condition" (degC, optional) when absent, made on the own cells as
//     " dTModLowBoundBase " + " dTModLapseRate " x the surface elevation [m], registered with
//     write code 0 and written at once under its name
//   "HeatFlux_Lower_Boundary_Condition" (W/m2, optional) the heat input at the bottom
//   "landuse1" (-, input) the record of the land-use table: the n-factors of the surface
//   "snowstorage_solid" (mm, optional) the snow that covers the surface
//   "gw_k_x_1" (m/s, optional) with "gw_k_y_1": the groundwater model's aquifer
//   "gw_k_y_1" (m/s, optional) with "gw_k_x_1": the groundwater model's aquifer
//   "Soil_Temperature_Stack" (degC, owned) the stack of the layers' temperatures
//   "ThawDepthTMod" (m, output) negative below the surface, 0 not thawed
//   "frozenSoilInGroundwater" (m, output) the frozen thickness below the groundwater table
//
// Heat transfer off: where "PermafrostThawDepth" holds a value above nodata, every layer whose
// bottom lies deeper conducts reducedKSat [m/s] (1e-9 without [permafrost]) in the Richards
// iteration, whether or not [permafrost] was read.
//
// Heat transfer on:
//   Soil table (once, at set-up): a negative dry-soil heat capacity [J/(kg K)], density
//     [kg/m3] or conductivity [W/(m K)] of a layer takes " dTModCDrySoil ", " dTModRhoDrySoil ",
//     " dTModLamDrySoil " (0 is kept, with a WARNING); a negative minimum conductivity of frozen
//     soil of a soil type takes " dTModKmin " [m/s] (and its logarithm); 0 and above stay. Then
//     every layer's freezing tables (factor " dTModFactor ") and saturated conductivity factors
//     (torrix:: SaturatedConductivityFactors with " dTModLamWat "), only read afterwards.
//   Grids looked up: "temperature" (code 33 without it), "T_Lower_Boundary_Condition",
//     "HeatFlux_Lower_Boundary_Condition", "landuse1", "snowstorage_solid".
//   Registered: the stack "Soil_Temperature_Stack" (file and write code of the temper
//     lines; read with the start state under read control 1 and 3, its levels those of the
//     other stacks, code 13; otherwise 0 on the own cells until the first step sets the initial
//     profile: level 0 the lower boundary, level k the lower boundary and the air temperature
//     mixed by the depth of the layer's middle over the profile depth), "ThawDepthTMod" (file
//     and code of the thawdepth lines), and with the grids "gw_k_x_1" and "gw_k_y_1"
//     "frozenSoilInGroundwater" (write code 0; the profile depth at the start, the frozen
//     thickness below the groundwater table when the groundwater model runs).
//   Outputs of the module: the statistics table "soil thaw depth [m] " (file and code of the
//     temperstatfiles line) of every own cell's thaw depth, and the control point's table of
//     the soil temperatures of its layers ("Name of the temperature-file in ", rows with a
//     method of 1 and above).
// The state file's block of the module holds nothing of the soil heat: the temperatures carry
// over in their stack.
#pragma once

#include "core/gridcontract.h"
#include "core/gridnames.h"
#include "soil/bandgrids.h"
#include "soil/heat/heattransfer.h"
#include "soil/heat/soilheatprerun.h"
#include "soil/heat/soilheatsettings.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class diagstream;
class modelobject;
struct soil_table_entry;

namespace torrix {

struct ColumnInput;
struct SectionReader;
struct ColumnFluxes;

enum class SoilHeatGrid {
  permafrostThawDepth,
  snowFreeDays,
  thawCoefficient,
  air,
  lowerBoundary,
  lowerHeatFlux,
  landuse,
  snowSolid,
  aquiferKx,
  aquiferKy,
  temperatures,
  thawDepth,
  frozenInGroundwater,
  count
};
inline constexpr std::array<GridSpec, 13> kSoilHeatGrids{{
    Grid(SoilHeatGrid::permafrostThawDepth, grids::kPermafrostThawDepth, "m", GridRole::optional),
    Grid(SoilHeatGrid::snowFreeDays, grids::kSnowFreeDaysGrid, "d", GridRole::optional),
    Grid(SoilHeatGrid::thawCoefficient, grids::kThawCoeffPermaFrost, "m/sqrt(d)",
         GridRole::optional),
    Grid(SoilHeatGrid::air, grids::kTemperature, "degC", GridRole::input),
    Grid(SoilHeatGrid::lowerBoundary, grids::kTLowerBoundaryCondition, "degC", GridRole::optional),
    Grid(SoilHeatGrid::lowerHeatFlux, grids::kHeatFluxLowerBoundaryCondition, "W/m2",
         GridRole::optional),
    Grid(SoilHeatGrid::landuse, grids::kLanduse1, "-", GridRole::input),
    Grid(SoilHeatGrid::snowSolid, grids::kSnowstorageSolid, "mm", GridRole::optional),
    Grid(SoilHeatGrid::aquiferKx, grids::kGwKX1, "m/s", GridRole::optional),
    Grid(SoilHeatGrid::aquiferKy, grids::kGwKY1, "m/s", GridRole::optional),
    Grid(SoilHeatGrid::temperatures, grids::kSoilTemperatureStack, "degC", GridRole::owned),
    Grid(SoilHeatGrid::thawDepth, grids::kThawDepthTMod, "m", GridRole::output),
    Grid(SoilHeatGrid::frozenInGroundwater, grids::kFrozenSoilInGroundwater, "m", GridRole::output),
}};
static_assert(InIdOrder(kSoilHeatGrids));

// What the soil heat takes from the soil model that holds it (see the header comment).
struct SoilHeatHost {
  SoilBandGrids grids;      // the model's: its base, kit, layers and halo rows
  bool groundwater = false; // the groundwater model runs
};

class SoilHeat {
public:
  SoilHeatSettings settings; // [heat_transfer] and [permafrost] as read
  // The soil temperatures were not read from a file: the first step sets the initial profile.
  // The temperature pre-run clears it as well.
  bool initialTemperaturesPending = false;

  bool On() const { return settings.heatTransferMode > 0; }

  // [heat_transfer] from the module's open control file (code 17 for a line that cannot be
  // read and for a value no soil can have); the temperature file's name is taken under
  // outputDirectory.
  void ReadHeatTransferSection(const SectionReader& reader, const std::string& outputDirectory);
  // Whether [permafrost] is read: heat transfer off and its three grids present.
  bool ReadsPermafrostSection(modelobject& module) const;
  // [permafrost] from the module's open control file; the section must exist.
  void ReadPermafrostSection(const SectionReader& reader);

  // Set-up with heat transfer on; each does nothing while it is off (soil/heat/soilheatsetup.cpp).
  // The grids looked up, in the module's order of lookups (code 33 without "temperature").
  void LookUpInputGrids(modelobject& module);
  // The lower boundary and the temperature stack, where the module registers its start state
  // (after the heads); read says whether the stack is read with the start state.
  void RegisterStartGrids(const SoilHeatHost& host, bool read);
  // "frozenSoilInGroundwater" and "ThawDepthTMod", where the module registers them.
  void RegisterOutputGrids(const SoilHeatHost& host);
  // The thermal defaults, freezing tables and conductivity factors of every soil type. A dry
  // heat capacity, density or conductivity of 0 is kept with a WARNING naming soil type, key and
  // first layer.
  void PrepareSoilTable(std::vector<soil_table_entry>& table, diagstream& log) const;
  // What the cell step takes from [heat_transfer] (set by LookUpInputGrids).
  const SoilHeatParameters& Parameters() const { return parameters_; }

  // The step (soil/heat/soilheatstep.cpp).
  // The initial temperature profile of the own cells when it is owed; clears the flag.
  void SetInitialProfile(const SoilHeatHost& host);
  // Once per sub-step, before the cell loop: the grids and the n-factor of every land use at
  // the module's date.
  void ResolveStepGrids(const SoilHeatHost& host);
  // The frozen ground of a cell and, with heat transfer, its heat input.
  void FillCellInput(int row, int col, double nodata, ColumnInput& in) const;
  // A computed cell's thaw depth and frozen thickness below the groundwater table.
  void StoreCellResults(int row, int col, const ColumnFluxes& f) const;

  // One step of the temperature pre-run at the step's hour (code 1040 without heat transfer),
  // and the start temperatures it leaves (soil/heat/soilheatprerun.h).
  void PreSpinUp(modelobject& module, long hour);
  void InitSoilTemperatures(const SoilHeatHost& host);

private:
  // The name of a grid of the contract.
  static std::string Name(SoilHeatGrid id) {
    return std::string(torrix::SpecOf(kSoilHeatGrids, id).name);
  }

  SoilHeatParameters parameters_;
  // The contract's grids as last resolved; the lower boundary as found or made at set-up, the
  // thaw depth and the frozen thickness as registered.
  GridSet<SoilHeatGrid> grids_{kSoilHeatGrids};
  double** thawDepth_ = nullptr; // "PermafrostThawDepth" [m]; null when absent
  // With heat transfer, resolved per sub-step.
  double** air_ = nullptr;                 // "temperature" [degC]
  double** lowerBoundary_ = nullptr;       // "T_Lower_Boundary_Condition" [degC]
  double** lowerHeatFlux_ = nullptr;       // "HeatFlux_Lower_Boundary_Condition" [W/m2]; or null
  double** snow_ = nullptr;                // "snowstorage_solid" [mm]; or null
  double** landuse_ = nullptr;             // "landuse1": record of the land-use table
  double** thawDepthTMod_ = nullptr;       // "ThawDepthTMod" [m]
  double** frozenInGroundwater_ = nullptr; // "frozenSoilInGroundwater" [m]; or null
  bool groundwater_ = false;               // the groundwater model runs
  // Per land-use record: its n-factor at the date (< 0 none), when freezing and when thawing.
  std::vector<double> nFactorAtDate_, nFactorFreezing_, nFactorThawing_;
  // The sums of the temperature pre-run, from its first step to its end.
  std::unique_ptr<TemperaturePreRun> preRun_;
};

} // namespace torrix
