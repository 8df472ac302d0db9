// Soil heat transfer of a cell; see soil/heattransfer.h.
#include "soil/heattransfer.h"

#include "tables/soiltable.h"

#include <cmath>

namespace torrix {

HeatWork::HeatWork(int n) {
  const std::size_t s = static_cast<std::size_t>(n) + 1;
  for (std::vector<double>* v : {&liquid, &lambda, &latent, &capacity, &flux, &change, &start,
                                 &trial, &slope, &a, &b, &c, &d, &x, &freezing})
    v->assign(s, 0.0);
  liquid.assign(s, 1.0);
}

void SaturatedConductivityFactors(soil_table_entry& soil, double lambdaWater) {
  const std::size_t size = static_cast<std::size_t>(soil.nLayers) + 1;
  soil.heatSolidFactor.assign(size, 0.0);
  soil.heatWaterFactor.assign(size, 0.0);
  for (std::size_t k = 1; k < size; ++k) {
    soil.heatSolidFactor[k] = std::pow(soil.DryThermalConduct[k], 1.0 - soil.theta_sat[k]);
    soil.heatWaterFactor[k] = std::pow(lambdaWater, soil.theta_sat[k]);
  }
}

} // namespace torrix
