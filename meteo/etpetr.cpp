// Set-up, links, output flush and clean-up of the evapotranspiration module.
#include "meteo/etpetr.h"

#include "core/cellloop.h"
#include "core/constants.h"
#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/modulecontext.h"
#include "core/modulekit.h"
#include "core/runsettings.h"
#include "core/zonalstatistic.h"
#include "meteo/penman.h"
#include "meteo/potentialet.h"
#include "tables/multilayerlanduse.h"

#include <string>
#include <utility>

namespace {

constexpr int kMissingInputCode = 46; // no radiation or no humidity input

// Gives the suffix of the potential transpiration tables' titles, so a reader can tell which
// formula produced the values. Method 4 has no case of its own and falls to the default.
const char* MethodTag(int method) {
  switch (method) {
  case 1:
    return "(Penman/Monteith)_";
  case 2:
    return "(HAMON)_";
  case 3:
    return "(WENDLING)_";
  default:
    return "(HAUDE)_";
  }
}

} // namespace

// The module base is built before the guard starts, so a failure there leaves as an exception,
// while a code thrown in SetUp ends up in status. With flowControl 0 SetUp is skipped: nothing is
// linked or registered, and the setters further down ignore their arguments.
verdunstungsmodellklasse::verdunstungsmodellklasse(int* status,
                                                   const torrix::ModuleContext& context)
    : teilmodellklasse(context, true), registry(context.registry),
      registryCapacity(context.registryCapacity) {
  torrix::GuardConstruction(status, *this, [&] {
    if (flowControl != 0) SetUp();
  });
}

// Covers a module whose DeleteModule was not called. After a DeleteModule that did release,
// FreeGrids runs a second time and relies on the pointers it nulled the first time.
verdunstungsmodellklasse::~verdunstungsmodellklasse() {
  torrix::ReleaseInDestructor([this] { FreeGrids(); });
}

// The order matters: the layer count is needed to read the section, the section gives the method,
// and the method with the step length decides which inputs LinkInputs asks for. Owned grids follow
// once the inputs are there, then their tables, then the glacier and response-unit grids.
void verdunstungsmodellklasse::SetUp() {
  *log << "file etpetr, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
  // Entry 1 of the table is the first land use, so a table of size 1 counts as no table. A count
  // of 0 is raised to 1: N is at least 1 and layerGrids[1] exists in every configuration.
  layers =
      parameterTables.multilayerLanduseTable && parameterTables.multilayerLanduseTable->size() > 1
          ? std::max(1, (*parameterTables.multilayerLanduseTable)[1].count)
          : 1;
  // One element more than there are layers, so that the index is the layer number; element 0 stays
  // empty. LinkInputs writes into this vector, so it must be sized before that call.
  layerGrids.assign(static_cast<std::size_t>(layers) + 1, {});

  torrix::et::ReadEvapotranspirationSection(Reader(), layers, timeInterval, settings);
  method = settings.method;
  CloseControlFile();
  // The limit is 720 minutes and is itself excluded: a step of 1440 minutes is split into day and
  // night, one of 720 is not. LinkInputs reads the flag to decide whether the night temperature is
  // required.
  dailySplit = method == 1 && timeInterval > torrix::kMinutesPerDay / 2.0;
  // The step length in hours times the Stefan-Boltzmann constant, so that longwave terms come out
  // in Wh/m2 per step: a daily step gives 24 x 5.67e-8 = 1.36e-6.
  longwaveFactor = timeInterval / torrix::kMinutesPerHour * torrix::et::kStefanBoltzmann;

  // A missing input throws here, before this module has registered a grid of its own.
  LinkInputs();

  // The owned grids, in consecutive entries of the grid table.
  const auto n = static_cast<std::size_t>(layers) + 1;
  // The three families must keep the same length: FreeGrids and FlushBuffers loop over the size of
  // this one and index the other two with it.
  potentialTranspiration.resize(n);
  realTranspiration.resize(n);
  interception.resize(n);
  using torrix::et::LayerFileName;
  // Layer 0, the cell total, takes the configured file name unchanged; layers 1 to N get a name
  // derived from it.
  auto layerFile = [](const std::string& itemName, int k) {
    return k == 0 ? itemName : LayerFileName(itemName, k);
  };
  using Id = torrix::EtGrid;
  // The sequence of calls fixes the sequence in the grid table: potential, real and interception
  // for layer 0, then the same three for layer 1, and so on. With N = 2 these are nine grids, and
  // the potential soil evaporation follows as the tenth.
  for (int k = 0; k <= layers; ++k) {
    const auto i = static_cast<std::size_t>(k);
    Register(potentialTranspiration[i], layerFile(settings.potentialTranspiration.gridFile, k),
             Id::potentialTranspiration, k, settings.potentialTranspiration.writeCode, 0.0);
    Register(realTranspiration[i], layerFile(settings.realTranspiration.gridFile, k),
             Id::realTranspiration, k, settings.realTranspiration.writeCode, 0.0);
    Register(interception[i], layerFile(settings.interception.gridFile, k),
             Id::potentialInterception, k, settings.interception.writeCode, 0.0);
  }
  // Layer -1 marks a single grid: it is registered under its plain contract name and also entered
  // into the contract, which the family members above are not.
  Register(potentialEvaporation, settings.potentialEvaporation.gridFile, Id::potentialEvaporation,
           -1, settings.potentialEvaporation.writeCode, 0.0);
  Register(realEvaporation, settings.realEvaporation.gridFile, Id::realEvaporation, -1,
           settings.realEvaporation.writeCode, 0.0);
  Register(snowEvaporation, settings.snowEvaporation.gridFile, Id::snowEvaporation, -1,
           settings.snowEvaporation.writeCode, 0.0);
  // The corrected radiation, the cloudiness and the helper grids after them have no grid file in
  // the section, hence the fixed names and the write code 0.
  Register(correctedRadiation, "correctedradiation", Id::correctedRadiation, -1, 0, 0.0);
  Register(cloudiness, "cloudiness", Id::cloudiness, -1, 0, 0.0);
  // Starts at 0.5 instead of 0 because night steps may read it before a whole day's sunshine has
  // been averaged.
  Register(sunshineMean, "SSDTemp", Id::sunshineMean, -1, 0, 0.5);
  // Without the daily split these two stay unregistered and their data pointers null.
  if (dailySplit) {
    Register(dayTemperature, "DaySplitTemperature", Id::dayTemperature, -1, 0, 0.0);
    Register(nightSplitTemperature, "NightSplitTemperature", Id::nightSplitTemperature, -1, 0, 0.0);
  }

  for (int k = 0; k <= layers; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const std::string K = std::to_string(k);
    MakeStatistics(potentialTranspiration[i],
                   layerFile(settings.potentialTranspiration.statisticsFile, k),
                   settings.potentialTranspiration.statisticsCode, 5,
                   "pot_transpiration" + K + MethodTag(method), name);
    // Layer 0 has a title of its own because FinishTimeStep turns that grid into the cell's total
    // evapotranspiration; the other layers hold transpiration alone.
    MakeStatistics(realTranspiration[i], layerFile(settings.realTranspiration.statisticsFile, k),
                   settings.realTranspiration.statisticsCode, 5,
                   k == 0 ? "total_Evapotranspiration_as_sum_of_ETR1..n_EI1..n_EVAR_and_EVRS_"
                          : "real_transpiration" + K,
                   name);
    MakeStatistics(interception[i], layerFile(settings.interception.statisticsFile, k),
                   settings.interception.statisticsCode, 5, "potential_InterceptionEvap" + K, name);
  }
  MakeStatistics(potentialEvaporation, settings.potentialEvaporation.statisticsFile,
                 settings.potentialEvaporation.statisticsCode, 5, "potential_evaporation", "");
  MakeStatistics(realEvaporation, settings.realEvaporation.statisticsFile,
                 settings.realEvaporation.statisticsCode, 5, "real_evaporation", "");
  MakeStatistics(snowEvaporation, settings.snowEvaporation.statisticsFile,
                 settings.snowEvaporation.statisticsCode, 5, "snow_evaporation", "");
  MakeStatistics(correctedRadiation, settings.correctedRadiation.statisticsFile,
                 settings.correctedRadiation.statisticsCode, 2,
                 "Global_Radiation_corrected_by_Exposition_", name);
  MakeStatistics(cloudiness, settings.cloudiness.statisticsFile, settings.cloudiness.statisticsCode,
                 2, "cloudiness", name);

  // A further round on the contract that LinkInputs has already used: Need names the grids,
  // Resolve looks them up. The two glacier grids are optional, so their absence is no error.
  torrix::GridSet<Id>& grids = contract;
  grids.Need(Id::glacierizedCells);
  grids.Need(Id::iceFirn);
  // Response units matter only in spin-up mode, and grids that are already linked are not asked
  // for again. In that mode both grids are required.
  const bool hruLinked = SpinUp != 0 && !hruGrid;
  if (hruLinked) {
    grids.Need(Id::hru);
    grids.Need(Id::hruMaster);
  }
  grids.Resolve(*this);
  // "GlacierizedCells" wins when both grids exist; with neither the pointer is null and the
  // glacier share counts as 0.
  glacierFraction =
      grids.Has(Id::glacierizedCells) ? grids[Id::glacierizedCells] : grids[Id::iceFirn];
  // The work grid for glacier-weighted table values is allocated only where there are glaciers. It
  // is not in the grid table, so its index stays 0.
  if (glacierFraction) {
    torrix::OwnedGrid scratch;
    scratch.firstRow = glacierScratch.first = firstRow;
    scratch.lastRow = glacierScratch.last = lastRow;
    scratch.grid = AllocMatrix(firstRow, lastRow, 1, ncols, nrows);
    // Keep takes over the memory, which is freed with the other owned grids; glacierScratch holds
    // only the pointer and the row range.
    glacierScratch.data = ownedGrids.Keep(std::move(scratch)).grid;
  }
  if (hruLinked) {
    hruGrid = grids[Id::hru];
    hruMasterGrid = grids[Id::hruMaster];
  }
}

// Works in two rounds. The first looks up the optional grids and notes the finds as bits in
// inputMask: 1 pressure, 4 radiation, 8 sunshine, 32 humidity, 64 vapour pressure. If no usable
// combination results it throws; otherwise the second round asks for the required grids, and the
// member pointers are set last.
void verdunstungsmodellklasse::LinkInputs() {
  using Id = torrix::EtGrid;
  const bool haude = method == 4;
  // What the method may take decides what it needs: first the grids that may be there.
  torrix::GridSet<Id>& grids = contract;
  if (method == 1 || method == 3)
    for (Id id : {Id::netRadiation, Id::globalRadiation, Id::sunshine})
      grids.Need(id);
  if (method == 1)
    for (Id id : {Id::pressure, Id::humidity, Id::vapourPressure})
      grids.Need(id);
  if (haude) {
    grids.Need(Id::humidity14);
    grids.Need(Id::vapourPressure14);
  } else {
    grids.Need(Id::correctedTemperature);
  }
  grids.Resolve(*this);
  if (method == 1 || method == 3) {
    // Net and global radiation share bit 4, and netRadiation remembers which one it stands for.
    // When both grids exist the net radiation is used and the global one ignored.
    if (grids.Has(Id::netRadiation)) {
      inputMask |= 4;
      netRadiation = true;
    } else if (grids.Has(Id::globalRadiation)) {
      inputMask |= 4;
    }
    if (grids.Has(Id::sunshine)) inputMask |= 8;
  }
  if (method == 1) {
    if (grids.Has(Id::pressure)) inputMask |= 1;
    if (grids.Has(Id::humidity)) inputMask |= 32;
    if (grids.Has(Id::vapourPressure)) inputMask |= 64;
  }
  // Haude's 14 h grids reuse the humidity and vapour pressure bits, so the check and the linking
  // below serve both methods.
  if (haude) {
    if (grids.Has(Id::humidity14)) inputMask |= 32;
    if (grids.Has(Id::vapourPressure14)) inputMask |= 64;
  }
  // Either bit is enough. Method 3 with sunshine alone has mask 8 and passes; with neither grid
  // the mask is 0 and set-up stops. Hamon and Haude take no radiation and are exempt.
  if (!(inputMask & 8) && !(inputMask & 4) && method != 2 && method != 4) {
    *log << "FATAL: --------------------------- ERROR ----------------------------------------\n"
         << "Evapotranspiration requires at least one of the following entities\n"
         << "erlative sunshine duration (SSD, in 1/1)  or global radiation  (RG, in Wh/m^2).\n"
         << "or net radiation (RN, in Wh/m^2) (either RG or RN!)\n"
         << "-------------------------------------------------------------------\n"
         << "[end-entry]";
    throw kMissingInputCode;
  }
  // Same pattern for the air's moisture. Method 1 must pass both checks: global radiation with
  // vapour pressure gives 4 + 64 = 68 and is accepted. Air pressure is not tested, as it is
  // optional.
  if (!(inputMask & 64) && !(inputMask & 32) && (method == 1 || method == 4)) {
    *log << "FATAL: ---------------------------- ERROR ---------------------------------------\n"
         << "Evapotranspiration requires at least one of the following entities\n"
         << "vapor pressure (e, in mbar) or relative air humidity (RLF, in 1/1).\n"
         << "-------------------------------------------------------------------\n"
         << "[end-entry]";
    throw kMissingInputCode;
  }

  // Then every grid it needs, all missing ones in one message.
  if (haude)
    grids.Need(Id::temperature14);
  else if (!grids.Has(Id::correctedTemperature))
    grids.Need(Id::temperature);
  // Required only with the daily split; otherwise nightTemperature is pointed at the day's grid
  // below.
  if (dailySplit) grids.Need(Id::nightTemperature);
  grids.Need(Id::elevation);
  if (layers > 1) {
    grids.Need(Id::multilayerCode);
    for (int k = 1; k <= layers; ++k)
      grids.Need(Id::landuse, k);
  } else {
    grids.Need(Id::landuseOne);
  }
  // Only Penman-Monteith works with the vegetation's properties, so the other methods run without
  // these grids, and their layer pointers stay null.
  if (method == 1) {
    grids.Need(Id::wind);
    for (int k = 1; k <= layers; ++k)
      for (Id id : {Id::leafAreaIndex, Id::rootDepth, Id::cover, Id::canopyResistance,
                    Id::interceptionResistance, Id::roughness})
        grids.Need(id, k);
    grids.Need(Id::soilResistance);
  }
  if (method == 1 || method == 3) grids.Need(Id::albedo);
  grids.Resolve(*this);

  if (haude) {
    temperature = grids[Id::temperature14];
  } else {
    // The corrected temperature has priority; the plain one was requested only when the corrected
    // one was not found.
    temperature = grids[Id::correctedTemperature];
    if (!temperature) temperature = grids[Id::temperature];
  }
  // Without the split both pointers name the same grid, so a write through one would show in the
  // other.
  nightTemperature = dailySplit ? grids[Id::nightTemperature] : temperature;
  elevation = grids[Id::elevation];
  if (layers > 1) {
    multilayerCode = grids[Id::multilayerCode];
    for (int k = 1; k <= layers; ++k)
      layerGrids[static_cast<std::size_t>(k)].landuse = grids.At(Id::landuse, k);
  } else {
    // This grid is optional: when it is null, the presence of the layer is judged from the leaf
    // area index.
    layerGrids[1].landuse = grids[Id::landuseOne];
  }
  // Each pointer is set only when its bit is, so a null pointer and a cleared bit mean the same:
  // the input is absent.
  if (inputMask & 4) radiation = grids[netRadiation ? Id::netRadiation : Id::globalRadiation];
  if (inputMask & 8) sunshine = grids[Id::sunshine];
  if (inputMask & 64) vapourPressure = grids[haude ? Id::vapourPressure14 : Id::vapourPressure];
  if (inputMask & 32) humidity = grids[haude ? Id::humidity14 : Id::humidity];
  if (inputMask & 1) pressure = grids[Id::pressure];

  if (method == 1) {
    windSpeed = grids[Id::wind];
    for (int k = 1; k <= layers; ++k) {
      LayerGrids& g = layerGrids[static_cast<std::size_t>(k)];
      g.leafAreaIndex = grids.At(Id::leafAreaIndex, k);
      g.rootDepth = grids.At(Id::rootDepth, k);
      g.cover = grids.At(Id::cover, k);
      g.canopyResistance = grids.At(Id::canopyResistance, k);
      g.interceptionResistance = grids.At(Id::interceptionResistance, k);
      g.roughness = grids.At(Id::roughness, k);
    }
    soilResistance = grids[Id::soilResistance];
  }
  if (method == 1 || method == 3) albedo = grids[Id::albedo];
}

// Creates the grid through ownedGrids, which keeps the memory, and copies pointer, table index and
// row range into g. For layer >= 0 the family name is completed with the layer number, such as
// "pot_transpiration2" for layer 2. The initial value goes to the band's own valid cells only.
void verdunstungsmodellklasse::Register(OwnGrid& g, const std::string& fileName, torrix::EtGrid id,
                                        int layer, int writeCode, double initial) {
  const torrix::GridSpec& spec = torrix::SpecOf(torrix::kEvapotranspirationGrids, id);
  const auto fill = torrix::OwnedGrids::Fill::OwnCells;
  const torrix::OwnedGrid& owned =
      layer < 0 ? ownedGrids.Make(spec, fileName, writeCode, firstRow, lastRow, initial, fill)
                : ownedGrids.Make(torrix::MemberName(spec.name, layer), fileName, writeCode,
                                  firstRow, lastRow, initial, fill);
  // Each entry set here must also be cleared in FreeGrids, or the contract would keep a pointer to
  // freed memory. A new single grid therefore belongs in the list there too.
  if (layer < 0) contract.Set(id, owned.grid);
  g.data = owned.grid;
  g.index = owned.index;
  g.first = owned.firstRow;
  g.last = owned.lastRow;
}

// Opens the table of a grid that Register has already filled in and enters it in the application's
// registry of open tables.
void verdunstungsmodellklasse::MakeStatistics(OwnGrid& g, const std::string& fileName, int code,
                                              int precision, const std::string& title,
                                              const std::string& submodel) {
  g.Open(*this, registry, registryCapacity, fileName, code, precision, title, submodel);
}

// Clears the pointers in the contract and in the grid records first, then frees the memory behind
// them. It also copes with a set-up that stopped halfway: the family loop runs zero times if the
// vectors were never sized, and held grids never allocated are null.
void verdunstungsmodellklasse::FreeGrids() {
  // Lets go of the statistics table and forgets the grid, but does not free the grid's memory;
  // ownedGrids does that below.
  auto release = [](OwnGrid& g) {
    g.Free();
    g.data = nullptr;
    g.index = 0;
  };
  using Id = torrix::EtGrid;
  for (Id id :
       {Id::potentialEvaporation, Id::realEvaporation, Id::snowEvaporation, Id::correctedRadiation,
        Id::cloudiness, Id::sunshineMean, Id::dayTemperature, Id::nightSplitTemperature})
    contract.Set(id, nullptr);
  for (std::size_t k = 0; k < potentialTranspiration.size(); ++k) {
    release(potentialTranspiration[k]);
    release(realTranspiration[k]);
    release(interception[k]);
  }
  for (OwnGrid* g :
       {&potentialEvaporation, &realEvaporation, &snowEvaporation, &correctedRadiation, &cloudiness,
        &sunshineMean, &dayTemperature, &nightSplitTemperature, &glacierScratch})
    release(*g);
  ownedGrids.Release();
  // The saved copies of overwritten inputs are allocated on first need and are not in ownedGrids,
  // so they are freed by hand. The bounds must equal those of their allocation.
  for (double** held : {heldRadiation, heldTemperature, heldNightTemperature})
    if (held) FreeMatrix(held, firstRow, lastRow, 1, ncols);
  // Nulling them keeps a second call, from the destructor after DeleteModule, from freeing them
  // twice.
  heldRadiation = heldTemperature = heldNightTemperature = nullptr;
}

// The module's own grids go before the base cleans up, because freeing them still uses the band's
// rows and columns.
void verdunstungsmodellklasse::DeleteModule() {
  if (flowControl > 0) FreeGrids();
  teilmodellklasse::DeleteModule();
}

void verdunstungsmodellklasse::FlushBuffers() {
  if (flowControl == 0) return;
  auto flush = [](OwnGrid& g) { g.Flush(); };
  for (std::size_t k = 0; k < potentialTranspiration.size(); ++k) {
    flush(potentialTranspiration[k]);
    flush(interception[k]);
    flush(realTranspiration[k]);
  }
  // Only grids with a statistics table are listed; the sunshine mean, the split temperatures and
  // the glacier work grid have none. A grid that gains a table must be added here.
  for (OwnGrid* g : {&correctedRadiation, &cloudiness, &realEvaporation, &potentialEvaporation,
                     &snowEvaporation})
    flush(*g);
}

int verdunstungsmodellklasse::SolveQuadratic(double* x1, double* x2, double p, double q) {
  return torrix::et::SolveQuadratic(x1, x2, p, q);
}

double verdunstungsmodellklasse::SaturationVaporPressure(double t) {
  return torrix::et::SaturationVapourPressure(t);
}

void verdunstungsmodellklasse::SetSubStepCount(int n) {
  teilmodellklasse::SetSubStepCount(n);
}

// Stores the pointer without taking ownership; null means no radiation correction.
void verdunstungsmodellklasse::SetRadiationCorrectionGrid(double** grid) {
  if (flowControl != 0) radiationCorrection = grid;
}

// The grid stays the snow model's, yet the snow evaporation lowers its values in place, so this is
// a shared store and not a plain input.
void verdunstungsmodellklasse::SetSolidSnowStorage(double** grid) {
  if (flowControl != 0) solidSnow = grid;
}

void verdunstungsmodellklasse::SetSnowMethod(int snow) {
  if (flowControl != 0) snowMethod = snow;
}

// If this is not called, interceptionEvaporation stays null, and FinishTimeStep then adds only the
// snow evaporation to the cell total.
void verdunstungsmodellklasse::TakeInterceptionEvaporation() {
  if (flowControl != 0)
    inputs.Take(torrix::grids::kInterceptionEvaporation0, &interceptionEvaporation);
}

// The numbers are the places in the model's set-up order, where the actions of all modules are
// merged. The actions capture this, so the module must outlive the returned list.
std::vector<torrix::HandOver> verdunstungsmodellklasse::HandOversTaken() {
  using torrix::HandOvers;
  constexpr auto made = torrix::HandOverTime::modelMade;
  return {
      {made, 20, "radiation correction grid",
       [this](const HandOvers& given) {
         SetRadiationCorrectionGrid(given.Take<double**>("radiation correction grid", name));
       }},
      {made, 40, "solid snow storage, snow method",
       [this](const HandOvers& given) {
         // Storage and method are taken in one action because they belong together: the method
         // decides whether this module draws on the storage or leaves the snow's evaporation to
         // the snow model.
         SetSolidSnowStorage(given.Take<double**>("solid snow storage", name));
         SetSnowMethod(given.Take<int>("snow method", name));
       }},
      // The interception's evaporation of layer 0, by name, when the interception runs.
      {made, 90, "interception evaporation",
       [this](const HandOvers& given) {
         // The flag is taken in either case; the grid is linked only when it is true, since
         // without the interception module there would be none to find.
         if (given.Take<bool>("interception on", name)) TakeInterceptionEvaporation();
       }},
      {made, 100, "soil sub-steps",
       [this](const HandOvers& given) {
         SetSubStepCount(given.Take<int>("soil sub-steps", name));
       }},
  };
}
