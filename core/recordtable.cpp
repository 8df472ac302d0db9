// recordtable: a dated text table opened, checked and read one block of records at a time, with
// the date and values of the current record.
#include "core/recordtable.h"

#include "core/diagstream.h"
#include "core/signals.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <string_view>

namespace {

// '\r' counts as blank: the file is opened in binary mode, so the CR of a CR LF line end stays in
// the line and goes here as trailing white space.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Takes an int so that the result of peek(), EOF included, can be passed unconverted; EOF is
// simply no digit.
bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}

// The next white-space separated word of rest (empty at the end), which then starts behind it.
std::string_view NextWord(std::string_view& rest) {
  // From " 2001 5" this returns "2001" and leaves " 5". Both views point into the caller's text,
  // which must outlive them.
  std::size_t begin = 0;
  while (begin < rest.size() && IsBlank(rest[begin]))
    ++begin;
  std::size_t end = begin;
  while (end < rest.size() && !IsBlank(rest[end]))
    ++end;
  std::string_view word = rest.substr(begin, end - begin);
  rest.remove_prefix(end);
  return word;
}

bool OnlyBlanks(const std::string& text) {
  for (char c : text)
    if (!IsBlank(c)) return false;
  return true;
}

// A leading '+' is accepted as the stream reading did; from_chars does not take it.
std::string_view WithoutPlus(std::string_view word) {
  // The sign goes only before a digit or a point: "+.5" becomes ".5", while "+-5" keeps its plus
  // and is then refused instead of being read as -5.
  if (word.size() > 1 && word[0] == '+' && (IsDigit(word[1]) || word[1] == '.'))
    word.remove_prefix(1);
  return word;
}

bool ParseInt(std::string_view word, int& value) {
  word = WithoutPlus(word);
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The whole word must be used up: "12.5" stops at the point and fails, as does a number too
  // large for an int.
  return error == std::errc() && end == word.data() + word.size();
}

bool ParseNumber(std::string_view word, double& value) {
  word = WithoutPlus(word);
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // from_chars also reads "nan" and "inf", so finiteness is tested separately.
  return error == std::errc() && end == word.data() + word.size() && std::isfinite(value);
}

} // namespace

recordtable::recordtable() = default;

recordtable::recordtable(std::string fileName, int mode, long bufferBytes, diagstream* ds) {
  Open(std::move(fileName), mode, bufferBytes, ds);
}

recordtable::~recordtable() {
  if (is_open()) close();
}

// The file is closed and the state set before the throw, so a caller that catches the code finds a
// closed table in state 5.
void recordtable::Fail(const std::string& text, int code) {
  if (is_open()) close();
  state_ = kReadError;
  if (ds_)
    *ds_ << "FATAL: " << text << "[end-entry]";
  else
    std::cerr << "FATAL: " << text << std::endl;
  throw code;
}

// Words are cut off the front of the line one after another, first the four date parts, then
// values until no word is left. Bad input does not return from here: Fail throws.
long recordtable::ParseDataLine(const std::string& text, long lineNumber, record* into) {
  const std::string where =
      "time series file \"" + fileName_ + "\", line " + std::to_string(lineNumber) + ": ";
  std::string_view rest(text);
  static constexpr const char* kDateNames[] = {"year", "month", "day", "hour"};
  int date[4];
  for (int k = 0; k < 4; ++k) {
    std::string_view word = NextWord(rest);
    if (word.empty())
      Fail(where + "the line ends before the " + kDateNames[k] +
               "; a data line begins with the date as four integers: year month day hour",
           202);
    if (!ParseInt(word, date[k]))
      Fail(where + "the " + kDateNames[k] + " \"" + std::string(word) +
               "\" is not an integer; a data line begins with the date as four integers: year "
               "month day hour",
           202);
  }
  long count = 0;
  for (std::string_view word = NextWord(rest); !word.empty(); word = NextWord(rest)) {
    double value;
    if (!ParseNumber(word, value))
      Fail(where + "value " + std::to_string(count + 1) + " \"" + std::string(word) +
               "\" is not a finite decimal number",
           201);
    // Surplus values are counted but not stored: with 3 columns a line of 5 values writes 3, stays
    // inside its slot, and the message below can still say 5.
    if (into && count < columns_) into->values[count] = value;
    ++count;
  }
  if (into) {
    if (count != columns_)
      Fail(where + std::to_string(count) + (count == 1 ? " value" : " values") +
               " after the date, expected " + std::to_string(columns_) +
               " as on the first data line (line " + std::to_string(firstLine_) + ")",
           201);
    into->year = date[0];
    into->month = date[1];
    into->day = date[2];
    into->hour = date[3];
  }
  return count;
}

int recordtable::Open(std::string fileName, int mode, long bufferBytes, diagstream* ds) {
  if (state_ != kNotOpened) return -1;
  fileName_ = std::move(fileName);
  mode_ = mode;
  bufferBytes_ = bufferBytes;
  ds_ = ds;
  current_ = -1;
  recordsInBlock_ = 0;

  torrix::SigintHold hold;
  clear();
  // Binary mode makes positions plain byte offsets, so one taken with tellg still fits after the
  // file has been closed and opened again.
  open(fileName_, std::ios::in | std::ios::binary);
  if (!is_open()) {
    clear();
    state_ = kNoFile;
    return kNoFile;
  }

  int headerLines = 0;
  // Only the first character of a line is looked at. At the end of the file peek gives EOF, the
  // getline below fails, and the table ends in state 5 without a message.
  while (!IsDigit(peek())) {
    if (!std::getline(*this, line_)) {
      close();
      state_ = kReadError;
      return kReadError;
    }
    ++headerLines;
  }
  firstLine_ = headerLines + 1;
  nextLine_ = firstLine_;
  // The position is taken before the first data line is read: that line serves here to count the
  // columns, and ReadBlock reads it again as record 0.
  nextPosition_ = tellg();
  if (nextPosition_ == std::streampos(-1) || !std::getline(*this, line_))
    Fail("time series file \"" + fileName_ + "\" cannot be read at its first data line (line " +
             std::to_string(firstLine_) + ")",
         202);
  columns_ = 0;
  columns_ = ParseDataLine(line_, firstLine_, nullptr);
  close();

  // With 3 columns a record takes 8 * 3 + 16 = 40 bytes, so 4000 bytes give 100 records.
  blockSize_ = bufferBytes_ / (8 * columns_ + 16);
  if (blockSize_ < 1) blockSize_ = 1;
  const std::size_t slots = static_cast<std::size_t>(blockSize_) + 1;
  records_.assign(slots, record{0, 0, 0, 0, nullptr});
  values_.assign(slots * static_cast<std::size_t>(columns_), 0.0);
  // Each record points at its stretch of values_: with 3 columns record 2 starts at element 6.
  // values_ must not be resized while these pointers are in use.
  for (std::size_t i = 0; i < slots; ++i)
    records_[i].values = values_.data() + i * static_cast<std::size_t>(columns_);
  // Must come before ReadBlock, which returns at once in any other state.
  state_ = kReading;
  ReadBlock();
  return headerLines;
}

void recordtable::ReadBlock() {
  if (state_ != kReading) return;
  torrix::SigintHold hold;
  current_ = 0;
  recordsInBlock_ = 0;
  clear();
  open(fileName_, std::ios::in | std::ios::binary);
  if (!is_open() || !seekg(nextPosition_))
    Fail("time series file \"" + fileName_ + "\" cannot be opened again to read on from line " +
             std::to_string(nextLine_),
         202);

  long lineNumber = nextLine_ - 1; // lines read so far
  for (;;) {
    // Tested before a line is read, so the line behind a full block stays unread and tellg below
    // gives its start.
    if (recordsInBlock_ == blockSize_) {
      state_ = kReading;
      break;
    }
    bool found = false;
    while (std::getline(*this, line_)) {
      ++lineNumber;
      if (!OnlyBlanks(line_)) {
        found = true;
        break;
      }
      if (eof()) break;
    }
    // The loop ends without a data line both at the end of the file and on a device error; bad()
    // tells them apart, so an error does not pass for the end of the series.
    if (!found) {
      if (bad())
        Fail("time series file \"" + fileName_ + "\" cannot be read at line " +
                 std::to_string(lineNumber + 1),
             202);
      state_ = kEndOfFile;
      break;
    }
    // The record joins the block only after its line has been parsed: if that throws,
    // recordsInBlock_ still counts just the complete records before it.
    ParseDataLine(line_, lineNumber, &records_[recordsInBlock_]);
    ++recordsInBlock_;
    // A last line without a line end is read successfully and sets eof as well. The loop must stop
    // here, as tellg would give -1 at eof and be reported as a failure.
    if (eof()) {
      state_ = kEndOfFile;
      break;
    }
  }
  if (state_ == kReading) {
    nextPosition_ = tellg();
    nextLine_ = lineNumber + 1;
    if (nextPosition_ == std::streampos(-1))
      Fail("time series file \"" + fileName_ + "\" cannot be read after line " +
               std::to_string(lineNumber),
           202);
  }
  current_ = 0;
  close();
}

void recordtable::Next() {
  if (current_ < recordsInBlock_ - 1) {
    ++current_;
  } else if (state_ == kReading) {
    ReadBlock();
    // When the last data line exactly fills a block, the end is not yet known and the state stays
    // kReading; the next read then finds no record.
    if (recordsInBlock_ == 0) state_ = kPastEnd;
  } else {
    // current_ is left on the last record, so GetDate and GetValue still give it; the state alone
    // shows that the series is over.
    state_ = kPastEnd;
  }
}

// The limits -1 and recordsInBlock_ are allowed although no record stands there; GetDate then
// gives zeros and GetValue kMissingValue.
void recordtable::SetIndex(long i) {
  if (i >= -1 && i <= recordsInBlock_) current_ = i;
}

void recordtable::MoveIndex(long delta) {
  // current_ lies in -1..recordsInBlock_, so neither bound overflows.
  if (delta >= -1 - current_ && delta <= recordsInBlock_ - current_) current_ += delta;
}

void recordtable::GetDate(int& year, int& month, int& day, int& hour) const {
  if (!AtRecord()) {
    year = month = day = hour = 0;
    return;
  }
  const record& r = records_[current_];
  year = static_cast<int>(r.year);
  month = static_cast<int>(r.month);
  day = static_cast<int>(r.day);
  hour = static_cast<int>(r.hour);
}

double recordtable::GetValue(int column) const {
  if (!AtRecord() || column < 0 || column >= columns_) return kMissingValue;
  return records_[current_].values[column];
}

void recordtable::Free() {
  if (is_open()) close();
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  std::vector<record>().swap(records_);
  std::vector<double>().swap(values_);
  std::string().swap(line_);
  current_ = -1;
  recordsInBlock_ = 0;
  blockSize_ = 0;
  columns_ = 0;
  // State 0 lets Open be called again on the same object.
  state_ = kNotOpened;
}
