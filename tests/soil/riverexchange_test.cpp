// River infiltration and exfiltration of a river cell (soil/riverexchange.h): hand values of a
// losing and a gaining reach, the switches that turn the exchange off, the settlement of a
// link's channel among its cells under many threads, and the water balance of a column that
// exchanges with its river inside the Richards iteration.
#include "soil/layerhydraulics.h"
#include "soil/riverexchange.h"
#include "tables/soiltable.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using torrix::RiverCell;
using torrix::RiverColumn;

std::size_t Level(int k) {
  return static_cast<std::size_t>(k);
}

// Three layers of 0.5 m under a surface at 100 m: bottoms at 99.5, 99.0 and 98.5 m.
struct ThreeLayers {
  std::vector<double> d{0.0, 0.5, 0.5, 0.5}, z{100.0, 99.5, 99.0, 98.5};
  std::vector<double> thetaSat{0.0, 0.4, 0.4, 0.4};
  std::vector<double> theta{0.0, 0.2, 0.2, 0.2};
  std::vector<double> h{0.0, 99.7, 98.9, 98.6};
  std::vector<double> src = std::vector<double>(4, -1.0), snk = std::vector<double>(4, -1.0);

  RiverColumn View(int G, double distance, double fieldCapacity) const {
    return {3,        d.data(), z.data(), thetaSat.data(), theta.data(), theta.data(),
            h.data(), G,        distance, fieldCapacity};
  }
};

// A 5 m wide river in a 100 m cell, 0.8 m deep (its bed in layer 2, at 99.2 m), leakage
// 1e-6 1/s; the channel carries 2 m3/s at 1 m/s: 2 m2 wetted, 0.4 m of water.
RiverCell River() {
  RiverCell r;
  r.interaction = 2;
  r.depth = 0.8;
  r.width = 5.0;
  r.leakage = 1e-6;
  r.cellsize = 100.0;
  r.linked = true;
  r.discharge = 2.0;
  r.velocity = 1.0;
  r.cap = 10.0;
  return r;
}

constexpr double kTau = 3600.0; // [s]

TEST(RiverExchange, LosingAndGainingReachesGiveHandValues) {
  struct Case {
    std::string what;
    double depth, distance;       // river depth [m], groundwater distance [m]
    int G;                        // groundwater layer
    double headBed;               // head of layer 2 [m] (the heads put it at the table inside it)
    double discharge;             // [m3/s] at 1 m/s in the 5 m channel
    double content;               // of every layer [-]
    double fieldCapacity;         // of the groundwater layer [-]
    double cap;                   // [m3/s]
    double gwin, gwex;            // [m/s]
    std::vector<double> src, snk; // layers 1..3 [m/s]
  };
  const double room = 1e-5 * 0.5 / kTau; // free pore space of a layer at 0.39999 over tau
  const std::vector<Case> cases{
      // Bed 99.2 m in layer 2, table below it in layer 3: the head of the bed layer (98.9 m)
      // is the head below. (99.2 + 0.4 - 98.9) x 1e-6 x 5 x 100 = 3.5e-4 m3/s over 1e4 m2,
      // all into layer 2.
      {"losing",
       0.8,
       -2.0,
       3,
       98.9,
       2.0,
       0.2,
       0.1,
       10.0,
       3.5e-8,
       0.0,
       {0.0, 3.5e-8, 0.0},
       {0.0, 0.0, 0.0}},
      // Table exactly at the bed (99.2 m), inside layer 2, whose head stands at it: the water
      // depth alone, 0.4 x 5e-4 = 2e-4 m3/s.
      {"table at the bed",
       0.8,
       -0.8,
       2,
       99.2,
       2.0,
       0.2,
       0.1,
       10.0,
       2e-8,
       0.0,
       {0.0, 2e-8, 0.0},
       {0.0, 0.0, 0.0}},
      // The settled share allows 1e-4 m3/s of the 3.5e-4 asked.
      {"losing, capped",
       0.8,
       -2.0,
       3,
       98.9,
       2.0,
       0.2,
       0.1,
       1e-4,
       1e-8,
       0.0,
       {0.0, 1e-8, 0.0},
       {0.0, 0.0, 0.0}},
      // Nearly full layers take only their pore space: layer 2 (bed) and layer 3 (down to the
      // groundwater layer); layer 1 holds the channel's water surface (0.8 - 0.4 = 0.4 m deep
      // lies in it) and takes nothing.
      {"losing, full column",
       0.8,
       -2.0,
       3,
       98.9,
       2.0,
       0.39999,
       0.1,
       10.0,
       2.0 * room,
       0.0,
       {0.0, room, room},
       {0.0, 0.0, 0.0}},
      // A channel brim-full (6 m3/s: 1.2 m of water in a 1.2 m deep river, bed 98.8 m in layer
      // 3, table 98.6 m in it with head 98.6): (98.8 + 1.2 - 98.6) x 5e-4 = 7e-4 m3/s; the
      // full layers take their pore space from the bed layer up to layer 2; layer 1, which
      // holds the water surface, nothing.
      {"losing, brim-full channel over a full column",
       1.2,
       -1.4,
       3,
       98.9,
       6.0,
       0.39999,
       0.1,
       10.0,
       2.0 * room,
       0.0,
       {0.0, room, room},
       {0.0, 0.0, 0.0}},
      // Table at 99.7 m, 0.5 m above the bed: 0.5 x 1e-6 x 5 / 100 = 2.5e-8 m/s, from layer 1.
      {"gaining",
       0.8,
       -0.3,
       1,
       98.9,
       2.0,
       0.3,
       0.1,
       10.0,
       0.0,
       2.5e-8,
       {0.0, 0.0, 0.0},
       {2.5e-8, 0.0, 0.0}},
      // Drainable share 1e-6: layer 1 gives (99.7 - 99.5) x 1e-6 / 3600, the bed layer
      // (99.5 - 99.2) x 1e-6 / 3600, and the exfiltration is what they gave.
      {"gaining, little drainable water",
       0.8,
       -0.3,
       1,
       98.9,
       2.0,
       0.100001,
       0.1,
       10.0,
       0.0,
       0.5e-6 / kTau,
       {0.0, 0.0, 0.0},
       {0.2e-6 / kTau, 0.3e-6 / kTau, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ThreeLayers col;
    for (int k = 1; k <= 3; ++k)
      col.theta[Level(k)] = c.content;
    RiverCell river = River();
    river.depth = c.depth;
    river.cap = c.cap;
    river.discharge = c.discharge;
    col.h[2] = c.headBed;
    col.h[3] = c.G == 3 && c.depth > 1.0 ? 98.6 : col.h[3];
    const torrix::RiverRates r = torrix::RiverExchange(
        river, col.View(c.G, c.distance, c.fieldCapacity), kTau, col.src.data(), col.snk.data());
    EXPECT_NEAR(r.gwin, c.gwin, 1e-6 * std::fabs(c.gwin) + 1e-20);
    EXPECT_NEAR(r.gwex, c.gwex, 1e-6 * std::fabs(c.gwex) + 1e-20);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_NEAR(col.src[Level(k)], c.src[Level(k - 1)], 1e-6 * c.gwin + 1e-20) << "layer " << k;
      EXPECT_NEAR(col.snk[Level(k)], c.snk[Level(k - 1)], 1e-6 * c.gwex + 1e-20) << "layer " << k;
    }
  }
}

TEST(RiverExchange, SwitchesThatStopTheExchange) {
  struct Case {
    std::string what;
    void (*change)(RiverCell&);
    double distance; // [m]: -2 a losing reach, -0.3 a gaining one
    bool infiltrates, exfiltrates;
  };
  const std::vector<Case> cases{
      {"dry channel, nothing to share",
       [](RiverCell& r) {
         r.discharge = 0.0;
         r.cap = 0.0;
       },
       -0.8, false, false},
      {"channel all taken (cap 0)", [](RiverCell& r) { r.cap = 0.0; }, -2.0, false, false},
      {"interaction 1, losing: no infiltration", [](RiverCell& r) { r.interaction = 1; }, -2.0,
       false, false},
      {"interaction 1, gaining: exfiltration", [](RiverCell& r) { r.interaction = 1; }, -0.3, false,
       true},
      {"no link", [](RiverCell& r) { r.linked = false; }, -2.0, false, false},
      {"lake cell, pond 0.5 mm",
       [](RiverCell& r) {
         r.lakeFlowControl = 1;
         r.lakeCell = true;
         r.pond = 0.5;
       },
       -2.0, true, false},
      {"lake cell, pond 1.0 mm",
       [](RiverCell& r) {
         r.lakeFlowControl = 1;
         r.lakeCell = true;
         r.pond = 1.0;
       },
       -2.0, false, false},
      {"lake cell, pond 1.0 mm, gaining",
       [](RiverCell& r) {
         r.lakeFlowControl = 1;
         r.lakeCell = true;
         r.pond = 1.0;
       },
       -0.3, false, false},
      {"river width 0", [](RiverCell& r) { r.width = 0.0; }, -0.3, false, false},
      {"river depth 0", [](RiverCell& r) { r.depth = 0.0; }, -0.3, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ThreeLayers col;
    col.theta = {0.0, 0.3, 0.3, 0.3};
    RiverCell river = River();
    c.change(river);
    const torrix::RiverRates r =
        torrix::RiverExchange(river, col.View(c.distance < -1.0 ? 3 : 1, c.distance, 0.1), kTau,
                              col.src.data(), col.snk.data());
    EXPECT_EQ(r.gwin > 0.0, c.infiltrates);
    EXPECT_EQ(r.gwex > 0.0, c.exfiltrates);
    EXPECT_GE(r.gwin, 0.0);
    EXPECT_GE(r.gwex, 0.0);
  }
  // Interaction 0 leaves the rates of the layers as they were.
  ThreeLayers col;
  RiverCell off = River();
  off.interaction = 0;
  torrix::RiverExchange(off, col.View(3, -2.0, 0.1), kTau, col.src.data(), col.snk.data());
  EXPECT_EQ(col.src[2], -1.0);
}

TEST(RiverExchange, ShareOfALink) {
  EXPECT_DOUBLE_EQ(torrix::LinkShare(2.0, 4.0), 0.5);
  EXPECT_DOUBLE_EQ(torrix::LinkShare(2.0, 1.0), 2.0);
  EXPECT_DOUBLE_EQ(torrix::LinkShare(-1.0, 3.0), 0.0);
  EXPECT_DOUBLE_EQ(torrix::LinkShare(1.0, 0.0), 0.0);
  EXPECT_NEAR(torrix::ChannelWaterDepth(2.0, 1.0, 5.0), 0.4, 1e-15);
  EXPECT_EQ(torrix::ChannelWaterDepth(2.0, 0.0, 5.0), 0.0);
}

// Demands first (each cell alone), the share per link after the loop in a fixed order, then
// every cell takes its capped rate: many cells on a few links, with 1 and 16 threads.
struct Settled {
  std::vector<double> taken; // per link [m3/s]
  std::vector<double> gwin;  // per cell [m/s]
};

Settled SettleLinks(int threads) {
  constexpr int kCells = 4000, kLinks = 7;
  const std::vector<double> discharge{0.0, 0.05, 0.002, 3.0, 0.0004, 0.01, 0.2};
  std::vector<double> demand(kCells, 0.0), gwin(kCells, 0.0);
  auto cellRiver = [&](int i, RiverColumn& view, ThreeLayers& col) {
    RiverCell r = River();
    const int link = i % kLinks;
    r.discharge = discharge[Level(link)];
    r.velocity = 0.5 + 0.1 * (i % 5);
    r.depth = 0.6 + 0.05 * (i % 9);
    r.leakage = 1e-6 * (1 + i % 13);
    view = col.View(3, -1.5 - 0.01 * (i % 17), 0.1);
    return r;
  };
  omp_set_num_threads(threads);
#pragma omp parallel for schedule(dynamic, 7)
  for (int i = 0; i < kCells; ++i) {
    ThreeLayers col;
    RiverColumn view;
    const RiverCell r = cellRiver(i, view, col);
    demand[Level(i)] = torrix::InfiltrationDemand(r, view);
  }
  std::vector<double> total(kLinks, 0.0);
  for (int i = 0; i < kCells; ++i)
    total[Level(i % kLinks)] += demand[Level(i)];
#pragma omp parallel for schedule(dynamic, 5)
  for (int i = 0; i < kCells; ++i) {
    ThreeLayers col;
    RiverColumn view;
    RiverCell r = cellRiver(i, view, col);
    r.cap = torrix::LinkShare(r.discharge, total[Level(i % kLinks)]) * demand[Level(i)];
    // The heads move in the iteration: a deeper head below asks for more than the demand.
    col.h[2] -= 0.3;
    gwin[Level(i)] = torrix::RiverExchange(r, view, kTau, col.src.data(), col.snk.data()).gwin;
  }
  Settled s{std::vector<double>(kLinks, 0.0), gwin};
  for (int i = 0; i < kCells; ++i)
    s.taken[Level(i % kLinks)] += gwin[Level(i)] * 100.0 * 100.0;
  for (int link = 0; link < kLinks; ++link) {
    EXPECT_GE(s.taken[Level(link)], 0.0) << "link " << link;
    EXPECT_LE(s.taken[Level(link)], discharge[Level(link)] * (1.0 + 1e-12)) << "link " << link;
  }
  return s;
}

TEST(RiverExchange, LinkSettlementIsBoundedAndIndependentOfThreads) {
  const int before = omp_get_max_threads();
  const Settled one = SettleLinks(1);
  const Settled many = SettleLinks(16);
  omp_set_num_threads(before);
  for (std::size_t link = 0; link < one.taken.size(); ++link)
    EXPECT_EQ(one.taken[link], many.taken[link]) << "link " << link;
  EXPECT_EQ(one.gwin, many.gwin);
  // The large channel (3 m3/s) has room for every demand; the small ones are shared out.
  EXPECT_GT(one.taken[3], 0.0);
  EXPECT_NEAR(one.taken[2], 0.002, 1e-12);
}

// A column of four 0.5 m layers of one van Genuchten soil that exchanges with its river inside
// the Richards iteration: per sub-step the water of the layers changes by what came in through
// the surface and the bed, less what left to the river and as interflow, to rounding.
TEST(RiverExchange, ColumnBalanceClosesWithTheRiverTerms) {
  struct Case {
    std::string what;
    double distance; // groundwater distance [m]
    double G;        // groundwater layer
    double content;  // start content of every layer [-]
    bool infiltrates;
  };
  const std::vector<Case> cases{{"losing", -1.9, 4.0, 0.25, true},
                                {"gaining", -0.3, 1.0, 0.40, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    constexpr int n = 4;
    soil_table_entry soil{1};
    soil.AllocateLayers(n);
    soil.maxratio = 0.0;
    for (int k = 0; k <= n; ++k) {
      const auto i = Level(k);
      soil.thickness[i] = 0.5;
      soil.theta_sat[i] = 0.45;
      soil.theta_res[i] = 0.067;
      soil.alpha[i] = 2.0;
      soil.Par_n[i] = 1.41;
      soil.Par_m[i] = 1.0 - 1.0 / 1.41;
      soil.Par_tau[i] = 0.5;
      soil.ksat[i] = 1.25e-6;
      soil.BuildHydraulicTables(k);
    }
    const auto size = Level(n) + 1;
    std::vector<double> z(size), theta(size, c.content), theta0(size), thetaIt(size), h(size),
        q(size), QI(size), src(size), snk(size), psi0(size), work(size);
    z[0] = 100.0;
    for (int k = 1; k <= n; ++k) {
      z[Level(k)] = z[Level(k - 1)] - 0.5;
      h[Level(k)] = z[Level(k)] + 0.25 - soil.SuctionFromTheta(k, theta[Level(k)]);
    }
    torrix::HydraulicColumn column;
    column.soil = &soil;
    column.n = n;
    column.d = soil.thickness.data();
    column.thetaSat = soil.theta_sat.data();
    column.thetaRes = soil.theta_res.data();
    column.ksat = soil.ksat.data();
    column.z = z.data();
    torrix::HydraulicCell cell;
    cell.groundwaterLevel = c.G;
    cell.groundwaterDistance = c.distance;
    cell.cellsize = 100.0;
    RiverCell river = River();
    river.leakage = 1e-5;
    cell.river = &river;
    const torrix::IterationLimits limits;
    double exchanged = 0.0;
    for (int step = 0; step < 5; ++step) {
      double before = 0.0, after = 0.0;
      for (int k = 1; k <= n; ++k)
        before += theta[Level(k)] * 0.5;
      theta0 = theta;
      thetaIt = theta;
      const torrix::IterationResult r = torrix::RichardsIteration(
          column, cell, limits, 0.0, kTau, 1, theta0.data(), theta.data(), thetaIt.data(), h.data(),
          q.data(), QI.data(), src.data(), snk.data(), psi0.data(), work.data());
      double interflow = 0.0;
      for (int k = 1; k <= n; ++k) {
        after += theta[Level(k)] * 0.5;
        interflow += QI[Level(k)];
      }
      const double expected = (-q[0] + r.gwin - r.gwex - interflow) * kTau; // [m]
      EXPECT_NEAR(after - before, expected, 1e-12) << "sub-step " << step;
      EXPECT_GE(r.gwin, 0.0);
      EXPECT_GE(r.gwex, 0.0);
      exchanged += c.infiltrates ? r.gwin : r.gwex;
    }
    EXPECT_GT(exchanged, 0.0);
  }
}

} // namespace
