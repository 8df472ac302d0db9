/*
 * Describes surfaceroutingclass as a table row, with one lambda that constructs it and one that
 * calls its interface from tracer set-up to FinishModel, and hands the row to the shared
 * CheckStandInModule.
 */
#include "core/notavailable.h"
#include "routing/surfrout.h"
#include "tests/support/moduletest.h"

#include <gtest/gtest.h>

namespace {

using torrix::test::CheckStandInModule;
using torrix::test::ModuleBasin;
using torrix::test::StandInModule;

constexpr long kDate[] = {24, 1, 1, 2001}; // hour, day, month, year

TEST(RoutingModules, SurfaceRoutingOffDoesNothingOnIsNotAvailable) {
  const StandInModule modules[] = {
      {"surfaceroutingclass", "SurfaceRoutingModel", "flow control parameter for ", true, false,
       torrix::kNotAvailableSurfaceRouting,
       [](int* status, ModuleBasin& b, const std::string& file) {
         return std::make_unique<surfaceroutingclass>(status,
                                                      b.Context("SurfaceRoutingModel", file));
       },
       [](modelobject& m, ModuleBasin& b) {
         // The reference cast throws std::bad_cast if the object is of another class, so a wrong
         // type cannot go unnoticed.
         auto& s = dynamic_cast<surfaceroutingclass&>(m);
         int status = -1;
         // Status starts at -1, so the 0 expected below shows that the call itself wrote it.
         s.InitTracerGrids(&status, 1, b.tracers.data(), nullptr, 200);
         EXPECT_EQ(status, 0);
         // The setters get null tables and the step calls follow without real ones, so these calls
         // must not depend on input data.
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
  };
  for (const StandInModule& m : modules)
    CheckStandInModule(m);
}

} // namespace
