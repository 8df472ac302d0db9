// Values of the meteorological, snow and interception sections that no basin can have, and
// switches that contradict each other: each set-up stops with its code and a message that
// names the key, the value, the section and the line of the example's control file where it
// stands.
#include "tests/support/settingcases.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using torrix::test::ExampleTenDays;
using torrix::test::Replaced;
using torrix::test::RunSettingCases;
using torrix::test::SettingCase;

// The lapse-rate line of method 12 in [temperature_max], the first of the example's.
const std::string kLapseLine =
    "-0.0065             lapse rate [deg C per m] (the standard atmosphere)";

std::string With(const std::string& from, const std::string& to) {
  return Replaced(ExampleTenDays(), from, to);
}

// The example without its wind speed input: five meteorological inputs.
std::string WithoutWind() {
  std::string control =
      Replaced(ExampleTenDays(), "[meteo_data_count]\n6\n", "[meteo_data_count]\n5\n");
  return Replaced(control, "temperature\nwind_speed\ntemperature_night\n",
                  "temperature\ntemperature_night\n");
}

TEST(MeteoSettings, ValuesNoBasinCanHaveAndSwitchesThatContradict) {
  RunSettingCases({
      {"a wind slope of the precipitation correction without a wind speed input", WithoutWind(), 17,
       "section [precipitation_correction], \"Anstieg Regen fuer \" 0.012 at line 302 of "
       "basin.ctl is refused: the run has no wind speed"},
      {"a rain constant of 0: calm rain corrected to nothing",
       With("1.02    rain: constant", "0       rain: constant"), 17,
       "\"Konstante Regen fuer \" 0 at line 302 of basin.ctl is refused: the factor of rain in "
       "calm air"},
      {"a snow slope below 0: the factor reaches 0 at 1.05 / 0.12 m/s",
       With("0.12    snow: slope", "-0.12   snow: slope"), 17,
       "\"Anstieg Schnee fuer \" -0.12 at line 305 of basin.ctl is refused: the gauges' catch "
       "loss of snow grows with the wind, and with a slope below 0 the factor reaches 0 at a "
       "wind of 8.75 m/s"},
      {"a negative Hamon factor",
       With("1.2 1.2 1.2 1.2 1.2 1.2 1.2", "1.2 1.2 1.2 -0.4 1.2 1.2 1.2"), 45,
       "\"Hamon's monthly factors\" -0.4 at line 331 of basin.ctl is refused: the factor of month "
       "4 is below 0"},
      {"a negative degree-day factor", With("3.0         C0 for", "-3.0        C0 for"), 17,
       "section [snow_model], \"C0 for \" -3 at line 372 of basin.ctl is refused: the degree-day "
       "factor of method 1 must be 0 or above"},
      {"a negative interception capacity per leaf area",
       With("0.2             parameter interception", "-0.2            parameter interception"), 17,
       "section [interception_model], \"parameter interception storage maximum water layer "
       "thickness for \" -0.2 at line 425 of basin.ctl is refused"},
      {"radiation correction method 9",
       With("1       method of correction: 1 shading", "9       method of correction"), 17,
       "section [radiation_correction], \"methode of correction for \" 9 at line 312 of "
       "basin.ctl is refused: the methods are 1 (terrain shading)"},
      {"evapotranspiration method 9", With("2       method: 1 Penman", "9       method: 1 Penman"),
       46,
       "section [evapotranspiration], \"Methode fuer \" 9 at line 330 of basin.ctl is refused: "
       "the methods are 1 (Penman-Monteith), 2 (Hamon), 3 (Wendling) and 4 (Haude)"},
      {"snow method 99",
       With("1           method for: 1 temperature", "99          method for: 1 temperature"), 17,
       "section [snow_model], \"method for \" 99 at line 366 of basin.ctl is refused: the methods "
       "are 1 to 14"},
      // Method 12 with an inversion: its height where land lies, the rate above it a lapse rate.
      {"an inversion 12 km up", With(kLapseLine, "-0.0065 12000 0.002 lapse rate"), 49,
       "the inversion height 12000 m in [temperature_max]: \"-0.0065 12000 0.002 lapse rate\" at "
       "line 81 of basin.ctl is refused: it lies within -500 and 9000 m, where the land of a "
       "basin lies (-9999 for no inversion)"},
      {"a lapse rate of 2 deg C per m above the inversion",
       With(kLapseLine, "-0.0065 800 2 lapse rate"), 49,
       "the lapse rate above the inversion 2 in [temperature_max]: \"-0.0065 800 2 lapse rate\" "
       "at line 81 of basin.ctl is refused: a lapse rate [unit per m] lies within -1 and 1"},
      {"a steep lapse rate above the inversion is told",
       With(kLapseLine, "-0.0065 800 -0.02 lapse rate"), 0,
       "the lapse rate above the inversion -0.02 in [temperature_max]: &quot;-0.0065 800 -0.02 "
       "lapse rate&quot; at line 81 of basin.ctl changes the value by more than 0.01 per m"},
      {"interception on with evapotranspiration off",
       With("[evapotranspiration]\n1       flow", "[evapotranspiration]\n0       flow"), 33,
       "the interception model needs the evapotranspiration module: its buckets evaporate "
       "against the potential evapotranspiration, which only [evapotranspiration] computes; but "
       "[interception_model] is on (flow control parameter 1 at line 413 of basin.ctl) and "
       "[evapotranspiration] is off (flow control parameter 0 at line 328 of basin.ctl)"},
  });
}

// The limits of the results replace what lies outside them on purpose; that they had to is
// told, once, with the first cell: a lapse rate of 0.5 deg C per m sets cells at 60 deg C.
TEST(MeteoSettings, ResultsReplacedByTheLimitsAreTold) {
  RunSettingCases({
      {"a lapse rate that lifts cells above the upper limit",
       With("-0.0065             lapse rate", "0.5                 lapse rate"), 0,
       "temperature_max 1.1.2012 24. h: the results of "},
  });
  const std::string told = torrix::test::RunSettingCase(
      {"the same: the limits, the section and the first cell",
       With("-0.0065             lapse rate", "0.5                 lapse rate"), 0,
       "lie outside the limits -60 to 60 of [temperature_max] in basin.ctl_0.$$$ and are "
       "replaced (by -60 below, 60 above), the first at row "});
  // Told at the first step only.
  EXPECT_EQ(told.find("the results of", told.find("the results of") + 1), std::string::npos);
}

} // namespace
