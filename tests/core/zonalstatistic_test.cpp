// Statistics tables: golden files of every kind (basin mean, all zones, listed zones, sums) and
// precision, the buffer that writes itself when full, the registry, the parallel accumulation,
// and the goodness-of-fit blocks of the routing's table against an independent Nash-Sutcliffe
// computation.
#include "core/zonalstatistic.h"

#include "core/columnranges.h"
#include "core/diagstream.h"
#include "core/memory_handling.h"
#include "core/statisticsregistry.h"
#include "tests/support/diagcapture.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torrix::test::DataFile;
using torrix::test::DiagCapture;
using torrix::test::ReadFile;
using torrix::test::ScratchDir;
using torrix::test::ThrownCode;

// Marks a missing value in the zone grids and weights below. Loops keep a cell with "> kNodata",
// so the codes of real zones have to lie above -9999.
constexpr double kNodata = -9999.0;

// Three zones, codes 3, 7 and 12, on 2 x 4 cells:
//   3  3  7  7
//   7  7 12 12
// with relative cell areas 1 except 0.5 at (1, 2) and none (-9999) at (2, 4).
struct SmallBasin {
  // Declared before weights because members are initialised in declaration order and the
  // initialiser of weights already calls AllocMatrix on it.
  memory_handling memory;
  double** weights = memory.AllocMatrix(1, 2, 1, 4, 2);
  // Records are indexed from 1 to match the zone numbers in zoneOf; the table gets the whole array
  // together with the count 3. It writes its sums into these records, so the basin has to outlive
  // the table.
  std::vector<zonerecord> zones = std::vector<zonerecord>(4);
  // Row 0 and column 0 are padding, so that the same 1-based r and c address this array and
  // weights.
  int zoneOf[3][5] = {{0}, {0, 1, 1, 2, 2}, {0, 2, 2, 3, 3}};

  SmallBasin() {
    const double codes[4] = {1, 3, 7, 12};
    // Shares count cells and ignore the relative areas: 2 of 8 cells give 0.25, 4 of 8 give 0.5.
    const double shares[4] = {0.08, 0.25, 0.5, 0.25};
    for (int i = 0; i < 4; ++i) {
      zones[i].zonenwert = codes[i];
      zones[i].rel = shares[i];
    }
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 4; ++c)
        weights[r][c] = 1.0;
    weights[1][2] = 0.5;
    weights[2][4] = kNodata;
  }
  // The bounds repeat those given to AllocMatrix. The body runs before the members are destroyed,
  // so memory still exists here.
  ~SmallBasin() { memory.FreeMatrix(weights, 1, 2, 1, 4); }

  // One step k: every cell adds r + c / 2 + k / 4, except zone 12 in step 2 (no cells).
  void Step(zonalstatistic& table, int k) {
    // Sums start afresh in each step; the zone records would otherwise carry the previous step's
    // cells into this one.
    table.ResetSums();
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 4; ++c) {
        // Leaves zone 12 without a single value in step 2, so the tables also have to cope with a
        // zone whose count is 0.
        if (zoneOf[r][c] == 3 && k == 2) continue;
        table.AddValue(r, c, zoneOf[r][c], r + 0.5 * c + 0.25 * k, 1.0);
      }
    // Closes the step after its last AddValue. The step number k doubles as the hour of the date,
    // which lets a row be recognised by its date.
    table.MPIReduce(2005, 1, 1, k, 1);
  }
};

// The error flag travels with the table because the constructor reports through a pointer and does
// not throw for a bad code or list.
struct Table {
  int err = -1;
  std::unique_ptr<zonalstatistic> table;
};

// Builds a table on the small basin. The listed zones go in as an array whose first element is
// their number: {7, 12} becomes {2, 7, 12} and an empty list becomes {0}.
Table Make(DiagCapture& diag, SmallBasin& basin, int code, int precision, const std::string& file,
           std::vector<int> list = {}) {
  list.insert(list.begin(), static_cast<int>(list.size()));
  Table t;
  // The count passed at the end leaves out the leading element, so {2, 7, 12} is announced as 2
  // codes.
  t.table = std::make_unique<zonalstatistic>(&t.err, diag.Stream(), nullptr, 0, basin.weights, 2, 4,
                                             basin.zones.data(), 3, code, precision, file, "",
                                             static_cast<int>(list.size()) - 1, list.data());
  return t;
}

// Runs each table through its whole life (construct, header, six steps, Free) and compares the
// file character by character with the stored one. A deliberate change of layout or rounding
// therefore needs new golden files.
TEST(ZonalStatistic, GoldenTablesOfEveryKind) {
  struct Case {
    const char* golden;
    // The thousands give the kind and the rest the steps per row: 2003 is zone means with one row
    // for 3 steps. The steps per row used here are 1, 2 and 3, which all divide the six steps run
    // below.
    int code;
    int precision;
    std::vector<int> list;
  } cases[] = {
      {"basin_mean.txt", 1001, 3, {}},     {"zones_mean_every3.txt", 2003, 2, {}},
      {"basin_sum.txt", 3002, 99, {}},     {"zones_step_means.txt", 4001, 4, {}},
      {"zones_sum_of_3.txt", 4003, 4, {}}, {"listed_mean.txt", 5002, 7, {7, 12}},
      {"listed_sum.txt", 6001, 2, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    DiagCapture diag;
    SmallBasin basin;
    ScratchDir dir("zonalstat");
    Table t = Make(diag, basin, c.code, c.precision, dir.File("table.txt"), c.list);
    ASSERT_EQ(t.err, 0);
    // WriteHeader returns the index of the registry record it took, and -1 when it took none; the
    // file is written either way.
    EXPECT_EQ(t.table->WriteHeader("snow_model", "snow melt", nullptr, 0), -1); // no registry
    for (int k = 1; k <= 6; ++k)
      basin.Step(*t.table, k);
    // Rows wait in the buffer until it is full or flushed, so the file is complete only after Free
    // and must not be read earlier.
    t.table->Free();
    EXPECT_EQ(ReadFile(dir.File("table.txt")),
              ReadFile(DataFile("statistics/" + std::string(c.golden))));
    // The zone code and the share of every zone stay as the ranking made them.
    EXPECT_EQ(basin.zones[2].zonenwert, 7.0);
    // Steps fill the same records that hold code and share, so this guards against the summing
    // overwriting them.
    EXPECT_EQ(basin.zones[2].rel, 0.5);
  }
}

TEST(ZonalStatistic, SwitchedOffOrWithoutRowsWritesNothing) {
  // 1000 is the upper edge of the codes that mean no table; 0 and a negative code check that
  // nothing below it is taken for a kind.
  for (int code : {1000, 0, -5}) {
    DiagCapture diag;
    SmallBasin basin;
    ScratchDir dir("zonalstat");
    Table t = Make(diag, basin, code, 3, dir.File("table.txt"));
    // Switched off is not an error: err is 0 and Valid() is true, and only Kind() at -1 tells it
    // from a table that writes. A failed construction also has kind -1 but err 1.
    EXPECT_EQ(t.err, 0);
    EXPECT_TRUE(t.table->Valid());
    EXPECT_EQ(t.table->Kind(), -1);
    std::vector<statisticsregistry> registry(kStatisticsRegistryRecords);
    EXPECT_EQ(t.table->WriteHeader("a", "b", registry.data(), kStatisticsRegistryCapacity), -1);
    basin.Step(*t.table, 1);
    EXPECT_EQ(basin.zones[1].n, 0.0); // AddValue did nothing
    // Callers need not ask whether a table is switched on: flushing and freeing one that never
    // opened a file must pass without effect.
    t.table->FlushBuffers();
    t.table->Free();
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    EXPECT_TRUE(diag.Lines().empty());
    // The registry had free records on offer, yet none may be taken, since a reader would then
    // find a table without values.
    EXPECT_EQ(registry[0].currentValues, nullptr);
  }
  // Steps per row 0: the step counter never equals it, so the file keeps its header only.
  DiagCapture diag;
  SmallBasin basin;
  ScratchDir dir("zonalstat");
  // Code 3000 is kind 3 with 0 steps per row. Unlike 1000 it lies above the limit, so the table is
  // on and does write its header.
  Table t = Make(diag, basin, 3000, 3, dir.File("table.txt"));
  t.table->WriteHeader("a", "b", nullptr, 0);
  for (int k = 1; k <= 6; ++k)
    basin.Step(*t.table, k);
  t.table->Free();
  EXPECT_EQ(ReadFile(dir.File("table.txt")), "YY\tMM\tDD\tHH\ttot_average\na_submodel:b\n"
                                             "--\t--\t--\t--\t1.0000\n");
}

// Fills the buffer to one row below its capacity, checks that nothing has reached the file, then
// stores one more row and expects the whole buffer on disk without a call to FlushBuffers.
TEST(ZonalStatistic, BufferWritesItselfWhenItsLastRowIsStored) {
  DiagCapture diag;
  SmallBasin basin;
  ScratchDir dir("zonalstat");
  Table t = Make(diag, basin, 1001, 2, dir.File("table.txt"));
  // The division rounds down: 43690 rows of 48 bytes take 2097120 bytes, and one more would not
  // fit. The loop bounds and line counts below rest on this number.
  ASSERT_EQ(t.table->Capacity(), 43690); // 2097152 / (8 x 2 + 32)
  t.table->WriteHeader("a", "b", nullptr, 0);
  const std::string header = ReadFile(dir.File("table.txt"));
  // Counts what is on disk, not what is buffered, by reading the file anew at each call.
  auto lines = [&] {
    const std::string text = ReadFile(dir.File("table.txt"));
    return std::count(text.begin(), text.end(), '\n');
  };
  // Stops at 43689 rows. These rows share hour 1, while the row that fills the buffer has hour 2
  // and so can be told apart at the end of the file.
  for (long row = 1; row < 43690; ++row) {
    t.table->ResetSums();
    t.table->AddValue(1, 1, 1, 2.5, 1.0);
    t.table->MPIReduce(2005, 1, 1, 1, 1);
  }
  EXPECT_EQ(t.table->RowsBuffered(), 43689);
  // Only the three header lines are there; they do not wait in the buffer as the rows do.
  EXPECT_EQ(lines(), 3);
  t.table->ResetSums();
  t.table->AddValue(1, 1, 1, 2.5, 1.0);
  t.table->MPIReduce(2005, 1, 1, 2, 1);
  // The write happens as the last free row is taken, not when a further row finds no room, so the
  // count is back at 0 straight away.
  EXPECT_EQ(t.table->RowsBuffered(), 0);
  EXPECT_EQ(lines(), 3 + 43690);
  const std::string text = ReadFile(dir.File("table.txt"));
  const std::string lastRow = "\n2005\t 1\t 1\t 2\t2.50\n";
  EXPECT_EQ(text.substr(text.size() - lastRow.size()), lastRow);
  // rows x 8 x (1 value + 4)
  EXPECT_EQ(diag.Lines().back(), DiagCapture::Line(4, "write " + dir.File("table.txt") +
                                                          "(1747600 of 2097152 buffer-bytes)"));
  t.table->Free(); // nothing left to write
  EXPECT_EQ(lines(), 3 + 43690);
}

// Code 3 exists and 8 does not: one unknown code is enough to fail the table, and the message
// names that code. The comparison with a one-element vector also rules out further messages.
TEST(ZonalStatistic, ListedCodeWithoutZoneFailsConstruction) {
  DiagCapture diag;
  SmallBasin basin;
  ScratchDir dir("zonalstat");
  Table t = Make(diag, basin, 5001, 3, dir.File("table.txt"), {3, 8});
  EXPECT_EQ(t.err, 1);
  EXPECT_FALSE(t.table->Valid());
  EXPECT_EQ(diag.Lines(), std::vector<std::string>{DiagCapture::Line(
                              4, "\n\n ------ error ------\n\n there is a code in the output list "
                                 "which no zone exists for (8)")});
  // A table that failed construction may still be asked for its header; it answers -1 and does not
  // end the run.
  EXPECT_EQ(t.table->WriteHeader("a", "b", nullptr, 0), -1);
}

// Kinds end at 6: a code from 7000 on is a mistyped code, and a table that looked like some other
// kind would be taken for it.
TEST(ZonalStatistic, CodeOfNoKindFailsConstruction) {
  // 7000 is the first code past the last kind, 9002 lies further out with steps of its own, and
  // 6999 is the highest code that still counts: 6999 / 1000 is 6 in integer division.
  for (int code : {7000, 9002, 6999}) {
    SCOPED_TRACE(code);
    DiagCapture diag;
    SmallBasin basin;
    // A bare file name will do, as the file is opened in WriteHeader and the one valid table here
    // never calls it.
    Table t = Make(diag, basin, code, 3, "table.txt");
    if (code == 6999) { // kind 6, 999 steps per row
      EXPECT_EQ(t.err, 0);
      EXPECT_EQ(t.table->Kind(), 6);
      continue;
    }
    EXPECT_EQ(t.err, 1);
    EXPECT_FALSE(t.table->Valid());
    EXPECT_EQ(t.table->Kind(), -1);
    EXPECT_EQ(diag.Lines(),
              std::vector<std::string>{DiagCapture::Line(
                  0, "the statistics code " + std::to_string(code) +
                         " of the table table.txt has no kind " + std::to_string(code / 1000) +
                         ": the codes are 1000 or less (no table) or 1001 to 6999, the "
                         "thousands giving the kind (1 basin mean, 2 zone means, 3 basin sum, 4 "
                         "zone sums, 5 listed zones' means, 6 listed zones' sums) and the rest "
                         "the steps per row")});
    EXPECT_EQ(t.table->WriteHeader("a", "b", nullptr, 0), -1);
  }
}

// Construction succeeds with a directory that does not exist; the failure shows in WriteHeader,
// which throws code 15 after its message.
TEST(ZonalStatistic, FileThatCannotBeOpenedEndsTheRun) {
  DiagCapture diag;
  SmallBasin basin;
  ScratchDir dir("zonalstat");
  // The directory goes in front of a relative name without a separator.
  int err = -1;
  // No weight grid is given, which the constructor accepts. The directory carries its own trailing
  // slash because the name is appended as it stands.
  zonalstatistic table(&err, diag.Stream(), nullptr, 0, nullptr, 2, 4, basin.zones.data(), 3, 1001,
                       3, "table.txt", dir.File("missing/"), 0, nullptr);
  EXPECT_EQ(table.FileName(), dir.File("missing/table.txt"));
  EXPECT_EQ(ThrownCode([&] { table.WriteHeader("a", "b", nullptr, 0); }), 15);
  EXPECT_EQ(diag.Lines().back(),
            DiagCapture::Line(0, "error opening \n" + dir.File("missing/table.txt")));
}

// Follows one registry record from being taken in WriteHeader, through a row, to its release in
// Free. A reader outside sees the values through pointers, so the release matters as much as the
// filling.
TEST(ZonalStatistic, RegistryRecordsPointAtTheLastRowUntilFreed) {
  DiagCapture diag;
  SmallBasin basin;
  ScratchDir dir("zonalstat");
  std::vector<statisticsregistry> registry(kStatisticsRegistryRecords);
  double taken = 0.0;
  // A non-null currentValues marks a record as taken, so the search has to pass over record 0 and
  // return 1.
  registry[0].currentValues = &taken; // in use by another table
  Table t = Make(diag, basin, 2001, 3, dir.File("table.txt"));
  EXPECT_EQ(t.table->WriteHeader("snow_model", "snow melt", registry.data(), 200), 1);
  // A reference serves here because the vector is not resized; it shows later changes to the
  // record without being fetched again.
  const statisticsregistry& r = registry[1];
  // Columns count from 1: zones 1 to 3 lie below the 4, and the total, with code 0 and share 1,
  // stands at index 4 itself.
  EXPECT_EQ(r.columnCount, 4); // three zones are read, the total is not
  ASSERT_NE(r.label, nullptr);
  EXPECT_EQ(*r.label, "snow_model_submodel:snow melt");
  EXPECT_EQ(r.zoneCodes[1], 3u);
  EXPECT_EQ(r.zoneCodes[3], 12u);
  EXPECT_EQ(r.zoneCodes[4], 0u);
  EXPECT_EQ(r.areaShares[2], 0.5);
  EXPECT_EQ(r.areaShares[4], 1.0);
  basin.Step(*t.table, 4);
  EXPECT_EQ(r.lastRowDate[3], 4);
  // Zone 3 at step 4 holds 2.5 with area 1 and 3.0 with area 0.5: (2.5 + 1.5) / 1.5 = 2.6667.
  EXPECT_NEAR(r.currentValues[1], 2.6667, 1e-4);
  // The total weighs cells, not zone means: the weighted values sum to 4 + 15 + 9.5 = 28.5 over
  // areas 1.5 + 4 + 2 = 7.5, which is 3.8. The cell without a relative area counts in full; the
  // zone means weighted by their shares would give 3.73.
  EXPECT_DOUBLE_EQ(r.currentValues[4], 3.8);
  t.table->Free();
  // Free takes the pointer back, so a reader no longer follows it and the record can be used
  // again.
  EXPECT_EQ(registry[1].currentValues, nullptr);

  // A full registry: the table still writes, and says that it could not register.
  ScratchDir other("zonalstat");
  Table full = Make(diag, basin, 1001, 3, other.File("table.txt"));
  // The capacity argument bounds the search: with 1, only record 0 is looked at and it is taken,
  // although record 1 has just become free.
  EXPECT_EQ(full.table->WriteHeader("a", "b", registry.data(), 1), -1);
  EXPECT_EQ(diag.Lines().back(),
            DiagCapture::Line(2, "no free record in the statistics registry (capacity 1) for "
                                 "a_submodel:b (" +
                                     other.File("table.txt") +
                                     "); the external coupling cannot find this table"));
  full.table->Free();
}

// A basin of 300 x 250 cells and 40 zones with relative areas; values with many digits, so that
// another order of the additions would change the sums.
struct LargeBasin {
  static constexpr int kRows = 300, kCols = 250, kZones = 40;
  memory_handling memory;
  double** zoneGrid = memory.AllocMatrix(1, kRows, 1, kCols, kRows);
  double** weights = memory.AllocMatrix(1, kRows, 1, kCols, kRows);
  double** values = memory.AllocMatrix(1, kRows, 1, kCols, kRows);
  // Looks up a zone number by zone code, with room for codes 0 to 80. Odd codes do not occur in
  // the grid and keep 0.
  std::vector<int> zoneIndex = std::vector<int>(2 * kZones + 1, 0);
  std::vector<torrix::ColumnRange> ranges;

  LargeBasin() {
    for (int z = 1; z <= kZones; ++z)
      zoneIndex[static_cast<std::size_t>(2 * z)] = z; // codes 2, 4, ..., 80
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        // A circle of radius 120 around row 150, column 125, which lies wholly inside the grid.
        // Rows 1 to 30 and 270 to 300 have no cell, and the other rows have one unbroken run.
        const bool inside = (r - 150) * (r - 150) + (c - 125) * (c - 125) < 120 * 120;
        // Integer division makes blocks of 17 rows by 23 columns: at (150, 125) it gives 8 + 5 =
        // 13, so code 28. Within the circle the sum stays at 25 or less, which leaves zones 27 to
        // 40 empty.
        zoneGrid[r][c] = inside ? 2.0 * (1 + (r / 17 + c / 23) % kZones) : kNodata;
        // Cells whose r * c is a multiple of 11 have no relative area; the others get 0.7 to 0.98.
        weights[r][c] = (r * c) % 11 == 0 ? kNodata : 0.7 + 0.01 * ((r + 3 * c) % 29);
        values[r][c] = std::sin(0.001 * r * c) * 10.0 + 1.0 / (1 + r + c);
      }
    // Needs the finished zone grid, since the first and last column of each row are derived from
    // it.
    ranges = torrix::ComputeColumnRanges(zoneGrid, kRows, kCols, kNodata);
  }
  ~LargeBasin() {
    for (double** g : {zoneGrid, weights, values})
      memory.FreeMatrix(g, 1, kRows, 1, kCols);
  }
};

// Sums the same grid cell by cell with AddValue and as a whole with AddGrid. AddGrid has to give
// identical bits for any of the thread counts tried, and agree with the cell sums up to rounding.
TEST(ZonalStatistic, GridAccumulationMatchesCellsAndNotTheThreadCount) {
  DiagCapture diag;
  LargeBasin b;
  // Returns the zone records of one run. Each run has its own records and table, so no sums pass
  // from one to the next.
  auto sums = [&](int threads, bool byCell) {
    std::vector<zonerecord> zones(LargeBasin::kZones + 1);
    int err = -1;
    zonalstatistic table(&err, diag.Stream(), nullptr, 0, b.weights, b.kRows, b.kCols, zones.data(),
                         b.kZones, 2001, 3, "unused", "", 0, nullptr);
    omp_set_num_threads(threads);
    table.ResetSums();
    if (byCell) {
      // The reference path does by hand what AddGrid is given as arguments: column ranges, the
      // skip of missing zones, and the lookup from zone code to zone number.
      for (int r = 1; r <= b.kRows; ++r)
        for (int c = b.ranges[r].first; c <= b.ranges[r].last; ++c)
          if (b.zoneGrid[r][c] > kNodata)
            table.AddValue(r, c, b.zoneIndex[static_cast<std::size_t>(b.zoneGrid[r][c])],
                           b.values[r][c], 1.0);
    } else {
      table.AddGrid(b.values, b.zoneGrid, b.zoneIndex.data(), 2 * b.kZones, b.ranges.data(), 1,
                    b.kRows, nullptr, 0);
    }
    // The thread count set above outlives this lambda and would govern the parallel regions of
    // later tests, so it is put back to the number of processors.
    omp_set_num_threads(omp_get_num_procs());
    return zones;
  };
  const std::vector<zonerecord> byCell = sums(1, true);
  const std::vector<zonerecord> one = sums(1, false);
  for (int threads : {2, 3, 8}) {
    const std::vector<zonerecord> many = sums(threads, false);
    for (int z = 1; z <= LargeBasin::kZones; ++z) {
      // Exact equality is meant. Floating-point addition depends on its order, so this fails as
      // soon as the way cells are grouped into partial sums changes with the number of threads.
      EXPECT_EQ(many[z].sx, one[z].sx) << threads << " threads, zone " << z;
      EXPECT_EQ(many[z].RelCellSum, one[z].RelCellSum);
      EXPECT_EQ(many[z].n, one[z].n);
    }
  }
  double cells = 0.0;
  for (int z = 1; z <= LargeBasin::kZones; ++z) {
    EXPECT_EQ(one[z].n, byCell[z].n);
    // Here the order of additions differs, so rounding may too. The absolute 1e-12 is for sums
    // near 0, which values of both signs can produce; the counts above need no tolerance.
    EXPECT_NEAR(one[z].sx, byCell[z].sx, 1e-12 * std::fabs(byCell[z].sx) + 1e-12);
    EXPECT_NEAR(one[z].RelCellSum, byCell[z].RelCellSum, 1e-12 * byCell[z].RelCellSum);
    cells += one[z].n;
  }
  // The circle holds about 45,200 cells. The bound shows that the loops really ran, and that cells
  // without a relative area are counted: without them only about 37,400 would remain.
  EXPECT_GT(cells, 40000.0);
}

// Splits the cells among three owners and adds the shares one after another into one table;
// together they must make up the whole grid, with no cell lost or counted twice.
TEST(ZonalStatistic, GridAccumulationKeepsToOwnCells) {
  DiagCapture diag;
  LargeBasin b;
  memory_handling memory;
  double** owners = memory.AllocMatrix(1, b.kRows, 1, b.kCols, b.kRows);
  for (int r = 1; r <= b.kRows; ++r)
    for (int c = 1; c <= b.kCols; ++c)
      owners[r][c] = b.zoneGrid[r][c] > kNodata ? (r + c) % 3 : kNodata;
  std::vector<zonerecord> all(LargeBasin::kZones + 1), parts(LargeBasin::kZones + 1);
  int err = -1;
  zonalstatistic whole(&err, diag.Stream(), nullptr, 0, nullptr, b.kRows, b.kCols, all.data(),
                       b.kZones, 2001, 3, "unused", "", 0, nullptr);
  zonalstatistic owned(&err, diag.Stream(), nullptr, 0, nullptr, b.kRows, b.kCols, parts.data(),
                       b.kZones, 2001, 3, "unused", "", 0, nullptr);
  whole.AddGrid(b.values, b.zoneGrid, b.zoneIndex.data(), 2 * b.kZones, b.ranges.data(), 1, b.kRows,
                nullptr, 0);
  // There is no ResetSums between the calls: AddGrid adds to what the records already hold, and
  // the comparison depends on that.
  for (int p = 0; p < 3; ++p)
    owned.AddGrid(b.values, b.zoneGrid, b.zoneIndex.data(), 2 * b.kZones, b.ranges.data(), 1,
                  b.kRows, owners, p);
  for (int z = 1; z <= LargeBasin::kZones; ++z) {
    EXPECT_EQ(parts[z].n, all[z].n);
    // The split changes the order of the additions, hence a tolerance for the sums while the
    // counts must match exactly.
    EXPECT_NEAR(parts[z].sx, all[z].sx, 1e-12 * std::fabs(all[z].sx) + 1e-12);
  }
  memory.FreeMatrix(owners, 1, b.kRows, 1, b.kCols);
}

TEST(ZonalStatistic, TablesSummedInOnePassEqualTablesSummedOneByOne) {
  // Three tables of one pass: plain, weighted with a missing value that some cells hold, and
  // over a third of the cells (owners): each must come out as from AddGrid alone, bit for bit,
  // with one thread and several.
  DiagCapture diag;
  LargeBasin b;
  memory_handling memory;
  double** owners = memory.AllocMatrix(1, b.kRows, 1, b.kCols, b.kRows);
  double** holes = memory.AllocMatrix(1, b.kRows, 1, b.kCols, b.kRows);
  for (int r = 1; r <= b.kRows; ++r)
    for (int c = 1; c <= b.kCols; ++c) {
      // Owners are set outside the circle as well; those cells still drop out because the zone
      // grid has no zone there.
      owners[r][c] = (r + c) % 3;
      // About one cell in 13 gets -1, the missing value named for the second table; the halved
      // values keep its sums apart from those of the first.
      holes[r][c] = (r * 7 + c) % 13 == 0 ? -1.0 : b.values[r][c] * 0.5;
    }
  struct Case {
    double** grid;
    double** weights;
    std::optional<double> missing;
  };
  const Case cases[] = {{b.values, nullptr, std::nullopt},
                        {holes, b.weights, -1.0},
                        {b.values, b.weights, std::nullopt}};
  // What the tables of one pass have in common: zones, column ranges and rows. The grid and the
  // missing value belong to each table and go into GridSum.
  zonalstatistic::GridCells cells;
  cells.zoneGrid = b.zoneGrid;
  cells.zoneIndex = b.zoneIndex.data();
  cells.maxZoneCode = 2 * b.kZones;
  cells.ranges = b.ranges.data();
  cells.firstRow = 1;
  cells.lastRow = b.kRows;
  using Zones = std::vector<zonerecord>;
  auto run = [&](int threads, bool together) {
    // All three sets of records are created before the tables take pointers into them, so nothing
    // moves while the tables are in use.
    std::vector<Zones> zones(3, Zones(LargeBasin::kZones + 1));
    std::vector<std::unique_ptr<zonalstatistic>> tables;
    int err = -1;
    for (int k = 0; k < 3; ++k)
      tables.push_back(std::make_unique<zonalstatistic>(
          &err, diag.Stream(), nullptr, 0, cases[k].weights, b.kRows, b.kCols, zones[k].data(),
          b.kZones, 2001, 3, "unused", "", 0, nullptr));
    omp_set_num_threads(threads);
    // The third table counts process 1's cells only.
    zonalstatistic::GridCells own = cells;
    // The copy shares the grids and differs only in the owner filter.
    own.owners = owners;
    own.process = 1;
    if (together) {
      std::vector<zonalstatistic::GridSum> sums;
      for (int k = 0; k < 2; ++k)
        sums.push_back({tables[k].get(), cases[k].grid, cases[k].missing});
      zonalstatistic::AddGrids(cells, sums);
      // The owner filter is part of the cells, not of a single sum, so the third table cannot join
      // the pass of the other two and gets its own.
      zonalstatistic::AddGrids(own, {{tables[2].get(), cases[2].grid, cases[2].missing}});
    } else {
      for (int k = 0; k < 3; ++k) {
        const zonalstatistic::GridCells& c = k == 2 ? own : cells;
        tables[k]->AddGrid(cases[k].grid, c.zoneGrid, c.zoneIndex, c.maxZoneCode, c.ranges,
                           c.firstRow, c.lastRow, c.owners, c.process, cases[k].missing);
      }
    }
    omp_set_num_threads(omp_get_num_procs());
    return zones;
  };
  // The reference is one thread with one table at a time. Comparing it with one and with four
  // threads separates the effect of the shared pass from that of the threads.
  const std::vector<Zones> alone = run(1, false);
  for (int threads : {1, 4}) {
    const std::vector<Zones> together = run(threads, true);
    for (int k = 0; k < 3; ++k)
      for (int z = 1; z <= LargeBasin::kZones; ++z) {
        EXPECT_EQ(together[k][z].n, alone[k][z].n) << "table " << k << ", zone " << z;
        EXPECT_EQ(together[k][z].sx, alone[k][z].sx) << "table " << k << ", zone " << z;
        EXPECT_EQ(together[k][z].RelCellSum, alone[k][z].RelCellSum) << "table " << k;
      }
  }
  // The missing value and the owners leave cells out.
  double all = 0.0, withHoles = 0.0, owned = 0.0;
  for (int z = 1; z <= LargeBasin::kZones; ++z) {
    all += alone[0][z].n;
    withHoles += alone[1][z].n;
    owned += alone[2][z].n;
  }
  // Guards against agreement for the wrong reason: if both ways ignored the missing value or the
  // owners, the comparisons above would still hold.
  EXPECT_LT(withHoles, all);
  EXPECT_NEAR(owned, all / 3.0, all * 0.01);
  memory.FreeMatrix(owners, 1, b.kRows, 1, b.kCols);
  memory.FreeMatrix(holes, 1, b.kRows, 1, b.kCols);
}

// Simulated and observed discharge of a short series, and the records the routing fills.
struct Series {
  std::vector<double> observed{3.0, 4.5, 7.25, 12.0, 9.5, 6.0, 4.75, 3.5};
  std::vector<double> simulated{2.5, 5.0, 8.0, 10.5, 10.0, 6.5, 4.0, 3.25};
  // Collects the sums from which the fit can be worked out later: pairs, errors and squared errors
  // in r[0] to r[2], then the number, sum and squares of the observations in r[3] to r[5].
  fitrecord Record(bool logarithmic) const {
    fitrecord f;
    for (std::size_t i = 0; i < observed.size(); ++i) {
      const double o = logarithmic ? std::log(observed[i]) : observed[i];
      const double s = logarithmic ? std::log(simulated[i]) : simulated[i];
      f.r[0] += 1;
      f.r[1] += s - o;
      f.r[2] += (s - o) * (s - o);
      f.r[3] += 1;
      f.r[4] += o;
      f.r[5] += o * o;
    }
    return f;
  }
  // 1 - sum (s - o)^2 / sum (o - mean o)^2, and with the mean error removed.
  double NashSutcliffe(bool logarithmic, bool withoutBias) const {
    const std::size_t n = observed.size();
    double mean = 0.0, bias = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double o = logarithmic ? std::log(observed[i]) : observed[i];
      const double s = logarithmic ? std::log(simulated[i]) : simulated[i];
      mean += o / n;
      bias += (s - o) / n;
    }
    double errors = 0.0, spread = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double o = logarithmic ? std::log(observed[i]) : observed[i];
      const double s = logarithmic ? std::log(simulated[i]) : simulated[i];
      const double e = s - o - (withoutBias ? bias : 0.0);
      errors += e * e;
      spread += (o - mean) * (o - mean);
    }
    return 1.0 - errors / spread;
  }
};

TEST(RoutStatistic, GoodnessOfFitIsNashSutcliffeAndNodataWithoutObservations) {
  DiagCapture diag;
  SmallBasin basin;
  ScratchDir dir("routstat");
  const double areas[4] = {0.0, 12.5, 40.25, 7.0};
  int err = -1;
  // The areas take the place of relative shares and are indexed from 1 like the zones, so element
  // 0 is a filler.
  routstatistic table(&err, diag.Stream(), nullptr, 0, nullptr, 2, 4, basin.zones.data(), 3, areas,
                      2001, 7, dir.File("Q.txt"), "", 0, nullptr);
  ASSERT_EQ(err, 0);
  std::vector<statisticsregistry> registry(kStatisticsRegistryRecords);
  // One header takes two records, the simulated discharge at the returned index 0 and the observed
  // one right after it.
  EXPECT_EQ(table.WriteHeader("routing_model", "discharge", registry.data(), 200), 0);
  EXPECT_EQ(*registry[1].label, "observed Runoff");
  EXPECT_EQ(registry[1].areaShares[2], 40.25);
  EXPECT_EQ(registry[0].columnCount, 4); // every zone reaches a reader
  for (int k = 1; k <= 2; ++k) {
    table.ResetSums();
    for (int z = 1; z <= 3; ++z)
      table.AddValue(0, 0, z, 10.0 * z + k, 1.0);
    // Only zone 1 gets an observation, written straight into the table's own array before the step
    // is closed.
    table.ObservedValues()[1] = 5.0 * k;
    table.EndOfStep(2005, 1, 1, k);
  }
  EXPECT_EQ(registry[1].lastRowDate[3], 2);

  const Series series;
  // Zone 1 (code 3) at every shift, zone 2 (code 7) without observations, zone 3 (code 12)
  // with two observations only.
  std::vector<std::vector<fitrecord>> lin(21, std::vector<fitrecord>(4)),
      log(21, std::vector<fitrecord>(4));
  // The writer wants an array of row pointers, one for each shift. They point into lin and log,
  // which must not be resized before the call.
  fitrecord* linTable[21];
  fitrecord* logTable[21];
  for (int s = 0; s < 21; ++s) {
    lin[s][1] = series.Record(false);
    log[s][1] = series.Record(true);
    lin[s][2].r[0] = 8; // pairs counted, but no observation
    lin[s][2].r[2] = 3.0;
    // The spread is 25 - 49 / 2 = 0.5, so a figure of 1 - 0.25 / 0.5 = 0.5 could be computed; the
    // expected -9999 has to come from the small number of observations.
    lin[s][3] = fitrecord{{2, 0.5, 0.25, 2, 7.0, 25.0}};
    linTable[s] = lin[s].data();
    logTable[s] = log[s].data();
  }
  // Goes between the last step and Free, so that the blocks land below the two rows in the file.
  table.WriteGoodnessOfFit(linTable, logTable);
  table.Free();

  std::istringstream in(ReadFile(dir.File("Q.txt")));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  // Three header lines, two rows, one rule and four blocks of 21 shifts plus a rule make 94 lines.
  // It is an ASSERT because the lines are indexed without further checks below.
  ASSERT_EQ(lines.size(), 3u + 2u + 1u + 4u * 22u);
  EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\t\"3\"\t\"7\"\t\"12\"");
  EXPECT_EQ(lines[2], "--\t--\t--\t--\t12.5000000\t40.2500000\t7.0000000");
  EXPECT_EQ(lines[3], "2005\t 1\t 1\t 1\t11.0000000\t21.0000000\t31.0000000"); // no total
  EXPECT_EQ(lines[5], "----------------------");

  // Each block: 21 lines, shift 0 labelled in upper case, then a rule.
  const char* labels[4] = {"lin. R-square", "log. R-square", "coeff.var.lin", "coeff.var.log"};
  const char* upper[4] = {"LIN. R-SQUARE", "LOG. R-SQUARE", "COEFF.VAR.LIN", "COEFF.VAR.LOG"};
  for (int b = 0; b < 4; ++b) {
    // Block b starts after the 6 lines above the blocks and b blocks of 22: block 2 begins at
    // index 50. Its shifts run from -10, so shift 0 is 10 lines further down.
    const std::size_t first = 6 + 22 * static_cast<std::size_t>(b);
    EXPECT_EQ(lines[first].rfind(std::string(labels[b]) + "\t-10\t", 0), 0u) << lines[first];
    const std::string& zero = lines[first + 10];
    ASSERT_EQ(zero.rfind(std::string(upper[b]) + "\t0\t", 0), 0u) << zero;
    EXPECT_EQ(lines[first + 21], "----------------------");
    // Precision 7 writes 6 decimals.
    const double expected = series.NashSutcliffe(b == 1 || b == 3, b >= 2);
    // Skips the label and the shift, whose "\t0\t" is 3 characters long, and leaves the values of
    // the three zones.
    std::istringstream fields(zero.substr(zero.find("\t0\t") + 3));
    std::string value, noObservations, fewObservations;
    fields >> value >> noObservations >> fewObservations;
    EXPECT_NEAR(std::stod(value), expected, 1e-6) << upper[b];
    EXPECT_EQ(value.size() - value.find('.') - 1, 6u);
    EXPECT_EQ(noObservations, "-9999.000000");
    EXPECT_EQ(fewObservations, "-9999.000000");
  }
  EXPECT_GT(series.NashSutcliffe(false, false), 0.8); // a series that fits, not a degenerate one
  // COEFF.VAR.LIN at shift 0 is left in the zone records for the coupling.
  EXPECT_EQ(basin.zones[1].n, 1.0);
  // The record holds the unrounded figure, hence 1e-12 here against 1e-6 for the text in the file.
  EXPECT_NEAR(basin.zones[1].sx, series.NashSutcliffe(false, true), 1e-12);
  EXPECT_EQ(basin.zones[2].sx, zonalstatistic::kNodata);
}

} // namespace
