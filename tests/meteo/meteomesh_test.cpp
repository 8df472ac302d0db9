// The station-mesh methods 5 to 8 of the meteorological input: linear fields through a mesh,
// straight or turned, the meshes and second files that are refused, the point values and the thread
// count.
#include "meteo/meteoint.h"

#include "tests/meteo/meteofixture.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>

namespace {

using torrix::test::DiagCapture;
using torrix::test::Field;
using torrix::test::MakeInput;
using torrix::test::MeshFile;
using torrix::test::MeshNodes;
using torrix::test::MeshOfStations;
using torrix::test::MeteoBasin;
using torrix::test::MeteoSection;
using torrix::test::Section;
using torrix::test::SmallMeteoBasin;
using torrix::test::StationFileText;
using torrix::test::StepInput;

MeteoSection MeshSection(MeteoBasin& b, int method) {
  MeteoSection s = Section(b, method);
  if (method == 6 || method == 8) s.stationLines.push_back(b.dir.File("second.txt"));
  return s;
}

// The set-up of method's mesh from the station files written in b stops with code and the
// message, and leaves no grid behind.
void ExpectMeshRefused(MeteoBasin& b, int method, int code, const std::string& message,
                       const std::string& what) {
  const int free = b.FirstFree();
  int status = -1;
  auto m = b.Make(MeshSection(b, method).Text(), &status);
  EXPECT_EQ(status, code) << what;
  const std::vector<std::string> lines = b.diag.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), DiagCapture::Line(0, message)), lines.end())
      << what << "\n"
      << testing::PrintToString(lines);
  m.reset();
  EXPECT_EQ(b.FirstFree(), free) << what; // nothing left behind
}

TEST(MeteoStationMesh, LinearFieldsPassThroughTheMeshUnchanged) {
  // Bilinear values and natural splines both hold a linear field exactly; methods 6 and 8 add
  // a second linear field times the cell elevation. The axis-parallel mesh lies on the cell
  // centres' rows, so that the splines' sub-grid samples the cells' own centres.
  const Field first = [](double x, double y) { return 10.0 + 0.002 * x - 0.003 * y; };
  const Field second = [](double x, double y) { return 0.001 + 1e-6 * x + 2e-6 * y; };
  const MeshNodes straight = MeshOfStations(7, 5, -1000.0, -500.0, 1000.0, 0.0, 0.0, 0.0);
  const MeshNodes turned = MeshOfStations(12, 12, -1850.0, -2350.0, 700.0, 30.0, 2000.0, 1500.0);
  struct Case {
    std::string what;
    int method;
    const MeshNodes* mesh;
    bool turned;
    bool uniformFirst = false; // every station of the first file holds the same value
  };
  const std::vector<Case> cases = {
      {"bilinear", 5, &straight, false},
      {"bilinear, mesh turned by 30 degrees", 5, &turned, true},
      {"bilinear with residuals", 6, &straight, false},
      {"bilinear with residuals, turned", 6, &turned, true},
      {"bilinear with residuals, the first file uniform", 6, &straight, false, true},
      {"splines", 7, &straight, false},
      {"splines with residuals", 8, &straight, false},
      {"splines with residuals, the first file uniform", 8, &straight, false, true},
  };
  const Field uniform = [](double, double) { return 10.0; };
  for (const Case& c : cases) {
    const Field& firstOf = c.uniformFirst ? uniform : first;
    auto basin = SmallMeteoBasin();
    MeteoBasin& b = *basin;
    b.Write("stations.txt", MeshFile(*c.mesh, firstOf, {0.0, 1.0}));
    b.Write("second.txt", MeshFile(*c.mesh, second, {0.0, 0.0}));
    MeteoSection s = MeshSection(b, c.method);
    // The mesh's own orientation replaces these.
    s.slope = 45.0;
    s.ratio = 0.5;
    auto m = MakeInput(b, s);
    ASSERT_TRUE(m) << c.what;
    EXPECT_EQ(m->xRotGrid != nullptr, c.turned) << c.what;
    EXPECT_NEAR(m->settings.anisotropySlope, c.turned ? 30.0 * 3.14159265358979323846 / 180 : 0.0,
                1e-9)
        << c.what;
    for (double offset : {0.0, 1.0}) {
      StepInput(*m);
      for (int r = 1; r <= b.nrows; ++r)
        for (int col = 1; col <= b.ncols; ++col) {
          if (b.zone[r][col] == b.nodata) {
            EXPECT_EQ(m->resultGrid[r][col], b.nodata) << c.what;
            continue;
          }
          const double x = b.CellX(col), y = b.CellY(r), z = b.dem[r][col];
          double expected = firstOf(x, y) + offset;
          if (c.method == 6 || c.method == 8) expected += second(x, y) * z;
          EXPECT_NEAR(m->resultGrid[r][col], expected, 1e-9)
              << c.what << ", row " << r << ", column " << col << ", offset " << offset;
        }
      m->ReadDataForDate();
    }
    m->DeleteModule();
  }
}

TEST(MeteoStationMesh, MeshesThatCannotBeUsedAreRefused) {
  const std::string columns =
      "Error converting the station coordinates into a grid:\nThe actual version of Torrix-Kavel "
      "accepts only station meshs\nwith an equal number of more or less equally spaced "
      "stations\nin each column, whereas the total number of both, rows \nand columns, are each "
      "virtually unlimited\n";
  struct Case {
    std::string what;
    int method;
    std::vector<double> x, y;
    std::function<std::string(MeteoBasin&)> message;
  };
  const std::vector<Case> cases = {
      {"one station, bilinear",
       5,
       {1000},
       {1000},
       [](MeteoBasin& b) {
         return "the station mesh of interpolation method 5 in [temperature] of " +
                b.dir.File("control.txt_0.$$$") + " needs at least 2 stations; " +
                b.dir.File("stations.txt") + " holds 1";
       }},
      {"one station, splines",
       8,
       {1000},
       {1000},
       [](MeteoBasin& b) {
         return "the station mesh of interpolation method 8 in [temperature] of " +
                b.dir.File("control.txt_0.$$$") + " needs at least 2 stations; " +
                b.dir.File("stations.txt") + " holds 1";
       }},
      {"columns of three and two stations",
       7,
       {0, 0, 0, 1000, 1000},
       {0, 1000, 2000, 0, 1000},
       [columns](MeteoBasin&) { return columns; }},
      {"stations in one row",
       7,
       {0, 1000, 2000},
       {500, 500, 500},
       [](MeteoBasin& b) {
         return "the stations of " + b.dir.File("stations.txt") + " ([temperature] of " +
                b.dir.File("control.txt_0.$$$") +
                ") form a mesh of 1 rows and 3 columns; the splines of interpolation method 7 "
                "need at least 2 rows and 2 columns";
       }},
      {"stations in one column",
       8,
       {500, 500, 500},
       {0, 1000, 2000},
       [](MeteoBasin& b) {
         return "the stations of " + b.dir.File("stations.txt") + " ([temperature] of " +
                b.dir.File("control.txt_0.$$$") +
                ") form a mesh of 1 rows and 3 columns; the splines of interpolation method 8 "
                "need at least 2 rows and 2 columns";
       }},
      {"two stations at one place, bilinear",
       5,
       {0, 0, 1000, 1000},
       {0, 1000, 0, 0},
       [](MeteoBasin& b) {
         return "the stations 3 and 4 of " + b.dir.File("stations.txt") + " ([temperature] of " +
                b.dir.File("control.txt_0.$$$") +
                ") stand at one place, x 1000 and y 0: the station mesh of interpolation method "
                "5 needs every station at a place of its own";
       }},
      {"two stations at one place, splines",
       7,
       {0, 0, 0, 1000},
       {0, 1000, 1000, 0},
       [](MeteoBasin& b) {
         return "the stations 2 and 3 of " + b.dir.File("stations.txt") + " ([temperature] of " +
                b.dir.File("control.txt_0.$$$") +
                ") stand at one place, x 0 and y 1000: the station mesh of interpolation method "
                "7 needs every station at a place of its own";
       }},
  };
  for (const Case& c : cases) {
    auto basin = SmallMeteoBasin();
    MeteoBasin& b = *basin;
    std::string row = "2012 1 1 24";
    for (std::size_t s = 0; s < c.x.size(); ++s)
      row += " " + std::to_string(s + 1);
    const std::string file =
        StationFileText(std::vector<double>(c.x.size(), 100.0), c.x, c.y, {row});
    b.Write("stations.txt", file);
    b.Write("second.txt", file);
    ExpectMeshRefused(b, c.method, 70, c.message(b), c.what);
  }
}

TEST(MeteoStationMesh, SecondFilesOfOtherStationsAreRefused) {
  // Methods 6 and 8 take the second file's values by the first file's station numbers: a
  // station fewer would be read past its array, one more or one elsewhere mixes two places.
  const MeshNodes mesh = MeshOfStations(7, 5, -1000.0, -500.0, 1000.0, 0.0, 0.0, 0.0); // 35
  struct Header {
    std::vector<double> altitude, x, y;
  };
  using Message = std::function<std::string(MeteoBasin&)>;
  struct Case {
    std::string what;
    int method;
    std::function<void(Header&)> change; // of the second file's header rows
    Message message;
  };
  const std::string head = "\n------- Error 73 in Interpolation input data ---------\n";
  const std::string terminated = "------- Program terminated due to input data error ---------\n\n";
  auto count = [=](int second) -> Message {
    return [=](MeteoBasin& b) {
      return head + "meteorological station files " + b.dir.File("second.txt") + " \nand " +
             b.dir.File("stations.txt") + " contain a different number of stations \n(" +
             std::to_string(second) +
             " and 35, resp.)\nthese data has to be identical in both files for interpolation "
             "method 6\n" +
             terminated;
    };
  };
  auto station = [=](int s, const std::string& second, const std::string& first) -> Message {
    return [=](MeteoBasin& b) {
      return head + "Altitude and/or coordinates of station " + std::to_string(s) +
             " are different in\nmeteorological station files " + b.dir.File("second.txt") + "\n" +
             second + "\nand\n" + b.dir.File("stations.txt") + "\n" + first +
             "\nThese data has to be identical in both files for interpolation method 6\n" +
             terminated;
    };
  };
  // Station 12 stands at x 3000, y 500; station 30 at x 0, y 3500 (altitudes 500 m).
  const std::vector<Case> cases = {
      {"a station fewer, splines", 8,
       [](Header& h) {
         for (std::vector<double>* v : {&h.altitude, &h.x, &h.y})
           v->pop_back();
       },
       count(34)},
      {"a station more, bilinear", 6,
       [](Header& h) {
         h.altitude.push_back(500.0);
         h.x.push_back(6000.0);
         h.y.push_back(4500.0);
       },
       count(36)},
      {"station 12 50 km east", 8, [](Header& h) { h.x[11] += 50000.0; },
       station(12, "H: 500,\tX: 53000\tY: 500", "H: 500,\tX: 3000\tY: 500")},
      {"station 12 50 km north", 6, [](Header& h) { h.y[11] += 50000.0; },
       station(12, "H: 500,\tX: 3000\tY: 50500", "H: 500,\tX: 3000\tY: 500")},
      {"stations 30 and 12 higher: the first by number is named", 6,
       [](Header& h) {
         h.altitude[29] = 612.5;
         h.altitude[11] = 500.25;
       },
       station(12, "H: 500.25,\tX: 3000\tY: 500", "H: 500,\tX: 3000\tY: 500")},
  };
  auto file = [](const Header& h) {
    std::string row = "2012 1 1 24";
    for (std::size_t s = 0; s < h.x.size(); ++s)
      row += " " + std::to_string(s);
    return StationFileText(h.altitude, h.x, h.y, {row});
  };
  for (const Case& c : cases) {
    auto basin = SmallMeteoBasin();
    MeteoBasin& b = *basin;
    const Header first{std::vector<double>(mesh.x.size(), 500.0), mesh.x, mesh.y};
    Header second = first;
    c.change(second);
    b.Write("stations.txt", file(first));
    b.Write("second.txt", file(second));
    ExpectMeshRefused(b, c.method, 73, c.message(b), c.what);
  }
}

TEST(MeteoStationMesh, MissingCornersAndCellsBeyondTheMeshTakeTheInverseDistanceValue) {
  // A mesh that covers only the western half of the basin, one station missing.
  auto basin = SmallMeteoBasin();
  MeteoBasin& b = *basin;
  const MeshNodes mesh = MeshOfStations(3, 5, -1000.0, -500.0, 1000.0, 0.0, 0.0, 0.0);
  const Field f = [](double x, double y) { return 5.0 + 0.001 * x + 0.002 * y; };
  const Field g = [](double x, double y) { return 0.002 - 1e-6 * x + 1e-6 * y; };
  b.Write("stations.txt", MeshFile(mesh, f, {0.0}, {7}));
  b.Write("second.txt", MeshFile(mesh, g, {0.0}, {7}));
  for (int method : {5, 6, 7, 8}) {
    const bool both = method == 6 || method == 8;
    auto m = MakeInput(b, MeshSection(b, method));
    ASSERT_TRUE(m);
    StepInput(*m);
    auto idw = [&](int file, double x, double y) {
      const stationfile& st = m->files[static_cast<std::size_t>(file)];
      const torrix::StationPoints stations{st.n, st.values.data(), st.x.data(), st.y.data(),
                                           st.altitude.data()};
      return torrix::InverseDistanceValue(stations, m->settings.idw, m->settings.bound, x, y,
                                          nullptr);
    };
    for (int r = 1; r <= b.nrows; ++r)
      for (int c = 1; c <= b.ncols; ++c) {
        if (b.zone[r][c] == b.nodata) continue;
        const double x = b.CellX(c), y = b.CellY(r), z = b.dem[r][c];
        // Station 7 (from 0: x = 0, y = 1500) is missing: the cells of rows y = 500 and 1500
        // next to it, and every cell east of the mesh's last column x = 1000, have no
        // complete mesh cell around them. Methods 6 and 8 take both files' values there.
        const bool beyond = x > 1000.0 || y < 2000.0;
        const double expected = beyond ? idw(0, x, y) + (both ? idw(1, x, y) * z : 0.0)
                                       : f(x, y) + (both ? g(x, y) * z : 0.0);
        EXPECT_NEAR(m->resultGrid[r][c], expected, 1e-9) << method << " " << r << " " << c;
      }
    m->DeleteModule();
  }
}

TEST(MeteoStationMesh, PointValuesAreTheCellValuesOnEveryBand) {
  // An input that holds only the rows 1 and 2 gives at the centres of row 3 what the input
  // holding every row computed there: the point values use no grid of the band.
  const MeshNodes mesh = MeshOfStations(12, 12, -1850.0, -2350.0, 700.0, 30.0, 2000.0, 1500.0);
  const Field f = [](double x, double y) { return 3.0 + 0.0004 * x * x / 1000.0 - 0.001 * y; };
  const Field g = [](double x, double y) { return 0.002 + 1e-7 * x * y / 1000.0; };
  for (int method : {5, 6, 7, 8}) {
    auto whole = SmallMeteoBasin();
    const std::vector<double> zones{-9999, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    const std::vector<double> dem{300, 300, 300, 300, 200, 200, 200, 200, 100, 100, 100, 100};
    MeteoBasin upper(4, 3, 0.0, 0.0, 1000.0, zones, dem, 1, 2);
    for (MeteoBasin* b : {whole.get(), &upper}) {
      b->Write("stations.txt", MeshFile(mesh, f, {0.0}, {40}));
      b->Write("second.txt", MeshFile(mesh, g, {0.0}));
    }
    MeteoSection s = MeshSection(*whole, method);
    s.scaling = 2.0;
    auto all = MakeInput(*whole, s);
    s = MeshSection(upper, method);
    s.scaling = 2.0;
    auto part = MakeInput(upper, s);
    ASSERT_TRUE(all && part);
    StepInput(*all);
    std::vector<double> w(all->files[0].n + 1);
    for (int c = 1; c <= 4; ++c) {
      const double x = whole->CellX(c), y = whole->CellY(3), z = whole->dem[3][c];
      const double value = part->InterpolateAtPoint(w.data(), x, y, z);
      EXPECT_EQ(value, all->InterpolateAtPoint(w.data(), x, y, z)) << method << " " << c;
      if (method <= 6) {
        EXPECT_NEAR(value, all->resultGrid[3][c], 1e-12) << method << " " << c;
      } else {
        // The nearest valid station of the first file (method 8: plus the second's times the
        // elevation), scaled.
        auto nearest = [&](const stationfile& st) {
          double best = 1e300, v = 0.0;
          for (int k = 1; k <= st.n; ++k) {
            const double d = std::hypot(st.x[k] - x, st.y[k] - y);
            if (st.values[k] >= -9999.0 && d <= best) {
              best = d;
              v = st.values[k];
            }
          }
          return v;
        };
        const double expected =
            nearest(all->files[0]) + (method == 8 ? nearest(all->files[1]) * z : 0.0);
        EXPECT_NEAR(value, 2.0 * expected, 1e-12) << method << " " << c;
      }
    }
  }
}

TEST(MeteoStationMesh, OneAndEightThreadsGiveTheSameGrid) {
  // Enough cells for the cell loops (the corner look-up at set-up, the step) to run on threads.
  const int ncols = 180, nrows = 150;
  std::vector<double> zones(static_cast<std::size_t>(ncols * nrows), 1.0), dem(zones.size());
  for (std::size_t k = 0; k < dem.size(); ++k) {
    dem[k] = 200.0 + static_cast<double>(k % 97);
    if (k % 13 == 0) zones[k] = -9999.0;
  }
  const MeshNodes mesh = MeshOfStations(14, 12, -2000.0, -2000.0, 1500.0, 20.0, 9000.0, 7500.0);
  const Field f = [](double x, double y) { return std::sin(x / 4000.0) + std::cos(y / 3000.0); };
  for (int method : {5, 6, 7, 8}) {
    auto run = [&](int threads) {
      const int before = omp_get_max_threads();
      omp_set_num_threads(threads);
      MeteoBasin b(ncols, nrows, 0.0, 0.0, 100.0, zones, dem);
      b.Write("stations.txt", MeshFile(mesh, f, {0.0, 0.5}, {20, 21}));
      b.Write("second.txt", MeshFile(mesh, f, {0.0, 0.1}));
      auto m = MakeInput(b, MeshSection(b, method));
      std::vector<double> cells;
      for (int step = 0; step < 2 && m; ++step) {
        StepInput(*m);
        for (int r = 1; r <= nrows; ++r)
          cells.insert(cells.end(), m->resultGrid[r] + 1, m->resultGrid[r] + ncols + 1);
        m->ReadDataForDate();
      }
      omp_set_num_threads(before);
      return cells;
    };
    const std::vector<double> one = run(1), eight = run(8);
    ASSERT_EQ(one.size(), static_cast<std::size_t>(2 * ncols * nrows)) << method;
    EXPECT_TRUE(one == eight) << method;
    EXPECT_GT(std::count_if(one.begin(), one.end(), [](double v) { return v != -9999.0; }), 0);
  }
}

} // namespace
