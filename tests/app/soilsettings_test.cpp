// Soil values no basin can have, and soil settings whose message pointed away from the mistake:
// each is refused at set-up, naming the key, the value, the soil type or section and its line.
#include "tests/support/settingcases.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using torrix::test::ExampleTenDays;
using torrix::test::Replaced;
using torrix::test::SettingCase;

struct Mistake {
  const char* what;
  std::string from;    // a piece of the example's control text
  std::string to;      // what it becomes
  int code;            // expected exit code
  std::string message; // a piece of the FATAL message; "@" stands for the line of `to`
};

// "line <n> of basin.ctl" of the first line that holds piece.
std::string LineOf(const std::string& control, const std::string& piece) {
  const std::size_t at = control.find(piece);
  return "line " + std::to_string(std::count(control.begin(), control.begin() + at, '\n') + 1) +
         " of basin.ctl";
}

TEST(SoilSettings, RefusedAtSetUpWithKeyValueAndLine) {
  const std::string column = "a soil column holds 1 to 500 layers and reaches at most 100 m deep";
  const std::string soil1 = "[soil_table] soil type 1 silt_loam_alluvium, key ";
  const Mistake mistakes[] = {
      {"alpha 0 (NaN in every row of the soil statistics)", "alpha = 2.0 3.6;", "alpha = 0 3.6;",
       29, soil1 + "\"alpha\" at @: 0 in horizon 1 of 2; alpha [1/m] must be above 0"},
      {"n of 0.9 (a layer filled above saturation)", "Par_n = 1.41 1.56;", "Par_n = 0.9 1.56;", 29,
       soil1 + "\"Par_n\" at @: 0.9 in horizon 1 of 2; Par_n must be above 1"},
      {"theta_r equal to theta_s", "theta_res = 0.067 0.095;", "theta_res = 0.067 0.41;", 29,
       "[soil_table] soil type 2 silt_loam_over_clay_loam, key \"theta_res\" at @: 0.41 in "
       "horizon 2 of 2; theta_res [m3/m3] must be below theta_sat (0.41)"},
      {"theta_s above 1", "theta_sat = 0.41 0.43;", "theta_sat = 1.41 0.43;", 29,
       "[soil_table] soil type 3 sandy_loam_over_loam, key \"theta_sat\" at @: 1.41 in horizon "
       "1 of 2; theta_sat [m3/m3] must not be above 1"},
      {"negative ksat", "ksat = 1.25e-6 2.89e-6;", "ksat = 1.25e-6 -2.89e-6;", 29,
       soil1 + "\"ksat\" at @: -2.89e-06 in horizon 2 of 2; ksat [m/s] must be 0 or above"},
      {"2003 layers (3.3 GB)", "layers = 3 5;", "layers = 3 2000;", 29,
       soil1 + "\"layers\" at @: 2003 layers; " + column},
      {"20,003 layers (a memory allocation error before)", "layers = 3 5;", "layers = 3 20000;", 29,
       soil1 + "\"layers\" at @: 20003 layers; " + column},
      {"a column 150 m deep", "thickness = 0.1 0.3;", "thickness = 0.1 30;", 29,
       soil1 + "\"thickness\" at @: the 8 layers reach 150.3 m deep; " + column},
      {"negative kelsqd", "10  10                 kelsqd", "10  -10                kelsqd", 10,
       "kelsqd[82] is -10 for unsatzon_model at @: the recession constant of direct runoff [h] "
       "must be 0 or above"},
      {"negative channel density", "0.002 0.002            channel",
       "-0.002 0.002           channel", 10,
       "channel network density[66] is -0.002 for unsatzon_model at @: the channel network "
       "density [1/m] must be 0 or above"},
      {"statistics code of no kind", "sb_2.tab               2001", "sb_2.tab               7001",
       1, "the statistics code 7001 of the table sb_2.tab has no kind 7"},
  };
  std::vector<SettingCase> cases;
  for (const Mistake& m : mistakes) {
    const std::string control = Replaced(ExampleTenDays(), m.from, m.to);
    std::string message = m.message;
    if (const std::size_t at = message.find('@'); at != std::string::npos)
      message.replace(at, 1, LineOf(control, m.to));
    cases.push_back({m.what, control, m.code, message});
  }
  torrix::test::RunSettingCases(cases);
}

} // namespace
