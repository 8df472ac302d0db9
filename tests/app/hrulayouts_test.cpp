// The example basin in response-unit mode ([SpinUp] on) gives the same results whatever the
// layout: the shared-memory program on 1 and 4 threads and the distributed program on 1 and 3
// processes write every table and grid byte for byte alike. The units are classes of slope and
// elevation, 85 of them spread over the whole basin, so that with 3 processes most units have
// member cells on other processes than their master cell.
#include "tests/support/appcontrol.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cctype>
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

struct UnitLayout {
  const char* name;
  bool distributed;
  int processes;
  int threads; // per process
};

// Files that are not results, or that each process writes of its own cells: the diagnostics,
// the owner grid and the state files.
bool PerRunFile(const std::string& name) {
  if (name.ends_with(".xml")) return true;
  const std::size_t underscore = name.rfind('_');
  const bool numbered = underscore != std::string::npos && underscore + 1 < name.size() &&
                        std::isdigit(static_cast<unsigned char>(name[underscore + 1]));
  return numbered && (name.starts_with("MPIRegions_") || name.starts_with("storage.ftz_"));
}

// Runs the example's first two days of 2012 in response-unit mode into dir/out (the units are
// built at set-up; the second day starts from the state they left); false when the layout's
// program is not built.
bool RunUnitExample(const ScratchDir& dir, const UnitLayout& layout) {
  const std::string control =
      torrix::test::Replaced(torrix::test::ExampleThreeDays(torrix::test::CopyExample(dir.Path())),
                             "$set $endday = 3", "$set $endday = 2") +
      "[SpinUp]\n1   response-unit mode\n0 1\n2\nslope_angle 5 linear\nelevation_model 1 sqrt\n";
  torrix::test::WriteFile(dir.File("basin.ctl"), control);
  torrix::test::WriteFile(dir.File("MpiSpeedFactor.dat"), "1\n");
  std::string program = TORRIX_VZO_BIN;
  if (layout.distributed) {
#ifdef TORRIX_MPI_BIN
    program = std::string(TORRIX_MPIRUN) + " -np " + std::to_string(layout.processes) + " " +
              TORRIX_MPI_BIN;
#else
    return false;
#endif
  }
  const CommandResult run = RunCommand(
      "cd " + ShellQuote(dir.Path()) + " && OMP_NUM_THREADS=" + std::to_string(layout.threads) +
      " " + program + " basin.ctl -diagfile:out/basin.xml </dev/null");
  EXPECT_EQ(run.status, 0) << layout.name << "\n" << run.output;
  return true;
}

std::set<std::string> ResultFiles(const ScratchDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.File("out"))) {
    const std::string name = entry.path().filename().string();
    if (!PerRunFile(name)) names.insert(name);
  }
  return names;
}

TEST(ResponseUnitLayouts, EveryTableAndGridIsTheSame) {
  const UnitLayout layouts[] = {{"OneThread", false, 1, 1},
                                {"FourThreads", false, 1, 4},
                                {"OneProcess", true, 1, 1},
                                {"ThreeProcesses", true, 3, 1}};
  ScratchDir reference("hrulayout_reference");
  ASSERT_TRUE(RunUnitExample(reference, layouts[0]));
  const std::set<std::string> names = ResultFiles(reference);
  // The unit grids, the interpolated temperatures, the soil's state grids and the tables.
  for (const char* name : {"Master_HydrologicResponseUnits", "All_HydrologicResponseUnits",
                           "temperature.tab", "temperature_max", "theta", "discharge.tab"})
    ASSERT_EQ(names.count(name), 1u) << name;
  ASSERT_GT(names.size(), 40u);

  for (std::size_t i = 1; i < std::size(layouts); ++i) {
    SCOPED_TRACE(layouts[i].name);
    ScratchDir dir(std::string("hrulayout_") + layouts[i].name);
    if (!RunUnitExample(dir, layouts[i])) continue; // the distributed program is not built
    EXPECT_EQ(ResultFiles(dir), names);
    for (const std::string& name : names)
      EXPECT_TRUE(ReadFile(dir.File("out/" + name)) == ReadFile(reference.File("out/" + name)))
          << name;
  }
}

} // namespace
