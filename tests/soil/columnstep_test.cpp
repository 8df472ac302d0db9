// The column step of one cell: its water balance over a year of the example basin's forcing
// for every soil class of the example, and the pieces with numbers worked out by hand (pond
// overflow, snow runoff, cell sub-steps, base flow in and out, a full column).
//
// The Richards iteration is handed in. Two simple iterations stand in for it here, both
// keeping the balance of every layer exactly: a surface that takes no water, and gravity
// drainage limited by the free pore space below (with interflow above the groundwater layer).
#include "soil/columnstep.h"
#include "soil/layerhydraulics.h"
#include "tables/soiltable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::ColumnFluxes;
using torrix::ColumnInput;
using torrix::ColumnState;
using torrix::ColumnWork;
using torrix::LanduseLayerInput;
using torrix::RichardsColumn;
using torrix::RichardsOutcome;

std::size_t At(int k) {
  return static_cast<std::size_t>(k);
}

// No water crosses the surface or a layer boundary.
class ClosedColumn : public torrix::ColumnIteration {
public:
  RichardsOutcome Iterate(RichardsColumn&) const override { return {0, 0, 0, 1, 0}; }
};

// Gravity drainage: layer k passes min(K(theta) dt, its water above theta_res, the room left
// below) to layer k + 1, and above the groundwater layer 5 % of its water above field capacity
// leaves as interflow; the surface takes what layer 1 has room for.
class GravityDrainage : public torrix::ColumnIteration {
public:
  RichardsOutcome Iterate(RichardsColumn& c) const override {
    const int n = c.layers.n;
    const double* dz = c.layers.dz;
    const double* ts = c.layers.thetaSat;
    const double* tr = c.layers.thetaMin;
    std::vector<double> down(At(n) + 1, 0.0), lateral(At(n) + 1, 0.0);
    const int G = static_cast<int>(c.groundwaterLevel);
    for (int k = n; k >= 1; --k) {
      const double fc = c.soil->ThetaFromSuction(k, torrix::kFieldCapacitySuction);
      lateral[At(k)] = k < G ? 0.05 * std::max(0.0, c.theta[k] - fc) * dz[k] : 0.0;
      if (k == n) continue;
      const double room =
          (ts[k + 1] - c.theta[k + 1]) * dz[k + 1] + down[At(k + 1)] + lateral[At(k + 1)];
      const double available = std::max(0.0, (c.theta[k] - tr[k]) * dz[k] - lateral[At(k)]);
      const double K = c.soil->ksat[At(k)] * c.soil->RelConductivityFromTheta(k, c.theta[k], 1.0);
      down[At(k)] = std::max(0.0, std::min({K * c.dt, available, std::max(0.0, room)}));
    }
    const double room1 = (ts[1] - c.theta[1]) * dz[1] + down[1] + lateral[1];
    const double infiltration = std::max(0.0, std::min(c.qIn * c.dt, room1));
    c.q[0] = -infiltration / c.dt;
    for (int k = 1; k <= n; ++k) {
      c.q[k] = -down[At(k)] / c.dt;
      c.QI[k] = lateral[At(k)] / c.dt;
    }
    for (int k = 1; k <= n; ++k)
      c.theta[k] = c.theta0[k] + (c.q[k] - c.q[k - 1] - c.QI[k]) * c.dt / dz[k];
    return {0, 0, 0, 1, 0};
  }
};

// A soil of n layers with the van Genuchten-Mualem parameters of one class.
struct SoilClass {
  std::string name;
  double thetaRes, thetaSat, alpha, n, ksat; // alpha [1/m], ksat [m/s]
};

soil_table_entry MakeSoil(const SoilClass& c, const std::vector<double>& thickness) {
  soil_table_entry soil;
  const int n = static_cast<int>(thickness.size());
  soil.AllocateLayers(n);
  for (int k = 0; k <= n; ++k) {
    soil.thickness[At(k)] = k == 0 ? 0.0 : thickness[At(k - 1)];
    soil.theta_sat[At(k)] = c.thetaSat;
    soil.theta_res[At(k)] = c.thetaRes;
    soil.alpha[At(k)] = c.alpha;
    soil.Par_n[At(k)] = c.n;
    soil.Par_m[At(k)] = 1.0 - 1.0 / c.n;
    soil.Par_tau[At(k)] = 0.5;
    soil.ksat[At(k)] = c.ksat;
    soil.BuildHydraulicTables(k);
  }
  soil.EvapMaxDepth = 0.2;
  soil.maxratio = 100.0;
  soil.PMacroThresh = 2e-6;
  soil.MacroCapacity = 5e-6;
  soil.MacroDepth = 0.5;
  soil.CapacityRedu = 0.8;
  return soil;
}

std::vector<SoilClass> ExampleSoilClasses() {
  std::ifstream in(std::string(TORRIX_EXAMPLES) + "/basin/soil_classes.csv");
  std::vector<SoilClass> classes;
  std::string line;
  std::getline(in, line); // header
  while (std::getline(in, line)) {
    std::replace(line.begin(), line.end(), ',', ';');
    std::istringstream words(line);
    SoilClass c;
    std::getline(words, c.name, ';');
    char sep = 0;
    double alphaPerCm = 0, ksCmPerDay = 0;
    words >> c.thetaRes >> sep >> c.thetaSat >> sep >> alphaPerCm >> sep >> c.n >> sep >>
        ksCmPerDay;
    c.alpha = alphaPerCm * 100.0;
    c.ksat = ksCmPerDay / 100.0 / 86400.0;
    classes.push_back(c);
  }
  return classes;
}

// Daily values of the first station of a station file of the example, one year.
std::vector<double> FirstStation(const std::string& file) {
  std::ifstream in(std::string(TORRIX_EXAMPLES) + "/basin/" + file);
  std::vector<double> values;
  std::string line;
  for (int i = 0; i < 4; ++i)
    std::getline(in, line);
  while (std::getline(in, line) && values.size() < 366) {
    std::istringstream words(line);
    double y, m, d, h, v;
    if (words >> y >> m >> d >> h >> v) values.push_back(v);
  }
  return values;
}

// One cell: soil, land use, state arrays and the balance bookkeeping.
struct Cell {
  soil_table_entry soil;
  std::vector<LanduseLayerInput> landuse;
  std::vector<double> theta, h, q, z;
  ColumnState state;
  ColumnInput in;

  Cell(const SoilClass& c, const std::vector<double>& thickness, double wetness)
      : soil(MakeSoil(c, thickness)) {
    const int n = static_cast<int>(thickness.size());
    theta.assign(At(n) + 1, 0.0);
    h.assign(At(n) + 1, 0.0);
    q.assign(At(n) + 1, 0.0);
    z.assign(At(n) + 1, 500.0);
    for (int k = 1; k <= n; ++k) {
      z[At(k)] = z[At(k - 1)] - thickness[At(k - 1)];
      theta[At(k)] = c.thetaRes + wetness * (c.thetaSat - c.thetaRes);
      h[At(k)] = (z[At(k - 1)] + z[At(k)]) / 2.0;
    }
    landuse.resize(3);
    for (int j = 1; j <= 2; ++j) {
      LanduseLayerInput& L = landuse[At(j)];
      L.present = true;
      L.uptake = {1.0, 0.95, 0.0};
      L.HReduDry = 30.0;
      L.rootDepth = j == 1 ? 0.6 : 0.3;
      L.vegetationCover = j == 1 ? 0.7 : 0.5;
    }
    state.theta = theta.data();
    state.h = h.data();
    state.q = q.data();
    state.z = z.data();
    const torrix::SoilLayers layers{n, soil.thickness.data(), soil.theta_sat.data(),
                                    soil.theta_res.data()};
    state.groundwaterLevel = torrix::GroundwaterLayer(layers, theta.data());
    state.thetaInGwLevel = soil.ThetaFromSuction(static_cast<int>(state.groundwaterLevel),
                                                 torrix::kFieldCapacitySuction);
    state.groundwaterDistance = -1.5;
    in.soil = &soil;
    in.n = n;
    in.stepSeconds = 3600.0;
    in.landuse = &landuse;
    in.kelsqlat = 1.0;
    in.qbReduction = 0.05;
    in.subStepCount = 1;
    in.cellsize = 100.0;
    in.tangensBeta = 0.1;
    in.channelNetworkDensity = 0.002;
  }

  // Water of the layers and the pond [mm].
  double Storage() const {
    double s = state.pond;
    for (int k = 1; k <= in.n; ++k)
      s += theta[At(k)] * soil.thickness[At(k)] * 1000.0;
    return s;
  }
};

// input = change of storage + direct flow + interflow + base flow + evapotranspiration + what
// the groundwater model drew.
double Imbalance(double input, double before, double after, const ColumnFluxes& f) {
  return input - (after - before) - f.directflow - f.interflow - f.baseflow -
         f.realTranspiration[0] - f.groundwaterExchange;
}

TEST(ColumnStep, BalanceClosesEveryHourOfAYearForEveryExampleSoil) {
  const std::vector<double> rain = FirstStation("precipitation.dat");
  const std::vector<double> temperature = FirstStation("temperature.dat");
  ASSERT_EQ(rain.size(), 366u);
  ASSERT_EQ(temperature.size(), 366u);
  const std::vector<SoilClass> classes = ExampleSoilClasses();
  ASSERT_EQ(classes.size(), 4u);
  // The column's options in turn: plain, ponding with silting-up into the pond and a snow
  // cover, dynamic sub-steps with silting-up to direct flow and inflow from the groundwater.
  struct Variant {
    const char* name;
    bool ponding;
    int siltingUpKind;
    double snow;
    torrix::SubStepMethod method;
    double qbReduction;
    double exchange; // with the groundwater model: its rate, alternating in sign by day [m/s]
  } variants[] = {
      {"plain", false, -1, 0.0, torrix::SubStepMethod::kFixed, 0.05, 0.0},
      {"pond", true, 1, 50.0, torrix::SubStepMethod::kFixed, 0.05, 0.0},
      {"dynamic", false, 0, 0.0, torrix::SubStepMethod::kDynamic, -0.02, 0.0},
      {"surface store", false, 1, 20.0, torrix::SubStepMethod::kDynamic, 0.2, 0.0},
      {"groundwater model", false, -1, 0.0, torrix::SubStepMethod::kDynamic, 0.0, 2e-8},
      {"groundwater model, pond", true, -1, 0.0, torrix::SubStepMethod::kFixed, 0.0, 5e-8},
  };
  const std::vector<double> thickness{0.05, 0.1, 0.1, 0.15, 0.2, 0.2, 0.3, 0.4, 0.5, 1.0};
  const GravityDrainage gravity;
  const torrix::HydraulicIteration model;
  for (const torrix::ColumnIteration* iteration :
       std::vector<const torrix::ColumnIteration*>{&gravity, &model})
    for (const SoilClass& c : classes)
      for (const Variant& v : variants) {
        Cell cell(c, thickness, 0.5);
        cell.in.ponding = v.ponding;
        cell.in.maxPonding = 15.0;
        cell.in.siltingUpKind = v.siltingUpKind;
        cell.in.snowStorage = v.snow;
        cell.in.snowRunoffFraction = 0.3;
        cell.in.method = v.method;
        cell.in.minStep = 300.0;
        cell.in.qbReduction = v.qbReduction;
        cell.in.conceptualBaseflow = v.exchange == 0.0;
        cell.in.groundwaterModel = v.exchange != 0.0;
        ColumnWork work(cell.in.n, 2);
        double worst = 0.0, rainTotal = 0.0, outTotal = 0.0;
        for (int day = 0; day < 366; ++day)
          for (int hour = 0; hour < 24; ++hour) {
            cell.in.waterInput = rain[At(day)] / 24.0;
            const double pet = std::max(0.0, 0.2 * temperature[At(day)]) / 24.0;
            cell.in.potentialEvaporation = 0.3 * pet;
            cell.in.landuse->at(1).potentialTranspiration = 0.6 * pet;
            cell.in.landuse->at(2).potentialTranspiration = 0.4 * pet;
            cell.in.siltingUp = v.siltingUpKind >= 0 && hour == 12 ? 2.0 : 0.0;
            cell.in.groundwaterExchange = day % 3 == 0 ? -4.0 * v.exchange : v.exchange;
            const double input = cell.in.waterInput + cell.in.siltingUp;
            const double before = cell.Storage();
            const ColumnFluxes f = torrix::ComputeColumn(cell.in, cell.state, work, *iteration);
            const double miss = Imbalance(input, before, cell.Storage(), f);
            worst = std::max(worst, std::abs(miss));
            ASSERT_EQ(f.layersBelowResidual, 0)
                << c.name << ", " << v.name << ", day " << day << ", hour " << hour;
            rainTotal += input;
            outTotal += f.directflow + f.interflow + f.baseflow + f.realTranspiration[0] +
                        f.groundwaterExchange;
            ASSERT_LE(std::abs(miss), 1e-9)
                << c.name << ", " << v.name << ", day " << day << ", hour " << hour;
          }
        EXPECT_GT(rainTotal, 100.0) << c.name;
        EXPECT_GT(outTotal, 0.0) << c.name << ", " << v.name;
      }
}

// Root uptake and soil evaporation in a daily step on the example's loam (theta_res 0.078):
// the layers give their water down to the residual content and no further, whatever the
// demand, the land-use layers or the cell sub-steps; the water the layers lose is the
// transpiration and soil evaporation booked. The iteration moves no water, so the uptake alone
// changes the contents. Expected amounts by hand: a layer of 0.1 m at theta_res + x holds
// x * 100 mm above its residual content.
TEST(ColumnStep, UptakeStopsAtTheResidualContent) {
  const SoilClass loam{"loam", 0.078, 0.43, 3.6, 1.56, 2.9e-6};
  const ClosedColumn closed;
  constexpr double kAny = -1.0; // not checked
  struct Case {
    const char* name;
    double theta1;    // start content of layer 1 (the others 0.30) [-]
    double PT, PE;    // potential transpiration of each land-use layer, soil evaporation [mm]
    int landuse;      // land-use layers present (1 or 2)
    bool dynamic;     // dynamic cell sub-steps (with 1 mm of input that runs off: 3)
    double loss1;     // water layer 1 loses [mm]
    double evaporate; // soil evaporation [mm]
    int below;        // layer sub-steps found below theta_res
  } cases[] = {
      // Dry stress (f = 0.001 / (theta at 30 m - 0.078), about 0.04) still asks about 0.5 mm
      // of the 0.1 mm layer 1 holds: the roots take 0.1 mm, nothing is left to evaporate.
      {"roots empty a layer to its residual content", 0.079, 20.0, 5.0, 1, false, 0.1, 0.0, 0},
      // Roots ask about 0.34 of the 0.4 mm; the evaporation weighed before the uptake (0.3 of
      // 0.4 mm with VCF 0.7) is cut to what is left.
      {"evaporation takes what the roots left", 0.082, 3.1, 5.0, 1, false, 0.4, kAny, 0},
      {"no potential soil evaporation, stressed roots", 0.09, 20.0, 0.0, 1, false, kAny, 0.0, 0},
      {"two vegetation layers on one dry layer", 0.079, 20.0, 5.0, 2, false, 0.1, 0.0, 0},
      {"cell sub-steps", 0.080, 20.0, 5.0, 1, true, 0.2, 0.0, 0},
      // A start content below theta_res (an old state) neither gains nor loses water, and is
      // counted.
      {"layer below its residual content", 0.07, 20.0, 5.0, 1, false, 0.0, 0.0, 1},
      {"layer at its residual content", 0.078, 20.0, 5.0, 1, false, 0.0, 0.0, 0},
  };
  for (const Case& t : cases) {
    Cell cell(loam, {0.1, 0.1, 0.1, 0.3, 0.3}, 0.5);
    cell.in.stepSeconds = 86400.0;
    cell.in.qbReduction = 0.0;
    cell.in.method = t.dynamic ? torrix::SubStepMethod::kDynamic : torrix::SubStepMethod::kFixed;
    cell.in.waterInput = t.dynamic ? 1.0 : 0.0;
    cell.soil.MacroCapacity = 0.0;
    cell.soil.EvapMaxDepth = 0.1;
    for (int k = 1; k <= 5; ++k)
      cell.theta[At(k)] = k == 1 ? t.theta1 : 0.30;
    cell.state.groundwaterLevel = 5.0;
    cell.state.thetaInGwLevel = 0.30;
    for (int j = 1; j <= 2; ++j) {
      LanduseLayerInput& L = cell.landuse[At(j)];
      L.present = j <= t.landuse;
      L.rootDepth = 0.1;
      L.vegetationCover = 0.7;
      L.potentialTranspiration = t.PT;
    }
    cell.in.potentialEvaporation = t.PE;
    const std::vector<double> start = cell.theta;
    ColumnWork work(5, 2);
    const ColumnFluxes f = torrix::ComputeColumn(cell.in, cell.state, work, closed);
    if (t.dynamic) {
      EXPECT_EQ(f.substeps, 3) << t.name;
    }
    double lost = 0.0; // [mm]
    for (int k = 1; k <= 5; ++k) {
      EXPECT_GE(cell.theta[At(k)], std::min(start[At(k)], 0.078)) << t.name << ", layer " << k;
      lost += (start[At(k)] - cell.theta[At(k)]) * cell.soil.thickness[At(k)] * 1000.0;
    }
    const double loss1 = (start[1] - cell.theta[1]) * 100.0;
    if (t.loss1 != kAny) {
      EXPECT_NEAR(loss1, t.loss1, 1e-12) << t.name;
    }
    if (t.evaporate != kAny) {
      EXPECT_EQ(f.realEvaporation, t.evaporate) << t.name;
    } else {
      EXPECT_GT(f.realEvaporation, 0.0) << t.name;
    }
    // The water taken is what was booked: transpiration of each vegetation layer plus the
    // soil evaporation.
    double transpired = 0.0;
    for (int j = 1; j <= 2; ++j)
      transpired += f.realTranspiration[At(j)];
    EXPECT_NEAR(f.realTranspiration[0], transpired + f.realEvaporation, 1e-12) << t.name;
    EXPECT_NEAR(lost, f.realTranspiration[0], 1e-12) << t.name;
    EXPECT_EQ(f.layersBelowResidual, t.below * f.substeps) << t.name;
  }
}

TEST(ColumnStep, SurfaceWaterCases) {
  const SoilClass loam{"loam", 0.078, 0.43, 3.6, 1.56, 2.9e-6};
  const ClosedColumn closed;
  const GravityDrainage drains;
  struct Case {
    const char* name;
    const torrix::ColumnIteration* iteration;
    double input;      // [mm]
    double maxPond;    // [mm]; 0 no ponding
    double snow;       // [mm]
    double directflow; // expected [mm]
    double pond;       // expected [mm]
  } cases[] = {
      // All water stands in the pond up to its capacity; the rest runs off.
      {"pond within capacity", &closed, 12.0, 20.0, 0.0, 0.0, 12.0},
      {"pond overflows", &closed, 30.0, 20.0, 0.0, 10.0, 20.0},
      {"no pond, closed surface", &closed, 7.0, 0.0, 0.0, 7.0, 0.0},
      // 30 % of the input runs off over the snow, the dry soil takes the rest.
      {"snow cover above 10 mm", &drains, 1.0, 0.0, 10.5, 0.3, 0.0},
      {"snow cover of exactly 10 mm", &drains, 1.0, 0.0, 10.0, 0.0, 0.0},
  };
  for (const Case& t : cases) {
    Cell cell(loam, {0.1, 0.2, 0.3}, 0.1);
    for (LanduseLayerInput& L : cell.landuse)
      L.present = false;
    cell.in.waterInput = t.input;
    cell.in.ponding = t.maxPond > 0.0;
    cell.in.maxPonding = t.maxPond;
    cell.in.snowStorage = t.snow;
    cell.in.snowRunoffFraction = 0.3;
    cell.in.qbReduction = 0.0;
    cell.soil.MacroCapacity = 0.0;
    ColumnWork work(3, 2);
    const ColumnFluxes f = torrix::ComputeColumn(cell.in, cell.state, work, *t.iteration);
    EXPECT_NEAR(f.directflow, t.directflow, 1e-12) << t.name;
    EXPECT_NEAR(cell.state.pond, t.pond, 1e-12) << t.name;
    if (t.maxPond > 0.0) {
      EXPECT_EQ(f.infiltrationExcess, 0.0) << t.name;
    }
  }
}

// One row's work arrays keep contents of the last cell's soil and dry-stress suction: cells of
// other soils and land-use suctions in turn must get the bits of fresh work arrays.
TEST(ColumnStep, WorkArraysSharedByCellsOfOtherSoilsGiveTheSameBits) {
  const std::vector<SoilClass> classes = ExampleSoilClasses();
  ASSERT_GE(classes.size(), 2u);
  const std::vector<double> thickness{0.1, 0.2, 0.3, 0.4};
  std::vector<std::unique_ptr<Cell>> shared, fresh;
  for (int i = 0; i < 4; ++i)
    for (std::vector<std::unique_ptr<Cell>>* cells : {&shared, &fresh}) {
      cells->push_back(std::make_unique<Cell>(classes[At(i % 2)], thickness, i < 2 ? 0.4 : 0.7));
      cells->back()->landuse[1].HReduDry = i < 2 ? 30.0 : 80.0;
    }
  const std::vector<double> start = shared[0]->theta;
  const torrix::HydraulicIteration model;
  ColumnWork work(4, 2);
  for (int hour = 0; hour < 48; ++hour)
    for (std::size_t i = 0; i < shared.size(); ++i) {
      for (Cell* cell : {shared[i].get(), fresh[i].get()}) {
        cell->in.waterInput = hour % 12 == 0 ? 4.0 : 0.0;
        cell->in.potentialEvaporation = 0.05;
        cell->landuse[1].potentialTranspiration = 0.1;
        cell->landuse[2].potentialTranspiration = 0.05;
      }
      const ColumnFluxes a = torrix::ComputeColumn(shared[i]->in, shared[i]->state, work, model);
      ColumnWork own(4, 2);
      const ColumnFluxes b = torrix::ComputeColumn(fresh[i]->in, fresh[i]->state, own, model);
      ASSERT_EQ(shared[i]->theta, fresh[i]->theta) << "cell " << i << ", hour " << hour;
      ASSERT_EQ(a.realTranspiration, b.realTranspiration) << "cell " << i << ", hour " << hour;
      ASSERT_EQ(a.interflow, b.interflow);
      ASSERT_EQ(a.baseflow, b.baseflow);
      ASSERT_EQ(a.directflow, b.directflow);
    }
  // The steps moved water: the comparison is not between untouched columns.
  EXPECT_NE(shared[0]->theta, start);
}

TEST(ColumnStep, BaseFlowOutOfAndIntoTheColumn) {
  const SoilClass sand{"sand", 0.05, 0.40, 7.5, 1.89, 1.2e-5};
  const ClosedColumn closed;
  // Out: exp(distance kelsqlat) times the reduction factor, all of it above field capacity.
  {
    Cell cell(sand, {0.2, 0.3, 0.5}, 0.9);
    for (LanduseLayerInput& L : cell.landuse)
      L.present = false;
    cell.state.groundwaterDistance = -0.8;
    cell.in.kelsqlat = 1.5;
    cell.in.qbReduction = 0.4;
    ColumnWork work(3, 2);
    const double before = cell.Storage();
    const ColumnFluxes f = torrix::ComputeColumn(cell.in, cell.state, work, closed);
    EXPECT_NEAR(f.baseflow, 0.4 * std::exp(-0.8 * 1.5), 1e-12);
    EXPECT_NEAR(before - cell.Storage(), f.baseflow, 1e-9);
  }
  // In, more than the free pore space: the column fills, the rest returns as direct flow,
  // and a full column has its table at the surface in layer 1.
  {
    Cell cell(sand, {0.2, 0.3, 0.5}, 0.9);
    for (LanduseLayerInput& L : cell.landuse)
      L.present = false;
    cell.state.groundwaterDistance = 0.0;
    cell.in.kelsqlat = 1.0;
    cell.in.qbReduction = -200.0;
    ColumnWork work(3, 2);
    const double freeSpace = 0.1 * (0.40 - 0.05) * 1.0 * 1000.0; // [mm]
    const double before = cell.Storage();
    const ColumnFluxes f = torrix::ComputeColumn(cell.in, cell.state, work, closed);
    EXPECT_NEAR(f.baseflow, -200.0, 1e-9);
    EXPECT_NEAR(cell.Storage() - before, freeSpace, 1e-9);
    EXPECT_NEAR(f.directflow, 200.0 - freeSpace, 1e-9);
    EXPECT_EQ(cell.state.groundwaterLevel, 1.0);
    EXPECT_EQ(cell.state.groundwaterDistance, 0.0);
  }
  // The groundwater model's rate takes the conceptual base flow's place: drawn from above field
  // capacity, or brought in. Brought water the column cannot hold reaches the river as base
  // flow (the aquifer exfiltrating), not as direct flow.
  struct GroundwaterCase {
    const char* name;
    double rate;                                        // [m/s], positive drawn from the column
    double exchange, baseflow, directflow, storageGain; // [mm]
  };
  const double hour = 3600.0;
  const double freeSpace = 0.1 * (0.40 - 0.05) * 1.0 * 1000.0; // [mm], as above
  const GroundwaterCase cases[] = {
      {"drawn", 1e-6, 3.6, 0.0, 0.0, -3.6},
      {"brought, held", -5e-6, -18.0, 0.0, 0.0, 18.0},
      {"brought, more than the pore space", -0.1 / hour, -100.0, 100.0 - freeSpace, 0.0, freeSpace},
  };
  for (const GroundwaterCase& g : cases) {
    Cell cell(sand, {0.2, 0.3, 0.5}, 0.9);
    for (LanduseLayerInput& L : cell.landuse)
      L.present = false;
    cell.state.groundwaterDistance = -0.5;
    cell.in.stepSeconds = hour;
    cell.in.conceptualBaseflow = false;
    cell.in.groundwaterModel = true;
    cell.in.groundwaterExchange = g.rate;
    cell.in.qbReduction = 5.0; // not read with the groundwater model
    ColumnWork work(3, 2);
    const double before = cell.Storage();
    const ColumnFluxes f = torrix::ComputeColumn(cell.in, cell.state, work, closed);
    EXPECT_NEAR(f.groundwaterExchange, g.exchange, 1e-9) << g.name;
    EXPECT_NEAR(f.baseflow, g.baseflow, 1e-9) << g.name;
    EXPECT_NEAR(f.directflow, g.directflow, 1e-9) << g.name;
    EXPECT_NEAR(cell.Storage() - before, g.storageGain, 1e-9) << g.name;
  }
}

// A gaining reach (interaction 1) draws water from the saturated layers into the river: that
// water is the cell's base flow, beside what the aquifer brings that the column cannot hold,
// so the column's balance closes with it and nothing leaves the account. Hand value: the table
// 0.5 m above the bed, 0.5 x 1e-5 1/s x 5 m / 100 m = 2.5e-7 m/s over an hour, 0.9 mm.
TEST(ColumnStep, ExfiltrationOfAGainingReachIsBaseFlow) {
  const SoilClass sand{"sand", 0.05, 0.40, 7.5, 1.89, 1.2e-5};
  const torrix::HydraulicIteration model;
  // The column at 0.95 of its pores (0.3825) has (0.40 - 0.3825) x 1 m = 17.5 mm free: of
  // 100 mm brought, 82.5 mm return to the river.
  struct Case {
    const char* name;
    double exchange; // the groundwater model's rate [m/s], negative: brought into the column
    double baseflow; // [mm]
  } cases[] = {
      {"the aquifer at rest", 0.0, 0.9},
      {"the aquifer bringing more than the pore space", -0.1 / 3600.0, 82.5 + 0.9},
  };
  for (const Case& g : cases) {
    Cell cell(sand, {0.2, 0.3, 0.5}, 0.95);
    for (LanduseLayerInput& L : cell.landuse)
      L.present = false;
    cell.state.groundwaterDistance = -0.3;
    cell.in.conceptualBaseflow = false;
    cell.in.groundwaterModel = true;
    cell.in.groundwaterExchange = g.exchange;
    cell.in.river.interaction = 1;
    cell.in.river.depth = 0.8;
    cell.in.river.width = 5.0;
    cell.in.river.leakage = 1e-5;
    cell.in.river.cellsize = 100.0;
    ColumnWork work(3, 2);
    const double before = cell.Storage();
    const ColumnFluxes f = torrix::ComputeColumn(cell.in, cell.state, work, model);
    EXPECT_NEAR(f.riverExfiltration, 0.9, 1e-9) << g.name;
    EXPECT_EQ(f.riverInfiltration, 0.0) << g.name;
    EXPECT_NEAR(f.baseflow, g.baseflow, 1e-9) << g.name;
    EXPECT_NEAR(Imbalance(0.0, before, cell.Storage(), f), 0.0, 1e-9) << g.name;
  }
}

TEST(ColumnStep, CellSubStepCount) {
  const SoilClass base{"c", 0.05, 0.40, 3.0, 1.5, 1e-5};
  struct Case {
    const char* name;
    torrix::SubStepMethod method;
    double ksat;    // [m/s]
    double input;   // [mm]
    double minStep; // [s]
    int expected;
  } cases[] = {
      {"fixed", torrix::SubStepMethod::kFixed, 1e-3, 5.0, 0.0, 1},
      // d / Ks = 0.1 / 1e-4 = 1000 s: ceil(3600 / 1000) = 4.
      {"input: saturated conductivity", torrix::SubStepMethod::kDynamic, 1e-4, 5.0, 0.0, 4},
      {"shortest step of the whole step", torrix::SubStepMethod::kDynamic, 1e-4, 5.0, 3600.0, 1},
      {"shortest step 900 s", torrix::SubStepMethod::kDynamic, 1e-4, 5.0, 900.0, 4},
      {"shortest step 1200 s", torrix::SubStepMethod::kDynamic, 1e-4, 5.0, 1200.0, 3},
      {"slow soil", torrix::SubStepMethod::kDynamic, 1e-6, 5.0, 0.0, 1},
  };
  for (const Case& t : cases) {
    SoilClass c = base;
    c.ksat = t.ksat;
    Cell cell(c, {0.1, 0.2, 0.3}, 0.3);
    cell.in.method = t.method;
    cell.in.waterInput = t.input;
    cell.in.minStep = t.minStep;
    cell.state.groundwaterLevel = 3.0;
    EXPECT_EQ(torrix::WaterSubSteps(cell.in, cell.theta.data(), 3.0), t.expected) << t.name;
  }
  // Without input the relative conductivity of the layer's content sets the pace.
  Cell cell(base, {0.1, 0.2, 0.3}, 0.3);
  cell.in.method = torrix::SubStepMethod::kDynamic;
  const double kr = cell.soil.RelConductivityFromTheta(1, cell.theta[1], 1.0);
  const int expected = static_cast<int>(std::ceil(3600.0 / (0.1 / (kr * 1e-5))));
  EXPECT_EQ(torrix::WaterSubSteps(cell.in, cell.theta.data(), 1.0), std::max(1, expected));
}

// The column step's own Richards iteration takes the cell's thaw depth: a frozen top layer lets
// no more than the reduced conductivity in, and the rest of the input runs off. 3.6 mm in an
// hour is 1e-6 m/s; a dry loam takes all of it when thawed.
TEST(ColumnStep, FrozenTopLayerCapsTheInfiltration) {
  const SoilClass loam{"loam", 0.078, 0.43, 3.6, 1.56, 2.9e-6};
  struct Case {
    const char* name;
    bool permafrost;
    double thawDepth;   // [m]
    double reducedKSat; // [m/s]
    double directflow;  // expected [mm]
  } cases[] = {
      {"thawed", false, 0.0, 1e-9, 0.0},
      {"thawed below the first layer", true, 0.15, 1e-9, 0.0},
      // 1e-9 m/s over 3600 s: 0.0036 mm in.
      {"frozen top, default conductivity", true, 0.0, 1e-9, 3.6 - 0.0036},
      {"frozen top, 5e-7 m/s", true, 0.05, 5e-7, 3.6 - 1.8},
  };
  for (const Case& t : cases) {
    Cell cell(loam, {0.1, 0.2, 0.3}, 0.3);
    for (LanduseLayerInput& L : cell.landuse)
      L.present = false;
    cell.in.waterInput = 3.6;
    cell.in.qbReduction = 0.0;
    cell.in.permafrost = t.permafrost;
    cell.in.thawDepth = t.thawDepth;
    cell.in.reducedKSat = t.reducedKSat;
    ColumnWork work(3, 2);
    const ColumnFluxes f = torrix::ComputeColumn(cell.in, cell.state, work);
    EXPECT_NEAR(f.directflow, t.directflow, 1e-9) << t.name;
  }
}

// A cell sub-step whose iteration needs more than 100 passes is noted with its passes and last
// change, one note per cell sub-step, only when the pass limit is above 100. A bound of -1 is
// never met, so the iteration makes every pass the limit allows.
TEST(ColumnStep, UnconvergedCellSubStepsAreNoted) {
  const SoilClass base{"c", 0.05, 0.40, 3.0, 1.5, 1e-4};
  struct Case {
    const char* name;
    double maxError;
    double maxIterations;
    torrix::SubStepMethod method;
    std::size_t notes; // expected, each of maxIterations passes
  } cases[] = {
      {"converged", 1e-5, 150.0, torrix::SubStepMethod::kFixed, 0},
      {"150 passes", -1.0, 150.0, torrix::SubStepMethod::kFixed, 1},
      // d / Ks = 0.1 / 1e-4 = 1000 s: four cell sub-steps.
      {"150 passes in each of four cell sub-steps", -1.0, 150.0, torrix::SubStepMethod::kDynamic,
       4},
      {"limit of 100 passes", -1.0, 100.0, torrix::SubStepMethod::kFixed, 0},
  };
  for (const Case& t : cases) {
    Cell cell(base, {0.1, 0.2, 0.3}, 0.3);
    cell.in.waterInput = 5.0;
    cell.in.method = t.method;
    cell.in.maxError = t.maxError;
    cell.in.maxIterations = t.maxIterations;
    ColumnWork work(3, 2);
    const ColumnFluxes f = torrix::ComputeColumn(cell.in, cell.state, work);
    EXPECT_EQ(f.substeps, t.method == torrix::SubStepMethod::kFixed ? 1 : 4) << t.name;
    ASSERT_EQ(f.unconverged.size(), t.notes) << t.name;
    for (const torrix::UnconvergedSubStep& u : f.unconverged) {
      EXPECT_EQ(u.iterations, 150) << t.name;
      EXPECT_GT(u.lastChange, 0.0) << t.name;
    }
  }
}

} // namespace
