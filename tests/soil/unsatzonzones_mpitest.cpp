// The soil model's flow-time zones and first runoff with 1 to 4 processes: every process holds
// the zones and shares of the whole basin, the outlet zone's pre-fill counts once over the
// processes (the water of a uniform runoff arrives zone by zone over the subbasin's whole area),
// and the first Qg is the mean base flow over all cells of a subbasin.
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "soil/flowtimezonesetup.h"
#include "soil/unsatzon.h"
#include "tests/soil/flowtimesfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using torrix::test::AppRun;

TEST(SoilRunoffAcrossProcesses, ZonesPreFillAndFirstRunoffAreThoseOfTheWholeBasin) {
  // Each process runs in a directory of its own here: no file is written by all together.
  const std::string control = torrix::test::WithoutSoilGrids(
      torrix::test::WithFlowTimes(torrix::test::ExampleWithRunoffTables()));
  AppRun run(control, true);
  torrix::test::WriteFlowTimes(run);
  ASSERT_EQ(run.Build(), 0);
  unsatzonmodellklasse& soil = *run.app->soil;
  const int S = soil.zoneTable.zoneCount;
  const std::size_t subbasins = static_cast<std::size_t>(S) + 1;

  // The zone areas of the whole basin from the fixture's files (every cell of weight 1).
  const torrix::test::AsciiGrid zones = torrix::test::ReadAsciiGrid(run.File("zones.asc"));
  std::vector<std::vector<double>> area(subbasins, std::vector<double>(4));
  for (int r = 1; r <= zones.nrows; ++r)
    for (int c = 1; c <= zones.ncols; ++c)
      if (zones.At(r, c) != zones.nodata)
        area[static_cast<std::size_t>(soil.zoneTable.zoneIndex[static_cast<int>(zones.At(r, c))])]
            [static_cast<std::size_t>(torrix::test::ExpectedZone(r, c))] += 1.0;
  for (int r = soil.firstRow; r <= soil.lastRow; ++r)
    for (int c = 1; c <= soil.ncols; ++c)
      if (soil.zoneGrid[r][c] != soil.nodata) {
        ASSERT_EQ(soil.RelativeCellArea(r, c), 1.0);
      }

  // Zones and shares, on every process; the pre-fill summed over the processes.
  std::vector<double> preFill, expectedPreFill;
  for (std::size_t s = 1; s < subbasins; ++s) {
    const std::vector<double>& A = area[s];
    const double total = A[1] + A[2] + A[3];
    const int K = A[3] > 0 ? 3 : (A[2] > 0 ? 2 : 1);
    ASSERT_EQ(soil.maxzeit[s], K) << s;
    double rest = total;
    for (std::size_t k = 1; k <= static_cast<std::size_t>(K); ++k) {
      for (const auto* table : {&soil.zoneFZT_QD, &soil.zoneFZT_QI}) {
        EXPECT_NEAR((*table)[0][s][k].rel, A[k] / total, 1e-12 * (A[k] / total)) << s;
        preFill.push_back((*table)[0][s][k].RelCellSum);
        expectedPreFill.push_back(rest);
      }
      rest -= A[k];
    }
  }
  std::vector<double> preFillSum(preFill.size());
  torrix::px::AllReduce(preFill.data(), preFillSum.data(), preFill.size(), torrix::px::Type::Double,
                        torrix::px::Op::Sum);
  for (std::size_t i = 0; i < preFill.size(); ++i)
    EXPECT_NEAR(preFillSum[i], expectedPreFill[i], 1e-12 * expectedPreFill[i]) << i;

  // The first Qg: the base flow of every cell, gathered, averaged per subbasin.
  const auto* baseflow = soil.Owned("baseflow");
  double** whole = soil.MPIGatherGridStrips(baseflow->index, baseflow->grid);
  double** cells = whole ? whole : baseflow->grid;
  std::vector<double> meanBaseflow(subbasins), count(subbasins);
  if (soil.processNumber == 0)
    for (int r = 1; r <= soil.nrows; ++r)
      for (int c = 1; c <= soil.ncols; ++c)
        if (soil.zoneGrid[r][c] != soil.nodata) {
          const std::size_t s = static_cast<std::size_t>(
              soil.zoneTable.zoneIndex[static_cast<int>(soil.zoneGrid[r][c])]);
          meanBaseflow[s] += cells[r][c];
          count[s] += 1.0;
        }
  if (whole) soil.FreeMatrix(whole, 1, soil.nrows, 1, soil.ncols);
  torrix::px::Broadcast(meanBaseflow, 0);
  torrix::px::Broadcast(count, 0);
  for (std::size_t s = 1; s < subbasins; ++s) {
    EXPECT_GT(meanBaseflow[s], 0.0);
    EXPECT_NEAR(soil.GetQg()[0][s], meanBaseflow[s] / count[s], 1e-12 * meanBaseflow[s] / count[s])
        << s;
  }

  // Every cell delivers 1 mm each step, added as the step adds its cells (into process 0's
  // records, in the order of the cells): on day d the water of zones 1..d has arrived, spread
  // over the whole subbasin (1 mm from day K on), whatever the number of processes.
  for (int day = 1; day <= 4; ++day) {
    soil.ShiftFlowTimeZones();
    torrix::px::SumInCellOrder(torrix::RunningRecords(soil.zoneFZT_QD, soil.zoneFZT_QI), [&] {
      for (int r = soil.firstRow; r <= soil.lastRow; ++r)
        for (int c = 1; c <= soil.ncols; ++c) {
          if (soil.zoneGrid[r][c] == soil.nodata) continue;
          if (soil.partition.MPIRegions && soil.partition.MPIRegions[r][c] != soil.processNumber)
            continue;
          const std::size_t s = static_cast<std::size_t>(
              soil.zoneTable.zoneIndex[static_cast<int>(soil.zoneGrid[r][c])]);
          const std::size_t k = static_cast<std::size_t>(soil.FlowTimeZoneOf(r, c));
          torrix::AddToZoneRecord(soil.zoneFZT_QD[0][s][k], 1.0, 1.0, 1.0, 1);
          torrix::AddToZoneRecord(soil.zoneFZT_QI[0][s][k], 1.0, 1.0, 1.0, 1);
        }
    });
    soil.FinishTimeStep(0, day, 1, 2012);
    if (soil.processNumber == 0)
      for (std::size_t s = 1; s < subbasins; ++s) {
        const std::vector<double>& A = area[s];
        double arrived = 0.0;
        for (std::size_t k = 1; k <= std::min<std::size_t>(static_cast<std::size_t>(day), 3); ++k)
          arrived += A[k];
        const double expected = arrived / (A[1] + A[2] + A[3]);
        EXPECT_NEAR(soil.GetQD()[0][s], expected, 1e-12) << "subbasin " << s << " day " << day;
        EXPECT_NEAR(soil.GetQI()[0][s], expected, 1e-12) << "subbasin " << s << " day " << day;
      }
  }
}

} // namespace
