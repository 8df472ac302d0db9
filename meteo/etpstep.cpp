// The potential evapotranspiration step of verdunstungsmodellklasse.
#include "core/calendar.h"
#include "core/cellloop.h"
#include "core/columnranges.h"
#include "core/constants.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/hrurecord.h"
#include "core/procexchange.h"
#include "core/zonalstatistic.h"
#include "meteo/etpetr.h"
#include "meteo/penman.h"
#include "meteo/potentialet.h"
#include "tables/multilayerlanduse.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <vector>

namespace {

constexpr int kHruCode = 1051;
constexpr double kDaylightShare = 0.05; // the day share above which a step counts as daylight
constexpr double kHalfDay = torrix::kMinutesPerDay / 2.0; // [min]

} // namespace

bool verdunstungsmodellklasse::TrackSunshine() {
  if (timeInterval >= kHalfDay) return false;
  double** mean = sunshineMean.data;
  double** zones = zoneGrid;
  const double none = nodata;
  auto eachOwnCell = [&](auto&& f) {
    torrix::ForEachCell(torrix::OwnCells(*this), [&](int r, int c) {
      if (zones[r][c] != none) f(mean[r][c]);
    });
  };
  if (dayFraction > kDaylightShare) {
    if (dayStarted) {
      ++daylightSteps;
      return true;
    }
    if (!nightSeen) return false; // a run that starts in daylight: this day is not averaged
    eachOwnCell([](double& v) { v = 0.0; });
    dayStarted = true;
    daylightSteps = 1;
    return true;
  }
  nightSeen = true;
  if (dayStarted) {
    const int steps = daylightSteps;
    eachOwnCell([steps](double& v) { v = steps > 0 ? v / steps : 0.5; });
    dayStarted = false;
  }
  return false;
}

void verdunstungsmodellklasse::RunPotentialET(long hour, long day, long month, long year) {
  if (flowControl == 0) return;
  using namespace torrix::et;
  const long modelHour = static_cast<long>(hour + timeShift);
  currentDate = {modelHour, day, month, year};
  const long hoursToEnd = static_cast<long>(minToIntEndHours);
  if (outputInterval <= 1 || (hoursToEnd + hour) % outputInterval == 0)
    *log << std::setw(20) << "pot. evaptranspir."
         << " " << day << "." << month << "." << year << " " << hour << ". h "
         << "(time of meteo data)"
         << "[end-entry]";
  const int dayOfYear = torrix::DayOfYear(day, month, year);
  const int monthLength = torrix::DaysInMonth(month, year);

  ComputeDaylightFraction();
  const bool radiationAndSunshine = (inputMask & 4) && (inputMask & 8);
  if (method == 2 || method == 4) nightStep = 1;
  double tau = 0.0;
  sunTable.intervals = {};
  sunTable.cosines.clear();
  if (nightStep == 0 && !radiationAndSunshine) {
    FillSunTable(*this, static_cast<double>(modelHour), day, static_cast<int>(month), sunTable);
    tau = Transmissivity(settings.tauMean, settings.tauAmplitude, static_cast<int>(day),
                         static_cast<int>(month));
  }
  const bool countSunshine = TrackSunshine();
  double amplitude = 0.0, seasonal = 0.0;
  if (dailySplit) {
    amplitude = AmplitudeOfDay(settings.amplitude, static_cast<int>(day), static_cast<int>(month),
                               monthLength);
    seasonal = settings.shareVariability * std::cos(2.0 * dayOfYear * torrix::kGeometryPi / 365.0);
  }
  const double pecOfDay =
      HamonFactorOfDay(settings.pec, static_cast<int>(day), static_cast<int>(month), monthLength);
  const double haudeFactor = settings.fh[month];

  StepContext step;
  step.tau = tau;
  step.countSunshine = countSunshine;
  step.amplitude = amplitude;
  step.seasonal = seasonal;
  step.pecOfDay = pecOfDay;
  step.haudeFactor = haudeFactor;
  step.radiationLimit = kRadiationLimit * timeInterval / torrix::kMinutesPerHour * dayFraction;
  const std::size_t slots = static_cast<std::size_t>(layers) + 1;
  step.potentialTranspiration.resize(slots);
  step.realTranspiration.resize(slots);
  step.interception.resize(slots);
  for (std::size_t k = 0; k < slots; ++k) {
    step.potentialTranspiration[k] = potentialTranspiration[k].data;
    step.realTranspiration[k] = realTranspiration[k].data;
    step.interception[k] = interception[k].data;
  }

  // The cell loop over the band: cells that are not the process's own get nodata.
  torrix::ForEachRow(torrix::BandCells(*this), [this, &step, slots](int row, int first, int last) {
    CellScratch scratch;
    scratch.vegetation.resize(slots);
    scratch.geometry.resize(slots);
    scratch.parts.resize(slots);
    scratch.layers.resize(slots);
    PotentialRow(row, first, last, step, scratch);
  });

  if (SpinUp != 0 && hruMasterGrid) {
    std::vector<double**> grids;
    for (std::size_t k = 0; k < potentialTranspiration.size(); ++k) {
      grids.push_back(potentialTranspiration[k].data);
      grids.push_back(interception[k].data);
    }
    grids.push_back(potentialEvaporation.data);
    grids.push_back(correctedRadiation.data);
    grids.push_back(cloudiness.data);
    CopyHruMasters(grids);
  }
  currentDate.hour = hour;
  CollectStatistics(hour, day, month, year);
}

void verdunstungsmodellklasse::PotentialRow(int row, int first, int last, const StepContext& step,
                                            CellScratch& scratch) {
  using namespace torrix::et;
  const std::size_t slots = static_cast<std::size_t>(layers) + 1;
  const int n = layers;
  const double own = processNumber;
  const double* c = settings.c;
  const bool hru = SpinUp != 0 && hruMasterGrid;
  const auto& potT = step.potentialTranspiration;
  const auto& realT = step.realTranspiration;
  const auto& potI = step.interception;
  for (int col = first; col <= last; ++col) {
    const bool valid = zoneGrid[row][col] != nodata &&
                       (!MPIRegions || MPIRegions[row][col] == own) &&
                       !(hru && hruMasterGrid[row][col] == nodata);
    if (!valid) {
      for (std::size_t k = 0; k < slots; ++k)
        potT[k][row][col] = potI[k][row][col] = nodata;
      continue;
    }
    const double t = temperature[row][col];
    double x = 0.0, s = 0.0, r = 0.0, cloud = 0.5;
    double netRn = radiation && netRadiation ? radiation[row][col] : 0.0;
    bool overOne = false;
    double alpha = albedo ? albedo[row][col] : 0.0;
    if (nightStep == 1) {
      s = sunshineMean.data[row][col];
      correctedRadiation.data[row][col] = 0.0;
    } else {
      double rg0 = 0.0;
      if (sunTable.intervals.count > 0) {
        const double p = pressure ? pressure[row][col] : BarometricPressure(elevation[row][col], t);
        rg0 = ClearSkyRadiation(sunTable.cosines, sunTable.intervals.length, step.tau, p);
      }
      if (sunshine) {
        s = sunshine[row][col];
        x = RatioFromSunshine(c, s);
        overOne = x > 1.0;
      } else if (rg0 > 0.0) {
        x = std::clamp(radiation[row][col] / rg0, 0.0, 1.0);
        s = SunshineFromRatio(settings.cs, settings.sunshineThreshold, x);
      }
      const double f = radiationCorrection ? radiationCorrection[row][col] : 1.0;
      if (radiation)
        r = radiationCorrection ? radiation[row][col] * (1.0 + (1.0 - c[0]) * s * (f - 1.0))
                                : radiation[row][col];
      else
        r = radiationCorrection ? rg0 * (c[0] + f * (c[1] * s + c[2] * s * s + c[3] * s * s * s))
                                : rg0 * x;
      if (netRadiation) netRn = r;
      if (step.countSunshine) sunshineMean.data[row][col] += s;
      r = std::min(r, step.radiationLimit);
      correctedRadiation.data[row][col] = r;
      cloud = Cloudiness(x, overOne);
    }
    const double rns = (1.0 - alpha) * r;
    cloudiness.data[row][col] = cloud;
    potentialEvaporation.data[row][col] = 0.0;
    realEvaporation.data[row][col] = 0.0;
    snowEvaporation.data[row][col] = 0.0;

    if (method == 1) {
      double tDay = t, tNight = nightTemperature[row][col];
      if (dailySplit) {
        const DayNight split =
            SplitDailyTemperature(t, tNight, x, step.amplitude, elevation[row][col],
                                  settings.amplitudeScaleHeight, settings.dayShare, step.seasonal);
        tDay = dayTemperature.data[row][col] = split.day;
        tNight = nightSplitTemperature.data[row][col] = split.night;
      }
      CellAir air;
      air.pressureGiven = pressure != nullptr;
      air.pressure = pressure ? pressure[row][col] : 0.0;
      air.elevation = elevation[row][col];
      air.vapourPressureGiven = vapourPressure != nullptr;
      air.vapourPressure = vapourPressure ? vapourPressure[row][col] : 0.0;
      air.humidity = humidity ? humidity[row][col] : 0.0;
      air.windSpeed = windSpeed[row][col];
      air.soilResistance = soilResistance[row][col];
      if (n >= 2 && multilayerCode && multilayerLanduseTable) {
        const double code = multilayerCode[row][col];
        const auto& table = *multilayerLanduseTable;
        if (code >= 1.0 && code < static_cast<double>(table.size())) {
          const multilayer_landuse_entry& e = table[static_cast<std::size_t>(code)];
          air.extinction = e.k_extinct;
          air.laiScale = e.LAI_scale;
        }
      }
      for (int k = 1; k <= n; ++k) {
        const LayerGrids& g = layerGrids[static_cast<std::size_t>(k)];
        VegetationLayer& v = scratch.vegetation[static_cast<std::size_t>(k - 1)];
        v.present = g.landuse ? g.landuse[row][col] != nodata : g.leafAreaIndex[row][col] != nodata;
        v.leafAreaIndex = g.leafAreaIndex[row][col];
        v.cover = g.cover[row][col];
        v.canopyResistance = g.canopyResistance[row][col];
        v.interceptionResistance = g.interceptionResistance[row][col];
        v.roughness = g.roughness[row][col];
      }
      StepPart nightPart;
      nightPart.day = false;
      nightPart.temperature = tNight;
      nightPart.fraction = nightFraction;
      nightPart.stepMinutes = timeInterval;
      nightPart.netRadiationGiven = netRadiation;
      nightPart.netRadiation = netRn;
      nightPart.netShortwave = rns;
      nightPart.diffuseShare = c[0];
      nightPart.sunshine = s;
      nightPart.longwaveFactor = longwaveFactor;
      StepPart dayPart = nightPart;
      dayPart.day = true;
      dayPart.temperature = tDay;
      dayPart.fraction = dayFraction;
      const auto cellLayers =
          std::span<const VegetationLayer>(scratch.vegetation.data(), static_cast<std::size_t>(n));
      const CellStep cell = PenmanMonteithCell(cellLayers, air, nightPart, dayPart,
                                               scratch.geometry, scratch.parts, scratch.layers);
      for (int k = 1; k <= n; ++k) {
        potT[static_cast<std::size_t>(k)][row][col] =
            scratch.layers[static_cast<std::size_t>(k - 1)].transpiration;
        potI[static_cast<std::size_t>(k)][row][col] =
            scratch.layers[static_cast<std::size_t>(k - 1)].interception;
        realT[static_cast<std::size_t>(k)][row][col] = 0.0;
      }
      potT[0][row][col] = cell.transpiration;
      potI[0][row][col] = cell.interception;
      realT[0][row][col] = 0.0;
      potentialEvaporation.data[row][col] = cell.soil;
      continue;
    }

    double etp = 0.0;
    if (method == 2) {
      etp = Hamon(step.pecOfDay, dayFraction, t);
    } else if (method == 3) {
      etp = Wendling(r, alpha, settings.fk, t);
    } else {
      const double rh = humidity
                            ? humidity[row][col]
                            : std::clamp(vapourPressure[row][col] / HaudeSaturation(t), 0.0, 1.0);
      etp = Haude(step.haudeFactor, t, rh);
    }
    potT[0][row][col] = potI[0][row][col] = std::max(0.0, etp);
    realT[0][row][col] = realT[1][row][col] = 0.0;
    potT[1][row][col] = potT[0][row][col];
    potI[1][row][col] = potI[0][row][col];
  }
}

void verdunstungsmodellklasse::CopyHruMasters(const std::vector<double**>& grids) {
  if (SpinUp == 0 || !hruMasterGrid) return;
  const double own = processNumber;
  const long units = hruData ? static_cast<long>(hruData->size()) - 1 : 0;

  // A cell copies from its master cell, which is no copy itself (its master grid holds a
  // value): every row reads masters and writes only its own copies. Each row keeps its first
  // cell whose master this process cannot reach; the lowest of them is reported once.
  struct BadCell {
    int column = 0; // 0: none in the row
    long unit = 0;
    const hrurecord* record = nullptr;
  };
  const torrix::CellSpan cells = torrix::OwnCells(*this);
  std::vector<BadCell> bad(
      static_cast<std::size_t>(std::max(0, cells.lastRow - cells.firstRow + 1)));
  const std::vector<hrurecord*>* table = hruData;
  torrix::ForEachRow(cells, [&, this](int row, int first, int last) {
    const double* zones = zoneGrid[row];
    const double* masters = hruMasterGrid[row];
    const double* unitRow = hruGrid[row];
    const double* owners = MPIRegions ? MPIRegions[row] : nullptr;
    for (int c = first; c <= last; ++c) {
      if (zones[c] == nodata || (owners && owners[c] != own) || masters[c] != nodata) continue;
      const long unit = static_cast<long>(unitRow[c]);
      const hrurecord* record =
          unit >= 1 && unit <= units ? (*table)[static_cast<std::size_t>(unit)] : nullptr;
      const int mr = record ? record->masterRow : 0, mc = record ? record->masterColumn : 0;
      if (!record || mr < firstRow || mr > lastRow || mc < 1 || mc > ncols ||
          (MPIRegions && MPIRegions[mr][mc] != own)) {
        bad[static_cast<std::size_t>(row - cells.firstRow)] = {c, unit, record};
        return;
      }
      for (double** g : grids)
        g[row][c] = g[mr][mc];
    }
  });

  int failure = 0;
  for (std::size_t i = 0; i < bad.size() && failure == 0; ++i) {
    const BadCell& b = bad[i];
    if (b.column == 0) continue;
    const int row = cells.firstRow + static_cast<int>(i);
    const int mr = b.record ? b.record->masterRow : 0, mc = b.record ? b.record->masterColumn : 0;
    *log << "FATAL: the cell in row " << row << ", column " << b.column << " of " << name
         << " belongs to the hydrologic response unit " << b.unit
         << (b.record ? ", whose master cell (row " + std::to_string(mr) + ", column " +
                            std::to_string(mc) + ") is not computed by this process"
                      : ", which is not in the response-unit table of " + std::to_string(units) +
                            " units")
         << "[end-entry]";
    failure = kHruCode;
  }
  failure = torrix::px::AgreedFailure(failure);
  if (failure != 0) throw failure;
}

void verdunstungsmodellklasse::CollectStatistics(long hour, long day, long month, long year) {
  auto add = [this](OwnGrid& g) {
    if (!g.statistics || !g.statistics->Active()) return;
    g.statistics->ResetSums();
    g.statistics->AddGrid(g.data, zoneGrid, zoneIndex, maxZoneCode, columnRanges, firstRow, lastRow,
                          MPIRegions, processNumber);
  };
  // Every layer, whatever the method: with Hamon, Wendling and Haude layer 1 holds the cell's
  // value as layer 0 does, and its table shows it rather than zeros.
  for (std::size_t k = 0; k < potentialTranspiration.size(); ++k) {
    add(potentialTranspiration[k]);
    add(interception[k]);
  }
  add(potentialEvaporation);
  add(correctedRadiation);
  add(cloudiness);
  for (std::size_t k = 0; k < potentialTranspiration.size(); ++k) {
    potentialTranspiration[k].statistics->MPIReduce(year, month, day, hour, 1);
    interception[k].statistics->MPIReduce(year, month, day, hour, 1);
    WriteGridOutput(potentialTranspiration[k].index, 1, 0);
    WriteGridOutput(interception[k].index, 1, 0);
  }
  potentialEvaporation.statistics->MPIReduce(year, month, day, hour, 1);
  WriteGridOutput(potentialEvaporation.index, 1, 0);
  correctedRadiation.statistics->MPIReduce(year, month, day, hour, 1);
  cloudiness.statistics->MPIReduce(year, month, day, hour, 1);
}
