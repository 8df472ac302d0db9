// schneemodellklasse: the snow cover of every cell: rain/snow separation, accumulation, melt by
// the method of the section, refreezing, liquid water held in the pack, age and albedo. Set-up
// in snowmod.cpp, the time step in snowstep.cpp, the sequence of one cell in snowcell.h, the
// physics in snowphysics.h.
//
// Control-file section "[snow_model]", one value per line, the rest of a line a comment:
//   flow control parameter for, time interval for [min]          (module base)
//   method for                         1..14 (below); 6, 7, 8, 9, 12, 14 also move snow by
//                                      slides and deposition
//   transzone for [K], T0R for [deg C], T0 for [deg C], CWH for [-], CRFR for [-],
//   C0 for [mm/(deg C d)], C1 for [mm/(deg C d)], C2 for [mm s/(deg C d m)], z0 for [m],
//   RMFMIN for, RMFMAX for [mm/(deg C d)], ALBsnow_min for, ALBsnow_max for [-]
//   then the files, write codes and statistics of rain_fraction, snow_fraction, days_snow,
//   snow_age, the albedo statistics, snowcover_outflow, melt_from_snowcover,
//   snowstorage_solid, snowstorage_liquid, the total-storage statistics, snow_storage_total,
//   and "readgrid forr storage grids for " (1: the storage grids start from their files).
//   Methods above 4 read a further block: the snow pack and surface temperature grids and
//   tables, the input mass, mobile mass and deposition grids and tables, maxDepositionSlope
//   (0..90, code 405), maxDepositionFactor (> 0, 406), minSlideSlope (0 < x <= 90, 407),
//   slideMassFrac (0 < x <= 1, 408), LWINcorr and LWOUTcorr (0 < x <= 3, 408) and the
//   optional EnBalScaling (a WARNING and 1.0 when unreadable).
//
// Methods: 1, 10 degree-day C0; 2, 13 temperature-wind C1 + C2 u; 3, 4 combination with rain
// on snow, else radiation melt factor RMF(d), with refreezing; 5, 11 energy balance (pack and
// surface temperature, sublimation); 6, 7, 8, 9, 12, 14 melt as 5, 11, 1, 10, 2, 13 and add
// slides and deposition (snowslides.h). 10, 11, 13 raise the snowfall by "deposition_index"; the
// raised input is the module's own (it is "snow_fraction" + "rain_fraction"): the input grid,
// which belongs to the meteorological input or the interception, is only read.
//
// The inputs are looked up together, every missing one named in one FATAL (the air
// temperature first, on its own).
// Grids (torrix::kSnowModelGrids, snow/snowmodgrids.h), looked up at set-up unless said:
//   "albedo" (-, input) the module writes the albedo of the step into it, which the
//     evapotranspiration of the next step reads
//   "landuse1" (-, optional) the land use whose albedo at the date, by the land-use table, a
//     cell of at most 5 mm of snow takes every step, 2.5 mm for the melt of the step; a cell
//     without a land use of the table, or a run without "landuse1" or without a table, keeps
//     the value the "albedo" grid holds
//   "throughfall0" or "precipitation" (mm, input) the water input when interception runs
//     first, chosen once by SelectInputGrid
//   "precipitation" (mm, input) the water input otherwise
//   "corr_temperature" or "temperature" or "temperature_14" (degC, input) the first there
//   "temperature_night" (degC, input) steps above 720 min
//   "wind_speed" (m/s, input) methods 2, 3, 4, 5, 11, 13
//   "vapor_pressure" (hPa, input) method 4
//   "deposition_index" (-, input) methods 10, 11, 13
//   "cloudiness" (-, input) methods 5, 11
//   "air_humidity" (-, input) methods 5, 11
//   "AspectCorrectedGlobalRadiation" (Wh/m2, input) per step, methods 5, 11
//   "surfacetemperature" (degC, optional) methods 5, 11; K when 100 or above
//   "snow_evaporation" (mm, optional) the pack's sublimation written into it
//   "lake_codes" (-, input) with lakes, by InitLakes
//   "HydrologicResponseUnits" (-, input) response units (spin-up), at the end of the set-up
//   "MasterHydrologicResponseUnits" (-, input) the same
//   "concflux_tracer_{}_irrigation" (conc, optional) per tracer, when the tracers are bound
//   "snowstorage_solid" (mm, owned) from its file with "readgrid forr storage grids" 1
//   "snowstorage_liquid" (mm, owned) the same
//   "snow_storage_total" (mm, owned) the same
//   "days_snow" (d, owned) the same
//   "snow_age" (d, owned) the same
//   "snowtemp" (K, owned) methods above 4, the same
//   "surftemp" (K, owned) methods above 4, the same
//   "snow_fraction" (mm, output)
//   "rain_fraction" (mm, output)
//   "snowcover_outflow" (mm, output) the water that leaves the pack, which silting-up and the
//     soil model take
//   "melt_from_snowcover" (mm, output)
// Slides (6, 7, 8, 9, 12, 14): the part of snow/slides/redistribution.h, which registers
// "input_mass", "mobile_mass" and "deposition" [mm].
//
// Day-long steps (above 720 min) run the cell twice: the night share of the step with
// "temperature_night", the day share with the temperature grid. The night half uses
// "temperature_night" as the grid stands; where it is only a copy of the daily temperature
// (no daily Penman-Monteith to split the day), both halves melt at the daily temperature and
// the linear methods give what one call of the whole step gives. The input is split into rain
// and snow once per step, and the deposition index raises it once per step.
//
// Parts: the glaciers (snow/glacier/glaciers.h: "[ice_firn]", switched on by "ice_firn" or
// "GlacierizedCells"), the permafrost thaw depth (snow/permafrost.h: "[permafrost]") and the
// slides (snow/slides/redistribution.h). Each holds its settings, grids and tables and its
// share of the cell step; the module hands them the kit (snow/snowsettings.h) and calls them in
// the model's order.
// The block "[snow_model]" of the state file holds the glacier storages
// (snow/glacier/glacierstate.cpp).
//
// Tracers (core/tracerbucket.h): per tracer t the module base's "concstor_tracer_<t>_snow_model"
// (the pack's tracer: an amount [conc x mm], a concentration for an evaporating tracer; read
// from the base's file with "readgrid forr storage grids" 1) and
// "concflux_tracer_<t>_snow_model" (the concentration of "snowcover_outflow"). The input's
// concentration goes with the water input chosen by SelectInputGrid (core/tracertools.h):
// "concflux_tracer_<t>_interception_model" with "throughfall0", else that of the precipitation,
// "concflux_tracer_<t>_irrigation" when the irrigation made one, else
// "concflux_tracer_<t>_input"; a missing one is code 33 when the inputs are resolved. Each step
// the pack's tracer decays by the module's own factor, takes the input and sends the outflow
// its share. A cell with a glacier share carries no tracer (its store is left alone, the
// outflow's concentration is 0), and the slides and deposition move snow, not tracer: where
// snow slides, the tracer stays in the cell it fell on.
//
// Errors: 17 section (also a method outside 1..14, and for the degree-day methods 1, 8, 9,
// 10 a factor C0 below 0), 404 line 44, 405 to 408 bounds, 11 close, 12 grid table full, 33 grid
// absent, 80 glacier and permafrost sections, 71 state block, 21 to 25 storage grid files.
#pragma once

#include "core/handovers.h"
#include "core/modulekit.h"
#include "core/startstate.h"
#include "core/subbasintables.h"
#include "core/teilmod.h"
#include "core/zonalstatistic.h"
#include "snow/glacier/glaciers.h"
#include "snow/permafrost.h"
#include "snow/slides/redistribution.h"
#include "snow/snowcell.h"
#include "snow/snowmodgrids.h"
#include "snow/snowsettings.h"

#include <string>
#include <vector>

struct statisticsregistry;
struct tracerdefinition;
class landuse_table_entry;
namespace torrix {
struct ModuleContext;
}

namespace torrix::snow {

// The grids of the open snow pack: the water input and albedo (grid-table data) and the grids
// the module owns with every method, which the output and the neighbouring modules read.
struct SnowGrids {
  double** inputGrid = nullptr;              // water input [mm], read only
  double** albedoGrid = nullptr;             // [-]
  double** landuseGrid = nullptr;            // "landuse1": land-use codes of layer 1, optional
  double** solidGrid = nullptr;              // snowstorage_solid [mm]
  double** liquidGrid = nullptr;             // snowstorage_liquid [mm]
  double** totalGrid = nullptr;              // snow_storage_total [mm]
  double** snowDaysGrid = nullptr;           // days_snow [d]
  double** snowAgeGrid = nullptr;            // snow_age [d]
  double** snowFractionGrid = nullptr;       // snow_fraction [mm]
  double** rainFractionGrid = nullptr;       // rain_fraction [mm]
  double** outflowGrid = nullptr;            // snowcover_outflow [mm]
  double** meltOnlyGrid = nullptr;           // melt_from_snowcover [mm]
  double** packTemperatureGrid = nullptr;    // snowtemp [K] (methods above 4)
  double** surfaceTemperatureGrid = nullptr; // surftemp [K] (methods above 4)
};

// The inputs of the step that come by no name of the contract.
struct SnowInputGrids {
  double** radiationCorrection = nullptr; // [-]
  double** elevation = nullptr;           // [m]
  double** pond = nullptr;                // [mm]
};

} // namespace torrix::snow

class schneemodellklasse : public teilmodellklasse {
public:
  // section: "snow_model". *status 0, the code of a failure of the constructor body, or 103 for
  // any other exception; a failure of the module base is thrown.
  schneemodellklasse(int* status, const torrix::ModuleContext& context);
  ~schneemodellklasse() override;

  // Releases the grids and tables.
  void DeleteModule() override;
  // The module base's tracer grids and tables (*status the base's code); then the input's
  // concentration of every tracer is named for the inputs, once the water input is chosen.
  void InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                       statisticsregistry* registry, int capacity) override;
  void ClearTracers() override;
  // Snow of the step; nothing while off.
  void RunTimeStep(long hour, long day, long month, long year) override;

  virtual void SetRadiationCorrectionGrid(double** grid); // factor grid of radiation correction
  virtual double** GetSolidSnowStorage();                 // "snowstorage_solid"; null while off
  virtual int GetMethod();                                // the snow method; 0 while off
  // Chooses the water input once: "throughfall0" of the interception (else "precipitation")
  // when interceptionBeforeSnow is set, the precipitation grid otherwise; with tracers, names
  // the concentration that goes with it for the inputs.
  virtual void SelectInputGrid(int interceptionBeforeSnow);
  // Takes the lake switch of "[lake_model]" from the context; lake cells with a pond take
  // their input as rain. 17 without the switch, 28 with lakes but no pond grid.
  virtual void InitLakes();
  // The soil model's runoff table; marks the module initialised when it is on and gets one.
  virtual void SetQg(subbasinflowtable qg);
  // The soil model's per-subbasin glacier runoff term [mm per step], [1..subbasins]; the step
  // sets the glacierised subbasins' values.
  virtual void SetGlacierRunoff(double* glacierRunoffTerm);
  // The block "[snow_model]" of the state file (snow/glacier/glacierstate.cpp): the glacier
  // storages of every subbasin. Read only with glaciers and a read control other than 0, 2, 4; a
  // file or block that is missing is a cold start with two WARNINGs; a subbasin count or code
  // that differs is code 71. Written by DeleteModule of an initialised module.
  virtual void ReadStorageFile(const char* stateFileName, int storageReadControl);
  // What it hands the other modules and what it takes from them at set-up, at its places in
  // the model's order (core/handovers.h).
  void GiveHandOvers(torrix::HandOvers& handOvers);
  std::vector<torrix::HandOver> HandOversTaken();
  // What it tells of its start for the WARNING of a run that mixes starts (core/startstate.h).
  torrix::StartStateNote StartStateNote();
  virtual void WriteStorageFile(bool append);
  void FlushBuffers() override;

  // RMF(d) of the date [mm/(deg C d)].
  double SeasonalRadiationMeltFactor(int day, int month) const;

  // What the module holds, for reading.
  const torrix::SnowModelSettings& Settings() const { return settings; }
  const torrix::snow::SnowGrids& Grids() const { return grids; }
  const torrix::snow::Glaciers& GlacierPart() const { return glaciers; }
  const torrix::snow::Permafrost& PermafrostPart() const { return permafrost; }
  const torrix::snow::Redistribution& Slides() const { return slides; }

private:
  using SnowRow = torrix::RowView<torrix::SnowGrid, torrix::GridSet<torrix::SnowGrid>::kCount>;
  // The grids one cell step reads and writes, resolved once per step.
  struct StepGrids {
    torrix::snow::CellStep step;
    bool energy = false; // energy-balance method: pack and surface temperatures
    bool lakes = false;  // lake cells with a pond take their input as rain
    double** owners = nullptr;
    double** master = nullptr; // response-unit mode: the master grid
    bool landuse = false;      // the land use gives the snow-free albedo
    const std::vector<landuse_table_entry>* landuses = nullptr;
    int day = 0, month = 0, year = 0;
  };
  StepGrids ResolveStepGrids(double dayShare, double nightShare) const;
  // One cell of the step; row: the rows of the contract's grids at the cell's row, tracers: the
  // tracer rows there.
  void StepCell(const StepGrids& g, const SnowRow& row, int r, int c,
                std::vector<TracerRow>& tracers);
  // tableRows, when given, sums each row into the tables once the row is computed.
  void ComputeCells(double dayFraction, double nightFraction, zonalstatistic::RowPass* tableRows);

  void ReadControlSection();
  void ReadExtendedBlock();
  void LinkInputGrids();
  // An owned grid of the contract, registered under its name and set in the module's grids.
  double** MakeGrid(torrix::SnowGrid id, const torrix::SnowGridFile& file, double value,
                    bool readFromFile, double holeFill);
  void MakeTable(const torrix::SnowTableFile& file, const char* title, int precision,
                 double** grid);
  torrix::snow::PartKit Kit();
  void CopyResponseUnits();
  void ReleaseAll();
  // Tracers: the input's concentration named for the inputs once the tracers and the water
  // input are both known; the zone sums of the step's stores.
  void BindTracerInputs();
  void AddTracerSums();

  struct Table : torrix::OwnedTable {
    double** grid = nullptr; // the grid it sums (each own cell, weight 1)
  };

  torrix::SnowModelSettings settings;
  torrix::snow::SnowGrids grids;
  torrix::snow::SnowInputGrids inputGrids;
  torrix::GridSet<torrix::SnowGrid> gridSet{torrix::kSnowModelGrids};
  int lakeFlowControl = 0;
  double radiationMeltFactor = 0.0; // RMF(d) of the step [mm/(deg C d)]
  subbasinflowtable qgTable = nullptr;
  std::string inputGridName; // registry name of the water input
  bool tracerInputsBound = false;
  statisticsregistry* registry = nullptr;
  int registryCapacity = 0;
  torrix::OwnedGrids ownedGrids{*this, "no free grid left. Please contact the author to set the "
                                       "number of available grids to a larger number 1000"};
  std::vector<Table> tables;
  std::vector<int> outputOrder; // grid-table indices in the order of the output
  // The parts.
  torrix::snow::Glaciers glaciers{Kit()};
  torrix::snow::Permafrost permafrost{Kit()};
  torrix::snow::Redistribution slides{Kit()};
};
