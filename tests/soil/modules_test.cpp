// Silting-up and irrigation switched off: they read their section and nothing else.
#include "soil/irrigation/irrigate.h"
#include "soil/siltingup/siltingup.h"
#include "tests/support/moduletest.h"

#include <gtest/gtest.h>

namespace {

using torrix::test::CheckModuleOff;
using torrix::test::ModuleBasin;
using torrix::test::OffModule;

constexpr long kDate[] = {24, 1, 1, 2001}; // hour, day, month, year

// Switched off, silting-up and irrigation read their section and nothing else: no grid, no
// table, no file, whatever the soil model and routing hand them.
TEST(SoilModules, OffDoNothing) {
  const OffModule modules[] = {
      {"siltingupclass", "SiltingUpModel", "flow control parameter for ", true,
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
      {"irrigationclass", "irrigation", "flow control parameter for ", true,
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
  for (const OffModule& m : modules)
    CheckModuleOff(m);
}

} // namespace
