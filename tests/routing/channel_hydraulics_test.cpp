// Channel hydraulics against numbers computed without our code: normal depths by bisection of
// Strickler's formula (tests/data/routing/channel_hydraulics.py writes channel_hydraulics.txt),
// and the table look-up and recession factors worked out by hand.
#include "routing/channel_hydraulics.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::ChannelParameters;

// Rows of the script's file for one kind; the tests read columns by position: for "rect" q, width,
// Strickler value, slope and depth.
std::vector<std::vector<double>> ScriptCases(const std::string& kind) {
  return torrix::test::ScriptCases("routing/channel_hydraulics.txt", kind);
}

TEST(ChannelHydraulics, NormalDepthOfARectangleAgreesWithBisection) {
  const auto cases = ScriptCases("rect");
  // An ASSERT, because the next line indexes the first row and a short file would otherwise be
  // read out of bounds.
  ASSERT_EQ(cases.size(), 5u);
  EXPECT_NEAR(cases[0][4], 1.119, 0.0005); // the textbook case the script must reproduce
  for (const auto& c : cases) {
    const double q = c[0], width = c[1], strickler = c[2], slope = c[3], depth = c[4];
    // Takes the square root of the slope, not the slope itself; the 1.0 is the first guess of the
    // depth.
    const torrix::SectionFlow f =
        torrix::ManningVelocity(strickler, std::sqrt(slope), 1e-10, q, width, 1.0, 200);
    EXPECT_NEAR(f.depth, depth, 0.005 * depth) << "Q " << q << " width " << width;
    EXPECT_NEAR(f.velocity * f.depth * width, q, 0.005 * q) << "Q " << q;
    // Wetted area over wetted perimeter (two banks plus the bed), computed from the returned
    // depth, so it holds to rounding and not just to 0.5 %.
    EXPECT_NEAR(f.radius, f.depth * width / (2.0 * f.depth + width), 1e-12);
  }
  // A first guess of 0 gives nothing at once.
  const torrix::SectionFlow none = torrix::ManningVelocity(30.0, 0.03, 1e-10, 10.0, 10.0, 0.0, 200);
  EXPECT_EQ(none.depth, 0.0);
  EXPECT_EQ(none.velocity, 0.0);
}

TEST(ChannelHydraulics, CompoundProfileSharesTheDischargeAtOneLevel) {
  const auto cases = ScriptCases("compound");
  ASSERT_EQ(cases.size(), 2u);
  for (const auto& c : cases) {
    ChannelParameters p;
    p.widthMain = c[1];
    p.widthFlood = c[2];
    p.depthMain = c[3];
    p.stricklerMain = c[4];
    p.stricklerFlood = c[5];
    p.slope = c[6];
    const double level = c[7];
    const torrix::CompoundFlow f = torrix::NormalFlowCompound(p, std::sqrt(p.slope), c[0], 1.0);
    // The slab iteration stops when the levels agree within 1 cm.
    EXPECT_NEAR(f.main.depth, level, 0.01 + 0.005 * level) << "Q " << c[0];
    // The flood plain's depth counts from its own bottom, depthMain above the bed, so the offset
    // is added before comparing levels.
    EXPECT_NEAR(f.flood.depth + p.depthMain, level, 0.02 + 0.005 * level) << "Q " << c[0];
    // Far tighter than the level tolerance: the two parts must add up to the given discharge even
    // where their levels still differ slightly.
    EXPECT_NEAR(f.Qm + f.Qf, c[0], 1e-9 * c[0]);
    EXPECT_GT(f.FloodShare(), 0.0);
    EXPECT_LT(f.FloodShare(), 1.0);
  }
}

// A channel of the routing description example (the OL channel).
ChannelParameters ExampleChannel() {
  // Positional: k main, k flood, width main, width flood, depth main, Strickler main, Strickler
  // flood, slope, length, area. Tests below repeat 1.2, 5200 and 48.2 from here.
  return {0.1, 0.4, 6.5, 60.0, 1.2, 25.0, 12.0, 0.01, 5200.0, 48.2};
}

TEST(ChannelHydraulics, TableLookUpFollowsTheLogarithmicPoints) {
  torrix::wqtab table;
  const torrix::WQTableSettings s{10.0, 10000.0, 30, 60.0, 4};
  ASSERT_FALSE(torrix::BuildWQTable(ExampleChannel(), s, table).Failed());
  // Thirty intervals need 31 points, stored from index 1.
  ASSERT_EQ(table.points, 31);
  EXPECT_NEAR(table.q[1], 10.0, 1e-9);
  EXPECT_NEAR(table.q[31], 10000.0, 1e-9);
  // Neighbouring points differ by the factor 1000^(1/30) = 1.2589, so q[12] = 10 * 1.2589^11 =
  // 125.89.
  EXPECT_NEAR(table.q[12], 125.89, 0.005);
  EXPECT_NEAR(table.q[13], 158.49, 0.005);
  EXPECT_NEAR(table.qmm[1], 10.0 * 0.0036, 1e-12); // 1 l/s/km2 = 0.0036 mm/h
  EXPECT_NEAR(table.Q[31], 10000.0 / 1000.0 * 48.2, 1e-9);
  struct Case {
    double mm;
    int j;
  } const cases[] = {
      {0.54, 12},   // 150.0 l/s/km2 lies in (q[12], q[13]]: j = ceil(ln 15 / step) = 12
      {0.0, 1},     // nothing: 1e-7 l/s/km2, below the table
      {-1.0, 1},    // negative
      {0.036, 1},   // exactly qMin
      {36.0, 31},   // exactly qMax
      {3600.0, 31}, // far above
  };
  for (const Case& c : cases)
    EXPECT_EQ(torrix::WQTableIndex(table, c.mm, 60.0), c.j) << c.mm;

  torrix::wqtab flat;
  // Equal limits make the logarithmic step 0, by which the look-up cannot divide; it has to return
  // point 1 even for 50 mm, far above the table.
  ASSERT_FALSE(torrix::BuildWQTable(ExampleChannel(), {100.0, 100.0, 5, 60.0, 4}, flat).Failed());
  EXPECT_EQ(flat.logStep, 0.0);
  EXPECT_EQ(torrix::WQTableIndex(flat, 50.0, 60.0), 1);
}

TEST(ChannelHydraulics, TravelTimesSubChannelsAndTranslations) {
  torrix::wqtab table;
  const torrix::WQTableSettings s{10.0, 10000.0, 30, 60.0, 4};
  ASSERT_FALSE(torrix::BuildWQTable(ExampleChannel(), s, table).Failed());
  for (int j = 1; j <= table.points; ++j) {
    EXPECT_NEAR(table.t[j], 5200.0 / table.v[j] / 3600.0, 1e-12);
    // Travel time of one sub-channel in sub-intervals, cut to a whole number: 1.3 h with one
    // sub-channel and 4 sub-intervals per hour gives 5.2, hence 5.
    EXPECT_EQ(table.delta[j], static_cast<int>(table.t[j] / table.nsub * 60.0 / 60.0 * 4));
    // Up to the main channel's depth of 1.2 m no water is on the flood plain.
    if (table.dm[j] <= 1.2) {
      EXPECT_EQ(table.floodShare[j], 0.0) << j;
    }
  }
  // One sub-channel's travel time varies by at most one step over the table.
  EXPECT_LE((table.t[1] - table.t[31]) / table.nsub, 1.0);
  // Also the smallest such count: a spread of 2.5 h needs 3 sub-channels (0.83 h each), as 2 would
  // leave 1.25 h. Hours equal steps here.
  if (table.nsub > 1) {
    EXPECT_GT((table.t[1] - table.t[31]) / (table.nsub - 1), 1.0);
  }
  EXPECT_EQ(table.bufferLength, (table.maxDelta + 4) * table.nsub);

  // Every value 0: the lower bounds.
  const ChannelParameters b = torrix::WithLowerBounds(ChannelParameters{});
  EXPECT_EQ(b.storageMain, 0.01);
  EXPECT_EQ(b.widthFlood, 0.1);
  EXPECT_EQ(b.stricklerMain, 1.0);
  EXPECT_EQ(b.length, 1.0);
  EXPECT_EQ(b.area, 0.000001);
  // A slope of 0 yields about the root of 0.001, so water still moves.
  EXPECT_EQ(torrix::SqrtSlope(ChannelParameters{}), 0.0316);
  torrix::wqtab lower;
  EXPECT_FALSE(torrix::BuildWQTable(ChannelParameters{}, s, lower).Failed());
}

TEST(ChannelHydraulics, ParametersWithoutAFiniteVelocityAreBlamed) {
  struct Case {
    const char* what;
    ChannelParameters p;
    // Counted from 0 in the order of the initialiser. The flood case has a shallow, very rough
    // main channel, and the tiny slope is reported under the length, 8, not under its own index 7.
    int key; // index into kChannelKeys
  } const cases[] = {
      {"main roughness overflows", {1, 1, 6.5, 60, 1.2, 1e308, 12, 0.01, 5200, 48.2}, 5},
      {"flood roughness overflows", {1, 1, 6.5, 60, 0.1, 0.001, 1e308, 0.01, 5200, 48.2}, 6},
      {"length overflows the buffer", {1, 1, 6.5, 60, 1.2, 25, 12, 0.01, 1e300, 48.2}, 8},
      {"slope so small the water stands", {1, 1, 6.5, 60, 1.2, 25, 12, 1e-300, 5200, 48.2}, 8},
  };
  for (const Case& c : cases) {
    torrix::wqtab table;
    const torrix::ChannelFault f = torrix::BuildWQTable(c.p, {10.0, 10000.0, 30, 60.0, 4}, table);
    EXPECT_EQ(f.key, c.key) << c.what;
  }
}

TEST(ChannelHydraulics, RecessionFactorsPerStep) {
  EXPECT_NEAR(torrix::RecessionFactor(10.0, 60.0), std::exp(-0.1), 1e-15);
  EXPECT_NEAR(torrix::RecessionFactor(10.0, 1440.0), std::exp(-2.4), 1e-15); // k stays hours
  // StorageConstant inverts RecessionFactor, so k returns in hours for either step length.
  EXPECT_NEAR(torrix::StorageConstant(torrix::RecessionFactor(0.4, 60.0), 60.0), 0.4, 1e-12);
  EXPECT_NEAR(torrix::StorageConstant(torrix::RecessionFactor(7.0, 15.0), 15.0), 7.0, 1e-12);
  // Factors 0 and 1 have no usable logarithm (infinite, or a zero divisor), so each gets a fixed
  // result.
  EXPECT_EQ(torrix::StorageConstant(0.0, 60.0), -9999.0);
  EXPECT_EQ(torrix::StorageConstant(1.0, 60.0), 0.0);
}

} // namespace
