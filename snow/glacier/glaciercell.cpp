// One glacier cell's step: snow and melt of firn and ice, the firn levels, the subbasin's linear
// storages of the melt, and the permafrost thaw depth.
#include "snow/glacier/glaciercell.h"

#include <algorithm>
#include <cmath>

namespace torrix::snow {

bool IsRadiationGlacierMethod(int method) {
  return method == 2 || method == 12 || method == 13;
}

bool IsDynamicGlacierMethod(int method) {
  return method == 11 || method == 12 || method == 13;
}

// The result is negative below T0, so callers test T or clamp. MF is divided down to the step but
// the radiation term is not: MF 2.4 at 24 steps a day, A * radiation 0.05 and 2 degrees above T0
// give (0.1 + 0.05) * 2 = 0.3.
double TemperatureIndexMelt(const GlacierSettings& g, double degreeDayFactor, double A,
                            double radiation, double T, double T0, double stepsPerDay) {
  if (IsRadiationGlacierMethod(g.method)) return (g.MF / stepsPerDay + A * radiation) * (T - T0);
  return degreeDayFactor * (T - T0) / stepsPerDay;
}

// Empties the levels from index 1 upwards and returns the demand they could not meet. Levels 3 and
// 4 with x 9 both end at 0 and 2 is returned; with x 5 the second keeps 2 and 0 is returned.
double MeltFirnLevels(double x, double* levels, int count, double nodata) {
  for (int k = 1; k <= count && x > 0.0; ++k) {
    double& level = levels[k];
    if (level == nodata) level = 0.0;
    const double taken = std::min(level, x);
    level -= taken;
    x -= taken;
  }
  return std::max(x, 0.0);
}

// m2 is the snow melt the glacier pack already used in this step; subtracting it keeps the same
// melt potential from being spent twice. With a firn demand of 8, m2 of 3 and levels holding 4,
// firn gives 4 and ice 1.
void MeltFirnAndIce(const GlacierSettings& g, const SnowSettings& s, const GlacierCellInput& in,
                    double T, double m2, double nodata, FirnColumn& firn,
                    GlacierCellResult& result) {
  const double n = s.StepsPerDay();
  auto iceMelt = [&] {
    return in.debris * g.debrisScaling *
               TemperatureIndexMelt(g, g.DDFice, in.iceRadiation, in.radiation, T, s.T0, n) -
           m2;
  };
  auto firnMelt = [&] {
    return TemperatureIndexMelt(g, g.DDFfirn, in.snowRadiation, in.radiation, T, s.T0, n) - m2;
  };
  if (!IsDynamicGlacierMethod(g.method)) {
    if (in.staticKind == 2.0) {
      result.meltFirn += std::max(0.0, firnMelt());
    } else {
      result.meltIce = std::max(0.0, iceMelt());
    }
    return;
  }
  // This total dates from the end of the previous step, when GlacierCellStep summed the levels.
  if (firn.total <= 0.0) {
    result.meltIce = std::max(0.0, iceMelt());
    return;
  }
  const double x = firnMelt();
  if (x <= 0.0) return;
  // What the levels lack melts from the ice below them: firn and ice melt make up the demand.
  const double fromIce = MeltFirnLevels(x, firn.levels, firn.count, nodata);
  result.meltFirn += x - fromIce;
  result.meltIce += fromIce;
}

GlacierCellResult GlacierCellStep(const GlacierSettings& g, const SnowSettings& s,
                                  const CellStep& step, const CellInput& c,
                                  const GlacierCellInput& in, CellState& open, SnowPack& glacier,
                                  FirnColumn& firn) {
  GlacierCellResult r;
  const double T = c.temperature;
  double m2 = 0.0;
  // Methods 1, 2, 11 and 12 use the temperature index; 13 and all other numbers take the snow
  // model's packs, though 13 still melts firn and ice by the radiation formula.
  if (g.method == 13 || !(g.method == 1 || g.method == 2 || g.method == 11 || g.method == 12)) {
    // The snow model's own method on both packs; the glacier pack takes the same split.
    const double albedo = AlbedoBeforeMelt(s, c, open);
    r.water = SplitInput(s, step, c);
    r.open = SnowPackStep(s, step, c, r.water, albedo, open.pack);
    // The glacier pack has no snow age of its own, so its albedo uses the open pack's.
    CellState onGlacier{glacier, open.age};
    const double glacierAlbedo = AlbedoBeforeMelt(s, c, onGlacier);
    r.glacier = SnowPackStep(s, step, c, r.water, glacierAlbedo, glacier);
    r.glacier.release.meltOnly = 0.0;
    m2 = r.glacier.melted;
  } else {
    // Temperature index on both packs; no lake and no deposition index here.
    r.water.input = c.water == step.nodata ? 0.0 : c.water;
    r.water.split.snow = SnowFraction(s, T, false) * r.water.input;
    r.water.split.rain = r.water.input - r.water.split.snow;
    const double n = s.StepsPerDay();
    auto melt = [&](SnowPack& pack, PackResult& out) {
      // Taken before the new snow is added: snow falling on an empty pack does not melt in the
      // same step, even above T0.
      const double before = pack.Total();
      pack.solid += r.water.split.snow;
      pack.liquid += r.water.split.rain;
      const double M =
          T > s.T0 && before > 0.0
              ? TemperatureIndexMelt(g, g.DDFsnow, in.snowRadiation, in.radiation, T, s.T0, n)
              : 0.0;
      // Taken after the new snow is added, so melted counts just the loss of solid: 10 plus 2 new,
      // 9 left, gives 3.
      const double solidBefore = pack.solid;
      out.release = ReleaseMeltWater(s, M, pack);
      out.melted = solidBefore - pack.solid;
    };
    melt(open.pack, r.open);
    melt(glacier, r.glacier);
    r.glacier.release.meltOnly = 0.0;
    m2 = r.glacier.melted;
  }
  // Firn and ice are reached only once the glacier pack's solid part is gone, so both packs must
  // be stepped first.
  if (T > s.T0 && glacier.solid <= 0.0) MeltFirnAndIce(g, s, in, T, m2, step.nodata, firn, r);
  if (firn.levels) {
    double total = 0.0;
    for (int k = 1; k <= firn.count; ++k)
      if (firn.levels[k] != step.nodata) total += firn.levels[k];
    firn.total = total;
    // Element 0 mirrors the sum, which is why the levels themselves start at 1.
    firn.levels[0] = total;
  }
  return r;
}

double LinearStorageStep(double Q, double inflow, double k) {
  const double keep = std::exp(-1.0 / k);
  return Q * keep + (1.0 - keep) * inflow;
}

double GlacierStorageStep(const GlacierStorageConstants& k, double qIce, double qFirn, double qSnow,
                          double share, GlacierStorages& storages) {
  // Without glacier area the storages are emptied, which also avoids dividing by zero below.
  if (share <= 0.0) {
    storages = GlacierStorages{};
    return 0.0;
  }
  // Dividing by share relates the melt to the glacier area, and the return scales it back: with
  // share 0.25 an inflow of 2 enters as 8, and storages summing to 6 return 1.5.
  storages.ice = LinearStorageStep(storages.ice, qIce / share, k.kice);
  storages.firn = LinearStorageStep(storages.firn, qFirn / share, k.kfirn);
  storages.snow = LinearStorageStep(storages.snow, qSnow / share, k.ksnow);
  return (storages.ice + storages.firn + storages.snow) * share;
}

void PermafrostThaw(const PermafrostSettings& p, double total, double stepsPerDay,
                    double coefficient, PermafrostCell& cell) {
  if (total <= p.Max_SWE_SnowFree)
    cell.coverDays = 0.0;
  else
    cell.coverDays += 1.0 / stepsPerDay;
  // A cover younger than Min_Snow_Age_Refreeze enters neither branch: thawing pauses with freeDays
  // and depth kept. Once that age is reached, both drop to 0 at once.
  if (cell.coverDays == 0.0) {
    cell.freeDays += 1.0 / stepsPerDay;
    if (cell.freeDays > 0.0) cell.thawDepth = coefficient * std::sqrt(cell.freeDays);
  } else if (cell.coverDays >= p.Min_Snow_Age_Refreeze) {
    cell.freeDays = 0.0;
    cell.thawDepth = 0.0;
  }
  // The root depth is only ever lowered here; a later, deeper thaw does not raise it again.
  cell.rootDepth = std::min(cell.rootDepth, cell.thawDepth);
}

} // namespace torrix::snow
