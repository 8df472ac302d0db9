// Classes of cells that share the land-use parameters of a day: the values of a class are bit for
// bit those of each of its cells' own evaluations, on every day of a leap and a common year, for
// block entries with sample days shifted either way by altitude, across the year end and over
// the vegetation period of the balance, and for one-line entries with monthly resistances.
#include "tables/landuseclasses.h"

#include "core/calendar.h"
#include "tables/landusetable.h"
#include "tests/tables/controlfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using torrix::LanduseClasses;
using torrix::LanduseDayValues;
using torrix::test::ControlFile;

// A land-use table read from its section; entry k is the k-th line.
struct Table {
  explicit Table(const std::string& entries, int count)
      : file("[landuse_table]\n" + std::to_string(count) + "\n" + entries + "[next]\n") {
    table = torrix::ReadLanduseTable(file.reader, 2);
  }
  const landuse_table_entry& operator[](int k) const {
    return (*table)[static_cast<std::size_t>(k)];
  }
  ControlFile file;
  std::unique_ptr<std::vector<landuse_table_entry>> table;
};

const std::string kHead = "RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;";

// 1: sample days shifted later and earlier with height, a vegetation period of the balance
//    from sample day 2 to 4, the year wrapping from day 330 to day 40;
// 2: one-line entry (monthly resistances, the form's own shift of 1/40 day per metre);
// 3: unshifted, with a sample day that is reached at 366 only.
const std::string kEntries =
    "1 beech { method = VariableDayCount; " + kHead +
    " JulDays = 40 110 150 250 330; Albedo = 0.15 0.16 0.2 0.18 0.15; rsc = 300 250 90 110 300; "
    "rs_interception = 80 70 60 70 80; rs_evaporation = 200 180 150 170 200; "
    "LAI = 0.6 1.1 5.2 4.4 0.6; Z0 = 1.1 1.2 1.9 1.8 1.1; VCF = 0.7 0.75 0.98 0.95 0.7; "
    "RootDepth = 0.9 1.1 1.4 1.4 0.9; AltDep = 0 0.011 0.023 -0.017 -0.003; "
    "StartVegetationPeriodForBalance = 2; StopVegetationPeriodForBalance = 4; }\n"
    "2 crop 0.2 80 80 80 70 60 60 60 60 70 80 80 90 20 120 240 340 1 4 3 1 0.02 0.1 0.08 0.02 "
    "0.5 0.9 0.8 0.5 0.2 0.6 0.5 0.2 1.5 4.2\n"
    "3 meadow { method = VariableDayCount; " +
    kHead +
    " JulDays = 1 90 200 366; Albedo = 0.2 0.22 0.24 0.2; rsc = 80 60 50 80; LAI = 1 3 3.5 1; "
    "Z0 = 0.02 0.05 0.06 0.02; VCF = 0.4 0.8 0.9 0.4; RootDepth = 0.2 0.4 0.45 0.2; "
    "AltDep = 0 0 0 0; StartVegetationPeriodForBalance = 3; StopVegetationPeriodForBalance = 1; "
    "}\n";

// The cell's own evaluations, in the order of the fields.
std::vector<double> OwnValues(const landuse_table_entry& e, diagstream* log, int julianDay, int day,
                              int month, int year, double altitude) {
  // The cell's address (layer 2, row 7, column 9) is never read by these entries.
  return {e.AlbedoAtJulianDay(log, julianDay, 2, 7, 9, altitude),
          e.RsEvaporationAtDate(log, day, month, year, 2, 7, 9, altitude),
          e.RootDepthAtJulianDay(log, julianDay, 2, 7, 9, altitude),
          e.LAIAtJulianDay(log, julianDay, 2, 7, 9, altitude),
          e.VCFAtJulianDay(log, julianDay, 2, 7, 9, altitude),
          e.RscAtDate(log, day, month, year, 2, 7, 9, altitude),
          e.RsInterceptionAtDate(log, day, month, year, 2, 7, 9, altitude),
          e.RoughnessAtJulianDay(log, julianDay, 2, 7, 9, altitude),
          e.VegetationPeriodDay(log, julianDay, 2, 7, 9, altitude),
          e.VegetationStopDay(log, julianDay, 2, 7, 9, altitude)};
}

std::vector<double> ClassValues(const LanduseDayValues& v) {
  return {v.albedo,
          v.evaporationResistance,
          v.rootDepth,
          v.leafAreaIndex,
          v.vegetationCover,
          v.canopyResistance,
          v.interceptionResistance,
          v.roughness,
          v.vegetationPeriodDay,
          v.vegetationStopDay};
}

TEST(LanduseClasses, ClassValuesAreTheCellsOwnEvaluationsOnEveryDay) {
  Table t(kEntries, 3);
  LanduseClasses classes(*t.table);
  struct Cell {
    int code;
    double altitude; // [m]
    int shared;      // its class
  };
  std::vector<Cell> cells;
  std::set<std::vector<double>> shifts; // the distinct shifts of every entry
  for (int code = 1; code <= 3; ++code)
    for (double altitude = 0.0; altitude <= 1500.0; altitude += 13.7) {
      const landuse_table_entry& e = t[code];
      std::vector<double> key{static_cast<double>(code)};
      for (int i = 1; i <= e.sampleDayCount; ++i)
        key.push_back(std::trunc((altitude - 400.0) * e.AltDep[static_cast<std::size_t>(i)]));
      shifts.insert(key);
      cells.push_back({code, altitude, classes.ClassOf(code, altitude)});
    }
  // Cells alike in land use and shifts share a class, and only they.
  EXPECT_EQ(classes.Count(), static_cast<int>(shifts.size()));
  EXPECT_LT(classes.Count(), static_cast<int>(cells.size()) / 3);

  long compared = 0;
  for (int year : {2000, 2001})
    for (int month = 1; month <= 12; ++month)
      for (int day = 1; day <= torrix::DaysInMonth(month, year); ++day) {
        const int julianDay = torrix::DayOfYear(day, month, year);
        classes.EvaluateDay(t.file.diag.Stream(), julianDay, day, month, year);
        for (const Cell& c : cells) {
          const LanduseDayValues& v = classes.Day(c.shared);
          ASSERT_TRUE(v.valid) << c.code << " at " << c.altitude << " m";
          ASSERT_EQ(ClassValues(v), OwnValues(t[c.code], t.file.diag.Stream(), julianDay, day,
                                              month, year, c.altitude))
              << "entry " << c.code << " at " << c.altitude << " m on " << day << "." << month
              << "." << year;
          ++compared;
        }
      }
  EXPECT_EQ(compared, (366 + 365) * static_cast<long>(cells.size()));
  EXPECT_TRUE(t.file.Lines().empty());
}

// A class whose fix points leave the year has no values, and nothing is written: its cells
// evaluate themselves, so that the failure names the cell. Methods with per-cell state share
// nothing.
TEST(LanduseClasses, AClassBeyondTheYearIsLeftToItsCells) {
  Table t("1 late { method = VariableDayCount; " + kHead +
              " JulDays = 100 360; Albedo = 0.2 0.2; rsc = 50 50; LAI = 1 3; Z0 = 0.1 0.1; "
              "VCF = 0.5 0.5; RootDepth = 0.5 0.5; AltDep = 0 0.01; }\n"
              "2 wood { method = DynamicPhenology_1; " +
              kHead +
              " JulDays = 30 -1 20 300 366; Albedo = 0.1 0.1 0.1 0.1 0.1; rsc = 9 9 9 9 9; "
              "LAI = 1 2 4 3 1; Z0 = 1 1 1 1 1; VCF = 0.6 0.6 0.6 0.6 0.6; RootDepth = 1 1 1 1 1; "
              "AltDep = 0 0 0 0 0; F* = 10; DP1_t1_dorm = 60; DP1_T_Bf = 5; JDReset_TStart = 300; "
              "maxStartJDforDP1 = 150; }\n",
          2);
  ASSERT_TRUE(t.file.Lines().empty());
  LanduseClasses classes(*t.table);
  const int high = classes.ClassOf(1, 1400.0); // last sample day 360 + 10
  const int low = classes.ClassOf(1, 1000.0);  // 360 + 6
  classes.EvaluateDay(t.file.diag.Stream(), 150, 29, 5, 2001);
  EXPECT_FALSE(classes.Day(high).valid);
  EXPECT_TRUE(classes.Day(low).valid);
  EXPECT_NEAR(classes.Day(low).leafAreaIndex, 1.0 + 2.0 * 50.0 / 266.0, 1e-12);
  EXPECT_TRUE(t.file.Lines().empty());
  EXPECT_TRUE(LanduseClasses::Shared(t[1]));
  EXPECT_FALSE(LanduseClasses::Shared(t[2]));
}

} // namespace
