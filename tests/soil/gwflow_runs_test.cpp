// The example basin (examples/basin) with groundwater on, run by the programs: the shared-memory
// program on 1 and 8 threads and the distributed program on 1, 2 and 4 processes. Every run
// solves the heads of two layers over two days (the second from heads the layout solved); the
// head grids it writes are the same byte for byte. And the example as it is, over its first
// summer: the base flow of the dry weeks is the aquifer's water.
#include "tests/support/appcontrol.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <sstream>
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
      torrix::test::Replaced(torrix::test::ExampleThreeDays(torrix::test::CopyExample(dir.Path())),
                             "$set $endday = 3", "$set $endday = 2"),
      "0 0", "0.05", 2);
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

// The basin's base flow (the last column of qb.tab, the area-weighted mean) of every day of
// August 2012 in the table [mm per day].
std::vector<double> AugustBaseFlow(const std::string& table) {
  std::istringstream in(table);
  std::string line;
  std::vector<double> august;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    int year = 0, month = 0;
    if (!(words >> year >> month) || year != 2012 || month != 8) continue;
    august.push_back(std::stod(line.substr(line.find_last_of('\t', line.size() - 2) + 1)));
  }
  return august;
}

// With groundwater on the soil model has no base flow of its own: what reaches the rivers as
// base flow is the water the aquifer brings into cells that cannot hold it. So through the
// summer of 2012 (51 mm of rain in August against 66 mm of evapotranspiration) the example's
// rivers keep a base flow, and with the aquifer's conductivity set to 0 (no water moves
// sideways) and the river cells drawing nothing from it (surface water interaction 0) the same
// August has none at all. Both runs start from the example's first soil state and end with the
// first two weeks of August: on 15 July (two weeks of sideways flow fill the valleys' aquifer to
// more than four times the base flow asked for; a start on 1 August leaves too thin a margin)
// and on 1 August.
TEST(GroundwaterRuns, BaseFlowOfADrySummerComesFromTheAquifer) {
  auto run = [](const char* name, bool conducting) {
    ScratchDir dir(name);
    std::string control = torrix::test::CopyExample(dir.Path());
    control = torrix::test::Replaced(control, "$set $endyear = 2015", "$set $endyear = 2012");
    control = torrix::test::Replaced(control, "$set $endmonth = 12", "$set $endmonth = 8");
    control = torrix::test::Replaced(control, "$set $endday = 31", "$set $endday = 14");
    // Without soil heat and with one sub-step a day, a third of the time of the example's steps.
    control = torrix::test::WithoutHeatTransfer(control);
    control = torrix::test::Replaced(control, "[soil_surface_groundwater_substeps]\n4\n",
                                     "[soil_surface_groundwater_substeps]\n1\n");
    control = torrix::test::Replaced(control, "1           starting day in",
                                     conducting ? "15 starting day in" : "1 starting day in");
    control = torrix::test::Replaced(control, "1           starting month in",
                                     conducting ? "7 starting month in" : "8 starting month in");
    if (!conducting) {
      control = torrix::test::Replaced(control, "1       surface water interaction",
                                       "0       surface water interaction");
      for (const char* grid : {"gw_k_x_1           0   readcode = 0   defaultValue = 1e-4",
                               "gw_k_y_1           0   readcode = 0   defaultValue = 1e-4"}) {
        const std::string text(grid);
        control = torrix::test::Replaced(control, text, text.substr(0, text.size() - 4) + "0");
      }
    }
    torrix::test::WriteFile(dir.File("basin.ctl"), control);
    const CommandResult result =
        RunCommand("cd " + ShellQuote(dir.Path()) + " && OMP_NUM_THREADS=2 " + TORRIX_VZO_BIN +
                   " basin.ctl -diagfile:out/basin.xml </dev/null");
    EXPECT_EQ(result.status, 0) << name << "\n" << result.output.substr(0, 6000);
    return AugustBaseFlow(ReadFile(dir.File("out/qb.tab")));
  };
  const std::vector<double> aquifer = run("gwrun_summer", true);
  const std::vector<double> still = run("gwrun_summer_still", false);
  ASSERT_EQ(aquifer.size(), 14u);
  ASSERT_EQ(still.size(), 14u);
  for (std::size_t day = 0; day < 14; ++day) {
    EXPECT_GT(aquifer[day], 0.1) << "August " << day + 1;
    EXPECT_EQ(still[day], 0.0) << "August " << day + 1;
  }
}

} // namespace
