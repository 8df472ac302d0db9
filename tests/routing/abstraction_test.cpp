// The abstraction element: the six modes over one table of cases worked by hand, the m3/s
// conversions, the time series of mode 5 with its two-digit years, the table it writes, and
// the errors that end the set-up.
//
// Every case uses the outlet area A = 36 km2 and the step dt = 60 min, so that
// 1 m3/s = 1 x 0.06 x 60 / 36 = 0.1 mm per step and 1 mm = 36 x 16.6666667 / 60 m3/s.
#include "core/recordtable.h"
#include "routing/reservoir/abstraction.h"
#include "tests/support/diagcapture.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::test::DiagCapture;
using torrix::test::ReadFile;
using torrix::test::ScratchDir;
using torrix::test::WriteFile;

constexpr double kAbstractionArea = 36.0; // [km2]
constexpr double kAbstractionStep = 60.0; // [min]
constexpr double kMmPerM3s = 0.06 * kAbstractionStep / kAbstractionArea;

// A control file with the rule sections of abstractions 6 (over a river flow: 0 m3/s at 0,
// 50 m3/s at 100 m3/s) and 8 (over a volume: 2 m3/s at 1e6 m3).
const char* const kAbstractionRules = "[routing_model]\n"
                                      "[abstraction_rule_abstraction_6]\n"
                                      "2\n"
                                      "0 0\n"
                                      "100 50\n"
                                      "\n"
                                      "[abstraction_rule_abstraction_7]\n"
                                      "2\n"
                                      "0 0\n"
                                      "100 50\n"
                                      "\n"
                                      "[abstraction_rule_abstraction_8]\n"
                                      "2\n"
                                      "0 0\n"
                                      "1e6 2\n";

// The description with every "@" standing for the fixture's folder.
std::string InFolder(std::string description, const std::string& folder) {
  for (std::size_t at = description.find('@'); at != std::string::npos; at = description.find('@'))
    description.replace(at, 1, folder + "/");
  return description;
}

struct AbstractionFixture {
  ScratchDir dir{"abstraction"};
  DiagCapture diag;
  AL_class al;

  // Reads "AL <code> <description>" with the start date 1 January 1999, hour 1.
  void Read(int code, const std::string& description) {
    al.Init(diag.Stream(), nullptr, 0, 4, dir.Path() + "/", dir.Path() + "/", kAbstractionArea, 1.0,
            kAbstractionStep);
    std::istringstream text(description);
    al.ReadModus(code, text, "line 7 of test.ctl", 1999, 1, 1, 1);
    const std::string control = dir.File("rules.ctl");
    WriteFile(control, kAbstractionRules);
    std::FILE* f = std::fopen(control.c_str(), "r");
    try {
      al.ReadRules(f, control);
    } catch (...) {
      std::fclose(f);
      throw;
    }
    std::fclose(f);
  }
};

TEST(AbstractionElement, ModesAgainstCasesWorkedByHand) {
  struct Case {
    const char* what;
    int code;
    const char* description;       // behind the code; "@" stands for the scratch directory
    double available, takenBefore; // [mm per step]
    double expected;               // [mm per step]
  };
  const Case cases[] = {
      // (10 - 2) x 0.5 = 4; a second element leaves 10 - 8 = 2 = Qmin; a third takes nothing.
      {"intern, first element", 3, "= intern 2 0.5 100 mm)", 10, 0, 4},
      {"intern, second element", 3, "= intern 2 0.5 100 mm)", 10, 4, 4},
      {"intern, third element", 3, "= intern 2 0.5 100 mm)", 10, 8, 0},
      {"intern, flow below Qmin", 3, "= intern 2 0.5 100 mm)", 1.5, 0, 0},
      {"extern, capped by Qmax", 4, "= extern @out4.txt 2 0.5 3 mm", 10, 0, 3},
      // Qmin 10 m3/s = 1 mm, Qmax 1000 m3/s = 100 mm: (30 - 1) x 0.5.
      {"Qmin, Qmax in m3/s", 3, "= intern 10 0.5 1000 m3/s)", 30, 0, 14.5},
      {"Qmin, Qmax in m^3/s", 3, "= intern 10 0.5 1000 m^3/s", 30, 0, 14.5},
      {"Qmin, Qmax in m3s", 3, "= intern 10 0.5 1000 m3s)", 30, 0, 14.5},
      {"Qmin, Qmax in mm", 3, "= intern 10 0.5 1000 l/s)", 30, 0, 10},
      // 20 m3/s in the input file = 2 mm; at most what is left.
      {"from file", 5, "= from_file input_file = @in.txt column = 0 output = @out5.txt", 10, 0, 2},
      {"from file, limited by the river", 5,
       "= from_file input_file = @in.txt column = 0 output = @out5.txt", 10, 9, 1},
      {"from file, missing value", 5,
       "= from_file input_file = @in.txt column = 1 output = @out5.txt", 10, 0, 0},
      // 5 mm = 50.0000001 m3/s -> 25 m3/s by the table = 2.5 mm.
      {"intern with rule", 6, "= intern_with_rule", 5, 0, 2.5},
      // 20 mm = 200 m3/s, above the table's last row: its last value 50 m3/s = 5 mm.
      {"extern with rule above the table", 7, "= extern_with_rule @out7.txt", 20, 0, 5},
      {"extern with rule, limited by the river", 7, "= extern_with_rule @out7.txt", 20, 18, 2},
      {"from a reservoir: taken by the reservoir", 8, "= intern_with_rule_from_reservoir", 20, 0,
       0},
      // What earlier elements took exceeds the river: nothing is put back.
      {"intern, river overdrawn", 3, "= intern 0 1 100 mm", 5, 8, 0},
      {"intern with rule, river overdrawn", 6, "= intern_with_rule", 5, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AbstractionFixture e;
    WriteFile(e.dir.File("in.txt"), "YY MM DD HH Q\n98 12 31 24 7\n99 1 1 1 20\n99 1 1 2 40\n");
    const std::string description = InFolder(c.description, e.dir.Path());
    e.Read(c.code, description);
    double taken = c.takenBefore;
    double available = c.available;
    const double a = e.al.ComputeAbstraction(nullptr, taken, available, 1999, 1, 1, 1);
    EXPECT_NEAR(a, c.expected, 1e-6);
    EXPECT_NEAR(taken, c.takenBefore + c.expected, 1e-6);
  }
}

TEST(AbstractionElement, TimeSeriesAdvancesOnDatedStepsAndTableHoldsTheRows) {
  AbstractionFixture e;
  WriteFile(e.dir.File("in.txt"), "YY MM DD HH Q\n99 1 1 1 20\n99 1 1 2 40\n");
  e.Read(5, "= from_file input_file = " + e.dir.File("in.txt") + " column = 0 output = out.txt)");
  double taken = 0.0, available = 100.0;
  // An initialisation pass (month 0) reads the start record without moving on.
  EXPECT_NEAR(e.al.ComputeAbstraction(nullptr, taken, available, 0, 0, 0, 0), 20 * kMmPerM3s, 1e-9);
  taken = 0.0;
  EXPECT_NEAR(e.al.ComputeAbstraction(nullptr, taken, available, 1999, 1, 1, 1), 20 * kMmPerM3s,
              1e-9);
  taken = 0.0;
  EXPECT_NEAR(e.al.ComputeAbstraction(nullptr, taken, available, 1999, 1, 1, 2), 40 * kMmPerM3s,
              1e-9);

  // The table: a relative name under the output directory, three header lines, then a row
  // per stored step with the month right-aligned in two places.
  const double row1[] = {2.5};
  const double row2[] = {4.0};
  e.al.StoreOutputRow(1999, 1, 1, 1, row1);
  e.al.StoreOutputRow(1999, 1, 1, 2, row2);
  EXPECT_EQ(ReadFile(e.dir.File("out.txt")),
            "YY\tMM\tDD\tHH\tm^3/s\nabstraction_5\nYY\tMM\tDD\tHH\tm^3/s\n");
  e.al.FlushBuffers(1);
  EXPECT_EQ(ReadFile(e.dir.File("out.txt")),
            "YY\tMM\tDD\tHH\tm^3/s\nabstraction_5\nYY\tMM\tDD\tHH\tm^3/s\n"
            "1999\t 1\t 1\t 1\t2.5\n1999\t 1\t 1\t 2\t4\n");
}

TEST(AbstractionElement, SetUpErrors) {
  struct Case {
    const char* what;
    int code;
    const char* description; // "@" the scratch directory
    int expected;
    const char* message;
  };
  const Case cases[] = {
      {"unknown mode", 3, "= internal 2 0.5 100 mm", 44,
       "the modus \"internal\" is not supported for abstraction 3"},
      {"input file missing", 5, "= from_file input_file = @none.txt column = 0 output = @o.txt", 37,
       "error opening "},
      {"start date not in the input", 5,
       "= from_file input_file = @late.txt column = 0 output = @o.txt", 38,
       "starting date 1.1.1999, 1. h in "},
      {"table cannot be made", 4, "= extern @no/such/dir/o.txt 2 0.5 100 mm", 37,
       "for abstraction 4"},
      {"rule section missing", 9, "= intern_with_rule", 34,
       "section [abstraction_rule_abstraction_9] not found in control file"},
      {"values missing", 3, "= intern 2 0.5", 17, "Qmin, fraction and Qmax"},
      // Values no river can have; the canal's share, the town's supply.
      {"share above 1", 3, "= intern 0.5 1.5 2 m3/s)", 17,
       "the share of the flow above Qmin is 1.5; it lies within 0 to 1 (abstraction AL 3 of "
       "routing subbasin 4, line 7 of test.ctl)"},
      {"negative share", 3, "= intern 0.5 -0.5 2 m3/s)", 17,
       "the share of the flow above Qmin is -0.5; it lies within 0 to 1"},
      {"negative Qmax", 4, "= extern @o.txt 0.3 1 -0.25 m3/s)", 17,
       "Qmin 0.3 and Qmax -0.25: the flow left in the river and the largest abstraction are 0 or "
       "more"},
      {"negative Qmin", 3, "= intern -1 0.5 2 mm", 17, "Qmin -1 and Qmax 2"},
      {"negative input column", 5, "= from_file input_file = @in.txt column = -1 output = @o.txt",
       17, "the input column is -1; the value columns behind the date are counted from 0"},
      {"input column not whole", 5, "= from_file input_file = @in.txt column = 0.5 output = @o.txt",
       17, "the input column is 0.5"},
      {"negative supply in the file", 5,
       "= from_file input_file = @negative.txt column = 0 output = @o.txt", 201,
       "the abstraction of 1.1.1999, 1. h in @negative.txt (column 0) is -5 m3/s; an abstraction "
       "takes water and is never negative (abstraction AL 5 of routing subbasin 4, line 7 of "
       "test.ctl)"},
      // Legal, but taking nothing.
      {"a missing value in the file", 5,
       "= from_file input_file = @missing.txt column = 0 output = @o.txt", 0,
       "the abstraction of 1.1.1999, 1. h in @missing.txt (column 0) is missing (-9999): the "
       "step takes nothing"},
      {"share 0", 3, "= intern 0.5 0 2 m3/s)", 0, "a share of 0 takes nothing"},
      {"Qmax 0", 4, "= extern @o.txt 0.3 1 0 m3/s)", 0,
       "abstraction AL 4 of routing subbasin 4, line 7 of test.ctl: a Qmax of 0 takes nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AbstractionFixture e;
    WriteFile(e.dir.File("late.txt"), "YY MM DD HH Q\n99 1 2 1 20\n");
    WriteFile(e.dir.File("in.txt"), "YY MM DD HH Q\n99 1 1 1 20\n");
    WriteFile(e.dir.File("negative.txt"), "YY MM DD HH Q\n99 1 1 1 -5\n");
    WriteFile(e.dir.File("missing.txt"), "YY MM DD HH Q\n99 1 1 1 -9999\n");
    const std::string description = InFolder(c.description, e.dir.Path());
    int thrown = 0;
    try {
      e.Read(c.code, description);
      // The file's values are taken step by step.
      double taken = 0.0, available = 100.0;
      // Never less than nothing: a missing value is no withdrawal of -9999.
      EXPECT_GE(e.al.ComputeAbstraction(nullptr, taken, available, 1999, 1, 1, 1), 0.0);
    } catch (int code) {
      thrown = code;
    }
    EXPECT_EQ(thrown, c.expected);
    const std::vector<std::string> said = e.diag.Lines(c.expected == 0 ? 2 : 0);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(diagstream::EscapeForFile(InFolder(c.message, e.dir.Path()))),
              std::string::npos)
        << said[0];
  }
}

} // namespace
