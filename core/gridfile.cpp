// The byte and text level of grid and stack files: the form of a file, binary values read and
// written alone or by every process together, the ASCII header and rows, and the text scanner
// and writer.
#include "core/gridfile.h"

#include "core/filebuffer.h"
#include "core/procexchange.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace torrix {

// Counts values, not bytes, with rows from 1: with 10 columns, row 3 starts 20 values behind the
// header. The caller multiplies by the size of a value.
std::int64_t GridValueIndex(std::int64_t row, std::int64_t ncols) {
  return kFileHeaderValues + (row - 1) * ncols;
}

// Rows and columns count from 1, and a cell holds levels 0 to numlevels side by side. With 10
// columns and numlevels 4, row 2, column 3 lies (10 + 2) * 5 = 60 values behind the header.
std::int64_t StackValueIndex(std::int64_t row, std::int64_t column, std::int64_t ncols,
                             std::int64_t numlevels) {
  return kFileHeaderValues + ((row - 1) * ncols + (column - 1)) * (numlevels + 1);
}

// Measures by seeking to the end and back, so the caller's position is kept on success. A stream
// that cannot seek gives -1.
std::int64_t FileSize(std::FILE* file) {
  const off_t here = ftello(file);
  if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t size = ftello(file);
  if (fseeko(file, here, SEEK_SET) != 0) return -1;
  return size;
}

bool SeekFile(std::FILE* file, std::int64_t offset) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// An existing regular file keeps its old bytes and length on opening. When the new content is
// shorter, the old tail stays until CutAfterWritten removes it. If opening for update fails, the
// file is opened as a new one, and the result can still be null.
std::FILE* OpenToRewrite(const std::string& fileName, bool binary) {
  // Only a regular file is written over; anything else (a pipe, a device) as "w" would.
  struct stat status {};
  if (::stat(fileName.c_str(), &status) == 0 && S_ISREG(status.st_mode))
    if (std::FILE* file = std::fopen(fileName.c_str(), binary ? "r+b" : "r+")) {
      UseLargeBuffer(file);
      return file;
    }
  std::FILE* file = std::fopen(fileName.c_str(), binary ? "wb" : "w");
  UseLargeBuffer(file);
  return file;
}

bool CutAfterWritten(std::FILE* file) {
  // The flush comes first, so that the size asked for below includes the bytes still in the
  // stream's buffer.
  if (std::fflush(file) != 0) return false;
  const off_t end = ftello(file);
  struct stat status {};
  if (end < 0 || ::fstat(fileno(file), &status) != 0) return false;
  // Only a longer regular file has a tail to cut: 1000 old bytes with the position at 800 are cut
  // to 800.
  if (!S_ISREG(status.st_mode) || status.st_size <= end) return true;
  return ::ftruncate(fileno(file), end) == 0;
}

// Tries the text marker, then doubles, then floats, then GIF. A binary file is left positioned
// behind the header values that were read; in the other cases the file stands at its start. When
// nothing fits, recognised keeps its default.
FileForm DetectFileForm(std::FILE* file, const char* textMarker, bool allowGif) {
  FileForm form;
  unsigned char bytes[kFileHeaderValues * 8] = {};
  std::rewind(file);
  const std::size_t got = std::fread(bytes, 1, sizeof bytes, file);
  std::rewind(file);

  const std::size_t markerLength = std::strlen(textMarker);
  // A file shorter than the marker cannot match, and this also keeps the comparison within the
  // bytes read.
  bool text = got >= markerLength;
  for (std::size_t i = 0; text && i < markerLength; ++i)
    text = std::tolower(bytes[i]) == std::tolower(static_cast<unsigned char>(textMarker[i]));
  if (text) {
    form.recognised = true;
    form.format = GridFormat::Ascii;
    return form;
  }

  for (GridFormat binary : {GridFormat::Double, GridFormat::Single}) {
    const std::size_t size = static_cast<std::size_t>(ValueBytes(binary));
    // The sixth value decides the form, so at least six must have been read: 48 bytes as doubles,
    // 24 as floats.
    if (got < 6 * size) continue;
    // The buffer is sized for doubles and holds twice as many floats, hence the cap. A file
    // shorter than the full header gives fewer values.
    const int values = static_cast<int>(std::min<std::size_t>(got / size, kFileHeaderValues));
    for (int i = 0; i < values; ++i) {
      if (binary == GridFormat::Double) {
        std::memcpy(&form.header[i], bytes + i * size, size);
      } else {
        float single;
        std::memcpy(&single, bytes + i * size, size);
        form.header[i] = single;
      }
    }
    // The nodata value must match exactly. Bytes read at the wrong width give another number, and
    // the next width is tried.
    if (form.header[5] == kBinaryNodata) {
      form.recognised = true;
      form.format = binary;
      form.headerValues = values;
      SeekFile(file, static_cast<std::int64_t>(values) * ValueBytes(binary));
      return form;
    }
    // Clears the values decoded at the wrong width, so that they do not stay in the result.
    form.header = {};
  }

  if (allowGif && got >= 4 && std::memcmp(bytes, "GIF8", 4) == 0) {
    form.recognised = true;
    form.format = GridFormat::Gif;
  }
  return form;
}

// Returns how many values were read, which is less than count at the end of the file or on an
// error. The caller owns scratch, so its memory can serve many calls; doubles are read straight
// into values and leave it alone.
std::size_t ReadBinaryValues(std::FILE* file, GridFormat format, double* values, std::size_t count,
                             std::vector<float>& scratch) {
  if (format == GridFormat::Double) return std::fread(values, sizeof(double), count, file);
  scratch.resize(count);
  const std::size_t got = std::fread(scratch.data(), sizeof(float), count, file);
  for (std::size_t i = 0; i < got; ++i)
    values[i] = scratch[i];
  return got;
}

bool WriteBinaryValues(std::FILE* file, GridFormat format, const double* values, std::size_t count,
                       std::vector<float>& scratch) {
  if (format == GridFormat::Double)
    return std::fwrite(values, sizeof(double), count, file) == count;
  scratch.resize(count);
  // Narrowing to float keeps about seven significant digits, so a value read back may differ from
  // the one in memory.
  for (std::size_t i = 0; i < count; ++i)
    scratch[i] = static_cast<float>(values[i]);
  return std::fwrite(scratch.data(), sizeof(float), count, file) == count;
}

namespace {

// Writes the buffers of parts, in turn, at offset; retries what a call left.
bool WriteAllAt(int descriptor, iovec* parts, int partCount, off_t offset) {
  // Advances through parts and changes the entries as it goes, so the caller must fill them anew
  // for each call.
  while (partCount > 0) {
    const ssize_t written = ::pwritev(descriptor, parts, partCount, offset);
    if (written < 0 && errno == EINTR) continue;
    // A call that writes nothing counts as a failure; otherwise the loop might never end.
    if (written <= 0) return false;
    offset += written;
    // Past the parts written whole, into the one written in part.
    auto left = static_cast<std::size_t>(written);
    // With parts of 80 bytes and 200 written, two parts are passed whole and 40 bytes remain. The
    // third part then starts 40 bytes further on with 40 left to write.
    while (partCount > 0 && left >= parts->iov_len) {
      left -= parts->iov_len;
      ++parts;
      --partCount;
    }
    if (partCount > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + left;
      parts->iov_len -= left;
    }
  }
  return true;
}

} // namespace

bool WriteDoubleRows(std::FILE* file, const double* const* rows, std::size_t rowCount,
                     std::size_t count) {
  struct stat status {};
  // Writing at an offset needs a file that can seek, so pipes and devices get their rows through
  // the stream in order.
  if (::fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
    for (std::size_t k = 0; k < rowCount; ++k)
      if (std::fwrite(rows[k], sizeof(double), count, file) != count) return false;
    return true;
  }
  // The rows go past the stream's buffer straight to the descriptor. Whatever is still buffered
  // must reach the file first, or it would be written later than the rows that follow it.
  if (std::fflush(file) != 0) return false;
  off_t offset = ftello(file);
  if (offset < 0) return false;
  const std::size_t rowBytes = count * sizeof(double);
  // Empty rows are skipped, as WriteAllAt would take a write of zero bytes for a failure.
  if (rowBytes > 0) {
    // The system accepts at most IOV_MAX buffers in a call. With a limit of 1024, 2500 rows go out
    // as 1024, 1024 and 452.
    constexpr std::size_t kRowsPerCall = IOV_MAX;
    std::vector<iovec> parts(std::min(rowCount, kRowsPerCall));
    for (std::size_t k = 0; k < rowCount; k += parts.size()) {
      const std::size_t n = std::min(parts.size(), rowCount - k);
      for (std::size_t i = 0; i < n; ++i)
        // writev does not write through iov_base; the cast only meets its declaration.
        parts[i] = {const_cast<double*>(rows[k + i]), rowBytes};
      if (!WriteAllAt(fileno(file), parts.data(), static_cast<int>(n), offset)) return false;
      // WriteAllAt advances only its own copy of the offset, so the next batch's place is worked
      // out here.
      offset += static_cast<off_t>(n * rowBytes);
    }
  }
  // The C library's idea of the position moves to behind the rows (a seek to a position,
  // unlike a relative one, does not trust what it remembered).
  return fseeko(file, offset, SEEK_SET) == 0;
}

// Doubles need no conversion and go out in batches of whole rows; other formats are converted row
// by row through one shared scratch buffer.
bool WriteRows(std::FILE* file, GridFormat format, const double* const* rows, std::size_t rowCount,
               std::size_t count) {
  if (format == GridFormat::Double) return WriteDoubleRows(file, rows, rowCount, count);
  std::vector<float> scratch;
  for (std::size_t k = 0; k < rowCount; ++k)
    if (!WriteBinaryValues(file, format, rows[k], count, scratch)) return false;
  return true;
}

namespace {

// Values per block: whole units, at most blockValues when a unit fits.
std::size_t BlockValues(std::size_t unit, std::size_t blockValues) {
  if (unit == 0) unit = 1;
  // Rounds down to whole units, but never below one: unit 5 with 12 block values gives 10, and
  // unit 20 gives 20, above the wished size.
  return std::max<std::size_t>(1, blockValues / unit) * unit;
}

// The calls every process makes for count values: as many as the process with the most blocks.
long AgreedBlocks(std::size_t count, std::size_t block) {
  // Rounds up, so 10 values in blocks of 4 take 3 calls. The reduction is itself collective, so a
  // process without values must take part too.
  const long blocks = static_cast<long>((count + block - 1) / block);
  return px::AllReduce(blocks, px::Op::Max);
}

} // namespace

// Collective: all processes must call it, each with its own first and count. take gets the block's
// start within this process's values, the values and their number; the buffer is reused, so take
// must copy what it keeps. The result is below count after a short read.
std::size_t
ReadValuesTogether(px::File& file, GridFormat format, std::int64_t first, std::size_t count,
                   std::size_t unit,
                   const std::function<void(std::size_t, const double*, std::size_t)>& take,
                   std::size_t blockValues) {
  const std::size_t block = BlockValues(unit, blockValues);
  const long calls = AgreedBlocks(count, block);
  const std::int64_t bytes = ValueBytes(format);
  std::vector<double> values(std::min(block, count));
  std::vector<float> singles(format == GridFormat::Single ? values.size() : 0);
  std::size_t done = 0;
  bool good = true;
  for (long call = 0; call < calls; ++call) {
    // A process that has run out of blocks stays at count, so n becomes 0 and it joins the
    // remaining calls with nothing to read.
    const std::size_t at = std::min(static_cast<std::size_t>(call) * block, count);
    const std::size_t n = good ? std::min(block, count - at) : 0;
    const std::int64_t offset = (first + static_cast<std::int64_t>(at)) * bytes;
    std::size_t got;
    if (format == GridFormat::Single) {
      got = px::ReadAtAll(file, offset, singles.data(), n);
      std::copy_n(singles.begin(), got, values.begin());
    } else {
      got = px::ReadAtAll(file, offset, values.data(), n);
    }
    if (n == 0) continue;
    // A short block is counted but not handed to take. The loop goes on with empty reads, because
    // leaving it would keep the other processes waiting in their collective calls.
    if (got != n) {
      done += got;
      good = false;
      continue;
    }
    take(at, values.data(), n);
    done += n;
  }
  return done;
}

// The counterpart of ReadValuesTogether: fill supplies each block just before it is written, so
// only one block is held in memory. All processes must call it, even those with a count of 0.
bool WriteValuesTogether(px::File& file, GridFormat format, std::int64_t first, std::size_t count,
                         std::size_t unit,
                         const std::function<void(std::size_t, double*, std::size_t)>& fill,
                         std::size_t blockValues) {
  const std::size_t block = BlockValues(unit, blockValues);
  const long calls = AgreedBlocks(count, block);
  const std::int64_t bytes = ValueBytes(format);
  std::vector<double> values(std::min(block, count));
  std::vector<float> singles(format == GridFormat::Single ? values.size() : 0);
  bool good = true;
  for (long call = 0; call < calls; ++call) {
    const std::size_t at = std::min(static_cast<std::size_t>(call) * block, count);
    // After a failed write this process no longer calls fill, but still makes the agreed number of
    // calls with no values.
    const std::size_t n = good ? std::min(block, count - at) : 0;
    const std::int64_t offset = (first + static_cast<std::int64_t>(at)) * bytes;
    if (n > 0) fill(at, values.data(), n);
    bool written;
    if (format == GridFormat::Single) {
      for (std::size_t i = 0; i < n; ++i)
        singles[i] = static_cast<float>(values[i]);
      written = px::WriteAtAll(file, offset, singles.data(), n);
    } else {
      written = px::WriteAtAll(file, offset, values.data(), n);
    }
    if (!written) good = false;
  }
  return good;
}

namespace {

// Only text is folded to lower case, so the second argument must already be in lower case.
bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
  return true;
}

bool IsBlank(char c) {
  // The range covers tab, line feed, vertical tab, form feed and carriage return, so the "\r" of a
  // Windows line end separates words too. The locale plays no part.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

// The whole word must be a number: "12abc" is refused. On failure value keeps what it had.
bool ParseNumber(std::string_view word, double& value) {
  std::string_view digits = word;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // from_chars takes no sign of its own for the positive case, and "-" only in front.
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return false;
  double parsed = 0.0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed,
                                            std::chars_format::general);
  // A number outside the range of a double, such as 1e999, also ends here, as from_chars reports
  // it as an error.
  if (error != std::errc() || end != digits.data() + digits.size()) {
    // from_chars knows "inf", "infinity" and "nan" already; nothing else is a number.
    return false;
  }
  value = negative ? -parsed : parsed;
  return true;
}

std::string RoundTripText(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Reads six label and value pairs in fixed order, the labels in any case. A default fault means
// success; otherwise pair is 1 to 6. The label flag marks a wrong label; without it the file ended
// or the value was no number, and found holds the word read.
AsciiHeaderFault ReadAsciiGridHeader(TextScanner& scanner, double* header) {
  struct Pair {
    const char* label;
    const char* centreLabel; // the same place given as a cell centre, or null
  };
  static constexpr Pair kPairs[6] = {{"ncols", nullptr},         {"nrows", nullptr},
                                     {"xllcorner", "xllcenter"}, {"yllcorner", "yllcenter"},
                                     {"cellsize", nullptr},      {"nodata_value", nullptr}};
  bool centre[2] = {false, false};
  std::string_view word;
  for (int k = 0; k < 6; ++k) {
    const Pair& pair = kPairs[k];
    AsciiHeaderFault fault;
    fault.pair = k + 1;
    if (!scanner.NextWord(word)) return fault;
    const bool corner = EqualsIgnoringCase(word, pair.label);
    const bool atCentre = pair.centreLabel && EqualsIgnoringCase(word, pair.centreLabel);
    if (!corner && !atCentre) {
      double number;
      // Only the sixth label may be missing, and only when a number stands in its place. The word
      // is given back so that the reading of the cells starts with it.
      if (k == 5 && ParseNumber(word, number)) {
        // No "nodata_value" line: the word is the first cell.
        scanner.Unread();
        header[5] = kBinaryNodata;
        break;
      }
      fault.label = true;
      fault.found = std::string(word.substr(0, 60));
      fault.expected = std::string(pair.label) +
                       (pair.centreLabel ? std::string(" or ") + pair.centreLabel : "");
      return fault;
    }
    if (k == 2 || k == 3) centre[k - 2] = atCentre;
    if (!scanner.NextNumber(header[k], word)) {
      fault.found = std::string(word.substr(0, 60));
      return fault;
    }
  }
  // A centre lies half a cell inside the corner.
  for (int k = 0; k < 2; ++k)
    if (centre[k]) header[2 + k] -= header[4] / 2;
  return {};
}

// Reads the file again line by line to find the first row whose word count is not ncols. Row and
// line count from 1. A default result means that no fault could be pinned down, which includes a
// file that does not open.
AsciiRowFault FindAsciiRowFault(const std::string& fileName, long ncols, long nrows) {
  FilePointer file(std::fopen(fileName.c_str(), "rb"));
  if (!file) return {};
  struct DataLine {
    long line;
    long words;
  };
  std::vector<DataLine> rows;
  std::string line;
  long lineNumber = 0, full = 0;
  while (ReadLine(file.get(), line)) {
    ++lineNumber;
    long words = 0;
    bool firstIsNumber = false;
    for (std::size_t i = 0; i < line.size();) {
      while (i < line.size() && IsBlank(line[i]))
        ++i;
      if (i == line.size()) break;
      const std::size_t start = i;
      while (i < line.size() && !IsBlank(line[i]))
        ++i;
      double number;
      // Only the first word is parsed, as it alone tells a data line from a header line.
      if (words++ == 0)
        firstIsNumber = ParseNumber(std::string_view(line).substr(start, i - start), number);
    }
    // Lines before the first one that starts with a number count as header. After that every line
    // that is not blank is a row, even one that starts with text, so that damaged rows are found.
    if (words == 0 || (rows.empty() && !firstIsNumber)) continue;
    rows.push_back({lineNumber, words});
    if (words == ncols) ++full;
  }
  // Rows wrapped over several lines (or several rows on a line) tell nothing about a row.
  if (2 * full <= static_cast<long>(rows.size())) return {};
  // A line beyond nrows is a fault even when its length is right.
  for (std::size_t k = 0; k < rows.size(); ++k)
    if (static_cast<long>(k) >= nrows || rows[k].words != ncols)
      return {static_cast<long>(k) + 1, rows[k].line, rows[k].words};
  // When rows are missing at the end, the fault is the first absent row, placed one line behind
  // the last with 0 words.
  if (static_cast<long>(rows.size()) < nrows)
    return {static_cast<long>(rows.size()) + 1, lineNumber + 1, 0};
  return {};
}

TextScanner::TextScanner(std::FILE* file, std::size_t blockBytes)
    : file_(file), buffer_(blockBytes < 64 ? 64 : blockBytes) {}

// Moves the unread bytes to the front and fills the space behind them. Indices into the buffer and
// views of earlier words are no longer valid afterwards. False means that nothing was added: end
// of file, read error or a full buffer.
bool TextScanner::Refill() {
  if (atEnd_) return false;
  // Keep the bytes from position_ on (a word in progress), drop the rest.
  const std::size_t keep = end_ - position_;
  if (position_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + position_, keep);
    // Keeps bufferStart_ as the offset of the buffer's first byte, counted from where the scanner
    // began to count.
    bufferStart_ += static_cast<std::int64_t>(position_);
    // The last word's index moves with its bytes; if they were dropped it falls back to 0.
    lastWord_ = lastWord_ >= position_ ? lastWord_ - position_ : 0;
    position_ = 0;
    end_ = keep;
  }
  if (end_ == buffer_.size()) return false; // full of one word
  const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
  end_ += got;
  // Only an empty read marks the end; a short one may be followed by more.
  if (got == 0) atEnd_ = true;
  return got > 0;
}

// The view points into the buffer, so the caller must use or copy the word before the next one is
// read.
bool TextScanner::NextWord(std::string_view& word) {
  for (;;) {
    while (position_ < end_ && IsBlank(buffer_[position_]))
      ++position_;
    if (position_ < end_) break;
    if (!Refill()) {
      word = {};
      return false;
    }
  }
  std::size_t start = position_;
  for (;;) {
    while (position_ < end_ && !IsBlank(buffer_[position_]))
      ++position_;
    if (position_ < end_ || atEnd_) break;
    // The word runs to the end of what is held: move it to the front and read on.
    const std::size_t scanned = position_ - start;
    // Refill keeps what lies from position_ on, so position_ goes back to the word's start for the
    // call and then returns to where the scan stopped. A word at 60 in a block of 64 has 4 bytes
    // scanned; afterwards it starts at 0 and the scan goes on at 4.
    position_ = start;
    const bool more = Refill();
    start = position_;
    position_ = start + scanned;
    if (!more) break; // end of the file, or a word as long as the block
  }
  lastWord_ = start;
  word = std::string_view(buffer_.data() + start, position_ - start);
  return true;
}

// False has two meanings that word tells apart: it is empty at the end of the file, and otherwise
// holds the text that is no number.
bool TextScanner::NextNumber(double& value, std::string_view& word) {
  if (!NextWord(word)) return false;
  return ParseNumber(word, value);
}

TextWriter::TextWriter(std::FILE* file, std::size_t blockBytes)
    : file_(file), buffer_(blockBytes < 256 ? 256 : blockBytes) {}

// Returns space for the given bytes but does not claim it: the caller writes there and then
// advances used_. The pointer holds only until the next call, which may flush or reallocate the
// buffer.
char* TextWriter::Room(std::size_t bytes) {
  if (used_ + bytes > buffer_.size()) {
    Flush();
    // A text longer than the whole buffer enlarges it, so it still goes out in one piece.
    if (bytes > buffer_.size()) buffer_.resize(bytes);
  }
  return buffer_.data() + used_;
}

void TextWriter::Text(std::string_view text) {
  char* at = Room(text.size());
  std::memcpy(at, text.data(), text.size());
  used_ += text.size();
}

void TextWriter::Char(char c) {
  *Room(1) = c;
  ++used_;
}

void TextWriter::Short(double value) {
  constexpr std::size_t kLongest = 32; // "-1.23457e+308" and the like
  char* at = Room(kLongest);
  // Six significant digits in the manner of "%g", but with a point in every locale: 0.1234567
  // becomes "0.123457" and 1234567 becomes "1.23457e+06".
  const auto result = std::to_chars(at, at + kLongest, value, std::chars_format::general, 6);
  used_ += static_cast<std::size_t>(result.ptr - at);
}

// Gives the shortest text that reads back as the same double, for values that must survive the
// trip through a text file.
void TextWriter::Exact(double value) {
  constexpr std::size_t kLongest = 32; // "-2.2250738585072014e-308"
  char* at = Room(kLongest);
  const auto result = std::to_chars(at, at + kLongest, value);
  used_ += static_cast<std::size_t>(result.ptr - at);
}

void TextWriter::Integer(long long value) {
  // The longest value, "-9223372036854775808", takes 20 characters, so to_chars cannot run out of
  // room.
  constexpr std::size_t kLongest = 24;
  char* at = Room(kLongest);
  const auto result = std::to_chars(at, at + kLongest, value);
  used_ += static_cast<std::size_t>(result.ptr - at);
}

// Hands the bytes to the stream, whose own buffer is not flushed here. A failure is remembered:
// later calls write nothing and return false, so one check at the end is enough.
bool TextWriter::Flush() {
  if (used_ > 0 && !failed_) failed_ = std::fwrite(buffer_.data(), 1, used_, file_) != used_;
  // Emptied even after a failure, so that Room can go on giving out space.
  used_ = 0;
  return !failed_;
}

} // namespace torrix
