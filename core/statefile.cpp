// The state file's shared parts: the text of a value line, a module's block written into the
// file, and the reader that finds a block and takes its values with messages that name the line.
#include "core/statefile.h"

#include "core/diagstream.h"
#include "core/signals.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <utility>

namespace torrix {

// A first pass without a buffer measures the text, then the string grows by that length and one
// more, because the second pass also writes a terminating null, which the last resize cuts off.
// With "ab" held and 15 printed as "%d", n is 2, the string grows to 5 and ends at 4 characters.
StateFileText& StateFileText::Format(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  // The measuring pass uses up the list it is given, so it gets a copy and args stays unread for
  // the writing pass.
  std::va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A negative n (a formatting error) or an empty result leaves the text as it was.
  if (n > 0) {
    const std::size_t old = text_.size();
    text_.resize(old + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(text_.data() + old, static_cast<std::size_t>(n) + 1, format, args);
    text_.resize(old + static_cast<std::size_t>(n));
  }
  va_end(args);
  return *this;
}

StateFileText& StateFileText::Value(double value, const char* separator) {
  return Format("%.17g%s", value, separator);
}

// Appended without formatting, so a percent sign in the text stays as it is.
StateFileText& StateFileText::Text(const std::string& text) {
  text_ += text;
  return *this;
}

namespace {

// Reads the whole file into text; false when it cannot be opened or read.
bool ReadWhole(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  // An empty file inserts no characters, which sets the fail bit of buffer and not of in; such a
  // file therefore counts as read, with empty text.
  buffer << in.rdbuf();
  if (in.bad()) return false;
  text = buffer.str();
  return true;
}

// errno can still be 0 after a failed step, and strerror would then tell of success.
std::string Cause(int error) {
  return error != 0 ? std::string(std::strerror(error)) : std::string("write error");
}

} // namespace

void WriteStateFileBlock(diagstream& log, const std::string& path, const std::string& block,
                         bool append, const std::string& what) {
  // Lives until the function returns or throws, so the reading of the old contents, the write and
  // the rename all fall within it.
  SigintHold hold;
  // Ends in a throw, so the code after a call of it can rely on what was tested, such as a file
  // that is not null.
  auto fail = [&](const std::string& cause) {
    log << "ERROR: " << what << " could not write the state file " << path << ": " << cause
        << "; the file keeps what it held before"
        << "[end-entry]";
    throw kStateFileWriteCode;
  };
  std::string contents;
  if (append) {
    // A file that opens must also be read in full, since the rename replaces it and blocks missing
    // from contents would be lost. A file that does not exist yet leaves contents empty.
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe) {
      std::fclose(probe);
      if (!ReadWhole(path, contents)) fail("its present contents cannot be read to append to");
    }
  }
  contents += block;
  // In the same directory as the real file, because a rename cannot cross file systems.
  const std::string temporary = path + ".tmp";
  // Cleared before each step whose cause may be told, so that no older error is reported.
  errno = 0;
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) fail("cannot create " + temporary + " (" + Cause(errno) + ")");
  errno = 0;
  const std::size_t written = std::fwrite(contents.data(), 1, contents.size(), file);
  // fwrite may only fill the stream's buffer; fflush hands the bytes to the system, without which
  // fsync would have nothing to force to disk. The chain stops at the first failure.
  bool good = written == contents.size() && std::fflush(file) == 0 && !std::ferror(file);
  // On disk before the rename: a crash after it must find the whole file under the real name.
  if (good) good = fsync(fileno(file)) == 0;
  // Saved before fclose and remove, which can both change errno.
  const int error = errno;
  if (std::fclose(file) != 0) good = false;
  if (!good) {
    std::remove(temporary.c_str());
    fail("writing " + temporary + " failed (" + Cause(error) + ")");
  }
  errno = 0;
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int renameError = errno;
    std::remove(temporary.c_str());
    fail("cannot rename " + temporary + " to it (" + Cause(renameError) + ")");
  }
}

StateFileReader::StateFileReader(diagstream& log, std::string module)
    : log_(log), module_(std::move(module)) {}

// The path is stored before the read, so Path() names the file even when it cannot be opened.
// Position and text start afresh, so one reader can open several files in turn.
bool StateFileReader::Open(const std::string& path) {
  path_ = path;
  pos_ = 0;
  text_.clear();
  SigintHold hold;
  return ReadWhole(path, text_);
}

// Searches from the start of the file and not from the position, so blocks can be read in another
// order than they were written. The position stays where it was when nothing is found.
bool StateFileReader::FindBlock(const std::string& name) {
  std::size_t start = 0;
  while (start < text_.size()) {
    const std::size_t end = text_.find('\n', start);
    if (end == std::string::npos) return false; // a last line without its line end
    if (text_.substr(start, end - start).find(name) != std::string::npos) {
      pos_ = end + 1;
      return true;
    }
    start = end + 1;
  }
  return false;
}

int StateFileReader::Line() const {
  int line = 1;
  for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i)
    if (text_[i] == '\n') ++line;
  return line;
}

std::string StateFileReader::Found() const {
  if (pos_ >= text_.size()) return "the end of the file";
  std::size_t end = text_.find('\n', pos_);
  if (end == std::string::npos) end = text_.size();
  std::string found = text_.substr(pos_, std::min<std::size_t>(end - pos_, 40));
  return "\"" + found + "\"";
}

// The line told is that of the current position, so callers fail before they move past the bad
// value.
void StateFileReader::Fail(const std::string& what, const std::string& detail) const {
  log_ << "FATAL: error in storage file content reading " << what << " (" << module_
       << "): " << detail << " (line " << Line() << " of " << path_ << ")"
       << "[end-entry]";
  throw kStateFileContentCode;
}

// Takes the control value before the file value, the reverse of StateControlValueAgrees; swapped
// arguments would compile and mislead.
void StateFileReader::Mismatch(const std::string& label, double controlValue, double fileValue,
                               int code) const {
  log_ << "FATAL: error in storage file content reading " << label
       << ":\nvalue in actual control is:   " << controlValue
       << "\nbut value in storage file is: " << fileValue << "\nTorrix throws... (line " << Line()
       << " of " << path_ << ")"
       << "[end-entry]";
  throw code;
}

// On return the position is on a character that is not white space, so a message after it names
// the value's own line and not the line where the previous value ended.
void StateFileReader::SkipSpace(const std::string& what) {
  while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])))
    ++pos_;
  if (pos_ >= text_.size()) Fail(what, "the file ends where a number belongs (a file cut short)");
}

// Refuses a number that runs into other text: "12.5" read as a whole number stops at the point and
// fails, while "12(cells)" passes because a comment may follow directly.
void StateFileReader::CheckEnd(const std::string& what, std::size_t end, std::size_t start) {
  if (end == start) Fail(what, "no number at " + Found());
  if (end < text_.size() && !std::isspace(static_cast<unsigned char>(text_[end])) &&
      text_[end] != '(') {
    Fail(what, "no number at " + Found());
  }
}

int StateFileReader::Int(const std::string& what) {
  SkipSpace(what);
  const char* start = text_.c_str() + pos_;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(start, &end, 10);
  CheckEnd(what, pos_ + static_cast<std::size_t>(end - start), pos_);
  // long can be wider than int, so ERANGE alone would let 3000000000 through to the cast.
  if (errno == ERANGE || value < -2147483647L - 1 || value > 2147483647L)
    Fail(what, "the whole number at " + Found() + " is out of range");
  pos_ += static_cast<std::size_t>(end - start);
  return static_cast<int>(value);
}

double StateFileReader::Double(const std::string& what) {
  SkipSpace(what);
  double value = 0.0;
  if (!TryDouble(value)) Fail(what, "no finite number at " + Found());
  return value;
}

// Works on a local index and sets position and value only at the end, so a failed try does not
// even skip the white space. strtod also accepts "nan" and "inf" and turns 1e999 into infinity;
// the finite check refuses these.
bool StateFileReader::TryDouble(double& value) {
  std::size_t at = pos_;
  while (at < text_.size() && std::isspace(static_cast<unsigned char>(text_[at])))
    ++at;
  if (at >= text_.size()) return false;
  const char* start = text_.c_str() + at;
  char* end = nullptr;
  const double read = std::strtod(start, &end);
  const std::size_t stop = at + static_cast<std::size_t>(end - start);
  if (stop == at || !std::isfinite(read)) return false;
  if (stop < text_.size() && !std::isspace(static_cast<unsigned char>(text_[stop])) &&
      text_[stop] != '(')
    return false;
  pos_ = stop;
  value = read;
  return true;
}

// After the last number of a line the position is still before the line end, so this call is what
// moves it to the next line.
void StateFileReader::DiscardLine() {
  const std::size_t end = text_.find('\n', pos_);
  pos_ = end == std::string::npos ? text_.size() : end + 1;
}

// Only white space ends a word; an opening parenthesis, which may end a number, stays part of it.
std::string StateFileReader::Word(const std::string& what) {
  SkipSpace(what);
  const std::size_t start = pos_;
  while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])))
    ++pos_;
  return text_.substr(start, pos_ - start);
}

// Trims within the current line only, so a blank rest gives an empty string and the next line is
// not touched. The end of the file also gives an empty string, not a failure.
std::string StateFileReader::RestOfLine() {
  std::size_t end = text_.find('\n', pos_);
  if (end == std::string::npos) end = text_.size();
  std::size_t first = pos_, last = end;
  while (first < last && std::isspace(static_cast<unsigned char>(text_[first])))
    ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text_[last - 1])))
    --last;
  pos_ = end < text_.size() ? end + 1 : end;
  return text_.substr(first, last - first);
}

// The difference is relative to the file's value, hence the separate case for zero. For 100 in the
// file, 100.0005 agrees (5e-6) and 100.01 does not (1e-4).
bool StateControlValueAgrees(double fileValue, double controlValue) {
  if (fileValue == 0.0) return controlValue == 0.0;
  return std::fabs((fileValue - controlValue) / fileValue) <= 1e-5;
}

} // namespace torrix
