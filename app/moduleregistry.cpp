// The module registry: the walks over every module (or every time-stepped one), the lists its
// roles derive, and the release of those not yet released and the destruction, last made first.
#include "app/moduleregistry.h"

#include <algorithm>

// Selects the entries whose role member is above 0 and sorts them by it: places 2, 0, 1 in
// creation order give the third entry, then the first. The pointers refer into entries and hold
// only as long as that vector is not changed.
std::vector<const ModuleRegistry::Entry*>
ModuleRegistry::ByPlace(int torrix::ModuleRoles::*place) const {
  std::vector<const Entry*> listed;
  for (const Entry& entry : entries)
    if (entry.roles.*place > 0) listed.push_back(&entry);
  // The stable sort keeps entries with the same place in creation order.
  std::stable_sort(listed.begin(), listed.end(), [place](const Entry* a, const Entry* b) {
    return a->roles.*place < b->roles.*place;
  });
  return listed;
}

std::vector<teilmodellklasse*> ModuleRegistry::TracerModules() const {
  std::vector<teilmodellklasse*> modules;
  for (const Entry* entry : ByPlace(&torrix::ModuleRoles::tracerPlace))
    if (entry->timeStepped) modules.push_back(entry->timeStepped);
  return modules;
}

std::vector<modelobject*> ModuleRegistry::StateModules() const {
  std::vector<modelobject*> modules;
  for (const Entry* entry : ByPlace(&torrix::ModuleRoles::statePlace))
    modules.push_back(entry->module);
  return modules;
}

// Same scheme as ByPlace, but filtered by time; hand-overs with equal places keep the order in
// which they stand in taken.
std::vector<const ModuleRegistry::Taken*> ModuleRegistry::TakenAt(torrix::HandOverTime time) const {
  std::vector<const Taken*> listed;
  for (const Taken& handOver : taken)
    if (handOver.handOver.time == time) listed.push_back(&handOver);
  std::stable_sort(listed.begin(), listed.end(), [](const Taken* a, const Taken* b) {
    return a->handOver.place < b->handOver.place;
  });
  return listed;
}

void ModuleRegistry::HandOver(torrix::HandOverTime time, diagstream* log) {
  handOvers.SetLog(log);
  // An exception from one hand-over leaves the later ones undone.
  for (const Taken* handOver : TakenAt(time))
    handOver->handOver.take(handOvers);
}

std::vector<std::string> ModuleRegistry::HandOverOrder(torrix::HandOverTime time) const {
  std::vector<std::string> order;
  // Uses the same list as HandOver, so the names come in the order in which the hand-overs run.
  for (const Taken* handOver : TakenAt(time))
    order.push_back(handOver->module->name + ": " + handOver->handOver.what);
  return order;
}

std::vector<torrix::StartStateNote> ModuleRegistry::StartStateNotes() const {
  std::vector<torrix::StartStateNote> notes;
  // A module may have a place but no note function; calling an empty std::function would throw.
  for (const Entry* entry : ByPlace(&torrix::ModuleRoles::startStatePlace))
    if (entry->startStateNote) notes.push_back(entry->startStateNote());
  return notes;
}

void ModuleRegistry::WriteStateBlocks() {
  int failure = 0;
  bool wroteBefore = false;
  for (const Entry* listed : ByPlace(&torrix::ModuleRoles::statePlace)) {
    // ByPlace returns const pointers; the distance from the start of the vector gives the index of
    // the same entry, which can then be changed.
    Entry& entry = entries[static_cast<std::size_t>(listed - entries.data())];
    // Whether the module is on is set at set-up; a module switched off writes no block.
    const bool on = entry.timeStepped && entry.timeStepped->GetFlowControl() != 0;
    try {
      entry.writeState(wroteBefore);
    } catch (int code) {
      // Only the first code is kept and thrown after the loop, so one failed block does not stop
      // the other modules from writing theirs.
      if (failure == 0) failure = code;
    }
    // Set after a failure too, so that ReleaseRest does not release this module again.
    entry.released = true;
    wroteBefore = wroteBefore || on;
  }
  if (failure != 0) throw failure;
}

void ModuleRegistry::ForEach(const std::function<void(modelobject&)>& visit) const {
  for (const Entry& entry : entries)
    visit(*entry.module);
}

void ModuleRegistry::ForEachTimeStepped(const std::function<void(teilmodellklasse&)>& visit) const {
  for (const Entry& entry : entries)
    if (entry.timeStepped) visit(*entry.timeStepped);
}

void ModuleRegistry::MarkReleased(const modelobject* module) {
  for (Entry& entry : entries)
    if (entry.module == module) entry.released = true;
}

void ModuleRegistry::ReleaseRest() {
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (entry->released) continue;
    // Marked before the call: if DeleteModule throws, a second ReleaseRest skips this module and
    // goes on with the earlier ones.
    entry->released = true;
    entry->module->DeleteModule();
  }
}

void ModuleRegistry::Clear() {
  // What the modules give and take reads them: it goes before they do.
  taken.clear();
  handOvers.Clear();
  // The function that destroys the module is held in the entry itself, so it has to run before the
  // entry is popped.
  while (!entries.empty()) {
    entries.back().destroy();
    entries.pop_back();
  }
}
