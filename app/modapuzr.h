// ModellApplication: the simulation of one control file (source modapuzr).
//
// The program entry creates one per control file of the command line and calls, in order: the
// constructor (builds and wires the whole model), run() (the time loop; its result is the exit
// code of the file) and ClearMemory() (end of run). Failures are thrown as int codes after a
// FATAL message on the diagnostics stream; each of the three adds its own line ("FATAL:
// exceptions in ModellApplication::init() caught!", "FATAL: Exception in
// Modellapplication::run() caught!", "FATAL: Exception in Modellapplication::ClearMemory()
// caught!").
//
// Set-up, in this order (a module finds only the grids that the ones before it registered):
// the grid table (1001 entries) and the statistics registry (201 records); defaultini with
// every initialisation step, its grid-list statistics, its settings and [SpinUp] with the
// hydrologic response units; then the modules, each made from its context
// (core/modulecontext.h) and entered in the module registry (app/moduleregistry.h) in this
// order: one meteointerpol per name of [meteo_names], its result grid in the first free
// grid-table entry; tracer_ini_class ([substance_transport]); RegionalSuperposition,
// precicorrclass, expokorrklasse, verdunstungsmodellklasse, schneemodellklasse,
// interzeptionsmodellklasse, siltingupclass, unsatzonmodellklasse (with the sub-steps of
// [soil_surface_groundwater_substeps] and the dump options of the command line),
// surfaceroutingclass, irrigationclass and gwflowclass (with the soil model's zone table),
// their tracer grids, abflussmodellklasse, and SpecialOutputClass. Then the time step of every
// module switched on is checked against the model step (app/modelstep.h); then the hand-overs
// between the modules, each written in the module that takes it and run by the module registry
// in the model's order (core/handovers.h; the groundwater's switch for the soil model already
// before the tracer grids), and the WARNING of a run that mixes starts; then the grids every
// module takes from others are looked up, a module's missing names in one message (code 33);
// then every module is marked initialised (it then writes its final state at the end), the
// routing and snow only when they run.
//
// One time step, in this order: the Ctrl-C check (below); the date of the first meteorological
// input (-9999 without one); with external coupling, when an exchange is due, the wait for the
// external model's semaphore and the reading of its grids (and its groundwater table handed to
// the soil model); the regressions of interpolation methods 10 and 11; station precipitation
// correction (without regional superposition); interpolation of every input; regional
// superposition and then grid precipitation correction (with it); time-variant grids and the
// land-use parameters of the date; the interpolated grids written; radiation correction,
// potential evapotranspiration, irrigation, snow evaporation; snow and interception
// (interception first when its method says so); silting-up; the soil model, surface routing,
// evapotranspiration and groundwater prepared, run for each sub-step (special output collected
// after each) and finished; discharge routing; the state grids checked for a NaN or infinity
// (code 1052, core/startstate.h); the listed grids and their statistics written;
// special output; every input read on; with external coupling, when a hand-over is due, the
// grids and statistics for the external model and then this model's semaphore, else the step
// accumulated. The loop ends when every input is exhausted (without any input, one step dated
// -9999 is computed). With [SpinUp] switch 1 the time range is run repeatCnt times, every input
// starting again from its beginning while the module states carry on (not after a Ctrl-C
// answer 1), and with doTemperaturePreSpinUp a temperature-only pre-run (the first input must
// be "temperature", code 1035) sets the soil temperatures first.
//
// Ctrl-C: the handler only sets torrix::CtrlCFlag. At the start of every step all processes
// agree whether it was pressed anywhere; process 0 then shows the menu on the console and
// reads a whole answer line from menuInput (standard input): 0 (or anything but a digit 1 to 3)
// continues, 1 ends the run after this step with every grid and buffer written (run() returns
// 99), 2 ends the process at once with status 98 without writing buffers, 3 writes every
// output buffer and continues. A Ctrl-C while the menu waits belongs to the press it answers.
// While the coupling waits for the external model, a Ctrl-C asks only 0 (go on waiting) or 2
// (the run ends through the error path with code 98).
//
// End of run, over the module registry: every output buffer written, in creation order (or,
// when the set-up did not finish, every module marked not initialised, so that none writes a
// final state); the tracer grids of every time-stepped module released; the final states
// written in the order of the registry's state places (discharge routing, soil model, surface
// routing, snow: the blocks of the state file the soil model names); every other module
// released, last made first; then every module destroyed, last made first, and the tables
// released.
#pragma once

#include "app/defltuzr.h"
#include "app/moduleregistry.h"
#include "core/gridtable.h"
#include "core/hrurecord.h"
#include "core/lakesettings.h"
#include "core/memory_handling.h"
#include "core/statisticsregistry.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class diagstream;
namespace torrix {
struct ModuleContext;
}
class meteointerpol;
class tracer_ini_class;
struct tracerdefinition;
class RegionalSuperposition;
class precicorrclass;
class expokorrklasse;
class verdunstungsmodellklasse;
class schneemodellklasse;
class interzeptionsmodellklasse;
class siltingupclass;
class unsatzonmodellklasse;
class surfaceroutingclass;
class irrigationclass;
class gwflowclass;
class abflussmodellklasse;
class SpecialOutputClass;

class ModellApplication : public memory_handling {
public:
  // Builds the model of the control file argv[controlFileArgument] (see above). The stream
  // stays the caller's. Throws the code of the first failure.
  ModellApplication(diagstream* log, int argc, char** argv, int controlFileArgument);
  // Releases what ClearMemory has not (after a failed set-up).
  ~ModellApplication() override;
  ModellApplication(const ModellApplication&) = delete;
  ModellApplication& operator=(const ModellApplication&) = delete;

  // The time loop; returns the Ctrl-C state at its end: 0, or 99 when a Ctrl-C ended the run
  // after its step.
  virtual int run();
  // End of run (see above); called once, after run().
  virtual void ClearMemory();
  // The temperature-only pre-run of the spin-up; code 1035 without a first input named
  // "temperature".
  void PreSpinUp();
  // Waits for the external model's semaphore file, looking for it every ticks of the
  // processor clock; returns 1 once it exists. A Ctrl-C answered 2 throws 98.
  virtual int WaitForFile(const char* path, long ticks);
  // Waits as long as ticks of the processor clock take, asleep; returns the clock's value.
  virtual long Sleep(long ticks);
  // Writes content (no line end) to "Torrix_Kavel_temporary_semaphore.file" in the working
  // directory and renames it to name, so that the external model never sees a part of it.
  // Code 18 when either fails: the external model would otherwise wait for ever.
  void WriteSemaphoreFile(const char* name, const char* content);

  static constexpr int kCtrlCEnded = 99; // what run() returns after a Ctrl-C answered 1
  static constexpr const char* kTemporarySemaphore = "Torrix_Kavel_temporary_semaphore.file";

private:
  // Declared before the modules and the module registry, so that they outlive every module.
  static constexpr int kModelVersion = 2;
  static constexpr int kNoTemperatureInputCode = 1035;
  // States of the Ctrl-C check.
  static constexpr int kCtrlCContinue = 0;
  static constexpr int kCtrlCEndAfterStep = 1;
  static constexpr int kCtrlCStopNow = 2;
  static constexpr int kCtrlCFlush = 3;
  static constexpr int kStopNowStatus = 98;      // exit status of answer 2
  static constexpr int kSemaphoreWriteCode = 18; // the model's semaphore not written

  diagstream* log;                                // borrowed from the program entry
  int ctrlCFlag = 0;                              // state of the Ctrl-C check
  bool interceptionBeforeSnow = false;            // interception method above 10
  std::string controlFileName;                    // the command-line argument of this run
  std::vector<std::string> arguments;             // the command line, for the dump options
  char couplingInterval = 'I';                    // of the external coupling
  torrix::ModelDate lastExchange{-1, -1, -1, -1}; // date of the last wait for the external model
  int registryCapacity = kStatisticsRegistryCapacity;
  torrix::DefaultSettings defaults;             // what defaultini hands over
  torrix::RunSettings& settings = defaults.run; // the shared run settings of every module
  // The run settings of the modules that work on the soil model's zone table (irrigation,
  // groundwater, discharge routing): the shared ones with that table in place of the
  // application's.
  torrix::RunSettings soilZoneSettings;
  int repeatCnt = 0;
  std::vector<hrurecord> hruRecords; // [0] dummy, [i] the HRU with id i

  // The modules that nothing outside the application reads; owned, and each entered in the
  // module registry below when it is made. The meteorological inputs [1..meteo count]
  // (element 0 none); meteoInputs is the array of the same objects that the precipitation
  // correction receives.
  std::vector<std::unique_ptr<meteointerpol>> meteoModules;
  std::vector<meteointerpol*> meteoInputs;
  std::unique_ptr<RegionalSuperposition> regionalSuperposition;
  std::unique_ptr<precicorrclass> precipitationCorrection;
  std::unique_ptr<expokorrklasse> radiationCorrection;
  std::unique_ptr<verdunstungsmodellklasse> evapotranspiration;
  std::unique_ptr<schneemodellklasse> snow;
  std::unique_ptr<interzeptionsmodellklasse> interception;
  std::unique_ptr<siltingupclass> siltingUp;
  std::unique_ptr<surfaceroutingclass> surfaceRouting;
  std::unique_ptr<gwflowclass> groundwater;

public:
  int initialised = 0;           // 1 once the set-up has ended; decides the end of run
  bool endOfData = false;        // every meteorological input is exhausted
  std::string preprocessedName;  // the copy that every component reads
  torrix::ModelDate currentDate; // of the step being computed
  int subStepCount = 1;          // of the soil model, surface routing and groundwater
  int repetition = 1;            // run of the time range, 1 .. repeatCnt with [SpinUp] switch 1
  std::FILE* menuInput = stdin;  // where the answers to the Ctrl-C menus are read
  // "[lake_model]", which several modules share: read once and handed in every context.
  torrix::LakeSettings lakeSettings;

  std::vector<gridentry> gridTable;         // kGridTableSize entries; owned
  std::vector<statisticsregistry> registry; // kStatisticsRegistryRecords records
  int tracerCount = 0;
  tracerdefinition* tracerDefinitions = nullptr; // [0..tracerCount], owned by tracerIni
  int SpinUp = 0;                                // [SpinUp] switch
  int doTemperaturePreSpinUp = 0;
  std::vector<hrurecord*> hruList; // points at hruRecords; handed to every module

  // The modules that callers read; owned like those above.
  std::unique_ptr<defaultini> defaultIni;
  std::unique_ptr<tracer_ini_class> tracerIni;
  std::unique_ptr<unsatzonmodellklasse> soil;
  std::unique_ptr<irrigationclass> irrigation;
  std::unique_ptr<abflussmodellklasse> routing;
  std::unique_ptr<SpecialOutputClass> specialOutput;
  // Every module above in creation order; declared after them, so that it is gone first.
  ModuleRegistry modules;

private:
  void init(int argc, char** argv, int controlFileArgument);
  // The set-up steps in their order.
  void CreateDefaults();
  void CreateMeteoInputs();
  void CreateTracers();
  void CreateMeteoModules();
  void CreateSnowAndInterception();
  void CreateSoilAndRouting();
  // The tracer grids of the modules, in the order of the registry's tracer places.
  void InitTracerGrids();
  // Every module switched on runs at the model step (app/modelstep.h); code 67 otherwise.
  void CheckModuleSteps();
  void ReportWholeGrids(); // DEBUG: the grids process 0 holds for every row, and their size
  // The hand-overs between the modules, taken from the registry in the model's order, then
  // the WARNING for modules that start from their initial values while others read their
  // start grids (core/startstate.h).
  void LinkModules();
  // The grids each module takes from others (teilmodellklasse::inputs), in creation order.
  void ResolveModuleInputs();
  // Every module marked initialised; the routing and snow only when they run.
  void MarkInitialised();
  // Makes a module (its status thrown when it is not 0), keeps it in owner and enters it in
  // the registry with its roles (its places in the tracer list and the state file); the
  // second form for a module without any.
  template <class Module, class... Args>
  Module& Create(std::unique_ptr<Module>& owner, torrix::ModuleRoles roles, Args&&... args);
  template <class Module, class... Args>
  Module& Create(std::unique_ptr<Module>& owner, Args&&... args);
  // The context of a module reading section, with the shared run settings or the given ones.
  torrix::ModuleContext Context(const std::string& section);
  torrix::ModuleContext Context(const std::string& section, const torrix::RunSettings& run);
  // One pass of the time loop.
  void RunTimeStep();
  // The Ctrl-C check at the start of every step: the processes agree whether Ctrl-C was
  // pressed anywhere and then act on process 0's answer.
  void CheckCtrlC();
  // Process 0 shows the menu and returns the answer (0 .. 9; 0 for anything but a digit).
  int AnswerCtrlCMenu();
  // The first character of the next answer line of menuInput as a digit, 0 when it is none
  // (or at the end of the input); the rest of the line is read too.
  int ReadMenuAnswer();
  // Answer 2: the warning, the diagnostics file ended, the process ended with status 98.
  [[noreturn]] virtual void StopAtOnce();
  // The two halves of the coupling handshake in a step.
  void CouplingStart();
  void CouplingEnd();
  // Every module's output buffers written (menu answer 3 and end of run).
  void FlushAllBuffers();
  // The current date becomes the end date of every input and module (menu answer 1).
  void EndAfterCurrentStep();
  // The date of the first meteorological input, or -9999 for every part without one.
  void TakeInputDate();
  // The end of run's release of the modules (see above).
  void ReleaseModules();
};
