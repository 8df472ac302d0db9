// expokorrklasse: correction of radiation and temperature by slope, aspect and terrain
// shading. Each computing step sums, over the step's sub-intervals, the
// clear-sky direct beam on every cell's inclined surface and divides it by the same sum on a
// horizontal surface (kernels: meteo/exposition.h, meteo/shading.h).
//
// Section [radiation_correction]: flow control parameter for (0 off, 1 on and the factor
// handed to evapotranspiration and snow, any other value on without handing it), time
// interval for [min] (module base), then the lines of meteo/expokorrsection.h.
//
// The grids registered are nodata outside the basin and 0 inside at the start; the terrain and
// the sunshine are looked up only when the module is on, the response units only in
// response-unit mode.
// Grids (torrix::kRadiationCorrectionGrids)
//   "[elevation_model]" (m, input)
//   "slope_aspect" (deg, input) clockwise from north
//   "slope_angle" (deg, input)
//   "MasterHydrologicResponseUnits" (-, input)
//   "sunshine_duration" (-, optional) relative, 0..1
//   "temperature" (degC, optional)
//   "temperature_14" (degC, optional) taken where there is no "temperature"
//   "radiation_correction" (-, output) factor of the last computing step (file and write code
//       of the section)
//   "Shadow" (-, output) 1 shaded, 0 lit in the last sub-interval (section); the band
//   "Ieff_max" (Wh/m2, output) direct clear-sky radiation on the inclined surface summed over
//       the last computing step (write code 0)
//   "corr_temperature" (degC, output) temperature corrected by the factor (methods 2 and 4 with
//       a temperature grid; section)
//   "temperature_night" (degC, output) copy of the temperature grid, every step (time steps
//       over 720 min with a temperature grid, where no grid of that name exists yet; write
//       code 0)
//
// Computing every n-th step: the factor, the shadow and "Ieff_max" keep the values of the
// last computing step; "corr_temperature" follows the temperature of every step, corrected by
// the factor held (it is never corrected twice). Terrain shading: every process sweeps its own
// share of the rows (meteo/shading.h), from its band's first row to the next band's first row
// (the first share from row 1, the last to the last row), so that the rows with no basin cell go
// with the band above them. Process 0, which holds the elevation and zone grids whole, hands each
// process the rows of its share once, at set-up. In a sweep the heights of the rays pass from
// share to share in the sun's direction, one message a group of sub-intervals and direction
// between neighbouring shares, and the process that swept a row another band shares sends it the
// row's marks. Every process takes part in the writes of every sub-interval; the shadow and the
// factor do not depend on the number of processes or threads.
//
// Errors ("FATAL: ..." and the int code, through the constructor's status): 11 control file
// not closed, 12 grid table full, 17 section or line unreadable or fewer than one splitting,
// 33 a required grid absent, 103 any other exception.
#pragma once

#include "core/gridcontract.h"
#include "core/gridnames.h"
#include "core/handovers.h"
#include "core/modulekit.h"
#include "core/sungeometry.h"
#include "core/teilmod.h"
#include "meteo/expokorrsection.h"
#include "meteo/gridnames.h"
#include "meteo/shading.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace torrix {
struct ModuleContext;
struct SunBeam;

enum class RadiationCorrectionGrid {
  elevation,
  aspect,
  slope,
  hruMaster,
  sunshine,
  temperature,
  temperature14,
  factor,
  shadow,
  effectiveRadiation,
  correctedTemperature,
  nightTemperature,
  count
};
inline constexpr std::array<GridSpec, 12> kRadiationCorrectionGrids{{
    Grid(RadiationCorrectionGrid::elevation, grids::kElevationModel, "m", GridRole::input),
    Grid(RadiationCorrectionGrid::aspect, grids::kSlopeAspect, "deg", GridRole::input),
    Grid(RadiationCorrectionGrid::slope, grids::kSlopeAngle, "deg", GridRole::input),
    Grid(RadiationCorrectionGrid::hruMaster, grids::kMasterHydrologicResponseUnits, "-",
         GridRole::input),
    Grid(RadiationCorrectionGrid::sunshine, grids::kSunshineDuration, "-", GridRole::optional),
    Grid(RadiationCorrectionGrid::temperature, grids::kTemperature, "degC", GridRole::optional),
    Grid(RadiationCorrectionGrid::temperature14, grids::kTemperature14, "degC", GridRole::optional),
    Grid(RadiationCorrectionGrid::factor, grids::kRadiationCorrection, "-", GridRole::output),
    Grid(RadiationCorrectionGrid::shadow, grids::kShadow, "-", GridRole::output),
    Grid(RadiationCorrectionGrid::effectiveRadiation, grids::kIeffMax, "Wh/m2", GridRole::output),
    Grid(RadiationCorrectionGrid::correctedTemperature, grids::kCorrTemperature, "degC",
         GridRole::output),
    Grid(RadiationCorrectionGrid::nightTemperature, grids::kTemperatureNight, "degC",
         GridRole::output),
}};
static_assert(InIdOrder(kRadiationCorrectionGrids));
} // namespace torrix

class expokorrklasse : public teilmodellklasse {
public:
  // section: "radiation_correction". *status 0, the code of a failure of the constructor body,
  // or 103 for any other exception; a failure of the module base is thrown.
  expokorrklasse(int* status, const torrix::ModuleContext& context);
  // A run that fails after the set-up never reaches DeleteModule: the grids go with the module.
  ~expokorrklasse() override;

  void DeleteModule() override;
  // Radiation and temperature correction of the step (hour, day, month, year: the step's end).
  void RunTimeStep(long hour, long day, long month, long year) override;
  // The factor grid when the flow control is exactly 1, else null.
  virtual double** GetRadiationCorrectionGrid();
  // What it hands the other modules at set-up, by name (core/handovers.h).
  void GiveHandOvers(torrix::HandOvers& handOvers);

  torrix::RadiationCorrectionSettings correction; // the section

  // Grids of the module (owned) and their grid-table entries (-1: none; also for the night
  // temperature while that is the temperature grid itself).
  double** factorGrid = nullptr;           // "radiation_correction" [-]
  double** shadowGrid = nullptr;           // "Shadow" [-]
  double** effectiveRadiation = nullptr;   // "Ieff_max" [Wh/m2]
  double** correctedTemperature = nullptr; // "corr_temperature" [deg C]
  double** nightTemperature = nullptr;     // "temperature_night" [deg C], or the temperature
  int factorIndex = -1, shadowIndex = -1, effectiveIndex = -1;
  int correctedTemperatureIndex = -1, nightTemperatureIndex = -1;

  // Beam on a horizontal surface over the last computing step [Wh/m2].
  double horizontalSum = 0.0;

private:
  // Grids read (not owned).
  double** elevationGrid = nullptr;   // [m]; whole on process 0
  double** aspectGrid = nullptr;      // [deg]
  double** slopeGrid = nullptr;       // [deg]
  double** sunshineGrid = nullptr;    // relative sunshine [-]
  double** temperatureGrid = nullptr; // [deg C]
  double** hruMasterGrid = nullptr;   // "MasterHydrologicResponseUnits"

  // The terrain shading across processes (meteo/expokorrshade.cpp).
  struct SweepLayout {
    torrix::SweepShare share;               // the rows this process sweeps
    std::vector<torrix::SweepShare> shares; // of every process
    std::vector<int> order;                 // processes by their shares, from row 1
    std::vector<int> bandFirst, bandLast;   // band rows of every process
    std::vector<const double*> elevation;   // [row] of the share [m]
    std::vector<const double*> zones;       // [row] of the share
    std::vector<double> copies;             // those rows, where process 0 sent them
    std::vector<double*> shadow;            // [row] of the share: the shadow grid's rows
  };
  SweepLayout sweep;

  // State.
  static constexpr std::size_t kShadowBits = 64; // sub-intervals per group
  std::vector<std::uint64_t> shadowBits;         // per cell of the band: shaded in part i
  // The shadow grid holds 0 on every cell of the basin since its last clearing: the night's
  // sub-intervals, which only clear it, then leave it as it is.
  bool shadowClear = false;
  std::vector<torrix::SlopeTerms> slopeTerms; // per cell of the band, row by row
  int stepCounter = 0;                        // steps since the last computation

  bool OwnCell(int row, int column) const;
  // A grid of rows first..last, nodata outside the basin and 0 inside, registered; its entry
  // goes to index. zones: rows first..last of the zone values that decide the cells inside
  // (null: the zone grid).
  double** RegisterOwnGrid(int& index, const std::string& fileName,
                           torrix::RadiationCorrectionGrid grid, int writeCode, long first,
                           long last, const double* const* zones = nullptr);
  // Terrain shading runs (methods 1 and 2, not in response-unit mode).
  bool Sweeps() const { return correction.Shading() && SpinUp == 0; }
  // The shares of the sweep and the terrain rows of this process's share (collective).
  void ShareTerrain();
  void ComputeCorrection(long day, long month);
  // Sets the shadow grid for one sub-interval: 0 on the basin, then the sweep's marks when the
  // sun shines, which also set shadow bit `bit` of every band cell they shade (collective).
  void ShadeSubInterval(const torrix::SunBeam& sun, std::size_t bit);
  // The sweeps of a group's sunlit sub-intervals together, each setting its bit; the shadow grid
  // then holds what the group's last sub-interval leaves (its marks, or 0 when it has no sun)
  // (collective).
  void ShadeGroup(const std::vector<torrix::SweepSun>& suns, bool lastShines);
  // The sweeps of suns over the share, the heights passed between the shares and the marks of
  // the rows other bands share; the shadow grid gets the last sun's marks when marks is set
  // (collective).
  void SweepShares(const std::vector<torrix::SweepSun>& suns, bool marks);
  // The marks of the rows a band shares with another process's share: sent by the process that
  // swept them (collective).
  void ExchangeSharedRows(bool marks);
  // 0 on every cell of the basin (nothing when it holds that already).
  void ClearShadow();
  // Whether the shadow grid has any output.
  bool ShadowWritten() const;
  torrix::TerrainGrids Terrain() const;
  // The band's shadow words with mask bit `bit`.
  torrix::ShadowBits BandShadowBits(std::size_t bit);
  // Adds the beams of a group of sub-intervals (at most kShadowBits) on every own cell's slope
  // to its sum in the factor grid, which the first group of a step starts from 0. After the
  // last group of the step the same pass turns the sums into "Ieff_max" and the factor and
  // corrects the temperature: one parallel region per step.
  void SlopeRadiationLoop(const std::vector<torrix::SunBeam>& group, bool first, bool last);
  // The slope terms of every basin cell of the band, from the slope and aspect grids.
  void MakeSlopeTerms();
  torrix::SlopeTerms* SlopeTermsOfRow(int row);
  // "corr_temperature" of one row from the temperature and the factor held (nodata in the
  // cells that are not own).
  void CorrectTemperatureRow(int row);
  void CopyNightTemperature();
  void ReleaseGrids();

  torrix::OwnedGrids ownedGrids{*this};
};
