#include "core/notavailable.h"
#include "soil/irrigate.h"
#include "tests/support/moduletest.h"

#include <gtest/gtest.h>

namespace {

using torrix::test::CheckStandInModule;
using torrix::test::ModuleBasin;
using torrix::test::StandInModule;

constexpr long kDate[] = {24, 1, 1, 2001}; // hour, day, month, year

TEST(SoilModules, OffDoesNothingOnIsNotAvailable) {
  const StandInModule modules[] = {
      {"irrigationclass", "irrigation", "flow control parameter for ", true, false,
       torrix::kNotAvailableIrrigation,
       [](int* status, ModuleBasin& b, const std::string& file) {
         return std::make_unique<irrigationclass>(status, b.Context("irrigation", file));
       },
       [](modelobject& m, ModuleBasin& b) {
         auto& i = dynamic_cast<irrigationclass&>(m);
         int status = -1;
         i.InitTracerGrids(&status, 1, b.tracers.data(), nullptr, 200);
         EXPECT_EQ(status, 0);
         EXPECT_EQ(i.GetIrrigationWithdrawal(), nullptr);
         i.SetRiverLinkRecords(nullptr);
         i.SetQg(nullptr);
         i.LinkUnsatzonTracerStorage();
         // The routing is off too: an irrigation that is off needs none of its arrays.
         i.SetMaxIrrigationArrays(nullptr, nullptr);
         i.SetRoutingTargets(nullptr);
         i.SetAbfrel(nullptr);
         i.RunTimeStep(kDate[0], kDate[1], kDate[2], kDate[3]);
         i.FlushBuffers();
         i.ClearTracers();
         i.DeleteModule();
       }},
  };
  for (const StandInModule& m : modules)
    CheckStandInModule(m);
}

} // namespace
