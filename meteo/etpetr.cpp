#include "meteo/etpetr.h"

#include "core/notavailable.h"

verdunstungsmodellklasse::verdunstungsmodellklasse(int* status,
                                                   const torrix::ModuleContext& context)
    : teilmodellklasse(context, true) {
  torrix::EndUnavailableModuleConstruction(status, *this, "verdunstungsmodellklasse",
                                           torrix::kNotAvailableEvapotranspiration);
}

void verdunstungsmodellklasse::DeleteModule() {
  teilmodellklasse::DeleteModule();
}

void verdunstungsmodellklasse::SetSubStepCount(int n) {
  teilmodellklasse::SetSubStepCount(n);
}

void verdunstungsmodellklasse::SetRadiationCorrectionGrid(double** /*grid*/) {}

void verdunstungsmodellklasse::SetSolidSnowStorage(double** /*grid*/) {}

void verdunstungsmodellklasse::SetSnowMethod(int /*method*/) {}

void verdunstungsmodellklasse::InitLakes(const std::string& /*lakeSection*/) {}

void verdunstungsmodellklasse::RunPotentialET(long /*hour*/, long /*day*/, long /*month*/,
                                              long /*year*/) {}

void verdunstungsmodellklasse::RunSnowEvaporation(long /*hour*/, long /*day*/, long /*month*/,
                                                  long /*year*/) {}

void verdunstungsmodellklasse::PrepareTimeStep(long /*hour*/, long /*day*/, long /*month*/,
                                               long /*year*/) {}

void verdunstungsmodellklasse::RunSubStep(long /*hour*/, long /*day*/, long /*month*/,
                                          long /*year*/) {}

void verdunstungsmodellklasse::FinishTimeStep(long /*hour*/, long /*day*/, long /*month*/,
                                              long /*year*/) {}

void verdunstungsmodellklasse::FlushBuffers() {}
