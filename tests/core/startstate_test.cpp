// Which grids are start state, written in full precision so that a continued run reads back the
// doubles it left: the numbered families take only a layer number after their base, so that the
// groundwater's previous-start heads ("gw_head_old_old_1"), which no run reads back, and a name
// that merely begins like one stay result grids.
#include "core/startstate.h"

#include <gtest/gtest.h>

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
