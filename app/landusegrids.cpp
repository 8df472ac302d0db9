// The land-use parameter grids of the defaults: made at start-up for the start date, updated at
// the last step of every model day, driven by the dynamic phenology (tables/phenology.h) where
// the land use asks for it.
#include "app/defltuzr.h"

#include "core/calendar.h"
#include "core/cellloop.h"
#include "core/columnranges.h"
#include "core/constants.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "tables/landusetable.h"
#include "tables/phenology.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <string>

namespace {

// The position in this list is the family number: the grids of kRootDepth, kVegetationCover and
// the rest are found by the same index, so names and enumerators must change together. The layer
// number is appended, which makes the leaf area index of layer 2 leaf_area_index2.
constexpr const char* kParameterNames[defaultini::kLanduseParameters] = {
    "root_depth",
    "vegetation_coverage_degree",
    "leaf_area_index",
    "SurfaceCanopyResistance",
    "SurfaceIntercepResistance",
    "RoughnessLength",
    "VegetationStart",
    "VegetationStop",
    "VegetationDuration"};
// Tied in the same way to kForcingSum, kPhenoStart, kChillingSum and kForcingRequirement.
constexpr const char* kPhenologyNames[defaultini::kPhenologyStates] = {
    "SumOfForcingUnits", "Pheno_start", "SumOfChillingUnits", "FStar_ForcingThreshold"};
constexpr const char* kFullTable = "no free grid found in memory (at position ";
constexpr int kWeeklyDays = 7; // daily means in the seven-day mean
constexpr int kUnknownCode = 31;
constexpr int kGridTableCode = 33;
constexpr int kDayOfYearCode = 150;
// Methods 3, 4 and 6 keep the state of their start in the phenology grids of a layer. Method 5
// belongs to the dynamic phenology too but is left out here: it works from the start-time stack.
bool IsDynamicStartMethod(int method) {
  return method == 3 || method == 4 || method == 6;
}

std::string LayerName(const char* base, int layer) {
  return base + std::to_string(layer);
}

using torrix::ForEachCell;
using torrix::ForEachRow;
using torrix::OwnCells;
using torrix::PhenologyCell;
using torrix::PhenologyDay;

// Every column of rows first .. last, owned or not: the grids made here are set whole.
torrix::CellSpan Rows(const defaultini& d, int first, int last) {
  torrix::CellSpan span;
  span.firstRow = first;
  span.lastRow = last;
  span.ncols = d.ncols;
  span.log = d.log;
  return span;
}

// The parameter grids of one cell and layer; the albedo and the evaporation resistance belong
// to layer 1 only (null on the others).
struct LayerCell {
  // These refer to the cells of the grids, so an assignment to a field changes the grid at once.
  // The object must not outlive the rows it was built from.
  double& root;         // [m]
  double& cover;        // [-]
  double& leaf;         // [-]
  double& canopy;       // [s/m]
  double& interception; // [s/m]
  double& roughness;    // [m]
  double& start;        // [d]
  double& stop;         // [d]
  double& duration;     // [steps]
  double* albedo;       // [-]
  double* evaporation;  // [s/m]
};

// A cell's parameters of the day from its own evaluations by date.
struct CellDay {
  // Holds the entry by reference and evaluates nothing until a method is called, so the
  // evaluations a table doesn't ask for cost nothing and cannot fail.
  const landuse_table_entry& e;
  diagstream* log;
  int julianDay, day, month, year, layer, row, column;
  double altitude; // [m]
  double Albedo() const {
    return e.AlbedoAtJulianDay(log, julianDay, layer, row, column, altitude);
  }
  double EvaporationResistance() const {
    return e.RsEvaporationAtDate(log, day, month, year, layer, row, column, altitude);
  }
  double RootDepth() const {
    return e.RootDepthAtJulianDay(log, julianDay, layer, row, column, altitude);
  }
  double LeafAreaIndex() const {
    return e.LAIAtJulianDay(log, julianDay, layer, row, column, altitude);
  }
  double VegetationCover() const {
    return e.VCFAtJulianDay(log, julianDay, layer, row, column, altitude);
  }
  double CanopyResistance() const {
    return e.RscAtDate(log, day, month, year, layer, row, column, altitude);
  }
  double InterceptionResistance() const {
    return e.RsInterceptionAtDate(log, day, month, year, layer, row, column, altitude);
  }
  double Roughness() const {
    return e.RoughnessAtJulianDay(log, julianDay, layer, row, column, altitude);
  }
  double VegetationPeriodDay() const {
    return e.VegetationPeriodDay(log, julianDay, layer, row, column, altitude);
  }
  double VegetationStopDay() const {
    return e.VegetationStopDay(log, julianDay, layer, row, column, altitude);
  }
};

// The same from the day's values of the cell's class: bit for bit what CellDay gives.
struct ClassDay {
  // Has the same method names as CellDay, which is what lets one template serve both. The values
  // belong to the classes and were worked out by EvaluateDay before the cells run.
  const torrix::LanduseDayValues& v;
  double Albedo() const { return v.albedo; }
  double EvaporationResistance() const { return v.evaporationResistance; }
  double RootDepth() const { return v.rootDepth; }
  double LeafAreaIndex() const { return v.leafAreaIndex; }
  double VegetationCover() const { return v.vegetationCover; }
  double CanopyResistance() const { return v.canopyResistance; }
  double InterceptionResistance() const { return v.interceptionResistance; }
  double Roughness() const { return v.roughness; }
  double VegetationPeriodDay() const { return v.vegetationPeriodDay; }
  double VegetationStopDay() const { return v.vegetationStopDay; }
};

// The day's parameters of one cell and layer of the land use e. The evaluations run in this
// order, each only where the table gives the parameter, so that a failing cell fails at the
// same evaluation with the same message whichever source it has.
template <class Day>
void UpdateParameterCell(const landuse_table_entry& e, const Day& d, int julianDay, LayerCell& g) {
  using entry = landuse_table_entry;
  // A parameter the table doesn't give keeps the value in its grid, for instance one read from a
  // file.
  if (g.albedo) {
    if (e.UsesInternalParameters(entry::kUseAlbedo)) *g.albedo = d.Albedo();
    if (e.UsesInternalParameters(entry::kUseRsEvaporation))
      *g.evaporation = d.EvaporationResistance();
  }
  if (e.UsesInternalParameters(entry::kUseRootDepth)) g.root = d.RootDepth();
  if (e.UsesInternalParameters(entry::kUseLAI)) g.leaf = d.LeafAreaIndex();
  if (e.UsesInternalParameters(entry::kUseVCF)) g.cover = d.VegetationCover();
  if (e.UsesInternalParameters(entry::kUseRsc)) g.canopy = d.CanopyResistance();
  if (e.UsesInternalParameters(entry::kUseRsInterception))
    g.interception = d.InterceptionResistance();
  if (e.UsesInternalParameters(entry::kUseZ0)) g.roughness = d.Roughness();
  // On the balance reset day the period is forgotten and looked for again at once: the -1 set here
  // meets both conditions below. On other days a start above 0 and a stop of 0 or more stay as
  // found, so that the period's dates are fixed until the next reset.
  if (julianDay == e.JDVegetationResetForBalance) {
    g.start = g.stop = -1.0;
    g.duration = 0.0;
  }
  if (g.start <= 0.0) g.start = d.VegetationPeriodDay();
  if (g.stop < 0.0) g.stop = d.VegetationStopDay();
  // The limits apply to grid values from elsewhere too, not just to those set above. A cover of
  // 1.2 becomes 1, and a root depth or roughness of 0 becomes 0.01 m.
  g.root = std::max(g.root, 0.01);
  g.cover = std::clamp(g.cover, 0.0, 1.0);
  g.leaf = std::max(g.leaf, 0.0);
  g.interception = std::max(g.interception, 0.0);
  if (g.roughness <= 0.0) g.roughness = 0.01;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Grids.

long defaultini::BandFirst() const {
  // Band plus one halo row on each side, cut at the edges of the grid: with firstRow 11 the first
  // row is 10, with firstRow 1 it is 1.
  return firstRow >= 2 ? firstRow - 1 : firstRow;
}

long defaultini::BandLast() const {
  return lastRow < nrows ? lastRow + 1 : lastRow;
}

// Returns the entry's index and tells through made whether the grid is new. An existing grid is
// taken with its values, which may carry on an earlier state; a new one is 0.0 in band and halo
// and is owned by the defaults. An entry without data can't serve and stops the run.
int defaultini::FindOrMakeBandGrid(const std::string& registryName, double**& grid, bool& made) {
  made = false;
  if (const int index = Lookup(registryName.c_str())) {
    grid = gridTable[index].data;
    if (grid) return index;
    *log << "FATAL: the grid table holds \"" << registryName
         << "\" without a grid (a stack?); the land-use parameters need it as a grid of the "
            "model's measures"
         << "[end-entry]";
    throw kGridTableCode;
  }
  const int index = CreateGrid(registryName, registryName.c_str(), BandFirst(), BandLast(), 0.0,
                               FullTable(kFullTable, ")\n"));
  grid = gridTable[index].data;
  made = true;
  return index;
}

// The stack's counterpart of FindOrMakeBandGrid. An existing entry serves if it has grid and stack
// and at least the levels asked for, so one of 9 levels passes where 7 are needed. New memory is
// left for the caller to fill when made comes back true.
int defaultini::FindOrMakeStack(const std::string& registryName, int levels, long first, long last,
                                int writeCode, double**& grid, double***& stack, bool& made) {
  made = false;
  if (const int index = Lookup(registryName.c_str())) {
    const gridentry& entry = gridTable[index];
    grid = entry.data;
    stack = entry.stack;
    if (grid && stack && entry.levelCount >= levels) return index;
    *log << "FATAL: the grid table holds \"" << registryName << "\" without a stack of " << levels
         << " levels (it has " << (stack ? entry.levelCount : 0)
         << "); read it as a stack of that many levels or leave it to the land-use parameters"
         << "[end-entry]";
    throw kGridTableCode;
  }
  grid = AllocMatrix(first, last, 1, ncols, nrows);
  stack = Alloc3DMatrix(first, last, 1, ncols, levels, nrows);
  int index = 0;
  try {
    index = RegisterAtFreeEntry(registryName.c_str(), grid, stack, levels, registryName.c_str(),
                                writeCode, first, last, FullTable(kFullTable, ")\n"));
  } catch (int code) {
    // Code 12 is a full table: nothing was registered. Any other failure came after the
    // registration, and the entry keeps what it holds.
    if (code == 12) {
      // Without an entry the memory would have no owner, so it is freed here and the caller's
      // references are cleared.
      FreeMatrix(grid, first, last, 1, ncols);
      Free3DMatrix(stack, first, last);
      grid = nullptr;
      stack = nullptr;
    }
    throw;
  }
  ownedGrids.push_back(index);
  lists.listedGrids.push_back(index);
  ++lists.listedGridCount;
  made = true;
  return index;
}

// Turns the code of a cell into its table entry. Entry 0 isn't a land use, so a table of 6 entries
// allows the codes 1 to 5; 5.9 is cut to 5 and 6.0 is refused. The condition is written as a
// negation so that a NaN is refused as well. Cell loops call this from several threads, hence the
// critical section around the message.
const landuse_table_entry& defaultini::LanduseEntry(double value, int layer, int row,
                                                    int column) const {
  const std::vector<landuse_table_entry>& table = *parameterTables.landuseTable;
  const int count = static_cast<int>(table.size()) - 1;
  if (!(value >= 1.0 && value < count + 1.0)) {
#pragma omp critical
    {
      *log << "FATAL: land-use layer " << layer << " holds the code " << value << " at row " << row
           << ", column " << column << ", which is no entry of [landuse_table] (1 to " << count
           << " after the code check)"
           << "[end-entry]";
    }
    throw kUnknownCode;
  }
  return table[static_cast<std::size_t>(static_cast<int>(value))];
}

void defaultini::generateMultiLayerParameterGrids(int layers) {
  *log << "1"
       << "[end-entry]";
  // Without a land-use grid nothing is made, and the empty parameter lists tell
  // UpdateLanduseParameters to pass the layers over.
  if (landuse.landuseGrids.empty()) return;
  const std::vector<landuse_table_entry>& table = *parameterTables.landuseTable;
  // Slots are addressed by layer number, so slot 0 stays null and two layers need three slots. The
  // vectors get their final size here, because table entries keep pointers to their storage later.
  const std::size_t slots = static_cast<std::size_t>(std::max(layers, 0)) + 1;
  for (int family = 0; family < kLanduseParameters; ++family) {
    landuse.parameterGrids[family].assign(slots, nullptr);
    landuse.parameterIndices[family].assign(slots, 0);
  }

  // The table decides what state is needed: a method from 3 to 6 asks for the phenology grids, 5
  // or 6 for the start-time stacks too, and the longest list of sample days sets the depth of
  // those stacks. Entry 0 is left out.
  landuse.maxSampleDays = 0;
  landuse.dynamicPhenology = landuse.multipleStartTimes = false;
  for (std::size_t k = 1; k < table.size(); ++k) {
    const landuse_table_entry& e = table[k];
    landuse.maxSampleDays = std::max(landuse.maxSampleDays, e.sampleDayCount);
    if (e.method >= 3 && e.method <= 6) landuse.dynamicPhenology = true;
    if (e.method == 5 || e.method == 6) landuse.multipleStartTimes = true;
  }
  const int startDay = static_cast<int>(startDate.day),
            startMonth = static_cast<int>(startDate.month),
            startYear = static_cast<int>(startDate.year);
  for (std::size_t k = 1; k < table.size(); ++k)
    if (IsDynamicStartMethod(table[k].method))
      (*parameterTables.landuseTable)[k].InitDynamicStart(startDay, startMonth, startYear);

  for (int family = 0; family < kPhenologyStates; ++family) {
    landuse.phenologyGrids[family].assign(landuse.dynamicPhenology ? slots : 0, nullptr);
    landuse.phenologyIndices[family].assign(landuse.dynamicPhenology ? slots : 0, 0);
  }
  landuse.startTimeStacks.assign(landuse.multipleStartTimes ? slots : 0, nullptr);
  landuse.startTimeIndices.assign(landuse.multipleStartTimes ? slots : 0, 0);

  landuse.albedoIndex = Lookup("albedo");
  if (landuse.albedoIndex < 1) {
    *log << "FATAL: Albedo Grid not found for use within Landuse-Table.\n This grid must be read "
            "in as standard or variable grid (there, it can be created automatically)"
         << "[end-entry]";
    throw 12;
  }
  landuse.albedo = gridTable[landuse.albedoIndex].data;
  // The grids below may all exist already; a full table stops the run all the same.
  if (FreeGridEntry() >= kGridTableLimit) {
    *log << "FATAL: " << FullTable(kFullTable, ")\n") << "[end-entry]";
    throw 12;
  }

  bool made = false;
  landuse.evaporationResistanceIndex =
      FindOrMakeBandGrid("SurfaceEvaporationResistance", landuse.evaporationResistance, made);
  if (landuse.dynamicPhenology) {
    landuse.dailyTemperatureIndex =
        FindOrMakeBandGrid("TemperatureAVG", landuse.dailyTemperature, made);
    // made still tells about TemperatureAVG here, so this must stand before the next call changes
    // it. A daily mean found in the table passes its ones digit on to the seven-day mean; one just
    // made gives 0.
    const int weeklyWriteCode = made ? 0 : gridTable[landuse.dailyTemperatureIndex].onesDigit;
    landuse.leafFallStartIndex =
        FindOrMakeBandGrid("StartDayOfLeaveFall", landuse.leafFallStart, made);
    // Levels 0 .. 7: the cold days in a row and the last seven daily means.
    landuse.weeklyTemperatureIndex =
        FindOrMakeStack("TemperatureMOVAVG7", kWeeklyDays, BandFirst(), BandLast(), weeklyWriteCode,
                        landuse.weeklyTemperature, landuse.weeklyTemperatureStack, made);
    // An existing stack keeps its values. A new one gets 0.0 on levels 0 to 7 for cells with a
    // zone, which lets days not yet seen add nothing to the sum, and nodata elsewhere.
    if (made) {
      double** zoneCells = sharedGrids.zoneGrid;
      double** grid = landuse.weeklyTemperature;
      double*** stack = landuse.weeklyTemperatureStack;
      const double none = nodata;
      ForEachCell(Rows(*this, static_cast<int>(BandFirst()), static_cast<int>(BandLast())),
                  [zoneCells, grid, stack, none](int row, int column) {
                    const double value = zoneCells[row][column] == none ? none : 0.0;
                    grid[row][column] = value;
                    std::fill(stack[row][column], stack[row][column] + kWeeklyDays + 1, value);
                  });
    }
  }
  if (layers < 1) return;

  const int startTimeLevels = landuse.maxSampleDays + 1;
  for (int k = 1; k <= layers; ++k) {
    for (int family = 0; family < kLanduseParameters; ++family)
      landuse.parameterIndices[family][k] = FindOrMakeBandGrid(
          LayerName(kParameterNames[family], k), landuse.parameterGrids[family][k], made);
    if (landuse.dynamicPhenology)
      for (int family = 0; family < kPhenologyStates; ++family)
        landuse.phenologyIndices[family][k] = FindOrMakeBandGrid(
            LayerName(kPhenologyNames[family], k), landuse.phenologyGrids[family][k], made);
    if (landuse.multipleStartTimes) {
      // The start days span every row, so that the end-of-run stack gathers into one.
      double** grid = nullptr;
      landuse.startTimeIndices[k] =
          FindOrMakeStack(LayerName("MultipleStartTimes", k), startTimeLevels, 1, nrows, 3, grid,
                          landuse.startTimeStacks[k], made);
      if (made) {
        // DeleteModule writes a single stack at the end of the run, that of layer 1; its number
        // and depth are noted here.
        if (k == 1) {
          landuse.endStackIndex = landuse.startTimeIndices[k];
          landuse.endStackLevels = landuse.maxSampleDays;
        }
        InitialiseStartTimes(k, landuse.startTimeStacks[k]);
      }
    }
    if (k == 1) {
      // The entries get the addresses of the slot arrays, not of single grids. So it is enough to
      // do this once, at layer 1: the grids of later layers appear in their slots as the loop
      // makes them. It happens before the cells of layer 1 are evaluated, and the vectors must not
      // be resized afterwards.
      double**** stacks =
          landuse.startTimeStacks.empty() ? nullptr : landuse.startTimeStacks.data();
      double*** starts =
          landuse.dynamicPhenology ? landuse.phenologyGrids[kPhenoStart].data() : nullptr;
      double*** requirements =
          landuse.dynamicPhenology ? landuse.phenologyGrids[kForcingRequirement].data() : nullptr;
      double*** forcing =
          landuse.dynamicPhenology ? landuse.phenologyGrids[kForcingSum].data() : nullptr;
      for (std::size_t e = 1; e < table.size(); ++e) {
        landuse_table_entry& entry = (*parameterTables.landuseTable)[e];
        if (entry.method < 3 || entry.method > 6) continue;
        entry.SetMultipleStartTimes(stacks, landuse.maxSampleDays);
        entry.SetPhenoStart(starts);
        entry.SetFStarForcingThreshold(requirements);
        entry.SetSumOfForcingUnits(forcing);
      }
    }
    InitialiseLayerCells(k);
    ExchangeParameterHalos(k);
  }
}

void defaultini::InitialiseStartTimes(int layer, double*** stack) {
  // Fills the start days of one layer: level m holds the day of sample m for the cell's altitude,
  // level 0 a forcing threshold for method 5.
  const int startDayOfYear = torrix::DayOfYear(startDate.day, startDate.month, startDate.year);
  double** codes = landuse.landuseGrids[static_cast<std::size_t>(layer)];
  const int levels = landuse.maxSampleDays;
  const double own = processNumber;
  const int first = static_cast<int>(BandFirst()), last = static_cast<int>(BandLast());
  // The stack spans every row; rows beyond the band and its halo hold cells of other
  // processes, which the end-of-run stack gathers from their owners.
  ForEachCell(Rows(*this, 1, nrows), [&](int row, int column) {
    double* s = stack[row][column];
    // The land-use and zone grids need not reach beyond band and halo, so these rows must be
    // settled before codes is read.
    if (row < first || row > last) {
      std::fill(s + 1, s + levels + 1, nodata);
      return;
    }
    const double code = codes[row][column];
    if (sharedGrids.zoneGrid[row][column] == nodata || code == nodata ||
        partition.MPIRegions[row][column] != own) {
      std::fill(s + 1, s + levels + 1, nodata);
      return;
    }
    const landuse_table_entry& e = LanduseEntry(code, layer, row, column);
    const double altitude = sharedGrids.elevationModel[row][column];
    s[0] = 0.0;
    for (int m = 1; m <= levels; ++m) {
      if (m > e.sampleDayCount) {
        s[m] = nodata;
        continue;
      }
      s[m] = e.AltitudeShift(m, altitude) + e.JulDays[m];
      if (e.method != 5) continue;
      // Under method 5, a day still to come that has a threshold is set to -1, and level 0 takes
      // the threshold of the last listed sample day already reached. Starting on day 100 with days
      // 60, 90 and 140 and thresholds 80, 120 and 200, level 0 becomes 80, then 120, and level 3
      // becomes -1.
      if (e.ForcingThreshold[m] >= 0.0 && e.JulDays[m] > startDayOfYear) s[m] = -1.0;
      if (e.JulDays[m] <= startDayOfYear && e.ForcingThreshold[m] > 0.0)
        s[0] = e.ForcingThreshold[m];
    }
  });
}

// Sets the state and parameters of a layer for the start date. The grids are fetched once here,
// and the pointers that are null say what the layer lacks: phenology grids when no entry needs
// them, albedo and evaporation resistance on layers above 1.
void defaultini::InitialiseLayerCells(int layer) {
  const std::size_t k = static_cast<std::size_t>(layer);
  double** codes = landuse.landuseGrids[k];
  double** root = landuse.parameterGrids[kRootDepth][k];
  double** cover = landuse.parameterGrids[kVegetationCover][k];
  double** leaf = landuse.parameterGrids[kLeafAreaIndex][k];
  double** canopy = landuse.parameterGrids[kCanopyResistance][k];
  double** interception = landuse.parameterGrids[kInterceptionResistance][k];
  double** roughness = landuse.parameterGrids[kRoughness][k];
  double** vegetationStart = landuse.parameterGrids[kVegetationStart][k];
  double** vegetationStop = landuse.parameterGrids[kVegetationStop][k];
  double** duration = landuse.parameterGrids[kVegetationDuration][k];
  double** forcing = landuse.dynamicPhenology ? landuse.phenologyGrids[kForcingSum][k] : nullptr;
  double** start = landuse.dynamicPhenology ? landuse.phenologyGrids[kPhenoStart][k] : nullptr;
  double** chilling = landuse.dynamicPhenology ? landuse.phenologyGrids[kChillingSum][k] : nullptr;
  double** requirement =
      landuse.dynamicPhenology ? landuse.phenologyGrids[kForcingRequirement][k] : nullptr;
  double** evaporation = layer == 1 ? landuse.evaporationResistance : nullptr;
  double** albedoGrid = layer == 1 ? landuse.albedo : nullptr;
  const int day = static_cast<int>(startDate.day), month = static_cast<int>(startDate.month),
            year = static_cast<int>(startDate.year);
  const double own = processNumber;
  const int first = static_cast<int>(BandFirst()), last = static_cast<int>(BandLast());

  // A land use some of whose own cells hold chilling state at the start follows its own
  // rules from the first day (cleared before the cells run, as the records are shared).
  if (chilling)
    for (int row = first; row <= last; ++row)
      for (int column = 1; column <= ncols; ++column) {
        const double code = codes[row][column];
        if (!(sharedGrids.zoneGrid[row][column] > nodata) ||
            partition.MPIRegions[row][column] != own || code <= nodata)
          continue;
        // A state of 0.0 counts, which is also what a phenology grid just made holds; a negative
        // value means there is none.
        if (chilling[row][column] < 0.0) continue;
        LanduseEntry(code, layer, row, column); // refuses a code that is no entry
        (*parameterTables.landuseTable)[static_cast<std::size_t>(code)].SetDynamicStartInitialised(
            false);
      }

  ForEachCell(Rows(*this, first, last), [&](int row, int column) {
    const bool outside =
        !(sharedGrids.zoneGrid[row][column] > nodata) || partition.MPIRegions[row][column] != own;
    const double code = codes[row][column];
    // Cells of other processes and cells without a zone or a land use get nodata in the layer's
    // own grids. For the halo this is only until ExchangeParameterHalos brings the neighbours'
    // values, so that call has to follow.
    if (outside || code <= nodata) {
      for (double** grid :
           {root, leaf, cover, canopy, interception, roughness, vegetationStart, vegetationStop,
            duration, forcing, start, chilling, requirement, evaporation})
        if (grid) grid[row][column] = nodata;
      // The albedo grid wasn't made here, so cells outside keep what it held; only an own cell
      // without land use is set to nodata.
      if (!outside && albedoGrid) albedoGrid[row][column] = nodata;
      return;
    }
    const landuse_table_entry& e = LanduseEntry(code, layer, row, column);
    if (start && IsDynamicStartMethod(e.method)) {
      // Negative values mark missing state and are replaced: the start day by TStart, the
      // requirement by FStar and both sums by 0. Values of 0 or more are kept, so a run can go on
      // from state that was read.
      if (forcing[row][column] < 0.0) forcing[row][column] = 0.0;
      if (start[row][column] < 0.0) start[row][column] = e.TStart;
      if (chilling[row][column] < 0.0) chilling[row][column] = 0.0;
      if (requirement[row][column] < 0.0) requirement[row][column] = e.FStar;
    }
    const double altitude = sharedGrids.elevationModel[row][column];
    const int julianDay = e.DayOfYear(day, month, year);
    if (e.UsesInternalParameters(landuse_table_entry::kUseRootDepth))
      root[row][column] = e.RootDepthAtJulianDay(log, julianDay, layer, row, column, altitude);
    if (e.UsesInternalParameters(landuse_table_entry::kUseLAI))
      leaf[row][column] = e.LAIAtJulianDay(log, julianDay, layer, row, column, altitude);
    if (e.UsesInternalParameters(landuse_table_entry::kUseVCF))
      cover[row][column] = e.VCFAtJulianDay(log, julianDay, layer, row, column, altitude);
    if (e.UsesInternalParameters(landuse_table_entry::kUseRsc))
      canopy[row][column] = e.RscAtDate(log, day, month, year, layer, row, column, altitude);
    if (e.UsesInternalParameters(landuse_table_entry::kUseRsInterception))
      interception[row][column] =
          e.RsInterceptionAtDate(log, day, month, year, layer, row, column, altitude);
    if (e.UsesInternalParameters(landuse_table_entry::kUseZ0))
      roughness[row][column] = e.RoughnessAtJulianDay(log, julianDay, layer, row, column, altitude);
    if (vegetationStart[row][column] <= 0.0)
      vegetationStart[row][column] =
          e.VegetationPeriodDay(log, julianDay, layer, row, column, altitude);
    // The stop day of -1 makes the first daily update look for one, and with a start day it lets
    // the duration count from 0.
    duration[row][column] = 0.0;
    vegetationStop[row][column] = -1.0;
    if (evaporation && e.UsesInternalParameters(landuse_table_entry::kUseRsEvaporation))
      evaporation[row][column] =
          e.RsEvaporationAtDate(log, day, month, year, layer, row, column, altitude);
    if (albedoGrid && e.UsesInternalParameters(landuse_table_entry::kUseAlbedo))
      albedoGrid[row][column] = e.AlbedoAtJulianDay(log, julianDay, layer, row, column, altitude);

    // The limits come last, whatever source a value had. A root depth still 0.0 from a new grid
    // ends as 0.01 m, and negative resistances end as 0.
    root[row][column] = std::max(root[row][column], 0.01);
    cover[row][column] = std::clamp(cover[row][column], 0.0, 1.0);
    leaf[row][column] = std::max(leaf[row][column], 0.0);
    canopy[row][column] = std::max(canopy[row][column], 0.0);
    interception[row][column] = std::max(interception[row][column], 0.0);
    if (evaporation) evaporation[row][column] = std::max(evaporation[row][column], 0.0);
    roughness[row][column] = std::max(roughness[row][column], 0.01);
  });
}

// Gives the halo the values the neighbours have computed for their own cells. Processes must call
// it for the same layers in the same order, since the exchanges pair up one by one. Start, stop
// and duration of the vegetation period aren't exchanged; the update keeps them for own cells
// only.
void defaultini::ExchangeParameterHalos(int layer) {
  const std::size_t k = static_cast<std::size_t>(layer);
  for (int family :
       {kRootDepth, kVegetationCover, kLeafAreaIndex, kCanopyResistance, kInterceptionResistance})
    MPIExchangeHalo(0, landuse.parameterGrids[family][k]);
  if (layer == 1) MPIExchangeHalo(0, landuse.evaporationResistance);
  MPIExchangeHalo(0, landuse.parameterGrids[kRoughness][k]);
  // The land use writes the albedo of its cells too: neighbours must see it as well.
  if (layer == 1) MPIExchangeHalo(0, landuse.albedo);
}

// ---------------------------------------------------------------------------------------------
// The update per step.

void defaultini::UpdateLanduseParameters(long hour, long day, long month, long year,
                                         int etInterval) {
  // False until the parameter grids exist for each layer. Slot 0 counts towards the size, hence
  // the greater-than: 2 layers need a size of 3.
  const bool layers =
      !landuse.landuseGrids.empty() && landuse.landuseLayerCount > 0 &&
      !landuse.parameterGrids[0].empty() &&
      landuse.parameterGrids[0].size() > static_cast<std::size_t>(landuse.landuseLayerCount);
  if (landuse.dynamicPhenology) {
    // The temperature grid is looked up on the first step and its pointer kept, so its memory must
    // stay in place for the run. MeanThetaInRootZone is optional; without it the dryness passed to
    // the phenology stays 0.
    if (!landuse.temperature || landuse.phenologyGrids[kPhenoStart].empty() ||
        landuse.phenologyGrids[kForcingSum].empty()) {
      const int index = Lookup("temperature");
      if (index < 1 || index >= kGridTableLimit || !gridTable[index].data) {
        *log << "FATAL: could not find grid with label \""
             << "temperature"
             << "\". \nThis grid must be present (either by interpolating "
             << "or by reading or as standard grid) for using dynamic phenology"
             << "[end-entry]";
        throw kGridTableCode;
      }
      landuse.temperature = gridTable[index].data;
      const int theta = Lookup("MeanThetaInRootZone");
      landuse.rootZoneTheta = theta > 0 ? gridTable[theta].data : nullptr;
    }
    double** sum = landuse.dailyTemperature;
    double** now = landuse.temperature;
    double** zoneCells = sharedGrids.zoneGrid;
    const double none = nodata;
    ForEachCell(OwnCells(*this), [sum, now, zoneCells, none, etInterval](int row, int column) {
      // Builds the daily mean as a sum weighted by time: a step of 60 minutes at 12 degrees adds
      // 60 * 12 / 1440 = 0.5, and 24 such steps make 12.
      if (zoneCells[row][column] > none)
        sum[row][column] += etInterval * now[row][column] / torrix::kMinutesPerDay;
    });
  }

  const int hoursToEnd = static_cast<int>(minToIntEndHours);
  // True on the last step of the day, once the hours to the end of the interval are added: with 1
  // hour left, this is the step of hour 23.
  if (hour + hoursToEnd == 24) {
    const int interval = GetOutputInterval();
    if (interval == 1)
      *log << "INFO: " << std::setw(20) << "actual parameters"
           << " " << day << "." << month << "." << year << " " << hour << ". h"
           << "[end-entry]";
    else if (interval > 0 && (hoursToEnd + currentDate.hour) % interval == 0)
      *log << "INFO: " << std::setw(20) << "actual parameters"
           << " " << day << "." << month << "." << year << " " << hour << ". h "
           << "(time of meteo data)"
           << "[end-entry]";

    if (landuse.dynamicPhenology) {
      // The divisor grows with the days seen, up to 7, so the mean isn't drawn down by levels
      // still at 0. Daily means of 4, 6 and 8 on the first three days give 18 / 3 = 6.
      landuse.movingAverageDays = std::min(landuse.movingAverageDays + 1, kWeeklyDays);
      const double days = landuse.movingAverageDays;
      double** sum = landuse.dailyTemperature;
      double** mean = landuse.weeklyTemperature;
      double*** levels = landuse.weeklyTemperatureStack;
      double** zoneCells = sharedGrids.zoneGrid;
      const double none = nodata;
      ForEachCell(OwnCells(*this), [sum, mean, levels, zoneCells, none, days](int row, int column) {
        if (!(zoneCells[row][column] > none)) return;
        double* s = levels[row][column];
        // Moves levels 1 to 6 to 2 to 7 and drops the oldest day. The ranges overlap, so the copy
        // has to run from the back. Level 0 isn't a daily mean and is left out.
        std::copy_backward(s + 1, s + kWeeklyDays, s + kWeeklyDays + 1);
        s[1] = sum[row][column];
        double total = 0.0;
        for (int level = 1; level <= kWeeklyDays; ++level)
          total += s[level];
        mean[row][column] = total / days;
      });
      WriteGridOutput(landuse.weeklyTemperatureIndex, 1, 0);
    }
    if (layers) {
      currentDate = {hour, day, month, year};
      const int dayOfYear = torrix::DayOfYear(day, month, year);
      if (dayOfYear < 0 || dayOfYear > 366) throw kDayOfYearCode;
      // The phenology goes first, since the entries hold pointers to the start days and sums it
      // works on, and the parameters are evaluated from those entries. It needs the finished daily
      // mean, so that is cleared only afterwards.
      if (landuse.dynamicPhenology) UpdateDynamicPhenology(dayOfYear, landuse.landuseLayerCount);
      UpdateLayerCells(static_cast<int>(day), static_cast<int>(month), static_cast<int>(year));
      for (int k = 1; k <= landuse.landuseLayerCount; ++k)
        ExchangeParameterHalos(k);
    }
    if (landuse.dynamicPhenology) {
      double** sum = landuse.dailyTemperature;
      double** zoneCells = sharedGrids.zoneGrid;
      const double none = nodata;
      ForEachCell(OwnCells(*this), [sum, zoneCells, none](int row, int column) {
        if (zoneCells[row][column] > none) sum[row][column] = 0.0;
      });
    }
    // The table-wide days of the vegetation period restart and write its sums.
    const landuse_table_entry& summary = (*parameterTables.landuseTable)[0];
    const int tableDay =
        summary.DayOfYear(static_cast<int>(currentDate.day), static_cast<int>(currentDate.month),
                          static_cast<int>(currentDate.year));
    if (tableDay == summary.JDVegetationResetForBalance)
      for (int index = 1; index < kGridTableLimit; ++index)
        if (!gridTable[index].registryName.empty()) gridTable[index].vegetationPeriodStarted = 1;
    if (tableDay == summary.JDVegetationWriteForBalance)
      for (int index = 1; index < kGridTableLimit; ++index)
        if (!gridTable[index].registryName.empty()) gridTable[index].vegetationPeriodEnded = 1;
  }

  // Runs on each step, not just at the end of the day, so duration counts steps. It comes after
  // the daily update, so a start found today counts from this step on. A start of 95 with a stop
  // of -1 adds 1; once the stop is 280, the duration stands still.
  if (layers) {
    const int layerCount = landuse.landuseLayerCount;
    const std::vector<double**>& starts = landuse.parameterGrids[kVegetationStart];
    const std::vector<double**>& stops = landuse.parameterGrids[kVegetationStop];
    const std::vector<double**>& durations = landuse.parameterGrids[kVegetationDuration];
    double** zoneCells = sharedGrids.zoneGrid;
    const double none = nodata;
    ForEachCell(OwnCells(*this),
                [&starts, &stops, &durations, zoneCells, none, layerCount](int row, int column) {
                  const bool noZone = !(zoneCells[row][column] > none);
                  for (int k = 1; k <= layerCount; ++k) {
                    double& duration = durations[static_cast<std::size_t>(k)][row][column];
                    if (noZone)
                      duration = none;
                    else if (starts[static_cast<std::size_t>(k)][row][column] >= 0.0 &&
                             stops[static_cast<std::size_t>(k)][row][column] <= 0.0)
                      duration += 1.0;
                  }
                });
  }
}

void defaultini::UpdateDynamicPhenology(int dayOfYear, int layers) {
  // The flag sits in the table entry that cells share, so it is cleared before the cell loop and
  // not within it. Method 4 goes by DP2_t0_dorm, method 6 by DP4_t0_dorm.
  for (std::size_t k = 1; k < parameterTables.landuseTable->size(); ++k) {
    landuse_table_entry& e = (*parameterTables.landuseTable)[k];
    if ((e.method == 4 && dayOfYear == e.DP2_t0_dorm) ||
        (e.method == 6 && dayOfYear == e.DP4_t0_dorm))
      e.SetDynamicStartInitialised(false);
  }
  const int maxSlot = landuse.maxSampleDays;
  const double none = nodata;
  ForEachCell(OwnCells(*this), [&](int row, int column) {
    if (!(sharedGrids.zoneGrid[row][column] > none)) return;
    for (int layer = 1; layer <= layers; ++layer) {
      const std::size_t k = static_cast<std::size_t>(layer);
      const double code = landuse.landuseGrids[k][row][column];
      if (code == none) continue;
      const landuse_table_entry& e = LanduseEntry(code, layer, row, column);
      if (e.method < 3 || e.method > 6) continue;
      double dryness = 0.0;
      if (landuse.rootZoneTheta && e.StressFactorDynPhen > 0.0) {
        const double theta = landuse.rootZoneTheta[row][column];
        // Rises linearly from 0 at HReduDry to 1 at 150 and goes above 1 beyond that: with
        // HReduDry 50, a value of 100 gives 50 / 100 = 0.5. HReduDry must lie below 150.
        dryness = theta < e.HReduDry ? 0.0 : (theta - e.HReduDry) / (150.0 - e.HReduDry);
      }
      PhenologyCell cell{
          landuse.dailyTemperature[row][column],
          landuse.weeklyTemperature[row][column],
          dryness,
          landuse.phenologyGrids[kForcingSum][k][row][column],
          landuse.phenologyGrids[kPhenoStart][k][row][column],
          landuse.phenologyGrids[kChillingSum][k][row][column],
          landuse.phenologyGrids[kForcingRequirement][k][row][column],
          landuse.startTimeStacks.empty() ? nullptr : landuse.startTimeStacks[k][row][column],
          landuse.leafFallStart ? &landuse.leafFallStart[row][column] : nullptr,
          landuse.weeklyTemperatureStack ? &landuse.weeklyTemperatureStack[row][column][0]
                                         : nullptr};
      PhenologyDay(e, dayOfYear, cell, maxSlot, none);
    }
  });
}

// Evaluates the day's parameters in two passes. The first runs over the cells in parallel and
// reads the classes without changing them; it takes a class's values where the cell has one and
// evaluates the cell itself otherwise. The second, on one thread, gives a class to cells that were
// new or changed, for use from the next day on.
void defaultini::UpdateLayerCells(int day, int month, int year) {
  const int julianDay = torrix::DayOfYear(day, month, year);
  const int layers = landuse.landuseLayerCount;
  const double none = nodata;
  const torrix::CellSpan cells = OwnCells(*this);
  const int first = cells.firstRow, last = cells.lastRow;
  if (last < first) return;
  // Columns count from 1, so a row takes ncols + 1 places and place 0 stays unused. With 100
  // columns, column 5 of the third band row is at 2 * 101 + 5 = 207.
  const std::size_t width = static_cast<std::size_t>(ncols) + 1;
  const std::size_t bandCells = static_cast<std::size_t>(last - first + 1) * width;
  if (!landuse.landuseClasses)
    landuse.landuseClasses =
        std::make_unique<torrix::LanduseClasses>(*parameterTables.landuseTable);
  // Starts over when the number of layers or the size of the band differs from the stored records,
  // as on the first call. Otherwise the records are kept from day to day, which spares the second
  // pass its work.
  if (landuse.landuseCellClasses.size() != static_cast<std::size_t>(layers) + 1 ||
      landuse.landuseCellClasses[static_cast<std::size_t>(layers)].size() != bandCells) {
    // Layers 1..layers; entry 0 stays empty.
    landuse.landuseCellClasses.assign(static_cast<std::size_t>(layers) + 1, {});
    for (int layer = 1; layer <= layers; ++layer)
      landuse.landuseCellClasses[static_cast<std::size_t>(layer)].assign(bandCells, {});
  }
  torrix::LanduseClasses& classes = *landuse.landuseClasses;
  // Must come before the cell loop, in which the threads only read the day's values.
  classes.EvaluateDay(log, julianDay, day, month, year);
  // Rows with a cell to class again; each row is written by the one thread that runs it.
  std::vector<char> stale(static_cast<std::size_t>(last - first + 1), 0);

  // Per layer the rows of its grids, resolved once per grid row.
  struct LayerRow {
    double *root, *cover, *leaf, *canopy, *interception, *roughness, *start, *stop, *duration;
    const double* codes;
    const LanduseCellClass* classes;
  };
  const std::vector<landuse_table_entry>& table = *parameterTables.landuseTable;
  ForEachRow(cells, [&](int row, int c0, int c1) {
    const double* owner = cells.owners ? cells.owners[row] : nullptr;
    if (cells.owners && !owner) return;
    std::vector<LayerRow> layerRows(static_cast<std::size_t>(layers) + 1);
    for (int layer = 1; layer <= layers; ++layer) {
      const std::size_t k = static_cast<std::size_t>(layer);
      // Filled by position, so the order must match the fields of LayerRow, in which cover stands
      // before leaf.
      layerRows[k] = {landuse.parameterGrids[kRootDepth][k][row],
                      landuse.parameterGrids[kVegetationCover][k][row],
                      landuse.parameterGrids[kLeafAreaIndex][k][row],
                      landuse.parameterGrids[kCanopyResistance][k][row],
                      landuse.parameterGrids[kInterceptionResistance][k][row],
                      landuse.parameterGrids[kRoughness][k][row],
                      landuse.parameterGrids[kVegetationStart][k][row],
                      landuse.parameterGrids[kVegetationStop][k][row],
                      landuse.parameterGrids[kVegetationDuration][k][row],
                      landuse.landuseGrids[k][row],
                      landuse.landuseCellClasses[k].data() +
                          static_cast<std::size_t>(row - first) * width};
    }
    const double* zoneCells = sharedGrids.zoneGrid[row];
    const double* heights = sharedGrids.elevationModel[row];
    double* albedoRow = landuse.albedo[row];
    double* evaporationRow = landuse.evaporationResistance[row];
    for (int column = c0; column <= c1; ++column) {
      if ((owner && owner[column] != cells.process) || !(zoneCells[column] > none)) continue;
      const double altitude = heights[column];
      for (int layer = 1; layer <= layers; ++layer) {
        const LayerRow& r = layerRows[static_cast<std::size_t>(layer)];
        LayerCell g{r.root[column],
                    r.cover[column],
                    r.leaf[column],
                    r.canopy[column],
                    r.interception[column],
                    r.roughness[column],
                    r.start[column],
                    r.stop[column],
                    r.duration[column],
                    layer == 1 ? &albedoRow[column] : nullptr,
                    layer == 1 ? &evaporationRow[column] : nullptr};
        const double code = r.codes[column];
        if (code == none) {
          if (g.albedo) *g.albedo = *g.evaporation = none;
          g.root = g.leaf = g.cover = g.interception = g.canopy = g.roughness = g.start = g.stop =
              none;
          continue;
        }
        const LanduseCellClass& c = r.classes[column];
        // A record holds for the code and altitude it was made for; if either has changed, the
        // cell is evaluated by itself today and classed again afterwards. A known cell is also
        // evaluated by itself where shared is -1 or its class has no valid values for the day, so
        // that a failure is reported with the cell's own row and column.
        const bool known = c.code == code && c.altitude == altitude;
        if (known && c.shared >= 0 && classes.Day(c.shared).valid) {
          // A classed code has passed LanduseEntry: it is an entry of the table.
          UpdateParameterCell(table[static_cast<std::size_t>(code)],
                              ClassDay{classes.Day(c.shared)}, julianDay, g);
          continue;
        }
        const landuse_table_entry& e = LanduseEntry(code, layer, row, column);
        // Not set for a cell that is known but has no class, so such cells don't call for the
        // second pass every day.
        if (!known) stale[static_cast<std::size_t>(row - first)] = 1;
        UpdateParameterCell(
            e, CellDay{e, log, julianDay, day, month, year, layer, row, column, altitude},
            julianDay, g);
      }
    }
  });

  // Classes are made in row-major order on one thread, so that they are the same on every run.
  for (int row = first; row <= last; ++row) {
    if (!stale[static_cast<std::size_t>(row - first)]) continue;
    const torrix::ColumnRange columns = torrix::ColumnsOf(cells, row);
    const double* owner = cells.owners ? cells.owners[row] : nullptr;
    for (int column = columns.first; column <= columns.last; ++column) {
      if ((owner && owner[column] != cells.process) || !(sharedGrids.zoneGrid[row][column] > none))
        continue;
      const double altitude = sharedGrids.elevationModel[row][column];
      const std::size_t cell = static_cast<std::size_t>(row - first) * width + column;
      for (int layer = 1; layer <= layers; ++layer) {
        const std::size_t k = static_cast<std::size_t>(layer);
        const double code = landuse.landuseGrids[k][row][column];
        LanduseCellClass& c = landuse.landuseCellClasses[k][cell];
        // Passes over cells whose record still fits, as one stale cell brings its whole row here.
        if (code == none || (c.code == code && c.altitude == altitude)) continue;
        // The cell loop has refused every code that is no entry.
        const landuse_table_entry& e =
            (*parameterTables.landuseTable)[static_cast<std::size_t>(code)];
        // Storing code and altitude marks the cell as known even when the entry can't be shared;
        // the -1 then sends it to its own evaluation each day. A class made here comes after
        // today's EvaluateDay, but the cell already has its values from the first pass.
        c = {code, altitude,
             torrix::LanduseClasses::Shared(e) ? classes.ClassOf(static_cast<int>(code), altitude)
                                               : -1};
      }
    }
  }
}
