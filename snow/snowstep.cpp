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

void schneemodellklasse::RunTimeStep(long hour, long day, long month, long year) {
  teilmodellklasse::RunTimeStep(hour, day, month, year);
  if (flowControl == 0) return;
  radiationMeltFactor = SeasonalRadiationMeltFactor(static_cast<int>(day), static_cast<int>(month));
  ComputeDaylightFraction();
  for (Table& t : tables)
    t.statistics->ResetSums();
  torrix::px::Barrier();

  ComputeCells(dayFraction, nightFraction);
  if (SpinUp != 0) CopyResponseUnits();

  for (Table& t : tables) {
    const bool temperature = t.grid == packTemperatureGrid || t.grid == surfaceTemperatureGrid;
    if (temperature)
      t.statistics->AddGrid(t.grid, zoneGrid, zoneIndex, maxZoneCode, columnRanges, firstRow,
                            lastRow, MPIRegions, processNumber, nodata);
    else
      t.statistics->AddGrid(t.grid, zoneGrid, zoneIndex, maxZoneCode, columnRanges, firstRow,
                            lastRow, MPIRegions, processNumber);
    t.statistics->MPIReduce(year, month, day, hour, 1);
  }
  for (int index : outputOrder)
    WriteGridOutput(index, 1, 0);
}

void schneemodellklasse::ComputeCells(double dayShare, double nightShare) {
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

  torrix::ForEachCell(torrix::OwnCells(*this), [&, nd](int r, int c) {
    if (zoneGrid[r][c] == nd || (master && master[r][c] == nd)) return;
    double P = inputGrid[r][c];
    if (P == nd) P = 0.0;
    const double T = temperatureGrid[r][c];
    const double landuseAlbedo = albedoGrid[r][c];
    sn::SnowPack pack;
    pack.solid = solidGrid[r][c];
    pack.liquid = liquidGrid[r][c];
    if (energy) {
      pack.packTemperature = packTemperatureGrid[r][c];
      pack.surfaceTemperature = surfaceTemperatureGrid[r][c];
    }
    const double age = snowAgeGrid[r][c];
    albedoGrid[r][c] =
        sn::SnowAlbedo(s, pack.Total(), age, T, landuseAlbedo, sn::kAlbedoThresholdBeforeMelt);

    // Rain and snow once per step; the deposition index raises the snowfall once per step.
    const bool forceRain = lakes && lakeGrid[r][c] > 0.0 && pondGrid[r][c] > 0.0;
    sn::InputSplit in;
    in.snow = sn::SnowFraction(s, T, forceRain) * P;
    in.rain = P - in.snow;
    if (deposition) {
      const double D = depositionIndexGrid[r][c];
      if (D != nd) {
        const double raise = D * in.snow;
        inputGrid[r][c] = P + raise;
        P += raise;
        in.snow += raise;
      }
    }

    sn::SnowWeather w;
    w.temperature = T;
    w.albedo = albedoGrid[r][c];
    w.radiationMeltFactor = rmf;
    w.elevation = elevationGrid ? elevationGrid[r][c] : 0.0;
    if (windGrid) w.wind = windGrid[r][c];
    if (vapourPressureGrid) w.vapourPressure = vapourPressureGrid[r][c];
    if (radiationCorrectionGrid && radiationCorrectionGrid[r][c] != nd) {
      w.hasRadiationCorrection = true;
      w.radiationCorrection = radiationCorrectionGrid[r][c];
    }
    if (energy) {
      w.humidity = humidityGrid[r][c];
      w.cloudiness = cloudinessGrid[r][c];
      w.radiation = radiationGrid[r][c];
      if (surfaceTemperatureInput && surfaceTemperatureInput[r][c] != nd) {
        w.hasSurfaceTemperature = true;
        w.surfaceTemperature = surfaceTemperatureInput[r][c];
      }
    }

    double melt = 0.0, exchanged = 0.0;
    bool exchangedSet = false;
    auto call = [&](double temperature, double share) {
      w.temperature = temperature;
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
      call(nightTemperatureGrid[r][c], nightShare);
      call(T, dayShare);
    }
    if (exchangedSet && snowEvaporationGrid) snowEvaporationGrid[r][c] = exchanged;

    const sn::MeltRelease release = sn::ReleaseMeltWater(s, melt, pack);
    outflowGrid[r][c] = release.outflow;
    meltOnlyGrid[r][c] = release.meltOnly;
    snowFractionGrid[r][c] = in.snow;
    rainFractionGrid[r][c] = in.rain;

    const double total = pack.Total();
    snowDaysGrid[r][c] = sn::SnowDays(total, n);
    snowAgeGrid[r][c] = sn::SnowAge(s, age, T, P, total);
    albedoGrid[r][c] =
        sn::SnowAlbedo(s, total, snowAgeGrid[r][c], T, landuseAlbedo, sn::kSnowDaysThreshold);
    solidGrid[r][c] = pack.solid;
    liquidGrid[r][c] = pack.liquid;
    totalGrid[r][c] = total;
    if (energy) {
      packTemperatureGrid[r][c] = pack.packTemperature;
      surfaceTemperatureGrid[r][c] = pack.surfaceTemperature;
    }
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
      if (zoneGrid[row][c] == nodata || (MPIRegions && MPIRegions[row][c] != process) ||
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
