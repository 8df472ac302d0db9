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

constexpr int kMaxZones = 16000; // zones of the zone grid

// The code of a zone or region value: truncated toward zero; false outside low .. 32767.
bool CodeOf(double value, int low, int& code) {
  const double truncated = std::trunc(value);
  if (!(truncated >= low && truncated <= torrix::kMaxZoneCode)) return false;
  code = static_cast<int>(truncated);
  return true;
}

} // namespace

void defaultini::RankZones(gridentry* table, double** weights, int columns, int rows,
                           double nodataValue) {
  const gridentry& zoneEntry = table[1];
  const std::string& fileName = zoneEntry.fileName;
  Collectively(processNumber == 0, [&] {
    *log << "ranking zones from " << fileName << " for " << name << "[end-entry]";
    double** grid = zoneEntry.data;
    rangeTable = torrix::ComputeColumnRanges(grid, rows, columns, nodataValue);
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
    ranking.Finish(zonerecord{}, zoneRecordTable, zoneIndexTable);
    zoneCount = ranking.Count();
    maxZoneCode = ranking.MaxCode();
    for (int row = 1; row <= rows; ++row)
      for (int column = 1; column <= columns; ++column) {
        const double value = grid[row][column];
        if (value == nodataValue) continue;
        const int position = zoneIndexTable[static_cast<std::size_t>(std::trunc(value))];
        torrix::AddZoneCell(zoneRecordTable[static_cast<std::size_t>(position)],
                            weights ? weights[row][column] : 1.0);
      }
    const double total = torrix::SetZoneShares(zoneRecordTable.data(), zoneCount, cellsize);
    if (zoneCount < 1 || total == 0.0) {
      *log << "FATAL: all cells in the zone grid " << fileName << " are NODATA!"
           << "[end-entry]";
      throw 7;
    }
  });

  torrix::BroadcastZoneTable(zoneRecordTable, zoneIndexTable, zoneCount, maxZoneCode);
  static_assert(sizeof(torrix::ColumnRange) == 2 * sizeof(int));
  if (processNumber != 0) rangeTable.assign(static_cast<std::size_t>(rows) + 1, {});
  px::Broadcast(rangeTable.data(), 2 * rangeTable.size(), px::Type::Int, 0);
  // Outside their band the other processes have no cells to visit.
  if (processNumber != 0)
    for (int row = 0; row <= rows; ++row)
      if (row < firstRow || row > lastRow) rangeTable[static_cast<std::size_t>(row)] = {};
  zoneRecords = zoneRecordTable.data();
  zoneIndex = zoneIndexTable.data();
  columnRanges = rangeTable.data();
}

double defaultini::GetGridMaximum(int index) {
  double maximum = nodata;
  double** grid = gridTable[index].data;
  for (int row = firstRow; row <= lastRow; ++row) {
    const torrix::ColumnRange range = columnRanges[row];
    if (range.first <= 0) continue;
    for (int column = range.first; column <= range.last; ++column)
      if (grid[row][column] > maximum) maximum = grid[row][column];
  }
  return px::AllReduce(maximum, px::Op::Max);
}

void defaultini::MakeRegionWeightGrids() {
  const long first = HeldFirst(), last = HeldLast();
  regionGrid = regionWeights1 = regionGrid2 = regionWeights2 = regionGrid3 = regionWeights3 =
      nullptr;
  regionCount = maxRegionCode = 0;
  regionIndex.clear();
  regionRecords.clear();

  regionGridIndex = Lookup("regression_regions");
  if (regionGridIndex == 0) {
    // One region over the whole zone grid.
    regionGridIndex =
        CreateGrid(DerivedName(gridTable[1].fileName, ".$r1"), "regression_regions", first, last,
                   nodata, FullTable("no free grid found in memory (at position ", ")\n"), false);
    double** regions = gridTable[regionGridIndex].data;
    for (long row = first; row <= last; ++row)
      for (int column = 1; column <= ncols; ++column)
        if (zoneGrid[row][column] != nodata) regions[row][column] = 1.0;
  }
  regionGrid = gridTable[regionGridIndex].data;

  WithControlFile("error opening ", [&] {
    std::string line;
    FindSection("[region_transition_distance]", true);
    ReadParameter(controlFile, "%lf", &transitionDistance,
                  "transition distance (if or if not using a region grid) ", line);
  });

  RankRegions(regionGridIndex);

  const std::string regionFile = gridTable[regionGridIndex].fileName;
  const int weights1 =
      CreateGrid(DerivedName(regionFile, ".$w1"), "regression_weights1", first, last, nodata,
                 FullTable("no free grid found in memory (at position ", ")"));
  regionWeights1 = gridTable[weights1].data;
  std::vector<int> shared{weights1};
  struct Further {
    const char* registryName;
    const char* suffix;
    double** defaultini::*grid;
  };
  static constexpr Further kFurther[4] = {
      {"regression_regions2", ".$r2", &defaultini::regionGrid2},
      {"regression_weights2", ".$w2", &defaultini::regionWeights2},
      {"regression_regions3", ".$r3", &defaultini::regionGrid3},
      {"regression_weights3", ".$w3", &defaultini::regionWeights3}};
  for (int k = 0; k < 4; ++k) {
    if (regionCount < 2 + k / 2) break;
    const int index = CreateGrid(DerivedName(regionFile, kFurther[k].suffix),
                                 kFurther[k].registryName, first, last, nodata, "");
    this->*kFurther[k].grid = gridTable[index].data;
    shared.push_back(index);
  }

  ComputeTransitionWeights();

  for (int index : shared) {
    MPIScatterGrid(index, nullptr);
    MPIExchangeHalo(index, nullptr);
  }
  for (int index : shared)
    WriteOnce(index);
}

void defaultini::RankRegions(int index) {
  const gridentry& entry = gridTable[index];
  const std::string& fileName = entry.fileName;
  Collectively(processNumber == 0, [&] {
    *log << "ranking regions from " << fileName << " for " << name << "[end-entry]";
    double** regions = entry.data;
    torrix::ZoneRanking ranking(kRegionLimit);
    for (int row = 1; row <= nrows; ++row)
      for (int column = 1; column <= ncols; ++column) {
        if (zoneGrid[row][column] == nodata) continue;
        const double value = regions[row][column];
        int code = 0;
        if (!CodeOf(value, 1, code)) {
          *log << "FATAL: invalid region code in " << fileName
               << "!\n (codes has to be between 1 and " << torrix::kMaxZoneCode << ")!\n"
               << "[end-entry]";
          throw 3;
        }
        if (!ranking.Note(code, value)) {
          *log << "FATAL: too much zones in " << fileName << ", (max. " << kRegionLimit << ")!\n"
               << "[end-entry]";
          throw 4;
        }
      }
    std::vector<zonerecord> order;
    ranking.Finish(zonerecord{}, order, regionIndex);
    regionCount = ranking.Count();
    maxRegionCode = ranking.MaxCode();
    // Sums in doubles: a large region's row sum passes the range of an int.
    std::vector<double> rowSum(static_cast<std::size_t>(regionCount) + 1, 0.0);
    std::vector<double> columnSum(rowSum.size(), 0.0);
    regionRecords.assign(rowSum.size(), regionrecord{});
    for (int row = 1; row <= nrows; ++row)
      for (int column = 1; column <= ncols; ++column) {
        const double value = regions[row][column];
        if (zoneGrid[row][column] == nodata || value == nodata) continue;
        const std::size_t position =
            static_cast<std::size_t>(regionIndex[static_cast<std::size_t>(std::trunc(value))]);
        rowSum[position] += row;
        columnSum[position] += column;
        regionRecords[position].cellCount += 1.0;
      }
    for (std::size_t k = 1; k < regionRecords.size(); ++k) {
      regionrecord& region = regionRecords[k];
      region.meanRow = rowSum[k] / region.cellCount;
      region.meanColumn = columnSum[k] / region.cellCount;
      region.centreRow = static_cast<int>(region.meanRow);
      region.centreColumn = static_cast<int>(region.meanColumn);
    }
  });

  px::Broadcast(regionCount, 0);
  px::Broadcast(maxRegionCode, 0);
  if (processNumber != 0) {
    regionIndex.assign(static_cast<std::size_t>(maxRegionCode) + 1, 0);
    regionRecords.assign(static_cast<std::size_t>(regionCount) + 1, regionrecord{});
  }
  px::Broadcast(regionIndex, 0);
  px::Broadcast(regionRecords.data(), regionRecords.size() * sizeof(regionrecord), px::Type::Char,
                0);
}

void defaultini::ComputeTransitionWeights() {
  if (processNumber != 0) return;
  // One entry: the text, a dot per row, and its end after the last row.
  *log << "generating region weight grids";
  if (transitionDistance <= 0.0) transitionDistance = 0.01;
  const double d = transitionDistance / cellsize; // [cells]
  const int reach = static_cast<int>(d);
  const int regions = regionCount;
  double** Z = zoneGrid;
  double** R1 = regionGrid;
  double** W1 = regionWeights1;
  double** R2 = regionGrid2;
  double** W2 = regionWeights2;
  double** R3 = regionGrid3;
  double** W3 = regionWeights3;

  for (int row = 1; row <= nrows; ++row)
    for (int column = 1; column <= ncols; ++column)
      if (Z[row][column] <= nodata) R1[row][column] = nodata;

  for (int r = 1; r <= nrows; ++r) {
    const torrix::ColumnRange range = columnRanges[r];
    for (int c = range.first; range.first > 0 && c <= range.last; ++c) {
      if (Z[r][c] <= nodata) {
        for (double** grid : {R1, W1, R2, W2, R3, W3})
          if (grid) grid[r][c] = nodata;
        continue;
      }
      if (regions == 1) {
        W1[r][c] = 1.0;
        continue;
      }
      const double own = R1[r][c];
      double w1 = d, w2 = d, w3 = d;
      double r2 = 0.0, r3 = 0.0;
      int nearA[2] = {r, c}, nearB[2] = {r, c};
      for (int rr = std::max(r - reach, 1); rr <= std::min(r + reach, nrows); ++rr) {
        const int dr = r - rr;
        const int h = static_cast<int>(std::sqrt(d * d - static_cast<double>(dr * dr)));
        for (int cc = std::max(c - h, 1); cc <= std::min(c + h, ncols); ++cc) {
          const double v = R1[rr][cc];
          if (v == own || v <= nodata) continue;
          if (r2 == 0.0) r2 = v;
          const double dist =
              std::trunc(std::sqrt(static_cast<double>((c - cc) * (c - cc) + dr * dr)));
          if (v == r2) {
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
      const double weight1 = std::clamp(w1 / (2.0 * d) + 0.5, 0.5, 1.0);
      double weight2 = 1.0 - weight1;
      if (regions == 2) {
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
        for (double* v : {&a, &b, &e})
          if (*v <= 0.0) *v = 1.0;
        const double m = std::min({a, b, e});
        const double t = (0.9 - 0.5 * std::cos(m / d * 1.5707963)) / (2.0 * d);
        const double pa = std::max(1.0 / a - t, 0.0);
        const double pb = std::max(1.0 / b - t, 0.0);
        const double pe = std::max(1.0 / e - t, 0.0);
        const double s = pa + pb + pe;
        if (s > 0.0) {
          result1 = pa / s;
          weight2 = pb / s;
          if (result1 + weight2 > 1.0) weight2 = 1.0 - result1;
          weight3 = 1.0 - (result1 + weight2);
        }
      } else if (!(r2 > 0.0)) {
        weight2 = 0.0;
      }
      W1[r][c] = result1;
      W2[r][c] = weight2;
      W3[r][c] = weight3;
      R2[r][c] = r2;
      R3[r][c] = r3;
    }
    *log << ".";
  }
  *log << "[end-entry]";
}
