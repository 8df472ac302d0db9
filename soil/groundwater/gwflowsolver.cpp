// The loops of one groundwater sub-step: leakage, transmissivities, the over-relaxation sweeps of
// each layer, the Darcy fluxes, the baseflow to the soil model and the balance of every layer.
#include "soil/groundwater/gwflowsolver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace torrix {

namespace {

// The head of a cell counts as confined this far above the layer's top [m].
constexpr double kConfinedMargin = 0.01;
// The leakage counts at most this head difference either way [m].
constexpr double kLeakageHeadLimit = 1.0;
// The share of a confined cell's change that counts towards the convergence test.
constexpr double kConfinedChangeWeight = 0.2;

// What the loops ask of every cell, with the grids of the stack at hand.
struct StackCells {
  const Aquifer& aquifer;
  const AquiferSettings& s;
  const AquiferSharedGrids& g;
  const CellSpan& span;

  explicit StackCells(const Aquifer& a) : aquifer(a), s(a.settings), g(a.grids), span(a.cells) {}

  // The cell belongs to this process (whatever its zone value).
  bool Mine(int r, int c) const {
    return !span.owners || (span.owners[r] && span.owners[r][c] == span.process);
  }
  bool InZones(int r, int c) const { return g.zones[r][c] > s.nodata; }
  double Glacier(int r, int c) const {
    return g.glacier ? std::clamp(g.glacier[r][c], 0.0, 1.0) : 0.0;
  }
  bool Own(int r, int c) const { return Mine(r, c) && InZones(r, c); }
  bool Active(int r, int c) const { return Own(r, c) && Glacier(r, c) < 1.0; }
  double Dx(int r, int c) const { return g.cellSizeX ? g.cellSizeX[r][c] : s.cellSize; }
  double Dy(int r, int c) const { return g.cellSizeY ? g.cellSizeY[r][c] : s.cellSize; }
  // Lateral exchange between two cells of these zone values is allowed.
  bool ZonesJoin(double zone, double neighbourZone) const {
    return s.flowControl != 3 || zone == neighbourZone;
  }
};

// The thickness of a layer-1 cell that water can pass: less the frozen thickness, or down to
// the thaw depth, where those are known.
double PassableThickness(const StackCells& k, int layer, double thickness, int r, int c) {
  if (layer != 1) return thickness;
  const double nd = k.s.nodata;
  if (k.g.frozen) {
    const double f = k.g.frozen[r][c];
    return f > nd ? std::max(thickness - f, 0.0) : thickness;
  }
  if (k.g.thawDepth) {
    // The soil heat model counts its thaw depth negative downwards, the snow model's permafrost
    // positive: either way the thawed depth is its size, never a negative thickness.
    const double p = k.g.thawDepth[r][c];
    if (p > nd && std::abs(p) < thickness) return std::abs(p);
  }
  return thickness;
}

// One cell's side of an interface: the full transmissivity when its head stands at least the
// margin above the top (strictly above when strict), else that of the saturated part.
double SideTransmissivity(double head, double top, double thickness, double passable, double k,
                          bool strict) {
  const double limit = top + kConfinedMargin;
  const bool full = strict ? head > limit : head >= limit;
  return full ? thickness * k : (head - top + passable) * k;
}

// The transmissivity of the interface between a cell and its east or south neighbour.
struct NeighbourSide {
  bool exists = false;   // inside the grid
  bool eligible = false; // exists, in the zones and joined by the zone rule
  double head = 0.0, top = 0.0, thickness = 0.0, passable = 0.0, k = 0.0, glacier = 0.0;
};

double InterfaceTransmissivity(double own, double ownHead, double ownK, double ownGlacier,
                               const NeighbourSide& n) {
  const bool open = n.eligible && n.glacier < 1.0;
  double other = 0.0;
  if (open) {
    other = n.glacier > 0.0
                ? 0.0
                : SideTransmissivity(n.head, n.top, n.thickness, n.passable, n.k, false);
  }
  // A dry side takes the wet side's transmissivity when water flows from the wet side into it;
  // a dry side passes nothing on.
  if (own <= 0.0)
    own = (other > 0.0 && n.head > ownHead && ownK > 0.0 && ownGlacier == 0.0) ? other : 0.0;
  if ((other <= 0.0 || !open) && n.eligible)
    other = (own > 0.0 && ownHead > n.head && n.k > 0.0 && n.glacier == 0.0) ? own : 0.0;
  const double sum = own + other;
  return sum > 0.0 ? 2.0 * own * other / sum : 0.0;
}

// The north and west interfaces belong to the neighbour, which computed them only when it lies
// in the zones (outside them, and outside a row's columns, the grids hold whatever they held).
Conductances CellConductances(const StackCells& cells, const AquiferLayerGrids& L, int r, int c,
                              double dx, double dy) {
  Conductances k;
  const double ratioY = dx / dy, ratioX = dy / dx;
  if (r >= 2 && cells.InZones(r - 1, c)) k.n = ratioY * L.transY[r - 1][c];
  k.s = ratioY * L.transY[r][c];
  k.e = ratioX * L.transX[r][c];
  if (c >= 2 && cells.InZones(r, c - 1)) k.w = ratioX * L.transX[r][c - 1];
  return k;
}

// Sum of ck (x_k - x) over the neighbours with a conductance, x a grid of band+1 rows.
double NeighbourDifferences(const Conductances& k, double* const* x, int r, int c, double own) {
  double total = 0.0;
  if (k.n != 0.0) total += k.n * (x[r - 1][c] - own);
  if (k.s != 0.0) total += k.s * (x[r + 1][c] - own);
  if (k.e != 0.0) total += k.e * (x[r][c + 1] - own);
  if (k.w != 0.0) total += k.w * (x[r][c - 1] - own);
  return total;
}

std::size_t LayerIndex(int layer) {
  return static_cast<std::size_t>(layer);
}

} // namespace

double EffectiveStorage(const Aquifer& a, int layer, int r, int c) {
  const AquiferLayerGrids& L = a.layers[static_cast<std::size_t>(layer)];
  return L.headOld[r][c] >= L.top[r][c] ? L.storage[r][c] : a.layers[1].storage[r][c];
}

double LeakageInflow(const Aquifer& a, int layer, int r, int c) {
  double inflow = 0.0;
  if (layer < a.LayerCount()) inflow += a.layers[static_cast<std::size_t>(layer)].leakage[r][c];
  if (layer > 1) inflow -= a.layers[static_cast<std::size_t>(layer - 1)].leakage[r][c];
  return inflow;
}

Conductances CellConductances(const Aquifer& aquifer, int layer, int r, int c) {
  const StackCells k(aquifer);
  return CellConductances(k, aquifer.layers[LayerIndex(layer)], r, c, k.Dx(r, c), k.Dy(r, c));
}

double CellArea(const Aquifer& aquifer, int r, int c) {
  const StackCells k(aquifer);
  return k.Dx(r, c) * k.Dy(r, c);
}

double LayerReport::Factor(const AquiferSettings& settings) const {
  if (settings.sor > 0.0) return settings.sor;
  return factorCount > 0.0 ? factorSum / factorCount : 0.0;
}

void AllocateSweepWork(const Aquifer& aquifer, SweepWork& work) {
  const CellSpan& span = aquifer.cells;
  const int rows = std::max(0, span.lastRow - span.firstRow + 1);
  const std::size_t n = static_cast<std::size_t>(rows);
  work.rowSlot.assign(n + 1, 0);
  long slot = 0;
  for (int r = span.firstRow; r <= span.lastRow; ++r) {
    work.rowSlot[static_cast<std::size_t>(r - span.firstRow)] = slot;
    const ColumnRange columns = ColumnsOf(span, r);
    slot += std::max(0, columns.last - columns.first + 1);
  }
  work.rowSlot[n] = slot;
  work.cells.assign(static_cast<std::size_t>(slot), SweepCell{});
  work.rowRed.assign(n, 0);
  work.rowBlack.assign(n, 0);
  work.rowChange.assign(n, 0.0);
  work.rowFactorSum.assign(n, 0.0);
  work.rowFactorCount.assign(n, 0.0);
  work.rowZero.assign(n, 0);
  work.reports.assign(LayerIndex(std::max(aquifer.LayerCount(), 0) + 1), LayerReport{});
}

void LeakageLoop(const Aquifer& aquifer, int layer) {
  const StackCells k(aquifer);
  const AquiferLayerGrids& upper = aquifer.layers[LayerIndex(layer)];
  const AquiferLayerGrids& lower = aquifer.layers[LayerIndex(layer + 1)];
  ForEachRow(aquifer.cells, [&](int r, int first, int last) {
    double* out = upper.leakage[r];
    for (int c = first; c <= last; ++c) {
      if (!k.Mine(r, c)) continue;
      if (!k.InZones(r, c) || k.Glacier(r, c) >= 1.0) {
        out[c] = 0.0;
        continue;
      }
      const double ha = upper.head[r][c], hb = lower.head[r][c], topB = lower.top[r][c];
      double d = 0.0;
      if (ha < hb || hb >= topB)
        d = hb - ha;
      else if (topB - ha <= 0.0)
        d = topB - ha;
      out[c] =
          upper.leakageCoefficient[r][c] * std::clamp(d, -kLeakageHeadLimit, kLeakageHeadLimit);
    }
  });
}

void PrepareLayer(const Aquifer& aquifer, int layer) {
  const StackCells k(aquifer);
  const AquiferLayerGrids& L = aquifer.layers[LayerIndex(layer)];
  const double nd = aquifer.settings.nodata;
  ForEachRow(aquifer.cells, [&](int r, int first, int last) {
    for (int c = first; c <= last; ++c) {
      if (!k.Active(r, c)) continue;
      L.headOldOld[r][c] = L.headOld[r][c];
      double start = L.head[r][c];
      if (layer == 1) {
        const double d = k.g.distance[r][c];
        start = k.g.elevation[r][c] + d;
        // Water standing on the surface belongs to the groundwater where the table reaches it.
        if (std::fabs(d) < 0.001) {
          if (k.g.pond)
            start += k.g.pond[r][c] / 1000.0;
          else if (k.g.silting && k.g.silting[r][c] > 0.0)
            start += k.g.silting[r][c] / 1000.0;
        }
      }
      const double fixed = L.fixedHead[r][c];
      if (fixed != nd) {
        start = fixed;
        L.headOldOld[r][c] = fixed;
      }
      L.head[r][c] = L.headOld[r][c] = L.headIter[r][c] = start;
    }
  });
}

void TransmissivityLoop(const Aquifer& aquifer, int layer) {
  const StackCells k(aquifer);
  const AquiferLayerGrids& L = aquifer.layers[LayerIndex(layer)];
  const int nrows = aquifer.settings.nrows, ncols = aquifer.settings.ncols;
  ForEachRow(aquifer.cells, [&](int r, int first, int last) {
    for (int c = first; c <= last; ++c) {
      if (!k.Active(r, c)) {
        L.transX[r][c] = L.transY[r][c] = 0.0;
        continue;
      }
      const double h = L.head[r][c], top = L.top[r][c], b = L.thickness[r][c];
      const double g = k.Glacier(r, c), zone = k.g.zones[r][c];
      const double passable = PassableThickness(k, layer, b, r, c);
      double ownX = SideTransmissivity(h, top, b, passable, L.kx[r][c], true);
      double ownY = SideTransmissivity(h, top, b, passable, L.ky[r][c], false);
      if (g > 0.0) ownX = ownY = 0.0;
      auto side = [&](int rr, int cc, bool exists, double** kGrid) {
        NeighbourSide n;
        n.exists = exists;
        if (!exists) return n;
        const double z = k.g.zones[rr][cc];
        n.eligible = z > k.s.nodata && k.ZonesJoin(zone, z);
        if (!n.eligible) return n;
        n.glacier = k.Glacier(rr, cc);
        n.head = L.head[rr][cc];
        n.top = L.top[rr][cc];
        n.thickness = n.glacier < 1.0 ? L.thickness[rr][cc] : 0.0;
        n.passable = PassableThickness(k, layer, n.thickness, rr, cc);
        n.k = kGrid[rr][cc];
        return n;
      };
      L.transX[r][c] =
          InterfaceTransmissivity(ownX, h, L.kx[r][c], g, side(r, c + 1, c < ncols, L.kx));
      L.transY[r][c] =
          InterfaceTransmissivity(ownY, h, L.ky[r][c], g, side(r + 1, c, r < nrows, L.ky));
    }
  });
}

namespace {

// The sweep coefficients of the solved cells of the layer, row by row into the row's slot: red
// cells first, then black. Returns the cells whose denominator is 0.
long PrepareSweepCells(const Aquifer& aquifer, int layer, SweepWork& work) {
  const StackCells k(aquifer);
  const AquiferLayerGrids& L = aquifer.layers[LayerIndex(layer)];
  const AquiferSettings& s = aquifer.settings;
  const CellSpan& span = aquifer.cells;
  const int first = span.firstRow;
  std::fill(work.rowRed.begin(), work.rowRed.end(), 0);
  std::fill(work.rowBlack.begin(), work.rowBlack.end(), 0);
  std::fill(work.rowZero.begin(), work.rowZero.end(), 0L);
  std::fill(work.rowChange.begin(), work.rowChange.end(), 0.0);
  std::fill(work.rowFactorSum.begin(), work.rowFactorSum.end(), 0.0);
  std::fill(work.rowFactorCount.begin(), work.rowFactorCount.end(), 0.0);
  const double alpha = s.alpha, dt = s.dt, nd = s.nodata;
  ForEachRow(span, [&](int r, int c0, int c1) {
    const std::size_t i = static_cast<std::size_t>(r - first);
    SweepCell* slot = work.cells.data() + work.rowSlot[i];
    int placed = 0;
    long zero = 0;
    for (int colour = 0; colour < 2; ++colour) {
      // Colour 0 (red): (r + c) even.
      const int start = c0 + (((r + c0) & 1) != colour ? 1 : 0);
      for (int c = start; c <= c1; c += 2) {
        if (!k.Active(r, c) || L.fixedHead[r][c] != nd) continue;
        const double dx = k.Dx(r, c), dy = k.Dy(r, c), area = dx * dy;
        const Conductances ck = CellConductances(k, L, r, c, dx, dy);
        const double sumC = ck.Sum();
        const double storage = EffectiveStorage(aquifer, layer, r, c);
        const double hOld = L.headOld[r][c];
        const double q = L.fixedInflow[r][c] > nd ? L.fixedInflow[r][c] : 0.0;
        const double denominator = alpha * sumC + area * storage / dt;
        if (denominator == 0.0) {
          ++zero; // the head stays as it is
          continue;
        }
        const double source = storage / dt * hOld + LeakageInflow(aquifer, layer, r, c) + q;
        const double numerator =
            source * area + (1.0 - alpha) * NeighbourDifferences(ck, L.headOld, r, c, hOld);
        SweepCell& cell = slot[placed++];
        cell.north = alpha * ck.n / denominator;
        cell.south = alpha * ck.s / denominator;
        cell.east = alpha * ck.e / denominator;
        cell.west = alpha * ck.w / denominator;
        cell.constant = numerator / denominator;
        cell.column = c;
        cell.flags = (hOld >= L.top[r][c] ? kSweepConfined : 0) | (ck.n != 0.0 ? kSweepNorth : 0) |
                     (ck.s != 0.0 ? kSweepSouth : 0) | (ck.e != 0.0 ? kSweepEast : 0) |
                     (ck.w != 0.0 ? kSweepWest : 0);
      }
      if (colour == 0)
        work.rowRed[i] = placed;
      else
        work.rowBlack[i] = placed - work.rowRed[i];
    }
    work.rowZero[i] = zero;
  });
  long zero = 0;
  for (const long z : work.rowZero)
    zero += z;
  return zero;
}

// The Gauss-Seidel value of a solved cell from the heads of row r - 1 (hn), r (hr) and r + 1
// (hs); a neighbour without an interface stands in for by the cell itself (times 0).
inline double SweepValue(const SweepCell& cell, const double* hn, const double* hr,
                         const double* hs) {
  const int c = cell.column, f = cell.flags;
  const double* north = (f & kSweepNorth) ? hn : hr;
  const double* south = (f & kSweepSouth) ? hs : hr;
  return cell.constant + cell.north * north[c] + cell.south * south[c] +
         cell.east * hr[c + ((f & kSweepEast) ? 1 : 0)] +
         cell.west * hr[c - ((f & kSweepWest) ? 1 : 0)];
}

// One half-sweep: the cells of one colour, from the heads of the other. Per row the largest
// weighted change and the adaptive factors go into the row's partials (set by colour 0, added
// to by colour 1).
void HalfSweep(const Aquifer& aquifer, int layer, SweepWork& work, int colour) {
  const AquiferLayerGrids& L = aquifer.layers[LayerIndex(layer)];
  const AquiferSettings& s = aquifer.settings;
  const CellSpan& span = aquifer.cells;
  const int first = span.firstRow, nrows = s.nrows;
  const double sor = s.sor;
  double* const* head = L.head;
  double* const* headIter = L.headIter;
  ForEachRow(span, [&](int r, int, int) {
    const std::size_t i = static_cast<std::size_t>(r - first);
    const int red = work.rowRed[i];
    const SweepCell* cell = work.cells.data() + work.rowSlot[i] + (colour == 0 ? 0 : red);
    const SweepCell* const end = cell + (colour == 0 ? red : work.rowBlack[i]);
    double* const hr = head[r];
    const double* const hn = r > 1 ? head[r - 1] : hr;
    const double* const hs = r < nrows ? head[r + 1] : hr;
    double change = colour == 0 ? 0.0 : work.rowChange[i];
    if (sor > 0.0) {
      for (; cell != end; ++cell) {
        const int c = cell->column, f = cell->flags;
        const double star = SweepValue(*cell, hn, hr, hs);
        const double d = star - hr[c];
        change =
            std::max(change, std::fabs(d) * ((f & kSweepConfined) ? kConfinedChangeWeight : 1.0));
        hr[c] = sor == 1.0 ? star : hr[c] + sor * d;
      }
    } else {
      double* const hit = headIter[r];
      double sum = colour == 0 ? 0.0 : work.rowFactorSum[i];
      double count = colour == 0 ? 0.0 : work.rowFactorCount[i];
      for (; cell != end; ++cell) {
        const int c = cell->column, f = cell->flags;
        const double star = SweepValue(*cell, hn, hr, hs);
        const double h = hr[c];
        const double d = star - h;
        change =
            std::max(change, std::fabs(d) * ((f & kSweepConfined) ? kConfinedChangeWeight : 1.0));
        // The ratio of this correction to the last change of the cell estimates how far the
        // iteration still has to go.
        double w = hit[c] == h ? 1.0 : 1.0 + d / (h - hit[c]);
        if (w <= 0.0)
          w = 1.0;
        else if (w > 2.0)
          w = 2.0;
        hr[c] = h + w * d;
        hit[c] = h;
        sum += w;
        count += 1.0;
      }
      work.rowFactorSum[i] = sum;
      work.rowFactorCount[i] = count;
    }
    work.rowChange[i] = change;
  });
}

} // namespace

const LayerReport& IterateLayer(const Aquifer& aquifer, int layer, SweepWork& work,
                                const ProcessLinks& links) {
  LayerReport& report = work.reports[LayerIndex(layer)];
  report = LayerReport{};
  report.zeroDenominators = PrepareSweepCells(aquifer, layer, work);
  double** head = aquifer.layers[LayerIndex(layer)].head;
  const AquiferSettings& s = aquifer.settings;
  do {
    ++report.iterations;
    if (report.iterations > 1 && links.exchangeHalo) links.exchangeHalo(head);
    HalfSweep(aquifer, layer, work, 0);
    if (links.exchangeHalo) links.exchangeHalo(head);
    HalfSweep(aquifer, layer, work, 1);
    double change = 0.0, sum = 0.0, count = 0.0;
    for (std::size_t i = 0; i < work.rowChange.size(); ++i) {
      change = std::max(change, work.rowChange[i]);
      sum += work.rowFactorSum[i];
      count += work.rowFactorCount[i];
    }
    report.factorSum = sum;
    report.factorCount = count;
    report.lastChange = links.maximum ? links.maximum(change) : change;
  } while (report.iterations < s.maxIterations && report.lastChange > s.maxError);
  return report;
}

OscillationTotals CountOscillations(const Aquifer& aquifer, int layer) {
  const StackCells k(aquifer);
  const AquiferLayerGrids& L = aquifer.layers[LayerIndex(layer)];
  const double e = aquifer.settings.maxError;
  return SumOverRows(aquifer.cells, OscillationTotals{}, [&](int r, int first, int last) {
    OscillationTotals row;
    for (int c = first; c <= last; ++c) {
      if (!k.Own(r, c)) continue;
      const double before = L.headOld[r][c] - L.headOldOld[r][c];
      const double now = L.head[r][c] - L.headOld[r][c];
      if ((before > e && now < -e) || (before < -e && now > e)) {
        row.count += 1.0;
        row.sum += std::fabs(now);
        row.max = std::max(row.max, std::fabs(now));
      }
    }
    return row;
  });
}

void FluxLoop(const Aquifer& aquifer, int layer) {
  const StackCells k(aquifer);
  const AquiferLayerGrids& L = aquifer.layers[LayerIndex(layer)];
  const int nrows = aquifer.settings.nrows, ncols = aquifer.settings.ncols;
  const double nd = aquifer.settings.nodata;
  ForEachRow(aquifer.cells, [&](int r, int first, int last) {
    for (int c = first; c <= last; ++c) {
      if (!k.Mine(r, c)) continue;
      if (!k.Active(r, c)) {
        L.fluxX[r][c] = L.fluxY[r][c] = 0.0;
        continue;
      }
      const double h = L.head[r][c];
      auto flux = [&](int rr, int cc, bool exists, double kValue, double distance) {
        if (!exists) return 0.0;
        if (!k.InZones(rr, cc)) return nd;
        if (k.Glacier(rr, cc) >= 1.0) return 0.0;
        return (h - L.head[rr][cc]) * kValue / distance;
      };
      L.fluxX[r][c] = flux(r, c + 1, c < ncols, L.kx[r][c], k.Dx(r, c));
      L.fluxY[r][c] = flux(r + 1, c, r < nrows, L.ky[r][c], k.Dy(r, c));
    }
  });
}

void ExchangeLoop(const Aquifer& aquifer) {
  const StackCells k(aquifer);
  const AquiferLayerGrids& L = aquifer.layers[1];
  const double dt = aquifer.settings.dt;
  ForEachRow(aquifer.cells, [&](int r, int first, int last) {
    double* out = k.g.baseflow[r];
    for (int c = first; c <= last; ++c) {
      if (!k.Own(r, c)) continue;
      out[c] =
          k.Glacier(r, c) >= 1.0 ? 0.0 : (L.headOld[r][c] - L.head[r][c]) * L.storage[r][c] / dt;
    }
  });
}

void BalanceLoop(const Aquifer& aquifer, int layer) {
  const StackCells k(aquifer);
  const AquiferLayerGrids& L = aquifer.layers[LayerIndex(layer)];
  const double alpha = aquifer.settings.alpha, dt = aquifer.settings.dt;
  const double nd = aquifer.settings.nodata;
  ForEachRow(aquifer.cells, [&](int r, int first, int last) {
    for (int c = first; c <= last; ++c) {
      if (!k.Mine(r, c)) continue;
      if (!k.InZones(r, c)) {
        L.head[r][c] = nd;
        continue;
      }
      if (k.Glacier(r, c) >= 1.0) {
        L.balance[r][c] = 0.0;
        continue;
      }
      const double dx = k.Dx(r, c), dy = k.Dy(r, c), area = dx * dy;
      const Conductances ck = CellConductances(k, L, r, c, dx, dy);
      const double own = WeightedHead(L, alpha, r, c);
      // The lateral inflow from the same time-weighted heads as the solve.
      double lateral = 0.0;
      auto add = [&](double conductance, int rr, int cc) {
        if (conductance != 0.0) lateral += conductance * (WeightedHead(L, alpha, rr, cc) - own);
      };
      add(ck.n, r - 1, c);
      add(ck.s, r + 1, c);
      add(ck.e, r, c + 1);
      add(ck.w, r, c - 1);
      const double stored =
          EffectiveStorage(aquifer, layer, r, c) * (L.head[r][c] - L.headOld[r][c]);
      const double explained = (lateral / area + LeakageInflow(aquifer, layer, r, c)) * dt;
      L.balance[r][c] = (stored - explained) * 1000.0;
    }
  });
}

void SolveSubStep(const Aquifer& aquifer, SweepWork& work, const ProcessLinks& links) {
  const int n = aquifer.LayerCount();
  auto exchange = [&links](double** grid) {
    if (links.exchangeHalo && grid) links.exchangeHalo(grid);
  };
  auto layer = [&aquifer](int l) -> const AquiferLayerGrids& {
    return aquifer.layers[LayerIndex(l)];
  };
  for (int l = 1; l < n; ++l) {
    LeakageLoop(aquifer, l);
    exchange(layer(l).leakage);
  }
  for (int l = 1; l <= n; ++l) {
    PrepareLayer(aquifer, l);
    exchange(layer(l).head);
    exchange(layer(l).headOld);
    exchange(layer(l).headOldOld);
  }
  exchange(aquifer.grids.thawDepth);
  exchange(aquifer.grids.frozen);
  for (int l = 1; l <= n; ++l)
    TransmissivityLoop(aquifer, l);
  for (int l = 1; l <= n; ++l) {
    exchange(layer(l).transX);
    exchange(layer(l).transY);
    LayerReport& report = work.reports[LayerIndex(l)];
    IterateLayer(aquifer, l, work, links);
    const OscillationTotals o = CountOscillations(aquifer, l);
    report.oscillations = links.sum ? links.sum(o.count) : o.count;
    report.oscillationSum = links.sum ? links.sum(o.sum) : o.sum;
    report.oscillationMax = links.maximum ? links.maximum(o.max) : o.max;
  }
  for (int l = 1; l <= n; ++l)
    exchange(layer(l).head);
  for (int l = 1; l <= n; ++l)
    FluxLoop(aquifer, l);
  ExchangeLoop(aquifer);
  for (int l = 1; l <= n; ++l)
    BalanceLoop(aquifer, l);
}

} // namespace torrix
