// The example basin (examples/basin) run by the programs as its README says: four years of daily
// steps with the shared-memory program (two threads), and the same results from the distributed
// program on three processes of one thread each.
#include "tests/support/appcontrol.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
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

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

long Count(const std::string& text, const std::string& part) {
  long n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

// The file names of a directory, sorted.
std::set<std::string> Files(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// Runs the example in dir with the command in front of the control file, on threads threads
// per process.
CommandResult RunExample(const std::string& dir, const std::string& program, int threads) {
  return RunCommand("cd " + ShellQuote(dir) + " && OMP_NUM_THREADS=" + std::to_string(threads) +
                    " " + program + " basin.ctl -diagfile:out/basin.xml </dev/null");
}

// Half a unit of the last digit of a number as printed ("3.10188": 5e-6, "4.5e-05": 5e-8).
double HalfLastDigit(const std::string& token) {
  const std::size_t e = token.find_first_of("eE");
  const std::string mantissa = token.substr(0, e);
  const int exponent = e == std::string::npos ? 0 : std::atoi(token.c_str() + e + 1);
  const std::size_t dot = mantissa.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(mantissa.size() - dot - 1);
  return 0.5 * std::pow(10.0, exponent - decimals);
}

// Tables equal token by token, numbers within 1e-12 relative: sums over processes may differ in
// their last bits, and a table prints its values rounded, so two printed numbers count as equal
// when the values they stand for (each within half a unit of its last digit) can lie within
// 1e-12 relative of each other.
void ExpectSameTable(const std::string& a, const std::string& b, const std::string& name) {
  const std::vector<std::string> left = Lines(a), right = Lines(b);
  ASSERT_EQ(left.size(), right.size()) << name;
  for (std::size_t k = 0; k < left.size(); ++k) {
    if (left[k] == right[k]) continue;
    std::istringstream l(left[k]), r(right[k]);
    std::string x, y;
    while (l >> x) {
      ASSERT_TRUE(static_cast<bool>(r >> y)) << name << " line " << k + 1;
      if (x == y) continue;
      char* endX = nullptr;
      char* endY = nullptr;
      const double u = std::strtod(x.c_str(), &endX), v = std::strtod(y.c_str(), &endY);
      ASSERT_TRUE(*endX == '\0' && *endY == '\0')
          << name << " line " << k + 1 << ": " << x << " / " << y;
      const double allowed =
          HalfLastDigit(x) + HalfLastDigit(y) + 1e-12 * std::max(std::fabs(u), std::fabs(v));
      EXPECT_LE(std::fabs(u - v), allowed) << name << " line " << k + 1 << ": " << x << " / " << y;
    }
    EXPECT_FALSE(static_cast<bool>(r >> y)) << name << " line " << k + 1;
  }
}

TEST(ExampleBasin, RunsFourYearsOfDailyStepsWithItsOutputs) {
  ScratchDir dir("example");
  torrix::test::CopyExample(dir.Path());
  const CommandResult run = RunExample(dir.Path(), TORRIX_VZO_BIN, 2);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "end of initialization reached..."));
  EXPECT_TRUE(Contains(run.output, "reached end of simulation sucessfully"));
  EXPECT_TRUE(Contains(run.output, "exitcode 0"));
  // A progress line per input and day, from the first day to the last.
  EXPECT_TRUE(Contains(run.output, "       precipitation 1.1.2012 24. h \n"));
  EXPECT_TRUE(Contains(run.output, "          wind_speed 31.12.2015 24. h \n"));
  EXPECT_EQ(Count(run.output, "precipitation 29.2.2012 24. h"), 1);
  long minimumLines = 0;
  for (const std::string& line : Lines(run.output))
    minimumLines += Contains(line, " temperature_min ") && line.ends_with(" 24. h ");
  EXPECT_EQ(minimumLines, 1461);
  EXPECT_FALSE(Contains(run.output, "ERROR:"));
  EXPECT_FALSE(Contains(run.output, "FATAL:"));
  EXPECT_TRUE(torrix::test::XmlWellFormed(dir.File("out/basin.xml")));

  // The interpolated grids: annual sums and means, and the last day's grids.
  for (const char* year : {"12", "13", "14", "15"}) {
    EXPECT_TRUE(fs::exists(dir.File(std::string("out/precipitation_") + year + "00.sum"))) << year;
    EXPECT_TRUE(fs::exists(dir.File(std::string("out/temperature_max_") + year + "00.mit")));
    EXPECT_TRUE(fs::exists(dir.File(std::string("out/temperature_min_") + year + "00.mit")));
    EXPECT_TRUE(fs::exists(dir.File(std::string("out/leaf_area_index_") + year + "00.mit")));
  }
  for (const char* grid : {"out/precipitation", "out/temperature_max", "out/temperature_min"})
    EXPECT_TRUE(fs::exists(dir.File(grid))) << grid;
  // The statistics tables: three header lines and a row per day, and the point table.
  for (const char* table :
       {"out/precipitation.tab", "out/temperature_max.tab", "out/temperature_min.tab",
        "out/wind_speed.tab", "out/leaf_area_index.tab", "out/points.txt"}) {
    const std::vector<std::string> lines = Lines(ReadFile(dir.File(table)));
    ASSERT_EQ(lines.size(), 3u + 1461u) << table;
    EXPECT_EQ(lines[3].substr(0, 4), "2012") << table;
    EXPECT_EQ(lines.back().substr(0, 13), "2015\t12\t31\t24") << table;
  }
  // The land-use update: the basin's leaf area index follows the seasons, between the winter
  // values (0 for maize, 0.5 for the forest, 1 for pasture) and the summer ones (4.5, 5, 2.88).
  double winter = 0.0, summer = 0.0;
  for (const std::string& line : Lines(ReadFile(dir.File("out/leaf_area_index.tab")))) {
    const double basin = std::strtod(line.substr(line.rfind('\t') + 1).c_str(), nullptr);
    if (line.starts_with("2013\t 1\t15\t24")) winter = basin;
    if (line.starts_with("2013\t 7\t15\t24")) summer = basin;
  }
  EXPECT_GT(winter, 0.3);
  EXPECT_LT(winter, 1.0);
  EXPECT_GT(summer, 4.0);
  EXPECT_LT(summer, 5.0);

  // At the cells of the two stations, which lie at the stations' altitudes, the nearest-station
  // temperature is the record itself: 12.8 and 10.0 deg C on the first day at the Seattle
  // station (row 151, column 151) and the New York station (row 61, column 61).
  const std::vector<std::string> points = Lines(ReadFile(dir.File("out/points.txt")));
  EXPECT_EQ(points[0].substr(0, 39), "YY\tMM\tDD\tHH\tP/215/212\tP/151/151\tP/61/61");
  std::istringstream first(points[3]);
  std::vector<std::string> values;
  for (std::string value; first >> value;)
    values.push_back(value);
  ASSERT_EQ(values.size(), 13u);
  EXPECT_EQ(values[8], "12.8");
  EXPECT_EQ(values[9], "10");
}

#ifdef TORRIX_MPI_BIN
TEST(ExampleBasin, ThreeProcessesLeaveTheSameResults) {
  ScratchDir one("example1"), three("example3");
  torrix::test::CopyExample(one.Path());
  torrix::test::CopyExample(three.Path());
  const CommandResult single = RunExample(one.Path(), TORRIX_VZO_BIN, 2);
  ASSERT_EQ(single.status, 0) << single.output;
  // Equal speeds: the decomposition does not wait for the benchmark.
  torrix::test::WriteFile(three.File("MpiSpeedFactor.dat"), "1\n");
  const CommandResult distributed =
      RunExample(three.Path(), std::string(TORRIX_MPIRUN) + " -np 3 " + TORRIX_MPI_BIN, 1);
  ASSERT_EQ(distributed.status, 0) << distributed.output;
  EXPECT_TRUE(Contains(distributed.output, "here is instance 3 of 3"));
  EXPECT_TRUE(torrix::test::XmlWellFormed(three.File("out/basin_0.xml")));

  std::set<std::string> names = Files(one.File("out"));
  // Besides the diagnostics file, the map of the processes' cells is the one output that
  // differs by design.
  names.erase("basin.xml");
  names.erase("MPIRegions_0");
  std::set<std::string> others = Files(three.File("out"));
  others.erase("basin_0.xml");
  others.erase("MPIRegions_0");
  EXPECT_EQ(names, others);
  int grids = 0;
  for (const std::string& name : names) {
    const std::string a = ReadFile(one.File("out/" + name));
    const std::string b = ReadFile(three.File("out/" + name));
    if (name.ends_with(".tab") || name.ends_with(".txt")) {
      ExpectSameTable(a, b, name);
    } else {
      ++grids;
      EXPECT_TRUE(a == b) << name << " differs";
    }
  }
  EXPECT_GE(grids, 15);
}
#endif

} // namespace
