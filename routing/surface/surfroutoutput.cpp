// surfaceroutingclass: the flow-time zones, the step's start and end (the zones' move, the
// outlet through the linear storages into Qg, the statistics tables), the state block, the
// links to the soil model and the routing, and the end of the run.
//
// A tracer's records are weighted by the water that carries it (sx the concentration x water x
// cell area, RelCellSum the water x cell area, for either kind of tracer), so that the outlet
// record gives the flow-weighted concentration of the water that reaches the outlet; the
// sub-step count, which the water's records carry in sx alone, cancels out of that ratio. A
// linear storage holds k / (1 - k) times its outflow of water, and its tracer as much times its
// outflow's concentration: its outflow's concentration is the inflow's and the last outflow's
// mixed by their water, and a storage without inflow keeps its concentration.
#include "routing/surface/surfrout.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "core/statefile.h"
#include "core/tracerdefinition.h"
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
  // The surface water keeps its concentration in the silting-up grid until the next call; a
  // river cell's tracer becomes the concentration of its direct runoff.
  if (tracerCount > 0)
    torrix::ForEachCell(torrix::OwnCells(*this), [&](int r, int c) {
      if (zoneGrid[r][c] == nd) return;
      const bool river = IsRiverCell(r, c);
      const double water = directflow[r][c];
      for (int t = 1; t <= tracerCount; ++t) {
        TracerLinks& links = tracerLinks[static_cast<std::size_t>(t)];
        double& stored = moduleTracers[static_cast<std::size_t>(t)].storageGrid[r][c];
        links.silting[r][c] = stored;
        stored = 0.0;
        if (river) links.concQD[r][c] = water > 0.0 ? links.concQD[r][c] / water : 0.0;
      }
    });
  // One lane per target, each adding the cells in row order: the sums do not depend on the
  // thread count. Both flows count the whole step: N sub-steps of N times their sub-step's
  // water over N times the weight. Lanes 0 and 1 the water, 2 the storage table when there is
  // one, then per tracer its direct runoff and its interflow.
  const int firstTracerLane = storageTable ? 3 : 2;
  const int lanes = firstTracerLane + 2 * tracerCount;
  const auto addLane = [&](int lane, int r, int first, int last) {
    for (int c = first; c <= last; ++c) {
      if (zoneGrid[r][c] == nd || !IsOwnCell(r, c)) continue;
      const int s = SubbasinOf(r, c);
      if (s <= 0) continue;
      if (lane == 2 && storageTable) {
        storageTable->AddValue(r, c, s, surfStor[r][c], 1.0);
        continue;
      }
      const auto z = static_cast<std::size_t>(flowTimes ? static_cast<int>(flowTimes[r][c]) : 1);
      const double a = RelativeCellArea(r, c);
      const double direct = IsRiverCell(r, c) ? directflow[r][c] : 0.0;
      const double i = interflow[r][c] == nd ? 0.0 : interflow[r][c];
      if (lane == 0) {
        torrix::AddToZoneRecord(QD0[s][z], direct, a, 1.0, N);
      } else if (lane == 1) {
        torrix::AddToZoneRecord(QI0[s][z], i, a, 1.0, N);
      } else {
        const int t = (lane - firstTracerLane) / 2 + 1;
        const TracerLinks& links = tracerLinks[static_cast<std::size_t>(t)];
        if ((lane - firstTracerLane) % 2 == 0) {
          const double conc = direct > 0.0 ? links.concQD[r][c] : 0.0;
          torrix::AddToZoneRecord(zoneFZT_QD[static_cast<std::size_t>(t)][s][z], conc, a, direct,
                                  1);
        } else {
          const double conc = i > 0.0 ? links.concQI[r][c] : 0.0;
          torrix::AddToZoneRecord(zoneFZT_QI[static_cast<std::size_t>(t)][s][z], conc, a, i, 1);
        }
      }
    }
  };
  // The records become the subbasins' runoff: the processes add their cells in the order of the
  // cells, so that the runoff does not depend on the split. Process 0 holds them.
  torrix::px::SumInCellOrder(torrix::RunningRecords(zoneFZT_QD, zoneFZT_QI), [&] {
    torrix::ForEachLaneInRowOrder(torrix::OwnCells(*this), lanes, addLane);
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
  // The grid's file name, which the contract's look-up does not hand over.
  const int index = FindGrid(torrix::grids::kFlowTimes, false);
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
  // The records hold every tracer until the end of the run, also once the tracers are cleared.
  const int T = std::max(0, static_cast<int>(zoneFZT_QD.size()) - 1);
  block.ShapeZones(S, T, zones);
  block.processCount = processCount;
  block.processNumber = processNumber;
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
  for (int t = 1; t <= tracerCount; ++t)
    if (zonalstatistic* z = moduleTracers[static_cast<std::size_t>(t)].statistics) z->ResetSums();
  torrix::ShiftFlowTimeZones(zoneFZT_QD, zoneFZT_QI);
}

void surfaceroutingclass::FinishTimeStep(long hour, long day, long month, long year) {
  if (flowControl == 0) return;
  const int S = zoneTable.zoneCount;
  // Process 0 holds the records of every process's cells (AccountCells); the others none.
  std::vector<double> QDdBefore, QIiBefore;
  if (processNumber == 0) {
    QDdBefore.assign(QDd.Table()[0], QDd.Table()[0] + S + 1);
    QIiBefore.assign(QIi.Table()[0], QIi.Table()[0] + S + 1);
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
  if (processNumber == 0) FinishTracers(QDdBefore, QIiBefore);
  // Process 0 alone holds the tracer tables' records, as the runoff tables'.
  for (int t = 1; t <= tracerCount; ++t) {
    const moduletracer& m = moduleTracers[static_cast<std::size_t>(t)];
    if (m.statistics) m.statistics->MPIReduce(year, month, day, hour, 0);
    WriteGridOutput(m.storageGridIndex, 1, 0);
  }
  ownedGrids.WriteDue();
  tracerGrids.WriteDue();
}

void surfaceroutingclass::FinishTracers(const std::vector<double>& QDdBefore,
                                        const std::vector<double>& QIiBefore) {
  const int S = zoneTable.zoneCount;
  double* const* qdIn = QDin.Table();
  double* const* qdOut = QDd.Table();
  double* const* qiIn = QIin.Table();
  double* const* qiOut = QIi.Table();
  double* const* qg = Qg.Table();
  for (int s = 1; s <= S; ++s) {
    const auto i = static_cast<std::size_t>(s);
    const double ed = torrix::StorageFactor(timeInterval, kelsqd[s], false);
    const double ei = torrix::StorageFactor(timeInterval, kelsqi[s], false);
    const double base = QBb ? QBb[0][s] : 0.0;
    const double total = base + qiOut[0][s] + qdOut[0][s];
    // The water's storages mix the inflow's concentration with their own, each by its water.
    auto mix = [](double inflow, double inConc, double before, double beforeConc, double factor,
                  double after) {
      const double load =
          torrix::LinearStorageOutflow(inflow * inConc, before * beforeConc, factor);
      return after > 0.0 ? load / after : 0.0;
    };
    for (int t = 1; t <= tracerCount; ++t) {
      const auto k = static_cast<std::size_t>(t);
      qdIn[t][s] = torrix::ZoneOutflow(zoneFZT_QD[k][i][1]);
      qiIn[t][s] = torrix::ZoneOutflow(zoneFZT_QI[k][i][1]);
      qdOut[t][s] = mix(qdIn[0][s], qdIn[t][s], QDdBefore[i], qdOut[t][s], ed, qdOut[0][s]);
      qiOut[t][s] = mix(qiIn[0][s], qiIn[t][s], QIiBefore[i], qiOut[t][s], ei, qiOut[0][s]);
      const double load =
          (QBb ? base * QBb[t][s] : 0.0) + qiOut[0][s] * qiOut[t][s] + qdOut[0][s] * qdOut[t][s];
      qg[t][s] = total > 0.0 ? load / total : 0.0;
      zonerecord& z = moduleTracers[k].zoneSums[i];
      z.n = z.RelCellSum = 1.0;
      z.sx = qg[t][s];
    }
  }
}

void surfaceroutingclass::FlushBuffers() {
  for (Table& t : tables)
    t.Flush();
  for (int t = 1; t <= tracerCount; ++t)
    if (zonalstatistic* z = moduleTracers[static_cast<std::size_t>(t)].statistics)
      z->FlushBuffers();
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

void surfaceroutingclass::GiveHandOvers(torrix::HandOvers& handOvers) {
  handOvers.Give<bool>("surface routing on", [this] { return GetFlowControl() > 0; });
  handOvers.Give<subbasinflowtable>("surface routing Qg", [this] { return GetQg(); });
}

std::vector<torrix::HandOver> surfaceroutingclass::HandOversTaken() {
  return {{torrix::HandOverTime::modelMade, 110, "QBb, kelsqd, kelsqi",
           [this](const torrix::HandOvers& given) {
             if (GetFlowControl() <= 0) return;
             SetQBb(given.Take<subbasinflowtable>("QBb", name));
             SetKelsqd(given.Take<double*>("kelsqd", name));
             SetKelsqi(given.Take<double*>("kelsqi", name));
           }}};
}
