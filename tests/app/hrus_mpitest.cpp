// Hydrologic response units on 1 to 4 processes: the ids of every cell and the master cell of
// every HRU are those of one process, the same on every process.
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

TEST(HydrologicResponseUnitsAcrossProcesses, IdsAndMastersOfOneProcess) {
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
  double** wholeIds = run.WholeGrid("HydrologicResponseUnits");
  double** masters = run.Grid("MasterHydrologicResponseUnits");
  double** zones = run.Grid("[zone_grid]");
  if (d.processNumber == 0) {
    EXPECT_EQ(Hex(ZoneCellHash(wholeIds, zones, d.nrows, d.ncols, d.nodata)), Hex(kIdHash))
        << "with " << d.processCount << " processes";
  }

  // The same keys everywhere.
  std::string keys;
  for (std::size_t k = 1; k < list.size(); ++k)
    keys += list[k]->classKey + "\n";
  std::string first = keys;
  px::Broadcast(first, 0);
  EXPECT_EQ(keys, first);

  // The same masters everywhere: on the whole grid (process 0) the master of each
  // HRU is its first cell in row order. A master of each process's own would give the HRU
  // other values with another number of processes.
  std::vector<int> masterCells;
  for (std::size_t k = 1; k < list.size(); ++k) {
    ASSERT_EQ(list[k]->id, k);
    masterCells.push_back(list[k]->masterRow);
    masterCells.push_back(list[k]->masterColumn);
  }
  std::vector<int> firstMasters = masterCells;
  px::Broadcast(firstMasters, 0);
  EXPECT_EQ(masterCells, firstMasters);
  if (d.processNumber == 0) {
    std::map<double, std::pair<int, int>> firstCell;
    for (int row = 1; row <= d.nrows; ++row)
      for (int column = 1; column <= d.ncols; ++column)
        if (zones[row][column] != d.nodata)
          firstCell.try_emplace(wholeIds[row][column], row, column);
    ASSERT_EQ(firstCell.size(), kUnits);
    for (const auto& [id, cell] : firstCell) {
      const hrurecord& record = *list[static_cast<std::size_t>(id)];
      EXPECT_EQ(std::make_pair(record.masterRow, record.masterColumn), cell) << id;
    }
  }

  // Every own cell holds an id of the table, and the master grid the id on its HRU's master
  // cell alone.
  long ownCells = 0;
  for (int row = d.firstRow; row <= d.lastRow; ++row)
    for (int column = 1; column <= d.ncols; ++column) {
      if (zones[row][column] == d.nodata || d.partition.MPIRegions[row][column] != d.processNumber)
        continue;
      ++ownCells;
      const double id = ids[row][column];
      ASSERT_GE(id, 1.0);
      ASSERT_LE(id, static_cast<double>(kUnits));
      const hrurecord& record = *list[static_cast<std::size_t>(id)];
      const bool isMaster = record.masterRow == row && record.masterColumn == column;
      ASSERT_EQ(masters[row][column], isMaster ? id : d.nodata) << row << "/" << column;
    }
  EXPECT_EQ(ownCells, d.partition.cellsPerProcess[d.processNumber]);
}

} // namespace
