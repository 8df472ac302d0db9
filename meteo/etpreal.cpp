// Real evapotranspiration of verdunstungsmodellklasse: snow evaporation drawn from the snow
// cover, the per-step totals of what the soil model, interception and snow evaporated, and the
// lake section that makes the cells of a lake open water.
#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/lakeswitch.h"
#include "core/zonalstatistic.h"
#include "meteo/etpetr.h"
#include "snow/snowphysics.h"
#include "tables/multilayerlanduse.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <optional>
#include <vector>

namespace {

constexpr int kLakeMethodCode = 211;

// Snow methods whose energy balance books the snow's own evaporation: under their snow the
// vegetation and the soil evaporate nothing, and nothing is drawn here.
bool EnergyBalanceSnow(int method) {
  return method == 5 || method == 6 || method == 7 || method == 11;
}

} // namespace

void verdunstungsmodellklasse::InitLakes() {
  if (flowControl == 0) return;
  if (!torrix::TakeLakeSwitch(*this, &lakeFlowControl)) return;
  using torrix::LakeValue;
  // The values this module takes, in the order of their lines.
  auto require = [this](LakeValue value) { torrix::RequireLakeValue(*this, value); };
  if (SpinUp != 0) lakeFlowControl = 0;
  if (lakeFlowControl == 0) return;
  require(LakeValue::InitMethod);
  require(LakeValue::OpenWaterAlbedo);
  require(LakeValue::OpenWaterRoughness);
  lakeInitMethod = lakeSettings.initMethod;
  openWaterAlbedo = lakeSettings.openWaterAlbedo;
  openWaterRoughness = lakeSettings.openWaterRoughness;
  contract.Need(torrix::EtGrid::lakeCodes);
  contract.Resolve(*this);
  lakeCodes = contract[torrix::EtGrid::lakeCodes];
  lakePond = torrix::LakePondGrid(*this);
  contract.Set(torrix::EtGrid::lakePond, lakePond);
  if (lakeInitMethod != 1 && lakeInitMethod != 2) {
    *log << "FATAL: \n=======================================\n"
         << "!!!! ERROR !!!! \n\n "
         << "Error in initialization method for " << torrix::kLakeSection << ".\n"
         << "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n"
         << "In either case, theta_soil will be set to saturated, if the cell is marked as "
            "lake and POND is > 0."
         << "\n\n=======================================\n"
         << "\"" << torrix::LakeKey(LakeValue::InitMethod) << "\" is " << lakeInitMethod << " at "
         << lakeSettings.initMethodPlace << "[end-entry]";
    throw kLakeMethodCode;
  }
}

double verdunstungsmodellklasse::GlacierShare(int row, int col) const {
  return glacierFraction ? std::clamp(glacierFraction[row][col], 0.0, 1.0) : 0.0;
}

bool verdunstungsmodellklasse::LayerPresent(int k, int row, int col) const {
  double** const landuse = layerGrids[static_cast<std::size_t>(k)].landuse;
  return !landuse || landuse[row][col] != nodata;
}

void verdunstungsmodellklasse::RunSnowEvaporation(long hour, long day, long month, long year) {
  if (flowControl == 0 || !solidSnow) return;
  currentDate = {hour, day, month, year};
  const long hoursToEnd = static_cast<long>(minToIntEndHours);
  if (outputInterval <= 1 || (hoursToEnd + hour) % outputInterval == 0)
    *log << std::setw(20) << "snow_evaporation"
         << " " << day << "." << month << "." << year << " " << hour << ". h "
         << "(time of meteo data)"
         << "[end-entry]";

  const int n = layers;
  const double own = processNumber;
  const bool hru = SpinUp != 0 && hruMasterGrid;
  const bool energyBalance = EnergyBalanceSnow(snowMethod);
  // The glacier's own snow pack, once the snow model has registered it: the test and the link
  // name the same grids.
  if (!glacierSnowLinked) {
    using Id = torrix::EtGrid;
    torrix::GridSet<Id>& grids = contract;
    grids.Need(Id::glacierSnowEvaporation);
    grids.Need(Id::glacierSolidSnow);
    grids.Resolve(*this);
    if (glacierFraction && grids.Has(Id::glacierSnowEvaporation) &&
        grids.Has(Id::glacierSolidSnow)) {
      glacierSnowEvaporation = grids[Id::glacierSnowEvaporation];
      glacierSolidSnow = grids[Id::glacierSolidSnow];
      glacierSnowLinked = true;
    }
  }
  // Unless response units copy values afterwards, the table sums each row in the cell loop.
  std::vector<zonalstatistic::GridSum> sums;
  StartSums(snowEvaporation, sums);
  std::optional<zonalstatistic::RowPass> rows;
  if (!hru) rows.emplace(zonalstatistic::CellsOf(*this, zoneGrid), sums);
  torrix::ForEachRow(torrix::OwnCells(*this), [&, this](int row, int first, int last) {
    std::vector<double> demands(static_cast<std::size_t>(n) + 1);
    std::vector<int> slot(static_cast<std::size_t>(n) + 1);
    std::vector<double> glacierDemands(static_cast<std::size_t>(n) + 1);
    for (int col = first; col <= last; ++col) {
      if (zoneGrid[row][col] == nodata ||
          (partition.MPIRegions && partition.MPIRegions[row][col] != own) ||
          (hru && hruMasterGrid[row][col] == nodata))
        continue;
      double& solid = solidSnow[row][col];
      if (energyBalance) {
        if (solid > 0.0) {
          for (int k = 1; k <= n; ++k)
            if (LayerPresent(k, row, col))
              potentialTranspiration[static_cast<std::size_t>(k)].data[row][col] = 0.0;
          potentialEvaporation.data[row][col] = 0.0;
        }
        continue;
      }
      snowEvaporation.data[row][col] = 0.0;
      if (glacierSolidSnow) glacierSnowEvaporation[row][col] = 0.0;
      // The vegetation layers from the top, then the soil, each met from what the pack still
      // holds.
      int count = 0;
      for (int k = 1; k <= n; ++k) {
        if (!LayerPresent(k, row, col)) continue;
        slot[static_cast<std::size_t>(count)] = k;
        demands[static_cast<std::size_t>(count++)] =
            potentialTranspiration[static_cast<std::size_t>(k)].data[row][col];
      }
      slot[static_cast<std::size_t>(count)] = 0;
      demands[static_cast<std::size_t>(count++)] = potentialEvaporation.data[row][col];
      // The glacier's pack meets the same demands from its own snow; the potential grids are
      // left to the part beside the glacier.
      const double g = GlacierShare(row, col);
      if (g > 0.0 && glacierSolidSnow && glacierSolidSnow[row][col] > 0.0) {
        std::copy(demands.begin(), demands.begin() + count, glacierDemands.begin());
        glacierSnowEvaporation[row][col] += torrix::snow::SnowEvaporationFromPack(
            glacierSolidSnow[row][col], glacierDemands.data(), count);
      }
      if (g >= 1.0 || solid <= 0.0) continue;
      snowEvaporation.data[row][col] =
          torrix::snow::SnowEvaporationFromPack(solid, demands.data(), count);
      for (int i = 0; i < count; ++i) {
        const int k = slot[static_cast<std::size_t>(i)];
        double& target = k == 0
                             ? potentialEvaporation.data[row][col]
                             : potentialTranspiration[static_cast<std::size_t>(k)].data[row][col];
        target = demands[static_cast<std::size_t>(i)];
      }
    }
    if (rows) rows->Row(row, first, last);
  });
  if (rows) rows->End();

  if (hru) {
    std::vector<double**> grids;
    for (std::size_t k = 0; k < potentialTranspiration.size(); ++k) {
      grids.push_back(potentialTranspiration[k].data);
      grids.push_back(interception[k].data);
    }
    grids.push_back(potentialEvaporation.data);
    grids.push_back(snowEvaporation.data);
    grids.push_back(solidSnow);
    if (glacierSolidSnow) {
      grids.push_back(glacierSnowEvaporation);
      grids.push_back(glacierSolidSnow);
    }
    CopyHruMasters(grids);
    zonalstatistic::AddGrids(zonalstatistic::CellsOf(*this, zoneGrid), sums);
  }
  snowEvaporation.statistics->MPIReduce(year, month, day, hour, 1);
  WriteGridOutput(snowEvaporation.index, 1, 0);
}

void verdunstungsmodellklasse::PrepareTimeStep(long hour, long day, long month, long year) {
  if (flowControl == 0) return;
  currentDate = {hour, day, month, year};
  const long hoursToEnd = static_cast<long>(minToIntEndHours);
  if (outputInterval <= 1 || (hoursToEnd + hour) % outputInterval == 0)
    *log << std::setw(20) << "real evapotranspir."
         << " " << day << "." << month << "." << year << " " << hour << ". h "
         << "(time of meteo data)"
         << "[end-entry]";
}

void verdunstungsmodellklasse::RunSubStep(long /*hour*/, long /*day*/, long /*month*/,
                                          long /*year*/) {}

void verdunstungsmodellklasse::FinishTimeStep(long hour, long day, long month, long year) {
  if (flowControl == 0) return;
  currentDate = {hour, day, month, year};
  const int n = layers;
  const double own = processNumber;
  double** const intercepted = interceptionEvaporation;
  // Without glaciers a table's input is its grid: the tables sum each row in the loop that
  // completes the row's cell totals, while the row is in the cache, without a pass of their own.
  std::optional<zonalstatistic::RowPass> rows;
  if (!glacierFraction) {
    std::vector<zonalstatistic::GridSum> sums;
    for (int k = 1; k <= n; ++k)
      StartSums(realTranspiration[static_cast<std::size_t>(k)], sums);
    StartSums(realTranspiration[0], sums);
    StartSums(realEvaporation, sums);
    rows.emplace(zonalstatistic::CellsOf(*this, zoneGrid), sums);
  }
  torrix::ForEachRow(torrix::OwnCells(*this), [&, this](int row, int first, int last) {
    double* total = realTranspiration[0].data[row];
    const double* snow = snowEvaporation.data[row];
    const double* soil = realEvaporation.data[row];
    for (int col = first; col <= last; ++col) {
      if (zoneGrid[row][col] == nodata ||
          (partition.MPIRegions && partition.MPIRegions[row][col] != own))
        continue;
      if (!intercepted) {
        total[col] += snow[col];
        continue;
      }
      double sum = intercepted[row][col] + snow[col] + soil[col];
      for (int k = 1; k <= n; ++k)
        if (LayerPresent(k, row, col))
          sum += realTranspiration[static_cast<std::size_t>(k)].data[row][col];
      total[col] = sum;
    }
    if (rows) rows->Row(row, first, last);
  });
  if (rows) rows->End();

  // With glaciers, the tables: the glacier share of a cell counts with nothing but, in the cell
  // total, the snow evaporation of the glacier's own pack (of the cell's pack while the snow
  // model keeps none). The
  // weighted values go through a scratch grid, one table after the other.
  auto add = [this](OwnGrid& grid, auto&& weighted) {
    if (!glacierFraction || !grid.statistics || !grid.statistics->Active()) return;
    grid.statistics->ResetSums();
    double** input = glacierScratch.data;
    torrix::ForEachCell(torrix::OwnCells(*this), [&](int row, int col) {
      input[row][col] =
          zoneGrid[row][col] == nodata ? nodata : weighted(row, col, GlacierShare(row, col));
    });
    grid.statistics->AddGrid(input, zoneGrid, zoneTable.zoneIndex, zoneTable.maxZoneCode,
                             zoneTable.columnRanges, firstRow, lastRow, partition.MPIRegions,
                             processNumber);
  };
  for (int k = 1; k <= n; ++k) {
    OwnGrid& layer = realTranspiration[static_cast<std::size_t>(k)];
    add(layer, [&, k](int row, int col, double g) {
      return LayerPresent(k, row, col) ? (1.0 - g) * layer.data[row][col] : 0.0;
    });
  }
  add(realTranspiration[0], [this](int row, int col, double g) {
    const double onGlacier =
        glacierSnowEvaporation ? glacierSnowEvaporation[row][col] : snowEvaporation.data[row][col];
    return (1.0 - g) * realTranspiration[0].data[row][col] + g * onGlacier;
  });
  add(realEvaporation,
      [this](int row, int col, double g) { return (1.0 - g) * realEvaporation.data[row][col]; });

  for (std::size_t k = 0; k < realTranspiration.size(); ++k)
    realTranspiration[k].statistics->MPIReduce(year, month, day, hour, 1);
  realEvaporation.statistics->MPIReduce(year, month, day, hour, 1);
  std::vector<GridOutput> outputs;
  for (const OwnGrid& grid : realTranspiration)
    outputs.push_back({this, grid.index});
  outputs.push_back({this, realEvaporation.index});
  WriteGridOutputs(outputs);
  RestoreWrittenBack();
}
