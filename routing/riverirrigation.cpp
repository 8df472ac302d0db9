// The routing's share of irrigation from the rivers (routing/riverirrigation.h).
#include "routing/riverirrigation.h"

#include "core/zonerecord.h"

#include <algorithm>

namespace torrix {

void PrepareRiverWithdrawals(zonerecord* withdrawal, int subbasins, const double* fromReservoirs,
                             double* maxirrig, unsigned char* booked) {
  for (int s = 1; s <= subbasins; ++s) {
    maxirrig[s] = 0.0;
    booked[s] = 0;
    zonerecord& r = withdrawal[s];
    r.sx = r.RelCellSum > 0.0 ? r.sx / r.RelCellSum : 0.0;
  }
  // The irrigation model has already set what the reservoirs deliver; the rivers pay the rest.
  for (int s = 1; s <= subbasins; ++s)
    withdrawal[s].sx = std::max(0.0, withdrawal[s].sx - (fromReservoirs ? fromReservoirs[s] : 0.0));
}

double TakeFromSubIntervals(double** sub, int n, int slot, double demand) {
  if (!(demand > 0.0)) return 0.0;
  double taken = 0.0;
  for (int s = 1; s <= n; ++s) {
    double& q = sub[s][slot];
    if (!(q > 0.0)) continue;
    const double t = std::min(q, demand);
    q -= t;
    taken += t;
  }
  return taken / n;
}

void OfferRiverWaterDownstream(const zonerecord* withdrawal, const IrrigationNetwork& network,
                               double* maxirrig) {
  for (int i = 1; i <= network.subbasins; ++i) {
    const int j = network.tributaries[i];
    if (j <= 0) continue;
    // Only a routing subbasin has paid a withdrawal of its own at its outlet. A plain
    // tributary would offer its availability less its runoff, and nothing fills that
    // availability: it offers 0 for any runoff that is not negative, and a negative runoff
    // holds no water to offer either.
    if (network.element[j] < 1) continue;
    const double a = std::max(0.0, withdrawal[j].sx);
    const double rj = withdrawal[j].rel;
    if (a == 0.0 || !(rj > 0.0)) continue;
    // A network from the routing descriptions reaches its outlet; the bound only keeps a
    // malformed one from looping.
    int hops = 0;
    for (int d = network.receiving[j]; d > 0 && hops < network.subbasins;
         d = network.receiving[d], ++hops) {
      const double rd = withdrawal[d].rel;
      if (rd > 0.0) maxirrig[d] += rj * a / rd;
    }
  }
}

} // namespace torrix
