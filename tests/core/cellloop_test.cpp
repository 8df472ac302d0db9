// The one cell loop: which cells it visits, which failure leaves it, and sums that do not depend
// on the thread count.
#include "core/cellloop.h"

#include "tests/support/diagcapture.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using torrix::CellSpan;
using torrix::test::DiagCapture;
using torrix::test::ThrownCode;

// Sets the thread count for the scope of a case.
class Threads {
public:
  explicit Threads(int n) : saved_(omp_get_max_threads()) { omp_set_num_threads(n); }
  ~Threads() { omp_set_num_threads(saved_); }

private:
  int saved_;
};

// A grid of rows x cols with ragged column ranges, rows without cells, ownership shared between
// processes 0 and 1 by a diagonal pattern, and one row without an owner row.
struct Grid {
  Grid(int rows, int cols) : rows(rows), cols(cols) {
    ranges.resize(static_cast<std::size_t>(rows) + 1);
    ownerRows.assign(static_cast<std::size_t>(rows) + 1, std::vector<double>(cols + 1, 0.0));
    owners.assign(static_cast<std::size_t>(rows) + 1, nullptr);
    counts.assign(static_cast<std::size_t>(rows) + 1, std::vector<int>(cols + 1, 0));
    for (int r = 1; r <= rows; ++r) {
      // Every seventh row holds no cell; the others start and end at columns that vary, one
      // range reaching past the grid (clipped) and one starting at column 0 (clipped).
      if (r % 7 == 0)
        ranges[r] = {0, -1};
      else
        ranges[r] = {r % 5, cols - r % 3 + (r == 2 ? 4 : 0)};
      for (int c = 1; c <= cols; ++c)
        ownerRows[r][c] = (r + c) % 3 == 0 ? 1.0 : 0.0;
      owners[r] = r == 4 ? nullptr : ownerRows[r].data();
    }
  }
  CellSpan Span(bool withOwners, double process = 0.0) {
    CellSpan s;
    s.firstRow = 1;
    s.lastRow = rows;
    s.ncols = cols;
    s.ranges = ranges.data();
    s.owners = withOwners ? owners.data() : nullptr;
    s.process = process;
    return s;
  }
  // The cells a loop must visit, by the rule written out cell by cell.
  bool Visited(int r, int c, bool withOwners, double process) const {
    if (r % 7 == 0) return false;
    const int first = std::max(r % 5, 1), last = std::min(cols - r % 3 + (r == 2 ? 4 : 0), cols);
    if (c < first || c > last) return false;
    if (!withOwners) return true;
    return r != 4 && ownerRows[r][c] == process;
  }

  int rows, cols;
  std::vector<torrix::ColumnRange> ranges;
  std::vector<std::vector<double>> ownerRows;
  std::vector<double*> owners;
  std::vector<std::vector<int>> counts;
};

// Loops below the threshold run on one thread, loops above it on several; both must behave alike.
struct Size {
  int rows, cols, threads;
};
constexpr Size kSizes[] = {{12, 9, 4}, {210, 120, 1}, {210, 120, 4}, {210, 120, 8}};

TEST(CellLoop, VisitsEachCellOfTheSpanOnce) {
  for (const Size& size : kSizes)
    for (const bool withOwners : {false, true})
      for (const double process : {0.0, 1.0}) {
        SCOPED_TRACE(testing::Message()
                     << size.rows << "x" << size.cols << ", " << size.threads << " threads, owners "
                     << withOwners << ", process " << process);
        Threads threads(size.threads);
        Grid g(size.rows, size.cols);
        EXPECT_EQ(torrix::RunsInParallel(g.Span(withOwners, process)), size.rows > 100);
        std::vector<std::vector<int>>& counts = g.counts;
        torrix::ForEachCell(g.Span(withOwners, process),
                            [&counts](int r, int c) { ++counts[r][c]; });
        int wrong = 0;
        for (int r = 0; r <= g.rows; ++r)
          for (int c = 0; c <= g.cols; ++c)
            wrong += counts[r][c] != (r > 0 && c > 0 && g.Visited(r, c, withOwners, process));
        EXPECT_EQ(wrong, 0);
      }
}

TEST(CellLoop, RowFormHandsTheClippedColumnsOfRowsWithCells) {
  for (const Size& size : kSizes) {
    SCOPED_TRACE(testing::Message() << size.rows << "x" << size.cols << ", " << size.threads);
    Threads threads(size.threads);
    Grid g(size.rows, size.cols);
    std::vector<torrix::ColumnRange> seen(static_cast<std::size_t>(g.rows) + 1, {-5, -5});
    torrix::ForEachRow(g.Span(true), [&seen](int r, int first, int last) {
      seen[r] = {first, last};
    });
    for (int r = 1; r <= g.rows; ++r) {
      const torrix::ColumnRange expected =
          r % 7 == 0 ? torrix::ColumnRange{-5, -5}
                     : torrix::ColumnRange{std::max(r % 5, 1), r == 2 ? g.cols : g.cols - r % 3};
      EXPECT_EQ(seen[r], expected) << "row " << r;
    }
  }
}

// Failing cells of a case: (row, column, what is thrown: an int code, or 0 for a runtime_error
// and -1 for a bad_alloc).
struct Throw {
  int row, column, code;
};
struct FailureCase {
  const char* name;
  std::vector<Throw> throws;
  int expectedCode;
  std::vector<std::string> expectedFatal;
};

TEST(CellLoop, TheFailureOfTheLowestCellLeavesTheLoopWhateverTheThreads) {
  const std::vector<FailureCase> cases = {
      {"int codes: the lowest row, then the lowest column",
       {{150, 3, 11}, {40, 70, 12}, {40, 20, 13}, {199, 1, 14}, {41, 1, 15}},
       13,
       {}},
      {"other exceptions become 103 and name their cell",
       {{150, 3, 11}, {5, 9, 0}, {6, 1, 12}},
       103,
       {DiagCapture::Line(0,
                          "unexpected exception in the cell loop at row 5, column 9: bad cell")}},
      {"an int code before another exception wins without a message",
       {{5, 9, 21}, {5, 10, 0}, {60, 60, -1}},
       21,
       {}},
  };
  for (const FailureCase& failureCase : cases)
    for (const Size& size : kSizes) {
      if (size.rows < 200) continue;
      for (int repeat = 0; repeat < 3; ++repeat) {
        SCOPED_TRACE(testing::Message() << failureCase.name << ", " << size.threads << " threads");
        Threads threads(size.threads);
        Grid g(size.rows, size.cols);
        DiagCapture diag;
        CellSpan span = g.Span(false);
        span.log = diag.Stream();
        const std::vector<Throw>& throws = failureCase.throws;
        const int code = ThrownCode([&] {
          torrix::ForEachCell(span, [&throws](int r, int c) {
            for (const Throw& t : throws)
              if (t.row == r && t.column == c) {
                if (t.code > 0) throw t.code;
                if (t.code == 0) throw std::runtime_error("bad cell");
                throw std::bad_alloc();
              }
          });
        });
        EXPECT_EQ(code, failureCase.expectedCode);
        EXPECT_EQ(diag.Lines(0), failureCase.expectedFatal);
      }
    }
}

TEST(CellLoop, RowFormFailureNamesItsRow) {
  Threads threads(4);
  Grid g(210, 120);
  DiagCapture diag;
  CellSpan span = g.Span(false);
  span.log = diag.Stream();
  const int code = ThrownCode([&] {
    torrix::ForEachRow(span, [](int r, int, int) {
      if (r == 90) throw 7;
      if (r == 30) throw std::bad_alloc();
    });
  });
  EXPECT_EQ(code, torrix::kOtherFailureCode);
  EXPECT_EQ(diag.Lines(0), (std::vector<std::string>{DiagCapture::Line(
                               0, "unexpected exception in the cell loop at row 30: " +
                                      std::string(std::bad_alloc().what()))}));
}

TEST(CellLoop, OwnershipKeepsAFailingCellOfAnotherProcessOutOfTheLoop) {
  Threads threads(4);
  Grid g(210, 120);
  // (3, 3) belongs to process 1, (3, 4) to process 0.
  const int code = ThrownCode([&] {
    torrix::ForEachCell(g.Span(true, 0.0), [](int r, int c) {
      if (r == 3 && c == 3) throw 5;
      if (r == 3 && c == 4) throw 6;
    });
  });
  EXPECT_EQ(code, 6);
}

TEST(CellLoop, RowSumsAddInRowOrderWhateverTheThreads) {
  // The first row adds 1e16, every later row 1. Added in row order, each 1 is lost to rounding
  // (the spacing of doubles at 1e16 is 2), so the sum is exactly 1e16; any other grouping of
  // the rows (a thread's rows summed apart first) gives 1e16 plus the count of a group.
  for (const Size& size : kSizes) {
    SCOPED_TRACE(testing::Message() << size.rows << "x" << size.cols << ", " << size.threads);
    Threads threads(size.threads);
    Grid g(size.rows, size.cols);
    CellSpan span = g.Span(false);
    span.ranges = nullptr;
    const double sum =
        torrix::SumOverRows(span, 0.0, [](int r, int, int) { return r == 1 ? 1e16 : 1.0; });
    EXPECT_EQ(sum, 1e16);
    const long cells = torrix::SumOverRows(g.Span(false), 0L, [](int, int first, int last) {
      return static_cast<long>(last - first + 1);
    });
    long expected = 0;
    for (int r = 1; r <= g.rows; ++r)
      for (int c = 1; c <= g.cols; ++c)
        expected += g.Visited(r, c, false, 0.0);
    EXPECT_EQ(cells, expected);
  }
}

// Lanes: each target takes the rows with cells once, in row order, with their clipped columns,
// however many threads run the lanes; the failure of the lowest row leaves the loop.
TEST(CellLoop, LanesTakeTheirRowsInRowOrderWhateverTheThreads) {
  for (const Size& size : kSizes)
    for (const int lanes : {1, 3, 9}) {
      SCOPED_TRACE(testing::Message() << size.rows << "x" << size.cols << ", " << size.threads
                                      << " threads, " << lanes << " lanes");
      Threads threads(size.threads);
      Grid g(size.rows, size.cols);
      // Per lane the rows in the order taken, and a sum that rounding makes order-dependent:
      // 1e16 first, then 1 per row, which row order loses entirely.
      std::vector<std::vector<torrix::ColumnRange>> taken(static_cast<std::size_t>(lanes));
      std::vector<std::vector<int>> order(static_cast<std::size_t>(lanes));
      std::vector<double> sums(static_cast<std::size_t>(lanes), 0.0);
      torrix::ForEachLaneInRowOrder(g.Span(true), lanes, [&](int lane, int r, int first, int last) {
        const std::size_t l = static_cast<std::size_t>(lane);
        order[l].push_back(r);
        taken[l].push_back({first, last});
        sums[l] += order[l].size() == 1 ? 1e16 : 1.0;
      });
      std::vector<int> expectedOrder;
      std::vector<torrix::ColumnRange> expectedColumns;
      for (int r = 1; r <= g.rows; ++r) {
        if (r % 7 == 0) continue;
        expectedOrder.push_back(r);
        expectedColumns.push_back({std::max(r % 5, 1), r == 2 ? g.cols : g.cols - r % 3});
      }
      for (int lane = 0; lane < lanes; ++lane) {
        EXPECT_EQ(order[static_cast<std::size_t>(lane)], expectedOrder) << "lane " << lane;
        EXPECT_EQ(taken[static_cast<std::size_t>(lane)], expectedColumns) << "lane " << lane;
        EXPECT_EQ(sums[static_cast<std::size_t>(lane)], 1e16) << "lane " << lane;
      }
    }

  Threads threads(4);
  Grid g(210, 120);
  DiagCapture diag;
  CellSpan span = g.Span(false);
  span.log = diag.Stream();
  std::vector<int> lastRow(5, 0);
  const int code = ThrownCode([&] {
    torrix::ForEachLaneInRowOrder(span, 5, [&lastRow](int lane, int r, int, int) {
      lastRow[static_cast<std::size_t>(lane)] = r;
      if (lane == 1 && r == 150) throw 31;
      if (lane == 3 && r == 60) throw 32;
      if (lane == 4 && r == 61) throw std::runtime_error("lost table");
    });
  });
  EXPECT_EQ(code, 32);
  EXPECT_TRUE(diag.Lines(0).empty());
  // A failing lane stops; the others run to the end.
  EXPECT_EQ(lastRow, (std::vector<int>{209, 150, 209, 60, 61}));
}

// Bands: each thread's own rows are consecutive and hold an equal share of the cells (the same
// bands for the same span), and every row goes to exactly one thread, whether the team is smaller
// or larger than the count of bands, or a thread's band runs out and it takes the others' rows.
TEST(CellLoop, RowBandsShareTheCellsAndHandEachRowOnce) {
  // Widths 10, 10, 10, 10, 0, 0, 10, 10, 10, 10: four bands of 20 cells, the rows without cells
  // in the band before the next cell.
  std::vector<torrix::ColumnRange> ranges(11, {1, 10});
  ranges[5] = ranges[6] = {3, 2};
  CellSpan span;
  span.firstRow = 1;
  span.lastRow = 10;
  span.ncols = 10;
  span.ranges = ranges.data();
  // A thread's own band: the rows it gets while its cursor stays on it (fresh bands for each
  // thread, so that no other has taken from it).
  std::vector<std::vector<int>> own(4);
  for (int t = 0; t < 4; ++t) {
    torrix::RowBands bands(span, 4);
    for (int cursor = -1, row = 0; bands.Next(t, cursor, row) && cursor == t;)
      own[static_cast<std::size_t>(t)].push_back(row);
  }
  EXPECT_EQ(own, (std::vector<std::vector<int>>{{1, 2}, {3, 4}, {5, 6, 7, 8}, {9, 10}}));
  // Round by round each thread asks once; the rows left when a band runs out go to the others.
  torrix::RowBands bands(span, 4);
  std::vector<int> cursor(4, -1), order;
  for (bool left = true; left;) {
    left = false;
    for (int t = 0; t < 4; ++t) {
      int row = 0;
      if (!bands.Next(t, cursor[static_cast<std::size_t>(t)], row)) continue;
      left = true;
      order.push_back(row);
    }
  }
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  // One thread alone takes every row in row order; so does a span without cells.
  for (const bool withCells : {true, false}) {
    std::vector<torrix::ColumnRange> none(11, {4, 3});
    span.ranges = withCells ? ranges.data() : none.data();
    torrix::RowBands single(span, 6);
    std::vector<int> taken;
    for (int c = -1, row = 0; single.Next(0, c, row);)
      taken.push_back(row);
    EXPECT_EQ(taken, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10})) << withCells;
  }
  span.firstRow = 11;
  torrix::RowBands empty(span, 3);
  int c = -1, row = 0;
  EXPECT_FALSE(empty.Next(2, c, row));

  // Real threads, teams smaller and larger than the count of bands.
  Grid g(210, 120);
  for (const auto& [team, count] : std::vector<std::pair<int, int>>{{3, 8}, {8, 8}, {8, 3}}) {
    SCOPED_TRACE(testing::Message() << team << " threads, " << count << " bands");
    torrix::RowBands shared(g.Span(false), count);
    std::vector<int> times(static_cast<std::size_t>(g.rows) + 2, 0);
#pragma omp parallel num_threads(team)
    {
      int cursor = -1, next = 0;
      while (shared.Next(omp_get_thread_num(), cursor, next)) {
#pragma omp atomic
        ++times[static_cast<std::size_t>(next)];
      }
    }
    for (int r = 0; r <= g.rows + 1; ++r)
      EXPECT_EQ(times[static_cast<std::size_t>(r)], r >= 1 && r <= g.rows ? 1 : 0) << "row " << r;
  }
}

TEST(CellLoop, EmptySpansVisitNothing) {
  CellSpan span;
  span.firstRow = 5;
  span.lastRow = 4;
  span.ncols = 10;
  int visits = 0;
  torrix::ForEachCell(span, [&visits](int, int) { ++visits; });
  EXPECT_EQ(visits, 0);
  EXPECT_EQ(torrix::SumOverRows(span, 2.5, [](int, int, int) { return 1.0; }), 2.5);
}

} // namespace
