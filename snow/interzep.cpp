// interzeptionsmodellklasse: construction (the section into the settings struct, the grids and
// tables of every layer) and release. The time step is in interzepstep.cpp.
#include "snow/interzep.h"

#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/modulecontext.h"
#include "core/sectionreader.h"
#include "core/tracertools.h"
#include "core/zonalstatistic.h"
#include "tables/landusetable.h"
#include "tables/multilayerlanduse.h"

#include <algorithm>
#include <cstdio>

// "stor.grd" with layer 2 becomes "stor_Layer_2.grd", and "stor" becomes "stor_Layer_2". The
// search runs from the end, so earlier dots stay in the stem.
std::string torrix::LayerFileName(const std::string& name, int layer) {
  const std::string insert = "_Layer_" + std::to_string(layer);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name + insert;
  return name.substr(0, dot) + insert + name.substr(dot);
}

// The order of the steps matters: the section gives the method by which LinkGrids picks the water
// input, and the file names and codes for the grids and tables made after it. LinkGrids comes
// before any grid is made, so a run without the evapotranspiration is refused before this module
// registers grids of its own.
interzeptionsmodellklasse::interzeptionsmodellklasse(int* status,
                                                     const torrix::ModuleContext& context)
    : teilmodellklasse(context, true), registry(context.registry),
      registryCapacity(context.registryCapacity) {
  torrix::GuardConstruction(status, *this, &interzeptionsmodellklasse::ReleaseAll, [&] {
    if (flowControl != 0) {
      *log << "file interzep, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
      // Without a multilayer table, or with one that holds nothing beyond entry 0, the cell has
      // one layer. Otherwise the count of entry 1 holds for the whole module, raised to 1 if it is
      // lower.
      layerCount = 1;
      if (parameterTables.multilayerLanduseTable &&
          parameterTables.multilayerLanduseTable->size() > 1)
        layerCount = std::max(1, (*parameterTables.multilayerLanduseTable)[1].count);
      // One element more than there are layers, because index 0 stands for the cell's totals. The
      // size must be set before LinkGrids, which writes its pointers into these elements.
      layers.assign(static_cast<std::size_t>(layerCount) + 1, Layer{});
      ReadControlSection();
      CloseControlFile();
      LinkGrids();
      const torrix::InterceptionSettings& s = settings;
      for (int k = 0; k <= layerCount; ++k) {
        Layer& L = layers[static_cast<std::size_t>(k)];
        // Layer 0 keeps the name from the control file; the others get the layer inserted, so that
        // no two layers share a file name.
        auto file = [k](const std::string& n) { return k == 0 ? n : torrix::LayerFileName(n, k); };
        using Id = torrix::InterceptionGrid;
        // Of the three grids only the storage carries over from an earlier run, so only it can
        // start from a file, and only with a readgrid parameter of exactly 1.
        L.storage = MakeGrid(Id::storage, k, file(s.storageFile), s.storageWriteCode,
                             s.readGrids == 1, L.storageIndex);
        L.evaporation = MakeGrid(Id::evaporation, k, file(s.evaporationFile),
                                 s.evaporationWriteCode, false, L.evaporationIndex);
        L.throughfall = MakeGrid(Id::throughfall, k, file(s.throughfallFile),
                                 s.throughfallWriteCode, false, L.throughfallIndex);
        // The order evaporation, storage, throughfall must stay, as tables are found by the number
        // 3 k + i: the storage of layer 2 is table 7.
        MakeTable(file(s.evaporationTable), s.evaporationTableCode, "interception_evaporation____");
        MakeTable(file(s.storageTable), s.storageTableCode, "interception_storage____");
        MakeTable(file(s.throughfallTable), s.throughfallTableCode, "throughfall____");
      }
      torrix::GridSet<torrix::InterceptionGrid> grids(torrix::kInterceptionGrids);
      grids.Need(torrix::InterceptionGrid::glacierizedCells);
      grids.Need(torrix::InterceptionGrid::iceFirn);
      grids.Resolve(*this);
      glacierGrid = grids.Has(torrix::InterceptionGrid::glacierizedCells)
                        ? grids[torrix::InterceptionGrid::glacierizedCells]
                        : grids[torrix::InterceptionGrid::iceFirn];
      // Entry 0 gets a filler so that the index equals the land-use code. Its -1 means not given,
      // which makes LayerCapacity take the section's thickness. Without a land-use table the
      // vector stays empty.
      if (parameterTables.landuseTable)
        for (std::size_t i = 0; i < parameterTables.landuseTable->size(); ++i)
          capacityPerLeafArea.push_back(
              i == 0 ? -1.0 : (*parameterTables.landuseTable)[i].GetIntercepCap());
    }
  });
}

interzeptionsmodellklasse::~interzeptionsmodellklasse() {
  torrix::ReleaseInDestructor([this] { ReleaseAll(); });
}

// The values are read in the order they stand in the section, so a new one must be added at the
// same place here and in the control file. Each label ends in the module's name, which key()
// appends.
void interzeptionsmodellklasse::ReadControlSection() {
  torrix::InterceptionSettings& s = settings;
  std::string line;
  auto key = [&](const char* label) { return std::string(label) + name; };
  auto value = [&](const char* format, ParameterTarget target, const char* label) {
    ReadParameter(controlFile, format, target, key(label).c_str(), line);
  };
  auto pair = [&](std::string& file, int& code, const char* label) {
    ReadParameterPair(controlFile, "%s%d", &file, &code, key(label).c_str(), line);
  };
  value("%d", &s.method, " method for ");
  // LinkGrids and GetMethod use this member and not the settings, so it must be set before the
  // grids are linked.
  method = s.method;
  value("%s", &s.throughfallFile, "name outflow grid for ");
  value("%d", &s.throughfallWriteCode, "write code outflow grid for ");
  pair(s.throughfallTable, s.throughfallTableCode, "name outflow statistics file for ");
  value("%s", &s.evaporationFile, "name potential interception evaporation grid for ");
  value("%d", &s.evaporationWriteCode, "write code potential interception evaporation grid for ");
  pair(s.evaporationTable, s.evaporationTableCode,
       "name potential interception statistics file for ");
  value("%s", &s.storageFile, "name interception storage grid for ");
  value("%d", &s.storageWriteCode, "write code interception storage grid for ");
  pair(s.storageTable, s.storageTableCode, "name interception storage statistics file for ");
  // The position is taken before the read, so that a refusal can point at the thickness itself;
  // afterwards the file stands beyond it.
  const long thicknessAt = std::ftell(controlFile);
  value("%lf", &s.maxWaterLayer,
        "parameter interception storage maximum water layer thickness for ");
  // 0 is vegetation that holds nothing; below 0 every bucket would overflow by more than it
  // holds.
  if (s.maxWaterLayer < 0.0)
    RefuseValue(controlFile, thicknessAt,
                "parameter interception storage maximum water layer thickness for ",
                s.maxWaterLayer,
                "the capacity of a bucket is this thickness times the leaf area index, and "
                "below 0 it would hand out more water than it got; it must be 0 or above [mm per "
                "unit of leaf area index]",
                torrix::kControlFileErrorCode);
  value("%d", &s.readGrids, "readgrid parameter for ");
  // Kept for StartStateNote, which reports how the buckets started.
  storageReadControl = s.readGrids;
}

// The grids are resolved in two passes. The first covers the land-use grids and the optional sign
// that the evapotranspiration runs; the second covers the potential rates and the water input.
// Asking for everything at once would let a missing potential rate fail as an ordinary absent grid
// before the fuller message could be given.
void interzeptionsmodellklasse::LinkGrids() {
  using Id = torrix::InterceptionGrid;
  torrix::GridSet<Id> grids(torrix::kInterceptionGrids);
  // One layer without a multilayer land use: the grids may stand under their plain names.
  const bool one = layerCount == 1;
  for (int k = 1; k <= layerCount; ++k)
    for (Id id : one ? std::array{Id::landuseOne, Id::leafAreaOne, Id::coverOne}
                     : std::array{Id::landuse, Id::leafArea, Id::cover})
      grids.Need(id, k);
  grids.Need(Id::evapotranspirationRuns);
  grids.Resolve(*this);
  // Starts at 1 because layer 0 has no land use, leaf area or cover of its own; those pointers
  // stay null.
  for (int k = 1; k <= layerCount; ++k) {
    Layer& L = layers[static_cast<std::size_t>(k)];
    L.landuse = grids.At(one ? Id::landuseOne : Id::landuse, k);
    L.leafArea = grids.At(one ? Id::leafAreaOne : Id::leafArea, k);
    L.cover = grids.At(one ? Id::coverOne : Id::cover, k);
  }
  if (!grids.Has(Id::evapotranspirationRuns)) RefuseWithoutEvapotranspiration();
  for (int k = 0; k <= layerCount; ++k) {
    grids.Need(Id::potentialTranspiration, k);
    grids.Need(Id::potentialInterception, k);
  }
  // Only 1 and 2 take the water that left the snow cover. Method 12 takes the precipitation, and
  // so does a method such as 5, which has no evaporation.
  const Id water = method == 1 || method == 2 ? Id::waterAfterSnow : Id::waterBeforeSnow;
  grids.Need(water);
  grids.Resolve(*this);
  for (int k = 0; k <= layerCount; ++k) {
    Layer& L = layers[static_cast<std::size_t>(k)];
    L.potentialTranspiration = grids.At(Id::potentialTranspiration, k);
    L.potentialInterception = grids.At(Id::potentialInterception, k);
  }
  inputGrid = grids[water];
  // The tracers take the concentration of the grid the input was found as.
  if (const gridentry* entry = torrix::EntryHolding(*this, inputGrid))
    inputGridName = entry->registryName;
}

// The constructor has closed the control file by now, so it is opened anew for each of the two
// sections. The search only serves the message: whatever it finds, the function ends in the throw.
void interzeptionsmodellklasse::RefuseWithoutEvapotranspiration() {
  // Where each section's flow control stands, read again from the control file.
  auto switchPlace = [&](const std::string& header, int& value) {
    // This text stands in the message when the file does not open or the section is not found; the
    // switch then counts as 0.
    std::string place = "(section not found)";
    value = 0;
    torrix::ControlSection file(log, controlFileName, name, {.optional = true});
    if (!file.IsOpen()) return place;
    FILE* const control = file.File();
    // An error code thrown during the search is dropped here, so that it cannot take the place of
    // the FATAL message. The place and value found up to then are used.
    try {
      if (file.FindSection(header, false)) {
        // Taken before the number is read, so that the place named is that of the switch.
        const long at = std::ftell(control);
        place = file.Reader().ControlFilePlace(control, at);
        if (std::fscanf(control, "%d", &value) != 1) value = 0;
      }
    } catch (int) {
    }
    return place;
  };
  int own = 0, evapotranspiration = 0;
  const std::string ownPlace = switchPlace(sectionHeader, own);
  const std::string etPlace = switchPlace("[evapotranspiration]", evapotranspiration);
  *log << "FATAL: the interception model needs the evapotranspiration module: its buckets "
          "evaporate against the potential evapotranspiration, which only [evapotranspiration] "
          "computes; but [interception_model] is on (flow control parameter "
       << own << " at " << ownPlace << ") and [evapotranspiration] is off (flow control parameter "
       << evapotranspiration << " at " << etPlace
       << "). Switch [evapotranspiration] on, or [interception_model] off"
       << "[end-entry]";
  throw 33;
}

// The registry name comes from the grid's entry in kInterceptionGrids with k filled in, so a name
// changed in that table changes here too. The grid belongs to ownedGrids; the pointer returned and
// the index are copies, which ReleaseAll must reset.
double** interzeptionsmodellklasse::MakeGrid(torrix::InterceptionGrid grid, int k,
                                             const std::string& file, int writeCode, bool read,
                                             int& index) {
  const std::string registryName =
      torrix::MemberName(torrix::SpecOf(torrix::kInterceptionGrids, grid).name, k);
  torrix::OwnedGrid& g =
      read ? ownedGrids.Read(registryName, file, writeCode, 0.0)
           : ownedGrids.Make(registryName, file, writeCode, firstRow, lastRow, 0.0);
  index = g.index;
  return g.grid;
}

// The table is put into the list before it is opened, so that ReleaseAll also reaches it when
// opening fails.
void interzeptionsmodellklasse::MakeTable(const std::string& file, int code, const char* title) {
  tables.emplace_back();
  tables.back().Open(*this, registry, registryCapacity, file, code, 5, title, name);
}

// Serves a failed construction, DeleteModule and the destructor, so it must bear being called
// again: the list of tables is emptied and the pointers to the released grids are set to null. The
// grids of other modules are left alone.
void interzeptionsmodellklasse::ReleaseAll() {
  for (Table& t : tables)
    t.Free();
  tables.clear();
  ownedGrids.Release();
  for (Layer& L : layers) {
    L.storageIndex = L.evaporationIndex = L.throughfallIndex = 0;
    L.storage = L.evaporation = L.throughfall = nullptr;
  }
}

// The module's own grids and tables go before the base is taken down. While the module is off the
// constructor has made none.
void interzeptionsmodellklasse::DeleteModule() {
  if (flowControl != 0) ReleaseAll();
  teilmodellklasse::DeleteModule();
}

void interzeptionsmodellklasse::InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                                                statisticsregistry* tracerRegistry, int capacity) {
  *status = 0;
  if (flowControl == 0) return;
  // The base goes first, since the loops below use its tracer count and write into its tracer
  // list. If it fails, its code is returned and no input is asked for.
  teilmodellklasse::InitTracerGrids(status, n, definitions, tracerRegistry, capacity);
  if (*status != 0) return;
  // The irrigation, when it runs, makes its grids first and mixes its water into the rain.
  using Id = torrix::InterceptionGrid;
  torrix::GridSet<Id> grids(torrix::kInterceptionGrids);
  for (int t = 1; t <= tracerCount; ++t)
    grids.Need(Id::irrigationConcentration, t);
  grids.Resolve(*this);
  for (int t = 1; t <= tracerCount; ++t) {
    // A null grid means the irrigation made no concentration for this tracer, and the name then
    // follows the water input found in LinkGrids.
    const bool irrigation = grids.At(Id::irrigationConcentration, t) != nullptr;
    // The address of the tracer's pointer is handed over, to be filled when the inputs are
    // resolved, so the tracer list must not be resized in between.
    inputs.Take(torrix::InputConcentrationName(t, inputGridName, irrigation),
                &moduleTracers[static_cast<std::size_t>(t)].inputGrid);
  }
}

void interzeptionsmodellklasse::ClearTracers() {
  if (flowControl != 0) teilmodellklasse::ClearTracers();
}

void interzeptionsmodellklasse::FlushBuffers() {
  if (flowControl == 0) return;
  for (Table& t : tables)
    t.statistics->FlushBuffers();
  // Tracers count from 1; element 0 is passed over.
  for (std::size_t t = 1; t < moduleTracers.size(); ++t)
    moduleTracers[t].statistics->FlushBuffers();
}

// The 0 while off lets GiveHandOvers compare the method without testing the flow control itself.
int interzeptionsmodellklasse::GetMethod() {
  return flowControl >= 1 ? method : 0;
}

// The functions handed over hold this module's address and work out their value when called, so
// the module must still exist then. Method 12 gives 1 for "interception first"; methods 2 and 10
// give 0.
void interzeptionsmodellklasse::GiveHandOvers(torrix::HandOvers& handOvers) {
  // A method above 10 runs interception before snow: the modules after it then read its
  // throughfall as their input.
  handOvers.Give<int>("interception first", [this] { return GetMethod() > 10 ? 1 : 0; });
  handOvers.Give<bool>("interception on", [this] { return GetFlowControl() != 0; });
}

// The fields are filled by position, so their order must match the struct. The test for 1 is the
// same one that decides in the constructor whether the storage is read; any other value counts as
// a start without files.
torrix::StartStateNote interzeptionsmodellklasse::StartStateNote() {
  return {"[interception_model]",
          "readgrid parameter",
          GetFlowControl() != 0,
          storageReadControl == 1,
          storageReadControl,
          "its buckets",
          ""};
}
