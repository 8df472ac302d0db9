/*
 * Runs the evapotranspiration class through a table-driven check: each table entry pairs a
 * factory, which builds the module on a test basin, with a callback that makes the setup, time
 * step and closing calls in order. CheckStandInModule takes each entry and does the checking
 * around them.
 */
#include "core/notavailable.h"
#include "meteo/etpetr.h"
#include "tests/support/moduletest.h"

#include <gtest/gtest.h>

namespace {

using torrix::test::CheckStandInModule;
using torrix::test::ModuleBasin;
using torrix::test::StandInModule;

constexpr long kDate[] = {24, 1, 1, 2001}; // hour, day, month, year

TEST(MeteoModules, OffDoNothingOnAreNotAvailable) {
  const StandInModule modules[] = {
      {"verdunstungsmodellklasse", "evapotranspiration", "flow control parameter for ", true, false,
       torrix::kNotAvailableEvapotranspiration,
       [](int* status, ModuleBasin& b, const std::string& file) {
         return std::make_unique<verdunstungsmodellklasse>(status,
                                                           b.Context("evapotranspiration", file));
       },
       [](modelobject& m, ModuleBasin& b) {
         // The cast is to a reference, so a factory that built another type throws std::bad_cast
         // here instead of yielding a null pointer.
         auto& v = dynamic_cast<verdunstungsmodellklasse&>(m);
         v.SetRadiationCorrectionGrid(nullptr);
         v.SetSolidSnowStorage(b.zoneGrid);
         v.SetSnowMethod(0);
         v.InitLakes("[lake_model]");
         v.SetSubStepCount(4);
         // The setter still stores its value while flow control is 0: 4 goes in and 4 comes back.
         EXPECT_EQ(v.GetSubStepCount(), 4);
         EXPECT_EQ(v.GetFlowControl(), 0);
         v.RunPotentialET(kDate[0], kDate[1], kDate[2], kDate[3]);
         v.RunSnowEvaporation(kDate[0], kDate[1], kDate[2], kDate[3]);
         v.PrepareTimeStep(kDate[0], kDate[1], kDate[2], kDate[3]);
         v.RunSubStep(kDate[0], kDate[1], kDate[2], kDate[3]);
         v.FinishTimeStep(kDate[0], kDate[1], kDate[2], kDate[3]);
         v.FlushBuffers();
         v.DeleteModule();
       }},
  };
  for (const StandInModule& m : modules)
    CheckStandInModule(m);
}

} // namespace
