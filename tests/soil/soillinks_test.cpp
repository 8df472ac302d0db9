// The soil model's link tables: their shapes, the getter rule with its fatal messages, the
// choice of the water-input grid, and the warning of an unfinished layer update.
#include "soil/layerupdatereport.h"
#include "soil/soillinks.h"

#include "core/gridtable.h"
#include "core/modelobject.h"
#include "tests/support/diagcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torrix::test::DiagCapture;
using torrix::test::ThrownCode;

// Each table gets one more row than the first argument of Allocate and one more column than the
// second: (2, 5) gives 3 x 6, with rows 0..2 and columns 0..5.
TEST(SoilModelTables, Shapes) {
  torrix::SoilModelTables tables;
  EXPECT_EQ(tables.Qg.Table(), nullptr);
  EXPECT_EQ(tables.RiverLinks(), nullptr);
  tables.Allocate(2, 5, true);
  // Pointers to the members let one loop check all four tables in place; the ASSERT on the table
  // pointer ends the test before the cell loop could dereference null.
  for (torrix::SubbasinFlowTableStore* t : {&tables.Qg, &tables.QD, &tables.QI, &tables.QBb}) {
    ASSERT_NE(t->Table(), nullptr);
    EXPECT_EQ(t->Rows(), 3);
    EXPECT_EQ(t->Columns(), 6);
    for (int r = 0; r < 3; ++r)
      for (int s = 0; s <= 5; ++s)
        EXPECT_EQ(t->Table()[r][s], 0.0);
  }
  tables.Qg.Table()[2][5] = 7.0; // the last value is the table's own
  EXPECT_EQ(tables.QD.Table()[0][0], 0.0);
  ASSERT_EQ(tables.riverLinks.size(), 6u);
  EXPECT_EQ(tables.RiverLinks()[5].TG, 0);
  EXPECT_EQ(tables.RiverLinks()[5].flows[9], 0.0);

  // Without tracers one row; without the groundwater module no river links.
  tables.Allocate(0, 3, false);
  // This second Allocate runs on tables that are still filled, without Release between: 0 + 1 = 1
  // row, column 3 is the last of four, and the river links of the first call must be gone.
  EXPECT_EQ(tables.Qg.Rows(), 1);
  EXPECT_EQ(tables.Qg.Table()[0][3], 0.0);
  EXPECT_EQ(tables.RiverLinks(), nullptr);
  tables.Release();
  EXPECT_EQ(tables.QBb.Table(), nullptr);
}

TEST(SoilModelTables, GetterRule) {
  // The capture collects the lines of every call in this test, so the list compared further down
  // also proves that the switched-off call added nothing.
  DiagCapture diag;
  torrix::SoilModelTables tables;
  // Off: null and silent, also before the tables exist.
  EXPECT_EQ(torrix::CheckedFlowTable(false, tables.Qg.Table(), "Qg", diag.Stream()), nullptr);
  EXPECT_TRUE(diag.Lines().empty());
  const std::string hint = " not initialized (may be, tracer module not linked? -> programmers "
                           "error!)";
  EXPECT_EQ(
      ThrownCode([&] { torrix::CheckedFlowTable(true, tables.QBb.Table(), "QBb", diag.Stream()); }),
      57);
  // Here the row array exists but its first row is null. That must fail with the same code 57, and
  // the message names the row, "Qg[0]", instead of the table.
  double* missingRow[1] = {nullptr};
  EXPECT_EQ(ThrownCode([&] { torrix::CheckedFlowTable(true, missingRow, "Qg", diag.Stream()); }),
            57);
  EXPECT_EQ(diag.Lines(), (std::vector<std::string>{DiagCapture::Line(0, "QBb" + hint),
                                                    DiagCapture::Line(0, "Qg[0]" + hint)}));
  tables.Allocate(1, 2, false);
  EXPECT_EQ(torrix::CheckedFlowTable(true, tables.QI.Table(), "QI", diag.Stream()),
            tables.QI.Table());
}

// A component with its own grid table on a 2 x 2 domain.
struct GridTable {
  // Must stay declared before object, whose initializer takes diag.Stream(): members are built in
  // declaration order.
  DiagCapture diag;
  std::vector<gridentry> entries = std::vector<gridentry>(kGridTableSize);
  modelobject object{diag.Stream(), "",      false,   false, "",     "",
                     nullptr,       nullptr, nullptr, 0,     nullptr};
  std::vector<double**> grids;
  GridTable() {
    object.name = "unsatzon_model";
    object.ncols = 2;
    object.nrows = 2;
    object.gridTable = entries.data();
  }
  // Releases every index, registered or not, before freeing the matrices the registrations were
  // given. FreeMatrix needs the same bounds 1..2 as AllocMatrix in Register.
  ~GridTable() {
    for (int i = 0; i < kGridTableSize; ++i)
      object.ReleaseGrid(i);
    for (double** g : grids)
      object.FreeMatrix(g, 1, 2, 1, 2);
  }
  // The fixture keeps the matrix pointer so that the destructor can free it.
  void Register(int index, const char* name) {
    grids.push_back(object.AllocMatrix(1, 2, 1, 2, 2));
    object.RegisterGrid(index, (std::string(name) + ".asc").c_str(), grids.back(), nullptr, 1, name,
                        0, 1, 2);
  }
};

// The flag only decides which of snowcover_outflow and throughfall0 wins when both are present;
// precipitation is taken when neither is.
TEST(InputGrid, OrderOfPreference) {
  struct Case {
    std::vector<const char*> present;
    bool interceptionBeforeSnow;
    const char* chosen;
  };
  const Case cases[] = {
      {{"precipitation", "throughfall0", "snowcover_outflow"}, true, "snowcover_outflow"},
      {{"precipitation", "throughfall0", "snowcover_outflow"}, false, "throughfall0"},
      {{"precipitation", "snowcover_outflow"}, false, "snowcover_outflow"},
      {{"precipitation", "throughfall0"}, true, "throughfall0"},
      {{"precipitation"}, true, "precipitation"},
      {{"precipitation"}, false, "precipitation"},
  };
  for (const Case& c : cases) {
    GridTable t;
    // Indices follow the order of the list, so in the first case the expected grid sits at 3,
    // behind two other candidates.
    int index = 1;
    for (const char* name : c.present)
      t.Register(index++, name);
    const int found = torrix::FindInputGrid(t.object, c.interceptionBeforeSnow);
    EXPECT_EQ(t.entries[found].registryName, c.chosen);
  }
  GridTable t;
  // A similar name is no match: with only throughfall1 registered the search throws code 33.
  t.Register(1, "throughfall1");
  EXPECT_EQ(ThrownCode([&] { torrix::FindInputGrid(t.object, false); }), 33);
}

TEST(LayerUpdateReport, OneWarningNamingCellAndStep) {
  DiagCapture diag;
  // The numbers are row, column, hour, day, month and year, as the expected text below shows. A
  // finished update writes nothing.
  torrix::ReportLayerUpdate(diag.Stream(), torrix::LayerUpdateStatus::kDone, 3, 4, 6, 14, 12, 2026);
  EXPECT_TRUE(diag.Lines().empty());
  torrix::ReportLayerUpdate(diag.Stream(), torrix::LayerUpdateStatus::kPassLimitReached, 3, 4, 6,
                            14, 12, 2026);
  EXPECT_EQ(diag.Lines(),
            (std::vector<std::string>{DiagCapture::Line(
                2, "soil model, cell row 3, column 4, 14.12.2026 6. h: layer contents "
                   "not repaired within the pass limit; water balances, but a layer may lie "
                   "outside theta_res..theta_sat")}));
}

} // namespace
