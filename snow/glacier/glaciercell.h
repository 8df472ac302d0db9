// The glacierized share of a cell in one step: the snow on the part without glacier and on the
// glacier, the melt of firn and ice once the glacier's snow is gone, the firn levels losing
// their water, and the linear storages of a subbasin that turn the melt into runoff; the
// permafrost thaw depth of a cell. Free functions over plain structs; no grid, file or process
// exchange.
//
// Literature:
//   temperature-index melt of snow, firn and ice with distinct degree-day factors: Hock (2003),
//     "Temperature index melt modelling in mountain areas", J. Hydrol. 282;
//   the same corrected by radiation (MF/n + a G) (T - T0): Hock (1999), J. Glaciol. 45;
//   glacier runoff through linear storages of firn, snow and ice: Baker, Escher-Vetter, Moser,
//     Oerter and Reinwarth (1982), "A glacier discharge model based on results from field
//     studies of energy balance, water storage and flow", IAHS Publ. 138;
//   thaw depth growing with the square root of time (Stefan): Jumikis (1977), "Thermal
//     geotechnics", Rutgers University Press.
//
// Units: water in mm per step on the glacierized part of the cell (mm water equivalent for the
// firn levels), temperatures in deg C, degree-day factors in mm/(deg C d), MF in mm/(deg C d),
// the radiation factors A in mm/(deg C) per unit of the radiation grid, storage constants in
// time steps (not hours: the storages are emptied once per step), thaw depth in m.
#pragma once

#include "snow/snowcell.h"

#include <vector>

namespace torrix::snow {

// The section "[ice_firn]" as the cells use it.
struct GlacierSettings {
  int method = 1;             // 1, 2 static; 11, 12, 13 dynamic
  double DDFice = 0.0;        // [mm/(deg C d)]
  double DDFfirn = 0.0;       // [mm/(deg C d)]
  double DDFsnow = 0.0;       // [mm/(deg C d)]
  double MF = 0.0;            // melt factor of the radiation methods [mm/(deg C d)]
  double debrisScaling = 1.0; // s_d, factor on the debris factor of ice [-]
};

// Methods 2, 12 and 13 melt by temperature and radiation.
bool IsRadiationGlacierMethod(int method);
// Methods 11, 12 and 13 change the glaciers once a year and keep firn levels.
bool IsDynamicGlacierMethod(int method);

// What a glacierized cell reads in one step besides CellInput.
struct GlacierCellInput {
  double fraction = 0.0;      // f, clipped to 0..1
  double staticKind = 1.0;    // static glaciers: 2 firn, anything else ice
  double radiation = 0.0;     // G_r of the radiation methods [grid unit]
  double debris = 1.0;        // k_d [-]
  double snowRadiation = 0.0; // A_snow(d) of the date
  double iceRadiation = 0.0;  // A_ice(d) of the date
};

// The firn of a dynamic glacier cell: levels 1..L, youngest first; level 0 and the total F
// are rebuilt after the melt.
struct FirnColumn {
  double* levels = nullptr; // [0..L] [mm]; null: the cell keeps no firn (static glaciers)
  int count = 0;            // L
  double total = 0.0;       // F [mm]
};

// What the glacierized cell gives in one step.
struct GlacierCellResult {
  CellWater water;       // the split of the input (both packs receive it)
  PackResult open;       // the pack on the part without glacier
  PackResult glacier;    // the pack on the glacier (its outflow: SnowMelt_onGlacier)
  double meltFirn = 0.0; // melt_from_firn [mm]
  double meltIce = 0.0;  // melt_from_ice [mm]
};

// Potential temperature-index melt of snow or firn [mm per step]: DDF (T - T0)/n, or with
// radiation (MF/n + A G_r)(T - T0).
double TemperatureIndexMelt(const GlacierSettings& g, double degreeDayFactor, double A,
                            double radiation, double T, double T0, double stepsPerDay);

// Melt of x from the firn levels, youngest first: a level holding nodata counts 0; what a
// level lacks is carried to the next one. Returns what the levels could not give (taken from
// the ice); firn melt is x minus it. Level 0 and the total are not touched.
double MeltFirnLevels(double x, double* levels, int count, double nodata);

// Firn and ice of a glacier cell whose glacier pack holds no solid snow, T above T0: m2 the
// glacier pack's snow melt of the step, which the ice and firn melt are lowered by.
void MeltFirnAndIce(const GlacierSettings& g, const SnowSettings& s, const GlacierCellInput& in,
                    double T, double m2, double nodata, FirnColumn& firn,
                    GlacierCellResult& result);

// The whole glacierized cell: both packs (temperature index for methods 1, 2, 11, 12; the
// snow model's own method on both for 13, the glacier pack reusing the split), then firn and
// ice. openTotalBefore and glacierTotalBefore: the packs' totals at the start of the step.
GlacierCellResult GlacierCellStep(const GlacierSettings& g, const SnowSettings& s,
                                  const CellStep& step, const CellInput& c,
                                  const GlacierCellInput& in, CellState& open, SnowPack& glacier,
                                  FirnColumn& firn);

// One step of a linear storage with constant k [steps]: Q e^(-1/k) + (1 - e^(-1/k)) inflow.
double LinearStorageStep(double Q, double inflow, double k);

// The three linear storages of a subbasin and its glacier runoff.
struct GlacierStorages {
  double ice = 0.0, firn = 0.0, snow = 0.0; // outflows [mm per step over the glacierized area]
};
struct GlacierStorageConstants {
  double kice = 1.0, kfirn = 1.0, ksnow = 1.0; // [steps]
};
// Fills the storages with the subbasin means of the melt q (per unit subbasin area) over the
// glacierized share share = g_s of the subbasin; a share of 0 or below empties them. Returns
// the glacier runoff per unit subbasin area [mm per step]: (ice + firn + snow) g_s.
double GlacierStorageStep(const GlacierStorageConstants& k, double qIce, double qFirn, double qSnow,
                          double share, GlacierStorages& storages);

// The settings of "[permafrost]" the thaw depth uses.
struct PermafrostSettings {
  double Min_Snow_Age_Refreeze = 0.0; // days of snow cover after which the ground refreezes [d]
  double Max_SWE_SnowFree = 0.0;      // a pack up to this counts as no snow cover [mm]
};
// The thaw depth of a cell after the step: snow-free days grow the depth as
// coefficient sqrt(days); a snow cover lasting Min_Snow_Age_Refreeze days resets both. The
// root depth of layer 1 is capped by it.
struct PermafrostCell {
  double coverDays = 0.0; // SnowCoverDaysGrid [d]
  double freeDays = 0.0;  // SnowFreeDaysGrid [d]
  double thawDepth = 0.0; // PermafrostThawDepth [m]
  double rootDepth = 0.0; // root_depth of layer 1 [m]
};
void PermafrostThaw(const PermafrostSettings& p, double total, double stepsPerDay,
                    double coefficient, PermafrostCell& cell);

} // namespace torrix::snow
