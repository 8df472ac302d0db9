// The tracers of every aquifer layer mixed with the water the sub-step moves into a cell, and
// carried and decayed over the sub-step.
#include "soil/groundwater/gwtracers.h"

#include <algorithm>
#include <cstddef>

namespace torrix {

namespace {

std::size_t TracerLayerIndex(int layer) {
  return static_cast<std::size_t>(layer);
}

// Which cells of the band take part, as the solve counts them.
struct TracerCells {
  const Aquifer& a;

  // Without an owners table every cell of the band counts as this process's; a null row in the
  // table means that no cell of that row does.
  bool Mine(int r, int c) const {
    const CellSpan& span = a.cells;
    return !span.owners || (span.owners[r] && span.owners[r][c] == span.process);
  }
  bool InZones(int r, int c) const { return a.grids.zones[r][c] > a.settings.nodata; }
  // With no glacier grid every cell is active. The clamp makes a fraction of 1.2 count as full
  // cover and a negative value as none.
  bool Active(int r, int c) const {
    return !a.grids.glacier || std::clamp(a.grids.glacier[r][c], 0.0, 1.0) < 1.0;
  }
};

} // namespace

CellVolumes LayerCellVolumes(const Aquifer& aquifer, int layer, int r, int c) {
  const AquiferSettings& s = aquifer.settings;
  const AquiferLayerGrids& L = aquifer.layers[TracerLayerIndex(layer)];
  const double dt = s.dt, alpha = s.alpha;
  const double area = CellArea(aquifer, r, c);
  CellVolumes v;
  const double hOld = L.headOld[r][c], top = L.top[r][c], b = L.thickness[r][c];
  // With thickness 10, top 50 and start head 47, 7 m are saturated; at head 38 the sum gives -2,
  // which the next line raises to 0.
  const double saturated = hOld < top ? b - (top - hOld) : b;
  v.stored = EffectiveStorage(aquifer, layer, r, c) * area * std::max(saturated, 0.0);
  const Conductances k = CellConductances(aquifer, layer, r, c);
  const double own = WeightedHead(L, alpha, r, c);
  // Positive when the neighbour's weighted head is the higher one. A zero conductance returns
  // before the neighbour's head is read, so that head need not hold a usable value.
  auto lateral = [&](double conductance, int rr, int cc) {
    return conductance != 0.0 ? conductance * (WeightedHead(L, alpha, rr, cc) - own) * dt : 0.0;
  };
  v.north = lateral(k.n, r - 1, c);
  v.south = lateral(k.s, r + 1, c);
  v.east = lateral(k.e, r, c + 1);
  v.west = lateral(k.w, r, c - 1);
  // Leakage counts upward, so what the layer above gains is a loss here. A leakage of 2e-8 over
  // 10000 m2 and 3600 s gives -0.72 m3 here and +0.72 as that layer's volume from below.
  if (layer > 1) v.above = -aquifer.layers[TracerLayerIndex(layer - 1)].leakage[r][c] * area * dt;
  if (layer < aquifer.LayerCount()) v.below = L.leakage[r][c] * area * dt;
  const double q = L.fixedInflow[r][c];
  if (q > s.nodata) v.fixedInflow = q * area * dt;
  return v;
}

void MixLayerTracers(const Aquifer& aquifer, int layer, const std::vector<AquiferTracer>& tracers) {
  if (tracers.empty()) return;
  const TracerCells cells{aquifer};
  const AquiferLayerGrids& L = aquifer.layers[TracerLayerIndex(layer)];
  const std::size_t l = TracerLayerIndex(layer);
  const bool hasAbove = layer > 1, hasBelow = layer < aquifer.LayerCount();
  const double nd = aquifer.settings.nodata;
  ForEachRow(aquifer.cells, [&](int r, int first, int last) {
    for (int c = first; c <= last; ++c) {
      if (!cells.Mine(r, c)) continue;
      if (!cells.InZones(r, c) || !cells.Active(r, c)) {
        for (const AquiferTracer& t : tracers)
          t.mixed[l][r][c] = nd;
        continue;
      }
      // The decayed value goes into the mixed grid, not into the concentration, because neighbours
      // still to be mixed read this cell's start value.
      if (L.fixedHead[r][c] != nd) {
        for (const AquiferTracer& t : tracers)
          t.mixed[l][r][c] = t.decay * t.concentration[l][r][c];
        continue;
      }
      const CellVolumes v = LayerCellVolumes(aquifer, layer, r, c);
      const double water = v.Total();
      for (const AquiferTracer& t : tracers) {
        double** const C = t.concentration[l];
        const double own = C[r][c];
        // The volume at the concentration of the side its water comes from.
        auto donor = [own](double volume, double other) {
          return (volume > 0.0 ? other : own) * volume;
        };
        double amount = own * v.stored;
        // A side without flow is skipped before its concentration is read, as it may be nodata
        // there.
        if (v.north != 0.0) amount += donor(v.north, C[r - 1][c]);
        if (v.east != 0.0) amount += donor(v.east, C[r][c + 1]);
        if (v.south != 0.0) amount += donor(v.south, C[r + 1][c]);
        if (v.west != 0.0) amount += donor(v.west, C[r][c - 1]);
        if (hasAbove) amount += donor(v.above, t.concentration[l - 1][r][c]);
        if (hasBelow) amount += donor(v.below, t.concentration[l + 1][r][c]);
        amount += own * v.fixedInflow;
        // With 100 m3 stored at 2, 10 m3 entering at 5 and 20 m3 leaving, the amount is 210 in 90
        // m3; a decay factor of 0.9 gives 2.1.
        t.mixed[l][r][c] = water > 0.0 ? t.decay * amount / water : 0.0;
      }
    }
  });
}

void TakeMixedConcentrations(const Aquifer& aquifer, int layer,
                             const std::vector<AquiferTracer>& tracers) {
  if (tracers.empty()) return;
  const TracerCells cells{aquifer};
  const std::size_t l = TracerLayerIndex(layer);
  const double nd = aquifer.settings.nodata;
  ForEachRow(aquifer.cells, [&](int r, int first, int last) {
    for (int c = first; c <= last; ++c) {
      if (!cells.Mine(r, c)) continue;
      const bool inZones = cells.InZones(r, c), active = inZones && cells.Active(r, c);
      for (const AquiferTracer& t : tracers) {
        // Cells under full glacier cover decay in place, since their mixed value is nodata. A
        // second call in the same sub-step would therefore decay them twice, while active cells
        // would just be copied again.
        double& C = t.concentration[l][r][c];
        if (active)
          C = t.mixed[l][r][c];
        else if (inZones)
          C *= t.decay;
        else
          C = nd;
      }
    }
  });
}

void TransportTracers(const Aquifer& aquifer, const std::vector<AquiferTracer>& tracers,
                      const ProcessLinks& links) {
  if (tracers.empty()) return;
  const int n = aquifer.LayerCount();
  // One exchange serves all layers, because mixing leaves the concentrations unchanged. Taking the
  // new values updates own cells only, so the halo is out of date again afterwards.
  if (links.exchangeHalo)
    for (const AquiferTracer& t : tracers)
      for (int l = 1; l <= n; ++l)
        links.exchangeHalo(t.concentration[TracerLayerIndex(l)]);
  for (int l = 1; l <= n; ++l)
    MixLayerTracers(aquifer, l, tracers);
  for (int l = 1; l <= n; ++l)
    TakeMixedConcentrations(aquifer, l, tracers);
}

} // namespace torrix
