// The routing's share of irrigation from the rivers: the demand of a step, the withdrawal from
// the sub-interval flows and the offer downstream, with hand-computed values.
#include "core/zonerecord.h"
#include "routing/riverirrigation.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RiverIrrigation, TheDemandIsTheMeanLessWhatTheReservoirsPay) {
  struct Case {
    const char* what;
    double sx, weights, fromReservoirs;
    double demand; // [mm per step]
  } const cases[] = {
      {"mean of the cells", 0.6, 2.0, 0.0, 0.3},
      {"no weights", 0.6, 0.0, 0.0, 0.0},
      {"negative weights", 0.6, -1.0, 0.0, 0.0},
      {"reservoirs pay a part", 0.6, 2.0, 0.1, 0.2},
      {"reservoirs pay more than all", 0.6, 2.0, 0.5, 0.0},
  };
  for (const Case& c : cases) {
    std::vector<zonerecord> table(2);
    table[1] = {2.0, c.sx, 4.0, 0.5, c.weights};
    const double reservoirs[2] = {0.0, c.fromReservoirs};
    double maxirrig[2] = {9.0, 9.0};
    unsigned char booked[2] = {1, 1};
    torrix::PrepareRiverWithdrawals(table.data(), 1, reservoirs, maxirrig, booked);
    EXPECT_NEAR(table[1].sx, c.demand, 1e-15) << c.what;
    EXPECT_EQ(maxirrig[1], 0.0) << c.what;
    EXPECT_EQ(booked[1], 0) << c.what;
    EXPECT_EQ(maxirrig[0], 9.0) << c.what; // index 0 holds no subbasin
    EXPECT_EQ(table[1].rel, 0.5) << c.what;
  }
}

TEST(RiverIrrigation, AWithdrawalTakesAtMostTheWaterOfEachSubInterval) {
  struct Case {
    const char* what;
    double demand;
    std::vector<double> after; // the four sub-interval flows of 2, 0.5, 0 and -0.2
    double taken;              // mean over the four
  } const cases[] = {
      {"partly above the flow", 1.0, {1.0, 0.0, 0.0, -0.2}, (1.0 + 0.5) / 4.0},
      {"below every flow", 0.25, {1.75, 0.25, 0.0, -0.2}, 0.5 / 4.0},
      {"nothing asked", 0.0, {2.0, 0.5, 0.0, -0.2}, 0.0},
      {"a negative demand gives nothing", -1.0, {2.0, 0.5, 0.0, -0.2}, 0.0},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<double>> rows(5, std::vector<double>(3, 0.0));
    const double flows[4] = {2.0, 0.5, 0.0, -0.2};
    std::vector<double*> sub(5, nullptr);
    for (int s = 1; s <= 4; ++s) {
      rows[static_cast<std::size_t>(s)][2] = flows[s - 1];
      sub[static_cast<std::size_t>(s)] = rows[static_cast<std::size_t>(s)].data();
    }
    EXPECT_NEAR(torrix::TakeFromSubIntervals(sub.data(), 4, 2, c.demand), c.taken, 1e-15) << c.what;
    for (int s = 1; s <= 4; ++s) {
      EXPECT_EQ(rows[static_cast<std::size_t>(s)][2], c.after[static_cast<std::size_t>(s - 1)])
          << c.what << " " << s;
      EXPECT_EQ(rows[static_cast<std::size_t>(s)][1], 0.0) << c.what; // other slots untouched
    }
  }
}

TEST(RiverIrrigation, WhatARoutingSubbasinTookIsOfferedToEverySubbasinBelowIt) {
  // 1 (plain) -> 2 -> 3 -> 4, 2 to 4 routing subbasins, area fractions 0.1 to 0.4, demands
  // 0.5 to 0.8 mm per step; 5 flows nowhere. Every subbasin was offered 1 mm before.
  struct Case {
    const char* what;
    double rel3;                 // area fraction of 3
    double sx2;                  // 2's demand
    std::vector<double> offered; // maxirrig of 1..5 afterwards
  } const cases[] = {
      // 3 receives 0.2 x 0.6 / 0.3 from 2; 4 receives 0.2 x 0.6 / 0.4 from 2 and 0.3 x 0.7 / 0.4
      // from 3; the plain tributary 1 offers nothing.
      {"a chain", 0.3, 0.6, {1.0, 1.0, 1.4, 1.0 + 0.3 + 0.525, 1.0}},
      // No area at 3: it neither receives nor offers; 4 still receives 2's.
      {"no area at 3", 0.0, 0.6, {1.0, 1.0, 1.0, 1.3, 1.0}},
      // A negative demand offers nothing.
      {"negative demand of 2", 0.3, -0.6, {1.0, 1.0, 1.0, 1.525, 1.0}},
  };
  for (const Case& c : cases) {
    std::vector<zonerecord> table(6);
    const double rel[6] = {100.0, 0.1, 0.2, c.rel3, 0.4, 0.2};
    const double sx[6] = {0.0, 0.5, c.sx2, 0.7, 0.8, 0.9};
    for (int s = 0; s <= 5; ++s)
      table[static_cast<std::size_t>(s)] = {1.0, sx[s], static_cast<double>(s), rel[s], 1.0};
    const int tributaries[6] = {0, 1, 2, 3, 0, 0};
    const int receiving[6] = {0, 2, 3, 4, 0, 0};
    const int element[6] = {0, 0, 1, 2, 3, 0};
    torrix::IrrigationNetwork network{tributaries, receiving, element, 5};
    std::vector<double> maxirrig(6, 1.0);
    torrix::OfferRiverWaterDownstream(table.data(), network, maxirrig.data());
    for (int s = 1; s <= 5; ++s)
      EXPECT_NEAR(maxirrig[static_cast<std::size_t>(s)], c.offered[static_cast<std::size_t>(s - 1)],
                  1e-15)
          << c.what << " " << s;
  }
}

} // namespace
