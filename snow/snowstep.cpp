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
#include "core/zonalstatistic.h"
#include "snow/snowcell.h"

#include <optional>

void schneemodellklasse::RunTimeStep(long hour, long day, long month, long year) {
  teilmodellklasse::RunTimeStep(hour, day, month, year);
  if (flowControl == 0) return;
  radiationMeltFactor = SeasonalRadiationMeltFactor(static_cast<int>(day), static_cast<int>(month));
  ComputeDaylightFraction();
  for (Table& t : tables)
    t.statistics->ResetSums();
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
  for (Table& t : tables)
    t.statistics->MPIReduce(year, month, day, hour, 1);
  std::vector<GridOutput> outputs;
  for (int index : outputOrder)
    outputs.push_back({this, index});
  WriteGridOutputs(outputs);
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

  const double process = processNumber;
  torrix::ForEachRow(torrix::OwnCells(*this), [&, nd](int r, int first, int last) {
    // Row pointers, hoisted: the cells of a row touch these only.
    auto row = [r](double** g) { return g ? g[r] : nullptr; };
    const double* zone = zoneGrid[r];
    const double* owner = row(partition.MPIRegions);
    const double* masterRow = row(master);
    const double* input = inputGrid[r];
    const double* temperature = temperatureGrid[r];
    const double* night = row(nightTemperatureGrid);
    double* albedo = albedoGrid[r];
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
    for (int c = first; c <= last; ++c) {
      if (owner && owner[c] != process) continue;
      if (zone[c] == nd || (masterRow && masterRow[c] == nd)) continue;
      sn::CellInput in;
      in.water = input[c];
      in.temperature = temperature[c];
      if (step.daySplit) in.nightTemperature = night[c];
      in.landuseAlbedo = albedo[c];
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

      const sn::CellResult out = sn::SnowCellStep(s, step, in, state);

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
    }
    if (tableRows) tableRows->Row(r, first, last);
  });
}

void schneemodellklasse::CopyResponseUnits() {
  torrix::CopyMemberCells(*this, zoneGrid, hruGrid, hruMasterGrid,
                          {totalGrid, solidGrid, liquidGrid, snowDaysGrid, snowAgeGrid,
                           snowFractionGrid, rainFractionGrid, albedoGrid, outflowGrid,
                           meltOnlyGrid, packTemperatureGrid, surfaceTemperatureGrid});
}
