// The station-mesh geometry against meshes whose answer is known by construction (regular
// meshes turned by a chosen angle, linear fields) and against tests/data/meteo/stationmesh.txt,
// written by the Python script next to it from the rules of the mesh methods for shaken meshes.
#include "meteo/stationmesh.h"

#include "core/constants.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using torrix::MeshCorners;
using torrix::ValueBound;

constexpr ValueBound kMeshBound{9999.0}; // values below -9999 are missing

// Stations as arrays indexed 1 .. n.
struct MeshStations {
  std::vector<double> x{0.0}, y{0.0}, v{0.0};
  int Count() const { return static_cast<int>(x.size()) - 1; }
  void Add(double sx, double sy, double sv = 0.0) {
    x.push_back(sx);
    y.push_back(sy);
    v.push_back(sv);
  }
  // The coordinates in the frame of axes turned by slope [degrees] about (0, 0).
  MeshStations Turned(double slope) const {
    MeshStations t;
    for (int s = 1; s <= Count(); ++s) {
      const torrix::RotatedPoint p =
          torrix::RotateAbout(x[s], y[s], 0.0, 0.0, slope * torrix::kGeometryRadiansPerDegree);
      t.Add(p.x, p.y, v[s]);
    }
    return t;
  }
};

// A regular mesh of columns x rows, steps du along the direction angle [degrees] and dw along
// angle + 90, listed row by row from the north-west (row 0 the one furthest along angle + 90).
MeshStations RegularMesh(int columns, int rows, double du, double dw, double angle) {
  const double t = angle * torrix::kPi / 180.0;
  MeshStations m;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const double u = c * du, w = (rows - 1 - r) * dw;
      m.Add(500.0 + u * std::cos(t) - w * std::sin(t), 700.0 + u * std::sin(t) + w * std::cos(t));
    }
  return m;
}

// The meshes of the script, by number.
struct ScriptMesh {
  MeshStations plain, turned;
};
std::map<int, ScriptMesh> ScriptMeshes() {
  std::map<int, ScriptMesh> meshes;
  for (const std::vector<double>& s :
       torrix::test::ScriptCases("meteo/stationmesh.txt", "station")) {
    ScriptMesh& m = meshes[static_cast<int>(s.at(0))];
    m.plain.Add(s.at(1), s.at(2), s.at(5));
    m.turned.Add(s.at(3), s.at(4), s.at(5));
  }
  return meshes;
}

TEST(StationMeshOrientation, RegularMeshesGiveTheirAxis) {
  struct Case {
    const char* what;
    int columns, rows;
    double du, dw, angle; // steps [m] and direction of the first axis [degrees]
    double slope, ratio;
  } cases[] = {
      {"square mesh turned by 30 degrees", 4, 4, 1000.0, 1000.0, 30.0, 30.0, 0.995},
      // A direction below 0 is taken as its supplement: -20 as 160, and that is 70.
      {"short steps along -20 degrees: 70", 5, 3, 800.0, 1000.0, -20.0, 70.0, 0.995},
      {"short steps along 70 degrees: -20", 5, 3, 800.0, 1000.0, 70.0, -20.0, 0.995},
      {"axis-parallel, short steps along x", 4, 3, 800.0, 1000.0, 0.0, 0.0, 1.0},
      {"axis-parallel, short steps along y: 90 is the other axis", 4, 3, 1000.0, 800.0, 0.0, 0.0,
       1.0},
      {"short steps along 60 degrees: the other axis, -30", 4, 3, 800.0, 1000.0, 60.0, -30.0,
       0.995},
      {"short steps along 150 degrees (-30): the other axis, 60", 4, 3, 800.0, 1000.0, 150.0, 60.0,
       0.995},
      {"short steps along 40 degrees stay 40", 4, 3, 800.0, 1000.0, 40.0, 40.0, 0.995},
  };
  for (const Case& c : cases) {
    const MeshStations m = RegularMesh(c.columns, c.rows, c.du, c.dw, c.angle);
    const torrix::MeshOrientation o =
        torrix::EstimateMeshOrientation(m.x.data(), m.y.data(), m.Count());
    EXPECT_NEAR(o.slope, c.slope, 1e-9) << c.what;
    EXPECT_EQ(o.ratio, c.ratio) << c.what;
  }
}

// Three stations A, B, C with AB along x and BC along 70 degrees: A takes B; B has A as a
// mutual candidate and takes C unless A is more than 1 % nearer in squared distance; C takes B
// (mutual, but much nearer than A). With B -> C two of three directions are 70 degrees and the
// slope is 70 - 90; with B -> A two are 0 and the slope is 0.
TEST(StationMeshOrientation, MutualNeighbourNeedsToBeOnePercentNearer) {
  const double t = 70.0 * torrix::kPi / 180.0;
  struct Triangle {
    double bc, slope, ratio;
  } triangles[] = {
      {1004.0, -20.0, 0.995}, // 1004^2 = 1.008016e6 is within 1 % of 1e6: B keeps C
      {1006.0, 0.0, 1.0},     // 1006^2 = 1.012036e6: A is more than 1 % nearer, B takes A
  };
  for (const Triangle& c : triangles) {
    MeshStations m;
    m.Add(0.0, 0.0);
    m.Add(1000.0, 0.0);
    m.Add(1000.0 + c.bc * std::cos(t), c.bc * std::sin(t));
    const torrix::MeshOrientation o = torrix::EstimateMeshOrientation(m.x.data(), m.y.data(), 3);
    EXPECT_NEAR(o.slope, c.slope, 1e-9) << c.bc;
    EXPECT_EQ(o.ratio, c.ratio) << c.bc;
  }
}

TEST(StationMeshOrientation, TooFewStationsAndPairs) {
  MeshStations m;
  EXPECT_EQ(torrix::EstimateMeshOrientation(m.x.data(), m.y.data(), 0).ratio, 1.0);
  m.Add(100.0, 100.0);
  const torrix::MeshOrientation one = torrix::EstimateMeshOrientation(m.x.data(), m.y.data(), 1);
  EXPECT_EQ(one.slope, 0.0);
  EXPECT_EQ(one.ratio, 1.0);
  // Two stations: the second's only neighbour took it already and is taken all the same.
  m.Add(100.0 + 1000.0 * std::cos(25.0 * torrix::kPi / 180.0),
        100.0 + 1000.0 * std::sin(25.0 * torrix::kPi / 180.0));
  const torrix::MeshOrientation two = torrix::EstimateMeshOrientation(m.x.data(), m.y.data(), 2);
  EXPECT_NEAR(two.slope, 25.0, 1e-9);
  EXPECT_EQ(two.ratio, 0.995);
}

TEST(StationMeshOrientation, ShakenMeshesAsTheScriptFindsThem) {
  const std::map<int, ScriptMesh> meshes = ScriptMeshes();
  const auto expected = torrix::test::ScriptCases("meteo/stationmesh.txt", "orientation");
  ASSERT_EQ(expected.size(), meshes.size());
  for (const std::vector<double>& e : expected) {
    const MeshStations& m = meshes.at(static_cast<int>(e.at(0))).plain;
    const torrix::MeshOrientation o =
        torrix::EstimateMeshOrientation(m.x.data(), m.y.data(), m.Count());
    EXPECT_NEAR(o.slope, e.at(1), 1e-9) << "mesh " << e.at(0);
    EXPECT_EQ(o.ratio, e.at(2)) << "mesh " << e.at(0);
  }
}

TEST(StationMeshSpacing, AverageDistancesAlongAndAcross) {
  // A regular mesh: every station but the last column has H, every one but the top row V.
  const MeshStations regular = RegularMesh(4, 3, 1000.0, 800.0, 0.0);
  const torrix::MeshSpacing r =
      torrix::AverageStationDistances(regular.x.data(), regular.y.data(), regular.Count());
  EXPECT_DOUBLE_EQ(r.horizontal, 1000.0);
  EXPECT_DOUBLE_EQ(r.vertical, 800.0);
  // One row: no vertical neighbour anywhere.
  const MeshStations row = RegularMesh(5, 1, 700.0, 800.0, 0.0);
  const torrix::MeshSpacing w = torrix::AverageStationDistances(row.x.data(), row.y.data(), 5);
  EXPECT_DOUBLE_EQ(w.horizontal, 700.0);
  EXPECT_EQ(w.vertical, -9999.0);
  // One station: neither.
  const torrix::MeshSpacing one = torrix::AverageStationDistances(row.x.data(), row.y.data(), 1);
  EXPECT_EQ(one.horizontal, -9999.0);
  EXPECT_EQ(one.vertical, -9999.0);
  // A diagonal step counts as horizontal (|dy| <= |dx|), and its length is the distance.
  MeshStations diagonal;
  diagonal.Add(0.0, 0.0);
  diagonal.Add(300.0, 300.0);
  const torrix::MeshSpacing d =
      torrix::AverageStationDistances(diagonal.x.data(), diagonal.y.data(), 2);
  EXPECT_DOUBLE_EQ(d.horizontal, std::sqrt(2.0) * 300.0);
  EXPECT_EQ(d.vertical, -9999.0);

  const std::map<int, ScriptMesh> meshes = ScriptMeshes();
  for (const std::vector<double>& e :
       torrix::test::ScriptCases("meteo/stationmesh.txt", "spacing")) {
    const MeshStations& m = meshes.at(static_cast<int>(e.at(0))).turned;
    const torrix::MeshSpacing s =
        torrix::AverageStationDistances(m.x.data(), m.y.data(), m.Count());
    EXPECT_NEAR(s.horizontal, e.at(1), 1e-8) << "mesh " << e.at(0);
    EXPECT_NEAR(s.vertical, e.at(2), 1e-8) << "mesh " << e.at(0);
  }
}

TEST(StationMeshSearch, BoxIsStrictAndTakesTheFirstStation) {
  MeshStations m;
  m.Add(100.0, 100.0); // 1
  m.Add(200.0, 100.0); // 2
  m.Add(150.0, 150.0); // 3
  m.Add(150.0, 120.0); // 4
  struct Case {
    const char* what;
    double x0, y0, dx1, dx2, dy1, dy2;
    int station;
  } cases[] = {
      {"stations 3 and 4 inside: the first in order", 150.0, 130.0, -10.0, 10.0, -20.0, 30.0, 3},
      {"station 4 alone", 150.0, 130.0, -10.0, 10.0, -20.0, 10.0, 4},
      {"station 1 on the lower x bound", 50.0, 100.0, 50.0, 60.0, -1.0, 1.0, 0},
      {"station 1 on the upper x bound", 50.0, 100.0, 40.0, 50.0, -1.0, 1.0, 0},
      {"station 2 on the upper y bound", 200.0, 90.0, -1.0, 1.0, 0.0, 10.0, 0},
      {"station 2 just inside", 200.0, 90.0, -1.0, 1.0, 0.0, 10.001, 2},
      {"reversed bounds are empty", 150.0, 130.0, 10.0, -10.0, 30.0, -20.0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(torrix::FindStationInBox(m.x.data(), m.y.data(), m.Count(), c.x0, c.y0, c.dx1, c.dx2,
                                       c.dy1, c.dy2),
              c.station)
        << c.what;

  const int flags[] = {7, 0, 0, 3};
  EXPECT_EQ(torrix::AnyNonZero(flags, 2), 0); // element 0 is not one of them
  EXPECT_EQ(torrix::AnyNonZero(flags, 3), 1);
  EXPECT_EQ(torrix::AnyNonZero(flags, 0), 0);
}

// A mesh of 4 columns and 3 rows, steps 1000 (x) and 800 (y), listed row by row from the
// north-west: station (row r, column c) = 4 (r - 1) + c, at x = 500 + 1000 (c - 1),
// y = 700 + 800 (3 - r).
//    1  2  3  4     y 2300
//    5  6  7  8     y 1500
//    9 10 11 12     y  700
TEST(StationMeshCorners, CellsInsideAndAtTheBorder) {
  const MeshStations m = RegularMesh(4, 3, 1000.0, 800.0, 0.0);
  struct Case {
    const char* what;
    double x, y;
    MeshCorners corners; // UR, UL, LL, LR
    bool onAxis = false; // the cell level with or straight below its nearest station
  } cases[] = {
      {"nearest station lower left", 1700.0, 1800.0, {3, 2, 6, 7}},
      {"nearest station upper right", 2300.0, 2100.0, {3, 2, 6, 7}},
      {"nearest station upper left", 1700.0, 2000.0, {3, 2, 6, 7}},
      {"nearest station lower right", 2300.0, 1700.0, {3, 2, 6, 7}},
      {"level with a station: it is a lower corner", 1200.0, 1500.0, {2, 1, 5, 6}, true},
      {"straight below a station: it is a left corner", 1500.0, 2000.0, {3, 2, 6, 7}, true},
      {"on a station: lower left", 1500.0, 1500.0, {3, 2, 6, 7}, true},
      {"west of the mesh", 200.0, 1200.0, {5, 0, 0, 9}},
      {"north of the mesh", 2900.0, 2500.0, {0, 0, 3, 4}},
      {"east of the mesh", 3800.0, 1900.0, {0, 4, 8, 0}},
      {"south-west of the mesh", 300.0, 500.0, {9, 0, 0, 0}},
      {"south-east of the mesh", 3800.0, 600.0, {0, 12, 0, 0}},
  };
  auto same = [](const MeshCorners& a, const MeshCorners& b) {
    return a.upperRight == b.upperRight && a.upperLeft == b.upperLeft &&
           a.lowerLeft == b.lowerLeft && a.lowerRight == b.lowerRight;
  };
  auto text = [](const MeshCorners& c) {
    return std::to_string(c.upperRight) + " " + std::to_string(c.upperLeft) + " " +
           std::to_string(c.lowerLeft) + " " + std::to_string(c.lowerRight);
  };
  for (const Case& c : cases) {
    const MeshCorners found =
        torrix::LookUpCorners(m.x.data(), m.y.data(), m.Count(), c.x, c.y, 1000.0, 800.0);
    EXPECT_TRUE(same(found, c.corners)) << c.what << ": " << text(found);
  }

  // The same mesh turned by 30 degrees and turned back by its estimated slope keeps its cells'
  // corners.
  const MeshStations turned = RegularMesh(4, 3, 1000.0, 800.0, 30.0);
  const torrix::MeshOrientation o =
      torrix::EstimateMeshOrientation(turned.x.data(), turned.y.data(), turned.Count());
  ASSERT_NEAR(o.slope, 30.0, 1e-9);
  const MeshStations back = turned.Turned(o.slope);
  const torrix::MeshSpacing s = torrix::AverageStationDistances(back.x.data(), back.y.data(), 12);
  for (const Case& c : cases) {
    if (c.onAxis) continue; // turned, a station is no longer exactly level with the cell
    // The cell's offset from station 9 in the mesh's own axes.
    const double cellX = back.x[9] + (c.x - 500.0), cellY = back.y[9] + (c.y - 700.0);
    const MeshCorners found = torrix::LookUpCorners(back.x.data(), back.y.data(), 12, cellX, cellY,
                                                    s.horizontal, s.vertical);
    EXPECT_TRUE(same(found, c.corners)) << "turned: " << c.what << ": " << text(found);
  }

  // Without a vertical spacing (one row) no box finds a station: only the nearest is known.
  const MeshCorners row =
      torrix::LookUpCorners(m.x.data(), m.y.data(), 4, 1700.0, 2000.0, 1000.0, -9999.0);
  EXPECT_TRUE(same(row, {0, 2, 0, 0})) << text(row);
  EXPECT_TRUE(same(torrix::LookUpCorners(m.x.data(), m.y.data(), 0, 0.0, 0.0, 1000.0, 800.0), {}));

  // Shaken meshes, corners as the script finds them.
  const std::map<int, ScriptMesh> meshes = ScriptMeshes();
  std::map<int, torrix::MeshSpacing> spacing;
  for (const std::vector<double>& e : torrix::test::ScriptCases("meteo/stationmesh.txt", "spacing"))
    spacing[static_cast<int>(e.at(0))] = {e.at(1), e.at(2)};
  for (const std::vector<double>& e : torrix::test::ScriptCases("meteo/stationmesh.txt", "cell")) {
    const int id = static_cast<int>(e.at(0));
    const MeshStations& t = meshes.at(id).turned;
    const MeshCorners expected{static_cast<int>(e.at(3)), static_cast<int>(e.at(4)),
                               static_cast<int>(e.at(5)), static_cast<int>(e.at(6))};
    const MeshCorners found =
        torrix::LookUpCorners(t.x.data(), t.y.data(), t.Count(), e.at(1), e.at(2),
                              spacing[id].horizontal, spacing[id].vertical);
    EXPECT_TRUE(same(found, expected))
        << "mesh " << id << " cell " << e.at(1) << " " << e.at(2) << ": " << text(found);
  }
}

TEST(StationMeshColumns, ListingOrderDoesNotChangeTheMesh) {
  // 4 columns x 3 rows, each station shaken by up to 60 m, listed row by row from the
  // north-west, column by column from the south-east, and shuffled.
  auto shaken = [](int c, int r) { // column c, row r from the north, 1-based
    return std::pair{500.0 + 1000.0 * (c - 1) + 60.0 * std::sin(1.7 * (4 * r + c)),
                     2300.0 - 800.0 * (r - 1) + 60.0 * std::cos(2.3 * (4 * r + c))};
  };
  std::vector<std::pair<int, int>> rowByRow, columnByColumn, shuffled;
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 4; ++c)
      rowByRow.push_back({c, r});
  for (int c = 4; c >= 1; --c)
    for (int r = 3; r >= 1; --r)
      columnByColumn.push_back({c, r});
  for (int k = 0; k < 12; ++k)
    shuffled.push_back(rowByRow[(5 * k + 3) % 12]);

  for (const auto* order : {&rowByRow, &columnByColumn, &shuffled}) {
    MeshStations m;
    for (const auto& [c, r] : *order) {
      const auto [x, y] = shaken(c, r);
      m.Add(x, y);
    }
    const std::optional<torrix::StationMesh> mesh =
        torrix::BuildStationMesh(m.x.data(), m.y.data(), m.Count(), 1000.0, 800.0);
    ASSERT_TRUE(mesh.has_value());
    ASSERT_EQ(mesh->rows, 3);
    ASSERT_EQ(mesh->columns, 4);
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 4; ++j) {
        const auto [x, y] = shaken(j, i);
        EXPECT_EQ(mesh->X(i, j), x) << i << " " << j;
        EXPECT_EQ(mesh->Y(i, j), y) << i << " " << j;
        const int s = mesh->S(i, j);
        EXPECT_EQ((*order)[static_cast<std::size_t>(s - 1)], (std::pair{j, i})) << i << " " << j;
      }
  }

  // The script's meshes in their turned frame: every station once, columns west to east, each
  // north to south.
  const std::map<int, ScriptMesh> meshes = ScriptMeshes();
  for (const std::vector<double>& e :
       torrix::test::ScriptCases("meteo/stationmesh.txt", "spacing")) {
    const MeshStations& t = meshes.at(static_cast<int>(e.at(0))).turned;
    const std::optional<torrix::StationMesh> mesh =
        torrix::BuildStationMesh(t.x.data(), t.y.data(), t.Count(), e.at(1), e.at(2));
    ASSERT_TRUE(mesh.has_value()) << "mesh " << e.at(0);
    EXPECT_EQ(mesh->rows * mesh->columns, t.Count()) << "mesh " << e.at(0);
    std::vector<int> seen(static_cast<std::size_t>(t.Count()) + 1, 0);
    for (int i = 1; i <= mesh->rows; ++i)
      for (int j = 1; j <= mesh->columns; ++j) {
        ++seen[static_cast<std::size_t>(mesh->S(i, j))];
        if (j > 1) {
          EXPECT_GT(mesh->X(i, j), mesh->X(i, j - 1) + 0.5 * e.at(1));
        }
        if (i > 1) {
          EXPECT_LT(mesh->Y(i, j), mesh->Y(i - 1, j) - 0.5 * e.at(2));
        }
      }
    for (int s = 1; s <= t.Count(); ++s)
      EXPECT_EQ(seen[static_cast<std::size_t>(s)], 1) << "mesh " << e.at(0) << " station " << s;
  }

  MeshStations none;
  const std::optional<torrix::StationMesh> empty =
      torrix::BuildStationMesh(none.x.data(), none.y.data(), 0, 1000.0, 800.0);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->rows, 0);
  EXPECT_EQ(empty->columns, 0);
}

TEST(StationMeshColumns, ColumnsOfUnequalLengthAreRefused) {
  struct Case {
    const char* what;
    std::vector<int> lengths; // stations per column, from y = 0 up in steps of 1000
    int gapColumn = 0;        // 1-based column whose second station from the south is left out
  } cases[] = {
      {"five then four", {5, 4}},
      {"four then five", {4, 5}},
      {"three equal, one short at the east", {3, 3, 3, 2}},
      {"a station missing inside a column splits it", {3, 3, 3}, 2},
  };
  for (const Case& c : cases) {
    MeshStations m;
    for (std::size_t j = 0; j < c.lengths.size(); ++j)
      for (int k = 0; k < c.lengths[j]; ++k)
        if (!(static_cast<int>(j) + 1 == c.gapColumn && k == 1))
          m.Add(1000.0 * static_cast<double>(j), 1000.0 * k);
    EXPECT_FALSE(torrix::BuildStationMesh(m.x.data(), m.y.data(), m.Count(), 1000.0, 1000.0))
        << c.what;
  }
}

TEST(StationMeshBilinear, LinearFieldsCornersAndFallbacks) {
  // A cell of the turned frame: UL (1000, 2000), UR (2000, 2000), LL (1000, 1200), LR (2000,
  // 1200), stations 4, 1, 2, 3; station 5 elsewhere, station 6 at UL's x.
  MeshStations m;
  auto field = [](double x, double y) { return 3.0 + 0.004 * x - 0.0025 * y; };
  for (const auto& [x, y] : {std::pair{2000.0, 2000.0},
                             {1000.0, 1200.0},
                             {2000.0, 1200.0},
                             {1000.0, 2000.0},
                             {5000.0, 5000.0},
                             {1000.0, 2400.0}})
    m.Add(x, y, field(x, y));
  const MeshCorners cell{1, 4, 2, 3};
  for (const auto& [x, y] : {std::pair{1500.0, 1600.0},
                             {1000.0, 2000.0},
                             {2000.0, 1200.0},
                             {1234.5, 1987.6},
                             {1999.9, 1200.1},
                             {2300.0, 900.0}}) {
    const std::optional<double> v =
        torrix::Bilinear(cell, m.x.data(), m.y.data(), m.v.data(), kMeshBound, x, y);
    ASSERT_TRUE(v.has_value());
    EXPECT_NEAR(*v, field(x, y), 1e-12 * std::fabs(field(x, y))) << x << " " << y;
  }
  // The product term of a bilinear field is reproduced too.
  MeshStations p = m;
  auto product = [](double x, double y) { return 1.0 + 1e-6 * (x - 700.0) * (y - 300.0); };
  for (int s = 1; s <= p.Count(); ++s)
    p.v[static_cast<std::size_t>(s)] =
        product(p.x[static_cast<std::size_t>(s)], p.y[static_cast<std::size_t>(s)]);
  const std::optional<double> b =
      torrix::Bilinear(cell, p.x.data(), p.y.data(), p.v.data(), kMeshBound, 1300.0, 1450.0);
  ASSERT_TRUE(b.has_value());
  EXPECT_NEAR(*b, product(1300.0, 1450.0), 1e-12);

  // Four times one station: its value exactly, wherever the cell lies.
  const std::optional<double> single =
      torrix::Bilinear({5, 5, 5, 5}, m.x.data(), m.y.data(), m.v.data(), kMeshBound, 100.0, 100.0);
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(*single, m.v[5]);

  // The inverse-distance fallback.
  MeshStations missing = m;
  missing.v[3] = -10000.0;
  struct Case {
    const char* what;
    const MeshStations* stations;
    MeshCorners corners;
  } fallbacks[] = {
      {"a corner not found", &m, {1, 4, 2, 0}},
      {"no corner at all", &m, {0, 0, 0, 0}},
      {"lower right value missing", &missing, {1, 4, 2, 3}},
      {"four times one station with a missing value", &missing, {3, 3, 3, 3}},
      {"upper left and upper right at one x", &m, {6, 4, 2, 3}},
      {"upper left and lower left at one y", &m, {1, 4, 4, 3}},
  };
  for (const Case& c : fallbacks)
    EXPECT_FALSE(torrix::Bilinear(c.corners, c.stations->x.data(), c.stations->y.data(),
                                  c.stations->v.data(), kMeshBound, 1500.0, 1600.0))
        << c.what;

  // Shaken meshes, values as the script computes them.
  const std::map<int, ScriptMesh> meshes = ScriptMeshes();
  for (const std::vector<double>& e : torrix::test::ScriptCases("meteo/stationmesh.txt", "cell")) {
    const MeshStations& t = meshes.at(static_cast<int>(e.at(0))).turned;
    const MeshCorners corners{static_cast<int>(e.at(3)), static_cast<int>(e.at(4)),
                              static_cast<int>(e.at(5)), static_cast<int>(e.at(6))};
    const std::optional<double> v =
        torrix::Bilinear(corners, t.x.data(), t.y.data(), t.v.data(), kMeshBound, e.at(1), e.at(2));
    ASSERT_EQ(v.has_value(), e.at(7) == 1.0) << "mesh " << e.at(0) << " cell " << e.at(1);
    if (v) {
      EXPECT_NEAR(*v, e.at(8), 1e-10) << "mesh " << e.at(0) << " cell " << e.at(1);
    }
  }
}

} // namespace
