// surfaceroutingclass: the flow-time zones, the step's start and end (the zones' move, the
// outlet through the linear storages into Qg, the statistics tables), the state block, the
// links to the soil model and the routing, and the end of the run.
#include "routing/surfrout.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "core/statefile.h"
#include "core/zonalstatistic.h"
#include "soil/flowtimezonesetup.h"
#include "soil/runoffconcentration.h"
#include "soil/statefilesurface.h"

#include <algorithm>

namespace {

constexpr int kQgMissingCode = 57;
enum TableIndex { kQD, kQI, kQB, kQG, kStorage };

} // namespace

int surfaceroutingclass::SubbasinOf(int row, int col) const {
  const int code = static_cast<int>(zoneGrid[row][col]);
  return code >= 0 && code <= zoneTable.maxZoneCode ? zoneTable.zoneIndex[code] : 0;
}

void surfaceroutingclass::AccountCells() {
  const int N = std::max(1, subStepCount);
  const double nd = nodata;
  zonalstatistic* storageTable =
      tables.size() > kStorage ? tables[kStorage].statistics.get() : nullptr;
  std::vector<zonerecord>* const QD0 = zoneFZT_QD[0].data();
  std::vector<zonerecord>* const QI0 = zoneFZT_QI[0].data();
  // One lane per target, each adding the cells in row order: the sums do not depend on the
  // thread count. Both flows count the whole step: N sub-steps of N times their sub-step's
  // water over N times the weight.
  const int lanes = storageTable ? 3 : 2;
  torrix::ForEachLaneInRowOrder(
      torrix::OwnCells(*this), lanes, [&](int lane, int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
          if (zoneGrid[r][c] == nd || !IsOwnCell(r, c)) continue;
          const int s = SubbasinOf(r, c);
          if (s <= 0) continue;
          if (lane == 2) {
            storageTable->AddValue(r, c, s, surfStor[r][c], 1.0);
            continue;
          }
          const auto z =
              static_cast<std::size_t>(flowTimes ? static_cast<int>(flowTimes[r][c]) : 1);
          const double a = RelativeCellArea(r, c);
          if (lane == 0) {
            const bool river = IsRiverCell(r, c);
            torrix::AddToZoneRecord(QD0[s][z], river ? directflow[r][c] : 0.0, a, 1.0, N);
          } else {
            const double i = interflow[r][c] == nd ? 0.0 : interflow[r][c];
            torrix::AddToZoneRecord(QI0[s][z], i, a, 1.0, N);
          }
        }
      });
}

void surfaceroutingclass::FlowTimeDistribution() {
  *log << "looking for longest flow travel time"
       << "[end-entry]";
  torrix::FlowTimeZoneTexts texts;
  texts.shares = "Flow time distribution:\n";
  texts.sharesLogFailed = {"WARNING:warning: error opening log-file ", ""};
  texts.noGrid = "flow time distribution will not be calculated (no flow time grid provided)\n";
  texts.noGridLogFailed = {"WARNING: log-file ", " could not be opened"};
  const int index = FindGrid("flow_times", false);
  const std::string file = index > 0 ? gridTable[index].fileName : std::string();
  torrix::SetUpFlowTimeZones(*this, flowTimes, file, tracerCount, texts, maxzeit, zoneFZT_QD,
                             zoneFZT_QI);
  zonesMade = true;
}

torrix::FlowTimeState surfaceroutingclass::StateBlock() const {
  torrix::FlowTimeState block;
  const int S = zoneTable.zoneCount;
  std::vector<int> zones(static_cast<std::size_t>(S) + 1, 0);
  for (int s = 1; s <= S; ++s)
    zones[static_cast<std::size_t>(s)] = static_cast<int>(maxzeit[static_cast<std::size_t>(s)]);
  block.ShapeZones(S, tracerCount, zones);
  block.processCount = processCount;
  return block;
}

void surfaceroutingclass::WriteStorageFile(bool append) {
  torrix::FlowTimeState block = StateBlock();
  torrix::StoreFlowTimeState(block, zoneFZT_QD, zoneFZT_QI, QDd.Table(), QIi.Table(), QDd.Rows());
  std::string path = settings.storageFileName;
  ExpandFileName(gridFiles.DefaultOutputDirectory, path);
  torrix::WriteSurfaceStateFile(*log, path, block, append);
}

void surfaceroutingclass::ReadStorageFile() {
  torrix::FlowTimeState block = StateBlock();
  std::string path = settings.storageFileName;
  ExpandFileName(gridFiles.InitialStateDirectory, path);
  // Each process reads its own file; a file or block missing on one leaves every process with
  // the zones of the set-up, so that the processes do not continue from different moments.
  const bool read = torrix::ReadSurfaceStateFile(*log, path, block);
  if (torrix::px::AllReduce(read ? 1 : 0, torrix::px::Op::Min) == 0) return;
  torrix::TakeFlowTimeState(block, zoneFZT_QD, zoneFZT_QI, QDd.Table(), QIi.Table(), QDd.Rows());
}

void surfaceroutingclass::PrepareTimeStep(long hour, long day, long month, long year) {
  if (flowControl == 0) return;
  teilmodellklasse::RunTimeStep(hour, day, month, year);
  for (Table& t : tables)
    if (t.statistics) t.statistics->ResetSums();
  torrix::ShiftFlowTimeZones(zoneFZT_QD, zoneFZT_QI);
}

void surfaceroutingclass::FinishTimeStep(long hour, long day, long month, long year) {
  if (flowControl == 0) return;
  const int S = zoneTable.zoneCount;
  torrix::SumOutletZones(zoneFZT_QD, zoneFZT_QI, S, processNumber);
  if (processNumber == 0) {
    double* const qdIn = QDin.Table()[0];
    double* const qdOut = QDd.Table()[0];
    double* const qiIn = QIin.Table()[0];
    double* const qiOut = QIi.Table()[0];
    double* const qb = QBb ? QBb[0] : nullptr;
    double* const qg = Qg.Table()[0];
    for (int s = 1; s <= S; ++s) {
      const auto i = static_cast<std::size_t>(s);
      qdIn[s] = torrix::ZoneOutflow(zoneFZT_QD[0][i][1]);
      qiIn[s] = torrix::ZoneOutflow(zoneFZT_QI[0][i][1]);
      qdOut[s] = torrix::LinearStorageOutflow(
          qdIn[s], qdOut[s], torrix::StorageFactor(timeInterval, kelsqd[s], false));
      qiOut[s] = torrix::LinearStorageOutflow(
          qiIn[s], qiOut[s], torrix::StorageFactor(timeInterval, kelsqi[s], false));
      const double base = qb ? qb[s] : 0.0;
      qg[s] = qdOut[s] + qiOut[s] + base;
      // The tables show the subbasin's value weighted by its area share.
      const double values[] = {qdOut[s], qiOut[s], base, qg[s]};
      for (int t = kQD; t <= kQG; ++t) {
        Table& table = tables[static_cast<std::size_t>(t)];
        if (!table.statistics) continue;
        zonerecord& z = table.zones[i];
        z.n = z.RelCellSum = z.rel;
        z.sx = values[t] * z.rel;
      }
    }
  }
  // Process 0 alone filled the runoff tables' records above: a sum over the processes would
  // replace them with the other processes' empty sums. The storage table sums the cells.
  for (std::size_t t = 0; t < tables.size(); ++t)
    if (tables[t].statistics)
      tables[t].statistics->MPIReduce(year, month, day, hour, t == kStorage ? 1 : 0);
  ownedGrids.WriteDue();
}

void surfaceroutingclass::FlushBuffers() {
  for (Table& t : tables)
    t.Flush();
}

void surfaceroutingclass::SetQBb(subbasinflowtable qbb) {
  if (flowControl > 0) QBb = qbb;
}

void surfaceroutingclass::SetKelsqd(double* k) {
  if (flowControl > 0) kelsqd = k;
}

void surfaceroutingclass::SetKelsqi(double* k) {
  if (flowControl > 0) kelsqi = k;
}

subbasinflowtable surfaceroutingclass::GetQg() {
  if (flowControl == 0) return nullptr;
  if (!Qg.Table()) {
    *log << "FATAL: Qg (surface routing) not initialized (may be, tracer module not linked? -> "
            "programmers error!)"
         << "[end-entry]";
    throw kQgMissingCode;
  }
  return Qg.Table();
}

void surfaceroutingclass::FinishModel(bool appendToStateFile) {
  if (flowControl != 0) {
    if (initialised && zonesMade) WriteStorageFile(appendToStateFile);
    ClearTracers();
    ReleaseAll();
  }
  teilmodellklasse::DeleteModule();
}
