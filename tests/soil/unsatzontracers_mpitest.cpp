// The soil model's tracers with 1 to 4 processes: the stacks after two steps are those of one
// process (the hash this program gives with one process), and the base-flow concentration of
// every subbasin, summed over the processes, is that of the whole basin's cells.
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "soil/unsatzon.h"
#include "tests/soil/soilhash.h"
#include "tests/soil/tracerbasin.h"
#include "tests/support/apprun.h"
#include "tests/support/bithash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using torrix::test::AppRun;

constexpr std::uint64_t kUnsatzontracersOneProcessHash = 0x430925cd99c30b8fULL;

TEST(SoilTracersAcrossProcesses, StacksAndBaseFlowConcentrationAreThoseOfOneProcess) {
  torrix::test::TracerLine chl;
  chl.soilini = 1.0;
  chl.gwini = 3.0;
  // Each process runs in a directory of its own here: no file is written by all together.
  AppRun run(torrix::test::WithoutSoilGrids(torrix::test::TracerControl({chl}, {2.0}, 1)), true);
  ASSERT_EQ(run.Build(), 0);
  unsatzonmodellklasse& soil = *run.app->soil;
  // Every cell weighs 1.
  torrix::test::ForEachOwnCell(soil,
                               [&](int r, int c) { ASSERT_EQ(soil.RelativeCellArea(r, c), 1.0); });
  const bool root = soil.processNumber == 0;
  const int S = soil.zoneTable.zoneCount;
  const auto& tracer = soil.soilTracers[1];
  torrix::test::SoilSteps steps(soil);
  torrix::test::BitHash hash;
  for (int day = 1; day <= 2; ++day) {
    steps.Step(day, day == 1 ? 35.0 : 0.0, 1.0);
    // The base flow and its concentration of every cell, gathered: the subbasins' QBb[t].
    const int baseflowIndex = soil.Owned("baseflow")->index;
    const int concentrationIndex = soil.FindGrid("_CONC_QB_1_", false);
    double** flows = soil.MPIGatherGridStrips(baseflowIndex, soil.Owned("baseflow")->grid);
    double** concentrations = soil.MPIGatherGridStrips(concentrationIndex, tracer.baseflow);
    std::vector<double> carried(static_cast<std::size_t>(S) + 1), water(carried.size());
    if (root)
      for (int r = 1; r <= soil.nrows; ++r)
        for (int c = 1; c <= soil.ncols; ++c) {
          if (soil.zoneGrid[r][c] == soil.nodata) continue;
          const std::size_t s = static_cast<std::size_t>(
              soil.zoneTable.zoneIndex[static_cast<int>(soil.zoneGrid[r][c])]);
          const double q = (flows ? flows : soil.Owned("baseflow")->grid)[r][c];
          carried[s] += q * (concentrations ? concentrations : tracer.baseflow)[r][c];
          water[s] += q;
        }
    if (flows) soil.FreeMatrix(flows, 1, soil.nrows, 1, soil.ncols);
    if (concentrations) soil.FreeMatrix(concentrations, 1, soil.nrows, 1, soil.ncols);
    if (root)
      for (int s = 1; s <= S; ++s) {
        const double expected =
            carried[static_cast<std::size_t>(s)] / water[static_cast<std::size_t>(s)];
        EXPECT_GT(expected, 0.0);
        EXPECT_NEAR(soil.GetQBb()[1][s], expected, 1e-12 * expected) << s << " day " << day;
      }
  }
  torrix::test::HashWholeStack(soil, soil.FindGrid("concstor_tracer_1_unsatzon_model", false),
                               tracer.stack, hash);
  if (root) {
    EXPECT_EQ(hash.value, kUnsatzontracersOneProcessHash)
        << std::hex << "0x" << hash.value << " with " << std::dec << soil.processCount
        << " processes";
  }
}

} // namespace
