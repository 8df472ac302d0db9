// The model step: the time from one step of the time loop to the next. The loop takes its dates
// from the first meteorological input, one row a step, so the step is the time between the
// first two rows of the run; no section states it.
//
// Every module runs once per model step (the soil model, surface routing and groundwater as
// often as [soil_surface_groundwater_substeps] says) and converts with its own "time interval
// for ": the routing turns mm per step into m3/s with it, the soil model its sub-steps into
// seconds, the snow its degree-days into steps and splits a step above 720 minutes into night
// and day, the evapotranspiration, radiation correction and land-use update time the sun by it,
// and every module decays its tracers over it. A module whose step is not the model step makes
// or loses water, so the set-up refuses it: every module switched on (flow control not 0),
// special output and the regional superposition included, states the model step. When the data
// do not give the step (no input, or a run of one row), the modules switched on must agree.
#pragma once

#include <string>
#include <vector>

class diagstream;
class meteointerpol;
class teilmodellklasse;

namespace torrix {

// A module switched on whose time step is not the model step, or, when the data do not give
// that, not the step of the first module switched on.
constexpr int kModuleStepCode = 67;

struct ModelStep {
  double minutes = 0.0; // 0: the data do not give it
  std::string source;   // where it comes from, or why the data do not give it
};

// The step of the first input of inputs (element 0 unused; none: no input).
ModelStep ModelStepOf(const std::vector<meteointerpol*>& inputs);

// Every module of modules (in creation order) that is switched on runs at the model step, or
// all of them at one step when step.minutes is 0; otherwise one FATAL message naming the
// section, its key and line, both steps and where the model step comes from, code
// kModuleStepCode.
void CheckModuleSteps(diagstream* log, const ModelStep& step,
                      const std::vector<teilmodellklasse*>& modules);

} // namespace torrix
