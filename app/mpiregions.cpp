// The domain decomposition of the defaults: which process owns which cell, and what the
// exchanges of grids and stacks need for it (strip table, halo cells, halo runs).
//
// Failures are decided together: a process that finds one writes its message, and all
// processes agree on the code (a maximum over all) before any of them throws, so no process is
// left waiting for a message or a collective of another that has stopped.
#include "app/defltuzr.h"

#include "app/decomposition.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/procexchange.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace px = torrix::px;

namespace {

constexpr const char* kSpeedFactorFile = "MpiSpeedFactor.dat";
constexpr int kBenchmarkSize = 1000; // rows and columns of the benchmark matrices
constexpr int kBenchmarkPasses = 30; // passes whose times add up to the process's time
constexpr int kStripOverflowCode = 120;
constexpr int kTooFewCellsCode = 121; // fewer valid cells than processes
constexpr int kSpeedFileCode = 122;   // "MpiSpeedFactor.dat" without a number

} // namespace

void defaultini::SpeedBenchmarkRegion(double** cosines, double** sines, double** arctangents,
                                      int size) {
  // The model's own cell loop, so that the time measures what a step's loops will meet.
  torrix::CellSpan square;
  square.firstRow = 1;
  square.lastRow = size;
  square.ncols = size;
  square.log = log;
  torrix::ForEachRow(square, [cosines, sines, arctangents](int i, int first, int last) {
    double* c = cosines[i];
    double* s = sines[i];
    double* a = arctangents[i];
    for (int j = first; j <= last; ++j) {
      c[j] = std::cos(static_cast<double>(i + j));
      s[j] = std::sin(static_cast<double>(i + j));
      a[j] = std::atan(c[j] * s[j]);
    }
  });
}

// Registers the three grids over rows first .. last at the next free entries (one after the
// other in a table without gaps): owners and halo owners nodata, strip table 0. Each is
// registered as soon as it is made, so that a full table leaves none unowned. The registry
// name doubles as the file name; the write code 0 keeps the output machinery away from them.
void defaultini::RegisterDecompositionGrids(int first, int last) {
  const std::string full =
      "when trying to create MPI-Regions: no free grid found in memory (at position " +
      std::to_string(kGridTableLimit) + ")";
  auto make = [&](const char* gridName, double value) {
    double** grid = AllocMatrix(first, last, 1, ncols, nrows);
    for (int row = first; row <= last; ++row)
      for (int column = 1; column <= ncols; ++column)
        grid[row][column] = value;
    try {
      RegisterAtFreeEntry(gridName, grid, nullptr, 1, gridName, 0, first, last, full);
    } catch (int) {
      FreeMatrix(grid, first, last, 1, ncols);
      throw;
    }
    return grid;
  };
  partition.MPIRegions = make("MPIRegions", nodata);
  partition.MPIHelper = make("MPIHelper", 0.0);
  decomposition.MPIHalo = make("MPIHalo", nodata);
}

double defaultini::MeasureProcessTime(int& failure) {
  if (FILE* file = std::fopen(kSpeedFactorFile, "r")) {
    std::string word;
    const double time = torrix::ReadSpeedFactor(file, word);
    std::fclose(file);
    if (std::isnan(time)) {
      *log << "FATAL: MPI-Regions: " << kSpeedFactorFile << " of process " << processNumber
           << " holds no number ("
           << (word.empty() ? std::string("it is empty") : "it begins with \"" + word + "\"")
           << "); it must hold one number, the time of this process (a larger number gives "
              "fewer cells), or be removed so that the benchmark runs[end-entry]";
      failure = kSpeedFileCode;
    }
    return time;
  }
  const long n = kBenchmarkSize;
  double** cosines = AllocMatrix(1, n, 1, n, n);
  double** sines = AllocMatrix(1, n, 1, n, n);
  double** arctangents = AllocMatrix(1, n, 1, n, n);
  double time = 0.0;
  for (int pass = 0; pass < kBenchmarkPasses; ++pass) {
    const double start = px::WallTime();
    SpeedBenchmarkRegion(cosines, sines, arctangents, kBenchmarkSize);
    time += px::WallTime() - start;
  }
  FreeMatrix(cosines, 1, n, 1, n);
  FreeMatrix(sines, 1, n, 1, n);
  FreeMatrix(arctangents, 1, n, 1, n);
  *log << "MPI wtime: " << time << "for instance: " << processNumber << "[end-entry]";
  return time;
}

std::vector<double> defaultini::GatherProcessTimes(double time, int& failure) {
  std::vector<double> times(static_cast<std::size_t>(processCount), 0.0);
  if (processNumber != 0) {
    px::Send(&time, 1, 0, processNumber);
    return times;
  }
  times[0] = time;
  for (int p = 1; p < processCount; ++p)
    px::Receive(&times[static_cast<std::size_t>(p)], 1, p, p);
  for (int p = 1; p < processCount; ++p)
    if (std::isnan(times[static_cast<std::size_t>(p)])) {
      *log << "FATAL: MPI-Regions: " << kSpeedFactorFile << " of process " << p
           << " holds no number; it must hold one number, the time of that process (a "
              "larger number gives fewer cells), or be removed so that the benchmark "
              "runs[end-entry]";
      failure = kSpeedFileCode;
    }
  return times;
}

void defaultini::AssignCellOwners(const std::vector<double>& times, std::vector<int>& firstRows,
                                  std::vector<int>& lastRows) {
  const int size = processCount;
  const bool distributed = px::IsDistributedBuild();
  const torrix::GridShape shape{nrows, ncols, nodata};
  std::vector<double> weights(static_cast<std::size_t>(size), 1.0);
  if (distributed) {
    for (int p = 0; p < size; ++p)
      *log << "received MPI wtime: " << times[static_cast<std::size_t>(p)] << " for instance: " << p
           << "[end-entry]";
    weights = torrix::PerformanceWeights(times);
    for (int p = 0; p < size; ++p)
      *log << "MPI performance weight: " << weights[static_cast<std::size_t>(p)]
           << " for instance: " << p << "[end-entry]";
  }

  double** zoneCells = gridTable[1].data;
  const long cells = torrix::CountValidCells(zoneCells, shape);
  // The share-out is news to the distributed program only.
  if (distributed)
    *log << "MPI regular cells: " << cells << "\nMPI river cells: " << 0 << "[end-entry]";
  const std::string zoneFile = gridTable[1].fileName;
  if (cells == 0) {
    *log << "FATAL: MPI-Regions: the zone grid " << zoneFile
         << " holds no cell with data (every value is the nodata value " << nodata
         << " or less); there is nothing to compute[end-entry]";
    throw kTooFewCellsCode;
  }
  if (cells < size) {
    *log << "FATAL: MPI-Regions: the zone grid " << zoneFile << " holds " << cells
         << " cells with data, fewer than the " << size
         << " processes of the run; every process needs at least one cell: run with at "
            "most "
         << cells << " processes[end-entry]";
    throw kTooFewCellsCode;
  }

  const std::vector<long> shares = torrix::ShareCells(cells, weights);
  if (distributed)
    for (int p = 0; p < size; ++p)
      *log << "MPI num cells: " << shares[static_cast<std::size_t>(p)] << " for instance: " << p
           << "[end-entry]";
  torrix::AssignOwners(zoneCells, partition.MPIRegions, shape, shares, firstRows, lastRows);
}

void defaultini::SendOwnerRows(const std::vector<int>& firstRows, const std::vector<int>& lastRows,
                               const std::array<int, 2>& window) {
  const std::size_t rowLength = static_cast<std::size_t>(ncols);
  if (processNumber == 0) {
    for (int p = 1; p < processCount; ++p) {
      const std::size_t q = static_cast<std::size_t>(p);
      const std::array<int, 2> rows = torrix::HeldWindow(firstRows[q], lastRows[q], nrows);
      for (int row = rows[0]; row <= rows[1]; ++row)
        px::Send(partition.MPIRegions[row] + 1, rowLength, p, row);
    }
  } else {
    for (int row = window[0]; row <= window[1]; ++row)
      px::Receive(partition.MPIRegions[row] + 1, rowLength, 0, row);
  }
}

void defaultini::MakeStripTable(int firstBandRow, int lastBandRow) {
  // Only the exchanges among several processes read it, so one process does without (a basin
  // a few columns wide could not hold it).
  torrix::StripOverflow overflow;
  if (processCount > 1) {
    const torrix::GridShape shape{nrows, ncols, nodata};
    overflow =
        processNumber == 0
            ? torrix::BuildStripTable(partition.MPIRegions, partition.MPIHelper, shape, 0, 1, nrows)
            : torrix::BuildStripTable(partition.MPIRegions, partition.MPIHelper, shape,
                                      processNumber, firstBandRow, lastBandRow);
  }
  if (overflow.row != 0)
    *log << "FATAL: MPI-Regions: to much strips to be stored in a grid row in row " << overflow.row
         << ": the grid has too few columns for the table of cell runs that the processes "
         << "exchange; the runs of row " << overflow.row << " (process " << processNumber
         << ") need " << 2 * overflow.pairs << " columns, the grid has " << ncols
         << " (one process needs no such table)"
         << "[end-entry]";
  const int failure = px::AgreedFailure(overflow.row != 0 ? kStripOverflowCode : 0);
  if (failure) throw failure;
}

void defaultini::CreateMPIRegions(std::vector<long>& cellCounts, std::vector<halorecord>& sendList,
                                  std::vector<halorecord>& receiveList, int& firstBandRow,
                                  int& lastBandRow) {
  const int rank = processNumber;
  const bool distributed = px::IsDistributedBuild();
  const torrix::GridShape shape{nrows, ncols, nodata};
  firstRow = 1;
  lastRow = nrows;

  // Process 0 makes the grids, every process measures its time, and process 0 shares the
  // cells out by the times; a failure on any process ends all alike.
  int failure = 0;
  if (rank == 0) failure = px::Attempt([&] { RegisterDecompositionGrids(1, nrows); });
  std::vector<double> times(static_cast<std::size_t>(processCount), 0.0);
  if (distributed) times = GatherProcessTimes(MeasureProcessTime(failure), failure);
  std::vector<int> firstRows(static_cast<std::size_t>(processCount), -1);
  std::vector<int> lastRows(firstRows);
  if (rank == 0 && failure == 0)
    failure = px::Attempt([&] { AssignCellOwners(times, firstRows, lastRows); });
  failure = px::AgreedFailure(failure);
  if (failure) throw failure;

  px::Broadcast(firstRows, 0);
  px::Broadcast(lastRows, 0);
  firstBandRow = firstRows[static_cast<std::size_t>(rank)];
  lastBandRow = lastRows[static_cast<std::size_t>(rank)];
  firstRow = firstBandRow;
  lastRow = lastBandRow;
  const std::array<int, 2> window = rank == 0
                                        ? std::array<int, 2>{1, nrows}
                                        : torrix::HeldWindow(firstBandRow, lastBandRow, nrows);

  // The other processes hold the owners of their window rows.
  if (rank != 0) failure = px::Attempt([&] { RegisterDecompositionGrids(window[0], window[1]); });
  failure = px::AgreedFailure(failure);
  if (failure) throw failure;
  SendOwnerRows(firstRows, lastRows, window);
  MakeStripTable(firstBandRow, lastBandRow);

  if (rank == 0)
    torrix::MarkHaloCells(partition.MPIRegions, decomposition.MPIHalo, shape, rank, 1, nrows);
  else
    torrix::MarkHaloCells(partition.MPIRegions, decomposition.MPIHalo, shape, rank, firstBandRow,
                          lastBandRow);

  cellCounts.assign(static_cast<std::size_t>(processCount), 0);
  if (rank == 0)
    cellCounts =
        torrix::CountProcessCells(gridTable[1].data, partition.MPIRegions, shape, processCount);
  px::Broadcast(cellCounts, 0);

  std::vector<int> recordsFrom(static_cast<std::size_t>(processCount), 0);
  receiveList = torrix::BuildReceiveList(partition.MPIRegions, decomposition.MPIHalo, shape,
                                         window[0], window[1], recordsFrom);
  sendList = torrix::ExchangeHaloRecords(receiveList, recordsFrom, rank);
}
