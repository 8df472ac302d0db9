// Text helpers: tokens, words and lines of a file, numbers and lists of numbers, line numbers of
// the preprocessed control file and the line of the user's file they came from.
#include "core/stringtools.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>

namespace torrix {

// Appends to tokens without clearing it, and the count returned includes what it held before. A
// run of separators counts as one, also with keepEmpty: "a,,b" gives two tokens. keepEmpty adds an
// empty token after a trailing separator, so "a,b," gives three, and makes a text of separators
// alone give empty tokens.
int SplitTokens(const std::string& text, const std::string& separators,
                std::vector<std::string>& tokens, bool keepEmpty) {
  const std::size_t npos = std::string::npos;
  std::size_t pos = text.find_first_not_of(separators);
  if (pos == npos && keepEmpty) pos = text.find_first_of(separators);
  const bool quoteIsSeparator = separators.find('"') != npos;
  while (pos != npos && pos < text.size()) {
    std::size_t end;  // one past the token
    std::size_t stop; // the character that ended the token
    // A token that begins with a quote runs to its closing quote and keeps both, separators inside
    // included: "a,b",c splits into "a,b" and c. When the quote is itself a separator, this case
    // is off.
    if (text[pos] == '"' && !quoteIsSeparator) {
      std::size_t close = pos + 1;
      for (;; ++close) {
        close = text.find('"', close);
        if (close == npos) break;
        // A backslash before a quote keeps the token open, unless another backslash stands before
        // it. The index close - 1 is valid because the search starts behind the opening quote.
        const bool escaped = text[close - 1] == '\\';
        const bool doubleEscaped = escaped && close >= 2 && text[close - 2] == '\\';
        if (!escaped || doubleEscaped) break;
      }
      end = close == npos ? text.size() : close + 1;
      stop = close;
    } else {
      stop = text.find_first_of(separators, pos);
      end = stop == npos ? text.size() : stop;
    }
    tokens.push_back(text.substr(pos, end - pos));
    pos = stop == npos ? npos : text.find_first_not_of(separators, stop + 1);
  }
  if (keepEmpty && !text.empty() && separators.find(text.back()) != npos) tokens.emplace_back();
  return static_cast<int>(tokens.size());
}

// n is the offset of the last character kept, not a length: "abcdef" with first 1 and n 2 becomes
// "bcd". Negative arguments leave s unchanged, a start behind its end empties it.
std::string& CutSubString(std::string& s, int first, int n) {
  if (first < 0 || n < 0) return s;
  const std::size_t start = static_cast<std::size_t>(first);
  if (start >= s.size()) {
    s.clear();
    return s;
  }
  s = s.substr(start, static_cast<std::size_t>(n) + 1);
  return s;
}

// 0 stands both for a match at the start and for no match.
int StrPos(const std::string& haystack, const std::string& needle) {
  const std::size_t at = haystack.find(needle);
  return at == std::string::npos ? 0 : static_cast<int>(at);
}

// The line end is kept in line, so a blank line is not empty and false means that nothing was left
// to read. A last line without a line end is still returned.
bool ReadLine(FILE* file, std::string& line) {
  line.clear();
  int c;
  while ((c = std::getc(file)) != EOF) {
    line += static_cast<char>(c);
    if (c == '\n') break;
  }
  return !line.empty();
}

// A word longer than maxLength comes in pieces over several calls: with 4, "abcdefg" gives "abcd"
// and then "efg".
bool ReadWord(FILE* file, std::string& word, std::size_t maxLength) {
  word.clear();
  int c;
  do {
    c = std::getc(file);
  } while (c != EOF && std::isspace(c));
  if (c == EOF) return false;
  while (c != EOF && !std::isspace(c)) {
    word += static_cast<char>(c);
    if (word.size() >= maxLength) return true;
    c = std::getc(file);
  }
  // The white space behind the word goes back, so that a following ReadLine or line count still
  // meets the line end.
  if (c != EOF) std::ungetc(c, file);
  return true;
}

namespace {

// Restores the position of a file when the scan of it is done.
class KeepPosition {
public:
  // ftell gives -1 for a stream without a position, such as a pipe; the destructor then leaves it
  // alone.
  explicit KeepPosition(FILE* file) : file_(file), position_(std::ftell(file)) {}
  ~KeepPosition() {
    if (position_ >= 0) std::fseek(file_, position_, SEEK_SET);
  }
  KeepPosition(const KeepPosition&) = delete;
  KeepPosition& operator=(const KeepPosition&) = delete;

private:
  FILE* file_;
  long position_;
};

} // namespace

// The whole trimmed text must be one number, so "1.5 m" is refused. value changes only on success.
bool ParseDouble(const std::string& text, double& value) {
  const std::string word = Trimmed(text);
  if (word.empty()) return false;
  char* end = nullptr;
  const double read = std::strtod(word.c_str(), &end);
  // An underflow is read as the nearest finite value; an overflow gives infinity.
  if (end != word.c_str() + word.size() || !std::isfinite(read)) return false;
  value = read;
  return true;
}

bool ParseInt(const std::string& text, int& value) {
  const std::string word = Trimmed(text);
  if (word.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an older ERANGE would refuse a good
  // number.
  errno = 0;
  const long read = std::strtol(word.c_str(), &end, 10);
  if (end != word.c_str() + word.size() || errno == ERANGE || read < INT_MIN || read > INT_MAX)
    return false;
  value = static_cast<int>(read);
  return true;
}

// Counts the line ends in the first offset bytes, so an offset on a line end still belongs to the
// line it closes. An offset behind the end of the file gives the line reached there.
long LineNumberAt(FILE* file, long offset) {
  if (!file) return 0;
  KeepPosition keep(file);
  std::rewind(file);
  long line = 1;
  for (long k = 0; k < offset; ++k) {
    const int c = std::getc(file);
    if (c == EOF) break;
    if (c == '\n') ++line;
  }
  return line;
}

long LineOfNextWord(FILE* file, long offset) {
  if (!file) return 0;
  long line = LineNumberAt(file, offset);
  // LineNumberAt has put the file back by now, so this saves the caller's position and not one
  // left by the count.
  KeepPosition keep(file);
  if (std::fseek(file, offset, SEEK_SET) != 0) return line;
  int c;
  while ((c = std::getc(file)) != EOF && std::isspace(c))
    if (c == '\n') ++line;
  return line;
}

// Counts a word at its first character. From a position inside a word, the rest of it counts as
// one.
long WordsLeft(FILE* file) {
  if (!file) return 0;
  KeepPosition keep(file);
  long words = 0;
  bool inWord = false;
  int c;
  while ((c = std::getc(file)) != EOF) {
    const bool space = std::isspace(c) != 0;
    if (!space && !inWord) ++words;
    inWord = !space;
  }
  return words;
}

// Decides for one line of the user's file whether the preprocessed copy lacks it. "$set x=1 #
// note" is left out; in "$x # $set" the "$set" stands behind the comment sign, so the line is
// kept. Without a comment sign the line's length is the limit.
bool CopyLeavesOut(const std::string& line) {
  if (line.empty()) return false;
  // A definition is a line with "$set" in front of its comment; in the first column it leaves
  // nothing in the copy.
  return line[0] == '#' ||
         (line[0] == '$' && line.find("$set") < std::min(line.find('#', 1), line.size()));
}

std::string ControlFileLine(const std::string& copyName, long copyLine) {
  const std::string fallback = "line " + std::to_string(copyLine) + " of " + copyName;
  constexpr const char* kCopyEnd = ".$$$";
  const std::size_t dot = copyName.size() >= 4 ? copyName.size() - 4 : std::string::npos;
  const std::size_t underscore = copyName.rfind('_');
  if (dot == std::string::npos || copyName.compare(dot, 4, kCopyEnd) != 0 ||
      underscore == std::string::npos || underscore >= dot)
    return fallback;
  const std::string source = copyName.substr(0, underscore);
  FilePointer file(std::fopen(source.c_str(), "r"));
  if (!file) return fallback;
  std::string line;
  long sourceLine = 0, kept = 0;
  while (ReadLine(file.get(), line)) {
    ++sourceLine;
    // The order matters: kept grows only for lines that the copy holds.
    if (!CopyLeavesOut(line) && ++kept == copyLine)
      return "line " + std::to_string(sourceLine) + " of " + source;
  }
  return fallback;
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  // The size plus one lets vsnprintf write its terminating null onto the one that the string
  // already keeps behind its last character.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

namespace {
const char* const kTrimmedSpace = " \t\r\n\f\v";
// With the comma among the separators, "1, 2" and "1 2" give the same list.
const char* const kListSeparators = " \t\r\n\f\v,";
} // namespace

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(kTrimmedSpace);
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(kTrimmedSpace);
  return text.substr(first, last - first + 1);
}

std::string FirstWord(const std::string& text) {
  const std::size_t first = text.find_first_not_of(kTrimmedSpace);
  if (first == std::string::npos) return {};
  const std::size_t end = text.find_first_of(kTrimmedSpace, first);
  return text.substr(first, end == std::string::npos ? std::string::npos : end - first);
}

// text is input too: if it already holds a brace, nothing is read. Whole lines are appended, so
// what follows the brace on its line stays in text, and at the end of the file text keeps what was
// read.
bool ReadToClosingBrace(FILE* file, std::string& text) {
  std::string line;
  while (text.find('}') == std::string::npos) {
    if (!ReadLine(file, line)) return false;
    text += line;
  }
  return true;
}

// All or nothing: the numbers go into a local list, and values is replaced only when every token
// is a number and there is at least one.
bool ParseDoubleList(const std::string& text, std::vector<double>& values) {
  std::vector<std::string> tokens;
  SplitTokens(text, kListSeparators, tokens, false);
  std::vector<double> read(tokens.size());
  for (std::size_t k = 0; k < tokens.size(); ++k)
    if (!ParseDouble(tokens[k], read[k])) return false;
  if (read.empty()) return false;
  values = std::move(read);
  return true;
}

// Works as ParseDoubleList does, with whole numbers: a single "2.5" refuses the list and leaves
// values as it was.
bool ParseIntList(const std::string& text, std::vector<int>& values) {
  std::vector<std::string> tokens;
  SplitTokens(text, kListSeparators, tokens, false);
  std::vector<int> read(tokens.size());
  for (std::size_t k = 0; k < tokens.size(); ++k)
    if (!ParseInt(tokens[k], read[k])) return false;
  if (read.empty()) return false;
  values = std::move(read);
  return true;
}

} // namespace torrix
