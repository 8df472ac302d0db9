// Stack files of modelobject: ReadStack and WriteStack. The byte and text level is
// core/gridfile.h.
#include "core/diagstream.h"
#include "core/gridfile.h"
#include "core/modelobject.h"
#include "core/procexchange.h"
#include "core/signals.h"

#include <algorithm>
#include <cmath>
#include <limits>

int modelobject::ReadStack(const char* itemName, double**** stack, bool keepWhole) {
  torrix::SigintHold hold;
  std::string fileName = itemName ? itemName : "";
  ExpandFileName(gridFiles.InitialStateDirectory, fileName);
  if (!stack) {
    *log << "FATAL: error reading stack " << fileName
         << ": no place given to store it (pointer given to function is NULL)"
         << "[end-entry]";
    throw 22;
  }
  if (processCount > 1) return ReadStackAcrossProcesses(fileName, stack, keepWhole);

  torrix::GridInput input;
  int numlevels = 0;
  OpenStackInput(fileName, input, numlevels);
  double*** cells = Alloc3DMatrix(1, nrows, 1, ncols, numlevels, nrows);
  *stack = cells;
  ReadStackRows(input, cells, numlevels, 1, nrows);
  CloseInput(input, "FATAL: error closing stack ");
  return numlevels;
}

void modelobject::OpenStackInput(const std::string& fileName, torrix::GridInput& input,
                                 int& numlevels) {
  using torrix::GridFormat;
  input.name = fileName;
  input.file.reset(std::fopen(fileName.c_str(), "rb"));
  if (!input.file) {
    *log << "FATAL: error opening " << fileName << "[end-entry]";
    throw 21;
  }
  *log << "reading " << fileName << " for " << name << "..."
       << "[end-entry]";
  std::FILE* file = input.file.get();
  torrix::UseLargeBuffer(file);
  const std::int64_t fileBytes = torrix::FileSize(file);
  const torrix::FileForm form = torrix::DetectFileForm(file, "stack", false);
  if (!form.recognised) {
    *log << "FATAL: could not recognise file format (ascii, double or double) for stack "
         << fileName << "[end-entry]";
    throw 22;
  }
  input.format = form.format;
  if (form.format == GridFormat::Ascii) {
    input.text = std::make_unique<torrix::TextScanner>(file);
    std::string_view word;
    for (int k = 0; k < torrix::kFileHeaderValues; ++k) {
      if (!input.text->NextWord(word) || !input.text->NextNumber(fileHeader[k], word)) {
        *log << "FATAL: error reading from " << fileName << ": header value #" << k + 1
             << " is missing or not a number"
             << "[end-entry]";
        throw 22;
      }
    }
  } else {
    if (form.headerValues < torrix::kFileHeaderValues) {
      *log << "FATAL: error reading from " << fileName << "[end-entry]";
      throw 22;
    }
    std::copy(form.header.begin(), form.header.end(), fileHeader);
  }
  input.fileNodata = fileHeader[5];

  // Measures: ncols and nrows by their whole part, corners and cell size exactly (at the
  // precision the file can hold); the nodata value is not compared.
  const bool single = form.format == GridFormat::Single;
  auto held = [single](double v) { return single ? torrix::AsSingle(v) : v; };
  const bool fits =
      std::all_of(fileHeader, fileHeader + 5, [](double v) { return std::isfinite(v); }) &&
      ncols >= 1 && nrows >= 1 && std::trunc(fileHeader[0]) == ncols &&
      std::trunc(fileHeader[1]) == nrows && held(xllcorner) == fileHeader[2] &&
      held(yllcorner) == fileHeader[3] && held(cellsize) == fileHeader[4];
  if (!fits) MeasuresDiffer(input, ")\n", "FATAL: error closing stack ");

  // The level count sizes the stack: it must fit what the file can hold. Binary values have
  // their size; a text value takes at least two bytes with its line end.
  const double levels = fileHeader[11];
  const double cells = static_cast<double>(ncols) * nrows;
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
    *log << "FATAL: error reading from " << fileName << ": numlevels "
         << torrix::RoundTripText(levels) << " does not fit the file: its " << fileBytes
         << " bytes hold at most " << torrix::RoundTripText(std::max(mostLevels, -1.0) + 1)
         << " value(s) per cell (" << ncols << " x " << nrows << " cells)"
         << "[end-entry]";
    throw 22;
  }
  numlevels = static_cast<int>(std::trunc(levels));
}

void modelobject::ReadStackRows(torrix::GridInput& input, double*** stack, int numlevels,
                                long first, long last) {
  using torrix::GridFormat;
  const std::size_t perCell = static_cast<std::size_t>(numlevels) + 1;
  if (input.format == GridFormat::Ascii) {
    torrix::TextScanner& text = *input.text;
    for (long row = first; row <= last; ++row) {
      for (int col = 1; col <= ncols; ++col) {
        double* values = stack[row][col];
        for (int level = 0; level <= numlevels; ++level) {
          if (!text.NextNumber(values[level])) {
            *log << "FATAL: error reading ascii stack " << input.name << "at row " << row
                 << ", column " << col << ", level " << level << "[end-entry]";
            throw 22;
          }
        }
      }
    }
    return;
  }
  const std::size_t perRow = perCell * static_cast<std::size_t>(ncols);
  std::vector<double> buffer(perRow);
  const std::int64_t offset =
      torrix::StackValueIndex(first, 1, ncols, numlevels) * torrix::ValueBytes(input.format);
  const bool placed = torrix::SeekFile(input.file.get(), offset);
  for (long row = first; row <= last; ++row) {
    const std::size_t got = placed ? torrix::ReadBinaryValues(input.file.get(), input.format,
                                                              buffer.data(), perRow, input.scratch)
                                   : 0;
    if (got != perRow) {
      *log << (input.format == GridFormat::Double ? "FATAL: error reading double stack "
                                                  : "FATAL: error reading float stack ")
           << input.name << "at row " << row << ", column " << static_cast<long>(got / perCell) + 1
           << "[end-entry]";
      throw 22;
    }
    for (int col = 1; col <= ncols; ++col)
      std::copy_n(buffer.data() + (col - 1) * perCell, perCell, stack[row][col]);
  }
}

void modelobject::WriteStack(const char* itemName, double*** stack, int numlevels, bool ascii,
                             bool doublePrecision) {
  using torrix::GridFormat;
  torrix::SigintHold hold;
  std::string fileName = itemName ? itemName : "";
  ExpandFileName(gridFiles.DefaultOutputDirectory, fileName);
  if (ascii && processNumber != 0) return; // process 0 writes the gathered stack
  if (!ascii && processCount > 1) {
    WriteStackAcrossProcesses(fileName, stack, numlevels, doublePrecision);
    return;
  }

  // Written over; CloseOutput cuts what an earlier, longer file left.
  torrix::FilePointer file(torrix::OpenToRewrite(fileName, !ascii));
  if (!file) {
    *log << "FATAL: error opening " << fileName << "[end-entry]";
    throw 26;
  }
  FillModelHeader();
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
    for (int row = 1; row <= nrows; ++row) {
      double** cells = stack ? stack[row] : nullptr;
      for (int col = 1; col <= ncols; ++col) {
        for (std::size_t level = 0; level < perCell; ++level) {
          out.Exact(cells ? cells[col][level] : nodata);
          out.Char('\n');
        }
      }
      if (out.Failed()) WriteError(fileName.c_str(), 18);
    }
    if (!out.Flush()) WriteError(fileName.c_str(), 18);
  } else {
    const GridFormat format = doublePrecision ? GridFormat::Double : GridFormat::Single;
    std::vector<float> scratch;
    if (!torrix::WriteBinaryValues(file.get(), format, fileHeader, torrix::kFileHeaderValues,
                                   scratch))
      WriteError(fileName.c_str(), 18);
    std::vector<double> buffer(perCell * static_cast<std::size_t>(ncols));
    for (int row = 1; row <= nrows; ++row) {
      double** cells = stack ? stack[row] : nullptr;
      if (cells) {
        for (int col = 1; col <= ncols; ++col)
          std::copy_n(cells[col], perCell, buffer.data() + (col - 1) * perCell);
      } else {
        std::fill(buffer.begin(), buffer.end(), nodata);
      }
      if (!torrix::WriteBinaryValues(file.get(), format, buffer.data(), buffer.size(), scratch))
        WriteError(fileName.c_str(), 18);
    }
  }
  CloseOutput(file.release(), fileName);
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

namespace px = torrix::px;

namespace {

// A stack of no levels travels as a grid: each of its rows holds one value per column,
// contiguously from column 0, so that stack[row][0] is a grid row.
std::vector<double*> RowsAsGrid(double*** stack, int nrows) {
  std::vector<double*> rows(static_cast<std::size_t>(nrows) + 1, nullptr);
  for (int row = 1; row <= nrows; ++row)
    if (stack[row]) rows[static_cast<std::size_t>(row)] = stack[row][0];
  return rows;
}

} // namespace

int modelobject::ReadStackAcrossProcesses(const std::string& fileName, double**** stack,
                                          bool keepWhole) {
  using torrix::GridFormat;
  const bool root = processNumber == 0;
  torrix::GridInput input;
  int numlevels = 0;
  px::ThrowAgreedFailure(root ? px::Attempt([&] { OpenStackInput(fileName, input, numlevels); })
                              : 0);
  std::string sharedName = fileName;
  int form = static_cast<int>(input.format);
  px::Broadcast(sharedName, 0);
  px::Broadcast(form, 0);
  px::Broadcast(fileHeader, 6, px::Type::Double, 0);
  px::Broadcast(numlevels, 0);
  input.name = sharedName;
  input.format = static_cast<GridFormat>(form);
  fileHeader[11] = numlevels;
  const std::size_t perCell = static_cast<std::size_t>(numlevels) + 1;
  const long first = firstRow, last = lastRow;

  if (input.format != GridFormat::Ascii && !keepWhole) {
    // Every process reads the rows of its band.
    int code = root ? px::Attempt([&] { CloseInput(input, "FATAL: error closing grid "); }) : 0;
    double*** cells = nullptr;
    if (!code)
      code = px::Attempt([&] {
        cells = Alloc3DMatrix(first, last, 1, ncols, numlevels, nrows);
        *stack = cells;
      });
    px::ThrowAgreedFailure(code);
    px::File file;
    OpenInputTogether(sharedName, file);
    const std::size_t rowValues = perCell * static_cast<std::size_t>(ncols);
    const std::size_t count = static_cast<std::size_t>(last - first + 1) * rowValues;
    const std::size_t read = torrix::ReadValuesTogether(
        file, input.format, torrix::StackValueIndex(first, 1, ncols, numlevels), count, perCell,
        [&](std::size_t at, const double* values, std::size_t n) {
          // Cells lie in the file as in a row of the stack, behind its column 0.
          for (std::size_t k = 0; k < n; k += perCell) {
            const std::size_t cell = (at + k) / perCell;
            const long row = first + static_cast<long>(cell / static_cast<std::size_t>(ncols));
            const int col = static_cast<int>(cell % static_cast<std::size_t>(ncols)) + 1;
            std::copy_n(values + k, perCell, cells[row][col]);
          }
        });
    const bool closed = px::CloseFile(file);
    code = 0;
    if (read != count) {
      const std::size_t cell = read / perCell;
      *log << (input.format == GridFormat::Double ? "FATAL: error reading double stack "
                                                  : "FATAL: error reading float stack ")
           << sharedName << "at row "
           << first + static_cast<long>(cell / static_cast<std::size_t>(ncols)) << ", column "
           << static_cast<long>(cell % static_cast<std::size_t>(ncols)) + 1 << "[end-entry]";
      code = 22;
    } else if (!closed) {
      *log << "FATAL: error closing grid " << sharedName << "[end-entry]";
      code = 23;
    }
    px::ThrowAgreedFailure(code);
    return numlevels;
  }

  // Process 0 reads every row and scatters; the others make their band.
  double*** cells = nullptr;
  px::ThrowAgreedFailure(px::Attempt([&] {
    if (!root) {
      cells = Alloc3DMatrix(first, last, 1, ncols, numlevels, nrows);
      *stack = cells;
      return;
    }
    cells = Alloc3DMatrix(1, nrows, 1, ncols, numlevels, nrows);
    *stack = cells;
    ReadStackRows(input, cells, numlevels, 1, nrows);
    CloseInput(input, "FATAL: error closing stack ");
  }));
  if (partition.MPIRegions && partition.MPIHelper) {
    if (numlevels > 0) {
      MPIScatterStack(0, cells, numlevels);
    } else {
      std::vector<double*> rows = RowsAsGrid(cells, nrows);
      MPIScatterGrid(0, rows.data());
    }
    // What the others hold of cells they do not own is no one's value.
    if (!root)
      for (long row = first; row <= last; ++row) {
        const double* owners = partition.MPIRegions[row];
        for (int col = 1; col <= ncols; ++col)
          if (!owners || owners[col] != processNumber)
            std::fill(cells[row][col] + 1, cells[row][col] + perCell, nodata);
      }
  }
  if (!keepWhole) {
    // Process 0 keeps only its band.
    double*** band = nullptr;
    px::ThrowAgreedFailure(
        root ? px::Attempt([&] { band = Alloc3DMatrix(first, last, 1, ncols, numlevels, nrows); })
             : 0);
    if (root) {
      const std::size_t rowValues = perCell * (static_cast<std::size_t>(ncols) + 1);
      for (long row = first; row <= last; ++row)
        std::copy_n(cells[row][0], rowValues, band[row][0]);
      Free3DMatrix(cells, 1, nrows);
      *stack = band;
    }
  }
  return numlevels;
}

void modelobject::WriteStackAcrossProcesses(const std::string& fileName, double*** stack,
                                            int numlevels, bool doublePrecision) {
  using torrix::GridFormat;
  const GridFormat format = doublePrecision ? GridFormat::Double : GridFormat::Single;
  const std::size_t perCell = static_cast<std::size_t>(std::max(numlevels, 0)) + 1;
  const std::int64_t cellCount = static_cast<std::int64_t>(ncols) * nrows;

  // Segments: the valid cells lie in one run per process in row-major order, so each process
  // writes from its first own cell to the cell before the next run, nodata cells included;
  // the run that comes first also writes the cells in front of it. Rows between two runs that
  // neither process holds are written as nodata by the process before them.
  std::int64_t start = -1; // cell index (row-major from 0) of the first own cell, -1: none
  if (partition.MPIRegions) {
    for (int row = firstRow; row <= lastRow && start < 0; ++row) {
      const double* owners = row >= 1 && row <= nrows ? partition.MPIRegions[row] : nullptr;
      if (!owners) continue;
      for (int col = 1; col <= ncols; ++col)
        if (owners[col] == processNumber) {
          start = static_cast<std::int64_t>(row - 1) * ncols + (col - 1);
          break;
        }
    }
  } else if (processNumber == 0) {
    start = 0; // before the decomposition process 0 holds everything
  }
  std::vector<long> starts(static_cast<std::size_t>(processCount), -1);
  std::vector<long> allStarts(starts.size(), -1);
  starts[static_cast<std::size_t>(processNumber)] = static_cast<long>(start);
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
    *log << "FATAL: error opening " << fileName << "[end-entry]";
    throw 26;
  }
  FillModelHeader();
  fileHeader[11] = numlevels;
  bool written = true;
  if (processNumber == 0) {
    if (format == GridFormat::Double) {
      written = px::WriteAt(file, 0, fileHeader, torrix::kFileHeaderValues);
    } else {
      float singles[torrix::kFileHeaderValues];
      std::copy(std::begin(fileHeader), std::end(fileHeader), singles);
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
          const int row = static_cast<int>(cell / ncols) + 1;
          const int col = static_cast<int>(cell % ncols) + 1;
          double** cells = stack ? stack[row] : nullptr;
          if (cells)
            std::copy_n(cells[col], perCell, values + k);
          else
            std::fill_n(values + k, perCell, nodata);
        }
      });
  const bool closed = px::CloseFile(file);
  int code = 0;
  if (!written || !segment)
    code = px::Attempt([&] { WriteError(fileName.c_str(), 18); });
  else if (!closed) {
    *log << "FATAL: error closing " << fileName << "[end-entry]";
    code = 27;
  }
  px::ThrowAgreedFailure(code);
}
