// Ten April days of the land-use parameter grids on the real watershed with 1 to 4 processes:
// the grids gathered to process 0 equal the golden values of the shared-memory build with one
// thread (tests/support/landusefixture.h, pinned by the serial land-use grid test), and the
// halo cells of the parameter grids hold their owners' values of the last day.
#include "app/defltuzr.h"
#include "core/gridtable.h"
#include "tests/support/landusefixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using torrix::test::GoldenGrid;
using torrix::test::HandGrid;
using torrix::test::kAprilGolden;
using torrix::test::LanduseControlText;
using torrix::test::RunTenAprilDays;
using torrix::test::SetupRun;
using torrix::test::WriteLanduseInputs;
using torrix::test::ZoneCellHash;

using torrix::test::Hex;

TEST(LanduseGridsAcrossProcesses, TenAprilDaysGiveTheGridsOfOneProcess) {
  SetupRun run(LanduseControlText());
  WriteLanduseInputs(run);
  ASSERT_EQ(run.Run(), 0);
  defaultini& d = run.d();
  HandGrid temperature(d.nrows, d.ncols, 0.0);
  temperature.Register(d, "temperature");
  RunTenAprilDays(d, temperature.Grid());

  for (const GoldenGrid& g : kAprilGolden) {
    const int index = run.Index(g.registryName);
    ASSERT_GT(index, 0) << g.registryName;
    double** whole = d.MPIGatherGridStrips(index, nullptr);
    if (d.processNumber == 0) {
      double** grid = whole ? whole : run.table[static_cast<std::size_t>(index)].data;
      EXPECT_EQ(Hex(ZoneCellHash(grid, run.Grid("[zone_grid]"), d.nrows, d.ncols, d.nodata)),
                Hex(g.hash))
          << g.registryName << " with " << d.processCount << " processes";
    }
    if (whole) d.FreeMatrix(whole, 1, d.nrows, 1, d.ncols);
  }

  // Halo cells that hold the owners' values do not change by one more exchange.
  const char* exchanged[] = {
      "root_depth1",      "vegetation_coverage_degree2",  "leaf_area_index1",
      "leaf_area_index2", "SurfaceCanopyResistance2",     "SurfaceIntercepResistance1",
      "RoughnessLength2", "SurfaceEvaporationResistance", "albedo"};
  long haloCells = 0;
  for (const char* name : exchanged) {
    const int index = run.Index(name);
    double** grid = run.table[static_cast<std::size_t>(index)].data;
    std::vector<double> before;
    const int first = std::max(1, d.firstRow - 1), last = std::min(d.nrows, d.lastRow + 1);
    auto halo = [&](auto&& visit) {
      for (int row = first; row <= last; ++row)
        for (int column = 1; column <= d.ncols; ++column)
          if (d.decomposition.MPIHalo[row][column] != d.nodata) visit(grid[row][column]);
    };
    halo([&](double value) { before.push_back(value); });
    d.MPIExchangeHalo(index, nullptr);
    std::size_t k = 0;
    halo([&](double value) {
      EXPECT_EQ(value, before[k]) << name << " halo cell " << k;
      ++k;
    });
    haloCells += static_cast<long>(k);
  }
  if (d.processCount > 1) {
    EXPECT_GT(haloCells, 0);
  }

  // The start days of layer 1 leave the run as one stack, the one of a single process.
  d.DeleteModule();
  if (d.processNumber == 0) {
    EXPECT_EQ(
        Hex(torrix::test::TextHash(torrix::test::ReadFile(run.File("MultipleStartTimes1_End")))),
        Hex(torrix::test::kAprilEndStackHash));
  }
}

} // namespace
