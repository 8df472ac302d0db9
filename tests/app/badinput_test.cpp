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

// The file written with text (made or replaced).
Edit Write(const std::string& file, const std::string& text) {
  return [=](const std::string& dir) { WriteFile(dir + "/" + file, text); };
}

// The run ended after two days instead of ten: for the cases that only have to go on after a
// WARNING, each day of the 15,066 cells being time that shows nothing more.
Edit TwoDays() {
  return Replace("basin.ctl", "$set $endday = 10\n", "$set $endday = 2\n");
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
  int level = 0;                      // of that message: 0 FATAL, 2 WARNING, 4 any other
  std::string arguments = kArguments; // with "-diagfile:out/d.xml" the words are looked for
                                      // in the diagnostics file, else on the console
  bool oneProcess = true;             // run by the shared-memory program (two threads)
  bool twoProcesses = false;          // run by the distributed program on two processes
  Edit afterwards = nullptr;          // further checks of the run folder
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
    std::string diagFile; // what "-diagfile:out/d.xml" becomes
    bool distributed;
  };
  std::vector<Program> programs;
  if (c.oneProcess)
    programs.push_back({std::string("OMP_NUM_THREADS=2 ") + TORRIX_VZO_BIN, "d.xml", false});
#ifdef TORRIX_MPI_BIN
  if (c.twoProcesses)
    programs.push_back(
        {std::string("OMP_NUM_THREADS=1 ") + TORRIX_MPIRUN + " -np 2 " + TORRIX_MPI_BIN, "d_0.xml",
         true});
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
    // The console ends its last line; the share-out of cells is news to several processes only.
    EXPECT_TRUE(!run.output.empty() && run.output.back() == '\n');
    if (!program.distributed) {
      EXPECT_EQ(run.output.find("MPI regular cells"), std::string::npos);
      EXPECT_EQ(run.output.find("for instance: 0"), std::string::npos);
    }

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
    if (c.afterwards) c.afterwards(dir.Path());
  }
}

// A basin of 3 x 3 cells in the south-east corner of the example, around its outlet, whose
// point table keeps the outlet only (the stations lie outside), and none of the example's
// lakes, which lie outside too.
void SmallBasin(const std::string& dir) {
  const char* grids[][2] = {{"zones.asc", "70 70 70"},
                            {"dem.asc", "400 410 420"},
                            {"landuse.asc", "2 2 2"},
                            {"soils.asc", "1 1 1"}};
  for (const auto& grid : grids)
    WriteFile(dir + "/" + grid[0], std::string("ncols 3\nnrows 3\nxllcorner 760100\n") +
                                       "yllcorner 4046100\ncellsize 100\nNODATA_value -9999\n" +
                                       grid[1] + "\n" + grid[1] + "\n" + grid[1] + "\n");
  std::string control = torrix::test::WithoutLakes(ReadFile(dir + "/basin.ctl"));
  const std::string points = "Xcoords = 760250, 753850, 744850; Ycoords = 4046250, 4052350, "
                             "4061350;";
  for (std::size_t at; (at = control.find(points)) != std::string::npos;)
    control.replace(at, points.size(), "Xcoords = 760250; Ycoords = 4046250;");
  // The soil model's subbasin block names the one zone.
  const std::string subbasins = "66  82                 subbasin codes";
  const std::size_t at = control.find(subbasins);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos)
    control.replace(at, subbasins.size(), "70  70                 subbasin codes");
  // The example's control point lies outside these rows.
  const std::string point = "182 82                 control point";
  const std::size_t pointAt = control.find(point);
  EXPECT_NE(pointAt, std::string::npos);
  if (pointAt != std::string::npos) control.replace(pointAt, point.size(), "0 0 control point");
  // The groundwater's control point is the soil model's.
  const std::string groundwaterPoint = "182 82  control_row/column";
  const std::size_t groundwaterAt = control.find(groundwaterPoint);
  EXPECT_NE(groundwaterAt, std::string::npos);
  if (groundwaterAt != std::string::npos)
    control.replace(groundwaterAt, groundwaterPoint.size(), "0 0  control_row/column");
  // The example's channel network joins subbasins that this basin has not: no routing.
  WriteFile(dir + "/basin.ctl", torrix::test::WithRouting(control, false));
}

void Exists(const std::string& dir, const std::string& file, bool exists) {
  EXPECT_EQ(fs::exists(dir + "/" + file), exists) << file;
}

// No process wrote its state file ("storage.ftz" of the soil model's section).
void NoStateFile(const std::string& dir) {
  Exists(dir, "out/storage.ftz_0", false);
  Exists(dir, "out/storage.ftz_1", false);
}

// Nothing ran: no control file was preprocessed.
void NothingRan(const std::string& dir) {
  Exists(dir, "basin.ctl_0.$$$", false);
}

// The cases. Words name the cause: the file, the section or key, the value and where it stands.
// Lines are those of the example's basin.ctl.
const BadInput kCases[] = {
    // The model time. Stored control files name the last day of a month as 31 and rely on the
    // day being moved into the month: a WARNING. An end before the start is no run at all.
    {"EndBeforeStart",
     {Replace("basin.ctl", "$set $endyear = 2012", "$set $endyear = 2011")},
     17,
     {"[model_time]", "end date 10 January 2011, 24:00 (from line 187 of basin.ctl on)",
      "lies before the start date 1 January 2012, 24:00 (from line 183 of basin.ctl on)"}},
    {"StartOn31February",
     {Replace("basin.ctl", "1           starting day in\n1           starting month in",
              "31          starting day in\n2           starting month in"),
      Replace("basin.ctl", "$set $endmonth = 1\n", "$set $endmonth = 3\n"), TwoDays()},
     0,
     {"[model_time]", "start date 31 February 2012, 24:00 (day at line 184 of basin.ctl)",
      "does not exist", "the run takes 29 February 2012, 24:00 instead"},
     2},
    {"EndMonth13",
     {Replace("basin.ctl", "$set $endmonth = 1\n", "$set $endmonth = 13\n"),
      Replace("basin.ctl", "$set $endyear = 2012", "$set $endyear = 2011")},
     17,
     {"[model_time]", "end date 10 December 2011"}},
    {"EndHour25",
     {Replace("basin.ctl", "24          end hour in", "25          end hour in")},
     17,
     {"[model_time]: the end hour 25 at line 187 of basin.ctl is no hour of a day: the hour "
      "lies in 0 to 24"}},
    // Years no run can have: the calendar counts from year 1 and writes four digits.
    {"EndYear10000",
     {Replace("basin.ctl", "$set $endyear = 2012", "$set $endyear = 10000")},
     17,
     {"[model_time]: the end year 10000 (\"end year in\") at line 190 of basin.ctl is no year "
      "a run can have: it lies in 1 to 9999 (a year of 999 or less counts from 1900)"}},
    {"StartYearBeforeYear1",
     {Replace("basin.ctl", "$set $startyear = 2012", "$set $startyear = -1901")},
     17,
     {"[model_time]: the start year -1901 (\"starting year in\") at line 186 of basin.ctl is "
      "no year a run can have"}},
    {"LatitudeOffTheGlobe",
     {Replace("basin.ctl", "36.55   geographic latitude", "96.55   geographic latitude")},
     17,
     {"[coordinates]: the latitude [deg] 96.55 at line 35 of basin.ctl is refused: it lies in "
      "-90 to 90"}},
    {"LongitudeOffTheGlobe",
     {Replace("basin.ctl", "-84.25  geographic longitude", "-284.25 geographic longitude")},
     17,
     {"[coordinates]: the longitude [deg] -284.25 at line 36 of basin.ctl is refused"}},
    {"TimeShiftOfTwoDays",
     {Replace("basin.ctl", "0       time shift of data", "48      time shift of data")},
     17,
     {"[coordinates]: the time shift [h] 48 at line 38 of basin.ctl is refused: it lies in -24 "
      "to 24"}},
    {"NegativeMinToIntEnd",
     {Replace("basin.ctl", "0       min_to_int_end [min]", "-60     min_to_int_end [min]"),
      TwoDays()},
     0,
     {"[output_interval]: min_to_int_end -60 [min], a shift back from the hour of the data rows, "
      "at line 25 of basin.ctl is taken as 0"},
     2},
    {"DischargeUnit3",
     {Replace("basin.ctl", "1       unit of routed discharge", "3       unit of routed discharge"),
      TwoDays()},
     0,
     {"[output_interval]: the discharge unit 3 (0 mm per step, 1 m3/s) at line 24 of basin.ctl "
      "is taken as 0"},
     2},
    {"StartHourNegative",
     {Replace("basin.ctl", "24          starting hour in", "-1          starting hour in")},
     17,
     {"[model_time]: the start hour -1 at line 183 of basin.ctl is no hour of a day"}},

    // Sections and keys of the control file.
    {"SectionTwice",
     {Replace("basin.ctl", "# No tracers.",
              "[model_time]\n24\n1\n1\n2012\n24\n20\n1\n2012\n# No tracers.")},
     17,
     {"[model_time]", "the section stands twice",
      "at line 182 of basin.ctl and at line 674 of "
      "basin.ctl",
      "only one copy"}},
    {"OutputDirectoryWithoutSlash",
     {Replace("basin.ctl", "$set $out = out/", "$set $out = out"), TwoDays()},
     0,
     {"DefaultOutputDirectory = out at line 29 of basin.ctl", "names a directory",
      "the files go into out/"},
     2,
     kArguments,
     true,
     false,
     [](const std::string& dir) {
       Exists(dir, "out/precipitation.tab", true);
       Exists(dir, "outprecipitation.tab", false);
     }},
    {"OutputPrefixWithoutSlash",
     {Replace("basin.ctl", "$set $out = out/", "$set $out = out/run1_"), TwoDays()},
     0,
     {"DefaultOutputDirectory = out/run1_ at line 29 of basin.ctl", "names no directory",
      "put in front of every file name"},
     2,
     kArguments,
     true,
     false,
     [](const std::string& dir) { Exists(dir, "out/run1_precipitation.tab", true); }},
    {"LatitudeNotANumber",
     {Replace("basin.ctl", "36.55   geographic latitude", "nan   geographic latitude")},
     17,
     {"geographic latitude", "nan at line 35 of basin.ctl", "is not a finite number"}},
    {"LongitudeBeyondADouble",
     {Replace("basin.ctl", "-84.25  geographic longitude", "-1e999  geographic longitude")},
     17,
     {"geographic longitude", "-1e999 at line 36 of basin.ctl", "is not a finite number"}},
    {"MinToIntEndInfinite",
     {Replace("basin.ctl", "0       min_to_int_end", "inf     min_to_int_end")},
     17,
     {"min_to_int_end", "[output_interval]", "line 25 of basin.ctl", "not a finite number"}},

    // Grids.
    {"NanInADemCell",
     {GridCell("dem.asc", 101, 100, "nan")},
     22,
     {"dem.asc", "in row 101, col 100", "the value nan is not a finite number"}},
    {"DemRowFiveValuesShort",
     {GridRowShortened("dem.asc", 151, 5)},
     22,
     {"dem.asc", "in row 151, col 218", "the row (line 157 of the file) holds 217 values",
      "219 rows (nrows) of 222 values (ncols)"}},
    // A grid file that does not come in time: the retries are no failure yet.
    {"MissingGridFile",
     {Replace("basin.ctl", "[elevation_model]\ndem.asc", "[elevation_model]\nnone.asc")},
     21,
     {"still error opening ./none.asc - no retry."},
     0,
     kArguments,
     true,
     false,
     [](const std::string& dir) {
       for (const std::string& message : Messages(dir + "/out/d.xml", 0))
         EXPECT_EQ(message.find("Will try again"), std::string::npos) << message;
       EXPECT_EQ(Messages(dir + "/out/d.xml", 2).size(), 5u);
     }},
    // One process needs no table of the cell runs that processes exchange: a small basin runs.
    {"BasinOf3x3Cells", {SmallBasin}, 0, {"reached end of simulation sucessfully"}, 4},
    {"BasinOf3x3CellsOnTwoProcesses",
     {SmallBasin, Write("MpiSpeedFactor.dat", "1\n")}, // equal shares, not those of a benchmark
     120,
     {"MPI-Regions: to much strips to be stored in a grid row in row 1",
      "the grid has too few columns for the table of cell runs", "need 4 columns",
      "the grid has 3"},
     0,
     kArguments,
     false,
     true},

    // The command line: every argument checked before the first control file runs.
    {"UnknownOption",
     {},
     2,
     {"unknown option -x (argument 2 of the command line)", "--help, -h and --version"},
     0,
     "basin.ctl -x -diagfile:out/d.xml",
     true,
     true,
     NothingRan},
    {"MissingSecondControlFile",
     {},
     28,
     {"error opening other.ctl: No such file or directory", "(argument 2 of the command line"},
     0,
     "basin.ctl other.ctl -diagfile:out/d.xml",
     true,
     false,
     NothingRan},
    {"ControlFileIsADirectory",
     {Directory("basin.ctl")},
     28,
     {"error opening basin.ctl: it is a directory, not a control file", "argument 1"}},
    {"UnknownDiagLevel",
     {TwoDays()},
     0,
     {"-diaglevel:BOGUS (argument 2 of the command line) names no level",
      "every message is written"},
     2,
     "basin.ctl -diaglevel:BOGUS -diagfile:out/d.xml"},
    {"DiagnosticsFileFull",
     {},
     320,
     {"Error writing diagnostics output file /dev/full: No space left on device"},
     0,
     "basin.ctl -diagfile:/dev/full",
     true,
     false,
     NothingRan},
    {"Help",
     {},
     0,
     {"usage: torrixvz[o]<32|64>|torrixmpi64", "-repairAfterDump", "--help, -h"},
     0,
     "basin.ctl --help",
     true,
     false,
     [](const std::string& dir) {
       NothingRan(dir);
       Exists(dir, "Torrix_Diag.xml", false);
     }},
    {"H", {}, 0, {"usage: torrixvz[o]<32|64>|torrixmpi64"}, 0, "-h", true, true, NothingRan},
    {"Version",
     {},
     0,
     {"Torrix-Kavel (", "Richards "},
     0,
     "--version basin.ctl",
     true,
     true,
     NothingRan},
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
    // Two days of data make a run of more than one step that ends early.
    {"EndDateAfterTheData",
     {StationRowsKept("precipitation.dat", 2), StationRowsKept("temperature_max.dat", 2),
      StationRowsKept("temperature_min.dat", 2), StationRowsKept("temperature.dat", 2),
      StationRowsKept("wind_speed.dat", 2)},
     0,
     {"the data end before the end date 10.1.2012 24 h of [model_time] in basin.ctl_0.$$$",
      "precipitation (precipitation.dat, line 6, 2.1.2012 24 h)", "the run ends with that date"},
     2,
     kArguments,
     true,
     true},
    // The control file.
    {"ScalingFactorBeyondTheDoubles",
     {Replace("basin.ctl", "1.0                 scaling factor\nprecipitation.tab",
              "1e400               scaling factor\nprecipitation.tab")},
     17,
     {"scaling factor for [precipitation]", "1e400 at line 64 of basin.ctl",
      "is not a finite number"}},
    {"InterpolationMethod99",
     {Replace("basin.ctl", "1                   method 1", "99                  method 1")},
     53,
     {"interpolation method has to range from 1..12 (here: 99)",
      "the first line of [precipitation], at line 59 of basin.ctl"}},
    {"MeteoCountAboveTheNames",
     {Replace("basin.ctl", "[meteo_data_count]\n6\n", "[meteo_data_count]\n7\n")},
     17,
     {"[meteo_data_count] is 7 at line 49 of basin.ctl",
      "[meteo_names] lists 6 names (precipitation, temperature_max, temperature_min, temperature, "
      "wind_speed, temperature_night)",
      "before [precipitation] at line 58 of basin.ctl"}},
    {"MeteoCountThatWouldFillTheMemory",
     {Replace("basin.ctl", "[meteo_data_count]\n6\n", "[meteo_data_count]\n2000000000\n")},
     17,
     {"number of meteorological variables", "the count 2000000000 at line 49 of basin.ctl",
      "words that follow it"}},
    {"LanduseSampleDaysUnsorted",
     {Replace("basin.ctl", "JulDays   = 1     105   135   258",
              "JulDays   = 1     105   258   135")},
     29,
     {"[landuse_table] code 1, key \"JulDays\", line 190 of basin.ctl_0.$$$",
      "day 135 (number 4 of the list) follows day 258 (number 3)"}},
    // Special output: sections written for more grids than a run has keep running.
    {"SpecialOutputGridThatNoGridHas",
     {Replace("basin.ctl", "entity { ID = temperature_min;", "entity { ID = temperature_mean;"),
      TwoDays()},
     0,
     {"[special_output], entity \"temperature_mean\" at line 561 of basin.ctl_0.$$$",
      "no grid or stack of that name is registered", "out/points.txt hold -9999"},
     2},
    // Precipitation scaled to the largest doubles overflows: a state grid, or before it the routed
    // discharge, that is no longer finite ends the run after its step, and no state file is
    // written from it, with one process and with two.
    {"OverflowInTheRoutedDischarge",
     {Replace("basin.ctl", "1.0                 scaling factor\nprecipitation.tab",
              "1e308               scaling factor\nprecipitation.tab"),
      Replace("basin.ctl", "1000                upper limit of the results [mm]\n1000",
              "1e308               upper limit of the results [mm]\n1e308")},
     1052,
     {"the routed discharge of routing_model at the outlet of subbasin 66",
      "is not finite (NaN or infinity) after the step of 01.01.2012 24 h",
      "before a state is written from it"},
     0,
     kArguments,
     true,
     true,
     NoStateFile},
    {"OverflowInTheSnowStorage",
     {Replace("basin.ctl", "1.0                 scaling factor\nprecipitation.tab",
              "1e308               scaling factor\nprecipitation.tab"),
      Replace("basin.ctl", "1000                upper limit of the results [mm]\n1000",
              "1e308               upper limit of the results [mm]\n1e308"),
      Replace("basin.ctl", "[routing_model]\n1       flow control",
              "[routing_model]\n0       flow control")},
     1052,
     {"the state grid snowstorage_solid of snow_model holds a value that is not finite",
      "at row 98, column 108 after the step of 05.01.2012 24 h",
      "before a state is written from it"},
     0,
     kArguments,
     true,
     true,
     NoStateFile},
};

INSTANTIATE_TEST_SUITE_P(Cases, BadInputs, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BadInput>& info) {
                           return std::string(info.param.name);
                         });

} // namespace
