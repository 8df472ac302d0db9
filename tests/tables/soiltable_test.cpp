// The soil table in its old and keyed forms, field by field, with its defaults, horizon lists and
// scaling, and each failure with its code and messages.
#include "tables/soiltable.h"

#include "tests/tables/controlfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using torrix::test::ControlFile;
using torrix::test::DiagCapture;
using torrix::test::Fatal;
using torrix::test::ThrownCode;

// Model version 2 is the default because its old-format lines carry the layer parameters. The
// table belongs to the returned pointer: a test that writes (*Read(file))[1] must copy the record,
// as a reference would dangle after the statement.
std::unique_ptr<std::vector<soil_table_entry>> Read(ControlFile& file, int modelVersion = 2) {
  return torrix::ReadSoilTable(file.reader, modelVersion);
}

std::string Section(int count, const std::string& entries) {
  return "[other]\n1\n[soil_table] comment\n" + std::to_string(count) + "  soil types\n" + entries +
         "[next]\n";
}

// The layers 1..n of a per-layer array.
std::vector<double> Layers(const std::vector<double>& values) {
  // Element 0 of a per-layer array is no layer and is left out. The array must not be empty, since
  // begin() + 1 would then lie past the end; an entry without layers therefore cannot be passed.
  return std::vector<double>(values.begin() + 1, values.end());
}

// Items that make a loadable keyed entry: two horizons of 2 and 3 layers, so 5 layers in total.
// Tests append further items to it, which is why it ends with a semicolon and has no braces.
const std::string kRequired = "layers = 2 3; ksat = 1e-5 2e-6; theta_sat = 0.43; "
                              "theta_res = 0.078; alpha = 3.6; Par_n = 1.56; thickness = 0.1 0.2;";

// Builds a one-line entry with code 3. The items go in as they are, so a test can leave out the
// last semicolon and have the value run into the closing brace.
std::string Keyed(const std::string& items) {
  return "3 loam { method = MultipleHorizons; " + items + " }\n";
}

// The old format goes by position: code, name, FCap, mSB, ksat_topmodel, suction, method,
// theta_sat, theta_res, alpha, Par_n, layers, thickness, maxratio, reduction. The "x" behind the
// first entry is surplus text that must not disturb the reading. Both entries have 5 layers
// because differing counts are an error.
TEST(SoilTable, OldEntriesOfModelVersion2) {
  ControlFile file(Section(2, "1 sand 20 35 1e-5 300 1 0.43 0.045 14.5 2.68 5 0.3 1000 0.5 x\n"
                              "7 silt 25 40 2e-6 250 1 0.41 0.065 7.5 1.89 5 0.5 800 0.2\n"));
  const auto table = Read(file);
  ASSERT_EQ(table->size(), 3u);
  // Element 0 holds the number of entries as its code and has no layers; the entries begin at
  // index 1.
  EXPECT_EQ((*table)[0].code, 2);
  EXPECT_EQ((*table)[0].nLayers, 0);

  const soil_table_entry& e = (*table)[1];
  EXPECT_EQ(e.code, 1);
  EXPECT_EQ(e.name, "sand");
  EXPECT_EQ(e.method, 1);
  EXPECT_EQ(e.FCap, 20.0);
  EXPECT_EQ(e.mSB, 35.0);
  // The range is (mSB - FCap) / 100, here (35 - 20) / 100 = 0.15.
  EXPECT_DOUBLE_EQ(e.FCapRange, 0.15);
  EXPECT_EQ(e.ksat_topmodel, 1e-5);
  EXPECT_EQ(e.suction, 300.0);
  EXPECT_EQ(e.nLayers, 5);
  // An old entry has no horizons, which -1 marks; a keyed entry holds their number here.
  EXPECT_EQ(e.nHorizons, -1);
  EXPECT_EQ(e.maxratio, 1000.0);
  EXPECT_EQ(e.kReduction, 0.5);
  // The line has no place for this value or the two below, so they come from the reader. The
  // threshold of 1.0 differs from the default of a keyed entry, 1000 / 3.6e6.
  EXPECT_EQ(e.EvapMaxDepth, 0.1);
  EXPECT_EQ(e.PMacroThresh, 1.0);
  EXPECT_EQ(e.MacroDepth, 0.0);
  // The point counts give the last index, not the size: 30 means points 0 to 30, hence the 31
  // elements checked below.
  EXPECT_EQ(e.nKrelPoints, 30);
  EXPECT_EQ(e.nSuctionPoints, 30);
  const std::vector<double> thickness = Layers(e.thickness);
  // The written thickness of 0.3 m holds from layer 3 down. The top layer is 0.05 m and layer 2
  // takes the rest, 0.3 - 0.05 = 0.25, so the first two together are one full layer.
  const std::vector<double> expectedThickness = {0.05, 0.25, 0.3, 0.3, 0.3};
  for (std::size_t k = 0; k < expectedThickness.size(); ++k)
    EXPECT_DOUBLE_EQ(thickness[k], expectedThickness[k]) << "layer " << k + 1;
  // 0.05 + 0.25 + 3 * 0.3 = 1.2, the same as four full layers.
  EXPECT_DOUBLE_EQ(e.totalDepth, 1.2);
  // Conductivity falls with the depth of the layer middles: 0.025, 0.175, 0.45, 0.75, 1.05 m.
  const double depths[] = {0.025, 0.175, 0.45, 0.75, 1.05};
  // Each layer gets ksat_topmodel times the reduction raised to its middle depth in metres. With
  // 0.5, layer 1 keeps about 98 percent (0.5^0.025) and layer 5 about 48 percent (0.5^1.05).
  for (int k = 1; k <= 5; ++k)
    EXPECT_DOUBLE_EQ(e.ksat[k], 1e-5 * std::pow(0.5, depths[k - 1])) << "layer " << k;
  // Starts at 0 on purpose: element 0 is no layer, yet these arrays and tables are filled there
  // too.
  for (int k = 0; k <= 5; ++k) {
    EXPECT_EQ(e.theta_sat[k], 0.43);
    EXPECT_EQ(e.theta_res[k], 0.045);
    EXPECT_EQ(e.alpha[k], 14.5);
    EXPECT_EQ(e.Par_n[k], 2.68);
    EXPECT_DOUBLE_EQ(e.Par_m[k], 1.0 - 1.0 / 2.68);
    EXPECT_EQ(e.Par_tau[k], 0.5);
    // -1 marks a thermal value that the entry does not give; the old format has no place for the
    // three.
    EXPECT_EQ(e.DryHeatCapacity[k], -1.0);
    EXPECT_EQ(e.DryDensity[k], -1.0);
    EXPECT_EQ(e.DryThermalConduct[k], -1.0);
    EXPECT_EQ(e.suctionPoints[k].size(), 31u);
    // The column begins at saturation and ends on theta_res itself, not on the value of the closed
    // form at the last suction.
    EXPECT_EQ(e.thetaAtSuction[k][0], 0.43);
    EXPECT_EQ(e.thetaForKrel[k][30], 0.045);
    EXPECT_EQ(e.unfrozenTable[k].size(), 1001u);
    EXPECT_EQ(e.temperatureShiftTable[k].size(), 1001u);
  }

  const soil_table_entry& silt = (*table)[2];
  EXPECT_EQ(silt.code, 7);
  EXPECT_EQ(silt.name, "silt");
  // The same rule with 0.5 m: 0.05, then 0.5 - 0.05 = 0.45, then full layers.
  EXPECT_EQ(Layers(silt.thickness), (std::vector<double>{0.05, 0.45, 0.5, 0.5, 0.5}));
  EXPECT_TRUE(file.Lines().empty());
}

TEST(SoilTable, OldEntryConductivityStaysBelowTwoMetres) {
  // Layer middles of layers 3 to 7: 0.75, 1.25, 1.75, 2.25, 2.75 m.
  ControlFile file(Section(1, "7 deep 25 40 2e-6 250 1 0.41 0.065 7.5 1.89 7 0.5 800 0.2\n"));
  // The record is copied out, because the table is destroyed at the end of this statement.
  const soil_table_entry deep = (*Read(file))[1];
  // From layer 3 on the middle lies at (k - 1.5) * 0.5 m, for example 1.75 m for layer 5, the last
  // one above the limit.
  for (int k = 3; k <= 5; ++k)
    EXPECT_DOUBLE_EQ(deep.ksat[k], 2e-6 * std::pow(0.2, (k - 1.5) * 0.5)) << "layer " << k;
  // The middles of layers 6 and 7 lie below 2 m. Their conductivity falls no further and is
  // exactly that of layer 5.
  EXPECT_EQ(deep.ksat[6], deep.ksat[5]);
  EXPECT_EQ(deep.ksat[7], deep.ksat[5]);
  EXPECT_DOUBLE_EQ(deep.totalDepth, 0.05 + 0.45 + 5 * 0.5);
}

// With model version 1 the line may stop after suction. The entry then has no method and no
// layers, and its per-layer arrays stay empty, so code that indexes them has to look at nLayers
// first.
TEST(SoilTable, OldEntryOfAnotherModelVersionEndsAfterSuction) {
  ControlFile file(Section(1, "4 peat 30 60 3e-6 200\n"));
  const auto table = Read(file, 1);
  const soil_table_entry& e = (*table)[1];
  EXPECT_EQ(e.code, 4);
  EXPECT_EQ(e.name, "peat");
  EXPECT_DOUBLE_EQ(e.FCapRange, 0.3);
  EXPECT_EQ(e.method, 0);
  EXPECT_EQ(e.nLayers, 0);
  EXPECT_TRUE(e.ksat.empty());
}

// Uses both separators, several items on a line and keys in mixed order. Values are given per
// horizon, and the checks follow how they spread over the horizon's layers.
TEST(SoilTable, KeyedEntryFieldByField) {
  ControlFile file(Section(1, "3 loam {\n"
                              "  method = MultipleHorizons;\n"
                              "  layers = 2, 3;\n"
                              "  ksat = 1e-5 2e-6;\n"
                              "  theta_sat = 0.43 0.41; theta_res = 0.078;\n"
                              "  alpha = 3.6 2.0; Par_n = 1.56 1.41;\n"
                              "  thickness = 0.1 0.2;\n"
                              "  ksat_topmodel = 5e-5;\n"
                              "  GrainSizeDist = 0.4 0.4 0.2;\n"
                              "  SU_PAR03 = 7.5; SU_PAR10 = 2;\n"
                              "  PMacroThresh = 36; MacroCapacity = 7.2; MacroDepth = 0.8;\n"
                              "  CapacityRedu = 0.5;\n"
                              "  DryHeatCapacity = 800 850; DryDensity = 1500;\n"
                              "  KMinFrozenSoil = 1e-9; maxratio = 200;\n"
                              "  FCap = 30; mSB = 45; suction = 250; MaxInterflowDepth = 3;\n"
                              "}\n"));
  const auto table = Read(file);
  EXPECT_TRUE(file.Lines().empty());
  const soil_table_entry& e = (*table)[1];
  EXPECT_EQ(e.code, 3);
  EXPECT_EQ(e.name, "loam");
  // The method number stays 0 for a keyed entry; the number of horizons tells the two forms apart.
  EXPECT_EQ(e.method, 0);
  EXPECT_EQ(e.nHorizons, 2);
  // Element 0 is the sum of layers over the horizons, 2 + 3 = 5, and the horizons follow from
  // index 1.
  EXPECT_EQ(e.horizonLayers, (std::vector<int>{5, 2, 3}));
  EXPECT_EQ(e.nLayers, 5);
  // ksat is read as a whole key: the later ksat_topmodel does not replace it.
  EXPECT_EQ(Layers(e.ksat), (std::vector<double>{1e-5, 1e-5, 2e-6, 2e-6, 2e-6}));
  EXPECT_EQ(e.ksat_topmodel, 5e-5);
  EXPECT_EQ(Layers(e.theta_sat), (std::vector<double>{0.43, 0.43, 0.41, 0.41, 0.41}));
  // One value for two horizons serves both, so all five layers get it.
  EXPECT_EQ(Layers(e.theta_res), (std::vector<double>(5, 0.078)));
  EXPECT_EQ(Layers(e.alpha), (std::vector<double>{3.6, 3.6, 2.0, 2.0, 2.0}));
  EXPECT_EQ(Layers(e.Par_n), (std::vector<double>{1.56, 1.56, 1.41, 1.41, 1.41}));
  // Par_m is derived from Par_n for every element, element 0 included, and is not a key of its own
  // here.
  for (int k = 0; k <= 5; ++k)
    EXPECT_DOUBLE_EQ(e.Par_m[k], 1.0 - 1.0 / e.Par_n[k]);
  EXPECT_EQ(Layers(e.thickness), (std::vector<double>{0.1, 0.1, 0.2, 0.2, 0.2}));
  // 2 * 0.1 + 3 * 0.2 = 0.8.
  EXPECT_DOUBLE_EQ(e.totalDepth, 0.8);
  EXPECT_EQ(e.EvapMaxDepth, 0.1);
  EXPECT_EQ(e.ThicknessScaling, 1.0);
  // Three fractions were written; the other four places become 0.
  EXPECT_EQ(e.GrainSizeDist, (std::array<double, 7>{0.4, 0.4, 0.2, 0, 0, 0, 0}));
  std::array<double, 11> siltingUp{};
  // The two digits of the key are the index: SU_PAR03 goes to element 3 and SU_PAR10 to element
  // 10, the last. Elements without a key stay 0.
  siltingUp[3] = 7.5;
  siltingUp[10] = 2.0;
  EXPECT_EQ(e.SU_PAR, siltingUp);
  EXPECT_EQ(Layers(e.Par_tau), (std::vector<double>(5, 0.5)));
  // A recession of 1 leaves ksat unchanged with depth, which is why the conductivities above equal
  // the written ones.
  EXPECT_EQ(Layers(e.k_recession), (std::vector<double>(5, 1.0)));
  // The written value is divided by 3.6e6: 36 gives 1e-5, and the capacity of 7.2 below gives
  // 2e-6.
  EXPECT_DOUBLE_EQ(e.PMacroThresh, 1e-5);
  EXPECT_DOUBLE_EQ(e.MacroCapacity, 2e-6);
  EXPECT_EQ(e.MacroDepth, 0.8);
  EXPECT_EQ(e.CapacityRedu, 0.5);
  EXPECT_EQ(Layers(e.DryHeatCapacity), (std::vector<double>{800, 800, 850, 850, 850}));
  EXPECT_EQ(Layers(e.DryDensity), (std::vector<double>(5, 1500)));
  EXPECT_EQ(Layers(e.DryThermalConduct), (std::vector<double>(5, -1.0)));
  EXPECT_EQ(e.KMinFrozenSoil, 1e-9);
  // The logarithm is kept beside the value and must change with it. Zero and absent minimums have
  // fixed logarithms instead, see KeyedEntryDefaults.
  EXPECT_DOUBLE_EQ(e.lnKMinFrozenSoil, std::log(1e-9));
  EXPECT_EQ(e.maxratio, 200.0);
  EXPECT_EQ(e.FCap, 30.0);
  EXPECT_EQ(e.mSB, 45.0);
  EXPECT_EQ(e.suction, 250.0);
  EXPECT_DOUBLE_EQ(e.FCapRange, 0.15);
  EXPECT_EQ(e.MaxInterflowDepth, 3.0);
  EXPECT_EQ(e.freezeRange, -10.0);
  EXPECT_EQ(e.nFreezePoints, 1000);
  // The tables are built per layer: each starts at the theta_sat of its own horizon, 0.43 or 0.41,
  // while all end at the shared theta_res of 0.078, where the relative conductivity is 0.
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(e.thetaAtSuction[k][0], e.theta_sat[k]);
    EXPECT_EQ(e.thetaAtSuction[k][30], 0.078);
    EXPECT_EQ(e.kRel[k][30], 0.0);
    EXPECT_EQ(e.unfrozenSlopeTable[k].size(), 1001u);
  }
}

// Optional keys are left out except for KMinFrozenSoil, whose zero is a case of its own. The
// defaults have to pass the reader's own checks, such as the fractions summing to 1.
TEST(SoilTable, KeyedEntryDefaults) {
  ControlFile file(Section(1, Keyed(kRequired + " KMinFrozenSoil = 0;")));
  const auto table = Read(file);
  const soil_table_entry& e = (*table)[1];
  EXPECT_EQ(e.EvapMaxDepth, 0.1); // the thickness of layer 1 as written
  // The default is 1000 in the unit of the key, converted by the same 3.6e6 as a written value.
  EXPECT_DOUBLE_EQ(e.PMacroThresh, 1000.0 / 3.6e6);
  EXPECT_EQ(e.MacroCapacity, 0.0);
  EXPECT_EQ(e.MacroDepth, 1.0);
  EXPECT_EQ(e.CapacityRedu, 1.0);
  EXPECT_EQ(e.maxratio, 1000.0);
  EXPECT_EQ(e.FCap, 25.0);
  EXPECT_EQ(e.mSB, 35.0);
  EXPECT_EQ(e.ksat_topmodel, 1e-5);
  EXPECT_EQ(e.suction, 300.0);
  // The range also follows from defaulted values: (35 - 25) / 100 = 0.1.
  EXPECT_DOUBLE_EQ(e.FCapRange, 0.1);
  EXPECT_EQ(e.MaxInterflowDepth, 2.0);
  // The third fraction is 0.3334 so that the sum is 1.0.
  EXPECT_EQ(e.GrainSizeDist, (std::array<double, 7>{0.3333, 0.3333, 0.3334, 0, 0, 0, 0}));
  EXPECT_EQ(e.SU_PAR, (std::array<double, 11>{}));
  EXPECT_EQ(e.KMinFrozenSoil, 0.0);
  // The logarithm of 0 is minus infinity, so a fixed finite value stands in for it, about
  // ln(1e-12).
  EXPECT_EQ(e.lnKMinFrozenSoil, -27.631);
  EXPECT_EQ(Layers(e.DryHeatCapacity), (std::vector<double>(5, -1.0)));

  // Without the key the value is -1, which has no real logarithm; here the fixed substitute is
  // -20, not the one for a written zero.
  ControlFile withoutKMin(Section(1, Keyed(kRequired)));
  const soil_table_entry f = (*Read(withoutKMin))[1];
  EXPECT_EQ(f.KMinFrozenSoil, -1.0);
  EXPECT_EQ(f.lnKMinFrozenSoil, -20.0);
}

// Each case writes ksat differently for horizons of 2 and 3 layers. A short list goes on with its
// last value, a value may run over a line break, and of a repeated key the last one counts.
TEST(SoilTable, HorizonLists) {
  struct Case {
    const char* ksat; // the ksat item
    std::vector<double> expected;
  } cases[] = {
      {"ksat = 1e-5 2e-6;", {1e-5, 1e-5, 2e-6, 2e-6, 2e-6}},
      {"ksat = 1e-5;", {1e-5, 1e-5, 1e-5, 1e-5, 1e-5}},      // later horizons take the last
      {"ksat = 1e-5,2e-6;", {1e-5, 1e-5, 2e-6, 2e-6, 2e-6}}, // commas separate too
      {"ksat = 1e-5\n  2e-6;", {1e-5, 1e-5, 2e-6, 2e-6, 2e-6}},
      {"ksat = 1e-6 1e-6; ksat = 1e-5 2e-6;", {1e-5, 1e-5, 2e-6, 2e-6, 2e-6}}, // the last
  };
  // Only the ksat item varies. The other lists hold one value each, so they extend to both
  // horizons and cannot affect the result.
  for (const Case& c : cases) {
    ControlFile file(Section(1, Keyed(std::string("layers = 2 3; ") + c.ksat +
                                      " theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; "
                                      "Par_n = 1.56; thickness = 0.1;")));
    EXPECT_EQ(Layers((*Read(file))[1].ksat), c.expected) << c.ksat;
  }
}

TEST(SoilTable, ThicknessScalingAndRecession) {
  ControlFile scaled(Section(1, Keyed("layers = 1 2; ksat = 1e-5; theta_sat = 0.43; "
                                      "theta_res = 0.078; alpha = 3.6; Par_n = 1.56; "
                                      "thickness = 0.1 0.2; ThicknessScaling = 2;")));
  const soil_table_entry s = (*Read(scaled))[1];
  // Horizons of 1 and 2 layers, 0.1 and 0.2 m thick, doubled: 0.2, 0.4, 0.4, together 1.0 m.
  EXPECT_EQ(Layers(s.thickness), (std::vector<double>{0.2, 0.4, 0.4}));
  EXPECT_DOUBLE_EQ(s.totalDepth, 1.0);
  // The default evaporation depth is the thickness of layer 1 as written, taken without the
  // scaling; the scaled layer is 0.2 m thick.
  EXPECT_EQ(s.EvapMaxDepth, 0.1);
  // Scaling succeeds but is reported. The 3 inside the text is the code of the entry.
  EXPECT_EQ(scaled.Lines(), std::vector<std::string>{DiagCapture::Line(
                                3, "Soil layers for landuse 3 will be scaled by a factor of 2")});

  // One horizon of 0.2 m layers: middles at 0.1, 0.3, 0.5 m; recession stops below 0.35 m.
  ControlFile receding(Section(1, Keyed("layers = 4; ksat = 1e-5; theta_sat = 0.43; "
                                        "theta_res = 0.078; alpha = 3.6; Par_n = 1.56; "
                                        "thickness = 0.2; k_recession = 0.5; "
                                        "MaxInterflowDepth = 0.35;")));
  // A layer's ksat is the horizon's value times k_recession raised to the middle depth in metres.
  const soil_table_entry r = (*Read(receding))[1];
  EXPECT_DOUBLE_EQ(r.ksat[1], 1e-5 * std::pow(0.5, 0.1));
  EXPECT_DOUBLE_EQ(r.ksat[2], 1e-5 * std::pow(0.5, 0.3));
  // The middle at 0.5 m is below the limit of 0.35 m, so the layer gets the full written value
  // again. This differs from the old format, which carries the last reduced value on downwards.
  EXPECT_EQ(r.ksat[3], 1e-5);
  EXPECT_EQ(r.ksat[4], 1e-5);

  // Two horizons: the depth inside a horizon starts again at its top.
  ControlFile horizons(Section(1, Keyed("layers = 2 2; ksat = 1e-5 1e-6; theta_sat = 0.43; "
                                        "theta_res = 0.078; alpha = 3.6; Par_n = 1.56; "
                                        "thickness = 0.1 0.2; k_recession = 0.5 0.8;")));
  // Layers 3 and 4 have their middles at 0.3 and 0.5 m in the column, but 0.1 and 0.3 m below the
  // top of their horizon at 0.2 m. The exponents below use the latter.
  const soil_table_entry h = (*Read(horizons))[1];
  EXPECT_DOUBLE_EQ(h.ksat[1], 1e-5 * std::pow(0.5, 0.05));
  EXPECT_DOUBLE_EQ(h.ksat[2], 1e-5 * std::pow(0.5, 0.15));
  EXPECT_DOUBLE_EQ(h.ksat[3], 1e-6 * std::pow(0.8, 0.1));
  EXPECT_DOUBLE_EQ(h.ksat[4], 1e-6 * std::pow(0.8, 0.3));
}

// The four stone fractions may be missing: they become 0, and 0.5 + 0.3 + 0.2 already gives the
// sum of 1 that the reader demands.
TEST(SoilTable, GrainSizesMayLeaveTheStonesOut) {
  ControlFile file(Section(1, Keyed(kRequired + " GrainSizeDist = 0.5 0.3 0.2;")));
  EXPECT_EQ((*Read(file))[1].GrainSizeDist, (std::array<double, 7>{0.5, 0.3, 0.2, 0, 0, 0, 0}));
}

// The announced 0 wins over the entry that follows, which is not read; its code 1 appears nowhere
// in the table.
TEST(SoilTable, CountZeroHoldsElementZeroOnly) {
  ControlFile file(Section(0, "1 sand 20 35 1e-5 300 1 0.43 0.045 14.5 2.68 5 0.3 1000 0.5\n"));
  const auto table = Read(file);
  ASSERT_EQ(table->size(), 1u);
  EXPECT_EQ((*table)[0].code, 0);
}

// The form is chosen entry by entry, so both may stand in one section. The layer counts must still
// agree: 5 written in the old line and 2 + 3 in the keyed one.
TEST(SoilTable, MixedFormatsWithEqualLayers) {
  ControlFile file(Section(2, "1 sand 20 35 1e-5 300 1 0.43 0.045 14.5 2.68 5 0.3 1000 0.5\n" +
                                  Keyed(kRequired)));
  const auto table = Read(file);
  EXPECT_EQ((*table)[1].nLayers, 5);
  EXPECT_EQ((*table)[2].nLayers, 5);
  EXPECT_EQ((*table)[2].code, 3);
}

// One faulty section with the thrown code and the fatal texts in order. The entries come before
// the count here, which matters to the positional initialisers below.
struct FailureCase {
  const char* name;
  std::string entries;
  int count;
  int code;
  std::vector<std::string> messages; // FATAL texts
};

// Must stay in the namespace of FailureCase for GoogleTest to find it; a failing case then prints
// its name.
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class SoilTableFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(SoilTableFailure, CodeAndMessages) {
  const FailureCase& c = GetParam();
  ControlFile file(Section(c.count, c.entries));
  file.controlFileName = "control.txt";
  EXPECT_EQ(ThrownCode([&] { Read(file); }), c.code);
  EXPECT_EQ(file.Lines(), Fatal(c.messages));
}

// The closing message for keyed entries of code 3. It starts with a capital S and quotes the block
// alone; the old-format message starts in lower case and quotes the whole entry, so those cases
// write theirs out.
std::string Unreadable(const std::string& block) {
  return "Soil table code 3: some values could not be read\n" + block;
}

// The text of Keyed without its leading "3 loam ". The two must be changed together, or the quoted
// blocks no longer match.
std::string Block(const std::string& items) {
  return "{ method = MultipleHorizons; " + items + " }\n";
}

// An old entry up to and including suction. The trailing blank lets a case go on with the method,
// the first value it varies.
const std::string kOld = "1 sand 20 35 1e-5 300 ";
// The rule that ends the messages about too few layers and too deep a column, kept once so that
// both cases expect the same words.
const std::string kColumnRule =
    "a soil column holds 1 to 500 layers and reaches at most 100 m deep (below lies the aquifer, "
    "which the groundwater model holds; 500 layers give the top 5 m in layers of 1 cm)";

INSTANTIATE_TEST_SUITE_P(
    Cases, SoilTableFailure,
    testing::Values(
        FailureCase{"UnknownMethod",
                    "3 loam { method = SingleHorizon; layers = 2; }\n",
                    1,
                    29,
                    {"[soil_table] code 3, key \"method\": unknown method \"SingleHorizon\" "
                     "(known: MultipleHorizons)",
                     "soil table definition method unknown 3 loam { method = SingleHorizon; "
                     "layers = 2; }\n"}},
        FailureCase{"NoMethod",
                    "3 loam { layers = 2; }\n",
                    1,
                    29,
                    {"[soil_table] code 3, key \"method\": not found (write method = "
                     "MultipleHorizons;)",
                     "soil table definition method unknown 3 loam { layers = 2; }\n"}},
        FailureCase{"NoBlock",
                    "3 loam method = MultipleHorizons;\n}\n",
                    1,
                    29,
                    {"[soil_table] code 3: the entry has no block \"{ method = "
                     "MultipleHorizons; key = value; ... }\"",
                     "Soil table code 3: some values could not be read\n3 loam method = "
                     "MultipleHorizons;\n}\n"}},
        FailureCase{"BlockNotClosed",
                    "3 loam { method = MultipleHorizons;\n layers = 2;\n",
                    1,
                    29,
                    {"[soil_table] code 1: the entry's block is not closed by \"}\" before the "
                     "end of the control file",
                     "Soil table code 1: some values could not be read\n3 loam { method = "
                     "MultipleHorizons;\n layers = 2;\n[next]\n"}},
        FailureCase{"ListWithAWord",
                    Keyed("layers = 2 3; ksat = 1e-5 abc;"),
                    1,
                    29,
                    {"[soil_table] code 3, key \"ksat\": \"1e-5 abc\" is not a list of numbers "
                     "separated by blanks or commas",
                     Unreadable(Block("layers = 2 3; ksat = 1e-5 abc;"))}},
        FailureCase{"MoreValuesThanHorizons",
                    Keyed("layers = 2 3; ksat = 1e-5 2e-6 3e-6;"),
                    1,
                    29,
                    {"[soil_table] code 3, key \"ksat\": 3 values for 2 horizons (give one value "
                     "per horizon, top down)",
                     Unreadable(Block("layers = 2 3; ksat = 1e-5 2e-6 3e-6;"))}},
        FailureCase{"RequiredKeyMissing",
                    Keyed("layers = 2 3; ksat = 1e-5; theta_res = 0.078;"),
                    1,
                    29,
                    {"[soil_table] code 3, key \"theta_sat\": not found; the entry needs it",
                     Unreadable(Block("layers = 2 3; ksat = 1e-5; theta_res = 0.078;"))}},
        FailureCase{"OnlyALongerKey",
                    Keyed("layers = 2 3; ksat_topmodel = 1e-5;"),
                    1,
                    29,
                    {"[soil_table] code 3, key \"ksat\": not found; the entry needs it",
                     Unreadable(Block("layers = 2 3; ksat_topmodel = 1e-5;"))}},
        FailureCase{"KeyWithoutEquals",
                    Keyed(kRequired + " EvapMaxDepth 0.2;"),
                    1,
                    29,
                    {"[soil_table] code 3, key \"EvapMaxDepth\": the key is not followed by \"=\" "
                     "(write key = value;)",
                     Unreadable(Block(kRequired + " EvapMaxDepth 0.2;"))}},
        FailureCase{"ValueNotClosed",
                    Keyed(kRequired + " MaxInterflowDepth = 2"),
                    1,
                    29,
                    {"[soil_table] code 3, key \"MaxInterflowDepth\": the value is not closed by "
                     "\";\" before the \"}\" of the entry",
                     Unreadable(Block(kRequired + " MaxInterflowDepth = 2"))}},
        FailureCase{"ValueNotANumber",
                    Keyed(kRequired + " EvapMaxDepth = 0.2m;"),
                    1,
                    29,
                    {"[soil_table] code 3, key \"EvapMaxDepth\": \"0.2m\" is not a number",
                     Unreadable(Block(kRequired + " EvapMaxDepth = 0.2m;"))}},
        FailureCase{"HorizonWithoutLayers",
                    Keyed("layers = 2 0;"),
                    1,
                    29,
                    {"[soil_table] code 3, key \"layers\": every horizon needs at least one "
                     "layer, not 0",
                     Unreadable(Block("layers = 2 0;"))}},
        FailureCase{"NoSand",
                    Keyed(kRequired + " GrainSizeDist = 0 0.5 0.5;"),
                    1,
                    29,
                    {"Grainsize distribution: fraction of sand must be > 0 \nsoil type: 3\n" +
                         Block(kRequired + " GrainSizeDist = 0 0.5 0.5;"),
                     Unreadable(Block(kRequired + " GrainSizeDist = 0 0.5 0.5;"))}},
        FailureCase{"NegativeFraction",
                    Keyed(kRequired + " GrainSizeDist = 0.5 0.6 -0.1;"),
                    1,
                    29,
                    {"Grainsize distribution: all grain size fractions must be >= 0 (sand must "
                     "be >0)\nsoil type: 3\n" +
                         Block(kRequired + " GrainSizeDist = 0.5 0.6 -0.1;"),
                     Unreadable(Block(kRequired + " GrainSizeDist = 0.5 0.6 -0.1;"))}},
        FailureCase{"FractionsNotSummingToOne",
                    Keyed(kRequired + " GrainSizeDist = 0.5 0.3 0.3;"),
                    1,
                    29,
                    {"Grainsize distribution: sum of all fractions (sand, silt, clay, "
                     "stones1..4) must be 1.0\n soil type: 3\n" +
                         Block(kRequired + " GrainSizeDist = 0.5 0.3 0.3;"),
                     Unreadable(Block(kRequired + " GrainSizeDist = 0.5 0.3 0.3;"))}},
        FailureCase{
            "EightFractions",
            Keyed(kRequired + " GrainSizeDist = 0.3 0.3 0.2 0.1 0.05 0.05 0 0;"),
            1,
            29,
            {"[soil_table] code 3, key \"GrainSizeDist\": 8 fractions; at most 7 (sand, "
             "silt, clay, stones 1 to 4)",
             Unreadable(Block(kRequired + " GrainSizeDist = 0.3 0.3 0.2 0.1 0.05 0.05 0 0;"))}},
        FailureCase{"UnequalLayers",
                    "1 sand 20 35 1e-5 300 1 0.43 0.045 14.5 2.68 5 0.3 1000 0.5\n"
                    "2 silt 20 35 1e-5 300 1 0.43 0.045 14.5 2.68 6 0.3 1000 0.5\n",
                    2,
                    30,
                    {"the numbers of soil layers has to be equal for all soil types\n(here: soil "
                     "type 2: 6 layers, but soil type 1: 5 layers)\n\n"}},
        FailureCase{"OldMethodOtherThanOne",
                    kOld + "2 0.43 0.045 14.5 2.68 5 0.3 1000 0.5\n",
                    1,
                    30,
                    {"error reading soil parameters for soil type 1: only old method 1 "
                     "(van-Genuchten Parameter) is supported in this version of Torrix.\nUse "
                     "the new soil type table format instead.",
                     "soil table code 1: some values could not be read\n" + kOld +
                         "2 0.43 0.045 14.5 2.68 5 0.3 1000 0.5\n"}},
        FailureCase{"OldThinLayers",
                    kOld + "1 0.43 0.045 14.5 2.68 5 0.08 1000 0.5\n",
                    1,
                    30,
                    {"\nerror soil type 1:\nthickness of single layers (here 0.08 m)\nhas to be "
                     "at minimum twice as thick as the\nthickness of the top layer (here 0.05 m)",
                     "soil table code 1: some values could not be read\n" + kOld +
                         "1 0.43 0.045 14.5 2.68 5 0.08 1000 0.5\n"}},
        FailureCase{"OldThicknessUnreadable",
                    kOld + "1 0.43 0.045 14.5 2.68 5 thick\n",
                    1,
                    30,
                    {"error reading layer thickness for soiltype 1",
                     "soil table code 1: some values could not be read\n" + kOld +
                         "1 0.43 0.045 14.5 2.68 5 thick\n"}},
        FailureCase{"OldMaxratioUnreadable",
                    kOld + "1 0.43 0.045 14.5 2.68 5 0.3\n",
                    1,
                    30,
                    {"error reading maxratio for soil type 1",
                     "soil table code 1: some values could not be read\n" + kOld +
                         "1 0.43 0.045 14.5 2.68 5 0.3\n"}},
        FailureCase{"OldReductionUnreadable",
                    kOld + "1 0.43 0.045 14.5 2.68 5 0.3 1000 k\n",
                    1,
                    30,
                    {"error reading k reduction for soil type 1",
                     "soil table code 1: some values could not be read\n" + kOld +
                         "1 0.43 0.045 14.5 2.68 5 0.3 1000 k\n"}},
        FailureCase{"OldNoLayers",
                    kOld + "1 0.43 0.045 14.5 2.68 0 0.3 1000 0.5\n",
                    1,
                    30,
                    {"[soil_table] soil type 1 sand, key \"layers\" at line 5 of control.txt: 0 "
                     "layers; " +
                         kColumnRule,
                     "soil table code 1: some values could not be read\n" + kOld +
                         "1 0.43 0.045 14.5 2.68 0 0.3 1000 0.5\n"}},
        FailureCase{"OldColumnTooDeep", // layers of 0.05, 0.25 and 398 of 0.3 m
                    kOld + "1 0.43 0.045 14.5 2.68 400 0.3 1000 0.5\n",
                    1,
                    30,
                    {"[soil_table] soil type 1 sand, key \"thickness\" at line 5 of control.txt: "
                     "the 400 layers reach 119.7 m deep; " +
                         kColumnRule,
                     "soil table code 1: some values could not be read\n" + kOld +
                         "1 0.43 0.045 14.5 2.68 400 0.3 1000 0.5\n"}},
        FailureCase{"OldNegativeConductivity",
                    "1 sand 20 35 -1e-5 300 1 0.43 0.045 14.5 2.68 5 0.3 1000 0.5\n",
                    1,
                    30,
                    {"[soil_table] soil type 1 sand, key \"ksat_topmodel\" at line 5 of "
                     "control.txt: -1e-05; ksat_topmodel [m/s] must be 0 or above",
                     "soil table code 1: some values could not be read\n1 sand 20 35 -1e-5 300 1 "
                     "0.43 0.045 14.5 2.68 5 0.3 1000 0.5\n"}},
        // The value of the second horizon, on the entry's second line.
        FailureCase{"KeyedValueOfALowerHorizon",
                    "3 loam { method = MultipleHorizons; layers = 2 3; ksat = 1e-5 2e-6;\n"
                    "  theta_sat = 0.43; theta_res = 0.078; alpha = 3.6 -1; Par_n = 1.56;\n"
                    "  thickness = 0.1 0.2; }\n",
                    1,
                    29,
                    {"[soil_table] soil type 3 loam, key \"alpha\" at line 6 of control.txt: -1 "
                     "in horizon 2 of 2; alpha [1/m] must be above 0",
                     Unreadable("{ method = MultipleHorizons; layers = 2 3; ksat = 1e-5 2e-6;\n"
                                "  theta_sat = 0.43; theta_res = 0.078; alpha = 3.6 -1; Par_n = "
                                "1.56;\n  thickness = 0.1 0.2; }\n")}},
        FailureCase{"OldValueMissing",
                    "5 sand 20 35\n",
                    1,
                    30,
                    {"soil table code 5: some values could not be read\n5 sand 20 35\n"}},
        FailureCase{"FewerEntriesThanAnnounced",
                    "",
                    1,
                    30,
                    {"soil table code 1: some values could not be read\n[next]\n"}}));

// The first entry is complete and the file stops where the second should begin. The text is
// written out because Section would add "[next]", which would be read as an entry and give another
// message.
TEST(SoilTable, EndOfFileBeforeAnEntry) {
  ControlFile file("[soil_table]\n2\n1 sand 20 35 1e-5 300 1 0.43 0.045 14.5 2.68 5 0.3 1000 "
                   "0.5\n");
  EXPECT_EQ(ThrownCode([&] { Read(file); }), 30);
  // The code in the message is the position of the entry, as none could be read, and no quoted
  // text follows.
  EXPECT_EQ(file.Lines(), Fatal({"[soil_table] code 2: the control file ends before entry 2 of "
                                 "the 2 the section announces"}));
}

// This section is required: its absence throws 17, whereas the multilayer land-use table returns
// null. A count that is not a number throws the same code.
TEST(SoilTable, MissingSectionOrCount) {
  ControlFile file("[landuse_table]\n0\n");
  EXPECT_EQ(ThrownCode([&] { Read(file); }), 17);
  EXPECT_EQ(file.Lines(), Fatal({"error in control file, [soil_table]; (EOF)not found!"}));

  ControlFile noCount("[soil_table]\nmany soil types\n");
  EXPECT_EQ(ThrownCode([&] { Read(noCount); }), 17);
  // The full list is spelled out because two lines at another level come before the last one. The
  // second holds just the first word of the count line, "many".
  EXPECT_EQ(noCount.Lines(),
            (std::vector<std::string>{
                DiagCapture::Line(4, "--> In .\n  Next line in Torrix control file: "),
                DiagCapture::Line(4, "many"),
                DiagCapture::Line(0, "error in control file, number of entries of "
                                     "[soil_table]; defaultsnot found!")}));
}

} // namespace
