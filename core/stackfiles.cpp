// Stack files of modelobject: ReadStack and WriteStack. The byte and text level is
// core/gridfile.h.
#include "core/diagstream.h"
#include "core/gridfile.h"
#include "core/modelobject.h"
#include "core/signals.h"

#include <algorithm>
#include <cmath>
#include <limits>

int modelobject::ReadStack(const char* name, double**** stack, bool keepWhole) {
  torrix::SigintHold hold;
  std::string fileName = name ? name : "";
  ExpandFileName(InitialStateDirectory, fileName);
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

void modelobject::WriteStack(const char* name, double*** stack, int numlevels, bool ascii,
                             bool doublePrecision) {
  using torrix::GridFormat;
  torrix::SigintHold hold;
  std::string fileName = name ? name : "";
  ExpandFileName(DefaultOutputDirectory, fileName);
  if (ascii && processNumber != 0) return; // process 0 writes the gathered stack
  if (!ascii && processCount > 1) {
    WriteStackAcrossProcesses(fileName, stack, numlevels, doublePrecision);
    return;
  }

  // "w" truncates what an earlier, longer file left.
  torrix::FilePointer file(std::fopen(fileName.c_str(), ascii ? "w" : "wb"));
  if (!file) {
    *log << "FATAL: error opening " << fileName << "[end-entry]";
    throw 26;
  }
  std::fill(std::begin(fileHeader), std::end(fileHeader), 0.0);
  fileHeader[0] = ncols;
  fileHeader[1] = nrows;
  fileHeader[2] = xllcorner;
  fileHeader[3] = yllcorner;
  fileHeader[4] = cellsize;
  fileHeader[5] = nodata;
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
  // A failed write may show only when the last bytes leave the C library's buffer.
  if (std::fflush(file.get()) != 0) WriteError(fileName.c_str(), 18);
  if (std::fclose(file.release()) != 0) {
    *log << "FATAL: error closing " << fileName << "[end-entry]";
    throw 27;
  }
}

// --- the distributed paths -------------------------------------------------------------------
// ReadStack: process 0 opens and checks the file (OpenStackInput) and hands the name, form,
// header and level count to the others; binary stacks without keepWhole are read by every
// process from StackValueIndex(first row of its band, 1, ...) with collective file access,
// the rest by process 0 (ReadStackRows) and scattered by strips. WriteStack (binary): every
// process writes its segment at its StackValueIndex; the file is opened so that an older,
// longer file is cut to the new length.

int modelobject::ReadStackAcrossProcesses(const std::string& fileName, double**** stack,
                                          bool keepWhole) {
  *log << "FATAL: reading the stack " << fileName << " shared among " << processCount
       << " processes is not available yet"
       << "[end-entry]";
  throw torrix::kDistributedNotAvailable;
}

void modelobject::WriteStackAcrossProcesses(const std::string& fileName, double*** stack,
                                            int numlevels, bool doublePrecision) {
  *log << "FATAL: writing the stack " << fileName << " shared among " << processCount
       << " processes is not available yet"
       << "[end-entry]";
  throw torrix::kDistributedNotAvailable;
}
