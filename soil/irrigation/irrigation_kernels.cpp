// A cell's irrigation by the rule of its type, and the surface-water demand of the subbasins
// settled against the reservoirs and the river links.
#include "soil/irrigation/irrigation_kernels.h"

#include "core/constants.h"
#include "tables/irrigationtable.h"

#include <algorithm>
#include <cmath>

namespace torrix {

namespace {

// IrrigationRuleOf picks a table entry, and CellIrrigation turns that entry and the cell's values
// into a depth per step. DeliverSurfaceWater works on subbasins in passes: demands and reservoir
// shares first, then river withdrawals in tributary order, then ratios and factors from the river
// water that is left. riverWater and reservoirWater are both input and output, so the order of the
// passes matters. No state is kept between calls; a running irrigation continues only through the
// previous amount handed in.
constexpr double kMmPerM = 1000.0;
// [mm per step] x [km2] / (kMmM3s x dt [min]) = [m3/s], and back.
constexpr double kMmM3s = 0.06;
// A river share below this is nothing asked of the river [mm per step].
constexpr double kNoRiverShare = 1e-8;

bool KnownMethod(int method) {
  return method >= kScheduleTable && method <= kEtRatio;
}

bool KnownOrigin(int origin) {
  return origin == kGroundwater || origin == kSurfaceWater;
}

// Methods 3 and 4: a start when dry, the running amount until SBHIGH.
double OnDemand(bool dry, const IrrigationCell& cell, double dt) {
  const double previous = std::max(0.0, cell.previous);
  if (!dry) {
    // Between the two thresholds a running irrigation goes on and an idle cell stays at 0. A step
    // of a day or longer ends here because its starting amount already held the whole fill.
    if (dt >= kMinutesPerDay || cell.highThreshold <= cell.soilWater) return 0.0;
    return previous;
  }
  // A running irrigation keeps its first amount; computing it again from the shrinking gap would
  // make it fade out before highThreshold.
  if (previous != 0.0) return previous;
  // Contents 0.30 and 0.20 over 0.5 m of roots give 50 mm, so a 60 min step gets 50 x 60 / 1440 =
  // 2.08 mm. Under kEtRatio a cell can start above highThreshold; the negative gap then becomes 0.
  const double fill = (cell.highThreshold - cell.soilWater) * cell.rootDepth * kMmPerM;
  return std::max(0.0, fill * dt / kMinutesPerDay);
}

} // namespace

const irrigation_table_entry* IrrigationRuleOf(const std::vector<irrigation_table_entry>* table,
                                               double code) {
  // Written as a negation so that a NaN code is refused too.
  if (!table || table->empty() || !(code >= 1.0)) return nullptr;
  const long count =
      std::min(static_cast<long>((*table)[0].code), static_cast<long>(table->size()) - 1);
  // Compared before the cast below, so an oversized code never becomes an index. With a count of
  // 5, code 5.9 selects entry 5 and 6.0 is refused.
  if (code >= static_cast<double>(count) + 1.0) return nullptr;
  const irrigation_table_entry& e = (*table)[static_cast<std::size_t>(code)];
  return KnownMethod(e.method) && KnownOrigin(e.origin) ? &e : nullptr;
}

int OriginOf(const irrigation_table_entry* rule) {
  return rule ? rule->origin : kNoOrigin;
}

double CellIrrigation(const irrigation_table_entry& rule, const IrrigationCell& cell,
                      const IrrigationStep& step) {
  double amount = 0.0;
  switch (rule.method) {
  case kScheduleTable:
  case kScheduleRules: {
    // Positions start at 1; an empty amount list gives -1 and the loop does not run.
    const int count = std::min(rule.tabcnt, static_cast<int>(rule.amount.size()) - 1);
    for (int i = 1; i <= count; ++i) {
      const auto k = static_cast<std::size_t>(i);
      if (rule.month[k] == step.month && rule.day[k] == step.day) {
        amount = std::max(0.0, rule.amount[k] * step.dt / kMinutesPerDay);
        break;
      }
    }
    break;
  }
  case kSoilWater:
    amount = OnDemand(cell.soilWater < cell.lowThreshold, cell, step.dt);
    break;
  case kEtRatio:
    amount = OnDemand(cell.etRatio < rule.minETRtoETP, cell, step.dt);
    break;
  default:
    return 0.0;
  }
  // A cap of 0 or less also ends a running irrigation, as the next step then finds no previous
  // amount.
  if (rule.origin == kGroundwater) amount = std::max(0.0, std::min(amount, cell.maxPumping));
  return amount;
}

double MeanSurfaceDemand(const zonerecord& record) {
  return record.RelCellSum > 0.0 ? record.sx / record.RelCellSum : 0.0;
}

double ReservoirShare(double demand, double reservoirWater) {
  return reservoirWater > 0.0 ? std::min(demand, reservoirWater) : 0.0;
}

double RiverShare(double demand, double reservoirShare, double riverWater) {
  return std::max(0.0, std::min(demand - reservoirShare, riverWater));
}

void TakeFromRiverLink(riverlinkrecord& link, double rate, double dt) {
  link.discharge = std::max(0.0, link.discharge - rate);
  // Derived from the lowered discharge so that both fields agree: 2 m3/s over 10 km2 in 60 min is
  // 0.72 mm.
  link.flows[0] = link.area > 0.0 ? link.discharge / link.area * dt * kMmM3s : 0.0;
}

double DeliveryRatio(double sx, double demand, double reservoirShare, double riverWater) {
  const double asked = demand - reservoirShare;
  if (!(sx > 0.0) || !(asked > kNoRiverShare)) return 1.0;
  return std::min(1.0, std::max(0.0, riverWater) / asked);
}

double DeliveryFactor(double demand, double reservoirShare, double ratio) {
  if (!(demand > 0.0) || ratio >= 1.0) return 1.0;
  // With demand 10, reservoir share 4 and ratio 0.5 the factor is (4 + 0.5 x 6) / 10 = 0.7.
  const double f = (reservoirShare + std::max(0.0, ratio) * (demand - reservoirShare)) / demand;
  return std::clamp(f, 0.0, 1.0);
}

void BookRiverWithdrawal(const IrrigationNetwork& net, int s, double share, double* riverWater) {
  const int n = net.subbasins;
  if (s < 1 || s > n || !(share > 0.0) || !(net.dt > 0.0)) return;
  const double As = net.zones[s].rel;
  const double rate = share * net.zones[0].rel * As / (kMmM3s * net.dt); // [m3/s]
  auto take = [&](int u) {
    if (net.links && net.links[u].TG != 0) TakeFromRiverLink(net.links[u], rate, net.dt);
  };
  // Only the channel of s is lowered here; riverWater[s] stays, so the later ratio does not count
  // the subbasin's own withdrawal against it.
  take(s);
  int u = net.receiving ? net.receiving[s] : 0;
  // The hop limit ends the walk if the receiving indices form a circle.
  for (int hops = 0; u >= 1 && u <= n && hops < n; ++hops) {
    const double Au = net.zones[u].rel;
    // The same volume over the area of u; a subbasin without area holds no depth of water.
    if (Au > 0.0) riverWater[u] = std::max(0.0, riverWater[u] - As * share / Au);
    take(u);
    u = net.receiving[u];
  }
}

SurfaceWaterDelivery DeliverSurfaceWater(const IrrigationNetwork& net, const zonerecord* withdrawal,
                                         double* riverWater, double* reservoirWater) {
  const int n = net.subbasins;
  const auto size = static_cast<std::size_t>(std::max(0, n)) + 1;
  SurfaceWaterDelivery d;
  d.demand.assign(size, 0.0);
  d.reservoirShare.assign(size, 0.0);
  d.ratio.assign(size, 1.0);
  d.factor.assign(size, 1.0);
  for (int s = 1; s <= n; ++s) {
    const auto k = static_cast<std::size_t>(s);
    d.demand[k] = MeanSurfaceDemand(withdrawal[s]);
    d.reservoirShare[k] = ReservoirShare(d.demand[k], reservoirWater[s]);
  }
  for (int position = 1; net.tributaries && position <= n; ++position) {
    const int s = net.tributaries[position];
    if (s < 1 || s > n) continue;
    const auto k = static_cast<std::size_t>(s);
    // riverWater[s] already lacks what earlier tributaries took, so the share depends on the
    // tributary order.
    BookRiverWithdrawal(net, s, RiverShare(d.demand[k], d.reservoirShare[k], riverWater[s]),
                        riverWater);
  }
  // Runs after all bookings, because a later tributary may still lower the water of an earlier
  // one; riverWater then changes from a depth to a ratio.
  for (int s = 1; s <= n; ++s) {
    const auto k = static_cast<std::size_t>(s);
    d.ratio[k] = DeliveryRatio(withdrawal[s].sx, d.demand[k], d.reservoirShare[k], riverWater[s]);
    d.factor[k] = DeliveryFactor(d.demand[k], d.reservoirShare[k], d.ratio[k]);
    // Demand 10 with 4 in the reservoirs and 8 in the river has ratio 1 but still sets the flag.
    d.shortage = d.shortage || d.ratio[k] < 1.0 || d.demand[k] > reservoirWater[s];
    riverWater[s] = d.ratio[k];
  }
  for (int s = 1; s <= n; ++s)
    reservoirWater[s] = d.reservoirShare[static_cast<std::size_t>(s)];
  return d;
}

} // namespace torrix
