// The land-use parameters of a record for a date and a cell: the calendar, the fix points with
// the altitude shift and the dynamic start, the year wrap, the per-cell start days of methods 5
// and 6, the monthly resistances of one-line entries and the vegetation period of the balance.
#include "tables/landusetable.h"

#include "core/calendar.h"
#include "tests/tables/controlfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <omp.h>

namespace {

using torrix::test::ControlFile;
using torrix::test::DiagCapture;
using torrix::test::Fatal;
using torrix::test::ThrownCode;

const std::string kHead = "RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;";
const std::string kPhenology = " F* = 10; DP1_t1_dorm = 60; DP1_T_Bf = 5; JDReset_TStart = 300; "
                               "maxStartJDforDP1 = 150;";

// A block entry of the method with the sample days, the values of every list and the shifts.
std::string Entry(int code, const std::string& method, const std::string& days,
                  const std::string& values, const std::string& shifts,
                  const std::string& more = "") {
  std::string items = kHead + " JulDays = " + days + ";";
  for (const char* list : {"Albedo", "rsc", "LAI", "Z0", "VCF", "RootDepth", "n-factor"})
    items += std::string(" ") + list + " = " + values + ";";
  items += " AltDep = " + shifts + ";" + more;
  return std::to_string(code) + " type" + std::to_string(code) + " { method = " + method + "; " +
         items + " }\n";
}

// The table of the entries, read from a control file that lives as long as the table.
struct Table {
  explicit Table(const std::vector<std::string>& entries) : file(Section(entries)) {
    table = torrix::ReadLanduseTable(file.reader, 2);
  }
  static std::string Section(const std::vector<std::string>& entries) {
    std::string text = "[landuse_table]\n" + std::to_string(entries.size()) + "\n";
    for (const std::string& entry : entries)
      text += entry;
    return text + "[next]\n";
  }
  landuse_table_entry& operator[](int k) { return (*table)[static_cast<std::size_t>(k)]; }
  diagstream* log() { return file.diag.Stream(); }

  ControlFile file;
  std::unique_ptr<std::vector<landuse_table_entry>> table;
};

// A per-cell array of one layer, one row and some columns: [layer][row][column].
struct CellArray {
  explicit CellArray(std::vector<double> values) : cells(std::move(values)) {
    cells.insert(cells.begin(), 0.0);
    rows = {nullptr, cells.data()};
    layers = {nullptr, rows.data()};
  }
  double*** get() { return layers.data(); }
  std::vector<double> cells;
  std::vector<double*> rows;
  std::vector<double**> layers;
};

// A per-cell stack of one cell (layer 1, row 1, column 1) with the levels given.
struct CellStack {
  explicit CellStack(std::vector<double> levels) : levels(std::move(levels)) {
    columns = {nullptr, this->levels.data()};
    rows = {nullptr, columns.data()};
    layers = {nullptr, rows.data()};
  }
  double**** get() { return layers.data(); }
  std::vector<double> levels;
  std::vector<double*> columns;
  std::vector<double**> rows;
  std::vector<double***> layers;
};

TEST(LanduseDate, DayOfYearTakesFebruaryFromTheDatesOwnYear) {
  Table t({Entry(1, "VariableDayCount", "1 366", "1 2", "0 0")});
  struct Case {
    int day, month, year;
    int expected; // day of the year, or the code thrown
  };
  const Case cases[] = {
      {1, 3, 2000, 61},    {29, 2, 2000, 60}, {1, 3, 1900, 60},
      {1, 3, 2004, 61},    {1, 3, 2100, 60},  {31, 12, 2001, 365},
      {31, 12, 2000, 366}, {0, 1, 2001, 0},   {32, 12, 2000, 150}, // 367: no day of any year
      {32, 12, 2001, 366},
  };
  for (const Case& c : cases) {
    int got = 0;
    const int code = ThrownCode([&] { got = t[1].DayOfYear(c.day, c.month, c.year); });
    EXPECT_EQ(code != 0 ? code : got, c.expected) << c.day << "." << c.month << "." << c.year;
  }
}

TEST(LanduseDate, ValuesByJulianDay) {
  Table t({Entry(1, "VariableDayCount", "60 300", "1 3", "0 0"),
           Entry(2, "VariableDayCount", "100 200", "1 3", "0.02 0.02"),
           Entry(3, "VariableDayCount", "100 200 366", "1 3 5", "0.01 -0.01 0")});
  struct Case {
    const char* what;
    int entry;
    double altitude; // [m]
    int day;
    double expected;
    int fixPoint0;
  };
  const Case cases[] = {
      // Across the year end: from the last sample day of the year before (300 - 366 = -66).
      {"after the last sample day", 1, 400, 330, 3.0 - 2.0 * 30.0 / 126.0, -66},
      {"before the first sample day", 1, 400, 30, 3.0 - 2.0 * 96.0 / 126.0, -66},
      {"on a sample day", 1, 400, 60, 1.0, -66},
      // 1000 m above 400 m at 0.02 days per metre: 20 days later.
      {"shifted up", 2, 1400, 120, 1.0, -166},
      {"shifted, halfway", 2, 1400, 170, 2.0, -166},
      // -0.02 days is cut towards zero: no shift below 400 m until a whole day.
      {"a fraction of a day", 2, 399, 100, 1.0, -166},
      {"a day earlier", 2, 350, 99, 1.0, -166},
      // Fix point 0 stays the unshifted last day - 366, whatever the shift of the last day.
      {"shifts in both directions", 3, 500, 101, 1.0, 0},
      {"", 3, 500, 199, 3.0, 0},
  };
  for (const Case& c : cases) {
    const landuse_table_entry& e = t[c.entry];
    EXPECT_NEAR(e.LAIAtJulianDay(t.log(), c.day, 1, 1, 1, c.altitude), c.expected, 1e-12) << c.what;
    EXPECT_EQ(e.ComputeFixPoints(t.log(), -1, c.altitude), c.fixPoint0) << c.what;
  }
  // The date operations take the day of the date's own year.
  EXPECT_EQ(t[1].LAIAtDate(t.log(), 1, 3, 2000, 1, 1, 1, 400),
            t[1].LAIAtJulianDay(t.log(), 61, 1, 1, 1, 400));
  EXPECT_EQ(t[1].LAIAtDate(t.log(), 1, 3, 2001, 1, 1, 1, 400), 1.0);
  EXPECT_EQ(t[1].LAIAtDate(t.log(), 29, 2, 2000, 1, 1, 1, 400), 1.0);
  EXPECT_EQ(ThrownCode([&] { t[1].LAIAtDate(t.log(), 32, 12, 2000, 1, 1, 1, 400); }), 150);
}

TEST(LanduseDate, AFixPointBeyondTheYearIsRefusedWithTheCell) {
  Table t({Entry(4, "VariableDayCount", "100 360", "1 3", "0 0.01")});
  const landuse_table_entry& e = t[1];
  EXPECT_EQ(ThrownCode([&] { e.LAIAtJulianDay(t.log(), 150, 1, 1, 1, 1400); }), 152);
  EXPECT_EQ(ThrownCode([&] { e.RootDepthAtJulianDay(t.log(), 150, 2, 7, 9, 1400); }), 152);
  const std::string fixPoint = "\n---ERROR--\naltitude correction resulted in a Julian day of 370 "
                               "for fix point 2 (JD should be between 1 and 366)";
  EXPECT_EQ(t.file.Lines(),
            Fatal({fixPoint, fixPoint,
                   "Coordinates: i=7, j=9\nLayer=2\nAltitude=1400m\nJulday=150\nLanduse Code=4\n"
                   "TStart=-1"}));
  // At 1000 m the last day is 366, the last one allowed.
  EXPECT_EQ(e.LAIAtJulianDay(t.log(), 366, 1, 1, 1, 1000), 3.0);
}

TEST(LanduseDate, TheDynamicStartMovesTheSampleDaysAfterIt) {
  const std::string days = "30 -1 20 300 366", values = "1 2 4 3 5";
  Table t({Entry(1, "DynamicPhenology_1", days, values, "0 0 0 0 0", kPhenology)});
  landuse_table_entry& e = t[1];
  // Without a start day every value from the sample before the start on is that sample's.
  for (int day : {31, 100, 250, 310})
    EXPECT_EQ(e.LAIAtJulianDay(t.log(), day, 1, 1, 1, 400), 1.0) << day;
  EXPECT_NEAR(e.LAIAtJulianDay(t.log(), 15, 1, 1, 1, 400), 5.0 + (1.0 - 5.0) * 15.0 / 30.0, 1e-12);
  // With the cell's start on day 100: fix points 30, 100, 120, 300, 366.
  CellArray start({100.0, 350.0});
  e.SetPhenoStart(start.get());
  EXPECT_EQ(e.LAIAtJulianDay(t.log(), 100, 1, 1, 1, 400), 1.0); // the start day itself
  EXPECT_EQ(e.LAIAtJulianDay(t.log(), 110, 1, 1, 1, 400), 3.0);
  EXPECT_EQ(e.LAIAtJulianDay(t.log(), 210, 1, 1, 1, 400), 3.5);
  EXPECT_EQ(e.FixPoint(3, 100, 400), 120);
  // A start day that moves the day after it beyond the year.
  EXPECT_EQ(ThrownCode([&] { e.LAIAtJulianDay(t.log(), 10, 1, 1, 2, 400); }), 152);
  EXPECT_EQ(t.file.Lines(),
            Fatal({"\n---ERROR--\ndynamic phenology (method 1 or 2 after TStart) resulted in a "
                   "Julian day of 370 for fix point 3 (JD should be between 1 and 366)"}));
  // The fallback start puts the day after the start on maxStartJDforDP1 (150 - 20).
  e.InitDynamicStart(1, 5, 2001);
  EXPECT_EQ(e.GetTStart(), -1);
  EXPECT_TRUE(e.IsDynamicStartInitialised());
  e.InitDynamicStart(15, 6, 2001);
  EXPECT_EQ(e.GetTStart(), 130);
}

TEST(LanduseDate, CellStartDaysOfMethods5And6) {
  const std::string dp4 = kPhenology + " DP4_t0_dorm = 250; DP4_t1_dorm = 40; DP4_T0 = 1; DP4_T1 = "
                                       "2; DP4_Par_a = 3; DP4_Par_b = 4; DP4_T_xylstop = 5.5; "
                                       "DP4_t_xs1 = 260; DP4_SPSLF = 4;";
  Table t({Entry(1, "DynamicPhenology_4", "30 -1 20 300 366", "1 2 4 3 5", "0 0 0 0 0", dp4),
           Entry(2, "DynamicPhenology_3", "1 80 200 300 366", "1 2 4 3 5", "0 0 0 0 0",
                 kPhenology + " ForcingThreshold = 0 0 150 0 0;")});
  landuse_table_entry& six = t[1];
  CellStack started({0, 30, 100, 120, 300, 366, 0});
  six.SetMultipleStartTimes(started.get(), 5);
  EXPECT_EQ(six.LAIAtJulianDay(t.log(), 110, 1, 1, 1, 400), 3.0);
  EXPECT_EQ(six.LAIAtJulianDay(t.log(), 366, 1, 1, 1, 400), 5.0);
  // A sample day not reached yet holds the value of the sample before it: it is no day to
  // run towards.
  CellStack waiting({0, 30, -1, 20, 300, 366, 0});
  six.SetMultipleStartTimes(waiting.get(), 5);
  for (int day : {31, 110, 299})
    EXPECT_EQ(six.LAIAtJulianDay(t.log(), day, 1, 1, 1, 400), 1.0) << day;

  // Method 5 runs over the forcing between the threshold of the running sample day (level 0)
  // and that of the next.
  landuse_table_entry& five = t[2];
  CellStack forcing({50, 1, 80, -1, 300, 366, 0});
  CellArray sum({100.0});
  five.SetMultipleStartTimes(forcing.get(), 5);
  five.SetSumOfForcingUnits(sum.get());
  EXPECT_EQ(five.LAIAtJulianDay(t.log(), 120, 1, 1, 1, 400), 3.0);
  EXPECT_EQ(five.LAIAtJulianDay(t.log(), 40, 1, 1, 1, 400), 1.0 + 39.0 / 79.0);
}

TEST(LanduseDate, MonthlyResistancesRunOverTheTrueDaysBetweenMidMonths) {
  Table t({"3 grass 0.2 10 20 30 40 50 60 70 80 90 100 110 120 20 120 240 340 1 4 3 1 0.02 0.1 "
           "0.08 0.02 0.5 0.9 0.8 0.5 0.2 0.6 0.5 0.2 1.5 4.2\n"});
  const landuse_table_entry& e = t[1];
  auto rsc = [&](int day, int month, int year) {
    return e.RscAtDate(t.log(), day, month, year, 1, 1, 1, 400);
  };
  struct Case {
    int day, month, year;
    double expected;
  };
  const Case cases[] = {
      {20, 2, 2001, 20 + 10 * 5.0 / 28},   {20, 2, 2000, 20 + 10 * 5.0 / 29},
      {28, 2, 2001, 20 + 10 * 13.0 / 28},  {1, 3, 2001, 20 + 10 * 14.0 / 28},
      {14, 3, 2001, 20 + 10 * 27.0 / 28},  {15, 3, 2001, 30},
      {1, 1, 2001, 120 - 110 * 17.0 / 31}, {31, 12, 2001, 120 - 110 * 16.0 / 31},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(rsc(c.day, c.month, c.year), c.expected, 1e-12)
        << c.day << "." << c.month << "." << c.year;
  // Day by day the value moves by one day's share of its interval, across every month end.
  for (int year : {2000, 2001}) {
    double before = rsc(31, 12, year - 1);
    for (int month = 1; month <= 12; ++month)
      for (int day = 1; day <= torrix::DaysInMonth(month, year); ++day) {
        const double now = rsc(day, month, year);
        EXPECT_LE(std::abs(now - before), 110.0 / 31.0 + 1e-9) << day << "." << month;
        if (month >= 2 && month <= 11) { // rising from 15 January to 15 December
          EXPECT_GT(now, before) << day << "." << month;
          EXPECT_LE(now - before, 10.0 / 28.0 + 1e-9) << day << "." << month;
        }
        before = now;
      }
  }
  // By day of the year in a common year: day 366 counts as 1 January again, 0 as 1 January.
  EXPECT_EQ(e.RscAtJulianDay(t.log(), 366, 1, 1, 1, 400), rsc(1, 1, 2001));
  EXPECT_EQ(e.RscAtJulianDay(t.log(), 0, 1, 1, 1, 400), rsc(1, 1, 2001));
  EXPECT_EQ(e.RscAtJulianDay(t.log(), 60, 1, 1, 1, 400), rsc(1, 3, 2001));
  EXPECT_EQ(e.RsEvaporationAtJulianDay(t.log(), 74, 1, 1, 1, 400), 30.0);
  EXPECT_EQ(e.RsInterceptionAtDate(t.log(), 15, 3, 2001, 1, 1, 1, 400), 20.0);
  EXPECT_EQ(ThrownCode([&] { e.RscAtJulianDay(t.log(), -5, 1, 1, 1, 400); }), 153);
  EXPECT_EQ(ThrownCode([&] { rsc(1, 13, 2001); }), 154);
  EXPECT_EQ(ThrownCode([&] { rsc(1, 0, 2001); }), 154);
}

TEST(LanduseDate, VegetationPeriodOfTheBalance) {
  const std::string period = " StartVegetationPeriodForBalance = 2; StopVegetationPeriodForBalance "
                             "= 4;";
  Table t({Entry(1, "VariableDayCount", "1 120 240 366", "1 2 3 4", "0 0 0 0", period),
           Entry(2, "VariableDayCount", "1 120 240 366", "1 2 3 4", "0 0 0 0",
                 " StopVegetationPeriodForBalance = 3;"),
           Entry(3, "VariableDayCount", "1 120 240 366", "1 2 3 4", "0 0 0 0")});
  struct Case {
    int entry, day;
    double period, stop;
  };
  const Case cases[] = {
      {1, 120, 120, -1}, {1, 150, -1, -1}, {1, 240, 240, -1}, {1, 100, -1, -1},
      {2, 240, 0, 240},  {2, 241, 0, -1},  {3, 240, 0, 0},
  };
  for (const Case& c : cases) {
    const landuse_table_entry& e = t[c.entry];
    EXPECT_EQ(e.VegetationPeriodDay(t.log(), c.day, 1, 1, 1, 400), c.period)
        << c.entry << "/" << c.day;
    EXPECT_EQ(e.VegetationStopDay(t.log(), c.day, 1, 1, 1, 400), c.stop) << c.entry << "/" << c.day;
  }
  // 29 April is day 119 of 2001 but day 120 of 2000.
  EXPECT_EQ(t[1].VegetationPeriodDayAtDate(t.log(), 29, 4, 2001, 1, 1, 1, 400), -1.0);
  EXPECT_EQ(t[1].VegetationPeriodDayAtDate(t.log(), 29, 4, 2000, 1, 1, 1, 400), 120.0);
}

TEST(LanduseDate, NFactorOverTheSampleDaysAsRead) {
  Table t({Entry(1, "VariableDayCount", "1 120 240 366", "0.5 0.6 0.7 0.8", "0.05 0.05 0 0")});
  const landuse_table_entry& e = t[1];
  EXPECT_NEAR(e.NFactorAtJulianDay(t.log(), 180), 0.65, 1e-12);
  EXPECT_NEAR(e.NFactorAtDate(t.log(), 29, 6, 2001, 1, 1, 1, 2000), 0.65, 1e-12);
  EXPECT_EQ(e.NFactorAtJulianDay(t.log(), 1), 0.5);
  EXPECT_EQ(e.NFactorAtJulianDay(t.log(), 0), 0.8); // day 0 is day 366 of the year before
  EXPECT_NEAR(e.NFactorAtJulianDay(t.log(), 300), 0.7 + 0.1 * 60.0 / 126.0, 1e-12);
}

// Many threads evaluate one record for cells with different start days at once; each gets
// the value of its own cell.
TEST(LanduseDate, ConcurrentCallsOnOneRecordKeepTheirCells) {
  Table t({Entry(1, "DynamicPhenology_1", "30 -1 20 300 366", "1 2 4 3 5", "0 0 0 0.01 0",
                 kPhenology)});
  const int kCells = 4000;
  std::vector<double> starts(kCells);
  for (int c = 0; c < kCells; ++c)
    starts[static_cast<std::size_t>(c)] = 31 + c % 200;
  CellArray start(starts);
  landuse_table_entry& e = t[1];
  e.SetPhenoStart(start.get());
  std::vector<double> serial(kCells + 1), parallel(kCells + 1);
  for (int c = 1; c <= kCells; ++c)
    serial[static_cast<std::size_t>(c)] = e.LAIAtJulianDay(t.log(), 140, 1, 1, c, 300.0 + c);
  const int threads = omp_get_max_threads();
  omp_set_num_threads(8);
#pragma omp parallel for schedule(dynamic, 7) default(none) shared(e, t, parallel, kCells)
  for (int c = 1; c <= kCells; ++c)
    parallel[static_cast<std::size_t>(c)] = e.LAIAtJulianDay(t.log(), 140, 1, 1, c, 300.0 + c);
  omp_set_num_threads(threads);
  EXPECT_EQ(parallel, serial);
}

} // namespace
