// External coupling: the model in lock-step with a partner script that plays the external
// model, and the failures of the handshake and of the [ExternalCoupling] section.
#include "app/modapuzr.h"

#include "core/diagstream.h"
#include "core/signals.h"
#include "core/stringtools.h"
#include "soil/unsatzon.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using torrix::test::AppRun;
using torrix::test::ReadFile;
using torrix::test::Replaced;
using torrix::test::WriteFile;

// The example basin from 1 January to 10 March 2012 in daily steps, with text grids and a grid
// "external_grid" that the external model delivers.
std::string CoupledExample(const std::string& coupling) {
  // Without the example's groundwater: the external model's table takes its place.
  std::string control =
      torrix::test::WithoutGroundwater(ReadFile(std::string(TORRIX_EXAMPLES) + "/basin/basin.ctl"));
  control = Replaced(control, "$set $endyear = 2015", "$set $endyear = 2012");
  control = Replaced(control, "$set $endmonth = 12", "$set $endmonth = 3");
  control = Replaced(control, "$set $endday = 31", "$set $endday = 10");
  control = Replaced(control, "WriteAsciiGrids = 0", "WriteAsciiGrids = 1");
  control = torrix::test::WithStandardGrids(control, "external.asc external_grid 0 readcode = 0 "
                                                     "defaultValue = 0\n");
  return control + "[ExternalCoupling]\n" + coupling;
}

// The coupled example from 30 January to 2 February 2012: two days in each month, so that a
// monthly coupling hands over at the end of January and at the end of the data.
std::string CoupledDays(const std::string& coupling) {
  std::string control =
      Replaced(CoupledExample(coupling), "$set $endmonth = 3", "$set $endmonth = 2");
  control = Replaced(control, "$set $endday = 10", "$set $endday = 2");
  return Replaced(control, "1           starting day in", "30          starting day in");
}

// Reads, renames, hands back the delivered grid and the precipitation as sum, mean and
// running total, and the precipitation statistics as sum and mean, once a month.
const char* const kMonthlyCoupling =
    "1          Coupling mode \n"
    "ext.sem    name of the semaphore file \n"
    "1000       wait interval for scanning for external grids \n"
    "M          Coupling mode for external grids (I, H, D, M or Y) \n"
    "1440       the external model's timestep in minutes \n"
    "1          number external grids (to read)\n"
    "external.asc external_grid 0 1\n"
    "4          number external grids (to write)\n"
    "back.asc   external_grid Current\n"
    "psum.asc   precipitation Sum\n"
    "pmean.asc  precipitation Mean\n"
    "ptotal.asc precipitation SumTotal_M\n"
    "2          number external Stats (to write)\n"
    "psum.txt   submodel:precipitation Sum\n"
    "pmean.txt  submodel:precipitation Mean\n"
    "torrix.sem semaphore file name for informing the external model \n"
    "done       semaphore Content for informing the external model \n";

// The external model: for each exchange it writes its grid (every cell 10 * exchange number)
// and then its semaphore, waits for the model's semaphore, keeps what the model handed over in
// x<k>/ and removes the model's semaphore. It gives up after five minutes of silence.
const char* const kPartner = R"(import os, shutil, sys, time
exchanges = int(sys.argv[1])
header = open('zones.asc').readlines()[:6]
ncols = int(header[0].split()[1]); nrows = int(header[1].split()[1])
def wait_for(path):
    end = time.time() + 300
    while not os.path.exists(path):
        if time.time() > end:
            sys.exit('partner: no ' + path)
        time.sleep(0.01)
for k in range(exchanges):
    with open('external.tmp', 'w') as f:
        f.writelines(header)
        row = ' '.join([str(10 * (k + 1))] * ncols) + '\n'
        f.write(row * nrows)
    os.rename('external.tmp', 'external.asc')
    open('ext.sem', 'w').write('go')
    wait_for('torrix.sem')
    os.makedirs('x%d' % k)
    shutil.copy('torrix.sem', 'x%d/semaphore' % k)
    for name in ['out/back.asc', 'out/psum.asc', 'out/pmean.asc', 'out/ptotal.asc', 'psum.txt',
                 'pmean.txt']:
        shutil.copy(name, 'x%d/' % k + os.path.basename(name))
    os.remove('torrix.sem')
)";

// The cells of a text grid, rows after the six header lines.
std::vector<double> GridCells(const std::string& file) {
  std::istringstream in(ReadFile(file));
  std::string line;
  for (int k = 0; k < 6 && std::getline(in, line); ++k) {
  }
  std::vector<double> cells;
  double value = 0;
  while (in >> value)
    cells.push_back(value);
  return cells;
}

// The values of a statistics file of the coupling (zone code TAB value per line), after its
// label line.
std::vector<double> StatisticValues(const std::string& file, std::string& label) {
  std::istringstream in(ReadFile(file));
  std::getline(in, label);
  std::vector<double> values;
  unsigned long long code = 0;
  double value = 0;
  while (in >> code >> value)
    values.push_back(value);
  return values;
}

// The per-column sums of the rows of a statistics table in the month.
std::vector<double> MonthSums(const std::string& table, int month) {
  std::istringstream in(ReadFile(table));
  std::string line;
  std::vector<double> sums;
  for (int k = 0; std::getline(in, line); ++k) {
    if (k < 3) continue;
    std::istringstream row(line);
    int y = 0, m = 0, d = 0, h = 0;
    row >> y >> m >> d >> h;
    if (m != month) continue;
    double value = 0;
    for (std::size_t j = 0; row >> value; ++j) {
      if (sums.size() <= j) sums.push_back(0.0);
      sums[j] += value;
    }
  }
  return sums;
}

// Sets the Ctrl-C flag when the run takes longer than the time given, so that a hanging
// handshake ends through the menu (whose input answers 2) instead of hanging the test.
class Watchdog {
public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          const auto end = std::chrono::steady_clock::now() + limit;
          while (!done_ && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          if (!done_) torrix::CtrlCFlag = 1;
        }) {}
  ~Watchdog() {
    done_ = true;
    thread_.join();
  }

private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The model and the partner exchange twice (30 January, 1 February); every hand-over comes at
// the last step of its month or at the end of the data.
TEST(ExternalCoupling, RunsInLockStepWithAnExternalModel) {
  AppRun run(CoupledDays(kMonthlyCoupling), true);
  WriteFile(run.File("partner.py"), kPartner);
  ASSERT_EQ(run.Build(), 0);
  std::string cancel = "2\n";
  std::FILE* input = fmemopen(cancel.data(), cancel.size() + 1, "r");
  run.app->menuInput = input;
  const std::string start = "cd " + torrix::test::ShellQuote(run.File("")) +
                            " && python3 partner.py 2 > partner.log 2>&1 &";
  ASSERT_EQ(std::system(start.c_str()), 0);
  int result = -1;
  {
    Watchdog watchdog(std::chrono::seconds(300));
    result = run.app->run();
  }
  run.app->ClearMemory();
  std::fclose(input);
  ASSERT_EQ(result, 0);
  // The partner has taken the last hand-over when its semaphore is gone.
  for (int i = 0; i < 3000 && std::filesystem::exists(run.File("torrix.sem")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  const int daysInPeriod[2] = {2, 2};
  const std::vector<double> zones = GridCells(run.File("zones.asc"));
  std::vector<double> total(zones.size(), 0.0);
  for (int k = 0; k < 2; ++k) {
    const std::string x = run.File("x" + std::to_string(k) + "/");
    ASSERT_TRUE(std::filesystem::exists(x)) << ReadFile(run.File("partner.log"));
    EXPECT_EQ(ReadFile(x + "semaphore"), "done");
    const std::vector<double> back = GridCells(x + "back.asc");
    const std::vector<double> sum = GridCells(x + "psum.asc");
    const std::vector<double> mean = GridCells(x + "pmean.asc");
    const std::vector<double> runningTotal = GridCells(x + "ptotal.asc");
    ASSERT_EQ(back.size(), zones.size());
    ASSERT_EQ(sum.size(), zones.size());
    ASSERT_EQ(mean.size(), zones.size());
    ASSERT_EQ(runningTotal.size(), zones.size());
    int cells = 0;
    for (std::size_t i = 0; i < zones.size(); ++i) {
      if (zones[i] == -9999) {
        EXPECT_EQ(sum[i], -9999);
        continue;
      }
      ++cells;
      EXPECT_EQ(back[i], 10.0 * (k + 1)) << "exchange " << k;
      EXPECT_NEAR(sum[i], mean[i] * daysInPeriod[k], 1e-5 * (std::fabs(sum[i]) + 1));
      total[i] += sum[i];
      EXPECT_NEAR(runningTotal[i], total[i], 1e-5 * (std::fabs(total[i]) + 1));
    }
    EXPECT_GT(cells, 1000);

    // The statistics against the model's own table of the month.
    // The label is longer than 100 characters: it is cut, and the zones are "Gebiete".
    std::string label;
    const std::vector<double> statSum = StatisticValues(x + "psum.txt", label);
    EXPECT_EQ(label.substr(0, 33), "precipitation interpolated with i");
    EXPECT_EQ(label.substr(100), "...; 9 Gebiete");
    const std::vector<double> statMean = StatisticValues(x + "pmean.txt", label);
    const std::vector<double> fromTable = MonthSums(run.File("out/precipitation.tab"), k + 1);
    ASSERT_EQ(statSum.size(), 9u); // the zones, without the basin total of the table
    ASSERT_EQ(statMean.size(), 9u);
    ASSERT_GE(fromTable.size(), 9u);
    for (std::size_t j = 0; j < statSum.size(); ++j) {
      EXPECT_NEAR(statSum[j], fromTable[j], 5e-4 * daysInPeriod[k]) << "column " << j;
      EXPECT_NEAR(statMean[j] * daysInPeriod[k], statSum[j], 1e-4 * (statSum[j] + 1));
    }
  }
  // Each delivered grid was renamed after reading; the semaphores are gone.
  int renamed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(run.File("")))
    if (entry.path().filename().string().rfind("external.asc_2012_0", 0) == 0) ++renamed;
  EXPECT_EQ(renamed, 2);
  EXPECT_FALSE(std::filesystem::exists(run.File("external.asc")));
  EXPECT_FALSE(std::filesystem::exists(run.File("ext.sem")));
  EXPECT_FALSE(std::filesystem::exists(run.File(ModellApplication::kTemporarySemaphore)));
  // The running total keeps a copy at the end of every month, and no day copy.
  for (const char* month : {"01", "02"})
    EXPECT_TRUE(std::filesystem::exists(
        run.File(std::string("out/SumTotal_EndOf_Month_2012_") + month + "_ptotal.asc")));
  EXPECT_FALSE(std::filesystem::exists(run.File("out/SumTotal_EndOf_Day_2012_01_31_ptotal.asc")));
}

// A Ctrl-C while the model waits asks only whether to go on waiting: an answer 1 (not offered)
// stays and asks again at the next look, 2 ends the run through the error path with 98.
TEST(ExternalCoupling, CtrlCWhileWaitingCancelsWith98) {
  AppRun run(CoupledExample(kMonthlyCoupling), true);
  ASSERT_EQ(run.Build(), 0);
  std::string answers = "1\n2\n";
  std::FILE* input = fmemopen(answers.data(), answers.size() + 1, "r");
  run.app->menuInput = input;
  torrix::CtrlCFlag = 1;
  EXPECT_EQ(torrix::test::ThrownCode([&] { run.app->WaitForFile("ext.sem", 1000); }), 98);
  std::fclose(input);
  EXPECT_TRUE(run.Said("Exception in Modellapplication::WaitForFile() caught!"));
  EXPECT_EQ(torrix::CtrlCFlag, 0);
  // Once the file is there, the wait ends at the first look.
  WriteFile(run.File("ext.sem"), "");
  EXPECT_EQ(run.app->WaitForFile("ext.sem", 1000), 1);
}

// The wait between two looks lasts its ticks but leaves the processor to the partner: a spinning
// wait would use as much processor time as it lasts.
TEST(ExternalCoupling, WaitBetweenLooksSleeps) {
  AppRun run(CoupledExample(kMonthlyCoupling), true);
  ASSERT_EQ(run.Build(), 0);
  auto threadTime = [] {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
  };
  const auto start = std::chrono::steady_clock::now();
  const double processorStart = threadTime();
  run.app->Sleep(CLOCKS_PER_SEC / 5);
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 0.2);
  EXPECT_LT(threadTime() - processorStart, 0.05);
}

// Failures of the handshake during the run: what was prepared, the code and the message.
TEST(ExternalCoupling, HandshakeFailuresEndTheRunWithTheirCode) {
  const std::string longName(235, 'g');
  struct Case {
    const char* what;
    std::string coupling;
    std::vector<std::pair<std::string, std::string>> files; // made before the run
    std::string directory;                                  // made before the run, not empty
    int code;
    std::string message;
  } cases[] = {
      {"missing grid",
       kMonthlyCoupling,
       {{"ext.sem", ""}},
       "",
       1001,
       "error reading external grid external.asc"},
      {"unreadable grid",
       kMonthlyCoupling,
       {{"ext.sem", ""}, {"external.asc", "no grid\n"}},
       "",
       1001,
       "error reading external grid external.asc"},
      {"semaphore not deletable",
       kMonthlyCoupling,
       {{"external.asc", ""}},
       "ext.sem",
       1001,
       "error deleting semaphore file ext.sem"},
      {"grid not renamable",
       Replaced(kMonthlyCoupling, "external.asc external_grid 0 1",
                longName + " external_grid 0 1"),
       {{"ext.sem", ""}, {longName, ""}},
       "",
       1002,
       "error renaming external grid ./" + longName},
      {"own semaphore not writable",
       Replaced(kMonthlyCoupling, "torrix.sem semaphore", "nodir/torrix.sem semaphore"),
       {{"ext.sem", ""}, {"external.asc", ""}},
       "",
       18,
       "error renaming semaphore file "},
  };
  for (const Case& c : cases) {
    // The last fails at the first hand-over, the end of January.
    AppRun run(CoupledDays(c.coupling), true);
    ASSERT_EQ(run.Build(), 0) << c.what;
    for (const auto& [name, text] : c.files) {
      // An empty text stands for a copy of the zone grid (a readable grid).
      WriteFile(run.File(name),
                text.empty() && name != "ext.sem" ? ReadFile(run.File("zones.asc")) : text);
    }
    if (!c.directory.empty()) {
      std::filesystem::create_directories(run.File(c.directory + "/inside"));
      WriteFile(run.File("external.asc"), ReadFile(run.File("zones.asc")));
    }
    EXPECT_EQ(torrix::test::ThrownCode([&] { run.app->run(); }), c.code) << c.what;
    bool said = false;
    for (const std::string& text : run.Texts())
      said = said || text.find(diagstream::EscapeForFile(c.message)) != std::string::npos;
    EXPECT_TRUE(said) << c.what << ": " << c.message;
  }
}

// The section is checked as it is read; the names are resolved at the end of the set-up.
TEST(ExternalCoupling, BadSectionsStopTheSetUp) {
  const std::string head = "1\next.sem\n1000\nM\n1440\n";
  const std::string lists = "0\n0\n0\ntorrix.sem\ndone\n";
  struct Case {
    std::string coupling;
    int code;
    std::string message;
  } cases[] = {
      {"one\n", 10, "error reading coupling mode for defaults"},
      {"1\n", 10, "error reading name of the external groundwater table grid for defaults"},
      {"1\next.sem\nlater\n", 10, "error reading of wait interval"},
      {"1\next.sem\n1000\nW\n1440\n" + lists, 10,
       "error reading Coupling Mode (I, H, D, M or Y) for external gw table grid defaults"},
      {"1\next.sem\n1000\n M\n1440\n" + lists, 10, "error reading Coupling Mode"},
      {"1\next.sem\n1000\nD\nhourly\n" + lists, 10, "error reading time step of the external"},
      {head + "2\na.asc external_grid 0 1\nb.asc external_grid 0 x\n0\n0\ntorrix.sem\ndone\n", 10,
       "error reading external (read) grid name/entity/fill code/rename code defaults"},
      {head + "0\n1\nb.asc external_grid\n", 10, "error reading external (write) grid"},
      // A count far beyond the rows the section holds is a missing row, not a huge table.
      {head + "2000000000\na.asc external_grid 0 1\n", 10,
       "error reading external (read) grid name/entity/fill code/rename code defaults"},
      {head + "0\n0\nmany\n", 10, "error reading number of external Stats to write in defaults"},
      {head + "0\n0\n0\n", 10, "error reading semaphore file name for file to be written"},
      {head + "0\n0\n0\ntorrix.sem\n", 10, "error reading semaphore Content"},
      {head + "1\na.asc no_such_grid 0 1\n0\n0\ntorrix.sem\ndone\n", 1003,
       "error looking for internal grid to read from a.asc, with internal name \"no_such_grid\"\n"
       "possible reason: internal name of the grid is wrong (case sensitive!)"},
      {head + "0\n1\nb.asc Precipitation Sum\n0\ntorrix.sem\ndone\n", 1004,
       "error looking for internal grid to write to b.asc, with internal name \"Precipitation\""},
      {head + "0\n0\n1\ns.txt submodel:rain Sum\ntorrix.sem\ndone\n", 1005,
       "error looking for zonal statistic with internal name \"submodel:rain\"\npossible "
       "reason: name of the statistic entity is wrong (case sensitive!)"},
  };
  for (const Case& c : cases) {
    AppRun run(CoupledExample(c.coupling), true);
    EXPECT_EQ(run.Build(), c.code) << c.coupling;
    bool said = false;
    for (const std::string& text : run.Texts())
      said = said || text.find(diagstream::EscapeForFile(c.message)) != std::string::npos;
    EXPECT_TRUE(said) << c.coupling << "\n" << c.message;
    if (c.code == 10) {
      const std::vector<std::string> texts = run.Texts();
      bool full = false;
      for (const std::string& text : texts)
        full = full || (text.find(diagstream::EscapeForFile(c.message)) != std::string::npos &&
                        text.find("possible reason: parameter missing") != std::string::npos);
      EXPECT_TRUE(full) << c.coupling;
    }
  }
}

// Mode 0 reads nothing more and mode 2 reads and checks everything; neither touches a file of
// the handshake.
TEST(ExternalCoupling, ModesOtherThanOneLeaveTheHandshakeAlone) {
  for (const char* mode : {"0\nthe rest is not read\n", "2\next.sem\n1000\nD\n1440\n0\n0\n0\n"
                                                        "torrix.sem\ndone\n"}) {
    AppRun run(CoupledDays(mode), true);
    ASSERT_EQ(run.Build(), 0) << mode;
    EXPECT_FALSE(run.app->defaultIni->IsCouplingActive());
    EXPECT_EQ(run.app->run(), 0);
    run.app->ClearMemory();
    EXPECT_FALSE(std::filesystem::exists(run.File("torrix.sem"))) << mode;
    EXPECT_FALSE(std::filesystem::exists(run.File(ModellApplication::kTemporarySemaphore)));
  }
}

// The external model delivers its groundwater table every day ("GWTableExtern", the file kept):
// 1.35 m below the surface in half of the cells, 3 m in the others, below the soil column of
// 1.8 m. The soil model takes it over at the start of each step and from then on books as
// recharge the flux into the groundwater layer, without the conceptual base flow.
TEST(ExternalCoupling, SoilModelTakesOverTheDeliveredGroundwaterTable) {
  const char* const daily = "1          Coupling mode \n"
                            "ext.sem    name of the semaphore file \n"
                            "1000       wait interval for scanning for external grids \n"
                            "I          Coupling mode for external grids (I, H, D, M or Y) \n"
                            "1440       the external model's timestep in minutes \n"
                            "1          number external grids (to read)\n"
                            "gwtable.asc GWTableExtern 0 2\n"
                            "0          number external grids (to write)\n"
                            "0          number external Stats (to write)\n"
                            "torrix.sem semaphore file name for informing the external model \n"
                            "done       semaphore Content for informing the external model \n";
  // Without the lakes, whose cells keep their table at the surface.
  std::string control = torrix::test::WithoutLakes(
      Replaced(CoupledExample(daily), "$set $endmonth = 3", "$set $endmonth = 1"));
  control = Replaced(control, "$set $endday = 10", "$set $endday = 3");
  AppRun run(control, true);
  ASSERT_EQ(run.Build(), 0);
  unsatzonmodellklasse& soil = *run.app->soil;
  const int n = soil.maxLayerCount;
  ASSERT_EQ(n, 8);
  double*** heights = soil.Owned("geodetic_heads")->stack;
  auto deep = [](int r, int c) { return (r + c) % 2 == 1; };
  {
    std::istringstream zones(ReadFile(run.File("zones.asc")));
    std::string grid, line;
    for (int k = 0; k < 6 && std::getline(zones, line); ++k)
      grid += line + "\n";
    for (int r = 1; r <= soil.nrows; ++r) {
      for (int c = 1; c <= soil.ncols; ++c) {
        const bool basin = soil.zoneGrid[r][c] != soil.nodata;
        const double level = !basin ? soil.nodata : heights[r][c][0] - (deep(r, c) ? 3.0 : 1.35);
        grid += torrix::FormatText("%.9f ", level);
      }
      grid += "\n";
    }
    WriteFile(run.File("gwtable.asc"), grid);
  }
  // The external model: its semaphore whenever the model has taken the last one.
  std::atomic<bool> done{false};
  std::thread partner([&done] {
    while (!done) {
      if (!std::filesystem::exists("ext.sem")) WriteFile("ext.sem", "go");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  int result = -1;
  {
    Watchdog watchdog(std::chrono::seconds(300));
    result = run.app->run();
  }
  done = true;
  partner.join();
  ASSERT_EQ(result, 0);
  EXPECT_TRUE(soil.externalGWTableActive);

  double** external = soil.Owned("GWTableExtern")->grid;
  double** baseflow = soil.Owned("baseflow")->grid;
  double** recharge = soil.Owned("groundwater_recharge")->grid;
  double** level = soil.Owned("groundwater_level")->grid;
  double*** q = soil.Owned("q_down")->stack;
  const double F = 1000.0 * 1440.0 * 60.0 / 4.0; // 4 sub-steps a day [mm per m/s]
  int cells = 0, below = 0, deeper = 0;
  torrix::test::ForEachBasinCell(soil, [&](int r, int c) {
    ++cells;
    const double z0 = heights[r][c][0];
    // Delivered levels under the column come back cut to its bottom.
    if (deep(r, c)) {
      EXPECT_EQ(external[r][c], heights[r][c][n]) << r << " " << c;
      ++below;
    } else {
      EXPECT_NEAR(external[r][c], z0 - 1.35, 1e-8) << r << " " << c;
    }
    EXPECT_EQ(baseflow[r][c], 0.0) << r << " " << c;
    // The recharge of the last sub-step is what left the layer above the groundwater layer.
    const int j = static_cast<int>(level[r][c]);
    ASSERT_GE(j, 1);
    const double expected = j > 1 ? -q[r][c][j - 1] * F : 0.0;
    EXPECT_NEAR(recharge[r][c], expected, 1e-12 * (std::fabs(expected) + 1.0)) << r << " " << c;
    deeper += j >= 7;
  });
  EXPECT_GT(cells, 1000);
  EXPECT_GT(below, 400);
  EXPECT_EQ(deeper, cells); // it lay at 0.6 m, the top of layer 5, before
  run.app->ClearMemory();
}

} // namespace
