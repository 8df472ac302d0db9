// The linear storages of the soil model's runoff concentration: per subbasin one storage of
// direct runoff and one of interflow between the outlet zone of the flow-time zones and the
// subbasin's runoff tables. A linear storage with recession constant k releases in a step of
// length dt the share 1 - exp(-dt / k) of what it holds; with the inflow I of the step and
// the outflow O_old of the last step, O = I (1 - f) + O_old f, f = exp(-dt / k) (the
// discrete linear reservoir, e.g. Dooge 1973, Linear theory of hydrologic systems, ch. 4).
// No inflow: O decays as exp(-t / k), the exponential recession.
#pragma once

namespace torrix {

// The storage factor f = exp(-timeInterval / recession); 0 with passThrough (the surface
// routing concentrates the runoff itself, the storage then passes its inflow on). Both times
// in the same unit [min]; recession above 0.
double StorageFactor(double timeInterval, double recession, bool passThrough);

// One step of a linear storage [mm per step]: inflow (1 - factor) + previousOutflow factor.
inline double LinearStorageOutflow(double inflow, double previousOutflow, double factor) {
  return inflow * (1.0 - factor) + previousOutflow * factor;
}

} // namespace torrix
