// The model step taken from the first two rows of the meteorological input, and the refusal of
// a switched-on module whose own step is another.
#include "app/modelstep.h"

#include "core/calendar.h"
#include "core/constants.h"
#include "core/diagstream.h"
#include "core/teilmod.h"
#include "meteo/meteoint.h"

#include <algorithm>
#include <cmath>

namespace torrix {

namespace {

std::string RowText(long line, const ModelDate& d) {
  return (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) +
         std::to_string(d.day) + "." + std::to_string(d.month) + "." + std::to_string(d.year) +
         " " + std::to_string(d.hour) + " h";
}

// A step read as "%lf" that is the same number of minutes.
bool SameStep(double a, double b) {
  // The tolerance is relative to the larger step: against 1440 minutes a difference of 0.000001
  // passes (limit about 0.00000144) and 0.00001 does not. With <= two steps of 0 still count as
  // equal.
  return std::abs(a - b) <= 1e-9 * std::max(std::abs(a), std::abs(b));
}

} // namespace

ModelStep ModelStepOf(const std::vector<meteointerpol*>& inputs) {
  ModelStep step;
  // Element 0 is never an input, so a vector with fewer than two elements has none. This and the
  // other early returns leave minutes at 0, which CheckModuleSteps takes as "no step from the
  // data".
  if (inputs.size() < 2 || !inputs[1]) {
    step.source = "the model step cannot be read from the data, as there is no meteorological "
                  "input ([meteo_data_count] 0)";
    return step;
  }
  meteointerpol& first = *inputs[1];
  const meteointerpol::StartRows rows = first.FirstTwoRows();
  const std::string input = "the first meteorological input [" + first.name + "], " + rows.file;
  if (!rows.hasSecond) {
    step.source = "the model step cannot be read from the data, as the run has one step: " + input +
                  ", " + RowText(rows.firstLine, rows.first);
    return step;
  }
  // The difference is in whole hours, so rows 24 hours apart give 1440 minutes and rows one hour
  // apart 60.
  const long hours = HourNumber(rows.second) - HourNumber(rows.first);
  // Rows out of order end the run as they are read, with their own message.
  if (hours <= 0) {
    step.source = "the model step cannot be read from the data, as the rows of " + input +
                  " are out of order";
    return step;
  }
  step.minutes = static_cast<double>(hours) * kMinutesPerHour;
  step.source = "the time between the first two rows of the run of " + input + " (" +
                RowText(rows.firstLine, rows.first) + ", " + RowText(rows.secondLine, rows.second) +
                ")";
  return step;
}

void CheckModuleSteps(diagstream* log, const ModelStep& step,
                      const std::vector<teilmodellklasse*>& modules) {
  const teilmodellklasse* reference = nullptr;
  for (const teilmodellklasse* module : modules) {
    if (!module || module->flowControl == 0) continue;
    // Without a step from the data, the first module switched on becomes the yardstick and is not
    // compared itself; the later ones must match it. When the data give a step, reference stays
    // null and the modules are compared with the data.
    if (step.minutes <= 0.0 && !reference) {
      reference = module;
      continue;
    }
    const double expected = reference ? reference->timeInterval : step.minutes;
    if (SameStep(module->timeInterval, expected)) continue;
    *log << "FATAL: the time step of the module [" << module->name
         << "] is not the model step: \"time interval for [" << module->name << "]\" is "
         << module->timeInterval << " minutes (" << module->timeIntervalPlace << "), but ";
    // The message names whichever yardstick was used; in the first case step.source explains why
    // the data gave none.
    if (reference)
      *log << step.source << ", and the module [" << reference->name
           << "], the first switched on, steps by " << reference->timeInterval << " minutes ("
           << reference->timeIntervalPlace << "). ";
    else
      *log << "the model steps by " << step.minutes << " minutes, " << step.source << ". ";
    *log << "Every module switched on runs once per model step and converts with its own step, "
            "so that another step makes or loses water: give it "
         << expected
         << " minutes (finer steps of the soil model come from "
            "[soil_surface_groundwater_substeps])"
         << "[end-entry]";
    // The first mismatch ends the walk, so further modules with another step show up only in the
    // next run.
    throw kModuleStepCode;
  }
}

} // namespace torrix
