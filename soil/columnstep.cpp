// The column step of one cell; see soil/columnstep.h.
#include "soil/columnstep.h"

#include "soil/layerupdate.h"
#include "tables/soiltable.h"

#include <algorithm>
#include <cmath>

namespace torrix {

namespace {

// A layer counts as full above this share of its saturated content.
constexpr double kFullShare = 0.9995;
// Snow cover above which part of the input runs off over the snow [mm].
constexpr double kSnowRunoffCover = 10.0;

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

} // namespace

RichardsOutcome HydraulicIteration::Iterate(RichardsColumn& c) const {
  HydraulicColumn column;
  column.soil = c.soil;
  column.n = c.layers.n;
  column.d = c.layers.dz;
  column.thetaSat = c.layers.thetaSat;
  column.thetaRes = c.layers.thetaMin;
  column.ksat = c.soil->ksat.data();
  column.z = c.z;
  column.maxratio = c.soil->maxratio;
  HydraulicCell cell;
  cell.groundwaterLevel = c.groundwaterLevel;
  cell.groundwaterDistance = c.groundwaterDistance;
  cell.clayLayer = c.clayLayer;
  cell.kSatClay = c.kSatClay;
  cell.channelDensity = c.channelNetworkDensity;
  cell.tanBeta = c.tangensBeta;
  cell.drainageLevel = c.drainage ? c.drainageLevel : 0;
  cell.drainageDistance = c.drainageDistance;
  cell.cellsize = c.cellsize;
  const IterationLimits limits{c.maxError, c.maxIterations};
  const IterationResult r =
      RichardsIteration(column, cell, limits, c.qIn, c.dt, c.deepestLayer, c.theta0, c.theta,
                        c.thetaIt, c.h, c.q, c.QI, c.src, c.snk, c.psi0, c.scratch[0]);
  return {r.drainage, r.gwin, r.gwex, r.iterations, r.lastChange};
}

ColumnWork::ColumnWork(int layers, int landuseLayers) : n(layers), m(landuseLayers) {
  const std::size_t s = static_cast<std::size_t>(n) + 1;
  for (std::vector<double>* v :
       {&theta0, &thetaIt, &QI, &src, &snk, &psi0, &X, &M, &K, &T, &E, &etrSum, &rho, &fraction,
        &thetaFc, &layerTranspiration, &layerEvaporation, &thetaStart})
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

int WaterSubSteps(const ColumnInput& in, const double* theta, double groundwaterLevel) {
  if (in.method != SubStepMethod::kDynamic) return 1;
  const soil_table_entry& soil = *in.soil;
  double tMax = in.stepSeconds;
  for (int k = 1; k <= in.n && (k == 1 || k < groundwaterLevel); ++k) {
    const double kr = in.waterInput != 0.0 ? 1.0 : soil.RelConductivityFromTheta(k, theta[k], 1.0);
    if (kr > 0.0 && soil.ksat[At(k)] > 0.0)
      tMax = std::min(tMax, soil.thickness[At(k)] / (kr * soil.ksat[At(k)]));
  }
  const double t = std::max(tMax, in.minStep);
  if (!(t > 0.0)) return 1;
  return std::max(1, static_cast<int>(std::ceil(in.stepSeconds / t)));
}

ColumnFluxes ComputeColumn(const ColumnInput& in, ColumnState& state, ColumnWork& work,
                           const ColumnIteration& iteration) {
  ColumnFluxes out;
  ComputeColumn(in, state, work, iteration, out);
  return out;
}

void ComputeColumn(const ColumnInput& in, ColumnState& state, ColumnWork& w,
                   const ColumnIteration& iteration, ColumnFluxes& out) {
  const soil_table_entry& soil = *in.soil;
  const int n = in.n;
  const std::vector<LanduseLayerInput>& landuse = *in.landuse;
  const int m = static_cast<int>(landuse.size()) - 1;
  const SoilLayers column{n, soil.thickness.data(), soil.theta_sat.data(), soil.theta_res.data()};
  const double* dz = column.dz;
  const double* thetaSat = column.thetaSat;
  const double* thetaRes = column.thetaMin;
  double* theta = state.theta;
  double* q = state.q;
  const double* z = state.z;

  {
    // The arrays keep their memory from cell to cell.
    std::vector<double> tr = std::move(out.realTranspiration), etr = std::move(out.etrDetail),
                        qi = std::move(out.interflowDetail);
    out = ColumnFluxes{};
    out.realTranspiration = std::move(tr);
    out.etrDetail = std::move(etr);
    out.interflowDetail = std::move(qi);
  }
  out.realTranspiration.assign(At(m) + 1, 0.0);
  out.etrDetail.assign(At(n) + 1, 0.0);
  out.interflowDetail.assign(At(n) + 1, 0.0);
  for (int k = 1; k <= n; ++k)
    w.thetaFc[At(k)] = soil.FieldCapacityContent(k);

  // Cell sub-steps.
  const int nw = WaterSubSteps(in, theta, state.groundwaterLevel);
  out.substeps = nw;
  const double tau = in.stepSeconds / nw; // [s]
  const double kappa = 1000.0 * tau;      // [mm per sub-step] per [m/s]
  int clayLayer = 0;
  if (in.clayDepth > 0.0 && n >= 1) {
    clayLayer = n;
    double depth = 0.0;
    for (int k = 1; k <= n; ++k) {
      depth += dz[k];
      if (depth >= in.clayDepth) {
        clayLayer = k;
        break;
      }
    }
  }

  std::vector<double>& Tp = w.Tp;
  std::vector<double>& Tr = w.Tr;
  double largestRoot = 0.0; // D [m]
  double pond = in.ponding ? state.pond : 0.0;

  for (int s = 1; s <= nw; ++s) {
    // a. Rates of the sub-step.
    for (int j = 0; j <= m; ++j) {
      Tp[At(j)] =
          (j == 0 ? in.potentialTranspiration0 : landuse[At(j)].potentialTranspiration) / nw;
      Tr[At(j)] = 0.0;
    }
    double I = in.waterInput / nw;                 // [mm]
    const double E = in.potentialEvaporation / nw; // [mm]
    double S = in.siltingUpKind >= 0 ? in.siltingUp / nw : 0.0;
    for (int k = 0; k <= n; ++k) {
      q[k] = w.QI[At(k)] = w.src[At(k)] = w.snk[At(k)] = w.X[At(k)] = 0.0;
      w.M[At(k)] = w.K[At(k)] = w.etrSum[At(k)] = w.layerTranspiration[At(k)] = 0.0;
      w.E[At(k)] = w.layerEvaporation[At(k)] = 0.0;
    }
    double evaporationLayers = 0.0; // soil evaporation taken [m]
    int deepestLayer = 1;
    const int startLayer = static_cast<int>(state.groundwaterLevel);
    const double startTable = z[0] + state.groundwaterDistance;
    for (int k = 0; k <= n; ++k)
      w.thetaStart[At(k)] = theta[k];

    // d. Snow runoff bypasses the soil.
    double Rs = 0.0;
    if (in.snowStorage > kSnowRunoffCover && I > 0.0) {
      Rs = I * in.snowRunoffFraction;
      I -= Rs;
    }
    // e, f. Surface water.
    if (!in.ponding) {
      if (in.siltingUpKind == 1) {
        MeetTranspirationFromSurface(S, Tp, Tr, landuse, m);
        I += S;
        S = 0.0;
      }
    } else {
      pond += Rs + S;
      MeetTranspirationFromSurface(pond, Tp, Tr, landuse, m);
      Rs = S = 0.0;
      I += pond;
      pond = I;
    }

    // g. Macropores.
    double qIn = I / kappa; // [m/s]
    double macropore = 0.0; // [mm]
    if (in.macropores) {
      const MacroporeSoil macro{soil.PMacroThresh, soil.MacroCapacity, soil.MacroDepth,
                                soil.CapacityRedu};
      macropore = MacroporeInfiltration(qIn, macro, column, w.K.data(), theta, w.M.data(), kappa);
    }

    // h. Root water uptake and soil evaporation.
    for (int j = 1; j <= m; ++j) {
      const LanduseLayerInput& L = landuse[At(j)];
      if (!L.present) {
        Tr[At(j)] = 0.0;
        continue;
      }
      largestRoot = std::max(largestRoot, L.rootDepth);
      const bool evaporates = j == m || !landuse[At(j + 1)].present;
      const double e = evaporates ? E / kappa : 0.0;
      if (w.drySoil.size() <= At(j)) {
        w.drySoil.resize(At(j) + 1, nullptr);
        w.drySuction.resize(At(j) + 1, 0.0);
        w.dryContents.resize((At(j) + 1) * (At(n) + 1), 0.0);
      }
      double* thetaDry = w.dryContents.data() + At(j) * (At(n) + 1);
      if (w.drySoil[At(j)] != &soil || !(w.drySuction[At(j)] == L.HReduDry)) {
        for (int k = 1; k <= n; ++k)
          thetaDry[k] = soil.ThetaFromSuction(k, L.HReduDry);
        w.drySoil[At(j)] = &soil;
        w.drySuction[At(j)] = L.HReduDry;
      }
      for (int k = 1; k <= n; ++k)
        w.T[At(k)] = w.E[At(k)] = 0.0;
      EvapotranspirationDemand demand;
      demand.PT = Tp[At(j)] / kappa;
      demand.PE = e;
      demand.VCF = L.vegetationCover;
      demand.rootDepth = L.rootDepth;
      demand.EvapMaxDepth = soil.EvapMaxDepth;
      demand.dt = tau;
      demand.groundwaterLayer = static_cast<int>(state.groundwaterLevel);
      const EvapotranspirationLayers layers{w.fraction.data(), w.T.data(), w.E.data(),
                                            w.etrSum.data(), w.rho.data()};
      const int R =
          DistributeEvapotranspiration(L.uptake, demand, column, thetaDry, theta, z, layers);
      double transpired = 0.0; // [m]
      int from = 0;            // where the saturated-zone extraction goes on
      for (int k = 1; k <= R; ++k) {
        double x = w.T[At(k)];
        if (k <= state.groundwaterLevel) {
          theta[k] -= x * tau / dz[k];
          if (theta[k] < 0.0) {
            const double floor = k == 1 ? 0.0 : thetaRes[k];
            x -= (floor - theta[k]) * dz[k] / tau;
            theta[k] = floor;
          }
          w.layerTranspiration[At(k)] += x * tau;
          transpired += x * tau;
        } else {
          if (from == 0) from = std::max(1, static_cast<int>(state.groundwaterLevel));
          transpired += TakeFromSaturatedZone(x * tau, from, R, column, w.thetaFc.data(), theta,
                                              w.layerTranspiration.data());
        }
      }
      int lastEvaporationLayer = 0;
      for (int k = 1; k <= R && k <= n && w.E[At(k)] > 0.0; ++k) {
        theta[k] -= w.E[At(k)] * tau / dz[k];
        evaporationLayers += w.E[At(k)] * tau;
        w.layerEvaporation[At(k)] += w.E[At(k)] * tau;
        lastEvaporationLayer = k;
      }
      deepestLayer = std::max(deepestLayer, lastEvaporationLayer);
      Tr[At(j)] += transpired * 1000.0;
    }
    const double evaporation = evaporationLayers * 1000.0; // [mm]
    Tr[0] = evaporation;
    for (int j = 1; j <= m; ++j)
      if (landuse[At(j)].present) Tr[0] += Tr[At(j)];

    // i. Conceptual base flow [m/s].
    double B = 0.0;
    if (in.conceptualBaseflow)
      B = std::exp(state.groundwaterDistance * in.kelsqlat) * in.qbReduction /
          (in.subStepCount * kappa * nw);
    // j. Base flow taken from or given to the column.
    if (B < 0.0) {
      double inflow = -B * tau; // [m]
      int start = n;
      while (start > 1 && theta[start] > kFullShare * thetaSat[start])
        --start;
      for (int k = start; k >= 1 && inflow > 0.0; --k) {
        const double take = std::max(0.0, std::min(inflow, (thetaSat[k] - theta[k]) * dz[k]));
        theta[k] += take / dz[k];
        w.X[At(k)] = take / tau;
        inflow -= take;
      }
      w.X[0] = inflow / tau; // return flow through the surface
    }
    int G = GroundwaterLayer(column, theta);
    if (B > 0.0) {
      double need = B * tau; // [m]
      for (int k = G; k <= n && need > 0.0; ++k) {
        const double available = (theta[k] - w.thetaFc[At(k)]) * dz[k];
        if (available <= 0.0) {
          ++G;
          continue;
        }
        if (available >= need) {
          theta[k] -= need / dz[k];
          need = 0.0;
        } else {
          theta[k] = w.thetaFc[At(k)];
          need -= available;
          ++G;
        }
      }
      B -= need / tau;
      G = std::min(G, n);
    }
    const double returnFlow = w.X[0]; // [m/s]
    state.groundwaterLevel = G;

    // l. Richards iteration from the contents after uptake and base flow.
    for (int k = 0; k <= n; ++k)
      w.thetaIt[At(k)] = theta[k];
    RichardsColumn rc;
    rc.row = in.row;
    rc.col = in.col;
    rc.soilType = in.soilType;
    rc.soil = &soil;
    rc.layers = column;
    rc.z = z;
    rc.h = state.h;
    rc.q = q;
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
    rc.clayLayer = clayLayer;
    rc.kSatClay = in.kSatClay;
    rc.dt = tau;
    rc.tangensBeta = in.tangensBeta;
    rc.channelNetworkDensity = in.channelNetworkDensity;
    rc.cellsize = in.cellsize;
    rc.permafrost = in.permafrost;
    rc.thawDepth = in.thawDepth;
    rc.reducedKSat = in.reducedKSat;
    rc.maxError = in.maxError;
    rc.maxIterations = in.maxIterations;
    rc.theta = theta;
    const RichardsOutcome result = iteration.Iterate(rc);
    if (result.iterations > out.maxIterations) {
      out.maxIterations = result.iterations;
      out.lastChange = result.lastChange;
    }

    // q. Interflow and the groundwater table.
    double interflow = 0.0; // [m/s]
    for (int k = 1; k <= G - 1; ++k)
      interflow += w.QI[At(k)];
    {
      const double F = q[G - 1] + w.layerTranspiration[At(G)] / tau +
                       w.layerEvaporation[At(G)] / tau + B + w.QI[At(G)] + w.snk[At(G)] -
                       w.src[At(G)];
      if (F > 0.0) {
        state.thetaInGwLevel -= F * tau / dz[G];
        state.thetaInGwLevel = std::max(state.thetaInGwLevel, w.thetaFc[At(G)]);
      }
      double height;
      if (G == 1 && theta[1] > kFullShare * thetaSat[1]) {
        height = z[0];
      } else {
        const double tg = state.thetaInGwLevel;
        height = thetaSat[G] - tg > 0.0001 ? z[G] + (theta[G] - tg) * dz[G] / (thetaSat[G] - tg)
                                           : z[G - 1];
        height = std::max(height, z[G]);
        if (G > 1) height = std::min(height, z[G - 1]);
      }
      state.groundwaterDistance = height - z[0];
    }

    // r. Recharge.
    {
      GroundwaterLevels levels{startLayer, G, startTable, z[0] + state.groundwaterDistance};
      LayerExchange x{q, w.QI.data(), w.snk.data(), w.src.data(), 0.0, 0.0};
      GroundwaterCell cell{B, false, false};
      const double recharge = GroundwaterRecharge(levels, column, z, theta, w.thetaStart.data(),
                                                  w.X.data(), x, cell, tau, kappa);
      out.recharge += recharge;
      if (recharge > 0.0)
        out.percolation += recharge;
      else
        out.capillaryRise += recharge;
    }

    // s. Infiltration excess: what the surface did not take, and what came back through it.
    const double Rrate = Rs / kappa;
    double excess = (qIn + q[0] + Rrate) * kappa;
    const double total = q[0] < 0.0 ? -q[0] * kappa : 0.0;
    if (in.ponding) excess -= pond - macropore;
    excess = std::max(excess, 0.0);

    // t, u. Direct flow.
    double QD = excess / kappa + returnFlow; // [m/s]
    if (in.siltingUpKind == 0) QD += S / kappa;
    if (in.ponding) {
      const double W = (qIn + q[0] + returnFlow) * kappa;
      if (W > in.maxPonding) {
        QD = (W - in.maxPonding) / kappa;
        pond = in.maxPonding;
      } else {
        pond = W;
        QD = 0.0;
      }
    }

    // w. Bookings.
    out.drainage += result.drainage * kappa;
    out.riverExfiltration += result.gwex * kappa;
    out.riverInfiltration += result.gwin * kappa;
    out.directflow += QD * kappa;
    out.interflow += interflow * kappa;
    out.macropore += macropore;
    for (int j = 0; j <= m; ++j)
      out.realTranspiration[At(j)] += Tr[At(j)];
    out.realEvaporation += evaporation;
    out.infiltrationExcess += excess;
    out.totalInfiltration += total;
    out.baseflow += B * kappa;

    if (s == nw) {
      out.etrDetail[0] = evaporation;
      for (int k = 1; k <= n; ++k) {
        out.etrDetail[At(k)] = w.layerTranspiration[At(k)] * 1000.0;
        out.interflowDetail[At(k)] = w.QI[At(k)] * kappa;
      }
      out.infiltrationLast = -q[0] * kappa;
    }
  }

  // v. Root zone and profile water.
  const double D = largestRoot;
  const double nodata = -9999.0;
  out.SB1 = D > 0.0 ? DepthIntegral(column, theta, DepthIntegralMode::kAmount, 0.0, D, nodata) / D
                    : theta[1];
  out.meanThetaRootZone = soil.SuctionFromTheta(
      1, DepthIntegral(column, theta, DepthIntegralMode::kRelativeContent, 0.0, D, nodata));
  out.SB2 = 1000.0 * DepthIntegral(column, theta, DepthIntegralMode::kAmount, 0.0, 9999.0, nodata);
  out.ROOT = 1000.0 * D;
  if (in.storageCoefficient) {
    const int G = std::clamp(static_cast<int>(state.groundwaterLevel), 1, n);
    out.gwStorageCoeff = std::max(0.01, thetaSat[G] - w.thetaFc[At(G)]);
  }
  if (in.ponding) state.pond = pond;
}

} // namespace torrix
