#include "core/notavailable.h"
#include "soil/siltingup.h"
#include "tests/support/moduletest.h"

#include <gtest/gtest.h>

namespace {

using torrix::test::CheckStandInModule;
using torrix::test::ModuleBasin;
using torrix::test::StandInModule;

constexpr long kDate[] = {24, 1, 1, 2001}; // hour, day, month, year

TEST(SoilModules, OffDoNothingOnAreNotAvailable) {
  const StandInModule modules[] = {
      {"siltingupclass", "SiltingUpModel", "flow control parameter for ", true, false,
       torrix::kNotAvailableSiltingUp,
       [](int* status, ModuleBasin& b, const std::string& file) {
         return std::make_unique<siltingupclass>(status, b.Context("SiltingUpModel", file));
       },
       [](modelobject& m, ModuleBasin& b) {
         auto& s = dynamic_cast<siltingupclass&>(m);
         s.SelectInputGrid(0);
         int status = -1;
         s.InitTracerGrids(&status, 1, b.tracers.data(), nullptr, 200);
         EXPECT_EQ(status, 0);
         s.RunTimeStep(kDate[0], kDate[1], kDate[2], kDate[3]);
         s.FlushBuffers();
         s.ClearTracers();
         s.DeleteModule();
       }},
  };
  for (const StandInModule& m : modules)
    CheckStandInModule(m);
}

} // namespace
