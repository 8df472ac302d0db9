// The grid-table operations of modelobject.
#include "core/gridtable.h"

#include "core/diagstream.h"
#include "core/modelobject.h"

// Finds, registers and releases entries of the shared grid table by registry name, with index 0
// meaning not found. Lookups scan upwards from entry 1 and stop at a free entry, so they depend on
// the table having no gaps. The GetGridIndex variants turn a miss into a logged message and
// exception 33, while a refused registration throws 12. RegisterAtFreeEntry picks the index and
// RegisterGrid fills the entry, allocating companion grids from the write code; ReleaseGrid undoes
// this but leaves the producer's grid and stack allocated.
int modelobject::LookUpGrid(const char* itemName) const {
  if (!gridTable || !itemName) return 0;
  for (int i = 1; i < kGridTableLimit; ++i) {
    if (gridTable[i].IsFree()) return 0;
    if (gridTable[i].registryName == itemName) return i;
  }
  return 0;
}

// Returns 0 on a miss instead of throwing. Without includeStacks, an entry at index 2 or higher
// whose data is null ends the search, so a match behind it is not found either.
int modelobject::FindGrid(const char* itemName, bool includeStacks) {
  if (!gridTable || !itemName) return 0;
  for (int i = 1; i < kGridTableLimit; ++i) {
    const gridentry& entry = gridTable[i];
    // Entry 1 (the zone grid) is always compared; behind it the search ends at the first
    // free entry, and without includeStacks at the first entry without a grid.
    if (i >= 2 && (entry.IsFree() || (!includeStacks && !entry.data))) return 0;
    // The test for an empty name keeps an empty itemName from matching an entry that has only a
    // file name.
    if (!entry.registryName.empty() && entry.registryName == itemName) return i;
  }
  return 0;
}

// Entry 0 is never a valid result, so 0 can stand for a miss. The function has no return after
// GridNotFound and relies on it to throw.
int modelobject::GetGridIndex(const char* itemName) {
  const int index = LookUpGrid(itemName);
  if (index > 0) return index;
  GridNotFound(itemName ? itemName : "");
}

void modelobject::GridNotFound(const std::string& missing) {
  *log << "FATAL: \n---------------- !!! ERROR !!!  --------------------------\n"
       << missing << " not found in memory,\nThese data are needed within " << this->name
       << " \nif they are interpolated data, please specify an interpolator for\n"
       << missing
       << " in the control file or read it in as a standardfile,\n"
          "-----------------------------------------------------------\n"
       << "[end-entry]";
  throw 33;
}

void modelobject::GridsNotFound(const std::vector<const char*>& names) {
  std::string joined;
  for (std::size_t k = 0; k < names.size(); ++k) {
    // Three names come out as "a, b or c": the last one is joined by "or", those between by a
    // comma.
    if (k > 0) joined += k + 1 == names.size() ? " or " : ", ";
    joined += names[k] ? names[k] : "";
  }
  *log << "FATAL: \n---------------- !!! ERROR !!!  ------------------------------------\n"
       << "Wether " << joined << " \nwhere found in memory,\n"
       << "One of these data sets has to be present within " << name << " \n"
       << "If the data are to be interpolated, please specify an interpolatior for\n"
       << joined << " in the control file,\n"
       << "or read it as a standard grid \n"
       << "-----------------------------------------------------------------------\n"
       << "[end-entry]";
  throw 33;
}

int modelobject::GetGridIndexOf3(const char* name1, const char* name2, const char* name3) {
  // The argument order sets the priority: name1 wins even if name2 stands earlier in the table. A
  // null name counts as a miss and the next one is tried.
  for (const char* candidate : {name1, name2, name3})
    if (int index = LookUpGrid(candidate)) return index;
  GridsNotFound({name1, name2, name3});
}

int modelobject::GetGridIndexOf4(const char* name1, const char* name2, const char* name3,
                                 const char* name4) {
  for (const char* candidate : {name1, name2, name3, name4})
    if (int index = LookUpGrid(candidate)) return index;
  GridsNotFound({name1, name2, name3, name4});
}

// Frees with the row range stored in the entry, so it must run before firstRow and lastRow are
// overwritten. Pointers are nulled so that a second call does not free the same grids again.
void modelobject::FreeCompanionGrids(gridentry& entry) {
  for (double*** companion :
       {&entry.periodGrid, &entry.minimumGrid, &entry.maximumGrid, &entry.vegetationPeriodGrid}) {
    FreeMatrix(*companion, entry.firstRow, entry.lastRow, 1, ncols);
    *companion = nullptr;
  }
  entry.periodName.clear();
  entry.minimumName.clear();
  entry.maximumName.clear();
  entry.vegetationPeriodName.clear();
}

void modelobject::RegisterGrid(int index, const char* fileName, double** grid, double*** stack,
                               int levels, const char* registryName, int writeCode, long first,
                               long last) {
  if (index >= kGridTableLimit) {
    *log << "FATAL: no free grid in memory,(max. " << kGridTableLimit << ")!"
         << "[end-entry]";
    throw 12;
  }
  if (index < 1 || !gridTable) {
    *log << "FATAL: grid table index " << index << " for "
         << std::string(registryName ? registryName : "") << " outside 1 to " << kGridTableLimit - 1
         << " (or no grid table) in " << name << "[end-entry]";
    throw 12;
  }
  gridentry& entry = gridTable[index];
  // Companions of an earlier registration of this index go with it.
  FreeCompanionGrids(entry);

  entry.fileName = fileName ? fileName : "";
  entry.readAsStartState = false;
  // A base name already present is kept. Only one set here is marked as owned, which tells
  // ReleaseGrid to clear it.
  if (entry.baseFileName.empty()) {
    entry.baseFileName = entry.fileName;
    entry.baseFileNameOwned = 1;
  }
  entry.registryName = registryName ? registryName : "";
  entry.ownerName = name;
  entry.data = grid;
  entry.stack = stack;
  entry.levelCount = levels;
  entry.stepCount = 0.0;
  entry.extremesStarted = 0;

  // Write code 2345 gives ones 5, tens 4, hundreds 3 and thousands 2: a period grid, both extreme
  // grids and a vegetation-period grid are allocated. 12345 gives the same, since higher digits
  // drop out.
  const int hundreds = (writeCode % 1000) / 100;
  entry.onesDigit = writeCode % 10;
  entry.tensDigit = (writeCode % 100) / 10;
  entry.minimumFlag = hundreds == 1 || hundreds == 3;
  entry.maximumFlag = hundreds == 2 || hundreds == 3;
  entry.thousandsDigit = (writeCode % 10000) / 1000;
  entry.firstRow = first;
  entry.lastRow = last;

  auto companion = [&](double**& target, std::string& companionName) {
    target = AllocMatrix(first, last, 1, ncols, nrows);
    companionName = entry.fileName;
  };
  if (entry.tensDigit != 0) companion(entry.periodGrid, entry.periodName);
  if (entry.minimumFlag) companion(entry.minimumGrid, entry.minimumName);
  if (entry.maximumFlag) companion(entry.maximumGrid, entry.maximumName);
  // The write comes last, when the entry's names, row range and companions are all set.
  if (entry.thousandsDigit != 0) companion(entry.vegetationPeriodGrid, entry.vegetationPeriodName);
  // A ones digit of 8 writes the grid at once under "<base>.filled".
  if (entry.onesDigit == 8) WriteGridOutput(index, 1, 0);
}

// Returns kGridTableLimit when no entry is free, and 1 when there is no table; RegisterGrid
// refuses both cases.
int modelobject::FreeGridEntry() const {
  int index = 1;
  while (gridTable && index < kGridTableLimit && !gridTable[index].IsFree())
    ++index;
  return index;
}

int modelobject::RegisterAtFreeEntry(const char* fileName, double** grid, double*** stack,
                                     int levels, const char* registryName, int writeCode,
                                     long first, long last, const std::string& fullMessage) {
  const int index = FreeGridEntry();
  // With an empty fullMessage a full table is left to RegisterGrid, which logs its own text and
  // throws the same code 12.
  if (index >= kGridTableLimit && !fullMessage.empty()) {
    *log << "FATAL: " << fullMessage << "[end-entry]";
    throw 12;
  }
  RegisterGrid(index, fileName, grid, stack, levels, registryName, writeCode, first, last);
  return index;
}

// Drops the pointers to grid and stack without freeing them, as they belong to the producer. An
// index outside the array is ignored.
void modelobject::ReleaseGrid(int index) {
  if (!gridTable || index < 0 || index > kGridTableLimit) return;
  gridentry& entry = gridTable[index];
  entry.fileName.clear();
  entry.registryName.clear();
  entry.ownerName.clear();
  entry.readAsStartState = false;
  entry.onesDigit = 0;
  entry.levelCount = 0;
  entry.data = nullptr;
  entry.stack = nullptr;
  entry.stepCount = 0.0;
  // The tens, hundreds and thousands digits keep their values.
  FreeCompanionGrids(entry);
  // A base name that registration did not set stays, so a later registration at this index uses it
  // again.
  if (entry.baseFileNameOwned == 1) {
    entry.baseFileName.clear();
    entry.baseFileNameOwned = 0;
  }
}
