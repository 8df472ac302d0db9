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

std::string torrix::LayerFileName(const std::string& name, int layer) {
  const std::string insert = "_Layer_" + std::to_string(layer);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name + insert;
  return name.substr(0, dot) + insert + name.substr(dot);
}

interzeptionsmodellklasse::interzeptionsmodellklasse(int* status,
                                                     const torrix::ModuleContext& context)
    : teilmodellklasse(context, true), registry(context.registry),
      registryCapacity(context.registryCapacity) {
  torrix::GuardConstruction(status, *this, &interzeptionsmodellklasse::ReleaseAll, [&] {
    if (flowControl != 0) {
      *log << "file interzep, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
      layerCount = 1;
      if (parameterTables.multilayerLanduseTable &&
          parameterTables.multilayerLanduseTable->size() > 1)
        layerCount = std::max(1, (*parameterTables.multilayerLanduseTable)[1].count);
      layers.assign(static_cast<std::size_t>(layerCount) + 1, Layer{});
      ReadControlSection();
      CloseControlFile();
      LinkGrids();
      const torrix::InterceptionSettings& s = settings;
      for (int k = 0; k <= layerCount; ++k) {
        Layer& L = layers[static_cast<std::size_t>(k)];
        auto file = [k](const std::string& n) { return k == 0 ? n : torrix::LayerFileName(n, k); };
        L.storage = MakeGrid("interception_storage" + std::to_string(k), file(s.storageFile),
                             s.storageWriteCode, s.readGrids == 1, L.storageIndex);
        L.evaporation =
            MakeGrid("interception_evaporation" + std::to_string(k), file(s.evaporationFile),
                     s.evaporationWriteCode, false, L.evaporationIndex);
        L.throughfall = MakeGrid("throughfall" + std::to_string(k), file(s.throughfallFile),
                                 s.throughfallWriteCode, false, L.throughfallIndex);
        MakeTable(file(s.evaporationTable), s.evaporationTableCode, "interception_evaporation____");
        MakeTable(file(s.storageTable), s.storageTableCode, "interception_storage____");
        MakeTable(file(s.throughfallTable), s.throughfallTableCode, "throughfall____");
      }
      int glacier = FindGrid("GlacierizedCells", false);
      if (glacier <= 0) glacier = FindGrid("ice_firn", false);
      glacierGrid = glacier > 0 ? gridTable[glacier].data : nullptr;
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
  storageReadControl = s.readGrids;
}

void interzeptionsmodellklasse::LinkGrids() {
  auto layerGrid = [&](const char* base, int k) {
    const std::string layered = base + std::to_string(k);
    // One layer without a multilayer land use: the grid may stand under its plain name.
    const char* plain = layerCount == 1 && k >= 1 ? base : "ungueltiger_Name";
    return gridTable[GetGridIndexOf3(layered.c_str(), plain, "ungueltiger_Name")].data;
  };
  for (int k = 1; k <= layerCount; ++k) {
    Layer& L = layers[static_cast<std::size_t>(k)];
    L.landuse = layerGrid("landuse", k);
    L.leafArea = layerGrid("leaf_area_index", k);
    L.cover = layerGrid("vegetation_coverage_degree", k);
  }
  if (FindGrid("pot_transpiration0", false) <= 0) RefuseWithoutEvapotranspiration();
  for (int k = 0; k <= layerCount; ++k) {
    Layer& L = layers[static_cast<std::size_t>(k)];
    L.potentialTranspiration =
        gridTable[GetGridIndex(("pot_transpiration" + std::to_string(k)).c_str())].data;
    L.potentialInterception =
        gridTable[GetGridIndex(("potential_InterceptionEvap" + std::to_string(k)).c_str())].data;
  }
  const int input = method == 1 || method == 2
                        ? GetGridIndexOf3("snowcover_outflow", "precipitation", "ungueltiger_Name")
                        : GetGridIndex("precipitation");
  inputGrid = gridTable[input].data;
  inputGridName = gridTable[input].registryName;
}

void interzeptionsmodellklasse::RefuseWithoutEvapotranspiration() {
  // Where each section's flow control stands, read again from the control file.
  auto switchPlace = [&](const std::string& header, int& value) {
    std::string place = "(section not found)";
    value = 0;
    torrix::ControlSection file(log, controlFileName, name, {.optional = true});
    if (!file.IsOpen()) return place;
    FILE* const control = file.File();
    try {
      if (file.FindSection(header, false)) {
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

double** interzeptionsmodellklasse::MakeGrid(const std::string& registryName,
                                             const std::string& file, int writeCode, bool read,
                                             int& index) {
  torrix::OwnedGrid& g =
      read ? ownedGrids.Read(registryName, file, writeCode, 0.0)
           : ownedGrids.Make(registryName, file, writeCode, firstRow, lastRow, 0.0);
  index = g.index;
  return g.grid;
}

void interzeptionsmodellklasse::MakeTable(const std::string& file, int code, const char* title) {
  tables.emplace_back();
  tables.back().Open(*this, registry, registryCapacity, file, code, 5, title, name);
}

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

void interzeptionsmodellklasse::DeleteModule() {
  if (flowControl != 0) ReleaseAll();
  teilmodellklasse::DeleteModule();
}

void interzeptionsmodellklasse::InitTracerGrids(int* status, int n, tracerdefinition* definitions,
                                                statisticsregistry* tracerRegistry, int capacity) {
  *status = 0;
  if (flowControl == 0) return;
  teilmodellklasse::InitTracerGrids(status, n, definitions, tracerRegistry, capacity);
  if (*status != 0) return;
  for (int t = 1; t <= tracerCount; ++t) {
    // The irrigation, when it runs, makes its grids first and mixes its water into the rain.
    const bool irrigation =
        FindGrid(("concflux_tracer_" + std::to_string(t) + "_irrigation").c_str(), false) > 0;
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
  for (std::size_t t = 1; t < moduleTracers.size(); ++t)
    moduleTracers[t].statistics->FlushBuffers();
}

int interzeptionsmodellklasse::GetMethod() {
  return flowControl >= 1 ? method : 0;
}
