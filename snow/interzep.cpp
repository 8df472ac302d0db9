// interzeptionsmodellklasse: construction (the section into the settings struct, the grids and
// tables of every layer) and release. The time step is in interzepstep.cpp.
#include "snow/interzep.h"

#include "core/diagstream.h"
#include "core/gridtable.h"
#include "core/modulecontext.h"
#include "core/notavailable.h"
#include "core/zonalstatistic.h"
#include "tables/landusetable.h"
#include "tables/multilayerlanduse.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr int kOtherException = 103;
} // namespace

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
  int result = 0;
  try {
    if (flowControl != 0) {
      *log << "file interzep, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
      TakeDecomposition();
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
  } catch (int code) {
    result = code;
  } catch (...) {
    result = kOtherException;
  }
  if (result != 0) {
    ReleaseAll();
    if (controlFile) std::fclose(controlFile);
    controlFile = nullptr;
  }
  if (status) *status = result;
}

interzeptionsmodellklasse::~interzeptionsmodellklasse() {
  ReleaseAll();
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
  value("%lf", &s.maxWaterLayer,
        "parameter interception storage maximum water layer thickness for ");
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
}

double** interzeptionsmodellklasse::MakeGrid(const std::string& registryName,
                                             const std::string& file, int writeCode, bool read,
                                             int& index) {
  double** grid = nullptr;
  if (read) {
    ReadGrid(file.c_str(), &grid, 1, true, false, true, false, false, false, 0.0);
  } else {
    grid = AllocMatrix(firstRow, lastRow, 1, ncols, nrows);
    for (int r = firstRow; r <= lastRow; ++r)
      for (int c = 1; c <= ncols; ++c)
        grid[r][c] = zoneGrid[r][c] == nodata ? nodata : 0.0;
  }
  try {
    index = RegisterAtFreeEntry(file.c_str(), grid, nullptr, 1, registryName.c_str(), writeCode,
                                firstRow, lastRow, "no free grid left 1000");
  } catch (...) {
    FreeMatrix(grid, firstRow, lastRow, 1, ncols);
    throw;
  }
  gridTable[index].readAsStartState = read;
  return grid;
}

void interzeptionsmodellklasse::MakeTable(const std::string& file, int code, const char* title) {
  tables.emplace_back();
  Table& t = tables.back();
  t.zones.assign(zoneTable.zoneRecords, zoneTable.zoneRecords + zoneTable.zoneCount + 1);
  for (zonerecord& z : t.zones)
    z.n = z.sx = 0.0;
  int err = 0;
  t.statistics = std::make_unique<zonalstatistic>(
      &err, log, registry, registryCapacity, RelCellArea, nrows, ncols, t.zones.data(),
      zoneTable.zoneCount, code, 5, file, gridFiles.DefaultOutputDirectory, outputList.count,
      outputList.codes);
  if (err != 0) throw err;
  t.statistics->WriteHeader(title, name, registry, registryCapacity);
}

void interzeptionsmodellklasse::ReleaseAll() {
  for (Table& t : tables)
    if (t.statistics) t.statistics->Free();
  tables.clear();
  for (Layer& L : layers) {
    for (int* index : {&L.storageIndex, &L.evaporationIndex, &L.throughfallIndex}) {
      if (!gridTable || *index <= 0) continue;
      double** data = gridTable[*index].data;
      const long first = gridTable[*index].firstRow, last = gridTable[*index].lastRow;
      ReleaseGrid(*index);
      gridTable[*index].data = nullptr;
      FreeMatrix(data, first, last, 1, ncols);
      *index = 0;
    }
    L.storage = L.evaporation = L.throughfall = nullptr;
  }
}

void interzeptionsmodellklasse::DeleteModule() {
  if (flowControl != 0) ReleaseAll();
  teilmodellklasse::DeleteModule();
}

void interzeptionsmodellklasse::InitTracerGrids(int* status, int n, tracerdefinition*,
                                                statisticsregistry*, int) {
  *status = 0;
  if (flowControl == 0 || n <= 0) return;
  *log << "FATAL: tracers through the interception storage (" << n
       << " in [substance_transport]) are not available in this version of Torrix; with "
       << sectionHeader << " on, the number of tracers must be 0"
       << "[end-entry]";
  *status = torrix::kNotAvailableFeature;
}

void interzeptionsmodellklasse::ClearTracers() {
  if (flowControl != 0) teilmodellklasse::ClearTracers();
}

void interzeptionsmodellklasse::FlushBuffers() {
  if (flowControl == 0) return;
  for (Table& t : tables)
    t.statistics->FlushBuffers();
}

int interzeptionsmodellklasse::GetMethod() {
  return flowControl >= 1 ? method : 0;
}
