// The Darcy flux between layers on van Genuchten-Mualem soils: the soil table's look-ups and
// the flux kernel against tests/data/soil/vangenuchten_darcy.txt (closed forms, written by the
// Python script next to it), and a column at hydrostatic equilibrium that must not move.
#include "soil/layerupdate.h"
#include "soil/soilflux.h"
#include "tables/soiltable.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct SoilParameters {
  double thetaRes, thetaSat, alpha, n, ksat;
};

void SetLayer(soil_table_entry& e, int layer, const SoilParameters& p, double thickness) {
  e.thickness[layer] = thickness;
  e.theta_res[layer] = p.thetaRes;
  e.theta_sat[layer] = p.thetaSat;
  e.alpha[layer] = p.alpha;
  e.Par_n[layer] = p.n;
  e.Par_m[layer] = 1.0 - 1.0 / p.n;
  e.Par_tau[layer] = 0.5;
  e.ksat[layer] = p.ksat;
  e.BuildHydraulicTables(layer);
}

// Conductivity of a layer at its content [m/s].
double Conductivity(const soil_table_entry& e, int layer, double theta) {
  return e.ksat[layer] * e.RelConductivityFromTheta(layer, theta, e.theta_sat[layer]);
}

TEST(VanGenuchtenDarcy, AgainstClosedForms) {
  std::istringstream in(
      torrix::test::ReadFile(torrix::test::DataFile("soil/vangenuchten_darcy.txt")));
  std::map<std::string, SoilParameters> soils;
  int cases = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "soil") {
      std::string name;
      SoilParameters p{};
      words >> name >> p.thetaRes >> p.thetaSat >> p.alpha >> p.n >> p.ksat;
      soils[name] = p;
    } else if (kind == "case") {
      std::string up, low;
      double dzUp, dzLow, zUp, zLow, psiUp, psiLow, thetaUp, thetaLow, kUp, kLow, q;
      words >> up >> low >> dzUp >> dzLow >> zUp >> zLow >> psiUp >> psiLow >> thetaUp >>
          thetaLow >> kUp >> kLow >> q;
      ASSERT_TRUE(words) << line;
      soil_table_entry e;
      e.AllocateLayers(2);
      SetLayer(e, 1, soils.at(up), dzUp);
      SetLayer(e, 2, soils.at(low), dzLow);
      const double t1 = e.ThetaFromSuction(1, psiUp), t2 = e.ThetaFromSuction(2, psiLow);
      EXPECT_NEAR(t1, thetaUp, 1e-14) << line;
      EXPECT_NEAR(t2, thetaLow, 1e-14) << line;
      const double k1 = Conductivity(e, 1, t1), k2 = Conductivity(e, 2, t2);
      EXPECT_NEAR(k1, kUp, 1e-10 * kUp) << line;
      EXPECT_NEAR(k2, kLow, 1e-10 * kLow) << line;
      const double hUp = zUp - e.SuctionFromTheta(1, t1);
      const double hLow = zLow - e.SuctionFromTheta(2, t2);
      const double flux = torrix::DarcyFlux((k1 + k2) / 2.0, hUp, hLow, dzUp, dzLow);
      EXPECT_NEAR(flux, q, 1e-10 * std::fabs(q)) << line;
      ++cases;
    }
  }
  EXPECT_EQ(cases, 6);
}

// Five loam layers of 0.2 m above a water table at the bottom of the column (height 0): each
// layer holds the content of the suction equal to the height of its centre, so the hydraulic
// head is 0 everywhere.
struct EquilibriumColumn {
  static constexpr int n = 5;
  soil_table_entry e;
  std::vector<double> dz = std::vector<double>(n + 1, 0.2);
  std::vector<double> theta = std::vector<double>(n + 1, 0.0);
  std::vector<double> centre = std::vector<double>(n + 1, 0.0);
  EquilibriumColumn() {
    e.AllocateLayers(n);
    dz[0] = 0.0;
    for (int k = 1; k <= n; ++k) {
      SetLayer(e, k, {0.078, 0.43, 3.6, 1.56, 24.96 / 100.0 / 86400.0}, 0.2);
      centre[k] = 1.0 - 0.2 * k + 0.1;
      theta[k] = e.ThetaFromSuction(k, centre[k]);
    }
  }
  // Fluxes through the layer boundaries: none at the surface (no input, no evaporation) and
  // none at the bottom (the water table).
  std::vector<double> Fluxes(std::vector<double>* conductivity) const {
    std::vector<double> q(n + 1, 0.0);
    conductivity->assign(n + 1, 0.0);
    for (int k = 1; k < n; ++k) {
      const double hUp = centre[k] - e.SuctionFromTheta(k, theta[k]);
      const double hLow = centre[k + 1] - e.SuctionFromTheta(k + 1, theta[k + 1]);
      (*conductivity)[k] =
          (Conductivity(e, k, theta[k]) + Conductivity(e, k + 1, theta[k + 1])) / 2;
      q[k] = torrix::DarcyFlux((*conductivity)[k], hUp, hLow, dz[k], dz[k + 1]);
    }
    return q;
  }
};

TEST(VanGenuchtenDarcy, HydrostaticColumnDoesNotMove) {
  EquilibriumColumn c;
  std::vector<double> K;
  std::vector<double> q = c.Fluxes(&K);
  for (int k = 1; k < c.n; ++k)
    EXPECT_LE(std::fabs(q[k]), 1e-14 * K[k]) << "boundary " << k;

  // The layer update keeps every content, and the iteration sees no change.
  std::vector<double> none(c.n + 1, 0.0), thetaNew(c.n + 1, 0.0), it = c.theta, avg(c.n + 1);
  std::vector<double> sat(c.n + 1, 0.43), res(c.n + 1, 0.078);
  const torrix::SoilLayers layers{c.n, c.dz.data(), sat.data(), res.data()};
  torrix::LayerExchange x{q.data(), none.data(), none.data(), none.data(), 0.0, 0.0};
  const torrix::ColumnCoupling coupling{0, 0, false, false};
  EXPECT_EQ(
      torrix::UpdateLayerContents(10, coupling, layers, c.theta.data(), thetaNew.data(), x, 3600.0),
      torrix::LayerUpdateStatus::kDone);
  for (int k = 1; k <= c.n; ++k)
    EXPECT_NEAR(thetaNew[k], c.theta[k], 1e-15) << k;
  long long relaxation = 0;
  EXPECT_LE(torrix::MaxContentChange(1, coupling, layers, c.theta.data(), it.data(), avg.data(), x,
                                     relaxation, 3600.0),
            1e-15);
}

TEST(VanGenuchtenDarcy, WetterTopDrainsDownwards) {
  EquilibriumColumn c;
  c.theta[1] += 0.02;
  std::vector<double> K;
  const std::vector<double> q = c.Fluxes(&K);
  EXPECT_LT(q[1], 0.0);
  for (int k = 2; k < c.n; ++k)
    EXPECT_LE(std::fabs(q[k]), 1e-14 * K[k]) << "boundary " << k;
}

} // namespace
