// The kernels of the runoff concentration: travel times to flow-time zones, the zone shares and
// the pre-fill of the set-up, the move of the zones, and the linear storage against its exact
// recession; a pulse through the zones and a storage, with its water balance per step.
#include "soil/flowtimezones.h"
#include "soil/runoffconcentration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

TEST(FlowTimeZone, TravelTimesInStepsRoundedUp) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double travelTime; // [s]
    double step;       // [min]
    int zone;          // -1: refused
  } cases[] = {
      {100.0, 60.0, 1},     {3600.0, 60.0, 1},     {3601.0, 60.0, 2}, {86400.0, 1440.0, 1},
      {86401.0, 1440.0, 2}, {250000.0, 1440.0, 3}, {0.0, 60.0, 1}, // at the outlet: delivers in the
                                                                   // step, not in a zone that never
                                                                   // drains
      {-1.0, 60.0, -1},     {-9999.0, 60.0, -1},   {nan, 60.0, -1},   {inf, 60.0, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(torrix::FlowTimeZone(c.travelTime, c.step), c.zone)
        << c.travelTime << " s, step " << c.step << " min";
}

TEST(FlowTimeZones, SharesAndPreFillOfTheSetUp) {
  std::vector<double> shares;
  ASSERT_TRUE(torrix::ZoneShares({0.0, 5.0, 3.0, 2.0}, shares));
  EXPECT_DOUBLE_EQ(shares[1], 0.5);
  EXPECT_DOUBLE_EQ(shares[2], 0.3);
  EXPECT_DOUBLE_EQ(shares[3], 0.2);
  EXPECT_EQ(shares[0], 0.0);
  // Zone 1 empty: a share of 0, which the set-up refuses (code 61).
  ASSERT_TRUE(torrix::ZoneShares({0.0, 0.0, 4.0}, shares));
  EXPECT_EQ(shares[1], 0.0);
  EXPECT_FALSE(torrix::ZoneShares({0.0, 0.0, 0.0}, shares)); // no area at all
  EXPECT_FALSE(torrix::ZoneShares({7.0}, shares));           // no zone

  // Zone j holds the area of zones j..K; zone 0 and the fields that describe a zone stay.
  std::vector<zonerecord> records(4);
  const double areas[] = {9.0, 5.0, 3.0, 2.0};
  for (std::size_t k = 0; k < records.size(); ++k) {
    records[k].n = records[k].RelCellSum = areas[k];
    records[k].sx = 1.0;
    records[k].zonenwert = static_cast<double>(k);
  }
  torrix::AccumulateTowardsOutlet(records);
  const double expected[] = {9.0, 10.0, 5.0, 2.0};
  for (std::size_t k = 0; k < records.size(); ++k) {
    EXPECT_EQ(records[k].n, expected[k]) << k;
    EXPECT_EQ(records[k].RelCellSum, expected[k]) << k;
    EXPECT_EQ(records[k].sx, 1.0) << k;
    EXPECT_EQ(records[k].zonenwert, static_cast<double>(k)) << k;
  }
  std::vector<zonerecord> single(2);
  single[1].RelCellSum = 4.0;
  torrix::AccumulateTowardsOutlet(single);
  EXPECT_EQ(single[1].RelCellSum, 4.0);
}

TEST(FlowTimeZones, TheMoveTowardsTheOutlet) {
  std::vector<zonerecord> records(4);
  for (std::size_t k = 0; k < records.size(); ++k)
    records[k] = zonerecord{10.0 * k, 100.0 * k, static_cast<double>(k), 0.1 * k, 1000.0 * k};
  torrix::ShiftFlowTimeZones(records);
  // Record 0 never moves; zone 1 and 2 take the sums of the next zone, keep code and share.
  EXPECT_EQ(records[0].n, 0.0);
  for (std::size_t k = 1; k <= 2; ++k) {
    EXPECT_EQ(records[k].n, 10.0 * (k + 1));
    EXPECT_EQ(records[k].sx, 100.0 * (k + 1));
    EXPECT_EQ(records[k].RelCellSum, 1000.0 * (k + 1));
    EXPECT_EQ(records[k].zonenwert, static_cast<double>(k));
    EXPECT_DOUBLE_EQ(records[k].rel, 0.1 * k);
  }
  EXPECT_EQ(records[3].n + records[3].sx + records[3].RelCellSum, 0.0);
  EXPECT_EQ(records[3].zonenwert, 3.0);
  // One zone: the outlet is emptied for the new step.
  std::vector<zonerecord> one{zonerecord{1, 2, 0, 0, 3}, zonerecord{4, 5, 1, 1, 6}};
  torrix::ShiftFlowTimeZones(one);
  EXPECT_EQ(one[1].n + one[1].sx + one[1].RelCellSum, 0.0);
  EXPECT_EQ(one[0].sx, 2.0);
}

TEST(LinearStorage, RecessionIsTheExactExponential) {
  // k = 10 steps, Q0 = 1, no inflow: after ten steps exp(-1).
  double q = 1.0;
  const double f = torrix::StorageFactor(1.0, 10.0, false);
  for (int step = 0; step < 10; ++step)
    q = torrix::LinearStorageOutflow(0.0, q, f);
  EXPECT_NEAR(q, 0.367879, 5e-7);
  EXPECT_NEAR(q, std::exp(-1.0), 1e-15);

  struct Case {
    double inflow, previous, step, recession;
    bool passThrough;
    double outflow;
  } cases[] = {
      {4.0, 2.0, 1440.0, 1440.0 / std::log(2.0), false, 3.0}, // factor 1/2: the mean
      {4.0, 2.0, 1440.0, 600.0, true, 4.0},                   // surface routing: no storage
      {0.0, 0.0, 60.0, 600.0, false, 0.0},                    // empty stays empty
  };
  for (const Case& c : cases) {
    const double factor = torrix::StorageFactor(c.step, c.recession, c.passThrough);
    EXPECT_NEAR(torrix::LinearStorageOutflow(c.inflow, c.previous, factor), c.outflow, 1e-14);
  }
}

// One subbasin of ten cells of relative area 1: five in zone 1, three in zone 2, two in zone 3.
// Every step each cell adds its runoff to its zone; the outlet zone's water leaves through a
// linear storage with factor 1/2. After the zones have filled (every cell has counted its
// area once in each zone), a pulse of 1 mm from every cell reaches the outlet as the zone
// shares, 0.5, 0.3, 0.2, and the storage then recedes by the factor per step.
TEST(FlowTimeZones, APulseLeavesWithTheZoneSharesAndRecedesExponentially) {
  const int zoneOf[10] = {1, 1, 1, 1, 1, 2, 2, 2, 3, 3};
  std::vector<zonerecord> records(4);
  const double f = 0.5;
  double storageOutflow = 0.0;
  double added = 0.0, arrived = 0.0;
  std::vector<double> atOutlet, released;
  for (int step = 1; step <= 9; ++step) {
    torrix::ShiftFlowTimeZones(records);
    const double runoff = step == 4 ? 1.0 : 0.0; // [mm per step]
    for (int zone : zoneOf) {
      torrix::AddToZoneRecord(records[static_cast<std::size_t>(zone)], runoff, 1.0, 1.0, 1);
      added += runoff;
    }
    const double inflow = torrix::ZoneOutflow(records[1]);
    arrived += records[1].sx;
    const double before = storageOutflow;
    storageOutflow = torrix::LinearStorageOutflow(inflow, storageOutflow, f);
    // The storage holds S = O f / (1 - f): what came in and did not leave.
    const double stored = storageOutflow * f / (1.0 - f), storedBefore = before * f / (1.0 - f);
    EXPECT_NEAR(inflow - storageOutflow, stored - storedBefore, 1e-15) << "step " << step;
    atOutlet.push_back(inflow);
    released.push_back(storageOutflow);
  }
  const double shares[] = {0.0, 0.0, 0.0, 0.5, 0.3, 0.2, 0.0, 0.0, 0.0};
  const double out[] = {0.0, 0.0, 0.0, 0.25, 0.275, 0.2375, 0.11875, 0.059375, 0.0296875};
  for (std::size_t i = 0; i < atOutlet.size(); ++i) {
    EXPECT_NEAR(atOutlet[i], shares[i], 1e-15) << "step " << i + 1;
    EXPECT_NEAR(released[i], out[i], 1e-15) << "step " << i + 1;
  }
  // Every cell's water passed the outlet zone, none is left in the zones.
  EXPECT_EQ(arrived, added);
  for (const zonerecord& z : records)
    EXPECT_EQ(z.sx, 0.0);
}

// Sub-steps: each adds its amount times the sub-step count, so that the outlet zone shows the
// step's sum (0.25 + 0.75 mm from a cell of relative area 0.5 in two sub-steps).
TEST(FlowTimeZones, SubStepsAddUpToTheStepsSum) {
  std::vector<zonerecord> records(2);
  torrix::AddToZoneRecord(records[1], 0.25, 0.5, 1.0, 2);
  torrix::AddToZoneRecord(records[1], 0.75, 0.5, 1.0, 2);
  EXPECT_DOUBLE_EQ(torrix::ZoneOutflow(records[1]), 1.0);
  EXPECT_DOUBLE_EQ(records[1].n, 2.0);
  // A glacier share adds its area with no water, and so dilutes the subbasin's runoff.
  torrix::AddToZoneRecord(records[1], 0.0, 0.5, 1.0, 2);
  EXPECT_DOUBLE_EQ(torrix::ZoneOutflow(records[1]), 2.0 / 3.0);
  EXPECT_EQ(torrix::ZoneOutflow(zonerecord{}), 0.0); // no area: no runoff, no division by 0
}

} // namespace
