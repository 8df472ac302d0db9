// The phases of the domain decomposition, each a function of its inputs: the process weights,
// the cell shares and owners, the strip table, the halo cells and the halo records exchanged.
#include "app/decomposition.h"

#include "core/procexchange.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <limits>

namespace px = torrix::px;

namespace torrix {

namespace {

// The first word of a file, at most 40 characters, for a message.
std::string FirstWord(std::FILE* file) {
  // The failed number may already have consumed characters, so the word is read again from the
  // start of the file.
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

} // namespace

// A failure is reported by a NaN together with the offending word, so callers must test for NaN
// before they use the factor. Texts such as "inf" or "nan" are parsed by fscanf but refused here.
// On success the word is left untouched.
double ReadSpeedFactor(std::FILE* file, std::string& word) {
  double value = 0.0;
  if (std::fscanf(file, "%lf", &value) == 1 && std::isfinite(value)) return value;
  word = FirstWord(file);
  return std::numeric_limits<double>::quiet_NaN();
}

std::vector<double> PerformanceWeights(const std::vector<double>& times) {
  std::vector<double> weights(times.size(), 1.0);
  double speedSum = 0.0;
  for (std::size_t p = 0; p < times.size(); ++p) {
    // The speed is the inverse of the time, and a time that is not positive counts as speed 1.
    // Times of 2 and 4 give 0.5 and 0.25, which become the weights 2/3 and 1/3 after division by
    // their sum.
    weights[p] = times[p] > 0.0 ? 1.0 / times[p] : 1.0;
    speedSum += weights[p];
  }
  for (double& weight : weights)
    weight /= speedSum;
  return weights;
}

long CountValidCells(double** zones, const GridShape& shape) {
  long cells = 0;
  if (zones)
    for (int row = 1; row <= shape.nrows; ++row)
      for (int column = 1; column <= shape.ncols; ++column)
        if (zones[row][column] > shape.nodata) ++cells;
  return cells;
}

std::vector<long> ShareCells(long cells, const std::vector<double>& weights) {
  const std::size_t processes = weights.size();
  std::vector<long> shares(processes, 0);
  long assigned = 0;
  for (std::size_t p = 0; p < processes; ++p) {
    // Rounds to the nearest whole number, with halves going down: 10 cells with the weights 0.5,
    // 0.25 and 0.25 give 5, 2 and 2.
    shares[p] = static_cast<long>(std::floor(static_cast<double>(cells) * weights[p] + 0.4999));
    assigned += shares[p];
  }
  // The last process takes the rounding difference, which may also be negative; in the example it
  // gets 3 instead of 2, so the shares again add up to the cells. At least one weight is required.
  shares[processes - 1] += cells - assigned;
  // A process with no cell takes one at a time from the largest share, so that {5, 0} becomes {4,
  // 1} and the sum is kept. Precondition: at least as many cells as processes.
  for (std::size_t p = 0; p < processes; ++p)
    while (shares[p] < 1) {
      std::size_t largest = 0;
      for (std::size_t q = 1; q < processes; ++q)
        if (shares[q] > shares[largest]) largest = q;
      --shares[largest];
      ++shares[p];
    }
  return shares;
}

// Deals out the valid cells in reading order, beginning with the highest process and ending with
// process 0. Shares of {2, 3} give the first three cells to process 1 and the last two to process
// 0, possibly within one row. Shares come by value because they are counted down, and must add up
// to the valid cells. Cells outside the basin are not written, so the caller has to preset them.
void AssignOwners(double** zones, double** owners, const GridShape& shape, std::vector<long> shares,
                  std::vector<int>& firstRows, std::vector<int>& lastRows) {
  firstRows.assign(shares.size(), -1);
  lastRows.assign(shares.size(), -1);
  int owner = static_cast<int>(shares.size()) - 1;
  for (int row = 1; row <= shape.nrows; ++row)
    for (int column = 1; column <= shape.ncols; ++column) {
      if (!(zones[row][column] > shape.nodata)) continue;
      const std::size_t p = static_cast<std::size_t>(owner);
      // Rows count from 1, so -1 marks a process that has not received a cell yet.
      if (firstRows[p] < 0) firstRows[p] = lastRows[p] = row;
      owners[row][column] = owner;
      if (--shares[p] == 0) {
        lastRows[p] = row;
        if (owner > 0) --owner;
      }
    }
}

// Adds one neighbouring row on either side, unless the band touches the edge of the grid: rows 4
// to 7 of 10 become 3 to 8, while 1 to 10 stay.
std::array<int, 2> HeldWindow(int firstBandRow, int lastBandRow, int nrows) {
  return {firstBandRow >= 2 ? firstBandRow - 1 : firstBandRow,
          lastBandRow < nrows ? lastBandRow + 1 : lastBandRow};
}

// The table has two layouts. Process 0 stores pairs of owner and length, the others pairs of first
// column and length for their own cells only. A returned overflow with row 0 means that the rows
// fitted.
StripOverflow BuildStripTable(double** owners, double** strips, const GridShape& shape, int rank,
                              int first, int last) {
  const int ncols = shape.ncols;
  StripOverflow overflow;
  // A pair that does not fit is still counted, so that the message can say what the row needs.
  auto storePair = [&](double* pairs, int k, int row, double a, double b) {
    // Pair k occupies the elements 2k + 1 and 2k + 2, so 6 columns hold three pairs, the closing
    // one included.
    if (2 * k + 2 > ncols) {
      if (overflow.row == 0) overflow.row = row;
      if (row == overflow.row) overflow.pairs = std::max(overflow.pairs, k + 1);
      return;
    }
    pairs[2 * k + 1] = a;
    pairs[2 * k + 2] = b;
  };
  if (rank == 0) {
    // A run-length code of the owners of the whole row, after its leading nodata cells.
    for (int row = first; row <= last && overflow.row == 0; ++row) {
      const double* rowOwners = owners[row];
      double* pairs = strips[row];
      int column = 1;
      while (column <= ncols && rowOwners[column] == shape.nodata)
        ++column;
      // Element 0 counts the leading nodata cells. The row nodata, nodata, 1, 1, 1, 0 gives 2 and
      // then the pairs (1, 3), (0, 1) and (0, 0). Nodata after the first owner forms a run like
      // the others.
      pairs[0] = column - 1;
      int k = 0;
      while (column <= ncols) {
        int length = 1;
        while (column + length <= ncols && rowOwners[column + length] == rowOwners[column])
          ++length;
        storePair(pairs, k++, row, rowOwners[column], length);
        column += length;
      }
      // The length 0 closes the list, as owner 0 is a valid process. A row of nodata alone gets no
      // closing pair.
      if (k > 0) storePair(pairs, k, row, 0.0, 0.0);
    }
    return overflow;
  }
  // The own runs of the band rows: first column and length.
  const double own = rank;
  for (int row = first; row <= last && overflow.row == 0; ++row) {
    const double* rowOwners = owners[row];
    double* pairs = strips[row];
    int k = 0;
    for (int column = 1; column <= ncols;) {
      if (rowOwners[column] != own) {
        ++column;
        continue;
      }
      int length = 1;
      while (column + length <= ncols && rowOwners[column + length] == own)
        ++length;
      storePair(pairs, k++, row, column, length);
      column += length;
    }
    // Written for rows without own cells too. For process 1, a row with own cells in columns 2, 3
    // and 5 gives (2, 2), (5, 1) and (0, 0).
    storePair(pairs, k, row, 0.0, 0.0);
  }
  return overflow;
}

// Marks foreign cells that touch an own cell, diagonals included, with the number of their owner.
// The rows next to the band are read and written as well, so both arrays must reach one row beyond
// it where the grid does. Unmarked cells keep what the caller preset.
void MarkHaloCells(double** owners, double** halo, const GridShape& shape, int rank, int first,
                   int last) {
  const double own = rank;
  constexpr int kNeighbours[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1},
                                     {1, 1},   {1, 0},  {1, -1}, {0, -1}};
  for (int row = first; row <= last; ++row)
    for (int column = 1; column <= shape.ncols; ++column) {
      if (owners[row][column] != own) continue;
      for (const auto& step : kNeighbours) {
        const int r = row + step[0], c = column + step[1];
        if (r < 1 || r > shape.nrows || c < 1 || c > shape.ncols) continue;
        const double owner = owners[r][c];
        if (owner != own && owner != shape.nodata) halo[r][c] = owner;
      }
    }
}

std::vector<long> CountProcessCells(double** zones, double** owners, const GridShape& shape,
                                    int processes) {
  std::vector<long> counts(static_cast<std::size_t>(processes), 0);
  for (int row = 1; row <= shape.nrows; ++row)
    for (int column = 1; column <= shape.ncols; ++column)
      if (zones[row][column] > shape.nodata && owners[row][column] > shape.nodata)
        ++counts[static_cast<std::size_t>(owners[row][column])];
  return counts;
}

// Gathers the marked halo cells of a row into runs per peer. The counts in recordsFrom are only
// increased, so the caller must pass them zeroed, with one element per process.
std::vector<halorecord> BuildReceiveList(double** owners, double** halo, const GridShape& shape,
                                         int first, int last, std::vector<int>& recordsFrom) {
  std::vector<halorecord> receiveList;
  for (int row = first; row <= last; ++row) {
    double previousOwner = -1.0, previousHalo = -1.0;
    for (int column = 1; column <= shape.ncols; ++column) {
      const double haloOwner = halo[row][column];
      const double owner = owners[row][column];
      // A negative value is no halo cell; it interrupts the run, so the next halo cell is not
      // taken for a direct continuation.
      if (haloOwner < 0.0) {
        previousOwner = previousHalo = -1.0;
        continue;
      }
      const int peer = static_cast<int>(haloOwner);
      if (owner == previousOwner && haloOwner == previousHalo) {
        ++receiveList.back().count;
      } else if (!receiveList.empty() && receiveList.back().peer == peer &&
                 receiveList.back().row == row) {
        // A run of the same peer in the same row is stretched over the gap instead of starting a
        // new record: columns 3, 4 and 7 give one record from column 3 with count 5, the cells
        // between included.
        receiveList.back().count = column - receiveList.back().firstColumn + 1;
      } else {
        receiveList.push_back({row, column, 1, peer});
        ++recordsFrom[static_cast<std::size_t>(peer)];
      }
      previousOwner = owner;
      previousHalo = haloOwner;
    }
  }
  return receiveList;
}

std::vector<halorecord> ExchangeHaloRecords(const std::vector<halorecord>& receiveList,
                                            const std::vector<int>& recordsFrom, int rank) {
  // Every neighbour learns how many records it will get; the neighbourhood is symmetric, so
  // each announcement has its counterpart.
  std::vector<int> peers;
  for (std::size_t p = 0; p < recordsFrom.size(); ++p)
    if (recordsFrom[p] > 0) peers.push_back(static_cast<int>(p));
  // Sized before the first transfer starts, because the buffers of pending sends and receives must
  // not move until WaitAll returns.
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
    // The last element names this process, so that the receiver's record has the asker as its
    // peer.
    asked[i] = {h.row, h.firstColumn, h.count, rank};
    requests.push_back(px::StartSend(asked[i].data(), 4, h.peer, 0));
  }
  std::size_t incoming = 0;
  for (const std::array<int, 2>& count : toSend)
    incoming += static_cast<std::size_t>(count[1] > 0 ? count[1] : 0);
  std::vector<std::array<int, 4>> received(incoming);
  std::size_t next = 0;
  // Receives are started per peer in the order in which that peer sends its records, so the list
  // to send ends up grouped by ascending peer.
  for (std::size_t k = 0; k < peers.size(); ++k)
    for (int j = 0; j < toSend[k][1]; ++j)
      requests.push_back(px::StartReceive(received[next++].data(), 4, peers[k], 0));
  px::WaitAll(requests);
  std::vector<halorecord> sendList;
  for (const std::array<int, 4>& r : received)
    sendList.push_back({r[0], r[1], r[2], r[3]});
  return sendList;
}

} // namespace torrix
