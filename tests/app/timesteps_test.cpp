// A module's own time step. The time loop calls every module once per model step, the time
// between the rows of the meteorological input, and each module converts with its own step (the
// routing mm per step to m3/s, the soil model its sub-steps to seconds, the snow its degree-days
// per step): a module step other than the model step made or lost water without a word. Such a
// step is refused at set-up; the model's steps, daily and hourly, conserve water.
#include "tests/support/appcontrol.h"
#include "tests/support/asciigrid.h"
#include "tests/support/basinbalance.h"
#include "tests/support/settingcases.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using torrix::test::Replaced;
using torrix::test::SettingCase;

// Where the time step of [section] stands in control: the offset of its first character.
std::size_t StepOffset(const std::string& control, const std::string& section) {
  const std::size_t header = control.find("[" + section + "]\n");
  EXPECT_NE(header, std::string::npos) << section;
  if (header == std::string::npos) return std::string::npos;
  const std::size_t flowLine = control.find('\n', header) + 1;
  return control.find('\n', flowLine) + 1;
}

// control with the time step of [section] (the first word of its second line) set to minutes.
std::string WithStep(std::string control, const std::string& section, const std::string& minutes) {
  const std::size_t at = StepOffset(control, section);
  if (at == std::string::npos) return control;
  control.replace(at, control.find_first_of(" \t\n", at) - at, minutes);
  return control;
}

// "line <n> of basin.ctl" of the time step of [section].
std::string StepPlace(const std::string& control, const std::string& section) {
  const std::size_t at = StepOffset(control, section);
  const long line = 1 + std::count(control.begin(), control.begin() + static_cast<long>(at), '\n');
  return "line " + std::to_string(line) + " of basin.ctl";
}

// The rows of a station file of the example: its four header lines, then one row per date.
std::vector<std::string> FileLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The daily station file of the example (precipitation.dat, ...) as the run of the tests reads
// it: the days of January 2012 up to lastDay, with no precipitation from dryFrom on, so that
// the channels have emptied by the end. hourly: each day as 24 rows, hours 1 to 24, a day's
// precipitation falling in its twelfth hour (an hour's storm runs off, a day's drizzle spread
// over 24 hours would not), every other value the day's.
std::string StationFile(const std::string& name, int lastDay, int dryFrom, bool hourly) {
  const std::vector<std::string> lines =
      FileLines(torrix::test::ReadFile(std::string(TORRIX_EXAMPLES) + "/basin/" + name));
  const bool precipitation = name == "precipitation.dat";
  std::string text;
  for (std::size_t k = 0; k < 4 && k < lines.size(); ++k)
    text += lines[k] + "\n";
  for (std::size_t k = 4; k < lines.size(); ++k) {
    std::istringstream in(lines[k]);
    int year = 0, month = 0, day = 0, hour = 0;
    in >> year >> month >> day >> hour;
    if (year != 2012 || month != 1 || day > lastDay) continue;
    std::vector<std::string> values;
    for (std::string v; in >> v;)
      values.push_back(precipitation && day >= dryFrom ? "0.0" : v);
    for (int h = hourly ? 1 : 24; h <= 24; ++h) {
      text += "2012 1 " + std::to_string(day) + " " + std::to_string(h);
      for (const std::string& v : values)
        text += " " + (hourly && precipitation && h != 12 ? std::string("0.0") : v);
      text += "\n";
    }
  }
  return text;
}

// A station file of the example's two stations holding value at every date of wind_speed.dat.
std::string ConstantFile(const std::string& windFile, const std::string& value) {
  std::string text;
  const std::vector<std::string> lines = FileLines(windFile);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k < 4) {
      text += lines[k] + "\n";
      continue;
    }
    std::istringstream in(lines[k]);
    std::string date[4];
    in >> date[0] >> date[1] >> date[2] >> date[3];
    text +=
        date[0] + " " + date[1] + " " + date[2] + " " + date[3] + " " + value + " " + value + "\n";
  }
  return text;
}

// The modules of the example that run, each of whose time step must be the model step.
const char* const kActiveModules[] = {
    "radiation_correction", "evapotranspiration", "snow_model",    "interception_model",
    "unsatzon_model",       "groundwater_flow",   "routing_model", "special_output"};

// The example in hourly steps over January 1 to lastDay of 2012: the stations' files as
// StationFile makes them (with dryFrom), every module that runs at 60 minutes (those switched
// off keep 1440: their step is never used) and the radiation correction in one part per step.
// The snow then melts without a night share (which it takes from steps above 720 minutes). Hamon's
// evapotranspiration holds for daily steps only, so the hourly model takes Penman-Monteith's,
// with a relative humidity of 0.75 and a relative sunshine duration of 0.4 as two further inputs
// (Thiessen, as the wind). Returns the control text and the station files.
std::pair<std::string, std::vector<std::pair<std::string, std::string>>>
HourlyExample(int lastDay, int dryFrom) {
  std::string control = torrix::test::ExampleTenDays();
  control = Replaced(control, "$set $endday = 10", "$set $endday = " + std::to_string(lastDay));
  control = Replaced(control, "24          starting hour in", "1           starting hour in");
  for (const char* section : kActiveModules)
    control = WithStep(control, section, "60");
  control = Replaced(control, "24      hourly parts of each day", "1       part of each step");
  control =
      Replaced(control, "2       method: 1 Penman-Monteith", "1       method: 1 Penman-Monteith");
  control = Replaced(control, "[meteo_data_count]\n6", "[meteo_data_count]\n8");
  control = Replaced(control, "temperature_night\n\n[precipitation]",
                     "temperature_night\nair_humidity\nsunshine_duration\n\n[precipitation]");
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* name : {"precipitation.dat", "temperature.dat", "temperature_max.dat",
                           "temperature_min.dat", "wind_speed.dat"})
    files.emplace_back(name, StationFile(name, lastDay, dryFrom, true));
  const std::string wind = files.back().second;
  for (const char* input : {"air_humidity", "sunshine_duration"}) {
    const std::string name = input;
    control = Replaced(control, "# The temperature of the night, the daily minimum",
                       "[" + name + "]\n4\n" + name + ".dat\nnone\n" + name + "\n0\n1.0\n" + name +
                           ".tab 0\n99\n2\n0\n100000\n0\n1\n0\n0\n1\n1\n0\n\n"
                           "# The temperature of the night, the daily minimum");
    files.emplace_back(name + ".dat", ConstantFile(wind, name == "air_humidity" ? "0.75" : "0.4"));
  }
  return {control, files};
}

TEST(ModuleSteps, AStepOtherThanTheModelStepIsRefusedNamingTheKeyAndBothSteps) {
  const std::string daily = torrix::test::ExampleTenDays();
  const std::string modelStep =
      "but the model steps by 1440 minutes, the time between the first two rows of the run of "
      "the first meteorological input [precipitation], precipitation.dat (line 5: 1.1.2012 24 h, "
      "line 6: 2.1.2012 24 h)";
  struct Row {
    const char* section;
    const char* minutes;
  };
  // The routing turned runoff into 14 times, twice and half the water; the soil model's 60
  // and 7 minutes lost a part of the precipitation; snow changed its storage; interception and
  // the point tables took a step that was never theirs.
  const Row rows[] = {
      {"routing_model", "60"},      {"routing_model", "720"},   {"routing_model", "2880"},
      {"unsatzon_model", "60"},     {"unsatzon_model", "7"},    {"snow_model", "60"},
      {"interception_model", "60"}, {"groundwater_flow", "60"}, {"special_output", "60"}};
  for (const Row& r : rows) {
    const std::string section = r.section;
    SettingCase c{section + " at " + r.minutes + " minutes in daily steps",
                  WithStep(daily, section, r.minutes), 67,
                  "\"time interval for [" + section + "]\" is " + r.minutes + " minutes (" +
                      StepPlace(daily, section) + "), " + modelStep};
    torrix::test::RunSettingCase(c);
  }

  // The model step comes from the data: hourly rows make a daily routing wrong.
  auto [hourly, files] = HourlyExample(2, 3);
  hourly = WithStep(hourly, "routing_model", "1440");
  torrix::test::RunSettingCase(
      {"routing_model at 1440 minutes in hourly steps", hourly, 67,
       "\"time interval for [routing_model]\" is 1440 minutes (" +
           StepPlace(hourly, "routing_model") +
           "), but the model steps by 60 minutes, the time between the first two rows of the run "
           "of the first meteorological input [precipitation], precipitation.dat (line 5: "
           "1.1.2012 1 h, line 6: 1.1.2012 2 h)",
       files});

  // A run of one step gives no model step: the modules that run must agree.
  const std::string oneDay = Replaced(daily, "$set $endday = 10", "$set $endday = 1");
  torrix::test::RunSettingCase(
      {"routing_model at 60 minutes in a run of one day", WithStep(oneDay, "routing_model", "60"),
       67,
       "\"time interval for [routing_model]\" is 60 minutes (" +
           StepPlace(oneDay, "routing_model") +
           "), but the model step cannot be read from the data, as the run has one step: the "
           "first meteorological input [precipitation], precipitation.dat, line 5: 1.1.2012 24 "
           "h, and the module [radiation_correction], the first switched on, steps by 1440 "
           "minutes (" +
           StepPlace(oneDay, "radiation_correction") + ")"});

  // Two days swapped after the first row: the first two rows are two days apart, yet the
  // mistake is the order of the rows, not any module's step.
  std::vector<std::string> rain = FileLines(StationFile("precipitation.dat", 10, 11, false));
  std::swap(rain[5], rain[6]);
  std::string swapped;
  for (const std::string& line : rain)
    swapped += line + "\n";
  torrix::test::RunSettingCase(
      {"two days swapped in precipitation.dat",
       daily,
       49,
       "error reading precipitation.dat (precipitation): the row at line 7 is dated",
       {{"precipitation.dat", swapped}},
       {"before the row at line 6", "the rows must follow each other in time"}});
}

// Runs control with files in a fresh copy of the example; the folder of its results.
struct ExampleRun {
  torrix::test::ScratchDir dir{"modelstep"};
  torrix::test::CommandResult result;

  ExampleRun(const std::string& control,
             const std::vector<std::pair<std::string, std::string>>& files) {
    torrix::test::CopyExample(dir.Path());
    torrix::test::WriteFile(dir.File("basin.ctl"), control);
    for (const auto& [name, content] : files)
      torrix::test::WriteFile(dir.File(name), content);
    result = torrix::test::RunCommand("cd " + torrix::test::ShellQuote(dir.Path()) +
                                      " && OMP_NUM_THREADS=2 " + TORRIX_VZO_BIN +
                                      " basin.ctl -diagfile:d.xml </dev/null 2>&1");
  }
};

// Over the run, from the end of its first step: the soil model's balance closes (what fell is
// what evaporated, ran off or is stored, to the tables' printed digits), and the outlet delivers
// the runoff of every subbasin less what the channels still hold. The last days are dry, so
// that the channels hold less than 1 % of it at the end; a module step that is not the model
// step gave twice, half or 14 times the water.
// The example without its base flow (neither the soil model's nor, with the groundwater off, the
// aquifer's): the balance runs from the end of the first step, and the channels start empty, so
// runoff of that step would reach the outlet uncounted. The river runs unmanaged: a reservoir
// releases from its own store and a town's supply leaves the basin.
std::string WithoutBaseFlow(const std::string& control) {
  return Replaced(torrix::test::WithoutManagedRiver(torrix::test::WithoutGroundwater(control)),
                  "2   2                  QB-Red.Faktor", "0   0                  QB-Red.Faktor");
}

// The example with one soil sub-step a step: the SB_2 table then holds the end of each step.
std::string OneSoilSubStep(const std::string& control) {
  return Replaced(control, "[soil_surface_groundwater_substeps]\n4\n",
                  "[soil_surface_groundwater_substeps]\n1\n");
}

// delivery: the outlet's water is checked too (runs whose runoff stays in the channels at the
// end cannot show it).
void ExpectWaterConserved(const ExampleRun& run, double stepHours, long steps,
                          const std::vector<double>& soilWater = {}, bool delivery = true) {
  ASSERT_EQ(run.result.status, 0) << run.result.output.substr(0, 6000);
  const std::filesystem::path out = run.dir.File("out");
  const torrix::test::WaterBalance balance =
      torrix::test::BasinWaterBalance(out, stepHours, soilWater);
  ASSERT_EQ(balance.steps, steps - 1);
  EXPECT_GT(balance.evapotranspiration, 1.0);
  torrix::test::ExpectBalanceCloses(balance);
  if (!delivery) return;
  EXPECT_GT(balance.runoff, 0.05);
  const std::vector<double> outlet = torrix::test::OutletDischarge(out);
  ASSERT_EQ(outlet.size(), static_cast<std::size_t>(steps));
  double delivered = 0.0; // [mm over the basin's 150.66 km2]
  for (std::size_t k = 1; k < outlet.size(); ++k)
    delivered += outlet[k] * stepHours * 3600.0 / 150.66e6 * 1000.0;
  EXPECT_LE(delivered, balance.runoff);
  EXPECT_NEAR(delivered, balance.runoff, 1e-2 * balance.runoff) << "delivered " << delivered;
}

TEST(ModuleSteps, DailyStepsConserveWater) {
  const ExampleRun run(OneSoilSubStep(WithoutBaseFlow(torrix::test::ExampleTenDays())),
                       {{"precipitation.dat", StationFile("precipitation.dat", 11, 9, false)}});
  ExpectWaterConserved(run, 24.0, 10);
}

// With soil heat (the example's setting) the January hours freeze the top layers: the
// balance closes, but less than a thousandth of a millimetre runs off, too little to follow to
// the outlet, so that the frozen run needs no dry days; without it the outlet's water is
// checked as well, after three dry days that empty the channels.
TEST(ModuleSteps, HourlyStepsConserveWater) {
  const auto [wet, wetFiles] = HourlyExample(3, 3);
  const ExampleRun frozen(OneSoilSubStep(WithoutBaseFlow(wet)), wetFiles);
  ExpectWaterConserved(frozen, 1.0, 3 * 24, {}, false);
  const auto [control, files] = HourlyExample(5, 3);
  const ExampleRun run(OneSoilSubStep(WithoutBaseFlow(torrix::test::WithoutHeatTransfer(control))),
                       files);
  ExpectWaterConserved(run, 1.0, 5 * 24);
}

// The soil profile's water at the end of every step [mm over the basin]: the mean of the grids
// "sb1_" stamp that write code 2 leaves, in the order of their stamps (the basin's cells have one
// size).
std::vector<double> SoilWaterAtStepEnds(const std::filesystem::path& out) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(out))
    if (entry.path().filename().string().starts_with("sb1_")) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<double> water;
  for (const std::filesystem::path& file : files) {
    const torrix::test::AsciiGrid grid = torrix::test::ReadAsciiGrid(file.string());
    double sum = 0.0;
    long cells = 0;
    for (double v : grid.values)
      if (v != grid.nodata) sum += v, ++cells;
    water.push_back(cells > 0 ? sum / cells : 0.0);
  }
  return water;
}

// Sub-steps add their evapotranspiration and runoff to the step's: with the example's 4 a day
// the balance closes as with 1 (each sub-step's transpiration replacing the last lost 0.2 to 2 mm
// a day).
TEST(ModuleSteps, SoilSubStepsConserveWater) {
  std::string control = WithoutBaseFlow(torrix::test::ExampleTenDays());
  control = Replaced(control, "WriteAsciiGrids = 0", "WriteAsciiGrids = 1");
  control = Replaced(control, "WriteDoubleGrids = 1", "WriteDoubleGrids = 0");
  control = Replaced(control, "sb1                    file of the SB1_ grid\n0",
                     "sb1                    file of the SB1_ grid\n2");
  const ExampleRun run(control,
                       {{"precipitation.dat", StationFile("precipitation.dat", 11, 9, false)}});
  const std::vector<double> soilWater = SoilWaterAtStepEnds(run.dir.File("out"));
  ASSERT_EQ(soilWater.size(), 10U);
  ExpectWaterConserved(run, 24.0, 10, soilWater);
}

} // namespace
