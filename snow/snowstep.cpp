// schneemodellklasse: the time step. Grids are the module's handles, resolved at set-up; the
// cell loop of core/cellloop.h gathers each cell's values for the sequence of snowcell.h and
// stores what it gives.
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

void schneemodellklasse::RunTimeStep(long hour, long day, long month, long year) {
  teilmodellklasse::RunTimeStep(hour, day, month, year);
  if (flowControl == 0) return;
  radiationMeltFactor = SeasonalRadiationMeltFactor(static_cast<int>(day), static_cast<int>(month));
  if (glacierGrid) {
    snowRadiationFactor =
        SeasonalSnowRadiationFactor(static_cast<int>(day), static_cast<int>(month));
    iceRadiationFactor = SeasonalIceRadiationFactor(static_cast<int>(day), static_cast<int>(month));
  }
  ComputeDaylightFraction();
  for (Table& t : tables)
    t.statistics->ResetSums();
  for (std::size_t t = 1; t < moduleTracers.size(); ++t)
    moduleTracers[t].statistics->ResetSums();
  torrix::px::Barrier();

  std::vector<zonalstatistic::GridSum> sums;
  for (Table& t : tables) {
    // A temperature of nodata (no snow) does not count.
    const bool temperature = t.grid == packTemperatureGrid || t.grid == surfaceTemperatureGrid;
    sums.push_back(
        {t.statistics.get(), t.grid, temperature ? std::optional<double>(nodata) : std::nullopt});
  }
  // Unless response units copy values or slides move snow afterwards, the tables sum a row as
  // soon as it is computed, while it is in the cache, without a pass of their own.
  std::optional<zonalstatistic::RowPass> rows;
  if (SpinUp == 0 && !slides.on) rows.emplace(zonalstatistic::CellsOf(*this, zoneGrid), sums);
  ComputeCells(daylight.dayFraction, daylight.nightFraction, rows ? &*rows : nullptr);
  if (rows) {
    rows->End();
  } else {
    if (SpinUp != 0)
      CopyResponseUnits();
    else
      RedistributeSnow();
    zonalstatistic::AddGrids(zonalstatistic::CellsOf(*this, zoneGrid), sums);
  }
  AddTracerSums();
  for (Table& t : tables)
    t.statistics->MPIReduce(year, month, day, hour, 1);
  const bool dynamic = glacierGrid && torrix::snow::IsDynamicGlacierMethod(glacier.cell.method);
  if (dynamic) AddGlacierMassBalance();
  if (glacierGrid) GlacierStatisticsAndStorages(hour, day, month, year);
  if (dynamic && IsGlacierEvaluationStep(hour, day, month)) GlacierYear();
  std::vector<GridOutput> outputs;
  std::vector<int> stacks;
  for (int index : outputOrder)
    if (gridTable[index].stack)
      stacks.push_back(index); // the firn stack: its levels, not only their total
    else
      outputs.push_back({this, index});
  WriteGridOutputs(outputs);
  for (int index : stacks)
    WriteStackOutput(index);
  outputs.clear();
  for (std::size_t t = 1; t < moduleTracers.size(); ++t) {
    moduleTracers[t].statistics->MPIReduce(year, month, day, hour, 1);
    outputs.push_back({this, moduleTracers[t].storageGridIndex});
    outputs.push_back({this, moduleTracers[t].fluxGridIndex});
  }
  WriteGridOutputs(outputs);
}

void schneemodellklasse::AddTracerSums() {
  const double nd = nodata;
  AddTracerTableValues(
      [&](int t, int r, int c) {
        // A concentration weighs with the pack's water, an amount with the cell.
        const bool evaporating = tracerDefinitions[t].evaporating == 1;
        const double water = solidGrid[r][c] + liquidGrid[r][c];
        return TracerTableValue{moduleTracers[static_cast<std::size_t>(t)].storageGrid[r][c],
                                evaporating ? water : 1.0};
      },
      [&](int r, int c) { // glacier cells are the glacier's
        return glacierGrid && glacierGrid[r] && glacierGrid[r][c] != nd && glacierGrid[r][c] > 0.0;
      });
}

void schneemodellklasse::ComputeCells(double dayShare, double nightShare,
                                      zonalstatistic::RowPass* tableRows) {
  namespace sn = torrix::snow;
  const sn::SnowSettings& s = settings.physics;
  sn::CellStep step;
  step.daySplit = timeInterval > 720.0;
  step.dayShare = dayShare;
  step.nightShare = nightShare;
  step.radiationMeltFactor = radiationMeltFactor;
  step.nodata = nodata;
  const bool energy = sn::IsEnergyBalanceMethod(method);
  const bool deposition = depositionIndexGrid != nullptr;
  const double nd = nodata;
  double** const master = SpinUp != 0 ? hruMasterGrid : nullptr;
  const bool lakes = lakeFlowControl != 0 && lakeGrid && pondGrid;

  // The snow-free albedo is the land use's at the date, whatever the albedo grid holds: that
  // grid carries the snow albedo of the last step until a land-use update rewrites it, which
  // happens once a day at most and not at all for a land use that gives its albedo by grid.
  const std::vector<landuse_table_entry>* landuses =
      landuseGrid ? parameterTables.landuseTable : nullptr;
  const int day = static_cast<int>(currentDate.day), month = static_cast<int>(currentDate.month),
            year = static_cast<int>(currentDate.year);

  const double process = processNumber;
  torrix::ForEachRow(torrix::OwnCells(*this), [&, nd](int r, int first, int last) {
    std::vector<TracerRow> tracers = TracerRows(r);
    // Row pointers, hoisted: the cells of a row touch these only.
    auto row = [r](double** g) { return g ? g[r] : nullptr; };
    const double* zone = zoneGrid[r];
    const double* owner = row(partition.MPIRegions);
    const double* masterRow = row(master);
    const double* input = inputGrid[r];
    const double* temperature = temperatureGrid[r];
    const double* night = row(nightTemperatureGrid);
    double* albedo = albedoGrid[r];
    const double* landuse = landuses ? landuseGrid[r] : nullptr;
    double* solid = solidGrid[r];
    double* liquid = liquidGrid[r];
    double* totalRow = totalGrid[r];
    double* snowDays = snowDaysGrid[r];
    double* snowAge = snowAgeGrid[r];
    double* packTemperature = row(packTemperatureGrid);
    double* surfaceTemperature = row(surfaceTemperatureGrid);
    double* snowFraction = snowFractionGrid[r];
    double* rainFraction = rainFractionGrid[r];
    double* outflow = outflowGrid[r];
    double* meltOnly = meltOnlyGrid[r];
    double* snowEvaporation = row(snowEvaporationGrid);
    const double* depositionIndex = row(depositionIndexGrid);
    const double* elevation = row(elevationGrid);
    const double* wind = row(windGrid);
    const double* vapour = row(vapourPressureGrid);
    const double* correction = row(radiationCorrectionGrid);
    const double* humidity = row(humidityGrid);
    const double* cloudiness = row(cloudinessGrid);
    const double* radiation = row(radiationGrid);
    const double* surfaceInput = row(surfaceTemperatureInput);
    const double* lake = lakes ? lakeGrid[r] : nullptr;
    const double* pond = lakes ? pondGrid[r] : nullptr;
    const double* glacierRow = row(glacierGrid);
    double* glacierOld = row(glacierizedOldGrid);
    double* meltFirn = row(meltFirnGrid);
    double* meltIce = row(meltIceGrid);
    double* solidOnGlacier = row(solidOnGlacierGrid);
    double* liquidOnGlacier = row(liquidOnGlacierGrid);
    double* totalOnGlacier = row(totalOnGlacierGrid);
    double* meltOnGlacier = row(meltOnGlacierGrid);
    double* evaporationOnGlacier = row(evaporationOnGlacierGrid);
    double* packOnGlacier = row(packTemperatureOnGlacierGrid);
    double* surfaceOnGlacier = row(surfaceTemperatureOnGlacierGrid);
    double* firnTotal = row(firnTotalGrid);
    double** firnLevels = firnStack ? firnStack[r] : nullptr;
    const double* debris = row(debrisGrid);
    const double* glacierRadiation = row(glacierRadiationGrid);
    const double* thawCoefficient = row(thawCoefficientGrid);
    double* thawDepth = row(thawDepthGrid);
    double* rootDepth = row(rootDepthGrid);
    double* freeDays = row(snowFreeDaysGrid);
    double* coverDays = row(snowCoverDaysGrid);
    for (int c = first; c <= last; ++c) {
      if (owner && owner[c] != process) continue;
      if (zone[c] == nd || (masterRow && masterRow[c] == nd)) continue;
      sn::CellInput in;
      in.water = input[c];
      in.temperature = temperature[c];
      if (step.daySplit) in.nightTemperature = night[c];
      in.landuseAlbedo = albedo[c];
      if (landuse && landuse[c] != nd && landuse[c] >= 1.0 &&
          static_cast<std::size_t>(landuse[c]) < landuses->size())
        in.landuseAlbedo = (*landuses)[static_cast<std::size_t>(landuse[c])].AlbedoAtDate(
            log, day, month, year, 1, r, c, elevation[c]);
      in.openWater = lakes && lake[c] > 0.0 && pond[c] > 0.0;
      in.hasDepositionIndex = deposition && depositionIndex[c] != nd;
      if (in.hasDepositionIndex) in.depositionIndex = depositionIndex[c];
      sn::SnowWeather& w = in.weather;
      w.elevation = elevation ? elevation[c] : 0.0;
      if (wind) w.wind = wind[c];
      if (vapour) w.vapourPressure = vapour[c];
      if (correction && correction[c] != nd) {
        w.hasRadiationCorrection = true;
        w.radiationCorrection = correction[c];
      }
      if (energy) {
        w.humidity = humidity[c];
        w.cloudiness = cloudiness[c];
        w.radiation = radiation[c];
        if (surfaceInput && surfaceInput[c] != nd) {
          w.hasSurfaceTemperature = true;
          w.surfaceTemperature = surfaceInput[c];
        }
      }
      sn::CellState state;
      state.pack.solid = solid[c];
      state.pack.liquid = liquid[c];
      if (energy) {
        state.pack.packTemperature = packTemperature[c];
        state.pack.surfaceTemperature = surfaceTemperature[c];
      }
      state.age = snowAge[c];

      const double f =
          glacierRow && glacierRow[c] != nd ? std::clamp(glacierRow[c], 0.0, 1.0) : 0.0;
      if (meltOnGlacier) meltOnGlacier[c] = 0.0;
      if (glacierRow) {
        meltFirn[c] = 0.0;
        meltIce[c] = 0.0;
        glacierOld[c] = glacierRow[c];
      }
      sn::CellResult out;
      if (f > 0.0) {
        sn::GlacierCellInput g;
        g.fraction = f;
        g.staticKind = glacierRow[c];
        g.radiation = glacierRadiation ? glacierRadiation[c] : 0.0;
        g.debris = debris && debris[c] > nd + 1.0 ? debris[c] : 1.0;
        g.snowRadiation = snowRadiationFactor;
        g.iceRadiation = iceRadiationFactor;
        sn::SnowPack onGlacier;
        onGlacier.solid = solidOnGlacier[c];
        onGlacier.liquid = liquidOnGlacier[c];
        if (packOnGlacier) onGlacier.packTemperature = packOnGlacier[c];
        if (surfaceOnGlacier) onGlacier.surfaceTemperature = surfaceOnGlacier[c];
        sn::FirnColumn firn;
        if (firnLevels) {
          firn.levels = firnLevels[c];
          firn.count = glacier.firn_levels;
          firn.total = firnTotal[c] == nd ? 0.0 : firnTotal[c];
        }
        const sn::GlacierCellResult gr =
            sn::GlacierCellStep(glacier.cell, s, step, in, g, state, onGlacier, firn);
        out.water = gr.water;
        out.pack = gr.open;
        sn::FinishCell(s, in, out.water, state, out);
        solidOnGlacier[c] = onGlacier.solid;
        liquidOnGlacier[c] = onGlacier.liquid;
        totalOnGlacier[c] = onGlacier.Total();
        if (packOnGlacier) packOnGlacier[c] = onGlacier.packTemperature;
        if (surfaceOnGlacier) surfaceOnGlacier[c] = onGlacier.surfaceTemperature;
        if (gr.glacier.hasSnowEvaporation) evaporationOnGlacier[c] = gr.glacier.snowEvaporation;
        meltOnGlacier[c] = gr.glacier.release.outflow;
        meltFirn[c] = gr.meltFirn;
        meltIce[c] = gr.meltIce;
        if (firnLevels) firnTotal[c] = firn.total;
        // Glacier cells carry no tracer of the rain: their water is the glacier model's.
        for (TracerRow& t : tracers)
          t.flux[c] = 0.0;
      } else {
        const double packBefore = state.pack.solid + state.pack.liquid;
        for (TracerRow& t : tracers) {
          const double cIn = t.input && t.input[c] != nd ? t.input[c] : 0.0;
          t.store[c] =
              torrix::tracer::SnowBeforeStep(t.rule, t.store[c], cIn, in.water, packBefore);
        }
        out = sn::SnowCellStep(s, step, in, state);
        const double packAfter = state.pack.solid + state.pack.liquid;
        for (TracerRow& t : tracers) {
          const torrix::tracer::Release release = torrix::tracer::SnowAfterStep(
              t.rule, t.store[c], out.pack.release.outflow, packAfter);
          t.store[c] = release.store;
          t.flux[c] = release.outflowConc;
        }
        if (solidOnGlacier && glacierRow)
          totalOnGlacier[c] = solidOnGlacier[c] + liquidOnGlacier[c];
      }

      if (out.pack.hasSnowEvaporation && snowEvaporation)
        snowEvaporation[c] = out.pack.snowEvaporation;
      outflow[c] = out.pack.release.outflow;
      meltOnly[c] = out.pack.release.meltOnly;
      snowFraction[c] = out.water.split.snow;
      rainFraction[c] = out.water.split.rain;
      snowDays[c] = out.snowDays;
      snowAge[c] = state.age;
      albedo[c] = out.albedo;
      solid[c] = state.pack.solid;
      liquid[c] = state.pack.liquid;
      totalRow[c] = out.total;
      if (energy) {
        packTemperature[c] = state.pack.packTemperature;
        surfaceTemperature[c] = state.pack.surfaceTemperature;
      }
      if (freeDays) {
        sn::PermafrostCell p{coverDays[c], freeDays[c], thawDepth[c], rootDepth[c]};
        sn::PermafrostThaw(permafrost.cell, out.total, s.StepsPerDay(), thawCoefficient[c], p);
        coverDays[c] = p.coverDays;
        freeDays[c] = p.freeDays;
        thawDepth[c] = p.thawDepth;
        rootDepth[c] = p.rootDepth;
      }
    }
    if (tableRows) tableRows->Row(r, first, last);
  });
}

void schneemodellklasse::CopyResponseUnits() {
  // A member melts its firn level by level as its master did, so it takes every level, not
  // only their sum.
  std::vector<double***> stacks;
  if (firnStack) stacks.push_back(firnStack);
  std::vector<double**> tracerGrids;
  for (std::size_t t = 1; t < moduleTracers.size(); ++t) {
    tracerGrids.push_back(moduleTracers[t].storageGrid);
    tracerGrids.push_back(moduleTracers[t].fluxGrid);
  }
  std::vector<double**> grids{totalGrid,
                              solidGrid,
                              liquidGrid,
                              snowDaysGrid,
                              snowAgeGrid,
                              snowFractionGrid,
                              rainFractionGrid,
                              albedoGrid,
                              outflowGrid,
                              meltOnlyGrid,
                              packTemperatureGrid,
                              surfaceTemperatureGrid,
                              meltFirnGrid,
                              meltIceGrid,
                              solidOnGlacierGrid,
                              liquidOnGlacierGrid,
                              totalOnGlacierGrid,
                              meltOnGlacierGrid,
                              evaporationOnGlacierGrid,
                              packTemperatureOnGlacierGrid,
                              surfaceTemperatureOnGlacierGrid,
                              massBalanceGrid,
                              oldMassBalanceGrid,
                              firnTotalGrid};
  grids.insert(grids.end(), tracerGrids.begin(), tracerGrids.end());
  torrix::CopyMemberCells(*this, zoneGrid, hruGrid, hruMasterGrid, grids, stacks,
                          firnStack ? glacier.firn_levels : 0);
}

void schneemodellklasse::GlacierStatisticsAndStorages(long hour, long day, long month, long year) {
  // Process 0 sums the whole grids row by row: the subbasin means, and the runoff made of them,
  // do not depend on how the cells are divided among the processes.
  struct Whole {
    schneemodellklasse& o;
    double** own;
    double** gathered;
    Whole(schneemodellklasse& m, double** grid)
        : o(m), own(grid), gathered(grid ? m.MPIGatherGridStrips(0, grid) : nullptr) {}
    ~Whole() {
      if (gathered) o.FreeMatrix(gathered, 1, o.nrows, 1, o.ncols);
    }
    double** operator()() const { return gathered ? gathered : own; }
  };
  const Whole fraction(*this, glacierGrid), sub(*this, subbasinGrid), zones(*this, zoneGrid),
      weights(*this, RelCellArea), firn(*this, meltFirnGrid), ice(*this, meltIceGrid),
      snowOnIce(*this, meltOnGlacierGrid), firnWE(*this, firnTotalGrid), open(*this, totalGrid),
      balance(*this, massBalanceGrid);

  torrix::OwnedTable* const subbasinTables[] = {&qfirnTable, &qiceTable, &qSnowOnGlacTable};
  torrix::OwnedTable* const dynamicTables[] = {&firnWETable, &massBalanceTable1,
                                               &massBalanceTable2};
  for (torrix::OwnedTable* t :
       {&qfirnTable, &qiceTable, &qSnowOnGlacTable, &qglacTable, &withoutGlaciersTable,
        &firnWETable, &massBalanceTable1, &massBalanceTable2})
    if (t->statistics) t->statistics->ResetSums();
  const std::size_t S = static_cast<std::size_t>(subbasinCount) + 1;
  std::vector<zonerecord> melt[3] = {std::vector<zonerecord>(S), std::vector<zonerecord>(S),
                                     std::vector<zonerecord>(S)};
  // Dynamic glaciers: the firn and the mass balance over the subbasin, and the mass balance
  // over its glacierized part alone.
  std::vector<zonerecord> dynamicSums[3] = {std::vector<zonerecord>(S), std::vector<zonerecord>(S),
                                            std::vector<zonerecord>(S)};
  std::vector<zonerecord> withoutGlaciers(static_cast<std::size_t>(zoneTable.zoneCount) + 1);
  auto add = [](zonerecord& z, double value, double weight, double area) {
    z.n += weight;
    z.RelCellSum += area * weight;
    z.sx += value * area * weight;
  };
  if (processNumber == 0) {
    double** f = fraction();
    double** b = sub();
    double** z = zones();
    double** w = weights();
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) {
        if (z[r][c] == nodata) continue;
        const double g = f[r][c] != nodata ? std::clamp(f[r][c], 0.0, 1.0) : 0.0;
        const double area = w && w[r][c] > nodata ? w[r][c] : 1.0;
        const int zoneCode = static_cast<int>(z[r][c]);
        if (zoneCode >= 0 && zoneCode <= zoneTable.maxZoneCode) {
          const int k = zoneTable.zoneIndex[zoneCode];
          if (k > 0) {
            add(withoutGlaciers[static_cast<std::size_t>(k)], open()[r][c], 1.0 - g, area);
            add(withoutGlaciers[static_cast<std::size_t>(k)], 0.0, g, area);
          }
        }
        if (b[r][c] == nodata) continue;
        const int code = static_cast<int>(b[r][c]);
        if (code < 0 || code > maxSubbasinCode) continue;
        const std::size_t s =
            static_cast<std::size_t>(subbasinIndex[static_cast<std::size_t>(code)]);
        if (s == 0) continue;
        if (g > 0.0) {
          const bool hasFirn = firnWE() && firnWE()[r][c] != nodata && firnWE()[r][c] > 0.0;
          const double onIce = snowOnIce()[r][c];
          add(melt[0][s], firn()[r][c] + (hasFirn ? onIce : 0.0), g, area);
          add(melt[1][s], ice()[r][c], g, area);
          add(melt[2][s], hasFirn ? 0.0 : onIce, g, area);
        }
        for (auto& m : melt)
          add(m[s], 0.0, g > 0.0 ? 1.0 - g : 1.0, area);
        if (!balance()) continue;
        if (g > 0.0) {
          const double F = firnWE()[r][c] != nodata ? firnWE()[r][c] : 0.0;
          const double B = balance()[r][c] != nodata ? balance()[r][c] : 0.0;
          add(dynamicSums[0][s], F, g, area);
          add(dynamicSums[1][s], B, g, area);
          add(dynamicSums[2][s], B, g, area);
        }
        add(dynamicSums[0][s], 0.0, g > 0.0 ? 1.0 - g : 1.0, area);
        add(dynamicSums[1][s], 0.0, g > 0.0 ? 1.0 - g : 1.0, area);
      }
  }
  for (int t = 0; t < 3; ++t)
    if (subbasinTables[t]->statistics) {
      std::copy(melt[t].begin(), melt[t].end(), subbasinTables[t]->zones.begin());
      subbasinTables[t]->statistics->MPIReduce(year, month, day, hour, 0);
    }
  for (int t = 0; t < 3; ++t)
    if (dynamicTables[t]->statistics) {
      std::copy(dynamicSums[t].begin(), dynamicSums[t].end(), dynamicTables[t]->zones.begin());
      dynamicTables[t]->statistics->MPIReduce(year, month, day, hour, 0);
    }
  if (withoutGlaciersTable.statistics) {
    std::copy(withoutGlaciers.begin(), withoutGlaciers.end(), withoutGlaciersTable.zones.begin());
    withoutGlaciersTable.statistics->MPIReduce(year, month, day, hour, 0);
  }

  if (processNumber == 0) {
    std::vector<zonerecord> total(S);
    for (std::size_t s = 1; s < S; ++s) {
      const zonerecord& iceRecord = melt[1][s];
      total[s].n = iceRecord.n;
      total[s].RelCellSum = iceRecord.RelCellSum;
      if (!glacierRecords[s].hasGlacier) continue;
      const subbasinglacierrecord& rec = glacierRecords[s];
      const double cells = rec.glacierFraction + rec.openFraction;
      const double share = cells > 0.0 ? rec.glacierFraction / cells : 0.0;
      auto mean = [](const zonerecord& z) {
        return z.RelCellSum != 0.0 ? z.sx / z.RelCellSum : 0.0;
      };
      const double runoff =
          torrix::snow::GlacierStorageStep(glacier.k, mean(melt[1][s]), mean(melt[0][s]),
                                           mean(melt[2][s]), share, glacierStorages[s]);
      // The record shows the runoff as its mean: the value sum over the same weight sum it is
      // divided by.
      total[s].sx = runoff * total[s].RelCellSum;
      if (glacierRunoff) glacierRunoff[s] = runoff;
    }
    if (qglacTable.statistics) std::copy(total.begin(), total.end(), qglacTable.zones.begin());
  }
  if (qglacTable.statistics) qglacTable.statistics->MPIReduce(year, month, day, hour, 0);
}
