// The routing of one channel over one step: the start storages and concentrations, the
// translation and the two linear storages lane by lane, and the water and tracers held.
#include "routing/channel_step.h"

#include <algorithm>

namespace torrix {

namespace {
// Lanes are stored row by row, n + 1 places per sub-channel, with sub counted from 1: for n = 4,
// sub-channel 2 and sub-interval 3 lie at 2 * 5 + 3 = 13.
std::size_t Lane(const ChannelState& s, int m, int sub) {
  return static_cast<std::size_t>(m) * static_cast<std::size_t>(s.n + 1) +
         static_cast<std::size_t>(sub);
}

// Reads values[first] before the loop, so the range must hold at least one value.
double Largest(const double* values, int first, int last) {
  double largest = values[first];
  for (int i = first + 1; i <= last; ++i)
    largest = std::max(largest, values[i]);
  return largest;
}

// The concentration of two waters joined: their amounts over their water; 0 without water.
double JoinedConcentration(double water1, double c1, double water2, double c2) {
  const double water = water1 + water2;
  return water > 0.0 ? (water1 * c1 + water2 * c2) / water : 0.0;
}
} // namespace

double ChannelState::Qaus(int m, int s) const {
  return QausMain[Lane(*this, m, s)] + QausFlood[Lane(*this, m, s)];
}

// Starts the channel in the steady state of a constant flow: the buffers hold that flow, and the
// storage outflows equal their shares of it, which the recession step leaves unchanged because (1
// - c) * x + c * x = x.
void InitChannelStorages(const wqtab& table, int subIntervals, double timeStep, double flow,
                         ChannelState& state) {
  const int n = subIntervals;
  state.n = n;
  state.nsub = table.nsub;
  state.segment = table.maxDelta + n;
  // Position 0 is unused, and the n places after the last segment take the inflow that
  // RouteChannel writes there before it shifts the buffer.
  state.history.assign(static_cast<std::size_t>(table.nsub * state.segment + n + 1), flow);
  state.history[0] = 0.0;
  const int j = WQTableIndex(table, flow, timeStep);
  const double phi = table.floodShare[static_cast<std::size_t>(j)];
  const auto lanes = static_cast<std::size_t>((table.nsub + 2) * (n + 1));
  state.QausMain.assign(lanes, (1.0 - phi) * flow);
  state.QausFlood.assign(lanes, phi * flow);
  state.qvzuq.assign(static_cast<std::size_t>(table.nsub + 2), phi);
  state.lastPos.assign(static_cast<std::size_t>(table.nsub + 2), 0);
  // The last position that holds water, as RouteChannel would leave it after a step with this
  // delta. For a segment of 9, n = 4 and delta = 5, sub-channel 2 gets 9 + 5 + 4 = 18.
  for (int m = 1; m <= table.nsub; ++m)
    state.lastPos[static_cast<std::size_t>(m)] =
        (m - 1) * state.segment + table.delta[static_cast<std::size_t>(j)] + n;
}

// Must run after InitChannelStorages, whose array sizes it copies. Tracers count from 1, and a
// null pointer starts them at concentration 0.
void InitChannelConcentrations(int count, const double* concentrations, ChannelState& state) {
  state.tracers = count;
  const auto tracers = static_cast<std::size_t>(count + 1);
  state.historyConc.assign(tracers, {});
  state.QausMainConc.assign(tracers, {});
  state.QausFloodConc.assign(tracers, {});
  for (int t = 1; t <= count; ++t) {
    const auto i = static_cast<std::size_t>(t);
    const double c = concentrations ? concentrations[t] : 0.0;
    state.historyConc[i].assign(state.history.size(), c);
    state.QausMainConc[i].assign(state.QausMain.size(), c);
    state.QausFloodConc[i].assign(state.QausFlood.size(), c);
  }
}

// Works in place: flow[1..n] and concentrations[t][1..n] hold the inflow on entry and the outflow
// on return. Null concentrations route water alone, and null decay means a factor of 1.
void RouteChannel(const wqtab& table, const ChannelRecession& recession, double timeStep,
                  ChannelState& state, double* flow, double* const* concentrations,
                  const double* decay) {
  const int n = state.n;
  const int L = state.segment;
  double* H = state.history.data();
  const double cm = recession.main, cf = recession.flood;
  const int tracers = concentrations ? state.tracers : 0;
  // The highest sub-channel is the upstream one; its outflow, left in flow, is the inflow of the
  // next lower one.
  for (int m = state.nsub; m >= 1; --m) {
    const int b = (m - 1) * L;
    const int d =
        table.delta[static_cast<std::size_t>(WQTableIndex(table, Largest(flow, 1, n), timeStep))];
    // First position of the new inflow, n places ahead because the buffer is shifted by n below.
    // With b = 0, n = 4 and d = 5 it is 10, which becomes 6 after the shift; with d = 0 the inflow
    // would leave within this step. The writes may reach n places into the next segment, whose
    // window was already used in this step.
    const int p = b + d + n + 1;
    int& lastPos = state.lastPos[static_cast<std::size_t>(m)];
    const int e = lastPos;
    // The tracers first: they read the water the buffer held before this step's inflow.
    for (int t = 1; t <= tracers; ++t) {
      double* C = state.historyConc[static_cast<std::size_t>(t)].data();
      const double* c = concentrations[t];
      if (p > e + 1) {
        double volume = 0.0, amount = 0.0;
        for (int s = 1; s <= n; ++s) {
          volume += flow[s];
          amount += flow[s] * c[s];
        }
        const double spread = volume > 0.0 ? amount / volume : 0.0;
        for (int i = e + 1; i <= p + n - 1; ++i)
          C[i] = spread;
      } else {
        for (int s = 1; s <= n; ++s) {
          const int i = p + s - 1;
          C[i] = i <= e ? JoinedConcentration(H[i], C[i], flow[s], c[s]) : c[s];
        }
      }
    }
    if (p > e + 1) {
      // Slower than the step before: the step's water fills the gap behind the last water.
      double volume = 0.0;
      for (int s = 1; s <= n; ++s)
        volume += flow[s];
      const int last = p + n - 1;
      // With e = 6, p = 10 and n = 4 the water goes to positions 7 to 13, so a volume of 14 puts 2
      // in each and the sum is preserved.
      const double spread = volume / (last - e);
      for (int i = e + 1; i <= last; ++i)
        H[i] = spread;
    } else {
      // Up to e the new water joins older water it has caught up with; beyond e the places hold
      // nothing valid and are overwritten.
      for (int s = 1; s <= n; ++s) {
        const int i = p + s - 1;
        H[i] = i <= e ? H[i] + flow[s] : flow[s];
      }
    }
    // After a faster step the older water may still reach further than the new.
    const int last = std::max(e, p + n - 1);
    // Must run upwards, since each place is filled from one n places ahead that has not yet been
    // overwritten. Afterwards b + 1 to b + n hold the water that leaves in this step.
    for (int i = b + 1; i <= b + L; ++i)
      H[i] = H[i + n];
    for (int t = 1; t <= tracers; ++t) {
      // What the window takes leaves within the step; only what stays held over its end decays.
      double* C = state.historyConc[static_cast<std::size_t>(t)].data();
      const double f = decay ? decay[t] : 1.0;
      for (int i = b + 1; i <= b + n; ++i)
        C[i] = C[i + n];
      for (int i = b + n + 1; i <= b + L; ++i)
        C[i] = C[i + n] * f;
    }
    lastPos = last - n;

    // The flood share follows the water leaving the buffer, not the inflow that set the
    // translation.
    const int jr = WQTableIndex(table, Largest(H, b + 1, b + n), timeStep);
    const double phi = table.floodShare[static_cast<std::size_t>(jr)];
    // Runs before the water loop because it needs the storages' outflows of the previous step,
    // which that loop overwrites.
    for (int t = 1; t <= tracers; ++t) {
      const auto ti = static_cast<std::size_t>(t);
      const double* C = state.historyConc[ti].data();
      const double f = decay ? decay[t] : 1.0;
      double* out = concentrations[t];
      for (int s = 1; s <= n; ++s) {
        const std::size_t lane = Lane(state, m, s);
        const double x = H[b + s];
        const double main = state.QausMain[lane], flood = state.QausFlood[lane];
        double& cMain = state.QausMainConc[ti][lane];
        double& cFlood = state.QausFloodConc[ti][lane];
        // The lanes' new outflows as the water loop below computes them.
        const double mainNew = (1.0 - cm) * (1.0 - phi) * x + cm * main;
        const double floodNew = (1.0 - cf) * phi * x + cf * flood;
        // Tracer amount over water, with decay only on the part carried over. For cm = 0.5, phi =
        // 0, x = 4 at concentration 2 and an old outflow of 2 at 1, without decay, it is (4 + 1) /
        // 3 = 1.67.
        cMain = mainNew > 0.0
                    ? ((1.0 - cm) * (1.0 - phi) * x * C[b + s] + cm * main * cMain * f) / mainNew
                    : 0.0;
        cFlood = floodNew > 0.0
                     ? ((1.0 - cf) * phi * x * C[b + s] + cf * flood * cFlood * f) / floodNew
                     : 0.0;
        out[s] = JoinedConcentration(mainNew, cMain, floodNew, cFlood);
      }
    }
    // Each sub-interval has its own pair of storages, advanced once per routing step, so cm and cf
    // must be factors of the whole step. With cm = 0.6, phi = 0.25, x = 10 and an old outflow of
    // 5, main becomes 3 + 3 = 6.
    for (int s = 1; s <= n; ++s) {
      const double x = H[b + s];
      double& main = state.QausMain[Lane(state, m, s)];
      double& flood = state.QausFlood[Lane(state, m, s)];
      main = (1.0 - cm) * (1.0 - phi) * x + cm * main;
      flood = (1.0 - cf) * phi * x + cf * flood;
      flow[s] = main + flood;
    }
    state.qvzuq[static_cast<std::size_t>(m)] = phi;
  }
}

// A storage with outflow Q still holds Q * (c + c^2 + ...) = Q * c / (1 - c), for c = 0.6 that is
// 1.5 Q; both factors must be below 1.
double ChannelWater(const ChannelRecession& recession, const ChannelState& state) {
  const double heldMain = recession.main / (1.0 - recession.main);
  const double heldFlood = recession.flood / (1.0 - recession.flood);
  double water = 0.0;
  for (int m = 1; m <= state.nsub; ++m) {
    const int b = (m - 1) * state.segment;
    // The first n places are skipped because their water has already passed into the storages.
    for (int i = b + state.n + 1; i <= state.lastPos[static_cast<std::size_t>(m)]; ++i)
      water += state.history[static_cast<std::size_t>(i)];
    for (int s = 1; s <= state.n; ++s)
      water += heldMain * state.QausMain[Lane(state, m, s)] +
               heldFlood * state.QausFlood[Lane(state, m, s)];
  }
  // The values are rates per routing step that each last one nth of it, so the sum is divided by
  // n.
  return water / state.n;
}

} // namespace torrix

namespace torrix {

// Sums the same places as ChannelWater, weighted by concentration; the water in a storage is taken
// to have the concentration of its outflow. An index outside 1 to tracers gives 0 before any array
// is read.
double ChannelTracer(const ChannelRecession& recession, const ChannelState& state, int t) {
  if (t < 1 || t > state.tracers) return 0.0;
  const auto ti = static_cast<std::size_t>(t);
  const double heldMain = recession.main / (1.0 - recession.main);
  const double heldFlood = recession.flood / (1.0 - recession.flood);
  double amount = 0.0;
  for (int m = 1; m <= state.nsub; ++m) {
    const int b = (m - 1) * state.segment;
    for (int i = b + state.n + 1; i <= state.lastPos[static_cast<std::size_t>(m)]; ++i) {
      const auto p = static_cast<std::size_t>(i);
      amount += state.history[p] * state.historyConc[ti][p];
    }
    for (int s = 1; s <= state.n; ++s) {
      const std::size_t lane = Lane(state, m, s);
      amount += heldMain * state.QausMain[lane] * state.QausMainConc[ti][lane] +
                heldFlood * state.QausFlood[lane] * state.QausFloodConc[ti][lane];
    }
  }
  return amount / state.n;
}

} // namespace torrix
