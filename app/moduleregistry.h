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
// of the state file, the tracer grids, the notes of the start-state WARNING, the hand-overs)
// follows the places that the module's roles or its hand-overs give it.
//
// Roles: a module's place in the list of modules that make their tracer grids at set-up, the
// place of its block in the state file and the place of its note in the start-state WARNING,
// given when the module is entered. The application asks the registry for these lists, so that
// a module's roles are written once, where it is made, and nowhere else.
//
// Hand-overs (core/handovers.h): when a module is entered, what it gives (GiveHandOvers) is
// offered by name and what it takes (HandOversTaken) is kept with its places; HandOver runs the
// hand-overs of every module in the order of the places. A hand-over is thus written in the
// module that takes it, and no list of the application names it.
//
// The application owns the modules through its typed members (the time loop calls them by
// type); the registry holds, for each, where it is owned.
#pragma once

#include "core/handovers.h"
#include "core/modelobject.h"
#include "core/startstate.h"
#include "core/teilmod.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace torrix {

// What a module does beyond the walks every module takes part in; a place of 0 is none.
struct ModuleRoles {
  // Place among the modules that make their tracer grids at set-up: the places decide the
  // grid-table entries of those grids. The routing makes its own in its constructor.
  int tracerPlace = 0;
  // Place of the module's block in the state file. The first block starts the file; each
  // later module appends when one before it is switched on. A module with FinishModel(bool)
  // writes its block there, told whether to append; any other writes it in DeleteModule.
  int statePlace = 0;
  // Place of the module's note (StartStateNote()) in the WARNING for modules that start from
  // their initial values; the module at place 1 decides whether the run continues another.
  int startStatePlace = 0;
};

} // namespace torrix

class ModuleRegistry {
public:
  ModuleRegistry() = default;
  // Destroys what is left, last made first.
  ~ModuleRegistry() { Clear(); }
  ModuleRegistry(const ModuleRegistry&) = delete;
  ModuleRegistry& operator=(const ModuleRegistry&) = delete;

  // Enters the module that owner holds at the end of the creation order, with its roles. The
  // owner must stay where it is until Clear.
  template <class Module> void Add(std::unique_ptr<Module>& owner, torrix::ModuleRoles roles = {}) {
    Module* module = owner.get();
    teilmodellklasse* timeStepped = nullptr;
    if constexpr (std::is_base_of_v<teilmodellklasse, Module>) timeStepped = module;
    std::function<void(bool)> writeState = [module](bool) { module->DeleteModule(); };
    if constexpr (requires(Module * m) { m->FinishModel(true); })
      writeState = [module](bool append) { module->FinishModel(append); };
    std::function<torrix::StartStateNote()> startStateNote;
    if constexpr (requires(Module * m) { m->StartStateNote(); })
      startStateNote = [module] { return module->StartStateNote(); };
    if constexpr (requires(Module * m, torrix::HandOvers & given) { m->GiveHandOvers(given); })
      module->GiveHandOvers(handOvers);
    if constexpr (requires(Module * m) { m->HandOversTaken(); })
      for (torrix::HandOver& handOver : module->HandOversTaken())
        taken.push_back({module, std::move(handOver)});
    entries.push_back({module, timeStepped, roles, false, [&owner] { owner.reset(); },
                       std::move(writeState), std::move(startStateNote)});
  }

  // Every module, in creation order.
  void ForEach(const std::function<void(modelobject&)>& visit) const;
  // Every module run by the time loop (derived from teilmodellklasse), in creation order.
  void ForEachTimeStepped(const std::function<void(teilmodellklasse&)>& visit) const;
  // The modules made so far with a tracer place, in the order of their places.
  std::vector<teilmodellklasse*> TracerModules() const;
  // The modules with a state block, in the order of the state file.
  std::vector<modelobject*> StateModules() const;
  // Writes the state file: each module of StateModules writes its block and is released, told
  // to append when a module before it is switched on. A block that cannot be written ends the
  // run with its code, but only after every module has written its own and been released.
  void WriteStateBlocks();
  // The hand-overs of every module taken at time, in the order of their places (of equal
  // places, in creation order); the messages of a hand-over that nobody gives go to log.
  void HandOver(torrix::HandOverTime time, diagstream* log);
  // What the modules give, for a taker outside the registry (the time loop).
  const torrix::HandOvers& Given() const { return handOvers; }
  // What HandOver(time) runs, in its order: "<module name>: <what it takes>".
  std::vector<std::string> HandOverOrder(torrix::HandOverTime time) const;
  // What the modules with a start-state place tell of their start, in the order of the places.
  std::vector<torrix::StartStateNote> StartStateNotes() const;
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
    torrix::ModuleRoles roles;
    bool released;
    std::function<void()> destroy;        // resets the owner
    std::function<void(bool)> writeState; // its state block, told whether to append; releases
    std::function<torrix::StartStateNote()> startStateNote; // null: the module has none
  };
  struct Taken {
    modelobject* module; // the taker
    torrix::HandOver handOver;
  };
  // The entries with a place in the list that place picks, in the order of the places.
  std::vector<const Entry*> ByPlace(int torrix::ModuleRoles::*place) const;
  // The hand-overs taken at time, in the order of their places.
  std::vector<const Taken*> TakenAt(torrix::HandOverTime time) const;
  std::vector<Entry> entries;
  torrix::HandOvers handOvers; // what the modules give
  std::vector<Taken> taken;    // what they take, in creation order
};
