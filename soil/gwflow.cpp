/*
 * Construction and teardown are handed to the module base and the shared not-available ending; the
 * other entry points do nothing, so callers get no groundwater result from them.
 */
#include "soil/gwflow.h"

#include "core/notavailable.h"

gwflowclass::gwflowclass(int* status, const torrix::ModuleContext& context)
    : teilmodellklasse(context, true) {
  torrix::EndUnavailableModuleConstruction(status, *this, "gwflowclass",
                                           torrix::kNotAvailableGroundwater);
}

void gwflowclass::DeleteModule() {
  teilmodellklasse::DeleteModule();
}

// Reports success although nothing is made, so a caller checking the status carries on.
void gwflowclass::InitTracerGrids(int* status, int /*n*/, tracerdefinition* /*definitions*/,
                                  statisticsregistry* /*registry*/, int /*capacity*/) {
  *status = 0;
}

void gwflowclass::ClearTracers() {}

void gwflowclass::RunTimeStep(long /*hour*/, long /*day*/, long /*month*/, long /*year*/) {}

// The pointer is not kept, so the records may be freed at any time.
void gwflowclass::SetRiverLinkRecords(riverlinkrecord* /*records*/) {}

void gwflowclass::SetQg(subbasinflowtable /*qg*/) {}

void gwflowclass::PrepareTimeStep(long /*hour*/, long /*day*/, long /*month*/, long /*year*/) {}

void gwflowclass::FinishTimeStep(long /*hour*/, long /*day*/, long /*month*/, long /*year*/) {}

void gwflowclass::FlushBuffers() {}
