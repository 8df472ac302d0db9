// unsatzonmodellklasse: what the soil model keeps for the irrigation (soil/irrigation/irrigate.h).
// The thresholds and the root zone's water at the start of the run, the groundwater a cell may pump
// ("Max_Pumping") after every step, and the groundwater irrigation that the QB statistic takes from
// the base flow. The formulas are in soil/irrigationthresholds.h.
#include "core/cellloop.h"
#include "core/gridtable.h"
#include "soil/flowtimezones.h"
#include "soil/irrigationthresholds.h"
#include "soil/unsatzon.h"
#include "tables/irrigationtable.h"
#include "tables/landusetable.h"
#include "tables/soiltable.h"

#include <algorithm>
#include <vector>

const irrigation_table_entry* unsatzonmodellklasse::IrrigationRuleOf(double code) const {
  const std::vector<irrigation_table_entry>* rules = parameterTables.irrigationTable;
  if (!rules || !(code >= 1.0) || code == nodata) return nullptr;
  const auto entry = static_cast<std::size_t>(code);
  return entry < rules->size() ? &(*rules)[entry] : nullptr;
}

void unsatzonmodellklasse::DeriveIrrigationStartGrids() {
  if (!parameterTables.irrigationTable) return;
  const int n = maxLayerCount;
  double*** theta = Owned("theta")->stack;
  double** sb1 = Owned("SB_1_grid")->grid;
  double** meanSuction = Owned("MeanThetaInRootZone")->grid;
  double** low = Owned("SBLOW_grid")->grid;
  double** high = Owned("SBHIGH_grid")->grid;
  double** landuse = gridTable[GetGridIndex("landuse1")].data;
  const std::vector<landuse_table_entry>* landuses = parameterTables.landuseTable;
  const double nd = nodata;
  torrix::ForEachCell(torrix::OwnCells(*this), [&](int r, int c) {
    if (zoneGrid[r][c] == nd) return;
    const soil_table_entry& soil = SoilOf(r, c);
    const torrix::SoilLayers column{n, soil.thickness.data(), soil.theta_sat.data(),
                                    soil.theta_res.data()};
    const torrix::RootZoneWater w =
        torrix::StartRootZoneWater(soil, column, theta[r][c], rootDepth1_[r][c], nd);
    sb1[r][c] = w.meanContent;
    meanSuction[r][c] = w.suction;
    const irrigation_table_entry* rule = IrrigationRuleOf(irrigationCodes_[r][c]);
    if (!rule) {
      low[r][c] = high[r][c] = nd;
      return;
    }
    // The dry-stress suction of the cell's land use; a rule of method 4 without one has no
    // upper threshold.
    const double landuseCode = landuse[r][c];
    const auto entry = static_cast<std::size_t>(std::max(0.0, landuseCode));
    const bool hasLanduse = landuses && landuseCode >= 1.0 && entry < landuses->size();
    const double hReduDry = hasLanduse ? (*landuses)[entry].GetHReduDry() : 0.0;
    const torrix::IrrigationThresholds t = torrix::IrrigationThresholdsOf(soil, *rule, hReduDry);
    low[r][c] = t.low;
    high[r][c] =
        rule->method == torrix::kIrrigationByTranspirationRatio && !hasLanduse ? nd : t.high;
  });
}

void unsatzonmodellklasse::UpdateAvailableWaterGrid() {
  if (flowControl == 0 || !parameterTables.irrigationTable) return;
  const OwnedGrid* pumping = Owned("Max_Pumping");
  const OwnedGrid* level = Owned("groundwater_level");
  if (!pumping || !level) return;
  const double nd = nodata;
  torrix::ForEachRow(torrix::BandCells(*this), [&](int r, int c0, int c1) {
    std::vector<double> limit(static_cast<std::size_t>(maxLayerCount) + 1, 0.0);
    for (int c = c0; c <= c1; ++c) {
      if (zoneGrid[r][c] == nd || !IsOwnCell(r, c)) {
        pumping->grid[r][c] = nd;
        continue;
      }
      const soil_table_entry& soil = SoilOf(r, c);
      // Pumping stops where the layers would fall below field capacity (3.45 m suction).
      for (int k = 1; k <= soil.nLayers; ++k)
        limit[static_cast<std::size_t>(k)] = soil.FieldCapacityContent(k);
      const torrix::SoilLayers column{soil.nLayers, soil.thickness.data(), soil.theta_sat.data(),
                                      soil.theta_res.data()};
      pumping->grid[r][c] =
          torrix::AvailableGroundwater(column, limit.data(), static_cast<int>(level->grid[r][c]));
    }
  });
}

double unsatzonmodellklasse::GroundwaterIrrigationOf(int r, int c, double** amounts) const {
  const irrigation_table_entry* rule = IrrigationRuleOf(irrigationCodes_[r][c]);
  if (!rule || rule->origin != torrix::kIrrigationFromGroundwater) return 0.0;
  const double amount = amounts[r][c];
  // "irrigation_amounts" holds mm per model step: the irrigation module runs once per step
  // and adds it to that step's precipitation. The base flow it is set against holds mm per
  // module sub-step (of N in a model step), so the amount of a sub-step is IRR / N [mm].
  return amount == nodata ? 0.0 : amount / std::max(1, subStepCount);
}
