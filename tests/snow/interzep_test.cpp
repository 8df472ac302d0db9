// The interception module on a basin of four cells with one land-use layer: it reads its
// section, registers its grids per layer, fills and empties the bucket against the potential
// transpiration, passes the input of a cell without land use through, and closes the balance
// of every cell and step, and carries the tracers of its input through the bucket.
#include "snow/interzep.h"

#include "core/diagstream.h"
#include "core/tracerdefinition.h"
#include "tables/multilayerlanduse.h"
#include "tests/snow/snowfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// Methods other than 1, 2, 11 and 12 take the precipitation into a bucket that only fills and
// overflows: nothing evaporates, the potential transpiration stays as it was, and what fell is
// what passed plus the change of the bucket, day after day (capacity 1 mm, cover 0.75).
TEST(InterceptionModule, OtherMethodsFillAndOverflowWithoutEvaporation) {
  struct Day {
    double P, throughfall, storage;
  };
  // Day 1: 0.5 through the gaps, 1.5 into the bucket, 0.5 over. Day 2: 0.1 through, the full
  // bucket spills all 0.3. Day 3: dry, the bucket keeps its 1 mm.
  const Day days[] = {{2.0, 1.0, 1.0}, {0.4, 0.4, 1.0}, {0.0, 0.0, 1.0}};
  for (int method : {0, 5, 15, 99}) {
    SCOPED_TRACE(method);
    SnowBasin b;
    AddLayerGrids(b);
    b.Add("snowcover_outflow", 7.0); // not the input of these methods
    int status = -1;
    auto m = Make(b, Section(method, 0.25), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(m->GetMethod(), method);
    EXPECT_EQ(m->inputGridName, "precipitation");
    double previous = 0.0;
    int d = 1;
    for (const Day& day : days) {
      b.Set("precipitation", day.P);
      b.Set("pot_transpiration1", 0.5);
      b.Set("pot_transpiration0", 0.5);
      m->RunTimeStep(24, d++, 6, 2001);
      const auto& L0 = m->layers[0];
      EXPECT_NEAR(L0.throughfall[1][2], day.throughfall, 1e-15) << d;
      EXPECT_NEAR(L0.storage[1][2], day.storage, 1e-15) << d;
      for (int k = 0; k < 4; ++k) {
        const int r = kSnowCells[k][0], c = kSnowCells[k][1];
        EXPECT_EQ(L0.evaporation[r][c], 0.0);
        EXPECT_EQ(b.grids["pot_transpiration1"][r][c], 0.5);
        EXPECT_EQ(b.grids["pot_transpiration0"][r][c], 0.5);
      }
      EXPECT_NEAR(day.P, L0.throughfall[1][2] + L0.storage[1][2] - previous, 1e-15) << d;
      previous = L0.storage[1][2];
    }
    m->DeleteModule();
  }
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

// The concentration that goes with the input of each method: the snow's outflow's after snow,
// the precipitation's before it (the irrigation's when it made one); code 33 once resolved
// without it.
TEST(InterceptionModule, TracersTakeTheConcentrationOfTheWaterInput) {
  struct Case {
    int method;
    std::vector<std::string> present;
    const char* input;
  };
  const Case cases[] = {
      {1, {"snowcover_outflow"}, "concflux_tracer_1_snow_model"},
      {2, {}, "concflux_tracer_1_input"},
      {11, {"snowcover_outflow"}, "concflux_tracer_1_input"},
      {12, {"snowcover_outflow", "concflux_tracer_1_irrigation"}, "concflux_tracer_1_irrigation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    SnowBasin b;
    AddLayerGrids(b);
    for (const std::string& g : c.present)
      b.Add(g, 0.0);
    int status = -1;
    auto m = Make(b, Section(c.method, 0.25), &status);
    ASSERT_EQ(status, 0);
    m->InitTracerGrids(&status, 1, b.tracers.data(), nullptr, 200);
    ASSERT_EQ(status, 0);
    EXPECT_GT(m->FindGrid("concstor_tracer_1_interception_model", false), 0);
    EXPECT_GT(m->FindGrid("concflux_tracer_1_interception_model", false), 0);
    EXPECT_EQ(m->inputs.Names(), std::vector<std::string>{c.input});
    // Resolved: the grid when it is there, else code 33 naming it.
    const bool present = std::find(c.present.begin(), c.present.end(), c.input) != c.present.end();
    const int code = torrix::test::ThrownCode([&] { m->inputs.Resolve(*m); });
    if (present) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(m->moduleTracers[1].inputGrid, b.grids.at(c.input));
    } else {
      EXPECT_EQ(code, 33);
      EXPECT_NE(b.diag.Lines(0).back().find(diagstream::EscapeForFile(
                    std::string(c.input) + " not found in memory,\nThese data are needed within "
                                           "interception_model")),
                std::string::npos)
          << b.diag.Lines(0).back();
    }
    m->ClearTracers();
    m->DeleteModule();
  }
}

// Rain at one concentration through the bucket of the first test: the bucket holds it at that
// concentration, the throughfall leaves at it, and the tracer of every cell closes (store +
// input = store' + throughfall).
TEST(InterceptionModule, TracersFollowTheWaterThroughTheBucket) {
  struct Day {
    double P, PT;
  };
  // Without evaporation, which would concentrate the amount the bucket holds.
  const Day days[] = {{2.0, 0.0}, {0.4, 0.0}, {0.0, 0.0}, {3.0, 0.0}};
  SnowBasin b;
  AddLayerGrids(b);
  b.grids["landuse"][2][1] = -9999.0;
  b.Add("concflux_tracer_1_input", 3.0);
  int status = -1;
  auto m = Make(b, Section(11, 0.25), &status);
  ASSERT_EQ(status, 0);
  m->InitTracerGrids(&status, 1, b.tracers.data(), nullptr, 200);
  ASSERT_EQ(status, 0);
  m->inputs.Resolve(*m);
  double** store = m->moduleTracers[1].storageGrid;
  double** flux = m->moduleTracers[1].fluxGrid;
  double before[4] = {0, 0, 0, 0};
  double spilled = 0.0;
  int d = 1;
  for (const Day& day : days) {
    b.Set("precipitation", day.P);
    b.Set("pot_transpiration1", day.PT);
    b.Set("pot_transpiration0", day.PT);
    m->RunTimeStep(24, d++, 6, 2001);
    for (int k = 0; k < 4; ++k) {
      const int r = kSnowCells[k][0], c = kSnowCells[k][1];
      const double T = m->layers[0].throughfall[r][c];
      EXPECT_NEAR(before[k] + day.P * 3.0, store[r][c] + flux[r][c] * T, 1e-12) << d;
      EXPECT_NEAR(store[r][c], 3.0 * m->layers[0].storage[r][c], 1e-12) << d;
      if (T > 0.0) {
        EXPECT_NEAR(flux[r][c], 3.0, 1e-12) << d;
      }
      before[k] = store[r][c];
    }
    spilled += m->layers[1].throughfall[1][2] - 0.25 * day.P;
  }
  EXPECT_GT(spilled, 0.5); // the bucket overflowed
  m->ClearTracers();
  m->DeleteModule();
}

// Two land-use layers: the cell's tracer closes over its layers, and the water that falls
// through the gaps of both leaves at the input's concentration.
TEST(InterceptionModule, TracersOfSeveralLayersMakeOneBucket) {
  SnowBasin b;
  b.Add("landuse1", 1.0);
  b.Add("landuse2", 1.0);
  b.Add("leaf_area_index1", 4.0);
  b.Add("leaf_area_index2", 2.0);
  b.Add("vegetation_coverage_degree1", 0.5);
  b.Add("vegetation_coverage_degree2", 0.5);
  for (int k = 0; k <= 2; ++k) {
    b.Add("pot_transpiration" + std::to_string(k), 0.1);
    b.Add("potential_InterceptionEvap" + std::to_string(k), 0.0);
  }
  b.Add("precipitation", 4.0);
  double** cIn = b.Add("concflux_tracer_1_input", 1.0);
  std::vector<multilayer_landuse_entry> multilayer(2);
  multilayer[1].count = 2;
  b.settings.multilayerLanduseTable = &multilayer;
  int status = -1;
  auto m = Make(b, Section(11, 0.25), &status);
  ASSERT_EQ(status, 0) << b.diag.Lines(0).back();
  ASSERT_EQ(m->layerCount, 2);
  m->InitTracerGrids(&status, 1, b.tracers.data(), nullptr, 200);
  m->inputs.Resolve(*m);
  double** store = m->moduleTracers[1].storageGrid;
  double** flux = m->moduleTracers[1].fluxGrid;
  // Day 1: 4 mm at 1. Layer 1 (1 mm) passes 2, holds 2, spills 1, evaporates 0.1; layer 2
  // (0.5 mm) passes 1.5 of its 3, spills 1, evaporates 0.1: 1.3 mm stay, 2.5 mm leave. Of the
  // rain a quarter (1 mm) falls through both layers' gaps; the buckets took 3 mm holding 3 and
  // spilled 1.5 of their 3 mm, with half of it.
  // Day 2 (the transpiration used up): 4 mm at 5; layer 1 holds 1 and spills 1.9 mm, layer 2
  // spills 1.85: 3.8 mm leave, 1 of it through the gaps, 2.8 spilled from the 4.3 mm that held
  // 1.5 + 15.
  const double total[2] = {2.5, 3.8};
  const double conc[2] = {(1.0 + 1.5) / 2.5, (5.0 + 2.8 / 4.3 * 16.5) / 3.8};
  double before = 0.0;
  for (int d = 1; d <= 2; ++d) {
    cIn[1][2] = d == 1 ? 1.0 : 5.0;
    m->RunTimeStep(24, d, 6, 2001);
    const double T = m->layers[0].throughfall[1][2];
    EXPECT_NEAR(T, total[d - 1], 1e-12) << d;
    EXPECT_NEAR(flux[1][2], conc[d - 1], 1e-12) << d;
    EXPECT_NEAR(before + 4.0 * cIn[1][2], store[1][2] + flux[1][2] * T, 1e-12) << d;
    before = store[1][2];
  }
  m->ClearTracers();
  m->DeleteModule();
}

TEST(InterceptionModule, TracerHalvesInADayOfAOneDayHalfLife) {
  SnowBasin b;
  AddLayerGrids(b);
  b.Add("concflux_tracer_1_input", 0.0);
  std::vector<tracerdefinition> decaying = b.tracers;
  decaying[1].radioactive = 1;
  decaying[1].half_time = 1.0;
  int status = -1;
  auto m = Make(b, Section(11, 0.25), &status);
  m->InitTracerGrids(&status, 1, decaying.data(), nullptr, 200);
  m->inputs.Resolve(*m);
  m->moduleTracers[1].storageGrid[2][2] = 1.0;
  m->RunTimeStep(24, 1, 6, 2001);
  EXPECT_NEAR(m->moduleTracers[1].storageGrid[2][2], 0.5, 1e-9);
  m->ClearTracers();
  m->DeleteModule();
}

} // namespace
