// The glacier and permafrost set-up of the snow module on the four-cell basin, its state block
// and the glacier runoff it hands to the soil model.
#include "snow/snowmod.h"

#include "core/diagstream.h"
#include "core/stringtools.h"
#include "tests/snow/snowfixture.h"
#include "tests/support/appcontrol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using torrix::test::IceFirnSection;
using torrix::test::kSnowCells;
using torrix::test::Replaced;
using torrix::test::SnowBasin;
using torrix::test::SnowSection;

std::unique_ptr<schneemodellklasse> MakeGlacierModule(SnowBasin& b, const std::string& sections,
                                                      int* status) {
  const std::string file = b.ControlFile("[other]\n0\n" + sections);
  return std::make_unique<schneemodellklasse>(status, b.Context("snow_model", file));
}

// Supplies the weather grids that each test here needs before it builds a module, all at 0.
// Radiation is left out: cases whose melt method needs global_radiation add it themselves, which
// lets another test check the message for its absence.
void AddWeather(SnowBasin& b) {
  for (const char* g : {"albedo", "precipitation", "temperature", "temperature_night"})
    b.Add(g, 0.0);
}

// The glacier fraction of the four cells, in the order of kSnowCells.
void SetCells(SnowBasin& b, const std::string& gridName, const double (&values)[4]) {
  // The grid must have been added to the basin before, because at() does not create a missing
  // entry. Index 0 is row 1, col 2 and index 1 is row 1, col 3, the positions that the expected
  // messages name.
  for (int k = 0; k < 4; ++k)
    b.grids.at(gridName)[kSnowCells[k][0]][kSnowCells[k][1]] = values[k];
}

// The glacier grids that "1 read grids" takes from files, written into the basin's folder as
// ASCII grids of the four-cell basin (nodata outside it) and a firn stack of three levels of
// 100 mm; the snow on the glacier holds solid in every cell.
void WriteGlacierFiles(SnowBasin& b, double solid) {
  // The files written below go into the same folder that the module is told to take its initial
  // state from, so this must run before the module is built.
  b.settings.InitialStateDirectory = b.dir.Path() + "/";
  const std::string head = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\n"
                           "NODATA_value -9999\n";
  // Renders the two rows of the basin with the same value in its four cells. For 5 it gives "-9999
  // 5 5" and "5 5 -9999", which leaves the first cell of row 1 and the last cell of row 2 outside
  // the basin.
  auto cells = [](double v) {
    const std::string x = torrix::FormatText("%g", v);
    return "-9999 " + x + " " + x + "\n" + x + " " + x + " -9999\n";
  };
  for (const char* g : {"gmb.grd", "gmbold.grd", "liq_onglac.grd", "tot_onglac.grd"})
    torrix::test::WriteFile(b.dir.File(g), head + cells(0.0));
  // Only this grid takes the caller's value; the other four-cell grids stay at 0. A negative value
  // here therefore leads to a refusal that names sol_onglac.grd and no other file.
  torrix::test::WriteFile(b.dir.File("sol_onglac.grd"), head + cells(solid));
  std::string stack = "stack_ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\n"
                      "nodata -9999\nn 0\nmin 0\nmax 0\nsum 0\nmean 0\nnumlevels 3\n";
  // Values follow row by row, then col by col, with the levels innermost. Level 0 comes first and
  // holds the sum of the others, 300 = 3 x 100. Cells outside the basin still write all four
  // entries, so the file has 2 x 3 x 4 = 24 values and the position of each cell stays fixed.
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c)
      for (int k = 0; k <= 3; ++k)
        stack += b.zoneGrid[r][c] == -9999.0 ? "-9999\n" : (k == 0 ? "300\n" : "100\n");
  torrix::test::WriteFile(b.dir.File("firn.stk"), stack);
}

// Runs a table of set-ups through one loop. Each case gets its own basin, adds its grids, builds
// the module from its sections and compares the status and the last log entry; a case with code 0
// may then look into the finished module. To add a case, append a row: the loop needs no change as
// long as the expected text follows the '|' convention.
TEST(GlacierSetUp, SectionsGridsAndSubbasinShares) {
  struct Case {
    const char* what;
    std::string sections;
    // Runs after the weather grids are added and before the module is built, since the constructor
    // already checks the grids.
    std::function<void(SnowBasin&)> grids;
    // The status expected from the constructor: 0 for a module that can run, 80 for a refused
    // input. It also selects whether the WARNING or the FATAL entries are searched.
    int code;
    const char* message; // of the FATAL (code) or WARNING (0) entry; empty: none expected
    // Called only when code is 0, so refused cases pass nullptr here.
    std::function<void(schneemodellklasse&, SnowBasin&)> check;
  };
  // Returns a function that holds copies of the four shares, so it stays valid inside the table
  // after this call has ended. The second share is called b2 because b is the basin in the inner
  // function.
  auto staticGlacier = [](double a, double b2, double c, double d) {
    return [=](SnowBasin& b) {
      b.Add("ice_firn", 0.0);
      SetCells(b, "ice_firn", {a, b2, c, d});
    };
  };
  // A valid base for the dynamic methods: four fully glacierized cells that share the code 4. The
  // cases below call it first and then overwrite single grids, so that only the changed input can
  // cause the expected message.
  auto dynamicGlacier = [](SnowBasin& b) {
    b.Add("GlacierizedCells", 1.0);
    b.Add("GlacierCodes", 4.0);
    b.Add("global_radiation", 100.0);
    // The second cell lies at 2700 m, below the firn base of 2800 m used in the cases, while the
    // others lie 200 m above it. One run thus covers both cells with firn and a cell without.
    SetCells(b, "elevation_model", {3000.0, 2700.0, 3000.0, 3000.0});
  };
  // The grids for the cases with a [permafrost] section. The last case of the table adds only the
  // first of them, to show that the coefficient alone does not call for that section.
  auto permafrostGrids = [](SnowBasin& b) {
    b.Add("ThawCoeffPermaFrost", 0.1);
    b.Add("PermafrostThawDepth", 0.0);
    b.Add("root_depth1", 1.0);
  };
  // Every case starts with this same text, which keeps the sections after it at fixed places in
  // the control file. Making it longer or shorter shifts the lines named in the expected messages.
  const std::string snow = SnowSection(1, 60, 1, 3.0);
  const Case cases[] = {
      {"a fraction of 1.3 counts as 1", snow + IceFirnSection(1), staticGlacier(1.3, 0, 0, 0), 0,
       "",
       [](schneemodellklasse& s, SnowBasin&) {
         // The records are read from index 1, so a basin with one subbasin has a size of 2. The
         // ASSERT stops before the accesses below if the size differs.
         ASSERT_EQ(s.GlacierPart().Records().size(), 2u);
         EXPECT_TRUE(s.GlacierPart().Records()[1].hasGlacier);
         // The fractions are sums over the cells of the subbasin, not means. The shares 1.3, 0, 0
         // and 0 are limited to 1, 0, 0 and 0, which gives 1 glacierized cell and 3 open ones,
         // together the 4 cells.
         EXPECT_DOUBLE_EQ(s.GlacierPart().Records()[1].glacierFraction, 1.0);
         EXPECT_DOUBLE_EQ(s.GlacierPart().Records()[1].openFraction, 3.0);
       }},
      {"-0.2 counts as 0 and marks nothing", snow + IceFirnSection(1), staticGlacier(-0.2, 0, 0, 0),
       0, "",
       [](schneemodellklasse& s, SnowBasin&) {
         EXPECT_FALSE(s.GlacierPart().Records()[1].hasGlacier);
         // The limit at 0 matters for the open part as well: an unlimited -0.2 would give an open
         // fraction of 4.2 in a basin of four cells.
         EXPECT_DOUBLE_EQ(s.GlacierPart().Records()[1].glacierFraction, 0.0);
         EXPECT_DOUBLE_EQ(s.GlacierPart().Records()[1].openFraction, 4.0);
       }},
      {"static glaciers name the snow-on-ice table after line 22", snow + IceFirnSection(2),
       [&](SnowBasin& b) {
         // The builder returns a function, which is called on the basin at once; the radiation
         // grid then completes the inputs for method 2.
         staticGlacier(1, 1, 2, 0.5)(b);
         b.Add("global_radiation", 100.0);
       },
       0, "",
       [](schneemodellklasse& s, SnowBasin&) {
         // The snow-on-ice table gets a file name of its own but shares the output code of the
         // glacier runoff table, so switching one switches both.
         EXPECT_EQ(s.GlacierPart().Settings().qSnowOnGlac.fileName, "q_glac_qsgl_.dat");
         EXPECT_EQ(s.GlacierPart().Settings().qSnowOnGlac.code,
                   s.GlacierPart().Settings().qglac.code);
         // Initial storage outflows in every subbasin.
         EXPECT_DOUBLE_EQ(s.GlacierPart().Storages()[1].ice, 0.5);
         EXPECT_DOUBLE_EQ(s.GlacierPart().Storages()[1].snow, 0.125);
       }},
      {"a new firn stack: (z - firn_base) x delta per level", snow + IceFirnSection(11),
       dynamicGlacier, 0, "",
       [](schneemodellklasse& s, SnowBasin&) {
         // A fatal assertion, because the lines below index into the stack and would dereference a
         // null pointer.
         ASSERT_NE(s.GlacierPart().Grids().firnStack, nullptr);
         EXPECT_EQ(s.GlacierPart().Settings().firn_levels, 3);
         for (int k = 1; k <= 3; ++k)
           EXPECT_DOUBLE_EQ(s.GlacierPart().Grids().firnStack[1][2][k], 400.0);
         // Level 0 holds the sum of the levels: each gets (3000 - 2800) x 2 = 400 mm, and three of
         // them make 1200 mm. The total grid must agree with it.
         EXPECT_DOUBLE_EQ(s.GlacierPart().Grids().firnStack[1][2][0], 1200.0);
         EXPECT_DOUBLE_EQ(s.GlacierPart().Grids().firnTotalGrid[1][2], 1200.0);
         EXPECT_DOUBLE_EQ(s.GlacierPart().Grids().firnTotalGrid[1][3],
                          0.0); // 2700 m lies below the firn base
         EXPECT_DOUBLE_EQ(s.GlacierPart().Settings().maxSnowPackToCreateGlacier, 1000.0);
       }},
      {"line 53 absent: the defaults and one WARNING", snow + IceFirnSection(11, "3 2800 2", ""),
       dynamicGlacier, 0, "Could not read the two optional parameters maxSnowPackToCreateGlacier",
       [](schneemodellklasse& s, SnowBasin& b) {
         EXPECT_DOUBLE_EQ(s.GlacierPart().Settings().maxSnowPackToCreateGlacier, 1000.0);
         EXPECT_DOUBLE_EQ(s.GlacierPart().Settings().relSizeNewGlacier, 0.25);
         // Both values are missing, yet they are reported in one entry, not one each.
         EXPECT_EQ(b.diag.Lines(2).size(), 1u);
       }},
      {"line 53 with one value keeps 0.25", snow + IceFirnSection(11, "3 2800 2", "800"),
       dynamicGlacier, 0, "Could not read the two optional parameters",
       [](schneemodellklasse& s, SnowBasin&) {
         // The value that was read is kept, and only the missing second one falls back to its
         // default.
         EXPECT_DOUBLE_EQ(s.GlacierPart().Settings().maxSnowPackToCreateGlacier, 800.0);
         EXPECT_DOUBLE_EQ(s.GlacierPart().Settings().relSizeNewGlacier, 0.25);
       }},
      {"relSizeNewGlacier above 1", snow + IceFirnSection(11, "3 2800 2", "1000 1.5"),
       dynamicGlacier, 80, "\"relSizeNewGlacier\" 1.5 at line ", nullptr},
      {"relSizeNewGlacier 0", snow + IceFirnSection(11, "3 2800 2", "1000 0"), dynamicGlacier, 80,
       "must lie in (0, 1]", nullptr},
      {"the firn line short of a value", snow + IceFirnSection(11, "3 2800 two"), dynamicGlacier,
       80, "Could not read the three parameters firn_levels", nullptr},
      // The code checks of the dynamic glaciers run in this order, over the whole grid.
      {"a glacier cell without a code: the first in row-major order is named",
       snow + IceFirnSection(11),
       [&](SnowBasin& b) {
         dynamicGlacier(b);
         // Two cells lack a code, but the message names only row 1, col 3, the first one met. All
         // four cells are glacierized here, so each of them needs a code.
         SetCells(b, "GlacierCodes", {4.0, -9999.0, -9999.0, 4.0});
       },
       80,
       "no valid value in \nGlacierCodes (must be an integer ID for each separate glacier) at "
       "row 1 and col 3",
       nullptr},
      {"no glacier cell at all", snow + IceFirnSection(11),
       [&](SnowBasin& b) {
         dynamicGlacier(b);
         // A share of -0.5 does not count as a glacier, so no cell is left that would need a code.
         // Although all codes are nodata, the run must therefore stop on the missing glaciers and
         // not on a missing code.
         SetCells(b, "GlacierizedCells", {0.0, -0.5, 0.0, 0.0});
         SetCells(b, "GlacierCodes", {-9999.0, -9999.0, -9999.0, -9999.0});
       },
       80, "There are no glacierized cells in GlacierizedCells-grid (all nodata or equal to 0)!",
       nullptr},
      {"codes present but none above 0", snow + IceFirnSection(11),
       [&](SnowBasin& b) {
         dynamicGlacier(b);
         // 0 and -3 pass the check for a missing code, since they are not nodata, and the cells
         // are glacierized. The refusal comes from the later check, which asks for at least one
         // code above 0.
         SetCells(b, "GlacierCodes", {0.0, 0.0, -3.0, 0.0});
       },
       80,
       "The GlacierCodes grid (GlacierCodes)contains nodata values only. \nDynamic glacier "
       "modelling will not be possible without \ndistinct glacier codes for each glacier",
       nullptr},
      {"a glacier-free cell needs no code", snow + IceFirnSection(11),
       [&](SnowBasin& b) {
         dynamicGlacier(b);
         // The second cell has a share of 0, which is why its nodata code is accepted; the share
         // of 0.6 in the third cell still requires one.
         SetCells(b, "GlacierizedCells", {1.0, 0.0, 0.6, 1.0});
         SetCells(b, "GlacierCodes", {4.0, -9999.0, 4.0, 4.0});
       },
       0, "",
       [](schneemodellklasse& s, SnowBasin&) {
         EXPECT_TRUE(s.GlacierPart().Records()[1].hasGlacier);
       }},
      {"a degree-day factor below 0: the message names [ice_firn]",
       snow + Replaced(IceFirnSection(1), "8 DDFice", "-8 DDFice"), staticGlacier(1, 0, 0, 0), 80,
       "section [ice_firn], \"DDFice  for \" -8 at line ", nullptr},
      // Every value of [ice_firn] against what a glacier can have.
      {"a radiation factor's maximum below its minimum",
       snow + Replaced(IceFirnSection(2), "0.02 Aice_max", "0.005 Aice_max"),
       staticGlacier(1, 0, 0, 0), 80,
       "\"Aice_max for \" 0.005 at line 54 of | is refused: the seasonal maximum", nullptr},
      {"a negative radiation factor",
       snow + Replaced(IceFirnSection(2), "0.005 Asnow_min", "-0.005 Asnow_min"),
       staticGlacier(1, 0, 0, 0), 80, "\"Asnow_min for \" -0.005 at line", nullptr},
      {"a negative start content of a storage",
       snow + Replaced(IceFirnSection(1), "0.25 Qfirn", "-0.25 Qfirn"), staticGlacier(1, 0, 0, 0),
       80, "\"initial Qfirn_els \" -0.25 at line 61 of | is refused", nullptr},
      {"a volume-area exponent of 0",
       snow + Replaced(IceFirnSection(11), "0.03 1.36 5 1", "0.03 0 5 1"), dynamicGlacier, 80,
       "\"VAexponent\" 0 at line 74 of | is refused: the volume-area exponent must be "
       "above 0",
       nullptr},
      {"a negative volume-area scaling",
       snow + Replaced(IceFirnSection(11), "0.03 1.36 5 1", "-0.03 1.36 5 1"), dynamicGlacier, 80,
       "\"VAscaling\" -0.03 at line 74", nullptr},
      {"no elevation band", snow + Replaced(IceFirnSection(11), "0.03 1.36 5 1", "0.03 1.36 0 1"),
       dynamicGlacier, 80,
       "\"numElevBands\" 0 at line 74 of | is refused: a glacier has 1 "
       "to 1000 elevation bands",
       nullptr},
      {"a negative extra weight",
       snow + Replaced(IceFirnSection(11), "0.03 1.36 5 1", "0.03 1.36 5 -1"), dynamicGlacier, 80,
       "\"extraWeightFactorBand0\" -1 at line 74", nullptr},
      {"an unusual volume-area exponent is told",
       snow + Replaced(IceFirnSection(11), "0.03 1.36 5 1", "0.03 3 5 1"), dynamicGlacier, 0,
       "\"VAexponent\" 3 at line 74 of | lies outside 1 to 2", nullptr},
      {"the evaluation day 31 February",
       snow + Replaced(IceFirnSection(11), "30 9 eval day", "31 2 eval day"), dynamicGlacier, 80,
       "\"GMBEvalDay\" 31 at line 73 of | is refused: the day of the yearly glacier "
       "update must exist in month 2 (1 to 29)",
       nullptr},
      {"the evaluation month 13",
       snow + Replaced(IceFirnSection(11), "30 9 eval day", "30 13 eval day"), dynamicGlacier, 80,
       "\"GMBEvalMonth\" 13 at line 73 of | is refused: the month of the yearly glacier "
       "update lies in 1 to 12",
       nullptr},
      {"the evaluation day 29 February comes in leap years only",
       snow + Replaced(IceFirnSection(11), "30 9 eval day", "29 2 eval day"), dynamicGlacier, 0,
       "\"GMBEvalDay\" 29 of February at line 73 of |: the glaciers are updated in leap "
       "years only",
       nullptr},
      {"no firn level", snow + IceFirnSection(11, "0 2800 2"), dynamicGlacier, 80,
       "\"firn_levels\" 0 at line 72 of | is refused: the firn keeps 1 to 1000", nullptr},
      {"firn thinning with elevation", snow + IceFirnSection(11, "3 2800 -2"), dynamicGlacier, 80,
       "\"deltafirnper100m\" -2 at line 72", nullptr},
      {"a read control other than 0 and 1 is told",
       snow + Replaced(IceFirnSection(11), "0 read grids", "2 read grids"), dynamicGlacier, 0,
       "\"read grid parameter for glacier model\" 2 at line 71 of | is neither 0", nullptr},
      {"a negative debris scaling",
       snow + Replaced(IceFirnSection(11), "1.0 debris", "-1.0 debris"), dynamicGlacier, 80,
       "\"global debris scaling factor", nullptr},
      {"a negative snow pack to create a glacier", snow + IceFirnSection(11, "3 2800 2", "-5 0.25"),
       dynamicGlacier, 80, "\"maxSnowPackToCreateGlacier\" -5 at line", nullptr},
      {"a glacier code of 1.5", snow + IceFirnSection(11),
       [&](SnowBasin& b) {
         dynamicGlacier(b);
         SetCells(b, "GlacierCodes", {4.0, 1.5, 4.0, 4.0});
       },
       80,
       "the grid GlacierCodes (GlacierCodes) holds 1.5 at row 1 and col 3: a glacier code is a "
       "whole number",
       nullptr},
      {"glacierized shares of 1.5 and -0.5 are taken as 1 and 0, and told",
       snow + IceFirnSection(11),
       [&](SnowBasin& b) {
         dynamicGlacier(b);
         // Two values lie outside the range, so the message counts 2 but gives the position of the
         // first only. Unlike a bad code, this is a WARNING and the set-up goes on.
         SetCells(b, "GlacierizedCells", {1.0, 1.5, -0.5, 1.0});
       },
       0,
       "the grid GlacierizedCells (GlacierizedCells) holds 2 glacierized share(s) outside 0..1, "
       "the first 1.5 at row 1 and col 3: each is taken as the nearest of 0 and 1",
       [](schneemodellklasse& s, SnowBasin&) {
         // The limited shares 1, 1, 0 and 1 add up to 3, which leaves 1 open cell.
         EXPECT_DOUBLE_EQ(s.GlacierPart().Records()[1].glacierFraction, 3.0);
         EXPECT_DOUBLE_EQ(s.GlacierPart().Records()[1].openFraction, 1.0);
       }},
      {"a storage constant of 0", snow + Replaced(IceFirnSection(1), "1 kice_els", "0 kice_els"),
       staticGlacier(1, 0, 0, 0), 80, "\"kice_els for \" 0 at line ", nullptr},
      {"glacier method 3", snow + IceFirnSection(3), staticGlacier(1, 0, 0, 0), 80,
       "Method for glacier melt must be 1", nullptr},
      {"glacier method 14", snow + IceFirnSection(14), staticGlacier(1, 0, 0, 0), 80,
       "Method for glacier melt must be 1", nullptr},
      {"a firn base 12 km up", snow + IceFirnSection(11, "3 12000 2"), dynamicGlacier, 80,
       "\"firn_base\" 12000 at line 72 of | is refused: the elevation below which no firn lies "
       "[m] is one where land lies, -500 to 9000",
       nullptr},
      {"a negative debris factor", snow + IceFirnSection(11),
       [&](SnowBasin& b) {
         dynamicGlacier(b);
         b.Add("debris_on_glaciers", 1.0);
         SetCells(b, "debris_on_glaciers", {1.0, -0.5, -9999.0, 1.0});
       },
       80,
       "the grid debris_on_glaciers (debris_on_glaciers) holds -0.5 at row 1 and col 3: the "
       "debris factor of ice melt is 0 or above",
       nullptr},
      {"glacier grids read from their files",
       snow + Replaced(IceFirnSection(11), "0 read grids", "1 read grids"),
       [&](SnowBasin& b) {
         // The memory grids are still needed with "1 read grids"; the files add only the state of
         // the glaciers. Both must be in place before the constructor runs.
         dynamicGlacier(b);
         WriteGlacierFiles(b, 5.0);
       },
       0, "",
       [](schneemodellklasse& s, SnowBasin&) {
         // The value tells the two sources apart: this cell lies at 3000 m, where a newly computed
         // stack would hold 400 mm per level, while the file holds 100.
         EXPECT_EQ(s.GlacierPart().Grids().firnStack[2][2][3], 100.0);
         EXPECT_EQ(s.GlacierPart().Grids().solidOnGlacierGrid[2][2], 5.0);
       }},
      {"negative snow on a glacier read from its file",
       snow + Replaced(IceFirnSection(11), "0 read grids", "1 read grids"),
       [&](SnowBasin& b) {
         dynamicGlacier(b);
         WriteGlacierFiles(b, -5.0);
       },
       80,
       "the grid SolidSnowStorage_onGlacier (|sol_onglac.grd) holds -5 at row 1 and col 2: the "
       "snow on a glacier [mm] is 0 or above",
       nullptr},
      {"a negative snow age to refreeze",
       snow + Replaced(torrix::test::PermafrostSection(1), "10 Min_Snow_Age_Refreeze",
                       "-1 Min_Snow_Age_Refreeze"),
       permafrostGrids, 80,
       "section [permafrost], \"Min_Snow_Age_Refreeze\" -1 at line 49 of | is refused: the days "
       "of snow cover after which the ground refreezes are 0 or more",
       nullptr},
      {"a snow age to refreeze of 400 days is told",
       snow + Replaced(torrix::test::PermafrostSection(1), "10 Min_Snow_Age_Refreeze",
                       "400 Min_Snow_Age_Refreeze"),
       permafrostGrids, 0, "\"Min_Snow_Age_Refreeze\" 400 at line 49 of |: a snow cover longer",
       nullptr},
      {"a negative snow pack that counts as none",
       snow + Replaced(torrix::test::PermafrostSection(1), "5 Max_SWE_SnowFree",
                       "-5 Max_SWE_SnowFree"),
       permafrostGrids, 80,
       "section [permafrost], \"Max_SWE_SnowFree\" -5 at line 50 of | is refused: the snow pack "
       "[mm] that still counts as no snow cover is 0 or more",
       nullptr},
      {"a snow pack of 500 mm that counts as none is told",
       snow + Replaced(torrix::test::PermafrostSection(1), "5 Max_SWE_SnowFree",
                       "500 Max_SWE_SnowFree"),
       permafrostGrids, 0,
       "\"Max_SWE_SnowFree\" 500 at line 50 of |: a snow pack of up to that many mm counts as "
       "no snow cover, more than 100 mm hides the ground",
       nullptr},
      {"permafrost method 2", snow + torrix::test::PermafrostSection(2), permafrostGrids, 80,
       "method for permafrost melt must be 1", nullptr},
      {"only the thaw coefficient: no permafrost section needed", snow,
       [](SnowBasin& b) { b.Add("ThawCoeffPermaFrost", 0.1); }, 0, "",
       [](schneemodellklasse& s, SnowBasin&) {
         // The thaw coefficient on its own leaves the snow-free days grid unallocated, so code
         // that uses this grid has to expect a null pointer.
         EXPECT_EQ(s.PermafrostPart().SnowFreeDaysGrid(), nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new basin for each case, so neither grids nor log entries carry over; the checks on the
    // last entry and on the number of WARNINGs depend on this.
    SnowBasin b;
    AddWeather(b);
    c.grids(b);
    // Starts at a value that no case expects, so a constructor that leaves status untouched fails
    // the test.
    int status = -1;
    auto s = MakeGlacierModule(b, c.sections, &status);
    // Not a fatal assertion, so on a wrong status the log entry is still compared, which usually
    // shows the reason.
    EXPECT_EQ(status, c.code);
    // Level 2 holds the WARNING entries and level 0 the FATAL ones.
    const std::vector<std::string> entries = b.diag.Lines(c.code == 0 ? 2 : 0);
    // The message's pieces, split at '|' (around the control file's varying path).
    std::string pieces = c.message;
    for (std::size_t from = 0; *c.message && from <= pieces.size();) {
      std::size_t bar = pieces.find('|', from);
      if (bar == std::string::npos) bar = pieces.size();
      // back() on an empty vector is undefined, so this has to be fatal. It leaves the whole test
      // function, and the remaining cases do not run.
      ASSERT_FALSE(entries.empty());
      // The expected piece goes through the same escaping as the log, because some messages
      // contain line breaks that the entries hold in escaped form.
      EXPECT_NE(entries.back().find(diagstream::EscapeForFile(pieces.substr(from, bar - from))),
                std::string::npos)
          << entries.back();
      from = bar + 1;
    }
    // The test for c.check is needed because calling an empty std::function throws. The check has
    // to come before DeleteModule, as it reads the module's grids and records.
    if (c.code == 0 && c.check) c.check(*s, b);
    if (c.code == 0) s->DeleteModule();
  }
}

// The method names the share grid it needs, whichever grid switched the glaciers on, and the
// inputs it lacks are named together in one message.
TEST(GlacierSetUp, NamesTheMissingInputsOfTheMethodTogether) {
  struct Case {
    // The one glacier grid present. In each case it is the share grid of the other kind of method,
    // so glaciers are switched on while the method's own share grid is missing.
    const char* switchGrid;
    int method;
    const char* message;
  };
  const Case cases[] = {
      {"ice_firn", 12,
       "GlacierizedCells, GlacierCodes, global_radiation or Ieff_max not found in memory"},
      {"GlacierizedCells", 1, "\nice_firn not found in memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SnowBasin b;
    AddWeather(b);
    b.Add(c.switchGrid, 1.0);
    int status = -1;
    auto s = MakeGlacierModule(b, SnowSection(1, 60, 1, 3.0) + IceFirnSection(c.method), &status);
    // Missing grids have a status of their own, 33, distinct from the 80 for refused values.
    EXPECT_EQ(status, 33);
    const std::vector<std::string> fatal = b.diag.Lines(0);
    ASSERT_FALSE(fatal.empty());
    EXPECT_NE(fatal.back().find(diagstream::EscapeForFile(c.message)), std::string::npos)
        << fatal.back();
  }
}

// A warm spell on a static glacier: the state block written at the end reads back into a new
// module bit for bit; a file of another subbasin count stops the run; without the block or the
// file the storages start cold with two WARNINGs.
TEST(GlacierStateBlock, ReadsBackExactlyAndRefusesAnotherBasin) {
  // All three modules of this test share this basin and its log, so the counts of WARNINGs add up
  // from one block to the next.
  SnowBasin b;
  AddWeather(b);
  b.Add("ice_firn", 1.0);
  // Output and initial state use the same folder, so the file that the first module writes is
  // found by the second under the same name.
  b.settings.DefaultOutputDirectory = b.dir.Path() + "/";
  b.settings.InitialStateDirectory = b.dir.Path() + "/";
  const std::string sections = SnowSection(1, 60, 1, 3.0) + IceFirnSection(1);
  // Declared outside the block so that the values outlive the module that produced them.
  std::vector<torrix::snow::GlacierStorages> written;
  {
    int status = -1;
    auto s = MakeGlacierModule(b, sections, &status);
    ASSERT_EQ(status, 0);
    s->SelectInputGrid(0);
    std::vector<double> term(2, 0.0);
    s->SetGlacierRunoff(term.data());
    // Hands the module the file name for its state before anything has written that file. With 0
    // as the second argument this leaves no WARNING, as the empty list checked further down shows;
    // the later calls pass 1 to read.
    s->ReadStorageFile("state.ftz", 0);
    // Ice melt is 8 x 7.3 / 24 = 2.4333... mm per hour, a value without a short decimal form. A
    // block written with too few digits would therefore fail the exact comparison below.
    b.Set("temperature", 7.3);
    for (int h = 1; h <= 5; ++h)
      s->RunTimeStep(h, 1, 7, 2001);
    // Taken after the last step and before DeleteModule, so it is the state that the block has to
    // reproduce.
    written = s->GlacierPart().Storages();
    EXPECT_GT(written[1].ice, 0.5); // filled by the melt, above its initial outflow
    std::vector<double*> qg{term.data()};
    s->SetQg(qg.data()); // marks it initialised: it writes its block at the end
    s->DeleteModule();
  }
  {
    int status = -1;
    auto s = MakeGlacierModule(b, sections, &status);
    ASSERT_EQ(status, 0);
    s->ReadStorageFile("state.ftz", 1);
    // EXPECT_EQ on purpose: EXPECT_DOUBLE_EQ would accept a difference of a few last bits and hide
    // a loss in the text form.
    EXPECT_EQ(s->GlacierPart().Storages()[1].ice, written[1].ice);
    EXPECT_EQ(s->GlacierPart().Storages()[1].firn, written[1].firn);
    EXPECT_EQ(s->GlacierPart().Storages()[1].snow, written[1].snow);
    EXPECT_TRUE(b.diag.Lines(2).empty());
    // A missing file does not stop the run; it adds two WARNINGs to a list that was empty until
    // here.
    s->ReadStorageFile("missing.ftz", 1);
    EXPECT_EQ(b.diag.Lines(2).size(), 2u);
    s->DeleteModule();
  }
  // The block belongs to the right module but announces two subbasins, while this basin has one.
  // The count is what must stop the run.
  torrix::test::WriteFile(b.dir.File("other.ftz"),
                          "[snow_model]\n2 (number of subasins)\n1\t0.5(x)\n");
  // A readable file that holds only another module's block, to tell "no block" from "no file".
  torrix::test::WriteFile(b.dir.File("none.ftz"), "[unsatzon_model]\n1\n");
  int status = -1;
  auto s = MakeGlacierModule(b, sections, &status);
  ASSERT_EQ(status, 0);
  s->ReadStorageFile("none.ftz", 1); // two more WARNINGs, after the two of the missing file
  EXPECT_EQ(b.diag.Lines(2).size(), 4u);
  // Here the refusal is thrown from the call and not returned through status, so the test catches
  // it and compares its code. The module object still exists afterwards and is closed as usual.
  EXPECT_EQ(torrix::test::ThrownCode([&] { s->ReadStorageFile("other.ftz", 1); }), 71);
  EXPECT_NE(b.diag.Lines(0).back().find("number of subbasins"), std::string::npos);
  s->DeleteModule();
}

// The runoff term the soil model adds: the storages' outflow times the glacier share of the
// subbasin, set anew each step (a steady melt gives a steady term, never a growing one), and
// every cell's two packs and the glacier melt close their water balance.
TEST(GlacierRunoff, SteadyMeltGivesASteadyTermAndEveryCellCloses) {
  // Unlike the table test, this one follows a module through 48 hourly steps and compares the
  // balance before and after each of them.
  SnowBasin b;
  AddWeather(b);
  b.Add("ice_firn", 0.0);
  SetCells(b, "ice_firn", {1.0, 1.0, 0.0, 0.0}); // half the subbasin under ice
  int status = -1;
  auto s = MakeGlacierModule(b, SnowSection(1, 60, 1, 3.0, 0.1) + IceFirnSection(1), &status);
  ASSERT_EQ(status, 0);
  s->SelectInputGrid(0);
  // The module keeps this pointer and writes the term of subbasin 1 to index 1, so the vector must
  // not be resized while steps are run.
  std::vector<double> term(2, 0.0);
  s->SetGlacierRunoff(term.data());
  b.Set("temperature", 6.0);
  // The degree-day factor of 8 mm per degree and day at 6 degrees gives 48 mm per day, or 2 mm in
  // each hourly step.
  const double iceMelt = 8.0 * 6.0 / 24.0; // mm per hour on the ice
  for (int h = 1; h <= 48; ++h) {
    // Rain falls in odd hours only, 1 mm each, so steps with and without input are both balanced.
    b.Set("precipitation", h % 2 ? 1.0 : 0.0);
    // The pack totals have to be copied before the step, because RunTimeStep updates these grids
    // in place.
    const double openBefore = s->Grids().totalGrid[1][2],
                 glacierBefore = s->GlacierPart().Grids().totalOnGlacierGrid[1][2];
    // Turns the running hour into hour and day: h = 24 becomes hour 0 of day 2, and h = 48 hour 0
    // of day 3.
    s->RunTimeStep(h % 24, 1 + h / 24, 7, 2001);
    const double P = h % 2 ? 1.0 : 0.0;
    // Balance of the open pack: rain minus outflow minus the change in storage must be 0. In a wet
    // hour the 1 mm either leaves or stays in the pack.
    EXPECT_NEAR(P - s->Grids().outflowGrid[1][2] - (s->Grids().totalGrid[1][2] - openBefore), 0.0,
                1e-12);
    // The same balance for the pack on the ice, which has its own storage and melt grids. Ice melt
    // is not part of it, as it comes from the glacier and not from the pack.
    EXPECT_NEAR(P - s->GlacierPart().Grids().meltOnGlacierGrid[1][2] -
                    (s->GlacierPart().Grids().totalOnGlacierGrid[1][2] - glacierBefore),
                0.0, 1e-12);
    // Holds from the first hour and in wet and dry hours alike: with no snow cover on the ice, the
    // melt depends on the temperature alone.
    EXPECT_DOUBLE_EQ(s->GlacierPart().Grids().meltIceGrid[1][2], iceMelt);
  }
  // Storage constants of 1, 10 and 5 steps: after 48 steps the ice storage passes its inflow
  // on (2 mm over the glacier), the snow storage nearly so; the rain through the snow storage
  // alternates 1 and 0 mm.
  const double share = 0.5;
  EXPECT_NEAR(s->GlacierPart().Storages()[1].ice, iceMelt, 1e-12);
  // The storages hold mm over the glacier, and the factor converts their sum to mm over the whole
  // subbasin. Two of the four cells are ice, so it is 0.5.
  EXPECT_NEAR(term[1],
              (s->GlacierPart().Storages()[1].ice + s->GlacierPart().Storages()[1].firn +
               s->GlacierPart().Storages()[1].snow) *
                  share,
              1e-15);
  // An upper bound of (2 + 1 + 0.25) x 0.5 = 1.625 mm: the steady ice melt, the highest hourly
  // rain and the start content of the firn storage. A term that was added up instead of set anew
  // would gain about 1 mm per step from the ice alone and be far above it after 48 steps.
  EXPECT_LT(term[1], (iceMelt + 1.0 + 0.25) * share);
  s->DeleteModule();
}

} // namespace
