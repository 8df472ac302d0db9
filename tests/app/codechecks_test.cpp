// Code checks of the land-use, soil and irrigation grids against their tables: the failures,
// the renumbering to table positions, the land-use layer grids, and the same after a
// time-variant grid is read again.
#include "app/defltuzr.h"
#include "core/gridtable.h"
#include "tables/multilayerlanduse.h"
#include "tests/support/diagcapture.h"
#include "tests/support/setupfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using torrix::test::ControlParts;
using torrix::test::ControlText;
using torrix::test::DiagCapture;
using torrix::test::GridText;
using torrix::test::LanduseLine;
using torrix::test::R;
using torrix::test::SetupRun;
using torrix::test::SmallControlBasin;
using torrix::test::SoilLine;
using torrix::test::WriteFile;
using torrix::test::WriteSmall;

constexpr double N = -9999.0; // nodata
// Ends with its own line break, so the expected messages below put text right after it.
const std::string kRule =
    "-----------------------------------------------------------------------\n";

// True when one captured line equals the text in full at the given level. The level is part of the
// comparison, so the right text at another level doesn't count.
bool HasLine(const DiagCapture& diag, int level, const std::string& text) {
  const std::vector<std::string> lines = diag.Lines();
  return std::find(lines.begin(), lines.end(), DiagCapture::Line(level, text)) != lines.end();
}

// A looser search than HasLine: part of a line is enough and the level doesn't matter. That suits
// checks that something was not reported at all.
bool AnyLineHolds(const DiagCapture& diag, const std::string& text) {
  for (const std::string& line : diag.Lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// Writes a land-use table with its count and one record per code. The order of the codes matters,
// because the check turns a code into its position counted from 1: with {10, 20, 30} a cell of 30
// becomes 3.
std::string Landuse(std::vector<int> codes) {
  std::string text = "[landuse_table]\n" + std::to_string(codes.size()) + "\n";
  for (int code : codes)
    text += LanduseLine(code, "type" + std::to_string(code));
  return text;
}

// The same for soils. The records needn't be sorted: with {7, 3} a cell of 7 becomes 1 and a cell
// of 3 becomes 2.
std::string Soil(std::vector<int> codes) {
  std::string text = "[soil_table]\n" + std::to_string(codes.size()) + "\n";
  for (int code : codes)
    text += SoilLine(code);
  return text;
}

// Goes with the cases that don't test irrigation, so that their tables still contain this section.
const std::string kNoIrrigation = "[irrigation]\n0\n";

// The small basin's cells are (1, 1), (1, 2), (1, 4) and (3, 1) .. (3, 4); (1, 3) and every
// column from 5 on lie outside, and row 2 is empty. A case gives the values of columns 1 .. 4
// of rows 1 and 3 (the other cells of those rows hold the first value of the row) and expects
// the same cells after the check.
struct CheckCase {
  // Used as the last part of the test's name, so it has to be unique in the suite and made of
  // letters, digits or underscores, as GoogleTest demands.
  const char* name;
  std::string tables;
  std::string gridLine; // the standard grid checked, file "codes.asc"
  // Neither row may be empty, since its first value also serves as the fill value for the other
  // cells.
  std::vector<double> row1, row3;
  int code;
  // Four values per row are needed when code is 0, because the test indexes columns 1 to 4 without
  // a size check.
  std::vector<double> expected1, expected3; // when code is 0
  // A failing case gives exactly one text. With code 0 the list may be partial, but an empty list
  // has a meaning of its own: no replacement may be reported.
  std::vector<std::string> messages;        // DEBUG lines expected (code 0) or the FATAL text
};

// GoogleTest finds this overload by argument lookup and prints the case by its name instead of
// dumping its bytes.
void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.name;
}

class CodeChecks : public testing::TestWithParam<CheckCase> {};

// Runs the setup with one code grid and one set of tables, then compares either the FATAL text or
// the renumbered cells. A failing run returns before the grid is looked at, so its expected rows
// can stay empty.
TEST_P(CodeChecks, CheckAndRenumber) {
  const CheckCase& c = GetParam();
  ControlParts p = SmallControlBasin();
  // The checked grid has to come first in this list, because the test later fetches it by its
  // fixed place in the grid table.
  p.standardGrids = {c.gridLine, torrix::test::kAlbedoGrid};
  p.tables = c.tables;
  SetupRun run(ControlText(p));
  WriteSmall(run);
  // Row 2 is written with the fill value, although no cell of the basin lies in it. In the
  // multilayer cases this keeps unknown codes out of the cells that aren't under test.
  WriteFile(run.File("codes.asc"),
            GridText({R(c.row1, c.row1[0]), R({}, c.row1[0]), R(c.row3, c.row3[0])}));
  EXPECT_EQ(run.Run(), c.code);
  if (c.code != 0) {
    // An ASSERT, because the next line reads the first message.
    ASSERT_EQ(c.messages.size(), 1u);
    EXPECT_TRUE(HasLine(run.diag, 0, c.messages[0])) << c.messages[0];
    return;
  }
  double** grid = run.table[3].data; // the first standard grid
  ASSERT_NE(grid, nullptr);
  for (int column = 1; column <= 4; ++column) {
    // Exact comparison of doubles is fine here, as small whole numbers are stored without
    // rounding.
    EXPECT_EQ(grid[1][column], c.expected1[static_cast<std::size_t>(column - 1)])
        << "row 1, column " << column;
    EXPECT_EQ(grid[3][column], c.expected3[static_cast<std::size_t>(column - 1)])
        << "row 3, column " << column;
  }
  for (const std::string& message : c.messages)
    EXPECT_TRUE(HasLine(run.diag, 4, message)) << message;
  // This separates codes that were left alone from codes replaced by themselves: for a table of 1,
  // 2, 3 the values would look the same either way, and just the log shows the difference.
  if (c.messages.empty()) {
    EXPECT_FALSE(AnyLineHolds(run.diag, " replaced by "));
  }
}

// The text shared by two failures. The tail names the table searched: the land-use table with code
// 31, or the multilayer table with code 311.
std::string LanduseMissing(const std::string& value, const std::string& tail) {
  return "\n" + kRule + "land use " + value + " in grid codes.asc (landuse)\nis not present in " +
         tail + " in the control file \n" + kRule + "\n";
}

// In the swapped case the table {2, 1} turns 1 into 2 and 2 into 1. Replacing one code after the
// other over the whole grid would spoil this: row 1, 2, 1, 2 would become all 1 and then all 2
// instead of 2, 1, 2, 1. For irrigation, 0 and -3 on basin cells pass unchanged, while a 2 without
// a record stops the run. The last multilayer case fails on entry 6 although no cell holds 6, so
// the table itself is checked and not just the entries in use.
INSTANTIATE_TEST_SUITE_P(
    Grids, CodeChecks,
    testing::Values(
        CheckCase{"LanduseCodesBecomePositions",
                  Landuse({10, 20, 30}) + Soil({1}) + kNoIrrigation,
                  "codes.asc landuse 0",
                  {10, 20, 30, 10},
                  {20, 30, 10, 20},
                  0,
                  {1, 2, 3, 1},
                  {2, 3, 1, 2},
                  {"2.:replacing codes in land use grid codes.asc", "10 replaced by 1 ...",
                   "20 replaced by 2 ...", "30 replaced by 3 ..."}},
        CheckCase{"CodesInOrderStayAsTheyAre",
                  Landuse({1, 2, 3}) + Soil({1}) + kNoIrrigation,
                  "codes.asc landuse 0",
                  {1, 2, 3, 1},
                  {2, 3, 1, 2},
                  0,
                  {1, 2, 3, 1},
                  {2, 3, 1, 2},
                  {}},
        CheckCase{"SwappedCodesAreReplacedOnce",
                  Landuse({2, 1}) + Soil({1}) + kNoIrrigation,
                  "codes.asc landuse 0",
                  {1, 2, 1, 2},
                  {2, 2, 1, 1},
                  0,
                  {2, 1, 2, 1},
                  {1, 1, 2, 2},
                  {"2 replaced by 1 ...", "1 replaced by 2 ..."}},
        // A cell's code is the integer part of its value, in the check and in the
        // renumbering alike.
        CheckCase{"FractionsCountByTheirIntegerPart",
                  Landuse({10, 20}) + Soil({1}) + kNoIrrigation,
                  "codes.asc landuse 0",
                  {10.5, 20.25, 10, 20},
                  {10, 10.9, 20, 20},
                  0,
                  {1, 2, 1, 2},
                  {1, 1, 2, 2},
                  {"10 replaced by 1 ..."}},
        // Outside the basin a code is no error, but it is renumbered when it has a record.
        CheckCase{"OutsideTheBasinNoError",
                  Landuse({10, 20}) + Soil({1}) + kNoIrrigation,
                  "codes.asc landuse 0",
                  {10, 20, 99, 10},
                  {20, 20, 10, 20},
                  0,
                  {1, 2, 99, 1},
                  {2, 2, 1, 2},
                  {"10 replaced by 1 ...", "20 replaced by 2 ..."}},
        CheckCase{"LanduseCodeMissing",
                  Landuse({10, 20}) + Soil({1}) + kNoIrrigation,
                  "codes.asc landuse 0",
                  {10, 20, 10, 40},
                  {20, 20, 10, 20},
                  31,
                  {},
                  {},
                  {LanduseMissing("40", "the land use table")}},
        CheckCase{"SoilCodesBecomePositions",
                  Landuse({1}) + Soil({7, 3}) + kNoIrrigation,
                  "codes.asc soil_types 0",
                  {3, 7, 3, 7},
                  {7, 7, 3, 3},
                  0,
                  {2, 1, 2, 1},
                  {1, 1, 2, 2},
                  {"1.: checking soil type codes", "7 replaced by 1 ...", "3 replaced by 2 ..."}},
        CheckCase{"SoilCodeMissing",
                  Landuse({1}) + Soil({7, 3}) + kNoIrrigation,
                  "codes.asc soil_types 0",
                  {3, 7, 3, 7},
                  {7, 5, 3, 3},
                  32,
                  {},
                  {},
                  {"\n" + kRule +
                   "soil type 5 in grid codes.asc (soil_types)\nis not present in "
                   "the control file \n" +
                   kRule + "\n"}},
        CheckCase{"IrrigationCodeZeroIsNoIrrigation",
                  Landuse({1}) + Soil({1}) +
                      "[irrigation]\n1\n[irrigation_table]\n1\n6 ratio 4 "
                      "1 0.6\n",
                  "codes.asc irrigation_codes 0",
                  {0, 6, 0, -3},
                  {6, 6, 0, 0},
                  0,
                  {0, 1, 0, -3},
                  {1, 1, 0, 0},
                  {"1.: checking codes in irrigation grid",
                   "2.:replacing codes in irrigation grid codes.asc", "6 replaced by 1 ..."}},
        CheckCase{"IrrigationCodeMissing",
                  Landuse({1}) + Soil({1}) +
                      "[irrigation]\n1\n[irrigation_table]\n1\n6 ratio 4 "
                      "1 0.6\n",
                  "codes.asc irrigation_codes 0",
                  {0, 6, 0, 2},
                  {6, 6, 0, 0},
                  31,
                  {},
                  {},
                  {"\n" + kRule +
                   "irrigation type 2 in grid codes.asc (irrigation_codes)\nis "
                   "not present in the irrigation table in the control file \n" +
                   kRule + "\n"}},
        CheckCase{"MultilayerCodeMissing",
                  "[multilayer_landuse]\n1\n5 forest { Landuse_Layers = 20, 10; }\n" +
                      Landuse({10, 20}) + Soil({1}) + kNoIrrigation,
                  "codes.asc landuse 0",
                  {5, 5, 5, 5},
                  {5, 6, 5, 5},
                  311,
                  {},
                  {},
                  {LanduseMissing("6", "the multilayer-landuse-table")}},
        CheckCase{"LayerCodeMissingFromTheLanduseTable",
                  "[multilayer_landuse]\n1\n5 forest { Landuse_Layers = 20, 30; }\n" +
                      Landuse({10, 20}) + Soil({1}) + kNoIrrigation,
                  "codes.asc landuse 0",
                  {5, 5, 5, 5},
                  {5, 5, 5, 5},
                  312,
                  {},
                  {},
                  {"\n" + kRule +
                   "Error: not all layer codes from landuse 5 from MultiLayer_Landuse-Table\nare "
                   "present in the landuse-table in the control file: Here, code 30 is "
                   "missing.\n" +
                   kRule + "\n"}},
        CheckCase{"FirstLayerCodeMissing",
                  "[multilayer_landuse]\n2\n5 forest { Landuse_Layers = 20, 10; }\n"
                  "6 bare { Landuse_Layers = -9999, 10; }\n" +
                      Landuse({10, 20}) + Soil({1}) + kNoIrrigation,
                  "codes.asc landuse 0",
                  {5, 5, 5, 5},
                  {5, 5, 5, 5},
                  312,
                  {},
                  {},
                  {"\n\n" + kRule +
                   "Error: the first Layer code of each MultiLayer-Landuse Entry \nmust be a "
                   "valid entry (not 9999 or larger):\nHere, line 2 contains -9999 as first "
                   "layer code.\n" +
                   kRule + "\n"}}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// Two layered land uses: code 5 has layer codes 20 and 10, code 7 has 10 and then -9999 for no
// second layer. Grid codes are therefore looked up in the multilayer table and layer codes in the
// land-use table. The soil records are in the order 3, 1, so soil 3 becomes 1 and soil 1 becomes
// 2. Both grids have a periodicity, since the tests read them again from dated files.
ControlParts MultilayerBasin() {
  ControlParts p = SmallControlBasin();
  p.standardGrids = {"lu.asc landuse 0 periodicity = 1 D 1",
                     "soil.asc soil_types 0 periodicity = 1 D 1", torrix::test::kAlbedoGrid};
  p.tables = "[multilayer_landuse]\n2\n5 forest { Landuse_Layers = 20, 10; }\n"
             "7 meadow { Landuse_Layers = 10, -9999; }\n" +
             Landuse({10, 20}) + Soil({3, 1}) + kNoIrrigation;
  return p;
}

// Follows the codes through both stages: the start, then a second read into the same setup. The
// layer grids must agree with the land use after each of them.
TEST(LanduseLayers, OneGridPerLayerWithTheRenumberedCodes) {
  SetupRun run(ControlText(MultilayerBasin()));
  WriteSmall(run);
  WriteFile(run.File("lu.asc"), GridText({R({5, 7, 5, 7}, 5), R({}, 5), R({7, 7, 5, 5}, 5)}));
  WriteFile(run.File("soil.asc"), GridText({R({3, 1, 3, 1}, 1), R({}, 1), R({1, 1, 3, 3}, 1)}));
  // An ASSERT, since the tables and grids used from here on depend on a completed setup.
  ASSERT_EQ(run.Run(), 0);
  defaultini& d = run.d();
  EXPECT_EQ(d.landuse.landuseLayerCount, 2);
  // One more than the layer count, because index 0 holds the land-use grid itself and layer n
  // stands at index n. The size is asserted before those elements are read.
  ASSERT_EQ(d.landuse.landuseGrids.size(), 3u);
  EXPECT_EQ(d.landuse.landuseGrids[0], run.Grid("landuse"));
  EXPECT_EQ(d.landuse.landuseGrids[1], run.Grid("landuse1"));
  EXPECT_EQ(d.landuse.landuseGrids[2], run.Grid("landuse2"));
  // Layer codes as land-use positions: forest 20 -> 2 over 10 -> 1, meadow 10 -> 1 alone.
  EXPECT_EQ((*d.parameterTables.multilayerLanduseTable)[1].landuseCodes,
            (std::vector<int>{2, 2, 1}));
  // Element 0 is 2 here as well, although this entry has one real layer, so layer codes start at
  // index 1. The -9999 stays as it is and isn't looked up.
  EXPECT_EQ((*d.parameterTables.multilayerLanduseTable)[2].landuseCodes,
            (std::vector<int>{2, 1, -9999}));
  // The codes from the control file are kept beside the renumbered ones: 10 is still 10 here,
  // while landuseCodes holds its position 1.
  EXPECT_EQ((*d.parameterTables.multilayerLanduseTable)[2].landuseCodesAsRead,
            (std::vector<int>{2, 10, -9999}));
  // The layer grid has an entry in the grid table like a grid from a file, with its identifier
  // standing in the place of the file name.
  const gridentry& layer1 = run.table[static_cast<std::size_t>(run.Index("landuse1"))];
  EXPECT_EQ(layer1.fileName, "landuse1");
  // These pointers are fetched once and used again after the second read, so the test also
  // requires that the new values go into the same arrays.
  double** lu = run.Grid("landuse");
  double** l1 = run.Grid("landuse1");
  double** l2 = run.Grid("landuse2");
  // Positions in the multilayer table: 5 becomes 1 and 7 becomes 2, so the row 5, 7, 5, 7 reads 1,
  // 2, 1, 2. Column 3 of row 1 is renumbered too, though it lies outside the basin.
  const std::vector<double> landuse1 = {1, 2, 1, 2}, landuse3 = {2, 2, 1, 1};
  // Cell (1, 1) has land use 5, whose first layer code 20 is record 2 of the land-use table; cell
  // (1, 2) has 7, whose first code 10 is record 1. Cell (1, 3) is outside the basin and gets
  // nodata here, unlike in the land-use grid.
  const std::vector<double> layer1Row1 = {2, 1, N, 1}, layer1Row3 = {1, 1, 2, 2};
  // In the second layer -9999 has two sources with one value: a land use without that layer, as at
  // (1, 2), and a cell outside the basin, as at (1, 3).
  const std::vector<double> layer2Row1 = {1, -9999, N, -9999}, layer2Row3 = {-9999, -9999, 1, 1};
  for (int column = 1; column <= 4; ++column) {
    const std::size_t k = static_cast<std::size_t>(column - 1);
    EXPECT_EQ(lu[1][column], landuse1[k]) << column;
    EXPECT_EQ(lu[3][column], landuse3[k]) << column;
    EXPECT_EQ(l1[1][column], layer1Row1[k]) << column;
    EXPECT_EQ(l1[3][column], layer1Row3[k]) << column;
    EXPECT_EQ(l2[1][column], layer2Row1[k]) << column;
    EXPECT_EQ(l2[3][column], layer2Row3[k]) << column;
  }
  // Both cells hold the fill code 5 in the land-use file but lie outside the basin, so no layer
  // value may appear there.
  EXPECT_EQ(l1[2][1], N);
  EXPECT_EQ(l1[1][7], N);

  // A new land-use and soil map by date: raw codes again, checked and renumbered as at the
  // start, and the layers follow the new land use.
  WriteFile(run.File("lu.asc_2000010101"),
            GridText({R({7, 7, 7, 5}, 5), R({}, 5), R({5, 5, 5, 7}, 5)}));
  WriteFile(run.File("soil.asc_2000010101"),
            GridText({R({1, 1, 1, 3}, 1), R({}, 1), R({3, 3, 3, 3}, 1)}));
  // The dated files must be on disk before this call. Their suffix 2000010101 is the year followed
  // by month, day and hour in two digits each.
  d.ReadTimeVariantGrids(1, 1, 1, 2000);
  // The file's raw row 7, 7, 7, 5 becomes 2, 2, 2, 1. Raw codes left in the grid would show up as
  // 7 and 5.
  const std::vector<double> newLanduse1 = {2, 2, 2, 1}, newLanduse3 = {1, 1, 1, 2};
  // Follows from the new land use: 7 leads to layer code 10 and so to 1, 5 leads to 20 and so to
  // 2. At (1, 4) the value changes from 1 to 2, which a layer grid left from the start would miss.
  const std::vector<double> newLayer1Row1 = {1, 1, N, 2}, newLayer1Row3 = {2, 2, 2, 1};
  // Soil 1 is the second record and soil 3 the first, so 1, 1, 1, 3 becomes 2, 2, 2, 1.
  const std::vector<double> newSoil1 = {2, 2, 2, 1}, newSoil3 = {1, 1, 1, 1};
  double** soil = run.Grid("soil_types");
  for (int column = 1; column <= 4; ++column) {
    const std::size_t k = static_cast<std::size_t>(column - 1);
    EXPECT_EQ(lu[1][column], newLanduse1[k]) << column;
    EXPECT_EQ(lu[3][column], newLanduse3[k]) << column;
    EXPECT_EQ(l1[1][column], newLayer1Row1[k]) << column;
    EXPECT_EQ(l1[3][column], newLayer1Row3[k]) << column;
    EXPECT_EQ(soil[1][column], newSoil1[k]) << column;
    EXPECT_EQ(soil[3][column], newSoil3[k]) << column;
  }
  // The layer codes are renumbered once only.
  EXPECT_EQ((*d.parameterTables.multilayerLanduseTable)[1].landuseCodes,
            (std::vector<int>{2, 2, 1}));
}

// The setup succeeds with known codes, and the second read then brings a code without a record.
// The failure has to come as the same code 311 that a bad grid gives at the start.
TEST(LanduseLayers, ARereadCodeMissingFromItsTableStopsTheRun) {
  SetupRun run(ControlText(MultilayerBasin()));
  WriteSmall(run);
  WriteFile(run.File("lu.asc"), GridText({R({5}, 5), R({}, 5), R({5}, 5)}));
  WriteFile(run.File("soil.asc"), GridText({R({3}, 3), R({}, 3), R({3}, 3)}));
  ASSERT_EQ(run.Run(), 0);
  // The 8 stands at (3, 1) alone, a cell of the basin; the fill value 5 covers the rest of the
  // row. Outside the basin an unknown code would be no error.
  WriteFile(run.File("lu.asc_2000010101"), GridText({R({5}, 5), R({}, 5), R({8}, 5)}));
  WriteFile(run.File("soil.asc_2000010101"), GridText({R({3}, 3), R({}, 3), R({3}, 3)}));
  // The lambda delays the call so that ThrownCode can run it and hand back the code it throws.
  EXPECT_EQ(torrix::test::ThrownCode([&] { run.d().ReadTimeVariantGrids(1, 1, 1, 2000); }), 311);
}

// The rain's tracer concentration, at the start and when a dated file replaces it: a value
// below 0 on a cell of the basin is refused naming the grid, its file, the cell and the date.
TEST(RainConcentration, BelowZeroIsRefusedNamingTheFileTheCellAndTheDate) {
  // The common end of the refusal. The nodata case leaves it out and matches the start of the
  // message, which is enough for a substring search.
  const std::string rule = ": the concentration of a tracer in the rain is 0 or above";
  const struct {
    const char* what;
    std::vector<double> row1, row3;     // at the start
    // If dated1 is empty, the second read is skipped and the result of the start is the one
    // compared.
    std::vector<double> dated1, dated3; // read for 1 January 2000, 1 h; empty: none
    // A refusal gives 22 at the start and on the second read alike. The two messages name the same
    // date, so it is the file name, rain.asc or rain.asc_2000010101, that tells them apart.
    int code;
    std::string message;
  } cases[] = {
      {"0 and above", {0, 2.5, N, 0}, {1, 1, 1, 1}, {}, {}, 0, ""},
      {"outside the basin anything", {0, 0, -5, 0}, {1}, {}, {}, 0, ""},
      {"a negative value at the start",
       {0, -0.5, N, 0},
       {1},
       {},
       {},
       22,
       "the grid concflux_tracer_1_input (rain.asc) holds -0.5 at row 1 and col 2 for 1.1.2000 "
       "1 h" +
           rule},
      {"a negative value in the dated file",
       {0},
       {1},
       {0},
       {1, 1, 1, -1},
       22,
       "the grid concflux_tracer_1_input (rain.asc_2000010101) holds -1 at row 3 and col 4 for "
       "1.1.2000 1 h" +
           rule},
      {"nodata on a cell of the basin",
       {0},
       {1},
       {0},
       {1, N, 1, 1},
       22,
       "the grid concflux_tracer_1_input (rain.asc_2000010101) holds -9999 at row 3 and col 2"},
  };
  for (const auto& c : cases) {
    // Adds the case's text to failures in this pass of the loop, which would otherwise show just
    // the shared source line.
    SCOPED_TRACE(c.what);
    ControlParts p = SmallControlBasin();
    p.standardGrids = {"rain.asc concflux_tracer_1_input 0 periodicity = 1 D 1",
                       torrix::test::kAlbedoGrid};
    SetupRun run(ControlText(p));
    WriteSmall(run);
    WriteFile(run.File("rain.asc"),
              GridText({R(c.row1, c.row1[0]), R({}, c.row1[0]), R(c.row3, c.row3[0])}));
    const int atStart = run.Run();
    // Holds the result of the start until a second read replaces it, so one comparison below
    // serves both kinds of case.
    int code = atStart;
    // The second read makes sense only after a successful start. The test for an empty row also
    // guards dated1[0], which is used as the fill value just below.
    if (atStart == 0 && !c.dated1.empty()) {
      WriteFile(run.File("rain.asc_2000010101"),
                GridText({R(c.dated1, c.dated1[0]), R({}, c.dated1[0]), R(c.dated3, 1)}));
      code = torrix::test::ThrownCode([&] { run.d().ReadTimeVariantGrids(1, 1, 1, 2000); });
    }
    EXPECT_EQ(code, c.code);
    if (c.code != 0) {
      EXPECT_TRUE(AnyLineHolds(run.diag, c.message)) << c.message;
    }
  }
}

// The same basin without a land-use grid: the run must succeed with no layers and an empty grid
// list, so code that uses index 0 of that list has to allow for this.
TEST(LanduseLayers, WithoutALanduseGridNothingIsChecked) {
  SetupRun run(ControlText(SmallControlBasin()));
  WriteSmall(run);
  ASSERT_EQ(run.Run(), 0);
  EXPECT_EQ(run.d().landuse.landuseLayerCount, 0);
  EXPECT_TRUE(run.d().landuse.landuseGrids.empty());
  // The phrase is part of the line that announces the replacement of land-use codes, so its
  // absence shows that this step wasn't reported.
  EXPECT_FALSE(AnyLineHolds(run.diag, "land use grid"));
  EXPECT_FALSE(AnyLineHolds(run.diag, "generateMultiLayerParameterGrids"));
}

} // namespace
