// Grids the defaults derive: the grid header of the zone grid, cell sizes and relative cell
// areas, cell coordinates, slope and aspect, and the mean of the neighbours.
#include "app/defltuzr.h"
#include "core/gridtable.h"
#include "tests/support/diagcapture.h"
#include "tests/support/setupfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using torrix::test::ControlParts;
using torrix::test::ControlText;
using torrix::test::DiagCapture;
using torrix::test::GridText;
using torrix::test::R;
using torrix::test::ScratchDir;
using torrix::test::SetupRun;
using torrix::test::SmallControlBasin;
using torrix::test::ThrownCode;
using torrix::test::WriteFile;
using torrix::test::WriteSmall;

// Checks grids that the setup derives when the control file leaves them out, and how they give way
// to grids that are listed. The header and neighbour tests call a defaultini object directly; the
// others build a control file, write the input grids, run the setup and read the finished grids
// back from its table. Failing cases are checked by their code and by the exact diagnostic text.
// Grids are indexed from 1 with row 1 in the north, and cells outside the basin are expected to
// hold nodata.
constexpr double N = -9999.0; // nodata

// Matches a whole captured line, level included, so a message that merely contains the text does
// not count. Errors are looked for at level 0 here, the progress message of the topography at
// level 4.
bool HasLine(const DiagCapture& diag, int level, const std::string& text) {
  const std::vector<std::string> lines = diag.Lines();
  return std::find(lines.begin(), lines.end(), DiagCapture::Line(level, text)) != lines.end();
}

// ---------------------------------------------------------------------------------------------
// Grid header.

std::string Binary(const std::vector<double>& values, bool single) {
  // Raw values in the machine's own byte order, without separators or a length: 4 bytes each as
  // float, 8 as double. The format under test has to be recognised from these bytes alone.
  std::string bytes;
  for (double v : values) {
    if (single) {
      const float f = static_cast<float>(v);
      bytes.append(reinterpret_cast<const char*>(&f), sizeof f);
    } else {
      bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
  }
  return bytes;
}

struct HeaderCase {
  const char* name;
  std::string content; // "" : no file
  int code;
  std::string message; // with "<file>" for the file's name
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// failure reports instead of a dump of the struct's bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << c.name;
}

class GridHeader : public testing::TestWithParam<HeaderCase> {};

// Success and failure share one body: the thrown code is compared first, and a failing case ends
// after its message, since the geometry is then not defined by the test.
TEST_P(GridHeader, GivesTheGeometryOrStops) {
  const HeaderCase& c = GetParam();
  ScratchDir dir("header");
  const std::string file = dir.File("zones");
  // An empty content leaves the file unwritten, which is how the case of the missing file comes
  // about.
  if (!c.content.empty()) WriteFile(file, c.content);
  DiagCapture diag;
  // Declared before d, which receives a pointer to its entries, so that the table outlives the
  // object using it.
  std::vector<gridentry> table(kGridTableSize);
  int status = -1;
  defaultini d(&status, diag.Stream(), "", nullptr, 0, 2, table.data());
  // The name is entered after the constructor has run; ReadGridHeader takes it from entry 1 when
  // it is called.
  table[1].fileName = file;
  int columns = 0, rows = 0;
  double x = 0, y = 0, size = 0, nodata = 0;
  EXPECT_EQ(ThrownCode([&] { d.ReadGridHeader(columns, rows, x, y, size, nodata); }), c.code);
  if (c.code != 0) {
    std::string message = c.message;
    message.replace(message.find("<file>"), 6, file);
    EXPECT_TRUE(HasLine(diag, 0, message)) << message;
    return;
  }
  // The header gives 3.7 columns, so 3 shows that the fraction is cut off and not rounded to 4.
  EXPECT_EQ(columns, 3);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(x, 1000.5);
  EXPECT_EQ(y, 2000.0);
  EXPECT_EQ(size, 25.0);
  EXPECT_EQ(nodata, -9999.0);
}

// The twelve values of a binary header: six for the geometry, then statistics of the cells 1 to 6
// that follow it, such as their count 6, sum 21 and mean 21 / 6 = 3.5.
const std::vector<double> kHeader = {3.7, 2, 1000.5, 2000, 25, -9999, 6, 1, 6, 21, 3.5, 1.7};

// The short double header has 8 values, 64 bytes, more than the 48 of a complete single header,
// yet must be reported as double. The short single header has 7 values, so the eighth, counted
// from 1, is the one named. NoCells can be read completely and is refused for its values. The
// names from the lambda must be unique and alphanumeric, as GoogleTest demands of test names.
INSTANTIATE_TEST_SUITE_P(
    Forms, GridHeader,
    testing::Values(
        HeaderCase{"Ascii",
                   "ncols 3.7\nnrows 2\nxllcorner 1000.5\nyllcorner 2000\ncellsize 25\n"
                   "NODATA_value -9999\n1 2 3\n4 5 6\n",
                   0, ""},
        HeaderCase{"BinaryDouble", Binary(kHeader, false) + Binary({1, 2, 3, 4, 5, 6}, false), 0,
                   ""},
        HeaderCase{"BinarySingle", Binary(kHeader, true) + Binary({1, 2, 3, 4, 5, 6}, true), 0, ""},
        HeaderCase{"Missing", "", 21, "error opening <file>"},
        HeaderCase{"AsciiUnreadable", "ncols 3\nnrows two\n", 22, "error reading <file>"},
        HeaderCase{"DoubleHeaderShort", Binary({3, 2, 1000.5, 2000, 25, -9999, 6, 1}, false), 22,
                   "error reading double value from the header of <file>"},
        HeaderCase{"SingleHeaderShort", Binary({3, 2, 1000.5, 2000, 25, -9999, 6}, true), 22,
                   "error reading double value #8 from the header of <file>"},
        HeaderCase{"Gif", "GIF89a\x03\x00\x02\x00\x80\x00\x00 and more", 22,
                   "could not recognise file format (ascii, double or double) for <file>"},
        HeaderCase{"NoCells",
                   "ncols 0\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 25\nNODATA_value "
                   "-9999\n",
                   22,
                   "error reading <file>: the header gives ncols 0, nrows 2, xllcorner 0, "
                   "yllcorner 0, cellsize 25 and nodata -9999; ncols and nrows must be at least "
                   "1, the cell size above 0 and all finite"}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Cell sizes. The small basin's cells are (1, 1), (1, 2), (1, 4) and (3, 1) .. (3, 4); the
// listed grids hold one value on every cell (readcode 0).

struct CellSizeCase {
  const char* name;
  std::vector<std::string> listed; // "CellSizeX 50" and the like
  int code;
  double x, y, r; // the three values on the basin's cells, when code is 0
  std::string message;
};

void PrintTo(const CellSizeCase& c, std::ostream* os) {
  *os << c.name;
}

class CellSizes : public testing::TestWithParam<CellSizeCase> {};

// Each run lists a different subset of the three grids, and the setup has to complete the rest so
// that x times y divided by the mean cell area equals the relative area.
TEST_P(CellSizes, FollowFromWhatIsListed) {
  const CellSizeCase& c = GetParam();
  ControlParts p = SmallControlBasin();
  for (const std::string& grid : c.listed) {
    // "CellSizeX 50" is split at its first space: the first part serves as grid name and as file
    // name with .asc, the rest becomes the default value.
    const std::string name = grid.substr(0, grid.find(' '));
    p.standardGrids.push_back(name + ".asc " + name +
                              " 0 readcode = 0 defaultValue = " + grid.substr(grid.find(' ') + 1));
  }
  SetupRun run(ControlText(p));
  WriteSmall(run);
  EXPECT_EQ(run.Run(), c.code);
  if (c.code != 0) {
    EXPECT_TRUE(HasLine(run.diag, 0, c.message)) << c.message;
    return;
  }
  for (const char* grid : {"CellSizeX", "CellSizeY", "RelCellArea"}) {
    // rfind with position 0 tests for a prefix. A listed grid keeps its own file name; a derived
    // one is named after the small basin with a suffix, such as small.$csx.
    const bool listed = std::any_of(c.listed.begin(), c.listed.end(),
                                    [&](const std::string& l) { return l.rfind(grid, 0) == 0; });
    const int index = run.Index(grid);
    // Stops the test before a failed lookup could be used as a subscript below.
    ASSERT_GT(index, 0);
    EXPECT_EQ(run.table[static_cast<std::size_t>(index)].fileName,
              listed ? std::string(grid) + ".asc"
                     : "small.$" + std::string(grid == std::string("CellSizeX")   ? "csx"
                                               : grid == std::string("CellSizeY") ? "csy"
                                                                                  : "rca"));
  }
  double** x = run.Grid("CellSizeX");
  double** y = run.Grid("CellSizeY");
  double** r = run.Grid("RelCellArea");
  // The object's member must point to the same matrix as the table entry, not to a copy with equal
  // values.
  EXPECT_EQ(run.d().RelCellArea, r);
  for (int row : {1, 3})
    for (int column = 1; column <= 10; ++column) {
      // Row 1 has a gap at column 3, and columns 5 to 10 lie outside the basin in both rows. Those
      // cells must stay nodata even where a listed grid has a default value.
      const bool inside = column <= 4 && !(row == 1 && column == 3);
      EXPECT_DOUBLE_EQ(x[row][column], inside ? c.x : N) << row << "/" << column;
      EXPECT_DOUBLE_EQ(y[row][column], inside ? c.y : N) << row << "/" << column;
      EXPECT_DOUBLE_EQ(r[row][column], inside ? c.r : N) << row << "/" << column;
    }
}

// Builds the expected error text, line breaks included. Y comes before x, as in the message, and
// %g prints 200 and 1.1 without trailing zeros. The position is the basin's first cell, where the
// check stops.
std::string Inconsistent(double y, double x, double product, double r) {
  char text[400];
  std::snprintf(text, sizeof text,
                "Cell size Y (%g, from CellSizeY.asc) times\ncell size X (%g, from CellSizeX.asc) "
                "\ndivided by the mean cell area is %g and differs from \nthe relative grid cell "
                "size %g (from RelCellArea.asc) by more than 0.001%%\n(at row 1, column 1)",
                y, x, product, r);
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Listed, CellSizes,
    testing::Values(
        CellSizeCase{"NoneListed", {}, 0, 100, 100, 1, ""},
        CellSizeCase{"RelativeAreaAlone", {"RelCellArea 4"}, 0, 200, 200, 4, ""},
        CellSizeCase{"BothSizes", {"CellSizeX 50", "CellSizeY 400"}, 0, 50, 400, 2, ""},
        CellSizeCase{"AllThreeConsistent",
                     {"CellSizeX 50", "CellSizeY 200", "RelCellArea 1.000005"},
                     0,
                     50,
                     200,
                     1.000005,
                     ""},
        CellSizeCase{"RelativeAreaTooLarge",
                     {"CellSizeX 50", "CellSizeY 200", "RelCellArea 1.1"},
                     66,
                     0,
                     0,
                     0,
                     Inconsistent(200, 50, 1, 1.1)},
        // The test is symmetric: a relative area below the sizes' product fails alike.
        CellSizeCase{"RelativeAreaTooSmall",
                     {"CellSizeX 50", "CellSizeY 200", "RelCellArea 0.9"},
                     66,
                     0,
                     0,
                     0,
                     Inconsistent(200, 50, 1, 0.9)},
        // One size listed without a relative area: the other is the regular cell size.
        CellSizeCase{"OnlyX", {"CellSizeX 50"}, 0, 50, 100, 0.5, ""},
        CellSizeCase{"OnlyY", {"CellSizeY 300"}, 0, 100, 300, 3, ""},
        CellSizeCase{"OnlyYWithRelativeArea", {"CellSizeY 50", "RelCellArea 2"}, 0, 400, 50, 2, ""},
        CellSizeCase{"XZero",
                     {"CellSizeX 0"},
                     66,
                     0,
                     0,
                     0,
                     "cell size in x direction is zero at row 1, column 1,\nread from file "
                     "CellSizeX.asc\n"},
        CellSizeCase{"YZero",
                     {"CellSizeX 10", "CellSizeY 0"},
                     66,
                     0,
                     0,
                     0,
                     "cell size in y direction is zero at row 1, column 1,\nread from file "
                     "CellSizeY.asc\n"}),
    [](const testing::TestParamInfo<CellSizeCase>& info) { return std::string(info.param.name); });

// Runs the basin twice, first with regular cells and then with listed sizes of 50 by 200, where
// the coordinates have to be summed cell by cell.
TEST(Coordinates, RegularCornersOrSumsOfTheCellSizes) {
  {
    SetupRun run(ControlText(SmallControlBasin()));
    WriteSmall(run);
    ASSERT_EQ(run.Run(), 0);
    EXPECT_EQ(run.table[static_cast<std::size_t>(run.Index("CoordX"))].fileName, "small.$cx");
    EXPECT_EQ(run.table[static_cast<std::size_t>(run.Index("CoordY"))].fileName, "small.$cy");
    // Coordinates count from the lower left corner at 0: column 4 lies three cells of 100 to the
    // east, row 1 two cells above row 3.
    EXPECT_EQ(run.Grid("CoordX")[1][4], 300.0);
    EXPECT_EQ(run.Grid("CoordY")[1][4], 200.0);
    EXPECT_EQ(run.Grid("CoordX")[3][2], 100.0);
    EXPECT_EQ(run.Grid("CoordY")[3][2], 0.0);
    EXPECT_EQ(run.Grid("CoordX")[1][3], N);
    EXPECT_EQ(run.Grid("CoordY")[2][1], N);
  }
  ControlParts p = SmallControlBasin();
  p.standardGrids = {"x.asc CellSizeX 0 readcode = 0 defaultValue = 50",
                     "y.asc CellSizeY 0 readcode = 0 defaultValue = 200"};
  SetupRun run(ControlText(p));
  WriteSmall(run);
  ASSERT_EQ(run.Run(), 0);
  double** x = run.Grid("CoordX");
  double** y = run.Grid("CoordY");
  // Along a row each cell adds the size of the one before it, the regular size where that
  // one lies outside; upward each cell adds the size of the one below it.
  const std::vector<double> x1 = {0, 50, N, 200}, x3 = {0, 50, 100, 150};
  // Column 2 upward: row 3 starts at 0, row 2 adds row 3's 200, and row 1 adds the regular 100
  // because row 2 lies outside, which makes 300. In column 1 the expected 200 equals two regular
  // sizes. Along row 1, column 4 is 50 + 50 + 100 = 200, as column 3 lies outside.
  const std::vector<double> y1 = {200, 300, N, 300}, y3 = {0, 0, 0, 0};
  for (int column = 1; column <= 4; ++column) {
    const std::size_t k = static_cast<std::size_t>(column - 1);
    EXPECT_EQ(x[1][column], x1[k]) << column;
    EXPECT_EQ(x[3][column], x3[k]) << column;
    EXPECT_EQ(y[1][column], y1[k]) << column;
    EXPECT_EQ(y[3][column], y3[k]) << column;
  }
}

// ---------------------------------------------------------------------------------------------
// Slope and aspect on planes of 5 x 10 cells of size 1.

struct PlaneCase {
  const char* name;
  double perRow;    // rise per row to the north [m]
  double perColumn; // rise per column to the east [m]
  double slope, aspect;
};

void PrintTo(const PlaneCase& c, std::ostream* os) {
  *os << c.name;
}

class Planes : public testing::TestWithParam<PlaneCase> {};

// Row index 0 is the northern edge, so the elevation uses 5 - r to rise northward. With cells of
// size 1 the rise per cell is the gradient itself, and each cell must show the same slope and
// aspect.
TEST_P(Planes, HaveTheirSlopeAndAspectEverywhere) {
  const PlaneCase& c = GetParam();
  ControlParts p;
  p.zoneGrid = "plane_zones.asc";
  p.elevationModel = "dem";
  SetupRun run(ControlText(p));
  std::vector<std::vector<double>> zones(5, std::vector<double>(10, 1.0)), dem = zones;
  for (int r = 0; r < 5; ++r)
    for (int col = 0; col < 10; ++col)
      dem[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)] =
          100.0 + c.perRow * (5 - r) + c.perColumn * col;
  WriteFile(run.File("plane_zones.asc"), GridText(zones, 1.0));
  WriteFile(run.File("dem"), GridText(dem, 1.0));
  ASSERT_EQ(run.Run(), 0);
  // These two grids take their names from the elevation model, here dem.
  EXPECT_EQ(run.table[static_cast<std::size_t>(run.Index("slope_angle"))].fileName, "dem.$sl");
  EXPECT_EQ(run.table[static_cast<std::size_t>(run.Index("slope_aspect"))].fileName, "dem.$ex");
  double** slope = run.Grid("slope_angle");
  double** aspect = run.Grid("slope_aspect");
  // The border cells take the mean of their neighbours, which is the same on a plane. (The
  // degrees per radian used, 57.29577951307855, differ from 180 / pi in the 13th digit.)
  for (int r = 1; r <= 5; ++r)
    for (int col = 1; col <= 10; ++col) {
      // The constant's deviation amounts to about 2e-11 degrees at an aspect of 270, far inside
      // this tolerance.
      EXPECT_NEAR(slope[r][col], c.slope, 1e-9) << r << "/" << col;
      EXPECT_NEAR(aspect[r][col], c.aspect, 1e-9) << r << "/" << col;
    }
  EXPECT_TRUE(HasLine(run.diag, 4, "calculating the lokal topography (aspect, slope ...).. "));
}

// Aspect is the direction the plane faces downhill, in degrees clockwise from north: rising north
// faces south, 180. The slope is the arctangent of the gradient's length, for 2 and 2 that of
// sqrt(4 + 4), about 70.5 degrees. Flat ground is given 0 for both.
INSTANTIATE_TEST_SUITE_P(
    Slopes, Planes,
    testing::Values(PlaneCase{"RisingNorth", 1, 0, 45, 180}, PlaneCase{"RisingSouth", -1, 0, 45, 0},
                    PlaneCase{"RisingWest", 0, -1, 45, 90}, PlaneCase{"RisingEast", 0, 1, 45, 270},
                    PlaneCase{"RisingNorthEast", 2, 2, std::atan(std::sqrt(8.0)) * 180 / M_PI, 225},
                    PlaneCase{"Flat", 0, 0, 0, 0}),
    [](const testing::TestParamInfo<PlaneCase>& info) { return std::string(info.param.name); });

TEST(SlopeAndAspect, ListedGridsAreKept) {
  ControlParts p = SmallControlBasin();
  p.standardGrids = {"s.asc slope_angle 0 readcode = 0 defaultValue = 7",
                     "e.asc slope_aspect 0 readcode = 0 defaultValue = 8"};
  SetupRun run(ControlText(p));
  WriteSmall(run);
  ASSERT_EQ(run.Run(), 0);
  EXPECT_EQ(run.Grid("slope_angle")[3][2], 7.0);
  EXPECT_EQ(run.Grid("slope_aspect")[3][2], 8.0);
  // The text must stay identical to the one the plane test expects to find; if the message changed
  // and just that test were adapted, this check would pass without testing anything.
  EXPECT_FALSE(HasLine(run.diag, 4, "calculating the lokal topography (aspect, slope ...).. "));
}

TEST(FillFromNeighbours, MeanOfTheValidNeighboursInsideTheGrid) {
  DiagCapture diag;
  int status = -1;
  defaultini d(&status, diag.Stream(), "");
  // No control file is read here, so the grid's extent and nodata value, which bound and filter
  // the neighbours, are set by hand.
  d.nrows = 3;
  d.ncols = 3;
  d.nodata = N;
  double** g = d.AllocMatrix(1, 3, 1, 3, 3);
  const double cells[3][3] = {{1, N, 3}, {N, N, 6}, {N, 8, N}};
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c)
      g[r][c] = cells[r - 1][c - 1];
  d.FillFromNeighbours(2, 2, g);
  EXPECT_DOUBLE_EQ(g[2][2], (1 + 3 + 6 + 8) / 4.0);
  // The cell filled before now counts as a valid neighbour: (1 + 3 + 4.5 + 6) / 4 = 3.625. Row 0
  // does not exist, so a cell on the edge has fewer neighbours.
  d.FillFromNeighbours(1, 2, g); // (1,1), (1,3), (2,1), (2,2) filled, (2,3)
  EXPECT_DOUBLE_EQ(g[1][2], (1 + 3 + 4.5 + 6) / 4.0);
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c)
      g[r][c] = N;
  // Without a valid neighbour there is no mean to take, and the cell keeps its nodata value.
  d.FillFromNeighbours(3, 3, g);
  EXPECT_EQ(g[3][3], N);
  d.FreeMatrix(g, 1, 3, 1, 3);
}

} // namespace
