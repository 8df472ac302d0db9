// A run continued from a saved state equals the run that did not stop: the example basin over
// two months in one run, and over the same months as two runs, the second starting from the
// state the first left (the state files with the routing's channels and the soil model's
// flow-time zones and linear storages, the soil model's stacks and grids, the snow and
// interception storages). With 1 process every table row and every grid the second run writes is
// the continuous run's, byte for byte; with 3 the state files of every process are written and
// the restart runs from them, its outputs not compared yet (see the comparison).
#include "tests/support/appcontrol.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::test::CommandResult;
using torrix::test::ReadFile;
using torrix::test::Replaced;
using torrix::test::RunCommand;
using torrix::test::ScratchDir;
using torrix::test::ShellQuote;
namespace fs = std::filesystem;

// The example of 2012 from the first day of firstMonth to the last day of lastMonth, with the
// end states written (write code 1: every step, so the file holds the last) and, with
// readState, the start state read from the run's directory. Months, not the example's years:
// the restart is the same at any date, and the runs stay short enough for every build.
std::string Control(int firstMonth, int lastMonth, bool readState) {
  static const char* lastDay[] = {"31", "29", "31", "30", "31", "30",
                                  "31", "31", "30", "31", "30", "31"};
  std::string c = ReadFile(std::string(TORRIX_EXAMPLES) + "/basin/basin.ctl");
  c = Replaced(c, "$set $endyear = 2015", "$set $endyear = 2012");
  c = Replaced(c, "$set $endmonth = 12", "$set $endmonth = " + std::to_string(lastMonth));
  c = Replaced(c, "$set $endday = 31", std::string("$set $endday = ") + lastDay[lastMonth - 1]);
  c = Replaced(c, "1           starting month in",
               std::to_string(firstMonth) + "           starting month in");
  const char* written[] = {
      "snowstorage_solid   Name of the snow storage grids for\n",
      "snowstorage_liquid  Name of the liquid storage grids for\n",
      "snow_storage_total  name of the total snow storage grid for\n",
      "snow_age        Name of the snow age grid for\n",
      "interception_storage    name interception storage grid for [mm]\n",
      "baseflow               file of the DELTAGW grid\n",
  };
  for (const char* line : written)
    c = Replaced(c, std::string(line) + "0", std::string(line) + "1");
  if (readState) {
    c = Replaced(c, "0                   readgrid forr storage grids for",
                 "1                   readgrid forr storage grids for");
    c = Replaced(c, "0               readgrid parameter for: 0 the buckets start empty",
                 "1               readgrid parameter for: the buckets as the state left them");
    c = Replaced(c, "0                      read control of the start state",
                 "1                      read control of the start state");
  }
  return c;
}

// Runs the example in dir with processes (0: the shared-memory program); the exit status.
int Run(const ScratchDir& dir, const std::string& control, int processes) {
  torrix::test::CopyExample(dir.Path());
  torrix::test::WriteFile(dir.File("basin.ctl"), control);
  torrix::test::WriteFile(dir.File("MpiSpeedFactor.dat"), "1\n");
  std::string program = TORRIX_VZO_BIN;
  if (processes > 0) {
#ifdef TORRIX_MPI_BIN
    program =
        std::string(TORRIX_MPIRUN) + " -np " + std::to_string(processes) + " " + TORRIX_MPI_BIN;
#endif
  }
  const CommandResult run = RunCommand("cd " + ShellQuote(dir.Path()) + " && OMP_NUM_THREADS=1 " +
                                       program + " basin.ctl -diagfile:out/basin.xml </dev/null");
  EXPECT_EQ(run.status, 0) << run.output.substr(run.output.size() > 3000 ? run.output.size() - 3000
                                                                         : 0);
  return run.status;
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The first four words of a table row: its date.
std::string DateOf(const std::string& row) {
  std::istringstream in(row);
  std::string word, date;
  for (int i = 0; i < 4 && in >> word; ++i)
    date += word + " ";
  return date;
}

void ExpectRestartEqualsContinuousRun(int processes, bool compareOutputs = true) {
  ScratchDir whole("restart_whole"), first("restart_first"), second("restart_second");
  // January and February at once, and January, then February from its state: both months
  // with snow and rain, so every store carries water across the restart.
  ASSERT_EQ(Run(whole, Control(1, 2, false), processes), 0);
  ASSERT_EQ(Run(first, Control(1, 1, false), processes), 0);
  // The state the first run left: its state files and its end grids and stacks.
  int stateFiles = 0;
  for (const auto& entry : fs::directory_iterator(first.File("out"))) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("storage.ftz_", 0) == 0) {
      ++stateFiles;
      // Process 0's file holds the routing's block first, every file the soil model's.
      const std::string text = ReadFile(entry.path().string());
      EXPECT_NE(text.find("[unsatzon_model]\n"), std::string::npos) << name;
      EXPECT_EQ(text.rfind("[routing_model]\n", 0) == 0, name == "storage.ftz_0") << name;
    }
    if (name.find('.') == std::string::npos || name.rfind("storage.ftz_", 0) == 0)
      fs::copy_file(entry.path(), second.File(name));
  }
  EXPECT_EQ(stateFiles, processes > 0 ? processes : 1);
  ASSERT_EQ(Run(second, Control(2, 2, true), processes), 0);
  // With several processes the outputs are not compared yet: the start-state grids of snow,
  // interception and soil read back do not give the cells of processes 1 and up their saved
  // state (README, what the model does not do).
  if (!compareOutputs) return;

  int tables = 0, grids = 0;
  for (const auto& entry : fs::directory_iterator(second.File("out"))) {
    const std::string name = entry.path().filename().string();
    const std::string other = whole.File("out/" + name);
    if (name == "basin.xml" || name.rfind("storage.ftz_", 0) == 0) continue;
    ASSERT_TRUE(fs::exists(other)) << name;
    if (name.size() > 4 && (name.ends_with(".tab") || name == "points.txt")) {
      // Table rows of the second year, as the continuous run wrote them from that date on.
      const std::vector<std::string> rows = Lines(entry.path().string());
      const std::vector<std::string> all = Lines(other);
      const std::size_t header = 3;
      if (rows.size() <= header) continue;
      std::size_t at = 0;
      while (at < all.size() && DateOf(all[at]) != DateOf(rows[header]))
        ++at;
      ASSERT_LT(at, all.size()) << name << ": no row of " << DateOf(rows[header]);
      for (std::size_t i = header; i < rows.size(); ++i)
        ASSERT_EQ(rows[i], all[at + i - header]) << name << " row " << i;
      ++tables;
    } else {
      EXPECT_EQ(ReadFile(entry.path().string()), ReadFile(other)) << name;
      ++grids;
    }
  }
  EXPECT_GT(tables, 10);
  EXPECT_GT(grids, 10);
}

TEST(RestartFromState, OneProcess) {
  ExpectRestartEqualsContinuousRun(0);
}

TEST(RestartFromState, ThreeProcesses) {
#ifdef TORRIX_MPI_BIN
  ExpectRestartEqualsContinuousRun(3, false);
#else
  GTEST_SKIP() << "no distributed program in this build";
#endif
}

// A state file that cannot be written ends the run with its code after the run's other output,
// and the name keeps the file it held.
TEST(RestartFromState, AStateFileThatCannotBeWrittenEndsTheRunWithItsCode) {
  ScratchDir dir("restart_unwritable");
  std::string control = Control(1, 1, false);
  control = Replaced(control, "$set $endday = 31", "$set $endday = 5");
  torrix::test::CopyExample(dir.Path());
  torrix::test::WriteFile(dir.File("basin.ctl"), control);
  torrix::test::WriteFile(dir.File("out/storage.ftz_0"), "the state of an earlier run\n");
  fs::create_directory(dir.File("out/storage.ftz_0.tmp"));
  const CommandResult run = RunCommand("cd " + ShellQuote(dir.Path()) + " && " + TORRIX_VZO_BIN +
                                       " basin.ctl -diagfile:out/basin.xml </dev/null");
  EXPECT_EQ(run.status, 64) << run.output.substr(run.output.size() > 2000 ? run.output.size() - 2000
                                                                          : 0);
  EXPECT_NE(run.output.find("the routing could not write the state file out/storage.ftz_0: cannot "
                            "create out/storage.ftz_0.tmp"),
            std::string::npos);
  EXPECT_NE(run.output.find("the soil model could not write the state file out/storage.ftz_0"),
            std::string::npos);
  EXPECT_EQ(ReadFile(dir.File("out/storage.ftz_0")), "the state of an earlier run\n");
  EXPECT_TRUE(fs::exists(dir.File("out/qg.tab")));
}

} // namespace
