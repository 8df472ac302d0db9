// The grids of one soil model step, resolved once before the cell loop (names in
// soil/unsatzon.h). Optional grids are null when absent; the loop tests them, never looks up.
#pragma once

#include "soil/unsatzon.h"

#include <vector>

struct unsatzonmodellklasse::StepGrids {
  // Read.
  double** input = nullptr;                // water input [mm per step]
  double** soilTypes = nullptr;            // soil table record
  double** glacier = nullptr;              // glacier share [-]
  double** zones = nullptr;                // zone grid (entry 1)
  double** subbasins = nullptr;            // "zonegrid_soilmodel"
  double** masters = nullptr;              // "MasterHydrologicResponseUnits" (response-unit mode)
  double** potentialEvaporation = nullptr; // [mm per step]
  std::vector<double**> potentialTranspiration;    // [0..m] [mm per step]
  std::vector<double**> landuse, cover, rootDepth; // [1..m]: record, [-], [m]
  double** snow = nullptr;                         // "snowstorage_solid" [mm]
  double** maxPonding = nullptr;                   // [mm]
  double** clayDepth = nullptr;                    // [m]
  double** drainageDepth = nullptr;                // [m]
  double** drainageDistance = nullptr;             // [m]
  double** drainageLevel = nullptr;                // layer
  double** siltingUp = nullptr;                    // [mm per step]
  double** tangensBeta = nullptr;                  // [-]
  double** flowTimes = nullptr;                    // flow-time zone; null: zone 1
  double** lakeCodes = nullptr;                    // with the lakes on
  // River exchange (groundwater model on, surface water interaction above 0): "river_links"
  // (a routing subbasin code), "river_depth" [m], "river_width" [m], "kolmation" [1/s].
  double **riverLinks = nullptr, **riverDepth = nullptr, **riverWidth = nullptr;
  double** leakage = nullptr;
  // With tracers and the groundwater model: "aquifer_thickness_1" [m], whose part below the
  // column joins the saturated zone's mixing.
  double** aquiferThickness = nullptr;
  // Written.
  std::vector<double**> realTranspiration; // [0..m] [mm]
  double** realEvaporation = nullptr;      // [mm]
  double*** theta = nullptr;
  double*** heads = nullptr;
  double*** flux = nullptr;
  double*** heights = nullptr;
  double*** temperature = nullptr; // "Soil_Temperature_Stack" [degC]; null without heat
  double** fluxExt = nullptr;      // "q_downext"
  double **directflow = nullptr, **interflow = nullptr, **baseflow = nullptr;
  double **drainage = nullptr, **recharge = nullptr, **percolation = nullptr, **uprise = nullptr;
  double **macropore = nullptr, **excess = nullptr, **infiltration = nullptr, **pond = nullptr;
  double **level = nullptr, **distance = nullptr, **thetaInLevel = nullptr;
  double **sb1 = nullptr, **sb2 = nullptr, **meanTheta = nullptr, **root = nullptr;
  double **substeps = nullptr, **storageCoefficient = nullptr;
  double **riverIn = nullptr, **riverEx = nullptr; // "river_infiltration", "..._exfiltration" [mm]
  // With an irrigation table: "ETR2ETP" [-] (written) and "SBHIGH_grid" [m3/m3] (read).
  double **etr2etp = nullptr, **sbHigh = nullptr;
};
