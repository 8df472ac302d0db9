// Member cells of hydrologic response units on 1 to 4 processes: a member takes its master's
// values from whichever process computes the master, and a master that no process computes
// stops the step on every process alike.
#include "core/responseunits.h"

#include "core/hrurecord.h"
#include "core/modelobject.h"
#include "core/procexchange.h"
#include "tests/support/diagcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace px = torrix::px;
using torrix::test::DiagCapture;
using torrix::test::ThrownCode;

constexpr double kNodata = -9999.0;
constexpr double kStale = -1.0; // what a process holds in the cells of the others
constexpr int kRows = 5, kCols = 4;

// A 5 x 4 grid that every process holds whole; row r belongs to process (r - 1) mod the
// process count. Unit 1 is the odd columns with its master at (1, 1), unit 2 the even columns
// with its master at (5, 4): with several processes most members lie on another process than
// their master. Each process has computed its own cells only: value 100 r + c, levels
// 1000 k + 10 r + c.
struct SpreadUnits {
  explicit SpreadUnits(diagstream* log)
      : o(log, "", false, false, "", "", nullptr, nullptr, nullptr, 1, &units) {
    o.name = "spread_module";
    o.ncols = kCols;
    o.nrows = kRows;
    o.firstRow = 1;
    o.lastRow = kRows;
    o.nodata = kNodata;
    zones = Grid();
    unitGrid = Grid();
    masters = Grid();
    owners = Grid();
    value = Grid();
    stack = o.Alloc3DMatrix(1, kRows, 1, kCols, 1, kRows);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        zones[r][c] = 1.0;
        unitGrid[r][c] = c % 2 == 1 ? 1.0 : 2.0;
        masters[r][c] = kNodata;
        owners[r][c] = (r - 1) % px::Size();
        const bool own = owners[r][c] == px::Rank();
        value[r][c] = own ? 100.0 * r + c : kStale;
        for (int k = 0; k <= 1; ++k)
          stack[r][c][k] = own ? 1000.0 * k + 10.0 * r + c : kStale;
      }
    o.partition.MPIRegions = owners;
    units.push_back(new hrurecord{});
    units.push_back(new hrurecord{1, "odd", 1, 1, false});
    units.push_back(new hrurecord{2, "even", kRows, 4, false});
    masters[1][1] = 1.0;
    masters[kRows][4] = 2.0;
  }
  ~SpreadUnits() {
    for (double** g : grids)
      o.FreeMatrix(g, 1, kRows, 1, kCols);
    o.Free3DMatrix(stack, 1, kRows);
    for (hrurecord* u : units)
      delete u;
  }
  double** Grid() {
    grids.push_back(o.AllocMatrix(1, kRows, 1, kCols, kRows));
    return grids.back();
  }
  void Copy() { torrix::CopyMemberCells(o, zones, unitGrid, masters, {value}, {stack}, 1); }

  std::vector<hrurecord*> units;
  modelobject o;
  std::vector<double**> grids;
  double **zones, **unitGrid, **masters, **owners, **value;
  double*** stack;
};

TEST(ResponseUnitsAcrossProcesses, MembersTakeTheirMastersValuesFromAnyProcess) {
  DiagCapture diag;
  SpreadUnits b(diag.Stream());
  ASSERT_EQ(ThrownCode([&] { b.Copy(); }), 0);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      SCOPED_TRACE("row " + std::to_string(r) + ", column " + std::to_string(c));
      if (b.owners[r][c] != px::Rank()) {
        EXPECT_EQ(b.value[r][c], kStale); // another process's cell is left alone
        continue;
      }
      const int fr = c % 2 == 1 ? 1 : kRows, fc = c % 2 == 1 ? 1 : 4;
      EXPECT_EQ(b.value[r][c], 100.0 * fr + fc);
      for (int k = 0; k <= 1; ++k)
        EXPECT_EQ(b.stack[r][c][k], 1000.0 * k + 10.0 * fr + fc);
    }
}

// Unit 2's master belongs to no process: every process stops. Each process that holds a member
// of the unit names its first one; process 0's diagnostics file shows its own, in row 1.
TEST(ResponseUnitsAcrossProcesses, AMasterThatNoProcessComputesStopsEveryProcess) {
  DiagCapture diag;
  SpreadUnits b(diag.Stream());
  b.owners[kRows][4] = px::Size();
  EXPECT_EQ(ThrownCode([&] { b.Copy(); }), torrix::kResponseUnitCode);
  if (px::Rank() == 0) {
    const std::vector<std::string> fatal = diag.Lines(0);
    ASSERT_EQ(fatal.size(), 1u);
    EXPECT_EQ(fatal[0], DiagCapture::Line(0, "the cell in row 1, column 2 of spread_module belongs "
                                             "to the hydrologic response unit 2, whose master "
                                             "cell (row 5, column 4) is computed by no process"));
  }
}

} // namespace
