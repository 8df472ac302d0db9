// The soil model's dump mode on the example basin: a start state with a layer wetter than
// saturation, which the Richards iteration leaves alone (it lies below the layers the iteration
// computes), flags its cell in the first cell sub-step. The command-line options decide what
// follows: a file per flagged sub-step, the stop with code 199, or the layer set back.
#include "soil/unsatzon.h"
#include "tables/soiltable.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using torrix::test::AllTexts;
using torrix::test::AppRun;
using torrix::test::ExampleThreeDays;
using torrix::test::ThrownCode;

// The dump files in the run's folder, by name.
std::vector<std::string> DumpFiles(const AppRun& run) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(run.File("")))
    if (entry.path().extension() == ".dmp") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SoilModelDumps, LayerAboveSaturationInTheStartState) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    int code;          // of the run
    std::size_t files; // dump files written
    bool repaired;     // the layer set back to saturation
    bool heat = true;  // soil heat transfer on, as the example has it
  } cases[] = {
      // Nothing set back: the cell flags in each of the 4 module sub-steps of the 3 days, each
      // its one cell sub-step; the sub-steps of a day share a name, the last file stays.
      {"dump mode alone", {"-dumpmode"}, 0, 3, false},
      {"close", {"-dumpmode", "-closeAfterDump"}, 199, 1, false},
      {"close and repair", {"-dumpmode", "-closeAfterDump", "-repairAfterDump"}, 199, 1, false},
      // Set back in the first sub-step, the cell raises no flag after it.
      {"repair", {"-dumpmode", "-repairAfterDump"}, 0, 1, true},
      {"no dump mode", {"-closeAfterDump"}, 0, 0, false},
      {"dump mode alone without soil heat", {"-dumpmode"}, 0, 3, false, false},
  };
  const int n = 8;
  for (const Case& t : cases) {
    const std::string control = torrix::test::WithoutGroundwater(ExampleThreeDays());
    AppRun run(t.heat ? control : torrix::test::WithoutHeatTransfer(control), true);
    ASSERT_EQ(run.Build(t.options), 0) << t.what << "\n" << AllTexts(run);
    unsatzonmodellklasse& soil = *run.app->soil;
    ASSERT_EQ(soil.maxLayerCount, n);
    // The first basin cell in row-major order.
    int row = 0, col = 0;
    for (int r = 1; r <= soil.nrows && row == 0; ++r)
      for (int c = 1; c <= soil.ncols && row == 0; ++c)
        if (soil.zoneGrid[r][c] != soil.nodata) row = r, col = c;
    double** soilTypes = soil.gridTable[soil.FindGrid("soil_types", false)].data;
    const soil_table_entry& type =
        (*soil.parameterTables.soilTable)[static_cast<std::size_t>(soilTypes[row][col])];
    const double thetaSat = type.theta_sat[n];
    double* theta = soil.Owned("theta")->stack[row][col];
    theta[n] = thetaSat + 0.01;

    EXPECT_EQ(ThrownCode([&] { run.app->run(); }), t.code) << t.what << "\n" << AllTexts(run);
    const std::vector<std::string> files = DumpFiles(run);
    ASSERT_EQ(files.size(), t.files) << t.what;
    if (t.repaired)
      EXPECT_EQ(theta[n], thetaSat) << t.what;
    else
      EXPECT_EQ(theta[n], thetaSat + 0.01) << t.what;
    EXPECT_EQ(run.SaidPart(" a dumpfile has been written and Torrix aborts now.\n"), t.code == 199)
        << t.what;
    EXPECT_EQ(run.SaidPart("setting the misbehaving parameter back to what is expected of it"),
              t.repaired)
        << t.what;
    if (files.empty()) continue;
    // The cell's first file, of 24 + 8 (14 (n + 1) + 2 m + 6) bytes with one land-use layer, and
    // 28 + 8 (21 (n + 1) + 2 m + 9) with soil heat, holding the layer as it was before the
    // sub-step.
    const std::string first = "theta(8)_dump_row_" + std::to_string(row) + "_col_" +
                              std::to_string(col) + "_substep_1_2012010124.dmp";
    EXPECT_EQ(files.front(), first) << t.what;
    const std::string bytes = torrix::test::ReadFile(run.File(first));
    ASSERT_EQ(bytes.size(), t.heat ? 1628u : 1096u) << t.what;
    // theta, the 14th layer item, starts after R, three doubles, two transpiration values and
    // 13 items of 9 levels.
    double dumped = 0.0;
    std::memcpy(&dumped, bytes.data() + 4 + 8 * (3 + 2 + 13 * 9 + n), sizeof dumped);
    EXPECT_EQ(dumped, thetaSat + 0.01) << t.what;
  }
}

} // namespace
