// Grid files of modelobject: ReadGrid, WriteGrid, WriteGridDouble, the GIF georeference and
// the file-name rule. The byte and text level is core/gridfile.h.
#include "core/columnranges.h"
#include "core/diagstream.h"
#include "core/gifreader.h"
#include "core/gridfile.h"
#include "core/gridtable.h"
#include "core/modelobject.h"
#include "core/procexchange.h"
#include "core/signals.h"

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

void modelobject::ExpandFileName(const std::string& directory, std::string& name) {
  if (!name.empty() && (name[0] == '/' || name[0] == '~')) return;
  name.insert(0, directory);
}

void modelobject::SetGifGeoreference(double** mask, double x, double y, double cellSize) {
  gifMask = mask;
  gifXOrigin = x;
  gifYOrigin = y;
  gifCellSize = cellSize;
}

void modelobject::ReadGrid(const char* itemName, double*** grid, int fillMode, bool allocate,
                           bool verbose, bool fillFromNeighbours, bool keepWhole,
                           bool noDistribution, bool haloRows, double fillValue) {
  torrix::SigintHold hold;
  std::string fileName = itemName ? itemName : "";
  ExpandFileName(InitialStateDirectory, fileName);

  if (processCount > 1 && !(noDistribution && keepWhole)) {
    ReadGridAcrossProcesses(fileName, grid, fillMode, allocate, verbose, fillFromNeighbours,
                            keepWhole, noDistribution, haloRows, fillValue);
    return;
  }
  if (processNumber != 0) {
    // Only process 0 reads; the others make their band and exchange nothing.
    long first = firstRow, last = lastRow;
    if (haloRows) {
      first = std::max(1L, first - 1);
      last = std::min(static_cast<long>(nrows), last + 1);
    }
    PrepareGridRows(fileName, grid, allocate, first, last);
    return;
  }

  torrix::GridInput input;
  OpenGridInput(fileName, verbose, input);
  double** cells = PrepareGridRows(fileName, grid, allocate, 1, nrows);
  ReadGridValues(input, cells, fillMode, verbose, fillFromNeighbours, fillValue);
}

void modelobject::OpenGridInput(const std::string& fileName, bool verbose,
                                torrix::GridInput& input) {
  using torrix::GridFormat;
  input.name = fileName;
  std::FILE* file = nullptr;
  for (int retries = kOpenRetries;; --retries) {
    file = std::fopen(fileName.c_str(), "rb");
    if (file) break;
    if (retries == 0) {
      *log << "FATAL: still error opening " << fileName << " - no retry."
           << "[end-entry]";
      throw 21;
    }
    // Not the end yet: a file that another program is writing may come in time.
    *log << "WARNING: error opening " << fileName << ". Will try again in " << kRetryWaitMs
         << " ms... (retriesleft = " << retries << ")"
         << "[end-entry]";
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryWaitMs));
  }
  input.file.reset(file);
  torrix::UseLargeBuffer(file);

  const torrix::FileForm form = torrix::DetectFileForm(file, "ncol", true);
  if (!form.recognised) {
    *log << "FATAL: could not recognise file format (neither ascii, nor single, double, or GIF) "
            "for "
         << fileName << "[end-entry]";
    throw 22;
  }
  input.format = form.format;
  std::fill(std::begin(fileHeader), std::end(fileHeader), 0.0);
  switch (form.format) {
  case GridFormat::Ascii: {
    input.text = std::make_unique<torrix::TextScanner>(file);
    const torrix::AsciiHeaderFault fault = torrix::ReadAsciiGridHeader(*input.text, fileHeader);
    if (fault.pair != 0) {
      if (fault.label)
        *log << "FATAL: error reading ascii value #" << fault.pair << " from " << fileName
             << ": the label is \"" << fault.found << "\" where " << fault.expected << " belongs"
             << "[end-entry]";
      else
        *log << "FATAL: error reading ascii value #" << fault.pair << " from " << fileName
             << "[end-entry]";
      throw 22;
    }
    break;
  }
  case GridFormat::Double:
    if (form.headerValues < torrix::kFileHeaderValues) {
      *log << "FATAL: error reading double value from the header of " << fileName << "[end-entry]";
      throw 22;
    }
    std::copy(form.header.begin(), form.header.end(), fileHeader);
    break;
  case GridFormat::Single:
    if (form.headerValues < torrix::kFileHeaderValues) {
      *log << "FATAL: error reading double value #" << form.headerValues + 1
           << " from the header of " << fileName << "[end-entry]";
      throw 22;
    }
    std::copy(form.header.begin(), form.header.end(), fileHeader);
    break;
  case GridFormat::Gif:
    // An image without a place on the model grid would resample to nodata everywhere.
    if (!(gifCellSize > 0.0) || !std::isfinite(gifCellSize) || !std::isfinite(gifXOrigin) ||
        !std::isfinite(gifYOrigin)) {
      *log << "FATAL: error reading GIF " << fileName << " (no georeference: " << name
           << " has set no GIF cell size and origin, so the image cannot be placed on the grid)"
           << "[end-entry]";
      throw 22;
    }
    FillModelHeader();
    break;
  }
  // A GIF marks missing pixels with -9999, whatever the model's nodata value is.
  input.fileNodata = form.format == GridFormat::Gif ? torrix::kBinaryNodata : fileHeader[5];
  if (verbose)
    *log << "reading " << fileName << " for " << name << "..."
         << "[end-entry]";
  if (form.format == GridFormat::Gif) return;

  // Measures: the corners by their whole part (floor, so that negative coordinates compare
  // alike), the cell size exactly, at the precision the file can hold.
  const bool single = form.format == GridFormat::Single;
  auto held = [single](double v) { return single ? torrix::AsSingle(v) : v; };
  const bool fits = AllFinite(fileHeader, 6) && ncols >= 1 && nrows >= 1 &&
                    std::trunc(fileHeader[0]) == ncols && std::trunc(fileHeader[1]) == nrows &&
                    std::floor(held(xllcorner)) == std::floor(fileHeader[2]) &&
                    std::floor(held(yllcorner)) == std::floor(fileHeader[3]) &&
                    held(cellsize) == fileHeader[4] && fileHeader[5] <= nodata;
  if (!fits) MeasuresDiffer(input, ")!\n", "FATAL: error closing grid ");
}

void modelobject::MeasuresDiffer(torrix::GridInput& input, const char* afterName,
                                 const char* closeMessage) {
  using torrix::RoundTripText;
  const std::string zoneFile = gridTable ? gridTable[1].fileName : std::string();
  *log << "FATAL: " << input.name << " has not the specified grid measures (in " << name
       << afterName << LastCharacters(zoneFile, 35) << " " << LastCharacters(input.name, 35) << "\n"
       << ncols << " " << RoundTripText(fileHeader[0]) << "\n"
       << nrows << " " << RoundTripText(fileHeader[1]) << "\n"
       << RoundTripText(xllcorner) << " " << RoundTripText(fileHeader[2]) << "\n"
       << RoundTripText(yllcorner) << " " << RoundTripText(fileHeader[3]) << "\n"
       << RoundTripText(cellsize) << " " << RoundTripText(fileHeader[4]) << "\n"
       << RoundTripText(nodata) << " " << RoundTripText(fileHeader[5]) << "\n"
       << "[end-entry]";
  CloseInput(input, closeMessage);
  throw 24;
}

double** modelobject::PrepareGridRows(const std::string& fileName, double*** grid, bool allocate,
                                      long first, long last) {
  if (allocate && grid) {
    double** cells = AllocMatrix(first, last, 1, ncols, nrows);
    *grid = cells;
    for (long row = first; row <= last; ++row)
      std::fill(cells[row] + 1, cells[row] + ncols + 1, nodata);
    return cells;
  }
  if (!grid || !*grid) {
    *log << "FATAL: error reading grid " << fileName
         << " no memory allocated (pointer given to function is NULL)"
         << "[end-entry]";
    throw 22;
  }
  for (long row = first; row <= last; ++row) {
    if (!(*grid)[row]) {
      *log << "FATAL: error reading grid " << fileName << " no memory allocated for row " << row
           << " (the grid given to the function must hold rows " << first << " to " << last << ")"
           << "[end-entry]";
      throw 22;
    }
  }
  return *grid;
}

void modelobject::ReadGridRows(torrix::GridInput& input, double** grid, long first, long last) {
  using torrix::GridFormat;
  if (input.format == GridFormat::Ascii) {
    torrix::TextScanner& text = *input.text;
    std::string_view word;
    for (long row = first; row <= last; ++row) {
      double* cells = grid[row];
      for (int col = 1; col <= ncols; ++col) {
        if (!text.NextNumber(cells[col], word)) {
          // A row short of values shows only where the values run out, rows later: the
          // file's lines tell which row it was.
          if (word.empty()) AsciiRowsDiffer(input, row, col);
          *log << "FATAL: error reading ascii grid " << input.name << " in ASCII-Format in row "
               << row << ", col " << col << ": \"" << std::string(word.substr(0, 60))
               << "\" is not a number"
               << "[end-entry]";
          throw 22;
        }
        if (!std::isfinite(cells[col])) {
          *log << "FATAL: error reading ascii grid " << input.name << " in ASCII-Format in row "
               << row << ", col " << col << ": the value " << std::string(word)
               << " is not a finite number (a cell without data holds the nodata value "
               << torrix::RoundTripText(input.fileNodata) << ")"
               << "[end-entry]";
          throw 22;
        }
      }
    }
    // Values left over mean a row too long somewhere, and every row after it shifted.
    if (last == nrows && text.NextWord(word)) AsciiRowsDiffer(input, 0, 0);
    return;
  }
  const std::int64_t offset =
      torrix::GridValueIndex(first, ncols) * torrix::ValueBytes(input.format);
  bool good = torrix::SeekFile(input.file.get(), offset);
  for (long row = first; good && row <= last; ++row)
    good = torrix::ReadBinaryValues(input.file.get(), input.format, grid[row] + 1,
                                    static_cast<std::size_t>(ncols),
                                    input.scratch) == static_cast<std::size_t>(ncols);
  if (!good) {
    *log << "FATAL: error reading double grid " << input.name << "[end-entry]";
    throw 22;
  }
}

void modelobject::AsciiRowsDiffer(const torrix::GridInput& input, long row, int col) {
  const torrix::AsciiRowFault fault = torrix::FindAsciiRowFault(input.name, ncols, nrows);
  *log << "FATAL: error reading ascii grid " << input.name << " in ASCII-Format in row ";
  if (fault.row > nrows)
    *log << fault.row << ": line " << fault.line << " holds values after the last row";
  else if (fault.row > 0 && fault.values == 0)
    *log << fault.row << ", col 1: the file ends after row " << fault.row - 1 << " (line "
         << fault.line - 1 << ")";
  else if (fault.row > 0)
    *log << fault.row << ", col " << std::min<long>(fault.values, ncols) + 1 << ": the row (line "
         << fault.line << " of the file) holds " << fault.values << " values";
  else if (row > 0)
    *log << row << ", col " << col << ": the values end there";
  else
    *log << nrows << ", col " << ncols << ": values are left after it";
  *log << "; the header gives " << nrows << " rows (nrows) of " << ncols
       << " values (ncols)[end-entry]";
  throw 22;
}

void modelobject::ReadGifGrid(const std::string& fileName, double** grid) {
  int width = 0, height = 0;
  double** raster = torrix::ReadGifRaster(*this, *log, fileName, width, height);
  torrix::ResampleGifRaster(raster, 1, width, 1, height, grid, 1, ncols, 1, nrows, gifMask,
                            gifXOrigin, gifYOrigin, gifCellSize, xllcorner, yllcorner, cellsize,
                            nrows);
  torrix::ConvertGifValues(grid, 1, ncols, 1, nrows, gifThreshold, gifF1, gifX1, gifF2, gifX2);
  FreeMatrix(raster, 1, height, 1, width);
}

void modelobject::CloseInput(torrix::GridInput& input, const char* message) {
  input.text.reset();
  std::FILE* file = input.file.release();
  if (file && torrix::CloseFile(file) != 0) {
    *log << message << input.name << "[end-entry]";
    throw 23;
  }
}

void modelobject::ReadGridValues(torrix::GridInput& input, double** grid, int fillMode,
                                 bool verbose, bool fillFromNeighbours, double fillValue) {
  if (input.format == torrix::GridFormat::Gif)
    ReadGifGrid(input.name, grid);
  else
    ReadGridRows(input, grid, 1, nrows);
  CloseInput(input, "FATAL: error closing grid ");
  SettleGridNodata(input.name, grid, input.fileNodata, fillMode, verbose, fillFromNeighbours,
                   fillValue);
}

void modelobject::OpenInputTogether(const std::string& fileName, torrix::px::File& file) {
  if (!torrix::px::OpenFile(fileName, torrix::px::FileMode::Read, file)) {
    *log << "FATAL: error opening " << fileName << " (together with the other processes)"
         << "[end-entry]";
    throw 21;
  }
}

void modelobject::FillModelHeader() {
  std::fill(std::begin(fileHeader), std::end(fileHeader), 0.0);
  fileHeader[0] = ncols;
  fileHeader[1] = nrows;
  fileHeader[2] = xllcorner;
  fileHeader[3] = yllcorner;
  fileHeader[4] = cellsize;
  fileHeader[5] = nodata;
}

void modelobject::CloseOutput(std::FILE* file, const std::string& fileName) {
  torrix::FilePointer owned(file);
  // A failed write may show only when the last bytes leave the C library's buffer.
  if (!torrix::CutAfterWritten(file)) WriteError(fileName.c_str(), 18);
  if (torrix::CloseFile(owned.release()) != 0) {
    *log << "FATAL: error closing " << fileName << "[end-entry]";
    throw 27;
  }
}

void modelobject::SettleGridNodata(const std::string& fileName, double** grid, double fileNodata,
                                   int fillMode, bool verbose, bool fillFromNeighbours,
                                   double fillValue) {
  if (fillMode != 1 && fillMode != 2) {
    if (fileNodata != nodata)
      for (int row = 1; row <= nrows; ++row) {
        double* cells = grid[row];
        for (int col = 1; col <= ncols; ++col)
          if (cells[col] == fileNodata) cells[col] = nodata;
      }
    return;
  }

  if (verbose)
    *log << "... " << fileName << " checking nodata values and replace"
         << "[end-entry]";
  const std::string logName = "modell_" + std::to_string(processNumber) + ".log";
  torrix::FilePointer runLog(std::fopen(logName.c_str(), "a"));
  if (!runLog) {
    *log << "FATAL: error opening log file " << logName << "[end-entry]";
    throw 5;
  }
  // Without a zone grid every cell counts as inside the basin.
  double** zone = gridTable ? gridTable[1].data : nullptr;
  auto inside = [&](int row, int col) { return !zone || !zone[row] || zone[row][col] != nodata; };
  auto missing = [&](double v) { return v == fileNodata || v == nodata; };

  // The ring search looks at the grid as read, so the fills wait until every hole is known.
  struct Fill {
    int row, col;
    double value;
  };
  std::vector<Fill> fills;
  long holes = 0;
  for (int row = 1; row <= nrows; ++row) {
    for (int col = 1; col <= ncols; ++col) {
      if (grid[row][col] != fileNodata || !inside(row, col)) continue;
      ++holes;
      double value = fillValue;
      if (fillMode == 1 && fillFromNeighbours) {
        // Ring d: rows row - d .. row + d; in the i-th of them columns col - i .. col + i.
        bool found = false;
        for (int d = 1; d <= kFillRings && !found; ++d) {
          for (int i = 0; i <= 2 * d && !found; ++i) {
            const int r = row - d + i;
            if (r < 1 || r > nrows) continue;
            for (int c = std::max(1, col - i); c <= std::min(ncols, col + i); ++c) {
              if (!missing(grid[r][c])) {
                value = grid[r][c];
                found = true;
                break;
              }
            }
          }
        }
        if (!found) {
          *log << "FATAL: In " << fileName << " is a too big hole at x/y = " << col << "/" << row
               << "!"
               << "[end-entry]";
          std::fprintf(runLog.get(), "In %s is a too big hole at x/y = %d/%d\n!\n",
                       fileName.c_str(), col, row);
          throw 25;
        }
        *log << "DEBUG: "
             << "y: " << row << " x: " << col << "in " << fileName << ": " << nodata
             << " replaced by " << value << "[end-entry]";
        std::fprintf(runLog.get(), "y: %d x: %d  in %s %lf replaced by %lf!\n", row, col,
                     fileName.c_str(), nodata, value);
      }
      fills.push_back({row, col, value});
    }
  }

  if (holes > 0) {
    *log << "DEBUG: In " << fileName << ": " << holes << " nodata values replaced!"
         << "[end-entry]";
    std::fprintf(runLog.get(), "in %s: %ld nodata values replaced!\n\n", fileName.c_str(), holes);
  }
  for (int row = 1; row <= nrows; ++row) {
    double* cells = grid[row];
    for (int col = 1; col <= ncols; ++col)
      // With holes the grid is masked by the zone grid, without it keeps its cells.
      if (cells[col] == fileNodata || (holes > 0 && !inside(row, col))) cells[col] = nodata;
  }
  for (const Fill& fill : fills)
    grid[fill.row][fill.col] = fill.value;
}

void modelobject::WriteGrid(const char* itemName, double** grid, bool ascii, bool doublePrecision) {
  WriteGridFile(itemName, grid, ascii, doublePrecision, false);
}

void modelobject::WriteGridDouble(const char* itemName, double** grid, bool ascii,
                                  bool doublePrecision) {
  WriteGridFile(itemName, grid, ascii, doublePrecision, true);
}

void modelobject::WriteGridFile(const char* itemName, double** grid, bool ascii,
                                bool doublePrecision, bool clipToColumnRanges) {
  using torrix::GridFormat;
  torrix::SigintHold hold;
  std::string fileName = itemName ? itemName : "";
  ExpandFileName(DefaultOutputDirectory, fileName);
  torrix::FilePointer file(torrix::OpenToRewrite(fileName, !ascii));
  if (!file) {
    *log << "FATAL: error creating " << fileName
         << (ascii ? " for writing in text mode." : " for writing in binary mode.")
         << "[end-entry]";
    throw 26;
  }
  FillModelHeader();

  // The cells of a row that lie in the basin; without column ranges the whole row.
  auto range = [&](int row) {
    if (!columnRanges) return torrix::ColumnRange{1, ncols};
    torrix::ColumnRange r = columnRanges[row];
    if (r.last >= 1) {
      r.first = std::max(r.first, 1);
      r.last = std::min(r.last, ncols);
    }
    return r;
  };
  auto clip = [&](int row, double* cells) {
    const torrix::ColumnRange r = range(row);
    if (r.last < 1) {
      std::fill(cells + 1, cells + ncols + 1, nodata);
      return;
    }
    std::fill(cells + 1, cells + r.first, nodata);
    std::fill(cells + r.last + 1, cells + ncols + 1, nodata);
  };

  if (ascii) {
    torrix::TextWriter out(file.get());
    out.Text("ncols\t");
    out.Integer(ncols);
    out.Text("\nnrows\t");
    out.Integer(nrows);
    out.Text("\nxllcorner\t");
    out.Exact(xllcorner);
    out.Text("\nyllcorner\t");
    out.Exact(yllcorner);
    out.Text("\ncellsize\t");
    out.Exact(cellsize);
    out.Text("\nnodata_value\t");
    out.Exact(nodata);
    out.Char('\n');
    for (int row = 1; row <= nrows; ++row) {
      double* cells = grid ? grid[row] : nullptr;
      if (cells && clipToColumnRanges) clip(row, cells);
      for (int col = 1; col <= ncols; ++col) {
        if (col > 1) out.Char('\t');
        out.Short(cells ? cells[col] : nodata);
      }
      out.Char('\n');
      if (out.Failed()) WriteError(fileName.c_str(), 18);
    }
    if (!out.Flush()) WriteError(fileName.c_str(), 18);
  } else {
    const GridFormat format = doublePrecision ? GridFormat::Double : GridFormat::Single;
    std::vector<float> scratch;
    if (torrix::WriteBinaryValues(file.get(), format, fileHeader, torrix::kFileHeaderValues,
                                  scratch) != true)
      WriteError(fileName.c_str(), 18);
    double** weights = RelCellArea;
    if (!weights)
      if (const int index = FindGrid("RelCellArea", false)) weights = gridTable[index].data;
    ResetGridStatistics(nodata);
    const std::vector<double> missingRow(static_cast<std::size_t>(ncols) + 1, nodata);
    for (int row = 1; row <= nrows; ++row) {
      double* cells = grid ? grid[row] : nullptr;
      if (cells) {
        if (clipToColumnRanges) clip(row, cells);
        const torrix::ColumnRange r = range(row);
        if (r.last < 1) {
          for (int col = 1; col <= ncols; ++col)
            AddGridStatistics(cells[col], 1.0);
        } else {
          const double* weight = weights ? weights[row] : nullptr;
          for (int col = r.first; col <= r.last; ++col)
            AddGridStatistics(cells[col], weight ? weight[col] : 1.0);
        }
      }
      const double* values = cells ? cells + 1 : missingRow.data() + 1;
      if (!torrix::WriteBinaryValues(file.get(), format, values, static_cast<std::size_t>(ncols),
                                     scratch))
        WriteError(fileName.c_str(), 18);
    }
    GetGridStatistics(fileHeader[6], fileHeader[7], fileHeader[8], fileHeader[9], fileHeader[10],
                      fileHeader[11]);
    // The measures go into the header; then back to the end, where CloseOutput cuts the file.
    const std::int64_t end = torrix::GridValueIndex(nrows + 1, ncols) * torrix::ValueBytes(format);
    if (!torrix::SeekFile(file.get(), 6 * torrix::ValueBytes(format)) ||
        !torrix::WriteBinaryValues(file.get(), format, fileHeader + 6, 6, scratch) ||
        !torrix::SeekFile(file.get(), end))
      WriteError(fileName.c_str(), 18);
  }
  CloseOutput(file.release(), fileName);
}

// --- the distributed paths -------------------------------------------------------------------
// Process 0 opens and checks the file (OpenGridInput) and hands the name, form and header to
// the others; binary files without hole filling and keepWhole are then read by every process
// at GridValueIndex(first row it holds) with collective file access, everything else is read
// by process 0 (PrepareGridRows, ReadGridRows or ReadGifGrid, SettleGridNodata) and scattered
// to the owners of its cells. A grid the caller passed in is filled, never replaced.
//
// A failure found by some processes is agreed on (px::AgreedFailure) before anyone throws, so
// that no process waits in a broadcast, a scatter or a file operation that another has left.
// With noDistribution nothing is shared: process 0 reads alone and every process throws what
// it found itself.

namespace px = torrix::px;

namespace {

// The rows a process holds: its band, widened by one row on each side with halo rows.
struct RowRange {
  long first, last;
};
RowRange HeldRows(const modelobject& o, bool haloRows) {
  if (!haloRows) return {o.firstRow, o.lastRow};
  return {std::max(1L, static_cast<long>(o.firstRow) - 1),
          std::min(static_cast<long>(o.nrows), static_cast<long>(o.lastRow) + 1)};
}

} // namespace

void modelobject::ReadGridAcrossProcesses(const std::string& fileName, double*** grid, int fillMode,
                                          bool allocate, bool verbose, bool fillFromNeighbours,
                                          bool keepWhole, bool noDistribution, bool haloRows,
                                          double fillValue) {
  using torrix::GridFormat;
  const bool root = processNumber == 0;
  const bool shared = !noDistribution;
  auto agree = [shared](int code) {
    if (shared)
      px::ThrowAgreedFailure(code);
    else if (code)
      throw code;
  };
  const RowRange held = HeldRows(*this, haloRows);

  torrix::GridInput input;
  agree(root ? px::Attempt([&] { OpenGridInput(fileName, verbose, input); }) : 0);
  std::string sharedName = fileName;
  if (shared) {
    long form = static_cast<long>(input.format);
    px::Broadcast(sharedName, 0);
    px::Broadcast(form, 0);
    px::Broadcast(fileHeader, 6, px::Type::Double, 0);
    if (!root) {
      input.name = sharedName;
      input.format = static_cast<GridFormat>(form);
      input.fileNodata = input.format == GridFormat::Gif ? torrix::kBinaryNodata : fileHeader[5];
    }
  }

  const bool binary = input.format == GridFormat::Double || input.format == GridFormat::Single;
  if (shared && binary && fillMode == 0 && !keepWhole) {
    // Every process reads the rows it holds.
    int code = root ? px::Attempt([&] { CloseInput(input, "FATAL: error closing grid "); }) : 0;
    double** cells = nullptr;
    if (!code)
      code = px::Attempt(
          [&] { cells = PrepareGridRows(sharedName, grid, allocate, held.first, held.last); });
    agree(code);
    px::File file;
    OpenInputTogether(sharedName, file);
    const std::size_t rowValues = static_cast<std::size_t>(ncols);
    const std::size_t count = static_cast<std::size_t>(held.last - held.first + 1) * rowValues;
    const double fileNodata = input.fileNodata, modelNodata = nodata;
    const std::size_t read = torrix::ReadValuesTogether(
        file, input.format, torrix::GridValueIndex(held.first, ncols), count, rowValues,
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
      *log << "FATAL: error reading double grid " << sharedName << "[end-entry]";
      code = 22;
    } else if (!closed) {
      *log << "FATAL: error closing grid " << sharedName << "[end-entry]";
      code = 23;
    }
    agree(code);
  } else {
    // Process 0 reads the whole grid: into the caller's when it keeps it whole, else into one
    // of its own, whose band goes to the caller's grid afterwards.
    const bool keepBand = !keepWhole;
    double** whole = nullptr; // process 0: the whole grid read
    int code = px::Attempt([&] {
      if (!root || keepBand) PrepareGridRows(sharedName, grid, allocate, held.first, held.last);
      if (!root) return;
      if (keepBand) {
        double** own = nullptr;
        whole = PrepareGridRows(sharedName, &own, true, 1, nrows);
      } else {
        whole = PrepareGridRows(sharedName, grid, allocate, 1, nrows);
      }
      ReadGridValues(input, whole, fillMode, verbose, fillFromNeighbours, fillValue);
    });
    if (code && keepBand && whole) FreeMatrix(whole, 1, nrows, 1, ncols);
    agree(code);
    if (shared) MPIScatterGrid(0, root ? whole : *grid);
    if (root && keepBand) {
      double** band = *grid;
      for (long row = held.first; row <= held.last; ++row)
        std::copy(whole[row] + 1, whole[row] + ncols + 1, band[row] + 1);
      FreeMatrix(whole, 1, nrows, 1, ncols);
    }
  }
  if (shared && haloRows) MPIExchangeHalo(0, *grid);
}
