// RegionalSuperposition: set-up, time step and release of its entities.
#include "meteo/superpos.h"

#include "core/cellloop.h"
#include "core/diagstream.h"
#include "core/modulecontext.h"
#include "core/modulekit.h"

// Builds the entities from the control file and passes each module call on to them in the order of
// the section, which lets an entity use the output of an earlier one. With flow control 0 no
// entity is built and the calls return early.
RegionalSuperposition::RegionalSuperposition(int* status, const torrix::ModuleContext& context,
                                             const torrix::RegionTable& regionsValue)
    : teilmodellklasse(context, true), registry(context.registry),
      registryCapacity(context.registryCapacity), regions(regionsValue) {
  int result = 0;
  torrix::GuardConstruction(&result, *this, &RegionalSuperposition::FinishEntities, [&] {
    if (flowControl != 0) {
      *log << "file "
           << "meteoint"
           << ", compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
      const torrix::SuperpositionSource source{log, name, controlFileName};
      const int count = torrix::ReadEntityCount(controlFile, source);
      std::vector<std::string> blocks;
      for (int e = 1; e <= count; ++e)
        blocks.push_back(torrix::ReadEntityBlock(controlFile, source, e));
      // All blocks are in memory by now, so the entities are made from their strings and do not
      // need the open file.
      CloseControlFile();
      for (int e = 1; e <= count; ++e)
        entities.push_back(
            std::make_unique<cSuperposition>(this, blocks[static_cast<std::size_t>(e - 1)], e));
    }
  });
  if (status) *status = result;
  // The application does not examine this status: a failure must stop the set-up itself.
  if (result != 0) throw result;
}

void RegionalSuperposition::RunTimeStep(long hour, long day, long month, long year) {
  // The date is kept up to date even while the module is off.
  currentDate = {hour, day, month, year};
  if (flowControl == 0) return;
  for (auto& entity : entities)
    entity->Superpose(hour, day, month, year);
}

void RegionalSuperposition::CollectStatistics() {
  if (flowControl == 0) return;
  for (auto& entity : entities)
    entity->CollectStatistics();
}

void RegionalSuperposition::FlushBuffers() {
  if (flowControl == 0) return;
  for (auto& entity : entities)
    entity->FlushBuffers();
}

void RegionalSuperposition::FinishEntities() {
  for (auto& entity : entities)
    entity->Finish();
  // Emptying the list makes a second call harmless, since no entity is left to finish.
  entities.clear();
}

void RegionalSuperposition::DeleteModule() {
  // The entities go first because each was given a pointer to this module.
  if (flowControl != 0) FinishEntities();
  teilmodellklasse::DeleteModule();
}
