#include "meteo/expokorr.h"

#include "core/notavailable.h"

expokorrklasse::expokorrklasse(int* status, diagstream* log, statisticsregistry* /*registry*/,
                               int /*registryCapacity*/, const std::string& section,
                               const std::string& controlFileName,
                               const torrix::RunSettings& settings)
    : teilmodellklasse(log, section, controlFileName, settings, true) {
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
