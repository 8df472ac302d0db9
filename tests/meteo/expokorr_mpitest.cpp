// The radiation correction with 1 to 4 processes: the shadow and the factor of every cell,
// gathered to process 0, are bit for bit those that process 0 computes for the whole grid from
// the same suns, so they do not depend on the number of processes. Each process sweeps only its
// share of the rows; the rays' heights cross from share to share.
#include "app/defltuzr.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "meteo/expokorr.h"
#include "meteo/exposition.h"
#include "meteo/shading.h"
#include "tests/support/modulecontext.h"
#include "tests/support/setupfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace px = torrix::px;

// A grid of the whole extent on process 0, rows and columns from 1.
struct WholeGrid {
  std::vector<double> cells;
  std::vector<double*> rows;
  WholeGrid(int nrows, int ncols, double value)
      : cells(static_cast<std::size_t>(nrows + 1) * (ncols + 1), value),
        rows(static_cast<std::size_t>(nrows) + 1, nullptr) {
    for (int r = 1; r <= nrows; ++r)
      rows[static_cast<std::size_t>(r)] = cells.data() + static_cast<std::size_t>(r) * (ncols + 1);
  }
};

// The slope grids whole on process 0, which of several processes holds its band of them only
// (collective).
struct WholeSlopes {
  double** aspect;
  double** slope;
};
WholeSlopes GatherSlopes(torrix::test::SetupRun& run) {
  return {run.WholeGrid("slope_aspect"), run.WholeGrid("slope_angle")};
}

// The step of the module as process 0 computes it for the whole grid, from the kernels: the
// shadow of the last sub-interval and the factor. Returns the number of sunlit sub-intervals.
int WholeGridStep(expokorrklasse& module, torrix::test::SetupRun& run, const WholeSlopes& slopes,
                  long day, long month, double stepEnd, double stepHours, int splittings,
                  WholeGrid& shadow, WholeGrid& factor, std::vector<double>* azimuths = nullptr,
                  std::vector<double>* elevations = nullptr) {
  defaultini& d = run.d();
  double sunrise = 0, sunset = 0;
  module.SunriseSunset(day, static_cast<int>(month), &sunrise, &sunset, module.sunGeometry.latitude,
                       module.sunGeometry.longitude);
  const std::vector<torrix::SubInterval> parts =
      torrix::SplitStep(sunrise, sunset, stepEnd, stepHours, splittings);
  double** zones = run.Grid("[zone_grid]");
  double** dem = run.Grid("[elevation_model]");
  double** aspect = slopes.aspect;
  double** slope = slopes.slope;
  torrix::TerrainGrids terrain;
  terrain.nrows = d.nrows;
  terrain.ncols = d.ncols;
  terrain.cellsize = d.cellsize;
  terrain.nodata = d.nodata;
  terrain.elevation = dem;
  terrain.zones = zones;
  WholeGrid sums(d.nrows, d.ncols, 0.0);
  double horizontal = 0.0;
  int sunlit = 0;
  const double toRadians = module.sunGeometry.pi / 180.0;
  for (const torrix::SubInterval& s : parts) {
    double azimuth = 0, elevation = 0;
    if (!s.night)
      module.SunPosition(day, static_cast<int>(month), &azimuth, &elevation,
                         module.sunGeometry.latitude, module.sunGeometry.longitude, s.sunHour);
    const torrix::SunBeam sun = torrix::BeamOfSubInterval(s, stepHours / splittings, azimuth,
                                                          elevation, module.sunGeometry.pi * 0.5);
    horizontal += torrix::DirectOnFlat(sun);
    for (int r = 1; r <= d.nrows; ++r)
      for (int c = 1; c <= d.ncols; ++c)
        shadow.rows[static_cast<std::size_t>(r)][c] = 0.0;
    if (!sun.Shines()) continue;
    ++sunlit;
    if (azimuths) azimuths->push_back(sun.azimuth / toRadians);
    if (elevations) elevations->push_back(sun.elevation / toRadians);
    torrix::ShadeTerrain(terrain, sun.azimuth, sun.elevation, shadow.rows.data());
    for (int r = 1; r <= d.nrows; ++r)
      for (int c = 1; c <= d.ncols; ++c) {
        if (zones[r][c] == d.nodata) continue;
        const bool shaded = shadow.rows[static_cast<std::size_t>(r)][c] >= 0.5;
        sums.rows[static_cast<std::size_t>(r)][c] += torrix::DirectOnSlope(
            sun,
            torrix::CosIncidence(
                sun, torrix::SlopeTermsOf(aspect[r][c] * toRadians, slope[r][c] * toRadians)),
            shaded, false);
      }
  }
  for (int r = 1; r <= d.nrows; ++r)
    for (int c = 1; c <= d.ncols; ++c)
      factor.rows[static_cast<std::size_t>(r)][c] =
          torrix::ExpositionFactor(sums.rows[static_cast<std::size_t>(r)][c], horizontal);
  return sunlit;
}

// The module's shadow and factor gathered to process 0 against WholeGridStep's: the cells that
// differ in either, and (on process 0) the shaded cells and the cells of the basin.
struct Comparison {
  long differing = 0, shaded = 0, cells = 0;
};

Comparison CompareGathered(expokorrklasse& module, torrix::test::SetupRun& run,
                           const WholeGrid& shadow, const WholeGrid& factor) {
  defaultini& d = run.d();
  Comparison result;
  double** gatheredShadow = d.MPIGatherGridStrips(module.shadowIndex, nullptr);
  double** gatheredFactor = d.MPIGatherGridStrips(module.factorIndex, nullptr);
  if (d.processNumber == 0) {
    double** s = gatheredShadow ? gatheredShadow : module.shadowGrid;
    double** f = gatheredFactor ? gatheredFactor : module.factorGrid;
    double** zones = run.Grid("[zone_grid]");
    for (int r = 1; r <= d.nrows; ++r)
      for (int c = 1; c <= d.ncols; ++c) {
        if (zones[r][c] == d.nodata) continue;
        ++result.cells;
        const double mark = shadow.rows[static_cast<std::size_t>(r)][c];
        const double expected = factor.rows[static_cast<std::size_t>(r)][c];
        result.shaded += mark >= 0.5;
        result.differing += std::memcmp(&s[r][c], &mark, sizeof mark) != 0 ||
                            std::memcmp(&f[r][c], &expected, sizeof expected) != 0;
      }
  }
  if (gatheredShadow) d.FreeMatrix(gatheredShadow, 1, d.nrows, 1, d.ncols);
  if (gatheredFactor) d.FreeMatrix(gatheredFactor, 1, d.nrows, 1, d.ncols);
  return result;
}

std::string RadiationSection(const std::string& minutes, const std::string& splittings) {
  return "[radiation_correction]\n1\n" + minutes + "\n1\ntk\n0\n2\nexkorr\n0\nshadow\n0\n1\n" +
         splittings + "\n";
}

std::string WithRadiationSection(std::string control, const std::string& section) {
  const std::string off = "[radiation_correction]\n0\n";
  return control.replace(control.find(off), off.size(), section);
}

// The run's set-up and the module made on it, on every process.
void SetUpModule(torrix::test::SetupRun& run, std::unique_ptr<expokorrklasse>& module) {
  ASSERT_EQ(run.Run(), 0) << testing::PrintToString(run.diag.Lines(0));
  std::string name;
  torrix::DefaultSettings settings;
  ASSERT_EQ(run.d().GetDefaults(name, settings), 0);
  int status = -1;
  module = std::make_unique<expokorrklasse>(
      &status,
      torrix::test::ContextFor(run.diag.Stream(), "radiation_correction", name, settings.run));
  ASSERT_EQ(status, 0) << testing::PrintToString(run.diag.Lines(0));
}

TEST(RadiationCorrectionAcrossProcesses, ShadowAndFactorAsForTheWholeGrid) {
  // An hourly step from 14 to 15 h on 15 December 2000: a low sun in the south-west.
  torrix::test::SetupRun run(WithRadiationSection(
      torrix::test::ControlText(torrix::test::ControlParts{}), RadiationSection("60", "1")));
  std::unique_ptr<expokorrklasse> module;
  ASSERT_NO_FATAL_FAILURE(SetUpModule(run, module));
  defaultini& d = run.d();
  const WholeSlopes slopes = GatherSlopes(run);
  module->RunTimeStep(14, 15, 12, 2000);
  WholeGrid shadow(d.nrows, d.ncols, 0.0), factor(d.nrows, d.ncols, 0.0);
  if (d.processNumber == 0) {
    ASSERT_EQ(WholeGridStep(*module, run, slopes, 15, 12, 15.0, 1.0, 1, shadow, factor), 1);
  }
  const Comparison c = CompareGathered(*module, run, shadow, factor);
  if (d.processNumber == 0) {
    EXPECT_EQ(c.differing, 0) << d.processCount << " processes";
    EXPECT_GT(c.shaded, 50);
    EXPECT_LT(c.shaded, c.cells / 2);
  }
  module->DeleteModule();
}

// The watershed of the region benchmark (328 x 311 cells), whose ridges reach the grid's edges.
std::vector<std::pair<std::string, std::string>> RegionFiles() {
  const std::string region = std::string(TORRIX_EXAMPLES) + "/../bench/region/";
  return {{region + "zones.asc", "region_zones.asc"}, {region + "dem.asc", "region_dem.asc"}};
}

std::string RegionControl(const std::string& section) {
  torrix::test::ControlParts parts;
  parts.zoneGrid = "region_zones.asc";
  parts.elevationModel = "region_dem.asc";
  return WithRadiationSection(torrix::test::ControlText(parts), section);
}

TEST(RadiationCorrectionAcrossProcesses, RegionShadowForSunsFromEveryQuarter) {
  // Hourly steps whose suns stand near north (at a latitude south of the sun), east, south and
  // west, and low: the rays run along rows and columns, turn from east-west to north-south
  // stepping, cross the shares towards the north and towards the south, and (at a low sun) carry
  // their heights across several shares.
  torrix::test::SetupRun run(RegionControl(RadiationSection("60", "1")), 2, RegionFiles());
  std::unique_ptr<expokorrklasse> module;
  ASSERT_NO_FATAL_FAILURE(SetUpModule(run, module));
  defaultini& d = run.d();
  const WholeSlopes slopes = GatherSlopes(run);
  std::vector<double> azimuths, elevations;
  long shaded = 0;
  int sunlitSteps = 0;
  // Every hour of three days, at a latitude in the north and one south of the June sun.
  for (const double latitude : {36.5, -20.0})
    for (const long month : {3L, 6L, 12L})
      for (long hour = 1; hour <= 24; ++hour) {
        module->sunGeometry.latitude = latitude;
        module->RunTimeStep(hour, 21, month, 2000);
        WholeGrid shadow(d.nrows, d.ncols, 0.0), factor(d.nrows, d.ncols, 0.0);
        if (d.processNumber == 0)
          sunlitSteps += WholeGridStep(*module, run, slopes, 21, month,
                                       hour + module->minToIntEndHours + module->timeShift, 1.0, 1,
                                       shadow, factor, &azimuths, &elevations);
        const Comparison c = CompareGathered(*module, run, shadow, factor);
        shaded += c.shaded;
        if (d.processNumber == 0) {
          EXPECT_EQ(c.differing, 0) << d.processCount << " processes, latitude " << latitude
                                    << ", 21." << month << ". " << hour << " h";
        }
      }
  if (d.processNumber == 0) {
    // The suns cover what the comment claims.
    EXPECT_GT(sunlitSteps, 50);
    EXPECT_GT(shaded, 1000);
    for (double target : {0.0, 90.0, 180.0, 270.0}) {
      double nearest = 360.0;
      for (double a : azimuths)
        nearest = std::min(nearest, std::fabs(std::remainder(a - target, 360.0)));
      EXPECT_LT(nearest, 5.0) << "no sun near azimuth " << target << ": "
                              << testing::PrintToString(azimuths);
    }
    EXPECT_LT(*std::min_element(elevations.begin(), elevations.end()), 4.0)
        << testing::PrintToString(elevations);
  }
  module->DeleteModule();
}

TEST(RadiationCorrectionAcrossProcesses, RegionFactorOfADayOfHourlyParts) {
  // A daily step of 24 parts on 21 June: the day's sweeps run together, from the morning's rays
  // to the south-west to the evening's to the south-east, and the factor sums every part's
  // shadow.
  torrix::test::SetupRun run(RegionControl(RadiationSection("1440", "24")), 2, RegionFiles());
  std::unique_ptr<expokorrklasse> module;
  ASSERT_NO_FATAL_FAILURE(SetUpModule(run, module));
  defaultini& d = run.d();
  const WholeSlopes slopes = GatherSlopes(run);
  module->RunTimeStep(24, 21, 6, 2000);
  WholeGrid shadow(d.nrows, d.ncols, 0.0), factor(d.nrows, d.ncols, 0.0);
  if (d.processNumber == 0) {
    EXPECT_GT(WholeGridStep(*module, run, slopes, 21, 6,
                            24 + module->minToIntEndHours + module->timeShift, 24.0, 24, shadow,
                            factor),
              12);
  }
  const Comparison c = CompareGathered(*module, run, shadow, factor);
  if (d.processNumber == 0) {
    EXPECT_EQ(c.differing, 0) << d.processCount << " processes";
  }
  module->DeleteModule();
}

} // namespace
