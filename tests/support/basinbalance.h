// The water balance of a run of the example basin, from the statistics tables in its output
// folder, and the water its routing delivers at the outlet.
#pragma once

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace torrix::test {

// The basin's value on every step of a statistics table (three header lines, then a row per
// step): the subbasin columns weighted by the subbasins' shares of the basin area, which the
// third line gives. Empty when the table is missing or a row does not fit its header.
inline std::vector<double> BasinSeries(const std::string& file) {
  auto numbers = [](const std::string& line) {
    std::vector<double> values;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
      values.push_back(std::strtod(field.c_str(), nullptr));
    return values;
  };
  std::vector<std::string> lines;
  std::istringstream text(ReadFile(file));
  for (std::string line; std::getline(text, line);)
    lines.push_back(line);
  if (lines.size() < 4) return {};
  // Date columns, the subbasins, then tot_average.
  const std::vector<double> shares = numbers(lines[2]);
  if (shares.size() < 6) return {};
  std::vector<double> series;
  for (std::size_t k = 3; k < lines.size(); ++k) {
    const std::vector<double> row = numbers(lines[k]);
    if (row.size() != shares.size()) return {};
    double basin = 0.0;
    for (std::size_t j = 4; j + 1 < row.size(); ++j)
      basin += shares[j] * row[j];
    series.push_back(basin);
  }
  return series;
}

// The example basin's water balance over its run [mm over the basin], from the tables in the
// output folder out: what fell (precipitation.tab, after the gauge correction), what evaporated
// (real_transpiration.tab: interception, snow and soil evaporation and transpiration), what ran
// off (qg.tab) and the change of what is stored: snow (snow_storage.tab), the wet leaves
// (interception_storage.tab), the soil profile (sb_2.tab) and the linear storages of direct
// runoff and interflow; with the surface routing on its tables instead of the soil model's
// (surface_total_runoff.tab, surface_direct_runoff.tab, surface_interflow.tab) and the water on
// the surface (surface_storage.tab). The storage tables hold the end of each step, so the balance
// runs from the end of the first step to the end of the last. A lake's water is the pond of its
// cells: rain on it and its evaporation are in the tables above, its volume counts in what is
// stored, and what the routing brought to it less what it released or supplied (lakes) comes in.
// With irrigation on (irrigation_aquifer.tab and irrigation_river.tab, the example's fields
// variant) the water given to the fields comes in besides the precipitation: the river's share
// is taken from the channels and the lakes, outside the land's balance (a lake's share is its
// Irrig[m3]), the aquifer's from below the soil column.
struct WaterBalance {
  double precipitation = 0.0, evapotranspiration = 0.0, runoff = 0.0, storageChange = 0.0;
  double lakes = 0.0, irrigation = 0.0;
  long steps = 0; // 0: a table is missing or the tables differ in length
  double Residual() const {
    return precipitation + irrigation - evapotranspiration - runoff + lakes - storageChange;
  }
};

// A lake's table (the routing's reservoir table of a lake): per step its volume V[m3] at the
// end of the step and what the routing brought to it less what it let out and supplied,
// Qin[m3] - Qout[m3] - Abstr[m3] - Irrig[m3]. Empty when the table is missing or a column is.
struct LakeSeries {
  std::vector<double> volume, exchange, irrigation; // [m3]; irrigation: Irrig[m3]
};
inline LakeSeries ReadLakeTable(const std::string& file) {
  LakeSeries lake;
  std::istringstream text(ReadFile(file));
  std::vector<std::string> head;
  auto fields = [](const std::string& line) {
    std::vector<std::string> values;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
      values.push_back(field);
    return values;
  };
  auto column = [&](const char* name) {
    for (std::size_t k = 0; k < head.size(); ++k)
      if (head[k] == name) return k;
    return head.size();
  };
  for (std::string line; std::getline(text, line);) {
    const std::vector<std::string> row = fields(line);
    if (row.empty()) continue;
    if (row[0] == "YY") {
      head = row;
      continue;
    }
    if (head.empty() || row.size() != head.size() || row[0].find_first_of("0123456789") != 0)
      continue;
    const std::size_t v = column("V[m3]"), in = column("Qin[m3]"), out = column("Qout[m3]"),
                      abstr = column("Abstr[m3]"), irrig = column("Irrig[m3]");
    if (std::max({v, in, out, abstr, irrig}) >= head.size()) return {};
    auto at = [&](std::size_t k) { return std::strtod(row[k].c_str(), nullptr); };
    lake.volume.push_back(at(v));
    lake.exchange.push_back(at(in) - at(out) - at(abstr) - at(irrig));
    lake.irrigation.push_back(at(irrig));
  }
  return lake;
}

// What fell is what evaporated, ran off or was stored, within the share relative of the
// precipitation (0.1 %: the tables' printed digits add up to far less).
inline void ExpectBalanceCloses(const WaterBalance& balance, double relative = 1e-3) {
  EXPECT_NEAR(balance.Residual(), 0.0, relative * balance.precipitation)
      << "precipitation " << balance.precipitation << " mm, evapotranspiration "
      << balance.evapotranspiration << " mm, runoff " << balance.runoff << " mm, from the routing "
      << "into the lakes " << balance.lakes << " mm, irrigation " << balance.irrigation
      << " mm, storage change " << balance.storageChange << " mm";
}

// stepHours: the model step [h]. With soil sub-steps the SB_2 table holds the mean of the
// sub-steps rather than the end of the step: soilWater then gives the soil profile's water at the
// end of every step [mm over the basin] in its place.
// lakes: the lakes' tables in out; basinArea [m2] turns their m3 into mm over the basin.
inline WaterBalance BasinWaterBalance(const std::filesystem::path& out, double stepHours,
                                      const std::vector<double>& soilWater = {},
                                      const std::vector<std::string>& lakes = {},
                                      double basinArea = 150.66e6) {
  // With the surface routing on, its runoff concentration stands in for the soil model's, and
  // the water it leaves on the surface is stored as well.
  const bool surface = std::filesystem::exists(out / "surface_total_runoff.tab");
  const char* const names[] = {"precipitation.tab",
                               "real_transpiration.tab",
                               surface ? "surface_total_runoff.tab" : "qg.tab",
                               "snow_storage.tab",
                               "interception_storage.tab",
                               "sb_2.tab",
                               surface ? "surface_direct_runoff.tab" : "qd.tab",
                               surface ? "surface_interflow.tab" : "qi.tab",
                               surface ? "surface_storage.tab" : "snow_storage.tab"};
  std::vector<std::vector<double>> t;
  for (const char* name : names)
    t.push_back(BasinSeries((out / name).string()));
  if (!soilWater.empty()) t[5] = soilWater;
  const std::size_t n = t[0].size();
  WaterBalance balance;
  for (const std::vector<double>& series : t)
    if (series.size() != n || n < 2) return balance;
  std::vector<LakeSeries> lakeTables;
  for (const std::string& name : lakes) {
    lakeTables.push_back(ReadLakeTable((out / name).string()));
    if (lakeTables.back().volume.size() != n) return balance;
  }
  const double mm = 1000.0 / basinArea;
  // A linear storage that released O in the last step holds O f / (1 - f), f = exp(-dt / k):
  // what it would still release without inflow (the recession constants of basin.ctl, 10 h for
  // direct runoff and 100 h for interflow in every subbasin).
  const double fd = std::exp(-stepHours / 10.0), fi = std::exp(-stepHours / 100.0);
  auto stored = [&](std::size_t step) {
    double lakeWater = 0.0;
    for (const LakeSeries& lake : lakeTables)
      lakeWater += lake.volume[step] * mm;
    return t[3][step] + t[4][step] + t[5][step] + t[6][step] * fd / (1.0 - fd) +
           t[7][step] * fi / (1.0 - fi) + lakeWater + (surface ? t[8][step] : 0.0);
  };
  std::vector<std::vector<double>> irrigation;
  for (const char* name : {"irrigation_aquifer.tab", "irrigation_river.tab"})
    if (std::filesystem::exists(out / name)) {
      irrigation.push_back(BasinSeries((out / name).string()));
      if (irrigation.back().size() != n) return balance;
    }
  for (std::size_t step = 1; step < n; ++step) {
    balance.precipitation += t[0][step];
    for (const std::vector<double>& series : irrigation)
      balance.irrigation += series[step];
    balance.evapotranspiration += t[1][step];
    balance.runoff += t[2][step];
    for (const LakeSeries& lake : lakeTables)
      balance.lakes += lake.exchange[step] * mm;
  }
  balance.storageChange = stored(n - 1) - stored(0);
  balance.steps = static_cast<long>(n) - 1;
  return balance;
}

// The discharge of the outlet (subbasin 66, the first subbasin column of discharge.tab, m3/s)
// on every step of the run in the output folder out.
inline std::vector<double> OutletDischarge(const std::filesystem::path& out) {
  std::vector<double> discharge;
  std::istringstream text(ReadFile((out / "discharge.tab").string()));
  std::string line;
  for (int k = 0; k < 3 && std::getline(text, line); ++k) {
  }
  while (std::getline(text, line)) {
    // The goodness-of-fit blocks, when there are any, follow the rows of the steps.
    if (line.empty() || line[0] < '0' || line[0] > '9') break;
    std::istringstream in(line);
    std::string field;
    for (int c = 0; c < 5; ++c)
      std::getline(in, field, '\t');
    discharge.push_back(std::strtod(field.c_str(), nullptr));
  }
  return discharge;
}

} // namespace torrix::test
