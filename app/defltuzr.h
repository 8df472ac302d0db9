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
//                      InitialStateDirectory = <dir>, DefaultOutputDirectory = <dir>
//   [output_list]      number of zones, then their codes, strictly ascending (else code 97)
//   [coordinates]      latitude, longitude, reference meridian [deg], time shift [h]
//   [meteo_data_count] number of meteorological variables
//   [meteo_names]      one name per line (at most 200 characters)
//   [model_time]       start hour, day, month, year, end hour, day, month, year; years below
//                      1000 get 1900 added, months are clamped to 1..12, days to the month
//                      of their own year (Gregorian)
// Parameter tables, read from the open control file (the formats are described with the
// records in tables/): [multilayer_landuse] (optional), [landuse_table], [soil_table],
// [irrigation] and, when its switch is set, [irrigation_table]. defaultini owns the tables;
// the modelobject fields multilayerLanduseTable, landuseTable, soilTable and irrigationTable
// point to them.
#pragma once

#include "core/halorecord.h"
#include "core/modelobject.h"

#include <memory>
#include <string>
#include <vector>

class diagstream;

class defaultini : public modelobject {
public:
  // Writes the build line and names the object "defaults". *status becomes 0, the code of a
  // failure, or 103 for any other exception.
  defaultini(int* status, diagstream* log, const std::string& controlFile);
  ~defaultini() override;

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
  // index.
  virtual void ReadModelTime();
  // Sets irrigationSwitch and, with irrigation on, reads the irrigation table; model versions
  // below 2 read nothing.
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
  // MPIRegions, MPIHelper and MPIHalo and sets the band (firstRow, lastRow). Out: the cells of
  // every process (the same everywhere), the halo runs this process sends and receives, and
  // its band. The caller keeps the counts and lists and points cellsPerProcess, haloSendList
  // and haloReceiveList at them. Every failure ends all processes alike: 12 no free grid-table
  // entry, 120 a strip-table row with more strips than it holds, 121 fewer valid cells than
  // processes, 122 a "MpiSpeedFactor.dat" without a number.
  virtual void CreateMPIRegions(std::vector<long>& processCellCounts,
                                std::vector<halorecord>& sendList,
                                std::vector<halorecord>& receiveList, int& firstBandRow,
                                int& lastBandRow);
  // One pass of the speed benchmark over rows and columns 1 .. size of three matrices, on all
  // threads: cos(i + j), sin(i + j) and the arctangent of their product.
  virtual void SpeedBenchmarkRegion(double** cosines, double** sines, double** arctangents,
                                    int size);

  // Settings of [output_interval], [output_list], [coordinates] and the meteorological names.
  int outputIntervalHours = 0;         // [h]
  int warnings = 0;                    // 0 or 1, for the interpolation warnings
  int dischargeUnit = 0;               // unit of routed discharge, 0 or 1
  double minToIntEndMinutes = 0;       // data hour to end of the step [min]
  int meteoCount = 0;                  // number of meteorological variables
  double latitude = 0;                 // geographic latitude [deg]
  double longitude = 0;                // geographic longitude [deg]
  double referenceMeridian = 0;        // [deg]
  double timeShift = 0;                // data time to local time [h]
  std::vector<std::string> meteoNames; // [1..meteoCount]
  int outputZoneCount = 0;             // zones of [output_list]
  std::vector<int> outputZoneCodes;    // [1..outputZoneCount], strictly ascending
  int irrigationSwitch = 0;            // [irrigation]: 0 no irrigation

  double** MPIHalo = nullptr; // owner of every halo cell of this process, nodata elsewhere

private:
  std::unique_ptr<std::vector<multilayer_landuse_entry>> multilayerLanduseTableOwned;
  std::unique_ptr<std::vector<landuse_table_entry>> landuseTableOwned;
  std::unique_ptr<std::vector<soil_table_entry>> soilTableOwned;
  std::unique_ptr<std::vector<irrigation_table_entry>> irrigationTableOwned;
  [[noreturn]] void Fatal(const std::string& message, int code);
  // The reference starting at the '$' at pos: up to a blank, tab or line end, cut before
  // "//" and then before ';'.
  static std::string ReferenceAt(const std::string& text, std::size_t pos);
};
