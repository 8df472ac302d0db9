// Lakes in the evapotranspiration module: the lake section and its failures, the open-water
// evaporation and albedo of a lake cell against values computed apart from the module
// (tests/data/etp/open_water.py), the balance of a lake cell's totals step by step as the
// routing's lake balance reads them, and results that do not depend on the thread count.
#include "core/diagstream.h"
#include "tests/meteo/etpfixture.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <string>
#include <vector>

namespace {

using namespace etpfixture;

// Values of tests/data/etp/open_water.py for its inputs (the grids below): Penman-Monteith of
// a lake surface, 20 degC, 12 hPa, 1000 hPa, 2 m/s, 4000 Wh/m2 of net radiation, z0 1 mm, one
// day; and Wendling with 3000 Wh/m2 under the albedo of land (0.23) and of open water (0.08).
constexpr double kOpenWaterEvaporation = 5.055567950327295; // [mm]
constexpr double kWendlingLand = 2.021874125874126;         // [mm]
constexpr double kWendlingOpenWater = 2.339076923076923;    // [mm]

bool LakeLogged(const DiagCapture& diag, const std::string& text) {
  const std::string escaped = diagstream::EscapeForFile(text);
  for (const std::string& line : diag.Lines())
    if (line.find(escaped) != std::string::npos) return true;
  return false;
}

std::string LakeSection(int flow, const std::string& method = "1",
                        const std::string& z0 = "0.001  z0_OpenWater for\n") {
  return "[lake_model]\n" + std::to_string(flow) + "  flow control parameter for\n" + method +
         "  initialization method for\n0.08  Albedo_OpenWater for\n" + z0;
}

// The section without a daily temperature amplitude: the day and night parts share the
// temperature.
std::string FlatDaySection(int method) {
  SectionValues v;
  v.method = method;
  std::string s = Section(v);
  const std::string amplitude = "9 9 9 9 9 9 9 9 9 9 9 9";
  s.replace(s.find(amplitude), amplitude.size(), "0 0 0 0 0 0 0 0 0 0 0 0");
  return s;
}

// One row of five cells: 1 and 5 lie in lake 2 with water in the pond; 2 has no lake code, 3
// the code 0, 4 lies in the lake with a dry pond. Only 1 and 5 are open water.
void LakeRow(EtBasin& basin, const char* pondName = "ponding_storage") {
  double** lake = basin.Grid("lake_codes", 2.0);
  double** pond = basin.Grid(pondName, 500.0);
  lake[1][2] = kNodata;
  lake[1][3] = 0.0;
  pond[1][4] = 0.0;
}

// The weather of the script's case; method 3 reads the global radiation, method 1 the net.
void LakeWeather(EtBasin& basin, int method) {
  basin.Grid("temperature", 20.0);
  basin.Grid("temperature_night", 20.0);
  basin.Grid("vapor_pressure", 12.0);
  basin.Grid("air_pressure", 1000.0);
  basin.Grid("wind_speed", 2.0);
  basin.Grid(method == 1 ? "net_radiation" : "global_radiation", method == 1 ? 4000.0 : 3000.0);
  basin.Grid("sunshine_duration", 0.5);
  basin.Grid("albedo", 0.23);
  basin.Grid("SurfaceEvaporationResistance", 150.0);
}

// The lake section: read only where a lake grid exists; lakes on link the lake and pond grids
// and make the lake cells open water (seen here in Wendling's albedo); every failure with its
// code and message, the control file closed after each.
TEST(LakeEvapotranspiration, LakeSectionAndItsFailures) {
  struct Case {
    const char* what;
    bool lakeGrid;
    const char* pondName; // nullptr: no pond grid
    std::string section;
    int spinUp;
    int code;
    const char* message;
    bool openWater; // the lake cells take the open-water albedo
  };
  const Case cases[] = {
      {"no lake grid", false, "ponding_storage", LakeSection(1), 0, 0,
       "no LAKE-grid was found in evapotranspiration", false},
      {"lakes off", true, "ponding_storage", LakeSection(0), 0, 0, nullptr, false},
      {"lakes on", true, "ponding_storage", LakeSection(1), 0, 0, nullptr, true},
      {"lakes on, method 2", true, "ponding_storage", LakeSection(1, "2"), 0, 0, nullptr, true},
      {"the pond of the top layer", true, "ponding_storage_top", LakeSection(1), 0, 0, nullptr,
       true},
      {"response units turn lakes off", true, nullptr, LakeSection(1, "7"), 1, 0, nullptr, false},
      {"no pond grid", true, nullptr, LakeSection(1), 0, 28,
       "LAKE-grid was found, but no POND-Grid. For using lakes,\nboth grids as well as the "
       "MAXPOND grid must be present.",
       false},
      {"initialization method 0", true, "ponding_storage", LakeSection(1, "0"), 0, 211,
       "Error in initialization method for [lake_model].\nAllowed values are 1 (no change of "
       "grids) or 2 (adjust DEM, SLOPE, DRAIN).",
       false},
      {"initialization method 3", true, "ponding_storage", LakeSection(1, "3"), 0, 211,
       "\"initialization method for [lake_model]\" is 3 at line ", false},
      {"no roughness", true, "ponding_storage", LakeSection(1, "1", ""), 0, 17,
       "z0_OpenWater for [lake_model]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EtBasin basin(1, 5);
    LakeWeather(basin, 3);
    if (c.lakeGrid) {
      double** lake = basin.Grid("lake_codes", 2.0);
      lake[1][2] = kNodata;
    }
    if (c.pondName) basin.Grid(c.pondName, 20.0);
    int status = -1;
    auto module = basin.Make(FlatDaySection(3) + c.section, &status);
    ASSERT_EQ(status, 0) << testing::PrintToString(basin.diag.Lines(0));
    module->SpinUp = c.spinUp;
    EXPECT_EQ(ThrownCode([&] { module->InitLakes(); }), c.code);
    EXPECT_EQ(module->controlFile, nullptr);
    if (c.message) {
      EXPECT_TRUE(LakeLogged(basin.diag, c.message));
    }
    if (c.code == 0) {
      module->SpinUp = 0;
      module->RunPotentialET(24, 15, 4, 2001);
      EXPECT_NEAR(basin.At("pot_transpiration0")[1][1],
                  c.openWater ? kWendlingOpenWater : kWendlingLand, 1e-12);
      EXPECT_NEAR(basin.At("pot_transpiration0")[1][2], kWendlingLand, 1e-12);
    }
    module->DeleteModule();
  }
}

// A lake cell with water in its pond: Wendling under the open-water albedo; Penman-Monteith
// evaporating from the lake surface, all of it in the lowest layer's potential transpiration,
// with no interception or soil evaporation. Cells outside the lake, with the code 0 or with a
// dry pond stay land.
TEST(LakeEvapotranspiration, OpenWaterOfALakeCell) {
  {
    SCOPED_TRACE("Wendling");
    EtBasin basin(1, 5);
    LakeWeather(basin, 3);
    LakeRow(basin);
    int status = -1;
    auto module = basin.Make(FlatDaySection(3) + LakeSection(1), &status);
    ASSERT_EQ(status, 0);
    module->InitLakes();
    module->RunPotentialET(24, 15, 4, 2001);
    const double expected[] = {0.0,           kWendlingOpenWater, kWendlingLand,
                               kWendlingLand, kWendlingLand,      kWendlingOpenWater};
    for (int c = 1; c <= 5; ++c)
      EXPECT_NEAR(basin.At("pot_transpiration0")[1][c], expected[c], 1e-12) << "cell " << c;
    module->DeleteModule();
  }
  {
    SCOPED_TRACE("Penman-Monteith");
    EtBasin basin(1, 5);
    LakeWeather(basin, 1);
    basin.Layer(1, 3.0, 0.9, 80.0, 10.0, 0.1);
    LakeRow(basin);
    int status = -1;
    auto module = basin.Make(FlatDaySection(1) + LakeSection(1), &status);
    ASSERT_EQ(status, 0);
    module->InitLakes();
    module->RunPotentialET(24, 15, 4, 2001);
    // Both parts of the day are computed: the radiation and the air of each add up to the day's.
    ASSERT_GE(module->daylight.dayFraction, 0.01);
    ASSERT_GE(module->daylight.nightFraction, 0.01);
    for (int c : {1, 5}) {
      SCOPED_TRACE(c);
      EXPECT_NEAR(basin.At("pot_transpiration1")[1][c], kOpenWaterEvaporation, 1e-12);
      EXPECT_NEAR(basin.At("pot_transpiration0")[1][c], kOpenWaterEvaporation, 1e-12);
      EXPECT_EQ(basin.At("potential_InterceptionEvap1")[1][c], 0.0);
      EXPECT_EQ(basin.At("potential_InterceptionEvap0")[1][c], 0.0);
      EXPECT_EQ(basin.At("potential_evaporation")[1][c], 0.0);
    }
    // The land cells: the same vegetation, its soil evaporating under it.
    for (int c : {2, 3, 4}) {
      SCOPED_TRACE(c);
      EXPECT_GT(basin.At("potential_evaporation")[1][c], 0.0);
      EXPECT_GT(basin.At("potential_InterceptionEvap1")[1][c], 0.0);
      EXPECT_EQ(basin.At("pot_transpiration0")[1][c], basin.At("pot_transpiration0")[1][2]);
      EXPECT_NE(basin.At("pot_transpiration1")[1][c], kOpenWaterEvaporation);
    }
    module->DeleteModule();
  }
}

// A run of days over a basin with lakes under two vegetation layers (a forest over grass), snow
// on some cells, interception evaporation, and ponds that run dry. The soil model's part is
// played here as it books it: each pond meets the potential transpiration of the layers, top
// first, into "real_transpiration"k and "real_transpiration0". Every lake cell closes every
// step: what left its pond, its snow evaporation and its interception evaporation are its
// total "real_transpiration0", the lake's evaporation the routing books. Returns the grids of
// every step.
std::vector<double> LakeRun(int threads, int rows, int cols, bool checkBalance) {
  omp_set_num_threads(threads);
  EtBasin basin(rows, cols, {{1, 1}});
  double** pack = basin.Grid("snowstorage_solid", 0.0);
  double** intercepted = basin.Grid("interception_evaporation0", 0.0);
  double** lake = basin.Grid("lake_codes", kNodata);
  double** pond = basin.Grid("ponding_storage", 0.0);
  basin.TwoLayerTable();
  basin.PenmanInputs(12.0, 8.0, 2.0, 3000.0, 0.5);
  basin.Layer(1, 4.0, 0.9, 100.0, 10.0, 1.5);
  basin.Layer(2, 2.0, 0.8, 70.0, 5.0, 0.05);
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) {
      if (pack[r][c] == kNodata) continue;
      const int i = r * 31 + c * 17;
      if (i % 3 != 0) {
        lake[r][c] = 2.0 + i % 2;
        pond[r][c] = 3.0 * (i % 13); // some dry, some running dry within the run
      }
      if (i % 5 == 0) basin.At("landuse1")[r][c] = kNodata; // open water without forest
      basin.At("temperature")[r][c] = 8.0 + 0.2 * (r % 17) + 0.1 * (c % 11);
    }
  int status = -1;
  auto module = basin.Make(Section(SectionValues{}) + LakeSection(1), &status);
  EXPECT_EQ(status, 0);
  module->SetSolidSnowStorage(pack);
  module->SetSnowMethod(1);
  module->TakeInterceptionEvaporation();
  module->inputs.Resolve(*module);
  module->InitLakes();
  std::vector<double> values;
  for (long day = 1; day <= 6; ++day) {
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c) {
        if (pack[r][c] == kNodata) continue;
        const int i = r * 7 + c * 3 + static_cast<int>(day);
        pack[r][c] = i % 4 == 0 ? 0.3 : 0.0;
        intercepted[r][c] = 0.05 * (i % 3);
      }
    module->RunPotentialET(24, day, 6, 2001);
    module->RunSnowEvaporation(24, day, 6, 2001);
    module->PrepareTimeStep(24, day, 6, 2001);
    std::vector<double> before;
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c) {
        before.push_back(pond[r][c]);
        if (pack[r][c] == kNodata || pond[r][c] <= 0.0) continue;
        for (int k = 1; k <= 2; ++k) {
          const std::string K = std::to_string(k);
          if (basin.At("landuse" + K)[r][c] == kNodata) continue;
          double& demand = basin.At("pot_transpiration" + K)[r][c];
          const double taken = std::min(pond[r][c], demand);
          pond[r][c] -= taken;
          demand -= taken;
          basin.At("real_transpiration" + K)[r][c] += taken;
          basin.At("real_transpiration0")[r][c] += taken;
        }
      }
    module->RunSubStep(24, day, 6, 2001);
    module->FinishTimeStep(24, day, 6, 2001);
    std::size_t i = 0;
    for (int r = 1; r <= rows && checkBalance; ++r)
      for (int c = 1; c <= cols; ++c, ++i) {
        if (lake[r][c] <= 0.0 || before[i] <= 0.0) continue;
        const double total = basin.At("real_transpiration0")[r][c];
        // Open water: nothing evaporates from the soil or is intercepted by the lowest layer.
        EXPECT_EQ(basin.At("potential_evaporation")[r][c], 0.0) << r << "," << c;
        EXPECT_EQ(basin.At("potential_InterceptionEvap2")[r][c], 0.0) << r << "," << c;
        EXPECT_NEAR(before[i] - pond[r][c] + basin.At("snow_evaporation")[r][c] + intercepted[r][c],
                    total, 1e-13)
            << r << "," << c << " day " << day;
      }
    basin.AppendCells({"pot_transpiration0", "pot_transpiration1", "pot_transpiration2",
                       "potential_InterceptionEvap1", "potential_evaporation",
                       "AspectCorrectedGlobalRadiation", "snow_evaporation", "real_transpiration0",
                       "ponding_storage"},
                      values);
  }
  if (checkBalance) {
    // The run saw open water and ponds that ran dry, and land cells.
    int open = 0, dry = 0;
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c) {
        if (lake[r][c] <= 0.0) continue;
        open += pond[r][c] > 0.0 ? 1 : 0;
        dry += pond[r][c] == 0.0 ? 1 : 0;
      }
    EXPECT_GT(open, 0);
    EXPECT_GT(dry, 0);
  }
  module->DeleteModule();
  return values;
}

TEST(LakeEvapotranspiration, LakeCellTotalsCloseEveryStep) {
  const int before = omp_get_max_threads();
  LakeRun(1, 9, 8, true);
  omp_set_num_threads(before);
}

TEST(LakeEvapotranspiration, ResultsDoNotDependOnTheThreadCount) {
  ExpectSameOnOneAndEightThreads([](int threads) { return LakeRun(threads, 151, 140, false); });
}

} // namespace
