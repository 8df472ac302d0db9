// The decay factor of a tracer over a step, the cap at its maximum concentration and the name of
// the concentration grid of a water input.
#include "core/tracertools.h"

#include "core/constants.h"
#include "core/tracerdefinition.h"

#include <algorithm>
#include <cmath>

namespace torrix {

double TracerDecayFactor(double stepMinutes, const tracerdefinition& definition) {
  if (definition.radioactive != 1) return 1.0;
  return std::exp(-(stepMinutes / kMinutesPerHour / kHoursPerDay) /
                  (definition.half_time * kMeanLifePerHalfLife));
}

double CapAtMaxConc(double amount, double water, double maxConc) {
  if (maxConc > 0.0) amount = std::min(amount, std::max(water, 0.0) * maxConc);
  return std::max(amount, 0.0);
}

std::string InputConcentrationName(int t, const std::string& waterGrid, bool irrigationOn) {
  std::string source = "input";
  if (waterGrid == "snowcover_outflow")
    source = "snow_model";
  else if (waterGrid.rfind("throughfall", 0) == 0 &&
           waterGrid.find_first_not_of("0123456789", 11) == std::string::npos)
    source = "interception_model";
  else if (waterGrid == "precipitation" && irrigationOn)
    source = "irrigation";
  return "concflux_tracer_" + std::to_string(t) + "_" + source;
}

} // namespace torrix
