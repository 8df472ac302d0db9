// A tracer in the store of one cell for one step of the modules that hold water in a bucket:
// the snow pack, the interception bucket and the surface water that silting-up hands on. Free
// functions over plain values; no grid table, file or process exchange. The modules call them
// beside their own water kernels, with the water those moved.
//
// Units (core/tracertools.h): water in mm of the step over the cell. A tracer that does not
// evaporate is stored as an amount (concentration x mm) and leaves as a concentration, at most
// at its maximum concentration (none when that is 0 or below, as for a tracer whose maximum was
// not given): what the cap holds back stays in the store. An evaporating tracer is stored as a
// concentration and mixed by weighted mean; it leaves at the store's concentration, so
// evaporation neither adds nor takes any of it. Every stored value decays once per step of the
// module (its own factor, core/tracertools.h).
//
// Without evaporation a tracer closes: amount stored before + amount in = amount stored after +
// amount out (the outflow concentration times its water), and a concentration c everywhere
// (store and input) stays c everywhere, outflows included.
#pragma once

struct tracerdefinition;

namespace torrix::tracer {

// How one tracer is carried in one module.
struct TracerRule {
  bool evaporating = false; // stored as a concentration, else as an amount
  double maxConc = 0.0;     // largest concentration of an outflow; <= 0: none
  double decay = 1.0;       // share of a stored value left after one step of the module [-]
};
// The rule of a definition with the module's decay factor of its step.
TracerRule RuleOf(const tracerdefinition& definition, double decayFactor);

// (wa a + wb b) / (wa + wb); 0 when the weights sum to 0 (the mixing of the module base).
double WeightedMean(double a, double b, double wa, double wb);

// What leaves a store in a step: the store after it and the outflow's concentration.
struct Release {
  double store = 0.0;       // amount [conc x mm] or concentration
  double outflowConc = 0.0; // [conc]; 0 with an amount tracer and no outflow
};

// Snow, before the pack's step: the store decays, then the input P [mm] at cIn comes in (an
// amount adds P cIn, a concentration mixes with the pack's water [mm] before the step).
double SnowBeforeStep(const TracerRule& rule, double store, double cIn, double input,
                      double packWater);
// Snow, after the pack's step: the outflow O [mm] and the pack's water after it [mm]. An amount
// tracer sends the outflow's share of the water that held it, O / (O + pack), capped; a
// concentration leaves as it is.
Release SnowAfterStep(const TracerRule& rule, double store, double outflow, double packWater);

// Interception, one bucket: the input P falls partly through the gaps of the vegetation
// (direct, which leaves as throughfall at once), the rest fills the bucket of storage S [mm],
// which spills the overflow V [mm] above its capacity; the throughfall is direct + V. The
// bucket's evaporation afterwards takes no tracer.
struct InterceptionWater {
  double input = 0.0;    // P [mm]
  double direct = 0.0;   // the part of P that misses the bucket [mm], 0..P
  double storage = 0.0;  // S before the fill [mm]
  double overflow = 0.0; // V [mm]
};
// The store after the fill and the overflow, and the throughfall's concentration (an amount:
// direct at cIn plus the overflow's share V / (S + P - direct) of the filled store, capped; a
// concentration: direct at cIn mixed with the overflow at the bucket's concentration).
Release InterceptionStep(const TracerRule& rule, double store, double cIn,
                         const InterceptionWater& water);

// Silting-up: the input P and the surface water S go in; the direct runoff Q_D leaves, the
// input keeps the rest (P_out = P + S - Q_D) and the surface water is empty. S is held as a
// concentration cS for every tracer.
struct SiltingWater {
  double input = 0.0;        // P [mm]
  double storage = 0.0;      // S [mm]
  double directRunoff = 0.0; // Q_D [mm]
  double inputAfter = 0.0;   // P_out [mm]
};
struct SiltingTracer {
  double directRunoffConc = 0.0; // concentration of Q_D [conc]
  double inputConc = 0.0;        // concentration of P_out [conc]
};
// An amount tracer: cS decays, the mass S cS + P cIn leaves with Q_D in its share
// Q_D / (P + S), capped; P_out carries the rest (0 without P_out: nothing is left that could
// hold what the cap kept back). An evaporating tracer: one mixed concentration for both.
SiltingTracer SiltingUpStep(const TracerRule& rule, double storageConc, double cIn,
                            const SiltingWater& water);

} // namespace torrix::tracer
