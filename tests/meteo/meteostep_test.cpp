// The interpolation time step: the date check, the cell loop of every method with its
// corrections, missing stations, grid lists, scenario grids, response units, statistics, the
// thread count, and the example basin's station files over the real watershed.
#include "meteo/meteoint.h"

#include "tests/meteo/meteofixture.h"
#include "tests/support/asciigrid.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

using torrix::test::DiagCapture;
using torrix::test::MakeInput;
using torrix::test::MeteoBasin;
using torrix::test::MeteoSection;
using torrix::test::Section;
using torrix::test::SmallMeteoBasin;
using torrix::test::StationFileText;
using torrix::test::StepInput;
using torrix::test::ThreeStations;
using torrix::test::ThrownCode;

// The nodata value in the expected cell lists. Missing station values and regression coefficients
// are written as -10000 in the input rows, so the two numbers are not interchangeable here.
constexpr double N = -9999.0;

// The result grid's cells, row 1 first (nodata as N).
std::vector<double> Cells(const MeteoBasin& b, const meteointerpol& m) {
  // The grids are indexed from 1, the returned vector from 0: cell (r, c) is at (r - 1) * ncols +
  // c - 1. In a basin of 4 columns index 5 is row 2, column 2, and index 0 is the corner cell.
  std::vector<double> cells;
  for (int r = 1; r <= b.nrows; ++r)
    for (int c = 1; c <= b.ncols; ++c)
      cells.push_back(m.resultGrid[r][c]);
  return cells;
}

// Compares whole captured lines, level included, so the text has to be complete down to its
// trailing blank or line break; a part of a line counts as 0.
long CountLines(const MeteoBasin& b, int level, const std::string& text) {
  const std::vector<std::string> lines = b.diag.Lines();
  return std::count(lines.begin(), lines.end(), DiagCapture::Line(level, text));
}

// The input stands at 1 January, hour 24, while the step asks for 2 January, hour 1. The step must
// end with code 52, and the message must give both dates: first the one asked for, then the one
// the input is at.
TEST(MeteoTimeStep, TheObjectMustBeAtTheStepsDate) {
  auto basin = SmallMeteoBasin();
  MeteoBasin& b = *basin;
  b.Write("stations.txt", ThreeStations({"2012 1 1 24 1 2 3"}));
  auto m = MakeInput(b, Section(b, 1));
  EXPECT_EQ(ThrownCode([&] { m->InterpolateTimeStep(1, 2, 1, 2012); }), 52);
  EXPECT_EQ(
      CountLines(b, 0,
                 "-----------------------------------------------------------------------------"
                 "\nerror in date columns of temperature\n\nfirst Meteo data set (this is "
                 "the set from which data is get:\n2.1.2012 1. h\n\nbut in temperature:\n"
                 "1.1.2012 24. h\n\n----------------------------------------------------------"
                 "-------------------\n"),
      1);
}

// Both inputs agree on 1 January and make that step. After one more reading the temperature is at
// 2 January and the precipitation at 3 January. The step takes its date from the temperature,
// which therefore passes, and the precipitation throws 52.
TEST(MeteoTimeStep, TwoInputsWhoseDatesDisagree) {
  auto basin = SmallMeteoBasin();
  MeteoBasin& b = *basin;
  b.Write("stations.txt", ThreeStations({"2012 1 1 24 1 2 3", "2012 1 2 24 1 2 3"}));
  b.Write("rain.txt", ThreeStations({"2012 1 1 24 1 2 3", "2012 1 3 24 1 2 3"}));
  auto t = MakeInput(b, Section(b, 1));
  MeteoSection rain = Section(b, 1);
  rain.name = "precipitation";
  rain.stationLines = {b.dir.File("rain.txt")};
  int status = -1;
  auto p = b.Make(rain.Text(), &status);
  ASSERT_EQ(status, 0);
  StepInput(*t);
  p->InterpolateTimeStep(24, 1, 1, 2012);
  t->ReadDataForDate();
  p->ReadDataForDate();
  long h, d, mo, y;
  t->GetActualDate(&h, &d, &mo, &y);
  t->InterpolateTimeStep(h, d, mo, y);
  EXPECT_EQ(ThrownCode([&] { p->InterpolateTimeStep(h, d, mo, y); }), 52);
}

// The run starts at hour 12 and reads on to hour 24. With an interval of 1 both steps print their
// line; with 24 the step at hour 12 is silent and the one at hour 24 still prints.
TEST(MeteoTimeStep, ProgressLineFollowsTheOutputInterval) {
  for (int interval : {1, 24}) {
    auto basin = SmallMeteoBasin();
    MeteoBasin& b = *basin;
    b.settings.startDate = {12, 1, 1, 2012};
    b.settings.outputInterval = interval;
    b.Write("stations.txt", ThreeStations({"2012 1 1 12 1 2 3", "2012 1 1 24 1 2 3"}));
    auto m = MakeInput(b, Section(b, 1));
    StepInput(*m);
    m->ReadDataForDate();
    StepInput(*m);
    EXPECT_EQ(CountLines(b, 4, "         temperature 1.1.2012 12. h "), interval == 1 ? 1 : 0);
    EXPECT_EQ(CountLines(b, 4, "         temperature 1.1.2012 24. h "), 1);
  }
}

// The row holds 5, 10001 and 5. The value 10001 must not count as valid, as otherwise the stations
// would differ. With equal values left, the search radius and the regression of method 3 have no
// influence: 5 is expected even though no station is within 10 m.
TEST(MeteoTimeStep, EqualStationValuesGiveThatValueEverywhere) {
  for (int method : {1, 3, 4, 11, 12}) {
    auto basin = SmallMeteoBasin();
    MeteoBasin& b = *basin;
    b.Write("stations.txt", ThreeStations({"2012 1 1 24 5 10001 5"}));
    b.Write("regression.txt", "jr mo\n2012 1 1 24 10 -0.005 500 11 -0.004 1500 12 -0.006 "
                              "-10000 0 0\n");
    MeteoSection s = Section(b, method);
    s.maxDistance = 10; // not even the nearest station is this close
    auto m = MakeInput(b, s);
    m->ReadDataForDate(); // the start row's flag is set by the reading of a row
    m->ResetInput();
    m->ReadDataForDate();
    StepInput(*m);
    const std::vector<double> cells = Cells(b, *m);
    // Cell 0 is row 1, column 1, outside the basin, and is checked on its own below.
    for (std::size_t k = 1; k < cells.size(); ++k) {
      // Method 12: station 1 (100 m, at (500, 2500)) is nearest to the cells of column 1 and
      // row 1; lapse rate -0.0065 to the cell elevation.
      double expected = 5.0;
      // Method 12 still applies the lapse rate to equal values. Rows 1 to 3 lie at 300, 200 and
      // 100 m. Cell (2, 2) is equally far from stations 1 and 3, and the tie goes to station 1: 5
      // + (200 - 100) * -0.0065 = 4.35. Station 3 would give 5.65.
      if (method == 12) {
        const int r = static_cast<int>(k) / 4 + 1, c = static_cast<int>(k) % 4 + 1;
        const double z = 400.0 - 100.0 * r;
        const double d1 = std::hypot(b.CellX(c) - 500, b.CellY(r) - 2500);
        const double d3 = std::hypot(b.CellX(c) - 2500, b.CellY(r) - 500);
        expected = 5.0 + (z - (d1 <= d3 ? 100.0 : 300.0)) * -0.0065;
      }
      EXPECT_NEAR(cells[k], expected, 1e-12) << method << " cell " << k;
    }
    EXPECT_EQ(cells[0], N);
  }
}

// A cell beyond the radius is reported when warnings are switched on; a step in which no station
// has a valid value is reported even when they are off. Either way there is one line with the
// number of cells, not one line per cell.
TEST(MeteoTimeStep, CellsWithoutAValidStationHoldNodataWithOneWarningPerStep) {
  struct Case {
    const char* what;
    int method;
    std::string row;
    double maxDistance;
    int warnings;
    long warningCount;
    std::string text;
  };
  const std::string radius = "no station within the specified search radius!";
  const std::string none = "no station has a valid value";
  // The values -10000, 99999 and nan stand for three ways in which a station value can be invalid.
  // The basin has 11 cells inside, so without a valid station the line counts 11; with the 800 m
  // radius two cells get a value and 9 are left.
  const std::vector<Case> cases = {
      {"beyond the radius, warnings on", 1, "2012 1 2 24 1 2 3", 800, 1, 1,
       "9 cells hold nodata: " + radius},
      {"beyond the radius, warnings off", 1, "2012 1 2 24 1 2 3", 800, 0, 0, ""},
      {"no valid station, warnings off", 1, "2012 1 2 24 -10000 99999 nan", 1e6, 0, 1,
       "11 cells hold nodata: " + none},
      {"Thiessen without a valid station", 4, "2012 1 2 24 -10000 99999 nan", 1e6, 0, 1,
       "11 cells hold nodata: " + none},
      {"station regression without a valid station", 10, "2012 1 2 24 -10000 99999 nan", 1e6, 0, 1,
       "11 cells hold nodata: " + none},
  };
  for (const Case& c : cases) {
    auto basin = SmallMeteoBasin();
    MeteoBasin& b = *basin;
    b.Write("stations.txt", ThreeStations({"2012 1 1 24 1 2 3", c.row}));
    MeteoSection s = Section(b, c.method);
    s.maxDistance = c.maxDistance;
    // The scaling and the lower limit are set to expose a correction of missing values: a doubled
    // -9999 would lie below the limit 0 and be replaced by 0, and the cell would no longer count
    // as nodata.
    s.scaling = 2.0;
    s.lowerLimit = 0;
    s.lowerReplacement = 0;
    auto m = MakeInput(b, s);
    m->SetWarnings(c.warnings);
    m->ReadDataForDate();
    // The fit uses the row just read, so it has to come after the reading and before the step.
    // Without a valid station it leaves the first coefficient at -10000, which marks the
    // regression as missing.
    if (c.method == 10) m->CalcRegressionFromStations(0);
    StepInput(*m);
    const std::vector<double> cells = Cells(b, *m);
    // Counts the corner cell outside the basin too, hence 10 and 12 here against 9 and 11 in the
    // warning.
    long nodataCells = std::count(cells.begin(), cells.end(), N);
    // Within 800 m of a station: the cells (row 1, col 1 is outside), (2, 2), (3, 3).
    EXPECT_EQ(nodataCells, c.maxDistance == 800 ? 10 : 12) << c.what;
    if (c.maxDistance == 800) {
      EXPECT_EQ(m->resultGrid[2][2], 4.0) << c.what; // station 2 at its centre, scaled
      EXPECT_EQ(m->resultGrid[3][3], 6.0) << c.what;
    }
    const std::string warning = "temperature 2.1.2012 24. h: " + c.text;
    EXPECT_EQ(CountLines(b, 2, warning), c.warningCount)
        << c.what << testing::PrintToString(b.diag.Lines());
  }
}

// The second day has no regression (its first coefficient is -10000), so the cells keep the values
// of the first day. Those are already scaled and limited: a second correction would turn 17 into
// 34 and then into 18.25, and the comparison with the first day would fail.
TEST(MeteoTimeStep, KeptAndMissingRegressionValuesAreNeverCorrectedAgain) {
  auto basin = SmallMeteoBasin();
  MeteoBasin& b = *basin;
  b.Write("stations.txt", ThreeStations({"2012 1 1 24 1 2 3"}));
  b.Write("regression.txt", "jr mo\n"
                            "2012 1 1 24 10 -0.005 0 10 -0.005 5000 10 -0.005 -10000 0 0\n"
                            "2012 1 2 24 -10000 0 0 0 0 0 0 0 -10000 0 0\n");
  // The scaling comes before the limit. Row 2 at 200 m gives 2 (10 - 1) = 18, which is not above
  // 18.5 and stays, while the 19 of row 3 is replaced by 18.25, not by the limit itself.
  MeteoSection s = Section(b, 2);
  s.scaling = 2.0;
  s.upperLimit = 18.5;
  s.upperReplacement = 18.25;
  auto m = MakeInput(b, s);
  StepInput(*m);
  // Row 1 (300 m): 2 (10 - 1.5) = 17; row 3 (100 m): 2 (10 - 0.5) = 19 -> 18.25.
  const std::vector<double> first = Cells(b, *m);
  EXPECT_EQ(first,
            std::vector<double>({N, 17, 17, 17, 18, 18, 18, 18, 18.25, 18.25, 18.25, 18.25}));
  m->ReadDataForDate();
  StepInput(*m);
  EXPECT_EQ(Cells(b, *m), first);
}

// Method 3 mixes two parts, and either can be missing. The first day has a constant regression of
// 10, the second none; cell (2, 2) has a station within 800 m and cell (1, 4) has none. The two
// days and two cells thus cover all four combinations.
TEST(MeteoTimeStep, IdwPartAloneWhereTheRegressionHasNoValue) {
  auto basin = SmallMeteoBasin();
  MeteoBasin& b = *basin;
  b.Write("stations.txt", ThreeStations({"2012 1 1 24 1 2 3", "2012 1 2 24 1 2 3"}));
  b.Write("regression.txt", "jr mo\n"
                            "2012 1 1 24 10 0 0 10 0 5000 10 0 -10000 0 0\n"
                            "2012 1 2 24 -10000 0 0 0 0 0 0 0 -10000 0 0\n");
  MeteoSection s = Section(b, 3);
  s.maxDistance = 800;
  s.fraction = 0.25;
  auto m = MakeInput(b, s);
  StepInput(*m);
  // Outside the radius the regression alone (10); at station 2 the mean 0.25 * 2 + 0.75 * 10.
  EXPECT_EQ(m->resultGrid[1][4], 10.0);
  EXPECT_EQ(m->resultGrid[2][2], 8.0);
  m->ReadDataForDate();
  StepInput(*m);
  // Without a regression the IDW part alone, and nodata beyond the radius.
  EXPECT_EQ(m->resultGrid[2][2], 2.0);
  EXPECT_EQ(m->resultGrid[1][4], N);
}

// Expects the 12 values of the small basin, row 1 first; a line ends after the fourth value of a
// row. The numbers are written with six decimals.
std::string AsciiGrid(const std::vector<double>& values) {
  std::string text =
      "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 1000\nNODATA_value -9999\n";
  for (std::size_t k = 0; k < values.size(); ++k)
    text += std::to_string(values[k]) + (k % 4 == 3 ? "\n" : " ");
  return text;
}

// In a grid list -9999 in place of a file name means that the last grid holds on. The second day
// must show 10, 20, 30 and so on once more: the scaling by 10 applies to the values as read, not
// to the result of the day before, which would give 100, 200, 300.
TEST(MeteoTimeStep, GridListsRepeatTheLastGridAndEnd) {
  auto basin = SmallMeteoBasin();
  MeteoBasin& b = *basin;
  // The last value is nodata in a cell inside the basin. It must come through as nodata instead of
  // being scaled.
  const std::string B = b.Write("B.asc", AsciiGrid({N, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -9999}));
  const std::string C =
      b.Write("C.asc", AsciiGrid({N, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}));
  b.Write("stations.txt", "grids\nYY MM DD HH 100\nYY MM DD HH 0\nYY MM DD HH 0\n"
                          "2012 1 1 24 " +
                              B + "\n2012 1 2 24 -9999\n2012 1 3 24 " + C + "\n");
  MeteoSection s = Section(b, 9);
  s.scaling = 10.0;
  auto m = MakeInput(b, s);
  EXPECT_EQ(b.table[static_cast<std::size_t>(m->resultIndex)].firstRow, 1);
  StepInput(*m);
  EXPECT_EQ(Cells(b, *m), std::vector<double>({N, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, N}));
  m->ReadDataForDate();
  StepInput(*m);
  EXPECT_EQ(Cells(b, *m), std::vector<double>({N, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, N}));
  m->ReadDataForDate();
  StepInput(*m);
  EXPECT_EQ(m->resultGrid[3][4], 210.0);
  m->ReadDataForDate(); // the list has no further row
  EXPECT_TRUE(m->IsEndOfData());
  // A reset alone does not load a row. The reading that follows brings back the first one, clears
  // the end mark and makes B the current grid again.
  m->ResetInput();
  m->ReadDataForDate();
  EXPECT_FALSE(m->IsEndOfData());
  EXPECT_EQ(m->currentGridName, B);

  // "-9999" before any grid.
  auto other = SmallMeteoBasin();
  MeteoBasin& o = *other;
  o.Write("stations.txt",
          "grids\nYY MM DD HH 100\nYY MM DD HH 0\nYY MM DD HH 0\n2012 1 1 24 -9999\n");
  auto n = MakeInput(o, Section(o, 9));
  // The input is made outside the checked call, so the row is accepted at that point and the code
  // is expected from the step, which has no earlier grid to repeat.
  EXPECT_EQ(ThrownCode([&] { StepInput(*n); }), 1050);
}

// The grid of a month holds the month's number, so the result tells which grid was used. The
// scenario acts as a factor: the station value 2 gives 2 * 1 = 2 in January and 2 * 2 = 4 in
// February. An added scenario would already give 3 in January.
TEST(MeteoTimeStep, MonthlyScenarioGridsFollowTheMonth) {
  auto basin = SmallMeteoBasin();
  MeteoBasin& b = *basin;
  b.Write("stations.txt", ThreeStations({"2012 1 31 24 2 2 2", "2012 2 1 24 2 2 2"}));
  MeteoSection s = Section(b, 4);
  s.scenario = "1\n5\n";
  for (int month = 1; month <= 12; ++month) {
    std::vector<double> v(12, static_cast<double>(month));
    v[0] = N;
    v[5] = N; // no scenario value here: the value stays
    s.scenario += b.Write("s" + std::to_string(month) + ".asc", AsciiGrid(v)) + "\n";
  }
  // Starting on the last day of January makes the next row change the month, so the step has to
  // switch to another grid.
  b.settings.startDate = {24, 31, 1, 2012};
  auto m = MakeInput(b, s);
  EXPECT_EQ(b.table[static_cast<std::size_t>(m->resultIndex + 1)].registryName,
            "scenariogrid_temperature");
  StepInput(*m);
  EXPECT_EQ(m->resultGrid[1][2], 2.0);
  EXPECT_EQ(m->resultGrid[2][2], 2.0);
  m->ReadDataForDate();
  StepInput(*m);
  EXPECT_EQ(m->scenarioMonth, 2);
  EXPECT_EQ(m->resultGrid[1][2], 4.0);
  EXPECT_EQ(m->resultGrid[2][2], 2.0);
  m->DeleteModule();
  EXPECT_TRUE(b.table[7].registryName.empty());
  EXPECT_TRUE(b.table[8].registryName.empty());
}

// Response units are computed at their master cell, and the members take over the finished value,
// scaling included. Row 3 shows this: its own factor is 30, but its cells hold 40, which is the 2
// x 20 of the master in row 2.
TEST(MeteoTimeStep, ScalingGridResponseUnitsAndZoneStatistics) {
  auto basin = SmallMeteoBasin();
  MeteoBasin& b = *basin;
  b.Write("stations.txt", ThreeStations({"2012 1 1 24 1 2 3"}));
  // Units: row 1 is unit 1 (master at column 2), the others unit 2 (master at row 2, col 1).
  b.SetResponseUnits({0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2});
  double** scaling = b.Grid();
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 4; ++c)
      scaling[r][c] = r == 1 && c == 1 ? N : 10.0 * r;
  // The grid is registered before the input is made and under a name that ends in the input's
  // name; the expected cells below depend on its factors.
  b.Register(b.FirstFree(), "ScalingGrid_temperature", scaling);
  MeteoSection s = Section(b, 4);
  s.statisticsCode = 2001; // every zone, a row per step
  auto m = MakeInput(b, s);
  StepInput(*m);
  // Master cells: (1, 2) is as near to station 1 as to station 2, and takes the later one:
  // 2 x 10; so does (2, 1): 2 x 20. Every member cell has its master's value.
  EXPECT_EQ(Cells(b, *m), std::vector<double>({N, 20, 20, 20, 40, 40, 40, 40, 40, 40, 40, 40}));
  // The statistics are buffered, so they have to be flushed before the file is read back.
  m->FlushBuffers();
  const std::string table = torrix::test::ReadFile(b.dir.File("stat.txt"));
  // The zone mean over 11 cells, then the basin total: (3 x 20 + 8 x 40) / 11.
  EXPECT_NE(table.find("\t34.545\t34.545\n"), std::string::npos) << table;
  m->DeleteModule();

  // A unit outside the table stops the step.
  auto other = SmallMeteoBasin();
  MeteoBasin& o = *other;
  o.Write("stations.txt", ThreeStations({"2012 1 1 24 1 2 3"}));
  o.SetResponseUnits({0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2});
  // Unit 7 is not among the units 1 and 2 set above. One such cell is enough to end the step with
  // 1051.
  o.units[3][4] = 7;
  auto n = MakeInput(o, Section(o, 4));
  EXPECT_EQ(ThrownCode([&] { StepInput(*n); }), 1051);
}

// The watershed of tests/data/basin, with the example's station files.
std::unique_ptr<MeteoBasin> RealBasin() {
  const torrix::test::AsciiGrid dem =
      torrix::test::ReadAsciiGrid(torrix::test::DataFile("basin/dem.asc"));
  std::vector<double> zones(dem.values.size());
  // The watershed is one zone with number 1. The nodata value of the elevation file is translated
  // to N, so the file may use another one.
  for (std::size_t k = 0; k < zones.size(); ++k)
    zones[k] = dem.values[k] == dem.nodata ? N : 1.0;
  return std::make_unique<MeteoBasin>(dem.ncols, dem.nrows, dem.xllcorner, dem.yllcorner,
                                      dem.cellsize, zones, dem.values);
}

std::string Example(const std::string& file) {
  return torrix::test::DataFile("../../examples/basin/" + file);
}

// With two stations the result can be worked out per cell: the rain by inverse squared distance,
// the temperature from the nearer station and the lapse rate. A cell nearer to Seattle and 100 m
// above it gets 10.6 - 0.65 = 9.95.
TEST(MeteoExampleBasin, RealRecordsOverTheWatershedAgainstHandComputations) {
  auto basin = RealBasin();
  MeteoBasin& b = *basin;
  MeteoSection rain;
  rain.name = "precipitation";
  rain.stationLines = {Example("precipitation.dat")};
  rain.line3 = "none";
  int status = -1;
  auto p = b.Make(rain.Text(), &status);
  ASSERT_EQ(status, 0) << testing::PrintToString(b.diag.Lines());
  MeteoSection temperature;
  temperature.name = "temperature_max";
  temperature.method = 12;
  temperature.stationLines = {Example("temperature_max.dat")};
  temperature.line3 = "-0.0065";
  auto t = b.Make(temperature.Text(), &status);
  ASSERT_EQ(status, 0) << testing::PrintToString(b.diag.Lines());

  // Second day, 2 January 2012: Seattle 10.9 mm, New York 0.0 mm; 10.6 and 10.0 deg C.
  for (meteointerpol* m : {p.get(), t.get()}) {
    m->ReadDataForDate();
    StepInput(*m);
  }
  struct Place {
    double x, y, z;
  };
  // Positions and altitudes are written out here, as are the day's values below. They have to
  // follow any change of the example's station files.
  const Place seattle{753850, 4052350, 342.37}, newYork{744850, 4061350, 460.01};
  struct Cell {
    int row, column;
  };
  for (const Cell& c : std::vector<Cell>{{151, 151}, {61, 61}, {100, 100}, {120, 80}, {189, 168}}) {
    const double x = b.CellX(c.column), y = b.CellY(c.row), z = b.dem[c.row][c.column];
    // Outside the watershed there is no elevation to compute with, so the chosen cells must lie
    // inside.
    ASSERT_NE(z, N);
    // These are squared distances already, hence the plain reciprocal for the weights. A distance
    // of 0 counts as 1, which keeps the division defined at a station.
    double d1 = std::pow(x - seattle.x, 2) + std::pow(y - seattle.y, 2);
    double d2 = std::pow(x - newYork.x, 2) + std::pow(y - newYork.y, 2);
    const double w1 = 1.0 / (d1 == 0 ? 1 : d1), w2 = 1.0 / (d2 == 0 ? 1 : d2);
    EXPECT_NEAR(p->resultGrid[c.row][c.column], (10.9 * w1 + 0.0 * w2) / (w1 + w2), 1e-12)
        << c.row << " " << c.column;
    const double nearest =
        d1 < d2 ? 10.6 + (z - seattle.z) * -0.0065 : 10.0 + (z - newYork.z) * -0.0065;
    EXPECT_NEAR(t->resultGrid[c.row][c.column], nearest, 1e-12) << c.row << " " << c.column;
  }
  EXPECT_EQ(p->resultGrid[1][1], N);
}

// The inputs of a step share one cell loop; what they give must be what they give one after the
// other: the statistics of every input go through the zone records that all inputs share, and
// the warnings of cells without a station keep their place after each input's progress line.
TEST(MeteoExampleBasin, InputsTogetherGiveWhatTheyGiveOneAfterTheOther) {
  auto basin = RealBasin();
  MeteoBasin& b = *basin;
  struct Run {
    std::vector<std::unique_ptr<meteointerpol>> inputs;
    std::vector<std::vector<double>> cells;
    std::vector<std::string> lines, tables;
  };
  // Both runs use the same input names, since the names appear in the lines that are compared. The
  // tag goes into the statistics file names alone, so that the second run does not write into the
  // tables of the first.
  auto make = [&](const std::string& tag) {
    Run run;
    MeteoSection rain;
    rain.name = "precipitation";
    rain.stationLines = {Example("precipitation.dat")};
    rain.line3 = "none";
    rain.maxDistance = 6000; // some cells have no station: a warning per step
    MeteoSection warm;
    warm.name = "temperature_max";
    warm.method = 12;
    warm.stationLines = {Example("temperature_max.dat")};
    warm.line3 = "-0.0065";
    MeteoSection wind;
    wind.name = "wind_speed";
    wind.method = 4;
    wind.stationLines = {Example("wind_speed.dat")};
    wind.line3 = "none";
    for (MeteoSection* s : {&rain, &warm, &wind}) {
      s->statistics = s->name + tag + ".txt";
      s->statisticsCode = 2001;
      int status = -1;
      run.inputs.push_back(b.Make(s->Text(), &status));
      EXPECT_EQ(status, 0) << testing::PrintToString(b.diag.Lines());
      run.inputs.back()->SetWarnings(1);
    }
    return run;
  };
  // Makes three daily steps and then deletes the inputs, so a run can go through here once. The
  // first day is loaded when the inputs are made, and reading starts with the second.
  auto steps = [&](Run& run, bool together, int threads) {
    omp_set_num_threads(threads);
    // Remembers how many lines exist already, so that the messages from making the inputs and from
    // the other run stay out of the comparison.
    const std::size_t before = b.diag.Lines().size();
    for (int day = 1; day <= 3; ++day) {
      if (day > 1)
        for (auto& m : run.inputs)
          m->ReadDataForDate();
      long h, d, mo, y;
      run.inputs.front()->GetActualDate(&h, &d, &mo, &y);
      std::vector<meteointerpol*> inputs;
      for (auto& m : run.inputs)
        inputs.push_back(m.get());
      if (together)
        meteointerpol::InterpolateTogether(inputs, h, d, mo, y);
      else
        for (meteointerpol* m : inputs)
          m->InterpolateTimeStep(h, d, mo, y);
      // The result grids are overwritten by the next day and have to be copied now. Entry k
      // belongs to day k / 3 + 1 and input k % 3: k = 4 is the temperature of the second day.
      for (meteointerpol* m : inputs)
        run.cells.push_back(Cells(b, *m));
    }
    const std::vector<std::string> lines = b.diag.Lines();
    run.lines.assign(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    for (auto& m : run.inputs) {
      m->FlushBuffers();
      m->DeleteModule();
    }
    // The thread count holds for the whole process, so it is set back for the tests that follow.
    omp_set_num_threads(omp_get_num_procs());
  };
  Run apart = make("_apart"), together = make("_together");
  steps(apart, false, 1);
  steps(together, true, 4);
  for (Run* run : {&apart, &together})
    for (const char* name : {"precipitation", "temperature_max", "wind_speed"})
      run->tables.push_back(torrix::test::ReadFile(
          b.dir.File(std::string(name) + (run == &apart ? "_apart" : "_together") + ".txt")));

  ASSERT_EQ(apart.cells.size(), together.cells.size());
  // Compares the bytes, not the values within a tolerance: sharing the loop among 4 threads must
  // not change even the last bit.
  for (std::size_t k = 0; k < apart.cells.size(); ++k)
    EXPECT_EQ(std::memcmp(apart.cells[k].data(), together.cells[k].data(),
                          apart.cells[k].size() * sizeof(double)),
              0)
        << k;
  EXPECT_EQ(apart.tables, together.tables);
  EXPECT_EQ(apart.lines, together.lines);
  // Each input's table holds its own values: the wind's zone mean is a station's value.
  EXPECT_NE(apart.tables[0], apart.tables[2]);
  // The rain input with its 6000 m radius leaves cells without a station on each of the three
  // days, which gives three warnings.
  EXPECT_EQ(
      std::count_if(apart.lines.begin(), apart.lines.end(),
                    [](const std::string& l) { return l.find("cells hold nodata") != l.npos; }),
      3);
}

// An input at another date ends the step with code 52, after the inputs before it have made
// their whole step, as when they run one after the other.
TEST(MeteoTimeStep, InputsTogetherStopAtAnInputOfAnotherDate) {
  auto basin = SmallMeteoBasin();
  MeteoBasin& b = *basin;
  b.Write("stations.txt", ThreeStations({"2012 1 1 24 1 2 3", "2012 1 2 24 4 5 6"}));
  auto t = MakeInput(b, Section(b, 1));
  MeteoSection rain = Section(b, 1);
  rain.name = "precipitation";
  int status = -1;
  auto p = b.Make(rain.Text(), &status);
  ASSERT_EQ(status, 0);
  // Only the temperature is read on; the precipitation stays at 1 January. The order in the list
  // matters: the temperature comes first and must have finished its step, result and progress line
  // included, when the code is thrown.
  t->ReadDataForDate();
  long h, d, mo, y;
  t->GetActualDate(&h, &d, &mo, &y);
  EXPECT_EQ(ThrownCode([&] {
              meteointerpol::InterpolateTogether({t.get(), p.get()}, h, d, mo, y);
            }),
            52);
  // Stations 1 and 3 are equally far from this cell and hold 4 and 6, so their influence cancels
  // out and the result is 5 whatever the radius.
  EXPECT_EQ(t->resultGrid[2][2], 5.0); // the station at the cell's centre, on 2 January
  EXPECT_EQ(CountLines(b, 4, "         temperature 2.1.2012 24. h "), 1);
}

TEST(MeteoExampleBasin, ResultsDoNotDependOnTheThreadCount) {
  auto basin = RealBasin();
  MeteoBasin& b = *basin;
  // Stations of the example and more, spread over the watershed, with a regression fit.
  std::vector<double> z, x, y;
  std::string row = "2012 1 1 24";
  // The multipliers scatter the 20 stations over rows and columns 20 to 199. The values fall by
  // 0.006 per metre with a small disturbance, so the fit is not exact: station 1 at 240 m has 15 -
  // 1.44 + 0.1 = 13.66.
  for (int k = 0; k < 20; ++k) {
    const int r = 20 + (k * 37) % 180, c = 20 + (k * 53) % 180;
    z.push_back(200 + 40 * k);
    x.push_back(b.CellX(c));
    y.push_back(b.CellY(r));
    row += " " + std::to_string(15.0 - 0.006 * (200 + 40 * k) + 0.1 * (k % 3));
  }
  b.Write("stations.txt", StationFileText(z, x, y, {row}));
  for (int method : {1, 11, 12}) {
    MeteoSection s = Section(b, method);
    s.name = "var" + std::to_string(method);
    // A broken exponent together with a rotated and shortened axis gives weights that are not
    // round numbers, so a different order of summation could show in the last bits.
    s.weight = 1.7;
    s.slope = 20;
    s.ratio = 0.7;
    std::vector<std::vector<double>> results;
    for (int threads : {1, 8}) {
      omp_set_num_threads(threads);
      auto m = MakeInput(b, s);
      // Method 11 needs the regression fitted to the stations before its step.
      if (method == 11) m->CalcRegressionFromStations(0);
      StepInput(*m);
      results.push_back(Cells(b, *m));
      m->DeleteModule();
    }
    omp_set_num_threads(omp_get_num_procs());
    EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(double)),
              0)
        << method;
    // Makes sure that the equal bytes are those of a filled watershed and not of two grids full of
    // nodata.
    EXPECT_GT(std::count_if(results[0].begin(), results[0].end(), [](double v) { return v != N; }),
              15000);
  }
}

} // namespace
