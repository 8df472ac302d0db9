// Zone ranking: what the settings object and the modules make of a zone grid. Both rank the
// distinct zone codes of the grid's cells in ascending order of their values, count the cells
// and weights of each zone and give each zone its share of the total weight; they differ in
// how a cell value becomes a code, in their limits and in their messages, which stay with
// them.
#pragma once

#include "core/zonerecord.h"

#include <vector>

namespace torrix {

constexpr int kMaxZoneCode = 32767; // zone codes are 0 .. kMaxZoneCode

// The distinct codes of a zone grid, noted cell by cell, then put in order.
class ZoneRanking {
public:
  explicit ZoneRanking(int zoneLimit);

  // Notes the code (0 .. kMaxZoneCode) of a cell with the cell's value; the first value met
  // for a code becomes the zone's value. False when the code is new and zoneLimit zones are
  // known already (nothing is noted then).
  bool Note(int code, double value);
  int Count() const { return count_; }
  int MaxCode() const { return maxCode_; }

  // The zones in ascending order of their values: records[0] = summary, records[1 .. count]
  // with n = sx = rel = RelCellSum = 0 and zonenwert = the zone's value; index[0 .. max code]
  // the position of each code (0 for a code not met).
  void Finish(const zonerecord& summary, std::vector<zonerecord>& records,
              std::vector<int>& index) const;

private:
  int limit_;
  int count_ = 0;
  int maxCode_ = 0;
  std::vector<int> position_;  // by code: 0 or the order in which the code was met
  std::vector<int> codes_;     // [1 .. count]: code of the k-th code met
  std::vector<double> values_; // [1 .. count]: its first value
};

// A cell of weight w in a zone: sx counts the cells, n and RelCellSum add the weights.
inline void AddZoneCell(zonerecord& zone, double weight) {
  zone.sx += 1.0;
  zone.n += weight;
  zone.RelCellSum += weight;
}

// Gives zones 1 .. count their share n / T of the total weight T (the sum of their n) and
// record 0 the total area T cellsize^2 / 10^6 [km2 for a cell size in m]; returns T. With T
// equal to 0 nothing is changed.
double SetZoneShares(zonerecord* records, int count, double cellsize);

// Hands process 0's zone table to every process (collective): count and largest code, the
// index table and the records; the other processes' vectors are sized to fit.
void BroadcastZoneTable(std::vector<zonerecord>& records, std::vector<int>& index, int& count,
                        int& maxCode);

} // namespace torrix
