/*
 * Checks that the snow and interception modules can stay in a run while switched off: they take
 * the calls of a run, tracers and clean-up included, and report neutral values. Each table entry
 * pairs a factory, which builds the module from a control file on a ModuleBasin, with a function
 * that exercises the built object. CheckStandInModule receives the entries one after the other,
 * together with the section name and the module's not-available constant.
 */
#include "core/notavailable.h"
#include "snow/interzep.h"
#include "snow/snowmod.h"
#include "tests/support/moduletest.h"

#include <gtest/gtest.h>

namespace {

using torrix::test::CheckStandInModule;
using torrix::test::ModuleBasin;
using torrix::test::StandInModule;

constexpr long kDate[] = {24, 1, 1, 2001}; // hour, day, month, year

TEST(SnowModules, OffDoNothingOnAreNotAvailable) {
  const StandInModule modules[] = {
      {"schneemodellklasse", "snow_model", "flow control parameter for ", true, false,
       torrix::kNotAvailableSnow,
       [](int* status, ModuleBasin& b, const std::string& file) {
         return std::make_unique<schneemodellklasse>(status, b.Context("snow_model", file));
       },
       [](modelobject& m, ModuleBasin& b) {
         // The reference cast throws std::bad_cast if the factory built another type, so a
         // mismatch cannot pass unnoticed.
         auto& s = dynamic_cast<schneemodellklasse&>(m);
         s.SetRadiationCorrectionGrid(b.zoneGrid);
         // A switched-off module has no storage grid to hand out, so users of this pointer must
         // expect null.
         EXPECT_EQ(s.GetSolidSnowStorage(), nullptr);
         EXPECT_EQ(s.GetMethod(), 0);
         s.SelectInputGrid(1);
         s.InitLakes("[lake_model]");
         // Starts at -1 so that the 0 expected below proves InitTracerGrids wrote it.
         int status = -1;
         s.InitTracerGrids(&status, 1, b.tracers.data(), nullptr, 200);
         EXPECT_EQ(status, 0);
         // One tracer was asked for above, yet none is set up.
         EXPECT_EQ(s.tracerCount, 0);
         s.SetQg(nullptr);
         s.ReadStorageFile("storage.ftz_0", 1);
         s.RunTimeStep(kDate[0], kDate[1], kDate[2], kDate[3]);
         s.FlushBuffers();
         s.ClearTracers();
         EXPECT_EQ(s.initialised, 0); // writes no state-file block
         s.DeleteModule();
       }},
      {"interzeptionsmodellklasse", "interception_model", "flow control parameter for ", true,
       false, torrix::kNotAvailableInterception,
       [](int* status, ModuleBasin& b, const std::string& file) {
         return std::make_unique<interzeptionsmodellklasse>(status,
                                                            b.Context("interception_model", file));
       },
       [](modelobject& m, ModuleBasin& b) {
         auto& i = dynamic_cast<interzeptionsmodellklasse&>(m);
         EXPECT_EQ(i.GetMethod(), 0); // interception after snow
         int status = -1;
         i.InitTracerGrids(&status, 1, b.tracers.data(), nullptr, 200);
         EXPECT_EQ(status, 0);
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
