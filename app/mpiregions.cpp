// The domain decomposition of the defaults: which process owns which cell, and what the
// exchanges of grids and stacks need for it (strip table, halo cells, halo runs).
//
// Failures are decided together: a process that finds one writes its message, and all
// processes agree on the code (a maximum over all) before any of them throws, so no process is
// left waiting for a message or a collective of another that has stopped.
#include "app/defltuzr.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/procexchange.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace px = torrix::px;

namespace {

constexpr const char* kSpeedFactorFile = "MpiSpeedFactor.dat";
constexpr int kBenchmarkSize = 1000; // rows and columns of the benchmark matrices
constexpr int kBenchmarkPasses = 30; // passes whose times add up to the process's time
constexpr int kStripOverflowCode = 120;
constexpr int kTooFewCellsCode = 121; // fewer valid cells than processes
constexpr int kSpeedFileCode = 122;   // "MpiSpeedFactor.dat" without a number

// The first word of a file, at most 40 characters, for a message.
std::string FirstWord(FILE* file) {
  std::rewind(file);
  std::string word;
  int c;
  while ((c = std::getc(file)) != EOF && std::isspace(c)) {
  }
  while (c != EOF && !std::isspace(c) && word.size() < 40) {
    word += static_cast<char>(c);
    c = std::getc(file);
  }
  return word;
}

// The rows a process holds the decomposition grids for: its band and one row above and below.
std::array<int, 2> Window(int firstBandRow, int lastBandRow, int nrows) {
  return {firstBandRow >= 2 ? firstBandRow - 1 : firstBandRow,
          lastBandRow < nrows ? lastBandRow + 1 : lastBandRow};
}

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

void defaultini::CreateMPIRegions(std::vector<long>& processCellCounts,
                                  std::vector<halorecord>& sendList,
                                  std::vector<halorecord>& receiveList, int& firstBandRow,
                                  int& lastBandRow) {
  const int rank = processNumber;
  const int size = processCount;
  const std::size_t processes = static_cast<std::size_t>(size);
  const bool distributed = px::IsDistributedBuild();

  firstRow = 1;
  lastRow = nrows;
  std::vector<int> firstRows(processes, -1), lastRows(processes, -1);

  // Registers the three grids over rows first .. last at the next free entries (one after the
  // other in a table without gaps): owners and halo owners nodata, strip table 0. Each is
  // registered as soon as it is made, so that a full table leaves none unowned. The registry
  // name doubles as the file name; the write code 0 keeps the output machinery away from them.
  auto registerGrids = [&](int first, int last) {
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
    MPIRegions = make("MPIRegions", nodata);
    MPIHelper = make("MPIHelper", 0.0);
    MPIHalo = make("MPIHalo", nodata);
  };

  int failure = 0;
  if (rank == 0) failure = px::Attempt([&] { registerGrids(1, nrows); });

  // The time of this process: the number in the speed file, else the benchmark's; NaN when
  // the file holds no number.
  double time = 0.0;
  if (distributed) {
    if (FILE* file = std::fopen(kSpeedFactorFile, "r")) {
      double value = 0.0;
      if (std::fscanf(file, "%lf", &value) == 1 && std::isfinite(value)) {
        time = value;
      } else {
        const std::string word = FirstWord(file);
        *log << "FATAL: MPI-Regions: " << kSpeedFactorFile << " of process " << rank
             << " holds no number ("
             << (word.empty() ? std::string("it is empty") : "it begins with \"" + word + "\"")
             << "); it must hold one number, the time of this process (a larger number gives "
                "fewer cells), or be removed so that the benchmark runs[end-entry]";
        time = std::numeric_limits<double>::quiet_NaN();
        failure = kSpeedFileCode;
      }
      std::fclose(file);
    } else {
      const long n = kBenchmarkSize;
      double** cosines = AllocMatrix(1, n, 1, n, n);
      double** sines = AllocMatrix(1, n, 1, n, n);
      double** arctangents = AllocMatrix(1, n, 1, n, n);
      for (int pass = 0; pass < kBenchmarkPasses; ++pass) {
        const double start = px::WallTime();
        SpeedBenchmarkRegion(cosines, sines, arctangents, kBenchmarkSize);
        time += px::WallTime() - start;
      }
      FreeMatrix(cosines, 1, n, 1, n);
      FreeMatrix(sines, 1, n, 1, n);
      FreeMatrix(arctangents, 1, n, 1, n);
      *log << "MPI wtime: " << time << "for instance: " << rank << "[end-entry]";
    }
  }

  // Process 0 collects the times, shares the cells out and assigns them.
  std::vector<double> times(processes, 0.0);
  if (distributed) {
    if (rank != 0) {
      px::Send(&time, 1, 0, rank);
    } else {
      times[0] = time;
      for (int p = 1; p < size; ++p)
        px::Receive(&times[static_cast<std::size_t>(p)], 1, p, p);
      for (int p = 1; p < size; ++p)
        if (std::isnan(times[static_cast<std::size_t>(p)])) {
          *log << "FATAL: MPI-Regions: " << kSpeedFactorFile << " of process " << p
               << " holds no number; it must hold one number, the time of that process (a "
                  "larger number gives fewer cells), or be removed so that the benchmark "
                  "runs[end-entry]";
          failure = kSpeedFileCode;
        }
    }
  }
  if (rank == 0 && failure == 0)
    failure = px::Attempt([&] {
      double** zones = gridTable[1].data;
      std::vector<double> weights(processes, 1.0);
      if (distributed) {
        for (int p = 0; p < size; ++p)
          *log << "received MPI wtime: " << times[static_cast<std::size_t>(p)]
               << " for instance: " << p << "[end-entry]";
        double speedSum = 0.0;
        for (std::size_t p = 0; p < processes; ++p) {
          weights[p] = times[p] > 0.0 ? 1.0 / times[p] : 1.0;
          speedSum += weights[p];
        }
        for (int p = 0; p < size; ++p) {
          weights[static_cast<std::size_t>(p)] /= speedSum;
          *log << "MPI performance weight: " << weights[static_cast<std::size_t>(p)]
               << " for instance: " << p << "[end-entry]";
        }
      }

      long cells = 0;
      if (zones)
        for (int row = 1; row <= nrows; ++row)
          for (int column = 1; column <= ncols; ++column)
            if (zones[row][column] > nodata) ++cells;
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

      // Shares by weight, the rest to the last process; then a process left without a cell
      // takes one from the largest share (the first of equal ones), so that every band exists.
      std::vector<long> shares(processes, 0);
      long assigned = 0;
      for (std::size_t p = 0; p < processes; ++p) {
        shares[p] = static_cast<long>(std::floor(static_cast<double>(cells) * weights[p] + 0.4999));
        assigned += shares[p];
      }
      shares[processes - 1] += cells - assigned;
      for (std::size_t p = 0; p < processes; ++p)
        while (shares[p] < 1) {
          std::size_t largest = 0;
          for (std::size_t q = 1; q < processes; ++q)
            if (shares[q] > shares[largest]) largest = q;
          --shares[largest];
          ++shares[p];
        }
      if (distributed)
        for (int p = 0; p < size; ++p)
          *log << "MPI num cells: " << shares[static_cast<std::size_t>(p)] << " for instance: " << p
               << "[end-entry]";

      // The runs in row-major order, from the highest process down to process 0.
      int owner = size - 1;
      for (int row = 1; row <= nrows; ++row)
        for (int column = 1; column <= ncols; ++column) {
          if (!(zones[row][column] > nodata)) continue;
          const std::size_t p = static_cast<std::size_t>(owner);
          if (firstRows[p] < 0) firstRows[p] = lastRows[p] = row;
          MPIRegions[row][column] = owner;
          if (--shares[p] == 0) {
            lastRows[p] = row;
            if (owner > 0) --owner;
          }
        }
    });
  failure = px::AgreedFailure(failure);
  if (failure) throw failure;

  px::Broadcast(firstRows, 0);
  px::Broadcast(lastRows, 0);
  firstBandRow = firstRows[static_cast<std::size_t>(rank)];
  lastBandRow = lastRows[static_cast<std::size_t>(rank)];
  firstRow = firstBandRow;
  lastRow = lastBandRow;
  const std::array<int, 2> window =
      rank == 0 ? std::array<int, 2>{1, nrows} : Window(firstBandRow, lastBandRow, nrows);

  // The other processes hold the owners of their window rows.
  if (rank != 0) failure = px::Attempt([&] { registerGrids(window[0], window[1]); });
  failure = px::AgreedFailure(failure);
  if (failure) throw failure;
  const std::size_t rowLength = static_cast<std::size_t>(ncols);
  if (rank == 0) {
    for (int p = 1; p < size; ++p) {
      const std::size_t q = static_cast<std::size_t>(p);
      const std::array<int, 2> rows = Window(firstRows[q], lastRows[q], nrows);
      for (int row = rows[0]; row <= rows[1]; ++row)
        px::Send(MPIRegions[row] + 1, rowLength, p, row);
    }
  } else {
    for (int row = window[0]; row <= window[1]; ++row)
      px::Receive(MPIRegions[row] + 1, rowLength, 0, row);
  }

  // Strip table. A row holds its pairs and the ending pair in columns 1 .. ncols. Only the
  // exchanges among several processes read it, so one process does without (a basin a few
  // columns wide could not hold it).
  int overflowRow = 0, overflowPairs = 0;
  auto storePair = [&](double* pairs, int k, int row, double first, double second) {
    if (2 * k + 2 > ncols) {
      if (overflowRow == 0) overflowRow = row;
      if (row == overflowRow) overflowPairs = std::max(overflowPairs, k + 1);
      return true; // counted on, so that the message can say how much the row needs
    }
    pairs[2 * k + 1] = first;
    pairs[2 * k + 2] = second;
    return true;
  };
  const double own = rank;
  if (size == 1) {
    // Nothing to exchange.
  } else if (rank == 0) {
    // A run-length code of the owners of the whole row, after its leading nodata cells.
    for (int row = 1; row <= nrows && overflowRow == 0; ++row) {
      const double* owners = MPIRegions[row];
      double* pairs = MPIHelper[row];
      int column = 1;
      while (column <= ncols && owners[column] == nodata)
        ++column;
      pairs[0] = column - 1;
      int k = 0;
      bool fits = true;
      while (column <= ncols && fits) {
        int length = 1;
        while (column + length <= ncols && owners[column + length] == owners[column])
          ++length;
        fits = storePair(pairs, k++, row, owners[column], length);
        column += length;
      }
      if (fits && k > 0) storePair(pairs, k, row, 0.0, 0.0);
    }
  } else {
    // The own runs of the band rows: first column and length.
    for (int row = firstBandRow; row <= lastBandRow && overflowRow == 0; ++row) {
      const double* owners = MPIRegions[row];
      double* pairs = MPIHelper[row];
      int k = 0;
      bool fits = true;
      for (int column = 1; column <= ncols && fits;) {
        if (owners[column] != own) {
          ++column;
          continue;
        }
        int length = 1;
        while (column + length <= ncols && owners[column + length] == own)
          ++length;
        fits = storePair(pairs, k++, row, column, length);
        column += length;
      }
      if (fits) storePair(pairs, k, row, 0.0, 0.0);
    }
  }
  if (overflowRow != 0)
    *log << "FATAL: MPI-Regions: to much strips to be stored in a grid row in row " << overflowRow
         << ": the grid has too few columns for the table of cell runs that the processes "
         << "exchange; the runs of row " << overflowRow << " (process " << rank << ") need "
         << 2 * overflowPairs << " columns, the grid has " << ncols
         << " (one process needs no such table)"
         << "[end-entry]";
  failure = px::AgreedFailure(overflowRow != 0 ? kStripOverflowCode : 0);
  if (failure) throw failure;

  // Halo cells: the neighbours of own cells that belong to another process.
  const int searchFirst = rank == 0 ? 1 : firstBandRow;
  const int searchLast = rank == 0 ? nrows : lastBandRow;
  constexpr int kNeighbours[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1},
                                     {1, 1},   {1, 0},  {1, -1}, {0, -1}};
  for (int row = searchFirst; row <= searchLast; ++row)
    for (int column = 1; column <= ncols; ++column) {
      if (MPIRegions[row][column] != own) continue;
      for (const auto& step : kNeighbours) {
        const int r = row + step[0], c = column + step[1];
        if (r < 1 || r > nrows || c < 1 || c > ncols) continue;
        const double owner = MPIRegions[r][c];
        if (owner != own && owner != nodata) MPIHalo[r][c] = owner;
      }
    }

  // Cells of every process, counted by process 0.
  processCellCounts.assign(processes, 0);
  if (rank == 0) {
    double** zones = gridTable[1].data;
    for (int row = 1; row <= nrows; ++row)
      for (int column = 1; column <= ncols; ++column)
        if (zones[row][column] > nodata && MPIRegions[row][column] > nodata)
          ++processCellCounts[static_cast<std::size_t>(MPIRegions[row][column])];
  }
  px::Broadcast(processCellCounts, 0);

  // Receive list: the halo runs of the window rows; a run of the same owner later in the same
  // row stretches the record over the gap, so that one message carries both.
  sendList.clear();
  receiveList.clear();
  std::vector<int> recordsFrom(processes, 0);
  for (int row = window[0]; row <= window[1]; ++row) {
    double previousOwner = -1.0, previousHalo = -1.0;
    for (int column = 1; column <= ncols; ++column) {
      const double halo = MPIHalo[row][column];
      const double owner = MPIRegions[row][column];
      if (halo < 0.0) {
        previousOwner = previousHalo = -1.0;
        continue;
      }
      const int peer = static_cast<int>(halo);
      if (owner == previousOwner && halo == previousHalo) {
        ++receiveList.back().count;
      } else if (!receiveList.empty() && receiveList.back().peer == peer &&
                 receiveList.back().row == row) {
        receiveList.back().count = column - receiveList.back().firstColumn + 1;
      } else {
        receiveList.push_back({row, column, 1, peer});
        ++recordsFrom[static_cast<std::size_t>(peer)];
      }
      previousOwner = owner;
      previousHalo = halo;
    }
  }

  // Every neighbour learns how many records it will get; the neighbourhood is symmetric, so
  // each announcement has its counterpart.
  std::vector<int> peers;
  for (int p = 0; p < size; ++p)
    if (recordsFrom[static_cast<std::size_t>(p)] > 0) peers.push_back(p);
  std::vector<std::array<int, 2>> announced(peers.size()), toSend(peers.size());
  std::vector<px::Request> requests;
  for (std::size_t k = 0; k < peers.size(); ++k) {
    announced[k] = {peers[k], recordsFrom[static_cast<std::size_t>(peers[k])]};
    requests.push_back(px::StartSend(announced[k].data(), 2, peers[k], 0));
    requests.push_back(px::StartReceive(toSend[k].data(), 2, peers[k], 0));
  }
  px::WaitAll(requests);

  // Then the records themselves: each asked run becomes a run to send, in the asker's order.
  std::vector<std::array<int, 4>> asked(receiveList.size());
  for (std::size_t i = 0; i < receiveList.size(); ++i) {
    const halorecord& h = receiveList[i];
    asked[i] = {h.row, h.firstColumn, h.count, rank};
    requests.push_back(px::StartSend(asked[i].data(), 4, h.peer, 0));
  }
  std::size_t incoming = 0;
  for (const std::array<int, 2>& count : toSend)
    incoming += static_cast<std::size_t>(count[1] > 0 ? count[1] : 0);
  std::vector<std::array<int, 4>> received(incoming);
  std::size_t next = 0;
  for (std::size_t k = 0; k < peers.size(); ++k)
    for (int j = 0; j < toSend[k][1]; ++j)
      requests.push_back(px::StartReceive(received[next++].data(), 4, peers[k], 0));
  px::WaitAll(requests);
  for (const std::array<int, 4>& r : received)
    sendList.push_back({r[0], r[1], r[2], r[3]});
}
