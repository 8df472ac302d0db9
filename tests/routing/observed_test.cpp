// The comparison of the routed discharge with observed discharge: the goodness-of-fit blocks
// for series whose Nash-Sutcliffe efficiency is known by hand, a run that starts after the
// observed file's first record, the R-square offset, a file with a missing record, and the
// observation of the step itself in the statistics registry.
#include "core/subbasintables.h"
#include "routing/abfluss.h"
#include "tests/routing/routingbasin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::test::Fatal;
using torrix::test::InDirectory;
using torrix::test::Made;
using torrix::test::Make;
using torrix::test::RoutingBasin;
using torrix::test::Section;
using torrix::test::ToTheOutlet;

// The value of subbasin 3 (the third column) in the row "<label>\t<shift>" of the fit blocks.
std::string FitValue(const std::string& table, const std::string& label, int shift) {
  std::istringstream in(table);
  std::string line;
  const std::string head = label + "\t" + std::to_string(shift) + "\t";
  while (std::getline(in, line))
    if (line.rfind(head, 0) == 0) {
      std::istringstream row(line.substr(head.size()));
      std::string value;
      for (int column = 1; column <= 3; ++column)
        row >> value;
      return value;
    }
  return "(no row)";
}

struct Case {
  const char* what;
  std::vector<double> records;   // observed values of 1, 2, 3 ... January 2001 (column 2)
  std::vector<int> missingDays;  // days without a record
  std::vector<double> simulated; // routed values of the steps of 3, 4, ... January
  int offset;                    // R-square offset [steps]
  // Expected: the rows of shift 0 (and of shift +1) and the pairs summed at shift 0.
  const char* linear;
  const char* coefficient;
  const char* linearNext;
  double pairs;
};

// The hand values: observations o = 1..7, var(o) = (140 - 28^2 / 7) / 6 = 28 / 6.
// Shift +1 pairs a step with the next record, up to the file's end (o = 2..7: var 3.5).
// Perfect: R2 = 1 (at +1 the errors of -1 give 1 - 1.2 / 3.5 = 0.6571). Biased by +1: the mean
// squared error 7 / 6 gives R2 = 1 - 0.25 = 0.75, the variance of the errors 0 gives 1. Constant
// observations have no variance: no value (-9999).
const Case kCases[] = {
    {"perfect",
     {50, 60, 1, 2, 3, 4, 5, 6, 7},
     {},
     {1, 2, 3, 4, 5, 6, 7},
     0,
     "1.0000",
     "1.0000",
     "0.6571",
     7},
    {"biased",
     {50, 60, 1, 2, 3, 4, 5, 6, 7},
     {},
     {2, 3, 4, 5, 6, 7, 8},
     0,
     "0.7500",
     "1.0000",
     "1.0000",
     7},
    {"constant",
     {50, 60, 3, 3, 3, 3, 3, 3, 3},
     {},
     {1, 2, 3, 4, 5, 6, 7},
     0,
     "-9999.0000",
     "-9999.0000",
     "-9999.0000",
     7},
    // Each step simulates the next step's observation: perfect one step later, biased at 0.
    {"a step ahead",
     {50, 60, 1, 2, 3, 4, 5, 6, 7, 8},
     {},
     {2, 3, 4, 5, 6, 7, 8},
     0,
     "0.7500",
     "1.0000",
     "1.0000",
     7},
    // Offset 2: the sums begin with the third step (o = 3..7, var 2.5, errors 1: 1 - 1.25/2.5).
    {"offset",
     {50, 60, 1, 2, 3, 4, 5, 6, 7},
     {},
     {2, 3, 4, 5, 6, 7, 8},
     2,
     "0.5000",
     "1.0000",
     "1.0000",
     5},
    // No record of 5 January: from that step on slot 10 holds a later record; only the steps of
    // 3 and 4 January are compared.
    {"missing record",
     {50, 60, 1, 2, 3, 4, 5, 6, 7},
     {5},
     {1, 2, 3, 4, 5, 6, 7},
     0,
     "-9999.0000",
     "-9999.0000",
     "-9999.0000",
     2},
};

TEST(RoutingObserved, FitBlocksOfHandCases) {
  for (const Case& c : kCases) {
    RoutingBasin basin;
    basin.settings.startDate = {24, 3, 1, 2001};
    InDirectory cd(basin.dir.Path());
    std::string file = "observed discharge [mm per step]\nYY MM DD HH gauge1 gauge2\n";
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      const int day = static_cast<int>(i) + 1;
      if (std::find(c.missingDays.begin(), c.missingDays.end(), day) != c.missingDays.end())
        continue;
      std::ostringstream row;
      row << "2001 1 " << day << " 24 9 " << c.records[i] << "\n";
      file += row.str();
    }
    torrix::test::WriteFile(basin.dir.File("observed.txt"), file);
    const Made m = Make(basin, Section(ToTheOutlet("TG 5 (area= 10, factor= 1)\n"), "10 10000 30 4",
                                       "1  column descriptors\n3 2\n", "0", "observed.txt",
                                       std::to_string(c.offset)));
    ASSERT_EQ(m.status, 0) << c.what << ": " << Fatal(basin);
    torrix::SubbasinFlowTableStore qg;
    qg.Allocate(0, 12);
    m.module->SetQg(qg.Table());
    m.module->InitRouting();
    for (std::size_t i = 0; i < c.simulated.size(); ++i) {
      const int day = static_cast<int>(i) + 3;
      qg.Table()[0][3] = c.simulated[i];
      m.module->RunTimeStep(24, day, 1, 2001);
      // The registry shows the observation of the step itself.
      const bool recorded = c.missingDays.empty() || day < c.missingDays.front();
      EXPECT_EQ(m.module->routingStatistics->ObservedValues()[3],
                recorded ? c.records[static_cast<std::size_t>(day - 1)] : 0.0)
          << c.what << " day " << day;
    }
    EXPECT_EQ(m.module->linearFit[10][3].r[0], c.pairs) << c.what;
    EXPECT_EQ(m.module->linearFit[10][4].r[0], 0.0) << c.what; // 4 has no column
    m.module->SetInitialised(1);
    m.module->DeleteModule();
    const std::string table = torrix::test::ReadFile("Qstat.txt");
    EXPECT_EQ(FitValue(table, "LIN. R-SQUARE", 0), c.linear) << c.what;
    EXPECT_EQ(FitValue(table, "COEFF.VAR.LIN", 0), c.coefficient) << c.what;
    EXPECT_EQ(FitValue(table, "lin. R-square", 1), c.linearNext) << c.what;
    if (std::string(c.what) == "perfect") {
      EXPECT_EQ(FitValue(table, "LOG. R-SQUARE", 0), "1.0000");
    }
    bool warned = false;
    for (const std::string& line : basin.diag.Lines(2))
      warned = warned || line.find("is not at its place in observed.txt") != std::string::npos;
    EXPECT_EQ(warned, !c.missingDays.empty()) << c.what;
  }
}

TEST(RoutingObserved, WithoutTheFileTheRoutingRunsWithoutComparison) {
  RoutingBasin basin;
  InDirectory cd(basin.dir.Path());
  const Made m = Make(basin, Section(ToTheOutlet("TG 5 (area= 10, factor= 1)\n"), "10 10000 30 4",
                                     "1  column descriptors\n3 2\n", "0", "nofile.txt"));
  ASSERT_EQ(m.status, 0) << Fatal(basin);
  torrix::SubbasinFlowTableStore qg;
  qg.Allocate(0, 12);
  m.module->SetQg(qg.Table());
  m.module->InitRouting();
  m.module->RunTimeStep(24, 1, 1, 2001);
  EXPECT_EQ(m.module->comparisonStepCount, 0);
  m.module->SetInitialised(1);
  m.module->DeleteModule();
  EXPECT_EQ(torrix::test::ReadFile("Qstat.txt").find("R-SQUARE"), std::string::npos);
  // The column descriptor asks for the comparison: a WARNING says why there is none.
  bool said = false;
  for (const std::string& line : basin.diag.Lines(2))
    said = said || line.find("the file nofile.txt cannot be opened; the subbasins 3 (column 2) of "
                             "the column descriptors are not compared") != std::string::npos;
  EXPECT_TRUE(said);
}

} // namespace

TEST(RoutingObserved, WithFlowControl2AGaugedTributaryEntersWithItsObservation) {
  // 3 (gauged, 4 mm per day observed, 1 mm of runoff) enters 5 through one channel; daily steps.
  for (const int flow : {1, 2}) {
    RoutingBasin basin;
    basin.settings.startDate = {24, 3, 1, 2001};
    InDirectory cd(basin.dir.Path());
    std::string file = "observed\n";
    for (int day = 1; day <= 31; ++day)
      file += "2001 1 " + std::to_string(day) + " 24 4\n";
    torrix::test::WriteFile(basin.dir.File("observed.txt"), file);
    const Made m = Make(basin, Section(ToTheOutlet("TG 5 (area= 20, factor= 1)\nOL 3 " +
                                                   torrix::test::kChannel + "\n"),
                                       "10 10000 30 4", "1  column descriptors\n3 1\n", "0",
                                       "observed.txt", "0", std::to_string(flow), "1440"));
    ASSERT_EQ(m.status, 0) << Fatal(basin);
    torrix::SubbasinFlowTableStore qg;
    qg.Allocate(0, 12);
    for (int s = 1; s <= 12; ++s)
      qg.Table()[0][s] = 1.0;
    m.module->SetQg(qg.Table());
    m.module->InitRouting();
    for (int day = 3; day <= 25; ++day)
      m.module->RunTimeStep(24, day, 1, 2001);
    // Over the 20 km2 of 5: its own 1 mm and 3's 1 mm, or 3's observed 4 mm.
    EXPECT_NEAR(m.module->flowTable[5], flow == 2 ? 2.5 : 1.0, 1e-9) << flow;
    m.module->DeleteModule();
  }
}
