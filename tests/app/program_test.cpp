// The programs as a user starts them: command line, banner, exit codes, diagnostics file.
#include "tests/support/appcontrol.h"
#include "tests/support/settingcases.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using torrix::test::CommandResult;
using torrix::test::RunCommand;
using torrix::test::ScratchDir;
using torrix::test::ShellQuote;

CommandResult RunIn(const std::string& dir, const std::string& arguments) {
  return RunCommand("cd " + ShellQuote(dir) + " && " + TORRIX_VZO_BIN + " " + arguments +
                    " </dev/null");
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Program, NoArgumentsPrintsUsageAndEnds2) {
  ScratchDir dir("prog");
  CommandResult run = RunIn(dir.Path(), "");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_TRUE(Contains(run.output, "Torrix-Kavel (OpenMP) "));
  EXPECT_TRUE(Contains(run.output, "Version: Richards "));
  EXPECT_TRUE(Contains(run.output, "usage: torrixvz[o]<32|64>|torrixmpi64 <1-st cntrl-file>"));
  EXPECT_TRUE(Contains(run.output, "-repairAfterDump: let Torrix try to repair"));
  EXPECT_TRUE(Contains(run.output, "Exception 2 caught at top level!"));
  EXPECT_TRUE(Contains(run.output, "Program aborted with exit code 2"));
  EXPECT_FALSE(Contains(run.output, "$"));
  EXPECT_TRUE(torrix::test::XmlWellFormed(dir.File("Torrix_Diag.xml")));
}

TEST(Program, OptionsOnlyEndsWithZero) {
  struct Case {
    std::string arguments;
    std::string diagFile;
    bool hasDebugLines;
  } cases[] = {
      {"-diagfile:d.xml", "d.xml", true},
      {"-diaglevel:warning -diagfile:w.xml", "w.xml", false},
      {"-diaglevel:SKIP -diagfile:s.xml", "s.xml", true}, // unknown word: DEBUG
      {"-dumpmode -closeAfterDump -diagfile:x.xml -repairAfterDump", "x.xml", true},
  };
  for (const Case& c : cases) {
    ScratchDir dir("prog");
    CommandResult run = RunIn(dir.Path(), c.arguments);
    EXPECT_EQ(run.status, 0) << c.arguments << "\n" << run.output;
    EXPECT_TRUE(Contains(run.output, "exitcode 0")) << run.output;
    EXPECT_TRUE(Contains(run.output, "o.k.\n\nthe end.")) << run.output;
    std::string file = dir.File(c.diagFile);
    ASSERT_TRUE(std::filesystem::exists(file)) << c.arguments;
    EXPECT_TRUE(torrix::test::XmlWellFormed(file));
    EXPECT_EQ(Contains(torrix::test::ReadFile(file), "level=\"4\""), c.hasDebugLines)
        << c.arguments;
  }
}

// What a user may ask for that this version does not do: said, never passed over in silence.
TEST(Program, RequestsThatCannotBeMetAreSaid) {
  using torrix::test::ExampleTenDays;
  using torrix::test::Replaced;
  struct Case {
    torrix::test::SettingCase setting;
    std::string options;
  } cases[] = {
      {{"both grid forms asked for",
        Replaced(ExampleTenDays(), "WriteAsciiGrids = 0", "WriteAsciiGrids = 1"), 0,
        "of basin.ctl ([output_interval]): a grid or stack is written in one form only, so "
        "every one is written as text"},
       ""},
  };
  for (const Case& c : cases)
    torrix::test::RunSettingCase(c.setting, c.options);
}

// The dump mode on the example with a base flow beyond its bounds: subbasin 82 pours
// 1e12 mm per day into its columns (kelsqlat negative: the same at every depth), 1e12 /
// (4 sub-steps x 2.16e7 mm per m/s) = 11574 m/s. Its first cell in row-major order in
// zones.asc is row 156, column 109. Each row stops at its first dump, and the run after the
// cell loop of its first sub-step.
TEST(Program, DumpModeStopsAfterTheCellLoop) {
  using torrix::test::ExampleTenDays;
  using torrix::test::Replaced;
  const std::string pouring =
      Replaced(Replaced(torrix::test::WithoutGroundwater(ExampleTenDays()),
                        "1   1                  kelsqlat", "1   -1                 kelsqlat"),
               "2   2                  QB-Red.Faktor", "2   -1e12              QB-Red.Faktor");
  const std::string firstDump = "dgw_dump_row_156_col_109_substep_1_2012010124.dmp";
  struct Case {
    torrix::test::SettingCase setting;
    std::string options;
  } cases[] = {
      {{"close after the dump", pouring, 199,
        " a dumpfile has been written and Torrix aborts now."},
       "-dumpmode -closeAfterDump"},
      {{"close and repair: closed", pouring, 199,
        " a dumpfile has been written and Torrix aborts now."},
       "-dumpmode -closeAfterDump -repairAfterDump"},
      // The file's name taken by a folder: the run stops though the cell would be repaired.
      {{"a dump file that cannot be written",
        pouring,
        65,
        "the dump file " + firstDump +
            " (in the working directory) of the cell in row 156, "
            "column 109, cell sub-step 1 cannot be written",
        {{firstDump + "/", ""}}},
       "-dumpmode -repairAfterDump"},
  };
  for (const Case& c : cases)
    torrix::test::RunSettingCase(c.setting, c.options);
}

TEST(Program, SecondDiagfileWinsAndTheFirstIsAControlFile) {
  ScratchDir dir("prog");
  CommandResult run = RunIn(dir.Path(), "-diagfile:first.xml -diagfile:second.xml");
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(Contains(run.output, "error opening -diagfile:first.xml")) << run.output;
  EXPECT_TRUE(std::filesystem::exists(dir.File("second.xml")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("first.xml")));
}

// Every control file of the command line is simulated in turn; an error in one ends the run.
TEST(Program, SimulatesEachControlFileInTurn) {
  ScratchDir dir("prog");
  torrix::test::CopyWatershed(dir.Path());
  torrix::test::WriteFile(dir.File("a.ctl"), torrix::test::ApplicationControl());
  torrix::test::WriteFile(dir.File("b.ctl"), torrix::test::ApplicationControl());
  torrix::test::WriteFile(dir.File("c.ctl"),
                          torrix::test::Replaced(torrix::test::ApplicationControl(),
                                                 "[SurfaceRoutingModel]\n0",
                                                 "[SurfaceRoutingModel]\n1"));
  auto count = [](const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++n;
    return n;
  };
  CommandResult run = RunIn(dir.Path(), "a.ctl -diagfile:d.xml b.ctl");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(count(run.output, "end of initialization reached..."), 2) << run.output;
  EXPECT_EQ(count(run.output, "reached end of simulation sucessfully"), 2);
  EXPECT_TRUE(Contains(run.output, "exitcode 0"));
  EXPECT_TRUE(std::filesystem::exists(dir.File("b.ctl_0.$$$")));
  EXPECT_TRUE(torrix::test::XmlWellFormed(dir.File("d.xml")));

  run = RunIn(dir.Path(), "a.ctl c.ctl b.ctl -diagfile:e.xml");
  EXPECT_EQ(run.status, 33) << run.output;
  EXPECT_EQ(count(run.output, "reached end of simulation sucessfully"), 1) << run.output;
  EXPECT_TRUE(Contains(run.output, "Program aborted with exit code 33"));
  EXPECT_FALSE(Contains(run.output, "exitcode"));
  const std::string file = torrix::test::ReadFile(dir.File("e.xml"));
  EXPECT_TRUE(
      Contains(file, "<line level=\"0\" description= \"Exception 33 caught at top level!\"/>"));
  EXPECT_TRUE(torrix::test::XmlWellFormed(dir.File("e.xml")));
}

TEST(Program, NoWritableDiagnosticsFileEnds320) {
  // Nobody, not even root, can create files in /proc. The exit status carries 320 modulo 256.
  CommandResult run = RunIn("/proc", "-diagfile:/no/such/dir/d.xml");
  EXPECT_EQ(run.status, 320 % 256) << run.output;
  EXPECT_TRUE(Contains(run.output, "error opening diagnostics output file /no/such/dir/d.xml"));
  EXPECT_TRUE(Contains(run.output, "Error opening diagnostics output file Torrix_Diag.xml"));
  EXPECT_TRUE(Contains(run.output, "(mpi-rank  0) Exception 320 caught at top level!\n"));
  EXPECT_TRUE(Contains(run.output, "(mpi-rank  0) Program aborted with exit code 320\n"));
}

// Idle OpenMP threads sleep unless the user says how they wait: the runtime's spin count, as it
// shows its settings, is 0 by default.
TEST(Program, IdleThreadsSleepUnlessTheUserChoosesHowTheyWait) {
  struct Case {
    std::string environment;
    std::string spinCount;
  } cases[] = {
      {"", "'0'"},
      {"OMP_WAIT_POLICY=active", "'30000000000'"},
      {"GOMP_SPINCOUNT=1000", "'1000'"},
  };
  for (const Case& c : cases) {
    ScratchDir dir("prog");
    CommandResult run =
        RunCommand("cd " + ShellQuote(dir.Path()) +
                   " && env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT OMP_DISPLAY_ENV=verbose " +
                   c.environment + " " + TORRIX_VZO_BIN + " </dev/null");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_TRUE(Contains(run.output, "GOMP_SPINCOUNT = " + c.spinCount)) << c.environment << "\n"
                                                                         << run.output;
    // The program ran once: the banner is not repeated.
    EXPECT_EQ(run.output.find("Torrix-Kavel (OpenMP) "),
              run.output.rfind("Torrix-Kavel (OpenMP) "));
  }
}

// A file that stops taking bytes (here a file-size limit of 1 KiB, reached by the banner) loses
// messages: the run goes on to its end, then ends with the code of an unwritable file.
// (ulimit -f counts blocks of 512 bytes in some shells, of 1024 in others.)
TEST(Program, DiagnosticsFileThatFillsUpEnds320) {
  ScratchDir dir("prog");
  CommandResult run =
      RunCommand("cd " + ShellQuote(dir.Path()) + " && (trap '' XFSZ; ulimit -f 1; " +
                 TORRIX_VZO_BIN + " -diagfile:d.xml </dev/null)");
  EXPECT_EQ(run.status, 320 % 256) << run.output;
  EXPECT_TRUE(Contains(run.output, "\n(mpi-rank  0) Error writing diagnostics output file d.xml: "
                                   "File too large\n"))
      << run.output;
  EXPECT_TRUE(Contains(run.output, "(mpi-rank  0) Program aborted with exit code 320\n"));
  EXPECT_LE(std::filesystem::file_size(dir.File("d.xml")), 1024u); // blocks of 512 or 1024 bytes
}

#ifdef TORRIX_MPI_BIN
// The processes of a run split the processors they were given between them; a user's
// OMP_NUM_THREADS wins.
TEST(Program, ProcessesShareTheProcessorsTheyWereGiven) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) allowed.push_back(cpu);
  const int all = static_cast<int>(allowed.size());
  ASSERT_GE(all, 2);
  const std::string two = std::to_string(allowed[0]) + "," + std::to_string(allowed[1]);
  struct Case {
    std::string processors; // given to taskset, empty: all of the test's
    int processes;
    std::string threadsVariable;
    int threads;
  } cases[] = {
      {"", 2, "", std::max(1, all / 2)},
      {two, 1, "", 2},
      {two, 3, "", 1},
      {two, 2, "3", 3},
  };
  for (const Case& c : cases) {
    ScratchDir dir("prog");
    std::filesystem::create_directory(dir.File("out"));
    const std::string pin = c.processors.empty() ? "" : "taskset -c " + c.processors + " ";
    const std::string threads = c.threadsVariable.empty()
                                    ? "env -u OMP_NUM_THREADS "
                                    : "OMP_NUM_THREADS=" + c.threadsVariable + " ";
    CommandResult run = RunCommand("cd " + ShellQuote(dir.Path()) + " && " + threads + pin +
                                   TORRIX_MPIRUN + " -np " + std::to_string(c.processes) + " " +
                                   TORRIX_MPI_BIN + " -diagfile:out/run.xml </dev/null");
    ASSERT_EQ(run.status, 0) << run.output;
    for (int p = 0; p < c.processes; ++p)
      EXPECT_TRUE(Contains(run.output, "*** There are " + std::to_string(c.threads) +
                                           " OpenMP threads total for MPI process " +
                                           std::to_string(p)))
          << c.processors << " " << c.processes << " " << c.threadsVariable << "\n"
          << run.output;
  }
}

TEST(Program, DistributedBuildReportsEveryProcess) {
  ScratchDir dir("prog");
  std::filesystem::create_directory(dir.File("out"));
  CommandResult run =
      RunCommand("cd " + ShellQuote(dir.Path()) + " && OMP_NUM_THREADS=2 " + TORRIX_MPIRUN +
                 " -np 3 " + TORRIX_MPI_BIN + " -diagfile:out/run.xml </dev/null");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "Torrix-Kavel (MPI) "));
  EXPECT_TRUE(Contains(run.output, "this is the MPI-Version of Torrix, here is instance 1 of 3"));
  EXPECT_TRUE(Contains(run.output, "this is the MPI-Version of Torrix, here is instance 2 of 3"));
  EXPECT_TRUE(Contains(run.output, "this is the MPI-Version of Torrix, here is instance 3 of 3"));
  for (int p = 0; p < 3; ++p)
    EXPECT_TRUE(Contains(run.output, "*** There are 2 OpenMP threads total for MPI process " +
                                         std::to_string(p)))
        << run.output;
  EXPECT_TRUE(torrix::test::XmlWellFormed(dir.File("out/run_0.xml")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("out/run_1.xml")));
}

// The external coupling works with one process only.
TEST(Program, CouplingWithSeveralProcessesEnds1009) {
  ScratchDir dir("prog");
  torrix::test::CopyWatershed(dir.Path());
  torrix::test::WriteFile(dir.File("c.ctl"),
                          torrix::test::ApplicationControl() +
                              "[ExternalCoupling]\n1   Coupling mode\next.sem\n1000\nD\n1440\n"
                              "0\n0\n0\ntorrix.sem\ndone\n");
  CommandResult run = RunCommand("cd " + ShellQuote(dir.Path()) + " && " + TORRIX_MPIRUN +
                                 " -np 2 " + TORRIX_MPI_BIN + " c.ctl </dev/null");
  EXPECT_EQ(run.status, 1009 % 256) << run.output;
  EXPECT_TRUE(Contains(run.output, "external coupling does not work when running in MPI mode "
                                   "with more than 1 instance (i.e. you should use the "
                                   "non-MPI-version)"))
      << run.output;
  EXPECT_TRUE(Contains(run.output, "Program aborted with exit code 1009")) << run.output;
}

TEST(Program, DistributedErrorAbortsEveryProcess) {
  ScratchDir dir("prog");
  CommandResult run = RunCommand("cd " + ShellQuote(dir.Path()) + " && " + TORRIX_MPIRUN +
                                 " -np 2 " + TORRIX_MPI_BIN + " </dev/null");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_TRUE(Contains(run.output, "usage: torrixvz[o]<32|64>|torrixmpi64"));
  // The failure of process 1 is not silent either.
  EXPECT_TRUE(Contains(run.output, "(mpi-rank  1) Exception 2 caught at top level!")) << run.output;
}
#endif

} // namespace
