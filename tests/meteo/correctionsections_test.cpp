// The sections of the radiation and the precipitation correction read into their settings.
#include "core/modelobject.h"
#include "core/teilmod.h"
#include "meteo/catchcorrection.h"
#include "meteo/expokorrsection.h"
#include "meteo/precicorrsection.h"
#include "tests/support/moduletest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using torrix::test::DiagCapture;
using torrix::test::ModuleBasin;
using torrix::test::ThrownCode;

std::string RadiationSection(const std::string& method, const std::string& splittings) {
  return "[radiation_correction]\n"
         "1      flow control\n"
         "1440   time interval\n" +
         method +
         "      method\n"
         "tkorr.grd   corrected temperature\n"
         "63     its write code\n"
         "2.5    scaling c\n"
         "exkorr.grd  factor\n"
         "3      its write code\n"
         "shadow.grd  shadow\n"
         "1      its write code\n"
         "3      every third step\n" +
         splittings + "     splittings\n";
}

// Reads the section after the module base's two lines; the code thrown, 0 on success.
int ReadRadiation(ModuleBasin& basin, const std::string& text,
                  torrix::RadiationCorrectionSettings& s) {
  const std::string file = basin.ControlFile(text);
  teilmodellklasse module(basin.Context("radiation_correction", file), true);
  const int code = ThrownCode([&] { torrix::ReadRadiationCorrectionSection(module, s); });
  module.CloseControlFile();
  return code;
}

TEST(CorrectionSections, RadiationCorrection) {
  {
    ModuleBasin basin;
    torrix::RadiationCorrectionSettings s;
    ASSERT_EQ(ReadRadiation(basin, RadiationSection("1", "24"), s), 0);
    EXPECT_EQ(s.method, 1);
    EXPECT_TRUE(s.Shading());
    EXPECT_FALSE(s.CorrectsTemperature());
    EXPECT_EQ(s.temperatureFile, "tkorr.grd");
    EXPECT_EQ(s.temperatureWriteCode, 63);
    EXPECT_EQ(s.temperatureScaling, 2.5);
    EXPECT_EQ(s.factorFile, "exkorr.grd");
    EXPECT_EQ(s.factorWriteCode, 3);
    EXPECT_EQ(s.shadowFile, "shadow.grd");
    EXPECT_EQ(s.shadowWriteCode, 1);
    EXPECT_EQ(s.stepsPerComputation, 3);
    EXPECT_EQ(s.splittings, 24);
  }
  // Methods outside 1..4 become 2.
  for (const char* method : {"0", "5", "-1"}) {
    ModuleBasin basin;
    torrix::RadiationCorrectionSettings s;
    ASSERT_EQ(ReadRadiation(basin, RadiationSection(method, "4"), s), 0);
    EXPECT_EQ(s.method, 2) << method;
    EXPECT_TRUE(s.Shading() && s.CorrectsTemperature());
  }
  // Fewer than one splitting: refused, naming the key and the value.
  for (const char* splittings : {"0", "-3"}) {
    ModuleBasin basin;
    torrix::RadiationCorrectionSettings s;
    EXPECT_EQ(ReadRadiation(basin, RadiationSection("2", splittings), s), 17);
    const auto fatal = basin.diag.Lines(0);
    ASSERT_EQ(fatal.size(), 1u);
    EXPECT_NE(fatal[0].find("number of splittings for"), std::string::npos);
    EXPECT_NE(fatal[0].find(std::string("is ") + splittings), std::string::npos) << fatal[0];
  }
  // A line that cannot be read.
  {
    ModuleBasin basin;
    torrix::RadiationCorrectionSettings s;
    EXPECT_EQ(ReadRadiation(basin, RadiationSection("two", "4"), s), 17);
  }
}

int ReadCatch(const std::string& text, torrix::CatchCorrectionSettings& s) {
  ModuleBasin basin;
  const std::string file = basin.ControlFile(text);
  modelobject reader(basin.diag.Stream(), file, false, false, "", "", nullptr, nullptr, nullptr, 0,
                     nullptr);
  reader.name = "precipitation_correction";
  reader.sectionHeader = "[precipitation_correction]";
  reader.controlFile = std::fopen(file.c_str(), "r");
  const int code = ThrownCode([&] {
    reader.FindSection(reader.sectionHeader.c_str(), true);
    torrix::ReadCatchCorrectionSection(reader, s);
  });
  std::fclose(reader.controlFile);
  reader.controlFile = nullptr;
  return code;
}

TEST(CorrectionSections, PrecipitationCorrection) {
  torrix::CatchCorrectionSettings s;
  ASSERT_EQ(ReadCatch("[precipitation_correction]\n-1 on\n0.5 threshold\n1.05 rain constant\n"
                      "0.02 rain slope\n1.2 snow constant\n0.1 snow slope\n",
                      s),
            0);
  EXPECT_EQ(s.doIt, -1);
  EXPECT_EQ(s.thresholdTemperature, 0.5);
  EXPECT_EQ(s.rainConstant, 1.05);
  EXPECT_EQ(s.rainSlope, 0.02);
  EXPECT_EQ(s.snowConstant, 1.2);
  EXPECT_EQ(s.snowSlope, 0.1);
  // Off, the section is still read in full: a short one is an error.
  torrix::CatchCorrectionSettings off;
  EXPECT_EQ(ReadCatch("[precipitation_correction]\n0 off\n0.5 threshold\n", off), 17);
}

} // namespace
