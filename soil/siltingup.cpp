/*
 * Keeps the silting-up module constructible without its calculation:
 * EndUnavailableModuleConstruction settles the status, and the time step and tracer calls do no
 * work.
 */
#include "soil/siltingup.h"

#include "core/notavailable.h"

siltingupclass::siltingupclass(int* status, const torrix::ModuleContext& context)
    : teilmodellklasse(context, true) {
  torrix::EndUnavailableModuleConstruction(status, *this, "siltingupclass",
                                           torrix::kNotAvailableSiltingUp);
}

void siltingupclass::DeleteModule() {
  teilmodellklasse::DeleteModule();
}

// Sets *status although no grid is made, so that a caller testing it reads success and not a
// leftover value.
void siltingupclass::InitTracerGrids(int* status, int /*n*/, tracerdefinition* /*definitions*/,
                                     statisticsregistry* /*registry*/, int /*capacity*/) {
  *status = 0;
}

void siltingupclass::ClearTracers() {}

void siltingupclass::RunTimeStep(long /*hour*/, long /*day*/, long /*month*/, long /*year*/) {}

void siltingupclass::FlushBuffers() {}

void siltingupclass::SelectInputGrid(int /*interceptionBeforeSnow*/) {}
