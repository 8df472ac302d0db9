#include "core/notavailable.h"
#include "routing/abfluss.h"
#include "routing/surfrout.h"
#include "tests/support/moduletest.h"

#include <gtest/gtest.h>

namespace {

using torrix::test::CheckStandInModule;
using torrix::test::ModuleBasin;
using torrix::test::StandInModule;

constexpr long kDate[] = {24, 1, 1, 2001}; // hour, day, month, year

TEST(RoutingModules, OffDoNothingOnAreNotAvailable) {
  const StandInModule modules[] = {
      {"surfaceroutingclass", "SurfaceRoutingModel", "flow control parameter for ", true, false,
       torrix::kNotAvailableSurfaceRouting,
       [](int* status, ModuleBasin& b, const std::string& file) {
         return std::make_unique<surfaceroutingclass>(status,
                                                      b.Context("SurfaceRoutingModel", file));
       },
       [](modelobject& m, ModuleBasin& b) {
         auto& s = dynamic_cast<surfaceroutingclass&>(m);
         int status = -1;
         s.InitTracerGrids(&status, 1, b.tracers.data(), nullptr, 200);
         EXPECT_EQ(status, 0);
         s.SetQBb(nullptr);
         s.SetKelsqd(nullptr);
         s.SetKelsqi(nullptr);
         EXPECT_EQ(s.GetQg(), nullptr);
         s.PrepareTimeStep(kDate[0], kDate[1], kDate[2], kDate[3]);
         s.RunTimeStep(kDate[0], kDate[1], kDate[2], kDate[3]);
         s.FinishTimeStep(kDate[0], kDate[1], kDate[2], kDate[3]);
         s.FlushBuffers();
         s.FinishModel(false);
       }},
      {"abflussmodellklasse", "routing_model", "flow control parameter for ", true, false,
       torrix::kNotAvailableRouting,
       [](int* status, ModuleBasin& b, const std::string& file) {
         return std::make_unique<abflussmodellklasse>(status, b.Context("routing_model", file), 1);
       },
       [](modelobject& m, ModuleBasin&) {
         auto& a = dynamic_cast<abflussmodellklasse&>(m);
         a.SetQg(nullptr);
         a.InitLakeModelMPI(0);
         a.InitRouting();
         a.SetIrrigationWithdrawal(nullptr);
         a.SetRiverLinkRecords(nullptr);
         a.ReadStorageFile("storage.ftz_0", 1); // absent: nothing is read while off
         EXPECT_EQ(a.GetMaxIrrigFromReservoirs(), nullptr);
         EXPECT_EQ(a.GetMaxIrrig(), nullptr);
         EXPECT_EQ(a.GetRoutingTarget(), nullptr);
         EXPECT_EQ(a.GetAbfrel(), nullptr);
         a.RunTimeStep(kDate[0], kDate[1], kDate[2], kDate[3]);
         a.FlushBuffers();
         EXPECT_EQ(a.initialised, 0);
         a.DeleteModule();
       }},
  };
  for (const StandInModule& m : modules)
    CheckStandInModule(m);
}

} // namespace
