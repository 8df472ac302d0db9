// unsatzonmodellklasse: the tracers of the module (header comment of soil/unsatzon.h): the
// set-up of their stacks, grids, tables and links, what a cell's column step reads and leaves
// (soil/columnstep.h, soil/soiltracers.h), the concentration grids, the runoff concentration
// of the tracers and the control-point rows. The water's own parts are in the other files of
// the module; the runoff tables, flow-time records and the state file carry every tracer t =
// 0..T.
//
// The stack levels run 0..n: level 0 is the water on the surface, which the column step fills
// and empties with the water (the lakes read it too), so a stack of levels 1..n only would lose
// it.
//
// The concentration grids "_CONC_QD_<t>_" and "_CONC_QI_<t>_" hold concentrations of the
// module sub-step, the tracer that left with the cell's direct flow (interflow) over that water,
// as the surface routing and the flow-time records read them; "_CONC_QB_<t>_" is their
// companion for the base flow, so that the subbasins' base-flow concentration is weighted by
// the same water as the base flow itself.
//
// Releases: ClearTracers, which the application calls before the state file is written, writes
// the control-point rows and statistics; the stacks must still be in the grid table when the
// state file fingerprints its start-state grids, and the runoff tables when it stores the
// tracers' flow-time records and storages, so they go with the module's other grids.
#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "core/stringtools.h"
#include "core/tracerdefinition.h"
#include "core/tracertools.h"
#include "core/zonalstatistic.h"
#include "soil/unsatzon.h"
#include "soil/unsatzonstepgrids.h"
#include "tables/soiltable.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {

std::size_t StackLevel(int k) {
  return static_cast<std::size_t>(k);
}

// The stack of other than n levels.
constexpr int kStackLevelsCode = 13;
// A control-point table that cannot be created.
constexpr int kTracerPointFileCode = 65;
// The concentration of layer 1 without water, and of a control-point layer without water.
constexpr double kNoWaterConcentration = 99999.0;
constexpr double kNoWaterPointValue = 1e9;

} // namespace

void unsatzonmodellklasse::InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                                           statisticsregistry* /*registry*/, int /*capacity*/) {
  int result = 0;
  if (flowControl != 0) {
    try {
      tracerCount = n;
      tracerDefinitions = n > 0 ? definitions : nullptr;
      InitFlowTimeZones();
      InitSoilTracers(definitions);
      CheckRiverBedGrids();
      SetUpRiverExchange();
      // The river-link records exist whenever the module runs; the getter hands them out only
      // to a run with groundwater, which the application says only after this call.
      flowTables.Allocate(n, zoneTable.zoneCount, true);
      InitBaseflowRunoff();
      // The state file replaces the start values of the flow-time zones and storages.
      if (storageReadControl == 1) ReadStorageFile();
      // Read control 3 reads the grids and stacks and, through the routing, the routing's
      // block of the same file: the file's date and records tie them to one moment.
      if (storageReadControl == 3) CheckStateFileMoment();
    } catch (int code) {
      result = code;
    } catch (const std::bad_alloc&) {
      result = 81;
    } catch (...) {
      result = torrix::kOtherFailureCode;
    }
  }
  *status = result;
}

void unsatzonmodellklasse::ReleaseTracers(bool releaseEntries) {
  for (SoilTracer& tracer : soilTracers)
    tracer.statistics.Free();
  soilTracers.clear();
  // A stack's entry copies its level 1 again for whoever takes the entry next.
  for (const OwnedGrid& g : tracerGrids_)
    if (releaseEntries && g.stack && g.index > 0 && gridTable) gridTable[g.index].noStackCopy = 0;
  tracerGrids_.Release(releaseEntries);
  moduleTracers.clear();
}

void unsatzonmodellklasse::InitSoilTracers(tracerdefinition* definitions) {
  // A second set-up starts afresh.
  ReleaseTracers(true);
  if (tracerCount <= 0) return;
  const std::size_t count = static_cast<std::size_t>(tracerCount) + 1;
  soilTracers.resize(count);
  moduleTracers.resize(count);
  for (int t = 1; t <= tracerCount; ++t)
    MakeSoilTracer(t, definitions[t]);
  UpdateTracerConcentrations(true);
}

void unsatzonmodellklasse::MakeSoilTracer(int t, const tracerdefinition& d) {
  SoilTracer& tracer = soilTracers[static_cast<std::size_t>(t)];
  moduletracer& base = moduleTracers[static_cast<std::size_t>(t)];
  tracer.definition = &d;
  const int n = maxLayerCount;
  const std::string number = std::to_string(t);
  // The extensions are taken whole, unlike the module base's three characters.
  const std::string stem = d.path + d.name.substr(0, 3) + name.substr(0, 5) + ".";
  base.statisticsFileName = stem + d.statext;
  base.gridFileName = stem + d.gridext;

  tracer.statistics.Open(*this, registry_, registryCapacity_, base.statisticsFileName, d.statcode,
                         99, "tracer concentration for tracer " + number + " (" + d.name + ") ",
                         name);
  OpenTracerPointTable(tracer, t);

  OwnedGrid stack;
  stack.registryName = "concstor_tracer_" + number + "_" + name;
  stack.firstRow = firstRow;
  stack.lastRow = lastRow;
  stack.levels = n;
  OwnedGrid& kept = tracerGrids_.Keep(std::move(stack));
  const bool read = storageReadControl == 1 || storageReadControl == 3;
  if (read) {
    const int levels = ReadStack(base.gridFileName.c_str(), &kept.stack, false);
    if (levels != n) {
      *log << "FATAL: wrong number of levels in stack " << base.gridFileName << " (there are "
           << levels << " levels, it must be " << n << "[end-entry]";
      throw kStackLevelsCode;
    }
  } else {
    kept.stack = BandGrids().Stack(0.0);
    double*** const theta = Owned("theta")->stack;
    double** level = Owned("groundwater_level")->grid;
    const bool evaporating = d.evaporating != 0;
    torrix::ForEachCell(torrix::BandCells(*this), [&](int r, int c) {
      if (!IsOwnCell(r, c)) return;
      const soil_table_entry& soil = SoilOf(r, c);
      const int g = static_cast<int>(level[r][c]);
      double* v = kept.stack[r][c];
      v[0] = 0.0;
      for (int k = 1; k <= n; ++k) {
        const double conc = k < g ? d.soilini : d.gwini;
        v[k] = evaporating ? conc : theta[r][c][k] * 1000.0 * soil.thickness[StackLevel(k)] * conc;
      }
    });
  }
  kept.companion = AllocMatrix(firstRow, lastRow, 0, ncols, nrows);
  for (long r = firstRow; r <= lastRow; ++r)
    std::fill_n(kept.companion[r], ncols + 1, nodata);
  tracerGrids_.Register(kept, base.gridFileName, d.gridcode, read);
  // The entry's grid is the concentration, not a copy of the stack's level 1.
  gridTable[kept.index].noStackCopy = 1;
  tracer.stack = kept.stack;
  tracer.concentration = kept.companion;
  base.storageGridIndex = kept.index;
  base.storageGrid = kept.companion;

  using Fill = torrix::OwnedGrids::Fill;
  tracer.directflow =
      tracerGrids_.Make("_CONC_QD_" + number + "_", "", 0, firstRow, lastRow, 0.0, Fill::OwnCells)
          .grid;
  tracer.interflow =
      tracerGrids_.Make("_CONC_QI_" + number + "_", "", 0, firstRow, lastRow, 0.0, Fill::OwnCells)
          .grid;
  tracer.baseflow =
      tracerGrids_.Make("_CONC_QB_" + number + "_", "", 0, firstRow, lastRow, 0.0, Fill::OwnCells)
          .grid;

  tracer.baseflowZones.assign(static_cast<std::size_t>(zoneTable.zoneCount) + 1, zonerecord{});
  tracer.groundwater = nullptr;
  if (groundwaterSwitch != 0) {
    const std::string layer1 = "concstor_tracer_" + number + "_layer_1_groundwater_flow";
    tracer.groundwater = gridTable[GetGridIndex(layer1.c_str())].data;
  }
}

void unsatzonmodellklasse::OpenTracerPointTable(SoilTracer& tracer, int t) {
  const int row = settings.controlRow, col = settings.controlCol;
  if (row <= 0 || row < firstRow || row > lastRow) return;
  if (partition.MPIRegions && partition.MPIRegions[row][col] != processNumber) return;
  const tracerdefinition& d = *tracer.definition;
  const int n = maxLayerCount;
  const std::string file = d.path + d.name.substr(0, 3) + "point." + d.statext;
  std::string header = torrix::FormatText("YY\tMM\tDD\tHH\ttracer concentration for tracer %d (%s) "
                                          "[%d][%d]",
                                          t, d.name.c_str(), row, col);
  for (int k = 1; k <= n; ++k)
    header += torrix::FormatText("[%d]\t", k);
  header += "\n";
  std::FILE* f = std::fopen(file.c_str(), "w");
  const bool written = f && std::fputs(header.c_str(), f) >= 0;
  if (!f || std::fclose(f) != 0 || !written) {
    *log << "FATAL: error opening tracer concentration file " << file << "[end-entry]";
    throw kTracerPointFileCode;
  }
  tracer.point.emplace(file, n, n);
}

void unsatzonmodellklasse::UpdateTracerConcentrations(bool groundwaterLayer) {
  if (soilTracers.empty()) return;
  const int n = maxLayerCount;
  double*** theta = Owned("theta")->stack;
  double** level = Owned("groundwater_level")->grid;
  for (std::size_t t = 1; t < soilTracers.size(); ++t) {
    SoilTracer& tracer = soilTracers[t];
    const tracerdefinition& d = *tracer.definition;
    torrix::ForEachCell(torrix::BandCells(*this), [&](int r, int c) {
      if (!IsOwnCell(r, c)) {
        tracer.concentration[r][c] = nodata;
        return;
      }
      const int k = groundwaterLayer ? std::clamp(static_cast<int>(level[r][c]), 1, n) : 1;
      const double value = tracer.stack[r][c][k];
      if (d.evaporating != 0) {
        tracer.concentration[r][c] = value;
        return;
      }
      const double water = theta[r][c][k] * 1000.0 * SoilOf(r, c).thickness[StackLevel(k)]; // [mm]
      if (groundwaterLayer)
        tracer.concentration[r][c] =
            water > 0.0 ? torrix::CapAtMaxConc(value, water, d.max_conc) / water : 0.0;
      else
        tracer.concentration[r][c] =
            theta[r][c][1] <= 0.0001 ? kNoWaterConcentration : value / water;
    });
  }
}

void unsatzonmodellklasse::BindTracerInputs() {
  if (soilTracers.empty()) return;
  const std::string water = inputGridIndex > 0 ? gridTable[inputGridIndex].registryName : "";
  const bool irrigationOn = parameterTables.irrigationTable != nullptr;
  for (int t = 1; t < static_cast<int>(soilTracers.size()); ++t) {
    // The concentration of the water input, from whichever module made that water.
    inputs.Take(torrix::InputConcentrationName(t, water, irrigationOn),
                &moduleTracers[static_cast<std::size_t>(t)].inputGrid);
    // The silting-up water: the surface store's concentration, which the surface routing
    // keeps, or that of the silting-up module's direct runoff. Without it the water carries
    // no tracer.
    const std::string silting = (siltingUpKind == 1 ? "concstor_tracer_" : "concflux_tracer_") +
                                std::to_string(t) + "_SiltingUpModel";
    const int index = FindGrid(silting.c_str(), false);
    soilTracers[static_cast<std::size_t>(t)].siltingUp =
        index > 0 ? gridTable[index].data : nullptr;
  }
}

void unsatzonmodellklasse::FillCellTracers(const StepGrids& g, int r, int c,
                                           torrix::ColumnTracerCell* cells,
                                           torrix::ColumnTracerState* states) const {
  const double nd = nodata;
  auto value = [&](double** grid) { return grid && grid[r][c] != nd ? grid[r][c] : 0.0; };
  const riverlinkrecord* records =
      g.riverLinks && !riverLinks_.empty() ? flowTables.riverLinks.data() : nullptr;
  const int link = records ? riverLinks_[LinkCell(r, c)].index : 0;
  for (std::size_t t = 1; t < soilTracers.size(); ++t) {
    const SoilTracer& tracer = soilTracers[t];
    torrix::ColumnTracerCell& cell = cells[t - 1];
    cell.definition = tracer.definition;
    cell.cIn = value(moduleTracers[t].inputGrid);
    cell.cSiltingUp = value(tracer.siltingUp);
    cell.cRiver = link > 0 && t < std::size(records[link].flows) ? records[link].flows[t] : 0.0;
    torrix::ColumnTracerState& state = states[t - 1];
    state.values = tracer.stack[r][c];
    state.cGroundwater = value(tracer.groundwater);
  }
}

void unsatzonmodellklasse::StoreCellTracers(int r, int c, const torrix::ColumnFluxes& f,
                                            const torrix::ColumnTracerState* states) const {
  auto concentration = [](double amount, double water) {
    return water > 0.0 ? amount / water : 0.0;
  };
  for (std::size_t t = 1; t < soilTracers.size() && t <= f.tracers.size(); ++t) {
    const SoilTracer& tracer = soilTracers[t];
    const torrix::ColumnTracerFluxes& moved = f.tracers[t - 1];
    tracer.directflow[r][c] = concentration(moved.direct, f.directflow);
    tracer.interflow[r][c] = concentration(moved.interflow, f.interflow);
    tracer.baseflow[r][c] = concentration(moved.baseflow, f.baseflow);
    if (tracer.groundwater) tracer.groundwater[r][c] = states[t - 1].cGroundwater;
  }
}

void unsatzonmodellklasse::ConcentrateTracers(int s, double oldDirect, double oldInter) {
  const std::size_t i = static_cast<std::size_t>(s);
  const bool passThrough = surfaceRoutingActive != 0;
  struct Storage {
    const torrix::FlowTimeTable& records;
    double** inflow;  // QD or QI
    double** outflow; // the storage
    double recession;
    double oldOutflow;
  };
  const Storage storages[] = {{zoneFZT_QD, flowTables.QD.Table(), flowTables.QDStorage.Table(),
                               settings.subbasins.kelsqd[i], oldDirect},
                              {zoneFZT_QI, flowTables.QI.Table(), flowTables.QIStorage.Table(),
                               settings.subbasins.kelsqi[i], oldInter}};
  double** QBb = flowTables.QBb.Table();
  double** Qg = flowTables.Qg.Table();
  for (std::size_t t = 1; t < soilTracers.size(); ++t) {
    double carried = 0.0; // by the storages' outflows [conc x mm per step]
    for (const Storage& st : storages) {
      st.inflow[t][i] = torrix::ZoneOutflow(st.records[t][i][1]);
      const double k = torrix::StorageFactor(timeInterval, st.recession, passThrough);
      const double O = st.outflow[0][i];
      const double mixed =
          st.inflow[0][i] * st.inflow[t][i] * (1.0 - k) + st.oldOutflow * st.outflow[t][i] * k;
      st.outflow[t][i] = O > 0.0 ? mixed / O : 0.0;
      carried += O * st.outflow[t][i];
    }
    QBb[t][i] = torrix::ZoneOutflow(soilTracers[t].baseflowZones[i]);
    // The glacier runoff in Qg[0] carries no tracer.
    const double total = QBb[0][i] * QBb[t][i] + carried;
    Qg[t][i] = Qg[0][i] > 0.0 ? total / Qg[0][i] : 0.0;
  }
}

void unsatzonmodellklasse::AppendTracerPointRows(long hour, long day, long month, long year) {
  const int row = settings.controlRow, col = settings.controlCol;
  const int n = maxLayerCount;
  const double* theta = Owned("theta")->stack[row][col];
  const soil_table_entry& soil = SoilOf(row, col);
  for (std::size_t t = 1; t < soilTracers.size(); ++t) {
    SoilTracer& tracer = soilTracers[t];
    if (!tracer.point) continue;
    const double* v = tracer.stack[row][col];
    torrix::PointTableRow& out = tracer.point->Append(year, month, day, hour);
    for (int k = 1; k <= n; ++k) {
      double value = v[k];
      if (tracer.definition->evaporating == 0)
        value = theta[k] > 1e-5 ? v[k] / (soil.thickness[StackLevel(k)] * 1000.0 * theta[k])
                                : kNoWaterPointValue;
      out.values[StackLevel(k)] = value;
    }
  }
}

void unsatzonmodellklasse::FlushTracerPointTables(bool fullOnly) {
  for (SoilTracer& tracer : soilTracers)
    if (tracer.point && (!fullOnly || tracer.point->Full()))
      FlushPointTable(*tracer.point, 1, maxLayerCount);
}

void unsatzonmodellklasse::ClearTracers() {
  if (flowControl == 0) return;
  if (setUp_) FlushTracerPointTables(false);
  for (SoilTracer& tracer : soilTracers) {
    tracer.point.reset();
    tracer.statistics.Free();
  }
}
