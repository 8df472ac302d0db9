// The grid table: look-ups, absent names, write codes and companions, a full table, release and
// registration again.
#include "core/gridtable.h"

#include "core/modelobject.h"
#include "tests/support/diagcapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using torrix::test::DiagCapture;
using torrix::test::ThrownCode;

// A component on a 4 x 3 domain with its own grid table; the grids it registers are its own.
struct Table {
  // Members are destroyed in reverse order, so the capture, whose stream goes to the object below,
  // and the entries outlive the object.
  DiagCapture diag;
  std::vector<gridentry> entries = std::vector<gridentry>(kGridTableSize);
  modelobject object{diag.Stream(), "",      false,   false, "",     "",
                     nullptr,       nullptr, nullptr, 0,     nullptr};
  std::vector<double**> grids;
  double*** stack = nullptr;

  Table() {
    object.name = "unsatzon_model";
    object.ncols = 4;
    object.nrows = 3;
    // The object works directly on the vector's storage, so entries must not be resized
    // afterwards, and a copied Table would still point at the original's entries.
    object.gridTable = entries.data();
  }
  // Releasing frees the companion grids and clears the entries' pointers; the data grids
  // registered through Grid() stay allocated and are freed here. The loop also covers index 0 and
  // entries never filled, so ReleaseGrid has to accept blank ones.
  ~Table() {
    for (int i = 0; i < kGridTableSize; ++i)
      object.ReleaseGrid(i);
    for (double** g : grids)
      object.FreeMatrix(g, 1, 3, 1, 4);
    // In tests without a stack this passes nullptr.
    object.Free3DMatrix(stack, 1, 2);
  }
  // Each call allocates a new matrix with rows 1 to 3 and columns 1 to 4. The destructor frees it
  // with the same bounds, so both places must change together.
  double** Grid() {
    grids.push_back(object.AllocMatrix(1, 3, 1, 4, 3));
    return grids.back();
  }
  void Register(int index, const char* name, int writeCode = 0) {
    object.RegisterGrid(index, (std::string(name) + ".asc").c_str(), Grid(), nullptr, 1, name,
                        writeCode, 1, 3);
  }
  // There is room for one stack per Table: a second call would overwrite the pointer, and the
  // destructor would free only the later one.
  void RegisterStack(int index, const char* name) {
    stack = object.Alloc3DMatrix(1, 2, 1, 3, 4, 2);
    object.RegisterGrid(index, (std::string(name) + ".stack").c_str(), nullptr, stack, 2, name, 0,
                        1, 3);
  }
  // zone grid, elevation model, a stack, "interflow"
  void Standard() {
    Register(1, "[zone_grid]");
    Register(2, "[elevation_model]");
    RegisterStack(3, "soil_moisture");
    Register(4, "interflow");
  }
};

// With false, the search stops at the first stack: "interflow" in entry 4 lies behind the stack in
// entry 3 and gives 0, while entries 1 and 2 are found. With true, it finds the stack and what
// lies behind it. The result 0 means not found.
TEST(GridTable, LookupsBehindAStack) {
  Table t;
  t.Standard();
  EXPECT_EQ(t.object.FindGrid("interflow", false), 0);
  EXPECT_EQ(t.object.FindGrid("interflow", true), 4);
  EXPECT_EQ(t.object.FindGrid("soil_moisture", false), 0);
  EXPECT_EQ(t.object.FindGrid("soil_moisture", true), 3);
  EXPECT_EQ(t.object.FindGrid("[elevation_model]", false), 2);
  EXPECT_EQ(t.object.FindGrid("[zone_grid]", false), 1);
  EXPECT_EQ(t.object.FindGrid("absent", true), 0);
  EXPECT_EQ(t.object.FindGrid("", true), 0);
  EXPECT_EQ(t.object.GetGridIndex("interflow"), 4);
  EXPECT_EQ(t.object.GetGridIndex("soil_moisture"), 3);
  // An absent alternative is passed over without an exception as long as a later name is found.
  EXPECT_EQ(t.object.GetGridIndexOf3("absent", "interflow", "[zone_grid]"), 4);
  // The first name of the arguments wins, not the first entry.
  EXPECT_EQ(t.object.GetGridIndexOf4("a", "b", "interflow", "[zone_grid]"), 4);
  // Neither a failed FindGrid nor a skipped alternative may write a diagnostic.
  EXPECT_TRUE(t.diag.Lines().empty());
}

// Each failed look-up throws 33 and writes one message, and the messages are compared in call
// order. The text has to match character for character, including the object name set in the Table
// constructor.
TEST(GridTable, AbsentNames) {
  Table t;
  t.Standard();
  EXPECT_EQ(ThrownCode([&] { t.object.GetGridIndex("snowcover_outflow"); }), 33);
  EXPECT_EQ(ThrownCode([&] { t.object.GetGridIndexOf3("a", "b", "c"); }), 33);
  EXPECT_EQ(ThrownCode([&] { t.object.GetGridIndexOf4("a", "b", "c", "d"); }), 33);
  const std::string dashes = "-----------------------------------------------------------";
  const std::string longDashes = std::string(71, '-');
  // The joined names appear twice in the text, with commas and an "or" before the last, as in "a,
  // b or c".
  auto manyMessage = [&](const std::string& names) {
    return DiagCapture::Line(
        0,
        "\n---------------- !!! ERROR !!!  ------------------------------------\nWether " + names +
            " \nwhere found in memory,\nOne of these data sets has to be present within "
            "unsatzon_model \nIf the data are to be interpolated, please specify an "
            "interpolatior for\n" +
            names + " in the control file,\nor read it as a standard grid \n" + longDashes + "\n");
  };
  EXPECT_EQ(t.diag.Lines(),
            (std::vector<std::string>{
                DiagCapture::Line(
                    0, "\n---------------- !!! ERROR !!!  --------------------------\n"
                       "snowcover_outflow not found in memory,\nThese data are needed within "
                       "unsatzon_model \nif they are interpolated data, please specify an "
                       "interpolator for\nsnowcover_outflow in the control file or read it in "
                       "as a standardfile,\n" +
                           dashes + "\n"),
                manyMessage("a, b or c"), manyMessage("a, b, c or d")}));
}

// The decimal digits of the write code select the companions. The hundreds digit is split into two
// flags: 1 sets the minimum, 2 the maximum, 3 both, and 0, 4 or 9 neither. So 1234 gives ones 4,
// tens 3, maximum only and thousands 1, while 12345 gives thousands 2 because the leading digit is
// ignored.
TEST(GridTable, WriteCodeDigitsAndCompanions) {
  struct Case {
    int writeCode;
    int ones, tens, minimum, maximum, thousands;
  } cases[] = {
      {1234, 4, 3, 0, 1, 1}, {1334, 4, 3, 1, 1, 1}, {12345, 5, 4, 1, 1, 2}, {2245, 5, 4, 0, 1, 2},
      {100, 0, 0, 1, 0, 0},  {400, 0, 0, 0, 0, 0},  {980, 0, 8, 0, 0, 0},   {0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // A new table for each case keeps companions and names of the previous write code out of the
    // checks.
    Table t;
    t.Register(1, "[zone_grid]");
    t.object.RegisterGrid(2, "dem.asc", t.Grid(), nullptr, 1, "[elevation_model]", c.writeCode, 1,
                          3);
    const gridentry& e = t.entries[2];
    EXPECT_EQ(e.onesDigit, c.ones) << c.writeCode;
    EXPECT_EQ(e.tensDigit, c.tens) << c.writeCode;
    EXPECT_EQ(e.minimumFlag, c.minimum) << c.writeCode;
    EXPECT_EQ(e.maximumFlag, c.maximum) << c.writeCode;
    EXPECT_EQ(e.thousandsDigit, c.thousands) << c.writeCode;
    // For the tens and thousands, any digit other than 0 creates the companion: 980 has tens digit
    // 8 and gets a period grid.
    EXPECT_EQ(e.periodGrid != nullptr, c.tens != 0) << c.writeCode;
    EXPECT_EQ(e.minimumGrid != nullptr, c.minimum != 0) << c.writeCode;
    EXPECT_EQ(e.maximumGrid != nullptr, c.maximum != 0) << c.writeCode;
    EXPECT_EQ(e.vegetationPeriodGrid != nullptr, c.thousands != 0) << c.writeCode;
    EXPECT_EQ(e.periodName, c.tens ? "dem.asc" : "") << c.writeCode;
    EXPECT_EQ(e.maximumName, c.maximum ? "dem.asc" : "") << c.writeCode;
    EXPECT_EQ(e.stepCount, 0.0);
    EXPECT_EQ(e.firstRow, 1);
    EXPECT_EQ(e.lastRow, 3);
    if (e.periodGrid) { // companions cover the entry's rows, zeroed
      // Row 3, column 4 is the last cell of the domain. Rows are addressed by their grid number,
      // so row 0, in front of the first row, has a null pointer.
      EXPECT_EQ(e.periodGrid[3][4], 0.0);
      EXPECT_EQ(e.periodGrid[0], nullptr);
    }
  }
}

// Valid indices run from 1 to 999. Both ends throw 12, but with different messages: 1000 counts as
// a full table, 0 as a bad index.
TEST(GridTable, FullTableAndBadIndex) {
  Table t;
  // One matrix serves all registrations here. That works because releasing an entry leaves its
  // data grid alone, so the destructor frees it just once.
  double** grid = t.Grid();
  EXPECT_EQ(
      ThrownCode([&] { t.object.RegisterGrid(1000, "x.asc", grid, nullptr, 1, "x", 0, 1, 3); }),
      12);
  EXPECT_EQ(ThrownCode([&] { t.object.RegisterGrid(0, "x.asc", grid, nullptr, 1, "x", 0, 1, 3); }),
            12);
  EXPECT_EQ(t.diag.Lines(),
            (std::vector<std::string>{
                DiagCapture::Line(0, "no free grid in memory,(max. 1000)!"),
                DiagCapture::Line(0, "grid table index 0 for x outside 1 to 999 (or no grid "
                                     "table) in unsatzon_model")}));
  // 999 entries fit.
  for (int i = 1; i < kGridTableLimit; ++i)
    t.object.RegisterGrid(i, "g.asc", grid, nullptr, 1, ("g" + std::to_string(i)).c_str(), 0, 1, 3);
  EXPECT_EQ(t.object.GetGridIndex("g999"), 999);
  EXPECT_EQ(t.object.FindGrid("g999", false), 999);
}

TEST(GridTable, ReleaseHidesTheEntriesBehindUntilRegisteredAgain) {
  Table t;
  t.Standard();
  // This replaces the stack in entry 3 by a single grid; the stack itself still belongs to Table.
  // Code 1334 creates all four companions, so the release has each of them to clear.
  t.object.RegisterGrid(3, "sm.asc", t.Grid(), nullptr, 1, "soil_moisture", 1334, 1, 3);
  t.object.ReleaseGrid(3);
  const gridentry& e = t.entries[3];
  EXPECT_TRUE(e.fileName.empty());
  EXPECT_TRUE(e.registryName.empty());
  EXPECT_EQ(e.data, nullptr);
  EXPECT_EQ(e.periodGrid, nullptr);
  EXPECT_EQ(e.minimumGrid, nullptr);
  EXPECT_EQ(e.maximumGrid, nullptr);
  EXPECT_EQ(e.vegetationPeriodGrid, nullptr);
  EXPECT_EQ(e.onesDigit, 0);
  EXPECT_EQ(e.levelCount, 0);
  // As the digits survive, after a release only the pointers tell whether a companion exists.
  EXPECT_EQ(e.tensDigit, 3); // the upper digits stay
  EXPECT_EQ(e.minimumFlag, 1);
  EXPECT_EQ(e.thousandsDigit, 1);
  // A free entry ends the search even with true, so "interflow" is out of reach although entry 4
  // is still filled. Entry 2, in front of the gap, is still found.
  EXPECT_EQ(t.object.FindGrid("interflow", true), 0);
  EXPECT_EQ(t.object.FindGrid("interflow", false), 0);
  EXPECT_EQ(ThrownCode([&] { t.object.GetGridIndex("interflow"); }), 33);
  EXPECT_EQ(t.object.GetGridIndex("[elevation_model]"), 2);
  // Releasing twice is harmless.
  t.object.ReleaseGrid(3);
  t.Register(3, "runoff");
  // False is enough now, since entry 3 holds a single grid instead of the stack.
  EXPECT_EQ(t.object.FindGrid("interflow", false), 4);
  EXPECT_EQ(t.object.GetGridIndex("interflow"), 4);
}

TEST(GridTable, RegistrationAtTheNextFreeEntry) {
  Table t;
  t.Standard();
  // Returns the index that was taken. The grid is allocated before the call, so a failing
  // registration leaves it in Table's list, where the destructor frees it.
  auto registerFree = [&](const char* name, const std::string& full = "") {
    return t.object.RegisterAtFreeEntry((std::string(name) + ".asc").c_str(), t.Grid(), nullptr, 1,
                                        name, 0, 1, 3, full);
  };
  EXPECT_EQ(registerFree("a"), 5);
  EXPECT_EQ(registerFree("b"), 6);
  // A released entry is the next free one, and the grids behind it are found again.
  t.object.ReleaseGrid(5);
  // FreeGridEntry only reports the index and reserves nothing: the registration below still gets
  // 5.
  EXPECT_EQ(t.object.FreeGridEntry(), 5);
  EXPECT_EQ(t.object.FindGrid("b", true), 0);
  EXPECT_EQ(registerFree("c"), 5);
  EXPECT_EQ(t.object.FindGrid("b", true), 6);
  EXPECT_EQ(t.object.GetGridIndex("c"), 5);
  // Either name alone takes an entry: free means neither.
  t.entries[7].fileName = "left.asc";
  t.entries[8].registryName = "left";
  EXPECT_FALSE(t.entries[7].IsFree());
  EXPECT_FALSE(t.entries[8].IsFree());
  // Entry 7 has only a file name and entry 8 only a registry name, so the search passes both and
  // takes 9.
  EXPECT_EQ(registerFree("d"), 9);
  EXPECT_TRUE(t.diag.Lines().empty());

  // A full table: the caller's message or the registration's own, code 12, nothing registered.
  for (int i = 10; i < kGridTableLimit; ++i)
    t.entries[static_cast<std::size_t>(i)].registryName = "g" + std::to_string(i);
  // A full table is reported as the limit itself, one past the last usable index, without an
  // exception.
  EXPECT_EQ(t.object.FreeGridEntry(), kGridTableLimit);
  EXPECT_EQ(ThrownCode([&] { registerFree("e", "no room for e (1000)"); }), 12);
  EXPECT_EQ(ThrownCode([&] { registerFree("f"); }), 12);
  // The caller's message replaces the standard one; it is not written in addition.
  EXPECT_EQ(t.diag.Lines(), (std::vector<std::string>{
                                DiagCapture::Line(0, "no room for e (1000)"),
                                DiagCapture::Line(0, "no free grid in memory,(max. 1000)!")}));
  // The table has storage behind the last usable entry, and a failed registration must leave it
  // blank.
  EXPECT_EQ(t.entries[kGridTableLimit].registryName, "");
  for (int i = 10; i < kGridTableLimit; ++i)
    t.entries[static_cast<std::size_t>(i)].registryName.clear();
  t.entries[7].fileName.clear();
  t.entries[8].registryName.clear();
}

TEST(GridTable, ReRegistrationReplacesCompanionsAndKeepsTheBaseName) {
  Table t;
  t.Register(1, "[zone_grid]");
  // Code 1334 creates all four companions; the second registration, with code 10, asks for the
  // period grid alone, so the other three must disappear.
  t.object.RegisterGrid(2, "first.asc", t.Grid(), nullptr, 1, "a", 1334, 1, 3);
  double** before = t.entries[2].periodGrid;
  ASSERT_NE(before, nullptr);
  // Again without release: the old companions are freed (AddressSanitizer reports a leak
  // otherwise), and the first file name stays the stem of output names.
  t.object.RegisterGrid(2, "second.asc", t.Grid(), nullptr, 1, "b", 10, 2, 3);
  const gridentry& e = t.entries[2];
  EXPECT_EQ(e.fileName, "second.asc");
  EXPECT_EQ(e.baseFileName, "first.asc");
  // The value 1 marks a base name that came from a registration, which a release therefore clears.
  // A name set beforehand keeps 0 and survives.
  EXPECT_EQ(e.baseFileNameOwned, 1);
  // Companion names follow the current file name, not the base name.
  EXPECT_EQ(e.periodName, "second.asc");
  EXPECT_EQ(e.minimumGrid, nullptr);
  EXPECT_TRUE(e.minimumName.empty());
  EXPECT_EQ(e.vegetationPeriodGrid, nullptr);
  EXPECT_EQ(e.firstRow, 2);
  // The new companion starts at row 2 like its entry, so row 1 no longer has storage.
  EXPECT_EQ(e.periodGrid[1], nullptr);
  EXPECT_NE(e.periodGrid[2], nullptr);
  // After a release the owned base name goes with the entry.
  t.object.ReleaseGrid(2);
  EXPECT_TRUE(e.baseFileName.empty());
  t.object.RegisterGrid(2, "third.asc", t.Grid(), nullptr, 1, "c", 0, 1, 3);
  EXPECT_EQ(e.baseFileName, "third.asc");
  // An output name set before registration is kept, also across a release.
  t.entries[5].baseFileName = "out/lai.asc";
  t.Register(3, "x");
  t.Register(4, "y");
  t.object.RegisterGrid(5, "lai.asc", t.Grid(), nullptr, 1, "lai", 10, 1, 3);
  EXPECT_EQ(t.entries[5].baseFileName, "out/lai.asc");
  EXPECT_EQ(t.entries[5].baseFileNameOwned, 0);
  t.object.ReleaseGrid(5);
  EXPECT_EQ(t.entries[5].baseFileName, "out/lai.asc");
}

} // namespace
