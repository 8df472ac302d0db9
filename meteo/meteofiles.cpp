// meteointerpol: station files, regression files and grid lists, and the inputs together.
//
// Every file is read block-wise: opened, positioned at the byte offset after the last block,
// read for up to one buffer of rows and closed again (only the grid list stays open between
// steps). Rows that break the format are errors naming the file, the line of the row (the
// byte offset in regression files) and the offending text: a series must never go on with
// values the reading did not reach. The rows a station file or grid list delivers carry valid
// dates, each later than the one before.
#include "meteo/meteoint.h"

#include "core/diagstream.h"
#include "core/gridfile.h"
#include "core/stringtools.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Compares with the six characters itself, so neither the locale nor a negative char (a byte from
// 0x80 on where char is signed) matters, as it would with std::isspace.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Offsets into the line instead of a copy: a token is only meaningful together with the unchanged
// line it was cut from. ParseStationRow also uses the offsets to measure the text behind the last
// value.
struct Token {
  std::size_t start = 0, length = 0;
};

// Splits a line at white space (blanks, tabs, CR and LF; so CR LF line ends read as LF).
void Tokenize(const std::string& line, std::vector<Token>& tokens) {
  tokens.clear();
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n) {
    while (i < n && IsSpace(line[i]))
      ++i;
    if (i >= n) break;
    const std::size_t start = i;
    while (i < n && !IsSpace(line[i]))
      ++i;
    tokens.push_back({start, i - start});
  }
}

std::string Text(const std::string& line, const Token& t) {
  return line.substr(t.start, t.length);
}

// Accepts a text only if strtol consumes all of it: "12" passes, "12.5" and "12a" stop early and
// fail. value is written even when the result is false.
bool ParseLong(const std::string& text, long& value) {
  // For an empty text strtol leaves end on the terminator, just as after a complete number, so it
  // would pass as 0 without this test.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol reports a number outside the range of long only through errno and does not clear it, so
  // an old error would otherwise reject a good number.
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && end && *end == '\0';
}

// A whole token that reads as a number which is not finite: "nan", "inf", "1e400".
bool IsNonFiniteNumber(const std::string& text) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && !std::isfinite(value);
}

std::string DateText(const torrix::ModelDate& d) {
  return std::to_string(d.day) + "." + std::to_string(d.month) + "." + std::to_string(d.year) +
         " " + std::to_string(d.hour) + " h";
}

std::string Plural(long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "<name> (<file>, line <n>, <date>)" for each input of the list: the current row, or the last
// one delivered.
std::string Describe(const std::vector<meteointerpol*>& inputs, bool current) {
  std::string text;
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const meteointerpol& m = *inputs[k];
    // The separator depends on the place in the list: three inputs read "A, B and C", two "A and
    // B", one just "A".
    text += (k == 0                   ? ""
             : k + 1 == inputs.size() ? " and "
                                      : ", ") +
            m.name + " (" + m.Position() + ", " + DateText(current ? m.currentDate : m.lastDate) +
            ")";
  }
  return text;
}

// Prepares a row for an error message: the line end goes, so that the closing quote stays on the
// same line, and anything beyond 120 characters becomes "...".
std::string Cut(const std::string& line) {
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text.size() > 120 ? text.substr(0, 120) + "..." : text;
}

// The date of a station or list row as the readers complete it: years 0 to 99 are 1900 to
// 1999.
long StationYear(long year) {
  // Applying it twice does no harm: 84 becomes 1984 and 1984 stays. Year 0 becomes 1900, however,
  // so the end row 0 0 0 has to be recognised before the year is completed.
  return (year >= 0 && year <= 99) ? year + 1900 : year;
}

// Regression files: years 0 to 999 are 1900 to 2899.
long RegressionYear(long year) {
  // Differs from StationYear for three-digit years: 150 becomes 2050 here and stays 150 there. For
  // 0 to 99 the two agree, so such rows of both kinds of file can be compared.
  return (year >= 0 && year <= 999) ? year + 1900 : year;
}

// Compares the fields as they stand, so both years must have been completed, and hour 24 of one
// day does not equal hour 0 of the next.
bool SameDate(const torrix::ModelDate& a, const torrix::ModelDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour;
}

// Four 8-byte integers for the date (32 bytes) and eleven 8-byte doubles (88 bytes).
constexpr std::size_t kRegressionRecordBytes = 120;

// The coefficients of a row in the file order a1 b1 h1 a2 b2 h2 a3 b3 c0 cx cy; a value that
// is not finite is missing.
void StoreRegressionValues(double (&v)[11], double missing, regressionrecord& record) {
  // Replaces the values in the caller's array itself. Elements 0 of a and b are left alone,
  // because the segments count from 1.
  for (double& x : v)
    if (!std::isfinite(x)) x = missing;
  record.a[1] = v[0];
  record.b[1] = v[1];
  record.h1 = v[2];
  record.a[2] = v[3];
  record.b[2] = v[4];
  record.h2 = v[5];
  record.a[3] = v[6];
  record.b[3] = v[7];
  record.c0 = v[8];
  record.cx = v[9];
  record.cy = v[10];
}

} // namespace

// Upper bound, exclusive, for the text behind a row's last value: 20 characters per station but at
// least 1200, so 40 stations give 1200 and 100 give 2000. It depends on n, so the station
// description must have been read.
std::size_t meteointerpol::RowTextLimit(int file) const {
  const long n = files[static_cast<std::size_t>(file)].n;
  return static_cast<std::size_t>(std::max(1200L, 20L * n));
}

// Returns an open file that the caller has to close, or logs the caller's message with the file
// name and throws 49; it does not return null.
std::FILE* meteointerpol::OpenInput(const std::string& fileName, const char* mode,
                                    const char* message) {
  std::FILE* file = std::fopen(fileName.c_str(), mode);
  if (!file) {
    *log << message << fileName << "[end-entry]";
    throw 49;
  }
  return file;
}

void meteointerpol::CloseInput(std::FILE*& file, const std::string& fileName) {
  const int closed = std::fclose(file);
  // The handle is cleared before the result is looked at, since a stream may not be used after
  // fclose even if that failed. ReadNextGridName and ResetInput rely on a null f.file meaning
  // closed.
  file = nullptr;
  if (closed != 0) {
    *log << "FATAL: error closing " << fileName << "[end-entry]";
    throw 50;
  }
}

// Sets equalValues to 1 when the valid stations all hold exactly the same number, or when none is
// valid. Invalid stations do not count: 3, missing, 3 gives 1, while 3, missing, 4 gives 0.
void meteointerpol::ComputeEqualValues(stationfile& f) {
  bool any = false;
  double lowest = 0.0, highest = 0.0;
  for (int s = 1; s <= f.n; ++s) {
    const double v = f.values[static_cast<std::size_t>(s)];
    if (!Valid(v)) continue;
    if (!any || v < lowest) lowest = v;
    if (!any || v > highest) highest = v;
    any = true;
  }
  f.equalValues = (!any || lowest == highest) ? 1 : 0;
}

// Works in three modes: with values it stores the stations' numbers, with gridName the grid file
// name, and with neither it reads only the date, for searches. False means a blank row to be
// skipped. On an end row zeroDate is set and the outputs stay untouched. The year in date is the
// one in the file; callers complete it with StationYear.
bool meteointerpol::ParseStationRow(int file, const std::string& line, long lineNumber,
                                    torrix::ModelDate& date, double* values, bool& zeroDate,
                                    std::string* gridName) {
  stationfile& f = files[static_cast<std::size_t>(file)];
  std::vector<Token> t;
  Tokenize(line, t);
  zeroDate = false;
  if (t.empty()) return false;
  // Puts file, input and line number in front of each row error. The code after a call relies on
  // Fail not returning: it goes on to index tokens that the failed test found absent.
  auto bad = [&](const std::string& what, const std::string& text) {
    Fail("error reading " + f.fileName + " (" + name + "): the row at line " +
             std::to_string(lineNumber) + " " + what + ": \"" + text + "\"",
         49);
  };
  if (t.size() < 4) bad("does not begin with year, month, day and hour", Cut(line));
  long d[4] = {};
  for (int k = 0; k < 4; ++k) {
    const std::string text = Text(line, t[static_cast<std::size_t>(k)]);
    if (text.size() > kMaxHeaderToken || !ParseLong(text, d[k]))
      bad("does not begin with year, month, day and hour as whole numbers", text);
  }
  // The file order is year, month, day, hour, while the date is filled from hour to year.
  date = {d[3], d[2], d[1], d[0]};
  // The end row. It is tested on the year as written and before the calendar check, which would
  // reject month 0 and day 0. The hour plays no part, and nothing else in the row is looked at.
  if (d[0] == 0 && d[1] == 0 && d[2] == 0) {
    zeroDate = true;
    return true;
  }
  // Index of the first token behind the date and the additional columns: with two additional
  // columns it is 6, the seventh column.
  const std::size_t first = 4 + static_cast<std::size_t>(f.additionalColumns);
  for (std::size_t k = 4; k < first && k < t.size(); ++k)
    if (t[k].length > kMaxHeaderToken)
      bad("holds an additional column longer than " + std::to_string(kMaxHeaderToken) +
              " characters",
          Text(line, t[k]));
  // A search for a date ends here, so rows before the start row may hold impossible dates or too
  // few values without stopping the run.
  if (!values && !gridName) return true;
  // A row that is used must carry a date of the calendar.
  const long year = StationYear(d[0]);
  // The month is tested first, so that DaysInMonth is only asked about months 1 to 12, and it gets
  // the completed year because the length of February depends on it. Both hour 0 and hour 24 are
  // accepted.
  if (d[1] < 1 || d[1] > 12 || d[2] < 1 || d[2] > torrix::DaysInMonth(d[1], year) || d[3] < 0 ||
      d[3] > 24)
    bad("holds no date of the calendar: year " + std::to_string(d[0]) + ", month " +
            std::to_string(d[1]) + ", day " + std::to_string(d[2]) + ", hour " +
            std::to_string(d[3]) + " (months 1 to 12, days 1 to the length of the month, " +
            "hours 0 to 24)",
        Cut(line));
  if (gridName) {
    if (t.size() <= first)
      bad("holds no grid file name after the date and the additional columns", Cut(line));
    if (t[first].length > kMaxControlLine)
      bad("holds a grid file name longer than " + std::to_string(kMaxControlLine) + " characters",
          Text(line, t[first]).substr(0, 60) + "...");
    *gridName = Text(line, t[first]);
    // Text behind the grid name is not examined.
    return true;
  }
  // One past the last station's token: with first = 6 and three stations the values are tokens 6,
  // 7 and 8 and last is 9.
  const std::size_t last = first + static_cast<std::size_t>(f.n);
  if (t.size() < last)
    bad("holds " + std::to_string(t.size() > first ? t.size() - first : 0) + " values for " +
            std::to_string(f.n) + " stations",
        Cut(line));
  for (std::size_t k = first; k < last; ++k) {
    double v = 0.0;
    const std::string text = Text(line, t[k]);
    // ParseDouble refuses nan and infinities as well as words. IsNonFiniteNumber then separates
    // the two: a word stops the run, a number that is not finite becomes the missing marker.
    if (!torrix::ParseDouble(text, v)) {
      if (!IsNonFiniteNumber(text))
        bad("holds a value of station " + std::to_string(k - first + 1) + " (column " +
                std::to_string(k + 1) + ") that is no number",
            text);
      // Such values have always counted as missing; files written with them go on so.
      if (!f.nonFiniteReported)
        *log << "WARNING: " << f.fileName << " (" << name << "), line " << lineNumber << ", column "
             << k + 1 << ": the value \"" << text << "\" of station " << k - first + 1
             << " is no finite number; it is taken as missing, as every such value of the file"
             << "[end-entry]";
      // Stays set for the file, so a file full of such values gives one warning and not one per
      // row.
      f.nonFiniteReported = true;
      v = Missing();
    }
    // Stations count from 1: token first goes to values[1], and values[0] is not written.
    values[k - first + 1] = Stored(v);
  }
  // A number after the last station's value belongs to no station.
  if (last < t.size()) {
    // Only the token directly behind the values decides. With two stations, "3.1 4.2 checked 2" is
    // accepted, since "checked" begins a comment, while "3.1 4.2 2" is an error.
    const std::string text = Text(line, t[last]);
    double v = 0.0;
    if (torrix::ParseDouble(text, v) || IsNonFiniteNumber(text))
      bad("holds a value in column " + std::to_string(last + 1) + " after the " +
              Plural(f.n, "station", "stations") + " that lines 2 to 4 list (\"" + text +
              "\"); every station needs its altitude, x and y",
          Cut(line));
  }
  // What follows the last value is a comment of limited length.
  const std::size_t afterValues = t[last - 1].start + t[last - 1].length;
  // The blanks between the last value and the comment count towards the length; those at the end
  // of the line, including the line end, do not.
  std::size_t restLength = line.size() - afterValues;
  while (restLength > 0 && IsSpace(line[afterValues + restLength - 1]))
    --restLength;
  if (restLength >= RowTextLimit(file))
    bad("has " + std::to_string(restLength) + " characters after its last value (at most " +
            std::to_string(RowTextLimit(file) - 1) + ")",
        Cut(line.substr(afterValues)));
  return true;
}

// Requires each row to be strictly later than the one before and then records it for the next
// call. It completes the year itself, so callers may pass it raw or completed. Giving it the same
// row twice fails, so whoever reads rows again must first set lastRowLine to 0.
void meteointerpol::CheckRowOrder(int file, const torrix::ModelDate& rowDate, long lineNumber) {
  stationfile& f = files[static_cast<std::size_t>(file)];
  torrix::ModelDate date = rowDate;
  date.year = StationYear(date.year);
  // lastRowLine 0 stands for "no row yet": the first row after a reset is taken without a
  // comparison.
  if (f.lastRowLine > 0 && torrix::dateindex(date) <= torrix::dateindex(f.lastRowDate))
    Fail("error reading " + f.fileName + " (" + name + "): the row at line " +
             std::to_string(lineNumber) + " is dated " + DateText(date) +
             (SameDate(date, f.lastRowDate) ? ", as is" : ", before") + " the row at line " +
             std::to_string(f.lastRowLine) + " (" + DateText(f.lastRowDate) +
             "): the rows must follow each other in time, one row per date",
         49);
  f.lastRowDate = date;
  f.lastRowLine = lineNumber;
}

// Has to run before any row with values is parsed: it sets the station count that decides how many
// columns a row needs, and sizes the arrays. The altitude row alone determines the count; the x
// and y rows are then held against it.
void meteointerpol::ReadStationDescription(int file) {
  stationfile& f = files[static_cast<std::size_t>(file)];
  *log << "reading station description for " << name << " from " << f.fileName << " ..."
       << "[end-entry]";
  std::FILE* in = std::fopen(f.fileName.c_str(), "rt");
  if (!in) {
    *log << "FATAL: \nerror opening " << f.fileName << "[end-entry]";
    throw 49;
  }
  std::string line, row[3];
  // The first line is read and dropped. The file is closed before anything is judged, so none of
  // the errors below leaves it open.
  const bool complete = torrix::ReadLine(in, line) && torrix::ReadLine(in, row[0]) &&
                        torrix::ReadLine(in, row[1]) && torrix::ReadLine(in, row[2]);
  CloseInput(in, f.fileName);
  const char* what[3] = {"altitude", "x", "y"};
  if (!complete)
    Fail("the station file " + f.fileName + " (" + name + ") ends before its " +
             "altitude, x and y rows (lines 2 to 4)",
         49);

  // Stations: the numbers of the altitude row after the date and the additional columns; a
  // word that is no number ends them (the rest is a comment).
  const std::size_t first = 4 + static_cast<std::size_t>(f.additionalColumns);
  std::vector<Token> t;
  Tokenize(row[0], t);
  int n = 0;
  // Without additional columns, the row "0 0 0 0 120 340 m" gives two stations, as "m" ends the
  // count. A "nan" is counted too, so that the loop below rejects it by column instead of the
  // station list silently ending there.
  for (std::size_t k = first; k < t.size(); ++k) {
    double v = 0.0;
    const std::string text = Text(row[0], t[k]);
    if (!torrix::ParseDouble(text, v) && !IsNonFiniteNumber(text)) break;
    ++n;
  }
  if (n < 1)
    Fail("the altitude row (line 2) of " + f.fileName + " (" + name + ") holds no station after " +
             std::to_string(first) + " date and additional columns: \"" + Cut(row[0]) + "\"",
         49);
  f.n = n;
  *log << " (" << n << ") Stationen "
       << "[end-entry]";
  // One element more than there are stations, because stations are numbered from 1 and element 0
  // stays unused.
  const std::size_t size = static_cast<std::size_t>(n + 1);
  f.values.assign(size, Missing());
  f.altitude.assign(size, 0.0);
  f.x.assign(size, 0.0);
  f.y.assign(size, 0.0);
  f.distance.assign(size, 0.0);
  // Until a rotation is set up, the rotated positions are the plain ones. These are pointers into
  // f.x and f.y, so they are taken after the assign calls, and resizing either vector later would
  // leave them dangling.
  f.xRotated = f.x.data();
  f.yRotated = f.y.data();
  std::vector<double>* targets[3] = {&f.altitude, &f.x, &f.y};
  const char* units[3] = {"altitude [m]", "x coordinate [m]", "y coordinate [m]"};
  // r picks the row, its name, its unit and the vector it fills; row r is line r + 2 of the file.
  for (int r = 0; r < 3; ++r) {
    const std::string where = "the " + std::string(what[r]) + " row (line " +
                              std::to_string(r + 2) + ") of " + f.fileName + " (" + name + ")";
    Tokenize(row[r], t);
    if (t.size() < first + size - 1)
      Fail(where + " holds " + std::to_string(t.size() > first ? t.size() - first : 0) +
               " values for " + std::to_string(n) + " stations: \"" + Cut(row[r]) + "\"",
           49);
    for (std::size_t k = 0; k < first; ++k)
      if (t[k].length > kMaxHeaderToken)
        Fail("the " + std::string(what[r]) + " row of " + f.fileName + " (" + name +
                 ") holds a date or additional column longer than " +
                 std::to_string(kMaxHeaderToken) + " characters: \"" + Text(row[r], t[k]) + "\"",
             49);
    for (int s = 1; s <= n; ++s) {
      const std::size_t k = first + static_cast<std::size_t>(s) - 1;
      const std::string text = Text(row[r], t[k]);
      // Altitudes and positions have to be finite: unlike the values of the dated rows, "nan" is
      // an error here and is not turned into the missing marker.
      if (!torrix::ParseDouble(text, (*targets[r])[static_cast<std::size_t>(s)]))
        Fail(where + " holds \"" + text + "\" in column " + std::to_string(k + 1) + " where the " +
                 units[r] + " of station " + std::to_string(s) + " must stand as a finite number",
             49);
    }
    // A further number would be a station that the altitude row does not list.
    if (r > 0 && first + size - 1 < t.size()) {
      // Index of the token behind the last station. The altitude row is exempt because its own
      // count ended at the first token that is no number, so none can follow directly.
      const std::size_t k = first + size - 1;
      const std::string text = Text(row[r], t[k]);
      double v = 0.0;
      if (torrix::ParseDouble(text, v) || IsNonFiniteNumber(text))
        Fail(where + " holds a value for station " + std::to_string(n + 1) + " (\"" + text +
                 "\", column " + std::to_string(k + 1) + "), but the altitude row (line 2) lists " +
                 Plural(n, "station", "stations") + ": \"" + Cut(row[0]) + "\"",
             49);
    }
  }
}

// Methods 6 and 8 read the second file's values at the first file's corners and mesh nodes by
// station number: a station more or less, or one elsewhere, would read past the values or mix
// two places without a sign in the results.
void meteointerpol::CheckSecondStationFile() {
  const stationfile& first = files[0];
  const stationfile& second = files[1];
  const std::string head = "\n------- Error 73 in Interpolation input data ---------\n";
  const std::string terminated = "------- Program terminated due to input data error ---------\n\n";
  // Must come before the comparison of the stations, which uses the first file's count to index
  // the second file's arrays.
  if (second.n != first.n)
    Fail(head + "meteorological station files " + second.fileName + " \nand " + first.fileName +
             " contain a different number of stations \n(" + std::to_string(second.n) + " and " +
             std::to_string(first.n) + ", resp.)\n" +
             "these data has to be identical in both files for interpolation method 6\n" +
             terminated,
         73);
  // The parsed numbers are compared exactly and in order: "100" and "100.0" agree, 100 and 100.01
  // do not, and the same stations in another order are an error.
  for (int s = 1; s <= first.n; ++s) {
    if (second.altitude[s] == first.altitude[s] && second.x[s] == first.x[s] &&
        second.y[s] == first.y[s])
      continue;
    auto place = [s](const stationfile& f) {
      return "\nH: " + torrix::RoundTripText(f.altitude[s]) +
             ",\tX: " + torrix::RoundTripText(f.x[s]) + "\tY: " + torrix::RoundTripText(f.y[s]);
    };
    Fail(head + "Altitude and/or coordinates of station " + std::to_string(s) +
             " are different in\nmeteorological station files " + second.fileName + place(second) +
             "\nand\n" + first.fileName + place(first) + "\n" +
             "These data has to be identical in both files for interpolation method 6\n" +
             terminated,
         73);
  }
}

// The search of the start row, shared by the station files and the grid list.
void meteointerpol::FindStationStartDate(int file) {
  // Scans the dated rows for the start date without looking at their values, then parses the
  // matching row a second time for its contents. It leaves both the place of the start row, for
  // ResetInput and FirstTwoRows, and the place behind it, for the next read.
  stationfile& f = files[static_cast<std::size_t>(file)];
  const torrix::ModelDate& start = startDate;
  *log << "looking for starting date " << start.day << "." << start.month << "." << start.year
       << " for " << name << " in " << f.fileName;
  // Binary mode makes the offsets from ftell plain byte counts, which the later reads seek to
  // after opening the file anew.
  std::FILE* in = std::fopen(f.fileName.c_str(), "rb");
  if (!in) {
    *log << "[end-entry]";
    *log << "FATAL: \nerror opening file " << f.fileName << "[end-entry]";
    throw 49;
  }
  std::string line;
  long lineNumber = 0;
  // The four description lines are counted too, so that reported line numbers match those of the
  // file.
  for (int k = 0; k < 4; ++k)
    if (torrix::ReadLine(in, line)) ++lineNumber;
  const bool list = method == 9;
  try {
    while (true) {
      // Taken before the row is read, so it is the offset of the row itself and becomes
      // startPosition if the row matches.
      const long offset = std::ftell(in);
      if (!torrix::ReadLine(in, line)) break;
      ++lineNumber;
      torrix::ModelDate date;
      bool zeroDate = false;
      if (!ParseStationRow(file, line, lineNumber, date, nullptr, zeroDate, nullptr)) continue;
      // An end row before the start date counts like the end of the file: nothing behind it is
      // searched, and the search fails with 51.
      if (zeroDate) break;
      date.year = StationYear(date.year);
      if (date.day == 1 && (date.hour == 0 || date.hour > 23)) *log << ".";
      // Only the row's year has been completed, so startDate must already carry the full year.
      if (!SameDate(date, start)) continue;
      if (list)
        ParseStationRow(file, line, lineNumber, date, nullptr, zeroDate, &currentGridName);
      else
        ParseStationRow(file, line, lineNumber, date, f.values.data(), zeroDate, nullptr);
      // The second parse has written the year as it stands in the file, so it is completed once
      // more.
      date.year = StationYear(date.year);
      f.date = date;
      f.equalValues = 0;
      f.startPosition = offset;
      f.readPosition = std::ftell(in);
      f.startLine = f.line = lineNumber;
      f.readLine = lineNumber + 1;
      // Starts a new sequence: CheckRowOrder takes the start row without a comparison, and the
      // rows read next must be later than it.
      f.lastRowLine = 0;
      CheckRowOrder(file, date, lineNumber);
      *log << "[end-entry]";
      CloseInput(in, f.fileName);
      return;
    }
  } catch (int) {
    std::fclose(in);
    throw;
  }
  std::fclose(in);
  *log << "[end-entry]";
  *log << "FATAL: \nfile " << f.fileName << " dosnt contain date " << start.day << "."
       << start.month << "." << start.year << ", hour " << start.hour << "(feof)!"
       << "[end-entry]";
  throw 51;
}

void meteointerpol::FindGridListStartDate() {
  // The grid list is kept as files[0]; the shared search tells it apart by method 9 and stores a
  // grid name instead of values.
  FindStationStartDate(0);
}

// Reads up to capacity rows from readPosition on and moves readPosition and readLine behind them,
// so that the next call continues there. Afterwards currentRow is 1, or 0 if there was no row
// left.
void meteointerpol::FillStationBuffer(int file) {
  stationfile& f = files[static_cast<std::size_t>(file)];
  std::FILE* in = OpenInput(f.fileName, "rb", "FATAL: \nerror opening file ");
  std::string line;
  long rows = 0;
  try {
    std::fseek(in, f.readPosition, SEEK_SET);
    // readLine is the number of the next line to read, while lineNumber is that of the last one
    // read.
    long lineNumber = f.readLine - 1;
    const std::size_t width = static_cast<std::size_t>(f.n + 1);
    while (rows < f.capacity) {
      if (!torrix::ReadLine(in, line)) break;
      ++lineNumber;
      torrix::ModelDate date;
      bool zeroDate = false;
      // Rows lie one after another in a flat array, row r from element r * width on, with rows and
      // stations both counted from 1. With three stations width is 4, and station 3 of row 2 is
      // element 11. Row capacity must still fit, so capacity + 1 rows are needed.
      double* values = &f.rowValues[static_cast<std::size_t>(rows + 1) * width];
      // A blank row is skipped before rows is increased, so it costs no place in the buffer.
      if (!ParseStationRow(file, line, lineNumber, date, values, zeroDate, nullptr)) continue;
      // The end row is kept out of the order check: its year 0 would be completed to 1900 and it
      // would seem to lie before the data.
      if (!zeroDate) CheckRowOrder(file, date, lineNumber);
      ++rows;
      // An end row is stored as well, with its zero date and no values of its own.
      // ReadNextStationRow thereby meets it only after the rows in front of it have been
      // delivered.
      f.rowDates[static_cast<std::size_t>(rows)] = date;
      f.rowLines[static_cast<std::size_t>(rows)] = lineNumber;
      if (zeroDate) break; // the end row; nothing after it is data
    }
    f.readPosition = std::ftell(in);
    f.readLine = lineNumber + 1;
  } catch (int) {
    std::fclose(in);
    throw;
  }
  f.rowsInBuffer = rows;
  // Not a single row was left. dataRanOut distinguishes this from reaching the end date, which
  // sets endOfData alone; CheckInputsTogether depends on the difference.
  if (rows == 0) endOfData = dataRanOut = true;
  f.currentRow = rows > 0 ? 1 : 0;
  CloseInput(in, f.fileName);
}

// Delivers the next row of one file into f.values and f.date, refilling the buffer when it is used
// up. When the data end, f.values keeps the previous row.
void meteointerpol::ReadNextStationRow(int file) {
  stationfile& f = files[static_cast<std::size_t>(file)];
  // f.date is still the row delivered last. Once that has reached the end date nothing more is
  // read, so a file may go on beyond it; dataRanOut stays as it is.
  if (torrix::dateindex(f.date) >= endIndex) {
    endOfData = true;
    return;
  }
  // currentRow is the row to deliver next. With 40 rows read into a buffer of 100, row 41 triggers
  // a refill, which then finds nothing and ends the data.
  if (f.currentRow > f.rowsInBuffer || f.currentRow < 1) {
    FillStationBuffer(file);
    if (endOfData) return;
  }
  const torrix::ModelDate& date = f.rowDates[static_cast<std::size_t>(f.currentRow)];
  f.date = date;
  // The zero date is recognised before the year is completed. f.date holds it by then, which is
  // why ReadNextRows compares the files' dates only while the data go on.
  if (date.year == 0 && date.month == 0 && date.day == 0) {
    endOfData = dataRanOut = true;
    return;
  }
  f.date.year = StationYear(f.date.year);
  f.line = f.rowLines[static_cast<std::size_t>(f.currentRow)];
  const std::size_t width = static_cast<std::size_t>(f.n + 1);
  const double* values = &f.rowValues[static_cast<std::size_t>(f.currentRow) * width];
  for (int s = 1; s <= f.n; ++s)
    f.values[static_cast<std::size_t>(s)] = values[s];
  ComputeEqualValues(f);
  ++f.currentRow;
}

// Moves to the next grid in the list. Unlike a station file, the list is read row by row without a
// buffer and stays open until the end date, its last row or ResetInput.
void meteointerpol::ReadNextGridName() {
  stationfile& f = files[0];
  if (torrix::dateindex(f.date) >= endIndex) {
    endOfData = true;
    if (f.file) CloseInput(f.file, f.fileName);
    return;
  }
  // After the data ran out the file is closed, and without this a further call would open it and
  // read again. ResetInput clears the flag.
  if (endOfData) return;
  if (!f.file) {
    f.file = OpenInput(f.fileName, "rb", "FATAL: \nerror opening file ");
    std::fseek(f.file, f.readPosition, SEEK_SET);
  }
  std::string line;
  long lineNumber = f.readLine - 1;
  while (true) {
    if (!torrix::ReadLine(f.file, line)) {
      // A list that ends before the end date ends the data.
      endOfData = dataRanOut = true;
      CloseInput(f.file, f.fileName);
      return;
    }
    ++lineNumber;
    torrix::ModelDate date;
    bool zeroDate = false;
    std::string gridName;
    // The name goes to a local first, so currentGridName changes only once a row has passed all
    // checks and the previous grid stays named when the list ends.
    if (!ParseStationRow(0, line, lineNumber, date, nullptr, zeroDate, &gridName)) continue;
    if (zeroDate) {
      endOfData = dataRanOut = true;
      CloseInput(f.file, f.fileName);
      return;
    }
    CheckRowOrder(0, date, lineNumber);
    date.year = StationYear(date.year);
    f.date = date;
    currentGridName = gridName;
    f.readPosition = std::ftell(f.file);
    f.line = lineNumber;
    f.readLine = lineNumber + 1;
    return;
  }
}

// Returns false for a blank row and throws on a malformed one. An end row sets zeroDate and leaves
// record as it was. The year is returned as written, for RegressionYear to complete.
bool meteointerpol::ParseRegressionTextRow(const std::string& line, long offset,
                                           torrix::ModelDate& date, regressionrecord& record,
                                           bool& zeroDate) {
  std::vector<Token> t;
  Tokenize(line, t);
  zeroDate = false;
  if (t.empty()) return false;
  std::size_t length = line.size();
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
    --length;
  // Regression rows are not counted by line, so the messages name the byte where the row starts.
  // The length excludes the line end and must stay below the limit.
  if (length >= kMaxControlLine)
    Fail("error reading " + regression.fileName + " (" + name + "): the row at byte " +
             std::to_string(offset) + " has " + std::to_string(length) +
             " characters; a row is shorter than " + std::to_string(kMaxControlLine),
         49);
  long d[4] = {};
  double v[11] = {};
  // sscanf stops at the first field that does not fit and returns how many it has read, so 15
  // means a full date and all coefficients. Text behind the last value is ignored, and "nan" is
  // read as a number, which StoreRegressionValues turns into the missing marker.
  const int read = std::sscanf(line.c_str(), "%ld%ld%ld%ld%lf%lf%lf%lf%lf%lf%lf%lf%lf%lf%lf", &d[0],
                               &d[1], &d[2], &d[3], &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                               &v[7], &v[8], &v[9], &v[10]);
  // Comes before the test for 15 fields because an end row may be as short as "0 0 0"; its hour is
  // then taken as 0.
  if (read >= 3 && d[0] == 0 && d[1] == 0 && d[2] == 0) {
    date = {read >= 4 ? d[3] : 0, 0, 0, 0};
    zeroDate = true;
    return true;
  }
  if (read != 15)
    Fail("error reading " + regression.fileName + " (" + name + "): the row at byte " +
             std::to_string(offset) +
             " does not hold year, month, day, hour and the 11 values a1 b1 h1 a2 b2 h2 a3 b3 c0 "
             "cx cy: \"" +
             Cut(line) + "\"",
         49);
  date = {d[3], d[2], d[1], d[0]};
  StoreRegressionValues(v, Missing(), record);
  return true;
}

namespace {

// One binary regression record; false at the end of the file.
bool ReadBinaryRegression(std::FILE* in, torrix::ModelDate& date, regressionrecord& record,
                          double missing) {
  unsigned char bytes[kRegressionRecordBytes];
  // A shorter remainder at the end of the file is treated like the end of the file, not as an
  // error.
  if (std::fread(bytes, 1, kRegressionRecordBytes, in) != kRegressionRecordBytes) return false;
  std::int64_t d[4];
  double v[11];
  // Copied instead of cast, as the byte buffer need not be aligned for 8-byte numbers. The date is
  // stored as year, month, day, hour in the machine's own byte order.
  std::memcpy(d, bytes, sizeof d);
  std::memcpy(v, bytes + sizeof d, sizeof v);
  date = {static_cast<long>(d[3]), static_cast<long>(d[2]), static_cast<long>(d[1]),
          static_cast<long>(d[0])};
  StoreRegressionValues(v, missing, record);
  return true;
}

} // namespace

bool meteointerpol::ReadRegressionRow(std::FILE* in, bool text, std::string& line, long& offset,
                                      torrix::ModelDate& date, regressionrecord& record,
                                      bool& zeroDate) {
  // Gives the next row of either format, passing over blank text rows; false means the end of the
  // file. The end row counts as a row, so callers must look at zeroDate, and the year is not
  // completed yet.
  while (true) {
    // Taken anew for each attempt, so after blank rows it is the offset of the row returned and
    // not of the first blank one.
    offset = std::ftell(in);
    // Cleared because an end row fills in only part of these; nothing of an earlier row may show
    // through.
    date = torrix::ModelDate{};
    record = regressionrecord{};
    zeroDate = false;
    if (!text) {
      if (!ReadBinaryRegression(in, date, record, Missing())) return false;
      zeroDate = date.year == 0 && date.month == 0 && date.day == 0;
      return true;
    }
    if (!torrix::ReadLine(in, line)) return false;
    if (ParseRegressionTextRow(line, offset, date, record, zeroDate)) return true;
  }
}

void meteointerpol::FindRegressionStartDate(int set) {
  regressionset& r = regression;
  const torrix::ModelDate& start = startDate;
  *log << "looking for starting date " << start.day << "." << start.month << "." << start.year
       << " for " << name << " in " << r.fileName;
  std::FILE* in = std::fopen(r.fileName.c_str(), "rb");
  if (!in) {
    *log << "[end-entry]";
    *log << "FATAL: \nerror opening file " << r.fileName << "[end-entry]";
    throw 49;
  }
  unsigned char head[5] = {};
  const std::size_t got = std::fread(head, 1, 5, in);
  // A text file is recognised by the letters "jr" and "mo" at the start of its header, the third
  // character being free. Anything else is read as binary records, whose first eight bytes are a
  // year.
  r.text =
      (got == 5 && head[0] == 'j' && head[1] == 'r' && head[3] == 'm' && head[4] == 'o') ? 1 : 0;
  std::string line;
  if (r.text) {
    // The fread above has already taken five characters, so this skips the remainder of the header
    // and the first row comes next.
    torrix::ReadLine(in, line); // the rest of the header line
  } else {
    // A binary file has no header: the five bytes belong to the first record, which must be read
    // from its beginning.
    std::fseek(in, 0, SEEK_SET);
  }
  try {
    long offset = 0;
    torrix::ModelDate date;
    regressionrecord record;
    bool zeroDate = false;
    while (ReadRegressionRow(in, r.text != 0, line, offset, date, record, zeroDate)) {
      if (zeroDate) break;
      date.year = RegressionYear(date.year);
      if (date.day == 1 && (date.hour == 0 || date.hour > 23)) *log << ".";
      if (!SameDate(date, start)) continue;
      // The start row's coefficients are in use from here on, without passing through the buffer.
      r.current = record;
      currentDate = date;
      // startPosition leads back to the start row, readPosition to the row behind it, as with the
      // station files.
      r.startPosition = offset;
      r.readPosition = std::ftell(in);
      *log << "[end-entry]";
      CloseInput(in, r.fileName);
      return;
    }
  } catch (int) {
    std::fclose(in);
    throw;
  }
  std::fclose(in);
  *log << "[end-entry]";
  *log << "FATAL: \nEOF reached: " << r.fileName << ", date " << start.day << "." << start.month
       << "." << start.year << ", " << start.hour << ". h not found!"
       << "[end-entry]";
  throw 51;
}

// The counterpart of FillStationBuffer: rows are stored from 1 on, an end row is kept as a marker
// with its zero date, and readPosition moves behind what was read.
void meteointerpol::FillRegressionBuffer(int set) {
  regressionset& r = regression;
  std::FILE* in = r.text ? OpenInput(r.fileName, "rb", "FATAL: \nerror opening file ")
                         : std::fopen(r.fileName.c_str(), "rb");
  if (!in) {
    *log << "FATAL: error opening regression file " << r.fileName << " in binary mode"
         << "[end-entry]";
    throw 49;
  }
  long rows = 0;
  try {
    std::fseek(in, r.readPosition, SEEK_SET);
    std::string line;
    while (rows < r.capacity) {
      long offset = 0;
      torrix::ModelDate date;
      regressionrecord record;
      bool zeroDate = false;
      if (!ReadRegressionRow(in, r.text != 0, line, offset, date, record, zeroDate)) break;
      ++rows;
      r.rowDates[static_cast<std::size_t>(rows)] = date;
      r.rows[static_cast<std::size_t>(rows)] = record;
      if (zeroDate) break;
    }
    r.readPosition = std::ftell(in);
  } catch (int) {
    std::fclose(in);
    throw;
  }
  r.rowsInBuffer = rows;
  // Reading nothing at all ends the data of the whole input, and as in FillStationBuffer it is
  // marked as run out.
  if (rows == 0) endOfData = dataRanOut = true;
  r.currentRow = rows > 0 ? 1 : 0;
  CloseInput(in, r.fileName);
}

void meteointerpol::ReadNextRegressionRow(int set) {
  regressionset& r = regression;
  // Method 3 is exempt because ReadNextRows has just set currentDate to the new station row. If
  // that row is the one at the end date, the regression row for it has still to be read, and this
  // test would drop it.
  if (torrix::dateindex(currentDate) >= endIndex && method != 3) {
    endOfData = true;
    return;
  }
  if (r.currentRow > r.rowsInBuffer || r.currentRow < 1) {
    FillRegressionBuffer(set);
    if (endOfData) return;
  }
  const torrix::ModelDate& date = r.rowDates[static_cast<std::size_t>(r.currentRow)];
  // Overwrites the date that the station files gave; ReadNextRows keeps a copy of that for its
  // comparison.
  currentDate = date;
  if (date.year == 0 && date.month == 0 && date.day == 0) {
    endOfData = dataRanOut = true;
    return;
  }
  // Reached only for a row with data, so after an end row r.current still holds the last valid
  // coefficients.
  r.current = r.rows[static_cast<std::size_t>(r.currentRow)];
  currentDate.year = RegressionYear(currentDate.year);
  ++r.currentRow;
}

void meteointerpol::ReadDataForDate() {
  ReadNextRows();
  // currentDate can be the zero date of an end row once the data have ended. lastDate keeps the
  // last date delivered, which Describe reports for inputs that ran out.
  if (!endOfData) lastDate = currentDate;
}

void meteointerpol::ReadNextRows() {
  if (method == 9) {
    ReadNextGridName();
    currentDate = files[0].date;
    return;
  }
  const bool stations = method != 2;
  if (stations) {
    // Each station file moves on by one row before the dates are compared, so all of them must
    // hold the same dates in the same order.
    for (int i = 0; i < settings.stationFileCount; ++i)
      ReadNextStationRow(i);
    currentDate = files[0].date;
    bool differ = false;
    for (const stationfile& f : files)
      differ = differ || !SameDate(f.date, files[0].date);
    // When a file has just ended, its date is zero or that of an older row, and a difference would
    // mean nothing.
    if (differ && !endOfData) {
      *log << "FATAL: error reading date from stationfiles:";
      for (const stationfile& f : files)
        *log << "file " << f.fileName << ": YYYY=" << f.date.year << ", MM=" << f.date.month
             << ", DD=" << f.date.day << ", HH=" << f.date.hour;
      *log << "[end-entry]";
      throw 73;
    }
  }
  if (method == 2 || method == 3) {
    // Once the station file has ended there is no further row to compare with.
    if (method == 3 && endOfData) return;
    // Copied, since ReadNextRegressionRow replaces currentDate with the date of its own row.
    const torrix::ModelDate expected = currentDate;
    ReadNextRegressionRow(1);
    if (method == 3 && !endOfData && !SameDate(expected, currentDate)) {
      *log << "FATAL: "
              "-----------------------------------------------------------------------------\n"
              "error in date column of "
           << name << " for IDW*Regress \n\nDate from station/regress file " << files[0].fileName
           << ":\n"
           << expected.day << "." << expected.month << "." << expected.year << " " << expected.hour
           << " h\n\nbut date from regres file " << regression.fileName << ":\n"
           << currentDate.day << "." << currentDate.month << "." << currentDate.year << " "
           << currentDate.hour
           << " h\n\n-----------------------------------------------------------------------------"
              "\n"
           << "[end-entry]";
      throw 52;
    }
  }
}

// Puts the reading back to the start row, which is then the first row delivered again. It uses the
// positions that the search for the start date stored, so that search must have run.
void meteointerpol::ResetInput() {
  endOfData = dataRanOut = false;
  lastDate = startDate;
  if (method == 9) {
    stationfile& f = files[0];
    // Closing makes the next ReadNextGridName open the list again and seek to the start row.
    if (f.file) CloseInput(f.file, f.fileName);
    f.readPosition = f.startPosition;
    f.readLine = f.line = f.startLine;
    // Without this the start row would be compared with the last row read before the reset and
    // refused as earlier.
    f.lastRowLine = 0;
    f.date = startDate;
    return;
  }
  if (method != 2)
    for (stationfile& f : files) {
      f.readPosition = f.startPosition;
      f.readLine = f.line = f.startLine;
      f.lastRowLine = 0;
      f.rowsInBuffer = 0;
      // A row beyond rowsInBuffer makes the next read refill from readPosition instead of
      // delivering old rows.
      f.currentRow = f.capacity + 1;
      f.date = startDate;
    }
  if (method == 2 || method == 3) {
    regression.readPosition = regression.startPosition;
    regression.rowsInBuffer = 0;
    regression.currentRow = regression.capacity + 1;
    // ReadNextRegressionRow compares currentDate with the end date, so a value left from the end
    // of a run would stop the next one at once.
    currentDate = startDate;
  }
}

// The inputs together. The model date of a step is the date of the first input; every other
// input must stand at the same date. Each input checks its own rows; whether the inputs agree,
// and which file lacks a row when they do not, only shows when they are compared after every
// one of them has moved on.
std::string meteointerpol::Position() const {
  // Regression files have no line count, so only the name is given. With several station files the
  // line is that of the first.
  if (method == 2) return regression.fileName;
  if (files.empty()) return "";
  const stationfile& f = files[0];
  return f.fileName + ", line " + std::to_string(f.line);
}

// Looks ahead for the date that follows the start row without moving the input: it opens the file
// separately and leaves the read positions and buffers alone. hasSecond stays false when the start
// is already the end date, or when no further row with data follows.
meteointerpol::StartRows meteointerpol::FirstTwoRows() {
  StartRows rows;
  rows.first = startDate;
  const bool more = torrix::dateindex(startDate) < endIndex;
  if (method == 2) {
    regressionset& r = regression;
    rows.file = r.fileName;
    std::FILE* in = OpenInput(r.fileName, "rb", "FATAL: \nerror opening file ");
    try {
      std::fseek(in, r.startPosition, SEEK_SET);
      std::string line;
      long offset = 0;
      regressionrecord record;
      bool zeroDate = false;
      torrix::ModelDate date;
      // The start row, then the next one.
      if (ReadRegressionRow(in, r.text != 0, line, offset, date, record, zeroDate) && more &&
          ReadRegressionRow(in, r.text != 0, line, offset, date, record, zeroDate) && !zeroDate) {
        date.year = RegressionYear(date.year);
        rows.second = date;
        rows.hasSecond = true;
      }
    } catch (int) {
      std::fclose(in);
      throw;
    }
    CloseInput(in, r.fileName);
    return rows;
  }
  stationfile& f = files[0];
  rows.file = f.fileName;
  rows.firstLine = f.startLine;
  std::FILE* in = OpenInput(f.fileName, "rb", "FATAL: \nerror opening file ");
  try {
    std::fseek(in, f.startPosition, SEEK_SET);
    std::string line;
    // The number of the row that the next ReadLine delivers, since the file stands at the start
    // row.
    long lineNumber = f.startLine;
    torrix::ModelDate date;
    bool zeroDate = false;
    // Two rows give the model step; a third row of the run dated before the second would make
    // that step look wrong to every module, so the order of the three is checked here, with
    // the message the reading gives (the reading's own order record is left as it was).
    const torrix::ModelDate keptDate = f.lastRowDate;
    const long keptLine = f.lastRowLine;
    // Begins an order check of its own, so that the start row is not compared with rows the actual
    // reading has already reached.
    f.lastRowLine = 0;
    if (torrix::ReadLine(in, line) && more) {
      if (ParseStationRow(0, line, lineNumber, date, nullptr, zeroDate, nullptr) && !zeroDate)
        CheckRowOrder(0, date, lineNumber);
      while (torrix::ReadLine(in, line)) {
        ++lineNumber;
        if (!ParseStationRow(0, line, lineNumber, date, nullptr, zeroDate, nullptr)) continue;
        if (zeroDate) break;
        CheckRowOrder(0, date, lineNumber);
        date.year = StationYear(date.year);
        // This is the third row: its order has been checked, which was all it was read for. With
        // rows at 1 h, 2 h and 1 h the check above has already thrown.
        if (rows.hasSecond) break;
        rows.second = date;
        rows.secondLine = lineNumber;
        rows.hasSecond = true;
        // With the second row at or beyond the end date, a third one is not part of the run and
        // its order does not matter.
        if (torrix::dateindex(date) >= endIndex) break;
      }
    }
    f.lastRowDate = keptDate;
    f.lastRowLine = keptLine;
  } catch (int) {
    std::fclose(in);
    throw;
  }
  CloseInput(in, f.fileName);
  return rows;
}

// To be called after every input has moved on by one row. It accepts the step if all stand at one
// date, warns once if the data of all have run out, and throws 52 if only some have run out or the
// dates differ.
void meteointerpol::CheckInputsTogether(const std::vector<meteointerpol*>& inputs) {
  std::vector<meteointerpol*> all, ranOut, goOn;
  // Null entries stand for inputs that are not in use and are left out.
  for (meteointerpol* m : inputs)
    if (m) all.push_back(m);
  if (all.empty()) return;
  // An input that stopped at the end date has endOfData without dataRanOut and therefore counts
  // among those that go on.
  for (meteointerpol* m : all)
    (m->endOfData && m->dataRanOut ? ranOut : goOn).push_back(m);
  meteointerpol& first = *all.front();
  diagstream* log = first.log;
  const std::string endText = DateText(first.endDate);

  if (!ranOut.empty() && goOn.empty()) {
    // Control files may give an end date beyond their data and let the data end the run.
    if (!first.endReported)
      *log << "WARNING: the data end before the end date " << endText << " of [model_time] in "
           << first.controlFileName << ": the last row of " << Describe(ranOut, false)
           << "; the run ends with that date"
           << "[end-entry]";
    // Set on all inputs and not just the first, so the warning is not repeated even if a later
    // call has another input in front.
    for (meteointerpol* m : all)
      m->endReported = true;
    return;
  }
  if (!ranOut.empty()) {
    *log << "FATAL: the data of " << Describe(ranOut, false) << " end before the end date "
         << endText << " of [model_time] in " << first.controlFileName << ", while "
         << Describe(goOn, true) << " go on: a file cut short, or an end row (0 0 0) too early"
         << "[end-entry]";
    throw 52;
  }

  // Every input goes on, or has reached the end date: all at one date.
  auto index = [](const meteointerpol* m) { return torrix::dateindex(m->currentDate); };
  // The earliest date is the one some input lacks: rows are delivered in order, so an input
  // standing later has passed it without a row. With A and B at 5 h and C at 6 h, the message says
  // that C has no row for 5 h.
  const meteointerpol* earliest = *std::min_element(
      all.begin(), all.end(),
      [&](const meteointerpol* a, const meteointerpol* b) { return index(a) < index(b); });
  std::vector<meteointerpol*> behind, ahead;
  for (meteointerpol* m : all)
    (index(m) == index(earliest) ? behind : ahead).push_back(m);
  if (ahead.empty()) return;
  *log << "FATAL: the inputs are at different dates: " << Describe(ahead, true)
       << (ahead.size() == 1 ? " has" : " have") << " no row for "
       << DateText(earliest->currentDate) << ", the date of " << Describe(behind, true)
       << ": every file needs one row per date, the same dates in all"
       << "[end-entry]";
  throw 52;
}
