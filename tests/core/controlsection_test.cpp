// The control file opened one way: a section found or not, a file that is missing, the caller's
// own failure text and code, and the file closed and the component's slot given back however
// the reading ends.
#include "core/sectionreader.h"

#include "tests/support/diagcapture.h"
#include "tests/support/moduletest.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

using torrix::ControlFileOpening;
using torrix::ControlSection;
using torrix::test::DiagCapture;
using torrix::test::OpenFileCount;
using torrix::test::ScratchDir;
using torrix::test::ThrownCode;

constexpr const char* kControl =
    "[first]\n1  value of first\n[second]\n2  value of second\n[words]\nnone  a value\n";

TEST(ControlSection, FindsOrMissesTheSectionAndClosesWhateverHappens) {
  struct Case {
    const char* what;
    bool fileThere;
    ControlFileOpening opening;
    const char* section;
    bool required;
    const char* valueFormat; // read after the header, null for none
    int code;                // thrown, 0 for none
    std::optional<int> value;
    const char* message; // in the FATAL line, null for no message at all
  } const cases[] = {
      {"a required section that stands", true, {}, "[second]", true, "%d", 0, 2, nullptr},
      {"an optional section that stands", true, {}, "[first]", false, "%d", 0, 1, nullptr},
      {"an optional section that is absent", true, {}, "[third]", false, nullptr, 0, {}, nullptr},
      {"a required section that is absent",
       true,
       {},
       "[third]",
       true,
       nullptr,
       torrix::kControlFileErrorCode,
       {},
       "error in control file, [third]; (EOF)not found!"},
      {"a file that is missing",
       false,
       {},
       "[first]",
       true,
       nullptr,
       torrix::kControlFileOpenCode,
       {},
       "error opening "},
      {"a file that is missing, with the caller's text and code",
       false,
       {.failure = "Error opening ", .code = 14},
       "[first]",
       true,
       nullptr,
       14,
       {},
       "Error opening "},
      {"a file that may be missing",
       false,
       {.optional = true},
       "[first]",
       true,
       nullptr,
       0,
       {},
       nullptr},
      {"a reading that throws",
       true,
       {},
       "[words]",
       true,
       "%d",
       torrix::kControlFileErrorCode,
       {},
       "error in control file, value; modulenot found!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiagCapture diag;
    ScratchDir dir("controlsection");
    const std::string file = dir.File("control.txt");
    if (c.fileThere) torrix::test::WriteFile(file, kControl);
    // The component's slot holds another file before: it must get it back.
    FILE* const before = std::tmpfile();
    ASSERT_NE(before, nullptr);
    FILE* slot = before;
    const int files = OpenFileCount();
    bool opened = false;
    std::optional<int> value;
    const int code = ThrownCode([&] {
      ControlSection control(diag.Stream(), file, "module", slot, c.opening);
      opened = control.IsOpen();
      EXPECT_EQ(slot, control.File());
      if (!opened) return;
      const bool found = control.FindSection(c.section, c.required);
      if (found && c.valueFormat) {
        int read = 0;
        std::string line;
        control.Reader().ReadParameter(control.File(), c.valueFormat, &read, "value", line);
        value = read;
      }
      control.Close();
      EXPECT_EQ(slot, before);
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(opened, c.fileThere);
    EXPECT_EQ(slot, before);
    EXPECT_EQ(OpenFileCount(), files);
    if (c.message) {
      ASSERT_EQ(diag.Lines(0).size(), 1u) << testing::PrintToString(diag.Lines());
      EXPECT_NE(diag.Lines(0)[0].find(c.message), std::string::npos) << diag.Lines(0)[0];
    } else {
      EXPECT_TRUE(diag.Lines().empty()) << testing::PrintToString(diag.Lines());
    }
    std::fclose(before);
  }
}

// A component that reads on in its constructor keeps the file in its slot; it closes it later.
TEST(ControlSection, AKeptFileStaysInTheSlotUntilItIsClosed) {
  DiagCapture diag;
  ScratchDir dir("controlsection");
  const std::string file = dir.File("control.txt");
  torrix::test::WriteFile(file, kControl);
  FILE* slot = nullptr;
  const int files = OpenFileCount();
  {
    ControlSection control(diag.Stream(), file, "module", slot);
    control.FindSection("[second]", true);
    control.Keep();
  }
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(OpenFileCount(), files + 1);
  int value = 0;
  EXPECT_EQ(std::fscanf(slot, "%d", &value), 1);
  EXPECT_EQ(value, 2);
  torrix::CloseControlFile(diag.Stream(), file, slot);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(OpenFileCount(), files);
  torrix::CloseControlFile(diag.Stream(), file, slot); // nothing open: nothing to do
  EXPECT_TRUE(diag.Lines().empty()) << testing::PrintToString(diag.Lines());
}

} // namespace
