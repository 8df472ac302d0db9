// The column step of one cell; see soil/columnstep.h.
#include "soil/columnstep.h"

#include "core/tracerdefinition.h"
#include "core/tracertools.h"
#include "soil/layerupdate.h"
#include "tables/soiltable.h"

#include <algorithm>
#include <cmath>

namespace torrix {

namespace {

// A layer counts as full above this share of its saturated content.
constexpr double kFullShare = 0.9995;
// Below its residual content by more than this, a layer counts as having lost water it does not
// hold [m3/m3]; less is the rounding of a content rebuilt from its fluxes.
constexpr double kResidualRounding = 1e-12;
// Snow cover above which part of the input runs off over the snow [mm].
constexpr double kSnowRunoffCover = 10.0;
// Pond on a lake cell from which on the cell stands under the lake [mm].
constexpr double kLakePond = 1.0;

std::size_t At(int k) {
  return static_cast<std::size_t>(k);
}

// Potential transpiration met from surface water W [mm]: each present land-use layer takes
// what it still demands, in order; W falls by what was taken.
void MeetTranspirationFromSurface(double& W, std::vector<double>& Tp, std::vector<double>& Tr,
                                  const std::vector<LanduseLayerInput>& landuse, int m) {
  for (int j = 1; j <= m && W > 0.0; ++j) {
    if (!landuse[At(j)].present) continue;
    const double take = std::max(0.0, std::min(Tp[At(j)], W));
    Tr[At(j)] += take;
    Tp[At(j)] -= take;
    W -= take;
  }
}

// Transpiration of root layer k below the groundwater layer, taken from the saturated zone
// down to the field capacity, starting at layer `from` and going no deeper than layer R.
// Returns what the layers gave [m of water]; `from` moves to where the extraction stopped.
double TakeFromSaturatedZone(double demand, int& from, int R, const SoilLayers& column,
                             const double* thetaFc, double* theta, double* extracted) {
  double given = 0.0;
  while (demand > 0.0 && from <= R && from <= column.n) {
    const int L = from;
    const double available = (theta[L] - thetaFc[L]) * column.dz[L];
    if (available <= 0.0) {
      ++from; // this root layer's demand ends here unmet
      break;
    }
    if (available >= demand) {
      theta[L] -= demand / column.dz[L];
      extracted[L] += demand;
      given += demand;
      demand = 0.0;
    } else {
      theta[L] = thetaFc[L];
      extracted[L] += available;
      given += available;
      demand -= available;
      if (from + 1 > R) break;
      ++from;
    }
  }
  return given;
}

// What every stage of a cell sub-step reads: the cell's input, its soil column and the length
// of the cell sub-step.
struct CellSubStep {
  const ColumnInput& in;
  const soil_table_entry& soil;
  const std::vector<LanduseLayerInput>& landuse; // layers 1..m
  SoilLayers column;
  int n;         // layers
  int m;         // land-use layers
  int nw;        // cell sub-steps of the module sub-step
  double tau;    // [s]
  double kappa;  // [mm per sub-step] per [m/s]
  int clayLayer; // 0 none
  // The column's heat; null with heat transfer off.
  const HeatColumn* heat = nullptr;
};

// What goes on from one cell sub-step to the next.
struct CarriedWater {
  double pond = 0.0;        // [mm]
  double largestRoot = 0.0; // D [m]
};

// Water reaching the surface in one cell sub-step [mm].
struct SurfaceWater {
  double I = 0.0;  // water input
  double E = 0.0;  // potential soil evaporation
  double S = 0.0;  // silting-up water
  double Rs = 0.0; // snow runoff past the soil
};

// The base flow exchange of a cell sub-step.
struct BaseFlowExchange {
  double B = 0.0;          // base flow, negative into the column [m/s]
  int G = 1;               // groundwater layer after it
  double returnFlow = 0.0; // inflow the column could not hold, back through the surface [m/s]
};

// What the surface hands on after the iteration [mm].
struct SurfaceOutflow {
  double excess = 0.0; // infiltration excess
  double total = 0.0;  // water the column pushed back through the surface
  double QD = 0.0;     // direct flow [m/s]
};

// The sums of the previous module sub-step are cleared; the arrays keep their memory from
// cell to cell.
void ResetFluxes(ColumnFluxes& out, int n, int m, int tracers) {
  {
    std::vector<double> tr = std::move(out.realTranspiration), etr = std::move(out.etrDetail),
                        qi = std::move(out.interflowDetail);
    std::vector<ColumnTracerFluxes> tracerSums = std::move(out.tracers);
    out = ColumnFluxes{};
    out.realTranspiration = std::move(tr);
    out.etrDetail = std::move(etr);
    out.interflowDetail = std::move(qi);
    out.tracers = std::move(tracerSums);
  }
  out.realTranspiration.assign(At(m) + 1, 0.0);
  out.etrDetail.assign(At(n) + 1, 0.0);
  out.interflowDetail.assign(At(n) + 1, 0.0);
  out.tracers.assign(At(std::max(tracers, 0)), ColumnTracerFluxes{});
}

// The layer whose bottom first reaches the clay depth; n when none does, 0 without clay.
int ClayLayer(const ColumnInput& in, const SoilLayers& column) {
  if (!(in.clayDepth > 0.0 && column.n >= 1)) return 0;
  double depth = 0.0;
  for (int k = 1; k <= column.n; ++k) {
    depth += column.dz[k];
    if (depth >= in.clayDepth) return k;
  }
  return column.n;
}

// The state of the cell sub-step before its iteration, for the dump check (soil/soildump.h).
void TakeDumpSnapshot(const CellSubStep& c, const ColumnState& state, const ColumnWork& w,
                      const ColumnFluxes& out, double qIn, double B, DumpSnapshot& s) {
  const ColumnInput& in = c.in;
  const std::size_t levels = At(c.n) + 1;
  auto copy = [levels](const double* from, std::vector<double>& to) {
    to.assign(from, from + levels);
  };
  s.n = c.n;
  s.m = c.m;
  s.heat = in.heat;
  s.rootLayers = w.rootLayers;
  s.meanSuction = w.meanSuction;
  s.qIn = qIn;
  s.baseflow = B;
  // The cell's grid values: as they were before the module sub-step, and what its earlier cell
  // sub-steps added.
  s.realTranspiration = out.realTranspiration;
  for (int j = 0; j <= c.m && At(j) < in.dump.realTranspiration.size(); ++j)
    s.realTranspiration[At(j)] += in.dump.realTranspiration[At(j)];
  copy(w.src.data(), s.src);
  copy(w.snk.data(), s.snk);
  copy(w.psi0.data(), s.psi0);
  // The iteration starts from the contents as they are now, both as start and as iterate.
  copy(state.theta, s.theta0);
  copy(state.theta, s.thetaIt);
  copy(state.h, s.h);
  copy(state.z, s.z);
  copy(state.q, s.q);
  copy(w.QI.data(), s.QI);
  copy(c.column.thetaSat, s.thetaSat);
  copy(c.column.dz, s.dz);
  copy(w.scratch.data(), s.contents); // the layer update's work copy (scratch[0])
  copy(c.column.thetaMin, s.thetaRes);
  copy(state.theta, s.theta);
  if (in.heat) {
    const HeatWork& h = w.heat;
    copy(h.liquid.data(), s.liquid);
    copy(state.temperature, s.T);
    copy(h.lambda.data(), s.lambda);
    copy(h.latent.data(), s.latent);
    copy(h.capacity.data(), s.capacity);
    copy(h.flux.data(), s.flux);
    copy(h.start.data(), s.heatStart);
    s.heatStep = h.stepSeconds;
    s.heatSubSteps = h.subSteps;
    s.heatRatio = h.ratio;
    s.airTemperature = in.heatCell.airTemperature;
    s.nFactor = h.nFactor;
  }
  s.soilType = in.soilType;
  s.landuse.assign(At(c.m) + 1, 0.0);
  for (int j = 1; j <= c.m && At(j) < in.dump.landuse.size(); ++j)
    s.landuse[At(j)] = in.dump.landuse[At(j)];
  s.date = in.dump.date;
  s.waterSubSteps = c.nw;
  s.tau = c.tau;
}

// The dump check of cell sub-step s after its iteration and heat steps: a flagged result is
// handed out with the snapshot; then with closeAfterDump the cell stops (false), with
// repairAfterDump alone the flagged values are set back, otherwise they stay as they are.
bool CheckForDump(const CellSubStep& c, int s, ColumnState& state, const ColumnWork& w, double& B,
                  ColumnFluxes& out) {
  const DumpSnapshot& before = w.dumpSnapshot;
  const DumpFlags flags = CheckSubStep(before, B, state.theta, state.temperature);
  if (!flags.Any()) return true;
  out.dumps.push_back({flags, s, DumpBytes(before)});
  const DumpSwitches& mode = c.in.dump.switches;
  if (mode.close) return false;
  if (mode.repair) RepairSubStep(flags, before, B, state.theta, state.temperature);
  return true;
}

// Rates of the sub-step; the fluxes of the previous one are cleared and the start contents
// kept for the recharge.
SurfaceWater StartSubStep(const CellSubStep& c, ColumnState& state, ColumnWork& w) {
  const ColumnInput& in = c.in;
  for (int j = 0; j <= c.m; ++j) {
    w.Tp[At(j)] =
        (j == 0 ? in.potentialTranspiration0 : c.landuse[At(j)].potentialTranspiration) / c.nw;
    w.Tr[At(j)] = 0.0;
  }
  SurfaceWater water;
  water.I = in.waterInput / c.nw;
  water.E = in.potentialEvaporation / c.nw;
  water.S = in.siltingUpKind >= 0 ? in.siltingUp / c.nw : 0.0;
  for (int k = 0; k <= c.n; ++k) {
    state.q[k] = w.QI[At(k)] = w.src[At(k)] = w.snk[At(k)] = w.X[At(k)] = 0.0;
    w.M[At(k)] = w.K[At(k)] = w.etrSum[At(k)] = w.layerTranspiration[At(k)] = 0.0;
    w.E[At(k)] = w.layerEvaporation[At(k)] = w.D[At(k)] = 0.0;
  }
  for (int k = 0; k <= c.n; ++k)
    w.thetaStart[At(k)] = state.theta[k];
  return water;
}

// Snow runoff bypasses the soil; ponded and silting-up water first meet the transpiration
// demand, then join the input.
void GatherSurfaceWater(const CellSubStep& c, SurfaceWater& water, double& pond, ColumnWork& w) {
  const ColumnInput& in = c.in;
  if (in.snowStorage > kSnowRunoffCover && water.I > 0.0) {
    water.Rs = water.I * in.snowRunoffFraction;
    water.I -= water.Rs;
  }
  if (!in.ponding) {
    if (in.siltingUpKind == 1) {
      MeetTranspirationFromSurface(water.S, w.Tp, w.Tr, c.landuse, c.m);
      water.I += water.S;
      water.S = 0.0;
    }
  } else {
    pond += water.Rs + water.S;
    MeetTranspirationFromSurface(pond, w.Tp, w.Tr, c.landuse, c.m);
    water.Rs = water.S = 0.0;
    water.I += pond;
    pond = water.I;
  }
}

// Contents at the dry-stress suction of land-use layer j, recomputed only when the soil record
// or the layer's suction differs from the cell before.
const double* DryContents(const CellSubStep& c, int j, double HReduDry, ColumnWork& w) {
  const std::size_t levels = At(c.n) + 1;
  if (w.drySoil.size() <= At(j)) {
    w.drySoil.resize(At(j) + 1, nullptr);
    w.drySuction.resize(At(j) + 1, 0.0);
    w.dryContents.resize((At(j) + 1) * levels, 0.0);
  }
  double* thetaDry = w.dryContents.data() + At(j) * levels;
  if (w.drySoil[At(j)] != &c.soil || !(w.drySuction[At(j)] == HReduDry)) {
    for (int k = 1; k <= c.n; ++k)
      thetaDry[k] = c.soil.ThetaFromSuction(k, HReduDry);
    w.drySoil[At(j)] = &c.soil;
    w.drySuction[At(j)] = HReduDry;
  }
  return thetaDry;
}

// Water of layer k above its residual content [m]; none for a layer at or below it.
double AboveResidual(const CellSubStep& c, const double* theta, int k) {
  return std::max(0.0, theta[k] - c.column.thetaMin[k]) * c.column.dz[k];
}

// Takes the transpiration rates w.T of root layers 1..R from the column: above the groundwater
// layer from the layer itself, never below its residual content (the uptake asked beyond that
// is not transpired), below it from the saturated zone. Returns what was transpired [m].
double Transpire(const CellSubStep& c, int R, ColumnState& state, ColumnWork& w) {
  const double* dz = c.column.dz;
  const double tau = c.tau;
  double* theta = state.theta;
  double transpired = 0.0; // [m]
  int from = 0;            // where the saturated-zone extraction goes on
  for (int k = 1; k <= R; ++k) {
    const double x = w.T[At(k)];
    if (k <= state.groundwaterLevel) {
      const double take = std::min(x * tau, AboveResidual(c, theta, k)); // [m]
      if (take > 0.0) theta[k] -= take / dz[k];
      w.layerTranspiration[At(k)] += std::max(take, 0.0);
      transpired += std::max(take, 0.0);
    } else {
      if (from == 0) from = std::max(1, static_cast<int>(state.groundwaterLevel));
      transpired += TakeFromSaturatedZone(x * tau, from, R, c.column, w.thetaFc.data(), theta,
                                          w.layerTranspiration.data());
    }
  }
  return transpired;
}

// Root water uptake of every present land-use layer and the soil evaporation under the lowest
// one. Returns the soil evaporation [mm]; w.Tr holds the real transpiration, Tr[0] the total.
double RootUptake(const CellSubStep& c, double E, ColumnState& state, ColumnWork& w,
                  double& largestRoot, int& deepestLayer) {
  double* theta = state.theta;
  double evaporationLayers = 0.0; // soil evaporation taken [m]
  for (int j = 1; j <= c.m; ++j) {
    const LanduseLayerInput& L = c.landuse[At(j)];
    if (!L.present) {
      w.Tr[At(j)] = 0.0;
      continue;
    }
    largestRoot = std::max(largestRoot, L.rootDepth);
    const bool evaporates = j == c.m || !c.landuse[At(j + 1)].present;
    const double e = evaporates ? E / c.kappa : 0.0;
    const double* thetaDry = DryContents(c, j, L.HReduDry, w);
    for (int k = 1; k <= c.n; ++k)
      w.T[At(k)] = w.E[At(k)] = 0.0;
    EvapotranspirationDemand demand;
    demand.PT = w.Tp[At(j)] / c.kappa;
    demand.PE = e;
    demand.VCF = L.vegetationCover;
    demand.rootDepth = L.rootDepth;
    demand.EvapMaxDepth = c.soil.EvapMaxDepth;
    demand.dt = c.tau;
    demand.groundwaterLayer = static_cast<int>(state.groundwaterLevel);
    const EvapotranspirationLayers layers{w.fraction.data(), w.T.data(), w.E.data(),
                                          w.etrSum.data(), w.rho.data()};
    const int R =
        DistributeEvapotranspiration(L.uptake, demand, c.column, thetaDry, theta, state.z, layers);
    w.rootLayers = R;
    const double transpired = Transpire(c, R, state, w);
    // The evaporation was weighed against the contents before the uptake: what the roots took
    // from a layer first can leave less above its residual content than was asked.
    int lastEvaporationLayer = 0;
    for (int k = 1; k <= R && k <= c.n && w.E[At(k)] > 0.0; ++k) {
      const double take = std::min(w.E[At(k)] * c.tau, AboveResidual(c, theta, k)); // [m]
      if (take > 0.0) theta[k] -= take / c.column.dz[k];
      evaporationLayers += std::max(take, 0.0);
      w.layerEvaporation[At(k)] += std::max(take, 0.0);
      lastEvaporationLayer = k;
    }
    deepestLayer = std::max(deepestLayer, lastEvaporationLayer);
    w.Tr[At(j)] += transpired * 1000.0;
  }
  const double evaporation = evaporationLayers * 1000.0; // [mm]
  w.Tr[0] = evaporation;
  for (int j = 1; j <= c.m; ++j)
    if (c.landuse[At(j)].present) w.Tr[0] += w.Tr[At(j)];
  return evaporation;
}

// The conceptual base flow, taken from the saturated zone down to the field capacity or, when
// negative, given to the column from the lowest full layer up; what the column cannot hold
// returns through the surface. The groundwater layer follows.
BaseFlowExchange ExchangeBaseFlow(const CellSubStep& c, ColumnState& state, ColumnWork& w) {
  const ColumnInput& in = c.in;
  const int n = c.n;
  const double* dz = c.column.dz;
  const double* thetaSat = c.column.thetaSat;
  double* theta = state.theta;
  const double tau = c.tau;
  BaseFlowExchange x;
  if (in.conceptualBaseflow)
    x.B = std::exp(state.groundwaterDistance * in.kelsqlat) * in.qbReduction /
          (in.subStepCount * c.kappa * c.nw);
  else if (in.groundwaterModel)
    x.B = in.groundwaterExchange;
  if (x.B < 0.0) {
    double inflow = -x.B * tau; // [m]
    int start = n;
    while (start > 1 && theta[start] > kFullShare * thetaSat[start])
      --start;
    for (int k = start; k >= 1 && inflow > 0.0; --k) {
      const double take = std::max(0.0, std::min(inflow, (thetaSat[k] - theta[k]) * dz[k]));
      theta[k] += take / dz[k];
      w.X[At(k)] = take / tau;
      inflow -= take;
    }
    w.X[0] = inflow / tau;
  }
  int G = GroundwaterLayer(c.column, theta);
  if (x.B > 0.0) {
    double need = x.B * tau; // [m]
    for (int k = G; k <= n && need > 0.0; ++k) {
      const double available = (theta[k] - w.thetaFc[At(k)]) * dz[k];
      if (available <= 0.0) {
        ++G;
        continue;
      }
      if (available >= need) {
        theta[k] -= need / dz[k];
        w.D[At(k)] = need / tau;
        need = 0.0;
      } else {
        theta[k] = w.thetaFc[At(k)];
        w.D[At(k)] = available / tau;
        need -= available;
        ++G;
      }
    }
    x.B -= need / tau;
    G = std::min(G, n);
  }
  x.returnFlow = w.X[0];
  x.G = G;
  return x;
}

// The Richards iteration from the contents after uptake and base flow.
// A stand-in iteration, when one is handed in, takes the place of the Richards iteration.
RichardsOutcome IterateColumn(const CellSubStep& c, int G, int deepestLayer, double qIn,
                              ColumnState& state, ColumnWork& w, const ColumnIteration* iteration,
                              const RiverCell* river) {
  const ColumnInput& in = c.in;
  const int n = c.n;
  double* theta = state.theta;
  for (int k = 0; k <= n; ++k)
    w.thetaIt[At(k)] = theta[k];
  RichardsColumn rc;
  rc.row = in.row;
  rc.col = in.col;
  rc.soilType = in.soilType;
  rc.soil = &c.soil;
  rc.layers = c.column;
  rc.z = state.z;
  rc.h = state.h;
  rc.q = state.q;
  rc.QI = w.QI.data();
  rc.src = w.src.data();
  rc.snk = w.snk.data();
  rc.psi0 = w.psi0.data();
  rc.theta0 = w.theta0.data();
  rc.thetaIt = w.thetaIt.data();
  for (int k = 0; k <= n; ++k)
    w.theta0[At(k)] = theta[k];
  for (int i = 0; i < 8; ++i)
    rc.scratch[i] = w.scratch.data() + static_cast<std::size_t>(i) * (At(n) + 1);
  rc.groundwaterLevel = G;
  rc.groundwaterDistance = state.groundwaterDistance;
  rc.deepestLayer = deepestLayer;
  rc.qIn = qIn;
  rc.drainage = in.drainage;
  rc.drainageDistance = in.drainageDistance;
  rc.drainageLevel = in.drainageLevel;
  rc.clayLayer = c.clayLayer;
  rc.kSatClay = in.kSatClay;
  rc.dt = c.tau;
  rc.tangensBeta = in.tangensBeta;
  rc.channelNetworkDensity = in.channelNetworkDensity;
  rc.cellsize = in.cellsize;
  rc.permafrost = in.permafrost;
  rc.thawDepth = in.thawDepth;
  rc.reducedKSat = in.reducedKSat;
  rc.liquid = c.heat ? w.heat.liquid.data() : nullptr;
  rc.maxError = in.maxError;
  rc.maxIterations = in.maxIterations;
  rc.theta = theta;
  rc.river = river;
  return iteration ? iteration->Iterate(rc) : IterateRichards(rc);
}

// The groundwater table after the iteration: what left the groundwater layer lowers its
// content at the table (not below the field capacity), and the table's height follows.
// Returns the interflow of the layers above it [m/s].
double UpdateGroundwaterTable(const CellSubStep& c, const BaseFlowExchange& base,
                              ColumnState& state, const ColumnWork& w) {
  const int G = base.G;
  const double* dz = c.column.dz;
  const double* thetaSat = c.column.thetaSat;
  const double* z = state.z;
  const double* q = state.q;
  const double* theta = state.theta;
  const double tau = c.tau;
  double interflow = 0.0; // [m/s]
  for (int k = 1; k <= G - 1; ++k)
    interflow += w.QI[At(k)];
  const double F = q[G - 1] + w.layerTranspiration[At(G)] / tau + w.layerEvaporation[At(G)] / tau +
                   base.B + w.QI[At(G)] + w.snk[At(G)] - w.src[At(G)];
  if (F > 0.0) {
    state.thetaInGwLevel -= F * tau / dz[G];
    state.thetaInGwLevel = std::max(state.thetaInGwLevel, w.thetaFc[At(G)]);
  }
  double height;
  if (G == 1 && theta[1] > kFullShare * thetaSat[1]) {
    height = z[0];
  } else {
    const double tg = state.thetaInGwLevel;
    height =
        thetaSat[G] - tg > 0.0001 ? z[G] + (theta[G] - tg) * dz[G] / (thetaSat[G] - tg) : z[G - 1];
    height = std::max(height, z[G]);
    if (G > 1) height = std::min(height, z[G - 1]);
  }
  state.groundwaterDistance = height - z[0];
  return interflow;
}

// Recharge between the table at the start of the sub-step and now, split into percolation and
// capillary rise.
void BookRecharge(const CellSubStep& c, const BaseFlowExchange& base, int startLayer,
                  double startTable, const RichardsOutcome& river, const ColumnState& state,
                  ColumnWork& w, ColumnFluxes& out) {
  const double* z = state.z;
  GroundwaterLevels levels{startLayer, base.G, startTable, z[0] + state.groundwaterDistance};
  LayerExchange x{state.q, w.QI.data(), w.snk.data(), w.src.data(), river.gwex, river.gwin};
  GroundwaterCell cell{base.B, c.in.groundwaterModel, c.in.externalTable};
  const double recharge = GroundwaterRecharge(levels, c.column, z, state.theta, w.thetaStart.data(),
                                              w.X.data(), x, cell, c.tau, c.kappa);
  out.recharge += recharge;
  if (recharge > 0.0)
    out.percolation += recharge;
  else
    out.capillaryRise += recharge;
}

// Infiltration excess (what the surface did not take, and what came back through it) and the
// direct flow; with ponding the pond keeps up to its capacity and only the rest runs off.
SurfaceOutflow RunOff(const CellSubStep& c, const SurfaceWater& water, double qIn, double macropore,
                      double returnFlow, const double* q, double& pond) {
  const ColumnInput& in = c.in;
  const double kappa = c.kappa;
  SurfaceOutflow o;
  const double Rrate = water.Rs / kappa;
  o.excess = (qIn + q[0] + Rrate) * kappa;
  o.total = q[0] < 0.0 ? -q[0] * kappa : 0.0;
  if (in.ponding) o.excess -= pond - macropore;
  o.excess = std::max(o.excess, 0.0);

  o.QD = o.excess / kappa + returnFlow;
  if (in.siltingUpKind == 0) o.QD += water.S / kappa;
  if (in.ponding) {
    const double W = (qIn + q[0] + returnFlow) * kappa;
    if (W > in.maxPonding) {
      o.QD = (W - in.maxPonding) / kappa;
      pond = in.maxPonding;
    } else {
      pond = W;
      o.QD = 0.0;
    }
  }
  return o;
}

// The heat steps of a cell sub-step, with the contents and water fluxes the iteration left.
void StepHeat(const CellSubStep& c, ColumnState& state, ColumnWork& w) {
  const HeatCellInput& cell = c.in.heatCell;
  HeatCarryingWater water;
  water.q = state.q;
  water.M = w.M.data();
  // Macropore water under a snow cover is melt water.
  water.macroporeTemperature = cell.snowGrid && cell.snowSolid > 0.0 ? 0.0 : cell.airTemperature;
  for (int r = 0; r < w.heat.ratio; ++r)
    HeatStep(*c.heat, water, w.heat.stepSeconds, state.temperature, w.heat);
}

// The tracers at the end of a cell sub-step: each moves with the water as the sub-step moved
// and booked it (soil/soiltracers.h), then mixes in the saturated zone and decays over tau. The
// surface water is the one offered before it was gathered (offered, pondStart); the return
// flow runs over the surface unless the aquifer's water goes straight to the river
// (exfiltration). Reads the water, never changes it.
void MoveTracers(const CellSubStep& c, const SurfaceWater& offered, double pondStart,
                 const BaseFlowExchange& base, const SurfaceOutflow& o, bool exfiltration,
                 int startLayer, double pondEnd, ColumnState& state, ColumnWork& w,
                 ColumnFluxes& out) {
  const ColumnInput& in = c.in;
  if (in.tracers <= 0 || !in.tracer || !state.tracers) return;
  const double kappa = c.kappa;
  ColumnSubStepRates r;
  r.n = c.n;
  r.kappa = kappa;
  r.dz = c.column.dz;
  r.thetaStart = w.thetaStart.data();
  r.theta = state.theta;
  r.q = state.q;
  r.macropore = w.M.data();
  r.interflow = w.QI.data();
  r.exfiltration = w.snk.data();
  r.riverIn = w.src.data();
  r.baseOut = w.D.data();
  r.groundwaterIn = w.X.data();
  r.pondStart = in.ponding ? pondStart : 0.0;
  r.pondEnd = in.ponding ? pondEnd : 0.0;
  r.input = offered.I;
  // Silting-up water to direct flow passes the surface unless a pond takes it in.
  const bool siltingToDirect = in.siltingUpKind == 0 && !in.ponding;
  r.siltingUp = siltingToDirect ? 0.0 : offered.S;
  r.siltingRunoff = siltingToDirect ? offered.S : 0.0;
  const double returnFlow = base.returnFlow * kappa; // [mm]
  r.returnFlow = exfiltration ? 0.0 : returnFlow;
  r.directFlow = in.ponding ? o.QD * kappa : o.excess + r.returnFlow;
  const ColumnTracerWater water = ColumnTracerWaterOf(r, w.tracer);

  SaturatedZone zone;
  zone.n = c.n;
  zone.g = base.G;
  zone.startLayer = startLayer;
  zone.theta = state.theta;
  zone.dz = c.column.dz;
  zone.thetaSat = c.column.thetaSat[base.G];
  zone.groundwaterModel = in.groundwaterModel;
  zone.poolThickness = in.aquiferThickness - (state.z[0] - state.z[c.n]);

  for (int i = 0; i < in.tracers; ++i) {
    const ColumnTracerCell& cell = in.tracer[i];
    ColumnTracerState& s = state.tracers[i];
    ColumnTracerInputs inputs;
    inputs.cIn = cell.cIn;
    inputs.cSiltingUp = cell.cSiltingUp;
    inputs.cRiver = cell.cRiver;
    if (cell.definition) {
      inputs.evaporating = cell.definition->evaporating != 0;
      inputs.maxConc = cell.definition->max_conc;
      inputs.decay = TracerDecayFactor(c.tau / 60.0, *cell.definition);
    }
    // The aquifer's water the layers could not hold, straight to the river at its
    // concentration before the mixing.
    const double bypass = exfiltration ? returnFlow * s.cGroundwater : 0.0;
    ColumnTracerOutputs moved;
    StepColumnTracer(water, inputs, zone, s.values, s.cGroundwater, w.tracer, moved);
    ColumnTracerFluxes& f = out.tracers[At(i)];
    f.direct += moved.direct;
    f.interflow += moved.interflow;
    if (in.groundwaterModel) {
      f.groundwaterExchange += moved.baseOut - moved.groundwaterIn - bypass;
      f.baseflow += bypass + moved.exfiltration;
    } else {
      f.baseflow += moved.baseOut - moved.groundwaterIn;
    }
  }
}

// Cell sub-step s: surface water, macropores, uptake, base flow, the iteration, the dump check,
// the groundwater table, recharge and run-off, booked into out. Returns false when the cell
// stops after a dump.
bool RunCellSubStep(const CellSubStep& c, int s, ColumnState& state, ColumnWork& w,
                    const ColumnIteration* iteration, CarriedWater& carried, ColumnFluxes& out) {
  const bool last = s == c.nw;
  const double kappa = c.kappa;
  SurfaceWater water = StartSubStep(c, state, w);
  const int startLayer = static_cast<int>(state.groundwaterLevel);
  const double startTable = state.z[0] + state.groundwaterDistance;
  const SurfaceWater offered = water; // for the tracers
  const double pondStart = carried.pond;
  GatherSurfaceWater(c, water, carried.pond, w);

  double qIn = water.I / kappa; // [m/s], less what the macropores take
  double macropore = 0.0;       // [mm]
  // A lake cell under its lake, or any cell when lakes are modelled other than by method 1.
  const bool underLake =
      c.in.lakeFlowControl != 0 &&
      (c.in.lakeFlowControl != 1 || (c.in.lakeCell && carried.pond >= kLakePond));
  if (c.in.macropores && !underLake) {
    const MacroporeSoil macro{c.soil.PMacroThresh, c.soil.MacroCapacity, c.soil.MacroDepth,
                              c.soil.CapacityRedu};
    macropore =
        MacroporeInfiltration(qIn, macro, c.column, w.K.data(), state.theta, w.M.data(), kappa);
  }

  int deepestLayer = 1;
  const double evaporation = RootUptake(c, water.E, state, w, carried.largestRoot, deepestLayer);
  BaseFlowExchange base = ExchangeBaseFlow(c, state, w);
  state.groundwaterLevel = base.G;

  if (c.in.dump.switches.dump) TakeDumpSnapshot(c, state, w, out, qIn, base.B, w.dumpSnapshot);
  RiverCell river = c.in.river;
  river.lakeFlowControl = c.in.lakeFlowControl;
  river.lakeCell = c.in.lakeCell;
  river.pond = carried.pond;
  const RichardsOutcome result = IterateColumn(c, base.G, deepestLayer, qIn, state, w, iteration,
                                               river.interaction > 0 ? &river : nullptr);
  if (result.iterations > out.maxIterations) {
    out.maxIterations = result.iterations;
    out.lastChange = result.lastChange;
  }
  if (c.in.maxIterations > kReportedPasses && result.iterations > kReportedPasses)
    out.unconverged.push_back({result.iterations, result.lastChange});
  w.meanSuction = result.suction;
  if (c.heat) StepHeat(c, state, w);
  // The check sees the result of the iteration and of the heat steps of the sub-step.
  if (c.in.dump.switches.dump && !CheckForDump(c, s, state, w, base.B, out)) return false;
  const double interflow = UpdateGroundwaterTable(c, base, state, w);
  BookRecharge(c, base, startLayer, startTable, result, state, w, out);
  // The aquifer's water that the column cannot hold is base flow, unless a pond keeps it.
  const bool exfiltration = c.in.groundwaterModel && !c.in.ponding;
  const SurfaceOutflow o =
      RunOff(c, water, qIn, macropore, exfiltration ? 0.0 : base.returnFlow, state.q, carried.pond);

  out.drainage += result.drainage * kappa;
  out.riverExfiltration += result.gwex * kappa;
  out.riverInfiltration += result.gwin * kappa;
  out.directflow += o.QD * kappa;
  out.interflow += interflow * kappa;
  out.macropore += macropore;
  for (int j = 0; j <= c.m; ++j)
    out.realTranspiration[At(j)] += w.Tr[At(j)];
  out.realEvaporation += evaporation;
  out.infiltrationExcess += o.excess;
  out.totalInfiltration += o.total;
  if (c.in.groundwaterModel) {
    out.groundwaterExchange += base.B * kappa;
    if (exfiltration) out.baseflow += base.returnFlow * kappa;
    // What a gaining reach drew from the saturated layers is in the river: the subbasin's base
    // flow carries it to the routing, else it would leave the basin's account.
    out.baseflow += result.gwex * kappa;
  } else {
    out.baseflow += base.B * kappa;
  }
  for (int k = 1; k <= c.n; ++k)
    out.layersBelowResidual += state.theta[k] < c.column.thetaMin[k] - kResidualRounding;
  MoveTracers(c, offered, pondStart, base, o, exfiltration, startLayer, carried.pond, state, w,
              out);

  if (last) {
    out.etrDetail[0] = evaporation;
    for (int k = 1; k <= c.n; ++k) {
      out.etrDetail[At(k)] = w.layerTranspiration[At(k)] * 1000.0;
      out.interflowDetail[At(k)] = w.QI[At(k)] * kappa;
    }
    out.infiltrationLast = -state.q[0] * kappa;
  }
  return true;
}

// Root zone and profile water after the module sub-step.
void ProfileWater(const CellSubStep& c, const ColumnState& state, const ColumnWork& w,
                  double largestRoot, ColumnFluxes& out) {
  const double D = largestRoot;
  const double nodata = -9999.0;
  const double* theta = state.theta;
  out.SB1 = D > 0.0 ? DepthIntegral(c.column, theta, DepthIntegralMode::kAmount, 0.0, D, nodata) / D
                    : theta[1];
  out.meanThetaRootZone = c.soil.SuctionFromTheta(
      1, DepthIntegral(c.column, theta, DepthIntegralMode::kRelativeContent, 0.0, D, nodata));
  out.SB2 =
      1000.0 * DepthIntegral(c.column, theta, DepthIntegralMode::kAmount, 0.0, 9999.0, nodata);
  out.ROOT = 1000.0 * D;
  if (c.in.storageCoefficient) {
    const int G = std::clamp(static_cast<int>(state.groundwaterLevel), 1, c.n);
    out.gwStorageCoeff = std::max(0.01, c.column.thetaSat[G] - w.thetaFc[At(G)]);
  }
}

} // namespace

RichardsOutcome IterateRichards(RichardsColumn& c) {
  const soil_table_entry& soil = *c.soil;
  HydraulicColumn column;
  column.soil = c.soil;
  column.n = c.layers.n;
  column.d = c.layers.dz;
  column.thetaSat = c.layers.thetaSat;
  column.thetaRes = c.layers.thetaMin;
  column.ksat = soil.ksat.data();
  column.z = c.z;
  column.maxratio = soil.maxratio;
  HydraulicCell cell;
  cell.groundwaterLevel = c.groundwaterLevel;
  cell.groundwaterDistance = c.groundwaterDistance;
  cell.clayLayer = c.clayLayer;
  cell.kSatClay = c.kSatClay;
  cell.channelDensity = c.channelNetworkDensity;
  cell.tanBeta = c.tangensBeta;
  cell.drainageLevel = c.drainage ? c.drainageLevel : 0;
  cell.drainageDistance = c.drainage ? c.drainageDistance : 0.0;
  cell.cellsize = c.cellsize;
  cell.reducedKSat = c.reducedKSat;
  cell.river = c.river;
  column.liquid = c.liquid;
  if (c.permafrost) {
    cell.topFrozen = PermafrostConductivities(column.n, soil.ksat.data(), column.d, true,
                                              c.thawDepth, c.reducedKSat, c.scratch[1]);
    column.ksat = c.scratch[1];
  }
  const IterationLimits limits{c.maxError, c.maxIterations};
  const IterationResult r =
      RichardsIteration(column, cell, limits, c.qIn, c.dt, c.deepestLayer, c.theta0, c.theta,
                        c.thetaIt, c.h, c.q, c.QI, c.src, c.snk, c.psi0, c.scratch[0]);
  return {r.drainage, r.gwin, r.gwex, r.iterations, r.lastChange, r.suction};
}

RichardsOutcome HydraulicIteration::Iterate(RichardsColumn& c) const {
  return IterateRichards(c);
}

ColumnWork::ColumnWork(int layers, int landuseLayers)
    : n(layers), m(landuseLayers), heat(layers), tracer(layers) {
  const std::size_t s = static_cast<std::size_t>(n) + 1;
  for (std::vector<double>* v :
       {&theta0, &thetaIt, &QI, &src, &snk, &psi0, &X, &M, &K, &T, &E, &etrSum, &rho, &fraction,
        &thetaFc, &layerTranspiration, &layerEvaporation, &thetaStart, &D})
    v->assign(s, 0.0);
  Tp.assign(static_cast<std::size_t>(m) + 1, 0.0);
  Tr.assign(static_cast<std::size_t>(m) + 1, 0.0);
  scratch.assign(s * 9, 0.0);
  dryContents.assign((static_cast<std::size_t>(m) + 1) * s, 0.0);
  drySoil.assign(static_cast<std::size_t>(m) + 1, nullptr);
  drySuction.assign(static_cast<std::size_t>(m) + 1, 0.0);
}

int GroundwaterLayer(const SoilLayers& column, const double* theta) {
  for (int k = column.n; k >= 1; --k)
    if (theta[k] <= kFullShare * column.thetaSat[k]) return k;
  return 1;
}

int WaterSubSteps(const ColumnInput& in, const double* theta, double groundwaterLevel,
                  const double* liquid) {
  if (in.method != SubStepMethod::kDynamic) return 1;
  const soil_table_entry& soil = *in.soil;
  double tMax = in.stepSeconds;
  for (int k = 1; k <= in.n && (k == 1 || k < groundwaterLevel); ++k) {
    const double cap = liquid ? std::max(0.5, liquid[k]) : 1.0;
    const double kr = in.waterInput != 0.0 ? 1.0 : soil.RelConductivityFromTheta(k, theta[k], cap);
    if (kr > 0.0 && soil.ksat[At(k)] > 0.0)
      tMax = std::min(tMax, soil.thickness[At(k)] / (kr * soil.ksat[At(k)]));
  }
  const double t = std::max(tMax, in.minStep);
  if (!(t > 0.0)) return 1;
  return std::max(1, static_cast<int>(std::ceil(in.stepSeconds / t)));
}

namespace {

void RunColumn(const ColumnInput& in, ColumnState& state, ColumnWork& w,
               const ColumnIteration* iteration, ColumnFluxes& out) {
  const soil_table_entry& soil = *in.soil;
  const int n = in.n;
  const std::vector<LanduseLayerInput>& landuse = *in.landuse;
  const int m = static_cast<int>(landuse.size()) - 1;
  const SoilLayers column{n, soil.thickness.data(), soil.theta_sat.data(), soil.theta_res.data()};

  ResetFluxes(out, n, m, in.tracer ? in.tracers : 0);
  for (int k = 1; k <= n; ++k)
    w.thetaFc[At(k)] = soil.FieldCapacityContent(k);

  HeatColumn heat;
  int nw = 1;
  if (in.heat) {
    heat = {&soil, in.heatParameters, &in.heatCell, state.theta, state.z};
    w.heat.nFactor = SurfaceNFactor(*in.heatParameters, in.heatCell);
    // The trial runs over the module sub-step that the heat steps divide, so that no heat step
    // is shorter than the shortest or longer than the longest of [heat_transfer].
    const int nh = HeatSubSteps(heat, state.temperature, in.stepSeconds, w.heat);
    const SubStepCounts counts = CombineSubSteps(
        nh, WaterSubSteps(in, state.theta, state.groundwaterLevel, w.heat.liquid.data()));
    nw = counts.water;
    w.heat.subSteps = counts.heat;
    w.heat.ratio = counts.ratio;
    w.heat.stepSeconds = in.stepSeconds / counts.heat;
  } else {
    nw = WaterSubSteps(in, state.theta, state.groundwaterLevel);
  }
  out.substeps = nw;
  const double tau = in.stepSeconds / nw; // [s]
  CellSubStep c{in, soil, landuse, column, n, m, nw, tau, 1000.0 * tau, ClayLayer(in, column)};
  if (in.heat) c.heat = &heat;

  CarriedWater carried;
  carried.pond = in.ponding ? state.pond : 0.0;
  w.rootLayers = 0;
  for (int s = 1; s <= nw; ++s)
    if (!RunCellSubStep(c, s, state, w, iteration, carried, out)) return;

  ProfileWater(c, state, w, carried.largestRoot, out);
  if (in.heat) {
    const ThawState thaw = ThawDepth(heat, state.temperature, state.groundwaterLevel, w.heat);
    out.thawDepth = thaw.thawDepth;
    out.frozenInGroundwater = thaw.frozenInGroundwater;
    out.heatSubSteps = w.heat.subSteps;
  }
  if (in.ponding) state.pond = carried.pond;
}

} // namespace

ColumnFluxes ComputeColumn(const ColumnInput& in, ColumnState& state, ColumnWork& work) {
  ColumnFluxes out;
  RunColumn(in, state, work, nullptr, out);
  return out;
}

void ComputeColumn(const ColumnInput& in, ColumnState& state, ColumnWork& work, ColumnFluxes& out) {
  RunColumn(in, state, work, nullptr, out);
}

ColumnFluxes ComputeColumn(const ColumnInput& in, ColumnState& state, ColumnWork& work,
                           const ColumnIteration& iteration) {
  ColumnFluxes out;
  RunColumn(in, state, work, &iteration, out);
  return out;
}

void ComputeColumn(const ColumnInput& in, ColumnState& state, ColumnWork& work,
                   const ColumnIteration& iteration, ColumnFluxes& out) {
  RunColumn(in, state, work, &iteration, out);
}

} // namespace torrix
