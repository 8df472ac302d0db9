// unsatzonmodellklasse: the flow-time zones of the runoff concentration and the first base flow,
// made by InitTracerGrids, and the move of the zones at the start of a step.
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "core/stringtools.h"
#include "core/zonalstatistic.h"
#include "soil/flowtimezonesetup.h"
#include "soil/unsatzon.h"

#include <algorithm>
#include <cmath>

namespace {

const torrix::FlowTimeZoneTexts kZoneTexts = {
    "counting the cells of the flow-time zones ",
    "flow time distribution:\n",
    {"WARNING: error opening log-file ", ""},
    "flow time distribution will not be calculated since no flow time grid was provided\n",
    {"WARNING: log file ", " could not be opened"},
};

} // namespace

// Travel times [s] become zones in place; a cell without a valid travel time has no zone and
// would lose its runoff, so the grid is refused, by every process together.
void unsatzonmodellklasse::FlowTimesToZones() {
  struct Bad {
    int row = 0, col = 0;
    double value = 0.0;
  } bad;
  for (int r = std::max(firstRow, 1); r <= std::min(lastRow, nrows) && bad.row == 0; ++r)
    for (int c = 1; c <= ncols; ++c) {
      if (!IsOwnCell(r, c)) continue;
      const double t = flowTimes_[r][c];
      const int z = t == nodata ? -1 : torrix::FlowTimeZone(t, timeInterval);
      if (z < 0) {
        bad = {r, c, t};
        break;
      }
      flowTimes_[r][c] = z;
    }
  if (bad.row != 0)
    *log << "FATAL: in flow-travel-time grid " << flowTimesFile_ << ": the cell at row " << bad.row
         << ", column " << bad.col << " (subbasin " << static_cast<int>(zoneGrid[bad.row][bad.col])
         << ") has the travel time " << bad.value << "; " << name
         << " needs a travel time of 0 s or more in every cell of the zone grid"
         << "[end-entry]";
  torrix::px::ThrowAgreedFailure(bad.row != 0 ? 6 : 0);
}

void unsatzonmodellklasse::InitFlowTimeZones() {
  *log << "looking for longest flow travel time"
       << "[end-entry]";
  const int flowTimesIndex = FindGrid("flow_times", false);
  flowTimes_ = flowTimesIndex > 0 ? gridTable[flowTimesIndex].data : nullptr;
  flowTimesFile_ = flowTimesIndex > 0 ? gridTable[flowTimesIndex].fileName : std::string();
  if (flowTimes_) FlowTimesToZones();
  torrix::SetUpFlowTimeZones(*this, flowTimes_, flowTimesFile_, tracerCount, kZoneTexts, maxzeit,
                             zoneFZT_QD, zoneFZT_QI);
}

void unsatzonmodellklasse::InitBaseflowRunoff() {
  const int S = zoneTable.zoneCount;
  baseflowZones.assign(static_cast<std::size_t>(S) + 1, zonerecord{});
  // With the groundwater model the QB statistic is not the soil model's base flow.
  groundwaterIrrigationZones.clear();
  if (parameterTables.irrigationTable && groundwaterSwitch == 0)
    groundwaterIrrigationZones.assign(static_cast<std::size_t>(S) + 1, zonerecord{});
  // The first base flow of every own cell, from its groundwater table; with the groundwater
  // model that module sets it.
  const OwnedGrid* baseflow = Owned("baseflow");
  const OwnedGrid* distance = Owned("groundwater_distance");
  // Per subbasin the base flow and the area, then per tracer the tracer the base flow carries
  // at the concentration of the groundwater layer and that base flow, all over the area.
  const std::size_t tracers = soilTracers.empty() ? 0 : soilTracers.size() - 1;
  const std::size_t width = 2 + 2 * tracers;
  std::vector<double> sums(width * (static_cast<std::size_t>(S) + 1), 0.0);
  const auto& p = settings.subbasins;
  // The mean base flow of every subbasin over all its cells, whichever process holds them,
  // summed in the order of the cells.
  torrix::px::SumInCellOrder(
      sums,
      [&] {
        for (int r = std::max(firstRow, 1); r <= std::min(lastRow, nrows); ++r)
          for (int c = 1; c <= ncols; ++c) {
            if (!IsOwnCell(r, c)) continue;
            const std::size_t s =
                static_cast<std::size_t>(zoneTable.zoneIndex[static_cast<int>(zoneGrid[r][c])]);
            if (groundwaterSwitch == 0)
              baseflow->grid[r][c] =
                  p.qbReductionFactor[s] * std::exp(distance->grid[r][c] * p.kelsqlat[s]);
            const double a = RelativeCellArea(r, c);
            const double q = baseflow->grid[r][c];
            sums[width * s] += q * a;
            sums[width * s + 1] += a;
            for (std::size_t t = 1; t <= tracers; ++t) {
              sums[width * s + 2 * t] += q * a * soilTracers[t].concentration[r][c];
              sums[width * s + 2 * t + 1] += q * a;
            }
          }
      },
      true);
  double** Qg = flowTables.Qg.Table();
  auto ratio = [&](std::size_t at) { return sums[at + 1] > 0.0 ? sums[at] / sums[at + 1] : 0.0; };
  for (std::size_t s = 1; s <= static_cast<std::size_t>(S); ++s)
    for (std::size_t t = 0; t <= tracers; ++t)
      Qg[t][s] = ratio(width * s + 2 * t);
}

void unsatzonmodellklasse::ShiftFlowTimeZones() {
  torrix::ShiftFlowTimeZones(zoneFZT_QD, zoneFZT_QI);
}

zonalstatistic* unsatzonmodellklasse::StatisticsTable(const std::string& key) {
  for (OwnedStatistics& s : statistics_)
    if (s.key == key) return s.statistics.get();
  return nullptr;
}
