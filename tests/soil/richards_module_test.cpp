// The soil model's step reports the Richards iterations of its cells that needed more than 100
// passes, with the cell and date, in the run log and on the diagnostics stream; a run log that
// cannot be opened stops the run with code 5. On the example basin (examples/basin) with every
// cell under a glacier but one, so that the step computes that cell alone.
#include "core/diagstream.h"
#include "soil/unsatzon.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::test::AppRun;
using torrix::test::DiagCapture;
using torrix::test::ReadFile;
using torrix::test::ThrownCode;
using torrix::test::WithGlaciers;

// The first basin cell in row-major order, set free of its glacier.
struct FreeCell {
  int row = 0, col = 0;

  explicit FreeCell(unsatzonmodellklasse& soil) {
    for (int r = 1; r <= soil.nrows && row == 0; ++r)
      for (int c = 1; c <= soil.ncols; ++c)
        if (soil.zoneGrid[r][c] != soil.nodata) {
          row = r;
          col = c;
          break;
        }
    for (const char* grid : {"GlacierizedCells", "GlacierizedCellsOld"})
      soil.gridTable[soil.FindGrid(grid, false)].data[row][col] = 0.0;
  }
};

// The lines of text that follow its first `before` characters.
std::vector<std::string> LinesAfter(const std::string& text, std::size_t before) {
  std::vector<std::string> lines;
  std::istringstream rest(text.substr(before));
  for (std::string line; std::getline(rest, line);)
    lines.push_back(line);
  return lines;
}

TEST(RichardsIterationInTheModule, MoreThan100PassesAreReportedWithTheCell) {
  AppRun run(WithGlaciers("1"), true);
  ASSERT_EQ(run.Build(), 0);
  unsatzonmodellklasse& soil = *run.app->soil;
  const FreeCell cell(soil);
  ASSERT_GT(cell.row, 0);
  auto step = [&] {
    soil.PrepareTimeStep(7, 3, 1, 2012);
    soil.RunTimeStep(7, 3, 1, 2012);
  };

  // Converged within 100 passes: nothing said.
  const std::string logName = run.File("modell_0.log");
  const std::string before = ReadFile(logName);
  step();
  EXPECT_EQ(ReadFile(logName), before);
  soil.log->Flush();
  EXPECT_TRUE(run.diag.Lines(1).empty());

  // A tolerance never met and room for 150 passes: one line per cell sub-step, each of the free
  // cell and the date, in the run log and as an ERROR entry.
  soil.settings.maxError = -1.0;
  soil.settings.maxIterations = 150.0;
  step();
  const std::vector<std::string> lines = LinesAfter(ReadFile(logName), before.size());
  ASSERT_FALSE(lines.empty());
  char head[100];
  std::snprintf(head, sizeof head, " 3. 1.,  7 h r=%3d, c=%3d : ziter=150, max_err = ", cell.row,
                cell.col);
  soil.log->Flush();
  const std::vector<std::string> errors = run.diag.Lines(1);
  ASSERT_EQ(errors.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind(head, 0), 0u) << lines[i];
    EXPECT_EQ(lines[i].back(), ' ') << lines[i];
    EXPECT_EQ(errors[i],
              DiagCapture::Line(1, "soil model: Richards iteration not converged at row " +
                                       std::to_string(cell.row) + ", column " +
                                       std::to_string(cell.col) + ": " +
                                       lines[i].substr(0, lines[i].size() - 1)));
  }

  // With "max_iterations" 100 the loop ends at 100 passes and nothing is said.
  const std::string reported = ReadFile(logName);
  soil.settings.maxIterations = 100.0;
  step();
  EXPECT_EQ(ReadFile(logName), reported);
  soil.log->Flush();
  EXPECT_EQ(run.diag.Lines(1).size(), lines.size());

  // A run log that cannot be opened: code 5 with its message.
  std::filesystem::remove(logName);
  std::filesystem::create_directory(logName);
  soil.settings.maxIterations = 150.0;
  EXPECT_EQ(ThrownCode(step), 5);
  soil.log->Flush();
  const std::vector<std::string> fatal = run.diag.Lines(0);
  ASSERT_FALSE(fatal.empty());
  EXPECT_EQ(fatal.back(), DiagCapture::Line(0, "error opening log-file modell_0.log"));
}

} // namespace
