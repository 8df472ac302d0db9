// Sums across processes in the order of the cells, over the layer's point-to-point messages.
#include "core/procexchange.h"
#include "core/zonerecord.h"

#include <algorithm>

namespace torrix::px {

namespace {

// Only these messages travel while the sums go round: their own tag keeps them apart from any
// other message between the same two processes.
constexpr int kRunningSumsTag = 7331;

} // namespace

void SumInCellOrder(std::vector<double>& sums, const std::function<void()>& addOwnCells,
                    bool everyProcess) {
  const int size = Size(), rank = Rank();
  if (size < 2) {
    addOwnCells();
    return;
  }
  const int first = size - 1; // the process of the first cells
  // Process 0 holds the running sums between two calls, the process of the first cells starts.
  if (rank == 0) Send(sums.data(), sums.size(), first, kRunningSumsTag);
  Receive(sums.data(), sums.size(), rank == first ? 0 : rank + 1, kRunningSumsTag);
  addOwnCells();
  if (rank != 0) {
    Send(sums.data(), sums.size(), rank - 1, kRunningSumsTag);
    std::fill(sums.begin(), sums.end(), 0.0);
  }
  if (everyProcess) Broadcast(sums, 0);
}

void SumInCellOrder(const std::vector<zonerecord*>& records,
                    const std::function<void()>& addOwnCells) {
  if (Size() < 2) {
    addOwnCells();
    return;
  }
  constexpr std::size_t kFields = 3;
  std::vector<double> sums(records.size() * kFields);
  auto pack = [&] {
    for (std::size_t i = 0; i < records.size(); ++i) {
      sums[kFields * i] = records[i]->n;
      sums[kFields * i + 1] = records[i]->sx;
      sums[kFields * i + 2] = records[i]->RelCellSum;
    }
  };
  auto unpack = [&] {
    for (std::size_t i = 0; i < records.size(); ++i) {
      records[i]->n = sums[kFields * i];
      records[i]->sx = sums[kFields * i + 1];
      records[i]->RelCellSum = sums[kFields * i + 2];
    }
  };
  pack();
  SumInCellOrder(
      sums,
      [&] {
        unpack();
        addOwnCells();
        pack();
      },
      false);
  unpack();
}

} // namespace torrix::px
