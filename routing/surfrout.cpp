/*
 * Keeps the surface routing present as an inert module. The constructor passes its status and
 * itself to the common ending for unavailable modules, the setters drop their arguments and the
 * time-step calls do nothing, so a caller of GetQg must be ready for a null table.
 */
#include "routing/surfrout.h"

#include "core/notavailable.h"

surfaceroutingclass::surfaceroutingclass(int* status, const torrix::ModuleContext& context)
    : teilmodellklasse(context, true) {
  torrix::EndUnavailableModuleConstruction(status, *this, "surfaceroutingclass",
                                           torrix::kNotAvailableSurfaceRouting);
}

void surfaceroutingclass::InitTracerGrids(int* status, int /*n*/, tracerdefinition* /*definitions*/,
                                          statisticsregistry* /*registry*/, int /*capacity*/) {
  *status = 0;
}

void surfaceroutingclass::RunTimeStep(long /*hour*/, long /*day*/, long /*month*/, long /*year*/) {}

void surfaceroutingclass::SetQBb(subbasinflowtable /*qbb*/) {}

void surfaceroutingclass::SetKelsqd(double* /*kelsqd*/) {}

void surfaceroutingclass::SetKelsqi(double* /*kelsqi*/) {}

subbasinflowtable surfaceroutingclass::GetQg() {
  return nullptr;
}

void surfaceroutingclass::PrepareTimeStep(long /*hour*/, long /*day*/, long /*month*/,
                                          long /*year*/) {}

void surfaceroutingclass::FinishTimeStep(long /*hour*/, long /*day*/, long /*month*/,
                                         long /*year*/) {}

void surfaceroutingclass::FlushBuffers() {}

void surfaceroutingclass::FinishModel(bool /*appendToStateFile*/) {
  // No member of this class holds anything to release, so the base's DeleteModule is enough;
  // appendToStateFile has no effect because no state block is written.
  teilmodellklasse::DeleteModule();
}
