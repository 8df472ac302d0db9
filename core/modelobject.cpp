// modelobject: construction from a context, the run settings it takes, the control-file readers
// and their error messages, and the grid and stack files read and written through its layout.
#include "core/modelobject.h"

#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/interpolate.h"
#include "core/modulecontext.h"
#include "core/procexchange.h"
#include "core/runsettings.h"
#include "core/stringtools.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Gives a model component its shared state and turns its methods into calls on the free torrix
// helpers, so that those need no component class. Construction stores the output stream, control
// file, grid-file settings and process data; TakeRunSettings later adds geometry, band, tables and
// dates, which the grid and stack calls depend on. Control-file reading goes through a
// SectionReader built by Reader(), and file access through Layout() and FileContext(), each made
// anew per call from the current fields. Errors end in a thrown int after a message on the
// component's stream.
modelobject::modelobject(diagstream* diagnostics, const std::string& controlPath, bool asciiFlag,
                         bool doubleFlag, const std::string& initialStateDirectory,
                         const std::string& defaultOutputDirectory, long* cellsPerProcessValue,
                         std::vector<halorecord>* haloSendListValue,
                         std::vector<halorecord>* haloReceiveListValue, int spinUpSwitch,
                         std::vector<hrurecord*>* hruDataValue)
    : log(diagnostics),
      controlFileName(controlPath), gridFiles{asciiFlag, doubleFlag, initialStateDirectory,
                                              defaultOutputDirectory},
      partition{nullptr, nullptr, cellsPerProcessValue, haloSendListValue, haloReceiveListValue},
      processNumber(torrix::px::Rank()), processCount(torrix::px::Size()), SpinUp(spinUpSwitch),
      hruData(hruDataValue) {}

// Delegates first, so context.settings is dereferenced before the body runs and must not be null.
modelobject::modelobject(const torrix::ModuleContext& context)
    : modelobject(context.log, context.controlFileName, context.settings->WriteAsciiGrids,
                  context.settings->WriteDoubleGrids, context.settings->InitialStateDirectory,
                  context.settings->DefaultOutputDirectory, context.settings->cellsPerProcess,
                  context.settings->haloSendList, context.settings->haloReceiveList,
                  context.settings->SpinUp, context.settings->hruData) {
  // The section name becomes the component name, which Reader(), Layout() and AllocOwnerName()
  // pass on for messages.
  name = context.section;
  // The delegated constructor leaves both decomposition grids null, so they are filled in here.
  partition.MPIRegions = context.settings->MPIRegions;
  partition.MPIHelper = context.settings->MPIHelper;
}

// The stream, grid table, unit list and control file are held as raw pointers; destruction neither
// frees nor closes them.
modelobject::~modelobject() = default;

void modelobject::WriteLog(const std::string& text) {
  // Other processes return here, so the file name built below is in practice modell_0.log.
  if (processNumber != 0) return;
  const std::string fileName = "modell_" + std::to_string(processNumber) + ".log";
  FILE* file = std::fopen(fileName.c_str(), "a");
  if (!file) return;
  std::time_t now = std::time(nullptr);
  char stamp[64] = "";
  ctime_r(&now, stamp); // ends with a line end
  // The stamp brings its own line end, so an entry takes two lines: the time, then ": " and the
  // text.
  std::fprintf(file, "%s: %s\n", stamp, text.c_str());
  std::fclose(file);
}

void modelobject::SetEndDate(long year, long month, long day, long hour) {
  // ModelDate is filled in the order hour, day, month, year, the reverse of the parameters;
  // swapping two would still compile.
  endDate = {hour, day, month, year};
  endIndex = torrix::dateindex(endDate);
}

void modelobject::TakeRunSettings(const torrix::RunSettings& settings) {
  outputInterval = settings.outputInterval;
  outputList.count = settings.outputListCount;
  outputList.codes = settings.outputListCodes;
  // Writes through the shared pointer, so the count lands in element 0 of the run's own list. That
  // element must be kept free for it, with the codes starting at element 1.
  if (outputList.codes) outputList.codes[0] = outputList.count;
  minToIntEnd = settings.minToIntEnd;
  gridTable = settings.gridTable;
  zoneTable.zoneIndex = settings.zoneIndex;
  zoneTable.zoneRecords = settings.zoneRecords;
  zoneTable.columnRanges = settings.columnRanges;
  zoneTable.zoneCount = settings.zoneCount;
  zoneTable.maxZoneCode = settings.maxZoneCode;
  ncols = settings.ncols;
  nrows = settings.nrows;
  firstRow = settings.firstRow;
  lastRow = settings.lastRow;
  xllcorner = settings.xllcorner;
  yllcorner = settings.yllcorner;
  cellsize = settings.cellsize;
  nodata = settings.nodata;
  startDate = settings.startDate;
  const torrix::ModelDate& end = settings.endDate;
  // The qualified name bypasses virtual dispatch: an override of SetEndDate in a derived component
  // is not run from here, while that component may still be half set up.
  modelobject::SetEndDate(end.year, end.month, end.day, end.hour);
  parameterTables.landuseTable = settings.landuseTable;
  parameterTables.soilTable = settings.soilTable;
  parameterTables.multilayerLanduseTable = settings.multilayerLanduseTable;
  parameterTables.irrigationTable = settings.irrigationTable;
}

void modelobject::SetOutputInterval(int hours) {
  outputInterval = hours;
}

int modelobject::GetOutputInterval() {
  return outputInterval;
}

double modelobject::GetMinToIntEnd() {
  return minToIntEndHours;
}

void modelobject::WriteError(const char* file, int code) {
  torrix::WriteFileError(*log, file ? file : "", code);
}

void modelobject::ReadError(const char* file, int code) {
  *log << "FATAL: read error " << std::string(file ? file : "") << " ! (" << code << ")"
       << "[end-entry]";
  // The code argument appears only in the message: ReadError("a.grd", 3) reports (3) but throws
  // 19, so callers catching the int cannot tell the markers apart.
  throw 19;
}

void modelobject::ControlFileError(const char* key, const char* where) {
  Reader().ControlFileError(key, where);
}

int modelobject::ReadParameter(FILE* file, const char* format, ParameterTarget value,
                               const char* key, std::string& line) {
  return Reader().ReadParameter(file, format, value, key, line);
}

int modelobject::ReadParameterPair(FILE* file, const char* format, ParameterTarget first,
                                   ParameterTarget second, const char* key, std::string& line) {
  return Reader().ReadParameterPair(file, format, first, second, key, line);
}

int modelobject::ReadCount(FILE* file, int& count, const char* key, std::string& line) {
  return Reader().ReadCount(file, count, key, line);
}

bool modelobject::FindSection(const char* section, bool required) {
  return Reader().FindSection(section, required);
}

std::string modelobject::ControlFilePlace(FILE* file, long offset) const {
  return Reader().ControlFilePlace(file, offset);
}

void modelobject::RefuseValue(FILE* file, long offset, const char* label, double value,
                              const std::string& rule, int code) {
  Reader().RefuseValue(file, offset, label, value, rule, code);
}

// Built on each call because controlFile, name and sectionHeader change during a component's life;
// a fresh reader works with their present values.
torrix::SectionReader modelobject::Reader() const {
  return {log, controlFile, controlFileName, name, sectionHeader};
}

// With points (0, 10) and (4, 30), x = 1 gives 0.75 * 10 + 0.25 * 30 = 15, and x = 6 extrapolates
// to -0.5 * 10 + 1.5 * 30 = 40.
double modelobject::LinearInterpolate(double x0, double y0, double x1, double y1, double x) {
  return torrix::LinearInterpolate(x0, y0, x1, y1, x);
}

void modelobject::SetInitialised(int value) {
  initialised = value;
}

void modelobject::DeleteModule() {
  *log << "DEBUG: deleting module " << name << "[end-entry]";
  // Cleared only after the message that needs it; from here on allocation failures would report an
  // empty owner name.
  name.clear();
  controlFileName.clear();
  sectionHeader.clear();
}

// The band and geometry are those of the moment of the call, so a layout kept across a change of
// firstRow or lastRow goes stale.
torrix::GridLayout modelobject::Layout() const {
  torrix::GridLayout layout;
  layout.ncols = ncols;
  layout.nrows = nrows;
  layout.xllcorner = xllcorner;
  layout.yllcorner = yllcorner;
  layout.cellsize = cellsize;
  layout.nodata = nodata;
  layout.processNumber = processNumber;
  layout.processCount = processCount;
  layout.firstRow = firstRow;
  layout.lastRow = lastRow;
  layout.owners = partition.MPIRegions;
  layout.strips = partition.MPIHelper;
  layout.columnRanges = zoneTable.columnRanges;
  layout.haloSends = partition.haloSendList;
  layout.haloReceives = partition.haloReceiveList;
  layout.log = log;
  layout.owner = name;
  return layout;
}

torrix::GridFileContext modelobject::FileContext() {
  torrix::GridFileContext context;
  // This and the next pointer refer to members of the component, so the context must not outlive
  // it.
  context.files = &gridFiles;
  context.gif = &gif;
  // Without a grid table the zone grid and its file name keep the context's defaults.
  if (gridTable) {
    context.zoneGrid = gridTable[1].data;
    context.zoneFileName = gridTable[1].fileName;
  }
  // The component's own RelCellArea wins; otherwise the grid table is searched, where index 0
  // means not found and the weights stay null.
  context.cellWeights = RelCellArea;
  if (!context.cellWeights)
    if (const int index = FindGrid("RelCellArea", false))
      context.cellWeights = gridTable[index].data;
  // Grids and stacks made by the readers come from this component's allocator, so failures are
  // reported under its name and on its stream.
  context.alloc = this;
  return context;
}

void modelobject::ExpandFileName(const std::string& directory, std::string& name) {
  torrix::ExpandFileName(directory, name);
}

// Call before ReadGrid reads a GIF, since FileContext() hands over gif as it stands then. The mask
// is kept as a pointer and must stay alive until that read is done.
void modelobject::SetGifGeoreference(double** mask, double x, double y, double cellSize) {
  gif.mask = mask;
  gif.xOrigin = x;
  gif.yOrigin = y;
  gif.cellSize = cellSize;
}

void modelobject::ReadGrid(const char* itemName, double*** grid,
                           const torrix::GridReadOptions& options) {
  torrix::ReadGridFile(Layout(), FileContext(), itemName, grid, options);
}

int modelobject::ReadStack(const char* itemName, double**** stack, bool keepWhole) {
  return torrix::ReadStackFile(Layout(), FileContext(), itemName, stack, keepWhole);
}

void modelobject::WriteStack(const char* itemName, double*** stack, int numlevels, bool ascii,
                             bool doublePrecision) {
  torrix::WriteStackFile(Layout(), FileContext(), itemName, stack, numlevels, ascii,
                         doublePrecision);
}

// Differs from WriteGridDouble only in the last argument: false leaves the caller's cells
// untouched.
void modelobject::WriteGrid(const char* itemName, double** grid, bool ascii, bool doublePrecision) {
  torrix::WriteGridFile(Layout(), FileContext(), itemName, grid, ascii, doublePrecision, false);
}

// The final true makes the writer change the caller's grid outside the column ranges. Precision is
// still chosen by doublePrecision, not by the method's name.
void modelobject::WriteGridDouble(const char* itemName, double** grid, bool ascii,
                                  bool doublePrecision) {
  torrix::WriteGridFile(Layout(), FileContext(), itemName, grid, ascii, doublePrecision, true);
}
