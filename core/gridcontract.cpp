// The grid contract's look-up: every grid a module asks for found in one pass, every missing
// input named in one message.
#include "core/gridcontract.h"

#include "core/gridtable.h"
#include "core/modelobject.h"

namespace torrix {

std::string_view RoleWord(GridRole role) {
  switch (role) {
  case GridRole::input:
    return "input";
  case GridRole::optional:
    return "optional";
  case GridRole::owned:
    return "owned";
  case GridRole::output:
    return "output";
  case GridRole::writtenWhenRead:
    return "written when read";
  }
  // Only a value outside the enumerators gets here. With no default in the switch, a compiler can
  // warn when a new role lacks its word.
  return "";
}

std::string MemberName(std::string_view name, int number) {
  // Only the first pair of braces is replaced. A name without them ignores the number, so the
  // default of -1 does no harm there.
  const std::size_t braces = name.find("{}");
  if (braces == std::string_view::npos) return std::string(name);
  return std::string(name.substr(0, braces)) + std::to_string(number) +
         std::string(name.substr(braces + 2));
}

const gridentry* EntryHolding(const modelobject& module, double** grid) {
  if (!module.gridTable || !grid) return nullptr;
  // The search starts at 1 because index 0 means "not found" to the look-ups. It compares the
  // address of the row pointers, not cell values.
  for (int index = 1; index < kGridTableLimit && !module.gridTable[index].IsFree(); ++index)
    if (module.gridTable[index].data == grid) return &module.gridTable[index];
  return nullptr;
}

// Each id starts with one null slot, so Get answers null before anything is resolved.
GridLookup::GridLookup(std::span<const GridSpec> contract)
    : contract_(contract), grids_(contract.size(), std::vector<double**>(1, nullptr)) {}

void GridLookup::Need(int id, int number) {
  wanted_.push_back({id, number});
}

double** GridLookup::Get(int id, int number) const {
  const std::vector<double**>& grids = grids_[static_cast<std::size_t>(id)];
  // A number of -1 (no family) takes slot 0, and member 2 takes slot 3.
  const std::size_t slot = static_cast<std::size_t>(number + 1);
  return slot < grids.size() ? grids[slot] : nullptr;
}

void GridLookup::Set(int id, double** grid, int number) {
  std::vector<double**>& grids = grids_[static_cast<std::size_t>(id)];
  const std::size_t slot = static_cast<std::size_t>(number + 1);
  // Growing fills the members in between with null, so they read as not resolved.
  if (slot >= grids.size()) grids.resize(slot + 1, nullptr);
  grids[slot] = grid;
}

void GridLookup::Resolve(modelobject& module) {
  struct Found {
    Wanted wanted;
    double** grid;
  };
  std::vector<Found> found;
  std::vector<std::vector<std::string>> missing; // each: a name, or a group of alternatives
  for (const Wanted& wanted : wanted_) {
    const GridSpec& spec = Spec(wanted.id);
    // Every role but input is allowed to be absent here: the look-up's index of 0 or less becomes
    // a null grid.
    if (spec.role != GridRole::input) {
      const std::string name = MemberName(spec.name, wanted.number);
      const int index = module.FindGrid(name.c_str(), false);
      found.push_back({wanted, index > 0 ? module.gridTable[index].data : nullptr});
      continue;
    }
    std::vector<std::string> names{MemberName(spec.name, wanted.number)};
    for (std::string_view other : {spec.alternative, spec.lastResort})
      if (!other.empty()) names.push_back(MemberName(other, wanted.number));
    int index = 0;
    // The first name that is found wins, so the order of the names is their priority.
    for (const std::string& name : names)
      if ((index = module.LookUpGrid(name.c_str())) > 0) break;
    if (index > 0)
      found.push_back({wanted, module.gridTable[index].data});
    else
      missing.push_back(names);
  }
  // The requests are dropped before a gap is reported, so they cannot carry over into a later
  // Resolve, even if the report throws.
  wanted_.clear();
  if (missing.size() == 1 && missing[0].size() > 1) {
    std::vector<const char*> names;
    for (const std::string& name : missing[0])
      names.push_back(name.c_str());
    module.GridsNotFound(names);
  }
  if (!missing.empty()) {
    // Gaps are joined by commas and alternatives by "or": "a, b or c" is one missing grid a and
    // one missing group.
    std::string joined;
    for (const std::vector<std::string>& names : missing) {
      joined += joined.empty() ? "" : ", ";
      for (std::size_t k = 0; k < names.size(); ++k)
        joined += (k == 0 ? "" : " or ") + names[k];
    }
    module.GridNotFound(joined);
  }
  // Grids are stored only after all look-ups, so a report that throws leaves the earlier contents
  // unchanged.
  for (const Found& f : found)
    Set(f.wanted.id, f.grid, f.wanted.number);
}

} // namespace torrix
