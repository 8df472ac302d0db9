// ModellApplication: the set-up of the modules in the model's order, the time loop and its
// Ctrl-C menu, the external coupling's semaphore files, the pre-spin-up, state file and release.
#include "app/modapuzr.h"

#include "app/modelstep.h"
#include "app/tracer_ini.h"
#include "core/constants.h"
#include "core/diagstream.h"
#include "core/modulecontext.h"
#include "core/modulekit.h"
#include "core/procexchange.h"
#include "core/signals.h"
#include "core/specialoutput.h"
#include "core/startstate.h"
#include "core/stringtools.h"
#include "meteo/etpetr.h"
#include "meteo/expokorr.h"
#include "meteo/meteoint.h"
#include "meteo/precicorr.h"
#include "meteo/superpos.h"
#include "routing/abfluss.h"
#include "routing/surface/surfrout.h"
#include "snow/interzep.h"
#include "snow/snowmod.h"
#include "soil/groundwater/gwflow.h"
#include "soil/irrigation/irrigate.h"
#include "soil/siltingup/siltingup.h"
#include "soil/unsatzon.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <set>
#include <thread>
#include <utility>

namespace px = torrix::px;

namespace {

// Makes a module whose constructor reports its failure through its status (the first
// argument); a failure of the module base, thrown before the module's own constructor runs,
// counts the same. A status other than 0 is thrown.
template <class Module, class... Args> std::unique_ptr<Module> MakeModule(Args&&... args) {
  int status = 0;
  std::unique_ptr<Module> module;
  const int thrown = torrix::ConstructionCode(
      [&] { module = std::make_unique<Module>(&status, std::forward<Args>(args)...); });
  if (thrown != 0) status = thrown;
  if (status != 0) throw status;
  return module;
}

} // namespace

ModellApplication::ModellApplication(diagstream* diagnostics, int argc, char** argv,
                                     int controlFileArgument)
    : log(diagnostics) {
  try {
    init(argc, argv, controlFileArgument);
  } catch (int) {
    *diagnostics << "FATAL: exceptions in ModellApplication::init() caught!"
                 << "[end-entry]";
    throw;
  }
}

ModellApplication::~ModellApplication() = default;

void ModellApplication::init(int argc, char** argv, int controlFileArgument) {
  *log << "file "
       << "modapuzr"
       << ", compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
  for (int i = 0; i < argc; ++i)
    arguments.emplace_back(argv[i]);
  controlFileName = arguments.at(static_cast<std::size_t>(controlFileArgument));

  // Entry 0 and entry 1000 are never used; every entry starts with the defaults of a listed
  // grid (read code 1, persistent, no periodicity).
  gridTable.assign(kGridTableSize, gridentry{});
  registry.assign(kStatisticsRegistryRecords, statisticsregistry{});

  CreateDefaults();
  CreateMeteoInputs();
  CreateTracers();
  CreateMeteoModules();
  CreateSnowAndInterception();
  CreateSoilAndRouting();
  Create(specialOutput, Context("special_output"), subStepCount);
  CheckModuleSteps();
  LinkModules();
  ResolveModuleInputs();
  MarkInitialised();
  defaultIni->ResolveCouplingNames(registry.data(), registryCapacity);

  *log << "end of initialization reached..."
       << "[end-entry]";
  ReportWholeGrids();
  initialised = 1;
}

void ModellApplication::ReportWholeGrids() {
  // Where a process's memory goes: every grid and stack of the table with its bytes (cells of
  // its rows, its levels and its companions), largest first.
  {
    std::set<const void*> seen;
    std::vector<std::pair<double, std::string>> sizes;
    double total = 0.0;
    for (const gridentry& e : gridTable) {
      const void* cells = e.stack ? static_cast<const void*>(e.stack) : e.data;
      if (!cells || !seen.insert(cells).second) continue;
      const double row = (settings.ncols + 1.0) * sizeof(double);
      const double rows = e.lastRow >= e.firstRow ? e.lastRow - e.firstRow + 1.0 : 0.0;
      const double values = (e.stack ? e.levelCount + 2.0 : 1.0) + (e.periodGrid ? 1 : 0) +
                            (e.minimumGrid ? 1 : 0) + (e.maximumGrid ? 1 : 0) +
                            (e.vegetationPeriodGrid ? 1 : 0);
      sizes.emplace_back(values * rows * row, e.registryName.empty() ? e.fileName : e.registryName);
      total += sizes.back().first;
    }
    std::sort(sizes.begin(), sizes.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    *log << "DEBUG: grids of the table: " << sizes.size() << ", " << total / 1048576.0 << " MiB:";
    for (const auto& [bytes, name] : sizes)
      *log << " " << name << " " << bytes / 1048576.0;
    *log << "[end-entry]";
  }
  // What process 0 holds beyond its band shows in the grids it holds for every row.
  if (torrix::px::Size() < 2) return;
  std::set<const void*> seen;
  double bytes = 0.0;
  std::string names;
  for (const gridentry& e : gridTable) {
    const void* cells = e.stack ? static_cast<const void*>(e.stack) : e.data;
    if (!cells || e.firstRow > 1 || e.lastRow < settings.nrows || !seen.insert(cells).second)
      continue;
    const double values = e.stack ? e.levelCount + 1.0 : 1.0;
    bytes += values * settings.nrows * (settings.ncols + 1.0) * sizeof(double);
    names += " " + e.registryName;
  }
  *log << "DEBUG: grids of every row: " << seen.size() << ", " << bytes / 1048576.0
       << " MiB:" << names << "[end-entry]";
}

template <class Module, class... Args>
Module& ModellApplication::Create(std::unique_ptr<Module>& owner, torrix::ModuleRoles roles,
                                  Args&&... args) {
  owner = MakeModule<Module>(std::forward<Args>(args)...);
  modules.Add(owner, roles);
  return *owner;
}

template <class Module, class... Args>
Module& ModellApplication::Create(std::unique_ptr<Module>& owner, Args&&... args) {
  return Create(owner, torrix::ModuleRoles{}, std::forward<Args>(args)...);
}

void ModellApplication::CreateDefaults() {
  Create(defaultIni, log, controlFileName, registry.data(), registryCapacity, kModelVersion,
         gridTable.data());
  bool done = false;
  while (!done)
    defaultIni->InitStep(&done);
  defaultIni->CreateGridListStatistics();
  defaultIni->GetDefaults(preprocessedName, defaults);
  defaultIni->CreateHRUs(SpinUp, doTemperaturePreSpinUp, repeatCnt, hruRecords, hruList);
  settings.SpinUp = SpinUp;
  settings.hruData = &hruList;
  // Several modules share the lake section: it is read here once, for all of them.
  lakeSettings = torrix::ReadLakeSettings(log, preprocessedName);
}

torrix::ModuleContext ModellApplication::Context(const std::string& section) {
  return Context(section, settings);
}

torrix::ModuleContext ModellApplication::Context(const std::string& section,
                                                 const torrix::RunSettings& run) {
  torrix::ModuleContext context;
  context.log = log;
  context.registry = registry.data();
  context.registryCapacity = registryCapacity;
  context.section = section;
  context.controlFileName = preprocessedName;
  context.settings = &run;
  context.lakes = lakeSettings;
  return context;
}

void ModellApplication::CreateMeteoInputs() {
  const int count = defaults.meteoCount;
  meteoModules.resize(static_cast<std::size_t>(count) + 1);
  meteoInputs.assign(static_cast<std::size_t>(count) + 1, nullptr);
  for (int i = 1; i <= count; ++i) {
    const std::string& name = defaults.meteoNames[static_cast<std::size_t>(i)];
    meteointerpol& input =
        Create(meteoModules[static_cast<std::size_t>(i)], Context(name), defaults.regions);
    meteoInputs[static_cast<std::size_t>(i)] = &input;
    input.SetWarnings(defaults.warnings);
    input.SetTimeShiftHours(settings.minToIntEnd / torrix::kMinutesPerHour);
    if (name.find("irrigation_amounts") != std::string::npos) input.SetWarnings(0);
  }
}

void ModellApplication::CreateTracers() {
  Create(tracerIni, Context("substance_transport"), &tracerCount, &tracerDefinitions);
}

void ModellApplication::CreateMeteoModules() {
  // RegionalSuperposition throws its failures itself as well; nobody needs its status.
  Create(regionalSuperposition, Context("RegionalSuperposition"), defaults.regions);
  Create(precipitationCorrection, Context("precipitation_correction"), meteoInputs.data(),
         defaults.meteoNames, defaults.meteoCount, defaults.regions.regionCount);
  Create(radiationCorrection, Context("radiation_correction"));
  Create(evapotranspiration, Context("evapotranspiration"));
}

void ModellApplication::CreateSnowAndInterception() {
  Create(snow, {.tracerPlace = 2, .statePlace = 4, .startStatePlace = 2}, Context("snow_model"));
  Create(interception, {.tracerPlace = 3, .startStatePlace = 3}, Context("interception_model"));
  Create(siltingUp, {.tracerPlace = 4}, Context("SiltingUpModel"));
}

void ModellApplication::CreateSoilAndRouting() {
  subStepCount = defaultIni->ReadSubSteps();
  settings.subStepCount = subStepCount;

  Create(soil, {.tracerPlace = 6, .statePlace = 2, .startStatePlace = 1},
         Context("unsatzon_model"));
  soil->UpdateAvailableWaterGrid();
  bool dump = false, closeAfterDump = false, repairAfterDump = false;
  for (const std::string& argument : arguments) {
    dump = dump || argument == "-dumpmode";
    closeAfterDump = closeAfterDump || argument == "-closeAfterDump";
    repairAfterDump = repairAfterDump || argument == "-repairAfterDump";
  }
  soil->SetDumpMode(dump, closeAfterDump, repairAfterDump);
  evapotranspiration->InitLakes();
  snow->InitLakes();

  soilZoneSettings = settings;
  soilZoneSettings.zoneRecords = soil->zoneTable.zoneRecords;
  soilZoneSettings.zoneIndex = soil->zoneTable.zoneIndex;
  soilZoneSettings.zoneCount = soil->zoneTable.zoneCount;
  soilZoneSettings.maxZoneCode = soil->zoneTable.maxZoneCode;
  // The surface routing's runoff tables replace the soil model's: the same subbasins.
  Create(surfaceRouting, {.tracerPlace = 7, .statePlace = 3},
         Context("SurfaceRoutingModel", soilZoneSettings));
  Create(irrigation, {.tracerPlace = 1}, Context("irrigation", soilZoneSettings));
  Create(groundwater, {.tracerPlace = 5, .startStatePlace = 4},
         Context("groundwater_flow", soilZoneSettings));
  modules.HandOver(torrix::HandOverTime::beforeTracerGrids, log);
  InitTracerGrids();
  Create(routing, {.statePlace = 1}, Context("routing_model", soilZoneSettings),
         soil->storageReadControl, tracerCount, tracerDefinitions);
}

void ModellApplication::InitTracerGrids() {
  // The order of the registry's tracer places, which decides the grid-table entries of the
  // tracer grids; the routing makes its own when it is set up.
  for (teilmodellklasse* module : modules.TracerModules()) {
    int status = 0;
    module->InitTracerGrids(&status, tracerCount, tracerDefinitions, registry.data(),
                            registryCapacity);
    if (status != 0) throw status;
  }
}

void ModellApplication::LinkModules() {
  // Every module exists now: each takes what it needs from the others, in the model's order. A
  // pointer handed over stays its giver's, and the receiver never frees it; a module that is
  // switched off gives null arrays and takes nothing.
  modules.HandOver(torrix::HandOverTime::modelMade, log);
  // The time loop runs interception before snow when the interception says so.
  interceptionBeforeSnow = modules.Given().Take<int>("interception first", "the time loop") != 0;
  torrix::WarnOfModulesWithoutStartState(*log, modules.StartStateNotes());
}

void ModellApplication::CheckModuleSteps() {
  std::vector<teilmodellklasse*> timeStepped;
  modules.ForEachTimeStepped([&](teilmodellklasse& module) { timeStepped.push_back(&module); });
  torrix::CheckModuleSteps(log, torrix::ModelStepOf(meteoInputs), timeStepped);
}

void ModellApplication::ResolveModuleInputs() {
  modules.ForEachTimeStepped([](teilmodellklasse& module) { module.inputs.Resolve(module); });
}

void ModellApplication::MarkInitialised() {
  // The routing and snow write their final states only when they run.
  const modelobject* idle[] = {routing->GetFlowControl() > 0 ? nullptr : routing.get(),
                               snow->GetFlowControl() > 0 ? nullptr : snow.get()};
  modules.ForEach([&](modelobject& module) {
    if (&module != idle[0] && &module != idle[1]) module.SetInitialised(1);
  });
}

// ---------------------------------------------------------------------------------------------
// The time loop.

int ModellApplication::run() {
  try {
    if (SpinUp > 0) {
      if (doTemperaturePreSpinUp > 0) PreSpinUp();
      if (repeatCnt <= 0) endOfData = true;
    }
    repetition = 1;
    while (!endOfData) {
      CheckCtrlC();
      RunTimeStep();
    }
    return ctrlCFlag;
  } catch (int) {
    *log << "FATAL: Exception in Modellapplication::run() caught!"
         << "[end-entry]";
    throw;
  }
}

void ModellApplication::TakeInputDate() {
  if (defaults.meteoCount > 0) {
    meteoInputs[1]->GetActualDate(&currentDate.hour, &currentDate.day, &currentDate.month,
                                  &currentDate.year);
  } else {
    currentDate = {-9999, -9999, -9999, -9999};
  }
}

void ModellApplication::RunTimeStep() {
  TakeInputDate();
  const long h = currentDate.hour, d = currentDate.day, m = currentDate.month, y = currentDate.year;
  const int count = defaults.meteoCount;
  auto inputs = [&](auto&& call) {
    for (int i = 1; i <= count; ++i)
      call(*meteoInputs[static_cast<std::size_t>(i)]);
  };

  CouplingStart();
  inputs([](meteointerpol& input) {
    if (input.method == 10 || input.method == 11) input.CalcRegressionFromStations(0);
  });
  if (regionalSuperposition->GetFlowControl() == 0) precipitationCorrection->CorrectStations();
  meteointerpol::InterpolateTogether(
      {meteoInputs.begin() + 1, meteoInputs.begin() + 1 + static_cast<std::ptrdiff_t>(count)}, h, d,
      m, y);
  regionalSuperposition->RunTimeStep(h, d, m, y);
  if (regionalSuperposition->GetFlowControl() != 0) precipitationCorrection->CorrectGrid();

  const int etInterval = evapotranspiration->GetFlowControl() != 0
                             ? evapotranspiration->GetTimeInterval()
                             : static_cast<int>(torrix::kMinutesPerDay);
  defaultIni->ReadTimeVariantGrids(h, d, m, y);
  defaultIni->UpdateLanduseParameters(h, d, m, y, etInterval);
  std::vector<modelobject::GridOutput> results;
  inputs([&results](meteointerpol& input) { results.push_back({&input, input.resultIndex}); });
  modelobject::WriteGridOutputs(results);
  regionalSuperposition->CollectStatistics();

  radiationCorrection->RunTimeStep(h, d, m, y);
  evapotranspiration->RunPotentialET(h, d, m, y);
  irrigation->RunTimeStep(h, d, m, y);
  evapotranspiration->RunSnowEvaporation(h, d, m, y);
  if (interceptionBeforeSnow) {
    interception->RunTimeStep(h, d, m, y);
    snow->RunTimeStep(h, d, m, y);
  } else {
    snow->RunTimeStep(h, d, m, y);
    interception->RunTimeStep(h, d, m, y);
  }
  siltingUp->RunTimeStep(h, d, m, y);
  soil->PrepareTimeStep(h, d, m, y);
  surfaceRouting->PrepareTimeStep(h, d, m, y);
  evapotranspiration->PrepareTimeStep(h, d, m, y);
  groundwater->PrepareTimeStep(h, d, m, y);
  const int subSteps = soil->GetSubStepCount();
  for (int i = 1; i <= subSteps; ++i) {
    soil->RunTimeStep(h, d, m, y);
    surfaceRouting->RunTimeStep(h, d, m, y);
    evapotranspiration->RunSubStep(h, d, m, y);
    groundwater->RunTimeStep(h, d, m, y);
    specialOutput->Collect(h, d, m, y, true, i);
  }
  soil->UpdateAvailableWaterGrid();
  soil->FinishTimeStep(h, d, m, y);
  surfaceRouting->FinishTimeStep(h, d, m, y);
  evapotranspiration->FinishTimeStep(h, d, m, y);
  groundwater->FinishTimeStep(h, d, m, y);
  routing->RunTimeStep(h, d, m, y);
  // A NaN or infinity that a module left in its state would be carried into the state file.
  torrix::CheckStateGridsFinite(*defaultIni, gridTable.data(), currentDate);

  defaultIni->WriteAllVariableGrids(h, d, m, y);
  defaultIni->WriteVariableGrids(h, d, m, y);
  defaultIni->ResetGridListStatistics();
  defaultIni->AddGridListStatistics();
  defaultIni->WriteGridListStatistics(h, d, m, y);
  specialOutput->Collect(h, d, m, y, false, 0);

  // The run has reached its end only when every input is exhausted.
  inputs([](meteointerpol& input) { input.ReadDataForDate(); });
  endOfData = true;
  inputs([&](meteointerpol& input) { endOfData = endOfData && input.IsEndOfData(); });
  meteointerpol::CheckInputsTogether(meteoInputs);
  CouplingEnd();

  // A run that the user ends after this step does not start its time range again.
  if (SpinUp == 1 && endOfData && repetition < repeatCnt && ctrlCFlag != kCtrlCEnded) {
    *log << "INFO: SpinUp reached end of defined time range for run #" << repetition
         << ", resetting inputs and starting again now (repetition " << repetition + 1 << " of "
         << repeatCnt << ")"
         << "[end-entry]";
    endOfData = false;
    inputs([](meteointerpol& input) {
      input.ResetInput();
      input.ReadDataForDate();
    });
    ++repetition;
  }
}

void ModellApplication::CheckCtrlC() {
  // The flag holds 1 after a Ctrl-C (or a 1 or 3 left by the coupling wait). Process 0 learns
  // whether it was pressed on any process, and answers for all.
  const int pressed = px::AllReduce(static_cast<int>(torrix::CtrlCFlag), px::Op::Max);
  int answer = 0;
  if (px::Rank() == 0 && pressed == kCtrlCEndAfterStep) answer = AnswerCtrlCMenu();
  ctrlCFlag = px::AllReduce(answer, px::Op::Max);
  // A Ctrl-C pressed while the menu waited belongs to the press just answered.
  torrix::CtrlCFlag = 0;
  if (ctrlCFlag == kCtrlCEndAfterStep) {
    EndAfterCurrentStep();
    ctrlCFlag = kCtrlCEnded;
  } else if (ctrlCFlag == kCtrlCStopNow) {
    StopAtOnce();
  } else if (ctrlCFlag == kCtrlCFlush) {
    FlushAllBuffers();
    ctrlCFlag = kCtrlCContinue;
  } else {
    ctrlCFlag = kCtrlCContinue;
  }
  // A file reader may have left another disposition behind.
  if (pressed != 0) torrix::InstallCtrlCHandler();
}

int ModellApplication::ReadMenuAnswer() {
  std::string line;
  if (!menuInput || !torrix::ReadLine(menuInput, line) || line.empty()) return 0;
  return line[0] >= '0' && line[0] <= '9' ? line[0] - '0' : 0;
}

int ModellApplication::AnswerCtrlCMenu() {
  *log << "SKIP: \n\nCtrl-C: cancel the model? \n0 = no (continue)\n1 = cancel with next interval "
          "(writing all grids and buffers)\n2 = cancel now without saving buffers!\n3 = flush "
          "buffers and go on\n\nchoose one of the above options: "
       << "[end-entry]";
  log->Flush();
  return ReadMenuAnswer();
}

void ModellApplication::StopAtOnce() {
  *log << "WARNING: program manually killed by pressing Ctrl-C and selecting 2!"
       << "[end-entry]";
  log->Close();
  std::fflush(nullptr);
  std::_Exit(kStopNowStatus);
}

void ModellApplication::EndAfterCurrentStep() {
  TakeInputDate();
  const long h = currentDate.hour, d = currentDate.day, m = currentDate.month, y = currentDate.year;
  modules.ForEach([&](modelobject& module) { module.SetEndDate(y, m, d, h); });
  // Each input ends after the date it has reached itself.
  for (int i = 1; i <= defaults.meteoCount; ++i)
    meteoInputs[static_cast<std::size_t>(i)]->SetEndDateToCurrent();
}

void ModellApplication::FlushAllBuffers() {
  modules.ForEach([](modelobject& module) { module.FlushBuffers(); });
}

// ---------------------------------------------------------------------------------------------
// External coupling.

void ModellApplication::CouplingStart() {
  if (!defaultIni->IsCouplingActive()) return;
  couplingInterval = defaultIni->GetCouplingInterval();
  const torrix::ModelDate& now = currentDate;
  const bool due = couplingInterval == 'I' ||
                   (couplingInterval == 'H' && now.hour != lastExchange.hour) ||
                   (couplingInterval == 'D' && now.day != lastExchange.day) ||
                   (couplingInterval == 'M' && now.month != lastExchange.month) ||
                   (couplingInterval == 'Y' && now.year != lastExchange.year);
  if (!due) return;
  const long ticks = defaultIni->GetWaitInterval();
  WaitForFile(defaultIni->GetSemaphoreFileName(), ticks);
  lastExchange = now;
  defaultIni->ExchangeExternalGrids(now.year, now.month, now.day, now.hour);
  if (defaultIni->HasExternalGWTable())
    soil->ApplyExternalGWTable(defaultIni->GetExternalTimeStep());
}

void ModellApplication::CouplingEnd() {
  if (!defaultIni->IsCouplingActive()) return;
  if (defaults.meteoCount > 0) TakeInputDate(); // the date of the next step
  couplingInterval = defaultIni->GetCouplingInterval();
  const torrix::ModelDate& next = currentDate;
  const bool dayEnded = endOfData || next.day != lastExchange.day;
  const bool monthEnded = endOfData || next.month != lastExchange.month;
  const bool yearEnded = endOfData || next.year != lastExchange.year;
  const bool due = couplingInterval == 'I' || endOfData ||
                   (couplingInterval == 'H' && next.hour != lastExchange.hour) ||
                   (couplingInterval == 'D' && dayEnded) ||
                   (couplingInterval == 'M' && monthEnded) ||
                   (couplingInterval == 'Y' && yearEnded);
  if (!due) {
    defaultIni->AccumulateExternalWriteGrids();
    return;
  }
  defaultIni->WriteExternalStatistics(
      static_cast<int>(lastExchange.day), static_cast<int>(lastExchange.month),
      static_cast<int>(lastExchange.year), dayEnded, monthEnded, yearEnded);
  const std::string content = defaultIni->GetInformSemaphoreContent();
  WriteSemaphoreFile(defaultIni->GetInformSemaphoreName(), content.c_str());
}

int ModellApplication::WaitForFile(const char* path, long ticks) {
  try {
    const std::string waiting =
        std::string("waiting for external synchronisation file ") + path + "...";
    if (log) *log << waiting;
    for (;;) {
      if (std::FILE* file = std::fopen(path, "rb")) {
        std::fclose(file);
        if (log)
          *log << "found it! "
               << "[end-entry]";
        return 1;
      }
      if (torrix::CtrlCFlag != 0) {
        torrix::CtrlCFlag = 0;
        // The menu is an entry of its own; the waiting line starts again after it.
        *log << "[end-entry]";
        *log << "SKIP: \n\nCtrl-C pressed while waiting for " << path
             << "\nCancel the model? \n0 = no (continue)\n2 = cancel now without saving "
                "buffers!\n\nchoose one of the above options: "
             << "[end-entry]";
        log->Flush();
        int answer = ReadMenuAnswer();
        if (answer > kCtrlCFlush) answer = kCtrlCContinue;
        if (answer == kCtrlCStopNow) throw kStopNowStatus;
        // A 1 or 3 stays: the question comes again at the next look, and once the file is
        // there the time loop's menu opens for a 1.
        torrix::CtrlCFlag = answer;
        torrix::InstallCtrlCHandler();
        *log << waiting;
      }
      Sleep(ticks);
    }
  } catch (int) {
    *log << "FATAL: Exception in Modellapplication::WaitForFile() caught!"
         << "[end-entry]";
    throw;
  }
}

// The wait between two looks for the partner's file lasts ticks of the processor clock, taken as
// wall time: a wait on the processor clock itself would spin the whole handshake and take the
// processor from the partner the model waits for.
long ModellApplication::Sleep(long ticks) {
  if (ticks > 0)
    std::this_thread::sleep_for(
        std::chrono::duration<double>(static_cast<double>(ticks) / CLOCKS_PER_SEC));
  return static_cast<long>(std::clock());
}

void ModellApplication::WriteSemaphoreFile(const char* name, const char* content) {
  auto fail = [&](const std::string& what) {
    *log << "FATAL: " << what << ": " << std::string(std::strerror(errno))
         << "; the external model waits for this file"
         << "[end-entry]";
    throw kSemaphoreWriteCode;
  };
  torrix::SigintHold hold;
  std::FILE* file = std::fopen(kTemporarySemaphore, "wb");
  if (!file) fail(std::string("error creating semaphore file ") + kTemporarySemaphore);
  const std::size_t length = std::strlen(content);
  const bool written = std::fwrite(content, 1, length, file) == length;
  const int savedErrno = errno;
  if (std::fclose(file) != 0 || !written) {
    // A failed write names its own cause, not the close that followed it.
    if (!written) errno = savedErrno;
    fail(std::string("error writing semaphore file ") + kTemporarySemaphore);
  }
  if (std::rename(kTemporarySemaphore, name) != 0)
    fail(std::string("error renaming semaphore file ") + kTemporarySemaphore + " to " + name);
}

void ModellApplication::PreSpinUp() {
  meteointerpol* temperature = defaults.meteoCount > 0 ? meteoInputs[1] : nullptr;
  if (!temperature || temperature->name != "temperature") {
    // The pre-run steps the first input alone: say where temperature stands, if anywhere.
    int place = 0;
    for (int i = 1; i <= defaults.meteoCount; ++i)
      if (meteoInputs[static_cast<std::size_t>(i)]->name == "temperature") place = i;
    *log << "FATAL: the temperature pre-run of [SpinUp] in " << controlFileName
         << " interpolates the first input of [meteo_names], ";
    if (!temperature)
      *log << "which lists none";
    else
      *log << "which is \"" << temperature->name << "\"";
    if (place > 0)
      *log << "; temperature stands there at place " << place << ": list it first";
    else
      *log << "; there is no input named temperature: add it first";
    *log << " (no regions should be used for pre-SpinUp)"
         << "[end-entry]";
    throw kNoTemperatureInputCode;
  }
  do {
    CheckCtrlC();
    long h = 0, d = 0, m = 0, y = 0;
    temperature->GetActualDate(&h, &d, &m, &y);
    if (temperature->method == 10 || temperature->method == 11)
      temperature->CalcRegressionFromStations(0);
    if (static_cast<double>(h) + settings.minToIntEnd / torrix::kMinutesPerHour ==
        torrix::kHoursPerDay)
      *log << std::setw(20) << "temperature pre-SpinUp " << d << "." << m << "." << y << " " << h
           << ". h "
           << "[end-entry]";
    temperature->InterpolateTimeStep(h, d, m, y);
    temperature->WriteResultGrid();
    soil->PreSpinUp(h, d, m, y);
    temperature->ReadDataForDate();
  } while (!temperature->IsEndOfData());
  *log << "INFO: pre-SpinUp reached end of defined time range. Soil-temperatures are going to be "
          "set now."
       << "[end-entry]";
  soil->InitSoilTemperatures();
  endOfData = false;
  temperature->ResetInput();
  temperature->ReadDataForDate();
}

// ---------------------------------------------------------------------------------------------
// End of run.

void ModellApplication::ReleaseModules() {
  // The state file names the start-state files of every module, the tracers' storages among
  // them, which their clear-up releases.
  if (soil) soil->RecordStartStateFiles();
  modules.ForEachTimeStepped([](teilmodellklasse& module) { module.ClearTracers(); });
  try {
    // A set-up that failed may have left some of the modules unmade: they write no block.
    modules.WriteStateBlocks();
  } catch (int) {
    modules.ReleaseRest();
    throw;
  }
  modules.ReleaseRest();
}

void ModellApplication::ClearMemory() {
  try {
    if (log)
      *log << "reached end of simulation sucessfully"
           << "[end-entry]";
    if (initialised == 1) {
      modules.ForEach([](modelobject& module) { module.FlushBuffers(); });
    } else {
      // A set-up that did not finish leaves no final state behind.
      modules.ForEach([](modelobject& module) { module.SetInitialised(0); });
    }
    ReleaseModules();
    tracerDefinitions = nullptr;
    tracerCount = 0;

    *log << "o.k.\n"
         << "[end-entry]";
    *log << "deleting modules..."
         << "[end-entry]";
    modules.Clear();
    meteoModules.clear();
    meteoInputs.clear();
    defaults.meteoCount = 0;

    gridTable.clear();
    registry.clear();
    hruList.clear();
    hruRecords.clear();
  } catch (int) {
    *log << "FATAL: Exception in Modellapplication::ClearMemory() caught!"
         << "[end-entry]";
    throw;
  }
}
