// schneemodellklasse: the time step. Grids are the module's handles, resolved at set-up; the
// cell loop of core/cellloop.h runs the cells, the physics of snowphysics.h computes them.
#include "snow/snowmod.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/hrurecord.h"
#include "core/procexchange.h"
#include "core/zonalstatistic.h"

#include <cmath>
#include <limits>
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
  // Unless response units copy values afterwards, the tables sum a row as soon as it is
  // computed, while it is in the cache, without a pass of their own.
  std::optional<zonalstatistic::RowPass> rows;
  if (SpinUp == 0) rows.emplace(zonalstatistic::CellsOf(*this, zoneGrid), sums);
  ComputeCells(daylight.dayFraction, daylight.nightFraction, rows ? &*rows : nullptr);
  if (rows) {
    rows->End();
  } else {
    CopyResponseUnits();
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
  const bool daySplit = timeInterval > 720.0;
  const bool energy = sn::IsEnergyBalanceMethod(method);
  const bool deposition = depositionIndexGrid != nullptr;
  const double n = s.StepsPerDay();
  const double rmf = radiationMeltFactor;
  const double nd = nodata;
  double** const master = SpinUp != 0 ? hruMasterGrid : nullptr;
  const bool lakes = lakeFlowControl != 0 && lakeGrid && pondGrid;
  const double unset = std::numeric_limits<double>::quiet_NaN();

  const double process = processNumber;
  torrix::ForEachRow(torrix::OwnCells(*this), [&, nd](int r, int first, int last) {
    // Row pointers, hoisted: the cells of a row touch these only.
    auto row = [r](double** g) { return g ? g[r] : nullptr; };
    const double* zone = zoneGrid[r];
    const double* owner = row(partition.MPIRegions);
    const double* masterRow = row(master);
    double* input = inputGrid[r];
    const double* temperature = temperatureGrid[r];
    const double* night = nightTemperatureGrid[r];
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
      double P = input[c];
      if (P == nd) P = 0.0;
      const double T = temperature[c];
      const double landuseAlbedo = albedo[c];
      sn::SnowPack pack;
      pack.solid = solid[c];
      pack.liquid = liquid[c];
      if (energy) {
        pack.packTemperature = packTemperature[c];
        pack.surfaceTemperature = surfaceTemperature[c];
      }
      const double age = snowAge[c];
      albedo[c] =
          sn::SnowAlbedo(s, pack.Total(), age, T, landuseAlbedo, sn::kAlbedoThresholdBeforeMelt);

      // Rain and snow once per step; the deposition index raises the snowfall once per step.
      const bool forceRain = lakes && lake[c] > 0.0 && pond[c] > 0.0;
      sn::InputSplit in;
      in.snow = sn::SnowFraction(s, T, forceRain) * P;
      in.rain = P - in.snow;
      if (deposition) {
        const double D = depositionIndex[c];
        if (D != nd) {
          const double raise = D * in.snow;
          input[c] = P + raise;
          P += raise;
          in.snow += raise;
        }
      }

      sn::SnowWeather w;
      w.temperature = T;
      w.albedo = albedo[c];
      w.radiationMeltFactor = rmf;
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

      double melt = 0.0, exchanged = 0.0;
      bool exchangedSet = false;
      auto call = [&](double temperatureValue, double share) {
        w.temperature = temperatureValue;
        double e = unset;
        melt += sn::SnowCellMelt(s, w, in, P, share, nd, pack, e);
        if (!std::isnan(e)) {
          exchanged += e;
          exchangedSet = true;
        }
      };
      if (!daySplit) {
        call(T, 1.0);
      } else {
        call(night[c], nightShare);
        call(T, dayShare);
      }
      if (exchangedSet && snowEvaporation) snowEvaporation[c] = exchanged;

      const sn::MeltRelease release = sn::ReleaseMeltWater(s, melt, pack);
      outflow[c] = release.outflow;
      meltOnly[c] = release.meltOnly;
      snowFraction[c] = in.snow;
      rainFraction[c] = in.rain;

      const double total = pack.Total();
      snowDays[c] = sn::SnowDays(total, n);
      snowAge[c] = sn::SnowAge(s, age, T, P, total);
      albedo[c] = sn::SnowAlbedo(s, total, snowAge[c], T, landuseAlbedo, sn::kSnowDaysThreshold);
      solid[c] = pack.solid;
      liquid[c] = pack.liquid;
      totalRow[c] = total;
      if (energy) {
        packTemperature[c] = pack.packTemperature;
        surfaceTemperature[c] = pack.surfaceTemperature;
      }
    }
    if (tableRows) tableRows->Row(r, first, last);
  });
}

void schneemodellklasse::CopyResponseUnits() {
  const long units = hruData ? static_cast<long>(hruData->size()) - 1 : 0;
  double** const copied[] = {totalGrid,        solidGrid,           liquidGrid,
                             snowDaysGrid,     snowAgeGrid,         snowFractionGrid,
                             rainFractionGrid, albedoGrid,          outflowGrid,
                             meltOnlyGrid,     packTemperatureGrid, surfaceTemperatureGrid};
  const double process = processNumber;
  int failure = 0;
  for (int row = firstRow; row <= lastRow && failure == 0; ++row) {
    const torrix::ColumnRange columns = torrix::ColumnsOf(torrix::OwnCells(*this), row);
    for (int c = columns.first; c <= columns.last; ++c) {
      if (zoneGrid[row][c] == nodata ||
          (partition.MPIRegions && partition.MPIRegions[row][c] != process) ||
          hruMasterGrid[row][c] != nodata)
        continue;
      const long unit = static_cast<long>(hruGrid[row][c]);
      const hrurecord* record =
          unit >= 1 && unit <= units ? (*hruData)[static_cast<std::size_t>(unit)] : nullptr;
      const int mr = record ? record->masterRow : 0, mc = record ? record->masterColumn : 0;
      if (!record || mr < firstRow || mr > lastRow || mc < 1 || mc > ncols) {
        *log << "FATAL: the cell in row " << row << ", column " << c << " of " << name
             << " belongs to the hydrologic response unit " << unit
             << ", whose master cell is not computed by this process"
             << "[end-entry]";
        failure = 1051;
        break;
      }
      for (double** g : copied)
        if (g) g[row][c] = g[mr][mc];
    }
  }
  failure = torrix::px::AgreedFailure(failure);
  if (failure != 0) throw failure;
}
