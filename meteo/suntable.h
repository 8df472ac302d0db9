// The sun within the daylight part of a step: the cosines of the sun's zenith angle at the
// middles of the daylight sub-intervals, which the clear-sky radiation sums.
#pragma once

#include "meteo/potentialet.h"

#include <vector>

#include "core/calendar.h"
#include "core/sungeometry.h"

namespace torrix::et {

struct SunTable {
  SubIntervals intervals;      // count and length [h]
  std::vector<double> cosines; // [0..count-1], sized from the step
};

// For the step of stepMinutes whose data hour is date.hour, with daylight its daylight at the
// position of sun: the daylight hours are stepMinutes / 60 x dayFraction, starting
// darkBeforeSunrise after the start of the step (date.hour + minToIntEndHours - stepMinutes /
// 60). Empty without daylight.
void FillSunTable(const SunGeometry& sun, const Daylight& daylight, double stepMinutes,
                  const ModelDate& date, double minToIntEndHours, SunTable& table);

} // namespace torrix::et
