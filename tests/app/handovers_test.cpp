// Where one module hands its grids or its water to the next, run together on the example basin
// cut to a day or two: a grid the soil model keeps only for a reader, with the external
// coupling as its one reader; the soil model's start state under read controls the routing and
// snow read by rules of their own; interception methods without evaporation, before or after
// snow; the river exchange's grids and tables with the groundwater model; the soil model's
// progress line and its choice of water input.
#include "app/modapuzr.h"

#include "core/gridtable.h"
#include "snow/interzep.h"
#include "snow/snowmod.h"
#include "soil/unsatzon.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using torrix::test::AppRun;
using torrix::test::ReadFile;
using torrix::test::Replaced;

// The example from 1 January 2012 to the given day, without its control point (which keeps
// every grid of the soil model for its rows).
std::string ExampleDays(int lastDay) {
  std::string control = torrix::test::ExampleControl();
  control = Replaced(control, "$set $endyear = 2015", "$set $endyear = 2012");
  control = Replaced(control, "$set $endmonth = 12", "$set $endmonth = 1");
  control = Replaced(control, "$set $endday = 31", "$set $endday = " + std::to_string(lastDay));
  return Replaced(control, "182 82                 control point",
                  "0 0                    control point");
}

// The example's first day without lakes, whose cells read "q_downext".
std::string DayWithoutLakes() {
  return torrix::test::WithoutLakes(ExampleDays(1));
}

// That day with an [ExternalCoupling] that hands one grid to the external model at the end of
// the run (a yearly coupling: one wait, for the semaphore the test leaves).
std::string CoupledDay(const std::string& grid) {
  return DayWithoutLakes() +
         "[ExternalCoupling]\n1 Coupling mode \next.sem name of the semaphore "
         "file \n1000 wait interval\nY Coupling mode for external grids\n1440 "
         "the external model's timestep\n0 number external grids (to read)\n"
         "1 number external grids (to write)\ncoupled.asc " +
         grid +
         " Current\n0 number external Stats (to write)\ntorrix.sem semaphore file name\n"
         "done semaphore Content\n";
}

std::string WithSoilReadControl(const std::string& control, int value) {
  return Replaced(control, "0                      read control of the start state",
                  std::to_string(value) + "                      read control of the start state");
}

std::string WithInterceptionMethod(const std::string& control, int method) {
  return Replaced(control, "1       method for: 1 after snow",
                  std::to_string(method) + "       method for: 1 after snow");
}

std::string WithSurfaceInteraction(const std::string& control, int value) {
  return Replaced(control, "1       surface water interaction with the rivers",
                  std::to_string(value) + "       surface water interaction with the rivers");
}

template <class Module> Module* Find(AppRun& run) {
  Module* found = nullptr;
  run.app->modules.ForEachTimeStepped([&](teilmodellklasse& m) {
    if (auto* module = dynamic_cast<Module*>(&m)) found = module;
  });
  return found;
}

// The data of the grid registered under name; null when none is.
double** GridData(AppRun& run, const std::string& name) {
  for (const gridentry& entry : run.app->gridTable)
    if (entry.registryName == name) return entry.data;
  return nullptr;
}

std::string InputOfSoil(AppRun& run) {
  return run.app->gridTable[static_cast<std::size_t>(run.app->soil->inputGridIndex)].registryName;
}

// The interception of the first day, from empty buckets and without evaporation: what fell is
// what passed plus what the bucket holds, in every cell.
void ExpectBucketsWithoutEvaporation(AppRun& run) {
  interzeptionsmodellklasse* interception = Find<interzeptionsmodellklasse>(run);
  ASSERT_NE(interception, nullptr);
  EXPECT_EQ(interception->inputGridName, "precipitation");
  const auto& L0 = interception->layers[0];
  double** rain = interception->inputGrid;
  double fallen = 0.0, held = 0.0;
  int cells = 0;
  for (int r = interception->firstRow; r <= interception->lastRow; ++r)
    for (int c = 1; c <= interception->ncols; ++c) {
      if (interception->zoneGrid[r][c] == interception->nodata) continue;
      ++cells;
      EXPECT_EQ(L0.evaporation[r][c], 0.0) << r << " " << c;
      EXPECT_NEAR(rain[r][c], L0.throughfall[r][c] + L0.storage[r][c], 1e-12) << r << " " << c;
      fallen += rain[r][c];
      held += L0.storage[r][c];
    }
  EXPECT_GT(cells, 1000);
  EXPECT_GT(fallen, 0.0); // it rained on 1 January
  EXPECT_GT(held, 0.0);   // and the buckets took some of it
}

// Each case builds its control file into the example basin, runs it when the set-up ends with
// code 0 (a set-up code otherwise) and checks what the modules handed over.
struct Case {
  std::string what;
  std::string control;
  std::vector<std::pair<std::string, std::string>> files; // written into the run folder first
  int code;                                               // of the set-up
  std::function<void(AppRun&)> check;                     // after the run (or the set-up)
  std::function<void(AppRun&)> written = nullptr;         // the files, after the end of run
};

TEST(ModuleHandOvers, EachModuleSeesWhatTheOtherHandsOver) {
  std::vector<Case> cases;
  // A grid that only the coupling reads: kept and handed over.
  for (const char* grid :
       {"Percolation", "Capillar_Uprise", "total_infiltration", "infiltration_excess",
        "infiltration_saturation", "macropore_infiltration", "ROOTgrid", "q_down", "q_downext"})
    cases.push_back({std::string("a coupling that writes ") + grid,
                     CoupledDay(grid),
                     {{"ext.sem", "go"}},
                     0,
                     [grid](AppRun& run) {
                       EXPECT_NE(run.app->soil->Owned(grid), nullptr);
                       EXPECT_FALSE(std::filesystem::exists(run.File("ext.sem")));
                       EXPECT_EQ(ReadFile(run.File("torrix.sem")), "done");
                     }});
  // Without the coupling no grid of these is kept.
  cases.push_back({"no reader of these grids", DayWithoutLakes(), {}, 0, [](AppRun& run) {
                     for (const char* grid : {"Percolation", "q_down", "ROOTgrid", "q_downext"})
                       EXPECT_EQ(run.app->soil->Owned(grid), nullptr) << grid;
                   }});
  // Read controls other than 0 to 3 compute the soil's start state; the routing reads its block
  // of the state file under 5, not under 4: without a state file the one runs and the other
  // stops where the routing opens it.
  cases.push_back(
      {"soil read control 4", WithSoilReadControl(ExampleDays(1), 4), {}, 0, [](AppRun& run) {
         EXPECT_EQ(run.app->soil->storageReadControl, 4);
       }});
  cases.push_back({"soil read control 5 without a state file",
                   WithSoilReadControl(ExampleDays(1), 5),
                   {},
                   64,
                   [](AppRun& run) {
                     EXPECT_TRUE(run.SaidPart("error opening storage content file"));
                     EXPECT_TRUE(run.SaidPart("storage.ftz_0"));
                   }});
  // Interception methods without evaporation: after snow below 10, before it above.
  cases.push_back({"interception method 5 (after snow)",
                   WithInterceptionMethod(ExampleDays(1), 5),
                   {},
                   0,
                   [](AppRun& run) {
                     ExpectBucketsWithoutEvaporation(run);
                     EXPECT_EQ(Find<schneemodellklasse>(run)->Grids().inputGrid,
                               GridData(run, "precipitation"));
                     EXPECT_EQ(InputOfSoil(run), "throughfall0");
                   }});
  cases.push_back({"interception method 15 (before snow)",
                   WithInterceptionMethod(ExampleDays(1), 15),
                   {},
                   0,
                   [](AppRun& run) {
                     ExpectBucketsWithoutEvaporation(run);
                     EXPECT_EQ(Find<schneemodellklasse>(run)->Grids().inputGrid,
                               GridData(run, "throughfall0"));
                     EXPECT_EQ(InputOfSoil(run), "snowcover_outflow");
                   }});
  // The river exchange with the groundwater model, without surface interaction: its grids are
  // there (0), its tables titled, with 7 decimals.
  cases.push_back(
      {"groundwater without surface interaction",
       DayWithoutLakes(),
       {},
       0,
       [](AppRun& run) {
         for (const char* grid : {"river_infiltration", "river_exfiltration"}) {
           const auto* owned = run.app->soil->Owned(grid);
           ASSERT_NE(owned, nullptr) << grid;
           EXPECT_EQ(owned->grid[100][100], 0.0) << grid;
         }
         EXPECT_EQ(run.app->soil->optionsTag.find("+srf"), std::string::npos);
       },
       [](AppRun& run) {
         const std::string table = ReadFile(run.File("out/gwex.tab"));
         EXPECT_NE(table.find("base flow (exfiltration into rivers, only with gw-module active) "
                              "[mm per Zone]"),
                   std::string::npos);
         const std::size_t row = table.find("2012\t 1\t 1\t24\t");
         ASSERT_NE(row, std::string::npos) << table;
         std::istringstream values(table.substr(row, table.find('\n', row) - row));
         std::string word;
         for (int k = 0; k < 5; ++k)
           values >> word;
         EXPECT_EQ(word.size() - word.find('.') - 1, 7u) << word;
       }});
  // The progress line of the soil model names the surface interaction.
  for (const auto& [interaction, tag] : std::vector<std::pair<int, std::string>>{
           {1, "(time of meteo data)+srf1"}, {2, "(time of meteo data)+srf2,"}})
    cases.push_back({"surface interaction " + std::to_string(interaction),
                     WithSurfaceInteraction(ExampleDays(1), interaction),
                     {},
                     0,
                     [tag](AppRun& run) { EXPECT_TRUE(run.SaidPart(tag)) << tag; }});
  // The soil model keeps the flag of a later choice of its input, and the grid follows it: the
  // snow's outflow first when interception comes before snow.
  cases.push_back({"the soil model's input chosen twice", ExampleDays(1), {}, 0, [](AppRun& run) {
                     unsatzonmodellklasse& soil = *run.app->soil;
                     EXPECT_EQ(InputOfSoil(run), "throughfall0");
                     soil.SelectInputGrid(1);
                     EXPECT_EQ(soil.interceptionBeforeSnow, 1);
                     EXPECT_EQ(InputOfSoil(run), "snowcover_outflow");
                     soil.SelectInputGrid(0);
                     EXPECT_EQ(soil.interceptionBeforeSnow, 0);
                     EXPECT_EQ(InputOfSoil(run), "throughfall0");
                   }});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppRun run(c.control, true);
    for (const auto& [name, content] : c.files)
      torrix::test::WriteFile(run.File(name), content);
    ASSERT_EQ(run.Build(), c.code);
    if (c.code == 0) {
      ASSERT_EQ(run.app->run(), 0);
    }
    c.check(run);
    if (!run.app) continue;
    run.app->ClearMemory();
    if (c.written) c.written(run);
  }
}

} // namespace
