// A small basin with a lake, run by the distributed program on 1 to 4 processes: every file it
// writes is the same, byte for byte, and so is process 0's state file but for the line that
// counts the processes. The basin is the example's window of 12 x 12 cells around the natural
// lake of 66 (its 21 cells of code 2 in lake_codes.asc), all of it subbasin 66, whose runoff
// fills the lake: the lake starts empty, lets nothing out below 1000 m3 and more and more above,
// so that it rises over that sill on the first day and stands around it, a part of its cells
// wet and the others dry, and gives its level back to the cells as their ponds. The subbasin's
// runoff is summed over the cells of every process; a sum whose last digit followed the split
// would show in the runoff that the state file holds on its way to the outlet (the lake itself
// takes years to show a difference of the last digit in its level).
#include "tests/support/appcontrol.h"
#include "tests/support/asciigrid.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using torrix::test::AsciiGrid;
using torrix::test::CommandResult;
using torrix::test::ReadFile;
using torrix::test::Replaced;
using torrix::test::ScratchDir;
using torrix::test::ShellQuote;

// The window of the example's grids: rows and columns of the whole grid, from 1.
constexpr int kFirstRow = 157, kLastRow = 168, kFirstColumn = 139, kLastColumn = 150;
constexpr double kLakeCode = 2.0;

// The window of one grid; its lower left corner moves with it.
AsciiGrid Window(const AsciiGrid& whole) {
  AsciiGrid part = whole;
  part.nrows = kLastRow - kFirstRow + 1;
  part.ncols = kLastColumn - kFirstColumn + 1;
  part.xllcorner = whole.xllcorner + (kFirstColumn - 1) * whole.cellsize;
  part.yllcorner = whole.yllcorner + (whole.nrows - kLastRow) * whole.cellsize;
  part.values.clear();
  for (int r = kFirstRow; r <= kLastRow; ++r)
    for (int c = kFirstColumn; c <= kLastColumn; ++c)
      part.values.push_back(whole.At(r, c));
  return part;
}

// The example copied into dir and cut to the window: every cell of it in subbasin 66, its river
// cells linked to 66's channel, the lake of 66 alone, ten days of January 2012. Returns the
// number of cells.
int WriteSmallLakeBasin(const std::string& dir) {
  torrix::test::CopyExample(dir);
  int cells = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".asc") continue;
    const std::string name = entry.path().filename().string();
    AsciiGrid grid = Window(torrix::test::ReadAsciiGrid(entry.path().string()));
    for (double& v : grid.values) {
      if (v == grid.nodata) continue;
      if (name == "zones.asc") {
        v = 66.0;
        ++cells;
      } else if (name == "river_links.asc" && v > 0.0) {
        v = 66.0;
      } else if (name == "lake_codes.asc" && v != kLakeCode) {
        v = grid.nodata;
      }
    }
    torrix::test::WriteFile(entry.path().string(), torrix::test::AsciiGridText(grid));
  }
  std::string control = ReadFile(dir + "/basin.ctl");
  control = Replaced(control, "$set $endyear = 2015", "$set $endyear = 2012");
  control = Replaced(control, "$set $endmonth = 12", "$set $endmonth = 1");
  control = Replaced(control, "$set $endday = 31", "$set $endday = 10");
  // The example's control points lie outside the window.
  control = Replaced(control, "182 82                 control point row and column",
                     "6 6                    control point row and column");
  control = Replaced(control, "182 82  control_row/column", "6 6     control_row/column");
  const std::string points =
      "Xcoords = 760250, 753850, 744850; Ycoords = 4046250, 4052350, 4061350;";
  for (int k = 0; k < 3; ++k)
    control = Replaced(control, points, "Xcoords = 752650, 753450; Ycoords = 4050650, 4051250;");
  // One routing element: subbasin 66 and its lake, empty at the start.
  const std::size_t first = control.find("TG 70 (area=");
  const std::size_t lake = control.find("SP 2 file= lake_66.txt V0= 520700");
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(lake, std::string::npos);
  std::ostringstream area;
  area << cells * 0.01;
  control = control.substr(0, first) + "TG 66 (area= " + area.str() + ", factor= 1.0)\n" +
            Replaced(control.substr(lake), "V0= 520700", "V0= 0");
  // Its release [m3/s] over its volume [m3]: nothing up to 1000 m3.
  const std::size_t rule = control.find("[abstraction_rule_reservoir_2]\n");
  const std::size_t ruleEnd = control.find("\n\n", rule);
  EXPECT_NE(ruleEnd, std::string::npos);
  control = control.substr(0, rule) +
            "[abstraction_rule_reservoir_2]\n6\n0 0\n1000 0\n2000 0.5\n5000 5\n10000 20\n20000 50" +
            control.substr(ruleEnd);
  torrix::test::WriteFile(dir + "/basin.ctl", control);
  torrix::test::WriteFile(dir + "/MpiSpeedFactor.dat", "1\n");
  return cells;
}

// The columns of the lake's table: one row per day of the named column's values.
std::vector<double> LakeColumn(const std::string& table, const std::string& column) {
  std::vector<double> values;
  std::istringstream in(table);
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;)
      fields.push_back(w);
    if (fields.empty()) continue;
    if (fields[0] == "YY") names = fields;
    if (!std::isdigit(static_cast<unsigned char>(fields[0][0])) || fields.size() != names.size())
      continue;
    for (std::size_t k = 0; k < names.size(); ++k)
      if (names[k] == column) values.push_back(std::stod(fields[k]));
  }
  return values;
}

// A state file without the line that counts the processes that wrote it.
std::string WithoutProcessCount(const std::string& state) {
  std::string kept;
  std::istringstream in(state);
  for (std::string line; std::getline(in, line);)
    if (line.find("(number of processes that wrote the state files)") == std::string::npos)
      kept += line + "\n";
  return kept;
}

TEST(SmallLakeBasin, EveryProcessCountWritesTheSameFiles) {
#ifndef TORRIX_MPI_BIN
  GTEST_SKIP() << "built without the distributed program";
#else
  std::map<int, std::map<std::string, std::string>> written;
  std::vector<std::unique_ptr<ScratchDir>> dirs;
  for (int processes : {1, 2, 3, 4}) {
    dirs.push_back(std::make_unique<ScratchDir>("small_lake_np" + std::to_string(processes)));
    const std::string dir = dirs.back()->Path();
    ASSERT_EQ(WriteSmallLakeBasin(dir), 144);
    const CommandResult run =
        torrix::test::RunCommand("cd " + ShellQuote(dir) + " && OMP_NUM_THREADS=1 " +
                                 TORRIX_MPIRUN + " -np " + std::to_string(processes) + " " +
                                 TORRIX_MPI_BIN + " basin.ctl -diagfile:out/basin.xml </dev/null");
    ASSERT_EQ(run.status, 0) << run.output.substr(
        run.output.size() > 6000 ? run.output.size() - 6000 : 0);
    for (const auto& entry : fs::directory_iterator(dir + "/out")) {
      const std::string name = entry.path().filename().string();
      // Diagnostics, the process layout and the other processes' state files belong to the
      // layout; process 0's state file holds the runoff of every cell on its way.
      if (name.ends_with(".xml") || name.starts_with("MPIRegions") ||
          (name.starts_with("storage.ftz") && name != "storage.ftz_0"))
        continue;
      const std::string bytes = ReadFile(entry.path().string());
      written[processes][name] = name == "storage.ftz_0" ? WithoutProcessCount(bytes) : bytes;
    }
  }
  ASSERT_TRUE(written[1].count("storage.ftz_0")) << "no state file written";
  // The lake rose over its sill and let water out, and its level crossed its cells: some wet,
  // some dry.
  const auto table = written[1].find("lake_66.txt");
  ASSERT_NE(table, written[1].end());
  const std::vector<double> releases = LakeColumn(table->second, "Qout[m3s]");
  const std::vector<double> wet = LakeColumn(table->second, "A[m2]");
  ASSERT_EQ(releases.size(), 10u);
  ASSERT_EQ(wet.size(), 10u);
  EXPECT_GT(*std::max_element(releases.begin(), releases.end()), 0.0);
  for (double a : wet) {
    EXPECT_GT(a, 0.0);
    EXPECT_LT(a, 21 * 1e4);
  }
  for (int processes : {2, 3, 4}) {
    for (const auto& [name, bytes] : written[1]) {
      const auto other = written[processes].find(name);
      if (other == written[processes].end()) {
        ADD_FAILURE() << name << ": not written with " << processes << " processes";
        continue;
      }
      EXPECT_TRUE(other->second == bytes) << name << " differs with " << processes << " processes";
    }
    EXPECT_EQ(written[1].size(), written[processes].size()) << processes << " processes";
  }
#endif
}

} // namespace
