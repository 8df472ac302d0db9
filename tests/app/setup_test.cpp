// The whole set-up of the defaults on the real watershed and on small grids: the steps, the
// zone table, the derived grids, the hand-over and the end of run.
#include "app/defltuzr.h"
#include "core/columnranges.h"
#include "core/gridtable.h"
#include "core/zonerecord.h"
#include "tables/irrigationtable.h"
#include "tables/soiltable.h"
#include "tests/support/asciigrid.h"
#include "tests/support/setupfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using torrix::test::AsciiGrid;
using torrix::test::ControlParts;
using torrix::test::ControlText;
using torrix::test::DiagCapture;
using torrix::test::GoldenGrid;
using torrix::test::GridText;
using torrix::test::kBasinCells;
using torrix::test::kBasinGolden;
using torrix::test::kBasinZones;
using torrix::test::kRichGolden;
using torrix::test::R;
using torrix::test::ReadAsciiGrid;
using torrix::test::RichBasin;
using torrix::test::RunCommand;
using torrix::test::SetupRun;
using torrix::test::ShellQuote;
using torrix::test::SmallControlBasin;
using torrix::test::SmallDem;
using torrix::test::SmallZones;
using torrix::test::SoilLine;
using torrix::test::ThrownCode;
using torrix::test::WriteFile;
using torrix::test::WriteRichInputs;
using torrix::test::WriteSmall;
using torrix::test::ZoneCellHash;

// Cells are compared with this value by exact equality. That works because -9999 has an exact
// double representation and is the nodata value the set-up hands over in its run settings.
constexpr double kSetupNodata = -9999.0;

using torrix::test::Hex;

// Formats the expected line with DiagCapture::Line and looks for an equal whole line. A match
// therefore needs the right level and the complete text, while the position and the number of
// occurrences play no part.
bool HasSetupLine(const DiagCapture& diag, int level, const std::string& text) {
  const std::vector<std::string> lines = diag.Lines();
  return std::find(lines.begin(), lines.end(), DiagCapture::Line(level, text)) != lines.end();
}

// Hashes each grid together with the zone grid and compares the hashes as hex text, so a failure
// prints them in the form used for constants. The ASSERT leaves only this helper, so the calling
// test carries on after a missing grid.
void ExpectGolden(SetupRun& run, const GoldenGrid* golden, std::size_t count) {
  defaultini& d = run.d();
  for (std::size_t k = 0; k < count; ++k) {
    double** grid = run.Grid(golden[k].registryName);
    ASSERT_NE(grid, nullptr) << golden[k].registryName;
    EXPECT_EQ(Hex(ZoneCellHash(grid, run.Grid("[zone_grid]"), d.nrows, d.ncols, d.nodata)),
              Hex(golden[k].hash))
        << golden[k].registryName;
  }
}

// Drives InitStep by hand instead of through Run, so that the number of steps and the moment of
// completion are checked too. The later checks all read the state left by the last step.
TEST(Setup, RealWatershedStepByStep) {
  SetupRun run(ControlText(ControlParts{}));
  ASSERT_EQ(run.Status(), 0);
  defaultini& d = run.d();
  for (int call = 1; call <= 24; ++call) {
    // Both variables start with the value the step must not leave: done is true, so calls 1 to 23
    // have to clear it, and result is -1, so a step has to return 0 itself.
    bool done = true;
    int result = -1;
    // ThrownCode turns a thrown error into a number that can be compared with 0. ASSERT stops at
    // the first failing call, because later steps build on earlier ones.
    ASSERT_EQ(ThrownCode([&] { result = d.InitStep(&done); }), 0) << "call " << call;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(done, call == 24) << "call " << call;
  }
  EXPECT_EQ(d.controlFile, nullptr);
  EXPECT_EQ(d.GetOutputInterval(), 1);

  // The zone table: 15066 cells in 9 subbasins of 150.66 km2.
  ASSERT_EQ(d.zoneTable.zoneCount, 9);
  // This is the largest code, not the number of zones: 9 zones have codes up to 82, and zoneIndex
  // is addressed by code.
  EXPECT_EQ(d.zoneTable.maxZoneCode, 82);
  // Record 0 stands for the whole basin and the zones start at 1. Its rel is an area in km2: 15066
  // cells of 100 m by 100 m give 150.66. In the zone records the same field is a share of the
  // basin's cells.
  const zonerecord& basin = d.zoneTable.zoneRecords[0];
  EXPECT_DOUBLE_EQ(basin.rel, 150.66);
  EXPECT_EQ(basin.n + basin.sx + basin.zonenwert + basin.RelCellSum, 0.0);
  for (int k = 1; k <= 9; ++k) {
    const zonerecord& zone = d.zoneTable.zoneRecords[k];
    EXPECT_EQ(zone.zonenwert, kBasinZones[k - 1].code);
    EXPECT_EQ(zone.sx, kBasinZones[k - 1].cells);
    EXPECT_EQ(zone.n, kBasinZones[k - 1].cells);
    EXPECT_EQ(zone.RelCellSum, kBasinZones[k - 1].cells);
    // Exact equality holds because the expected value is the same division of two whole numbers,
    // the zone's cells by 15066. Here rel is a fraction, unlike in record 0.
    EXPECT_EQ(zone.rel, kBasinZones[k - 1].cells / static_cast<double>(kBasinCells));
    EXPECT_EQ(d.zoneTable.zoneIndex[kBasinZones[k - 1].code], k);
  }
  // No zone has code 67. Its index is 0, which cannot be confused with a zone because zone records
  // begin at 1.
  EXPECT_EQ(d.zoneTable.zoneIndex[67], 0);
  long valid = 0;
  double** zones = run.Grid("[zone_grid]");
  // Starts at row 0 on purpose: its range is empty, with first equal to 0, and the test of
  // range.first ends the inner loop before zones[0] is read. The grid itself counts rows from 1.
  for (int row = 0; row <= d.nrows; ++row) {
    const torrix::ColumnRange range = d.zoneTable.columnRanges[row];
    for (int column = range.first; range.first > 0 && column <= range.last; ++column)
      valid += zones[row][column] != kSetupNodata ? 1 : 0;
  }
  // The sum covers only cells inside the column ranges. If a range were too narrow, valid cells
  // would be left out and the total would fall short of the basin's.
  EXPECT_EQ(valid, kBasinCells);
  EXPECT_EQ(d.partition.cellsPerProcess[0], kBasinCells);
  EXPECT_EQ(d.zoneTable.columnRanges[0], torrix::ColumnRange{});
  EXPECT_DOUBLE_EQ(d.GetMaxElevation(), 988.81);

  // The derived grids, named after their input and counted among the listed grids.
  const std::vector<std::pair<const char*, const char*>> derived = {
      {"CellSizeX", "zones.$csx"},
      {"CellSizeY", "zones.$csy"},
      {"RelCellArea", "zones.$rca"},
      {"CoordX", "zones.$cx"},
      {"CoordY", "zones.$cy"},
      {"slope_angle", "dem.$sl"},
      {"slope_aspect", "dem.$ex"},
      {"regression_weights1", "zones.$w1"},
      {"regression_regions", "zones.$r1"}};
  // The file name joins the stem of the input grid and a $ extension. Slope and aspect come from
  // dem.asc and carry its stem, the others that of zones.asc.
  for (const auto& [registry, file] : derived) {
    const int index = run.Index(registry);
    ASSERT_GT(index, 0) << registry;
    EXPECT_EQ(run.table[static_cast<std::size_t>(index)].fileName, file);
    EXPECT_EQ(run.table[static_cast<std::size_t>(index)].onesDigit, 0) << registry;
  }
  EXPECT_EQ(d.lists.listedGridCount, 8); // all but the region grid made for want of one
  // A comparison of pointers: the member and the registry entry must refer to the same matrix, not
  // to two equal copies.
  EXPECT_EQ(d.RelCellArea, run.Grid("RelCellArea"));
  for (int row = 1; row <= d.nrows; ++row)
    for (int column = 1; column <= d.ncols; ++column) {
      const bool inside = zones[row][column] != kSetupNodata;
      // An ASSERT inside a lambda returns from the lambda only, so the remaining grids of the cell
      // are still checked after one fails.
      auto expect = [&](const char* grid, double value) {
        ASSERT_EQ(run.Grid(grid)[row][column], inside ? value : kSetupNodata)
            << grid << " at " << row << "/" << column;
      };
      expect("CellSizeX", 100.0);
      expect("CellSizeY", 100.0);
      expect("RelCellArea", 1.0);
      // Coordinates are those of a cell's left edge, not its centre: column 1 gives 738800, the
      // xllcorner, and column 222 gives 738800 + 221 * 100 = 760900.
      expect("CoordX", 738800.0 + (column - 1) * 100.0);
      // Rows count from the north, so the last row, 219, lies at yllcorner 4045500 and row 1 at
      // 4045500 + 218 * 100 = 4067300, each at the cell's lower edge.
      expect("CoordY", 4045500.0 + (d.nrows - row) * 100.0);
      expect("regression_weights1", 1.0);
    }
  ExpectGolden(run, kBasinGolden, std::size(kBasinGolden));

  // The owners of the cells, written by process 0.
  const AsciiGrid owners = ReadAsciiGrid(run.File("MPIRegions_0"));
  ASSERT_EQ(owners.ncols, 222);
  ASSERT_EQ(owners.nrows, 219);
  for (int row = 1; row <= d.nrows; ++row)
    for (int column = 1; column <= d.ncols; ++column)
      ASSERT_EQ(owners.At(row, column), zones[row][column] != kSetupNodata ? 0.0 : kSetupNodata);

  // A missing ice grid is reported at level 3 and does not stop the set-up, which has returned 0
  // in every step.
  EXPECT_TRUE(HasSetupLine(run.diag, 3, "ice-grid not found in memory (at position 13)"));
  EXPECT_TRUE(HasSetupLine(run.diag, 4, "ranking zones from zones.asc for defaults"));

  // A 25th call changes nothing.
  bool done = false;
  // Here done starts as false, the opposite of the loop above, so the finished set-up must report
  // its completion again.
  EXPECT_EQ(d.InitStep(&done), 0);
  EXPECT_TRUE(done);
}

TEST(Setup, GetDefaultsHandsTheSettingsOverOnce) {
  SetupRun run(ControlText(ControlParts{}));
  ASSERT_EQ(run.Run(), 0);
  defaultini& d = run.d();
  std::string name;
  torrix::DefaultSettings settings;
  EXPECT_EQ(d.GetDefaults(name, settings), 0);
  EXPECT_EQ(name, run.File("basin.ctl") + "_0.$$$");
  const torrix::RunSettings& r = settings.run;
  EXPECT_EQ(r.outputInterval, 24);
  EXPECT_EQ(r.minToIntEnd, 60.0);
  EXPECT_EQ(r.latitude, 36.5);
  EXPECT_EQ(r.referenceMeridian, -90.0);
  EXPECT_EQ(settings.listedGridCount, 8);
  // The handed-over pointers equal the module's own. Settings and module share one set of tables,
  // so a change through one is seen by the other.
  EXPECT_EQ(r.zoneRecords, d.zoneTable.zoneRecords);
  EXPECT_EQ(r.zoneIndex, d.zoneTable.zoneIndex);
  EXPECT_EQ(r.columnRanges, d.zoneTable.columnRanges);
  EXPECT_EQ(r.zoneCount, 9);
  EXPECT_EQ(r.maxZoneCode, 82);
  // This control file sets up no regions of its own, yet one region is handed over, with code 1 at
  // index 1. Code that loops over regions needs no special case.
  EXPECT_EQ(settings.regions.regionCount, 1);
  ASSERT_NE(settings.regions.regionIndex, nullptr);
  EXPECT_EQ(settings.regions.regionIndex[1], 1);
  EXPECT_EQ(r.ncols, 222);
  EXPECT_EQ(r.nrows, 219);
  EXPECT_EQ(r.firstRow, 1);
  EXPECT_EQ(r.lastRow, 219);
  EXPECT_EQ(r.xllcorner, 738800.0);
  EXPECT_EQ(r.yllcorner, 4045500.0);
  EXPECT_EQ(r.cellsize, 100.0);
  EXPECT_EQ(r.nodata, -9999.0);
  // Dates are compared through dateindex, whose arguments run year, month, day, hour. The end date
  // uses hour 24 for the end of the last day.
  EXPECT_EQ(torrix::dateindex(settings.run.startDate), torrix::dateindex(2000, 1, 1, 1));
  EXPECT_EQ(torrix::dateindex(r.endDate), torrix::dateindex(2000, 12, 31, 24));
  EXPECT_EQ(r.landuseTable, d.parameterTables.landuseTable);
  EXPECT_EQ(r.soilTable, d.parameterTables.soilTable);
  EXPECT_EQ(r.irrigationTable, nullptr);
  EXPECT_TRUE(r.WriteAsciiGrids);
  EXPECT_EQ(r.cellsPerProcess[0], kBasinCells);
  EXPECT_EQ(r.gridTable, run.table.data());
  // The name buffer is handed over once.
  EXPECT_EQ(d.GetDefaults(name, settings), 0);
  // The second call still returns 0, so an empty name is the only sign that the name was already
  // taken.
  EXPECT_EQ(name, "");
}

// gdaldem's Zevenbergen-Thorne slope uses the same central differences of the four direct
// neighbours. It leaves every cell without all eight neighbours (and flat cells' aspect) as
// nodata; the cells it computes are compared. Its aspect is the direction the slope faces,
// clockwise from north, as ours is.
TEST(Setup, SlopeAndAspectAgreeWithGdaldem) {
  SetupRun run(ControlText(ControlParts{}));
  ASSERT_EQ(run.Run(), 0);
  defaultini& d = run.d();
  for (const char* what : {"slope", "aspect"}) {
    const std::string out = run.File(std::string("gdal_") + what + ".asc");
    // Needs gdaldem on the search path. Twelve significant digits keep the rounding of the text
    // output far below the tolerance of 0.01, and the quoting protects paths with spaces.
    const auto result = RunCommand(std::string("gdaldem ") + what +
                                   " -q -alg ZevenbergenThorne -of AAIGrid -co "
                                   "SIGNIFICANT_DIGITS=12 " +
                                   ShellQuote(run.File("dem.asc")) + " " + ShellQuote(out));
    ASSERT_EQ(result.status, 0) << result.output;
    const AsciiGrid gdal = ReadAsciiGrid(out);
    ASSERT_EQ(gdal.ncols, d.ncols);
    ASSERT_EQ(gdal.nrows, d.nrows);
    double** ours = run.Grid(std::string(what) == "slope" ? "slope_angle" : "slope_aspect");
    int compared = 0;
    double largest = 0.0;
    for (int row = 1; row <= d.nrows; ++row)
      for (int column = 1; column <= d.ncols; ++column) {
        const double theirs = gdal.At(row, column);
        if (theirs == gdal.nodata) continue;
        double difference = std::fabs(ours[row][column] - theirs);
        // Directions wrap at 360 degrees: 359.995 against 0.003 differs by 359.992, and the
        // smaller way round is 0.008.
        if (std::string(what) == "aspect") difference = std::min(difference, 360.0 - difference);
        largest = std::max(largest, difference);
        ++compared;
      }
    // Guards against an empty comparison: if nearly all cells were skipped as nodata, the largest
    // difference would stay 0 and the next check would prove nothing.
    EXPECT_GT(compared, 13000) << what;
    EXPECT_LE(largest, 0.01) << what;
  }
}

TEST(Setup, RichWatershedGivesItsGoldenGrids) {
  SetupRun run(ControlText(RichBasin()));
  // The inputs go into the run's own directory, so they are written after the SetupRun exists and
  // before Run reads them.
  WriteRichInputs(run);
  ASSERT_EQ(run.Run(), 0);
  ExpectGolden(run, kRichGolden, std::size(kRichGolden));
}

TEST(Setup, StandardGridsReadFilledOrRenamed) {
  ControlParts p = SmallControlBasin();
  p.standardGrids = {"lai.asc lai 0 readcode = 0 defaultValue = 2.5",
                     "x.asc x 0 outname = y.asc writecode = 1", "lu.asc landuse 0",
                     torrix::test::kAlbedoGrid};
  SetupRun run(ControlText(p));
  WriteSmall(run);
  WriteFile(run.File("x.asc"),
            GridText({R({1, 2, 3, 4}, 0), R({5, 6, 7, 8}, 0), R({9, 10, 11, 12}, 0)}));
  WriteFile(run.File("lu.asc"), GridText({R({1, 2, 1, 2}, 1), R({}, 1), R({2, 2, 2, 2}, 2)}));
  ASSERT_EQ(run.Run(), 0);
  defaultini& d = run.d();
  // Not read (there is no lai.asc): its default on the basin's cells, nodata elsewhere.
  double** lai = run.Grid("lai");
  ASSERT_NE(lai, nullptr);
  EXPECT_EQ(lai[1][1], 2.5);
  EXPECT_EQ(lai[1][3], kSetupNodata);
  EXPECT_EQ(lai[2][2], kSetupNodata);
  EXPECT_EQ(lai[3][4], 2.5);
  const gridentry& x = run.table[static_cast<std::size_t>(run.Index("x"))];
  // Row 2 has no zone cells, yet the value 7 from the file is still there: a grid that is read
  // keeps its values outside the basin, unlike the filled lai.
  EXPECT_EQ(x.data[2][3], 7.0);
  EXPECT_EQ(x.baseFileName, "y.asc");
  EXPECT_EQ(x.onesDigit, 1);
  EXPECT_EQ(run.table[static_cast<std::size_t>(run.Index("lai"))].baseFileName, "lai.asc");
  // Without a multilayer table the land-use grid is its own single layer.
  EXPECT_EQ(run.Index("landuse"), 0);
  // The land-use grid is registered under its layer name, so a lookup of plain landuse gives 0,
  // which means not found.
  const int layer = run.Index("landuse1");
  ASSERT_EQ(layer, 5);
  EXPECT_EQ(d.landuse.landuseLayerCount, 1);
  ASSERT_EQ(d.landuse.landuseGrids.size(), 2u);
  // Slots 0 and 1 hold the same matrix as registry entry 5. It is one allocation with three
  // references and may be freed only once.
  EXPECT_EQ(d.landuse.landuseGrids[0], run.table[5].data);
  EXPECT_EQ(d.landuse.landuseGrids[1], run.table[5].data);
  // The standard grids, the derived grids and the land-use parameter grids of one layer.
  EXPECT_EQ(d.lists.listedGridCount, 4 + 8 + 10);
  // The model's geometry is the zone grid's.
  EXPECT_EQ(d.ncols, 10);
  EXPECT_EQ(d.nrows, 3);
  EXPECT_EQ(d.zoneTable.columnRanges[2], torrix::ColumnRange{});
  // A range spans from the first to the last zone cell and can enclose gaps: column 3 of this row
  // is nodata, as lai shows. Loops over a range still have to test each cell.
  EXPECT_EQ(d.zoneTable.columnRanges[1], (torrix::ColumnRange{1, 4}));
}

TEST(Setup, ModelVersionOneMakesTheSoilGrids) {
  ControlParts p = SmallControlBasin();
  // No root.asc is written, so readcode = 0 fills the basin with 0.8. The soil table lists code 3
  // before code 1, so a mix-up of code and position would show in the results.
  p.standardGrids = {"soil.asc soil_types 0", "root.asc root_depth1 0 readcode = 0 "
                                              "defaultValue = 0.8"};
  p.tables = "[landuse_table]\n0\n[soil_table]\n2\n" + SoilLine(3, 20, 35, 1e-5) +
             SoilLine(1, 30, 45, 2e-6) +
             "[irrigation]\n1\n[irrigation_table]\n1\n1 ratio 4 1 0.6\n";
  SetupRun run(ControlText(p), 1);
  WriteSmall(run);
  WriteFile(run.File("soil.asc"), GridText({R({3, 1, 3, 1}, 0), R({}, 0), R({1, 1, 3, 3}, 0)}));
  ASSERT_EQ(run.Run(), 0);
  const std::vector<std::pair<const char*, const char*>> grids = {
      {"available_soil_moisture", "soil.$fk"},
      {"hydraulic_conductivity", "soil.$k"},
      {"fillable_porosity", "soil.$na"}};
  for (const auto& [registry, file] : grids) {
    const int index = run.Index(registry);
    ASSERT_GT(index, 0) << registry;
    EXPECT_EQ(run.table[static_cast<std::size_t>(index)].fileName, file);
  }
  // Cell (1, 1) holds soil 3 (position 1), cell (3, 1) soil 1 (position 2).
  EXPECT_DOUBLE_EQ(run.Grid("available_soil_moisture")[1][1], 0.8 * 20.0 * 10.0);
  // Soil 1 has 30 in the table, so the cell gives 0.8 * 30 * 10 = 240, against 160 for soil 3 with
  // 20.
  EXPECT_DOUBLE_EQ(run.Grid("available_soil_moisture")[3][1], 0.8 * 30.0 * 10.0);
  EXPECT_DOUBLE_EQ(run.Grid("hydraulic_conductivity")[3][1], 2e-6);
  // The table holds a percentage and the grid a fraction: 35 becomes 0.35.
  EXPECT_DOUBLE_EQ(run.Grid("fillable_porosity")[1][1], 0.35);
  EXPECT_EQ(run.Grid("fillable_porosity")[1][3], kSetupNodata);
  EXPECT_TRUE(HasSetupLine(run.diag, 4, "make_nFK_kWert_and_Na..."));
  // Version 1 reads no irrigation table and hands none over.
  std::string name;
  torrix::DefaultSettings settings;
  run.d().GetDefaults(name, settings);
  EXPECT_EQ(settings.run.irrigationTable, nullptr);
}

TEST(Setup, ModelVersionTwoHandsTheIrrigationTableOverAndMakesNoSoilGrids) {
  ControlParts p = SmallControlBasin();
  p.standardGrids = {"irr.asc irrigation_codes 0"};
  p.tables = "[landuse_table]\n0\n[soil_table]\n1\n" + SoilLine(1) +
             "[irrigation]\n1\n[irrigation_table]\n1\n4 ratio 4 1 0.6\n";
  SetupRun run(ControlText(p));
  WriteSmall(run);
  WriteFile(run.File("irr.asc"), GridText({R({4, 0, 4, -1}, 7), R({}, 7), R({0, 4, 4, 0}, 7)}));
  ASSERT_EQ(run.Run(), 0);
  EXPECT_EQ(run.Index("available_soil_moisture"), 0);
  EXPECT_FALSE(HasSetupLine(run.diag, 4, "make_nFK_kWert_and_Na..."));
  EXPECT_TRUE(HasSetupLine(run.diag, 4, "check_irrig_Codes"));
  // Codes 0 and below are no irrigation; 4 is the first record.
  double** irrigation = run.Grid("irrigation_codes");
  // The cell held code 4 and now holds 1, the position of its record. Cells with 0 or -1 pass
  // through unchanged.
  EXPECT_EQ(irrigation[1][1], 1.0);
  EXPECT_EQ(irrigation[1][2], 0.0);
  EXPECT_EQ(irrigation[1][4], -1.0);
  std::string name;
  torrix::DefaultSettings settings;
  run.d().GetDefaults(name, settings);
  ASSERT_NE(settings.run.irrigationTable, nullptr);
  // Records count from 1, so a renumbered grid value addresses its record directly, and the record
  // still knows its original code 4.
  EXPECT_EQ((*settings.run.irrigationTable)[1].code, 4);
}

TEST(Setup, DeleteModuleWritesTheEndOfRunStackAndReleasesEveryGrid) {
  SetupRun run(ControlText(SmallControlBasin()));
  WriteSmall(run);
  ASSERT_EQ(run.Run(), 0);
  defaultini& d = run.d();
  // A stack as the land-use parameter grids keep their start times in.
  const int index = d.lists.listedGridCount + 10;
  double*** stack = d.Alloc3DMatrix(1, d.nrows, 1, d.ncols, 3, d.nrows); // [row][column][level]
  stack[1][1][3] = 5.0;
  d.RegisterGrid(index, "starts.stk", nullptr, stack, 2, "MultipleStartTimes1", 0, 1, d.nrows);
  d.landuse.endStackIndex = index;
  d.landuse.endStackLevels = 2;
  // Writes the stack registered under endStackIndex before the module is torn down, so the stack
  // must still be allocated here. The test allocated it and frees it itself afterwards.
  d.DeleteModule();
  d.Free3DMatrix(stack, 1, d.nrows);
  const std::string text = torrix::test::ReadFile(run.File("starts.stk_End"));
  EXPECT_NE(text.find("numlevels\t3"), std::string::npos) << text.substr(0, 300);
  EXPECT_TRUE(HasSetupLine(run.diag, 4, "deleting module defaults"));
  // An empty file name marks a released entry. The stack's own entry is left out of the check.
  for (int k = 1; k < kGridTableLimit; ++k)
    if (k != index) {
      ASSERT_TRUE(run.table[static_cast<std::size_t>(k)].fileName.empty()) << k;
    }
  EXPECT_EQ(d.zoneTable.zoneRecords, nullptr);
  EXPECT_EQ(d.parameterTables.landuseTable, nullptr);
  EXPECT_EQ(d.parameterTables.soilTable, nullptr);
}

// One way for the set-up to fail: a changed zone grid or a missing section, with the code Run must
// return and, where given, the exact level 0 message.
struct StepFailure {
  const char* name;
  std::string zones;     // content of small.asc ("" : none written)
  std::string removeKey; // a section header removed from the control file
  int code;
  std::string message; // "" : not checked
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StepFailure. Without it a failing case would be printed as raw bytes.
void PrintTo(const StepFailure& c, std::ostream* os) {
  *os << c.name;
}

class SetupFailures : public testing::TestWithParam<StepFailure> {};

TEST_P(SetupFailures, StopWithTheirCode) {
  const StepFailure& c = GetParam();
  std::string control = ControlText(SmallControlBasin());
  // Only the header is overwritten, so the section's content stays but can no longer be found by
  // name. The key must occur in the control text, otherwise replace throws std::out_of_range.
  if (!c.removeKey.empty()) control.replace(control.find(c.removeKey), c.removeKey.size(), "[x]");
  SetupRun run(control);
  // The elevation model is written in every case, so a failure comes from the zone grid or the
  // control file and not from a missing elevation file.
  WriteFile(run.File("smalldem.asc"), SmallDem());
  if (!c.zones.empty()) WriteFile(run.File("small.asc"), c.zones);
  EXPECT_EQ(run.Run(), c.code);
  EXPECT_FALSE(run.done);
  if (!c.message.empty()) {
    EXPECT_TRUE(HasSetupLine(run.diag, 0, c.message)) << c.message;
  }
}

// The case name becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores, and each name must be unique. All four missing sections share code 17, while the
// zone grid cases have codes of their own.
INSTANTIATE_TEST_SUITE_P(
    Steps, SetupFailures,
    testing::Values(
        StepFailure{"NoZoneGridSection", SmallZones(), "[zone_grid]", 17, ""},
        StepFailure{"NoRadiationCorrection", SmallZones(), "[radiation_correction]", 17, ""},
        StepFailure{"NoVariableGrids", SmallZones(), "[variable_grids]", 17, ""},
        StepFailure{"NoTransitionDistance", SmallZones(), "[region_transition_distance]", 17, ""},
        StepFailure{"ZoneGridMissing", "", "", 21, ""},
        StepFailure{"ZoneGridAsGif", "GIF89a\x04\x00\x03\x00\x80\x00\x00", "", 22, ""},
        StepFailure{"ZoneCodeOutOfRange", GridText({R({1, 40000})}), "", 3,
                    "invalid zone code in small.asc!\n (codes has to be between 0 and 32767)!"},
        StepFailure{"NoValidZone", GridText({R({})}), "", 121, ""}),
    [](const testing::TestParamInfo<StepFailure>& info) { return std::string(info.param.name); });

} // namespace
