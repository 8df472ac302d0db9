// The land-use table in both formats, field by field, with its defaults, phenology methods and
// sample days, and each failure with its code and messages.
#include "tables/landusetable.h"

#include "tests/tables/controlfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torrix::test::ControlFile;
using torrix::test::DiagCapture;
using torrix::test::Fatal;
using torrix::test::ThrownCode;

std::string Section(int count, const std::string& entries) {
  return "[landuse_table]\n" + std::to_string(count) + "  land-use types\n" + entries + "[next]\n";
}

// Returns the whole table, which the caller owns. Element 0 describes the table itself, so the
// entry written first in the section is element 1. Only OneLineEntry passes another variant than
// 2.
std::unique_ptr<std::vector<landuse_table_entry>> Read(ControlFile& file, int variant = 2) {
  return torrix::ReadLanduseTable(file.reader, variant);
}

// Sample-day lists of a four-day entry, with the leading entry [0] = [n].
std::vector<double> WithLast(std::vector<double> values) {
  // Turns {30, 31, 32, 33} into {33, 30, 31, 32, 33}, so that index 1 is the first sample day and
  // index 0 repeats the last one. The list must not be empty, because back() needs an element.
  values.insert(values.begin(), values.back());
  return values;
}

// In order: code, name, one Albedo, twelve rsc values, four sample days, four values each of LAI,
// Z0, VCF and RootDepth, then RootDist and HReduDry. The last two are 1.5 and 4.2; the failure
// case OneLineValueUnreadable is this same line without the 4.2.
const std::string kOneLine =
    "3 grass 0.2 80 80 80 70 60 60 60 60 70 80 80 90 1 120 240 365 1 4 3 1 0.02 0.1 0.08 0.02 "
    "0.5 0.9 0.8 0.5 0.2 0.6 0.5 0.2 1.5 4.2\n";

// The keys every block entry needs, for the four sample days 1 120 240 366.
const std::string kRequired =
    "RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45; JulDays = 1 120 240 366;\n"
    "  Albedo = 0.2 0.2 0.25 0.2; rsc = 80 60 70 80; LAI = 1 4 3 1; Z0 = 0.02 0.1 0.08 0.02;\n"
    "  VCF = 0.5 0.9 0.8 0.5; RootDepth = 0.2 0.6 0.5 0.2; AltDep = 0.025 0.025 -0.025 -0.025;";

// Writes the opening brace on the line of the code and name, which the reader needs: the failure
// case BraceOnTheNextLine shows the refusal otherwise. The items begin on the second line of the
// entry, and a line break inside them moves the later keys down.
std::string Block(const std::string& method, const std::string& items, int code = 7) {
  return std::to_string(code) + " meadow { method = " + method + ";\n  " + items + "\n}\n";
}

TEST(LanduseTable, OneLineEntry) {
  // Both variants read the same text and must agree in everything but RootDist and HReduDry.
  for (int variant : {2, 1}) {
    ControlFile file(Section(1, kOneLine));
    // The table must stay in a variable while e is in use, since e refers to an element of the
    // vector that the returned pointer owns.
    const auto table = Read(file, variant);
    const landuse_table_entry& e = (*table)[1];
    EXPECT_EQ(e.GetCode(), 3);
    EXPECT_STREQ(e.GetName(), "grass");
    EXPECT_EQ(e.GetMethod(), 1);
    EXPECT_EQ(e.GetSampleDayCount(), 4);
    // The single Albedo of the line is spread over all four sample days and element 0, hence five
    // equal values.
    EXPECT_EQ(e.Albedo, std::vector<double>(5, 0.2));
    // The twelve values get the last one (90) in front and the first one (80) behind, 14 elements
    // in all, so that index 0 and index 13 continue the cycle at both ends. The resistances below
    // have the same length, unlike those of a block entry, which go by sample day.
    EXPECT_EQ(e.rsc, (std::vector<double>{90, 80, 80, 80, 70, 60, 60, 60, 60, 70, 80, 80, 90, 80}));
    EXPECT_EQ(e.rs_evaporation, e.rsc);
    EXPECT_EQ(e.rs_interception, std::vector<double>(14, 20.0));
    // Element 0 fits the last day minus 366: 365 - 366 = -1. A block entry ending on day 366
    // therefore has 0 there.
    EXPECT_EQ(e.JulDays, (std::vector<int>{-1, 1, 120, 240, 365}));
    EXPECT_EQ(e.LAI, WithLast({1, 4, 3, 1}));
    EXPECT_EQ(e.Z0, WithLast({0.02, 0.1, 0.08, 0.02}));
    EXPECT_EQ(e.VCF, WithLast({0.5, 0.9, 0.8, 0.5}));
    EXPECT_EQ(e.RootDepth, WithLast({0.2, 0.6, 0.5, 0.2}));
    // The line holds no AltDep, so these are the values the reader fills in for each one-line
    // entry; element 0 again equals the last one.
    EXPECT_EQ(e.AltDep, (std::vector<double>{-0.025, 0.025, 0.025, -0.025, -0.025}));
    // Variant 1 leaves both values at 0.0 although the line contains them.
    EXPECT_EQ(e.GetRootDist(), variant == 2 ? 1.5 : 0.0);
    EXPECT_EQ(e.GetHReduDry(), variant == 2 ? 4.2 : 0.0);
    EXPECT_EQ(e.GetTReduWet(), 0.95);
    EXPECT_EQ(e.GetLimitReduWet(), 0.0);
    // These four balance settings differ from the defaults of a block entry, which are 0, 0, -1
    // and -1 (see BlockDefaults). A change to one set of defaults must not be carried over to the
    // other.
    EXPECT_EQ(e.GetStartVegetationPeriodForBalance(), 0);
    EXPECT_EQ(e.GetStopVegetationPeriodForBalance(), 1000);
    EXPECT_EQ(e.GetJDVegetationResetForBalance(), 1);
    EXPECT_EQ(e.GetJDVegetationWriteForBalance(), 0);
    EXPECT_EQ(e.GetIntercepCap(), -1.0);
    EXPECT_EQ(e.GetInternalParameterMask(), 255);
    EXPECT_EQ(e.GetTStart(), 0);
    EXPECT_EQ(e.GetSRCultivation(), 0);
    EXPECT_TRUE(e.ForcingThreshold.empty());
    EXPECT_EQ(e.GetForcingThreshold(1), -1.0);
    // What the format does not give takes the values of a block entry without those keys.
    int count = -1;
    // Both variables start with values that the getter must overwrite, so a call that leaves them
    // alone is noticed.
    const int* days = nullptr;
    e.GetSoilTillageDays(count, days);
    EXPECT_EQ(count, 0);
    // An assertion that ends the test, because the next line reads through the pointer. Even with
    // a count of 0 there is one element to read, the marker -9999.
    ASSERT_NE(days, nullptr);
    EXPECT_EQ(days[0], -9999);
    EXPECT_EQ(e.SR_StemDiameter, std::vector<double>(5, 0.01));
    EXPECT_EQ(e.nFactor, std::vector<double>(5, -1.0));
    EXPECT_EQ(e.GetNFactorFreezing(0), -1.0);
    EXPECT_EQ(e.GetNFactorThawing(0), -1.0);
    EXPECT_TRUE(file.Lines().empty());
  }
}

// Gives every optional key a value other than its default where the result is checked, so that a
// key that is skipped or stored in the wrong field shows up. Lists appear both with blanks and
// with commas.
TEST(LanduseTable, VariableDayCountFieldByField) {
  ControlFile file(Section(
      1, Block("VariableDayCount",
               kRequired + "\n  useInternalParameters = 10110001; LimitReduWet = 0.1;\n"
                           "  StartVegetationPeriodForBalance = 2; StopVegetationPeriodForBalance "
                           "= 3;\n  JDVegetationResetForBalance = 90; "
                           "JDVegetationWriteForBalance = 300;\n"
                           "  IntercepCap = 0.4; StressFactorDynPhen = 0.5;\n"
                           "  rs_interception = 30 31 32 33; rs_evaporation = 150, 160, 170, "
                           "180;\n  SoilTillage = 100, 250; SR_cultivation = nonconserving;\n"
                           "  SR_CropDistX = 0.7; SR_CropDistY = 0.2; SR_K_ST = 12; SR_C_WR = 2;\n"
                           "  SR_rough_coeff1 = 0.1 0.2 0.3; SR_StemDiameter = 0.01 0.02 0.03 "
                           "0.01;\n  SR_ResidCovrg = 0.1 0.2 0.3 0.4; n-factor = 0.5 0.6 0.7 "
                           "0.8;\n  nf_freezing = 0.3; nf_thawing = 0.9;\n"
                           "  F* = 99; DP1_t1_dorm = 99;")));
  const auto table = Read(file);
  EXPECT_TRUE(file.Lines().empty());
  const landuse_table_entry& e = (*table)[1];
  EXPECT_EQ(e.GetCode(), 7);
  EXPECT_STREQ(e.GetName(), "meadow");
  // Method numbers: 1 is the one-line format, 2 is VariableDayCount, and DynamicPhenology_1 to
  // DynamicPhenology_4 are 3 to 6.
  EXPECT_EQ(e.GetMethod(), 2);
  EXPECT_EQ(e.GetSampleDayCount(), 4);
  // EXPECT_EQ compares doubles exactly. A value such as 3.45 passes only if the reader yields the
  // same double as the literal here; a detour through float would fail.
  EXPECT_EQ(e.GetRootDist(), 1.0);
  EXPECT_EQ(e.GetTReduWet(), 0.95);
  EXPECT_EQ(e.GetHReduDry(), 3.45);
  EXPECT_EQ(e.GetLimitReduWet(), 0.1);
  EXPECT_EQ(e.useInternalParameters, "10110001");
  // The first digit carries 128 and the eighth carries 1. In "10110001" the digits 1, 3, 4 and 8
  // are set: 128 + 32 + 16 + 1 = 177.
  EXPECT_EQ(e.GetInternalParameterMask(), 128 + 32 + 16 + 1);
  // The result is the masked bit itself, not 0 or 1, so callers may test it for nonzero but must
  // not compare it with 1 or true.
  EXPECT_EQ(e.UsesInternalParameters(landuse_table_entry::kUseVCF), 32);
  EXPECT_EQ(e.UsesInternalParameters(landuse_table_entry::kUseRootDepth), 0);
  EXPECT_EQ(e.GetStartVegetationPeriodForBalance(), 2);
  EXPECT_EQ(e.GetStopVegetationPeriodForBalance(), 3);
  EXPECT_EQ(e.GetJDVegetationResetForBalance(), 90);
  EXPECT_EQ(e.GetJDVegetationWriteForBalance(), 300);
  EXPECT_EQ(e.GetIntercepCap(), 0.4);
  EXPECT_EQ(e.GetStressFactorDynPhen(), 0.5);
  EXPECT_EQ(e.JulDays, (std::vector<int>{0, 1, 120, 240, 366}));
  EXPECT_EQ(e.GetJulDay(4), 366);
  // An index behind the last sample day or below 0 gives -1 instead of reading outside the list.
  // The same -1 can also be a stored value, the mark of the dynamic start, so it does not prove a
  // bad index.
  EXPECT_EQ(e.GetJulDay(5), -1);
  EXPECT_EQ(e.GetJulDay(-1), -1);
  EXPECT_EQ(e.Albedo, WithLast({0.2, 0.2, 0.25, 0.2}));
  EXPECT_EQ(e.rsc, WithLast({80, 60, 70, 80}));
  EXPECT_EQ(e.LAI, WithLast({1, 4, 3, 1}));
  EXPECT_EQ(e.Z0, WithLast({0.02, 0.1, 0.08, 0.02}));
  EXPECT_EQ(e.VCF, WithLast({0.5, 0.9, 0.8, 0.5}));
  EXPECT_EQ(e.RootDepth, WithLast({0.2, 0.6, 0.5, 0.2}));
  EXPECT_EQ(e.AltDep, WithLast({0.025, 0.025, -0.025, -0.025}));
  EXPECT_EQ(e.GetAltDep(2), 0.025);
  // Here an index out of range gives 0.0, where GetJulDay gives -1.
  EXPECT_EQ(e.GetAltDep(5), 0.0);
  EXPECT_EQ(e.rs_interception, WithLast({30, 31, 32, 33}));
  EXPECT_EQ(e.rs_evaporation, WithLast({150, 160, 170, 180}));
  int count = 0;
  const int* days = nullptr;
  e.GetSoilTillageDays(count, days);
  // The count covers the two days given but not element 0, so the array holds count + 1 values.
  // The check has to end the test on a mismatch, because the next line reads three elements.
  ASSERT_EQ(count, 2);
  // Element 0 is the last tillage day moved back by 366 days: 250 - 366 = -116.
  EXPECT_EQ(std::vector<int>(days, days + 3), (std::vector<int>{-116, 100, 250}));
  EXPECT_EQ(e.GetSRCultivation(), 2);
  EXPECT_EQ(e.GetSRCropDistX(), 0.7);
  EXPECT_EQ(e.GetSRCropDistY(), 0.2);
  EXPECT_EQ(e.GetSRKST(), 12.0);
  EXPECT_EQ(e.GetSRCWR(), 2.0);
  double c1 = 0, c2 = 0, c3 = 0;
  e.GetSRRoughCoeff1(c1, c2, c3);
  EXPECT_EQ(std::vector<double>({c1, c2, c3}), (std::vector<double>{0.1, 0.2, 0.3}));
  // Coefficients read from the file repeat the last one in element 0, whereas the built-in
  // defaults, as for SR_rough_coeff2 below, keep 0.0 there.
  EXPECT_EQ(e.SR_rough_coeff1[0], 0.3);
  e.GetSRRoughCoeff2(c1, c2, c3);
  EXPECT_EQ(std::vector<double>({c1, c2, c3}), (std::vector<double>{0.0198, 0.712, 0.142}));
  EXPECT_EQ(e.SR_rough_coeff2[0], 0.0);
  EXPECT_EQ(e.SR_StemDiameter, WithLast({0.01, 0.02, 0.03, 0.01}));
  EXPECT_EQ(e.SR_ResidCovrg, WithLast({0.1, 0.2, 0.3, 0.4}));
  EXPECT_EQ(e.nFactor, WithLast({0.5, 0.6, 0.7, 0.8}));
  EXPECT_EQ(e.GetNFactorFreezing(0), 0.3);
  EXPECT_EQ(e.GetNFactorThawing(0), 0.9);
  // Keys of other methods are not read; a block entry starts without a dynamic start.
  EXPECT_EQ(e.GetFStar(), 0.0);
  EXPECT_EQ(e.GetDP1_t1_dorm(), 0);
  // A one-line entry has 0 here instead. The start index is 0 for a method without a dynamic
  // start, which differs from the -1 of a dynamic method whose list lacks the start mark (see
  // NoDynamicStartDay).
  EXPECT_EQ(e.GetTStart(), -1);
  EXPECT_EQ(e.GetTStartIndex(), 0);
  EXPECT_FALSE(e.IsDynamicStartInitialised());
  EXPECT_TRUE(e.ForcingThreshold.empty());
  EXPECT_EQ(e.GetForcingThreshold(1), -1.0);
}

TEST(LanduseTable, BlockDefaults) {
  ControlFile file(Section(1, Block("VariableDayCount", kRequired)));
  // The entry is copied, not bound to a reference: the table returned by Read is destroyed at the
  // end of this statement.
  const landuse_table_entry e = (*Read(file))[1];
  EXPECT_EQ(e.useInternalParameters, "11111111");
  EXPECT_EQ(e.GetInternalParameterMask(), 255);
  EXPECT_EQ(e.GetLimitReduWet(), 0.0);
  EXPECT_EQ(e.GetStartVegetationPeriodForBalance(), 0);
  EXPECT_EQ(e.GetStopVegetationPeriodForBalance(), 0);
  // The value -1 stands for a day that is not set; when the table-wide days in element 0 are
  // formed, such an entry is passed over.
  EXPECT_EQ(e.GetJDVegetationResetForBalance(), -1);
  EXPECT_EQ(e.GetJDVegetationWriteForBalance(), -1);
  EXPECT_EQ(e.GetIntercepCap(), -1.0);
  EXPECT_EQ(e.GetStressFactorDynPhen(), 0.0);
  EXPECT_EQ(e.rs_interception, std::vector<double>(5, 20.0));
  EXPECT_EQ(e.rs_evaporation, std::vector<double>(5, 200.0));
  EXPECT_EQ(e.soilTillageCount, 0);
  // Without the key the list still has one element, so a pointer to its start stays valid while
  // the count is 0.
  EXPECT_EQ(e.SoilTillage, std::vector<int>{-9999});
  EXPECT_EQ(e.GetSRCultivation(), 3);
  EXPECT_EQ(e.GetSRCropDistX(), 0.3);
  EXPECT_EQ(e.GetSRCropDistY(), 0.3);
  EXPECT_EQ(e.GetSRKST(), 10.0);
  EXPECT_EQ(e.GetSRCWR(), 1.5);
  EXPECT_EQ(e.SR_rough_coeff1, (std::vector<double>{0.0, 0.0198, 0.712, 0.142}));
  EXPECT_EQ(e.SR_StemDiameter, std::vector<double>(5, 0.01));
  EXPECT_EQ(e.SR_ResidCovrg, std::vector<double>(5, 0.01));
  EXPECT_EQ(e.nFactor, std::vector<double>(5, -1.0));
  EXPECT_EQ(e.GetNFactorFreezing(0), -1.0);
  EXPECT_EQ(e.GetNFactorThawing(0), -1.0);
}

TEST(LanduseTable, UseInternalParametersAndCultivation) {
  // The text starts at the first 0 or 1, and its first eight characters make the mask from 128
  // downwards. Missing digits count as 0: "101" gives 128 + 32 = 160. A blank takes up a place as
  // 0: "111 11111" gives 255 - 16 = 239, its ninth character having no effect. Of "x01111111111"
  // the x is dropped, and "01111111" gives 127, while the text kept is longer than the mask.
  struct Case {
    const char* item;
    int mask;
    const char* text;
  } masks[] = {{"useInternalParameters = 101;", 160, "101"},
               {"useInternalParameters = 1;", 128, "1"},
               {"useInternalParameters = 111 11111;", 239, "111 11111"},
               {"useInternalParameters = x01111111111;", 127, "01111111111"},
               {"", 255, "11111111"}};
  for (const Case& c : masks) {
    ControlFile file(Section(1, Block("VariableDayCount", kRequired + " " + c.item)));
    const landuse_table_entry e = (*Read(file))[1];
    EXPECT_EQ(e.GetInternalParameterMask(), c.mask) << c.item;
    EXPECT_EQ(e.useInternalParameters, c.text) << c.item;
  }
  // The word "conserving" is also the end of "nonconserving", so the two must be told apart by
  // more than a search for the shorter one. An unknown word gives "other"'s value only if it is
  // that very word; "none" is refused in the failure case NoCultivation.
  struct Cultivation {
    const char* word;
    int value;
  } cultivations[] = {{"nonconserving", 2}, {"conserving", 1}, {"other", 3}};
  for (const Cultivation& c : cultivations) {
    ControlFile file(
        Section(1, Block("VariableDayCount", kRequired + " SR_cultivation = " + c.word + ";")));
    EXPECT_EQ((*Read(file))[1].GetSRCultivation(), c.value) << c.word;
  }
}

// Four entries, one per dynamic method, share the same basic keys and DP1 keys, so the test also
// shows which of them a method leaves unread. The lists have five values because there are five
// sample days here, which is why kRequired with its four cannot be used.
TEST(LanduseTable, DynamicPhenologyMethods) {
  const std::string dp1 = "F* = 250.5; DP1_t1_dorm = 60; DP1_T_Bf = 5.5; JDReset_TStart = 300; "
                          "maxStartJDforDP1 = 180;";
  const std::string lists = "Albedo = 0.2 0.2 0.2 0.2 0.2; rsc = 80 60 70 80 80; "
                            "LAI = 1 1 4 3 1; Z0 = 0.1 0.1 0.1 0.1 0.1; VCF = 1 1 1 1 1; "
                            "RootDepth = 1 1 1 1 1; AltDep = 0 0 0 0 0;";
  const std::string head = "RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;";
  ControlFile file(Section(
      4, Block("DynamicPhenology_1", head + " JulDays = 30 -1 20 300 366; " + dp1 + lists, 1) +
             Block("DynamicPhenology_2",
                   head + " JulDays = 30 -1 20 300 366; " + dp1 + lists +
                       " DP2_t0_dorm = 280; DP2_t1_dorm = 30; DP2_T_Bf = 4; DP2_T_Bc = 3; "
                       "DP2_Par_a = 1.5; DP2_Par_b = 2.5; DP2_Offset_2 = 10;",
                   2) +
             Block("DynamicPhenology_3",
                   head + " JulDays = 1 100 200 300 366; " + dp1 + lists +
                       " ForcingThreshold = 0 50 150 0 0;",
                   3) +
             Block("DynamicPhenology_4",
                   head + " JulDays = 30 -1 20 300 366; " + dp1 + lists +
                       " DP4_t0_dorm = 250; DP4_t1_dorm = 40; DP4_T0 = 1; DP4_T1 = 2; DP4_Par_a "
                       "= 3; DP4_Par_b = 4; DP4_T_xylstop = 5.5; DP4_t_xs1 = 260; DP4_SPSLF = 4;",
                   4)));
  const auto table = Read(file);
  const landuse_table_entry& d1 = (*table)[1];
  EXPECT_EQ(d1.GetMethod(), 3);
  EXPECT_EQ(d1.GetSampleDayCount(), 5);
  // The -1 in the list marks the day of the dynamic start and is kept as it is. The 20 behind it
  // counts from that start, so it may be smaller than the 30 in front.
  EXPECT_EQ(d1.JulDays, (std::vector<int>{0, 30, -1, 20, 300, 366}));
  // The position of the -1 in JulDays, counted from 1. The start day itself is still unknown after
  // reading, hence -1 from GetTStart.
  EXPECT_EQ(d1.GetTStartIndex(), 2);
  EXPECT_EQ(d1.GetTStart(), -1);
  EXPECT_EQ(d1.GetFStar(), 250.5);
  EXPECT_EQ(d1.GetDP1_t1_dorm(), 60);
  EXPECT_EQ(d1.GetDP1_T_Bf(), 5.5);
  EXPECT_EQ(d1.GetJDReset_TStart(), 300);
  EXPECT_EQ(d1.GetMaxStartJDforDP1(), 180);
  EXPECT_EQ(d1.GetDP2_t0_dorm(), 0); // keys of method 4 only

  const landuse_table_entry& d2 = (*table)[2];
  EXPECT_EQ(d2.GetMethod(), 4);
  EXPECT_EQ(d2.GetDP2_t0_dorm(), 280);
  EXPECT_EQ(d2.GetDP2_t1_dorm(), 30);
  EXPECT_EQ(d2.GetDP2_T_Bf(), 4.0);
  EXPECT_EQ(d2.GetDP2_T_Bc(), 3.0);
  EXPECT_EQ(d2.GetDP2_Par_a(), 1.5);
  EXPECT_EQ(d2.GetDP2_Par_b(), 2.5);
  // The block leaves out DP2_Offset_1 on purpose: this is the one phenology key here that falls
  // back to a default, with the message checked at the end of the test.
  EXPECT_EQ(d2.GetDP2_Offset_1(), -3.4);
  EXPECT_EQ(d2.GetDP2_Offset_2(), 10.0);

  const landuse_table_entry& d3 = (*table)[3];
  EXPECT_EQ(d3.GetMethod(), 5);
  // The entry does contain F* = 250.5, but DynamicPhenology_3 does not read it, while DP1_t1_dorm
  // from the same string is read.
  EXPECT_EQ(d3.GetFStar(), 0.0); // not a key of method 5
  EXPECT_EQ(d3.GetDP1_t1_dorm(), 60);
  EXPECT_EQ(d3.GetTStartIndex(), 0);
  // One threshold per sample day, with the last one repeated in element 0, so threshold 3 is the
  // 150 that belongs to day 200.
  EXPECT_EQ(d3.ForcingThreshold, (std::vector<double>{0, 0, 50, 150, 0, 0}));
  EXPECT_EQ(d3.GetForcingThreshold(3), 150.0);
  // Five sample days make 5 the highest index; 6 gives -1.0, the same answer as an entry without
  // thresholds.
  EXPECT_EQ(d3.GetForcingThreshold(6), -1.0);
  ASSERT_NE(d3.GetForcingThresholds(), nullptr);

  const landuse_table_entry& d4 = (*table)[4];
  EXPECT_EQ(d4.GetMethod(), 6);
  EXPECT_EQ(d4.GetTStartIndex(), 2);
  EXPECT_EQ(d4.GetDP4_t0_dorm(), 250);
  EXPECT_EQ(d4.GetDP4_t1_dorm(), 40);
  EXPECT_EQ(d4.GetDP4_T0(), 1.0);
  EXPECT_EQ(d4.GetDP4_T1(), 2.0);
  EXPECT_EQ(d4.GetDP4_Par_a(), 3.0);
  EXPECT_EQ(d4.GetDP4_Par_b(), 4.0);
  EXPECT_EQ(d4.GetDP4_T_xylstop(), 5.5);
  EXPECT_EQ(d4.GetDP4_t_xs1(), 260);
  EXPECT_EQ(d4.GetDP4_SPSLF(), 4);

  // The complete list of messages for all four entries: the missing offset is reported, but keys
  // that a method does not use, such as F* in entry 3, pass without a word.
  EXPECT_EQ(file.Lines(),
            std::vector<std::string>{DiagCapture::Line(
                3, "parameter \"DP2_Offset_1\" not found for land use 2; Using default of -3.4")});
}

// The days 1 120 240 366 of kRequired contain no -1. The entry is accepted all the same, and the
// index -1 tells that there is no dynamic start to fill in.
TEST(LanduseTable, NoDynamicStartDay) {
  ControlFile file(Section(
      1, Block("DynamicPhenology_1", kRequired + " F* = 1; DP1_t1_dorm = 1; DP1_T_Bf = 1; "
                                                 "JDReset_TStart = 1; maxStartJDforDP1 = 1;")));
  EXPECT_EQ((*Read(file))[1].GetTStartIndex(), -1);
}

// Commas appear with a blank behind them in JulDays and without one in Albedo; neither may cut the
// list short after its first value.
TEST(LanduseTable, ListsSeparatedByCommasAreReadWhole) {
  ControlFile file(Section(
      1, Block("VariableDayCount",
               "RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45; JulDays = 1, 120, 240, 366;\n"
               "  Albedo = 0.2,0.2,0.25,0.2; rsc = 80 60 70 80; LAI = 1 4 3 1; Z0 = 0.02 0.1 "
               "0.08 0.02;\n  VCF = 0.5 0.9 0.8 0.5; RootDepth = 0.2 0.6 0.5 0.2; AltDep = 0 0 0 "
               "0;")));
  const landuse_table_entry e = (*Read(file))[1];
  EXPECT_EQ(e.JulDays, (std::vector<int>{0, 1, 120, 240, 366}));
  EXPECT_EQ(e.Albedo, WithLast({0.2, 0.2, 0.25, 0.2}));
}

TEST(LanduseTable, ElementZeroHoldsTheTableWideBalanceDays) {
  ControlFile file(Section(
      3, Block("VariableDayCount", kRequired + " JDVegetationResetForBalance = -1;", 1) +
             Block("VariableDayCount", kRequired + " JDVegetationResetForBalance = 90;", 2) +
             Block("VariableDayCount", kRequired + " JDVegetationResetForBalance = 120;", 3)));
  const auto table = Read(file);
  ASSERT_EQ(table->size(), 4u);
  // In element 0 the code is the number of entries, not a land-use code.
  EXPECT_EQ((*table)[0].GetCode(), 3);
  // Of the days -1, 90 and 120 the unset -1 is passed over and 90 is taken. No entry sets a write
  // day, so the table-wide one falls back to 365.
  EXPECT_EQ((*table)[0].GetJDVegetationResetForBalance(), 90);
  EXPECT_EQ((*table)[0].GetJDVegetationWriteForBalance(), 365);
  EXPECT_EQ((*table)[2].GetCode(), 2);

  // The count decides how much is read: with 0 the entry text behind it is ignored, and element 0
  // alone remains with the fallback days 1 and 365.
  ControlFile empty(Section(0, kOneLine));
  const auto none = Read(empty);
  ASSERT_EQ(none->size(), 1u);
  EXPECT_EQ((*none)[0].GetCode(), 0);
  EXPECT_EQ((*none)[0].GetJDVegetationResetForBalance(), 1);
  EXPECT_EQ((*none)[0].GetJDVegetationWriteForBalance(), 365);
}

struct FailureCase {
  const char* name;
  std::string entries;
  std::vector<std::string> messages; // FATAL texts; the code is always 29
};

// GoogleTest finds this function through the namespace of FailureCase and uses it to show the
// parameter; without it the output would be the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class LanduseTableFailure : public testing::TestWithParam<FailureCase> {};

// All captured lines are compared, so a further message, a missing one or another order fails the
// case.
TEST_P(LanduseTableFailure, CodeAndMessages) {
  const FailureCase& c = GetParam();
  ControlFile file(Section(1, c.entries));
  EXPECT_EQ(ThrownCode([&] { Read(file); }), 29);
  EXPECT_EQ(file.Lines(), Fatal(c.messages));
}

// The block of Block() from its "{" on.
std::string Cut(const std::string& method, const std::string& items) {
  // Block always writes a brace, so the search cannot come back empty-handed. The items must be
  // the same text as in the entry under test, because the reader repeats the block in its message
  // word for word.
  const std::string block = Block(method, items);
  return block.substr(block.find('{'));
}

// The code 7 is the default of Block; an entry with another code needs its own expected text.
std::string Unreadable(const std::string& method, const std::string& items) {
  return "landuse table code 7: some values could not be read\n" + Cut(method, items);
}

// The keys that DynamicPhenology_1 needs on top of kRequired. The leading blank keeps them apart
// from the text they are appended to. The strings below are built from this one at start-up, in
// the order of their definition, so it must stay in front of them.
const std::string kDp = " F* = 1; DP1_t1_dorm = 1; DP1_T_Bf = 1; JDReset_TStart = 1; "
                        "maxStartJDforDP1 = 1;";
// Everything DynamicPhenology_2 needs except DP2_T_Bc, whose absence the case PhenologyKeyMissing
// expects to be reported.
const std::string kDp2 = kDp + " DP2_t0_dorm = 1; DP2_t1_dorm = 1; DP2_T_Bf = 1; DP2_Par_a = 1; "
                               "DP2_Par_b = 1;";
// Leaves out DP4_SPSLF, so that the two leaf-fall cases can append an index just outside the valid
// range 1 to 4.
const std::string kDp4 = kDp +
                         " DP4_t0_dorm = 250; DP4_t1_dorm = 40; DP4_T0 = 1; DP4_T1 = 2; "
                         "DP4_Par_a = 3; DP4_Par_b = 4; DP4_T_xylstop = 5.5; DP4_t_xs1 = 260;";
// A complete entry but for one combination: HReduDry = 150 makes the divisor 150 - 150 = 0, and
// this counts only because StressFactorDynPhen is above 0.
const std::string kDryAt150 =
    "RootDist = 1.0; TReduWet = 0.95; HReduDry = 150; StressFactorDynPhen = 0.5; JulDays = 1 "
    "-1 20 366; Albedo = 0.2 0.2 0.2 0.2; rsc = 1 1 1 1; LAI = 1 1 1 1; Z0 = 1 1 1 1; VCF = 1 1 "
    "1 1; RootDepth = 1 1 1 1; AltDep = 0 0 0 0;" +
    kDp;
// Stops after JulDays although Albedo and the other lists are required: the check of the last day
// comes first and ends the reading, so their absence is not reported.
const std::string kLastDay365 =
    "RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45; JulDays = 1 120 240 365;" + kDp;

// Reading ends at the first error, so most cases expect one specific message followed by the text
// of the entry. RequiredKeyMissing, for example, lacks nearly all keys but names RootDist alone.
// An unknown or missing method repeats the entry from its code on, other block errors from the
// brace on. An unclosed block is reported under number 1, not its code 7, and its text runs on
// through "[next]" to the end of the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanduseTableFailure,
    testing::Values(
        FailureCase{"BraceOnTheNextLine",
                    "7 meadow method = VariableDayCount;\n{ RootDist = 1; }\n",
                    {"landuse table code 7: some values could not be read\n7 meadow method = "
                     "VariableDayCount;\n"}},
        FailureCase{"UnknownMethod",
                    Block("DynamicPhenology_10", kRequired),
                    {"[landuse_table] code 7, key \"method\": unknown method "
                     "\"DynamicPhenology_10\" (known: VariableDayCount, DynamicPhenology_1, "
                     "DynamicPhenology_2, DynamicPhenology_3, DynamicPhenology_4)",
                     "landuse table method unknown " + Block("DynamicPhenology_10", kRequired)}},
        FailureCase{"NoMethod",
                    "7 meadow { RootDist = 1; }\n",
                    {"[landuse_table] code 7, key \"method\": not found (write method = "
                     "VariableDayCount; or one of DynamicPhenology_1 to DynamicPhenology_4)",
                     "landuse table method unknown 7 meadow { RootDist = 1; }\n"}},
        FailureCase{"BlockNotClosed",
                    "7 meadow { method = VariableDayCount;\n RootDist = 1;\n",
                    {"[landuse_table] code 1: the entry's block is not closed by \"}\" before "
                     "the end of the control file",
                     "landuse table code 1: some values could not be read\n{ method = "
                     "VariableDayCount;\n RootDist = 1;\n[next]\n"}},
        FailureCase{"RequiredKeyMissing",
                    Block("VariableDayCount", "TReduWet = 0.95;"),
                    {"[landuse_table] code 7, key \"RootDist\": not found; the entry needs it",
                     Unreadable("VariableDayCount", "TReduWet = 0.95;")}},
        FailureCase{"ValueNotANumber",
                    Block("VariableDayCount", "RootDist = one;"),
                    {"[landuse_table] code 7, key \"RootDist\": \"one\" is not a number",
                     Unreadable("VariableDayCount", "RootDist = one;")}},
        FailureCase{
            "IntegerExpected",
            Block("VariableDayCount", kRequired + " StartVegetationPeriodForBalance = 2.5;"),
            {"[landuse_table] code 7, key \"StartVegetationPeriodForBalance\": \"2.5\" is "
             "not an integer",
             Unreadable("VariableDayCount",
                        kRequired + " StartVegetationPeriodForBalance = 2.5;")}},
        FailureCase{"ListTooShort",
                    Block("VariableDayCount", kRequired + " rs_evaporation = 150 160 170;"),
                    {"[landuse_table] code 7, key \"rs_evaporation\": 3 values where 4 are needed "
                     "(one per sample day of JulDays)",
                     Unreadable("VariableDayCount", kRequired + " rs_evaporation = 150 160 170;")}},
        FailureCase{"ListWithAWord",
                    Block("VariableDayCount", kRequired + " n-factor = 1 1 x 1;"),
                    {"[landuse_table] code 7, key \"n-factor\": \"1 1 x 1\" is not a list of "
                     "numbers separated by blanks or commas",
                     Unreadable("VariableDayCount", kRequired + " n-factor = 1 1 x 1;")}},
        FailureCase{"NoMaskDigits",
                    Block("VariableDayCount", kRequired + " useInternalParameters = yes;"),
                    {"[landuse_table] code 7, key \"useInternalParameters\": \"yes\" holds no 0 "
                     "or 1 (write eight digits 0 or 1, e.g. 11111111)",
                     Unreadable("VariableDayCount", kRequired + " useInternalParameters = yes;")}},
        FailureCase{"NoCultivation",
                    Block("VariableDayCount", kRequired + " SR_cultivation = none;"),
                    {"no valid value for parameter \"SR_cultivation\" for land use 7",
                     Unreadable("VariableDayCount", kRequired + " SR_cultivation = none;")}},
        FailureCase{"LastSampleDayNot366",
                    Block("DynamicPhenology_3", kLastDay365),
                    {"Error in Landuse Table (Code: 7): for Method DynamicPhenology_3 the last "
                     "sample day (JulDay) must be 366 and not 365",
                     Unreadable("DynamicPhenology_3", kLastDay365)}},
        FailureCase{"FirstSampleDayNot1",
                    Block("DynamicPhenology_3", "RootDist = 1.0; TReduWet = 0.95; HReduDry = "
                                                "3.45; JulDays = 2 366;"),
                    {"Error in Landuse Table (Code: 7): for Method DynamicPhenology_3 the first "
                     "sample day (JulDay) must be 1 and not 2",
                     Unreadable("DynamicPhenology_3", "RootDist = 1.0; TReduWet = 0.95; HReduDry "
                                                      "= 3.45; JulDays = 2 366;")}},
        FailureCase{"PhenologyKeyMissing",
                    Block("DynamicPhenology_2", kRequired + kDp2),
                    {"parameter \"DP2_T_Bc\" not found for land use 7",
                     Unreadable("DynamicPhenology_2", kRequired + kDp2)}},
        FailureCase{"FStarMissing",
                    Block("DynamicPhenology_4", kRequired),
                    {"parameter \"F*\" not found for land use 7",
                     Unreadable("DynamicPhenology_4", kRequired)}},
        // Parameters that the evaluation could not compute are refused when read.
        FailureCase{"LeafFallSampleDayBeyondTheList",
                    Block("DynamicPhenology_4", kRequired + kDp4 + " DP4_SPSLF = 5;"),
                    {"[landuse_table] code 7, key \"DP4_SPSLF\": 5 is not one of the entry's "
                     "sample days (give an index from 1 to 4 of JulDays)",
                     Unreadable("DynamicPhenology_4", kRequired + kDp4 + " DP4_SPSLF = 5;")}},
        FailureCase{"LeafFallSampleDayZero",
                    Block("DynamicPhenology_4", kRequired + kDp4 + " DP4_SPSLF = 0;"),
                    {"[landuse_table] code 7, key \"DP4_SPSLF\": 0 is not one of the entry's "
                     "sample days (give an index from 1 to 4 of JulDays)",
                     Unreadable("DynamicPhenology_4", kRequired + kDp4 + " DP4_SPSLF = 0;")}},
        FailureCase{"DrynessFactorDividesByZero",
                    Block("DynamicPhenology_1", kDryAt150),
                    {"[landuse_table] code 7, key \"HReduDry\": 150 with StressFactorDynPhen > 0: "
                     "the dryness factor of the dynamic phenology divides by 150 - HReduDry (give "
                     "another HReduDry or StressFactorDynPhen = 0)",
                     Unreadable("DynamicPhenology_1", kDryAt150)}},
        FailureCase{"OneLineValueUnreadable",
                    "3 grass 0.2 80 80 80 70 60 60 60 60 70 80 80 90 1 120 240 365 1 4 3 1 0.02 "
                    "0.1 0.08 0.02 0.5 0.9 0.8 0.5 0.2 0.6 0.5 0.2 1.5\n",
                    {"landuse table code 3: some values could not be read\n3 grass 0.2 80 80 80 "
                     "70 60 60 60 60 70 80 80 90 1 120 240 365 1 4 3 1 0.02 0.1 0.08 0.02 0.5 "
                     "0.9 0.8 0.5 0.2 0.6 0.5 0.2 1.5\n"}},
        FailureCase{"OneLineNameOnly",
                    "3 grass\n",
                    {"landuse table code 3: some values could not be read\n3 grass\n"}}));

TEST(LanduseTable, SampleDaysMustNotDecrease) {
  auto items = [](const std::string& days) {
    return "RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;\n  JulDays = " + days +
           ";\n  Albedo = 0.2 0.2 0.2 0.2 0.2; rsc = 1 1 1 1 1; LAI = 1 2 3 4 5; Z0 = 1 1 1 1 1;"
           " VCF = 1 1 1 1 1; RootDepth = 1 1 1 1 1; AltDep = 0 0 0 0 0;";
  };
  struct Case {
    const char* what;
    std::string entry; // behind the count line (line 2)
    std::string message;
  };
  const std::string decrease = ": the sample days must not decrease, but day ";
  // Equal neighbours are allowed, only a decrease is refused. Days behind a -1 count from the
  // start until the list returns to calendar days: in "100 -1 20 90 366" the 20 is accepted, but
  // 90 is compared with 100, the last calendar day before the mark. An empty message means that
  // the entry must be read without complaint.
  const std::vector<Case> cases = {
      {"ascending", Block("VariableDayCount", items("1 105 135 258 366")), ""},
      {"two equal days", Block("VariableDayCount", items("1 105 105 258 366")), ""},
      {"the day after the dynamic start counts from the start",
       Block("DynamicPhenology_1", items("1 -1 20 258 366") + kDp), ""},
      {"two days swapped", Block("VariableDayCount", items("1 105 258 135 366")),
       "[landuse_table] code 7, key \"JulDays\", line 5 of control.txt" + decrease +
           "135 (number 4 of the list) follows day 258 (number 3): \"1 105 258 135 366\""},
      {"a day after the dynamic start before the one in front",
       Block("DynamicPhenology_1", items("100 -1 20 90 366") + kDp),
       "[landuse_table] code 7, key \"JulDays\", line 5 of control.txt" + decrease +
           "90 (number 4 of the list) follows day 100 (number 1): \"100 -1 20 90 366\""},
      {"a one-line entry",
       "3 grass 0.2 80 80 80 70 60 60 60 60 70 80 80 90 1 240 120 365 1 4 3 1 0.02 0.1 0.08 0.02 "
       "0.5 0.9 0.8 0.5 0.2 0.6 0.5 0.2 1.5 4.2\n",
       "[landuse_table] code 3, key \"JulDays\", line 3 of control.txt" + decrease +
           "120 (number 3 of the list) follows day 240 (number 2): \"1 240 120 365\""},
  };
  for (const Case& c : cases) {
    ControlFile file(Section(1, c.entry));
    // Must be set before reading, since the message names the file along with the line.
    file.controlFileName = "control.txt";
    // ThrownCode gives 0 when nothing is thrown, which is what the accepted lists expect.
    EXPECT_EQ(ThrownCode([&] { Read(file); }), c.message.empty() ? 0 : 29) << c.what;
    // Unlike the cases of LanduseTableFailure, a decrease yields this one message, without a
    // second one that repeats the entry.
    EXPECT_EQ(file.Lines(), c.message.empty() ? std::vector<std::string>() : Fatal({c.message}))
        << c.what;
  }
}

// A section that cannot be found has its own code 17, while errors inside the table end with 29.
TEST(LanduseTable, MissingSection) {
  ControlFile file("[soil_table]\n0\n");
  EXPECT_EQ(ThrownCode([&] { Read(file); }), 17);
  EXPECT_EQ(file.Lines(), Fatal({"error in control file, [landuse_table]; (EOF)not found!"}));
}

} // namespace
