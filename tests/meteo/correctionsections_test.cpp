// The sections of the radiation and the precipitation correction read into their settings.
#include "core/diagstream.h"
#include "core/modelobject.h"
#include "core/teilmod.h"
#include "meteo/catchcorrection.h"
#include "meteo/expokorrsection.h"
#include "meteo/precicorrsection.h"
#include "tests/support/moduletest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace {

using torrix::test::DiagCapture;
using torrix::test::ModuleBasin;
using torrix::test::ThrownCode;

// Each test builds the text of one control-file section, has it read into a settings object and
// compares the code thrown with the one expected: 0 for an accepted section, 17 for a refused one.
// The radiation text goes through a teilmodellklasse, whose reader then continues with the
// correction's own lines; the precipitation text goes through a SectionReader built directly on
// the file. Refused values are also looked up in the fatal lines that the basin's diagnostic
// capture holds. Messages quote line numbers, so the order of the lines in the texts is part of
// what is tested.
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
  const int code = ThrownCode([&] { torrix::ReadRadiationCorrectionSection(module.Reader(), s); });
  // Runs after a failed read too, because ThrownCode has already turned the exception into a code.
  module.CloseControlFile();
  return code;
}

TEST(CorrectionSections, RadiationCorrection) {
  {
    ModuleBasin basin;
    torrix::RadiationCorrectionSettings s;
    // Method and splittings are the only values the callers vary; all others come from the fixed
    // text. The three file names differ from each other, as do the three write codes, so a mix-up
    // within either group would show below.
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
  // Methods outside 1..4: refused, naming the value and the line (4 of the section's file).
  for (const char* method : {"0", "5", "-1", "9"}) {
    // A new basin for each value keeps earlier messages out of the count of fatal lines.
    ModuleBasin basin;
    torrix::RadiationCorrectionSettings s;
    EXPECT_EQ(ReadRadiation(basin, RadiationSection(method, "4"), s), 17);
    const auto fatal = basin.diag.Lines(0);
    // Must hold before fatal[0] is read, hence an assertion that ends the test.
    ASSERT_EQ(fatal.size(), 1u);
    EXPECT_NE(fatal[0].find(diagstream::EscapeForFile(
                  std::string("\"methode of correction for \" ") + method + " at line 4")),
              std::string::npos)
        << fatal[0];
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
    // Text in place of a number gives the same code 17 as a value out of range.
    EXPECT_EQ(ReadRadiation(basin, RadiationSection("two", "4"), s), 17);
  }
}

// The basin lives only as long as this call, so the first fatal line is copied out through the
// optional pointer; with no such line the caller's string stays as it was.
int ReadCatch(const std::string& text, torrix::CatchCorrectionSettings& s, bool wind = true,
              std::string* fatal = nullptr) {
  ModuleBasin basin;
  const std::string file = basin.ControlFile(text);
  const std::string name = "precipitation_correction", header = "[precipitation_correction]";
  const torrix::SectionReader reader{basin.diag.Stream(), std::fopen(file.c_str(), "r"), file, name,
                                     header};
  const int code = ThrownCode([&] {
    // The search for the header comes first, as it places the reader at the section, and it sits
    // inside the lambda so that its failure is also returned as a code.
    reader.FindSection(header.c_str(), true);
    torrix::ReadCatchCorrectionSection(reader, s, wind);
  });
  // The file is opened here and closed here, whether or not the read threw.
  std::fclose(reader.controlFile);
  const auto lines = basin.diag.Lines(0);
  if (fatal && !lines.empty()) *fatal = lines.front();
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
  // The text ends after the threshold, so the four constants and slopes are absent.
  EXPECT_EQ(ReadCatch("[precipitation_correction]\n0 off\n0.5 threshold\n", off), 17);

  // The factor slope W + constant must stay above 0 at every wind speed W >= 0; a slope needs
  // a wind speed. Values that stand in a section switched off are not used.
  struct Case {
    const char* doIt;
    // Kept as text so that each number enters the section exactly as written.
    const char* values; // rain constant, rain slope, snow constant, snow slope
    // Whether a wind speed is available; a slope other than 0 is refused without it.
    bool wind;
    int code;
    // A part of the first fatal line. The 102 m/s follow from 1.02 - 0.01 W = 0, so W = 1.02 /
    // 0.01.
    const char* message;
  } cases[] = {
      {"1", "0.001 0 0.001 0", false, 0, ""},
      {"1", "1 0 1 0", false, 0, ""},
      {"0", "0 -1 -2 0.1", false, 0, ""},
      {"1", "0 0.01 1.1 0.1", true, 17, "\"Konstante Regen fuer \" 0 at line 4"},
      {"1", "1.02 0.012 -1 0.12", true, 17, "\"Konstante Schnee fuer \" -1 at line 6"},
      {"1", "1.02 -0.01 1.05 0.12", true, 17, "reaches 0 at a wind of 102 m/s"},
      {"1", "1.02 0 1.05 0.12", false, 17, "\"Anstieg Schnee fuer \" 0.12 at line 7"},
  };
  for (const Case& c : cases) {
    std::string values[4];
    std::istringstream(c.values) >> values[0] >> values[1] >> values[2] >> values[3];
    const std::string text = std::string("[precipitation_correction]\n") + c.doIt +
                             " do_it\n0.5 threshold\n" + values[0] + " rain constant\n" +
                             values[1] + " rain slope\n" + values[2] + " snow constant\n" +
                             values[3] + " snow slope\n";
    torrix::CatchCorrectionSettings checked;
    std::string fatal;
    EXPECT_EQ(ReadCatch(text, checked, c.wind, &fatal), c.code) << c.values << " " << fatal;
    // An empty message is found in every string, so the accepted cases rest on the code compared
    // above.
    EXPECT_NE(fatal.find(diagstream::EscapeForFile(c.message)), std::string::npos)
        << c.values << ": " << fatal;
  }
}

} // namespace
