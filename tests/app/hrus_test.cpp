// [SpinUp] and the hydrologic response units of the defaults, on the real watershed.
#include "app/defltuzr.h"
#include "core/hrurecord.h"
#include "tests/support/setupfixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using torrix::test::AsciiGrid;
using torrix::test::ControlParts;
using torrix::test::ControlText;
using torrix::test::DiagCapture;
using torrix::test::ReadAsciiGrid;
using torrix::test::SetupRun;
using torrix::test::ThrownCode;

// The watershed with the definition grids "a.asc" and "b.asc" listed, and a [SpinUp] section.
struct HruRun {
  explicit HruRun(const std::string& spinUp,
                  std::vector<std::string> grids = {"a.asc gridA 0", "b.asc gridB 0"})
      : run(Control(spinUp, std::move(grids))) {}
  static std::string Control(const std::string& spinUp, std::vector<std::string> grids) {
    ControlParts parts;
    parts.standardGrids = std::move(grids);
    parts.extra = spinUp;
    return ControlText(parts);
  }
  // Runs the set-up and then CreateHRUs; returns the code thrown (0: none).
  int Create() {
    const int setup = run.Run();
    if (setup != 0) return setup;
    return ThrownCode(
        [&] { run.d().CreateHRUs(spinUpSwitch, preSpinUp, repeatCnt, records, list); });
  }
  SetupRun run;
  int spinUpSwitch = -1, preSpinUp = -1, repeatCnt = -1;
  std::vector<hrurecord> records;
  std::vector<hrurecord*> list;
};

// The first cell in row-major order of the watershed for which pick is true (row, column).
std::pair<int, int> FirstCell(const AsciiGrid& zones, const std::function<bool(double)>& pick) {
  for (int row = 1; row <= zones.nrows; ++row)
    for (int column = 1; column <= zones.ncols; ++column)
      if (zones.At(row, column) != zones.nodata && pick(zones.At(row, column)))
        return {row, column};
  return {0, 0};
}

TEST(HydrologicResponseUnits, SectionForms) {
  // The zone grid, registered as "[zone_grid]", found by its name without brackets.
  const std::string rows = "1\nzone_grid 1 linear\n";
  struct Case {
    std::string section;
    int code;
    int spinUpSwitch, preSpinUp, repeatCnt;
    std::string message; // the last message (FATAL)
  } cases[] = {
      {"", 0, 0, 0, 0, ""},
      {"[SpinUp]\n0   switch; nothing else is read\nnot a number\n", 0, 0, 0, 0, ""},
      {"[SpinUp]\n1   switch\n1 4\n" + rows, 0, 1, 1, 4, ""},
      {"[SpinUp]\n2\n0\n3   repetitions\n" + rows, 0, 2, 0, 3, ""},
      // The pre-run switch shares its line with the repetitions: a comment behind it breaks.
      {"[SpinUp]\n1\n1   pre-run\n4\n" + rows, 17, 1, 1, 0,
       "error in control file, repeatCnt not found; defaultsnot found!"},
      {"[SpinUp]\n1\n", 17, 1, 0, 0,
       "error in control file, doTemperaturePreSpinUp not found; defaultsnot found!"},
      {"[SpinUp]\n1\n0 4\nmany\n", 17, 1, 0, 4,
       "error in control file, numGrids not found; defaultsnot found!"},
      {"[SpinUp]\n1\n0 4\n1\ngridA ten linear\n", 17, 1, 0, 4,
       "error in control file,  error reading HRU defintions ; defaultsnot found!"},
      {"[SpinUp]\n1\n0 4\n1\ngridA 0 linear\n", 17, 1, 0, 4, ""},
      {"[SpinUp]\n1\n0 4\n0\n", 1030, 1, 0, 4,
       "standard grid with identifier HydrologicResponseUnits not found (Hydrologic Respond "
       "Units, HRU; used for SpinUp mode)"},
      {"[SpinUp]\n1\n0 4\n1\nno_such_grid 10 linear\n", 33, 1, 0, 4, ""},
  };
  for (const Case& c : cases) {
    HruRun hru(c.section);
    hru.run.WriteZoneMap("a.asc", [](double zone) { return zone; });
    hru.run.WriteZoneMap("b.asc", [](double) { return 1.0; });
    EXPECT_EQ(hru.Create(), c.code) << c.section;
    EXPECT_EQ(hru.spinUpSwitch, c.spinUpSwitch) << c.section;
    EXPECT_EQ(hru.preSpinUp, c.preSpinUp) << c.section;
    EXPECT_EQ(hru.repeatCnt, c.repeatCnt) << c.section;
    if (!c.message.empty()) {
      EXPECT_EQ(hru.run.diag.Lines().back(), DiagCapture::Line(0, c.message)) << c.section;
    }
    if (c.code == 17 && c.message.empty()) {
      EXPECT_NE(hru.run.diag.Lines().back().find("class width of HRU definition grid gridA is 0"),
                std::string::npos)
          << hru.run.diag.Lines().back();
    }
    if (c.code != 0) continue;
    // HRU grids only in spin-up mode, and then the list has a record per id after its dummy.
    const bool made = c.spinUpSwitch != 0;
    EXPECT_EQ(hru.run.Index("HydrologicResponseUnits") > 0, made) << c.section;
    EXPECT_EQ(hru.run.Index("MasterHydrologicResponseUnits") > 0, made) << c.section;
    ASSERT_EQ(hru.list.size(), made ? 10u : 1u) << c.section; // one HRU per subbasin
    EXPECT_EQ(hru.list[0]->id, 0u);
    EXPECT_EQ(hru.list[0]->masterRow, 0);
  }
}

// Classes of two grids: widths 10 and 1; the watershed's subbasins 66 to 72 hold 125.5 and 3.7
// (key 0012'0003'), 74 to 78 hold 131 and 3.7 (0013'0003'), 80 and 82 hold 131 and no value
// of the second grid (0013'), so that the last two share an HRU.
TEST(HydrologicResponseUnits, KeysIdsAndMastersFollowTheFirstCells) {
  HruRun hru("[SpinUp]\n1\n0 2\n2\ngridA 10 linear\ngridB 1 linear\n");
  hru.run.WriteZoneMap("a.asc", [](double zone) { return zone < 74 ? 125.5 : 131.0; });
  hru.run.WriteZoneMap("b.asc", [](double zone) { return zone < 80 ? 3.7 : -9999.0; });
  ASSERT_EQ(hru.Create(), 0);
  const AsciiGrid zones = ReadAsciiGrid(hru.run.File("zones.asc"));
  struct Unit {
    std::string key;
    std::function<bool(double)> member;
  } units[] = {{"0012'0003'", [](double z) { return z < 74; }},
               {"0013'0003'", [](double z) { return z >= 74 && z < 80; }},
               {"0013'", [](double z) { return z >= 80; }}};
  // Ids in the order of the units' first cells.
  std::map<std::pair<int, int>, const Unit*> byFirstCell;
  for (const Unit& unit : units)
    byFirstCell[FirstCell(zones, unit.member)] = &unit;
  ASSERT_EQ(hru.list.size(), 4u);
  double** ids = hru.run.Grid("HydrologicResponseUnits");
  double** masters = hru.run.Grid("MasterHydrologicResponseUnits");
  std::uint64_t id = 0;
  for (const auto& [cell, unit] : byFirstCell) {
    ++id;
    const hrurecord& record = *hru.list[id];
    EXPECT_EQ(record.id, id);
    EXPECT_EQ(record.classKey, unit->key);
    EXPECT_EQ(record.masterRow, cell.first) << unit->key;
    EXPECT_EQ(record.masterColumn, cell.second) << unit->key;
    EXPECT_FALSE(record.flag);
  }
  long masterCells = 0;
  for (int row = 1; row <= zones.nrows; ++row)
    for (int column = 1; column <= zones.ncols; ++column) {
      const double zone = zones.At(row, column);
      if (zone == zones.nodata) {
        ASSERT_EQ(ids[row][column], -9999.0);
        ASSERT_EQ(masters[row][column], -9999.0);
        continue;
      }
      const hrurecord* record = nullptr;
      for (std::size_t k = 1; k < hru.list.size(); ++k)
        if (std::find_if(std::begin(units), std::end(units), [&](const Unit& u) {
              return u.key == hru.list[k]->classKey && u.member(zone);
            }) != std::end(units))
          record = hru.list[k];
      ASSERT_NE(record, nullptr);
      ASSERT_EQ(ids[row][column], static_cast<double>(record->id)) << row << "/" << column;
      const bool master = record->masterRow == row && record->masterColumn == column;
      ASSERT_EQ(masters[row][column], master ? static_cast<double>(record->id) : -9999.0);
      masterCells += master;
    }
  EXPECT_EQ(masterCells, 3);
  // The grids as written by process 0.
  const AsciiGrid written = ReadAsciiGrid(hru.run.File("All_HydrologicResponseUnits"));
  const AsciiGrid writtenMasters = ReadAsciiGrid(hru.run.File("Master_HydrologicResponseUnits"));
  EXPECT_EQ(written.At(byFirstCell.begin()->first.first, byFirstCell.begin()->first.second), 1.0);
  EXPECT_EQ(
      writtenMasters.At(byFirstCell.rbegin()->first.first, byFirstCell.rbegin()->first.second),
      3.0);
}

TEST(HydrologicResponseUnits, ClassesBySquareRootAndTheirLimit) {
  struct Case {
    double low, high; // values of the subbasins below and from 74
    const char* method;
    int code;
    std::string key; // of the single HRU
  } cases[] = {
      {-16.0, 16.0, "sqrt", 0, "0004'"},            // the square root of the absolute value
      {-16.0, 16.0, "log_sqrt2", 0, "0004'"},       // any word holding sqrt
      {9999.0, 9999.9, "linear", 0, "9999'"},       // the largest class
      {9999.0, 10000.0, "linear", 1031, ""},        // one beyond
      {99980001.0, 99980001.0, "sqrt", 0, "9999'"}, // 9999 squared
  };
  for (const Case& c : cases) {
    HruRun hru(std::string("[SpinUp]\n1\n0 1\n1\ngridA 1 ") + c.method + "\n");
    hru.run.WriteZoneMap("a.asc", [&](double zone) { return zone < 74 ? c.low : c.high; });
    hru.run.WriteZoneMap("b.asc", [](double) { return 1.0; });
    ASSERT_EQ(hru.Create(), c.code) << c.method << " " << c.high;
    if (c.code == 0) {
      ASSERT_EQ(hru.list.size(), 2u) << c.method;
      EXPECT_EQ(hru.list[1]->classKey, c.key);
      continue;
    }
    const AsciiGrid zones = ReadAsciiGrid(hru.run.File("zones.asc"));
    const auto [row, column] = FirstCell(zones, [](double zone) { return zone >= 74; });
    EXPECT_EQ(hru.run.diag.Lines().back(),
              DiagCapture::Line(0, "Creating HRUs resulted in a re-classify result of 10000 for "
                                   "grid gridA at row=" +
                                       std::to_string(row) + " and col=" + std::to_string(column) +
                                       ". Only 10'000 Classes are allowed for each grid. Choose a "
                                       "larger class width or use lg2 spacing to reduce the "
                                       "amount of HRUs."));
  }
}

// A listed HRU grid: its values are the keys; the ids follow the first cells, and the input
// file stays as it was.
TEST(HydrologicResponseUnits, AGivenGridIsRenumbered) {
  HruRun hru("[SpinUp]\n1\n0 1\n0\n", {"hru.asc HydrologicResponseUnits 0"});
  hru.run.WriteZoneMap("hru.asc", [](double zone) { return 1000.0 - zone; });
  const std::string input = torrix::test::ReadFile(hru.run.File("hru.asc"));
  ASSERT_EQ(hru.Create(), 0);
  EXPECT_EQ(torrix::test::ReadFile(hru.run.File("hru.asc")), input);
  const AsciiGrid zones = ReadAsciiGrid(hru.run.File("zones.asc"));
  ASSERT_EQ(hru.list.size(), 10u);
  std::map<std::pair<int, int>, double> firstCells;
  for (double zone = 66; zone <= 82; zone += 2)
    firstCells[FirstCell(zones, [&](double z) { return z == zone; })] = zone;
  const AsciiGrid ids = ReadAsciiGrid(hru.run.File("All_HydrologicResponseUnits"));
  const AsciiGrid masters = ReadAsciiGrid(hru.run.File("MasterHydrologicResponseUnits"));
  std::uint64_t id = 0;
  for (const auto& [cell, zone] : firstCells) {
    ++id;
    EXPECT_EQ(hru.list[id]->classKey, std::to_string(static_cast<int>(1000.0 - zone)));
    EXPECT_EQ(hru.list[id]->masterRow, cell.first);
    EXPECT_EQ(hru.list[id]->masterColumn, cell.second);
    EXPECT_EQ(ids.At(cell.first, cell.second), static_cast<double>(id));
    EXPECT_EQ(masters.At(cell.first, cell.second), static_cast<double>(id));
  }
}

} // namespace
