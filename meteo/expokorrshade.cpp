// expokorrklasse: the terrain shading across processes. Each process sweeps its share of the
// rows (meteo/shading.h); the heights of the rays and the marks of shared rows pass between them.
#include "meteo/expokorr.h"

#include "core/gridtable.h"
#include "core/procexchange.h"
#include "meteo/exposition.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace px = torrix::px;

namespace {

// Message tags of the sweep: the heights passed on towards the south and towards the north,
// the terrain rows of a share, and the marks of a shared row (plus its row number).
constexpr int kSouthTag = 52001;
constexpr int kNorthTag = 52002;
constexpr int kTerrainTag = 52003;
constexpr int kMarksTag = 52100;

// The nearest process before (step -1) or after (+1) position `at` of order whose share has rows;
// -1 when there is none.
int NeighbourShare(const std::vector<int>& order, const std::vector<torrix::SweepShare>& shares,
                   int at, int step) {
  for (int i = at + step; i >= 0 && i < static_cast<int>(order.size()); i += step) {
    const torrix::SweepShare& s =
        shares[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
    if (s.lastRow >= s.firstRow) return order[static_cast<std::size_t>(i)];
  }
  return -1;
}

} // namespace

void expokorrklasse::ShareTerrain() {
  const std::size_t processes = static_cast<std::size_t>(processCount);
  const std::size_t width = static_cast<std::size_t>(ncols) + 1;
  sweep.bandFirst.assign(processes, 0);
  sweep.bandLast.assign(processes, 0);
  sweep.shares.assign(processes, torrix::SweepShare{1, nrows});
  sweep.order.assign(1, 0);
  if (processCount > 1) {
    std::vector<int> first(processes, 0), last(processes, 0);
    first[static_cast<std::size_t>(processNumber)] = static_cast<int>(firstRow);
    last[static_cast<std::size_t>(processNumber)] = static_cast<int>(lastRow);
    px::AllReduce(first.data(), sweep.bandFirst.data(), processes, px::Type::Int, px::Op::Sum);
    px::AllReduce(last.data(), sweep.bandLast.data(), processes, px::Type::Int, px::Op::Sum);
    // The bands follow the cells in row order, the higher process numbers first.
    sweep.order.resize(processes);
    for (std::size_t p = 0; p < processes; ++p)
      sweep.order[p] = static_cast<int>(p);
    std::sort(sweep.order.begin(), sweep.order.end(), [this](int a, int b) {
      const int fa = sweep.bandFirst[static_cast<std::size_t>(a)];
      const int fb = sweep.bandFirst[static_cast<std::size_t>(b)];
      return fa != fb ? fa < fb : a > b;
    });
    // A share runs from its band's first row to the row before the next band's first: the rows
    // of no band go with the band above them, a row two bands share with the later one.
    for (std::size_t i = 0; i < processes; ++i) {
      const std::size_t p = static_cast<std::size_t>(sweep.order[i]);
      sweep.shares[p].firstRow = i == 0 ? 1 : sweep.bandFirst[p];
      sweep.shares[p].lastRow =
          i + 1 == processes ? nrows
                             : sweep.bandFirst[static_cast<std::size_t>(sweep.order[i + 1])] - 1;
    }
  } else {
    sweep.bandFirst[0] = static_cast<int>(firstRow);
    sweep.bandLast[0] = static_cast<int>(lastRow);
  }
  sweep.share = sweep.shares[static_cast<std::size_t>(processNumber)];
  sweep.elevation.assign(static_cast<std::size_t>(nrows) + 1, nullptr);
  sweep.zones.assign(static_cast<std::size_t>(nrows) + 1, nullptr);
  sweep.shadow.assign(static_cast<std::size_t>(nrows) + 1, nullptr);
  const int shareRows = std::max(sweep.share.lastRow - sweep.share.firstRow + 1, 0);

  // Process 0 holds both grids whole; the others get the rows of their shares from it.
  if (processNumber == 0) {
    for (int r = sweep.share.firstRow; r <= sweep.share.lastRow; ++r) {
      sweep.elevation[static_cast<std::size_t>(r)] = elevationGrid[r];
      sweep.zones[static_cast<std::size_t>(r)] = zoneGrid[r];
    }
    std::vector<double> rows;
    for (int p = 1; p < processCount; ++p) {
      const torrix::SweepShare& s = sweep.shares[static_cast<std::size_t>(p)];
      if (s.lastRow < s.firstRow) continue;
      rows.assign(2 * static_cast<std::size_t>(s.lastRow - s.firstRow + 1) * width, nodata);
      double* at = rows.data();
      for (double** grid : {elevationGrid, zoneGrid})
        for (int r = s.firstRow; r <= s.lastRow; ++r, at += width)
          std::copy(grid[r], grid[r] + width, at);
      px::Send(rows.data(), rows.size(), p, kTerrainTag);
    }
  } else if (shareRows > 0) {
    sweep.copies.assign(2 * static_cast<std::size_t>(shareRows) * width, nodata);
    px::Receive(sweep.copies.data(), sweep.copies.size(), 0, kTerrainTag);
    const double* at = sweep.copies.data();
    for (std::vector<const double*>* rows : {&sweep.elevation, &sweep.zones})
      for (int r = sweep.share.firstRow; r <= sweep.share.lastRow; ++r, at += width)
        (*rows)[static_cast<std::size_t>(r)] = at;
  }
}

torrix::TerrainGrids expokorrklasse::Terrain() const {
  torrix::TerrainGrids terrain;
  terrain.nrows = nrows;
  terrain.ncols = ncols;
  terrain.cellsize = cellsize;
  terrain.nodata = nodata;
  terrain.elevation = sweep.elevation.data();
  terrain.zones = sweep.zones.data();
  return terrain;
}

void expokorrklasse::ShadeGroup(const std::vector<torrix::SweepSun>& suns, bool lastShines) {
  // Every process computes the same suns, so all agree on the sweeps.
  if (!suns.empty()) SweepShares(suns, lastShines);
  if (lastShines)
    shadowClear = false;
  else
    ClearShadow();
}

void expokorrklasse::ShadeSubInterval(const torrix::SunBeam& sun, std::size_t bit) {
  // Without shading the shadow keeps the 0 of its registration in every cell of the basin.
  if (!Sweeps()) return;
  // A sweep marks every cell of the basin; without sun every cell is lit, and the grid cleared
  // once stays so for the rest of the night.
  if (!sun.Shines()) {
    ClearShadow();
    return;
  }
  // Every process computes the same sun, so all agree on the sweep.
  shadowClear = false;
  SweepShares({{sun.azimuth, sun.elevation, std::uint64_t{1} << bit}}, true);
}

void expokorrklasse::SweepShares(const std::vector<torrix::SweepSun>& suns, bool marks) {
  const torrix::TerrainGrids terrain = Terrain();
  const torrix::ShadowBits bits = BandShadowBits(0);
  double** shadow = marks ? sweep.shadow.data() : nullptr;
  std::vector<torrix::ShareExits> exits;
  torrix::ShadeShare(terrain, sweep.share, suns, shadow, bits, &exits);

  // The heights the rays come in with pass from share to share, each direction of the rays in
  // one message of all its suns; the first share of a direction waits for none.
  const std::size_t rays = static_cast<std::size_t>(torrix::SweepRayCount(terrain));
  std::vector<const double*> entering(suns.size(), nullptr);
  std::array<std::vector<double>, 2> received, leaving;
  std::vector<px::Request> sends;
  const bool sweeps = sweep.share.lastRow >= sweep.share.firstRow;
  const int at = static_cast<int>(std::find(sweep.order.begin(), sweep.order.end(), processNumber) -
                                  sweep.order.begin());
  for (int d = 0; d < 2 && sweeps && processCount > 1; ++d) {
    const int rowStep = d == 0 ? 1 : -1;
    std::vector<std::size_t> ofDirection;
    for (std::size_t k = 0; k < suns.size(); ++k)
      if (torrix::SweepRowStep(suns[k].azimuth) == rowStep) ofDirection.push_back(k);
    if (ofDirection.empty()) continue;
    const int tag = rowStep > 0 ? kSouthTag : kNorthTag;
    const int from = NeighbourShare(sweep.order, sweep.shares, at, -rowStep);
    const int to = NeighbourShare(sweep.order, sweep.shares, at, rowStep);
    std::vector<double>& in = received[static_cast<std::size_t>(d)];
    std::vector<double>& out = leaving[static_cast<std::size_t>(d)];
    if (from >= 0) {
      in.assign(ofDirection.size() * rays, 0.0);
      px::Receive(in.data(), in.size(), from, tag);
    }
    out.assign(ofDirection.size() * rays, 0.0);
    for (std::size_t i = 0; i < ofDirection.size(); ++i) {
      const std::size_t k = ofDirection[i];
      const double* heights = from >= 0 ? in.data() + i * rays : nullptr;
      entering[k] = heights;
      torrix::PassOnHeights(terrain, suns[k], exits[k], heights, out.data() + i * rays);
    }
    if (to >= 0) sends.push_back(px::StartSend(out.data(), out.size(), to, tag));
  }
  torrix::ReshadeShare(terrain, sweep.share, suns, entering, shadow, bits);
  px::WaitAll(sends);
  ExchangeSharedRows(marks);
}

void expokorrklasse::ExchangeSharedRows(bool marks) {
  if (processCount == 1) return;
  // A row's message: its shadow words, then (with marks) its shadow values.
  const std::size_t width = static_cast<std::size_t>(ncols) + 1;
  const std::size_t length = marks ? 2 * width : width;
  auto sweeper = [this](int row) {
    for (std::size_t p = 0; p < sweep.shares.size(); ++p)
      if (row >= sweep.shares[p].firstRow && row <= sweep.shares[p].lastRow)
        return static_cast<int>(p);
    return -1;
  };
  auto wordsOf = [this, width](int row) {
    return shadowBits.data() + static_cast<std::size_t>(row - firstRow) * width;
  };
  std::vector<std::vector<std::uint64_t>> outgoing;
  std::vector<px::Request> sends;
  for (int r = sweep.share.firstRow; r <= sweep.share.lastRow; ++r) {
    for (std::size_t q = 0; q < sweep.bandFirst.size(); ++q) {
      if (static_cast<int>(q) == processNumber || r < sweep.bandFirst[q] || r > sweep.bandLast[q])
        continue;
      std::vector<std::uint64_t> message(wordsOf(r), wordsOf(r) + width);
      if (marks) {
        message.resize(length);
        std::memcpy(message.data() + width + 1, shadowGrid[r] + 1, (width - 1) * sizeof(double));
      }
      outgoing.push_back(std::move(message));
      sends.push_back(px::StartSend(outgoing.back().data(), length, px::Type::Long,
                                    static_cast<int>(q), kMarksTag + r % 1000));
    }
  }
  std::vector<std::uint64_t> message(length);
  for (long r = firstRow; r <= lastRow; ++r) {
    const int row = static_cast<int>(r);
    if (row >= sweep.share.firstRow && row <= sweep.share.lastRow) continue;
    const int from = sweeper(row);
    px::Receive(message.data(), length, px::Type::Long, from, kMarksTag + row % 1000);
    std::copy(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(width), wordsOf(row));
    if (marks)
      std::memcpy(shadowGrid[row] + 1, message.data() + width + 1, (width - 1) * sizeof(double));
  }
  px::WaitAll(sends);
}
