// The soil heat inside the column step of one cell (soil/columnstep.h with
// soil/heat/heattransfer.h): how many heat steps of what length a module sub-step makes beside its
// cell sub-steps, the liquid share the Richards iteration sees, the dynamic sub-step's conductivity
// cap, the thaw depth it reports, and the water balance through a frozen winter.
#include "soil/columnstep.h"
#include "soil/heat/heattransfer.h"
#include "soil/layerhydraulics.h"
#include "tables/soiltable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::ColumnFluxes;
using torrix::ColumnWork;
using torrix::RichardsColumn;
using torrix::RichardsOutcome;

std::size_t Index(int k) {
  return static_cast<std::size_t>(k);
}

// A loam column (Carsel and Parrish 1988 class means; the freezing curve from the same van
// Genuchten parameters) of eight layers to 1.5 m, with heat transfer on.
struct HeatCell {
  soil_table_entry soil;
  int n = 8;
  std::vector<torrix::LanduseLayerInput> landuse;
  std::vector<double> theta, h, q, z, T;
  torrix::SoilHeatParameters parameters;
  torrix::ColumnState state;
  torrix::ColumnInput in;

  HeatCell(int method, double ksat = 2.9e-6, double thetaSat = 0.43, double wetness = 0.5) {
    const std::vector<double> thickness{0.05, 0.1, 0.1, 0.15, 0.2, 0.2, 0.3, 0.4};
    soil.AllocateLayers(n);
    for (int k = 0; k <= n; ++k) {
      const std::size_t i = Index(k);
      soil.thickness[i] = thickness[k == 0 ? 0 : i - 1];
      soil.theta_sat[i] = thetaSat;
      soil.theta_res[i] = 0.078;
      soil.alpha[i] = 3.6;
      soil.Par_n[i] = 1.56;
      soil.Par_m[i] = 1.0 - 1.0 / 1.56;
      soil.Par_tau[i] = 0.5;
      soil.ksat[i] = ksat;
      soil.DryThermalConduct[i] = 2.0;
      soil.DryDensity[i] = 1500.0;
      soil.DryHeatCapacity[i] = 800.0;
      soil.BuildHydraulicTables(k);
      if (k > 0) soil.BuildFreezingTables(k, 1.22);
    }
    soil.EvapMaxDepth = 0.2;
    soil.maxratio = 100.0;
    torrix::SaturatedConductivityFactors(soil, parameters.lambdaWater);
    parameters.method = method;
    theta.assign(Index(n) + 1, 0.0);
    h.assign(Index(n) + 1, 0.0);
    q.assign(Index(n) + 1, 0.0);
    z.assign(Index(n) + 1, 300.0);
    T.assign(Index(n) + 1, 4.0);
    for (int k = 1; k <= n; ++k) {
      z[Index(k)] = z[Index(k - 1)] - thickness[Index(k - 1)];
      theta[Index(k)] = 0.078 + wetness * (thetaSat - 0.078);
      h[Index(k)] = (z[Index(k - 1)] + z[Index(k)]) / 2.0;
    }
    landuse.resize(2);
    landuse[1].present = true;
    landuse[1].uptake = {1.0, 0.95, 0.0};
    landuse[1].HReduDry = 30.0;
    landuse[1].rootDepth = 0.5;
    landuse[1].vegetationCover = 0.6;
    state.theta = theta.data();
    state.h = h.data();
    state.q = q.data();
    state.z = z.data();
    state.temperature = T.data();
    state.groundwaterLevel = n;
    state.thetaInGwLevel = soil.ThetaFromSuction(n, torrix::kFieldCapacitySuction);
    state.groundwaterDistance = z[Index(n)] - z[0];
    in.soil = &soil;
    in.n = n;
    in.stepSeconds = 3600.0;
    in.subStepCount = 1;
    in.landuse = &landuse;
    in.kelsqlat = 1.0;
    in.qbReduction = 0.0;
    in.cellsize = 100.0;
    in.tangensBeta = 0.1;
    in.channelNetworkDensity = 0.002;
    in.heat = true;
    in.heatParameters = &parameters;
    in.heatCell.lowerBoundary = 4.0;
  }

  torrix::HeatColumn Column() const {
    return {&soil, &parameters, &in.heatCell, theta.data(), z.data()};
  }
  double Water() const {
    double s = state.pond;
    for (int k = 1; k <= n; ++k)
      s += theta[Index(k)] * soil.thickness[Index(k)] * 1000.0;
    return s;
  }
};

// Moves no water; keeps the liquid share it was handed at every call (empty: none).
class LiquidRecorder : public torrix::ColumnIteration {
public:
  mutable std::vector<std::vector<double>> seen;
  RichardsOutcome Iterate(RichardsColumn& c) const override {
    seen.emplace_back(c.liquid ? std::vector<double>(c.liquid, c.liquid + c.layers.n + 1)
                               : std::vector<double>{});
    return {0, 0, 0, 1, 0};
  }
};

// With heat on, the module sub-step makes n_w cell sub-steps and n_h heat steps of 60 dt / N /
// n_h, n_h from a trial over the module sub-step: the temperatures after it are those of n_h heat
// steps in a row (the iteration moves no water here), the counts those of the trial step combined
// with the cell sub-steps, and the thaw depth and frozen ground below the groundwater table those
// of the final profile.
TEST(ColumnHeat, HeatStepsOfAModuleSubStep) {
  struct Case {
    const char* name;
    int method;     // of heat transfer
    double air;     // [degC]
    double top;     // temperature of layers 1 and 2 at the start [degC]
    double step;    // module sub-step [s]
    int N;          // module sub-steps per model step
    bool dynamic;   // dynamic cell sub-steps, with water input (four of them)
    int waterSteps; // expected
    int heatSteps;  // expected; 0: n_h of the trial step + 1 (above 2 n_w)
  } cases[] = {
      // Nothing changes: the longest heat step alone, 3600 / 1800 = 2, raises n_w to 2.
      {"even temperatures", 11, 4.0, 4.0, 3600.0, 1, false, 2, 2},
      // The trial runs over the module sub-step (not the model step): 900 s needs no division.
      {"even temperatures, four module sub-steps", 11, 4.0, 4.0, 900.0, 4, false, 1, 1},
      {"even temperatures, four sub-steps of an hour", 11, 4.0, 4.0, 3600.0, 4, false, 2, 2},
      {"cold air, explicit", 10, -20.0, 4.0, 3600.0, 1, false, 1, 0},
      {"cold air, implicit", 11, -20.0, 4.0, 3600.0, 1, false, 1, 0},
      {"cold air, implicit with water", 12, -20.0, 4.0, 3600.0, 1, false, 1, 0},
      {"frozen top under warm air", 11, 8.0, -3.0, 3600.0, 1, false, 1, 0},
      // Four cell sub-steps (d / Ks = 0.05 / 5.5e-5 s); n_h 2 is below 2 n_w.
      {"dynamic cell sub-steps", 12, 4.0, 4.0, 3600.0, 1, true, 4, 4},
  };
  for (const Case& t : cases) {
    HeatCell cell(t.method, t.dynamic ? 5.5e-5 : 2.9e-6);
    cell.T[1] = cell.T[2] = t.top;
    cell.T[3] = -1.0; // a frozen layer below the top: a thaw front when the top is warm
    cell.T[8] = -2.0; // and one in the groundwater
    cell.in.heatCell.airTemperature = t.air;
    cell.in.heatCell.frozenInGroundwater = true;
    cell.in.stepSeconds = t.step;
    cell.in.subStepCount = t.N;
    cell.in.method = t.dynamic ? torrix::SubStepMethod::kDynamic : torrix::SubStepMethod::kFixed;
    cell.in.waterInput = t.dynamic ? 1.0 : 0.0;

    torrix::HeatWork trial(cell.n);
    trial.nFactor = 1.0;
    const std::vector<double> start = cell.T;
    const int nh = torrix::HeatSubSteps(cell.Column(), start.data(), t.step, trial);
    const int heatSteps = t.heatSteps > 0 ? t.heatSteps : nh + 1;
    ASSERT_TRUE(t.heatSteps > 0 || nh > 2) << t.name;

    const LiquidRecorder recorder;
    ColumnWork work(cell.n, 1);
    const ColumnFluxes f = torrix::ComputeColumn(cell.in, cell.state, work, recorder);
    EXPECT_EQ(f.substeps, t.waterSteps) << t.name;
    EXPECT_EQ(f.heatSubSteps, heatSteps) << t.name;
    EXPECT_EQ(recorder.seen.size(), Index(t.waterSteps)) << t.name;

    std::vector<double> T = start;
    torrix::HeatWork alone(cell.n);
    alone.nFactor = 1.0;
    const std::vector<double> noWater(Index(cell.n) + 1, 0.0);
    for (int s = 0; s < heatSteps; ++s)
      torrix::HeatStep(cell.Column(), {noWater.data(), noWater.data(), t.air}, t.step / heatSteps,
                       T.data(), alone);
    for (int k = 0; k <= cell.n; ++k)
      EXPECT_EQ(cell.T[Index(k)], T[Index(k)]) << t.name << ", layer " << k;
    EXPECT_NE(cell.T, start) << t.name; // heat moved

    const torrix::ThawState thaw =
        torrix::ThawDepth(cell.Column(), T.data(), cell.state.groundwaterLevel, alone);
    EXPECT_GT(thaw.frozenInGroundwater, 0.0) << t.name;
    EXPECT_EQ(f.thawDepth, thaw.thawDepth) << t.name;
    EXPECT_EQ(f.frozenInGroundwater, thaw.frozenInGroundwater) << t.name;
  }
}

// The iteration of the first cell sub-step takes the liquid shares at the start temperatures;
// each later one those of the last heat step before it. A top layer at 0.5 degC under an air
// of -20 degC freezes in the first cell sub-steps: its share falls from 1 in what the later
// iterations see. Without heat the iteration gets none.
TEST(ColumnHeat, TheIterationSeesTheLiquidShareOfTheLastHeatStep) {
  HeatCell cell(11, 5.5e-5);
  cell.T[1] = 0.5;
  cell.in.heatCell.airTemperature = -20.0;
  cell.in.method = torrix::SubStepMethod::kDynamic;
  cell.in.waterInput = 1.0;
  std::vector<double> startShare(Index(cell.n) + 1, 0.0);
  cell.soil.UnfrozenFraction(startShare.data(), cell.T.data(), cell.theta.data());
  const LiquidRecorder recorder;
  ColumnWork work(cell.n, 1);
  torrix::ComputeColumn(cell.in, cell.state, work, recorder);
  ASSERT_GE(recorder.seen.size(), 2u);
  for (int k = 1; k <= cell.n; ++k)
    EXPECT_EQ(recorder.seen[0][Index(k)], startShare[Index(k)]) << "layer " << k;
  EXPECT_EQ(recorder.seen[0][1], 1.0);
  EXPECT_LT(recorder.seen.back()[1], 0.9);
  for (std::size_t s = 1; s < recorder.seen.size(); ++s)
    EXPECT_LE(recorder.seen[s][1], recorder.seen[s - 1][1]) << "cell sub-step " << s + 1;

  HeatCell off(11);
  off.in.heat = false;
  const LiquidRecorder none;
  torrix::ComputeColumn(off.in, off.state, work, none);
  ASSERT_EQ(none.seen.size(), 1u);
  EXPECT_TRUE(none.seen[0].empty());
}

// The dynamic cell sub-steps under heat take each layer's relative conductivity at a content
// of at most max(0.5, liquid share): a peat at 0.8 with 0.1 of its water liquid paces as at
// 0.5; with 0.9 liquid (above its content) as without frozen ground.
TEST(ColumnHeat, DynamicSubStepsCapTheContentAtHalfOrTheLiquidShare) {
  HeatCell peat(11, 5e-4, 0.85);
  peat.in.method = torrix::SubStepMethod::kDynamic;
  std::vector<double> theta(Index(peat.n) + 1, 0.8), half(Index(peat.n) + 1, 0.5);
  std::vector<double> frozen(Index(peat.n) + 1, 0.1), thawing(Index(peat.n) + 1, 0.9);
  const double G = peat.n;
  const int atHalf = torrix::WaterSubSteps(peat.in, half.data(), G);
  const int unfrozen = torrix::WaterSubSteps(peat.in, theta.data(), G);
  ASSERT_NE(atHalf, unfrozen);
  EXPECT_EQ(torrix::WaterSubSteps(peat.in, theta.data(), G, frozen.data()), atHalf);
  EXPECT_EQ(torrix::WaterSubSteps(peat.in, theta.data(), G, thawing.data()), unfrozen);
}

// A year of daily steps in four module sub-steps (the example's layout) on the loam under a
// cold winter (air 3 - 14 cos(2 pi (day - 15) / 365) degC) and the rain of the example's first
// station: the water of the column closes every module sub-step to 1e-9 mm while frozen layers
// slow the iteration; frost goes below the top layer in winter, a thaw front opens in spring,
// and by the end of August the whole profile has thawed.
TEST(ColumnHeat, WaterBalanceClosesThroughAFrozenWinter) {
  std::vector<double> rain;
  {
    std::ifstream file(std::string(TORRIX_EXAMPLES) + "/basin/precipitation.dat");
    std::string line;
    for (int i = 0; i < 4; ++i)
      std::getline(file, line);
    while (std::getline(file, line) && rain.size() < 365) {
      std::istringstream words(line);
      double y, m, d, hour, v;
      if (words >> y >> m >> d >> hour >> v) rain.push_back(v);
    }
  }
  ASSERT_EQ(rain.size(), 365u);
  const torrix::HydraulicIteration model;
  for (int method : {10, 11, 12}) {
    HeatCell cell(method);
    cell.in.stepSeconds = 21600.0;
    cell.in.subStepCount = 4;
    cell.in.qbReduction = 0.02;
    ColumnWork work(cell.n, 1);
    double coldest2 = 99.0, deepestThaw = 0.0; // [degC], [m]
    double coldestAugust = 0.0;                // the coldest layer at the end of August [degC]
    for (int day = 0; day < 365; ++day) {
      const double air = 3.0 - 14.0 * std::cos(2.0 * std::numbers::pi * (day - 15) / 365.0);
      cell.in.heatCell.airTemperature = air;
      cell.in.potentialEvaporation = std::max(0.0, 0.05 * air) / 4.0;
      cell.landuse[1].potentialTranspiration = std::max(0.0, 0.1 * air) / 4.0;
      for (int s = 0; s < 4; ++s) {
        cell.in.waterInput = rain[Index(day)] / 4.0;
        const double before = cell.Water();
        const ColumnFluxes f = torrix::ComputeColumn(cell.in, cell.state, work, model);
        const double miss = cell.in.waterInput - (cell.Water() - before) - f.directflow -
                            f.interflow - f.baseflow - f.realTranspiration[0];
        ASSERT_LE(std::fabs(miss), 1e-9) << "method " << method << ", day " << day;
        deepestThaw = std::min(deepestThaw, f.thawDepth);
      }
      coldest2 = std::min(coldest2, cell.T[2]);
      if (day == 242) coldestAugust = *std::min_element(cell.T.begin() + 1, cell.T.end());
    }
    EXPECT_LT(coldest2, -1.0) << "method " << method;
    EXPECT_LT(deepestThaw, -0.05) << "method " << method;
    EXPECT_GT(coldestAugust, 0.0) << "method " << method;
  }
}

} // namespace
