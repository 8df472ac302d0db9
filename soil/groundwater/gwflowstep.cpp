// gwflowclass: the sub-step. The grids of the solve are resolved once at set-up into the solver's
// structs (soil/groundwater/gwflowsolver.h); each sub-step runs the solver with the halo exchange
// and the reductions over the processes, carries the tracers with the water it moved
// (soil/groundwater/gwtracers.h), writes the progress entry of every layer and the row of the
// control-point table.
#include "soil/groundwater/gwflow.h"

#include "core/diagstream.h"
#include "core/procexchange.h"
#include "core/startstate.h"

#include <algorithm>
#include <climits>
#include <cmath>

void gwflowclass::ResolveAquifer() {
  torrix::Aquifer& a = aquifer;
  torrix::AquiferSettings& s = a.settings;
  s.nrows = nrows;
  s.ncols = ncols;
  s.nodata = nodata;
  s.cellSize = cellsize;
  s.flowControl = flowControl;
  s.maxIterations = settings.maxiter;
  s.maxError = settings.maxerrorAllowed;
  s.alpha = settings.alpha;
  s.sor = settings.sorParameter;
  s.dt = 60.0 * timeInterval / std::max(subStepCount, 1);

  torrix::AquiferSharedGrids& g = a.grids;
  g.zones = zoneGrid;
  g.elevation = elevation;
  g.distance = distance;
  g.pond = pondsUsed ? pond : nullptr;
  g.silting = siltingStorage;
  g.glacier = glacier;
  g.thawDepth = thawDepth;
  g.frozen = frozenSoil;
  g.cellSizeX = cellSizeX;
  g.cellSizeY = cellSizeY;
  g.baseflow = baseflow;

  const int n = settings.layerCount;
  a.layers.assign(static_cast<std::size_t>(n) + 1, {});
  for (int l = 1; l <= n; ++l) {
    const Layer& L = layers[static_cast<std::size_t>(l)];
    torrix::AquiferLayerGrids& t = a.layers[static_cast<std::size_t>(l)];
    t.thickness = L.thickness;
    t.kx = L.kx;
    t.ky = L.ky;
    t.storage = L.storage;
    t.fixedHead = L.fixedHead;
    t.fixedInflow = L.fixedInflow;
    t.leakageCoefficient = L.leakageCoefficient;
    t.top = L.top->grid;
    t.head = L.head->grid;
    t.headOld = L.oldHead->grid;
    t.headOldOld = L.previousHead->grid;
    t.headIter = L.iterationHead->grid;
    t.transX = L.tx->grid;
    t.transY = L.ty->grid;
    t.fluxX = L.xFlux->grid;
    t.fluxY = L.yFlux->grid;
    t.leakage = L.leakage->grid;
    t.balance = L.balance->grid;
  }
  a.cells = torrix::OwnCells(*this);
  torrix::AllocateSweepWork(a, sweepWork);
  processLinks = Links();
}

torrix::ProcessLinks gwflowclass::Links() {
  torrix::ProcessLinks links;
  if (processCount < 2) return links;
  links.exchangeHalo = [this](double** grid) { MPIExchangeHalo(0, grid); };
  links.maximum = [](double value) { return torrix::px::AllReduce(value, torrix::px::Op::Max); };
  links.sum = [](double value) { return torrix::px::AllReduce(value, torrix::px::Op::Sum); };
  return links;
}

void gwflowclass::RunTimeStep(long /*hour*/, long /*day*/, long /*month*/, long /*year*/) {
  if (flowControl == 0) return;
  torrix::SolveSubStep(aquifer, sweepWork, processLinks);
  CheckConvergence();
  torrix::TransportTracers(aquifer, aquiferTracers, processLinks);
  ReportLayers();
  RecordControlPoint();
}

void gwflowclass::CheckConvergence() {
  // The last sweep's change is the same on every process, so all of them agree to stop.
  for (int l = 1; l <= settings.layerCount; ++l) {
    const double change = sweepWork.reports[static_cast<std::size_t>(l)].lastChange;
    if (std::isfinite(change) && change <= torrix::kDivergedHeadChange) continue;
    // The cell whose head moved furthest in the sub-step names the place; one that is not
    // finite comes first. The first in row order among equals, whatever the processes.
    const torrix::AquiferLayerGrids& L = aquifer.layers[static_cast<std::size_t>(l)];
    double moved = -1.0;
    long cell = LONG_MAX;
    const long columns = ncols + 1L;
    for (int r = firstRow; r <= lastRow; ++r)
      for (int c = 1; c <= ncols; ++c) {
        if (!IsOwnCell(r, c)) continue;
        const double d = L.head[r][c] - L.headOld[r][c];
        const double m = std::isfinite(d) ? std::fabs(d) : HUGE_VAL;
        if (m > moved) {
          moved = m;
          cell = r * columns + c;
        }
      }
    if (processCount > 1) {
      const double largest = torrix::px::AllReduce(moved, torrix::px::Op::Max);
      cell = torrix::px::AllReduce(moved == largest ? cell : LONG_MAX, torrix::px::Op::Min);
      moved = largest;
    }
    *log << "FATAL: in modul " << name << ": the solver of layer " << l
         << " diverged in the sub-step of " << torrix::StateDateText(currentDate)
         << ": its last sweep changed a head by " << change << " m; the head at row "
         << cell / columns << ", column " << cell % columns << " moved by " << moved
         << " m in the sub-step. Heads of a basin do not move by " << torrix::kDivergedHeadChange
         << " m: check the relaxation factor (sor-parameter) and the conductivities and storage "
            "coefficients of the layer"
         << "[end-entry]";
    throw torrix::kGroundwaterDivergedCode;
  }
}

void gwflowclass::ReportLayers() {
  // An interval below 1 hour cannot be met more often than every step.
  const long interval = std::max(outputInterval, 1);
  const bool due = (static_cast<long>(minToIntEndHours) + currentDate.hour) % interval == 0;
  for (int l = 1; l <= settings.layerCount; ++l) {
    const torrix::LayerReport& report = sweepWork.reports[static_cast<std::size_t>(l)];
    if (due) {
      const double mean =
          report.oscillations > 0.0 ? report.oscillationSum / report.oscillations : 0.0;
      *log << "GWlevel " << l << ", MPI-rank " << processNumber << ", Steps " << report.iterations
           << " err " << report.lastChange << ", SOR " << report.Factor(aquifer.settings)
           << ", osc. at " << static_cast<long>(report.oscillations) << " points (av: " << mean
           << ", max " << report.oscillationMax << ")"
           << "[end-entry]";
    }
    // The cells that found no equation to solve are counted over all processes.
    const double own = static_cast<double>(report.zeroDenominators);
    const double kept = processLinks.sum ? processLinks.sum(own) : own;
    if (kept > 0.0)
      *log << "WARNING: in modul " << name << ": " << static_cast<long>(kept) << " cells of layer "
           << l << " kept their head in the sub-step of " << currentDate.day << "."
           << currentDate.month << "." << currentDate.year << " " << currentDate.hour
           << ". h: their storage coefficient is 0 and no interface conducts, so their update has "
              "no denominator"
           << "[end-entry]";
  }
}

void gwflowclass::ComputeTransmissivities() {
  if (flowControl == 0) return;
  for (int l = 1; l <= settings.layerCount; ++l)
    torrix::TransmissivityLoop(aquifer, l);
}

void gwflowclass::ComputeFluxes() {
  if (flowControl == 0) return;
  for (int l = 1; l <= settings.layerCount; ++l)
    torrix::FluxLoop(aquifer, l);
}

double gwflowclass::RelaxationSweep(int l) {
  // One sweep and this process's change: the iteration limited to one sweep, its maximum over
  // the processes left out.
  torrix::Aquifer one = aquifer;
  one.settings.maxIterations = 1;
  torrix::ProcessLinks links = processLinks;
  links.maximum = nullptr;
  const torrix::LayerReport& report = torrix::IterateLayer(one, l, sweepWork, links);
  factorSum = report.factorSum;
  factorCount = report.factorCount;
  return report.lastChange;
}

double gwflowclass::CountOscillations(int l) {
  const torrix::OscillationTotals totals = torrix::CountOscillations(aquifer, l);
  oscillationCount = static_cast<long>(totals.count);
  oscillationSum = totals.sum;
  oscillationMax = totals.max;
  return totals.count;
}
