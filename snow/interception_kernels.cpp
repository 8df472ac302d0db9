// The interception buckets of a cell: a layer's capacity, one layer filled and emptied, and the
// stack of layers from the top down.
#include "snow/interception_kernels.h"

#include <algorithm>

namespace torrix::interception {

Evaporation EvaporationOfMethod(int method) {
  if (method == 1 || method == 11) return Evaporation::AgainstTranspiration;
  if (method == 2 || method == 12) return Evaporation::AgainstInterception;
  return Evaporation::None;
}

// A capacity of 0.0 counts as given, so such a land use holds nothing; only a negative value falls
// back to the section's thickness. With -1, a thickness of 0.35 and a leaf area index of 4, the
// bucket holds 1.4 mm. A negative index counts as 0, which keeps the capacity from falling below
// zero.
double LayerCapacity(double landuseCapacityPerLeafArea, double sectionThickness, double lai) {
  const double perLeafArea =
      landuseCapacityPerLeafArea >= 0.0 ? landuseCapacityPerLeafArea : sectionThickness;
  return perLeafArea * std::max(0.0, lai);
}

double InterceptLayer(double W, Evaporation how, LayerState& layer) {
  layer.evaporation = 0.0;
  if (!layer.present) {
    layer.storage = 0.0;
    layer.throughfall = W;
    return W;
  }
  const double cover = std::clamp(layer.cover, 0.0, 1.0);
  // The gaps' share is set first and the overflow added to it. With W = 10, cover 0.8, 1 mm stored
  // and a capacity of 2, 2 mm fall through, the storage rises to 9, 7 mm overflow, and 9 mm leave
  // in all.
  layer.throughfall = (1.0 - cover) * W;
  layer.storage += cover * W;
  if (layer.storage > layer.capacity) {
    layer.throughfall += layer.storage - layer.capacity;
    layer.storage = layer.capacity;
  }
  double& PT = layer.potentialTranspiration;
  switch (how) {
  case Evaporation::AgainstTranspiration:
    layer.evaporation = std::min(layer.storage, std::max(0.0, PT));
    PT -= layer.evaporation;
    break;
  case Evaporation::AgainstInterception:
    layer.evaporation = std::min(layer.storage, std::max(0.0, layer.potentialInterception));
    // The bucket may evaporate more than PT has left: with E = 0.5 and PT = 0.3, PT ends at 0 and
    // not at -0.2. A PT already below zero stays as it is.
    PT -= std::min(std::max(0.0, PT), layer.evaporation);
    break;
  case Evaporation::None:
    break;
  }
  // Evaporation comes after the overflow, so it makes room only for the next step's water.
  layer.storage -= layer.evaporation;
  return layer.throughfall;
}

CellTotals InterceptCell(double P, Evaporation how, LayerState* layers, int count) {
  CellTotals totals;
  double W = P;
  for (int k = 0; k < count; ++k) {
    LayerState& layer = layers[k];
    const double before = layer.potentialTranspiration;
    W = InterceptLayer(W, how, layer);
    totals.transpirationTaken += before - layer.potentialTranspiration;
    totals.evaporation += layer.evaporation;
    totals.storage += layer.storage;
  }
  // With no layers, W is still P and all the input leaves the cell.
  totals.throughfall = W;
  return totals;
}

} // namespace torrix::interception
