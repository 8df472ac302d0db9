// The distributed program's set-up with the grids that the set-up and the modules take from
// [standard_grids] when a control file lists them: the example basin, one day, on 1, 2 and 3
// processes. Process 0 holds most set-up grids in its band only; a grid that a module reads over
// the whole basin on process 0 must stay whole there, or the set-up ends in a segmentation
// fault with 2 processes and more. The example lists the lakes' and rivers' grids itself.
#include "tests/support/appcontrol.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using torrix::test::CommandResult;
using torrix::test::ReadFile;
using torrix::test::RunCommand;
using torrix::test::ScratchDir;
using torrix::test::ShellQuote;

// One line of [standard_grids] each; a grid of one value where its file does not matter.
constexpr const char* kListedGrids[] = {
    "zones.asc zonegrid_soilmodel 0",
    "rca RelCellArea 0 readcode = 0 defaultValue = 1",
    "csx CellSizeX 0 readcode = 0 defaultValue = 100",
    "csy CellSizeY 0 readcode = 0 defaultValue = 100",
    "slope slope_angle 0 readcode = 0 defaultValue = 12",
    "aspect slope_aspect 0 readcode = 0 defaultValue = 180",
    "regions regression_regions 0 readcode = 0 defaultValue = 1",
    "flowtimes flow_times 0 readcode = 0 defaultValue = 1",
    "sf1 slidefraction1 0 readcode = 0 defaultValue = 0.25",
    "sf2 slidefraction2 0 readcode = 0 defaultValue = 0.25",
    "sf3 slidefraction3 0 readcode = 0 defaultValue = 0.25",
    "sf4 slidefraction4 0 readcode = 0 defaultValue = 0.25",
    "maxdep max_deposition 0 readcode = 0 defaultValue = 1000",
};

#ifdef TORRIX_MPI_BIN
// Runs 1 January 2012 of the example with the lines added to its grid list on the processes,
// in dir (results in dir/out).
CommandResult RunOneDay(const ScratchDir& dir, const std::string& lines, int processes) {
  const std::string control =
      torrix::test::Replaced(torrix::test::ExampleThreeDays(torrix::test::CopyExample(dir.Path())),
                             "$set $endday = 3", "$set $endday = 1");
  torrix::test::WriteFile(dir.File("basin.ctl"), torrix::test::WithStandardGrids(control, lines));
  torrix::test::WriteFile(dir.File("MpiSpeedFactor.dat"), "1\n");
  return RunCommand("cd " + ShellQuote(dir.Path()) + " && OMP_NUM_THREADS=1 " + TORRIX_MPIRUN +
                    " -np " + std::to_string(processes) + " " + TORRIX_MPI_BIN +
                    " basin.ctl -diagfile:out/basin.xml </dev/null");
}

// The tables of a run: every process count writes them alike.
std::set<std::string> Tables(const ScratchDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.File("out")))
    if (entry.path().extension() == ".tab") names.insert(entry.path().filename().string());
  return names;
}

TEST(DistributedSetUp, EveryListedGridOnOneTwoAndThreeProcesses) {
  std::string all;
  for (const char* line : kListedGrids)
    all += std::string(line) + "\n";
  ScratchDir reference("listed_np1");
  const CommandResult first = RunOneDay(reference, all, 1);
  ASSERT_EQ(first.status, 0) << first.output;
  const std::set<std::string> tables = Tables(reference);
  ASSERT_EQ(tables.count("discharge.tab"), 1u);
  for (int processes : {2, 3}) {
    SCOPED_TRACE(processes);
    ScratchDir dir("listed_np" + std::to_string(processes));
    const CommandResult run = RunOneDay(dir, all, processes);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Tables(dir), tables);
    for (const std::string& name : tables)
      EXPECT_TRUE(ReadFile(dir.File("out/" + name)) == ReadFile(reference.File("out/" + name)))
          << name;
  }
}

// Each grid alone, on the fewest processes that split the basin.
TEST(DistributedSetUp, EachListedGridAloneOnTwoProcesses) {
  for (const char* line : kListedGrids) {
    SCOPED_TRACE(line);
    ScratchDir dir("listed_alone");
    const CommandResult run = RunOneDay(dir, std::string(line) + "\n", 2);
    EXPECT_EQ(run.status, 0) << run.output;
  }
}
#endif

} // namespace
