// Special output over a real decomposition, on 1 to 4 processes: every process holds its own
// cells (and other values, to be ignored, elsewhere in its rows), and the point table that
// process 0 writes is the same file for every process count. The expected file is built here
// from the cell values and the zone grid alone, so the run with one process and the runs with
// several are compared with one reference.
#include "core/specialoutput.h"

#include "app/defltuzr.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "core/runsettings.h"
#include "tests/support/decomposition.h"
#include "tests/support/diagcapture.h"
#include "tests/support/modulecontext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace px = torrix::px;
using torrix::test::Decomposition;
using torrix::test::DiagCapture;
using torrix::test::ReadFile;
using torrix::test::ScratchDir;
using torrix::test::ThrownCode;
using torrix::test::ZoneFixture;

constexpr double kCellSize = 100.0;
constexpr double kX0 = 1000.0, kY0 = 2000.0; // lower-left corner [m]
constexpr int kLevels = 2;                   // levels 0..2 of the stack

// The value of a cell at a sample stamp; one cell lies far below the nodata value.
double PointValue(int stamp, int r, int c) {
  if (r == 2 && c == 4) return -20000.0 - stamp;
  return 100.0 * stamp + 10 * r + c;
}
// What a process holds in its rows for the cells of the others: above every real value.
double Foreign(int rank) {
  return 1.0e6 + rank;
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

class SpecialOutputAcrossProcesses : public ::testing::Test {
protected:
  void SetUp() override {
    zones = ZoneFixture::FromRows({"...xxxxxxxxx", "xxxxxxxxxxxx", "xxx.xxxxxxxx", "xxxxxxxxxxxx",
                                   "xxxxxxxxxx..", "x.xxxxxxxxxx"});
    d = std::make_unique<Decomposition>(zones, std::vector<std::optional<std::string>>(4, "1"));
    ASSERT_EQ(d->Run(), 0);
    defaultini& o = *d->defaults;
    first = d->WindowFirst();
    last = d->WindowLast();
    discharge = Register("discharge", o.AllocMatrix(first, last, 1, zones.ncols, zones.nrows));
    baseflow = Register("baseflow", o.AllocMatrix(first, last, 1, zones.ncols, zones.nrows));
    moisture = o.Alloc3DMatrix(first, last, 1, zones.ncols, kLevels, zones.nrows);
    gridentry& e = d->table[static_cast<std::size_t>(next)];
    e.registryName = e.fileName = "soil_moisture";
    e.stack = moisture;
    e.levelCount = kLevels;
    ++next;

    settings.gridTable = d->table.data();
    settings.zoneIndex = zoneIndex.data();
    settings.ncols = zones.ncols;
    settings.nrows = zones.nrows;
    settings.firstRow = d->firstBand;
    settings.lastRow = d->lastBand;
    settings.xllcorner = kX0;
    settings.yllcorner = kY0;
    settings.cellsize = kCellSize;
    settings.nodata = zones.nodata;
    // The decomposition reaches the module with the run settings, as the application's.
    settings.MPIRegions = d->defaults->partition.MPIRegions;
    settings.MPIHelper = d->defaults->partition.MPIHelper;
    settings.DefaultOutputDirectory = dir.Path() + "/";
  }
  void TearDown() override {
    defaultini& o = *d->defaults;
    o.FreeMatrix(discharge, first, last, 1, zones.ncols);
    o.FreeMatrix(baseflow, first, last, 1, zones.ncols);
    o.Free3DMatrix(moisture, first, last);
    for (int i = 5; i < next; ++i)
      d->table[static_cast<std::size_t>(i)] = gridentry{};
    d.reset();
  }
  double** Register(const std::string& name, double** grid) {
    gridentry& e = d->table[static_cast<std::size_t>(next++)];
    e.registryName = e.fileName = name;
    e.data = grid;
    e.firstRow = first;
    e.lastRow = last;
    return grid;
  }
  bool Own(int r, int c) const {
    const double* owners = d->defaults->partition.MPIRegions[r];
    return owners && owners[c] == px::Rank();
  }
  // Own cells get their values, the other cells of the process's rows a foreign value.
  void Fill(int stamp) {
    for (int r = first; r <= last; ++r)
      for (int c = 1; c <= zones.ncols; ++c) {
        const bool own = Own(r, c);
        discharge[r][c] = own ? PointValue(stamp, r, c) : Foreign(px::Rank());
        baseflow[r][c] = own ? PointValue(stamp, r, c) : Foreign(px::Rank());
        for (int l = 0; l <= kLevels; ++l)
          moisture[r][c][l] = own ? PointValue(stamp, r, c) + 0.25 * l : Foreign(px::Rank());
      }
  }
  std::unique_ptr<SpecialOutputClass> Make(const std::string& body, int* status) {
    const std::string file = dir.File("control.txt_0.$$$");
    torrix::test::WriteFile(file, "[special_output]\n1\n60\n" + body);
    return std::make_unique<SpecialOutputClass>(
        status, torrix::test::ContextFor(diag.Stream(), "special_output", file, settings), 3);
  }

  ZoneFixture zones;
  std::unique_ptr<Decomposition> d;
  DiagCapture diag;
  ScratchDir dir{"points"};
  std::vector<int> zoneIndex{0, 1};
  torrix::RunSettings settings;
  int first = 0, last = 0;
  int next = 5; // entries 1 to 4: zone grid, MPIRegions, MPIHelper, MPIHalo
  double** discharge = nullptr;
  double** baseflow = nullptr;
  double*** moisture = nullptr;
};

TEST_F(SpecialOutputAcrossProcesses, ThePointTableIsTheSameFileForEveryProcessCount) {
  // Every cell of the grid at its centre, for the grid, the sums over the sub-steps and the
  // stack at levels 0 to 3 (3 lies beyond it); the vertical edges between the columns (each
  // the cell on the left), and one cell repeated so that a row holds 26209 values and the
  // buffer 10 rows: 23 steps fill it twice in the middle of the run.
  struct Point {
    double x, y;
    int r, c, level;
  };
  std::vector<Point> centres, edges;
  for (int r = 1; r <= zones.nrows; ++r)
    for (int c = 1; c <= zones.ncols; ++c) {
      const double y = kY0 + kCellSize * (zones.nrows - r) + 50.0;
      centres.push_back({kX0 + kCellSize * c - 50.0, y, r, c, (r + c) % 4});
      edges.push_back({kX0 + kCellSize * c, y, r, c, 0});
    }
  const int repeated =
      26209 - 3 * static_cast<int>(centres.size()) - static_cast<int>(edges.size());
  auto list = [](const std::vector<Point>& points, auto field) {
    std::string text;
    for (const Point& p : points)
      text += (text.empty() ? "" : ", ") + Format("%.17g", field(p));
    return text;
  };
  auto xs = [](const Point& p) { return p.x; };
  auto ys = [](const Point& p) { return p.y; };
  auto levels = [](const Point& p) { return static_cast<double>(p.level); };
  std::string manyX = "1450", manyY = "2550"; // row 1, column 5
  for (int i = 1; i < repeated; ++i) {
    manyX += ",1450";
    manyY += " 2550";
  }
  const std::string body = "numfiles = 1;\nall_cells {\n header = cells; filename = cells.txt;\n"
                           " entity { ID = discharge; Symbol = Q; Xcoords = " +
                           list(centres, xs) + "; Ycoords = " + list(centres, ys) +
                           "; }\n"
                           " entity { ID = baseflow; Symbol = B; Xcoords = " +
                           list(centres, xs) + "; Ycoords = " + list(centres, ys) +
                           "; }\n"
                           " entity { ID = soil_moisture; Symbol = S; Xcoords = " +
                           list(centres, xs) + "; Ycoords = " + list(centres, ys) +
                           "; Level = " + list(centres, levels) +
                           "; }\n"
                           " entity { ID = discharge; Symbol = E; Xcoords = " +
                           list(edges, xs) + "; Ycoords = " + list(edges, ys) +
                           "; }\n"
                           " entity { ID = discharge; Symbol = R; Xcoords = " +
                           manyX + "; Ycoords = " + manyY + "; }\n}\n";

  int status = -1;
  auto module = Make(body, &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(module->files.size(), 1u);
  ASSERT_EQ(module->files[0]->capacity, 10);

  const int steps = 23;
  for (int step = 1; step <= steps; ++step) {
    for (int i = 1; i <= 3; ++i) {
      Fill(10 * step + i);
      module->Collect(step % 24, 1 + step / 24, 6, 2003, true, i);
    }
    Fill(10 * step);
    module->Collect(step % 24, 1 + step / 24, 6, 2003, false, 0);
  }
  module->DeleteModule(); // writes the last 3 rows

  // The expected file, from the values and the zone grid alone.
  auto valid = [&](int r, int c) { return zones.Valid(r, c); };
  std::string expected = "YY\tMM\tDD\tHH";
  auto cells = [&](const char* symbol, const std::vector<Point>& points, bool withLevel) {
    for (const Point& p : points) {
      expected +=
          "\t" + std::string(symbol) + "/" + std::to_string(p.c) + "/" + std::to_string(p.r);
      if (withLevel) expected += "/" + std::to_string(p.level);
    }
  };
  auto coordinates = [&](const char* symbol, const std::vector<Point>& points, bool withLevel) {
    for (const Point& p : points) {
      expected += "\t" + std::string(symbol) + "/" + Format("%lg", p.x) + "/" + Format("%lg", p.y);
      if (withLevel) expected += "/" + std::to_string(p.level);
    }
  };
  const std::vector<Point> many(static_cast<std::size_t>(repeated), Point{1450, 2550, 1, 5, 0});
  cells("Q", centres, false);
  cells("B", centres, false);
  cells("S", centres, true);
  cells("E", edges, false);
  cells("R", many, false);
  expected += "\ncells\nYY\tMM\tDD\tHH";
  coordinates("Q", centres, false);
  coordinates("B", centres, false);
  coordinates("S", centres, true);
  coordinates("E", edges, false);
  coordinates("R", many, false);
  expected += "\n";
  for (int step = 1; step <= steps; ++step) {
    expected += "2003\t6\t" + std::to_string(1 + step / 24) + "\t" + std::to_string(step % 24);
    auto value = [&](bool ok, double v) { expected += "\t" + Format("%g", ok ? v : -9999.0); };
    const int end = 10 * step;
    for (const Point& p : centres)
      value(valid(p.r, p.c), PointValue(end, p.r, p.c));
    for (const Point& p : centres)
      value(valid(p.r, p.c), PointValue(end + 1, p.r, p.c) + PointValue(end + 2, p.r, p.c) +
                                 PointValue(end + 3, p.r, p.c));
    for (const Point& p : centres)
      value(valid(p.r, p.c) && p.level <= kLevels, PointValue(end, p.r, p.c) + 0.25 * p.level);
    for (const Point& p : edges)
      value(valid(p.r, p.c), PointValue(end, p.r, p.c));
    for (int i = 0; i < repeated; ++i)
      value(true, PointValue(end, 1, 5));
    expected += "\n";
  }
  if (px::Rank() == 0) {
    const std::string written = ReadFile(dir.File("cells.txt"));
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "the point table differs from the expected one";
    const std::vector<std::string> lines = diag.Lines();
    ASSERT_EQ(lines.size(), 5u);
    const std::string write = "write " + dir.File("cells.txt");
    EXPECT_EQ(lines[2], DiagCapture::Line(4, write + "(2097040 of 2097152 buffer-bytes)"));
    EXPECT_EQ(lines[3], DiagCapture::Line(4, write + "(2097040 of 2097152 buffer-bytes)"));
    EXPECT_EQ(lines[4], DiagCapture::Line(4, write + "(629112 of 2097152 buffer-bytes)"));
  }
}

TEST_F(SpecialOutputAcrossProcesses, AFailureOfProcessZeroIsTheFailureOfEveryProcess) {
  const std::string body = "numfiles = 1;\nf {\n header = h; filename = p.txt;\n"
                           " entity { ID = discharge; Symbol = Q; Xcoords = 1350; "
                           "Ycoords = 2550; }\n}\n";
  // The file cannot be created: process 0 finds it, every process reports it.
  {
    if (px::Rank() == 0) settings.DefaultOutputDirectory = dir.File("absent") + "/";
    int status = -1;
    auto module = Make(body, &status);
    EXPECT_EQ(status, 1007);
    settings.DefaultOutputDirectory = dir.Path() + "/";
  }
  // The file cannot be appended to: every process throws the code of process 0.
  {
    std::filesystem::create_directory(dir.File("out"));
    settings.DefaultOutputDirectory = dir.File("out") + "/";
    int status = -1;
    auto module = Make(body, &status);
    ASSERT_EQ(status, 0);
    Fill(1);
    module->Collect(1, 1, 1, 2001, false, 0);
    if (px::Rank() == 0) std::filesystem::remove_all(dir.File("out"));
    EXPECT_EQ(ThrownCode([&] { module->FlushBuffers(); }), 65);
    // Written once the directory is back; the row was kept.
    std::filesystem::create_directory(dir.File("out"));
    module->DeleteModule();
    if (px::Rank() == 0) {
      EXPECT_EQ(ReadFile(dir.File("out/p.txt")), "2001\t1\t1\t1\t114\n");
    }
  }
}

} // namespace
