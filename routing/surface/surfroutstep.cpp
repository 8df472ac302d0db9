// surfaceroutingclass: one sub-step of the soil model. The soil model's direct runoff becomes
// the water on the surface; routing sub-steps short enough for the fastest flow move it from
// cell to cell; what reaches a river cell is handed back as the cell's direct runoff and, with
// the interflow, added to the flow-time zones of its subbasin.
//
// Every routing sub-step: the halo of the water depth is exchanged; the flow pass gives every
// own cell its shares, velocities and outflows; the first pass of a call chooses the routing
// step; the outflows are limited to the water the cell holds; the halo of the outflows is
// exchanged; the balance pass moves the water. A cell's outflow towards a neighbour is the
// neighbour's inflow to the last digit, and no cell sends more than it holds, so the water of
// the surface is conserved and no storage goes below zero.
//
// Tracers move with the water: before each balance pass the concentrations are copied and the
// copy's halo exchanged, so that a cell's inflow carries the concentration its sender had
// before the pass whatever the order of the cells and threads; what a sender loses at its own
// concentration is what its neighbours receive, and the mass sum c x water over the surface
// and the river cells is conserved. The decay of one sub-step is applied once per call, when
// the direct flow's concentration is taken over, whether or not the silting-up model runs.
#include "routing/surface/surfrout.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/procexchange.h"
#include "core/tracerdefinition.h"
#include "core/tracertools.h"
#include "tables/landusetable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr double kMmPerM = 1000.0;

} // namespace

torrix::SurfaceRoughness surfaceroutingclass::RoughnessOf(int row, int col) const {
  torrix::SurfaceRoughness r;
  const std::vector<landuse_table_entry>* table = parameterTables.landuseTable;
  int code = -1, layer = 0;
  for (int l = static_cast<int>(landuseLayers.size()) - 1; l >= 1; --l) {
    const double value = landuseLayers[static_cast<std::size_t>(l)][row][col];
    if (static_cast<int>(value) != -9999) {
      code = static_cast<int>(value);
      layer = l;
      break;
    }
  }
  if (!table || code < 1 || code >= static_cast<int>(table->size())) {
    r.cultivation = -1; // no land use: the kernels refuse where a roughness is needed
    return r;
  }
  const landuse_table_entry& e = (*table)[static_cast<std::size_t>(code)];
  const torrix::ModelDate& d = currentDate;
  const double altitude = dem[row][col];
  r.cultivation = e.GetSRCultivation();
  r.strickler = e.GetSRKST();
  r.dragHighReynolds = e.GetSRCWR();
  r.cropDistanceX = e.GetSRCropDistX();
  r.cropDistanceY = e.GetSRCropDistY();
  if (r.cultivation == 1)
    r.residueCover = e.ResidueCoverAtDate(log, d.day, d.month, d.year, layer, row, col, altitude);
  if (r.cultivation == 2)
    r.stemDiameter = e.StemDiameterAtDate(log, d.day, d.month, d.year, layer, row, col, altitude);
  e.GetSRRoughCoeff1(r.coefficientsLow[0], r.coefficientsLow[1], r.coefficientsLow[2]);
  e.GetSRRoughCoeff2(r.coefficientsHigh[0], r.coefficientsHigh[1], r.coefficientsHigh[2]);
  return r;
}

void surfaceroutingclass::RunTimeStep(long /*hour*/, long /*day*/, long /*month*/, long /*year*/) {
  if (flowControl == 0) return;
  const torrix::CellSpan cells = torrix::OwnCells(*this);
  const double nd = nodata;
  const double T = 60.0 * timeInterval / std::max(1, subStepCount);
  // The share of each tracer left after this call's sub-step.
  std::vector<double> decay(static_cast<std::size_t>(tracerCount) + 1, 1.0);
  for (int t = 1; t <= tracerCount; ++t)
    decay[static_cast<std::size_t>(t)] = torrix::TracerDecayFactor(T / 60.0, tracerDefinitions[t]);
  // The soil model's direct runoff of this sub-step is the water on the surface, at the
  // concentration the soil model gave it; the surface storage it took as input is spent.
  torrix::ForEachCell(cells, [&](int r, int c) {
    if (zoneGrid[r][c] == nd) return;
    const double d = directflow[r][c] == nd ? 0.0 : directflow[r][c];
    totalInput[r][c] = d / kMmPerM;
    surfStor[r][c] = d;
    directflow[r][c] = 0.0;
    for (int t = 1; t <= tracerCount; ++t) {
      TracerLinks& links = tracerLinks[static_cast<std::size_t>(t)];
      const double q = links.concQD[r][c];
      moduleTracers[static_cast<std::size_t>(t)].storageGrid[r][c] =
          q == nd ? 0.0 : q * decay[static_cast<std::size_t>(t)];
      links.silting[r][c] = 0.0;
      links.concQD[r][c] = 0.0;
    }
  });

  const torrix::SurfaceHydraulicsSettings& h = settings.hydraulics;
  routingSubSteps = 0;
  if (torrix::RoutesSubSteps(T, h.minSubStep)) {
    torrix::SubStepChoice choice;
    long M = 0;
    double t = 0.0;
    for (long k = 0;; ++k) {
      MPIExchangeHalo(totalInputIndex, totalInput);
      // The first pass's velocities choose the sub-step; from then on it is known.
      FlowPassLoop(static_cast<int>(M), static_cast<int>(k), k == 0 ? 0.0 : choice.dt);
      if (k == 0) {
        const double stable = torrix::px::AllReduce(GetStableTimeStep(), torrix::px::Op::Min);
        choice = torrix::ChooseSubStep(T, stable, h.minSubStep, h.maxSubStep);
        subStepSeconds = choice.dt;
        M = torrix::NextRecomputeIndex(0, choice.N, T, h.maxSubStep);
        LimitOutflows(choice.dt);
      } else if (k == M) {
        M = torrix::NextRecomputeIndex(k, choice.N, T, h.maxSubStep);
      }
      MPIExchangeHaloStack(fluxesIndex, 0, fluxes);
      CopyTracerConcentrations();
      BalancePassLoop(choice.dt);
      ++routingSubSteps;
      t += choice.dt;
      if (t >= T - 0.5 * h.minSubStep) break;
    }
  }
  AccountCells();
}

// The shares, dominant direction and class of a cell on the terrain alone, as the flow paths
// give them where no water stands in the cell's window.
surfaceroutingclass::TerrainShares
surfaceroutingclass::TerrainSharesOf(int row, int col, torrix::SurfaceRoutingFault& fault) const {
  torrix::SurfaceWindow w = torrix::GatherSurfaceWindow(
      dem, totalInput, zoneGrid, nodata, nrows, ncols, row, col, settings.flowPathMethod, cellsize);
  w.depth.fill(0.0);
  const torrix::SlopeAndAspect sa = torrix::ComputeSlopeAndAspect(w, IsRiverCell(row, col));
  TerrainShares t;
  t.cellClass = sa.cellClass;
  torrix::FlowWeights fw;
  fault = torrix::ComputeFlowWeights(w, settings.flowPathMethod, t.cellClass, 0, sa.slope,
                                     sa.aspect, planCurvature[row][col], fw);
  t.share = fw.share;
  t.dominant = fw.dominant;
  return t;
}

// The terrain of every own cell is tried once, before the first pass, so that a cell whose
// terrain the flow paths cannot take stops the run at its start, wet or dry; the shares
// themselves are made again where a window dries (the terrain never changes in a run).
void surfaceroutingclass::CheckTerrainShares() {
  const torrix::CellSpan cells = torrix::OwnCells(*this);
  const double nd = nodata;
  const std::size_t width = static_cast<std::size_t>(ncols) + 1;
  terrainClass.assign(static_cast<std::size_t>(std::max(0, lastRow - firstRow + 1)) * width,
                      kNotTerrain);
  std::vector<Fault> faults(static_cast<std::size_t>(std::max(0, lastRow - firstRow + 1)));
  torrix::ForEachCell(cells, [&](int r, int c) {
    if (zoneGrid[r][c] == nd) return;
    torrix::SurfaceRoutingFault fault;
    TerrainSharesOf(r, c, fault);
    Fault& rowFault = faults[static_cast<std::size_t>(r - firstRow)];
    if (fault.Failed() && !rowFault.fault.Failed()) rowFault = {c, fault};
  });
  RaiseFault(faults);
}

// Whether no water stands in the cell's window (the cell and its neighbours inside the zones):
// its surface is then the terrain, whatever the method.
bool surfaceroutingclass::DryWindow(int row, int col) const {
  if (totalInput[row][col] != 0.0) return false;
  for (int d = 1; d <= 8; ++d) {
    const int r = row + torrix::kDirectionRow[d];
    const int c = col + torrix::kDirectionColumn[d];
    if (r < 1 || r > nrows || c < 1 || c > ncols || !(zoneGrid[r][c] > 0.0)) continue;
    if (totalInput[r][c] != 0.0) return false;
  }
  return true;
}

void surfaceroutingclass::FlowPassLoop(int M, int k, double limitDt) {
  if (terrainClass.empty()) CheckTerrainShares();
  const torrix::CellSpan cells = torrix::OwnCells(*this);
  const int pathMethod = settings.flowPathMethod;
  // Under methods 1 and 2 the shares follow the terrain alone; under 3 to 5 only where water
  // stands in a window do they differ from the terrain's.
  const bool terrainSurface = pathMethod <= 2;
  const torrix::SurfaceHydraulicsSettings& h = settings.hydraulics;
  const double nd = nodata;
  const std::size_t width = static_cast<std::size_t>(ncols) + 1;
  // The first fault of every row; the lowest row's is raised, whatever the threads. Likewise
  // the first cell of every row whose velocity iteration ended at its limit.
  std::vector<Fault> faults(static_cast<std::size_t>(std::max(0, lastRow - firstRow + 1)));
  std::vector<int> unconverged(faults.size(), 0);
  torrix::ForEachCell(cells, [&](int r, int c) {
    if (zoneGrid[r][c] == nd) return;
    Fault& rowFault = faults[static_cast<std::size_t>(r - firstRow)];
    double* wl = weights[r][c];
    double* vl = velocity[r][c];
    double* fl = fluxes[r][c];
    torrix::FlowWeights fw;
    for (int i = 1; i <= 8; ++i)
      fw.share[static_cast<std::size_t>(i)] = wl[i];
    fw.dominant = static_cast<int>(vl[0]);
    fw.stableCount = static_cast<int>(wl[0]);
    torrix::SurfaceRoutingFault fault;
    std::int8_t& onTerrain =
        terrainClass[static_cast<std::size_t>(r - firstRow) * width + static_cast<std::size_t>(c)];
    int cellClass = onTerrain;
    torrix::SurfaceWindow w;
    bool gathered = false;
    if (terrainSurface || DryWindow(r, c)) {
      const bool sharesKept = onTerrain != kNotTerrain;
      TerrainShares t;
      if (!sharesKept) {
        torrix::SurfaceRoutingFault tried; // failed at the check before the first pass
        t = TerrainSharesOf(r, c, tried);
        cellClass = t.cellClass;
        onTerrain = static_cast<std::int8_t>(cellClass);
      }
      if (cellClass == torrix::kInteriorCell || cellClass == torrix::kBorderCell) {
        // Kept: the shares and the dominant direction of the pass before are the terrain's.
        if (sharesKept) {
          fw.stableCount = torrix::CountStableShares(fw.share, fw.share, k);
        } else {
          fw.stableCount = torrix::CountStableShares(t.share, fw.share, k);
          fw.share = t.share;
          fw.dominant = t.dominant;
        }
      }
    } else {
      onTerrain = kNotTerrain;
      w = torrix::GatherSurfaceWindow(dem, totalInput, zoneGrid, nd, nrows, ncols, r, c, pathMethod,
                                      cellsize);
      gathered = true;
      const bool river = IsRiverCell(r, c);
      const torrix::SlopeAndAspect sa = torrix::ComputeSlopeAndAspect(w, river);
      cellClass = sa.cellClass;
      fault = torrix::ComputeFlowWeights(w, pathMethod, cellClass, k, sa.slope, sa.aspect,
                                         planCurvature[r][c], fw);
    }
    for (int i = 1; i <= 8; ++i)
      wl[i] = fw.share[static_cast<std::size_t>(i)];
    wl[0] = fw.stableCount;
    vl[0] = fw.dominant;
    if (waterLevelKept) vl[9] = surfStor[r][c] / kMmPerM + dem[r][c];
    if (fault.Failed()) {
      if (!rowFault.fault.Failed()) rowFault = {c, fault};
      return;
    }
    const bool reuse = torrix::ReusesVelocities(fw, k, M, pathMethod);
    if (!reuse && !(totalInput[r][c] > 0.0)) {
      // What the hydraulics give a cell without water: no velocity and no outflow.
      for (int i = 1; i <= 8; ++i)
        vl[i] = 0.0;
      for (int i = 0; i <= 8; ++i)
        fl[i] = 0.0;
      return;
    }
    if (!gathered)
      w = torrix::GatherSurfaceWindow(dem, totalInput, zoneGrid, nd, nrows, ncols, r, c, pathMethod,
                                      cellsize);
    std::array<double, 9> v{}, f{};
    for (int i = 0; i <= 8; ++i) {
      v[static_cast<std::size_t>(i)] = vl[i];
      f[static_cast<std::size_t>(i)] = fl[i];
    }
    torrix::SurfaceRoughness roughness;
    const torrix::SurfaceRoughness* use = nullptr;
    if (!reuse) {
      roughness = RoughnessOf(r, c);
      if (roughness.cultivation >= 0) use = &roughness;
    }
    bool atLimit = false;
    fault = torrix::ComputeVelocitiesAndFluxes(w, pathMethod, cellClass, fw,
                                               criticalShearStress ? criticalShearStress[r][c]
                                                                   : kCriticalShearStress,
                                               k, M, use, h, v, f, &atLimit);
    int& rowUnconverged = unconverged[static_cast<std::size_t>(r - firstRow)];
    if (atLimit && rowUnconverged == 0) rowUnconverged = c;
    for (int i = 1; i <= 8; ++i)
      vl[i] = v[static_cast<std::size_t>(i)];
    for (int i = 0; i <= 8; ++i)
      fl[i] = f[static_cast<std::size_t>(i)];
    if (fault.Failed() && !rowFault.fault.Failed()) rowFault = {c, fault};
    if (limitDt > 0.0) LimitCellOutflows(r, c, limitDt);
  });
  RaiseFault(faults);
  if (!unconvergedTold) TellUnconverged(unconverged);
}

void surfaceroutingclass::TellUnconverged(const std::vector<int>& columns) {
  // The first cell in row-major order, the same for any split of the rows among processes.
  double first = std::numeric_limits<double>::max();
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i] > 0) {
      first = static_cast<double>(firstRow + static_cast<int>(i)) * (ncols + 1) + columns[i];
      break;
    }
  double overall = first;
  torrix::px::AllReduce(&first, &overall, 1, torrix::px::Type::Double, torrix::px::Op::Min);
  if (overall == std::numeric_limits<double>::max()) return;
  unconvergedTold = true;
  if (processNumber != 0) return;
  const long index = static_cast<long>(overall);
  const torrix::SurfaceHydraulicsSettings& h = settings.hydraulics;
  *log << "WARNING: " << name << ": the velocity iteration of the cell at row "
       << index / (ncols + 1) << ", column " << index % (ncols + 1) << " ended on "
       << currentDate.day << "." << currentDate.month << "." << currentDate.year << " "
       << currentDate.hour << " h after " << h.maxIterVelocity
       << " passes (\"maximum iteration steps for velocity\") with a change still above "
       << h.maxErrVelocity
       << " m/s (\"maximum iteration error [m/s] for velocity\"); the cell goes on with the last "
          "velocity. Told once: other cells and steps may end so too"
       << "[end-entry]";
}

void surfaceroutingclass::RaiseFault(const std::vector<Fault>& faults) {
  int code = 0;
  for (std::size_t i = 0; i < faults.size() && code == 0; ++i) {
    const Fault& f = faults[i];
    if (!f.fault.Failed()) continue;
    const int row = firstRow + static_cast<int>(i);
    *log << "FATAL: " << name << ": the surface flow of the cell at row " << row << ", column "
         << f.column << " cannot be computed on " << currentDate.day << "." << currentDate.month
         << "." << currentDate.year << " " << currentDate.hour
         << " h: " << torrix::SurfaceQuantityName(f.fault.quantity);
    if (f.fault.direction > 0) *log << " towards direction " << f.fault.direction;
    *log << " (values " << f.fault.values[0] << ", " << f.fault.values[1] << ", "
         << f.fault.values[2] << ")"
         << "[end-entry]";
    code = f.fault.code;
  }
  torrix::px::ThrowAgreedFailure(code);
}

double surfaceroutingclass::GetStableTimeStep() const {
  const torrix::CellSpan cells = torrix::OwnCells(*this);
  const double nd = nodata;
  std::vector<double> rowMin(static_cast<std::size_t>(std::max(0, lastRow - firstRow + 1)),
                             torrix::kNoFlowTimeStep);
  torrix::ForEachCell(cells, [&](int r, int c) {
    if (zoneGrid[r][c] == nd) return;
    torrix::FlowWeights fw;
    std::array<double, 9> v{};
    for (int i = 1; i <= 8; ++i) {
      fw.share[static_cast<std::size_t>(i)] = weights[r][c][i];
      v[static_cast<std::size_t>(i)] = velocity[r][c][i];
    }
    double& m = rowMin[static_cast<std::size_t>(r - firstRow)];
    m = std::min(m, torrix::CellStableTimeStep(fw, v, cellsize));
  });
  double result = torrix::kNoFlowTimeStep;
  for (double m : rowMin)
    result = std::min(result, m);
  return result;
}

// A cell never sends more than it holds: where its outflows over dt would exceed its water,
// they are scaled down, before any neighbour reads them.
void surfaceroutingclass::LimitOutflows(double dt) {
  const torrix::CellSpan cells = torrix::OwnCells(*this);
  const double nd = nodata;
  torrix::ForEachCell(cells, [&](int r, int c) {
    if (zoneGrid[r][c] != nd) LimitCellOutflows(r, c, dt);
  });
}

void surfaceroutingclass::LimitCellOutflows(int row, int col, double dt) {
  double* f = fluxes[row][col];
  double out = 0.0;
  for (int i = 1; i <= 8; ++i)
    if (f[i] > 0.0) out += f[i];
  const double area = cellsize * cellsize;
  const double held = totalInput[row][col] * area; // [m3]
  if (out * dt <= held) return;
  const double scale = held > 0.0 ? held / (out * dt) : 0.0;
  for (int i = 0; i <= 8; ++i)
    if (f[i] > 0.0) f[i] *= scale;
}

void surfaceroutingclass::CollectInAndOutflow(int row, int col, double dt, double& in,
                                              double& out) const {
  in = out = 0.0;
  for (int d = 1; d <= 8; ++d) {
    const int r = row + torrix::kDirectionRow[d];
    const int c = col + torrix::kDirectionColumn[d];
    if (r < 1 || r > nrows || c < 1 || c > ncols || zoneGrid[r][c] == nodata) continue;
    // The neighbour in direction d sends towards the cell in the opposite direction.
    const double f = fluxes[r][c][torrix::OppositeDirection(d)];
    if (f > 0.0) in += f;
  }
  in *= dt;
  const double* own = fluxes[row][col];
  for (int i = 1; i <= 8; ++i)
    if (own[i] > 0.0) out += own[i];
  out *= dt;
}

void surfaceroutingclass::CopyTracerConcentrations() {
  if (tracerCount <= 0) return;
  const torrix::CellSpan cells = torrix::OwnCells(*this);
  const double nd = nodata;
  torrix::ForEachCell(cells, [&](int r, int c) {
    if (zoneGrid[r][c] == nd) return;
    for (int t = 1; t <= tracerCount; ++t) {
      const moduletracer& m = moduleTracers[static_cast<std::size_t>(t)];
      m.fluxGrid[r][c] = m.storageGrid[r][c];
    }
  });
  for (int t = 1; t <= tracerCount; ++t) {
    const moduletracer& m = moduleTracers[static_cast<std::size_t>(t)];
    MPIExchangeHalo(m.fluxGridIndex, m.fluxGrid);
  }
}

double surfaceroutingclass::TracerInflow(int row, int col, double dt, double** copy) const {
  double load = 0.0;
  for (int d = 1; d <= 8; ++d) {
    const int r = row + torrix::kDirectionRow[d];
    const int c = col + torrix::kDirectionColumn[d];
    if (r < 1 || r > nrows || c < 1 || c > ncols || zoneGrid[r][c] == nodata) continue;
    const double f = fluxes[r][c][torrix::OppositeDirection(d)];
    if (f > 0.0) load += f * copy[r][c];
  }
  return load * dt;
}

void surfaceroutingclass::BalancePassLoop(double dt) {
  const torrix::CellSpan cells = torrix::OwnCells(*this);
  const double nd = nodata;
  const double toMm = kMmPerM / (cellsize * cellsize);
  torrix::ForEachCell(cells, [&](int r, int c) {
    if (zoneGrid[r][c] == nd) return;
    double in = 0.0, out = 0.0;
    CollectInAndOutflow(r, c, dt, in, out);
    in *= toMm;
    out *= toMm;
    const double before = surfStor[r][c];
    double s = before + in - out;
    // Only rounding can take it below zero now.
    if (s < 0.0) {
      out += s;
      s = 0.0;
    }
    if (qIn) qIn[r][c] = in;
    if (qOut) qOut[r][c] = out;
    const bool river = IsRiverCell(r, c);
    // The tracer leaves with the water the cell sends at the concentration it had before the
    // pass and arrives at its senders'; the water left holds the rest.
    for (int t = 1; t <= tracerCount; ++t) {
      const moduletracer& m = moduleTracers[static_cast<std::size_t>(t)];
      const double old = m.fluxGrid[r][c];
      const double mass =
          std::max(0.0, old * (before - out) + TracerInflow(r, c, dt, m.fluxGrid) * toMm);
      double** concQD = tracerLinks[static_cast<std::size_t>(t)].concQD;
      if (river) {
        concQD[r][c] += mass;
        m.storageGrid[r][c] = 0.0;
      } else {
        concQD[r][c] = 0.0;
        m.storageGrid[r][c] = s > 0.0 ? mass / s : 0.0;
      }
    }
    if (river) {
      directflow[r][c] += s;
      s = 0.0;
    } else {
      directflow[r][c] = 0.0;
    }
    surfStor[r][c] = s;
    totalInput[r][c] = s / kMmPerM;
  });
}
