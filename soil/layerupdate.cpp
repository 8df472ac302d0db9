#include "soil/layerupdate.h"

namespace torrix {

LayerUpdateStatus UpdateLayerContents(int, const ColumnCoupling&, const SoilLayers&, const double*,
                                      double*, LayerExchange&, double) {
  return LayerUpdateStatus::kDone;
}
double MaxContentChange(int, const ColumnCoupling&, const SoilLayers&, const double*, double*,
                        double*, const LayerExchange&, long long&, double) {
  return 0.0;
}
double GroundwaterRecharge(const GroundwaterLevels&, const SoilLayers&, const double*,
                           const double*, const double*, const double*, const LayerExchange&,
                           const GroundwaterCell&, double, double) {
  return 0.0;
}

} // namespace torrix
