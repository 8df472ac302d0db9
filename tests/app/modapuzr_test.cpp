// The application built, run and ended in the test process: the set-up and its hand-overs,
// the spin-up repetitions and the temperature pre-run, the end of run and its order.
#include "app/modapuzr.h"

#include "app/tracer_ini.h"
#include "core/signals.h"
#include "core/tracerdefinition.h"
#include "routing/abfluss.h"
#include "soil/irrigation/irrigate.h"
#include "soil/unsatzon.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/diagcapture.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::test::ApplicationControl;
using torrix::test::AppRun;
using torrix::test::DiagCapture;
using torrix::test::Replaced;
using torrix::test::ScratchDir;
using torrix::test::ThrownCode;

TEST(Application, RunsAControlFileWithEveryModuleOffAndEndsInOrder) {
  // Special output samples the slope at the outlet after each of the two sub-steps and after
  // the step.
  AppRun run(ApplicationControl() +
             "[soil_surface_groundwater_substeps]\n2\n"
             "[special_output]\n1\n1440\nnumfiles = 1;\noutlet {\n header = slope; "
             "filename = outlet.txt;\n entity { ID = slope_angle; Symbol = s; Xcoords = 760250; "
             "Ycoords = 4046250; }\n}\n");
  ASSERT_EQ(run.Build(), 0);
  ModellApplication& app = *run.app;
  EXPECT_EQ(app.initialised, 1);
  // Every module is in the registry once: the defaults, the tracers, twelve modules and the
  // special output (the run has no meteorological input).
  EXPECT_EQ(app.modules.size(), 15u);
  EXPECT_EQ(app.preprocessedName, "basin.ctl_0.$$$");
  EXPECT_EQ(app.gridTable.size(), 1001u);
  EXPECT_EQ(app.registry.size(), 201u);
  EXPECT_EQ(app.subStepCount, 2);
  EXPECT_EQ(app.soil->GetSubStepCount(), 2);
  EXPECT_EQ(app.SpinUp, 0);
  // Without [SpinUp] the modules get an HRU list with its dummy record only.
  ASSERT_EQ(app.hruList.size(), 1u);
  EXPECT_EQ(app.soil->hruData, &app.hruList);
  // The modules of the soil model's zone table got that table.
  EXPECT_EQ(app.irrigation->zoneTable.zoneIndex, app.soil->zoneTable.zoneIndex);
  EXPECT_EQ(app.routing->zoneTable.zoneRecords, app.soil->zoneTable.zoneRecords);
  EXPECT_TRUE(run.Said("end of initialization reached..."));

  EXPECT_EQ(app.run(), 0);
  EXPECT_TRUE(app.endOfData);
  // Without a meteorological input exactly one step is computed, dated -9999.
  EXPECT_EQ(app.currentDate.hour, -9999);
  EXPECT_EQ(app.currentDate.year, -9999);
  app.ClearMemory();

  // The end of run releases the modules of the state file's blocks in the order of the blocks
  // (routing, soil model, surface routing, snow), then every other module, last made first
  // (special output says nothing).
  std::vector<std::string> deleted;
  for (const std::string& text : run.Texts())
    if (text.rfind("deleting module ", 0) == 0) deleted.push_back(text.substr(16));
  const std::vector<std::string> expected = {"routing_model",
                                             "unsatzon_model",
                                             "SurfaceRoutingModel",
                                             "snow_model",
                                             "groundwater_flow",
                                             "irrigation",
                                             "SiltingUpModel",
                                             "interception_model",
                                             "evapotranspiration",
                                             "radiation_correction",
                                             "precipitation_correction",
                                             "RegionalSuperposition",
                                             "tracer_ini",
                                             "defaults"};
  EXPECT_EQ(deleted, expected);
  const std::vector<std::string> texts = run.Texts();
  auto position = [&](const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) - texts.begin();
  };
  EXPECT_LT(position("reached end of simulation sucessfully"),
            position("deleting module routing_model"));
  EXPECT_LT(position("deleting module defaults"), position(diagstream::EscapeForFile("o.k.\n")));
  EXPECT_LT(position(diagstream::EscapeForFile("o.k.\n")), position("deleting modules..."));
  EXPECT_EQ(app.modules.size(), 0u);
  EXPECT_EQ(app.defaultIni, nullptr);
  EXPECT_EQ(app.soil, nullptr);
  EXPECT_EQ(app.specialOutput, nullptr);
  EXPECT_TRUE(app.gridTable.empty());

  // One row, written at the end of the run.
  const std::string table = torrix::test::ReadFile(run.File("outlet.txt"));
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 4) << table;
  EXPECT_NE(table.find("-9999\t-9999\t-9999\t-9999\t"), std::string::npos) << table;
}

TEST(Application, SpinUpRepeatsTheTimeRange) {
  struct Case {
    const char* section;
    int repetitions; // runs of the time range
    int messages;    // spin-up messages
  } cases[] = {
      {"[SpinUp]\n1   switch\n0 3\n2\nslope_angle 10 lin\n[elevation_model] 1 sqrt\n", 3, 2},
      {"[SpinUp]\n2   switch\n0 3\n1\nslope_angle 10 lin\n", 1, 0}, // above 1: once
      {"[SpinUp]\n1   switch\n0 1\n1\nslope_angle 10 lin\n", 1, 0},
      {"[SpinUp]\n0   switch, nothing else is read\n", 1, 0},
  };
  for (const Case& c : cases) {
    AppRun run(ApplicationControl() + c.section);
    ASSERT_EQ(run.Build(), 0) << c.section;
    EXPECT_EQ(run.app->run(), 0);
    EXPECT_EQ(run.app->repetition, c.repetitions) << c.section;
    int messages = 0;
    for (const std::string& text : run.Texts())
      messages += text.rfind("SpinUp reached end of defined time range for run #", 0) == 0;
    EXPECT_EQ(messages, c.messages) << c.section;
    if (c.messages == 2) {
      EXPECT_TRUE(run.Said("SpinUp reached end of defined time range for run #1, resetting inputs "
                           "and starting again now (repetition 2 of 3)"));
      EXPECT_TRUE(run.Said("SpinUp reached end of defined time range for run #2, resetting inputs "
                           "and starting again now (repetition 3 of 3)"));
    }
    run.app->ClearMemory();
  }
}

// The rows of a statistics table after its three header lines.
std::vector<std::string> TableRows(const std::string& file) {
  std::vector<std::string> rows;
  std::istringstream in(torrix::test::ReadFile(file));
  std::string line;
  for (int k = 0; std::getline(in, line); ++k)
    if (k >= 3) rows.push_back(line.substr(0, line.find('\t', 12)));
  return rows;
}

TEST(Application, SpinUpRunsTheInputsAgainFromTheirStart) {
  const std::vector<std::string> days = {"2012\t 1\t 1\t24", "2012\t 1\t 2\t24",
                                         "2012\t 1\t 3\t24"};
  struct Case {
    const char* section;
    int runs; // of the three days
  } cases[] = {
      {"", 1},
      {"[SpinUp]\n1\n0 3\n1\nslope_angle 10 lin\n", 3},
      {"[SpinUp]\n2\n0 3\n1\nslope_angle 10 lin\n", 1},
      {"[SpinUp]\n1\n0 0\n1\nslope_angle 10 lin\n", 0}, // no step at all
  };
  for (const Case& c : cases) {
    AppRun run(torrix::test::ExampleThreeDays() + c.section, true);
    ASSERT_EQ(run.Build(), 0) << c.section;
    EXPECT_EQ(run.app->run(), 0);
    run.app->ClearMemory();
    std::vector<std::string> expected;
    for (int r = 0; r < c.runs; ++r)
      expected.insert(expected.end(), days.begin(), days.end());
    for (const char* table : {"out/precipitation.tab", "out/wind_speed.tab"})
      EXPECT_EQ(TableRows(run.File(table)), expected) << c.section << table;
  }
}

// A first input named "temperature" drives the pre-run over the time range, once, before the
// repetitions of the spin-up.
TEST(Application, TemperaturePreRunGoesOverTheTimeRangeFirst) {
  // The example interpolates the daily mean "temperature" as its fourth input: put it first.
  // The soil model sums it only with heat transfer on, as the example has it.
  const std::string control =
      Replaced(torrix::test::ExampleThreeDays(),
               "[meteo_names]\nprecipitation\ntemperature_max\ntemperature_min\ntemperature\n",
               "[meteo_names]\ntemperature\nprecipitation\ntemperature_max\ntemperature_min\n");
  AppRun run(control + "[SpinUp]\n1\n1 2\n1\nslope_angle 10 lin\n", true);
  ASSERT_EQ(run.Build(), 0);
  EXPECT_EQ(run.app->run(), 0);
  run.app->ClearMemory();
  const std::vector<std::string> texts = run.Texts();
  std::vector<std::string> preRun;
  for (const std::string& text : texts)
    if (text.find("temperature pre-SpinUp") != std::string::npos) preRun.push_back(text);
  EXPECT_EQ(preRun, (std::vector<std::string>{"temperature pre-SpinUp 1.1.2012 24. h ",
                                              "temperature pre-SpinUp 2.1.2012 24. h ",
                                              "temperature pre-SpinUp 3.1.2012 24. h "}));
  auto position = [&](const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) - texts.begin();
  };
  const long ended = position("pre-SpinUp reached end of defined time range. Soil-temperatures "
                              "are going to be set now.");
  EXPECT_LT(ended, static_cast<long>(texts.size()));
  EXPECT_LT(position("temperature pre-SpinUp 3.1.2012 24. h "), ended);
  EXPECT_LT(ended, position("SpinUp reached end of defined time range for run #1, resetting "
                            "inputs and starting again now (repetition 2 of 2)"));
  // The pre-run interpolates the temperature alone: 3 days, then 2 runs of 3 days.
  EXPECT_EQ(TableRows(run.File("out/temperature.tab")).size(), 9u);
  EXPECT_EQ(TableRows(run.File("out/precipitation.tab")).size(), 6u);
}

// A Ctrl-C before the first step opens the menu; its answer line decides: 1 ends the run after
// that step with everything written (also within a spin-up), anything but a digit 1 to 3
// continues. The whole line is the answer.
TEST(Application, CtrlCMenuAnswerDecidesHowTheRunGoesOn) {
  const std::vector<std::string> oneDay = {"2012\t 1\t 1\t24"};
  const std::vector<std::string> threeDays = {"2012\t 1\t 1\t24", "2012\t 1\t 2\t24",
                                              "2012\t 1\t 3\t24"};
  const std::string spinUp = "[SpinUp]\n1\n0 2\n1\nslope_angle 10 lin\n";
  struct Case {
    std::string answers;
    std::string extra; // appended to the control file
    int result;
    std::vector<std::string> rows;
  } cases[] = {
      {"1\n", "", ModellApplication::kCtrlCEnded, oneDay},
      {"1 please\n", spinUp, ModellApplication::kCtrlCEnded, oneDay},
      {"0\n", "", 0, threeDays},
      {"x1\n", "", 0, threeDays},
      {"7\n", "", 0, threeDays},
      {"", "", 0, threeDays}, // no answer at all (end of input) continues
  };
  for (const Case& c : cases) {
    AppRun run(torrix::test::ExampleThreeDays() + c.extra, true);
    ASSERT_EQ(run.Build(), 0);
    std::string answers = c.answers;
    std::FILE* input = fmemopen(answers.data(), answers.size() + 1, "r");
    ASSERT_NE(input, nullptr);
    run.app->menuInput = input;
    torrix::InstallCtrlCHandler();
    std::raise(SIGINT);
    EXPECT_EQ(run.app->run(), c.result) << c.answers;
    EXPECT_EQ(torrix::CtrlCFlag, 0);
    torrix::ResetCtrlCHandler();
    run.app->ClearMemory();
    std::fclose(input);
    EXPECT_EQ(TableRows(run.File("out/precipitation.tab")), c.rows) << c.answers;
    EXPECT_TRUE(std::filesystem::exists(run.File("out/precipitation"))) << c.answers;
  }
}

TEST(Application, TemperaturePreRunNeedsTheTemperatureInputFirst) {
  AppRun run(ApplicationControl() + "[SpinUp]\n1\n1 2\n1\nslope_angle 10 lin\n");
  ASSERT_EQ(run.Build(), 0);
  EXPECT_EQ(run.app->doTemperaturePreSpinUp, 1);
  EXPECT_EQ(ThrownCode([&] { run.app->run(); }), 1035);
  const std::vector<std::string> texts = run.Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2],
            "the temperature pre-run of [SpinUp] in basin.ctl interpolates the first input of "
            "[meteo_names], which lists none; there is no input named temperature: add it first "
            "(no regions should be used for pre-SpinUp)");
  EXPECT_EQ(texts.back(), "Exception in Modellapplication::run() caught!");
}

TEST(Application, TracersAndHydrologicResponseUnitsReachTheModules) {
  const std::string tracers =
      "[substance_transport]\n2   number of tracers\n"
      "Chloride non_radioactive non_evaporating min_conc = 0 max_conc = 250 mg/l soilini = 10 "
      "gwini = 12 statcode = 1 gridcode = 0 path = out/ statext = tab gridext = asc\n"
      "Tritium radioactive half_time = 4500 d non_evaporating min_conc = 0 max_conc = 1 kg/kg "
      "soilini = "
      "0 gwini = 0 statcode = 1 gridcode = 0 path = out/ statext = tab gridext = asc\n";
  AppRun run(
      Replaced(ApplicationControl(), "[substance_transport]\n0   number of tracers\n", tracers) +
      "[SpinUp]\n3\n0 1\n1\nslope_angle 10 lin\n");
  ASSERT_EQ(run.Build({"-dumpmode", "-repairAfterDump"}), 0);
  ModellApplication& app = *run.app;
  ASSERT_EQ(app.tracerCount, 2);
  EXPECT_EQ(app.tracerDefinitions[1].name, "chl");
  EXPECT_EQ(app.tracerDefinitions[2].name, "tri");
  EXPECT_EQ(app.tracerDefinitions[2].half_time, 4500.0);
  EXPECT_EQ(app.tracerIni->initialised, 1);
  // HRU mode and the list of units go to every module.
  EXPECT_EQ(app.SpinUp, 3);
  EXPECT_GT(app.hruList.size(), 1u);
  EXPECT_EQ(app.hruList[1]->id, 1u);
  EXPECT_EQ(app.soil->SpinUp, 3);
  EXPECT_EQ(app.routing->hruData, &app.hruList);
  // The dump options given before the control file reach the soil model.
  EXPECT_TRUE(app.soil->dumpMode);
  EXPECT_FALSE(app.soil->closeAfterDump);
  EXPECT_TRUE(app.soil->repairAfterDump);
  EXPECT_EQ(app.run(), 0);
  app.ClearMemory();
  EXPECT_TRUE(app.hruList.empty());
}

TEST(Application, AFailedSetUpSaysWhereAndReleasesWhatItMade) {
  // The surface routing, made after most modules, switched on in a basin without land use.
  AppRun run(
      Replaced(ApplicationControl(), "[SurfaceRoutingModel]\n0", "[SurfaceRoutingModel]\n1"));
  EXPECT_EQ(run.Build(), 33);
  EXPECT_EQ(run.app, nullptr);
  const std::vector<std::string> texts = run.Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts.back(), "exceptions in ModellApplication::init() caught!");
  EXPECT_NE(texts[texts.size() - 2].find("These data are needed within SurfaceRoutingModel"),
            std::string::npos)
      << texts[texts.size() - 2];
}

} // namespace
