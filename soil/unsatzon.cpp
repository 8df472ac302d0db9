#include "soil/unsatzon.h"

#include "core/notavailable.h"

unsatzonmodellklasse::unsatzonmodellklasse(int* status, const torrix::ModuleContext& context)
    : teilmodellklasse(context, true) {
  torrix::EndUnavailableModuleConstruction(status, *this, "unsatzonmodellklasse",
                                           torrix::kNotAvailableSoil);
}

void unsatzonmodellklasse::InitTracerGrids(int* status, int /*n*/,
                                           tracerdefinition* /*definitions*/,
                                           statisticsregistry* /*registry*/, int /*capacity*/) {
  *status = 0;
}

void unsatzonmodellklasse::RunTimeStep(long /*hour*/, long /*day*/, long /*month*/, long /*year*/) {
}

void unsatzonmodellklasse::UpdateAvailableWaterGrid() {}

void unsatzonmodellklasse::SelectInputGrid(int /*interceptionBeforeSnow*/) {}

void unsatzonmodellklasse::SetDumpMode(bool dump, bool closeAfterDump, bool repairAfterDump) {
  dumpMode = dump;
  this->closeAfterDump = closeAfterDump;
  this->repairAfterDump = repairAfterDump;
}

subbasinflowtable unsatzonmodellklasse::GetQBb() {
  return nullptr;
}

double* unsatzonmodellklasse::GetKelsqd() {
  return nullptr;
}

double* unsatzonmodellklasse::GetKelsqi() {
  return nullptr;
}

void unsatzonmodellklasse::SetSurfaceRoutingActive(int active) {
  surfaceRoutingActive = active;
}

subbasinflowtable unsatzonmodellklasse::GetQg() {
  return nullptr;
}

riverlinkrecord* unsatzonmodellklasse::GetRiverLinkRecords() {
  return nullptr;
}

const char* unsatzonmodellklasse::GetStorageFileName() {
  return nullptr;
}

void unsatzonmodellklasse::PrepareTimeStep(long /*hour*/, long /*day*/, long /*month*/,
                                           long /*year*/) {}

void unsatzonmodellklasse::FinishTimeStep(long /*hour*/, long /*day*/, long /*month*/,
                                          long /*year*/) {}

void unsatzonmodellklasse::FlushBuffers() {}

void unsatzonmodellklasse::FinishModel(bool /*routingActive*/) {
  teilmodellklasse::DeleteModule();
}

void unsatzonmodellklasse::PreSpinUp(long /*hour*/, long /*day*/, long /*month*/, long /*year*/) {}

void unsatzonmodellklasse::InitSoilTemperatures() {}

void unsatzonmodellklasse::ApplyExternalGWTable(int /*externalTimeStep*/) {}
