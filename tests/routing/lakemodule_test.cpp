// A lake in the example's routing as the application sets it up: over a flood wave the lake's
// volume changes every step by its inflow - outflow + rain - evaporation + groundwater, its
// water is the ponding of its cells, the table's "Err" column is 0 and the lake damps and
// delays the wave.
#include "tests/routing/examplelake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <sstream>

namespace {

using torrix::test::AppRun;
using torrix::test::ExampleWithLake;
using torrix::test::LakeFlood;

TEST(LakeModule, TheLakeBalancesAndDampsAFlood) {
  AppRun run(ExampleWithLake(), true);
  torrix::test::WriteLakeGrids(run.File("."));
  ASSERT_EQ(run.Build(), 0) << (run.Texts().empty() ? "" : run.Texts().back());
  abflussmodellklasse& routing = *run.app->routing;
  LakeFlood flood(routing);
  const SP_class& lake = flood.Lake();
  ASSERT_TRUE(lake.IsLake());
  ASSERT_EQ(flood.Processes(0), torrix::test::kLakeCellCount);

  const double dts = 86400.0;
  const double area = torrix::test::kLakeCellCount * torrix::test::kLakeCellArea; // [m2]
  auto held = [&] {                                                               // [m3]
    const std::vector<double> pond = flood.LakePonding();
    return std::accumulate(pond.begin(), pond.end(), 0.0) / 1000.0 * torrix::test::kLakeCellArea;
  };
  EXPECT_NEAR(held(), 2e5, 1e-6);
  std::vector<double> inflow, outflow; // [m3/s]
  double before = lake.Volume();
  for (int day = 1; day <= 20; ++day) {
    flood.Step(day);
    using namespace torrix;
    const auto& t = lake.terms;
    // Rain and evaporation count on every cell: each got more rain than it lost.
    EXPECT_NEAR(t[kPREC].m3, 3.0 / 1000.0 * area, 1e-9) << "day " << day;
    EXPECT_NEAR(t[kETR].m3, 1.0 / 1000.0 * area, 1e-9) << "day " << day;
    const double gw = flood.Exchange() ? -1e-9 * area * dts : 0.0;
    EXPECT_NEAR(t[kQGW].m3, gw, 1e-9) << "day " << day;
    const double change = (t[kQin].m3s - t[kQout].m3s) * dts + t[kPREC].m3 - t[kETR].m3 +
                          t[kQGW].m3 - t[kIrrig].m3 - t[kAbstr].m3;
    EXPECT_NEAR(lake.Volume() - before, change, 1e-9 * lake.Volume()) << "day " << day;
    EXPECT_NEAR(t[kErr].m3, 0.0, 1e-9 * lake.Volume()) << "day " << day;
    EXPECT_NEAR(held(), lake.Volume(), 1e-9 * lake.Volume()) << "day " << day;
    inflow.push_back(t[kQin].m3s);
    outflow.push_back(t[kQout].m3s);
    before = lake.Volume();
  }
  const auto inPeak = std::max_element(inflow.begin(), inflow.end());
  const auto outPeak = std::max_element(outflow.begin(), outflow.end());
  EXPECT_LT(*outPeak, 0.9 * *inPeak);
  EXPECT_GT(outPeak - outflow.begin(), inPeak - inflow.begin());

  // The table's rows: V, the balance's Err [m3] and its inflow, one row a day.
  routing.FlushBuffers();
  std::istringstream table(torrix::test::ReadFile(lake.fileName));
  std::vector<std::string> lines;
  for (std::string line; std::getline(table, line);)
    lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u + inflow.size());
  for (std::size_t i = 3; i < lines.size(); ++i) {
    std::vector<double> v;
    std::istringstream row(lines[i]);
    for (std::string f; std::getline(row, f, '\t');)
      v.push_back(std::stod(f));
    ASSERT_GT(v.size(), 31u) << lines[i];
    EXPECT_NEAR(v[31], 0.0, 1e-3) << "Err[m3]: " << lines[i];
    EXPECT_NEAR(v[7], inflow[i - 3] * dts, 1e-5 * v[7]) << "Qin[m3]: " << lines[i];
  }
}

} // namespace
