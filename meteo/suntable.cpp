#include "meteo/suntable.h"

#include "core/constants.h"
#include "core/teilmod.h"

#include <cmath>

namespace torrix::et {

void FillSunTable(teilmodellklasse& sun, double modelHour, long day, int month, SunTable& table) {
  const double stepHours = sun.timeInterval / torrix::kMinutesPerHour;
  table.intervals = DaylightSubIntervals(stepHours * sun.dayFraction);
  table.cosines.assign(static_cast<std::size_t>(table.intervals.count), 0.0);
  const double start = modelHour + sun.minToIntEndHours - stepHours + sun.darkBeforeSunrise;
  for (int i = 0; i < table.intervals.count; ++i) {
    const double hour = start + (i + 0.5) * table.intervals.length;
    double azimuth = 0.0, elevation = 0.0;
    sun.SunPosition(day, month, &azimuth, &elevation, sun.latitude, sun.longitude, hour);
    table.cosines[static_cast<std::size_t>(i)] = std::cos(sun.pi / 2.0 - elevation);
  }
}

} // namespace torrix::et
