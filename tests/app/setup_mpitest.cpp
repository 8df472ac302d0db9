// The set-up of the real watershed on 1 to 4 processes gives the grids and zone table of the
// shared-memory build: the derived and checked grids, gathered to process 0, against the
// golden values of that build (tests/support/setupfixture.h, pinned by the serial set-up
// test), and the zone records on every process.
#include "app/defltuzr.h"
#include "core/columnranges.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "core/zonerecord.h"
#include "tables/multilayerlanduse.h"
#include "tests/support/setupfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace px = torrix::px;
using torrix::test::AsciiGrid;
using torrix::test::BitHash;
using torrix::test::ControlParts;
using torrix::test::ControlText;
using torrix::test::GoldenGrid;
using torrix::test::kBasinCells;
using torrix::test::kBasinGolden;
using torrix::test::kBasinZones;
using torrix::test::kRichGolden;
using torrix::test::ReadAsciiGrid;
using torrix::test::RichBasin;
using torrix::test::SetupRun;
using torrix::test::WriteRichInputs;
using torrix::test::ZoneCellHash;

using torrix::test::Hex;

// Gathers each grid to process 0 and compares it there with its golden hash.
void ExpectGoldenGrids(SetupRun& run, const GoldenGrid* golden, std::size_t count) {
  defaultini& d = run.d();
  for (std::size_t k = 0; k < count; ++k) {
    const int index = run.Index(golden[k].registryName);
    ASSERT_GT(index, 0) << golden[k].registryName;
    double** whole = d.MPIGatherGridStrips(index, nullptr);
    if (d.processNumber == 0) {
      double** grid = whole ? whole : run.table[static_cast<std::size_t>(index)].data;
      const std::uint64_t hash =
          ZoneCellHash(grid, run.Grid("[zone_grid]"), d.nrows, d.ncols, d.nodata);
      EXPECT_EQ(Hex(hash), Hex(golden[k].hash))
          << golden[k].registryName << " with " << d.processCount << " processes";
    }
    if (whole) d.FreeMatrix(whole, 1, d.nrows, 1, d.ncols);
  }
}

void ExpectZoneTable(defaultini& d) {
  ASSERT_EQ(d.zoneTable.zoneCount, 9);
  EXPECT_EQ(d.zoneTable.maxZoneCode, 82);
  EXPECT_DOUBLE_EQ(d.zoneTable.zoneRecords[0].rel, 150.66);
  for (int k = 1; k <= 9; ++k) {
    const zonerecord& zone = d.zoneTable.zoneRecords[k];
    EXPECT_EQ(zone.zonenwert, kBasinZones[k - 1].code);
    EXPECT_EQ(zone.sx, kBasinZones[k - 1].cells);
    EXPECT_EQ(zone.n, kBasinZones[k - 1].cells);
    EXPECT_EQ(zone.RelCellSum, kBasinZones[k - 1].cells);
    EXPECT_EQ(zone.rel, kBasinZones[k - 1].cells / static_cast<double>(kBasinCells));
    EXPECT_EQ(d.zoneTable.zoneIndex[kBasinZones[k - 1].code], k);
  }
  long cells = 0;
  for (int p = 0; p < d.processCount; ++p)
    cells += d.partition.cellsPerProcess[p];
  EXPECT_EQ(cells, kBasinCells);
  // Column ranges: every row on process 0, the band rows elsewhere.
  for (int row = 1; row <= d.nrows; ++row) {
    const torrix::ColumnRange range = d.zoneTable.columnRanges[row];
    if (d.processNumber != 0 && (row < d.firstRow || row > d.lastRow)) {
      EXPECT_EQ(range, torrix::ColumnRange{}) << row;
    } else {
      EXPECT_GT(range.first, 0) << row;
    }
  }
}

TEST(SetupAcrossProcesses, RealWatershedGivesTheGridsOfOneProcess) {
  SetupRun run(ControlText(ControlParts{}));
  ASSERT_EQ(run.Run(), 0);
  EXPECT_TRUE(run.done);
  ExpectZoneTable(run.d());
  EXPECT_DOUBLE_EQ(run.d().GetMaxElevation(), 988.81);
  ExpectGoldenGrids(run, kBasinGolden, std::size(kBasinGolden));
}

TEST(SetupAcrossProcesses, RegionsLandUseAndSoilCodesGiveTheGridsOfOneProcess) {
  SetupRun run(ControlText(RichBasin()));
  WriteRichInputs(run);
  ASSERT_EQ(run.Run(), 0);
  defaultini& d = run.d();
  ExpectZoneTable(d);
  EXPECT_EQ(d.regions.regionCount, 2);
  // The renumbered layer codes reach every process.
  ASSERT_NE(d.parameterTables.multilayerLanduseTable, nullptr);
  EXPECT_EQ((*d.parameterTables.multilayerLanduseTable)[1].landuseCodes,
            (std::vector<int>{2, 2, 1}));
  EXPECT_EQ((*d.parameterTables.multilayerLanduseTable)[2].landuseCodes,
            (std::vector<int>{2, 1, -9999}));
  ExpectGoldenGrids(run, kRichGolden, std::size(kRichGolden));
}

// A land-use map read again by date is renumbered on process 0 and reaches every owner, and
// the layer grids follow it on every process, halo cells included.
TEST(SetupAcrossProcesses, ARereadLanduseMapReachesEveryProcessWithItsLayers) {
  ControlParts parts = RichBasin();
  parts.standardGrids[1] = "landuse.asc landuse 0 periodicity = 1 D 1";
  SetupRun run(ControlText(parts));
  WriteRichInputs(run);
  run.WriteZoneMap("landuse.asc_2000010101", [](double zone) { return zone < 76 ? 7.0 : 5.0; });
  ASSERT_EQ(run.Run(), 0);
  defaultini& d = run.d();
  d.ReadTimeVariantGrids(1, 1, 1, 2000);
  double** zones = run.Grid("[zone_grid]");
  double** landuse = run.Grid("landuse");
  double** layer1 = run.Grid("landuse1");
  double** layer2 = run.Grid("landuse2");
  const int first = d.processNumber == 0 ? 1 : std::max(1, d.firstRow - 1);
  const int last = d.processNumber == 0 ? d.nrows : std::min(d.nrows, d.lastRow + 1);
  long checked = 0;
  for (int row = first; row <= last; ++row)
    for (int column = 1; column <= d.ncols; ++column) {
      const bool own = d.partition.MPIRegions[row][column] == d.processNumber;
      const bool halo = d.decomposition.MPIHalo[row][column] != d.nodata;
      if (!own && !halo) continue;
      // Meadow (7, position 2) has land use 10 (position 1) alone; forest (5, position 1)
      // has 20 (position 2) over 10.
      const bool meadow = zones[row][column] < 76;
      ASSERT_EQ(landuse[row][column], meadow ? 2.0 : 1.0) << row << "/" << column;
      ASSERT_EQ(layer1[row][column], meadow ? 1.0 : 2.0) << row << "/" << column;
      ASSERT_EQ(layer2[row][column], meadow ? -9999.0 : 1.0) << row << "/" << column;
      ++checked;
    }
  EXPECT_GE(checked, d.partition.cellsPerProcess[d.processNumber]);
}

// The elevation model reaches beyond the zones: one process writes the slope and aspect there
// too, so every process count must (their files are read back as input). The files' hashes,
// every cell row by row, are those of one process.
TEST(SetupAcrossProcesses, SlopeAndAspectFilesCoverTheElevationModelBeyondTheBasin) {
  SetupRun run(ControlText(RichBasin()));
  WriteRichInputs(run);
  ASSERT_EQ(run.Run(), 0);
  if (run.d().processNumber != 0) return;
  const AsciiGrid dem = ReadAsciiGrid(run.File("dem_full.asc"));
  const AsciiGrid zones = ReadAsciiGrid(run.File("zones.asc"));
  const struct {
    const char* file;
    std::uint64_t hash;
  } files[] = {{"dem_full.$sl", 0x0f0296b5e5dc9633ULL}, {"dem_full.$ex", 0x2ed4fc77ce835c40ULL}};
  for (const auto& expected : files) {
    const AsciiGrid grid = ReadAsciiGrid(run.File(expected.file));
    ASSERT_EQ(grid.values.size(), dem.values.size()) << expected.file;
    long beyond = 0, missing = 0;
    BitHash hash;
    for (std::size_t k = 0; k < dem.values.size(); ++k) {
      hash.Add(grid.values[k]);
      if (dem.values[k] == dem.nodata || zones.values[k] != zones.nodata) continue;
      ++beyond;
      if (grid.values[k] == grid.nodata) ++missing;
    }
    ASSERT_GT(beyond, 0) << "the elevation model ends with the zones";
    EXPECT_EQ(missing, 0) << expected.file << ": cells of the elevation model beyond the basin";
    EXPECT_EQ(Hex(hash.value), Hex(expected.hash)) << expected.file;
  }
}

// A failure found by process 0 alone reaches every process with its code.
TEST(SetupAcrossProcesses, ACodeMissingFromItsTableStopsEveryProcess) {
  ControlParts parts = RichBasin();
  SetupRun run(ControlText(parts));
  WriteRichInputs(run);
  run.WriteZoneMap("soil.asc", [](double zone) { return zone == 70 ? 8.0 : 1.0; });
  EXPECT_EQ(run.Run(), 32);
  EXPECT_FALSE(run.done);
}

} // namespace
