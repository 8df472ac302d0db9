// The glacierized share of a cell and the glacier storages, against hand-computed cases: the
// storages decay by e^-1 over one storage constant, firn melt beyond a level is taken from the
// next one and beyond the last from the ice, a glacier still under solid snow melts no firn or
// ice, and the water of a glacierized cell is accounted for in every step.
#include "snow/glacier/glaciercell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

namespace sn = torrix::snow;
constexpr double kNoFirn = -9999.0;

TEST(GlacierStorages, DecayByEToTheMinusOneOverOneStorageConstant) {
  struct Case {
    double k;  // [steps]
    int steps; // without inflow
    double remaining;
    double tolerance;
  } cases[] = {
      {1.0, 1, std::exp(-1.0), 1e-15},
      {10.0, 10, 0.367879, 5e-7},
      {10.0, 1, std::exp(-0.1), 1e-15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    double Q = 1.0;
    for (int i = 0; i < c.steps; ++i)
      Q = sn::LinearStorageStep(Q, 0.0, c.k);
    EXPECT_NEAR(Q, c.remaining, c.tolerance);
  }
  // A steady inflow is passed on in full once the storage has filled.
  double Q = 0.0;
  for (int i = 0; i < 400; ++i)
    Q = sn::LinearStorageStep(Q, 2.5, 10.0);
  EXPECT_NEAR(Q, 2.5, 1e-12);
}

// The subbasin's runoff is the storages' outflow over its glacierized share; a subbasin without
// glacier area empties its storages.
TEST(GlacierStorages, RunoffIsTheOutflowOverTheGlacierShare) {
  const sn::GlacierStorageConstants k{1.0, 1.0, 1.0};
  sn::GlacierStorages s{0.0, 0.0, 0.0};
  // Subbasin means 1, 2, 3 mm over a quarter of glacier: 4, 8, 12 mm over the glacier.
  const double e = std::exp(-1.0);
  const double runoff = sn::GlacierStorageStep(k, 1.0, 2.0, 3.0, 0.25, s);
  EXPECT_NEAR(s.ice, (1 - e) * 4.0, 1e-14);
  EXPECT_NEAR(s.firn, (1 - e) * 8.0, 1e-14);
  EXPECT_NEAR(s.snow, (1 - e) * 12.0, 1e-14);
  EXPECT_NEAR(runoff, (1 - e) * 24.0 * 0.25, 1e-14);
  EXPECT_EQ(sn::GlacierStorageStep(k, 1.0, 2.0, 3.0, 0.0, s), 0.0);
  EXPECT_EQ(s.ice + s.firn + s.snow, 0.0);
}

TEST(FirnLevels, MeltBeyondALevelIsCarriedOnAndBeyondTheLastTakenFromTheIce) {
  struct Case {
    const char* what;
    double x;
    std::vector<double> levels; // 1..L
    std::vector<double> after;
    double fromIce;
  } cases[] = {
      {"within the youngest level", 3.0, {5.0, 7.0, 9.0}, {2.0, 7.0, 9.0}, 0.0},
      {"the deficit goes to the next level", 8.0, {5.0, 7.0, 9.0}, {0.0, 4.0, 9.0}, 0.0},
      {"beyond every level to the ice", 30.0, {5.0, 7.0, 9.0}, {0.0, 0.0, 0.0}, 9.0},
      {"a nodata level counts 0", 6.0, {kNoFirn, 4.0, 9.0}, {0.0, 0.0, 7.0}, 0.0},
      {"an empty level passes everything on", 2.0, {0.0, 0.0, 1.0}, {0.0, 0.0, 0.0}, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> levels{0.0};
    levels.insert(levels.end(), c.levels.begin(), c.levels.end());
    const double fromIce =
        sn::MeltFirnLevels(c.x, levels.data(), static_cast<int>(c.levels.size()), kNoFirn);
    EXPECT_DOUBLE_EQ(fromIce, c.fromIce);
    for (std::size_t k = 0; k < c.after.size(); ++k)
      EXPECT_DOUBLE_EQ(levels[k + 1], c.after[k]) << "level " << k + 1;
  }
}

struct GlacierCase {
  sn::SnowSettings snow;
  sn::GlacierSettings glacier;
  sn::CellStep step;
  GlacierCase(int method) {
    snow.method = 1;
    snow.T0R = 1.0;
    snow.transzone = 1.0;
    snow.T0 = 0.0;
    snow.CWH = 0.1;
    snow.C0 = 3.0;
    snow.stepMinutes = 1440.0;
    glacier.method = method;
    glacier.DDFice = 8.0;
    glacier.DDFfirn = 6.0;
    glacier.DDFsnow = 4.0;
    glacier.MF = 2.0;
  }
};

// The firn of a dynamic cell at +5 degC over a day: demand 6 x 5 = 30 mm; what the levels hold
// melts as firn, the rest as ice, and the two make up the demand.
TEST(GlacierCell, FirnAndIceMeltMakeUpTheDemand) {
  struct Case {
    const char* what;
    std::vector<double> levels; // 0..3
    double firn, ice;
  } cases[] = {
      {"firn enough", {40.0, 20.0, 10.0, 10.0}, 30.0, 0.0},
      {"firn short", {12.0, 5.0, kNoFirn, 7.0}, 12.0, 18.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GlacierCase g(11);
    std::vector<double> levels = c.levels;
    sn::FirnColumn firn{levels.data(), 3, levels[0]};
    sn::CellInput in;
    in.temperature = 5.0;
    sn::CellState open;
    sn::SnowPack onGlacier;
    const sn::GlacierCellResult r =
        sn::GlacierCellStep(g.glacier, g.snow, g.step, in, {1.0}, open, onGlacier, firn);
    EXPECT_DOUBLE_EQ(r.meltFirn, c.firn);
    EXPECT_DOUBLE_EQ(r.meltIce, c.ice);
    EXPECT_DOUBLE_EQ(r.meltFirn + r.meltIce, 30.0);
    EXPECT_DOUBLE_EQ(firn.total, c.levels[0] - c.firn);
    EXPECT_DOUBLE_EQ(levels[0], firn.total);
  }
}

// However warm, a glacier whose own pack keeps solid snow melts neither firn nor ice; once the
// snow is gone, ice melt is lowered by the snow melt of the step.
TEST(GlacierCell, SolidSnowOnTheGlacierShieldsFirnAndIce) {
  struct Case {
    int method;
    double staticKind;
    double solid; // on the glacier before the step [mm]
    double firnLevel;
    double meltFirn, meltIce;
  } cases[] = {
      {1, 1.0, 100.0, 0.0, 0.0, 0.0}, // 20 mm of snow melt, 80 mm left
      {1, 2.0, 100.0, 0.0, 0.0, 0.0},        {11, 1.0, 100.0, 50.0, 0.0, 0.0},
      {1, 1.0, 15.0, 0.0, 0.0, 40.0 - 15.0}, // ice 8 x 5 = 40 less the 15 mm of snow melt
      {1, 2.0, 15.0, 0.0, 30.0 - 15.0, 0.0}, // firn 6 x 5 = 30 less the snow melt
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.method) + " kind " + std::to_string(c.staticKind) + " solid " +
                 std::to_string(c.solid));
    GlacierCase g(c.method);
    std::vector<double> levels{c.firnLevel, c.firnLevel};
    sn::FirnColumn firn;
    if (c.method == 11) firn = {levels.data(), 1, c.firnLevel};
    sn::CellInput in;
    in.temperature = 5.0;
    sn::CellState open;
    sn::SnowPack onGlacier;
    onGlacier.solid = c.solid;
    sn::GlacierCellInput gi;
    gi.fraction = 1.0;
    gi.staticKind = c.staticKind;
    const sn::GlacierCellResult r =
        sn::GlacierCellStep(g.glacier, g.snow, g.step, in, gi, open, onGlacier, firn);
    EXPECT_DOUBLE_EQ(r.meltFirn, c.meltFirn);
    EXPECT_DOUBLE_EQ(r.meltIce, c.meltIce);
    if (c.method == 11) {
      EXPECT_DOUBLE_EQ(firn.total, c.firnLevel);
    }
  }
}

// Over a season of snowfall, rain and thaw, the water of both packs of a half-glacierized cell
// is accounted for each step: input - outflow - change of storage = 0 on each part, and the
// firn lost equals the firn melt.
TEST(GlacierCell, WaterOfBothPacksAndTheFirnIsAccountedForEveryStep) {
  for (int method : {11, 12, 13}) {
    SCOPED_TRACE(method);
    GlacierCase g(method);
    std::vector<double> levels{90.0, 30.0, 60.0};
    sn::FirnColumn firn{levels.data(), 2, 90.0};
    sn::CellState open;
    sn::SnowPack onGlacier;
    sn::GlacierCellInput gi;
    gi.fraction = 0.5;
    gi.radiation = 100.0;
    gi.snowRadiation = 0.01;
    gi.iceRadiation = 0.02;
    for (int day = 0; day < 60; ++day) {
      sn::CellInput in;
      in.temperature = day < 20 ? -4.0 + 0.1 * day : 1.0 + 0.3 * (day - 20);
      in.water = day % 3 == 0 ? 0.0 : 4.0 + (day % 5);
      in.landuseAlbedo = 0.2;
      const double openBefore = open.pack.Total(), glacierBefore = onGlacier.Total();
      const double firnBefore = firn.total;
      const sn::GlacierCellResult r =
          sn::GlacierCellStep(g.glacier, g.snow, g.step, in, gi, open, onGlacier, firn);
      EXPECT_NEAR(r.water.input - r.open.release.outflow - (open.pack.Total() - openBefore), 0.0,
                  1e-12);
      EXPECT_NEAR(r.water.input - r.glacier.release.outflow - (onGlacier.Total() - glacierBefore),
                  0.0, 1e-12);
      const double firnLost = firnBefore - firn.total;
      EXPECT_NEAR(firnLost, r.meltFirn, 1e-12);
      EXPECT_GE(r.meltIce, 0.0);
    }
    EXPECT_EQ(firn.total, 0.0); // a warm month melts the firn to the ice
  }
}

TEST(Permafrost, ThawDepthGrowsWithTheRootOfSnowFreeDaysAndCapsTheRoots) {
  const sn::PermafrostSettings p{10.0, 5.0};
  struct Case {
    const char* what;
    sn::PermafrostCell before;
    double total; // snow pack [mm]
    sn::PermafrostCell after;
  } cases[] = {
      {"a snow-free day", {0.0, 3.0, 0.0, 2.0}, 2.0, {0.0, 4.0, 0.1 * 2.0, 0.2}},
      {"roots above the thaw depth stay", {0.0, 15.0, 0.0, 0.3}, 5.0, {0.0, 16.0, 0.4, 0.3}},
      {"a short snow cover keeps the depth", {3.0, 16.0, 0.4, 0.3}, 80.0, {4.0, 16.0, 0.4, 0.3}},
      {"a long snow cover refreezes", {9.0, 16.0, 0.4, 0.3}, 80.0, {10.0, 0.0, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sn::PermafrostCell cell = c.before;
    sn::PermafrostThaw(p, c.total, 1.0, 0.1, cell);
    EXPECT_DOUBLE_EQ(cell.coverDays, c.after.coverDays);
    EXPECT_DOUBLE_EQ(cell.freeDays, c.after.freeDays);
    EXPECT_DOUBLE_EQ(cell.thawDepth, c.after.thawDepth);
    EXPECT_DOUBLE_EQ(cell.rootDepth, c.after.rootDepth);
  }
}

} // namespace
