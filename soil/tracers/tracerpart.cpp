// The soil model's tracers: the set-up of their stacks, grids, tables and links, their release,
// the concentration grids and the concentrations of the water input.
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
// Releases: the model's ClearTracers, which the application calls before the state file is
// written, writes the control-point rows and statistics; the stacks must still be in the grid
// table when the state file fingerprints its start-state grids, and the runoff tables when it
// stores the tracers' flow-time records and storages, so they go with the model's other grids.
#include "soil/tracers/tracerpart.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/stringtools.h"
#include "core/teilmod.h"
#include "core/tracerdefinition.h"
#include "core/tracertools.h"
#include "core/zonalstatistic.h"
#include "tables/soiltable.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

namespace torrix {

namespace {

std::size_t StackLevel(int k) {
  return static_cast<std::size_t>(k);
}

// The stack of other than n levels.
constexpr int kStackLevelsCode = 13;
// A control-point table that cannot be created.
constexpr int kTracerPointFileCode = 65;
// The concentration of layer 1 without water.
constexpr double kNoWaterConcentration = 99999.0;

const soil_table_entry& SoilOf(const SoilTracersHost& host, int row, int col) {
  return (*host.grids.module.parameterTables
               .soilTable)[static_cast<std::size_t>(host.soilTypes[row][col])];
}

} // namespace

SoilTracers::SoilTracers(teilmodellklasse& owner)
    : owner_(owner),
      grids_(owner, "no free grid left. please contact the author to set the number of grids to "
                    "a larger value 1000") {}

void SoilTracers::Release(bool releaseEntries) {
  teilmodellklasse& module = owner_;
  for (SoilTracer& tracer : list_)
    tracer.statistics.Free();
  list_.clear();
  // A stack's entry copies its level 1 again for whoever takes the entry next.
  for (const OwnedGrid& g : grids_)
    if (releaseEntries && g.stack && g.index > 0 && module.gridTable)
      module.gridTable[g.index].noStackCopy = 0;
  grids_.Release(releaseEntries);
  module.moduleTracers.clear();
}

void SoilTracers::SetUp(const SoilTracersHost& host, tracerdefinition* definitions,
                        statisticsregistry* registry, int capacity) {
  teilmodellklasse& module = host.grids.module;
  // A second set-up starts afresh.
  Release(true);
  if (module.tracerCount <= 0) return;
  const std::size_t count = static_cast<std::size_t>(module.tracerCount) + 1;
  list_.resize(count);
  module.moduleTracers.resize(count);
  for (int t = 1; t <= module.tracerCount; ++t)
    Make(host, t, definitions[t], registry, capacity);
  UpdateConcentrations(host, true);
}

void SoilTracers::Make(const SoilTracersHost& host, int t, const tracerdefinition& d,
                       statisticsregistry* registry, int capacity) {
  teilmodellklasse& module = host.grids.module;
  SoilTracer& tracer = list_[static_cast<std::size_t>(t)];
  moduletracer& base = module.moduleTracers[static_cast<std::size_t>(t)];
  tracer.definition = &d;
  const int n = host.grids.layers;
  const std::string number = std::to_string(t);
  // The extensions are taken whole, unlike the module base's three characters.
  const std::string stem = d.path + d.name.substr(0, 3) + module.name.substr(0, 5) + ".";
  base.statisticsFileName = stem + d.statext;
  base.gridFileName = stem + d.gridext;

  tracer.statistics.Open(module, registry, capacity, base.statisticsFileName, d.statcode, 99,
                         "tracer concentration for tracer " + number + " (" + d.name + ") ",
                         module.name);
  OpenPointTable(host, tracer, t);

  const long firstRow = module.firstRow, lastRow = module.lastRow;
  OwnedGrid stack;
  stack.registryName = "concstor_tracer_" + number + "_" + module.name;
  stack.firstRow = firstRow;
  stack.lastRow = lastRow;
  stack.levels = n;
  OwnedGrid& kept = grids_.Keep(std::move(stack));
  const bool read = module.storageReadControl == 1 || module.storageReadControl == 3;
  if (read) {
    const int levels = module.ReadStack(base.gridFileName.c_str(), &kept.stack, false);
    if (levels != n) {
      *module.log << "FATAL: wrong number of levels in stack " << base.gridFileName
                  << " (there are " << levels << " levels, it must be " << n << "[end-entry]";
      throw kStackLevelsCode;
    }
  } else {
    kept.stack = host.grids.Stack(0.0);
    double*** const theta = host.grids.Find("theta")->stack;
    double** level = host.grids.Find("groundwater_level")->grid;
    const bool evaporating = d.evaporating != 0;
    ForEachCell(BandCells(module), [&](int r, int c) {
      if (!module.IsOwnCell(r, c)) return;
      const soil_table_entry& soil = SoilOf(host, r, c);
      const int g = static_cast<int>(level[r][c]);
      double* v = kept.stack[r][c];
      v[0] = 0.0;
      for (int k = 1; k <= n; ++k) {
        const double conc = k < g ? d.soilini : d.gwini;
        v[k] = evaporating ? conc : theta[r][c][k] * 1000.0 * soil.thickness[StackLevel(k)] * conc;
      }
    });
  }
  kept.companion = module.AllocMatrix(firstRow, lastRow, 0, module.ncols, module.nrows);
  for (long r = firstRow; r <= lastRow; ++r)
    std::fill_n(kept.companion[r], module.ncols + 1, module.nodata);
  grids_.Register(kept, base.gridFileName, d.gridcode, read);
  // The entry's grid is the concentration, not a copy of the stack's level 1.
  module.gridTable[kept.index].noStackCopy = 1;
  tracer.stack = kept.stack;
  tracer.concentration = kept.companion;
  base.storageGridIndex = kept.index;
  base.storageGrid = kept.companion;

  using Fill = OwnedGrids::Fill;
  auto flow = [&](SoilTracersGrid id) {
    const std::string name = MemberName(torrix::SpecOf(kSoilTracersGrids, id).name, t);
    return grids_.Make(name, "", 0, firstRow, lastRow, 0.0, Fill::OwnCells).grid;
  };
  tracer.directflow = flow(SoilTracersGrid::directflow);
  tracer.interflow = flow(SoilTracersGrid::interflow);
  tracer.baseflow = flow(SoilTracersGrid::baseflow);

  tracer.baseflowZones.assign(static_cast<std::size_t>(module.zoneTable.zoneCount) + 1,
                              zonerecord{});
  tracer.groundwater = nullptr;
  if (host.groundwater) {
    GridSet<SoilTracersGrid> found(kSoilTracersGrids);
    found.Need(SoilTracersGrid::groundwater, t);
    found.Resolve(module);
    tracer.groundwater = found.At(SoilTracersGrid::groundwater, t);
  }
}

void SoilTracers::OpenPointTable(const SoilTracersHost& host, SoilTracer& tracer, int t) {
  const teilmodellklasse& module = host.grids.module;
  const int row = host.controlRow, col = host.controlCol;
  if (row <= 0 || row < module.firstRow || row > module.lastRow) return;
  if (module.partition.MPIRegions && module.partition.MPIRegions[row][col] != module.processNumber)
    return;
  const tracerdefinition& d = *tracer.definition;
  const int n = host.grids.layers;
  const std::string file = d.path + d.name.substr(0, 3) + "point." + d.statext;
  std::string header = FormatText("YY\tMM\tDD\tHH\ttracer concentration for tracer %d (%s) "
                                  "[%d][%d]",
                                  t, d.name.c_str(), row, col);
  for (int k = 1; k <= n; ++k)
    header += FormatText("[%d]\t", k);
  header += "\n";
  std::FILE* f = std::fopen(file.c_str(), "w");
  const bool written = f && std::fputs(header.c_str(), f) >= 0;
  if (!f || std::fclose(f) != 0 || !written) {
    *module.log << "FATAL: error opening tracer concentration file " << file << "[end-entry]";
    throw kTracerPointFileCode;
  }
  tracer.point.emplace(file, n, n);
}

void SoilTracers::UpdateConcentrations(const SoilTracersHost& host, bool groundwaterLayer) {
  if (list_.empty()) return;
  const teilmodellklasse& module = host.grids.module;
  const int n = host.grids.layers;
  const double nodata = module.nodata;
  double*** theta = host.grids.Find("theta")->stack;
  double** level = host.grids.Find("groundwater_level")->grid;
  for (std::size_t t = 1; t < list_.size(); ++t) {
    SoilTracer& tracer = list_[t];
    const tracerdefinition& d = *tracer.definition;
    ForEachCell(BandCells(module), [&](int r, int c) {
      if (!module.IsOwnCell(r, c)) {
        tracer.concentration[r][c] = nodata;
        return;
      }
      const int k = groundwaterLayer ? std::clamp(static_cast<int>(level[r][c]), 1, n) : 1;
      const double value = tracer.stack[r][c][k];
      if (d.evaporating != 0) {
        tracer.concentration[r][c] = value;
        return;
      }
      const double water =
          theta[r][c][k] * 1000.0 * SoilOf(host, r, c).thickness[StackLevel(k)]; // [mm]
      if (groundwaterLayer)
        tracer.concentration[r][c] =
            water > 0.0 ? CapAtMaxConc(value, water, d.max_conc) / water : 0.0;
      else
        tracer.concentration[r][c] =
            theta[r][c][1] <= 0.0001 ? kNoWaterConcentration : value / water;
    });
  }
}

void SoilTracers::BindInputs(int inputIndex, int siltingUpKind) {
  if (list_.empty()) return;
  teilmodellklasse& module = owner_;
  const std::string water = inputIndex > 0 ? module.gridTable[inputIndex].registryName : "";
  const bool irrigationOn = module.parameterTables.irrigationTable != nullptr;
  for (int t = 1; t < static_cast<int>(list_.size()); ++t) {
    // The concentration of the water input, from whichever module made that water.
    module.inputs.Take(InputConcentrationName(t, water, irrigationOn),
                       &module.moduleTracers[static_cast<std::size_t>(t)].inputGrid);
    // The silting-up water: the surface store's concentration, which the surface routing
    // keeps, or that of the silting-up module's direct runoff. Without it the water carries
    // no tracer.
    const SoilTracersGrid silting =
        siltingUpKind == 1 ? SoilTracersGrid::siltingUpStorage : SoilTracersGrid::siltingUpFlux;
    GridSet<SoilTracersGrid> found(kSoilTracersGrids);
    found.Need(silting, t);
    found.Resolve(module);
    list_[static_cast<std::size_t>(t)].siltingUp = found.At(silting, t);
  }
}

} // namespace torrix
