// The Richards iteration of one cell sub-step (soil/layerhydraulics.h): the water balance of
// every layer and of the column over a table of columns, ponded infiltration against the
// Green-Ampt solution of a published example and an independent Richards solution, and the
// pass limits.
#include "soil/layerhydraulics.h"
#include "tables/soiltable.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using torrix::HydraulicCell;
using torrix::HydraulicColumn;
using torrix::IterationLimits;
using torrix::IterationResult;

// Van Genuchten-Mualem parameters of one soil (every layer the same).
struct VanGenuchten {
  double thetaRes, thetaSat, alpha, n, ksat; // [-], [-], [1/m], [-], [m/s]
};

// Carsel and Parrish (1988), Water Resour. Res. 24(5), 755-769, table 3, silt loam: alpha
// 2.0 1/m, n 1.41, Ks 10.8 cm/d.
const VanGenuchten kSiltLoam{0.067, 0.45, 2.0, 1.41, 10.8 / 100.0 / 86400.0};

// One cell's column with the arrays the iteration works on, indexed 0..n.
struct Column {
  soil_table_entry soil{1};
  int n = 0;
  std::vector<double> z, ksat, theta0, theta, thetaIt, h, q, QI, src, snk, psi0, work;
  HydraulicCell cell;
  IterationLimits limits;

  Column(const VanGenuchten& vg, const std::vector<double>& thickness) {
    n = static_cast<int>(thickness.size());
    soil.AllocateLayers(n);
    soil.maxratio = 0.0;
    for (int k = 0; k <= n; ++k) {
      const auto i = static_cast<std::size_t>(k);
      soil.thickness[i] = k == 0 ? thickness[0] : thickness[i - 1];
      soil.theta_sat[i] = vg.thetaSat;
      soil.theta_res[i] = vg.thetaRes;
      soil.alpha[i] = vg.alpha;
      soil.Par_n[i] = vg.n;
      soil.Par_m[i] = 1.0 - 1.0 / vg.n;
      soil.Par_tau[i] = 0.5;
      soil.ksat[i] = vg.ksat;
      soil.BuildHydraulicTables(k);
    }
    const auto size = static_cast<std::size_t>(n) + 1;
    for (std::vector<double>* v :
         {&z, &ksat, &theta0, &theta, &thetaIt, &h, &q, &QI, &src, &snk, &psi0, &work})
      v->assign(size, 0.0);
    z[0] = 100.0;
    for (int k = 1; k <= n; ++k)
      z[At(k)] = z[At(k - 1)] - soil.thickness[At(k)];
    ksat = soil.ksat;
    cell.groundwaterLevel = n;
    cell.groundwaterDistance = z[At(n)] - z[0];
    cell.cellsize = 100.0;
  }
  static std::size_t At(int k) { return static_cast<std::size_t>(k); }
  double D(int k) const { return soil.thickness[At(k)]; }

  HydraulicColumn View() const {
    HydraulicColumn c;
    c.soil = &soil;
    c.n = n;
    c.d = soil.thickness.data();
    c.thetaSat = soil.theta_sat.data();
    c.thetaRes = soil.theta_res.data();
    c.ksat = ksat.data();
    c.z = z.data();
    c.maxratio = soil.maxratio;
    return c;
  }
  // Every layer at content value, heads in equilibrium with it (h[n] as the start state
  // leaves it).
  void SetContents(const std::vector<double>& values) {
    for (int k = 1; k <= n; ++k) {
      theta[At(k)] = values[At(k - 1)];
      h[At(k)] = (z[At(k - 1)] + z[At(k)]) / 2.0 - soil.SuctionFromTheta(k, theta[At(k)]);
    }
  }
  // One sub-step of tau [s] with input rate qIn [m/s]; the contents carry over.
  IterationResult Step(double qIn, double tau, int lowerBound = 1) {
    theta0 = theta;
    thetaIt = theta;
    return torrix::RichardsIteration(View(), cell, limits, qIn, tau, lowerBound, theta0.data(),
                                     theta.data(), thetaIt.data(), h.data(), q.data(), QI.data(),
                                     src.data(), snk.data(), psi0.data(), work.data());
  }
  double Water() const { // [m]
    double w = 0.0;
    for (int k = 1; k <= n; ++k)
      w += theta[At(k)] * D(k);
    return w;
  }
};

// Key-value lines of a file in tests/data/soil.
std::map<std::string, double> ReadValues(const std::string& name) {
  return torrix::test::ScriptValues("soil/" + name);
}

// Ponded infiltration: Chow, Maidment and Mays (1988), Applied Hydrology, McGraw-Hill, section
// 4.3, example 4.3.1: silt loam of table 4.3.1 (porosity 0.501, effective porosity 0.486,
// wetting-front suction 16.68 cm, K 0.65 cm/h), initial effective saturation 0.3, water ponded
// to a negligible depth: F = 3.17 cm after one hour (Green and Ampt 1911). A soil of van
// Genuchten-Mualem curves has the example's wetting-front suction when the integral of its
// relative conductivity over the suction from the initial content to saturation is 16.68 cm
// (Neuman 1976); tests/data/soil/greenampt.py gives alpha for the n of Carsel and Parrish's silt
// loam (1.41). Green-Ampt's sharp front overstates what such a gradual curve takes up: the
// Richards equation itself, solved for this soil on a 1 mm grid by the independent scheme of
// Celia et al. (1990) in tests/data/soil/richards_reference.py (which reproduces their own test
// problem), gives F = 2.79 cm. The iteration approaches that from above as the layers get
// thinner; at 1.25 mm layers it must lie within 7 % of it and within 10 % of Green-Ampt.
TEST(RichardsIteration, PondedInfiltrationApproachesTheRichardsSolution) {
  std::map<std::string, double> v = ReadValues("greenampt.txt");
  const double reference = ReadValues("richards_reference.txt")["F_richards_cm"];
  EXPECT_NEAR(v["F_cm"], 3.17, 0.005); // the script's Green-Ampt reproduces the example
  const VanGenuchten soil{v["theta_res"], v["theta_sat"], v["alpha"], v["n"], v["ksat"]};
  struct Case {
    double dz;  // layer thickness [m]
    double tau; // sub-step [s]
  };
  std::vector<double> error; // |F - reference| [cm]
  double F = 0.0;            // of the finest layers [cm]
  for (const Case& k : {Case{0.005, 30.0}, Case{0.0025, 5.0}, Case{0.00125, 1.0}}) {
    const int n = static_cast<int>(0.3 / k.dz + 0.5); // 30 cm: the front reaches 10 cm
    Column c(soil, std::vector<double>(static_cast<std::size_t>(n), k.dz));
    c.SetContents(std::vector<double>(static_cast<std::size_t>(n), v["theta_initial"]));
    const double start = c.Water();
    double infiltrated = 0.0; // [m]
    for (int s = 0; s < static_cast<int>(3600.0 / k.tau + 0.5); ++s) {
      c.Step(1e-3, k.tau); // far more than the soil takes: the surface stays ponded
      infiltrated -= c.q[0] * k.tau;
      ASSERT_LE(c.q[0], 0.0);
    }
    EXPECT_NEAR(c.Water() - start, infiltrated, 1e-12) << k.dz;
    F = infiltrated * 100.0;
    error.push_back(std::fabs(F - reference));
  }
  EXPECT_LT(error[1], error[0]);
  EXPECT_LT(error[2], error[1]);
  EXPECT_NEAR(F, reference, 0.07 * reference);
  EXPECT_NEAR(F, 3.17, 0.10 * 3.17);
}

// A soil whose relative conductivity is its content (theta_r 0, theta_s 1) and whose
// suction falls linearly from 1 m at theta 0 to 0 at theta 1: hand-checkable numbers.
soil_table_entry LinearSoil(int n) {
  soil_table_entry e(1);
  e.AllocateLayers(n);
  for (int k = 0; k <= n; ++k) {
    const auto i = static_cast<std::size_t>(k);
    e.theta_sat[i] = 1.0;
    e.theta_res[i] = 0.0;
    e.ksat[i] = 1.0;
    e.thickness[i] = 1.0;
    e.suctionPoints[i].assign(31, 0.0);
    e.thetaAtSuction[i].assign(31, 0.0);
    e.thetaForKrel[i].assign(31, 0.0);
    e.kRel[i].assign(31, 0.0);
    for (int j = 0; j <= 30; ++j) {
      const double theta = j == 0 ? 1.0 : 1.0 - (j - 1) / 29.0;
      const auto J = static_cast<std::size_t>(j);
      e.thetaForKrel[i][J] = theta;
      e.kRel[i][J] = theta;
    }
    // Suction points 1..30 over 0..1 m: the curve is linear between them.
    for (int j = 1; j <= 30; ++j) {
      const auto J = static_cast<std::size_t>(j);
      e.suctionPoints[i][J] = (j - 1) / 29.0;
      e.thetaAtSuction[i][J] = 1.0 - (j - 1) / 29.0;
    }
    e.thetaAtSuction[i][0] = 1.0;
  }
  return e;
}

TEST(LayerHydraulics, ConductivityBetweenLayers) {
  const soil_table_entry soil = LinearSoil(3);
  const std::vector<double> ksat{1.0, 1.0, 2.0, 4.0}, d{1.0, 1.0, 1.0, 1.0}, z{0, -1, -2, -3};
  HydraulicColumn column;
  column.soil = &soil;
  column.n = 3;
  column.d = d.data();
  column.ksat = ksat.data();
  column.z = z.data();
  struct Case {
    const char* what;
    double maxratio, G;
    int clay, k;
    double upper, lower, expected;
  };
  const Case cases[] = {
      // a = 0.9, b = 0.0001 raised to 0.9 / 100; next to the table the series mean of
      // Ka = 0.9 * 1 and Kb = 0.009 * 2 over two 1 m halves: 2 Ka Kb / (Ka + Kb).
      {"ratio limited, next to the table", 100.0, 2.0, 0, 1, 0.9, 0.0001,
       2.0 * 0.9 * 0.018 / (0.9 + 0.018)},
      {"no limit without maxratio", 0.0, 2.0, 0, 1, 0.9, 0.0001,
       2.0 * 0.9 * 0.0002 / (0.9 + 0.0002)},
      {"above the table the larger", 100.0, 3.5, 0, 1, 0.5, 0.4, 0.8},
      {"upper dry takes the lower", 100.0, 3.5, 0, 1, 0.0, 0.4, 0.8},
      {"saturated zone", 100.0, 1.0, 0, 2, 0.5, 0.5, 2.0},
      {"clay layer as upper", 100.0, 3.0, 2, 2, 0.5, 0.3, 1e-8 * 0.5},
      {"clay layer as lower", 100.0, 3.0, 2, 1, 0.5, 0.3, 1e-8 * 0.3},
      {"both dry", 100.0, 3.0, 0, 2, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    column.maxratio = c.maxratio;
    HydraulicCell cell;
    cell.groundwaterLevel = c.G;
    cell.clayLayer = c.clay;
    cell.kSatClay = 1e-8;
    EXPECT_NEAR(torrix::LayerConductivity(column, cell, c.k, c.upper, c.lower), c.expected,
                1e-12 * std::max(1.0, c.expected))
        << c.what;
  }
}

TEST(LayerHydraulics, TileDrainageNeedsAPositiveDistance) {
  const double nan = std::nan("");
  struct Case {
    double drainable, distance, expected;
  };
  // 2 kr ks d / L * cellsize / L with kr 0.5, ks 1e-5 m/s, d 0.3 m, cellsize 100 m, L 10 m.
  const Case cases[] = {{1e-4, 10.0, 3e-6}, {1e-6, 10.0, 1e-6},   {-1e-6, 10.0, 0.0},
                        {1e-4, 0.0, 0.0},   {1e-4, -5.0, 0.0},    {1e-4, -9999.0, 0.0},
                        {1e-4, nan, 0.0},   {1e-4, INFINITY, 0.0}};
  for (const Case& c : cases)
    EXPECT_NEAR(torrix::TileDrainage(c.drainable, 0.5, 1e-5, 0.3, c.distance, 100.0), c.expected,
                1e-18)
        << c.drainable << " " << c.distance;
}

TEST(LayerHydraulics, PermafrostAndAFrozenTop) {
  const std::vector<double> ks{0, 1e-5, 1e-5, 1e-5}, d{0, 0.1, 0.2, 0.3};
  std::vector<double> out(4);
  EXPECT_FALSE(
      torrix::PermafrostConductivities(3, ks.data(), d.data(), true, 0.25, 1e-9, out.data()));
  EXPECT_EQ(out, (std::vector<double>{1e-5, 1e-5, 1e-9, 1e-9}));
  EXPECT_FALSE(
      torrix::PermafrostConductivities(3, ks.data(), d.data(), false, 0.0, 1e-9, out.data()));
  EXPECT_EQ(out[3], 1e-5);
  EXPECT_TRUE(
      torrix::PermafrostConductivities(3, ks.data(), d.data(), true, 0.05, 1e-9, out.data()));

  // A frozen top caps an input of 1e-6 m/s at the reduced conductivity.
  Column c(kSiltLoam, {0.1, 0.2, 0.3});
  c.SetContents({0.3, 0.3, 0.3});
  c.cell.topFrozen = torrix::PermafrostConductivities(
      3, c.soil.ksat.data(), c.soil.thickness.data(), true, 0.05, 1e-9, c.ksat.data());
  c.limits.maxIterations = 1;
  c.Step(1e-6, 60.0);
  EXPECT_EQ(c.q[0], -1e-9);
}

TEST(LayerHydraulics, LimiterKeepsTheHeadsFromCrossing) {
  const soil_table_entry soil = LinearSoil(2);
  const std::vector<double> d{1.0, 0.1, 0.1}, z{0.0, -0.1, -0.2}, ts{1, 1, 1}, ks{1, 1, 1};
  HydraulicColumn column;
  column.soil = &soil;
  column.n = 2;
  column.d = d.data();
  column.thetaSat = ts.data();
  column.ksat = ks.data();
  column.z = z.data();
  std::vector<double> QI{0, 1e-6, 0};
  // Equal heads: any flux stands.
  const std::vector<double> flat{0, -0.5, -0.5};
  EXPECT_EQ(
      torrix::LimitLayerFlux(column, 0.5, 0.5, 0.0, -3e-3, 0.0, 100.0, 1, QI.data(), flat.data()),
      -3e-3);
  // Upper layer wetter (head higher): a downward flux that would make the lower layer the
  // wetter one is cut until the trial heads meet within 1 mm; the interflow by the same factor.
  const double thetaA = 0.6, thetaB = 0.4, tau = 100.0, q = -5e-4;
  const std::vector<double> h{0, -0.05 - (1 - thetaA), -0.15 - (1 - thetaB)};
  const double cut =
      torrix::LimitLayerFlux(column, thetaA, thetaB, 0.0, q, 0.0, tau, 1, QI.data(), h.data());
  EXPECT_LT(cut, 0.0);
  EXPECT_GT(cut, q);
  EXPECT_NEAR(QI[1] / 1e-6, cut / q, 1e-12);
  const double a = thetaA + (cut - QI[1]) * tau / 0.1;
  const double b = thetaB - cut * tau / 0.1;
  const double ha = -0.05 - (1 - a), hb = -0.15 - (1 - b);
  EXPECT_LE(hb, ha + 0.001);
  EXPECT_LE(std::fabs(hb - ha), 0.001 + 1e-12);
  // An upward flux that would overfill the upper layer is cut to its free space (equal heads
  // leave the cut as it is).
  std::vector<double> none{0, 0, 0};
  EXPECT_NEAR(
      torrix::LimitLayerFlux(column, 0.99, 0.5, 0.0, 1e-3, 0.0, 100.0, 1, none.data(), flat.data()),
      0.01 * 0.1 / 100.0, 1e-15);
}

// The limiter's bisection as it reads, every pass tried: what the limiter must return bit for
// bit, whatever short cut it takes.
double BisectedFlux(const HydraulicColumn& c, double thetaA, double thetaB, double qu, double qk,
                    double ql, double tau, int k, double* QI, const double* h) {
  const double da = c.d[k], db = c.d[k + 1];
  if (qk > 0.0 && thetaA + (qk - QI[k] - qu) * tau / da > c.thetaSat[k]) {
    const double rho = std::fabs((c.thetaSat[k] - thetaA) * da / tau) / qk;
    qk = rho < 1.0 ? qk * rho : 0.0;
  }
  if (h[k] == h[k + 1]) return qk;
  const bool down = h[k] > h[k + 1];
  const double zma = (c.z[k - 1] + c.z[k]) / 2.0, zmb = (c.z[k] + c.z[k + 1]) / 2.0;
  double ha = 0.0, hb = 0.0;
  auto crossed = [&](double flux, double interflow) {
    ha = zma - c.soil->SuctionFromTheta(k, thetaA + (flux - interflow - qu) * tau / da);
    hb = zmb - c.soil->SuctionFromTheta(k, thetaB + (ql - QI[k + 1] - flux) * tau / db);
    return down ? hb > ha + 0.001 : ha - 0.001 > hb;
  };
  bool state = crossed(qk, QI[k]);
  if (!state) return qk;
  const double q0 = qk, i0 = QI[k];
  double factor = 1.0, step = -0.5;
  for (int pass = 0; pass < 51; ++pass) {
    factor += step;
    qk = q0 * factor;
    QI[k] = i0 * factor;
    const bool now = crossed(qk, QI[k]);
    if (!now && std::fabs(hb - ha) <= 0.001) break;
    step /= 2.0;
    if (now != state) step = -step;
    state = now;
  }
  return qk;
}

// Over a day a thin top layer that takes the day's rain stands far above the next layer
// whatever flows between them: the bisection finds the heads crossed at every factor and ends
// at 2^-51 of the flux and of the interflow. The limiter returns the full bisection's flux and
// interflow bit for bit over a sweep of contents, fluxes through all three faces, interflow
// (below and above the flux, where the two trial heads no longer move one way), present heads
// in either order or a rounding apart, and sub-steps of an hour and a day.
TEST(LayerHydraulics, LimiterMatchesItsFullBisection) {
  Column c(kSiltLoam, {0.05, 0.1, 0.2});
  const HydraulicColumn view = c.View();
  const double smallest = std::ldexp(1.0, -51);
  auto head = [&](int k, double theta) {
    return (c.z[Column::At(k - 1)] + c.z[Column::At(k)]) / 2.0 - c.soil.SuctionFromTheta(1, theta);
  };
  {
    // Equilibrium heads a rounding apart (lower one higher), a small upward flux, 5 mm of rain.
    std::vector<double> h{0, head(1, 0.3), 0, 0};
    h[2] = std::nextafter(h[1], 1e9);
    std::vector<double> QI{0, 1e-9, 0, 0};
    const double cut = torrix::LimitLayerFlux(view, 0.3, 0.3, -0.005 / 86400.0, 2e-9, 0.0, 86400.0,
                                              1, QI.data(), h.data());
    EXPECT_EQ(cut, 2e-9 * smallest);
    EXPECT_EQ(QI[1], 1e-9 * smallest);
  }
  const double contents[] = {0.08, 0.2, 0.3, 0.4, 0.449};
  const double fluxes[] = {-1e-5, -3e-7, -1e-9, 0.0, 1e-9, 3e-7, 1e-5};
  const double above[] = {-2e-6, 0.0, 1e-7}, below[] = {-1e-6, 0.0, 1e-6};
  const double interflows[] = {0.0, 5e-10, 2e-5};
  const double taus[] = {3600.0, 86400.0};
  int smallestEnds = 0, cuts = 0, cases = 0;
  for (const double ta : contents)
    for (const double tb : contents)
      for (const double qk : fluxes)
        for (const double qu : above)
          for (const double ql : below)
            for (const double qi : interflows)
              for (const double tau : taus)
                for (const int order : {0, 1, 2}) {
                  std::vector<double> h{0, head(1, ta), head(2, tb), 0};
                  if (order == 1) std::swap(h[1], h[2]);
                  if (order == 2) h[2] = std::nextafter(h[1], h[1] > h[2] ? -1e9 : 1e9);
                  std::vector<double> QI{0, qi, 1e-9, 0}, QIplain = QI;
                  const double got =
                      torrix::LimitLayerFlux(view, ta, tb, qu, qk, ql, tau, 1, QI.data(), h.data());
                  const double want =
                      BisectedFlux(view, ta, tb, qu, qk, ql, tau, 1, QIplain.data(), h.data());
                  ++cases;
                  ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
                      << ta << " " << tb << " " << qk << " " << qu << " " << ql << " " << qi << " "
                      << tau << " " << order << ": " << got << " against " << want;
                  ASSERT_EQ(std::bit_cast<std::uint64_t>(QI[1]),
                            std::bit_cast<std::uint64_t>(QIplain[1]));
                  if (qk != 0.0 && got == qk * smallest) ++smallestEnds;
                  if (got != qk) ++cuts;
                }
  // The sweep reaches both ends of the bisection: fluxes cut to a meeting of the heads, and
  // fluxes cut to nothing by crossings that come from the other faces.
  EXPECT_GT(smallestEnds, cases / 20);
  EXPECT_GT(cuts - smallestEnds, cases / 20);
}

// Interflow leaves only a layer above the groundwater layer, wetter than field capacity, over
// a layer that conducts less: kr Ks d (channel density) min(tan beta, 1), at most the water
// above field capacity.
TEST(LayerHydraulics, InterflowOnlyAboveTheTableOverALessConductiveLayer) {
  Column c(kSiltLoam, {0.1, 0.1, 0.1, 0.1, 0.1});
  c.ksat = {0, 1e-5, 5e-6, 5e-6, 1e-6, 1e-6};
  const double fc = c.soil.ThetaFromSuction(1, torrix::kFieldCapacitySuction);
  const std::vector<double> theta{0, 0.44, 0.44, fc - 0.01, 0.44, 0.44};
  c.theta0 = c.thetaIt = theta;
  c.cell.groundwaterLevel = 4.0;
  c.cell.channelDensity = 0.01;
  c.cell.tanBeta = 3.0; // counts as 1
  for (int k = 1; k <= 5; ++k)
    c.h[Column::At(k)] = (c.z[Column::At(k - 1)] + c.z[Column::At(k)]) / 2.0 - 0.05;
  const double tau = 1.0; // short: the limiter leaves the fluxes alone
  torrix::ComputeFluxes(c.View(), c.cell, 0.0, tau, 1, c.src.data(), c.snk.data(), c.theta0.data(),
                        c.thetaIt.data(), c.h.data(), c.q.data(), c.QI.data());
  const double lateral = c.soil.RelConductivityFromTheta(1, 0.44, 1.0) * 1e-5 * 0.1 * 0.01;
  EXPECT_NEAR(c.QI[1], std::min(lateral, (0.44 - fc) * 0.1 / tau), 1e-20);
  EXPECT_GT(c.QI[1], 0.0);
  EXPECT_EQ(c.QI[2], 0.0); // the layer below conducts as well
  EXPECT_EQ(c.QI[3], 0.0); // drier than field capacity
  EXPECT_EQ(c.QI[4], 0.0); // the groundwater layer
  EXPECT_EQ(c.QI[5], 0.0); // below it
}

// The balance of every layer and of the column after one sub-step, over columns that reach
// every rule of the iteration.
TEST(RichardsIteration, LayerAndColumnBalancesClose) {
  const double nodata = -9999.0;
  struct Case {
    const char* what;
    std::vector<double> d, theta;
    double qIn;
    double G; // groundwater layer
    int clay = 0;
    double thaw = -1.0;     // thaw depth [m]; below 0: none
    double drainage = 0.0;  // tile spacing [m]
    bool drains = false;    // a drainage rate above 0 is expected
    bool zeroLayer = false; // contents may leave the bounds: nothing repairs them
  };
  const std::vector<double> d8{0.1, 0.1, 0.1, 0.3, 0.3, 0.3, 0.3, 0.3};
  const std::vector<double> wet{0.44, 0.44, 0.43, 0.42, 0.4, 0.4, 0.4, 0.4};
  const std::vector<double> sat{0.3, 0.33, 0.36, 0.45, 0.45, 0.45, 0.45, 0.45};
  const std::vector<Case> cases{
      {"wet", d8, wet, 2e-6, 8.0},
      {"dry", d8, std::vector<double>(8, 0.1), 5e-6, 8.0},
      {"dry, no input", d8, std::vector<double>(8, 0.1), 0.0, 8.0},
      {"saturated bottom", d8, sat, 1e-6, 4.0},
      {"zero-thickness layer",
       {0.1, 0.1, 0.0, 0.3, 0.3},
       {0.3, 0.3, 0.3, 0.3, 0.3},
       1e-6,
       5.0,
       0,
       -1.0,
       0.0,
       false,
       true},
      {"clay layer", d8, wet, 2e-6, 8.0, 3},
      {"permafrost below 0.35 m", d8, wet, 2e-6, 8.0, 0, 0.35},
      {"frozen top", d8, wet, 2e-6, 8.0, 0, 0.05},
      {"tile drainage", d8, sat, 1e-6, 4.0, 0, -1.0, 10.0, true},
      {"drainage distance 0", d8, sat, 1e-6, 4.0, 0, -1.0, 0.0},
      {"negative drainage distance", d8, sat, 1e-6, 4.0, 0, -1.0, -10.0},
      {"nodata drainage distance", d8, sat, 1e-6, 4.0, 0, -1.0, nodata},
  };
  for (const Case& k : cases) {
    Column c(kSiltLoam, k.d);
    // Conductivity falling with depth, so that interflow leaves the upper layers.
    for (int j = 1; j <= c.n; ++j)
      c.soil.ksat[Column::At(j)] = kSiltLoam.ksat * std::pow(0.7, j - 1);
    c.cell.topFrozen =
        torrix::PermafrostConductivities(c.n, c.soil.ksat.data(), c.soil.thickness.data(),
                                         k.thaw >= 0.0, k.thaw, 1e-9, c.ksat.data());
    c.SetContents(k.theta);
    c.cell.groundwaterLevel = k.G;
    c.cell.groundwaterDistance = c.z[Column::At(static_cast<int>(k.G) - 1)] - c.z[0] - 0.05;
    c.cell.clayLayer = k.clay;
    c.cell.kSatClay = 1e-9;
    c.cell.channelDensity = 0.002;
    c.cell.tanBeta = 0.2;
    c.cell.drainageLevel = 2;
    c.cell.drainageDistance = k.drainage;
    const double tau = 600.0;
    const IterationResult r = c.Step(k.qIn, tau);
    double gained = 0.0, lateral = 0.0;
    for (int j = 1; j <= c.n; ++j) {
      const auto J = Column::At(j);
      const double change = (c.theta[J] - c.theta0[J]) * c.D(j);
      const double fluxes = tau * (c.q[J] - c.q[J - 1] - c.QI[J] - c.snk[J] + c.src[J]);
      EXPECT_NEAR(change, fluxes, 1e-15) << k.what << " layer " << j;
      EXPECT_TRUE(std::isfinite(c.theta[J])) << k.what << " layer " << j;
      if (!k.zeroLayer) {
        EXPECT_LE(c.theta[J], c.soil.theta_sat[J] + 1e-12) << k.what << " layer " << j;
        EXPECT_GE(c.theta[J], c.soil.theta_res[J] - 1e-12) << k.what << " layer " << j;
      }
      gained += change;
      lateral += c.QI[J] * tau;
      EXPECT_GE(c.QI[J], 0.0) << k.what << " layer " << j;
    }
    EXPECT_EQ(c.q[Column::At(c.n)], 0.0) << k.what;
    EXPECT_NEAR(gained, -c.q[0] * tau - lateral, 1e-14) << k.what;
    EXPECT_GE(r.drainage, 0.0) << k.what;
    EXPECT_LE(r.drainage, c.QI[2]) << k.what;
    if (k.drains)
      EXPECT_GT(r.drainage, 0.0) << k.what;
    else
      EXPECT_EQ(r.drainage, 0.0) << k.what;
    EXPECT_GE(r.iterations, 1) << k.what;
  }
}

TEST(RichardsIteration, PassLimits) {
  Column c(kSiltLoam, {0.1, 0.1, 0.1, 0.3});
  c.SetContents({0.2, 0.2, 0.2, 0.2});
  c.limits.maxIterations = 1;
  EXPECT_EQ(c.Step(5e-6, 600.0).iterations, 1);
  c.SetContents({0.2, 0.2, 0.2, 0.2});
  c.limits.maxIterations = 100;
  c.limits.maxError = -1.0; // never met
  const IterationResult r = c.Step(5e-6, 600.0);
  EXPECT_EQ(r.iterations, 100);
  EXPECT_GE(r.lastChange, 0.0);
  // A one-layer column: no head, no boundary flux; only the surface flux acts.
  Column one(kSiltLoam, {0.2});
  one.SetContents({0.2});
  one.h[1] = -7.0;
  one.Step(1e-6, 600.0);
  EXPECT_EQ(one.h[1], -7.0);
  EXPECT_EQ(one.q[0], -1e-6);
  EXPECT_NEAR(one.theta[1], 0.2 + 1e-6 * 600.0 / 0.2, 1e-15);
}

} // namespace
