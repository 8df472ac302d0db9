// modelobject's control-file readers and their messages, the grid-file statistics, the dates and
// run log of a component, the calendar and the text helpers.
#include "core/gridstatistics.h"
#include "core/modelobject.h"

#include "core/calendar.h"
#include "core/stringtools.h"
#include "tests/support/diagcapture.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

namespace {

using torrix::test::DiagCapture;
using torrix::test::ScratchDir;
using torrix::test::ThrownCode;

// A component reading a control file of the given content.
struct Reader {
  // The stream behind diag goes into the constructor of object, and members are built in
  // declaration order, so diag has to stay above object. Destruction runs the other way round, and
  // object is gone before the capture it writes to.
  DiagCapture diag;
  ScratchDir dir{"ctl"};
  modelobject object{diag.Stream(), "",      false,   false, "",     "",
                     nullptr,       nullptr, nullptr, 0,     nullptr};
  std::string line;

  // The object starts without a control file; its name, path and handle are filled in here once
  // the file is on disk. Messages quote the name, so the expected texts below contain snow_model,
  // and they take the place of an error from controlFileName, not from the handle.
  explicit Reader(const std::string& content) {
    torrix::test::WriteFile(dir.File("control.txt"), content);
    object.name = "snow_model";
    object.controlFileName = dir.File("control.txt");
    object.controlFile = std::fopen(dir.File("control.txt").c_str(), "r");
  }
  // Closes whichever handle object.controlFile holds at the end, so a test that puts in another
  // one must close the first itself and leave an open one behind.
  ~Reader() { std::fclose(object.controlFile); }
  FILE* file() { return object.controlFile; }
};

TEST(ControlFileReading, SectionThenValueWithTheRestOfTheLineAsComment) {
  // The text holds three kinds of value under one header, read in file order: an int, a double and
  // a word. The 7 under [other] comes earlier in the file and is reached only by a second search.
  Reader r("[other]\n7\n[snow_model]\n1   flow control\n2.5 time step\nname.asc grid\n");
  EXPECT_TRUE(r.object.FindSection("[snow_model]", true));
  int flow = 0;
  EXPECT_EQ(r.object.ReadParameter(r.file(), "%d", &flow, "flow control parameter for ", r.line),
            1);
  EXPECT_EQ(flow, 1);
  // What stands behind the value is handed over unchanged, with its leading blanks and its line
  // end. The whole line is used up, so the next read begins on the following one.
  EXPECT_EQ(r.line, "   flow control\n");
  double step = 0;
  r.object.ReadParameter(r.file(), "%lf", &step, "time interval for ", r.line);
  EXPECT_EQ(step, 2.5);
  std::string word;
  r.object.ReadParameter(r.file(), "%s", &word, " Name for ", r.line);
  EXPECT_EQ(word, "name.asc");
  EXPECT_EQ(r.line, " grid\n");
  // Searching again starts from the top.
  EXPECT_TRUE(r.object.FindSection("[other]", true));
  r.object.ReadParameter(r.file(), "%d", &flow, "x", r.line);
  EXPECT_EQ(flow, 7);
  EXPECT_TRUE(r.diag.Lines().empty());
}

// A section that stands twice, and numbers that are no finite numbers, are named with their
// line in the control file as written: the copy that the components read leaves out comment
// lines and symbol definitions.
TEST(ControlFileReading, SectionTwiceAndNumbersThatAreNotFinite) {
  ScratchDir dir("ctl");
  const std::string source = dir.File("b.ctl"), copy = dir.File("b.ctl_0.$$$");
  torrix::test::WriteFile(source, "# the model\n$set $x = 2\n[s]\n$x\n#\n[t]\n3\n[s]\n4\n");
  torrix::test::WriteFile(copy, "[s]\n2\n[t]\n3\n[s]\n4\n");
  // The source is found through the name of the copy, which is the source name followed by _0.$$$.
  // A name without that ending is reported with its line number unchanged.
  EXPECT_EQ(torrix::ControlFileLine(copy, 2), "line 4 of " + source);
  EXPECT_EQ(torrix::ControlFileLine(copy, 5), "line 8 of " + source);
  EXPECT_EQ(torrix::ControlFileLine(source, 2), "line 2 of " + source); // not a copy

  {
    // The Reader begins with an empty file and is then switched to the prepared copy. Path and
    // handle have to change together: the sections are read through the handle, while the places
    // in the message are worked out from the path.
    Reader r("");
    r.object.controlFileName = copy;
    std::fclose(r.object.controlFile);
    r.object.controlFile = std::fopen(copy.c_str(), "r");
    EXPECT_EQ(ThrownCode([&] { r.object.FindSection("[s]", true); }), 17);
    EXPECT_EQ(r.diag.Lines().back(),
              DiagCapture::Line(0, "error in control file, [s]; the section stands twice, at line "
                                   "3 of " +
                                       source + " and at line 8 of " + source +
                                       " (read by snow_model); only one copy of a section may "
                                       "stand in a control file"));
    EXPECT_TRUE(r.object.FindSection("[t]", true)); // the one copy of [t] reads on
    int value = 0;
    r.object.ReadParameter(r.file(), "%d", &value, "t", r.line);
    EXPECT_EQ(value, 3);
  }
  // A line that begins with the name of a section and goes on with a number names a grid.
  Reader grids("[elevation_model]\ndem.asc\n[SpinUp]\n1\n0 1\n1\n[elevation_model] 10 lin\n");
  EXPECT_TRUE(grids.object.FindSection("[elevation_model]", true));

  // The last case has blanks around the word and more text behind it: the message quotes the word
  // alone, in the letters of the file.
  struct Case {
    const char* value;
    const char* shown;
  } cases[] = {{"nan", "nan"}, {"1e400", "1e400"}, {"-inf", "-inf"}, {"  INF  x", "INF"}};
  for (const Case& c : cases) {
    Reader r(std::string("[s]\n1\n") + c.value + "\n");
    double first = 0, second = 0;
    ASSERT_TRUE(r.object.FindSection("[s]", true));
    r.object.ReadParameter(r.file(), "%lf", &first, "first", r.line);
    EXPECT_EQ(ThrownCode([&] {
                r.object.ReadParameter(r.file(), "%lf", &second, "second value of ", r.line);
              }),
              17)
        << c.value;
    EXPECT_EQ(r.diag.Lines().back(),
              DiagCapture::Line(0, std::string("error in control file, second value of ; "
                                               "snow_model: ") +
                                       c.shown + " at line 3 of " + r.dir.File("control.txt") +
                                       " is not a finite number"))
        << c.value;
  }
  // The first number of the pair is good and the second is not; one bad value is enough to refuse
  // both.
  Reader pair("[s]\n1 nan\n");
  ASSERT_TRUE(pair.object.FindSection("[s]", true));
  double a = 0, b = 0;
  EXPECT_EQ(ThrownCode([&] {
              pair.object.ReadParameterPair(pair.file(), "%lf%lf", &a, &b, "ab", pair.line);
            }),
            17);
}

TEST(ControlFileReading, MissingSection) {
  struct Case {
    const char* content;
    const char* section;
  } cases[] = {
      {"[a]\n1\n", "[snow_model]"},
      {"[snow_model ]\n1\n", "[snow_model]"}, // only the whole first word counts
      {"x [snow_model]\n1\n", "[snow_model]"},
      {"[a]\n[snow_model]", "[snow_model]"}, // a header on a last line without line end
      {"", "[snow_model]"},
  };
  // The optional search comes first and fails silently, leaving the stream at its end. The
  // required search then starts from the top again and adds the one message, so the exact
  // comparison of the lines also proves that the first call wrote none.
  for (const Case& c : cases) {
    Reader r(c.content);
    EXPECT_FALSE(r.object.FindSection(c.section, false)) << c.content;
    EXPECT_TRUE(std::feof(r.file()));
    EXPECT_EQ(ThrownCode([&] { r.object.FindSection(c.section, true); }), 17);
    EXPECT_EQ(r.diag.Lines(), std::vector<std::string>{DiagCapture::Line(
                                  0, "error in control file, [snow_model]; (EOF)not found!")});
  }
}

TEST(ControlFileReading, UnreadableValueEchoesTheNextWord) {
  struct Case {
    const char* content;
    const char* format;
    // Takes pointers to different value types, here double, int and long, so the reader can
    // compare the format with the type it is given before it stores a value.
    modelobject::ParameterTarget target;
    const char* echo;
  };
  int i = 0;
  long l = 0;
  double d = 0;
  // In the third case the reader skips the blank lines in search of a number and meets the end of
  // the file, which is echoed in words since there is no text to show. The last case has no value
  // left either, yet the mismatch of format and target is what gets reported.
  Case cases[] = {{"[s]\nabc rest\n", "%lf", &d, "abc"},
                  {"[s]\nx12\n", "%d", &i, "x12"},
                  {"[s]\n\n  \n", "%ld", &l, "(end of file)"},
                  {"[s]\n", "%s", &d, nullptr}}; // format and target do not fit
  for (const Case& c : cases) {
    Reader r(c.content);
    r.object.FindSection("[s]", true);
    EXPECT_EQ(
        ThrownCode([&] { r.object.ReadParameter(r.file(), c.format, c.target, "key ", r.line); }),
        17);
    // A mismatch is a mistake in the call and not in the control file, so there is one message and
    // no echo of the text that follows. The exit code is the same 17.
    if (!c.echo) {
      EXPECT_EQ(r.diag.Lines(),
                std::vector<std::string>{DiagCapture::Line(
                    0, "the format \"%s\" does not fit the value read for key  in snow_model")});
      continue;
    }
    // The echo goes out in two pieces at level 4, before the error at level 0. The key is inserted
    // as passed, which is why its trailing blank shows up in front of the semicolon.
    EXPECT_EQ(r.diag.Lines(),
              (std::vector<std::string>{
                  DiagCapture::Line(4, "--> In .\n  Next line in Torrix control file: "),
                  DiagCapture::Line(4, c.echo),
                  DiagCapture::Line(0, "error in control file, key ; snow_modelnot found!")}));
  }
}

TEST(ControlFileReading, PairsAndWordLimits) {
  // A word of 1200 characters is the longest accepted and must arrive whole, with the rest of its
  // line intact; one character more is refused. That message quotes just the first 60 characters,
  // followed by dots.
  const std::string longest(1200, 'w');
  Reader r("[s]\n3 4 rest\n" + longest + " ok\n" + std::string(1201, 'v') + "\n1.5 x\n");
  r.object.FindSection("[s]", true);
  int a = 0, b = 0;
  EXPECT_EQ(r.object.ReadParameterPair(r.file(), "%d%d", &a, &b, "pair", r.line), 2);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 4);
  EXPECT_EQ(r.line, " rest\n");
  std::string word;
  r.object.ReadParameter(r.file(), "%s", &word, "grid name", r.line);
  EXPECT_EQ(word, longest);
  EXPECT_EQ(r.line, " ok\n");
  EXPECT_EQ(ThrownCode([&] { r.object.ReadParameter(r.file(), "%s", &word, "grid name", r.line); }),
            17);
  EXPECT_EQ(r.diag.Lines(),
            std::vector<std::string>{DiagCapture::Line(
                0, "error in control file, grid name; snow_model: the value is longer than 1200 "
                   "characters: " +
                       std::string(60, 'v') + "...")});

  // A failed pair goes straight to the control-file error, without echo.
  Reader p("[s]\n1.5 x\n");
  // An integer format takes the 1 of 1.5 and then stands before .5, which begins no integer. One
  // number instead of two counts as a failure.
  p.object.FindSection("[s]", true);
  EXPECT_EQ(
      ThrownCode([&] { p.object.ReadParameterPair(p.file(), "%d%d", &a, &b, "pair", p.line); }),
      17);
  EXPECT_EQ(p.diag.Lines(), std::vector<std::string>{DiagCapture::Line(
                                0, "error in control file, pair; snow_modelnot found!")});
}

TEST(ControlFileReading, NumbersMustBeFinite) {
  struct Case {
    const char* value; // the line after the flow control
    const char* format;
    const char* shown; // the text the message quotes
  } cases[] = {
      {"1e400 time step", "%lf", "1e400"},       {"-1e999", "%lf", "-1e999"},
      {"nan  time step", "%lf", "nan"},          {"INF", "%lf", "INF"},
      {"2.5 inf   two values", "%lf%lf", "inf"},
  };
  for (const Case& c : cases) {
    Reader r(std::string("[snow_model]\n1   flow control\n\n  ") + c.value + "\n3\n");
    // Only the name in the message changes, since the open handle is what gets read. The name has
    // the form of a copy, but with no source file beside it the place is given in the copy itself.
    r.object.controlFileName = "basin.ctl_0.$$$";
    ASSERT_TRUE(r.object.FindSection("[snow_model]", true));
    int flow = 0;
    r.object.ReadParameter(r.file(), "%d", &flow, "flow control parameter for ", r.line);
    // In the two-value case the first number, 2.5, is fine; the message has to quote inf, the
    // value that failed.
    double first = 0, second = 0;
    const int code = ThrownCode([&] {
      if (std::string(c.format) == "%lf")
        r.object.ReadParameter(r.file(), c.format, &first, "time interval for ", r.line);
      else
        r.object.ReadParameterPair(r.file(), c.format, &first, &second, "time interval for ",
                                   r.line);
    });
    EXPECT_EQ(code, 17) << c.value;
    EXPECT_EQ(r.diag.Lines(),
              std::vector<std::string>{DiagCapture::Line(
                  0, std::string("error in control file, time interval for ; snow_model: ") +
                         c.shown + " at line 4 of basin.ctl_0.$$$ is not a finite number")})
        << c.value;
  }
  // Below the smallest double is the nearest finite value, and no error.
  Reader r("[snow_model]\n1e-400\n");
  ASSERT_TRUE(r.object.FindSection("[snow_model]", true));
  // Starts at 1 so that a read that stored nothing would fail the comparison below, which accepts
  // zero as well as a denormal number.
  double tiny = 1;
  r.object.ReadParameter(r.file(), "%lf", &tiny, "x", r.line);
  EXPECT_LT(std::fabs(tiny), 1e-300);
  EXPECT_TRUE(r.diag.Lines().empty());
}

// The count is compared with the words from there to the end of the file, however they are spread
// over lines. In the first case a, b and c make 3 words for a count of 3, which passes; in the
// third the same 3 words are too few for 5. A count of 2000000000 is thus refused before a caller
// can size storage by it.
TEST(ControlFileReading, CountsCannotExceedTheWordsThatFollow) {
  struct Case {
    const char* content;
    int code;
    const char* message;
  } cases[] = {
      {"[t]\n3 entries\na\nb c\n", 0, ""}, // entries that share a line: their readers check
      {"[t]\n0\n", 0, ""},
      {"[t]\n\n 5\na b\nc\n", 17,
       "error in control file, number of entries; snow_model: the count 5 at line 3 of "
       "basin.ctl_0.$$$ is larger than the 3 words that follow it in the file, and each entry "
       "needs one at least"},
      {"[t]\n2000000000\n", 17,
       "error in control file, number of entries; snow_model: the count 2000000000 at line 2 of "
       "basin.ctl_0.$$$ is larger than the 0 words that follow it in the file, and each entry "
       "needs one at least"},
  };
  for (const Case& c : cases) {
    Reader r(c.content);
    r.object.controlFileName = "basin.ctl_0.$$$";
    ASSERT_TRUE(r.object.FindSection("[t]", true));
    // Minus one is no valid count, so it cannot be mistaken for one that was read.
    int count = -1;
    EXPECT_EQ(ThrownCode([&] { r.object.ReadCount(r.file(), count, "number of entries", r.line); }),
              c.code)
        << c.content;
    if (c.code == 0) {
      EXPECT_TRUE(r.diag.Lines().empty()) << c.content;
    } else {
      EXPECT_EQ(r.diag.Lines(), std::vector<std::string>{DiagCapture::Line(0, c.message)});
    }
  }
}

// The number passed by the caller appears in parentheses behind the file name and tells apart
// several calls on the same file. It has no influence on the exit code, which is 19 for reading
// and 18 for writing.
TEST(ControlFileReading, ReadAndWriteErrorsCarryTheCallersMarker) {
  DiagCapture diag;
  modelobject object(diag.Stream(), "", false, false, "", "", nullptr, nullptr, nullptr, 0,
                     nullptr);
  EXPECT_EQ(ThrownCode([&] { object.ReadError("soil.asc", 4); }), 19);
  EXPECT_EQ(ThrownCode([&] { object.WriteError("out.asc", 7); }), 18);
  EXPECT_EQ(diag.Lines(),
            (std::vector<std::string>{DiagCapture::Line(0, "read error soil.asc ! (4)"),
                                      DiagCapture::Line(0, "write error out.asc ! (7)")}));
}

struct StatisticsCase {
  const char* name;
  std::vector<std::pair<double, double>> values; // value, weight
  // The expected results stand in the order in which Get hands them out. The count is the sum of
  // the weights, not the number of cells: six cells of weight 0.5 give 3.
  double count, minimum, maximum, sum, average, deviation;
};

TEST(GridStatistics, Accumulator) {
  // The deviation is the root of the weighted squares over the count less one, and needs a count
  // above 2. For the half weights the mean is 19.5 / 3 = 6.5, the squares are 0.5 * 17.5 = 8.75,
  // and 8.75 / 2 gives 4.375. Where a mean or a deviation cannot be formed the nodata value is
  // returned, while count, extremes and sum of an empty set are 0.
  const double N = -9999.0;
  const StatisticsCase cases[] = {
      {"three", {{1, 1}, {2, 1}, {3, 1}}, 3, 1, 3, 6, 2, 1},
      {"two values have no deviation", {{1, 1}, {2, 1}}, 2, 1, 2, 3, 1.5, -9999},
      {"none", {}, 0, 0, 0, 0, -9999, -9999},
      {"equal values", {{5, 1}, {5, 1}, {5, 1}}, 3, 5, 5, 15, 5, 0},
      {"nodata and values up to nodata + 1 ignored",
       {{N, 1}, {N + 0.5, 1}, {N + 1.1, 1}},
       1,
       N + 1.1,
       N + 1.1,
       N + 1.1,
       N + 1.1,
       -9999},
      // The extremes start at the first value whatever the weights.
      {"half weights",
       {{9, 0.5}, {4, 0.5}, {5, 0.5}, {6, 0.5}, {7, 0.5}, {8, 0.5}},
       3,
       4,
       9,
       19.5,
       6.5,
       std::sqrt(4.375)},
      {"first weight above one", {{3, 2}, {8, 1}, {2, 1}}, 4, 2, 8, 16, 4, std::sqrt(22.0 / 3)},
  };
  for (const StatisticsCase& c : cases) {
    torrix::GridStatistics statistics(N);
    for (auto [value, weight] : c.values)
      statistics.Add(value, weight);
    double count, minimum, maximum, sum, average, deviation;
    statistics.Get(count, minimum, maximum, sum, average, deviation);
    EXPECT_DOUBLE_EQ(count, c.count) << c.name;
    EXPECT_DOUBLE_EQ(minimum, c.minimum) << c.name;
    EXPECT_DOUBLE_EQ(maximum, c.maximum) << c.name;
    EXPECT_DOUBLE_EQ(sum, c.sum) << c.name;
    EXPECT_DOUBLE_EQ(average, c.average) << c.name;
    EXPECT_NEAR(deviation, c.deviation, 1e-12) << c.name;
  }
}

TEST(GridStatistics, DeviationOfLargeValuesIsExactAndNeverNegative) {
  // Sums of squares near 1e18 lose every digit of a spread of 1: the running update keeps it.
  torrix::GridStatistics spread(-9999);
  // The mean is 1e9 + 2 and the squared deviations add up to 2, so the result is the root of 2 /
  // (3 - 1) = 1. Near 1e18 neighbouring doubles lie 128 apart, far more than that 2.
  for (double v : {1e9 + 1, 1e9 + 2, 1e9 + 3})
    spread.Add(v, 1.0);
  double count, minimum, maximum, sum, average, deviation;
  spread.Get(count, minimum, maximum, sum, average, deviation);
  EXPECT_NEAR(deviation, 1.0, 1e-6);
  torrix::GridStatistics constant(-9999);
  // Equal values should leave no spread at all, but the weight 0.37 and the value are not exact in
  // binary. A sum of squares that rounding pushed below zero would give NaN under the root, and
  // NaN fails the first of the two comparisons as well.
  for (int k = 0; k < 1000; ++k)
    constant.Add(123456.789 + 0.1, 0.37);
  constant.Get(count, minimum, maximum, sum, average, deviation);
  EXPECT_GE(deviation, 0.0);
  EXPECT_LT(deviation, 1e-9);
}

// Rows taken one by one (moments per row, combined in row order; count and sum running over
// the cells) against two passes over all cells: the mean first, then the squared deviations
// from it. Count, extremes and sum are those of the cell-by-cell accumulator to the bit.
TEST(GridStatistics, RowsCombinedAgreeWithTwoPasses) {
  const double N = -9999.0;
  using Row = std::vector<std::pair<double, double>>; // value, weight
  const struct {
    const char* name;
    std::vector<Row> rows;
  } cases[] = {
      {"one row", {{{1, 1}, {2, 1}, {3, 1}, {4, 1}}}},
      {"rows of one cell", {{{7.5, 1}}, {{-2.25, 1}}, {{1e3, 1}}, {{0.1, 1}}}},
      {"weights and nodata cells",
       {{{3, 2}, {N, 5}, {8, 1}}, {{N + 0.5, 1}, {2, 1}, {9, 0.25}}, {{N, 1}}, {{4.5, 3}}}},
      {"a single value among nodata", {{{N, 1}, {N, 1}}, {{42, 0.5}}, {{N, 1}}}},
      {"all nodata", {{{N, 1}, {N + 1, 1}}, {{N, 2}}}},
      {"zero weights before the weighed cells", {{{5, 0}, {6, 0}}, {{1, 1}, {2, 1}, {4, 1}}}},
      {"large values with a small spread",
       {{{1e9 + 1, 1}, {1e9 + 2, 1}}, {{1e9 + 3, 1}}, {{1e9 + 2, 1}, {1e9 + 2, 1}}}},
      {"empty rows between", {{}, {{10, 1}, {20, 1}}, {}, {{30, 1}, {40, 1}}, {}}},
  };
  for (const auto& c : cases) {
    // Both accumulators see the same cells: one gets them row by row, the other cell by cell as
    // the reference.
    torrix::GridStatistics rows(N), cells(N);
    torrix::CellMoments moments;
    for (const Row& row : c.rows) {
      // The row functions take a first and a last index, here 1 and the row length, so the data
      // start at element 1 and element 0 stays outside the range. The extra element also keeps the
      // arrays non-empty for an empty row, where the range 1 to 0 holds nothing.
      std::vector<double> values(row.size() + 1, 0.0), weights(row.size() + 1, 0.0);
      for (std::size_t k = 0; k < row.size(); ++k) {
        values[k + 1] = row[k].first;
        weights[k + 1] = row[k].second;
        cells.Add(row[k].first, row[k].second);
      }
      const int last = static_cast<int>(row.size());
      // Count and sum are carried on from cell to cell, in the same order as the reference adds
      // them; sums per row added up later could round differently and break the exact comparison.
      // The moments of the row are only returned, and are collected outside the accumulator.
      rows.AddToRunningSums(values.data(), weights.data(), 1, last);
      moments += rows.RowMoments(values.data(), weights.data(), 1, last);
    }
    // Handed over once, after the last row, because moments already holds the combination of the
    // rows; adding it inside the loop would count the earlier rows again.
    rows.AddMoments(moments);

    // The reference for the deviation is computed from its definition, with the rule of the
    // accumulator that a value must lie above nodata + 1. With no weight at all the mean is set to
    // 0, which avoids a division by zero and only serves the tolerance below.
    double w = 0, s = 0;
    for (const Row& row : c.rows)
      for (auto [v, weight] : row)
        if (v > N + 1) w += weight, s += v * weight;
    const double mean = w > 0 ? s / w : 0;
    double squares = 0;
    for (const Row& row : c.rows)
      for (auto [v, weight] : row)
        if (v > N + 1) squares += weight * (v - mean) * (v - mean);

    double got[6], serial[6];
    rows.Get(got[0], got[1], got[2], got[3], got[4], got[5]);
    cells.Get(serial[0], serial[1], serial[2], serial[3], serial[4], serial[5]);
    for (int k = 0; k < 5; ++k)
      EXPECT_EQ(got[k], serial[k]) << c.name << ", statistic " << k + 1;
    // The tolerance grows with the mean, since rounding does too: near 1e9 it is 1e-3, against a
    // deviation of sqrt(2 / 4), about 0.71, in the case of the large values. Small means keep
    // 1e-12.
    const double deviation = w > 2 ? std::sqrt(squares / (w - 1)) : -9999.0;
    EXPECT_NEAR(got[5], deviation, 1e-12 * std::max(1.0, std::abs(mean))) << c.name;
  }
}

TEST(ModelObject, InterpolationDatesAndSettings) {
  DiagCapture diag;
  modelobject object(diag.Stream(), "basin.ctl", true, false, "in/", "out/", nullptr, nullptr,
                     nullptr, 1, nullptr);
  // The arguments are two points and the place wanted: halfway between 1 and 3 the value is 10 + 5
  // = 15. If both points share the same place there is no slope, and the value of the first is
  // returned instead of dividing by zero.
  EXPECT_EQ(object.LinearInterpolate(1, 10, 3, 20, 2), 15);
  EXPECT_EQ(object.LinearInterpolate(1, 10, 1, 20, 5), 10);
  EXPECT_EQ(object.LinearInterpolate(0, 0, 4, 8, 6), 12); // beyond the points the line goes on
  object.SetEndDate(2001, 12, 31, 24);
  EXPECT_EQ(object.endIndex, 186193774);
  EXPECT_EQ(object.endDate.day, 31);
  // The end date is stored as this index too, so dates can be compared as single numbers. Hour 24
  // of the last day must stay below hour 1 of the new year, or a run would not end in the right
  // order.
  EXPECT_EQ(torrix::dateindex(2001, 12, 31, 24), 186193774);
  EXPECT_LT(torrix::dateindex(2001, 12, 31, 24), torrix::dateindex(2002, 1, 1, 1));
  object.minToIntEndHours = 0.5;
  EXPECT_EQ(object.GetMinToIntEnd(), 0.5);
  object.SetOutputInterval(24);
  EXPECT_EQ(object.GetOutputInterval(), 24);
  object.SetInitialised(1);
  EXPECT_EQ(object.initialised, 1);
  EXPECT_EQ(object.controlFileName, "basin.ctl");
  EXPECT_TRUE(object.gridFiles.WriteAsciiGrids);
  EXPECT_EQ(object.gridFiles.InitialStateDirectory, "in/");
  EXPECT_EQ(object.gridFiles.DefaultOutputDirectory, "out/");
  EXPECT_EQ(object.SpinUp, 1);
  EXPECT_EQ(object.processNumber, 0);
  EXPECT_EQ(object.processCount, 1);
}

TEST(ModelObject, MessagesNameTheComponent) {
  DiagCapture diag;
  modelobject object(diag.Stream(), "basin.ctl", false, false, "", "", nullptr, nullptr, nullptr, 0,
                     nullptr);
  object.name = "snow_model";
  // The allocation error comes from the memory functions, which ask the component for its stream
  // and its name; the message would otherwise not say which component failed.
  EXPECT_EQ(ThrownCode([&] { object.AllocError(5); }), 81);
  // The name has to be written out before it is cleared, as the second message shows; afterwards
  // name and control-file path are both empty.
  object.DeleteModule();
  EXPECT_EQ(diag.Lines(), (std::vector<std::string>{
                              DiagCapture::Line(0, "memory allocation error in snow_model (5)"),
                              DiagCapture::Line(4, "deleting module snow_model")}));
  EXPECT_TRUE(object.name.empty());
  EXPECT_TRUE(object.controlFileName.empty());
}

TEST(ModelObject, RunLogAppendsStampedLines) {
  ScratchDir dir("log");
  const auto previous = std::filesystem::current_path();
  // The log is written under a fixed name in the current directory, so the test moves into the
  // scratch directory and goes back before that directory is removed.
  std::filesystem::current_path(dir.Path());
  {
    // The inner block ends the life of the object before the file is read. Its two calls must both
    // be found afterwards: the second appends and does not overwrite the first.
    DiagCapture diag;
    modelobject object(diag.Stream(), "", false, false, "", "", nullptr, nullptr, nullptr, 0,
                       nullptr);
    object.WriteLog("first run");
    object.WriteLog("second run");
  }
  std::filesystem::current_path(previous);
  const std::string log = torrix::test::ReadFile(dir.File("modell_0.log"));
  // Each entry: the local time as ctime text (with its line end), ": ", the text.
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  // The time text ends its own line, so each of the two entries takes two lines: the stamps are at
  // 0 and 2, the texts at 1 and 3.
  ASSERT_EQ(lines.size(), 4u) << log;
  EXPECT_EQ(lines[0].size(), 24u); // "Www Mmm dd hh:mm:ss yyyy"
  EXPECT_EQ(lines[1], ": first run");
  EXPECT_EQ(lines[3], ": second run");
}

TEST(Calendar, GregorianWithFebruaryOfTheDatesYear) {
  struct Case {
    long year;
    bool leap;
  } years[] = {{2000, true},  {2012, true},  {2004, true}, {1900, false},
               {2100, false}, {2001, false}, {1600, true}};
  // The years cover the three steps of the rule: divisible by 4 is a leap year, by 100 is not, by
  // 400 is again. February must follow the year passed in.
  for (const Case& c : years) {
    EXPECT_EQ(torrix::IsLeapYear(c.year), c.leap) << c.year;
    EXPECT_EQ(torrix::DaysInMonth(2, c.year), c.leap ? 29 : 28) << c.year;
  }
  EXPECT_EQ(torrix::DaysInMonth(4, 2001), 30);
  EXPECT_EQ(torrix::DaysInMonth(12, 2001), 31);
  // A month outside the calendar has no days; the result is 0 and not an error.
  EXPECT_EQ(torrix::DaysInMonth(13, 2001), 0);
  EXPECT_EQ(torrix::DayOfYear(1, 1, 2001), 1);
  // January and February of 2000 have 31 + 29 days, so 1 March is day 61; a year later it is day
  // 60.
  EXPECT_EQ(torrix::DayOfYear(1, 3, 2000), 61);
  EXPECT_EQ(torrix::DayOfYear(1, 3, 2001), 60);
  EXPECT_EQ(torrix::DayOfYear(31, 12, 2000), 366);
}

TEST(Calendar, HoursBetweenDatesAcrossMonthsYearsAndCenturies) {
  // Hours between the dates (hour, day, month, year), as Python's datetime counts them.
  struct Case {
    // The fields are filled in the order hour, day, month, year, not the year-first order that
    // dateindex takes.
    torrix::ModelDate from, to;
    long hours;
  } cases[] = {
      {{24, 1, 1, 2012}, {24, 2, 1, 2012}, 24},      // a daily step
      {{1, 1, 1, 2012}, {2, 1, 1, 2012}, 1},         // an hourly step
      {{24, 31, 12, 2011}, {0, 1, 1, 2012}, 0},      // hour 24 is hour 0 of the next day
      {{24, 31, 12, 2011}, {1, 1, 1, 2012}, 1},      // over the year's end
      {{24, 28, 2, 2012}, {24, 1, 3, 2012}, 48},     // 29 February 2012
      {{24, 28, 2, 1900}, {24, 1, 3, 1900}, 24},     // no 29 February 1900
      {{24, 28, 2, 2000}, {24, 1, 3, 2000}, 48},     // but in 2000
      {{0, 1, 1, 1900}, {0, 1, 1, 2000}, 876576},    // 36524 days
      {{12, 15, 7, 2013}, {12, 15, 7, 2012}, -8760}, // backwards over a common year
  };
  // Only the difference of two hour numbers is checked, so their starting point is free. From 1900
  // to 2000 it is 100 * 365 days plus 24 leap days, 1900 having none: 36524 * 24 = 876576. Going
  // back gives the same size with a minus sign.
  for (const Case& c : cases)
    EXPECT_EQ(torrix::HourNumber(c.to) - torrix::HourNumber(c.from), c.hours)
        << c.from.day << "." << c.from.month << "." << c.from.year << " " << c.from.hour << " to "
        << c.to.day << "." << c.to.month << "." << c.to.year << " " << c.to.hour;
}

TEST(StringTools, SplitCutAndFind) {
  struct Case {
    const char* text;
    const char* separators;
    bool keepEmpty;
    std::vector<std::string> tokens;
  } cases[] = {
      {"a,,b,", ",", false, {"a", "b"}},
      {"a,,b,", ",", true, {"a", "b", ""}},
      {"x \"a b\" y", " ", false, {"x", "\"a b\"", "y"}},
      {"\"a \\\" b\" c", " ", false, {"\"a \\\" b\"", "c"}}, // an escaped quote goes on
      {"\"a \\\\\" b", " ", false, {"\"a \\\\\"", "b"}},     // two backslashes end it
      {"x \"open to the end", " ", false, {"x", "\"open to the end"}},
      {"  lead  trail  ", " ", false, {"lead", "trail"}},
      {",,,", ",", false, {}},
      {",", ",", true, {"", ""}},
      {"", ",", true, {}},
      {"a\tb c", " \t", false, {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    // The tokens are appended to what the vector already holds, and the returned number is its new
    // size, hence the + 1. A caller that wants the tokens of one text alone has to pass an empty
    // vector.
    std::vector<std::string> tokens{"kept"};
    EXPECT_EQ(torrix::SplitTokens(c.text, c.separators, tokens, c.keepEmpty),
              static_cast<int>(c.tokens.size()) + 1)
        << c.text;
    tokens.erase(tokens.begin());
    EXPECT_EQ(tokens, c.tokens) << c.text;
  }

  struct Cut {
    const char* text;
    // The result runs from position first to first + n, both included, so n is one less than its
    // length: 1 and 3 cut the four letters of snow. A range past the end is shortened, a start
    // past the end gives an empty text, and a negative argument leaves the text as it was.
    int first, n;
    const char* result;
  } cuts[] = {{"[snow]", 1, 3, "snow"}, {"abcdef", 2, 10, "cdef"}, {"abc", -1, 2, "abc"},
              {"abc", 1, -1, "abc"},    {"abc", 5, 1, ""},         {"abc", 0, 0, "a"}};
  for (const Cut& c : cuts) {
    std::string s = c.text;
    EXPECT_EQ(torrix::CutSubString(s, c.first, c.n), c.result) << c.text;
  }

  EXPECT_EQ(torrix::StrPos("abc", "c"), 2);
  // A hit at the very start and no hit both return 0, so the result alone cannot tell a caller
  // whether the text was found.
  EXPECT_EQ(torrix::StrPos("abc", "a"), 0);
  EXPECT_EQ(torrix::StrPos("abc", "z"), 0);
}

} // namespace
