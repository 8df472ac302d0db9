// The example basin (examples/basin) with the soil model switched on, run by the programs: the
// shared-memory program on 1 and 8 threads and the distributed program on 1 and 3 processes.
// Every run sets the soil model up, writes its start state and runs two days (the second starts
// from a state the layouts computed); the state files are the same byte for byte.
#include "tests/support/appcontrol.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torrix::test::CommandResult;
using torrix::test::ReadFile;
using torrix::test::Replaced;
using torrix::test::RunCommand;
using torrix::test::ScratchDir;
using torrix::test::ShellQuote;

// The files of the start state (write code 1 in the example's section).
constexpr const char* kStateFiles[] = {"theta",       "hydraulic_heads", "geodetic_heads",
                                       "gw_distance", "gw_level",        "gw_theta"};

struct Layout {
  const char* name;
  bool distributed;
  int processes;
  int threads;
};

// The state files of one run of the example with the soil model on; empty when the program is
// not built.
std::vector<std::string> RunWithSoilModel(const Layout& layout) {
  ScratchDir dir(std::string("soilrun_") + layout.name);
  const std::string control =
      Replaced(torrix::test::ExampleThreeDays(torrix::test::CopyExample(dir.Path())),
               "$set $endday = 3", "$set $endday = 2");
  torrix::test::WriteFile(dir.File("basin.ctl"), control);
  std::string program = TORRIX_VZO_BIN;
  if (layout.distributed) {
#ifdef TORRIX_MPI_BIN
    program = std::string(TORRIX_MPIRUN) + " -np " + std::to_string(layout.processes) + " " +
              TORRIX_MPI_BIN;
    torrix::test::WriteFile(dir.File("MpiSpeedFactor.dat"), "1\n");
#else
    return {};
#endif
  }
  const CommandResult run = RunCommand(
      "cd " + ShellQuote(dir.Path()) + " && OMP_NUM_THREADS=" + std::to_string(layout.threads) +
      " " + program + " basin.ctl -diagfile:out/basin.xml </dev/null");
  // The exit status keeps the low 8 bits of the code.
  EXPECT_EQ(run.status, 0) << layout.name << "\n" << run.output;
  std::vector<std::string> files;
  for (const char* file : kStateFiles) {
    files.push_back(ReadFile(dir.File(std::string("out/") + file)));
    EXPECT_GT(files.back().size(), 100u) << layout.name << " " << file;
  }
  return files;
}

TEST(SoilModelRuns, StateIsTheSameOnAnyThreadsAndProcesses) {
  const Layout layouts[] = {{"OneThread", false, 1, 1},
                            {"EightThreads", false, 1, 8},
                            {"OneProcess", true, 1, 1},
                            {"ThreeProcesses", true, 3, 1}};
  const std::vector<std::string> reference = RunWithSoilModel(layouts[0]);
  ASSERT_EQ(reference.size(), std::size(kStateFiles));
  for (std::size_t i = 1; i < std::size(layouts); ++i) {
    const std::vector<std::string> files = RunWithSoilModel(layouts[i]);
    if (files.empty()) continue; // the distributed program is not built
    for (std::size_t f = 0; f < files.size(); ++f)
      EXPECT_TRUE(files[f] == reference[f]) << layouts[i].name << ": " << kStateFiles[f];
  }
}

} // namespace
