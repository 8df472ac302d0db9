// ModuleRegistry: the walks over every module (or every time-stepped one), and the release of
// those not yet released and the destruction, both last made first.
#include "app/moduleregistry.h"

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
    entry->released = true;
    entry->module->DeleteModule();
  }
}

void ModuleRegistry::Clear() {
  while (!entries.empty()) {
    entries.back().destroy();
    entries.pop_back();
  }
}
