// The example basin with one lake, set up by the application: reservoir 2 at the outlet of
// subbasin 66 is a lake on the 21 cells of code 2 in lake_codes.asc (the hollow below the mouth
// of 68's river), full at its spill level of 308.31 m ("max_ponding_storage" is that level above
// the terrain on the lake's cells, 0 elsewhere), with the soil model's ponds on and groundwater
// off. A flood of synthetic runoff is routed through the network step by step, while the test
// plays the part of the soil model and the evapotranspiration on the lake cells that each
// process owns: rain and evaporation on the lake, and the aquifer's draw where the grids of
// that exchange exist. The rest of the example stays as it is.
#pragma once

#include "core/procexchange.h"
#include "core/subbasintables.h"
#include "routing/abfluss.h"
#include "routing/reservoir/reservoir.h"
#include "routing/routingelement.h"
#include "tests/support/apprun.h"
#include "tests/support/asciigrid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace torrix::test {

constexpr double kLakeFullLevel = 308.31; // [m a.s.l.]
constexpr int kLakeCellCount = 21;
constexpr double kLakeCellArea = 1e4; // [m2]

// The example's first three days with the lake. The release of the lake grows from 0 when it
// is empty to 4 m3/s at 5e5 m3 (near its full volume of 5.2e5 m3); it starts with 2e5 m3.
inline std::string ExampleWithLake(int method = 1) {
  std::string control = WithoutSoilGrids(
      WithRouting(WithoutManagedRiver(WithoutGroundwater(ExampleThreeDays())), true));
  control = Replaced(control, "0       ponding (0: off)", "1       ponding (0: off)");
  control = WithStandardGrids(control, "lake_66.asc       lake_codes            0\n"
                                       "max_ponding.asc   max_ponding_storage   0\n");
  control = Replaced(control, "area= 119.88)\n",
                     "area= 119.88)\nSP 2 file= lake_66.txt V0= 2e5 C0= 0 0 0 0 0 0 0 0 0\n");
  return control + "\n[abstraction_rule_reservoir_2]\n2\n0 0\n5e5 4\n" +
         "[lake_model]\n1  flow control parameter for\n" + std::to_string(method) +
         "  initialization method for\n0.08  Albedo_OpenWater for\n"
         "0.001  z0_OpenWater for\n0  readgrids for\n";
}

// Writes lake_66.asc (the lake of 66 alone) and max_ponding.asc [m] into dir from its dem.asc,
// zones.asc and lake_codes.asc: the lake's full level above the terrain on its cells, 0 on the
// basin's other cells. For the
// lakes' method 2, which lowers the elevation by the ponds, dem.asc then shows the lake's
// surface on its cells.
inline void WriteLakeGrids(const std::string& dir, int method = 1) {
  AsciiGrid dem = ReadAsciiGrid(dir + "/dem.asc");
  const AsciiGrid zones = ReadAsciiGrid(dir + "/zones.asc");
  const AsciiGrid lakes = ExampleLakeOf66(dir + "/lake_codes.asc");
  AsciiGrid ponds = dem;
  for (int r = 1; r <= dem.nrows; ++r)
    for (int c = 1; c <= dem.ncols; ++c) {
      const std::size_t k = static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(dem.ncols) +
                            static_cast<std::size_t>(c - 1);
      const bool lake = lakes.At(r, c) == 2.0;
      ponds.values[k] = zones.At(r, c) == zones.nodata ? dem.nodata
                        : lake                         ? kLakeFullLevel - dem.At(r, c)
                                                       : 0.0;
      if (lake && method == 2) dem.values[k] = kLakeFullLevel;
    }
  WriteFile(dir + "/lake_66.asc", AsciiGridText(lakes));
  WriteFile(dir + "/max_ponding.asc", AsciiGridText(ponds));
  if (method == 2) WriteFile(dir + "/dem.asc", AsciiGridText(dem));
}

// What the other modules do on a lake cell in a step of one day.
struct LakeWeather {
  double rain = 3.0;        // [mm]
  double evaporation = 1.0; // [mm]
  double draw = 1e-9;       // the aquifer's exchange "baseflow" [m/s]; q_downext is 0
};

// The runoff of every subbasin on day d [mm per day]: a flood from day 4 to day 8.
inline double FloodRunoff(int day) {
  const double wave[] = {0.0, 0.4, 1.2, 2.0, 1.2, 0.4};
  return 0.1 + (day >= 3 && day <= 8 ? wave[day - 3] : 0.0);
}

// The routing of an application built from ExampleWithLake, stepped through the flood.
class LakeFlood {
public:
  explicit LakeFlood(abflussmodellklasse& routing) : routing_(routing) {
    lakeIndex_ = routing.FindGrid("lake_codes", false);
    pondIndex_ = routing.FindGrid("ponding_storage", false);
    transpiration_ = Grid("real_transpiration0");
    for (const char* name : {"snowcover_outflow", "throughfall0", "precipitation"})
      if (double** g = Grid(name)) inputs_.push_back(g);
    fluxExt_ = Grid("q_downext");
    baseflow_ = Grid("baseflow");
    double** owners = Grid("MPIRegions");
    double** codes = Grid("lake_codes");
    for (int r = routing.firstRow; r <= routing.lastRow; ++r) {
      const ColumnRange range = routing.zoneTable.columnRanges[r];
      for (int c = std::max(range.first, 1); c <= range.last; ++c)
        if (codes[r][c] > routing.nodata &&
            (!owners || static_cast<int>(owners[r][c]) == routing.processNumber))
          own_.emplace_back(r, c);
    }
    std::vector<long> mine(static_cast<std::size_t>(routing.processCount), 0);
    mine[static_cast<std::size_t>(routing.processNumber)] = static_cast<long>(own_.size());
    counts_.assign(mine.size() + 1, 0);
    px::AllReduce(mine.data(), counts_.data(), mine.size(), px::Type::Long, px::Op::Sum);
    if (Root()) {
      qg_.Allocate(0, routing.zoneTable.zoneCount);
      SetRunoff(0);
      routing.SetQg(qg_.Table());
      routing.InitRouting();
    }
  }

  bool Root() const { return routing_.processNumber == 0; }
  const SP_class& Lake() const { return *routing_.routingElements.back()->reservoirs[0]; }
  bool Exchange() const { return fluxExt_ && baseflow_; }
  long Processes(int p) const { return counts_[static_cast<std::size_t>(p)]; }
  // The change of a lake cell's pond that the other modules make in a step [mm].
  double PondChange() const {
    return weather.rain - weather.evaporation -
           (Exchange() ? weather.draw * 86400.0 * 1000.0 : 0.0);
  }

  // Day d of January 2012 (collective).
  void Step(int day) {
    double** pond = routing_.gridTable[pondIndex_].data;
    for (const auto& [r, c] : own_) {
      transpiration_[r][c] = weather.evaporation;
      for (double** g : inputs_)
        g[r][c] = weather.rain;
      if (Exchange()) {
        fluxExt_[r][c] = 0.0;
        baseflow_[r][c] = weather.draw;
      }
      pond[r][c] += PondChange();
    }
    if (Root()) SetRunoff(day);
    routing_.RunTimeStep(24, day, 1, 2012);
  }

  // The ponding of the lake cells in row order as their owners hold it; empty on processes
  // other than 0 (collective).
  std::vector<double> LakePonding() {
    const int nrows = routing_.nrows, ncols = routing_.ncols;
    std::vector<std::vector<double>> whole;
    std::vector<double*> rows(static_cast<std::size_t>(nrows) + 1, nullptr);
    if (Root()) {
      whole.assign(static_cast<std::size_t>(nrows) + 1,
                   std::vector<double>(static_cast<std::size_t>(ncols) + 1, routing_.nodata));
      for (int r = 1; r <= nrows; ++r)
        rows[static_cast<std::size_t>(r)] = whole[static_cast<std::size_t>(r)].data();
    }
    routing_.MPIGatherRegionVector(pondIndex_, lakeIndex_, counts_.data(),
                                   Root() ? rows.data() : nullptr);
    std::vector<double> values;
    if (!Root()) return values;
    double** codes = routing_.gridTable[lakeIndex_].data;
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c)
        if (codes[r][c] > routing_.nodata)
          values.push_back(whole[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
    return values;
  }

  LakeWeather weather;

private:
  double** Grid(const char* name) {
    const int index = routing_.FindGrid(name, false);
    return index > 0 ? routing_.gridTable[index].data : nullptr;
  }
  void SetRunoff(int day) {
    for (int s = 1; s <= routing_.zoneTable.zoneCount; ++s)
      qg_.Table()[0][s] = FloodRunoff(day);
  }

  abflussmodellklasse& routing_;
  int lakeIndex_ = 0, pondIndex_ = 0;
  double** transpiration_ = nullptr;
  std::vector<double**> inputs_;
  double** fluxExt_ = nullptr;
  double** baseflow_ = nullptr;
  std::vector<std::pair<int, int>> own_; // row, column
  std::vector<long> counts_;             // lake cells per process
  SubbasinFlowTableStore qg_;
};

} // namespace torrix::test
