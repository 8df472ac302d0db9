// ModuleRegistry: the modules of one run in the order the application made them.
//
// It is the one list of "every module": the flush of the output buffers, the end date of a run
// ended early, the initialised marks, the release of the tracer grids, the release of every
// module at the end of the run and the destruction all walk it, so that a module added to the
// application is added to each of them at once. The order is the creation order of the model
// (defaultini, the meteorological inputs, tracer_ini_class, RegionalSuperposition,
// precicorrclass, expokorrklasse, verdunstungsmodellklasse, schneemodellklasse,
// interzeptionsmodellklasse, siltingupclass, unsatzonmodellklasse, surfaceroutingclass,
// irrigationclass, gwflowclass, abflussmodellklasse, SpecialOutputClass); releases and
// destruction go the other way, last made first, so that nothing is freed while a later
// module may still use it. An operation whose order the model defines otherwise (the blocks
// of the state file) is written out where it is done and marks what it released.
//
// The application owns the modules through its typed members (the time loop and the links
// between modules call them by type); the registry holds, for each, where it is owned.
#pragma once

#include "core/modelobject.h"
#include "core/teilmod.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

class ModuleRegistry {
public:
  ModuleRegistry() = default;
  // Destroys what is left, last made first.
  ~ModuleRegistry() { Clear(); }
  ModuleRegistry(const ModuleRegistry&) = delete;
  ModuleRegistry& operator=(const ModuleRegistry&) = delete;

  // Enters the module that owner holds at the end of the creation order. The owner must stay
  // where it is until Clear.
  template <class Module> void Add(std::unique_ptr<Module>& owner) {
    teilmodellklasse* timeStepped = nullptr;
    if constexpr (std::is_base_of_v<teilmodellklasse, Module>) timeStepped = owner.get();
    entries.push_back({owner.get(), timeStepped, false, [&owner] { owner.reset(); }});
  }

  // Every module, in creation order.
  void ForEach(const std::function<void(modelobject&)>& visit) const;
  // Every module run by the time loop (derived from teilmodellklasse), in creation order.
  void ForEachTimeStepped(const std::function<void(teilmodellklasse&)>& visit) const;
  // A module whose own end-of-run operation has released it (DeleteModule or its like).
  void MarkReleased(const modelobject* module);
  // DeleteModule of every module not marked released, last made first; marks them.
  void ReleaseRest();
  // Destroys every module, last made first, and empties the registry.
  void Clear();
  std::size_t size() const { return entries.size(); }

private:
  struct Entry {
    modelobject* module;
    teilmodellklasse* timeStepped; // the same object, or null outside the time loop
    bool released;
    std::function<void()> destroy; // resets the owner
  };
  std::vector<Entry> entries;
};
