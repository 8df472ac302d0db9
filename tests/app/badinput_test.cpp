// Bad input as a new user gives it: the example basin (examples/basin) shortened to ten days,
// one edit, one run of the program. Each case ends with its code and a FATAL message whose words
// name the cause; where stored files may rely on the old behaviour the run goes on and a WARNING
// says what was done instead (code 0). The code asserted is the full one, as the top-level line
// "Program aborted with exit code" shows it; the exit status keeps its low 8 bits.
#include "tests/support/appcontrol.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using torrix::test::CommandResult;
using torrix::test::ReadFile;
using torrix::test::RunCommand;
using torrix::test::ScratchDir;
using torrix::test::ShellQuote;
using torrix::test::WriteFile;

// An edit of the run folder (the copy of the example), given the folder's path.
using Edit = std::function<void(const std::string& dir)>;

// The first occurrence of from in the file replaced by to.
Edit Replace(const std::string& file, const std::string& from, const std::string& to) {
  return [=](const std::string& dir) {
    WriteFile(dir + "/" + file, torrix::test::Replaced(ReadFile(dir + "/" + file), from, to));
  };
}

// The file written with text (made or replaced).
Edit Write(const std::string& file, const std::string& text) {
  return [=](const std::string& dir) { WriteFile(dir + "/" + file, text); };
}

// A directory in place of the file.
Edit Directory(const std::string& file) {
  return [=](const std::string& dir) {
    fs::remove(dir + "/" + file);
    fs::create_directory(dir + "/" + file);
  };
}

// Row row (1 = the first data row, the one furthest north) of an ASCII grid changed by change,
// which gets the row's values.
Edit GridRow(const std::string& file, int row,
             std::function<void(std::vector<std::string>& values)> change) {
  return [=](const std::string& dir) {
    std::istringstream in(ReadFile(dir + "/" + file));
    std::string text, line;
    for (int k = 1; std::getline(in, line); ++k) {
      if (k == 6 + row) {
        std::istringstream words(line);
        std::vector<std::string> values;
        for (std::string word; words >> word;)
          values.push_back(word);
        change(values);
        line.clear();
        for (const std::string& value : values)
          line += " " + value;
      }
      text += line + "\n";
    }
    WriteFile(dir + "/" + file, text);
  };
}

// A cell of an ASCII grid (row and column counted from 1) set to value.
Edit GridCell(const std::string& file, int row, int column, const std::string& value) {
  return GridRow(file, row, [=](std::vector<std::string>& values) {
    ASSERT_LE(static_cast<std::size_t>(column), values.size());
    values[column - 1] = value;
  });
}

// The last count values of a row of an ASCII grid removed.
Edit GridRowShortened(const std::string& file, int row, int count) {
  return GridRow(file, row, [=](std::vector<std::string>& values) {
    ASSERT_GE(values.size(), static_cast<std::size_t>(count));
    values.resize(values.size() - count);
  });
}

constexpr const char* kArguments = "basin.ctl -diagfile:out/d.xml";

struct BadInput {
  const char* name;                   // the test's name: letters, digits and '_'
  std::vector<Edit> edits;            // applied in order to the ten-day copy of the example
  int code;                           // the full exit code; 0: the run ends normally
  std::vector<std::string> words;     // all stand in one message, at the level below
  int level = 0;                      // of that message: 0 FATAL, 2 WARNING
  std::string arguments = kArguments; // out/d.xml is the diagnostics file looked into
  bool processes = false;             // also run by the distributed program, on 2 processes
};

void PrintTo(const BadInput& c, std::ostream* os) {
  *os << c.name;
}

// The descriptions of the messages of a diagnostics file at a level, XML entities resolved.
std::vector<std::string> Messages(const std::string& path, int level) {
  std::vector<std::string> messages;
  std::istringstream in(ReadFile(path));
  const std::string head = "<line level=\"" + std::to_string(level) + "\" description= \"";
  for (std::string line; std::getline(in, line);) {
    const std::size_t start = line.find(head);
    const std::size_t end = line.rfind("\"/>");
    if (start == std::string::npos || end == std::string::npos) continue;
    std::string text = line.substr(start + head.size(), end - start - head.size());
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
      bool replaced = false;
      for (const auto& [entity, character] : {std::pair{"&lt;", '<'},
                                              {"&gt;", '>'},
                                              {"&quot;", '"'},
                                              {"&apos;", '\''},
                                              {"&amp;", '&'}}) {
        if (text.compare(i, std::string(entity).size(), entity) == 0) {
          plain += character;
          i += std::string(entity).size() - 1;
          replaced = true;
          break;
        }
      }
      if (!replaced) plain += text[i];
    }
    messages.push_back(plain);
  }
  return messages;
}

bool HoldsAll(const std::string& text, const std::vector<std::string>& words) {
  for (const std::string& word : words)
    if (text.find(word) == std::string::npos) return false;
  return true;
}

// A copy of the example basin that runs from 1 to 10 January 2012.
void TenDayExample(const std::string& dir) {
  torrix::test::CopyExample(dir);
  Replace("basin.ctl", "$set $endyear = 2015\n$set $endmonth = 12\n$set $endday = 31\n",
          "$set $endyear = 2012\n$set $endmonth = 1\n$set $endday = 10\n")(dir);
}

class BadInputs : public testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, EndWithTheirCodeAndAMessageNamingTheCause) {
  const BadInput& c = GetParam();
  struct Program {
    std::string command;
    std::string diagFile;
  };
  std::vector<Program> programs = {{std::string("OMP_NUM_THREADS=2 ") + TORRIX_VZO_BIN, "d.xml"}};
#ifdef TORRIX_MPI_BIN
  if (c.processes)
    programs.push_back(
        {std::string("OMP_NUM_THREADS=1 ") + TORRIX_MPIRUN + " -np 2 " + TORRIX_MPI_BIN,
         "d_0.xml"});
#endif
  for (const Program& program : programs) {
    ScratchDir dir("badinput");
    TenDayExample(dir.Path());
    for (const Edit& edit : c.edits)
      edit(dir.Path());
    const CommandResult run = RunCommand("cd " + ShellQuote(dir.Path()) + " && " + program.command +
                                         " " + c.arguments + " </dev/null");
    SCOPED_TRACE(program.command + " " + c.arguments + "\n" + run.output);
    EXPECT_EQ(run.status, c.code % 256);
    const std::string aborted = "Program aborted with exit code ";
    if (c.code == 0)
      EXPECT_EQ(run.output.find(aborted), std::string::npos);
    else
      EXPECT_NE(run.output.find(aborted + std::to_string(c.code) + "\n"), std::string::npos);
    // The console ends its last line.
    EXPECT_TRUE(!run.output.empty() && run.output.back() == '\n');

    const std::string diagFile = dir.File("out/" + program.diagFile);
    if (c.arguments.find("-diagfile:out/d.xml") != std::string::npos) {
      ASSERT_TRUE(fs::exists(diagFile));
      EXPECT_TRUE(torrix::test::XmlWellFormed(diagFile));
      bool found = false;
      for (const std::string& message : Messages(diagFile, c.level))
        found = found || HoldsAll(message, c.words);
      EXPECT_TRUE(found) << "no message of level " << c.level << " holds every word";
    } else {
      EXPECT_TRUE(HoldsAll(run.output, c.words)) << "the console misses a word";
    }
  }
}

// The cases. Words name the cause: the file, the section or key, the value and where it stands.
const BadInput kCases[] = {
    {"EndBeforeStart",
     {Replace("basin.ctl", "$set $endyear = 2012", "$set $endyear = 2011")},
     17,
     {"[model_time]", "10.01.2011", "before the start date", "01.01.2012", "basin.ctl"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, BadInputs, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BadInput>& info) {
                           return std::string(info.param.name);
                         });

} // namespace
