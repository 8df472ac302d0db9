// unsatzonmodellklasse: the start state, computed from the soil table and a first groundwater
// table or read from the grids and stacks of an earlier run, and the grids derived from it.
#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "soil/initialstate.h"
#include "soil/unsatzon.h"
#include "tables/soiltable.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using torrix::SoilGrid;

// Per-row scratch of one cell's column, levels 0..n.
struct Column {
  std::vector<double> z, theta, h, thickness;
  explicit Column(int n)
      : z(static_cast<std::size_t>(n) + 1), theta(static_cast<std::size_t>(n) + 1),
        h(static_cast<std::size_t>(n) + 1), thickness(static_cast<std::size_t>(n) + 1) {}
};

} // namespace

// The start from stored results: the state comes from files, and only the layer heights are
// computed again. "geodetic_heads" is still read, because that call also registers the stack the
// loop then fills.
void unsatzonmodellklasse::ReadStartState() {
  auto out = [&](SoilGrid g) { return settings.grids[static_cast<std::size_t>(g)]; };
  const int n = maxLayerCount;
  BandGrids().ReadAndRegisterStack("theta", out(SoilGrid::Theta));
  OwnedGrid& heights = BandGrids().ReadAndRegisterStack("geodetic_heads", out(SoilGrid::hgeo));
  BandGrids().ReadAndRegisterStack("hydraulic_heads", out(SoilGrid::hh));
  // The heights follow the elevation model and the soil table, not the file.
  torrix::ForEachCell(torrix::BandCells(*this), [&](int r, int c) {
    double* z = heights.stack[r][c];
    if (zoneGrid[r][c] == nodata) {
      // Starts at layer 1; level 0 keeps what was read.
      for (int k = 1; k <= n; ++k)
        z[k] = nodata;
      return;
    }
    // The band can hold cells of other processes. They keep the heights from the file.
    if (!IsOwnCell(r, c)) return;
    const soil_table_entry& soil = SoilOf(r, c);
    torrix::LayerBottoms(elevation_[r][c], soil.thickness.data(), n, z);
  });
  heat.RegisterStartGrids(HeatHost(), true);
  BandGrids().ReadAndRegister("groundwater_distance", out(SoilGrid::GWSTAND), true, false);
  BandGrids().ReadAndRegister("groundwater_level", out(SoilGrid::GWLEVEL), false, false);
  BandGrids().ReadAndRegister("Theta_in_GWLEVEL", out(SoilGrid::GWtheta), false, false);
  BandGrids().ReadAndRegister("baseflow", out(SoilGrid::DELTAGW), false, false);
  if (settings.pondMode == 1)
    BandGrids().ReadAndRegister("ponding_storage", out(SoilGrid::POND), false, true);
}

// The start without stored water contents. A first groundwater table gives the water contents,
// these give the heads, and a scan of the finished column then gives level and distance. With
// storageReadControl 2 the table is read as a distance grid; otherwise ini_gw_level places it in
// the same layer everywhere.
void unsatzonmodellklasse::ComputeStartState() {
  auto out = [&](SoilGrid g) { return settings.grids[static_cast<std::size_t>(g)]; };
  const int n = maxLayerCount;
  const bool tableRead = storageReadControl == 2;
  int divisorLayers = 0;
  if (!tableRead) {
    // By the rule in the message below, 31 layers and a value of 3 put the table in layer floor(30
    // / 3) + 2 = 12. A value of 1 would give layer 32, which does not exist, and a negative result
    // reports that. The check comes before any grid is registered.
    divisorLayers = torrix::UnsaturatedLayersFromDivisor(n, settings.iniGwLevel);
    if (divisorLayers < 0) {
      *log << "FATAL: in modul " << name << ":\n\" ini_gw_level  " << sectionHeader << "\" is "
           << settings.iniGwLevel << " in " << controlFileName
           << ": the first groundwater table lies in layer floor((" << n
           << " - 1) / ini_gw_level) + 2, which must be one of the " << n
           << " soil layers: the value must be above 1 (and the soil at least 2 layers deep)"
           << "[end-entry]";
      throw 92;
    }
  }

  OwnedGrid& distance =
      tableRead
          ? BandGrids().ReadAndRegister("groundwater_distance", out(SoilGrid::GWSTAND), true, false)
          : BandGrids().RegisterGrid("groundwater_distance", out(SoilGrid::GWSTAND), haloFirst_,
                                     haloLast_, 0.0);
  if (settings.pondMode == 1) {
    if (tableRead) {
      BandGrids().ReadAndRegister("ponding_storage", out(SoilGrid::POND), false, true);
    } else {
      // Process 0 registers all rows of the ponding grid, the others only their band with its
      // halo.
      const bool whole = processNumber == 0;
      BandGrids().RegisterGrid("ponding_storage", out(SoilGrid::POND), whole ? 1 : haloFirst_,
                               whole ? nrows : haloLast_, 0.0);
    }
  }
  OwnedGrid& heights = BandGrids().RegisterStack("geodetic_heads", out(SoilGrid::hgeo), 0.0);
  OwnedGrid& theta = BandGrids().RegisterStack("theta", out(SoilGrid::Theta), 0.0);
  OwnedGrid& heads = BandGrids().RegisterStack("hydraulic_heads", out(SoilGrid::hh), 0.0);

  // Every own cell's column; the body touches only its own cell.
  torrix::ForEachRow(torrix::OwnCells(*this), [&](int r, int c0, int c1) {
    for (int c = c0; c <= c1; ++c) {
      if (!IsOwnCell(r, c)) continue;
      const soil_table_entry& soil = SoilOf(r, c);
      double* z = heights.stack[r][c];
      double* th = theta.stack[r][c];
      torrix::LayerBottoms(elevation_[r][c], soil.thickness.data(), n, z);
      int m = divisorLayers;
      // With the divisor the height passed on is the column's lowest level, and m carries the
      // position of the table. A table that was read replaces both: z[0] = 100 and a distance of
      // -2.5 give 97.5.
      double tableHeight = z[n];
      if (tableRead) {
        m = torrix::UnsaturatedLayersFromTable(z, n, distance.grid[r][c]);
        tableHeight = z[0] + distance.grid[r][c];
      }
      // The order matters: the water contents need the layer heights, and the heads need both.
      torrix::InitialWaterContents(soil, soil.thickness.data(), z, n, m, tableHeight, th);
      torrix::HydraulicHeads(soil, z, th, n, heads.stack[r][c]);
    }
  });
  // The companion grids show level 1.
  for (OwnedGrid* s : {&heights, &theta, &heads})
    for (long r = firstRow; r <= lastRow; ++r)
      for (int c = 1; c <= ncols; ++c)
        s->companion[r][c] = s->stack[r][c][1];
  heat.RegisterStartGrids(HeatHost(), false);

  BandGrids().RegisterGrid("baseflow", out(SoilGrid::DELTAGW), firstRow, lastRow, 0.0);
  OwnedGrid& level =
      BandGrids().RegisterGrid("groundwater_level", out(SoilGrid::GWLEVEL), firstRow, lastRow, 0.0);
  OwnedGrid& thetaAbove =
      BandGrids().RegisterGrid("Theta_in_GWLEVEL", out(SoilGrid::GWtheta), firstRow, lastRow, 0.0);
  // Reads the table back from the water contents just set, so level, distance and the content at
  // the table fit the column. A distance that was read from a file is kept.
  torrix::ForEachRow(torrix::OwnCells(*this), [&](int r, int c0, int c1) {
    for (int c = c0; c <= c1; ++c) {
      if (!IsOwnCell(r, c)) continue;
      const soil_table_entry& soil = SoilOf(r, c);
      const torrix::GroundwaterFound found =
          torrix::ScanGroundwater(heights.stack[r][c], theta.stack[r][c], soil.theta_sat.data(), n);
      level.grid[r][c] = found.level;
      thetaAbove.grid[r][c] = found.thetaAbove;
      if (!tableRead) distance.grid[r][c] = found.distance;
    }
  });
  // The loops above write own cells only, so the halo rows of the distance grid must be fetched
  // from the neighbours.
  MPIExchangeHalo(distance.index, nullptr);
}

// Runs after either kind of start, since it reads the finished "theta" and "geodetic_heads"
// stacks. The irrigation part comes before the return, so it also runs in a model without
// drainage.
void unsatzonmodellklasse::DeriveStartGrids() {
  DeriveIrrigationStartGrids();
  if (!drainageDepth_) return;
  const OwnedGrid* heights = Owned("geodetic_heads");
  const OwnedGrid* drainLevel = Owned("drainage_level");
  const int n = maxLayerCount;
  torrix::ForEachCell(torrix::OwnCells(*this), [&](int r, int c) {
    if (zoneGrid[r][c] == nodata) return;
    // The drain depth becomes a layer number here. FillCellInput later accepts it only between 1
    // and the number of layers.
    drainLevel->grid[r][c] = torrix::DrainageLevel(heights->stack[r][c], n, drainageDepth_[r][c]);
  });
}
