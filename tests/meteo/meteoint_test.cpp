// The meteorological input: its section, its set-up errors, and the reading of station files,
// regression files and their end.
#include "meteo/meteoint.h"

#include "tests/meteo/meteofixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace {

using torrix::test::DiagCapture;
using torrix::test::MeteoBasin;
using torrix::test::MeteoSection;
using torrix::test::Section;
using torrix::test::SmallMeteoBasin;
using torrix::test::StationFileText;
using torrix::test::ThreeStations;

// The comparison is with the complete formatted line, level included, so a message that differs in
// one character or comes at another level counts as absent. The position among the captured lines
// does not matter.
bool HasLine(const MeteoBasin& b, int level, const std::string& text) {
  const std::vector<std::string> lines = b.diag.Lines();
  return std::find(lines.begin(), lines.end(), DiagCapture::Line(level, text)) != lines.end();
}

// The message of a value of the section refused at its line.
std::string Refused(MeteoBasin& b, const char* label, const char* value, int line,
                    const char* rule) {
  // The section name and the control file name are fixed here, so this text fits a section that is
  // still called "temperature" and was written by ControlFile. The value is given as text because
  // the message shows it in the module's own formatting, such as "1.5" or "-1".
  return std::string("error in control file, section [temperature], \"") + label + "\" " + value +
         " at line " + std::to_string(line) + " of " + b.dir.File("control.txt_0.$$$") +
         " is refused: " + rule;
}

// Every case starts from a basin, a station file and a method 1 section that set up without error,
// and then changes what its name says. The code and the message can therefore be traced to that
// change.
TEST(MeteoSetUp, RefusedSectionsAndFilesStopWithTheirCodeAndMessage) {
  struct Case {
    std::string what;
    // The change gets the basin as well as the section, because some refusals come from outside
    // the section: the start date, the content of the station file or an entry of the grid table.
    std::function<void(MeteoBasin&, MeteoSection&)> change;
    int code;
    // The text is built by a function because many messages quote paths in the basin's scratch
    // directory, and that basin is made only when the case runs.
    std::function<std::string(MeteoBasin&)> message; // FATAL text
  };
  // The first row is dated 1 January 2012, hour 24, the start date that the basin sets. Without a
  // row of that date the set-up would stop with code 51 before it reached a fault meant by a later
  // case.
  const std::string good = ThreeStations({"2012 1 1 24 1 2 3", "2012 1 2 24 4 5 6"});
  // A method number outside 1..12.
  auto MethodOutOfRange = [](int method) {
    // The two lambdas below copy the number, since they are called long after this function has
    // returned.
    return Case{"method " + std::to_string(method),
                [method](MeteoBasin&, MeteoSection& s) {
                  s.method = method;
                  s.line3.clear();
                },
                53,
                [method](MeteoBasin& b) {
                  return "error! interpolation method has to range from 1..12 (here: " +
                         std::to_string(method) +
                         ")\nthe method is the first line of [temperature], at line 2 of " +
                         b.dir.File("control.txt_0.$$$") +
                         "; the methods are 1 [idw], 2 [regression], 3 [idw+regression], 4 "
                         "[thiessen], 9 [grids], 10 and 11 [elevation regression from the "
                         "stations], 12 [thiessen with lapse rate]";
                }};
  };
  // The cases that use this text capture it by reference, so it has to be declared before the
  // table and live as long as the table does.
  const std::string kRegressionParameters =
      "error reading the required 5 or 6 regression parameters <lower inversion> <upper "
      "inversion> <tolerance> <overlap> <clusterrange> [<lapse rate above upper inversion>] for "
      "interpolation of temperature";
  const std::vector<Case> cases = {
      MethodOutOfRange(0),
      MethodOutOfRange(13),
      {"upper inversion not above the lower",
       [](MeteoBasin& b, MeteoSection& s) {
         // Section() replaces the whole default section, so the third line first holds valid
         // parameters of the method and is then overwritten. Equal inversions are the boundary
         // case: 1400 against 1400 is refused because the upper one has to lie strictly above.
         s = Section(b, 10);
         s.line3 = "1400 1400 200 0 50";
       },
       49,
       [](MeteoBasin& b) {
         return "the upper inversion 1400.000000 m must lie above the lower inversion 1400.000000 "
                "m in [temperature] of " +
                b.dir.File("control.txt_0.$$$") + ": \"1400 1400 200 0 50\"";
       }},
      {"four regression parameters",
       [](MeteoBasin& b, MeteoSection& s) {
         s = Section(b, 11);
         s.line3 = "1000 1400 200 0";
       },
       49, [&](MeteoBasin&) { return kRegressionParameters; }},
      {"method 10 with a regression file line",
       [](MeteoBasin& b, MeteoSection& s) {
         s = Section(b, 10);
         s.line3 = b.dir.File("r.txt");
       },
       49, [&](MeteoBasin&) { return kRegressionParameters; }},
      {"two lapse-rate values",
       [](MeteoBasin& b, MeteoSection& s) {
         // The third line of method 12 takes either the lapse rate alone or three values. Two
         // values, an inversion height without the rate above it, are neither form and are
         // refused.
         s = Section(b, 12);
         s.line3 = "-0.0065 1000";
       },
       49,
       [](MeteoBasin&) {
         return "error reading the required parameter \"lapse rate\" and/or optional parameters "
                "inversion_hight and fix upper lapse rate for interpolation of temperature";
       }},
      {"four GIF values",
       [](MeteoBasin& b, MeteoSection& s) {
         s = Section(b, 9);
         s.line3 = "1 2 3 4";
       },
       49,
       [](MeteoBasin&) {
         return "error reading the required 5 GIF-Mapping parameters f1 (default=8.916787e-5), x1 "
                "(0.0767528404), threshold (127), f2 (default=6.00e-006), x2 (0.098) for "
                "interpolation of temperature";
       }},
      // Values of the section that no interpolation can use.
      {"a negative scaling factor", [](MeteoBasin&, MeteoSection& s) { s.scaling = -1; }, 17,
       [](MeteoBasin& b) {
         // The line number follows from the order in which Text() writes: header 1, method 2,
         // station file 3, regression file 4, result grid 5, write code 6, scaling 7. A second
         // station line or an empty third line would shift this number and those of the cases
         // below.
         return Refused(b, "scaling factor", "-1", 7,
                        "every result is multiplied by it: a negative factor turns the values' "
                        "sign");
       }},
      {"a nodata bound of 0", [](MeteoBasin&, MeteoSection& s) { s.N = 0; }, 17,
       [](MeteoBasin& b) {
         return Refused(b, "nodata value", "0", 9,
                        "station values within -N to N are valid: the bound N must be above 0");
       }},
      {"a negative weight exponent", [](MeteoBasin&, MeteoSection& s) { s.weight = -2; }, 17,
       [](MeteoBasin& b) {
         return Refused(b, "idw-weight", "-2", 10,
                        "a negative weight exponent gives the farthest station the largest "
                        "weight");
       }},
      {"an inverse distance share of 1.5", [](MeteoBasin&, MeteoSection& s) { s.fraction = 1.5; },
       17,
       [](MeteoBasin& b) {
         return Refused(b, "fraction of idw", "1.5", 11,
                        "the share of the inverse distance weighting lies in 0 to 1");
       }},
      {"a search radius of 0", [](MeteoBasin&, MeteoSection& s) { s.maxDistance = 0; }, 17,
       [](MeteoBasin& b) {
         return Refused(b, "maximum distance", "0", 12,
                        "a station search radius [m] must be above 0");
       }},
      {"an upper limit below the lower one",
       [](MeteoBasin&, MeteoSection& s) {
         s.lowerLimit = 0;
         s.upperLimit = -5;
       },
       17,
       [](MeteoBasin& b) {
         return Refused(b, "upper limit of the results", "-5", 17,
                        "it lies below the lower limit 0: every result would be replaced");
       }},
      {"slope 91", [](MeteoBasin&, MeteoSection& s) { s.slope = 91; }, 54,
       [](MeteoBasin&) { return "anisotropy slope has to range from -90 to +90 degree \n"; }},
      {"ratio 0", [](MeteoBasin&, MeteoSection& s) { s.ratio = 0; }, 54,
       [](MeteoBasin&) { return "ratio of anisotropy has to range from +1 to >0 liegen"; }},
      {"ratio 1.2", [](MeteoBasin&, MeteoSection& s) { s.ratio = 1.2; }, 54,
       [](MeteoBasin&) { return "ratio of anisotropy has to range from +1 to >0 liegen"; }},
      {"station line too long",
       [](MeteoBasin& b, MeteoSection& s) {
         // The blanks alone exceed the 1200 characters that are read, whatever the length of the
         // scratch path. That path varies, so the expected message takes the length from the same
         // string instead of stating a number.
         s.stationLines = {b.dir.File("stations.txt") + std::string(1300, ' ') + "x"};
       },
       49,
       [](MeteoBasin& b) {
         const std::string line = b.dir.File("stations.txt") + std::string(1300, ' ') + "x";
         return "the line of the station data file name in [temperature] of " +
                b.dir.File("control.txt_0.$$$") + " is " + std::to_string(line.size()) +
                " characters long; at most 1200 are read: \"" + line.substr(0, 60) + "...\"";
       }},
      {"station file absent",
       [](MeteoBasin& b, MeteoSection& s) { s.stationLines = {b.dir.File("none.txt")}; }, 49,
       [](MeteoBasin& b) { return "\nerror opening " + b.dir.File("none.txt"); }},
      {"start date absent",
       [](MeteoBasin& b, MeteoSection&) {
         // The rows of the station file are from 2012, so the search for the start date runs to
         // the end of the file, which is what "(feof)" in the message records.
         b.settings.startDate = {24, 1, 1, 2013};
       },
       51,
       [](MeteoBasin& b) {
         return "\nfile " + b.dir.File("stations.txt") +
                " dosnt contain date 1.1.2013, hour 24(feof)!";
       }},
      {"text in a value column",
       [](MeteoBasin& b, MeteoSection&) {
         b.Write("stations.txt", ThreeStations({"2012 1 1 24 1 abc 3"}));
       },
       49,
       [](MeteoBasin& b) {
         return "error reading " + b.dir.File("stations.txt") +
                " (temperature): the row at line 5 holds a value of station 2 (column 6) that is "
                "no number: \"abc\"";
       }},
      {"unreadable scenario row",
       [](MeteoBasin&, MeteoSection& s) { s.scenario = "1\n0\n1\n100 200 1 2 x 4"; }, 48,
       [](MeteoBasin&) {
         // The columns of a scenario row count from its first number, so the two coordinates are
         // columns 1 and 2. In "100 200 1 2 x 4" the unreadable "x" is column 5.
         return "error! scenario-data row 1, column 5 in temperature: read error!";
       }},
      {"eleven scenario grids",
       [](MeteoBasin&, MeteoSection& s) {
         s.scenario = "1\n5\n";
         // Eleven names are one short of the twelve months, so the lookup fails at month 12, the
         // month that the message names.
         for (int m = 1; m <= 11; ++m)
           s.scenario += "grid" + std::to_string(m) + ".asc\n";
       },
       17,
       [](MeteoBasin&) {
         return "error in control file: scenario grid for month 12 in temperature not found!\n"
                "There have to be exactly 12 filenames after the sceario application mode\n"
                "referring to each of the 12 months if using scenario method 5.\nHowever, if "
                "methods 0..4 are used, NO FILENAMES are allowed there\n (for backwards "
                "compatibility reasons)";
       }},
      {"no RelCellArea", [](MeteoBasin& b, MeteoSection&) { b.table[6] = gridentry{}; }, 74,
       [](MeteoBasin&) {
         return "\n-----------------------------------------------------------\nTorrix-Kavel no "
                "longer works without a RelCellArea-Grid.\nIf this message appears, then "
                "something is wrong with the code,\nso please contact the author.\n"
                "-----------------------------------------------------------\n\n";
       }},
      {"no section", [](MeteoBasin&, MeteoSection& s) { s.name = "rain"; }, 17,
       [](MeteoBasin&) { return "error in control file, [temperature]; (EOF)not found!"; }},
  };
  for (const Case& c : cases) {
    auto basin = SmallMeteoBasin();
    MeteoBasin& b = *basin;
    // The file has to exist before the change is applied, since a case may replace it with its own
    // content.
    b.Write("stations.txt", good);
    MeteoSection s = Section(b, 1);
    c.change(b, s);
    // No case expects -1, so a set-up that left the status untouched would fail the comparison
    // below.
    int status = -1;
    // The free entry is looked up after the change on purpose. The case without RelCellArea
    // empties entry 6, which makes 6 the first free entry; a value taken before the change would
    // be 7 and the final comparison would fail.
    const int free = b.FirstFree();
    // The section name is passed explicitly for the case that renames its section to "rain". Left
    // to itself, Make would take the name from the brackets, look for "rain" and find it.
    auto m = b.Make(s.Text(), &status, "temperature");
    EXPECT_EQ(status, c.code) << c.what;
    EXPECT_TRUE(HasLine(b, 0, c.message(b))) << c.what << "\n"
                                             << testing::PrintToString(b.diag.Lines());
    // The object is destroyed before the table is looked at again, so the check holds whether the
    // constructor or the destructor gives the entry back.
    m.reset();
    // A failed set-up leaves no grid behind.
    EXPECT_EQ(b.FirstFree(), free) << c.what;
  }
}

TEST(MeteoSetUp, SectionValuesAsTheInterpolationUsesThem) {
  auto basin = SmallMeteoBasin();
  MeteoBasin& b = *basin;
  b.Write("stations.txt", ThreeStations({"2012 1 1 24 1 2 3"}));
  MeteoSection s = Section(b, 1);
  s.maxDistance = 5000;
  s.lowerLimit = 0;
  s.lowerReplacement = 1;
  s.upperLimit = 1000;
  s.upperReplacement = 999;
  // The scenario is switched on with mode 3 and one row: two coordinates, twelve monthly
  // percentages and then free text, which has to be ignored.
  s.scenario = "1\n3\n1\n100 200 10 20 30 40 50 60 70 80 90 100 110 -10 trailing comment\n";
  int status = -1;
  // The basin fills entries 1 to 6, so this is 7. It is read before the set-up because the result
  // grid is expected to take exactly this entry.
  const int index = b.FirstFree();
  // The section is asked for by a longer name than the one in the brackets; the first word has to
  // be enough to find it and becomes the input's name. The section appended behind it gives the
  // scenario lines something other than the end of the file to stop at.
  auto m = b.Make(s.Text() + "[next]\n", &status, "temperature 2 m above ground");
  ASSERT_EQ(status, 0) << testing::PrintToString(b.diag.Lines());
  EXPECT_EQ(m->name, "temperature");
  EXPECT_EQ(m->resultIndex, index);
  EXPECT_EQ(b.table[static_cast<std::size_t>(index)].registryName, "temperature");
  // The search radius is kept squared, 5000 * 5000 = 25,000,000, while the description checked
  // next still shows the 5000 of the control file. Code that uses this setting has to compare it
  // with squared distances.
  EXPECT_EQ(m->settings.idw.maxDistance, 25000000.0);
  EXPECT_NE(m->description.find("maxentf =     5000,"), std::string::npos) << m->description;
  EXPECT_EQ(m->settings.limits.lower, 0.0);
  EXPECT_EQ(m->settings.limits.lowerReplacement, 1.0);
  EXPECT_EQ(m->settings.limits.upper, 1000.0);
  EXPECT_EQ(m->settings.limits.upperReplacement, 999.0);
  // The table counts rows and columns from 1: columns 1 and 2 hold the coordinates and 3 to 14 the
  // months January to December. Percentages are stored as factors, so 10 becomes 1 + 10/100 = 1.1.
  // The count is asserted first because the following lines read row 1.
  ASSERT_EQ(m->settings.SzenNum, 1);
  EXPECT_DOUBLE_EQ(m->scenariotable[1][3], 1.1);  // January +10 %
  EXPECT_DOUBLE_EQ(m->scenariotable[1][14], 0.9); // December -10 %
  EXPECT_EQ(m->scenariotable[1][1], 100.0);
  EXPECT_EQ(m->controlFile, nullptr);
  // The start row is current, the date that of the first file.
  long h, d, mo, y;
  m->GetActualDate(&h, &d, &mo, &y);
  EXPECT_EQ(std::vector<long>({h, d, mo, y}), std::vector<long>({24, 1, 1, 2012}));
  // Stations count from 1. Element 0 belongs to no station and holds -10000, the value that also
  // marks a missing one, so a list for three stations has four elements.
  EXPECT_EQ(m->files[0].values, std::vector<double>({-10000, 1, 2, 3}));

  // Deleting the module gives its grid table entry back, and it writes two messages in a fixed
  // order, the interpolator's and then the general one.
  m->DeleteModule();
  EXPECT_TRUE(b.table[static_cast<std::size_t>(index)].registryName.empty());
  const std::vector<std::string> lines = b.diag.Lines();
  // The size is asserted because size() - 2 on an unsigned type would wrap round to a huge index
  // if fewer than two lines had been captured.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], DiagCapture::Line(4, "deleting interpolator for temperature"));
  EXPECT_EQ(lines.back(), DiagCapture::Line(4, "deleting module temperature"));
}

TEST(MeteoSetUp, MethodTwoNeverOpensItsStationFile) {
  auto basin = SmallMeteoBasin();
  MeteoBasin& b = *basin;
  MeteoSection s = Section(b, 2);
  s.stationLines = {b.dir.File("absent.txt")};
  // The year 112 counts from 1900 and so means 2012, the year of the basin's start date. The
  // regression file alone has to supply the start record, since the station file named in the
  // section does not exist.
  b.Write("regression.txt", "jr mo dd hh a1 b1 h1 a2 b2 h2 a3 b3 c0 cx cy\n"
                            "112 1 1 24 10 -0.005 0 10 -0.005 0 10 -0.005 -10000 0 0\n");
  int status = -1;
  auto m = b.Make(s.Text(), &status);
  ASSERT_EQ(status, 0) << testing::PrintToString(b.diag.Lines());
  EXPECT_EQ(m->regression.text, 1);
  EXPECT_EQ(m->regression.current.a[1], 10.0);
}

// Rows of one day each from 1 January 1995; hour 24.
TEST(MeteoStationFiles, ExtraColumnsCrLfTwoDigitYearsMissingValuesAndTheEndRow) {
  auto basin = SmallMeteoBasin();
  MeteoBasin& b = *basin;
  b.settings.startDate = {24, 1, 1, 1995};
  b.settings.endDate = {24, 31, 12, 1995};
  // The rows cover one special case after another: a row before the start date, two-digit years, a
  // value beyond the nodata bound, an empty line, text after the last value, and an end row of
  // zeros with a valid row behind it that must not be reached.
  const std::string text = "name a b c\r\n"
                           "YY MM DD HH id kind 100 200 300 note\r\n"
                           "YY MM DD HH id kind 500 1500 2500\r\n"
                           "YY MM DD HH id kind 2500 1500 500\r\n"
                           "1994 12 31 24 A x 0 0 0\r\n"
                           "95 1 1 24 A x 1.5 10000 -3\r\n"
                           "\r\n"
                           "95 1 2 24 B y 2.5 -9999 9999 and a comment\r\n"
                           "0 0 0 0\r\n"
                           "95 1 3 24 C z 7 7 7\r\n";
  b.Write("stations.txt", text);
  MeteoSection s = Section(b, 1);
  // The option follows the file name on the same line and makes the reader skip the two columns
  // "id" and "kind" between the date and the first station. Words after the option are ignored.
  s.stationLines = {b.dir.File("stations.txt") + "   AdditionalColumns=2  the series"};
  int status = -1;
  auto m = b.Make(s.Text(), &status);
  ASSERT_EQ(status, 0) << testing::PrintToString(b.diag.Lines());
  // The reference stays bound to the input's own file record, so the later comparisons see what
  // each ReadDataForDate has put there.
  const stationfile& f = m->files[0];
  EXPECT_EQ(f.n, 3);
  EXPECT_EQ(f.additionalColumns, 2);
  EXPECT_EQ(f.altitude, std::vector<double>({0, 100, 200, 300}));
  EXPECT_EQ(f.y, std::vector<double>({0, 2500, 1500, 500}));
  // With the section's nodata bound of 9999, the 10000 of the second station lies outside -9999 to
  // 9999 and is stored as -10000. The bounds themselves are valid, as the next row shows, where
  // -9999 and 9999 come through unchanged.
  EXPECT_EQ(f.values, std::vector<double>({-10000, 1.5, -10000, -3}));
  EXPECT_EQ(f.date.year, 1995);

  m->ReadDataForDate();
  EXPECT_FALSE(m->IsEndOfData());
  EXPECT_EQ(f.values, std::vector<double>({-10000, 2.5, -9999, 9999}));
  long h, d, mo, y;
  m->GetActualDate(&h, &d, &mo, &y);
  EXPECT_EQ(std::vector<long>({h, d, mo, y}), std::vector<long>({24, 2, 1, 1995}));
  // The row of zeros ends the data although the file goes on with 3 January.
  m->ReadDataForDate();
  EXPECT_TRUE(m->IsEndOfData());

  // Spin-up: the start row again, and on from there.
  m->ResetInput();
  EXPECT_FALSE(m->IsEndOfData());
  // After a reset the first read delivers the start row itself. This differs from the state after
  // the set-up, where the start row is already current and the first read moves on to the second.
  m->ReadDataForDate();
  EXPECT_EQ(f.values, std::vector<double>({-10000, 1.5, -10000, -3}));
  m->ReadDataForDate();
  EXPECT_EQ(f.values, std::vector<double>({-10000, 2.5, -9999, 9999}));
}

TEST(MeteoStationFiles, LongSeriesAreReadInBlocksAndRewound) {
  auto basin = SmallMeteoBasin();
  MeteoBasin& b = *basin;
  // 5000 stations: a block holds 2097152 / (8 * 5001 + 32) = 52 rows.
  const int n = 5000, days = 120;
  std::vector<double> alt(n, 100.0), x(n, 500.0), y(n, 500.0);
  std::vector<std::string> rows;
  torrix::ModelDate date{24, 1, 1, 2012};
  for (int k = 0; k < days; ++k) {
    std::string row = std::to_string(date.year) + " " + std::to_string(date.month) + " " +
                      std::to_string(date.day) + " 24";
    for (int s = 1; s <= n; ++s)
      row += " " + std::to_string(k * 10 + s % 7);
    rows.push_back(row);
    // The 120 days run from 1 January to 29 April 2012, so carrying into the next month is enough.
    // A series of more than 366 days would also need a step to the next year.
    if (++date.day > torrix::DaysInMonth(date.month, date.year)) {
      date.day = 1;
      ++date.month;
    }
  }
  b.Write("stations.txt", StationFileText(alt, x, y, rows));
  int status = -1;
  auto m = b.Make(Section(b, 1).Text(), &status);
  ASSERT_EQ(status, 0);
  // The 120 rows therefore need at least three blocks, and the loop below crosses block borders.
  EXPECT_EQ(m->files[0].capacity, 52);
  // The second pass begins after a reset from the end of the series, so it fails if the first
  // block is not read again.
  for (int pass = 0; pass < 2; ++pass) {
    // Row 0 is current before either pass, from the set-up in the first and from the read after
    // the reset in the second, so the reads begin with row 1.
    for (int k = 1; k < days; ++k) {
      m->ReadDataForDate();
      ASSERT_FALSE(m->IsEndOfData()) << k;
      // The value tells row and station apart: row 51 gives 511 at station 1 and 512 at station
      // 5000, because 5000 % 7 is 2. Checking the first and the last station shows that the row is
      // neither shifted nor cut short.
      ASSERT_EQ(m->files[0].values[1], k * 10 + 1) << k;
      ASSERT_EQ(m->files[0].values[n], k * 10 + n % 7) << k;
    }
    m->ReadDataForDate(); // no row after the last one
    EXPECT_TRUE(m->IsEndOfData());
    m->ResetInput();
    m->ReadDataForDate();
    ASSERT_FALSE(m->IsEndOfData());
    EXPECT_EQ(m->files[0].values[1], 1.0);
  }
}

TEST(MeteoStationFiles, BrokenRowsLaterInTheSeriesStopTheRun) {
  // The rows that follow "2012 1 1 24 1 2 3" (line 5); the message names the row's line.
  struct Case {
    std::vector<std::string> rows;
    long line;
    std::string message;
  };
  const std::string calendar = " (months 1 to 12, days 1 to the length of the month, hours 0 "
                               "to 24)";
  const std::string order = ": the rows must follow each other in time, one row per date";
  // Two cases rest on the order of the checks. 29 February 2011 also lies before the start row,
  // yet it is reported as no calendar date because 2011 is no leap year. A further number after
  // the last station is refused, while text there passes as a comment up to 1199 characters; the
  // blank and 1200 letters make 1201.
  const std::vector<Case> cases = {
      {{"2012 1 2 24 1 2"}, 6, "holds 2 values for 3 stations: \"2012 1 2 24 1 2\""},
      {{"2012 1 2 24 1 2 3x"},
       6,
       "holds a value of station 3 (column 7) that is no number: \"3x\""},
      {{"2012 1 2.5 24 1 2 3"},
       6,
       "does not begin with year, month, day and hour as whole numbers: \"2.5\""},
      {{"2012 1 2 24 1 2 3 " + std::string(1200, 'c')},
       6,
       "has 1201 characters after its last value (at most 1199): \" " + std::string(119, 'c') +
           "...\""},
      {{"2012 1 2 24 1 2 3 4"},
       6,
       "holds a value in column 8 after the 3 stations that lines 2 to 4 list (\"4\"); every "
       "station needs its altitude, x and y: \"2012 1 2 24 1 2 3 4\""},
      {{"2012 13 2 24 1 2 3"},
       6,
       "holds no date of the calendar: year 2012, month 13, day 2, hour 24" + calendar +
           ": \"2012 13 2 24 1 2 3\""},
      {{"2011 2 29 24 1 2 3"},
       6,
       "holds no date of the calendar: year 2011, month 2, day 29, hour 24" + calendar +
           ": \"2011 2 29 24 1 2 3\""},
      {{"2012 1 2 25 1 2 3"},
       6,
       "holds no date of the calendar: year 2012, month 1, day 2, hour 25" + calendar +
           ": \"2012 1 2 25 1 2 3\""},
  };
  for (const Case& c : cases) {
    auto basin = SmallMeteoBasin();
    MeteoBasin& b = *basin;
    std::vector<std::string> rows{"2012 1 1 24 1 2 3"};
    rows.insert(rows.end(), c.rows.begin(), c.rows.end());
    b.Write("stations.txt", ThreeStations(rows));
    int status = -1;
    auto m = b.Make(Section(b, 1).Text(), &status);
    // The start row is sound, so the set-up succeeds. The fault behind it comes to light in the
    // first read and stops the run by an exception instead of a status.
    ASSERT_EQ(status, 0);
    EXPECT_EQ(torrix::test::ThrownCode([&] { m->ReadDataForDate(); }), 49) << c.message;
    EXPECT_TRUE(HasLine(b, 0,
                        "error reading " + b.dir.File("stations.txt") +
                            " (temperature): the row at line " + std::to_string(c.line) + " " +
                            c.message))
        << testing::PrintToString(b.diag.Lines());
  }
  // Rows out of time order: found when they are read, however far behind the start row.
  const std::vector<Case> orders = {
      {{"2012 1 3 24 1 2 3", "2012 1 2 24 1 2 3"},
       8,
       "is dated 2.1.2012 24 h, before the row at line 7 (3.1.2012 24 h)" + order},
      {{"2012 1 2 24 1 2 3", "2012 1 2 24 4 5 6"},
       8,
       "is dated 2.1.2012 24 h, as is the row at line 7 (2.1.2012 24 h)" + order},
      {{"2012 1 2 24 1 2 3", "", "2012 1 1 24 1 2 3"},
       9,
       "is dated 1.1.2012 24 h, before the row at line 7 (2.1.2012 24 h)" + order},
  };
  for (const Case& c : orders) {
    auto basin = SmallMeteoBasin();
    MeteoBasin& b = *basin;
    std::vector<std::string> rows{"2011 12 31 24 0 0 0", "2012 1 1 24 1 2 3"};
    rows.insert(rows.end(), c.rows.begin(), c.rows.end());
    b.Write("stations.txt", ThreeStations(rows));
    int status = -1;
    auto m = b.Make(Section(b, 1).Text(), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(torrix::test::ThrownCode([&] { m->ReadDataForDate(); }), 49) << c.message;
    EXPECT_TRUE(HasLine(b, 0,
                        "error reading " + b.dir.File("stations.txt") +
                            " (temperature): the row at line " + std::to_string(c.line) + " " +
                            c.message))
        << testing::PrintToString(b.diag.Lines());
  }
}

TEST(MeteoStationFiles, HeaderRowsListTheSameStationsWithFiniteNumbers) {
  struct Case {
    const char* what;
    std::string altitude, x, y; // after "YY MM DD HH"
    std::string message;        // after "the <row> row (line <n>) of <file> (temperature)"
  };
  // The altitude row fixes the number of stations, and the x and y rows are measured against it. A
  // surplus value is therefore reported in the x or y row even where the altitude row is the short
  // one, as in the first case. Station 1 stands in column 5, after the four date columns.
  const std::vector<Case> cases = {
      {"an altitude row of one station of two", "342.37", "753850 744850", "4052350 4061350",
       "x row (line 3)| holds a value for station 2 (\"744850\", column 6), but the altitude row "
       "(line 2) lists 1 station: \"YY MM DD HH 342.37\""},
      {"an x written as a word", "342 460", "753850 abc", "4052350 4061350",
       "x row (line 3)| holds \"abc\" in column 6 where the x coordinate [m] of station 2 must "
       "stand as a finite number"},
      {"a y of nan", "342 460", "753850 744850", "nan 4061350",
       "y row (line 4)| holds \"nan\" in column 5 where the y coordinate [m] of station 1 must "
       "stand as a finite number"},
      {"an altitude beyond the doubles", "342 1e400", "753850 744850", "4052350 4061350",
       "altitude row (line 2)| holds \"1e400\" in column 6 where the altitude [m] of station 2 "
       "must stand as a finite number"},
      {"a y row of three", "342 460", "753850 744850", "4052350 4061350 4061350",
       "y row (line 4)| holds a value for station 3 (\"4061350\", column 7), but the altitude row "
       "(line 2) lists 2 stations: \"YY MM DD HH 342 460\""},
  };
  for (const Case& c : cases) {
    auto basin = SmallMeteoBasin();
    MeteoBasin& b = *basin;
    b.Write("stations.txt", "stations\nYY MM DD HH " + c.altitude + "\nYY MM DD HH " + c.x +
                                "\nYY MM DD HH " + c.y + "\n2012 1 1 24 1 2\n");
    int status = -1;
    auto m = b.Make(Section(b, 1).Text(), &status);
    // Faults in the header rows are found during the set-up, so they arrive as its status and not
    // as an exception from a later read.
    EXPECT_EQ(status, 49) << c.what;
    // The bar marks the place where the file name and the input's name go into the message; it is
    // not part of the text itself.
    const std::size_t bar = c.message.find('|');
    EXPECT_TRUE(HasLine(b, 0,
                        "the " + c.message.substr(0, bar) + " of " + b.dir.File("stations.txt") +
                            " (temperature)" + c.message.substr(bar + 1)))
        << c.what << testing::PrintToString(b.diag.Lines());
  }
}

TEST(MeteoStationFiles, ValuesThatAreNoFiniteNumbersAreMissingWithOneWarning) {
  auto basin = SmallMeteoBasin();
  MeteoBasin& b = *basin;
  // Values such as nan, -inf and 1e400 are read as numbers, but not finite ones, and become
  // missing. The same spellings in a header row stop the set-up, and a word such as "abc" in a
  // data row is an error as well.
  b.Write("stations.txt",
          ThreeStations({"2012 1 1 24 1 2 3", "2012 1 2 24 nan 2 1e400", "2012 1 3 24 1 -inf 3"}));
  int status = -1;
  auto m = b.Make(Section(b, 1).Text(), &status);
  ASSERT_EQ(status, 0);
  m->ReadDataForDate();
  EXPECT_EQ(m->files[0].values, std::vector<double>({-10000, -10000, 2, -10000}));
  m->ReadDataForDate();
  EXPECT_EQ(m->files[0].values, std::vector<double>({-10000, 1, -10000, 3}));
  std::vector<std::string> warnings;
  for (const std::string& line : b.diag.Lines())
    if (line.find("level=\"2\"") != std::string::npos) warnings.push_back(line);
  // Three values are replaced in two rows, and the comparison with a list of one shows that the
  // warning comes for the first of them and is not repeated within the file.
  EXPECT_EQ(warnings,
            std::vector<std::string>({DiagCapture::Line(
                2, b.dir.File("stations.txt") +
                       " (temperature), line 6, column 5: the value \"nan\" of station 1 is no "
                       "finite number; it is taken as missing, as every such value of the file")}));
}

// Two inputs, "temperature" and "rain", from their own station files, after every one of them
// has moved on by a row.
TEST(MeteoStationFiles, InputsTogetherStandAtOneDateOrEndTogether) {
  const std::string day1 = "2012 1 1 24 1 2 3", day2 = "2012 1 2 24 1 2 3",
                    day3 = "2012 1 3 24 1 2 3";
  struct Case {
    const char* what;
    std::vector<std::string> temperature, rain;
    int code;
    int level;           // of the message
    std::string message; // {T} and {R} stand for the two files, {C} for the control file
  };
  // Inputs that end at different dates stop the run with code 52, whereas inputs that end together
  // give a warning and code 0. The last case reaches the same end in two ways, by an end row in
  // one file and by the end of the file in the other.
  const std::vector<Case> cases = {
      {"the same dates", {day1, day2, day3}, {day1, day2, day3}, 0, -1, ""},
      {"a gap",
       {day1, day2, day3},
       {day1, day3},
       52,
       0,
       "the inputs are at different dates: rain ({R}, line 6, 3.1.2012 24 h) has no row for "
       "2.1.2012 24 h, the date of temperature ({T}, line 6, 2.1.2012 24 h): every file needs one "
       "row per date, the same dates in all"},
      {"a file cut short",
       {day1, day2, day3},
       {day1},
       52,
       0,
       "the data of rain ({R}, line 5, 1.1.2012 24 h) end before the end date 31.12.2015 24 h of "
       "[model_time] in {C}, while temperature ({T}, line 6, 2.1.2012 24 h) go on: a file cut "
       "short, "
       "or an end row (0 0 0) too early"},
      {"an end row and a file end at the same date",
       {day1, "0 0 0 0", day2},
       {day1},
       0,
       2,
       "the data end before the end date 31.12.2015 24 h of [model_time] in {C}: the last row of "
       "temperature ({T}, line 5, 1.1.2012 24 h) and rain ({R}, line 5, 1.1.2012 24 h); the run "
       "ends with that date"},
  };
  for (const Case& c : cases) {
    auto basin = SmallMeteoBasin();
    MeteoBasin& b = *basin;
    const std::string t = b.Write("t.txt", ThreeStations(c.temperature));
    const std::string r = b.Write("r.txt", ThreeStations(c.rain));
    std::vector<std::unique_ptr<meteointerpol>> inputs;
    for (const auto& [name, file] : {std::pair{"temperature", t}, std::pair{"rain", r}}) {
      MeteoSection s = Section(b, 1);
      s.name = name;
      s.stationLines = {file};
      // The inputs get separate statistics names, because the default would give both the same
      // one.
      s.statistics = std::string(name) + ".tab";
      int status = -1;
      inputs.push_back(b.Make(s.Text(), &status));
      ASSERT_EQ(status, 0) << c.what;
    }
    // The list counts inputs from 1, so its element 0 is a null pointer that the check has to pass
    // over.
    const std::vector<meteointerpol*> list{nullptr, inputs[0].get(), inputs[1].get()};
    const int code = torrix::test::ThrownCode([&] {
      // The second step takes the matching series to 3 January. In the last case both inputs have
      // already ended in the first step, so the second repeats the check and must not repeat the
      // warning.
      for (int step = 0; step < 2; ++step) {
        // Both inputs move on before they are compared; a check between the two reads would find
        // them one row apart.
        for (meteointerpol* m : {list[1], list[2]})
          m->ReadDataForDate();
        meteointerpol::CheckInputsTogether(list);
      }
    });
    EXPECT_EQ(code, c.code) << c.what;
    // Fatal messages and warnings are collected together, so the comparison also fails on an
    // additional message of either level.
    std::vector<std::string> messages;
    for (const std::string& line : b.diag.Lines())
      if (line.find("level=\"0\"") != std::string::npos ||
          line.find("level=\"2\"") != std::string::npos)
        messages.push_back(line);
    std::string text = c.message;
    for (const auto& [mark, file] : {std::pair{"{T}", t}, std::pair{"{R}", r},
                                     std::pair{"{C}", b.dir.File("control.txt_0.$$$")}})
      for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
        text.replace(at, std::strlen(mark), file);
    // One message at most, however often the inputs are compared after their end.
    EXPECT_EQ(messages, c.level < 0 ? std::vector<std::string>()
                                    : std::vector<std::string>({DiagCapture::Line(c.level, text)}))
        << c.what;
  }
}

TEST(MeteoStationFiles, EndDateAndEndOnRequest) {
  auto basin = SmallMeteoBasin();
  MeteoBasin& b = *basin;
  b.settings.endDate = {24, 3, 1, 2012};
  b.Write("stations.txt", ThreeStations({"2012 1 1 24 1 2 3", "2012 1 2 24 1 2 3",
                                         "2012 1 3 24 1 2 3", "2012 1 4 24 1 2 3"}));
  int status = -1;
  auto m = b.Make(Section(b, 1).Text(), &status);
  ASSERT_EQ(status, 0);
  m->ReadDataForDate();
  m->ReadDataForDate(); // 3 January, the end date
  EXPECT_FALSE(m->IsEndOfData());
  // The file still has a row for 4 January, but it lies after the end date, so this read reports
  // the end of the data.
  m->ReadDataForDate();
  EXPECT_TRUE(m->IsEndOfData());
  m->ResetInput();
  m->ReadDataForDate(); // 1 January
  m->ReadDataForDate(); // 2 January
  // The end date becomes 2 January, the current date, and the next read reports the end although
  // the row of 3 January follows.
  m->SetEndDateToCurrent();
  m->ReadDataForDate();
  EXPECT_TRUE(m->IsEndOfData());
  long h, d, mo, y;
  m->GetActualDate(&h, &d, &mo, &y);
  // The read that met the end has left the date at the last row delivered.
  EXPECT_EQ(d, 2);
}

// Writes records without a header: four 64-bit integers for the date and eleven doubles, 4 * 8 +
// 11 * 8 = 120 bytes each, in the byte order of the machine. Every row has to hold 15 values,
// since the indices are not checked.
void WriteBinaryRegression(const std::string& path, const std::vector<std::vector<double>>& rows) {
  std::ofstream out(path, std::ios::binary);
  for (const std::vector<double>& r : rows) {
    for (int k = 0; k < 4; ++k) {
      const std::int64_t v = static_cast<std::int64_t>(r[static_cast<std::size_t>(k)]);
      out.write(reinterpret_cast<const char*>(&v), sizeof v);
    }
    for (std::size_t k = 4; k < 15; ++k)
      out.write(reinterpret_cast<const char*>(&r[k]), sizeof(double));
  }
}

TEST(MeteoRegressionFiles, TextAndBinaryGiveTheSameRecordsAndYearsFrom1900) {
  // The first and third rows give the year counted from 1900 and the second gives it in full, so
  // both forms occur in one file: 112 and 2012 mean the same year. The row of zeros ends the data.
  const std::vector<std::vector<double>> rows = {
      {112, 1, 1, 24, 10, -0.005, 500, 11, -0.004, 1500, 12, -0.006, -10000, 0, 0},
      {2012, 1, 2, 24, -10000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {112, 1, 3, 24, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
  std::string text = "jr mo dd hh a1 b1 h1 a2 b2 h2 a3 b3 c0 cx cy\r\n";
  // The date is written as whole numbers and the rest with six decimals. That is enough for the
  // exact comparisons below, since -0.004 is written as -0.004000 and read back as the same
  // double.
  for (const std::vector<double>& r : rows) {
    for (std::size_t k = 0; k < r.size(); ++k)
      text += (k < 4 ? std::to_string(static_cast<long>(r[k])) : std::to_string(r[k])) + " ";
    text += "\r\n";
  }
  for (bool binary : {false, true}) {
    auto basin = SmallMeteoBasin();
    MeteoBasin& b = *basin;
    if (binary)
      WriteBinaryRegression(b.dir.File("regression.txt"), rows);
    else
      b.Write("regression.txt", text);
    int status = -1;
    auto m = b.Make(Section(b, 2).Text(), &status);
    ASSERT_EQ(status, 0) << binary << testing::PrintToString(b.diag.Lines());
    // Both forms use the same file name and the same section, so the reader has to recognise the
    // form from the content.
    EXPECT_EQ(m->regression.text, binary ? 0 : 1);
    const regressionrecord& r = m->regression.current;
    EXPECT_EQ(r.a[1], 10.0);
    EXPECT_EQ(r.b[2], -0.004);
    EXPECT_EQ(r.h2, 1500.0);
    EXPECT_EQ(r.c0, -10000.0);
    EXPECT_EQ(m->currentDate.year, 2012);
    m->ReadDataForDate();
    EXPECT_EQ(m->regression.current.a[1], -10000.0);
    m->ReadDataForDate();
    EXPECT_EQ(m->currentDate.day, 3);
    // The last value of the record is compared, which would be wrong if a value before it had been
    // dropped or read with another width.
    EXPECT_EQ(m->regression.current.cy, 11.0);
    m->ReadDataForDate();
    EXPECT_TRUE(m->IsEndOfData());
  }
}

TEST(MeteoRegressionFiles, StationAndRegressionDatesMustAgreeForMethodThree) {
  auto basin = SmallMeteoBasin();
  MeteoBasin& b = *basin;
  b.Write("stations.txt", ThreeStations({"2012 1 1 24 1 2 3", "2012 1 2 24 1 2 3"}));
  b.Write("regression.txt", "jr mo dd hh a1 b1 h1 a2 b2 h2 a3 b3 c0 cx cy\n"
                            "2012 1 1 24 10 0 0 10 0 0 10 0 -10000 0 0\n"
                            "2012 1 3 24 10 0 0 10 0 0 10 0 -10000 0 0\n");
  int status = -1;
  auto m = b.Make(Section(b, 3).Text(), &status);
  // Both files begin on 1 January, so the set-up passes. The dates part in the second row, 2
  // January against 3 January, and the read that fetches this pair stops with code 52.
  ASSERT_EQ(status, 0) << testing::PrintToString(b.diag.Lines());
  EXPECT_EQ(torrix::test::ThrownCode([&] { m->ReadDataForDate(); }), 52);
  EXPECT_TRUE(HasLine(
      b, 0,
      "-----------------------------------------------------------------------------\nerror in "
      "date column of temperature for IDW*Regress \n\nDate from station/regress file " +
          b.dir.File("stations.txt") + ":\n2.1.2012 24 h\n\nbut date from regres file " +
          b.dir.File("regression.txt") +
          ":\n3.1.2012 24 h\n\n-----------------------------------------------------------------"
          "------------\n"));
}

TEST(MeteoRegressionFiles, MethodThreeEndsWithItsStationFile) {
  auto basin = SmallMeteoBasin();
  MeteoBasin& b = *basin;
  // The date is given as hour, day, month, year, so the run ends on 2 January, which is also the
  // last row of the station file. The regression file has one row more.
  b.settings.endDate = {24, 2, 1, 2012};
  b.Write("stations.txt", ThreeStations({"2012 1 1 24 1 2 3", "2012 1 2 24 1 2 3"}));
  b.Write("regression.txt", "jr mo dd hh a1 b1 h1 a2 b2 h2 a3 b3 c0 cx cy\n"
                            "2012 1 1 24 10 0 0 10 0 0 10 0 -10000 0 0\n"
                            "2012 1 2 24 10 0 0 10 0 0 10 0 -10000 0 0\n"
                            "2012 1 3 24 10 0 0 10 0 0 10 0 -10000 0 0\n");
  int status = -1;
  auto m = b.Make(Section(b, 3).Text(), &status);
  ASSERT_EQ(status, 0);
  m->ReadDataForDate();
  EXPECT_FALSE(m->IsEndOfData());
  // At the end of the station data the date comparison must not take place: the next regression
  // row is of 3 January and would otherwise stop the run with code 52. The expected 0 stands for a
  // read that throws nothing.
  EXPECT_EQ(torrix::test::ThrownCode([&] { m->ReadDataForDate(); }), 0);
  EXPECT_TRUE(m->IsEndOfData());
}

} // namespace
