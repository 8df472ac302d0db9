// The tracer of a bucket store for one step: the snow pack before and after, the interception
// bucket, and the surface water of silting-up.
#include "core/tracerbucket.h"

#include "core/tracerdefinition.h"
#include "core/tracertools.h"

#include <algorithm>

namespace torrix::tracer {

TracerRule RuleOf(const tracerdefinition& definition, double decayFactor) {
  // The braces fill TracerRule by position; maxConc and decay are both double, so swapping those
  // fields would compile and exchange their values.
  return {definition.evaporating == 1, definition.max_conc, decayFactor};
}

double WeightedMean(double a, double b, double wa, double wb) {
  if (wa + wb == 0.0) return 0.0;
  return (wa * a + b * wb) / (wa + wb);
}

double SnowBeforeStep(const TracerRule& rule, double store, double cIn, double input,
                      double packWater) {
  // Decay comes before the early return, so a step without input still ages the store;
  // SnowAfterStep does not decay it again.
  store *= rule.decay;
  if (input <= 0.0) return store;
  if (rule.evaporating) return WeightedMean(store, cIn, packWater, input);
  return store + input * cIn;
}

Release SnowAfterStep(const TracerRule& rule, double store, double outflow, double packWater) {
  if (rule.evaporating) return {store, store};
  Release r{store, 0.0};
  // Outflow plus remaining pack is the water that held the tracer. Uncapped, a store of 30 with
  // outflow 5 and pack 10 releases 30 * 5 / 15 = 10, at concentration 2, and keeps 20.
  const double water = outflow + packWater;
  if (water <= 0.0) return r;
  const double moved = CapAtMaxConc(store * outflow / water, outflow, rule.maxConc);
  r.store = store - moved;
  if (outflow > 0.0) r.outflowConc = moved / outflow;
  return r;
}

Release InterceptionStep(const TracerRule& rule, double store, double cIn,
                         const InterceptionWater& water) {
  store *= rule.decay;
  const double direct = water.direct;
  const double filling = water.input - direct; // into the bucket
  const double V = water.overflow;
  if (rule.evaporating) {
    Release r;
    r.store = WeightedMean(store, cIn, water.storage, filling);
    // Without overflow the throughfall is the direct part alone, so it keeps the input's
    // concentration.
    r.outflowConc = V > 0.0 ? WeightedMean(r.store, cIn, V, direct) : cIn;
    return r;
  }
  Release r;
  double out = cIn * direct;
  store += cIn * filling;
  // The share is taken of the bucket before it spills: storage 2 plus filling 3 with overflow 1
  // releases a fifth of the store.
  const double filled = water.storage + filling;
  if (V > 0.0) {
    const double moved = CapAtMaxConc(filled > 0.0 ? V / filled * store : 0.0, V, rule.maxConc);
    store -= moved;
    out += moved;
  }
  r.store = store;
  const double throughfall = direct + V;
  r.outflowConc = throughfall > 0.0 ? out / throughfall : 0.0;
  return r;
}

SiltingTracer SiltingUpStep(const TracerRule& rule, double storageConc, double cIn,
                            const SiltingWater& water) {
  const double cS = storageConc * rule.decay;
  SiltingTracer r;
  if (rule.evaporating) {
    const double c = WeightedMean(cS, cIn, water.storage, water.input);
    return {c, c};
  }
  const double QD = water.directRunoff;
  const double total = water.input + water.storage;
  // Concentration becomes mass here: 2 mm at 3 plus 4 mm at 6 gives 30. Uncapped, a runoff of 2 mm
  // takes 10, and the remaining 4 mm carry 20, both at 5.
  const double mass = water.storage * cS + water.input * cIn;
  const double moved = CapAtMaxConc(total > 0.0 ? QD / total * mass : 0.0, QD, rule.maxConc);
  if (QD > 0.0) r.directRunoffConc = moved / QD;
  // Mass closes only if the caller's inputAfter equals input plus storage minus runoff.
  if (water.inputAfter > 0.0) r.inputConc = (mass - moved) / water.inputAfter;
  return r;
}

} // namespace torrix::tracer
