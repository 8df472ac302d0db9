// verdunstungsmodellklasse: potential evapotranspiration by Penman-Monteith for layered
// vegetation (method 1), Hamon (2), Wendling (3) or Haude (4), split into potential
// transpiration and interception evaporation per vegetation layer and potential soil
// evaporation. The numerics are in meteo/penman.h and meteo/potentialet.h (formulas and
// literature there); this class reads its section, links and owns the grids and runs the cells.
//
// Section [evapotranspiration]: the module base's two lines, then meteo/etpsettings.h.
// N, the vegetation layer count: the layer count of the first multilayer land-use entry, 1
// without that table.
//
// Grids looked up and registered, N the vegetation layer count, k = 0..N for the registered
// families (layer 0 the cell total; own valid cells 0 at the start, every other cell nodata);
// the radiation and temperature grids get the step's write-backs (below):
// Grids (torrix::kEvapotranspirationGrids)
//   "[elevation_model]" (m, input) every method
//   "temperature_14" (degC, input) the temperature of Haude
//   "corr_temperature" (degC, optional) the temperature of the other methods where it exists
//   "temperature" (degC, input) ... else this one
//   "temperature_night" (degC, input) method 1 with steps above 720 min
//   "landuse" (-, input) the multilayer code, N > 1
//   "landuse{}" (-, input) k = 1..N, N > 1
//   "landuse1" (-, optional) N = 1
//   "net_radiation" (Wh/m2, optional) per step, methods 1 and 3, taken before "global_radiation"
//   "global_radiation" (Wh/m2, optional) per step, methods 1 and 3 (radiation or sunshine
//       required, code 46)
//   "sunshine_duration" (-, optional) relative, 0..1, methods 1 and 3
//   "air_pressure" (hPa, optional) method 1
//   "air_humidity" (-, optional) 0..1, method 1 (humidity or vapour pressure required, code 46)
//   "vapor_pressure" (hPa, optional) method 1
//   "air_humidity_14" (-, optional) Haude (one of the two required, code 46)
//   "vapor_pressure_14" (hPa, optional) Haude
//   "wind_speed" (m/s, input) at 20 m, method 1
//   "leaf_area_index{}" (m2/m2, input) k = 1..N, method 1
//   "root_depth{}" (m, input) k = 1..N, method 1
//   "vegetation_coverage_degree{}" (-, input) k = 1..N, method 1
//   "SurfaceCanopyResistance{}" (s/m, input) k = 1..N, method 1
//   "SurfaceIntercepResistance{}" (s/m, input) k = 1..N, method 1
//   "RoughnessLength{}" (m, input) k = 1..N, method 1
//   "SurfaceEvaporationResistance" (s/m, input) method 1
//   "albedo" (-, input) methods 1 and 3
//   "GlacierizedCells" (-, optional) the glacier share
//   "ice_firn" (-, optional) the glacier share where there is no "GlacierizedCells"
//   "HydrologicResponseUnits" (-, input) response-unit mode
//   "MasterHydrologicResponseUnits" (-, input) response-unit mode
//   "interception_evaporation0" (mm, input) when the interception runs, with the inputs
//   "lake_codes" (-, input) lakes on
//   "ponding_storage" or "ponding_storage_top" (mm, input) lakes on, through the lakes' helper
//       (code 28 when absent)
//   "SnowEvaporation_onGlacier" (mm, optional) the snow model's, linked with the next
//   "SolidSnowStorage_onGlacier" (mm, optional) the snow model's
//   "pot_transpiration{}" (mm, output) per step
//   "real_transpiration{}" (mm, output) per step
//   "potential_InterceptionEvap{}" (mm, output) per step
//   "potential_evaporation" (mm, output) per step
//   "real_evaporation" (mm, output) per step
//   "snow_evaporation" (mm, output) per step
//   "AspectCorrectedGlobalRadiation" (Wh/m2, output) per step
//   "cloudiness" (-, output) 0..1
//   "SSDTemp" (-, owned) the day's relative sunshine, 0.5 at the start
//   "DaySplitTemperature" (degC, output) method 1 with steps above 720 min: the day
//       temperature of the daily split
//   "NightSplitTemperature" (degC, output) the same: the night temperature
// Statistics tables per zone: per layer potential transpiration, potential interception
// evaporation and real transpiration; potential and real soil evaporation, snow evaporation,
// corrected radiation and cloudiness. Every layer's table takes its layer's grid, with every
// method (with Hamon, Wendling and Haude layer 1 holds the cell's value, as layer 0 does).
//
// Write-backs: with a radiation correction the corrected radiation of a daylight step (before
// the limit of 1260 Wh/m2 per hour) goes back into the radiation grid ("global_radiation" or
// "net_radiation"), and the daily Penman-Monteith split puts the day temperature into the
// temperature grid and the night temperature into "temperature_night", so that every module
// after this one in the step (snow with its night and day halves, the glacier methods with
// radiation) sees them. The module keeps what it overwrote and puts it back at the end of its
// step (FinishTimeStep): the next step corrects the step's input, never a value it corrected
// before, also where no meteorological input refreshes the grid (a static radiation grid).
//
// Decisions where the model description leaves a choice:
//   - Wind speed is taken as measured at the reference height of the aerodynamic resistance,
//     20 m above the ground; it is not converted. Station winds at 10 m or 2 m over grass are
//     raised to 20 m before they enter (log profile: x 1.12 from 10 m, x 1.48 from 2 m).
//   - Relative sunshine refers to the daylight part of the step: n / N with N the astronomical
//     day length between sunrise and sunset over a flat horizon in daily steps, the sunshine
//     minutes of the daylight minutes of the step in shorter ones; the clear-sky radiation is
//     summed over the same daylight hours.
//   - In daily steps "temperature_night" holds the day's mean temperature, like "temperature":
//     the daily split alone makes the day warmer and the night colder. A night mean would count
//     the amplitude twice.
//   - The layer-0 potential transpiration counts the soil evaporation once, whatever N: the sum
//     of the layers' transpiration plus the soil evaporation under the lowest layer.
//   - The day's mean sunshine used by the night steps of sub-daily runs does not depend on the
//     hour the run starts: only a day whose daylight was seen from its first step is averaged;
//     before that (a run starting in daylight, or at night) the nights use the neutral 0.5.
//   - Soil evaporation is not negative: like transpiration and interception evaporation it is
//     clipped at 0 per step (dew is no water input of this module).
//   - The lowest layer is the last layer with a land use at the cell; the top layer is the
//     first. Both take the places of layers 1 and N for cells where some layers are missing.
//   - A measured net radiation covers the step: the day part takes its day share, the night part
//     its night share, without the ground-heat factor 0.9.
//   - The sun-position table has one entry per daylight hour of the step, however long the
//     step; sub-intervals with the sun at or below the horizon add no clear-sky radiation.
//
// Real evapotranspiration (meteo/etpreal.cpp), after the potential one:
//   - RunSnowEvaporation draws, on every own cell with snow, the potential transpiration of
//     the layers from the top and then the potential soil evaporation from the snow model's
//     "snowstorage_solid", never more than it holds (torrix::snow::SnowEvaporationFromPack):
//     what it takes is "snow_evaporation", and the potentials keep what the snow did not meet.
//     Under the snow of the energy-balance methods (5, 6, 7, 11) the potentials become 0 and
//     the snow model books the snow's evaporation itself. The glacierized share of a cell
//     ("GlacierizedCells" or "ice_firn") meets the same demands from the glacier's own pack
//     "SolidSnowStorage_onGlacier" into "SnowEvaporation_onGlacier" (both grids of the snow
//     model, linked when both exist), leaving the potentials to the part beside the glacier;
//     a cell wholly under glacier draws nothing from "snowstorage_solid".
//   - "interception_evaporation0" is an input when the interception runs (linked at set-up).
//   - FinishTimeStep totals the cell: "real_transpiration0" := interception evaporation +
//     snow evaporation + "real_evaporation" + "real_transpiration"1..N (the soil model adds
//     these two during its sub-steps); without interception it only adds the snow
//     evaporation. The tables weight a cell's glacier share with 0, and with its snow
//     evaporation in the cell total.
//   - Lakes: InitLakes takes "[lake_model]" from the context when "lake_codes" exists ("flow
//     control parameter for ", then, when it is not 0, "initialization method for " (1 or 2),
//     "Albedo_OpenWater for ", "z0_OpenWater for " [m]) and links "lake_codes" and the pond,
//     "ponding_storage" or else "ponding_storage_top" [mm]. In response-unit mode lakes stay off. A
//     cell whose lake code and pond both lie above 0 is open water for the step: the open-water
//     albedo in its net shortwave radiation (methods 1 and 3), and with Penman-Monteith its lowest
//     layer evaporates as open water with the open-water roughness, no leaves and no canopy
//     resistance, taking the radiation it would have passed to the soil; that layer has no
//     interception evaporation and the cell no soil evaporation (meteo/penman.h). The soil
//     model meets that layer's potential transpiration from the pond and books it in
//     "real_transpiration"k and 0, so that the cell total of FinishTimeStep is the lake's
//     evaporation which the routing's lake balance reads.
//
// Errors (FATAL message, then the code): the section's (meteo/etpsettings.h), 46 no radiation
// or sunshine for methods 1 and 3, no humidity or vapour pressure for methods 1 and 4, 44 a
// method outside 1..4, 33 a required grid missing, 12 grid table full, 11 closing the control
// file; a statistics table's own code. The constructor reports them through its status.
// RunPotentialET and RunSnowEvaporation in response-unit mode ([SpinUp]): 1051 a member cell
// whose master cell this process does not compute (collective, every process throws the
// largest code). InitLakes: 28 no pond grid beside the lake grid, 17 the section or a value of
// it missing, 211 an initialization method other than 1 or 2.
//
// Shape: made from its torrix::ModuleContext by the application (app/modapuzr.cpp) and kept in
// its module registry; its hand-overs (radiation correction, snow storage and method, sub-step
// count) are its HandOversTaken. The step resolves its grids once, then runs the
// cell loop of core/cellloop.h over the band (cells it does not own get nodata) and calls the
// kernels of meteo/penman.h and meteo/potentialet.h per cell.
#pragma once

#include "core/handovers.h"
#include "core/modulekit.h"
#include "core/teilmod.h"
#include "core/zonalstatistic.h"
#include "meteo/etpgrids.h"
#include "meteo/etpsettings.h"
#include "meteo/penman.h"
#include "meteo/suntable.h"

#include <memory>
#include <string>
#include <vector>

struct statisticsregistry;
namespace torrix {
struct ModuleContext;
}

class verdunstungsmodellklasse : public teilmodellklasse {
public:
  // section: "evapotranspiration". *status 0, the code of a failure of the constructor body, or
  // 103 for any other exception; a failure of the module base is thrown.
  verdunstungsmodellklasse(int* status, const torrix::ModuleContext& context);
  ~verdunstungsmodellklasse() override;

  void DeleteModule() override;
  void SetSubStepCount(int n) override;

  // Links made while the application builds the model; the grids may be null.
  virtual void SetRadiationCorrectionGrid(double** grid); // factor grid of radiation correction
  virtual void SetSolidSnowStorage(double** grid);        // the snow model's "snowstorage_solid"
  virtual void SetSnowMethod(int method);                 // 0 when snow is off
  // The interception runs: its "interception_evaporation0" becomes an input (switched on only).
  void TakeInterceptionEvaporation();
  // What it takes from the other modules at set-up, at its places in the model's order
  // (core/handovers.h).
  std::vector<torrix::HandOver> HandOversTaken();
  virtual void InitLakes();

  // The potential evapotranspiration of the step (hour of the data, local time without the
  // time shift). Collective: statistics and grid output.
  virtual void RunPotentialET(long hour, long day, long month, long year);
  virtual void RunSnowEvaporation(long hour, long day, long month, long year);
  virtual void PrepareTimeStep(long hour, long day, long month, long year);
  virtual void RunSubStep(long hour, long day, long month, long year);
  virtual void FinishTimeStep(long hour, long day, long month, long year);
  void FlushBuffers() override;
  // The kernels' forms (meteo/potentialet.h, meteo/penman.h): the real roots of
  // x^2 + p x + q = 0 (their count), and the saturation vapour pressure [hPa] at t [degC].
  virtual int SolveQuadratic(double* x1, double* x2, double p, double q);
  virtual double SaturationVaporPressure(double t);

  int LayerCount() const { return layers; }
  const torrix::et::EvapotranspirationSettings& Settings() const { return settings; }

private:
  // A grid the module owns (held in ownedGrids): its rows, grid-table index and statistics
  // table.
  struct OwnGrid : torrix::OwnedTable {
    double** data = nullptr;
    int index = 0;
    long first = 0, last = -1;
  };
  // Input grids of one vegetation layer.
  struct LayerGrids {
    double** landuse = nullptr;
    double** leafAreaIndex = nullptr;
    double** rootDepth = nullptr;
    double** cover = nullptr;
    double** canopyResistance = nullptr;
    double** interceptionResistance = nullptr;
    double** roughness = nullptr;
  };

  // What the cells of one step share.
  struct StepContext {
    double tau = 0.0;            // clear-sky transmissivity
    bool countSunshine = false;  // add s to the day's sunshine sum
    double amplitude = 0.0;      // daily temperature amplitude A_d [K]
    double seasonal = 0.0;       // seasonal share term v
    double hamonFactor = 0.0;    // Hamon's ETP over es(T) / (T + 273.3) [mm K/hPa]
    double haudeFactor = 0.0;    // Haude's factor of the month [mm/hPa]
    double radiationLimit = 0.0; // largest radiation of the step [Wh/m2]
    std::vector<double**> potentialTranspiration, realTranspiration, interception; // [0..N]
  };
  // The inputs of one vegetation layer (the block's copies of its grids' rows).
  struct LayerRows {
    const double* landuse = nullptr; // null: presence from the leaf area index
    const double* leafAreaIndex = nullptr;
    const double* cover = nullptr;
    const double* canopyResistance = nullptr;
    const double* interceptionResistance = nullptr;
    const double* roughness = nullptr;
  };
  // The results of a block of up to kBlockCells cells of one row, stored to the grids together
  // once the block is computed: one grid after the other in contiguous runs, rather than some
  // twenty grids interleaved cell by cell. 64 cells: the block's copies of its inputs (some
  // twenty grids with two layers) stay in the first-level cache while its cells read them.
  static constexpr int kBlockCells = 64;
  struct CellBlock {
    explicit CellBlock(std::size_t slots)
        : potentialTranspiration(slots * kBlockCells), interception(slots * kBlockCells),
          corrected(kBlockCells), cloudiness(kBlockCells), potentialEvaporation(kBlockCells),
          sunshine(kBlockCells), radiation(kBlockCells), dayTemperature(kBlockCells),
          nightTemperature(kBlockCells), valid(kBlockCells) {}
    // [k * kBlockCells + j], k = 0..N: nodata for a cell that is not an own valid one.
    std::vector<double> potentialTranspiration, interception;
    // [j], meaningful for own valid cells only.
    std::vector<double> corrected, cloudiness, potentialEvaporation, sunshine;
    std::vector<double> radiation; // corrected, before the limit: the radiation grid's value
    std::vector<double> dayTemperature, nightTemperature;
    std::vector<unsigned char> valid; // the cell is an own valid one
  };
  // An input grid's row that a block reads: its values for the block's columns are copied
  // into the thread's staging area first, so that the cells read a few short contiguous arrays
  // rather than some two dozen rows at once.
  struct StagedRow {
    const double* row = nullptr; // the grid's row, [column]
    double* block = nullptr;     // kBlockCells values, [j] for column c0 + j
  };
  // Per thread, kept from step to step: the layers of the cell being computed, the rows of the
  // layered grids and the results of the block.
  struct CellScratch {
    explicit CellScratch(std::size_t slots)
        : vegetation(slots), geometry(slots), parts(slots), layers(slots), memo(slots),
          layerRows(slots), potentialRows(slots), realRows(slots), interceptionRows(slots),
          block(slots) {}
    std::vector<torrix::et::VegetationLayer> vegetation;
    std::vector<torrix::et::LayerGeometry> geometry;
    std::vector<torrix::et::LayerPart> parts;
    std::vector<torrix::et::LayerStep> layers;
    std::vector<torrix::et::LayerMemo> memo;                        // the last cell's layer terms
    std::vector<LayerRows> layerRows;                               // [0..N-1]: layers 1..N
    std::vector<double*> potentialRows, realRows, interceptionRows; // [0..N]
    std::vector<double> staging;               // the inputs of the block, kBlockCells per grid
    std::vector<StagedRow> staged;             // the row's inputs, copied block by block
    std::vector<const double**> stagedReaders; // [i]: the pointer that reads staged[i]'s copy
    bool clearSkyKnown = false; // the clear-sky radiation of the last pressure (this step's)
    double clearSkyPressure = 0.0, clearSkyRadiation = 0.0; // [hPa], [Wh/m2]
    CellBlock block;
  };
  // The rows of the grids that the cells of one band row read and write, and what its cells
  // share; taken once per row, since the compiler cannot keep members in registers across the
  // kernel calls.
  struct RowView;
  // The radiation terms of one cell.
  struct CellRadiation {
    double x = 0.0;     // ratio of actual to clear-sky radiation
    double s = 0.0;     // relative sunshine duration
    double r = 0.0;     // corrected radiation [Wh/m2]
    double rns = 0.0;   // net shortwave radiation [Wh/m2]
    double netRn = 0.0; // the net radiation grid's value after the correction [Wh/m2]
    double alpha = 0.0; // albedo
  };
  // The cells first..last of one row; writes that row only. Its stages: BindRow takes the
  // row's pointers, then block by block the inputs are staged, RadiationOfCell computes the
  // radiation of a cell, then PenmanCell or DailyMethodCell the rest.
  void PotentialRow(int row, int first, int last, const StepContext& step, CellScratch& scratch);
  void BindRow(int row, const StepContext& step, CellScratch& scratch, RowView& v) const;
  // j: the cell's place in the block, where its staged inputs are and its results go.
  CellRadiation RadiationOfCell(const RowView& v, const StepContext& step, CellScratch& scratch,
                                int j) const;
  void PenmanCell(const RowView& v, const StepContext& step, CellScratch& scratch, int j,
                  const CellRadiation& rad) const;
  void DailyMethodCell(const RowView& v, const StepContext& step, CellBlock& block, int j,
                       const CellRadiation& rad) const;
  // Stores the block's count cells from column c0 on into the row's grids.
  void StoreBlock(const RowView& v, const CellBlock& block, int c0, int count, bool allValid,
                  bool anyValid) const;

  void SetUp();
  void LinkInputs();
  // An owned grid registered under its contract name (layer >= 0: that member of the family).
  void Register(OwnGrid& g, const std::string& fileName, torrix::EtGrid id, int layer,
                int writeCode, double initial);
  void MakeStatistics(OwnGrid& g, const std::string& fileName, int code, int precision,
                      const std::string& title, const std::string& submodel);
  void FreeGrids();
  // Which shared grids the step writes back (the grids that keep their values made first),
  // and putting back what it overwrote.
  void PlanWriteBacks();
  void RestoreWrittenBack();
  // The daylight steps of the day and their sunshine mean in "SSDTemp" (sub-daily steps).
  bool TrackSunshine();
  // Member cells of a response unit take the master cell's values of these grids.
  void CopyHruMasters(const std::vector<double**>& grids);
  double GlacierShare(int row, int col) const;      // [0..1], 0 without glacier grid
  bool LayerPresent(int k, int row, int col) const; // layer k has a land use at the cell
  // A grid whose table is switched on starts the table's sums of the step and joins sums, for
  // the pass that adds them (the tables keep zone records of their own).
  static void StartSums(OwnGrid& grid, std::vector<zonalstatistic::GridSum>& sums);
  // The potential grids' tables, their step's sums started, as one pass takes them.
  std::vector<zonalstatistic::GridSum> StartPotentialSums();
  // The step rows of the potential grids' tables (summed already) and their grids' output.
  void CollectStatistics(long hour, long day, long month, long year);

  torrix::et::EvapotranspirationSettings settings;
  statisticsregistry* registry = nullptr; // the open statistics tables (the application's)
  int registryCapacity = 0;
  int layers = 1; // N
  int inputMask = 0;
  bool netRadiation = false;
  bool dailySplit = false; // method 1 with steps above 720 min

  // Inputs (not owned).
  double** elevation = nullptr;
  double** temperature = nullptr;
  double** nightTemperature = nullptr;
  double** humidity = nullptr;
  double** vapourPressure = nullptr;
  double** pressure = nullptr;
  double** radiation = nullptr;
  double** sunshine = nullptr;
  double** windSpeed = nullptr;
  double** albedo = nullptr;
  double** soilResistance = nullptr;
  double** multilayerCode = nullptr;
  std::vector<LayerGrids> layerGrids; // [1..N]
  double** radiationCorrection = nullptr;
  double** solidSnow = nullptr; // reduced in place by the snow evaporation
  int snowMethod = 0;
  double** interceptionEvaporation = nullptr; // "interception_evaporation0" when it runs
  double** glacierFraction = nullptr;
  // The glacier's own snow pack of the snow model ("SolidSnowStorage_onGlacier") and its
  // evaporation ("SnowEvaporation_onGlacier") [mm], linked at the first snow evaporation that
  // finds both; null without glaciers.
  bool glacierSnowLinked = false;
  double** glacierSolidSnow = nullptr;
  double** glacierSnowEvaporation = nullptr;
  double** hruGrid = nullptr;
  double** hruMasterGrid = nullptr;
  // "[lake_model]" as this module takes it; the two grids are null unless lakes are on.
  int lakeFlowControl = 0;
  int lakeInitMethod = 0;          // 1 or 2; the soil model acts on it, here it is checked
  double openWaterAlbedo = 0.0;    // [-]
  double openWaterRoughness = 0.0; // z0 of the lake surface [m]
  double** lakeCodes = nullptr;    // "lake_codes": the reservoir code of a lake's cells
  double** lakePond = nullptr;     // "ponding_storage" or "ponding_storage_top" [mm]

  // Owned grids.
  std::vector<OwnGrid> potentialTranspiration; // [0..N]
  std::vector<OwnGrid> realTranspiration;      // [0..N]
  std::vector<OwnGrid> interception;           // [0..N]
  OwnGrid potentialEvaporation, realEvaporation, snowEvaporation;
  OwnGrid correctedRadiation, cloudiness, sunshineMean;
  OwnGrid dayTemperature, nightSplitTemperature;
  OwnGrid glacierScratch; // not registered: glacier-weighted values for the tables
  // The shared grids' values before the step wrote back into them (band rows, not registered):
  // the radiation grid's and the two temperature grids'; null until first needed.
  double** heldRadiation = nullptr;
  double** heldTemperature = nullptr;
  double** heldNightTemperature = nullptr;
  bool radiationWrittenBack = false;    // this step wrote into the radiation grid
  bool temperaturesWrittenBack = false; // this step wrote into the two temperature grids
  torrix::OwnedGrids ownedGrids{*this};
  // The grids of the contract the module resolved or registered; the cells read their rows.
  torrix::GridSet<torrix::EtGrid> contract{torrix::kEvapotranspirationGrids};

  // Step state.
  StepContext stepContext;                               // kept, so that a step allocates nothing
  std::vector<std::unique_ptr<CellScratch>> scratchPool; // one per loop thread, made by it
  torrix::et::SunTable sunTable;
  bool dayStarted = false; // the daylight steps of the current day are being counted
  bool nightSeen = false;  // a night step has been run: the next daylight is a whole day
  int daylightSteps = 0;
  double longwaveFactor = 0.0; // 5.67e-8 x step [h] [Wh/m2/K4]
};
