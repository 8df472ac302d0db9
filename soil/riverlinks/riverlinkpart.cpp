// The soil model's river links (soil/riverlinks/riverlinkpart.h): the check of the river bed
// grids, the links' demands and shares before the cell loop and the booking of what the cells
// took after it, the same to the bit however the cells are split among threads and processes.
#include "soil/riverlinks/riverlinkpart.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "core/subbasintables.h"
#include "core/teilmod.h"
#include "soil/riverexchange.h"
#include "tables/soiltable.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace torrix {

namespace {

// What a record carries to the soil model: flows[0..9], discharge, velocity, owed.
constexpr std::size_t kRecordValues = 13;

// Every process's values of its own cells, three per cell (the cell's place in the grid, the
// link's subbasin index, the value), on process 0 in the order of the cells over the whole grid
// (collective); empty elsewhere.
std::vector<std::array<double, 3>> InCellOrder(const std::vector<double>& mine) {
  std::vector<double> all;
  std::vector<std::size_t> counts;
  torrix::px::Gather(mine, all, counts, 0);
  std::vector<std::array<double, 3>> cells(all.size() / 3);
  for (std::size_t i = 0; i < cells.size(); ++i)
    cells[i] = {all[3 * i], all[3 * i + 1], all[3 * i + 2]};
  // Every cell has one owner, so no two places are equal and the order is the grid's.
  std::sort(
      cells.begin(), cells.end(),
      [](const std::array<double, 3>& a, const std::array<double, 3>& b) { return a[0] < b[0]; });
  return cells;
}

// The channels as process 0's routing left them, on every process (collective).
void ShareChannels(std::vector<riverlinkrecord>& records) {
  std::vector<double> values(records.size() * kRecordValues);
  double* v = values.data();
  for (const riverlinkrecord& r : records) {
    v = std::copy(std::begin(r.flows), std::end(r.flows), v);
    *v++ = r.discharge;
    *v++ = r.velocity;
    *v++ = r.owed;
  }
  torrix::px::Broadcast(values, 0);
  const double* w = values.data();
  for (riverlinkrecord& r : records) {
    std::copy(w, w + std::size(r.flows), std::begin(r.flows));
    w += std::size(r.flows);
    r.discharge = *w++;
    r.velocity = *w++;
    r.owed = *w++;
  }
}

} // namespace

void SoilRiverLinks::CheckBedGrids(const SoilRiverLinksHost& host) {
  if (host.surfaceInteraction <= 0) return;
  teilmodellklasse& module = host.module;
  const double nodata = module.nodata;
  struct BedGrid {
    SoilRiverLinksGrid id;
    const char* rule;
    double** grid = nullptr;
  };
  // A river bed has a depth and a width of 0 m or more, and a leakage coefficient of 0 1/s or
  // more: a negative one turns the exchange around, the river taking water where it should give.
  BedGrid grids[] = {
      {SoilRiverLinksGrid::depth, "a river is 0 m deep or more"},
      {SoilRiverLinksGrid::width, "a river is 0 m wide or more"},
      {SoilRiverLinksGrid::leakage, "a leakage coefficient of a river bed is 0 1/s or more"}};
  GridSet<SoilRiverLinksGrid> found(kSoilRiverLinksGrids);
  found.Need(SoilRiverLinksGrid::links);
  for (const BedGrid& b : grids)
    found.Need(b.id);
  found.Resolve(module);
  for (BedGrid& b : grids)
    b.grid = found[b.id];
  // An absent grid is reported by the step's look-up (code 33).
  if (!found.Has(SoilRiverLinksGrid::links)) return;
  double** links = found[SoilRiverLinksGrid::links];
  struct Bad {
    const BedGrid* grid = nullptr;
    int row = 0, col = 0;
    double value = 0.0;
  };
  Bad bad;
  long shut = 0; // river cells whose depth or width of 0 shuts their exchange
  Bad firstShut;
  for (int r = module.firstRow; r <= module.lastRow && !bad.grid; ++r)
    for (int c = 1; c <= module.ncols && !bad.grid; ++c) {
      if (!module.IsOwnCell(r, c) || !(links[r][c] > 0.0)) continue;
      bool closed = false;
      for (const BedGrid& b : grids) {
        if (!b.grid) continue;
        const double v = b.grid[r][c];
        if (v == nodata) continue;
        if (v < 0.0) {
          bad = {&b, r, c, v};
          break;
        }
        if (v == 0.0 && &b != &grids[2]) closed = true;
      }
      if (closed && ++shut == 1) firstShut = {nullptr, r, c, 0.0};
    }
  diagstream& log = *module.log;
  if (bad.grid) {
    const gridentry& e = *EntryHolding(module, bad.grid->grid);
    log << "FATAL: in modul " << module.name << ": the value " << bad.value << " of grid "
        << e.registryName << " (file " << e.fileName << ") at row " << bad.row << ", column "
        << bad.col << " (a river cell of \"river_links\") is refused: " << bad.grid->rule
        << "[end-entry]";
  }
  // Every process takes part, so that none waits in a later exchange.
  px::ThrowAgreedFailure(bad.grid ? kInvalidRiverLink : 0);
  const long allShut = px::AllReduce(shut, px::Op::Sum);
  if (allShut > 0) {
    log << "WARNING: in modul " << module.name << ": " << allShut
        << " river cell(s) of \"river_links\" have a river depth or width of 0";
    if (shut > 0) log << ", the first at row " << firstShut.row << ", column " << firstShut.col;
    log << ": they exchange no water with their river[end-entry]";
  }
}

std::size_t SoilRiverLinks::Cell(int r, int c) const {
  return static_cast<std::size_t>(r - firstRow_) * static_cast<std::size_t>(ncols_ + 1) +
         static_cast<std::size_t>(c);
}

double SoilRiverLinks::Place(int r, int c) const {
  return static_cast<double>(r) * static_cast<double>(ncols_ + 1) + static_cast<double>(c);
}

const riverlinkrecord* SoilRiverLinks::Record(int r, int c, const riverlinkrecord* records) const {
  const int link = records && !links_.empty() ? links_[Cell(r, c)].index : 0;
  return link > 0 ? &records[link] : nullptr;
}

// Demands first, from the state at the start of the sub-step, in row-major order on the calling
// thread (the sums per link are shared by all cells of a link); then every link's share of what
// its channel holds: its discharge less what it still owes from the last step. Nothing here
// depends on threads or processes, so neither do the takings.
BadRiverLink SoilRiverLinks::Settle(const SoilRiverLinksHost& host, const RiverLinkGrids& g,
                                    std::vector<riverlinkrecord>& recordList) {
  teilmodellklasse& module = host.module;
  const long firstRow = module.firstRow, lastRow = module.lastRow;
  const int ncols = module.ncols;
  const double nodata = module.nodata;
  const ZoneTable& zoneTable = module.zoneTable;
  firstRow_ = firstRow;
  ncols_ = ncols;
  BadRiverLink bad;
  links_.clear();
  riverlinkrecord* records = recordList.empty() ? nullptr : recordList.data();
  if (!g.links || !records) return bad;
  const bool shared = px::Size() > 1;
  if (shared) ShareChannels(recordList);
  // A process without rows has no cell to settle, but takes part in the exchanges.
  if (lastRow >= firstRow) links_.assign(Cell(static_cast<int>(lastRow), ncols) + 1, RiverLink{});
  std::vector<double> demand(static_cast<std::size_t>(zoneTable.zoneCount) + 1, 0.0);
  std::vector<double> mine; // (place, index, demand) of the own cells, with several processes
  const int n = host.layers;
  double** const owners = module.partition.MPIRegions;
  const double process = module.processNumber;
  const std::vector<soil_table_entry>& soils = *module.parameterTables.soilTable;
  auto settle = [&](int r, int c) {
    const double value = g.links[r][c];
    if (g.zones[r][c] == nodata || !(value > 0.0)) return;
    if (owners && owners[r][c] != process) return;
    const int code = static_cast<int>(value);
    const int index = code > 0 && code <= zoneTable.maxZoneCode ? zoneTable.zoneIndex[code] : 0;
    if (index <= 0 || index > zoneTable.maxZoneCode) {
      if (bad.row == 0) bad = {r, c, code};
      return;
    }
    RiverLink& link = links_[Cell(r, c)];
    link.index = index;
    link.discharge = records[index].discharge;
    link.velocity = records[index].velocity;
    if (host.surfaceInteraction <= 1) return;
    RiverCell river;
    river.interaction = host.surfaceInteraction;
    river.depth = g.depth[r][c] > nodata ? g.depth[r][c] : 0.0;
    river.width = g.width[r][c] > nodata ? g.width[r][c] : 0.0;
    river.leakage = g.leakage[r][c] > nodata ? g.leakage[r][c] : 0.0;
    river.cellsize = module.cellsize;
    river.linked = true;
    river.discharge = link.discharge;
    river.velocity = link.velocity;
    river.lakeFlowControl = host.lakeFlowControl;
    river.lakeCell = g.lakeCodes && g.lakeCodes[r][c] >= 0.0;
    river.pond = g.pond ? g.pond[r][c] : 0.0;
    const soil_table_entry& soil = soils[static_cast<std::size_t>(host.soilTypes[r][c])];
    const RiverColumn column{n,
                             soil.thickness.data(),
                             g.heights[r][c],
                             soil.theta_sat.data(),
                             g.theta[r][c],
                             g.theta[r][c],
                             g.heads[r][c],
                             static_cast<int>(g.level[r][c]),
                             g.distance[r][c],
                             0.0};
    link.demand = InfiltrationDemand(river, column);
    if (shared)
      mine.insert(mine.end(), {Place(r, c), static_cast<double>(index), link.demand});
    else
      demand[static_cast<std::size_t>(index)] += link.demand;
  };
  ForEachLaneInRowOrder(BandCells(module), 1, [&](int, int r, int c0, int c1) {
    for (int c = c0; c <= c1; ++c)
      settle(r, c);
  });
  if (shared && host.surfaceInteraction > 1) {
    for (const std::array<double, 3>& cell : InCellOrder(mine))
      demand[static_cast<std::size_t>(cell[1])] += cell[2];
    px::Broadcast(demand, 0);
  }
  for (RiverLink& link : links_)
    if (link.index > 0) {
      const riverlinkrecord& record = records[link.index];
      const double holds = link.discharge - record.owed; // [m3/s]
      link.cap = LinkShare(holds, demand[static_cast<std::size_t>(link.index)]) * link.demand;
    }
  return bad;
}

// What the cells took over the sub-step, as a rate over the model step [m3/s], added in
// row-major order on the calling thread after the cell loop (cells of one link share a record);
// with several processes on process 0, whose records the routing reads.
void SoilRiverLinks::Book(const SoilRiverLinksHost& host, const RiverLinkGrids& g,
                          riverlinkrecord* records) {
  if (!g.links || !records || !g.infiltration || host.surfaceInteraction <= 1) return;
  const teilmodellklasse& module = host.module;
  const bool shared = px::Size() > 1;
  const double cellsize = module.cellsize;
  const double perMm = cellsize * cellsize / 1000.0 / (60.0 * module.timeInterval); // [m3/s per mm]
  std::vector<double> mine; // (place, index, taken) of the own cells, with several processes
  ForEachLaneInRowOrder(BandCells(module), 1, [&](int, int r, int c0, int c1) {
    for (int c = c0; c <= c1 && !links_.empty(); ++c) {
      const RiverLink& link = links_[Cell(r, c)];
      if (link.index <= 0 || !(g.infiltration[r][c] > 0.0)) continue;
      const double taken = g.infiltration[r][c] * perMm;
      if (shared)
        mine.insert(mine.end(), {Place(r, c), static_cast<double>(link.index), taken});
      else
        records[link.index].infiltration += taken;
    }
  });
  if (!shared) return;
  const std::vector<std::array<double, 3>> cells = InCellOrder(mine);
  for (const std::array<double, 3>& cell : cells)
    records[static_cast<int>(cell[1])].infiltration += cell[2];
}

void SoilRiverLinks::ThrowIfBad(const SoilRiverLinksHost& host, const BadRiverLink& bad) {
  if (bad.row <= 0) return;
  const int code = bad.code;
  *host.module.log
      << "FATAL: \n\n -------- error! ---------------------------------------------\n\n"
      << "There is a river link \"" << code << "\" from the river link grid\n"
      << "which is not valid for the current routing structure -> there is no routing \n"
      << "description for a river with code " << code << "\n"
      << "Please check your River link grid if there are cells defined as routing link " << code
      << " and replace those values by nodata (-9999).\n"
      << "(cell in row " << bad.row << ", column " << bad.col << " of \"river_links\")\n"
      << "-------------------------------------------------------------\n\n"
      << "[end-entry]";
  throw kInvalidRiverLink;
}

} // namespace torrix
