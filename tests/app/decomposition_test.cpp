// The phases of the domain decomposition, each alone on small grids whose answers are worked
// out by hand in the cases (the whole decomposition over 1 to 4 processes is in
// mpiregions_mpitest.cpp).
#include "app/decomposition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double kNodata = -9999.0;

// A grid of rows 1 .. n and columns 1 .. m (row and column 0 unused) from one string per row:
// '.' nodata, a digit that number.
struct TestGrid {
  std::vector<std::vector<double>> cells;
  std::vector<double*> rows;
  torrix::GridShape shape;

  explicit TestGrid(const std::vector<std::string>& text) {
    shape.nrows = static_cast<int>(text.size());
    shape.ncols = static_cast<int>(text[0].size());
    shape.nodata = kNodata;
    cells.assign(text.size() + 1, std::vector<double>(text[0].size() + 1, 0.0));
    for (std::size_t r = 0; r < text.size(); ++r)
      for (std::size_t c = 0; c < text[r].size(); ++c)
        cells[r + 1][c + 1] = text[r][c] == '.' ? kNodata : text[r][c] - '0';
    for (auto& row : cells)
      rows.push_back(row.data());
  }
  // The same shape, every cell set to value.
  TestGrid(const torrix::GridShape& s, double value)
      : TestGrid(std::vector<std::string>(static_cast<std::size_t>(s.nrows),
                                          std::string(static_cast<std::size_t>(s.ncols), '0'))) {
    for (auto& row : cells)
      std::fill(row.begin(), row.end(), value);
  }
  double** data() { return rows.data(); }
  // The grid as text again ('.' for nodata), for comparisons.
  std::vector<std::string> Text() const {
    std::vector<std::string> text;
    for (std::size_t r = 1; r < cells.size(); ++r) {
      std::string line;
      for (std::size_t c = 1; c < cells[r].size(); ++c)
        line += cells[r][c] == kNodata ? '.' : static_cast<char>('0' + cells[r][c]);
      text.push_back(line);
    }
    return text;
  }
};

TEST(DecompositionPhases, SpeedFileAndWeights) {
  struct Case {
    const char* content;
    double time; // NaN: refused
    const char* word;
  } cases[] = {
      {"2.5\n", 2.5, ""},      {"  0.75 seconds", 0.75, ""},
      {"", NAN, ""},           {"fast and slow", NAN, "fast"},
      {"1e400", NAN, "1e400"}, // not finite
      {"nan", NAN, "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("speed file \"") + c.content + "\"");
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs(c.content, file);
    std::rewind(file);
    std::string word;
    const double time = torrix::ReadSpeedFactor(file, word);
    std::fclose(file);
    if (std::isnan(c.time)) {
      EXPECT_TRUE(std::isnan(time));
      EXPECT_EQ(word, c.word);
    } else {
      EXPECT_EQ(time, c.time);
    }
  }

  // A time of 0 (or less) counts as speed 1; the speeds are scaled to a sum of 1.
  const std::vector<double> weights = torrix::PerformanceWeights({1.0, 2.0, 0.0});
  ASSERT_EQ(weights.size(), 3u);
  EXPECT_DOUBLE_EQ(weights[0], 0.4);
  EXPECT_DOUBLE_EQ(weights[1], 0.2);
  EXPECT_DOUBLE_EQ(weights[2], 0.4);
}

TEST(DecompositionPhases, ShareCells) {
  struct Case {
    const char* name;
    long cells;
    std::vector<double> weights;
    std::vector<long> shares;
  } cases[] = {
      {"one process", 7, {1.0}, {7}},
      {"equal weights, the rest to the last", 10, {1 / 3.0, 1 / 3.0, 1 / 3.0}, {3, 3, 4}},
      {"a half cell rounds down, the rest to the last", 5, {0.5, 0.5}, {2, 3}},
      {"more than a half rounds up", 7, {0.3, 0.7}, {2, 5}},
      {"a process without a cell takes one from the largest", 5, {0.9, 0.05, 0.05}, {3, 1, 1}},
      {"as many cells as processes", 3, {1.0, 0.0, 0.0}, {1, 1, 1}},
      {"the first of equal largest shares gives", 4, {0.0, 0.5, 0.5, 0.0}, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<long> shares = torrix::ShareCells(c.cells, c.weights);
    EXPECT_EQ(shares, c.shares);
    long sum = 0;
    for (long s : shares)
      sum += s;
    EXPECT_EQ(sum, c.cells);
  }
}

TEST(DecompositionPhases, OwnersBandsAndCounts) {
  TestGrid zones({"11.1", "..11", "1..."});
  EXPECT_EQ(torrix::CountValidCells(zones.data(), zones.shape), 6);
  EXPECT_EQ(torrix::CountValidCells(nullptr, zones.shape), 0);

  // Runs in row-major order from the highest process down: one cell to 2, three to 1, two to 0.
  TestGrid owners(zones.shape, kNodata);
  std::vector<int> firstRows, lastRows;
  torrix::AssignOwners(zones.data(), owners.data(), zones.shape, {2, 3, 1}, firstRows, lastRows);
  EXPECT_EQ(owners.Text(), (std::vector<std::string>{"21.1", "..10", "0..."}));
  EXPECT_EQ(firstRows, (std::vector<int>{2, 1, 1}));
  EXPECT_EQ(lastRows, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(torrix::CountProcessCells(zones.data(), owners.data(), zones.shape, 3),
            (std::vector<long>{2, 3, 1}));

  // The window of a band: one row more on each side, within the grid.
  EXPECT_EQ(torrix::HeldWindow(1, 3, 5), (std::array<int, 2>{1, 4}));
  EXPECT_EQ(torrix::HeldWindow(2, 5, 5), (std::array<int, 2>{1, 5}));
  EXPECT_EQ(torrix::HeldWindow(3, 3, 5), (std::array<int, 2>{2, 4}));
}

TEST(DecompositionPhases, StripTable) {
  // Process 0, whole rows: leading nodata count, then (owner, length) per run including runs
  // of nodata inside the row, ended by (0, 0).
  TestGrid owners({"..1100.2......", "00000000000000"});
  TestGrid strips(owners.shape, 0.0);
  torrix::StripOverflow overflow =
      torrix::BuildStripTable(owners.data(), strips.data(), owners.shape, 0, 1, 2);
  EXPECT_EQ(overflow.row, 0);
  const std::vector<double> row1 = {2, 1, 2, 0, 2, kNodata, 1, 2, 1, kNodata, 6, 0, 0};
  EXPECT_EQ(std::vector<double>(strips.cells[1].begin(), strips.cells[1].begin() + 13), row1);
  EXPECT_EQ(strips.cells[2][0], 0.0);
  EXPECT_EQ(strips.cells[2][1], 0.0);
  EXPECT_EQ(strips.cells[2][2], 14.0);

  // Process 1: (first column, length) of its own runs, ended by (0, 0).
  TestGrid own({"..1100.2..11..", "1.1.1.1.1....."});
  TestGrid ownStrips(own.shape, -1.0);
  overflow = torrix::BuildStripTable(own.data(), ownStrips.data(), own.shape, 1, 1, 2);
  EXPECT_EQ(overflow.row, 0);
  EXPECT_EQ(std::vector<double>(ownStrips.cells[1].begin() + 1, ownStrips.cells[1].begin() + 7),
            (std::vector<double>{3, 2, 11, 2, 0, 0}));
  EXPECT_EQ(std::vector<double>(ownStrips.cells[2].begin() + 1, ownStrips.cells[2].begin() + 13),
            (std::vector<double>{1, 1, 3, 1, 5, 1, 7, 1, 9, 1, 0, 0}));

  // A row whose runs do not fit: the first such row is reported with the pairs it needs, and
  // the rows after it are left alone.
  TestGrid narrow({"0000", "0101", "1010"});
  TestGrid narrowStrips(narrow.shape, 0.0);
  overflow = torrix::BuildStripTable(narrow.data(), narrowStrips.data(), narrow.shape, 0, 1, 3);
  EXPECT_EQ(overflow.row, 2);
  EXPECT_EQ(overflow.pairs, 5); // four runs and the end
  EXPECT_EQ(narrowStrips.cells[3], std::vector<double>(5, 0.0));
}

TEST(DecompositionPhases, HaloCellsAndReceiveList) {
  TestGrid owners({"00011", "00111", "22211"});
  struct Case {
    int rank;
    int bandFirst, bandLast;         // the rows searched for own cells
    int windowFirst, windowLast;     // the rows listed
    std::vector<std::string> halo;   // expected halo grid
    std::vector<halorecord> receive; // expected receive list
    std::vector<int> recordsFrom;    // per process
  } cases[] = {
      {0,
       1,
       3,
       1,
       3,
       {"...1.", "..11.", "222.."},
       {{1, 4, 1, 1}, {2, 3, 2, 1}, {3, 1, 3, 2}},
       {0, 2, 1}},
      {1,
       1,
       3,
       1,
       3,
       {".00..", ".0...", ".22.."},
       {{1, 2, 2, 0}, {2, 2, 1, 0}, {3, 2, 2, 2}},
       {2, 0, 1}},
      // A band of one row: its neighbours in the row above are halo too.
      {2,
       3,
       3,
       2,
       3,
       {".....", "0011.", "...1."},
       {{2, 1, 2, 0}, {2, 3, 2, 1}, {3, 4, 1, 1}},
       {1, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("process " + std::to_string(c.rank));
    TestGrid halo(owners.shape, kNodata);
    torrix::MarkHaloCells(owners.data(), halo.data(), owners.shape, c.rank, c.bandFirst,
                          c.bandLast);
    EXPECT_EQ(halo.Text(), c.halo);
    std::vector<int> recordsFrom(3, 0);
    const std::vector<halorecord> receive = torrix::BuildReceiveList(
        owners.data(), halo.data(), owners.shape, c.windowFirst, c.windowLast, recordsFrom);
    ASSERT_EQ(receive.size(), c.receive.size());
    for (std::size_t i = 0; i < receive.size(); ++i) {
      EXPECT_EQ(receive[i].row, c.receive[i].row) << i;
      EXPECT_EQ(receive[i].firstColumn, c.receive[i].firstColumn) << i;
      EXPECT_EQ(receive[i].count, c.receive[i].count) << i;
      EXPECT_EQ(receive[i].peer, c.receive[i].peer) << i;
    }
    EXPECT_EQ(recordsFrom, c.recordsFrom);
  }

  // Two halo runs of one owner in a row, with a gap between them: one record over both.
  TestGrid gapOwners({"01010"});
  TestGrid gapHalo({".1.1."});
  std::vector<int> recordsFrom(2, 0);
  const std::vector<halorecord> receive = torrix::BuildReceiveList(
      gapOwners.data(), gapHalo.data(), gapOwners.shape, 1, 1, recordsFrom);
  ASSERT_EQ(receive.size(), 1u);
  EXPECT_EQ(receive[0].firstColumn, 2);
  EXPECT_EQ(receive[0].count, 3);
  EXPECT_EQ(recordsFrom, (std::vector<int>{0, 1}));
}

} // namespace
