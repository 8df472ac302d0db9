// The discharge routing's side of irrigation from the rivers: what each subbasin asks of its
// river in a step, what is taken where a river enters a channel or leaves a routing subbasin,
// and the water offered to the irrigation model downstream of a tributary.
//
// The irrigation model fills one zonerecord per subbasin index (core/subbasintables.h) before
// the routing step: sx the surface-water irrigation of the subbasin's cells summed with their
// weights, RelCellSum the sum of the weights, rel the subbasin's area fraction. The routing
// turns sx into the demand [mm per step over the subbasin] that its rivers pay, once per
// subbasin and step, and tells the irrigation model in maxirrig [mm per step over the
// subbasin] the river water it can deliver there in the next step.
//
// Units: a subbasin's demand refers to its own area A rel (A the basin's area [km2]); the
// routed depth of a routing subbasin r to its outlet area A abfrel[0][r] / f_r (f_r its area
// factor). Converting between the two multiplies by rel / abfrel[0][r] x f_r and back.
//
// Plain free functions: no stream, no grid, no module.
#pragma once

struct zonerecord;

namespace torrix {

// The routing network as the irrigation model receives it (the routing's routing-target).
struct IrrigationNetwork {
  const int* tributaries = nullptr; // [1..subbasins] tributary subbasins in description order;
                                    // entries that are not positive are empty
  const int* receiving = nullptr;   // [s] the subbasin s flows into; 0: none
  const int* element = nullptr;     // [s] the routing element of s; 0: not a routing subbasin
  int subbasins = 0;
};

// Start of a step: every subbasin's offer (maxirrig[s], s = 1..subbasins) is cleared and its
// booking mark taken away; sx becomes the mean demand sx / RelCellSum (0 without weights) less
// what the reservoirs pay (fromReservoirs[s], mm per step), not below 0.
void PrepareRiverWithdrawals(zonerecord* withdrawal, int subbasins, const double* fromReservoirs,
                             double* maxirrig, unsigned char* booked);

// Takes up to demand [mm per step] from each sub-interval flow sub[1..n] of one slot; a flow
// that is not positive gives nothing, so that no flow falls below 0 (or lower than it was).
// Returns the mean taken over the n sub-intervals [mm per step].
double TakeFromSubIntervals(double** sub, int n, int slot, double demand);

// End of a step: the water a routing subbasin j took for irrigation (its sx, mm per step over
// j) is offered to every subbasin d downstream of it, as rel_j x sx_j / rel_d, so that the
// irrigation model finds there the river as it would run without j's withdrawal. A subbasin
// with rel 0 offers and receives nothing.
void OfferRiverWaterDownstream(const zonerecord* withdrawal, const IrrigationNetwork& network,
                               double* maxirrig);

} // namespace torrix
