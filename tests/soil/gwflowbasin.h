// The groundwater module's test basin of 4 x 5 cells (its grids in a grid table made by hand, no
// soil model) and the section that reads it, for the module's tests.
#pragma once

#include "core/gridtable.h"
#include "core/memory_handling.h"
#include "core/runsettings.h"
#include "core/tracerdefinition.h"
#include "soil/groundwater/gwflow.h"
#include "tables/soiltable.h"
#include "tests/support/diagcapture.h"
#include "tests/support/modulecontext.h"
#include "tests/support/testsupport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace torrix::test {

constexpr double kNodata = -9999.0;
constexpr int kRows = 4, kCols = 5;

// Zone 7 everywhere but three cells of the south-east corner (N).
//   7 7 7 7 7
//   7 7 7 7 7
//   7 7 7 7 N
//   7 7 7 N N
inline bool InBasin(int r, int c) {
  return !((r == 3 && c == 5) || (r == 4 && c >= 4));
}

// A water table 2 m below a surface that falls to the north-west, one cell at the surface.
inline double Elevation(int r, int c) {
  return 110.0 - 2.0 * r + c;
}
inline double Distance(int r, int c) {
  return r == 2 && c == 2 ? -0.0005 : -2.0;
}

// The basin with the grids of an aquifer of n layers and the section that reads it.
struct GroundwaterBasin {
  DiagCapture diag;
  torrix::test::ScratchDir dir{"gwflow"};
  std::vector<gridentry> table = std::vector<gridentry>(kGridTableSize);
  memory_handling memory;
  std::vector<int> zoneIndex{0, 0, 0, 0, 0, 0, 0, 1}; // zone code 7 is zone 1
  std::vector<zonerecord> zones{{0, 0, 0, 0.17, 0}, {17, 17, 7, 1, 17}};
  std::vector<soil_table_entry> soils;
  std::vector<tracerdefinition> tracers = std::vector<tracerdefinition>(2);
  torrix::RunSettings settings;
  std::vector<double**> grids;
  int layerCount;

  explicit GroundwaterBasin(int n = 1) : layerCount(n) {
    soils.resize(2);
    soils[0].code = 1;
    soils[1].code = 1;
    soils[1].totalDepth = 1.8;
    Add("[zone_grid]", [](int r, int c) { return InBasin(r, c) ? 7.0 : kNodata; });
    Add("[elevation_model]", Elevation);
    Add("groundwater_recharge", 0.0);
    Add("groundwater_distance", Distance);
    Add("soil_types", 1.0);
    Add("baseflow", 0.0);
    for (int l = 1; l <= n; ++l) {
      const std::string k = std::to_string(l);
      Add("aquifer_thickness_" + k, 10.0 * l);
      Add("gw_k_x_" + k, 1e-4);
      Add("gw_k_y_" + k, 2e-4);
      Add("gw_storage_coeff_" + k, l == 1 ? 0.1 : 1e-3);
      Add("gw_boundary_fix_h_" + k, kNodata);
      Add("gw_boundary_fix_q_" + k, kNodata);
      if (l < n) Add("gw_kolmation_" + k, 1e-6);
    }
    settings.gridTable = table.data();
    settings.zoneIndex = zoneIndex.data();
    settings.zoneRecords = zones.data();
    settings.zoneCount = 1;
    settings.maxZoneCode = 7;
    settings.ncols = kCols;
    settings.nrows = kRows;
    settings.firstRow = 1;
    settings.lastRow = kRows;
    settings.cellsize = 100.0;
    settings.endDate = {24, 31, 12, 2001};
    settings.soilTable = &soils;
    settings.WriteAsciiGrids = true;
    settings.InitialStateDirectory = dir.Path() + "/";
    settings.DefaultOutputDirectory = dir.Path() + "/";
    settings.subStepCount = 2;
    tracers[1].name = "chl";
  }
  ~GroundwaterBasin() {
    for (double** g : grids)
      memory.FreeMatrix(g, 1, kRows, 1, kCols);
  }

  // A grid of the basin in the next entry of the table, cells outside the basin nodata.
  double** Add(const std::string& registryName, const std::function<double(int, int)>& value) {
    double** g = memory.AllocMatrix(1, kRows, 1, kCols, kRows);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        g[r][c] = InBasin(r, c) || registryName == "[zone_grid]" ? value(r, c) : kNodata;
    grids.push_back(g);
    int i = 1;
    while (!table[static_cast<std::size_t>(i)].IsFree())
      ++i;
    gridentry& e = table[static_cast<std::size_t>(i)];
    e.registryName = registryName;
    e.fileName = registryName + ".asc";
    e.data = g;
    e.firstRow = 1;
    e.lastRow = kRows;
    return g;
  }
  double** Add(const std::string& registryName, double value) {
    return Add(registryName, [value](int, int) { return value; });
  }
  // Hides the grid of that name from every lookup.
  void Rename(const std::string& registryName) {
    for (gridentry& e : table)
      if (e.registryName == registryName) e.registryName += "_hidden";
  }
  double** Grid(const std::string& registryName) {
    for (gridentry& e : table)
      if (e.registryName == registryName) return e.data;
    return nullptr;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int i = 1; i < kGridTableLimit && !table[static_cast<std::size_t>(i)].IsFree(); ++i)
      names.push_back(table[static_cast<std::size_t>(i)].registryName);
    return names;
  }

  // The section of n layers; layer l's files h<l>.asc, qx<l>.asc, qy<l>.asc, bal<l>.asc, write
  // codes 0.
  std::string Section() const {
    std::string text = "[other]\n1\n\n[groundwater_flow]\n"
                       "1        flow control parameter for\n"
                       "60       time interval for [min]\n"
                       "2        method in\n"
                       "200      maxiter in\n"
                       "1e-12    maxerror_allowed in\n"
                       "1        alpha in\n"
                       "1        sor-parameter in\n"
                       "0        grid read parameter in\n" +
                       std::to_string(layerCount) +
                       "        number of layers in\n"
                       "0 0      control_row/column for control point fluxes in\n"
                       "gwcp.txt name of the control point file\n"
                       "1        use ponds\n";
    for (int l = 1; l <= layerCount; ++l) {
      const std::string k = std::to_string(l);
      text += "h" + k + ".asc   heads\n0   write code\nqx" + k + ".asc   x\n0   write code\nqy" +
              k + ".asc   y\n0   write code\nbal" + k + ".asc   balances\n0   write code\n";
    }
    return text + "[end]\n";
  }
  std::string ControlFile(const std::string& content) {
    WriteFile(dir.File("control.txt_0.$$$"), content);
    return dir.File("control.txt_0.$$$");
  }
  // The module of the control text; status receives its code.
  std::unique_ptr<gwflowclass> Make(const std::string& control, int* status) {
    const std::string file = ControlFile(control);
    return std::make_unique<gwflowclass>(
        status, torrix::test::ContextFor(diag.Stream(), "groundwater_flow", file, settings));
  }
  // Whether a message holds part.
  bool Said(const std::string& part) const {
    const std::string escaped = diagstream::EscapeForFile(part);
    for (const std::string& line : diag.Lines())
      if (line.find(escaped) != std::string::npos) return true;
    return false;
  }
};

} // namespace torrix::test
