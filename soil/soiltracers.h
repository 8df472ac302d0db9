// Tracers in the soil column of one cell: what the water of one cell sub-step carries between
// the surface water and the layers, what leaves with direct flow, interflow, base flow and the
// river, the mixing of the saturated zone with the groundwater below it, and the decay. Free
// functions over one column's arrays (column conventions of soil/soilflux.h: layers 1..n from
// the top, arrays 0..n); no file, stream, grid table or process exchange. The column step
// (soil/columnstep.h) calls StepColumnTracer once per tracer at the end of every cell sub-step.
//
// Units. Water in mm of the cell sub-step. A tracer that does not evaporate is stored as an
// amount (concentration x mm of water), an evaporating one as a concentration; both enter and
// leave in concentrations, and the outputs below are amounts [conc x mm].
//
// Nodes: 0 is the water on the surface (the pond, or water passing over a surface without
// ponding), k = 1..n the layers. The column step books every water flux as it moved it: the
// flux through each layer boundary, the macropores from the surface into the layers, interflow
// (the tile drainage inside it), exfiltration to the river, river infiltration, the base flow
// taken from a layer and the groundwater brought into one, the input, silting-up and return
// flow onto the surface, and the direct flow off it. What a node's water lacks after that,
//   r_k = W0_k + in_k - out_k - W1_k,
// left it by evapotranspiration (transpiration, soil and pond evaporation): it carries no
// tracer that is stored as an amount, which so concentrates, and an evaporating tracer leaves
// with it at the node's concentration.
//
// Transport: implicit upwind. Each flux carries its donor node's concentration at the end of
// the sub-step, so every node k solves
//   c_k D_k - sum over the nodes j that feed it of (flux j->k) c_j = A_k + known inflows,
// with D_k = W1_k + out_k (amount tracer) or W0_k + in_k (evaporating tracer) and A_k the
// amount at the start. The layers form a tridiagonal system (one flux per boundary) bordered
// by the surface node, which feeds every layer a macropore reaches and is fed by layer 1 when
// water rises through the surface: two Thomas solves with one elimination, y for the known
// terms and z for a unit concentration at the surface, then c_0 from the surface's own row and
// c = y + z c_0. The matrix is an M-matrix (each column's off-diagonals are the node's own
// outflows), so every concentration is non-negative whatever the fluxes, the amounts close to
// rounding, and a concentration that is the same at every node and in every inflow stays the
// same under any flux, also one many times the water a layer holds.
//
// Why implicit: an explicit scheme, each flux carrying its donor's concentration at the start,
// has to limit a layer's outflows to the water it holds and to carry the rest at some other
// concentration (that of the layer above, which never loses it); it so neither closes the mass
// nor keeps a uniform concentration uniform, nor can it leave the layers below an active depth
// untouched without losing what flows through them. The implicit scheme needs no limit, no
// rest and no active depth; it replaces that scheme and each of its parts.
//
// A node whose D_k is at most 1e-12 mm passes nothing on: it keeps its amount and what flows
// into it (tracer left behind where all water evaporated); an evaporating tracer keeps its
// concentration there.
//
// Maximum concentration: what leaves the surface node (into the layers through the surface
// and the macropores, and with the direct flow) carries at most max_conc (max_conc > 0, tracers
// stored as amounts); the excess stays in the surface node. Nothing else is capped.
//
// Saturated zone: after the transport the layers g..n (g the groundwater layer after the
// sub-step) take one concentration, with the groundwater model together with a pool of its
// upper layer of thickness h = aquifer_thickness_1 - (z[0] - z[n]) at the saturated content of
// layer g: W = sum of the amounts + c_gw theta_sat h 1000, U = sum theta dz + theta_sat h,
// A_k = theta_k dz_k W / U, and c_gw = W / U / 1000 goes back to the groundwater. h is never
// negative (a column deeper than the aquifer's upper layer adds no pool); the evaporating
// tracer takes the same theta_sat of layer g; a zone without water (U <= 0) is left as it is
// (its tracer is not lost). Without the groundwater model c_gw is neither joined nor changed.
// With the groundwater model the layers below the groundwater layer also start every cell
// sub-step at c_gw. The two models hold the water of the saturated zone in different volumes
// (the soil's contents, the aquifer's storage), so the exchange with the groundwater model is
// not conservative; without it the mixing is.
//
// Decay: every node's value by the tracer's factor over the cell sub-step, once, after the
// transport and the mixing; the column step takes the factor over its cell sub-step tau
// (torrix::TracerDecayFactor of tau / 60 min), so a half-life holds whatever the number of
// cell sub-steps, and the surface water decays once like every other node.
//
// What enters: the water input and the snow runoff at the input's concentration; silting-up
// water, onto the surface or straight into the direct flow, at its own concentration (surface
// water, not rain), its runoff carrying its amount once; river water at the river's; water
// from below (a negative base flow, the return flow) at the groundwater's.
#pragma once

#include <vector>

namespace torrix {

// The water of one cell sub-step of a column of n layers, as the column moved it [mm]. Arrays
// are indexed by node; a null array is all 0.
struct ColumnTracerWater {
  int n = 0;
  const double* W0 = nullptr;            // [0..n] at the start: pond, layers' water
  const double* W1 = nullptr;            // [0..n] at the end
  const double* F = nullptr;             // [0..n-1] from node k+1 to node k (negative: k to k+1)
  const double* macropore = nullptr;     // [1..n] from the surface node into layer k
  const double* interflow = nullptr;     // [1..n] out of layer k, tile drainage included
  const double* exfiltration = nullptr;  // [1..n] out of layer k into the river
  const double* riverIn = nullptr;       // [1..n] into layer k from the river, at cRiver
  const double* baseOut = nullptr;       // [1..n] out of layer k as base flow
  const double* groundwaterIn = nullptr; // [1..n] into layer k from below, at cGroundwater
  double input = 0.0;         // water input and snow runoff onto the surface node, at cIn
  double siltingUp = 0.0;     // silting-up water onto the surface node, at cSiltingUp
  double returnFlow = 0.0;    // groundwater the layers could not hold, onto the surface node
  double directFlow = 0.0;    // off the surface node
  double siltingRunoff = 0.0; // silting-up water straight into the direct flow, at cSiltingUp
};

// One tracer's concentrations of what enters the column, and its kind.
struct ColumnTracerInputs {
  double cIn = 0.0;          // of the water input and the snow runoff
  double cSiltingUp = 0.0;   // of the silting-up water
  double cRiver = 0.0;       // of the river water
  double cGroundwater = 0.0; // of the groundwater (groundwaterIn, returnFlow)
  bool evaporating = false;  // stored as a concentration, leaves with evapotranspiration
  double maxConc = 0.0;      // cap of what leaves the surface node; <= 0 none
  double decay = 1.0;        // share left after the cell sub-step [-]
};

// What the tracer carried out of (and the groundwater into) the column in the sub-step
// [conc x mm].
struct ColumnTracerOutputs {
  double direct = 0.0;        // with the direct flow, the silting-up runoff included
  double interflow = 0.0;     // with the interflow
  double baseOut = 0.0;       // with the base flow taken from the layers
  double exfiltration = 0.0;  // with the exfiltration into the river
  double groundwaterIn = 0.0; // brought with groundwaterIn and returnFlow
  double evaporated = 0.0;    // with the evapotranspiration (evaporating tracers only)
};

// The saturated zone of the cell after the sub-step.
struct SaturatedZone {
  int n = 0;
  int g = 1;                     // groundwater layer after the sub-step (whole part), 1..n
  int startLayer = 1;            // groundwater layer at the start of the sub-step (whole part)
  const double* theta = nullptr; // [1..n] contents at the end [-]
  const double* dz = nullptr;    // [1..n] thickness [m]
  double thetaSat = 0.0;         // saturated content of layer g [-]
  bool groundwaterModel = false; // the pool below joins, and c_gw comes back
  double poolThickness = 0.0;    // aquifer_thickness_1 - (z[0] - z[n]) [m]; below 0 counts 0
};

// Arrays of one row's thread for the tracers of a column of n layers: the water of a cell
// sub-step as the column step fills it (levels 0..n, [mm]) and the solver's scratch.
struct ColumnTracerWork {
  explicit ColumnTracerWork(int n);
  std::vector<double> W0, W1, F, macropore, interflow, exfiltration, riverIn, baseOut,
      groundwaterIn;
  std::vector<double> inflow, outflow, diagonal, lower, upper, known, y, z, pivot, c;
  std::vector<char> keeps;
};

// The column step's arrays of one cell sub-step [m/s unless noted], as it leaves them after
// its run-off.
struct ColumnSubStepRates {
  int n = 0;
  double kappa = 0.0;                 // [mm per cell sub-step] per [m/s]
  const double* dz = nullptr;         // [1..n] [m]
  const double* thetaStart = nullptr; // [1..n] contents at the start of the sub-step [-]
  const double* theta = nullptr;      // [1..n] at its end [-]
  const double* q = nullptr;         // [0..n-1] through each layer's bottom, q[0] the surface, up +
  const double* macropore = nullptr; // [1..n] M
  const double* interflow = nullptr; // [1..n] QI
  const double* exfiltration = nullptr;  // [1..n] snk
  const double* riverIn = nullptr;       // [1..n] src
  const double* baseOut = nullptr;       // [1..n] base flow taken from each layer
  const double* groundwaterIn = nullptr; // [1..n] X
  double pondStart = 0.0, pondEnd = 0.0; // [mm]
  // Onto and off the surface node [mm], as in ColumnTracerWater.
  double input = 0.0, siltingUp = 0.0, returnFlow = 0.0, directFlow = 0.0, siltingRunoff = 0.0;
};

// The water of the sub-step in mm, written into work's water arrays, which it points to.
ColumnTracerWater ColumnTracerWaterOf(const ColumnSubStepRates& rates, ColumnTracerWork& work);

// The transport of one tracer over the sub-step: values (levels 0..n, amounts or
// concentrations) in and out; out gets what left and entered. No mixing, no decay.
void TransportColumnTracer(const ColumnTracerWater& water, const ColumnTracerInputs& inputs,
                           double* values, ColumnTracerWork& work, ColumnTracerOutputs& out);

// The saturated zone's mixing of one tracer: values of layers g..n, and with the groundwater
// model cGroundwater, in and out.
void MixSaturatedZone(const SaturatedZone& zone, bool evaporating, double* values,
                      double& cGroundwater);

// One cell sub-step of one tracer: with the groundwater model the layers below the start's
// groundwater layer first take cGroundwater; then the transport (inputs.cGroundwater is
// replaced by cGroundwater), the mixing and the decay of levels 0..n. cGroundwater in and out.
void StepColumnTracer(const ColumnTracerWater& water, ColumnTracerInputs inputs,
                      const SaturatedZone& zone, double* values, double& cGroundwater,
                      ColumnTracerWork& work, ColumnTracerOutputs& out);

} // namespace torrix
