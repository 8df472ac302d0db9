// Tracers in the soil column of one cell; see soil/soiltracers.h.
#include "soil/soiltracers.h"

#include <algorithm>
#include <cstddef>

namespace torrix {

namespace {

// A node whose tracer equation has no more than this on its diagonal [mm] passes nothing on.
constexpr double kStillTracerNode = 1e-12;

std::size_t TracerLevel(int k) {
  return static_cast<std::size_t>(k);
}

// a[k]; an array left out (null) is all 0.
double NodeValue(const double* a, int k) {
  return a ? a[k] : 0.0;
}

// Water from layer k into layer k+1 (down) and from layer k+1 into layer k (up) [mm]; for
// k = 0 the surface node and layer 1; nothing below the last layer.
double DownFlux(const ColumnTracerWater& w, int k) {
  return k < w.n ? std::max(0.0, -NodeValue(w.F, k)) : 0.0;
}
double UpFlux(const ColumnTracerWater& w, int k) {
  return k < w.n ? std::max(0.0, NodeValue(w.F, k)) : 0.0;
}

// Thomas algorithm on layers 1..n for two right-hand sides at once, y and z, solved in place;
// pivot is scratch. One flux crosses each boundary, so lower[k] upper[k-1] = 0 and every pivot
// is the layer's own diagonal term.
void SolveTracerLayers(int n, ColumnTracerWork& w) {
  std::vector<double>& d = w.pivot;
  d[1] = w.diagonal[1];
  for (int k = 2; k <= n; ++k) {
    const std::size_t l = TracerLevel(k);
    const double m = w.lower[l] / d[l - 1];
    d[l] = w.diagonal[l] - m * w.upper[l - 1];
    w.y[l] -= m * w.y[l - 1];
    w.z[l] -= m * w.z[l - 1];
  }
  w.y[TracerLevel(n)] /= d[TracerLevel(n)];
  w.z[TracerLevel(n)] /= d[TracerLevel(n)];
  for (int k = n - 1; k >= 1; --k) {
    const std::size_t l = TracerLevel(k);
    w.y[l] = (w.y[l] - w.upper[l] * w.y[l + 1]) / d[l];
    w.z[l] = (w.z[l] - w.upper[l] * w.z[l + 1]) / d[l];
  }
}

} // namespace

ColumnTracerWork::ColumnTracerWork(int n) {
  const std::size_t s = static_cast<std::size_t>(std::max(n, 1)) + 1;
  for (std::vector<double>* v :
       {&W0, &W1, &F, &macropore, &interflow, &exfiltration, &riverIn, &baseOut, &groundwaterIn,
        &inflow, &outflow, &diagonal, &lower, &upper, &known, &y, &z, &pivot, &c})
    v->assign(s, 0.0);
  keeps.assign(s, 0);
}

ColumnTracerWater ColumnTracerWaterOf(const ColumnSubStepRates& r, ColumnTracerWork& w) {
  const int n = r.n;
  const double kappa = r.kappa;
  w.W0[0] = r.pondStart;
  w.W1[0] = r.pondEnd;
  w.macropore[0] = w.interflow[0] = w.exfiltration[0] = w.riverIn[0] = w.baseOut[0] =
      w.groundwaterIn[0] = 0.0;
  for (int k = 1; k <= n; ++k) {
    const std::size_t l = TracerLevel(k);
    w.W0[l] = r.thetaStart[k] * r.dz[k] * 1000.0;
    w.W1[l] = r.theta[k] * r.dz[k] * 1000.0;
    w.macropore[l] = NodeValue(r.macropore, k) * kappa;
    w.interflow[l] = NodeValue(r.interflow, k) * kappa;
    w.exfiltration[l] = NodeValue(r.exfiltration, k) * kappa;
    w.riverIn[l] = NodeValue(r.riverIn, k) * kappa;
    w.baseOut[l] = NodeValue(r.baseOut, k) * kappa;
    w.groundwaterIn[l] = NodeValue(r.groundwaterIn, k) * kappa;
  }
  for (int k = 0; k < n; ++k)
    w.F[TracerLevel(k)] = r.q[k] * kappa;
  w.F[TracerLevel(n)] = 0.0;
  ColumnTracerWater water;
  water.n = n;
  water.W0 = w.W0.data();
  water.W1 = w.W1.data();
  water.F = w.F.data();
  water.macropore = w.macropore.data();
  water.interflow = w.interflow.data();
  water.exfiltration = w.exfiltration.data();
  water.riverIn = w.riverIn.data();
  water.baseOut = w.baseOut.data();
  water.groundwaterIn = w.groundwaterIn.data();
  water.input = r.input;
  water.siltingUp = r.siltingUp;
  water.returnFlow = r.returnFlow;
  water.directFlow = r.directFlow;
  water.siltingRunoff = r.siltingRunoff;
  return water;
}

void TransportColumnTracer(const ColumnTracerWater& water, const ColumnTracerInputs& in,
                           double* values, ColumnTracerWork& w, ColumnTracerOutputs& out) {
  out = ColumnTracerOutputs{};
  const int n = water.n;
  const bool evaporating = in.evaporating;

  // Water into and out of every node, and the amount each holds with what enters it from
  // outside the column at known concentrations.
  double toLayers = 0.0; // surface water into the macropores [mm]
  for (int k = 1; k <= n; ++k)
    toLayers += NodeValue(water.macropore, k);
  for (int k = 0; k <= n; ++k) {
    const std::size_t l = TracerLevel(k);
    const double W0 = std::max(0.0, NodeValue(water.W0, k));
    const double start = evaporating ? values[k] * W0 : values[k];
    double in0 = 0.0, out0 = 0.0, known = start;
    if (k == 0) {
      in0 = water.input + water.siltingUp + water.returnFlow + UpFlux(water, 0);
      out0 = toLayers + DownFlux(water, 0) + water.directFlow;
      known += in.cIn * water.input + in.cSiltingUp * water.siltingUp +
               in.cGroundwater * water.returnFlow;
    } else {
      const double river = NodeValue(water.riverIn, k), ground = NodeValue(water.groundwaterIn, k);
      in0 = river + ground + NodeValue(water.macropore, k) + DownFlux(water, k - 1) +
            UpFlux(water, k);
      out0 = NodeValue(water.interflow, k) + NodeValue(water.exfiltration, k) +
             NodeValue(water.baseOut, k) + UpFlux(water, k - 1) + DownFlux(water, k);
      known += in.cRiver * river + in.cGroundwater * ground;
    }
    w.inflow[l] = in0;
    w.outflow[l] = out0;
    w.known[l] = known;
    w.diagonal[l] = evaporating ? W0 + in0 : std::max(0.0, NodeValue(water.W1, k)) + out0;
    w.keeps[l] = w.diagonal[l] <= kStillTracerNode;
  }
  out.groundwaterIn = in.cGroundwater * water.returnFlow;
  for (int k = 1; k <= n; ++k)
    out.groundwaterIn += in.cGroundwater * NodeValue(water.groundwaterIn, k);

  // The layers' system: y for the known terms, z for a unit concentration at the surface. A
  // still layer takes no part: its concentration is 0, nothing leaves it.
  for (int k = 1; k <= n; ++k) {
    const std::size_t l = TracerLevel(k);
    if (w.keeps[l]) {
      w.diagonal[l] = 1.0;
      w.lower[l] = w.upper[l] = w.y[l] = w.z[l] = 0.0;
      continue;
    }
    w.lower[l] = k >= 2 && !w.keeps[l - 1] ? -DownFlux(water, k - 1) : 0.0;
    w.upper[l] = k < n && !w.keeps[l + 1] ? -UpFlux(water, k) : 0.0;
    w.y[l] = w.known[l];
    w.z[l] = NodeValue(water.macropore, k) + (k == 1 ? DownFlux(water, 0) : 0.0);
  }
  if (n >= 1) SolveTracerLayers(n, w);

  // The surface node's row, with layer 1 as y_1 + z_1 c_0.
  const double rising = n >= 1 ? UpFlux(water, 0) : 0.0;
  double c0 = 0.0;
  bool surfaceStill = w.keeps[0] != 0;
  if (!surfaceStill) {
    const double y1 = n >= 1 ? w.y[1] : 0.0, z1 = n >= 1 ? w.z[1] : 0.0;
    const double denominator = w.diagonal[0] - rising * z1;
    if (denominator > kStillTracerNode)
      c0 = std::max(0.0, (w.known[0] + rising * y1) / denominator);
    else
      surfaceStill = true;
  }
  const bool capped = !evaporating && in.maxConc > 0.0 && c0 > in.maxConc;
  const double leaving = capped ? in.maxConc : c0; // what the surface's outflows carry
  for (int k = 1; k <= n; ++k)
    w.c[TracerLevel(k)] = std::max(0.0, w.y[TracerLevel(k)] + w.z[TracerLevel(k)] * leaving);
  w.c[0] = leaving;
  const double* c = w.c.data();

  // New values.
  if (evaporating) {
    if (!surfaceStill) values[0] = c0;
  } else if (surfaceStill || capped) {
    values[0] = std::max(0.0, w.known[0] + rising * (n >= 1 ? c[1] : 0.0) - leaving * w.outflow[0]);
  } else {
    values[0] = c0 * std::max(0.0, NodeValue(water.W1, 0));
  }
  for (int k = 1; k <= n; ++k) {
    const std::size_t l = TracerLevel(k);
    if (w.keeps[l]) {
      if (!evaporating)
        values[k] = w.known[l] + NodeValue(water.macropore, k) * c[0] +
                    DownFlux(water, k - 1) * c[k - 1] + UpFlux(water, k) * (k < n ? c[k + 1] : 0.0);
      continue;
    }
    values[k] = evaporating ? c[k] : c[k] * std::max(0.0, NodeValue(water.W1, k));
  }

  // What left.
  out.direct = leaving * water.directFlow + in.cSiltingUp * water.siltingRunoff;
  for (int k = 1; k <= n; ++k) {
    out.interflow += c[k] * NodeValue(water.interflow, k);
    out.exfiltration += c[k] * NodeValue(water.exfiltration, k);
    out.baseOut += c[k] * NodeValue(water.baseOut, k);
  }
  if (evaporating) {
    for (int k = 0; k <= n; ++k) {
      const std::size_t l = TracerLevel(k);
      if (w.keeps[l] || (k == 0 && surfaceStill)) continue;
      const double W0 = std::max(0.0, NodeValue(water.W0, k));
      // Never below 0: a rounding of the water's balance is no evapotranspiration.
      const double r = W0 + w.inflow[l] - w.outflow[l] - std::max(0.0, NodeValue(water.W1, k));
      out.evaporated += (k == 0 ? c0 : c[k]) * std::max(0.0, r);
    }
  }
}

void MixSaturatedZone(const SaturatedZone& zone, bool evaporating, double* values,
                      double& cGroundwater) {
  const int g = std::max(1, zone.g);
  const double h = zone.groundwaterModel ? std::max(0.0, zone.poolThickness) : 0.0;
  double W = 0.0, U = 0.0; // tracer [conc x mm, or conc x m] and water [m]
  for (int k = g; k <= zone.n; ++k) {
    const double water = zone.theta[k] * zone.dz[k];
    W += evaporating ? values[k] * water : values[k];
    U += water;
  }
  W += cGroundwater * zone.thetaSat * h * (evaporating ? 1.0 : 1000.0);
  U += zone.thetaSat * h;
  if (!(U > 0.0)) return;
  for (int k = g; k <= zone.n; ++k)
    values[k] = evaporating ? W / U : zone.theta[k] * zone.dz[k] * W / U;
  if (zone.groundwaterModel) cGroundwater = evaporating ? W / U : W / U / 1000.0;
}

void StepColumnTracer(const ColumnTracerWater& water, ColumnTracerInputs inputs,
                      const SaturatedZone& zone, double* values, double& cGroundwater,
                      ColumnTracerWork& work, ColumnTracerOutputs& out) {
  if (zone.groundwaterModel)
    for (int k = std::max(1, zone.startLayer + 1); k <= water.n; ++k)
      values[k] =
          inputs.evaporating ? cGroundwater : cGroundwater * std::max(0.0, NodeValue(water.W0, k));
  inputs.cGroundwater = cGroundwater;
  TransportColumnTracer(water, inputs, values, work, out);
  MixSaturatedZone(zone, inputs.evaporating, values, cGroundwater);
  if (inputs.decay != 1.0)
    for (int k = 0; k <= water.n; ++k)
      values[k] *= inputs.decay;
}

} // namespace torrix
