// The small basins of the evapotranspiration module's tests: a grid table, zones and column
// ranges, land-use layers, and the module's section.
#pragma once

#include "core/columnranges.h"
#include "core/gridtable.h"
#include "core/hrurecord.h"
#include "core/memory_handling.h"
#include "core/runsettings.h"
#include "core/zonerecord.h"
#include "meteo/etpetr.h"
#include "meteo/potentialet.h"
#include "tables/multilayerlanduse.h"
#include "tests/support/diagcapture.h"
#include "tests/support/modulecontext.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace etpfixture {

using torrix::test::DiagCapture;
using torrix::test::ScratchDir;
using torrix::test::ThrownCode;

constexpr double kNodata = -9999.0;

// A basin of nrows x ncols cells of zone 7 (cells listed in holes are outside), its grids in the
// grid table by name.
struct EtBasin {
  DiagCapture diag;
  ScratchDir dir{"etp"};
  std::vector<gridentry> table = std::vector<gridentry>(kGridTableSize);
  memory_handling memory;
  std::vector<int> zoneIndex = std::vector<int>(8, 0);
  std::vector<zonerecord> zones;
  std::vector<torrix::ColumnRange> ranges;
  std::vector<multilayer_landuse_entry> multilayer;
  torrix::RunSettings settings;
  int nrows, ncols;
  std::vector<double**> grids;
  int next = 1;

  EtBasin(int rows, int cols, std::vector<std::pair<int, int>> holes = {})
      : nrows(rows), ncols(cols) {
    double** zoneGrid = Grid("[zone_grid]", 7.0);
    for (auto [r, c] : holes)
      zoneGrid[r][c] = kNodata;
    zoneIndex[7] = 1;
    const double cells = rows * cols - static_cast<double>(holes.size());
    zones = {{0, 0, 0, cells * 0.01, 0}, {0, 0, 7, 1.0, 0}};
    ranges = torrix::ComputeColumnRanges(zoneGrid, rows, cols, kNodata);
    Grid("[elevation_model]", 300.0);
    settings.gridTable = table.data();
    settings.zoneIndex = zoneIndex.data();
    settings.zoneRecords = zones.data();
    settings.zoneCount = 1;
    settings.maxZoneCode = 7;
    settings.columnRanges = ranges.data();
    settings.ncols = cols;
    settings.nrows = rows;
    settings.firstRow = 1;
    settings.lastRow = rows;
    settings.cellsize = 100.0;
    settings.nodata = kNodata;
    settings.endDate = {24, 31, 12, 2001};
    settings.latitude = 36.55;
    settings.longitude = -84.25;
    settings.referenceMeridian = -90.0;
  }
  ~EtBasin() {
    for (double** g : grids)
      memory.FreeMatrix(g, 1, nrows, 1, ncols);
  }
  // A new grid of the value on the basin's cells (nodata outside), registered under name.
  double** Grid(const std::string& name, double value) {
    double** g = memory.AllocMatrix(1, nrows, 1, ncols, nrows);
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c)
        g[r][c] = next == 1 || table[1].data[r][c] != kNodata ? value : kNodata;
    table[static_cast<std::size_t>(next)].registryName = name;
    table[static_cast<std::size_t>(next)].fileName = name;
    table[static_cast<std::size_t>(next)].data = g;
    ++next;
    grids.push_back(g);
    // The owner grid reaches a module with the run settings, as the application's.
    if (name == "MPIRegions") settings.MPIRegions = g;
    return g;
  }
  double** At(const std::string& name) const {
    for (const gridentry& e : table)
      if (e.registryName == name) return e.data;
    return nullptr;
  }
  // Appends every cell of the named grids to values, grid by grid, row by row.
  void AppendCells(std::initializer_list<const char*> names, std::vector<double>& values) const {
    for (const char* name : names) {
      double** g = At(name);
      for (int r = 1; r <= nrows; ++r)
        for (int c = 1; c <= ncols; ++c)
          values.push_back(g[r][c]);
    }
  }
  // One layer of land-use parameters.
  void Layer(int k, double lai, double vcf, double rsc, double ri, double z0) {
    const std::string K = std::to_string(k);
    Grid("landuse" + K, 1.0);
    Grid("leaf_area_index" + K, lai);
    Grid("root_depth" + K, 0.5);
    Grid("vegetation_coverage_degree" + K, vcf);
    Grid("SurfaceCanopyResistance" + K, rsc);
    Grid("SurfaceIntercepResistance" + K, ri);
    Grid("RoughnessLength" + K, z0);
  }
  // Penman-Monteith inputs with global radiation and sunshine.
  void PenmanInputs(double t, double e, double u, double rg, double s) {
    Grid("temperature", t);
    Grid("temperature_night", t);
    Grid("vapor_pressure", e);
    Grid("wind_speed", u);
    Grid("global_radiation", rg);
    Grid("sunshine_duration", s);
    Grid("albedo", 0.23);
    Grid("SurfaceEvaporationResistance", 150.0);
  }
  // N = 2 from a multilayer table of two entries: 1 forest over grass, 2 grass alone.
  void TwoLayerTable() {
    multilayer.resize(3);
    multilayer[0].code = 2;
    for (int code : {1, 2}) {
      multilayer_landuse_entry& e = multilayer[static_cast<std::size_t>(code)];
      e.code = code;
      e.count = 2;
      e.landuseCodes = {2, 1, 2};
      e.k_extinct = code == 1 ? 0.4 : 0.3;
      e.LAI_scale = 10.0;
    }
    settings.multilayerLanduseTable = &multilayer;
    Grid("landuse", 1.0);
  }
  std::string ControlFile(const std::string& section) {
    torrix::test::WriteFile(dir.File("control_0.$$$"), "[evapotranspiration]\n" + section);
    return dir.File("control_0.$$$");
  }
  std::unique_ptr<verdunstungsmodellklasse> Make(const std::string& section, int* status) {
    torrix::ModuleContext context = torrix::test::ContextFor(diag.Stream(), "evapotranspiration",
                                                             ControlFile(section), settings);
    context.registryCapacity = 200;
    return std::make_unique<verdunstungsmodellklasse>(status, context);
  }
};

struct SectionValues {
  int flow = 1;
  double step = 1440;
  int method = 1;
  std::string pec = "1 1 1.05 1.1 1.15 1.2 1.2 1.15 1.1 1.05 1 0.95";
  std::string fh = "0.22 0.22 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.22 0.22";
  std::string c = "0.25 0.75 0 0";
  std::string cs = "-0.3333333333333333 1.3333333333333333 0 0";
  std::string share = "0.6 0.1";
  std::string cloudiness = "";
};

std::string Section(const SectionValues& v) {
  std::ostringstream s;
  s << v.flow << "  flow control parameter\n"
    << v.step << "  time interval [min]\n"
    << v.method << "  method\n"
    << v.pec << "   Hamon\n"
    << v.fh << "   Haude\n"
    << "1.0  fk\n"
    << "etp.asc   potential transpiration\n0\netp.tab 0\n"
    << "etr.asc\n0\netr.tab 0\n"
    << "evap.asc\n0\nevap.tab 0\n"
    << "evar.asc\n0\nevar.tab 0\n"
    << "snowevap.asc\n0\nsnowevap.tab 0\n"
    << "eip.asc\n0\neip.tab 0\n"
    << "rgex.tab 0\n"
    << v.c << "   C\n"
    << v.cs << "   CS\n"
    << "0.75 0.05   transmissivity\n"
    << "5000   amplitude scale height\n"
    << "9 9 9 9 9 9 9 9 9 9 9 9   amplitude\n"
    << v.share << "   day share, variability\n"
    << v.cloudiness << "\n";
  return s.str();
}

// run(threads) with 1 and with 8 OpenMP threads (the count restored after): the values it
// returns are the same to the last bit.
template <class Run> void ExpectSameOnOneAndEightThreads(Run run) {
  const int before = omp_get_max_threads();
  const std::vector<double> one = run(1), eight = run(8);
  omp_set_num_threads(before);
  ASSERT_EQ(one.size(), eight.size());
  EXPECT_TRUE(one == eight);
}

} // namespace etpfixture
