// interzeptionsmodellklasse: the interception bucket of every cell and land-use layer and the
// water that passes it. Set-up in interzep.cpp, the time step in interzepstep.cpp, the bucket
// in interception_kernels.h.
//
// Control-file section "[interception_model]", one value per line, the rest a comment:
//   flow control parameter for, time interval for [min]       (module base)
//    method for                         1, 2: after snow; 11, 12: before snow; any other: a
//                                       bucket without evaporation, before snow above 10
//   name outflow grid for, write code outflow grid for, name outflow statistics file for
//                                       "throughfall" [mm per step]
//   name potential interception evaporation grid for, write code ..., name potential
//   interception statistics file for    "interception_evaporation" [mm per step]: despite the
//                                       label, the water that did evaporate from the bucket
//                                       (not a potential rate); real evapotranspiration totals it
//   name interception storage grid for, write code ..., name interception storage statistics
//   file for                            "interception_storage" [mm]; also the file read at start
//   parameter interception storage maximum water layer thickness for
//                                       [mm per unit leaf area index]
//   readgrid parameter for              1: the storage grids start from their files
// Layer k >= 1 files: "_Layer_<k>" before the last '.' of the layer-0 name (appended without
// '.'); every layer shares the write and statistics codes of layer 0.
//
// Methods: input "snowcover_outflow" (else "precipitation") for 1 and 2, "precipitation" for the
// others; the bucket evaporates against "pot_transpiration"k (1, 11) or against
// "potential_InterceptionEvap"k (2, 12), and lowers "pot_transpiration"k (and layer 0 with
// several layers) by what it takes; other methods only fill and overflow.
//
// Capacity: the land use's interception capacity of [landuse_table] (IntercepCap) where it
// gives one, else the section's maximum water layer thickness, is per unit of leaf area index
// [mm per m2/m2]; the bucket of a layer holds that times the layer's leaf area index, in mm of
// water over the whole cell, like the input and the storage.
//
// The land use, leaf area and cover of one layer without a multilayer land use may stand under
// their plain names; "pot_transpiration0" is looked up first, to say that the evapotranspiration
// is off; the glacier share intercepts nothing. Layer 0 of the grids registered holds the cell's
// totals and the throughfall that leaves its lowest layer.
// Grids (torrix::kInterceptionGrids)
//   "landuse1" or "landuse" (-, input) one layer without a multilayer land use
//   "leaf_area_index1" or "leaf_area_index" (m2/m2, input) the same
//   "vegetation_coverage_degree1" or "vegetation_coverage_degree" (-, input) the same
//   "landuse{}" (-, input) k = 1..n of a multilayer land use
//   "leaf_area_index{}" (m2/m2, input) k = 1..n of a multilayer land use
//   "vegetation_coverage_degree{}" (-, input) k = 1..n of a multilayer land use
//   "pot_transpiration0" (mm, optional) present when the evapotranspiration runs
//   "pot_transpiration{}" (mm, input) k = 0..n, lowered here
//   "potential_InterceptionEvap{}" (mm, input) k = 0..n
//   "snowcover_outflow" or "precipitation" (mm, input) the water input of methods 1 and 2
//   "precipitation" (mm, input) the water input of the other methods
//   "GlacierizedCells" (-, optional) the glacier share
//   "ice_firn" (-, optional) the glacier share where there is no "GlacierizedCells"
//   "interception_storage{}" (mm, owned) k = 0..n; read from its file with readgrid parameter 1
//   "interception_evaporation{}" (mm, output) k = 0..n
//   "throughfall{}" (mm, output) k = 0..n
//   "concflux_tracer_{}_irrigation" (conc, optional) per tracer: the irrigation made it
//
// A cell without a land use in a layer passes that layer's input through whole.
//
// Tracers (core/tracerbucket.h): per tracer t the module base's
// "concstor_tracer_<t>_interception_model" (the bucket's tracer: an amount [conc x mm], a
// concentration for an evaporating tracer; read from the base's file with the readgrid
// parameter 1) and "concflux_tracer_<t>_interception_model" (the concentration of
// "throughfall0"). The input's concentration goes with the water input chosen above
// (core/tracertools.h): "concflux_tracer_<t>_snow_model" with "snowcover_outflow", else that of
// the precipitation, "concflux_tracer_<t>_irrigation" when the irrigation made one, else
// "concflux_tracer_<t>_input"; a missing one is code 33 when the inputs are resolved. Each step
// the tracer decays by the module's own factor; the share of the input that falls through the
// gaps of the vegetation leaves at the input's concentration, the rest fills the bucket, and
// the overflow takes its share of the bucket's tracer; evaporation takes none. With several
// land-use layers the cell's layers count as one bucket (layer 0's totals): the water that
// falls through the gaps of every layer, P times the product of (1 - cover) over the layers
// present, leaves at once, and the rest of the throughfall is the overflow of the cell's
// bucket. A cell that is a glacier (share 0.99999 and above) holds no tracer, as it holds no
// water.
//
// Errors: 17 section (also a maximum water layer thickness below 0), 11 close, 12 grid table
// full, 33 grid absent (with [evapotranspiration] off, a message that says so), 81 memory.
#pragma once

#include "core/gridcontract.h"
#include "core/gridnames.h"
#include "core/handovers.h"
#include "core/modulekit.h"
#include "core/startstate.h"
#include "core/teilmod.h"
#include "core/zonalstatistic.h"
#include "core/zonerecord.h"
#include "snow/interception_kernels.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

struct statisticsregistry;
struct tracerdefinition;
namespace torrix {
struct ModuleContext;
}

namespace torrix {

enum class InterceptionGrid {
  landuseOne,
  leafAreaOne,
  coverOne,
  landuse,
  leafArea,
  cover,
  evapotranspirationRuns,
  potentialTranspiration,
  potentialInterception,
  waterAfterSnow,
  waterBeforeSnow,
  glacierizedCells,
  iceFirn,
  storage,
  evaporation,
  throughfall,
  irrigationConcentration,
  count
};
inline constexpr std::array<GridSpec, 17> kInterceptionGrids{{
    Grid(InterceptionGrid::landuseOne, grids::kLanduse1, "-", GridRole::input, grids::kLanduse),
    Grid(InterceptionGrid::leafAreaOne, grids::kLeafAreaIndex1, "m2/m2", GridRole::input,
         grids::kLeafAreaIndex),
    Grid(InterceptionGrid::coverOne, grids::kVegetationCoverageDegree1, "-", GridRole::input,
         grids::kVegetationCoverageDegree),
    Grid(InterceptionGrid::landuse, grids::kLanduseLayer, "-", GridRole::input),
    Grid(InterceptionGrid::leafArea, grids::kLeafAreaIndexLayer, "m2/m2", GridRole::input),
    Grid(InterceptionGrid::cover, grids::kVegetationCoverageDegreeLayer, "-", GridRole::input),
    Grid(InterceptionGrid::evapotranspirationRuns, grids::kPotTranspiration0, "mm",
         GridRole::optional),
    Grid(InterceptionGrid::potentialTranspiration, grids::kPotTranspirationLayer, "mm",
         GridRole::input),
    Grid(InterceptionGrid::potentialInterception, grids::kPotentialInterceptionEvapLayer, "mm",
         GridRole::input),
    Grid(InterceptionGrid::waterAfterSnow, grids::kSnowcoverOutflow, "mm", GridRole::input,
         grids::kPrecipitation),
    Grid(InterceptionGrid::waterBeforeSnow, grids::kPrecipitation, "mm", GridRole::input),
    Grid(InterceptionGrid::glacierizedCells, grids::kGlacierizedCells, "-", GridRole::optional),
    Grid(InterceptionGrid::iceFirn, grids::kIceFirn, "-", GridRole::optional),
    Grid(InterceptionGrid::storage, grids::kInterceptionStorageLayer, "mm", GridRole::owned),
    Grid(InterceptionGrid::evaporation, grids::kInterceptionEvaporationLayer, "mm",
         GridRole::output),
    Grid(InterceptionGrid::throughfall, grids::kThroughfallLayer, "mm", GridRole::output),
    Grid(InterceptionGrid::irrigationConcentration, grids::kIrrigationConcentration, "conc",
         GridRole::optional),
}};
static_assert(InIdOrder(kInterceptionGrids));

// The section "[interception_model]" as read.
struct InterceptionSettings {
  int method = 0;
  std::string throughfallFile, evaporationFile, storageFile; // layer 0
  int throughfallWriteCode = 0, evaporationWriteCode = 0, storageWriteCode = 0;
  std::string throughfallTable, evaporationTable, storageTable; // layer 0
  int throughfallTableCode = 0, evaporationTableCode = 0, storageTableCode = 0;
  double maxWaterLayer = 0.0; // capacity per unit leaf area index [mm]
  int readGrids = 0;          // 1: storage grids from their files
};

// The file name of layer k: "_Layer_<k>" before the last '.' (appended without one).
std::string LayerFileName(const std::string& name, int layer);

} // namespace torrix

class interzeptionsmodellklasse : public teilmodellklasse {
public:
  // section: "interception_model". *status 0, the code of a failure of the constructor body,
  // or 103 for any other exception; a failure of the module base is thrown.
  interzeptionsmodellklasse(int* status, const torrix::ModuleContext& context);
  ~interzeptionsmodellklasse() override;

  void DeleteModule() override;
  // The module base's tracer grids and tables (*status the base's code), and the input's
  // concentration of every tracer named for the inputs.
  void InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                       statisticsregistry* registry, int capacity) override;
  void ClearTracers() override;
  // Interception of the step; nothing while off.
  void RunTimeStep(long hour, long day, long month, long year) override;

  void FlushBuffers() override;
  // The interception method, 0 while off; above 10 interception runs before snow.
  virtual int GetMethod();
  // What it hands the other modules at set-up, by name (core/handovers.h).
  void GiveHandOvers(torrix::HandOvers& handOvers);
  // What it tells of its start for the WARNING of a run that mixes starts (core/startstate.h).
  torrix::StartStateNote StartStateNote();

  torrix::InterceptionSettings settings;
  int layerCount = 1; // n

  // Per layer 0..n (landuse, leaf area and cover: 1..n).
  struct Layer {
    double** landuse = nullptr;
    double** leafArea = nullptr;               // [m2/m2]
    double** cover = nullptr;                  // [0..1]
    double** potentialTranspiration = nullptr; // [mm per step], lowered here
    double** potentialInterception = nullptr;  // [mm per step]
    double** storage = nullptr;                // owned [mm]
    double** evaporation = nullptr;            // owned [mm per step]
    double** throughfall = nullptr;            // owned [mm per step]
    int storageIndex = 0, evaporationIndex = 0, throughfallIndex = 0;
  };
  std::vector<Layer> layers;
  double** inputGrid = nullptr;            // [mm per step]
  std::string inputGridName;               // its registry name
  double** glacierGrid = nullptr;          // glacier share [0..1]
  std::vector<double> capacityPerLeafArea; // by land-use code [mm]; -1 not given

private:
  using Table = torrix::OwnedTable;
  void ReadControlSection();
  void LinkGrids();
  // Without the evapotranspiration module there is no potential transpiration to evaporate
  // against: says so, naming both sections and their switches, and throws 33.
  [[noreturn]] void RefuseWithoutEvapotranspiration();
  // Layer grid made (or read from its file) and registered; index its grid-table entry.
  double** MakeGrid(torrix::InterceptionGrid grid, int k, const std::string& file, int writeCode,
                    bool read, int& index);
  void MakeTable(const std::string& file, int code, const char* title);
  // tableRows, when given, sums each row into the tables once the row is computed.
  void ComputeCells(zonalstatistic::RowPass* tableRows);
  // The grid of table 3 k + i: layer k's evaporation, storage or throughfall (i = 0, 1, 2).
  double** StatisticsGrid(int k, int i) const;
  // The tables with glaciers (the glacier share counts as zero), then every table's step row.
  void CollectStatistics(long year, long month, long day, long hour);
  // The tracers' zone sums of the step and their rows.
  void CollectTracerStatistics(long year, long month, long day, long hour);
  void ReleaseAll();

  std::vector<Table> tables; // per layer: evaporation, storage, throughfall
  torrix::OwnedGrids ownedGrids{*this, "no free grid left 1000"};
  statisticsregistry* registry = nullptr;
  int registryCapacity = 0;
};
