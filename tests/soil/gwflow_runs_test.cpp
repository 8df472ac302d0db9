// The example basin (examples/basin) with groundwater on, run by the programs: the shared-memory
// program on 1 and 8 threads and the distributed program on 1, 2 and 4 processes. Every run
// solves the heads of two layers over three days; the head grids it writes are the same byte for
// byte.
#include "tests/support/appcontrol.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torrix::test::CommandResult;
using torrix::test::ReadFile;
using torrix::test::RunCommand;
using torrix::test::ScratchDir;
using torrix::test::ShellQuote;

// Per layer the heads of the last step and the heads it started from (write code 1).
constexpr const char* kHeadFiles[] = {"gw_head1", "gw_head1_old", "gw_head2", "gw_head2_old"};

struct GroundwaterLayout {
  const char* name;
  bool distributed;
  int processes;
  int threads;
};

// The head files of one run; empty when the program is not built.
std::vector<std::string> RunWithGroundwater(const GroundwaterLayout& layout) {
  ScratchDir dir(std::string("gwrun_") + layout.name);
  const std::string control = torrix::test::WithGroundwater(
      torrix::test::ExampleThreeDays(torrix::test::CopyExample(dir.Path())), "0 0", "0.05", 2);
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
  EXPECT_EQ(run.status, 0) << layout.name << "\n" << run.output.substr(0, 6000);
  std::vector<std::string> files;
  for (const char* file : kHeadFiles) {
    files.push_back(ReadFile(dir.File(std::string("out/") + file)));
    EXPECT_GT(files.back().size(), 100u) << layout.name << " " << file;
  }
  return files;
}

TEST(GroundwaterRuns, HeadsAreTheSameOnAnyThreadsAndProcesses) {
  const GroundwaterLayout layouts[] = {{"OneThread", false, 1, 1},
                                       {"EightThreads", false, 1, 8},
                                       {"OneProcess", true, 1, 2},
                                       {"TwoProcesses", true, 2, 2},
                                       {"FourProcesses", true, 4, 1}};
  const std::vector<std::string> reference = RunWithGroundwater(layouts[0]);
  ASSERT_EQ(reference.size(), std::size(kHeadFiles));
  // The last step moved water in both layers: its heads are not those it started from.
  EXPECT_NE(reference[0], reference[1]);
  EXPECT_NE(reference[2], reference[3]);
  for (std::size_t i = 1; i < std::size(layouts); ++i) {
    const std::vector<std::string> files = RunWithGroundwater(layouts[i]);
    if (files.empty()) continue; // the distributed program is not built
    for (std::size_t f = 0; f < files.size(); ++f)
      EXPECT_TRUE(files[f] == reference[f]) << layouts[i].name << ": " << kHeadFiles[f];
  }
}

} // namespace
