// River infiltration and exfiltration of a cell; see soil/riverexchange.h.
#include "soil/riverexchange.h"

#include <algorithm>
#include <cmath>

namespace torrix {

namespace {

// A lake cell whose pond holds this much or more stands under the lake, not beside a river [mm].
constexpr double kLakePond = 1.0;

// Puts up to `remaining` [m/s] into layer k as far as its free pore space takes over tau.
void Place(const RiverColumn& c, int k, double tau, double& remaining, double* src) {
  if (remaining <= 0.0) return;
  const double room = (c.thetaSat[k] - (c.theta0[k] + c.thetaIt[k]) / 2.0) * c.d[k] / tau;
  const double take = std::max(0.0, std::min(remaining, room));
  src[k] = take;
  remaining -= take;
}

// Takes up to `remaining` [m/s] from layer k, at most `available` [m/s].
void Draw(int k, double available, double& remaining, double* snk) {
  if (remaining <= 0.0) return;
  const double take = std::min(remaining, std::max(0.0, available));
  snk[k] = take;
  remaining -= take;
}

} // namespace

double ChannelWaterDepth(double discharge, double velocity, double width) {
  if (!(velocity > 0.0) || !(width > 0.0)) return 0.0;
  return discharge / velocity / width;
}

int RiverBedLayer(int n, const double* d, double depth) {
  double bottom = 0.0;
  for (int k = 1; k <= n; ++k) {
    bottom += d[k];
    if (bottom >= depth) return k;
  }
  return n;
}

bool RiverExchanges(const RiverCell& r) {
  if (r.interaction <= 0) return false;
  if (r.lakeFlowControl != 0 && (r.lakeFlowControl != 1 || (r.lakeCell && r.pond >= kLakePond)))
    return false;
  return r.depth > 0.0 && r.width > 0.0;
}

double InfiltrationDemand(const RiverCell& r, const RiverColumn& c) {
  if (!RiverExchanges(r) || r.interaction <= 1 || !r.linked || !(r.leakage > 0.0)) return 0.0;
  const int bed = RiverBedLayer(c.n, c.d, r.depth);
  const double zb = c.z[0] - r.depth;
  const double zg = c.z[0] + c.groundwaterDistance;
  if (zg > zb) return 0.0;
  const double a = ChannelWaterDepth(r.discharge, r.velocity, r.width);
  const double below = c.groundwaterLayer < bed ? zg : c.h[bed];
  return std::max(0.0, (zb + a - below) * r.leakage * r.width * r.cellsize);
}

double LinkShare(double available, double demand) {
  if (!(demand > 0.0)) return 0.0;
  return std::max(0.0, available) / demand;
}

RiverRates RiverExchange(const RiverCell& r, const RiverColumn& c, double tau, double* src,
                         double* snk) {
  RiverRates rates;
  if (r.interaction <= 0) return rates;
  const int n = c.n;
  for (int k = 1; k <= n; ++k)
    src[k] = snk[k] = 0.0;
  if (!RiverExchanges(r)) return rates;

  const int bed = RiverBedLayer(n, c.d, r.depth);
  const int G = std::clamp(c.groundwaterLayer, 1, n);
  const double zb = c.z[0] - r.depth;
  const double zg = c.z[0] + c.groundwaterDistance;
  const double area = r.cellsize * r.cellsize; // [m2]

  if (zg <= zb) {
    // A losing river.
    const double a = ChannelWaterDepth(r.discharge, r.velocity, r.width);
    const double Q = std::clamp(InfiltrationDemand(r, c), 0.0, std::max(0.0, r.cap)); // [m3/s]
    if (!(Q > 0.0) || !(area > 0.0)) return rates;
    rates.gwin = Q / area;
    double remaining = rates.gwin;
    if (bed <= G)
      for (int k = bed; k <= G; ++k)
        Place(c, k, tau, remaining, src);
    // Upward from the bed, no higher than the layer below the one that holds the water surface.
    int surfaceLayer = 1; // l_w
    if (r.depth - a > 0.0) {
      double above = 0.0; // depth of the bottom of layer surfaceLayer - 1
      surfaceLayer = 2;
      while (surfaceLayer <= n) {
        above += c.d[surfaceLayer - 1];
        if (above >= r.depth - a) break;
        ++surfaceLayer;
      }
    }
    for (int k = bed - 1; k > surfaceLayer; --k)
      Place(c, k, tau, remaining, src);
    rates.gwin -= remaining;
    return rates;
  }

  // A gaining river.
  if (!(r.leakage > 0.0) || !(area > 0.0)) return rates;
  const double dh = zg - zb;
  rates.gwex = dh * r.leakage * r.width / r.cellsize;
  const double thetaG = (c.theta0[G] + c.thetaIt[G]) / 2.0;
  const double drainable = thetaG - c.fieldCapacity; // [-]
  double remaining = rates.gwex;
  if (G < bed) {
    Draw(G, (zg - c.z[G]) * drainable / tau, remaining, snk);
    for (int k = G + 1; k <= bed - 1; ++k)
      Draw(k, c.d[k] * drainable / tau, remaining, snk);
    Draw(bed, (c.z[bed - 1] - zb) * drainable / tau, remaining, snk);
  } else {
    Draw(bed, dh * drainable / tau, remaining, snk);
  }
  rates.gwex -= remaining;
  return rates;
}

} // namespace torrix
