// The parameter tables as defaultini reads them and keeps them for the model objects, and the
// optional tables left out.
#include "app/defltuzr.h"

#include "tables/irrigationtable.h"
#include "tables/landusetable.h"
#include "tables/multilayerlanduse.h"
#include "tables/soiltable.h"
#include "tests/support/diagcapture.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using torrix::test::DiagCapture;
using torrix::test::ScratchDir;
using torrix::test::ThrownCode;
using torrix::test::WriteFile;

// The sections stand in the order in which the first test calls their readers. The two land-use
// rows differ just in code, name and the value 0.2 or 0.1, so a mixed-up row shows in its name.
const char* const kControl =
    "[multilayer_landuse]\n1\n1 forest { Landuse_Layers = 2, 1; }\n"
    "[landuse_table]\n2\n"
    "1 grass 0.2 80 80 80 70 60 60 60 60 70 80 80 90 1 120 240 365 1 4 3 1 0.02 0.1 0.08 0.02 "
    "0.5 0.9 0.8 0.5 0.2 0.6 0.5 0.2 1.5 4.2\n"
    "2 wood 0.1 80 80 80 70 60 60 60 60 70 80 80 90 1 120 240 365 1 4 3 1 0.02 0.1 0.08 0.02 "
    "0.5 0.9 0.8 0.5 0.2 0.6 0.5 0.2 1.5 4.2\n"
    "[soil_table]\n1\n1 sand 20 35 1e-5 300 1 0.43 0.045 14.5 2.68 5 0.3 1000 0.5\n"
    "[irrigation]\n1\n[irrigation_table]\n1\n1 ratio 4 1 0.6\n";

TEST(DefaultsTables, ReadersKeepTheTablesForTheModelObjects) {
  ScratchDir dir("defaults");
  WriteFile(dir.File("basin.ctl"), kControl);
  DiagCapture diag;
  int status = -1;
  defaultini defaults(&status, diag.Stream(), dir.File("basin.ctl"));
  ASSERT_EQ(status, 0);
  // The readers work on the public controlFile stream, so the test opens it before the first call
  // and closes it after the last.
  defaults.controlFile = std::fopen(dir.File("basin.ctl").c_str(), "r");
  ASSERT_NE(defaults.controlFile, nullptr);
  defaults.ReadMultilayerLanduseTable(2);
  defaults.ReadLanduseTable(2);
  defaults.ReadSoilTable(2);
  defaults.ReadIrrigationTable(2);
  std::fclose(defaults.controlFile);
  // The test has closed the stream, so the member must not keep the old pointer.
  defaults.controlFile = nullptr;

  // Access through the base class reference shows that the tables are reachable where a model
  // object looks for them, not just in defaultini.
  modelobject& object = defaults;
  ASSERT_NE(object.parameterTables.multilayerLanduseTable, nullptr);
  // Element 0 equals the number of layers; the codes 2 and 1 follow in the order written after
  // Landuse_Layers.
  EXPECT_EQ((*object.parameterTables.multilayerLanduseTable)[1].landuseCodes,
            (std::vector<int>{2, 2, 1}));
  ASSERT_NE(object.parameterTables.landuseTable, nullptr);
  // Table rows are indexed from 1. Index 0 answers 2, the number of rows given under
  // [landuse_table], and "wood", the second row, is at index 2.
  EXPECT_EQ((*object.parameterTables.landuseTable)[0].GetCode(), 2);
  EXPECT_STREQ((*object.parameterTables.landuseTable)[2].GetName(), "wood");
  ASSERT_NE(object.parameterTables.soilTable, nullptr);
  EXPECT_EQ((*object.parameterTables.soilTable)[1].nLayers, 5);
  ASSERT_NE(object.parameterTables.irrigationTable, nullptr);
  EXPECT_EQ((*object.parameterTables.irrigationTable)[1].minETRtoETP, 0.6);
  EXPECT_EQ(defaults.sections.irrigationSwitch, 1);

  EXPECT_EQ(ThrownCode([&] { defaults.ParseIrrigationRule(4); }), 29);
}

// Two ways to be absent: [multilayer_landuse] is missing altogether, while [irrigation] is there
// with its switch at 0 and no [irrigation_table] follows. Both readers must return normally with
// their pointer still null.
TEST(DefaultsTables, AbsentOptionalTablesLeaveNullPointers) {
  ScratchDir dir("defaults");
  WriteFile(dir.File("basin.ctl"), "[irrigation]\n0\n[landuse_table]\n0\n");
  DiagCapture diag;
  int status = -1;
  defaultini defaults(&status, diag.Stream(), dir.File("basin.ctl"));
  defaults.controlFile = std::fopen(dir.File("basin.ctl").c_str(), "r");
  defaults.ReadMultilayerLanduseTable(2);
  defaults.ReadIrrigationTable(2);
  std::fclose(defaults.controlFile);
  defaults.controlFile = nullptr;
  EXPECT_EQ(defaults.parameterTables.multilayerLanduseTable, nullptr);
  EXPECT_EQ(defaults.parameterTables.irrigationTable, nullptr);
  EXPECT_EQ(defaults.sections.irrigationSwitch, 0);
}

} // namespace
