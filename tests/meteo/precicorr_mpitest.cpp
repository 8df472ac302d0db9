// The precipitation correction with 1 to 4 processes: the values at the gauges (temperature and
// wind interpolated to each gauge, wherever its cell lies) and the corrected station values are
// the same on every process, bit for bit, and equal to those of one process that holds the
// whole watershed; the corrected own cells of the grid are those of the whole grid.
#include "core/procexchange.h"
#include "meteo/meteoint.h"
#include "meteo/precicorr.h"
#include "tests/meteo/meteofixture.h"
#include "tests/meteo/watershedbands.h"
#include "tests/support/asciigrid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using torrix::test::MeteoBasin;
using torrix::test::MeteoSection;
using torrix::test::StationFileText;

bool Same(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(PrecipitationCorrectionAcrossProcesses, GaugesAndGridAsOnOneProcess) {
  namespace px = torrix::px;
  torrix::test::WatershedBands bands;
  ASSERT_EQ(bands.decomposed, 0);
  const torrix::test::AsciiGrid& dem = bands.dem;
  MeteoBasin& band = bands.band;
  MeteoBasin& whole = bands.whole;
  const int rank = px::Rank();

  // Nine gauges from the north to the south of the watershed, so that every band holds some;
  // temperature around the threshold, so that some gauges see snow and others rain.
  std::vector<double> z, x, y;
  std::string p = "2012 1 1 24", t = p, w = p;
  for (int k = 0; k < 9; ++k) {
    const int r = 12 + 22 * k, c = 20 + (k * 53) % 180;
    z.push_back(300 + 25 * k);
    x.push_back(band.CellX(c));
    y.push_back(band.CellY(r));
    p += " " + std::to_string(2.0 + k);
    t += " " + std::to_string(-2.0 + 0.5 * k);
    w += k == 4 ? " -10000" : " " + std::to_string(1.0 + 0.7 * k);
  }
  struct Corrected {
    std::vector<std::unique_ptr<meteointerpol>> inputs;
    std::unique_ptr<precicorrclass> correction;
  };
  std::vector<Corrected> runs(2);
  int which = 0;
  for (MeteoBasin* b : {&band, &whole}) {
    Corrected& run = runs[static_cast<std::size_t>(which++)];
    std::vector<meteointerpol*> pointers{nullptr};
    std::vector<std::string> names{""};
    const std::pair<const char*, int> inputs[] = {
        {"precipitation", 1}, {"temperature", 12}, {"wind_speed", 4}};
    for (const auto& [name, method] : inputs) {
      const std::string values =
          std::string(name) == "precipitation" ? p : (name[0] == 't' ? t : w);
      b->Write(std::string(name) + ".txt", StationFileText(z, x, y, {values}));
      MeteoSection s;
      s.name = name;
      s.method = method;
      s.stationLines = {b->dir.File(std::string(name) + ".txt")};
      s.line3 = method == 12 ? "-0.0065" : "none";
      int status = -1;
      run.inputs.push_back(b->Make(s.Text(), &status));
      ASSERT_EQ(status, 0) << name;
      pointers.push_back(run.inputs.back().get());
      names.push_back(name);
    }
    const std::string file =
        b->ControlFile("[precipitation_correction]\n1\n0.5\n1.05\n0.02\n1.2\n0.1\n");
    int status = -1;
    run.correction = std::make_unique<precicorrclass>(
        &status,
        torrix::test::ContextFor(b->diag.Stream(), "precipitation_correction", file, b->settings),
        pointers.data(), names, 3, 0);
    ASSERT_EQ(status, 0);
    run.correction->CorrectStations();
    for (auto& input : run.inputs)
      input->InterpolateTimeStep(24, 1, 1, 2012);
    run.correction->CorrectGrid();
  }

  // The gauges: the same on every process and as on one process holding everything.
  const precicorrclass& distributed = *runs[0].correction;
  const precicorrclass& reference = *runs[1].correction;
  const std::vector<double>& values = runs[0].inputs[0]->files[0].values;
  const std::vector<double>& expected = runs[1].inputs[0]->files[0].values;
  int snow = 0;
  for (std::size_t k = 1; k <= 9; ++k) {
    for (const auto& [mine, theirs] :
         {std::pair{values[k], expected[k]},
          std::pair{distributed.stationTemperatures[k], reference.stationTemperatures[k]},
          std::pair{distributed.stationWinds[k], reference.stationWinds[k]}}) {
      EXPECT_TRUE(Same(mine, theirs)) << "gauge " << k << ": " << mine << " / " << theirs;
      EXPECT_EQ(px::AllReduce(mine, px::Op::Min), px::AllReduce(mine, px::Op::Max)) << k;
    }
    snow += distributed.stationTemperatures[k] <= 0.5;
    EXPECT_GT(values[k], 2.0 + (k - 1)) << k; // every value raised
  }
  EXPECT_GT(snow, 0);
  EXPECT_LT(snow, 9);
  // The own cells of the grid.
  long differing = 0, cells = 0;
  double** grid = runs[0].inputs[0]->resultGrid;
  double** wholeGrid = runs[1].inputs[0]->resultGrid;
  for (int r = band.first; r <= band.last; ++r)
    for (int c = 1; c <= dem.ncols; ++c) {
      if (band.regions[r][c] != rank) continue;
      ++cells;
      differing += !Same(grid[r][c], wholeGrid[r][c]);
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(px::AllReduce(cells, px::Op::Sum), 10000L);
}

} // namespace
