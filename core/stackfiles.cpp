// Stack files: ReadStackFile and WriteStackFile. The byte and text level is core/gridfile.h.
#include "core/diagstream.h"
#include "core/gridexchange.h"
#include "core/gridfile.h"
#include "core/gridfileio.h"
#include "core/gridfilesteps.h"
#include "core/memory_handling.h"
#include "core/procexchange.h"
#include "core/signals.h"
#include "core/writebatch.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace torrix {

namespace {

// Process 0: opens the file, recognises its form, reads the header into input.header, checks
// the measures and the level count.
void OpenStackInput(const GridLayout& layout, const GridFileContext& context,
                    const std::string& fileName, GridInput& input, int& numlevels) {
  FileHeader& fileHeader = input.header;
  using torrix::GridFormat;
  input.name = fileName;
  input.file.reset(std::fopen(fileName.c_str(), "rb"));
  if (!input.file) {
    *layout.log << "FATAL: error opening " << fileName << "[end-entry]";
    throw 21;
  }
  *layout.log << "reading " << fileName << " for " << layout.owner << "..."
              << "[end-entry]";
  std::FILE* file = input.file.get();
  torrix::UseLargeBuffer(file);
  const std::int64_t fileBytes = torrix::FileSize(file);
  const torrix::FileForm form = torrix::DetectFileForm(file, "stack", false);
  if (!form.recognised) {
    *layout.log << "FATAL: could not recognise file format (ascii, double or double) for stack "
                << fileName << "[end-entry]";
    throw 22;
  }
  input.format = form.format;
  if (form.format == GridFormat::Ascii) {
    input.text = std::make_unique<torrix::TextScanner>(file);
    std::string_view word;
    for (int k = 0; k < torrix::kFileHeaderValues; ++k) {
      if (!input.text->NextWord(word) || !input.text->NextNumber(fileHeader[k], word)) {
        *layout.log << "FATAL: error reading from " << fileName << ": header value #" << k + 1
                    << " is missing or not a number"
                    << "[end-entry]";
        throw 22;
      }
    }
  } else {
    if (form.headerValues < torrix::kFileHeaderValues) {
      *layout.log << "FATAL: error reading from " << fileName << "[end-entry]";
      throw 22;
    }
    fileHeader = form.header;
  }
  input.fileNodata = fileHeader[5];

  // Measures: ncols and nrows by their whole part, corners and cell size exactly (at the
  // precision the file can hold); the nodata value is not compared.
  const bool single = form.format == GridFormat::Single;
  auto held = [single](double v) { return single ? torrix::AsSingle(v) : v; };
  const bool fits =
      std::all_of(fileHeader.begin(), fileHeader.begin() + 5,
                  [](double v) { return std::isfinite(v); }) &&
      layout.ncols >= 1 && layout.nrows >= 1 && std::trunc(fileHeader[0]) == layout.ncols &&
      std::trunc(fileHeader[1]) == layout.nrows && held(layout.xllcorner) == fileHeader[2] &&
      held(layout.yllcorner) == fileHeader[3] && held(layout.cellsize) == fileHeader[4];
  if (!fits) MeasuresDiffer(layout, context, input, ")\n", "FATAL: error closing stack ");

  // The level count sizes the stack: it must fit what the file can hold. Binary values have
  // their size; a text value takes at least two bytes with its line end.
  const double levels = fileHeader[11];
  const double cells = static_cast<double>(layout.ncols) * layout.nrows;
  double valueRoom = 0; // values the file can hold behind its header
  if (form.format == GridFormat::Ascii)
    valueRoom = std::floor((static_cast<double>(fileBytes - input.text->Consumed()) + 1) / 2);
  else
    valueRoom = std::floor(static_cast<double>(fileBytes - torrix::kFileHeaderValues *
                                                               torrix::ValueBytes(form.format)) /
                           torrix::ValueBytes(form.format));
  const double mostLevels = std::min(std::floor(valueRoom / cells) - 1,
                                     static_cast<double>(std::numeric_limits<int>::max() - 1));
  if (!std::isfinite(levels) || levels < 0 || std::trunc(levels) > mostLevels || fileBytes < 0) {
    *layout.log << "FATAL: error reading from " << fileName << ": numlevels "
                << torrix::RoundTripText(levels) << " does not fit the file: its " << fileBytes
                << " bytes hold at most " << torrix::RoundTripText(std::max(mostLevels, -1.0) + 1)
                << " value(s) per cell (" << layout.ncols << " x " << layout.nrows << " cells)"
                << "[end-entry]";
    throw 22;
  }
  numlevels = static_cast<int>(std::trunc(levels));
}

void ReadStackRows(const GridLayout& layout, GridInput& input, double*** stack, int numlevels,
                   long first, long last) {
  using torrix::GridFormat;
  const std::size_t perCell = static_cast<std::size_t>(numlevels) + 1;
  if (input.format == GridFormat::Ascii) {
    torrix::TextScanner& text = *input.text;
    for (long row = first; row <= last; ++row) {
      for (int col = 1; col <= layout.ncols; ++col) {
        double* values = stack[row][col];
        for (int level = 0; level <= numlevels; ++level) {
          if (!text.NextNumber(values[level])) {
            *layout.log << "FATAL: error reading ascii stack " << input.name << "at row " << row
                        << ", column " << col << ", level " << level << "[end-entry]";
            throw 22;
          }
        }
      }
    }
    return;
  }
  const std::size_t perRow = perCell * static_cast<std::size_t>(layout.ncols);
  std::vector<double> buffer(perRow);
  const std::int64_t offset =
      torrix::StackValueIndex(first, 1, layout.ncols, numlevels) * torrix::ValueBytes(input.format);
  const bool placed = torrix::SeekFile(input.file.get(), offset);
  for (long row = first; row <= last; ++row) {
    const std::size_t got = placed ? torrix::ReadBinaryValues(input.file.get(), input.format,
                                                              buffer.data(), perRow, input.scratch)
                                   : 0;
    if (got != perRow) {
      *layout.log << (input.format == GridFormat::Double ? "FATAL: error reading double stack "
                                                         : "FATAL: error reading float stack ")
                  << input.name << "at row " << row << ", column "
                  << static_cast<long>(got / perCell) + 1 << "[end-entry]";
      throw 22;
    }
    for (int col = 1; col <= layout.ncols; ++col)
      std::copy_n(buffer.data() + (col - 1) * perCell, perCell, stack[row][col]);
  }
}

// --- the distributed paths -------------------------------------------------------------------
// ReadStack: process 0 opens and checks the file (OpenStackInput) and hands the name, form,
// header and level count to the others; binary stacks without keepWhole are read by every
// process from StackValueIndex(first row of its band, 1, ...) with collective file access,
// the rest by process 0 (ReadStackRows) and scattered by strips. WriteStack (binary): every
// process writes its segment at its StackValueIndex; the file is opened so that an older,
// longer file is cut to the new length.
//
// A failure found by some processes is agreed on (px::AgreedFailure) before anyone throws.

// A stack of no levels travels as a grid: each of its rows holds one value per column,
// contiguously from column 0, so that stack[row][0] is a grid row.
std::vector<double*> RowsAsGrid(double*** stack, int nrows) {
  std::vector<double*> rows(static_cast<std::size_t>(nrows) + 1, nullptr);
  for (int row = 1; row <= nrows; ++row)
    if (stack[row]) rows[static_cast<std::size_t>(row)] = stack[row][0];
  return rows;
}

int ReadStackAcrossProcesses(const GridLayout& layout, const GridFileContext& context,
                             const std::string& fileName, double**** stack, bool keepWhole,
                             GridInput& input) {
  const bool root = layout.processNumber == 0;
  int numlevels = 0;
  px::ThrowAgreedFailure(
      root ? px::Attempt([&] { OpenStackInput(layout, context, fileName, input, numlevels); }) : 0);
  std::string sharedName = fileName;
  int form = static_cast<int>(input.format);
  px::Broadcast(sharedName, 0);
  px::Broadcast(form, 0);
  px::Broadcast(input.header.data(), 6, px::Type::Double, 0);
  px::Broadcast(numlevels, 0);
  input.name = sharedName;
  input.format = static_cast<GridFormat>(form);
  input.header[11] = numlevels;
  const std::size_t perCell = static_cast<std::size_t>(numlevels) + 1;
  const long first = layout.firstRow, last = layout.lastRow;

  if (input.format != GridFormat::Ascii && !keepWhole) {
    // Every process reads the rows of its band.
    int code =
        root ? px::Attempt([&] { CloseInput(layout, input, "FATAL: error closing grid "); }) : 0;
    double*** cells = nullptr;
    if (!code)
      code = px::Attempt([&] {
        cells = context.alloc->Alloc3DMatrix(first, last, 1, layout.ncols, numlevels, layout.nrows);
        *stack = cells;
      });
    px::ThrowAgreedFailure(code);
    px::File file;
    OpenInputTogether(layout, sharedName, file);
    const std::size_t rowValues = perCell * static_cast<std::size_t>(layout.ncols);
    const std::size_t count = static_cast<std::size_t>(last - first + 1) * rowValues;
    const std::size_t read = torrix::ReadValuesTogether(
        file, input.format, torrix::StackValueIndex(first, 1, layout.ncols, numlevels), count,
        perCell, [&](std::size_t at, const double* values, std::size_t n) {
          // Cells lie in the file as in a row of the stack, behind its column 0.
          for (std::size_t k = 0; k < n; k += perCell) {
            const std::size_t cell = (at + k) / perCell;
            const long row =
                first + static_cast<long>(cell / static_cast<std::size_t>(layout.ncols));
            const int col = static_cast<int>(cell % static_cast<std::size_t>(layout.ncols)) + 1;
            std::copy_n(values + k, perCell, cells[row][col]);
          }
        });
    const bool closed = px::CloseFile(file);
    code = 0;
    if (read != count) {
      const std::size_t cell = read / perCell;
      *layout.log << (input.format == GridFormat::Double ? "FATAL: error reading double stack "
                                                         : "FATAL: error reading float stack ")
                  << sharedName << "at row "
                  << first + static_cast<long>(cell / static_cast<std::size_t>(layout.ncols))
                  << ", column "
                  << static_cast<long>(cell % static_cast<std::size_t>(layout.ncols)) + 1
                  << "[end-entry]";
      code = 22;
    } else if (!closed) {
      *layout.log << "FATAL: error closing grid " << sharedName << "[end-entry]";
      code = 23;
    }
    px::ThrowAgreedFailure(code);
    return numlevels;
  }

  // Process 0 reads every row and scatters; the others make their band.
  double*** cells = nullptr;
  px::ThrowAgreedFailure(px::Attempt([&] {
    if (!root) {
      cells = context.alloc->Alloc3DMatrix(first, last, 1, layout.ncols, numlevels, layout.nrows);
      *stack = cells;
      return;
    }
    cells = context.alloc->Alloc3DMatrix(1, layout.nrows, 1, layout.ncols, numlevels, layout.nrows);
    *stack = cells;
    ReadStackRows(layout, input, cells, numlevels, 1, layout.nrows);
    CloseInput(layout, input, "FATAL: error closing stack ");
  }));
  if (layout.owners && layout.strips) {
    if (numlevels > 0) {
      ScatterStackStrips(layout, cells, numlevels);
    } else {
      std::vector<double*> rows = RowsAsGrid(cells, layout.nrows);
      ScatterGridStrips(layout, rows.data());
    }
    // What the others hold of cells they do not own is no one's value.
    if (!root)
      for (long row = first; row <= last; ++row) {
        const double* owners = layout.owners[row];
        for (int col = 1; col <= layout.ncols; ++col)
          if (!owners || owners[col] != layout.processNumber)
            std::fill(cells[row][col] + 1, cells[row][col] + perCell, layout.nodata);
      }
  }
  if (!keepWhole) {
    // Process 0 keeps only its band.
    double*** band = nullptr;
    px::ThrowAgreedFailure(root ? px::Attempt([&] {
      band = context.alloc->Alloc3DMatrix(first, last, 1, layout.ncols, numlevels, layout.nrows);
    })
                                : 0);
    if (root) {
      const std::size_t rowValues = perCell * (static_cast<std::size_t>(layout.ncols) + 1);
      for (long row = first; row <= last; ++row)
        std::copy_n(cells[row][0], rowValues, band[row][0]);
      context.alloc->Free3DMatrix(cells, 1, layout.nrows);
      *stack = band;
    }
  }
  return numlevels;
}

void WriteStackAcrossProcesses(const GridLayout& layout, const std::string& fileName,
                               double*** stack, int numlevels, bool doublePrecision) {
  const GridFormat format = doublePrecision ? GridFormat::Double : GridFormat::Single;
  const std::size_t perCell = static_cast<std::size_t>(std::max(numlevels, 0)) + 1;
  const std::int64_t cellCount = static_cast<std::int64_t>(layout.ncols) * layout.nrows;

  // Segments: the valid cells lie in one run per process in row-major order, so each process
  // writes from its first own cell to the cell before the next run, nodata cells included;
  // the run that comes first also writes the cells in front of it. Rows between two runs that
  // neither process holds are written as nodata by the process before them.
  std::int64_t start = -1; // cell index (row-major from 0) of the first own cell, -1: none
  if (layout.owners) {
    for (int row = layout.firstRow; row <= layout.lastRow && start < 0; ++row) {
      const double* owners = row >= 1 && row <= layout.nrows ? layout.owners[row] : nullptr;
      if (!owners) continue;
      for (int col = 1; col <= layout.ncols; ++col)
        if (owners[col] == layout.processNumber) {
          start = static_cast<std::int64_t>(row - 1) * layout.ncols + (col - 1);
          break;
        }
    }
  } else if (layout.processNumber == 0) {
    start = 0; // before the decomposition process 0 holds everything
  }
  std::vector<long> starts(static_cast<std::size_t>(layout.processCount), -1);
  std::vector<long> allStarts(starts.size(), -1);
  starts[static_cast<std::size_t>(layout.processNumber)] = static_cast<long>(start);
  px::AllReduce(starts.data(), allStarts.data(), starts.size(), px::Type::Long, px::Op::Max);
  std::int64_t begin = start, end = cellCount;
  if (start >= 0) {
    bool foremost = true;
    for (long other : allStarts) {
      if (other < 0 || other == start) continue;
      if (other < start) foremost = false;
      if (other > start) end = std::min<std::int64_t>(end, other);
    }
    if (foremost) begin = 0;
  }
  const std::size_t count =
      start >= 0 ? static_cast<std::size_t>(end - begin) * perCell : std::size_t{0};

  px::File file;
  if (!px::OpenFile(fileName, px::FileMode::CreateTruncate, file)) {
    *layout.log << "FATAL: error opening " << fileName << "[end-entry]";
    throw 26;
  }
  FileHeader fileHeader = ModelHeader(layout);
  fileHeader[11] = numlevels;
  bool written = true;
  if (layout.processNumber == 0) {
    if (format == GridFormat::Double) {
      written = px::WriteAt(file, 0, fileHeader.data(), torrix::kFileHeaderValues);
    } else {
      float singles[torrix::kFileHeaderValues];
      std::copy(fileHeader.begin(), fileHeader.end(), singles);
      written = px::WriteAt(file, 0, singles, torrix::kFileHeaderValues);
    }
  }
  const std::int64_t firstValue =
      torrix::kFileHeaderValues +
      std::max<std::int64_t>(begin, 0) * static_cast<std::int64_t>(perCell);
  const bool segment = torrix::WriteValuesTogether(
      file, format, firstValue, count, perCell, [&](std::size_t at, double* values, std::size_t n) {
        for (std::size_t k = 0; k < n; k += perCell) {
          const std::int64_t cell = begin + static_cast<std::int64_t>((at + k) / perCell);
          const int row = static_cast<int>(cell / layout.ncols) + 1;
          const int col = static_cast<int>(cell % layout.ncols) + 1;
          double** cells = stack ? stack[row] : nullptr;
          if (cells)
            std::copy_n(cells[col], perCell, values + k);
          else
            std::fill_n(values + k, perCell, layout.nodata);
        }
      });
  const bool closed = px::CloseFile(file);
  int code = 0;
  if (!written || !segment)
    code = px::Attempt([&] { WriteFileError(*layout.log, fileName, 18); });
  else if (!closed) {
    *layout.log << "FATAL: error closing " << fileName << "[end-entry]";
    code = 27;
  }
  px::ThrowAgreedFailure(code);
}

} // namespace

int ReadStackFile(const GridLayout& layout, const GridFileContext& context, const char* itemName,
                  double**** stack, bool keepWhole, FileHeader* header) {
  SigintHold hold;
  std::string fileName = itemName ? itemName : "";
  ExpandFileName(context.files->InitialStateDirectory, fileName);
  if (!stack) {
    *layout.log << "FATAL: error reading stack " << fileName
                << ": no place given to store it (pointer given to function is NULL)"
                << "[end-entry]";
    throw 22;
  }
  GridInput input;
  int numlevels = 0;
  if (layout.processCount > 1) {
    numlevels = ReadStackAcrossProcesses(layout, context, fileName, stack, keepWhole, input);
    if (header) *header = input.header;
    return numlevels;
  }
  OpenStackInput(layout, context, fileName, input, numlevels);
  double*** cells =
      context.alloc->Alloc3DMatrix(1, layout.nrows, 1, layout.ncols, numlevels, layout.nrows);
  *stack = cells;
  ReadStackRows(layout, input, cells, numlevels, 1, layout.nrows);
  CloseInput(layout, input, "FATAL: error closing stack ");
  if (header) *header = input.header;
  return numlevels;
}

namespace {

// A stack as its binary file holds it. Holds copies of what it needs of the layout, so that a
// write can wait in a batch.
struct OutputStack {
  double*** stack;
  int ncols, nrows;
  double nodata;
  std::size_t perCell; // levels 0..numlevels
  GridFormat format;
  FileHeader header;

  // The first value of each row 1..nrows (null for a missing row) when the levels of every
  // row's cells 1..ncols lie one after the other in memory, as Alloc3DMatrix lays out a stack
  // of perCell levels; empty when they do not (a stack with more levels than it writes, or one
  // made elsewhere), and the writer copies the cells together.
  std::vector<const double*> ContiguousRows() const {
    std::vector<const double*> rows(static_cast<std::size_t>(nrows), nullptr);
    if (!stack) return rows;
    for (int row = 1; row <= nrows; ++row) {
      double** cells = stack[row];
      if (!cells) continue;
      const double* first = cells[1];
      if (!first) return {};
      for (int col = 2; col <= ncols; ++col)
        if (cells[col] != first + static_cast<std::size_t>(col - 1) * perCell) return {};
      rows[static_cast<std::size_t>(row - 1)] = first;
    }
    return rows;
  }
  // The header and the rows at the file's position; false when a write fails.
  bool Write(std::FILE* file) const {
    std::vector<float> scratch;
    if (!WriteBinaryValues(file, format, header.data(), kFileHeaderValues, scratch)) return false;
    const std::size_t rowValues = perCell * static_cast<std::size_t>(ncols);
    std::vector<const double*> rows =
        format == GridFormat::Double ? ContiguousRows() : std::vector<const double*>();
    if (!rows.empty()) {
      // A missing row (or stack) is written from one row of nodata.
      std::vector<double> missing;
      for (const double*& row : rows) {
        if (row) continue;
        if (missing.empty()) missing.assign(rowValues, nodata);
        row = missing.data();
      }
      return WriteDoubleRows(file, rows.data(), rows.size(), rowValues);
    }
    std::vector<double> buffer(rowValues);
    for (int row = 1; row <= nrows; ++row) {
      double** cells = stack ? stack[row] : nullptr;
      if (cells) {
        for (int col = 1; col <= ncols; ++col)
          std::copy_n(cells[col], perCell, buffer.data() + (col - 1) * perCell);
      } else {
        std::fill(buffer.begin(), buffer.end(), nodata);
      }
      if (!WriteBinaryValues(file, format, buffer.data(), buffer.size(), scratch)) return false;
    }
    return true;
  }
};

} // namespace

void WriteStackFile(const GridLayout& layout, const GridFileContext& context, const char* itemName,
                    double*** stack, int numlevels, bool ascii, bool doublePrecision) {
  SigintHold hold;
  std::string fileName = itemName ? itemName : "";
  ExpandFileName(context.files->DefaultOutputDirectory, fileName);
  if (ascii && layout.processNumber != 0) return; // process 0 writes the gathered stack
  if (!ascii && layout.processCount > 1) {
    WriteStackAcrossProcesses(layout, fileName, stack, numlevels, doublePrecision);
    return;
  }

  // Written over; CloseOutput cuts what an earlier, longer file left.
  torrix::FilePointer file(torrix::OpenToRewrite(fileName, !ascii));
  if (!file) {
    *layout.log << "FATAL: error opening " << fileName << "[end-entry]";
    throw 26;
  }
  FileHeader fileHeader = ModelHeader(layout);
  fileHeader[11] = numlevels;

  const std::size_t perCell = static_cast<std::size_t>(std::max(numlevels, 0)) + 1;
  if (ascii) {
    static constexpr const char* kLabels[torrix::kFileHeaderValues] = {
        "stack_ncols", "nrows", "xll", "yll", "cs",      "nodata",
        "cnt",         "min",   "max", "sum", "average", "numlevels"};
    torrix::TextWriter out(file.get());
    for (int k = 0; k < torrix::kFileHeaderValues; ++k) {
      out.Text(kLabels[k]);
      out.Char('\t');
      out.Exact(fileHeader[k]);
      out.Char('\n');
    }
    for (int row = 1; row <= layout.nrows; ++row) {
      double** cells = stack ? stack[row] : nullptr;
      for (int col = 1; col <= layout.ncols; ++col) {
        for (std::size_t level = 0; level < perCell; ++level) {
          out.Exact(cells ? cells[col][level] : layout.nodata);
          out.Char('\n');
        }
      }
      if (out.Failed()) WriteFileError(*layout.log, fileName, 18);
    }
    if (!out.Flush()) WriteFileError(*layout.log, fileName, 18);
  } else {
    const OutputStack output{
        stack,         layout.ncols, layout.nrows,
        layout.nodata, perCell,      doublePrecision ? GridFormat::Double : GridFormat::Single,
        fileHeader};
    if (context.batch && WriteBatch::Takes(file.get())) {
      context.batch->Add({std::move(file), fileName, layout.log,
                          [output](std::FILE* f) { return output.Write(f); }, stack});
      return;
    }
    if (!output.Write(file.get())) WriteFileError(*layout.log, fileName, 18);
  }
  CloseOutput(layout, file.release(), fileName);
}

} // namespace torrix
