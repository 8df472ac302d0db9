// The soil model's Richards iteration as its cell step calls it, on a cell of the example basin
// (examples/basin) with the module set up: an iteration that needs more than 100 passes is
// reported with its cell and date, in the run log and on the diagnostics stream, and a run log
// that cannot be opened stops the run with code 5.
#include "core/diagstream.h"
#include "soil/unsatzon.h"
#include "tables/soiltable.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using torrix::test::AppRun;
using torrix::test::DiagCapture;
using torrix::test::ExampleThreeDays;
using torrix::test::ReadFile;
using torrix::test::ThrownCode;

// One cell's arrays from the module's start state, as the cell step hands them over.
struct CellArrays {
  int row = 0, col = 0, soilType = 0;
  std::vector<double> theta0, theta, thetaIt, h, z, q, QI, src, snk, psi0, work, ksat;

  CellArrays(unsatzonmodellklasse& soil) {
    double** zones = soil.zoneGrid;
    for (int r = 1; r <= soil.nrows && row == 0; ++r)
      for (int c = 1; c <= soil.ncols; ++c)
        if (zones[r][c] != soil.nodata) {
          row = r;
          col = c;
          break;
        }
    const auto n = static_cast<std::size_t>(soil.maxLayerCount);
    double* const* types = soil.gridTable[soil.FindGrid("soil_types", false)].data;
    soilType = static_cast<int>(types[row][col]);
    const double* t = soil.Owned("theta")->stack[row][col];
    const double* heads = soil.Owned("hydraulic_heads")->stack[row][col];
    const double* heights = soil.Owned("geodetic_heads")->stack[row][col];
    theta.assign(t, t + n + 1);
    theta0 = thetaIt = theta;
    h.assign(heads, heads + n + 1);
    z.assign(heights, heights + n + 1);
    for (std::vector<double>* v : {&q, &QI, &src, &snk, &psi0, &work, &ksat})
      v->assign(n + 1, 0.0);
  }
  int Run(unsatzonmodellklasse& soil, double& lastChange) {
    int lowerBound = 1;
    double drainage = 0.0, gwin = 0.0, gwex = 0.0;
    return soil.RunRichardsIteration(
        5e-6, 0.0, 0, 600.0, row, col, soilType, lowerBound, theta0.data(), theta.data(),
        thetaIt.data(), h.data(), z.data(), q.data(), QI.data(), src.data(), snk.data(),
        psi0.data(), nullptr, work.data(), ksat.data(), drainage, gwin, gwex, lastChange);
  }
};

TEST(RichardsIterationInTheModule, MoreThan100PassesAreReportedWithTheCell) {
  AppRun run(ExampleThreeDays(), true);
  ASSERT_EQ(run.Build(), 0);
  unsatzonmodellklasse& soil = *run.app->soil;
  soil.ResolveRichardsGrids();
  soil.currentDate = {7, 3, 1, 2012};
  CellArrays cell(soil);
  ASSERT_GT(cell.row, 0);

  // Converged within 100 passes: nothing said.
  const std::string logName = run.File("modell_0.log");
  const std::string before = ReadFile(logName);
  double change = 0.0;
  EXPECT_LE(cell.Run(soil, change), 100);
  EXPECT_EQ(ReadFile(logName), before);
  EXPECT_TRUE(run.diag.Lines(1).empty());

  // A tolerance never met and room for 150 passes: the line of the cell and date.
  soil.settings.maxError = -1.0;
  soil.settings.maxIterations = 150.0;
  CellArrays again(soil);
  EXPECT_EQ(again.Run(soil, change), 150);
  char line[200];
  std::snprintf(line, sizeof line, " 3. 1.,  7 h r=%3d, c=%3d : ziter=150, max_err = %g \n",
                cell.row, cell.col, change);
  EXPECT_EQ(ReadFile(logName), before + line);
  soil.log->Flush();
  const std::vector<std::string> errors = run.diag.Lines(1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            DiagCapture::Line(1, "soil model: Richards iteration not converged at row " +
                                     std::to_string(cell.row) + ", column " +
                                     std::to_string(cell.col) + ": " +
                                     std::string(line).substr(0, std::strlen(line) - 2)));

  // With "max_iterations" 100 the loop ends at 100 passes and nothing is said.
  soil.settings.maxIterations = 100.0;
  CellArrays third(soil);
  EXPECT_EQ(third.Run(soil, change), 100);
  EXPECT_EQ(run.diag.Lines(1).size(), 1u);

  // A run log that cannot be opened: code 5 with its message.
  std::filesystem::remove(logName);
  std::filesystem::create_directory(logName);
  soil.settings.maxIterations = 150.0;
  CellArrays fourth(soil);
  EXPECT_EQ(ThrownCode([&] { fourth.Run(soil, change); }), 5);
  soil.log->Flush();
  const std::vector<std::string> fatal = run.diag.Lines(0);
  ASSERT_FALSE(fatal.empty());
  EXPECT_EQ(fatal.back(), DiagCapture::Line(0, "error opening log-file modell_0.log"));
}

} // namespace
