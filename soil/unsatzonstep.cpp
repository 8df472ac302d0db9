// unsatzonmodellklasse: the time step. PrepareTimeStep once per model step (date, time line,
// the shift of the flow-time records, the reset of the statistics); RunTimeStep once per
// sub-step: the column step of every own cell (soil/unsatzoncells.cpp), the copy to the member
// cells of hydrologic response units, the per-subbasin sums of the own cells and the rows of the
// control-point tables.
#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/hrurecord.h"
#include "core/procexchange.h"
#include "core/responseunits.h"
#include "core/zonalstatistic.h"
#include "soil/flowtimezonesetup.h"
#include "soil/unsatzon.h"
#include "soil/unsatzonstepgrids.h"
#include "tables/soiltable.h"

#include <algorithm>
#include <iomanip>
#include <string>
#include <vector>

namespace {

std::size_t At(int k) {
  return static_cast<std::size_t>(k);
}

} // namespace

void unsatzonmodellklasse::PrepareTimeStep(long hour, long day, long month, long year) {
  if (flowControl == 0) return;
  currentDate = {hour, day, month, year};
  const long shiftedHour = static_cast<long>(hour + static_cast<long>(minToIntEndHours));
  // An interval below one hour cannot be met more often than every step.
  if (outputInterval <= 1 || shiftedHour % outputInterval == 0)
    *log << std::setw(20) << name << " " << day << "." << month << "." << year << " " << hour
         << ". h "
         << "(time of meteo data)" << optionsTag << "[end-entry]";
  heat.SetInitialProfile(HeatHost());
  ShiftFlowTimeZones();
  for (OwnedStatistics& s : statistics_)
    if (s.statistics) s.statistics->ResetSums();
  for (SoilTracer& tracer : soilTracers)
    if (tracer.statistics.statistics) tracer.statistics.statistics->ResetSums();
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
  if (!members || hruIndex <= 0) return;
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
  std::vector<double***> stacks{g.theta, g.heights, g.heads};
  if (g.flux) stacks.push_back(g.flux);
  if (g.temperature) stacks.push_back(g.temperature);
  for (std::size_t t = 1; t < soilTracers.size(); ++t) {
    const SoilTracer& tracer = soilTracers[t];
    stacks.push_back(tracer.stack);
    for (double** grid : {tracer.directflow, tracer.interflow, tracer.baseflow, tracer.groundwater})
      if (grid) grids.push_back(grid);
  }
  torrix::CopyMemberCells(*this, g.zones, units, members, grids, stacks, n);
}

void unsatzonmodellklasse::AccumulateZones(const StepGrids& g) {
  const int N = std::max(1, subStepCount);
  const double nd = nodata;
  // A table and what its cells add: the grid (none: the table takes only the glacier share
  // of a cell, with 0) and whether its values count once per sub-step.
  struct TableLane {
    zonalstatistic* table;
    double** grid;
    bool perSubStep;
    // The cell's glacier-free share adds its value with the weight of the whole cell, and its
    // glacier share adds nothing.
    bool wholeCell = false;
  };
  // Only switched-on tables take a lane: a table that is off adds nothing, and its lane would
  // still read every cell.
  auto on = [this](const char* key) {
    zonalstatistic* t = StatisticsTable(key);
    return t && t->Active() ? t : nullptr;
  };
  std::vector<TableLane> tables;
  auto addTable = [&](const char* key, double** grid, bool perSubStep) {
    if (zonalstatistic* t = on(key)) tables.push_back({t, grid, perSubStep});
  };
  addTable("SB_1_", g.sb1, false);
  addTable("SB_2_", g.sb2, false);
  addTable("ROOT", g.root, false);
  addTable("INFEX", g.excess, true);
  addTable("GWN", g.recharge, true);
  addTable("MACRO", g.macropore, true);
  addTable("SUBSTEPS", g.substeps, false);
  addTable("INFILT", g.infiltration, true);
  addTable("GWSTAND", g.distance, false);
  addTable("POND", g.pond, false);
  addTable("QDRAIN", g.drainage, true);
  addTable("GWIN", g.riverIn, true);
  addTable("GWEX", g.riverEx, true);
  if (zonalstatistic* t = on("thaw")) {
    const OwnedGrid* thaw = Owned("ThawDepthTMod");
    tables.push_back({t, thaw ? thaw->grid : nullptr, false, true});
  }
  zonalstatistic* immo = on("immo");
  double** glacierNow = nullptr;
  double** glacierOld = nullptr;
  if (immo) {
    glacierNow = gridTable[GetGridIndex("GlacierizedCells")].data;
    glacierOld = gridTable[GetGridIndex("GlacierizedCellsOld")].data;
  }
  // One lane per target, each adding the cells in row order, so that the sums are the same
  // whatever the thread count: the records of QD, of QI and of the base flow, each table, then
  // the table of the immobilised water. The three records go in lanes of their own: together
  // they were the one long lane that the others waited for.
  constexpr int kDirectLane = 0, kInterLane = 1, kBaseLane = 2, kFirstTableLane = 3;
  double** flows[kFirstTableLane] = {}; // by record lane
  flows[kDirectLane] = g.directflow;
  flows[kInterLane] = g.interflow;
  flows[kBaseLane] = g.baseflow;
  const int tableCount = static_cast<int>(tables.size());
  // The groundwater pumped for irrigation, which the QB statistic takes from the base flow:
  // the lane after the others.
  double** const irrigation =
      groundwaterIrrigationZones.empty() ? nullptr : Owned("irrigation_amounts")->grid;
  const int immoLane = immo ? kFirstTableLane + tableCount : -1;
  // Then three lanes per tracer: its records of direct flow, interflow and base flow.
  const int firstTracerLane = kFirstTableLane + tableCount + (immo ? 1 : 0) + (irrigation ? 1 : 0);
  const int tracers = soilTracers.Count();
  const int lanes = firstTracerLane + 3 * tracers;
  const auto addLane = [&](int lane, int r, int first, int last) {
    for (int c = first; c <= last; ++c) {
      if (g.zones[r][c] == nd) continue;
      if (partition.MPIRegions && partition.MPIRegions[r][c] != processNumber) continue;
      const int code = static_cast<int>(g.subbasins[r][c]);
      const int s = code >= 0 && code <= zoneTable.maxZoneCode ? zoneTable.zoneIndex[code] : 0;
      if (s <= 0) continue;
      const double glacier = g.glacier ? std::clamp(g.glacier[r][c], 0.0, 1.0) : 0.0;
      if (lane >= firstTracerLane) {
        // The tracer a flow carried, weighted by that flow: the outlet zone's sx / RelCellSum
        // is the concentration of the water that arrives; a glacier share adds neither.
        if (glacier >= 1.0) continue;
        const int j = lane - firstTracerLane;
        const std::size_t t = At(j / 3 + 1);
        const SoilTracer& tracer = soilTracers[t];
        const int kind = j % 3;
        double** const flow = flows[kind];
        double** const conc = kind == kDirectLane
                                  ? tracer.directflow
                                  : (kind == kInterLane ? tracer.interflow : tracer.baseflow);
        zonerecord& record =
            kind == kBaseLane
                ? soilTracers[t].baseflowZones[At(s)]
                : (kind == kDirectLane ? zoneFZT_QD
                                       : zoneFZT_QI)[t][At(s)][At(FlowTimeZoneOf(r, c))];
        const double water = flow[r][c] * (1.0 - glacier); // [mm per sub-step]
        const double a = RelativeCellArea(r, c);
        record.sx += a * water * conc[r][c];
        record.n += water;
        record.RelCellSum += a * water;
      } else if (lane < kFirstTableLane) {
        const double a = RelativeCellArea(r, c);
        zonerecord& record =
            lane == kBaseLane
                ? baseflowZones[At(s)]
                : (lane == kDirectLane ? zoneFZT_QD
                                       : zoneFZT_QI)[0][At(s)][At(FlowTimeZoneOf(r, c))];
        double** const flow = flows[lane];
        if (glacier < 1.0) torrix::AddToZoneRecord(record, flow[r][c], a, 1.0 - glacier, N);
        if (glacier > 0.0) torrix::AddToZoneRecord(record, 0.0, a, glacier, N);
      } else if (lane < kFirstTableLane + tableCount) {
        const TableLane& t = tables[At(lane - kFirstTableLane)];
        if (t.wholeCell) {
          if (glacier < 1.0 && t.grid) t.table->AddValue(r, c, s, t.grid[r][c], 1.0);
          continue;
        }
        if (glacier < 1.0 && t.grid)
          t.table->AddValue(r, c, s, t.perSubStep ? t.grid[r][c] * N : t.grid[r][c], 1.0 - glacier);
        if (glacier > 0.0) t.table->AddValue(r, c, s, 0.0, glacier);
      } else if (lane != immoLane) {
        const double a = RelativeCellArea(r, c);
        zonerecord& record = groundwaterIrrigationZones[At(s)];
        if (glacier < 1.0)
          torrix::AddToZoneRecord(record, GroundwaterIrrigationOf(r, c, irrigation), a,
                                  1.0 - glacier, N);
        if (glacier > 0.0) torrix::AddToZoneRecord(record, 0.0, a, glacier, N);
      } else {
        double immobilised = 0.0;
        const double now = glacierNow[r][c], old = glacierOld[r][c];
        if (now != old && now >= 0.0 && old >= 0.0) immobilised = (old - now) * g.sb2[r][c];
        if (glacier < 1.0) immo->AddValue(r, c, s, immobilised, 1.0 - glacier);
        if (glacier > 0.0) immo->AddValue(r, c, s, immobilised, glacier);
      }
    }
  };
  // The records become the subbasins' runoff, which the routing's lakes give back to the cells
  // as their ponds: the processes add their cells to them in the order of the cells, so that a
  // run on several processes stays the run on one to the bit. Process 0 holds them.
  std::vector<zonerecord*> running = torrix::RunningRecords(zoneFZT_QD, zoneFZT_QI);
  for (std::vector<zonerecord>* records : {&baseflowZones, &groundwaterIrrigationZones})
    for (zonerecord& z : *records)
      running.push_back(&z);
  for (std::size_t t = 1; t < soilTracers.size(); ++t)
    for (zonerecord& z : soilTracers[t].baseflowZones)
      running.push_back(&z);
  const torrix::CellSpan cells = torrix::OwnCells(*this);
  torrix::px::SumInCellOrder(running,
                             [&] { torrix::ForEachLaneInRowOrder(cells, lanes, addLane); });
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
  struct Layered {
    torrix::PointTableBuffer& table;
    double*** stack;
  };
  std::vector<Layered> layered = {{table(SoilPointTable::Qbottom), g.flux},
                                  {table(SoilPointTable::Theta), g.theta},
                                  {table(SoilPointTable::hhyd), g.heads}};
  // The soil temperatures follow the six tables of the section; methods from 1 on fill them.
  if (g.temperature && heat.settings.heatTransferMethod >= 1)
    layered.push_back({pointTables_[At(kTemperaturePointTable)], g.temperature});
  for (const Layered& t : layered) {
    torrix::PointTableRow& r = t.table.Append(year, month, day, hour);
    for (int k = 1; k <= n; ++k)
      r.values[At(k)] = t.stack[row][col][k];
  }
  soilTracers.AppendPointRows(TracersHost(), hour, day, month, year);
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
  for (std::size_t t = 0; t < pointTables_.size(); ++t)
    if (pointTables_[t].Full()) FlushPointTableAt(t);
  soilTracers.FlushPointTables(true, maxLayerCount, log);
}

void unsatzonmodellklasse::FlushPointTables() {
  for (std::size_t t = 0; t < pointTables_.size(); ++t)
    FlushPointTableAt(t);
  soilTracers.FlushPointTables(false, maxLayerCount, log);
}

void unsatzonmodellklasse::FlushPointTableAt(std::size_t t) {
  using torrix::SoilPointTable;
  // Layers 1..n but for Otherdata (its values) and etr (level 0 the soil evaporation); the
  // temperature table after the six holds layers.
  const auto which = static_cast<SoilPointTable>(t);
  const int first = which == SoilPointTable::etr ? 0 : 1;
  const int last = which == SoilPointTable::Otherdata ? 6 * landuseLayerCount + 18 : maxLayerCount;
  FlushPointTable(pointTables_[t], first, last);
}

void unsatzonmodellklasse::FlushPointTable(torrix::PointTableBuffer& table, int first, int last) {
  torrix::FlushPointTable(table, first, last, maxLayerCount, log);
}
