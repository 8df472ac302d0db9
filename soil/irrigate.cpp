/*
 * Keeps irrigation callable while it does no irrigating: the class adds no state and changes no
 * grid. The constructor passes its status and itself to the shared check for modules that are not
 * available. After that the setters drop what they are given and the step returns at once, so
 * calls may come in any order; DeleteModule alone hands on to the module base.
 */
#include "soil/irrigate.h"

#include "core/notavailable.h"

irrigationclass::irrigationclass(int* status, const torrix::ModuleContext& context)
    : teilmodellklasse(context, true) {
  torrix::EndUnavailableModuleConstruction(status, *this, "irrigationclass",
                                           torrix::kNotAvailableIrrigation);
}

void irrigationclass::DeleteModule() {
  teilmodellklasse::DeleteModule();
}

void irrigationclass::InitTracerGrids(int* status, int /*n*/, tracerdefinition* /*definitions*/,
                                      statisticsregistry* /*registry*/, int /*capacity*/) {
  *status = 0;
}

void irrigationclass::ClearTracers() {}

void irrigationclass::RunTimeStep(long /*hour*/, long /*day*/, long /*month*/, long /*year*/) {}

void irrigationclass::SetQg(subbasinflowtable /*qg*/) {}

// A caller has to test for null before it indexes the records by subbasin.
irrigationwithdrawal* irrigationclass::GetIrrigationWithdrawal() {
  return nullptr;
}

void irrigationclass::SetRiverLinkRecords(riverlinkrecord* /*records*/) {}

void irrigationclass::SetMaxIrrigationArrays(double** /*maxirrig*/,
                                             double** /*maxirrigFromReservoirs*/) {}

void irrigationclass::SetRoutingTargets(int** /*routingTargets*/) {}

void irrigationclass::SetAbfrel(double** /*abfrel*/) {}

void irrigationclass::LinkUnsatzonTracerStorage() {}

void irrigationclass::FlushBuffers() {}
