#include "snow/interzep.h"

#include "core/notavailable.h"

interzeptionsmodellklasse::interzeptionsmodellklasse(int* status,
                                                     const torrix::ModuleContext& context)
    : teilmodellklasse(context, true) {
  torrix::EndUnavailableModuleConstruction(status, *this, "interzeptionsmodellklasse",
                                           torrix::kNotAvailableInterception);
}

void interzeptionsmodellklasse::DeleteModule() {
  teilmodellklasse::DeleteModule();
}

void interzeptionsmodellklasse::InitTracerGrids(int* status, int /*n*/,
                                                tracerdefinition* /*definitions*/,
                                                statisticsregistry* /*registry*/,
                                                int /*capacity*/) {
  *status = 0;
}

void interzeptionsmodellklasse::ClearTracers() {}

void interzeptionsmodellklasse::RunTimeStep(long /*hour*/, long /*day*/, long /*month*/,
                                            long /*year*/) {}

void interzeptionsmodellklasse::FlushBuffers() {}

int interzeptionsmodellklasse::GetMethod() {
  return 0;
}
