// Grid files: reading and writing in every form, the measure check, the GIF path, hole
// filling, and grids exchanged with GDAL.
#include "core/columnranges.h"
#include "core/gridfile.h"
#include "core/gridfileio.h"
#include "core/gridtable.h"
#include "core/modelobject.h"
#include "tests/support/diagcapture.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace {

using torrix::test::DataFile;
using torrix::test::DiagCapture;
using torrix::test::ReadFile;
using torrix::test::RunCommand;
using torrix::test::ScratchDir;
using torrix::test::ShellQuote;
using torrix::test::ThrownCode;
using torrix::test::WriteFile;

// The nodata value of a Model unless a test gives another. Tests of the conversion from the file's
// nodata to the model's give the model -1, so that the two can be told apart.
constexpr double kNodata = -9999.0;

// A component on a domain of its own, with a grid table; the grids it reads are freed with it.
struct Model {
  // diag comes before object because object takes its stream while it is built. The destructor's
  // body runs before any member goes, so object can still free the grids there.
  DiagCapture diag;
  ScratchDir dir{"grids"};
  // object keeps a bare pointer to these entries, so the vector must not be resized once the
  // constructor has run.
  std::vector<gridentry> table = std::vector<gridentry>(kGridTableSize);
  modelobject object{diag.Stream(), "",      false,   false, "",     "",
                     nullptr,       nullptr, nullptr, 0,     nullptr};
  // Owns what Grid and Read made. A grid that a test gets straight from AllocMatrix or
  // object.ReadGrid is not in here, and the test frees it itself.
  std::vector<double**> grids;
  torrix::FileHeader header{}; // of the file Read read last

  // Sets the geometry directly and lets the band cover the rows 1 to nrows, as for one process
  // that holds the whole grid. Tests of partial bands change firstRow and lastRow afterwards.
  Model(int ncols, int nrows, double xll = 0, double yll = 0, double cellsize = 1,
        double nodata = kNodata) {
    object.name = "soil_model";
    object.ncols = ncols;
    object.nrows = nrows;
    object.firstRow = 1;
    object.lastRow = nrows;
    object.xllcorner = xll;
    object.yllcorner = yll;
    object.cellsize = cellsize;
    object.nodata = nodata;
    object.gridTable = table.data();
  }
  // Frees by the object's present nrows and ncols, so these must keep the values they had when the
  // grids were made. A test that sets a row pointer to null puts it back for the same reason.
  ~Model() {
    for (double** g : grids)
      object.FreeMatrix(g, 1, object.nrows, 1, object.ncols);
  }
  std::string File(const std::string& name) const { return dir.File(name); }
  double** Grid() {
    grids.push_back(object.AllocMatrix(1, object.nrows, 1, object.ncols, object.nrows));
    return grids.back();
  }
  // ReadGrid with allocation; the code thrown, 0 on success. grid receives what was made,
  // header the file's header.
  int Read(const std::string& file, double**& grid, int fillMode = 0, bool fromNeighbours = true,
           double fillValue = 0.0) {
    // Starting from null makes the pointer tell afterwards whether the reader made a grid, after a
    // failure too. An earlier grid in the same variable is not lost: grids still holds it.
    grid = nullptr;
    torrix::GridReadOptions options;
    options.fillMode = fillMode;
    options.allocate = true;
    options.fillFromNeighbours = fromNeighbours;
    options.fillValue = fillValue;
    // Calls the free function rather than object.ReadGrid, since it also hands back the file's
    // header, which the tests compare.
    const int code = ThrownCode([&] {
      torrix::ReadGridFile(object.Layout(), object.FileContext(), file.c_str(), &grid, options,
                           &header);
    });
    // Kept whatever the code was, so that a grid made before a failure is freed as well.
    if (grid) grids.push_back(grid);
    return code;
  }
  std::vector<std::string> Fatal() const { return diag.Lines(0); }
};

// Cells are written with the stream's default of six significant digits, so only values that fit
// them come back unchanged. The header is passed in as finished text, and rows may have a length
// that contradicts it.
std::string AsciiGrid(const std::string& header, const std::vector<std::vector<double>>& rows) {
  std::ostringstream text;
  text << header;
  for (const auto& row : rows) {
    for (double v : row)
      text << v << ' ';
    text << '\n';
  }
  return text.str();
}

std::string Header(int ncols, int nrows, double xll, double yll, double cs, double nodata) {
  std::ostringstream text;
  // 17 digits bring any double back unchanged. With the default six, a cell size of 25.0001 would
  // be written as 25.0001 but a corner of 738800.5 would lose its half.
  text.precision(17);
  text << "ncols " << ncols << "\nnrows " << nrows << "\nxllcorner " << xll << "\nyllcorner " << yll
       << "\ncellsize " << cs << "\nnodata_value " << nodata << "\n";
  return text.str();
}

// Puts the values one after another in the machine's own byte order and adds no header: a caller
// that builds a grid file must pass the twelve header values first.
std::string Bytes(const std::vector<double>& values, bool single) {
  std::string bytes;
  for (double v : values) {
    if (single) {
      float f = static_cast<float>(v);
      bytes.append(reinterpret_cast<const char*>(&f), sizeof f);
    } else {
      bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
  }
  return bytes;
}

// The reverse of Bytes. A rest shorter than one value is dropped, so the tests check the size of
// the file or the number of values separately.
std::vector<double> ValuesAt(const std::string& bytes, bool single) {
  std::vector<double> values;
  const std::size_t size = single ? 4 : 8;
  for (std::size_t at = 0; at + size <= bytes.size(); at += size) {
    if (single) {
      float f;
      // Copied byte by byte because a position in a string need not be aligned for a float or a
      // double.
      std::memcpy(&f, bytes.data() + at, 4);
      values.push_back(f);
    } else {
      double d;
      std::memcpy(&d, bytes.data() + at, 8);
      values.push_back(d);
    }
  }
  return values;
}

TEST(GridFiles, FileNamesUnderTheConfiguredDirectory) {
  const struct {
    const char *directory, *name, *expanded;
  } cases[] = {
      {"in/", "dem.asc", "in/dem.asc"},
      {"in/", "/abs/dem.asc", "/abs/dem.asc"},
      {"in/", "~/dem.asc", "~/dem.asc"},
      {"in/", "data/dem.asc", "in/data/dem.asc"}, // a '/' not in front
      {"", "dem.asc", "dem.asc"},
      {"in", "dem.asc", "indem.asc"}, // no separator is added
  };
  for (const auto& c : cases) {
    std::string name = c.name;
    // The name is changed in place. Absolute names and names beginning with ~ stay as they are;
    // the others get the directory put in front exactly as it is written.
    modelobject::ExpandFileName(c.directory, name);
    EXPECT_EQ(name, c.expanded) << c.directory << " + " << c.name;
  }
}

// Every form keeps the geometry and the cells through a write and a read, for UTM and
// geographic geometries alike.
TEST(GridFiles, RoundTripInEveryFormOverGeometries) {
  // The corners are chosen for their digits: 4045500.25 just fits the 24 bits of a single, while
  // 9999999.5 needs 25 and 1/120 has no finite binary form, so the single form must round these.
  const struct Geometry {
    const char* what;
    int ncols, nrows;
    double xll, yll, cellsize;
  } geometries[] = {
      {"UTM with a 7-digit northing", 7, 5, 738800.5, 4045500.25, 100},
      {"1/120 degree cells", 6, 4, -10.5, 35.0 + 1.0 / 120, 1.0 / 120},
      {"fractional cell size", 3, 8, 1000.125, 2000.375, 12.5},
      {"a single cell", 1, 1, 0, 0, 1},
      {"one long row, northing of 7 digits", 1000, 1, -500000, 9999999.5, 0.3},
  };
  const struct Form {
    const char* what;
    bool ascii, doublePrecision;
  } forms[] = {{"ascii", true, false}, {"double", false, true}, {"single", false, false}};
  for (const Geometry& g : geometries) {
    for (const Form& f : forms) {
      SCOPED_TRACE(std::string(g.what) + ", " + f.what);
      Model m(g.ncols, g.nrows, g.xll, g.yll, g.cellsize);
      double** grid = m.Grid();
      // Quarters below 1000: exact in singles and in "%g".
      auto value = [&](int row, int col) {
        // Puts nodata on every fifth diagonal, so that it takes the round trip along with the
        // values.
        if ((row + col) % 5 == 0) return kNodata;
        // ldexp with -2 divides by four. Row 1, column 1 gives 38 / 4 - 50 = -40.5, and the
        // results lie between -50 and 199.
        const double quarters = std::ldexp((row * 31 + col * 7) % 997, -2) - 50;
        // A third is exact neither in a single nor in six digits. Adding it for the double form
        // shows that nothing is narrowed on the way.
        return f.doublePrecision ? quarters + 1.0 / 3 : quarters;
      };
      for (int row = 1; row <= g.nrows; ++row)
        for (int col = 1; col <= g.ncols; ++col)
          grid[row][col] = value(row, col);
      // The three forms share a name without a suffix and Read is not told which one it gets, so
      // the reader must recognise the form from the content.
      m.object.WriteGrid(m.File("g").c_str(), grid, f.ascii, f.doublePrecision);
      double** back = nullptr;
      ASSERT_EQ(m.Read(m.File("g"), back), 0) << ::testing::PrintToString(m.diag.Lines());
      // What a header value can be after the round trip: text and doubles give it back unchanged,
      // singles give its nearest single. For example, the northing 9999999.5 comes back as
      // 10000000.
      auto held = [&](double v) { return f.ascii || f.doublePrecision ? v : torrix::AsSingle(v); };
      const double header[] = {1.0 * g.ncols, 1.0 * g.nrows,    held(g.xll),
                               held(g.yll),   held(g.cellsize), kNodata};
      // Only the six measures are compared; the other six header values are statistics, and those
      // belong to the binary forms.
      for (int k = 0; k < 6; ++k)
        EXPECT_EQ(m.header[k], header[k]) << "header value " << k + 1;
      for (int row = 1; row <= g.nrows; ++row)
        for (int col = 1; col <= g.ncols; ++col)
          ASSERT_EQ(back[row][col], value(row, col)) << "row " << row << ", col " << col;
      EXPECT_TRUE(m.Fatal().empty());
    }
  }
}

TEST(GridFiles, AsciiHeaderInRoundTripPrecision) {
  Model m(2, 1, 738800.5, 4045500.25, 1.0 / 120, kNodata);
  double** grid = m.Grid();
  // Two precisions meet in one file: the cell 1234.5678 is cut to six digits, 1234.57, while the
  // cell size in the header keeps the 16 digits it needs to read back unchanged.
  grid[1][1] = 1234.5678;
  grid[1][2] = 0.1;
  m.object.WriteGrid(m.File("g.asc").c_str(), grid, true, false);
  EXPECT_EQ(ReadFile(m.File("g.asc")),
            "ncols\t2\nnrows\t1\nxllcorner\t738800.5\nyllcorner\t4045500.25\n"
            "cellsize\t0.008333333333333333\nnodata_value\t-9999\n1234.57\t0.1\n");
}

// A start-state grid in text reads back as the same doubles (round-trip precision), where the
// six digits of result grids lose them; the six-line header stays as GIS tools read it.
TEST(GridFiles, StartStateTextGridsReadBackAsTheSameDoubles) {
  // Among them are values that six digits cannot hold, one with a large negative exponent, and the
  // nodata value, which must survive as well.
  const double values[] = {0.1, 1.0 / 3.0, 1e-300, -9999.0, 740.0999999999999, -2.5e-7};
  const int n = static_cast<int>(std::size(values));
  Model m(n, 1);
  double** grid = m.Grid();
  for (int c = 1; c <= n; ++c)
    grid[1][c] = values[c - 1];
  torrix::GridFileContext context = m.object.FileContext();
  // Set on this test's own context and switched back for the second file, so the same grid is
  // written once with full digits and once with six.
  context.exactText = true;
  torrix::WriteGridFile(m.object.Layout(), context, m.File("state").c_str(), grid, true, false,
                        false);
  context.exactText = false;
  torrix::WriteGridFile(m.object.Layout(), context, m.File("result").c_str(), grid, true, false,
                        false);
  // rfind from position 0 is a test for the beginning of the text: the header must look alike
  // whatever the precision of the cells.
  EXPECT_EQ(ReadFile(m.File("state")).rfind("ncols\t6\nnrows\t1\nxllcorner\t0\n", 0), 0u);
  double** exact = nullptr;
  double** rounded = nullptr;
  ASSERT_EQ(m.Read(m.File("state"), exact), 0);
  ASSERT_EQ(m.Read(m.File("result"), rounded), 0);
  for (int c = 1; c <= n; ++c)
    EXPECT_EQ(exact[1][c], values[c - 1]) << c; // bit for bit, not within a tolerance
  EXPECT_NE(rounded[1][2], 1.0 / 3.0);          // the six digits: why start states need more
}

// The binary forms: twelve header values, the rows, and the statistics of the written cells
// over the column ranges, weighted by "RelCellArea".
TEST(GridFiles, BinaryLayoutAndStatistics) {
  for (bool single : {false, true}) {
    SCOPED_TRACE(single ? "single" : "double");
    Model m(3, 2, 100, 200, 25);
    double** grid = m.Grid();
    const double cells[2][3] = {{1, 2, 3}, {4, kNodata, 6}};
    for (int row = 1; row <= 2; ++row)
      for (int col = 1; col <= 3; ++col)
        grid[row][col] = cells[row - 1][col - 1];
    m.object.WriteGrid(m.File("plain").c_str(), grid, false, !single);
    std::string bytes = ReadFile(m.File("plain"));
    // Twelve header values and six cells make 18 values: 72 bytes as singles and 144 as doubles.
    ASSERT_EQ(bytes.size(), single ? 48u + 24u : 96u + 48u);
    std::vector<double> v = ValuesAt(bytes, single);
    // The sum is 16 and the mean 3.2; the squares sum to 66, so (66 - 16 * 3.2) / 4 = 3.7. The
    // divisor is the count less one.
    const double deviation = std::sqrt(3.7); // of 1, 2, 3, 4, 6
    // Six measures, then count, minimum, maximum, sum, mean and deviation. The count is 5 for 6
    // cells because the nodata cell is left out, although it is written to the file.
    const std::vector<double> header = {3, 2, 100, 200, 25, kNodata, 5, 1, 6, 16, 3.2, deviation};
    for (int k = 0; k < 12; ++k)
      EXPECT_NEAR(v[k], header[k], single ? 1e-6 : 1e-12) << "header value " << k + 1;
    EXPECT_EQ(std::vector<double>(v.begin() + 12, v.end()),
              (std::vector<double>{1, 2, 3, 4, kNodata, 6}));

    // Row 1 counts columns 2 and 3 with their weights, row 2 has no range: all its cells
    // count once. A null row is written as nodata.
    std::vector<torrix::ColumnRange> ranges = {{0, -1}, {2, 3}, {0, -1}};
    // The table only points at the ranges, one per row from index 1; entry 0 is there to keep the
    // row numbers and is not a row.
    m.object.zoneTable.columnRanges = ranges.data();
    double** weights = m.Grid();
    // Lies outside the range of row 1. If the range were ignored, this weight would swamp the
    // count and the sum, so the check would show it.
    weights[1][1] = 100;
    weights[1][2] = 0.5;
    weights[1][3] = 2;
    m.object.RelCellArea = weights;
    m.object.WriteGrid(m.File("weighted").c_str(), grid, false, !single);
    v = ValuesAt(ReadFile(m.File("weighted")), single);
    // Count 0.5 + 2 + 1 + 1 = 4.5; sum 2 * 0.5 + 3 * 2 + 4 + 6 = 17; squares 4 * 0.5 + 9 * 2 + 16
    // + 36 = 72. The minimum is 2, since the 1 in column 1 is outside the range.
    const double w = 4.5, sum = 17, squares = 72;
    const std::vector<double> weighted = {
        w, 2, 6, sum, sum / w, std::sqrt((squares - sum * sum / w) / (w - 1))};
    for (int k = 0; k < 6; ++k)
      EXPECT_NEAR(v[6 + k], weighted[k], single ? 1e-6 : 1e-12) << "statistic " << k + 1;

    // The row pointer is kept and put back right after the write, so the row is freed with the
    // grid. The null row also drops out of the statistics.
    double* row2 = grid[2];
    grid[2] = nullptr;
    m.object.WriteGrid(m.File("null").c_str(), grid, false, !single);
    grid[2] = row2;
    v = ValuesAt(ReadFile(m.File("null")), single);
    EXPECT_EQ(std::vector<double>(v.begin() + 12, v.end()),
              (std::vector<double>{1, 2, 3, kNodata, kNodata, kNodata}));
    EXPECT_EQ(v[6], 2.5); // 0.5 + 2
  }
}

TEST(GridFiles, NullRowsAndColumnRangesInTheWriters) {
  Model m(4, 3, 0, 0, 1, -1);
  double** grid = m.Grid();
  for (int row = 1; row <= 3; ++row)
    for (int col = 1; col <= 4; ++col)
      grid[row][col] = 10 * row + col;
  // Indexed by row: row 1 keeps columns 2 and 3, row 2 keeps nothing, row 3 keeps its full width.
  std::vector<torrix::ColumnRange> ranges = {{0, -1}, {2, 3}, {0, -1}, {1, 4}};
  m.object.zoneTable.columnRanges = ranges.data();
  const std::string header =
      "ncols\t4\nnrows\t3\nxllcorner\t0\nyllcorner\t0\ncellsize\t1\nnodata_value\t-1\n";

  // WriteGrid leaves the grid alone; a null row is written with the model's nodata.
  double* row2 = grid[2];
  grid[2] = nullptr;
  m.object.WriteGrid(m.File("current.asc").c_str(), grid, true, false);
  grid[2] = row2;
  // The ranges are set already, yet 11 and 14 are in the file: WriteGrid uses the ranges for its
  // statistics and does not cut cells by them.
  EXPECT_EQ(ReadFile(m.File("current.asc")),
            header + "11\t12\t13\t14\n-1\t-1\t-1\t-1\n31\t32\t33\t34\n");
  EXPECT_EQ(grid[1][1], 11);

  // WriteGridDouble sets the cells outside the ranges to nodata, in the file and the grid.
  m.object.WriteGridDouble(m.File("period.asc").c_str(), grid, true, false);
  EXPECT_EQ(ReadFile(m.File("period.asc")),
            header + "-1\t12\t13\t-1\n-1\t-1\t-1\t-1\n31\t32\t33\t34\n");
  EXPECT_EQ(grid[1][1], -1);
  // The empty range 0 to -1 cuts the whole row here, whereas the statistics of WriteGrid count the
  // cells of such a row.
  EXPECT_EQ(grid[2][3], -1);
  EXPECT_EQ(grid[3][4], 34);

  // Without ranges (before the zones are known) nothing is cut.
  m.object.zoneTable.columnRanges = nullptr;
  // The write before this one put nodata into the cell, so it needs a value again to show whether
  // it is kept.
  grid[1][1] = 11;
  m.object.WriteGridDouble(m.File("whole").c_str(), grid, false, true);
  EXPECT_EQ(grid[1][1], 11);
}

TEST(GridFiles, MeasureCheck) {
  // Corners are compared by their whole part: 100.2 and 100.7 agree, 100.2 and 101.0 do not. The
  // cell size is compared finely, so 25.0001 is refused for 25. A file's nodata may lie below the
  // model's but not above it.
  struct Case {
    const char* what;
    double modelXll, modelNodata;
    int ncols;
    double nrows, xll, yll, cellsize, nodata;
    bool accepted;
  } cases[] = {
      {"same whole part of xllcorner", 100.2, kNodata, 4, 3, 100.7, 200, 25, kNodata, true},
      {"nrows 3.9 has the whole part 3", 100.2, kNodata, 4, 3.9, 100.2, 200, 25, kNodata, true},
      {"file nodata below the model's", 100.2, -1, 4, 3, 100.2, 200, 25, kNodata, true},
      {"identical negative corner", -100.7, kNodata, 4, 3, -100.7, 200, 25, kNodata, true},
      {"negative corners in one whole metre", -100.2, kNodata, 4, 3, -100.7, 200, 25, kNodata,
       true},
      {"cell size 25.0001", 100.2, kNodata, 4, 3, 100.2, 200, 25.0001, kNodata, false},
      {"ncols 5", 100.2, kNodata, 5, 3, 100.2, 200, 25, kNodata, false},
      {"xllcorner in the next metre", 100.2, kNodata, 4, 3, 101.0, 200, 25, kNodata, false},
      {"negative corner in the next metre", -100.2, kNodata, 4, 3, -99.5, 200, 25, kNodata, false},
      {"yllcorner off", 100.2, kNodata, 4, 3, 100.2, 199.5, 25, kNodata, false},
      {"file nodata above the model's", 100.2, kNodata, 4, 3, 100.2, 200, 25, 0, false},
      {"not a number", 100.2, kNodata, 4, 3, NAN, 200, 25, kNodata, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The model keeps 4 columns, 3 rows, yllcorner 200 and cell size 25 throughout; a case varies
    // only its xllcorner and nodata.
    Model m(4, 3, c.modelXll, 200, 25, c.modelNodata);
    const std::string file = m.File("g.asc");
    // The rows are as long as the header says, so the file with 5 columns is sound in itself and
    // can fail only at the comparison with the model.
    WriteFile(file, AsciiGrid(Header(c.ncols, 3, c.xll, c.yll, c.cellsize, c.nodata),
                              std::vector<std::vector<double>>(
                                  3, std::vector<double>(static_cast<std::size_t>(c.ncols), 1.0))));
    double** grid = nullptr;
    // Code 24 stands for measures that do not fit; damaged files give 22 instead.
    EXPECT_EQ(m.Read(file, grid), c.accepted ? 0 : 24);
    EXPECT_EQ(m.Fatal().size(), c.accepted ? 0u : 1u);
  }

  // The message shows the zone grid's file and the grid's file (last 35 characters each),
  // then the model's and the file's measures.
  Model m(4, 3, 100.2, 200, 25);
  // Entry 1 is the zone grid's. Its name is longer than 35 characters, so the message must begin
  // in the middle of a folder name, at "rids/".
  m.table[1].fileName = "/data/basins/upper_valley/grids/the_zone_grid_of_the_basin.asc";
  const std::string file = m.File("precipitation_correction_factors.asc");
  // Only the cell size differs, yet the message lists all six pairs, the model's value first.
  WriteFile(file, AsciiGrid(Header(4, 3, 100.2, 200, 25.0001, kNodata),
                            std::vector<std::vector<double>>(3, std::vector<double>(4, 1.0))));
  double** grid = nullptr;
  EXPECT_EQ(m.Read(file, grid), 24);
  EXPECT_EQ(m.diag.Lines(),
            std::vector<std::string>{DiagCapture::Line(
                0, file + " has not the specified grid measures (in soil_model)!\n" +
                       "rids/the_zone_grid_of_the_basin.asc " + file.substr(file.size() - 35) +
                       "\n4 4\n3 3\n100.2 100.2\n200 200\n25 25.0001\n"
                       "-9999 -9999\n")});
}

TEST(GridFiles, FormAndDataErrors) {
  // Measures that fit the model of this test, so a failure comes from the form or the data and not
  // from the measure check.
  const std::vector<double> header = {4, 3, 100, 200, 25, kNodata, 0, 0, 0, 0, 0, 0};
  // Builds header and 12 cells, 24 values in all, and cuts them to the number asked for: 8 or 9
  // end inside the header, 12 leaves no cell, and 23 lacks just the last one.
  auto binary = [&](bool single, std::size_t values) {
    std::vector<double> v = header;
    for (int k = 0; k < 12; ++k)
      v.push_back(k);
    v.resize(values);
    return Bytes(v, single);
  };
  std::vector<double> wrongNodata = header;
  // The sixth value is what tells a binary grid: with -9998 in place of -9999 the file is taken
  // for none of the known forms.
  wrongNodata[5] = -9998;
  const std::string rows = "1 2 3 4\n5 6 7 8\n9 10 11 12\n";
  const std::string ascii = Header(4, 3, 100, 200, 25, kNodata);
  // The position named is that of the first bad or lacking value. A row of 3 values where 4 belong
  // is reported at column 4, a row of 5 at column 5, and a missing third row at column 1 of row 3.
  const struct Case {
    const char* what;
    std::string content;
    std::string message; // after the file name
    bool nameFirst;      // message begins with the file name
  } cases[] = {
      {"binary with -9998 as sixth value", Bytes(wrongNodata, false), "", false},
      {"empty file", "", "", false},
      {"text that is no grid", "nrows 3\nncols 4\n", "", false},
      {"letter in row 3, col 2", ascii + "1 2 3 4\n5 6 7 8\n9 x 11 12\n",
       " in ASCII-Format in row 3, col 2: \"x\" is not a number", true},
      {"number glued to letters", ascii + "1 2 3 4\n5 6 7e 8\n9 10 11 12\n",
       " in ASCII-Format in row 2, col 3: \"7e\" is not a number", true},
      {"ascii ends early", ascii + "1 2 3 4\n5 6 7 8\n9 10\n",
       " in ASCII-Format in row 3, col 3: the row (line 9 of the file) holds 2 values; the "
       "header gives 3 rows (nrows) of 4 values (ncols)",
       true},
      {"nan in a cell", ascii + "1 2 3 4\n5 nan 7 8\n9 10 11 12\n",
       " in ASCII-Format in row 2, col 2: the value nan is not a finite number (a cell without "
       "data holds the nodata value -9999)",
       true},
      {"infinity in a cell", ascii + "1 2 3 4\n5 6 7 8\n9 10 11 -inf\n",
       " in ASCII-Format in row 3, col 4: the value -inf is not a finite number (a cell without "
       "data holds the nodata value -9999)",
       true},
      // The values run out at the end; the lines tell the row that is short.
      {"a short row, the rows after it shifted", ascii + "1 2 3 4\n5 6 7\n9 10 11 12\n",
       " in ASCII-Format in row 2, col 4: the row (line 8 of the file) holds 3 values; the "
       "header gives 3 rows (nrows) of 4 values (ncols)",
       true},
      {"a long row, values left over", ascii + "1 2 3 4\n5 6 7 8 8.5\n9 10 11 12\n",
       " in ASCII-Format in row 2, col 5: the row (line 8 of the file) holds 5 values; the "
       "header gives 3 rows (nrows) of 4 values (ncols)",
       true},
      {"a row too many", ascii + "1 2 3 4\n5 6 7 8\n9 10 11 12\n13 14 15 16\n",
       " in ASCII-Format in row 4: line 10 holds values after the last row; the header gives 3 "
       "rows (nrows) of 4 values (ncols)",
       true},
      {"a row missing", ascii + "1 2 3 4\n5 6 7 8\n",
       " in ASCII-Format in row 3, col 1: the file ends after row 2 (line 8); the header gives 3 "
       "rows (nrows) of 4 values (ncols)",
       true},
      {"wrapped rows that end early", ascii + "1 2 3 4 5 6\n7 8 9 10 11\n",
       " in ASCII-Format in row 3, col 4: the values end there; the header gives 3 rows (nrows) "
       "of 4 values (ncols)",
       true},
      {"header value not a number", "ncols four\n", "", true},
      {"header ends", "ncols 4\nnrows 3\nxllcorner 100\n", "", true},
      {"cellsize given as dx", "ncols 4\nnrows 3\nxllcorner 100\nyllcorner 200\ndx 25\n" + rows,
       ": the label is \"dx\" where cellsize belongs", true},
      {"double header cut", binary(false, 8), "", false},
      {"single header cut", binary(true, 9), "", false},
      {"double rows cut", binary(false, 23), "", false},
      {"single rows cut", binary(true, 12), "", false},
  };
  // The beginnings of the messages, matched to cases by position: a case added, dropped or moved
  // needs the same change here.
  const std::string expected[] = {
      "could not recognise file format (neither ascii, nor single, double, or GIF) for ",
      "could not recognise file format (neither ascii, nor single, double, or GIF) for ",
      "could not recognise file format (neither ascii, nor single, double, or GIF) for ",
      "error reading ascii grid ",
      "error reading ascii grid ",
      "error reading ascii grid ",
      "error reading ascii grid ",
      "error reading ascii grid ",
      "error reading ascii grid ",
      "error reading ascii grid ",
      "error reading ascii grid ",
      "error reading ascii grid ",
      "error reading ascii grid ",
      "error reading ascii value #1 from ",
      "error reading ascii value #4 from ",
      "error reading ascii value #5 from ",
      "error reading double value from the header of ",
      "error reading double value #10 from the header of ",
      "error reading double grid ",
      "error reading double grid ",
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    Model m(4, 3, 100, 200, 25);
    const std::string file = m.File("g");
    WriteFile(file, c.content);
    double** grid = nullptr;
    EXPECT_EQ(m.Read(file, grid), 22);
    // The text is beginning, file name and the case's own end. Comparing the whole list also makes
    // sure that nothing else is reported, such as a follow-up error.
    EXPECT_EQ(m.diag.Lines(),
              std::vector<std::string>{DiagCapture::Line(0, expected[k] + file + c.message)});
  }
}

// What GIS tools write: labels in capitals, tabs and runs of blanks, CRLF line ends, rows
// wrapped anywhere, corners given as cell centres, no nodata line.
TEST(GridFiles, AsciiGridsOfGisTools) {
  // The three texts describe one and the same grid, so they share the expected cells below. For
  // the centres, half a cell is taken off: 112.5 - 12.5 = 100 and 212.5 - 12.5 = 200.
  const struct Case {
    const char* what;
    std::string text;
    double nodata;
  } cases[] = {
      {"capitals, tabs, CRLF",
       "NCOLS\t3\r\nNROWS  2\r\nXLLCORNER \t 100\r\nYLLCORNER 200\r\nCELLSIZE 25\r\n"
       "NODATA_value -32768\r\n 1.5\t2 -32768\r\n4 5 6\r\n",
       -32768},
      {"centres and wrapped rows",
       "ncols 3\nnrows 2\nxllcenter 112.5\nyllcenter 212.5\ncellsize 25\nNoData_Value -9999\n"
       "1.5 2\n-9999 4\n5 6",
       kNodata},
      {"no nodata line",
       "ncols 3\nnrows 2\nxllcorner 100\nyllcorner 200\ncellsize 25\n1.5 2 -9999 4 5 6\n", kNodata},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Model m(3, 2, 100, 200, 25);
    const std::string file = m.File("gis.asc");
    WriteFile(file, c.text);
    double** grid = nullptr;
    ASSERT_EQ(m.Read(file, grid), 0) << ::testing::PrintToString(m.diag.Lines());
    // The header keeps the nodata value of the file, -32768 in the first case, and -9999 where the
    // file names none. In the cells it has become the model's.
    const double header[] = {3, 2, 100, 200, 25, c.nodata};
    for (int k = 0; k < 6; ++k)
      EXPECT_EQ(m.header[k], header[k]) << "header value " << k + 1;
    const double want[2][3] = {{1.5, 2, kNodata}, {4, 5, 6}};
    for (int row = 1; row <= 2; ++row)
      for (int col = 1; col <= 3; ++col)
        EXPECT_EQ(grid[row][col], want[row - 1][col - 1]);
  }
}

TEST(GridFiles, FileNodataBecomesTheModelsOnEveryRead) {
  for (bool binary : {false, true}) {
    // Nodata -1 differs from that of both files and also occurs in them as a plain value, which
    // must come through unchanged.
    Model m(2, 2, 0, 0, 1, -1);
    const std::string file = m.File("g");
    if (binary) // binary files carry -9999; the model's nodata is -1
      WriteFile(file, Bytes({2, 2, 0, 0, 1, kNodata, 0, 0, 0, 0, 0, 0, 1, kNodata, -1, 4}, false));
    else
      WriteFile(file, AsciiGrid(Header(2, 2, 0, 0, 1, -99), {{1, -99}, {-1, 4}}));
    double** grid = nullptr;
    ASSERT_EQ(m.Read(file, grid), 0);
    EXPECT_EQ(grid[1][1], 1);
    EXPECT_EQ(grid[1][2], -1);
    EXPECT_EQ(grid[2][1], -1);
    EXPECT_EQ(grid[2][2], 4);
  }
}

TEST(GridFiles, ReadingIntoTheCallersGrid) {
  Model m(2, 2, 0, 0, 1);
  const std::string file = m.File("g.asc");
  WriteFile(file, AsciiGrid(Header(2, 2, 0, 0, 1, kNodata), {{1, 2}, {3, 4}}));
  double** grid = m.Grid();
  double** given = grid;
  double* row1 = grid[1];
  // With default options nothing is allocated: the rows given are filled, and neither the grid
  // pointer nor a row pointer may change.
  m.object.ReadGrid(file.c_str(), &grid, {});
  EXPECT_EQ(grid, given);
  EXPECT_EQ(grid[1], row1);
  EXPECT_EQ(grid[2][2], 4);

  // Without allocation a null grid cannot be filled, which is an error of its own with code 22 and
  // not a request to make one.
  double** none = nullptr;
  EXPECT_EQ(ThrownCode([&] { m.object.ReadGrid(file.c_str(), &none, {}); }), 22);
  double* row2 = grid[2];
  // One null row is enough for a refusal, and the message names it. The pointer goes back
  // afterwards so that the row is freed with the grid.
  grid[2] = nullptr;
  EXPECT_EQ(ThrownCode([&] { m.object.ReadGrid(file.c_str(), &grid, {}); }), 22);
  grid[2] = row2;
  EXPECT_EQ(
      m.diag.Lines(),
      (std::vector<std::string>{
          DiagCapture::Line(0, "error reading grid " + file +
                                   " no memory allocated (pointer given to function is NULL)"),
          DiagCapture::Line(0, "error reading grid " + file +
                                   " no memory allocated for row 2 (the grid given to the "
                                   "function must hold rows 1 to 2)")}));
}

TEST(GridFiles, MissingFileIsTriedSixTimes) {
  Model m(2, 2);
  // A relative name is looked for in this directory. The slash has to be part of it, as no
  // separator is added.
  m.object.gridFiles.InitialStateDirectory = m.dir.Path() + "/";
  double** grid = nullptr;
  EXPECT_EQ(m.Read("absent.asc", grid), 21);
  const std::string file = m.File("absent.asc");
  std::vector<std::string> want;
  // Five warnings count down from 5 to 1 and the sixth failure is final. With 200 ms between the
  // tries the test takes about a second.
  for (int left = 5; left >= 1; --left)
    want.push_back(DiagCapture::Line(
        2, "error opening " + file +
               ". Will try again in 200 ms... (retriesleft = " + std::to_string(left) + ")"));
  want.push_back(DiagCapture::Line(0, "still error opening " + file + " - no retry."));
  EXPECT_EQ(m.diag.Lines(), want);
}

TEST(GridFiles, WriteFailures) {
  Model m(2, 2);
  double** grid = m.Grid();
  // A missing folder fails when the file is created, with code 26; a write that fails later gives
  // 18. The two messages differ as well.
  const std::string missing = m.File("no/such/dir/g");
  EXPECT_EQ(ThrownCode([&] { m.object.WriteGrid(missing.c_str(), grid, true, false); }), 26);
  EXPECT_EQ(ThrownCode([&] { m.object.WriteGridDouble(missing.c_str(), grid, false, true); }), 26);
  // A full device takes the file but not its bytes.
  EXPECT_EQ(ThrownCode([&] { m.object.WriteGrid("/dev/full", grid, true, false); }), 18);
  EXPECT_EQ(ThrownCode([&] { m.object.WriteGrid("/dev/full", grid, false, false); }), 18);
  EXPECT_EQ(ThrownCode([&] { m.object.WriteGrid("/dev/full", grid, false, true); }), 18);
  EXPECT_EQ(m.diag.Lines(),
            (std::vector<std::string>{
                DiagCapture::Line(0, "error creating " + missing + " for writing in text mode."),
                DiagCapture::Line(0, "error creating " + missing + " for writing in binary mode."),
                DiagCapture::Line(0, "write error /dev/full ! (18)"),
                DiagCapture::Line(0, "write error /dev/full ! (18)"),
                DiagCapture::Line(0, "write error /dev/full ! (18)")}));

  // Relative names are written under the output directory.
  m.object.gridFiles.DefaultOutputDirectory = m.dir.Path() + "/";
  m.object.WriteGrid("out.asc", grid, true, false);
  EXPECT_TRUE(std::filesystem::exists(m.File("out.asc")));
}

// A regular file that takes only part of what is written (the process's file size limit):
// every binary writer, the one writing past the C library's buffer included, reports the
// failed write as it does for any other.
TEST(GridFiles, WritersReportAFileThatTakesOnlyPartOfItsBytes) {
  // Large enough to pass the limit of 3000 bytes in both precisions: 1200 cells and the header
  // make 4848 bytes as singles and 9696 as doubles.
  Model m(40, 30);
  double** grid = m.Grid();
  // Rows 1 to 30, columns 1 to 40 and three values per cell. It is not among the model's grids, so
  // it is freed at the end of the test.
  double*** stack = m.object.Alloc3DMatrix(1, 30, 1, 40, 3, 30);
  // Held as functions so that grids and stacks, in both precisions, go through the same loop.
  const struct {
    const char* what;
    std::function<void(const char*)> write;
  } writers[] = {
      {"grid of doubles", [&](const char* f) { m.object.WriteGridDouble(f, grid, false, true); }},
      {"grid of singles", [&](const char* f) { m.object.WriteGrid(f, grid, false, false); }},
      {"stack of doubles", [&](const char* f) { m.object.WriteStack(f, stack, 3, false, true); }},
      {"stack of singles", [&](const char* f) { m.object.WriteStack(f, stack, 3, false, false); }},
  };
  struct sigaction ignore = {}, before = {};
  // By default the signal ends the process, which would take the whole test program with it.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &before); // the write fails with EFBIG instead
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  // Messages pile up in the one diag, so the number expected grows by one with each writer; two
  // messages for one failure would be noticed.
  std::size_t messages = 0;
  for (const auto& w : writers) {
    const std::string file = m.File("limited");
    // A file left by the writer before is removed, so each one starts from nothing.
    std::filesystem::remove(file);
    rlimit limit = saved;
    // Only the soft limit is lowered. The hard limit stays, and so the process may raise the soft
    // one again without special rights.
    limit.rlim_cur = 3000; // the header and a few rows
    setrlimit(RLIMIT_FSIZE, &limit);
    const int code = ThrownCode([&] { w.write(file.c_str()); });
    // Lifted before anything is checked: the limit holds for every file of the process, so the
    // test's own output could be cut too.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(code, 18) << w.what;
    const std::vector<std::string> lines = m.diag.Lines();
    EXPECT_EQ(lines.size(), ++messages) << w.what;
    if (!lines.empty()) {
      EXPECT_EQ(lines.back(), DiagCapture::Line(0, "write error " + file + " ! (18)")) << w.what;
    }
  }
  sigaction(SIGXFSZ, &before, nullptr);
  m.object.Free3DMatrix(stack, 1, 30);
}

// The header statistics of a grid large enough for its rows to be taken in parallel, with the
// column ranges cut (WriteGridDouble) and weighted cells: the same file whatever the thread
// count; count, extremes and sum those of one pass over the cells in file order, to the bit;
// the deviation that of two passes.
TEST(GridFiles, HeaderStatisticsOfRowsTakenInParallel) {
  const int ncols = 150, nrows = 140; // above the cell loop's threshold for threads
  Model m(ncols, nrows, 0, 0, 100);
  // One entry more than there are rows, since the ranges are indexed from row 1.
  std::vector<torrix::ColumnRange> ranges(nrows + 1);
  // Row 17 and its multiples are empty and the others differ in both ends: row 1 runs from column
  // 2 to 149, row 30 from 8 to 120. Threads thus get rows of unequal work.
  for (int row = 1; row <= nrows; ++row)
    ranges[row] = row % 17 == 0 ? torrix::ColumnRange{0, -1}
                                : torrix::ColumnRange{1 + row % 23, ncols - row % 31};
  m.object.zoneTable.columnRanges = ranges.data();
  double** weights = m.Grid();
  // Weights between 0.9 and 0.996, few of them exact in binary, so that adding in another order
  // could change the last bits of the sums.
  for (int row = 1; row <= nrows; ++row)
    for (int col = 1; col <= ncols; ++col)
      weights[row][col] = 0.9 + 0.001 * ((row * 7 + col * 3) % 97);
  m.object.RelCellArea = weights;
  // Values close to 10000 with a spread of at most 55.5. With such a large mean, a deviation taken
  // from the plain sum of squares would lose digits.
  auto fill = [&](double** g) {
    for (int row = 1; row <= nrows; ++row)
      for (int col = 1; col <= ncols; ++col)
        g[row][col] =
            (row * 13 + col) % 29 == 0 ? kNodata : 1e4 + std::sin(row * 0.37 + col * 0.11) * 55.5;
  };

  std::string files[2];
  const int threads[2] = {1, 4}, saved = omp_get_max_threads();
  for (int k = 0; k < 2; ++k) {
    // Each run needs a freshly filled grid, because WriteGridDouble sets the cells outside the
    // ranges to nodata in the grid itself.
    double** grid = m.Grid();
    fill(grid);
    omp_set_num_threads(threads[k]);
    m.object.WriteGridDouble(m.File("g" + std::to_string(k)).c_str(), grid, false, true);
    files[k] = ReadFile(m.File("g" + std::to_string(k)));
  }
  // The thread count belongs to the process, so it is put back before the other tests run.
  omp_set_num_threads(saved);
  // Compares the bytes, header included: sums joined in the order in which threads finish would
  // show up here.
  EXPECT_EQ(files[0], files[1]);

  // The expected values are worked out by plain loops in file order, on a grid that no writer has
  // touched.
  double** expected = m.Grid();
  fill(expected);
  double count = 0, sum = 0, minimum = 0, maximum = 0;
  bool any = false;
  for (int row = 1; row <= nrows; ++row) {
    for (int col = 1; col <= ncols; ++col) {
      // A row without a range is cut whole.
      double& v = expected[row][col];
      // Does the cutting that the writer is to do. With the range 0 to -1, any column is above the
      // last, so the row becomes nodata.
      if (col < ranges[row].first || col > ranges[row].last) v = kNodata;
      if (v == kNodata) continue;
      const double weight = weights[row][col];
      count += weight;
      sum += v * weight;
      // The first valid cell sets both extremes; started from 0, the minimum would stay 0 because
      // the values are near 10000.
      minimum = any ? std::min(minimum, v) : v;
      maximum = any ? std::max(maximum, v) : v;
      any = true;
    }
  }
  const double mean = sum / count;
  // The second pass, possible only once the mean is known. Distances from the mean are small, so
  // little is lost in squaring them.
  double squares = 0;
  for (int row = 1; row <= nrows; ++row)
    for (int col = 1; col <= ncols; ++col)
      if (expected[row][col] != kNodata)
        squares += weights[row][col] * std::pow(expected[row][col] - mean, 2);

  const std::vector<double> v = ValuesAt(files[1], false);
  ASSERT_EQ(v.size(), 12u + ncols * nrows);
  // Exact equality is meant here and in the next four checks: rounding depends on the order of
  // adding, and the writer must keep that of the file.
  EXPECT_EQ(v[6], count);
  EXPECT_EQ(v[7], minimum);
  EXPECT_EQ(v[8], maximum);
  EXPECT_EQ(v[9], sum);
  EXPECT_EQ(v[10], sum / count);
  // The divisor is the sum of the weights less one. A tolerance is allowed because the writer may
  // round along another way.
  EXPECT_NEAR(v[11], std::sqrt(squares / (count - 1)), 1e-10);
  // Cells begin at index 12, after the header, and col counts from 1, which makes 11 + col for the
  // first row: row 1, column 1 is v[12].
  for (int row = 1; row <= nrows; ++row)
    for (int col = 1; col <= ncols; ++col)
      ASSERT_EQ(v[11 + (row - 1) * ncols + col], expected[row][col]) << row << " " << col;
}

// A grid written over an existing file of its name, longer or shorter, leaves the bytes of a
// fresh file: the writers reuse the file rather than empty it, and cut what is left behind.
TEST(GridFiles, OutputOverAnExistingFileHasTheBytesOfAFreshOne) {
  // The grid is not filled, since only the comparison of one file with the other matters and both
  // are written from the same cells.
  Model m(3, 2);
  double** grid = m.Grid();
  for (bool ascii : {true, false}) {
    const std::string fresh = m.File(ascii ? "fresh.asc" : "fresh.bin");
    m.object.WriteGrid(fresh.c_str(), grid, ascii, true);
    const std::string expected = ReadFile(fresh);
    // One content is longer than the new file, one is shorter, and one has its exact length. The
    // long one would leave a tail of x behind if the file were not cut.
    for (const std::string& before : {std::string(5000, 'x'), std::string("ab"), expected}) {
      const std::string file = m.File("over");
      WriteFile(file, before);
      m.object.WriteGrid(file.c_str(), grid, ascii, true);
      EXPECT_EQ(ReadFile(file), expected) << "ascii " << ascii << ", " << before.size() << " bytes";
    }
  }
}

// A Ctrl-C during a read or a write is held; afterwards the disposition is what it was.
TEST(GridFiles, CtrlCDispositionRestored) {
  Model m(2, 2);
  double** grid = m.Grid();
  struct sigaction ignore = {}, before = {}, after = {};
  // Ignoring SIGINT differs from the default, so a reader or writer that put back the default
  // instead of what it found would be caught.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &before);
  m.object.WriteGrid(m.File("g").c_str(), grid, false, true);
  double** back = nullptr;
  EXPECT_EQ(m.Read(m.File("g"), back), 0);
  // A read that fails leaves by an exception, and the disposition has to be restored on that way
  // too.
  EXPECT_EQ(m.Read(m.File("absent"), back), 21);
  // One call does two things: it puts back what held before the test and hands out what held until
  // now.
  sigaction(SIGINT, &before, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
}

// With several processes and noDistribution, only process 0 reads; another process makes
// its band (with halo rows) and leaves the file alone.
TEST(GridFiles, OtherProcessesOnlyMakeTheirBand) {
  Model m(3, 6);
  // Process 1 of 2 with rows 3 and 4. With halo rows the band widens by one on each side, to rows
  // 2 to 5.
  m.object.processCount = 2;
  m.object.processNumber = 1;
  m.object.firstRow = 3;
  m.object.lastRow = 4;
  double** grid = nullptr;
  // The file does not exist, so a process that tried to open it would fail with 21. keepWhole has
  // no effect here, as it concerns process 0.
  m.object.ReadGrid(
      m.File("absent").c_str(), &grid,
      {.allocate = true, .keepWhole = true, .noDistribution = true, .haloRows = true});
  // Row 0 is looked at as well: pointers exist for it and for the other rows outside the band, and
  // they are null.
  for (int row = 0; row <= 6; ++row) {
    if (row >= 2 && row <= 5)
      EXPECT_EQ(grid[row][3], kNodata) << row;
    else
      EXPECT_EQ(grid[row], nullptr) << row;
  }
  // Freed by hand and with the widened bounds, because the grid came from object.ReadGrid and the
  // model does not know of it.
  m.object.FreeMatrix(grid, 2, 5, 1, 3);
  EXPECT_TRUE(m.diag.Lines().empty());
}

// One process whose band leaves out rows without cells (rows 3 and 4 of 6) reads a whole file
// into its band, both into a grid it is given and into one the reader makes; rows outside the
// band are neither made nor written.
TEST(GridFiles, OneProcessWithAPartialBandReadsItsBand) {
  for (const bool allocate : {false, true}) {
    // whole comes from Grid and has six rows, so the file is complete although the band covers
    // only two of them.
    Model m(3, 6);
    m.object.processCount = 1;
    m.object.firstRow = 3;
    m.object.lastRow = 4;
    double** whole = m.Grid();
    for (int row = 1; row <= 6; ++row)
      for (int col = 1; col <= 3; ++col)
        whole[row][col] = 10.0 * row + col;
    m.object.WriteGrid(m.File("g").c_str(), whole, false, true);
    // The given grid holds just rows 3 and 4: the reader may ask for the rows of the band but not
    // for the full height.
    double** grid = allocate ? nullptr : m.object.AllocMatrix(3, 4, 1, 3, 6);
    const int code =
        ThrownCode([&] { m.object.ReadGrid(m.File("g").c_str(), &grid, {.allocate = allocate}); });
    ASSERT_EQ(code, 0) << (allocate ? "made" : "given");
    // The expected value carries its row number, so a band filled from the top of the file would
    // give 11 where 31 belongs.
    for (int row = 0; row <= 6; ++row) {
      if (row < 3 || row > 4) {
        EXPECT_EQ(grid[row], nullptr) << row;
        continue;
      }
      for (int col = 1; col <= 3; ++col)
        EXPECT_EQ(grid[row][col], 10.0 * row + col) << row << " " << col;
    }
    m.object.FreeMatrix(grid, 3, 4, 1, 3);
  }
}

// --- hole filling ----------------------------------------------------------------------------

// Runs in a scratch directory, where the run log "modell_0.log" goes.
class HoleFilling : public ::testing::Test {
protected:
  // The run log is written to the current directory, which belongs to the whole process; the old
  // one is kept for TearDown.
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
  }
  // Leaves the scratch directory before dir_ is destroyed, and runs after a failed test as well.
  void TearDown() override { std::filesystem::current_path(previous_); }
  std::string RunLog() const { return ReadFile(dir_.File("modell_0.log")); }

  // A 9 x 9 model whose zone grid holds the cells marked 'z' in zones (row 1 first).
  struct Basin {
    Model m{9, 9};
    double** zone = nullptr;
    explicit Basin(const std::vector<std::string>& zones) {
      zone = m.Grid();
      for (int row = 1; row <= 9; ++row)
        for (int col = 1; col <= 9; ++col)
          zone[row][col] = zones[row - 1][col - 1] == 'z' ? 1 : kNodata;
      m.table[1].fileName = "zones.asc";
      // Hole filling takes the basin from entry 1 of the grid table. The table only points at the
      // grid; the model's list frees it.
      m.table[1].data = zone;
    }
    // Writes the grid, -9999 except the given cells, and reads it with hole filling.
    int Read(const std::vector<std::tuple<int, int, double>>& cells, double**& grid, int fillMode,
             bool fromNeighbours, double fillValue = 0, double fileNodata = kNodata) {
      // Starts with nodata everywhere, so a test names just the cells that have a value and what
      // is left in the basin is a hole.
      std::vector<std::vector<double>> rows(9, std::vector<double>(9, fileNodata));
      for (auto [row, col, value] : cells)
        rows[row - 1][col - 1] = value;
      WriteFile(m.File("g.asc"), AsciiGrid(Header(9, 9, 0, 0, 1, fileNodata), rows));
      return m.Read(m.File("g.asc"), grid, fillMode, fromNeighbours, fillValue);
    }
  };
  // One basin cell at row 5, column 5. With a single hole the result depends on the search alone.
  static std::vector<std::string> OnlyCentre() {
    std::vector<std::string> zones(9, ".........");
    zones[4][4] = 'z';
    return zones;
  }

private:
  ScratchDir dir_{"holes"};
  std::filesystem::path previous_;
};

// The hole at row 5, column 5 takes the first value of rings 1 to 10; ring d covers the rows
// 5 - d to 5 + d, and in the i-th of them the columns 5 - i to 5 + i.
TEST_F(HoleFilling, RingSearch) {
  // The rows of a ring widen downwards. Ring 1 is column 5 of row 4, columns 4 to 6 of row 5 and 3
  // to 7 of row 6. Cell (1, 1) needs i = 4 in row 1, which is reached with d = 8, so rings are cut
  // at the grid's edge and the search goes on.
  const struct Case {
    const char* what;
    std::vector<std::tuple<int, int, double>> cells;
    double value;
  } cases[] = {
      {"the cell above, ring 1", {{4, 5, 7}}, 7},
      {"above and right: not in ring 1, in ring 2", {{4, 6, 8}}, 8},
      {"ring 1 row by row: left before the row below", {{6, 3, 2}, {5, 4, 1}}, 1},
      {"row 6 of ring 1 reaches columns 3 to 7", {{6, 7, 3}}, 3},
      {"left to right within a row", {{6, 7, 3}, {6, 4, 9}}, 9},
      {"row 3 column 4 only in ring 3", {{3, 4, 5}, {1, 1, 6}}, 5},
      {"a corner, in ring 8", {{1, 1, 6}}, 6},
      {"nearer rings win over earlier rows", {{3, 5, 1}, {6, 6, 2}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Basin b(OnlyCentre());
    double** grid = nullptr;
    ASSERT_EQ(b.Read(c.cells, grid, 1, true), 0);
    EXPECT_EQ(grid[5][5], c.value);
    // One hole: cells outside the zone grid become nodata.
    for (auto [row, col, value] : c.cells)
      EXPECT_EQ(grid[row][col], kNodata);
  }
}

TEST_F(HoleFilling, MessagesAndRunLog) {
  Basin b(OnlyCentre());
  double** grid = nullptr;
  ASSERT_EQ(b.Read({{4, 5, 7.5}}, grid, 1, true), 0);
  const std::string file = b.m.File("g.asc");
  // One line for the hole and one for the total, both at level 4, so filling is reported but is no
  // error.
  EXPECT_EQ(b.m.diag.Lines(),
            (std::vector<std::string>{
                DiagCapture::Line(4, "y: 5 x: 5in " + file + ": -9999 replaced by 7.5"),
                DiagCapture::Line(4, "In " + file + ": 1 nodata values replaced!")}));
  // The log is a text of its own: it has six decimals where the message has 7.5, and it is found
  // in the current directory, which SetUp made the scratch one.
  EXPECT_EQ(RunLog(), "y: 5 x: 5  in " + file + " -9999.000000 replaced by 7.500000!\n" + "in " +
                          file + ": 1 nodata values replaced!\n\n");
}

TEST_F(HoleFilling, TooBigHole) {
  Basin b(OnlyCentre());
  double** grid = nullptr;
  // No cell of the file has a value, so the search ends empty, and the read fails with 25 instead
  // of leaving the hole.
  EXPECT_EQ(b.Read({}, grid, 1, true), 25);
  const std::string file = b.m.File("g.asc");
  EXPECT_EQ(b.m.Fatal(), std::vector<std::string>{DiagCapture::Line(
                             0, "In " + file + " is a too big hole at x/y = 5/5!")});
  EXPECT_EQ(RunLog(), "In " + file + " is a too big hole at x/y = 5/5\n!\n");
  // Beyond the grid's edge nothing is looked at; ring 10 is still searched, ring 11 not.
  for (int valueRow : {12, 13}) {
    SCOPED_TRACE(valueRow);
    // 13 rows are needed to place a value in ring 11 of a hole at row 2; the model of the other
    // tests has only 9.
    Model wide(30, 13);
    double** zone = wide.Grid();
    for (int row = 1; row <= 13; ++row)
      for (int col = 1; col <= 30; ++col)
        zone[row][col] = row == 2 && col == 2 ? 1 : kNodata;
    wide.table[1].data = zone;
    std::vector<std::vector<double>> rows(13, std::vector<double>(30, kNodata));
    // From row 2, ring d reaches down to row 2 + d. Row 12 is first reached by ring 10 and row 13
    // by ring 11, one too far.
    rows[valueRow - 1][valueRow - 1] = 42; // ring valueRow - 2 of the hole at row 2, column 2
    WriteFile(wide.File("far.asc"), AsciiGrid(Header(30, 13, 0, 0, 1, kNodata), rows));
    EXPECT_EQ(wide.Read(wide.File("far.asc"), grid, 1, true), valueRow == 12 ? 0 : 25);
    if (valueRow == 12) {
      EXPECT_EQ(grid[2][2], 42);
    }
  }
}

TEST_F(HoleFilling, Patterns) {
  const std::vector<std::string> basin = {
      ".........", ".zzzzzzz.", ".zzzzzzz.", ".zzzzzzz.", ".zzzzzzz.",
      ".zzzzzzz.", ".zzzzzzz.", ".zzzzzzz.", ".........",
  };
  // Values tell their place, 10 * row + col, so the number found in a filled hole names the cell
  // it was taken from: 45 is row 4, column 5.
  std::vector<std::tuple<int, int, double>> full;
  for (int row = 1; row <= 9; ++row)
    for (int col = 1; col <= 9; ++col)
      full.emplace_back(row, col, 10 * row + col);
  // Returns the full grid less the listed cells; Basin::Read then writes nodata for them.
  auto without = [&](std::vector<std::pair<int, int>> holes) {
    std::vector<std::tuple<int, int, double>> cells;
    for (auto& cell : full) {
      bool hole = false;
      for (auto [r, c] : holes)
        hole = hole || (std::get<0>(cell) == r && std::get<1>(cell) == c);
      if (!hole) cells.push_back(cell);
    }
    return cells;
  };
  // With holes at (4, 5) and (5, 5), the second takes 54 from its left. If it saw the already
  // filled cell above it, it would get 35. Masking outside the basin happens only when a hole was
  // found, and mode 2 takes the fill value even if neighbours are allowed.
  const struct Case {
    const char* what;
    std::vector<std::pair<int, int>> holes;
    int fillMode;
    bool fromNeighbours;
    double fillValue;
    long replaced;
    std::vector<std::tuple<int, int, double>> want; // cells checked after reading
  } cases[] = {
      {"no hole: the grid is not masked",
       {{1, 1}, {9, 9}},
       1,
       true,
       0,
       0,
       {{1, 1, kNodata}, {1, 2, 12}, {5, 5, 55}, {9, 8, 98}}},
      {"a hole from its neighbour, the grid masked",
       {{5, 5}},
       1,
       true,
       0,
       1,
       {{5, 5, 45}, {1, 2, kNodata}, {9, 8, kNodata}, {2, 2, 22}}},
      {"neighbouring holes look at the grid, not at each other",
       {{5, 5}, {4, 5}},
       1,
       true,
       0,
       2,
       {{4, 5, 35}, {5, 5, 54}}},
      {"a value of its own",
       {{5, 5}, {2, 8}},
       1,
       false,
       273.16,
       2,
       {{5, 5, 273.16}, {2, 8, 273.16}, {1, 1, kNodata}}},
      {"fill mode 2", {{3, 3}}, 2, true, -1.5, 1, {{3, 3, -1.5}, {3, 4, 34}, {9, 1, kNodata}}},
      {"holes outside the basin stay nodata",
       {{1, 5}, {5, 5}},
       2,
       false,
       0,
       1,
       {{1, 5, kNodata}, {5, 5, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Basin b(basin);
    double** grid = nullptr;
    ASSERT_EQ(b.Read(without(c.holes), grid, c.fillMode, c.fromNeighbours, c.fillValue), 0);
    for (auto [row, col, value] : c.want)
      EXPECT_EQ(grid[row][col], value) << "row " << row << ", col " << col;
    const std::string count = ": " + std::to_string(c.replaced) + " nodata values replaced!";
    const auto lines = b.m.diag.Lines();
    // The total is the last line of a read that filled something. Without a hole in the basin no
    // such line may appear.
    const bool reported = !lines.empty() && lines.back().find(count) != std::string::npos;
    EXPECT_EQ(reported, c.replaced > 0);
  }

  // A file with its own nodata value: its holes are found by it and end as the model's.
  Basin b(basin);
  double** grid = nullptr;
  // One value must serve the 48 other cells of the basin. The farthest, at row 8, column 8, meets
  // it in ring 7, still within the ten rings.
  ASSERT_EQ(b.Read({{5, 4, 3}}, grid, 1, true, 0, -99999), 0);
  EXPECT_EQ(grid[5][5], 3);
  EXPECT_EQ(grid[1][1], kNodata);
  EXPECT_EQ(grid[2][2], 3);
}

// --- GIF rasters -----------------------------------------------------------------------------

// The palette indices of a test image (see tests/data/gif/README.md).
std::vector<std::vector<int>> Indices(const std::string& name, int& width, int& height) {
  // The text file gives width and height first and then the indices row by row, so the check does
  // not rest on the GIF decoder it is meant to test.
  std::ifstream in(DataFile("gif/" + name + ".txt"));
  in >> width >> height;
  std::vector<std::vector<int>> rows(height, std::vector<int>(width));
  for (auto& row : rows)
    for (int& v : row)
      in >> v;
  return rows;
}

TEST(GridFiles, GifRasterOnTheModelGrid) {
  for (const char* name : {"magick_256colour", "pil_256colour_noise", "pil_2colour"}) {
    SCOPED_TRACE(name);
    int width = 0, height = 0;
    const auto indices = Indices(name, width, height);
    // Model cells on the image's cell centres; the model's nodata differs from -9999.
    Model m(width, height, 5000.5, 6000.5, 1, -1);
    // Without this call a GIF is refused. The origin lies half a cell from the model's corner,
    // which makes each model cell meet one raster cell exactly.
    m.object.SetGifGeoreference(nullptr, 5000, 6000, 1);
    double** grid = nullptr;
    ASSERT_EQ(m.Read(DataFile(std::string("gif/") + name + ".gif"), grid), 0);
    const modelobject& o = m.object;
    // A cell with index 255 (nodata) among the four raster cells of its interpolation, its
    // own, the one east, north and north-east (held at the edges), is nodata.
    auto index = [&](int row, int col) {
      // Rows above the first and columns beyond the last are held at the edge, and the result is
      // taken back to counting from 0.
      return indices[std::max(row, 1) - 1][std::min(col, width) - 1];
    };
    for (int row = 1; row <= height; ++row) {
      for (int col = 1; col <= width; ++col) {
        const int v = indices[row - 1][col - 1];
        // The value comes from the cell itself, but a nodata neighbour spoils it all the same: the
        // four cells go into one interpolation.
        const bool missing = v == 255 || index(row, col + 1) == 255 || index(row - 1, col) == 255 ||
                             index(row - 1, col + 1) == 255;
        // Index 0 is zero, 1 to 127 follow the first curve, 128 to 250 the second, and what lies
        // above is nodata, here -1.
        const double want = missing    ? -1
                            : v == 0   ? 0
                            : v <= 127 ? o.gif.f1 * std::exp(o.gif.x1 * v)
                            : v <= 250 ? o.gif.f2 * std::exp(o.gif.x2 * v)
                                       : -1;
        // Allows a few units in the last place, since exp and the interpolation may round
        // differently from the formula here.
        ASSERT_DOUBLE_EQ(grid[row][col], want) << "row " << row << ", col " << col;
      }
    }
  }
}

TEST(GridFiles, GifWithoutGeoreferenceOrDamaged) {
  Model m(10, 10);
  const std::string gif = DataFile("gif/pil_2colour.gif");
  double** grid = nullptr;
  EXPECT_EQ(m.Read(gif, grid), 22);
  EXPECT_EQ(grid, nullptr); // refused before anything was made
  ScratchDir dir("gif");
  const std::string damaged = dir.File("cut.gif");
  // 40 bytes keep the start of the file, by which it is still taken for a GIF, but not the whole
  // image.
  WriteFile(damaged, ReadFile(gif).substr(0, 40));
  // Needed to get as far as the damage: without a georeference the read would stop at the first
  // error again.
  m.object.SetGifGeoreference(nullptr, 0, 0, 1);
  EXPECT_EQ(m.Read(damaged, grid), 22);
  const auto lines = m.diag.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], DiagCapture::Line(0, "error reading GIF " + gif +
                                               " (no georeference: soil_model has set no GIF "
                                               "cell size and origin, so the image cannot be "
                                               "placed on the grid)"));
  // Only the beginning is compared, as what follows "unexpected end of file" is left open.
  EXPECT_NE(lines[1].find("error reading GIF " + damaged + " (unexpected end of file"),
            std::string::npos)
      << lines[1];
}

// --- real grids and GDAL ---------------------------------------------------------------------

// The real DEM of the test basin, parsed here on its own.
struct IndependentGrid {
  int ncols = 0, nrows = 0;
  double xll = 0, yll = 0, cellsize = 0, nodata = 0;
  std::vector<double> cells;
  // Uses the stream operators alone and nothing of the reader under test, so a mistake there
  // cannot hide in the expected values. It takes the labels unread and relies on six header lines
  // in this fixed order.
  explicit IndependentGrid(const std::string& path) {
    std::ifstream in(path);
    std::string label;
    in >> label >> ncols >> label >> nrows >> label >> xll >> label >> yll >> label >> cellsize >>
        label >> nodata;
    // Reads to the end and stores row after row from the north; the caller checks the number of
    // cells.
    for (double v; in >> v;)
      cells.push_back(v);
  }
};

TEST(GridFiles, RealBasinDem) {
  const std::string path = DataFile("basin/dem.asc");
  const IndependentGrid dem(path);
  ASSERT_EQ(dem.cells.size(), 222u * 219u);
  // Must repeat the measures of the file, or the read ends with code 24.
  Model m(222, 219, 738800, 4045500, 100);
  double** grid = nullptr;
  ASSERT_EQ(m.Read(path, grid), 0) << ::testing::PrintToString(m.diag.Lines());
  EXPECT_EQ(m.header[0], 222);
  EXPECT_EQ(m.header[1], 219);
  EXPECT_EQ(m.header[2], 738800);
  EXPECT_EQ(m.header[3], 4045500);
  EXPECT_EQ(m.header[4], 100);
  EXPECT_EQ(m.header[5], -9999);
  long valid = 0, independentValid = 0;
  for (int row = 1; row <= 219; ++row) {
    for (int col = 1; col <= 222; ++col) {
      // Rows and columns count from 1 in the grid and from 0 in the vector: row 2, column 1 is
      // cell 222.
      const double want = dem.cells[(row - 1) * 222 + (col - 1)];
      ASSERT_EQ(grid[row][col], want) << "row " << row << ", col " << col;
      // Each comparison adds 0 or 1. The two counts use the nodata of the model and that of the
      // file, and both must reach the known number of basin cells.
      valid += grid[row][col] != kNodata;
      independentValid += want != dem.nodata;
    }
  }
  EXPECT_EQ(valid, 15066);
  EXPECT_EQ(independentValid, 15066);
}

// One line of "gdal_translate -of XYZ": cell centre and value.
struct XyzCell {
  double x, y, value;
};

std::vector<XyzCell> GdalCells(const std::string& file) {
  std::vector<XyzCell> cells;
  std::istringstream in(ReadFile(file));
  // Stops at the first line that does not give three numbers; the number of cells is checked by
  // the caller.
  for (XyzCell c; in >> c.x >> c.y >> c.value;)
    cells.push_back(c);
  return cells;
}

// GDAL reads what we write (same geometry, same values), and we read what GDAL writes.
TEST(GridFiles, GridsExchangedWithGdal) {
  Model m(7, 5, 738800.5, 4045500.25, 12.5);
  double** grid = m.Grid();
  for (int row = 1; row <= 5; ++row)
    for (int col = 1; col <= 7; ++col)
      grid[row][col] = row == 3 && col == 4 ? kNodata : row * 100 + col + 0.25;
  // The values have at most five digits, such as 101.25, so the six digits of the text form hold
  // them exactly and the comparison can be strict.
  const std::string ours = m.File("ours.asc");
  m.object.WriteGrid(ours.c_str(), grid, true, false);

  const auto xyz = RunCommand("gdal_translate -q -of XYZ " + ShellQuote(ours) + " " +
                              ShellQuote(m.File("ours.xyz")));
  ASSERT_EQ(xyz.status, 0) << xyz.output;
  const auto cells = GdalCells(m.File("ours.xyz"));
  ASSERT_EQ(cells.size(), 35u);
  for (int row = 1; row <= 5; ++row) {
    for (int col = 1; col <= 7; ++col) {
      // The lines come from the north-west corner, row by row, in the order of our grid.
      const XyzCell& c = cells[(row - 1) * 7 + (col - 1)];
      EXPECT_NEAR(c.x, 738800.5 + (col - 0.5) * 12.5, 1e-6);
      // Our corner is the lower left one and rows count from the top, hence 5 - row. Row 5 has its
      // centre half a cell up, at 4045506.5, and row 1 at 4045556.5.
      EXPECT_NEAR(c.y, 4045500.25 + (5 - row + 0.5) * 12.5, 1e-6);
      EXPECT_EQ(c.value, grid[row][col]);
    }
  }
  const auto info = RunCommand("gdalinfo " + ShellQuote(ours));
  EXPECT_NE(info.output.find("Size is 7, 5"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("NoData Value=-9999"), std::string::npos) << info.output;

  // GDAL's own ASCII grid of the real DEM, through a GeoTIFF (of singles).
  const std::string tiff = m.File("dem.tif"), theirs = m.File("theirs.asc");
  // Joined by &&, so one status stands for both steps and the second runs only if the first
  // succeeded.
  const auto translate =
      RunCommand("gdal_translate -q -of GTiff " + ShellQuote(DataFile("basin/dem.asc")) + " " +
                 ShellQuote(tiff) + " && gdal_translate -q -of AAIGrid " + ShellQuote(tiff) + " " +
                 ShellQuote(theirs));
  ASSERT_EQ(translate.status, 0) << translate.output;
  const IndependentGrid dem(DataFile("basin/dem.asc"));
  Model basin(222, 219, 738800, 4045500, 100);
  double** read = nullptr;
  ASSERT_EQ(basin.Read(theirs, read), 0) << ::testing::PrintToString(basin.diag.Lines());
  for (int row = 1; row <= 219; ++row)
    for (int col = 1; col <= 222; ++col)
      ASSERT_EQ(read[row][col], torrix::AsSingle(dem.cells[(row - 1) * 222 + (col - 1)]))
          << "row " << row << ", col " << col;
}

// --- the text and byte level -----------------------------------------------------------------

TEST(GridFileText, NumbersAsScanfTakesThem) {
  // The whole word has to be a number: "1.5x" and "1,5" fail although they begin with one.
  // Infinity is a number when spelled out, but 1e999 is refused as an overflow. Refusing nan and
  // inf in cells is left to the grid reader.
  const struct {
    const char* word;
    bool number;
    double value;
  } cases[] = {
      {"12", true, 12},    {"-9999.00", true, -9999}, {"+2.5", true, 2.5},
      {"1e3", true, 1000}, {"-1.5E-2", true, -0.015}, {".5", true, 0.5},
      {"5.", true, 5},     {"inf", true, INFINITY},   {"-Infinity", true, -INFINITY},
      {"1.5x", false, 0},  {"abc", false, 0},         {"", false, 0},
      {"+-1", false, 0},   {"--1", false, 0},         {"1e999", false, 0},
      {"0x10", false, 0},  {"1,5", false, 0},         {"-", false, 0},
  };
  for (const auto& c : cases) {
    double value = 0;
    EXPECT_EQ(torrix::ParseNumber(c.word, value), c.number) << c.word;
    // What value holds after a refusal is left open, so it is compared only for the words that are
    // numbers.
    if (c.number) {
      EXPECT_EQ(value, c.value) << c.word;
    }
  }
  // Tested apart from the table because nan is not equal to itself.
  double nan = 0;
  EXPECT_TRUE(torrix::ParseNumber("nan", nan));
  EXPECT_TRUE(std::isnan(nan));

  // The text must give back the same double, while the two checks after it ask that no digits are
  // added beyond need: 4045500.25 and not a longer form.
  for (double v : {4045500.25, 1.0 / 120, 0.1, -9999.0, 1e-300, 123456789012345678.0})
    EXPECT_EQ(std::stod(torrix::RoundTripText(v)), v) << torrix::RoundTripText(v);
  EXPECT_EQ(torrix::RoundTripText(4045500.25), "4045500.25");
  EXPECT_EQ(torrix::RoundTripText(-9999), "-9999");
}

// Words cut by the block boundary come out whole; a word longer than a block in pieces.
TEST(GridFileText, ScannerAcrossBlocks) {
  ScratchDir dir("scan");
  std::string text;
  std::vector<std::string> words;
  for (int k = 0; k < 500; ++k) {
    // Words of differing length, at most nine characters, so that block borders fall at many
    // places within words and between them.
    words.push_back(std::to_string(k * 7919 % 100003) + (k % 3 ? ".25" : ""));
    // Mostly one blank; after every seventh word comes a line end with tab and carriage return, or
    // one followed by blanks.
    text += words.back() + (k % 7 ? " " : k % 2 ? "\t\r\n" : "\n   ");
  }
  WriteFile(dir.File("t"), text + "\n");
  // 64 and 65 shift the borders against the words from block to block, and 4096 holds a good part
  // of the text at once.
  for (std::size_t block : {64, 65, 100, 4096}) {
    torrix::FilePointer file(std::fopen(dir.File("t").c_str(), "rb"));
    torrix::TextScanner scanner(file.get(), block);
    std::string_view word;
    for (const std::string& want : words) {
      ASSERT_TRUE(scanner.NextWord(word)) << block;
      ASSERT_EQ(word, want) << block;
    }
    // Asked twice, as the end has to stay the end for a caller that asks again.
    EXPECT_FALSE(scanner.NextWord(word));
    EXPECT_FALSE(scanner.NextWord(word));
  }
  // 150 characters are more than two blocks of 64, so this word cannot be held in one piece.
  WriteFile(dir.File("long"), std::string(150, '7') + " 1");
  torrix::FilePointer file(std::fopen(dir.File("long").c_str(), "rb"));
  torrix::TextScanner scanner(file.get(), 64);
  std::string_view word;
  std::string joined;
  int pieces = 0;
  // The "1" marks where the long word is over; its own pieces consist of sevens and cannot be
  // mistaken for it.
  while (scanner.NextWord(word) && word != "1") {
    joined += word;
    ++pieces;
  }
  EXPECT_EQ(joined, std::string(150, '7'));
  EXPECT_GT(pieces, 1);
}

TEST(GridFileText, OffsetsAreSixtyFourBit) {
  // Counts values and not bytes, after the twelve of the header: row 3 of 5 columns begins at 12 +
  // 2 * 5 = 22.
  EXPECT_EQ(torrix::GridValueIndex(1, 5), 12);
  EXPECT_EQ(torrix::GridValueIndex(3, 5), 22);
  // Row 2, column 1 has 3 cells before it. The last argument is the highest index within a cell,
  // so 2 means 3 values each: 12 + 3 * 3 = 21.
  EXPECT_EQ(torrix::StackValueIndex(2, 1, 3, 2), 21);
  // A stack of 100000 x 100000 cells and 51 values per cell.
  EXPECT_EQ(torrix::StackValueIndex(100000, 100000, 100000, 50), 509999999961LL);
}

} // namespace
