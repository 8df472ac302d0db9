// Zones, column ranges and regression regions of the defaults: the zone table of the zone grid,
// the largest value of a grid, and the regions with their transition weights.
#include "app/defltuzr.h"

#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/procexchange.h"
#include "core/zoneranking.h"

#include <algorithm>
#include <cmath>

namespace px = torrix::px;

namespace {

// Limits how many different zones may occur; a single code may be larger, up to kMaxZoneCode.
constexpr int kMaxZones = 16000; // zones of the zone grid

// The code of a zone or region value: truncated toward zero; false outside low .. 32767.
bool CodeOf(double value, int low, int& code) {
  const double truncated = std::trunc(value);
  // The test is negated so that a NaN, which fails both comparisons, is refused as well, and it
  // stands before the cast because converting an out-of-range double to int is undefined. With low
  // 1, a value of 3.7 gives code 3, while 0.9 becomes 0 and is refused.
  if (!(truncated >= low && truncated <= torrix::kMaxZoneCode)) return false;
  code = static_cast<int>(truncated);
  return true;
}

} // namespace

// Process 0 ranks the whole grid in two passes: the first checks and notes the codes, the second
// adds each cell to its zone's record through the finished index. The tables are then broadcast,
// so every process has to make this call. Failures on process 0 throw 3 for a bad code, 4 for too
// many zones and 7 for a grid without usable cells.
void defaultini::RankZones(gridentry* table, double** weights, int columns, int rows,
                           double nodataValue) {
  const gridentry& zoneEntry = table[1];
  const std::string& fileName = zoneEntry.fileName;
  Collectively(processNumber == 0, [&] {
    *log << "ranking zones from " << fileName << " for " << name << "[end-entry]";
    double** grid = zoneEntry.data;
    zones.rangeTable = torrix::ComputeColumnRanges(grid, rows, columns, nodataValue);
    torrix::ZoneRanking ranking(kMaxZones);
    for (int row = 1; row <= rows; ++row)
      for (int column = 1; column <= columns; ++column) {
        const double value = grid[row][column];
        if (value == nodataValue) continue;
        int code = 0;
        if (!CodeOf(value, 0, code)) {
          *log << "FATAL: invalid zone code in " << fileName
               << "!\n (codes has to be between 0 and " << torrix::kMaxZoneCode << ")!"
               << "[end-entry]";
          throw 3;
        }
        if (!ranking.Note(code, value)) {
          *log << "FATAL: too much zones in " << fileName << ", (max. " << kMaxZones << ")!"
               << "[end-entry]";
          throw 4;
        }
      }
    ranking.Finish(zonerecord{}, zones.zoneRecordTable, zones.zoneIndexTable);
    zoneTable.zoneCount = ranking.Count();
    zoneTable.maxZoneCode = ranking.MaxCode();
    for (int row = 1; row <= rows; ++row)
      for (int column = 1; column <= columns; ++column) {
        const double value = grid[row][column];
        if (value == nodataValue) continue;
        // The value is truncated exactly as in CodeOf, so 3.7 finds the entry of code 3. The first
        // pass has already refused values outside the code range, so the cast needs no check of
        // its own.
        const int position = zones.zoneIndexTable[static_cast<std::size_t>(std::trunc(value))];
        torrix::AddZoneCell(zones.zoneRecordTable[static_cast<std::size_t>(position)],
                            weights ? weights[row][column] : 1.0);
      }
    const double total =
        torrix::SetZoneShares(zones.zoneRecordTable.data(), zoneTable.zoneCount, cellsize);
    if (zoneTable.zoneCount < 1 || total == 0.0) {
      *log << "FATAL: all cells in the zone grid " << fileName << " are NODATA!"
           << "[end-entry]";
      throw 7;
    }
  });

  torrix::BroadcastZoneTable(zones.zoneRecordTable, zones.zoneIndexTable, zoneTable.zoneCount,
                             zoneTable.maxZoneCode);
  // The ranges travel as plain ints, two per row, so the struct may hold nothing but its two ints.
  static_assert(sizeof(torrix::ColumnRange) == 2 * sizeof(int));
  // Rows count from 1, hence the extra entry; the receivers need the full size before the
  // broadcast writes into the table.
  if (processNumber != 0) zones.rangeTable.assign(static_cast<std::size_t>(rows) + 1, {});
  px::Broadcast(zones.rangeTable.data(), 2 * zones.rangeTable.size(), px::Type::Int, 0);
  // Outside their band the other processes have no cells to visit.
  if (processNumber != 0)
    for (int row = 0; row <= rows; ++row)
      if (row < firstRow || row > lastRow) zones.rangeTable[static_cast<std::size_t>(row)] = {};
  // These pointers are taken last because filling the vectors above can move their storage.
  // Whoever resizes one of the vectors later must set its pointer again.
  zoneTable.zoneRecords = zones.zoneRecordTable.data();
  zoneTable.zoneIndex = zones.zoneIndexTable.data();
  zoneTable.columnRanges = zones.rangeTable.data();
}

// Each process scans its own band within the column ranges set by RankZones, and the reduction
// then joins the results, so all processes must call it. The search starts at nodata, which is
// therefore the result when no visited cell exceeds it.
double defaultini::GetGridMaximum(int index) {
  double maximum = nodata;
  double** grid = gridTable[index].data;
  for (int row = firstRow; row <= lastRow; ++row) {
    const torrix::ColumnRange range = zoneTable.columnRanges[row];
    if (range.first <= 0) continue;
    for (int column = range.first; column <= range.last; ++column)
      if (grid[row][column] > maximum) maximum = grid[row][column];
  }
  return px::AllReduce(maximum, px::Op::Max);
}

// The steps depend on each other: ranking needs the region grid, the number of regions decides
// which further grids are made, and the weights need those grids and the transition distance. Only
// then are the results distributed, written and cut down to bands.
void defaultini::MakeRegionWeightGrids() {
  // Process 0 ranks the regions and weighs them on whole grids; it keeps its band of them
  // afterwards (KeepBandOnly).
  const long first = HeldFirst(true), last = HeldLast(true);
  regions.regionGrid = regions.regionWeights1 = regions.regionGrid2 = regions.regionWeights2 =
      regions.regionGrid3 = regions.regionWeights3 = nullptr;
  regions.regionCount = regions.maxRegionCode = 0;
  regions.regionIndex.clear();
  regions.regionRecords.clear();

  regions.regionGridIndex = Lookup("regression_regions");
  const bool listed = regions.regionGridIndex > 0;
  if (!listed) {
    // One region over the whole zone grid.
    regions.regionGridIndex =
        CreateGrid(DerivedName(gridTable[1].fileName, ".$r1"), "regression_regions", first, last,
                   nodata, FullTable("no free grid found in memory (at position ", ")\n"), false);
    double** codes = gridTable[regions.regionGridIndex].data;
    // Cells outside the zone grid are left alone; RankRegions skips them by the same test and so
    // finds a single region with code 1.
    for (long row = first; row <= last; ++row)
      for (int column = 1; column <= ncols; ++column)
        if (sharedGrids.zoneGrid[row][column] != nodata) codes[row][column] = 1.0;
  }
  // A region grid of the control file holds its band on process 0 too: a whole copy serves
  // the ranking and the weights.
  double** regionCodes = gridTable[regions.regionGridIndex].data;
  regions.regionGrid = listed ? WholeCopy(regionCodes) : regionCodes;

  WithControlFile("error opening ", [&] {
    std::string line;
    FindSection("[region_transition_distance]", true);
    ReadParameter(controlFile, "%lf", &regions.transitionDistance,
                  "transition distance (if or if not using a region grid) ", line);
  });

  RankRegions(regions.regionGridIndex);

  const std::string regionFile = gridTable[regions.regionGridIndex].fileName;
  const int weights1 =
      CreateGrid(DerivedName(regionFile, ".$w1"), "regression_weights1", first, last, nodata,
                 FullTable("no free grid found in memory (at position ", ")"));
  regions.regionWeights1 = gridTable[weights1].data;
  std::vector<int> shared{weights1};
  struct Further {
    const char* registryName;
    const char* suffix;
    double** torrix::RegressionRegions::*grid;
  };
  static constexpr Further kFurther[4] = {
      {"regression_regions2", ".$r2", &torrix::RegressionRegions::regionGrid2},
      {"regression_weights2", ".$w2", &torrix::RegressionRegions::regionWeights2},
      {"regression_regions3", ".$r3", &torrix::RegressionRegions::regionGrid3},
      {"regression_weights3", ".$w3", &torrix::RegressionRegions::regionWeights3}};
  for (int k = 0; k < 4; ++k) {
    // The second region and its weight (k = 0, 1) need at least 2 regions, the third pair (k = 2,
    // 3) at least 3. Grids not made keep their null pointers, which ComputeTransitionWeights has
    // to respect.
    if (regions.regionCount < 2 + k / 2) break;
    const int index = CreateGrid(DerivedName(regionFile, kFurther[k].suffix),
                                 kFurther[k].registryName, first, last, nodata, "");
    regions.*kFurther[k].grid = gridTable[index].data;
    shared.push_back(index);
  }

  ComputeTransitionWeights();
  // Without a listed grid, regionGrid is the table's own data and there is no copy to free.
  if (listed) FreeWholeCopy(regions.regionGrid, regionCodes);

  for (int index : shared) {
    // The scatter comes first, so that the rows exchanged between neighbours already hold the
    // computed values.
    MPIScatterGrid(index, nullptr);
    MPIExchangeHalo(index, nullptr);
  }
  // Written while process 0 still holds the whole grids, before KeepBandOnly below.
  for (int index : shared)
    WriteOnce(index);
  regions.regionGrid = KeepBandOnly(regions.regionGridIndex);
  // The order must match that in which shared was filled: weights1, then the entries of kFurther.
  // With two regions shared has three entries, so the last two members stay null.
  double** torrix::RegressionRegions::*kept[5] = {
      &torrix::RegressionRegions::regionWeights1, &torrix::RegressionRegions::regionGrid2,
      &torrix::RegressionRegions::regionWeights2, &torrix::RegressionRegions::regionGrid3,
      &torrix::RegressionRegions::regionWeights3};
  for (std::size_t k = 0; k < shared.size(); ++k)
    regions.*kept[k] = KeepBandOnly(shared[k]);
}

// Process 0 ranks the region codes and derives cell count, mean position and centre per region;
// the others receive the result. The zone grid decides which cells count.
void defaultini::RankRegions(int index) {
  const gridentry& entry = gridTable[index];
  const std::string& fileName = entry.fileName;
  Collectively(processNumber == 0, [&] {
    *log << "ranking regions from " << fileName << " for " << name << "[end-entry]";
    // The whole copy of a region grid that process 0 holds as a band (MakeRegionWeightGrids).
    double** codes = regions.regionGrid ? regions.regionGrid : entry.data;
    torrix::ZoneRanking ranking(torrix::RegressionRegions::kRegionLimit);
    for (int row = 1; row <= nrows; ++row)
      for (int column = 1; column <= ncols; ++column) {
        if (sharedGrids.zoneGrid[row][column] == nodata) continue;
        const double value = codes[row][column];
        int code = 0;
        // Codes start at 1 because ComputeTransitionWeights uses 0 for "no other region found". A
        // zone cell without a region is not skipped: its nodata value is tested here too and, if
        // below 1, ends the run with code 3.
        if (!CodeOf(value, 1, code)) {
          *log << "FATAL: invalid region code in " << fileName
               << "!\n (codes has to be between 1 and " << torrix::kMaxZoneCode << ")!\n"
               << "[end-entry]";
          throw 3;
        }
        if (!ranking.Note(code, value)) {
          *log << "FATAL: too much zones in " << fileName << ", (max. " << regions.kRegionLimit
               << ")!\n"
               << "[end-entry]";
          throw 4;
        }
      }
    std::vector<zonerecord> order;
    // Only the index, the count and the largest code are used further; the zone records in order
    // are dropped.
    ranking.Finish(zonerecord{}, order, regions.regionIndex);
    regions.regionCount = ranking.Count();
    regions.maxRegionCode = ranking.MaxCode();
    // Sums in doubles: a large region's row sum passes the range of an int.
    std::vector<double> rowSum(static_cast<std::size_t>(regions.regionCount) + 1, 0.0);
    std::vector<double> columnSum(rowSum.size(), 0.0);
    regions.regionRecords.assign(rowSum.size(), regionrecord{});
    for (int row = 1; row <= nrows; ++row)
      for (int column = 1; column <= ncols; ++column) {
        const double value = codes[row][column];
        if (sharedGrids.zoneGrid[row][column] == nodata || value == nodata) continue;
        const std::size_t position = static_cast<std::size_t>(
            regions.regionIndex[static_cast<std::size_t>(std::trunc(value))]);
        rowSum[position] += row;
        columnSum[position] += column;
        regions.regionRecords[position].cellCount += 1.0;
      }
    // Position 0 is no region. Every ranked code came from a cell that is counted above, so the
    // divisor is at least 1.
    for (std::size_t k = 1; k < regions.regionRecords.size(); ++k) {
      regionrecord& region = regions.regionRecords[k];
      region.meanRow = rowSum[k] / region.cellCount;
      region.meanColumn = columnSum[k] / region.cellCount;
      // Truncated, not rounded: cells in rows 3 and 4 have mean row 3.5 and centre row 3. The
      // centre of a bent region may lie outside it.
      region.centreRow = static_cast<int>(region.meanRow);
      region.centreColumn = static_cast<int>(region.meanColumn);
    }
  });

  // Both counts go first, since the receivers size their index and records from them.
  px::Broadcast(regions.regionCount, 0);
  px::Broadcast(regions.maxRegionCode, 0);
  if (processNumber != 0) {
    regions.regionIndex.assign(static_cast<std::size_t>(regions.maxRegionCode) + 1, 0);
    regions.regionRecords.assign(static_cast<std::size_t>(regions.regionCount) + 1, regionrecord{});
  }
  px::Broadcast(regions.regionIndex, 0);
  // Sent as raw bytes, so regionrecord must stay free of pointers and of members that own memory.
  px::Broadcast(regions.regionRecords.data(), regions.regionRecords.size() * sizeof(regionrecord),
                px::Type::Char, 0);
}

// For each cell, process 0 searches a circle of the transition distance for other regions. W1 is
// the weight of the cell's own region, W2 and W3 those of the regions stored in R2 and R3;
// together they make 1.
void defaultini::ComputeTransitionWeights() {
  if (processNumber != 0) return;
  // One entry: the text, a dot per row, and its end after the last row.
  *log << "generating region weight grids";
  // A distance above 0 keeps the divisions by d valid. If it is well below the cell size, the
  // circle holds only the cell itself and its own region gets weight 1.
  if (regions.transitionDistance <= 0.0) regions.transitionDistance = 0.01;
  const double d = regions.transitionDistance / cellsize; // [cells]
  // A distance of 250 with cells of 100 gives d = 2.5 and a reach of 2 rows. Rounding down keeps
  // the root taken below from a negative argument.
  const int reach = static_cast<int>(d);
  const int regionTotal = regions.regionCount;
  double** Z = sharedGrids.zoneGrid;
  double** R1 = regions.regionGrid;
  double** W1 = regions.regionWeights1;
  double** R2 = regions.regionGrid2;
  double** W2 = regions.regionWeights2;
  double** R3 = regions.regionGrid3;
  double** W3 = regions.regionWeights3;

  // This needs its own pass before the search, because the search also looks at rows further down,
  // where region codes outside the zone grid must already be gone.
  for (int row = 1; row <= nrows; ++row)
    for (int column = 1; column <= ncols; ++column)
      if (Z[row][column] <= nodata) R1[row][column] = nodata;

  for (int r = 1; r <= nrows; ++r) {
    const torrix::ColumnRange range = zoneTable.columnRanges[r];
    for (int c = range.first; range.first > 0 && c <= range.last; ++c) {
      if (Z[r][c] <= nodata) {
        for (double** grid : {R1, W1, R2, W2, R3, W3})
          if (grid) grid[r][c] = nodata;
        continue;
      }
      // With one region the other grids are null, so the cell must be finished here.
      if (regionTotal == 1) {
        W1[r][c] = 1.0;
        continue;
      }
      const double own = R1[r][c];
      double w1 = d, w2 = d, w3 = d;
      double r2 = 0.0, r3 = 0.0;
      int nearA[2] = {r, c}, nearB[2] = {r, c};
      for (int rr = std::max(r - reach, 1); rr <= std::min(r + reach, nrows); ++rr) {
        const int dr = r - rr;
        // Half the width of the circle in this row: with d = 2.5 it is 2 columns for dr = 0 and 1
        // column for dr = 2.
        const int h = static_cast<int>(std::sqrt(d * d - static_cast<double>(dr * dr)));
        for (int cc = std::max(c - h, 1); cc <= std::min(c + h, ncols); ++cc) {
          const double v = R1[rr][cc];
          if (v == own || v <= nodata) continue;
          // The first foreign region met in scan order, not the nearest one, takes this place.
          if (r2 == 0.0) r2 = v;
          const double dist =
              std::trunc(std::sqrt(static_cast<double>((c - cc) * (c - cc) + dr * dr)));
          if (v == r2) {
            // Distances are cut to whole cells, so side and diagonal neighbours both count as 1.
            // Among equals the last cell scanned is kept, which matters for the exact distance dA
            // later.
            if (w1 >= dist) {
              w1 = w2 = dist;
              nearA[0] = rr;
              nearA[1] = cc;
            }
          } else {
            if (r3 == 0.0) r3 = v;
            if (v == r3) {
              if (w3 >= dist) {
                w3 = dist;
                nearB[0] = rr;
                nearB[1] = cc;
              }
            } else if (w3 > w2) {
              if (w3 > dist) {
                r3 = v;
                w3 = dist;
                nearB[0] = rr;
                nearB[1] = cc;
              }
            } else if (w2 > dist) {
              r2 = v;
              w2 = dist;
              nearA[0] = rr;
              nearA[1] = cc;
            }
          }
        }
      }
      // Falls linearly towards a border: with d = 2.5 and a foreign cell at distance 1 it is 1 / 5
      // + 0.5 = 0.7, leaving 0.3 for the other region. With none found, w1 is still d and the
      // weight is 1.
      const double weight1 = std::clamp(w1 / (2.0 * d) + 0.5, 0.5, 1.0);
      double weight2 = 1.0 - weight1;
      // The third pair of grids does not exist for two regions, so this case must leave before
      // they are written.
      if (regionTotal == 2) {
        W1[r][c] = weight1;
        W2[r][c] = weight2;
        R2[r][c] = r2;
        continue;
      }
      double weight3 = 0.0;
      double result1 = weight1;
      if (r3 > 0.0) {
        // Three regions meet: each weighs by the inverse of its distance, less a share that
        // fades with the distance to the nearer foreign region.
        const double dA = std::hypot(r - nearA[0], c - nearA[1]);
        const double dB = std::hypot(r - nearB[0], c - nearB[1]);
        double a = d - std::min(dA, dB), b = d + dA, e = d + dB;
        // The value a becomes 0 when both foreign cells lie exactly d away; 1 in its place avoids
        // a division by zero.
        for (double* v : {&a, &b, &e})
          if (*v <= 0.0) *v = 1.0;
        const double m = std::min({a, b, e});
        // For d = 2.5, dA = 1 and dB = 2, the values a, b, e are 1.5, 3.5 and 4.5 and t is about
        // 0.121. The shares then come to about 0.67, 0.20 and 0.12.
        const double t = (0.9 - 0.5 * std::cos(m / d * 1.5707963)) / (2.0 * d);
        const double pa = std::max(1.0 / a - t, 0.0);
        const double pb = std::max(1.0 / b - t, 0.0);
        const double pe = std::max(1.0 / e - t, 0.0);
        const double s = pa + pb + pe;
        // If nothing is left after the deduction, the weights for two regions from above stand and
        // weight3 stays 0.
        if (s > 0.0) {
          result1 = pa / s;
          weight2 = pb / s;
          // Rounding could lift the sum slightly above 1, which would make weight3 negative.
          if (result1 + weight2 > 1.0) weight2 = 1.0 - result1;
          weight3 = 1.0 - (result1 + weight2);
        }
      } else if (!(r2 > 0.0)) {
        weight2 = 0.0;
      }
      W1[r][c] = result1;
      W2[r][c] = weight2;
      W3[r][c] = weight3;
      // A 0 here or in R3 means that no such region lies within reach; its weight is then 0 too.
      R2[r][c] = r2;
      R3[r][c] = r3;
    }
    *log << ".";
  }
  *log << "[end-entry]";
}
