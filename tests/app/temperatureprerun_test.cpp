// The temperature pre-run of "[SpinUp]" on the example basin: refused without soil heat transfer.
#include "tests/support/settingcases.h"

#include <string>
#include <vector>

namespace {

using torrix::test::ExampleTenDays;
using torrix::test::Replaced;
using torrix::test::SettingCase;

// The example's control text with the temperature as its first meteorological input (the
// pre-run interpolates that one alone) and a "[SpinUp]" that asks for the pre-run and then one
// run of the time range.
std::string WithTemperaturePreRun(std::string control) {
  control = Replaced(control,
                     "[meteo_names]\nprecipitation\ntemperature_max\ntemperature_min\n"
                     "temperature\n",
                     "[meteo_names]\ntemperature\nprecipitation\ntemperature_max\n"
                     "temperature_min\n");
  return control + "\n[SpinUp]\n2   switch: the time range once, with response units\n"
                   "1 1   temperature pre-run, runs\n"
                   "1   grids defining the response units\nslope_angle 10 lin\n";
}

TEST(TemperaturePreRunSettings, RefusedWithTheirCodeAndMessage) {
  torrix::test::RunSettingCases({
      {"a pre-run without soil heat transfer (set nothing before)",
       WithTemperaturePreRun(ExampleTenDays()), 1040,
       "heat transfer model not active in unsatzon_model. This is required for pre-SpinUp! "
       "([SpinUp] asks for the temperature pre-run, but [heat_transfer] of "},
  });
}

} // namespace
