/*
 * Turns the bottoms of a lake's cells into a relation between water level and volume, and keeps a
 * reservoir's stored volume and the ponding of those cells in agreement. AttachLake comes first,
 * then InitLake, which checks the cells and builds the geometry and, from it, the table.
 * Conversions between level and volume interpolate in the table, while the ponding is set from the
 * geometry itself. In a step, LakeInputs collects the exchange on wet cells, takes the volume from
 * the ponding and spreads it again at one level.
 */
#include "routing/lake.h"

#include "core/columnranges.h"
#include "core/diagstream.h"
#include "core/signals.h"
#include "core/stringtools.h"
#include "routing/reservoir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace torrix {

namespace {
constexpr double kFineStep = 0.01;   // [m]
constexpr double kMediumStep = 0.02; // [m]
constexpr double kCoarseStep = 0.05; // [m]
// The largest counts follow from depth and step, 4.0 / 0.01 = 400 and 10.0 / 0.02 = 500, and must
// change with them, or the bands would overlap or leave a gap.
constexpr double kFineDepth = 4.0;   // [m] of the fine band
constexpr double kMediumDepth = 10.0;
constexpr int kFineMax = 400;
constexpr int kMediumMax = 500;
// Depths come from differences of levels: 2.5 m may arrive as 2.4999999999999. A band count
// is taken to a millionth of a step, so that such a depth gets the entries its value names.
constexpr double kCountSlack = 1e-6;
constexpr double kFluxZero = 1e-10; // [m/s]
} // namespace

// Bottoms 3, 1, 2 become sorted_ 1, 2, 3 with prefix_ 0, 1, 3, 6: prefix_[k] is the sum of the k
// lowest bottoms. VolumeAt and LevelOf both rest on this order.
LakeGeometry::LakeGeometry(std::span<const double> bottoms, double cellArea)
    : sorted_(bottoms.begin(), bottoms.end()), cellArea_(cellArea) {
  std::sort(sorted_.begin(), sorted_.end());
  prefix_.assign(sorted_.size() + 1, 0.0);
  for (std::size_t k = 0; k < sorted_.size(); ++k)
    prefix_[k + 1] = prefix_[k] + sorted_[k];
}

// The cells below the level hold their count times the level, less the sum of their bottoms. With
// bottoms 1, 2, 3 and cells of 100 m2, level 2.5 wets two: 100 * (2 * 2.5 - 3) = 200 m3.
double LakeGeometry::VolumeAt(double level) const {
  const auto below = static_cast<std::size_t>(
      std::lower_bound(sorted_.begin(), sorted_.end(), level) - sorted_.begin());
  return cellArea_ * (static_cast<double>(below) * level - prefix_[below]);
}

double LakeGeometry::LevelOf(double volume) const {
  if (sorted_.empty() || !(cellArea_ > 0.0)) return 0.0;
  if (!(volume > 0.0)) return sorted_.front();
  const double depth = volume / cellArea_; // [m over one cell]
  // With k cells wet the level is (depth + sum of their bottoms) / k; it holds when it lies
  // between the k-th and the (k+1)-th bottom.
  const std::size_t n = sorted_.size();
  // The same 200 m3 traced back: depth is 2; k = 1 gives level 3, above the second bottom 2; k = 2
  // gives (2 + 3) / 2 = 2.5, not above the third, and is returned. With all cells wet no further
  // bottom limits the level.
  for (std::size_t k = 1; k <= n; ++k) {
    const double level = (depth + prefix_[k]) / static_cast<double>(k);
    if (k == n || level <= sorted_[k]) return level;
  }
  return sorted_.back();
}

// A depth of 15 m gives 400 fine, 500 medium and 1 / 0.05 = 20 coarse entries; 2.5 m gives 250
// fine ones only.
LakeBands LakeTableBands(double depth) {
  LakeBands b;
  b.fine = depth >= kFineDepth
               ? kFineMax
               : static_cast<int>(std::floor(std::max(depth, 0.0) / kFineStep + kCountSlack));
  b.fine = std::max(b.fine, 1);
  if (depth >= kFineDepth) {
    const double below = depth - kFineDepth;
    b.medium = below >= kMediumDepth
                   ? kMediumMax
                   : static_cast<int>(std::floor(below / kMediumStep + kCountSlack));
    // Rounded up where the other bands round down, hence the slack is subtracted: a quotient of
    // 20.0000000001 stays 20 instead of becoming 21.
    if (below >= kMediumDepth)
      b.coarse = static_cast<int>(std::ceil((below - kMediumDepth) / kCoarseStep - kCountSlack));
  }
  return b;
}

// Levels fall from wmax to the bottom, the order LakeInterpolate searches in, and the first entry
// is the full level whose volume CheckStartBelowCrest takes as the crest.
LakeTable BuildLakeTable(const LakeGeometry& geometry, double wmax) {
  const double bottom = geometry.Bottom();
  const LakeBands b = LakeTableBands(wmax - bottom);
  LakeTable t;
  auto add = [&](double level) {
    t.levels.push_back(level);
    t.volumes.push_back(geometry.VolumeAt(level));
  };
  for (int i = 0; i < b.fine; ++i)
    add(wmax - i * kFineStep);
  for (int j = 0; j < b.medium; ++j)
    add(wmax - kFineDepth - j * kMediumStep);
  for (int j = 0; j < b.coarse; ++j)
    add(wmax - kFineDepth - kMediumDepth - j * kCoarseStep);
  t.levels.push_back(bottom);
  t.volumes.push_back(0.0);
  return t;
}

// Needs s in falling order; an x beyond either end is extrapolated from the end segment. With s
// 10, 8, 4 and r 100, 60, 20, x = 6 gives ((8 - 6) * 20 + (6 - 4) * 60) / 4 = 40, and x = 12 gives
// 140.
double LakeInterpolate(const std::vector<double>& s, const std::vector<double>& r, double x) {
  const std::size_t size = s.size();
  if (size < 2) return size == 1 ? r[0] : 0.0;
  std::size_t i = 0;
  if (s[1] > x && size > 2) {
    i = 1;
    while (s[i + 1] > x && i < size - 2)
      ++i;
  }
  const double span = s[i] - s[i + 1];
  // Equal neighbours would divide by 0. They occur in the table of a lake without depth, whose one
  // fine entry is also its bottom.
  if (span == 0.0) return r[i];
  return ((s[i] - x) * r[i + 1] + (x - s[i + 1]) * r[i]) / span;
}

bool WriteLakeTable(const std::string& fileName, int code, const LakeTable& table) {
  SigintHold hold;
  std::ofstream out(fileName);
  if (!out) return false;
  char head[64];
  std::snprintf(head, sizeof head, "waterlevel-volume-table lake %d\n", code);
  out << head << "Level[m a.s.l.]\tVolume[m^3]\n";
  for (std::size_t i = 0; i < table.levels.size(); ++i)
    out << table.levels[i] << '\t' << table.volumes[i] << '\n';
  // Closing flushes the buffer, so that a write that fails only then still shows in the result.
  out.close();
  return !out.fail();
}

// The baseflow counts with the opposite sign: a qx of 2e-9 m/s over 10000 m2 and 3600 s gives
// 0.072 m3, while qx 0 with a baseflow of 2e-9 gives -0.072 m3.
double LakeGroundwaterVolume(double qx, double baseflow, double cellArea, double stepSeconds) {
  return std::fabs(qx) > kFluxZero ? qx * cellArea * stepSeconds
                                   : -baseflow * cellArea * stepSeconds;
}

} // namespace torrix

void SP_class::AttachLake(const torrix::LakeGrids& grids) {
  isLake = true;
  lake = grids;
}

void SP_class::InitLake() {
  if (!isLake) return;
  const torrix::LakeGrids& g = lake;
  const double nd = g.nodata;
  auto level = [&](int r, int c) { return g.elevation[r][c] + g.maxPonding[r][c] / 1000.0; };
  auto zoneIndexOf = [&](double zoneCode) {
    const int z = static_cast<int>(zoneCode);
    return z >= 0 && z <= g.maxZoneCode ? g.zoneIndex[z] : 0;
  };
  const std::string where = "(SP " + std::to_string(code) + " of routing subbasin " +
                            std::to_string(ownCode) + ", " + place + ")";
  const int ownIndex = zoneIndexOf(ownCode);
  // The box starts inside out, beyond the grid, so that the first cell found sets all four sides:
  // first column, first row, last column, last row.
  lakeBox[0] = g.ncols + 1;
  lakeBox[1] = g.nrows + 1;
  lakeBox[2] = lakeBox[3] = 0;
  bool found = false;
  double wref = 0.0;
  for (int r = 1; r <= g.nrows; ++r) {
    const torrix::ColumnRange range =
        g.columnRanges ? g.columnRanges[r] : torrix::ColumnRange{1, g.ncols};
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
        throw torrix::kLakeLevelCode;
      }
      // Later cells are compared with this first one, not with each other, so two of them may
      // differ by up to twice the tolerance.
      if (!found) {
        found = true;
        wref = level(r, c);
      }
      if (std::fabs(wref - level(r, c)) > torrix::kLakeLevelTolerance) {
        *log << "FATAL: \n============== ERROR ====================\n"
             << "Error in initialization for lake " << code << "."
             << "All Cells for a lake must have the same Altitude value for DEM + MAXPOND\n"
             << "Value at row " << r << ", col " << c << " is " << level(r, c) << "\n"
             << "but first value of dhm for this lake was " << wref << "\n"
             << where << "\n\n=======================================\n"
             << "[end-entry]";
        throw torrix::kLakeLevelCode;
      }
      if (zoneIndexOf(g.zones[r][c]) != ownIndex) {
        *log << "FATAL:  error in routing description or LAKE grid:\n"
             << " Lake " << code << " must be located completely within subbasin " << ownCode
             << ". Its cell at row " << r << ", col " << c << " lies in subbasin "
             << static_cast<int>(g.zones[r][c]) << " " << where << "[end-entry]";
        throw torrix::kLakeSubbasinCode;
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
    throw torrix::kLakeWithoutCellsCode;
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
      wmax = std::max(wmax, level(r, c));
      lakeCells.emplace_back(r, c);
      bottoms.push_back(e);
    }
  geometry = torrix::LakeGeometry(bottoms, g.cellsize * g.cellsize);
  table = torrix::BuildLakeTable(geometry, wmax);
  char file[64];
  std::snprintf(file, sizeof file, "W_V_Table_%02d.dat", code);
  tableFileName = file;
  if (!torrix::WriteLakeTable(tableFileName, code, table)) {
    *log << "FATAL: error opening " << tableFileName
         << " for writing the waterlevel-volume-relation to disk. " << where << "[end-entry]";
    throw torrix::kLakeTableFileCode;
  }
}

void SP_class::CheckStartBelowCrest() const {
  if (!isLake || table.volumes.empty()) return;
  const double crest = table.volumes.front();
  if (state[0] > crest)
    DescriptionFault(torrix::FormatText("the initial volume V0 is %g m3, above the %g m3 the lake "
                                        "holds up to its full level of %g m (elevation plus "
                                        "max_ponding_storage of its cells)",
                                        state[0], crest, table.levels.front()));
}

double SP_class::LevelFromVolume(double V) const {
  return isLake ? torrix::LakeInterpolate(table.volumes, table.levels, V) : 0.0;
}

double SP_class::VolumeFromLevel(double W) const {
  return isLake ? torrix::LakeInterpolate(table.levels, table.volumes, W) : 0.0;
}

// Tracers count from 1 in tracerLevel0, hence the size less 1. An empty tracerLevel0 gives -1, and
// the loops from 1 then do not run.
int SP_class::LakeTracers() const {
  return std::min(tracerCount, static_cast<int>(lake.tracerLevel0.size()) - 1);
}

// out needs tracerCount + 1 elements: [0] becomes the volume, [t] the concentration weighted by
// volume, so that 1000 m3 at 2 and 3000 m3 at 4 give 3.5.
double SP_class::SumLakeGrid(double* out) const {
  for (int t = 0; t <= tracerCount; ++t)
    out[t] = 0.0;
  if (!isLake) return 0.0;
  const double cellArea = lake.cellsize * lake.cellsize;
  const int tracers = LakeTracers();
  for (const auto& [r, c] : lakeCells) {
    const double p = lake.ponding[r][c];
    if (!(p > 0.0)) continue;
    const double v = p / 1000.0 * cellArea;
    out[0] += v;
    for (int t = 1; t <= tracers; ++t) {
      const double level = lake.tracerLevel0[static_cast<std::size_t>(t)][r][c];
      // The grid of an evaporating tracer holds the concentration, that of another one
      // concentration times ponding: 1000 at a ponding of 200 mm is 5. LevelToPondingGrid writes
      // by the same rule. Dry cells are passed over above, so p is not 0 here.
      out[t] += (lake.evaporating[static_cast<std::size_t>(t)] ? level : level / p) * v;
    }
  }
  for (int t = 1; t <= tracers; ++t)
    out[t] = out[0] > 0.0 ? out[t] / out[0] : 0.0;
  return out[0];
}

void SP_class::LevelToPondingGrid(double V) {
  if (!isLake) return;
  // The level of the cells themselves, so that the ponding holds V (see routing/lake.h).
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

void SP_class::VolumeFromPondingGrid() {
  if (!isLake) return;
  // The volume the cells hold: the Part's flat level when it is flat, and all of the water when
  // the grid read holds no flat level; the concentrations of all of it likewise.
  std::vector<double> sum(static_cast<std::size_t>(tracerCount + 1), 0.0);
  // Summed into a buffer of its own, because SumLakeGrid clears elements 0 to tracerCount, and the
  // tracers beyond LakeTracers() are to keep their state.
  state[0] = SumLakeGrid(sum.data());
  for (int t = 1; t <= LakeTracers(); ++t)
    state[static_cast<std::size_t>(t)] = sum[static_cast<std::size_t>(t)];
}

double SP_class::WetArea() const {
  if (!isLake) return 0.0;
  long wet = 0;
  for (const auto& [r, c] : lakeCells)
    if (lake.ponding[r][c] > 0.0) ++wet;
  return static_cast<double>(wet) * lake.cellsize * lake.cellsize;
}

// Only for a lake: there is no test of isLake here, and without lake cells the sum, and with it
// the stored volume, would become 0.
void SP_class::LakeInputs(double dts) {
  using namespace torrix;
  const double cellArea = lake.cellsize * lake.cellsize;
  const bool exchange = lake.fluxExt && lake.baseflow;
  for (const auto& [r, c] : lakeCells) {
    if (!(lake.ponding[r][c] > 0.0)) continue;
    // The terms only record the exchange, on the cells that were wet before the levelling; the new
    // volume comes from the ponding alone, so nothing is added to it here.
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
  for (int t = 1; t <= LakeTracers(); ++t)
    state[static_cast<std::size_t>(t)] = sum[static_cast<std::size_t>(t)];
  // Follows the loop above because it spreads the concentrations in state, and precedes WetArea
  // because levelling can wet or dry cells.
  LevelToPondingGrid(sum[0]);
  area = WetArea();
  // Saved before it is overwritten: with 5000 m3 stored and 5200 m3 now in the ponds,
  // previousVolume becomes 5000 and state[0] 5200.
  previousVolume = state[0];
  state[0] = sum[0];
}
