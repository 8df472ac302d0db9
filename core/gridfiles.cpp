// Grid files: ReadGridFile, WriteGridFile, the file-name rule and the steps that grid and
// stack files share (core/gridfilesteps.h). The byte and text level is core/gridfile.h.
#include "core/cellloop.h"
#include "core/columnranges.h"
#include "core/diagstream.h"
#include "core/gifreader.h"
#include "core/gridexchange.h"
#include "core/gridfile.h"
#include "core/gridfileio.h"
#include "core/gridfilesteps.h"
#include "core/gridstatistics.h"
#include "core/memory_handling.h"
#include "core/procexchange.h"
#include "core/signals.h"
#include "core/writebatch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

constexpr int kOpenRetries = 5;   // attempts after the first
constexpr int kRetryWaitMs = 200; // between attempts [ms]
constexpr int kFillRings = 10;    // widest ring searched for a hole's value

std::string LastCharacters(const std::string& text, std::size_t count) {
  return text.size() <= count ? text : text.substr(text.size() - count);
}

bool AllFinite(const double* values, int count) {
  return std::all_of(values, values + count, [](double v) { return std::isfinite(v); });
}

} // namespace

namespace torrix {

void ExpandFileName(const std::string& directory, std::string& name) {
  if (!name.empty() && (name[0] == '/' || name[0] == '~')) return;
  name.insert(0, directory);
}

void WriteFileError(diagstream& log, const std::string& file, int marker) {
  log << "FATAL: write error " << file << " ! (" << marker << ")"
      << "[end-entry]";
  throw 18;
}

void MeasuresDiffer(const GridLayout& layout, const GridFileContext& context, GridInput& input,
                    const char* afterName, const char* closeMessage) {
  const FileHeader& header = input.header;
  *layout.log << "FATAL: " << input.name << " has not the specified grid measures (in "
              << layout.owner << afterName << LastCharacters(context.zoneFileName, 35) << " "
              << LastCharacters(input.name, 35) << "\n"
              << layout.ncols << " " << RoundTripText(header[0]) << "\n"
              << layout.nrows << " " << RoundTripText(header[1]) << "\n"
              << RoundTripText(layout.xllcorner) << " " << RoundTripText(header[2]) << "\n"
              << RoundTripText(layout.yllcorner) << " " << RoundTripText(header[3]) << "\n"
              << RoundTripText(layout.cellsize) << " " << RoundTripText(header[4]) << "\n"
              << RoundTripText(layout.nodata) << " " << RoundTripText(header[5]) << "\n"
              << "[end-entry]";
  CloseInput(layout, input, closeMessage);
  throw 24;
}

void CloseInput(const GridLayout& layout, GridInput& input, const char* message) {
  input.text.reset();
  std::FILE* file = input.file.release();
  if (file && CloseFile(file) != 0) {
    *layout.log << message << input.name << "[end-entry]";
    throw 23;
  }
}

void OpenInputTogether(const GridLayout& layout, const std::string& fileName, px::File& file) {
  if (!px::OpenFile(fileName, px::FileMode::Read, file)) {
    *layout.log << "FATAL: error opening " << fileName << " (together with the other processes)"
                << "[end-entry]";
    throw 21;
  }
}

FileHeader ModelHeader(const GridLayout& layout) {
  FileHeader header{};
  header[0] = layout.ncols;
  header[1] = layout.nrows;
  header[2] = layout.xllcorner;
  header[3] = layout.yllcorner;
  header[4] = layout.cellsize;
  header[5] = layout.nodata;
  return header;
}

void CloseOutput(const GridLayout& layout, std::FILE* file, const std::string& fileName) {
  FilePointer owned(file);
  // A failed write may show only when the last bytes leave the C library's buffer.
  if (!CutAfterWritten(file)) WriteFileError(*layout.log, fileName, 18);
  if (CloseFile(owned.release()) != 0) {
    *layout.log << "FATAL: error closing " << fileName << "[end-entry]";
    throw 27;
  }
}

namespace {

// Process 0: opens the file (six attempts), recognises its form, reads the header into
// input.header and checks the measures; a GIF takes the model's geometry.
void OpenGridInput(const GridLayout& layout, const GridFileContext& context,
                   const std::string& fileName, bool verbose, GridInput& input) {
  using torrix::GridFormat;
  input.name = fileName;
  std::FILE* file = nullptr;
  for (int retries = kOpenRetries;; --retries) {
    file = std::fopen(fileName.c_str(), "rb");
    if (file) break;
    if (retries == 0) {
      *layout.log << "FATAL: still error opening " << fileName << " - no retry."
                  << "[end-entry]";
      throw 21;
    }
    // Not the end yet: a file that another program is writing may come in time.
    *layout.log << "WARNING: error opening " << fileName << ". Will try again in " << kRetryWaitMs
                << " ms... (retriesleft = " << retries << ")"
                << "[end-entry]";
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryWaitMs));
  }
  input.file.reset(file);
  torrix::UseLargeBuffer(file);

  const torrix::FileForm form = torrix::DetectFileForm(file, "ncol", true);
  if (!form.recognised) {
    *layout.log
        << "FATAL: could not recognise file format (neither ascii, nor single, double, or GIF) "
           "for "
        << fileName << "[end-entry]";
    throw 22;
  }
  input.format = form.format;
  input.header.fill(0.0);
  switch (form.format) {
  case GridFormat::Ascii: {
    input.text = std::make_unique<torrix::TextScanner>(file);
    const torrix::AsciiHeaderFault fault =
        torrix::ReadAsciiGridHeader(*input.text, input.header.data());
    if (fault.pair != 0) {
      if (fault.label)
        *layout.log << "FATAL: error reading ascii value #" << fault.pair << " from " << fileName
                    << ": the label is \"" << fault.found << "\" where " << fault.expected
                    << " belongs"
                    << "[end-entry]";
      else
        *layout.log << "FATAL: error reading ascii value #" << fault.pair << " from " << fileName
                    << "[end-entry]";
      throw 22;
    }
    break;
  }
  case GridFormat::Double:
    if (form.headerValues < torrix::kFileHeaderValues) {
      *layout.log << "FATAL: error reading double value from the header of " << fileName
                  << "[end-entry]";
      throw 22;
    }
    input.header = form.header;
    break;
  case GridFormat::Single:
    if (form.headerValues < torrix::kFileHeaderValues) {
      *layout.log << "FATAL: error reading double value #" << form.headerValues + 1
                  << " from the header of " << fileName << "[end-entry]";
      throw 22;
    }
    input.header = form.header;
    break;
  case GridFormat::Gif:
    // An image without a place on the model grid would resample to nodata everywhere.
    if (!context.gif || !(context.gif->cellSize > 0.0) || !std::isfinite(context.gif->cellSize) ||
        !std::isfinite(context.gif->xOrigin) || !std::isfinite(context.gif->yOrigin)) {
      *layout.log
          << "FATAL: error reading GIF " << fileName << " (no georeference: " << layout.owner
          << " has set no GIF cell size and origin, so the image cannot be placed on the grid)"
          << "[end-entry]";
      throw 22;
    }
    input.header = ModelHeader(layout);
    break;
  }
  // A GIF marks missing pixels with -9999, whatever the model's nodata value is.
  input.fileNodata = form.format == GridFormat::Gif ? torrix::kBinaryNodata : input.header[5];
  if (verbose)
    *layout.log << "reading " << fileName << " for " << layout.owner << "..."
                << "[end-entry]";
  if (form.format == GridFormat::Gif) return;

  // Measures: the corners by their whole part (floor, so that negative coordinates compare
  // alike), the cell size exactly, at the precision the file can hold.
  const bool single = form.format == GridFormat::Single;
  auto held = [single](double v) { return single ? torrix::AsSingle(v) : v; };
  const FileHeader& fileHeader = input.header;
  const bool fits = AllFinite(fileHeader.data(), 6) && layout.ncols >= 1 && layout.nrows >= 1 &&
                    std::trunc(fileHeader[0]) == layout.ncols &&
                    std::trunc(fileHeader[1]) == layout.nrows &&
                    std::floor(held(layout.xllcorner)) == std::floor(fileHeader[2]) &&
                    std::floor(held(layout.yllcorner)) == std::floor(fileHeader[3]) &&
                    held(layout.cellsize) == fileHeader[4] && fileHeader[5] <= layout.nodata;
  if (!fits) MeasuresDiffer(layout, context, input, ")!\n", "FATAL: error closing grid ");
}

// Makes rows first..last of *grid (allocate: new, set to nodata), or checks that the caller's
// grid holds them; returns the grid.
double** PrepareGridRows(const GridLayout& layout, const GridFileContext& context,
                         const std::string& fileName, double*** grid, bool allocate, long first,
                         long last) {
  if (allocate && grid) {
    double** cells = context.alloc->AllocMatrix(first, last, 1, layout.ncols, layout.nrows);
    *grid = cells;
    for (long row = first; row <= last; ++row)
      std::fill(cells[row] + 1, cells[row] + layout.ncols + 1, layout.nodata);
    return cells;
  }
  if (!grid || !*grid) {
    *layout.log << "FATAL: error reading grid " << fileName
                << " no memory allocated (pointer given to function is NULL)"
                << "[end-entry]";
    throw 22;
  }
  for (long row = first; row <= last; ++row) {
    if (!(*grid)[row]) {
      *layout.log << "FATAL: error reading grid " << fileName << " no memory allocated for row "
                  << row << " (the grid given to the function must hold rows " << first << " to "
                  << last << ")"
                  << "[end-entry]";
      throw 22;
    }
  }
  return *grid;
}

[[noreturn]] void AsciiRowsDiffer(const GridLayout& layout, const GridInput& input, long row,
                                  int col);

// Reads rows first..last: ASCII from where the scanner stands, binary from their offset.
void ReadGridRows(const GridLayout& layout, GridInput& input, double** grid, long first,
                  long last) {
  using torrix::GridFormat;
  if (input.format == GridFormat::Ascii) {
    torrix::TextScanner& text = *input.text;
    std::string_view word;
    for (long row = first; row <= last; ++row) {
      double* cells = grid[row];
      for (int col = 1; col <= layout.ncols; ++col) {
        if (!text.NextNumber(cells[col], word)) {
          // A row short of values shows only where the values run out, rows later: the
          // file's lines tell which row it was.
          if (word.empty()) AsciiRowsDiffer(layout, input, row, col);
          *layout.log << "FATAL: error reading ascii grid " << input.name
                      << " in ASCII-Format in row " << row << ", col " << col << ": \""
                      << std::string(word.substr(0, 60)) << "\" is not a number"
                      << "[end-entry]";
          throw 22;
        }
        if (!std::isfinite(cells[col])) {
          *layout.log << "FATAL: error reading ascii grid " << input.name
                      << " in ASCII-Format in row " << row << ", col " << col << ": the value "
                      << std::string(word)
                      << " is not a finite number (a cell without data holds the nodata value "
                      << torrix::RoundTripText(input.fileNodata) << ")"
                      << "[end-entry]";
          throw 22;
        }
      }
    }
    // Values left over mean a row too long somewhere, and every row after it shifted.
    if (last == layout.nrows && text.NextWord(word)) AsciiRowsDiffer(layout, input, 0, 0);
    return;
  }
  const std::int64_t offset =
      torrix::GridValueIndex(first, layout.ncols) * torrix::ValueBytes(input.format);
  bool good = torrix::SeekFile(input.file.get(), offset);
  for (long row = first; good && row <= last; ++row)
    good = torrix::ReadBinaryValues(input.file.get(), input.format, grid[row] + 1,
                                    static_cast<std::size_t>(layout.ncols),
                                    input.scratch) == static_cast<std::size_t>(layout.ncols);
  if (!good) {
    *layout.log << "FATAL: error reading double grid " << input.name << "[end-entry]";
    throw 22;
  }
}

// An ASCII grid whose values do not fill nrows rows of ncols (row and col: where they ran out;
// 0 when some were left over): names the row at fault when the lines are the rows; 22.
void AsciiRowsDiffer(const GridLayout& layout, const GridInput& input, long row, int col) {
  const torrix::AsciiRowFault fault =
      torrix::FindAsciiRowFault(input.name, layout.ncols, layout.nrows);
  *layout.log << "FATAL: error reading ascii grid " << input.name << " in ASCII-Format in row ";
  if (fault.row > layout.nrows)
    *layout.log << fault.row << ": line " << fault.line << " holds values after the last row";
  else if (fault.row > 0 && fault.values == 0)
    *layout.log << fault.row << ", col 1: the file ends after row " << fault.row - 1 << " (line "
                << fault.line - 1 << ")";
  else if (fault.row > 0)
    *layout.log << fault.row << ", col " << std::min<long>(fault.values, layout.ncols) + 1
                << ": the row (line " << fault.line << " of the file) holds " << fault.values
                << " values";
  else if (row > 0)
    *layout.log << row << ", col " << col << ": the values end there";
  else
    *layout.log << layout.nrows << ", col " << layout.ncols << ": values are left after it";
  *layout.log << "; the header gives " << layout.nrows << " rows (nrows) of " << layout.ncols
              << " values (ncols)[end-entry]";
  throw 22;
}

void ReadGifGrid(const GridLayout& layout, const GridFileContext& context,
                 const std::string& fileName, double** grid) {
  int width = 0, height = 0;
  double** raster = torrix::ReadGifRaster(*context.alloc, *layout.log, fileName, width, height);
  torrix::ResampleGifRaster(raster, 1, width, 1, height, grid, 1, layout.ncols, 1, layout.nrows,
                            context.gif->mask, context.gif->xOrigin, context.gif->yOrigin,
                            context.gif->cellSize, layout.xllcorner, layout.yllcorner,
                            layout.cellsize, layout.nrows);
  torrix::ConvertGifValues(grid, 1, layout.ncols, 1, layout.nrows, context.gif->threshold,
                           context.gif->f1, context.gif->x1, context.gif->f2, context.gif->x2);
  context.alloc->FreeMatrix(raster, 1, height, 1, width);
}

void SettleGridNodata(const GridLayout& layout, const GridFileContext& context,
                      const std::string& fileName, double** grid, double fileNodata,
                      const GridReadOptions& options);

// Process 0, after OpenGridInput: reads the whole grid (GIF or rows), closes the file and
// settles its nodata cells.
void ReadGridValues(const GridLayout& layout, const GridFileContext& context, GridInput& input,
                    double** grid, const GridReadOptions& options) {
  if (input.format == GridFormat::Gif)
    ReadGifGrid(layout, context, input.name, grid);
  else
    ReadGridRows(layout, input, grid, 1, layout.nrows);
  CloseInput(layout, input, "FATAL: error closing grid ");
  SettleGridNodata(layout, context, input.name, grid, input.fileNodata, options);
}

// Hole filling (fill mode 1 or 2) on process 0, over rows handed in row order: the whole grid
// at once, or blocks of rows. FindHoles finds the holes of rows (a cell of the file's nodata
// inside the zone grid) and their values from the rows as read, which must hold the 10 rows on
// either side within the grid; Settle turns the file's nodata into the model's in rows (a copy
// of the rows as read: the ring search of later holes looks at the cells as read), masks them
// by the zone grid when asked and fills their holes; Report, after the last row, writes the
// count. The zone mask applies only when some hole was found, which the last row tells: a
// reader in blocks leaves it to the holders of the rows (Inside).
class HoleFiller {
public:
  HoleFiller(const GridLayout& layout, const GridFileContext& context, const std::string& fileName,
             double fileNodata, const GridReadOptions& options)
      : layout_(layout), context_(context), fileName_(fileName), fileNodata_(fileNodata),
        options_(options) {
    if (options.verbose)
      *layout.log << "... " << fileName << " checking nodata values and replace"
                  << "[end-entry]";
    const std::string logName = "modell_" + std::to_string(layout.processNumber) + ".log";
    runLog_.reset(std::fopen(logName.c_str(), "a"));
    if (!runLog_) {
      *layout.log << "FATAL: error opening log file " << logName << "[end-entry]";
      throw 5;
    }
  }

  // Without a zone grid every cell counts as inside the basin.
  bool Inside(int row, int col) const {
    double** zone = context_.zoneGrid;
    return !zone || !zone[row] || zone[row][col] != layout_.nodata;
  }

  void FindHoles(double** grid, int first, int last) {
    auto missing = [&](double v) { return v == fileNodata_ || v == layout_.nodata; };
    for (int row = first; row <= last; ++row) {
      for (int col = 1; col <= layout_.ncols; ++col) {
        if (grid[row][col] != fileNodata_ || !Inside(row, col)) continue;
        ++holes_;
        double value = options_.fillValue;
        if (options_.fillMode == 1 && options_.fillFromNeighbours) {
          // Ring d: rows row - d .. row + d; in the i-th of them columns col - i .. col + i.
          bool found = false;
          for (int d = 1; d <= kFillRings && !found; ++d) {
            for (int i = 0; i <= 2 * d && !found; ++i) {
              const int r = row - d + i;
              if (r < 1 || r > layout_.nrows) continue;
              for (int c = std::max(1, col - i); c <= std::min(layout_.ncols, col + i); ++c) {
                if (!missing(grid[r][c])) {
                  value = grid[r][c];
                  found = true;
                  break;
                }
              }
            }
          }
          if (!found) {
            *layout_.log << "FATAL: In " << fileName_ << " is a too big hole at x/y = " << col
                         << "/" << row << "!"
                         << "[end-entry]";
            std::fprintf(runLog_.get(), "In %s is a too big hole at x/y = %d/%d\n!\n",
                         fileName_.c_str(), col, row);
            throw 25;
          }
          *layout_.log << "DEBUG: "
                       << "y: " << row << " x: " << col << "in " << fileName_ << ": "
                       << layout_.nodata << " replaced by " << value << "[end-entry]";
          std::fprintf(runLog_.get(), "y: %d x: %d  in %s %lf replaced by %lf!\n", row, col,
                       fileName_.c_str(), layout_.nodata, value);
        }
        fills_.push_back({row, col, value});
      }
    }
  }

  void Settle(double** grid, int first, int last, bool mask) {
    for (int row = first; row <= last; ++row) {
      double* cells = grid[row];
      for (int col = 1; col <= layout_.ncols; ++col)
        if (cells[col] == fileNodata_ || (mask && !Inside(row, col))) cells[col] = layout_.nodata;
    }
    // The fills wait in row order; those of these rows are done.
    std::size_t done = settled_;
    for (; done < fills_.size() && fills_[done].row <= last; ++done)
      if (fills_[done].row >= first) grid[fills_[done].row][fills_[done].col] = fills_[done].value;
    settled_ = done;
  }

  void Report() {
    if (holes_ == 0) return;
    *layout_.log << "DEBUG: In " << fileName_ << ": " << holes_ << " nodata values replaced!"
                 << "[end-entry]";
    std::fprintf(runLog_.get(), "in %s: %ld nodata values replaced!\n\n", fileName_.c_str(),
                 holes_);
  }

  long Holes() const { return holes_; }

private:
  struct Fill {
    int row, col;
    double value;
  };
  const GridLayout& layout_;
  const GridFileContext& context_;
  const std::string& fileName_;
  double fileNodata_;
  const GridReadOptions& options_;
  torrix::FilePointer runLog_;
  std::vector<Fill> fills_;
  std::size_t settled_ = 0; // fills done
  long holes_ = 0;
};

// Process 0, whole grid: file nodata to model nodata, or hole filling.
void SettleGridNodata(const GridLayout& layout, const GridFileContext& context,
                      const std::string& fileName, double** grid, double fileNodata,
                      const GridReadOptions& options) {
  if (options.fillMode != 1 && options.fillMode != 2) {
    if (fileNodata != layout.nodata)
      for (int row = 1; row <= layout.nrows; ++row) {
        double* cells = grid[row];
        for (int col = 1; col <= layout.ncols; ++col)
          if (cells[col] == fileNodata) cells[col] = layout.nodata;
      }
    return;
  }
  HoleFiller filler(layout, context, fileName, fileNodata, options);
  filler.FindHoles(grid, 1, layout.nrows);
  filler.Report();
  // With holes the grid is masked by the zone grid, without it keeps its cells.
  filler.Settle(grid, 1, layout.nrows, filler.Holes() > 0);
}

// --- the distributed paths -------------------------------------------------------------------
// Process 0 opens and checks the file (OpenGridInput) and hands the name, form and header to
// the others; binary files without hole filling and keepWhole are then read by every process
// at GridValueIndex(first row it holds) with collective file access; the other text and binary
// files are read by process 0 in blocks of rows, hole filling included, each process receiving
// the rows it holds (ReadInBlocks); a GIF, a grid kept whole and any grid before the
// decomposition are read whole by process 0 (PrepareGridRows, ReadGridRows or ReadGifGrid,
// SettleGridNodata) and scattered to the owners of its cells. A grid the caller passed in is
// filled, never replaced.
//
// A failure found by some processes is agreed on (px::AgreedFailure) before anyone throws, so
// that no process waits in a broadcast, a scatter or a file operation that another has left.
// With noDistribution nothing is shared: process 0 reads alone and every process throws what
// it found itself.

// The rows a process holds: its band, widened by one row on each side with halo rows.
struct RowRange {
  long first, last;
};
RowRange HeldRows(const GridLayout& layout, bool haloRows) {
  if (!haloRows) return {layout.firstRow, layout.lastRow};
  return {std::max(1L, static_cast<long>(layout.firstRow) - 1),
          std::min(static_cast<long>(layout.nrows), static_cast<long>(layout.lastRow) + 1)};
}

// A grid that process 0 reads (text, or any form with hole filling), for a decomposed run that
// does not keep it whole: process 0 reads the rows in blocks and hands every process the rows
// it holds of each block, so that no process holds more than its rows and, on process 0, a
// block and the rows around it that the hole filling searches. Per block one broadcast of its
// outcome (a failure is thrown by all with process 0's code) and one message to each process
// that holds rows of it, two with hole filling: the rows, and which of their cells lie outside
// the zone grid, masked at the end when some hole was found (a broadcast).
void ReadInBlocks(const GridLayout& layout, const GridFileContext& context,
                  const std::string& fileName, double*** grid, const GridReadOptions& options,
                  GridInput& input, const RowRange& held) {
  const bool root = layout.processNumber == 0;
  const bool filling = options.fillMode == 1 || options.fillMode == 2;
  const std::size_t size = static_cast<std::size_t>(layout.processCount);
  double** cells = nullptr;
  std::unique_ptr<HoleFiller> filler;
  px::ThrowAgreedFailure(px::Attempt([&] {
    cells =
        PrepareGridRows(layout, context, fileName, grid, options.allocate, held.first, held.last);
    if (root && filling)
      filler = std::make_unique<HoleFiller>(layout, context, fileName, input.fileNodata, options);
  }));
  std::vector<long> mine(2 * size, 0), rows(2 * size, 0);
  mine[2 * static_cast<std::size_t>(layout.processNumber)] = held.first;
  mine[2 * static_cast<std::size_t>(layout.processNumber) + 1] = held.last;
  px::AllReduce(mine.data(), rows.data(), rows.size(), px::Type::Long, px::Op::Max);

  const std::size_t ncols = static_cast<std::size_t>(layout.ncols);
  const long perBlock = static_cast<long>(std::max<std::size_t>(1, context.blockValues / ncols));
  // The rows as read, kept while a hole may look at them: row r at read[r] + 1 .. + ncols.
  const long around = filling ? kFillRings : 0;
  std::vector<std::vector<double>> stored(root ? static_cast<std::size_t>(layout.nrows) + 1 : 0);
  std::vector<double*> read(stored.size(), nullptr);
  long readUpTo = 0; // the last row read
  // The block as the processes receive it: rows first .. last one after the other from
  // block[1] on, row r at rowsOf[r] + 1 .. + ncols, as a grid's rows are addressed.
  std::vector<double> block(root ? static_cast<std::size_t>(perBlock) * ncols + 1 : 0);
  std::vector<double*> rowsOf(stored.size(), nullptr);
  std::vector<char> outside(filling && root ? static_cast<std::size_t>(perBlock) * ncols : 0);
  // Which held cells lie outside the zone grid, row by row from held.first on.
  std::vector<char> heldOutside(
      filling ? static_cast<std::size_t>(held.last - held.first + 1) * ncols : 0, 0);
  std::vector<double> received;
  for (long first = 1; first <= layout.nrows; first += perBlock) {
    const long last = std::min<long>(layout.nrows, first + perBlock - 1);
    const std::size_t count = static_cast<std::size_t>(last - first + 1) * ncols;
    int code = 0;
    if (root) {
      code = px::Attempt([&] {
        const long upTo = std::min<long>(layout.nrows, last + around);
        if (upTo > readUpTo) {
          for (long r = readUpTo + 1; r <= upTo; ++r) {
            stored[static_cast<std::size_t>(r)].resize(ncols + 1);
            read[static_cast<std::size_t>(r)] = stored[static_cast<std::size_t>(r)].data();
          }
          ReadGridRows(layout, input, read.data(), readUpTo + 1, upTo);
          readUpTo = upTo;
        }
        if (filler) filler->FindHoles(read.data(), static_cast<int>(first), static_cast<int>(last));
        for (long r = first; r <= last; ++r) {
          double* row = block.data() + static_cast<std::size_t>(r - first) * ncols;
          rowsOf[static_cast<std::size_t>(r)] = row;
          std::copy_n(read[static_cast<std::size_t>(r)] + 1, ncols, row + 1);
          if (filler)
            for (std::size_t c = 1; c <= ncols; ++c)
              outside[static_cast<std::size_t>(r - first) * ncols + c - 1] =
                  filler->Inside(static_cast<int>(r), static_cast<int>(c)) ? 0 : 1;
        }
        if (filler)
          filler->Settle(rowsOf.data(), static_cast<int>(first), static_cast<int>(last), false);
        else if (input.fileNodata != layout.nodata)
          std::replace(block.begin() + 1, block.begin() + 1 + static_cast<std::ptrdiff_t>(count),
                       input.fileNodata, layout.nodata);
        // Rows that no later hole can reach are let go.
        for (long r = std::max<long>(1, first - around); r <= last - around; ++r) {
          std::vector<double>().swap(stored[static_cast<std::size_t>(r)]);
          read[static_cast<std::size_t>(r)] = nullptr;
        }
      });
    }
    px::Broadcast(code, 0);
    if (code) {
      if (root) input.text.reset(), input.file.reset();
      throw code;
    }
    auto part = [&](std::size_t p) {
      return RowRange{std::max(first, rows[2 * p]), std::min(last, rows[2 * p + 1])};
    };
    const RowRange own = part(static_cast<std::size_t>(layout.processNumber));
    char* ownOutside =
        filling && own.first <= own.last
            ? heldOutside.data() + static_cast<std::size_t>(own.first - held.first) * ncols
            : nullptr;
    if (root) {
      std::vector<px::Request> requests;
      for (std::size_t p = 1; p < size; ++p) {
        const RowRange r = part(p);
        if (r.first > r.last) continue;
        const std::size_t at = static_cast<std::size_t>(r.first - first) * ncols;
        const std::size_t n = static_cast<std::size_t>(r.last - r.first + 1) * ncols;
        requests.push_back(
            px::StartSend(block.data() + 1 + at, n, static_cast<int>(p), static_cast<int>(first)));
        if (filling)
          requests.push_back(
              px::StartSend(outside.data() + at, n, static_cast<int>(p), static_cast<int>(first)));
      }
      for (long r = own.first; r <= own.last; ++r)
        std::copy_n(block.data() + 1 + static_cast<std::size_t>(r - first) * ncols, ncols,
                    cells[r] + 1);
      if (ownOutside)
        std::copy_n(outside.data() + static_cast<std::size_t>(own.first - first) * ncols,
                    static_cast<std::size_t>(own.last - own.first + 1) * ncols, ownOutside);
      px::WaitAll(requests);
    } else if (own.first <= own.last) {
      const std::size_t n = static_cast<std::size_t>(own.last - own.first + 1) * ncols;
      received.resize(n);
      px::Receive(received.data(), n, 0, static_cast<int>(first));
      for (long r = own.first; r <= own.last; ++r)
        std::copy_n(received.data() + static_cast<std::size_t>(r - own.first) * ncols, ncols,
                    cells[r] + 1);
      if (ownOutside) px::Receive(ownOutside, n, 0, static_cast<int>(first));
    }
  }
  // The end: the count of holes, and with holes the mask of the zone grid on every process.
  int code = root ? px::Attempt([&] {
    CloseInput(layout, input, "FATAL: error closing grid ");
    if (filler) filler->Report();
  })
                  : 0;
  px::ThrowAgreedFailure(code);
  if (!filling) return;
  long holes = root ? filler->Holes() : 0;
  px::Broadcast(holes, 0);
  if (holes == 0) return;
  for (long r = held.first; r <= held.last; ++r)
    for (std::size_t c = 1; c <= ncols; ++c)
      if (heldOutside[static_cast<std::size_t>(r - held.first) * ncols + c - 1])
        cells[r][c] = layout.nodata;
}

void ReadGridAcrossProcesses(const GridLayout& layout, const GridFileContext& context,
                             const std::string& fileName, double*** grid,
                             const GridReadOptions& options, GridInput& input) {
  const bool allocate = options.allocate, keepWhole = options.keepWhole;
  const bool root = layout.processNumber == 0;
  const bool shared = !options.noDistribution;
  auto agree = [shared](int code) {
    if (shared)
      px::ThrowAgreedFailure(code);
    else if (code)
      throw code;
  };
  const RowRange held = HeldRows(layout, options.haloRows);

  agree(root
            ? px::Attempt([&] { OpenGridInput(layout, context, fileName, options.verbose, input); })
            : 0);
  std::string sharedName = fileName;
  if (shared) {
    long form = static_cast<long>(input.format);
    px::Broadcast(sharedName, 0);
    px::Broadcast(form, 0);
    px::Broadcast(input.header.data(), 6, px::Type::Double, 0);
    if (!root) {
      input.name = sharedName;
      input.format = static_cast<GridFormat>(form);
      input.fileNodata = input.format == GridFormat::Gif ? torrix::kBinaryNodata : input.header[5];
    }
  }

  const bool binary = input.format == GridFormat::Double || input.format == GridFormat::Single;
  if (shared && binary && options.fillMode == 0 && !keepWhole) {
    // Every process reads the rows it holds.
    int code =
        root ? px::Attempt([&] { CloseInput(layout, input, "FATAL: error closing grid "); }) : 0;
    double** cells = nullptr;
    if (!code)
      code = px::Attempt([&] {
        cells = PrepareGridRows(layout, context, sharedName, grid, allocate, held.first, held.last);
      });
    agree(code);
    px::File file;
    OpenInputTogether(layout, sharedName, file);
    const std::size_t rowValues = static_cast<std::size_t>(layout.ncols);
    const std::size_t count = static_cast<std::size_t>(held.last - held.first + 1) * rowValues;
    const double fileNodata = input.fileNodata, modelNodata = layout.nodata;
    const std::size_t read = torrix::ReadValuesTogether(
        file, input.format, torrix::GridValueIndex(held.first, layout.ncols), count, rowValues,
        [&](std::size_t at, const double* values, std::size_t n) {
          for (std::size_t k = 0; k < n; k += rowValues) {
            double* row = cells[held.first + static_cast<long>((at + k) / rowValues)] + 1;
            for (std::size_t col = 0; col < rowValues; ++col) {
              const double v = values[k + col];
              row[col] = v == fileNodata ? modelNodata : v;
            }
          }
        });
    const bool closed = px::CloseFile(file);
    code = 0;
    if (read != count) {
      *layout.log << "FATAL: error reading double grid " << sharedName << "[end-entry]";
      code = 22;
    } else if (!closed) {
      *layout.log << "FATAL: error closing grid " << sharedName << "[end-entry]";
      code = 23;
    }
    agree(code);
  } else if (shared && input.format != GridFormat::Gif && !keepWhole && !Undecomposed(layout)) {
    ReadInBlocks(layout, context, sharedName, grid, options, input, held);
  } else {
    // Process 0 reads the whole grid: into the caller's when it keeps it whole, else into one
    // of its own, whose band goes to the caller's grid afterwards.
    const bool keepBand = !keepWhole;
    double** whole = nullptr; // process 0: the whole grid read
    int code = px::Attempt([&] {
      if (!root || keepBand)
        PrepareGridRows(layout, context, sharedName, grid, allocate, held.first, held.last);
      if (!root) return;
      if (keepBand) {
        double** own = nullptr;
        whole = PrepareGridRows(layout, context, sharedName, &own, true, 1, layout.nrows);
      } else {
        whole = PrepareGridRows(layout, context, sharedName, grid, allocate, 1, layout.nrows);
      }
      ReadGridValues(layout, context, input, whole, options);
    });
    if (code && keepBand && whole)
      context.alloc->FreeMatrix(whole, 1, layout.nrows, 1, layout.ncols);
    agree(code);
    if (shared && !Undecomposed(layout)) ScatterGridStrips(layout, root ? whole : *grid);
    if (root && keepBand) {
      double** band = *grid;
      for (long row = held.first; row <= held.last; ++row)
        std::copy(whole[row] + 1, whole[row] + layout.ncols + 1, band[row] + 1);
      context.alloc->FreeMatrix(whole, 1, layout.nrows, 1, layout.ncols);
    }
  }
  if (shared && options.haloRows) ExchangeGridHalo(layout, *grid);
}

} // namespace

void ReadGridFile(const GridLayout& layout, const GridFileContext& context, const char* itemName,
                  double*** grid, const GridReadOptions& options, FileHeader* header) {
  SigintHold hold;
  std::string fileName = itemName ? itemName : "";
  ExpandFileName(context.files->InitialStateDirectory, fileName);

  GridInput input;
  // One process whose band leaves out rows without cells holds its band as several processes
  // do: the whole grid would not fit the caller's rows.
  const RowRange held = HeldRows(layout, options.haloRows);
  const bool partialBand = held.first != 1 || held.last != layout.nrows;
  if ((layout.processCount > 1 || (partialBand && !options.keepWhole)) &&
      !(options.noDistribution && options.keepWhole)) {
    ReadGridAcrossProcesses(layout, context, fileName, grid, options, input);
  } else if (layout.processNumber != 0) {
    // Only process 0 reads; the others make their band and exchange nothing.
    PrepareGridRows(layout, context, fileName, grid, options.allocate, held.first, held.last);
  } else {
    OpenGridInput(layout, context, fileName, options.verbose, input);
    double** cells =
        PrepareGridRows(layout, context, fileName, grid, options.allocate, 1, layout.nrows);
    ReadGridValues(layout, context, input, cells, options);
  }
  if (header) *header = input.header;
}

namespace {

// A grid as its file holds it: clipped to the column ranges where asked; in binary form the
// header's statistics over the cells of the column ranges (weighted by the cell weights when
// there are any; every cell of a row without a range, with weight 1) and the rows (a missing
// row as nodata). Holds copies of what it needs of the layout, so that a write can wait in a
// batch.
struct OutputGrid {
  double** grid;
  int ncols, nrows;
  double nodata;
  const ColumnRange* columnRanges;
  double** weights;
  GridFormat format;
  FileHeader header; // the measures; Statistics fills in the rest

  ColumnRange Range(int row) const {
    if (!columnRanges) return ColumnRange{1, ncols};
    ColumnRange r = columnRanges[row];
    if (r.last >= 1) {
      r.first = std::max(r.first, 1);
      r.last = std::min(r.last, ncols);
    }
    return r;
  }
  // Sets the cells of the row outside its range (all without a range) to nodata.
  void Clip(int row, double* cells) const {
    const ColumnRange r = Range(row);
    if (r.last < 1) {
      std::fill(cells + 1, cells + ncols + 1, nodata);
      return;
    }
    std::fill(cells + 1, cells + r.first, nodata);
    std::fill(cells + r.last + 1, cells + ncols + 1, nodata);
  }
  // The header with the statistics of the cells; the rows taken in parallel or one after the
  // other, which sums the same moments in the same order. clip: the rows are clipped first.
  FileHeader Statistics(bool parallel, bool clip, diagstream* log) const {
    struct Counted {
      int first, last;
      const double* weight;
    };
    auto counted = [&](int row) {
      const ColumnRange r = Range(row);
      if (r.last < 1) return Counted{1, ncols, nullptr};
      return Counted{r.first, r.last, weights ? weights[row] : nullptr};
    };
    GridStatistics statistics(nodata);
    const int lastRow = grid ? nrows : 0;
    auto rowMoments = [&](int row, int, int) {
      double* cells = grid[row];
      if (!cells) return CellMoments{};
      if (clip) Clip(row, cells);
      const Counted c = counted(row);
      return statistics.RowMoments(cells, c.weight, c.first, c.last);
    };
    CellMoments moments{};
    if (parallel) {
      CellSpan rows;
      rows.lastRow = lastRow;
      rows.ncols = ncols;
      rows.log = log;
      moments = SumOverRows(rows, CellMoments{}, rowMoments);
    } else {
      for (int row = 1; row <= lastRow; ++row)
        moments += rowMoments(row, 1, ncols);
    }
    for (int row = 1; row <= lastRow; ++row) {
      if (!grid[row]) continue;
      const Counted c = counted(row);
      statistics.AddToRunningSums(grid[row], c.weight, c.first, c.last);
    }
    statistics.AddMoments(moments);
    FileHeader full = header;
    statistics.Get(full[6], full[7], full[8], full[9], full[10], full[11]);
    return full;
  }
  // The header and the rows at the file's position; false when a write fails.
  bool Write(std::FILE* file) const {
    std::vector<float> scratch;
    if (!WriteBinaryValues(file, format, header.data(), kFileHeaderValues, scratch)) return false;
    const std::vector<double> missingRow(static_cast<std::size_t>(ncols) + 1, nodata);
    std::vector<const double*> values(static_cast<std::size_t>(nrows));
    for (int row = 1; row <= nrows; ++row) {
      const double* cells = grid ? grid[row] : nullptr;
      values[static_cast<std::size_t>(row - 1)] = cells ? cells + 1 : missingRow.data() + 1;
    }
    return WriteRows(file, format, values.data(), values.size(), static_cast<std::size_t>(ncols));
  }
};

} // namespace

void WriteGridFile(const GridLayout& layout, const GridFileContext& context, const char* itemName,
                   double** grid, bool ascii, bool doublePrecision, bool clipToColumnRanges,
                   FileHeader* written) {
  SigintHold hold;
  std::string fileName = itemName ? itemName : "";
  ExpandFileName(context.files->DefaultOutputDirectory, fileName);
  torrix::FilePointer file(torrix::OpenToRewrite(fileName, !ascii));
  if (!file) {
    *layout.log << "FATAL: error creating " << fileName
                << (ascii ? " for writing in text mode." : " for writing in binary mode.")
                << "[end-entry]";
    throw 26;
  }
  FileHeader fileHeader = ModelHeader(layout);
  OutputGrid output{grid,
                    layout.ncols,
                    layout.nrows,
                    layout.nodata,
                    layout.columnRanges,
                    context.cellWeights,
                    doublePrecision ? GridFormat::Double : GridFormat::Single,
                    fileHeader};

  if (ascii) {
    torrix::TextWriter out(file.get());
    out.Text("ncols\t");
    out.Integer(layout.ncols);
    out.Text("\nnrows\t");
    out.Integer(layout.nrows);
    out.Text("\nxllcorner\t");
    out.Exact(layout.xllcorner);
    out.Text("\nyllcorner\t");
    out.Exact(layout.yllcorner);
    out.Text("\ncellsize\t");
    out.Exact(layout.cellsize);
    out.Text("\nnodata_value\t");
    out.Exact(layout.nodata);
    out.Char('\n');
    for (int row = 1; row <= layout.nrows; ++row) {
      double* cells = grid ? grid[row] : nullptr;
      if (cells && clipToColumnRanges) output.Clip(row, cells);
      for (int col = 1; col <= layout.ncols; ++col) {
        if (col > 1) out.Char('\t');
        const double value = cells ? cells[col] : layout.nodata;
        if (context.exactText)
          out.Exact(value);
        else
          out.Short(value);
      }
      out.Char('\n');
      if (out.Failed()) WriteFileError(*layout.log, fileName, 18);
    }
    if (!out.Flush()) WriteFileError(*layout.log, fileName, 18);
  } else {
    if (context.batch && !clipToColumnRanges && !written && WriteBatch::Takes(file.get())) {
      // The header's statistics and the rows, in the batch's thread for this file.
      context.batch->Add({std::move(file), fileName, layout.log,
                          [output](std::FILE* f) mutable {
                            output.header = output.Statistics(false, false, nullptr);
                            return output.Write(f);
                          },
                          grid});
      return;
    }
    // One parallel pass clips the rows and takes each row's moments; the header, complete,
    // goes first, then the rows.
    fileHeader = output.Statistics(true, clipToColumnRanges, layout.log);
    output.header = fileHeader;
    if (!output.Write(file.get())) WriteFileError(*layout.log, fileName, 18);
  }
  CloseOutput(layout, file.release(), fileName);
  if (written) *written = fileHeader;
}

} // namespace torrix
