// gridfile: the byte and text level of grid and stack files. The readers and writers of
// core/gridfileio.h (behind modelobject's ReadGrid, WriteGrid, ReadStack, WriteStack) are
// built on it, and so is anyone who reads a grid header on his own.
//
// Forms (all values in the units of the grid; coordinates and cell size in the model's map
// units, usually [m]):
//   ASCII grid    six header lines "ncols", "nrows", "xllcorner", "yllcorner", "cellsize",
//                 "nodata_value", each label followed by its value, then nrows rows of ncols
//                 values, the northern row first. Readers take what GIS tools write: labels
//                 in any case, blanks, tabs or line ends anywhere between words, "xllcenter" /
//                 "yllcenter" in place of the corners, and no "nodata_value" line (then -9999).
//   binary grid   twelve header values: ncols, nrows, xllcorner, yllcorner, cellsize, nodata
//                 (always -9999, which is how the form is recognised), then count, minimum,
//                 maximum, sum, mean and standard deviation of the written cells; then the
//                 rows as above. Double form: 8-byte IEEE values; single form: 4-byte values.
//                 Native byte order (little-endian on x86-64).
//   ASCII stack   twelve "label value" lines, "stack_ncols" first and "numlevels" last, then
//                 one value per line: rows from 1, columns from 1, levels 0..numlevels.
//   binary stack  the twelve header values of a binary grid with numlevels as the twelfth,
//                 then the values in the order of the ASCII stack.
//   GIF           grids only, read only (core/gifreader.h).
//
// Offsets are 64-bit throughout: a stack of a large basin passes 2^31 values easily.
#pragma once

#include "core/filebuffer.h"
#include "core/stringtools.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace torrix {

namespace px {
class File;
}

// The numbers are those that the processes exchange when they read a file together.
enum class GridFormat : long { Single = 0, Ascii = 1, Double = 2, Gif = 3 };

constexpr int kFileHeaderValues = 12;
constexpr double kBinaryNodata = -9999.0; // sixth header value of every binary file

// A value as the single form holds it: the measures of a single-form file are compared at
// that precision.
inline double AsSingle(double value) {
  return static_cast<double>(static_cast<float>(value));
}

// Bytes per value of a binary form.
constexpr int ValueBytes(GridFormat format) {
  return format == GridFormat::Single ? 4 : 8;
}

// Value index (header included) of the first value of row (from 1) of a binary grid:
// 12 + (row - 1) * ncols.
std::int64_t GridValueIndex(std::int64_t row, std::int64_t ncols);
// Value index of level 0 of cell (row, column), both from 1, of a binary stack:
// 12 + ((row - 1) * ncols + column - 1) * (numlevels + 1).
std::int64_t StackValueIndex(std::int64_t row, std::int64_t column, std::int64_t ncols,
                             std::int64_t numlevels);

// What a file holds, from its first bytes.
struct FileForm {
  bool recognised = false;
  GridFormat format = GridFormat::Ascii;
  std::array<double, kFileHeaderValues> header{}; // binary forms: the header (singles widened)
  int headerValues = 0; // binary forms: header values the file holds (at most 12)
};

// Recognises the form of a file, in this order: text when it begins with textMarker
// (letters compared without regard to case); binary double when its sixth value as a double
// is -9999; binary single when its sixth value as a single is -9999; GIF when allowGif is set
// and it begins with "GIF8". Afterwards a binary file stands behind its header (or at its end
// when the header is short), a text or GIF file at its beginning.
FileForm DetectFileForm(std::FILE* file, const char* textMarker, bool allowGif);

// Size of an open file [bytes], -1 when it cannot be told.
std::int64_t FileSize(std::FILE* file);
// Positions a file at a byte offset; false on failure.
bool SeekFile(std::FILE* file, std::int64_t offset);

// Opens a file to write its whole content anew: an existing file is written over from its
// first byte instead of being emptied first, and CutAfterWritten then drops what an older,
// longer content left behind. The bytes are those of a fresh file; a file that is written
// every step (write code 1) keeps its place on disk and in the page cache, where emptying it
// made the file system free it, allocate it again and write it back at every close. The file
// has a buffer of a MiB (UseLargeBuffer): close it through CloseFile. Null when the file can be
// neither opened nor created.
std::FILE* OpenToRewrite(const std::string& fileName, bool binary);
// Cuts a file opened by OpenToRewrite at its position after flushing it (a writer that went
// back to fill in its header returns to its end first); false on failure.
bool CutAfterWritten(std::FILE* file);

// Reads count values of a binary form into values (singles widened); returns how many were
// read (fewer on a short read). scratch holds the singles between calls.
std::size_t ReadBinaryValues(std::FILE* file, GridFormat format, double* values, std::size_t count,
                             std::vector<float>& scratch);
// Writes count values in a binary form (narrowed to singles for the single form); false when
// the write fails.
bool WriteBinaryValues(std::FILE* file, GridFormat format, const double* values, std::size_t count,
                       std::vector<float>& scratch);

// Writes rowCount rows of count doubles each (rows[k]: the first value of row k, the row
// contiguous) at the file's position and leaves the file after them; false when a write fails.
// A regular file takes them straight from the rows, up to IOV_MAX rows per system call, past
// the C library's buffer (flushed first): the rows of a grid or stack written every step are
// not copied once more. Anything else (a pipe, a device) takes them through the buffer.
bool WriteDoubleRows(std::FILE* file, const double* const* rows, std::size_t rowCount,
                     std::size_t count);
// The same for a binary form: doubles as WriteDoubleRows does, singles narrowed row by row.
bool WriteRows(std::FILE* file, GridFormat format, const double* const* rows, std::size_t rowCount,
               std::size_t count);

// Values per block of the collective transfers below: 8 MiB of doubles.
constexpr std::size_t kFileBlockValues = std::size_t{1} << 20;

// Reads count values of a binary form from value index first (header included) on, out of a
// file that every process has open (core/procexchange.h). Collective: every process calls it,
// count may be 0, and every process makes as many calls to the file layer as the one with the
// most blocks. The values arrive in blocks of whole units of unit values (at most blockValues
// values, at least one unit), widened to doubles: take(position of the block's first value
// from first on, values, n). Returns the values read before the first that could not be read
// (count when all were); no block after it is handed over.
std::size_t
ReadValuesTogether(px::File& file, GridFormat format, std::int64_t first, std::size_t count,
                   std::size_t unit,
                   const std::function<void(std::size_t, const double*, std::size_t)>& take,
                   std::size_t blockValues = kFileBlockValues);
// The same for writing: fill(position, values, n) fills each block before it is written
// (narrowed to singles for the single form). False when a write failed; no block after it
// is filled or written.
bool WriteValuesTogether(px::File& file, GridFormat format, std::int64_t first, std::size_t count,
                         std::size_t unit,
                         const std::function<void(std::size_t, double*, std::size_t)>& fill,
                         std::size_t blockValues = kFileBlockValues);

// A number as the C library's "%lf" takes it from a whole word: an optional sign, decimals
// with an optional exponent, "inf", "infinity" or "nan" in any case. False for anything else,
// a number followed by other characters, or one beyond the range of a double.
bool ParseNumber(std::string_view word, double& value);

// The shortest text that reads back as the same double (round-trip precision), e.g.
// "4045500.25", "0.008333333333333333", "-9999".
std::string RoundTripText(double value);

// Reads the words of a text file in large blocks. A word is a run of characters other than
// blank, tab, line feed, carriage return, vertical tab and form feed.
class TextScanner {
public:
  explicit TextScanner(std::FILE* file, std::size_t blockBytes = std::size_t{1} << 20);

  // The next word, valid until the next call; false at the end of the file. A word longer
  // than a block is cut into pieces of a block.
  bool NextWord(std::string_view& word);
  // The next word as a number (ParseNumber); false at the end or when it is not a number.
  // word receives the word in both cases (empty at the end).
  bool NextNumber(double& value, std::string_view& word);
  bool NextNumber(double& value) {
    std::string_view word;
    return NextNumber(value, word);
  }
  // Gives the last word back, so that the next call returns it again.
  void Unread() { position_ = lastWord_; }
  // Bytes consumed so far (the position behind the last word) [bytes].
  std::int64_t Consumed() const { return bufferStart_ + static_cast<std::int64_t>(position_); }

private:
  bool Refill(); // keeps bytes from position_ on, reads more behind them

  std::FILE* file_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;     // next byte to look at
  std::size_t end_ = 0;          // bytes held
  std::size_t lastWord_ = 0;     // start of the last word returned
  std::int64_t bufferStart_ = 0; // file offset of buffer_[0] [bytes]
  bool atEnd_ = false;
};

// Why an ASCII grid header could not be read.
struct AsciiHeaderFault {
  int pair = 0;         // 1..6: the label-value pair at fault; 0: the header was read
  bool label = false;   // the label is wrong (else the value is missing or not a number)
  std::string found;    // the offending word (at most 60 characters), empty at the end of file
  std::string expected; // the label(s) that belong there
};
// Reads the six label-value pairs of an ASCII grid from the start of the scanner into
// header[0..5]: ncols, nrows, xllcorner, yllcorner, cellsize, nodata. A corner given as a
// centre ("xllcenter") is moved half a cell out; a missing "nodata_value" pair gives -9999.
AsciiHeaderFault ReadAsciiGridHeader(TextScanner& scanner, double* header);

// Where the rows of an ASCII grid that holds one row per line depart from its header: the
// first data line whose number of words is not ncols, a line after row nrows, or the end of the
// file before row nrows (then line is one behind the last line and values 0). The data lines
// are the non-blank lines from the first whose first word is a number. row is 0 when the file
// cannot be read again, or when its lines are not its rows (no more than half of them hold
// ncols words, as when rows are wrapped).
struct AsciiRowFault {
  long row = 0;    // the row at fault, from 1
  long line = 0;   // its line in the file, from 1
  long values = 0; // the words it holds
};
AsciiRowFault FindAsciiRowFault(const std::string& fileName, long ncols, long nrows);

// Writes text into a FILE through a large buffer.
class TextWriter {
public:
  explicit TextWriter(std::FILE* file, std::size_t blockBytes = std::size_t{1} << 20);

  void Text(std::string_view text);
  void Char(char c);
  // value as "%g" writes it (six significant digits).
  void Short(double value);
  // value in round-trip precision (RoundTripText).
  void Exact(double value);
  void Integer(long long value);
  // Writes what is buffered; false once any write has failed.
  bool Flush();
  bool Failed() const { return failed_; }

private:
  char* Room(std::size_t bytes); // space for at least bytes more, flushing first when needed

  std::FILE* file_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

// A grid or stack file open for reading on the process that reads it.
struct GridInput {
  FilePointer file;
  std::string name; // the expanded file name, as messages give it
  GridFormat format = GridFormat::Ascii;
  double fileNodata = kBinaryNodata;              // the file's own nodata value
  std::array<double, kFileHeaderValues> header{}; // as read (a GIF: the model's measures)
  std::unique_ptr<TextScanner> text;              // ASCII: the scanner, standing behind the header
  std::vector<float> scratch;                     // single form: one row of singles
};

} // namespace torrix
