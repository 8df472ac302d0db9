// The soil heat: its set-up with heat transfer on (see soil/heat/soilheat.h): the grids it looks up
// and registers, the lower boundary, the temperature stack and the soil table.
#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/teilmod.h"
#include "soil/heat/soilheat.h"
#include "tables/soiltable.h"

#include <cstddef>
#include <map>
#include <string>

namespace torrix {

void SoilHeat::LookUpInputGrids(modelobject& module) {
  if (!On()) return;
  grids_.Need(SoilHeatGrid::air);
  grids_.Need(SoilHeatGrid::lowerHeatFlux);
  grids_.Resolve(module);
  const bool heatFlux = grids_.Has(SoilHeatGrid::lowerHeatFlux);
  const SoilHeatSettings& s = settings;
  SoilHeatParameters& p = parameters_;
  p.method = s.heatTransferMethod;
  p.lambdaWater = s.dTModLamWat;
  p.lambdaIce = s.dTModLamIce;
  p.latentHeat = s.dTModLatHeat;
  p.rhoWater = s.dTModRhoWater;
  p.cWater = s.dTModCWater;
  p.cIce0 = s.dTModCIce0;
  p.cIce20 = s.dTModCIce20;
  p.shortestStep = s.dTModShortestStep;
  p.longestStep = s.dTModLongestStep;
  p.nFactorFreezing = s.dTModNFactorFreezing;
  p.nFactorThawing = s.dTModNFactorThawing;
  p.frozenShare = s.dTModSEForStat;
  p.heatFluxBoundary = heatFlux;
}

void SoilHeat::RegisterStartGrids(const SoilHeatHost& host, bool read) {
  if (!On()) return;
  teilmodellklasse& m = host.grids.module;
  grids_.Need(SoilHeatGrid::lowerBoundary);
  grids_.Resolve(m);
  if (!grids_.Has(SoilHeatGrid::lowerBoundary)) {
    // Registered under its own name as file name, write code 0, and written once now.
    const SoilOutputName internal;
    const std::string name = Name(SoilHeatGrid::lowerBoundary);
    const OwnedGrid& lower =
        host.grids.RegisterGrid(name, internal, m.firstRow, m.lastRow, m.nodata);
    const double* const* const* heights = host.grids.Find("geodetic_heads")->stack;
    const double base = settings.dTModLowBoundBase, lapse = settings.dTModLapseRate;
    ForEachCell(OwnCells(m), [&](int r, int c) {
      if (m.zoneGrid[r][c] != m.nodata) lower.grid[r][c] = base + lapse * heights[r][c][0];
    });
    host.grids.WriteWhole(lower, name);
    grids_.Set(SoilHeatGrid::lowerBoundary, lower.grid);
  }
  initialTemperaturesPending = !read;
  const std::string stack = Name(SoilHeatGrid::temperatures);
  if (read)
    host.grids.ReadAndRegisterStack(stack, settings.temperatureStack);
  else
    host.grids.RegisterStack(stack, settings.temperatureStack, 0.0);
}

void SoilHeat::RegisterOutputGrids(const SoilHeatHost& host) {
  if (!On()) return;
  const SoilBandGrids& grids = host.grids;
  teilmodellklasse& m = grids.module;
  grids_.Need(SoilHeatGrid::aquiferKx);
  grids_.Need(SoilHeatGrid::aquiferKy);
  grids_.Resolve(m);
  if (grids_.Has(SoilHeatGrid::aquiferKx) && grids_.Has(SoilHeatGrid::aquiferKy)) {
    const SoilOutputName internal;
    const OwnedGrid& frozen = grids.RegisterGrid(Name(SoilHeatGrid::frozenInGroundwater), internal,
                                                 grids.haloFirst, grids.haloLast, 0.0);
    grids_.Set(SoilHeatGrid::frozenInGroundwater, frozen.grid);
    // Until a step says otherwise, the whole profile counts as frozen below the table.
    const double* const* const* heights = grids.Find("geodetic_heads")->stack;
    const int n = grids.layers;
    ForEachCell(OwnCells(m), [&](int r, int c) {
      if (m.zoneGrid[r][c] != m.nodata) frozen.grid[r][c] = heights[r][c][0] - heights[r][c][n];
    });
  }
  grids_.Set(SoilHeatGrid::thawDepth,
             grids
                 .RegisterGrid(Name(SoilHeatGrid::thawDepth), settings.thawDepthGrid,
                               grids.haloFirst, grids.haloLast, 0.0)
                 .grid);
}

void SoilHeat::PrepareSoilTable(std::vector<soil_table_entry>& table, diagstream& log) const {
  if (!On()) return;
  const SoilHeatSettings& s = settings;
  // Element 0 holds the count.
  for (std::size_t i = 1; i < table.size(); ++i) {
    soil_table_entry& soil = table[i];
    std::map<std::string, bool> warned; // once per soil type and key
    for (int k = 1; k <= soil.nLayers; ++k) {
      const std::size_t l = static_cast<std::size_t>(k);
      // Negative marks a value the table does not give. 0 is a value, kept, but one no solid
      // part of a soil has: it holds no heat, has no mass or conducts none, so the layer's heat
      // is that of its water and ice alone.
      const struct {
        const char* key;
        double* value;
        double fallback;
      } dry[] = {{"DryHeatCapacity", &soil.DryHeatCapacity[l], s.dTModCDrySoil},
                 {"DryDensity", &soil.DryDensity[l], s.dTModRhoDrySoil},
                 {"DryThermalConduct", &soil.DryThermalConduct[l], s.dTModLamDrySoil}};
      for (const auto& d : dry) {
        if (*d.value < 0.0) *d.value = d.fallback;
        if (*d.value == 0.0 && !warned[d.key])
          log << "WARNING: [soil_table] soil type " << soil.code << " " << soil.name << ", key \""
              << d.key << "\": 0 in layer " << k
              << " is kept: the solid part of the layers with 0 adds nothing to their heat "
                 "balance (leave the key out, or give -1, for the default of [heat_transfer])"
              << "[end-entry]";
        if (*d.value == 0.0) warned[d.key] = true;
      }
    }
    if (soil.KMinFrozenSoil < 0.0) soil.SetMinFrozenConductivity(s.dTModKmin);
    for (int k = 1; k <= soil.nLayers; ++k)
      soil.BuildFreezingTables(k, s.dTModFactor);
    SaturatedConductivityFactors(soil, s.dTModLamWat);
  }
}

} // namespace torrix
