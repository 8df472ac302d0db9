// The lake as a routing element kind: its cells, level-volume table, balance terms and ponding.
#include "routing/lake/lakeelement.h"

#include "core/columnranges.h"
#include "core/diagstream.h"
#include "core/stringtools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace torrix {

// The struct is copied but its grid pointers are not owned, so the grids must outlive the lake.
// The tracer lists are copied too: entries added to the caller's struct afterwards do not reach
// the lake.
void Lake::AttachLake(const LakeGrids& grids) {
  lake = grids;
}

// Works in two passes: the first checks each cell of the lake and grows the lake's box, the second
// gathers cells and bottoms inside that box. The geometry and table are built only after both, and
// each failure logs its message before throwing an int code.
void Lake::InitLake() {
  const LakeGrids& g = lake;
  const double nd = g.nodata;
  auto level = [&](int r, int c) { return g.elevation[r][c] + g.maxPonding[r][c] / 1000.0; };
  auto zoneIndexOf = [&](double zoneCode) {
    const int z = static_cast<int>(zoneCode);
    // A code outside the index array maps to 0 instead of reading past its end.
    return z >= 0 && z <= g.maxZoneCode ? g.zoneIndex[z] : 0;
  };
  const std::string where = "(SP " + std::to_string(code) + " of routing subbasin " +
                            std::to_string(ownCode) + ", " + place + ")";
  const int ownIndex = zoneIndexOf(ownCode);
  // The box starts inside out, first column and row past the grid and last ones at 0, so the first
  // cell found sets all four sides through min and max.
  lakeBox[0] = g.ncols + 1;
  lakeBox[1] = g.nrows + 1;
  lakeBox[2] = lakeBox[3] = 0;
  bool found = false;
  double wref = 0.0;
  for (int r = 1; r <= g.nrows; ++r) {
    const ColumnRange range = g.columnRanges ? g.columnRanges[r] : ColumnRange{1, g.ncols};
    for (int c = std::max(range.first, 1); c <= range.last; ++c) {
      if (g.zones[r][c] == nd || g.codes[r][c] != code) continue;
      // A lake cell below its own bottom holds no lake: a full level under the elevation.
      if (g.maxPonding[r][c] < 0.0) {
        *log << "FATAL: \n============== ERROR ====================\n"
             << "Error in initialization for lake " << code << ". "
             << "The max_ponding_storage of its cell at row " << r << ", col " << c << " is "
             << g.maxPonding[r][c] << " mm; the depth a lake cell holds is 0 or more\n"
             << where << "\n\n=======================================\n"
             << "[end-entry]";
        throw kLakeLevelCode;
      }
      if (!found) {
        found = true;
        wref = level(r, c);
      }
      // Cells are compared with the first one found, not with each other. With a first level of
      // 100.000 m, cells at 99.991 m and 100.009 m both pass although they lie 0.018 m apart.
      if (std::fabs(wref - level(r, c)) > kLakeLevelTolerance) {
        *log << "FATAL: \n============== ERROR ====================\n"
             << "Error in initialization for lake " << code << "."
             << "All Cells for a lake must have the same Altitude value for DEM + MAXPOND\n"
             << "Value at row " << r << ", col " << c << " is " << level(r, c) << "\n"
             << "but first value of dhm for this lake was " << wref << "\n"
             << where << "\n\n=======================================\n"
             << "[end-entry]";
        throw kLakeLevelCode;
      }
      if (zoneIndexOf(g.zones[r][c]) != ownIndex) {
        *log << "FATAL:  error in routing description or LAKE grid:\n"
             << " Lake " << code << " must be located completely within subbasin " << ownCode
             << ". Its cell at row " << r << ", col " << c << " lies in subbasin "
             << static_cast<int>(g.zones[r][c]) << " " << where << "[end-entry]";
        throw kLakeSubbasinCode;
      }
      lakeBox[0] = std::min(lakeBox[0], c);
      lakeBox[1] = std::min(lakeBox[1], r);
      lakeBox[2] = std::max(lakeBox[2], c);
      lakeBox[3] = std::max(lakeBox[3], r);
    }
  }
  if (!found) {
    // An empty box gives no table: the lake would hold and release nothing.
    *log << "FATAL: reservoir " << code << " " << where
         << ": the lake model is on, but no cell of the grid \"lake_codes\" holds the code " << code
         << " within the zone grid; every reservoir is a lake then and needs its cells"
         << "[end-entry]";
    throw kLakeWithoutCellsCode;
  }
  // Bottom and full level start from a cell: a lake may lie below sea level.
  lakeCells.clear();
  std::vector<double> bottoms;
  double bottom = 0.0, wmax = 0.0;
  for (int r = lakeBox[1]; r <= lakeBox[3]; ++r)
    for (int c = lakeBox[0]; c <= lakeBox[2]; ++c) {
      // A cell without terrain holds no water (its nodata elevation would be the bottom).
      if (g.codes[r][c] != code || g.elevation[r][c] == nd) continue;
      const double e = g.elevation[r][c];
      if (lakeCells.empty()) {
        bottom = e;
        wmax = level(r, c);
      }
      bottom = std::min(bottom, e);
      // Full levels may differ within the tolerance, so the highest one becomes the top of the
      // table: 100.000 m and 100.008 m give 100.008 m.
      wmax = std::max(wmax, level(r, c));
      lakeCells.emplace_back(r, c);
      bottoms.push_back(e);
    }
  geometry = LakeGeometry(bottoms, g.cellsize * g.cellsize);
  table = BuildLakeTable(geometry, wmax);
  char file[64];
  // The width of 2 pads but does not cut: code 7 gives W_V_Table_07.dat, code 123 gives
  // W_V_Table_123.dat.
  std::snprintf(file, sizeof file, "W_V_Table_%02d.dat", code);
  tableFileName = file;
  if (!WriteLakeTable(tableFileName, code, table)) {
    *log << "FATAL: error opening " << tableFileName
         << " for writing the waterlevel-volume-relation to disk. " << where << "[end-entry]";
    throw kLakeTableFileCode;
  }
}

void Lake::CheckStartBelowCrest() const {
  if (table.volumes.empty()) return;
  // The table runs from the full level down, so its first volume is the largest the lake holds.
  const double crest = table.volumes.front();
  if (state[0] > crest)
    DescriptionFault(FormatText("the initial volume V0 is %g m3, above the %g m3 the lake "
                                "holds up to its full level of %g m (elevation plus "
                                "max_ponding_storage of its cells)",
                                state[0], crest, table.levels.front()));
}

// Searches the volumes and reads off the level. One cell of 100 m2 with its bottom at 10 m and
// full level at 10.02 m has the volumes 2, 1 and 0 m3, so 1.5 m3 gives 10.015 m. Volumes above the
// first entry continue the slope of the top two rows.
double Lake::LevelFromVolume(double V) const {
  return LakeInterpolate(table.volumes, table.levels, V);
}

double Lake::VolumeFromLevel(double W) const {
  return LakeInterpolate(table.levels, table.volumes, W);
}

// Entry 0 of tracerLevel0 is unused, hence the minus 1. An empty list gives -1, which the callers'
// loops from t = 1 treat as no tracers.
int Lake::LakeTracers() const {
  return std::min(tracerCount, static_cast<int>(lake.tracerLevel0.size()) - 1);
}

// Concentrations are means weighted by volume. Two cells of 100 m2 with 1000 mm at concentration 2
// and 500 mm at concentration 1 give 150 m3 and (200 + 50) / 150 = 1.67. The array out needs
// tracerCount + 1 entries, as all of them are zeroed first.
double Lake::SumLakeGrid(double* out) const {
  for (int t = 0; t <= tracerCount; ++t)
    out[t] = 0.0;
  const double cellArea = lake.cellsize * lake.cellsize;
  const int tracers = LakeTracers();
  for (const auto& [r, c] : lakeCells) {
    const double p = lake.ponding[r][c];
    // Skipping dry cells also keeps the division by p below from dividing by zero.
    if (!(p > 0.0)) continue;
    const double v = p / 1000.0 * cellArea;
    out[0] += v;
    for (int t = 1; t <= tracers; ++t) {
      const double level = lake.tracerLevel0[static_cast<std::size_t>(t)][r][c];
      out[t] += (lake.evaporating[static_cast<std::size_t>(t)] ? level : level / p) * v;
    }
  }
  for (int t = 1; t <= tracers; ++t)
    out[t] = out[0] > 0.0 ? out[t] / out[0] : 0.0;
  return out[0];
}

// Reads the concentrations from state but not the volume, so state[1..] must be current before the
// call, while V may differ from state[0]. For bottoms at 10 m and 11 m, cells of 100 m2 and V =
// 300 m3, the level is 12 m and the ponds are 2000 mm and 1000 mm.
void Lake::LevelToPondingGrid(double V) {
  // The level of the cells themselves, so that the ponding holds V (see routing/lake/lake.h).
  const double W = geometry.LevelOf(V);
  const int tracers = LakeTracers();
  for (const auto& [r, c] : lakeCells) {
    const double e = lake.elevation[r][c];
    const double p = W > e ? (W - e) * 1000.0 : 0.0;
    lake.ponding[r][c] = p;
    for (int t = 1; t <= tracers; ++t) {
      const auto i = static_cast<std::size_t>(t);
      const double conc = p > 0.0 ? state[i] : 0.0;
      lake.tracerLevel0[i][r][c] = lake.evaporating[i] ? conc : conc * p;
    }
  }
}

void Lake::VolumeFromPondingGrid() {
  // The volume the cells hold: their flat level when it is flat, and all of the water when
  // the grid read holds no flat level; the concentrations of all of it likewise.
  std::vector<double> sum(static_cast<std::size_t>(tracerCount + 1), 0.0);
  state[0] = SumLakeGrid(sum.data());
  for (int t = 1; t <= LakeTracers(); ++t)
    state[static_cast<std::size_t>(t)] = sum[static_cast<std::size_t>(t)];
}

double Lake::WetArea() const {
  long wet = 0;
  for (const auto& [r, c] : lakeCells)
    if (lake.ponding[r][c] > 0.0) ++wet;
  return static_cast<double>(wet) * lake.cellsize * lake.cellsize;
}

// The order matters: the fluxes count only cells that were wet as the soil model left them, so
// they are summed before the spread changes which cells are wet.
void Lake::TakeCellInputs(double dts) {
  const double cellArea = lake.cellsize * lake.cellsize;
  const bool exchange = lake.fluxExt && lake.baseflow;
  for (const auto& [r, c] : lakeCells) {
    if (!(lake.ponding[r][c] > 0.0)) continue;
    // Millimetres over the cell become cubic metres: 2 mm on 100 m2 are 0.2 m3.
    terms[kETR].m3 += lake.transpiration[r][c] * cellArea / 1000.0;
    terms[kPREC].m3 += lake.precipitation[r][c] * cellArea / 1000.0;
    if (exchange)
      terms[kQGW].m3 +=
          LakeGroundwaterVolume(lake.fluxExt[r][c], lake.baseflow[r][c], cellArea, dts);
  }
  // The soil model changed the ponding since the last step: its sum is the lake's volume now,
  // and the tracer its ponds hold the lake's.
  std::vector<double> sum(static_cast<std::size_t>(tracerCount + 1), 0.0);
  SumLakeGrid(sum.data());
  // The concentrations must reach state before the spread, which writes them back to the cells.
  for (int t = 1; t <= LakeTracers(); ++t)
    state[static_cast<std::size_t>(t)] = sum[static_cast<std::size_t>(t)];
  LevelToPondingGrid(sum[0]);
  area = WetArea();
  // Keeps the volume from before the soil model's changes, which CloseBalance needs for the error
  // term, so it must precede the overwrite of state[0].
  previousVolume = state[0];
  state[0] = sum[0];
}

// With 1000 m3 before the step, 50 in, 10 of precipitation, 5 of evaporation and 36 released, dV
// is 19 m3; a V of 1019 m3 then leaves an error of 0, and 1020 m3 an error of 1.
void Lake::CloseBalance(double V, double abstracted, double dts, bool dated) {
  if (dated) LevelToPondingGrid(V);
  terms[kdV].m3 = terms[kQin].m3 + terms[kQGW].m3 + terms[kPREC].m3 - terms[kETR].m3 -
                  terms[kIrrig].m3 - abstracted - dts * Qout;
  terms[kErr].m3 = (V - previousVolume) - terms[kdV].m3;
}

const LakeLevels* Lake::RuleLevels(LakeLevels& levels) const {
  // The callback holds a pointer to this lake, so levels must not be used after the lake is gone.
  levels.levelOf = [this](double V) { return LevelFromVolume(V); };
  if (rules.rows >= 1)
    levels.referenceLevel = LevelFromVolume(rules.x[static_cast<std::size_t>(rules.rows)]);
  return &levels;
}

} // namespace torrix
