// The snow sequence of one cell and one step: the albedo the melt sees, the split of the water
// input into rain and snow (raised by the deposition index), the melt of the pack in one call or
// in a night and a day call, the release of the water the pack cannot hold, and the end of the
// cell's update (snow days, age, albedo, total). A cell's glacierized share is another pack run
// through SnowPackStep before FinishCell (snow/glacier/glaciercell.h).
// Free functions over plain structs; the formulas are those of snow/snowphysics.h.
//
// Units: water in mm per step, temperatures in deg C, the step's shares as fractions of it.
#pragma once

#include "snow/snowphysics.h"

namespace torrix::snow {

// What is the same for every cell of the step.
struct CellStep {
  bool daySplit = false;            // a step of more than 720 min: a night and a day call
  double dayShare = 1.0;            // daylight share of a split step [-]
  double nightShare = 0.0;          // dark share of a split step [-]
  double radiationMeltFactor = 0.0; // RMF(d) of the date [mm/(deg C d)]
  double nodata = -9999.0;          // marks a missing input or an unknown temperature
};

// What one cell reads in one step.
struct CellInput {
  double water = 0.0;              // P, the water input [mm]; nodata is no input
  double temperature = 0.0;        // T [deg C]
  double nightTemperature = 0.0;   // of a split step [deg C]
  double landuseAlbedo = 0.0;      // the snow-free albedo of the date [-]
  bool openWater = false;          // a lake cell holding a pond: the input falls as rain
  bool hasDepositionIndex = false; // the method raises the snowfall and the cell has an index
  double depositionIndex = 0.0;    // D: the snowfall becomes (1 + D) times itself [-]
  // Wind, vapour pressure, humidity, cloudiness, radiation, elevation, radiation correction and
  // measured surface temperature; the sequence sets its temperature and albedo.
  SnowWeather weather;
};

// What a cell keeps from step to step besides its albedo.
struct CellState {
  SnowPack pack;    // pack temperatures only for the energy-balance methods
  double age = 0.0; // snow_age [d]
};

// The input of the step as the pack takes it.
struct CellWater {
  double input = 0.0; // P raised by the deposition index [mm]
  InputSplit split;   // its snow and rain [mm]
};

// What one pack gives in one step.
struct PackResult {
  MeltRelease release;             // snow-cover outflow and melt-only outflow [mm]
  double melted = 0.0;             // m, the melt taken from the solid storage [mm]
  bool hasSnowEvaporation = false; // an energy-balance call exchanged vapour
  double snowEvaporation = 0.0;    // -V summed over the calls [mm]; a loss when positive
};

// The cell's results of the step.
struct CellResult {
  CellWater water;
  PackResult pack;
  double snowDays = 0.0; // days_snow [d]
  double albedo = 0.0;   // after the step [-]
  double total = 0.0;    // S_s + S_l [mm]
};

// The albedo the melt of the step uses: the pack's as it stands, above 2.5 mm.
double AlbedoBeforeMelt(const SnowSettings& s, const CellInput& c, const CellState& state);
// Rain and snow of the input, the snowfall raised by the deposition index once per step.
CellWater SplitInput(const SnowSettings& s, const CellStep& step, const CellInput& c);
// One pack through the step: the input into it, melt (one call, or night then day with their
// shares), and the release of the water it cannot hold.
PackResult SnowPackStep(const SnowSettings& s, const CellStep& step, const CellInput& c,
                        const CellWater& water, double albedo, SnowPack& pack);
// Snow days, age and albedo after the step, from the cell's pack.
void FinishCell(const SnowSettings& s, const CellInput& c, const CellWater& water, CellState& state,
                CellResult& result);
// The whole sequence of one cell without glacier.
CellResult SnowCellStep(const SnowSettings& s, const CellStep& step, const CellInput& c,
                        CellState& state);

} // namespace torrix::snow
