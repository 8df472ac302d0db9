// The lakes of the soil model at set-up, on the example basin with its lake of 66 (code 2 of
// examples/basin/lake_codes.asc), six soil layers and ponding on, from a start state that reads
// its groundwater table and ponds: a lake cell gets saturated layers 1 to 5 over the bottom
// layer it had, the table at the surface and, by the second method, a surface lowered by its
// largest pond and flat; the pond a cell holds decides whether it is marked; a lake flow
// control of 0 leaves every grid as the run without lakes has it; a third method is refused.
#include "soil/unsatzon.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/asciigrid.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using torrix::test::AllTexts;
using torrix::test::AppRun;
using torrix::test::AsciiGrid;
using torrix::test::ForEachBasinCell;
using torrix::test::ReadAsciiGrid;
using torrix::test::Replaced;

constexpr int kLayers = 6;
constexpr double kMaxPond = 0.05; // [m] everywhere
constexpr double kTable = -10.0;  // groundwater table read at set-up, below the column [m]
// The ponds read on the lake cells in turn [mm]: above both thresholds, between them (0.3 mm
// for the second method, 1.0 mm for the first), below both.
constexpr double kPonds[3] = {5.0, 0.5, 0.2};

// theta_sat of the example's soil table per soil code, layers 1 to 3 and 4 to 6.
double ThetaSat(int soilCode, int layer) {
  const double upper[4] = {0.0, 0.45, 0.45, 0.41};
  const double lower[4] = {0.0, 0.43, 0.41, 0.43};
  return layer <= 3 ? upper[soilCode] : lower[soilCode];
}

std::string GridText(const AsciiGrid& shape, const std::vector<double>& values) {
  char header[256];
  std::snprintf(header, sizeof header,
                "ncols %d\nnrows %d\nxllcorner %.17g\nyllcorner %.17g\ncellsize %.17g\n"
                "NODATA_value -9999\n",
                shape.ncols, shape.nrows, shape.xllcorner, shape.yllcorner, shape.cellsize);
  std::string text = header;
  for (int r = 0; r < shape.nrows; ++r) {
    for (int c = 0; c < shape.ncols; ++c)
      text += std::to_string(values[static_cast<std::size_t>(r * shape.ncols + c)]) + " ";
    text += "\n";
  }
  return text;
}

// The example for three days without its lakes, routing and groundwater (which read the lake
// section for lakes of their own), with six layers, ponding, the table and the ponds read.
std::string Control(const std::string& lakeSection) {
  std::string control = torrix::test::WithoutLakes(torrix::test::WithoutGroundwater(
      torrix::test::WithRouting(torrix::test::ExampleThreeDays(), false)));
  for (int soil = 0; soil < 3; ++soil)
    control = Replaced(control, "layers = 3 5;", "layers = 3 3;");
  control = Replaced(control, "0       ponding (0: off)", "1       ponding (0: off)");
  control = torrix::test::WithSoilStateRead(control, 2);
  std::string grids =
      "maxpond max_ponding_storage 0 readcode = 0 defaultValue = " + std::to_string(kMaxPond) +
      "\n";
  if (!lakeSection.empty()) {
    grids += "lake_66.asc lake_codes 0\n";
    control = Replaced(control, "[irrigation]", lakeSection + "[irrigation]");
  }
  return torrix::test::WithStandardGrids(control, grids);
}

std::string LakeSection(int flow, int method) {
  return "[lake_model]\n" + std::to_string(flow) + "  flow control parameter for\n" +
         std::to_string(method) +
         "  initialization method for\n0.08  Albedo_OpenWater for\n0.001  z0_OpenWater for\n";
}

struct Basin {
  AsciiGrid lakes =
      torrix::test::ExampleLakeOf66(std::string(TORRIX_EXAMPLES) + "/basin/lake_codes.asc");
  AsciiGrid zones = ReadAsciiGrid(std::string(TORRIX_EXAMPLES) + "/basin/zones.asc");
  std::vector<double> ponds, table;
  Basin() {
    ponds.assign(zones.values.size(), 0.0);
    table.assign(zones.values.size(), kTable);
    int lake = 0;
    for (std::size_t i = 0; i < zones.values.size(); ++i) {
      if (zones.values[i] == zones.nodata) ponds[i] = table[i] = -9999.0;
      if (lakes.values[i] >= 0.0 && zones.values[i] != zones.nodata) ponds[i] = kPonds[lake++ % 3];
    }
  }
  bool Lake(int r, int c) const { return lakes.At(r, c) >= 0.0; }
  double Pond(int r, int c) const {
    return ponds[static_cast<std::size_t>((r - 1) * zones.ncols + (c - 1))];
  }
  // Builds the application of control in run's folder with the table and pond files.
  int Build(AppRun& run) const {
    torrix::test::WriteFile(run.File("gw_distance"), GridText(zones, table));
    torrix::test::WriteFile(run.File("ponding"), GridText(zones, ponds));
    torrix::test::WriteFile(run.File("lake_66.asc"), torrix::test::AsciiGridText(lakes));
    return run.Build();
  }
};

struct Grids {
  double*** theta;
  double** distance;
  double** level;
  double** elevation;
  double** slope;
  double** soils;
  explicit Grids(unsatzonmodellklasse& s)
      : theta(s.Owned("theta")->stack), distance(s.Owned("groundwater_distance")->grid),
        level(s.Owned("groundwater_level")->grid), elevation(s.gridTable[2].data),
        slope(s.gridTable[s.FindGrid("slope_angle", false)].data),
        soils(s.gridTable[s.FindGrid("soil_types", false)].data) {}
};

TEST(SoilModelLakes, MarkedCellsAndTheirGridsByMethodAndPond) {
  const Basin basin;
  AppRun plain(Control(""), true);
  ASSERT_EQ(basin.Build(plain), 0) << AllTexts(plain);
  unsatzonmodellklasse& p = *plain.app->soil;
  ASSERT_EQ(p.maxLayerCount, kLayers);
  const Grids before(p);

  struct Case {
    const char* what;
    int flow, method;
    double markedAbove; // [mm] pond a lake cell needs to be marked; < 0: none is
    bool lowered;       // the lake cells' surface lowered by the largest pond, flat where marked
  } const cases[] = {
      {"flow control 0", 0, 1, -1.0, false},
      {"method 1: no grid changed, ponds above 1.0 mm", 1, 1, 1.0, false},
      {"method 2: lowered and flat, ponds above 0.3 mm", 1, 2, 0.3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppRun run(Control(LakeSection(c.flow, c.method)), true);
    ASSERT_EQ(basin.Build(run), 0) << AllTexts(run);
    unsatzonmodellklasse& s = *run.app->soil;
    EXPECT_EQ(s.settings.lakeFlowControl, c.flow);
    const Grids after(s);
    int lakeCells = 0, marked = 0;
    ForEachBasinCell(s, [&](int r, int col) {
      const bool lake = basin.Lake(r, col);
      const bool mark = lake && c.markedAbove >= 0.0 && basin.Pond(r, col) > c.markedAbove;
      lakeCells += lake;
      marked += mark;
      // Without lakes the bottom layer is not saturated: keeping it shows.
      ASSERT_LT(before.theta[r][col][kLayers],
                ThetaSat(static_cast<int>(before.soils[r][col]), kLayers) - 0.01);
      for (int k = 1; k <= kLayers; ++k) {
        const double expected = mark && k < kLayers
                                    ? ThetaSat(static_cast<int>(before.soils[r][col]), k)
                                    : before.theta[r][col][k];
        ASSERT_EQ(after.theta[r][col][k], expected) << r << " " << col << " layer " << k;
      }
      ASSERT_EQ(after.distance[r][col], mark ? 0.0 : before.distance[r][col]) << r << " " << col;
      ASSERT_EQ(after.level[r][col], mark ? 1.0 : before.level[r][col]) << r << " " << col;
      const double lowered = before.elevation[r][col] - kMaxPond;
      if (c.lowered && lake)
        ASSERT_NEAR(after.elevation[r][col], lowered, 1e-9) << r << " " << col;
      else
        ASSERT_EQ(after.elevation[r][col], before.elevation[r][col]) << r << " " << col;
      ASSERT_EQ(after.slope[r][col], c.lowered && mark ? 0.0 : before.slope[r][col]);
    });
    EXPECT_EQ(lakeCells, 21);
    // Every third lake cell holds 5 mm, every third 0.5 mm.
    EXPECT_EQ(marked, c.markedAbove < 0.0 ? 0 : c.markedAbove == 1.0 ? 7 : 14);
  }
}

TEST(SoilModelLakes, SettingsOutsideTheirValuesAreRefusedWithTheirLine) {
  struct Case {
    int flow, method;
    const char* message; // a piece of the FATAL
    const char* from = "";
    const char* to = ""; // an edit of the control file
  } const cases[] = {
      {1, 3, "Error in initialization method for [lake_model]: 3 at line "},
      {1, 3, ".\nAllowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n"},
      {1, 0, "Error in initialization method for [lake_model]: 0 at line "},
      // Another switch would turn the river exchange off in every cell.
      {2, 1,
       "error in control file, section [lake_model], \"flow control parameter for \" 2 at line "},
      {-1, 1, "\" -1 at line "},
      {2, 1, "is refused: 0 (no lakes) or 1 (lakes)"},
      // The text of a stop is a FATAL in the diagnostics file, not a line of another level.
      {1, 1,
       "\n\n=======================================\n!!!! ERROR !!!! \n\nError in "
       "initialization method for [lake_model].\npond_use must be set in unsatzon_model",
       "1       ponding (0: off)", "0       ponding (0: off)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flow) + " " + std::to_string(c.method) + " " + c.to);
    const Basin basin;
    std::string control = Control(LakeSection(c.flow, c.method));
    if (*c.from) control = Replaced(control, c.from, c.to);
    AppRun run(control, true);
    EXPECT_EQ(basin.Build(run), 215);
    bool said = false;
    for (const std::string& line : run.diag.Lines(0))
      said = said || line.find(diagstream::EscapeForFile(c.message)) != std::string::npos;
    EXPECT_TRUE(said) << AllTexts(run);
  }
}

} // namespace
