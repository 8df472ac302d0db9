// The ranking of the zone codes of a grid, the zones' shares of the total weight and the zone
// table handed from process 0 to every process.
#include "core/zoneranking.h"

#include "core/constants.h"
#include "core/procexchange.h"

#include <algorithm>
#include <numeric>

namespace torrix {

// Slot 0 of codes_ and values_ is a filler: positions count from 1, so that 0 in position_ can
// mean a code not met.
ZoneRanking::ZoneRanking(int zoneLimit)
    : limit_(zoneLimit), position_(kMaxZoneCode + 1, 0), codes_(1, 0), values_(1, 0.0) {}

bool ZoneRanking::Note(int code, double value) {
  // Tested before the limit, so a known code is still accepted when the table is full.
  if (position_[static_cast<std::size_t>(code)] != 0) return true;
  if (count_ >= limit_) return false;
  position_[static_cast<std::size_t>(code)] = ++count_;
  codes_.push_back(code);
  values_.push_back(value);
  maxCode_ = std::max(maxCode_, code);
  return true;
}

void ZoneRanking::Finish(const zonerecord& summary, std::vector<zonerecord>& records,
                         std::vector<int>& index) const {
  std::vector<int> order(static_cast<std::size_t>(count_));
  std::iota(order.begin(), order.end(), 1);
  // Sorts positions, not values, so codes_ and values_ stay paired. Codes 7 and 3 met in that
  // order with values 7.0 and 3.0 give order {2, 1}, hence index[3] = 1 and index[7] = 2. Equal
  // values keep the order in which they were met.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return values_[static_cast<std::size_t>(a)] < values_[static_cast<std::size_t>(b)];
  });
  records.assign(static_cast<std::size_t>(count_) + 1, zonerecord{});
  records[0] = summary;
  index.assign(static_cast<std::size_t>(maxCode_) + 1, 0);
  for (int k = 1; k <= count_; ++k) {
    const std::size_t met = static_cast<std::size_t>(order[static_cast<std::size_t>(k - 1)]);
    records[static_cast<std::size_t>(k)].zonenwert = values_[met];
    index[static_cast<std::size_t>(codes_[met])] = k;
  }
}

double SetZoneShares(zonerecord* records, int count, double cellsize) {
  double total = 0.0;
  for (int k = 1; k <= count; ++k)
    total += records[k].n;
  if (total == 0.0) return total;
  for (int k = 1; k <= count; ++k)
    records[k].rel = records[k].n / total;
  // With a total of 400 and 50 m cells: 400 * 50 * 50 / 10^6 = 1 km2.
  records[0].rel = total * cellsize * cellsize / torrix::kSquareMetresPerSquareKilometre;
  return total;
}

void BroadcastZoneTable(std::vector<zonerecord>& records, std::vector<int>& index, int& count,
                        int& maxCode) {
  // Both sizes go first, because the receivers allocate from them. Process 0 must bring count + 1
  // records and maxCode + 1 index entries, as Finish leaves them, or the lengths would differ
  // between processes.
  px::Broadcast(count, 0);
  px::Broadcast(maxCode, 0);
  if (px::Rank() != 0) {
    records.assign(static_cast<std::size_t>(count) + 1, zonerecord{});
    index.assign(static_cast<std::size_t>(maxCode) + 1, 0);
  }
  px::Broadcast(index, 0);
  px::Broadcast(records.data(), records.size() * 5, px::Type::Double, 0);
}

} // namespace torrix
