// The snow module on a basin of four cells: switched off it does nothing; switched on it reads
// its section, refuses what this version does not hold, and its steps close the water balance
// of every cell, slides included, and carry the tracers of the input through the pack.
#include "snow/snowmod.h"

#include "core/diagstream.h"
#include "core/tracerdefinition.h"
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
using torrix::test::SnowSection;

std::unique_ptr<schneemodellklasse> Make(SnowBasin& b, const std::string& section, int* status) {
  const std::string file = b.ControlFile("[other]\n0\n" + section);
  return std::make_unique<schneemodellklasse>(status, b.Context("snow_model", file));
}

TEST(SnowModule, OffDoesNothing) {
  SnowBasin b;
  int status = -1;
  auto s = Make(b, "[snow_model]\n0 flow control\n1440 step\n", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(s->GetMethod(), 0);
  EXPECT_EQ(s->GetSolidSnowStorage(), nullptr);
  s->SelectInputGrid(1);
  EXPECT_EQ(s->Grids().inputGrid, nullptr);
  s->RunTimeStep(24, 1, 1, 2001);
  EXPECT_EQ(b.RegisteredGrids(), std::vector<std::string>{"elevation_model"});
  s->DeleteModule();
}

TEST(SnowModule, RefusesWhatThisVersionDoesNotHold) {
  struct Case {
    const char* what;
    std::string section;
    const char* extraGrid;
    int code;
    const char* message; // part of the FATAL line
  };
  const Case cases[] = {
      {"slides without their shares",
       SnowSection(1, 1440, 8, 3.0, 0.0, torrix::test::ExtendedBlock()), nullptr, 33,
       "slidefraction1"},
      {"line 44 empty", SnowSection(1, 1440, 5, 3.0, 0.0, "\n"), nullptr, 404,
       "cannot read additional parameters for snow model methods 5 to 11"},
      {"maxDepositionSlope 91",
       SnowSection(1, 1440, 5, 3.0, 0.0, torrix::test::ExtendedBlock("snowtemp.grd", 91.0)),
       nullptr, 405, "maxDepositionSlope not within parameter bounds of [0...90] Here: 91"},
      {"no temperature grid", SnowSection(1, 1440, 1, 3.0), "no_temperature", 33,
       "corr_temperature, temperature or temperature_14"},
      {"a day step without temperature_night", SnowSection(1, 1440, 1, 3.0), "temperature", 33,
       "temperature_night"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SnowBasin b;
    b.Add("albedo", 0.2);
    b.Add("precipitation", 0.0);
    if (std::string(c.what) != "no temperature grid") b.Add("temperature", 0.0);
    if (c.extraGrid && std::string(c.extraGrid) != "temperature" &&
        std::string(c.extraGrid) != "no_temperature")
      b.Add(c.extraGrid, 0.5);
    if (std::string(c.what) != "a day step without temperature_night" &&
        std::string(c.what) != "no temperature grid")
      b.Add("temperature_night", 0.0);
    int status = -1;
    auto s = Make(b, c.section, &status);
    EXPECT_EQ(status, c.code);
    const std::vector<std::string> fatal = b.diag.Lines(0);
    ASSERT_FALSE(fatal.empty());
    EXPECT_NE(fatal.back().find(diagstream::EscapeForFile(c.message)), std::string::npos)
        << fatal.back();
    EXPECT_EQ(s->controlFile, nullptr);
    // Nothing the module made is left in the grid table.
    for (const std::string& g : b.RegisteredGrids())
      EXPECT_EQ(b.grids.count(g), 1u) << g;
  }
}

// An energy-balance run that lacks several of its inputs is told all of them at once, not the
// first one per attempt.
TEST(SnowModule, NamesEveryMissingInputInOneMessage) {
  SnowBasin b;
  for (const char* g : {"albedo", "precipitation", "temperature", "temperature_night"})
    b.Add(g, 0.0);
  int status = -1;
  auto s = Make(b, SnowSection(1, 1440, 5, 3.0, 0.0, torrix::test::ExtendedBlock()), &status);
  EXPECT_EQ(status, 33);
  const std::vector<std::string> fatal = b.diag.Lines(0);
  ASSERT_FALSE(fatal.empty());
  EXPECT_NE(fatal.back().find(diagstream::EscapeForFile(
                "wind_speed, cloudiness, air_humidity, AspectCorrectedGlobalRadiation not found "
                "in memory")),
            std::string::npos)
      << fatal.back();
  for (const std::string& g : b.RegisteredGrids())
    EXPECT_EQ(b.grids.count(g), 1u) << g;
}

// The method and the degree-day factor: a factor of 0 (no melt) is a basin's choice, one below
// 0 is refused where the method melts by it and left alone where it does not.
TEST(SnowModule, MethodAndDegreeDayFactor) {
  struct Case {
    int method;
    double C0;
    int code;
    const char* message;
  } cases[] = {
      {1, 0.0, 0, ""},
      {2, -1.0, 0, ""},
      {1, -0.5, 17, "\"C0 for \" -0.5 at line "},
      {99, 3.0, 17, "\"method for \" 99 at line "},
      {0, 3.0, 17, "the methods are 1 to 14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.method) + " " + std::to_string(c.C0));
    SnowBasin b;
    for (const char* g :
         {"albedo", "precipitation", "temperature", "temperature_night", "wind_speed"})
      b.Add(g, 0.0);
    int status = -1;
    auto s = Make(b, SnowSection(1, 1440, c.method, c.C0), &status);
    EXPECT_EQ(status, c.code);
    const std::vector<std::string> fatal = b.diag.Lines(0);
    if (c.code == 0) {
      EXPECT_TRUE(fatal.empty());
      s->DeleteModule();
    } else {
      ASSERT_FALSE(fatal.empty());
      EXPECT_NE(fatal.back().find(diagstream::EscapeForFile(c.message)), std::string::npos)
          << fatal.back();
    }
  }
}

TEST(SnowModule, WinterAndThawCloseTheBalanceOfEveryCell) {
  SnowBasin b;
  b.Add("albedo", 0.2);
  double** P = b.Add("precipitation", 0.0);
  b.Add("temperature", 0.0);
  b.Add("temperature_night", 0.0);
  int status = -1;
  auto s = Make(b, SnowSection(1, 1440, 1, 3.0, 0.1), &status);
  ASSERT_EQ(status, 0);
  s->SelectInputGrid(0);
  ASSERT_EQ(s->Grids().inputGrid, P);
  EXPECT_EQ(s->GetMethod(), 1);
  EXPECT_EQ(s->GetSolidSnowStorage(), s->Grids().solidGrid);

  // Five snowy days at -5 degC, then warm days at +5 degC (the night a copy of the day).
  struct Day {
    double T, P;
  };
  const Day days[] = {{-5, 10}, {-5, 10}, {-3, 8}, {-6, 12}, {-2, 0}, {5, 0},  {5, 2},
                      {5, 0},   {8, 0},   {10, 4}, {12, 0},  {12, 0}, {15, 0}, {15, 0}};
  int d = 1;
  double previous[4] = {0, 0, 0, 0};
  for (const Day& day : days) {
    b.Set("temperature", day.T);
    b.Set("temperature_night", day.T);
    b.Set("precipitation", day.P);
    b.Set("albedo", 0.2); // the land-use update
    s->RunTimeStep(24, d++, 2, 2001);
    for (int k = 0; k < 4; ++k) {
      const int r = kSnowCells[k][0], c = kSnowCells[k][1];
      const double total = s->Grids().totalGrid[r][c];
      EXPECT_NEAR(day.P, total - previous[k] + s->Grids().outflowGrid[r][c], 1e-12);
      EXPECT_DOUBLE_EQ(total, s->Grids().solidGrid[r][c] + s->Grids().liquidGrid[r][c]);
      EXPECT_DOUBLE_EQ(s->Grids().snowFractionGrid[r][c] + s->Grids().rainFractionGrid[r][c],
                       day.P);
      previous[k] = total;
    }
  }
  // 40 mm of snow, melting 15 mm a day from the first warm day on: nothing left at the end.
  EXPECT_EQ(s->Grids().totalGrid[1][2], 0.0);
  EXPECT_EQ(s->Grids().albedoGrid[1][2], 0.2);
  s->DeleteModule();
  EXPECT_EQ(b.RegisteredGrids().size(), b.grids.size());
}

TEST(SnowModule, FifteenMillimetresADayAtPlusFiveWithTheNightACopy) {
  SnowBasin b;
  b.Add("albedo", 0.2);
  b.Add("precipitation", 50.0);
  b.Add("temperature", -5.0);
  b.Add("temperature_night", -5.0);
  b.settings.DefaultOutputDirectory = b.dir.Path() + "/";
  std::string section = SnowSection(1, 1440, 1, 3.0);
  section.replace(section.find("total.tab 0"), 11, "total.tab 1001");
  int status = -1;
  auto s = Make(b, section, &status);
  ASSERT_EQ(status, 0);
  s->SelectInputGrid(0);
  s->RunTimeStep(24, 10, 3, 2001);
  EXPECT_DOUBLE_EQ(s->Grids().totalGrid[2][2], 50.0);
  b.Set("precipitation", 0.0);
  b.Set("temperature", 5.0);
  b.Set("temperature_night", 5.0);
  s->RunTimeStep(24, 11, 3, 2001);
  EXPECT_NEAR(s->Grids().outflowGrid[2][2], 15.0, 1e-12);
  EXPECT_NEAR(s->Grids().meltOnlyGrid[2][2], 15.0, 1e-12);
  EXPECT_NEAR(s->Grids().totalGrid[2][2], 35.0, 1e-12);
  EXPECT_DOUBLE_EQ(s->Grids().snowDaysGrid[2][2], 1.0);
  // The table of the storage: the zone mean of each step's storage, once the step is done.
  s->FlushBuffers();
  std::istringstream table(torrix::test::ReadFile(b.dir.File("total.tab")));
  std::vector<std::string> rows;
  for (std::string line; std::getline(table, line);)
    if (line.rfind("2001", 0) == 0) rows.push_back(line.substr(line.rfind('\t') + 1));
  EXPECT_EQ(rows, std::vector<std::string>({"50.000", "35.000"}));
}

// The raised snowfall is the module's own: the input grid belongs to the meteorological input
// (or the interception), whose value of the step stays what it gave.
TEST(SnowModule, TheDepositionIndexRaisesTheSnowfallOncePerDayStepAndLeavesTheInput) {
  SnowBasin b;
  b.Add("albedo", 0.2);
  double** P = b.Add("precipitation", 10.0);
  b.Add("temperature", -5.0);
  b.Add("temperature_night", -8.0);
  b.Add("deposition_index", 0.5);
  int status = -1;
  auto s = Make(b, SnowSection(1, 1440, 10, 3.0, 0.0, torrix::test::ExtendedBlock()), &status);
  ASSERT_EQ(status, 0);
  s->SelectInputGrid(0);
  s->RunTimeStep(24, 5, 1, 2001);
  EXPECT_DOUBLE_EQ(P[1][2], 10.0);
  EXPECT_DOUBLE_EQ(s->Grids().snowFractionGrid[1][2], 15.0);
  EXPECT_DOUBLE_EQ(s->Grids().rainFractionGrid[1][2], 0.0);
  EXPECT_DOUBLE_EQ(s->Grids().totalGrid[1][2], 15.0);
}

// Slides on a basin sloping from (1,3) down to (2,1): each step closes every cell's balance with
// what the slides took and brought, P - outflow - input_mass + deposition + mobile_mass, and the
// basin keeps its snow on dry cold days while snow moves downhill. A given maximum deposition
// below 0 deposits nothing: all that arrives stays in motion and lands where its travel ends.
TEST(SnowModule, SlidesCloseTheBalanceOfEveryCell) {
  for (const bool givenNegativeMaximum : {false, true}) {
    SCOPED_TRACE(givenNegativeMaximum ? "max_deposition -5" : "computed max_deposition");
    SnowBasin b;
    b.Add("albedo", 0.2);
    b.Add("precipitation", 0.0);
    b.Add("temperature", -5.0);
    b.Add("temperature_night", -5.0);
    for (const char* g : {"slidefraction1", "slidefraction2", "slidefraction3", "slidefraction4"})
      b.Add(g, 0.25);
    b.Add("slope_angle", 40.0);
    if (givenNegativeMaximum) b.Add("max_deposition", -5.0);
    double** dem = b.grids.at("elevation_model");
    const double heights[4] = {900, 1000, 500, 700}; // of kSnowCells
    for (int k = 0; k < 4; ++k)
      dem[kSnowCells[k][0]][kSnowCells[k][1]] = heights[k];
    b.settings.DefaultOutputDirectory = b.dir.Path() + "/";
    std::string section = SnowSection(1, 1440, 8, 3.0, 0.1, torrix::test::ExtendedBlock());
    section.replace(section.find("input.tab 0"), 11, "input.tab 1001");
    int status = -1;
    auto s = Make(b, section, &status);
    ASSERT_EQ(status, 0) << b.diag.Lines(0).back();
    s->SelectInputGrid(0);

    struct Day {
      double T, P;
    };
    const Day days[] = {{-5, 30}, {-5, 0}, {-5, 0}, {-2, 10}, {4, 0}, {6, 5}};
    double previous[4] = {0, 0, 0, 0};
    int d = 1;
    double moved = 0.0, deposited = 0.0;
    for (const Day& day : days) {
      b.Set("temperature", day.T);
      b.Set("temperature_night", day.T);
      b.Set("precipitation", day.P);
      b.Set("albedo", 0.2);
      s->RunTimeStep(24, d++, 1, 2001);
      double basinBefore = 0.0, basinAfter = 0.0;
      for (int k = 0; k < 4; ++k) {
        const int r = kSnowCells[k][0], c = kSnowCells[k][1];
        const double total = s->Grids().totalGrid[r][c];
        const double slid = s->Slides().Masses().depositionGrid[r][c] +
                            s->Slides().Masses().mobileMassGrid[r][c] -
                            s->Slides().Masses().inputMassGrid[r][c];
        EXPECT_NEAR(total - previous[k], day.P - s->Grids().outflowGrid[r][c] + slid, 1e-12)
            << "day " << d - 1 << " cell " << r << "," << c;
        EXPECT_NEAR(total, s->Grids().solidGrid[r][c] + s->Grids().liquidGrid[r][c], 1e-12);
        EXPECT_GE(s->Slides().Masses().depositionGrid[r][c], 0.0);
        basinBefore += previous[k];
        basinAfter += total;
        moved += s->Slides().Masses().inputMassGrid[r][c];
        deposited += s->Slides().Masses().depositionGrid[r][c];
        previous[k] = total;
      }
      if (day.P == 0.0 && day.T < 0.0) {
        EXPECT_NEAR(basinAfter, basinBefore, 1e-12);
      }
    }
    EXPECT_GT(moved, 0.5);
    if (givenNegativeMaximum) {
      EXPECT_EQ(deposited, 0.0);
    } else {
      EXPECT_GT(deposited, 0.0);
    }
    s->FlushBuffers();
    const std::string table = torrix::test::ReadFile(b.dir.File("input.tab"));
    EXPECT_NE(table.find("input_mass____"), std::string::npos) << table;
    s->DeleteModule();
    EXPECT_EQ(b.RegisteredGrids().size(), b.grids.size());
  }
}

// The tracer grids of the module, and the concentration that goes with the water input chosen:
// the interception's when the snow takes its throughfall, the irrigation's when it mixes its
// water into the precipitation, else the rain's; a missing one is code 33 once resolved.
TEST(SnowModule, TracersTakeTheConcentrationOfTheWaterInput) {
  struct Case {
    int interceptionBeforeSnow;
    std::vector<std::string> present;
    const char* input;
  };
  const Case cases[] = {
      {0, {"throughfall0"}, "concflux_tracer_1_input"},
      {0, {"concflux_tracer_1_irrigation"}, "concflux_tracer_1_irrigation"},
      {1, {"throughfall0"}, "concflux_tracer_1_interception_model"},
      {1, {}, "concflux_tracer_1_input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    SnowBasin b;
    for (const char* g : {"albedo", "precipitation", "temperature", "temperature_night"})
      b.Add(g, 0.0);
    for (const std::string& g : c.present)
      b.Add(g, 0.0);
    int status = -1;
    auto s = Make(b, SnowSection(1, 1440, 1, 3.0), &status);
    ASSERT_EQ(status, 0);
    s->InitTracerGrids(&status, 1, b.tracers.data(), nullptr, 200);
    ASSERT_EQ(status, 0);
    EXPECT_GT(s->FindGrid("concstor_tracer_1_snow_model", false), 0);
    EXPECT_GT(s->FindGrid("concflux_tracer_1_snow_model", false), 0);
    EXPECT_TRUE(s->inputs.Names().empty()); // the water input is not chosen yet
    s->SelectInputGrid(c.interceptionBeforeSnow);
    EXPECT_EQ(s->inputs.Names(), std::vector<std::string>{c.input});
    // Resolved: the grid when it is there, else code 33 naming it.
    const bool present = std::find(c.present.begin(), c.present.end(), c.input) != c.present.end();
    const int code = torrix::test::ThrownCode([&] { s->inputs.Resolve(*s); });
    if (present) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(s->moduleTracers[1].inputGrid, b.grids.at(c.input));
    } else {
      EXPECT_EQ(code, 33);
      EXPECT_NE(b.diag.Lines(0).back().find(diagstream::EscapeForFile(
                    std::string(c.input) + " not found in memory,\nThese data are needed within "
                                           "snow_model")),
                std::string::npos)
          << b.diag.Lines(0).back();
    }
    s->ClearTracers();
    s->DeleteModule();
  }
}

// Snow and thaw with rain at one concentration: the pack holds it at that concentration and
// the outflow leaves at it; the tracer of every cell closes (store + input = store' + outflow).
// A one-day half-life in hourly steps keeps exp(-1/24/1.442695041111) per step.
TEST(SnowModule, TracersFollowTheWaterThroughThePack) {
  SnowBasin b;
  b.Add("albedo", 0.2);
  b.Add("precipitation", 0.0);
  b.Add("temperature", 0.0);
  b.Add("temperature_night", 0.0);
  b.Add("concflux_tracer_1_input", 2.0);
  int status = -1;
  auto s = Make(b, SnowSection(1, 1440, 1, 3.0, 0.1), &status);
  ASSERT_EQ(status, 0);
  s->InitTracerGrids(&status, 1, b.tracers.data(), nullptr, 200);
  ASSERT_EQ(status, 0);
  s->SelectInputGrid(0);
  s->inputs.Resolve(*s);
  double** store = s->moduleTracers[1].storageGrid;
  double** flux = s->moduleTracers[1].fluxGrid;
  struct Day {
    double T, P;
  };
  const Day days[] = {{-5, 10}, {-3, 8}, {-2, 0}, {5, 2}, {8, 0}, {12, 4}, {15, 0}};
  int d = 1;
  double before[4] = {0, 0, 0, 0};
  double released = 0.0;
  for (const Day& day : days) {
    b.Set("temperature", day.T);
    b.Set("temperature_night", day.T);
    b.Set("precipitation", day.P);
    s->RunTimeStep(24, d++, 2, 2001);
    for (int k = 0; k < 4; ++k) {
      const int r = kSnowCells[k][0], c = kSnowCells[k][1];
      const double O = s->Grids().outflowGrid[r][c];
      EXPECT_NEAR(before[k] + day.P * 2.0, store[r][c] + flux[r][c] * O, 1e-12) << d;
      EXPECT_NEAR(store[r][c], 2.0 * s->Grids().totalGrid[r][c], 1e-12) << d;
      if (O > 0.0) {
        EXPECT_NEAR(flux[r][c], 2.0, 1e-12) << d;
      }
      released += O;
      before[k] = store[r][c];
    }
  }
  EXPECT_GT(released, 10.0);
  s->ClearTracers();
  s->DeleteModule();

  // Hourly steps, nothing falls: the pack's tracer decays alone.
  SnowBasin h;
  h.Add("albedo", 0.2);
  h.Add("precipitation", 0.0);
  h.Add("temperature", -5.0);
  h.Add("concflux_tracer_1_input", 0.0);
  std::vector<tracerdefinition> decaying = h.tracers;
  decaying[1].radioactive = 1;
  decaying[1].half_time = 1.0;
  auto hourly = Make(h, SnowSection(1, 60, 1, 3.0), &status);
  ASSERT_EQ(status, 0);
  hourly->InitTracerGrids(&status, 1, decaying.data(), nullptr, 200);
  hourly->SelectInputGrid(0);
  hourly->inputs.Resolve(*hourly);
  double** held = hourly->moduleTracers[1].storageGrid;
  held[1][2] = 1.0;
  hourly->RunTimeStep(1, 1, 2, 2001);
  EXPECT_NEAR(held[1][2], std::exp(-1.0 / 24 / 1.442695041111), 1e-15);
  for (int hour = 2; hour <= 24; ++hour)
    hourly->RunTimeStep(hour, 1, 2, 2001);
  EXPECT_NEAR(held[1][2], 0.5, 1e-9);
  hourly->ClearTracers();
  hourly->DeleteModule();
}

} // namespace
