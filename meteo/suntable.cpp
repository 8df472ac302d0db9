// The cosines of the sun's zenith angle at the middles of a step's daylight sub-intervals.
#include "meteo/suntable.h"

#include "core/constants.h"

#include <cmath>

namespace torrix::et {

// Splits the daylight of a step into equal parts and stores one cosine for each, taken at the
// part's middle. The table is refilled on each call.
void FillSunTable(const SunGeometry& sun, const Daylight& daylight, double stepMinutes,
                  const ModelDate& date, double minToIntEndHours, SunTable& table) {
  const double stepHours = stepMinutes / torrix::kMinutesPerHour;
  table.intervals = DaylightSubIntervals(stepHours * daylight.dayFraction);
  table.cosines.assign(static_cast<std::size_t>(table.intervals.count), 0.0);
  const double modelHour = static_cast<double>(date.hour);
  // The step ends at modelHour + minToIntEndHours. With hour 12, offset 0, a 60-minute step, no
  // darkness and two parts of 0.5 h, the sun is taken at 11.25 and 11.75.
  const double start = modelHour + minToIntEndHours - stepHours + daylight.darkBeforeSunrise;
  const int month = static_cast<int>(date.month);
  for (int i = 0; i < table.intervals.count; ++i) {
    const double hour = start + (i + 0.5) * table.intervals.length;
    double azimuth = 0.0, elevation = 0.0;
    sun.SunPosition(date.day, month, date.year, &azimuth, &elevation, sun.latitude, sun.longitude,
                    hour);
    table.cosines[static_cast<std::size_t>(i)] = std::cos(sun.pi / 2.0 - elevation);
  }
}

} // namespace torrix::et
