// unsatzonmodellklasse: construction in its order, the operations around the time loop and the
// release. The sections are read in unsatzonsection.cpp, grids and tables are made in
// unsatzonsetup.cpp, the start state in unsatzoninit.cpp.
#include "soil/unsatzon.h"

#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/modulecontext.h"
#include "core/zonalstatistic.h"
#include "soil/soillinks.h"
#include "tables/multilayerlanduse.h"
#include "tables/soiltable.h"

unsatzonmodellklasse::unsatzonmodellklasse(int* status, const torrix::ModuleContext& context)
    : teilmodellklasse(context, true), registry_(context.registry),
      registryCapacity_(context.registryCapacity) {
  fpeFlag = 0;
  // A set-up that fails releases its entries while the grid table surely exists: the entries'
  // companion grids (period means, minima, maxima) belong to the table.
  const auto release = [](unsatzonmodellklasse& m) { m.ReleaseAll(true); };
  torrix::GuardConstruction(status, *this, release, [&] {
    if (flowControl == 0) {
      CloseControlFile();
    } else {
      *log << "file unsatzon, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
      haloFirst_ = firstRow > 1 ? firstRow - 1 : firstRow;
      haloLast_ = lastRow < nrows ? lastRow + 1 : lastRow;
      landuseLayerCount = 1;
      if (parameterTables.multilayerLanduseTable &&
          parameterTables.multilayerLanduseTable->size() > 1)
        landuseLayerCount = (*parameterTables.multilayerLanduseTable)[1].count;
      TakeZones();
      ReadControlSection();
      ReopenControlFile();
      heat.ReadHeatTransferSection(Reader(), gridFiles.DefaultOutputDirectory);
      ReadTuningSection();
      if (heat.ReadsPermafrostSection(*this)) {
        ReopenControlFile();
        heat.ReadPermafrostSection(Reader());
      }
      CloseControlFile();
      LookUpInputGrids();
      CheckSoilTypes();
      if (storageReadControl == 1 || storageReadControl == 3)
        ReadStartState();
      else
        ComputeStartState();
      RegisterOutputGrids();
      DeriveStartGrids();
      OpenStatistics();
      lakes_.SetUp({BandGrids(), soilTypes_, elevation_, maxPonding_, settings.pondMode},
                   settings.lakeFlowControl, settings.lakeInitMethod);
      CloseControlFile();
      OpenPointTables();
      heat.PrepareSoilTable(*parameterTables.soilTable, *log);
      optionsTag.clear();
      if (FindGrid("flow_times", false) > 0) optionsTag += "+ft,";
      if (parameterTables.irrigationTable) optionsTag += "+ir,";
      if (settings.surfaceInteraction == 1) optionsTag += "+srf1";
      if (settings.surfaceInteraction > 1) optionsTag += "+srf2,";
      if (settings.drainageMode == 1) optionsTag += "+dr,";
      if (settings.clayMode == 1) optionsTag += "+cl,";
      if (settings.pondMode == 1) optionsTag += "+po,";
      waterLog_.WriteStart(WaterLogHost());
      stateDumps_.WriteStartGrids(BandGrids());
      setUp_ = true;
    }
  });
}

// The application's grid table outlives its modules (declared before them), so the entries,
// with the companion grids the table allocated for them, are released here too.
unsatzonmodellklasse::~unsatzonmodellklasse() {
  torrix::ReleaseInDestructor([this] { ReleaseAll(true); });
}

void unsatzonmodellklasse::SelectInputGrid(int beforeSnow) {
  if (flowControl == 0) return;
  // The flag also orders the soil's own later steps; a second call chooses again, and the
  // tracer inputs follow the grid it chose.
  interceptionBeforeSnow = beforeSnow;
  inputGridIndex = torrix::FindInputGrid(*this, beforeSnow != 0);
  soilTracers.BindInputs(inputGridIndex, siltingUpKind);
}

void unsatzonmodellklasse::SetDumpMode(bool dump, bool closeAfter, bool repairAfter) {
  dumpMode = dump;
  closeAfterDump = closeAfter;
  repairAfterDump = repairAfter;
}

subbasinflowtable unsatzonmodellklasse::GetQBb() {
  return torrix::CheckedFlowTable(flowControl != 0, flowTables.QBb.Table(), "QBb", log);
}

double* unsatzonmodellklasse::GetKelsqd() {
  return flowControl != 0 && setUp_ ? settings.subbasins.kelsqd.data() : nullptr;
}

double* unsatzonmodellklasse::GetKelsqi() {
  return flowControl != 0 && setUp_ ? settings.subbasins.kelsqi.data() : nullptr;
}

void unsatzonmodellklasse::SetSurfaceRoutingActive(int active) {
  surfaceRoutingActive = active;
}

subbasinflowtable unsatzonmodellklasse::GetQg() {
  return torrix::CheckedFlowTable(flowControl != 0, flowTables.Qg.Table(), "Qg", log);
}

double* unsatzonmodellklasse::GetGlacierRunoff() {
  if (flowControl == 0 || flowTables.glacierRunoff.empty()) return nullptr;
  return flowTables.glacierRunoff.data();
}

subbasinflowtable unsatzonmodellklasse::GetQD() {
  return torrix::CheckedFlowTable(flowControl != 0, flowTables.QD.Table(), "QD", log);
}

subbasinflowtable unsatzonmodellklasse::GetQI() {
  return torrix::CheckedFlowTable(flowControl != 0, flowTables.QI.Table(), "QI", log);
}

riverlinkrecord* unsatzonmodellklasse::GetRiverLinkRecords() {
  return flowControl != 0 && groundwaterSwitch != 0 ? flowTables.RiverLinks() : nullptr;
}

const char* unsatzonmodellklasse::GetStorageFileName() {
  return flowControl != 0 ? storageFileName.c_str() : nullptr;
}

int unsatzonmodellklasse::GetStorageReadControl() {
  return storageReadControl;
}

void unsatzonmodellklasse::PreSpinUp(long hour, long /*day*/, long /*month*/, long /*year*/) {
  heat.PreSpinUp(*this, hour);
}

void unsatzonmodellklasse::InitSoilTemperatures() {
  heat.InitSoilTemperatures(HeatHost());
}

torrix::SoilBandGrids unsatzonmodellklasse::BandGrids() {
  return {*this, owned_, maxLayerCount, haloFirst_, haloLast_};
}

torrix::SoilWaterLogHost unsatzonmodellklasse::WaterLogHost() {
  return {BandGrids(), soilTypes_, glacierFraction_, settings.controlRow, settings.controlCol};
}

torrix::SoilHeatHost unsatzonmodellklasse::HeatHost() {
  return {BandGrids(), groundwaterSwitch != 0};
}

const unsatzonmodellklasse::OwnedGrid*
unsatzonmodellklasse::Owned(const std::string& registryName) const {
  return owned_.Find(registryName);
}

void unsatzonmodellklasse::ReleaseAll(bool releaseEntries) {
  for (OwnedStatistics& s : statistics_)
    s.Free();
  statistics_.clear();
  soilTracers.Release(releaseEntries);
  flowTables.Release();
  maxzeit.clear();
  zoneFZT_QD.clear();
  zoneFZT_QI.clear();
  baseflowZones.clear();
  groundwaterIrrigationZones.clear();
  flowTimes_ = nullptr;
  owned_.Release(releaseEntries);
  if (releaseEntries && soilZoneAliasIndex_ > 0 && gridTable) ReleaseGrid(soilZoneAliasIndex_);
  soilZoneAliasIndex_ = 0;
}

void unsatzonmodellklasse::GiveHandOvers(torrix::HandOvers& handOvers) {
  handOvers.Give<int>("soil sub-steps", [this] { return GetSubStepCount(); });
  handOvers.Give<subbasinflowtable>("QBb", [this] { return GetQBb(); });
  handOvers.Give<double*>("kelsqd", [this] { return GetKelsqd(); });
  handOvers.Give<double*>("kelsqi", [this] { return GetKelsqi(); });
  handOvers.Give<subbasinflowtable>("Qg", [this] { return GetQg(); });
  handOvers.Give<double*>("glacier runoff", [this] { return GetGlacierRunoff(); });
  handOvers.Give<riverlinkrecord*>("river link records", [this] { return GetRiverLinkRecords(); });
  // The state file, whose blocks the routing and snow read, with the read control of its start.
  handOvers.Give<const char*>("state file", [this] { return GetStorageFileName(); });
  handOvers.Give<int>("state read control", [this] { return storageReadControl; });
}

std::vector<torrix::HandOver> unsatzonmodellklasse::HandOversTaken() {
  using torrix::HandOvers;
  using enum torrix::HandOverTime;
  return {
      // Whether the groundwater flow runs, known before the first base flow is set
      // (InitTracerGrids), which the groundwater's exchange replaces.
      {beforeTracerGrids, 10, "groundwater on",
       [this](const HandOvers& given) {
         groundwaterSwitch = given.Take<bool>("groundwater on", name) ? 1 : 0;
       }},
      {modelMade, 70, "interception first",
       [this](const HandOvers& given) {
         SelectInputGrid(given.Take<int>("interception first", name));
       }},
      // The surface routing, when it runs, takes the runoff concentration over.
      {modelMade, 120, "surface routing on",
       [this](const HandOvers& given) {
         if (given.Take<bool>("surface routing on", name)) SetSurfaceRoutingActive(1);
       }},
  };
}

torrix::StartStateNote unsatzonmodellklasse::StartStateNote() {
  const int read = storageReadControl;
  // Read control 2 takes the groundwater distances (and ponds) from grids.
  return {"[unsatzon_model]",
          "read control parameter for storage grids",
          GetFlowControl() != 0,
          read == 1 || read == 3,
          read,
          "its state grids and stacks",
          read == 2 ? " (all but the groundwater distances and ponds, read with read control 2)"
                    : ""};
}
