// What the evapotranspiration hands the snow module within a step, and the snow module the
// evapotranspiration of the next step, with both modules run in the order of the time loop on the
// four-cell basin: the land use's albedo at the date on a cell the snow has left, the radiation
// corrected for slope and aspect under the glaciers' ice, and the day and night temperatures of
// a daily Penman-Monteith step under the pack's two halves; none of it compounds over steps on
// input grids that nothing refreshes. The expected values are those printed by the independent
// script tests/data/snow/handovers.py.
#include "meteo/etpetr.h"
#include "snow/snowmod.h"
#include "tables/landusetable.h"
#include "tests/meteo/etpfixture.h"
#include "tests/snow/snowfixture.h"
#include "tests/tables/controlfile.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using torrix::test::kSnowCells;
using torrix::test::SnowBasin;

// The land use of every cell: albedo 0.15 on day 1, 0.25 on day 182, 0.15 on day 366.
std::unique_ptr<std::vector<landuse_table_entry>> HandoverLanduse(const std::string& mask) {
  torrix::test::ControlFile file(
      "[landuse_table]\n1\n1 meadow { method = VariableDayCount; RootDist = 1.0; TReduWet = "
      "0.95; HReduDry = 3.45; JulDays = 1 182 366; Albedo = 0.15 0.25 0.15; rsc = 70 70 70; "
      "LAI = 2.88 2.88 2.88; Z0 = 0.015 0.015 0.015; VCF = 1 1 1; RootDepth = 0.5 0.5 0.5; "
      "AltDep = 0 0 0;" +
      (mask.empty() ? std::string() : " useInternalParameters = " + mask + ";") + " }\n[next]\n");
  return torrix::ReadLanduseTable(file.reader, 2);
}

// The basin with the inputs of daily or hourly Penman-Monteith on one vegetation layer.
struct HandoverBasin : SnowBasin {
  std::unique_ptr<std::vector<landuse_table_entry>> landuse;
  std::unique_ptr<verdunstungsmodellklasse> et;
  std::unique_ptr<schneemodellklasse> snow;

  HandoverBasin(double latitude, double longitude, double meridian, double elevation) {
    settings.latitude = latitude;
    settings.longitude = longitude;
    settings.referenceMeridian = meridian;
    table[2].registryName = "[elevation_model]";
    Set("elevation_model", elevation);
    for (const char* g :
         {"precipitation", "temperature", "temperature_night", "vapor_pressure", "wind_speed",
          "global_radiation", "sunshine_duration", "albedo", "correction"})
      Add(g, 0.0);
    Add("SurfaceEvaporationResistance", 150.0);
    Add("landuse1", 1.0);
    Add("leaf_area_index1", 2.88);
    Add("root_depth1", 0.5);
    Add("vegetation_coverage_degree1", 1.0);
    Add("SurfaceCanopyResistance1", 70.0);
    Add("SurfaceIntercepResistance1", 0.0);
    Add("RoughnessLength1", 0.015);
    Set("vapor_pressure", 10.0);
    Set("wind_speed", 2.0);
  }
  // Both modules, from one control file; false when either fails to set up.
  bool Make(double minutes, const std::string& snowSections, const std::string& mask) {
    landuse = HandoverLanduse(mask);
    settings.landuseTable = landuse.get();
    etpfixture::SectionValues v;
    v.step = minutes;
    const std::string file =
        ControlFile("[other]\n0\n[evapotranspiration]\n" + etpfixture::Section(v) + snowSections);
    int status = -1;
    torrix::ModuleContext context = Context("evapotranspiration", file);
    context.registryCapacity = 200;
    et = std::make_unique<verdunstungsmodellklasse>(&status, context);
    if (status != 0) return false;
    snow = std::make_unique<schneemodellklasse>(&status, Context("snow_model", file));
    if (status != 0) return false;
    snow->SelectInputGrid(0);
    return true;
  }
  // One step in the order of the time loop.
  void Step(long hour, long day, long month, long year) {
    et->RunPotentialET(hour, day, month, year);
    et->RunSnowEvaporation(hour, day, month, year);
    snow->RunTimeStep(hour, day, month, year);
    et->FinishTimeStep(hour, day, month, year);
  }
  ~HandoverBasin() {
    if (snow) snow->DeleteModule();
    if (et) et->DeleteModule();
  }
};

// Cells (1,2) and (2,1) face north, (1,3) and (2,2) south.
constexpr double kNorthFactor = 0.6, kSouthFactor = 1.3;
void FaceNorthAndSouth(HandoverBasin& b) {
  for (const auto& cell : kSnowCells)
    b.grids.at("correction")[cell[0]][cell[1]] =
        cell[0] + cell[1] == 3 ? kNorthFactor : kSouthFactor;
  b.et->SetRadiationCorrectionGrid(b.grids.at("correction"));
  b.snow->SetRadiationCorrectionGrid(b.grids.at("correction"));
}

TEST(ModuleHandovers, SnowAndEvapotranspirationTogether) {
  using torrix::test::IceFirnSection;
  using torrix::test::SnowSection;
  const double kLanduseAlbedo = 0.21574585635359117; // 30 April 2001
  // Ice melt [mm per hour] under 600 Wh/m2 corrected on the two slopes (33.97 uncorrected).
  const double kNorthIce = 28.927270480305307, kSouthIce = 37.75775106981136;
  // The pack of FAO-56 Example 18 (16.9 deg C; 50.7 mm with both halves at the mean).
  const double kSplitMelt = 53.7903568524081;

  struct Case {
    const char* what;
    double latitude, longitude, meridian, elevation;
    double minutes;
    std::string sections;
    std::string mask;                            // useInternalParameters; empty: the default
    std::string glacierGrid;                     // "ice_firn", "GlacierizedCells" or none
    std::function<void(HandoverBasin&)> prepare; // the grids before the first step
    long hour, day, month, year;
    int steps;                                 // the same step again, inputs unchanged
    std::function<void(HandoverBasin&)> check; // after every step
  };
  // A pack of solid mm, 3 days old, the snow albedo it left in the grid, and a day of +10 deg C
  // (30 mm of melt a day: 20 mm melt away in a day, 6 mm keep 4.75 mm after an hour).
  auto pack = [](double solid) {
    return [solid](HandoverBasin& b) {
      b.Set("temperature", 10.0);
      b.Set("temperature_night", 10.0);
      b.Set("global_radiation", 3000.0);
      b.Set("sunshine_duration", 0.5);
      b.Set("albedo", 0.85);
      for (const auto& cell : kSnowCells) {
        b.snow->Grids().solidGrid[cell[0]][cell[1]] = solid;
        b.snow->Grids().totalGrid[cell[0]][cell[1]] = solid;
        b.snow->Grids().snowAgeGrid[cell[0]][cell[1]] = 3.0;
      }
    };
  };
  auto landuseAlbedo = [&](HandoverBasin& b) {
    for (const auto& cell : kSnowCells) {
      EXPECT_LE(b.snow->Grids().totalGrid[cell[0]][cell[1]], 5.0);
      EXPECT_NEAR(b.grids.at("albedo")[cell[0]][cell[1]], kLanduseAlbedo, 1e-15);
    }
  };
  auto ice = [](HandoverBasin& b) {
    FaceNorthAndSouth(b);
    b.Set("temperature", 4.0);
    b.Set("temperature_night", 4.0);
    b.Set("global_radiation", 600.0);
    b.Set("sunshine_duration", 0.5);
  };
  auto iceMelt = [&](HandoverBasin& b) {
    EXPECT_NEAR(b.snow->GlacierPart().Grids().meltIceGrid[1][2], kNorthIce, 1e-12);
    EXPECT_NEAR(b.snow->GlacierPart().Grids().meltIceGrid[2][1], kNorthIce, 1e-12);
    EXPECT_NEAR(b.snow->GlacierPart().Grids().meltIceGrid[1][3], kSouthIce, 1e-12);
    EXPECT_NEAR(b.snow->GlacierPart().Grids().meltIceGrid[2][2], kSouthIce, 1e-12);
    // The step's input is back for the next one.
    EXPECT_EQ(b.grids.at("global_radiation")[1][3], 600.0);
  };
  const std::string daily = SnowSection(1, 1440, 1, 3.0), hourly = SnowSection(1, 60, 1, 3.0);
  const Case cases[] = {
      {"daily: a melted pack takes the land use's albedo", 36.55, -84.25, -90.0, 500.0, 1440, daily,
       "", "", pack(20.0), 24, 30, 4, 2001, 1, landuseAlbedo},
      {"hourly: a pack melted below 5 mm takes it", 36.55, -84.25, -90.0, 500.0, 60, hourly, "", "",
       pack(6.0), 12, 30, 4, 2001, 1, landuseAlbedo},
      {"daily, the land use's albedo not by the update (11111110)", 36.55, -84.25, -90.0, 500.0,
       1440, daily, "11111110", "", pack(20.0), 24, 30, 4, 2001, 1, landuseAlbedo},
      {"static glacier (2) on a north and a south slope, static radiation", 16.216666666666665,
       -16.25, 0.0, 500.0, 60, hourly + IceFirnSection(2), "", "ice_firn", ice, 15, 1, 10, 2001, 3,
       iceMelt},
      {"dynamic glacier (12), the same", 16.216666666666665, -16.25, 0.0, 500.0, 60,
       hourly + IceFirnSection(12), "", "GlacierizedCells", ice, 15, 1, 10, 2001, 3, iceMelt},
      {"dynamic glacier with the snow method (13), the same", 16.216666666666665, -16.25, 0.0,
       500.0, 60, hourly + IceFirnSection(13), "", "GlacierizedCells", ice, 15, 1, 10, 2001, 3,
       iceMelt},
      {"daily Penman-Monteith: the pack's night and day halves, static temperatures", 50.8, 4.35,
       4.35, 100.0, 1440, daily, "", "",
       [](HandoverBasin& b) {
         b.Set("temperature", 16.9);
         b.Set("temperature_night", 16.9);
         b.Set("vapor_pressure", 14.09);
         b.Set("wind_speed", 3.0757341666286777);
         b.Set("global_radiation", 6130.555555555556);
         b.Set("sunshine_duration", 0.5745341614906831);
         b.Set("albedo", 0.23);
         for (const auto& cell : kSnowCells) {
           b.snow->Grids().solidGrid[cell[0]][cell[1]] = 200.0;
           b.snow->Grids().totalGrid[cell[0]][cell[1]] = 200.0;
         }
       },
       24, 6, 7, 2001, 2,
       [&](HandoverBasin& b) {
         for (const auto& cell : kSnowCells)
           EXPECT_NEAR(b.snow->Grids().outflowGrid[cell[0]][cell[1]], kSplitMelt, 1e-9);
         EXPECT_EQ(b.grids.at("temperature")[1][2], 16.9);
         EXPECT_EQ(b.grids.at("temperature_night")[1][2], 16.9);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandoverBasin b(c.latitude, c.longitude, c.meridian, c.elevation);
    // The glacier grids, before the modules look them up: ice on every cell.
    if (!c.glacierGrid.empty()) b.Add(c.glacierGrid, 1.0);
    if (c.glacierGrid == "GlacierizedCells") b.Add("GlacierCodes", 4.0);
    ASSERT_TRUE(b.Make(c.minutes, c.sections, c.mask))
        << (b.diag.Lines(0).empty() ? "" : b.diag.Lines(0).front());
    c.prepare(b);
    for (int step = 0; step < c.steps; ++step) {
      b.Step(c.hour, c.day, c.month, c.year);
      c.check(b);
    }
  }
}

} // namespace
