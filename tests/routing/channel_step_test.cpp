// The channel step against the linear storage's analytic solution and the translation by
// whole sub-intervals, and its water balance: what enters equals what leaves plus the change
// of what the channel holds, step by step, also when travel time and flood-plain share change.
// Tracers: their mass closes the same way, a uniform concentration stays uniform, and a one-day
// half-life halves what a channel of one day's travel time delivers, whatever the step.
#include "routing/channel_step.h"

#include "core/tracerdefinition.h"
#include "core/tracertools.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace {

using torrix::ChannelRecession;
using torrix::ChannelState;
using torrix::wqtab;

constexpr double kStep = 60.0; // [min]

// A table made by hand: points at the given specific discharges [l/s/km2] with their
// translations and flood-plain shares.
wqtab Table(std::vector<double> q, std::vector<int> delta, std::vector<double> share, int nsub) {
  wqtab t;
  t.points = static_cast<int>(q.size());
  t.qMin = q.front();
  t.logStep = t.points > 1 ? std::log(q.back() / q.front()) / (t.points - 1) : 0.0;
  t.q = {0.0};
  t.q.insert(t.q.end(), q.begin(), q.end());
  t.delta = {0};
  t.delta.insert(t.delta.end(), delta.begin(), delta.end());
  t.floodShare = {0.0};
  t.floodShare.insert(t.floodShare.end(), share.begin(), share.end());
  t.nsub = nsub;
  for (int d : delta)
    t.maxDelta = std::max(t.maxDelta, d);
  return t;
}

ChannelRecession Recession(double kMain, double kFlood) {
  return {std::exp(-kStep / 60.0 / kMain), std::exp(-kStep / 60.0 / kFlood)};
}

struct Channel {
  wqtab table;
  ChannelRecession recession;
  ChannelState state;
  int n;
  Channel(wqtab t, ChannelRecession r, int n, double initial) : table(t), recession(r), n(n) {
    torrix::InitChannelStorages(table, n, kStep, initial, state);
  }
  // Routes one step of constant inflow; returns the outflow per sub-interval (1-based).
  std::vector<double> Step(double inflow) { return Step(std::vector<double>(n, inflow)); }
  std::vector<double> Step(const std::vector<double>& inflow) {
    std::vector<double> flow{0.0};
    flow.insert(flow.end(), inflow.begin(), inflow.end());
    torrix::RouteChannel(table, recession, kStep, state, flow.data());
    return flow;
  }
  double Water() const { return torrix::ChannelWater(recession, state); }
};

double Volume(const std::vector<double>& flow) {
  double v = 0.0;
  for (std::size_t s = 1; s < flow.size(); ++s)
    v += flow[s];
  return v / static_cast<double>(flow.size() - 1);
}

TEST(ChannelStep, ConstantInflowStaysConstant) {
  // Flood-plain share at this flow, different storages and several sub-channels: the state set
  // for the flow gives it back from the first step on.
  struct Case {
    int nsub, delta;
    double share;
  } const cases[] = {{1, 0, 0.0}, {1, 5, 0.0}, {3, 2, 0.35}, {2, 7, 0.8}};
  for (const Case& c : cases) {
    Channel ch(Table({1.0, 1e6}, {c.delta, c.delta}, {c.share, c.share}, c.nsub),
               Recession(3.0, 20.0), 4, 2.5);
    for (int step = 0; step < 12; ++step) {
      const std::vector<double> out = ch.Step(2.5);
      for (int s = 1; s <= 4; ++s)
        ASSERT_NEAR(out[static_cast<std::size_t>(s)], 2.5, 1e-12)
            << "nsub " << c.nsub << " step " << step << " s " << s;
    }
  }
}

TEST(ChannelStep, StepInputFollowsTheLagThenTheLinearStorage) {
  // Translation of 6 sub-intervals with 4 per step, k = 10 h with hourly steps: the water
  // entering in sub-interval g of the run leaves the translation in g + 6, and each lane then
  // rises as 1 - exp(-t/k) at the ends of the steps since its first water.
  const int n = 4, delta = 6;
  Channel ch(Table({1.0, 1e6}, {delta, delta}, {0.0, 0.0}, 1), Recession(10.0, 10.0), n, 0.0);
  for (int step = 1; step <= 15; ++step) {
    const std::vector<double> out = ch.Step(1.0);
    for (int s = 1; s <= n; ++s) {
      const int arrived = (step - 1) * n + s - delta; // global sub-interval of the water
      const int firstStep = (delta + n - s) / n + 1;  // step in which lane s first gets water
      const double expected = arrived >= 1 ? 1.0 - std::exp(-(step - firstStep + 1) / 10.0) : 0.0;
      EXPECT_NEAR(out[static_cast<std::size_t>(s)], expected, 1e-12) << step << " " << s;
    }
  }
}

TEST(ChannelStep, RecessionIsTheExactLinearStorage) {
  // No translation, k = 10 h, hourly steps: the outflow falls by exp(-1/10) per step, after
  // ten steps to exp(-1) = 0.367879 (explicit Euler would give 0.9^10 = 0.348678, implicit
  // 1.1^-10 = 0.385543). What leaves equals what the channel lost.
  for (int nsub : {1, 2}) {
    Channel ch(Table({1.0, 1e6}, {0, 0}, {0.0, 0.0}, nsub), Recession(10.0, 10.0), 4, 1.0);
    const double start = ch.Water();
    double released = 0.0;
    std::vector<double> out;
    for (int step = 1; step <= 10; ++step) {
      out = ch.Step(0.0);
      released += Volume(out);
    }
    if (nsub == 1) {
      EXPECT_NEAR(out[1], 0.367879, 5e-7);
      EXPECT_NEAR(out[4], std::exp(-1.0), 1e-14);
      // Analytic: the sum of c^t, t = 1..10, c = exp(-0.1).
      const double c = std::exp(-0.1);
      EXPECT_NEAR(released, c * (1.0 - std::pow(c, 10)) / (1.0 - c), 1e-12);
      EXPECT_NEAR(start, c / (1.0 - c), 1e-12);
    }
    EXPECT_NEAR(released, start - ch.Water(), 1e-12 * start) << nsub;
  }
}

// Inflow that switches between low and high flow, so that the travel time (5 at low, 3 at
// high, n = 4) and the flood-plain share (0 at low, 0.4 at high) change from step to step.
std::vector<std::vector<double>> Hydrograph() {
  const double levels[] = {0.01, 40.0, 0.02, 0.0,  55.0, 60.0, 0.01, 0.01, 30.0, 0.0,
                           0.0,  0.0,  80.0, 0.03, 45.0, 0.0,  0.0,  0.0,  0.0,  0.0};
  std::vector<std::vector<double>> steps;
  int i = 0;
  for (double l : levels) {
    steps.push_back({l, l * 0.5 + 0.01 * i, l, l * 1.5});
    ++i;
  }
  return steps;
}

TEST(ChannelStep, WaterIsKeptWhenTravelTimeAndSharesChange) {
  for (int nsub : {1, 3}) {
    // 0.5 mm per hourly step is 138.9 l/s/km2: the points below and above it differ.
    Channel ch(Table({10.0, 1000.0}, {5, 3}, {0.0, 0.4}, nsub), Recession(2.0, 9.0), 4, 0.01);
    const double start = ch.Water();
    double before = start;
    double in = 0.0, out = 0.0;
    for (const std::vector<double>& inflow : Hydrograph()) {
      const std::vector<double> flow = ch.Step(inflow);
      std::vector<double> padded{0.0};
      padded.insert(padded.end(), inflow.begin(), inflow.end());
      const double after = ch.Water();
      EXPECT_NEAR(Volume(padded), Volume(flow) + after - before, 1e-12 * (1.0 + Volume(padded)))
          << "nsub " << nsub;
      for (std::size_t s = 1; s < flow.size(); ++s)
        EXPECT_GE(flow[s], 0.0);
      in += Volume(padded);
      out += Volume(flow);
      before = after;
    }
    // Long after the last inflow the water of the run and of the start has left.
    for (int step = 0; step < 400; ++step)
      out += Volume(ch.Step(0.0));
    EXPECT_NEAR(in + start, out + ch.Water(), 1e-12 * in) << nsub;
    EXPECT_LT(ch.Water(), 1e-9 * in) << nsub;
  }
}

TEST(ChannelStep, ResultsDoNotDependOnTheThreadCount) {
  auto run = [](int threads) {
    std::vector<double> all;
    omp_set_num_threads(threads);
#pragma omp parallel default(none) shared(all)
    {
#pragma omp single
      {
        Channel ch(Table({10.0, 1000.0}, {5, 3}, {0.0, 0.4}, 2), Recession(2.0, 9.0), 4, 0.01);
        for (const std::vector<double>& inflow : Hydrograph()) {
          const std::vector<double> flow = ch.Step(inflow);
          all.insert(all.end(), flow.begin(), flow.end());
        }
      }
    }
    return all;
  };
  EXPECT_EQ(run(1), run(8));
}

// A channel whose inflows switch at random between dry, low and flood flows, so that the
// travel time (7 down to 1 sub-intervals) and the flood-plain share (0 to 0.6) change from step
// to step; two tracers: one at random concentrations, one at 2.5 everywhere.
struct TracerChannel {
  wqtab table = Table({10.0, 100.0, 1000.0, 10000.0}, {7, 5, 3, 1}, {0.0, 0.2, 0.4, 0.6}, 3);
  ChannelRecession recession = Recession(1.5, 7.0);
  ChannelState state;
  int n = 4;
  std::mt19937 random{20120101};
  std::vector<double> flow = std::vector<double>(5, 0.0);
  std::vector<std::vector<double>> conc = std::vector<std::vector<double>>(3, flow);
  std::vector<double*> rows{nullptr, conc[1].data(), conc[2].data()};
  const double decay[3] = {1.0, 1.0, 1.0};

  TracerChannel() {
    torrix::InitChannelStorages(table, n, kStep, 0.3, state);
    const double start[3] = {0.0, 4.0, 2.5};
    torrix::InitChannelConcentrations(2, start, state);
  }
  // One step of random inflow; returns the water and tracer-1 amount that entered.
  std::pair<double, double> Step() {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    double water = 0.0, amount = 0.0;
    for (int s = 1; s <= n; ++s) {
      const double kind = u(random);
      // Dry, then flows spread evenly in log over 0.001 .. 50 mm per step.
      flow[s] = kind < 0.1 ? 0.0 : std::exp(std::log(0.001) + u(random) * std::log(5e4));
      conc[1][s] = 10.0 * u(random);
      conc[2][s] = 2.5;
      water += flow[s] / n;
      amount += flow[s] * conc[1][s] / n;
    }
    torrix::RouteChannel(table, recession, kStep, state, flow.data(), rows.data(), decay);
    return {water, amount};
  }
  double Out(int t) const {
    double amount = 0.0;
    for (int s = 1; s <= n; ++s)
      amount += flow[s] * (t == 0 ? 1.0 : conc[t][s]) / n;
    return amount;
  }
};

TEST(ChannelTracers, MassClosesAndAUniformConcentrationStaysUniform) {
  TracerChannel ch;
  const double water0 = torrix::ChannelWater(ch.recession, ch.state);
  const double mass0 = torrix::ChannelTracer(ch.recession, ch.state, 1);
  EXPECT_NEAR(mass0, 4.0 * water0, 1e-12 * mass0);
  double in = 0.0, out = 0.0, waterIn = 0.0, waterOut = 0.0;
  double before = mass0;
  std::vector<int> lastPositions;
  for (int step = 1; step <= 500; ++step) {
    const auto [water, amount] = ch.Step();
    in += amount;
    out += ch.Out(1);
    waterIn += water;
    waterOut += ch.Out(0);
    const double now = torrix::ChannelTracer(ch.recession, ch.state, 1);
    ASSERT_NEAR(amount, ch.Out(1) + now - before, 1e-9 * std::max(amount + before, 1.0))
        << "step " << step;
    before = now;
    for (int s = 1; s <= ch.n; ++s) {
      // Concentrations never leave the range of what entered; the uniform tracer keeps 2.5.
      ASSERT_GE(ch.conc[1][s], 0.0);
      ASSERT_LE(ch.conc[1][s], 10.0 + 1e-12);
      if (ch.flow[static_cast<std::size_t>(s)] > 0.0) {
        ASSERT_NEAR(ch.conc[2][s], 2.5, 2.5e-12) << "step " << step << " s " << s;
      }
    }
    for (int m = 1; m <= ch.state.nsub; ++m)
      lastPositions.push_back(ch.state.lastPos[static_cast<std::size_t>(m)]);
  }
  const double mass = torrix::ChannelTracer(ch.recession, ch.state, 1);
  EXPECT_NEAR(in, out + mass - mass0, 1e-9 * std::max(in, mass0));
  // The water closed as before, and the run did change the travel time.
  EXPECT_NEAR(waterIn, waterOut + torrix::ChannelWater(ch.recession, ch.state) - water0,
              1e-9 * waterIn);
  EXPECT_GT(std::set<int>(lastPositions.begin(), lastPositions.end()).size(), 3u);
  // Tracer 2 held in the channel is 2.5 x its water.
  const double water = torrix::ChannelWater(ch.recession, ch.state);
  EXPECT_NEAR(torrix::ChannelTracer(ch.recession, ch.state, 2), 2.5 * water, 1e-11 * water);
}

TEST(ChannelTracers, AOneDayHalfLifeHalvesWhatOneDayOfTravelDelivers) {
  // Steady flow of 1 mm per step at concentration 1 into a channel that held none: the
  // translation of one day (d sub-intervals of dt / n), storages of 0.01 h that pass the water
  // on. The outflow's concentration is the share left after one day, whatever the step; one
  // hour of travel keeps exp(-1 / 24 / 1.442695041111) = 0.9715319 per hourly step.
  struct Case {
    double dt; // [min]
    int n, delta;
    double expected;
  } const cases[] = {
      {1440.0, 1, 1, 0.5},     {60.0, 1, 24, 0.5},      {60.0, 4, 96, 0.5},
      {60.0, 1, 1, 0.9715319}, {60.0, 4, 4, 0.9715319}, {360.0, 2, 8, 0.5},
  };
  tracerdefinition day;
  day.radioactive = 1;
  day.half_time = 1.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dt " << c.dt << " n " << c.n << " delta " << c.delta);
    const wqtab table = Table({1.0, 1e6}, {c.delta, c.delta}, {0.0, 0.0}, 1);
    const ChannelRecession passing{std::exp(-100.0), std::exp(-100.0)};
    ChannelState state;
    torrix::InitChannelStorages(table, c.n, c.dt, 1.0, state);
    torrix::InitChannelConcentrations(1, nullptr, state);
    const double decay[2] = {1.0, torrix::TracerDecayFactor(c.dt, day)};
    const int steps = static_cast<int>(2880.0 / c.dt) + 2;
    std::vector<double> flow(static_cast<std::size_t>(c.n + 1)), conc(flow.size());
    double* rows[2] = {nullptr, conc.data()};
    for (int step = 0; step < steps; ++step) {
      std::fill(flow.begin() + 1, flow.end(), 1.0);
      std::fill(conc.begin() + 1, conc.end(), 1.0);
      torrix::RouteChannel(table, passing, c.dt, state, flow.data(), rows, decay);
    }
    for (int s = 1; s <= c.n; ++s)
      EXPECT_NEAR(conc[static_cast<std::size_t>(s)], c.expected, 5e-8) << "s " << s;
  }
}

} // namespace
