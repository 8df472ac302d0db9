// The kit every module builds on: the grids and stacks it owns, its statistics tables and the
// guard of its constructor. A module holds one OwnedGrids and one OwnedTable per table and
// writes no registration, release or guard code of its own (docs/modules.md shows a module
// that uses it).
//
// Owned grids and stacks: made with a fill (nodata outside the cells that hold data) or read
// from a file, registered in the grid table under their exact names at the first free entry,
// written by their write codes when the module's step ends, and released with their entries.
// Entries are released from the last one back, so that no lookup meets a hole in between.
//
// Construction: a module's constructor reports its failure through its status: 0, the int
// code thrown, or kOtherFailureCode (103) for any other exception. GuardConstruction runs the
// constructor's body under that rule, releases what a failed body made and closes the control
// file the body left open.
//
// Errors: the grid table's (12 no free entry, with the module's own text when it gives one),
// the grid and stack readers' (21 to 25, 13 a stack of another depth) and the statistics
// table's (the status of its construction) are thrown on.
#pragma once

#include "core/constants.h"
#include "core/zonerecord.h"

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class modelobject;
class zonalstatistic;
struct statisticsregistry;

namespace torrix {

struct GridSpec;

// 0 when body returns, else the int code it threw, or kOtherFailureCode for anything else.
template <class Body> int ConstructionCode(Body&& body) noexcept {
  try {
    body();
    return 0;
  } catch (int code) {
    return code;
  } catch (...) {
    return kOtherFailureCode;
  }
}

// For a module's destructor, which also runs when a failed run is cleared up: runs release and
// drops its failure. Its message is written, a destructor has no one to pass the code to, and
// an exception leaving it would abort the program instead of ending it with the run's code.
template <class Release> void ReleaseInDestructor(Release&& release) noexcept {
  ConstructionCode(release);
}

// The guard of a module's constructor (see above): runs body; when it fails, runs release on
// object (a member function such as its ReleaseAll; a failure of the release is dropped, the
// body's code is the one reported); closes object's control file when it is still open; stores
// the code in *status when status is given.
template <class Object, class Release, class Body>
void GuardConstruction(int* status, Object& object, Release release, Body&& body) {
  const int result = ConstructionCode(body);
  if (result != 0) ConstructionCode([&] { std::invoke(release, object); });
  if (object.controlFile) std::fclose(object.controlFile);
  object.controlFile = nullptr;
  if (status) *status = result;
}
template <class Object, class Body>
void GuardConstruction(int* status, Object& object, Body&& body) {
  GuardConstruction(
      status, object, [](Object&) {}, body);
}

// One grid or stack a module owns, with its grid-table entry.
struct OwnedGrid {
  std::string registryName;
  double** grid = nullptr;        // rows firstRow..lastRow; null for a stack
  double*** stack = nullptr;      // stack[row][column][level], rows firstRow..lastRow
  int levels = 0;                 // levels of the stack
  long firstRow = 0, lastRow = 0; // rows held
  int index = 0;                  // grid-table entry; 0 not registered
  double** companion = nullptr;   // a stack's grid of its level 1 (the entry's grid)
};

// The grids and stacks of one module, in registration order.
class OwnedGrids {
public:
  // fullMessage: the module's text when the grid table is full (empty: the table's own).
  explicit OwnedGrids(modelobject& owner, std::string fullMessage = {});
  OwnedGrids(const OwnedGrids&) = delete;
  OwnedGrids& operator=(const OwnedGrids&) = delete;

  // Which cells of a made grid take the value; every other cell holds nodata.
  enum class Fill {
    ZoneCells, // every cell of the rows whose zone (zones, else the zone grid) is not nodata
    OwnCells,  // the cells this process computes (core/cellloop.h OwnCells) with a zone
  };
  // A grid of rows first..last, filled as fill says, registered under registryName with the
  // file name and write code. zones: the grid that says where the cells are (null: entry 1).
  OwnedGrid& Make(const std::string& registryName, const std::string& fileName, int writeCode,
                  long first, long last, double value, Fill fill = Fill::ZoneCells,
                  const double* const* zones = nullptr);
  // The same under a grid contract's name (core/gridcontract.h): a grid the module owns or
  // writes; an input's spec is a fault of the module's code (code 103).
  OwnedGrid& Make(const GridSpec& spec, const std::string& fileName, int writeCode, long first,
                  long last, double value, Fill fill = Fill::ZoneCells,
                  const double* const* zones = nullptr);
  // A grid read from fileName (the reader allocates it, the process's band), holes filled by
  // fillMode from the neighbours or with fillValue, registered and marked as read as start
  // state.
  OwnedGrid& Read(const std::string& registryName, const std::string& fileName, int writeCode,
                  double fillValue);
  OwnedGrid& Read(const GridSpec& spec, const std::string& fileName, int writeCode,
                  double fillValue);
  // Registers a grid or stack the module made itself (grid.grid, or grid.stack with
  // grid.companion and grid.levels) and takes it over; readAsStartState marks the entry.
  OwnedGrid& Adopt(OwnedGrid grid, const std::string& fileName, int writeCode,
                   bool readAsStartState = false);
  // Takes over a grid or stack before it is registered (a reader fills it in place), so that
  // a failure in between frees it; Register registers it afterwards.
  OwnedGrid& Keep(OwnedGrid grid);
  void Register(OwnedGrid& kept, const std::string& fileName, int writeCode,
                bool readAsStartState = false);

  // The grid or stack registered under registryName; null when the module has none.
  const OwnedGrid* Find(const std::string& registryName) const;
  // Writes every registered grid and stack by its write code, in registration order (grids
  // by modelobject::WriteGridOutput, stacks by WriteStackOutput). Collective.
  void WriteDue();
  // Frees every grid and stack, the last one first, releasing its entry first when
  // releaseEntries (a destructor, which may outlive the grid table, passes false). A second
  // call does nothing.
  void Release(bool releaseEntries = true);

  auto begin() const { return grids_.begin(); }
  auto end() const { return grids_.end(); }
  bool empty() const { return grids_.empty(); }

private:
  modelobject* owner_;
  std::string fullMessage_;
  std::deque<OwnedGrid> grids_; // a deque: the references handed out stay valid
};

// A statistics table of a module (core/zonalstatistic.h) with the zone records it sums into,
// a copy of the module's zone table.
struct OwnedTable {
  std::vector<zonerecord> zones; // [0..zoneCount]
  std::unique_ptr<zonalstatistic> statistics;

  OwnedTable();
  OwnedTable(OwnedTable&&) noexcept;
  OwnedTable& operator=(OwnedTable&&) noexcept;
  ~OwnedTable();

  // Makes the table (write code, precision digits, file in the default output directory) and
  // writes its header with title and submodel; a failed construction throws its status.
  void Open(modelobject& owner, statisticsregistry* registry, int capacity,
            const std::string& fileName, int code, int precision, const std::string& title,
            const std::string& submodel);
  // The same over other zones than the owner's (records 0..count of a zone ranking, such as
  // the subbasins of "zonegrid_soilmodel").
  void Open(modelobject& owner, const std::vector<zonerecord>& over, statisticsregistry* registry,
            int capacity, const std::string& fileName, int code, int precision,
            const std::string& title, const std::string& submodel);
  void Flush();
  // Writes what is buffered and releases the table; a second call does nothing.
  void Free();
};

} // namespace torrix
