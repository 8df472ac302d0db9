// expokorrklasse: the time step and its cell loops.
#include "meteo/expokorr.h"

#include "core/cellloop.h"
#include "core/columnranges.h"
#include "core/constants.h"
#include "core/gridtable.h"
#include "meteo/exposition.h"
#include "meteo/shading.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// Turns the direct sun of a time step into a radiation factor per cell and corrects the
// temperature with it. A computing step splits into sub-intervals, whose beams and shadow bits
// meet in the slope pass; that pass needs slope terms made beforehand for the same band of rows.
// The factor grid and horizontalSum outlive the step, because the steps in between correct their
// temperature from both. Radiation, correction and night copy take a cell only if it has a zone,
// belongs to this process and, given an HRU master grid, has a value there.
bool expokorrklasse::OwnCell(int row, int column) const {
  return zoneGrid[row][column] != nodata &&
         (!partition.MPIRegions || partition.MPIRegions[row][column] == processNumber) &&
         (!hruMasterGrid || hruMasterGrid[row][column] != nodata);
}

void expokorrklasse::RunTimeStep(long hour, long day, long month, long year) {
  // When both pointers name the same grid there is nothing to copy. The copy does not depend on
  // flowControl, so it is made even when the rest of the step is skipped.
  const bool nightCopy = nightTemperature && nightTemperature != temperatureGrid;
  if (flowControl == 0 && !nightCopy) return;
  if (nightCopy) CopyNightTemperature();
  if (flowControl == 0) return;
  // The temperature correction follows every step's fresh temperature, with the factor of the
  // last computing step: in a computing step the cell pass of the factor does it as well.
  if (stepCounter < correction.stepsPerComputation) {
    ++stepCounter;
    if (correctedTemperature)
      torrix::ForEachRow(torrix::BandCells(*this),
                         [this](int row, int, int) { CorrectTemperatureRow(row); });
  } else {
    // Counting restarts at 1 because this step is the first to use the new factor. With
    // stepsPerComputation = 3 the counter then goes 2, 3, and the third step after this one
    // computes again.
    stepCounter = 1;
    teilmodellklasse::RunTimeStep(hour, day, month, year);
    ComputeCorrection(day, month);
    WriteGridOutput(factorIndex, 1, 0);
  }
  if (correctedTemperature) WriteGridOutput(correctedTemperatureIndex, 1, 0);
}

void expokorrklasse::ComputeCorrection(long day, long month) {
  const int m = static_cast<int>(month);
  double sunrise = 0.0, sunset = 0.0;
  SunriseSunset(day, m, &sunrise, &sunset, sunGeometry.latitude, sunGeometry.longitude);
  const double stepHours = timeInterval / torrix::kMinutesPerHour;
  const double stepEnd = currentDate.hour + minToIntEndHours + timeShift;
  const std::vector<torrix::SubInterval> intervals =
      torrix::SplitStep(sunrise, sunset, stepEnd, stepHours, correction.splittings);
  const double length = stepHours / correction.splittings;

  // The sub-intervals go by in groups of up to 64: the sweeps of a group, one after the other,
  // leave one shadow bit per sub-interval and cell, and then one parallel pass adds the group's
  // beams to every cell (rather than a pass per sub-interval).
  horizontalSum = 0.0;
  // Columns count from 1, so a row takes ncols + 1 words and column c is found at offset c, with
  // word 0 unused.
  const std::size_t bandCells = static_cast<std::size_t>(lastRow - firstRow + 1) * (ncols + 1);
  shadowBits.assign(bandCells, 0);
  // Unless the shadow grid is written, nothing looks at it between the sub-intervals of a
  // group: their sweeps then run together in one parallel loop.
  const bool together = Sweeps() && !ShadowWritten();
  std::vector<torrix::SunBeam> group;
  std::vector<torrix::SweepSun> suns; // the sunlit sub-intervals of the group, when together
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    const torrix::SubInterval& s = intervals[i];
    double azimuth = 0.0, elevation = 0.0;
    // A night sub-interval needs no sun position: its beam stays dark whatever the angles. It
    // still takes a place in the group, so that beam and bit numbers agree.
    if (!s.night)
      SunPosition(day, m, &azimuth, &elevation, sunGeometry.latitude, sunGeometry.longitude,
                  s.sunHour);
    const torrix::SunBeam sun =
        torrix::BeamOfSubInterval(s, length, azimuth, elevation, sunGeometry.pi * 0.5);
    // Added before the group's pass below, so the last pass divides by the sum over all
    // sub-intervals.
    horizontalSum += torrix::DirectOnFlat(sun);
    // group.size() is read before the beam is pushed and is therefore the beam's own index, which
    // the slope pass uses as its bit number.
    if (!together) {
      ShadeSubInterval(sun, group.size());
    } else if (sun.Shines()) {
      suns.push_back({sun.azimuth, sun.elevation, std::uint64_t{1} << group.size()});
    }
    group.push_back(sun);
    if (!together) WriteGridOutput(shadowIndex, 1, i + 1 < intervals.size() ? 1 : 0);
    // With 100 sub-intervals the first pass runs at i = 63 with 64 beams (first, not last), the
    // second at i = 99 with 36 (last, not first). With 4 sub-intervals a single pass is both.
    if (group.size() == kShadowBits || i + 1 == intervals.size()) {
      if (together) ShadeGroup(suns, group.back().Shines());
      SlopeRadiationLoop(group, i + 1 == group.size(), i + 1 == intervals.size());
      group.clear();
      suns.clear();
      // Bit numbers start again at 0 in the next group, which would otherwise inherit this group's
      // shadows.
      std::fill(shadowBits.begin(), shadowBits.end(), 0);
    }
  }
}

bool expokorrklasse::ShadowWritten() const {
  return shadowIndex >= 1 && gridTable && gridTable[shadowIndex].HasOutput();
}

// The view points into shadowBits and holds only until that vector is resized. The bit must be
// below 64, the width of a word, as a wider shift is undefined.
torrix::ShadowBits expokorrklasse::BandShadowBits(std::size_t bit) {
  torrix::ShadowBits bits;
  bits.words = shadowBits.data();
  bits.firstRow = firstRow;
  bits.lastRow = lastRow;
  bits.stride = ncols + 1;
  bits.mask = std::uint64_t{1} << bit;
  return bits;
}

// While shadowClear is set the grid counts as zeroed and the pass is skipped, so code that puts
// shadows into the grid has to reset the flag.
void expokorrklasse::ClearShadow() {
  if (shadowClear) return;
  torrix::ForEachRow(torrix::BandCells(*this), [this](int row, int first, int last) {
    const double* zone = zoneGrid[row];
    double* shadow = shadowGrid[row];
    for (int c = first; c <= last; ++c)
      if (zone[c] != nodata) shadow[c] = 0.0;
  });
  shadowClear = true;
}

void expokorrklasse::SlopeRadiationLoop(const std::vector<torrix::SunBeam>& group, bool first,
                                        bool last) {
  const double horizontal = horizontalSum;
  torrix::ForEachRow(torrix::BandCells(*this), [&](int row, int firstColumn, int lastColumn) {
    double* factor = factorGrid[row];
    double* effective = effectiveRadiation[row];
    const torrix::SlopeTerms* terms = SlopeTermsOfRow(row);
    const std::uint64_t* bits =
        shadowBits.data() + static_cast<std::size_t>(row - firstRow) * (ncols + 1);
    const double* sunshine = sunshineGrid ? sunshineGrid[row] : nullptr;
    for (int c = firstColumn; c <= lastColumn; ++c) {
      if (!OwnCell(row, c)) continue;
      // A cell without a sunshine value is taken as one without the sunshine grid.
      const bool overcast =
          sunshine && sunshine[c] != nodata && sunshine[c] < torrix::kOvercastSunshine;
      // Between groups the factor grid holds the running radiation sum; it becomes a ratio only in
      // the last pass. The first pass must start from 0, as the grid still holds the previous
      // factor.
      double sum = first ? 0.0 : factor[c];
      for (std::size_t i = 0; i < group.size(); ++i) {
        // A sub-interval without a beam adds nothing.
        if (!group[i].Shines()) continue;
        const bool shaded = (bits[c] >> i) & 1u;
        sum += torrix::DirectOnSlope(group[i], torrix::CosIncidence(group[i], terms[c]), shaded,
                                     overcast);
      }
      if (!last) {
        factor[c] = sum;
        continue;
      }
      effective[c] = sum;
      // A slope sum of 600 over a horizontal sum of 400 gives 1.5; without sun the factor is 0.
      factor[c] = torrix::ExpositionFactor(sum, horizontal);
    }
    // The row's factors are final here, and the correction reads nothing from other rows.
    if (last && correctedTemperature) CorrectTemperatureRow(row);
  });
}

void expokorrklasse::MakeSlopeTerms() {
  const double toRadians = sunGeometry.pi / 180.0;
  slopeTerms.assign(static_cast<std::size_t>(lastRow - firstRow + 1) * (ncols + 1),
                    torrix::SlopeTerms{});
  torrix::ForEachRow(torrix::BandCells(*this), [this, toRadians](int row, int first, int last) {
    torrix::SlopeTerms* terms = SlopeTermsOfRow(row);
    for (int c = first; c <= last; ++c)
      if (zoneGrid[row][c] != nodata)
        terms[c] =
            torrix::SlopeTermsOf(aspectGrid[row][c] * toRadians, slopeGrid[row][c] * toRadians);
  });
}

// Expects a row within firstRow..lastRow; the pointer is indexed directly by column.
torrix::SlopeTerms* expokorrklasse::SlopeTermsOfRow(int row) {
  return slopeTerms.data() + static_cast<std::size_t>(row - firstRow) * (ncols + 1);
}

void expokorrklasse::CorrectTemperatureRow(int row) {
  double* corrected = correctedTemperature[row];
  const double* temperature = temperatureGrid[row];
  const double* factor = factorGrid[row];
  const double* sunshine = sunshineGrid ? sunshineGrid[row] : nullptr;
  const torrix::ColumnRange range = zoneTable.columnRanges[row];
  // Runs over all columns, not just the row's range, so that cells outside it are set to nodata as
  // well.
  for (int c = 1; c <= ncols; ++c) {
    const bool inRange = c >= range.first && c <= range.last;
    if (!inRange || !OwnCell(row, c) || temperature[c] == nodata) {
      corrected[c] = nodata;
      continue;
    }
    // With a scaling of 5, a factor of 1.5 and weight 0.5 the cell warms by 5 * ln 1.5 * 0.5,
    // about 1.0 degree; a factor of 0.1 is held at 0.2 and cools it by about 4.0.
    const double weight = sunshine && sunshine[c] != nodata ? sunshine[c] : 0.5;
    corrected[c] = torrix::CorrectedTemperature(temperature[c], factor[c], horizontalSum,
                                                correction.temperatureScaling, weight);
  }
}

void expokorrklasse::CopyNightTemperature() {
  torrix::ForEachCell(torrix::BandCells(*this), [this](int row, int column) {
    if (OwnCell(row, column)) nightTemperature[row][column] = temperatureGrid[row][column];
  });
}
