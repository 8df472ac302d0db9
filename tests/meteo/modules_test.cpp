#include "core/notavailable.h"
#include "meteo/expokorr.h"
#include "meteo/precicorr.h"
#include "meteo/superpos.h"
#include "tests/support/moduletest.h"

#include <gtest/gtest.h>

namespace {

using torrix::test::CheckStandInModule;
using torrix::test::ModuleBasin;
using torrix::test::StandInModule;

constexpr long kDate[] = {24, 1, 1, 2001}; // hour, day, month, year

TEST(MeteoModules, OffDoNothingOnAreNotAvailable) {
  const StandInModule modules[] = {
      {"RegionalSuperposition", "RegionalSuperposition", "flow control parameter for ", true, true,
       torrix::kNotAvailableRegionalSuperposition,
       [](int* status, ModuleBasin& b, const std::string& file) {
         return std::make_unique<RegionalSuperposition>(status,
                                                        b.Context("RegionalSuperposition", file));
       },
       [](modelobject& m, ModuleBasin&) {
         auto& s = dynamic_cast<RegionalSuperposition&>(m);
         EXPECT_EQ(s.GetFlowControl(), 0);
         s.RunTimeStep(kDate[0], kDate[1], kDate[2], kDate[3]);
         s.CollectStatistics();
         s.FlushBuffers();
         s.ClearTracers();
         s.DeleteModule();
       }},
      {"precicorrclass", "precipitation_correction", "do_it fuer ", false, false,
       torrix::kNotAvailablePrecipitationCorrection,
       [](int* status, ModuleBasin& b, const std::string& file) {
         std::vector<std::string> names{"", "precipitation", "temperature"};
         return std::make_unique<precicorrclass>(
             status, b.Context("precipitation_correction", file), nullptr, names, 2, 0);
       },
       [](modelobject& m, ModuleBasin& b) {
         auto& p = dynamic_cast<precicorrclass&>(m);
         EXPECT_EQ(p.do_it, 0);
         EXPECT_EQ(p.gridTable, b.table.data());
         EXPECT_EQ(p.nrows, 2);
         p.SetMaxElevation(2962.0);
         EXPECT_EQ(p.maxElevation, 2962.0);
         p.CorrectStations();
         p.CorrectGrid();
         p.DeleteModule();
       }},
      {"expokorrklasse", "radiation_correction", "flow control parameter for ", true, false,
       torrix::kNotAvailableRadiationCorrection,
       [](int* status, ModuleBasin& b, const std::string& file) {
         return std::make_unique<expokorrklasse>(status, b.Context("radiation_correction", file));
       },
       [](modelobject& m, ModuleBasin&) {
         auto& e = dynamic_cast<expokorrklasse&>(m);
         EXPECT_EQ(e.GetRadiationCorrectionGrid(), nullptr);
         e.RunTimeStep(kDate[0], kDate[1], kDate[2], kDate[3]);
         e.DeleteModule();
       }},
  };
  for (const StandInModule& m : modules)
    CheckStandInModule(m);
}

} // namespace
