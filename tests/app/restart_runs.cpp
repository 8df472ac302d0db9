// A run continued from a saved state equals the run that did not stop: the example basin over
// its first ten days in one run, and over the same days as two runs, the second starting from the
// state the first left after five days (the state files with the routing's channels, reservoirs
// and lakes and the soil model's flow-time zones and linear storages, the soil model's stacks and
// grids with the lakes' ponds, the snow and interception storages). With 1 and with 3 processes
// every table row and every grid the second run writes is the continuous run's, byte for byte. A
// damaged, mismatched or missing state ends the set-up with its code and message before the
// first step.
#include "tests/support/appcontrol.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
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

// The example of 2012 from firstDay of January to lastDay of January, with the end states
// written (write code 1: every step, so the file holds the last) and, with readState, the start
// state read from the run's directory. Days, not the example's years: the restart is the same at
// any date, and the runs stay short enough for every build.
std::string Control(int firstDay, int lastDay, bool readState) {
  std::string c = ReadFile(std::string(TORRIX_EXAMPLES) + "/basin/basin.ctl");
  c = Replaced(c, "$set $endyear = 2015", "$set $endyear = 2012");
  c = Replaced(c, "$set $endmonth = 12", "$set $endmonth = 1");
  c = Replaced(c, "$set $endday = 31", "$set $endday = " + std::to_string(lastDay));
  c = Replaced(c, "1           starting day in",
               std::to_string(firstDay) + "           starting day in");
  // The example writes its whole start state (write code 1) as shipped.
  // The discharge routing on (whatever the example says): its channels' state is the state
  // file's first block.
  c = torrix::test::WithRouting(c, true);
  if (readState) {
    c = Replaced(c, "0                   readgrid forr storage grids for",
                 "1                   readgrid forr storage grids for");
    c = Replaced(c, "0               readgrid parameter for: 0 the buckets start empty",
                 "1               readgrid parameter for: the buckets as the state left them");
    // The lakes' volumes from their ponds as the state left them.
    c = Replaced(c, "0       readgrids for: 0 the lakes start from V0",
                 "1       readgrids for: the lakes' volumes from their ponds");
    c = Replaced(c, "0                      read control of the start state",
                 "1                      read control of the start state");
    c = Replaced(c, "0       grid read parameter in: 0 the heads start at the soil's water table",
                 "1       grid read parameter in: the heads as the first run left them");
  }
  return c;
}

// Runs the example in dir with processes (0: the shared-memory program).
CommandResult RunExample(const ScratchDir& dir, const std::string& control, int processes) {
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
  return RunCommand("cd " + ShellQuote(dir.Path()) + " && OMP_NUM_THREADS=1 " + program +
                    " basin.ctl -diagfile:out/basin.xml </dev/null");
}

std::string Tail(const std::string& text) {
  return text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
}

// As RunExample; the exit status, which must be 0.
int RunToEnd(const ScratchDir& dir, const std::string& control, int processes) {
  const CommandResult run = RunExample(dir, control, processes);
  EXPECT_EQ(run.status, 0) << Tail(run.output);
  return run.status;
}

// Copies the state a run left in from/out (its state files and its end grids and stacks) into
// the directory to; the number of state files.
int CopyState(const ScratchDir& from, const ScratchDir& to) {
  int stateFiles = 0;
  for (const auto& entry : fs::directory_iterator(from.File("out"))) {
    const std::string name = entry.path().filename().string();
    const bool stateFile = name.rfind("storage.ftz_", 0) == 0;
    if (stateFile) {
      ++stateFiles;
      // Process 0's file holds the routing's block first, every file the soil model's.
      const std::string text = ReadFile(entry.path().string());
      EXPECT_NE(text.find("[unsatzon_model]\n"), std::string::npos) << name;
      EXPECT_EQ(text.rfind("[routing_model]\n", 0) == 0, name == "storage.ftz_0") << name;
    }
    if (name.find('.') == std::string::npos || stateFile)
      fs::copy_file(entry.path(), to.File(name), fs::copy_options::overwrite_existing);
  }
  return stateFiles;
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

void ExpectRestartEqualsContinuousRun(int processes) {
  ScratchDir whole("restart_whole"), first("restart_first"), second("restart_second");
  // 1 to 10 January at once, and 1 to 5 January, then 6 to 10 from its state: the state holds
  // the snow of the 4th and the water of its rain on its way through the soils, the channels and
  // the lakes, and the second run melts that snow and takes new rain, so every store carries
  // water across the restart.
  ASSERT_EQ(RunToEnd(whole, Control(1, 10, false), processes), 0);
  ASSERT_EQ(RunToEnd(first, Control(1, 5, false), processes), 0);
  EXPECT_EQ(CopyState(first, second), processes > 0 ? processes : 1);
  ASSERT_EQ(RunToEnd(second, Control(6, 10, true), processes), 0);

  int tables = 0, grids = 0;
  for (const auto& entry : fs::directory_iterator(second.File("out"))) {
    const std::string name = entry.path().filename().string();
    const std::string other = whole.File("out/" + name);
    // The diagnostics (one file per process) tell of the run, not of its results; the state
    // files the second run leaves are the whole run's end state.
    if (name.ends_with(".xml")) continue;
    ASSERT_TRUE(fs::exists(other)) << name;
    // The soil model's control-point tables have one header line, the others (statistics,
    // points.txt, the reservoir's and the town supply's tables) three.
    const bool pointTable = name.starts_with("point_") && name.ends_with(".txt");
    if (name.size() > 4 && (name.ends_with(".tab") || name.ends_with(".txt"))) {
      // Table rows of the second run, as the continuous run wrote them from that date on.
      const std::vector<std::string> rows = Lines(entry.path().string());
      const std::vector<std::string> all = Lines(other);
      const std::size_t header = pointTable ? 1 : 3;
      if (rows.size() <= header) continue;
      std::size_t at = 0;
      while (at < all.size() && DateOf(all[at]) != DateOf(rows[header]))
        ++at;
      ASSERT_LT(at, all.size()) << name << ": no row of " << DateOf(rows[header]);
      // The same header, and every row from that date to the end.
      for (std::size_t i = 0; i < header; ++i)
        ASSERT_EQ(rows[i], all[i]) << name << " header line " << i;
      ASSERT_EQ(rows.size() - header, all.size() - at) << name;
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
  ExpectRestartEqualsContinuousRun(3);
#else
  GTEST_SKIP() << "no distributed program in this build";
#endif
}

// Text cut after the first occurrence of mark that follows the n-th occurrence of it before
// (n from 1; mark kept); the text as it is when mark is missing.
std::string CutAfter(const std::string& text, const std::string& mark, int n = 1) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) {
    at = text.find(mark, i == 0 ? 0 : at + mark.size());
    EXPECT_NE(at, std::string::npos) << mark;
    if (at == std::string::npos) return text;
  }
  return text.substr(0, at + mark.size());
}

// The soil model's block and what comes before it (process 0: the routing's).
std::string SoilBlock(const std::string& text) {
  return text.substr(text.find("[unsatzon_model]"));
}
std::string RoutingBlock(const std::string& text) {
  return text.substr(0, text.find("[unsatzon_model]"));
}

void Edit(const std::string& path, const std::function<std::string(const std::string&)>& edit) {
  torrix::test::WriteFile(path, edit(ReadFile(path)));
}

// A binary stack with another level count in its header (the twelfth double).
std::string WithLevels(std::string stack, double levels) {
  EXPECT_GE(stack.size(), 12 * sizeof(double));
  if (stack.size() >= 12 * sizeof(double))
    std::memcpy(stack.data() + 11 * sizeof(double), &levels, sizeof(double));
  return stack;
}

// A state that is cut short, carries a wrong label, another layer or subbasin count, was
// written by another number of processes or lacks a process's file ends the set-up with its
// code and message: no step is computed from it, no table gets a row.
TEST(RestartFromState, ADamagedStateEndsTheSetUpWithItsCodeAndMessage) {
  // The states two days leave, written with one process and with three.
  const std::string control = Control(1, 2, false);
  // The restart continues with the step after the state's: 3 and 4 January.
  const std::string restart = Control(3, 4, true);
  ScratchDir serial("restart_damaged_1");
  ASSERT_EQ(RunToEnd(serial, control, 0), 0);
#ifdef TORRIX_MPI_BIN
  ScratchDir distributed("restart_damaged_3");
  ASSERT_EQ(RunToEnd(distributed, control, 3), 0);
#endif

  using Damage = std::function<void(const ScratchDir&)>;
  auto inFile = [](const std::string& name, std::function<std::string(const std::string&)> edit) {
    return Damage([name, edit](const ScratchDir& dir) { Edit(dir.File(name), edit); });
  };
  const char* zoneLine = "(zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)\n";
  const char* bufferLine = "(tracer/flow index and tributary subbasin)\n";
  struct Case {
    const char* what;
    int writers; // processes that wrote the state (0: the shared-memory program)
    int readers; // processes of the restart
    Damage damage;
    int code;
    std::vector<std::string> message; // parts of the message on the screen, in this order
  };
  const std::vector<Case> cases = {
      {"the soil block cut inside its flow-time zones",
       0,
       0,
       inFile("storage.ftz_0", [&](const std::string& t) { return CutAfter(t, zoneLine, 3); }),
       71,
       {"error in storage file content reading number of fields for zonal statistics QI",
        "storage.ftz_0"}},
      {"the soil block cut before its process count",
       0,
       0,
       inFile("storage.ftz_0",
              [](const std::string& t) { return t.substr(0, t.find('\n', t.rfind("(QIi[")) + 1); }),
       71,
       {"error in storage file content reading number of processes (soil model): the file "
        "ends where a number belongs (a file cut short)",
        "storage.ftz_0"}},
      {"the routing block cut inside a translation buffer",
       0,
       0,
       inFile("storage.ftz_0",
              [&](const std::string& t) {
                return CutAfter(RoutingBlock(t), bufferLine, 2) + "0.5 0.25\n" + SoilBlock(t);
              }),
       71,
       {"error in storage file content reading translation buffer (routing): no finite "
        "number at \"[unsatzon_model]\"",
        "storage.ftz_0"}},
      {"a wrong soil label",
       0,
       0,
       inFile("storage.ftz_0",
              [](const std::string& t) {
                return Replaced(t, "[unsatzon_model]", "[unsatzone_model]");
              }),
       71,
       {"error locking for the section [unsatzon_model] in ", "storage.ftz_0"}},
      {"a wrong routing label",
       0,
       0,
       inFile(
           "storage.ftz_0",
           [](const std::string& t) { return Replaced(t, "[routing_model]", "[routing_modle]"); }),
       71,
       {"error looking for the section routing_model in ", "storage.ftz_0"}},
      {"another subbasin count",
       0,
       0,
       inFile("storage.ftz_0",
              [](const std::string& t) {
                return Replaced(t, "9 (number of subasins)", "8 (number of subasins)");
              }),
       71,
       {"error in storage file content reading number of subbasins:\nvalue in actual "
        "control is:   9\nbut value in storage file is: 8"}},
      {"another layer count in the water contents",
       0,
       0,
       inFile("theta", [](const std::string& t) { return WithLevels(t, 7.0); }),
       13,
       {"wrong number of levels in stack theta (there are 7 level, it must be 8"}},
#ifdef TORRIX_MPI_BIN
      {"written by three processes, read by one",
       3,
       0,
       Damage([](const ScratchDir&) {}),
       71,
       {"the state files were written by 3 processes and this run has 1", "run with 3 processes"}},
      {"the file of the last process missing",
       3,
       3,
       Damage([](const ScratchDir& dir) { fs::remove(dir.File("storage.ftz_2")); }),
       64,
       {"error opening storage content file ", "storage.ftz_2"}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("restart_damaged");
#ifdef TORRIX_MPI_BIN
    CopyState(c.writers > 0 ? distributed : serial, dir);
#else
    CopyState(serial, dir);
#endif
    c.damage(dir);
    const CommandResult run = RunExample(dir, restart, c.readers);
    EXPECT_EQ(run.status, c.code) << Tail(run.output);
    std::size_t at = 0;
    for (const std::string& part : c.message) {
      at = run.output.find(part, at);
      ASSERT_NE(at, std::string::npos) << part << "\n" << Tail(run.output);
    }
    // No step: every table holds its header at most.
    for (const auto& entry : fs::directory_iterator(dir.File("out"))) {
      if (entry.path().extension() == ".tab") {
        EXPECT_LE(Lines(entry.path().string()).size(), 3u) << entry.path().filename();
      }
    }
  }
}

// A state file that cannot be written ends the run with its code after the run's other output,
// and the name keeps the file it held.
TEST(RestartFromState, AStateFileThatCannotBeWrittenEndsTheRunWithItsCode) {
  ScratchDir dir("restart_unwritable");
  const std::string control = Control(1, 5, false);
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
