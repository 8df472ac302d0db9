// Statistics of the listed grids: a listed grid whose line names a statistics file gets a
// per-zone table of its values, step by step; a table that cannot be made stops the set-up.
#include "app/defltuzr.h"
#include "core/gridtable.h"
#include "tests/support/setupfixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using torrix::test::ControlParts;
using torrix::test::ControlText;
using torrix::test::DiagCapture;
using torrix::test::ReadFile;
using torrix::test::SetupRun;
using torrix::test::SmallControlBasin;
using torrix::test::ThrownCode;
using torrix::test::WriteSmall;

// Formats through printf rules, so the expected text is rounded as a C table writer would round
// it; a result longer than 63 characters would be cut.
std::string Printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

TEST(GridListStatistics, AListedGridWithAStatisticsFileGivesItsTable) {
  ControlParts parts = SmallControlBasin();
  // Two grids are listed, but "x" names no statistics file, so only "lai" should get a table.
  parts.standardGrids = {"x.asc x 0 readcode = 0",
                         "lai.asc lai 0 readcode = 0 defaultValue = 2.5 statfile = lai_stat.txt "
                         "statcode = 2001"};
  SetupRun run(ControlText(parts));
  WriteSmall(run);
  ASSERT_EQ(run.Run(), 0);
  defaultini& d = run.d();
  d.CreateGridListStatistics();

  // Zone 1 has the cells (1, 1) and (1, 2), zone 2 the cells (1, 4) and (3, 1) to (3, 4).
  double** lai = run.Grid("lai");
  double** weights = run.Grid("RelCellArea");
  ASSERT_NE(weights, nullptr);
  struct Cell {
    int row, column, zone;
  };
  // These seven cells must match the zones of the small basin: a cell missing here would shift
  // both the expected means and the weights.
  const Cell cells[] = {{1, 1, 1}, {1, 2, 1}, {1, 4, 2}, {3, 1, 2},
                        {3, 2, 2}, {3, 3, 2}, {3, 4, 2}};
  std::string rows;
  for (int step = 1; step <= 3; ++step) {
    double sum[3] = {}, weight[3] = {};
    for (const Cell& c : cells) {
      // The value differs between steps and between most cells, so a skipped cell or a sum left
      // over from the step before shows in the mean: cell (3, 4) holds 10 + 12 = 22 in step 1 and
      // 32 in step 2.
      const double value = step * 10.0 + c.row * c.column;
      lai[c.row][c.column] = value;
      const double w = weights[c.row][c.column];
      sum[c.zone] += value * w;
      weight[c.zone] += w;
    }
    // The reset comes first because each row stands for one step alone, just as sum and weight
    // start from zero in each pass.
    d.ResetGridListStatistics();
    d.AddGridListStatistics();
    // The arguments run from hour to year, the columns from year to hour: step 2 gives 2000, 1, 5,
    // 2.
    d.WriteGridListStatistics(step, 5, 1, 2000);
    // The last column is the weighted mean over all cells, not the mean of the two zone means,
    // which would give the two cells of zone 1 as much say as the five of zone 2.
    rows += "2000\t 1\t 5\t " + std::to_string(step) + Printed("\t%.5f", sum[1] / weight[1]) +
            Printed("\t%.5f", sum[2] / weight[2]) +
            Printed("\t%.5f", (sum[1] + sum[2]) / (weight[1] + weight[2])) + "\n";
  }
  // The table is read before it is freed, so buffered rows have to reach the file first.
  d.FlushBuffers();
  EXPECT_EQ(ReadFile(run.File("lai_stat.txt")),
            "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\ttot_average\nlai_submodel:(default)\n--\t--\t--\t--" +
                Printed("\t%.7f", d.zoneTable.zoneRecords[1].rel) +
                Printed("\t%.7f", d.zoneTable.zoneRecords[2].rel) + "\t1.0000\n" + rows);
  // Two of the seven cells lie in zone 1: 2 / 7 = 0.2857143, which leaves 5 / 7 = 0.7142857 for
  // zone 2.
  EXPECT_EQ(Printed("%.7f", d.zoneTable.zoneRecords[1].rel), "0.2857143");
  // The grid without a statistics file has no table; freeing writes nothing more.
  d.FreeGridListStatistics();
  EXPECT_EQ(
      ReadFile(run.File("lai_stat.txt")).size(),
      std::string("YY\tMM\tDD\tHH\t\"1\"\t\"2\"\ttot_average\nlai_submodel:(default)\n").size() +
          std::string("--\t--\t--\t--\t0.2857143\t0.7142857\t1.0000\n").size() + rows.size());
}

TEST(GridListStatistics, ATableThatCannotBeMadeStopsWithItsCode) {
  ControlParts parts = SmallControlBasin();
  parts.standardGrids = {"lai.asc lai 0 readcode = 0 defaultValue = 2.5 statfile = "
                         "missing/lai_stat.txt statcode = 2001"};
  {
    SetupRun run(ControlText(parts));
    WriteSmall(run);
    ASSERT_EQ(run.Run(), 0);
    // The set-up itself succeeds; the folder "missing" is first needed when the table is opened.
    EXPECT_EQ(ThrownCode([&] { run.d().CreateGridListStatistics(); }), 15);
    EXPECT_EQ(run.diag.Lines().back(),
              DiagCapture::Line(0, "error opening \nmissing/lai_stat.txt"));
  }
  // Before the zone table exists there are no zone records to sum into.
  parts.standardGrids[0] = "lai.asc lai 0 readcode = 0 statfile = lai_stat.txt statcode = 2001";
  // The path now lies directly in the run folder, so code 81 comes from the absent zone records
  // and not from opening the file.
  SetupRun early(ControlText(parts));
  WriteSmall(early);
  ASSERT_EQ(early.Run(2), 0);
  EXPECT_EQ(ThrownCode([&] { early.d().CreateGridListStatistics(); }), 81);
  EXPECT_EQ(early.diag.Lines().back(),
            DiagCapture::Line(0, "memory allocation error in defaults (1)"));
}

} // namespace
