#include "routing/channel_step.h"

#include <algorithm>

namespace torrix {

namespace {
std::size_t Lane(const ChannelState& s, int m, int sub) {
  return static_cast<std::size_t>(m) * static_cast<std::size_t>(s.n + 1) +
         static_cast<std::size_t>(sub);
}

double Largest(const double* values, int first, int last) {
  double largest = values[first];
  for (int i = first + 1; i <= last; ++i)
    largest = std::max(largest, values[i]);
  return largest;
}
} // namespace

double ChannelState::Qaus(int m, int s) const {
  return QausMain[Lane(*this, m, s)] + QausFlood[Lane(*this, m, s)];
}

void InitChannelStorages(const wqtab& table, int subIntervals, double timeStep, double flow,
                         ChannelState& state) {
  const int n = subIntervals;
  state.n = n;
  state.nsub = table.nsub;
  state.segment = table.maxDelta + n;
  state.history.assign(static_cast<std::size_t>(table.nsub * state.segment + n + 1), flow);
  state.history[0] = 0.0;
  const int j = WQTableIndex(table, flow, timeStep);
  const double phi = table.floodShare[static_cast<std::size_t>(j)];
  const auto lanes = static_cast<std::size_t>((table.nsub + 2) * (n + 1));
  state.QausMain.assign(lanes, (1.0 - phi) * flow);
  state.QausFlood.assign(lanes, phi * flow);
  state.qvzuq.assign(static_cast<std::size_t>(table.nsub + 2), phi);
  state.lastPos.assign(static_cast<std::size_t>(table.nsub + 2), 0);
  for (int m = 1; m <= table.nsub; ++m)
    state.lastPos[static_cast<std::size_t>(m)] =
        (m - 1) * state.segment + table.delta[static_cast<std::size_t>(j)] + n;
}

void RouteChannel(const wqtab& table, const ChannelRecession& recession, double timeStep,
                  ChannelState& state, double* flow) {
  const int n = state.n;
  const int L = state.segment;
  double* H = state.history.data();
  const double cm = recession.main, cf = recession.flood;
  for (int m = state.nsub; m >= 1; --m) {
    const int b = (m - 1) * L;
    const int d =
        table.delta[static_cast<std::size_t>(WQTableIndex(table, Largest(flow, 1, n), timeStep))];
    const int p = b + d + n + 1;
    int& lastPos = state.lastPos[static_cast<std::size_t>(m)];
    const int e = lastPos;
    if (p > e + 1) {
      // Slower than the step before: the step's water fills the gap behind the last water.
      double volume = 0.0;
      for (int s = 1; s <= n; ++s)
        volume += flow[s];
      const int last = p + n - 1;
      const double spread = volume / (last - e);
      for (int i = e + 1; i <= last; ++i)
        H[i] = spread;
    } else {
      for (int s = 1; s <= n; ++s) {
        const int i = p + s - 1;
        H[i] = i <= e ? H[i] + flow[s] : flow[s];
      }
    }
    const int last = std::max(e, p + n - 1);
    for (int i = b + 1; i <= b + L; ++i)
      H[i] = H[i + n];
    lastPos = last - n;

    const int jr = WQTableIndex(table, Largest(H, b + 1, b + n), timeStep);
    const double phi = table.floodShare[static_cast<std::size_t>(jr)];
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

double ChannelWater(const ChannelRecession& recession, const ChannelState& state) {
  const double heldMain = recession.main / (1.0 - recession.main);
  const double heldFlood = recession.flood / (1.0 - recession.flood);
  double water = 0.0;
  for (int m = 1; m <= state.nsub; ++m) {
    const int b = (m - 1) * state.segment;
    for (int i = b + state.n + 1; i <= state.lastPos[static_cast<std::size_t>(m)]; ++i)
      water += state.history[static_cast<std::size_t>(i)];
    for (int s = 1; s <= state.n; ++s)
      water += heldMain * state.QausMain[Lane(state, m, s)] +
               heldFlood * state.QausFlood[Lane(state, m, s)];
  }
  return water / state.n;
}

} // namespace torrix
