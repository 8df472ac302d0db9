// A small basin for the snow and interception modules: the 2 x 3 cells of ModuleBasin with
// the grids the modules read, and the sections they need.
#pragma once

#include "core/gridtable.h"
#include "tests/support/moduletest.h"

#include <map>
#include <string>

namespace torrix::test {

struct SnowBasin : ModuleBasin {
  std::map<std::string, double**> grids;
  int nextEntry = 2;

  SnowBasin() { Add("elevation_model", 500.0); } // entry 2: the elevation model [m]

  // Registers a grid of the basin's size filled with value (nodata outside the zones).
  double** Add(const std::string& gridName, double value) {
    double** g = memory.AllocMatrix(1, 2, 1, 3, 2);
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 3; ++c)
        g[r][c] = zoneGrid[r][c] == -9999.0 ? -9999.0 : value;
    gridentry& e = table[static_cast<std::size_t>(nextEntry++)];
    e.registryName = gridName;
    e.fileName = gridName;
    e.data = g;
    e.firstRow = 1;
    e.lastRow = 2;
    grids[gridName] = g;
    return g;
  }
  void Set(const std::string& gridName, double value) {
    double** g = grids.at(gridName);
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 3; ++c)
        if (zoneGrid[r][c] != -9999.0) g[r][c] = value;
  }
  ~SnowBasin() {
    for (auto& [gridName, g] : grids)
      memory.FreeMatrix(g, 1, 2, 1, 3);
  }
};

// Cells of the basin: (1,2), (1,3), (2,1), (2,2).
inline const int kSnowCells[4][2] = {{1, 2}, {1, 3}, {2, 1}, {2, 2}};

// The section "[snow_model]" with the given head values; extended adds lines 44 to 65.
inline std::string SnowSection(int flowControl, double minutes, int method, double C0,
                               double CWH = 0.0, const std::string& extended = "") {
  std::string s = "[snow_model]\n" + std::to_string(flowControl) + " flow control\n" +
                  std::to_string(minutes) + " time step\n" + std::to_string(method) +
                  " method\n1.0 transzone\n1.0 T0R\n0.0 T0\n" + std::to_string(CWH) +
                  " CWH\n0.5 CRFR\n" + std::to_string(C0) +
                  " C0\n2.0 C1\n0.5 C2\n0.01 z0\n2.0 RMFMIN\n4.0 RMFMAX\n0.45 ALBmin\n"
                  "0.9 ALBmax\n";
  for (const char* g : {"rain", "snow", "days", "age"}) {
    s += std::string(g) + ".grd\n0\n" + g + ".tab 0\n";
  }
  s += "albedo.tab 0\noutflow.grd\n0\noutflow.tab 0\nmelt.grd\n0\nmelt.tab 0\nsolid.grd\n0\n"
       "liquid.grd\n0\ntotal.tab 0\ntotal.grd\n0\n0 readgrid\n";
  return s + extended;
}

inline std::string ExtendedBlock(const std::string& line44 = "snowtemp.grd", double slope = 55.0,
                                 const std::string& scaling = "1.0") {
  return line44 +
         "\n0\nsnowtemp.tab 0\nsurftemp.grd\n0\nsurftemp.tab 0\ninput.grd\n0\n"
         "input.tab 0\nmobile.grd\n0\nmobile.tab 0\ndep.grd\n0\ndep.tab 0\n" +
         std::to_string(slope) + "\n1.0\n30\n0.01\n1.0\n1.0\n" + scaling + "\n";
}

} // namespace torrix::test

namespace torrix::test {

// "[ice_firn]": lines 1 to 22, and for the dynamic methods 23 to 52 with the firn line 25 and
// line 53 as given (an empty line53 leaves it out).
inline std::string IceFirnSection(int method, const std::string& firnLine = "3 2800 2",
                                  const std::string& line53 = "1000 0.25") {
  std::string s = "[ice_firn]\n" + std::to_string(method) +
                  " Glacier-Method\n8 DDFice\n6 DDFfirn\n4 DDFsnow\n2 MF\n0.01 Aice_min\n"
                  "0.02 Aice_max\n0.005 Asnow_min\n0.01 Asnow_max\n1 kice_els\n10 kfirn_els\n"
                  "5 ksnow_els\n0.5 Qice\n0.25 Qfirn\n0.125 Qsnow\nfirn.grd\n0\nqfirn.tab 0\n"
                  "ice.grd\n0\nqice.tab 0\nq_glac.dat 0\n";
  if (method < 11) return s;
  s += "qsnow.tab 0\n0 read grids\n" + firnLine +
       "\n30 9 eval day\n0.03 1.36 5 1\nfirn.stk\n0\nfirn.tab 0\ngmb.grd\n0\ngmbold.grd\n0\n"
       "gmb1.tab 0\ngmb2.tab 0\n1.0 debris\nnoglac.tab 0\n";
  for (const char* g : {"sol", "liq", "tot", "melt", "surf", "pack", "evap"})
    s += std::string(g) + "_onglac.grd\n0\n";
  return s + line53 + "\n";
}

inline std::string PermafrostSection(int method) {
  return "[permafrost]\n" + std::to_string(method) +
         " method\n10 Min_Snow_Age_Refreeze\n5 Max_SWE_SnowFree\nthaw.tab 0\n1e-9 ksat\n";
}

} // namespace torrix::test
