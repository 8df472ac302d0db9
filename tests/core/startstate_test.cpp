// Which grids are start state, written in full precision so that a continued run reads back the
// doubles it left: the numbered families take only a layer number after their base, so that the
// groundwater's previous-start heads ("gw_head_old_old_1"), which no run reads back, and a name
// that merely begins like one stay result grids.
#include "core/startstate.h"

#include "core/gridtable.h"
#include "core/memory_handling.h"
#include "core/modelobject.h"
#include "core/runsettings.h"
#include "tests/support/diagcapture.h"
#include "tests/support/modulecontext.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

TEST(StartState, GridsByName) {
  const struct {
    const char* name;
    bool startState;
  } cases[] = {
      {"theta", true},
      {"baseflow", true},
      {"interception_storage1", true},
      {"interception_storage", false},
      {"interception_storage1a", false},
      {"gw_head_1", true},
      {"gw_head_12", true},
      {"gw_head_old_2", true},
      {"gw_head_old_old_1", false},
      {"gw_head_", false},
      {"gw_balance1", false},
      {"gw_flow_x_1", false},
      {"concstor_tracer_1_snow_model", true},
      {"concstor_tracer_3_layer_2_groundwater_flow", true},
      {"concflux_tracer_1_snow_model", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(torrix::IsStartStateGrid(c.name), c.startState) << c.name;
}

// The check after every step: a NaN or infinity in a start-state grid or stack stops the run with
// code 1052, naming the component that registered it, the grid, the first such cell (row-major,
// then level) and the date; other grids may hold what they like.
namespace {

struct StateHolder : modelobject {
  StateHolder(const torrix::ModuleContext& context) : modelobject(context) {
    TakeRunSettings(*context.settings);
  }
};

} // namespace

TEST(StartState, NotFiniteStateStopsTheRun) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Bad {
    int row, column, level;
    double value;
  };
  const struct {
    const char* name;
    int levels; // 0: a grid
    std::vector<Bad> bad;
    std::string message; // empty: no failure
  } cases[] = {
      {"snowstorage_solid",
       0,
       {{3, 1, 0, kNaN}, {2, 3, 0, -kInf}},
       "FATAL: the state grid snowstorage_solid of snow_model holds a value that is not finite "
       "(NaN or infinity) at row 2, column 3 after the step of 15.01.2012 24 h; the run stops "
       "before a state is written from it"},
      {"theta",
       3,
       {{2, 2, 3, kInf}, {2, 2, 2, kNaN}, {1, 4, 1, kNaN}},
       "FATAL: the state grid theta of snow_model holds a value that is not finite (NaN or "
       "infinity) at row 1, column 4, level 1 after the step of 15.01.2012 24 h; the run stops "
       "before a state is written from it"},
      {"precipitation", 0, {{1, 1, 0, kNaN}}, ""},
      {"snowstorage_solid", 0, {}, ""},
  };
  for (const auto& c : cases) {
    torrix::test::DiagCapture diag;
    std::vector<gridentry> table(kGridTableSize);
    torrix::RunSettings settings;
    settings.gridTable = table.data();
    settings.ncols = 4;
    settings.nrows = 3;
    settings.firstRow = 1;
    settings.lastRow = 3;
    settings.nodata = -9999.0;
    StateHolder holder(torrix::test::ContextFor(diag.Stream(), "snow_model", "", settings));
    memory_handling memory;
    double** grid = memory.AllocMatrix(1, 3, 1, 4, 3);
    double*** stack = c.levels > 0 ? memory.Alloc3DMatrix(1, 3, 1, 4, c.levels, 3) : nullptr;
    for (int r = 1; r <= 3; ++r)
      for (int col = 1; col <= 4; ++col) {
        grid[r][col] = 1.0;
        for (int l = 0; stack && l <= c.levels; ++l)
          stack[r][col][l] = 1.0;
      }
    for (const Bad& b : c.bad)
      (stack ? stack[b.row][b.column][b.level] : grid[b.row][b.column]) = b.value;
    table[1].registryName = "[zone_grid]";
    table[1].fileName = "zones.asc";
    table[1].data = grid;
    holder.RegisterGrid(5, "state.asc", stack ? nullptr : grid, stack, c.levels, c.name, 0, 1, 3);
    const int code = torrix::test::ThrownCode([&] {
      torrix::CheckStateGridsFinite(holder, table.data(), {24, 15, 1, 2012});
    });
    if (c.message.empty()) {
      EXPECT_EQ(code, 0) << c.name;
      EXPECT_TRUE(diag.Lines().empty()) << c.name;
    } else {
      EXPECT_EQ(code, torrix::kNotFiniteCode) << c.name;
      EXPECT_EQ(diag.Lines(), std::vector<std::string>{diag.Line(0, c.message.substr(7))})
          << c.name;
    }
    if (stack) memory.Free3DMatrix(stack, 1, 3);
    memory.FreeMatrix(grid, 1, 3, 1, 4);
  }
}
