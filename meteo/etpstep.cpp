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
#include <span>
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
    CellScratch scratch(slots);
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
  // Everything the cells read is taken into locals here, once per row: the compiler cannot keep
  // members or row pointers in registers across the kernel calls.
  const std::size_t slots = static_cast<std::size_t>(layers) + 1;
  const int n = layers;
  const double none = nodata;
  const double own = processNumber;
  const double* c = settings.c;
  const double* cs = settings.cs;
  const double sunshineThreshold = settings.sunshineThreshold;
  const bool night = nightStep == 1;
  const bool clearSky = sunTable.intervals.count > 0;
  const std::span<const double> cosines = sunTable.cosines;
  const double subIntervalLength = sunTable.intervals.length;
  const bool givenNet = netRadiation;
  const bool split = dailySplit;
  const int etpMethod = method;
  auto rowOf = [row](double** g) -> double* { return g ? g[row] : nullptr; };
  const double* zones = zoneGrid[row];
  const double* owners = rowOf(MPIRegions);
  const bool noneOwned = MPIRegions && !owners; // a band row without owners holds no own cell
  const double* masters = SpinUp != 0 && hruMasterGrid ? hruMasterGrid[row] : nullptr;
  const double* temp = temperature[row];
  const double* nightTemp = rowOf(nightTemperature);
  const double* elev = elevation[row];
  const double* press = rowOf(pressure);
  const double* humid = rowOf(humidity);
  const double* vapour = rowOf(vapourPressure);
  const double* rad = rowOf(radiation);
  const double* sun = rowOf(sunshine);
  const double* corr = rowOf(radiationCorrection);
  const double* alb = rowOf(albedo);
  const double* wind = rowOf(windSpeed);
  const double* rse = rowOf(soilResistance);
  const double* code = rowOf(multilayerCode);
  double* sunMean = sunshineMean.data[row];
  double* corrected = correctedRadiation.data[row];
  double* cloudRow = cloudiness.data[row];
  double* potEvap = potentialEvaporation.data[row];
  double* realEvap = realEvaporation.data[row];
  double* snowEvap = snowEvaporation.data[row];
  double* dayT = rowOf(dayTemperature.data);
  double* nightT = rowOf(nightSplitTemperature.data);
  for (std::size_t k = 0; k < slots; ++k) {
    scratch.potentialRows[k] = step.potentialTranspiration[k][row];
    scratch.realRows[k] = step.realTranspiration[k][row];
    scratch.interceptionRows[k] = step.interception[k][row];
  }
  double* const* potT = scratch.potentialRows.data();
  double* const* realT = scratch.realRows.data();
  double* const* potI = scratch.interceptionRows.data();
  const bool penman = etpMethod == 1;
  if (penman)
    for (int k = 1; k <= n; ++k) {
      const LayerGrids& g = layerGrids[static_cast<std::size_t>(k)];
      LayerRows& l = scratch.layerRows[static_cast<std::size_t>(k - 1)];
      l.landuse = rowOf(g.landuse);
      l.leafAreaIndex = g.leafAreaIndex[row];
      l.cover = g.cover[row];
      l.canopyResistance = g.canopyResistance[row];
      l.interceptionResistance = g.interceptionResistance[row];
      l.roughness = g.roughness[row];
    }
  const LayerRows* layerRows = scratch.layerRows.data();
  const auto* table = n >= 2 && code ? multilayerLanduseTable : nullptr;
  const double tableSize = table ? static_cast<double>(table->size()) : 0.0;

  // The parts of the step: what all cells of the row share.
  StepPart nightPart;
  nightPart.day = false;
  nightPart.fraction = nightFraction;
  nightPart.stepMinutes = timeInterval;
  nightPart.netRadiationGiven = givenNet;
  nightPart.diffuseShare = c[0];
  nightPart.longwaveFactor = longwaveFactor;
  StepPart dayPart = nightPart;
  dayPart.day = true;
  dayPart.fraction = dayFraction;
  const double amplitudeScaleHeight = settings.amplitudeScaleHeight;
  const double dayShare = settings.dayShare;
  const double fk = settings.fk;
  const auto cellLayers =
      std::span<const VegetationLayer>(scratch.vegetation.data(), static_cast<std::size_t>(n));

  for (int col = first; col <= last; ++col) {
    const bool valid = !noneOwned && zones[col] != none && (!owners || owners[col] == own) &&
                       !(masters && masters[col] == none);
    if (!valid) {
      for (std::size_t k = 0; k < slots; ++k)
        potT[k][col] = potI[k][col] = none;
      continue;
    }
    const double t = temp[col];
    double x = 0.0, s = 0.0, r = 0.0, cloud = 0.5;
    double netRn = rad && givenNet ? rad[col] : 0.0;
    bool overOne = false;
    double alpha = alb ? alb[col] : 0.0;
    if (night) {
      s = sunMean[col];
      corrected[col] = 0.0;
    } else {
      double rg0 = 0.0;
      if (clearSky) {
        const double p = press ? press[col] : BarometricPressure(elev[col], t);
        rg0 = ClearSkyRadiation(cosines, subIntervalLength, step.tau, p);
      }
      if (sun) {
        s = sun[col];
        x = RatioFromSunshine(c, s);
        overOne = x > 1.0;
      } else if (rg0 > 0.0) {
        x = std::clamp(rad[col] / rg0, 0.0, 1.0);
        s = SunshineFromRatio(cs, sunshineThreshold, x);
      }
      const double f = corr ? corr[col] : 1.0;
      if (rad)
        r = corr ? rad[col] * (1.0 + (1.0 - c[0]) * s * (f - 1.0)) : rad[col];
      else
        r = corr ? rg0 * (c[0] + f * (c[1] * s + c[2] * s * s + c[3] * s * s * s)) : rg0 * x;
      if (givenNet) netRn = r;
      if (step.countSunshine) sunMean[col] += s;
      r = std::min(r, step.radiationLimit);
      corrected[col] = r;
      cloud = Cloudiness(x, overOne);
    }
    const double rns = (1.0 - alpha) * r;
    cloudRow[col] = cloud;
    potEvap[col] = 0.0;
    realEvap[col] = 0.0;
    snowEvap[col] = 0.0;

    if (penman) {
      double tDay = t, tNight = nightTemp[col];
      if (split) {
        const DayNight parts = SplitDailyTemperature(t, tNight, x, step.amplitude, elev[col],
                                                     amplitudeScaleHeight, dayShare, step.seasonal);
        tDay = dayT[col] = parts.day;
        tNight = nightT[col] = parts.night;
      }
      CellAir air;
      air.pressureGiven = press != nullptr;
      air.pressure = press ? press[col] : 0.0;
      air.elevation = elev[col];
      air.vapourPressureGiven = vapour != nullptr;
      air.vapourPressure = vapour ? vapour[col] : 0.0;
      air.humidity = humid ? humid[col] : 0.0;
      air.windSpeed = wind[col];
      air.soilResistance = rse[col];
      if (table) {
        const double landuseCode = code[col];
        if (landuseCode >= 1.0 && landuseCode < tableSize) {
          const multilayer_landuse_entry& e = (*table)[static_cast<std::size_t>(landuseCode)];
          air.extinction = e.k_extinct;
          air.laiScale = e.LAI_scale;
        }
      }
      for (int k = 0; k < n; ++k) {
        const LayerRows& l = layerRows[k];
        VegetationLayer& v = scratch.vegetation[static_cast<std::size_t>(k)];
        v.present = l.landuse ? l.landuse[col] != none : l.leafAreaIndex[col] != none;
        v.leafAreaIndex = l.leafAreaIndex[col];
        v.cover = l.cover[col];
        v.canopyResistance = l.canopyResistance[col];
        v.interceptionResistance = l.interceptionResistance[col];
        v.roughness = l.roughness[col];
      }
      nightPart.temperature = tNight;
      nightPart.netRadiation = netRn;
      nightPart.netShortwave = rns;
      nightPart.sunshine = s;
      dayPart.temperature = tDay;
      dayPart.netRadiation = netRn;
      dayPart.netShortwave = rns;
      dayPart.sunshine = s;
      const CellStep cell = PenmanMonteithCell(cellLayers, air, nightPart, dayPart,
                                               scratch.geometry, scratch.parts, scratch.layers);
      for (int k = 1; k <= n; ++k) {
        const LayerStep& layer = scratch.layers[static_cast<std::size_t>(k - 1)];
        potT[k][col] = layer.transpiration;
        potI[k][col] = layer.interception;
        realT[k][col] = 0.0;
      }
      potT[0][col] = cell.transpiration;
      potI[0][col] = cell.interception;
      realT[0][col] = 0.0;
      potEvap[col] = cell.soil;
      continue;
    }

    double etp = 0.0;
    if (etpMethod == 2) {
      etp = Hamon(step.pecOfDay, dayFraction, t);
    } else if (etpMethod == 3) {
      etp = Wendling(r, alpha, fk, t);
    } else {
      const double rh = humid ? humid[col] : std::clamp(vapour[col] / HaudeSaturation(t), 0.0, 1.0);
      etp = Haude(step.haudeFactor, t, rh);
    }
    potT[0][col] = potI[0][col] = std::max(0.0, etp);
    realT[0][col] = realT[1][col] = 0.0;
    potT[1][col] = potT[0][col];
    potI[1][col] = potI[0][col];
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
