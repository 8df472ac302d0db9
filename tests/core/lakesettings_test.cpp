// The lake section read once: its values and their lines, a section cut short, written twice
// or missing, as the application hands them to every module.
#include "core/lakesettings.h"

#include "tests/support/diagcapture.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using torrix::LakeSettings;
using torrix::LakeValue;
using torrix::test::DiagCapture;
using torrix::test::ScratchDir;
using torrix::test::ThrownCode;

constexpr const char* kFull = "[lake_model]\n"
                              "1      flow control parameter for\n"
                              "2      initialization method for\n"
                              "0.08   Albedo_OpenWater for\n"
                              "0.001  z0_OpenWater for\n"
                              "1      readgrids for\n";

// The section as the application reads it: the values in their order up to the first one that
// is missing, and no message, whatever the section holds; the modules decide what they need.
TEST(LakeSettings, ValuesAreTakenInOrderUpToTheFirstMissingOne) {
  struct Case {
    const char* what;
    std::string control;
    bool present;
    int valuesRead;
  } const cases[] = {
      {"every value, after another section", std::string("[other]\n3\n") + kFull, true, 5},
      {"the switch alone, at the end of the file", "[lake_model]\n0  flow control\n", true, 1},
      {"two values, then the next section", "[lake_model]\n1\n1440\n[irrigation]\n5\n", true, 2},
      {"no roughness", "[lake_model]\n1\n1\n0.08  albedo\n", true, 3},
      {"a word in place of the method ends the reading", "[lake_model]\n1\none\n0.08\n0.001\n1\n",
       true, 1},
      {"an albedo that is no finite number", "[lake_model]\n1\n2\nnan\n0.001\n1\n", true, 2},
      {"a header with nothing after it", "[snow_model]\n1\n[lake_model]\n", true, 0},
      {"no section", "[snow_model]\n1\n", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiagCapture diag;
    ScratchDir dir("lakes");
    const std::string file = dir.File("control.txt");
    torrix::test::WriteFile(file, c.control);
    const LakeSettings lakes = torrix::ReadLakeSettings(diag.Stream(), file);
    EXPECT_EQ(lakes.present, c.present);
    EXPECT_EQ(lakes.valuesRead, c.valuesRead);
    EXPECT_EQ(lakes.Has(LakeValue::InitMethod), c.valuesRead >= 2);
    EXPECT_EQ(lakes.Has(LakeValue::ReadGrids), c.valuesRead == 5);
    EXPECT_TRUE(diag.Lines().empty()) << testing::PrintToString(diag.Lines());
  }
}

TEST(LakeSettings, ValuesAndThePlacesOfTheCheckedOnes) {
  DiagCapture diag;
  ScratchDir dir("lakes");
  const std::string file = dir.File("control.txt");
  torrix::test::WriteFile(file, std::string("[other]\n3\n") + kFull);
  const LakeSettings lakes = torrix::ReadLakeSettings(diag.Stream(), file);
  EXPECT_EQ(lakes.flowControl, 1);
  EXPECT_EQ(lakes.initMethod, 2);
  EXPECT_EQ(lakes.openWaterAlbedo, 0.08);
  EXPECT_EQ(lakes.openWaterRoughness, 0.001);
  EXPECT_EQ(lakes.readGrids, 1);
  // The switch and the method are refused by the modules, which name their lines.
  EXPECT_EQ(lakes.flowPlace, "line 4 of " + file);
  EXPECT_EQ(lakes.initMethodPlace, "line 5 of " + file);
  EXPECT_EQ(torrix::LakeKey(LakeValue::Flow), "flow control parameter for [lake_model]");
  EXPECT_EQ(torrix::LakeKey(LakeValue::ReadGrids), "readgrids for [lake_model]");
}

TEST(LakeSettings, AMissingFileIsNoSectionAndATwiceWrittenOneStops) {
  DiagCapture diag;
  ScratchDir dir("lakes");
  EXPECT_FALSE(torrix::ReadLakeSettings(diag.Stream(), dir.File("absent.txt")).present);
  const std::string file = dir.File("control.txt");
  torrix::test::WriteFile(file, std::string(kFull) + kFull);
  EXPECT_EQ(ThrownCode([&] { torrix::ReadLakeSettings(diag.Stream(), file); }), 17);
  EXPECT_FALSE(diag.Lines(0).empty());
}

} // namespace
