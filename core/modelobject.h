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
#include "core/gridfileio.h"
#include "core/gridfilesettings.h"
#include "core/gridlayout.h"
#include "core/memory_handling.h"
#include "core/parametertables.h"
#include "core/partition.h"
#include "core/sectionreader.h"
#include "core/zonetable.h"

#include <cstdio>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class diagstream;
struct gridentry;
namespace torrix {
struct GridInput;
struct ModuleContext;
struct RunSettings;
namespace px {
class File;
}
} // namespace torrix
struct halorecord;
struct hrurecord;
struct zonerecord;
struct soil_table_entry;
class landuse_table_entry;
struct multilayer_landuse_entry;
struct irrigation_table_entry;
namespace torrix {
struct ColumnRange;
}

class modelobject : public memory_handling {
public:
  // Where ReadParameter stores a value. The conversion of the format must fit: %d or %i an
  // int, %ld a long, %lf (or %le, %lg) a double, %s a string.
  using ParameterTarget = torrix::ParameterTarget;

  // Longest word a text conversion (%s) takes; a longer one is a control-file error.
  static constexpr std::size_t kMaxWordLength = torrix::SectionReader::kMaxWordLength;

  // Takes the process number and count from the process-exchange layer; the remaining fields
  // (geometry, band, dates, grid table, ...) are filled by the derived components.
  modelobject(diagstream* log, const std::string& controlFileName, bool asciiFlag, bool doubleFlag,
              const std::string& initialStateDirectory, const std::string& defaultOutputDirectory,
              long* cellsPerProcess, std::vector<halorecord>* haloSendList,
              std::vector<halorecord>* haloReceiveList, int spinUpSwitch,
              std::vector<hrurecord*>* hruData);
  // The same from a module context: its stream and control file, and the grid-file, process
  // and spin-up settings of its run settings. The name is the context's section.
  explicit modelobject(const torrix::ModuleContext& context);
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

  // Grid table lookups (see core/gridtable.h). Not collective.
  virtual int FindGrid(const char* name, bool includeStacks);
  virtual int GetGridIndex(const char* name);
  virtual int GetGridIndexOf3(const char* name1, const char* name2, const char* name3);
  virtual int GetGridIndexOf4(const char* name1, const char* name2, const char* name3,
                              const char* name4);
  // Index of the first entry 1..999 whose registry name is name, or 0 (ends at the first free
  // entry): the lookup of a grid that is needed.
  int LookUpGrid(const char* name) const;
  // The FATAL of needed grids that no module registered (names: one, or several joined by
  // ", "), code 33.
  [[noreturn]] void GridNotFound(const std::string& names);
  // The same when none of several alternatives is registered (GetGridIndexOf3's message).
  [[noreturn]] void GridsNotFound(const std::vector<const char*>& names);

  // "FATAL: error in control file, <key>; <where>not found!", code 17.
  [[noreturn]] virtual void ControlFileError(const char* key, const char* where);
  // "FATAL: write error <file> ! (<code>)", code 18; code is the caller's marker.
  [[noreturn]] virtual void WriteError(const char* file, int code);
  // "FATAL: read error <file> ! (<code>)", code 19; code is the caller's marker.
  [[noreturn]] virtual void ReadError(const char* file, int code);

  // Reads one value with the format, then the rest of its line (all of it, line end
  // included) into line; returns 1. An unreadable value echoes the next word of the file and
  // raises ControlFileError(key, name). A number that is not finite ("1e400", "nan") ends the
  // run with its key, text and line (code 17).
  virtual int ReadParameter(FILE* file, const char* format, ParameterTarget value, const char* key,
                            std::string& line);
  // A value of a double target that is not finite ("1e400", "nan", "inf") is a control-file
  // error naming the key, the text read and its line (code 17).
  // The same for a format with two values; returns 2. No echo of the next word on failure.
  virtual int ReadParameterPair(FILE* file, const char* format, ParameterTarget first,
                                ParameterTarget second, const char* key, std::string& line);
  // Reads a count of entries that follow, a word or more each ("%d", as ReadParameter). A
  // count larger than the words left in the file ends the run with code 17 before the caller
  // sizes anything by it, naming the key, the count and its line. Returns 1.
  virtual int ReadCount(FILE* file, int& count, const char* key, std::string& line);
  // Positions the control file on the line after the header section (e.g. "[snow_model]").
  // An absent section returns false, or with required set raises
  // ControlFileError(section, "(EOF)"). A header on a last line without line end is absent.
  // A section that stands twice ends the run (code 17): the second copy would be ignored. (A
  // line that begins with the header and goes on with a number is no copy: a grid name.)
  virtual bool FindSection(const char* section, bool required);
  // Where the control file (file, a copy named controlFileName) holds its next word at or
  // after a byte offset, for messages: "line <n> of <control file>", counted in the control
  // file as written, not in its copy (torrix::ControlFileLine). The file position is kept.
  std::string ControlFilePlace(FILE* file, long offset) const;
  // A value that was read and that no basin can have: "FATAL: error in control file, section
  // <sectionHeader>, \"<label>\" <value> at <place> is refused: <rule>", then code is thrown.
  // offset is where the value's line starts in file (taken before it was read); the rule says
  // what is allowed and why.
  [[noreturn]] void RefuseValue(FILE* file, long offset, const char* label, double value,
                                const std::string& rule, int code);
  // The readers above over this component's control file, stream, name and section header,
  // for the free section readers; valid while the component is.
  torrix::SectionReader Reader() const;

  // Grid and stack files: thin calls into core/gridfileio.h with Layout() and FileContext()
  // (the file forms are described in core/gridfile.h). A relative name is read under
  // InitialStateDirectory and written under DefaultOutputDirectory; messages give the expanded
  // name. A Ctrl-C while a file is handled is held (torrix::SigintHold) until the file is done. In
  // the distributed build the readers and the binary stack writer are collective: every process
  // calls them for the same file in the same order, and a failure that any process finds is thrown
  // by all with the same code (the largest found).

  // Reads a stack file (ASCII, binary double or single) into a new stack
  // *stack = [row][column][level] (rows 1..nrows, columns 1..ncols, levels 0..numlevels) and
  // returns numlevels. The header is checked before it sizes anything. Codes: 21 open, 22
  // form, header or data, 23 close, 24 measures (integer parts of ncols and nrows, xllcorner,
  // yllcorner and cellsize exactly; a single-form file at single precision).
  // Several processes: each gets its band. A binary stack without keepWhole is read by every
  // process at its rows; otherwise process 0 reads it all and scatters the cells to their
  // owners (the others hold nodata in levels above 0 of cells they do not own), then keeps
  // only its band unless keepWhole.
  virtual int ReadStack(const char* name, double**** stack, bool keepWhole);
  // Reads a grid file (ASCII, binary double or single, or a GIF raster through the GIF
  // georeference and conversion of gif) into *grid. Cells holding the file's own
  // nodata value get the model's nodata value. The options, by name (all off by default):
  //   fillMode: 0 no hole filling; 1 holes (nodata cells inside the zone grid) take the value
  //     of the nearest cell of rings 1..10 with fillFromNeighbours (each replacement logged),
  //     else fillValue; 2 holes take fillValue. After filling, cells outside the zone grid
  //     become nodata.
  //   allocate: the reader makes the grid with its rows set to nodata; else *grid must hold
  //     the rows read, and is filled in place (never freed or replaced).
  //   keepWhole, noDistribution, haloRows: how the grid is shared among processes. Each
  //     process gets its band (one row more on each side with haloRows, within the grid).
  //     A binary grid without hole filling and keepWhole is read by every process at its
  //     rows; anything else is read by process 0 and scattered to the owners of its cells,
  //     after which process 0 keeps only its band unless keepWhole. With haloRows the halo
  //     cells are then exchanged. noDistribution: process 0 reads alone and nothing is
  //     shared, the others only make their band of nodata.
  // Codes: 21 not opened in six attempts 200 ms apart, 22 form, header, data or a GIF without
  // georeference, 23 close, 24 measures differ from the model's, 25 hole wider than ten
  // rings, 5 run log not opened.
  virtual void ReadGrid(const char* name, double*** grid, const torrix::GridReadOptions& options);
  // Writes a stack of numlevels + 1 values per cell; null rows as nodata. ASCII values and
  // header in round-trip precision. Codes: 26 create, 18 write, 27 close. Several processes:
  // ASCII is written by process 0 from a whole stack; binary by all, each the run of its own
  // cells and the cells without data up to the next process's run (rows it does not hold as
  // nodata), so that the file is the one a single process writes from the whole stack.
  virtual void WriteStack(const char* name, double*** stack, int numlevels, bool ascii,
                          bool doublePrecision);
  // Writes rows 1..nrows of a grid (null rows as nodata): ASCII with the header in
  // round-trip precision and cells as "%g", or binary with the statistics of the cells of the
  // column ranges in the header, weighted by "RelCellArea" when it exists. Codes: 26 create,
  // 18 write, 27 close.
  virtual void WriteGrid(const char* name, double** grid, bool ascii, bool doublePrecision);
  // As WriteGrid, but first sets the cells of each row outside its column range (the whole
  // row without a range) to nodata in the caller's grid.
  virtual void WriteGridDouble(const char* name, double** grid, bool ascii, bool doublePrecision);

  // Where a GIF raster lies: lower-left corner and cell size of the image in the model
  // grid's coordinates, and an optional mask (cells at -9999 or lower keep the mask value).
  void SetGifGeoreference(double** mask, double x, double y, double cellSize);

  // Puts directory directly in front of a relative name (no separator is added, so
  // configured directories end with '/'); a name beginning with '/' or '~' stays as it is.
  static void ExpandFileName(const std::string& directory, std::string& name);

  // Grid table registration (see core/gridtable.h) at the given index; code 12 for an index
  // outside 1 to 999. Collective only with a ones digit of 8 in writeCode (the grid is written
  // at once, gathered from every process); otherwise local to the process.
  virtual void RegisterGrid(int index, const char* fileName, double** grid, double*** stack,
                            int levels, const char* registryName, int writeCode, long firstRow,
                            long lastRow);
  // The first free entry from 1 on (gridentry::IsFree), 1000 when entries 1 to 999 are all
  // taken. Not collective.
  int FreeGridEntry() const;
  // Registers as RegisterGrid at the first free entry from 1 on and returns its index. When the
  // entries 1 to 999 are all taken, "FATAL: " and fullMessage (the caller's text; when empty,
  // RegisterGrid's "no free grid in memory" message) are written and 12 thrown; nothing is
  // registered and nothing freed then. Collective as RegisterGrid.
  int RegisterAtFreeEntry(const char* fileName, double** grid, double*** stack, int levels,
                          const char* registryName, int writeCode, long firstRow, long lastRow,
                          const std::string& fullMessage = {});
  // Frees the entry (and its companion grids, not its grid or stack). Not collective.
  virtual void ReleaseGrid(int index);

  // Output by write code (core/gridoutput.cpp; the digits are described in core/gridtable.h).
  // Called once per step for each entry after its grid has its new values, outside parallel
  // regions and in the same order on every process (the processes write each file together,
  // core/gridfileio.h: WriteGridFileTogether, WriteTextStackTogether). Cells
  // that count: rows of the entry within their column ranges whose zone-grid value (entry 1) is
  // above nodata and, with distributed set, that this process owns ("MPIRegions"). With
  // noPeriodOutput the period, minimum and maximum grids are accumulated but not written.
  // Nothing happens for an index outside 1 to 1000. Code 33: the vegetation-period grids of the
  // entry's land-use layer are missing.
  virtual void WriteGridOutput(int index, int distributed, int noPeriodOutput);
  // One call of WriteGridOutput (this class's own) for WriteGridOutputs.
  struct GridOutput {
    modelobject* object = nullptr;
    int index = 0;
    int distributed = 1;
    int noPeriodOutput = 0;
  };
  // WriteGridOutput of every output, in their order, with the same results, files and
  // messages; the passes that accumulate the step (period sums, extremes) run in one parallel
  // loop when no pass writes a grid that another output reads or writes and no component
  // collects its files in a batch. Every process calls it with the same outputs.
  static void WriteGridOutputs(const std::vector<GridOutput>& outputs);
  // Writes a stack entry by its ones digit (1 to 5; the other digits write nothing).
  virtual void WriteStackOutput(int index);
  // While one lives on a component of a single process, the binary grids and stacks that
  // WriteGridOutput and WriteStackOutput write as they stand (an entry's grid or stack, not
  // its period sums or extremes) wait open, and Finish writes them side by side, one file per
  // thread (core/writebatch.h). A module whose step ends with several such files (the soil
  // model's state) writes them inside one. Across several processes the files are written at
  // once, as without it.
  class WritesTogether {
  public:
    explicit WritesTogether(modelobject& object);
    // Writes what still waits, without messages (an exception is on its way).
    ~WritesTogether();
    WritesTogether(const WritesTogether&) = delete;
    WritesTogether& operator=(const WritesTogether&) = delete;
    // Writes what waits; throws the first failure as the writer would (18 write, 27 close).
    void Finish();

  private:
    modelobject& object_;
    std::unique_ptr<torrix::WriteBatch> batch_;
  };

  // The straight line through (x0, y0) and (x1, y1) at x; y0 when x1 equals x0.
  virtual double LinearInterpolate(double x0, double y0, double x1, double y1, double x);
  virtual void SetInitialised(int value);
  // Writes the buffered output of the component (statistics and point tables); nothing here.
  // Called on every component, by every process in the same order: an override may be
  // collective.
  virtual void FlushBuffers() {}
  // Writes "DEBUG: deleting module <name>" and clears the name buffers; overrides call it
  // last. The control file is left as it is (its reader closes it).
  virtual void DeleteModule();

  // Process exchange of grids and stacks (core/procexchange_grids.cpp). Every operation is
  // collective: all processes call it with the same arguments in the same order, outside
  // parallel regions. index is a grid-table index; a null grid or stack stands for the entry's.
  // They follow the decomposition: MPIRegions and MPIHelper (the strip table), the band, the
  // column ranges, the halo lists and the cells per process. Process 0 holds the grids whole
  // that it scatters from or gathers into; the others hold their band (and halo rows).
  // With one process they return at once, except MPIExchangeHalo* (nothing to send) and
  // MPIGatherRegionVector with a target. Codes: 120 a strip-table row with more strips than
  // it holds, 1010 a stack scattered without a level count, 123 a region-vector count that
  // differs from the cells of the mask.
  void MPIScatterGrid(int index, double** grid);
  void MPIGatherGrid(int index, double** grid);
  // On process 0 a new whole grid (the caller frees it with FreeMatrix(g, 1, nrows, 1, ncols)):
  // its own cells from grid, the other processes' cells gathered, nodata elsewhere. Null on the
  // other processes and with one process.
  double** MPIGatherGridStrips(int index, double** grid);
  // levels counts only with an index below 1; otherwise the entry's level count holds.
  void MPIScatterStack(int index, double*** stack, int levels);
  void MPIGatherStack(int index, double*** stack);
  // On process 0 a new whole stack (Free3DMatrix(s, 1, nrows)), as MPIGatherGridStrips.
  double*** MPISyncStack(int index, double*** stack);
  // Sends the own cells that neighbours hold as halo and receives the halo cells; index below 0
  // moves nothing.
  void MPIExchangeHalo(int index, double** grid);
  void MPIExchangeHaloStack(int index, int ignored, double*** stack);
  // The values of the value grid at the cells of the mask grid (value above nodata), in row
  // order, travel between process 0 and their owners; counts[p] is the number of mask cells
  // of process p.
  void MPIScatterRegionVector(int valueIndex, int maskIndex, long* counts);
  // target (may be null) receives the values on process 0; without it the value grid does.
  void MPIGatherRegionVector(int valueIndex, int maskIndex, long* counts, double** target);
  // Sums n and sx (and RelCellSum with allFields) of zones 0 .. maxZone over all processes into
  // process 0's records; the other processes get zeros in these fields.
  void MPIReduceZoneSums(zonerecord* zones, int maxZone, bool allFields);

  // The geometry and decomposition of this component, for the helpers that take them as an
  // argument (core/gridexchange.h). The pointers are the component's own; nothing is copied.
  torrix::GridLayout Layout() const;
  // What the grid and stack file helpers (core/gridfileio.h) take besides the layout: the
  // grid-file settings, the GIF input, the zone grid (entry 1) and the cell weights
  // ("RelCellArea"); this component allocates.
  torrix::GridFileContext FileContext();

  // Fields, shared with the derived components.
  int initialised = 0;           // set by SetInitialised; final states are written only when set
  diagstream* log = nullptr;     // every message of the component goes here
  std::string name;              // component name (for modules the section name without brackets)
  torrix::OutputList outputList; // zones of [output_list]
  double minToIntEnd = 0.0;      // min_to_int_end: data hour to end of step [min]
  double minToIntEndHours = 0.0; // the same [h]
  std::string sectionHeader;     // the component's own section, e.g. "[snow_model]"
  std::string controlFileName;   // the control file (preprocessed copy) it reads
  FILE* controlFile = nullptr;   // the control file while the component reads it; opened and
                                 // closed through torrix::ControlSection (core/sectionreader.h)
  int ncols = 0, nrows = 0;      // grid dimensions of the model domain
  int firstRow = 0, lastRow = 0; // the process's band of rows
  double xllcorner = 0.0, yllcorner = 0.0; // lower-left corner [m]
  double cellsize = 0.0;                   // [m]
  double nodata = 0.0;                     // nodata value of all grids
  double** RelCellArea = nullptr;          // the grid "RelCellArea" when it exists
  torrix::ModelDate currentDate;           // date of the step being computed
  torrix::ModelDate startDate, endDate;    // model time
  long endIndex = 0;                       // dateindex of the end date
  torrix::GridFileSettings gridFiles;      // directories and form of grid files
  gridentry* gridTable = nullptr;          // the shared grid table, owned by the application
  torrix::ProcessPartition partition;      // the decomposition among processes
  int processNumber = 0;                   // this process, from the process-exchange layer
  int processCount = 1;                    // processes of the run
  int SpinUp = 0; // the [SpinUp] switch; cell loops use it as hydrologic-response-unit mode
  std::vector<hrurecord*>* hruData = nullptr; // hydrologic response units, owned elsewhere
  int outputInterval = 0;                     // interval of the time message [h]
  // Zone table (core/zonetable.h), made by the zone ranking and handed to every module.
  torrix::ZoneTable zoneTable;
  // GIF georeference and conversion, set by the reading component before it reads a GIF.
  torrix::GifInput gif;
  // The parameter tables (tables/), owned by defaultini.
  torrix::ParameterTables parameterTables;
  // The batch of the WritesTogether that lives on this component (null: none).
  torrix::WriteBatch* writeBatch = nullptr;

protected:
  diagstream* AllocDiagStream() const override { return log; }
  std::string AllocOwnerName() const override { return name; }
  // Takes what every component constructed from the run settings shares: the output interval
  // and list (element 0 of the list receives its count), min_to_int_end, the grid and zone
  // tables, the geometry and band, the end date and the parameter tables.
  void TakeRunSettings(const torrix::RunSettings& settings);

private:
  // Frees the companion grids of an entry and nulls them.
  void FreeCompanionGrids(gridentry& entry);
};
