// The grids a module takes from others: looked up once, every missing name in one message.
#include "core/moduleinputs.h"

#include "core/gridtable.h"
#include "core/modelobject.h"
#include "tests/support/diagcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torrix::test::DiagCapture;
using torrix::test::ThrownCode;

// Each case builds its own grid table on a bare modelobject, queues the taken names with Take and
// then calls Resolve once. The outcome is all or nothing: either code 0 with every target set, or
// the thrown code 33 with no target set and a single message listing the missing names.
TEST(ModuleInputs, EveryNameResolvedOrEveryMissingNameInOneMessage) {
  struct Case {
    const char* what;
    std::vector<std::string> registered; // entries 1, 2, ... (a stack: name with "[stack]")
    std::vector<std::string> taken;
    int code;
    std::string missing; // the names of the message
  };
  const Case cases[] = {
      {"all present", {"[zone_grid]", "a", "b"}, {"b", "a"}, 0, ""},
      {"none taken", {"[zone_grid]"}, {}, 0, ""},
      {"one missing", {"[zone_grid]", "a"}, {"a", "c"}, 33, "c"},
      {"every missing name, in the order taken",
       {"[zone_grid]", "b"},
       {"x", "b", "interception_evaporation0"},
       33,
       "x, interception_evaporation0"},
      // A name behind a stack is found, as every lookup of a needed grid finds it.
      {"behind a stack", {"[zone_grid]", "[stack]s", "a"}, {"a"}, 0, ""},
      {"a stack is no grid", {"[zone_grid]", "[stack]s"}, {"s"}, 33, "s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiagCapture diag;
    modelobject o(diag.Stream(), "", false, false, "", "", nullptr, nullptr, nullptr, 0, nullptr);
    o.name = "consumer";
    std::vector<gridentry> table(kGridTableSize);
    o.gridTable = table.data();
    // One cell with a chain of pointers to it stands in for real grids, since the checks below
    // compare only the address. The cast merely gives stack entries a non-null pointer.
    double cell = 0.0, *row = &cell, **grid = &row, ***stack = reinterpret_cast<double***>(&grid);
    for (std::size_t k = 0; k < c.registered.size(); ++k) {
      std::string name = c.registered[k];
      // Entry 0 stays unused, so "[zone_grid]", first in each list, lands in entry 1.
      gridentry& e = table[k + 1];
      if (name.rfind("[stack]", 0) == 0) {
        // Drops the seven characters of "[stack]", so "[stack]s" is registered as "s".
        name = name.substr(7);
        e.stack = stack;
      } else {
        e.data = grid;
      }
      e.registryName = e.fileName = name;
    }
    torrix::ModuleInputs inputs;
    // Sized before the loop because Take is handed the address of each element, which a growing
    // vector would move.
    std::vector<double**> targets(c.taken.size(), nullptr);
    for (std::size_t k = 0; k < c.taken.size(); ++k)
      inputs.Take(c.taken[k], &targets[k]);
    EXPECT_EQ(inputs.Names(), c.taken);

    EXPECT_EQ(ThrownCode([&] { inputs.Resolve(o); }), c.code);
    // In "one missing", "a" is registered, yet its target must stay null because "c" is not.
    for (double** target : targets)
      EXPECT_EQ(target, c.code == 0 ? grid : nullptr);
    const std::vector<std::string> fatal = diag.Lines(0);
    if (c.code == 0) {
      EXPECT_TRUE(fatal.empty());
      continue;
    }
    // Two missing names still give one message; stopping here on a mismatch protects the read of
    // fatal[0].
    ASSERT_EQ(fatal.size(), 1u);
    EXPECT_EQ(fatal[0],
              DiagCapture::Line(
                  0, "\n---------------- !!! ERROR !!!  --------------------------\n" + c.missing +
                         " not found in memory,\nThese data are needed within consumer \nif they "
                         "are interpolated data, please specify an interpolator for\n" +
                         c.missing +
                         " in the control file or read it in as a standardfile,\n"
                         "-----------------------------------------------------------\n"));
  }
}

} // namespace
