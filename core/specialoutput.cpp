// SpecialOutputClass: the [special_output] blocks parsed into files and entities, the sampling of
// grids and stacks at the chosen cells on every process, and the point tables written.
#include "core/specialoutput.h"

#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/outputbuffer.h"
#include "core/procexchange.h"
#include "core/runsettings.h"
#include "core/sectionreader.h"
#include "core/signals.h"
#include "core/stringtools.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <new>

namespace px = torrix::px;

namespace {

constexpr double kNoValue = -9999.0; // a value that cannot be sampled
// What a process contributes for a cell of another process: below every value, so that the
// maximum over the processes is the owner's value.
constexpr double kOtherProcess = -std::numeric_limits<double>::infinity();
constexpr int kCountMismatchCode = 1006;
constexpr int kLevelMismatchCode = 1007;
constexpr int kFileCreateCode = 1007;
constexpr int kOutsideCode = 1008;
constexpr int kAppendOpenCode = 65;

using torrix::SpecialOutputParseError;

bool IsWordCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool IsBlank(const std::string& line) {
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// Up to 60 characters of text from at on, line ends shown as blanks, for a message.
std::string Excerpt(const std::string& text, std::size_t at) {
  std::string piece = text.substr(std::min(at, text.size()), 60);
  for (char& c : piece)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return piece;
}

// Offset of the first (or last) occurrence of key standing as a key: not inside a longer word
// and followed, after blanks, by "=". npos when there is none. A header word or file name that
// holds a key's text is therefore never taken for the key.
std::size_t FindKey(const std::string& text, const std::string& key, bool last) {
  std::size_t found = std::string::npos;
  if (key.empty()) return found;
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    if (at > 0 && IsWordCharacter(text[at - 1])) continue;
    std::size_t after = at + key.size();
    while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after])))
      ++after;
    if (after >= text.size() || text[after] != '=') continue;
    found = at;
    if (!last) break;
  }
  return found;
}

// The text between the "=" of the key at offset at and the next ";".
std::string ValueOf(const std::string& text, const std::string& key, std::size_t at) {
  const std::size_t equals = text.find('=', at + key.size());
  const std::size_t end = text.find(';', equals);
  if (end == std::string::npos)
    throw SpecialOutputParseError("the entry \"" + key + "\" does not end with \";\": \"" +
                                  Excerpt(text, at) + "\"");
  return text.substr(equals + 1, end - equals - 1);
}

// The first word of the value of key's first occurrence.
std::string FirstWordOf(const std::string& text, const std::string& key) {
  const std::size_t at = FindKey(text, key, false);
  if (at == std::string::npos)
    throw SpecialOutputParseError("no entry \"" + key + " = <value>;\" in \"" + Excerpt(text, 0) +
                                  "\"");
  const std::string value = ValueOf(text, key, at);
  std::vector<std::string> words;
  torrix::SplitTokens(value, " \t\r\n", words, false);
  if (words.empty() || words[0].empty())
    throw SpecialOutputParseError("the entry \"" + key + "\" has no value: \"" + Excerpt(text, at) +
                                  "\"");
  return words[0];
}

// An int or a double of a whole token; false when the token is something else.
bool ReadNumber(const std::string& token, int& value) {
  errno = 0;
  char* end = nullptr;
  const long number = std::strtol(token.c_str(), &end, 10);
  if (token.empty() || *end != '\0' || errno == ERANGE ||
      number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
    return false;
  value = static_cast<int>(number);
  return true;
}
bool ReadNumber(const std::string& token, double& value) {
  return torrix::ParseDouble(token, value);
}

template <class T> const char* NumberKind();
template <> const char* NumberKind<int>() {
  return "a whole number";
}
template <> const char* NumberKind<double>() {
  return "a number";
}

template <class T>
int ParseList(const std::string& text, const std::string& key, std::vector<T>& values) {
  const std::size_t at = FindKey(text, key, true);
  if (at == std::string::npos) return static_cast<int>(values.size());
  std::vector<std::string> tokens;
  torrix::SplitTokens(ValueOf(text, key, at), " \t\r\n;,", tokens, false);
  for (const std::string& token : tokens) {
    T value{};
    if (!ReadNumber(token, value))
      throw SpecialOutputParseError("the entry \"" + key + "\" holds \"" + token + "\" where " +
                                    NumberKind<T>() + " must be");
    values.push_back(value);
  }
  return static_cast<int>(values.size());
}

// A coordinate as the user wrote it, not rounded to six digits.
std::string Coordinate(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// Offset of the first keyword "entity" of text: the whole word, outside the values of entries
// (which run from "=" to ";"), so that a file name or header word "entity" is no keyword.
// npos when there is none.
std::size_t NextEntity(const std::string& text) {
  const std::string word = "entity";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') {
      i = text.find(';', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (text.compare(i, word.size(), word) == 0 && (i == 0 || !IsWordCharacter(text[i - 1])) &&
        (i + word.size() >= text.size() || !IsWordCharacter(text[i + word.size()])))
      return i;
  }
  return std::string::npos;
}

} // namespace

// --- block parsers ---------------------------------------------------------------------------

namespace torrix {

std::string ExtractBlock(std::string& text) {
  const std::size_t open = text.find('{');
  if (open == std::string::npos)
    throw SpecialOutputParseError("an entity without \"{\": \"" + Excerpt(text, 0) + "\"");
  const std::size_t close = text.find('}', open + 1);
  std::string block =
      close == std::string::npos ? text.substr(open + 1) : text.substr(open + 1, close - open);
  const std::size_t firstClose = text.find('}');
  text = firstClose == std::string::npos ? std::string() : text.substr(firstClose + 1);
  return block;
}

void ParseString(const std::string& text, const std::string& key, std::string& value) {
  value = FirstWordOf(text, key);
}

void ParseInt(const std::string& text, const std::string& key, int& value) {
  const std::string word = FirstWordOf(text, key);
  if (!ReadNumber(word, value))
    throw SpecialOutputParseError("the entry \"" + key + "\" must be a whole number, read \"" +
                                  word + "\"");
}

int ParseIntList(const std::string& text, const std::string& key, std::vector<int>& values) {
  return ParseList(text, key, values);
}

int ParseDoubleList(const std::string& text, const std::string& key, std::vector<double>& values) {
  return ParseList(text, key, values);
}

bool SectionMayName(const std::string& controlFileName, const std::string& sectionHeader,
                    const std::string& registryName) {
  // A file that cannot be opened names nothing; nothing is told (the readers tell it).
  ControlSection control(nullptr, controlFileName, "", {.optional = true});
  if (!control.IsOpen()) return false;
  auto wordChar = [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == '_';
  };
  bool inSection = false;
  std::string line;
  while (torrix::ReadLine(control.File(), line)) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    if (line[first] == '[') {
      const std::size_t end = line.find_first_of(" \t\r", first);
      const std::string word = line.substr(first, end == std::string::npos ? end : end - first);
      if (word.back() == ']') {
        inSection = word == sectionHeader;
        continue;
      }
    }
    if (!inSection) continue;
    for (std::size_t at = line.find(registryName); at != std::string::npos;
         at = line.find(registryName, at + 1)) {
      const std::size_t after = at + registryName.size();
      if ((at == 0 || !wordChar(line[at - 1])) && (after >= line.size() || !wordChar(line[after])))
        return true;
    }
  }
  return false;
}

bool SpecialOutputMayName(const std::string& controlFileName, const std::string& registryName) {
  return SectionMayName(controlFileName, "[special_output]", registryName);
}

} // namespace torrix

// --- SpecialOutputClass ----------------------------------------------------------------------

SpecialOutputClass::SpecialOutputClass(int* status, const torrix::ModuleContext& context,
                                       int soilSubStepCountValue)
    : teilmodellklasse(context, false), soilSubStepCount(soilSubStepCountValue) {
  subStepCount = 1; // the module base's own; the soil model's is soilSubStepCountValue
  if (status) *status = 0;
  if (flowControl == 0) return;

  int code = 0;
  int block = 0; // the file block being read, for messages
  try {
    *log << "file "
         << "teilmod"
         << ", compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";

    std::string line;
    if (!ReadNonBlankLine(line)) line.clear();
    torrix::ParseInt(line, "numfiles", numfiles);
    for (block = 1; block <= numfiles; ++block) {
      const long at = std::ftell(controlFile);
      const std::string text = ReadFileBlock(block);
      files.push_back(
          std::make_unique<specialoutputfile>(this, text, torrix::LineOfNextWord(controlFile, at)));
    }
    block = 0;
    CloseControlFile();
  } catch (int thrown) {
    code = thrown;
  } catch (const torrix::SpecialOutputParseError& error) {
    *log << "FATAL: Error in section " << sectionHeader << ": " << error.what();
    if (block > 0) *log << ", in file block " << block << " of " << numfiles;
    *log << " (" << controlFileName << ")"
         << "[end-entry]";
    code = kParseFailure;
  } catch (const std::bad_alloc&) {
    code = torrix::px::Attempt([&] { AllocError(104); });
  } catch (...) {
    code = kParseFailure;
  }
  if (controlFile) {
    std::fclose(controlFile);
    controlFile = nullptr;
  }
  // Process 0 alone creates the files: every process ends with the same status.
  code = px::AgreedFailure(code);
  if (status) *status = code;
}

SpecialOutputClass::~SpecialOutputClass() = default;

bool SpecialOutputClass::ReadNonBlankLine(std::string& line) {
  while (torrix::ReadLine(controlFile, line))
    if (!IsBlank(line)) return true;
  return false;
}

std::string SpecialOutputClass::ReadFileBlock(int k) {
  std::string text, line;
  if (!ReadNonBlankLine(line))
    throw torrix::SpecialOutputParseError("the control file ends before file block " +
                                          std::to_string(k) + " of " + std::to_string(numfiles) +
                                          " (\"numfiles\" counts the file blocks)");
  text = line;
  int depth = 1;
  while (depth > 0) {
    if (!torrix::ReadLine(controlFile, line))
      throw torrix::SpecialOutputParseError("the control file ends inside the block, which needs " +
                                            std::to_string(depth) + " more line(s) with \"}\"");
    const bool opens = line.find('{') != std::string::npos;
    const bool closes = line.find('}') != std::string::npos;
    if (opens && !closes) ++depth;
    if (closes && !opens) --depth;
    text += line;
  }
  return text;
}

void SpecialOutputClass::Collect(long hour, long day, long month, long year, bool subStep,
                                 int subStepIndex) {
  if (flowControl == 0) return;
  for (auto& file : files)
    file->Collect(hour, day, month, year, subStep, subStepIndex);
}

void SpecialOutputClass::FlushBuffers() {
  if (flowControl == 0) return;
  for (auto& file : files)
    file->FlushBuffers();
}

void SpecialOutputClass::DeleteModule() {
  // Written here, so that a failure reaches the caller rather than a destructor.
  FlushBuffers();
  files.clear();
}

// --- specialoutputfile -----------------------------------------------------------------------

specialoutputfile::specialoutputfile(SpecialOutputClass* ownerValue, const std::string& block,
                                     long firstLine)
    : log(ownerValue->log), gridTable(ownerValue->gridTable), owner(ownerValue),
      subStepCount(ownerValue->soilSubStepCount) {
  torrix::ParseString(block, "header", header);
  torrix::ParseString(block, "filename", filename);
  modelobject::ExpandFileName(ownerValue->gridFiles.DefaultOutputDirectory, filename);

  // The first cut begins at the file's own "{", so the first entity also sees "header" and
  // "filename".
  std::string rest = block; // always the end of block: what follows the entities read
  for (std::size_t at = NextEntity(rest); at != std::string::npos; at = NextEntity(rest)) {
    std::size_t brace = at + 6;
    while (brace < rest.size() && std::isspace(static_cast<unsigned char>(rest[brace])))
      ++brace;
    if (brace >= rest.size() || rest[brace] != '{')
      throw torrix::SpecialOutputParseError("the keyword \"entity\" is not followed by \"{\": \"" +
                                            Excerpt(rest, at) + "\"");
    const std::size_t inBlock = block.size() - rest.size() + at;
    const long entityLine =
        firstLine > 0
            ? firstLine +
                  static_cast<long>(std::count(
                      block.begin(), block.begin() + static_cast<std::ptrdiff_t>(inBlock), '\n'))
            : 0;
    const std::string text = torrix::ExtractBlock(rest);
    entities.push_back(std::make_unique<specialoutputentity>(this, text, entityLine));
  }

  for (const auto& entity : entities)
    valueCount += static_cast<std::size_t>(entity->pointCount);
  capacity = torrix::TableBufferRows(static_cast<long>(valueCount) + 1);
  const std::size_t slots = valueCount + 1;
  const std::size_t rowsHeld = static_cast<std::size_t>(capacity) + 1;
  rowDates.assign(rowsHeld, RowDate{});
  rowValues.assign(rowsHeld * slots, 0.0);
  if (ownerValue->processCount > 1 && ownerValue->processNumber == 0)
    reducedRows.assign(static_cast<std::size_t>(capacity) * slots, 0.0);

  if (ownerValue->processNumber == 0) WriteHeader();
}

specialoutputfile::~specialoutputfile() {
  // With several processes an exception on its way may have left the others elsewhere: the
  // flush would wait for them for ever.
  if (rowCount > 0 && (owner->processCount == 1 || std::uncaught_exceptions() == 0)) {
    try {
      FlushBuffers();
    } catch (...) {
      // Its message is written; a destructor has no one to pass the code to.
    }
  }
}

void specialoutputfile::WriteHeader() {
  torrix::SigintHold hold;
  std::FILE* out = std::fopen(filename.c_str(), "wt");
  if (!out) {
    *log << "FATAL: error opening file for special output of file\n"
         << filename << "\n-> check file name, disk space or user rights"
         << "[end-entry]";
    throw kFileCreateCode;
  }
  std::fprintf(out, "YY\tMM\tDD\tHH");
  for (const auto& e : entities)
    for (int i = 0; i < e->pointCount; ++i) {
      std::fprintf(out, "\t%s/%d/%d", e->Symbol.c_str(), e->columns[i], e->rows[i]);
      if (!e->Level.empty()) std::fprintf(out, "/%d", e->Level[i]);
    }
  std::fprintf(out, "\n%s\n", header.c_str());
  std::fprintf(out, "YY\tMM\tDD\tHH");
  for (const auto& e : entities)
    for (int i = 0; i < e->pointCount; ++i) {
      std::fprintf(out, "\t%s/%lg/%lg", e->Symbol.c_str(), e->Xcoords[i], e->Ycoords[i]);
      if (!e->Level.empty()) std::fprintf(out, "/%d", e->Level[i]);
    }
  std::fprintf(out, "\n");
  const bool failed = std::ferror(out) != 0;
  if (std::fclose(out) != 0 || failed) owner->WriteError(filename.c_str(), 1);
}

void specialoutputfile::Collect(long hour, long day, long month, long year, bool subStep,
                                int subStepIndex) {
  if (newRow) {
    if (rowCount >= capacity) FlushBuffers(); // only after a flush that failed
    ++rowCount;
    rowDates[static_cast<std::size_t>(rowCount)] = RowDate{year, month, day, hour};
    // A summing entity that gets no sub-step this step shows no value rather than an old one.
    double* values = RowValues(rowCount);
    std::fill(values, values + valueCount + 1, kNoValue);
    newRow = false;
  }
  double* values = RowValues(rowCount);
  int column = 1;
  for (auto& entity : entities)
    column = entity->Collect(values, column, subStep, subStepIndex);
  if (subStepIndex == 0) {
    if (rowCount >= capacity) FlushBuffers();
    newRow = true;
  }
}

void specialoutputfile::FlushBuffers() {
  if (rowCount <= 0) return;
  torrix::SigintHold hold;
  const std::size_t count = static_cast<std::size_t>(rowCount) * (valueCount + 1);
  const double* rows = RowValues(1);
  if (owner->processCount > 1) {
    // One reduction for the whole buffer: each value comes from the process that owns its cell.
    px::Reduce(rows, owner->processNumber == 0 ? reducedRows.data() : nullptr, count,
               px::Type::Double, px::Op::Max, 0);
    rows = reducedRows.data();
  }
  int code = 0;
  if (owner->processNumber == 0) code = px::Attempt([&] { WriteRows(rows); });
  if (owner->processCount > 1) code = px::AgreedFailure(code);
  if (code != 0) throw code;
  rowCount = 0;
}

void specialoutputfile::WriteRows(const double* values) {
  std::FILE* out = std::fopen(filename.c_str(), "a+");
  if (!out) {
    *log << "FATAL: \nerror opening file " << filename << "[end-entry]";
    throw kAppendOpenCode;
  }
  const std::size_t slots = valueCount + 1;
  for (long row = 1; row <= rowCount; ++row) {
    const RowDate& d = rowDates[static_cast<std::size_t>(row)];
    std::fprintf(out, "%ld\t%ld\t%ld\t%ld", d.year, d.month, d.day, d.hour);
    const double* v = values + static_cast<std::size_t>(row - 1) * slots;
    for (std::size_t j = 1; j <= valueCount; ++j)
      std::fprintf(out, "\t%g", v[j]);
    std::fputc('\n', out);
  }
  const bool failed = std::ferror(out) != 0;
  if (std::fclose(out) != 0 || failed) owner->WriteError(filename.c_str(), 2);
  torrix::AnnounceTableWrite(*log, filename, rowCount, static_cast<long>(valueCount));
}

// --- specialoutputentity ---------------------------------------------------------------------

const std::vector<std::string> specialoutputentity::kSubStepSums = {"baseflow",
                                                                    "irrigation_amounts",
                                                                    "macropore_infiltration",
                                                                    "groundwater_recharge",
                                                                    "Capillar_Uprise",
                                                                    "Percolation",
                                                                    "DirectRunoffSiltingUp",
                                                                    "directflow",
                                                                    "interflow",
                                                                    "infiltration_excess",
                                                                    "total_infiltration",
                                                                    "drainage_flow",
                                                                    "river_infiltration",
                                                                    "river_exfiltration",
                                                                    "q_down",
                                                                    "SurfaceRoutingFluxes",
                                                                    "SurfaceRoutingTotalInput",
                                                                    "SurfaceRoutingQIn",
                                                                    "SurfaceRoutingQOut",
                                                                    "gw_flow_x_",
                                                                    "gw_flow_y_",
                                                                    "gw_leakage_"};

specialoutputentity::specialoutputentity(specialoutputfile* fileValue, const std::string& block,
                                         long line)
    : log(fileValue->log), xllcorner(fileValue->owner->xllcorner),
      yllcorner(fileValue->owner->yllcorner), cellsize(fileValue->owner->cellsize),
      ncols(fileValue->owner->ncols), nrows(fileValue->owner->nrows),
      gridTable(fileValue->gridTable), file(fileValue), subStepCount(fileValue->subStepCount) {
  torrix::ParseString(block, "ID", ID);
  torrix::ParseString(block, "Symbol", Symbol);
  torrix::ParseDoubleList(block, "Xcoords", Xcoords);
  torrix::ParseDoubleList(block, "Ycoords", Ycoords);
  torrix::ParseIntList(block, "Level", Level);

  if (Xcoords.size() != Ycoords.size()) {
    *log << "FATAL: Error in section [special_output]: count of X coordinates dos not match the "
            "number of Y coordinates for entity "
         << ID << "[end-entry]";
    throw kCountMismatchCode;
  }
  if (!Level.empty() && Level.size() != Xcoords.size()) {
    *log << "FATAL: Error in section [special_output]: number of levels dos not match the number "
            "of X and Y coordinates for entity "
         << ID << ". EIther each point has a level or none has."
         << "[end-entry]";
    throw kLevelMismatchCode;
  }

  const std::size_t n = Xcoords.size();
  columns.assign(n, 0);
  rows.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const double column = std::ceil((Xcoords[i] - xllcorner) / cellsize);
    if (!(column >= 1.0 && column <= ncols)) {
      *log << "FATAL: Error in section [special_output]: x-coordinate " << Coordinate(Xcoords[i])
           << ", defined as point " << static_cast<int>(i) << " for entity " << ID
           << ", is located outside the actual grid. Its columns 1 to " << ncols << " take x above "
           << Coordinate(xllcorner) << " up to " << Coordinate(xllcorner + ncols * cellsize) << "."
           << "[end-entry]";
      throw kOutsideCode;
    }
    columns[i] = static_cast<int>(column);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double row = nrows - std::floor((Ycoords[i] - yllcorner) / cellsize);
    if (!(row >= 1.0 && row <= nrows)) {
      *log << "FATAL: Error in section [special_output]: y-coordinate " << Coordinate(Ycoords[i])
           << ", defined as point " << static_cast<int>(i) << " for entity " << ID
           << ", is located outside the actual grid. Its rows 1 to " << nrows << " take y from "
           << Coordinate(yllcorner) << " up to below " << Coordinate(yllcorner + nrows * cellsize)
           << "."
           << "[end-entry]";
      throw kOutsideCode;
    }
    rows[i] = static_cast<int>(row);
  }

  pointCount = static_cast<int>(n);
  gridIndex = FindGrid(ID);
  // Sections written for more modules than a run has switched on name grids that are absent:
  // they have always run, with columns of -9999.
  if (gridIndex < 1)
    *log << "WARNING: [special_output], entity \"" << ID << "\""
         << (line > 0
                 ? " at line " + std::to_string(line) + " of " + fileValue->owner->controlFileName
                 : std::string())
         << ": no grid or stack of that name is registered; its " << pointCount
         << (pointCount == 1 ? " column" : " columns") << " in " << fileValue->filename
         << " hold -9999"
         << "[end-entry]";
  if (subStepCount > 1)
    for (const std::string& name : kSubStepSums)
      if (ID.find(name) != std::string::npos) sumsSubSteps = true;
}

int specialoutputentity::FindGrid(const std::string& name) {
  return file->owner->FindGrid(name.c_str(), true);
}

double specialoutputentity::Sample(int i) const {
  const SpecialOutputClass& o = *file->owner;
  const int r = rows[static_cast<std::size_t>(i)];
  const int k = columns[static_cast<std::size_t>(i)];
  const double* owners = o.partition.MPIRegions ? o.partition.MPIRegions[r] : nullptr;
  const double owner = owners ? owners[k] : -1.0;
  if (owner != o.processNumber) {
    // Process 0 holds the owners of every cell: it alone says that no process owns this one.
    const bool ownedElsewhere = owner >= 1.0 && owner < o.processCount;
    return o.processNumber == 0 && !ownedElsewhere ? kNoValue : kOtherProcess;
  }
  if (gridIndex < 1) return kNoValue;

  const gridentry& e = gridTable[gridIndex];
  const bool inBand = r >= o.firstRow && r <= o.lastRow && k >= 1 && k <= ncols;
  if (e.stack && !Level.empty()) {
    const int level = Level[static_cast<std::size_t>(i)];
    if (!inBand || level < 0 || level > e.levelCount || !e.stack[r]) return kNoValue;
    return e.stack[r][k][level];
  }
  if (!e.data || !inBand || !e.data[r]) return kNoValue;
  return e.data[r][k];
}

int specialoutputentity::Collect(double* values, int column, bool subStep, int subStepIndex) {
  if (subStep && !sumsSubSteps) return column + pointCount;
  for (int i = 0; i < pointCount; ++i, ++column) {
    const double sample = Sample(i);
    double& value = values[column];
    if (!sumsSubSteps) {
      value = sample;
    } else if (subStep) {
      if (subStepIndex < 2)
        value = sample;
      else if (value == kNoValue || sample == kNoValue)
        value = kNoValue;
      else
        value += sample;
    }
  }
  return column;
}
