// Text helpers of the table and control-file readers.
#pragma once

#include "core/filebuffer.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace torrix {

// Appends the tokens of text, split at any of the separator characters, to tokens (which is
// not cleared) and returns the number of tokens it holds afterwards. Runs of separators count
// as one. A token that begins with a double quote (when '"' is not a separator) runs to the
// closing quote, quotes included: the next '"' not preceded by a backslash, or preceded by two;
// without a closing quote it takes the rest of the text. With keepEmpty, a text of separators
// only yields one empty token, and a text that ends with a separator one more empty token.
int SplitTokens(const std::string& text, const std::string& separators,
                std::vector<std::string>& tokens, bool keepEmpty);

// Keeps the n + 1 characters of s from position first on (or those up to its end) and
// returns s; negative arguments leave s unchanged. CutSubString("[snow]", 1, 3) -> "snow".
std::string& CutSubString(std::string& s, int first, int n);

// Offset of the first occurrence of needle in haystack, 0 when absent. A match at offset 0
// also gives 0: callers test a found position as greater than 0.
int StrPos(const std::string& haystack, const std::string& needle);

// Closes a FILE when its owner goes (used on error paths; the regular close is checked), with
// the buffer UseLargeBuffer gave it.
struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file) CloseFile(file);
  }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

// Reads the next line of the file, its line end included, into line (of any length); false
// when the file is at its end.
bool ReadLine(FILE* file, std::string& line);

// Reads the next whitespace-separated word into word: at most maxLength characters (a longer
// word leaves its rest in the file), the whole word with the default. The whitespace after the
// word stays in the file. False at the end of the file.
bool ReadWord(FILE* file, std::string& word, std::size_t maxLength = std::string::npos);
// The whole text is one finite decimal number (white space around it allowed); "nan", "inf"
// and numbers beyond the range of a double (1e400) are refused. value is set only on success.
bool ParseDouble(const std::string& text, double& value);
// The whole text is one integer that fits an int (white space around it allowed).
bool ParseInt(const std::string& text, int& value);

// Appends the following lines of the file, as read, to text until it holds "}" (tested
// before each line); false when the file ends first. The block readers of the tables and of
// the control-file sections use it.
bool ReadToClosingBrace(FILE* file, std::string& text);
// Numbers are read whole and finite by ParseDouble and ParseInt.
// Every token of text, split at blanks, tabs, line ends and commas, is a number; at least one.
bool ParseDoubleList(const std::string& text, std::vector<double>& values);
bool ParseIntList(const std::string& text, std::vector<int>& values);
// text without white space at both ends.
std::string Trimmed(const std::string& text);
// The first word of text, up to the white space after it (empty when text is blank).
std::string FirstWord(const std::string& text);

// Where a reader stands in a text file, for its messages. Each keeps the position of the file.
// The line (from 1) that holds the byte at offset.
long LineNumberAt(FILE* file, long offset);
// The line of the first character at or after offset that is no white space (the line of the
// end of the file when there is none).
long LineOfNextWord(FILE* file, long offset);
// The words (runs of characters that are no white space) from the position of the file to
// its end.
long WordsLeft(FILE* file);
// The copy of a control file that the components read ("<control file>_<process>.$$$", made
// by defaultini::CompileSymbols) leaves out comment lines (first character '#') and symbol
// definitions in the first column ("$set $name = value"); every other line of the control
// file becomes one line of the copy.
bool CopyLeavesOut(const std::string& line);
// The line of the control file that became line copyLine (from 1) of the copy copyName, as
// "line <n> of <control file>"; "line <copyLine> of <copyName>" when the name is not that of
// a copy or its control file cannot be read.
std::string ControlFileLine(const std::string& copyName, long copyLine);

// What printf would write for the format and the values, of any length.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace torrix
