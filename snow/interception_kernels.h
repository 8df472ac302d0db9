// Interception of one cell and one step: a bucket per land-use layer, filled by the share of
// the water that falls on the vegetated part, overflowing above its capacity, emptied by
// evaporation against the potential transpiration or the potential interception evaporation.
// Layers are stacked from the top: the throughfall of a layer is the input of the next.
// Free functions over plain structs; no grid, file or process exchange.
//
// Literature: the bucket with a capacity proportional to the leaf area index, Dickinson (1984),
// "Modeling evapotranspiration for three-dimensional global climate models", AGU Geophys.
// Monogr. 29; von Hoyningen-Huene (1981), canopy storage of 0.2 to 0.35 mm per unit leaf area.
//
// Units: water amounts in mm per step over the whole cell; the capacity per unit leaf area
// index in mm per (m2/m2).
#pragma once

namespace torrix::interception {

// How the bucket evaporates.
enum class Evaporation {
  None,                 // methods other than 1, 2, 11, 12: the bucket only fills and overflows
  AgainstTranspiration, // methods 1, 11: E = min(S, PT), PT lowered by E
  AgainstInterception,  // methods 2, 12: E = min(S, PIE), PT lowered by min(PT, E)
};
Evaporation EvaporationOfMethod(int method);

// One layer of one cell.
struct LayerState {
  bool present = true;                 // the cell has a land use in this layer
  double capacity = 0.0;               // C [mm]
  double cover = 0.0;                  // vegetation coverage fraction VCF [0..1]
  double storage = 0.0;                // S [mm], in and out
  double potentialTranspiration = 0.0; // PT [mm], in and out
  double potentialInterception = 0.0;  // PIE [mm]
  double throughfall = 0.0;            // T [mm], out
  double evaporation = 0.0;            // E [mm], out
};

// Capacity of a layer [mm]: perLeafArea x LAI, perLeafArea the land use's capacity per unit
// leaf area when given (>= 0), else the section's maximum water layer thickness.
double LayerCapacity(double landuseCapacityPerLeafArea, double sectionThickness, double lai);

// Fills the bucket of one layer with input W, overflows and evaporates. A layer without land
// use passes W on whole and keeps nothing. Returns the throughfall.
double InterceptLayer(double W, Evaporation how, LayerState& layer);

// The totals of a cell after its layers.
struct CellTotals {
  double throughfall = 0.0;        // what leaves the lowest layer [mm]
  double evaporation = 0.0;        // sum of the layers [mm]
  double storage = 0.0;            // sum of the layers [mm]
  double transpirationTaken = 0.0; // lowering of the potential transpiration, all layers [mm]
};
// All layers of a cell from the top, input P; layers[0 .. count-1].
CellTotals InterceptCell(double P, Evaporation how, LayerState* layers, int count);

} // namespace torrix::interception
