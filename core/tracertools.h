// Small rules that every module carrying tracers shares: the decay over a module's own step,
// the cap of an outflow at the tracer's maximum concentration, and the concentration grid that
// goes with a module's water input. Free functions over plain values; no grid table, file or
// process exchange.
//
// Units: a tracer that does not evaporate is stored as an amount (concentration x mm of
// water), an evaporating one as a concentration; both leave in concentrations.
#pragma once

#include <string>

struct tracerdefinition;

namespace torrix {

// The share of a tracer left after stepMinutes [min]: exp(-(days) / (half_time x 1.442695041111))
// for a radioactive tracer (half_time [d]), exactly 1 for any other. Each module takes the factor
// of its own step or sub-step, so a half-life holds whatever the step.
double TracerDecayFactor(double stepMinutes, const tracerdefinition& definition);

// The amount [conc x mm] that water [mm] may carry out: amount itself, capped at water x maxConc
// when maxConc > 0 (a tracer without a maximum, max_conc 0 as read, is not capped). Never below 0.
double CapAtMaxConc(double amount, double water, double maxConc);

// The registry name of the concentration that comes with a module's water input: the water grid
// "snowcover_outflow" goes with "concflux_tracer_<t>_snow_model", "throughfall" and
// "throughfall<k>" with "concflux_tracer_<t>_interception_model", "precipitation" with
// "concflux_tracer_<t>_irrigation" when the irrigation runs (it mixes the irrigation water into
// the rain) and with "concflux_tracer_<t>_input" (the rain's concentration, a grid of the control
// file's lists) otherwise. Any other water grid: "concflux_tracer_<t>_input".
std::string InputConcentrationName(int t, const std::string& waterGrid, bool irrigationOn);

} // namespace torrix
