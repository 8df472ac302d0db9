// River infiltration over runs of the example basin (examples/basin) with its river grids
// (make_lake.py), groundwater on and surface water interaction 2, on one process, with beds a
// thousand times leakier than the example's so that the channels' water limits what the river
// cells take: every step the infiltration booked on a river link lies between 0 and what its
// channel carries, the same on 1 and 16 threads; and the programs write the same files byte for
// byte on 1 and 16 threads and on one and three processes of the distributed program.
#include "core/subbasintables.h"
#include "routing/abfluss.h"
#include "soil/unsatzon.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::test::AllTexts;
using torrix::test::AppRun;
using torrix::test::Replaced;

// The example's first ten days with its rivers exchanging with the soil, every bed leaking
// 1e-3 1/s, and the river infiltration grid of the last sub-step written at the end ("gwin").
// The aquifer conducts 1e-5 m/s instead of the example's 1e-4, so that the valleys' water
// tables stay below the beds and the leaky beds empty some channels.
std::string RiverControl() {
  // The example without its lakes and river grids, which this test sets as it needs them.
  std::string control = torrix::test::WithoutLakes(torrix::test::ExampleThreeDays());
  for (const char* grid : {"gw_k_x_1           0   readcode = 0   defaultValue = 1e-",
                           "gw_k_y_1           0   readcode = 0   defaultValue = 1e-"})
    control = Replaced(control, std::string(grid) + "4", std::string(grid) + "5");
  control = Replaced(control, "$set $endday = 3", "$set $endday = 10");
  control =
      Replaced(control, "0       surface water interaction", "2       surface water interaction");
  control = Replaced(control, "file of the GWIN grid\n0 ", "file of the GWIN grid\n1 ");
  return torrix::test::WithStandardGrids(control, "river_links.asc river_links 0\n"
                                                  "river_depth.asc river_depth 0\n"
                                                  "river_width.asc river_width 0\n"
                                                  "bed kolmation 0 readcode = 0 "
                                                  "defaultValue = 1e-3\n");
}

struct Booking {
  double booked, discharge, owed; // [m3/s]
};

// The ten days run by the application, then five more steps of the soil model and the routing
// in the application's order, with every link's booking read between the two.
std::vector<Booking> BookingsOnThreads(int threads) {
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  std::vector<Booking> bookings;
  AppRun run(RiverControl(), true);
  EXPECT_EQ(run.Build(), 0) << AllTexts(run);
  if (run.app) {
    EXPECT_EQ(run.app->run(), 0) << AllTexts(run);
    unsatzonmodellklasse& soil = *run.app->soil;
    abflussmodellklasse& routing = *run.app->routing;
    const riverlinkrecord* links = soil.GetRiverLinkRecords();
    EXPECT_NE(links, nullptr);
    for (long day = 11; links && day <= 15; ++day) {
      soil.PrepareTimeStep(24, day, 1, 2012);
      for (int s = 1; s <= soil.GetSubStepCount(); ++s)
        soil.RunTimeStep(24, day, 1, 2012);
      soil.FinishTimeStep(24, day, 1, 2012);
      for (int j = 1; j <= soil.zoneTable.zoneCount; ++j)
        bookings.push_back({links[j].infiltration, links[j].discharge, links[j].owed});
      routing.RunTimeStep(24, day, 1, 2012);
    }
  }
  omp_set_num_threads(before);
  return bookings;
}

TEST(RiverExchangeRuns, BookingsStayWithinTheChannelOnAnyThreads) {
  const std::vector<Booking> one = BookingsOnThreads(1);
  const std::vector<Booking> many = BookingsOnThreads(16);
  ASSERT_EQ(one.size(), 5u * 9u); // five steps, nine subbasins
  ASSERT_EQ(many.size(), one.size());
  int limited = 0, taking = 0;
  for (std::size_t i = 0; i < one.size(); ++i) {
    const Booking& b = many[i];
    // A channel that the routing left below 0 carries nothing to take.
    EXPECT_GE(b.booked, 0.0) << i;
    // What the channel holds: its discharge less what it owes from the step before.
    const double holds = std::max(0.0, b.discharge - b.owed);
    EXPECT_LE(b.booked, holds * (1.0 + 1e-12) + 1e-15) << i;
    taking += b.booked > 0.0;
    limited += b.booked > 0.0 && b.booked >= holds * (1.0 - 1e-12);
    EXPECT_EQ(b.booked, one[i].booked) << i; // bit for bit
    EXPECT_EQ(b.discharge, one[i].discharge) << i;
  }
  // The leaky beds take from many links (not from a channel whose debt of the step before
  // exceeds its discharge), and empty some channels.
  EXPECT_GE(taking, 15);
  EXPECT_GE(limited, 3);
}

// River beds no river can have are refused at set-up, naming the grid, its file and the cell; a
// bed of no depth or width, which shuts the cell's exchange, is a WARNING.
TEST(RiverExchangeRuns, RiverBedsNoRiverCanHaveAreRefusedAtSetUp) {
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    int code;
    const char* message;
  } const cases[] = {
      {"negative leakage", "defaultValue = 1e-3", "defaultValue = -1e-5", 199,
       "the value -1e-05 of grid kolmation (file bed) at row "},
      {"negative leakage (rule)", "defaultValue = 1e-3", "defaultValue = -1e-5", 199,
       "(a river cell of \"river_links\") is refused: a leakage coefficient of a river bed is 0 "
       "1/s or more"},
      {"negative width", "river_width.asc river_width 0",
       "w river_width 0 readcode = 0 defaultValue = -2", 199,
       "the value -2 of grid river_width (file w) at row "},
      {"negative depth", "river_depth.asc river_depth 0",
       "d river_depth 0 readcode = 0 defaultValue = -0.5", 199,
       "is refused: a river is 0 m deep or more"},
      {"no width", "river_width.asc river_width 0", "w river_width 0 readcode = 0 defaultValue = 0",
       0, "river cell(s) of \"river_links\" have a river depth or width of 0, the first at row "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppRun run(Replaced(RiverControl(), c.from, c.to), true);
    EXPECT_EQ(run.Build(), c.code) << AllTexts(run);
    EXPECT_TRUE(run.SaidPart(c.message)) << AllTexts(run);
  }
}

// How a run is spread: the shared-memory program on its threads, or the distributed one on
// its processes (of one thread each).
struct RiverLayout {
  const char* name;
  int threads;
  int processes; // 0: the shared-memory program
};

// Every file the program wrote into out/ by name; empty when the distributed program is not
// built.
std::map<std::string, std::string> RunProgram(const RiverLayout& layout) {
  torrix::test::ScratchDir dir(std::string("rivers_") + layout.name);
  torrix::test::CopyExample(dir.Path());
  // Fifteen days: by the tenth the aquifer still feeds every river cell (its start lies high
  // and gaining reaches draw fast through these beds); by the fifteenth rivers lose again.
  // The table of the river infiltration written too (the example writes that of the
  // exfiltration).
  std::string control = Replaced(RiverControl(), "$set $endday = 10", "$set $endday = 15");
  control = Replaced(control, "gwin.tab               0 ", "gwin.tab               2001 ");
  torrix::test::WriteFile(dir.File("basin.ctl"), control);
  std::string program = TORRIX_VZO_BIN;
  if (layout.processes > 0) {
#ifdef TORRIX_MPI_BIN
    program = std::string(TORRIX_MPIRUN) + " -np " + std::to_string(layout.processes) + " " +
              TORRIX_MPI_BIN;
    torrix::test::WriteFile(dir.File("MpiSpeedFactor.dat"), "1\n");
#else
    return {};
#endif
  }
  const torrix::test::CommandResult run =
      torrix::test::RunCommand("cd " + torrix::test::ShellQuote(dir.Path()) +
                               " && OMP_NUM_THREADS=" + std::to_string(layout.threads) + " " +
                               program + " basin.ctl -diagfile:d.xml </dev/null");
  EXPECT_EQ(run.status, 0) << layout.name << "\n" << run.output.substr(0, 6000);
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File("out")))
    files[entry.path().filename().string()] = torrix::test::ReadFile(entry.path().string());
  return files;
}

TEST(RiverExchangeRuns, TheProgramsWriteTheSameFilesOnAnyThreadsAndProcesses) {
  const RiverLayout layouts[] = {{"OneThread", 1, 0},
                                 {"SixteenThreads", 16, 0},
                                 {"OneProcess", 1, 1},
                                 {"ThreeProcesses", 1, 3}};
  const std::map<std::string, std::string> one = RunProgram(layouts[0]);
  // The river cells took water in the last sub-step: the grid (binary doubles after a header
  // of twelve) holds values above 0.
  ASSERT_TRUE(one.count("gwin"));
  const std::string& grid = one.at("gwin");
  ASSERT_EQ(grid.size(), (12u + 222u * 219u) * sizeof(double));
  int taking = 0;
  for (std::size_t at = 12 * sizeof(double); at < grid.size(); at += sizeof(double)) {
    double value = 0.0;
    std::memcpy(&value, grid.data() + at, sizeof value);
    taking += value > 0.0;
  }
  EXPECT_GT(taking, 0);
  // Their tables: a row a day, titled, with water taken and given in some subbasins.
  for (const char* table : {"gwin.tab", "gwex.tab"}) {
    ASSERT_TRUE(one.count(table)) << table;
    const std::string& text = one.at(table);
    EXPECT_NE(text.find(std::string(table) == "gwin.tab"
                            ? "re-infiltration from rivers [mm per Zone]"
                            : "base flow (exfiltration into rivers, only with gw-module active) "
                              "[mm per Zone]"),
              std::string::npos);
    const std::size_t last = text.find("2012\t 1\t15\t24\t");
    ASSERT_NE(last, std::string::npos) << text;
    std::istringstream row(text.substr(last));
    double value = 0.0, largest = 0.0;
    for (int k = 0; k < 4 && row >> value;)
      ++k;
    while (row >> value)
      largest = std::max(largest, value);
    EXPECT_GT(largest, 0.0) << table;
  }
  for (std::size_t i = 1; i < std::size(layouts); ++i) {
    const std::map<std::string, std::string> other = RunProgram(layouts[i]);
    if (other.empty()) continue; // the distributed program is not built
    // Several processes each write their own state file and the map of their shares, which
    // hold each process's cells; every result file is the one-process file.
    const bool shared = layouts[i].processes > 1;
    auto ownedByAProcess = [&](const std::string& name) {
      return shared && (name.rfind("storage.ftz_", 0) == 0 || name.rfind("MPIRegions_", 0) == 0);
    };
    int compared = 0;
    for (const auto& [name, content] : other)
      EXPECT_TRUE(one.count(name) || ownedByAProcess(name)) << layouts[i].name << ": " << name;
    for (const auto& [name, content] : one) {
      if (ownedByAProcess(name)) continue;
      ASSERT_TRUE(other.count(name)) << layouts[i].name << ": " << name;
      EXPECT_TRUE(other.at(name) == content) << layouts[i].name << ": " << name;
      ++compared;
    }
    EXPECT_GT(compared, 60) << layouts[i].name;
  }
}

} // namespace
