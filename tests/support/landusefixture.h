// Land-use parameter grids on the real watershed, run with hourly steps: the set-up of
// setupfixture.h with three land uses in two layers, a temperature grid made by hand (the
// meteorological interpolation makes it in a run) and the ten days 1 to 10 April 2000.
#pragma once

#include "tests/support/bithash.h"
#include "tests/support/setupfixture.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace torrix::test {

// A grid that the test owns and registers itself (as the modules do with their grids): rows 1
// to nrows, columns 1 to ncols. It must outlive the defaults that find it in the grid table.
class HandGrid {
public:
  HandGrid(int nrows, int ncols, double value)
      : values_(static_cast<std::size_t>(nrows + 1) * static_cast<std::size_t>(ncols + 1), value),
        rows_(static_cast<std::size_t>(nrows) + 1, nullptr) {
    for (int row = 1; row <= nrows; ++row)
      rows_[static_cast<std::size_t>(row)] =
          values_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(ncols + 1);
  }
  double** Grid() { return rows_.data(); }
  // Registers the grid at the first free entry of the table under the name.
  void Register(modelobject& owner, const char* name) {
    int index = 1;
    while (!owner.gridTable[index].fileName.empty())
      ++index;
    owner.RegisterGrid(index, name, Grid(), nullptr, 1, name, 0, 1, owner.nrows);
  }

private:
  std::vector<double> values_;
  std::vector<double*> rows_;
};

// Land use: 10 grass with a vegetation period of the balance from its second to its third
// sample day (95 and 98, a day later per 200 m above 400 m), 20 wood of DynamicPhenology_4
// (reset on 1 April, so that forcing starts the season within the ten days) and 30 a crop of
// the one-line form. Multilayer types: 5 forest (wood over grass), 7 meadow (grass alone) and
// 9 field (crop over grass).
inline ControlParts LanduseBasin() {
  ControlParts p = RichBasin();
  const std::string head = "RootDist = 1.0; TReduWet = 0.95; HReduDry = 3.45;";
  const std::string grass =
      "10 grass { method = VariableDayCount; " + head +
      " JulDays = 1 95 98 366; Albedo = 0.2 0.22 0.24 0.2; rsc = 80 60 50 80; LAI = 1 3 3.5 1; "
      "Z0 = 0.02 0.05 0.06 0.02; VCF = 0.4 0.8 0.9 0.4; RootDepth = 0.2 0.4 0.45 0.2; AltDep = 0 "
      "0.005 0.005 0; rs_evaporation = 150 120 110 150; StartVegetationPeriodForBalance = 2; "
      "StopVegetationPeriodForBalance = 3; JDVegetationResetForBalance = 93; "
      "JDVegetationWriteForBalance = 100; }\n";
  const std::string wood =
      "20 wood { method = DynamicPhenology_4; " + head +
      " JulDays = 30 -1 20 300 366; Albedo = 0.12 0.12 0.15 0.14 0.12; rsc = 90 90 70 80 90; "
      "LAI = 1 2 5 3 1; Z0 = 1 1 1.2 1.1 1; VCF = 0.6 0.6 0.95 0.9 0.6; RootDepth = 1 1 1.2 1.2 1; "
      "AltDep = 0 0 0 0.01 0; F* = 100; DP1_t1_dorm = 90; DP1_T_Bf = 0; JDReset_TStart = 92; "
      "maxStartJDforDP1 = 150; DP4_t0_dorm = 280; DP4_t1_dorm = 90; DP4_T0 = 8; DP4_T1 = 5; "
      "DP4_Par_a = 50; DP4_Par_b = -5; DP4_T_xylstop = 5; DP4_t_xs1 = 250; DP4_SPSLF = 4; }\n";
  p.tables = "[multilayer_landuse]\n3\n5 forest { Landuse_Layers = 20, 10; }\n"
             "7 meadow { Landuse_Layers = 10, -9999; }\n9 field { Landuse_Layers = 30, 10; }\n"
             "[landuse_table]\n3\n" +
             grass + wood + LanduseLine(30, "crop") + "[soil_table]\n2\n" + SoilLine(3) +
             SoilLine(1) + "[irrigation]\n0\n";
  return p;
}

// The control text with the model time of April 2000.
inline std::string LanduseControlText() {
  std::string text = ControlText(LanduseBasin());
  const std::string year2000 = "[model_time]\n1\n1\n1\n2000\n24\n31\n12\n2000\n";
  text.replace(text.find(year2000), year2000.size(),
               "[model_time]\n0\n1\n4\n2000\n23\n30\n4\n2000\n");
  return text;
}

template <class Run> void WriteLanduseInputs(Run& run) {
  WriteRichInputs(run);
  run.WriteZoneMap("landuse.asc", [](double zone) {
    return zone < 72 ? 9.0 : zone < 76 ? 7.0 : 5.0;
  });
}

// Air temperature [degC] of a cell at an hour of a day of April: a daily wave, cooler with
// height, warming by the day.
inline double AprilTemperature(double elevation, int day, int hour) {
  return 9.0 + 6.0 * std::sin(2.0 * 3.14159265358979 * (hour - 9) / 24.0) -
         0.0065 * (elevation - 400.0) + 0.4 * day;
}

// Runs the hourly steps of 1 to 10 April (hours 0 to 23; the step of hour 23 ends the day):
// before each step the temperature of every held cell, then the update with the
// evapotranspiration interval of 60 minutes, then after(day, hour).
inline void RunTenAprilDays(defaultini& d, double** temperature,
                            const std::function<void(int, int)>& after = {}) {
  for (int day = 1; day <= 10; ++day)
    for (int hour = 0; hour <= 23; ++hour) {
      for (int row = 1; row <= d.nrows; ++row) {
        const double* elevation = d.sharedGrids.elevationModel[row];
        if (!elevation) continue;
        for (int column = 1; column <= d.ncols; ++column)
          temperature[row][column] = AprilTemperature(elevation[column], day, hour);
      }
      d.UpdateLanduseParameters(hour, day, 4, 2000, 60);
      if (after) after(day, hour);
    }
}

// FNV-1a over the bytes of a text (a file written by the run).
inline std::uint64_t TextHash(const std::string& text) {
  BitHash hash{BitHash::kGoldenSeed};
  hash.Add(text);
  return hash.value;
}

// The end-of-run stack "MultipleStartTimes1_End" (text) after the ten days, by TextHash.
inline constexpr std::uint64_t kAprilEndStackHash = 0x42aa579fe8dc87fdULL;

// The parameter grids of the two layers (and the single grids) that the ten days must leave
// alike for every process and thread count, by ZoneCellHash, as the shared-memory build with
// one thread makes them.
inline constexpr GoldenGrid kAprilGolden[] = {
    {"root_depth1", 0x0d66ce270433acf7ULL},
    {"vegetation_coverage_degree1", 0xb5165046f5371c64ULL},
    {"leaf_area_index1", 0x037417bf1ed141b7ULL},
    {"SurfaceCanopyResistance1", 0x11c3bce8387a4cb5ULL},
    {"SurfaceIntercepResistance1", 0x417a27194530cc03ULL},
    {"RoughnessLength1", 0xb5ddf7ceb2972974ULL},
    {"VegetationStart1", 0x060816a80d99ea9cULL},
    {"VegetationStop1", 0xefcc13222f727c92ULL},
    {"VegetationDuration1", 0xe3e6cbe1addcd6cfULL},
    {"root_depth2", 0x0a687758192aeebbULL},
    {"vegetation_coverage_degree2", 0xaecbde333cfc850bULL},
    {"leaf_area_index2", 0xdec28df12f892e13ULL},
    {"SurfaceCanopyResistance2", 0xfc3eab629fdd2d34ULL},
    {"SurfaceIntercepResistance2", 0x2c4b61eb92fb91e1ULL},
    {"RoughnessLength2", 0x83fc1b56fec26faeULL},
    {"VegetationStart2", 0x844e0889acf8e5b1ULL},
    {"VegetationStop2", 0x313e6c597c2b5705ULL},
    {"VegetationDuration2", 0xab67f2ac0026633fULL},
    {"SurfaceEvaporationResistance", 0xc4eda09d1dcaab57ULL},
    {"albedo", 0xc827ebe5e8899e95ULL},
    {"Pheno_start1", 0x57043ee5ba2a390bULL},
    {"SumOfForcingUnits1", 0xb5d3ac6fab8e3fcaULL},
    {"TemperatureMOVAVG7", 0xc62624e94511fb0dULL},
};

} // namespace torrix::test
