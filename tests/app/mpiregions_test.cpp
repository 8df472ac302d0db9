// The domain decomposition of the shared-memory build: one process owns every valid cell; no
// speed file is read and no benchmark runs.
#include "app/defltuzr.h"
#include "core/gridtable.h"
#include "tests/support/decomposition.h"
#include "tests/support/diagcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using torrix::test::Decomposition;
using torrix::test::DiagCapture;
using torrix::test::PaddedZones;
using torrix::test::ZoneFixture;

TEST(Decomposition, OneProcessOwnsEveryValidCell) {
  // Rows 1 and 6 hold nothing: the band is rows 2 to 5.
  const ZoneFixture zones = PaddedZones({"", "..xx", ".xxx.x", "", "xx", ""}, 10);
  // A speed file that would be refused is not even read.
  Decomposition d(zones, {"not a number"});
  defaultini& o = *d.defaults;
  double** rivers = o.AllocMatrix(1, zones.nrows, 1, zones.ncols, zones.nrows);
  rivers[2][3] = 4.0; // a river cell
  rivers[3][2] = 1.0; // another
  rivers[1][1] = 9.0; // outside the basin
  rivers[5][1] = -1.0;
  o.RegisterGrid(2, "rivers.asc", rivers, nullptr, 1, "river_links", 0, 1, zones.nrows);

  ASSERT_EQ(d.Run(), 0);
  EXPECT_EQ(d.counts, std::vector<long>{8});
  EXPECT_EQ(d.firstBand, 2);
  EXPECT_EQ(d.lastBand, 5);
  EXPECT_EQ(o.firstRow, 2);
  EXPECT_EQ(o.lastRow, 5);
  EXPECT_TRUE(d.sendList.empty());
  EXPECT_TRUE(d.receiveList.empty());
  long wrong = 0;
  for (int r = 1; r <= zones.nrows; ++r)
    for (int c = 1; c <= zones.ncols; ++c) {
      wrong += o.partition.MPIRegions[r][c] != (zones.Valid(r, c) ? 0.0 : zones.nodata);
      wrong += o.decomposition.MPIHalo[r][c] != zones.nodata;
    }
  EXPECT_EQ(wrong, 0);
  // The three grids follow the rivers in the table.
  EXPECT_EQ(o.FindGrid("MPIRegions", false), 3);
  EXPECT_EQ(o.FindGrid("MPIHelper", false), 4);
  EXPECT_EQ(o.FindGrid("MPIHalo", false), 5);
  // One process exchanges nothing: no strip table, and no word about a share-out.
  for (int r = 1; r <= zones.nrows; ++r)
    for (int c = 0; c <= zones.ncols; ++c)
      wrong += o.partition.MPIHelper[r][c] != 0.0;
  EXPECT_EQ(wrong, 0);
  std::vector<std::string> lines = d.diag.Lines();
  lines.erase(lines.begin()); // the build line of the defaults
  EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
  o.FreeMatrix(rivers, 1, zones.nrows, 1, zones.ncols);
}

// Failures, and the narrow basins that one process takes although they would fail with more.
TEST(Decomposition, OneProcessFailures) {
  struct Case {
    const char* name;
    ZoneFixture zones;
    bool fillTable;
    int code;
    std::string message;
  } cases[] = {
      {"no valid cell", PaddedZones({"", ""}, 4), false, 121,
       "MPI-Regions: the zone grid zones.asc holds no cell with data (every value is the nodata "
       "value -9999 or less); there is nothing to compute"},
      {"a row of more runs than a strip table could hold", PaddedZones({"xxxx", "x.x.x"}, 6), false,
       0, ""},
      {"a basin of 3 x 3 cells", ZoneFixture::FromRows({"xxx", "xxx", "xxx"}), false, 0, ""},
      {"no free grid-table entry", PaddedZones({"xx"}, 4), true, 12,
       "when trying to create MPI-Regions: no free grid found in memory (at position 1000)"},
  };
  for (Case& c : cases) {
    Decomposition d(c.zones);
    if (c.fillTable)
      for (int index = 2; index < kGridTableLimit; ++index)
        d.defaults->RegisterGrid(index, "taken.asc", nullptr, nullptr, 1, "taken", 0, 1, 1);
    EXPECT_EQ(d.Run(), c.code) << c.name;
    const std::vector<std::string> lines = d.diag.Lines();
    if (c.code != 0) {
      EXPECT_EQ(lines.back(), DiagCapture::Line(0, c.message)) << c.name;
    }
  }
}

} // namespace
