// Zones, column ranges and regression regions of the defaults: the zone ranking and its limits,
// the grid maximum, the region ranking and the transition weights between regions.
#include "app/defltuzr.h"
#include "core/columnranges.h"
#include "core/gridtable.h"
#include "core/zonerecord.h"
#include "tests/support/diagcapture.h"
#include "tests/support/setupfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using torrix::test::ControlParts;
using torrix::test::ControlText;
using torrix::test::DiagCapture;
using torrix::test::GridText;
using torrix::test::SetupRun;
using torrix::test::ThrownCode;
using torrix::test::WriteFile;

// Tests how defaultini ranks the codes of zone and region grids and derives shares, column ranges
// and blending weights from them. The zone tests build a grid in memory with ZoneGrid and call
// RankZones directly; GetGridMaximum is tested after such a ranking because it searches the column
// ranges the ranking leaves. The region tests write grid files, run the setup through SetupRun and
// read the results from its grid table. Matrix rows, columns and ranks count from 1, and rank 0
// marks a code that does not occur.
constexpr double N = -9999.0; // nodata

// The text must match a complete line; other lines in the capture are ignored.
bool HasLine(const DiagCapture& diag, int level, const std::string& text) {
  const std::vector<std::string> lines = diag.Lines();
  return std::find(lines.begin(), lines.end(), DiagCapture::Line(level, text)) != lines.end();
}

// The defaults with a zone grid of the rows given in table entry 1, cell size 100.
class ZoneGrid {
public:
  // rows needs at least one row, and every row the length of the first, because the copy below
  // runs to ncols in each.
  explicit ZoneGrid(const std::vector<std::vector<double>>& rows)
      : table(kGridTableSize), d(&status, diag.Stream(), "", nullptr, 0, 2, table.data()) {
    d.nrows = static_cast<int>(rows.size());
    d.ncols = static_cast<int>(rows[0].size());
    d.nodata = N;
    d.cellsize = 100.0;
    d.firstRow = 1;
    d.lastRow = d.nrows;
    // The matrix counts from 1 and the vectors from 0, so rows[0][0] becomes grid[1][1].
    grid = d.AllocMatrix(1, d.nrows, 1, d.ncols, d.nrows);
    for (int r = 1; r <= d.nrows; ++r)
      for (int c = 1; c <= d.ncols; ++c)
        grid[r][c] = rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
    // The grid reaches RankZones through the table, so it is registered before a test can call
    // Rank. The name zones.asc returns in the expected messages.
    d.RegisterGrid(1, "zones.asc", grid, nullptr, 1, "[zone_grid]", 0, 1, d.nrows);
  }
  // The table entry is released before its matrix is freed. The bounds must equal those of
  // AllocMatrix, so a test must not change nrows or ncols.
  ~ZoneGrid() {
    d.ReleaseGrid(1);
    d.FreeMatrix(grid, 1, d.nrows, 1, d.ncols);
  }
  // Gives the code RankZones throws, or 0 when it succeeds. Without weights each cell counts as 1.
  int Rank(double** weights = nullptr) {
    return ThrownCode([&] { d.RankZones(table.data(), weights, d.ncols, d.nrows, N); });
  }

  // Members are initialised in the order of their declaration. d takes the address of status, the
  // stream of diag and the data of table, so these three must stay above it.
  int status = -1;
  DiagCapture diag;
  std::vector<gridentry> table;
  defaultini d;
  double** grid = nullptr;
};

TEST(RankZones, ZonesInAscendingOrderWithTheirShares) {
  // Six valid cells: 5 occurs three times, 2 twice and 9 once. The first code met is not the
  // smallest, so the ranking has to sort.
  ZoneGrid z({{N, 5, 5, N, N}, {N, N, N, N, N}, {2, 9, 5, 2, N}});
  ASSERT_EQ(z.Rank(), 0);
  defaultini& d = z.d;
  ASSERT_EQ(d.zoneTable.zoneCount, 3);
  EXPECT_EQ(d.zoneTable.maxZoneCode, 9);
  const double codes[3] = {2, 5, 9}, cells[3] = {2, 3, 1};
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(d.zoneTable.zoneRecords[k].zonenwert, codes[k - 1]);
    EXPECT_EQ(d.zoneTable.zoneRecords[k].sx, cells[k - 1]);
    EXPECT_EQ(d.zoneTable.zoneRecords[k].n, cells[k - 1]);
    EXPECT_EQ(d.zoneTable.zoneRecords[k].RelCellSum, cells[k - 1]);
    EXPECT_DOUBLE_EQ(d.zoneTable.zoneRecords[k].rel, cells[k - 1] / 6.0);
  }
  // Record 0 is no zone. Its rel is the area of all valid cells: 6 * 10000 / 1e6 = 0.06, in square
  // kilometres for a cell size in metres.
  EXPECT_DOUBLE_EQ(d.zoneTable.zoneRecords[0].rel, 6 * 100.0 * 100.0 / 1e6);
  EXPECT_EQ(d.zoneTable.zoneRecords[0].n, 0.0);
  // The index leads from code to rank: entry 5 is 2 because 5 is the second smallest code. Ten
  // entries cover the codes 0 to 9.
  const std::vector<int> index(d.zoneTable.zoneIndex, d.zoneTable.zoneIndex + 10);
  EXPECT_EQ(index, (std::vector<int>{0, 0, 1, 0, 0, 2, 0, 0, 0, 3}));
  // Column ranges: the first and last valid column, (0, -1) for an empty row and row 0.
  EXPECT_EQ(d.zoneTable.columnRanges[0], torrix::ColumnRange{});
  EXPECT_EQ(d.zoneTable.columnRanges[1], (torrix::ColumnRange{2, 3}));
  EXPECT_EQ(d.zoneTable.columnRanges[2], torrix::ColumnRange{});
  EXPECT_EQ(d.zoneTable.columnRanges[3], (torrix::ColumnRange{1, 4}));
  EXPECT_TRUE(HasLine(z.diag, 4, "ranking zones from zones.asc for defaults"));
}

TEST(RankZones, OneZoneFractionsAndCodeZero) {
  {
    ZoneGrid z({{7, 7}, {7, 7}});
    ASSERT_EQ(z.Rank(), 0);
    EXPECT_EQ(z.d.zoneTable.zoneCount, 1);
    EXPECT_EQ(z.d.zoneTable.zoneRecords[1].rel, 1.0);
    EXPECT_DOUBLE_EQ(z.d.zoneTable.zoneRecords[0].rel, 4 * 100.0 * 100.0 / 1e6);
  }
  {
    // Codes are truncated toward zero; the zone keeps the value of its first cell.
    ZoneGrid z({{12.7, 12.2, 0, -0.5}});
    ASSERT_EQ(z.Rank(), 0);
    // 12.7 and 12.2 both count as 12, 0 and -0.5 both as 0, so four values make two zones. This is
    // why -0.5 passes while -1 is refused in RankZoneFailures.
    ASSERT_EQ(z.d.zoneTable.zoneCount, 2);
    EXPECT_EQ(z.d.zoneTable.zoneRecords[1].zonenwert, 0.0);
    EXPECT_EQ(z.d.zoneTable.zoneRecords[1].sx, 2.0);
    EXPECT_EQ(z.d.zoneTable.zoneRecords[2].zonenwert, 12.7);
    EXPECT_EQ(z.d.zoneTable.zoneRecords[2].sx, 2.0);
    EXPECT_EQ(z.d.zoneTable.zoneIndex[12], 2);
    // Code 0 is an ordinary zone and gets rank 1 here; only a rank of 0 means that there is no
    // zone.
    EXPECT_EQ(z.d.zoneTable.zoneIndex[0], 1);
  }
}

TEST(RankZones, WeightsMakeTheShares) {
  ZoneGrid z({{1, 1, 2}});
  double** weights = z.d.AllocMatrix(1, 1, 1, 3, 1);
  weights[1][1] = 0.5;
  weights[1][2] = 1.5;
  weights[1][3] = 2.0;
  ASSERT_EQ(z.Rank(weights), 0);
  // n is the sum of the weights, 0.5 + 1.5, and sx the number of cells; both happen to be 2. The
  // share follows the weights: 2 / 4 = 0.5, where cell counts would give 2 / 3.
  EXPECT_EQ(z.d.zoneTable.zoneRecords[1].n, 2.0);
  EXPECT_EQ(z.d.zoneTable.zoneRecords[1].sx, 2.0);
  EXPECT_EQ(z.d.zoneTable.zoneRecords[1].rel, 0.5);
  // The area is weighted too: the sum of 4.0 gives 0.04, while three plain cells would give 0.03.
  EXPECT_DOUBLE_EQ(z.d.zoneTable.zoneRecords[0].rel, 4.0 * 100.0 * 100.0 / 1e6);
  z.d.FreeMatrix(weights, 1, 1, 1, 3);
}

struct RankFailure {
  const char* name;
  std::vector<std::vector<double>> rows;
  int code;
  std::string message;
};

// GoogleTest finds this overload through the argument's namespace and prints the case by name;
// without it the bytes of the struct would be printed.
void PrintTo(const RankFailure& c, std::ostream* os) {
  *os << c.name;
}

// The number of rows is rounded up: 16000 codes fill 160 rows, 16001 need 161, the last with one
// code and 99 nodata cells. Codes run from 0 to count - 1 and stay below 32767, so only the number
// of zones can be at fault.
std::vector<std::vector<double>> DistinctCodes(int count) {
  std::vector<std::vector<double>> rows(static_cast<std::size_t>((count + 99) / 100),
                                        std::vector<double>(100, N));
  for (int k = 0; k < count; ++k)
    rows[static_cast<std::size_t>(k / 100)][static_cast<std::size_t>(k % 100)] = k;
  return rows;
}

class RankZoneFailures : public testing::TestWithParam<RankFailure> {};

TEST_P(RankZoneFailures, StopWithTheirCode) {
  const RankFailure& c = GetParam();
  ZoneGrid z(c.rows);
  EXPECT_EQ(z.Rank(), c.code);
  if (c.code != 0) {
    EXPECT_TRUE(HasLine(z.diag, 0, c.message)) << c.message;
  }
  // The one case with code 0 has 16000 zones. Another valid case in the table would need a count
  // of its own.
  if (c.code == 0) {
    EXPECT_EQ(z.d.zoneTable.zoneCount, 16000);
  }
}

const std::string kInvalid =
    "invalid zone code in zones.asc!\n (codes has to be between 0 and 32767)!";

// The cases step just past each limit: codes 32768 and -1, and 16001 zones, with 16000 as the last
// number that passes. The names become test names, so they must be unique and hold no blanks.
INSTANTIATE_TEST_SUITE_P(
    Limits, RankZoneFailures,
    testing::Values(
        RankFailure{"CodeAboveLimit", {{1, 32768}}, 3, kInvalid},
        RankFailure{"CodeBelowZero", {{1, -1}}, 3, kInvalid},
        RankFailure{"NotANumber", {{1, std::nan("")}}, 3, kInvalid},
        RankFailure{"SixteenThousandZones", DistinctCodes(16000), 0, ""},
        RankFailure{"OneZoneTooMany", DistinctCodes(16001), 4,
                    "too much zones in zones.asc, (max. 16000)!"},
        RankFailure{"AllNodata", {{N, N}}, 7, "all cells in the zone grid zones.asc are NODATA!"}),
    [](const testing::TestParamInfo<RankFailure>& info) { return std::string(info.param.name); });

TEST(GridMaximum, LargestValueOverTheRangesOrNodata) {
  ZoneGrid z({{N, 3, 8, N}, {1, N, N, 50}});
  ASSERT_EQ(z.Rank(), 0);
  double** values = z.d.AllocMatrix(1, 2, 1, 4, 2);
  const double cells[2][4] = {{99, 4, 7, 99}, {2, 99, 99, 6}};
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 4; ++c)
      values[r][c] = cells[r - 1][c - 1];
  z.d.RegisterGrid(2, "v.asc", values, nullptr, 1, "v", 0, 1, 2);
  // Row 1's range is columns 2 .. 3, row 2's 1 .. 4 (the 99 in row 2 lies inside).
  EXPECT_EQ(z.d.GetGridMaximum(2), 99.0);
  // Now 4, 7, 2, 5, 5 and 6 lie inside the ranges. A result of 99 would mean that row 1 was
  // searched beyond columns 2 .. 3.
  values[2][2] = values[2][3] = 5.0;
  EXPECT_EQ(z.d.GetGridMaximum(2), 7.0);
  // These values lie below nodata, so none exceeds it and nodata itself is the result.
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 4; ++c)
      values[r][c] = -10000.0;
  EXPECT_EQ(z.d.GetGridMaximum(2), N);
  // Entry 2 and its matrix belong to this test; the destructor of ZoneGrid handles entry 1 only.
  z.d.ReleaseGrid(2);
  z.d.FreeMatrix(values, 1, 2, 1, 4);
}

// ---------------------------------------------------------------------------------------------
// Regions, on grids of three rows of ten cells, every cell in the basin.

ControlParts RegionBasin(const std::string& distance, bool withRegions = true) {
  // The grid names must match the files WriteRegions writes. The distance is passed as text, so
  // "-5" can be tried as well.
  ControlParts p;
  p.zoneGrid = "zones.asc";
  p.elevationModel = "flat.asc";
  if (withRegions) p.standardGrids = {"regions.asc regression_regions 0"};
  p.transitionDistance = distance;
  return p;
}

// Equal rows make the borders vertical: the nearest cell of another region lies in the same row,
// and distances are differences of columns.
std::vector<std::vector<double>> Columns(std::vector<double> codes) {
  return {codes, codes, codes};
}

// Writes the zone grid (one zone), a flat elevation model and the region grid.
void WriteRegions(SetupRun& run, const std::vector<std::vector<double>>& regions) {
  const std::vector<std::vector<double>> ones(regions.size(),
                                              std::vector<double>(regions[0].size(), 1.0));
  WriteFile(run.File("zones.asc"), GridText(ones));
  WriteFile(run.File("flat.asc"), GridText(ones));
  WriteFile(run.File("regions.asc"), GridText(regions));
}

TEST(Regions, WithoutARegionGridOneRegionOfWeightOne) {
  ControlParts p;
  p.zoneGrid = "small.asc";
  p.elevationModel = "smalldem.asc";
  SetupRun run(ControlText(p));
  torrix::test::WriteSmall(run);
  ASSERT_EQ(run.Run(), 0);
  defaultini& d = run.d();
  EXPECT_EQ(d.regions.regionCount, 1);
  EXPECT_EQ(d.regions.maxRegionCode, 1);
  EXPECT_EQ(run.Index("regression_regions2"), 0);
  const int w1 = run.Index("regression_weights1");
  ASSERT_GT(w1, 0);
  // The name derives from the zone grid small.asc. Where a region grid is given it derives from
  // that one, as regions.$w2 in the next test.
  EXPECT_EQ(run.table[static_cast<std::size_t>(w1)].fileName, "small.$w1");
  double** zones = run.Grid("[zone_grid]");
  double** weights = run.Grid("regression_weights1");
  for (int r = 1; r <= d.nrows; ++r)
    for (int c = 1; c <= d.ncols; ++c)
      ASSERT_EQ(weights[r][c], zones[r][c] == N ? N : 1.0) << r << "/" << c;
  // The region of all cells: its centre and size.
  EXPECT_EQ(d.regions.regionRecords[1].cellCount, 7.0);
  // Three cells in row 1 and four in row 3 give 15 / 7 = 2.14, so the centre row is 2 although no
  // valid cell lies in it. The columns give 17 / 7 = 2.43, centre 2.
  EXPECT_DOUBLE_EQ(d.regions.regionRecords[1].meanRow, (1 + 1 + 1 + 3 * 4) / 7.0);
  EXPECT_EQ(d.regions.regionRecords[1].centreRow, 2);
  EXPECT_DOUBLE_EQ(d.regions.regionRecords[1].meanColumn, (1 + 2 + 4 + 1 + 2 + 3 + 4) / 7.0);
  EXPECT_EQ(d.regions.regionRecords[1].centreColumn, 2);
}

TEST(Regions, TwoRegionsBlendWithinTheTransitionDistance) {
  SetupRun run(ControlText(RegionBasin("300")));
  WriteRegions(run, Columns({4, 4, 4, 4, 4, 9, 9, 9, 9, 9}));
  ASSERT_EQ(run.Run(), 0);
  defaultini& d = run.d();
  ASSERT_EQ(d.regions.regionCount, 2);
  EXPECT_EQ(d.regions.maxRegionCode, 9);
  EXPECT_EQ(d.regions.regionIndex[4], 1);
  EXPECT_EQ(d.regions.regionIndex[9], 2);
  EXPECT_EQ(d.regions.regionIndex[5], 0);
  EXPECT_EQ(d.regions.regionRecords[2].cellCount, 15.0);
  EXPECT_DOUBLE_EQ(d.regions.regionRecords[2].meanColumn, 8.0);
  EXPECT_EQ(d.regions.regionRecords[2].centreRow, 2);
  EXPECT_EQ(run.table[static_cast<std::size_t>(run.Index("regression_weights2"))].fileName,
            "regions.$w2");
  EXPECT_EQ(run.table[static_cast<std::size_t>(run.Index("regression_regions2"))].fileName,
            "regions.$r2");
  EXPECT_EQ(run.Index("regression_regions3"), 0);
  // This is the weight of the region a cell lies in, not of region 1; regression_weights2 belongs
  // to the region named in regression_regions2. So the expected row is symmetric: columns 5 and 6
  // both have 0.5 + 1/6, one in region 4, the other in region 9.
  double** w1 = run.Grid("regression_weights1");
  double** w2 = run.Grid("regression_weights2");
  // Holds region codes, not ranks, and 0 where no other region is within reach. Column 3 is three
  // cells from column 6: its own weight is 1, yet 9 is named.
  double** r2 = run.Grid("regression_regions2");
  // d = 3 cells: one cell from the border 0.5 + 1/6, two cells 0.5 + 2/6, three and more 1.
  const double expected[10] = {1.0,           1.0,           1.0, 0.5 + 2 / 6.0, 0.5 + 1 / 6.0,
                               0.5 + 1 / 6.0, 0.5 + 2 / 6.0, 1.0, 1.0,           1.0};
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 10; ++c) {
      EXPECT_DOUBLE_EQ(w1[r][c], expected[c - 1]) << r << "/" << c;
      EXPECT_DOUBLE_EQ(w1[r][c] + w2[r][c], 1.0);
      // The foreign region is named wherever it lies within reach, at three cells too.
      EXPECT_EQ(r2[r][c], c >= 3 && c <= 8 ? (c <= 5 ? 9.0 : 4.0) : 0.0) << r << "/" << c;
    }
}

TEST(Regions, ThreeRegionsMeet) {
  SetupRun run(ControlText(RegionBasin("300")));
  WriteRegions(run, Columns({1, 1, 1, 1, 2, 2, 2, 3, 3, 3}));
  ASSERT_EQ(run.Run(), 0);
  ASSERT_EQ(run.d().regions.regionCount, 3);
  double** w1 = run.Grid("regression_weights1");
  double** w2 = run.Grid("regression_weights2");
  double** w3 = run.Grid("regression_weights3");
  double** r2 = run.Grid("regression_regions2");
  double** r3 = run.Grid("regression_regions3");
  // Cell (2, 6) of region 2 lies two cells from region 1 and from region 3.
  EXPECT_NEAR(w1[2][6], 0.839947827397246, 1e-12);
  // Equal distances give equal foreign weights. The own weight of 0.8399 is not the 0.5 + 2/6 =
  // 0.8333 that a single neighbour two cells away would leave.
  EXPECT_NEAR(w2[2][6], 0.08002608630137698, 1e-12);
  EXPECT_NEAR(w3[2][6], 0.08002608630137698, 1e-12);
  EXPECT_EQ(r2[2][6], 1.0);
  EXPECT_EQ(r3[2][6], 3.0);
  // Cell (2, 4) of region 1 reaches region 2 only.
  EXPECT_DOUBLE_EQ(w1[2][4], 0.5 + 1 / 6.0);
  EXPECT_DOUBLE_EQ(w2[2][4], 0.5 - 1 / 6.0);
  // Region 3 begins in column 8, four cells away and beyond the distance of three, so its weight
  // and code stay 0.
  EXPECT_EQ(w3[2][4], 0.0);
  EXPECT_EQ(r3[2][4], 0.0);
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 10; ++c) {
      EXPECT_NEAR(w1[r][c] + w2[r][c] + w3[r][c], 1.0, 1e-12) << r << "/" << c;
      for (double w : {w1[r][c], w2[r][c], w3[r][c]}) {
        EXPECT_GE(w, 0.0);
        EXPECT_LE(w, 1.0);
      }
    }
}

TEST(Regions, ATransitionDistanceOfZeroOrLessLeavesEveryCellInItsRegion) {
  for (const char* distance : {"0", "-5"}) {
    SetupRun run(ControlText(RegionBasin(distance)));
    WriteRegions(run, Columns({1, 1, 1, 1, 2, 2, 2, 3, 3, 3}));
    ASSERT_EQ(run.Run(), 0);
    // A distance of 0 or less is replaced by 0.01. That is less than one cell, so no other region
    // comes within reach.
    EXPECT_EQ(run.d().regions.transitionDistance, 0.01);
    for (int c = 1; c <= 10; ++c) {
      EXPECT_EQ(run.Grid("regression_weights1")[2][c], 1.0);
      EXPECT_EQ(run.Grid("regression_weights2")[2][c], 0.0);
      EXPECT_EQ(run.Grid("regression_weights3")[2][c], 0.0);
    }
  }
}

struct RegionFailure {
  const char* name;
  int regions; // distinct codes 1 .. regions over the first cells, the rest 1
  double hole; // a value put into cell (1, 1) (0: none)
  int code;
  std::string message;
};

void PrintTo(const RegionFailure& c, std::ostream* os) {
  *os << c.name;
}

class RegionFailures : public testing::TestWithParam<RegionFailure> {};

TEST_P(RegionFailures, StopWithTheirCode) {
  const RegionFailure& c = GetParam();
  // Forty cells leave room for 31 codes; k = 30 puts code 31 into the first cell of the last row.
  // The remaining cells hold 1 and add no region.
  std::vector<std::vector<double>> regions(4, std::vector<double>(10, 1.0));
  for (int k = 0; k < c.regions; ++k)
    regions[static_cast<std::size_t>(k / 10)][static_cast<std::size_t>(k % 10)] = k + 1;
  // Only one cell changes, and others still hold code 1 or 2. The value 0.5 counts as code 0,
  // which is allowed for zones but not for regions.
  if (c.hole != 0.0) regions[0][0] = c.hole;
  SetupRun run(ControlText(RegionBasin("0")));
  WriteRegions(run, regions);
  EXPECT_EQ(run.Run(), c.code);
  if (c.code != 0) {
    EXPECT_TRUE(HasLine(run.diag, 0, c.message)) << c.message;
  } else {
    EXPECT_EQ(run.d().regions.regionCount, c.regions);
  }
}

const std::string kInvalidRegion =
    "invalid region code in regions.asc!\n (codes has to be between 1 and 32767)!\n";

// Thirty regions pass, and one more stops with 4, the code of too many zones. Nodata in the region
// grid is an error here because the zone grid is valid in that cell.
INSTANTIATE_TEST_SUITE_P(
    Limits, RegionFailures,
    testing::Values(RegionFailure{"ThirtyRegions", 30, 0, 0, ""},
                    RegionFailure{"ThirtyOneRegions", 31, 0, 4,
                                  "too much zones in regions.asc, (max. 30)!\n"},
                    RegionFailure{"RegionCodeZero", 2, 0.5, 3, kInvalidRegion},
                    RegionFailure{"NodataInsideTheBasin", 2, N, 3, kInvalidRegion}),
    [](const testing::TestParamInfo<RegionFailure>& info) { return std::string(info.param.name); });

} // namespace
