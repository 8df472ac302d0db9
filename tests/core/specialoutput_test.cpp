// Special output on a small basin: point tables of grids and stacks, their buffered rows, the
// section's errors, and which grids the section may name.
#include "core/specialoutput.h"

#include "core/gridtable.h"
#include "core/runsettings.h"
#include "tests/support/diagcapture.h"
#include "tests/support/modulecontext.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using torrix::test::ContextFor;
using torrix::test::DiagCapture;
using torrix::test::ReadFile;
using torrix::test::ScratchDir;
using torrix::test::ThrownCode;

constexpr double N = -9999.0;

// A basin of 4 rows x 5 cells of 100 m, lower-left corner (1000, 2000), decomposed for one
// process ("MPIRegions" 0 on every valid cell), with a grid-table entry per registered grid.
//
//          x: 1000  1100  1200  1300  1400  1500
//   y 2400  row 1   N     .     .     .     .
//   y 2300  row 2   .     .     .     .     .
//   y 2200  row 3   .     .     N     .     .
//   y 2100  row 4   .     .     .     .     N
//   y 2000
struct PointBasin {
  static constexpr int kRows = 4, kCols = 5;
  // A module logs to this stream, reads the grids and, on release, may still write rows into the
  // scratch directory. Tests therefore declare the basin before the module, so that the module is
  // destroyed first.
  DiagCapture diag;
  ScratchDir dir{"special"};
  // Sized once and never resized, because settings.gridTable holds a raw pointer to its first
  // entry, which a reallocation would leave dangling.
  std::vector<gridentry> table = std::vector<gridentry>(kGridTableSize);
  memory_handling memory;
  std::vector<int> zoneIndex{0, 1};
  torrix::RunSettings settings;
  std::vector<double**> grids;
  std::vector<double***> stacks;
  int next = 1; // next free grid-table entry

  PointBasin() {
    // This array counts from 0 while the matrices run from 1, hence the shift by one in the loop
    // below. It has to match the map above the struct, since the expected rows in the tests depend
    // on which cells are nodata.
    const double zones[kRows][kCols] = {
        {N, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, N, 1, 1}, {1, 1, 1, 1, N}};
    double** zoneGrid = Grid("[zone_grid]");
    double** owners = Grid("MPIRegions");
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        zoneGrid[r][c] = zones[r - 1][c - 1];
        // Cells outside the basin have nodata in place of an owner. The exact comparison with N
        // works because both sides come from the same constant.
        owners[r][c] = zones[r - 1][c - 1] == N ? N : 0.0;
      }
    // The returned pointer can be dropped here: Grid records the matrix for release and stores it
    // in the settings.
    Grid("MPIHelper");
    // The settings point into this object's own vectors. A copy of the basin would keep pointing
    // at the original, and both destructors would free the same matrices, so pass it by reference.
    settings.gridTable = table.data();
    settings.zoneIndex = zoneIndex.data();
    settings.zoneCount = 1;
    settings.maxZoneCode = 1;
    settings.ncols = kCols;
    settings.nrows = kRows;
    settings.firstRow = 1;
    settings.lastRow = kRows;
    // With 100 m cells these corners give x from 1000 to 1500 and y from 2000 to 2400, row 1 being
    // the topmost. The point (1150, 2350) thus falls in column 2, row 1, which the tests use as
    // their standard point.
    settings.xllcorner = 1000.0;
    settings.yllcorner = 2000.0;
    settings.cellsize = 100.0;
    settings.nodata = N;
    settings.endDate = {24, 31, 12, 2001};
    // The trailing slash is needed because the file name from the control file is appended
    // directly to this string.
    settings.DefaultOutputDirectory = dir.Path() + "/";
  }
  // The bounds given here must be the ones used for allocation in Grid and Stack. The matrices
  // belong to the basin; the table and the settings only refer to them.
  ~PointBasin() {
    for (double** g : grids)
      memory.FreeMatrix(g, 1, kRows, 1, kCols);
    for (double*** s : stacks)
      memory.Free3DMatrix(s, 1, kRows);
  }
  // Allocates a matrix indexed from 1 and registers it under the next free table entry. The
  // constructor already takes entries 1 to 3, so a test's first grid gets entry 4. Tests register
  // their grids before they call Make.
  double** Grid(const std::string& name) {
    double** g = memory.AllocMatrix(1, kRows, 1, kCols, kRows);
    grids.push_back(g);
    table[next].registryName = name;
    table[next].fileName = name;
    table[next].data = g;
    table[next].firstRow = 1;
    table[next].lastRow = kRows;
    ++next;
    // The decomposition's grids reach a module with the run settings, as the application's.
    if (name == "MPIRegions") settings.MPIRegions = g;
    if (name == "MPIHelper") settings.MPIHelper = g;
    return g;
  }
  // The levels run from 0 to levels inclusive, so a stack made with 3 has four values per cell and
  // level 4 is the first one beyond it.
  double*** Stack(const std::string& name, int levels) {
    double*** s = memory.Alloc3DMatrix(1, kRows, 1, kCols, levels, kRows);
    stacks.push_back(s);
    table[next].registryName = name;
    table[next].fileName = name;
    table[next].stack = s;
    table[next].levelCount = levels;
    table[next].firstRow = 1;
    table[next].lastRow = kRows;
    ++next;
    return s;
  }
  // The module of a control file whose section holds body after the two module entries.
  // *thrown: the code the module base threw (then the result is null).
  std::unique_ptr<SpecialOutputClass> Make(const std::string& body, int* status, int subSteps = 3,
                                           int* thrown = nullptr) {
    // ControlFile() below must build the same name, since tests compare messages that quote this
    // path.
    const std::string file = dir.File("control.txt_0.$$$");
    // Five lines come before body, so line n of body is line n + 5 of the control file; messages
    // that quote a line number depend on this. The section in front makes the module search for
    // its own header instead of starting at the top.
    torrix::test::WriteFile(file,
                            "[other]\n1\n[special_output]\n1 flow control\n60 time step\n" + body);
    std::unique_ptr<SpecialOutputClass> module;
    // If the constructor throws, the assignment does not happen and the pointer stays null. Errors
    // in the section take another way: they arrive through *status, with a module still returned.
    const int code = ThrownCode([&] {
      module = std::make_unique<SpecialOutputClass>(
          status, ContextFor(diag.Stream(), "special_output", file, settings), subSteps);
    });
    if (thrown) *thrown = code;
    return module;
  }
  std::string ControlFile() const { return dir.File("control.txt_0.$$$"); }
  std::string Output(const std::string& name) const { return ReadFile(dir.File(name)); }
};

// Grid value at a sample stamp: the stamp in the hundreds, the cell in the tens and ones.
void Fill(double** g, int stamp) {
  for (int r = 1; r <= PointBasin::kRows; ++r)
    for (int c = 1; c <= PointBasin::kCols; ++c)
      g[r][c] = 100.0 * stamp + 10 * r + c;
}
// The same plus a quarter per level.
void Fill(double*** s, int levels, int stamp) {
  for (int r = 1; r <= PointBasin::kRows; ++r)
    for (int c = 1; c <= PointBasin::kCols; ++c)
      for (int l = 0; l <= levels; ++l)
        s[r][c][l] = 100.0 * stamp + 10 * r + c + 0.25 * l;
}

// Points: inside (1150, 2350) = column 2, row 1; on the vertical edge x = 1300 (the cell on
// the left, column 3) at row 2; on the horizontal edge y = 2200 (the cell above, row 2) in
// column 5; on the nodata cell column 3, row 3; on the lower edge y = 2000 (row 4), column 1.
// The header word and the file name hold the text "ID", which is not the key.
const char* kPointFile =
    "numfiles = 1;\n"
    "points {\n"
    "  header = Q_per_ID;\n"
    "  filename = IDpoints.txt;\n"
    "  entity { ID = discharge; Symbol = Q;\n"
    "           Xcoords = 1150, 1300, 1420, 1250, 1100;\n"
    "           Ycoords = 2350 2250\t2200, 2150,2000; }\n"
    "  entity {\n"
    "    ID = baseflow; Symbol = BF; Xcoords = 1150, 1420; Ycoords = 2350, 2200;\n"
    "  }\n"
    "  entity { ID = soil_moisture; Symbol = SM; Xcoords = 1150, 1300, 1100;\n"
    "           Ycoords = 2350, 2250, 2000; Level = 0, 3, 4; }\n"
    "  entity { ID = Percolation; Symbol = PC; Xcoords = 1300, 1300; Ycoords = 2250, 2250;\n"
    "           Level = 2, 9; }\n"
    "  entity { ID = not_registered; Symbol = NR; Xcoords = 1150; Ycoords = 2350; }\n"
    "}\n";

// A column is named symbol/column/row in the first line and symbol/x/y in the third, with the
// level added for stacks; the section's header word stands between them. Columns follow the order
// of entities and their points: 5 + 2 + 3 + 2 + 1 = 13. Points that yield no data keep their
// column.
const char* kPointHeader =
    "YY\tMM\tDD\tHH\tQ/2/1\tQ/3/2\tQ/5/2\tQ/3/3\tQ/1/4\tBF/2/1\tBF/5/2\tSM/2/1/0\tSM/3/2/3\t"
    "SM/1/4/4\tPC/3/2/2\tPC/3/2/9\tNR/2/1\n"
    "Q_per_ID\n"
    "YY\tMM\tDD\tHH\tQ/1150/2350\tQ/1300/2250\tQ/1420/2200\tQ/1250/2150\tQ/1100/2000\t"
    "BF/1150/2350\tBF/1420/2200\tSM/1150/2350/0\tSM/1300/2250/3\tSM/1100/2000/4\t"
    "PC/1300/2250/2\tPC/1300/2250/9\tNR/1150/2350\n";

TEST(SpecialOutput, PointTablesOfGridsAndStacksWithAndWithoutSubStepSums) {
  struct Case {
    const char* what;
    int subSteps;
    // For step 1 with three sub-steps, BF/2/1 is 1112 + 1212 + 1312 = 3636 and PC/3/2/2 is 1123.5
    // + 1223.5 + 1323.5 = 3670.5. With one sub-step the same columns hold 1012 and 1023.5, the
    // values at stamp 10.
    std::string rows;
  } cases[] = {
      // Sums over 3 sub-steps of "baseflow" and "Percolation": stamps 11 + 12 + 13 (step 1),
      // 21 + 22 + 23 (step 2); the others take the end of the step (stamps 10, 20). A level
      // beyond the stack, a cell without owner and an unregistered grid give -9999, also in a
      // sum.
      {"three sub-steps", 3,
       "2001\t1\t1\t1\t1012\t1023\t1025\t-9999\t1041\t3636\t3675\t1012\t1023.75\t-9999\t3670.5\t"
       "-9999\t-9999\n"
       "2001\t1\t1\t2\t2012\t2023\t2025\t-9999\t2041\t6636\t6675\t2012\t2023.75\t-9999\t6670.5\t"
       "-9999\t-9999\n"},
      // With one sub-step nothing is summed: every entity takes the end of the step.
      {"one sub-step", 1,
       "2001\t1\t1\t1\t1012\t1023\t1025\t-9999\t1041\t1012\t1025\t1012\t1023.75\t-9999\t1023.5\t"
       "-9999\t-9999\n"
       "2001\t1\t1\t2\t2012\t2023\t2025\t-9999\t2041\t2012\t2025\t2012\t2023.75\t-9999\t2023.5\t"
       "-9999\t-9999\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PointBasin basin;
    double** discharge = basin.Grid("discharge");
    double** baseflow = basin.Grid("baseflow");
    // Three levels here make the section's requests for levels 4 and 9 fall beyond the stacks.
    double*** moisture = basin.Stack("soil_moisture", 3);
    double*** percolation = basin.Stack("Percolation", 3);
    int status = -1;
    auto module = basin.Make(kPointFile, &status, c.subSteps);
    ASSERT_TRUE(module);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(module->files.size(), 1u);
    EXPECT_EQ(module->files[0]->valueCount, 13u);
    // The buffer holds whole rows only: a row of 13 values counts as 40 + 104 = 144 bytes, which
    // gives 14563 rows.
    EXPECT_EQ(module->files[0]->capacity, 2097152 / (40 + 8 * 13));
    // The control file is needed only while the section is read, so it is already closed once the
    // constructor returns.
    EXPECT_EQ(module->controlFile, nullptr);
    // The header is written at once, the rows when they are flushed.
    EXPECT_EQ(basin.Output("IDpoints.txt"), kPointHeader);

    for (int step = 1; step <= 2; ++step) {
      for (int i = 1; i <= c.subSteps; ++i) {
        // Sub-step stamps (11, 12, 13) differ from the end-of-step stamp (10), so a value read at
        // the wrong moment shows up in the row.
        Fill(discharge, 10 * step + i);
        Fill(baseflow, 10 * step + i);
        Fill(moisture, 3, 10 * step + i);
        Fill(percolation, 3, 10 * step + i);
        // The flag true marks a sub-step call, which adds to the sums but completes no row. With
        // one sub-step this call still comes, at stamp 11, and must leave no trace: the expected
        // baseflow is 1012, not 1112.
        module->Collect(step, 1, 1, 2001, true, i);
      }
      Fill(discharge, 10 * step);
      Fill(baseflow, 10 * step);
      Fill(moisture, 3, 10 * step);
      Fill(percolation, 3, 10 * step);
      // The call with false closes the step and adds one row to the buffer. It has to follow the
      // sub-step calls of the same step, whose sums go into that row.
      module->Collect(step, 1, 1, 2001, false, 0);
    }
    EXPECT_EQ(basin.Output("IDpoints.txt"), kPointHeader);
    module->FlushBuffers();
    EXPECT_EQ(basin.Output("IDpoints.txt"), std::string(kPointHeader) + c.rows);
    EXPECT_EQ(module->files[0]->rowCount, 0);
    // That this flush and the one within DeleteModule write nothing is checked further down: the
    // log has a single "write" line.
    module->FlushBuffers(); // nothing more to write
    module->DeleteModule();
    EXPECT_TRUE(module->files.empty());
    EXPECT_EQ(basin.Output("IDpoints.txt"), std::string(kPointHeader) + c.rows);

    const std::string file = basin.dir.File("IDpoints.txt");
    const std::vector<std::string> lines = basin.diag.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], DiagCapture::Line(4, "initializing module special_output"));
    // Only the start is compared, because the text after "compiled at" depends on the build.
    EXPECT_EQ(lines[1].rfind("\t<line level=\"4\" description= \"file teilmod, compiled at ", 0),
              0u);
    // The entity of a grid that is not registered, on line 20 of the control file (five lines
    // in front of the section body).
    EXPECT_EQ(lines[2],
              DiagCapture::Line(2, "[special_output], entity \"not_registered\" at line 20 "
                                   "of " +
                                       basin.ControlFile() +
                                       ": no grid or stack of that name is registered; "
                                       "its 1 column in " +
                                       file + " hold -9999"));
    // 2 rows x 8 x (13 + 4) bytes; no "deleting module" line.
    EXPECT_EQ(lines[3], DiagCapture::Line(4, "write " + file + "(272 of 2097152 buffer-bytes)"));
  }
}

// Rows still in the buffer must reach the file both through DeleteModule and through the
// destructor alone, so the two ways are run in turn on a fresh basin.
TEST(SpecialOutput, PendingRowsAreWrittenWhenTheModuleIsReleased) {
  for (bool deleteModule : {true, false}) {
    PointBasin basin;
    Fill(basin.Grid("discharge"), 7);
    int status = -1;
    // The file block has no name in front of its brace, which the section allows.
    auto module = basin.Make("numfiles = 1;\n{\nheader = h; filename = a.txt;\n"
                             "entity { ID = discharge; Symbol = Q; Xcoords = 1150; Ycoords = "
                             "2350; }\n}\n",
                             &status);
    ASSERT_EQ(status, 0);
    // The time arguments run from hour to year, while the row prints them the other way round: 5,
    // 2, 3, 2004 becomes 2004, 3, 2, 5. Stamp 7 at row 1, column 2 gives the value 712.
    module->Collect(5, 2, 3, 2004, false, 0);
    if (deleteModule)
      module->DeleteModule();
    else
      module.reset();
    EXPECT_EQ(basin.Output("a.txt"), "YY\tMM\tDD\tHH\tQ/2/1\nh\nYY\tMM\tDD\tHH\tQ/1150/2350\n"
                                     "2004\t3\t2\t5\t712\n")
        << deleteModule;
  }
}

TEST(SpecialOutput, AFullBufferIsAppendedAfterTheRowThatFillsIt) {
  // 26209 values per row: 2097152 / (40 + 8 x 26209) = 10 rows.
  PointBasin basin;
  double** discharge = basin.Grid("discharge");
  std::string xs, ys;
  // 26209 is the largest count that still fits ten rows: they take 10 x 209712 = 2097120 bytes,
  // and one more value per row would need 2097200. The x list is separated by commas and the y
  // list by blanks, as both forms are accepted.
  for (int i = 0; i < 26209; ++i) {
    xs += i ? ", 1150" : "1150";
    ys += i ? " 2350" : "2350";
  }
  int status = -1;
  // The blank lines between the two file blocks must be skipped. The second block has no entity,
  // so its rows hold nothing but the date.
  auto module = basin.Make("numfiles = 2;\nfull {\n header = many; filename = many.txt;\n"
                           " entity { ID = discharge; Symbol = Q; Xcoords = " +
                               xs + "; Ycoords = " + ys +
                               "; }\n}\n"
                               "\n\nempty {\n header = none; filename = none.txt;\n}\n",
                           &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(module->files.size(), 2u);
  specialoutputfile& many = *module->files[0];
  ASSERT_EQ(many.capacity, 10);
  EXPECT_EQ(module->files[1]->valueCount, 0u);
  // Without values a row counts as 40 bytes, and 2097152 / 40 rounds down to 52428.
  EXPECT_EQ(module->files[1]->capacity, 52428);

  auto rowsWritten = [&](const std::string& name) {
    const std::string text = basin.Output(name);
    // Three newlines belong to the header lines and are taken off, which leaves the data rows.
    return std::count(text.begin(), text.end(), '\n') - 3;
  };
  for (int step = 1; step <= 13; ++step) {
    Fill(discharge, step);
    module->Collect(step, 1, 1, 2001, false, 0);
    // The tenth row reaches the file within the Collect call that adds it, not with the eleventh.
    // Steps 11 to 13 then wait in the emptied buffer, so the count in the file stays at 10.
    EXPECT_EQ(rowsWritten("many.txt"), step < 10 ? 0 : 10) << step;
  }
  EXPECT_EQ(many.rowCount, 3);
  module->FlushBuffers();
  EXPECT_EQ(rowsWritten("many.txt"), 13);
  // This file never came near its capacity, so its 13 rows are written by the flush alone.
  EXPECT_EQ(rowsWritten("none.txt"), 13);
  const std::string text = basin.Output("many.txt");
  std::string last = "2001\t1\t1\t13";
  for (int i = 0; i < 26209; ++i)
    last += "\t1312";
  // Comparing the tail, with its final newline, shows that the second write was appended after the
  // first and that no value of the long row is cut off. The value 1312 is stamp 13 at row 1,
  // column 2.
  EXPECT_EQ(text.substr(text.size() - last.size() - 1), last + "\n");

  const std::vector<std::string> lines = basin.diag.Lines();
  ASSERT_EQ(lines.size(), 5u);
  const std::string many_ = basin.dir.File("many.txt");
  // The bytes reported are rows x 8 x (values + 4), less than the 40 + 8 x values per row used for
  // the capacity: 10 x 8 x 26213 = 2097040, then 3 x 8 x 26213 = 629112, and 13 x 8 x 4 = 416 for
  // the file without values.
  EXPECT_EQ(lines[2], DiagCapture::Line(4, "write " + many_ + "(2097040 of 2097152 buffer-bytes)"));
  EXPECT_EQ(lines[3], DiagCapture::Line(4, "write " + many_ + "(629112 of 2097152 buffer-bytes)"));
  EXPECT_EQ(lines[4], DiagCapture::Line(4, "write " + basin.dir.File("none.txt") +
                                               "(416 of 2097152 buffer-bytes)"));
}

TEST(SpecialOutput, SectionAbsentOrWithoutFiles) {
  // No section: the missing-section message, special output off, nothing collected.
  {
    PointBasin basin;
    // Written directly rather than by Make, which puts a switched-on section into the file.
    torrix::test::WriteFile(basin.ControlFile(), "[other]\n1\n60\n");
    int status = -1;
    SpecialOutputClass module(
        &status,
        ContextFor(basin.diag.Stream(), "special_output", basin.ControlFile(), basin.settings), 3);
    // An absent section is no failure: the message is logged, the status is 0 and the flow control
    // reads 0.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(module.GetFlowControl(), 0);
    EXPECT_EQ(module.controlFile, nullptr);
    // The later calls must be harmless when the output is off. The exact comparison of the log
    // below, made after them, shows that they add no line.
    module.Collect(1, 1, 1, 2001, false, 0);
    module.FlushBuffers();
    module.DeleteModule();
    EXPECT_EQ(
        basin.diag.Lines(),
        (std::vector<std::string>{
            DiagCapture::Line(4, "initializing module special_output"),
            DiagCapture::Line(0, "error in control file, [special_output]; (EOF)not found!")}));
  }
  // Switched off, and switched on without files.
  for (const char* body : {"0 flow\n60\n", "1 flow\n60\nnumfiles = 0;\n"}) {
    PointBasin basin;
    torrix::test::WriteFile(basin.ControlFile(), std::string("[special_output]\n") + body);
    int status = -1;
    SpecialOutputClass module(
        &status,
        ContextFor(basin.diag.Stream(), "special_output", basin.ControlFile(), basin.settings), 3);
    EXPECT_EQ(status, 0) << body;
    EXPECT_EQ(module.controlFile, nullptr) << body;
    EXPECT_TRUE(module.files.empty()) << body;
    EXPECT_EQ(module.GetSubStepCount(), 1) << body; // the sums follow soilSubStepCount
    EXPECT_EQ(module.soilSubStepCount, 3) << body;
    module.Collect(1, 1, 1, 2001, false, 0);
    module.DeleteModule();
    const auto entries = std::filesystem::directory_iterator(basin.dir.Path());
    // No output file may be created in either case, not even one with just a header.
    EXPECT_EQ(std::distance(begin(entries), end(entries)), 1) << body; // the control file only
  }
}

TEST(SpecialOutput, SectionErrors) {
  // Left open on purpose: a case adds its coordinates and the closing brace.
  const std::string entity = "entity { ID = discharge; Symbol = Q; ";
  auto file = [](const std::string& inside) {
    return "numfiles = 1;\nf {\n header = h; filename = p.txt;\n" + inside + "\n}\n";
  };
  const std::string section = "Error in section [special_output]: ";
  // The edges are one-sided. A column includes its right edge but not its left, so x = 1500 is
  // column 5 while 1000 lies outside; a row includes its lower edge but not its upper, so y = 2400
  // lies outside. Points in the messages are counted from 0: in "1500, 1500.5" the second value is
  // point 1.
  struct Case {
    const char* what;
    std::string body;
    // A code does not identify an error by itself: 1007 stands for a wrong level count and for a
    // file that cannot be created, and 104 covers the many syntax errors. This is why the message
    // is compared as well.
    int code;
    std::string message; // "<dir>" stands for the scratch directory
  } cases[] = {
      {"X and Y counts", file(entity + "Xcoords = 1150, 1300; Ycoords = 2350; }"), 1006,
       section + "count of X coordinates dos not match the number of Y coordinates for entity "
                 "discharge"},
      {"level count", file(entity + "Xcoords = 1150, 1300; Ycoords = 2350, 2350; Level = 1; }"),
       1007,
       section + "number of levels dos not match the number of X and Y coordinates for entity "
                 "discharge. EIther each point has a level or none has."},
      {"x on the left edge of the grid", file(entity + "Xcoords = 1000; Ycoords = 2350; }"), 1008,
       section + "x-coordinate 1000, defined as point 0 for entity discharge, is located outside "
                 "the actual grid. Its columns 1 to 5 take x above 1000 up to 1500."},
      {"x right of the grid", file(entity + "Xcoords = 1500, 1500.5; Ycoords = 2350, 2350; }"),
       1008,
       section + "x-coordinate 1500.5, defined as point 1 for entity discharge, is located outside "
                 "the actual grid. Its columns 1 to 5 take x above 1000 up to 1500."},
      {"y on the upper edge of the grid", file(entity + "Xcoords = 1150; Ycoords = 2400; }"), 1008,
       section + "y-coordinate 2400, defined as point 0 for entity discharge, is located outside "
                 "the actual grid. Its rows 1 to 4 take y from 2000 up to below 2400."},
      {"x is checked for all points first",
       file(entity + "Xcoords = 1150, 900; Ycoords = 1999.5, 2350; }"), 1008,
       section + "x-coordinate 900, defined as point 1 for entity discharge, is located outside "
                 "the actual grid. Its columns 1 to 5 take x above 1000 up to 1500."},
      {"y below the grid", file(entity + "Xcoords = 1150; Ycoords = 1999.5; }"), 1008,
       section + "y-coordinate 1999.5, defined as point 0 for entity discharge, is located "
                 "outside the actual grid. Its rows 1 to 4 take y from 2000 up to below 2400."},
      {"numfiles missing", "files = 1;\n", 104,
       section + "no entry \"numfiles = <value>;\" in \"files = 1; \" (<control>)"},
      {"numfiles not a number", "numfiles = one;\n", 104,
       section + "the entry \"numfiles\" must be a whole number, read \"one\" (<control>)"},
      {"header missing", "numfiles = 1;\n{\n filename = p.txt;\n}\n", 104,
       section +
           "no entry \"header = <value>;\" in \"{  filename = p.txt; } \", in file block 1 of "
           "1 (<control>)"},
      {"ID missing", file("entity { Symbol = Q; Xcoords = 1150; Ycoords = 2350; }"), 104,
       section + "no entry \"ID = <value>;\" in \"  header = h; filename = p.txt; entity { "
                 "Symbol = Q; Xcoords\", in file block 1 of 1 (<control>)"},
      {"Symbol without value", file("entity { ID = d; Symbol = ; Xcoords = 1; Ycoords = 1; }"), 104,
       section +
           "the entry \"Symbol\" has no value: \"Symbol = ; Xcoords = 1; Ycoords = 1; }\", in "
           "file block 1 of 1 (<control>)"},
      {"a coordinate that is no number", file(entity + "Xcoords = 1150x; Ycoords = 2350; }"), 104,
       section + "the entry \"Xcoords\" holds \"1150x\" where a number must be, in file block 1 "
                 "of 1 (<control>)"},
      {"a level that is no whole number",
       file(entity + "Xcoords = 1150; Ycoords = 2350; Level = 1.5; }"), 104,
       section + "the entry \"Level\" holds \"1.5\" where a whole number must be, in file block 1 "
                 "of 1 (<control>)"},
      {"a list without \";\"", file(entity + "Xcoords = 1150; Ycoords = 2350 }"), 104,
       section + "the entry \"Ycoords\" does not end with \";\": \"Ycoords = 2350 }\", in file "
                 "block 1 of 1 (<control>)"},
      {"an entity without braces", file("entity ID = d; Symbol = Q; Xcoords = 1; Ycoords = 1;"),
       104,
       section + "the keyword \"entity\" is not followed by \"{\": \"entity ID = d; Symbol = Q; "
                 "Xcoords = 1; Ycoords = 1; } \", in file block 1 of 1 (<control>)"},
      {"a file block that is not closed", "numfiles = 1;\nf {\n header = h;\n entity {\n", 104,
       section + "the control file ends inside the block, which needs 2 more line(s) with \"}\", "
                 "in file block 1 of 1 (<control>)"},
      {"fewer file blocks than numfiles", "numfiles = 2;\nf {\nheader = h; filename = p.txt;\n}\n",
       104,
       section + "the control file ends before file block 2 of 2 (\"numfiles\" counts the file "
                 "blocks), in file block 2 of 2 (<control>)"},
      {"file cannot be created", "numfiles = 1;\nf {\nheader = h; filename = no/p.txt;\n}\n", 1007,
       "error opening file for special output of file\n<dir>/no/p.txt\n-> check file name, disk "
       "space or user rights"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PointBasin basin;
    basin.Grid("discharge");
    // Starting from -1 proves that the constructor sets the status itself.
    int status = -1;
    auto module = basin.Make(c.body, &status);
    // These errors are reported by the status and the log, not by an exception, so the module
    // exists in every case.
    ASSERT_TRUE(module);
    EXPECT_EQ(status, c.code);
    EXPECT_EQ(module->controlFile, nullptr);
    std::string message = c.message;
    // The scratch path is known only at run time, so it is put in here. Replacing the first
    // occurrence is enough because no message holds a mark twice, and the check against npos is
    // needed because replace throws on that position.
    for (const auto& [mark, text] : {std::pair<std::string, std::string>{"<dir>", basin.dir.Path()},
                                     {"<control>", basin.ControlFile()}})
      if (const std::size_t at = message.find(mark); at != std::string::npos)
        message.replace(at, mark.size(), text);
    const std::vector<std::string> lines = basin.diag.Lines();
    ASSERT_FALSE(lines.empty());
    // The error must be the last line logged; the lines in front of it come from the start of the
    // module and are not compared.
    EXPECT_EQ(lines.back(), DiagCapture::Line(0, message));
  }
}

TEST(SpecialOutput, AFileThatCannotBeAppendedToEndsTheRun) {
  PointBasin basin;
  Fill(basin.Grid("discharge"), 1);
  // The directory has to exist while the module is made, as the constructor writes the header
  // there. Removing it afterwards makes the append fail, since the module opens the file anew to
  // write its rows.
  std::filesystem::create_directory(basin.dir.File("out"));
  // Set before Make, which hands the settings to the module.
  basin.settings.DefaultOutputDirectory = basin.dir.File("out") + "/";
  int status = -1;
  auto module = basin.Make("numfiles = 1;\n{\nheader = h; filename = a.txt;\n"
                           "entity { ID = discharge; Symbol = Q; Xcoords = 1150; Ycoords = 2350; "
                           "}\n}\n",
                           &status);
  ASSERT_EQ(status, 0);
  module->Collect(1, 1, 1, 2001, false, 0);
  std::filesystem::remove_all(basin.dir.File("out"));
  // Unlike an error in the section, a failed write is thrown, with code 65.
  EXPECT_EQ(ThrownCode([&] { module->FlushBuffers(); }), 65);
  EXPECT_EQ(basin.diag.Lines().back(),
            DiagCapture::Line(0, "\nerror opening file " + basin.dir.File("out") + "/a.txt"));
  // The row count is reset only after a successful write.
  EXPECT_EQ(module->files[0]->rowCount, 1); // kept, not lost
}

TEST(SpecialOutputParsers, KeysListsAndBlocks) {
  std::string value;
  // A key is a whole word followed by "="; the value is its first word.
  torrix::ParseString("header = IDs; ID = grid name; Symbol = Q;", "ID", value);
  // "IDs" is passed over since it is a longer word with no "=" behind it, and of "grid name" the
  // first word is returned.
  EXPECT_EQ(value, "grid");
  int number = 0;
  torrix::ParseInt(" numfiles\t=  12 ; ", "numfiles", number);
  EXPECT_EQ(number, 12);
  // Lists take the last occurrence; an absent key leaves the list as it is.
  std::vector<double> xs;
  // The empty item between the two commas is skipped, so three numbers remain. The result is the
  // length of the list.
  EXPECT_EQ(torrix::ParseDoubleList("Xcoords = 1; Xcoords = 2.5,,3e2\t-4;", "Xcoords", xs), 3);
  EXPECT_EQ(xs, (std::vector<double>{2.5, 300.0, -4.0}));
  std::vector<int> levels{7};
  // The 1 returned is the length of the untouched list, not a count of values read.
  EXPECT_EQ(torrix::ParseIntList("Xcoords = 1;", "Level", levels), 1);
  EXPECT_EQ(levels, std::vector<int>{7});
  // A block runs from the first "{" to the first "}" after it; the text keeps the rest.
  std::string text = "a { b } c { d";
  // The opening brace is dropped and the closing one kept. Without a closing brace, as in the
  // second call, the block runs to the end of the text.
  EXPECT_EQ(torrix::ExtractBlock(text), " b }");
  EXPECT_EQ(text, " c { d");
  EXPECT_EQ(torrix::ExtractBlock(text), " d");
  EXPECT_EQ(text, "");
  std::string error;
  try {
    torrix::ExtractBlock(text);
  } catch (const torrix::SpecialOutputParseError& e) {
    error = e.what();
  }
  // Text without an opening brace throws instead of giving an empty block, and the message quotes
  // that text, which is empty by now.
  EXPECT_EQ(error, "an entity without \"{\": \"\"");
}

// A module made before the special output keeps a grid that only the special output may read
// when the section names it as a word; anywhere else, or as part of a longer name, it does not.
TEST(SpecialOutputParsers, WhetherTheSectionMayNameAGrid) {
  ScratchDir dir("specialnames");
  // This section names the grid too, so putting it before or after the special section checks that
  // the search keeps to the right one.
  const std::string soil =
      "[unsatzon_model]\nq_down   file of the q_unten grid\n0 its write code\n";
  // Left without its closing brace, so that a case can add entities inside the file block.
  const std::string special = "[special_output]\n1 flow control parameter\nnumfiles = 1;\n"
                              "points {\n  header = h;\n  filename = p.txt;\n";
  const struct {
    const char* what;
    std::string text;
    // A bracketed name in the middle of a line, as in "ID = [elevation_model]", must not be taken
    // for the start of a new section; the entity after it still counts. In "q_downext" and
    // "my_q_down" the name is part of a longer word and does not count.
    bool named;
  } cases[] = {
      {"an entity's ID", soil + special + "  entity { ID = q_down; Level = 1; }\n}\n", true},
      {"after a tab, at the end of a line", special + "  entity { ID =\tq_down\n", true},
      {"only in another section", special + "}\n" + soil, false},
      {"a longer name", special + "  entity { ID = q_downext; ID = my_q_down; }\n", false},
      {"a grid named like a section in between",
       special + "  entity { ID = [elevation_model]; }\n  entity { ID = q_down; }\n", true},
      {"no special output", soil, false},
  };
  for (const auto& c : cases) {
    const std::string file = dir.File("control.txt");
    torrix::test::WriteFile(file, c.text);
    EXPECT_EQ(torrix::SpecialOutputMayName(file, "q_down"), c.named) << c.what;
  }
  // A control file that does not exist yields false rather than an exception.
  EXPECT_FALSE(torrix::SpecialOutputMayName(dir.File("absent.txt"), "q_down"));
}

} // namespace
