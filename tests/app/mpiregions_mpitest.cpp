// The domain decomposition on 1 to 4 processes: owners, shares, bands, halo cells and halo
// runs, and the failures that stop every process alike.
#include "app/defltuzr.h"
#include "core/gridtable.h"
#include "core/halorecord.h"
#include "core/procexchange.h"
#include "tests/support/asciigrid.h"
#include "tests/support/decomposition.h"
#include "tests/support/diagcapture.h"
#include "tests/support/filecases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace px = torrix::px;
using torrix::test::DataFile;
using torrix::test::Decomposition;
using torrix::test::DiagCapture;
using torrix::test::ExpectedOwners;
using torrix::test::PaddedZones;
using torrix::test::ReadAsciiGrid;
using torrix::test::RegionZones;
using torrix::test::SmallBasin;
using torrix::test::SpeedFiles;
using torrix::test::WeightedShares;
using torrix::test::ZoneFixture;

// Ten valid cells in a grid with holes and an empty row.
ZoneFixture TenCells() {
  // The rows hold 3, 0, 4, 2 and 1 cells, which makes the 10 that the literal share lists below
  // add up to.
  return PaddedZones({"x.xx", "", ".xxx.x", "xx", "....x"}, 16);
}

// Entry p is the file content of process p. The list has four entries because the suite runs on up
// to 4 processes.
SpeedFiles Same(const std::string& content) {
  return SpeedFiles(4, content);
}

// Formats as a default stream does, with up to six significant digits: 0.25 gives "0.25" and 1.0 /
// 3 gives "0.333333". std::to_string would give "0.250000", and the comparison with a whole
// diagnostics line would miss.
std::string Text(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// Compares the whole formatted line, level included, so a text that is only part of a longer
// message does not match.
bool HasLine(const std::vector<std::string>& lines, int level, const std::string& text) {
  return std::find(lines.begin(), lines.end(), DiagCapture::Line(level, text)) != lines.end();
}

// Counts lines, not occurrences, and matches anywhere in a line: "MPI wtime: " also finds
// "received MPI wtime: ". The checks on benchmark lines below depend on this.
std::size_t CountLinesWith(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](auto& line) {
    return line.find(part) != std::string::npos;
  }));
}

// The first size entries of a list given for four processes.
template <class T> std::vector<T> FirstOf(std::vector<T> all, int size) {
  // Entries beyond the process count are cut off. A size above the length of the list would append
  // default values instead.
  all.resize(static_cast<std::size_t>(size));
  return all;
}

// One row of the share table. The expected shares are a function because the table is built before
// the process count is known; the test passes the count in. Element p of the result is the cell
// count of process p.
struct ShareCase {
  const char* name;
  ZoneFixture (*zones)();
  SpeedFiles speedFiles;
  std::function<std::vector<long>(long cells, int size)> shares;
};

// GoogleTest finds this overload by the argument type and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const ShareCase& c, std::ostream* os) {
  *os << c.name;
}

// Equal numbers mean equal shares whatever their size, so 1.0 serves for files holding "1", "2" or
// a time that is not accepted.
std::vector<long> EqualShares(long cells, int size) {
  return WeightedShares(cells, std::vector<double>(static_cast<std::size_t>(size), 1.0));
}

const ShareCase kShareCases[] = {
    {"region zones, equal speed", RegionZones, Same("1\n"), EqualShares},
    {"region zones, the number is a time: process p has time p + 1, so fewer cells", RegionZones,
     SpeedFiles{"1", "2", "3", "4"},
     [](long cells, int size) {
       return WeightedShares(cells, FirstOf<double>({1, 2, 3, 4}, size));
     }},
    {"region zones, a time of 0 or less counts as speed 1", RegionZones,
     SpeedFiles{"0", "-2.5", " 0.0 trailing words", "-1e3"}, EqualShares},
    {"ten cells: 10 x 0.25 + 0.4999 rounds down, the last process takes the rest", TenCells,
     Same("3.5"),
     [](long, int size) {
       // The list holds one row for each process count and size - 1 picks the row. With four
       // processes 10 x 0.25 + 0.4999 = 2.9999 gives 2 to each of the first three, and the last
       // takes 10 - 6 = 4. With three, 3.8332 gives 3, 3 and then 4.
       return FirstOf<std::vector<long>>({{10}, {5, 5}, {3, 3, 4}, {2, 2, 2, 4}},
                                         4)[static_cast<std::size_t>(size - 1)];
     }},
    {"ten cells: a share that rounds to 0 takes a cell from the largest", TenCells,
     SpeedFiles{"1", "100", "100", "100"},
     [](long, int size) {
       // Process 0 is so much faster that the others would come out with 0 cells. Each of them
       // gets one from process 0, so its count falls from 10 to 9, 8 and 7 while the sum stays 10.
       return FirstOf<std::vector<long>>({{10}, {9, 1}, {8, 1, 1}, {7, 1, 1, 1}},
                                         4)[static_cast<std::size_t>(size - 1)];
     }},
    {"small basin with holes, equal speed", SmallBasin, Same("2"), EqualShares},
};

class Shares : public ::testing::TestWithParam<ShareCase> {};

// Every valid cell belongs to exactly one process, the runs follow the shares in row-major order
// from the highest process down, every process knows the owners of its window rows, and its halo
// cells are exactly the cells of others next to its own.
TEST_P(Shares, OwnersBandsAndHaloCells) {
  const ShareCase& c = GetParam();
  const int size = px::Size(), rank = px::Rank();
  const ZoneFixture zones = c.zones();
  Decomposition d(zones, c.speedFiles);
  ASSERT_EQ(d.Run(), 0); // the same on every process: nothing collective is skipped
  const defaultini& o = *d.defaults;

  const std::vector<long> shares = c.shares(zones.ValidCells(), size);
  EXPECT_EQ(d.counts, shares);
  // The expected owners are worked out from the shares alone, not from the grids under test. The
  // list is row-major, with a negative entry where the zone grid has no data.
  const std::vector<int> owners = ExpectedOwners(zones, shares);
  // Turns the 1-based row and column into an index from 0: in a grid of 16 columns, row 3 and
  // column 2 give 2 x 16 + 1 = 33.
  auto owner = [&](int r, int col) {
    return owners[static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(zones.ncols) +
                  static_cast<std::size_t>(col - 1)];
  };

  // The band: the first to the last row holding own cells.
  int first = -1, last = -1;
  for (int r = 1; r <= zones.nrows; ++r)
    for (int col = 1; col <= zones.ncols; ++col)
      if (owner(r, col) == rank) {
        // Rows are visited in ascending order, so the first hit fixes the start of the band and
        // each later hit moves its end.
        if (first < 0) first = r;
        last = r;
      }
  EXPECT_EQ(d.firstBand, first);
  EXPECT_EQ(d.lastBand, last);
  EXPECT_EQ(o.firstRow, first);
  EXPECT_EQ(o.lastRow, last);

  // Looks at all eight neighbours, diagonals included, and leaves out positions beyond the grid
  // edge, where the owner index would be wrong.
  auto neighbourOfOwn = [&](int r, int col) {
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc) {
        const int rr = r + dr, cc = col + dc;
        if ((dr || dc) && rr >= 1 && rr <= zones.nrows && cc >= 1 && cc <= zones.ncols &&
            owner(rr, cc) == rank)
          return true;
      }
    return false;
  };
  // Mismatches are counted and checked once after the loops, so a wrong grid gives one failure and
  // not one for each cell.
  long wrongOwners = 0, wrongHalo = 0;
  // The loop keeps to the window because a row outside it may have no storage: the strip table
  // test below finds a null row pointer there.
  for (int r = d.WindowFirst(); r <= d.WindowLast(); ++r)
    for (int col = 1; col <= zones.ncols; ++col) {
      const int expected = owner(r, col);
      const double region = expected < 0 ? zones.nodata : expected;
      // A halo cell holds the number of its owner. Own cells, cells without data and cells of
      // others that touch no own cell all hold nodata.
      const double halo =
          expected >= 0 && expected != rank && neighbourOfOwn(r, col) ? expected : zones.nodata;
      wrongOwners += o.partition.MPIRegions[r][col] != region;
      wrongHalo += o.decomposition.MPIHalo[r][col] != halo;
    }
  EXPECT_EQ(wrongOwners, 0);
  EXPECT_EQ(wrongHalo, 0);

  // Every halo cell lies in exactly one receive record of its owner; a record starts and ends at
  // a halo cell of its peer and holds no own cell.
  long uncovered = 0, badRecords = 0;
  for (const halorecord& h : d.receiveList) {
    const int end = h.firstColumn + h.count - 1;
    // The order matters: || stops at the first true test, so the row and the end column are known
    // to be in range before the halo grid is read at the end of the record.
    badRecords += h.count < 1 || h.row < d.WindowFirst() || h.row > d.WindowLast() ||
                  end > zones.ncols || o.decomposition.MPIHalo[h.row][h.firstColumn] != h.peer ||
                  o.decomposition.MPIHalo[h.row][end] != h.peer;
    for (int col = h.firstColumn; col <= end && col <= zones.ncols; ++col)
      badRecords += owner(h.row, col) == rank;
  }
  for (int r = d.WindowFirst(); r <= d.WindowLast(); ++r)
    for (int col = 1; col <= zones.ncols; ++col) {
      // Negative means nodata. Zero is a real peer, process 0, and must be checked.
      if (o.decomposition.MPIHalo[r][col] < 0) continue;
      // The peer has to match as well, so a record of another process that happens to span this
      // column does not count as covering it.
      const long covering = std::count_if(d.receiveList.begin(), d.receiveList.end(), [&](auto& h) {
        return h.row == r && h.firstColumn <= col && col < h.firstColumn + h.count &&
               h.peer == o.decomposition.MPIHalo[r][col];
      });
      // Both 0 and 2 or more are wrong: the cell would be received from nobody, or more than once.
      uncovered += covering != 1;
    }
  EXPECT_EQ(badRecords, 0);
  EXPECT_EQ(uncovered, 0);
  // A process sends to exactly the processes it receives from.
  std::vector<int> from, to;
  for (const halorecord& h : d.receiveList)
    from.push_back(h.peer);
  for (const halorecord& h : d.sendList)
    to.push_back(h.peer);
  // Reduces both lists to sets of peers. The sort must come first, since std::unique drops only
  // adjacent duplicates.
  for (auto* list : {&from, &to}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  // Touching is mutual: if a cell of another process borders one of ours, ours borders one of
  // theirs, so the two sets of peers agree.
  EXPECT_EQ(from, to);
  if (size == 1) {
    EXPECT_TRUE(d.receiveList.empty() && d.sendList.empty());
  }

  const std::vector<std::string> lines = d.diag.Lines();
  if (rank == 0) {
    EXPECT_TRUE(HasLine(lines, 4,
                        "MPI regular cells: " + std::to_string(zones.ValidCells()) +
                            "\nMPI river cells: 0"));
    // The loop below finds a line for each process; this count rules out additional ones.
    EXPECT_EQ(CountLinesWith(lines, "MPI num cells: "), static_cast<std::size_t>(size));
    EXPECT_EQ(CountLinesWith(lines, "MPI performance weight: "), static_cast<std::size_t>(size));
    for (int p = 0; p < size; ++p)
      EXPECT_TRUE(HasLine(lines, 4,
                          "MPI num cells: " + std::to_string(shares[static_cast<std::size_t>(p)]) +
                              " for instance: " + std::to_string(p)))
          << p;
    // The search text also matches the "received" lines, one for each process, so a total of size
    // leaves no room for a line about an own measurement.
    EXPECT_EQ(CountLinesWith(lines, "MPI wtime: "), static_cast<std::size_t>(size))
        << "only the received times, no benchmark";
  }
}

INSTANTIATE_TEST_SUITE_P(Decomposition, Shares, ::testing::ValuesIn(kShareCases));

TEST(Decomposition, EqualTimesGiveEqualWeightsAndTheTimesAreReported) {
  const int size = px::Size();
  Decomposition d(SmallBasin(), Same("2.5\n"));
  ASSERT_EQ(d.Run(), 0);
  const std::vector<std::string> lines = d.diag.Lines();
  if (px::Rank() != 0) return;
  for (int p = 0; p < size; ++p) {
    EXPECT_TRUE(HasLine(lines, 4, "received MPI wtime: 2.5 for instance: " + std::to_string(p)));
    // Equal times cancel out, so the weight is 1 / size whatever the time: 0.25 each with four
    // processes.
    EXPECT_TRUE(HasLine(lines, 4,
                        "MPI performance weight: " + Text(1.0 / size) +
                            " for instance: " + std::to_string(p)));
  }
}

// Halo cell of the peer, nodata, halo cells of the peer in one row: one record over all.
TEST(Decomposition, AReceiveRecordStretchesOverAGapOfTheSamePeer) {
  // Process 1 (with two processes) owns row 1, process 0 row 2.
  Decomposition d(PaddedZones({"xx.xxx", "xxxxx"}, 14), Same("1"));
  ASSERT_EQ(d.Run(), 0);
  // The decomposition still has to succeed for other process counts; the records below are worked
  // out for two, with 5 cells each.
  if (px::Size() != 2) return;
  // Turns each record into {row, first column, count, peer}, which GoogleTest can compare and
  // print.
  auto fields = [](const std::vector<halorecord>& list) {
    std::vector<std::vector<int>> out;
    for (const halorecord& h : list)
      out.push_back({h.row, h.firstColumn, h.count, h.peer});
    return out;
  };
  using Records = std::vector<std::vector<int>>;
  if (px::Rank() == 0) {
    // Columns 1 to 6 of row 1 make one record of 6 although column 3 has no data. What one process
    // receives, the other sends: the lists of the two branches mirror each other with the peer
    // swapped.
    EXPECT_EQ(fields(d.receiveList), (Records{{1, 1, 6, 1}}));
    EXPECT_EQ(fields(d.sendList), (Records{{2, 1, 5, 1}}));
  } else {
    EXPECT_EQ(fields(d.receiveList), (Records{{2, 1, 5, 0}}));
    EXPECT_EQ(fields(d.sendList), (Records{{1, 1, 6, 0}}));
  }
}

// The strip table: process 0 holds the run-length code of the owners of every row, the others
// their own runs.
TEST(Decomposition, StripTableOfTheOwnersAndOfTheOwnRuns) {
  // With three processes: process 2 owns row 1, process 1 the first run of row 2, process 0
  // the rest.
  Decomposition d(PaddedZones({"..xxxx", "xxxx.xx", ".xx"}, 14), Same("1"));
  ASSERT_EQ(d.Run(), 0);
  if (px::Size() != 3) return;
  const double n = -9999.0;
  using Row = std::vector<double>;
  // Takes columns 0 to 10 of the table row; column 0 is in use too.
  auto row = [&](int r) {
    return Row(d.defaults->partition.MPIHelper[r], d.defaults->partition.MPIHelper[r] + 11);
  };
  switch (px::Rank()) {
  case 0:
    // Column 0 is the number of empty cells before the first run, then come pairs of owner or
    // nodata and length, and zeros fill the rest. Here 2 empty cells, 4 of process 2 and 8 empty
    // ones make the 14 columns.
    EXPECT_EQ(row(1), (Row{2, 2, 4, n, 8, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(row(2), (Row{0, 1, 4, n, 1, 0, 2, n, 7, 0, 0}));
    EXPECT_EQ(row(3), (Row{1, 0, 2, n, 11, 0, 0, 0, 0, 0, 0}));
    break;
  case 1:
    EXPECT_EQ(row(1), Row(11, 0.0));
    // Own runs have another layout: from column 1 on, pairs of first column and length. The 1 here
    // is a column, while the same 1 in this row on process 0 is an owner.
    EXPECT_EQ(row(2), (Row{0, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(row(3), Row(11, 0.0));
    break;
  case 2:
    // The run of process 2 starts at column 3, after the two empty cells, and is 4 long.
    EXPECT_EQ(row(1), (Row{0, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(row(2), Row(11, 0.0));
    EXPECT_EQ(d.defaults->partition.MPIHelper[3], nullptr) << "row 3 lies outside the window";
    break;
  }
}

// Code and message depend on the process count, since some cases fail only with several processes.
// An expected code of 0 means that the run must succeed, and the message is then not looked at.
struct FailureCase {
  const char* name;
  ZoneFixture (*zones)();
  std::function<SpeedFiles(int size)> speedFiles;
  std::function<int(int size)> code;
  std::function<std::string(int size)> message; // on process 0
  bool fillTable = false;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

ZoneFixture NoCells() {
  return ZoneFixture::FromRows({"....", "....", "...."});
}
ZoneFixture TwoCells() {
  return PaddedZones({"", ".x", "...x"}, 10);
}
// Row 4 has three runs and three gaps: seven pairs with the ending one, for room of three.
ZoneFixture TooManyStrips() {
  // The grid must stay 6 columns wide, so it is not padded: seven pairs need 14 columns, and a
  // wider grid could hold them.
  return ZoneFixture::FromRows({"xxxxxx", "xxxxxx", "xxxxxx", "x.x.x.", "xxxxxx"});
}

// Puts the bad content on the highest process. With more than one process, process 0 then has a
// good file itself and must learn of the failure from another.
SpeedFiles LastProcessWrites(int size, const std::string& content) {
  SpeedFiles files = Same("1");
  files[static_cast<std::size_t>(size - 1)] = content;
  return files;
}

// With a single process the message also quotes what the file holds. With several, process 0 names
// the process concerned but not the content, so the second argument goes unused.
std::string NoNumber(int size, const std::string& found) {
  const std::string rule = "; it must hold one number, the time of ";
  if (size == 1)
    return "MPI-Regions: MpiSpeedFactor.dat of process 0 holds no number (" + found + ")" + rule +
           "this process (a larger number gives fewer cells), or be removed so that the "
           "benchmark runs";
  return "MPI-Regions: MpiSpeedFactor.dat of process " + std::to_string(size - 1) +
         " holds no number" + rule +
         "that process (a larger number gives fewer cells), or be removed so that the benchmark "
         "runs";
}

const FailureCase kFailureCases[] = {
    {"no valid cell", NoCells, [](int) { return Same("1"); }, [](int) { return 121; },
     [](int) {
       return std::string("MPI-Regions: the zone grid zones.asc holds no cell with data (every "
                          "value is the nodata value -9999 or less); there is nothing to compute");
     }},
    {"more processes than cells", TwoCells, [](int) { return Same("1"); },
     [](int size) { return size > 2 ? 121 : 0; },
     [](int size) {
       return "MPI-Regions: the zone grid zones.asc holds 2 cells with data, fewer than the " +
              std::to_string(size) +
              " processes of the run; every process needs at least one cell: run with at most 2 "
              "processes";
     }},
    {"a speed file with a word", SmallBasin,
     [](int size) { return LastProcessWrites(size, "fast 1.0\n"); }, [](int) { return 122; },
     [](int size) { return NoNumber(size, "it begins with \"fast\""); }},
    {"an empty speed file", SmallBasin, [](int size) { return LastProcessWrites(size, " \n"); },
     [](int) { return 122; }, [](int size) { return NoNumber(size, "it is empty"); }},
    {"a speed file holding nan", SmallBasin,
     [](int size) { return LastProcessWrites(size, "nan"); }, [](int) { return 122; },
     [](int size) { return NoNumber(size, "it begins with \"nan\""); }},
    {"a row with more strips than the table holds", TooManyStrips, [](int) { return Same("1"); },
     // One process exchanges nothing and needs no table.
     [](int size) { return size > 1 ? 120 : 0; },
     [](int) {
       return std::string("MPI-Regions: to much strips to be stored in a grid row in row 4: the "
                          "grid has too few columns for the table of cell runs that the "
                          "processes exchange; the runs of row 4 (process 0) need 14 columns, "
                          "the grid has 6 (one process needs no such table)");
     }},
    {"no free grid-table entry", SmallBasin, [](int) { return Same("1"); }, [](int) { return 12; },
     [](int) {
       return std::string("when trying to create MPI-Regions: no free grid found in memory (at "
                          "position 1000)");
     },
     true},
};

class Failures : public ::testing::TestWithParam<FailureCase> {};

// A failure found by one process stops all of them with the same code; process 0 names it.
TEST_P(Failures, StopEveryProcessWithTheSameCode) {
  const FailureCase& c = GetParam();
  const int size = px::Size();
  Decomposition d(c.zones(), c.speedFiles(size));
  // Occupies the entries from 2 up to the limit, so that the first grid the decomposition wants to
  // register finds no place.
  if (c.fillTable)
    for (int index = 2; index < kGridTableLimit; ++index)
      d.defaults->RegisterGrid(index, "taken.asc", nullptr, nullptr, 1, "taken", 0, 1, 1);
  const int expected = c.code(size);
  // Checked on every process, including those whose own input is in order.
  EXPECT_EQ(d.Run(), expected);
  const std::vector<std::string> lines = d.diag.Lines();
  if (px::Rank() == 0 && expected != 0) {
    EXPECT_TRUE(HasLine(lines, 0, c.message(size))) << ::testing::PrintToString(lines);
  }
}

INSTANTIATE_TEST_SUITE_P(Decomposition, Failures, ::testing::ValuesIn(kFailureCases));

// Without speed files every process times the benchmark; the shares follow the times.
TEST(Decomposition, WithoutSpeedFilesEveryProcessRunsTheBenchmark) {
  const int size = px::Size();
  const ZoneFixture zones = SmallBasin();
  Decomposition d(zones);
  ASSERT_EQ(d.Run(), 0);
  // Measured times differ from run to run, so exact shares cannot be expected. What must hold is
  // that each process has at least one cell and that the counts add up to all valid cells.
  long sum = 0;
  for (long count : d.counts) {
    EXPECT_GE(count, 1);
    sum += count;
  }
  EXPECT_EQ(sum, zones.ValidCells());
  const std::vector<std::string> lines = d.diag.Lines();
  if (px::Rank() == 0) {
    EXPECT_EQ(CountLinesWith(lines, "received MPI wtime: "), static_cast<std::size_t>(size));
    // The leading quote is the one that opens the description in the diagnostics line. It keeps
    // the "received" lines out, which have another word before "MPI".
    EXPECT_EQ(CountLinesWith(lines, "\"MPI wtime: "), 1u) << "the own time of process 0";
  }
}

} // namespace
