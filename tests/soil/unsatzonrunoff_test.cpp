// The soil model's runoff concentration on the example basin (examples/basin): the flow-time
// zones the set-up makes from a travel-time grid (or one zone without it), the refusal of cells
// without a valid travel time, the first base flow in Qg, the end of a step with its linear
// storages, runoff tables and statistics rows, and the output at the end of the run.
#include "core/gridtable.h"
#include "core/zonalstatistic.h"
#include "soil/unsatzon.h"
#include "tables/soiltable.h"
#include "tests/soil/flowtimesfixture.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/asciigrid.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::test::AllTexts;
using torrix::test::AppRun;
using torrix::test::ExampleThreeDays;
using torrix::test::ExampleWithRunoffTables;
using torrix::test::ExpectedZone;
using torrix::test::ForEachBasinCell;
using torrix::test::ReadFile;
using torrix::test::Replaced;
using torrix::test::WithFlowTimes;
using torrix::test::WriteFlowTimes;

int SubbasinOf(const unsatzonmodellklasse& soil, int r, int c) {
  return soil.zoneTable.zoneIndex[static_cast<int>(soil.zoneGrid[r][c])];
}

TEST(SoilRunoffOnTheExample, FlowTimeZonesAndSharesFromTheTravelTimes) {
  AppRun run(WithFlowTimes(ExampleThreeDays()), true);
  WriteFlowTimes(run);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  unsatzonmodellklasse& soil = *run.app->soil;
  const int S = soil.zoneTable.zoneCount;
  ASSERT_EQ(S, 9);
  // The area of every zone of every subbasin, counted from the fixture's pattern.
  std::vector<std::vector<double>> area(static_cast<std::size_t>(S) + 1, std::vector<double>(4));
  double** flowTimes = soil.gridTable[soil.FindGrid("flow_times", false)].data;
  ForEachBasinCell(soil, [&](int r, int c) {
    area[static_cast<std::size_t>(SubbasinOf(soil, r, c))]
        [static_cast<std::size_t>(ExpectedZone(r, c))] += soil.RelativeCellArea(r, c);
    // The grid now holds every cell's zone; a travel time of 0 counts in zone 1.
    EXPECT_EQ(flowTimes[r][c], ExpectedZone(r, c)) << r << " " << c;
    EXPECT_EQ(soil.FlowTimeZoneOf(r, c), ExpectedZone(r, c));
  });
  for (int s = 1; s <= S; ++s) {
    const std::vector<double>& A = area[static_cast<std::size_t>(s)];
    const double total = A[1] + A[2] + A[3];
    const int K = A[3] > 0 ? 3 : (A[2] > 0 ? 2 : 1);
    ASSERT_EQ(soil.maxzeit[static_cast<std::size_t>(s)], K) << s;
    const auto& qd = soil.zoneFZT_QD[0][static_cast<std::size_t>(s)];
    const auto& qi = soil.zoneFZT_QI[0][static_cast<std::size_t>(s)];
    ASSERT_EQ(qd.size(), static_cast<std::size_t>(K) + 1);
    double cumulative = total;
    for (int k = 1; k <= K; ++k) {
      const std::size_t i = static_cast<std::size_t>(k);
      for (const auto* records : {&qd, &qi}) {
        EXPECT_NEAR((*records)[i].rel, A[i] / total, 1e-12) << s << " zone " << k;
        EXPECT_EQ((*records)[i].zonenwert, k);
        // Pre-filled: zone k holds the area of zones k..K.
        EXPECT_NEAR((*records)[i].RelCellSum, cumulative, 1e-9 * total) << s << " zone " << k;
        EXPECT_EQ((*records)[i].sx, 0.0);
      }
      EXPECT_EQ(qd[i].n, 0.0);
      EXPECT_NEAR(qi[i].n, cumulative, 1e-9 * total);
      cumulative -= A[i];
    }
    EXPECT_EQ(qd[0].RelCellSum, 0.0); // no cell lies in zone 0
  }
  const std::string log = ReadFile(run.File("modell_0.log"));
  EXPECT_NE(log.find("flow time distribution:\nTG\t  66\t(  "), std::string::npos) << log;
}

TEST(SoilRunoffOnTheExample, WithoutTravelTimesEverySubbasinHasOneZone) {
  AppRun run(ExampleThreeDays(), true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  unsatzonmodellklasse& soil = *run.app->soil;
  for (int s = 1; s <= soil.zoneTable.zoneCount; ++s) {
    EXPECT_EQ(soil.maxzeit[static_cast<std::size_t>(s)], 1.0);
    for (const auto* table : {&soil.zoneFZT_QD, &soil.zoneFZT_QI}) {
      const auto& records = (*table)[0][static_cast<std::size_t>(s)];
      ASSERT_EQ(records.size(), 2u);
      EXPECT_EQ(records[1].rel, 1.0);
    }
  }
  ForEachBasinCell(soil, [&](int r, int c) { ASSERT_EQ(soil.FlowTimeZoneOf(r, c), 1); });
  const std::string log = ReadFile(run.File("modell_0.log"));
  EXPECT_NE(log.find("flow time distribution will not be calculated since no flow time grid was "
                     "provided\n"),
            std::string::npos);
  EXPECT_EQ(log.find("flow time distribution:"), std::string::npos);
}

// A basin cell without a valid travel time would have no zone and lose its runoff: refused,
// naming the cell and its value; so is a subbasin whose outlet zone has no cell.
TEST(SoilRunoffOnTheExample, TravelTimeGridsThatLoseWaterAreRefused) {
  // The first basin cell of the zone grid, in row-major order.
  const torrix::test::AsciiGrid zones =
      torrix::test::ReadAsciiGrid(std::string(TORRIX_EXAMPLES) + "/basin/zones.asc");
  int row = 0, col = 0;
  for (int r = 1; r <= zones.nrows && row == 0; ++r)
    for (int c = 1; c <= zones.ncols && row == 0; ++c)
      if (zones.At(r, c) != zones.nodata) row = r, col = c;
  ASSERT_GT(row, 0);
  const std::string where =
      "the cell at row " + std::to_string(row) + ", column " + std::to_string(col) + " (subbasin ";
  struct Case {
    const char* what;
    double value;
    const char* shown;
  } cases[] = {{"negative", -5.0, "-5"}, {"nodata", -9999.0, "-9999"}};
  for (const Case& c : cases) {
    AppRun run(WithFlowTimes(ExampleThreeDays()), true);
    WriteFlowTimes(run, {{{row, col}, c.value}});
    EXPECT_EQ(run.Build(), 6) << c.what;
    const std::string texts = AllTexts(run);
    EXPECT_NE(texts.find("in flow-travel-time grid flow_times.asc: " + where), std::string::npos)
        << c.what << "\n"
        << texts;
    EXPECT_NE(texts.find(") has the travel time " + std::string(c.shown) + "; "), std::string::npos)
        << texts;
  }
  // Every cell of subbasin 66 two days or more from the outlet: its zone 1 has no cell.
  AppRun run(WithFlowTimes(ExampleThreeDays()), true);
  std::map<std::pair<int, int>, double> far;
  for (int r = 1; r <= zones.nrows; ++r)
    for (int c = 1; c <= zones.ncols; ++c)
      if (zones.At(r, c) == 66.0) far[{r, c}] = 2.0 * 86400.0;
  WriteFlowTimes(run, far);
  EXPECT_EQ(run.Build(), 61);
  EXPECT_NE(AllTexts(run).find(
                "in flow-travel-time grid: the first time zone of subbasin 1 has no cells!"),
            std::string::npos);
}

// The rows of a statistics table: the date (4 fields) and the values of each row.
std::vector<std::vector<double>> TableRows(const std::string& path) {
  std::istringstream in(ReadFile(path));
  std::string line;
  std::vector<std::vector<double>> rows;
  for (int header = 0; header < 3 && std::getline(in, line); ++header) {
  }
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> row;
    for (double v; fields >> v;)
      row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

TEST(SoilRunoffOnTheExample, FirstQgIsTheMeanBaseFlowOfEverySubbasin) {
  // Without the lakes, whose cells keep their table at the surface.
  AppRun run(torrix::test::WithoutLakes(ExampleWithRunoffTables()), true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  unsatzonmodellklasse& soil = *run.app->soil;
  const int S = soil.zoneTable.zoneCount;
  // Base flow of a cell: the reduction value times exp(distance / kelsqlat), distance the
  // groundwater table's (negative) depth, kelsqlat 100 m.
  std::vector<double> sum(static_cast<std::size_t>(S) + 1), area(sum.size());
  const auto* distance = soil.Owned("groundwater_distance");
  ForEachBasinCell(soil, [&](int r, int c) {
    const std::size_t s = static_cast<std::size_t>(SubbasinOf(soil, r, c));
    const double reduction = soil.zoneGrid[r][c] == 82.0 ? 2.5 : 1.5;
    sum[s] += reduction * std::exp(distance->grid[r][c] / 100.0) * soil.RelativeCellArea(r, c);
    area[s] += soil.RelativeCellArea(r, c);
  });
  double** Qg = soil.GetQg();
  for (std::size_t s = 1; s <= static_cast<std::size_t>(S); ++s)
    EXPECT_NEAR(Qg[0][s], sum[s] / area[s], 1e-12) << s;
  EXPECT_NEAR(Qg[0][1], 1.5 * std::exp(-0.006), 1e-12); // every table 0.6 m deep
}

// Three steps of water arriving at the outlet zones: the storages of direct runoff (10 h) and
// interflow (100 h) release with the factors exp(-24 / 10) and exp(-24 / 100) per day; Qg is
// their sum and the base flow (none where the subbasin lost water to capillary rise). Every
// row reaches the table files: those flushed in the run and those left for the end.
TEST(SoilRunoffOnTheExample, EndOfStepRunoffTablesAndStatisticsRows) {
  AppRun run(ExampleWithRunoffTables(), true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  unsatzonmodellklasse& soil = *run.app->soil;
  const int S = soil.zoneTable.zoneCount;
  const double fD = std::exp(-24.0 / 10.0), fI = std::exp(-24.0 / 100.0);
  std::vector<double> OD(static_cast<std::size_t>(S) + 1), OI(OD.size());
  std::vector<std::vector<double>> expected[4]; // QD, QI, QB, Qg: per step the subbasins' values
  for (int day = 1; day <= 4; ++day) {
    for (const char* key : {"QD", "QI", "QB", "Qg"})
      soil.StatisticsTable(key)->ResetSums();
    soil.ShiftFlowTimeZones();
    std::vector<double> row[4];
    for (std::size_t s = 1; s <= static_cast<std::size_t>(S); ++s) {
      const double direct = 0.5 * day + 0.1 * s, inter = 0.2 * s, base = s == 3 ? -0.4 : 0.05 * s;
      zonerecord& d = soil.zoneFZT_QD[0][s][1];
      d.sx = direct * 7.0; // 7 units of area over the step
      d.RelCellSum = 7.0;
      zonerecord& i = soil.zoneFZT_QI[0][s][1];
      i.sx = inter * 3.0;
      i.RelCellSum = 3.0;
      soil.baseflowZones[s].sx = base * 2.0;
      soil.baseflowZones[s].RelCellSum = 2.0;
      OD[s] = direct * (1.0 - fD) + OD[s] * fD;
      OI[s] = inter * (1.0 - fI) + OI[s] * fI;
      const double QB = base > 0.0 ? base : 0.0;
      row[0].push_back(OD[s]);
      row[1].push_back(OI[s]);
      row[2].push_back(QB);
      row[3].push_back(OD[s] + OI[s] + QB);
    }
    soil.FinishTimeStep(0, day, 1, 2012);
    for (std::size_t s = 1; s <= static_cast<std::size_t>(S); ++s) {
      EXPECT_NEAR(soil.GetQD()[0][s], 0.5 * day + 0.1 * s, 1e-12);
      EXPECT_NEAR(soil.flowTables.QDStorage.Table()[0][s], OD[s], 1e-12);
      EXPECT_NEAR(soil.flowTables.QIStorage.Table()[0][s], OI[s], 1e-12);
      EXPECT_NEAR(soil.GetQg()[0][s], row[3][s - 1], 1e-12);
      EXPECT_EQ(soil.baseflowZones[s].RelCellSum, 0.0); // emptied for the next step
    }
    EXPECT_EQ(soil.GetQBb()[0][3], 0.0);
    for (int k = 0; k < 4; ++k)
      expected[k].push_back(row[k]);
    if (day == 2) soil.FlushBuffers();
  }
  run.app->ClearMemory();

  // Each table: a row per day, "2012 1 <day> 0", the nine subbasins in code order and their
  // area-weighted mean [mm per day].
  std::vector<double> share(static_cast<std::size_t>(S));
  double cells = 0.0;
  const torrix::test::AsciiGrid zones = torrix::test::ReadAsciiGrid(run.File("zones.asc"));
  std::map<double, double> count;
  for (double v : zones.values)
    if (v != zones.nodata) ++count[v], ++cells;
  std::size_t at = 0;
  for (const auto& [code, n] : count)
    share[at++] = n / cells;
  const char* files[] = {"out/qd.tab", "out/qi.tab", "out/qb.tab", "out/qg.tab"};
  for (int k = 0; k < 4; ++k) {
    const std::vector<std::vector<double>> rows = TableRows(run.File(files[k]));
    ASSERT_EQ(rows.size(), 4u) << files[k];
    for (std::size_t day = 0; day < 4; ++day) {
      const std::vector<double>& r = rows[day];
      ASSERT_EQ(r.size(), 4u + S + 1) << files[k];
      EXPECT_EQ(r[0], 2012);
      EXPECT_EQ(r[1], 1);
      EXPECT_EQ(r[2], static_cast<double>(day + 1));
      double mean = 0.0;
      for (std::size_t s = 0; s < static_cast<std::size_t>(S); ++s) {
        EXPECT_NEAR(r[4 + s], expected[k][day][s], 1e-6) << files[k] << " day " << day + 1;
        mean += share[s] * expected[k][day][s];
      }
      EXPECT_NEAR(r[4 + S], mean, 1e-6) << files[k] << " day " << day + 1;
    }
  }
  const std::string header = ReadFile(run.File("out/qd.tab"));
  EXPECT_EQ(header.rfind("YY\tMM\tDD\tHH\t\"66\"", 0), 0u) << header;
  EXPECT_NE(
      header.find("\ttot_average\ndirect discharge [mm per Zone] (QD)_submodel:unsatzon_model"),
      std::string::npos);
}

// The end of the run reports the soil water content: the mean over the cells of the water of
// each column (no glacier in the example: the glacierized share holds none).
TEST(SoilRunoffOnTheExample, EndOfRunSoilWaterContentInTheRunLog) {
  AppRun run(ExampleThreeDays(), true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  unsatzonmodellklasse& soil = *run.app->soil;
  const auto* theta = soil.Owned("theta");
  double** soilTypes = soil.gridTable[soil.FindGrid("soil_types", false)].data;
  double water = 0.0, area = 0.0;
  ForEachBasinCell(soil, [&](int r, int c) {
    const soil_table_entry& e =
        (*soil.parameterTables.soilTable)[static_cast<std::size_t>(soilTypes[r][c])];
    double column = 0.0;
    for (int k = 1; k <= soil.maxLayerCount; ++k)
      column += theta->stack[r][c][k] * e.thickness[static_cast<std::size_t>(k)];
    water += soil.RelativeCellArea(r, c) * column;
    area += soil.RelativeCellArea(r, c);
  });
  run.app->ClearMemory();
  const std::string log = ReadFile(run.File("modell_0.log"));
  auto value = [&](const std::string& label) {
    const std::size_t at = log.find(label);
    EXPECT_NE(at, std::string::npos) << label << "\n" << log;
    return at == std::string::npos ? -1.0 : std::stod(log.substr(at + label.size()));
  };
  const double mean = water / area;
  EXPECT_NEAR(value("mean soil water content for all cells at model-end: "), mean, 1e-6);
  EXPECT_NEAR(value("mean soil water content for unglacierized or only partly unglacierized "
                    "cells at model-end: "),
              mean, 1e-6);
  EXPECT_EQ(value("mean soil water content for partly or completely glacierized cells at "
                  "model-end: "),
            0.0);
}

} // namespace
