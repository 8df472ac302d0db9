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

namespace {

// One conversion of a scanf format that stores a value.
struct Conversion {
  enum Kind { Int, Long, Double, Text, Unsupported } kind = Unsupported;
  std::size_t end = 0; // one past the conversion in the format
  bool hasWidth = false;
  std::size_t widthAt = 0; // where a width would go (after the '%')
};

// The storing conversions of a format, in order; suppressed ones (%*...) and %% are skipped.
std::vector<Conversion> StoringConversions(const std::string& format) {
  std::vector<Conversion> conversions;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    ++i;
    if (i < format.size() && format[i] == '%') continue;
    Conversion c;
    c.widthAt = i;
    const bool suppressed = i < format.size() && format[i] == '*';
    if (suppressed) ++i;
    while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) {
      c.hasWidth = true;
      ++i;
    }
    std::string length;
    while (i < format.size() && std::strchr("hlLjztq", format[i]))
      length += format[i++];
    if (i >= format.size()) {
      conversions.push_back(c); // an unfinished conversion is a fault of the caller
      break;
    }
    const char type = format[i];
    if (type == '[') {
      ++i;
      if (i < format.size() && format[i] == '^') ++i;
      if (i < format.size() && format[i] == ']') ++i;
      while (i < format.size() && format[i] != ']')
        ++i;
    }
    c.end = i + 1;
    if (suppressed) continue;
    if (std::strchr("diuxXo", type))
      c.kind = length.empty()  ? Conversion::Int
               : length == "l" ? Conversion::Long
                               : Conversion::Unsupported;
    else if (std::strchr("feEgGaAF", type))
      c.kind = length == "l" ? Conversion::Double : Conversion::Unsupported;
    else if (type == 's' || type == '[')
      c.kind = length.empty() ? Conversion::Text : Conversion::Unsupported;
    conversions.push_back(c);
  }
  return conversions;
}

bool Fits(Conversion::Kind kind, const modelobject::ParameterTarget& target) {
  switch (kind) {
  case Conversion::Int:
    return std::holds_alternative<int*>(target);
  case Conversion::Long:
    return std::holds_alternative<long*>(target);
  case Conversion::Double:
    return std::holds_alternative<double*>(target);
  case Conversion::Text:
    return std::holds_alternative<std::string*>(target);
  case Conversion::Unsupported:
    break;
  }
  return false;
}

// A target as fscanf wants it: text goes to a buffer one longer than any accepted word, so
// that a word of more than kMaxWordLength characters shows up as too long.
struct ScanSlot {
  modelobject::ParameterTarget target;
  std::vector<char> text;
  std::variant<int*, long*, double*, char*> Raw() {
    if (std::holds_alternative<std::string*>(target)) {
      text.assign(modelobject::kMaxWordLength + 2, '\0');
      return text.data();
    }
    return std::visit(
        [](auto* p) -> std::variant<int*, long*, double*, char*> {
          if constexpr (std::is_same_v<decltype(p), std::string*>)
            return static_cast<char*>(nullptr);
          else
            return p;
        },
        target);
  }
};

} // namespace

modelobject::modelobject(diagstream* diagnostics, const std::string& controlPath, bool asciiFlag,
                         bool doubleFlag, const std::string& initialStateDirectory,
                         const std::string& defaultOutputDirectory, long* cellsPerProcessValue,
                         std::vector<halorecord>* haloSendListValue,
                         std::vector<halorecord>* haloReceiveListValue, int spinUpSwitch,
                         std::vector<hrurecord*>* hruDataValue)
    : log(diagnostics), controlFileName(controlPath),
      gridFiles{asciiFlag, doubleFlag, initialStateDirectory, defaultOutputDirectory},
      partition{nullptr, nullptr, cellsPerProcessValue, haloSendListValue, haloReceiveListValue},
      processNumber(torrix::px::Rank()), processCount(torrix::px::Size()), SpinUp(spinUpSwitch),
      hruData(hruDataValue) {}

modelobject::modelobject(const torrix::ModuleContext& context)
    : modelobject(context.log, context.controlFileName, context.settings->WriteAsciiGrids,
                  context.settings->WriteDoubleGrids, context.settings->InitialStateDirectory,
                  context.settings->DefaultOutputDirectory, context.settings->cellsPerProcess,
                  context.settings->haloSendList, context.settings->haloReceiveList,
                  context.settings->SpinUp, context.settings->hruData) {
  name = context.section;
  partition.MPIRegions = context.settings->MPIRegions;
  partition.MPIHelper = context.settings->MPIHelper;
}

modelobject::~modelobject() = default;

void modelobject::WriteLog(const std::string& text) {
  if (processNumber != 0) return;
  const std::string fileName = "modell_" + std::to_string(processNumber) + ".log";
  FILE* file = std::fopen(fileName.c_str(), "a");
  if (!file) return;
  std::time_t now = std::time(nullptr);
  char stamp[64] = "";
  ctime_r(&now, stamp); // ends with a line end
  std::fprintf(file, "%s: %s\n", stamp, text.c_str());
  std::fclose(file);
}

void modelobject::SetEndDate(long year, long month, long day, long hour) {
  endDate = {hour, day, month, year};
  endIndex = torrix::dateindex(endDate);
}

void modelobject::TakeRunSettings(const torrix::RunSettings& settings) {
  outputInterval = settings.outputInterval;
  outputList.count = settings.outputListCount;
  outputList.codes = settings.outputListCodes;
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

void modelobject::ControlFileError(const char* key, const char* where) {
  *log << "FATAL: error in control file, " << std::string(key ? key : "") << "; "
       << std::string(where ? where : "") << "not found!"
       << "[end-entry]";
  throw 17;
}

void modelobject::WriteError(const char* file, int code) {
  torrix::WriteFileError(*log, file ? file : "", code);
}

void modelobject::ReadError(const char* file, int code) {
  *log << "FATAL: read error " << std::string(file ? file : "") << " ! (" << code << ")"
       << "[end-entry]";
  throw 19;
}

void modelobject::WordTooLong(const char* key, const std::string& word) {
  *log << "FATAL: error in control file, " << std::string(key ? key : "") << "; " << name
       << ": the value is longer than " << static_cast<long>(kMaxWordLength)
       << " characters: " << word.substr(0, 60) << "..."
       << "[end-entry]";
  throw 17;
}

namespace {

// Scans the storing conversions of format into the slots; returns the fscanf result, or -2
// when the format does not fit the targets (a fault of the calling code).
int Scan(FILE* file, const char* format, std::vector<ScanSlot>& slots) {
  std::string fmt = format ? format : "";
  std::vector<Conversion> conversions = StoringConversions(fmt);
  if (conversions.size() != slots.size()) return -2;
  // Widths go in from the back, so the positions in front stay valid.
  for (std::size_t k = conversions.size(); k-- > 0;) {
    if (!Fits(conversions[k].kind, slots[k].target)) return -2;
    if (conversions[k].kind == Conversion::Text && !conversions[k].hasWidth)
      fmt.insert(conversions[k].widthAt, std::to_string(modelobject::kMaxWordLength + 1));
  }
  if (slots.size() == 1) {
    auto a = slots[0].Raw();
    return std::visit([&](auto* p) { return std::fscanf(file, fmt.c_str(), p); }, a);
  }
  auto a = slots[0].Raw();
  auto b = slots[1].Raw();
  return std::visit([&](auto* p, auto* q) { return std::fscanf(file, fmt.c_str(), p, q); }, a, b);
}

} // namespace

void modelobject::CheckFinite(FILE* file, long start, const ParameterTarget& value,
                              const char* key) {
  const double* number =
      std::holds_alternative<double*>(value) ? std::get<double*>(value) : nullptr;
  if (!number || std::isfinite(*number)) return;
  // The text as written: the first word from where the value was read on that is no finite
  // number ("1e400", "nan", "inf").
  std::string word;
  long at = start;
  if (start >= 0 && std::fseek(file, start, SEEK_SET) == 0) {
    while (torrix::ReadWord(file, word, kMaxWordLength)) {
      at = std::ftell(file) - static_cast<long>(word.size());
      char* end = nullptr;
      const double read = std::strtod(word.c_str(), &end);
      if (end != word.c_str() && !std::isfinite(read)) break;
    }
  }
  if (word.empty()) word = std::isnan(*number) ? "nan" : "inf";
  const bool controlFileRead = file == controlFile;
  *log << "FATAL: error in control file, " << std::string(key ? key : "") << "; " << name << ": "
       << word << (controlFileRead ? " at " + ControlFilePlace(file, at) : std::string())
       << " is not a finite number"
       << "[end-entry]";
  throw 17;
}

int modelobject::ReadParameter(FILE* file, const char* format, ParameterTarget value,
                               const char* key, std::string& line) {
  std::vector<ScanSlot> slots{{value, {}}};
  const long start = file ? std::ftell(file) : -1;
  const int result = file ? Scan(file, format, slots) : EOF;
  if (result == -2) {
    *log << "FATAL: the format \"" << std::string(format ? format : "")
         << "\" does not fit the value read for " << std::string(key ? key : "") << " in " << name
         << "[end-entry]";
    throw 17;
  }
  if (result != 1) {
    *log << "--> In ."
         << "\n  Next line in Torrix control file: "
         << "[end-entry]";
    std::string next;
    if (!file || !torrix::ReadWord(file, next, kMaxWordLength)) next = "(end of file)";
    *log << next << "[end-entry]";
    ControlFileError(key, name.c_str());
  }
  CheckFinite(file, start, value, key);
  if (auto* text = std::get_if<std::string*>(&value)) {
    const char* word = slots[0].text.data();
    if (std::strlen(word) > kMaxWordLength) WordTooLong(key, word);
    **text = word;
  }
  torrix::ReadLine(file, line);
  return 1;
}

int modelobject::ReadParameterPair(FILE* file, const char* format, ParameterTarget first,
                                   ParameterTarget second, const char* key, std::string& line) {
  std::vector<ScanSlot> slots{{first, {}}, {second, {}}};
  const long start = file ? std::ftell(file) : -1;
  const int result = file ? Scan(file, format, slots) : EOF;
  if (result == -2) {
    *log << "FATAL: the format \"" << std::string(format ? format : "")
         << "\" does not fit the values read for " << std::string(key ? key : "") << " in " << name
         << "[end-entry]";
    throw 17;
  }
  if (result != 2) ControlFileError(key, name.c_str());
  CheckFinite(file, start, first, key);
  CheckFinite(file, start, second, key);
  for (ScanSlot& slot : slots) {
    if (auto* text = std::get_if<std::string*>(&slot.target)) {
      const char* word = slot.text.data();
      if (std::strlen(word) > kMaxWordLength) WordTooLong(key, word);
      **text = word;
    }
  }
  torrix::ReadLine(file, line);
  return 2;
}

int modelobject::ReadCount(FILE* file, int& count, const char* key, std::string& line) {
  const long start = file ? std::ftell(file) : -1;
  ReadParameter(file, "%d", &count, key, line);
  // Every entry holds a word at least: a count beyond the words left is a typing error, and
  // must not size memory.
  const long left = torrix::WordsLeft(file);
  if (count > left) {
    *log << "FATAL: error in control file, " << std::string(key ? key : "") << "; " << name
         << ": the count " << count << " at " << ControlFilePlace(file, start)
         << " is larger than the " << left
         << " words that follow it in the file, and each entry needs one at least"
         << "[end-entry]";
    throw 17;
  }
  return 1;
}

bool modelobject::FindSection(const char* section, bool required) {
  const std::string wanted = section ? section : "";
  bool absent = true;
  if (controlFile) {
    std::rewind(controlFile);
    std::string word, rest;
    long header = -1; // offset of the header word
    while (torrix::ReadWord(controlFile, word, kMaxWordLength)) {
      header = std::ftell(controlFile) - static_cast<long>(word.size());
      torrix::ReadLine(controlFile, rest);
      if (word == wanted) break;
    }
    absent = std::feof(controlFile) != 0;
    if (!absent) {
      // A second copy of the section would be read by no one, whatever it says: which of the
      // two the user meant cannot be told. A line that begins with the name and goes on with a
      // number is no header: "[elevation_model]" also names a grid, and lists of grids give
      // each its number ([SpinUp]).
      const long body = std::ftell(controlFile);
      while (torrix::ReadWord(controlFile, word, kMaxWordLength)) {
        const long again = std::ftell(controlFile) - static_cast<long>(word.size());
        torrix::ReadLine(controlFile, rest);
        if (word != wanted) continue;
        const char* next = rest.c_str() + std::strspn(rest.c_str(), " \t");
        char* end = nullptr;
        std::strtod(next, &end);
        if (end != next) continue;
        *log << "FATAL: error in control file, " << wanted << "; the section stands twice, at "
             << ControlFilePlace(controlFile, header) << " and at "
             << ControlFilePlace(controlFile, again) << " (read by " << name
             << "); only one copy of a section may stand in a control "
             << "file"
             << "[end-entry]";
        throw 17;
      }
      std::clearerr(controlFile);
      std::fseek(controlFile, body, SEEK_SET);
    }
  }
  if (absent && required) ControlFileError(section, "(EOF)");
  return !absent;
}

std::string modelobject::ControlFilePlace(FILE* file, long offset) const {
  return torrix::ControlFileLine(controlFileName, file ? torrix::LineOfNextWord(file, offset) : 1);
}

void modelobject::RefuseValue(FILE* file, long offset, const char* label, double value,
                              const std::string& rule, int code) {
  *log << "FATAL: error in control file, section " << sectionHeader << ", \""
       << std::string(label ? label : "") << "\" " << torrix::FormatText("%.10g", value) << " at "
       << ControlFilePlace(file, offset) << " is refused: " << rule << "[end-entry]";
  throw code;
}

double modelobject::LinearInterpolate(double x0, double y0, double x1, double y1, double x) {
  return torrix::LinearInterpolate(x0, y0, x1, y1, x);
}

void modelobject::SetInitialised(int value) {
  initialised = value;
}

void modelobject::DeleteModule() {
  *log << "DEBUG: deleting module " << name << "[end-entry]";
  name.clear();
  controlFileName.clear();
  sectionHeader.clear();
}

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
  context.files = &gridFiles;
  context.gif = &gif;
  if (gridTable) {
    context.zoneGrid = gridTable[1].data;
    context.zoneFileName = gridTable[1].fileName;
  }
  context.cellWeights = RelCellArea;
  if (!context.cellWeights)
    if (const int index = FindGrid("RelCellArea", false))
      context.cellWeights = gridTable[index].data;
  context.alloc = this;
  return context;
}

void modelobject::ExpandFileName(const std::string& directory, std::string& name) {
  torrix::ExpandFileName(directory, name);
}

void modelobject::SetGifGeoreference(double** mask, double x, double y, double cellSize) {
  gif.mask = mask;
  gif.xOrigin = x;
  gif.yOrigin = y;
  gif.cellSize = cellSize;
}

void modelobject::ReadGrid(const char* itemName, double*** grid, int fillMode, bool allocate,
                           bool verbose, bool fillFromNeighbours, bool keepWhole,
                           bool noDistribution, bool haloRows, double fillValue) {
  torrix::GridReadOptions options;
  options.fillMode = fillMode;
  options.allocate = allocate;
  options.verbose = verbose;
  options.fillFromNeighbours = fillFromNeighbours;
  options.keepWhole = keepWhole;
  options.noDistribution = noDistribution;
  options.haloRows = haloRows;
  options.fillValue = fillValue;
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

void modelobject::WriteGrid(const char* itemName, double** grid, bool ascii, bool doublePrecision) {
  torrix::WriteGridFile(Layout(), FileContext(), itemName, grid, ascii, doublePrecision, false);
}

void modelobject::WriteGridDouble(const char* itemName, double** grid, bool ascii,
                                  bool doublePrecision) {
  torrix::WriteGridFile(Layout(), FileContext(), itemName, grid, ascii, doublePrecision, true);
}
