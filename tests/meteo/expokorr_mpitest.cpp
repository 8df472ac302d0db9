// The radiation correction on the real watershed with 1 to 4 processes: the shadow and the
// factor of every cell, gathered to process 0, are bit for bit those that process 0 computes
// for the whole grid from the same sun, so they do not depend on the number of processes.
#include "app/defltuzr.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "meteo/expokorr.h"
#include "meteo/exposition.h"
#include "meteo/shading.h"
#include "tests/support/modulecontext.h"
#include "tests/support/setupfixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

namespace px = torrix::px;

TEST(RadiationCorrectionAcrossProcesses, ShadowAndFactorAsForTheWholeGrid) {
  // An hourly step from 14 to 15 h on 15 December 2000: a low sun in the south-west.
  std::string control = torrix::test::ControlText(torrix::test::ControlParts{});
  const std::string off = "[radiation_correction]\n0\n";
  control.replace(control.find(off), off.size(),
                  "[radiation_correction]\n1\n60\n1\ntk\n0\n2\nexkorr\n0\nshadow\n0\n1\n1\n");
  torrix::test::SetupRun run(control);
  ASSERT_EQ(run.Run(), 0) << testing::PrintToString(run.diag.Lines(0));
  defaultini& d = run.d();
  std::string name;
  torrix::DefaultSettings settings;
  ASSERT_EQ(d.GetDefaults(name, settings), 0);
  int status = -1;
  expokorrklasse module(&status, torrix::test::ContextFor(run.diag.Stream(), "radiation_correction",
                                                          name, settings.run));
  ASSERT_EQ(status, 0) << testing::PrintToString(run.diag.Lines(0));
  module.RunTimeStep(14, 15, 12, 2000);

  double** shadow = d.MPIGatherGridStrips(module.shadowIndex, nullptr);
  double** factor = d.MPIGatherGridStrips(module.factorIndex, nullptr);
  if (d.processNumber == 0) {
    if (!shadow) shadow = module.shadowGrid;
    if (!factor) factor = module.factorGrid;
    // The same sun, the whole grid on process 0.
    double sunrise = 0, sunset = 0;
    module.SunriseSunset(15, 12, &sunrise, &sunset, module.sunGeometry.latitude,
                         module.sunGeometry.longitude);
    const torrix::SubInterval s = torrix::SplitStep(sunrise, sunset, 15.0, 1.0, 1)[0];
    double azimuth = 0, elevation = 0;
    module.SunPosition(15, 12, &azimuth, &elevation, module.sunGeometry.latitude,
                       module.sunGeometry.longitude, s.sunHour);
    const torrix::SunBeam sun =
        torrix::BeamOfSubInterval(s, 1.0, azimuth, elevation, module.sunGeometry.pi * 0.5);
    ASSERT_TRUE(sun.Shines());
    double** zones = run.Grid("[zone_grid]");
    double** dem = run.Grid("[elevation_model]");
    double** aspect = run.Grid("slope_aspect");
    double** slope = run.Grid("slope_angle");
    std::vector<double> expected(static_cast<std::size_t>(d.nrows + 1) * (d.ncols + 1), 0.0);
    std::vector<double*> rows(static_cast<std::size_t>(d.nrows) + 1, nullptr);
    for (int r = 1; r <= d.nrows; ++r)
      rows[static_cast<std::size_t>(r)] =
          expected.data() + static_cast<std::size_t>(r) * (d.ncols + 1);
    torrix::TerrainGrids terrain;
    terrain.nrows = d.nrows;
    terrain.ncols = d.ncols;
    terrain.cellsize = d.cellsize;
    terrain.nodata = d.nodata;
    terrain.elevation = dem;
    terrain.zones = zones;
    torrix::ShadeTerrain(terrain, sun.azimuth, sun.elevation, rows.data());
    const double toRadians = module.sunGeometry.pi / 180.0;
    long cells = 0, shaded = 0, differing = 0;
    for (int r = 1; r <= d.nrows; ++r)
      for (int c = 1; c <= d.ncols; ++c) {
        if (zones[r][c] == d.nodata) continue;
        ++cells;
        const double mark = rows[static_cast<std::size_t>(r)][c];
        shaded += mark >= 0.5;
        const double onSlope = torrix::DirectOnSlope(
            sun,
            torrix::CosIncidence(
                sun, torrix::SlopeTermsOf(aspect[r][c] * toRadians, slope[r][c] * toRadians)),
            mark >= 0.5, false);
        const double f = torrix::ExpositionFactor(0.0 + onSlope, torrix::DirectOnFlat(sun));
        differing += std::memcmp(&shadow[r][c], &mark, sizeof mark) != 0;
        differing += std::memcmp(&factor[r][c], &f, sizeof f) != 0;
      }
    EXPECT_EQ(differing, 0) << d.processCount << " processes";
    EXPECT_GT(shaded, 50);
    EXPECT_LT(shaded, cells / 2);
  }
  if (shadow && shadow != module.shadowGrid) d.FreeMatrix(shadow, 1, d.nrows, 1, d.ncols);
  if (factor && factor != module.factorGrid) d.FreeMatrix(factor, 1, d.nrows, 1, d.ncols);
  module.DeleteModule();
}

} // namespace
