// The snow step of one cell: the albedo before melt, the split of its water input, the pack's
// melt and release, and the end of the cell's update.
#include "snow/snowcell.h"

#include <cmath>
#include <limits>

namespace torrix::snow {

double AlbedoBeforeMelt(const SnowSettings& s, const CellInput& c, const CellState& state) {
  return SnowAlbedo(s, state.pack.Total(), state.age, c.temperature, c.landuseAlbedo,
                    kAlbedoThresholdBeforeMelt);
}

CellWater SplitInput(const SnowSettings& s, const CellStep& step, const CellInput& c) {
  CellWater w;
  w.input = c.water == step.nodata ? 0.0 : c.water;
  w.split.snow = SnowFraction(s, c.temperature, c.openWater) * w.input;
  w.split.rain = w.input - w.split.snow;
  // The raise goes into both snow and input, so that rain and snow still add up to the input: 10
  // mm with a snow fraction of 0.6 and D = 0.5 give 6 mm of snow, raised by 3 to 9, with 4 mm of
  // rain and an input of 13.
  if (c.hasDepositionIndex) {
    const double raise = c.depositionIndex * w.split.snow;
    w.input += raise;
    w.split.snow += raise;
  }
  return w;
}

PackResult SnowPackStep(const SnowSettings& s, const CellStep& step, const CellInput& c,
                        const CellWater& water, double albedo, SnowPack& pack) {
  SnowWeather w = c.weather;
  w.albedo = albedo;
  w.radiationMeltFactor = step.radiationMeltFactor;
  PackResult r;
  double melt = 0.0;
  // Only the energy-balance calls exchange vapour; the others leave the marker.
  const double unset = std::numeric_limits<double>::quiet_NaN();
  auto call = [&](double temperature, double share) {
    w.temperature = temperature;
    // Reset for each call, so that a day call which exchanges nothing does not add the night's
    // value again.
    double e = unset;
    melt += SnowCellMelt(s, w, water.split, water.input, share, step.nodata, pack, e);
    if (!std::isnan(e)) {
      r.snowEvaporation += e;
      r.hasSnowEvaporation = true;
    }
  };
  if (!step.daySplit) {
    call(c.temperature, 1.0);
  } else {
    call(c.nightTemperature, step.nightShare);
    call(c.temperature, step.dayShare);
  }
  // Read after the melt calls, so that melted is just what ReleaseMeltWater takes from the solid
  // part.
  const double solidBefore = pack.solid;
  r.release = ReleaseMeltWater(s, melt, pack);
  r.melted = solidBefore - pack.solid;
  return r;
}

void FinishCell(const SnowSettings& s, const CellInput& c, const CellWater& water, CellState& state,
                CellResult& result) {
  const double total = state.pack.Total();
  result.snowDays = SnowDays(total, s.StepsPerDay());
  // The new age needs the old one and the total after the release, and the albedo below needs the
  // new age, so the order counts.
  state.age = SnowAge(s, state.age, c.temperature, water.input, total);
  result.albedo =
      SnowAlbedo(s, total, state.age, c.temperature, c.landuseAlbedo, kSnowDaysThreshold);
  result.total = total;
}

CellResult SnowCellStep(const SnowSettings& s, const CellStep& step, const CellInput& c,
                        CellState& state) {
  CellResult r;
  // Taken before SnowPackStep, which changes the pack this albedo depends on.
  const double albedo = AlbedoBeforeMelt(s, c, state);
  r.water = SplitInput(s, step, c);
  r.pack = SnowPackStep(s, step, c, r.water, albedo, state.pack);
  FinishCell(s, c, r.water, state, r);
  return r;
}

} // namespace torrix::snow
