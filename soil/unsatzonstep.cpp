// unsatzonmodellklasse: the time step. PrepareTimeStep once per model step (date, time line,
// the shift of the flow-time records, the reset of the statistics); RunTimeStep once per
// sub-step: the column step of every own cell (soil/unsatzoncells.cpp), the copy to the member
// cells of hydrologic response units, the per-subbasin sums of the own cells and the rows of the
// control-point tables.
#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/hrurecord.h"
#include "core/zonalstatistic.h"
#include "soil/unsatzon.h"
#include "soil/unsatzonstepgrids.h"
#include "tables/soiltable.h"

#include <algorithm>
#include <iomanip>
#include <string>

namespace {

std::size_t At(int k) {
  return static_cast<std::size_t>(k);
}

} // namespace

void unsatzonmodellklasse::PrepareTimeStep(long hour, long day, long month, long year) {
  if (flowControl == 0) return;
  if (!partition.MPIRegions) TakeDecomposition();
  currentDate = {hour, day, month, year};
  const long shiftedHour = static_cast<long>(hour + static_cast<long>(minToIntEndHours));
  // An interval below one hour cannot be met more often than every step.
  if (outputInterval <= 1 || shiftedHour % outputInterval == 0)
    *log << std::setw(20) << name << " " << day << "." << month << "." << year << " " << hour
         << ". h "
         << "(time of meteo data)" << optionsTag << "[end-entry]";
  ShiftFlowTimeZones();
  for (OwnedStatistics& s : statistics_)
    if (s.table) s.table->ResetSums();
}

void unsatzonmodellklasse::RunTimeStep(long hour, long day, long month, long year) {
  if (flowControl == 0) return;
  const StepGrids g = ResolveStepGrids();
  ComputeCells(g, hour, day, month, year);
  if (SpinUp != 0) CopyHRUResults(g);
  AccumulateZones(g);
  AppendControlPointRows(g, hour, day, month, year);
  FlushFullPointTables();
}

void unsatzonmodellklasse::CopyHRUResults(const StepGrids& g) {
  double** members = g.masters;
  const int hruIndex = FindGrid("HydrologicResponseUnits", false);
  if (!members || hruIndex <= 0 || !hruData) return;
  double** units = gridTable[hruIndex].data;
  const int m = landuseLayerCount;
  const int n = maxLayerCount;
  std::vector<double**> grids;
  for (const char* gridName : {"ponding_storage",
                               "drainage_level",
                               "irrigation_amounts",
                               "PermafrostThawDepth",
                               "Max_Pumping",
                               "ThawDepthTMod",
                               "frozenSoilInGroundwater",
                               "ETR2ETP",
                               "real_evaporation",
                               "DirectRunoffSiltingUp",
                               "SurfStorSiltingUp",
                               "groundwater_distance",
                               "groundwater_level",
                               "baseflow",
                               "drainage_flow",
                               "directflow",
                               "interflow",
                               "macropore_infiltration",
                               "groundwater_recharge",
                               "Percolation",
                               "Capillar_Uprise",
                               "infiltration_excess",
                               "total_infiltration",
                               "Theta_in_GWLEVEL",
                               "SB_1_grid",
                               "SB_2_grid",
                               "ROOTgrid",
                               "number_of_substeps"}) {
    const int index = FindGrid(gridName, false);
    if (index > 0 && gridTable[index].data) grids.push_back(gridTable[index].data);
  }
  if (g.input) grids.push_back(g.input);
  for (int j = 0; j <= m; ++j)
    grids.push_back(g.realTranspiration[At(j)]);
  std::vector<double***> stacks{g.theta, g.heights, g.heads, g.flux};
  const std::vector<hrurecord*>& table = *hruData;
  const double nd = nodata;
  torrix::ForEachCell(torrix::OwnCells(*this), [&](int r, int c) {
    if (g.zones[r][c] == nd || members[r][c] != nd) return;
    const std::size_t unit = static_cast<std::size_t>(units[r][c]);
    if (unit == 0 || unit >= table.size() || !table[unit]) return;
    const int mr = table[unit]->masterRow, mc = table[unit]->masterColumn;
    if (mr < firstRow || mr > lastRow || mc < 1) return;
    for (double** grid : grids)
      grid[r][c] = grid[mr][mc];
    for (double*** stack : stacks)
      for (int k = 0; k <= n; ++k)
        stack[r][c][k] = stack[mr][mc][k];
  });
}

void unsatzonmodellklasse::AccumulateZones(const StepGrids& g) {
  const int N = std::max(1, subStepCount);
  const double nd = nodata;
  zonalstatistic* sb1 = StatisticsTable("SB_1_");
  zonalstatistic* sb2 = StatisticsTable("SB_2_");
  zonalstatistic* immo = StatisticsTable("immo");
  zonalstatistic* root = StatisticsTable("ROOT");
  zonalstatistic* infex = StatisticsTable("INFEX");
  zonalstatistic* gwn = StatisticsTable("GWN");
  zonalstatistic* macro = StatisticsTable("MACRO");
  zonalstatistic* substeps = StatisticsTable("SUBSTEPS");
  zonalstatistic* infilt = StatisticsTable("INFILT");
  zonalstatistic* gwstand = StatisticsTable("GWSTAND");
  zonalstatistic* pond = StatisticsTable("POND");
  zonalstatistic* qdrain = StatisticsTable("QDRAIN");
  double** glacierNow = nullptr;
  double** glacierOld = nullptr;
  if (immo) {
    glacierNow = gridTable[GetGridIndex("GlacierizedCells")].data;
    glacierOld = gridTable[GetGridIndex("GlacierizedCellsOld")].data;
  }
  // Serial, in row order: the sums are the same whatever the thread count.
  const torrix::CellSpan cells = torrix::OwnCells(*this);
  for (int r = cells.firstRow; r <= cells.lastRow; ++r) {
    const torrix::ColumnRange columns = torrix::ColumnsOf(cells, r);
    for (int c = columns.first; c <= columns.last; ++c) {
      if (g.zones[r][c] == nd) continue;
      if (partition.MPIRegions && partition.MPIRegions[r][c] != processNumber) continue;
      const int code = static_cast<int>(g.subbasins[r][c]);
      const int s = code >= 0 && code <= zoneTable.maxZoneCode ? zoneTable.zoneIndex[code] : 0;
      if (s <= 0) continue;
      const int k = FlowTimeZoneOf(r, c);
      const double glacier = g.glacier ? std::clamp(g.glacier[r][c], 0.0, 1.0) : 0.0;
      const double a = RelativeCellArea(r, c);
      double immobilised = 0.0;
      if (immo) {
        const double now = glacierNow[r][c], old = glacierOld[r][c];
        if (now != old && now >= 0.0 && old >= 0.0) immobilised = (old - now) * g.sb2[r][c];
      }
      if (glacier < 1.0) {
        const double w = 1.0 - glacier;
        torrix::AddToZoneRecord(zoneFZT_QD[0][At(s)][At(k)], g.directflow[r][c], a, w, N);
        torrix::AddToZoneRecord(zoneFZT_QI[0][At(s)][At(k)], g.interflow[r][c], a, w, N);
        torrix::AddToZoneRecord(baseflowZones[At(s)], g.baseflow[r][c], a, w, N);
        auto add = [&](zonalstatistic* t, double value) {
          if (t) t->AddValue(r, c, s, value, w);
        };
        add(sb1, g.sb1[r][c]);
        add(sb2, g.sb2[r][c]);
        add(immo, immobilised);
        add(root, g.root[r][c]);
        add(infex, g.excess[r][c] * N);
        add(gwn, g.recharge[r][c] * N);
        add(macro, g.macropore[r][c] * N);
        if (g.substeps) add(substeps, g.substeps[r][c]);
        add(infilt, g.infiltration[r][c] * N);
        add(gwstand, g.distance[r][c]);
        if (g.pond) add(pond, g.pond[r][c]);
        if (g.drainage) add(qdrain, g.drainage[r][c] * N);
      }
      if (glacier > 0.0) {
        torrix::AddToZoneRecord(zoneFZT_QD[0][At(s)][At(k)], 0.0, a, glacier, N);
        torrix::AddToZoneRecord(zoneFZT_QI[0][At(s)][At(k)], 0.0, a, glacier, N);
        torrix::AddToZoneRecord(baseflowZones[At(s)], 0.0, a, glacier, N);
        for (zonalstatistic* t :
             {sb1, sb2, root, infex, gwn, infilt, macro, substeps, gwstand, pond, qdrain})
          if (t) t->AddValue(r, c, s, 0.0, glacier);
        if (immo) immo->AddValue(r, c, s, immobilised, glacier);
      }
    }
  }
}

void unsatzonmodellklasse::AppendControlPointRows(const StepGrids& g, long hour, long day,
                                                  long month, long year) {
  const int row = settings.controlRow, col = settings.controlCol;
  if (pointTables_.empty() || row < 1 || row < firstRow || row > lastRow) return;
  if (partition.MPIRegions && partition.MPIRegions[row][col] != processNumber) return;
  if (g.zones[row][col] == nodata) return;
  using torrix::SoilPointTable;
  auto table = [&](SoilPointTable t) -> torrix::PointTableBuffer& {
    return pointTables_[static_cast<std::size_t>(t)];
  };
  const int n = maxLayerCount;
  const struct {
    SoilPointTable which;
    double*** stack;
  } layered[] = {{SoilPointTable::Qbottom, g.flux},
                 {SoilPointTable::Theta, g.theta},
                 {SoilPointTable::hhyd, g.heads}};
  for (const auto& t : layered) {
    torrix::PointTableRow& r = table(t.which).Append(year, month, day, hour);
    for (int k = 1; k <= n; ++k)
      r.values[At(k)] = t.stack[row][col][k];
  }
  if (!controlComputed_ || SpinUp != 0) return;
  const torrix::ColumnFluxes& f = controlFluxes_;
  {
    torrix::PointTableRow& r = table(SoilPointTable::etr).Append(year, month, day, hour);
    for (int k = 0; k <= n; ++k)
      r.values[At(k)] = f.etrDetail[At(k)];
  }
  {
    torrix::PointTableRow& r = table(SoilPointTable::interflow).Append(year, month, day, hour);
    for (int k = 1; k <= n; ++k)
      r.values[At(k)] = f.interflowDetail[At(k)];
  }
  torrix::PointTableRow& r = table(SoilPointTable::Otherdata).Append(year, month, day, hour);
  const double nd = nodata;
  auto value = [&](double** grid) { return grid ? grid[row][col] : nd; };
  auto named = [&](const std::string& gridName) {
    const int index = FindGrid(gridName.c_str(), false);
    return index > 0 && gridTable[index].data ? gridTable[index].data[row][col] : nd;
  };
  std::vector<double> v{value(g.directflow),
                        value(g.interflow),
                        value(g.baseflow),
                        f.infiltrationLast,
                        named("river_infiltration"),
                        named("river_exfiltration"),
                        value(g.recharge),
                        value(g.uprise),
                        value(g.percolation),
                        value(g.macropore),
                        value(g.drainage),
                        value(g.pond),
                        value(g.excess),
                        value(g.distance),
                        value(g.level),
                        value(g.root),
                        named("albedo"),
                        named("SurfaceEvaporationResistance")};
  for (int j = 1; j <= landuseLayerCount; ++j) {
    const std::string l = std::to_string(j);
    for (const char* stem :
         {"leaf_area_index", "vegetation_coverage_degree", "SurfaceCanopyResistance",
          "SurfaceIntercepResistance", "root_depth", "RoughnessLength"})
      v.push_back(named(stem + l));
  }
  for (std::size_t i = 0; i < v.size() && i + 1 < r.values.size(); ++i)
    r.values[i + 1] = v[i];
}

void unsatzonmodellklasse::FlushFullPointTables() {
  using torrix::SoilPointTable;
  const int n = maxLayerCount;
  for (std::size_t t = 0; t < pointTables_.size(); ++t) {
    torrix::PointTableBuffer& table = pointTables_[t];
    if (!table.Full()) continue;
    const auto which = static_cast<SoilPointTable>(t);
    if (which == SoilPointTable::Otherdata)
      FlushPointTable(table, 1, 6 * landuseLayerCount + 18);
    else if (which == SoilPointTable::etr)
      FlushPointTable(table, 0, n);
    else
      FlushPointTable(table, 1, n);
  }
}

void unsatzonmodellklasse::FlushPointTables() {
  const int n = maxLayerCount;
  using torrix::SoilPointTable;
  for (std::size_t t = 0; t < pointTables_.size(); ++t) {
    const auto which = static_cast<SoilPointTable>(t);
    const int first = which == SoilPointTable::etr ? 0 : 1;
    const int last = which == SoilPointTable::Otherdata ? 6 * landuseLayerCount + 18 : n;
    FlushPointTable(pointTables_[t], first, last);
  }
}

void unsatzonmodellklasse::FlushPointTable(torrix::PointTableBuffer& table, int first, int last) {
  torrix::FlushPointTable(table, first, last, maxLayerCount, log);
}
