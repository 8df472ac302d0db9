// River infiltration and exfiltration of a cell crossed by a river channel: the exchange of the
// channel with the soil layers through the river bed, as per-layer source (src) and sink (snk)
// rates of the Richards iteration, and the settlement of what all cells of one river link may
// take from its channel in a sub-step. Free functions over one cell's arrays (column
// conventions of soil/soilflux.h: layers 1..n from the top, arrays 0..n, z[k] the height of the
// bottom of layer k, z[0] the surface); no file, stream, grid table or process exchange.
//
// The bed passes water at lambda W cellsize (h_river - h_below) [m3/s]: leakage coefficient
// lambda of the clogged bed [1/s] times the wetted bed area W cellsize [m2] times the head
// difference [m] (Rushton and Tomlinson 1979, Possible mechanisms for leakage between aquifers
// and rivers, Journal of Hydrology 40, 49-65; the conductance form of McDonald and Harbaugh
// 1988, A modular three-dimensional finite-difference ground-water flow model, USGS TWRI 6-A1).
//
// Settlement of a link. Within a sub-step every linked cell first states its demand, the rate
// it would take at the start of the sub-step; the link's cells then share what the channel
// holds in one proportion: share = discharge / (sum of the demands), the same for every cell of
// the link, and a cell takes at most share x its demand in every pass of its iteration. The
// cells' takings never add up to more than the discharge, none is negative, and neither depends
// on the order in which the cells are computed or on the number of threads.
#pragma once

namespace torrix {

// The river of one cell and its link, as the iteration reads it.
struct RiverCell {
  int interaction = 0;     // surface water interaction: 0 off, 1 exfiltration only, 2 both
  double depth = 0.0;      // river depth below the surface, D_r [m]
  double width = 0.0;      // river width W [m]
  double leakage = 0.0;    // leakage coefficient of the bed ("kolmation") [1/s]
  double cellsize = 0.0;   // [m]
  bool linked = false;     // the cell's "river_links" code names a routing subbasin
  double discharge = 0.0;  // of the linked channel [m3/s]
  double velocity = 0.0;   // in the linked channel [m/s]; 0: no water depth
  double cap = 0.0;        // most the cell may take from the channel [m3/s] (LinkShare x demand)
  int lakeFlowControl = 0; // of "[lake_model]" as the soil model reads it
  bool lakeCell = false;   // "lake_codes" holds a value for the cell
  double pond = 0.0;       // the cell's ponded water at the iteration [mm]
};

// The column as the exchange reads and changes it; arrays 0..n.
struct RiverColumn {
  int n = 0;
  const double* d = nullptr;        // thickness [m]
  const double* z = nullptr;        // height of the bottom of layer k, z[0] surface [m]
  const double* thetaSat = nullptr; // [-]
  const double* theta0 = nullptr;   // contents at the start of the iteration [-]
  const double* thetaIt = nullptr;  // the iterate [-]
  const double* h = nullptr;        // hydraulic heads of the pass [m]
  int groundwaterLayer = 1;         // whole part of G
  double groundwaterDistance = 0.0; // table below the surface, negative below [m]
  double fieldCapacity = 0.0;       // content of the groundwater layer at 3.45 m suction [-]
};

struct RiverRates {
  double gwin = 0.0; // river infiltration into the column [m/s over the cell]
  double gwex = 0.0; // exfiltration from the column into the river [m/s over the cell]
};

// Depth of the water in the channel [m]: wetted cross-section discharge / velocity over the
// width; 0 for a channel at rest (velocity 0) or without width.
double ChannelWaterDepth(double discharge, double velocity, double width);

// The layer holding the river bed: the first whose bottom depth reaches depth, n when none.
int RiverBedLayer(int n, const double* d, double depth);

// Whether a cell exchanges with its river at all: interaction above 0, river depth and width
// above 0, and, with lakes modelled, only under method 1 and not where 1 mm or more is ponded
// on a lake cell.
bool RiverExchanges(const RiverCell& river);

// What a losing river would give the cell at the column's present heads [m3/s], before the
// cap; 0 for a gaining river, without link, with interaction below 2 or lambda 0 or less.
double InfiltrationDemand(const RiverCell& river, const RiverColumn& column);

// The share of its demand every cell of a link may take: available / demand (available below 0
// counts as 0); 0 when nothing is demanded.
double LinkShare(double available, double demand);

// One pass of the exchange: src and snk of layers 1..n set anew (0 outside the river's reach),
// the infiltration clamped to [0, river.cap] and placed into the layers from the bed down to
// the groundwater layer and then upward below the channel's water surface, each layer taking
// no more than its free pore space over tau [s]; the exfiltration drawn from the saturated
// layers down to the bed. Without exchange (RiverExchanges false) nothing is changed and 0 is
// returned.
RiverRates RiverExchange(const RiverCell& river, const RiverColumn& column, double tau, double* src,
                         double* snk);

} // namespace torrix
