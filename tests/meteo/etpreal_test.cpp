// Real evapotranspiration of the evapotranspiration module: snow evaporation drawn from the
// snow cover layer by layer against hand values, the balance of every cell (what leaves the
// pack is the snow evaporation booked, and what the potentials lost), the totals of the step and
// the glacier weighting of their tables, and results that do not depend on the thread count (the
// lake section and open water: etplake_test.cpp).
#include "core/statisticsregistry.h"
#include "tests/meteo/etpfixture.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace etpfixture;

// Penman-Monteith over two vegetation layers (a forest over grass); the tests set the
// potentials by hand after the potential step where they need hand values.
std::unique_ptr<verdunstungsmodellklasse> TwoLayers(EtBasin& basin) {
  basin.TwoLayerTable();
  basin.PenmanInputs(12.0, 8.0, 2.0, 3000.0, 0.5);
  basin.Layer(1, 4.0, 0.9, 100.0, 10.0, 1.5);
  basin.Layer(2, 2.0, 0.8, 70.0, 5.0, 0.05);
  int status = -1;
  auto module = basin.Make(Section(SectionValues{}), &status);
  EXPECT_EQ(status, 0);
  return module;
}

// One cell per case: the pack, the potentials of layers 1 and 2 and of the soil before the
// step, whether layer 2 has a land use there, and the snow method; then the hand values after.
struct SnowCase {
  const char* what;
  int snowMethod;
  double pack, layer1, layer2, soil;
  bool layer2Present;
  double evaporation, pack1, layer1After, layer2After, soilAfter;
};

const SnowCase kSnowCases[] = {
    // 2 mm of snow against 1.5 and 1 mm: the top layer takes 1.5, the second the last 0.5.
    {"pack smaller than the layers", 1, 2.0, 1.5, 1.0, 0.7, true, 2.0, 0.0, 0.0, 0.5, 0.7},
    {"pack meets every demand", 1, 5.0, 1.5, 1.0, 0.7, true, 3.2, 1.8, 0.0, 0.0, 0.0},
    {"pack runs out in the soil", 1, 2.75, 1.5, 1.0, 0.5, true, 2.75, 0.0, 0.0, 0.0, 0.25},
    {"a layer without land use asks nothing", 1, 2.0, 1.5, 1.0, 0.7, false, 2.0, 0.0, 0.0, 1.0,
     0.2},
    {"no snow", 1, 0.0, 1.5, 1.0, 0.7, true, 0.0, 0.0, 1.5, 1.0, 0.7},
    {"an overdrawn pack gives nothing", 1, -0.25, 1.5, 1.0, 0.7, true, 0.0, -0.25, 1.5, 1.0, 0.7},
    {"energy balance under snow", 5, 2.0, 1.5, 1.0, 0.7, true, 0.0, 2.0, 0.0, 0.0, 0.0},
    {"energy balance without snow", 11, 0.0, 1.5, 1.0, 0.7, true, 0.0, 0.0, 1.5, 1.0, 0.7},
};

TEST(RealEvapotranspiration, SnowEvaporationLayerByLayer) {
  for (const SnowCase& c : kSnowCases) {
    EtBasin basin(2, 2);
    double** pack = basin.Grid("snowstorage_solid", 0.0);
    auto module = TwoLayers(basin);
    module->SetSolidSnowStorage(pack);
    module->SetSnowMethod(c.snowMethod);
    module->RunPotentialET(24, 15, 1, 2001);
    const int r = 2, col = 1;
    pack[r][col] = c.pack;
    basin.At("pot_transpiration1")[r][col] = c.layer1;
    basin.At("pot_transpiration2")[r][col] = c.layer2;
    basin.At("potential_evaporation")[r][col] = c.soil;
    if (!c.layer2Present) basin.At("landuse2")[r][col] = kNodata;
    module->RunSnowEvaporation(24, 15, 1, 2001);
    EXPECT_DOUBLE_EQ(basin.At("snow_evaporation")[r][col], c.evaporation) << c.what;
    EXPECT_DOUBLE_EQ(pack[r][col], c.pack1) << c.what;
    EXPECT_DOUBLE_EQ(basin.At("pot_transpiration1")[r][col], c.layer1After) << c.what;
    EXPECT_DOUBLE_EQ(basin.At("pot_transpiration2")[r][col], c.layer2After) << c.what;
    EXPECT_DOUBLE_EQ(basin.At("potential_evaporation")[r][col], c.soilAfter) << c.what;
    // The cells without snow keep their potentials.
    EXPECT_EQ(basin.At("snow_evaporation")[1][1], 0.0) << c.what;
    module->DeleteModule();
  }
}

// Every cell of a varied basin, over a run of steps that empties some packs: the pack loses
// exactly the snow evaporation booked, which is exactly what the potentials lost, and never
// more than the pack held.
TEST(RealEvapotranspiration, SnowEvaporationClosesPerCell) {
  static constexpr int kRows = 9, kCols = 8;
  EtBasin basin(kRows, kCols, {{1, 1}});
  double** pack = basin.Grid("snowstorage_solid", 0.0);
  auto module = TwoLayers(basin);
  module->SetSolidSnowStorage(pack);
  module->SetSnowMethod(1);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      if (pack[r][c] == kNodata) continue;
      pack[r][c] = 0.37 * ((r * 7 + c * 3) % 11);
      if ((r + c) % 5 == 0) basin.At("landuse2")[r][c] = kNodata;
      basin.At("temperature")[r][c] = 8.0 + 1.3 * r + 0.7 * c;
    }
  for (long day = 10; day <= 16; ++day) {
    module->RunPotentialET(24, day, 6, 2001);
    std::vector<double> before, demand;
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        before.push_back(pack[r][c]);
        double d = basin.At("pot_transpiration1")[r][c] + basin.At("potential_evaporation")[r][c];
        if (basin.At("landuse2")[r][c] != kNodata) d += basin.At("pot_transpiration2")[r][c];
        demand.push_back(d);
      }
    module->RunSnowEvaporation(24, day, 6, 2001);
    std::size_t i = 0;
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c, ++i) {
        if (r == 1 && c == 1) continue;
        const double e = basin.At("snow_evaporation")[r][c];
        double left =
            basin.At("pot_transpiration1")[r][c] + basin.At("potential_evaporation")[r][c];
        if (basin.At("landuse2")[r][c] != kNodata) left += basin.At("pot_transpiration2")[r][c];
        EXPECT_EQ(before[i] - pack[r][c], e) << r << "," << c << " day " << day;
        EXPECT_NEAR(demand[i] - left, e, 1e-14) << r << "," << c << " day " << day;
        EXPECT_GE(pack[r][c], 0.0);
        EXPECT_LE(e, before[i] > 0.0 ? before[i] : 0.0);
      }
  }
  module->DeleteModule();
}

// The cell total of the step, by hand: with interception the sum of its evaporation, the snow
// evaporation, the soil's evaporation and the transpiration of the layers that have a land use;
// without it the soil model's total plus the snow evaporation.
TEST(RealEvapotranspiration, TotalsOfTheStep) {
  for (bool withInterception : {true, false}) {
    EtBasin basin(1, 3);
    double** pack = basin.Grid("snowstorage_solid", 0.0);
    double** intercepted =
        withInterception ? basin.Grid("interception_evaporation0", 0.4) : nullptr;
    auto module = TwoLayers(basin);
    module->SetSolidSnowStorage(pack);
    module->SetSnowMethod(1);
    // As the application links the two when the interception runs.
    if (withInterception) module->TakeInterceptionEvaporation();
    module->inputs.Resolve(*module);
    module->RunPotentialET(24, 15, 1, 2001);
    pack[1][2] = 0.3;
    basin.At("pot_transpiration1")[1][2] = 0.25;
    basin.At("potential_evaporation")[1][2] = 0.2;
    basin.At("landuse2")[1][3] = kNodata;
    module->RunSnowEvaporation(24, 15, 1, 2001);
    module->PrepareTimeStep(24, 15, 1, 2001);
    // What the soil model adds during its sub-steps.
    for (int c = 1; c <= 3; ++c) {
      basin.At("real_transpiration1")[1][c] += 0.5;
      basin.At("real_transpiration2")[1][c] += 0.125;
      basin.At("real_evaporation")[1][c] += 0.0625;
      basin.At("real_transpiration0")[1][c] += 1.0;
    }
    module->RunSubStep(24, 15, 1, 2001);
    module->FinishTimeStep(24, 15, 1, 2001);
    double** total = basin.At("real_transpiration0");
    ASSERT_NE(total, nullptr);
    const std::string what = withInterception ? "interception" : "no interception";
    EXPECT_DOUBLE_EQ(basin.At("snow_evaporation")[1][2], 0.3) << what;
    if (withInterception) {
      EXPECT_DOUBLE_EQ(total[1][1], 0.4 + 0.5 + 0.125 + 0.0625) << what;
      EXPECT_DOUBLE_EQ(total[1][2], 0.4 + 0.3 + 0.5 + 0.125 + 0.0625) << what;
      EXPECT_DOUBLE_EQ(total[1][3], 0.4 + 0.5 + 0.0625) << what;
      (void)intercepted;
    } else {
      EXPECT_DOUBLE_EQ(total[1][1], 1.0) << what;
      EXPECT_DOUBLE_EQ(total[1][2], 1.3) << what;
    }
    module->DeleteModule();
  }
}

// A cell wholly under glacier draws nothing from the snow cover; a partly glacierized one does.
TEST(RealEvapotranspiration, GlacierCellsDrawNoSnow) {
  EtBasin basin(1, 2);
  double** pack = basin.Grid("snowstorage_solid", 10.0);
  double** glacier = basin.Grid("GlacierizedCells", 1.0);
  glacier[1][2] = 0.5;
  auto module = TwoLayers(basin);
  module->SetSolidSnowStorage(pack);
  module->SetSnowMethod(1);
  module->RunPotentialET(24, 15, 6, 2001);
  const double demand = basin.At("pot_transpiration1")[1][1] +
                        basin.At("pot_transpiration2")[1][1] +
                        basin.At("potential_evaporation")[1][1];
  ASSERT_GT(demand, 0.0);
  ASSERT_LT(demand, 10.0);
  module->RunSnowEvaporation(24, 15, 6, 2001);
  EXPECT_EQ(basin.At("snow_evaporation")[1][1], 0.0);
  EXPECT_EQ(pack[1][1], 10.0);
  EXPECT_DOUBLE_EQ(basin.At("snow_evaporation")[1][2], demand);
  EXPECT_DOUBLE_EQ(pack[1][2], 10.0 - demand);
  module->PrepareTimeStep(24, 15, 6, 2001);
  module->FinishTimeStep(24, 15, 6, 2001);
  EXPECT_DOUBLE_EQ(basin.At("real_transpiration0")[1][2], demand);
  module->DeleteModule();
}

// The glacier's own pack meets the same demands as the pack beside the glacier, from
// "SolidSnowStorage_onGlacier" into "SnowEvaporation_onGlacier", never more than it holds; the
// potentials are left to the part beside the glacier; each pack loses what it evaporates.
TEST(RealEvapotranspiration, GlacierPackEvaporatesFromItsOwnSnow) {
  struct Case {
    const char* what;
    double share, glacierPack, openPack;
    double glacierEvaporation, openEvaporation; // by hand, demands 1.5 + 1.0 + 0.7 = 3.2 mm
  };
  const Case cases[] = {
      {"all glacier, a deep pack", 1.0, 10.0, 10.0, 3.2, 0.0},
      {"half glacier, a thin glacier pack", 0.5, 2.0, 10.0, 2.0, 3.2},
      {"half glacier, no snow on it", 0.5, 0.0, 1.0, 0.0, 1.0},
      {"no glacier", 0.0, 5.0, 10.0, 0.0, 3.2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EtBasin basin(1, 2);
    double** pack = basin.Grid("snowstorage_solid", 0.0);
    double** onGlacier = basin.Grid("SolidSnowStorage_onGlacier", 0.0);
    double** evaporation = basin.Grid("SnowEvaporation_onGlacier", 9.0); // reset each step
    basin.Grid("GlacierizedCells", 0.0)[1][2] = k.share;
    auto module = TwoLayers(basin);
    module->SetSolidSnowStorage(pack);
    module->SetSnowMethod(1);
    module->RunPotentialET(24, 15, 6, 2001);
    pack[1][2] = k.openPack;
    onGlacier[1][2] = k.glacierPack;
    basin.At("pot_transpiration1")[1][2] = 1.5;
    basin.At("pot_transpiration2")[1][2] = 1.0;
    basin.At("potential_evaporation")[1][2] = 0.7;
    module->RunSnowEvaporation(24, 15, 6, 2001);
    EXPECT_DOUBLE_EQ(evaporation[1][2], k.glacierEvaporation);
    EXPECT_DOUBLE_EQ(basin.At("snow_evaporation")[1][2], k.openEvaporation);
    // Each pack's balance: what it held = what it holds + what it evaporated.
    EXPECT_DOUBLE_EQ(onGlacier[1][2] + evaporation[1][2], k.glacierPack);
    EXPECT_DOUBLE_EQ(pack[1][2] + basin.At("snow_evaporation")[1][2], k.openPack);
    EXPECT_GE(onGlacier[1][2], 0.0);
    // The potentials lose what the pack beside the glacier took, nothing of the glacier's.
    EXPECT_NEAR(basin.At("pot_transpiration1")[1][2] + basin.At("pot_transpiration2")[1][2] +
                    basin.At("potential_evaporation")[1][2],
                3.2 - k.openEvaporation, 1e-12);
    module->DeleteModule();
  }
}

// The tables of a step take their grids as the step left them: the potential and the snow
// evaporation's as their loops compute them; the real evapotranspiration's weight a cell's
// glacier share with 0, and with its snow evaporation in the cell total (two cells of zone 7,
// one free of ice, one half glacier); without glaciers they take the grids as they are, the
// cell totals summed in the loop that completes them.
TEST(RealEvapotranspiration, TablesOfTheStepWithAndWithoutGlaciers) {
  for (const bool glaciers : {true, false}) {
    SCOPED_TRACE(glaciers ? "half a glacier" : "no glaciers");
    EtBasin basin(1, 2);
    std::vector<statisticsregistry> registry(kStatisticsRegistryRecords);
    basin.settings.DefaultOutputDirectory = basin.dir.Path() + "/";
    basin.settings.startDate = {24, 1, 6, 2001};
    double** pack = basin.Grid("snowstorage_solid", 0.0);
    if (glaciers) basin.Grid("GlacierizedCells", 0.0)[1][2] = 0.5;
    basin.TwoLayerTable();
    basin.PenmanInputs(12.0, 8.0, 2.0, 3000.0, 0.5);
    basin.Layer(1, 4.0, 0.9, 100.0, 10.0, 1.5);
    basin.Layer(2, 2.0, 0.8, 70.0, 5.0, 0.05);
    std::string section = Section(SectionValues{});
    for (const char* table : {"etr.tab", "evar.tab", "etp.tab", "snowevap.tab"})
      section.replace(section.find(std::string(table) + " 0"), std::string(table).size() + 2,
                      std::string(table) + " 1001");
    int status = -1;
    torrix::ModuleContext context =
        torrix::test::ContextFor(basin.diag.Stream(), "evapotranspiration",
                                 basin.ControlFile(section), basin.settings, registry.data());
    context.registryCapacity = kStatisticsRegistryRecords;
    auto module = std::make_unique<verdunstungsmodellklasse>(&status, context);
    ASSERT_EQ(status, 0) << testing::PrintToString(basin.diag.Lines(0));
    module->SetSolidSnowStorage(pack);
    module->SetSnowMethod(1);
    module->RunPotentialET(24, 1, 6, 2001);
    const double potential =
        (basin.At("pot_transpiration0")[1][1] + basin.At("pot_transpiration0")[1][2]) / 2;
    pack[1][1] = 0.1; // less than the demand: the pack gives all it holds
    module->RunSnowEvaporation(24, 1, 6, 2001);
    EXPECT_DOUBLE_EQ(basin.At("snow_evaporation")[1][1], 0.1);
    module->PrepareTimeStep(24, 1, 6, 2001);
    for (int c = 1; c <= 2; ++c) {
      basin.At("real_transpiration1")[1][c] = 0.5;
      basin.At("real_transpiration2")[1][c] = 0.25;
      basin.At("real_evaporation")[1][c] = 0.125;
      basin.At("real_transpiration0")[1][c] = 1.0;
    }
    basin.At("snow_evaporation")[1][1] = 0.0;
    basin.At("snow_evaporation")[1][2] = 1.0; // as the snow model's energy balance would book it
    module->FinishTimeStep(24, 1, 6, 2001);
    module->FlushBuffers();
    // The last column of the data row (the basin mean) of a table.
    auto mean = [&](const std::string& file) {
      std::istringstream in(torrix::test::ReadFile(basin.dir.File(file)));
      std::string line, last;
      while (std::getline(in, line))
        if (!line.empty()) last = line;
      std::istringstream words(last);
      std::string word, value;
      while (words >> word)
        value = word;
      return std::stod(value);
    };
    // The potential and snow tables take their grids as the step left them.
    EXPECT_GT(potential, 0.1);
    EXPECT_NEAR(mean("etp.tab"), potential, 1e-5);
    EXPECT_NEAR(mean("snowevap.tab"), 0.1 / 2, 1e-5);
    // The ice-free share of the second cell: 0.5 with the glacier, 1 without.
    const double free = glaciers ? 0.5 : 1.0;
    EXPECT_NEAR(mean("etr_Layer_1.tab"), (0.5 + free * 0.5) / 2, 1e-5);
    EXPECT_NEAR(mean("etr_Layer_2.tab"), (0.25 + free * 0.25) / 2, 1e-5);
    EXPECT_NEAR(mean("evar.tab"), (0.125 + free * 0.125) / 2, 1e-5);
    // Cell totals without interception: the soil model's 1 mm plus the snow evaporation, 0 and
    // 1 mm, weighted (1 - g) total + g snow evaporation.
    EXPECT_NEAR(basin.At("real_transpiration0")[1][2], 2.0, 1e-15);
    EXPECT_NEAR(mean("etr.tab"), (1.0 + free * 2.0 + (1.0 - free) * 1.0) / 2, 1e-5);
    module->DeleteModule();
  }
}

// Snow evaporation and the totals over a basin big enough for the cell loops to run in
// parallel, with glaciers and a missing layer: equal to the last bit with 1 and 8 threads.
TEST(RealEvapotranspiration, ResultsDoNotDependOnTheThreadCount) {
  static constexpr int kRows = 151, kCols = 140;
  auto run = [](int threads) {
    omp_set_num_threads(threads);
    EtBasin basin(kRows, kCols, {{1, 1}, {5, 7}});
    double** pack = basin.Grid("snowstorage_solid", 0.0);
    double** glacier = basin.Grid("GlacierizedCells", 0.0);
    double** intercepted = basin.Grid("interception_evaporation0", 0.0);
    auto module = TwoLayers(basin);
    module->SetSolidSnowStorage(pack);
    module->SetSnowMethod(1);
    module->TakeInterceptionEvaporation();
    module->inputs.Resolve(*module);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        if (pack[r][c] == kNodata) continue;
        pack[r][c] = 0.01 * ((r * 13 + c * 7) % 97);
        glacier[r][c] = (r * c) % 23 == 0 ? 0.01 * (c % 101) : 0.0;
        intercepted[r][c] = 0.001 * ((r + c) % 31);
        basin.At("temperature")[r][c] = 5.0 + 0.1 * r - 0.05 * c;
        if (r % 9 == 0) basin.At("landuse2")[r][c] = kNodata;
      }
    std::vector<double> values;
    for (long day = 1; day <= 3; ++day) {
      module->RunPotentialET(24, day, 5, 2001);
      module->RunSnowEvaporation(24, day, 5, 2001);
      module->PrepareTimeStep(24, day, 5, 2001);
      for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c)
          if (basin.At("real_evaporation")[r][c] != kNodata)
            basin.At("real_evaporation")[r][c] += 0.002 * ((r * c) % 13);
      module->FinishTimeStep(24, day, 5, 2001);
      basin.AppendCells({"snowstorage_solid", "snow_evaporation", "pot_transpiration1",
                         "pot_transpiration2", "potential_evaporation", "real_transpiration0"},
                        values);
    }
    module->DeleteModule();
    return values;
  };
  ExpectSameOnOneAndEightThreads(run);
}

} // namespace
