// Output by write code: a model of 4 x 3 cells steps hourly across a leap day, two month ends
// and a year end with grids of every write code, and finds exactly the expected files and
// values; then the rules one at a time (day ends, repeated stamps, stacks, vegetation period).
#include "core/columnranges.h"
#include "core/gridtable.h"
#include "core/modelobject.h"
#include "tests/support/asciigrid.h"
#include "tests/support/diagcapture.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using torrix::ModelDate;
using torrix::test::AsciiGrid;
using torrix::test::DiagCapture;
using torrix::test::ReadAsciiGrid;
using torrix::test::ScratchDir;
using torrix::test::ThrownCode;

constexpr double kNodata = -9999.0;
constexpr int kRows = 3, kCols = 4;

// Zones: '.' nodata. Row 2 has a hole inside its column range, rows 1 and 3 end early / start
// late, so every kind of cell that does not count is there.
const char* const kZones[kRows] = {"111.", "1.22", ".222"};

bool Counts(int row, int col) {
  return kZones[row - 1][col - 1] != '.';
}

// A component on the 4 x 3 domain with its own grid table, writing text grids into a scratch
// directory.
class Model {
public:
  Model() : dir_("gridoutput") {
    o.name = "output";
    o.ncols = kCols;
    o.nrows = kRows;
    o.firstRow = 1;
    o.lastRow = kRows;
    o.cellsize = 100.0;
    o.nodata = kNodata;
    o.gridTable = table_.data();
    o.gridFiles.WriteAsciiGrids = true;
    o.gridFiles.DefaultOutputDirectory = dir_.Path() + "/";
    double** zones = Grid();
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        zones[r][c] = kZones[r - 1][c - 1] == '.' ? kNodata : kZones[r - 1][c - 1] - '0';
    o.RegisterGrid(1, "zones.asc", zones, nullptr, 1, "[zone_grid]", 0, 1, kRows);
    ranges_ = torrix::ComputeColumnRanges(zones, kRows, kCols, kNodata);
    o.zoneTable.columnRanges = ranges_.data();
  }
  ~Model() {
    for (int i = 1; i < kGridTableSize; ++i)
      o.ReleaseGrid(i);
    for (double** g : grids_)
      o.FreeMatrix(g, 1, kRows, 1, kCols);
    for (double*** s : stacks_)
      o.Free3DMatrix(s, 1, kRows);
  }

  double** Grid() {
    grids_.push_back(o.AllocMatrix(1, kRows, 1, kCols, kRows));
    return grids_.back();
  }
  double*** Stack(int levels) {
    stacks_.push_back(o.Alloc3DMatrix(1, kRows, 1, kCols, levels, kRows));
    return stacks_.back();
  }
  // Registers a new grid (or a grid and a stack) at the next free entry; returns the index.
  int Register(const std::string& file, int writeCode, double** grid, double*** stack = nullptr,
               int levels = 1) {
    int index = 1;
    while (!table_[static_cast<std::size_t>(index)].fileName.empty())
      ++index;
    o.RegisterGrid(index, file.c_str(), grid, stack, levels, file.c_str(), writeCode, 1, kRows);
    return index;
  }
  void At(long year, long month, long day, long hour) { o.currentDate = {hour, day, month, year}; }

  std::set<std::string> Files() const {
    std::set<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(dir_.Path()))
      files.insert(f.path().filename().string());
    return files;
  }
  AsciiGrid Read(const std::string& file) const { return ReadAsciiGrid(dir_.File(file)); }
  std::string Text(const std::string& file) const {
    return torrix::test::ReadFile(dir_.File(file));
  }
  gridentry& Entry(int index) { return table_[static_cast<std::size_t>(index)]; }

  DiagCapture diag;
  modelobject o{diag.Stream(), "", false, false, "", "", nullptr, nullptr, nullptr, 0, nullptr};

private:
  ScratchDir dir_;
  std::vector<gridentry> table_ = std::vector<gridentry>(kGridTableSize);
  std::vector<torrix::ColumnRange> ranges_;
  std::vector<double**> grids_;
  std::vector<double***> stacks_;
};

// Expects the file to hold expected(row, col) at every cell, or with onlyCounting at the cells
// that count and nodata at the others (the hole and the cells outside the column ranges).
void ExpectGrid(const Model& m, const std::string& file,
                const std::function<double(int, int)>& expected, bool onlyCounting = true) {
  SCOPED_TRACE(file);
  const AsciiGrid g = m.Read(file);
  ASSERT_EQ(g.ncols, kCols);
  ASSERT_EQ(g.nrows, kRows);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      const double want = !onlyCounting || Counts(r, c) ? expected(r, c) : kNodata;
      EXPECT_NEAR(g.At(r, c), want, 1e-5 * std::fabs(want)) << "row " << r << " column " << c;
    }
}

std::string Stamp(const char* stem, const ModelDate& d) {
  char text[64];
  std::snprintf(text, sizeof text, "%s_%04ld%02ld%02ld.%03ld", stem, d.year, d.month, d.day,
                d.hour);
  return text;
}

// The steps of the run: hourly over 28 February to 1 March 2004 (a leap year), then over
// 31 December 2004, then 1 January 2005 up to the end date, hour 12.
std::vector<ModelDate> Steps() {
  std::vector<ModelDate> steps;
  auto day = [&](long year, long month, long d, long lastHour) {
    for (long h = 1; h <= lastHour; ++h)
      steps.push_back({h, d, month, year});
  };
  day(2004, 2, 28, 24);
  day(2004, 2, 29, 24);
  day(2004, 3, 1, 24);
  day(2004, 12, 31, 24);
  day(2005, 1, 1, 12);
  return steps;
}

// The value of a cell at step k (k = 0 at registration); exact in binary.
double Value(int k, int row, int col) {
  return row * 10 + col + 0.5 * k;
}
// Values for the extremes, with nodata at some steps (never at the cell's extreme) and at the
// first step in (1, 2).
double ExtremeValue(int k, int row, int col) {
  if (row == 1 && col == 1) return k % 10 == 0 ? kNodata : 100.0 - 0.5 * k;
  if (row == 1 && col == 2) return k == 1 ? kNodata : 5.0 + 0.25 * k;
  return Value(k, row, col);
}
double Sum(int first, int last, int row, int col) {
  double s = 0.0;
  for (int k = first; k <= last; ++k)
    s += Value(k, row, col);
  return s;
}

TEST(WriteGridOutput, EveryWriteCodeOverLeapDayMonthAndYearEnds) {
  Model m;
  m.o.SetEndDate(2005, 1, 1, 12);
  struct Registered {
    std::string file;
    int writeCode;
    bool extremes;
    double** grid;
    int index;
  };
  std::vector<Registered> grids;
  for (auto [file, code, extremes] : std::vector<std::tuple<const char*, int, bool>>{
           {"a0.asc", 0, false},    {"a1.asc", 1, false},  {"a2.asc", 2, false},
           {"a3.asc", 3, false},    {"a4.asc", 4, false},  {"a5.asc", 5, false},
           {"a6.asc", 6, false},    {"a7.asc", 7, false},  {"a8.asc", 8, false},
           {"a9.asc", 9, false},    {"s1.asc", 10, false}, {"s2.asc", 20, false},
           {"s3.asc", 30, false},   {"s4.asc", 40, false}, {"m1.asc", 50, false},
           {"m2.asc", 60, false},   {"m3.asc", 70, false}, {"m4.asc", 80, false},
           {"n.asc", 90, false},    {"x.asc", 300, true},  {"lo.asc", 100, true},
           {"c.asc", 10352, false}, {"h.asc", 400, false}}) {
    double** g = m.Grid();
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        g[r][c] = extremes ? ExtremeValue(0, r, c) : Value(0, r, c);
    grids.push_back({file, code, extremes, g, m.Register(file, code, g)});
  }
  // Registration writes a ones digit of 8 at once.
  EXPECT_EQ(m.Files(), std::set<std::string>{"a8.asc.filled"});
  ExpectGrid(
      m, "a8.asc.filled", [](int r, int c) { return Value(0, r, c); }, false);

  const std::vector<ModelDate> steps = Steps();
  for (std::size_t k = 1; k <= steps.size(); ++k) {
    const ModelDate& d = steps[k - 1];
    m.At(d.year, d.month, d.day, d.hour);
    for (Registered& reg : grids) {
      for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c)
          reg.grid[r][c] = reg.extremes ? ExtremeValue(static_cast<int>(k), r, c)
                                        : Value(static_cast<int>(k), r, c);
      m.o.WriteGridOutput(reg.index, 1, 0);
    }
  }

  std::set<std::string> expected = {
      "a1.asc", "a2.asc", "a3.asc", "a4.asc", "a5.asc", "a6.asc", "a7.asc", "a8.asc",
      "a8.asc.filled", "a5_20040228.024", "a5_20040229.024", "a5_20040301.024", "a5_20041231.024",
      // the leap day ends February; a run ending on 1 January still leaves its final grid
      "a6_20040229.024", "a6_20041231.024", "a7_20041231.024", "s1.sum", "s2_0400.sum",
      "s3_0402.sum", "s3_0412.sum", "s4_0402.28s", "s4_0402.29s", "s4_0403.01s", "s4_0412.31s",
      "m1.mit", "m2_0400.mit", "m3_0402.mit", "m3_0412.mit", "m4_0402.28m", "m4_0402.29m",
      "m4_0403.01m", "m4_0412.31m", "x.min", "x.max", "lo.min", "c.asc", "c.mit", "c.min", "c.max"};
  for (const ModelDate& d : steps) {
    expected.insert(Stamp("a2", d));
    expected.insert(Stamp("c", d));
  }
  EXPECT_EQ(m.Files(), expected);

  const int last = static_cast<int>(steps.size()); // 108
  auto at = [](int k) { return [k](int r, int c) { return Value(k, r, c); }; };
  auto sum = [](int first, int lastStep) {
    return [=](int r, int c) { return Sum(first, lastStep, r, c); };
  };
  auto mean = [](int first, int lastStep) {
    return [=](int r, int c) { return Sum(first, lastStep, r, c) / (lastStep - first + 1); };
  };
  // The grid itself is written whole; companions only at counting cells.
  ExpectGrid(m, "a1.asc", at(last), false);
  ExpectGrid(m, "a2_20040229.013", at(37), false);
  ExpectGrid(m, "a4.asc", at(96), false); // the end of 31 December
  ExpectGrid(m, "a5_20040229.024", at(48), false);
  ExpectGrid(m, "a6.asc", at(last), false);
  ExpectGrid(m, "a6_20040229.024", at(48), false);
  ExpectGrid(m, "a7.asc", at(last), false);
  ExpectGrid(m, "a8.asc.filled", at(last), false);
  ExpectGrid(m, "s1.sum", sum(1, last));
  ExpectGrid(m, "s2_0400.sum", sum(1, 96));
  ExpectGrid(m, "s3_0402.sum", sum(1, 48));
  ExpectGrid(m, "s3_0412.sum", sum(49, 96)); // 1 March and 31 December
  ExpectGrid(m, "s4_0402.28s", sum(1, 24));
  ExpectGrid(m, "s4_0412.31s", sum(73, 96));
  ExpectGrid(m, "m1.mit", mean(1, last));
  ExpectGrid(m, "m2_0400.mit", mean(1, 96));
  ExpectGrid(m, "m3_0412.mit", mean(49, 96));
  ExpectGrid(m, "m4_0402.29m", mean(25, 48));
  ExpectGrid(m, "c.mit", mean(1, last));

  // Extremes over the valid values only: (1, 1) is nodata every tenth step, (1, 2) at the first.
  auto extreme = [&](bool minimum) {
    return [=](int r, int c) {
      double e = minimum ? 1e300 : -1e300;
      for (int k = 1; k <= last; ++k) {
        const double v = ExtremeValue(k, r, c);
        if (v != kNodata) e = minimum ? std::min(e, v) : std::max(e, v);
      }
      return e;
    };
  };
  ExpectGrid(m, "x.min", extreme(true));
  ExpectGrid(m, "x.max", extreme(false));
  ExpectGrid(m, "lo.min", extreme(true));
  ExpectGrid(m, "c.min", at(1));
  ExpectGrid(m, "c.max", at(last));
  EXPECT_EQ(m.Read("x.min").At(1, 1), 100.0 - 0.5 * 108);
  EXPECT_EQ(m.Read("x.min").At(1, 2), 5.5);
}

// The outputs of a step handed over together give the files and grids of one call after the
// other: independent entries (sums, means, extremes, a stack copy) share one pass; an entry
// that sums another's period grid, and an entry handed over twice, go one after the other, or
// the day's sums and means would take values before their period ends.
TEST(WriteGridOutputs, FilesAndGridsAreThoseOfOneCallAfterTheOther) {
  enum class Set { Independent, SumsAnotherPeriodGrid, SameEntryTwice };
  for (const Set set : {Set::Independent, Set::SumsAnotherPeriodGrid, Set::SameEntryTwice}) {
    SCOPED_TRACE(static_cast<int>(set));
    struct Run {
      std::set<std::string> files;
      std::vector<std::string> texts;
    };
    auto run = [set](bool together) {
      Model m;
      m.o.SetEndDate(2005, 1, 1, 12);
      struct Registered {
        double** grid;
        int index;
        bool extremes;
      };
      std::vector<Registered> grids;
      auto add = [&](const char* file, int code, bool extremes) {
        double** g = m.Grid();
        grids.push_back({g, m.Register(file, code, g), extremes});
      };
      add("s3.asc", 30, false);
      add("m4.asc", 80, false);
      add("x.asc", 300, true);
      add("c.asc", 10352, false);
      double** storage = m.Grid();
      double*** stack = m.Stack(2);
      const int stackEntry = m.Register("storage.grd", 41, storage, stack, 2);
      std::vector<int> order;
      for (const Registered& r : grids)
        order.push_back(r.index);
      order.push_back(stackEntry);
      if (set == Set::SumsAnotherPeriodGrid) // the day's sums of m4, summed over the year
        order.push_back(m.Register("ms.asc", 20, m.Entry(grids[1].index).periodGrid));
      if (set == Set::SameEntryTwice) order.push_back(grids[1].index);

      const std::vector<ModelDate> steps = Steps();
      for (std::size_t k = 1; k <= steps.size(); ++k) {
        const ModelDate& d = steps[k - 1];
        m.At(d.year, d.month, d.day, d.hour);
        const int step = static_cast<int>(k);
        for (const Registered& reg : grids)
          for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c)
              reg.grid[r][c] = reg.extremes ? ExtremeValue(step, r, c) : Value(step, r, c);
        for (int r = 1; r <= kRows; ++r)
          for (int c = 1; c <= kCols; ++c)
            for (int l = 0; l <= 2; ++l)
              stack[r][c][l] = Value(step, r, c) * (l + 1);
        if (together) {
          std::vector<modelobject::GridOutput> outputs;
          for (int index : order)
            outputs.push_back({&m.o, index});
          modelobject::WriteGridOutputs(outputs);
        } else {
          for (int index : order)
            m.o.WriteGridOutput(index, 1, 0);
        }
      }
      Run result{m.Files(), {}};
      for (const std::string& file : result.files)
        result.texts.push_back(m.Text(file));
      return result;
    };
    const Run apart = run(false), together = run(true);
    EXPECT_EQ(apart.files, together.files);
    EXPECT_EQ(apart.texts, together.texts);
    EXPECT_GT(apart.files.size(), 10u);
  }
}

TEST(WriteGridOutput, DayAndMonthEndsFollowTheCalendarOfTheDate) {
  struct Case {
    ModelDate date;
    double minToIntEnd; // [h]
    bool dayEnd, monthEnd, yearEnd;
  } cases[] = {
      {{24, 28, 2, 2005}, 0, true, true, false},    {{24, 28, 2, 2004}, 0, true, false, false},
      {{24, 29, 2, 2004}, 0, true, true, false},    {{24, 29, 2, 2000}, 0, true, true, false},
      {{24, 28, 2, 2000}, 0, true, false, false},   {{24, 28, 2, 1900}, 0, true, true, false},
      {{24, 30, 4, 2005}, 0, true, true, false},    {{23, 30, 4, 2005}, 0, false, false, false},
      {{23, 30, 4, 2005}, 1, true, true, false},    {{23, 31, 12, 2005}, 1, true, true, true},
      {{24, 31, 12, 2005}, 1, false, false, false},
  };
  for (const Case& c : cases) {
    Model m;
    m.o.SetEndDate(2100, 1, 1, 1);
    m.o.minToIntEndHours = c.minToIntEnd;
    const int day = m.Register("d.asc", 4, m.Grid());
    const int month = m.Register("m.asc", 6, m.Grid());
    const int year = m.Register("y.asc", 7, m.Grid());
    m.At(c.date.year, c.date.month, c.date.day, c.date.hour);
    for (int index : {day, month, year})
      m.o.WriteGridOutput(index, 1, 0);
    std::set<std::string> expected;
    if (c.dayEnd) expected.insert("d.asc");
    if (c.monthEnd) expected.insert(Stamp("m", c.date));
    if (c.yearEnd) expected.insert(Stamp("y", c.date));
    EXPECT_EQ(m.Files(), expected)
        << c.date.year << "-" << c.date.month << "-" << c.date.day << " " << c.date.hour;
  }
}

TEST(WriteGridOutput, RepeatedStampsInOneHourAndNamesInADirectory) {
  Model m;
  m.o.SetEndDate(2006, 1, 1, 24);
  std::filesystem::create_directory(m.o.gridFiles.DefaultOutputDirectory + "out");
  const int index = m.Register("out/evap.grd", 2, m.Grid());
  m.At(2005, 1, 1, 24);
  for (int call = 0; call < 3; ++call)
    m.o.WriteGridOutput(index, 1, 0);
  m.At(2005, 1, 2, 1);
  m.o.WriteGridOutput(index, 1, 0);
  EXPECT_EQ(m.Files(), std::set<std::string>{"out"});
  std::set<std::string> files;
  for (const auto& f :
       std::filesystem::directory_iterator(m.o.gridFiles.DefaultOutputDirectory + "out"))
    files.insert(f.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"evap_20050101.024", "evap_20050101.024_001",
                                          "evap_20050101.024_002", "evap_20050102.001"}));
  EXPECT_EQ(m.Entry(index).repeatCounter, 0);
}

TEST(WriteGridOutput, NothingForCodeZeroOrAnIndexOutsideTheTable) {
  Model m;
  m.o.SetEndDate(2005, 1, 1, 24);
  const int index = m.Register("evap.grd", 0, m.Grid());
  m.At(2005, 1, 1, 24);
  for (int i : {index, 0, -1, 1000, 1001})
    m.o.WriteGridOutput(i, 1, 0);
  m.o.WriteStackOutput(1001);
  EXPECT_EQ(m.Entry(index).stepCount, 0.0);
  EXPECT_TRUE(m.Files().empty());
}

TEST(WriteGridOutput, WithoutPeriodOutputOnlyTheGridItselfIsWritten) {
  Model m;
  m.o.SetEndDate(2005, 1, 1, 24);
  const int index = m.Register("evap.grd", 352, m.Grid());
  m.At(2005, 1, 1, 24);
  m.o.WriteGridOutput(index, 1, 1);
  EXPECT_EQ(m.Files(), (std::set<std::string>{"evap_20050101.024", "evap.grd"}));
  EXPECT_EQ(m.Entry(index).stepCount, 1.0); // still accumulated
}

TEST(WriteGridOutput, StackLevelOneFillsTheGridUnlessSwitchedOff) {
  for (int noCopy : {0, 1}) {
    Model m;
    m.o.SetEndDate(2005, 1, 1, 24);
    double** grid = m.Grid();
    double*** stack = m.Stack(2);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        grid[r][c] = -1.0;
        for (int l = 0; l <= 2; ++l)
          stack[r][c][l] = r * 100 + c * 10 + l;
      }
    const int index = m.Register("storage.grd", 11, grid, stack, 2);
    m.Entry(index).noStackCopy = noCopy;
    m.At(2005, 1, 1, 24);
    m.o.WriteGridOutput(index, 1, 0);
    // Cells that do not count keep their value.
    ExpectGrid(
        m, "storage.grd",
        [&](int r, int c) { return noCopy || !Counts(r, c) ? -1.0 : r * 100 + c * 10 + 1; }, false);
  }
}

TEST(WriteStackOutput, DigitsOneToFiveWriteStacksUnderShortStamps) {
  Model m;
  m.o.SetEndDate(2005, 1, 2, 12);
  std::vector<int> indices;
  for (int code : {1, 2, 3, 4, 5, 6, 7, 8}) {
    double*** s = m.Stack(2);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        for (int l = 0; l <= 2; ++l)
          s[r][c][l] = code * 1000 + r * 100 + c * 10 + l;
    indices.push_back(m.Register("moisture" + std::to_string(code) + ".stk", code, nullptr, s, 2));
  }
  for (ModelDate d : {ModelDate{24, 1, 1, 2005}, ModelDate{12, 2, 1, 2005}}) {
    m.At(d.year, d.month, d.day, d.hour);
    for (int index : indices)
      m.o.WriteStackOutput(index);
  }
  EXPECT_EQ(m.Files(), (std::set<std::string>{"moisture1.stk", "mois_20050101.024",
                                              "mois_20050102.012", "moisture2.stk", "moisture3.stk",
                                              "moisture4.stk", "moisture5.stk"}));
  // Code 5 wrote its stamped stack at the end of 1 January; the run ends at noon, and the end
  // date still leaves the stack under its own name.
  const std::string text =
      torrix::test::ReadFile(m.o.gridFiles.DefaultOutputDirectory + "moisture5.stk");
  EXPECT_NE(text.find("numlevels\t2\n"), std::string::npos);
  EXPECT_NE(text.find("\n5111\n"), std::string::npos);
}

TEST(WriteGridOutput, VegetationPeriodOfTheLayerWithItsMean) {
  Model m;
  m.o.SetEndDate(2006, 1, 1, 24);
  double** start = m.Grid();
  double** stop = m.Grid();
  double** duration = m.Grid();
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      start[r][c] = c == 1 ? -3.0 : 5.0; // column 1 has not started
      stop[r][c] = c == 2 ? 2.0 : -1.0;  // column 2 has ended
      duration[r][c] = r == 3 ? 0.0 : 4.0;
    }
  m.Register("VegetationStart2", 0, start);
  m.Register("VegetationStop2", 0, stop);
  m.Register("VegetationDuration2", 0, duration);
  double** lai = m.Grid();
  const int mean = m.Register("lai_Layer_2.grd", 2000, lai);
  double** et = m.Grid();
  const int sum = m.Register("et_Layer_2.grd", 1000, et);

  for (int step = 1; step <= 3; ++step) {
    m.At(2005, 6, step, 24);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        lai[r][c] = et[r][c] = step * 1.5;
    for (int index : {mean, sum}) {
      m.Entry(index).vegetationPeriodStarted = step == 1;
      m.Entry(index).vegetationPeriodEnded = step == 3;
      m.o.WriteGridOutput(index, 1, 0);
    }
  }
  EXPECT_EQ(m.Files(),
            (std::set<std::string>{"lai_Layer_2_0005_vegper.mit", "et_Layer_2_0005_vegper.sum"}));
  // Step 1 adds before the start resets the grid; steps 2 and 3 count: 3 + 4.5.
  auto inPeriod = [&](int, int c) { return c != 1 && c != 2; };
  ExpectGrid(m, "et_Layer_2_0005_vegper.sum",
             [&](int r, int c) { return inPeriod(r, c) ? 7.5 : 0.0; });
  // A period of no day has no mean.
  ExpectGrid(m, "lai_Layer_2_0005_vegper.mit", [&](int r, int c) {
    return r == 3 ? kNodata : inPeriod(r, c) ? 7.5 / 4.0 : 0.0;
  });
  EXPECT_EQ(m.Entry(mean).vegetationPeriodEnded, 0);
  EXPECT_EQ(m.Entry(mean).vegetationPeriodStarted, 0);
}

TEST(WriteGridOutput, MissingVegetationGridsOfTheLayerEndTheRun) {
  Model m;
  m.o.SetEndDate(2006, 1, 1, 24);
  const int index = m.Register("lai.grd", 1000, m.Grid());
  m.At(2005, 6, 1, 24);
  EXPECT_EQ(ThrownCode([&] { m.o.WriteGridOutput(index, 1, 0); }), 33);
  const std::vector<std::string> lines = m.diag.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("VegetationStart1 not found in memory"), std::string::npos);
}

// The two switches choose one form per file: text whenever WriteAsciiGrids is set (with both
// set the set-up warns), else binary in the precision of WriteDoubleGrids. A start-state grid
// reads back as the same doubles in any form: text in round-trip precision, binary in double.
TEST(WriteGridOutput, TheFormatSwitchesChooseOneFormPerFile) {
  enum class Form { Text, Double, Single };
  struct Case {
    bool ascii, doubles;
    Form result, state;
  } cases[] = {
      {true, true, Form::Text, Form::Text},
      {true, false, Form::Text, Form::Text},
      {false, true, Form::Double, Form::Double},
      {false, false, Form::Single, Form::Double},
  };
  const double third = 1.0 / 3.0;
  for (const Case& c : cases) {
    Model m;
    m.o.gridFiles.WriteAsciiGrids = c.ascii;
    m.o.gridFiles.WriteDoubleGrids = c.doubles;
    m.At(2005, 6, 1, 12);
    for (const char* name : {"runoff", "theta"}) {
      double** grid = m.Grid();
      for (int r = 1; r <= kRows; ++r)
        for (int col = 1; col <= kCols; ++col)
          grid[r][col] = third;
      m.o.WriteGridOutput(m.Register(name, 1, grid), 1, 0);
    }
    const std::string what =
        std::string("ascii ") + (c.ascii ? "1" : "0") + ", double " + (c.doubles ? "1" : "0");
    EXPECT_EQ(m.Files(), (std::set<std::string>{"runoff", "theta"})) << what;
    for (const auto& [name, form] : {std::pair{"runoff", c.result}, std::pair{"theta", c.state}}) {
      const std::string bytes = m.Text(name);
      const std::size_t cells = kRows * kCols;
      switch (form) {
      case Form::Text: {
        ASSERT_EQ(bytes.rfind("ncols", 0), 0u) << what << " " << name;
        const AsciiGrid g = m.Read(name);
        const double cell = g.values.at(0);
        if (std::string(name) == "theta")
          EXPECT_EQ(cell, third) << what;
        else
          EXPECT_EQ(cell, 0.333333) << what;
        break;
      }
      case Form::Double:
        EXPECT_EQ(bytes.size(), (12 + cells) * sizeof(double)) << what << " " << name;
        break;
      case Form::Single:
        EXPECT_EQ(bytes.size(), (12 + cells) * sizeof(float)) << what << " " << name;
        break;
      }
    }
  }
}

// --- files written together (modelobject::WritesTogether) -----------------------------------

// Binary output files (double or single form) until the end of 1 January 2006; returns the
// output folder.
std::string UseBinaryFiles(Model& m, bool doubles = true) {
  m.o.gridFiles.WriteAsciiGrids = false;
  m.o.gridFiles.WriteDoubleGrids = doubles;
  m.o.SetEndDate(2006, 1, 1, 24);
  return m.o.gridFiles.DefaultOutputDirectory;
}

// A new grid or stack of the model, with values of its own.
double** FilledGrid(Model& m, double seed) {
  double** grid = m.Grid();
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      grid[r][c] = seed + r * 10 + c + 0.125;
  return grid;
}
double*** FilledStack(Model& m, int levels, double seed) {
  double*** stack = m.Stack(levels);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      for (int l = 0; l <= levels; ++l)
        stack[r][c][l] = seed + r * 100 + c * 10 + l + 0.25;
  return stack;
}

// Binary output (double or single form) of a model whose step writes state grids and stacks,
// a grid with a year sum, two entries writing one file, and a grid that a later entry's pass
// changes (it copies level 1 of its stack into the grid the first entry writes): the files of
// one step, written one after the other or together.
struct StateModel {
  explicit StateModel(bool doubles) {
    UseBinaryFiles(m, doubles);
    m.At(2005, 12, 31, 24);
    double** shared = FilledGrid(m, 4.0);
    indices = {m.Register("theta.grd", 1, FilledGrid(m, 1.0)),
               m.Register("heads.stk", 1, nullptr, FilledStack(m, 3, 2.0), 3),
               // A year sum, written at the year's end.
               m.Register("recharge.grd", 21, FilledGrid(m, 3.0)),
               m.Register("shared.grd", 1, shared),
               // Level 1 of its stack overwrites shared's cells.
               m.Register("copied.grd", 11, shared, FilledStack(m, 2, 5.0), 2),
               m.Register("twice.grd", 1, FilledGrid(m, 6.0)),
               m.Register("twice.grd", 1, FilledGrid(m, 7.0))};
  }
  // The step's writes; inside a batch when together, with the first file checked to wait (the
  // later ones that meet a waiting file make the batch write what waits).
  void Write(bool together) {
    std::unique_ptr<modelobject::WritesTogether> batch;
    if (together) batch = std::make_unique<modelobject::WritesTogether>(m.o);
    for (int index : indices) {
      if (m.Entry(index).stack && !m.Entry(index).data)
        m.o.WriteStackOutput(index);
      else
        m.o.WriteGridOutput(index, 1, 0);
      if (batch && index == indices[1]) {
        EXPECT_EQ(Bytes("theta.grd").size(), 0u) << "the batch wrote at once";
      }
    }
    if (batch) batch->Finish();
  }
  std::string Bytes(const std::string& file) const {
    return torrix::test::ReadFile(m.o.gridFiles.DefaultOutputDirectory + file);
  }
  Model m;
  std::vector<int> indices;
};

TEST(WritesTogether, FilesAreThoseWrittenOneAfterTheOther) {
  const int saved = omp_get_max_threads();
  for (int threads : {1, 4})
    for (bool doubles : {true, false}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, doubles " << doubles);
      omp_set_num_threads(threads);
      StateModel alone(doubles), together(doubles);
      alone.Write(false);
      together.Write(true);
      const std::set<std::string> files = alone.m.Files();
      EXPECT_EQ(files, (std::set<std::string>{"theta.grd", "heads.stk", "recharge.grd",
                                              "recharge_0500.sum", "shared.grd", "copied.grd",
                                              "twice.grd"}));
      EXPECT_EQ(together.m.Files(), files);
      for (const std::string& file : files)
        EXPECT_EQ(together.Bytes(file), alone.Bytes(file)) << file;
      // The grid the later pass changed was written as it stood before.
      EXPECT_NE(alone.Bytes("shared.grd"), alone.Bytes("copied.grd"));
    }
  omp_set_num_threads(saved);
}

// Writing fewer files than there are threads leaves the team whole: the runtime ends the
// threads a smaller team leaves out, and every cell loop after the step's writes would start
// them anew.
TEST(WritesTogether, TheThreadsOfTheCellLoopsOutliveTheWrites) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(4);
  auto threadIds = [] {
    std::set<pid_t> ids;
#pragma omp parallel
    {
      const pid_t id = gettid();
#pragma omp critical(gridoutput_test_ids)
      ids.insert(id);
    }
    return ids;
  };
  Model m;
  const std::string dir = UseBinaryFiles(m);
  m.At(2005, 6, 1, 24);
  const int a = m.Register("a.grd", 1, FilledGrid(m, 1.0));
  const int b = m.Register("b.grd", 1, FilledGrid(m, 2.0));
  const std::set<pid_t> before = threadIds();
  {
    modelobject::WritesTogether together(m.o);
    m.o.WriteGridOutput(a, 1, 0);
    m.o.WriteGridOutput(b, 1, 0);
    together.Finish();
  }
  EXPECT_EQ(m.Files(), (std::set<std::string>{"a.grd", "b.grd"}));
  EXPECT_EQ(threadIds(), before);
  EXPECT_EQ(before.size(), 4u);
  omp_set_num_threads(saved);
}

// A second name of a file (a link) waits as the same file: the later write wins.
TEST(WritesTogether, ALinkToAWaitingFileIsTheSameFile) {
  Model m;
  const std::string dir = UseBinaryFiles(m);
  m.At(2005, 6, 1, 24);
  torrix::test::WriteFile(dir + "target.grd", "");
  std::filesystem::create_symlink(dir + "target.grd", dir + "link.grd");
  const int viaLink = m.Register("link.grd", 1, FilledGrid(m, 1.0));
  const int direct = m.Register("target.grd", 1, FilledGrid(m, 2.0));
  // The files of each grid alone.
  m.o.WriteGridOutput(viaLink, 1, 0);
  const std::string firstBytes = torrix::test::ReadFile(dir + "target.grd");
  m.o.WriteGridOutput(direct, 1, 0);
  const std::string secondBytes = torrix::test::ReadFile(dir + "target.grd");
  ASSERT_NE(firstBytes, secondBytes);
  torrix::test::WriteFile(dir + "target.grd", "");

  modelobject::WritesTogether together(m.o);
  m.o.WriteGridOutput(viaLink, 1, 0);
  EXPECT_EQ(torrix::test::ReadFile(dir + "target.grd"), "");
  // The same file again: what waited is written first.
  m.o.WriteGridOutput(direct, 1, 0);
  EXPECT_EQ(torrix::test::ReadFile(dir + "target.grd"), firstBytes);
  together.Finish();
  EXPECT_EQ(torrix::test::ReadFile(dir + "target.grd"), secondBytes);
}

// A write that fails is reported for its file, in the order the files came, after the others
// are whole; and files still waiting when an exception leaves the batch are written.
TEST(WritesTogether, AFailedWriteNamesItsFileAndTheOthersAreWhole) {
  Model m;
  const std::string dir = UseBinaryFiles(m);
  m.At(2005, 6, 1, 24);
  // Grids of 96 header bytes and 12 values (192 bytes), a stack of 41 x 12 values (4032 bytes).
  const int a = m.Register("before.grd", 1, FilledGrid(m, 1.0));
  const int s = m.Register("state.stk", 1, nullptr, FilledStack(m, 40, 2.0), 40);
  const int b = m.Register("after.grd", 1, FilledGrid(m, 3.0));
  // What the grids' files hold when nothing fails.
  m.o.WriteGridOutput(a, 1, 0);
  m.o.WriteGridOutput(b, 1, 0);
  const std::string wantBefore = torrix::test::ReadFile(dir + "before.grd");
  const std::string wantAfter = torrix::test::ReadFile(dir + "after.grd");
  std::filesystem::remove(dir + "before.grd");
  std::filesystem::remove(dir + "after.grd");

  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous); // the write fails with EFBIG instead
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limit = saved;
  limit.rlim_cur = 3000; // the grids and the diagnostics file fit, the stack does not
  setrlimit(RLIMIT_FSIZE, &limit);
  const int code = ThrownCode([&] {
    modelobject::WritesTogether together(m.o);
    for (int index : {a, s, b})
      if (index == s)
        m.o.WriteStackOutput(index);
      else
        m.o.WriteGridOutput(index, 1, 0);
    together.Finish();
  });
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(code, 18);
  const std::vector<std::string> lines = m.diag.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines.back(), DiagCapture::Line(0, "write error " + dir + "state.stk ! (18)"));
  EXPECT_EQ(torrix::test::ReadFile(dir + "before.grd"), wantBefore);
  EXPECT_EQ(torrix::test::ReadFile(dir + "after.grd"), wantAfter);
  sigaction(SIGXFSZ, &previous, nullptr);

  std::filesystem::remove(dir + "before.grd");
  EXPECT_EQ(ThrownCode([&] {
              modelobject::WritesTogether together(m.o);
              m.o.WriteGridOutput(a, 1, 0);
              throw 99; // before Finish
            }),
            99);
  EXPECT_EQ(torrix::test::ReadFile(dir + "before.grd"), wantBefore);
  EXPECT_EQ(m.o.writeBatch, nullptr);
}

} // namespace
