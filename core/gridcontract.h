// A module's grid contract: every grid it reads, owns or writes, declared once as data (name,
// unit, role), in the order of an enum of the module's own. From the table the kit
//   - looks up the inputs the run needs in one pass and lists every missing one in one FATAL
//     (code 33, the grid table's message), in place of one lookup by name per grid, each
//     stopping the set-up at the first gap or reading a misspelt name as "absent";
//   - registers the grids the module owns under their contract names (OwnedGrids::Make and
//     Read take a spec);
//   - hands the cell loop a row view: the rows of every resolved grid at one row, read by id.
// The module header's grid list is checked against the table by a test
// (tests/app/gridcontracts_test.cpp; each library lists its contracts in its gridcontracts.h):
// a comment line "Grids (<the table's name>)" opens it, and each following line
// "//   "<name>" (<unit>, <role>) ..." names one grid, its alternatives before the
// parenthesis ("a" or "b" or "c"); lines of more indentation go on with the one before.
//
// Names: one constant per grid name. Grids that pass from one library to another are named in
// core/gridnames.h, the rest in the names header of the library that uses them.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class modelobject;
struct gridentry;

namespace torrix {

// What a module does with a grid.
enum class GridRole {
  input,           // needed: a missing grid ends the set-up (code 33)
  optional,        // used when some module made it or a file gave it; null otherwise
  owned,           // the module makes it, keeps it as state and writes it by its write code
  output,          // the module makes it each step for others or for the output only
  writtenWhenRead, // a state grid made only when a start-state file gives it
};

// The word the header's grid list uses for a role.
std::string_view RoleWord(GridRole role);

// One grid of a contract. A name holding "{}" stands for a family (one grid per layer or
// tracer, the number in place of the braces). An input may name up to two alternatives, taken
// in order when the names before them are absent (a temperature corrected or not).
struct GridSpec {
  int id;
  std::string_view name;
  std::string_view unit;
  GridRole role;
  std::string_view alternative{};
  std::string_view lastResort{};
};

// A spec by the module's own id (an enum class whose values count the table from 0).
template <class Id>
constexpr GridSpec Grid(Id id, std::string_view name, std::string_view unit, GridRole role,
                        std::string_view alternative = {}, std::string_view lastResort = {}) {
  return GridSpec{static_cast<int>(id), name, unit, role, alternative, lastResort};
}

// True when every spec stands at the position of its id (for a static_assert next to the
// table, as a row view reads by position).
template <std::size_t N> constexpr bool InIdOrder(const std::array<GridSpec, N>& table) {
  for (std::size_t k = 0; k < N; ++k)
    if (table[k].id != static_cast<int>(k)) return false;
  return true;
}

// The spec of a module's grid by its own id.
template <class Id, std::size_t N>
constexpr const GridSpec& SpecOf(const std::array<GridSpec, N>& table, Id id) {
  return table[static_cast<std::size_t>(id)];
}

// A contract: the header whose prose lists the grids, the table's name there, the table.
struct GridContract {
  std::string_view header;
  std::string_view table;
  std::span<const GridSpec> grids;
};

// The name of a family member ("pot_transpiration{}", 2 -> "pot_transpiration2"); a name
// without braces is returned as it is.
std::string MemberName(std::string_view name, int number);

// The grid-table entry that holds a resolved grid (its registry name, when an input has
// alternatives, says which one was found; its file name serves messages): the first entry
// among those a look-up searches (before the first free one); null when none does.
const gridentry* EntryHolding(const modelobject& module, double** grid);

// The grids of one contract that a module resolved. Not a template: GridSet wraps it by id.
class GridLookup {
public:
  explicit GridLookup(std::span<const GridSpec> contract);

  // Asks for a grid (a family member by number) in the next Resolve.
  void Need(int id, int number = -1);
  // Looks up every grid asked for since the last Resolve in module's grid table: an input by
  // the lookup of a needed grid (a stack's entry gives no grid), an optional one by the lookup
  // of a grid that may exist. Missing inputs: one FATAL listing all of them (one group of
  // alternatives alone: the grid table's message for alternatives), code 33; nothing is set.
  void Resolve(modelobject& module);
  // The resolved grid; null when optional and absent, or not asked for.
  double** Get(int id, int number = -1) const;
  // As Get for an owned or output grid the module registered (OwnedGrids) or holds itself.
  void Set(int id, double** grid, int number = -1);
  std::size_t size() const { return contract_.size(); }
  const GridSpec& Spec(int id) const { return contract_[static_cast<std::size_t>(id)]; }

private:
  struct Wanted {
    int id, number;
  };
  std::span<const GridSpec> contract_;
  std::vector<std::vector<double**>> grids_; // [id][number + 1]
  std::vector<Wanted> wanted_;
};

template <class Id> class GridSet;

// The rows of a contract's grids at one row (null for a grid not resolved); built once per row
// by the cell loop's body.
template <class Id, std::size_t N> class RowView {
public:
  double* operator[](Id id) const { return rows_[static_cast<std::size_t>(id)]; }

private:
  template <class> friend class GridSet;
  std::array<double*, N> rows_{};
};

// A module's grids by its own id.
template <class Id> class GridSet : public GridLookup {
public:
  static constexpr std::size_t kCount = static_cast<std::size_t>(Id::count);
  explicit GridSet(const std::array<GridSpec, kCount>& contract) : GridLookup(contract) {}

  void Need(Id id) { GridLookup::Need(static_cast<int>(id)); }
  void Need(Id id, int number) { GridLookup::Need(static_cast<int>(id), number); }
  double** operator[](Id id) const { return Get(static_cast<int>(id)); }
  double** At(Id id, int number) const { return Get(static_cast<int>(id), number); }
  void Set(Id id, double** grid) { GridLookup::Set(static_cast<int>(id), grid); }
  bool Has(Id id) const { return Get(static_cast<int>(id)) != nullptr; }

  RowView<Id, kCount> Row(long row) const {
    RowView<Id, kCount> view;
    for (std::size_t k = 0; k < kCount; ++k)
      if (double** grid = Get(static_cast<int>(k))) view.rows_[k] = grid[row];
    return view;
  }
};

} // namespace torrix
