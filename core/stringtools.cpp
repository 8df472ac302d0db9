#include "core/stringtools.h"

#include <cctype>
#include <cstdarg>

namespace torrix {

int SplitTokens(const std::string& text, const std::string& separators,
                std::vector<std::string>& tokens, bool keepEmpty) {
  const std::size_t npos = std::string::npos;
  std::size_t pos = text.find_first_not_of(separators);
  if (pos == npos && keepEmpty) pos = text.find_first_of(separators);
  const bool quoteIsSeparator = separators.find('"') != npos;
  while (pos != npos && pos < text.size()) {
    std::size_t end;  // one past the token
    std::size_t stop; // the character that ended the token
    if (text[pos] == '"' && !quoteIsSeparator) {
      std::size_t close = pos + 1;
      for (;; ++close) {
        close = text.find('"', close);
        if (close == npos) break;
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

int StrPos(const std::string& haystack, const std::string& needle) {
  const std::size_t at = haystack.find(needle);
  return at == std::string::npos ? 0 : static_cast<int>(at);
}

bool ReadLine(FILE* file, std::string& line) {
  line.clear();
  int c;
  while ((c = std::getc(file)) != EOF) {
    line += static_cast<char>(c);
    if (c == '\n') break;
  }
  return !line.empty();
}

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
  if (c != EOF) std::ungetc(c, file);
  return true;
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

} // namespace torrix
