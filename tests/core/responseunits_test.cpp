// Member cells of hydrologic response units: what they take from their master cell, and the one
// rule for a member that no process serves.
#include "core/responseunits.h"

#include "core/hrurecord.h"
#include "core/modelobject.h"
#include "tests/support/diagcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torrix::test::DiagCapture;
using torrix::test::ThrownCode;

// Runs CopyMemberCells on a small one-process grid where the value of a cell encodes its position,
// so a result shows which cell it was copied from. UnitBasin builds the zones, units, masters and
// values, and Copy passes them on. Each test starts from a fresh basin, changes it if needed,
// calls the copy, then checks the values or the thrown code with its diagnostic line.
constexpr double kUnitNodata = -9999.0;

// A 3 x 4 band of one process with zone nodata at (1, 4). Unit 1's master is (1, 1), unit 2's
// (3, 3); every other cell is a member of unit 1 or 2 by column parity.
struct UnitBasin {
  explicit UnitBasin(diagstream* log)
      : o(log, "", false, false, "", "", nullptr, nullptr, nullptr, 1, &units) {
    o.name = "test_module";
    o.ncols = 4;
    o.nrows = 3;
    o.firstRow = 1;
    o.lastRow = 3;
    o.nodata = kUnitNodata;
    zones = Grid(1.0);
    // Column 4 is even, so this cell carries unit 2 but lies outside the zones: it must keep its
    // 104 instead of taking 303.
    zones[1][4] = kUnitNodata;
    unitGrid = Grid(0.0);
    masters = Grid(kUnitNodata);
    owners = Grid(0.0);
    value = Grid(0.0);
    stack = o.Alloc3DMatrix(1, 3, 1, 4, 2, 3);
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 4; ++c) {
        unitGrid[r][c] = c % 2 == 1 ? 1.0 : 2.0;
        value[r][c] = 100.0 * r + c;
        for (int k = 0; k <= 2; ++k)
          stack[r][c][k] = 1000.0 * k + 10.0 * r + c;
      }
    // By column parity (3, 3) would fall to unit 1; as the master of unit 2 it has to belong to
    // that unit.
    unitGrid[3][3] = 2.0;
    Master(1, 1, 1);
    Master(2, 3, 3);
  }
  // The bounds repeat those of the allocations, and this body runs while o still exists, since
  // members are destroyed after it.
  ~UnitBasin() {
    for (double** g : grids)
      o.FreeMatrix(g, 1, 3, 1, 4);
    o.Free3DMatrix(stack, 1, 3);
    for (hrurecord* u : units)
      delete u;
  }
  double** Grid(double fill) {
    double** g = o.AllocMatrix(1, 3, 1, 4, 3);
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 4; ++c)
        g[r][c] = fill;
    grids.push_back(g);
    return g;
  }
  // An empty record fills index 0 first, so that units[id] is the record of unit id. This holds
  // only if ids are added in the order 1, 2 and so on.
  void Master(std::size_t id, int row, int column) {
    if (units.empty()) units.push_back(new hrurecord{});
    units.push_back(new hrurecord{id, "", row, column, false});
    masters[row][column] = static_cast<double>(id);
  }
  void Copy() {
    // The null among the grids checks that a missing grid is passed over; 2 is the highest level
    // of the stack.
    torrix::CopyMemberCells(o, zones, unitGrid, masters, {value, nullptr}, {stack}, 2);
  }

  // Declared before o, which receives its address on construction; the records are added
  // afterwards.
  std::vector<hrurecord*> units;
  modelobject o;
  std::vector<double**> grids;
  double **zones, **unitGrid, **masters, **owners, **value;
  double*** stack;
};

TEST(ResponseUnits, MembersTakeEveryValueOfTheirMaster) {
  DiagCapture diag;
  UnitBasin b(diag.Stream());
  b.Copy();
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 4; ++c) {
      SCOPED_TRACE("row " + std::to_string(r) + ", column " + std::to_string(c));
      // Masters and cells outside the zones keep their own values. Member (2, 2) takes 303 from
      // (3, 3), and 2033 at level 2; member (3, 1) takes 101 from (1, 1).
      const bool master = b.masters[r][c] != kUnitNodata, outside = b.zones[r][c] == kUnitNodata;
      const int mr = c % 2 == 1 ? 1 : 3, mc = c % 2 == 1 ? 1 : 3;
      const int fr = master || outside ? r : mr, fc = master || outside ? c : mc;
      EXPECT_EQ(b.value[r][c], 100.0 * fr + fc);
      for (int k = 0; k <= 2; ++k)
        EXPECT_EQ(b.stack[r][c][k], 1000.0 * k + 10.0 * fr + fc);
    }
}

TEST(ResponseUnits, ModeOffOrWithoutGridsCopiesNothing) {
  DiagCapture diag;
  UnitBasin b(diag.Stream());
  b.o.SpinUp = 0;
  b.Copy();
  EXPECT_EQ(b.value[2][2], 202.0);
  // Switched on again, so that the missing unit grid alone holds back the copy; otherwise (2, 2)
  // would change from 202 to 303.
  b.o.SpinUp = 1;
  torrix::CopyMemberCells(b.o, b.zones, nullptr, b.masters, {b.value});
  EXPECT_EQ(b.value[2][2], 202.0);
}

// A member that no process serves stops the step, whatever module asks: its values would be
// those of an earlier step. Here the one process is the only one.
TEST(ResponseUnits, MemberThatNoProcessServesEndsTheStep) {
  struct Case {
    const char* what;
    void (*spoil)(UnitBasin&);
    const char* message;
  };
  const Case cases[] = {
      {"unit beyond the table", [](UnitBasin& b) { b.unitGrid[2][2] = 7.0; },
       "the cell in row 2, column 2 of test_module belongs to the hydrologic response "
       "unit 7, which is not in the response-unit table of 2 units"},
      {"unit 0", [](UnitBasin& b) { b.unitGrid[1][2] = 0.0; },
       "the cell in row 1, column 2 of test_module belongs to the hydrologic response "
       "unit 0, which is not in the response-unit table of 2 units"},
      {"master outside the band",
       [](UnitBasin& b) {
         b.o.lastRow = 2;
         b.units[2]->masterRow = 3;
       },
       "the cell in row 1, column 2 of test_module belongs to the hydrologic response "
       "unit 2, whose master cell (row 3, column 3) is computed by no process"},
      {"master of another process",
       [](UnitBasin& b) {
         // The only process has rank 0, so a master owned by process 1 is computed nowhere. Its
         // first member in row order, (1, 2), is the one named.
         b.owners[3][3] = 1.0;
         b.o.partition.MPIRegions = b.owners;
       },
       "the cell in row 1, column 2 of test_module belongs to the hydrologic response "
       "unit 2, whose master cell (row 3, column 3) is computed by no process"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiagCapture diag;
    UnitBasin b(diag.Stream());
    c.spoil(b);
    EXPECT_EQ(ThrownCode([&] { b.Copy(); }), torrix::kResponseUnitCode);
    const std::vector<std::string> fatal = diag.Lines(0);
    ASSERT_EQ(fatal.size(), 1u);
    EXPECT_EQ(fatal[0], DiagCapture::Line(0, c.message));
  }
}

} // namespace
