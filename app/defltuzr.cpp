// defaultini: construction, the tables it reads, the control-file preprocessing (symbols and
// comments, written beside the control file), the output and coordinate lines and the model time.
#include "app/defltuzr.h"

#include "core/calendar.h"
#include "core/diagstream.h"
#include "core/modulekit.h"
#include "core/sectionreader.h"
#include "core/signals.h"
#include "core/stringtools.h"
#include "tables/irrigationtable.h"
#include "tables/landusetable.h"
#include "tables/multilayerlanduse.h"
#include "tables/soiltable.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

namespace {

// The first count whitespace-separated words of line (missing ones empty).
std::vector<std::string> FirstWords(const std::string& line, std::size_t count) {
  // The vector is sized up front and a missing word stays empty, so CompileSymbols can use
  // words[1] and words[3] of a short definition without a size check.
  std::vector<std::string> words(count);
  std::istringstream in(line);
  for (std::string& word : words)
    if (!(in >> word)) break;
  return words;
}

// True when the value is not to be compared with others: it names an infinity or NaN, or it
// reads in full as a number.
bool IsNumericValue(const std::string& value) {
  for (const char* word : {"inf", "nan", "INF", "NAN", "Inf", "Nan"})
    if (value.find(word) != std::string::npos) return true;
  // From an empty string strtod consumes nothing, so the end test below would take it for a
  // number. Empty values therefore do get compared with each other.
  if (value.empty()) return false;
  char* end = nullptr;
  errno = 0;
  std::strtod(value.c_str(), &end);
  // The number must reach the end of the text: "12.5" counts as a number, while "12.5mm" stops
  // strtod at the first m and is compared like a name.
  return end == value.c_str() + value.size();
}

// Reads one value without complaint when it cannot be read, then skips the rest of the line;
// returns the offset from which the value was read.
template <class T> long ReadOptionalValue(FILE* file, const char* format, T& value) {
  // The offset is taken before fscanf skips blanks and line ends, so it can lie in front of the
  // value itself. The callers use it only to name the place in a message.
  const long at = std::ftell(file);
  // The read goes into a temporary so that value keeps what the caller put there when nothing
  // readable is found. Callers must therefore set their default beforehand.
  T read{};
  if (std::fscanf(file, format, &read) == 1) value = read;
  int c;
  // Eats the rest of the line with its line end, also after a failed read, where the unread text
  // would otherwise still be there for the next value.
  while ((c = std::getc(file)) != EOF && c != '\n') {
  }
  return at;
}

constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};

// "29 February 2012, 24:00"; a month outside 1 to 12 is given as its number.
std::string DateText(const torrix::ModelDate& date) {
  // ReadModelTime also prints dates as they were given, before the month is moved into range, so
  // the month cannot be used as an index unchecked.
  const std::string month = date.month >= 1 && date.month <= 12
                                ? kMonthNames[date.month - 1]
                                : "month " + std::to_string(date.month);
  return std::to_string(date.day) + " " + month + " " + std::to_string(date.year) + ", " +
         std::to_string(date.hour) + ":00";
}

// Keeps messages readable when the control file holds a very long word: beyond 80 characters the
// first 80 are shown, followed by three dots.
std::string Shortened(const std::string& text) {
  return text.size() > 80 ? text.substr(0, 80) + "..." : text;
}

} // namespace

defaultini::defaultini(int* status, diagstream* diagnostics, const std::string& controlFileValue,
                       statisticsregistry* registry, int capacity, int modelVersionValue,
                       gridentry* gridTableValue)
    : modelobject(diagnostics, controlFileValue, false, false, "", "", nullptr, nullptr, nullptr, 0,
                  nullptr) {
  // The body runs inside ConstructionCode, and its result goes out through status rather than as a
  // return value. A null status is allowed and drops it.
  const int result = torrix::ConstructionCode([&] {
    *diagnostics << "file "
                 << "defltuzr"
                 << ", compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
    name = "defaults";
    statisticsRegistry = registry;
    statisticsCapacity = capacity;
    this->modelVersion = modelVersionValue;
    this->gridTable = gridTableValue;
    stepCounter = 0;
  });
  if (status) *status = result;
}

// Delegates with no statistics registry, capacity 0, model version 2 and no grid table.
defaultini::defaultini(int* status, diagstream* diagnostics, const std::string& controlFileValue)
    : defaultini(status, diagnostics, controlFileValue, nullptr, 0, 2, nullptr) {}

defaultini::~defaultini() {
  // A run that ended before DeleteModule still gives its grids back.
  if (!ownedGrids.empty()) FreeOwnedGrids();
  // Unlike the owned grids, which are freed only when some are left, this is called on every
  // destruction.
  FreeCouplingGrids();
}

void defaultini::ParseIrrigationRule(int entry) {
  torrix::ParseIrrigationRule(log, entry);
}

void defaultini::ReadMultilayerLanduseTable(int modelVersionValue) {
  // The owned member keeps the table alive and parameterTables only borrows its address. A second
  // read replaces the owned table, so the borrowed pointer must be set again straight after it;
  // the three readers below keep to the same pair of steps.
  multilayerLanduseTableOwned = torrix::ReadMultilayerLanduseTable(Reader(), modelVersionValue);
  parameterTables.multilayerLanduseTable = multilayerLanduseTableOwned.get();
}

void defaultini::ReadLanduseTable(int modelVersionValue) {
  landuseTableOwned = torrix::ReadLanduseTable(Reader(), modelVersionValue);
  parameterTables.landuseTable = landuseTableOwned.get();
}

void defaultini::ReadSoilTable(int modelVersionValue) {
  soilTableOwned = torrix::ReadSoilTable(Reader(), modelVersionValue);
  parameterTables.soilTable = soilTableOwned.get();
}

void defaultini::ReadIrrigationTable(int modelVersionValue) {
  irrigationTableOwned =
      torrix::ReadIrrigationTable(Reader(), modelVersionValue, sections.irrigationSwitch);
  parameterTables.irrigationTable = irrigationTableOwned.get();
}

void defaultini::Fatal(const std::string& message, int code) {
  *log << "FATAL: " << message << "[end-entry]";
  // Fatal never returns. Its callers carry on without an else branch and rely on the throw to keep
  // refused values from being used. The message is logged first because the exception carries only
  // the code.
  throw code;
}

// Cuts out the symbol reference that starts at pos, the '$' included: it ends at white space, at
// "//" or at ';'. Other characters belong to the name, so text that follows a symbol directly
// needs "//" in between: "$out//temp.grd" gives "$out", whereas "$out.grd" would be looked up as a
// whole.
std::string defaultini::ReferenceAt(const std::string& text, std::size_t pos) {
  std::size_t end = text.find_first_of(" \t\n\r", pos);
  std::string reference = text.substr(pos, end == std::string::npos ? end : end - pos);
  std::size_t cut = reference.find("//");
  if (cut != std::string::npos) reference.erase(cut);
  cut = reference.find(';');
  if (cut != std::string::npos) reference.erase(cut);
  return reference;
}

// Works on text in place and returns the same string. It first cuts the comment, then replaces
// references from left to right, and last removes the "//" marks, which have to stay until then
// because ReferenceAt needs them to find the end of a name. Elements 0 of names and values are
// unused; count says how many symbols are defined so far.
std::string& defaultini::SubstituteSymbols(std::string& text, int lineNumber,
                                           const std::vector<std::string>& names,
                                           const std::vector<std::string>& values, int count) {
  const std::size_t npos = std::string::npos;
  // The comment goes from its '#' on; a line end it took away is put back.
  std::size_t hash = text.find('#', 1);
  if (hash != npos) {
    // Must be asked before the erase, which takes the line end along. Without it the next line of
    // the copy would be joined to this one.
    const bool lineEnd = text.find('\n', hash) != npos;
    text.erase(hash);
    if (lineEnd) text += '\n';
  }
  // Definition lines keep their references: CompileSymbols resolves the values itself in its first
  // pass, and looking up a name here that is just being defined would end in an error.
  if (text.find("$set") != npos) return text;

  // The smaller list bounds the search as well, less one for the unused element 0. With empty
  // lists known is -1 and the loop below does not run.
  const int known =
      std::min<int>(count, static_cast<int>(std::min(names.size(), values.size())) - 1);
  // A line that is longer than kMaxLineLength to begin with is accepted as long as substitution
  // does not make it longer still.
  const std::size_t limit = std::max(kMaxLineLength, text.size());
  std::size_t pos = 0;
  while ((pos = text.find('$', pos)) != npos) {
    const std::string reference = ReferenceAt(text, pos);
    int match = 0;
    // The search stops at the first match, so when a name is defined twice the earlier definition
    // is the one inserted.
    for (int k = 1; k <= known && match == 0; ++k)
      if (names[k] == reference) match = k;
    if (match == 0) {
      // Derived file names ("zones.$rca") keep an undefined reference behind a '.'.
      if (pos > 0 && text[pos - 1] == '.') {
        // Steps over the kept reference, as the search would otherwise find the same '$' again. In
        // "zones.$rca" the '$' is at 6 and the reference has 4 characters, so the search goes on
        // at 10.
        pos += std::max<std::size_t>(reference.size(), 1);
        continue;
      }
      *log << "FATAL: \n-----------------------------------------------------------"
           << "\npossible error in control file!\n"
           << "undefined symbol at line " << lineNumber << ":\n"
           << text << "\n\n-----------------------------------------------------------\n"
           << "[end-entry]";
      throw torrix::kControlFileErrorCode;
    }
    // A value that holds its own name would be replaced without end.
    const std::string& value = values[match];
    for (std::size_t at = value.find('$'); at != npos; at = value.find('$', at + 1)) {
      if (ReferenceAt(value, at) == reference)
        Fatal("symbol " + reference + " refers to itself at line " + std::to_string(lineNumber) +
                  ": " + Shortened(value) + " (a value can only use symbols defined before it)",
              torrix::kControlFileErrorCode);
    }
    // pos stays where it is, at the start of the inserted value, so references inside that value
    // are found next.
    text.replace(pos, reference.size(), value);
    // This also ends a ring of two symbols, which the own-name test cannot see. With $a = x.$b and
    // later $b = y.$a, the text goes from y.$a to y.x.$b to y.x.y.$a and so on, longer each round
    // until it passes the limit.
    if (text.size() > limit)
      Fatal("the text at line " + std::to_string(lineNumber) + " grows beyond " +
                std::to_string(kMaxLineLength) +
                " characters through symbol substitution: " + Shortened(text),
            torrix::kControlFileErrorCode);
    // The inserted value is scanned in turn.
  }
  // Drops the marks that separated names from text. With $out = run, "$out//temp.grd" has become
  // "run//temp.grd" and ends as "runtemp.grd"; with $out = run/ it becomes "run/temp.grd". Double
  // slashes that came in with a value are removed too.
  std::size_t join;
  while ((join = text.find("//")) != npos)
    text.erase(join, 2);
  return text;
}

// Reads the control file twice: the first pass collects and resolves the $set definitions, the
// second writes the copy with all lines substituted. The definitions are complete before the copy
// starts, so an ordinary line may use a symbol that is defined further down, while a definition
// can only build on earlier ones. Every failure leaves through a throw.
void defaultini::CompileSymbols(const std::string& controlPath, std::string& preprocessedName) {
  torrix::SigintHold hold;
  const std::string source = controlPath; // the two arguments may be the same string
  *log << "compiling symbols in control file " << source << "[end-entry]";
  // The process number keeps the processes of a parallel run from writing over each other's copy:
  // process 2 turns run.ctl into run.ctl_2.$$$.
  const std::string copyName = source + "_" + std::to_string(processNumber) + ".$$$";
  preprocessedName = copyName;

  // Opening a directory for reading can succeed on Linux and fail only at the first read, hence
  // the separate test. An error in the test itself counts as "no directory"; the fopen below then
  // reports the cause through errno.
  std::error_code ignored;
  if (std::filesystem::is_directory(source, ignored))
    Fatal("error opening " + source + ": it is a directory, not a control file",
          torrix::kControlFileOpenCode);
  torrix::FilePointer in(std::fopen(source.c_str(), "r"));
  if (!in)
    Fatal("error opening " + source + ": " + std::strerror(errno), torrix::kControlFileOpenCode);

  // First pass: the symbol table, element 0 unused.
  std::vector<std::string> names(1), values(1);
  int count = 0;
  std::string line;
  int lineNumber = 0;
  while (torrix::ReadLine(in.get(), line)) {
    // Counted before lines are skipped, here and in the second pass, so both passes give the same
    // number for the same line.
    ++lineNumber;
    if (line[0] == '#' || line.find("$set") == std::string::npos) continue;
    // The value is the fourth word, so '=' needs blanks around it: "$set $out = run1/" gives the
    // name $out and the value run1/. The name is stored with its '$' because references are
    // compared that way.
    const std::vector<std::string> words = FirstWords(line, 4);
    const std::string where = " at line " + std::to_string(lineNumber) + " of " + source;
    if (count == kMaxSymbols)
      Fatal("too many symbol definitions: at most " + std::to_string(kMaxSymbols) +
                " are allowed, the next one is " + Shortened(words[1]) + where,
            torrix::kControlFileErrorCode);
    if (words[1].size() > kMaxSymbolLength)
      Fatal("symbol name longer than " + std::to_string(kMaxSymbolLength) +
                " characters: " + Shortened(words[1]) + where,
            torrix::kControlFileErrorCode);
    // The symbol is entered with its raw value before that value is resolved. A definition that
    // uses its own name is thus found in the table and reported as referring to itself, not as an
    // undefined symbol.
    names.push_back(words[1]);
    values.push_back(words[3]);
    ++count;
    std::string value = words[3];
    SubstituteSymbols(value, lineNumber, names, values, count);
    // Tested after substitution, because a short value can grow through the symbols it uses.
    if (value.size() > kMaxSymbolLength)
      Fatal("value of symbol " + words[1] + " longer than " + std::to_string(kMaxSymbolLength) +
                " characters: " + Shortened(value) + where,
            torrix::kControlFileErrorCode);
    if (!IsNumericValue(value)) {
      // The earlier values are already resolved, so this compares final texts: two names that lead
      // to the same file are noticed even when they are written differently. It only warns.
      for (int k = 1; k < count; ++k) {
        if (values[k] != value) continue;
        *log << "INFO: \n------------------------ WARNING --------------------------"
             << "\npossible error in control file!\n"
             << "content of symbol " << names[k] << " is the same as symbol " << words[1]
             << ", \n (which is: " << value << ").\n"
             << "this may lead to collusions!"
             << "\n-----------------------------------------------------------\n"
             << "[end-entry]";
      }
    }
    // Replaces the raw text, so that later definitions and the second pass insert the resolved
    // value.
    values[count] = value;
  }

  // Second pass: the copy.
  if (std::fseek(in.get(), 0, SEEK_SET) != 0)
    Fatal("error rewinding " + source, torrix::kControlFileOpenCode);
  // Opened only after all definitions have passed, since mode "w" empties an existing copy at
  // once. An error in the second pass can still leave a partly written one.
  torrix::FilePointer out(std::fopen(copyName.c_str(), "w"));
  if (!out) Fatal("error opening " + copyName, torrix::kControlFileOpenCode);
  lineNumber = 0;
  while (torrix::ReadLine(in.get(), line)) {
    ++lineNumber;
    if (torrix::CopyLeavesOut(line)) continue; // messages count the lines alike
    // The leading blank moves the first column to index 1. SubstituteSymbols looks for '#' from
    // index 1 on, so a comment in the first column is cut as well. The blank is left out again
    // when the line is written.
    std::string text = " " + line;
    SubstituteSymbols(text, lineNumber, names, values, count);
    // Less than two characters means that nothing but the added blank is left, as with a comment
    // on a last line without a line end.
    if (text.size() < 2 || text[1] == '$') continue; // a definition in the first column
    std::fwrite(text.data() + 1, 1, text.size() - 1, out.get());
  }

  // ReadLine ends its loop at a read error just as at the end of the file, and only ferror tells
  // them apart. The fseek between the passes does not clear the error mark, so this covers both.
  if (std::ferror(in.get()) != 0)
    Fatal("error reading " + source + ": " + std::strerror(errno), torrix::kControlFileCloseCode);
  // release gives up ownership first; otherwise the pointer would close the file a second time.
  if (std::fclose(in.release()) != 0)
    Fatal("error closing " + source, torrix::kControlFileCloseCode);
  // The fwrite results were not looked at one by one, so the stream's error mark is read here,
  // before fclose makes the stream unusable. fclose can fail as well, when the last buffered text
  // does not fit on the disk.
  const bool written = std::ferror(out.get()) == 0;
  if (std::fclose(out.release()) != 0 || !written)
    Fatal("error closing " + copyName, torrix::kControlFileCloseCode);
}

// Reads five sections one after another, from [output_interval] to [meteo_names]. Within a section
// the values are taken by position, so the order of the reads is the order of the lines in the
// file. The results go to the caller's variables, except the key lines, which go to gridFiles. The
// discharge unit and min_to_int_end are optional and keep the caller's value when they cannot be
// read, so they must be set before the call.
void defaultini::ReadOutputAndCoordinates(
    const std::string& fileName, int& outputIntervalHoursValue, int& warningsValue,
    int& dischargeUnitValue, double& minToIntEndMinutesValue, int& meteoCountValue,
    double& latitudeDeg, double& longitudeDeg, double& referenceMeridianValue,
    double& timeShiftValue, std::vector<std::string>& meteoNamesValue, int& outputZoneCountValue,
    std::vector<int>& outputZoneCodesValue) {
  // The section readers work on the object's control file, which gets back what it held.
  torrix::ControlSection file(log, fileName, name, controlFile, {.failure = "Error opening "});
  std::string line;

  warningsValue = 0;
  FindSection("[output_interval]", true);
  ReadParameter(controlFile, "%d", &outputIntervalHoursValue, "output control", line);
  if (outputIntervalHoursValue < 1)
    Fatal("error in control file, output control; the output interval in [output_interval] "
          "must be at least 1 hour, found " +
              std::to_string(outputIntervalHoursValue) + " in " + fileName,
          torrix::kControlFileErrorCode);
  // The switches and the shift are taken as they always were when out of range, and told.
  auto taken = [&](long at, const std::string& what, const std::string& as) {
    *log << "WARNING: [output_interval]: " << what << " at " << ControlFilePlace(controlFile, at)
         << " is taken as " << as << "[end-entry]";
  };
  const long warningsAt = ReadOptionalValue(controlFile, "%d", warningsValue);
  if (warningsValue != 0 && warningsValue != 1) {
    taken(warningsAt, "the warnings switch " + std::to_string(warningsValue) + " (0 or 1)", "1");
    warningsValue = 1;
  }
  const long unitAt = ReadOptionalValue(controlFile, "%d", dischargeUnitValue);
  if (dischargeUnitValue != 0 && dischargeUnitValue != 1) {
    taken(unitAt,
          "the discharge unit " + std::to_string(dischargeUnitValue) + " (0 mm per step, 1 m3/s)",
          "0");
    dischargeUnitValue = 0;
  }
  const long minToIntEndAt = ReadOptionalValue(controlFile, "%lf", minToIntEndMinutesValue);
  // scanf accepts "nan" and "inf" as numbers. NaN would pass the test for negative values below,
  // as every comparison with it is false.
  if (!std::isfinite(minToIntEndMinutesValue))
    Fatal("error in control file, min_to_int_end; [output_interval]: the value at " +
              ControlFilePlace(controlFile, minToIntEndAt) + " is not a finite number",
          torrix::kControlFileErrorCode);
  if (minToIntEndMinutesValue < 0) {
    taken(minToIntEndAt,
          "min_to_int_end " + torrix::FormatText("%.10g", minToIntEndMinutesValue) +
              " [min], a shift back from the hour of the data rows,",
          "0");
    minToIntEndMinutesValue = 0;
  }

  // Continues from the current file position, directly behind the min_to_int_end line, so it must
  // run before the next FindSection moves away.
  ReadOutputKeyLines(fileName);

  FindSection("[output_list]", true);
  ReadParameter(controlFile, "%d", &outputZoneCountValue, "number of subbasins in output list",
                line);
  outputZoneCodesValue.clear();
  if (outputZoneCountValue >= 1) {
    // A filler for element 0, so that the codes are counted from 1. With a count below 1 the list
    // stays empty, without the filler.
    outputZoneCodesValue.push_back(0);
    for (int i = 1; i <= outputZoneCountValue; ++i) {
      int code = 0;
      ReadParameter(controlFile, "%d", &code, "codes in output-list", line);
      // The codes must rise strictly, so a repeated code is refused too: 3, 5, 5 ends at the
      // third. The first code is not compared, as only the filler stands before it.
      if (i > 1 && code <= outputZoneCodesValue.back()) {
        *log << "FATAL: \nError in control file: order of subbasin codes in output_list!\nif "
                "output should be written for a specified set of subbasins,\n(specified by a "
                "statcode of 5 for averaging in time or 6 for summing in time)\nthan the codes "
                "has to be arranged in ascendend order\n.look in [output_list]\n"
             << "[end-entry]";
        throw 97;
      }
      outputZoneCodesValue.push_back(code);
    }
  }

  FindSection("[coordinates]", true);
  // The sun's course is computed from these: a place off the globe has none.
  auto coordinate = [&](double& value, const char* key, double bound, const char* what) {
    // Taken before the read, so that the message can point to the place of a refused value. The
    // bounds themselves are accepted: a latitude of 90 or -90 passes.
    const long at = std::ftell(controlFile);
    ReadParameter(controlFile, "%lf", &value, key, line);
    if (value < -bound || value > bound)
      Fatal(std::string("error in control file, [coordinates]: the ") + what + " " +
                torrix::FormatText("%.10g", value) + " at " + ControlFilePlace(controlFile, at) +
                " is refused: it lies in -" + torrix::FormatText("%g", bound) + " to " +
                torrix::FormatText("%g", bound),
            torrix::kControlFileErrorCode);
  };
  coordinate(latitudeDeg, "geographic latitude", 90.0, "latitude [deg]");
  coordinate(longitudeDeg, "geographic longitude", 180.0, "longitude [deg]");
  coordinate(referenceMeridianValue, "reference meridian", 180.0, "reference meridian [deg]");
  coordinate(timeShiftValue, "time shift of data time to lokal time", 24.0, "time shift [h]");

  FindSection("[meteo_data_count]", true);
  // Remembered for ReadMeteoNames, which names the place of the count when the list turns out to
  // be shorter.
  const long countAt = std::ftell(controlFile);
  ReadCount(controlFile, meteoCountValue, "number of meteorological variables", line);
  if (meteoCountValue < 0)
    Fatal("error in control file, number of meteorological variables; [meteo_data_count] "
          "holds " +
              std::to_string(meteoCountValue) + ", a count of 0 or more is needed in " + fileName,
          torrix::kControlFileErrorCode);

  ReadMeteoNames(fileName, meteoCountValue, countAt, meteoNamesValue);

  file.Close();
}

// Reads the "key = value" lines that follow the numbers of [output_interval], up to the first
// blank line or the end of the file; a key behind a blank line is not seen. The order of the keys
// does not matter, a repeated key overrides the earlier one, lines without a known key are
// skipped, and settings that are not named keep their value.
void defaultini::ReadOutputKeyLines(const std::string& fileName) {
  std::string line;
  long keyLine = std::ftell(controlFile);
  // The offset of each key's line, or -1 while the key has not been met.
  long outputDirectoryAt = -1, stateDirectoryAt = -1, asciiAt = -1, doubleAt = -1;
  for (; torrix::ReadLine(controlFile, line); keyLine = std::ftell(controlFile)) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '\n' || line[start] == '\r') break;
    const std::string text = line.substr(start);
    const std::size_t equals = text.find('=');
    const std::string after = equals == std::string::npos ? "" : text.substr(equals + 1);
    // Needs an '=' followed by an integer; any value other than 0 switches the option on.
    auto flagValue = [&](const char* key) {
      std::istringstream in(after);
      int value = 0;
      if (equals == std::string::npos || !(in >> value))
        Fatal(std::string("error in control file, [output_interval]: ") + key +
                  " needs '= 0' or '= 1', found: " + Shortened(text) + " in " + fileName,
              torrix::kControlFileErrorCode);
      return value != 0;
    };
    // Takes the first word behind '=', so a directory name cannot contain blanks. Without '=' or
    // without a word the result is empty, which CheckDirectoryKey accepts silently.
    auto word = [&]() {
      std::istringstream in(after);
      std::string value;
      in >> value;
      return value;
    };
    if (text.find("WriteAsciiGrids") != std::string::npos) {
      gridFiles.WriteAsciiGrids = flagValue("WriteAsciiGrids");
      asciiAt = keyLine;
    } else if (text.find("WriteDoubleGrids") != std::string::npos) {
      gridFiles.WriteDoubleGrids = flagValue("WriteDoubleGrids");
      doubleAt = keyLine;
    } else if (text.find("InitialStateDirectory") != std::string::npos) {
      gridFiles.InitialStateDirectory = word();
      stateDirectoryAt = keyLine;
    } else if (text.find("DefaultOutputDirectory") != std::string::npos) {
      gridFiles.DefaultOutputDirectory = word();
      outputDirectoryAt = keyLine;
    }
  }
  if (gridFiles.WriteAsciiGrids && gridFiles.WriteDoubleGrids) {
    // A grid file has one form under its one name; asking for both looks like asking for two
    // files, of which only the text one comes.
    *log << "WARNING: WriteAsciiGrids = 1 at " << ControlFilePlace(controlFile, asciiAt)
         << " and WriteDoubleGrids = 1 at " << ControlFilePlace(controlFile, doubleAt)
         << " ([output_interval]): a grid or stack is written in one form only, so every one "
         << "is written as text; WriteDoubleGrids (double rather than single precision) counts "
         << "for binary files, written with WriteAsciiGrids = 0"
         << "[end-entry]";
  }
  // Runs after the loop, so a key given twice is judged by its last value, and only for keys that
  // stand in this section.
  if (stateDirectoryAt >= 0)
    CheckDirectoryKey("InitialStateDirectory", gridFiles.InitialStateDirectory, stateDirectoryAt);
  if (outputDirectoryAt >= 0)
    CheckDirectoryKey("DefaultOutputDirectory", gridFiles.DefaultOutputDirectory,
                      outputDirectoryAt);
}

void defaultini::ReadMeteoNames(const std::string& fileName, int meteoCount, long countAt,
                                std::vector<std::string>& meteoNames) {
  std::string line;
  FindSection("[meteo_names]", true);
  // Element 0 is a filler and the names count from 1, so a count of 0 leaves a list of one empty
  // string.
  meteoNames.assign(1, std::string());
  for (int i = 1; i <= meteoCount; ++i) {
    // One word per line, the rest of the line skipped. The list ends at the next section or
    // at the end of the file: a name taken from there would be looked up as a section.
    std::string itemName;
    int c;
    // Skips line ends too, so blank lines between the names do no harm. The loop leaves the first
    // character of the name in c, or EOF.
    while ((c = std::getc(controlFile)) != EOF && std::isspace(c)) {
    }
    // getc has already gone past the first character of the name, hence one back; at the end of
    // the file nothing was taken.
    const long nameAt = std::ftell(controlFile) - (c != EOF ? 1 : 0);
    if (c != EOF) {
      std::ungetc(c, controlFile);
      torrix::ReadLine(controlFile, line);
      itemName = FirstWords(line, 1)[0];
    }
    // With a count of 3 and only two names before the next section, the third round meets the '['
    // and reports i - 1 = 2 names, listing both. Names beyond the count are not looked at.
    if (c == EOF || itemName[0] == '[') {
      std::string found;
      for (std::size_t k = 1; k < meteoNames.size(); ++k)
        found += (k > 1 ? ", " : "") + meteoNames[k];
      Fatal("error in control file, number of meteorological variables; [meteo_data_count] is " +
                std::to_string(meteoCount) + " at " + ControlFilePlace(controlFile, countAt) +
                ", but [meteo_names] lists " + std::to_string(i - 1) +
                (i == 2 ? " name" : " names") + (found.empty() ? "" : " (" + found + ")") +
                (c == EOF ? " before the end of the file"
                          : " before " + Shortened(itemName) + " at " +
                                ControlFilePlace(controlFile, nameAt)) +
                ": give as many names, one per line, as the count says",
            torrix::kControlFileErrorCode);
    }
    if (itemName.size() > kMaxMeteoNameLength)
      Fatal("error in control file, name of meteorological variable " + std::to_string(i) +
                " in [meteo_names] is longer than " + std::to_string(kMaxMeteoNameLength) +
                " characters: " + Shortened(itemName) + " in " + fileName,
            torrix::kControlFileErrorCode);
    meteoNames.push_back(itemName);
  }
}

// Names ending in '/' and empty ones pass without a word. The directory string is changed in
// place, so the correction reaches the gridFiles member that was passed in.
void defaultini::CheckDirectoryKey(const char* key, std::string& directory, long keyLine) {
  if (directory.empty() || directory.back() == '/') return;
  // An error while looking, such as a missing path, counts as "not a directory" and leads to the
  // second warning, not to a stop.
  std::error_code ignored;
  if (std::filesystem::is_directory(directory, ignored)) {
    // The name of an existing directory put in front of file names would make files beside
    // it ("outprecipitation.tab"); what was meant is clear.
    *log << "WARNING: " << key << " = " << directory << " at "
         << ControlFilePlace(controlFile, keyLine)
         << " ([output_interval]) names a directory but does not end with '/': the files go "
         << "into " << directory << "/ (write " << directory << "/ to say so)"
         << "[end-entry]";
    // With an existing directory "out" the files become "out/precipitation.tab" instead of
    // "outprecipitation.tab".
    directory += '/';
    return;
  }
  // Not a directory: the text is put in front of the file names, as it always was, which a
  // control file may use on purpose ("out/run1_").
  *log << "WARNING: " << key << " = " << directory << " at "
       << ControlFilePlace(controlFile, keyLine)
       << " ([output_interval]) does not end with '/' and names no directory: it is put in front "
       << "of every file name (" << directory << "precipitation.tab); a directory is written "
       << "with a final '/'"
       << "[end-entry]";
}

// Reads the eight numbers first and checks them afterwards, the start before the end. An
// impossible hour or year stops the run, while a wrong month or day is moved into range with a
// warning. The two dates are compared only once both are corrected.
void defaultini::ReadModelTime() {
  // The order is that of the lines in the file and of the members of ModelDate: hour, day, month,
  // year, first for the start and then for the end.
  static constexpr const char* kKeys[8] = {
      "starting hour in ", "starting day in ", "starting month in ", "starting year in ",
      "end hour in ",      "and day in ",      "end month in ",      "end year in "};
  FindSection("[model_time]", true);
  long value[8] = {};
  long at[8] = {};
  std::string line;
  for (int k = 0; k < 8; ++k) {
    at[k] = std::ftell(controlFile);
    ReadParameter(controlFile, "%ld", &value[k], kKeys[k], line);
  }
  startDate = {value[0], value[1], value[2], value[3]};
  endDate = {value[4], value[5], value[6], value[7]};
  for (int d = 0; d < 2; ++d) {
    torrix::ModelDate* date = d == 0 ? &startDate : &endDate;
    // For the end date this points to at[4], so where[3] is at[7], the place of the end year.
    const long* where = at + 4 * d; // hour, day, month, year
    const char* which = d == 0 ? "start" : "end";
    // An hour past 24 would be taken as the next day's and run the model a day longer (or
    // shorter); hour 24 closes a day, hour 0 opens it.
    if (date->hour < 0 || date->hour > 24)
      Fatal("error in control file, [model_time]: the " + std::string(which) + " hour " +
                std::to_string(date->hour) + " at " + ControlFilePlace(controlFile, where[0]) +
                " is no hour of a day: the hour lies in 0 to 24",
            torrix::kControlFileErrorCode);
    // A year of 98 becomes 1998. The range test comes after the shift, and its message takes the
    // year from value, as it stands in the file.
    if (date->year <= 999) date->year += 1900;
    if (date->year < torrix::kFirstYear || date->year > torrix::kLastYear)
      Fatal("error in control file, [model_time]: the " + std::string(which) + " year " +
                std::to_string(value[4 * d + 3]) + " (\"" +
                std::string(kKeys[4 * d + 3], std::strlen(kKeys[4 * d + 3]) - 1) + "\") at " +
                ControlFilePlace(controlFile, where[3]) +
                " is no year a run can have: it lies in " + std::to_string(torrix::kFirstYear) +
                " to " + std::to_string(torrix::kLastYear) +
                " (a year of 999 or less counts from 1900)",
            torrix::kControlFileErrorCode);
    // Stored control files name the last day of a month as 31 and rely on the day being
    // moved into the month: they run on as they did, but no longer without a word.
    const torrix::ModelDate given = *date;
    // The month has to be in range before the day is looked at, because DaysInMonth needs a real
    // month.
    date->month = std::clamp(date->month, 1L, 12L);
    if (date->month != given.month)
      *log << "WARNING: [model_time]: the " << which << " month " << given.month << " at "
           << ControlFilePlace(controlFile, where[2]) << " is no month; the run takes month "
           << date->month << "[end-entry]";
    // Day 31 in April becomes 30 and day 0 becomes 1. The year is already the full one here, so 31
    // February ends as the 29th in 2012 and as the 28th in 2011.
    date->day =
        std::clamp(date->day, 1L, static_cast<long>(torrix::DaysInMonth(date->month, date->year)));
    if (date->day != given.day)
      *log << "WARNING: [model_time]: the " << which << " date " << DateText(given) << " (day at "
           << ControlFilePlace(controlFile, where[1]) << ") does not exist; the run takes "
           << DateText(*date) << " instead"
           << "[end-entry]";
  }
  // Equal dates are accepted; only an end before the start is refused.
  if (torrix::dateindex(endDate) < torrix::dateindex(startDate))
    Fatal("error in control file, [model_time]: the end date " + DateText(endDate) + " (from " +
              ControlFilePlace(controlFile, at[4]) + " on) lies before the start date " +
              DateText(startDate) + " (from " + ControlFilePlace(controlFile, at[0]) +
              " on); the run needs an end date at or after its start",
          torrix::kControlFileErrorCode);
  // Passes on the corrected date, not the numbers as read.
  SetEndDate(endDate.year, endDate.month, endDate.day, endDate.hour);
}

void defaultini::GiveHandOvers(torrix::HandOvers& handOvers) {
  // The function holds this object's address, so it can only be called while the object exists.
  handOvers.Give<double>("highest elevation", [this] { return GetMaxElevation(); });
}
