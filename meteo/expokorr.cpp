#include "meteo/expokorr.h"

#include "core/notavailable.h"

expokorrklasse::expokorrklasse(int* status, const torrix::ModuleContext& context)
    : teilmodellklasse(context, true) {
  torrix::EndUnavailableModuleConstruction(status, *this, "expokorrklasse",
                                           torrix::kNotAvailableRadiationCorrection);
}

void expokorrklasse::DeleteModule() {
  teilmodellklasse::DeleteModule();
}

void expokorrklasse::RunTimeStep(long /*hour*/, long /*day*/, long /*month*/, long /*year*/) {}

double** expokorrklasse::GetRadiationCorrectionGrid() {
  return nullptr;
}
