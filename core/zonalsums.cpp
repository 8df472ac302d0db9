// The sums of a statistics table's step: the cells of a grid summed in runs, row by row in
// parallel, and the runs of every process added in the order one process holding every cell
// would add them.
//
// A run is a stretch of consecutive counted cells of one zone in a row, summed cell by cell
// from its first cell; the runs are added to their zone records in row order. Where the cells
// of a row are shared between processes, a run may begin on one process and go on on another:
// the later process then sends the cells of that run one by one, and process 0 continues the
// earlier process's partial sum with them, cell by cell, as the single process would. Floating-
// point sums thus take the same operands in the same order for any number of threads and
// processes and for any split of the cells, and the tables come out byte-identical.
#include "core/zonalstatistic.h"

#include "core/cellloop.h"
#include "core/columnranges.h"
#include "core/diagstream.h"
#include "core/modelobject.h"
#include "core/procexchange.h"

#include <algorithm>
#include <new>

namespace {

constexpr int kMemoryCode = 81;
constexpr std::size_t kPieceHead = 5; // call, row, first column, term count, run count
constexpr std::size_t kTermSize = 3;  // zone, sx, relCellSum
constexpr std::size_t kRunSize = 4;   // zone, n, sx, relCellSum
constexpr std::size_t kZoneSize = 3;  // n, sx, RelCellSum of AddValue per zone record

} // namespace

void zonalstatistic::AddGrid(double** grid, double** zoneGrid, const int* zoneIndex,
                             int maxZoneCode, const torrix::ColumnRange* ranges, int firstRow,
                             int lastRow, double** owners, int process,
                             std::optional<double> missing) {
  const GridCells cells{.zoneGrid = zoneGrid,
                        .zoneIndex = zoneIndex,
                        .maxZoneCode = maxZoneCode,
                        .ranges = ranges,
                        .firstRow = firstRow,
                        .lastRow = lastRow,
                        .owners = owners,
                        .process = process};
  AddGrids(cells, {GridSum{this, grid, missing}});
}

zonalstatistic::GridCells zonalstatistic::CellsOf(const modelobject& object, double** zoneGrid) {
  const torrix::ZoneTable& zones = object.zoneTable;
  return {.zoneGrid = zoneGrid,
          .zoneIndex = zones.zoneIndex,
          .maxZoneCode = zones.maxZoneCode,
          .ranges = zones.columnRanges,
          .firstRow = static_cast<int>(object.firstRow),
          .lastRow = static_cast<int>(object.lastRow),
          .owners = object.partition.MPIRegions,
          .process = object.processNumber};
}

void zonalstatistic::AddGrids(const GridCells& cells, const std::vector<GridSum>& sums) {
  RowPass pass(cells, sums);
  if (pass.Empty()) return;
  torrix::ForEachRow(pass.Rows(), [&pass](int row, int c0, int c1) { pass.Row(row, c0, c1); });
  pass.End();
}

zonalstatistic::RowPass::RowPass(const GridCells& cells, const std::vector<GridSum>& sums)
    : cells_(cells) {
  if (!cells.zoneGrid || !cells.zoneIndex) return;
  first_ = std::max(cells.firstRow, 1);
  last_ = cells.lastRow;
  if (last_ < first_) return;
  for (const GridSum& sum : sums)
    if (sum.table && sum.table->kind_ > 0 && sum.grid) {
      sum.table->ClearRows(first_, last_);
      active_.push_back(sum);
    }
  if (!active_.empty()) outOfMemory_.assign(static_cast<std::size_t>(last_ - first_ + 1), -1);
}

torrix::CellSpan zonalstatistic::RowPass::Rows() const {
  torrix::CellSpan rows;
  rows.firstRow = first_;
  rows.lastRow = last_;
  rows.ncols = active_.empty() ? 0 : active_.front().table->ncols_;
  rows.ranges = cells_.ranges;
  rows.log = active_.empty() ? nullptr : active_.front().table->log_;
  return rows;
}

void zonalstatistic::RowPass::Row(int row, int firstColumn, int lastColumn) noexcept {
  if (row < first_ || row > last_) return;
  for (std::size_t k = 0; k < active_.size(); ++k) {
    try {
      active_[k].table->SumRow(cells_, active_[k], first_, row, firstColumn, lastColumn);
    } catch (const std::bad_alloc&) {
      outOfMemory_[static_cast<std::size_t>(row - first_)] = static_cast<int>(k);
      return;
    }
  }
}

void zonalstatistic::RowPass::End() {
  for (int k : outOfMemory_)
    if (k >= 0) {
      const zonalstatistic& t = *active_[static_cast<std::size_t>(k)].table;
      *t.log_ << "FATAL: no free memory in zonalstatistik::AddGrid for " << t.fileName_
              << "[end-entry]";
      throw kMemoryCode;
    }
  for (const GridSum& sum : active_)
    sum.table->AddRows(first_, last_);
  active_.clear();
}

void zonalstatistic::ClearRows(int first, int last) {
  if (rowRuns_.size() < static_cast<std::size_t>(last - first + 1))
    rowRuns_.resize(static_cast<std::size_t>(last - first + 1));
  // Rows without cells are not visited: none keeps the runs of an earlier call.
  for (int row = first; row <= last; ++row) {
    RowRuns& out = rowRuns_[static_cast<std::size_t>(row - first)];
    out.runs.clear();
    out.terms.clear();
    out.pieces.clear();
  }
}

void zonalstatistic::SumRow(const GridCells& cells, const GridSum& sum, int first, int row, int c0,
                            int c1) {
  RowRuns& out = rowRuns_[static_cast<std::size_t>(row - first)];
  const double* values = sum.grid[row];
  const double* codes = cells.zoneGrid[row];
  const double* own = cells.owners ? cells.owners[row] : nullptr;
  if (!values || !codes || (cells.owners && !own)) return;
  const double* w = cellWeights_ && row <= nrows_ ? cellWeights_[row] : nullptr;
  // Cells with a relative area up to here.
  const int weighted = w ? std::min(c1, ncols_) : c0 - 1;
  const double nodata = nodata_;
  const double processValue = cells.process;
  const bool skipMissing = sum.missing.has_value();
  const double missingValue = sum.missing.value_or(0.0);
  const int* zoneIndex = cells.zoneIndex;
  const int maxZoneCode = cells.maxZoneCode, zoneCount = zoneCount_;
  // The run being summed: consecutive counted cells of one zone (kept in locals, so that the
  // loop over the cells runs in registers).
  int zone = 0;
  double n = 0.0, sx = 0.0, relCellSum = 0.0;
  double lastCode = nodata;
  int lastZone = 0;
  bool started = false;  // a piece of the row is open
  bool foreign = false;  // a cell of another process since the last counted cell
  bool cellwise = false; // the run's cells go into terms as well
  auto close = [&out](int z, double cellCount, double total, double weight) {
    if (z < 1) return;
    out.runs.push_back(ZoneRun{z, cellCount, total, weight});
    ++out.pieces.back().runCount;
  };
  for (int col = c0; col <= c1; ++col) {
    const double code = codes[col];
    if (!(code > nodata)) continue;
    if (own && own[col] != processValue) {
      foreign = true;
      continue;
    }
    const double value = values[col];
    if (skipMissing && value == missingValue) continue;
    if (code != lastCode) {
      lastCode = code;
      const long c = static_cast<long>(code);
      lastZone = c >= 0 && c <= maxZoneCode ? zoneIndex[c] : 0;
      if (lastZone > zoneCount) lastZone = 0;
    }
    if (lastZone < 1) continue;
    if (!started || foreign) {
      close(zone, n, sx, relCellSum);
      out.pieces.push_back(Piece{col, out.runs.size(), 0, out.terms.size(), 0});
      zone = lastZone;
      n = sx = relCellSum = 0.0;
      started = true;
      cellwise = foreign;
      foreign = false;
    } else if (lastZone != zone) {
      close(zone, n, sx, relCellSum);
      zone = lastZone;
      n = sx = relCellSum = 0.0;
      cellwise = false;
    }
    double rel = 1.0; // beyond the weight grid a cell weighs 1
    if (col <= weighted && w[col] > nodata) rel = w[col];
    const double term = value * rel;
    n += 1.0;
    sx += term;
    relCellSum += rel;
    if (cellwise) {
      out.terms.push_back(CellTerm{zone, term, rel});
      ++out.pieces.back().termCount;
    }
  }
  close(zone, n, sx, relCellSum);
}

void zonalstatistic::AddRows(int first, int last) {
  for (int row = first; row <= last; ++row)
    for (const ZoneRun& run : rowRuns_[static_cast<std::size_t>(row - first)].runs) {
      zonerecord& z = zones_[run.zone];
      z.n += run.n;
      z.sx += run.sx;
      z.RelCellSum += run.relCellSum;
    }
  ++gridCalls_;
  if (torrix::px::Size() > 1) PackRows(first, last);
}

void zonalstatistic::PackRows(int first, int last) {
  for (int row = first; row <= last; ++row) {
    const RowRuns& r = rowRuns_[static_cast<std::size_t>(row - first)];
    for (const Piece& piece : r.pieces) {
      // A piece sent cell by cell leaves its first run to its cells.
      const std::size_t skip = piece.termCount > 0 ? 1 : 0;
      const double head[kPieceHead] = {static_cast<double>(gridCalls_), static_cast<double>(row),
                                       static_cast<double>(piece.firstColumn),
                                       static_cast<double>(piece.termCount),
                                       static_cast<double>(piece.runCount - skip)};
      pending_.insert(pending_.end(), head, head + kPieceHead);
      for (std::size_t t = piece.firstTerm; t < piece.firstTerm + piece.termCount; ++t) {
        const CellTerm& c = r.terms[t];
        pending_.insert(pending_.end(), {static_cast<double>(c.zone), c.sx, c.relCellSum});
      }
      for (std::size_t k = piece.firstRun + skip; k < piece.firstRun + piece.runCount; ++k) {
        const ZoneRun& run = r.runs[k];
        pending_.insert(pending_.end(),
                        {static_cast<double>(run.zone), run.n, run.sx, run.relCellSum});
      }
    }
  }
}

void zonalstatistic::CombineProcesses() {
  const std::size_t records = static_cast<std::size_t>(zoneCount_) + 1;
  std::vector<double> send;
  send.reserve(records * kZoneSize + pending_.size());
  for (const zonerecord& z : direct_)
    send.insert(send.end(), {z.n, z.sx, z.RelCellSum});
  send.insert(send.end(), pending_.begin(), pending_.end());
  std::vector<double> all;
  std::vector<std::size_t> counts;
  torrix::px::Gather(send, all, counts, 0);

  for (std::size_t i = 0; i < records; ++i)
    zones_[i].n = zones_[i].sx = zones_[i].RelCellSum = 0.0;
  if (process_ != 0) return;

  // The sums of AddValue, process by process; then where every piece of runs starts.
  struct At {
    double call, row, column;
    std::size_t offset;
  };
  std::vector<At> pieces;
  std::size_t begin = 0;
  for (std::size_t count : counts) {
    const double* d = all.data() + begin;
    for (std::size_t i = 0; i < records; ++i) {
      zones_[i].n += d[kZoneSize * i];
      zones_[i].sx += d[kZoneSize * i + 1];
      zones_[i].RelCellSum += d[kZoneSize * i + 2];
    }
    for (std::size_t at = begin + records * kZoneSize; at < begin + count;) {
      pieces.push_back(At{all[at], all[at + 1], all[at + 2], at});
      at += kPieceHead + kTermSize * static_cast<std::size_t>(all[at + 3]) +
            kRunSize * static_cast<std::size_t>(all[at + 4]);
    }
    begin += count;
  }
  std::sort(pieces.begin(), pieces.end(), [](const At& a, const At& b) {
    if (a.call != b.call) return a.call < b.call;
    if (a.row != b.row) return a.row < b.row;
    return a.column < b.column;
  });

  // The runs in order; a piece's cells continue the run before them while their zone is its.
  ZoneRun run{0, 0.0, 0.0, 0.0};
  auto close = [&] {
    if (run.zone < 1 || run.zone > zoneCount_) return;
    zonerecord& z = zones_[run.zone];
    z.n += run.n;
    z.sx += run.sx;
    z.RelCellSum += run.relCellSum;
  };
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    const At& piece = pieces[p];
    if (p > 0 && (piece.call != pieces[p - 1].call || piece.row != pieces[p - 1].row)) {
      close();
      run = ZoneRun{0, 0.0, 0.0, 0.0};
    }
    const double* d = all.data() + piece.offset;
    const std::size_t terms = static_cast<std::size_t>(d[3]);
    const std::size_t runs = static_cast<std::size_t>(d[4]);
    d += kPieceHead;
    for (std::size_t t = 0; t < terms; ++t, d += kTermSize) {
      const int zone = static_cast<int>(d[0]);
      if (zone != run.zone) {
        close();
        run = ZoneRun{zone, 0.0, 0.0, 0.0};
      }
      run.n += 1.0;
      run.sx += d[1];
      run.relCellSum += d[2];
    }
    for (std::size_t k = 0; k < runs; ++k, d += kRunSize) {
      close();
      run = ZoneRun{static_cast<int>(d[0]), d[1], d[2], d[3]};
    }
  }
  close();
}
