#include "soil/soilflux.h"

namespace torrix {

double DarcyFlux(double, double, double, double, double) {
  return 0.0;
}
double DepthIntegral(const SoilLayers&, const double*, DepthIntegralMode, double, double, double) {
  return 0.0;
}
double MacroporeInfiltration(double&, const MacroporeSoil&, const SoilLayers&, double*, double*,
                             double*, double) {
  return 0.0;
}
int DistributeEvapotranspiration(const RootUptakeParameters&, EvapotranspirationDemand&,
                                 const SoilLayers&, const double*, const double*, const double*,
                                 const EvapotranspirationLayers&) {
  return 0;
}

} // namespace torrix
