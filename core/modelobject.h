// modelobject: the base of every model component (modules, settings, tracers, routing,
// meteorological interpolation). It holds what the components share: the component name,
// the diagnostics stream, the control file being read, the grid geometry and the process's
// band of rows, the model dates, the shared grid table and the process number and count.
//
// Control file: the preprocessed copy ("<control file>_<process>.$$$", see defaultini).
// Sections begin with a line whose first word is the section name in square brackets; values
// are read one per line in a fixed order with scanf-style formats, and the rest of each line
// is a comment. FindSection, ReadParameter and ReadParameterPair are the readers; a value that
// cannot be read ends the run with code 17 and a message naming the key and the component.
//
// Errors: "FATAL: ..." on the component's diagnostics stream, then the int code is thrown
// (17 control file, 18 write error, 19 read error, 12 and 33 grid table, 81 allocation).
#pragma once

#include "core/calendar.h"
#include "core/memory_handling.h"

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

class diagstream;
struct gridentry;
struct halorecord;
struct hrurecord;
struct soil_table_entry;
class landuse_table_entry;
struct multilayer_landuse_entry;
struct irrigation_table_entry;

class modelobject : public memory_handling {
public:
  // Where ReadParameter stores a value. The conversion of the format must fit: %d or %i an
  // int, %ld a long, %lf (or %le, %lg) a double, %s a string.
  using ParameterTarget = std::variant<int*, long*, double*, std::string*>;

  // Longest word a text conversion (%s) takes; a longer one is a control-file error.
  static constexpr std::size_t kMaxWordLength = 1200;

  // Takes the process number and count from the process-exchange layer; the remaining fields
  // (geometry, band, dates, grid table, ...) are filled by the derived components.
  modelobject(diagstream* log, const std::string& controlFileName, bool asciiFlag, bool doubleFlag,
              const std::string& initialStateDirectory, const std::string& defaultOutputDirectory,
              long* cellsPerProcess, std::vector<halorecord>* haloSendList,
              std::vector<halorecord>* haloReceiveList, int spinUpSwitch,
              std::vector<hrurecord*>* hruData);
  ~modelobject() override;
  modelobject(const modelobject&) = delete;
  modelobject& operator=(const modelobject&) = delete;

  // Appends "<local time>: <text>" to the run log "modell_<process>.log" (process 0 only; a
  // log that cannot be opened is skipped silently).
  virtual void WriteLog(const std::string& text);
  // Stores the end date and its dateindex (the output timing compares against it).
  virtual void SetEndDate(long year, long month, long day, long hour);
  virtual void SetOutputInterval(int hours);
  virtual int GetOutputInterval();
  virtual double GetMinToIntEnd(); // min_to_int_end [h]

  // Grid table lookups (see core/gridtable.h).
  virtual int FindGrid(const char* name, bool includeStacks);
  virtual int GetGridIndex(const char* name);
  virtual int GetGridIndexOf3(const char* name1, const char* name2, const char* name3);
  virtual int GetGridIndexOf4(const char* name1, const char* name2, const char* name3,
                              const char* name4);

  // "FATAL: error in control file, <key>; <where>not found!", code 17.
  [[noreturn]] virtual void ControlFileError(const char* key, const char* where);
  // "FATAL: write error <file> ! (<code>)", code 18; code is the caller's marker.
  [[noreturn]] virtual void WriteError(const char* file, int code);
  // "FATAL: read error <file> ! (<code>)", code 19; code is the caller's marker.
  [[noreturn]] virtual void ReadError(const char* file, int code);

  // Reads one value with the format, then the rest of its line (all of it, line end
  // included) into line; returns 1. An unreadable value echoes the next word of the file and
  // raises ControlFileError(key, name).
  virtual int ReadParameter(FILE* file, const char* format, ParameterTarget value, const char* key,
                            std::string& line);
  // The same for a format with two values; returns 2. No echo of the next word on failure.
  virtual int ReadParameterPair(FILE* file, const char* format, ParameterTarget first,
                                ParameterTarget second, const char* key, std::string& line);
  // Positions the control file on the line after the header section (e.g. "[snow_model]").
  // An absent section returns false, or with required set raises
  // ControlFileError(section, "(EOF)"). A header on a last line without line end is absent.
  virtual bool FindSection(const char* section, bool required);

  // Statistics of the cells a grid writer passes: values not above nodata + 1 are ignored.
  virtual int ResetGridStatistics(double nodataValue);
  virtual void AddGridStatistics(double value, double weight);
  // Count (weight sum), minimum, maximum, weighted sum, average (-9999 without weight) and
  // standard deviation (-9999 unless the weight sum is above 2).
  virtual void GetGridStatistics(double& count, double& minimum, double& maximum, double& sum,
                                 double& average, double& standardDeviation);

  // Grid table registration (see core/gridtable.h).
  virtual void RegisterGrid(int index, const char* fileName, double** grid, double*** stack,
                            int levels, const char* registryName, int writeCode, long firstRow,
                            long lastRow);
  virtual void ReleaseGrid(int index);

  // The straight line through (x0, y0) and (x1, y1) at x; y0 when x1 equals x0.
  virtual double LinearInterpolate(double x0, double y0, double x1, double y1, double x);
  virtual void SetInitialised(int value);
  // Writes "DEBUG: deleting module <name>" and clears the name buffers; overrides call it
  // last. The control file is left as it is (its reader closes it).
  virtual void DeleteModule();

  // Fields, shared with the derived components.
  int initialised = 0;            // set by SetInitialised; final states are written only when set
  diagstream* log = nullptr;      // every message of the component goes here
  std::string name;               // component name (for modules the section name without brackets)
  int outputListCount = 0;        // zones of [output_list]
  int* outputListCodes = nullptr; // their codes [1..count], owned by the application
  double minToIntEnd = 0.0;       // min_to_int_end: data hour to end of step [min]
  double minToIntEndHours = 0.0;  // the same [h]
  std::string workFileName;       // scratch for file names
  std::string sectionHeader;      // the component's own section, e.g. "[snow_model]"
  std::string controlFileName;    // the control file (preprocessed copy) it reads
  FILE* controlFile = nullptr;    // the control file while the component reads it
  int ncols = 0, nrows = 0;       // grid dimensions of the model domain
  int firstRow = 0, lastRow = 0;  // the process's band of rows
  double xllcorner = 0.0, yllcorner = 0.0; // lower-left corner [m]
  double cellsize = 0.0;                   // [m]
  double nodata = 0.0;                     // nodata value of all grids
  double** RelCellArea = nullptr;          // the grid "RelCellArea" when it exists
  torrix::ModelDate currentDate;           // date of the step being computed
  torrix::ModelDate startDate, endDate;    // model time
  long endIndex = 0;                       // dateindex of the end date
  bool WriteAsciiGrids = false;            // grids written as text
  bool WriteDoubleGrids = false;           // binary grids in double precision
  std::string DefaultOutputDirectory;      // put in front of relative names of written files
  std::string InitialStateDirectory;       // put in front of relative names of read files
  gridentry* gridTable = nullptr;          // the shared grid table, owned by the application
  double** MPIRegions = nullptr;           // owner process of every cell
  double** MPIHelper = nullptr;            // strip table per row
  int processNumber = 0;                   // this process, from the process-exchange layer
  int processCount = 1;                    // processes of the run
  long* cellsPerProcess = nullptr;         // cells owned by each process
  std::vector<halorecord>* haloSendList = nullptr;
  std::vector<halorecord>* haloReceiveList = nullptr;
  int SpinUp = 0; // the [SpinUp] switch; cell loops use it as hydrologic-response-unit mode
  std::vector<hrurecord*>* hruData = nullptr; // hydrologic response units, owned elsewhere
  int outputInterval = 0;                     // interval of the time message [h]
  // The parameter tables (tables/), owned by defaultini; element 0 of each holds the count in
  // its code. Null while a table is not read or absent (no multilayer land use, no irrigation).
  std::vector<multilayer_landuse_entry>* multilayerLanduseTable = nullptr;
  std::vector<landuse_table_entry>* landuseTable = nullptr;
  std::vector<soil_table_entry>* soilTable = nullptr;
  std::vector<irrigation_table_entry>* irrigationTable = nullptr;

protected:
  diagstream* AllocDiagStream() const override { return log; }
  std::string AllocOwnerName() const override { return name; }

private:
  // Statistics accumulator: weighted running mean and sum of squared deviations (West's
  // update), so the variance cannot turn negative through cancellation.
  double statWeightSum = 0.0;
  double statMinimum = 0.0;
  double statMaximum = 0.0;
  double statSum = 0.0;
  double statMean = 0.0;
  double statSquaredDeviations = 0.0;
  double statNodata = 0.0;
  bool statStarted = false; // a value was accepted since the reset

  // Index of the first entry 1..999 whose registry name is name, or 0 (ends at an empty
  // registry name).
  int LookUpGrid(const char* name) const;
  [[noreturn]] void GridsNotFound(const std::vector<const char*>& names);
  // Frees the companion grids of an entry and nulls them.
  void FreeCompanionGrids(gridentry& entry);
  [[noreturn]] void WordTooLong(const char* key, const std::string& word);
};
