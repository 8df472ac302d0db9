// The interception module on a basin of four cells with one land-use layer: it reads its
// section, registers its grids per layer, fills and empties the bucket against the potential
// transpiration, passes the input of a cell without land use through, and closes the balance
// of every cell and step.
#include "snow/interzep.h"

#include "tests/snow/snowfixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::test::kSnowCells;
using torrix::test::SnowBasin;

std::string Section(int method, double thickness) {
  return "[interception_model]\n1 flow control\n1440 step\n" + std::to_string(method) +
         " method\nthrough.grd\n0\nthrough.tab 0\nievap.grd\n0\nievap.tab 0\nistore.grd\n0\n"
         "istore.tab 0\n" +
         std::to_string(thickness) + " thickness\n0 readgrid\n";
}

std::unique_ptr<interzeptionsmodellklasse> Make(SnowBasin& b, const std::string& section,
                                                int* status) {
  const std::string file = b.ControlFile(section);
  return std::make_unique<interzeptionsmodellklasse>(status, b.Context("interception_model", file));
}

void AddLayerGrids(SnowBasin& b) {
  b.Add("landuse", 1.0);
  b.Add("leaf_area_index1", 4.0);
  b.Add("vegetation_coverage_degree1", 0.75);
  b.Add("pot_transpiration0", 0.0);
  b.Add("pot_transpiration1", 0.0);
  b.Add("potential_InterceptionEvap0", 0.0);
  b.Add("potential_InterceptionEvap1", 0.0);
  b.Add("precipitation", 0.0);
}

TEST(InterceptionModule, FileNamesOfTheLayers) {
  EXPECT_EQ(torrix::LayerFileName("data.grd", 2), "data_Layer_2.grd");
  EXPECT_EQ(torrix::LayerFileName("a.b/data", 1), "a_Layer_1.b/data");
  EXPECT_EQ(torrix::LayerFileName("data", 3), "data_Layer_3");
}

TEST(InterceptionModule, BucketFillsOverflowsEvaporatesAndCloses) {
  SnowBasin b;
  AddLayerGrids(b);
  // One cell has no land use: it passes its input on.
  b.grids["landuse"][2][1] = -9999.0;
  b.settings.DefaultOutputDirectory = b.dir.Path() + "/";
  std::string section = Section(1, 0.25); // capacity 0.25 x LAI 4 = 1 mm
  section.replace(section.find("through.tab 0"), 13, "through.tab 1001");
  int status = -1;
  auto m = Make(b, section, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(m->GetMethod(), 1);
  EXPECT_EQ(m->layerCount, 1);
  for (const char* g : {"interception_storage0", "interception_evaporation0", "throughfall0",
                        "interception_storage1", "interception_evaporation1", "throughfall1"})
    EXPECT_GT(m->FindGrid(g, false), 0) << g;

  struct Day {
    double P, PT, throughfall, storage, evaporation;
  };
  // Cover 0.75, capacity 1 mm. Day 1: 0.5 through, 1.5 into the bucket, 0.5 over, 0.2 evaporates.
  // Day 2: 0.8 + 0.3 = 1.1 in the bucket, 0.1 over; PT 2 takes all 1.0.
  // Day 3: dry, nothing to take.
  const Day days[] = {
      {2.0, 0.2, 0.5 + 0.5, 0.8, 0.2}, {0.4, 2.0, 0.1 + 0.1, 0.0, 1.0}, {0.0, 1.0, 0.0, 0.0, 0.0}};
  double previous = 0.0;
  int d = 1;
  for (const Day& day : days) {
    b.Set("precipitation", day.P);
    b.Set("pot_transpiration1", day.PT);
    b.Set("pot_transpiration0", day.PT);
    m->RunTimeStep(24, d++, 6, 2001);
    const auto& L0 = m->layers[0];
    const auto& L1 = m->layers[1];
    EXPECT_NEAR(L1.throughfall[1][2], day.throughfall, 1e-15);
    EXPECT_NEAR(L1.storage[1][2], day.storage, 1e-15);
    EXPECT_NEAR(L1.evaporation[1][2], day.evaporation, 1e-15);
    // Transpiration is lowered by exactly what the bucket gave.
    EXPECT_NEAR(b.grids["pot_transpiration1"][1][2], day.PT - day.evaporation, 1e-15);
    for (int k = 0; k < 4; ++k) {
      const int r = kSnowCells[k][0], c = kSnowCells[k][1];
      EXPECT_EQ(L0.throughfall[r][c], L1.throughfall[r][c]);
      EXPECT_EQ(L0.storage[r][c], L1.storage[r][c]);
      EXPECT_EQ(L0.evaporation[r][c], L1.evaporation[r][c]);
    }
    EXPECT_NEAR(day.P, L0.throughfall[1][2] + L0.storage[1][2] - previous + L0.evaporation[1][2],
                1e-15);
    previous = L0.storage[1][2];
    // The cell without land use.
    EXPECT_EQ(L0.throughfall[2][1], day.P);
    EXPECT_EQ(L0.storage[2][1], 0.0);
  }
  // The table's zone mean of each day: three cells of the bucket and the one that passes its
  // input on, summed once each cell's day is done.
  m->FlushBuffers();
  std::istringstream table(torrix::test::ReadFile(b.dir.File("through.tab")));
  std::vector<double> means;
  for (std::string line; std::getline(table, line);)
    if (line.rfind("2001", 0) == 0) means.push_back(std::stod(line.substr(line.rfind('\t') + 1)));
  ASSERT_EQ(means.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k)
    EXPECT_NEAR(means[k], (3 * days[k].throughfall + days[k].P) / 4, 1e-3) << k;
  m->DeleteModule();
  EXPECT_EQ(b.RegisteredGrids().size(), b.grids.size());
}

TEST(InterceptionModule, NeedsThePotentialEvapotranspiration) {
  SnowBasin b;
  b.Add("landuse", 1.0);
  b.Add("leaf_area_index1", 4.0);
  b.Add("vegetation_coverage_degree1", 0.75);
  b.Add("precipitation", 0.0);
  int status = -1;
  auto m = Make(b, Section(2, 0.25), &status);
  EXPECT_EQ(status, 33);
  EXPECT_EQ(b.RegisteredGrids().size(), b.grids.size());
}

} // namespace
