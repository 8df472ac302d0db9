// A basin for the meteorological input: the grids that the set-up makes (zone grid, elevation,
// owners, cell-centre coordinates, relative cell areas), the run settings and control-file
// sections of the interpolation, built by hand.
#pragma once

#include "core/columnranges.h"
#include "core/gridtable.h"
#include "core/hrurecord.h"
#include "core/memory_handling.h"
#include "core/procexchange.h"
#include "core/regionrecord.h"
#include "core/runsettings.h"
#include "core/statisticsregistry.h"
#include "core/zonetable.h"
#include "meteo/meteoint.h"
#include "tests/support/diagcapture.h"
#include "tests/support/modulecontext.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace torrix::test {

// The positional lines of an interpolation section.
struct MeteoSection {
  std::string name = "temperature";
  int method = 1;
  std::vector<std::string> stationLines{"stations.txt"};
  std::string line3 = "regression.txt"; // method-dependent third line; empty: none
  std::string result = "result.asc";
  int writeCode = 0;
  double scaling = 1.0;
  std::string statistics = "stat.txt";
  int statisticsCode = 0;
  double N = 9999.0;
  double weight = 2.0;
  double fraction = 0.5;
  double maxDistance = 1e6;
  double slope = 0.0;
  double ratio = 1.0;
  double lowerLimit = -1e6, lowerReplacement = -1e6;
  double upperLimit = 1e6, upperReplacement = 1e6;
  std::string scenario = "0"; // line 18 and what follows it

  std::string Text() const {
    std::ostringstream s;
    s.precision(17);
    s << "[" << name << "]\n" << method << "   method\n";
    for (const std::string& line : stationLines)
      s << line << "\n";
    if (!line3.empty()) s << line3 << "\n";
    s << result << "   result grid\n"
      << writeCode << "   write code\n"
      << scaling << "   scaling\n"
      << statistics << " " << statisticsCode << "   statistics\n"
      << N << "   nodata\n"
      << weight << "   idw weight\n"
      << fraction << "   idw fraction\n"
      << maxDistance << "   maximum distance\n"
      << slope << "   anisotropy slope\n"
      << ratio << "   b/a\n"
      << lowerLimit << "\n"
      << lowerReplacement << "\n"
      << upperLimit << "\n"
      << upperReplacement << "\n"
      << scenario << "\n";
    return s.str();
  }
};

// A station file: the header rows and the data rows given as text lines.
inline std::string StationFileText(const std::vector<double>& altitude,
                                   const std::vector<double>& x, const std::vector<double>& y,
                                   const std::vector<std::string>& rows) {
  std::ostringstream s;
  s.precision(17);
  s << "stations";
  for (std::size_t i = 0; i < altitude.size(); ++i)
    s << " s" << i + 1;
  s << "\n";
  for (const std::vector<double>* v : {&altitude, &x, &y}) {
    s << "YY MM DD HH";
    for (double d : *v)
      s << " " << d;
    s << "\n";
  }
  for (const std::string& row : rows)
    s << row << "\n";
  return s.str();
}

class MeteoBasin {
public:
  // zoneValues and demValues: nrows x ncols, row 1 first; a zone value of nodata is outside.
  // The band is first..last; owners (same layout) give the process of each cell, all 0 when
  // empty.
  MeteoBasin(int ncols, int nrows, double xll, double yll, double cellsize,
             const std::vector<double>& zoneValues, const std::vector<double>& demValues,
             int first = 0, int last = 0, const std::vector<double>& owners = {})
      : ncols(ncols), nrows(nrows), xll(xll), yll(yll), cellsize(cellsize),
        first(first > 0 ? first : 1), last(last > 0 ? last : nrows) {
    zone = Grid();
    dem = Grid();
    regions = Grid();
    coordX = Grid();
    coordY = Grid();
    rel = Grid();
    std::map<int, int> codes;
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) {
        const std::size_t k = static_cast<std::size_t>((r - 1) * ncols + (c - 1));
        const bool inside = zoneValues[k] != nodata;
        zone[r][c] = zoneValues[k];
        dem[r][c] = inside ? demValues[k] : nodata;
        regions[r][c] = inside ? (owners.empty() ? 0.0 : owners[k]) : nodata;
        coordX[r][c] = inside ? xll + (c - 0.5) * cellsize : nodata;
        coordY[r][c] = inside ? yll + (nrows - r + 0.5) * cellsize : nodata;
        rel[r][c] = inside ? 1.0 : nodata;
        if (inside) ++codes[static_cast<int>(zoneValues[k])];
      }
    ranges = ComputeColumnRanges(zone, nrows, ncols, nodata);
    int maxCode = codes.empty() ? 0 : codes.rbegin()->first;
    zoneIndex.assign(static_cast<std::size_t>(maxCode + 1), 0);
    zoneRecords.assign(codes.size() + 1, zonerecord{});
    int position = 0;
    for (const auto& [code, cells] : codes) {
      zoneIndex[static_cast<std::size_t>(code)] = ++position;
      zoneRecords[static_cast<std::size_t>(position)].zonenwert = code;
      zoneRecords[static_cast<std::size_t>(position)].rel = cells;
    }
    Register(1, "[zone_grid]", zone);
    Register(2, "[elevation_model]", dem);
    Register(3, "MPIRegions", regions);
    settings.MPIRegions = regions;
    Register(4, "CoordX", coordX);
    Register(5, "CoordY", coordY);
    Register(6, "RelCellArea", rel);

    settings.gridTable = table.data();
    settings.zoneIndex = zoneIndex.data();
    settings.zoneRecords = zoneRecords.data();
    settings.columnRanges = ranges.data();
    settings.zoneCount = static_cast<int>(codes.size());
    settings.maxZoneCode = maxCode;
    settings.ncols = ncols;
    settings.nrows = nrows;
    settings.firstRow = this->first;
    settings.lastRow = this->last;
    settings.xllcorner = xll;
    settings.yllcorner = yll;
    settings.cellsize = cellsize;
    settings.nodata = nodata;
    settings.startDate = {24, 1, 1, 2012};
    settings.endDate = {24, 31, 12, 2015};
    settings.DefaultOutputDirectory = dir.Path() + "/";
    settings.outputInterval = 24;
  }

  ~MeteoBasin() {
    for (double** g : grids)
      memory.FreeMatrix(g, 1, nrows, 1, ncols);
  }
  MeteoBasin(const MeteoBasin&) = delete;
  MeteoBasin& operator=(const MeteoBasin&) = delete;

  // A whole grid of nodata, freed with the basin.
  double** Grid() {
    double** g = memory.AllocMatrix(1, nrows, 1, ncols, nrows);
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c)
        g[r][c] = nodata;
    grids.push_back(g);
    return g;
  }
  void Register(int index, const std::string& name, double** grid) {
    gridentry& e = table[static_cast<std::size_t>(index)];
    e.registryName = name;
    e.fileName = name;
    e.data = grid;
    e.firstRow = 1;
    e.lastRow = nrows;
  }
  int FirstFree() const {
    for (int i = 1; i < kGridTableLimit; ++i)
      if (table[static_cast<std::size_t>(i)].registryName.empty()) return i;
    return kGridTableLimit;
  }
  // Response-unit mode: unit of every cell (0 outside) and the master cell of each unit.
  void SetResponseUnits(const std::vector<int>& unitOfCell) {
    units = Grid();
    masters = Grid();
    std::map<int, std::pair<int, int>> first;
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) {
        const int u = unitOfCell[static_cast<std::size_t>((r - 1) * ncols + (c - 1))];
        if (u <= 0) continue;
        units[r][c] = u;
        if (!first.count(u)) first[u] = {r, c};
      }
    hruRecords.assign(first.empty() ? 1 : static_cast<std::size_t>(first.rbegin()->first + 1),
                      hrurecord{});
    hruList.clear();
    for (std::size_t i = 0; i < hruRecords.size(); ++i)
      hruList.push_back(&hruRecords[i]);
    for (const auto& [u, cell] : first) {
      hruRecords[static_cast<std::size_t>(u)].id = static_cast<std::uint64_t>(u);
      hruRecords[static_cast<std::size_t>(u)].masterRow = cell.first;
      hruRecords[static_cast<std::size_t>(u)].masterColumn = cell.second;
      masters[cell.first][cell.second] = u;
    }
    const int i = FirstFree();
    Register(i, "HydrologicResponseUnits", units);
    Register(i + 1, "MasterHydrologicResponseUnits", masters);
    settings.SpinUp = 1;
    settings.hruData = &hruList;
  }

  std::string Write(const std::string& name, const std::string& text) {
    WriteFile(dir.File(name), text);
    return dir.File(name);
  }
  std::string ControlFile(const std::string& text) { return Write("control.txt_0.$$$", text); }

  // Makes the interpolation of the section; *status receives its code.
  std::unique_ptr<meteointerpol> Make(const std::string& controlText, int* status,
                                      const std::string& sectionName = "") {
    const std::string file = ControlFile(controlText);
    std::string name = sectionName;
    if (name.empty()) {
      const std::size_t open = controlText.find('['), close = controlText.find(']');
      name = controlText.substr(open + 1, close - open - 1);
    }
    return std::make_unique<meteointerpol>(
        status, ContextFor(diag.Stream(), name, file, settings, registry.data()), regionsTable);
  }

  double CellX(int c) const { return xll + (c - 0.5) * cellsize; }
  double CellY(int r) const { return yll + (nrows - r + 0.5) * cellsize; }

  int ncols, nrows;
  double xll, yll, cellsize;
  double nodata = -9999.0;
  int first, last;
  DiagCapture diag;
  ScratchDir dir{"meteo"};
  std::vector<gridentry> table = std::vector<gridentry>(kGridTableSize);
  memory_handling memory;
  std::vector<double**> grids;
  double **zone = nullptr, **dem = nullptr, **regions = nullptr, **coordX = nullptr,
         **coordY = nullptr, **rel = nullptr, **units = nullptr, **masters = nullptr;
  std::vector<ColumnRange> ranges;
  std::vector<int> zoneIndex;
  std::vector<zonerecord> zoneRecords;
  std::vector<statisticsregistry> registry =
      std::vector<statisticsregistry>(kStatisticsRegistryRecords);
  std::vector<hrurecord> hruRecords;
  std::vector<hrurecord*> hruList;
  RegionTable regionsTable;
  RunSettings settings;
};

// A basin of 3 rows and 4 columns of 1 km cells from (0, 0), zone 7 in every cell but the
// corner (row 1, column 1), elevations 100 m per row from 300 m in row 1 down to 100 m.
inline std::unique_ptr<MeteoBasin> SmallMeteoBasin() {
  const double N = -9999.0;
  std::vector<double> zones{N, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  std::vector<double> dem{300, 300, 300, 300, 200, 200, 200, 200, 100, 100, 100, 100};
  return std::make_unique<MeteoBasin>(4, 3, 0.0, 0.0, 1000.0, zones, dem);
}

// Three stations at 100, 200 and 300 m, from the lower left to the upper right of the small
// basin, with the given data rows.
inline std::string ThreeStations(const std::vector<std::string>& rows) {
  return StationFileText({100, 200, 300}, {500, 1500, 2500}, {2500, 1500, 500}, rows);
}

// A section of the method whose files lie in the basin's scratch directory.
inline MeteoSection Section(MeteoBasin& b, int method) {
  MeteoSection s;
  s.method = method;
  s.stationLines = {b.dir.File("stations.txt")};
  if (method >= 1 && method <= 8)
    s.line3 = b.dir.File("regression.txt");
  else if (method == 9)
    s.line3 = "8.916787e-5 0.0767528404 127 6.00e-006 0.098";
  else if (method == 10 || method == 11)
    s.line3 = "1000 1400 200 0 50";
  else
    s.line3 = "-0.0065";
  return s;
}

// An input made from its section's text; a failed set-up is reported with the module's
// messages and gives no input.
inline std::unique_ptr<meteointerpol> MakeInput(MeteoBasin& b, const MeteoSection& s) {
  int status = -1;
  auto m = b.Make(s.Text(), &status);
  EXPECT_EQ(status, 0) << testing::PrintToString(b.diag.Lines());
  return m;
}

// One step of the input at the date of the data it holds.
inline void StepInput(meteointerpol& m) {
  long h, d, mo, y;
  m.GetActualDate(&h, &d, &mo, &y);
  m.InterpolateTimeStep(h, d, mo, y);
}

// Station positions [m] of a mesh of nx columns and ny rows with the given spacing, whose
// south-west node before turning lies at (x0, y0), turned by angle [deg] about (cx, cy).
struct MeshNodes {
  std::vector<double> x, y;
};
inline MeshNodes MeshOfStations(int nx, int ny, double x0, double y0, double spacing, double angle,
                                double cx, double cy) {
  MeshNodes m;
  const double a = angle * 3.14159265358979323846 / 180.0;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const double dx = x0 + i * spacing - cx, dy = y0 + j * spacing - cy;
      m.x.push_back(cx + dx * std::cos(a) - dy * std::sin(a));
      m.y.push_back(cy + dx * std::sin(a) + dy * std::cos(a));
    }
  return m;
}

using Field = std::function<double(double x, double y)>;

// A station file of the nodes with one row per date, each the field at the nodes (plus the
// row's offset), and values "missing" at the stations listed.
inline std::string MeshFile(const MeshNodes& m, const Field& f, const std::vector<double>& offsets,
                            const std::vector<std::size_t>& missing = {}) {
  std::vector<std::string> rows;
  int day = 1;
  for (double offset : offsets) {
    std::ostringstream row;
    row.precision(17);
    row << "2012 1 " << day++ << " 24";
    for (std::size_t s = 0; s < m.x.size(); ++s) {
      const bool gone = std::find(missing.begin(), missing.end(), s) != missing.end();
      row << " " << (gone ? -99999.0 : f(m.x[s], m.y[s]) + offset);
    }
    rows.push_back(row.str());
  }
  return StationFileText(std::vector<double>(m.x.size(), 500.0), m.x, m.y, rows);
}

} // namespace torrix::test
