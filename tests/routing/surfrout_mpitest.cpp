// The surface routing's runoff tables with 1 to 4 processes: process 0 alone holds the
// subbasins' runoff (the outlet zones summed over the processes), and the rows of QDSR, QISR,
// QBSR and QGSR show it as it is, whatever the number of processes: the base flow is the soil
// model's (its table qb.tab) and the total is the sum of the three parts.
#include "soil/unsatzon.h"
#include "tests/support/appcontrol.h"
#include "tests/support/apprun.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::test::AppRun;

// The values of the data rows of a statistics table (after its three header lines): per row
// the zone columns and the total.
std::vector<std::vector<double>> TableRows(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::vector<double>> rows;
  std::string line;
  for (int header = 0; header < 3 && std::getline(in, line); ++header) {
  }
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> values;
    std::string field;
    for (int date = 0; date < 4 && fields >> field; ++date) {
    }
    while (fields >> field)
      values.push_back(std::strtod(field.c_str(), nullptr));
    rows.push_back(values);
  }
  return rows;
}

TEST(SurfaceRoutingAcrossProcesses, RunoffTablesShowTheSubbasinsRunoff) {
  // Each process runs in a directory of its own here: no file is written by all together.
  // The example's surface-routing variant (examples/basin/surface.ctl).
  const std::string surface =
      torrix::test::ReadFile(std::string(TORRIX_EXAMPLES) + "/basin/surface.ctl");
  AppRun run(torrix::test::WithoutSoilGrids(torrix::test::ExampleThreeDays(surface)), true);
  ASSERT_EQ(run.Build(), 0);
  ASSERT_EQ(torrix::test::ThrownCode([&] { run.app->run(); }), 0);
  const int processes = run.app->soil->processCount;
  const bool root = run.app->soil->processNumber == 0;
  run.app->ClearMemory();
  if (!root) return;

  auto table = [&](const char* name) {
    return TableRows(torrix::test::ReadFile(run.File(std::string("out/") + name + ".tab")));
  };
  const std::vector<std::vector<double>> direct = table("surface_direct_runoff");
  const std::vector<std::vector<double>> inter = table("surface_interflow");
  const std::vector<std::vector<double>> base = table("surface_baseflow");
  const std::vector<std::vector<double>> total = table("surface_total_runoff");
  const std::vector<std::vector<double>> soilBase = table("qb");
  ASSERT_EQ(total.size(), 3u);
  double largestBase = 0.0;
  for (std::size_t day = 0; day < total.size(); ++day) {
    const std::size_t columns = total[day].size();
    ASSERT_EQ(columns, 10u); // nine subbasins and the basin
    for (const auto* rows : {&direct, &inter, &base, &soilBase})
      ASSERT_EQ((*rows)[day].size(), columns);
    for (std::size_t s = 0; s < columns; ++s) {
      // Five decimals in QBSR, six in qb.tab and QGSR.
      EXPECT_NEAR(base[day][s], soilBase[day][s], 6e-6)
          << "column " << s + 1 << ", day " << day + 1 << ", " << processes << " processes";
      EXPECT_NEAR(total[day][s], direct[day][s] + inter[day][s] + base[day][s], 2e-5)
          << "column " << s + 1 << ", day " << day + 1 << ", " << processes << " processes";
      largestBase = std::max(largestBase, soilBase[day][s]);
    }
  }
  EXPECT_GT(largestBase, 0.01); // [mm per day]: the comparison sees the base flow
}

} // namespace
