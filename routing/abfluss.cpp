#include "routing/abfluss.h"

#include "core/notavailable.h"

abflussmodellklasse::abflussmodellklasse(int* status, const torrix::ModuleContext& context,
                                         int /*storageReadControl*/)
    : teilmodellklasse(context, true) {
  torrix::EndUnavailableModuleConstruction(status, *this, "abflussmodellklasse",
                                           torrix::kNotAvailableRouting);
}

void abflussmodellklasse::DeleteModule() {
  teilmodellklasse::DeleteModule();
}

void abflussmodellklasse::RunTimeStep(long /*hour*/, long /*day*/, long /*month*/, long /*year*/) {}

void abflussmodellklasse::SetQg(subbasinflowtable /*qg*/) {}

void abflussmodellklasse::InitLakeModelMPI(int /*interceptionBeforeSnow*/) {}

void abflussmodellklasse::InitRouting() {}

void abflussmodellklasse::SetIrrigationWithdrawal(irrigationwithdrawal* /*withdrawal*/) {}

void abflussmodellklasse::SetRiverLinkRecords(riverlinkrecord* /*records*/) {}

void abflussmodellklasse::ReadStorageFile(const char* /*stateFileName*/,
                                          int /*storageReadControl*/) {}

double** abflussmodellklasse::GetMaxIrrig() {
  return nullptr;
}

double** abflussmodellklasse::GetMaxIrrigFromReservoirs() {
  return nullptr;
}

int** abflussmodellklasse::GetRoutingTarget() {
  return nullptr;
}

double** abflussmodellklasse::GetAbfrel() {
  return nullptr;
}

void abflussmodellklasse::FlushBuffers() {}
