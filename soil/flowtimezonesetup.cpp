// The flow-time zones set up from the zone grid: the longest zone and the zone weights of every
// subbasin summed over the processes, the shares with their run-log lines, the pre-fill.
#include "soil/flowtimezonesetup.h"

#include "core/diagstream.h"
#include "core/procexchange.h"
#include "core/teilmod.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace torrix {

namespace {

// The run log of process 0, where the flow-time distribution goes.
const char* const kRunLog = "modell_0.log";

constexpr int kNoZonesCode = 6;
constexpr int kEmptyOutletZoneCode = 61;

// The rows of the module's band that lie in the grid.
int FirstRow(const teilmodellklasse& m) {
  return std::max(m.firstRow, 1);
}
int LastRow(const teilmodellklasse& m) {
  return std::min(m.lastRow, m.nrows);
}

std::size_t SubbasinOf(const teilmodellklasse& m, int row, int col) {
  return static_cast<std::size_t>(m.zoneTable.zoneIndex[static_cast<int>(m.zoneGrid[row][col])]);
}

double CellWeight(const teilmodellklasse& m, int row, int col) {
  return m.RelCellArea && m.RelCellArea[row][col] > m.nodata ? m.RelCellArea[row][col] : 1.0;
}

// A zone number that a queue of records can hold: a whole zone from 1 on.
bool IsZoneNumber(double value, double nodata) {
  return value != nodata && value >= 1.0 &&
         value < static_cast<double>(std::numeric_limits<int>::max());
}

// The largest zone of every subbasin over all processes. A cell without a zone would lose its
// runoff (record 0 never reaches the outlet), so the grid is refused, by every process together.
void LongestFlowTimes(const teilmodellklasse& m, const double* const* zones,
                      const std::string& file, std::vector<double>& maxzeit) {
  struct Bad {
    int row = 0, col = 0;
    double value = 0.0;
  } bad;
  for (int r = FirstRow(m); r <= LastRow(m) && bad.row == 0; ++r)
    for (int c = 1; c <= m.ncols; ++c) {
      if (!m.IsOwnCell(r, c)) continue;
      const double v = zones[r][c];
      if (!IsZoneNumber(v, m.nodata)) {
        bad = {r, c, v};
        break;
      }
      double& K = maxzeit[SubbasinOf(m, r, c)];
      K = std::max(K, static_cast<double>(static_cast<int>(v)));
    }
  if (bad.row != 0)
    *m.log << "FATAL: in flow-travel-time grid " << file << ": the cell at row " << bad.row
           << ", column " << bad.col << " (subbasin "
           << static_cast<int>(m.zoneGrid[bad.row][bad.col]) << ") holds the zone number "
           << bad.value << "; " << m.name
           << " needs a flow-time zone of 1 or more in every cell of the zone grid"
           << "[end-entry]";
  px::ThrowAgreedFailure(bad.row != 0 ? kNoZonesCode : 0);
  std::vector<double> local(maxzeit);
  px::AllReduce(local.data(), maxzeit.data(), maxzeit.size(), px::Type::Double, px::Op::Max);
}

// The weight of every zone, n and RelCellSum of the water records, summed over the processes
// in the order of the cells, so that the shares and the pre-fill do not depend on the split.
void CountZoneWeights(const teilmodellklasse& m, const double* const* zones,
                      const std::string& counting, FlowTimeTable& QD, FlowTimeTable& QI) {
  const int S = m.zoneTable.zoneCount;
  std::vector<zonerecord>* const QD0 = QD[0].data();
  std::vector<zonerecord>* const QI0 = QI[0].data();
  // Where subbasin s's zones begin among the sums, two per zone (n, RelCellSum).
  std::vector<std::size_t> begin(static_cast<std::size_t>(S) + 2, 0);
  for (std::size_t s = 1; s <= static_cast<std::size_t>(S); ++s)
    begin[s + 1] = begin[s] + 2 * QD0[s].size();
  std::vector<double> sums(begin.back(), 0.0);
  std::string dots = counting;
  px::SumInCellOrder(
      sums,
      [&] {
        for (int r = FirstRow(m); r <= LastRow(m); ++r) {
          dots += ".";
          for (int c = 1; c <= m.ncols; ++c) {
            if (!m.IsOwnCell(r, c)) continue;
            const std::size_t at =
                begin[SubbasinOf(m, r, c)] + 2 * static_cast<std::size_t>(zones[r][c]);
            const double a = CellWeight(m, r, c);
            sums[at] += a;
            sums[at + 1] += a;
          }
        }
      },
      true);
  *m.log << dots << "[end-entry]";
  for (std::size_t s = 1; s <= static_cast<std::size_t>(S); ++s)
    for (std::size_t k = 0; k < QD0[s].size(); ++k)
      for (std::vector<zonerecord>* records : {QD0, QI0}) {
        records[s][k].n = sums[begin[s] + 2 * k];
        records[s][k].RelCellSum = sums[begin[s] + 2 * k + 1];
      }
}

// Process 0's run log, opened for appending, or null (after the warning) elsewhere or when it
// cannot be opened.
struct RunLog {
  std::FILE* file = nullptr;
  RunLog(const teilmodellklasse& m, const RunLogWarning& failed) {
    if (m.processNumber != 0) return;
    file = std::fopen(kRunLog, "a");
    // One text piece, so that the stream takes the level word at its start.
    if (!file) *m.log << (failed.before + kRunLog + failed.after).c_str() << "[end-entry]";
  }
  ~RunLog() {
    if (file) std::fclose(file);
  }
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;
};

// The shares, the same on every process; process 0 writes them to its run log. The counts are
// those of the whole basin, so every process finds the same failure.
void SetShares(const teilmodellklasse& m, const std::string& file, const FlowTimeZoneTexts& texts,
               const std::vector<double>& maxzeit, FlowTimeTable& QD, FlowTimeTable& QI) {
  const int S = m.zoneTable.zoneCount;
  std::vector<zonerecord>* const QD0 = QD[0].data();
  const RunLog runLog(m, texts.sharesLogFailed);
  if (runLog.file) std::fputs(texts.shares.c_str(), runLog.file);
  std::vector<double> counts, shares;
  for (int s = 1; s <= S; ++s) {
    std::vector<zonerecord>& qd = QD0[s];
    const int K = static_cast<int>(maxzeit[static_cast<std::size_t>(s)]);
    const int code = static_cast<int>(m.zoneTable.zoneRecords[s].zonenwert);
    if (runLog.file) std::fprintf(runLog.file, "TG\t%4d\t(%3d\tZonen):", code, K);
    counts.assign(qd.size(), 0.0);
    for (std::size_t k = 0; k < qd.size(); ++k)
      counts[k] = qd[k].n;
    if (!ZoneShares(counts, shares)) {
      if (m.processNumber == 0)
        *m.log << "FATAL: all cells in " << file << ", subbasin " << code << " are NODATA!"
               << "[end-entry]";
      throw kNoZonesCode;
    }
    for (int k = 1; k <= K; ++k)
      if (runLog.file) std::fprintf(runLog.file, "\t%5.3f", shares[static_cast<std::size_t>(k)]);
    if (!(shares[1] > 0.0)) {
      if (m.processNumber == 0)
        *m.log << "FATAL: in flow-travel-time grid: the first time zone of subbasin " << s
               << " has no cells!"
               << "[end-entry]";
      throw kEmptyOutletZoneCode;
    }
    for (FlowTimeTable* table : {&QD, &QI})
      for (auto& tracer : *table)
        for (int k = 1; k <= K; ++k) {
          zonerecord& z = tracer[static_cast<std::size_t>(s)][static_cast<std::size_t>(k)];
          z.rel = shares[static_cast<std::size_t>(k)];
          z.zonenwert = k;
        }
    for (int k = 1; k <= K; ++k)
      qd[static_cast<std::size_t>(k)].n = 0.0;
    if (runLog.file) std::fputs("\n", runLog.file);
  }
}

} // namespace

void SetUpFlowTimeZones(const teilmodellklasse& module, const double* const* zoneNumbers,
                        const std::string& zoneNumbersFile, int tracerCount,
                        const FlowTimeZoneTexts& texts, std::vector<double>& maxzeit,
                        FlowTimeTable& QD, FlowTimeTable& QI) {
  const int S = module.zoneTable.zoneCount;
  const std::size_t subbasins = static_cast<std::size_t>(S) + 1;
  maxzeit.assign(subbasins, 0.0);
  if (zoneNumbers)
    LongestFlowTimes(module, zoneNumbers, zoneNumbersFile, maxzeit);
  else
    std::fill(maxzeit.begin() + 1, maxzeit.end(), 1.0);

  const std::size_t tracers = static_cast<std::size_t>(tracerCount) + 1;
  for (FlowTimeTable* table : {&QD, &QI}) {
    table->assign(tracers, std::vector<std::vector<zonerecord>>(subbasins));
    for (auto& tracer : *table)
      for (std::size_t s = 1; s < subbasins; ++s)
        tracer[s].assign(static_cast<std::size_t>(maxzeit[s]) + 1, zonerecord{});
  }

  if (!zoneNumbers) {
    for (FlowTimeTable* table : {&QD, &QI})
      for (auto& tracer : *table)
        for (std::size_t s = 1; s < subbasins; ++s)
          tracer[s][1].rel = 1.0;
    const RunLog runLog(module, texts.noGridLogFailed);
    if (runLog.file) std::fputs(texts.noGrid.c_str(), runLog.file);
    return;
  }

  CountZoneWeights(module, zoneNumbers, texts.counting, QD, QI);
  SetShares(module, zoneNumbersFile, texts, maxzeit, QD, QI);

  // FinishTimeStep sums the outlet zone over the processes: process 0 alone keeps the
  // pre-fill, or it would count once per process.
  for (std::size_t s = 1; s < subbasins; ++s)
    for (FlowTimeTable* table : {&QD, &QI}) {
      std::vector<zonerecord>& records = (*table)[0][s];
      if (module.processNumber == 0) {
        AccumulateTowardsOutlet(records);
      } else {
        for (zonerecord& z : records)
          z.n = z.RelCellSum = 0.0;
      }
    }
}

std::vector<zonerecord*> RunningRecords(FlowTimeTable& QD, FlowTimeTable& QI) {
  std::vector<zonerecord*> records;
  for (FlowTimeTable* table : {&QD, &QI})
    for (auto& tracer : *table)
      for (std::vector<zonerecord>& subbasin : tracer)
        for (zonerecord& z : subbasin)
          records.push_back(&z);
  return records;
}

} // namespace torrix
