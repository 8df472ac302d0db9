// schneemodellklasse: the time step. The grids are resolved once per step (ResolveStepGrids);
// the cell loop of core/cellloop.h runs the cell step, which gathers a cell's values for the
// sequence of snowcell.h, lets the glacier part run a glacier cell, stores what it gives and
// hands the pack to the permafrost part.
#include "snow/snowmod.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/hrurecord.h"
#include "core/procexchange.h"
#include "core/responseunits.h"
#include "core/tracerbucket.h"
#include "core/tracerdefinition.h"
#include "core/zonalstatistic.h"
#include "snow/snowcell.h"
#include "tables/landusetable.h"

#include <algorithm>
#include <optional>
#include <vector>

// Advances the snow pack of this process's cells by one time step, then sums and writes the
// results. RunTimeStep first sets what holds for the whole step (melt factor, daylight fractions)
// and clears the sums; ComputeCells then steps the cells row by row. The member grids are both
// start state and result, so a cell may be stepped only once per time step. In spin-up
// CopyResponseUnits has to run before the sums, which read the copied values. Reduction over the
// processes and output come last.
void schneemodellklasse::RunTimeStep(long hour, long day, long month, long year) {
  teilmodellklasse::RunTimeStep(hour, day, month, year);
  if (flowControl == 0) return;
  radiationMeltFactor = SeasonalRadiationMeltFactor(static_cast<int>(day), static_cast<int>(month));
  if (glaciers.On()) glaciers.BeginStep(static_cast<int>(day), static_cast<int>(month));
  ComputeDaylightFraction();
  for (Table& t : tables)
    t.statistics->ResetSums();
  // Entry 0 of moduleTracers is passed over, here and in the later loops over the tracers; with
  // one entry or none the loop does nothing.
  for (std::size_t t = 1; t < moduleTracers.size(); ++t)
    moduleTracers[t].statistics->ResetSums();
  torrix::px::Barrier();

  // Both ways of summing below take this one list, so the row pass and AddGrids cover the same
  // grids with the same nodata rule.
  std::vector<zonalstatistic::GridSum> sums;
  for (Table& t : tables) {
    // A temperature of nodata (no snow) does not count.
    const bool temperature =
        t.grid == grids.packTemperatureGrid || t.grid == grids.surfaceTemperatureGrid;
    sums.push_back(
        {t.statistics.get(), t.grid, temperature ? std::optional<double>(nodata) : std::nullopt});
  }
  // Unless response units copy values or slides move snow afterwards, the tables sum a row as
  // soon as it is computed, while it is in the cache, without a pass of their own.
  std::optional<zonalstatistic::RowPass> rows;
  if (SpinUp == 0 && !slides.On()) rows.emplace(zonalstatistic::CellsOf(*this, zoneGrid), sums);
  ComputeCells(daylight.dayFraction, daylight.nightFraction, rows ? &*rows : nullptr);
  if (rows) {
    rows->End();
  } else {
    // Spin-up takes precedence: with SpinUp set, the slides are not redistributed even when they
    // are on.
    if (SpinUp != 0)
      CopyResponseUnits();
    else
      slides.Redistribute();
    zonalstatistic::AddGrids(zonalstatistic::CellsOf(*this, zoneGrid), sums);
  }
  // Has to follow the copy or the slides, because the weights are read from the solid and liquid
  // grids as they stand now.
  AddTracerSums();
  for (Table& t : tables)
    t.statistics->MPIReduce(year, month, day, hour, 1);
  glaciers.EndStep(hour, day, month, year);
  std::vector<GridOutput> outputs;
  std::vector<int> stacks;
  // Splitting the list changes the order of writing: if outputOrder is 3, 7, 4 and 7 is a stack,
  // then 3 and 4 are written together and 7 after them.
  for (int index : outputOrder)
    if (gridTable[index].stack)
      stacks.push_back(index); // the firn stack: its levels, not only their total
    else
      outputs.push_back({this, index});
  WriteGridOutputs(outputs);
  for (int index : stacks)
    WriteStackOutput(index);
  // The list is used again for the tracers; without the clear the grids above would be written a
  // second time.
  outputs.clear();
  for (std::size_t t = 1; t < moduleTracers.size(); ++t) {
    moduleTracers[t].statistics->MPIReduce(year, month, day, hour, 1);
    outputs.push_back({this, moduleTracers[t].storageGridIndex});
    outputs.push_back({this, moduleTracers[t].fluxGridIndex});
  }
  WriteGridOutputs(outputs);
}

void schneemodellklasse::AddTracerSums() {
  AddTracerTableValues(
      [&](int t, int r, int c) {
        // A concentration weighs with the pack's water, an amount with the cell.
        const bool evaporating = tracerDefinitions[t].evaporating == 1;
        // With 30 solid and 10 liquid an evaporating tracer's concentration gets weight 40; a cell
        // without snow gets weight 0, so its concentration adds nothing.
        const double water = grids.solidGrid[r][c] + grids.liquidGrid[r][c];
        return TracerTableValue{moduleTracers[static_cast<std::size_t>(t)].storageGrid[r][c],
                                evaporating ? water : 1.0};
      },
      [&](int r, int c) { return glaciers.Covers(r, c); }); // glacier cells are the glacier's
}

// Gathers the switches and grid pointers that are the same for every cell of the step. A null
// owners or master means that ComputeCells leaves out that test.
schneemodellklasse::StepGrids schneemodellklasse::ResolveStepGrids(double dayShare,
                                                                   double nightShare) const {
  namespace sn = torrix::snow;
  StepGrids g;
  // The comparison is strict: an interval of 720 is not split, one of 1440 is. Only a split step
  // reads the night temperature in StepCell.
  g.step.daySplit = timeInterval > 720.0;
  g.step.dayShare = dayShare;
  g.step.nightShare = nightShare;
  g.step.radiationMeltFactor = radiationMeltFactor;
  g.step.nodata = nodata;
  g.energy = sn::IsEnergyBalanceMethod(method);
  // All three conditions are needed, since StepCell reads the lake row and the pond grid without
  // testing them again.
  g.lakes = lakeFlowControl != 0 && gridSet.Has(torrix::SnowGrid::lake) && inputGrids.pond;
  g.owners = partition.MPIRegions;
  // Outside spin-up this stays null and every owned cell of the zone grid is computed; in spin-up
  // a cell whose master value is nodata is skipped and left to CopyResponseUnits.
  g.master = SpinUp != 0 ? gridSet[torrix::SnowGrid::hruMaster] : nullptr;
  // The snow-free albedo is the land use's at the date, whatever the albedo grid holds: that
  // grid carries the snow albedo of the last step until a land-use update rewrites it, which
  // happens once a day at most and not at all for a land use that gives its albedo by grid.
  g.landuses = grids.landuseGrid ? parameterTables.landuseTable : nullptr;
  g.landuse = g.landuses != nullptr;
  g.day = static_cast<int>(currentDate.day);
  g.month = static_cast<int>(currentDate.month);
  g.year = static_cast<int>(currentDate.year);
  return g;
}

void schneemodellklasse::ComputeCells(double dayShare, double nightShare,
                                      zonalstatistic::RowPass* tableRows) {
  const StepGrids g = ResolveStepGrids(dayShare, nightShare);
  const double nd = nodata;
  // The owner grid holds doubles, so the process number is converted once for the comparison in
  // the loop.
  const double process = processNumber;
  torrix::ForEachRow(torrix::OwnCells(*this), [&, nd](int r, int first, int last) {
    std::vector<TracerRow> tracers = TracerRows(r);
    const double* zone = zoneGrid[r];
    const double* owner = g.owners ? g.owners[r] : nullptr;
    const double* master = g.master ? g.master[r] : nullptr;
    const SnowRow row = gridSet.Row(r);
    for (int c = first; c <= last; ++c) {
      // A skipped cell keeps the values of the step before in all grids.
      if (owner && owner[c] != process) continue;
      if (zone[c] == nd || (master && master[c] == nd)) continue;
      StepCell(g, row, r, c, tracers);
    }
    // Called only after the last cell of the row, so that the sums see the row's new values.
    if (tableRows) tableRows->Row(r, first, last);
  });
}

// Works on local copies of the cell's state and writes them back at the end, whichever of the
// glacier part or the snow sequence computed them.
void schneemodellklasse::StepCell(const StepGrids& g, const SnowRow& row, int r, int c,
                                  std::vector<TracerRow>& tracers) {
  namespace sn = torrix::snow;
  using Id = torrix::SnowGrid;
  const sn::SnowSettings& s = settings.physics;
  const sn::SnowInputGrids& i = inputGrids;
  const double nd = nodata;
  sn::CellInput in;
  in.water = grids.inputGrid[r][c];
  in.temperature = row[Id::temperature][c];
  if (g.step.daySplit) in.nightTemperature = row[Id::nightTemperature][c];
  in.landuseAlbedo = row[Id::albedo][c];
  if (g.landuse) {
    const double landuse = row[Id::landuse][c];
    // Valid codes run from 1 to the table size less one: with 12 entries, 11 is looked up, while
    // 12, 0 and nodata keep the albedo read from the grid above.
    if (landuse != nd && landuse >= 1.0 && static_cast<std::size_t>(landuse) < g.landuses->size())
      in.landuseAlbedo = (*g.landuses)[static_cast<std::size_t>(landuse)].AlbedoAtDate(
          log, g.day, g.month, g.year, 1, r, c, i.elevation[r][c]);
  }
  in.openWater = g.lakes && row[Id::lake][c] > 0.0 && i.pond[r][c] > 0.0;
  // The grid may be absent, which gives a null row; that and a nodata value both leave the cell
  // without a deposition index.
  const double* deposition = row[Id::depositionIndex];
  in.hasDepositionIndex = deposition && deposition[c] != nd;
  if (in.hasDepositionIndex) in.depositionIndex = deposition[c];
  sn::SnowWeather& w = in.weather;
  w.elevation = i.elevation ? i.elevation[r][c] : 0.0;
  if (const double* wind = row[Id::wind]) w.wind = wind[c];
  if (const double* vapour = row[Id::vapourPressure]) w.vapourPressure = vapour[c];
  if (i.radiationCorrection && i.radiationCorrection[r][c] != nd) {
    w.hasRadiationCorrection = true;
    w.radiationCorrection = i.radiationCorrection[r][c];
  }
  if (g.energy) {
    w.humidity = row[Id::humidity][c];
    w.cloudiness = row[Id::cloudiness][c];
    w.radiation = row[Id::radiation][c];
    const double* surface = row[Id::surfaceTemperature];
    // The flag tells a missing value from a real temperature of 0.
    if (surface && surface[c] != nd) {
      w.hasSurfaceTemperature = true;
      w.surfaceTemperature = surface[c];
    }
  }
  sn::CellState state;
  state.pack.solid = grids.solidGrid[r][c];
  state.pack.liquid = grids.liquidGrid[r][c];
  if (g.energy) {
    state.pack.packTemperature = grids.packTemperatureGrid[r][c];
    state.pack.surfaceTemperature = grids.surfaceTemperatureGrid[r][c];
  }
  state.age = grids.snowAgeGrid[r][c];

  sn::CellResult out;
  // A true result means that the glacier part has computed the cell and filled state and out;
  // otherwise the snow sequence below does so.
  if (glaciers.StepCell(r, c, s, g.step, in, state, out)) {
    // Glacier cells carry no tracer of the rain: their water is the glacier model's.
    for (TracerRow& t : tracers)
      t.flux[c] = 0.0;
  } else {
    // Has to be taken before SnowCellStep, which changes the pack in place. With 20 solid and 2
    // liquid it is 22, the water the stored tracer belongs to before the input joins it.
    const double packBefore = state.pack.solid + state.pack.liquid;
    for (TracerRow& t : tracers) {
      // A missing input grid or a nodata value counts as water without tracer.
      const double cIn = t.input && t.input[c] != nd ? t.input[c] : 0.0;
      t.store[c] = torrix::tracer::SnowBeforeStep(t.rule, t.store[c], cIn, in.water, packBefore);
    }
    out = sn::SnowCellStep(s, g.step, in, state);
    const double packAfter = state.pack.solid + state.pack.liquid;
    for (TracerRow& t : tracers) {
      // The second half of the tracer step needs the outflow and the new pack, so it can only
      // follow SnowCellStep; it splits the tracer into what stays and the concentration that
      // leaves.
      const torrix::tracer::Release release =
          torrix::tracer::SnowAfterStep(t.rule, t.store[c], out.pack.release.outflow, packAfter);
      t.store[c] = release.store;
      t.flux[c] = release.outflowConc;
    }
  }

  // Without a result for this cell the evaporation grid keeps its former value.
  if (double* evaporation = row[Id::snowEvaporation]; out.pack.hasSnowEvaporation && evaporation)
    evaporation[c] = out.pack.snowEvaporation;
  grids.outflowGrid[r][c] = out.pack.release.outflow;
  grids.meltOnlyGrid[r][c] = out.pack.release.meltOnly;
  grids.snowFractionGrid[r][c] = out.water.split.snow;
  grids.rainFractionGrid[r][c] = out.water.split.rain;
  grids.snowDaysGrid[r][c] = out.snowDays;
  grids.snowAgeGrid[r][c] = state.age;
  grids.albedoGrid[r][c] = out.albedo;
  grids.solidGrid[r][c] = state.pack.solid;
  grids.liquidGrid[r][c] = state.pack.liquid;
  grids.totalGrid[r][c] = out.total;
  if (g.energy) {
    grids.packTemperatureGrid[r][c] = state.pack.packTemperature;
    grids.surfaceTemperatureGrid[r][c] = state.pack.surfaceTemperature;
  }
  // Comes last because it takes the pack total this step has just given.
  if (permafrost.On()) permafrost.StepCell(r, c, out.total, s.StepsPerDay());
}

// Collects the grids and stacks first, then hands them over in a single call.
void schneemodellklasse::CopyResponseUnits() {
  std::vector<double***> stacks;
  int levels = 0;
  std::vector<double**> tracerGrids;
  for (std::size_t t = 1; t < moduleTracers.size(); ++t) {
    tracerGrids.push_back(moduleTracers[t].storageGrid);
    tracerGrids.push_back(moduleTracers[t].fluxGrid);
  }
  // A further grid that StepCell fills and later steps or sums read belongs in this list too, else
  // cells skipped in spin-up would keep an old value there.
  std::vector<double**> copied{
      grids.totalGrid,        grids.solidGrid,           grids.liquidGrid,
      grids.snowDaysGrid,     grids.snowAgeGrid,         grids.snowFractionGrid,
      grids.rainFractionGrid, grids.albedoGrid,          grids.outflowGrid,
      grids.meltOnlyGrid,     grids.packTemperatureGrid, grids.surfaceTemperatureGrid};
  // May extend the grid list and set the stacks and their level count, so it has to run before
  // CopyMemberCells gets them.
  glaciers.AddMemberGrids(copied, stacks, levels);
  copied.insert(copied.end(), tracerGrids.begin(), tracerGrids.end());
  torrix::CopyMemberCells(*this, zoneGrid, gridSet[torrix::SnowGrid::hru],
                          gridSet[torrix::SnowGrid::hruMaster], copied, stacks, levels);
}
