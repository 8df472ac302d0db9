// The shared grid table: modules exchange gridded data through named entries.
//
// The application owns an array of kGridTableSize gridentry records; every model object holds
// a pointer to it (modelobject::gridTable). Entry 0 and entry 1000 are never used, entry 1
// holds the zone grid ("[zone_grid]") and entry 2 the elevation model ("[elevation_model]");
// further grids take the next entry in creation order. An entry is free while it holds neither
// a registry name nor a file name (gridentry::IsFree; a registration names both, a release
// clears both). A producer registers at the first free entry from 1 on
// (modelobject::RegisterAtFreeEntry), so the table fills without gaps, and every lookup ends at
// the first empty entry: releasing an entry hides every entry behind it until it is registered
// again.
//
// Collective operations: none of the lookups, registrations and releases exchange anything
// between processes, with one exception: a registration whose write code has the ones digit 8
// writes the grid at once, and that write gathers the grid from every process (all of them
// must then register it in the same order). Writing by write code is collective
// (modelobject::WriteGridOutput).
//
// Write code (only the last four decimal digits count):
//   ones      when and under which name the grid itself is written
//   tens      period grid: 1 to 4 sum, 5 to 8 mean, over run, year, month, day
//   hundreds  1 minimum grid, 2 maximum grid, 3 both, other values neither
//   thousands vegetation-period grid: 1 sum, 2 mean
// Companion grids (period, minimum, maximum, vegetation period) belong to the entry and have
// its row range; the grid and the stack belong to their producer. modelobject::WriteGridOutput
// and WriteStackOutput (core/gridoutput.cpp) write by these digits; a ones digit of 8 also
// writes the grid when it is registered.
#pragma once

#include <string>

// Number of records of the grid table (indices 0 to 1000).
constexpr int kGridTableSize = 1001;
// Registrations at this index or beyond are refused (code 12).
constexpr int kGridTableLimit = 1000;

// What a grid list of the control file says of an entry beyond its names and write code
// (the standard and variable grids of the defaults); every other entry keeps these values.
struct gridlistsettings {
  int fillCode = 0;               // hole filling of the grid reader
  int readCode = 1;               // 1 or more: read from the file; below 1: filled
  double defaultValue = 0.0;      // fill value of the reader, and of a grid not read
  int writeCode = 0;              // write code given to the entry when it is registered
  std::string statisticsFileName; // per-zone statistics table; empty: none
  int statisticsCode = 0;
  // Time-variant grids: read again from "<file name>_YYYYMMDDHH" at step periodStep of every
  // periodCount-th unit (hour, day, month or year by periodUnit); -1 / -1: never.
  int periodCount = -1;
  std::string periodUnit;
  int periodStep = -1;
  int unitsPassed = 0;      // units begun since the last read
  int stepsInUnit = 0;      // steps within the current unit
  int lastDateValue = 9999; // date value of the previous step (hour, day or month)
  bool persistent = true;   // false: a value read holds for holdCount steps, then the
  int holdCount = 0;        // initial values come back
  int holdCounter = 0;
  bool holding = false;
  double** initialValues = nullptr; // rows of the entry; made when not persistent
  std::string datedFileName;        // name of the last dated read
};

struct gridentry {
  double** data = nullptr;        // the grid; null for a stack entry
  double** periodGrid = nullptr;  // sum or mean over the period of the tens digit
  double** minimumGrid = nullptr; // running minimum (hundreds digit 1 or 3)
  double** maximumGrid = nullptr; // running maximum (hundreds digit 2 or 3)
  double*** stack = nullptr;      // stack[row][column][level]; level 1 also fills data
  int levelCount = 1;             // levels of the stack (values per cell: levelCount + 1)
  std::string fileName;           // name under which the grid is read or written; empty: free
  std::string periodName, minimumName, maximumName; // file names of the companions
  std::string registryName;                         // the name that lookups compare, exactly
  int onesDigit = 0;
  int tensDigit = 0;
  int minimumFlag = 0, maximumFlag = 0; // from the hundreds digit
  int extremesStarted = 0;              // minimum and maximum grids initialised from the grid
  int noStackCopy = 0;                  // when set, the stack's level 1 is not copied
  double stepCount = 1.0;               // output calls accumulated in the period grid
  int thousandsDigit = 0;
  double** vegetationPeriodGrid = nullptr;
  std::string vegetationPeriodName;
  int vegetationPeriodEnded = 0, vegetationPeriodStarted = 0; // raised by the land-use update
  double** VegetationStart = nullptr; // land-use grids of the entry's layer, looked up on use
  double** VegetationStop = nullptr;
  double** VegetationDuration = nullptr;
  std::string baseFileName;       // stem of all output names: a listed grid's "outname", else the
                                  // file name at the first registration of this index
  int baseFileNameOwned = 0;      // 1 when registration set the base file name
  long repeatCounter = 0;         // writes within the same hour (time-stamped names)
  long lastStamp[4] = {};         // year, month, day, hour of the last time-stamped write
  long firstRow = 0, lastRow = 0; // row range of the entry's grids on this process
  gridlistsettings list;          // grid-list settings of a listed grid
  bool readAsStartState = false;  // read from its file as the start state of this run
  std::string ownerName;          // the component that registered the entry, for messages

  // The one meaning of a free entry (see above).
  bool IsFree() const { return registryName.empty() && fileName.empty(); }

  // Whether the write code asks for any output of the grid (itself, its period, extremes or
  // vegetation-period sums).
  bool HasOutput() const {
    return onesDigit != 0 || tensDigit != 0 || minimumFlag != 0 || maximumFlag != 0 ||
           thousandsDigit != 0;
  }
};
