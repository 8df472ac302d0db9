// unsatzonmodellklasse: the river links of a sub-step. Before the cell loop every linked cell
// states its demand on its channel and the cells of a link share what the channel holds
// (SettleRiverLinks); after it, what the cells took is booked on the links' records
// (BookRiverLinks). The discharge routing runs on process 0, so with several processes that
// process hands every process the channels' records, and the demands and takings of all cells
// meet there, added in the order of the cells over the whole grid, as one process adds them:
// the shares and bookings are those of one process, to the bit, however the cells are split.
#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "core/subbasintables.h"
#include "soil/riverexchange.h"
#include "soil/unsatzon.h"
#include "soil/unsatzonstepgrids.h"
#include "tables/soiltable.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <vector>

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

void unsatzonmodellklasse::CheckRiverBedGrids() {
  if (groundwaterSwitch == 0 || settings.surfaceInteraction <= 0) return;
  struct BedGrid {
    const char* name;
    const char* rule;
    int index = 0;
  };
  // A river bed has a depth and a width of 0 m or more, and a leakage coefficient of 0 1/s or
  // more: a negative one turns the exchange around, the river taking water where it should give.
  BedGrid grids[] = {{"river_depth", "a river is 0 m deep or more"},
                     {"river_width", "a river is 0 m wide or more"},
                     {"kolmation", "a leakage coefficient of a river bed is 0 1/s or more"}};
  const int linksIndex = FindGrid("river_links", false);
  for (BedGrid& b : grids)
    b.index = FindGrid(b.name, false);
  // An absent grid is reported by the step's look-up (code 33).
  if (linksIndex <= 0) return;
  double** links = gridTable[linksIndex].data;
  struct Bad {
    const BedGrid* grid = nullptr;
    int row = 0, col = 0;
    double value = 0.0;
  };
  Bad bad;
  long shut = 0; // river cells whose depth or width of 0 shuts their exchange
  Bad firstShut;
  for (int r = firstRow; r <= lastRow && !bad.grid; ++r)
    for (int c = 1; c <= ncols && !bad.grid; ++c) {
      if (!IsOwnCell(r, c) || !(links[r][c] > 0.0)) continue;
      bool closed = false;
      for (const BedGrid& b : grids) {
        if (b.index <= 0) continue;
        const double v = gridTable[b.index].data[r][c];
        if (v == nodata) continue;
        if (v < 0.0) {
          bad = {&b, r, c, v};
          break;
        }
        if (v == 0.0 && &b != &grids[2]) closed = true;
      }
      if (closed && ++shut == 1) firstShut = {nullptr, r, c, 0.0};
    }
  if (bad.grid) {
    const gridentry& e = gridTable[bad.grid->index];
    *log << "FATAL: in modul " << name << ": the value " << bad.value << " of grid "
         << e.registryName << " (file " << e.fileName << ") at row " << bad.row << ", column "
         << bad.col << " (a river cell of \"river_links\") is refused: " << bad.grid->rule
         << "[end-entry]";
  }
  // Every process takes part, so that none waits in a later exchange.
  torrix::px::ThrowAgreedFailure(bad.grid ? kInvalidRiverLink : 0);
  const long allShut = torrix::px::AllReduce(shut, torrix::px::Op::Sum);
  if (allShut > 0) {
    *log << "WARNING: in modul " << name << ": " << allShut
         << " river cell(s) of \"river_links\" have a river depth or width of 0";
    if (shut > 0) *log << ", the first at row " << firstShut.row << ", column " << firstShut.col;
    *log << ": they exchange no water with their river[end-entry]";
  }
}

std::size_t unsatzonmodellklasse::LinkCell(int r, int c) const {
  return static_cast<std::size_t>(r - firstRow) * static_cast<std::size_t>(ncols + 1) +
         static_cast<std::size_t>(c);
}

// Demands first, from the state at the start of the sub-step, in row-major order on the calling
// thread (the sums per link are shared by all cells of a link); then every link's share of what
// its channel holds: its discharge less what it still owes from the last step. Nothing here
// depends on threads or processes, so neither do the takings.
unsatzonmodellklasse::BadRiverLink unsatzonmodellklasse::SettleRiverLinks(const StepGrids& g) {
  BadRiverLink bad;
  riverLinks_.clear();
  riverlinkrecord* records = flowTables.RiverLinks();
  if (!g.riverLinks || !records) return bad;
  const bool shared = torrix::px::Size() > 1;
  if (shared) ShareChannels(flowTables.riverLinks);
  // A process without rows has no cell to settle, but takes part in the exchanges.
  if (lastRow >= firstRow) riverLinks_.assign(LinkCell(lastRow, ncols) + 1, RiverLink{});
  std::vector<double> demand(static_cast<std::size_t>(zoneTable.zoneCount) + 1, 0.0);
  std::vector<double> mine; // (place, index, demand) of the own cells, with several processes
  const int n = maxLayerCount;
  double** const owners = partition.MPIRegions;
  const double process = processNumber;
  auto settle = [&](int r, int c) {
    const double value = g.riverLinks[r][c];
    if (g.zones[r][c] == nodata || !(value > 0.0)) return;
    if (owners && owners[r][c] != process) return;
    const int code = static_cast<int>(value);
    const int index = code > 0 && code <= zoneTable.maxZoneCode ? zoneTable.zoneIndex[code] : 0;
    if (index <= 0 || index > zoneTable.maxZoneCode) {
      if (bad.row == 0) bad = {r, c, code};
      return;
    }
    RiverLink& link = riverLinks_[LinkCell(r, c)];
    link.index = index;
    link.discharge = records[index].discharge;
    link.velocity = records[index].velocity;
    if (settings.surfaceInteraction <= 1) return;
    torrix::RiverCell river;
    river.interaction = settings.surfaceInteraction;
    river.depth = g.riverDepth[r][c] > nodata ? g.riverDepth[r][c] : 0.0;
    river.width = g.riverWidth[r][c] > nodata ? g.riverWidth[r][c] : 0.0;
    river.leakage = g.leakage[r][c] > nodata ? g.leakage[r][c] : 0.0;
    river.cellsize = cellsize;
    river.linked = true;
    river.discharge = link.discharge;
    river.velocity = link.velocity;
    river.lakeFlowControl = settings.lakeFlowControl;
    river.lakeCell = g.lakeCodes && g.lakeCodes[r][c] >= 0.0;
    river.pond = g.pond ? g.pond[r][c] : 0.0;
    const soil_table_entry& soil = SoilOf(r, c);
    const torrix::RiverColumn column{n,
                                     soil.thickness.data(),
                                     g.heights[r][c],
                                     soil.theta_sat.data(),
                                     g.theta[r][c],
                                     g.theta[r][c],
                                     g.heads[r][c],
                                     static_cast<int>(g.level[r][c]),
                                     g.distance[r][c],
                                     0.0};
    link.demand = torrix::InfiltrationDemand(river, column);
    if (shared)
      mine.insert(mine.end(), {CellPlace(r, c), static_cast<double>(index), link.demand});
    else
      demand[static_cast<std::size_t>(index)] += link.demand;
  };
  torrix::ForEachLaneInRowOrder(torrix::BandCells(*this), 1, [&](int, int r, int c0, int c1) {
    for (int c = c0; c <= c1; ++c)
      settle(r, c);
  });
  if (shared && settings.surfaceInteraction > 1) {
    for (const std::array<double, 3>& cell : InCellOrder(mine))
      demand[static_cast<std::size_t>(cell[1])] += cell[2];
    torrix::px::Broadcast(demand, 0);
  }
  for (RiverLink& link : riverLinks_)
    if (link.index > 0) {
      const riverlinkrecord& record = records[link.index];
      const double holds = link.discharge - record.owed; // [m3/s]
      link.cap =
          torrix::LinkShare(holds, demand[static_cast<std::size_t>(link.index)]) * link.demand;
    }
  return bad;
}

// What the cells took over the sub-step, as a rate over the model step [m3/s], added in
// row-major order on the calling thread after the cell loop (cells of one link share a record);
// with several processes on process 0, whose records the routing reads.
void unsatzonmodellklasse::BookRiverLinks(const StepGrids& g) {
  riverlinkrecord* records = flowTables.RiverLinks();
  if (!g.riverLinks || !records || !g.riverIn || settings.surfaceInteraction <= 1) return;
  const bool shared = torrix::px::Size() > 1;
  const double perMm = cellsize * cellsize / 1000.0 / (60.0 * timeInterval); // [m3/s per mm]
  std::vector<double> mine; // (place, index, taken) of the own cells, with several processes
  torrix::ForEachLaneInRowOrder(torrix::BandCells(*this), 1, [&](int, int r, int c0, int c1) {
    for (int c = c0; c <= c1 && !riverLinks_.empty(); ++c) {
      const RiverLink& link = riverLinks_[LinkCell(r, c)];
      if (link.index <= 0 || !(g.riverIn[r][c] > 0.0)) continue;
      const double taken = g.riverIn[r][c] * perMm;
      if (shared)
        mine.insert(mine.end(), {CellPlace(r, c), static_cast<double>(link.index), taken});
      else
        records[link.index].infiltration += taken;
    }
  });
  if (!shared) return;
  const std::vector<std::array<double, 3>> cells = InCellOrder(mine);
  for (const std::array<double, 3>& cell : cells)
    records[static_cast<int>(cell[1])].infiltration += cell[2];
}

double unsatzonmodellklasse::CellPlace(int r, int c) const {
  return static_cast<double>(r) * static_cast<double>(ncols + 1) + static_cast<double>(c);
}
