// The Richards iteration that did not converge is reported by the process that computes the
// cell, whatever the process: its own run log gets the line, and a process other than 0 shows
// the message on standard error with its "(mpi-rank NN)" prefix (only process 0 writes the
// diagnostics file). Run with 1 to 4 processes.
#include "core/diagstream.h"
#include "soil/unsatzon.h"
#include "tables/soiltable.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::test::AppRun;
using torrix::test::ReadFile;

TEST(RichardsIterationAcrossProcesses, EachProcessReportsItsOwnCell) {
  // Each process runs in a directory of its own here: no file is written by all together.
  const std::string control = torrix::test::WithoutSoilGrids(torrix::test::ExampleThreeDays());
  AppRun run(control, true);
  ASSERT_EQ(run.Build(), 0);
  unsatzonmodellklasse& soil = *run.app->soil;
  soil.ResolveRichardsGrids();
  soil.currentDate = {7, 3, 1, 2012};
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
  const auto n = static_cast<std::size_t>(soil.maxLayerCount);
  const double* t = soil.Owned("theta")->stack[row][col];
  std::vector<double> theta(t, t + n + 1), theta0 = theta, thetaIt = theta;
  const double* heads = soil.Owned("hydraulic_heads")->stack[row][col];
  const double* heights = soil.Owned("geodetic_heads")->stack[row][col];
  std::vector<double> h(heads, heads + n + 1), z(heights, heights + n + 1);
  std::vector<double> q(n + 1), QI(n + 1), src(n + 1), snk(n + 1), psi0(n + 1), work(n + 1),
      ksat(n + 1);
  const int soilType =
      static_cast<int>(soil.gridTable[soil.FindGrid("soil_types", false)].data[row][col]);

  std::ostringstream captured;
  std::streambuf* const previous = std::cerr.rdbuf(captured.rdbuf());
  int lowerBound = 1;
  double drainage = 0.0, gwin = 0.0, gwex = 0.0, change = 0.0;
  const int passes = soil.RunRichardsIteration(
      5e-6, 0.0, 0, 600.0, row, col, soilType, lowerBound, theta0.data(), theta.data(),
      thetaIt.data(), h.data(), z.data(), q.data(), QI.data(), src.data(), snk.data(), psi0.data(),
      nullptr, work.data(), ksat.data(), drainage, gwin, gwex, change);
  soil.log->Flush();
  std::cerr.rdbuf(previous);

  EXPECT_EQ(passes, 120);
  const std::string cell = "row " + std::to_string(row) + ", column " + std::to_string(col);
  const std::string log =
      ReadFile(run.File("modell_" + std::to_string(soil.processNumber) + ".log"));
  EXPECT_NE(log.find("ziter=120, max_err = "), std::string::npos) << soil.processNumber;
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
