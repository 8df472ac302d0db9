// The interpolation with 1 to 4 processes: every process computes the cells of its band that
// it owns; gathered on process 0 they are the grid that one process computes for the whole
// watershed, bit for bit.
#include "meteo/meteoint.h"

#include "core/procexchange.h"
#include "tests/meteo/meteofixture.h"
#include "tests/meteo/watershedbands.h"
#include "tests/support/asciigrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using torrix::test::Field;
using torrix::test::MeshFile;
using torrix::test::MeshNodes;
using torrix::test::MeshOfStations;
using torrix::test::MeteoBasin;
using torrix::test::MeteoSection;
using torrix::test::StationFileText;

constexpr double N = -9999.0;

// Collective: the own cells of every process of band's result, gathered on process 0 in
// row-major order, are whole's bit for bit, and more than 10,000 of them have a value.
void ExpectTheSingleProcessGrid(const torrix::test::WatershedBands& bands,
                                const meteointerpol& band, const meteointerpol& whole, int tag,
                                int method) {
  std::vector<double> gathered;
  const long differing = bands.DifferingOwnCells(band.resultGrid, whole.resultGrid, tag, &gathered);
  if (torrix::px::Rank() != 0) return;
  EXPECT_EQ(differing, 0) << method;
  EXPECT_GT(std::count_if(gathered.begin(), gathered.end(), [](double v) { return v != N; }), 10000)
      << method;
}

TEST(MeteoAcrossProcesses, OwnCellsOfEveryProcessAreTheSingleProcessGrid) {
  namespace px = torrix::px;
  torrix::test::WatershedBands bands;
  ASSERT_EQ(bands.decomposed, 0);
  const torrix::test::AsciiGrid& dem = bands.dem;
  MeteoBasin& band = bands.band;
  MeteoBasin& whole = bands.whole;
  // The decomposition owns the cells of the band as computed here.
  for (int r = bands.decomposition.firstBand; r <= bands.decomposition.lastBand; ++r)
    for (int c = 1; c <= dem.ncols; ++c)
      ASSERT_EQ(band.regions[r][c], bands.decomposition.defaults->partition.MPIRegions[r][c])
          << r << " " << c;

  // Twelve stations over the watershed, some of them missing, with an elevation profile.
  std::vector<double> z, x, y;
  std::string row = "2012 1 1 24";
  for (int k = 0; k < 12; ++k) {
    const int r = 15 + (k * 41) % 190, c = 15 + (k * 67) % 190;
    z.push_back(250 + 60 * k);
    x.push_back(band.CellX(c));
    y.push_back(band.CellY(r));
    row += k % 5 == 4 ? " -10000" : " " + std::to_string(12.0 - 0.0055 * z.back() + 0.2 * (k % 3));
  }
  for (MeteoBasin* b : {&band, &whole})
    b->Write("stations.txt", StationFileText(z, x, y, {row}));

  struct Case {
    int method;
    double slope, ratio, maxDistance;
  };
  for (const Case& c :
       std::vector<Case>{{1, 25, 0.6, 8000}, {4, 0, 1, 1e6}, {11, 0, 1, 6000}, {12, 0, 1, 1e6}}) {
    std::vector<std::unique_ptr<meteointerpol>> objects;
    for (MeteoBasin* b : {&band, &whole}) {
      MeteoSection s;
      s.name = "var" + std::to_string(c.method);
      s.method = c.method;
      s.stationLines = {b->dir.File("stations.txt")};
      s.line3 =
          c.method == 11 ? "600 1000 100 1 30" : (c.method == 12 ? "-0.006 700 0.002" : "none");
      s.slope = c.slope;
      s.ratio = c.ratio;
      s.maxDistance = c.maxDistance;
      s.scaling = 1.5;
      s.scenario = "1\n1\n2\n745000 4060000 1 2 3 4 5 6 7 8 9 10 11 12\n"
                   "755000 4050000 -1 -2 -3 -4 -5 -6 -7 -8 -9 -10 -11 -12\n";
      int status = -1;
      objects.push_back(b->Make(s.Text(), &status));
      ASSERT_EQ(status, 0) << c.method;
      meteointerpol& m = *objects.back();
      m.SetWarnings(1);
      if (c.method == 11) m.CalcRegressionFromStations(0);
      m.InterpolateTimeStep(24, 1, 1, 2012);
    }
    ExpectTheSingleProcessGrid(bands, *objects[0], *objects[1], 7, c.method);
  }
}

TEST(MeteoAcrossProcesses, StationMeshMethodsGiveTheSingleProcessGrid) {
  // A turned mesh over most of the watershed, two of its stations missing: the cells near them
  // and beyond the mesh take the inverse-distance value, the others the bilinear or spline one.
  namespace px = torrix::px;
  torrix::test::WatershedBands bands;
  ASSERT_EQ(bands.decomposed, 0);
  const MeshNodes mesh =
      MeshOfStations(10, 9, 739000.0, 4046000.0, 2500.0, 15.0, 750000.0, 4056000.0);
  const Field f = [](double x, double y) {
    return 8.0 + 3.0 * std::sin(x / 4000.0) * std::cos(y / 5000.0);
  };
  const Field g = [](double x, double y) {
    return -0.006 + 1e-8 * (x - 750000.0) - 2e-9 * (y - 4056000.0);
  };
  for (MeteoBasin* b : {&bands.band, &bands.whole}) {
    b->Write("stations.txt", MeshFile(mesh, f, {0.0, 0.7}, {12, 40}));
    b->Write("second.txt", MeshFile(mesh, g, {0.0, 0.0}));
  }
  for (int method : {5, 6, 7, 8}) {
    std::vector<std::unique_ptr<meteointerpol>> objects;
    for (MeteoBasin* b : {&bands.band, &bands.whole}) {
      MeteoSection s = torrix::test::Section(*b, method);
      s.stationLines = {b->dir.File("stations.txt")};
      if (method == 6 || method == 8) s.stationLines.push_back(b->dir.File("second.txt"));
      int status = -1;
      objects.push_back(b->Make(s.Text(), &status));
      ASSERT_EQ(status, 0) << method << testing::PrintToString(b->diag.Lines());
      torrix::test::StepInput(*objects.back());
    }
    ExpectTheSingleProcessGrid(bands, *objects[0], *objects[1], 8, method);
    // A point value is the same on every process, whatever band it holds.
    std::vector<double> w(static_cast<std::size_t>(objects[0]->files[0].n) + 1);
    const double here = objects[0]->InterpolateAtPoint(w.data(), 752345.0, 4061234.0, 812.0);
    EXPECT_EQ(here, objects[1]->InterpolateAtPoint(w.data(), 752345.0, 4061234.0, 812.0)) << method;
    EXPECT_EQ(px::AllReduce(here, px::Op::Max), px::AllReduce(here, px::Op::Min)) << method;
  }
}

} // namespace
