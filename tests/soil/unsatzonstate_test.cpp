// The state file in the application's set-up: with read control 1 the soil model reads its
// block while the modules are linked; a good file is taken, a damaged one ends the set-up with
// its code and message, so that nothing runs on from it.
#include "core/statefile.h"
#include "soil/unsatzon.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using torrix::test::AppRun;
using torrix::test::ReadFile;
using torrix::test::Replaced;
using torrix::test::WriteFile;

// The example with the soil model on (flow control 1) and the given read control.
std::string SoilOnControl(int readControl) {
  // The state files here hold the soil model's block alone: the routing, which would look for
  // its own block first, stays off (the restart test reads both).
  return torrix::test::WithRouting(
      torrix::test::WithSoilStateRead(torrix::test::ExampleThreeDays(), readControl), false);
}

TEST(SoilStateFileInTheSetUp, AGoodFileIsTakenADamagedOneEndsTheSetUp) {
  // A first set-up leaves its start state (out/) and, written here, a state file.
  // Its base flow grid (write code 1), which no step has written yet, is any grid of the basin:
  // the state file records the grids as they are on disk when it is written.
  AppRun first(SoilOnControl(0), true);
  ASSERT_EQ(first.Build(), 0);
  std::filesystem::copy_file(first.File("out/gw_distance"), first.File("out/baseflow"),
                             std::filesystem::copy_options::overwrite_existing);
  // The soil temperatures (write code 1), which the set-up does not write, are read as well.
  unsatzonmodellklasse& soil = *first.app->soil;
  soil.WriteStackOutput(soil.Owned("Soil_Temperature_Stack")->index);
  first.app->soil->WriteStorageFile(false);
  const std::string state = ReadFile(first.File("out/storage.ftz_0"));
  const std::string outDir = first.File("out");

  struct Case {
    const char* what;
    std::string text;
    int code;
    std::string fatal; // the start of the FATAL message
  } const cases[] = {
      {"as written", state, 0, ""},
      {"a corrupt control value", Replaced(state, "(kelsqi in min)\n", "(kelsqi in min)\n1x "), 71,
       "FATAL: error in storage file content reading flussdichte (soil model): no finite number at "
       "\"1x "},
      {"another subbasin count", Replaced(state, " (number of subasins)", "1 (number of subasins)"),
       71,
       "FATAL: error in storage file content reading number of subbasins:\nvalue in actual "
       "control is:   "},
      {"cut short", state.substr(0, state.size() - 60), 71,
       "FATAL: error in storage file content reading "},
      {"no block", "[routing_model]\n\n", 71,
       "FATAL: error locking for the section [unsatzon_model] in ./storage.ftz_0"},
  };
  for (const Case& c : cases) {
    AppRun run(SoilOnControl(1), true);
    for (const auto& entry : std::filesystem::directory_iterator(outDir))
      if (entry.is_regular_file())
        std::filesystem::copy_file(entry.path(), run.File(entry.path().filename().string()),
                                   std::filesystem::copy_options::overwrite_existing);
    WriteFile(run.File("storage.ftz_0"), c.text);
    EXPECT_EQ(run.Build(), c.code) << c.what;
    const auto fatal = run.diag.Lines(0);
    if (c.code == 0) {
      EXPECT_TRUE(fatal.empty()) << c.what << "\n" << fatal.front();
      continue;
    }
    ASSERT_FALSE(fatal.empty()) << c.what;
    // The file holds the message without its level word.
    EXPECT_NE(fatal.front().find(diagstream::EscapeForFile(c.fatal.substr(7))), std::string::npos)
        << c.what << "\n"
        << fatal.front();
  }
}

} // namespace
