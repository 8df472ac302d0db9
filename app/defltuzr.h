// defaultini: the model-wide settings of a run ("defaults", source defltuzr).
//
// Control-file preprocessing (CompileSymbols): a line holding "$set" defines a symbol,
//   $set $name = value
// (name with its '$', value one word; the first definition of a name counts; a value may use
// symbols of earlier lines). Every other line gets each reference "$name" replaced by its
// value (a reference ends at a blank, tab or line end, before "//" and before ';'), then every
// "//" removed, joining the text around it; '#' starts a comment, and a line beginning with
// '#' or with "$set" leaves nothing. The result is written beside the control file as
// "<control file>_<process>.$$$", which every component reads from then on. An undefined
// symbol stops the run (code 17), except a reference directly behind a '.', which stays as
// text when undefined, so that derived file names such as "zones.$rca" can be listed.
// Limits: 1999 definitions, names and values of 299 characters, lines of 1200 characters
// after substitution; beyond them, and for a symbol whose value uses itself, code 17.
//
// Sections read from the preprocessed copy (all required):
//   [output_interval]  output interval [h] (at least 1), warnings flag (0/1), unit of routed
//                      discharge (0/1), min_to_int_end [min], then key lines up to an empty
//                      line: WriteAsciiGrids = 0|1, WriteDoubleGrids = 0|1,
//                      InitialStateDirectory = <dir>, DefaultOutputDirectory = <dir> (put in
//                      front of file names: a directory ends with '/'; the name of an
//                      existing directory without it gets it, with a WARNING)
//   [output_list]      number of zones, then their codes, strictly ascending (else code 97)
//   [coordinates]      latitude, longitude, reference meridian [deg], time shift [h]
//   [meteo_data_count] number of meteorological variables
//   [meteo_names]      one name per line (at most 200 characters)
//   [model_time]       start hour, day, month, year, end hour, day, month, year; years below
//                      1000 get 1900 added, months are clamped to 1..12, days to the month
//                      of their own year (Gregorian), each with a WARNING; a year outside
//                      1..9999 after that (17); the end date must not lie before the start
//                      date (17)
// Parameter tables, read from the open control file (the formats are described with the
// records in tables/): [multilayer_landuse] (optional), [landuse_table], [soil_table],
// [irrigation] and, when its switch is set, [irrigation_table]. defaultini owns the tables;
// the modelobject fields multilayerLanduseTable, landuseTable, soilTable and irrigationTable
// point to them.
//
// Initialisation (InitStep, one step per call; the application calls it until it reports done):
//    0  preprocessing; [output_interval], [output_list], [coordinates], [meteo_data_count],
//       [meteo_names]
//    1  [zone_grid], [elevation_model], [standard_grids] (the control file stays open)
//    2  [model_time]               3  [multilayer_landuse], [landuse_table]
//    4  [soil_table]               5  [irrigation], [radiation_correction]; file closed
//    6  grid header of the zone grid; zone grid and "river_links" on process 0; decomposition
//    7  zone table; "MPIRegions_0"; zone grid and river links to every process
//    8  standard grids read or filled, then [variable_grids]
//    9  "RelCellArea" as cell-area weights  10  cell sizes  11  coordinates
//   12  largest elevation         13  land-use codes and layer grids
//   14  land-use parameter grids      15  irrigation codes  16  soil codes
//   17  soil grids (model version 1)  18  slope and aspect  19  ice and firn grid
//   20  [region_transition_distance], regions and weights  21  nothing
//   22  coupling (the control file is opened again)  23  file closed; done
// Codes: 28/11 control file not opened/closed, 17 control file, 21/22/23 grid header, 12 grid
// table full, 3/4/7 zone ranking and 3/4 region ranking, 31/32/311/312 code checks, 66 cell
// sizes, 22 a rain's tracer concentration ("concflux_tracer_<t>_input", at the start and in each
// dated file) below 0 on a cell of the basin, and those of the grid reader and the tables.
//
// Grid lists. [standard_grids]: the count, then one line per grid, either
//   <file> <registry name> <fill code> [key = value ...]      or
//   <file> <registry name> fillcode = <code> [key = value ...]
// with the keys readcode (1: read the file, below 1: fill with defaultValue), defaultValue,
// writecode, outname (name of the written output), statfile, statcode,
// periodicity = <N> <unit> <M> (read again from "<file>_YYYYMMDDHH" at step M of every N-th
// unit; the unit word holds H or D for days of hourly steps, M for months, Y for years) and,
// with periodicity, persistent = <0|1> <steps> (0: the value read holds for that many steps).
// [variable_grids]: the count, then per grid three lines: "<file> <registry name> <fill code>
// <default value>", the write code, the read flag (1: read the file, else fill).
//
// Derived grids, made when not listed and written once beside their input (the input's name
// up to the last '.' of its file part, then the suffix): "CellSizeX" .$csx, "CellSizeY" .$csy,
// "RelCellArea" .$rca, "CoordX" .$cx, "CoordY" .$cy after the zone grid's file, "slope_angle" .$sl
// [deg] and "slope_aspect" .$ex [deg from north, clockwise, the direction the slope faces; 0 on
// flat cells] after the elevation model's; "available_soil_moisture" .$fk, "hydraulic_conductivity"
// .$k and "fillable_porosity" .$na after "soil_types" (model version 1). Slope and aspect use the
// central differences of the four direct neighbours (Zevenbergen and Thorne 1987). Regression
// regions: "regression_regions" (made with code 1 when not listed), "regression_weights1" .$w1
// and, with two or three regions, "regression_regions2", "regression_weights2" (.$r2, .$w2),
// "regression_regions3", "regression_weights3" (.$r3, .$w3), blending the regions within
// [region_transition_distance] [map units] of their borders.
//
// Spin-up and hydrologic response units (HRUs), CreateHRUs (app/hrus.cpp). Optional section
//   [SpinUp]
//   <switch>                          0 (or no section): no spin-up, no HRUs, nothing more read
//   <doTemperaturePreSpinUp> <repeatCnt>   the first may share its line with the second
//   <numGrids>                        0: the HRUs are the values of the listed grid
//                                     "HydrologicResponseUnits" (code 1030 without it)
//   numGrids lines "<grid> <class width> <method>", the method word holding "sqrt" classifies
//   the square root of the absolute value: class = floor(value / width), at most 9999 (code
//   1031); a cell's key is the classes of the grids, "%04.0f'" each, up to the first grid
//   without a value at the cell (the first grid must have one).
// The HRU ids are numbered in the order of their first cell in row-major order of the whole
// grid, the same for any number of processes. Each process takes as an HRU's master the first
// of its own cells of the HRU, so that a cell always takes the values of a cell that its own
// process computes; an HRU spread over several processes has one master on each. Grids: the
// ids in "HydrologicResponseUnits", the ids on the master cells in
// "MasterHydrologicResponseUnits" (nodata elsewhere), written once by process 0 as
// "All_HydrologicResponseUnits" and "Master_HydrologicResponseUnits" (with a given HRU grid
// "MasterHydrologicResponseUnits"); the given grid's own file is never replaced.
//
// Derived grids that depend on neighbouring cells (coordinates, slope, aspect, transition
// weights) are computed by process 0 on whole grids and then distributed, so that they do not
// depend on the number of processes.
#pragma once

#include "app/coupling.h"
#include "app/decomposition.h"
#include "app/derivedgrids.h"
#include "app/gridliststate.h"
#include "app/landuseparameters.h"
#include "app/sectionsettings.h"
#include "app/sharedgrids.h"
#include "app/zonesregions.h"
#include "core/columnranges.h"
#include "core/halorecord.h"
#include "core/handovers.h"
#include "core/modelobject.h"
#include "core/regionrecord.h"
#include "core/runsettings.h"
#include "core/zonalstatistic.h"
#include "core/zonerecord.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class diagstream;
struct hrurecord;
struct statisticsregistry;

namespace torrix {

// What defaultini::GetDefaults hands over to the application.
struct DefaultSettings {
  RunSettings run;                     // the shared run settings of every module
  int warnings = 0;                    // interpolation warnings, 0 or 1
  int dischargeUnit = 0;               // unit of routed discharge, 0 or 1
  int meteoCount = 0;                  // meteorological variables
  std::vector<std::string> meteoNames; // [1..meteoCount]
  int listedGridCount = 0;             // listed grids after entry 2 (the elevation model)
  RegionTable regions;                 // the regression regions (empty without a grid)
};

} // namespace torrix

class defaultini : public modelobject {
public:
  // Writes the build line and names the object "defaults". *status becomes 0, the code of a
  // failure, or 103 for any other exception. gridTable: the application's table of
  // kGridTableSize entries; modelVersion: 2 (1 makes the soil grids of step 17 and hands no
  // irrigation table over).
  defaultini(int* status, diagstream* log, const std::string& controlFile,
             statisticsregistry* registry, int capacity, int modelVersion, gridentry* gridTable);
  // Without registry and grid table, model version 2.
  defaultini(int* status, diagstream* log, const std::string& controlFile);
  ~defaultini() override;

  // Performs the next initialisation step (see above) and returns 0; *done becomes true with
  // the 24th call. Every process calls it in step; failures are thrown as int, the same code
  // on every process.
  virtual int InitStep(bool* done);
  // Hands the preprocessed control-file name and the settings over (once: the name buffer is
  // emptied) and returns 0. The pointers in settings stay owned by the defaults.
  virtual int GetDefaults(std::string& controlFileName, torrix::DefaultSettings& settings);
  // End of run: writes the end-of-run stack (when one was made) as "<its file>_End", releases
  // the tables and frees every grid the defaults made or read, with its grid-table entry.
  void DeleteModule() override;
  double GetMaxElevation() { return sharedGrids.maxElevation; }
  // What it hands the other modules at set-up, by name (core/handovers.h).
  void GiveHandOvers(torrix::HandOvers& handOvers);
  // Reads [SpinUp] and makes the HRUs (see above). Collective. records: element 0 a dummy,
  // element i the HRU with id i, its master the first cell of the HRU that this process
  // computes (row and column 0 when it has none here); list points at the records. Codes: 28
  // and 11 control file, 17 a value of the section, 33 a definition grid absent, 1030, 1031,
  // 12 grid table full.
  virtual void CreateHRUs(int& spinUpSwitch, int& doTemperaturePreSpinUp, int& repeatCnt,
                          std::vector<hrurecord>& records, std::vector<hrurecord*>& list);

  // Grid lists (see above). ReadGridDefinitions reads from the open control file.
  virtual void ReadGridDefinitions();
  // [radiation_correction]: its first integer.
  virtual int ReadRadiationCorrectionSwitch();
  // [soil_surface_groundwater_substeps] (optional, default 1); opens and closes the file. A
  // count outside 1..1440 is refused, naming its line (code 17).
  virtual int ReadSubSteps();
  // Output by write code of the listed grids other than the variable grids, and of the
  // variable grids: each listed grid is passed once per step.
  virtual void WriteAllVariableGrids(long hour, long day, long month, long year);
  virtual void WriteVariableGrids(long hour, long day, long month, long year);
  // [variable_grids]; opens and closes the control file.
  virtual void ReadVariableGrids();
  // Reads the time-variant standard grids that are due at this date, checks and renumbers a
  // re-read land-use, soil or irrigation grid against its table and rebuilds the land-use
  // layer grids; puts back the initial values of a grid whose hold has run out.
  virtual void ReadTimeVariantGrids(long hour, long day, long month, long year);

  // Grid header and derived grids (see above).
  virtual void ReadGridHeader(int& headerColumns, int& headerRows, double& headerX, double& headerY,
                              double& headerCellSize, double& headerNodata);
  virtual void MakeCellSizeGrids();
  virtual void MakeCoordinateGrids();
  virtual void make_Slope_and_Aspect();
  // Sets g[row][column] to the mean of its valid neighbours (none: unchanged).
  virtual void FillFromNeighbours(int row, int column, double** grid);
  virtual void make_nFK_kWert_and_Na();
  virtual void check_ice_firn_grid();

  // Code checks: every code of the grid at table index (0: none) inside the zone grid must
  // be a record of its table (codes 31, 32, 311); the codes are then renumbered to the
  // records' positions 1 .. n and the grid is distributed.
  virtual void CheckLanduseCodes(int index);
  virtual void check_SOIL_Codes(int index);
  virtual void check_irrig_Codes(int index);
  // One grid "landuse<k>" per layer of the multilayer land-use table, from the "landuse" grid.
  virtual void MakeLanduseLayerGrids();
  // Land-use parameter grids (app/landusegrids.cpp, see below): made or adopted and filled
  // for the start date; layerCount is the number of land-use layers. Codes: 12 no "albedo" grid
  // or no free grid-table entry, 31 a layer code that is no table entry, 150/152/153/154 the
  // evaluation of the table.
  virtual void generateMultiLayerParameterGrids(int layerCount);
  // Once per model step, outside parallel regions, on every process: the day's temperature
  // sum and the vegetation-period step count every step; at the last step of the day the
  // seven-day mean, one day of the dynamic phenology, the parameter grids of the new day with
  // their halos, and the vegetation-period flags of the grid table on the table-wide days.
  // etInterval: time interval of the evapotranspiration [min] (1440 when it is off). Codes:
  // 33 no "temperature" grid with dynamic phenology, 150 and those of generateMultiLayer...
  virtual void UpdateLanduseParameters(long hour, long day, long month, long year, int etInterval);
  // One day of the dynamic phenology of every own cell and layer; dayOfYear is the day that
  // ends.
  void UpdateDynamicPhenology(int dayOfYear, int layers);

  // Statistics of the listed grids (app/gridliststatistics.cpp): one zonal statistics table
  // per listed grid whose line names a "statfile" (with its "statcode"), over the own cells of
  // every process. Create once after the set-up (the header is written; code 81 without zone
  // records, else the table's own status or code); every step after the write-code output
  // Reset, Add and Write (collective); FlushBuffers at Ctrl-C option 3, before the spin-up and
  // at the end of the run; Free (or DeleteModule) releases them.
  virtual void CreateGridListStatistics();
  virtual void ResetGridListStatistics();
  virtual void AddGridListStatistics();
  virtual void WriteGridListStatistics(long hour, long day, long month, long year);
  void FlushBuffers() override;
  virtual void FreeGridListStatistics();
  // External coupling (app/coupling.cpp, see the block before the coupling fields).
  // Reads [ExternalCoupling] from the control file, which it opens and leaves open for the
  // closing step. Codes: 14 control file, 10 an item, 1009 coupling with several processes.
  virtual void GetCouplingParameters();
  virtual bool IsCouplingActive() { return coupling.couplingMode == 1; }
  // Reads every read-list grid into its grid, renames or deletes its file, then deletes the
  // external model's semaphore. Codes: 1001 a grid unreadable or the semaphore not deletable,
  // 1002 a file neither renamable nor deletable.
  virtual void ExchangeExternalGrids(long year, long month, long day, long hour);
  virtual const char* GetSemaphoreFileName() { return coupling.semaphoreFileName.c_str(); }
  virtual const char* GetInformSemaphoreName() { return coupling.informSemaphoreName.c_str(); }
  virtual const char* GetInformSemaphoreContent() {
    return coupling.informSemaphoreContent.c_str();
  }
  virtual long GetWaitInterval() { return coupling.waitInterval; }
  virtual char GetCouplingInterval() { return coupling.couplingInterval; }
  // Finds the grids of the read and write lists in the grid table and the statistics in the
  // registry. Codes: 1003 read grid, 1004 write grid, 1005 statistic not found.
  virtual void ResolveCouplingNames(statisticsregistry* registry, int capacity);
  // A step that is no hand-over: the accumulations take the step.
  virtual void AccumulateExternalWriteGrids();
  // A hand-over: the step accumulated, then every listed grid and statistics file written;
  // day, month, year: those of the last exchange; the flags: which periods ended. Codes: those
  // of the grid writer, 18 a statistics file not written.
  virtual void WriteExternalStatistics(int day, int month, int year, bool dayEnded, bool monthEnded,
                                       bool yearEnded);
  virtual bool HasExternalGWTable();
  virtual int GetExternalTimeStep() { return coupling.externalTimeStep; }

  // Zones and regions. RankZones: the zone table from the zone grid (table entry 1) with the
  // weights (none: 1 per cell); codes 3, 4, 7. GetGridMaximum: the largest value of a grid over
  // all processes (nodata when none is larger). RankRegions: the region table; codes 3, 4.
  virtual void RankZones(gridentry* table, double** weights, int columns, int rows,
                         double nodataValue);
  virtual double GetGridMaximum(int index);
  virtual void MakeRegionWeightGrids();
  virtual void RankRegions(int index);
  virtual void ComputeTransitionWeights();

  static constexpr int kMaxSymbols = 1999;
  static constexpr std::size_t kMaxSymbolLength = 299; // of a name or a value [characters]
  static constexpr std::size_t kMaxLineLength = 1200;  // of a line after substitution
  static constexpr std::size_t kMaxMeteoNameLength = 200;

  // Preprocesses the control file into "<controlFileName>_<process>.$$$" and stores that name
  // in preprocessedName. Codes: 28 open or rewind, 11 close or write, 17 symbols.
  virtual void CompileSymbols(const std::string& controlFileName, std::string& preprocessedName);
  // Reads [output_interval], [output_list], [coordinates], [meteo_data_count] and
  // [meteo_names] from the file, which it opens and closes itself; also sets the
  // WriteAsciiGrids, WriteDoubleGrids, InitialStateDirectory and DefaultOutputDirectory
  // fields. meteoNames and outputListCodes are indexed from 1 (element 0 unused).
  virtual void ReadOutputAndCoordinates(const std::string& fileName, int& outputIntervalHours,
                                        int& warnings, int& dischargeUnit,
                                        double& minToIntEndMinutes, int& meteoCount,
                                        double& latitude, double& longitude,
                                        double& referenceMeridian, double& timeShift,
                                        std::vector<std::string>& meteoNames, int& outputZoneCount,
                                        std::vector<int>& outputZoneCodes);
  // Cuts the comment of text, then (unless it holds "$set") replaces every symbol reference by
  // the value of the first of names[1..count] equal to it and removes every "//". lineNumber
  // is only reported. Returns text.
  virtual std::string& SubstituteSymbols(std::string& text, int lineNumber,
                                         const std::vector<std::string>& names,
                                         const std::vector<std::string>& values, int count);
  // Reports a rule text of irrigation type entry (its position in the table) that cannot be
  // understood, with the accepted forms; throws 29.
  [[noreturn]] virtual void ParseIrrigationRule(int entry);
  // The table readers; each replaces its table. Codes: see tables/.
  virtual void ReadMultilayerLanduseTable(int modelVersion);
  virtual void ReadLanduseTable(int modelVersion);
  virtual void ReadSoilTable(int modelVersion);
  // Reads [model_time] from the open control file into startDate and endDate and sets the end
  // index. A month outside 1 to 12 and a day that its month does not have are moved into range
  // with a WARNING; an end date before the start date ends the run (17).
  virtual void ReadModelTime();
  // A directory key of [output_interval] (given at offset keyLine) whose value does not end
  // with '/': when it names a directory, '/' is added; either way a WARNING says what is done.
  void CheckDirectoryKey(const char* key, std::string& directory, long keyLine);
  // Sets sections.irrigationSwitch and, with irrigation on, reads the irrigation table; model
  // versions below 2 read nothing.
  virtual void ReadIrrigationTable(int modelVersion);

  // Domain decomposition (app/mpiregions.cpp). Collective: every process calls it at the same
  // step, with the zone grid whole on process 0 (grid-table entry 1) and the geometry (ncols,
  // nrows, nodata) and the grid table on every process. The valid cells of the zone grid
  // (value above nodata), in row-major order, are cut into one run per process, sized by the
  // process's speed: 1 / t, t being the number in "MpiSpeedFactor.dat" in the working
  // directory or else the time of a benchmark (the distributed build only). The first run goes
  // to the highest process, the last to process 0, and every process gets at least one cell.
  // Registers "MPIRegions" (owner of every cell), "MPIHelper" (strip table) and "MPIHalo"
  // (owner of every halo cell of this process) in the first free grid-table entries, over all
  // rows on process 0 and over the band with one row above and below elsewhere; keeps them in
  // MPIRegions, MPIHelper and decomposition.MPIHalo and sets the band (firstRow, lastRow). Out: the
  // cells of every process (the same everywhere), the halo runs this process sends and receives,
  // and its band. The caller keeps the counts and lists and points cellsPerProcess, haloSendList
  // and haloReceiveList at them. Every failure ends all processes alike: 12 no free grid-table
  // entry, 120 a strip-table row with more strips than it holds, 121 fewer valid cells than
  // processes, 122 a "MpiSpeedFactor.dat" without a number.
  // The phases are free functions of app/decomposition.h; the members below them do the
  // grid-table and process work around them.
  virtual void CreateMPIRegions(std::vector<long>& cellCounts, std::vector<halorecord>& sendList,
                                std::vector<halorecord>& receiveList, int& firstBandRow,
                                int& lastBandRow);
  // One pass of the speed benchmark over rows and columns 1 .. size of three matrices, on all
  // threads: cos(i + j), sin(i + j) and the arctangent of their product.
  virtual void SpeedBenchmarkRegion(double** cosines, double** sines, double** arctangents,
                                    int size);

  // Settings of [output_interval], [output_list], [coordinates], the meteorological names,
  // [irrigation], [radiation_correction] and the sub-steps.
  torrix::SectionSettings sections;

  // External coupling: [ExternalCoupling] (optional, one process only)
  //   Coupling mode (0 off, nothing more read; 1 on; other: read and checked, but off)
  //   name of the semaphore file the external model writes when its grids are ready
  //   wait interval [processor-clock ticks] between two looks for that file
  //   coupling interval: the first character of the line, I (every step), H, D, M or Y (when
  //     the hour, day, month or year changes)
  //   the external model's time step [min] (for an external groundwater table)
  //   number of grids to read, then per grid: file, internal name, fill code, rename code
  //     (1 renamed to "<file>_YYYY_MM_DD_HH_<clock>", 0 deleted, other kept)
  //   number of grids to write, then per grid: file, internal name, write code
  //   number of statistics to write, then per statistic: file, entity, write code
  //   name and content (one word) of the semaphore this model writes after its hand-over
  // Write codes: "Sum" or "Mean" over the steps since the last hand-over, "SumTotal..." a
  // running total since the start (SumTotal_D, _M, _Y, _DM, _MY, _DMY also keep a dated copy
  // at the end of each such period), anything else the current values. Cells (and statistics
  // columns) holding nodata in a step are not accumulated; a cell without any value in the
  // period is written as nodata. The semaphore is written to
  // "Torrix_Kavel_temporary_semaphore.file" and then renamed, so that it appears whole.
  // The coupling's settings, lists and accumulations (app/coupling.h).
  using CouplingReadGrid = torrix::CouplingReadGrid;
  using CouplingWriteGrid = torrix::CouplingWriteGrid;
  using CouplingStatistic = torrix::CouplingStatistic;
  torrix::CouplingState coupling;

  statisticsregistry* statisticsRegistry = nullptr; // handed to the statistics tables
  int statisticsCapacity = 0;
  int modelVersion = 2;
  int stepCounter = 0;    // next initialisation step, 0 .. 23
  std::string nameBuffer; // the preprocessed control-file name until GetDefaults

  // Grid lists (app/gridliststate.h).
  torrix::GridListState lists;
  // Zone grid, elevation model and the code grids (app/sharedgrids.h).
  torrix::SharedGrids sharedGrids;

  // Derived grids: table indices (0: none) and whether the grid was listed.
  torrix::DerivedGridIndices derived;

  // Zone table and regression regions (app/zonesregions.h); the modelobject fields point into
  // the zone table.
  torrix::ZoneTables zones;
  torrix::RegressionRegions regions;
  // Domain decomposition (app/decomposition.h); the modelobject fields point into it.
  torrix::DecompositionState decomposition;

  // Land-use grids, their parameter grids and the dynamic phenology (app/landuseparameters.h):
  // the families and states are named as before, the grids and the daily state are landuse's.
  using enum torrix::LanduseParameter;
  using enum torrix::PhenologyState;
  using LanduseCellClass = torrix::LanduseCellClass;
  torrix::LanduseParameterState landuse;

private:
  // One statistics table of a listed grid with the zone records it sums into.
  struct GridListStatistics {
    int index = 0;                 // grid-table entry of the listed grid
    std::vector<zonerecord> zones; // [0..zoneCount], a copy of the zone records
    std::unique_ptr<zonalstatistic> table;
  };
  std::vector<GridListStatistics> gridListStatistics;

  // Land-use parameter grids: rows of a band grid, the own-cell loops, the cell work.
  long BandFirst() const;
  long BandLast() const;
  // The grid-table index of registryName, or a new band grid of that name (write code 0,
  // counted among the listed grids) at the next free entry; grid receives its data.
  int FindOrMakeBandGrid(const std::string& registryName, double**& grid, bool& made);
  // The same for a stack of levels 0 .. levels over rows first .. last (its grid too); an
  // adopted entry must carry a stack of as many levels (code 33).
  int FindOrMakeStack(const std::string& registryName, int levels, long first, long last,
                      int writeCode, double**& grid, double***& stack, bool& made);
  // The start days of the sample days of layer k's cells at the start date.
  void InitialiseStartTimes(int layer, double*** stack);
  // The parameter and state grids of layer k at the start date.
  void InitialiseLayerCells(int layer);
  // The parameter grids of every layer of the own cells for the date.
  void UpdateLayerCells(int day, int month, int year);
  // The halo cells of the parameter grids of layer k (and for layer 1 the single grids).
  void ExchangeParameterHalos(int layer);
  // The entry of a layer grid's cell value, code 31 when it is none.
  const landuse_table_entry& LanduseEntry(double value, int layer, int row, int column) const;
  std::unique_ptr<std::vector<multilayer_landuse_entry>> multilayerLanduseTableOwned;
  std::unique_ptr<std::vector<landuse_table_entry>> landuseTableOwned;
  std::unique_ptr<std::vector<soil_table_entry>> soilTableOwned;
  std::unique_ptr<std::vector<irrigation_table_entry>> irrigationTableOwned;
  [[noreturn]] void Fatal(const std::string& message, int code);

  // The decomposition's steps around the phases of app/decomposition.h (app/mpiregions.cpp).
  // Makes and registers "MPIRegions", "MPIHelper" and "MPIHalo" over rows first .. last.
  void RegisterDecompositionGrids(int first, int last);
  // This process's time: the number of the speed file, or the benchmark's; NaN with failure
  // set to 122 (and the message written) for a speed file without a number.
  double MeasureProcessTime(int& failure);
  // Process 0 receives every process's time (the others get zeros); a NaN of another process
  // sets failure to 122.
  std::vector<double> GatherProcessTimes(double time, int& failure);
  // Process 0: the share-out by the times and the owner grid; the bands of every process.
  void AssignCellOwners(const std::vector<double>& times, std::vector<int>& firstRows,
                        std::vector<int>& lastRows);
  // Process 0 sends every other process the owner rows of its window.
  void SendOwnerRows(const std::vector<int>& firstRows, const std::vector<int>& lastRows,
                     const std::array<int, 2>& window);
  // The strip table of this process's rows (none with one process); 120 on every process when
  // a row of any does not fit.
  void MakeStripTable(int firstBandRow, int lastBandRow);

  // The key lines of [output_interval], up to the first empty line, from the object's control
  // file (fileName only named in messages).
  void ReadOutputKeyLines(const std::string& fileName);
  // [meteo_names] from the object's control file: meteoCount names into meteoNames[1..];
  // countAt: where the count stands, for the message of a short list (17).
  void ReadMeteoNames(const std::string& fileName, int meteoCount, long countAt,
                      std::vector<std::string>& meteoNames);
  // The stages of CreateHRUs (app/hrus.cpp). One definition row of [SpinUp].
  struct HruDefinition;
  // Reads [SpinUp] and returns numGrids; the definitions receive the rows.
  int ReadSpinUpSection(int& spinUpSwitch, int& doTemperaturePreSpinUp, int& repeatCnt,
                        std::vector<HruDefinition>& definitions);
  // The id and master grids, made or the given "HydrologicResponseUnits"; the definitions
  // get their grids.
  void MakeHruGrids(int numGrids, std::vector<HruDefinition>& definitions, int& hruIndex,
                    int& masterIndex);
  // The classes of every own cell, one grid per definition (the given ids without one);
  // collective on a failure (1031).
  void ClassifyOwnCells(int numGrids, const std::vector<HruDefinition>& definitions,
                        double** hruGrid, std::vector<double**>& classGrids);
  // Process 0: the ids of the whole grid in order of first cell; returns the keys, one line
  // per id, the count and, for each id, the row and column of its first cell (its master).
  std::string NumberHrus(int numGrids, const std::vector<double**>& wholeClasses, double** hruGrid,
                         long& count, std::vector<int>& masters);
  // The master grid gets each HRU's id at its master cell where this process holds the row.
  void MarkHruMasters(double** masterGrid, const std::vector<hrurecord>& records);

  // The step of InitStep that stepCounter names.
  void RunStep(bool* done);
  // The set-up steps in order; each does what its step of InitStep says.
  void ReadHeaderAndZoneGrid();
  void DistributeZoneGrid();
  void CreateStandardGrids();

  // Every process throws the largest code that any process passes (0: none) - a failure
  // on one process reaches all before the next collective operation.
  void Agree(int failure);
  // Runs step where here is true, then agrees on its failure with every process.
  void Collectively(bool here, const std::function<void()>& step);
  // Rows this process holds of a set-up grid: its band and one row above and below; with one
  // process every row.
  long HeldFirst() const;
  long HeldLast() const;
  // The rows of a grid that process 0 keeps whole when keepWhole (every row there), else the
  // held rows.
  long HeldFirst(bool keepWhole) const;
  long HeldLast(bool keepWhole) const;
  // A new grid over the held rows, every cell set to value.
  double** NewHeldGrid(double value);
  // "CellSizeX", "CellSizeY" or "RelCellArea": held whole by process 0.
  static bool IsCellSizeGrid(const std::string& registryName);
  // Standard grids that modules use whole on process 0: held whole there.
  bool IsWholeForModules(const std::string& registryName);
  // Whether the grid lists give the snow slides' fractions (without them no slide runs).
  bool SnowSlidesPossible();
  // A new grid over every row, every cell set to value (process 0's scratch of a step that
  // works on the whole grid).
  double** NewWholeGrid(double value);
  // Collective: on process 0 a whole copy of grid (every process's own cells, nodata
  // elsewhere; free it with FreeWholeCopy), null elsewhere; with one process grid itself.
  double** WholeCopy(double** grid);
  void FreeWholeCopy(double**& copy, double** grid);
  // Process 0 of several: the entry's grid (and its initial values) over every row becomes
  // one over the held rows. Returns the entry's grid.
  double** KeepBandOnly(int index);
  // Every process gets its cells and halo of the file's grid; keepWhole: process 0 reads
  // the whole grid and keeps it.
  void ReadSetupGrid(const std::string& fileName, double*** grid, int fillMode, bool allocate,
                     double fillValue, bool keepWhole = false);
  // The text of a FATAL message about a full grid table: before, the limit (1000), after.
  static std::string FullTable(const char* before, const char* after);
  // Makes a grid over rows first .. last with every cell set to value and registers it (write
  // code 0) at the first free entry (modelobject::RegisterAtFreeEntry: a full table writes
  // fullMessage, or the registration's own message when it is empty, and throws 12), counts it
  // among the listed grids when listed is set; returns the index. Not collective (write code 0
  // writes nothing at registration).
  int CreateGrid(const std::string& fileName, const char* registryName, long first, long last,
                 double value, const std::string& fullMessage, bool listed = true);
  // Opens the control file ("FATAL: " + openText + name, 28 on failure) as the object's
  // control file for read, then closes it (11) and gives the previous one back.
  void WithControlFile(const char* openText, const std::function<void()>& read);
  // Closes the object's control file when it is open (11 on failure).
  void CloseControlFile();
  // Frees every grid the defaults allocated and releases the entries they filled.
  void FreeOwnedGrids();
  // Coupling: the accumulation grids freed; one step added to every accumulation.
  void FreeCouplingGrids();
  void AccumulateCouplingStep();
  // Writes a derived grid once by its write code (distributed as in WriteGridOutput).
  void WriteOnce(int index, int distributed = 1);
  // The same from whole, the grid of every cell that process 0 computed (the others' whole is
  // not read): process 0 writes it as one process does (collective).
  void WriteOnceWhole(int index, double** whole);
  // The name of a derived grid: input file name up to its last '.', then suffix.
  static std::string DerivedName(const std::string& input, const char* suffix);
  // The grid-table index of a registry name (0: none), stacks included.
  int Lookup(const char* registryName);
  std::vector<int> ownedGrids; // grid-table entries whose grids the defaults allocated
  // Frees a grid of entry rows first .. last.
  void FreeEntryGrid(double**& grid, long first, long last);

  // The two passes of a code check on process 0, then the distribution of the grid.
  struct CodeCheckTexts {
    const char* checking;
    const char* replacing;
    const char* before; // failure message up to the value
    const char* after;  // failure message after the registry name
    int code;
  };
  // codes[1 .. n]: the codes of the table's records; positiveOnly passes cells of 0 or less.
  void CheckGridCodes(int index, const std::vector<int>& codes, const CodeCheckTexts& texts,
                      bool positiveOnly);
  // Land-use codes of the grid at index against the land-use or multilayer table, with the
  // grid distributed; without checking the layer codes.
  void CheckLanduseGrid(int index);
  // "concflux_tracer_<t>_input": the rain's concentration of tracer t.
  static bool IsRainConcentration(const std::string& registryName);
  // Each process's cells of the grid at index, read from fileName for date, hold a finite
  // concentration of 0 or above; else code 22 naming the grid, file, cell and date.
  void CheckRainConcentration(int index, const torrix::ModelDate& date,
                              const std::string& fileName);
  // Fills the held cells of the layer grids from the land-use grid.
  void FillLanduseLayers();
  // The reference starting at the '$' at pos: up to a blank, tab or line end, cut before
  // "//" and then before ';'.
  static std::string ReferenceAt(const std::string& text, std::size_t pos);
};
