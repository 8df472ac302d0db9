// meteointerpol: one meteorological variable (source meteoint), turned every time step from
// point stations, regression coefficients or a list of ready-made grids into one grid.
//
// The application makes one object per name of [meteo_names], in list order; the object
// registers its result grid in the grid table under that name ("temperature",
// "precipitation", ...), at the first free grid-table entry. Per step the
// application calls CalcRegressionFromStations(0) (methods 10 and 11), InterpolateTimeStep
// (for all its inputs at once through InterpolateTogether), the output of the result grid
// (WriteResultGrid, or modelobject::WriteGridOutputs for all inputs) and, after every module,
// ReadDataForDate; the run ends when every input reports IsEndOfData.
//
// Methods (line 1 of the section):
//   1 inverse distance weighting (IDW) of the stations of one station file
//   2 three-segment elevation regression read from a regression file
//   3 weighted mean of 1 and 2 (f IDW + (1 - f) regression)
//   4 Thiessen: value of the nearest station
//   9 one grid file per step, named in a grid list
//   10 three-segment elevation regression fitted every step to the station values, with a
//      temperature inversion layer and a linear trend of the residuals in x and y
//   11 weighted mean of 1 and 10
//   12 nearest station corrected to the cell elevation by a lapse rate (optionally a second
//      lapse rate above an inversion height)
//   5 bilinear between the four corner stations around each cell of a station mesh
//   6 5 applied to two files: first + second x cell elevation
//   7 bicubic spline over the station mesh (the columns of equal length, meteo/splines.h)
//   8 7 applied to two files: first + second x cell elevation
//   Methods 5 to 8 turn the whole interpolation into the axes of the mesh: the orientation
//   found from the stations replaces the slope and ratio of lines 12 and 13. Where the mesh
//   gives no value (a corner missing, a cell beyond the mesh) the cell takes the anisotropic
//   IDW of the file; methods 6 and 8 a missing value when either file gives none.
//
// Control-file section "[<name>]" (positional lines; the rest of a line is a comment):
//   1  method                                   int 1..12
//   2  station file line: file name, optionally "AdditionalColumns=<k>" (extra columns after
//      the date); methods 6 and 8: two lines
//   3  methods 1-8: regression file name; method 9: GIF mapping f1 x1 threshold f2 x2;
//      methods 10, 11: lower inversion [m], upper inversion [m] (above the lower), tolerance
//      [m], overlap (int), cluster range [m], optionally the lapse rate above the upper
//      inversion [unit per m]; method 12: lapse rate [unit per m], optionally inversion height
//      [m, -500..9000] and upper lapse rate [unit per m, -1..1] (either -9999: no inversion),
//      optionally a word containing "P-type"
//   4  result grid file name                    5  its write code
//   6  scaling factor                           7  statistics file name and statistics code
//   8  nodata bound N: station values v are valid when -N <= v <= N; others are stored as
//      the missing marker -(N + 1)
//   9  IDW weight (exponent)                    10 IDW fraction f of methods 3 and 11
//   11 maximum distance [m] (stations farther away get no weight)
//   12 anisotropy slope [deg, -90..90]          13 anisotropy ratio b/a (0 < b/a <= 1)
//   14 lower limit; 15 its replacement; 16 upper limit; 17 its replacement (a result below
//      line 14 becomes line 15, otherwise a result above line 16 becomes line 17)
//   18 SzenUse (1: scenarios; anything else ends the section)
//   19 SzenMeth 0..6; 5, 6: twelve monthly scenario grid names; others: SzenNum and SzenNum
//      rows of x, y and twelve monthly values (SzenMeth 3: percent changes)
//
// Station file (text): line 1 free text; lines 2-4 altitude [m], x [m], y [m] rows (four
// date tokens, the additional columns, one value per station); then rows of year month day
// hour (years 0-99 are 1900-1999), the additional columns and one value per station. A row
// with year, month and day 0 ends the data. The three header rows list the same stations, as
// finite numbers; a row that is used holds a date of the calendar (hours 0 to 24), later than
// the row before it, and no more numbers than stations. A value "nan", "inf" or beyond the
// doubles is missing (with one WARNING per file). Regression file: text (first line "jr?mo...")
// or binary records of 4 int64 and 11 doubles: a1 b1 h1 a2 b2 h2 a3 b3 c0 cx cy (years
// 0-999 are 1900-2899). Grid list (method 9): a station file whose rows hold one grid file
// name, or "-9999" for "the last grid again".
//
// Grids looked up: entry 1 (zone grid), entry 2 (elevation model), "ScalingGrid_<name>" where
// it exists (it multiplies every result), and these, the response units in response-unit mode
// only:
// Grids (torrix::kInterpolationGrids)
//   "HydrologicResponseUnits" (-, input)
//   "MasterHydrologicResponseUnits" (-, input)
//   "RelCellArea" (-, optional) looked up as optional, yet every run has it: without it the
//       set-up is at fault (code 74)
//   "CoordX" (m, input)
//   "CoordY" (m, input)
// Grids registered: the result grid under <name>; "scenariogrid_<name>" (SzenMeth 5
// and 6) at the next index; "CoordXRot_<name>" and "CoordYRot_<name>" when b/a < 1 (methods 5
// to 8: when the mesh is turned).
// Statistics table: per zone, precision 3, weighted by "RelCellArea".
//
// Shape: the object is a shell. It reads its section into `settings`, looks its grids up once
// per step, and runs the cell loop of core/cellloop.h; every number a cell gets comes from the
// kernels of meteo/interpolation_kernels.h (docs/modules.md).
//
// Missing values never enter a result as numbers: a cell without any valid station value (or
// without one within the maximum distance) holds the grid nodata value, and the step writes
// one WARNING; scaling, limits and scenarios act once on each fresh value.
//
// Errors ("FATAL: ..." and the int code): 11 control file not closed, 12 grid table full,
// 17 control file (also a value that is no finite number, a scenario count beyond the file),
// 28 control file not opened, 33 grid absent, 48 scenario row, 49 station, regression or list
// file not opened or unreadable (rows named by their line), a method line that cannot be read
// (or whose upper inversion is not above the lower one, or, method 12, whose inversion height
// lies beyond the elevations of land or upper lapse rate beyond 1 per m), 50 file not closed, 51
// start date not in a file, 52 inputs at different dates, or one whose data end while others go on
// (CheckInputsTogether), 53 method out of range (found as the first line is read), 54 anisotropy
// settings, 73 station files disagree, 74 "RelCellArea" absent, 1050 method 9 without any
// grid, 1051 a response unit outside its table or master cell on another process, 70 a station
// mesh that cannot be used (fewer than 2 stations; methods 7 and 8: columns of unequal length,
// fewer than 2 rows or columns), 82 two equal abscissae in a spline (methods 7, 8), 103
// (status only) any other exception during construction.
#pragma once

#include "core/calendar.h"
#include "core/gridcontract.h"
#include "core/gridnames.h"
#include "core/modelobject.h"
#include "core/regionrecord.h"
#include "core/zonalstatistic.h"
#include "meteo/interpolation_kernels.h"
#include "meteo/stationmesh.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TSplines;
class diagstream;
struct statisticsregistry;
namespace torrix {
struct ModuleContext;

enum class InterpolationGrid { hru, hruMaster, relCellArea, coordX, coordY, count };
inline constexpr std::array<GridSpec, 5> kInterpolationGrids{{
    Grid(InterpolationGrid::hru, grids::kHydrologicResponseUnits, "-", GridRole::input),
    Grid(InterpolationGrid::hruMaster, grids::kMasterHydrologicResponseUnits, "-", GridRole::input),
    Grid(InterpolationGrid::relCellArea, grids::kRelCellArea, "-", GridRole::optional),
    Grid(InterpolationGrid::coordX, grids::kCoordX, "m", GridRole::input),
    Grid(InterpolationGrid::coordY, grids::kCoordY, "m", GridRole::input),
}};
static_assert(InIdOrder(kInterpolationGrids));
} // namespace torrix

// One station file (or the grid list of method 9) with its read state.
struct stationfile {
  int n = 0;                 // stations (grid list: numeric columns of the header rows)
  int additionalColumns = 0; // tokens between the date and the first value
  std::string fileName;
  std::string controlLine;                 // the whole control-file line that named the file
  torrix::ModelDate date;                  // date of the current row
  long line = 0;                           // line of the current row (from 1)
  long readPosition = 0;                   // byte offset after the last buffered row
  long readLine = 0;                       // line at readPosition
  long startPosition = 0;                  // byte offset of the model start row
  long startLine = 0;                      // its line
  long capacity = 0;                       // rows the buffer takes
  long rowsInBuffer = 0;                   // rows the last filling read
  long currentRow = 0;                     // next buffered row to deliver [1..rowsInBuffer]
  std::vector<torrix::ModelDate> rowDates; // [1..capacity]
  std::vector<long> rowLines;              // [1..capacity]
  std::vector<double> rowValues;           // (capacity + 1) x (n + 1)
  // The last row read (its year completed) and its line; line 0: none since the start row.
  torrix::ModelDate lastRowDate;
  long lastRowLine = 0;
  bool nonFiniteReported = false; // a value "nan", "inf" or "1e400" has been warned of
  // Per station s = 1..n (element 0 unused).
  std::vector<double> values;   // current values; missing: -(N + 1)
  std::vector<double> altitude; // [m]
  std::vector<double> x, y;     // [m]
  std::vector<double> distance; // from the grid origin [m] (rotated stations only)
  std::vector<double> xRotatedData, yRotatedData;
  const double* xRotated = nullptr; // rotated x [m]: xRotatedData, or x when b/a = 1
  const double* yRotated = nullptr;
  short equalValues = 0;     // 1: the valid values of the current row are all equal (or none)
  std::FILE* file = nullptr; // open between steps for the grid list only
};

// The regression file of methods 2 and 3, or the fitted regression of methods 10 and 11.
struct regressionset {
  std::string fileName;
  int text = 1;           // 1 text, 0 binary
  long readPosition = 0;  // byte offset after the last buffered row
  long startPosition = 0; // byte offset of the start row
  long capacity = 0;
  long rowsInBuffer = 0;
  long currentRow = 0;
  std::vector<torrix::ModelDate> rowDates; // [1..capacity]
  std::vector<regressionrecord> rows;      // [1..capacity]
  regressionrecord current;
};

namespace torrix {

// The section "[<name>]" as read (lines as listed above). The numerics take their parts.
struct InterpolationSettings {
  int stationFileCount = 1;                      // 2 for methods 6 and 8
  std::string regressionFileName;                // line 3, methods 1 to 8
  RegressionFitSettings fit;                     // line 3, methods 10 and 11
  LapseRateSettings lapse;                       // line 3, method 12
  std::string method12Text;                      // fourth token of the method-12 line
  std::string resultFileName;                    // line 4
  int resultWriteCode = 0;                       // line 5
  std::string statisticsFileName;                // line 7
  int statisticsCode = 0;                        // line 7
  ValueBound bound;                              // line 8: N
  int nodataInt = 0;                             // N truncated
  IdwSettings idw;                               // lines 9, 11, 13; the weight class follows line 9
  double idwFraction = 0.0;                      // line 10: f of methods 3 and 11
  double anisotropySlope = 0.0;                  // line 12: degrees as read, radians after set-up
  ValueLimits limits;                            // line 6 (scale) and lines 14 to 17
  int SzenUse = 0, SzenMeth = 0, SzenNum = 0;    // lines 18 and 19
  std::array<std::string, 13> scenarioGridNames; // [1..12], scenario methods 5 and 6
};

} // namespace torrix

class meteointerpol : public modelobject {
public:
  // Reads the section "[<first word of the context's section>]" and sets the input up at the
  // model start date; the result grid takes the first free grid-table entry (a full table:
  // "FATAL: no more free grids in memeory, (max. 1000)!", code 12; collective with a result
  // write code whose ones digit is 8). *status: 0, the code of a failure, or 103 for any
  // other exception.
  meteointerpol(int* status, const torrix::ModuleContext& context,
                const torrix::RegionTable& regions);
  // Frees what DeleteModule has not (after a failed construction).
  ~meteointerpol() override;

  void DeleteModule() override;
  // Warnings of cells without a station within the search radius on (non-zero) or off.
  virtual void SetWarnings(int flag);
  virtual void SetTimeShiftHours(double hours); // min_to_int_end [h], for the progress line
  virtual void GetActualDate(long* hour, long* day, long* month, long* year);
  // Fills the result grid for the step (collective: every process calls it, same order).
  // Code 52 when the object is not at this date.
  virtual void InterpolateTimeStep(long hour, long day, long month, long year);
  // InterpolateTimeStep of every object of inputs, in their order (collective as it is). Objects
  // that are all at the date, read nothing before their cell loop (no scenario, no grid list)
  // and cover the same cells share one cell loop: a parallel loop costs its threads' waking
  // once rather than per object. Results, tables and messages are those of the calls one after
  // the other.
  static void InterpolateTogether(const std::vector<meteointerpol*>& inputs, long hour, long day,
                                  long month, long year);
  // Moves every input of the object to its next row; raises the end of data.
  virtual void ReadDataForDate();
  virtual bool IsEndOfData();
  // The inputs [1..] of the application (element 0 unused) after every one of them has moved
  // to its next row: an input whose data ran out while others go on, or inputs at different
  // dates, end the run with code 52, naming each file with the line and date of its row; when
  // every input ran out before the end date one WARNING says where the run ends.
  static void CheckInputsTogether(const std::vector<meteointerpol*>& inputs);
  // "<file>, line <n>" of the row delivered last (the regression file: its name).
  std::string Position() const;
  // The first two rows of the run in the input's first file (the regression file of method
  // 2): the start row and the row after it, whose dates are a step apart. No second row when
  // the run ends with its start date or the data end there. Reads the file anew: call it
  // before the time loop, which keeps its own place.
  struct StartRows {
    std::string file;
    torrix::ModelDate first, second;
    long firstLine = 0, secondLine = 0; // 0: a binary file, whose rows have no lines
    bool hasSecond = false;
  };
  StartRows FirstTwoRows();
  // The current date becomes the end date: the next ReadDataForDate ends the input.
  virtual void SetEndDateToCurrent();
  void FlushBuffers() override;
  // Back to the model start row (spin-up): the next ReadDataForDate delivers it again.
  virtual void ResetInput();
  virtual void FillStationBuffer(int file);
  virtual void FillRegressionBuffer(int set);
  virtual void ReadNextStationRow(int file);
  virtual void ReadNextGridName();
  virtual void ReadNextRegressionRow(int set);
  virtual void ReadControlSection();
  virtual void ReadStationDescription(int file);
  virtual void FindStationStartDate(int file);
  virtual void FindGridListStartDate();
  virtual void FindRegressionStartDate(int set);
  virtual void CreateRotatedCoordinateGrids();
  virtual void RotateStationCoordinates();
  // Station meshes (methods 5 to 8), at set-up. The orientation of the first file's stations
  // replaces the slope [deg] and ratio of the section; called before the slope becomes radians.
  virtual void EstimateMeshOrientation();
  // The average spacing H and V of the first file's turned stations (every station method;
  // the argument is not used).
  virtual void AverageStationDistances(int file);
  // Methods 5 and 6: the four corner stations of every own cell of the band. The second file
  // lists the stations of the first (code 73 otherwise), so one set of corners serves both.
  virtual void ChooseLookUpStations(int fileCount);
  // Methods 7 and 8: the columns of the mesh (code 70 when unequal or too few) and the splines.
  virtual void StationMeshToGrid(int file);
  // The bilinear value of station file `file` at the turned centre (x, y) of cell (row,
  // column), or its anisotropic IDW where the cell's corners give none. w: null or n + 1
  // values. Reads only; called from the cell loop.
  double InterpolateBilinear(double x, double y, int file, int row, int column, double* w) const;
  // The scenario value at cell (row, column), position (x, y): of the monthly grid (scenario
  // methods 5 and 6), else of the nearest scenario point for the current day.
  virtual double GetScenarioValue(int row, int column, double x, double y);
  // Fits the regression of methods 10 and 11 to the current values of station file `file`.
  virtual void CalcRegressionFromStations(int file);
  virtual void WriteResultGrid();

  // The object's value at a point (x, y in map units, z elevation [m]) with scaling, limits
  // and scenario; x = y = grid nodata evaluates a regression at the elevation only. w holds
  // n + 1 values. Outside parallel regions. Methods 5 and 6 look the corners up at the point
  // itself (elevation z for method 6), methods 7 and 8 take the nearest valid station of the
  // first file: data every process holds, so that every process gives the same value.
  double InterpolateAtPoint(double* w, double x, double y, double z);
  // Regression set k (1): h1, h2, a[0..3], b[0..3]; every output missing for methods other
  // than 2, 3, 10 and 11.
  void GetRegressionParameters(int k, double* h1, double* h2, double* a, double* b);
  void SetRegressionParameters(int k, const double* a, const double* b, double h2);
  // Sets f.equalValues from its current values; again after they were changed in place (the
  // precipitation correction corrects station values).
  void ComputeEqualValues(stationfile& f);

  // Settings of the section.
  int method = 0; // 1..12 (line 1); the application reads it
  torrix::InterpolationSettings settings;
  std::vector<torrix::ScenarioRow> scenariotable; // [1..SzenNum]; [15] the current day's value
  int scenarioMonth = 0;

  // State.
  std::vector<stationfile> files; // [0..stationFileCount - 1]
  regressionset regression;       // set 1 (methods 2, 3, 10, 11)
  int resultIndex = 0;            // grid-table entry of the result grid
  double** resultGrid = nullptr;  // owned
  torrix::ModelDate lastDate;     // date of the last row delivered
  std::string description;
  std::string currentGridName; // method 9
  int xRotIndex = -1, yRotIndex = -1;
  double** xRotGrid = nullptr; // owned when b/a < 1
  double** yRotGrid = nullptr;
  // Station meshes (methods 5 to 8).
  torrix::MeshSpacing meshSpacing; // H and V of the first file [m]
  // Methods 5 and 6: the corner stations of the band's cells, (row - firstRow) * (ncols + 1)
  // + column; 0 where a corner is not there or the cell is not an own cell.
  std::vector<torrix::MeshCorners> lookupstationgrids;
  // Methods 7 and 8: the mesh and its matrices [1..n][1..m]: turned x and y of the station,
  // its current value (-9999 when missing) and second derivatives; owned.
  torrix::StationMesh stationMesh;
  double **meshX = nullptr, **meshY = nullptr, **meshValues = nullptr, **meshY2 = nullptr;
  std::unique_ptr<TSplines> splines;
  double** secondSplineGrid = nullptr; // method 8: the second file's splines over the band

private:
  static constexpr long kStationBufferBytes = 2097152;
  static constexpr long kRegressionCapacity = 16384;
  static constexpr std::size_t kMaxHeaderToken = 49;   // date and additional-column tokens
  static constexpr std::size_t kMaxControlLine = 1200; // control lines read whole

  std::string scenarioGridName;    // "scenariogrid_<name>"
  double** scenarioGrid = nullptr; // whole on every process; owned
  int scenarioGridIndex = -1;
  long resultFirstRow = 0, resultLastRow = 0;
  int warningsFlag = 0;
  // Of the step being interpolated, fixed before the cell loop (which never writes the
  // station arrays): the value of every cell when the valid station values are all equal,
  // and whether any station value of the first file is valid.
  double equalValue = 0.0;
  bool anyValidStation = false;
  double timeShiftHours = 0.0;
  bool endOfData = false;
  bool dataRanOut = false;  // the end came from the data, not from the end date
  bool endReported = false; // the run's end before the end date has been warned of
  // Cells of the step whose result the limits replaced, and the first of them (row-major
  // index row * (ncols + 1) + column); counted by the threads of the cell loop. The first step
  // that replaces any is told, once per run.
  std::atomic<long> limitedCells{0};
  std::atomic<long> firstLimitedCell{LONG_MAX};
  bool limitsReported = false;
  std::unique_ptr<zonalstatistic> statistics;
  std::string lastValidGridName; // method 9
  double** coordX = nullptr;     // "CoordX" [m]
  double** coordY = nullptr;     // "CoordY" [m]
  double** xCells = nullptr;     // cell coordinates of the distance methods (rotated or not)
  double** yCells = nullptr;
  double** elevation = nullptr; // grid-table entry 2 [m]
  double** zones = nullptr;     // grid-table entry 1
  double** scalingGrid = nullptr;
  double** hruGrid = nullptr;       // "HydrologicResponseUnits"
  double** hruMasterGrid = nullptr; // "MasterHydrologicResponseUnits"
  torrix::RegionTable regionTable;
  statisticsregistry* registry = nullptr;
  int registryCapacity = 0;

  // The grids of one step, looked up before the cell loop; rows of the process's band.
  struct StepGrids {
    double** result = nullptr;
    double** zones = nullptr;
    double** owners = nullptr; // "MPIRegions"
    double** master = nullptr; // "MasterHydrologicResponseUnits" in response-unit mode
    double** xCells = nullptr; // cell positions of the distance methods [m]
    double** yCells = nullptr;
    double** x = nullptr;     // "CoordX" [m]
    double** y = nullptr;     // "CoordY" [m]
    double** z = nullptr;     // elevation [m]
    double** scale = nullptr; // "ScalingGrid_<name>"
  };
  StepGrids ResolveStepGrids();
  // The parts of a step, in the order InterpolateTimeStep runs them.
  bool AtDate(long hour, long day, long month, long year) const;
  void CheckStepDate(long hour, long day, long month, long year); // code 52
  void WriteProgressLine(long hour, long day, long month, long year);
  // Scenario values and the grid of method 9: read before the cell loop, and they may log.
  // The splines of methods 7 and 8 are evaluated before the cell loop, and may fail (code 82).
  bool ReadsBeforeCellLoop() const {
    return settings.SzenUse == 1 || method == 9 || method == 7 || method == 8;
  }
  // Methods 7 and 8: file's current values onto out through the mesh's splines.
  void EvaluateSplines(int file, double** out);
  // The value of a station-mesh method (5 to 8) at cell (row, c) inside the cell loop.
  double MeshValue(const torrix::StationMethod& m, int row, int c, double x, double y, double xr,
                   double yr, double z, double splineValue) const;
  // Whether a spline value is one: the grid nodata or the mesh's missing value are not.
  bool SplineHasValue(double v) const;
  // The bilinear value of file between the given corners at the turned point (x, y), or its
  // anisotropic IDW.
  double BilinearAt(const torrix::MeshCorners& corners, double x, double y, int file,
                    double* w) const;
  // The point value of methods 5 to 8 (before the corrections).
  double MeshPointValue(double x, double y, double xr, double yr, double z, double* w) const;
  void FreeMeshes();
  void ReadBeforeCellLoop();
  // What the cell loop of a step needs, fixed before it.
  struct CellPass {
    StepGrids grids;
    torrix::StationMethod point;
    bool stationMethod = false;
    std::optional<zonalstatistic::RowPass> rows; // the statistics, summed row by row
  };
  CellPass StartCellPass();
  // One row of the loop; returns its cells without a value for lack of a valid station.
  long PassRow(CellPass& pass, int row, int first, int last);
  void EndCellPass(CellPass& pass, long missingCells, long hour, long day, long month, long year);
  // What the station methods of the kernels need from this object.
  torrix::StationMethod PointMethod() const;
  // Interpolates columns first .. last of one row (inside the cell loop); returns the number
  // of computed cells that got no value for lack of a valid station.
  long InterpolateRow(const StepGrids& g, const torrix::StationMethod& m, int row, int first,
                      int last);
  bool Valid(double v) const { return settings.bound.Valid(v); }
  double Missing() const { return settings.bound.Missing(); }
  // A value read from a file as it is stored.
  double Stored(double v) const {
    const double N = settings.bound.bound;
    return (v >= -N && v <= N) ? v : Missing();
  }
  // Corrections of a fresh value of cell (row, column) at (x, y): scaling, limits, scenario;
  // limited (when given) tells whether a limit replaced the scaled value.
  double Corrected(double v, int row, int column, double x, double y, bool* limited = nullptr);
  void UpdateScenarioDayValues();
  void LoadScenarioGrid(int month);
  void FreeScenarioGrid();
  // The value every cell gets when the valid values of the first file are all equal: the
  // first valid value, or the missing marker when none is valid.
  double FirstValidValue(int file) const;
  // Response-unit copies, then the statistics of the step (rowsAdded: the interpolation's loop
  // has summed the rows already).
  void CollectStatistics(long year, long month, long day, long hour, bool rowsAdded);
  // The grid of the step's statistics.
  std::vector<zonalstatistic::GridSum> StatisticsGrids();
  void ReportMissingCells(long cells, bool noValidStation, long hour, long day, long month,
                          long year);
  // The cells whose results the limits replaced in this step (collective), told once.
  void ReportLimitedCells(long hour, long day, long month, long year);
  void FreeAll();
  [[noreturn]] void Fail(const std::string& text, int code);
  // The rest of the file line after the last value must fit the reader's line buffer.
  std::size_t RowTextLimit(int file) const;
  // Parses one data row (at lineNumber) of station file i; false for a blank line. Sets
  // zeroDate for an end row. Values go to values[1..n] (outside -N..N and not finite as
  // missing) when values is not null; a row read for its values or grid name must hold a date
  // of the calendar and exactly n values.
  bool ParseStationRow(int file, const std::string& line, long lineNumber, torrix::ModelDate& date,
                       double* values, bool& zeroDate, std::string* gridName);
  // ReadDataForDate without the bookkeeping of the last date.
  void ReadNextRows();
  // Methods 6 and 8: the second station file lists the first file's stations, in its order and
  // at the same altitudes and coordinates; code 73.
  void CheckSecondStationFile();
  // A row read after the last one must be dated later; code 49.
  void CheckRowOrder(int file, const torrix::ModelDate& rowDate, long lineNumber);
  bool ParseRegressionTextRow(const std::string& line, long offset, torrix::ModelDate& date,
                              regressionrecord& record, bool& zeroDate);
  // The next row of an open regression file (text rows without values are passed over) and
  // the offset it begins at; false at the end of the file.
  bool ReadRegressionRow(std::FILE* in, bool text, std::string& line, long& offset,
                         torrix::ModelDate& date, regressionrecord& record, bool& zeroDate);
  std::FILE* OpenInput(const std::string& fileName, const char* mode, const char* message);
  void CloseInput(std::FILE*& file, const std::string& fileName);
  std::string ReadControlLine(const char* what);
  // The text of the FATAL message of a grid table without a free entry.
  static std::string FullTableMessage();
  // The stages of the constructor: the grids the object reads, the result grid (whole on
  // process 0 for method 9), the description line of the statistics, the input files opened
  // and positioned at the start date.
  void LookUpInputGrids();
  void CreateResultGrid();
  std::string DescriptionLine();
  void PrepareInputFiles();
  // The stages of ReadControlSection, in the order of the section's lines: the method and the
  // station files, the lines that depend on the method, the result and limit lines, and with
  // SzenUse 1 the scenario lines.
  void ReadMethodAndStationFiles();
  void ReadMethodParameters();
  void ReadResultAndLimitSettings();
  void ReadScenarioSettings();
  // Every value read from the control-file line text (at offset) must be finite; code 17.
  void RequireFinite(std::initializer_list<double> values, const char* what,
                     const std::string& text, long offset);
  // Method 12: the inversion height [m] where the land of a basin lies and the lapse rate
  // above it within -1 and 1 per m (code 49), one steeper than 0.01 per m told; nothing when
  // either is -9999 (no inversion).
  void CheckInversion(double height, double upper, const std::string& text, long offset);
};
