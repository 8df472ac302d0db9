// The flow-time zone of a travel time, the step's shift of the records towards the outlet, the
// zone shares and the records accumulated towards the outlet.
#include "soil/flowtimezones.h"

#include <cmath>
#include <limits>

namespace torrix {

int FlowTimeZone(double travelTime, double timeInterval) {
  if (!std::isfinite(travelTime) || travelTime < 0.0) return -1;
  // A time on a step boundary stays in the lower zone: with 60 min steps, 3600 s gives zone 1 and
  // 5400 s gives 1.5, so zone 2.
  const double zone = std::ceil(travelTime / 60.0 / timeInterval);
  // Casting a double beyond the int range is undefined, so this test must precede the cast.
  if (zone > std::numeric_limits<int>::max()) return -1;
  return zone < 1.0 ? 1 : static_cast<int>(zone);
}

void ShiftFlowTimeZones(std::vector<zonerecord>& records) {
  const std::size_t last = records.empty() ? 0 : records.size() - 1;
  if (last < 1) return;
  // Ascending order reads each record before it is overwritten; descending would spread the last
  // record over all.
  for (std::size_t k = 1; k < last; ++k) {
    records[k].n = records[k + 1].n;
    records[k].sx = records[k + 1].sx;
    records[k].RelCellSum = records[k + 1].RelCellSum;
  }
  records[last].n = records[last].sx = records[last].RelCellSum = 0.0;
}

void ShiftFlowTimeZones(FlowTimeTable& QD, FlowTimeTable& QI) {
  for (FlowTimeTable* table : {&QD, &QI})
    for (auto& tracer : *table)
      for (std::vector<zonerecord>& subbasin : tracer)
        ShiftFlowTimeZones(subbasin);
}

bool ZoneShares(const std::vector<double>& counts, std::vector<double>& shares) {
  shares.assign(counts.size(), 0.0);
  if (counts.size() < 2) return false;
  double total = 0.0;
  for (std::size_t k = 1; k < counts.size(); ++k)
    total += counts[k];
  // The negated test also rejects a NaN sum.
  if (!(total > 0.0)) return false;
  for (std::size_t k = 1; k < counts.size(); ++k)
    shares[k] = counts[k] / total;
  return true;
}

void AccumulateTowardsOutlet(std::vector<zonerecord>& records) {
  // Descending, so record j + 1 is already a sum: weights 2, 3, 5 become 10, 8, 5. The size test
  // keeps the unsigned subtraction from wrapping.
  for (std::size_t j = records.size() >= 2 ? records.size() - 2 : 0; j >= 1; --j) {
    records[j].n += records[j + 1].n;
    records[j].RelCellSum += records[j + 1].RelCellSum;
  }
}

} // namespace torrix
