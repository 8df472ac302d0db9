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
// Grids looked up: "albedo" (the module writes the albedo of the step into it, which the
// evapotranspiration of the next step reads), "landuse1" (the land use whose albedo at the
// date, by the land-use table, a cell of at most 5 mm of snow takes every step, 2.5 mm for the
// melt of the step; a cell without a land use of the table, or a run without "landuse1" or
// without a table, keeps the value the "albedo" grid holds), the water input ("precipitation", or
// "throughfall0" when interception runs first), the temperature (first of "corr_temperature",
// "temperature", "temperature_14"), "temperature_night" for steps above 720 min, "wind_speed"
// (methods 2, 3, 4, 5, 11, 13), "vapor_pressure" (4), "deposition_index" (10, 11, 13),
// "cloudiness", "air_humidity", "AspectCorrectedGlobalRadiation" [Wh/m2 per step] and the optional
// "surfacetemperature" (5, 11), "snow_evaporation" when present.
// Grids registered [mm unless stated]: "snowstorage_solid", "snowstorage_liquid",
// "snow_storage_total", "days_snow" [d], "snow_age" [d], "snowtemp", "surftemp" [K] (5, 11),
// "snow_fraction", "rain_fraction", "snowcover_outflow" (the water that leaves the pack,
// which silting-up and the soil model take), "melt_from_snowcover".
// Slides (6, 7, 8, 9, 12, 14) look up "slidefraction1" to "slidefraction4" [-] (shares to the
// neighbours above, left, right, below), "slope_angle" [deg] and the optional "max_deposition"
// [mm] (else maxDepositionFactor (1 - slope / maxDepositionSlope), below 0 taken as 0), and
// register "input_mass", "mobile_mass" and "deposition" [mm] (snowredistribution.cpp).
//
// Day-long steps (above 720 min) run the cell twice: the night share of the step with
// "temperature_night", the day share with the temperature grid. The night half uses
// "temperature_night" as the grid stands; where it is only a copy of the daily temperature
// (no daily Penman-Monteith to split the day), both halves melt at the daily temperature and
// the linear methods give what one call of the whole step gives. The input is split into rain
// and snow once per step, and the deposition index raises it once per step.
//
// Glaciers (snow/glaciersetup.cpp, snow/glaciercell.h): the grid "ice_firn" (static, glacier
// methods 1, 2) or "GlacierizedCells" with "GlacierCodes" (dynamic, 11, 12, 13) switches on the
// section "[ice_firn]" (code 80 for a method outside 1, 2, 11, 12, 13, for the three plain-scan
// lines of the dynamic methods, and for relSizeNewGlacier outside (0, 1]). Registered: the melt
// grids "melt_from_firn", "melt_from_ice", the glacier's own snow pack
// "SolidSnowStorage_onGlacier", "LiquidSnowStorage_onGlacier", "TotalSnowStorage_onGlacier",
// its outflow "SnowMelt_onGlacier" and evaporation "SnowEvaporation_onGlacier" (static glaciers
// too), "GlacierizedCellsOld", and for dynamic glaciers "firn_WE_stack" (levels 1..L [mm]),
// "GlacierMassBalance", "OldGlacierMassBalance", "GlacierCodesOld", "snowtemp_onGlacier",
// "surftemp_onGlacier". A debris factor below 0, and firn or glacier snow below 0 in the
// grids read from files, are refused naming the grid, file, row and column (code 80); so is a
// firn_base where no land lies (below -500 or above 9000 m). The storage constants kice_els,
// kfirn_els, ksnow_els are in time steps (the routing's are hours): k = 1 keeps e^-1 of a
// storage per step. The glacier runoff of a
// subbasin goes to the soil model's own per-subbasin term (SetGlacierRunoff), which its total
// runoff adds.
// Dynamic glaciers (snow/glacieryear.cpp, the glacier list of snow/glacierlist.h): process 0
// builds the list from the gathered whole grids at set-up (a glacier in two subbasins: code 84).
// Each step every glacier cell adds P - SnowMelt_onGlacier - melt_from_firn - melt_from_ice -
// SnowEvaporation_onGlacier (and deposition + mobile_mass - input_mass when the slides' grids
// exist) to GlacierMassBalance [mm]; tables "WE_in_firn_[mm_per_subbasin]",
// "glacier_mass_balance_[mm_per_subbasin]", "glacier_mass_balance_[mm_GlacierPartOfSubbasin]".
// On the last step of the evaluation day (GMBEvalDay, GMBEvalMonth) each process ages its own
// cells' firn and makes new glacier cells of deep snow; process 0 changes every glacier's area
// by volume-area scaling on the gathered grids and spreads the mass of cells that lost ice over
// their glacier; the cells go back to their processes, the subbasin glacier shares are rebuilt
// for all, and the balance of the coming year counts from there. Messages go to the
// diagnostics stream (WARNING for an area not matched).
// Permafrost: "ThawCoeffPermaFrost" with "PermafrostThawDepth" switches on "[permafrost]" (code
// 80 for a method other than 1, a Min_Snow_Age_Refreeze [d] or Max_SWE_SnowFree [mm] below 0;
// a WARNING above 366 d or 100 mm); "SnowFreeDaysGrid" and "SnowCoverDaysGrid" are taken or
// made.
// The block "[snow_model]" of the state file: snow/snowstatefile.cpp.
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

#include "core/modulekit.h"
#include "core/subbasintables.h"
#include "core/teilmod.h"
#include "core/zonalstatistic.h"
#include "core/zonerecord.h"
#include "snow/glaciercell.h"
#include "snow/glacierlist.h"
#include "snow/snowphysics.h"
#include "snow/snowslides.h"

#include <memory>
#include <string>
#include <vector>

struct statisticsregistry;
struct tracerdefinition;
namespace torrix {
struct ModuleContext;
}

namespace torrix {

// One grid the module writes: its file and write code from the section.
struct SnowGridFile {
  std::string fileName;
  int writeCode = 0;
};
// One statistics table of the section.
struct SnowTableFile {
  std::string fileName;
  int code = 0;
};

// The section "[snow_model]" as read.
struct SnowModelSettings {
  snow::SnowSettings physics; // method, thresholds, factors, albedo range, long-wave factors
  double z0 = 0.0;            // roughness length of the snow surface [m]
  double RMFMIN = 0.0;        // smallest radiation melt factor of the year [mm/(deg C d)]
  double RMFMAX = 0.0;        // largest [mm/(deg C d)]
  SnowGridFile rain, snow, snowDays, snowAge, outflow, meltOnly, solid, liquid, total;
  SnowTableFile rainTable, snowTable, snowDaysTable, snowAgeTable, albedoTable, outflowTable,
      meltOnlyTable, totalTable;
  int storageReadControl = 0; // 1: storage grids start from their files
  // Methods above 4.
  SnowGridFile packTemperature, surfaceTemperature, inputMass, mobileMass, deposition;
  SnowTableFile packTemperatureTable, surfaceTemperatureTable, inputMassTable, mobileMassTable,
      depositionTable;
  double maxDepositionSlope = 55.0; // [deg]
  double maxDepositionFactor = 1.0; // [-]
  double minSlideSlope = 30.0;      // [deg]
  double slideMassFrac = 0.01;      // [-]
};

// The section "[ice_firn]" as read (snow/glaciersetup.cpp).
struct GlacierSection {
  snow::GlacierSettings cell;              // method, degree-day factors, MF, debris scaling
  double Aice_min = 0.0, Aice_max = 0.0;   // radiation factor of ice over the year
  double Asnow_min = 0.0, Asnow_max = 0.0; // of snow and firn on glaciers
  snow::GlacierStorageConstants k;         // kice_els, kfirn_els, ksnow_els [steps]
  double Qice_els = 0.0, Qfirn_els = 0.0, Qsnow_els = 0.0; // initial outflows [mm per step]
  SnowGridFile firn, ice;                                  // melt_from_firn, melt_from_ice
  SnowTableFile qfirn, qice, qglac, qSnowOnGlac;
  // Dynamic glaciers (methods 11, 12, 13).
  int glacierReadControl = 0; // 1: firn stack, mass balances and on-glacier grids from files
  int firn_levels = 0;
  double firn_base = 0.0;        // elevation of no firn [m]
  double deltafirnper100m = 0.0; // firn per level per metre above firn_base [mm/m]
  int GMBEvalDay = 0, GMBEvalMonth = 0;
  double VAscaling = 0.0, VAexponent = 0.0; // V = c A^gamma [km3, km2]
  int numElevBands = 0, extraWeightFactorBand0 = 0;
  SnowGridFile firnStack, massBalance, oldMassBalance;
  SnowTableFile firnTable, massBalanceTable1, massBalanceTable2, withoutGlaciersTable;
  SnowGridFile solidOnGlacier, liquidOnGlacier, totalOnGlacier, meltOnGlacier, surftempOnGlacier,
      snowtempOnGlacier, evaporationOnGlacier;
  double maxSnowPackToCreateGlacier = 1000.0; // [mm]
  double relSizeNewGlacier = 0.25;            // (0, 1]
};

// The section "[permafrost]" as the snow model reads it.
struct PermafrostSection {
  int method = 1;
  snow::PermafrostSettings cell;
  SnowTableFile thawDepthTable;
  double reducedKsat = 0.0; // [m/s]
};

} // namespace torrix

// One subbasin's glacier share: the sums of the clamped glacier fractions f and of 1 - f of its
// cells; hasGlacier when one cell has f above 0.
struct subbasinglacierrecord {
  bool hasGlacier = false;
  double glacierFraction = 0.0;
  double openFraction = 0.0;
};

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
  // Reads the lake switch of the section (the application passes "[lake_model]"); lake cells
  // with a pond take their input as rain.
  virtual void InitLakes(const std::string& lakeSection);
  // The soil model's runoff table; marks the module initialised when it is on and gets one.
  virtual void SetQg(subbasinflowtable qg);
  // The soil model's per-subbasin glacier runoff term [mm per step], [1..subbasins]; the step
  // sets the glacierised subbasins' values.
  virtual void SetGlacierRunoff(double* glacierRunoffTerm);
  // The block "[snow_model]" of the state file (snow/snowstatefile.cpp): the glacier storages
  // of every subbasin. Read only with glaciers and a read control other than 0, 2, 4; a file
  // or block that is missing is a cold start with two WARNINGs; a subbasin count or code that
  // differs is code 71. Written by DeleteModule of an initialised module.
  virtual void ReadStorageFile(const char* stateFileName, int storageReadControl);
  virtual void WriteStorageFile(bool append);
  void FlushBuffers() override;

  // RMF(d) of the date [mm/(deg C d)].
  double SeasonalRadiationMeltFactor(int day, int month) const;
  // A_ice(d) and A_snow(d) of the date, between Aice_min/max and Asnow_min/max of [ice_firn].
  double SeasonalIceRadiationFactor(int day, int month) const;
  double SeasonalSnowRadiationFactor(int day, int month) const;
  // 6.1078 exp(21.874 T / (T + 265.5)) [hPa], T [deg C].
  double SaturationVapourPressureIce(double T) const;

  torrix::SnowModelSettings settings;

  // The water input and albedo (grid-table data) and the grids the module owns with every
  // method, which the output and the neighbouring modules read.
  double** inputGrid = nullptr;        // water input [mm], read only
  double** albedoGrid = nullptr;       // [-]
  double** landuseGrid = nullptr;      // "landuse1": land-use codes of layer 1, optional
  double** solidGrid = nullptr;        // snowstorage_solid [mm]
  double** liquidGrid = nullptr;       // snowstorage_liquid [mm]
  double** totalGrid = nullptr;        // snow_storage_total [mm]
  double** snowDaysGrid = nullptr;     // days_snow [d]
  double** snowAgeGrid = nullptr;      // snow_age [d]
  double** snowFractionGrid = nullptr; // snow_fraction [mm]
  double** rainFractionGrid = nullptr; // rain_fraction [mm]
  double** outflowGrid = nullptr;      // snowcover_outflow [mm]
  double** meltOnlyGrid = nullptr;     // melt_from_snowcover [mm]

  // The glacier model: on when glacierGrid is set (snow/glaciersetup.cpp).
  torrix::GlacierSection glacier;
  double** glacierGrid = nullptr;                     // "ice_firn" or "GlacierizedCells" [-]
  double** glacierCodesGrid = nullptr;                // "GlacierCodes" (dynamic)
  double** meltFirnGrid = nullptr;                    // melt_from_firn [mm]
  double** meltIceGrid = nullptr;                     // melt_from_ice [mm]
  double** solidOnGlacierGrid = nullptr;              // SolidSnowStorage_onGlacier [mm]
  double** liquidOnGlacierGrid = nullptr;             // LiquidSnowStorage_onGlacier [mm]
  double** totalOnGlacierGrid = nullptr;              // TotalSnowStorage_onGlacier [mm]
  double** meltOnGlacierGrid = nullptr;               // SnowMelt_onGlacier [mm]
  double** evaporationOnGlacierGrid = nullptr;        // SnowEvaporation_onGlacier [mm]
  double** packTemperatureOnGlacierGrid = nullptr;    // snowtemp_onGlacier [K]
  double** surfaceTemperatureOnGlacierGrid = nullptr; // surftemp_onGlacier [K]
  double** glacierizedOldGrid = nullptr;              // GlacierizedCellsOld [-]
  double** glacierCodesOldGrid = nullptr;             // GlacierCodesOld (dynamic)
  double** massBalanceGrid = nullptr;                 // GlacierMassBalance [mm] (dynamic)
  double** oldMassBalanceGrid = nullptr;              // OldGlacierMassBalance [mm] (dynamic)
  double** firnTotalGrid = nullptr; // firn_WE_stack: level 0 of the firn stack [mm]
  double*** firnStack = nullptr;    // [row][col][0..firn_levels] [mm] (dynamic)
  // The subbasins of "zonegrid_soilmodel" (the zone grid when there is none), index 1..n.
  double** subbasinGrid = nullptr;
  std::vector<zonerecord> subbasins;
  std::vector<int> subbasinIndex; // code -> index
  int subbasinCount = 0;
  int maxSubbasinCode = 0;
  std::vector<subbasinglacierrecord> glacierRecords;          // [0..n], the same on every process
  std::vector<torrix::snow::GlacierStorages> glacierStorages; // [1..n] (process 0 computes)
  // Dynamic glaciers (snow/glacieryear.cpp): the glacier list lives on process 0, built at
  // set-up and changed once a year; wholeGlacierGrids are the whole grids it works on, gathered
  // on process 0 for the set-up and for each yearly update, empty in between.
  torrix::snow::GlacierList glacierList;
  torrix::snow::GlacierGrids wholeGlacierGrids;
  void BuildGlacierList();
  void UpdateGlaciers();
  void UpdateGlacierCells(int glacierId);
  void CollectGlacierCells(int glacierId, bool fullRange);
  void AssignCellsToBands(int glacierId);
  void AddNeighbourCells(int glacierId);
  // The step that ends the evaluation day: month and day GMBEvalMonth, GMBEvalDay, and the
  // step's end (hour + time step + min_to_int_end) past hour 24.
  bool IsGlacierEvaluationStep(long hour, long day, long month) const;
  // The permafrost model: on when snowFreeDaysGrid is set.
  torrix::PermafrostSection permafrost;
  double** snowFreeDaysGrid = nullptr;    // SnowFreeDaysGrid [d]
  double** snowCoverDaysGrid = nullptr;   // SnowCoverDaysGrid [d]
  double** thawCoefficientGrid = nullptr; // ThawCoeffPermaFrost [m/sqrt(d)]
  double** thawDepthGrid = nullptr;       // PermafrostThawDepth [m]
  double** rootDepthGrid = nullptr;       // root_depth of layer 1 [m]

private:
  // Input handles of the step (grid-table data).
  double** temperatureGrid = nullptr;         // [deg C]
  double** nightTemperatureGrid = nullptr;    // [deg C]
  double** windGrid = nullptr;                // [m/s]
  double** vapourPressureGrid = nullptr;      // [hPa]
  double** depositionIndexGrid = nullptr;     // [-]
  double** cloudinessGrid = nullptr;          // [0..1]
  double** humidityGrid = nullptr;            // [0..1]
  double** radiationGrid = nullptr;           // [Wh/m2 per step]
  double** surfaceTemperatureInput = nullptr; // [deg C or K]
  double** snowEvaporationGrid = nullptr;     // [mm]
  double** radiationCorrectionGrid = nullptr; // [-]
  double** elevationGrid = nullptr;           // [m]
  double** pondGrid = nullptr;                // [mm]
  double** hruGrid = nullptr;
  double** hruMasterGrid = nullptr;
  double** lakeGrid = nullptr;
  int interceptionBeforeSnow = 0;
  int lakeFlowControl = 0;
  double radiationMeltFactor = 0.0; // RMF(d) of the step [mm/(deg C d)]
  // Owned grids of the methods above 4.
  double** packTemperatureGrid = nullptr;    // snowtemp [K]
  double** surfaceTemperatureGrid = nullptr; // surftemp [K]
  subbasinflowtable qgTable = nullptr;
  double* glacierRunoff = nullptr;         // the soil model's glacier term [mm per step], [1..n]
  std::string stateFileName;               // kept by ReadStorageFile for the end of the run
  double** debrisGrid = nullptr;           // debris_on_glaciers [-]
  double** glacierRadiationGrid = nullptr; // global_radiation or Ieff_max (methods 2, 12, 13)
  double snowRadiationFactor = 0.0;        // A_snow(d) of the step
  double iceRadiationFactor = 0.0;         // A_ice(d) of the step
  // The glacier tables over the subbasins and the one over the module's zones.
  torrix::OwnedTable qfirnTable, qiceTable, qglacTable, qSnowOnGlacTable, withoutGlaciersTable;
  // Dynamic glaciers: the firn and the two mass-balance tables over the subbasins.
  torrix::OwnedTable firnWETable, massBalanceTable1, massBalanceTable2;

  struct Table : torrix::OwnedTable {
    double** grid = nullptr; // the grid it sums (each own cell, weight 1)
  };

  void ReadControlSection();
  // snow/glaciersetup.cpp
  void SetUpGlaciers();
  void ReadIceFirnSection();
  void MakeGlacierGrids();
  // Dynamic glaciers: every glacier cell carries a code, and some subbasin holds a glacier.
  void CheckGlacierCodes();
  // The debris factors, and the firn and glacier snow read from files (fromFiles), hold no
  // value below 0 on a cell of a subbasin: code 80 naming the grid, its file, row and column.
  void CheckGlacierGridValues(bool fromFiles);
  void SetUpPermafrost();
  void RankSubbasins();
  // keepMarks: a subbasin once marked as holding a glacier stays marked, so that its storages
  // empty when its glaciers are gone.
  void BuildSubbasinGlacierRecords(bool keepMarks = false);
  // snow/glacieryear.cpp
  void SetUpGlacierList();
  void AddGlacierMassBalance();
  void GlacierYear();
  torrix::snow::GlacierYearSettings GlacierYearSettingsOf() const;
  void OpenSubbasinTable(torrix::OwnedTable& table, const torrix::SnowTableFile& file,
                         const char* title, int precision);
  // snow/snowstep.cpp
  void GlacierStatisticsAndStorages(long hour, long day, long month, long year);
  void ReadExtendedBlock();
  void LinkInputGrids();
  double** MakeGrid(const char* registryName, const torrix::SnowGridFile& file, double value,
                    bool readFromFile, double holeFill);
  void MakeTable(const torrix::SnowTableFile& file, const char* title, int precision,
                 double** grid);
  // tableRows, when given, sums each row into the tables once the row is computed.
  void ComputeCells(double dayFraction, double nightFraction, zonalstatistic::RowPass* tableRows);
  void CopyResponseUnits();
  void ReleaseAll();
  // Tracers: the input's concentration named for the inputs once the tracers and the water
  // input are both known; the zone sums of the step's stores.
  void BindTracerInputs();
  void AddTracerSums();
  std::string inputGridName; // registry name of the water input
  bool tracerInputsBound = false;

  torrix::OwnedGrids ownedGrids{*this, "no free grid left. Please contact the author to set the "
                                       "number of available grids to a larger number 1000"};
  std::vector<Table> tables;
  std::vector<int> outputOrder; // grid-table indices in the order of the output
  statisticsregistry* registry = nullptr;
  int registryCapacity = 0;

  // Snow slides and deposition, methods 6, 7, 8, 9, 12, 14 (snowredistribution.cpp). The
  // module's grids are the process's band; process 0 moves the snow on whole copies, gathered
  // before and scattered after.
public:
  double** inputMassGrid = nullptr;  // input_mass: snow set in motion in the cell [mm]
  double** mobileMassGrid = nullptr; // mobile_mass: snow in motion that stayed in it [mm]
  double** depositionGrid = nullptr; // deposition: snow deposited in it [mm]

private:
  // Whole grids of process 0 and the band grids they copy (null when absent).
  enum SlideGrid {
    kTotal,
    kLiquid,
    kSolid,
    kGlacierTotal,
    kGlacierLiquid,
    kGlacierSolid,
    kGlacierFraction,
    kInputMass,
    kMobileMass,
    kDeposition,
    kSlideGridCount
  };
  struct Slides {
    bool on = false;
    bool glacierResolved = false;              // glacier packs looked up (first step)
    std::vector<torrix::snow::GridCell> order; // process 0: highest cell first
    double** shares[4] = {};                   // slidefraction1..4 [-]
    double** slope = nullptr;                  // slope_angle [deg]
    double** maxDeposition = nullptr;          // process 0, whole [mm]
    bool ownMaxDeposition = false;             // computed here, not given as a grid
    double** band[kSlideGridCount] = {};
    double** whole[kSlideGridCount] = {}; // process 0, rows 1..nrows
  } slides;
  void SetUpRedistribution();
  void ResolveGlacierPacks();
  void RedistributeSnow();
  void ReleaseRedistribution();
};
