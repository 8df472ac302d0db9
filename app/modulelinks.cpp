// The hand-overs between the modules, in one place: who gives what to whom, one line each, in
// the order of the model. Every module exists when they are made (ModellApplication::init);
// a pointer handed over stays its giver's, and the receiver never frees it. A module that is
// switched off gives null arrays and takes nothing.
#include "app/modapuzr.h"

#include "meteo/etpetr.h"
#include "meteo/expokorr.h"
#include "meteo/precicorr.h"
#include "routing/abfluss.h"
#include "routing/surface/surfrout.h"
#include "snow/interzep.h"
#include "snow/snowmod.h"
#include "soil/groundwater/gwflow.h"
#include "soil/irrigation/irrigate.h"
#include "soil/siltingup/siltingup.h"
#include "soil/unsatzon.h"

void ModellApplication::LinkGroundwaterToSoil() {
  // groundwater -> soil model: whether the groundwater flow runs, known before the soil model
  // sets its first base flow (InitTracerGrids), which the groundwater's exchange replaces.
  soil->groundwaterSwitch = groundwater->GetFlowControl() != 0 ? 1 : 0;
}

void ModellApplication::WireModules() {
  // defaults -> precipitation correction: the highest elevation of the elevation model [m].
  precipitationCorrection->SetMaxElevation(defaultIni->GetMaxElevation());

  // radiation correction -> evapotranspiration, snow: its correction factor grid.
  evapotranspiration->SetRadiationCorrectionGrid(radiationCorrection->GetRadiationCorrectionGrid());
  snow->SetRadiationCorrectionGrid(radiationCorrection->GetRadiationCorrectionGrid());

  // snow -> evapotranspiration: its solid storage and its method.
  evapotranspiration->SetSolidSnowStorage(snow->GetSolidSnowStorage());
  evapotranspiration->SetSnowMethod(snow->GetMethod());

  // interception -> time loop, snow, silting-up, soil model, routing: a method above 10 runs
  // interception before snow, and the others then read its throughfall as their input.
  interceptionMethod = interception->GetMethod();
  interceptionBeforeSnow = interceptionMethod > 10;
  const int interceptionFirst = interceptionBeforeSnow ? 1 : 0;
  snow->SelectInputGrid(interceptionFirst);
  siltingUp->SelectInputGrid(interceptionFirst);
  soil->SelectInputGrid(interceptionFirst);
  routing->InitLakeModelMPI(interceptionFirst);

  // interception (when it runs) -> evapotranspiration: its evaporation of layer 0, by name.
  if (interception->GetFlowControl() != 0) evapotranspiration->TakeInterceptionEvaporation();

  // soil model -> evapotranspiration: its sub-step count.
  evapotranspiration->SetSubStepCount(soil->GetSubStepCount());
  // groundwater -> soil model: made before the tracer grids (LinkGroundwaterToSoil).

  // soil model -> surface routing: QBb, kelsqd and kelsqi; surface routing -> soil model:
  // it takes the runoff concentration over.
  const bool surfaceRoutingOn = surfaceRouting->GetFlowControl() > 0;
  const bool routingOn = routing->GetFlowControl() > 0;
  if (surfaceRoutingOn) {
    surfaceRouting->SetQBb(soil->GetQBb());
    surfaceRouting->SetKelsqd(soil->GetKelsqd());
    surfaceRouting->SetKelsqi(soil->GetKelsqi());
    soil->SetSurfaceRoutingActive(1);
  }
  // surface routing (when it runs), else soil model -> routing: Qg.
  if (routingOn) routing->SetQg(surfaceRoutingOn ? surfaceRouting->GetQg() : soil->GetQg());

  if (routingOn) {
    // The routing connects its network once its lakes are known (set-up, no hand-over).
    routing->InitRouting();
    // irrigation -> routing: the surface-water withdrawal per subbasin.
    routing->SetIrrigationWithdrawal(irrigation->GetIrrigationWithdrawal());
    // soil model -> groundwater, routing: the river-link records.
    groundwater->SetRiverLinkRecords(soil->GetRiverLinkRecords());
    routing->SetRiverLinkRecords(soil->GetRiverLinkRecords());
    // soil model -> routing: the state file, whose block "[routing_model]" the routing reads.
    routing->ReadStorageFile(soil->GetStorageFileName(), soil->storageReadControl);
  }
  routing->ShareLakePonding();

  // soil model -> irrigation: the river-link records, Qg and its tracer storage grids.
  irrigation->SetRiverLinkRecords(soil->GetRiverLinkRecords());
  irrigation->SetQg(soil->GetQg());
  irrigation->LinkUnsatzonTracerStorage();
  // routing -> irrigation: maxirrig and maxirrigFromReservoirs, the routing targets, abfrel.
  irrigation->SetMaxIrrigationArrays(routing->GetMaxIrrig(), routing->GetMaxIrrigFromReservoirs());
  irrigation->SetRoutingTargets(routing->GetRoutingTarget());
  irrigation->SetAbfrel(routing->GetAbfrel());

  // soil model -> groundwater: Qg.
  groundwater->SetQg(soil->GetQg());

  // soil model -> snow (when it runs): Qg, the glacier runoff term of the total runoff, and the
  // state file with the block "[snow_model]".
  if (snow->GetFlowControl() > 0) {
    snow->SetQg(soil->GetQg());
    snow->SetGlacierRunoff(soil->GetGlacierRunoff());
    snow->ReadStorageFile(soil->GetStorageFileName(), soil->storageReadControl);
  }

  WarnOfModulesWithoutStartState();
}

void ModellApplication::WarnOfModulesWithoutStartState() {
  // The modules that carry storages from one run into the next. A module starts from a state
  // when it is switched on and reads its storages (the soil model with 1 or 3, which also
  // brings the routing's channels; the others with 1). When the soil model does, the run
  // continues an earlier one, and every other module that is switched on but starts from its
  // initial values would make it differ from the run that did not stop: it is named in a
  // WARNING. When the soil model computes its start state, the run is a cold start, and the
  // grids a module reads are initial values given to it (heads of a steady state, say): the
  // WARNING says which are read and which stores are computed, so that neither goes unnoticed.
  // Without any module starting from a state nothing is said: a cold start is a cold start.
  struct StateModule {
    teilmodellklasse* module;
    const char* section;
    const char* key;
    bool fromState;
    const char* reads; // what it reads when it starts from its state
  };
  const int soilRead = soil->storageReadControl;
  const StateModule stateModules[] = {
      {soil.get(), "[unsatzon_model]", "read control parameter for storage grids",
       soilRead == 1 || soilRead == 3, "its state grids and stacks"},
      {snow.get(), "[snow_model]", "readgrid forr storage grids", snow->storageReadControl == 1,
       "its snow storages"},
      {interception.get(), "[interception_model]", "readgrid parameter",
       interception->storageReadControl == 1, "its buckets"},
      {groundwater.get(), "[groundwater_flow]", "grid read parameter",
       groundwater->storageReadControl == 1, "its heads"},
  };
  auto switchedOn = [](const StateModule& m) { return m.module->GetFlowControl() != 0; };
  std::string fromState;
  for (const StateModule& m : stateModules)
    if (switchedOn(m) && m.fromState)
      fromState += std::string(fromState.empty() ? "" : ", ") + m.section;
  if (fromState.empty()) return;
  const StateModule& soilModule = stateModules[0];
  if (!(switchedOn(soilModule) && soilModule.fromState)) {
    std::string read, computed;
    for (const StateModule& m : stateModules) {
      if (!switchedOn(m)) continue;
      std::string& list = m.fromState ? read : computed;
      list += std::string(list.empty() ? "" : ", ") + m.section;
      if (m.fromState) read += std::string(" reads ") + m.reads;
      // Read control 2 takes the soil model's groundwater distances (and ponds) from grids.
      if (&m == &soilModule && soilRead == 2)
        computed += " (all but the groundwater distances and ponds, read with read control 2)";
    }
    if (computed.empty()) return;
    *log << "WARNING: a cold start (\"" << soilModule.key << "\" of " << soilModule.section
         << " is " << soilRead << ") that reads start grids: " << read
         << " from the grids the control file names; the stores of " << computed
         << " are computed at set-up from their initial values[end-entry]";
    return;
  }
  for (const StateModule& m : stateModules) {
    if (!switchedOn(m) || m.fromState) continue;
    *log << "WARNING: module " << m.section << " is switched on but does not read its start "
         << "state (\"" << m.key << "\" is " << m.module->storageReadControl
         << "): it starts from its initial values, while " << fromState
         << " start from the saved state, so the run does not continue the run that left it; "
         << "set the key to 1 and give the module the grids written with the state"
         << "[end-entry]";
  }
}
