// Dump files of the column step: the check and its margins, the repair, the file name and the
// file's bytes, each against values worked out by hand from the file layout and bounds; then
// the column step with a stand-in iteration that overfills a layer, under each combination of
// the command-line options.
#include "soil/columnstep.h"
#include "soil/soildump.h"
#include "tables/soiltable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using torrix::DumpFlags;
using torrix::DumpSnapshot;

// A column of four layers before its sub-step: saturated contents, temperatures rising with
// depth, air at 1 degC under an n-factor of 0.8.
DumpSnapshot FourLayersBefore() {
  DumpSnapshot s;
  s.n = 4;
  s.m = 1;
  s.heat = true;
  s.thetaSat = {0.0, 0.40, 0.42, 0.38, 0.35};
  s.T = {0.0, 2.0, 3.0, 4.0, 5.0};
  s.airTemperature = 1.0;
  s.nFactor = 0.8;
  return s;
}

// The result of the sub-step as the check sees it, changed by a case.
struct SubStepAfter {
  double baseflow = 0.001; // [m/s]
  std::vector<double> theta = {0.0, 0.3, 0.3, 0.3, 0.3};
  std::vector<double> T = {0.0, 1.5, 3.0, 4.0, 5.0};
};

// The reference values of each layer with FourLayersBefore and the plain result:
// layer 1: 2.0 (own), 0.8 (air x n-factor), 3.0 and 3.0 (layer 2 before and now);
// layer 2: 3.0 (own), 2.0 and 1.5 (layer 1), 4.0 and 4.0 (layer 3);
// layer 3: 4.0 (own), 3.0 and 3.0 (layer 2), 5.0 and 5.0 (layer 4).
TEST(DumpCheck, FlagsWhatLeavesItsBounds) {
  struct Case {
    const char* what;
    void (*change)(DumpSnapshot&, SubStepAfter&);
    DumpFlags expected;
  } cases[] = {
      {"plausible", [](DumpSnapshot&, SubStepAfter&) {}, {}},
      {"theta_sat + 0.001", [](DumpSnapshot&, SubStepAfter& a) { a.theta[2] = 0.42 + 0.001; }, {}},
      {"theta_sat + 0.0011",
       [](DumpSnapshot&, SubStepAfter& a) { a.theta[2] = 0.42 + 0.0011; },
       {0, 2, false}},
      {"negative content",
       [](DumpSnapshot&, SubStepAfter& a) { a.theta[3] = -1e-9; },
       {0, 3, false}},
      {"several bad layers: the first",
       [](DumpSnapshot&, SubStepAfter& a) {
         a.theta[2] = 0.5;
         a.theta[4] = -0.1;
       },
       {0, 2, false}},
      {"base flow 10", [](DumpSnapshot&, SubStepAfter& a) { a.baseflow = 10.0; }, {}},
      {"base flow -10", [](DumpSnapshot&, SubStepAfter& a) { a.baseflow = -10.0; }, {}},
      {"base flow above 10",
       [](DumpSnapshot&, SubStepAfter& a) { a.baseflow = 10.001; },
       {0, 0, true}},
      {"base flow below -10",
       [](DumpSnapshot&, SubStepAfter& a) { a.baseflow = -10.001; },
       {0, 0, true}},
      {"layer 1 at its highest reference + 0.001",
       [](DumpSnapshot&, SubStepAfter& a) { a.T[1] = 3.0 + 0.001; },
       {}},
      {"layer 1 above all its references",
       [](DumpSnapshot&, SubStepAfter& a) { a.T[1] = 3.0 + 0.0011; },
       {1, 0, false}},
      // Above 0.8 (the air times the n-factor), below 1.0 (the air alone).
      {"layer 1 between the air times the n-factor and its own",
       [](DumpSnapshot&, SubStepAfter& a) { a.T[1] = 0.85; },
       {}},
      {"layer 1 below all its references",
       [](DumpSnapshot&, SubStepAfter& a) { a.T[1] = 0.8 - 0.0011; },
       {1, 0, false}},
      {"layer 2 above all its references",
       [](DumpSnapshot&, SubStepAfter& a) { a.T[2] = 4.0 + 0.0011; },
       {2, 0, false}},
      {"layer 3 below all its references",
       [](DumpSnapshot&, SubStepAfter& a) { a.T[3] = 3.0 - 0.0011; },
       {3, 0, false}},
      {"in line, but above 70 degC",
       [](DumpSnapshot& b, SubStepAfter& a) {
         b.T = a.T = {75.0, 75.0, 75.0, 75.0, 75.0};
         b.airTemperature = 75.0;
         b.nFactor = 1.0;
       },
       {1, 0, false}},
      {"the lowest layer is not checked",
       [](DumpSnapshot&, SubStepAfter& a) { a.T[4] = 100.0; },
       {}},
      {"temperatures without heat",
       [](DumpSnapshot& b, SubStepAfter& a) {
         b.heat = false;
         a.T[2] = 99.0;
       },
       {}},
      {"all three",
       [](DumpSnapshot&, SubStepAfter& a) {
         a.baseflow = 20.0;
         a.theta[3] = 0.39;
         a.T[2] = -80.0;
       },
       {2, 3, true}},
  };
  for (const auto& c : cases) {
    DumpSnapshot before = FourLayersBefore();
    SubStepAfter after;
    c.change(before, after);
    const DumpFlags f =
        torrix::CheckSubStep(before, after.baseflow, after.theta.data(), after.T.data());
    EXPECT_EQ(f.heatLayer, c.expected.heatLayer) << c.what;
    EXPECT_EQ(f.thetaLayer, c.expected.thetaLayer) << c.what;
    EXPECT_EQ(f.baseflow, c.expected.baseflow) << c.what;
    EXPECT_EQ(f.Any(), c.expected.heatLayer > 0 || c.expected.thetaLayer > 0 || c.expected.baseflow)
        << c.what;
  }
}

TEST(DumpRepair, SetsBackEveryLayerOfAFlaggedKind) {
  struct Case {
    const char* what;
    DumpFlags flags;
    SubStepAfter after;
    SubStepAfter expected;
  } cases[] = {
      {"base flow below", {0, 0, true}, {-12.0, {}, {}}, {-10.0, {}, {}}},
      {"base flow above", {0, 0, true}, {11.0, {}, {}}, {10.0, {}, {}}},
      // theta_sat 0.40, 0.42, 0.38, 0.35: within the margin a content stays.
      {"every layer's content",
       {0, 1, false},
       {0.001, {0.0, -0.01, 0.5, 0.3805, 0.36}, {}},
       {0.001, {0.0, 0.0, 0.42, 0.3805, 0.35}, {}}},
      // Layer 1 above its references 2.0, 0.8, 3.0 and 3.0: their highest. Layer 2 between its
      // references (3.0, 2.0, 3.0, 4.0, -75): stays. Layer 3 below -70: the bound. Layer 4 (the
      // lowest) stays at 100.
      {"temperatures above, below and beyond the bounds",
       {1, 0, false},
       {0.001, {}, {0.0, 3.5, 3.0, -75.0, 100.0}},
       {0.001, {}, {0.0, 3.0, 3.0, -70.0, 100.0}}},
      // Layer 2 below its references 3.0, 2.0, 2.5, 4.0 and 4.0: their lowest.
      {"a layer below its references",
       {2, 0, false},
       {0.001, {}, {0.0, 2.5, 1.0, 4.0, 5.0}},
       {0.001, {}, {0.0, 2.5, 2.0, 4.0, 5.0}}},
      {"only what is flagged",
       {0, 2, false},
       {-12.0, {0.0, 0.3, 0.5, 0.3, 0.3}, {0.0, 9.0, 3.0, 4.0, 5.0}},
       {-12.0, {0.0, 0.3, 0.42, 0.3, 0.3}, {0.0, 9.0, 3.0, 4.0, 5.0}}},
  };
  for (auto& c : cases) {
    const DumpSnapshot before = FourLayersBefore();
    SubStepAfter a = c.after;
    torrix::RepairSubStep(c.flags, before, a.baseflow, a.theta.data(), a.T.data());
    EXPECT_EQ(a.baseflow, c.expected.baseflow) << c.what;
    EXPECT_EQ(a.theta, c.expected.theta) << c.what;
    EXPECT_EQ(a.T, c.expected.T) << c.what;
  }
}

TEST(DumpFile, NameHoldsTheFlagsTheCellTheSubStepAndTheDate) {
  struct Case {
    DumpFlags flags;
    int row, col, subStep;
    torrix::DumpDate date;
    const char* expected;
  } cases[] = {
      {{0, 3, false},
       12,
       40,
       2,
       {14, 7, 3, 1996},
       "theta(3)_dump_row_12_col_40_substep_2_1996030714.dmp"},
      {{1, 2, true},
       1,
       1,
       10,
       {24, 31, 12, 2012},
       "heat(1)_theta(2)_dgw_dump_row_1_col_1_substep_10_2012123124.dmp"},
      {{0, 0, true}, 5, 7, 1, {0, 2, 1, 800}, "dgw_dump_row_5_col_7_substep_1_800010200.dmp"},
      {{12, 0, false},
       219,
       222,
       3,
       {6, 15, 11, 2015},
       "heat(12)_dump_row_219_col_222_substep_3_2015111506.dmp"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(torrix::DumpFileName(c.flags, c.row, c.col, c.subStep, c.date), c.expected);
}

// A snapshot of two layers and one land-use layer whose every value says where it belongs:
// layer items 100 x item + level, the rest their own numbers.
DumpSnapshot MarkedSnapshot(bool heat) {
  DumpSnapshot s;
  s.n = 2;
  s.m = 1;
  s.heat = heat;
  s.rootLayers = 7;
  s.meanSuction = 1.5;
  s.qIn = 2.5;
  s.baseflow = -3.5;
  s.realTranspiration = {4.5, 5.5};
  int item = 1;
  for (std::vector<double>* layer :
       {&s.src,    &s.snk, &s.psi0,     &s.theta0, &s.thetaIt,  &s.h,        &s.z,
        &s.q,      &s.QI,  &s.thetaSat, &s.dz,     &s.contents, &s.thetaRes, &s.theta,
        &s.liquid, &s.T,   &s.lambda,   &s.latent, &s.capacity, &s.flux,     &s.heatStart}) {
    *layer = {100.0 * item, 100.0 * item + 1, 100.0 * item + 2};
    ++item;
  }
  s.heatStep = 60.5;
  s.soilType = 9;
  s.landuse = {0.0, 11.0};
  s.date = {24, 31, 12, 2014};
  s.waterSubSteps = 3.0;
  s.tau = 1200.0;
  s.heatSubSteps = 6.0;
  s.heatRatio = 2;
  s.airTemperature = -4.25;
  return s;
}

template <class T> T ValueAt(const std::vector<char>& bytes, std::size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

TEST(DumpFile, BytesFollowTheLayout) {
  // 24 + 8 (14 (n + 1) + 2 m + 6) without heat, 28 + 8 (21 (n + 1) + 2 m + 9) with.
  struct Size {
    int n, m;
    bool heat;
    std::size_t bytes;
  } sizes[] = {{8, 1, false, 1096}, {8, 1, true, 1628}, {2, 1, false, 424},
               {2, 1, true, 620},   {3, 2, false, 552}, {1, 0, true, 28 + 8 * 51}};
  for (const Size& s : sizes)
    EXPECT_EQ(torrix::DumpByteCount(s.n, s.m, s.heat), s.bytes) << s.n << " " << s.m << s.heat;

  // Offsets of n = 2, m = 1 counted by hand from the layout: R at 0, three doubles from 4,
  // transpiration 0..1 from 28, fourteen layer items of 24 bytes from 44 (theta at 356), with
  // heat seven more from 380 (T at 404) and the heat step at 548.
  struct Item {
    std::size_t offset;
    bool isInt;
    double value;
  };
  const std::vector<Item> common = {{0, true, 7},       {4, false, 1.5},    {12, false, 2.5},
                                    {20, false, -3.5},  {28, false, 4.5},   {36, false, 5.5},
                                    {44, false, 100.0}, {60, false, 102.0}, {68, false, 200.0},
                                    {356, false, 1400}, {372, false, 1402}};
  const std::vector<Item> plain = {{380, true, 9},    {384, false, 11.0},  {392, true, 24},
                                   {396, true, 31},   {400, true, 12},     {404, true, 2014},
                                   {408, false, 3.0}, {416, false, 1200.0}};
  const std::vector<Item> heated = {{380, false, 1500}, {404, false, 1600}, {524, false, 2100},
                                    {540, false, 2102}, {548, false, 60.5}, {556, true, 9},
                                    {560, false, 11.0}, {568, true, 24},    {580, true, 2014},
                                    {584, false, 3.0},  {592, false, 1200}, {600, false, 6.0},
                                    {608, true, 2},     {612, false, -4.25}};
  for (bool heat : {false, true}) {
    const std::vector<char> bytes = torrix::DumpBytes(MarkedSnapshot(heat));
    ASSERT_EQ(bytes.size(), heat ? 620u : 424u);
    for (const std::vector<Item>* items : {&common, heat ? &heated : &plain})
      for (const Item& i : *items) {
        const double read =
            i.isInt ? ValueAt<int>(bytes, i.offset) : ValueAt<double>(bytes, i.offset);
        EXPECT_EQ(read, i.value) << "offset " << i.offset << (heat ? " with heat" : "");
      }
  }
}

// The column step with a stand-in iteration that lifts water from layer 3 into layer 2 until
// layer 2 holds 0.01 above saturation, keeping the balance of both layers. It counts its calls.
class OverfillSecondLayer : public torrix::ColumnIteration {
public:
  torrix::RichardsOutcome Iterate(torrix::RichardsColumn& c) const override {
    ++calls;
    const double* dz = c.layers.dz;
    const double lifted = (c.layers.thetaSat[2] + 0.01 - c.theta0[2]) * dz[2]; // [m]
    c.q[2] = lifted / c.dt;
    c.theta[2] = c.theta0[2] + c.q[2] * c.dt / dz[2];
    c.theta[3] = c.theta0[3] - c.q[2] * c.dt / dz[3];
    return {0, 0, 0, 1, 0};
  }
  mutable int calls = 0;
};

// Three layers of a sandy loam; with 5 mm of input over an hour the dynamic method gives four
// cell sub-steps (0.1 m / 1e-4 m/s = 1000 s).
struct DumpColumn {
  soil_table_entry soil;
  std::vector<torrix::LanduseLayerInput> landuse = std::vector<torrix::LanduseLayerInput>(3);
  std::vector<double> theta = {0.0, 0.2, 0.2, 0.3}, h = {0.0, 99.95, 99.8, 99.55},
                      q = {0.0, 0.0, 0.0, 0.0}, z = {100.0, 99.9, 99.7, 99.4};
  torrix::ColumnState state;
  torrix::ColumnInput in;
  DumpColumn() {
    const double thickness[] = {0.0, 0.1, 0.2, 0.3};
    soil.AllocateLayers(3);
    for (std::size_t k = 0; k <= 3; ++k) {
      soil.thickness[k] = thickness[k];
      soil.theta_sat[k] = 0.41;
      soil.theta_res[k] = 0.065;
      soil.alpha[k] = 7.5;
      soil.Par_n[k] = 1.89;
      soil.Par_m[k] = 1.0 - 1.0 / 1.89;
      soil.Par_tau[k] = 0.5;
      soil.ksat[k] = 1e-4;
      soil.BuildHydraulicTables(static_cast<int>(k));
    }
    soil.maxratio = 100.0;
    state.theta = theta.data();
    state.h = h.data();
    state.q = q.data();
    state.z = z.data();
    state.groundwaterLevel = 3.0;
    state.groundwaterDistance = -0.7;
    state.thetaInGwLevel = 0.3;
    in.soil = &soil;
    in.soilType = 4;
    in.row = 12;
    in.col = 40;
    in.n = 3;
    in.stepSeconds = 3600.0;
    in.method = torrix::SubStepMethod::kDynamic;
    in.waterInput = 5.0;
    in.landuse = &landuse;
    in.macropores = false;
    in.kelsqlat = 1.0;
    in.qbReduction = 0.05;
    in.dump.date = {14, 7, 3, 1996};
    in.dump.realTranspiration = {0.0, 0.0, 0.0};
    in.dump.landuse = {0.0, 3.0, 5.0};
  }
};

TEST(DumpColumnStep, OverfilledLayerUnderEachOption) {
  struct Case {
    const char* what;
    torrix::DumpSwitches switches;
    int calls;            // cell sub-steps computed
    std::size_t dumps;    // handed out
    double layer2;        // the content of layer 2 at the end less theta_sat
    double layer2InDump2; // that content in the second dump's snapshot less theta_sat
  } cases[] = {
      {"no dump mode", {false, true, true}, 4, 0, 0.01, 0.0},
      {"dump mode: the values stay", {true, false, false}, 4, 4, 0.01, 0.01},
      {"repair: set back, the cell goes on", {true, false, true}, 4, 4, 0.0, 0.0},
      {"close: the cell stops", {true, true, false}, 1, 1, 0.01, 0.0},
      {"close and repair: the cell stops", {true, true, true}, 1, 1, 0.01, 0.0},
  };
  const double thetaSat = 0.41;
  for (const auto& c : cases) {
    DumpColumn cell;
    cell.in.dump.switches = c.switches;
    torrix::ColumnWork work(3, 2);
    const OverfillSecondLayer iteration;
    const torrix::ColumnFluxes f = torrix::ComputeColumn(cell.in, cell.state, work, iteration);
    ASSERT_EQ(f.substeps, 4) << c.what;
    EXPECT_EQ(iteration.calls, c.calls) << c.what;
    ASSERT_EQ(f.dumps.size(), c.dumps) << c.what;
    EXPECT_NEAR(cell.theta[2] - thetaSat, c.layer2, 1e-12) << c.what;
    for (std::size_t i = 0; i < f.dumps.size(); ++i) {
      const torrix::DumpRecord& d = f.dumps[i];
      EXPECT_EQ(d.subStep, static_cast<int>(i) + 1) << c.what;
      EXPECT_EQ(d.flags.thetaLayer, 2) << c.what;
      EXPECT_FALSE(d.flags.baseflow) << c.what;
      EXPECT_EQ(d.flags.heatLayer, 0) << c.what;
      // n = 3, m = 2: 24 + 8 (14 x 4 + 4 + 6) bytes; theta from 4 + 8 (3 + 3 + 13 x 4) = 468,
      // the soil type at 500, the land use from 504, the date from 520, n_w at 536, tau at 544.
      ASSERT_EQ(d.bytes.size(), 552u) << c.what;
      EXPECT_EQ(ValueAt<int>(d.bytes, 500), 4) << c.what;
      EXPECT_EQ(ValueAt<double>(d.bytes, 512), 5.0) << c.what;
      EXPECT_EQ(ValueAt<int>(d.bytes, 532), 1996) << c.what;
      EXPECT_EQ(ValueAt<double>(d.bytes, 536), 4.0) << c.what;
      EXPECT_EQ(ValueAt<double>(d.bytes, 544), 900.0) << c.what;
      // The first sub-step starts from the state before the step.
      if (i == 0) {
        EXPECT_EQ(ValueAt<double>(d.bytes, 468 + 16), 0.2) << c.what;
      } else if (i == 1) {
        EXPECT_NEAR(ValueAt<double>(d.bytes, 468 + 16) - thetaSat, c.layer2InDump2, 1e-12)
            << c.what;
      }
    }
  }
}

} // namespace
