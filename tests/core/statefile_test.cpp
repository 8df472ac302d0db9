// The state file's shared reading and writing: checked formatted input with the line of a
// failure, finding a block, the control-value comparison, and writing under a temporary name
// so that a failed write leaves the real name as it was.
#include "core/statefile.h"
#include "tests/support/diagcapture.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

using torrix::test::DiagCapture;
using torrix::test::ReadFile;
using torrix::test::ScratchDir;
using torrix::test::ThrownCode;
using torrix::test::WriteFile;

struct NumberCase {
  const char* text;
  bool isInt; // read with Int, else Double
  double expected;
  const char* failure; // text of the message when it fails; null when it reads
};

TEST(StateFileReader, NumbersAreReadAsFormattedInputAndCheckedWithTheirLine) {
  const NumberCase cases[] = {
      {"  \n 42 (comment)\n", true, 42, nullptr},
      {"-7\n", true, -7, nullptr},
      {"0.1(x)", false, 0.1, nullptr},
      {"\n\n1.2345678901234567e-300 ", false, 1.2345678901234567e-300, nullptr},
      {"", true, 0, "the file ends where a number belongs (a file cut short) (line 1 of "},
      {"\n\n   ", false, 0, "the file ends where a number belongs (a file cut short) (line 3 of "},
      {"12x", true, 0, "no number at \"12x\" (line 1 of "},
      {"12.5", true, 0, "no number at \"12.5\" (line 1 of "},
      {"\n(code)", true, 0, "no number at \"(code)\" (line 2 of "},
      {"99999999999", true, 0, "is out of range"},
      {"nan", false, 0, "no finite number at \"nan\""},
      {"1e999", false, 0, "no finite number at \"1e999\""},
      {"1.5.2", false, 0, "no finite number at \"1.5.2\""},
  };
  for (const NumberCase& c : cases) {
    ScratchDir dir("statefile_numbers");
    WriteFile(dir.File("s_0"), c.text);
    DiagCapture diag;
    torrix::StateFileReader in(*diag.Stream(), "soil model");
    ASSERT_TRUE(in.Open(dir.File("s_0")));
    double read = -1.0;
    const int code = ThrownCode([&] { read = c.isInt ? in.Int("kelsqi") : in.Double("kelsqi"); });
    if (!c.failure) {
      EXPECT_EQ(code, 0) << c.text;
      EXPECT_EQ(read, c.expected) << c.text;
    } else {
      EXPECT_EQ(code, torrix::kStateFileContentCode) << c.text;
      const auto fatal = diag.Lines(0);
      // ASSERT, because fatal[0] is used next and would not exist without a message.
      ASSERT_EQ(fatal.size(), 1u) << c.text;
      // The file holds the text without its level word.
      EXPECT_NE(fatal[0].find("description= \"error in storage file content reading kelsqi (soil "
                              "model): "),
                std::string::npos)
          << fatal[0];
      // The captured line holds its text escaped, so the expected part, with its quotation marks,
      // goes through the same escaping before the search.
      EXPECT_NE(fatal[0].find(diagstream::EscapeForFile(c.failure)), std::string::npos)
          << c.text << "\n"
          << fatal[0];
    }
  }
}

TEST(StateFileReader, TheFirstLineHoldingTheNameStartsTheBlock) {
  ScratchDir dir("statefile_blocks");
  // The name may stand anywhere in a line and the first such line wins, so the first case gives 2
  // and not the 3 of the later block.
  struct Case {
    const char* text;
    bool found;
    int firstValue;
  } cases[] = {
      {"[routing_model]\n1\n[unsatzon_model]\n2\n[unsatzon_model]\n3\n", true, 2},
      {"x unsatzon_model y\n5\n", true, 5},
      {"[routing_model]\n1\n", false, 0},
      {"1\n[unsatzon_model]", false, 0}, // the header is the last line, without its end
      {"", false, 0},
  };
  for (const Case& c : cases) {
    WriteFile(dir.File("s_0"), c.text);
    DiagCapture diag;
    torrix::StateFileReader in(*diag.Stream(), "soil model");
    ASSERT_TRUE(in.Open(dir.File("s_0")));
    EXPECT_EQ(in.FindBlock("unsatzon_model"), c.found) << c.text;
    // After a hit the reader stands below the header line, so the next read takes the block's
    // first value.
    if (c.found) {
      EXPECT_EQ(in.Int("value"), c.firstValue) << c.text;
    }
  }
  // A missing file makes Open return false without throwing, which leaves the decision to the
  // caller.
  DiagCapture diag;
  torrix::StateFileReader in(*diag.Stream(), "soil model");
  EXPECT_FALSE(in.Open(dir.File("absent_0")));
}

TEST(StateFileReader, ControlValuesAgreeWithinTheRelativeBound) {
  // The difference is measured against the size of the stored value: 0.0009 on 100 is 9e-6 and
  // agrees, 0.002 is 2e-5 and does not. A stored 0 therefore leaves no room, even for 1e-12. The
  // case of -3 needs the magnitude, since a signed bound would be negative.
  struct Case {
    double stored, control;
    bool agree;
  } cases[] = {
      {0.0, 0.0, true},        {0.0, 1e-12, false},    {100.0, 100.0009, true},
      {100.0, 100.002, false}, {-3.0, -3.00002, true}, {1e-9, 0.0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(torrix::StateControlValueAgrees(c.stored, c.control), c.agree)
        << c.stored << " " << c.control;
}

TEST(StateFileText, ValuesReadBackAsTheSameDoubles) {
  // 1/3 needs up to 17 significant digits to come back unchanged, and 4.9e-324 is the smallest
  // positive double, which the reader must not refuse as out of range.
  const double values[] = {0.1, 1.0 / 3.0, -2.5e17, 4.9e-324, 123456789.123456789, 0.0};
  torrix::StateFileText text;
  for (double v : values)
    text.Value(v);
  ScratchDir dir("statefile_values");
  WriteFile(dir.File("v"), text.Str());
  DiagCapture diag;
  torrix::StateFileReader in(*diag.Stream(), "test");
  ASSERT_TRUE(in.Open(dir.File("v")));
  for (double v : values)
    EXPECT_EQ(in.Double("value"), v);
}

TEST(WriteStateFileBlock, AppendsOrStartsAndNeverLeavesAHalfFile) {
  ScratchDir dir("statefile_write");
  const std::string path = dir.File("state_0");
  DiagCapture diag;
  torrix::WriteStateFileBlock(*diag.Stream(), path, "[routing_model]\n\n", true, "the routing");
  EXPECT_EQ(ReadFile(path), "[routing_model]\n\n"); // appending to no file starts one
  torrix::WriteStateFileBlock(*diag.Stream(), path, "[unsatzon_model]\n", true, "the soil model");
  EXPECT_EQ(ReadFile(path), "[routing_model]\n\n[unsatzon_model]\n");
  // Without appending, the whole file is replaced and not just the block of the same name, so
  // [routing_model] goes too.
  torrix::WriteStateFileBlock(*diag.Stream(), path, "[unsatzon_model]\n", false, "the soil model");
  EXPECT_EQ(ReadFile(path), "[unsatzon_model]\n");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  EXPECT_TRUE(diag.Lines(1).empty());

  // The temporary name cannot be made: an ERROR naming the file, code, the old file intact.
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
  // The directory now sitting at the temporary name blocks the file's creation for any user, root
  // included, which withdrawn permissions would not do.
  const int code = ThrownCode(
      [&] { torrix::WriteStateFileBlock(*diag.Stream(), path, "new\n", false, "the soil model"); });
  EXPECT_EQ(code, torrix::kStateFileWriteCode);
  EXPECT_EQ(ReadFile(path), "[unsatzon_model]\n");
  const auto errors = diag.Lines(1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("the soil model could not write the state file " + path +
                           ": cannot create " + path + ".tmp"),
            std::string::npos)
      << errors[0];

  // A directory that does not exist.
  DiagCapture diag2;
  // diag already holds the error of the blocked write, so a second capture lets this one be
  // counted alone.
  EXPECT_EQ(ThrownCode([&] {
              torrix::WriteStateFileBlock(*diag2.Stream(), dir.File("none/state_0"), "x\n", false,
                                          "the routing");
            }),
            torrix::kStateFileWriteCode);
  EXPECT_EQ(diag2.Lines(1).size(), 1u);
}

TEST(WriteStateFileBlock, RestoresTheSigintDispositionItFound) {
  ScratchDir dir("statefile_sigint");
  DiagCapture diag;
  struct sigaction before {};
  struct sigaction ignore {};
  // Ignoring differs from the default action, so a write that merely reset SIGINT to the default
  // would fail the check.
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGINT, &ignore, &before), 0);
  torrix::WriteStateFileBlock(*diag.Stream(), dir.File("s_0"), "x\n", false, "the routing");
  struct sigaction after {};
  // One call fetches what the write left behind and gives the test process its own disposition
  // back, before the check can fail.
  sigaction(SIGINT, &before, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
}

} // namespace
