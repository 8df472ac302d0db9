// Grid files and text stacks written by every process together (WriteGridFileTogether,
// WriteTextStackTogether in core/gridfileio.h): the files are byte for byte those that one
// process writes from the whole grid or stack (its own cells from each process, nodata at the
// cells that no process owns), without a whole grid on process 0 and without a message per
// strip.
//
// Segments: the cells with data lie in one run per process in row-major order (the
// decomposition hands them out in that order), so each process takes the cells from its first
// own cell to the cell before the next process's run, the cells between the runs as nodata;
// the run that comes first also takes the cells in front of it, the last one those behind it.
// The segments tile the data region. Binary grids: each process writes its segment at its
// offset with positioned writes of its own. Text grids and stacks: process 0 formats the
// file; the segments reach it block of rows by block of rows, one gather per block.
//
// Header statistics: one process adds the counted cells one after the other in row order (the
// count and sum as running sums, the moments row by row, core/gridstatistics.h). A sum of
// per-process sums would differ from that in the last bits, so the processes add their cells
// in turn instead: each goes on from the sums that the process before it hands over (with the
// moments of a row that began there), and the last one completes the header. That is one small
// message per process and file.
//
// Failures are agreed on (px::AgreedFailure) after the calls that every process must make, so
// that each throws the same code and none is left waiting.
#include "core/columnranges.h"
#include "core/diagstream.h"
#include "core/gridexchange.h"
#include "core/gridfile.h"
#include "core/gridfileio.h"
#include "core/gridfilesteps.h"
#include "core/gridstatistics.h"
#include "core/memory_handling.h"
#include "core/procexchange.h"
#include "core/signals.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace torrix {

namespace {

// The tag of the statistics handed from one process to the next.
constexpr int kStatisticsTag = 7411;

// This process's part of a file whose cells every process writes.
struct Segments {
  bool contiguous = true;   // every process's own cells lie in one run (else: gather instead)
  std::vector<long> starts; // per process: cell index (row-major from 0) of its first own cell
                            // (-1: it owns none)
  std::int64_t begin = 0, end = 0; // this process's cells [begin, end)
  int previous = -1, next = -1;    // the processes whose runs come just before and after
  std::vector<int> order;          // the processes that write cells, by their runs
};

// Whether a cell of the band belongs to this process.
bool OwnCell(const GridLayout& layout, int row, int col) {
  if (row < layout.firstRow || row > layout.lastRow || row < 1 || row > layout.nrows) return false;
  const double* owners = layout.owners[row];
  return owners && owners[col] == layout.processNumber;
}

// Finds the segments (collective: one reduction).
Segments FindSegments(const GridLayout& layout) {
  const int size = layout.processCount, rank = layout.processNumber;
  const std::int64_t ncols = layout.ncols;
  std::int64_t first = -1;
  bool otherAfterOwn = false, contiguous = true;
  for (int row = std::max(layout.firstRow, 1); row <= std::min(layout.lastRow, layout.nrows);
       ++row) {
    const double* owners = layout.owners[row];
    if (!owners) continue;
    for (int col = 1; col <= layout.ncols; ++col) {
      const double owner = owners[col];
      if (owner == rank) {
        if (first < 0) first = (row - 1) * ncols + (col - 1);
        if (otherAfterOwn) contiguous = false;
      } else if (first >= 0 && owner >= 0.0 && owner < size) {
        otherAfterOwn = true;
      }
    }
  }
  std::vector<long> mine(static_cast<std::size_t>(size) + 1, -1), all(mine.size(), -1);
  mine[static_cast<std::size_t>(rank)] = static_cast<long>(first);
  mine[static_cast<std::size_t>(size)] = contiguous ? 0 : 1;
  px::AllReduce(mine.data(), all.data(), all.size(), px::Type::Long, px::Op::Max);

  Segments s;
  s.contiguous = all[static_cast<std::size_t>(size)] == 0;
  s.starts.assign(all.begin(), all.begin() + size);
  // No process owning a cell: process 0 writes them all as nodata.
  if (std::all_of(s.starts.begin(), s.starts.end(), [](long v) { return v < 0; })) s.starts[0] = 0;
  for (int p = 0; p < size; ++p)
    if (s.starts[static_cast<std::size_t>(p)] >= 0) s.order.push_back(p);
  std::sort(s.order.begin(), s.order.end(), [&s](int a, int b) {
    return s.starts[static_cast<std::size_t>(a)] < s.starts[static_cast<std::size_t>(b)];
  });
  const auto at = std::find(s.order.begin(), s.order.end(), rank);
  if (at == s.order.end()) return s; // no cells: an empty segment
  const std::size_t k = static_cast<std::size_t>(at - s.order.begin());
  s.begin = k == 0 ? 0 : s.starts[static_cast<std::size_t>(rank)];
  s.end = k + 1 < s.order.size() ? s.starts[static_cast<std::size_t>(s.order[k + 1])]
                                 : ncols * layout.nrows;
  s.previous = k > 0 ? s.order[k - 1] : -1;
  s.next = k + 1 < s.order.size() ? s.order[k + 1] : -1;
  return s;
}

// The value a process writes at a cell of its segment: its own cells from its grid, nodata
// elsewhere.
double CellValue(const GridLayout& layout, double** grid, int row, int col) {
  if (!grid || !OwnCell(layout, row, col) || !grid[row]) return layout.nodata;
  return grid[row][col];
}

// The statistics as they travel from one process to the next: the running count and sum, the
// moments of the rows completed, and those of the row that is under way.
struct StatisticsInTurn {
  double weightSum = 0.0, sum = 0.0;
  CellMoments done;
  CellMoments row;
  long rowIndex = 0; // the row under way, 0: none

  static constexpr std::size_t kValues = 15;
  std::array<double, kValues> Pack() const {
    return {weightSum,
            sum,
            done.weightSum,
            done.minimum,
            done.maximum,
            done.mean,
            done.squaredDeviations,
            done.started ? 1.0 : 0.0,
            row.weightSum,
            row.minimum,
            row.maximum,
            row.mean,
            row.squaredDeviations,
            row.started ? 1.0 : 0.0,
            static_cast<double>(rowIndex)};
  }
  static StatisticsInTurn Unpack(const std::array<double, kValues>& v) {
    StatisticsInTurn s;
    s.weightSum = v[0];
    s.sum = v[1];
    s.done = {v[2], v[3], v[4], v[5], v[6], v[7] != 0.0};
    s.row = {v[8], v[9], v[10], v[11], v[12], v[13] != 0.0};
    s.rowIndex = static_cast<long>(v[14]);
    return s;
  }
};

// Adds this process's cells to the statistics handed over, in row order: the cells of each
// row's column range that it owns (weighted by the cell weights; a row without a range has no
// own cells), as the one-process writer takes them.
void AddOwnCells(const GridLayout& layout, double** grid, double** weights, StatisticsInTurn& s) {
  GridStatistics statistics(layout.nodata);
  statistics.ContinueRunningSums(s.weightSum, s.sum);
  for (int row = std::max(layout.firstRow, 1);
       grid && row <= std::min(layout.lastRow, layout.nrows); ++row) {
    const double* cells = grid[row];
    const double* owners = layout.owners[row];
    if (!cells || !owners) continue;
    ColumnRange r = layout.columnRanges ? layout.columnRanges[row] : ColumnRange{1, layout.ncols};
    if (r.last < 1) continue;
    r.first = std::max(r.first, 1);
    r.last = std::min(r.last, layout.ncols);
    const double* w = weights ? weights[row] : nullptr;
    for (int col = r.first; col <= r.last; ++col) {
      if (owners[col] != layout.processNumber) continue;
      int runEnd = col;
      while (runEnd < r.last && owners[runEnd + 1] == layout.processNumber)
        ++runEnd;
      if (s.rowIndex != row) {
        s.done += s.row;
        s.row = CellMoments{};
        s.rowIndex = row;
      }
      for (int c = col; c <= runEnd; ++c)
        if (statistics.Counts(cells[c])) s.row.Add(cells[c], w ? w[c] : 1.0);
      statistics.AddToRunningSums(cells, w, col, runEnd);
      col = runEnd;
    }
  }
  s.weightSum = statistics.RunningWeightSum();
  s.sum = statistics.RunningSum();
}

// The header statistics of a process that writes cells: it goes on from the statistics of the
// process before it, adds its cells and hands them on; on the last one the header is complete
// (true), elsewhere it keeps zeros (false).
bool StatisticsTogether(const GridLayout& layout, const Segments& segments, double** grid,
                        double** weights, FileHeader& header) {
  std::array<double, StatisticsInTurn::kValues> packed{};
  StatisticsInTurn s;
  if (segments.previous >= 0) {
    px::Receive(packed.data(), packed.size(), segments.previous, kStatisticsTag);
    s = StatisticsInTurn::Unpack(packed);
  }
  AddOwnCells(layout, grid, weights, s);
  if (segments.next >= 0) {
    packed = s.Pack();
    px::Send(packed.data(), packed.size(), segments.next, kStatisticsTag);
    return false;
  }
  s.done += s.row;
  GridStatistics statistics(layout.nodata);
  statistics.ContinueRunningSums(s.weightSum, s.sum);
  statistics.AddMoments(s.done);
  statistics.Get(header[6], header[7], header[8], header[9], header[10], header[11]);
  return true;
}

// Writes count values at a value index, narrowed for the single form, this process alone.
bool WriteValuesAt(px::File& file, GridFormat format, std::int64_t valueIndex, const double* values,
                   std::size_t count) {
  const std::int64_t offset = valueIndex * ValueBytes(format);
  if (format == GridFormat::Double) return px::WriteAt(file, offset, values, count);
  std::vector<float> singles(values, values + count);
  return px::WriteAt(file, offset, singles.data(), count);
}

bool IsMember(const Segments& segments, int process) {
  return std::find(segments.order.begin(), segments.order.end(), process) != segments.order.end();
}

void WriteBinaryTogether(const GridLayout& layout, const GridFileContext& context,
                         const std::string& fileName, double** grid, bool doublePrecision,
                         const Segments& segments) {
  const GridFormat format = doublePrecision ? GridFormat::Double : GridFormat::Single;
  px::File file;
  if (!px::OpenFile(fileName, px::FileMode::CreateTruncate, file)) {
    *layout.log << "FATAL: error creating " << fileName << " for writing in binary mode."
                << "[end-entry]";
    throw 26;
  }
  FileHeader header = ModelHeader(layout);
  bool written = true;
  if (IsMember(segments, layout.processNumber) &&
      StatisticsTogether(layout, segments, grid, context.cellWeights, header))
    written = WriteValuesAt(file, format, 0, header.data(), header.size());
  // The segment in blocks, each cell its own value or nodata.
  const std::int64_t ncols = layout.ncols;
  std::vector<double> values;
  for (std::int64_t at = segments.begin; written && at < segments.end;) {
    const std::int64_t n = std::min<std::int64_t>(
        segments.end - at,
        std::max<std::int64_t>(1, static_cast<std::int64_t>(context.blockValues)));
    values.resize(static_cast<std::size_t>(n));
    for (std::int64_t k = 0; k < n; ++k) {
      const std::int64_t cell = at + k;
      values[static_cast<std::size_t>(k)] = CellValue(
          layout, grid, static_cast<int>(cell / ncols) + 1, static_cast<int>(cell % ncols) + 1);
    }
    written = WriteValuesAt(file, format, kFileHeaderValues + at, values.data(), values.size());
    at += n;
  }
  const bool closed = px::CloseFile(file);
  int code = 0;
  if (!written)
    code = px::Attempt([&] { WriteFileError(*layout.log, fileName, 18); });
  else if (!closed) {
    *layout.log << "FATAL: error closing " << fileName << "[end-entry]";
    code = 27;
  }
  px::ThrowAgreedFailure(code);
}

// Streams the cells of the file to process 0, rowsPerBlock rows at a time (one gather per
// block): every process gives unit values per cell of its segment (value(row, col, values)),
// and process 0 hands each block, the cells of rows first .. last in order, to take(first,
// last, values). Collective.
void StreamCellsToRoot(const GridLayout& layout, const Segments& segments, std::size_t unit,
                       std::size_t blockValues, const std::function<void(int, int, double*)>& value,
                       const std::function<void(int, int, const double*)>& take) {
  const std::int64_t ncols = layout.ncols;
  const int rowsPerBlock = static_cast<int>(std::max<std::int64_t>(
      1, static_cast<std::int64_t>(blockValues / unit) / std::max<std::int64_t>(ncols, 1)));
  const bool root = layout.processNumber == 0;
  std::vector<double> send, received, block;
  std::vector<std::size_t> counts;
  for (int first = 1; first <= layout.nrows; first += rowsPerBlock) {
    const int last = std::min(layout.nrows, first + rowsPerBlock - 1);
    const std::int64_t from = std::max(segments.begin, (first - 1) * ncols);
    const std::int64_t to = std::min(segments.end, last * ncols);
    send.assign(static_cast<std::size_t>(std::max<std::int64_t>(to - from, 0)) * unit, 0.0);
    for (std::int64_t cell = from; cell < to; ++cell)
      value(static_cast<int>(cell / ncols) + 1, static_cast<int>(cell % ncols) + 1,
            send.data() + static_cast<std::size_t>(cell - from) * unit);
    px::Gather(send, received, counts, 0);
    if (!root) continue;
    // The parts arrive in the order of the processes; the file takes them in that of the runs.
    std::vector<std::size_t> offsets(counts.size() + 1, 0);
    for (std::size_t p = 0; p < counts.size(); ++p)
      offsets[p + 1] = offsets[p] + counts[p];
    block.clear();
    for (int p : segments.order)
      block.insert(block.end(), received.begin() + static_cast<std::ptrdiff_t>(offsets[p]),
                   received.begin() + static_cast<std::ptrdiff_t>(offsets[p + 1]));
    block.resize(static_cast<std::size_t>(last - first + 1) * static_cast<std::size_t>(ncols) *
                     unit,
                 layout.nodata);
    take(first, last, block.data());
  }
}

// Process 0 opens a text file (code 26 agreed by all when it cannot), the others wait for it.
FilePointer OpenTextTogether(const GridLayout& layout, const std::string& fileName,
                             const char* failure) {
  FilePointer file;
  int code = 0;
  if (layout.processNumber == 0) {
    file.reset(OpenToRewrite(fileName, false));
    if (!file) {
      *layout.log << "FATAL: error creating " << fileName << failure << "[end-entry]";
      code = 26;
    }
  }
  px::ThrowAgreedFailure(code);
  return file;
}

// Process 0 flushes and closes what it wrote; every process throws the code it met (18, 27).
void CloseTextTogether(const GridLayout& layout, FilePointer file, TextWriter* out,
                       const std::string& fileName) {
  int code = 0;
  if (file)
    code = px::Attempt([&] {
      if (!out->Flush()) WriteFileError(*layout.log, fileName, 18);
      CloseOutput(layout, file.release(), fileName);
    });
  px::ThrowAgreedFailure(code);
}

void WriteTextTogether(const GridLayout& layout, const GridFileContext& context,
                       const std::string& fileName, double** grid, const Segments& segments) {
  FilePointer file = OpenTextTogether(layout, fileName, " for writing in text mode.");
  std::unique_ptr<TextWriter> out;
  if (file) {
    out = std::make_unique<TextWriter>(file.get());
    out->Text("ncols\t");
    out->Integer(layout.ncols);
    out->Text("\nnrows\t");
    out->Integer(layout.nrows);
    out->Text("\nxllcorner\t");
    out->Exact(layout.xllcorner);
    out->Text("\nyllcorner\t");
    out->Exact(layout.yllcorner);
    out->Text("\ncellsize\t");
    out->Exact(layout.cellsize);
    out->Text("\nnodata_value\t");
    out->Exact(layout.nodata);
    out->Char('\n');
  }
  StreamCellsToRoot(
      layout, segments, 1, context.blockValues,
      [&](int row, int col, double* values) { *values = CellValue(layout, grid, row, col); },
      [&](int first, int last, const double* values) {
        for (int row = first; row <= last && !out->Failed(); ++row) {
          for (int col = 1; col <= layout.ncols; ++col) {
            if (col > 1) out->Char('\t');
            const double v = *values++;
            if (context.exactText)
              out->Exact(v);
            else
              out->Short(v);
          }
          out->Char('\n');
        }
      });
  CloseTextTogether(layout, std::move(file), out.get(), fileName);
}

} // namespace

void WriteGridFileTogether(const GridLayout& layout, const GridFileContext& context,
                           const char* itemName, double** grid, bool ascii, bool doublePrecision,
                           bool clipToColumnRanges) {
  if (Undecomposed(layout)) {
    // Process 0 holds all there is to write; the others agree on its failure.
    int code = 0;
    if (layout.processNumber == 0)
      code = px::Attempt([&] {
        WriteGridFile(layout, context, itemName, grid, ascii, doublePrecision, clipToColumnRanges);
      });
    if (layout.processCount > 1) code = px::AgreedFailure(code);
    if (code) throw code;
    return;
  }
  const Segments segments = FindSegments(layout);
  if (!segments.contiguous) {
    // Runs that do not follow one another: the grid is gathered to process 0 as a whole.
    double** whole = GatherWholeGrid(layout, grid, *context.alloc);
    int code = 0;
    if (layout.processNumber == 0) {
      GridFileContext alone = context;
      alone.batch = nullptr;
      code = px::Attempt([&] {
        WriteGridFile(layout, alone, itemName, whole, ascii, doublePrecision, clipToColumnRanges);
      });
      context.alloc->FreeMatrix(whole, 1, layout.nrows, 1, layout.ncols);
    }
    px::ThrowAgreedFailure(code);
    return;
  }
  SigintHold hold;
  std::string fileName = itemName ? itemName : "";
  ExpandFileName(context.files->DefaultOutputDirectory, fileName);
  if (ascii)
    WriteTextTogether(layout, context, fileName, grid, segments);
  else
    WriteBinaryTogether(layout, context, fileName, grid, doublePrecision, segments);
}

void WriteTextStackTogether(const GridLayout& layout, const GridFileContext& context,
                            const char* itemName, double*** stack, int numlevels) {
  if (Undecomposed(layout)) {
    int code = 0;
    if (layout.processNumber == 0)
      code = px::Attempt(
          [&] { WriteStackFile(layout, context, itemName, stack, numlevels, true, true); });
    if (layout.processCount > 1) code = px::AgreedFailure(code);
    if (code) throw code;
    return;
  }
  const Segments segments = FindSegments(layout);
  const std::size_t perCell = static_cast<std::size_t>(std::max(numlevels, 0)) + 1;
  if (!segments.contiguous) {
    double*** whole = GatherWholeStack(layout, stack, numlevels, *context.alloc);
    int code = 0;
    if (layout.processNumber == 0) {
      code = px::Attempt(
          [&] { WriteStackFile(layout, context, itemName, whole, numlevels, true, true); });
      context.alloc->Free3DMatrix(whole, 1, layout.nrows);
    }
    px::ThrowAgreedFailure(code);
    return;
  }
  SigintHold hold;
  std::string fileName = itemName ? itemName : "";
  ExpandFileName(context.files->DefaultOutputDirectory, fileName);
  FilePointer file = OpenTextTogether(layout, fileName, " for writing in text mode.");
  std::unique_ptr<TextWriter> out;
  if (file) {
    FileHeader header = ModelHeader(layout);
    header[11] = numlevels;
    static constexpr const char* kLabels[kFileHeaderValues] = {
        "stack_ncols", "nrows", "xll", "yll", "cs",      "nodata",
        "cnt",         "min",   "max", "sum", "average", "numlevels"};
    out = std::make_unique<TextWriter>(file.get());
    for (int k = 0; k < kFileHeaderValues; ++k) {
      out->Text(kLabels[k]);
      out->Char('\t');
      out->Exact(header[static_cast<std::size_t>(k)]);
      out->Char('\n');
    }
  }
  StreamCellsToRoot(
      layout, segments, perCell, context.blockValues,
      [&](int row, int col, double* values) {
        const bool own = stack && OwnCell(layout, row, col) && stack[row];
        for (std::size_t level = 0; level < perCell; ++level)
          values[level] = own ? stack[row][col][level] : layout.nodata;
      },
      [&](int first, int last, const double* values) {
        const std::size_t count = static_cast<std::size_t>(last - first + 1) *
                                  static_cast<std::size_t>(layout.ncols) * perCell;
        for (std::size_t k = 0; k < count && !out->Failed(); ++k) {
          out->Exact(values[k]);
          out->Char('\n');
        }
      });
  CloseTextTogether(layout, std::move(file), out.get(), fileName);
}

} // namespace torrix
