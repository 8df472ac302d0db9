// Hydrologic response units on 1 to 4 processes: the ids of every cell are those of one
// process, and every process takes the values of an HRU from a master cell it computes itself.
#include "app/defltuzr.h"
#include "core/hrurecord.h"
#include "core/procexchange.h"
#include "tests/support/setupfixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

namespace px = torrix::px;
using torrix::test::ControlParts;
using torrix::test::ControlText;
using torrix::test::SetupRun;
using torrix::test::ThrownCode;
using torrix::test::ZoneCellHash;

using torrix::test::Hex;

// Slope classes of 5 degrees and classes of the square root of the elevation: 85 HRUs over
// the watershed, their ids as one process numbers them.
constexpr std::size_t kUnits = 85;
constexpr std::uint64_t kIdHash = 0xc406c33f44485a8eULL;

TEST(HydrologicResponseUnitsAcrossProcesses, IdsOfOneProcessMastersOfTheOwnCells) {
  ControlParts parts;
  parts.extra = "[SpinUp]\n1\n0 2\n2\nslope_angle 5 linear\nelevation_model 1 sqrt\n";
  SetupRun run(ControlText(parts));
  ASSERT_EQ(run.Run(), 0);
  defaultini& d = run.d();
  int spinUp = 0, preSpinUp = 0, repeatCnt = 0;
  std::vector<hrurecord> records;
  std::vector<hrurecord*> list;
  ASSERT_EQ(ThrownCode([&] { d.CreateHRUs(spinUp, preSpinUp, repeatCnt, records, list); }), 0);
  EXPECT_EQ(repeatCnt, 2);
  ASSERT_EQ(list.size(), kUnits + 1);

  double** ids = run.Grid("HydrologicResponseUnits");
  double** masters = run.Grid("MasterHydrologicResponseUnits");
  double** zones = run.Grid("[zone_grid]");
  if (d.processNumber == 0) {
    EXPECT_EQ(Hex(ZoneCellHash(ids, zones, d.nrows, d.ncols, d.nodata)), Hex(kIdHash))
        << "with " << d.processCount << " processes";
  }

  // The same keys everywhere.
  std::string keys;
  for (std::size_t k = 1; k < list.size(); ++k)
    keys += list[k]->classKey + "\n";
  std::string first = keys;
  px::Broadcast(first, 0);
  EXPECT_EQ(keys, first);

  // Every own cell's HRU has its master among the own cells: the first of them in row order.
  std::map<double, std::pair<int, int>> firstOwn;
  long ownCells = 0;
  for (int row = d.firstRow; row <= d.lastRow; ++row)
    for (int column = 1; column <= d.ncols; ++column) {
      if (zones[row][column] == d.nodata || d.partition.MPIRegions[row][column] != d.processNumber)
        continue;
      ++ownCells;
      const double id = ids[row][column];
      ASSERT_GE(id, 1.0);
      ASSERT_LE(id, static_cast<double>(kUnits));
      firstOwn.try_emplace(id, row, column);
      const hrurecord& record = *list[static_cast<std::size_t>(id)];
      ASSERT_EQ(record.id, static_cast<std::uint64_t>(id));
      const std::pair<int, int> master = firstOwn.at(id);
      ASSERT_EQ(record.masterRow, master.first) << row << "/" << column;
      ASSERT_EQ(record.masterColumn, master.second) << row << "/" << column;
      const bool isMaster = master == std::pair<int, int>(row, column);
      ASSERT_EQ(masters[row][column], isMaster ? id : d.nodata) << row << "/" << column;
    }
  EXPECT_EQ(ownCells, d.partition.cellsPerProcess[d.processNumber]);
  // An HRU without a cell here has no master here.
  for (std::size_t k = 1; k < list.size(); ++k)
    if (firstOwn.count(static_cast<double>(k)) == 0) {
      EXPECT_EQ(list[k]->masterRow, 0) << k;
    }
}

} // namespace
