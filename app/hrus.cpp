// The spin-up settings of [SpinUp] and the hydrologic response units (HRUs) of the defaults.
#include "app/defltuzr.h"

#include "core/diagstream.h"
#include "core/gridexchange.h"
#include "core/gridtable.h"
#include "core/hrurecord.h"
#include "core/procexchange.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <sstream>

namespace px = torrix::px;

namespace {

constexpr int kNoHruGridCode = 1030;
constexpr int kClassLimitCode = 1031;
constexpr double kClassLimit = 9999.0;
constexpr std::size_t kMaxDefinitionGridName = 199;

// Marks a cell of a class grid that adds nothing to its key.
const double kNoClass = std::numeric_limits<double>::quiet_NaN();

} // namespace

// One HRU definition row: the grid, its class width and whether the square root of the
// absolute value is classified.
struct defaultini::HruDefinition {
  std::string gridName;
  double classWidth = 1.0;
  bool squareRoot = false;
  double** grid = nullptr;
};

namespace {

void SkipRestOfLine(FILE* file) {
  int c;
  while ((c = std::getc(file)) != EOF && c != '\n') {
  }
}

std::string ClassText(double value, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

} // namespace

int defaultini::ReadSpinUpSection(int& spinUpSwitch, int& doTemperaturePreSpinUp, int& repeatCnt,
                                  std::vector<HruDefinition>& definitions) {
  int numGrids = 0;
  WithControlFile("Error opening ", [&] {
    if (!FindSection("[SpinUp]", false)) return;
    std::string line;
    ReadParameter(controlFile, "%d", &spinUpSwitch, "SpinUp-switch not found", line);
    if (spinUpSwitch == 0) return;
    // The rest of this line is not skipped: the next number may follow on the same line.
    if (std::fscanf(controlFile, "%d", &doTemperaturePreSpinUp) != 1)
      ControlFileError("doTemperaturePreSpinUp not found", name.c_str());
    ReadParameter(controlFile, "%d", &repeatCnt, "repeatCnt not found", line);
    ReadParameter(controlFile, "%d", &numGrids, "numGrids not found", line);
    if (numGrids < 0)
      Fatal("error in control file, [SpinUp]: the number of HRU definition grids is " +
                std::to_string(numGrids) +
                "; 0 (the grid HydrologicResponseUnits is given) or more is needed in " +
                controlFileName,
            17);
    for (int k = 1; k <= numGrids; ++k) {
      char gridName[1201] = {};
      char methodWord[1201] = {};
      HruDefinition definition;
      if (std::fscanf(controlFile, "%1200s%lf%1200s", gridName, &definition.classWidth,
                      methodWord) != 3)
        ControlFileError(" error reading HRU defintions ", name.c_str());
      SkipRestOfLine(controlFile);
      definition.gridName = gridName;
      if (definition.gridName.size() > kMaxDefinitionGridName)
        Fatal("error in control file, [SpinUp]: the name of HRU definition grid " +
                  std::to_string(k) + " is longer than " + std::to_string(kMaxDefinitionGridName) +
                  " characters: " + definition.gridName.substr(0, 60) + "...",
              17);
      if (!(definition.classWidth > 0.0) || !std::isfinite(definition.classWidth))
        Fatal("error in control file, [SpinUp]: the class width of HRU definition grid " +
                  definition.gridName + " is " + ClassText(definition.classWidth, "%g") +
                  "; a width above 0 is needed in " + controlFileName,
              17);
      definition.squareRoot = std::string(methodWord).find("sqrt") != std::string::npos;
      definitions.push_back(definition);
    }
  });
  return numGrids;
}

void defaultini::MakeHruGrids(int numGrids, std::vector<HruDefinition>& definitions, int& hruIndex,
                              int& masterIndex) {
  if (numGrids == 0) {
    hruIndex = FindGrid("HydrologicResponseUnits", false);
    if (hruIndex == 0)
      Fatal("standard grid with identifier HydrologicResponseUnits not found (Hydrologic Respond "
            "Units, HRU; used for SpinUp mode)",
            kNoHruGridCode);
    masterIndex = CreateGrid(
        "MasterHydrologicResponseUnits", "MasterHydrologicResponseUnits", HeldFirst(), HeldLast(),
        nodata,
        "when trying to create HRUMaster grid: no free grid found in memory (max position " +
            std::to_string(hruIndex) + ")");
    return;
  }
  for (HruDefinition& definition : definitions) {
    const std::string bracketed = "[" + definition.gridName + "]";
    const int index = GetGridIndexOf3(definition.gridName.c_str(), bracketed.c_str(),
                                      definition.gridName.c_str());
    definition.grid = gridTable[index].data;
  }
  const char* full = "when trying to create HRU grid: no free grid found in memory (max "
                     "position ";
  hruIndex = CreateGrid("All_HydrologicResponseUnits", "HydrologicResponseUnits", HeldFirst(),
                        HeldLast(), nodata, FullTable(full, ")"));
  masterIndex = CreateGrid("Master_HydrologicResponseUnits", "MasterHydrologicResponseUnits",
                           HeldFirst(), HeldLast(), nodata, FullTable(full, ")"));
}

void defaultini::ClassifyOwnCells(int numGrids, const std::vector<HruDefinition>& definitions,
                                  double** hruGrid, std::vector<double**>& classGrids) {
  int failure = px::Attempt([&] {
    const double self = processNumber;
    for (int row = std::max(1, firstRow); row <= lastRow && row <= nrows; ++row) {
      const torrix::ColumnRange range = zoneTable.columnRanges[row];
      if (range.first < 1) continue;
      for (int column = range.first; column <= range.last; ++column) {
        if (sharedGrids.zoneGrid[row][column] == nodata ||
            partition.MPIRegions[row][column] != self)
          continue;
        if (numGrids == 0) {
          classGrids[0][row][column] = hruGrid[row][column];
          continue;
        }
        for (std::size_t k = 0; k < definitions.size(); ++k) {
          const HruDefinition& definition = definitions[k];
          const double v = definition.grid[row][column];
          if (v == nodata) break; // the key ends before a grid without a value here
          const double x = definition.squareRoot ? std::sqrt(std::fabs(v)) : v;
          const double cellClass = std::floor(x / definition.classWidth) + 0.0;
          if (cellClass > kClassLimit) {
            *log << "FATAL: Creating HRUs resulted in a re-classify result of " << cellClass
                 << " for grid " << definition.gridName << " at row=" << row
                 << " and col=" << column
                 << ". Only 10'000 Classes are allowed for each grid. Choose a larger class "
                    "width or use lg2 spacing to reduce the amount of HRUs."
                 << "[end-entry]";
            throw kClassLimitCode;
          }
          classGrids[k][row][column] = cellClass;
        }
      }
    }
  });
  failure = px::AgreedFailure(failure);
  if (failure != 0) throw failure;
}

std::string defaultini::NumberHrus(int numGrids, const std::vector<double**>& wholeClasses,
                                   double** hruGrid, long& count, std::vector<int>& masters) {
  std::string keys;
  std::map<std::string, long> ids;
  for (int row = 1; row <= nrows; ++row) {
    double* hru = hruGrid[row];
    std::fill(hru + 1, hru + ncols + 1, nodata);
    const torrix::ColumnRange range = zoneTable.columnRanges[row];
    if (range.first < 1) continue;
    for (int column = range.first; column <= range.last; ++column) {
      if (sharedGrids.zoneGrid[row][column] == nodata || std::isnan(wholeClasses[0][row][column]))
        continue;
      std::string key;
      if (numGrids == 0) {
        key = ClassText(wholeClasses[0][row][column], "%0.lf");
      } else {
        for (double** grid : wholeClasses) {
          const double cellClass = grid[row][column];
          if (std::isnan(cellClass)) break;
          key += ClassText(cellClass, "%04.0lf") + "'";
        }
      }
      auto [at, added] = ids.try_emplace(key, count + 1);
      if (added) {
        ++count;
        keys += key + "\n";
        masters.push_back(row);
        masters.push_back(column);
      }
      hru[column] = static_cast<double>(at->second);
    }
  }
  return keys;
}

void defaultini::MarkHruMasters(double** masterGrid, const std::vector<hrurecord>& records) {
  const long first = HeldFirst(), last = HeldLast();
  for (std::size_t id = 1; id < records.size(); ++id) {
    const hrurecord& record = records[id];
    if (record.masterRow >= first && record.masterRow <= last)
      masterGrid[record.masterRow][record.masterColumn] = static_cast<double>(id);
  }
}

void defaultini::CreateHRUs(int& spinUpSwitch, int& doTemperaturePreSpinUp, int& repeatCnt,
                            std::vector<hrurecord>& records, std::vector<hrurecord*>& list) {
  *log << "DEBUG: Creating HRUs"
       << "[end-entry]";
  records.assign(1, hrurecord{});
  list.assign(1, &records[0]);
  processNumber = px::Rank();
  processCount = px::Size();
  spinUpSwitch = doTemperaturePreSpinUp = repeatCnt = 0;

  std::vector<HruDefinition> definitions;
  const int numGrids =
      ReadSpinUpSection(spinUpSwitch, doTemperaturePreSpinUp, repeatCnt, definitions);
  if (spinUpSwitch == 0) return;

  // The grids: the ids of every cell and the ids on the master cells.
  int hruIndex = 0;
  int masterIndex = 0;
  MakeHruGrids(numGrids, definitions, hruIndex, masterIndex);
  double** hruGrid = gridTable[hruIndex].data;
  double** masterGrid = gridTable[masterIndex].data;

  // The classes of every own cell, one grid per definition (a given HRU grid is its own and
  // only class). An HRU is formed of the cells of the same classes wherever they lie, and its
  // id is the order of its first cell in the whole grid, so that ids do not depend on the
  // number of processes.
  const std::size_t classGridCount = numGrids == 0 ? 1 : definitions.size();
  std::vector<double**> classGrids(classGridCount, nullptr);
  std::vector<double**> wholeClasses(classGridCount, nullptr);
  auto freeClassGrids = [&] {
    for (std::size_t k = 0; k < classGridCount; ++k) {
      if (wholeClasses[k] && wholeClasses[k] != classGrids[k])
        FreeMatrix(wholeClasses[k], 1, nrows, 1, ncols);
      if (classGrids[k]) FreeMatrix(classGrids[k], HeldFirst(), HeldLast(), 1, ncols);
      classGrids[k] = wholeClasses[k] = nullptr;
    }
  };
  try {
    for (double**& grid : classGrids)
      grid = NewHeldGrid(kNoClass);
    ClassifyOwnCells(numGrids, definitions, hruGrid, classGrids);

    for (std::size_t k = 0; k < classGridCount; ++k) {
      wholeClasses[k] = MPIGatherGridStrips(-1, classGrids[k]);
      if (processCount < 2) wholeClasses[k] = classGrids[k];
    }

    // Process 0 numbers the HRUs over the whole grid and picks their masters; the others
    // learn the keys and the masters.
    std::string keys;
    long count = 0;
    std::vector<int> masters; // row and column of each HRU's master, in id order
    // With several processes process 0 numbers into a whole grid of its own and keeps its band.
    double** hruWhole = processNumber == 0 && processCount > 1 ? NewWholeGrid(nodata) : hruGrid;
    if (processNumber == 0) {
      try {
        keys = NumberHrus(numGrids, wholeClasses, hruWhole, count, masters);
      } catch (...) {
        if (hruWhole != hruGrid) FreeMatrix(hruWhole, 1, nrows, 1, ncols);
        throw;
      }
    }
    px::Broadcast(count, 0);
    px::Broadcast(keys, 0);
    masters.resize(2 * static_cast<std::size_t>(count));
    px::Broadcast(masters, 0);
    freeClassGrids();

    if (processNumber != 0)
      for (long row = HeldFirst(); row <= HeldLast(); ++row)
        std::fill(hruGrid[row] + 1, hruGrid[row] + ncols + 1, nodata);
    torrix::ScatterWholeGrid(Layout(), hruWhole, hruGrid);
    if (hruWhole != hruGrid) FreeMatrix(hruWhole, 1, nrows, 1, ncols);
    MPIExchangeHalo(hruIndex, nullptr);

    // The master of an HRU is its first cell in the whole grid, whichever process computes
    // it: a master of each process's own would give the HRU other values with every other
    // number of processes. Members on other processes take its values by exchange
    // (torrix::CopyMemberCells).
    records.assign(static_cast<std::size_t>(count) + 1, hrurecord{});
    std::istringstream keyLines(keys);
    for (long id = 1; id <= count; ++id) {
      hrurecord& record = records[static_cast<std::size_t>(id)];
      record.id = static_cast<std::uint64_t>(id);
      std::getline(keyLines, record.classKey);
      record.masterRow = masters[2 * static_cast<std::size_t>(id - 1)];
      record.masterColumn = masters[2 * static_cast<std::size_t>(id - 1) + 1];
    }
    MarkHruMasters(masterGrid, records);
  } catch (...) {
    freeClassGrids();
    throw;
  }
  list.clear();
  for (hrurecord& record : records)
    list.push_back(&record);

  // Process 0 writes the whole grids. The renumbered grid never replaces a given HRU grid's
  // input file.
  double** wholeHrus = WholeCopy(hruGrid);
  double** wholeMasters = WholeCopy(masterGrid);
  int failure = 0;
  if (processNumber == 0)
    failure = px::Attempt([&] {
      WriteGrid("All_HydrologicResponseUnits", wholeHrus, gridFiles.WriteAsciiGrids,
                gridFiles.WriteDoubleGrids);
      WriteGrid(gridTable[masterIndex].fileName.c_str(), wholeMasters, gridFiles.WriteAsciiGrids,
                gridFiles.WriteDoubleGrids);
    });
  FreeWholeCopy(wholeHrus, hruGrid);
  FreeWholeCopy(wholeMasters, masterGrid);
  Agree(failure);
}
