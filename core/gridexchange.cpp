// The process exchange of grids and stacks (core/gridexchange.h).
//
// Strips: the strip table (layout.strips, "MPIHelper") describes, per row, the runs of cells
// that travel. Process 0 holds it whole as a run-length code of the owners of every row,
// starting at the row's first valid column: pairs (owner, length) at columns (1, 2), (3, 4),
// ...; a length of 0 or less ends the row. Another process holds its band rows as pairs (first
// column, length) of its own runs; a first column below 1 ends the row. One message per strip,
// tag = row; process 0 walks all rows upward and each owner its band rows upward, so the
// messages of a row between two processes match in the order they were started.
#include "core/gridexchange.h"

#include "core/columnranges.h"
#include "core/diagstream.h"
#include "core/halorecord.h"
#include "core/memory_handling.h"
#include "core/procexchange.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace px = torrix::px;

namespace torrix {

namespace {

// The two texts of a strip-table row overflow: the grid operations and the stack scatter write
// the first, the stack gathers the second.
enum class OverflowText { InRow, Bracketed };

constexpr int kStripOverflowCode = 120;
constexpr int kRegionCountCode = 123;

[[noreturn]] void StripOverflow(const GridLayout& o, int row, OverflowText text) {
  if (text == OverflowText::InRow)
    *o.log << "FATAL: MPI-Regions: to much strips to be stored in a grid row in row " << row
           << "[end-entry]";
  else
    *o.log << "FATAL: MPI-Regions: to much strips to be stored in a grid row (in row " << row
           << ")[end-entry]";
  throw kStripOverflowCode;
}

// Where process 0 starts the strips of a row: the row's first valid column (0: the row has
// none). Without column ranges the strip table's leading nodata count (column 0) gives the
// same column.
int FirstStripColumn(const GridLayout& o, int row) {
  if (o.columnRanges) return o.columnRanges[row].first;
  const double* pairs = o.strips[row];
  if (!pairs) return 0;
  const int leading = static_cast<int>(pairs[0]);
  return leading < o.ncols ? leading + 1 : 0;
}

// Calls move(row, column, length, peer) for every strip this process exchanges, rows upward:
// on process 0 the runs of every row whose owner is above 0 (peer: the owner), elsewhere the
// own runs of the band rows (peer: process 0). Pair k takes columns 2k + 1 and 2k + 2 of the
// row; a pair that would reach beyond ncols means the row holds more strips than it can
// describe (code 120), so a row describes at most (ncols - 2) / 2 strips and its ending pair.
template <class Move> void WalkStrips(const GridLayout& o, OverflowText text, Move&& move) {
  auto checkPair = [&](int k, int row) {
    if (2 * k + 2 > o.ncols) StripOverflow(o, row, text);
  };
  if (o.processNumber == 0) {
    for (int row = 1; row <= o.nrows; ++row) {
      const int first = FirstStripColumn(o, row);
      const double* pairs = o.strips[row];
      if (first <= 0 || !pairs) continue;
      int column = first;
      for (int k = 0;; ++k) {
        checkPair(k, row);
        const int owner = static_cast<int>(pairs[2 * k + 1]);
        const int length = static_cast<int>(pairs[2 * k + 2]);
        if (length <= 0) break;
        if (owner > 0) move(row, column, length, owner);
        column += length;
      }
    }
    return;
  }
  for (int row = o.firstRow; row <= o.lastRow; ++row) {
    const double* pairs = row >= 1 && row <= o.nrows ? o.strips[row] : nullptr;
    if (!pairs) continue;
    for (int k = 0;; ++k) {
      checkPair(k, row);
      const int column = static_cast<int>(pairs[2 * k + 1]);
      const int length = static_cast<int>(pairs[2 * k + 2]);
      if (column < 1 || length <= 0) break;
      move(row, column, length, 0);
    }
  }
}

// Starts the message of every strip that WalkStrips visits (start returns its request) and waits
// for all of them at once: a wait per strip, hundreds a step, cost a turn of the scheduler each
// on a busy machine. A row that overflows the table ends the walk after the strips before it
// have moved, as each side has started the same ones.
template <class Start> void MoveStrips(const GridLayout& o, OverflowText text, Start&& start) {
  std::vector<px::Request> requests;
  try {
    WalkStrips(o, text, [&](int row, int column, int length, int peer) {
      requests.push_back(start(row, column, length, peer));
    });
  } catch (...) {
    px::WaitAll(requests);
    throw;
  }
  px::WaitAll(requests);
}

// The strips of a grid: process 0 sends (scatter) or receives (gather) the strips of the other
// owners, each owner the reverse.
void MoveGridStrips(const GridLayout& o, double** grid, bool scatter, OverflowText text) {
  const bool send = (o.processNumber == 0) == scatter;
  MoveStrips(o, text, [&](int row, int column, int length, int peer) {
    double* cells = grid[row] + column;
    const std::size_t count = static_cast<std::size_t>(length);
    return send ? px::StartSend(cells, count, peer, row)
                : px::StartReceive(cells, count, peer, row);
  });
}

// The same for a stack: a strip is one block of length x (levels + 1) values.
void MoveStackStrips(const GridLayout& o, double*** stack, int levels, bool scatter,
                     OverflowText text) {
  const std::size_t perCell = static_cast<std::size_t>(levels) + 1;
  const bool send = (o.processNumber == 0) == scatter;
  MoveStrips(o, text, [&](int row, int column, int length, int peer) {
    double* cells = stack[row][column];
    const std::size_t count = static_cast<std::size_t>(length) * perCell;
    return send ? px::StartSend(cells, count, peer, row)
                : px::StartReceive(cells, count, peer, row);
  });
}

// Calls visit(row, column) for the cells of rows firstRow .. lastRow, within each row's column
// range (all columns without ranges), whose mask value is above nodata, in row order.
template <class Visit>
void ForMaskCells(const GridLayout& o, double** mask, int firstRow, int lastRow, Visit&& visit) {
  for (int row = firstRow < 1 ? 1 : firstRow; row <= lastRow && row <= o.nrows; ++row) {
    const double* m = mask[row];
    if (!m) continue;
    int first = 1, last = o.ncols;
    if (o.columnRanges) {
      first = o.columnRanges[row].first;
      last = o.columnRanges[row].last;
      if (first <= 0) continue;
    }
    for (int column = first; column <= last; ++column)
      if (m[column] > o.nodata) visit(row, column);
  }
}

int Owner(const GridLayout& o, int row, int column) {
  return static_cast<int>(o.owners[row][column]);
}

[[noreturn]] void RegionCountMismatch(const GridLayout& o, const char* operation, int process,
                                      long cells, long given, const std::string& maskName) {
  *o.log << "FATAL: " << operation << ": process " << process << " owns " << cells
         << " cells of the mask grid " << maskName << ", but the count given"
         << " for it is " << given << " (in " << o.owner << ")[end-entry]";
  throw kRegionCountCode;
}

} // namespace

bool Undecomposed(const GridLayout& layout) {
  return layout.processCount < 2 || !layout.owners || !layout.strips;
}

void ScatterGridStrips(const GridLayout& layout, double** grid) {
  if (Undecomposed(layout) || !grid) return;
  MoveGridStrips(layout, grid, true, OverflowText::InRow);
}

void GatherGridStrips(const GridLayout& layout, double** grid) {
  if (Undecomposed(layout) || !grid) return;
  MoveGridStrips(layout, grid, false, OverflowText::InRow);
}

void GatherWholeGridInto(const GridLayout& layout, double** grid, double** whole) {
  if (Undecomposed(layout) || !grid) return;
  if (layout.processNumber != 0) {
    MoveGridStrips(layout, grid, false, OverflowText::InRow);
    return;
  }
  for (int row = 1; row <= layout.nrows; ++row) {
    const double* rowOwners = layout.owners[row];
    for (int column = 1; column <= layout.ncols; ++column)
      whole[row][column] = rowOwners[column] == 0.0 ? grid[row][column] : layout.nodata;
  }
  MoveGridStrips(layout, whole, false, OverflowText::InRow);
}

double** GatherWholeGrid(const GridLayout& layout, double** grid, memory_handling& alloc) {
  if (Undecomposed(layout) || !grid) return nullptr;
  if (layout.processNumber != 0) {
    GatherWholeGridInto(layout, grid, nullptr);
    return nullptr;
  }
  const int nrows = layout.nrows, ncols = layout.ncols;
  double** whole = alloc.AllocMatrix(1, nrows, 1, ncols, 0);
  try {
    GatherWholeGridInto(layout, grid, whole);
  } catch (...) {
    alloc.FreeMatrix(whole, 1, nrows, 1, ncols);
    throw;
  }
  return whole;
}

void ScatterWholeGrid(const GridLayout& layout, double** whole, double** grid) {
  if (Undecomposed(layout) || !grid) return;
  if (layout.processNumber != 0) {
    MoveGridStrips(layout, grid, true, OverflowText::InRow);
    return;
  }
  if (whole != grid)
    for (int row = layout.firstRow; row <= layout.lastRow; ++row)
      for (int column = 1; column <= layout.ncols; ++column)
        if (layout.owners[row][column] == 0.0) grid[row][column] = whole[row][column];
  MoveGridStrips(layout, whole, true, OverflowText::InRow);
}

void ScatterStackStrips(const GridLayout& layout, double*** stack, int levels) {
  if (Undecomposed(layout) || !stack) return;
  MoveStackStrips(layout, stack, levels, true, OverflowText::InRow);
}

void GatherStackStrips(const GridLayout& layout, double*** stack, int levels) {
  if (Undecomposed(layout) || !stack) return;
  MoveStackStrips(layout, stack, levels, false, OverflowText::Bracketed);
}

double*** GatherWholeStack(const GridLayout& layout, double*** stack, int levels,
                           memory_handling& alloc) {
  if (Undecomposed(layout) || !stack) return nullptr;
  if (layout.processNumber != 0) {
    MoveStackStrips(layout, stack, levels, false, OverflowText::Bracketed);
    return nullptr;
  }
  const int nrows = layout.nrows, ncols = layout.ncols;
  double*** whole = alloc.Alloc3DMatrix(1, nrows, 1, ncols, levels, nrows);
  for (int row = 1; row <= nrows; ++row) {
    const double* rowOwners = layout.owners[row];
    for (int column = 1; column <= ncols; ++column) {
      double* cell = whole[row][column];
      const bool own = rowOwners[column] == 0.0;
      for (int level = 0; level <= levels; ++level)
        cell[level] = own ? stack[row][column][level] : layout.nodata;
    }
  }
  try {
    MoveStackStrips(layout, whole, levels, false, OverflowText::Bracketed);
  } catch (...) {
    alloc.Free3DMatrix(whole, 1, nrows);
    throw;
  }
  return whole;
}

void ExchangeGridHalo(const GridLayout& layout, double** grid) {
  if (!grid) return;
  std::vector<px::Request> requests;
  if (layout.haloSends)
    for (const halorecord& h : *layout.haloSends)
      requests.push_back(px::StartSend(grid[h.row] + h.firstColumn,
                                       static_cast<std::size_t>(h.count), h.peer, h.row));
  if (layout.haloReceives)
    for (const halorecord& h : *layout.haloReceives)
      requests.push_back(px::StartReceive(grid[h.row] + h.firstColumn,
                                          static_cast<std::size_t>(h.count), h.peer, h.row));
  px::WaitAll(requests);
}

void ExchangeStackHalo(const GridLayout& layout, double*** stack, int levels) {
  if (!stack) return;
  const std::size_t perCell = static_cast<std::size_t>(levels) + 1;
  // One tag for all: the messages between two processes match in the order of the lists.
  std::vector<px::Request> requests;
  if (layout.haloSends)
    for (const halorecord& h : *layout.haloSends)
      requests.push_back(px::StartSend(stack[h.row][h.firstColumn],
                                       static_cast<std::size_t>(h.count) * perCell, h.peer, 0));
  if (layout.haloReceives)
    for (const halorecord& h : *layout.haloReceives)
      requests.push_back(px::StartReceive(stack[h.row][h.firstColumn],
                                          static_cast<std::size_t>(h.count) * perCell, h.peer, 0));
  px::WaitAll(requests);
}

void ScatterRegionVector(const GridLayout& layout, double** values, double** mask,
                         const long* counts, const std::string& maskName) {
  const GridLayout& o = layout;
  const int processCount = o.processCount, processNumber = o.processNumber;
  if (processCount < 2 || !o.owners) return;
  if (!values || !mask || !counts) return;
  if (processNumber == 0) {
    std::vector<std::vector<double>> lists(static_cast<std::size_t>(processCount));
    ForMaskCells(o, mask, 1, o.nrows, [&](int row, int column) {
      const int owner = Owner(o, row, column);
      if (owner > 0 && owner < processCount)
        lists[static_cast<std::size_t>(owner)].push_back(values[row][column]);
    });
    // A list that does not fit its count is not sent; its owner finds the same and stops.
    int mismatch = 0;
    for (int p = 1; p < processCount; ++p) {
      const std::vector<double>& list = lists[static_cast<std::size_t>(p)];
      if (static_cast<long>(list.size()) != counts[p]) {
        if (!mismatch) mismatch = p;
        continue;
      }
      px::Send(list.data(), list.size(), p, p);
    }
    if (mismatch)
      RegionCountMismatch(o, "MPIScatterRegionVector", mismatch,
                          static_cast<long>(lists[static_cast<std::size_t>(mismatch)].size()),
                          counts[mismatch], maskName);
    return;
  }
  std::vector<std::pair<int, int>> cells;
  ForMaskCells(o, mask, o.firstRow, o.lastRow, [&](int row, int column) {
    if (Owner(o, row, column) == processNumber) cells.emplace_back(row, column);
  });
  if (static_cast<long>(cells.size()) != counts[processNumber])
    RegionCountMismatch(o, "MPIScatterRegionVector", processNumber, static_cast<long>(cells.size()),
                        counts[processNumber], maskName);
  std::vector<double> list(cells.size());
  px::Receive(list.data(), list.size(), 0, processNumber);
  for (std::size_t k = 0; k < cells.size(); ++k)
    values[cells[k].first][cells[k].second] = list[k];
}

void GatherRegionVector(const GridLayout& layout, double** values, double** mask,
                        const long* counts, double** target, const std::string& maskName) {
  const GridLayout& o = layout;
  const int processCount = o.processCount, processNumber = o.processNumber;
  if (!values || !mask) return;
  if (processCount < 2) {
    if (!target) return;
    ForMaskCells(o, mask, 1, o.nrows,
                 [&](int row, int column) { target[row][column] = values[row][column]; });
    return;
  }
  if (!o.owners || !counts) return;
  if (processNumber != 0) {
    std::vector<double> list;
    ForMaskCells(o, mask, o.firstRow, o.lastRow, [&](int row, int column) {
      if (Owner(o, row, column) == processNumber) list.push_back(values[row][column]);
    });
    if (static_cast<long>(list.size()) != counts[processNumber])
      RegionCountMismatch(o, "MPIGatherRegionVector", processNumber, static_cast<long>(list.size()),
                          counts[processNumber], maskName);
    px::Send(list.data(), list.size(), 0, processNumber);
    return;
  }
  const std::size_t size = static_cast<std::size_t>(processCount);
  std::vector<long> cellsOf(size, 0);
  ForMaskCells(o, mask, 1, o.nrows, [&](int row, int column) {
    const int owner = Owner(o, row, column);
    if (owner > 0 && owner < processCount) ++cellsOf[static_cast<std::size_t>(owner)];
  });
  // A process whose count does not fit its cells sends nothing; it finds the same and stops.
  std::vector<std::vector<double>> lists(size);
  int mismatch = 0;
  for (int p = 1; p < processCount; ++p) {
    if (cellsOf[static_cast<std::size_t>(p)] != counts[p]) {
      if (!mismatch) mismatch = p;
      continue;
    }
    std::vector<double>& list = lists[static_cast<std::size_t>(p)];
    list.resize(static_cast<std::size_t>(counts[p]));
    px::Receive(list.data(), list.size(), p, p);
  }
  if (mismatch)
    RegionCountMismatch(o, "MPIGatherRegionVector", mismatch,
                        cellsOf[static_cast<std::size_t>(mismatch)], counts[mismatch], maskName);
  std::vector<std::size_t> next(size, 0);
  double** into = target ? target : values;
  ForMaskCells(o, mask, 1, o.nrows, [&](int row, int column) {
    const int owner = Owner(o, row, column);
    if (owner > 0 && owner < processCount) {
      const std::size_t p = static_cast<std::size_t>(owner);
      into[row][column] = lists[p][next[p]++];
    } else if (owner == 0 && target) {
      target[row][column] = values[row][column];
    }
  });
}

} // namespace torrix
