// unsatzonmodellklasse: the flow-time zones of the runoff concentration and the first base flow,
// made by InitTracerGrids, and the move of the zones at the start of a step.
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "core/stringtools.h"
#include "core/zonalstatistic.h"
#include "soil/unsatzon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The run log of process 0, where the flow-time distribution goes.
const char* const kRunLog = "modell_0.log";

} // namespace

// Travel times [s] become zones; a cell without a valid travel time has no zone and would lose
// its runoff, so the grid is refused, by every process together. maxzeit[s] becomes the last
// zone of subbasin s over all processes.
void unsatzonmodellklasse::FlowTimesToZones() {
  const std::size_t subbasins = maxzeit.size();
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
      double& K =
          maxzeit[static_cast<std::size_t>(zoneTable.zoneIndex[static_cast<int>(zoneGrid[r][c])])];
      K = std::max(K, static_cast<double>(z));
    }
  if (bad.row != 0)
    *log << "FATAL: in flow-travel-time grid " << flowTimesFile_ << ": the cell at row " << bad.row
         << ", column " << bad.col << " (subbasin " << static_cast<int>(zoneGrid[bad.row][bad.col])
         << ") has the travel time " << bad.value << "; " << name
         << " needs a travel time of 0 s or more in every cell of the zone grid"
         << "[end-entry]";
  torrix::px::ThrowAgreedFailure(bad.row != 0 ? 6 : 0);
  std::vector<double> local(maxzeit);
  torrix::px::AllReduce(local.data(), maxzeit.data(), subbasins, torrix::px::Type::Double,
                        torrix::px::Op::Max);
}

// The area of every zone: n and RelCellSum of the water records, summed over the processes.
void unsatzonmodellklasse::CountFlowTimeZoneAreas() {
  const int S = zoneTable.zoneCount;
  std::string dots = "counting the cells of the flow-time zones ";
  std::vector<zonerecord>* const QD0 = zoneFZT_QD[0].data();
  std::vector<zonerecord>* const QI0 = zoneFZT_QI[0].data();
  for (int r = std::max(firstRow, 1); r <= std::min(lastRow, nrows); ++r) {
    dots += ".";
    for (int c = 1; c <= ncols; ++c) {
      if (!IsOwnCell(r, c)) continue;
      const int s = zoneTable.zoneIndex[static_cast<int>(zoneGrid[r][c])];
      const std::size_t z = static_cast<std::size_t>(flowTimes_[r][c]);
      const double a = RelativeCellArea(r, c);
      for (std::vector<zonerecord>* records : {QD0, QI0}) {
        records[s][z].n += a;
        records[s][z].RelCellSum += a;
      }
    }
  }
  *log << dots << "[end-entry]";
  std::vector<double> sums;
  for (int s = 1; s <= S; ++s)
    for (const zonerecord& z : QD0[s])
      sums.insert(sums.end(), {z.n, z.RelCellSum});
  std::vector<double> total(sums.size());
  torrix::px::AllReduce(sums.data(), total.data(), sums.size(), torrix::px::Type::Double,
                        torrix::px::Op::Sum);
  for (std::size_t at = 0, s = 1; s <= static_cast<std::size_t>(S); ++s)
    for (std::size_t k = 0; k < QD0[s].size(); ++k, at += 2)
      for (std::vector<zonerecord>* records : {QD0, QI0}) {
        records[s][k].n = total[at];
        records[s][k].RelCellSum = total[at + 1];
      }
}

// The shares, the same on every process; process 0 writes them to its run log.
void unsatzonmodellklasse::SetFlowTimeShares() {
  const int S = zoneTable.zoneCount;
  std::vector<zonerecord>* const QD0 = zoneFZT_QD[0].data();
  std::FILE* runLog = nullptr;
  if (processNumber == 0) {
    runLog = std::fopen(kRunLog, "a");
    if (runLog)
      std::fputs("flow time distribution:\n", runLog);
    else
      *log << "WARNING: error opening log-file " << kRunLog << "[end-entry]";
  }
  struct CloseLog {
    std::FILE*& f;
    ~CloseLog() {
      if (f) std::fclose(f);
    }
  } closeLog{runLog};
  std::vector<double> counts, shares;
  for (int s = 1; s <= S; ++s) {
    std::vector<zonerecord>& qd = QD0[s];
    const int K = static_cast<int>(maxzeit[static_cast<std::size_t>(s)]);
    const int code = static_cast<int>(zoneTable.zoneRecords[s].zonenwert);
    if (runLog) std::fprintf(runLog, "TG\t%4d\t(%3d\tZonen):", code, K);
    counts.assign(qd.size(), 0.0);
    for (std::size_t k = 0; k < qd.size(); ++k)
      counts[k] = qd[k].n;
    if (!torrix::ZoneShares(counts, shares)) {
      if (processNumber == 0)
        *log << "FATAL: all cells in " << flowTimesFile_ << ", subbasin " << code << " are NODATA!"
             << "[end-entry]";
      throw 6;
    }
    for (int k = 1; k <= K; ++k)
      if (runLog) std::fprintf(runLog, "\t%5.3f", shares[static_cast<std::size_t>(k)]);
    if (!(shares[1] > 0.0)) {
      if (processNumber == 0)
        *log << "FATAL: in flow-travel-time grid: the first time zone of subbasin " << s
             << " has no cells!"
             << "[end-entry]";
      throw 61;
    }
    for (torrix::FlowTimeTable* table : {&zoneFZT_QD, &zoneFZT_QI})
      for (auto& tracer : *table)
        for (int k = 1; k <= K; ++k) {
          zonerecord& z = tracer[static_cast<std::size_t>(s)][static_cast<std::size_t>(k)];
          z.rel = shares[static_cast<std::size_t>(k)];
          z.zonenwert = k;
        }
    for (int k = 1; k <= K; ++k)
      qd[static_cast<std::size_t>(k)].n = 0.0;
    if (runLog) std::fputs("\n", runLog);
  }
}

void unsatzonmodellklasse::InitFlowTimeZones() {
  *log << "looking for longest flow travel time"
       << "[end-entry]";
  const int S = zoneTable.zoneCount;
  const std::size_t subbasins = static_cast<std::size_t>(S) + 1;
  maxzeit.assign(subbasins, 0.0);
  const int flowTimesIndex = FindGrid("flow_times", false);
  flowTimes_ = flowTimesIndex > 0 ? gridTable[flowTimesIndex].data : nullptr;
  flowTimesFile_ = flowTimesIndex > 0 ? gridTable[flowTimesIndex].fileName : std::string();

  if (flowTimes_)
    FlowTimesToZones();
  else
    std::fill(maxzeit.begin() + 1, maxzeit.end(), 1.0);

  const std::size_t tracers = static_cast<std::size_t>(tracerCount) + 1;
  for (torrix::FlowTimeTable* table : {&zoneFZT_QD, &zoneFZT_QI}) {
    table->assign(tracers, std::vector<std::vector<zonerecord>>(subbasins));
    for (auto& tracer : *table)
      for (int s = 1; s <= S; ++s)
        tracer[static_cast<std::size_t>(s)].assign(
            static_cast<std::size_t>(maxzeit[static_cast<std::size_t>(s)]) + 1, zonerecord{});
  }

  if (!flowTimes_) {
    for (torrix::FlowTimeTable* table : {&zoneFZT_QD, &zoneFZT_QI})
      for (auto& tracer : *table)
        for (int s = 1; s <= S; ++s)
          tracer[static_cast<std::size_t>(s)][1].rel = 1.0;
    if (processNumber == 0) {
      if (std::FILE* f = std::fopen(kRunLog, "a")) {
        std::fputs("flow time distribution will not be calculated since no flow time grid was "
                   "provided\n",
                   f);
        std::fclose(f);
      } else {
        *log << "WARNING: log file " << kRunLog << " could not be opened"
             << "[end-entry]";
      }
    }
    return;
  }

  CountFlowTimeZoneAreas();
  SetFlowTimeShares();

  std::vector<zonerecord>* const QD0 = zoneFZT_QD[0].data();
  std::vector<zonerecord>* const QI0 = zoneFZT_QI[0].data();
  // The pre-fill: zone j holds the area of zones j..K, so that the first steps divide by the
  // whole subbasin. FinishTimeStep sums the outlet zone over the processes: process 0 alone
  // keeps it, or it would count once per process.
  for (int s = 1; s <= S; ++s)
    for (std::vector<zonerecord>* records : {QD0, QI0}) {
      if (processNumber == 0) {
        torrix::AccumulateTowardsOutlet(records[s]);
      } else {
        for (zonerecord& z : records[s])
          z.n = z.RelCellSum = 0.0;
      }
    }
}

void unsatzonmodellklasse::InitBaseflowRunoff() {
  const int S = zoneTable.zoneCount;
  baseflowZones.assign(static_cast<std::size_t>(S) + 1, zonerecord{});
  // The first base flow of every own cell, from its groundwater table; with the groundwater
  // model that module sets it.
  const OwnedGrid* baseflow = Owned("baseflow");
  const OwnedGrid* distance = Owned("groundwater_distance");
  std::vector<double> sums(2 * (static_cast<std::size_t>(S) + 1), 0.0);
  const auto& p = settings.subbasins;
  for (int r = std::max(firstRow, 1); r <= std::min(lastRow, nrows); ++r)
    for (int c = 1; c <= ncols; ++c) {
      if (!IsOwnCell(r, c)) continue;
      const std::size_t s =
          static_cast<std::size_t>(zoneTable.zoneIndex[static_cast<int>(zoneGrid[r][c])]);
      if (groundwaterSwitch == 0)
        baseflow->grid[r][c] =
            p.qbReductionFactor[s] * std::exp(distance->grid[r][c] * p.kelsqlat[s]);
      const double a = RelativeCellArea(r, c);
      sums[2 * s] += baseflow->grid[r][c] * a;
      sums[2 * s + 1] += a;
    }
  // The mean base flow of every subbasin over all its cells, whichever process holds them.
  std::vector<double> total(sums.size());
  torrix::px::AllReduce(sums.data(), total.data(), sums.size(), torrix::px::Type::Double,
                        torrix::px::Op::Sum);
  double* Qg = flowTables.Qg.Table()[0];
  for (std::size_t s = 1; s <= static_cast<std::size_t>(S); ++s)
    Qg[s] = total[2 * s + 1] > 0.0 ? total[2 * s] / total[2 * s + 1] : 0.0;
}

void unsatzonmodellklasse::ShiftFlowTimeZones() {
  for (torrix::FlowTimeTable* table : {&zoneFZT_QD, &zoneFZT_QI})
    for (auto& tracer : *table)
      for (std::vector<zonerecord>& subbasin : tracer)
        torrix::ShiftFlowTimeZones(subbasin);
}

zonalstatistic* unsatzonmodellklasse::StatisticsTable(const std::string& key) {
  for (OwnedStatistics& s : statistics_)
    if (s.key == key) return s.statistics.get();
  return nullptr;
}
