// unsatzonmodellklasse: the end of a step. The water that reached the outlet zone of every
// subbasin passes the subbasin's linear storages of direct runoff and interflow and, with the
// base flow and the glacier runoff the snow model sets, fills the runoff tables QD, QI, QBb and
// Qg, the tracers alike (rows t >= 1, soil/tracers/tracercells.cpp); then the statistics rows and
// the grids of the step are written.
#include "core/diagstream.h"
#include "core/zonalstatistic.h"
#include "soil/flowtimezonesetup.h"
#include "soil/runoffconcentration.h"
#include "soil/unsatzon.h"

#include <algorithm>

namespace {

// The tables whose records process 0 fills from the runoff tables: no sum over the processes.
bool FilledByRunoff(const std::string& key) {
  return key == "QD" || key == "QI" || key == "QB" || key == "Qg";
}

} // namespace

void unsatzonmodellklasse::FinishTimeStep(long hour, long day, long month, long year) {
  if (flowControl == 0) return;
  if (!flowTables.Qg.Table()) {
    *log << "FATAL: Qg[0] not initialized (may be, tracer module not linked? -> programmers "
            "error!)"
         << "[end-entry]";
    throw 57;
  }
  const int S = zoneTable.zoneCount;

  // Process 0 holds the records of every process's cells (AccumulateZones); the others none.
  if (processNumber == 0)
    for (int s = 1; s <= S; ++s)
      ConcentrateRunoff(s);
  std::fill(baseflowZones.begin(), baseflowZones.end(), zonerecord{});
  std::fill(groundwaterIrrigationZones.begin(), groundwaterIrrigationZones.end(), zonerecord{});
  for (SoilTracer& tracer : soilTracers)
    std::fill(tracer.baseflowZones.begin(), tracer.baseflowZones.end(), zonerecord{});

  for (OwnedStatistics& s : statistics_)
    if (s.statistics)
      s.statistics->MPIReduce(year, month, day, hour, FilledByRunoff(s.key) ? 0 : 1);
  // Each tracer's table shows the concentration of the subbasins' total runoff, which process 0
  // holds (the other processes' tables write nothing).
  for (std::size_t t = 1; t < soilTracers.size(); ++t) {
    torrix::OwnedTable& table = soilTracers[t].statistics;
    if (!table.statistics) continue;
    if (processNumber == 0)
      for (int s = 1; s <= S; ++s) {
        zonerecord& z = table.zones[static_cast<std::size_t>(s)];
        z.sx = flowTables.Qg.Table()[t][s];
        z.n = z.RelCellSum = 1.0;
      }
    table.statistics->MPIReduce(year, month, day, hour, 0);
  }
  soilTracers.UpdateConcentrations(TracersHost(), false);
  // The state written every step is some 25 MB on a large basin: its files are copied side by
  // side rather than one after the other.
  WritesTogether together(*this);
  owned_.WriteDue();
  soilTracers.WriteDue();
  together.Finish();
}

void unsatzonmodellklasse::ConcentrateRunoff(int s) {
  const std::size_t i = static_cast<std::size_t>(s);
  const bool passThrough = surfaceRoutingActive != 0;
  auto records = [&](const char* key) -> zonerecord* {
    for (OwnedStatistics& t : statistics_)
      if (t.key == key) return &t.zones[i];
    return nullptr;
  };
  // A statistics record that shows value as the subbasin's value, weighted by its area.
  auto show = [](zonerecord* z, double value) {
    if (!z) return;
    z->n = z->RelCellSum = z->rel;
    z->sx = value * z->rel;
  };
  struct Storage {
    const std::vector<zonerecord>& outletZones;
    double* inflow;  // QD or QI row 0
    double* outflow; // the storage's row 0
    double recession;
    const char* key;
  };
  const Storage storages[] = {{zoneFZT_QD[0][i], flowTables.QD.Table()[0],
                               flowTables.QDStorage.Table()[0], settings.subbasins.kelsqd[i], "QD"},
                              {zoneFZT_QI[0][i], flowTables.QI.Table()[0],
                               flowTables.QIStorage.Table()[0], settings.subbasins.kelsqi[i],
                               "QI"}};
  // The storages' outflows of the last step, which their tracers' mixing weighs.
  const double oldDirect = flowTables.QDStorage.Table()[0][i];
  const double oldInter = flowTables.QIStorage.Table()[0][i];
  double released = 0.0;
  for (const Storage& st : storages) {
    st.inflow[i] = torrix::ZoneOutflow(st.outletZones[1]);
    const double f = torrix::StorageFactor(timeInterval, st.recession, passThrough);
    st.outflow[i] = torrix::LinearStorageOutflow(st.inflow[i], st.outflow[i], f);
    show(records(st.key), st.outflow[i]);
    released += st.outflow[i];
  }
  // Net capillary rise of a subbasin shows as no base flow.
  double& QBb = flowTables.QBb.Table()[0][i];
  QBb = std::max(0.0, torrix::ZoneOutflow(baseflowZones[i]));
  // The QB statistic is the base flow less the groundwater pumped for irrigation, both the
  // subbasin's mean in mm per model step (negative when the pumping exceeds the base flow).
  const double pumped =
      groundwaterIrrigationZones.empty() ? 0.0 : torrix::ZoneOutflow(groundwaterIrrigationZones[i]);
  show(records("QB"), QBb - pumped);
  double& Qg = flowTables.Qg.Table()[0][i];
  // The glacier runoff of the subbasin comes from the snow model's glacier storages; it is
  // the subbasin's own term, set anew every step, so the total never builds on itself.
  const double glacierRunoff =
      i < flowTables.glacierRunoff.size() ? flowTables.glacierRunoff[i] : 0.0;
  Qg = released + QBb + glacierRunoff;
  show(records("Qg"), Qg);
  const torrix::TracerStorage tracerStorages[] = {
      {zoneFZT_QD, flowTables.QD.Table(), flowTables.QDStorage.Table(),
       settings.subbasins.kelsqd[i], oldDirect},
      {zoneFZT_QI, flowTables.QI.Table(), flowTables.QIStorage.Table(),
       settings.subbasins.kelsqi[i], oldInter}};
  soilTracers.Concentrate(s, tracerStorages, flowTables.QBb.Table(), flowTables.Qg.Table(),
                          timeInterval, passThrough);
}
