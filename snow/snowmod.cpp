#include "snow/snowmod.h"

#include "core/notavailable.h"

schneemodellklasse::schneemodellklasse(int* status, const torrix::ModuleContext& context)
    : teilmodellklasse(context, true) {
  torrix::EndUnavailableModuleConstruction(status, *this, "schneemodellklasse",
                                           torrix::kNotAvailableSnow);
}

void schneemodellklasse::DeleteModule() {
  teilmodellklasse::DeleteModule();
}

void schneemodellklasse::InitTracerGrids(int* status, int /*n*/, tracerdefinition* /*definitions*/,
                                         statisticsregistry* /*registry*/, int /*capacity*/) {
  *status = 0;
}

void schneemodellklasse::ClearTracers() {}

void schneemodellklasse::RunTimeStep(long /*hour*/, long /*day*/, long /*month*/, long /*year*/) {}

void schneemodellklasse::SetRadiationCorrectionGrid(double** /*grid*/) {}

double** schneemodellklasse::GetSolidSnowStorage() {
  return nullptr;
}

int schneemodellklasse::GetMethod() {
  return 0;
}

void schneemodellklasse::SelectInputGrid(int /*interceptionBeforeSnow*/) {}

void schneemodellklasse::InitLakes(const std::string& /*lakeSection*/) {}

void schneemodellklasse::SetQg(subbasinflowtable /*qg*/) {}

void schneemodellklasse::ReadStorageFile(const char* /*stateFileName*/,
                                         int /*storageReadControl*/) {}

void schneemodellklasse::FlushBuffers() {}
