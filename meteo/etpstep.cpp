// The potential evapotranspiration step of verdunstungsmodellklasse.
#include "core/calendar.h"
#include "core/cellloop.h"
#include "core/columnranges.h"
#include "core/constants.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/hrurecord.h"
#include "core/procexchange.h"
#include "core/responseunits.h"
#include "core/threads.h"
#include "core/zonalstatistic.h"
#include "meteo/etpetr.h"
#include "meteo/penman.h"
#include "meteo/potentialet.h"
#include "tables/multilayerlanduse.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace {

// The comparison is strict: a step with a day share of exactly 0.05 still counts as night.
constexpr double kDaylightShare = 0.05; // the day share above which a step counts as daylight
constexpr double kHalfDay = torrix::kMinutesPerDay / 2.0; // [min]

} // namespace

// Builds the mean sunshine of a day over its daylight steps, for the night steps to use. The first
// daylight step zeroes the grid, RadiationOfCell adds the sunshine of each step, and the first
// dark step divides the sum by the number of steps. The result is true when the cells have to add
// this step's sunshine. Steps of half a day or longer have no night of their own and are not
// averaged.
bool verdunstungsmodellklasse::TrackSunshine() {
  if (timeInterval >= kHalfDay) return false;
  double** mean = sunshineMean.data;
  double** zones = zoneGrid;
  const double none = nodata;
  // Cells without a zone keep whatever the grid holds, both when it is zeroed and when it is
  // averaged.
  auto eachOwnCell = [&](auto&& f) {
    torrix::ForEachCell(torrix::OwnCells(*this), [&](int r, int c) {
      if (zones[r][c] != none) f(mean[r][c]);
    });
  };
  if (daylight.dayFraction > kDaylightShare) {
    if (dayStarted) {
      ++daylightSteps;
      return true;
    }
    if (!nightSeen) return false; // a run that starts in daylight: this day is not averaged
    // The grid still holds the mean of the day before, so it has to be cleared before the cell
    // loop adds the first sunshine of the new day.
    eachOwnCell([](double& v) { v = 0.0; });
    dayStarted = true;
    daylightSteps = 1;
    return true;
  }
  nightSeen = true;
  if (dayStarted) {
    const int steps = daylightSteps;
    // The sum becomes the mean: 0.2 + 0.6 + 0.4 over three steps is 1.2 / 3 = 0.4. A count of 0
    // gives 0.5 instead of a division by zero.
    eachOwnCell([steps](double& v) { v = steps > 0 ? v / steps : 0.5; });
    // Later dark steps of the same night must not divide the mean a second time.
    dayStarted = false;
  }
  return false;
}

// Computes the potential values of one time step. The quantities shared by all cells (day share,
// sun table, amplitude, monthly factors) are settled first, in an order that matters, and go into
// stepContext. PotentialRow then works through the rows in parallel, each thread with its own
// scratch. Statistics and grid output follow once all rows are stored. A flow control of 0 skips
// the step entirely.
void verdunstungsmodellklasse::RunPotentialET(long hour, long day, long month, long year) {
  if (flowControl == 0) return;
  using namespace torrix::et;
  const long modelHour = static_cast<long>(hour + timeShift);
  // The date carries the hour shifted by timeShift while the sun's position is computed; the plain
  // hour is put back before the statistics. The log line shows the plain hour.
  currentDate = {modelHour, day, month, year};
  const long hoursToEnd = static_cast<long>(minToIntEndHours);
  // The test for 1 or less comes first, so an interval of 0 never reaches the modulo. With an
  // interval of 6, 1 hour to the interval's end and hour 5, 6 % 6 = 0 and the line is logged.
  if (outputInterval <= 1 || (hoursToEnd + hour) % outputInterval == 0)
    *log << std::setw(20) << "pot. evaptranspir."
         << " " << day << "." << month << "." << year << " " << hour << ". h "
         << "(time of meteo data)"
         << "[end-entry]";
  const int dayOfYear = torrix::DayOfYear(day, month, year);
  const int monthLength = torrix::DaysInMonth(month, year);

  ComputeDaylightFraction();
  const bool radiationAndSunshine = (inputMask & 4) && (inputMask & 8);
  // Hamon and Haude need no radiation. Marking their step as night skips the sun table, the
  // write-back of the radiation and the daylight branch of RadiationOfCell, so this has to stand
  // before all of them.
  if (method == 2 || method == 4) daylight.nightStep = 1;
  double tau = 0.0;
  // BindRow takes an interval count above 0 as the sign that a clear-sky sum is wanted, so the
  // table of an earlier step must not survive into this one.
  sunTable.intervals = {};
  sunTable.cosines.clear();
  // The clear-sky radiation serves to derive whichever of radiation and sunshine is missing. With
  // both given, or at night, nothing reads it.
  if (daylight.nightStep == 0 && !radiationAndSunshine) {
    FillSunTable(sunGeometry, daylight, timeInterval, currentDate, minToIntEndHours, sunTable);
    tau = Transmissivity(settings.tauMean, settings.tauAmplitude, static_cast<int>(day),
                         static_cast<int>(month));
  }
  // Both calls belong before the cell loop: TrackSunshine may zero the grid the cells add to, and
  // PlanWriteBacks allocates the grids in which the threads keep the old values.
  const bool countSunshine = TrackSunshine();
  PlanWriteBacks();
  double amplitude = 0.0, seasonal = 0.0;
  if (dailySplit) {
    amplitude = AmplitudeOfDay(settings.amplitude, static_cast<int>(day), static_cast<int>(month),
                               monthLength);
    // An annual wave: a variability of 0.1 gives +0.1 on day 365 and about -0.1 on day 182.
    seasonal = settings.shareVariability * std::cos(2.0 * dayOfYear * torrix::kGeometryPi / 365.0);
  }
  const double pecOfDay =
      HamonFactorOfDay(settings.pec, static_cast<int>(day), static_cast<int>(month), monthLength);
  const double hamonFactor = HamonStepFactor(pecOfDay, daylight.dayFraction);
  // Haude's factor is taken as it stands for the month, 1 to 12, while Hamon's above is worked out
  // for the day within the month.
  const double haudeFactor = settings.fh[month];

  // The context is a member, so its vectors keep their memory from step to step. StoreBlock reads
  // countSunshine from this member directly, not through a parameter; the cell loop must therefore
  // run with this object.
  StepContext& step = stepContext;
  step.tau = tau;
  step.countSunshine = countSunshine;
  step.amplitude = amplitude;
  step.seasonal = seasonal;
  step.hamonFactor = hamonFactor;
  step.haudeFactor = haudeFactor;
  // The hourly limit times the hours of daylight in the step: 1440 min with a day share of 0.5
  // allow 12 times the limit.
  step.radiationLimit =
      kRadiationLimit * timeInterval / torrix::kMinutesPerHour * daylight.dayFraction;
  // Slot 0 is the value of the whole cell, slots 1 to N are the vegetation layers.
  const std::size_t slots = static_cast<std::size_t>(layers) + 1;
  step.potentialTranspiration.resize(slots);
  step.realTranspiration.resize(slots);
  step.interception.resize(slots);
  for (std::size_t k = 0; k < slots; ++k) {
    step.potentialTranspiration[k] = potentialTranspiration[k].data;
    step.realTranspiration[k] = realTranspiration[k].data;
    step.interception[k] = interception[k].data;
  }
  const auto threads = static_cast<std::size_t>(std::max(1, torrix::LoopThreadLimit()));
  // The pool grows here, before the parallel loop. Growing it inside would move the entries while
  // other threads use them.
  if (scratchPool.size() < threads) scratchPool.resize(threads);

  // Unless response units copy values afterwards, the tables sum each row in the cell loop,
  // while the row is in the cache, without a pass of their own.
  const bool hru = SpinUp != 0 && hruMasterGrid;
  std::optional<zonalstatistic::RowPass> rows;
  // StartPotentialSums resets the tables, so it runs once per step: here, or after the copying
  // with response units.
  if (!hru) rows.emplace(zonalstatistic::CellsOf(*this, zoneGrid), StartPotentialSums());

  // The cell loop over the band: cells that are not the process's own get nodata.
  torrix::ForEachRow(torrix::BandCells(*this), [&, this, slots](int row, int first, int last) {
    const auto thread = static_cast<std::size_t>(torrix::LoopThreadIndex());
    if (thread < scratchPool.size()) {
      // Made by the thread that uses it, from that thread's heap, so that no cache line holds
      // the per-cell scratch of two threads.
      std::unique_ptr<CellScratch>& scratch = scratchPool[thread];
      if (!scratch) scratch = std::make_unique<CellScratch>(slots);
      PotentialRow(row, first, last, step, *scratch);
    } else { // a loop nested in a wider region than the pool was made for
      CellScratch scratch(slots);
      PotentialRow(row, first, last, step, scratch);
    }
    // The row is summed only after PotentialRow has stored its results.
    if (rows) rows->Row(row, first, last);
  });
  if (rows) rows->End();

  // With response units only the master cells were computed, and the other cells hold nodata for
  // transpiration and interception. The masters' values are copied to their members first, so that
  // the sums cover every member cell.
  if (hru) {
    std::vector<double**> grids;
    for (std::size_t k = 0; k < potentialTranspiration.size(); ++k) {
      grids.push_back(potentialTranspiration[k].data);
      grids.push_back(interception[k].data);
    }
    grids.push_back(potentialEvaporation.data);
    grids.push_back(correctedRadiation.data);
    grids.push_back(cloudiness.data);
    CopyHruMasters(grids);
    zonalstatistic::AddGrids(zonalstatistic::CellsOf(*this, zoneGrid), StartPotentialSums());
  }
  currentDate.hour = hour;
  CollectStatistics(hour, day, month, year);
}

// What the cells of one row need, set by BindRow and owning nothing. The input pointers lead into
// the scratch's staging area, which each block overwrites, so they are indexed by the cell's place
// in the block and hold for the current block only. The result pointers lead to the grid rows and
// are indexed by column.
struct verdunstungsmodellklasse::RowView {
  std::size_t slots = 0; // layers 0..N
  int layers = 0;        // N
  int method = 0;
  double none = 0.0; // nodata
  double own = 0.0;  // this process in "MPIRegions"
  bool noneOwned = false;
  bool night = false;
  bool clearSky = false;
  bool givenNet = false;
  bool split = false;
  const double* c = nullptr;  // C0..C3
  const double* cs = nullptr; // CS0..CS3
  double sunshineThreshold = 0.0;
  std::span<const double> cosines;
  double subIntervalLength = 0.0;
  double amplitudeScaleHeight = 0.0, dayShare = 0.0, fk = 0.0;
  const std::vector<multilayer_landuse_entry>* table = nullptr;
  double tableSize = 0.0;
  // Which cells are the process's own valid ones: the rows, [column].
  const double *zones = nullptr, *owners = nullptr, *masters = nullptr;
  // Inputs: the block's staged copies, [j] (null: the grid is not read).
  const double *temp = nullptr, *nightTemp = nullptr, *elev = nullptr, *press = nullptr;
  const double *humid = nullptr, *vapour = nullptr, *rad = nullptr, *sun = nullptr;
  const double *corr = nullptr, *alb = nullptr, *wind = nullptr, *rse = nullptr;
  const double* code = nullptr;
  const double *lake = nullptr, *pond = nullptr; // null without lakes
  double openWaterAlbedo = 0.0;
  const LayerRows* layerRows = nullptr;  // [0..N-1]
  const double* stagedSunMean = nullptr; // "SSDTemp" as the cells read it
  // Results: the rows, [column].
  double *sunMean = nullptr, *corrected = nullptr, *cloud = nullptr;
  double *potEvap = nullptr, *realEvap = nullptr, *snowEvap = nullptr;
  double *dayT = nullptr, *nightT = nullptr;
  // Write-backs into the shared grids, null where the step writes none: the grids' rows and
  // the rows that keep what they held.
  double *radiationOut = nullptr, *heldRadiation = nullptr;
  double *temperatureOut = nullptr, *heldTemperature = nullptr;
  double *nightTemperatureOut = nullptr, *heldNightTemperature = nullptr;
  double* const* potT = nullptr;  // [0..N]
  double* const* realT = nullptr; // [0..N]
  double* const* potI = nullptr;  // [0..N]
  // The parts of the step and the air, as far as all cells of the row share them.
  torrix::et::StepPart nightPart, dayPart;
  torrix::et::CellAir air;

  // A lake's cell is open water while its pond holds water.
  bool OpenWater(int j) const { return lake && lake[j] > 0.0 && pond[j] > 0.0; }
};

// Fills the view in three stages: it takes the rows of all grids, sets to null the inputs this
// method does not read, and redirects the remaining input pointers to their places in the staging
// area. The copying itself is left to PotentialRow, block by block.
void verdunstungsmodellklasse::BindRow(int row, const StepContext& step, CellScratch& scratch,
                                       RowView& v) const {
  auto rowOf = [row](double** g) -> double* { return g ? g[row] : nullptr; };
  v.slots = static_cast<std::size_t>(layers) + 1;
  v.layers = layers;
  v.method = method;
  v.none = nodata;
  v.own = processNumber;
  v.night = daylight.nightStep == 1;
  v.clearSky = sunTable.intervals.count > 0;
  v.givenNet = netRadiation;
  v.split = dailySplit;
  v.c = settings.c;
  v.cs = settings.cs;
  v.sunshineThreshold = settings.sunshineThreshold;
  v.cosines = sunTable.cosines;
  v.subIntervalLength = sunTable.intervals.length;
  v.amplitudeScaleHeight = settings.amplitudeScaleHeight;
  v.dayShare = settings.dayShare;
  v.fk = settings.fk;

  using Id = torrix::EtGrid;
  const bool haude = method == 4;
  // Every grid of the contract the module resolved or made (null: not read by the method).
  const auto rows = contract.Row(row);
  v.zones = zoneGrid[row];
  v.owners = rowOf(partition.MPIRegions);
  v.noneOwned = partition.MPIRegions && !v.owners; // a band row without owners holds no own cell
  v.masters = rows[Id::hruMaster];
  // The temperatures the module chose (corrected or not, split or not).
  v.temp = temperature[row];
  v.nightTemp = rowOf(nightTemperature);
  v.elev = rows[Id::elevation];
  v.press = rows[Id::pressure];
  // Haude works with humidity and vapour pressure grids of its own; the other methods share the
  // general ones.
  v.humid = rows[haude ? Id::humidity14 : Id::humidity];
  v.vapour = rows[haude ? Id::vapourPressure14 : Id::vapourPressure];
  v.rad = rows[netRadiation ? Id::netRadiation : Id::globalRadiation];
  v.sun = rows[Id::sunshine];
  v.corr = rowOf(radiationCorrection);
  v.alb = rows[Id::albedo];
  v.wind = rows[Id::wind];
  v.rse = rows[Id::soilResistance];
  v.code = rows[Id::multilayerCode];
  // Only the methods that compute a net radiation see the lake surface.
  if (lakeCodes && lakePond && (method == 1 || method == 3)) {
    v.lake = rows[Id::lakeCodes];
    v.pond = rows[Id::lakePond];
    v.openWaterAlbedo = openWaterAlbedo;
  }
  v.sunMean = rows[Id::sunshineMean];
  v.corrected = rows[Id::correctedRadiation];
  v.cloud = rows[Id::cloudiness];
  v.potEvap = rows[Id::potentialEvaporation];
  v.realEvap = rows[Id::realEvaporation];
  v.snowEvap = rows[Id::snowEvaporation];
  v.dayT = rows[Id::dayTemperature];
  v.nightT = rows[Id::nightSplitTemperature];
  if (radiationWrittenBack) {
    // The results go to the grid row itself, while the cells read the radiation from its staged
    // copy. The same holds for the temperatures below.
    v.radiationOut = radiation[row];
    v.heldRadiation = heldRadiation[row];
  }
  if (temperaturesWrittenBack) {
    v.temperatureOut = temperature[row];
    v.heldTemperature = heldTemperature[row];
    v.nightTemperatureOut = nightTemperature[row];
    v.heldNightTemperature = heldNightTemperature[row];
  }
  for (std::size_t k = 0; k < v.slots; ++k) {
    scratch.potentialRows[k] = step.potentialTranspiration[k][row];
    scratch.realRows[k] = step.realTranspiration[k][row];
    scratch.interceptionRows[k] = step.interception[k][row];
  }
  v.potT = scratch.potentialRows.data();
  v.realT = scratch.realRows.data();
  v.potI = scratch.interceptionRows.data();
  // Only Penman-Monteith reads the layered grids.
  if (method == 1)
    for (int k = 1; k <= layers; ++k) {
      // The layer grids count from 1, the rows in the scratch from 0: layer 1 is found in
      // layerRows[0]. Of these grids only the land use may be missing.
      const LayerGrids& g = layerGrids[static_cast<std::size_t>(k)];
      LayerRows& l = scratch.layerRows[static_cast<std::size_t>(k - 1)];
      l.landuse = rowOf(g.landuse);
      l.leafAreaIndex = g.leafAreaIndex[row];
      l.cover = g.cover[row];
      l.canopyResistance = g.canopyResistance[row];
      l.interceptionResistance = g.interceptionResistance[row];
      l.roughness = g.roughness[row];
    }
  v.layerRows = scratch.layerRows.data();
  v.table = layers >= 2 && v.code ? parameterTables.multilayerLanduseTable : nullptr;
  v.tableSize = v.table ? static_cast<double>(v.table->size()) : 0.0;

  // The inputs the cells read are staged block by block; a grid the method does not read is
  // neither copied nor read.
  const bool penman = method == 1;
  if (!penman) v.nightTemp = v.wind = v.rse = nullptr;
  // Apart from Penman-Monteith, the elevation is needed only to estimate the air pressure for the
  // clear-sky radiation when no pressure grid is given.
  if (!penman && !(v.clearSky && !v.press)) v.elev = nullptr;
  if (!v.table) v.code = nullptr;
  // At night the cells read the mean as their sunshine; by day they read the running sum, but only
  // while it is being counted. v.sunMean stays on the grid row, as StoreBlock writes there.
  const double* sunMean = v.night || step.countSunshine ? v.sunMean : nullptr;
  // If day and night share one grid, it is staged once. The night pointer can be set again only
  // after the places are assigned, because only then does v.temp point to the copy.
  const double* const sameTemperature = v.nightTemp == v.temp ? v.temp : nullptr;
  if (sameTemperature) v.nightTemp = nullptr;
  // First the inputs to stage, each with the pointer that is to read its copy; then their
  // places, once the area holds them all.
  scratch.staged.clear();
  scratch.stagedReaders.clear();
  auto stage = [&scratch](const double*& p) {
    if (!p) return;
    scratch.staged.push_back({p, nullptr});
    scratch.stagedReaders.push_back(&p);
  };
  for (const double** p :
       {&v.temp, &v.nightTemp, &v.elev, &v.press, &v.humid, &v.vapour, &v.rad, &v.sun, &v.corr,
        &v.alb, &v.wind, &v.rse, &v.code, &sunMean, &v.lake, &v.pond})
    stage(*p);
  if (penman)
    for (int k = 0; k < layers; ++k) {
      LayerRows& l = scratch.layerRows[static_cast<std::size_t>(k)];
      for (const double** p : {&l.landuse, &l.leafAreaIndex, &l.cover, &l.canopyResistance,
                               &l.interceptionResistance, &l.roughness})
        stage(*p);
    }
  const std::size_t staged = scratch.staged.size();
  // The resize may move the area, so the places are handed out after it. Input i starts at i *
  // kBlockCells: input 3 follows the three blocks of inputs 0 to 2.
  if (scratch.staging.size() < staged * kBlockCells) scratch.staging.resize(staged * kBlockCells);
  for (std::size_t i = 0; i < staged; ++i) {
    double* block = scratch.staging.data() + i * kBlockCells;
    scratch.staged[i].block = block;
    *scratch.stagedReaders[i] = block;
  }
  // Without the daily split both temperatures are the one grid.
  if (sameTemperature) v.nightTemp = v.temp;
  v.stagedSunMean = sunMean;

  v.nightPart.day = false;
  v.nightPart.fraction = daylight.nightFraction;
  v.nightPart.stepMinutes = timeInterval;
  v.nightPart.netRadiationGiven = netRadiation;
  v.nightPart.diffuseShare = settings.c[0];
  v.nightPart.longwaveFactor = longwaveFactor;
  // The day part starts as a copy of the night part, so a setting common to both has to be made
  // above this line. Temperature, radiation and sunshine differ by cell and are filled in by
  // PenmanCell.
  v.dayPart = v.nightPart;
  v.dayPart.day = true;
  v.dayPart.fraction = daylight.dayFraction;
  v.air.pressureGiven = v.press != nullptr;
  v.air.vapourPressureGiven = v.vapour != nullptr;
  v.air.openWaterRoughness = openWaterRoughness;
}

// Derives radiation, sunshine and cloudiness of cell j from whatever is given. Sunshine, if there
// is a grid, yields the ratio to the clear-sky radiation; otherwise measured over clear-sky
// radiation yields the ratio, and that the sunshine. The values for the grids go into the block,
// those the method needs are returned. It must run before PenmanCell, which overwrites the soil
// evaporation set to 0 here.
verdunstungsmodellklasse::CellRadiation
verdunstungsmodellklasse::RadiationOfCell(const RowView& v, const StepContext& step,
                                          CellScratch& scratch, int j) const {
  using namespace torrix::et;
  const double* c = v.c;
  CellBlock& block = scratch.block;
  CellRadiation out;
  out.netRn = v.rad && v.givenNet ? v.rad[j] : 0.0;
  out.alpha = v.OpenWater(j) ? v.openWaterAlbedo : v.alb ? v.alb[j] : 0.0;
  // Night steps keep these values: no radiation and a cloudiness of 0.5.
  double r = 0.0, cloud = 0.5;
  if (v.night) {
    // The sun says nothing about the clouds at night, so the mean of the day, as left by
    // TrackSunshine, stands for the sunshine.
    out.s = v.stagedSunMean[j];
    block.corrected[static_cast<std::size_t>(j)] = 0.0;
  } else {
    const double t = v.temp[j];
    double x = 0.0, s = 0.0, rg0 = 0.0;
    bool overOne = false;
    if (v.clearSky) {
      const double p = v.press ? v.press[j] : BarometricPressure(v.elev[j], t);
      // The sum over the sub-intervals depends on the pressure alone within the step: cells
      // of one pressure (a pressure grid, a flat stretch) compute it once.
      if (!scratch.clearSkyKnown || std::memcmp(&p, &scratch.clearSkyPressure, sizeof p) != 0) {
        // The pressures are compared bit by bit, so a pressure that is not a number also matches
        // itself and is not summed anew in each cell.
        scratch.clearSkyRadiation = ClearSkyRadiation(v.cosines, v.subIntervalLength, step.tau, p);
        scratch.clearSkyPressure = p;
        scratch.clearSkyKnown = true;
      }
      rg0 = scratch.clearSkyRadiation;
    }
    if (v.sun) {
      s = v.sun[j];
      x = RatioFromSunshine(c, s);
      // The coefficients may add up to slightly more than 1: with a sum of 1.005, full sunshine
      // gives a ratio of 1.005. Cloudiness is told so separately.
      overOne = x > 1.0;
    } else if (rg0 > 0.0) {
      // Without clear-sky radiation there is nothing to divide by, and ratio and sunshine stay 0.
      // A measured value above the clear-sky one, 600 against 500, counts as 1.
      x = std::clamp(v.rad[j] / rg0, 0.0, 1.0);
      s = SunshineFromRatio(v.cs, v.sunshineThreshold, x);
    }
    const double f = v.corr ? v.corr[j] : 1.0;
    // The correction factor f acts on the direct radiation only; the diffuse share C0 is left as
    // it is. With C0 = 0.2, s = 0.5 and f = 1.5, a measured 400 becomes 400 * (1 + 0.8 * 0.5 *
    // 0.5) = 480. Without a measurement, the terms of the cubic beyond C0 are scaled in the same
    // way.
    if (v.rad)
      r = v.corr ? v.rad[j] * (1.0 + (1.0 - c[0]) * s * (f - 1.0)) : v.rad[j];
    else
      r = v.corr ? rg0 * (c[0] + f * (c[1] * s + c[2] * s * s + c[3] * s * s * s)) : rg0 * x;
    if (v.givenNet) out.netRn = r;
    // The value to be written back, like a given net radiation, is taken before the limit is
    // applied. The corrected radiation grid and the net shortwave radiation use the limited value.
    block.radiation[static_cast<std::size_t>(j)] = r;
    if (step.countSunshine) block.sunshine[static_cast<std::size_t>(j)] = v.stagedSunMean[j] + s;
    r = std::min(r, step.radiationLimit);
    block.corrected[static_cast<std::size_t>(j)] = r;
    cloud = Cloudiness(x, overOne);
    out.x = x;
    out.s = s;
  }
  out.r = r;
  out.rns = (1.0 - out.alpha) * r;
  block.cloudiness[static_cast<std::size_t>(j)] = cloud;
  // The daily methods compute no soil evaporation and leave this 0.
  block.potentialEvaporation[static_cast<std::size_t>(j)] = 0.0;
  return out;
}

// Gathers the staged inputs of cell j into the air, the layers and the two parts of the step, lets
// PenmanMonteithCell compute them, and files the results by layer in the block. The radiation has
// to come from RadiationOfCell for the same cell, since the temperature split depends on its ratio
// x.
void verdunstungsmodellklasse::PenmanCell(const RowView& v, const StepContext& step,
                                          CellScratch& scratch, int j,
                                          const CellRadiation& rad) const {
  using namespace torrix::et;
  const int n = v.layers;
  CellBlock& block = scratch.block;
  const auto at = static_cast<std::size_t>(j);
  const double t = v.temp[j];
  double tDay = t, tNight = v.nightTemp[j];
  // The split replaces both temperatures. The block keeps them for the output grids and, if
  // planned, for the write-back into the temperature grids.
  if (v.split) {
    const DayNight parts = SplitDailyTemperature(t, tNight, rad.x, step.amplitude, v.elev[j],
                                                 v.amplitudeScaleHeight, v.dayShare, step.seasonal);
    tDay = block.dayTemperature[at] = parts.day;
    tNight = block.nightTemperature[at] = parts.night;
  }
  CellAir air = v.air;
  // A 0 here for a missing grid is told from a real value by the flags pressureGiven and
  // vapourPressureGiven, which BindRow set for the row.
  air.pressure = v.press ? v.press[j] : 0.0;
  air.elevation = v.elev[j];
  air.vapourPressure = v.vapour ? v.vapour[j] : 0.0;
  air.humidity = v.humid ? v.humid[j] : 0.0;
  air.windSpeed = v.wind[j];
  air.soilResistance = v.rse[j];
  air.openWater = v.OpenWater(j);
  if (v.table) {
    const double landuseCode = v.code[j];
    // Only codes that index the table are used, and entry 0 is not one of them: with 5 entries,
    // codes from 1 to below 5 are accepted. Any other code, including one that is not a number,
    // keeps the defaults of CellAir.
    if (landuseCode >= 1.0 && landuseCode < v.tableSize) {
      const multilayer_landuse_entry& e = (*v.table)[static_cast<std::size_t>(landuseCode)];
      air.extinction = e.k_extinct;
      air.laiScale = e.LAI_scale;
    }
  }
  for (int k = 0; k < n; ++k) {
    const LayerRows& l = v.layerRows[k];
    VegetationLayer& layer = scratch.vegetation[static_cast<std::size_t>(k)];
    // Without a land use grid, the leaf area index decides whether the layer exists in this cell.
    layer.present = l.landuse ? l.landuse[j] != v.none : l.leafAreaIndex[j] != v.none;
    layer.leafAreaIndex = l.leafAreaIndex[j];
    layer.cover = l.cover[j];
    layer.canopyResistance = l.canopyResistance[j];
    layer.interceptionResistance = l.interceptionResistance[j];
    layer.roughness = l.roughness[j];
  }
  StepPart nightPart = v.nightPart, dayPart = v.dayPart;
  nightPart.temperature = tNight;
  dayPart.temperature = tDay;
  // Both parts get the same radiation and sunshine; they differ in temperature, share of the step
  // and the day flag.
  for (StepPart* part : {&nightPart, &dayPart}) {
    part->netRadiation = rad.netRn;
    part->netShortwave = rad.rns;
    part->sunshine = rad.s;
  }
  const auto count = static_cast<std::size_t>(n);
  const CellStep cell =
      PenmanMonteithCell(std::span<const VegetationLayer>(scratch.vegetation.data(), count), air,
                         nightPart, dayPart, scratch.geometry, scratch.parts, scratch.layers,
                         std::span<LayerMemo>(scratch.memo.data(), count));
  for (int k = 1; k <= n; ++k) {
    const LayerStep& layer = scratch.layers[static_cast<std::size_t>(k - 1)];
    // The block holds the layers one after another: layer 2 of cell 5 is at 2 * kBlockCells + 5.
    // The total of the cell goes to the first stretch, below.
    const std::size_t i = static_cast<std::size_t>(k) * kBlockCells + at;
    block.potentialTranspiration[i] = layer.transpiration;
    block.interception[i] = layer.interception;
  }
  block.potentialTranspiration[at] = cell.transpiration;
  block.interception[at] = cell.interception;
  block.potentialEvaporation[at] = cell.soil;
}

// Hamon, Wendling and Haude give one value per cell, used for transpiration and interception alike
// and stored both as cell total and as layer 1.
void verdunstungsmodellklasse::DailyMethodCell(const RowView& v, const StepContext& step,
                                               CellBlock& block, int j,
                                               const CellRadiation& rad) const {
  using namespace torrix::et;
  const double t = v.temp[j];
  double etp = 0.0;
  if (v.method == 2) {
    etp = HamonOfFactor(step.hamonFactor, t);
  } else if (v.method == 3) {
    etp = Wendling(rad.r, rad.alpha, v.fk, t);
  } else {
    // Without a humidity grid the relative humidity is the vapour pressure over the saturation
    // value at this temperature, 8 over 10 giving 0.8, held between 0 and 1.
    const double rh = v.humid ? v.humid[j] : std::clamp(v.vapour[j] / HaudeSaturation(t), 0.0, 1.0);
    etp = Haude(step.haudeFactor, t, rh);
  }
  // Only one layer below the cell total (checked at set-up).
  const auto at = static_cast<std::size_t>(j);
  // A negative result becomes 0; with 0.0 as the first argument, so does one that is not a number.
  const double value = std::max(0.0, etp);
  block.potentialTranspiration[at] = block.interception[at] = value;
  block.potentialTranspiration[kBlockCells + at] = block.interception[kBlockCells + at] = value;
}

// Moves a finished block, whose first cell is column c0, into the grid rows. Transpiration and
// interception are copied for every cell, since PotentialRow has put nodata where a cell is not
// valid; all other grids change in valid cells only.
void verdunstungsmodellklasse::StoreBlock(const RowView& v, const CellBlock& block, int c0,
                                          int count, bool allValid, bool anyValid) const {
  const auto cells = static_cast<std::size_t>(count);
  const unsigned char* valid = block.valid.data();
  for (std::size_t k = 0; k < v.slots; ++k) {
    const std::size_t at = k * kBlockCells;
    std::copy_n(block.potentialTranspiration.data() + at, cells, v.potT[k] + c0);
    std::copy_n(block.interception.data() + at, cells, v.potI[k] + c0);
  }
  if (!anyValid) return;
  // The cells that are not own valid ones keep what they hold: rewritten with their own value
  // where others are stored, so that every run is one plain loop.
  auto store = [&](double* row, const std::vector<double>& values) {
    double* g = row + c0;
    const double* b = values.data();
    if (allValid) {
      std::copy_n(b, cells, g);
    } else {
      for (std::size_t j = 0; j < cells; ++j)
        g[j] = valid[j] ? b[j] : g[j];
    }
  };
  auto clear = [&](double* row) {
    double* g = row + c0;
    if (allValid) {
      std::fill_n(g, cells, 0.0);
    } else {
      for (std::size_t j = 0; j < cells; ++j)
        g[j] = valid[j] ? 0.0 : g[j];
    }
  };
  // The real values of the step start from 0: the soil model adds to them.
  for (std::size_t k = 0; k < v.slots; ++k)
    clear(v.realT[k]);
  clear(v.realEvap);
  clear(v.snowEvap);
  store(v.potEvap, block.potentialEvaporation);
  store(v.corrected, block.corrected);
  store(v.cloud, block.cloudiness);
  // The block's sunshine is filled only in daylight steps that count. At other times it holds
  // leftovers of earlier work, which must not reach the grid. The same goes for the temperatures
  // below.
  if (!v.night && stepContext.countSunshine) store(v.sunMean, block.sunshine);
  if (v.method == 1 && v.split) {
    store(v.dayT, block.dayTemperature);
    store(v.nightT, block.nightTemperature);
  }
  // The shared grids: what they held is kept first, for FinishTimeStep to put back.
  auto writeBack = [&](double* row, double* held, const std::vector<double>& values) {
    if (!row) return;
    for (std::size_t j = 0; j < cells; ++j) {
      if (!allValid && !valid[j]) continue;
      held[c0 + static_cast<int>(j)] = row[c0 + static_cast<int>(j)];
      row[c0 + static_cast<int>(j)] = values[j];
    }
  };
  writeBack(v.radiationOut, v.heldRadiation, block.radiation);
  writeBack(v.temperatureOut, v.heldTemperature, block.dayTemperature);
  writeBack(v.nightTemperatureOut, v.heldNightTemperature, block.nightTemperature);
}

// Works through one row in blocks of kBlockCells: it marks the valid cells, sets the others to
// nodata, stages the inputs, computes cell by cell and stores the block. The scratch must belong
// to the calling thread alone.
void verdunstungsmodellklasse::PotentialRow(int row, int first, int last, const StepContext& step,
                                            CellScratch& scratch) {
  RowView v;
  BindRow(row, step, scratch, v);
  scratch.clearSkyKnown = false; // the sum belongs to the step's transmissivity and sun
  CellBlock& block = scratch.block;
  unsigned char* valid = block.valid.data();
  const bool penman = v.method == 1;
  for (int c0 = first; c0 <= last; c0 += kBlockCells) {
    // The last block may be shorter: with blocks of 64, columns 1 to 100 make one of 64 and one of
    // 36.
    const int count = std::min(kBlockCells, last - c0 + 1);
    const auto cells = static_cast<std::size_t>(count);
    const double* zones = v.zones + c0;
    const double* owners = v.owners ? v.owners + c0 : nullptr;
    const double* masters = v.masters ? v.masters + c0 : nullptr;
    int validCells = 0;
    for (std::size_t j = 0; j < cells; ++j) {
      // A cell counts if it has a zone, belongs to this process where owners are given, and is a
      // master where response units are in use. RestoreWrittenBack has to select the same cells.
      const bool own = !v.noneOwned && zones[j] != v.none && (!owners || owners[j] == v.own) &&
                       !(masters && masters[j] == v.none);
      valid[j] = own ? 1 : 0;
      validCells += own ? 1 : 0;
    }
    if (validCells < count)
      for (std::size_t j = 0; j < cells; ++j) {
        if (valid[j]) continue;
        for (std::size_t k = 0; k < v.slots; ++k)
          block.potentialTranspiration[k * kBlockCells + j] =
              block.interception[k * kBlockCells + j] = v.none;
      }
    if (validCells > 0) {
      for (const StagedRow& input : scratch.staged)
        std::copy_n(input.row + c0, cells, input.block);
      for (int j = 0; j < count; ++j) {
        if (!valid[j]) continue;
        const CellRadiation rad = RadiationOfCell(v, step, scratch, j);
        if (penman)
          PenmanCell(v, step, scratch, j, rad);
        else
          DailyMethodCell(v, step, block, j, rad);
      }
    }
    // Blocks without a valid cell are stored too, because their nodata has to reach the grids.
    StoreBlock(v, block, c0, count, validCells == count, validCells > 0);
  }
}

// Decides for this step which shared grids receive computed values, and provides the grids that
// keep the old ones. It relies on the final nightStep and has to run before BindRow, which hands
// out the write-back rows by these flags.
void verdunstungsmodellklasse::PlanWriteBacks() {
  // Without a correction factor the corrected radiation is the grid's own value.
  radiationWrittenBack =
      radiation && radiationCorrection && daylight.nightStep == 0 && (method == 1 || method == 3);
  // One grid cannot hold a day and a night temperature at once, so the split is written back only
  // into two separate grids.
  temperaturesWrittenBack = method == 1 && dailySplit && nightTemperature != temperature;
  auto make = [this](double**& held) {
    // Allocated at first need and then reused by later steps.
    if (!held) held = AllocMatrix(firstRow, lastRow, 1, ncols, nrows);
  };
  if (radiationWrittenBack) make(heldRadiation);
  if (temperaturesWrittenBack) {
    make(heldTemperature);
    make(heldNightTemperature);
  }
}

// Puts the old values back into the shared grids and clears the flags, so that a second call does
// nothing. It has to run before the next PlanWriteBacks sets the flags anew.
void verdunstungsmodellklasse::RestoreWrittenBack() {
  if (!radiationWrittenBack && !temperaturesWrittenBack) return;
  struct Pair {
    double** grid;
    double** held;
  };
  std::vector<Pair> pairs;
  if (radiationWrittenBack) pairs.push_back({radiation, heldRadiation});
  if (temperaturesWrittenBack) {
    pairs.push_back({temperature, heldTemperature});
    pairs.push_back({nightTemperature, heldNightTemperature});
  }
  // The cells the step wrote: the own valid ones of PotentialRow.
  double** zones = zoneGrid;
  double** masters = SpinUp != 0 && hruMasterGrid ? hruMasterGrid : nullptr;
  const double none = nodata;
  torrix::ForEachCell(torrix::OwnCells(*this), [&](int r, int c) {
    // Cells the step did not write have no kept value of this step, and copying one would spoil
    // the grid.
    if (zones[r][c] == none || (masters && masters[r][c] == none)) return;
    for (const Pair& p : pairs)
      p.grid[r][c] = p.held[r][c];
  });
  radiationWrittenBack = temperaturesWrittenBack = false;
}

void verdunstungsmodellklasse::CopyHruMasters(const std::vector<double**>& grids) {
  torrix::CopyMemberCells(*this, zoneGrid, hruGrid, hruMasterGrid, grids);
}

// Resets the table and lists its grid for summing. Inactive tables are left out, which spares the
// cell loop their sums.
void verdunstungsmodellklasse::StartSums(OwnGrid& grid,
                                         std::vector<zonalstatistic::GridSum>& sums) {
  if (!grid.statistics || !grid.statistics->Active()) return;
  grid.statistics->ResetSums();
  sums.push_back({grid.statistics.get(), grid.data, std::nullopt});
}

// Each call clears the sums of the active tables, so the returned list must be used for exactly
// one pass over the cells.
std::vector<zonalstatistic::GridSum> verdunstungsmodellklasse::StartPotentialSums() {
  std::vector<zonalstatistic::GridSum> sums;
  auto add = [&sums](OwnGrid& g) { StartSums(g, sums); };
  // Every layer, whatever the method: with Hamon, Wendling and Haude layer 1 holds the cell's
  // value as layer 0 does, and its table shows it rather than zeros.
  for (std::size_t k = 0; k < potentialTranspiration.size(); ++k) {
    add(potentialTranspiration[k]);
    add(interception[k]);
  }
  add(potentialEvaporation);
  add(correctedRadiation);
  add(cloudiness);
  return sums;
}

// Evaluates the finished sums and then writes the grids. It must follow the end of the row pass,
// or AddGrids with response units.
void verdunstungsmodellklasse::CollectStatistics(long hour, long day, long month, long year) {
  for (std::size_t k = 0; k < potentialTranspiration.size(); ++k) {
    potentialTranspiration[k].statistics->MPIReduce(year, month, day, hour, 1);
    interception[k].statistics->MPIReduce(year, month, day, hour, 1);
  }
  potentialEvaporation.statistics->MPIReduce(year, month, day, hour, 1);
  correctedRadiation.statistics->MPIReduce(year, month, day, hour, 1);
  cloudiness.statistics->MPIReduce(year, month, day, hour, 1);
  std::vector<GridOutput> outputs;
  for (std::size_t k = 0; k < potentialTranspiration.size(); ++k) {
    outputs.push_back({this, potentialTranspiration[k].index});
    outputs.push_back({this, interception[k].index});
  }
  // Corrected radiation and cloudiness are missing from the list because the section provides only
  // statistics for them.
  outputs.push_back({this, potentialEvaporation.index});
  WriteGridOutputs(outputs);
}
