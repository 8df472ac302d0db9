// The evapotranspiration module on small basins: its section and set-up failures, its grids,
// its Penman-Monteith totals on the FAO-56 example days against the independent script
// tests/data/etp/penman.py, what it writes back into the shared grids for the step, and results
// that do not depend on the thread count nor on the place of a cell in its row.
#include "tests/meteo/etpfixture.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace etpfixture;

// The grids of the potential step that every method fills, for two layers.
std::vector<const char*> PotentialResultGrids() {
  return {"pot_transpiration0",
          "pot_transpiration1",
          "pot_transpiration2",
          "potential_InterceptionEvap0",
          "potential_InterceptionEvap1",
          "potential_InterceptionEvap2",
          "potential_evaporation",
          "cloudiness",
          "AspectCorrectedGlobalRadiation"};
}

TEST(EvapotranspirationModule, OffDoesNothing) {
  EtBasin basin(2, 3);
  int status = -1;
  SectionValues v;
  v.flow = 0;
  auto module = basin.Make(Section(v), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(module->controlFile, nullptr);
  const int registered = basin.next;
  module->SetRadiationCorrectionGrid(basin.At("[zone_grid]"));
  module->InitLakes();
  module->RunPotentialET(24, 1, 7, 2001);
  module->RunSnowEvaporation(24, 1, 7, 2001);
  module->PrepareTimeStep(24, 1, 7, 2001);
  module->RunSubStep(24, 1, 7, 2001);
  module->FinishTimeStep(24, 1, 7, 2001);
  module->FlushBuffers();
  module->DeleteModule();
  EXPECT_TRUE(basin.table[static_cast<std::size_t>(registered)].registryName.empty());
}

// Each failure of the set-up: its code and the start of its message.
TEST(EvapotranspirationModule, SetUpFailures) {
  struct Case {
    const char* what;
    SectionValues values;
    bool twoLayers;
    const char* leaveOut; // an input grid not made
    int code;
    const char* message;
  };
  auto with = [](auto change) {
    SectionValues v;
    change(v);
    return v;
  };
  const Case cases[] = {
      {"Hamon with two layers", with([](SectionValues& v) { v.method = 2; }), true, "", 44,
       "for unlayered Vegetation. Actual parameters: method: 2, number of layers: 2"},
      {"Wendling in 720-minute steps", with([](SectionValues& v) {
         v.method = 3;
         v.step = 720;
       }),
       false, "", 44, "The actual time step is less than 1440 min."},
      {"eleven Hamon factors", with([](SectionValues& v) { v.pec = "1 1 1 1 1 1 1 1 1 1 1"; }),
       false, "", 45, "12 (monthly) values for the PEC-parameter"},
      {"eleven Haude factors", with([](SectionValues& v) { v.fh = "1 1 1 1 1 1 1 1 1 1 1 x"; }),
       false, "", 45, "fh-parameter for \nHAUDE-evaporation"},
      {"a Hamon factor not finite",
       with([](SectionValues& v) { v.pec = "1 1 1 nan 1 1 1 1 1 1 1 1"; }), false, "", 17,
       "Hamon's monthly factors: \"nan\" is not a finite number (line 5 of"},
      {"a day share beyond a double", with([](SectionValues& v) { v.share = "1e400 0.1"; }), false,
       "", 17,
       "the day share of the temperature amplitude: \"1e400\" is not a finite number (line 32"},
      {"one value of the day share", with([](SectionValues& v) { v.share = "0.6"; }), false, "", 10,
       "error reading fraction for temperature amplitude"},
      {"day share above 1", with([](SectionValues& v) { v.share = "1.2 0"; }), false, "", 10,
       "read: amplitude_fraction_day: 1.2"},
      {"C0 too small", with([](SectionValues& v) { v.c = "0.04 0.96 0 0"; }), false, "", 10,
       "fraction of diffuse radiation is too small: 0.04"},
      {"C0 too large", with([](SectionValues& v) { v.c = "0.51 0.49 0 0"; }), false, "", 10,
       "fraction of diffuse radiation is too large: 0.51"},
      {"C summing to 1.011", with([](SectionValues& v) { v.c = "0.25 0.761 0 0"; }), false, "", 10,
       "muessen in ihrer Summe 1 ergeben"},
      {"CS without a root in [0, 1]", with([](SectionValues& v) { v.cs = "0.5 1 0 0"; }), false, "",
       10, "No null point (root) was found between 0 and 1!"},
      {"CS constant", with([](SectionValues& v) { v.cs = "0.5 0 0 0"; }), false, "", 10,
       "There must be at minimum a linear relationship"},
      {"no radiation", {}, false, "radiation", 46, "erlative sunshine duration"},
      {"no humidity", {}, false, "vapor_pressure", 46, "vapor pressure (e, in mbar)"},
      {"no wind", {}, false, "wind_speed", 33, "wind_speed"},
  };
  for (const Case& c : cases) {
    EtBasin basin(2, 3);
    if (c.twoLayers) basin.TwoLayerTable();
    const std::string leave = c.leaveOut;
    for (const char* name : {"temperature", "temperature_night", "wind_speed", "albedo",
                             "SurfaceEvaporationResistance", "vapor_pressure"})
      if (leave != name) basin.Grid(name, 10.0);
    if (leave != "radiation") {
      basin.Grid("global_radiation", 3000.0);
      basin.Grid("sunshine_duration", 0.5);
    }
    basin.Layer(1, 2.0, 1.0, 70.0, 0.0, 0.02);
    int status = -1;
    std::unique_ptr<verdunstungsmodellklasse> module;
    EXPECT_EQ(ThrownCode([&] { module = basin.Make(Section(c.values), &status); }), 0) << c.what;
    EXPECT_EQ(status, c.code) << c.what;
    EXPECT_EQ(module->controlFile, nullptr) << c.what;
    const std::vector<std::string> fatal = basin.diag.Lines(0);
    ASSERT_FALSE(fatal.empty()) << c.what;
    EXPECT_NE(fatal.front().find(diagstream::EscapeForFile(c.message)), std::string::npos)
        << c.what << ": " << fatal.front();
  }
  // The limits themselves are accepted.
  for (const char* c : {"0.05 0.95 0 0", "0.5 0.5 0 0", "0.25 0.759 0 0"}) {
    EtBasin basin(2, 3);
    basin.PenmanInputs(10.0, 8.0, 2.0, 3000.0, 0.5);
    basin.Layer(1, 2.0, 1.0, 70.0, 0.0, 0.02);
    SectionValues v;
    v.c = c;
    int status = -1;
    auto module = basin.Make(Section(v), &status);
    EXPECT_EQ(status, 0) << c;
    module->DeleteModule();
  }
}

// The grids of a two-layer run, their file names, nodata outside the basin, and an empty
// cloudiness line that makes no table.
TEST(EvapotranspirationModule, GridsOfTwoLayers) {
  EtBasin basin(3, 4, {{1, 1}, {3, 4}});
  basin.TwoLayerTable();
  basin.PenmanInputs(18.0, 12.0, 3.0, 5000.0, 0.6);
  basin.Layer(1, 4.0, 0.9, 100.0, 10.0, 1.5);
  basin.Layer(2, 2.0, 0.8, 70.0, 5.0, 0.05);
  int status = -1;
  auto module = basin.Make(Section({}), &status);
  ASSERT_EQ(status, 0) << basin.diag.Lines(0).front();
  EXPECT_EQ(module->LayerCount(), 2);
  EXPECT_EQ(module->Settings().cloudiness.statisticsFile, "cloudiness");
  std::map<std::string, std::string> files;
  for (const gridentry& e : basin.table)
    if (!e.registryName.empty()) files[e.registryName] = e.fileName;
  EXPECT_EQ(files["pot_transpiration0"], "etp.asc");
  EXPECT_EQ(files["pot_transpiration2"], "etp_Layer_2.asc");
  EXPECT_EQ(files["real_transpiration1"], "etr_Layer_1.asc");
  EXPECT_EQ(files["potential_InterceptionEvap2"], "eip_Layer_2.asc");
  EXPECT_EQ(files["AspectCorrectedGlobalRadiation"], "correctedradiation");
  EXPECT_EQ(files["SSDTemp"], "SSDTemp");
  EXPECT_EQ(files.count("DaySplitTemperature"), 1u);
  EXPECT_EQ(basin.At("SSDTemp")[2][2], 0.5);

  module->RunPotentialET(24, 15, 7, 2001);
  double** total = basin.At("pot_transpiration0");
  EXPECT_EQ(total[1][1], kNodata);
  EXPECT_EQ(basin.At("pot_transpiration2")[3][4], kNodata);
  const double layerSum = basin.At("pot_transpiration1")[2][2] +
                          basin.At("pot_transpiration2")[2][2] +
                          basin.At("potential_evaporation")[2][2];
  EXPECT_GT(basin.At("pot_transpiration1")[2][2], 0.0);
  EXPECT_GT(basin.At("pot_transpiration2")[2][2], 0.0);
  EXPECT_GT(basin.At("potential_evaporation")[2][2], 0.0);
  EXPECT_NEAR(total[2][2], layerSum, 1e-12);
  EXPECT_EQ(basin.At("real_transpiration2")[2][2], 0.0);
  module->FlushBuffers();
  module->DeleteModule();
  EXPECT_TRUE(basin.table[static_cast<std::size_t>(basin.next)].registryName.empty());
}

// The FAO-56 example days, one cell of FAO's reference grass: the module's totals against the
// independent script of its formulas. FAO's ET0 is printed beside them; the module differs by
// design (land-use resistances, the radiation shared between grass and soil, a day and a night
// part, the soil evaporation in the total).
TEST(EvapotranspirationModule, FaoExampleDaysAsTheIndependentScript) {
  std::istringstream in(torrix::test::ReadFile(torrix::test::DataFile("etp/expected_penman.txt")));
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::string name;
    double lat, lon, meridian, z, day, month, step, hour, t, e, u, rs, s, fao, fd, tDay, tNight,
        transpiration, interception, soil, total;
    row >> name >> lat >> lon >> meridian >> z >> day >> month >> step >> hour >> t >> e >> u >>
        rs >> s >> fao >> fd >> tDay >> tNight >> transpiration >> interception >> soil >> total;
    ASSERT_FALSE(row.fail()) << line;
    EtBasin basin(1, 1);
    basin.settings.latitude = lat;
    basin.settings.longitude = lon;
    basin.settings.referenceMeridian = meridian;
    basin.table[2].data[1][1] = z;
    basin.PenmanInputs(t, e, u, rs, s);
    basin.Layer(1, 2.88, 1.0, 70.0, 0.0, 0.123 * 0.12);
    SectionValues v;
    v.step = step;
    int status = -1;
    auto module = basin.Make(Section(v), &status);
    ASSERT_EQ(status, 0) << name;
    module->RunPotentialET(static_cast<long>(hour), static_cast<long>(day),
                           static_cast<long>(month), 2001);
    const double tolerance = 1e-9;
    EXPECT_NEAR(module->daylight.dayFraction, fd, 1e-9) << name;
    EXPECT_NEAR(basin.At("pot_transpiration1")[1][1], transpiration, tolerance) << name;
    EXPECT_NEAR(basin.At("potential_InterceptionEvap1")[1][1], interception, tolerance) << name;
    EXPECT_NEAR(basin.At("potential_evaporation")[1][1], soil, tolerance) << name;
    EXPECT_NEAR(basin.At("pot_transpiration0")[1][1], total, tolerance) << name;
    if (step > 720) {
      EXPECT_NEAR(basin.At("DaySplitTemperature")[1][1], tDay, 1e-9) << name;
      EXPECT_NEAR(basin.At("NightSplitTemperature")[1][1], tNight, 1e-9) << name;
    }
    std::printf("%-16s module: transpiration %.3f + soil %.3f = %.3f mm, interception %.3f mm; "
                "FAO-56 ET0 %.2f mm\n",
                name.c_str(), transpiration, soil, total, interception, fao);
    module->DeleteModule();
    ++cases;
  }
  EXPECT_EQ(cases, 4);
}

// The module writes the corrected radiation and the split temperatures back into the shared
// grids for the rest of the step, and puts the step's inputs back at its end: with a radiation
// correction and the daily temperature split, on grids that nothing refreshes, a second run of
// the same step gives the same results (nothing compounds).
TEST(EvapotranspirationModule, WriteBacksHoldForTheStepAndDoNotCompound) {
  EtBasin basin(2, 2);
  basin.PenmanInputs(20.0, 12.0, 3.0, 5000.0, 0.6);
  basin.Layer(1, 2.88, 1.0, 70.0, 0.0, 0.015);
  double** correction = basin.Grid("correction", 1.2);
  int status = -1;
  auto module = basin.Make(Section({}), &status);
  ASSERT_EQ(status, 0);
  module->SetRadiationCorrectionGrid(correction);
  std::vector<double> first;
  for (int run = 0; run < 2; ++run) {
    module->RunPotentialET(24, 15, 7, 2001);
    // R = radiation (1 + (1 - C0) s (f - 1)), in both grids.
    const double corrected = 5000.0 * (1.0 + 0.75 * 0.6 * 0.2);
    EXPECT_NEAR(basin.At("AspectCorrectedGlobalRadiation")[1][2], corrected, 1e-9);
    EXPECT_NEAR(basin.At("global_radiation")[1][2], corrected, 1e-9);
    const double day = basin.At("DaySplitTemperature")[1][2];
    const double night = basin.At("NightSplitTemperature")[1][2];
    EXPECT_GT(day, 20.0);
    EXPECT_LT(night, 20.0);
    EXPECT_EQ(basin.At("temperature")[1][2], day);
    EXPECT_EQ(basin.At("temperature_night")[1][2], night);
    const std::vector<double> now{basin.At("pot_transpiration0")[1][2], day,
                                  basin.At("AspectCorrectedGlobalRadiation")[1][2]};
    module->FinishTimeStep(24, 15, 7, 2001);
    EXPECT_EQ(basin.At("temperature")[1][2], 20.0);
    EXPECT_EQ(basin.At("temperature_night")[1][2], 20.0);
    EXPECT_EQ(basin.At("global_radiation")[1][2], 5000.0);
    if (run == 0)
      first = now;
    else
      EXPECT_EQ(now, first);
  }
  module->DeleteModule();
}

// Hamon through the module: the kernel's value on every cell, for layers 0 and 1, with the
// soil evaporation at 0.
TEST(EvapotranspirationModule, HamonCells) {
  EtBasin basin(2, 3, {{1, 1}});
  basin.Grid("temperature", 18.0);
  SectionValues v;
  v.method = 2;
  int status = -1;
  auto module = basin.Make(Section(v), &status);
  ASSERT_EQ(status, 0);
  module->RunPotentialET(24, 21, 6, 2001);
  const double pec[14] = {0.95, 1, 1, 1.05, 1.1, 1.15, 1.2, 1.2, 1.15, 1.1, 1.05, 1, 0.95, 1};
  const double expected = torrix::et::Hamon(torrix::et::HamonFactorOfDay(pec, 21, 6, 30),
                                            module->daylight.dayFraction, 18.0);
  EXPECT_GT(module->daylight.dayFraction, 0.55);
  EXPECT_EQ(module->daylight.nightStep, 1);
  EXPECT_DOUBLE_EQ(basin.At("pot_transpiration0")[2][3], expected);
  EXPECT_DOUBLE_EQ(basin.At("pot_transpiration1")[2][3], expected);
  EXPECT_DOUBLE_EQ(basin.At("potential_InterceptionEvap1")[2][3], expected);
  EXPECT_EQ(basin.At("potential_evaporation")[2][3], 0.0);
  EXPECT_EQ(basin.At("pot_transpiration0")[1][1], kNodata);
  module->DeleteModule();
}

// Two layers over a varied basin (big enough for the cell loop to run in parallel) in hourly
// steps through a day and a night, with 1 and with 8 threads: every result grid equal to the
// last bit.
TEST(EvapotranspirationModule, ResultsDoNotDependOnTheThreadCount) {
  static constexpr int kRows = 151, kCols = 140;
  auto run = [](int threads) {
    omp_set_num_threads(threads);
    EtBasin basin(kRows, kCols, {{1, 1}, {5, 7}, {kRows, kCols}});
    basin.TwoLayerTable();
    basin.PenmanInputs(15.0, 10.0, 2.0, 0.0, 0.5);
    basin.Layer(1, 4.0, 0.9, 100.0, 10.0, 1.5);
    basin.Layer(2, 2.0, 0.8, 70.0, 5.0, 0.05);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        basin.At("temperature")[r][c] = 10.0 + 0.05 * r - 0.04 * c;
        basin.At("[elevation_model]")[r][c] = 200.0 + 3.0 * c;
        basin.At("wind_speed")[r][c] = 0.5 + 0.1 * ((r * c) % 17);
        basin.At("global_radiation")[r][c] = 100.0 * ((r + c) % 7);
        basin.At("leaf_area_index1")[r][c] = (r % 5 == 0) ? 0.0 : 0.03 * c;
        if (r % 9 == 0) basin.At("landuse2")[r][c] = kNodata;
      }
    int status = -1;
    SectionValues v;
    v.step = 60;
    auto module = basin.Make(Section(v), &status);
    EXPECT_EQ(status, 0);
    std::vector<double> values;
    for (long hour = 1; hour <= 24; ++hour) {
      module->RunPotentialET(hour, 15, 7, 2001);
      basin.AppendCells({"pot_transpiration0", "pot_transpiration1", "pot_transpiration2",
                         "potential_InterceptionEvap0", "potential_evaporation", "cloudiness",
                         "SSDTemp"},
                        values);
    }
    module->DeleteModule();
    return values;
  };
  ExpectSameOnOneAndEightThreads(run);
}

// Neighbouring cells share work (the terms of a land use, the clear-sky radiation of one
// pressure) while their inputs are the same: a cell's results must not depend on the cell before
// it. Row 2 mixes three kinds of cell; rows 1, 3 and 4 hold one kind each, and each cell of row 2
// must equal its kind's row bit for bit.
TEST(EvapotranspirationModule, ResultsOfACellDoNotDependOnItsNeighbours) {
  constexpr int kCols = 10;
  const char mixed[] = "ABBACACCBA";
  EtBasin basin(4, kCols);
  basin.TwoLayerTable();
  basin.Grid("temperature", 18.0);
  basin.Grid("temperature_night", 18.0);
  basin.Grid("vapor_pressure", 11.0);
  basin.Grid("wind_speed", 2.5);
  basin.Grid("global_radiation", 5200.0); // no sunshine grid: the clear-sky radiation is computed
  basin.Grid("albedo", 0.2);
  basin.Grid("SurfaceEvaporationResistance", 150.0);
  basin.Layer(1, 4.0, 0.9, 100.0, 10.0, 1.5);
  basin.Layer(2, 2.0, 0.8, 70.0, 5.0, 0.05);
  auto kind = [&](int r, int c) { return r == 2 ? mixed[c - 1] : "?A?BC"[r]; };
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= kCols; ++c) {
      const char k = kind(r, c);
      basin.At("[elevation_model]")[r][c] = k == 'B' ? 900.0 : 300.0;
      basin.At("leaf_area_index1")[r][c] = k == 'B' ? 1.0 : 4.0;
      basin.At("SurfaceCanopyResistance1")[r][c] = k == 'B' ? 0.0 : 100.0;
      basin.At("RoughnessLength1")[r][c] = k == 'B' ? 2.5 : 1.5;
      if (k == 'C') basin.At("landuse1")[r][c] = kNodata; // the grass is the top layer
    }
  int status = -1;
  auto module = basin.Make(Section({}), &status);
  ASSERT_EQ(status, 0);
  module->RunPotentialET(24, 15, 7, 2001);
  std::vector<const char*> names = PotentialResultGrids();
  names.insert(names.end(), {"DaySplitTemperature", "NightSplitTemperature"});
  for (const char* name : names)
    for (int c = 1; c <= kCols; ++c) {
      const int same = kind(2, c) == 'A' ? 1 : kind(2, c) == 'B' ? 3 : 4;
      EXPECT_EQ(basin.At(name)[2][c], basin.At(name)[same][c]) << name << " column " << c;
    }
  // The kinds differ where it matters: the clear-sky radiation (through the cloudiness) and
  // the layers.
  EXPECT_NE(basin.At("cloudiness")[1][1], basin.At("cloudiness")[3][1]);
  EXPECT_NE(basin.At("pot_transpiration1")[1][1], basin.At("pot_transpiration1")[3][1]);
  EXPECT_EQ(basin.At("pot_transpiration1")[4][1], 0.0);
  EXPECT_GT(basin.At("pot_transpiration2")[4][1], basin.At("pot_transpiration2")[1][1]);
  module->DeleteModule();
}

} // namespace

namespace {

// Hourly steps: the night uses the mean relative sunshine of the daylight steps of its day, and
// a day is averaged only when its daylight was seen from its first step, so that the nights do
// not depend on the hour the run starts.
TEST(EvapotranspirationModule, DaysMeanSunshineForTheNight) {
  for (long startHour : {13L, 3L}) {
    EtBasin basin(1, 2);
    basin.PenmanInputs(15.0, 10.0, 2.0, 200.0, 0.3);
    basin.Layer(1, 2.88, 1.0, 70.0, 0.0, 0.015);
    SectionValues v;
    v.step = 60;
    int status = -1;
    auto module = basin.Make(Section(v), &status);
    ASSERT_EQ(status, 0);
    double** sunshine = basin.At("sunshine_duration");
    double** mean = basin.At("SSDTemp");
    std::vector<double> nights;
    for (long step = 0; step < 48; ++step) {
      const long hour = (startHour + step - 1) % 24 + 1;
      const long day = 10 + (startHour + step - 1) / 24;
      // Sunshine 0.9 on the first day, 0.2 plus a rise through the second.
      sunshine[1][1] = sunshine[1][2] = day == 10 ? 0.9 : 0.2 + 0.01 * hour;
      module->RunPotentialET(hour, day, 7, 2001);
      if (module->daylight.nightStep == 1 && hour == 23) nights.push_back(mean[1][2]);
    }
    ASSERT_EQ(nights.size(), 2u) << startHour;
    // The first day: from 13 h its daylight is cut, from 3 h it is whole.
    EXPECT_DOUBLE_EQ(nights[0], startHour == 13 ? 0.5 : 0.9) << startHour;
    // The second day is whole in both runs: the mean of 0.2 + 0.01 h over its daylight steps.
    EXPECT_GT(nights[1], 0.2 + 0.01 * 6);
    EXPECT_LT(nights[1], 0.2 + 0.01 * 20);
    module->DeleteModule();
  }
}

} // namespace

namespace {

// Response-unit mode: member cells take every potential value of their unit's master cell; a
// unit outside the table ends the step with code 1051.
TEST(EvapotranspirationModule, ResponseUnitMembersTakeTheirMastersValues) {
  for (bool broken : {false, true}) {
    EtBasin basin(1, 3);
    basin.PenmanInputs(15.0, 10.0, 2.0, 3000.0, 0.5);
    basin.Layer(1, 2.88, 1.0, 70.0, 0.0, 0.015);
    double** units = basin.Grid("HydrologicResponseUnits", 1.0);
    double** masters = basin.Grid("MasterHydrologicResponseUnits", kNodata);
    masters[1][1] = 1.0;
    units[1][3] = broken ? 5.0 : 1.0;
    basin.At("temperature")[1][2] = 30.0; // a member: its own inputs do not count
    hrurecord dummy, unit;
    unit.id = 1;
    unit.masterRow = 1;
    unit.masterColumn = 1;
    std::vector<hrurecord*> records{&dummy, &unit};
    basin.settings.SpinUp = 1;
    basin.settings.hruData = &records;
    int status = -1;
    auto module = basin.Make(Section({}), &status);
    ASSERT_EQ(status, 0);
    const int thrown = ThrownCode([&] { module->RunPotentialET(24, 15, 7, 2001); });
    if (broken) {
      EXPECT_EQ(thrown, 1051);
    } else {
      EXPECT_EQ(thrown, 0);
      for (const char* name :
           {"pot_transpiration0", "pot_transpiration1", "potential_InterceptionEvap1",
            "potential_evaporation", "cloudiness", "AspectCorrectedGlobalRadiation"})
        for (int c : {2, 3})
          EXPECT_EQ(basin.At(name)[1][c], basin.At(name)[1][1]) << name << " " << c;
      EXPECT_GT(basin.At("pot_transpiration0")[1][1], 0.0);
    }
    module->DeleteModule();
  }
}

} // namespace

namespace {

// A row wider than the stretch of cells the step computes before it stores them: the cells of
// another process and those outside the zones keep what the module's grids hold, apart from the
// nodata of the potential grids; every own cell gets what it gets on a basin of own cells alone,
// and its real values of the step start from 0.
TEST(EvapotranspirationModule, CellsOfOthersKeepTheirValuesAcrossALongRow) {
  constexpr int kRows = 2, kCols = 600;
  const char* potentials[] = {"pot_transpiration0",          "pot_transpiration1",
                              "pot_transpiration2",          "potential_InterceptionEvap0",
                              "potential_InterceptionEvap1", "potential_InterceptionEvap2"};
  const char* others[] = {"real_transpiration0", "real_transpiration1",
                          "real_transpiration2", "potential_evaporation",
                          "real_evaporation",    "snow_evaporation",
                          "cloudiness",          "AspectCorrectedGlobalRadiation",
                          "DaySplitTemperature", "NightSplitTemperature"};
  constexpr double kHeld = 42.0; // what the grids hold before the step
  auto run = [&](bool mixed, std::vector<std::vector<double>>& out) {
    // Inside the column ranges: a cell beyond them is not visited at all.
    const std::vector<std::pair<int, int>> holes = {{1, 100}, {1, 256}, {2, 257}, {2, 512}};
    EtBasin basin(kRows, kCols, mixed ? holes : std::vector<std::pair<int, int>>{});
    basin.TwoLayerTable();
    basin.PenmanInputs(15.0, 10.0, 2.0, 4000.0, 0.5);
    basin.Layer(1, 4.0, 0.9, 100.0, 10.0, 1.5);
    basin.Layer(2, 2.0, 0.8, 70.0, 5.0, 0.05);
    double** owners = basin.Grid("MPIRegions", 0.0);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        if (mixed && (c % 7 == 0 || (c > 300 && c < 520)) && owners[r][c] != kNodata)
          owners[r][c] = 1.0;
        basin.At("temperature")[r][c] = 5.0 + 0.03 * c + r;
        basin.At("temperature_night")[r][c] = 5.0 + 0.03 * c + r;
        basin.At("wind_speed")[r][c] = 0.5 + 0.1 * (c % 23);
        basin.At("leaf_area_index1")[r][c] = 1.0 + 0.01 * (c % 300);
        if (c % 11 == 0) basin.At("landuse2")[r][c] = kNodata;
      }
    int status = -1;
    auto module = basin.Make(Section({}), &status);
    ASSERT_EQ(status, 0);
    for (const char* name : potentials)
      for (int r = 1; r <= kRows; ++r)
        std::fill_n(basin.At(name)[r] + 1, kCols, kHeld);
    for (const char* name : others)
      for (int r = 1; r <= kRows; ++r)
        std::fill_n(basin.At(name)[r] + 1, kCols, kHeld);
    module->RunPotentialET(24, 15, 7, 2001);
    out.clear();
    auto keep = [&](const char* name) {
      out.emplace_back();
      for (int r = 1; r <= kRows; ++r)
        out.back().insert(out.back().end(), basin.At(name)[r] + 1, basin.At(name)[r] + 1 + kCols);
    };
    for (const char* name : potentials)
      keep(name);
    for (const char* name : others)
      keep(name);
    std::vector<double> own;
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        own.push_back(basin.At("[zone_grid]")[r][c] != kNodata && owners[r][c] == 0.0 ? 1.0 : 0.0);
    out.push_back(own);
    module->DeleteModule();
  };
  std::vector<std::vector<double>> alone, mixed;
  run(false, alone);
  run(true, mixed);
  ASSERT_EQ(alone.size(), mixed.size());
  const std::vector<double>& own = mixed.back();
  const std::size_t potentialCount = std::size(potentials);
  std::size_t ownCells = 0;
  for (std::size_t i = 0; i < own.size(); ++i) {
    const int r = static_cast<int>(i) / kCols + 1, c = static_cast<int>(i) % kCols + 1;
    ownCells += own[i] != 0.0;
    for (std::size_t g = 0; g + 1 < mixed.size(); ++g) {
      const bool potential = g < potentialCount;
      const char* name = potential ? potentials[g] : others[g - potentialCount];
      const double expected = own[i] != 0.0 ? alone[g][i] : potential ? kNodata : kHeld;
      ASSERT_EQ(mixed[g][i], expected) << name << " row " << r << " column " << c;
      if (own[i] != 0.0 && std::string(name).rfind("real", 0) == 0) {
        ASSERT_EQ(mixed[g][i], 0.0) << name;
      }
    }
  }
  // Own cells on both sides of the stretches and of the other process's cells.
  EXPECT_GT(ownCells, 600u);
  EXPECT_LT(ownCells, 1000u);
}

} // namespace

namespace {

// The cells of a row are taken in stretches: a cell's results must not depend on where the
// stretches of its row begin. Row 2 holds row 1's cells moved kShift columns to the right, after
// cells of its own, so that its stretches begin elsewhere among them; every input differs from
// cell to cell and some cells are outside the zones. Each cell of row 2 equals its cell of row 1
// to the last bit. The cases: a daily step (the daily split, sunshine given), a daylight hour
// without sunshine (the clear-sky radiation from each cell's pressure) and a night hour (the
// day's mean sunshine).
TEST(EvapotranspirationModule, ResultsOfACellDoNotDependOnItsPlaceInTheRow) {
  constexpr int kCells = 160, kShift = 37, kCols = kCells + kShift + 3;
  struct Case {
    double step; // [min]
    long hour;
    bool sunshine;
  };
  const Case cases[] = {{1440.0, 24, true}, {60.0, 12, false}, {60.0, 23, true}};
  auto inside = [](int i) { return i % 7 != 3; };
  std::vector<std::pair<int, int>> holes;
  for (int c = 1; c <= kCols; ++c) {
    const int first = c - 1, second = c - 1 - kShift; // the cell's place in either row
    if (first >= kCells || !inside(first)) holes.emplace_back(1, c);
    if (second >= kCells || (second >= 0 && !inside(second))) holes.emplace_back(2, c);
  }
  for (const Case& k : cases) {
    EtBasin basin(2, kCols, holes);
    basin.TwoLayerTable();
    for (const char* name : {"temperature", "temperature_night", "vapor_pressure", "wind_speed",
                             "global_radiation", "albedo", "SurfaceEvaporationResistance"})
      basin.Grid(name, 0.0);
    if (k.sunshine) basin.Grid("sunshine_duration", 0.0);
    basin.Layer(1, 0.0, 0.0, 0.0, 0.0, 0.0);
    basin.Layer(2, 0.0, 0.0, 0.0, 0.0, 0.0);
    // Cell i of the pattern at row r, column c (row 2's own cells take other places of it).
    std::vector<std::array<int, 3>> cells;
    for (int i = 0; i < kCells; ++i)
      cells.insert(cells.end(), {{i, 1, i + 1}, {i, 2, i + 1 + kShift}});
    for (int c = 1; c <= kShift; ++c)
      cells.push_back({3 * c + 1, 2, c});
    for (auto [i, r, c] : cells) {
      auto set = [&](const char* name, double value) { basin.At(name)[r][c] = value; };
      set("temperature", 10.0 + 0.1 * (i % 13));
      set("temperature_night", 8.0 + 0.07 * (i % 11));
      set("vapor_pressure", 8.0 + 0.05 * (i % 17));
      set("wind_speed", 0.5 + 0.2 * (i % 9));
      set("global_radiation", (k.step > 60.0 ? 3000.0 : 300.0) + 7.0 * (i % 19));
      set("albedo", 0.15 + 0.01 * (i % 10));
      set("SurfaceEvaporationResistance", 100.0 + 5.0 * (i % 12));
      set("[elevation_model]", 200.0 + 7.0 * (i % 31));
      set("landuse", 1.0 + i % 2);
      if (k.sunshine) set("sunshine_duration", 0.1 + 0.01 * (i % 23));
      set("leaf_area_index1", i % 5 == 0 ? 0.0 : 0.5 + 0.1 * (i % 29));
      set("leaf_area_index2", 1.0 + 0.05 * (i % 14));
      set("vegetation_coverage_degree1", 0.5 + 0.02 * (i % 21));
      set("vegetation_coverage_degree2", 0.6 + 0.03 * (i % 8));
      set("SurfaceCanopyResistance1", 60.0 + 3.0 * (i % 10));
      set("SurfaceCanopyResistance2", 50.0 + 2.0 * (i % 15));
      set("SurfaceIntercepResistance1", 5.0 + i % 4);
      set("SurfaceIntercepResistance2", 4.0 + i % 3);
      set("RoughnessLength1", 1.0 + 0.05 * (i % 8));
      set("RoughnessLength2", 0.02 + 0.01 * (i % 6));
      if (i % 6 == 1) set("landuse2", kNodata);
    }
    SectionValues v;
    v.step = k.step;
    int status = -1;
    auto module = basin.Make(Section(v), &status);
    ASSERT_EQ(status, 0);
    module->RunPotentialET(k.hour, 15, 7, 2001);
    std::vector<const char*> names = PotentialResultGrids();
    if (k.step > 720.0) names.insert(names.end(), {"DaySplitTemperature", "NightSplitTemperature"});
    for (const char* name : names)
      for (int i = 0; i < kCells; ++i) {
        const double first = basin.At(name)[1][i + 1], second = basin.At(name)[2][i + 1 + kShift];
        if (inside(i)) {
          ASSERT_EQ(first, second)
              << name << " cell " << i << ", step " << k.step << " h " << k.hour;
        } else if (std::string(name).rfind("pot", 0) == 0) {
          ASSERT_TRUE(first == kNodata && second == kNodata) << name << " cell " << i;
        }
      }
    // The cells differ from one another where it matters.
    double** total = basin.At("pot_transpiration0");
    EXPECT_NE(total[1][1], total[1][2]) << k.step << " h " << k.hour;
    module->DeleteModule();
  }
}

} // namespace
