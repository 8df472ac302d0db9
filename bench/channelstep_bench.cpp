// Discharge routing: one routing step of one channel (translation and retention), a table of
// 31 points built from the channel of the routing description example, 4 sub-intervals per
// hourly step, inflow changing between steps so that the travel time moves. The figure to
// read is the time per channel step (items_per_second: channel steps per second).
#include "routing/channel_hydraulics.h"
#include "routing/channel_step.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void BM_ChannelStep(benchmark::State& state) {
  const torrix::ChannelParameters p{
      0.1, 0.4, 6.5, 60.0, 1.2, 25.0, 12.0, 0.01, static_cast<double>(state.range(0)), 48.2};
  const torrix::WQTableSettings s{10.0, 10000.0, 30, 60.0, 4};
  torrix::wqtab table;
  torrix::BuildWQTable(p, s, table);
  const torrix::ChannelRecession r{torrix::RecessionFactor(0.1, 60.0),
                                   torrix::RecessionFactor(0.4, 60.0)};
  torrix::ChannelState channel;
  torrix::InitChannelStorages(table, 4, 60.0, 0.5, channel);
  std::vector<double> flow(5);
  long step = 0;
  for (auto _ : state) {
    const double q = 0.5 + 0.4 * std::sin(0.1 * static_cast<double>(step++));
    for (int i = 1; i <= 4; ++i)
      flow[static_cast<std::size_t>(i)] = q;
    torrix::RouteChannel(table, r, 60.0, channel, flow.data());
    benchmark::DoNotOptimize(flow.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["nsub"] = table.nsub;
  state.counters["buffer"] = table.bufferLength;
}
BENCHMARK(BM_ChannelStep)->Arg(5200)->Arg(52000);

} // namespace

BENCHMARK_MAIN();
