// External inflow files: the year of the 1900s, missing values, the start row and start date,
// the columns, a file of another step length and the end of the file, each with its code and
// message, in one table.
#include "routing/inflowfile.h"
#include "tests/support/diagcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torrix::ModelDate;
using torrix::test::DiagCapture;
using torrix::test::ScratchDir;
using torrix::test::ThrownCode;

struct FileCase {
  const char* what;
  const char* content; // the file; nullptr: no file
  long startRow;
  int tracerColumn;
  ModelDate start;              // hour, day, month, year
  std::vector<ModelDate> steps; // the dates taken, in order
  std::vector<double> inflows;  // [m3/s] of the steps taken before a failure
  int code;                     // 0, or the code of the set-up or of the last step
  const char* fatal;            // a piece of the FATAL message ("%f" stands for the file)
};

const ModelDate kJan1{0, 1, 1, 2001};
ModelDate Hour(long h) {
  return {h, 1, 1, 2001};
}

const FileCase kFileCases[] = {
    {"a two-digit year 98 is 1998",
     "Q [m3/s]\n98 1 1 0 2.5\n98 1 1 1 3.0\n",
     1,
     1,
     {0, 1, 1, 1998},
     {{0, 1, 1, 1998}, {1, 1, 1, 1998}},
     {2.5, 3.0},
     0,
     ""},
    {"the year 1000 stays 1000",
     "1000 1 1 0 4.0\n",
     1,
     1,
     {0, 1, 1, 1000},
     {{0, 1, 1, 1000}},
     {4.0},
     0,
     ""},
    {"-9999 is 0",
     "2001 1 1 0 -9999\n2001 1 1 1 1.5\n2001 1 1 2 -9998\n",
     1,
     1,
     kJan1,
     {Hour(0), Hour(1), Hour(2)},
     {0.0, 1.5, 0.0},
     0,
     ""},
    {"a record without values is 0",
     "2001 1 1 0\n2001 1 1 1\n",
     1,
     1,
     kJan1,
     {Hour(0)},
     {0.0},
     0,
     ""},
    {"the run starts inside the file",
     "h1\nh2\n2001 1 1 0 1\n2001 1 1 1 2\n2001 1 1 2 3\n",
     0,
     1,
     Hour(1),
     {Hour(1), Hour(2)},
     {2.0, 3.0},
     0,
     ""},
    // The start row only proves that the file is that long; the date is searched from the
    // first record.
    {"a start row inside the file",
     "h1\n2001 1 1 0 1\n2001 1 1 1 2\n2001 1 1 2 3\n",
     4,
     1,
     kJan1,
     {Hour(0)},
     {1.0},
     0,
     ""},
    {"a start row behind the end",
     "h1\n2001 1 1 0 1\n2001 1 1 1 2\n",
     10,
     1,
     kJan1,
     {},
     {},
     38,
     "error searching in %f for row 10\nactual reached row: 2 (inflow ZL 4 of"},
    {"the start date not in the file",
     "2001 1 1 0 1\n2001 1 1 1 2\n",
     1,
     1,
     {5, 2, 1, 2001},
     {},
     {},
     38,
     "starting date 2.1.2001, 5. h in %f not found (search started at row 1)"},
    {"too few value columns",
     "2001 1 1 0 1\n",
     1,
     6,
     kJan1,
     {},
     {},
     38,
     "there is not the required number of columns in %f for reading ZL[2] and the follwoing 0 "
     "tracer values starting from column 6"},
    {"five columns are enough", "2001 1 1 0 1\n", 1, 5, kJan1, {Hour(0)}, {1.0}, 0, ""},
    {"no file", nullptr, 1, 1, kJan1, {}, {}, 37, "error opening %f for inflow 2"},
    {"a 2-hour file in a 1-hour model",
     "2001 1 1 0 1\n2001 1 1 2 2\n2001 1 1 4 3\n",
     1,
     1,
     kJan1,
     {Hour(0), Hour(1)},
     {1.0},
     36,
     "error comparing dates in %f:\n     read: 2001.1.1, 2. h,\nshould be: 2001.1.1, 1. h.\n"},
    {"the end of the file",
     "2001 1 1 0 1\n2001 1 1 1 2\n",
     1,
     1,
     kJan1,
     {Hour(0), Hour(1), Hour(2)},
     {1.0, 2.0},
     39,
     "error reading from %f (or from its buffer) for inflow 4\nreached end of file!"},
    // An inflow brings water: a negative one is refused at set-up and at the step it comes.
    {"a negative inflow at the start",
     "2001 1 1 0 -5\n2001 1 1 1 2\n",
     1,
     1,
     kJan1,
     {},
     {},
     201,
     "the inflow of 1.1.2001, 0. h in %f is -5 m3/s; an inflow is 0 or more (the missing value "
     "-9999 counts as 0)"},
    {"a negative inflow later",
     "2001 1 1 0 1\n2001 1 1 1 -0.5\n",
     1,
     1,
     kJan1,
     {Hour(0), Hour(1)},
     {1.0},
     201,
     "the inflow of 1.1.2001, 1. h in %f is -0.5 m3/s"},
    {"a missing inflow is 0", "2001 1 1 0 -9999\n", 1, 1, kJan1, {Hour(0)}, {0.0}, 0, ""},
};

TEST(InflowFile, FileCases) {
  for (const FileCase& c : kFileCases) {
    ScratchDir dir("inflow");
    DiagCapture diag;
    const std::string name = dir.File("inflow.txt");
    if (c.content) torrix::test::WriteFile(name, c.content);
    torrix::InflowFile file;
    std::vector<double> taken;
    int code = ThrownCode([&] {
      file.Open(name, 2, c.startRow, c.tracerColumn, 0, c.start,
                "inflow ZL 4 of routing subbasin 5, line 9", diag.Stream());
    });
    for (std::size_t i = 0; code == 0 && i < c.steps.size(); ++i)
      code = ThrownCode([&] { taken.push_back(file.Take(c.steps[i], 4)); });
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(taken, c.inflows) << c.what;
    std::string fatal = c.fatal;
    if (const auto at = fatal.find("%f"); at != std::string::npos) fatal.replace(at, 2, name);
    const std::vector<std::string> lines = diag.Lines(0);
    if (c.code == 0) {
      EXPECT_TRUE(lines.empty()) << c.what;
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.what;
      EXPECT_NE(lines[0].find(diagstream::EscapeForFile(fatal)), std::string::npos)
          << c.what << ": " << lines[0];
      EXPECT_NE(lines[0].find("routing subbasin 5, line 9"), std::string::npos) << c.what;
    }
  }
}

TEST(InflowFile, TracersAreTakenFromTheFirstTracerColumnOn) {
  // Two tracers; the value columns behind the date: 0 the inflow, then 1..5. The first tracer
  // column counts the line's columns from 0 (the date in 0..3, the inflow in 4): 5 takes value
  // columns 1 and 2, 7 takes 3 and 4. A missing value is 0.
  const char* content =
      "2001 1 1 0 2.0 0.5 0.6 0.7 -9999 0.9\n2001 1 1 1 3.0 1.5 1.6 1.7 -9998 1.9\n";
  struct Case {
    int firstColumn;
    std::vector<double> hour0, hour1; // tracers 1, 2
    int code;
    const char* fatal;
  } const cases[] = {
      {5, {0.5, 0.6}, {1.5, 1.6}, 0, ""},
      {6, {0.6, 0.7}, {1.6, 1.7}, 0, ""},
      {7, {0.7, 0.0}, {1.7, 0.0}, 0, ""},
      {8, {0.0, 0.9}, {0.0, 1.9}, 0, ""},
      {9, {}, {}, 38, "there is not the required number of columns"},
      {4,
       {},
       {},
       38,
       "the first tracer column of %f for inflow 2 is 4; with 2 tracers it must be "
       "5 or more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstColumn);
    ScratchDir dir("inflow");
    DiagCapture diag;
    const std::string name = dir.File("inflow.txt");
    torrix::test::WriteFile(name, content);
    torrix::InflowFile file;
    const int code = ThrownCode([&] {
      file.Open(name, 2, 1, c.firstColumn, 2, kJan1, "inflow ZL 4 of routing subbasin 5, line 9",
                diag.Stream());
    });
    ASSERT_EQ(code, c.code);
    if (code != 0) {
      std::string fatal = c.fatal;
      if (const auto at = fatal.find("%f"); at != std::string::npos) fatal.replace(at, 2, name);
      ASSERT_EQ(diag.Lines(0).size(), 1u);
      EXPECT_NE(diag.Lines(0)[0].find(fatal), std::string::npos) << diag.Lines(0)[0];
      continue;
    }
    EXPECT_EQ((std::vector<double>{file.Concentration(1), file.Concentration(2)}), c.hour0);
    for (const std::vector<double>* expected : {&c.hour0, &c.hour1}) {
      double concentrations[3] = {-1.0, -1.0, -1.0};
      const ModelDate when = expected == &c.hour0 ? Hour(0) : Hour(1);
      file.Take(when, 4, concentrations);
      EXPECT_EQ((std::vector<double>{concentrations[1], concentrations[2]}), *expected);
      EXPECT_EQ(concentrations[0], -1.0); // the water's place is not touched
    }
  }
}

} // namespace
