// zonalstatistic: a statistics table of one quantity per zone (subbasin) and for the whole
// basin, one row per output period; routstatistic: its variant for the channel routing, with
// goodness-of-fit blocks after the last row.
//
// Statistics code W (from the module's control-file section): W < 1001 switches the table off
// (every operation then returns at once). Otherwise kind = W / 1000, steps per row = W % 1000
// (0: no row is ever stored):
//   kind 1  basin total only, mean        kind 2  every zone, then the total, mean
//   kind 3  basin total only, sum         kind 4  every zone, then the total, sum
//   kind 5  the listed zones, then the total, mean
//   kind 6  the listed zones, then the total, sum
// A code of a kind above 6 (7000 and more) is refused: construction fails with a FATAL message
// naming the table and the code.
// A mean is the period's sum of weighted values over the period's sum of weights; a sum is the
// period's sum of weighted values over the last step's sum of weights (the sum of the step
// means). A zone without cells in the period has the value 0.
//
// Use: construct; WriteHeader once; every step ResetSums, AddValue (or AddGrid) for the own
// cells, then MPIReduce on every process (collective); FlushBuffers at Ctrl-C option 3 and at
// the end of the run; Free before deleting.
//
// File (tab-separated text, written by process 0 only):
//   "YY\tMM\tDD\tHH", "\t\"<code>\"" per zone column, "\ttot_average"
//   "<name1>_submodel:<name2>"
//   "--\t--\t--\t--", "\t%.7lf" area share per zone column, "\t1.0000"
//   per row: "%2ld" year, month, day, hour, then "\t%.*f" per value (precision above 98: "%.6g")
// Rows are buffered by the table output buffer rule (core/outputbuffer.h).
//
// Errors: "FATAL: error opening \n<file>" code 15, "FATAL: cannot close <file>" code 16,
// "FATAL: write error <file> ! (<marker>)" code 18. Construction reports through its err
// argument instead (1: a listed code without zone, a code of no kind, or no memory).
#pragma once

#include "core/cellloop.h"
#include "core/zonerecord.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class diagstream;
class modelobject;
struct statisticsregistry;
namespace torrix {
struct ColumnRange;
}

// One record of a goodness-of-fit set: r0 number of compared pairs, r1 sum of the differences,
// r2 sum of the squared differences, r3 number of observations, r4 sum of the observations,
// r5 sum of their squares.
struct fitrecord {
  double r[6] = {};
};

class zonalstatistic {
public:
  static constexpr int kShifts = 21;         // time shifts -10 .. +10 of the fit records
  static constexpr double kNodata = -9999.0; // value of a fit that cannot be computed

  // zones: records 0..zoneCount of the module (zone i >= 1 in ascending code order; not owned,
  // must outlive the table). cellWeights (may be null): relative cell areas, rows 1..nrows.
  // outputList: listCount zone codes [1..listCount], ascending. registry and capacity are not
  // used here (WriteHeader takes them). *err: 0, or 1 after a failure.
  zonalstatistic(int* err, diagstream* log, statisticsregistry* registry, int capacity,
                 double** cellWeights, int nrows, int ncols, zonerecord* zones, int zoneCount,
                 int statisticsCode, int precision, const std::string& fileName,
                 const std::string& directory, int listCount, const int* outputList);
  virtual ~zonalstatistic();
  zonalstatistic(const zonalstatistic&) = delete;
  zonalstatistic& operator=(const zonalstatistic&) = delete;

  // Opens the file with the mode; code 15.
  virtual void Open(const char* mode);
  // Closes it; code 16.
  virtual void Close();
  // Appends the buffered rows to the file and empties the buffer (process 0; nothing when the
  // table is off or empty).
  virtual void FlushBuffers();
  // Adds one cell to zone record zone (0..zoneCount; others are ignored), weighted by weight
  // and by the cell's relative area when the weight grid holds one (above -9999) there.
  virtual void AddValue(int row, int col, int zone, double value, double weight);
  // Starts a step: counts it and zeroes the sums of every zone record.
  virtual void ResetSums();
  // Ends a step (collective with reduce > 0): sums the zone records of all processes on
  // process 0, and there forms the zone values and stores a row when the period is complete.
  // The sums of AddValue are added process by process; then the runs of AddGrid in row order
  // and, within a row, in column order, a run that crosses from one process's cells to
  // another's being continued cell by cell: the sums of AddGrid are those of one process
  // holding every cell, whatever the decomposition.
  virtual void MPIReduce(long year, long month, long day, long hour, int reduce);
  // Writes the header (process 0) and enters the table in the first free registry record
  // before capacity; returns that record's index, -1 when the table is off, on other
  // processes, or when no record was free (with a warning).
  virtual int WriteHeader(const std::string& name1, const std::string& name2,
                          statisticsregistry* registry, int capacity);
  // Writes what is buffered, releases the buffers and clears the registry record.
  virtual void Free();

  // AddValue(row, col, zone, grid[row][col], 1.0) for every cell of rows firstRow..lastRow
  // within the row's column range whose zone-grid value is above nodata, whose zone code
  // (truncated) has a zone in zoneIndex[0..maxZoneCode], with owners, whose owner is process,
  // and with missing, whose value is not missing. Rows are summed in parallel, each into runs
  // of consecutive counted cells of one zone with their partial sums, and the runs are added
  // in row order: the result does not depend on the number of threads (see MPIReduce for the
  // processes). Code 81 when there is no memory for the runs.
  void AddGrid(double** grid, double** zoneGrid, const int* zoneIndex, int maxZoneCode,
               const torrix::ColumnRange* ranges, int firstRow, int lastRow, double** owners,
               int process, std::optional<double> missing = std::nullopt);

  // The cells that AddGrid counts (its arguments after the grid, but for missing).
  struct GridCells {
    double** zoneGrid = nullptr;
    const int* zoneIndex = nullptr;
    int maxZoneCode = 0;
    const torrix::ColumnRange* ranges = nullptr;
    int firstRow = 1, lastRow = 0;
    double** owners = nullptr;
    int process = 0;
  };
  // The cells of object's band that it owns, by zoneGrid and object's zone table.
  static GridCells CellsOf(const modelobject& object, double** zoneGrid);
  // A grid to add to a table, with its missing value (none: every value counts).
  struct GridSum {
    zonalstatistic* table = nullptr;
    double** grid = nullptr;
    std::optional<double> missing;
  };
  // AddGrid for every sum, in one parallel pass over the rows (each table its own runs): the
  // statistics of a module's grids cost one pass rather than one each. The tables must differ
  // and share the grid dimensions.
  static void AddGrids(const GridCells& cells, const std::vector<GridSum>& sums);

  // AddGrids inside a caller's own parallel loop over the rows, the rows summed as soon as they
  // are computed: construct it before the loop; call Row for the rows of Rows() that hold cells,
  // each once, with the columns the loops of core/cellloop.h hand out (rows in parallel); call
  // End after the loop (code 81, naming the table, when a row's runs found no memory).
  class RowPass {
  public:
    RowPass(const GridCells& cells, const std::vector<GridSum>& sums);
    bool Empty() const { return active_.empty(); }
    torrix::CellSpan Rows() const;
    void Row(int row, int firstColumn, int lastColumn) noexcept;
    void End();

  private:
    GridCells cells_;
    std::vector<GridSum> active_; // the sums of switched-on tables
    int first_ = 1, last_ = 0;
    std::vector<int> outOfMemory_; // per row: the sum whose runs found no memory, or -1
  };

  bool Valid() const { return valid_; }
  bool Active() const { return kind_ > 0; }
  int Kind() const { return kind_; } // -1 when off; 1..6
  int StepsPerRow() const { return stepsPerRow_; }
  long Capacity() const { return capacity_; }
  long RowsBuffered() const { return rowsBuffered_; }
  int ColumnCount() const { return columnCount_; }
  const std::string& FileName() const { return fileName_; }
  const double* CurrentValues() const { return currentValues_.data(); }

protected:
  // The end of a step on process 0, after the reduction; withTotal: the basin total is a
  // column. Returns whether a row was stored.
  bool EndStep(long year, long month, long day, long hour, bool withTotal);
  // Value slots of one row: indices 0..columns (index 0 unused).
  std::size_t RowSlots() const { return rowSlots_; }
  // The zone records shown in the value columns, in column order (kinds 2, 4: every zone;
  // kinds 5, 6: the listed zones; kinds 1, 3: none).
  std::vector<int> ColumnZones() const;
  // Formats one value as the table's precision says.
  void PrintValue(std::FILE* file, double value, int precision) const;
  [[noreturn]] void WriteFailed(int marker);
  void Enter(statisticsregistry* registry, int capacity, int& index, int columnCount,
             const long* date, double* current, double* spare, const double* shares,
             const std::string* label, const std::uint64_t* codes);
  // Clears registry record index while it still points at values (the table's own values).
  void Leave(int index, const double* values);
  // The three header lines of the file, flushed: the zone codes of the columns, the label,
  // and shares[1..] (one per column); withTotal adds the total column.
  void WriteHeaderLines(const std::vector<int>& columns, const double* shares, bool withTotal);

  bool valid_ = false;
  diagstream* log_ = nullptr;
  zonerecord* zones_ = nullptr; // [0..zoneCount_], not owned
  int process_ = 0;
  // Row buffer: rows 1..capacity_, their dates and their value slots.
  // Filled whole when a row starts (no member initialisers: the buffer stays untouched).
  struct RowDate {
    long year, month, day, hour;
    long columns; // values stored in the row
  };
  std::unique_ptr<RowDate[]> rowDates_; // capacity_ + 1
  std::unique_ptr<double[]> rowValues_; // (capacity_ + 1) x rowSlots_
  std::size_t rowSlots_ = 0;
  long lastRowDate_[4] = {}; // year, month, day, hour of the last row started
  int columnCount_ = 0;      // registry: one more than the values a reader takes
  std::vector<double> currentValues_, spareValues_, areaShares_;
  std::string label_;
  std::vector<std::uint64_t> zoneCodes_;
  long capacity_ = 0;
  long rowsBuffered_ = 0;
  long columnsFilled_ = 0; // values stored in the current row
  double** cellWeights_ = nullptr;
  int nrows_ = 0, ncols_ = 0;
  double nodata_ = -9999.0;
  int zoneCount_ = 0;
  int precision_ = 0;
  int kind_ = -1;
  int stepsPerRow_ = 0;
  int listed_ = 0;             // L: listed zones used
  std::vector<int> listCodes_; // [1..L]
  std::string fileName_;
  std::string directory_;
  std::FILE* file_ = nullptr;
  int stepCounter_ = 0;
  std::vector<double> carriedN_, carriedSx_, carriedRel_; // [0..zoneCount_], steps per row >= 2
  std::vector<int> listedIndex_;                          // [1..L] zone of each listed code
  statisticsregistry* registry_ = nullptr;
  int registryIndex_ = -1;

private:
  // Scratch of AddGrid: per row the runs of cells of one zone, with their partial sums.
  struct ZoneRun {
    int zone;
    double n, sx, relCellSum;
  };
  // One cell of a run: its value times its weight, and its weight.
  struct CellTerm {
    int zone;
    double sx, relCellSum;
  };
  // A stretch of a row's counted cells with no cell of another process between them: its
  // runs[firstRun ..] and, when cells of another process come before it in the row, the
  // cells of its first run one by one in terms[firstTerm ..], for another process's run may
  // go on in it.
  struct Piece {
    int firstColumn;
    std::size_t firstRun, runCount, firstTerm, termCount;
  };
  // One row's runs, on a cache line of its own: rows are filled by different threads.
  struct alignas(64) RowRuns {
    std::vector<ZoneRun> runs;
    std::vector<CellTerm> terms;
    std::vector<Piece> pieces;
  };
  // AddGrids' stages for this table: clears the runs of rows first..last; sums one row's runs
  // (only its own row's scratch: rows run in parallel); adds the runs in row order.
  void ClearRows(int first, int last);
  void SumRow(const GridCells& cells, const GridSum& sum, int first, int row, int c0, int c1);
  void AddRows(int first, int last);
  // Appends the runs of rows first..last to pending_ for the combination over processes.
  void PackRows(int first, int last);
  // MPIReduce's sum over processes (see there); the other processes' records become zero.
  void CombineProcesses();

  std::vector<RowRuns> rowRuns_;
  std::vector<zonerecord> direct_; // this step's sums of AddValue, [0..zoneCount_]
  std::vector<double> pending_;    // this step's packed runs of AddGrid
  int gridCalls_ = 0;              // AddGrid calls in this step
};

class routstatistic : public zonalstatistic {
public:
  // As zonalstatistic; zoneValues [0..zoneCount] are shown per zone column in the third header
  // line (the routing passes its subbasin areas).
  routstatistic(int* err, diagstream* log, statisticsregistry* registry, int capacity,
                double** cellWeights, int nrows, int ncols, zonerecord* zones, int zoneCount,
                const double* zoneValues, int statisticsCode, int precision,
                const std::string& fileName, const std::string& directory, int listCount,
                const int* outputList);

  // As the base, but the file has no total column, line 3 shows the construction values, and
  // a second record follows the table's own: the observed values, which the routing fills.
  int WriteHeader(const std::string& name1, const std::string& name2, statisticsregistry* registry,
                  int capacity) override;
  void Free() override;
  // Appends the goodness-of-fit blocks (R-square and coefficient of variation, linear and
  // logarithmic) for the time shifts -10..+10: lin[s + 10][zone], log[s + 10][zone].
  virtual void WriteGoodnessOfFit(fitrecord* lin[kShifts], fitrecord* log[kShifts]);
  // Ends a step of the routing (process 0 only, no reduction): as MPIReduce without the total.
  virtual void EndOfStep(long year, long month, long day, long hour);

  // The fit of one record: 1 - E / V, E the mean squared difference (R-square) or the variance
  // of the differences (coefficient of variation), V the variance of the observations;
  // kNodata when fewer than three pairs or observations or no variance of the observations.
  static double Fit(const fitrecord& record, bool coefficientOfVariation);

  double* ObservedValues() { return observedValues_.data(); } // [1..] filled by the routing
  // The zone of each value column, in column order (none for kinds 1 and 3).
  std::vector<int> ShownZones() const { return ColumnZones(); }

private:
  std::vector<double> zoneValues_; // [0..zoneCount] of the construction
  long observedDate_[4] = {};      // date of the last row, for the second record
  int observedColumnCount_ = 0;    // registry column count of the second record
  std::vector<double> observedValues_, observedSpare_, observedShares_;
  std::vector<std::uint64_t> observedCodes_;
  std::string observedLabel_ = "observed Runoff";
  int observedIndex_ = -1; // registry record of the second statistics
};
