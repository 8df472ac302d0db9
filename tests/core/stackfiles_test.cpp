// Stack files: round trips in every form, the layout, the measure check and the header
// checks that come before anything is allocated.
#include "core/gridfile.h"
#include "core/modelobject.h"
#include "tests/support/diagcapture.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

namespace {

using torrix::test::DiagCapture;
using torrix::test::ReadFile;
using torrix::test::ScratchDir;
using torrix::test::ThrownCode;
using torrix::test::WriteFile;

// Exact in single precision too, so headers of either width can carry it. MeasureCheck shows that
// a binary file with another value in this place is not recognised.
constexpr double kNodata = -9999.0;

// A component on a domain of its own; the stacks it makes are freed with it.
struct Model {
  // Declared ahead of object, whose initialiser takes diag.Stream(); members are built in this
  // order and destroyed in reverse, so the stream outlives the component.
  DiagCapture diag;
  ScratchDir dir{"stacks"};
  modelobject object{diag.Stream(), "",      false,   false, "",     "",
                     nullptr,       nullptr, nullptr, 0,     nullptr};
  // Owns the stacks that Stack makes and Read receives; the destructor frees them over rows 1 to
  // nrows. A test that nulls a row pointer has to put it back first, or that row's memory could no
  // longer be reached.
  std::vector<double***> stacks;

  Model(int ncols, int nrows, double xll, double yll, double cellsize) {
    object.name = "unsatzon_model";
    object.ncols = ncols;
    object.nrows = nrows;
    object.firstRow = 1;
    object.lastRow = nrows;
    object.xllcorner = xll;
    object.yllcorner = yll;
    object.cellsize = cellsize;
    object.nodata = kNodata;
  }
  ~Model() {
    for (double*** s : stacks)
      object.Free3DMatrix(s, 1, object.nrows);
  }
  std::string File(const std::string& name) const { return dir.File(name); }
  // numlevels is the highest level index, not a count: levels 0 to numlevels exist, so 2 gives
  // three values per cell.
  double*** Stack(int numlevels) {
    stacks.push_back(
        object.Alloc3DMatrix(1, object.nrows, 1, object.ncols, numlevels, object.nrows));
    return stacks.back();
  }
  // ReadStack; the code thrown, 0 on success.
  int Read(const std::string& file, double***& stack, int& numlevels) {
    // Cleared first, so that a non-null stack after the call can only come from ReadStack. The
    // tests use this to tell a refusal in the header from a failure in the data.
    stack = nullptr;
    const int code = ThrownCode([&] { numlevels = object.ReadStack(file.c_str(), &stack, false); });
    // Registered whatever the code, because a read that fails in the data still hands out its
    // partly filled stack.
    if (stack) stacks.push_back(stack);
    return code;
  }
  std::vector<std::string> Fatal() const { return diag.Lines(0); }
};

// Raw values in the machine's byte order without separators, 8 bytes each, or 4 when single is
// set.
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

TEST(StackFiles, RoundTripInEveryForm) {
  // The measures also test how a single-precision header compares with the component's doubles.
  // 4045500.25 just survives, since floats between 2^21 and 2^22 lie 0.25 apart, while 1/120 and
  // 0.3 are rounded and must still be accepted.
  const struct Geometry {
    const char* what;
    int ncols, nrows, numlevels;
    double xll, yll, cellsize;
  } geometries[] = {
      {"UTM, 7-digit northing, three layers", 4, 3, 2, 738800.5, 4045500.25, 100},
      {"1/120 degree cells, level 0 only", 5, 2, 0, -10.5, 35.0 + 1.0 / 120, 1.0 / 120},
      {"a single cell of many levels", 1, 1, 30, 0, 0, 0.3},
  };
  const struct Form {
    const char* what;
    bool ascii, doublePrecision;
  } forms[] = {{"ascii", true, false}, {"double", false, true}, {"single", false, false}};
  for (const Geometry& g : geometries) {
    for (const Form& f : forms) {
      SCOPED_TRACE(std::string(g.what) + ", " + f.what);
      Model m(g.ncols, g.nrows, g.xll, g.yll, g.cellsize);
      double*** stack = m.Stack(g.numlevels);
      // Text keeps every bit; singles keep quarters.
      auto value = [&](int row, int col, int level) {
        // Row 1, column 1, level 1 gives 115 / 4 = 28.75, which a float holds exactly. Adding 0.1
        // / 2 makes 28.8, which has no finite binary form, so a bit lost in text or doubles shows
        // up.
        const double quarters = std::ldexp(row * 97 + col * 13 + level * 5, -2);
        return f.doublePrecision || f.ascii ? quarters + 0.1 / (level + 1) : quarters;
      };
      for (int row = 1; row <= g.nrows; ++row)
        for (int col = 1; col <= g.ncols; ++col)
          for (int level = 0; level <= g.numlevels; ++level)
            stack[row][col][level] = value(row, col, level);
      // One file name serves the three forms and Read is told nothing about them, so ReadStack has
      // to find the form from the content.
      m.object.WriteStack(m.File("s").c_str(), stack, g.numlevels, f.ascii, f.doublePrecision);
      double*** back = nullptr;
      int numlevels = -1;
      ASSERT_EQ(m.Read(m.File("s"), back, numlevels), 0)
          << ::testing::PrintToString(m.diag.Lines());
      EXPECT_EQ(numlevels, g.numlevels);
      for (int row = 1; row <= g.nrows; ++row)
        for (int col = 1; col <= g.ncols; ++col)
          for (int level = 0; level <= g.numlevels; ++level)
            ASSERT_EQ(back[row][col][level], value(row, col, level))
                << "row " << row << ", col " << col << ", level " << level;
      EXPECT_TRUE(m.Fatal().empty());
    }
  }
}

TEST(StackFiles, Layout) {
  Model m(3, 2, 100, 200, 25);
  double*** stack = m.Stack(2);
  for (int row = 1; row <= 2; ++row)
    for (int col = 1; col <= 3; ++col)
      for (int level = 0; level <= 2; ++level)
        stack[row][col][level] = 100 * row + 10 * col + level;
  m.object.WriteStack(m.File("s.bin").c_str(), stack, 2, false, true);
  const std::string bytes = ReadFile(m.File("s.bin"));
  ASSERT_EQ(bytes.size(), 240u); // 96 + 3 x 2 x 3 x 8
  // Offsets count in doubles: 12 header values plus the 3 cells of 3 levels in row 1 make 21, so
  // levels vary fastest, then columns, then rows. memcpy avoids reading a double from a byte
  // buffer that may not be aligned for it.
  double v = 0;
  std::memcpy(&v, bytes.data() + 21 * 8, 8); // row 2, column 1, level 0
  EXPECT_EQ(v, 210);
  std::memcpy(&v, bytes.data() + 11 * 8, 8);
  EXPECT_EQ(v, 2); // numlevels

  // Text: twelve header lines, then one value per line; a null row as nodata.
  double** row2 = stack[2];
  stack[2] = nullptr;
  m.object.WriteStack(m.File("s.txt").c_str(), stack, 2, true, false);
  stack[2] = row2;
  std::istringstream text(ReadFile(m.File("s.txt")));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);)
    lines.push_back(line);
  ASSERT_EQ(lines.size(), 12u + 18u);
  EXPECT_EQ(lines[0], "stack_ncols\t3");
  EXPECT_EQ(lines[4], "cs\t25");
  EXPECT_EQ(lines[11], "numlevels\t2");
  EXPECT_EQ(lines[12], "110");
  EXPECT_EQ(lines[14], "112");
  // Row 1 takes lines[12] to lines[20], so this and lines[29] are the first and last values of the
  // null row.
  EXPECT_EQ(lines[21], "-9999");
  EXPECT_EQ(lines[29], "-9999");
}

// The bytes of a binary stack, whatever the stack's memory looks like: cells whose levels lie
// one after the other (as a stack of its own level count is made), a stack made with more
// levels than are written, missing rows, no stack at all; over an older, longer file.
TEST(StackFiles, BinaryBytesWhateverTheMemory) {
  const int ncols = 3, nrows = 4, numlevels = 2;
  const struct Case {
    const char* what;
    int madeLevels; // levels the stack is made with, beyond level 0
    int missingRow; // 0: none
    bool noStack;
    bool single;
  } cases[] = {
      {"levels one after the other", 2, 0, false, false},
      {"more levels made than written", 5, 0, false, false},
      {"a missing row", 2, 3, false, false},
      {"a missing row, more levels made", 5, 1, false, false},
      {"no stack", 2, 0, true, false},
      {"singles", 2, 2, false, true},
  };
  for (const Case& c : cases) {
    Model m(ncols, nrows, 10, 20, 5);
    double*** stack = m.Stack(c.madeLevels);
    // The header in file order: the measures, nodata, five statistics fields that are written as 0
    // whatever the data, and the level count.
    std::vector<double> expected = {ncols, nrows, 10, 20, 5, kNodata, 0, 0, 0, 0, 0, numlevels};
    for (int row = 1; row <= nrows; ++row)
      for (int col = 1; col <= ncols; ++col)
        for (int level = 0; level <= c.madeLevels; ++level) {
          const double v = 1000 * row + 10 * col + level + 0.125;
          stack[row][col][level] = v;
          // With five levels made, levels 3 to 5 are filled but not expected, so a writer that
          // copied a cell's whole memory would be caught.
          if (level <= numlevels)
            expected.push_back(c.noStack || row == c.missingRow ? kNodata : v);
        }
    // Row pointers begin at 1, so without a missing row the index is raised to 1, and kept is then
    // not used.
    double** kept = stack[std::max(c.missingRow, 1)];
    if (c.missingRow) stack[c.missingRow] = nullptr;
    const std::string file = m.File("s.bin");
    // The real output is at most 96 + 4 x 3 x 3 x 8 = 384 bytes, so old bytes left behind would
    // break the comparison.
    WriteFile(file, std::string(5000, 'x'));
    m.object.WriteStack(file.c_str(), c.noStack ? nullptr : stack, numlevels, false, !c.single);
    if (c.missingRow) stack[c.missingRow] = kept;
    EXPECT_EQ(ReadFile(file), Bytes(expected, c.single)) << c.what;
  }
}

// An older, longer file of the same name is cut to the new length.
TEST(StackFiles, OutputReplacesALongerFile) {
  for (bool ascii : {false, true}) {
    Model m(2, 2, 0, 0, 1);
    const std::string file = m.File(ascii ? "s.txt" : "s.bin");
    WriteFile(file, std::string(100000, 'x'));
    double*** stack = m.Stack(1);
    m.object.WriteStack(file.c_str(), stack, 1, ascii, true);
    // Only the binary length is known in advance; the text form just has to read back.
    if (!ascii) {
      EXPECT_EQ(std::filesystem::file_size(file), 96u + 2 * 2 * 2 * 8);
    }
    double*** back = nullptr;
    int numlevels = 0;
    EXPECT_EQ(m.Read(file, back, numlevels), 0);
  }
}

TEST(StackFiles, MeasureCheck) {
  // Half a metre off: refused for a stack, although a grid would take it.
  Model m(3, 2, 100, 200, 25);
  const std::string file = m.File("s.bin");
  // Two values for each of the 6 cells match numlevels 1, so xll is the only thing wrong with the
  // file.
  WriteFile(file, Bytes({3, 2, 100.5, 200, 25, kNodata, 0, 0, 0, 0, 0, 1}, false) +
                      Bytes(std::vector<double>(12, 1.0), false));
  double*** stack = nullptr;
  int numlevels = 0;
  EXPECT_EQ(m.Read(file, stack, numlevels), 24);
  EXPECT_EQ(stack, nullptr);
  // Each pair holds the component's value, then the file's, here 100 against 100.5. The line above
  // the pairs shows the last 35 characters of the path, or the whole of a shorter one.
  EXPECT_EQ(m.Fatal(), std::vector<std::string>{DiagCapture::Line(
                           0, file + " has not the specified grid measures (in unsatzon_model)\n" +
                                  " " + file.substr(file.size() > 35 ? file.size() - 35 : 0) +
                                  "\n3 3\n2 2\n100 100.5\n200 200\n25 25\n-9999 -9999\n")});

  // The nodata value is not compared in text; a binary stack must carry -9999.
  Model n(1, 1, 0, 0, 1);
  WriteFile(n.File("s.txt"), "stack_ncols 1\nnrows 1\nxll 0\nyll 0\ncs 1\nnodata -1\n"
                             "cnt 0\nmin 0\nmax 0\nsum 0\naverage 0\nnumlevels 1\n5\n6\n");
  ASSERT_EQ(n.Read(n.File("s.txt"), stack, numlevels), 0);
  EXPECT_EQ(numlevels, 1);
  EXPECT_EQ(stack[1][1][1], 6);
  // The 14 doubles are the right length for one cell with levels 0 and 1, so the nodata value -1
  // alone makes the form unrecognisable.
  WriteFile(n.File("s.bin"), Bytes({1, 1, 0, 0, 1, -1, 0, 0, 0, 0, 0, 1, 5, 6}, false));
  EXPECT_EQ(n.Read(n.File("s.bin"), stack, numlevels), 22);
  EXPECT_EQ(n.Fatal().back(),
            DiagCapture::Line(0, "could not recognise file format (ascii, double or double) for "
                                 "stack " +
                                     n.File("s.bin")));
}

// The header is checked before it sizes the stack: nothing is allocated for a level count
// the file cannot hold, and a text header must be complete.
TEST(StackFiles, HeaderChecks) {
  const std::string ascii = "stack_ncols 2\nnrows 1\nxll 0\nyll 0\ncs 1\nnodata -9999\n"
                            "cnt 0\nmin 0\nmax 0\nsum 0\naverage 0\n";
  // levels goes into the header as given, while values sets how much data really follows, so the
  // two can contradict each other. levels is a double so that 1e12 and NaN can be written.
  auto binary = [](double levels, std::size_t values, bool single) {
    std::vector<double> v = {2, 1, 0, 0, 1, kNodata, 0, 0, 0, 0, 0, levels};
    v.resize(12 + values, 1.0);
    return Bytes(v, single);
  };
  // The limit follows from the file size: 128 bytes less the 96 of the header leave 4 doubles, 2
  // for each of the 2 cells, so numlevels may be 1 at most. With singles, 64 less 48 leaves 4
  // floats and the same limit. NaN needs care because it compares false with every bound. The 40
  // characters of the cut text end just after the n of nodata, hence value #6.
  const struct Case {
    const char* what;
    std::string content;
    // Empty for the cut binary header, whose 80 bytes hold ten of the twelve values; the message
    // then ends with the file name.
    std::string message; // after the file name
  } cases[] = {
      {"level count beyond the file", binary(1e12, 4, false),
       ": numlevels 1e+12 does not fit the file: its 128 bytes hold at most 2 value(s) per cell "
       "(2 x 1 cells)"},
      {"one level more than the file holds", binary(2, 4, true),
       ": numlevels 2 does not fit the file: its 64 bytes hold at most 2 value(s) per cell "
       "(2 x 1 cells)"},
      {"negative level count", binary(-1, 4, false),
       ": numlevels -1 does not fit the file: its 128 bytes hold at most 2 value(s) per cell "
       "(2 x 1 cells)"},
      {"level count not a number", binary(NAN, 4, false),
       ": numlevels nan does not fit the file: its 128 bytes hold at most 2 value(s) per cell "
       "(2 x 1 cells)"},
      {"text level count beyond the file", ascii + "numlevels 5000\n1\n2\n",
       ": numlevels 5000 does not fit the file: its 105 bytes hold at most 1 value(s) per cell "
       "(2 x 1 cells)"},
      {"text header cut short", ascii.substr(0, 40),
       ": header value #6 is missing or not a number"},
      {"text header value not a number", ascii + "numlevels many\n1\n2\n",
       ": header value #12 is missing or not a number"},
      {"binary header cut short", binary(1, 0, false).substr(0, 80), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Model m(2, 1, 0, 0, 1);
    const std::string file = m.File("s");
    WriteFile(file, c.content);
    double*** stack = nullptr;
    int numlevels = 0;
    EXPECT_EQ(m.Read(file, stack, numlevels), 22);
    EXPECT_EQ(stack, nullptr);
    EXPECT_EQ(m.Fatal(), std::vector<std::string>{
                             DiagCapture::Line(0, "error reading from " + file + c.message)});
  }
}

TEST(StackFiles, DataAndOpenErrors) {
  Model m(2, 1, 0, 0, 1);
  const std::string file = m.File("s.txt");
  // The header is complete, so the failure comes from the data: 1, 2 and 3 fill column 1, 4 is
  // level 0 of column 2, and "five" stands at its level 1.
  WriteFile(file, "stack_ncols 2\nnrows 1\nxll 0\nyll 0\ncs 1\nnodata -9999\n"
                  "cnt 0\nmin 0\nmax 0\nsum 0\naverage 0\nnumlevels 2\n1\n2\n3\n4\nfive\n6\n");
  double*** stack = nullptr;
  int numlevels = 0;
  EXPECT_EQ(m.Read(file, stack, numlevels), 22);
  EXPECT_EQ(stack[1][1][2], 3); // a partly read stack keeps what was read
  EXPECT_EQ(m.Fatal(),
            std::vector<std::string>{DiagCapture::Line(0, "error reading ascii stack " + file +
                                                              "at row 1, column 2, level 1")});

  Model n(2, 1, 0, 0, 1);
  n.object.gridFiles.InitialStateDirectory = n.dir.Path() + "/";
  EXPECT_EQ(n.Read("absent.stk", stack, numlevels), 21);
  EXPECT_EQ(n.Fatal(), std::vector<std::string>{
                           DiagCapture::Line(0, "error opening " + n.File("absent.stk"))});

  double*** s = n.Stack(1);
  // Neither directory exists, so opening fails with 26; an output that opens but cannot take the
  // data gives 18 instead.
  const std::string missing = n.File("no/dir/s");
  EXPECT_EQ(ThrownCode([&] { n.object.WriteStack(missing.c_str(), s, 1, true, false); }), 26);
  // On Linux /dev/full opens normally and refuses the data with a no-space error. An output this
  // small may sit in a buffer until it is flushed or closed, so an error that appears only then
  // has to be noticed too, in both forms.
  EXPECT_EQ(ThrownCode([&] { n.object.WriteStack("/dev/full", s, 1, false, true); }), 18);
  EXPECT_EQ(ThrownCode([&] { n.object.WriteStack("/dev/full", s, 1, true, true); }), 18);
}

} // namespace
