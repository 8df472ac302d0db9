// A cell whose Richards iteration did not converge in the step is reported by the process that
// computes the cell, whatever the process: its own run log gets the line, and a process other
// than 0 shows the message on standard error with its "(mpi-rank NN)" prefix (only process 0
// writes the diagnostics file). Run with 1 to 4 processes.
#include "core/diagstream.h"
#include "soil/unsatzon.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::test::AppRun;
using torrix::test::ReadFile;

TEST(RichardsIterationAcrossProcesses, EachProcessReportsItsOwnCell) {
  // Each process runs in a directory of its own here: no file is written by all together. Every
  // cell is under a glacier but the first cell of each process, which the step computes.
  const std::string control = torrix::test::WithGlaciers(
      "1", torrix::test::WithoutSoilGrids(torrix::test::ExampleThreeDays()));
  AppRun run(control, true);
  ASSERT_EQ(run.Build(), 0);
  unsatzonmodellklasse& soil = *run.app->soil;
  soil.settings.maxError = -1.0; // never met
  soil.settings.maxIterations = 120.0;

  // The first cell this process computes.
  int row = 0, col = 0;
  for (int r = soil.firstRow; r <= soil.lastRow && row == 0; ++r)
    for (int c = 1; c <= soil.ncols; ++c)
      if (soil.zoneGrid[r][c] != soil.nodata &&
          (!soil.partition.MPIRegions || soil.partition.MPIRegions[r][c] == soil.processNumber)) {
        row = r;
        col = c;
        break;
      }
  ASSERT_GT(row, 0) << "process " << soil.processNumber;
  for (const char* grid : {"GlacierizedCells", "GlacierizedCellsOld"})
    soil.gridTable[soil.FindGrid(grid, false)].data[row][col] = 0.0;

  std::ostringstream captured;
  std::streambuf* const previous = std::cerr.rdbuf(captured.rdbuf());
  soil.PrepareTimeStep(7, 3, 1, 2012);
  soil.RunTimeStep(7, 3, 1, 2012);
  soil.log->Flush();
  std::cerr.rdbuf(previous);

  const std::string cell = "row " + std::to_string(row) + ", column " + std::to_string(col);
  const std::string log =
      ReadFile(run.File("modell_" + std::to_string(soil.processNumber) + ".log"));
  char line[100];
  std::snprintf(line, sizeof line, "r=%3d, c=%3d : ziter=120, max_err = ", row, col);
  EXPECT_NE(log.find(line), std::string::npos) << soil.processNumber << "\n" << log;
  const std::string message = "soil model: Richards iteration not converged at " + cell + ": ";
  if (soil.processNumber == 0) {
    bool said = false;
    for (const std::string& text : run.Texts())
      said = said || text.find(diagstream::EscapeForFile(message)) != std::string::npos;
    EXPECT_TRUE(said);
  } else {
    EXPECT_NE(captured.str().find(diagstream::ConsolePrefix(soil.processNumber) + message),
              std::string::npos)
        << captured.str();
  }
}

} // namespace
