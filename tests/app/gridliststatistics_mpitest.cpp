// Statistics of a listed grid on the real watershed with 1 to 4 processes: every cell counts
// once, with the value its owner holds. Process 0 computes the expected zone means itself from
// the whole grid as read and the change each owner made.
#include "app/defltuzr.h"
#include "core/gridtable.h"
#include "core/zonerecord.h"
#include "tests/support/setupfixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using torrix::test::ControlParts;
using torrix::test::ControlText;
using torrix::test::ReadFile;
using torrix::test::SetupRun;

std::string Printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

TEST(GridListStatisticsAcrossProcesses, EveryCellCountsOnceWithItsOwnersValue) {
  ControlParts parts;
  parts.standardGrids = {"dem.asc height 0 statfile = height_stat.txt statcode = 2001"};
  SetupRun run(ControlText(parts));
  ASSERT_EQ(run.Run(), 0);
  defaultini& d = run.d();
  d.CreateGridListStatistics();
  double** height = run.Grid("height");
  double** zones = run.Grid("[zone_grid]");
  double** weights = run.Grid("RelCellArea");
  // The grid as read, gathered whole on process 0: the expectation of every step.
  double** wholeHeight = run.WholeGrid("height");
  std::vector<std::vector<double>> read;
  if (d.processNumber == 0)
    for (int row = 0; row <= d.nrows; ++row)
      read.emplace_back(
          row == 0 ? std::vector<double>()
                   : std::vector<double>(wholeHeight[row], wholeHeight[row] + d.ncols + 1));

  std::string rows;
  for (int step = 1; step <= 2; ++step) {
    // Each owner changes its own cells; the other processes' copies are not kept current.
    for (int row = d.firstRow; row <= d.lastRow; ++row)
      for (int column = 1; column <= d.ncols; ++column)
        if (zones[row][column] != d.nodata &&
            d.partition.MPIRegions[row][column] == d.processNumber)
          height[row][column] += 100.0;
    d.ResetGridListStatistics();
    d.AddGridListStatistics();
    d.WriteGridListStatistics(step, 1, 6, 2001);
    if (d.processNumber != 0) continue;
    std::map<int, std::pair<double, double>> zone; // code -> (weighted sum, weight)
    double sum = 0.0, weight = 0.0;
    for (int row = 1; row <= d.nrows; ++row)
      for (int column = 1; column <= d.ncols; ++column) {
        if (zones[row][column] == d.nodata) continue;
        const double w = weights[row][column];
        const double v =
            read[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] + 100.0 * step;
        zone[static_cast<int>(zones[row][column])].first += v * w;
        zone[static_cast<int>(zones[row][column])].second += w;
        sum += v * w;
        weight += w;
      }
    rows += "2001\t 6\t 1\t " + std::to_string(step);
    for (const auto& [code, sums] : zone)
      rows += Printed("\t%.5f", sums.first / sums.second);
    rows += Printed("\t%.5f", sum / weight) + "\n";
  }
  d.FreeGridListStatistics();
  if (d.processNumber != 0) return;
  const std::string table = ReadFile(run.File("height_stat.txt"));
  const std::size_t third = table.find('\n', table.find('\n', table.find('\n') + 1) + 1);
  ASSERT_NE(third, std::string::npos);
  EXPECT_EQ(table.substr(third + 1), rows) << d.processCount << " processes";
}

} // namespace
