// The soil model's tracers on the example basin (tests/soil/tracerbasin.h): the stacks, grids
// and tables the set-up makes, with their names, titles, headers and start by kind, and the
// codes of a set-up that fails; a uniform concentration stays uniform through the columns, the
// flow-time zones and the storages; the flow-time records of several module sub-steps; the
// tracer of a basin without groundwater closes over its stacks, records and storages; the
// control-point rows; a continued run reads the stacks; threads change nothing.
#include "core/gridtable.h"
#include "core/tracerdefinition.h"
#include "core/zonalstatistic.h"
#include "soil/flowtimezones.h"
#include "soil/runoffconcentration.h"
#include "soil/unsatzon.h"
#include "tables/soiltable.h"
#include "tests/soil/flowtimesfixture.h"
#include "tests/soil/tracerbasin.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::test::AllTexts;
using torrix::test::AppRun;
using torrix::test::ForEachBasinCell;
using torrix::test::ReadFile;
using torrix::test::Replaced;
using torrix::test::SoilSteps;
using torrix::test::TracerControl;
using torrix::test::TracerLine;

constexpr int kLayers = 8;       // of the example's soil table
constexpr int kControlRow = 182; // the example's control point
constexpr int kControlCol = 82;

const soil_table_entry& SoilOfCell(const unsatzonmodellklasse& soil, int r, int c) {
  double** types = nullptr;
  for (int i = 1; i < 1000 && !types; ++i)
    if (soil.gridTable[i].registryName == "soil_types") types = soil.gridTable[i].data;
  return (*soil.parameterTables.soilTable)[static_cast<std::size_t>(types[r][c])];
}

// The water of layer k of a cell [mm].
double LayerWater(const unsatzonmodellklasse& soil, int r, int c, int k) {
  return soil.Owned("theta")->stack[r][c][k] * 1000.0 *
         SoilOfCell(soil, r, c).thickness[static_cast<std::size_t>(k)];
}

int SubbasinOfCell(const unsatzonmodellklasse& soil, int r, int c) {
  return soil.zoneTable.zoneIndex[static_cast<int>(soil.zoneGrid[r][c])];
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');)
    fields.push_back(field);
  return fields;
}

TracerLine Chloride(double soilini, double gwini) {
  TracerLine t;
  t.soilini = soilini;
  t.gwini = gwini;
  return t;
}

TracerLine Oxygen(double soilini, double gwini) {
  TracerLine t;
  t.word = "Oxygen18";
  t.evaporating = true;
  t.soilini = soilini;
  t.gwini = gwini;
  return t;
}

// The stack, its concentration grid and its three flow grids in consecutive entries, each
// named as the other modules look them up; a tracer stored as an amount starts with soilini
// above the groundwater layer and gwini from it down, times the layer's water, an evaporating
// one with the concentrations; the concentration grid shows the groundwater layer (at most
// max_conc), and so does the first Qg[t], the subbasins' base flow at that concentration.
TEST(SoilTracersOnTheExample, StacksGridsAndTablesStartByKind) {
  TracerLine chl = Chloride(3.0, 7.0);
  chl.maxConc = 6.0;
  chl.gridcode = 1;
  chl.path = "tr/";
  TracerLine oxy = Oxygen(2.0, 5.0);
  oxy.path = "tr/";
  AppRun run(TracerControl({chl, oxy}, {0.0, 0.0}), true);
  std::filesystem::create_directories(run.File("tr"));
  std::filesystem::create_directories(run.File("out/tr"));
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  unsatzonmodellklasse& soil = *run.app->soil;
  ASSERT_EQ(soil.tracerCount, 2);
  ASSERT_EQ(soil.soilTracers.size(), 3u);

  int index = soil.FindGrid("concstor_tracer_1_unsatzon_model", false);
  ASSERT_GT(index, 0);
  for (int t = 1; t <= 2; ++t) {
    const std::string number = std::to_string(t);
    const unsatzonmodellklasse::SoilTracer& tracer = soil.soilTracers[static_cast<std::size_t>(t)];
    const gridentry& stack = soil.gridTable[index];
    EXPECT_EQ(stack.registryName, "concstor_tracer_" + number + "_unsatzon_model");
    EXPECT_EQ(stack.fileName, t == 1 ? "tr/chlunsat.asc" : "tr/oxyunsat.asc");
    EXPECT_EQ(stack.stack, tracer.stack);
    EXPECT_EQ(stack.levelCount, kLayers);
    EXPECT_EQ(stack.data, tracer.concentration);
    EXPECT_EQ(stack.noStackCopy, 1);
    EXPECT_EQ(stack.onesDigit, t == 1 ? 1 : 0);
    EXPECT_FALSE(stack.readAsStartState);
    const char* flows[] = {"_CONC_QD_", "_CONC_QI_", "_CONC_QB_"};
    for (int f = 0; f < 3; ++f) {
      const gridentry& e = soil.gridTable[index + 1 + f];
      EXPECT_EQ(e.registryName, flows[f] + number + "_");
      EXPECT_EQ(e.onesDigit, 0);
      EXPECT_EQ(e.stack, nullptr);
    }
    EXPECT_EQ(soil.gridTable[index + 1].data, tracer.directflow);
    EXPECT_EQ(soil.gridTable[index + 2].data, tracer.interflow);
    EXPECT_EQ(soil.gridTable[index + 3].data, tracer.baseflow);
    index += 4;
  }

  const auto& chloride = soil.soilTracers[1];
  const auto& oxygen = soil.soilTracers[2];
  double** level = soil.Owned("groundwater_level")->grid;
  int cells = 0, wrong = 0;
  ForEachBasinCell(soil, [&](int r, int c) {
    ++cells;
    const int g = static_cast<int>(level[r][c]);
    const double* a = chloride.stack[r][c];
    const double* b = oxygen.stack[r][c];
    wrong += a[0] != 0.0 || b[0] != 0.0;
    for (int k = 1; k <= kLayers; ++k) {
      wrong += a[k] != LayerWater(soil, r, c, k) * (k < g ? 3.0 : 7.0);
      wrong += b[k] != (k < g ? 2.0 : 5.0);
    }
    wrong += std::abs(chloride.concentration[r][c] - 6.0) > 1e-12; // gwini 7 capped at 6
    wrong += oxygen.concentration[r][c] != 5.0;
    for (const auto* tracer : {&chloride, &oxygen})
      for (double** grid : {tracer->directflow, tracer->interflow, tracer->baseflow})
        wrong += grid[r][c] != 0.0;
  });
  EXPECT_EQ(cells, 15066);
  EXPECT_EQ(wrong, 0);
  for (int s = 1; s <= soil.zoneTable.zoneCount; ++s) {
    EXPECT_GT(soil.GetQg()[0][s], 0.0);
    EXPECT_NEAR(soil.GetQg()[1][s], 6.0, 1e-12);
    EXPECT_NEAR(soil.GetQg()[2][s], 5.0, 1e-12);
  }

  // Statistics in the output directory, the extension whole; control-point tables in the
  // working directory.
  const std::vector<std::string> header = Lines(ReadFile(run.File("out/tr/chlunsat.tab")));
  ASSERT_GE(header.size(), 2u);
  EXPECT_EQ(header[1], "tracer concentration for tracer 1 (chl) _submodel:unsatzon_model");
  EXPECT_EQ(Lines(ReadFile(run.File("out/tr/oxyunsat.tab")))[1],
            "tracer concentration for tracer 2 (oxy) _submodel:unsatzon_model");
  std::string layers;
  for (int k = 1; k <= kLayers; ++k)
    layers += "[" + std::to_string(k) + "]\t";
  EXPECT_EQ(ReadFile(run.File("tr/chlpoint.tab")),
            "YY\tMM\tDD\tHH\ttracer concentration for tracer 1 (chl) [182][82]" + layers + "\n");
  EXPECT_EQ(ReadFile(run.File("tr/oxypoint.tab")),
            "YY\tMM\tDD\tHH\ttracer concentration for tracer 2 (oxy) [182][82]" + layers + "\n");
}

// A set-up that cannot make what a tracer needs ends with the code and message of its cause.
TEST(SoilTracersOnTheExample, SetUpFailuresSayWhy) {
  AppRun run(TracerControl({}, {}), true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  unsatzonmodellklasse& soil = *run.app->soil;
  std::vector<tracerdefinition> definitions(2);
  tracerdefinition& d = definitions[1];
  d.name = "chl";
  d.half_time = -9999.0;
  d.statext = "tab";
  d.gridext = "asc";

  struct Case {
    const char* what;
    std::string path;
    int readControl;
    bool fullTable;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"control-point table in a missing folder", "missing/", 0, false, 65,
       "FATAL: error opening tracer concentration file missing/chlpoint.tab"},
      {"stack of 3 levels read", "", 1, false, 13,
       "FATAL: wrong number of levels in stack chlunsat.asc (there are 3 levels, it must be 8"},
      {"grid table full", "", 0, true, 12,
       "FATAL: no free grid left. please contact the author to set the number of grids to a "
       "larger value 1000"}};
  // A stack of three levels where the tracer's file is.
  double*** three = soil.Alloc3DMatrix(1, soil.nrows, 0, soil.ncols, 3, soil.nrows);
  for (int r = 1; r <= soil.nrows; ++r)
    for (int c = 0; c <= soil.ncols; ++c)
      for (int k = 0; k <= 3; ++k)
        three[r][c][k] = 1.0;
  soil.WriteStack(run.File("chlunsat.asc").c_str(), three, 3, true, true);
  soil.Free3DMatrix(three, 1, soil.nrows);

  for (const Case& c : cases) {
    d.path = c.path;
    soil.storageReadControl = c.readControl;
    std::vector<int> filled;
    if (c.fullTable)
      for (int i = 1; i < 1000; ++i)
        if (soil.gridTable[i].IsFree()) {
          soil.gridTable[i].registryName = "filler";
          filled.push_back(i);
        }
    int status = -1;
    soil.InitTracerGrids(&status, 1, definitions.data(), nullptr, 0);
    EXPECT_EQ(status, c.code) << c.what;
    EXPECT_TRUE(run.SaidPart(c.message.substr(7))) << c.what << "\n" << AllTexts(run);
    for (int i : filled)
      soil.gridTable[i].registryName.clear();
  }
  soil.storageReadControl = 0;
}

// Rain, soil and groundwater of one concentration give that concentration everywhere: in every
// layer, in what leaves each cell, in the runoff of every subbasin through its flow-time zones
// and storages, and in the statistics (no evapotranspiration, which would concentrate the
// tracer stored as an amount).
TEST(SoilTracersOnTheExample, AUniformConcentrationStaysUniform) {
  constexpr double kChloride = 2.5, kOxygen = 1.5;
  TracerLine chl = Chloride(kChloride, kChloride);
  TracerLine oxy = Oxygen(kOxygen, kOxygen);
  AppRun run(torrix::test::WithoutSoilGrids(TracerControl({chl, oxy}, {kChloride, kOxygen})), true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  unsatzonmodellklasse& soil = *run.app->soil;
  ASSERT_EQ(soil.GetSubStepCount(), 4);
  SoilSteps steps(soil);
  const double expected[3] = {0.0, kChloride, kOxygen};
  auto near = [](double value, double c) { return std::abs(value - c) <= 1e-12 * c; };
  for (int day = 1; day <= 3; ++day) {
    steps.Step(day, day == 2 ? 0.0 : 40.0, 0.0);
    int wrong = 0, flows = 0;
    ForEachBasinCell(soil, [&](int r, int c) {
      for (std::size_t t = 1; t <= 2; ++t) {
        const auto& tracer = soil.soilTracers[t];
        for (int k = 1; k <= kLayers; ++k) {
          const double v = tracer.stack[r][c][k];
          wrong += !near(t == 1 ? v / LayerWater(soil, r, c, k) : v, expected[t]);
        }
        const struct {
          double** conc;
          const char* water;
        } out[] = {{tracer.directflow, "directflow"},
                   {tracer.interflow, "interflow"},
                   {tracer.baseflow, "baseflow"}};
        for (const auto& o : out)
          if (soil.Owned(o.water)->grid[r][c] > 0.0) {
            ++flows;
            wrong += !near(o.conc[r][c], expected[t]);
          }
      }
    });
    EXPECT_EQ(wrong, 0) << "day " << day;
    EXPECT_GT(flows, 0);
    for (int s = 1; s <= soil.zoneTable.zoneCount; ++s)
      for (std::size_t t = 1; t <= 2; ++t) {
        EXPECT_GT(soil.GetQg()[0][s], 0.0);
        EXPECT_TRUE(near(soil.GetQg()[t][s], expected[t])) << soil.GetQg()[t][s];
        EXPECT_TRUE(near(soil.GetQBb()[t][s], expected[t]));
        if (soil.GetQD()[0][s] > 0.0) {
          EXPECT_TRUE(near(soil.GetQD()[t][s], expected[t]));
        }
        if (soil.GetQI()[0][s] > 0.0) {
          EXPECT_TRUE(near(soil.GetQI()[t][s], expected[t]));
        }
      }
  }
  // The tables show Qg[t] with "%.6g".
  soil.FlushBuffers();
  const std::vector<std::string> rows = Lines(ReadFile(run.File("out/./chlunsat.tab")));
  ASSERT_EQ(rows.size(), 3u + 3u);
  for (std::size_t i = 3; i < rows.size(); ++i) {
    const std::vector<std::string> fields = Fields(rows[i]);
    ASSERT_EQ(fields.size(), 4u + 9u + 1u) << rows[i];
    for (std::size_t f = 4; f < fields.size(); ++f)
      EXPECT_EQ(fields[f], "2.5") << rows[i];
  }
}

// Each of the N sub-steps adds the tracer a cell's flow carried and that flow to the record of
// the cell's flow-time zone: sx the tracer (a Q c), n and RelCellSum the water (Q, a Q), so that
// a zone's record divides to the concentration of its water whatever N; the outlet zone's goes
// to QD[t], QI[t], the storages and, with the base flow's records, to QBb[t].
TEST(SoilTracersOnTheExample, FlowTimeRecordsOfSeveralSubSteps) {
  AppRun run(torrix::test::WithoutSoilGrids(
                 torrix::test::WithFlowTimes(TracerControl({Chloride(1.0, 4.0)}, {3.0}))),
             true);
  torrix::test::WriteFlowTimes(run);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  unsatzonmodellklasse& soil = *run.app->soil;
  ASSERT_EQ(soil.GetSubStepCount(), 4);
  const auto& tracer = soil.soilTracers[1];
  const std::size_t subbasins = static_cast<std::size_t>(soil.zoneTable.zoneCount) + 1;
  // [s][k] of QD and QI, [s] of the base flow: sx, n, RelCellSum.
  std::vector<std::vector<zonerecord>> direct(subbasins, std::vector<zonerecord>(4)),
      inter(subbasins, std::vector<zonerecord>(4));
  std::vector<zonerecord> base(subbasins);
  auto add = [](zonerecord& z, double a, double q, double c) {
    z.sx += a * q * c;
    z.n += q;
    z.RelCellSum += a * q;
  };
  SoilSteps steps(soil);
  steps.Step(1, 50.0, 1.0, [&](int subStep) {
    ForEachBasinCell(soil, [&](int r, int c) {
      const std::size_t s = static_cast<std::size_t>(SubbasinOfCell(soil, r, c));
      const std::size_t k = static_cast<std::size_t>(soil.FlowTimeZoneOf(r, c));
      const double a = soil.RelativeCellArea(r, c);
      add(direct[s][k], a, soil.Owned("directflow")->grid[r][c], tracer.directflow[r][c]);
      add(inter[s][k], a, soil.Owned("interflow")->grid[r][c], tracer.interflow[r][c]);
      add(base[s], a, soil.Owned("baseflow")->grid[r][c], tracer.baseflow[r][c]);
    });
    if (subStep < 3) return;
    // The records after the last sub-step, before the end of the step takes the outlet zone.
    for (std::size_t s = 1; s < subbasins; ++s) {
      auto same = [&](const zonerecord& got, const zonerecord& want) {
        EXPECT_NEAR(got.sx, want.sx, 1e-12 * std::abs(want.sx)) << s;
        EXPECT_NEAR(got.n, want.n, 1e-12 * want.n) << s;
        EXPECT_NEAR(got.RelCellSum, want.RelCellSum, 1e-12 * want.RelCellSum) << s;
      };
      for (std::size_t k = 1; k < soil.zoneFZT_QD[1][s].size(); ++k) {
        same(soil.zoneFZT_QD[1][s][k], direct[s][k]);
        same(soil.zoneFZT_QI[1][s][k], inter[s][k]);
      }
      same(tracer.baseflowZones[s], base[s]);
    }
  });
  int interflowing = 0;
  for (std::size_t s = 1; s < subbasins; ++s) {
    auto ratio = [](const zonerecord& z) { return z.RelCellSum > 0.0 ? z.sx / z.RelCellSum : 0.0; };
    const double qd = ratio(direct[s][1]), qi = ratio(inter[s][1]);
    EXPECT_NEAR(soil.GetQD()[1][s], qd, 1e-12 * qd);
    EXPECT_NEAR(soil.GetQI()[1][s], qi, 1e-12 * qi);
    EXPECT_NEAR(soil.GetQBb()[1][s], ratio(base[s]), 1e-12 * ratio(base[s]));
    interflowing += qi > 0.0;
    // The storages were empty: they pass on the concentration that arrived.
    EXPECT_NEAR(soil.flowTables.QDStorage.Table()[1][s], qd, 1e-12 * qd);
    EXPECT_NEAR(soil.flowTables.QIStorage.Table()[1][s], qi, 1e-12 * qi);
    // The concentrations of the water that left lie between the rain's 3 and the start's 1
    // and 4.
    const bool flowed[] = {direct[s][1].n > 0.0, inter[s][1].n > 0.0, base[s].n > 0.0, true};
    const double values[] = {qd, qi, soil.GetQBb()[1][s], soil.GetQg()[1][s]};
    for (int v = 0; v < 4; ++v) {
      if (!flowed[v]) continue;
      EXPECT_GE(values[v], 1.0 - 1e-12) << s << " " << v;
      EXPECT_LE(values[v], 4.0 + 1e-12) << s << " " << v;
    }
  }
  EXPECT_GT(interflowing, 0);
}

// Without the groundwater model the tracer that the rain brings in is the tracer that leaves
// with Qg[t] plus what the stacks, the flow-time records on their way to the outlet and the
// linear storages gained, over rainy and dry steps with evapotranspiration.
TEST(SoilTracersOnTheExample, TheTracerOfABasinWithoutGroundwaterCloses) {
  constexpr double kRainConcentration = 5.0;
  TracerLine chl = Chloride(1.0, 2.0);
  AppRun run(torrix::test::WithoutSoilGrids(
                 torrix::test::WithFlowTimes(TracerControl({chl}, {kRainConcentration}, 1))),
             true);
  torrix::test::WriteFlowTimes(run);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  unsatzonmodellklasse& soil = *run.app->soil;
  ASSERT_EQ(soil.GetSubStepCount(), 1);
  const int S = soil.zoneTable.zoneCount;
  std::vector<double> area(static_cast<std::size_t>(S) + 1, 0.0); // [cells]
  double basin = 0.0;
  ForEachBasinCell(soil, [&](int r, int c) {
    area[static_cast<std::size_t>(SubbasinOfCell(soil, r, c))] += soil.RelativeCellArea(r, c);
    basin += soil.RelativeCellArea(r, c);
  });
  // What the module holds [conc x mm x cells].
  auto held = [&]() {
    double m = 0.0;
    ForEachBasinCell(soil, [&](int r, int c) {
      for (int k = 0; k <= kLayers; ++k)
        m += soil.RelativeCellArea(r, c) * soil.soilTracers[1].stack[r][c][k];
    });
    for (int s = 1; s <= S; ++s) {
      const std::size_t i = static_cast<std::size_t>(s);
      // Records 2..K are on their way; record 1 went to the storages.
      for (std::size_t k = 2; k < soil.zoneFZT_QD[1][i].size(); ++k)
        m += soil.zoneFZT_QD[1][i][k].sx + soil.zoneFZT_QI[1][i][k].sx;
      const struct {
        double** storage;
        double recession;
      } stores[] = {{soil.flowTables.QDStorage.Table(), soil.settings.subbasins.kelsqd[i]},
                    {soil.flowTables.QIStorage.Table(), soil.settings.subbasins.kelsqi[i]}};
      for (const auto& st : stores) {
        const double f = torrix::StorageFactor(soil.timeInterval, st.recession, false);
        m += area[i] * f / (1.0 - f) * st.storage[0][i] * st.storage[1][i];
      }
    }
    return m;
  };
  const double start = held();
  double in = 0.0, out = 0.0;
  const double rains[] = {30.0, 0.0, 12.0, 60.0, 0.0, 0.0, 5.0, 25.0};
  int day = 0;
  for (double rain : rains) {
    SoilSteps(soil).Step(++day, rain, 2.0);
    in += rain * kRainConcentration * basin;
    for (int s = 1; s <= S; ++s)
      out += area[static_cast<std::size_t>(s)] * soil.GetQg()[0][s] * soil.GetQg()[1][s];
  }
  const double end = held();
  EXPECT_GT(out, 0.0);
  EXPECT_GT(end, start);
  EXPECT_LE(std::abs(end - start - in + out), 1e-9 * std::max(in, start))
      << "start " << start << " end " << end << " in " << in << " out " << out;
}

// Each sub-step a row of the control cell's layer concentrations: an amount over the layer's
// water, 1e9 for a layer without water, an evaporating tracer's own value; written when the
// tracers are cleared, and only then.
TEST(SoilTracersOnTheExample, ControlPointRowsEverySubStep) {
  TracerLine chl = Chloride(2.0, 6.0);
  TracerLine oxy = Oxygen(1.0, 3.0);
  // The control cell under a glacier is not computed: its state stays for the rows to show.
  const std::string control = torrix::test::WithStandardGrids(
      torrix::test::WithoutSoilGrids(TracerControl({chl, oxy}, {0.5, 0.5})),
      "gi ice_firn 0 readcode = 0 defaultValue = 0\n");
  AppRun run(control, true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  unsatzonmodellklasse& soil = *run.app->soil;
  soil.gridTable[soil.FindGrid("ice_firn", false)].data[kControlRow][kControlCol] = 1.0;
  soil.Owned("theta")->stack[kControlRow][kControlCol][1] = 0.0;
  SoilSteps steps(soil);
  steps.Step(1, 10.0, 0.0);
  steps.Step(2, 10.0, 0.0);
  std::string expectedRow;
  for (int k = 1; k <= kLayers; ++k) {
    const double amount = soil.soilTracers[1].stack[kControlRow][kControlCol][k];
    const double value = k == 1 ? 1e9 : amount / LayerWater(soil, kControlRow, kControlCol, k);
    char text[64];
    std::snprintf(text, sizeof text, "\t%g", value);
    expectedRow += text;
  }
  std::string oxygenRow;
  for (int k = 1; k <= kLayers; ++k) {
    char text[64];
    std::snprintf(text, sizeof text, "\t%g",
                  soil.soilTracers[2].stack[kControlRow][kControlCol][k]);
    oxygenRow += text;
  }
  EXPECT_EQ(Lines(ReadFile(run.File("chlpoint.tab"))).size(), 1u); // the header alone
  soil.ClearTracers();
  soil.ClearTracers();
  const std::vector<std::string> rows = Lines(ReadFile(run.File("chlpoint.tab")));
  ASSERT_EQ(rows.size(), 1u + 2u * 4u);
  EXPECT_EQ(rows[1], "2012\t1\t1\t24" + expectedRow);
  EXPECT_EQ(rows.back(), "2012\t1\t2\t24" + expectedRow);
  EXPECT_EQ(Lines(ReadFile(run.File("oxypoint.tab"))).back(), "2012\t1\t2\t24" + oxygenRow);
}

// A run continued from the state of an earlier one (read control 1) takes the stacks written
// with it, its tracers' runoff on the way to the outlets and in the storages, bit for bit.
TEST(SoilTracersOnTheExample, AContinuedRunReadsTheStacksAndTheRunoffInTransit) {
  TracerLine chl = Chloride(1.0, 2.0);
  chl.gridcode = 1;
  chl.statcode = 0;
  TracerLine oxy = Oxygen(1.0, 2.0);
  oxy.gridcode = 1;
  oxy.statcode = 0;
  // The example writes its base flow grid (write code 1) with the rest of its start state.
  const std::string written = TracerControl({chl, oxy}, {0.0, 0.0});
  AppRun first(written, true);
  ASSERT_EQ(first.Build(), 0) << AllTexts(first);
  unsatzonmodellklasse& soil = *first.app->soil;
  const int S = soil.zoneTable.zoneCount;
  for (std::size_t t = 1; t <= 2; ++t) {
    ForEachBasinCell(soil, [&](int r, int c) {
      for (int k = 0; k <= kLayers; ++k)
        soil.soilTracers[t].stack[r][c][k] = 0.001 * r + 0.01 * k + 0.1 * c / 3.0 + t;
    });
    for (int s = 1; s <= S; ++s) {
      const std::size_t i = static_cast<std::size_t>(s);
      soil.zoneFZT_QD[t][i][1] = {0.7 * s, 1.0 / 3.0 + s, 1, 1, 2.0 / 7.0 * s};
      soil.zoneFZT_QI[t][i][1] = {0.3 * s, 1.0 / 7.0 + s, 1, 1, 3.0 / 7.0 * s};
      soil.flowTables.QDStorage.Table()[t][i] = 1.0 / 9.0 + s + t;
      soil.flowTables.QIStorage.Table()[t][i] = 1.0 / 11.0 + s + t;
    }
    soil.WriteStackOutput(
        soil.FindGrid(("concstor_tracer_" + std::to_string(t) + "_unsatzon_model").c_str(), false));
  }
  const std::string dir = first.File("out/");
  std::string control = written;
  for (const char* name : {"theta", "hydraulic_heads", "geodetic_heads", "gw_distance", "gw_level",
                           "gw_theta", "baseflow"})
    control = Replaced(control, std::string("\n") + name + " ", "\n" + dir + name + " ");
  // The tracers' files in the first run's output folder.
  control = Replaced(control, "path = ./ statext", "path = " + dir + "./ statext");
  control = Replaced(control, "path = ./ statext", "path = " + dir + "./ statext");
  control = torrix::test::WithSoilStateRead(control, 1);
  soil.WriteGrid((dir + "baseflow").c_str(), soil.Owned("baseflow")->grid, false, true);
  soil.WriteStorageFile(false);
  control = Replaced(control, "\nstorage.ftz ", "\n" + dir + "storage.ftz ");

  AppRun second(control, true);
  ASSERT_EQ(second.Build(), 0) << AllTexts(second);
  unsatzonmodellklasse& b = *second.app->soil;
  int differing = 0;
  for (std::size_t t = 1; t <= 2; ++t) {
    EXPECT_TRUE(
        b.gridTable[b.FindGrid(("concstor_tracer_" + std::to_string(t) + "_unsatzon_model").c_str(),
                               false)]
            .readAsStartState);
    ForEachBasinCell(soil, [&](int r, int c) {
      for (int k = 0; k <= kLayers; ++k)
        differing += soil.soilTracers[t].stack[r][c][k] != b.soilTracers[t].stack[r][c][k];
    });
    for (int s = 1; s <= S; ++s) {
      const std::size_t i = static_cast<std::size_t>(s);
      for (bool direct : {true, false}) {
        const zonerecord& x = (direct ? soil.zoneFZT_QD : soil.zoneFZT_QI)[t][i][1];
        const zonerecord& y = (direct ? b.zoneFZT_QD : b.zoneFZT_QI)[t][i][1];
        differing += x.sx != y.sx || x.n != y.n || x.RelCellSum != y.RelCellSum;
      }
      differing += soil.flowTables.QDStorage.Table()[t][i] != b.flowTables.QDStorage.Table()[t][i];
      differing += soil.flowTables.QIStorage.Table()[t][i] != b.flowTables.QIStorage.Table()[t][i];
    }
  }
  EXPECT_EQ(differing, 0);
}

// One thread or eight: the same stacks, flow concentrations and runoff of every tracer.
TEST(SoilTracersOnTheExample, StepsDoNotDependOnTheThreads) {
  std::vector<std::vector<double>> results;
  for (int threads : {1, 8}) {
    omp_set_num_threads(threads);
    AppRun run(torrix::test::WithoutSoilGrids(torrix::test::WithFlowTimes(
                   TracerControl({Chloride(1.0, 4.0), Oxygen(2.0, 0.5)}, {3.0, 1.0}))),
               true);
    torrix::test::WriteFlowTimes(run);
    ASSERT_EQ(run.Build(), 0) << AllTexts(run);
    unsatzonmodellklasse& soil = *run.app->soil;
    SoilSteps steps(soil);
    steps.Step(1, 30.0, 2.0);
    steps.Step(2, 0.0, 2.0);
    std::vector<double> values;
    for (std::size_t t = 1; t <= 2; ++t) {
      const auto& tracer = soil.soilTracers[t];
      ForEachBasinCell(soil, [&](int r, int c) {
        for (int k = 0; k <= kLayers; ++k)
          values.push_back(tracer.stack[r][c][k]);
        for (double** grid :
             {tracer.directflow, tracer.interflow, tracer.baseflow, tracer.concentration})
          values.push_back(grid[r][c]);
      });
      for (int s = 1; s <= soil.zoneTable.zoneCount; ++s)
        for (subbasinflowtable table : {soil.GetQg(), soil.GetQD(), soil.GetQI(), soil.GetQBb()})
          values.push_back(table[t][s]);
    }
    results.push_back(values);
  }
  omp_set_num_threads(omp_get_num_procs());
  ASSERT_EQ(results[0].size(), results[1].size());
  EXPECT_TRUE(results[0] == results[1]);
}

// With the groundwater model the saturated zone mixes with the model's layer 1, whose
// concentration grid the soil model needs (code 33 without it) and writes back in every own
// cell; a concentration that is the same in the rain, the soil and the aquifer stays so. (The
// groundwater model registers the grid; here it is made by hand and the module set up again.)
TEST(SoilTracersOnTheExample, TheGroundwaterLayerIsReadAndWrittenBack) {
  constexpr double kConcentration = 2.0;
  AppRun run(torrix::test::WithoutSoilGrids(
                 torrix::test::WithGroundwater(TracerControl({}, {kConcentration}), "182 82")),
             true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  unsatzonmodellklasse& soil = *run.app->soil;
  ASSERT_EQ(soil.groundwaterSwitch, 1);
  std::vector<tracerdefinition> definitions(2);
  tracerdefinition& d = definitions[1];
  d.name = "chl";
  d.half_time = -9999.0;
  d.soilini = d.gwini = kConcentration;
  d.statext = "tab";
  d.gridext = "asc";
  int status = -1;
  soil.InitTracerGrids(&status, 1, definitions.data(), nullptr, 0);
  EXPECT_EQ(status, 33);
  EXPECT_TRUE(run.SaidPart("concstor_tracer_1_layer_1_groundwater_flow not found in memory"));

  double** layer1 = soil.AllocMatrix(soil.firstRow, soil.lastRow, 0, soil.ncols, soil.nrows);
  for (int r = soil.firstRow; r <= soil.lastRow; ++r)
    for (int c = 0; c <= soil.ncols; ++c)
      layer1[r][c] = c >= 1 && soil.zoneGrid[r][c] != soil.nodata ? kConcentration : soil.nodata;
  const int index =
      soil.RegisterAtFreeEntry("", layer1, nullptr, 1, "concstor_tracer_1_layer_1_groundwater_flow",
                               0, soil.firstRow, soil.lastRow);
  soil.InitTracerGrids(&status, 1, definitions.data(), nullptr, 0);
  ASSERT_EQ(status, 0) << AllTexts(run);
  EXPECT_EQ(soil.soilTracers[1].groundwater, layer1);
  soil.SelectInputGrid(0);
  soil.inputs.Resolve(soil);
  // The aquifer's water, which the groundwater model's step would leave, stays out of it: the
  // column takes what its base flow grid says, here nothing.
  ForEachBasinCell(soil, [&](int r, int c) { soil.Owned("baseflow")->grid[r][c] = 0.0; });
  SoilSteps steps(soil);
  for (int day = 1; day <= 2; ++day)
    steps.Step(day, 30.0, 0.0, [&](int) {
      int wrong = 0;
      ForEachBasinCell(soil, [&](int r, int c) {
        wrong += std::abs(layer1[r][c] - kConcentration) > 1e-12 * kConcentration;
        for (int k = 1; k <= kLayers; ++k)
          wrong += std::abs(soil.soilTracers[1].stack[r][c][k] / LayerWater(soil, r, c, k) -
                            kConcentration) > 1e-12 * kConcentration;
      });
      EXPECT_EQ(wrong, 0);
    });
  for (int s = 1; s <= soil.zoneTable.zoneCount; ++s)
    if (soil.GetQg()[0][s] > 0.0) {
      EXPECT_NEAR(soil.GetQg()[1][s], kConcentration, 1e-12 * kConcentration);
    }
  // A concentration of its own in the aquifer: the saturated zone mixes it in, and the mixture
  // goes back to the layer, between the soil's 2 and the aquifer's 8.
  ForEachBasinCell(soil, [&](int r, int c) { layer1[r][c] = 8.0; });
  steps.Step(3, 0.0, 0.0);
  int changed = 0, outside = 0;
  ForEachBasinCell(soil, [&](int r, int c) {
    changed += layer1[r][c] != 8.0;
    outside += layer1[r][c] < kConcentration || layer1[r][c] > 8.0;
  });
  EXPECT_GT(changed, 0);
  EXPECT_EQ(outside, 0);
  soil.ReleaseGrid(index);
  soil.FreeMatrix(layer1, soil.firstRow, soil.lastRow, 1, soil.ncols);
}

// A whole run with a tracer ends as one without: the tracers are cleared before the state is
// written, which still holds their runoff in transit and fingerprints their stacks.
TEST(SoilTracersOnTheExample, ARunWithATracerWritesItsState) {
  TracerLine chl = Chloride(1.0, 2.0);
  chl.gridcode = 1;
  AppRun run(TracerControl({chl}, {3.0}), true);
  ASSERT_EQ(run.Build(), 0) << AllTexts(run);
  EXPECT_EQ(run.app->run(), 0) << AllTexts(run);
  run.app->ClearMemory();
  const std::string state = ReadFile(run.File("out/storage.ftz_0"));
  EXPECT_NE(state.find("1 (number of tracers)\n"), std::string::npos);
  EXPECT_NE(state.find("concstor_tracer_1_unsatzon_model"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(run.File("out/./chlunsat.asc")));
  // Three days of four sub-steps.
  EXPECT_EQ(Lines(ReadFile(run.File("chlpoint.tab"))).size(), 1u + 12u);
  EXPECT_EQ(Lines(ReadFile(run.File("out/./chlunsat.tab"))).size(), 3u + 3u);
}

} // namespace
