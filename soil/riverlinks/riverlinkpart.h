// The river links of the soil model, a part that unsatzonmodellklasse holds: the check of the
// river bed grids at set-up, and in every sub-step the links of the own river cells. Before the
// cell loop every linked cell states its demand on its channel and the cells of a link share
// what the channel holds (Settle); the column step reads a cell's link (At, Record); after the
// loop what the cells took is booked on the links' records (Book). The discharge routing runs
// on process 0, so with several processes that process hands every process the channels'
// records, and the demands and takings of all cells meet there, added in the order of the cells
// over the whole grid, as one process adds them: the shares and bookings are those of one
// process, to the bit, however the cells are split.
//
// What it takes from the soil model is a SoilRiverLinksHost (the module base, the layers, the
// soil types and the section's switches) and, per sub-step, the step's grids it reads
// (RiverLinkGrids) and the links' records (soil/soillinks.h).
//
// The bed grids are checked at set-up with the river exchange on; an absent one is left to the
// step's look-up.
// Grids (torrix::kSoilRiverLinksGrids), looked up by CheckBedGrids:
//   "river_links" (-, optional) a routing subbasin code on a river cell
//   "river_depth" (m, optional) 0 or more on a river cell
//   "river_width" (m, optional) 0 or more on a river cell
//   "kolmation" (1/s, optional) the leakage coefficient of the river bed, 0 or more
#pragma once

#include "core/gridcontract.h"
#include "core/gridnames.h"
#include "soil/gridnames.h"

#include <array>
#include <cstddef>
#include <vector>

class teilmodellklasse;
struct riverlinkrecord;

namespace torrix {

enum class SoilRiverLinksGrid { links, depth, width, leakage, count };
inline constexpr std::array<GridSpec, 4> kSoilRiverLinksGrids{{
    Grid(SoilRiverLinksGrid::links, grids::kRiverLinks, "-", GridRole::optional),
    Grid(SoilRiverLinksGrid::depth, grids::kRiverDepth, "m", GridRole::optional),
    Grid(SoilRiverLinksGrid::width, grids::kRiverWidth, "m", GridRole::optional),
    Grid(SoilRiverLinksGrid::leakage, grids::kKolmation, "1/s", GridRole::optional),
}};
static_assert(InIdOrder(kSoilRiverLinksGrids));

// What the river links take from the soil model that holds them.
struct SoilRiverLinksHost {
  teilmodellklasse& module;     // rows, columns, owners, zone table, cell size, time step, log
  int layers = 0;               // of every soil column
  double** soilTypes = nullptr; // "soil_types": the record of the soil table
  int surfaceInteraction = 0;   // " surface water interaction parameter of "
  int lakeFlowControl = 0;      // the first value of [lake_model]
};

// The grids of a sub-step the links read: "river_links" (a routing subbasin code; null: the
// river exchange is off), "river_depth" [m], "river_width" [m], "kolmation" [1/s], the zone
// grid, the lake codes (null without lakes), "ponding_storage" [mm] (or null), the stacks of
// the geodetic heads, theta and the hydraulic heads, "groundwater_level", "groundwater_distance"
// and "river_infiltration" [mm] (null without the groundwater model).
struct RiverLinkGrids {
  double **links = nullptr, **depth = nullptr, **width = nullptr, **leakage = nullptr;
  double **zones = nullptr, **lakeCodes = nullptr, **pond = nullptr;
  double ***heights = nullptr, ***theta = nullptr, ***heads = nullptr;
  double **level = nullptr, **distance = nullptr, **infiltration = nullptr;
};

// A river link of an own river cell for one sub-step: the link's subbasin index (0: none), its
// channel, the cell's demand [m3/s] and the most it may take, share x demand [m3/s].
struct RiverLink {
  int index = 0;
  double discharge = 0.0, velocity = 0.0, demand = 0.0, cap = 0.0;
};

// The first cell of a sub-step whose code names no routing subbasin; row 0: none.
struct BadRiverLink {
  int row = 0, col = 0, code = 0;
};

class SoilRiverLinks {
public:
  // A river link that names no routing subbasin, or a river bed grid no river can have.
  static constexpr int kInvalidRiverLink = 199;

  // Set-up, with the river exchange on: a negative river depth, width or leakage coefficient on
  // an own river cell ends the run (code 199, collective); a depth or width of 0 is a WARNING.
  static void CheckBedGrids(const SoilRiverLinksHost& host);

  // Demands, then every link's share of what its channel holds (collective). records: the
  // links' records by subbasin index (empty: no links).
  BadRiverLink Settle(const SoilRiverLinksHost& host, const RiverLinkGrids& g,
                      std::vector<riverlinkrecord>& records);
  // What the cells took, as a rate over the model step [m3/s], onto the records (collective).
  void Book(const SoilRiverLinksHost& host, const RiverLinkGrids& g, riverlinkrecord* records);
  // Ends the sub-step with code 199 when a cell's code named no routing subbasin.
  static void ThrowIfBad(const SoilRiverLinksHost& host, const BadRiverLink& bad);

  // The link of an own cell in this sub-step (index 0: none).
  RiverLink At(int r, int c) const { return links_.empty() ? RiverLink{} : links_[Cell(r, c)]; }
  // The record of the cell's link; null when the cell has none or records is null.
  const riverlinkrecord* Record(int r, int c, const riverlinkrecord* records) const;

private:
  std::size_t Cell(int r, int c) const;
  double Place(int r, int c) const; // the cell's place in row-major order over the grid

  long firstRow_ = 0; // of the band, for Cell
  int ncols_ = 0;
  std::vector<RiverLink> links_; // by Cell, rows of the band
};

} // namespace torrix
