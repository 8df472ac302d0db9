// Bad input as a new user gives it: the example basin (examples/basin) shortened to ten days,
// one edit, one run of the program. Each case ends with its code and a FATAL message whose words
// name the cause; where stored files may rely on the old behaviour the run goes on and a WARNING
// says what was done instead (code 0). The code asserted is the full one, as the top-level line
// "Program aborted with exit code" shows it; the exit status keeps its low 8 bits.
#include "tests/support/appcontrol.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The data rows of a station file (the rows after its four header lines) changed by change.
Edit StationRows(const std::string& file,
                 std::function<void(std::vector<std::string>& rows)> change) {
  return [=](const std::string& dir) {
    std::istringstream in(ReadFile(dir + "/" + file));
    std::string header, line;
    for (int k = 0; k < 4 && std::getline(in, line); ++k)
      header += line + "\n";
    std::vector<std::string> rows;
    while (std::getline(in, line))
      rows.push_back(line);
    change(rows);
    for (const std::string& row : rows)
      header += row + "\n";
    WriteFile(dir + "/" + file, header);
  };
}

// Only the first count data rows of a station file kept.
Edit StationRowsKept(const std::string& file, int count) {
  return StationRows(file, [=](std::vector<std::string>& rows) {
    ASSERT_GE(rows.size(), static_cast<std::size_t>(count));
    rows.resize(count);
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
// Lines of the control file are those of its preprocessed copy basin.ctl_0.$$$, which the run
// leaves in the folder and which every control-file message names.
const BadInput kCases[] = {
    // Station files: the rows that describe the stations, and the data rows (the first data
    // row, 1 January 2012, is line 5).
    {"StationAltitudeRowListsOneOfTwo",
     {Replace("precipitation.dat", "YY MM DD HH 342.37 460.01", "YY MM DD HH 342.37")},
     49,
     {"the x row (line 3) of precipitation.dat (precipitation)", "value for station 2",
      "\"744850.0\", column 6", "the altitude row (line 2) lists 1 station"}},
    {"StationXWrittenAsAWord",
     {Replace("precipitation.dat", "753850.0 744850.0", "753850.0 abc")},
     49,
     {"the x row (line 3) of precipitation.dat (precipitation)", "\"abc\" in column 6",
      "x coordinate [m] of station 2", "finite number"}},
    {"StationRowWithThreeValuesForTwo",
     {Replace("precipitation.dat", "2012 1 3 24 0.8 0.0\n", "2012 1 3 24 0.8 0.0 3\n")},
     49,
     {"precipitation.dat (precipitation)", "the row at line 7", "column 7", "(\"3\")",
      "the 2 stations that lines 2 to 4 list"}},
    // Date errors of the first input's file are its own, not those of the input compared with it.
    {"StationRowsSwapped",
     {StationRows("precipitation.dat",
                  [](std::vector<std::string>& rows) { std::swap(rows[2], rows[3]); })},
     49,
     {"precipitation.dat (precipitation)", "the row at line 8 is dated 3.1.2012 24 h",
      "before the row at line 7 (4.1.2012 24 h)"}},
    {"StationRowTwice",
     {StationRows("precipitation.dat",
                  [](std::vector<std::string>& rows) {
                    const std::string row = rows[2];
                    rows.insert(rows.begin() + 2, row);
                  })},
     49,
     {"precipitation.dat (precipitation)", "the row at line 8 is dated 3.1.2012 24 h",
      "as is the row at line 7"}},
    {"StationRowMissing",
     {StationRows("precipitation.dat",
                  [](std::vector<std::string>& rows) { rows.erase(rows.begin() + 3); })},
     52,
     {"precipitation (precipitation.dat, line 8, 5.1.2012 24 h) has no row for 4.1.2012 24 h",
      "temperature_max (temperature_max.dat, line 8, 4.1.2012 24 h)"}},
    {"StationFileCutShort",
     {StationRowsKept("precipitation.dat", 5)},
     52,
     {"the data of precipitation (precipitation.dat, line 9, 5.1.2012 24 h)",
      "end before the end date 10.1.2012 24 h of [model_time] in basin.ctl_0.$$$",
      "temperature_max (temperature_max.dat, line 10, 6.1.2012 24 h)"}},
    {"StationMonth13",
     {Replace("precipitation.dat", "2012 1 4 24 20.3", "2012 13 4 24 20.3")},
     49,
     {"precipitation.dat (precipitation)", "the row at line 8", "no date of the calendar",
      "month 13"}},
    // The data end before the end date: control files may rely on the data to end the run.
    {"EndDateAfterTheData",
     {StationRowsKept("precipitation.dat", 5), StationRowsKept("temperature_max.dat", 5),
      StationRowsKept("temperature_min.dat", 5), StationRowsKept("wind_speed.dat", 5)},
     0,
     {"the data end before the end date 10.1.2012 24 h of [model_time] in basin.ctl_0.$$$",
      "precipitation (precipitation.dat, line 9, 5.1.2012 24 h)", "the run ends with that date"},
     2,
     kArguments,
     true},
    // The control file.
    {"ScalingFactorBeyondTheDoubles",
     {Replace("basin.ctl", "1.0                 scaling factor\nprecipitation.tab",
              "1e400               scaling factor\nprecipitation.tab")},
     17,
     {"scaling factor for [precipitation]", "\"1e400\" at line 36 of basin.ctl_0.$$$",
      "no finite number"}},
    {"InterpolationMethod99",
     {Replace("basin.ctl", "1                   method 1", "99                  method 1")},
     53,
     {"interpolation method has to range from 1..12 (here: 99)",
      "the first line of [precipitation], at line 31 of basin.ctl_0.$$$"}},
    {"MeteoCountAboveTheNames",
     {Replace("basin.ctl", "[meteo_data_count]\n4\n", "[meteo_data_count]\n5\n")},
     17,
     {"[meteo_data_count] is 5 at line 23 of basin.ctl_0.$$$",
      "[meteo_names] lists 4 names (precipitation, temperature_max, temperature_min, wind_speed)",
      "before [precipitation] at line 30 of basin.ctl_0.$$$"}},
    {"MeteoCountThatWouldFillTheMemory",
     {Replace("basin.ctl", "[meteo_data_count]\n4\n", "[meteo_data_count]\n2000000000\n")},
     17,
     {"number of meteorological variables", "the count 2000000000 at line 23 of basin.ctl_0.$$$",
      "words that follow it"}},
    {"LanduseSampleDaysUnsorted",
     {Replace("basin.ctl", "JulDays   = 1     105   135   258",
              "JulDays   = 1     105   258   135")},
     29,
     {"[landuse_table] code 1, key \"JulDays\", line 136 of basin.ctl_0.$$$",
      "day 135 (number 4 of the list) follows day 258 (number 3)"}},
    // Special output: sections written for more grids than a run has keep running.
    {"SpecialOutputGridThatNoGridHas",
     {Replace("basin.ctl", "entity { ID = temperature_min;", "entity { ID = temperature_mean;")},
     0,
     {"[special_output], entity \"temperature_mean\" at line 227 of basin.ctl_0.$$$",
      "no grid or stack of that name is registered", "out/points.txt hold -9999"},
     2},
};

INSTANTIATE_TEST_SUITE_P(Cases, BadInputs, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BadInput>& info) {
                           return std::string(info.param.name);
                         });

} // namespace
