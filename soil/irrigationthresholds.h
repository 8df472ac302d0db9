// What the soil model gives the irrigation of a cell: the water contents between which an
// irrigation rule works, the root zone's water at the start of the run and the ratio of real
// to potential transpiration. Free functions over one cell's values; no file, stream or grid
// table.
//
// The irrigation module (soil/irrigation/irrigate.h) compares the root zone's mean water content
// ("SB_1_grid") with the thresholds ("SBLOW_grid", "SBHIGH_grid"): below the lower one it
// starts to irrigate, up to the upper one. All three are volumetric water contents [m3/m3].
// The thresholds are read off the retention curve of layer 2 of the cell's soil (the soil
// table's van Genuchten (1980) curve, tabulated at its suction points: soil/soiltable.h), the
// first layer below the top one that the roots of most crops reach.
#pragma once

#include "soil/soilflux.h"

struct soil_table_entry;
struct irrigation_table_entry;

namespace torrix {

// Rules whose upper threshold is the start of dry stress of the land use, not a suction of
// the rule (irrigation by the ratio of real to potential evapotranspiration).
constexpr int kIrrigationByTranspirationRatio = 4;
// The origin of a rule's water that is the cell's groundwater.
constexpr int kIrrigationFromGroundwater = 1;

// The lower and upper water content of a rule in a soil [m3/m3].
struct IrrigationThresholds {
  double low = 0.0;  // at the rule's first suction psi_dry
  double high = 0.0; // at its second suction psi_wet; method 4: at the land use's HReduDry
};

// The layer whose retention curve gives the thresholds: 2, or 1 in a soil of one layer.
int IrrigationThresholdLayer(const soil_table_entry& soil);

// The thresholds of rule in soil; hReduDry is the suction at which dry stress begins for the
// cell's land use of layer 1 [m] (read only by rules of method 4).
IrrigationThresholds IrrigationThresholdsOf(const soil_table_entry& soil,
                                            const irrigation_table_entry& rule, double hReduDry);

// The root zone's water at the start of the run.
struct RootZoneWater {
  double meanContent = 0.0; // "SB_1_grid": water between the surface and the root depth over
                            // that depth, theta of layer 1 without roots [m3/m3]
  double suction = 0.0;     // "MeanThetaInRootZone": meanContent's suction on layer 1's curve [m]
};
RootZoneWater StartRootZoneWater(const soil_table_entry& soil, const SoilLayers& column,
                                 const double* theta, double rootDepth, double nodata);

// "ETR2ETP" of a cell after a sub-step [-]: 1 when the soil is wet (sbHigh <= sb1), else the
// real over the potential transpiration of the land-use layers 1..m (real[j], potential[j],
// [mm], element 0 unused), 1 when the potential sum is not above 0.
double TranspirationRatio(double sbHigh, double sb1, const double* real, const double* potential,
                          int m);

} // namespace torrix
