// The irrigation formulas (soil/irrigation/irrigation_kernels.h) against hand values: the rule a
// code selects, a cell's demand under each method, and the settlement of three subbasins in a chain
// against their reservoirs and rivers, with the withdrawals booked on the channels downstream.
#include "soil/irrigation/irrigation_kernels.h"
#include "tables/irrigationtable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torrix::IrrigationCell;
using torrix::IrrigationStep;

irrigation_table_entry Entry(int code, int method, int origin) {
  irrigation_table_entry e(code);
  e.method = method;
  e.origin = origin;
  return e;
}

// Code 1: a schedule with two amounts on 15 June (24 and 10 mm) and 12 mm on 1 July, from
// surface water; 2: soil water from groundwater; 3: ETR/ETP below 0.6 from surface water;
// 4: soil water from surface water; 5: a method the table does not know; 6: an origin it does
// not know.
std::vector<irrigation_table_entry> Table() {
  std::vector<irrigation_table_entry> t{irrigation_table_entry(6),
                                        Entry(1, 1, 2),
                                        Entry(2, 3, 1),
                                        Entry(3, 4, 2),
                                        Entry(4, 3, 2),
                                        Entry(5, 7, 2),
                                        Entry(6, 3, 3)};
  t[1].tabcnt = 3;
  t[1].month = {0, 6, 6, 7};
  t[1].day = {0, 15, 15, 1};
  t[1].amount = {0.0, 24.0, 10.0, 12.0};
  t[3].minETRtoETP = 0.6;
  return t;
}

TEST(IrrigationRules, CodeSelectsAnEntryThatIrrigates) {
  const std::vector<irrigation_table_entry> table = Table();
  struct Case {
    double code;
    int entry; // 0: no rule
  };
  const Case cases[] = {{1.0, 1}, {3.7, 3}, {4.0, 4}, {0.0, 0},     {-1.0, 0},
                        {7.0, 0}, {5.0, 0}, {6.0, 0}, {-9999.0, 0}, {1e300, 0}};
  for (const Case& c : cases) {
    const irrigation_table_entry* rule = torrix::IrrigationRuleOf(&table, c.code);
    EXPECT_EQ(rule ? rule->code : 0, c.entry) << "code " << c.code;
  }
  EXPECT_EQ(torrix::IrrigationRuleOf(nullptr, 1.0), nullptr);
  // A count in element 0 below the entries held: the entries beyond it are not the table's.
  std::vector<irrigation_table_entry> shorter = table;
  shorter[0].code = 2;
  EXPECT_EQ(torrix::IrrigationRuleOf(&shorter, 3.0), nullptr);
  EXPECT_EQ(torrix::OriginOf(nullptr), torrix::kNoOrigin);
}

TEST(IrrigationRules, DemandOfACell) {
  const std::vector<irrigation_table_entry> table = Table();
  // Root zone 0.5 m, thresholds 0.2 and 0.3: filling from SB_1 takes (0.3 - SB_1) x 500 mm a
  // day.
  auto cell = [](double previous, double sb1, double ratio, double pumping) {
    IrrigationCell c;
    c.previous = previous;
    c.soilWater = sb1;
    c.lowThreshold = 0.2;
    c.highThreshold = 0.3;
    c.etRatio = ratio;
    c.rootDepth = 0.5;
    c.maxPumping = pumping;
    return c;
  };
  struct Case {
    const char* what;
    int code;
    IrrigationCell cell;
    IrrigationStep step;
    double expected; // [mm per step]
  };
  const Case cases[] = {
      {"schedule day, hourly: 24 x 60 / 1440", 1, cell(0, 0.25, 1, 9), {6, 15, 60}, 1.0},
      {"schedule day, daily: the whole amount, the first position",
       1,
       cell(0, 0.25, 1, 9),
       {6, 15, 1440},
       24.0},
      {"schedule day, 6 h: 12 x 360 / 1440", 1, cell(0, 0.25, 1, 9), {7, 1, 360}, 3.0},
      {"no schedule day: nothing carries on", 1, cell(5, 0.1, 1, 9), {6, 16, 60}, 0.0},
      {"soil water at SBLOW starts nothing", 4, cell(0, 0.2, 1, 9), {6, 15, 60}, 0.0},
      {"dry soil starts 0.2 x 500 x 60 / 1440", 4, cell(0, 0.1, 1, 9), {6, 15, 60}, 100.0 / 24.0},
      {"dry soil, a running irrigation goes on", 4, cell(2, 0.1, 1, 9), {6, 15, 60}, 2.0},
      {"below SBHIGH, sub-daily: goes on", 4, cell(2, 0.25, 1, 9), {6, 15, 60}, 2.0},
      {"at SBLOW, sub-daily: goes on", 4, cell(2, 0.2, 1, 9), {6, 15, 60}, 2.0},
      {"below SBHIGH, daily: stops", 4, cell(2, 0.25, 1, 9), {6, 15, 1440}, 0.0},
      {"at SBHIGH: stops", 4, cell(2, 0.3, 1, 9), {6, 15, 60}, 0.0},
      {"nodata as the step before: a start", 4, cell(-9999, 0.1, 1, 9), {6, 15, 60}, 100.0 / 24.0},
      {"ratio at the minimum starts nothing", 3, cell(0, 0.25, 0.6, 9), {6, 15, 60}, 0.0},
      {"ratio below the minimum starts 0.05 x 500 x 60 / 1440",
       3,
       cell(0, 0.25, 0.5, 9),
       {6, 15, 60},
       25.0 / 24.0},
      {"ratio below, soil above SBHIGH: nothing to fill",
       3,
       cell(0, 0.35, 0.5, 9),
       {6, 15, 60},
       0.0},
      {"ratio above, running, below SBHIGH: goes on", 3, cell(1.5, 0.25, 0.9, 9), {6, 15, 60}, 1.5},
      {"groundwater start capped by the pumping", 2, cell(0, 0.1, 1, 1.0), {6, 15, 60}, 1.0},
      {"groundwater, the capped amount goes on", 2, cell(1.0, 0.25, 1, 3.0), {6, 15, 60}, 1.0},
      {"groundwater, a smaller pumping caps again", 2, cell(1.0, 0.25, 1, 0.4), {6, 15, 60}, 0.4},
  };
  for (const Case& c : cases) {
    const irrigation_table_entry& rule = table[static_cast<std::size_t>(c.code)];
    EXPECT_NEAR(torrix::CellIrrigation(rule, c.cell, c.step), c.expected, 1e-12) << c.what;
  }
}

TEST(IrrigationSettlement, SubbasinFormulas) {
  auto record = [](double sx, double weights) { return zonerecord{weights, sx, 0, 0, weights}; };
  EXPECT_DOUBLE_EQ(torrix::MeanSurfaceDemand(record(8, 4)), 2.0);
  EXPECT_DOUBLE_EQ(torrix::MeanSurfaceDemand(record(8, 0)), 0.0); // no cells: no division

  struct Case {
    double D, R, river;
    double share, ratio, factor;
  };
  // R from the reservoirs' water M: min(D, M) when M > 0.
  EXPECT_DOUBLE_EQ(torrix::ReservoirShare(2, 5), 2.0);
  EXPECT_DOUBLE_EQ(torrix::ReservoirShare(2, 0.5), 0.5);
  EXPECT_DOUBLE_EQ(torrix::ReservoirShare(2, 0), 0.0);
  EXPECT_DOUBLE_EQ(torrix::ReservoirShare(2, -1), 0.0);
  const Case cases[] = {
      // river share, ratio and factor (R + ratio (D - R)) / D
      {2, 0.5, 0.75, 0.75, 0.5, 0.625},
      {2, 0.5, 3, 1.5, 1, 1},   // the river covers its share
      {2, 2, 3, 0, 1, 1},       // the reservoirs cover all
      {2, 0, 0, 0, 0, 0},       // no water at all
      {2, 0.5, -1, 0, 0, 0.25}, // no river water: the reservoirs' part only
      {0, 0, 0, 0, 1, 1},       // no demand
  };
  for (const Case& c : cases) {
    const std::string what = "D " + std::to_string(c.D) + ", R " + std::to_string(c.R) +
                             ", river " + std::to_string(c.river);
    EXPECT_DOUBLE_EQ(torrix::RiverShare(c.D, c.R, c.river), c.share) << what;
    const double ratio = torrix::DeliveryRatio(c.D * 4, c.D, c.R, c.river);
    EXPECT_DOUBLE_EQ(ratio, c.ratio) << what;
    const double f = torrix::DeliveryFactor(c.D, c.R, ratio);
    EXPECT_DOUBLE_EQ(f, c.factor) << what;
    EXPECT_GE(f, 0.0) << what;
    EXPECT_LE(f, 1.0) << what;
  }
  // Without surface-water cells nothing is asked of the river.
  EXPECT_DOUBLE_EQ(torrix::DeliveryRatio(0, 2, 0, 0), 1.0);

  // 2 m3/s in a channel of 10 km2 over 60 min: flows = discharge / 10 x 3.6.
  struct Take {
    double discharge, area, rate;
    double after, flows;
  };
  const Take takes[] = {{2, 10, 0.5, 1.5, 0.54}, {2, 10, 3, 0, 0}, {2, 0, 0.5, 1.5, 0}};
  for (const Take& t : takes) {
    riverlinkrecord link;
    link.discharge = t.discharge;
    link.area = t.area;
    link.flows[0] = 99.0;
    torrix::TakeFromRiverLink(link, t.rate, 60.0);
    EXPECT_DOUBLE_EQ(link.discharge, t.after) << t.rate << " from " << t.discharge;
    EXPECT_NEAR(link.flows[0], t.flows, 1e-12) << t.rate << " from " << t.discharge;
  }
}

// Subbasins 1 -> 2 -> 3 (the outlet) of 36 km2 with shares 0.2, 0.3 and 0.5; hourly steps, so
// that 1 mm over subbasin s is 36 x A_s / 3.6 m3/s (2 m3/s from subbasin 1, 3 from 2).
struct Chain {
  std::vector<zonerecord> zones{
      {0, 0, 0, 36, 0}, {0, 0, 1, 0.2, 0}, {0, 0, 2, 0.3, 0}, {0, 0, 3, 0.5, 0}};
  std::vector<int> tributaries{0, 1, 2, 0};
  std::vector<int> receiving{0, 2, 3, 0};
  std::vector<riverlinkrecord> links = std::vector<riverlinkrecord>(4);

  Chain() {
    const double discharge[] = {0, 10, 10, 6}, area[] = {0, 7.2, 10.8, 36};
    for (int s = 1; s <= 3; ++s) {
      links[static_cast<std::size_t>(s)].discharge = discharge[s];
      links[static_cast<std::size_t>(s)].area = area[s];
      links[static_cast<std::size_t>(s)].TG = 1;
    }
  }
  torrix::IrrigationNetwork Net() {
    return {3, tributaries.data(), receiving.data(), zones.data(), links.data(), 60.0};
  }
};

TEST(IrrigationSettlement, WithdrawalBookedDownstreamNeverBelowZero) {
  Chain chain;
  chain.links[2].discharge = 3.0; // less than the 4 m3/s of a 2 mm withdrawal of subbasin 1
  chain.links[3].discharge = 20.0;
  std::vector<double> river{0, 9, 5, 1};
  torrix::BookRiverWithdrawal(chain.Net(), 1, 2.0, river.data());
  // 4 m3/s out of every channel from 1 down; the river water below lowered by 0.4 / A_u.
  EXPECT_DOUBLE_EQ(chain.links[1].discharge, 6.0);
  EXPECT_NEAR(chain.links[1].flows[0], 3.0, 1e-12); // 6 / 7.2 x 3.6
  EXPECT_EQ(chain.links[2].discharge, 0.0);
  EXPECT_EQ(chain.links[2].flows[0], 0.0);
  EXPECT_DOUBLE_EQ(chain.links[3].discharge, 16.0);
  EXPECT_NEAR(chain.links[3].flows[0], 1.6, 1e-12); // 16 / 36 x 3.6
  EXPECT_DOUBLE_EQ(river[1], 9.0);                  // its own river water stays
  EXPECT_NEAR(river[2], 5.0 - 0.4 / 0.3, 1e-12);
  EXPECT_NEAR(river[3], 0.2, 1e-12); // 1 - 0.4 / 0.5

  // A subbasin without area on the way keeps its river water (no division by 0); a subbasin
  // without a channel keeps its record; the volume still leaves the channels further down.
  Chain bare;
  bare.zones[2].rel = 0.0;
  bare.links[1].TG = 0;
  std::vector<double> water{0, 9, 5, 1};
  torrix::BookRiverWithdrawal(bare.Net(), 1, 2.0, water.data());
  EXPECT_DOUBLE_EQ(bare.links[1].discharge, 10.0);
  EXPECT_DOUBLE_EQ(water[2], 5.0);
  EXPECT_DOUBLE_EQ(bare.links[2].discharge, 6.0);
  EXPECT_NEAR(water[3], 0.2, 1e-12);

  // A receiving table that runs in a circle (1 -> 2 -> 1) ends after n = 3 subbasins on the
  // way: 2 m3/s twice from channels 1 and 2, none from 3.
  Chain circle;
  circle.receiving = {0, 2, 1, 0};
  std::vector<double> round{0, 9, 9, 9};
  torrix::BookRiverWithdrawal(circle.Net(), 1, 1.0, round.data());
  EXPECT_DOUBLE_EQ(circle.links[1].discharge, 6.0);
  EXPECT_DOUBLE_EQ(circle.links[2].discharge, 6.0);
  EXPECT_DOUBLE_EQ(circle.links[3].discharge, 6.0);
}

TEST(IrrigationSettlement, ChainOfSubbasins) {
  struct Case {
    const char* what;
    std::vector<double> river, reservoirs; // [0..3] before
    std::vector<double> ratio, factor, reservoirShare;
    bool shortage;
    std::vector<double> discharge; // [0..3] after
  };
  // Demands: 2, 1 and 0.5 mm. Subbasin 1 asks 1.5 of its river of 1 (reservoirs 0.5): ratio
  // 2/3, factor (0.5 + 1) / 2; 2 m3/s leave channels 1 to 3 and lower the river water of 2
  // by 2/3 and of 3 by 0.4. Subbasin 2 takes 1 of its 10/3 left (3 m3/s from channels 2 and
  // 3). Subbasin 3, the outlet, takes from its reservoirs only.
  const Case cases[] = {
      {"a shortage upstream",
       {0, 1, 4, 3},
       {0, 0.5, 0, 1},
       {0, 2.0 / 3.0, 1, 1},
       {0, 0.75, 1, 1},
       {0, 0.5, 0, 0.5},
       true,
       {0, 8, 5, 1}},
      {"water enough everywhere",
       {0, 9, 9, 9},
       {0, 9, 9, 9},
       {0, 1, 1, 1},
       {0, 1, 1, 1},
       {0, 2, 1, 0.5},
       false,
       {0, 10, 10, 6}},
      {"no water anywhere",
       {0, 0, 0, 0},
       {0, 0, 0, 0},
       {0, 0, 0, 0},
       {0, 0, 0, 0},
       {0, 0, 0, 0},
       true,
       {0, 10, 10, 6}},
  };
  for (const Case& c : cases) {
    Chain chain;
    const std::vector<zonerecord> withdrawal{
        {}, {4, 8, 1, 0.2, 4}, {3, 3, 2, 0.3, 3}, {5, 2.5, 3, 0.5, 5}};
    std::vector<double> river = c.river, reservoirs = c.reservoirs;
    const torrix::SurfaceWaterDelivery d = torrix::DeliverSurfaceWater(
        chain.Net(), withdrawal.data(), river.data(), reservoirs.data());
    EXPECT_EQ(d.shortage, c.shortage) << c.what;
    for (int s = 1; s <= 3; ++s) {
      const auto k = static_cast<std::size_t>(s);
      EXPECT_NEAR(d.ratio[k], c.ratio[k], 1e-12) << c.what << ", subbasin " << s;
      EXPECT_NEAR(river[k], c.ratio[k], 1e-12) << c.what << ", subbasin " << s;
      EXPECT_NEAR(d.factor[k], c.factor[k], 1e-12) << c.what << ", subbasin " << s;
      EXPECT_NEAR(reservoirs[k], c.reservoirShare[k], 1e-12) << c.what << ", subbasin " << s;
      EXPECT_NEAR(chain.links[k].discharge, c.discharge[k], 1e-12) << c.what << ", subbasin " << s;
    }
  }
}

} // namespace
