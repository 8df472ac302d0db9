// The soil heat in the soil model's step (see soil/heat/soilheat.h): the initial temperature
// profile, the grids and n-factors of a sub-step, and what a cell takes and gives.
#include "core/cellloop.h"
#include "core/gridtable.h"
#include "core/teilmod.h"
#include "soil/columnstep.h"
#include "soil/heat/soilheat.h"
#include "tables/landusetable.h"

#include <cstddef>

namespace torrix {

void SoilHeat::SetInitialProfile(const SoilHeatHost& host) {
  if (!On() || !initialTemperaturesPending) return;
  teilmodellklasse& m = host.grids.module;
  const int n = host.grids.layers;
  const double nodata = m.nodata;
  double*** const T = host.grids.Find(Name(SoilHeatGrid::temperatures))->stack;
  const double* const* const* heights = host.grids.Find("geodetic_heads")->stack;
  grids_.Need(SoilHeatGrid::air);
  grids_.Resolve(m);
  double** const air = grids_[SoilHeatGrid::air];
  double** const lower = grids_[SoilHeatGrid::lowerBoundary];
  // Between the air at the surface and the lower boundary at the bottom of the profile, each
  // layer takes the value at its middle.
  ForEachRow(BandCells(m), [&](int r, int first, int last) {
    for (int c = first; c <= last; ++c) {
      double* t = T[r][c];
      if (!m.IsOwnCell(r, c)) {
        for (int k = 1; k <= n; ++k)
          t[k] = nodata;
        continue;
      }
      const double* h = heights[r][c];
      const double low = lower[r][c];
      t[0] = low;
      for (int k = 1; k <= n; ++k) {
        const double x = (h[0] - (h[k - 1] + h[k]) / 2.0) / (h[0] - h[n]);
        t[k] = low * x + air[r][c] * (1.0 - x);
      }
    }
  });
  initialTemperaturesPending = false;
}

void SoilHeat::ResolveStepGrids(const SoilHeatHost& host) {
  teilmodellklasse& m = host.grids.module;
  grids_.Need(SoilHeatGrid::permafrostThawDepth);
  if (On())
    for (SoilHeatGrid id : {SoilHeatGrid::air, SoilHeatGrid::lowerHeatFlux, SoilHeatGrid::snowSolid,
                            SoilHeatGrid::landuse})
      grids_.Need(id);
  grids_.Resolve(m);
  thawDepth_ = grids_[SoilHeatGrid::permafrostThawDepth];
  if (!On()) return;
  air_ = grids_[SoilHeatGrid::air];
  lowerBoundary_ = grids_[SoilHeatGrid::lowerBoundary];
  lowerHeatFlux_ = grids_[SoilHeatGrid::lowerHeatFlux];
  snow_ = grids_[SoilHeatGrid::snowSolid];
  landuse_ = grids_[SoilHeatGrid::landuse];
  thawDepthTMod_ = grids_[SoilHeatGrid::thawDepth];
  frozenInGroundwater_ = grids_[SoilHeatGrid::frozenInGroundwater];
  groundwater_ = host.groundwater;
  // The n-factors of a land use depend on the date alone: once per record here, where a date
  // outside the record's days can stop the run, not inside the cell loop.
  nFactorAtDate_.clear();
  nFactorFreezing_.clear();
  nFactorThawing_.clear();
  if (const std::vector<landuse_table_entry>* table = m.parameterTables.landuseTable) {
    const ModelDate& date = m.currentDate;
    for (const landuse_table_entry& record : *table) {
      nFactorAtDate_.push_back(record.NFactorAtDate(m.log, static_cast<int>(date.day),
                                                    static_cast<int>(date.month),
                                                    static_cast<int>(date.year), 1, 0, 0, 0.0));
      nFactorFreezing_.push_back(record.GetNFactorFreezing(1));
      nFactorThawing_.push_back(record.GetNFactorThawing(1));
    }
  }
}

void SoilHeat::FillCellInput(int row, int col, double nodata, ColumnInput& in) const {
  in.permafrost = thawDepth_ && thawDepth_[row][col] > nodata;
  in.thawDepth = in.permafrost ? thawDepth_[row][col] : 0.0;
  in.reducedKSat = settings.reducedKSat;
  in.heat = On();
  if (!in.heat) return;
  in.heatParameters = &parameters_;
  HeatCellInput& h = in.heatCell;
  h.airTemperature = air_[row][col];
  h.lowerBoundary = lowerBoundary_[row][col];
  h.lowerHeatFlux = lowerHeatFlux_ ? lowerHeatFlux_[row][col] : 0.0;
  // Element 0 of the land-use table holds the count; a cell without a record has no n-factor.
  const double code = landuse_[row][col];
  const std::size_t record = code > nodata && code >= 1.0 ? static_cast<std::size_t>(code) : 0;
  const bool known = record >= 1 && record < nFactorAtDate_.size();
  h.nFactorAtDate = known ? nFactorAtDate_[record] : -1.0;
  h.nFactorFreezing = known ? nFactorFreezing_[record] : -1.0;
  h.nFactorThawing = known ? nFactorThawing_[record] : -1.0;
  h.snowGrid = snow_ != nullptr;
  h.snowSolid = snow_ ? snow_[row][col] : 0.0;
  h.frozenInGroundwater = frozenInGroundwater_ && groundwater_;
}

void SoilHeat::StoreCellResults(int row, int col, const ColumnFluxes& f) const {
  if (!On()) return;
  thawDepthTMod_[row][col] = f.thawDepth;
  if (frozenInGroundwater_ && groundwater_) frozenInGroundwater_[row][col] = f.frozenInGroundwater;
}

} // namespace torrix
