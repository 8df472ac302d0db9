// Flow-time zones of the soil model: the translation of direct runoff and interflow to the
// subbasin outlet. A cell lies in the zone of its travel time to the outlet in model steps; a
// contribution added to zone k in one step reaches zone 1, the outlet, k - 1 steps later, when
// the step's start has moved every record one zone down.
//
// Records, one zonerecord per subbasin s and zone k = 0..K_s:
//   n           weight sum of the contributions (glacier-free share w of the cells)
//   sx          sum of value x relative cell area x w x sub-steps per step [mm per step]
//   zonenwert   the zone number k
//   rel         the zone's share of the subbasin's area (zones 1..K_s sum to 1)
//   RelCellSum  sum of relative cell area x w
// Zone 1's sx / RelCellSum is the water that reaches the outlet in the step [mm per step].
// Record 0 is never shifted: a travel time of 0 counts in zone 1.
#pragma once

#include "core/zonerecord.h"

#include <vector>

namespace torrix {

// [tracer t = 0..T][subbasin s = 0..S][zone k = 0..K_s]; t = 0 is the water; [t][0] is empty.
using FlowTimeTable = std::vector<std::vector<std::vector<zonerecord>>>;

// The zone of a travel time [s] with a model step of timeInterval [min]: ceil(t / 60 / dt),
// at least 1 (a cell at the outlet delivers in the step). -1 for a travel time that is no
// valid one (negative or not finite).
int FlowTimeZone(double travelTime, double timeInterval);

// Adds one cell's share of one sub-step to a record: sx += value * area * weight * subSteps,
// n += weight, RelCellSum += area * weight. value [mm per sub-step], area the relative cell
// area (1 without "RelCellArea"), weight the cell's glacier-free share (or its glacier share
// with value 0), subSteps the module's sub-steps per step (1 for state values).
inline void AddToZoneRecord(zonerecord& record, double value, double area, double weight,
                            int subSteps) {
  record.sx += value * area * weight * subSteps;
  record.n += weight;
  record.RelCellSum += area * weight;
}

// The move at the start of a step: record k takes n, sx and RelCellSum of record k + 1 for
// k = 1..K - 1 (K = records.size() - 1), then record K holds none; zonenwert and rel stay and
// record 0 is not touched.
void ShiftFlowTimeZones(std::vector<zonerecord>& records);
// The same for every tracer's and subbasin's records of both tables.
void ShiftFlowTimeZones(FlowTimeTable& QD, FlowTimeTable& QI);

// The water reaching the outlet: sx / RelCellSum of a record, 0 when RelCellSum is not positive
// [mm per step].
inline double ZoneOutflow(const zonerecord& record) {
  return record.RelCellSum > 0.0 ? record.sx / record.RelCellSum : 0.0;
}

// The set-up's counts of one subbasin, n_k of zones 0..K (summed over the processes), turned
// into shares: rel_k = n_k / sum of n_1..n_K for k = 1..K, in shares[1..K] (shares[0] = 0).
// Returns false when K < 1 or the sum is not positive (no share can be formed).
bool ZoneShares(const std::vector<double>& counts, std::vector<double>& shares);

// The pre-fill of one subbasin's records: for j = K - 1 down to 1, n_j += n_(j+1) and
// RelCellSum_j += RelCellSum_(j+1), so that zone j holds the area of zones j..K and zone 1
// divides by the whole subbasin's area from the first step on.
void AccumulateTowardsOutlet(std::vector<zonerecord>& records);

} // namespace torrix
