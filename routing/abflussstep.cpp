// The time step and the links of the discharge routing. The routing step over the network is
// not available yet: a routing switched on stops where it would first route.
#include "core/diagstream.h"
#include "core/notavailable.h"
#include "routing/abfluss.h"

void abflussmodellklasse::StepNotAvailable(const char* what) {
  *log << "FATAL: " << what << " of abflussmodellklasse is not available yet in this version of "
       << "Torrix: \"flow control parameter for " << sectionHeader << "\" is " << flowControl
       << " in " << controlFileName << "; only 0 (routing off) can run"
       << "[end-entry]";
  throw torrix::kNotAvailableFeature;
}

void abflussmodellklasse::RunTimeStep(long hour, long day, long month, long year) {
  if (flowControl == 0) return;
  teilmodellklasse::RunTimeStep(hour, day, month, year);
  StepNotAvailable("the routing time step");
}

void abflussmodellklasse::SetQg(subbasinflowtable /*qg*/) {}

void abflussmodellklasse::InitLakeModelMPI(int /*interceptionBeforeSnow*/) {}

void abflussmodellklasse::InitRouting() {}

void abflussmodellklasse::SetIrrigationWithdrawal(irrigationwithdrawal* /*withdrawal*/) {}

void abflussmodellklasse::SetRiverLinkRecords(riverlinkrecord* /*records*/) {}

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
