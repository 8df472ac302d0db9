#include "meteo/superpos.h"

#include "core/notavailable.h"

RegionalSuperposition::RegionalSuperposition(int* status, const torrix::ModuleContext& context)
    : teilmodellklasse(context, true) {
  int result = 0;
  torrix::EndUnavailableModuleConstruction(&result, *this, "RegionalSuperposition",
                                           torrix::kNotAvailableRegionalSuperposition);
  if (status) *status = result;
  // Nobody reads this status: a module switched on must still stop the set-up.
  if (result != 0) throw result;
}

void RegionalSuperposition::DeleteModule() {
  teilmodellklasse::DeleteModule();
}

void RegionalSuperposition::RunTimeStep(long /*hour*/, long /*day*/, long /*month*/,
                                        long /*year*/) {}

void RegionalSuperposition::CollectStatistics() {}

void RegionalSuperposition::FlushBuffers() {}
