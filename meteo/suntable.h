// The sun within the daylight part of a step: the cosines of the sun's zenith angle at the
// middles of the daylight sub-intervals, which the clear-sky radiation sums.
#pragma once

#include "meteo/potentialet.h"

#include <vector>

class teilmodellklasse;

namespace torrix::et {

struct SunTable {
  SubIntervals intervals;      // count and length [h]
  std::vector<double> cosines; // [0..count-1], sized from the step
};

// After sun.ComputeDaylightFraction() for the step whose data hour is modelHour: the daylight
// hours are timeInterval / 60 x dayFraction, starting darkBeforeSunrise after the start of the
// step (modelHour + min_to_int_end - timeInterval / 60). Empty without daylight.
void FillSunTable(teilmodellklasse& sun, double modelHour, long day, int month, SunTable& table);

} // namespace torrix::et
