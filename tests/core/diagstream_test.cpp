// diagstream: messages in the file and on the console, hostile text that must keep the file well
// formed, the header and finish entry, the file names per process and the fallbacks.
#include "core/diagstream.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <vector>

namespace {

using torrix::test::ReadFile;
using torrix::test::ScratchDir;

// The message lines of a diagnostics file, without header, start and finish entries.
std::vector<std::string> EntryLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can only match at the start of the line, so this is a
    // prefix test. It drops the XML declaration, the Diag element and any continuation of an entry
    // that was split over two lines, which makes such a split show up as a mismatch.
    if (line.rfind("\t<line", 0) != 0) continue;
    // Start and finish entries carry a time and cannot be compared literally. They are recognised
    // by their text, so a case's message must not contain these phrases.
    if (line.find("Torrix start at") != std::string::npos) continue;
    if (line.find("Torrix finished at") != std::string::npos) continue;
    lines.push_back(line);
  }
  return lines;
}

// The description has to be passed already escaped, as it stands in the file. The blank after the
// equals sign belongs to the expected format: Line(4, "") gives a tab and then <line level="4"
// description= ""/>.
std::string Line(int level, const std::string& description) {
  return "\t<line level=\"" + std::to_string(level) + "\" description= \"" + description + "\"/>";
}

// One scenario run against a fresh diagstream. The limit is the highest level that still reaches
// the file: with 3 a level 4 message is dropped, with 0 only FATAL stays. The console text is
// expected whatever the limit. The name becomes part of the test name, so it must be unique and
// hold only letters, digits and underscores.
struct MessageCase {
  const char* name;
  int limit;
  std::function<void(diagstream&)> write;
  std::vector<std::string> fileLines;
  std::string console; // what the console shows, prefixes included
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter.
// Without it the struct would be shown as raw bytes.
void PrintTo(const MessageCase& c, std::ostream* os) {
  *os << c.name;
}

class DiagstreamMessages : public testing::TestWithParam<MessageCase> {};

TEST_P(DiagstreamMessages, FileAndConsole) {
  const MessageCase& c = GetParam();
  ScratchDir dir("diag");
  std::string path = dir.File("d.xml");
  testing::internal::CaptureStdout();
  {
    // The inner scope matters: destroying the stream closes an entry left open and writes the
    // finish entry, so both the file and the captured console text are complete only after the
    // brace.
    diagstream ds(path, c.limit);
    c.write(ds);
  }
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(EntryLines(path), c.fileLines);
  EXPECT_EQ(console, c.console);
  EXPECT_TRUE(torrix::test::XmlWellFormed(path));
}

// On the console a closed message ends its line, and the next one begins with the prefix; the
// last line ends too.
const std::string P = "\n(mpi-rank  0) ";
const std::string E = "\n";

// Together the cases fix the levels: FATAL 0, ERROR 1, WARNING 2, INFO 3, and 4 for text without a
// level word. The word itself is stripped from both outputs, and escaping applies to the file
// only.
INSTANTIATE_TEST_SUITE_P(
    Levels, DiagstreamMessages,
    testing::Values(
        MessageCase{"warning_escaped",
                    4,
                    [](diagstream& ds) {
                      ds << "WARNING: a < b & \"c\" > 'd'"
                         << "[end-entry]";
                    },
                    {Line(2, "a &lt; b &amp; &quot;c&quot; &gt; &apos;d&apos;")},
                    "a < b & \"c\" > 'd'" + E},
        MessageCase{"no_word_is_debug_filtered",
                    3,
                    [](diagstream& ds) {
                      ds << "plain text"
                         << "[end-entry]";
                    },
                    {},
                    "plain text" + E},
        MessageCase{"no_word_is_debug_kept",
                    4,
                    [](diagstream& ds) {
                      ds << "plain text"
                         << "[end-entry]";
                    },
                    {Line(4, "plain text")},
                    "plain text" + E},
        MessageCase{"skip_console_only",
                    4,
                    [](diagstream& ds) {
                      // Limit 4 lets every level through, so the empty file list shows that SKIP
                      // bypasses the file altogether rather than being filtered.
                      ds << "SKIP: answer 1, 2 or 3"
                         << "[end-entry]";
                    },
                    {},
                    "answer 1, 2 or 3" + E},
        MessageCase{
            "marker_alone", 4, [](diagstream& ds) { ds << "[end-entry]"; }, {Line(4, "")}, E},
        MessageCase{"newline_and_dashes",
                    4,
                    [](diagstream& ds) {
                      // In the file each newline becomes a semicolon and each run of five dashes
                      // shrinks to two, while the two dashes after "end" stay. The console keeps
                      // the text unchanged.
                      ds << "INFO: \n----- Warning -----\nend--"
                         << "[end-entry]";
                    },
                    {Line(3, ";-- Warning --;end--")},
                    "\n----- Warning -----\nend--" + E},
        MessageCase{"numbers_and_strings",
                    4,
                    [](diagstream& ds) {
                      // The entry is already open at level 1 when the std::string arrives, so its
                      // "FATAL: " is plain data and stays in the message. A literal in the same
                      // position would start a new entry, as the case level_word_ends_open_entry
                      // shows.
                      ds << "ERROR: n=" << 5 << " x=" << 2.5 << " s=" << std::string("FATAL: <x>")
                         << " l=" << 7L << "[end-entry]";
                    },
                    {Line(1, "n=5 x=2.5 s=FATAL: &lt;x&gt; l=7")},
                    "n=5 x=2.5 s=FATAL: <x> l=7" + E},
        MessageCase{"a_string_that_begins_an_entry_keeps_its_level",
                    0,
                    [](diagstream& ds) {
                      // At the start of an entry a std::string does set the level, so this one
                      // passes limit 0. The second has no level word, counts as level 4 and
                      // appears on the console only.
                      ds << std::string("FATAL: glacier 2 in two subbasins") << "[end-entry]";
                      ds << std::string("plain") << "[end-entry]";
                    },
                    {Line(0, "glacier 2 in two subbasins")},
                    "glacier 2 in two subbasins" + P + "plain" + E},
        MessageCase{"fatal_limit",
                    0,
                    [](diagstream& ds) {
                      ds << "ERROR: e"
                         << "[end-entry]";
                      ds << "FATAL: f"
                         << "[end-entry]";
                      ds << "INFO: i"
                         << "[end-entry]";
                    },
                    {Line(0, "f")},
                    "e" + P + "f" + P + "i" + E},
        MessageCase{"marker_inside_a_piece_does_not_close",
                    4,
                    [](diagstream& ds) {
                      // The marker closes an entry only when it is a whole piece by itself;
                      // embedded in longer text it is ordinary content.
                      ds << "INFO: a[end-entry]b"
                         << " c"
                         << "[end-entry]";
                    },
                    {Line(3, "a[end-entry]b c")},
                    "a[end-entry]b c" + E},
        MessageCase{"level_word_ends_open_entry",
                    4,
                    [](diagstream& ds) {
                      // No marker follows, so the next level word has to close this entry. The
                      // file gets two entries, but the console gets no line end or prefix between
                      // them, hence "opennext".
                      ds << "INFO: open";
                      ds << "WARNING: next"
                         << "[end-entry]";
                    },
                    {Line(3, "open"), Line(2, "next")},
                    "opennext" + E},
        MessageCase{"open_entry_closed_at_end",
                    4,
                    [](diagstream& ds) { ds << "ERROR: left open"; },
                    {Line(1, "left open")},
                    "left open" + E},
        MessageCase{"field_width",
                    4,
                    [](diagstream& ds) {
                      // The width must last until the next inserted value: 7 is padded to four
                      // characters.
                      ds << "INFO: [" << std::setw(4) << 7 << "]"
                         << "[end-entry]";
                    },
                    {Line(3, "[   7]")},
                    "[   7]" + E}),
    [](const testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

TEST(Diagstream, HostileMessagesKeepTheFileWellFormed) {
  ScratchDir dir("diag");
  std::string path = dir.File("hostile.xml");
  std::string every_control;
  // Starts at 1 because the text is also passed as a C string below, where a zero byte would cut
  // it short.
  for (int c = 1; c < 32; ++c)
    every_control += static_cast<char>(c);
  every_control += '\x7f';
  const std::string hostile[] = {
      every_control,
      "&<>\"'&amp;]]><!-- -->",
      "\x80\xff\xfe\xc0\xaf\xed\xa0\x80\xf5\x80\x80\x80\xef\xbf\xbe\xe2\x82", // not UTF-8
      "----",
      "--",
      "-",
      "<line level=\"0\" description=\"x\"/>",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\x8a", // valid UTF-8 stays
  };
  testing::internal::CaptureStdout();
  {
    diagstream ds(path, 4);
    for (const std::string& text : hostile) {
      // Each text takes two routes: inside a C string that begins with the level word, and as a
      // std::string added to an open entry.
      ds << ("ERROR: " + text).c_str() << "[end-entry]";
      ds << "INFO: as string: " << text << "[end-entry]";
    }
    // Picks the invalid UTF-8 text by its index, so the order of the array matters. Leaving the
    // entry open covers the closing done on destruction as well.
    ds << "WARNING: left open " << hostile[2];
  }
  testing::internal::GetCapturedStdout();
  std::string complaint;
  EXPECT_TRUE(torrix::test::XmlWellFormed(path, &complaint)) << complaint;
  std::string file = ReadFile(path);
  EXPECT_NE(file.find("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\x8a"), std::string::npos);
  // Searches the whole file, so longer dash runs must have been shortened in every entry.
  EXPECT_EQ(file.find("---"), std::string::npos);
}

// The limit is 0, yet both level 3 entries are expected: the start and finish entries are not
// subject to the limit.
TEST(Diagstream, HeaderAndFinishEntry) {
  ScratchDir dir("diag");
  std::string path = dir.File("h.xml");
  testing::internal::CaptureStdout();
  { diagstream ds(path, 0); }
  testing::internal::GetCapturedStdout();
  std::string file = ReadFile(path);
  EXPECT_EQ(file.rfind("<?xml version='1.0' encoding='UTF-8'?>\n<Diag version=\"1.2\" "
                       "xmlns=\"http://www.wldelft.nl/fews/PI\" \n"
                       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" \n"
                       "xsi:schemaLocation=\"http://www.wldelft.nl/fews/PI "
                       "http://fews.wldelft.nl/schemas/version1.0/pi-schemas/pi_diag.xsd\">\n"
                       "\t<line level=\"3\" description= \"Torrix start at ",
                       0),
            0u);
  EXPECT_NE(file.find("\t<line level=\"3\" description= \"Torrix finished at "), std::string::npos);
  EXPECT_EQ(file.substr(file.size() - 8), "</Diag>\n");
}

// In a distributed run whatever follows the last dot of the file name is replaced by the process
// number and .xml, so "a.b.c" for process 1 gives "a.b_1.xml". Dots in the directory part do not
// count, and process 0 is numbered too. Otherwise the name stays as given.
TEST(Diagstream, ProcessFileNames) {
  struct Case {
    std::string name;
    bool distributed;
    int process;
    std::string expected;
  } cases[] = {
      {"Torrix_Diag.xml", true, 0, "Torrix_Diag_0.xml"}, {"out/run.xml", true, 0, "out/run_0.xml"},
      {"out/run.log", true, 2, "out/run_2.xml"},         {"a.b.c", true, 1, "a.b_1.xml"},
      {"dir.v2/diag", true, 3, "dir.v2/diag_3.xml"},     {"./diag", true, 0, "./diag_0.xml"},
      {"out/run.xml", false, 0, "out/run.xml"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(diagstream::ProcessFileName(c.name, c.distributed, c.process), c.expected) << c.name;
}

// Runs body with the working directory changed to dir.
void InDirectory(const std::string& dir, const std::function<void()>& body) {
  // A failed ASSERT returns from this helper only, so the body is skipped but the calling test
  // goes on. The body must return normally for the previous directory to be restored.
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  body();
  ASSERT_EQ(chdir(previous), 0);
}

TEST(Diagstream, FallsBackToDefaultName) {
  ScratchDir dir("diag");
  InDirectory(dir.Path(), [&] {
    testing::internal::CaptureStdout();
    { diagstream ds("no/such/dir/d.xml", 4); }
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("error opening diagnostics output file no/such/dir/d.xml"),
              std::string::npos);
    EXPECT_NE(console.find("using default name Torrix_Diag.xml in actual working directory"),
              std::string::npos);
    // The path is relative, so the check has to run before the working directory is changed back.
    EXPECT_TRUE(torrix::test::XmlWellFormed("Torrix_Diag.xml"));
  });
}

TEST(Diagstream, NoWritablePlaceThrows320) {
  // Nobody, not even root, can create a file in /proc.
  InDirectory("/proc", [&] {
    testing::internal::CaptureStdout();
    // Stays 0 if nothing is thrown, which then fails the comparison with 320. Catching here also
    // lets the console capture be ended in every expected outcome.
    int code = 0;
    try {
      diagstream ds("no/such/dir/d.xml", 4);
    } catch (int thrown) {
      code = thrown;
    }
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 320);
    EXPECT_NE(console.find("Error opening diagnostics output file Torrix_Diag.xml"),
              std::string::npos);
  });
}

} // namespace
